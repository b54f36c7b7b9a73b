// bench_soak [minutes]: weeks of a guard's desk in minutes. The real main window (offscreen) shows 16 live panes
// of eight simulated two-channel recorders; every channel and alarm input has an alarm linkage that opens a camera
// in an alarm pane; devsim raises motion on every channel and an alarm on every input at a steady high rate
// through its control port; every few seconds a recorder goes away and comes back; the PTZ pad is pressed on the
// active pane. Prints the resident memory after the warm-up and after every 10,000 alarms handled (linkage jobs
// that reached the alarm video window), and the growth per 100,000 alarms.
//
// The hub's alarm clock runs 500 times faster than the wall clock, so that a channel's motion outlasts its hold
// time within one round; alarm times in the log move on by days. The login module takes the queued alarm reports
// in bursts, and a channel's motion reported on and off within one burst is one alarm (its hold time has not
// passed on the burst's clock), so most alarms handled are the inputs'.
//
// The warm-up lasts 40,000 alarms (or half the run): until then the alarm log's database grows past what its
// connections cache, and the caches fill to their fixed size.
#include "alarmdriver.h"
#include "benchfigures.h"
#include "benchloop.h"
#include "benchrunfolder.h"
#include "mainwindowfixture.h"

#include "alarms/alarmvideodlg.h"
#include "core/languagemanage.h"
#include "data/alarmlinkpolicy.h"
#include "data/alarmlinksource.h"
#include "data/alarmtypelink.h"
#include "devsimfixture.h"
#include "hub/controllers/devicehandle.h"
#include "hub/alarmhandle.h"
#include "hub/hubenvironment.h"
#include "hub/logicmdl.h"
#include "hub/logindevicemdl.h"
#include "live/ptzcontralwidget.h"
#include "mainwindow/mainwidget.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kDevices = 8;
constexpr int kChannels = 2;
constexpr int kFirstId = 11;
constexpr int kClockFactor = 500;
constexpr int kHalfRoundMs = 50;       // 16 alarms a round of about 100 ms
constexpr int kAwayEveryMs = 4000;     // a recorder goes away, and comes back half-way to the next
constexpr int kPtzEveryMs = 700;
constexpr quint64 kWarmUpAlarms = 40000;
constexpr quint64 kReportEvery = 10000;

std::atomic<quint64> g_handled{0};

QString Name(int device)
{
    return QStringLiteral("cam%1").arg(device);
}

// Motion on each channel and the alarm of each input of each recorder open one of nine cameras in its alarm
// pane: several sources share a pane and its camera, as on a site where many detectors point at one view.
void AddLinkages()
{
    CDataManager *dm = CDataManager::GetInstance();
    dm->LockAlarmLink();
    for (int d = 0; d < kDevices; ++d) {
        for (int c = 0; c < kChannels; ++c) {
            const int pane = (d * kChannels + c) % 9;
            AlarmLinkPolicy policy;
            policy.DevID = kFirstId + pane / kChannels;
            policy.Channel = int16_t(pane % kChannels);
            policy.window = int16_t(pane);
            policy.stayTime = 20;
            auto *camera = new AlarmLinkSource(kFirstId + d, c, 0);
            camera->AddAction(1)->AddPolicy(policy);
            dm->GetAlarmLinkStore()->AddSource(camera);
            auto *input = new AlarmLinkSource(kFirstId + d, c, 1);
            input->AddAction(0)->AddPolicy(policy);
            dm->GetAlarmLinkStore()->AddSource(input);
        }
    }
    dm->UnlockAlarmLink();
}

// Records waiting on their way from the recorders to the windows: in the login module's alarm queue, the alarm
// controller's queue and the main window's inbox. A soak whose backlog grows measures a queue, not the program.
QString Backlog()
{
    CAppContext *ctx = CAppContext::GetInstance();
    auto *login = static_cast<CLoginDeviceMdl *>(ctx->GetLogicMdl()->Module(MDL_MODULE_LOGIN));
    return QStringLiteral("backlog: login %1, alarm controller %2, inbox %3, requests waiting %4, opens parked %5")
        .arg(login ? login->AlarmQueueSize() : -1)
        .arg(CAlarmHandle::GetInstance()->QueueSize())
        .arg(ctx->UiMessageCount())
        .arg(ctx->PendingCount())
        .arg(CDeviceHandle::GetInstance()->ParkedCount());
}

struct Sample
{
    quint64 alarms;
    long kb;
    long heapKb;
};

// Least-squares growth in KiB per alarm of what field reads.
double Slope(const std::vector<Sample> &samples, long Sample::*field)
{
    if (samples.size() < 2)
        return 0.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample &s : samples) {
        sx += double(s.alarms);
        sy += double(s.*field);
        sxx += double(s.alarms) * double(s.alarms);
        sxy += double(s.alarms) * double(s.*field);
    }
    const double n = double(samples.size());
    const double d = n * sxx - sx * sx;
    return d != 0.0 ? (n * sxy - sx * sy) / d : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!EnterRunFolder(argv, ORV3_RUN_DIR_DEFAULT))
        return 1;
    const double minutes = argc > 1 ? qMax(0.5, atof(argv[1])) : 2.0;
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    // The hub's alarm clock.
    const quint32 start = quint32(QDateTime::currentSecsSinceEpoch());
    QElapsedTimer clock;
    clock.start();
    HubEnvironment env;
    env.clock = [start, clock] { return start + quint32(clock.elapsed() * kClockFactor / 1000); };
    SetHubEnvironment(env);

    QString config;
    for (int d = 0; d < kDevices; ++d)
        config += QStringLiteral("[device %1]\nmake = rowan\nchannels = %2\nalarm-inputs = %2\nfps = 10\n"
                                 "main-size = 352x288\nsub-size = 176x144\n")
                      .arg(Name(d))
                      .arg(kChannels);
    CDevsimFixture sim;
    if (!sim.Start(config, 120000)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(sim.Error()));
        return 1;
    }
    CMainWindowTree tree;
    QList<FixtureDevice> devices;
    for (int d = 0; d < kDevices; ++d)
        devices << FixtureDevice{kFirstId + d, QStringLiteral("Recorder %1").arg(d + 1), sim.DeviceAddress(Name(d)),
                                 sim.DevicePort(Name(d))};
    tree.Login(QStringLiteral("admin"), 0, devices);
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_logDb.Open(tree.Bin());
    dm->m_logDb.CreateTables();
    dm->m_settings.acceptAll = true;
    dm->m_settings.popDialog = true;
    dm->m_settings.popEmap = false;
    AddLinkages();
    w->show();
    for (int d = 0; d < kDevices; ++d) {
        if (!sim.WaitForJournal(Name(d), QStringLiteral("subscribe on"), 60000)
            || !SpinUntil([&] { return dm->GetLoginState(kFirstId + d) == 2; }, 60000)) {
            std::fprintf(stderr, "%s did not log in\n", qPrintable(Name(d)));
            return 1;
        }
    }
    CAlarmVideoDlg *alarmWindow = CMainWidget::AlarmVideoDlg();
    auto *ptz = w->findChild<PTZContralWidget *>();
    if (!alarmWindow || !ptz) {
        std::fprintf(stderr, "the main window has no alarm video window or PTZ panel\n");
        return 1;
    }
    QObject::connect(alarmWindow, &CAlarmVideoDlg::sig_linkJob, [](int) { ++g_handled; });

    // 16 live panes, each a recorder's channel.
    w->slot_changeWndNum(16);
    CDeviceHandle *handle = CDeviceHandle::GetInstance();
    for (int pane = 0; pane < kDevices * kChannels; ++pane)
        handle->OpenVideo(kFirstId + pane / kChannels, pane % kChannels, 2, pane, 1);
    Spin(3000);

    // Recorders away and back in turn; the PTZ pad pressed and let go on the active pane.
    int awayNext = 0;
    QTimer away;
    // Memory is read at one point of the away-and-back cycle, when every recorder has been back for a while: what a
    // recorder's panes hold while it is away or reconnecting would otherwise swing the figures by megabytes.
    std::function<void()> atQuietPoint;
    QObject::connect(&away, &QTimer::timeout, [&] {
        if (atQuietPoint) {
            const std::function<void()> f = std::move(atQuietPoint);
            atQuietPoint = nullptr;
            f();
        }
        const QString name = Name(awayNext);
        awayNext = (awayNext + 1) % kDevices;
        sim.Away(name);
        QTimer::singleShot(kAwayEveryMs / 2, [&sim, name] { sim.Back(name); });
    });
    int ptzCommand = 0;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        const int command = ptzCommand++ % 4; // up, down, left, right
        ptz->slot_btnClicked(command, 0);
        QTimer::singleShot(kPtzEveryMs / 2, ptz, [ptz, command] { ptz->slot_btnClicked(command, 1); });
    });

    AlarmDriver driver(sim.ControlPort(), [] {
        QStringList names;
        for (int d = 0; d < kDevices; ++d)
            names << Name(d);
        return names;
    }(), {QStringLiteral("motion"), QStringLiteral("input")}, kChannels, kHalfRoundMs);
    QElapsedTimer wall;
    wall.start();
    driver.Start();
    away.start(kAwayEveryMs);
    press.start(kPtzEveryMs);

    std::printf("machine: %d logical CPUs, load %.2f; %d recorders of %d channels, 16 live panes, soak %.1f min, "
                "program tree in %s\n",
                int(sysconf(_SC_NPROCESSORS_ONLN)),
                [] { double l[1] = {0}; return getloadavg(l, 1) == 1 ? l[0] : 0.0; }(), kDevices, kChannels,
                minutes, qPrintable(QDir::tempPath()));
    std::fflush(stdout);
    const qint64 endMs = qint64(minutes * 60000.0);
    qint64 progressAt = 0;
    SpinUntil([&] {
        if (wall.elapsed() - progressAt >= 10000) {
            progressAt = wall.elapsed();
            std::printf("warming up: %.0f s, %llu alarms, %s\n", progressAt / 1000.0,
                        (unsigned long long)g_handled.load(), qPrintable(Backlog()));
            std::fflush(stdout);
        }
        return g_handled.load() >= kWarmUpAlarms || wall.elapsed() > endMs / 2;
    }, int(endMs));
    std::vector<Sample> samples;
    qint64 sampledAt = 0;
    auto sampleAtQuietPoint = [&] {
        bool taken = false;
        atQuietPoint = [&] {
            samples.push_back({g_handled.load(), ResidentKb(), HeapKb()});
            sampledAt = wall.elapsed();
            taken = true;
        };
        SpinUntil([&] { return taken; }, 4 * kAwayEveryMs);
        return taken;
    };
    if (!sampleAtQuietPoint()) {
        std::fprintf(stderr, "the away timer did not run\n");
        return 1;
    }
    const quint64 warmAlarms = samples.back().alarms;
    const long warmKb = samples.back().kb;
    const long warmHeapKb = samples.back().heapKb;
    const qint64 warmMs = sampledAt;
    std::printf("after warm-up (%.0f s, %llu alarms): resident %ld KiB, heap in use %ld KiB\n", warmMs / 1000.0,
                (unsigned long long)warmAlarms, warmKb, warmHeapKb);
    std::fflush(stdout);
    quint64 nextReport = warmAlarms + kReportEvery;
    while (wall.elapsed() < endMs && !driver.Failed()) {
        Spin(200);
        if (g_handled.load() < nextReport)
            continue;
        if (!sampleAtQuietPoint())
            break;
        const Sample &at = samples.back();
        std::printf("%8llu alarms (%5.0f s, %.0f/s): resident %ld KiB (%+ld since warm-up), heap in use %ld KiB "
                    "(%+ld); %s\n",
                    (unsigned long long)at.alarms, sampledAt / 1000.0,
                    double(at.alarms - warmAlarms) * 1000.0 / double(qMax<qint64>(1, sampledAt - warmMs)), at.kb,
                    at.kb - warmKb, at.heapKb, at.heapKb - warmHeapKb, qPrintable(Backlog()));
        std::fflush(stdout);
        nextReport += kReportEvery;
    }
    // The last reading at the same point of the cycle, then the flood stops.
    sampleAtQuietPoint();
    const quint64 handled = samples.back().alarms;
    const long endKb = samples.back().kb;
    const long endHeapKb = samples.back().heapKb;
    driver.Stop();
    away.stop();
    press.stop();
    Spin(1000);
    const double seconds = (sampledAt - warmMs) / 1000.0;
    const quint64 measured = handled - warmAlarms;
    std::printf("alarms asked of devsim %llu; alarms handled %llu (%llu after warm-up, %.0f/s)%s\n",
                (unsigned long long)driver.Raised(), (unsigned long long)handled, (unsigned long long)measured,
                seconds > 0 ? double(measured) / seconds : 0.0, driver.Failed() ? "; the control port failed" : "");
    std::printf("resident after warm-up %ld KiB, at the end %ld KiB; heap in use %ld KiB, at the end %ld KiB; %s\n",
                warmKb, endKb, warmHeapKb, endHeapKb, qPrintable(Backlog()));
    if (measured > 0) {
        const double perHundredThousand = 100000.0 / 1024.0 / double(measured);
        std::printf("growth per 100,000 alarms: resident %.2f MiB end to end, %.2f MiB by least squares over %zu "
                    "samples; heap in use %.2f MiB end to end, %.2f MiB by least squares\n",
                    double(endKb - warmKb) * perHundredThousand, Slope(samples, &Sample::kb) * 100000.0 / 1024.0,
                    samples.size(), double(endHeapKb - warmHeapKb) * perHundredThousand,
                    Slope(samples, &Sample::heapKb) * 100000.0 / 1024.0);
    }
    std::fflush(stdout);
    w->CloseAllWork();
    delete w;
    // The players' queued removals of the closed panes' pictures run before the program ends.
    Spin(1000);
    return 0;
}
