// What the render and live benchmarks share: CPU clocks and the floor (one
// single-threaded decode plus a full-size I420 to RGB conversion per picture).
#ifndef RENDERFLOOR_H
#define RENDERFLOOR_H

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <libyuv/convert_argb.h>

#include <QByteArray>
#include <QString>

#include <sys/resource.h>
#include <time.h>

#include <fstream>
#include <string>
#include <vector>

namespace benchfloor {

inline double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds per picture of a single-threaded decode plus a full-size I420 to RGB conversion.
inline double Floor(const QByteArray &stream, int pictures, int width, int height)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVCodecParserContext *parser = av_parser_init(AV_CODEC_ID_H264);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    std::vector<uint8_t> rgb(size_t(width) * height * 4);
    QByteArray padded = stream;
    padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, 0));
    int done = 0;
    const double start = ThreadCpuSeconds();
    while (done < pictures) {
        const uint8_t *data = reinterpret_cast<const uint8_t *>(padded.constData());
        int left = stream.size();
        while (left > 0 && done < pictures) {
            uint8_t *out = nullptr;
            int outSize = 0;
            const int used = av_parser_parse2(parser, ctx, &out, &outSize, data, left, AV_NOPTS_VALUE,
                                              AV_NOPTS_VALUE, 0);
            data += used;
            left -= used;
            if (outSize <= 0)
                continue;
            pkt->data = out;
            pkt->size = outSize;
            avcodec_send_packet(ctx, pkt);
            while (avcodec_receive_frame(ctx, frame) == 0) {
                libyuv::I420ToARGB(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                                   frame->data[2], frame->linesize[2], rgb.data(), width * 4, width, height);
                ++done;
            }
        }
    }
    const double spent = ThreadCpuSeconds() - start;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return spent / done;
}

inline QString CpuName()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0)
            return QString::fromStdString(line.substr(line.find(':') + 2));
    return QStringLiteral("unknown");
}

}  // namespace benchfloor

#endif
