/*
 * Feeds H.264 access units to libavformat's RTP muxer and gathers its output in memory. The
 * constructor installs Collect as the muxer's write callback; Packetise passes in one unit, and
 * the blocks Collect appends to m_out go to the caller. If a set-up step fails, m_open stays false
 * and Packetise returns nothing. Timestamps and sequence numbers run on from call to call, so one
 * object serves one stream.
 */
#include "rtppacketiser.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

CRtpPacketiser::CRtpPacketiser(int mtu)
{
    if (avformat_alloc_output_context2(&m_context, nullptr, "rtp", nullptr) < 0 || !m_context)
        return;
    AVStream *stream = avformat_new_stream(m_context, nullptr);
    if (!stream)
        return;
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_H264;
    // The muxer wants a picture size; the payload format does not carry it, so any will do.
    stream->codecpar->width = 16;
    stream->codecpar->height = 16;
    stream->time_base = AVRational{1, 90000};
    const int bufferSize = 4 * mtu;
    auto *buffer = static_cast<unsigned char *>(av_malloc(size_t(bufferSize)));
    if (!buffer)
        return;
    AVIOContext *io = avio_alloc_context(buffer, bufferSize, 1, this, nullptr, &CRtpPacketiser::Collect, nullptr);
    if (!io) {
        av_free(buffer);
        return;
    }
    // Must be set before the header is written, because the muxer takes its packet size from here.
    io->max_packet_size = mtu;
    m_context->pb = io;
    AVDictionary *options = nullptr;
    // Without this flag, RTCP sender reports would land in m_out among the RTP packets.
    av_dict_set(&options, "rtpflags", "skip_rtcp", 0);
    // Starting near the wrap makes every stream cross it early.
    av_dict_set(&options, "seq", "65000", 0);
    av_dict_set(&options, "payload_type", "96", 0);
    m_headerWritten = avformat_write_header(m_context, &options) >= 0;
    av_dict_free(&options);
    m_packet = av_packet_alloc();
    m_open = m_headerWritten && m_packet;
    m_out.clear();
}

CRtpPacketiser::~CRtpPacketiser()
{
    av_packet_free(&m_packet);
    // The trailer frees what the header set up inside the muxer.
    if (m_headerWritten)
        av_write_trailer(m_context);
    if (m_context) {
        if (m_context->pb) {
            // The buffer is freed through the context, since libavformat may have replaced the one
            // first allocated.
            av_freep(&m_context->pb->buffer);
            avio_context_free(&m_context->pb);
        }
        avformat_free_context(m_context);
    }
}

int CRtpPacketiser::Collect(void *opaque, uint8_t *data, int size)
{
    static_cast<CRtpPacketiser *>(opaque)->m_out.emplace_back(data, data + size);
    return size;
}

std::vector<std::vector<uint8_t>> CRtpPacketiser::Packetise(const uint8_t *accessUnit, size_t length,
                                                             int64_t timestampMs)
{
    m_out.clear();
    if (!m_open || !accessUnit || length == 0 || length > (1u << 26))
        return {};
    AVStream *stream = m_context->streams[0];
    // 40 ms becomes 3600 ticks of the 90 kHz clock; a second unit also stamped 40 ms gets 3601.
    int64_t pts = av_rescale_q(timestampMs, AVRational{1, 1000}, stream->time_base);
    if (pts <= m_lastPts)
        pts = m_lastPts + 1;
    m_lastPts = pts;
    m_packet->data = const_cast<uint8_t *>(accessUnit);
    m_packet->size = int(length);
    m_packet->pts = m_packet->dts = pts;
    m_packet->stream_index = 0;
    const int rc = av_write_frame(m_context, m_packet);
    // The packet only borrows the caller's bytes and holds no buffer reference, so this resets its
    // fields without freeing them.
    av_packet_unref(m_packet);
    avio_flush(m_context->pb);
    if (rc < 0)
        m_out.clear();
    return std::move(m_out);
}
