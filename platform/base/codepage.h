#ifndef CODEPAGE_H
#define CODEPAGE_H

#include <QByteArray>
#include <QString>

// The "system code page" of the device libraries, through iconv. It is a
// setting (default CP936); everything inside the program is UTF-8.
namespace platform {

QByteArray SystemCodePage();
void SetSystemCodePage(const QByteArray &iconvName);
// Whether the name can be the system code page: iconv knows it both ways
// and it writes ASCII text as the same bytes (a 16- or 32-bit encoding, or
// EBCDIC, would turn every stored file unreadable). The backslash and the
// tilde may differ, as Japanese and Korean code pages give them their
// currency sign and overline. It must also read bytes above 0x7F that are
// not UTF-8 (UTF-8 runs are read as UTF-8 whatever the code page): UTF-8
// and the 7-bit ISO-2022 encodings read none of them.
bool IsUsableCodePage(const QByteArray &iconvName);

// Why a name cannot be the system code page (IsUsableCodePage), so that
// the user is told what to change.
// The first that holds, in this order.
enum class CodePageProblem {
    None,
    Unknown, // iconv knows no such name
    NotAscii, // plain letters and digits are written as other bytes (UTF-16, UTF-32, EBCDIC)
    // Letters and digits are written as they are, but no byte above 0x7F
    // reads but as UTF-8: UTF-8, ASCII, and the 7-bit encodings that write
    // their own letters as plain bytes between escape sequences (ISO-2022-JP)
    // or shifts (ISO-2022-KR, after its ESC $ ) C header; UTF-7).
    ReadsNoOtherBytes,
    // Letters and digits as they are and bytes above 0x7F read, but some
    // plain signs are written as other bytes (CP864's '%', T.61's '#' and '$').
    SignsChanged,
};
CodePageProblem WhyCodePageUnusable(const QByteArray &iconvName);

// A character the code page cannot hold becomes '?', as the system's default
// character would.
QByteArray ToSystemCodePage(const QString &text);
// Bytes that do not decode become U+FFFD.
QString FromSystemCodePage(const QByteArray &bytes);

// One UTF-16 unit to its one or two code-page bytes; returns the count
// written (1 or 2), with '?' for a unit the code page cannot hold.
int UnitToSystemCodePage(ushort unit, char out[2]);
// One or two code-page bytes (a lead byte with the high bit set takes two) to
// a UTF-16 unit; returns the units written (1), or 0 when they do not decode.
int SystemCodePageToUnit(const char *bytes, int len, ushort *out);

// The bytes, in the encoding iconv knows by that name, as UTF-8. False (and
// *utf8 untouched) when iconv does not know the name or any byte does not
// decode: nothing is guessed or replaced.
bool DecodeToUtf8(const QByteArray &bytes, const QByteArray &iconvName, QByteArray *utf8);

// The name iconv is asked for to read the code page: every Chinese code
// page (GB2312, GBK, CP936) as GB18030, which holds them all.
QByteArray DecoderName(const QByteArray &name);

// The bytes, all of them read in the encoding iconv knows by that name, as
// UTF-8. The Chinese code pages (GB2312, GBK, CP936) are read as GB18030,
// which holds them all, so that every byte pair any of them writes reads.
// A byte that does not decode in it is kept when a well-formed UTF-8
// character starts there, and otherwise becomes one U+FFFD; decoding goes
// on with the next byte. False (and *utf8 untouched) only when iconv does
// not know the name.
bool DecodeWholeToUtf8(const QByteArray &bytes, const QByteArray &iconvName, QByteArray *utf8);

} // namespace platform

#endif
