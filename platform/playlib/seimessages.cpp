#include "seimessages.h"

namespace playlib {

namespace {

// The bytes of a NAL unit's payload without its emulation-prevention bytes, never read past its end.
class RbspBytes {
public:
    RbspBytes(const uint8_t *data, size_t size) : m_at(data), m_end(data + size) {}
    bool Next(uint8_t &byte)
    {
        if (m_zeros >= 2 && m_at < m_end && *m_at == 3) {
            ++m_at;
            m_zeros = 0;
        }
        if (m_at >= m_end)
            return false;
        byte = *m_at++;
        m_zeros = byte == 0 ? m_zeros + 1 : 0;
        return true;
    }
    // A type or size: 255 for each 0xFF byte, then the byte that ends it.
    bool Number(size_t &value)
    {
        value = 0;
        uint8_t byte = 0;
        do {
            if (!Next(byte))
                return false;
            value += byte;
        } while (byte == 0xFF);
        return true;
    }

private:
    const uint8_t *m_at;
    const uint8_t *const m_end;
    int m_zeros = 0;
};

}  // namespace

void WalkSeiMessages(const uint8_t *data, size_t size, const SeiVisitor &visit)
{
    RbspBytes bytes(data, size);
    uint8_t head[kSeiMessageHead];
    for (;;) {
        // The trailing bits (a last byte 0x80) read as a type without a size, and so end the walk.
        size_t type = 0;
        size_t length = 0;
        if (!bytes.Number(type) || !bytes.Number(length))
            return;
        size_t kept = 0;
        for (size_t i = 0; i < length; ++i) {
            uint8_t byte = 0;
            if (!bytes.Next(byte))
                return;
            if (kept < kSeiMessageHead)
                head[kept++] = byte;
        }
        if (!visit(uint32_t(type), head, length))
            return;
    }
}

}  // namespace playlib
