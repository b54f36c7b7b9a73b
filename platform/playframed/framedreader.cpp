#include "framedreader.h"

namespace playframed {

namespace {

constexpr size_t kMaxWaiting = 2 * CFramedReader::MAX_FRAME;

// Header length for the start code at p (4 bytes readable), 0 when it is none of the three.
size_t HeaderLength(const uint8_t *p)
{
    if (p[0] != 0 || p[1] != 0 || p[2] != 1)
        return 0;
    switch (p[3]) {
    case 0xFD: return 16;
    case 0xFC:
    case 0xF0: return 8;
    default: return 0;
    }
}

uint32_t Le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

bool CFramedReader::StartsFramed(const uint8_t *data, size_t length)
{
    return data && length >= 4 && HeaderLength(data) != 0;
}

void CFramedReader::Reset()
{
    m_buffer.clear();
    m_readAt = 0;
}

bool CFramedReader::Input(const uint8_t *data, size_t length, const Sink &sink)
{
    if (!Drain(sink) || Waiting() + length > kMaxWaiting)
        return false;
    if (m_readAt > 0 && m_readAt >= m_buffer.size() / 2) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_readAt));
        m_readAt = 0;
    }
    if (data && length)
        m_buffer.insert(m_buffer.end(), data, data + length);
    Drain(sink);
    return true;
}

bool CFramedReader::Drain(const Sink &sink)
{
    while (Waiting() >= 4) {
        const uint8_t *p = m_buffer.data() + m_readAt;
        const size_t header = HeaderLength(p);
        if (header == 0) {
            ++m_readAt;   // not a header: look for the next start code
            continue;
        }
        if (Waiting() < header)
            return true;
        const bool audio = p[3] == 0xF0;
        const size_t frame = audio ? size_t(p[6] | (p[7] << 8)) : size_t(Le32(p + header - 4));
        if (frame > MAX_FRAME) {
            ++m_readAt;   // a length no frame has: a false start code
            continue;
        }
        if (Waiting() < header + frame)
            return true;
        if (!audio && frame > 0 && !sink(p + header, frame))
            return false;
        m_readAt += header + frame;
    }
    return true;
}

}  // namespace playframed
