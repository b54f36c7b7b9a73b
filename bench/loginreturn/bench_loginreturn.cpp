// bench_loginreturn [--case=away|silent|silent-unanswered|flapping] [--silent=N] [--held=N] [--outage=S] [--runs=N]
//                   [--limit=S] [--flaps=N] [--flap-away=S] [--flap-back=S]
//
// How long a recorder that comes back waits for its login, beside devices that never answer. The real main window
// (offscreen) shows a simulated four-channel recorder in four live panes; beside it are --silent devices that take
// the connection and never answer (default 300) and --held devices of a scriptable adapter whose login never
// returns (default 0). In each run the recorder goes:
//   away      connections refused for --outage seconds (default 45), then back;
//   silent    connections taken and never answered for --outage seconds, then back;
//   silent-unanswered  the same, but at its return the connections it took while silent stay unanswered: the
//             attempt under way then times out too, as where the device's network came back after a switch died;
//   flapping  --flaps times (default 6) away --flap-away seconds (5) and back --flap-back seconds (5), then stays.
// From its (last) return the bench reads the time to: its login in the program; the device's first stream asked
// (devsim's journal); the first pane and all four panes showing its picture again. Beside them: the peak open files
// and threads of the program (this process less the silent devices' own descriptors; its threads include the
// silent devices' one), sampled every 150 ms from the outage's start to the run's end, and over the whole case. A
// figure not reached within --limit seconds (default 300) reads "not within N s". --runs outages follow one another
// (default 1).
//
// The program logs in at its own pace: its login threads run as in the program, on the real clock. Before each
// outage the recorder stays logged in for the login queue's stayed-up span, so that its loss is not paced as a
// device that keeps dropping; before the first, every silent and held device has been tried once.
//
// A silent recorder (devsim's "silent") takes connections and answers none; at its return it answers the login
// of a connection it took while silent, so an attempt under way then logs it in at once.
//
// The cases of a full measure (3 runs each; a quick look: --outage=10 --runs=1):
//   bench_loginreturn --case=away --silent=300 --runs=3
//   bench_loginreturn --case=silent --silent=300 --runs=3
//   bench_loginreturn --case=flapping --silent=300 --runs=3
//   bench_loginreturn --case=silent --silent=1000 --runs=3
//   bench_loginreturn --case=silent-unanswered --silent=300 --runs=3       (and --silent=1000, --silent=3000)
//   bench_loginreturn --case=silent --silent=0 --held=200 --runs=3
//   bench_loginreturn --case=silent --silent=300 --held=200 --runs=3
// and each of away, silent and flapping with --silent=0 and --silent=1000.
//
// The figures go to the standard output; what the program prints there itself goes to the error output. Fails
// (status 1) when a run measured nothing: the recorder was not logged in, or asked for no stream, within the limit.
#include "benchloop.h"
#include "benchmainwindow.h"
#include "benchrunfolder.h"
#include "heldloginfolder.h"
#include "resourcesampler.h"
#include "silentlisteners.h"

#include "data/playwndinfo.h"
#include "devsimfixture.h"
#include "devsimpicture.h"
#include "hub/controllers/devicehandle.h"
#include "hub/logindevicemdl.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kRecorderId = 11;
constexpr int kFirstSilentId = 1000;
constexpr int kFirstHeldId = 5000;
constexpr int kPanes = 4;
constexpr int kHeldFactory = 2;
// The held devices' port: the adapter holds every login to it, and nothing is ever asked of it.
constexpr int kHeldPort = 9;
const QString kRecorder = QStringLiteral("recorder");
FILE *g_out = stdout; // the figures

struct Options
{
    QString kind = QStringLiteral("silent");
    int silent = 300;
    int held = 0;
    int outageS = 45;
    int runs = 1;
    int limitS = 300;
    int flaps = 6;
    int flapAwayS = 5;
    int flapBackS = 5;
};

bool ParseOptions(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const int equals = arg.indexOf(QLatin1Char('='));
        const QString key = arg.left(equals);
        const QString value = arg.mid(equals + 1);
        bool number = false;
        const int n = value.toInt(&number);
        if (key == QLatin1String("--case") && (value == QLatin1String("away") || value == QLatin1String("silent")
                                                || value == QLatin1String("silent-unanswered")
                                                || value == QLatin1String("flapping")))
            o->kind = value;
        else if (number && n >= 0 && key == QLatin1String("--silent"))
            o->silent = n;
        else if (number && n >= 0 && key == QLatin1String("--held"))
            o->held = n;
        else if (number && n >= 0 && key == QLatin1String("--outage"))
            o->outageS = n;
        else if (number && n > 0 && key == QLatin1String("--runs"))
            o->runs = n;
        else if (number && n > 0 && key == QLatin1String("--limit"))
            o->limitS = n;
        else if (number && n > 0 && key == QLatin1String("--flaps"))
            o->flaps = n;
        else if (number && n >= 0 && key == QLatin1String("--flap-away"))
            o->flapAwayS = n;
        else if (number && n >= 0 && key == QLatin1String("--flap-back"))
            o->flapBackS = n;
        else {
            std::fprintf(stderr, "bench_loginreturn: bad argument %s\nusage: bench_loginreturn "
                         "[--case=away|silent|silent-unanswered|flapping] [--silent=N] [--held=N] [--outage=S] "
                         "[--runs=N] [--limit=S] [--flaps=N] [--flap-away=S] [--flap-back=S]\n", argv[i]);
            return false;
        }
    }
    return true;
}

QString LoadText()
{
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) != 3)
        return QStringLiteral("?");
    return QStringLiteral("%1/%2/%3").arg(l[0], 0, 'f', 1).arg(l[1], 0, 'f', 1).arg(l[2], 0, 'f', 1);
}

bool RecorderLoggedIn()
{
    return CDataManager::GetInstance()->GetLoginState(kRecorderId) == 2;
}

// Panes that show their channel of the recorder: live, no longer waiting, the channel's stripes in the picture.
int PanesPlaying()
{
    CAppContext *ctx = CAppContext::GetInstance();
    int playing = 0;
    for (int pane = 0; pane < kPanes; ++pane) {
        QWidget *owner = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
            const CPlayWndInfo *p = ctx->GetLivePane(pane);
            if (p && p->state == 1 && !p->reconnecting && p->deviceId == kRecorderId)
                owner = p->owner;
        }
        playing += owner && devsim::StripesIn(owner->grab().toImage()) == pane + 1;
    }
    return playing;
}

// What one run measured, in ms from the recorder's (last) return; -1: not reached.
struct Figures
{
    qint64 lostSeen = -1; // from the outage's start to the program's seeing the recorder lost
    qint64 login = -1;
    qint64 stream = -1;
    qint64 firstPane = -1;
    qint64 allPanes = -1;
    QString loadAtReturn;
    QString loadAtEnd;
    long long silentTaken = 0; // connections the silent devices took from the return to the end of the run
    int loginsWhileOut = 0;    // logins of the recorder seen between the outage's start and its last return
    bool inAtReturn = false;   // the program still held the recorder logged in at its return (its loss not seen)
    int peakFiles = 0;         // the program's, from the outage's start to the run's end
    int peakThreads = 0;
};

class Bench
{
public:
    Bench(const Options &o, CDevsimFixture *sim, CSilentListeners *silent, CResourceSampler *sampler)
        : m_o(o), m_sim(sim), m_silent(silent), m_sampler(sampler)
    {
        m_clock.start();
    }

    // The recorder logged in for the stayed-up span with every pane playing and (before the first run) every
    // device beside it tried once. When not every device was tried within the limit the run goes ahead with a note;
    // false when the recorder is not ready within it.
    bool WaitReady(bool first)
    {
        QElapsedTimer t;
        t.start();
        const qint64 limit = qint64(m_o.limitS) * 1000 + CLoginDeviceMdl::StayedUpMs;
        bool ready = false;
        while (t.elapsed() < limit) {
            Watch();
            ready = m_upSince >= 0 && m_clock.elapsed() - m_upSince > CLoginDeviceMdl::StayedUpMs + 2000
                    && PanesPlaying() == kPanes;
            if (ready && (!first || (m_silent->Tried() >= m_o.silent && HeldLoginFolder::LoginsAsked() >= m_o.held)))
                return true;
            Spin(200);
        }
        std::fprintf(g_out, "%s within %lld s: recorder %s, %d panes play, %d of %d silent and %d of %d held devices "
                     "tried\n", ready ? "note: not every device tried" : "not ready",
                     static_cast<long long>(limit / 1000), RecorderLoggedIn() ? "logged in" : "not logged in",
                     PanesPlaying(), m_silent->Tried(), m_o.silent, HeldLoginFolder::LoginsAsked(), m_o.held);
        std::fflush(g_out);
        return ready;
    }

    Figures Run()
    {
        Figures f;
        m_sampler->ResetPhase();
        const int loginsBefore = m_logins;
        if (m_o.kind == QLatin1String("flapping")) {
            for (int i = 0; i < m_o.flaps; ++i) {
                m_sim->Away(kRecorder);
                Hold(m_o.flapAwayS * 1000, nullptr);
                if (i + 1 < m_o.flaps) {
                    m_sim->Back(kRecorder);
                    Hold(m_o.flapBackS * 1000, nullptr);
                }
            }
        } else {
            if (m_o.kind == QLatin1String("away"))
                m_sim->Away(kRecorder);
            else
                m_sim->Silent(kRecorder); // silent and silent-unanswered
            Hold(m_o.outageS * 1000, &f.lostSeen);
        }
        f.loginsWhileOut = m_logins - loginsBefore;
        f.inAtReturn = RecorderLoggedIn();
        m_sim->ClearJournal(kRecorder);
        if (!m_sim->Back(kRecorder, m_o.kind == QLatin1String("silent-unanswered")))
            std::fprintf(stderr, "the recorder's return failed: %s\n", qPrintable(m_sim->Error()));
        f.loadAtReturn = LoadText();
        const long long takenAtReturn = m_silent->Taken();
        QElapsedTimer t;
        t.start();
        const qint64 limit = qint64(m_o.limitS) * 1000;
        while (t.elapsed() < limit && (f.login < 0 || f.stream < 0 || f.allPanes < 0)) {
            Spin(25);
            Watch();
            const qint64 now = t.elapsed();
            if (f.login < 0 && RecorderLoggedIn())
                f.login = now;
            // The device's journal, not its login: a connection taken while it was silent is answered at its
            // return even when the program gave that attempt up long before.
            if (f.stream < 0)
                for (const QString &entry : m_sim->Journal(kRecorder))
                    if (entry.startsWith(QLatin1String("stream-start ")))
                        f.stream = now;
            if (f.login >= 0) {
                const int playing = PanesPlaying();
                if (f.firstPane < 0 && playing > 0)
                    f.firstPane = now;
                if (playing == kPanes)
                    f.allPanes = now;
            }
        }
        f.silentTaken = m_silent->Taken() - takenAtReturn;
        f.loadAtEnd = LoadText();
        f.peakFiles = m_sampler->PhasePeakFiles();
        f.peakThreads = m_sampler->PhasePeakThreads();
        return f;
    }

private:
    // Notes when the recorder's login began (as seen here): the stayed-up span runs from it.
    void Watch()
    {
        const bool in = RecorderLoggedIn();
        if (in && m_upSince < 0) {
            m_upSince = m_clock.elapsed();
            ++m_logins;
        } else if (!in)
            m_upSince = -1;
    }

    // Runs the event loop for ms; *lostSeen (when given) gets the time the program first saw the recorder lost.
    void Hold(int ms, qint64 *lostSeen)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            Spin(qMin<qint64>(50, qMax<qint64>(1, ms - t.elapsed())));
            Watch();
            if (lostSeen && *lostSeen < 0 && !RecorderLoggedIn())
                *lostSeen = t.elapsed();
        }
    }

    const Options m_o;
    CDevsimFixture *m_sim;
    CSilentListeners *m_silent;
    CResourceSampler *m_sampler;
    QElapsedTimer m_clock;
    qint64 m_upSince = -1;
    int m_logins = 0; // the recorder's logins seen so far
};

QString Seconds(qint64 ms, int limitS)
{
    return ms < 0 ? QStringLiteral("not within %1 s").arg(limitS) : QString::number(ms / 1000.0, 'f', 1);
}

// "min / median / max" of the runs that reached the figure, and how many did not.
QString Summary(const std::vector<Figures> &runs, qint64 Figures::*field, int limitS)
{
    std::vector<qint64> reached;
    for (const Figures &f : runs)
        if (f.*field >= 0)
            reached.push_back(f.*field);
    std::sort(reached.begin(), reached.end());
    const int missed = int(runs.size() - reached.size());
    QString text = reached.empty()
                       ? QStringLiteral("-")
                       : QStringLiteral("%1 / %2 / %3 s")
                             .arg(reached.front() / 1000.0, 0, 'f', 1)
                             .arg(reached[reached.size() / 2] / 1000.0, 0, 'f', 1)
                             .arg(reached.back() / 1000.0, 0, 'f', 1);
    if (missed > 0)
        text += QStringLiteral(" (%1 of %2 not within %3 s)").arg(missed).arg(runs.size()).arg(limitS);
    return text;
}

QString DevsimConfig()
{
    return QStringLiteral("[device %1]\nmake = rowan\nkind = DVR\nchannels = %2\nalarm-inputs = 1\nfps = 10\n"
                          "main-size = 352x288\nsub-size = 176x144\n")
        .arg(kRecorder)
        .arg(kPanes);
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!ParseOptions(argc, argv, &o))
        return 2;
    if (qEnvironmentVariableIsEmpty("ORV3_RUN_DIR"))
        qputenv("ORV3_RUN_DIR", ORV3_RUN_DIR_DEFAULT);
    if (o.held > 0 && HeldLoginFolder::Folder().isEmpty())
        return HeldLoginFolder::Enter(argv, HELD_ADAPTER, kHeldFactory, kHeldPort) ? 0 : 1;
    if (!EnterRunFolder(argv, ORV3_RUN_DIR_DEFAULT))
        return 1;
    if (!(g_out = FiguresOnStandardOutput()))
        return 1;
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ndefault.warning=false"));

    CDevsimFixture sim;
    if (!sim.Start(DevsimConfig(), 120000)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(sim.Error()));
        return 1;
    }
    CSilentListeners silent;
    std::string error;
    if (!silent.Start(o.silent, &error)) {
        std::fprintf(stderr, "silent devices: %s\n", error.c_str());
        return 1;
    }
    // The recorder first: the queue takes the devices in their list's order at the start.
    QList<FixtureDevice> devices;
    devices << FixtureDevice{kRecorderId, kRecorder, sim.DeviceAddress(kRecorder), sim.DevicePort(kRecorder), 0};
    for (int i = 0; i < o.silent; ++i)
        devices << FixtureDevice{kFirstSilentId + i, QStringLiteral("silent-%1").arg(i), QStringLiteral("127.0.0.1"),
                                 silent.Ports()[size_t(i)], 0};
    for (int i = 0; i < o.held; ++i)
        devices << FixtureDevice{kFirstHeldId + i, QStringLiteral("held-%1").arg(i), QStringLiteral("127.0.0.1"),
                                 kHeldPort, kHeldFactory};
    CResourceSampler sampler;
    sampler.Start(0, [&silent] { return silent.Descriptors(); });
    CMainWindowTree tree;
    auto *w = OpenMainWindow(tree, devices);
    w->show();
    QElapsedTimer started;
    started.start();
    if (!SpinUntil(RecorderLoggedIn, o.limitS * 1000)) {
        std::fprintf(g_out, "the recorder was not logged in within %d s of the start\n", o.limitS);
        std::fflush(g_out);
        sim.Stop();
        HeldLoginFolder::Remove();
        QDir(tree.Root()).removeRecursively();
        _exit(1);
    }
    const qint64 firstLoginMs = started.elapsed();
    w->slot_changeWndNum(kPanes);
    for (int c = 0; c < kPanes; ++c)
        CDeviceHandle::GetInstance()->OpenVideo(kRecorderId, c, 2, c, 1);

    const QString outage = o.kind == QLatin1String("flapping")
                               ? QStringLiteral("flapping: %1 x away %2 s, back %3 s, then stays")
                                     .arg(o.flaps).arg(o.flapAwayS).arg(o.flapBackS)
                               : QStringLiteral("%1 %2 s, then back").arg(o.kind).arg(o.outageS);
    std::fprintf(g_out, "machine: %d logical CPUs, load %s (1/5/15 min); a recorder in %d live panes, %d silent "
                 "devices, %d devices whose login never returns; outage: %s; %d run(s); the recorder logged in "
                 "%.1f s after the window was shown\n",
                 int(sysconf(_SC_NPROCESSORS_ONLN)), qPrintable(LoadText()), kPanes, o.silent, o.held,
                 qPrintable(outage), o.runs, firstLoginMs / 1000.0);
    std::fprintf(g_out, "run  lost seen (s)  logins while out  from the return (s): logged in  stream asked  "
                 "first pane  4 panes  silent tries/s  peak files  peak threads  load at return  load at end\n");
    std::fflush(g_out);

    Bench bench(o, &sim, &silent, &sampler);
    std::vector<Figures> runs;
    bool measured = true;
    for (int run = 1; run <= o.runs; ++run) {
        if (!bench.WaitReady(run == 1)) {
            measured = false;
            break;
        }
        const Figures f = bench.Run();
        runs.push_back(f);
        measured = measured && f.login >= 0 && f.stream >= 0;
        const qint64 span = qMax<qint64>(1, f.allPanes >= 0 ? f.allPanes : qint64(o.limitS) * 1000);
        std::fprintf(g_out, "%3d  %13s  %16d  %30s  %12s  %10s  %7s  %14.1f  %10d  %12d  %14s  %11s\n", run,
                     f.lostSeen < 0 ? "-" : qPrintable(Seconds(f.lostSeen, o.outageS)), f.loginsWhileOut,
                     qPrintable(Seconds(f.login, o.limitS)),
                     qPrintable(Seconds(f.stream, o.limitS)), qPrintable(Seconds(f.firstPane, o.limitS)),
                     qPrintable(Seconds(f.allPanes, o.limitS)), f.silentTaken * 1000.0 / span, f.peakFiles,
                     f.peakThreads, qPrintable(f.loadAtReturn), qPrintable(f.loadAtEnd));
        if (f.inAtReturn)
            std::fprintf(g_out, "     (the program had not seen the recorder lost by its return: its login figure "
                         "is no return's)\n");
        std::fflush(g_out);
    }
    if (!runs.empty()) {
        std::fprintf(g_out, "\nsummary of %zu run(s), min / median / max from the return:\n", runs.size());
        std::fprintf(g_out, "  logged in     %s\n", qPrintable(Summary(runs, &Figures::login, o.limitS)));
        std::fprintf(g_out, "  stream asked  %s\n", qPrintable(Summary(runs, &Figures::stream, o.limitS)));
        std::fprintf(g_out, "  first pane    %s\n", qPrintable(Summary(runs, &Figures::firstPane, o.limitS)));
        std::fprintf(g_out, "  4 panes       %s\n", qPrintable(Summary(runs, &Figures::allPanes, o.limitS)));
    }
    sampler.Stop();
    std::fprintf(g_out, "peak over the whole case (%d samples from the window's start): %d open files, %d threads\n",
                 sampler.Samples(), sampler.PeakFiles(), sampler.PeakThreads());
    std::fprintf(g_out, "%s\n", measured ? "ok" : "FAILED: a run measured nothing (no login or no stream asked)");
    std::fflush(g_out);
    // No orderly end: held logins never return, and hundreds of silent devices' attempts would be waited out.
    sim.Stop();
    silent.Stop();
    HeldLoginFolder::Remove();
    QDir(tree.Root()).removeRecursively();
    std::fflush(nullptr);
    _exit(measured ? 0 : 1);
}
