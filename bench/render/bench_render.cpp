// bench_render [--panes N] [--seconds S] [--stream FILE | --size WxH] [panes] [seconds]: one stream per pane at 25
// pictures a second, fed in real time, a whole access unit at a time, through decode channels into an offscreen
// 1920 x 1080 pane grid. The stream is the built-in 704 x 576 H.264 pattern (another size with --size), or an
// Annex-B H.264 or H.265 file of any picture size (--stream). Prints pictures decoded, painted and dropped, the
// process CPU time per painted picture and three floors, each measured three times, once before the run and twice
// after it (the median is used): one stream decoded single-threaded and converted to RGB at full size; the pane
// floor, the same streams over the span the run measured, decoded by one decoder per pane on one thread in the
// order the panes receive their pictures, each picture scaled and converted with libyuv to its pane's size; and the
// threaded floor, one bare decoder per pane on a thread of its own, fed in real time by one feeder thread as the
// run is, with no conversion. The ratio is the CPU per painted picture over the threaded floor.
#include "decodechannel.h"
#include "decodemanager.h"
#include "encodedfixture.h"
#include "mediasdk.h"
#include "newplayer.h"
#include "renderfloor.h"
#include "renderstats.h"
#include "sdkmanager.h"

#include <panegrid.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}
#include <libyuv/convert_argb.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

namespace {

constexpr int kFps = 25;
constexpr int kFrames = 50;  // two seconds, looped
constexpr int kSettleSeconds = 2;  // before the measured run

using namespace benchfloor;

struct Options {
    int panes = 64;
    int seconds = 10;
    int width = 704;
    int height = 576;
    QString stream;  // an outside file; empty: the built-in pattern
};

bool ParseOptions(const QStringList &args, Options *o)
{
    int positional = 0;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--panes" && hasValue) {
            o->panes = args[++i].toInt();
        } else if (a == "--seconds" && hasValue) {
            o->seconds = args[++i].toInt();
        } else if (a == "--stream" && hasValue) {
            o->stream = args[++i];
        } else if (a == "--size" && hasValue) {
            const QStringList wh = args[++i].split('x');
            if (wh.size() != 2)
                return false;
            o->width = wh[0].toInt() & ~1;
            o->height = wh[1].toInt() & ~1;
            if (o->width < 16 || o->height < 16 || o->width > 4096 || o->height > 4096)
                return false;
        } else if (!a.startsWith("--") && positional < 2) {
            (positional++ == 0 ? o->panes : o->seconds) = a.toInt();
        } else {
            return false;
        }
    }
    o->panes = qBound(1, o->panes, 64);
    o->seconds = qMax(1, o->seconds);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    if (!ParseOptions(app.arguments(), &options)) {
        std::fprintf(stderr, "usage: bench_render [--panes N] [--seconds S] [--stream FILE | --size WxH] "
                             "[panes] [seconds]\n");
        return 2;
    }
    const int panes = options.panes;
    const int seconds = options.seconds;
    av_log_set_level(AV_LOG_ERROR);

    QByteArray stream;
    if (options.stream.isEmpty()) {
        stream = fixture::EncodeStream("libx264", options.width, options.height, kFrames, fixture::Pattern::Scene,
                                       false, kFps);
        if (stream.isEmpty()) {
            std::fprintf(stderr, "libx264 is not built into this FFmpeg\n");
            return 1;
        }
    } else {
        QFile in(options.stream);
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(options.stream));
            return 1;
        }
        stream = in.readAll();
    }
    const AVCodecID codec = StreamCodec(stream);
    const std::vector<QByteArray> units = codec == AV_CODEC_ID_NONE ? std::vector<QByteArray>()
                                                                    : SplitAccessUnits(stream, codec);
    int width = 0, height = 0;
    if (units.empty() || !PictureSize(units, codec, &width, &height)) {
        std::fprintf(stderr, "no H.264 or H.265 pictures in the stream\n");
        return 1;
    }
    const QString loadBefore = LoadAverage();

    QTemporaryDir dir;
    QDir base(dir.path());
    base.mkpath("SDK/PlayApi");
    QFile::link(PLAYAPI_LIBRARY, base.filePath("SDK/PlayApi/libPlayApi.so"));
    QFile list(base.filePath("SDK/SDKInfo.xml"));
    list.open(QIODevice::WriteOnly);
    list.write("<NetSDK><Total Number=\"0\"></Total></NetSDK><PlaySDK><Total Number=\"1\">"
               "<PlaySDKName path=\"PlayApi/libPlayApi.so\" fac=\"0\" Dirpath=\"PlayApi\"/></Total></PlaySDK>");
    list.close();
    const QString cwd = QDir::currentPath();
    CSdkManager manager(dir.path());
    manager.LoadAll();
    QDir::setCurrent(cwd);
    SetMediaSdkManager(&manager);

    NewPlayer::GetInstance();
    CPaneGrid grid(nullptr, WND_TYPE_LIVE, 64);
    grid.resize(1920, 1080);
    grid.SetShowWndNo(panes);
    grid.show();
    app.processEvents();

    // The floors, each three times, taken in turn so that a change of the machine's load touches both alike: once
    // before the run and twice after it, so that a machine slowing down or speeding up during the run does not move
    // all three the same way. The pane floor decodes the pictures the run measured: the same span of every pane's
    // stream, after the same two seconds. A stream's pictures differ in cost along it (a moving pattern, a key
    // picture every few), so a shorter span would measure another part of it than the run did.
    std::vector<QSize> paneSizes;
    for (int i = 0; i < panes; ++i)
        paneSizes.push_back(static_cast<QWidget *>(grid.GetHWND(i))->size());
    double one[3], many[3], threaded[3];
    const auto measureFloors = [&](int k) {
        one[k] = Floor(stream, 250, width, height, codec);
        many[k] = PaneFloor(units, codec, paneSizes, panes * kFps * seconds, panes * kFps * kSettleSeconds);
        threaded[k] = ThreadedFloor(units, codec, panes, kFps, seconds, kSettleSeconds);
    };
    measureFloors(0);

    CDecodeManager *decode = CDecodeManager::GetInstance();
    decode->CreateChannels(CDecodeManager::MaxChannels);
    for (int i = 0; i < panes; ++i) {
        CDecodeChannel *c = decode->GetChannel(i);
        c->AddDisplay(grid.GetHWND(i), nullptr);
        c->OpenStream(0, 0, true);
        c->StartPlay(nullptr);
    }
    app.processEvents();

    // One feeder: every pane gets its stream's next picture each 40 ms, the panes spread over the interval.
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> refused{0};
    std::thread feeder([&] {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto interval = std::chrono::microseconds(1000000 / kFps);
        std::vector<size_t> next(size_t(panes), 0);
        uint64_t tick = 0;
        while (!stop) {
            const int slot = int(tick % uint64_t(panes));
            const auto due = start + interval * int64_t(tick / uint64_t(panes)) + interval * slot / panes;
            std::this_thread::sleep_until(due);
            const QByteArray &unit = units[next[size_t(slot)]];
            next[size_t(slot)] = (next[size_t(slot)] + 1) % units.size();
            if (!decode->GetChannel(slot)->InputData(0, unit.constData(), unit.size(), 1))
                ++refused;
            ++tick;
        }
    });

    // Two seconds to settle, then the measured run.
    RenderStats &stats = GlobalRenderStats();
    QEventLoop loop;
    QTimer::singleShot(kSettleSeconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const uint64_t delivered0 = stats.delivered, painted0 = stats.painted, replaced0 = stats.replaced,
                   refused0 = refused, converted0 = stats.converted;
    const double cpu0 = ProcessCpuSeconds();
    const ThreadCpu threads0 = ThreadCpuByKind();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = ProcessCpuSeconds() - cpu0;
    const ThreadCpu threads1 = ThreadCpuByKind();
    const double elapsed = wall.elapsed() / 1000.0;
    const uint64_t delivered = stats.delivered - delivered0, painted = stats.painted - painted0,
                   replaced = stats.replaced - replaced0, refusedCount = refused - refused0,
                   converted = stats.converted - converted0;
    stop = true;
    feeder.join();
    for (int i = 0; i < panes; ++i) {
        CDecodeChannel *c = decode->GetChannel(i);
        c->StopPlay(0, 1);
        c->CloseStream(0);
    }
    app.processEvents();

    const double perPainted = painted ? cpu / double(painted) : 0.0;
    const QImage sample = static_cast<QWidget *>(grid.GetHWND(0))->grab().toImage();
    for (int k = 1; k < 3; ++k)
        measureFloors(k);
    const double floorOne = Median3(one[0], one[1], one[2]);
    const double floor = Median3(many[0], many[1], many[2]);
    const double floorThreads = Median3(threaded[0], threaded[1], threaded[2]);
    std::printf("machine: %s, %d logical CPUs, %s\n", qPrintable(CpuName()), int(sysconf(_SC_NPROCESSORS_ONLN)),
                qPrintable(QSysInfo::prettyProductName()));
    std::printf("stream: %s, %s %dx%d, %zu access units, looped\n",
                options.stream.isEmpty() ? "built-in pattern (libx264)" : qPrintable(options.stream),
                codec == AV_CODEC_ID_HEVC ? "H.265" : "H.264", width, height, units.size());
    std::printf("load before the run: %s\n", qPrintable(loadBefore));
    std::printf("panes %d of %dx%d at %d/s, %.1f s measured, pane %dx%d\n", panes, width, height, kFps, elapsed,
                sample.width(), sample.height());
    std::printf("decoded   %llu (%.1f/s, expected %d/s)\n", (unsigned long long)delivered, delivered / elapsed,
                panes * kFps);
    std::printf("converted %llu\n", (unsigned long long)converted);
    std::printf("painted   %llu\n", (unsigned long long)painted);
    std::printf("dropped   %llu (refused %llu, replaced unpainted %llu)\n",
                (unsigned long long)(refusedCount + replaced), (unsigned long long)refusedCount,
                (unsigned long long)replaced);
    std::printf("process CPU %.2f s, %.3f ms per painted picture (%.2f cores)\n", cpu, perPainted * 1000.0,
                cpu / elapsed);
    // Where the CPU went: the decoding threads per picture delivered (decoding, conversion to the pane's size),
    // the GUI thread per picture painted.
    const double decodingCpu = threads1.decoding - threads0.decoding, guiCpu = threads1.gui - threads0.gui,
                 otherCpu = threads1.other - threads0.other;
    std::printf("  decoding threads %.2f s (%.3f ms per picture delivered), GUI thread %.2f s (%.3f ms per picture "
                "painted), other threads %.2f s\n",
                decodingCpu, delivered ? decodingCpu * 1000.0 / double(delivered) : 0.0, guiCpu,
                painted ? guiCpu * 1000.0 / double(painted) : 0.0, otherCpu);
    std::printf("floor, one stream  %.3f ms per picture (single-threaded decode + full-size I420 to RGB; "
                    "runs %.3f %.3f %.3f)\n",
                    floorOne * 1000.0, one[0] * 1000.0, one[1] * 1000.0, one[2] * 1000.0);
    std::printf("floor, panes       %.3f ms per picture (%d decoders on one thread in pane order + libyuv scale and "
                "convert to the pane's size; runs %.3f %.3f %.3f)\n",
                floor * 1000.0, panes, many[0] * 1000.0, many[1] * 1000.0, many[2] * 1000.0);
    std::printf("floor, %d threads    %.3f ms per picture (%d bare decoders, each on a thread of its own fed in real "
                "time by one feeder, no conversion; runs %.3f %.3f %.3f)\n",
                panes, floorThreads * 1000.0, panes, threaded[0] * 1000.0, threaded[1] * 1000.0,
                threaded[2] * 1000.0);
    std::printf("ratio over the one-stream floor  %.2f\n", floorOne > 0 ? perPainted / floorOne : 0.0);
    std::printf("ratio over the pane floor        %.2f\n", floor > 0 ? perPainted / floor : 0.0);
    std::printf("ratio     %.2f (CPU per painted picture over the %d-thread bare decode floor)\n",
                floorThreads > 0 ? perPainted / floorThreads : 0.0, panes);
    std::printf("load after the run: %s\n", qPrintable(LoadAverage()));
    SetMediaSdkManager(nullptr);
    return 0;
}
