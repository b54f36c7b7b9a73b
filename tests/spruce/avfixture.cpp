/*
 * Encodes a computed test pattern into packets and reads streams back with libavcodec, both as
 * picture sizes and as picture hashes. Encoder packets can be joined into one Annex-B stream,
 * searched for a NAL unit or decoded again. Each function that uses a codec opens its own context,
 * drains it with a null input and frees it before returning. What they share is libavcodec's
 * process-wide log level, which encoding sets to quiet.
 */
#include "avfixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <QCryptographicHash>

namespace spruce_fixture {

QList<QByteArray> EncodePackets(const EncodeOptions &o)
{
    QList<QByteArray> out;
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec *codec = avcodec_find_encoder_by_name(o.encoder.constData());
    const AVPixelFormat format = av_get_pix_fmt(o.pixelFormat.constData());
    if (!codec || format == AV_PIX_FMT_NONE)
        return out;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->width = o.width;
    ctx->height = o.height;
    // One tick lasts one frame, so the frame index can serve directly as the pts below.
    ctx->time_base = AVRational{1, o.frameRate};
    ctx->framerate = AVRational{o.frameRate, 1};
    ctx->pix_fmt = format;
    ctx->gop_size = o.keyInterval;
    // Without B-frames the encoder has no pictures to reorder, so packets follow frame order.
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    if (o.bitRate > 0)
        ctx->bit_rate = o.bitRate;
    if (o.encoder == "libx264") {
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        // repeat-headers puts the SPS and PPS in the stream at each keyframe. The caller's options
        // go last, after a colon: "interlaced=1" gives "log=-1:repeat-headers=1:interlaced=1".
        QByteArray params = "log=-1:repeat-headers=1";
        if (!o.x264Params.isEmpty())
            params += ":" + o.x264Params;
        av_opt_set(ctx->priv_data, "x264-params", params.constData(), 0);
    }
    AVFrame *f = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        f->width = o.width;
        f->height = o.height;
        f->format = format;
        // Buffers are sized from the width, height and format, so those must be set first.
        av_frame_get_buffer(f, 0);
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
        // One frame sent may yield no packet yet, or several, so this reads until the encoder has
        // no more to give. The bytes are copied because the packet is unreferenced right after.
        auto collect = [&] {
            while (avcodec_receive_packet(ctx, pkt) == 0) {
                out.append(QByteArray(reinterpret_cast<const char *>(pkt->data), pkt->size));
                av_packet_unref(pkt);
            }
        };
        for (int i = 0; i < o.frames; ++i) {
            // The encoder may still hold a reference to the previous picture's buffers; this gives
            // the frame its own copy in that case before it is overwritten.
            av_frame_make_writable(f);
            // The fill writes one byte per sample into three planes, so the pixel format must be
            // 8-bit planar YUV. Luma wraps at 256 and chroma stays within 128 to 159. For i = 2, x
            // = 10, y = 5, luma is 30 + 10 + 14 + 11 = 65 and chroma is 129.
            for (int p = 0; p < 3; ++p) {
                // Chroma sizes round up: a width of 175 with a shift of 1 gives 88.
                const int w = p ? AV_CEIL_RSHIFT(o.width, desc->log2_chroma_w) : o.width;
                const int h = p ? AV_CEIL_RSHIFT(o.height, desc->log2_chroma_h) : o.height;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        f->data[p][y * f->linesize[p] + x] =
                            uint8_t(p ? 128 + ((x + i) / 8 + y / 8) % 32 : x * 3 + y * 2 + i * 7 + (x * y) % 13);
            }
            f->pts = i;
            avcodec_send_frame(ctx, f);
            collect();
        }
        // A null frame starts draining, which releases packets the encoder has delayed.
        avcodec_send_frame(ctx, nullptr);
        collect();
    }
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return out;
}

QByteArray FindNalUnit(const QByteArray &annexB, int type)
{
    const QByteArray startCode("\0\0\1", 3);
    // The bound on at + 3 makes sure a header byte follows the start code.
    for (int at = annexB.indexOf(startCode); at >= 0 && at + 3 < annexB.size();
         at = annexB.indexOf(startCode, at + 3)) {
        // The low five bits hold the H.264 type, so a header byte of 0x67 is type 7.
        if ((uint8_t(annexB[at + 3]) & 0x1F) != type)
            continue;
        // For 00 00 01 67 AA 00 00 00 01 68 the next match is at 6; the zero at 5 belongs to it,
        // so end becomes 5 and the result is 00 00 01 67 AA.
        int end = annexB.indexOf(startCode, at + 3);
        if (end < 0)
            end = annexB.size();
        else if (annexB[end - 1] == '\0')
            --end;  // the next unit's 4-byte start code
        return annexB.mid(at, end - at);
    }
    return {};
}

// Sends the whole stream as a single packet. The two outputs are left untouched when the result is
// false.
bool DecodedSize(const char *decoderName, const QByteArray &stream, int *width, int *height)
{
    const AVCodec *codec = avcodec_find_decoder_by_name(decoderName);
    if (!codec)
        return false;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    bool got = false;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *f = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0 && av_new_packet(pkt, stream.size()) == 0) {
        memcpy(pkt->data, stream.constData(), size_t(stream.size()));
        avcodec_send_packet(ctx, pkt);
        // The decoder may hold back its first picture for reordering; ending the input makes it
        // come out.
        avcodec_send_packet(ctx, nullptr);
        if (avcodec_receive_frame(ctx, f) == 0) {
            *width = f->width;
            *height = f->height;
            got = true;
        }
    }
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return got;
}

namespace {

// Hashes row by row, because linesize can exceed the visible width and the padding bytes must not
// affect the result. The plane sizes fit 8-bit 4:2:0: a height of 143 gives 72 chroma rows.
void Collect(AVCodecContext *ctx, AVFrame *f, QList<QByteArray> &out)
{
    while (avcodec_receive_frame(ctx, f) == 0) {
        QCryptographicHash md5(QCryptographicHash::Md5);
        for (int p = 0; p < 3; ++p) {
            const int h = p ? (f->height + 1) / 2 : f->height;
            const int w = p ? (f->width + 1) / 2 : f->width;
            for (int y = 0; y < h; ++y)
                md5.addData(reinterpret_cast<const char *>(f->data[p] + y * f->linesize[p]), w);
        }
        out.append(md5.result());
        av_frame_unref(f);
    }
}

}  // namespace

QList<QByteArray> DecodePictures(const QByteArray &annexB, int *errors)
{
    QList<QByteArray> out;
    int refused = 0;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    AVCodecParserContext *parser = av_parser_init(AV_CODEC_ID_H264);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *f = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0 && parser) {
        QByteArray padded = annexB;
        // The parser and decoder may read beyond the end of their input, so zeros follow it; left
        // does not count them.
        padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
        const uint8_t *data = reinterpret_cast<const uint8_t *>(padded.constData());
        int left = annexB.size();
        // Then once more with no data, which gives the last access unit the parser holds.
        for (bool flushed = false; !flushed;) {
            flushed = left <= 0;
            uint8_t *unit = nullptr;
            int unitSize = 0;
            const int used = av_parser_parse2(parser, ctx, &unit, &unitSize, flushed ? nullptr : data,
                                              flushed ? 0 : left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            // The parser can stop at an access unit boundary before using all the input, and the
            // next pass resumes there.
            data += used;
            left -= used;
            if (unitSize > 0) {
                // The packet only borrows the parser's buffer, which stays valid until the next
                // parse call, so it must be sent before then.
                pkt->data = unit;
                pkt->size = unitSize;
                // A refused packet is counted and decoding goes on with the next one.
                if (avcodec_send_packet(ctx, pkt) < 0)
                    ++refused;
                Collect(ctx, f, out);
            }
        }
        avcodec_send_packet(ctx, nullptr);
        Collect(ctx, f, out);
    }
    av_frame_free(&f);
    av_packet_free(&pkt);
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    if (errors)
        *errors = refused;
    return out;
}

}  // namespace spruce_fixture
