#ifndef SCHEMETEXT_H
#define SCHEMETEXT_H

#include <cstddef>
#include <cstring>

// Names of tasks and projects live in 64-byte fields: at most 63 bytes of
// UTF-8. A longer name is cut at a character boundary, never overrun.
enum { SCHEME_NAME_SIZE = 64 };

inline void CopySchemeName(char (&field)[SCHEME_NAME_SIZE], const char *text)
{
    size_t len = text ? std::strlen(text) : 0;
    if (len >= SCHEME_NAME_SIZE) {
        len = SCHEME_NAME_SIZE - 1;
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
            --len;
    }
    if (len)
        std::memmove(field, text, len);
    std::memset(field + len, 0, SCHEME_NAME_SIZE - len);
}

#endif
