// H.264 access units to RTP packets through libavformat's RTP muxer, written
// into memory: single NAL units, STAP-A for the parameter sets and FU-A for
// units larger than the packet size.
#ifndef RTPPACKETISER_H
#define RTPPACKETISER_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVPacket;

class CRtpPacketiser
{
public:
    // mtu: the largest packet in bytes.
    explicit CRtpPacketiser(int mtu);
    ~CRtpPacketiser();
    CRtpPacketiser(const CRtpPacketiser &) = delete;
    CRtpPacketiser &operator=(const CRtpPacketiser &) = delete;

    bool IsValid() const { return m_open; }
    // The packets of one Annex-B access unit, in sending order (empty on a
    // muxer error). Timestamps that do not rise are moved one tick on.
    std::vector<std::vector<uint8_t>> Packetise(const uint8_t *accessUnit, size_t length, int64_t timestampMs);

private:
    static int Collect(void *opaque, uint8_t *data, int size);

    AVFormatContext *m_context = nullptr;
    AVPacket *m_packet = nullptr;
    bool m_headerWritten = false;
    bool m_open = false;
    int64_t m_lastPts = -1;
    std::vector<std::vector<uint8_t>> m_out;
};

#endif
