#ifndef UTF8CHAR_H
#define UTF8CHAR_H

#include <QtGlobal>

#include <cstddef>

namespace platform {

// Length of the well-formed UTF-8 character at bytes[0] (left bytes there,
// at least one), its code point in *code when given: 1 for ASCII, 0 when
// the byte starts no character (a stray byte, a cut, overlong or surrogate
// sequence, beyond U+10FFFF).
int Utf8CharLength(const unsigned char *bytes, size_t left, uint *code = nullptr);

} // namespace platform

#endif
