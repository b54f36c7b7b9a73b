/*
 * Draws a synthetic moving picture and encodes it to a list of H.264 frames. Encode sets up the
 * libavcodec encoder, has Render fill one frame after another and collects the packets, each
 * passed through Clean, which uses SplitNals to take it apart. The SPS/PPS last seen are carried
 * from packet to packet within one Encode call, so that key frames can be decoded on their own.
 * The picture depends only on size, frame index and seed.
 */
#include "patternencoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>

namespace {

// Splits an Annex B buffer into NAL units (without start codes).
QVector<QByteArray> SplitNals(const QByteArray &in)
{
    QVector<QByteArray> out;
    const int n = in.size();
    const char *p = in.constData();
    int i = 0;
    int start = -1;
    while (i + 3 <= n) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            if (start >= 0) {
                int end = i;
                // Zeros before a start code belong to the four-byte form of that code, not to the
                // NAL, which never ends in a zero byte. In 00 00 00 01 67 AA 00 00 00 01 68 the
                // match is at offset 7, and the zero at 6 is cut, leaving 67 AA.
                while (end > start && p[end - 1] == 0)
                    --end;
                out.append(in.mid(start, end - start));
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start >= 0 && start < n)
        out.append(in.mid(start));
    return out;
}

// Keeps SPS, PPS and slices (drops SEI and delimiters); a key frame gets the SPS/PPS in front when it lacks them.
QByteArray Clean(const QByteArray &packet, bool key, QByteArray *spsPps)
{
    static const QByteArray sc("\x00\x00\x00\x01", 4);
    QByteArray out;
    QByteArray headers;
    for (const QByteArray &nal : SplitNals(packet)) {
        // Two start codes in a row give an empty NAL, which has no type byte to read.
        if (nal.isEmpty())
            continue;
        // The low five bits are the NAL type: 0x67 gives 7 (SPS), 0x65 gives 5 (key frame slice).
        int type = nal[0] & 0x1f;
        if (type == 6 || type == 9)
            continue;
        if (type == 7 || type == 8)
            headers += sc + nal;
        else
            out += sc + nal;
    }
    if (!headers.isEmpty())
        *spsPps = headers;
    // Headers were kept out of the slices above, so a key frame has them once, in front. Other
    // frames go without, even if their packet held some.
    return key ? *spsPps + out : out;
}

} // namespace

void CPatternEncoder::Render(int width, int height, int index, unsigned seed, unsigned char *y, unsigned char *u,
                             unsigned char *v, int strideY, int strideUV)
{
    // Seed 2 gives 3 bright stripes. The background starts at 40 to 159 and the ramp adds at most
    // 31, so it stays darker than the stripes' 235.
    const int stripes = static_cast<int>(seed % 8) + 1;
    const int bg = 40 + static_cast<int>((seed * 37) % 120);
    const int cu = 64 + static_cast<int>((seed * 53) % 128);
    const int cv = 64 + static_cast<int>((seed * 91) % 128);
    const int box = height / 4;
    const int span = width - box; // the box may be as wide as the picture, or wider
    // At 352x288 the box is 72 wide and span is 280, so it moves 4 pixels a frame and starts over
    // after 70 frames.
    const int bx = span > 0 ? (index * 4) % span : 0;
    const int by = (height - box) / 2 + static_cast<int>((index % 20) - 10);
    for (int r = 0; r < height; ++r) {
        unsigned char *row = y + r * strideY;
        for (int c = 0; c < width; ++c) {
            int val = bg + ((c + r + index * 2) & 31);
            if (r < height / 8 && ((c * stripes * 2) / width) % 2 == 0)
                val = 235; // stripes: how many tells the channel apart
            if (r >= by && r < by + box && c >= bx && c < bx + box)
                val = 16 + ((index * 8) % 200); // the moving box
            row[c] = static_cast<unsigned char>(val);
        }
    }
    // Chroma planes have half the width and height in 4:2:0. They do not depend on the index, so
    // only the luma moves.
    for (int r = 0; r < height / 2; ++r) {
        for (int c = 0; c < width / 2; ++c) {
            u[r * strideUV + c] = static_cast<unsigned char>(cu + ((r >> 3) & 7));
            v[r * strideUV + c] = static_cast<unsigned char>(cv + ((c >> 3) & 7));
        }
    }
}

// fps and gop must be above zero. On failure the list is empty and error, if given, says why.
QVector<EncodedFrame> CPatternEncoder::Encode(int width, int height, int fps, int gop, int frames, unsigned seed,
                                              QString *error)
{
    QVector<EncodedFrame> out;
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        if (error)
            *error = "libavcodec has no H.264 encoder";
        return out;
    }
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = AVRational{1, fps};
    ctx->framerate = AVRational{fps, 1};
    ctx->gop_size = gop;
    ctx->keyint_min = gop;
    // Without B-frames packets come out in display order, so the list follows the frame index.
    ctx->max_b_frames = 0;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // below a few kbit/s the encoder takes the rate for none at all
    ctx->bit_rate = std::max<int64_t>(static_cast<int64_t>(width) * height * fps / 8, 64000);
    ctx->thread_count = 1;
    if (QByteArray(codec->name) == "libx264") {
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
        av_opt_set(ctx->priv_data, "x264-params", "repeat-headers=1:scenecut=0", 0);
        av_opt_set(ctx->priv_data, "forced-idr", "1", 0);
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        if (error)
            *error = QString("cannot open encoder %1").arg(codec->name);
        avcodec_free_context(&ctx);
        return out;
    }
    AVFrame *frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    AVPacket *pkt = av_packet_alloc();
    QByteArray spsPps;
    auto drain = [&]() {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            EncodedFrame f;
            f.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            f.data = Clean(QByteArray(reinterpret_cast<const char *>(pkt->data), pkt->size), f.key, &spsPps);
            out.append(f);
            av_packet_unref(pkt);
        }
    };
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the last picture's buffer; this gives a
        // private copy before Render overwrites it.
        av_frame_make_writable(frame);
        Render(width, height, i, seed, frame->data[0], frame->data[1], frame->data[2], frame->linesize[0],
               frame->linesize[1]);
        frame->pts = i;
        // With a gop of 25, frames 0, 25 and 50 are forced to be key frames.
        frame->pict_type = (i % gop == 0) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(ctx, frame) < 0)
            break;
        drain();
    }
    // A null frame ends the stream, so the drain after it gets whatever the encoder still held
    // back.
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    // A decoder can only start at a key frame, so a list that begins with another frame is thrown
    // away.
    if (out.isEmpty() || !out.first().key) {
        if (error)
            *error = "the encoder gave no key frame first";
        out.clear();
    }
    return out;
}
