// Writes bits most significant first, with Exp-Golomb codes, for hand-made stream headers.
#pragma once

#include <QByteArray>

#include <cstdint>

class BitWriter
{
public:
    BitWriter &bits(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bit((value >> i) & 1);
        return *this;
    }
    BitWriter &bit(int b)
    {
        if (m_used == 0)
            m_bytes.append('\0');
        if (b)
            m_bytes[m_bytes.size() - 1] = char(uint8_t(m_bytes.back()) | (0x80 >> m_used));
        m_used = (m_used + 1) % 8;
        return *this;
    }
    BitWriter &ue(uint32_t v)
    {
        const uint64_t x = uint64_t(v) + 1;
        int n = 0;
        while ((x >> (n + 1)) != 0)
            ++n;
        bits(0, n);
        for (int i = n; i >= 0; --i)
            bit(int((x >> i) & 1));
        return *this;
    }
    BitWriter &se(int32_t v) { return ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * int64_t(v))); }
    // rbsp_trailing_bits: a one and zeros to the byte's end.
    BitWriter &trailing()
    {
        bit(1);
        while (m_used != 0)
            bit(0);
        return *this;
    }
    // Zeros to the byte's end.
    BitWriter &align()
    {
        while (m_used != 0)
            bit(0);
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }
    int bitCount() const { return m_bytes.size() * 8 - (m_used ? 8 - m_used : 0); }

private:
    QByteArray m_bytes;
    int m_used = 0;
};
