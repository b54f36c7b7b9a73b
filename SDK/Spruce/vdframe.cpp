/*
 * Builds one video frame as a list of pooled pieces, with the header at the start of the first.
 * The caller sets the frame's fields and m_bNewFrame, passes the bytes to pushData as they come,
 * calls finish to close the last piece and stamp the real length, and reset to give the pieces
 * back. Between calls m_curPacket is null or has room left, since full pieces move to m_packets at
 * once.
 */
#include "vdframe.h"

#include "packet.h"
#include "packetmanager.h"
#include "packetmanagerimp.h"
#include "spruceoutput.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

void WriteLE32(unsigned char *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

CPacket *AllocPiece(int size)
{
    CPacketManager::Instance();
    CPacketManagerImp *pool = CPacketManagerImp::Instance();
    return pool ? pool->AllocPacket(unsigned(std::max(0, size))) : nullptr;
}

}  // namespace

CVdFrame::CVdFrame()
    : m_clock(&CVdFrame::SystemLocalTime)
{
}

CVdFrame::~CVdFrame()
{
    reset();
}

SpruceLocalTime CVdFrame::SystemLocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    SpruceLocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

// Years outside 2000 to 2063 do not fit the six bits: earlier ones become 0, later ones wrap.
// 2024-03-05 10:20:30 packs to 0x60CAA51E.
uint32_t CVdFrame::PackTime(const SpruceLocalTime &t)
{
    const uint32_t years = t.year > 2000 ? uint32_t(t.year - 2000) : 0;
    return (uint32_t(t.second) & 0x3F) | (uint32_t(t.minute) & 0x3F) << 6 | (uint32_t(t.hour) & 0x1F) << 12 |
           (uint32_t(t.day) & 0x1F) << 17 | (uint32_t(t.month) & 0x0F) << 22 | (years & 0x3F) << 26;
}

void CVdFrame::writeHeader(unsigned char *out) const
{
    out[0] = 0;
    out[1] = 0;
    out[2] = 1;
    if (m_frameType != KeyFrame) {
        out[3] = 0xFC;
        WriteLE32(out + 4, uint32_t(m_FrameLen));
        return;
    }
    // A width of 2560 gives 320 (0x140): the 1 goes to bits 4-5 of byte 4, the 0x40 to byte 6.
    const int w = m_width >> 3;
    const int h = m_height >> 3;
    out[3] = 0xFD;
    out[4] = uint8_t(2 | ((w >> 8) & 3) << 4 | ((h >> 10) & 3) << 6);
    out[5] = uint8_t(m_frameRate & 0x1F);
    out[6] = uint8_t(w);
    out[7] = uint8_t(h);
    WriteLE32(out + 8, PackTime(m_clock ? m_clock() : SystemLocalTime()));
    WriteLE32(out + 12, uint32_t(m_FrameLen));
}

bool CVdFrame::pushData(const void *data, int length)
{
    if (length <= 0)
        return true;
    const unsigned char *src = static_cast<const unsigned char *>(data);
    while (length > 0) {
        if (m_bNewFrame) {
            m_bNewFrame = false;
            const int h = headerSize();
            // The sum is taken in 64 bits because a length near the int limit would overflow with
            // the header added.
            m_curPacket = AllocPiece(int(std::min<int64_t>(int64_t(m_FrameLen) + h, MaxPiece)));
            // A frame without a block for its header cannot be delivered whole.
            if (!m_curPacket)
                return false;
            writeHeader(m_curPacket->GetBuffer());
            m_curPacket->SetLength(h);
            m_curPacket->ClearInfo();
        } else if (!m_curPacket) {
            // More bytes came than were announced, and no piece has room for them.
            if (m_use_len >= m_FrameLen) {
                SprucePrint(SpruceChannel::Trace, "CVdFrame::pushData(): line(%d) m_FrameLen=%d m_use_len=%d\r\n", 1,
                            m_FrameLen, m_use_len);
                return false;
            }
            m_curPacket = AllocPiece(std::min(m_FrameLen - m_use_len, int(MaxPiece)));
            if (!m_curPacket)
                return false;
            m_curPacket->ClearInfo();
        }
        const int n = m_curPacket->Write(src, std::min(length, m_curPacket->GetFreeSize()));
        src += n;
        length -= n;
        m_use_len += n;
        if (m_curPacket->GetFreeSize() <= 0) {
            m_packets.push_back(m_curPacket);
            m_curPacket = nullptr;
        }
    }
    return true;
}

void CVdFrame::finish()
{
    if (m_curPacket) {
        m_packets.push_back(m_curPacket);
        m_curPacket = nullptr;
    }
    if (m_packets.empty())
        return;
    // The header carries the announced length until here; it is overwritten with the bytes really
    // written, which may be fewer.
    CPacket *first = m_packets.front();
    const int lengthAt = m_frameType == KeyFrame ? 12 : 4;
    if (first->GetBuffer() && first->GetLength() >= lengthAt + 4)
        WriteLE32(first->GetBuffer() + lengthAt, uint32_t(m_use_len));
    // Positions can be told only now that the number of pieces is known.
    size_t i = 0;
    for (CPacket *piece : m_packets) {
        PieceInfo info;
        info.frameType = m_frameType;
        info.dataLength = m_use_len;
        if (m_packets.size() == 1)
            info.position = PieceOnly;
        else if (i == 0)
            info.position = PieceFirst;
        else if (i + 1 == m_packets.size())
            info.position = PieceLast;
        else
            info.position = PieceMiddle;
        std::memcpy(piece->GetInfo(), &info, sizeof(info));
        ++i;
    }
}

// Leaves m_bNewFrame alone, so it must be set again before the next frame or no header is written.
void CVdFrame::reset()
{
    for (CPacket *piece : m_packets)
        piece->Release();
    m_packets.clear();
    if (m_curPacket) {
        m_curPacket->Release();
        m_curPacket = nullptr;
    }
    m_frameType = NoFrame;
    m_FrameLen = 0;
    m_use_len = 0;
}
