// bench_outages [cycles=100] [away ms=300] [settle ms=1000] [paced]: the memory of many outages. The real main window
// (offscreen) shows 16 live panes of seven simulated devices of every make (two Rowan, two Larch, one Spruce, one
// Maple and one Cedar). In each cycle every device goes away at once; once the program has seen every device lost
// and every pane waits, the devices stay away a moment and come back; once every pane shows its device again and
// the pictures have run a moment, the cycle's figures are read: resident memory as it stands and after the
// allocator has handed back its free pages (malloc_trim), the heap in use and what the allocator holds from the
// system (mallinfo2), threads, descriptors, handle-table tokens and live sessions. The heap in use is the least of
// the readings taken through the settle time, without the pictures that happen to be on their way. Prints a line
// per cycle and a summary at cycles 1, 25, 50 and 100 with the growth per cycle by least squares from the tenth
// cycle on.
//
// The login module logs in one device a second; so that a hundred cycles take minutes, not a quarter of an hour,
// the bench steps its login queue (and its alarm queues) from a thread of its own ten times a second, through the
// same calls the module's threads make. With "paced" the module's own threads run at their own pace.
//
// The figures go to the standard output; what the program prints there itself goes to the error output.
//
// With BENCH_OUTAGES_HOLD set in the environment the bench ends right after the last cycle without taking anything
// down, so that a heap profiler's list of what was never freed is what the program held then: run it under
// heaptrack for a few cycles and for many, and compare the two (heaptrack_print -d).
#include "benchfigures.h"
#include "benchloop.h"
#include "benchmainwindow.h"
#include "benchrunfolder.h"
#include "mainwindowfixture.h"
#include "stayedupclock.h"

#include "core/handletable.h"
#include "data/playwndinfo.h"
#include "devsimfixture.h"
#include "hub/controllers/devicehandle.h"
#include "hub/hubenvironment.h"
#include "hub/logicmdl.h"
#include "hub/logindevicemdl.h"
#include "hub/realplaymdl.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

struct BenchDevice
{
    const char *name;
    const char *make; // devsim's make
    int factory;      // the adapter's factory code
    int channels;
    int panes;        // its first channels shown, one pane each
};

// 16 panes in all.
const BenchDevice kDevices[] = {
    {"rowan-dvr", "rowan", 0, 4, 3}, {"rowan-ipc", "rowan", 0, 1, 1},   {"larch-nvr", "larch", 4, 4, 3},
    {"larch-dvr", "larch", 4, 2, 2}, {"spruce-dvr", "spruce", 6, 4, 3}, {"maple-ipc", "maple", 3, 2, 2},
    {"cedar-dvr", "maple", 11, 2, 2},
};
constexpr int kFirstId = 11;
FILE *g_out = stdout; // the figures
constexpr int kWaitMs = 60000;

QString Config()
{
    QString text;
    for (const BenchDevice &d : kDevices) {
        text += QStringLiteral("[device %1]\nmake = %2\nkind = %3\nchannels = %4\nalarm-inputs = 1\nfps = 10\n"
                               "main-size = 352x288\nsub-size = 176x144\n")
                    .arg(QLatin1String(d.name), QLatin1String(d.make),
                         d.channels == 1 ? QStringLiteral("IPC") : QStringLiteral("DVR"))
                    .arg(d.channels);
        if (d.factory != 0 && d.factory != 6)
            text += QStringLiteral("type-code = 20\nfirst-channel = 1\n");
    }
    return text;
}

// Panes that wait for their device, and panes whose stream is open without waiting.
struct PaneCounts
{
    int waiting = 0;
    int live = 0;
};

CRealPlayMdl *LiveModule()
{
    return static_cast<CRealPlayMdl *>(CAppContext::GetInstance()->GetLogicMdl()->Module(MDL_MODULE_LIVE));
}

PaneCounts CountPanes(int panes)
{
    CAppContext *ctx = CAppContext::GetInstance();
    std::vector<std::pair<int, int>> shown; // device, channel
    PaneCounts n;
    {
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        for (int i = 0; i < panes; ++i) {
            const CPlayWndInfo *p = ctx->GetLivePane(i);
            n.waiting += p && p->reconnecting;
            if (p && p->state == 1 && !p->reconnecting)
                shown.emplace_back(p->deviceId, p->channel);
        }
    }
    for (const auto &c : shown)
        n.live += LiveModule()->SessionIsOpen(c.first, c.second);
    return n;
}

// Each pane's state, reconnect flag and device, for a cycle that went wrong.
QString PaneStates(int panes)
{
    CAppContext *ctx = CAppContext::GetInstance();
    std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
    QStringList states;
    for (int i = 0; i < panes; ++i)
        if (const CPlayWndInfo *p = ctx->GetLivePane(i))
            states << QStringLiteral("%1/%2/%3").arg(p->state).arg(p->reconnecting).arg(p->deviceId);
    return states.join(QLatin1Char(' '));
}

int LoggedIn()
{
    int n = 0;
    for (int i = 0; i < int(sizeof kDevices / sizeof kDevices[0]); ++i)
        n += CDataManager::GetInstance()->GetLoginState(kFirstId + i) == 2;
    return n;
}

struct Sample
{
    int cycle;
    long residentNowKb;
    long residentKb; // after malloc_trim
    long heapKb;
    long fromSystemKb;
    int threads;
    int descriptors;
    int tokens;
    int sessions;
    qint64 lostMs;
    qint64 backMs;
};

// Runs the event loop for ms and reads the heap in use every 100 ms: the least of the readings, the heap without
// the pictures that happen to be on their way through the decoders and renderers.
long SettleAndReadHeapKb(int ms)
{
    long least = HeapKb();
    for (int waited = 0; waited < ms; waited += 100) {
        Spin(100);
        least = qMin(least, HeapKb());
    }
    return least;
}

QString ThreadList()
{
    QStringList list;
    for (const auto &name : ThreadNames())
        list << QStringLiteral("%1 %2").arg(QString::fromStdString(name.first)).arg(name.second);
    return list.join(QStringLiteral(", "));
}

Sample Take(int cycle, qint64 lostMs, qint64 backMs, long heapKb)
{
    Sample s;
    s.cycle = cycle;
    s.lostMs = lostMs;
    s.backMs = backMs;
    s.residentNowKb = ResidentNowKb();
    s.heapKb = heapKb;
    s.fromSystemKb = HeapFromSystemKb();
    s.residentKb = ResidentKb();
    s.threads = ThreadCount();
    s.descriptors = DescriptorCount();
    s.tokens = CHandleTable::Instance().Count();
    s.sessions = LiveModule()->SessionCount();
    return s;
}

void Print(const Sample &s, const Sample &first)
{
    std::fprintf(g_out, "%5d  %6lld %6lld  %9ld  %9ld (%+7ld)  %8ld (%+6ld)  %9ld  %7d  %5d  %6d  %8d\n", s.cycle,
                 static_cast<long long>(s.lostMs), static_cast<long long>(s.backMs), s.residentNowKb, s.residentKb,
                 s.residentKb - first.residentKb, s.heapKb, s.heapKb - first.heapKb, s.fromSystemKb, s.threads,
                 s.descriptors, s.tokens, s.sessions);
    std::fflush(g_out);
}

// Least-squares growth per cycle of what field reads, over the samples from cycle `from` on.
double Slope(const std::vector<Sample> &samples, long Sample::*field, int from)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
    for (const Sample &s : samples) {
        if (s.cycle < from)
            continue;
        sx += s.cycle;
        sy += double(s.*field);
        sxx += double(s.cycle) * s.cycle;
        sxy += double(s.cycle) * double(s.*field);
        ++n;
    }
    const double d = n * sxx - sx * sx;
    return n > 1 && d != 0.0 ? (n * sxy - sx * sy) / d : 0.0;
}

// Steps the login module's queues as its threads do, without their pauses of a second.
class QueueStepper
{
public:
    void Start(CLoginDeviceMdl *login)
    {
        m_thread = std::thread([this, login] {
            for (int tick = 0; !m_stop; ++tick) {
                login->LoginQueueStep();
                while (login->ProcessAlarmMessage()) {
                }
                if (tick % 10 == 0)
                    login->ScanAlarmTimeouts();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    ~QueueStepper() { Stop(); }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

int main(int argc, char **argv)
{
    if (!EnterRunFolder(argv, ORV3_RUN_DIR_DEFAULT))
        return 1;
    if (!(g_out = FiguresOnStandardOutput()))
        return 1;
    const int cycles = argc > 1 ? qMax(1, atoi(argv[1])) : 100;
    const int awayMs = argc > 2 ? qMax(0, atoi(argv[2])) : 300;
    const int settleMs = argc > 3 ? qMax(0, atoi(argv[3])) : 1000;
    const bool paced = argc > 4 && std::strcmp(argv[4], "paced") == 0;
    // The login queue paces a device lost soon after each login; every outage here comes after a login that
    // stayed up (its clock is moved on by that span each cycle), so each return is logged in at once.
    HubEnvironment env;
    env.helperThreads = paced;
    SetHubEnvironment(StayedUpClock::With(env));
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ndefault.warning=false"));

    CDevsimFixture sim;
    if (!sim.Start(Config(), 120000)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(sim.Error()));
        return 1;
    }
    const int deviceCount = int(sizeof kDevices / sizeof kDevices[0]);
    CMainWindowTree tree;
    QList<FixtureDevice> devices;
    for (int d = 0; d < deviceCount; ++d) {
        const QString name = QLatin1String(kDevices[d].name);
        devices << FixtureDevice{kFirstId + d, name, sim.DeviceAddress(name), sim.DevicePort(name),
                                 kDevices[d].factory};
    }
    auto *w = OpenMainWindow(tree, devices);
    w->show();
    QueueStepper stepper;
    if (!paced)
        stepper.Start(static_cast<CLoginDeviceMdl *>(
            CAppContext::GetInstance()->GetLogicMdl()->Module(MDL_MODULE_LOGIN)));
    if (!SpinUntil([&] { return LoggedIn() == deviceCount; }, kWaitMs)) {
        std::fprintf(stderr, "only %d of %d devices logged in\n", LoggedIn(), deviceCount);
        return 1;
    }
    w->slot_changeWndNum(16);
    int panes = 0;
    for (int d = 0; d < deviceCount; ++d)
        for (int c = 0; c < kDevices[d].panes; ++c)
            CDeviceHandle::GetInstance()->OpenVideo(kFirstId + d, c, 2, panes++, 1);
    if (!SpinUntil([&] { return CountPanes(panes).live == panes; }, kWaitMs)) {
        std::fprintf(stderr, "only %d of %d panes show video\n", CountPanes(panes).live, panes);
        return 1;
    }
    const long heapKb = SettleAndReadHeapKb(settleMs);

    std::fprintf(g_out, "machine: %d logical CPUs, load %.2f; %d devices, %d live panes; %d outages, away %d ms after "
                 "the loss is seen, figures %d ms after every pane shows video again; login queue %s\n",
                 int(sysconf(_SC_NPROCESSORS_ONLN)),
                 [] { double l[1] = {0}; return getloadavg(l, 1) == 1 ? l[0] : 0.0; }(), deviceCount, panes, cycles,
                 awayMs, settleMs, paced ? "at its own pace" : "stepped ten times a second");
    std::fprintf(g_out, "cycle  lost ms back ms  resident   resident trimmed     heap in use       heap from  threads  "
                 "descr  tokens  sessions\n");
    std::fprintf(g_out, "                        now KiB  KiB (since start)   KiB (since start)  system KiB\n");
    std::vector<Sample> samples;
    samples.push_back(Take(0, 0, 0, heapKb));
    const QString threadsAtStart = ThreadList();
    Print(samples.front(), samples.front());
    QElapsedTimer wall;
    wall.start();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        QElapsedTimer t;
        t.start();
        StayedUpClock::StayedUp();
        for (const BenchDevice &d : kDevices)
            sim.Away(QLatin1String(d.name));
        if (!SpinUntil([&] { return LoggedIn() == 0 && CountPanes(panes).waiting == panes; }, kWaitMs)) {
            std::fprintf(stderr, "cycle %d: the loss was not seen: %d devices logged in; panes (state/waiting/device) "
                         "%s\n", cycle, LoggedIn(), qPrintable(PaneStates(panes)));
            break;
        }
        const qint64 lostMs = t.restart();
        Spin(awayMs);
        t.restart();
        for (const BenchDevice &d : kDevices)
            sim.Back(QLatin1String(d.name));
        if (!SpinUntil([&] { return CountPanes(panes).live == panes; }, kWaitMs)) {
            std::fprintf(stderr, "cycle %d: only %d of %d panes show video again; panes (state/waiting/device) %s\n",
                         cycle, CountPanes(panes).live, panes, qPrintable(PaneStates(panes)));
            break;
        }
        const qint64 backMs = t.elapsed();
        samples.push_back(Take(cycle, lostMs, backMs, SettleAndReadHeapKb(settleMs)));
        Print(samples.back(), samples.front());
    }
    const double seconds = wall.elapsed() / 1000.0;

    std::fprintf(g_out, "\nsummary (%zu cycles in %.0f s)\n", samples.size() - 1, seconds);
    std::fprintf(g_out, "cycle  resident trimmed KiB  heap in use KiB  heap from system KiB  threads  descriptors\n");
    for (const Sample &s : samples)
        if (s.cycle == 0 || s.cycle == 1 || s.cycle == 25 || s.cycle == 50 || s.cycle == 100
            || &s == &samples.back())
            std::fprintf(g_out, "%5d  %20ld  %15ld  %20ld  %7d  %11d\n", s.cycle, s.residentKb, s.heapKb,
                         s.fromSystemKb, s.threads, s.descriptors);
    std::fprintf(g_out, "threads at the start: %s\nthreads at the end: %s\n", qPrintable(threadsAtStart),
                 qPrintable(ThreadList()));
    const int from = samples.size() > 20 ? 10 : 1;
    std::fprintf(g_out,
                 "growth per cycle from cycle %d on (least squares): resident %.1f KiB (%.1f KiB untrimmed), heap "
                 "in use %.1f KiB, heap from system %.1f KiB\n",
                 from, Slope(samples, &Sample::residentKb, from), Slope(samples, &Sample::residentNowKb, from),
                 Slope(samples, &Sample::heapKb, from), Slope(samples, &Sample::fromSystemKb, from));
    std::fflush(g_out);
    if (qEnvironmentVariableIsSet("BENCH_OUTAGES_HOLD")) {
        std::fflush(stdout);
        _exit(0);
    }
    stepper.Stop();
    CDataManager::GetInstance()->m_logDb.StopPurgeThread();
    CDataManager::GetInstance()->m_logDb.Close();
    w->CloseAllWork();
    delete w;
    // The players' queued removals of the closed panes' pictures run before the program ends.
    Spin(1000);
    return samples.size() == size_t(cycles) + 1 ? 0 : 1;
}
