// What the render and live benchmarks share: CPU clocks and the floors. The one-stream floor is a single-threaded
// decode of one stream plus a full-size I420 to RGB conversion per picture; the pane floor decodes as many streams
// as there are panes with one decoder each, on one thread, in the order the panes receive their pictures, and
// scales and converts every picture with libyuv to its pane's size, as the renderers do; the threaded floor decodes
// them bare, a decoder per pane on a thread of its own fed in real time, as the play library's ports are.
#ifndef RENDERFLOOR_H
#define RENDERFLOOR_H

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <QByteArray>
#include <QDir>
#include <QSize>
#include <QString>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
inline double Floor(const QByteArray &stream, int pictures, int width, int height,
                    AVCodecID codecId = AV_CODEC_ID_H264)
{
    const AVCodec *codec = avcodec_find_decoder(codecId);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVCodecParserContext *parser = av_parser_init(codecId);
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

// The codec of an Annex-B stream from its first parameter set: AV_CODEC_ID_HEVC or AV_CODEC_ID_H264, or
// AV_CODEC_ID_NONE when there is none.
inline AVCodecID StreamCodec(const QByteArray &stream)
{
    const auto *d = reinterpret_cast<const uint8_t *>(stream.constData());
    for (int i = 0; i + 4 < stream.size(); ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        const uint8_t b0 = d[i + 3], b1 = d[i + 4];
        const int hevcType = (b0 >> 1) & 0x3F;
        if ((b0 & 0x81) == 0 && b1 == 0x01 && hevcType >= 32 && hevcType <= 34)
            return AV_CODEC_ID_HEVC;
        if ((b0 & 0x80) == 0 && (b0 & 0x1F) == 7)
            return AV_CODEC_ID_H264;
    }
    return AV_CODEC_ID_NONE;
}

// The stream cut into access units by libavcodec's parser, each with the parameter sets and SEI before its picture,
// as a device hands its frames on.
inline std::vector<QByteArray> SplitAccessUnits(const QByteArray &stream, AVCodecID codec)
{
    std::vector<QByteArray> units;
    AVCodecParserContext *parser = av_parser_init(codec);
    AVCodecContext *ctx = avcodec_alloc_context3(avcodec_find_decoder(codec));
    if (!parser || !ctx) {
        av_parser_close(parser);
        avcodec_free_context(&ctx);
        return units;
    }
    // An access-unit delimiter after the last picture ends it for the parser, which otherwise keeps it back.
    const QByteArray delimiter = codec == AV_CODEC_ID_HEVC ? QByteArray("\x00\x00\x00\x01\x46\x01\x50", 7)
                                                           : QByteArray("\x00\x00\x00\x01\x09\xf0", 6);
    QByteArray padded = stream + delimiter;
    padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, 0));
    const uint8_t *data = reinterpret_cast<const uint8_t *>(padded.constData());
    int left = stream.size() + delimiter.size();
    for (;;) {
        uint8_t *out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, ctx, &out, &outSize, left > 0 ? data : nullptr, left,
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0)
            break;
        data += used;
        left -= used;
        if (outSize > 0)
            units.emplace_back(reinterpret_cast<const char *>(out), outSize);
        else if (left <= 0)
            break;
    }
    if (!units.empty() && units.back().size() <= delimiter.size())
        units.pop_back();  // the delimiter alone
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return units;
}

// CPU seconds per picture of the pane floor: one decoder per pane, all on this thread; picture p of the run goes to
// pane p % panes, which decodes its stream's next access unit and scales and converts it with libyuv to its size.
// The first `warmup` pictures are not counted.
inline double PaneFloor(const std::vector<QByteArray> &units, AVCodecID codecId, const std::vector<QSize> &panes,
                        int pictures, int warmup)
{
    struct Pane {
        AVCodecContext *ctx = nullptr;
        size_t next = 0;
        QSize size;
        std::vector<uint8_t> scaled;
        std::vector<uint8_t> rgb;
    };
    const AVCodec *codec = avcodec_find_decoder(codecId);
    std::vector<Pane> state(panes.size());
    for (size_t i = 0; i < panes.size(); ++i) {
        state[i].ctx = avcodec_alloc_context3(codec);
        state[i].ctx->thread_count = 1;
        avcodec_open2(state[i].ctx, codec, nullptr);
        state[i].size = panes[i];
    }
    // Every unit with the zeroed padding the decoder may read.
    std::vector<QByteArray> padded;
    for (const QByteArray &u : units) {
        padded.push_back(u);
        padded.back().append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, 0));
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int done = 0;
    double start = ThreadCpuSeconds();
    const int total = warmup + pictures;
    for (int p = 0; done < total && !units.empty(); ++p) {
        Pane &pane = state[size_t(p) % state.size()];
        const size_t u = pane.next;
        pane.next = (pane.next + 1) % units.size();
        pkt->data = reinterpret_cast<uint8_t *>(padded[u].data());
        pkt->size = units[u].size();
        avcodec_send_packet(pane.ctx, pkt);
        while (avcodec_receive_frame(pane.ctx, frame) == 0) {
            const int dw = pane.size.width(), dh = pane.size.height();
            const int cw = (dw + 1) / 2, ch = (dh + 1) / 2;
            pane.scaled.resize(size_t(dw) * dh + 2 * size_t(cw) * ch);
            pane.rgb.resize(size_t(dw) * dh * 4);
            uint8_t *y = pane.scaled.data();
            uint8_t *u2 = y + size_t(dw) * dh;
            uint8_t *v = u2 + size_t(cw) * ch;
            libyuv::I420Scale(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                              frame->data[2], frame->linesize[2], frame->width & ~1, frame->height & ~1, y, dw, u2,
                              cw, v, cw, dw, dh, libyuv::kFilterBilinear);
            libyuv::I420ToARGB(y, dw, u2, cw, v, cw, pane.rgb.data(), dw * 4, dw, dh);
            if (++done == warmup)
                start = ThreadCpuSeconds();
        }
    }
    const double spent = ThreadCpuSeconds() - start;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    for (Pane &pane : state)
        avcodec_free_context(&pane.ctx);
    return done > warmup ? spent / (done - warmup) : 0.0;
}

// CPU seconds per picture of bare decoding on a thread per pane, as the play library's ports decode: each pane's
// decoder on a thread of its own, woken by one feeder thread with its stream's next access unit every 1/fps s (the
// panes spread over the interval); no conversion. Counts the CPU of the decoding threads and of the feeder over
// `seconds`, after `settle` seconds.
inline double ThreadedFloor(const std::vector<QByteArray> &units, AVCodecID codecId, int panes, int fps,
                            int seconds, int settle)
{
    struct Lane {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<size_t> queue;
        AVCodecContext *ctx = nullptr;
        std::thread thread;
    };
    if (units.empty() || panes < 1)
        return 0.0;
    const AVCodec *codec = avcodec_find_decoder(codecId);
    std::vector<QByteArray> padded;
    for (const QByteArray &u : units) {
        padded.push_back(u);
        padded.back().append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, 0));
    }
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> decoded{0};
    std::vector<std::unique_ptr<Lane>> lanes;
    for (int i = 0; i < panes; ++i) {
        lanes.emplace_back(new Lane);
        Lane &lane = *lanes.back();
        lane.ctx = avcodec_alloc_context3(codec);
        lane.ctx->thread_count = 1;
        avcodec_open2(lane.ctx, codec, nullptr);
        lane.thread = std::thread([&lane, &padded, &units, &stop, &decoded] {
            AVPacket *pkt = av_packet_alloc();
            AVFrame *frame = av_frame_alloc();
            std::unique_lock<std::mutex> lk(lane.mutex);
            for (;;) {
                lane.wake.wait(lk, [&] { return stop || !lane.queue.empty(); });
                if (stop)
                    break;
                const size_t u = lane.queue.front();
                lane.queue.pop_front();
                lk.unlock();
                pkt->data = reinterpret_cast<uint8_t *>(padded[u].data());
                pkt->size = units[u].size();
                avcodec_send_packet(lane.ctx, pkt);
                while (avcodec_receive_frame(lane.ctx, frame) == 0)
                    ++decoded;
                lk.lock();
            }
            av_frame_free(&frame);
            av_packet_free(&pkt);
        });
    }
    std::thread feeder([&] {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto interval = std::chrono::microseconds(1000000 / fps);
        std::vector<size_t> next(size_t(panes), 0);
        for (uint64_t tick = 0; !stop; ++tick) {
            const int slot = int(tick % uint64_t(panes));
            std::this_thread::sleep_until(start + interval * int64_t(tick / uint64_t(panes)) +
                                          interval * slot / panes);
            Lane &lane = *lanes[size_t(slot)];
            {
                std::lock_guard<std::mutex> lk(lane.mutex);
                lane.queue.push_back(next[size_t(slot)]);
            }
            lane.wake.notify_one();
            next[size_t(slot)] = (next[size_t(slot)] + 1) % units.size();
        }
    });
    const auto cpuOf = [&] {
        double sum = 0.0;
        const auto add = [&](std::thread &t) {
            clockid_t id;
            timespec ts{};
            if (pthread_getcpuclockid(t.native_handle(), &id) == 0 && clock_gettime(id, &ts) == 0)
                sum += double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
        };
        for (auto &lane : lanes)
            add(lane->thread);
        add(feeder);
        return sum;
    };
    std::this_thread::sleep_for(std::chrono::seconds(settle));
    const double cpu0 = cpuOf();
    const uint64_t decoded0 = decoded;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpuOf() - cpu0;
    const uint64_t pictures = decoded - decoded0;
    stop = true;
    feeder.join();
    for (auto &lane : lanes) {
        {
            std::lock_guard<std::mutex> lk(lane->mutex);
        }
        lane->wake.notify_one();
        lane->thread.join();
        avcodec_free_context(&lane->ctx);
    }
    return pictures ? cpu / double(pictures) : 0.0;
}

// The size of the stream's first picture; false when none decodes.
inline bool PictureSize(const std::vector<QByteArray> &units, AVCodecID codecId, int *width, int *height)
{
    const AVCodec *codec = avcodec_find_decoder(codecId);
    AVCodecContext *ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx || avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return false;
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    bool found = false;
    for (size_t i = 0; i < units.size() && i < 64 && !found; ++i) {
        QByteArray padded = units[i];
        padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, 0));
        pkt->data = reinterpret_cast<uint8_t *>(padded.data());
        pkt->size = units[i].size();
        avcodec_send_packet(ctx, pkt);
        if (i + 1 == units.size() || i + 1 == 64)
            avcodec_send_packet(ctx, nullptr);
        if (avcodec_receive_frame(ctx, frame) == 0) {
            *width = frame->width & ~1;
            *height = frame->height & ~1;
            found = true;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return found;
}

// CPU seconds spent so far by this process's threads, in three groups: the play library's decoding threads
// (named "playport N"), the GUI thread, and all the others.
struct ThreadCpu {
    double decoding = 0.0;
    double gui = 0.0;
    double other = 0.0;
};

inline ThreadCpu ThreadCpuByKind()
{
    ThreadCpu out;
    const std::string self = std::to_string(getpid());
    const QString base = QStringLiteral("/proc/self/task");
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream comm((base + "/" + task + "/comm").toStdString());
        std::ifstream sched((base + "/" + task + "/schedstat").toStdString());
        std::string name;
        std::getline(comm, name);
        unsigned long long ns = 0;
        if (!(sched >> ns))
            continue;
        const double seconds = double(ns) / 1e9;
        if (name.rfind("playport ", 0) == 0)
            out.decoding += seconds;
        else if (task.toStdString() == self)
            out.gui += seconds;
        else
            out.other += seconds;
    }
    return out;
}

// The first three fields of /proc/loadavg: the load over 1, 5 and 15 minutes.
inline QString LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return QString::fromStdString(a + " " + b + " " + c);
}

inline double Median3(double a, double b, double c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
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
