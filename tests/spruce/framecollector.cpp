/*
 * Rebuilds whole frames from the pieces a listener is handed and offers checks on the result. A
 * piece opens a frame only if it begins with the start code for its type; later pieces are added
 * until the length in the frame's own header is reached. The headers are stripped again when the
 * frames are joined into one stream.
 */
#include "framecollector.h"

#include <cstring>

void FrameCollector::onFrame(int frameType, unsigned char *data, int length)
{
    const QByteArray piece(reinterpret_cast<const char *>(data), length);
    if (!m_joining) {
        m_current = Frame();
        m_current.type = frameType;
        const QByteArray start = QByteArray("\0\0\1", 3) + char(frameType == 1 ? 0xFD : 0xFC);
        if (!piece.startsWith(start) || piece.size() < m_current.headerSize()) {
            ++badPieces;
            return;
        }
        m_joining = true;
    } else if (frameType != m_current.type) {
        ++badPieces;
    }
    m_current.bytes += piece;
    ++m_current.pieces;
    uint32_t announced = 0;
    // The data length is the header's last four bytes, in host byte order: offset 12 of 16 for
    // type 1, offset 4 of 8 otherwise.
    std::memcpy(&announced, m_current.bytes.constData() + m_current.headerSize() - 4, 4);
    if (m_current.bytes.size() >= int(announced) + m_current.headerSize()) {
        // Excess bytes count as bad but stay in the frame.
        if (m_current.bytes.size() != int(announced) + m_current.headerSize())
            ++badPieces;
        m_current.deliveredAt = packetIndex;
        frames.append(m_current);
        m_joining = false;
    }
}

QByteArray FrameCollector::annexB() const
{
    QByteArray out;
    for (const Frame &f : frames)
        out += f.data();
    return out;
}

bool FrameCollector::StartsWithParamSets(const QByteArray &data)
{
    const QByteArray sc("\0\0\0\1", 4);
    if (!data.startsWith(sc) || data.size() < 5 || (data[4] & 0x1F) != 7)
        return false;
    const int pps = data.indexOf(sc, 4);
    return pps > 0 && pps + 4 < data.size() && (data[pps + 4] & 0x1F) == 8;
}
