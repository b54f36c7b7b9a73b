#include "codepagechars.h"

#include "codepage.h"
#include "storedtext.h"

#include <cerrno>
#include <iconv.h>

namespace platform {

CodePageChars::CodePageChars(const QByteArray &codePage) : m_name(DecoderName(codePage))
{
}

CodePageChars::~CodePageChars()
{
    if (m_cd)
        iconv_close(static_cast<iconv_t>(m_cd));
}

void *CodePageChars::handle()
{
    // Opened at the first character asked for: most texts never need it.
    if (!m_opened) {
        m_opened = true;
        const iconv_t cd = m_name.isEmpty() ? (iconv_t)-1 : iconv_open("UTF-8", m_name.constData());
        m_cd = cd == (iconv_t)-1 ? nullptr : cd;
    }
    return m_cd;
}

bool CodePageChars::decode(const unsigned char *bytes, size_t length, QByteArray *utf8)
{
    const auto cd = static_cast<iconv_t>(handle());
    if (!cd)
        return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const int kept = utf8->size();
    char *src = reinterpret_cast<char *>(const_cast<unsigned char *>(bytes));
    size_t srcLeft = length;
    char buffer[4096];
    for (;;) {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t r = srcLeft > 0 ? iconv(cd, &src, &srcLeft, &dst, &dstLeft) : iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        const int err = errno;
        utf8->append(buffer, int(dst - buffer));
        if (r != (size_t)-1 && srcLeft == 0) {
            // What a combining code page holds back comes with the call
            // without input.
            dst = buffer;
            dstLeft = sizeof buffer;
            if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == (size_t)-1)
                break;
            utf8->append(buffer, int(dst - buffer));
            return true;
        }
        if (r == (size_t)-1 && err != E2BIG)
            break;
    }
    utf8->truncate(kept);
    return false;
}

int CodePageChars::length(const unsigned char *bytes, size_t left)
{
    const auto cd = static_cast<iconv_t>(handle());
    if (!cd || left == 0)
        return 0;
    for (const int n : {1, 2, 4}) {
        if (size_t(n) > left)
            return 0;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char *src = reinterpret_cast<char *>(const_cast<unsigned char *>(bytes));
        size_t srcLeft = size_t(n);
        char out[32];
        char *dst = out;
        size_t dstLeft = sizeof out;
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != (size_t)-1
            && iconv(cd, nullptr, nullptr, &dst, &dstLeft) != (size_t)-1) { // what a combining code page holds back
            // Whole and one character: a shorter start would have been one
            // already, so two characters here mean no character at all.
            const int produced = int(dst - out);
            return produced > 0 && Utf8CharLength(reinterpret_cast<unsigned char *>(out), size_t(produced)) == produced
                       ? n
                       : 0;
        }
        if (errno != EINVAL) // not a character (EINVAL: one cut short)
            return 0;
    }
    return 0;
}

} // namespace platform
