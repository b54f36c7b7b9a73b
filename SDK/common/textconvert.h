#ifndef TEXTCONVERT_H
#define TEXTCONVERT_H

// Text conversion of the adapters: the device SDKs take and give text in the
// system code page (a double-byte page of the Chinese kind, CP936 by default:
// every byte with the high bit set starts a two-byte character); the program
// works in UTF-8. Every output is bounded by the size of the caller's buffer.

#include <string>

// Code-page text to UTF-8. Clears min(nOutSize, 2 x length + 2) bytes, then
// writes whole characters only, always leaving a terminating zero.
void AnsiToUtf8(const char *szAnsi, char *pOut, int nOutSize);

// UTF-8 to code-page text. Bytes that cannot start a sequence are skipped;
// the output ends with two zero bytes (one when the buffer has a single byte).
void Utf8ToAnsi(const char *szUtf8, char *pOut, int nOutSize);

// One double-byte character of the code page to a UTF-16 unit: the count of
// units (1), or a negative system error code when it does not convert.
int AnsiCharToWide(unsigned char byLead, unsigned char byTrail, unsigned short *pWide);

// One UTF-16 unit to the code page: writes one or two bytes and returns the
// count; a unit the page cannot hold becomes '?'.
int WideCharToAnsi(unsigned short wChar, char pOut[2]);

// Decodes one UTF-8 sequence: returns its length 1 to 6 and the code's low 16
// bits; 8 for a byte that cannot start a sequence (or a sequence cut short by
// the end of the text); -1 for a null pointer.
int Utf8DecodeChar(const char *pText, unsigned short *pCode);

// Encodes one code as UTF-8 into 3 bytes: the length 1 to 3; -1 for code 0.
int Utf8EncodeChar(unsigned short wCode, char pOut[3]);

// UTF-8 to UTF-16. On failure returns false and sets the error text:
// "Invalid UTF-8 sequence." or "Error in conversion." (empty text).
bool Utf8ToWide(const char *szUtf8, std::u16string &wide, std::string *pError = nullptr);

// UTF-16 to code page 936 (fixed, whatever the system code page is);
// characters the page lacks become '?'.
std::string WideToCp936(const std::u16string &wide);

#endif
