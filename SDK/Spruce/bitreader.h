// Reads bits most significant first from a byte range and never past its end: once the bits run out every read
// fails and the reader stays failed. Optionally drops H.264 emulation-prevention bytes (00 00 03).
#pragma once

#include <cstdint>

class CBitReader
{
public:
    CBitReader(const unsigned char *data, int length, bool h264Escapes);

    bool ok() const { return m_ok; }
    uint32_t bits(int n);  // n from 0 to 32
    bool flag() { return bits(1) != 0; }
    void skip(int n);
    // Exp-Golomb codes; values beyond 32 bits fail.
    uint32_t ue();
    int32_t se();
    void alignToByte();
    bool atEnd() const;
    int bytePosition() const { return m_pos; }

private:
    int nextBit();

    const unsigned char *m_data;
    int m_length;
    bool m_escapes;
    int m_pos = 0;     // byte being read
    int m_bit = 0;     // bits of it already read
    int m_zeros = 0;   // zero bytes just before m_pos, for the escapes
    bool m_ok = true;
};
