#include "encodedfixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstring>

namespace fixture {

namespace {

void Collect(AVCodecContext *ctx, AVPacket *pkt, QByteArray &out)
{
    while (avcodec_receive_packet(ctx, pkt) == 0) {
        out.append(reinterpret_cast<const char *>(pkt->data), pkt->size);
        av_packet_unref(pkt);
    }
}

}  // namespace

QByteArray EncodeStream(const char *encoderName, int width, int height, int frames)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec)
        return {};
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = AVRational{1, 25};
    ctx->framerate = AVRational{25, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = 10;
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    if (std::strcmp(encoderName, "libx265") == 0)
        av_opt_set(ctx->priv_data, "x265-params", "log-level=error:bframes=0", 0);
    QByteArray out;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return {};
    }
    AVFrame *f = av_frame_alloc();
    f->width = width;
    f->height = height;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f, 0);
    AVPacket *pkt = av_packet_alloc();
    for (int i = 0; i < frames; ++i) {
        av_frame_make_writable(f);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                f->data[0][y * f->linesize[0] + x] = uint8_t(x * 3 + y * 2 + i * 7);
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < height / 2; ++y)
                std::memset(f->data[p] + y * f->linesize[p], 128 + p * 20 + i, width / 2);
        f->pts = i;
        avcodec_send_frame(ctx, f);
        Collect(ctx, pkt, out);
    }
    avcodec_send_frame(ctx, nullptr);
    Collect(ctx, pkt, out);
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return out;
}

QByteArray AccessUnitDelimiter(bool hevc)
{
    static const char h264[] = {0, 0, 0, 1, 0x09, char(0xF0)};
    static const char h265[] = {0, 0, 0, 1, 0x46, 0x01, 0x50};
    return hevc ? QByteArray(h265, sizeof h265) : QByteArray(h264, sizeof h264);
}

}  // namespace fixture
