/*
 * Decodes one UTF-8 character strictly: the lead byte sets its length and least value, and an
 * ill-formed or incomplete one gives 0 and leaves *code untouched.
 */
#include "utf8char.h"

namespace platform {

int Utf8CharLength(const unsigned char *bytes, size_t left, uint *code)
{
    // Read before `left` is looked at, so at least one byte must be there.
    const unsigned char c = bytes[0];
    if (c < 0x80) {
        if (code)
            *code = c;
        return 1;
    }
    int need = 0;
    uint value = 0;
    uint least = 0;
    if (c >= 0xC2 && c <= 0xDF)
        need = 1, value = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0)
        need = 2, value = c & 0x0F, least = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        need = 3, value = c & 0x07, least = 0x10000;
    else
        return 0;
    if (size_t(need) >= left)
        return 0;
    for (int k = 1; k <= need; ++k) {
        if ((bytes[k] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (bytes[k] & 0x3F);
    }
    // e0 80 80 gives 0, below 0x800: overlong, so refused.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    if (code)
        *code = value;
    return need + 1;
}

} // namespace platform
