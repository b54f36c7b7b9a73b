/*
 * Turns compressed packets into contiguous I420 pictures in video range and hands them to a
 * callback. Open sets up a libavcodec context and, where the decoder supports it, installs
 * GetBuffer as its allocator. Decode then sends a packet, and each picture received goes through
 * ToI420, which packs it in its own buffer, copies its planes or converts it with libswscale.
 * GetBuffer and InPlaceLayout must agree on the buffer layout, since the second recognises what
 * the first laid out. The output picture, buffer pool and scaler are kept between calls, so one
 * decoder serves one thread at a time.
 */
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
            // Adding 127 before the division rounds to the nearest value: 0 gives 16, 128 gives
            // 126 and 255 gives 235.
            luma[i] = uint8_t(16 + (i * 219 + 127) / 255);
            const int c = (i - 128) * 224;
            // Integer division truncates towards zero, so the negative side is negated first to
            // round as the positive side does. 0 gives 128 - 112 = 16, 128 stays 128 and 255 gives
            // 240.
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

constexpr uintptr_t kAlign = 64;  // at least what libavcodec's vector code wants of plane starts

size_t AlignUp(size_t n)
{
    // The mask works because kAlign is a power of two: 100 becomes 128, and 128 stays 128.
    return (n + kAlign - 1) & ~(kAlign - 1);
}

// Where the decoded chroma planes start behind the contiguous picture (which leaves room for two rows more, as
// some motion compensation reads one row past the luma).
size_t ChromaOffset(int w, int h)
{
    // For 704 x 576 the packed picture ends at 608256 and the chroma planes start at 609664.
    return AlignUp(size_t(w) * h * 3 / 2 + 2 * size_t(w));
}

}  // namespace

const uint8_t *I420Frame::Bytes() const
{
    // `decoded` goes first because ToI420 leaves an earlier converted picture in `data` when it
    // sets `decoded`.
    return decoded ? decoded->data[0] : data.data();
}

I420Frame I420Frame::Share() const
{
    I420Frame copy;
    copy.width = width;
    copy.height = height;
    copy.pts = pts;
    copy.pos = pos;
    // Only a converted picture has its bytes copied, so reusing the original's vector does not
    // change the copy. With `decoded` set, `data` may be stale and is left out.
    if (decoded)
        copy.decoded = decoded;
    else
        copy.data = data;
    return copy;
}

int CVideoDecoder::GetBuffer(AVCodecContext *ctx, AVFrame *f, int flags)
{
    auto *self = static_cast<CVideoDecoder *>(ctx->opaque);
    const int w = f->width;
    const int h = f->height;
    int alignedW = w, alignedH = h;
    int lineAlign[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(ctx, &alignedW, &alignedH, lineAlign);
    // The luma stride will be exactly w, so w must already meet the decoder's alignment. Other
    // formats and sizes get libavcodec's own buffers, and ToI420 copies or converts those
    // pictures.
    if (f->format != AV_PIX_FMT_YUV420P || w <= 0 || h <= 0 || (w & 1) || h % 16 != 0 || w % lineAlign[0] != 0 ||
        alignedW != w)
        return avcodec_default_get_buffer2(ctx, f, flags);
    // With a required alignment of 64, chroma rows of 352 bytes get a stride of 384.
    const int chromaStride = int(((w / 2) + lineAlign[1] - 1) / lineAlign[1] * lineAlign[1]);
    const size_t chromaPlane = AlignUp(size_t(chromaStride) * size_t(alignedH / 2 + 1));
    const size_t uOffset = ChromaOffset(w, h);
    // The extra kAlign bytes leave room for rounding the base address up, which can move it by as
    // much as 63.
    const int size = int(uOffset + 2 * chromaPlane + kAlign);
    if (!self->m_pool || self->m_poolSize != size) {
        // Pictures still held elsewhere keep their buffers; the old pool goes once they are all back.
        av_buffer_pool_uninit(&self->m_pool);
        self->m_pool = av_buffer_pool_init(size_t(size), nullptr);
        self->m_poolSize = self->m_pool ? size : 0;
    }
    if (!self->m_pool)
        return AVERROR(ENOMEM);
    // One reference covers all three planes, so buf[1] stays null, which InPlaceLayout tests. The
    // buffer returns to the pool when its last reference goes.
    f->buf[0] = av_buffer_pool_get(self->m_pool);
    if (!f->buf[0])
        return AVERROR(ENOMEM);
    uint8_t *base = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(f->buf[0]->data) + kAlign - 1) &
                                                ~(kAlign - 1));
    f->data[0] = base;
    f->data[1] = base + uOffset;
    f->data[2] = base + uOffset + chromaPlane;
    f->linesize[0] = w;
    f->linesize[1] = f->linesize[2] = chromaStride;
    return 0;
}

// Works the layout out again from the picture's present size. A 1920 x 1088 buffer cropped to 1080
// rows gives a chroma offset 23040 bytes smaller than the real one, so it is refused.
bool CVideoDecoder::InPlaceLayout(const AVFrame *f)
{
    // Only a picture laid out by GetBuffer and not cropped since: a cropped one would have its packed chroma
    // written over luma rows the decoder still refers to.
    return f->buf[0] && !f->buf[1] && f->format == AV_PIX_FMT_YUV420P && f->linesize[0] == f->width &&
           !(f->width & 1) && !(f->height & 1) && f->linesize[1] == f->linesize[2] &&
           f->data[1] == f->data[0] + ChromaOffset(f->width, f->height) &&
           f->data[2] > f->data[1] && f->data[2] + size_t(f->linesize[2]) * size_t(f->height / 2) <=
                                          f->buf[0]->data + f->buf[0]->size;
}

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
    if (codec->capabilities & AV_CODEC_CAP_DR1) {
        // GetBuffer finds its pool through this pointer, so the object must stay at its address
        // while the context is open.
        m_ctx->opaque = this;
        m_ctx->get_buffer2 = &CVideoDecoder::GetBuffer;
    }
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
    // Also does nothing on a null pool, so Close may be called repeatedly, as Open and the
    // destructor do.
    av_buffer_pool_uninit(&m_pool);
    m_poolSize = 0;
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
    // EAGAIN and end of stream are states, not damage. Each call receives until the decoder has no
    // more to give, which makes room for the next packet.
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        ++errors;
    for (;;) {
        rc = avcodec_receive_frame(m_ctx, m_frame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        // Receiving stops at the first error, so one call reports at most 2: one for sending, one
        // for receiving.
        if (rc < 0) {
            ++errors;
            break;
        }
        // The sink's picture is m_out, which the next picture overwrites; a sink that keeps it
        // must swap its contents out or use Share.
        if (ToI420(m_frame, m_out))
            sink(m_out);
        av_frame_unref(m_frame);
    }
    if (!packet)
        avcodec_flush_buffers(m_ctx);  // ready for more after a drain
    return errors;
}

int CVideoDecoder::Drain(const Sink &sink)
{
    if (!m_ctx)
        return 0;
    const int flags2 = m_ctx->flags2;
    m_ctx->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;  // read by the decoder as it puts the held pictures out
    const int errors = Decode(nullptr, sink);
    // Restored so that packets sent after the drain are decoded under the usual rules for showing
    // pictures.
    m_ctx->flags2 = flags2;
    return errors;
}

bool CVideoDecoder::ToI420(AVFrame *f, I420Frame &out)
{
    // Odd sizes are cut to even so the chroma planes are exactly a quarter each.
    const int w = f->width & ~1;
    const int h = f->height & ~1;
    if (w <= 0 || h <= 0)
        return false;
    out.width = w;
    out.height = h;
    out.pts = f->best_effort_timestamp;
    out.pos = f->pkt_pos;
    out.damaged = f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT) != 0;
    out.key = f->key_frame != 0;
    const size_t ySize = size_t(w) * h;
    const auto fmt = static_cast<AVPixelFormat>(f->format);
    const bool fullRange = fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUVJ444P ||
                           f->color_range == AVCOL_RANGE_JPEG;
    // Full-range pictures are excluded because mapping their luma in place would alter samples the
    // decoder still predicts from.
    if (!fullRange && InPlaceLayout(f)) {
        // Pack the chroma in front of where it was decoded; the decoder reads only the planes it wrote.
        uint8_t *packed = f->data[0] + ySize;
        // Source and destination cannot overlap: the packed planes end at w * h * 3 / 2, before
        // the decoded U plane begins.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < h / 2; ++y, packed += w / 2)
                std::memcpy(packed, f->data[p] + size_t(y) * f->linesize[p], size_t(w / 2));
        // The clone holds its own reference to the buffer, so the pixels outlive the unref in
        // Decode and even Close.
        AVFrame *ref = av_frame_clone(f);
        if (!ref)
            return false;
        out.decoded = std::shared_ptr<const AVFrame>(ref, [](const AVFrame *p) {
            AVFrame *q = const_cast<AVFrame *>(p);
            av_frame_free(&q);
        });
        return true;
    }
    // Must be cleared, or Bytes would return the previous in-place picture instead of the one
    // written below.
    out.decoded.reset();
    if (out.data.size() != ySize * 3 / 2)
        out.data.resize(ySize * 3 / 2);
    uint8_t *dst[3] = {out.data.data(), out.data.data() + ySize, out.data.data() + ySize + ySize / 4};
    int dstStride[3] = {w, w / 2, w / 2};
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
    // The range is not among the arguments that select the cached context, so a change of range
    // alone must also reapply the colour details.
    if (m_sws != before || fullRange != m_swsFullRange) {
        const int *coefficients = sws_getCoefficients(SWS_CS_ITU601);
        // Using the same coefficients on both sides changes only the range. The output range 0
        // means video range, and 1 << 16 is 1.0 in fixed point, leaving contrast and saturation as
        // they are.
        sws_setColorspaceDetails(m_sws, coefficients, fullRange ? 1 : 0, coefficients, 0, 0, 1 << 16, 1 << 16);
        m_swsFullRange = fullRange;
    }
    sws_scale(m_sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    return true;
}

}  // namespace playlib
