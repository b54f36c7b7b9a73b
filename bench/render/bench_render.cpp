// bench_render [panes] [seconds]: 704 x 576 H.264 at 25 pictures a second, one stream per pane fed in real time
// through decode channels into an offscreen 1920 x 1080 pane grid. Prints pictures decoded, painted and dropped,
// the process CPU time per painted picture, and the floor: single-threaded libavcodec decoding plus libyuv's I420
// to RGB of the same pictures at full size, measured in the same run.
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

constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kFps = 25;
constexpr int kFrames = 50;  // two seconds, looped

using namespace benchfloor;

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int panes = argc > 1 ? qBound(1, atoi(argv[1]), 64) : 64;
    const int seconds = argc > 2 ? qMax(1, atoi(argv[2])) : 10;
    av_log_set_level(AV_LOG_ERROR);

    const QByteArray stream = fixture::EncodeStream("libx264", kWidth, kHeight, kFrames, fixture::Pattern::Scene,
                                                    false, kFps);
    if (stream.isEmpty()) {
        std::fprintf(stderr, "libx264 is not built into this FFmpeg\n");
        return 1;
    }
    const std::vector<QByteArray> units = fixture::AccessUnits(stream);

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
    QTimer::singleShot(2000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const uint64_t delivered0 = stats.delivered, painted0 = stats.painted, replaced0 = stats.replaced,
                   refused0 = refused, converted0 = stats.converted;
    const double cpu0 = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = ProcessCpuSeconds() - cpu0;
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

    const double floor = Floor(stream, 250, kWidth, kHeight);
    const double perPainted = painted ? cpu / double(painted) : 0.0;
    const QImage sample = static_cast<QWidget *>(grid.GetHWND(0))->grab().toImage();
    std::printf("machine: %s, %d logical CPUs, %s\n", qPrintable(CpuName()), int(sysconf(_SC_NPROCESSORS_ONLN)),
                qPrintable(QSysInfo::prettyProductName()));
    std::printf("panes %d of %dx%d at %d/s, %.1f s measured, pane %dx%d\n", panes, kWidth, kHeight, kFps, elapsed,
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
    std::printf("floor     %.3f ms per picture (single-threaded decode + full-size I420 to RGB)\n", floor * 1000.0);
    std::printf("ratio     %.2f\n", floor > 0 ? perPainted / floor : 0.0);
    SetMediaSdkManager(nullptr);
    return 0;
}
