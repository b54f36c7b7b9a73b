/*
 * Two groups of conversions live here. AnsiToUtf8 and Utf8ToAnsi walk the text one character at a
 * time through a 16-bit unit, using the four single-character functions, and write into a caller's
 * buffer of fixed size. Utf8ToWide and WideToCp936 convert whole strings with iconv and return
 * them in growing strings. The first group skips or replaces what it cannot convert, while
 * Utf8ToWide reports a failure.
 */
#include "textconvert.h"

#include "codepage.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// A null pointer counts as empty text.
size_t BoundedLength(const char *s, int limit)
{
    return s ? strnlen(s, size_t(limit)) : 0;
}

// Converts one whole input with a fresh descriptor; false on any byte that
// is invalid or has no counterpart.
bool IconvAll(const char *to, const char *from, const char *in, size_t inLen, std::string &out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1)
        return false;
    // Four output bytes per input byte plus 8 is more than the conversions here need, so a single
    // iconv call is enough.
    out.assign(inLen * 4 + 8, '\0');
    char *src = const_cast<char *>(in);
    char *dst = &out[0];
    size_t srcLeft = inLen, dstLeft = out.size();
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // Input that ends in the middle of a character also fails here, with the partial output left
    // in out.
    if (r == (size_t)-1)
        return false;
    // dstLeft is the unused tail, and cutting it off leaves just the converted bytes.
    out.resize(out.size() - dstLeft);
    return true;
}

} // namespace

int AnsiCharToWide(unsigned char byLead, unsigned char byTrail, unsigned short *pWide)
{
    const char bytes[2] = {char(byLead), char(byTrail)};
    ushort unit = 0;
    // Any result other than one unit counts as a failed conversion, and *pWide is then left
    // untouched.
    if (platform::SystemCodePageToUnit(bytes, 2, &unit) != 1)
        return -EILSEQ;
    if (pWide)
        *pWide = unit;
    return 1;
}

int WideCharToAnsi(unsigned short wChar, char pOut[2])
{
    return platform::UnitToSystemCodePage(wChar, pOut);
}

int Utf8DecodeChar(const char *pText, unsigned short *pCode)
{
    if (!pText)
        return -1;
    const unsigned char first = static_cast<unsigned char>(pText[0]);
    int len;
    unsigned int code;
    if (first < 0x80) {
        len = 1;
        code = first & 0x7F;
    } else if (first >= 0xC0 && first <= 0xDF) {
        len = 2;
        code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        len = 3;
        code = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF7) {
        len = 4;
        code = first & 0x07;
    } else if (first >= 0xF8 && first <= 0xFB) {
        len = 5;
        code = first & 0x03;
    } else if (first >= 0xFC && first <= 0xFD) {
        len = 6;
        code = first & 0x01;
    } else {
        // Bytes 0x80 to 0xBF, 0xFE and 0xFF end up here. The value 8 is above every real length,
        // so callers can tell it apart.
        return 8;
    }
    for (int i = 1; i < len; ++i) {
        const unsigned char next = static_cast<unsigned char>(pText[i]);
        // Never read past the end of the text.
        if (next == 0)
            return 8;
        // Each further byte adds its low six bits. For E4 B8 AD the code goes from 0x4 to 0x138 to
        // 0x4E2D.
        code = (code << 6) | (next & 0x3F);
    }
    if (pCode)
        *pCode = static_cast<unsigned short>(code & 0xFFFF);
    return len;
}

int Utf8EncodeChar(unsigned short wCode, char pOut[3])
{
    if (wCode == 0)
        return -1;
    if (wCode < 0x80) {
        pOut[0] = char(wCode);
        return 1;
    }
    if (wCode < 0x800) {
        pOut[0] = char(0xC0 | (wCode >> 6));
        pOut[1] = char(0x80 | (wCode & 0x3F));
        return 2;
    }
    // Codes from 0x800 up split into 4, 6 and 6 bits: 0x4E2D becomes E4 B8 AD.
    pOut[0] = char(0xE0 | (wCode >> 12));
    pOut[1] = char(0x80 | ((wCode >> 6) & 0x3F));
    pOut[2] = char(0x80 | (wCode & 0x3F));
    return 3;
}

void AnsiToUtf8(const char *szAnsi, char *pOut, int nOutSize)
{
    if (!pOut || nOutSize <= 0)
        return;
    const size_t len = szAnsi ? strlen(szAnsi) : 0;
    const size_t clear = 2 * len + 2;
    // Text of 3 bytes clears 8 bytes, or the whole buffer if that is smaller. The converted text
    // fits in the cleared part, since two input bytes give at most three output bytes.
    memset(pOut, 0, clear < size_t(nOutSize) ? clear : size_t(nOutSize));
    if (!szAnsi)
        return;
    size_t out = 0;
    const size_t room = size_t(nOutSize) - 1;   // keep the terminating zero
    size_t i = 0;
    while (i < len) {
        const unsigned char b = static_cast<unsigned char>(szAnsi[i]);
        char enc[3];
        int n;
        if (b < 0x80) {
            enc[0] = char(b);
            n = 1;
            i += 1;
        } else {
            // i is below len, so the byte read here is at worst the terminating zero.
            const unsigned char trail = static_cast<unsigned char>(szAnsi[i + 1]);
            unsigned short wide = 0;
            if (trail != 0 && AnsiCharToWide(b, trail, &wide) == 1 && wide != 0) {
                n = Utf8EncodeChar(wide, enc);
            } else {
                enc[0] = '?';
                n = 1;
            }
            // A lead byte at the very end moves on by one only, or i would step past the
            // terminator. A pair that does not convert is consumed whole and gives a single '?'.
            i += trail != 0 ? 2 : 1;
        }
        // Stops before a character that does not fit, so none is cut in half. A buffer of 6 has
        // room for 5 bytes: one three-byte character, but not two.
        if (out + size_t(n) > room)
            break;
        memcpy(pOut + out, enc, size_t(n));
        out += size_t(n);
    }
    pOut[out] = '\0';
}

void Utf8ToAnsi(const char *szUtf8, char *pOut, int nOutSize)
{
    if (!pOut || nOutSize <= 0)
        return;
    // The two closing zeros need two bytes, and the subtraction below would wrap around for a size
    // of 1.
    if (nOutSize == 1) {
        pOut[0] = '\0';
        return;
    }
    size_t out = 0;
    const size_t room = size_t(nOutSize) - 2;   // two terminating zeros
    const char *p = szUtf8;
    while (p && *p) {
        unsigned short code = 0;
        const int len = Utf8DecodeChar(p, &code);
        if (len == 8) {
            // Moving on by one byte finds the next start byte. A text ending in E4 B8 loses both
            // bytes this way, one per round.
            ++p;
            continue;
        }
        char bytes[2];
        // A code whose low 16 bits are zero writes nothing, yet the input still moves past it.
        const int n = code != 0 ? WideCharToAnsi(code, bytes) : 0;
        if (out + size_t(n) > room)
            break;
        memcpy(pOut + out, bytes, size_t(n));
        out += size_t(n);
        p += len;
    }
    pOut[out] = '\0';
    pOut[out + 1] = '\0';
}

bool Utf8ToWide(const char *szUtf8, std::u16string &wide, std::string *pError)
{
    wide.clear();
    const size_t len = BoundedLength(szUtf8, 1 << 30);
    std::string bytes;
    // Null or empty text skips iconv and fails in the next test, which is how the two error texts
    // are told apart. Naming the byte order as LE keeps iconv from putting a byte order mark in
    // front.
    if (len > 0 && !IconvAll("UTF-16LE", "UTF-8", szUtf8, len, bytes)) {
        if (pError)
            *pError = "Invalid UTF-8 sequence.";
        return false;
    }
    if (bytes.empty()) {
        if (pError)
            *pError = "Error in conversion.";
        return false;
    }
    wide.resize(bytes.size() / 2);
    // Bytes are joined low byte first, whatever the machine's own order: 2D 4E becomes 0x4E2D.
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = char16_t(static_cast<unsigned char>(bytes[2 * i]) |
                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return true;
}

std::string WideToCp936(const std::u16string &wide)
{
    std::string utf16(wide.size() * 2, '\0');
    for (size_t i = 0; i < wide.size(); ++i) {
        utf16[2 * i] = char(wide[i] & 0xFF);
        utf16[2 * i + 1] = char(wide[i] >> 8);
    }
    std::string out;
    // Normally the whole text converts in one call; the slower loop below runs only when something
    // in it fails.
    if (IconvAll("CP936", "UTF-16LE", utf16.data(), utf16.size(), out))
        return out;
    // Character by character, so that only what the page lacks becomes '?'.
    out.clear();
    for (size_t i = 0; i < wide.size(); ++i) {
        std::string one;
        // Each unit is two bytes at offset 2 x i. A text of A, an unknown character and B comes
        // out as "A?B".
        if (IconvAll("CP936", "UTF-16LE", utf16.data() + 2 * i, 2, one))
            out += one;
        else
            out += '?';
    }
    return out;
}
