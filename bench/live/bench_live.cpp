// bench_live [channels] [seconds]: live video end to end. devsim serves 704 x 576 H.264 at 25 pictures a second per
// channel (16-channel Rowan devices); each channel is logged in and opened through the hub (notification 160),
// fetched by the Rowan adapter, fed by its live session into a decode channel of the play library and painted
// into a pane of an offscreen 1920 x 1080 grid. Prints pictures painted and dropped, the process CPU time per
// painted picture beside the render floor measured in the same run, the send-to-paint latency (devsim stamps
// every frame with its send time on CLOCK_MONOTONIC), and the time from the open request to each channel's first
// painted picture beside devsim's key-frame interval.
#include "devsimfixture.h"
#include "devsimproto.h"
#include "hubtestkit.h"
#include "realplaysession.h"

#include "datamanager.h"
#include "decodechannel.h"
#include "decodemanager.h"
#include "encodedfixture.h"
#include "handletable.h"
#include "mediasdk.h"
#include "newplayer.h"
#include "renderfloor.h"
#include "renderstats.h"

#include <panegrid.h>

extern "C" {
#include <libavutil/log.h>
}

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kFps = 25;
constexpr int kGop = 25;
constexpr int kPerDevice = 16;

uint64_t MonotonicMicros()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u;
}

// Send times of the frames that reached each decode channel, in order: the k-th is the send time of the picture
// the channel's play library delivers k-th (the stream starts at a key frame and has no B pictures).
struct PortLog
{
    std::mutex mutex;
    std::vector<uint64_t> sent;
    uint64_t firstSent = 0;
    uint64_t firstArrived = 0;  // when the first stamped frame reached the live session
};
PortLog g_ports[CDecodeManager::LivePorts];

void Observe(int port, int, const unsigned char *data, int length)
{
    uint64_t micros = 0;
    if (port < 0 || port >= CDecodeManager::LivePorts || !devsim::FindSendStamp(data, size_t(length), &micros))
        return;
    std::lock_guard<std::mutex> lk(g_ports[port].mutex);
    g_ports[port].sent.push_back(micros);
    if (g_ports[port].firstSent == 0) {
        g_ports[port].firstSent = micros;
        g_ports[port].firstArrived = MonotonicMicros();
    }
}

// One pane's paints, told by the renderer with the number of each picture painted (GUI thread only).
struct PaneWatch
{
    bool opened = false;
    bool measuring = false;
    uint64_t openAt = 0;
    uint64_t firstPaint = 0;
    uint64_t firstPicture = 0;  // the number of the first picture painted (1: the key frame)
    std::vector<double> latencies;
};
std::vector<PaneWatch> g_watches;
std::map<QWidget *, int> g_paneIndex;  // pane i shows decode channel i

void Painted(QWidget *pane, uint64_t picture)
{
    const auto it = g_paneIndex.find(pane);
    if (it == g_paneIndex.end() || picture == 0)
        return;
    PaneWatch &w = g_watches[size_t(it->second)];
    if (!w.opened)
        return;
    const uint64_t now = MonotonicMicros();
    uint64_t sent = 0;
    {
        PortLog &log = g_ports[it->second];
        std::lock_guard<std::mutex> lk(log.mutex);
        if (picture > log.sent.size())
            return;  // not a picture of the stamped stream
        sent = log.sent[size_t(picture - 1)];
    }
    if (w.firstPaint == 0) {
        w.firstPaint = now;
        w.firstPicture = picture;
    }
    if (w.measuring)
        w.latencies.push_back(double(now - sent) / 1000.0);
}

// This process's resident memory and threads, and how many of its threads are the play library's parked ones.
struct ProcessFootprint {
    double residentMb = 0.0;
    int threads = 0;
    int parked = 0;
};

ProcessFootprint Footprint()
{
    ProcessFootprint out;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                out.residentMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            else if (line.startsWith("Threads:"))
                out.threads = line.mid(8).trimmed().toInt();
        }
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "playlib idle")
            ++out.parked;
    }
    return out;
}

QString Describe(const ProcessFootprint &f)
{
    return QStringLiteral("%1 MB resident, %2 threads (%3 of them parked decoding threads)")
        .arg(f.residentMb, 0, 'f', 1)
        .arg(f.threads)
        .arg(f.parked);
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void Spin(QApplication &app, int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    app.processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int channels = argc > 1 ? qBound(1, atoi(argv[1]), 64) : 64;
    const int seconds = argc > 2 ? qMax(1, atoi(argv[2])) : 10;
    av_log_set_level(AV_LOG_ERROR);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    if (qEnvironmentVariableIsEmpty("ORV3_RUN_DIR"))
        qputenv("ORV3_RUN_DIR", ORV3_RUN_DIR_DEFAULT);

    const int devices = (channels + kPerDevice - 1) / kPerDevice;
    QString config;
    for (int d = 0; d < devices; ++d)
        config += QStringLiteral("[device cam%1]\nmake = rowan\npassword = good\nkind = DVR\nchannels = %2\n"
                                 "main-size = %3x%4\nfps = %5\ngop = %6\nloop = 50\nsend-stamps = 1\nencode-ahead = 1\n\n")
                      .arg(d)
                      .arg(kPerDevice)
                      .arg(kWidth)
                      .arg(kHeight)
                      .arg(kFps)
                      .arg(kGop);
    std::printf("devsim: encoding %d channels of %dx%d...\n", devices * kPerDevice, kWidth, kHeight);
    std::fflush(stdout);
    CDevsimFixture sim;
    if (!sim.Start(config, 600000)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(sim.Error()));
        return 1;
    }
    HubTestKit kit({}, true, true);
    if (!kit.Ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(kit.Error()));
        return 1;
    }
    kit.now = quint32(QDateTime::currentSecsSinceEpoch());
    QList<TestDevice> list;
    for (int d = 0; d < devices; ++d) {
        TestDevice t{d + 1, 0, sim.DeviceAddress(QStringLiteral("cam%1").arg(d)).toUtf8()};
        t.port = sim.DevicePort(QStringLiteral("cam%1").arg(d));
        t.channels = kPerDevice;
        list << t;
    }
    kit.LoadDevices(list);
    SetMediaSdkManager(kit.Sdk());
    NewPlayer::GetInstance();
    CDecodeManager::GetInstance()->CreateChannels(CDecodeManager::MaxChannels);
    CRealPlaySession::SetStreamObserver(&Observe);

    CPaneGrid grid(nullptr, WND_TYPE_LIVE, 64);
    grid.resize(1920, 1080);
    // A square of panes, so that every channel's pane is on the one page shown (32 panes would page 25 and 7).
    int side = 1;
    while (side * side < channels)
        ++side;
    grid.SetShowWndNo(side * side);
    grid.show();
    app.processEvents();
    g_watches.resize(size_t(channels));
    for (int i = 0; i < channels; ++i)
        g_paneIndex[static_cast<QWidget *>(grid.GetHWND(i))] = i;
    SetPaintObserver(&Painted);
    std::vector<PaneWatch> &watches = g_watches;
    Spin(app, 300);

    const QString loadBefore = benchfloor::LoadAverage();
    UiRecords ui;
    std::unique_ptr<CLogicMdl> hub(new CLogicMdl);
    hub->SetUiCallback(&UiRecords::Callback, &ui);
    for (int d = 0; d < devices; ++d) {
        MdlMessage login = Notify(203, d + 1);
        hub->PostRequest(&login);
    }
    QElapsedTimer wait;
    wait.start();
    for (int d = 0; d < devices; ++d)
        while (CDataManager::GetInstance()->GetLoginState(d + 1) != 2 && wait.elapsed() < 120000)
            Spin(app, 20);

    // Logged in, no video yet: what the program holds before any pane is opened.
    Spin(app, 1000);
    const ProcessFootprint beforeOpens = Footprint();
    // The user lays out the panes, then opens the channels into them: the live view announces the layout's panes to
    // the play library, which starts their decoding threads ahead.
    CDecodeManager::GetInstance()->PrepareLivePorts(channels, 0, false);
    QElapsedTimer layout;
    layout.start();
    ProcessFootprint laidOut = Footprint();
    while (laidOut.parked < channels && layout.elapsed() < 5000) {
        Spin(app, 50);
        laidOut = Footprint();
    }
    const double layoutSeconds = layout.elapsed() / 1000.0;

    // Open every channel into its pane; ports are handed out lowest first, so pane i shows port i.
    for (int i = 0; i < channels; ++i) {
        MdlMessage open = Notify(160, i / kPerDevice + 1);
        open.param[0] = i % kPerDevice;
        open.param[2] = 1;
        open.param[4] = qint32(PointerToToken(grid.GetHWND(i)));
        open.param[8] = i;
        watches[size_t(i)].opened = true;
        watches[size_t(i)].openAt = MonotonicMicros();
        hub->PostRequest(&open);
    }
    wait.restart();
    int opened = 0;
    while (wait.elapsed() < 30000) {
        opened = 0;
        for (const auto &w : watches)
            opened += w.firstPaint != 0 ? 1 : 0;
        if (opened == channels)
            break;
        Spin(app, 20);
    }
    int failed = 0;
    for (const MdlMessage &m : WithCode(ui.Take(), 3))
        failed += m.param[1] != 0 ? 1 : 0;

    // Two seconds to settle, then the measured run.
    Spin(app, 2000);
    RenderStats &stats = GlobalRenderStats();
    const uint64_t delivered0 = stats.delivered, painted0 = stats.painted, replaced0 = stats.replaced;
    for (auto &w : watches)
        w.measuring = true;
    const double cpu0 = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }();
    QElapsedTimer wall;
    wall.start();
    Spin(app, seconds * 1000);
    for (auto &w : watches)
        w.measuring = false;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double cpu =
        double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6 - cpu0;
    const double elapsed = wall.elapsed() / 1000.0;
    const uint64_t delivered = stats.delivered - delivered0, painted = stats.painted - painted0,
                   replaced = stats.replaced - replaced0;

    for (int d = 0; d < devices; ++d) {
        MdlMessage close = Request(154, d + 1, quint32(900 + d));
        hub->PostRequest(&close);
    }
    Spin(app, 1000);
    const ProcessFootprint afterClose = Footprint();
    // The decoding threads the closed streams leave parked end once nothing has needed them for a while.
    QElapsedTimer released;
    released.start();
    ProcessFootprint afterRelease = Footprint();
    while (afterRelease.parked > 0 && released.elapsed() < 40000) {
        Spin(app, 250);
        afterRelease = Footprint();
    }
    Spin(app, 250);
    afterRelease = Footprint();
    const double releaseSeconds = released.elapsed() / 1000.0;
    hub.reset();
    CRealPlaySession::SetStreamObserver(nullptr);
    SetPaintObserver(nullptr);

    std::vector<double> latencies, firsts, firstSends, keyToPaint, firstArrivals, firstDecodes;
    for (size_t i = 0; i < watches.size(); ++i) {
        const auto &w = watches[i];
        latencies.insert(latencies.end(), w.latencies.begin(), w.latencies.end());
        if (w.firstPaint)
            firsts.push_back(double(w.firstPaint - w.openAt) / 1000.0);
        if (g_ports[i].firstSent > w.openAt)
            firstSends.push_back(double(g_ports[i].firstSent - w.openAt) / 1000.0);
        if (w.firstPaint && g_ports[i].firstSent)
            keyToPaint.push_back(double(w.firstPaint - g_ports[i].firstSent) / 1000.0);
        if (g_ports[i].firstArrived && g_ports[i].firstSent)
            firstArrivals.push_back(double(g_ports[i].firstArrived - g_ports[i].firstSent) / 1000.0);
        if (w.firstPaint && g_ports[i].firstArrived)
            firstDecodes.push_back(double(w.firstPaint - g_ports[i].firstArrived) / 1000.0);
    }
    const QByteArray stream = fixture::EncodeStream("libx264", kWidth, kHeight, 50, fixture::Pattern::Scene, false,
                                                    kFps);
    const double floor = stream.isEmpty() ? 0.0 : benchfloor::Floor(stream, 250, kWidth, kHeight);
    const double perPainted = painted ? cpu / double(painted) : 0.0;
    std::printf("machine: %s, %d logical CPUs, %s\n", qPrintable(benchfloor::CpuName()),
                int(sysconf(_SC_NPROCESSORS_ONLN)), qPrintable(QSysInfo::prettyProductName()));
    std::printf("channels %d of %dx%d at %d/s through devsim, Rowan, libPlayApi; %.1f s measured; %d opens failed\n",
                channels, kWidth, kHeight, kFps, elapsed, failed);
    std::printf("decoded   %llu (%.1f/s, expected %d/s)\n", (unsigned long long)delivered, delivered / elapsed,
                channels * kFps);
    std::printf("painted   %llu\n", (unsigned long long)painted);
    std::printf("dropped   %llu (replaced unpainted)\n", (unsigned long long)replaced);
    std::printf("process CPU %.2f s, %.3f ms per painted picture (%.2f cores)\n", cpu, perPainted * 1000.0,
                cpu / elapsed);
    std::printf("floor     %.3f ms per picture (bench/render's: single-threaded decode + full-size I420 to RGB)\n",
                floor * 1000.0);
    std::printf("ratio     %.2f\n", floor > 0 ? perPainted / floor : 0.0);
    std::printf("send-to-paint  median %.1f ms, 99th percentile %.1f ms (%zu pictures painted)\n",
                Percentile(latencies, 0.5), Percentile(latencies, 0.99), latencies.size());
    const auto maxOf = [](const std::vector<double> &v) {
        return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    };
    // devsim starts each stream at a key frame, so its first frame is the key frame the channel waits for. The
    // opens are served one after another, so with many posted at once the later ones wait for the earlier ones
    // before their stream is even asked for.
    std::printf("open-to-first-picture  median %.0f ms, max %.0f ms (%zu of %d channels; devsim key frame every "
                "%d ms, each stream starting with one)\n",
                Percentile(firsts, 0.5), maxOf(firsts), firsts.size(), channels, 1000 * kGop / kFps);
    std::printf("  open request to devsim's key frame (the wait for it; opens are served in turn): median %.0f ms, "
                "max %.0f ms\n",
                Percentile(firstSends, 0.5), maxOf(firstSends));
    const auto late = std::count_if(keyToPaint.begin(), keyToPaint.end(), [](double v) { return v > 150.0; });
    std::printf("  devsim's key frame to the first painted picture: median %.0f ms, max %.0f ms; over 150 ms: %d\n",
                Percentile(keyToPaint, 0.5), maxOf(keyToPaint), int(late));
    std::printf("    key frame to the live session: median %.0f ms, max %.0f ms\n", Percentile(firstArrivals, 0.5),
                maxOf(firstArrivals));
    std::printf("    live session to first painted picture: median %.0f ms, max %.0f ms\n",
                Percentile(firstDecodes, 0.5), maxOf(firstDecodes));
    std::vector<double> firstNumbers;
    for (const auto &w : watches)
        if (w.firstPicture)
            firstNumbers.push_back(double(w.firstPicture));
    std::printf("    first picture painted (1: the key frame itself): median %.0f, max %.0f\n",
                Percentile(firstNumbers, 0.5), maxOf(firstNumbers));
    std::printf("memory before the opens (logged in, no pane open): %s\n", qPrintable(Describe(beforeOpens)));
    std::printf("memory %.1f s after the layout of %d panes was chosen: %s\n", layoutSeconds, channels,
                qPrintable(Describe(laidOut)));
    std::printf("memory 1 s after closing all panes: %s\n", qPrintable(Describe(afterClose)));
    std::printf("memory %.1f s later, the parked threads ended: %s\n", releaseSeconds,
                qPrintable(Describe(afterRelease)));
    std::printf("load: %s before the opens, %s at the end\n", qPrintable(loadBefore),
                qPrintable(benchfloor::LoadAverage()));
    SetMediaSdkManager(nullptr);
    return 0;
}
