/*
 * Makes a still JPEG of a channel's test pattern with libavcodec and keeps it for the life of the
 * process. ChannelPicture looks in its cache first and calls PatternJpeg on a miss, which renders
 * frame 0 and encodes it as a single MJPEG picture.
 */
#include "simpictures.h"

#include "patternencoder.h"
#include "simdevice.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <QHash>
#include <QPair>

QByteArray PatternJpeg(int width, int height, unsigned seed, QString *error)
{
    QByteArray out;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) {
        if (error)
            *error = "libavcodec has no JPEG encoder";
        return out;
    }
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = AVRational{1, 25};
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // One thread, because frame threads could hold the packet back, and the single send below is
    // followed by one receive without a flush.
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        if (error)
            *error = "cannot open the JPEG encoder";
        avcodec_free_context(&ctx);
        return out;
    }
    AVFrame *frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    CPatternEncoder::Render(width, height, 0, seed, frame->data[0], frame->data[1], frame->data[2],
                            frame->linesize[0], frame->linesize[1]);
    frame->pts = 0;
    AVPacket *pkt = av_packet_alloc();
    // The bytes are copied into out, since the packet is freed below.
    if (avcodec_send_frame(ctx, frame) == 0 && avcodec_receive_packet(ctx, pkt) == 0)
        out = QByteArray(reinterpret_cast<const char *>(pkt->data), pkt->size);
    else if (error)
        *error = "the JPEG encoder gave nothing";
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

const QByteArray &ChannelPicture(CSimDevice *device, int channel)
{
    // devsim serves every device from its one thread.
    static QHash<QPair<int, int>, QByteArray> pictures;
    const QPair<int, int> key(device->Index(), channel);
    auto it = pictures.find(key);
    if (it != pictures.end())
        return *it;
    QString error;
    const QSize size = device->Config().mainSize;
    // Size and seed match the main stream's, so the picture shows the first frame of that loop. An
    // empty result is cached too, so a failure is not tried again.
    QByteArray jpeg = PatternJpeg(size.width(), size.height(), unsigned(device->Index() * 16 + channel), &error);
    if (jpeg.isEmpty())
        qWarning("devsim: %s: %s", qPrintable(device->Config().name), qPrintable(error));
    return *pictures.insert(key, jpeg);
}
