#include "videodecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace playlib {

namespace {

// Full range to video range: luma 0-255 to 16-235, chroma 0-255 to 16-240 around 128.
struct RangeTables {
    uint8_t luma[256];
    uint8_t chroma[256];
    RangeTables()
    {
        for (int i = 0; i < 256; ++i) {
            luma[i] = uint8_t(16 + (i * 219 + 127) / 255);
            const int c = (i - 128) * 224;
            chroma[i] = uint8_t(128 + (c >= 0 ? (c + 127) / 255 : -((-c + 127) / 255)));
        }
    }
};
const RangeTables g_range;

void MapRow(uint8_t *dst, const uint8_t *src, int n, const uint8_t *table)
{
    for (int i = 0; i < n; ++i)
        dst[i] = table[src[i]];
}

}  // namespace

CVideoDecoder::~CVideoDecoder()
{
    Close();
}

bool CVideoDecoder::Open(int codecId, const AVCodecParameters *params)
{
    Close();
    const AVCodec *codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    if (!codec)
        return false;
    m_ctx = avcodec_alloc_context3(codec);
    if (!m_ctx)
        return false;
    if (params && avcodec_parameters_to_context(m_ctx, params) < 0) {
        Close();
        return false;
    }
    // One thread per port is enough; many ports decode at once.
    m_ctx->thread_count = 1;
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        Close();
        return false;
    }
    m_frame = av_frame_alloc();
    return m_frame != nullptr;
}

void CVideoDecoder::Close()
{
    if (m_ctx)
        avcodec_free_context(&m_ctx);
    if (m_frame)
        av_frame_free(&m_frame);
    if (m_sws) {
        sws_freeContext(m_sws);
        m_sws = nullptr;
    }
}

void CVideoDecoder::Flush()
{
    if (m_ctx)
        avcodec_flush_buffers(m_ctx);
}

double CVideoDecoder::FrameRate() const
{
    if (!m_ctx || m_ctx->framerate.num <= 0 || m_ctx->framerate.den <= 0)
        return 0.0;
    return av_q2d(m_ctx->framerate);
}

int CVideoDecoder::Decode(AVPacket *packet, const Sink &sink)
{
    if (!m_ctx)
        return 1;
    int errors = 0;
    int rc = avcodec_send_packet(m_ctx, packet);
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        ++errors;
    for (;;) {
        rc = avcodec_receive_frame(m_ctx, m_frame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            ++errors;
            break;
        }
        if (ToI420(m_frame, m_out))
            sink(m_out);
        av_frame_unref(m_frame);
    }
    if (!packet)
        avcodec_flush_buffers(m_ctx);  // ready for more after a drain
    return errors;
}

bool CVideoDecoder::ToI420(const AVFrame *f, I420Frame &out)
{
    // Odd sizes are cut to even so the chroma planes are exactly a quarter each.
    const int w = f->width & ~1;
    const int h = f->height & ~1;
    if (w <= 0 || h <= 0)
        return false;
    out.width = w;
    out.height = h;
    out.pts = f->best_effort_timestamp;
    const size_t ySize = size_t(w) * h;
    if (out.data.size() != ySize * 3 / 2)
        out.data.resize(ySize * 3 / 2);
    uint8_t *dst[3] = {out.data.data(), out.data.data() + ySize, out.data.data() + ySize + ySize / 4};
    int dstStride[3] = {w, w / 2, w / 2};

    const auto fmt = static_cast<AVPixelFormat>(f->format);
    const bool fullRange = fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUVJ444P ||
                           f->color_range == AVCOL_RANGE_JPEG;
    if (fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P) {
        for (int p = 0; p < 3; ++p) {
            const int pw = p ? w / 2 : w;
            const int ph = p ? h / 2 : h;
            const uint8_t *table = p ? g_range.chroma : g_range.luma;
            for (int y = 0; y < ph; ++y) {
                uint8_t *d = dst[p] + size_t(y) * dstStride[p];
                const uint8_t *s = f->data[p] + size_t(y) * f->linesize[p];
                if (fullRange)
                    MapRow(d, s, pw, table);
                else
                    std::memcpy(d, s, size_t(pw));
            }
        }
        return true;
    }
    SwsContext *before = m_sws;
    m_sws = sws_getCachedContext(m_sws, f->width, f->height, fmt, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                 nullptr, nullptr);
    if (!m_sws)
        return false;
    if (m_sws != before || fullRange != m_swsFullRange) {
        const int *coefficients = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(m_sws, coefficients, fullRange ? 1 : 0, coefficients, 0, 0, 1 << 16, 1 << 16);
        m_swsFullRange = fullRange;
    }
    sws_scale(m_sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    return true;
}

}  // namespace playlib
