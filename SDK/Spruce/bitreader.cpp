/*
 * Builds every read on nextBit, which steps through the bytes, skips escapes and sets the lasting
 * failure state. Failed reads return 0, so callers must check ok() to tell them from real zeros.
 */
#include "bitreader.h"

CBitReader::CBitReader(const unsigned char *data, int length, bool h264Escapes)
    : m_data(data), m_length(data && length > 0 ? length : 0), m_escapes(h264Escapes)
{
}

int CBitReader::nextBit()
{
    if (!m_ok)
        return 0;
    // Checked only at a byte's start: 00 00 03 01 reads as 00 00 01.
    if (m_bit == 0 && m_escapes && m_zeros >= 2 && m_pos < m_length && m_data[m_pos] == 3) {
        ++m_pos;
        m_zeros = 0;
    }
    if (m_pos >= m_length) {
        m_ok = false;
        return 0;
    }
    const int b = (m_data[m_pos] >> (7 - m_bit)) & 1;
    if (++m_bit == 8) {
        m_zeros = m_data[m_pos] == 0 ? m_zeros + 1 : 0;
        m_bit = 0;
        ++m_pos;
    }
    return b;
}

uint32_t CBitReader::bits(int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 1 | uint32_t(nextBit());
    return m_ok ? v : 0;
}

void CBitReader::skip(int n)
{
    for (int i = 0; i < n && m_ok; ++i)
        nextBit();
}

uint32_t CBitReader::ue()
{
    int zeros = 0;
    while (m_ok && nextBit() == 0) {
        if (++zeros > 31) {
            m_ok = false;
            return 0;
        }
    }
    if (!m_ok)
        return 0;
    // Bits 00101 have two leading zeros: 4 - 1 + 1 = 4.
    const uint64_t v = (uint64_t(1) << zeros) - 1 + bits(zeros);
    if (v > 0xFFFFFFFEu) {
        m_ok = false;
        return 0;
    }
    return m_ok ? uint32_t(v) : 0;
}

int32_t CBitReader::se()
{
    const uint32_t k = ue();
    // Odd codes are positive, even ones negative: 3 gives 2, 4 gives -2.
    return k & 1 ? int32_t((k + 1) / 2) : -int32_t(k / 2);
}

void CBitReader::alignToByte()
{
    if (m_bit != 0 && m_pos < m_length) {
        m_zeros = m_data[m_pos] == 0 ? m_zeros + 1 : 0;
        m_bit = 0;
        ++m_pos;
    }
}

bool CBitReader::atEnd() const
{
    return m_pos >= m_length;
}
