// bench_loginsite [--silent=N] [--refusing=N] [--dropped=N] [--held-logins=N] [--held-logouts=N] [--files=N]
//                 [--processes=N] [--span=S] [--start-away=S] [--start-silent=S] [--lost-for=S] [--away=S] [--silent-for=S] [--add=0|1]
//                 [--settle=S] [--return-limit=S] [--thread-cap=N] [--wrong-port=0|1] [--wrong-password=S]
//                 [--relay=0|1] [--relay-silent=S] [--self-dropped=S]
//
// A failing site at a desktop's limits, in the real program: ORV3 itself (offscreen, a run folder, ports and backup
// port of its own, its administrator logged in by himself) started with its open-file limit, soft and hard, set to
// --files (1024, a desktop session's `ulimit -n`; 0 leaves the bench's). Its layout shows a devsim recorder in four
// live panes; beside it, each on a loopback address of its own:
//   --silent devices (3000) that take the connection and never answer (127.77.0.0/16);
//   --refusing devices (0) that refuse it: nothing listens at their addresses (127.78.0.0/16);
//   --dropped devices (0) on a route that drops every packet (127.79.0.0/16): the bench then runs in a network
//     namespace of its own (droppedroute.h; the superuser or `unshare -r`, iproute2's tc);
//   --held-logins devices (0) on the hub tests' scriptable adapter whose login never returns;
//   --held-logouts devices (0) on that adapter that log in, and whose log-outs never return once deleted.
// Every 150 ms the bench samples the program's open files and threads. --processes=N (0: none) runs the program as
// an ordinary user (nobody; the superuser is bound by no process limit) with `ulimit -u N`: threads it cannot have.
//
// The phases, each timed from the recorder's return (devsim's journal: its login, its first stream asked, all four
// asked), each skipped when its option is 0:
//   --start-away S (0): the program started while the recorder is away; it comes back S seconds later;
//   --start-silent S (0): the program started while the recorder is silent (it takes connections and answers none,
//     as the silent devices do); S seconds later it comes back and answers the logins of the connections it took;
//   --wrong-port 1 (0): the recorder listed at a wrong port (nothing listens there), so it never logs in; after
//     --settle seconds another program corrects the port in data.xml and a camera is added as the Devices page adds
//     it (ORV3_DEVICE_EDITS), whose save takes the other program's change in: the recorder's times from that add;
//   otherwise its first login and streams are timed from the start;
//   then, after --settle seconds (10) each:
//   --held-logouts: once every such device has logged in, all are deleted (as the Devices page deletes, through the
//     program's ORV3_DEVICE_EDITS step) and their log-outs hang; --lost-for S (0): then the recorder is lost (away)
//     S seconds and comes back;
//   --away S (20): the recorder away S seconds and back;
//   --silent-for S (45): the recorder silent S seconds and back, the connections it took while silent left
//     unanswered (the attempt under way then times out too);
//   --add 1 (0): a camera (devsim) added on the site as the Devices page adds it (ORV3_DEVICE_EDITS), its channel
//     opened in pane 4 once it has logged in (its channels show in the tree): the time from the add to its login and
//     its stream asked;
//   --relay-silent S (0, with --relay=1): the recorder away and the maker's name server silent S seconds (the relay
//     end gone: a look-up waits its whole time-out), then both back;
//   --self-dropped S (0): every packet to and from the recorder dropped S seconds (its own network gone; it then has
//     an address of its own, 127.80.0.1, and the bench a network namespace as for --dropped), then passed again;
//   --wrong-password S (0): the recorder's password changed on the recorder (the program's is wrong from then on),
//     the recorder away 3 s and back: the login tries it refused within S seconds, and when (last: the recorder
//     stays refusing);
//   holds until --span seconds (90) from the start, then sends SIGTERM: the program's exit status and the time to
//   its end (bound 3 s; killed after 30 s).
// --relay 1 (0): the recorder is reached through the maker's name server (the list's address kind 3, its address its
// registered name), as a device behind a relay is: the program's watch cannot see it; away, the relay finds it not.
// A return not seen within --return-limit seconds (300) is told so. Beside the figures: the peak open files and
// threads of each phase and of the whole run, and how many samples went past half the file limit (512 of 1024) and
// 1,024 threads. When the program ends by itself, its end (status or signal, at what time) and the last lines of its
// error output are printed, and the run stops there. A program past --thread-cap threads (6000) is killed, so that a
// run never takes the machine's process ids. At the end, the lines the program wrote to its error output and its
// standard output are counted, with the kinds of line seen most often (a line per attempt shows there).
//
// The cases measured (figures-*.txt):
//   bench_loginsite --silent=3000
//   bench_loginsite --silent=10000 --span=60 --silent-for=20
//   bench_loginsite --silent=8000 --refusing=2000 --start-away=60 --away=660 --silent-for=0 --add=1 --span=0
//   bench_loginsite --silent=8000 --refusing=2000 --held-logins=200 --away=660 --silent-for=0 --span=0
//   bench_loginsite --silent=0 --held-logouts=16 --lost-for=10 --away=660 --silent-for=0 --span=0 (and 200)
//     (beside the site, the adapter's devices may wait minutes for their first login, their log-outs with them)
//   bench_loginsite --silent=0 --dropped=10000 --away=660 --silent-for=0 --span=0
//   bench_loginsite --silent=8000 --refusing=2000 --away=20 --silent-for=0 --add=1 --span=150 (the connections the
//     silent devices take a second)
//   bench_loginsite --silent=8000 --refusing=2000 --wrong-port=1 --settle=30 --away=0 --silent-for=0 --span=240
//   bench_loginsite --silent=0 --dropped=40000 --away=660 --silent-for=0 --span=0
//   bench_loginsite --silent=8000 --refusing=2000 --held-logins=200 --start-away=60 --away=0 --silent-for=0
//     --return-limit=150 --span=300
//   bench_loginsite --silent=0 --away=0 --silent-for=0 --wrong-password=600 --span=0
//   bench_loginsite --silent=8000 --refusing=2000 --held-logins=200 --start-silent=60 --away=0 --silent-for=0
//     --return-limit=150 --span=300
//   bench_loginsite --silent=8000 --refusing=2000 --relay=1 --away=60 --relay-silent=60 --silent-for=0 --span=0
//     (and --silent=0 alone)
//   bench_loginsite --silent=0 --dropped=40000 --away=0 --self-dropped=660 --silent-for=0 --span=0
// ORV3_BENCH_PROGRAM names another build of the program to run (the run folder's adapters are ORV3_RUN_DIR's).
// The figures go to the standard output. Fails (status 1) when it measured nothing: the program did not start, or ran
// without the recorder's streams ever asked.
#include "droppedroute.h"
#include "loginsitefolder.h"
#include "resourcesampler.h"
#include "silentlisteners.h"

#include "devsimfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kRecorderId = 10;
constexpr int kFirstHeldId = 1000;
constexpr int kFirstSiteId = 5000;
constexpr int kPanes = 4;
constexpr int kAddedPane = 4;
constexpr int kStartLimitMs = 120000;
constexpr int kEndLimitMs = 30000;
constexpr int kEndBoundMs = 3000;
constexpr int kReturnBoundS = 10;
// The scriptable adapter's factory.
constexpr int kFakeFactory = 2;
// Where a refusing device is reached: nothing listens on 127.78.0.0/16.
constexpr int kRefusedPort = 37777;
// The recorder's name at the maker's server (--relay), and its address of its own (--self-dropped).
const char *const kRelayName = "recorder-relay";
const char *const kSelfAddress = "127.80.0.1";
const QString kRecorder = QStringLiteral("recorder");
const QString kCamera = QStringLiteral("camera");

struct Options
{
    int silent = 3000;
    int refusing = 0;
    int dropped = 0;
    int heldLogins = 0;
    int heldLogouts = 0;
    int files = 1024;
    int spanS = 90;
    int startAwayS = 0;
    int startSilentS = 0;
    int lostForS = 0;
    int awayS = 20;
    int silentForS = 45;
    int add = 0;
    int settleS = 10;
    int wrongPort = 0;
    int returnLimitS = 300;
    int threadCap = 6000;
    int processes = 0;
    int wrongPasswordS = 0;
    int relay = 0;
    int relaySilentS = 0;
    int selfDroppedS = 0;
};

bool ParseOptions(int argc, char **argv, Options *o)
{
    const std::vector<std::pair<const char *, int *>> keys{
        {"--silent", &o->silent},         {"--refusing", &o->refusing},       {"--dropped", &o->dropped},
        {"--held-logins", &o->heldLogins}, {"--held-logouts", &o->heldLogouts}, {"--files", &o->files},
        {"--span", &o->spanS},            {"--start-away", &o->startAwayS},   {"--lost-for", &o->lostForS},
        {"--start-silent", &o->startSilentS},
        {"--away", &o->awayS},            {"--silent-for", &o->silentForS},   {"--add", &o->add},
        {"--settle", &o->settleS},        {"--return-limit", &o->returnLimitS}, {"--thread-cap", &o->threadCap},
        {"--wrong-port", &o->wrongPort},  {"--processes", &o->processes},  {"--wrong-password", &o->wrongPasswordS},
        {"--relay", &o->relay},           {"--relay-silent", &o->relaySilentS}, {"--self-dropped", &o->selfDroppedS}};
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QString key = arg.section(QLatin1Char('='), 0, 0);
        bool number = false;
        const int n = arg.section(QLatin1Char('='), 1).toInt(&number);
        int *target = nullptr;
        for (const auto &k : keys)
            if (key == QLatin1String(k.first))
                target = k.second;
        if (!target || !number || n < 0) {
            std::fprintf(stderr, "bench_loginsite: bad argument %s\nusage: bench_loginsite [--silent=N] "
                         "[--refusing=N] [--dropped=N] [--held-logins=N] [--held-logouts=N] [--files=N] "
                         "[--processes=N] [--span=S] [--start-away=S] [--start-silent=S] [--lost-for=S] [--away=S] "
                         "[--silent-for=S] [--add=0|1] [--settle=S] [--return-limit=S] [--thread-cap=N] "
                         "[--wrong-password=S] [--relay=0|1] [--relay-silent=S] [--self-dropped=S]\n",
                         argv[i]);
            return false;
        }
        *target = n;
    }
    if (o->relaySilentS > 0 && !o->relay) {
        std::fprintf(stderr, "bench_loginsite: --relay-silent is a relay's outage (--relay=1)\n");
        return false;
    }
    if (o->startAwayS > 0 && o->startSilentS > 0) {
        std::fprintf(stderr, "bench_loginsite: the recorder starts away or silent, not both\n");
        return false;
    }
    if ((o->heldLogins > 0 && o->heldLogouts > 0) || ((o->dropped > 0 || o->selfDroppedS > 0) && o->processes > 0)) {
        std::fprintf(stderr, "bench_loginsite: held logins and held log-outs are runs of their own, and so are a "
                             "dropped route and a process limit\n");
        return false;
    }
    return true;
}

QString LoadText()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

QString Seconds(qint64 ms, int limitS)
{
    return ms < 0 ? QStringLiteral("not within %1 s").arg(limitS) : QString::number(ms / 1000.0, 'f', 1) + " s";
}

// An ordinary user's id for a run with a process limit.
constexpr uid_t kNobody = 65534;

// The program started with its open-file limit, soft and hard, as a desktop session's `ulimit -n` gives it, and
// (processes > 0) as an ordinary user with that process limit.
class LimitedProcess : public QProcess
{
public:
    rlim_t files = 0;
    rlim_t processes = 0;

protected:
    void setupChildProcess() override
    {
        if (files > 0) {
            const rlimit limit{files, files};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (processes > 0) {
            const rlimit limit{processes, processes};
            if (::setrlimit(RLIMIT_NPROC, &limit) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0
                || ::setuid(kNobody) != 0)
                ::_exit(126);
        }
    }
};

// The times from a return (or an add) to a device's login, its first stream asked and all its streams asked.
struct ReturnTimes
{
    qint64 login = -1;
    qint64 first = -1;
    qint64 all = -1;
};

class Site
{
public:
    Site(const Options &o, CDevsimFixture *sim, LimitedProcess *program, CResourceSampler *sampler,
         const QString &fakeJournal, const QString &edits)
        : m_o(o), m_sim(sim), m_program(program), m_sampler(sampler), m_fakeJournal(fakeJournal), m_edits(edits)
    {
        m_clock.start();
    }

    qint64 Now() const { return m_clock.elapsed(); }
    // False once the program ended by itself or was killed past the thread cap.
    bool Running()
    {
        if (m_program->state() != QProcess::Running)
            return false;
        if (m_o.threadCap > 0 && m_sampler->LastThreads() > m_o.threadCap) {
            m_cappedAtMs = Now();
            m_program->kill();
            m_program->waitForFinished(10000);
            return false;
        }
        return true;
    }
    qint64 CappedAtMs() const { return m_cappedAtMs; }

    // Runs the event loop (the program's output, devsim's answers) for ms, or until the program ends.
    bool Hold(qint64 ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (!Running())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(50);
        }
        return Running();
    }

    // ms from since until devsim's journal of the device holds count different entries that start with prefix; -1
    // when not within limitMs of since or the program ended.
    qint64 Until(const QString &device, const QString &prefix, int count, const QElapsedTimer &since, qint64 limitMs)
    {
        while (since.elapsed() < limitMs && Running()) {
            QSet<QString> seen;
            for (const QString &entry : m_sim->Journal(device))
                if (entry.startsWith(prefix))
                    seen.insert(entry);
            if (seen.size() >= count)
                return since.elapsed();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(100);
        }
        return -1;
    }

    ReturnTimes Measure(const QString &device, int streams, const QElapsedTimer &since, qint64 limitMs)
    {
        ReturnTimes r;
        r.login = Until(device, QStringLiteral("login admin ok"), 1, since, limitMs);
        r.first = Until(device, QStringLiteral("stream-start "), 1, since, limitMs);
        r.all = streams > 1 ? Until(device, QStringLiteral("stream-start "), streams, since, limitMs) : r.first;
        return r;
    }

    void Print(const QString &what, const ReturnTimes &r, const QString &load)
    {
        const int limitS = m_o.returnLimitS;
        std::printf("%-44s logged in %-16s first stream asked %-16s all asked %-16s (bound %d s: %s)  peak %d files, "
                    "%d threads; load %s\n",
                    qPrintable(what), qPrintable(Seconds(r.login, limitS)), qPrintable(Seconds(r.first, limitS)),
                    qPrintable(Seconds(r.all, limitS)), kReturnBoundS,
                    r.first >= 0 && r.first <= kReturnBoundS * 1000 ? "within" : "PAST", m_sampler->PhasePeakFiles(),
                    m_sampler->PhasePeakThreads(), qPrintable(load));
        std::fflush(stdout);
    }

    // The recorder back (after the outage the caller made): its times, as one line.
    bool Return(const QString &what, bool leaveTaken)
    {
        m_sim->ClearJournal(kRecorder);
        if (!m_sim->Back(kRecorder, leaveTaken)) {
            std::fprintf(stderr, "the recorder's return failed: %s\n", qPrintable(m_sim->Error()));
            return false;
        }
        const QString load = LoadText();
        QElapsedTimer t;
        t.start();
        const ReturnTimes r = Measure(kRecorder, kPanes, t, qint64(m_o.returnLimitS) * 1000);
        Print(what, r, load);
        m_measured = true;
        return Running();
    }

    // One outage of the recorder and its return.
    bool Outage(const QString &what, bool away, int outageS)
    {
        m_sampler->ResetPhase();
        if (away ? !m_sim->Away(kRecorder) : !m_sim->Silent(kRecorder)) {
            std::fprintf(stderr, "devsim did not take the outage\n");
            return false;
        }
        return Hold(qint64(outageS) * 1000) && Return(what, !away);
    }

    // Lines of the scriptable adapter's journal that start with prefix.
    int FakeLines(const char *prefix) const
    {
        QFile f(m_fakeJournal);
        if (m_fakeJournal.isEmpty() || !f.open(QIODevice::ReadOnly))
            return 0;
        int n = 0;
        for (const QByteArray &line : f.readAll().split('\n'))
            n += line.startsWith(prefix);
        return n;
    }

    // Waits until count logins to the scriptable adapter began (they return at once), deletes those devices and
    // waits until their log-outs began (and hang); false when the program ended.
    bool HangLogouts(int firstId, int count)
    {
        QElapsedTimer t;
        t.start();
        const qint64 limit = qint64(m_o.returnLimitS) * 1000;
        while (FakeLines("login ") < count && t.elapsed() < limit)
            if (!Hold(200))
                return false;
        const int logins = FakeLines("login ");
        const qint64 loginsMs = t.elapsed();
        if (!Hold(2000))
            return false;
        QByteArray line = "delete";
        for (int i = 0; i < count; ++i)
            line += ' ' + QByteArray::number(firstId + i);
        if (!WriteEdits(line + '\n'))
            return false;
        // The log-outs that began: journaled before they hang; done once the count stands still 5 s.
        QElapsedTimer still;
        still.start();
        int begun = 0;
        t.restart();
        while (still.elapsed() < 5000 && t.elapsed() < 60000) {
            if (!Hold(200))
                return false;
            const int now = FakeLines("logout ");
            if (now != begun)
                still.restart();
            begun = now;
        }
        std::printf("%d of %d devices whose log-outs never return logged in (%.1f s), all deleted: %d log-outs began "
                    "and hang; load %s\n",
                    logins, count, loginsMs / 1000.0, begun, qPrintable(LoadText()));
        std::fflush(stdout);
        return true;
    }

    // The camera added as the Devices page adds it, opened once logged in: its times from the add.
    bool Add()
    {
        m_sampler->ResetPhase();
        m_sim->ClearJournal(kCamera);
        const QByteArray line = "add added-camera " + m_sim->DeviceAddress(kCamera).toUtf8() + ' '
            + QByteArray::number(m_sim->DevicePort(kCamera)) + " 0 1 admin - " + QByteArray::number(kAddedPane) + '\n';
        const QString load = LoadText();
        if (!WriteEdits(line))
            return false;
        QElapsedTimer t;
        t.start();
        Print(QStringLiteral("a camera added, opened once logged in:"),
              Measure(kCamera, 1, t, qint64(m_o.returnLimitS) * 1000), load);
        return Running();
    }

    // Another program corrects the recorder's port in the device list; a camera added (the Devices page's way) makes
    // the program save, and the save takes that change in. The recorder's times from the add.
    qint64 CorrectPort(const QString &list)
    {
        m_sampler->ResetPhase();
        QFile f(list);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(list));
            return -1;
        }
        QString xml = QString::fromUtf8(f.readAll());
        f.close();
        const QRegularExpression recorder(QStringLiteral("(<Device\\b[^>]*\\bID=\"%1\"[^>]*\\bPort=\")%2\"")
                                              .arg(kRecorderId)
                                              .arg(kRefusedPort));
        if (!xml.contains(recorder)) {
            std::fprintf(stderr, "the recorder's wrong port is not in %s\n", qPrintable(list));
            return -1;
        }
        xml.replace(recorder, QStringLiteral("\\1%1\"").arg(m_sim->DevicePort(kRecorder)));
        QFile aside(list + QStringLiteral(".other"));
        if (!aside.open(QIODevice::WriteOnly) || aside.write(xml.toUtf8()) < 0)
            return -1;
        aside.close();
        ::rename(qPrintable(aside.fileName()), qPrintable(list));
        m_sim->ClearJournal(kRecorder);
        const QByteArray line = "add added-camera " + m_sim->DeviceAddress(kCamera).toUtf8() + ' '
            + QByteArray::number(m_sim->DevicePort(kCamera)) + " 0 1 admin - 0\n";
        const QString load = LoadText();
        if (!WriteEdits(line))
            return -1;
        QElapsedTimer t;
        t.start();
        const ReturnTimes r = Measure(kRecorder, kPanes, t, qint64(m_o.returnLimitS) * 1000);
        Print(QStringLiteral("port corrected by another program, saved:"), r, load);
        return r.all;
    }

    // The recorder's password changed on it, the recorder away a moment and back: the program's login tries it
    // refused within seconds, and when (from its return).
    bool WrongPassword(int seconds)
    {
        m_sampler->ResetPhase();
        if (!m_sim->SetPassword(kRecorder, QStringLiteral("changed-on-the-recorder")) || !m_sim->Away(kRecorder)) {
            std::fprintf(stderr, "devsim did not take the password or the outage\n");
            return false;
        }
        if (!Hold(3000))
            return false;
        m_sim->ClearJournal(kRecorder);
        if (!m_sim->Back(kRecorder, false)) {
            std::fprintf(stderr, "the recorder's return failed: %s\n", qPrintable(m_sim->Error()));
            return false;
        }
        QElapsedTimer t;
        t.start();
        QStringList at;
        int seen = 0;
        while (t.elapsed() < qint64(seconds) * 1000) {
            if (!Hold(250))
                return false;
            int refused = 0;
            for (const QString &entry : m_sim->Journal(kRecorder))
                refused += entry.startsWith(QStringLiteral("login ")) && entry.endsWith(QStringLiteral(" refused"));
            for (; seen < refused; ++seen)
                at << QString::number(t.elapsed() / 1000.0, 'f', 1);
        }
        std::printf("the recorder's password changed on it, back: %d login tries refused in %d s (at %s s after its "
                    "return); load %s\n",
                    seen, seconds, qPrintable(at.join(QStringLiteral(", "))), qPrintable(LoadText()));
        std::fflush(stdout);
        m_measured = true;
        return Running();
    }

    // The recorder away and the maker's name server silent (a look-up waits its whole time-out), then both back.
    bool RelayOutage(int outageS)
    {
        m_sampler->ResetPhase();
        if (!m_sim->Away(kRecorder) || !m_sim->CommandOk(QStringLiteral("names silent"))) {
            std::fprintf(stderr, "devsim did not take the outage: %s\n", qPrintable(m_sim->Error()));
            return false;
        }
        if (!Hold(qint64(outageS) * 1000))
            return false;
        if (!m_sim->CommandOk(QStringLiteral("names on"))) {
            std::fprintf(stderr, "the name server's return failed: %s\n", qPrintable(m_sim->Error()));
            return false;
        }
        return Return(QStringLiteral("relay silent, away %1 s, both back:").arg(outageS), false);
    }

    // Every packet to and from the recorder dropped for outageS, then passed again: its times from then.
    bool SelfDropped(int outageS)
    {
        m_sampler->ResetPhase();
        std::string error;
        if (!DroppedRoute::DropAddress(kSelfAddress, true, &error)) {
            std::fprintf(stderr, "the recorder's drop: %s\n", error.c_str());
            return false;
        }
        const bool held = Hold(qint64(outageS) * 1000);
        m_sim->ClearJournal(kRecorder);
        const long long dropped = DroppedRoute::Dropped();
        if (!DroppedRoute::DropAddress(kSelfAddress, false, &error)) {
            std::fprintf(stderr, "the recorder's drop's end: %s\n", error.c_str());
            return false;
        }
        if (!held)
            return false;
        const QString load = LoadText();
        QElapsedTimer t;
        t.start();
        const ReturnTimes r = Measure(kRecorder, kPanes, t, qint64(m_o.returnLimitS) * 1000);
        Print(QStringLiteral("its own network gone %1 s, back:").arg(outageS), r, load);
        std::printf("  packets dropped on the route and the recorder's address by then: %lld\n", dropped);
        std::fflush(stdout);
        m_measured = true;
        return Running();
    }

    bool Measured() const { return m_measured; }
    void NoteMeasured() { m_measured = true; }

private:
    // The edits file appears whole (written aside, then renamed).
    bool WriteEdits(const QByteArray &lines)
    {
        QFile f(m_edits + QStringLiteral(".new"));
        if (!f.open(QIODevice::WriteOnly) || f.write(lines) != lines.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            return false;
        }
        f.close();
        return QFile::rename(f.fileName(), m_edits);
    }

    const Options m_o;
    CDevsimFixture *m_sim;
    LimitedProcess *m_program;
    CResourceSampler *m_sampler;
    const QString m_fakeJournal;
    const QString m_edits;
    QElapsedTimer m_clock;
    qint64 m_cappedAtMs = -1;
    bool m_measured = false;
};

QString EndText(const QProcess &program)
{
    if (program.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("killed by a signal");
    return QStringLiteral("status %1").arg(program.exitCode());
}

// The last lines of the program's error output, and any line that tells of a limit reached.
void PrintProgramLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = f.readAll().split('\n');
    int told = 0;
    for (const QByteArray &line : lines)
        if ((line.contains("Too many open files") || line.contains("Resource temporarily unavailable")
             || line.contains("ERROR") || line.contains("abort") || line.contains("terminate")) && told++ < 8)
            std::printf("  program: %s\n", line.left(300).constData());
    for (int i = qMax(0, int(lines.size()) - 4); i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            std::printf("  program (last): %s\n", lines[i].left(300).constData());
}

// How much the program wrote to its terminal over the run: the lines of its error output and of its standard output,
// and the lines seen most often, so that a line written per attempt or per pane shows.
void TellProgramLineCounts(const QString &errorsPath, const QString &outputPath, qint64 ranMs)
{
    for (const auto &stream : {std::make_pair("error output", errorsPath), std::make_pair("standard output", outputPath)}) {
        QFile f(stream.second);
        const QList<QByteArray> lines = f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray>();
        QHash<QByteArray, int> seen;
        int count = 0;
        for (const QByteArray &line : lines) {
            if (line.isEmpty())
                continue;
            ++count;
            // Numbers (devices, logins, times) taken out: one kind of line counts as one.
            QByteArray kind;
            for (char c : line.left(120))
                if (c < '0' || c > '9')
                    kind += c;
            ++seen[kind];
        }
        std::vector<std::pair<int, QByteArray>> often;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            often.emplace_back(it.value(), it.key());
        std::sort(often.begin(), often.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        std::printf("the program's %s: %d lines in %.0f s (%zu kinds)\n", stream.first, count, ranMs / 1000.0,
                    often.size());
        // Every kind where they are few (the terminal's whole story), the most frequent where they are many.
        const size_t shown = often.size() <= 40 ? often.size() : 6;
        for (size_t i = 0; i < shown; ++i)
            std::printf("  %7d x %s\n", often[i].first, often[i].second.left(100).constData());
    }
}

// The site's devices: the recorder first, then the scriptable adapter's, the silent, refusing and dropped ones.
// fakePlace: where the scriptable adapter's devices are (a port that takes the connection, as the device behind a
// login or log-out that never returns does).
std::vector<SiteDevice> SiteDevices(const Options &o, const CDevsimFixture &sim, const CSilentListeners &silent,
                                    const CSilentListeners &fakePlace)
{
    std::vector<SiteDevice> all;
    SiteDevice recorder;
    recorder.id = kRecorderId;
    recorder.name = kRecorder;
    recorder.address = o.relay ? std::string(kRelayName) : sim.DeviceAddress(kRecorder).toStdString();
    recorder.port = o.wrongPort ? kRefusedPort : sim.DevicePort(kRecorder);
    recorder.addressKind = o.relay ? 3 : 0;
    recorder.channels = kPanes;
    all.push_back(recorder);
    const int fake = o.heldLogins + o.heldLogouts;
    for (int i = 0; i < fake; ++i) {
        SiteDevice d;
        d.id = kFirstHeldId + i;
        d.name = QStringLiteral("%1-%2").arg(o.heldLogins > 0 ? "held-login" : "held-logout").arg(i);
        d.address = fakePlace.Addresses().front();
        d.port = fakePlace.Ports().front();
        d.factory = kFakeFactory;
        d.password = QStringLiteral("good");
        all.push_back(d);
    }
    int id = kFirstSiteId;
    auto failing = [&all, &id](const QString &name, const std::string &address, int port) {
        SiteDevice d;
        d.id = id++;
        d.name = name;
        d.address = address;
        d.port = port;
        all.push_back(d);
    };
    for (size_t i = 0; i < silent.Ports().size(); ++i)
        failing(QStringLiteral("silent-%1").arg(i), silent.Addresses()[i], silent.Ports()[i]);
    for (int i = 0; i < o.refusing; ++i)
        failing(QStringLiteral("refusing-%1").arg(i),
                "127.78." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250), kRefusedPort);
    for (int i = 0; i < o.dropped; ++i)
        failing(QStringLiteral("dropped-%1").arg(i), DroppedRoute::Address(i), kRefusedPort);
    return all;
}

QString DevsimConfig(const Options &o)
{
    QString config = QStringLiteral("[device %1]\nmake = rowan\nkind = DVR\nchannels = %2\nfps = 10\n"
                                    "main-size = 352x288\nsub-size = 176x144\n")
                         .arg(kRecorder)
                         .arg(kPanes);
    if (o.relay)
        config += QStringLiteral("registered-name = %1\n").arg(QLatin1String(kRelayName));
    if (o.selfDroppedS > 0)
        config += QStringLiteral("address = %1:0\n").arg(QLatin1String(kSelfAddress));
    if (o.add || o.wrongPort)
        config += QStringLiteral("[device %1]\nmake = rowan\nkind = IPC\nchannels = 1\nfps = 10\n"
                                 "main-size = 352x288\nsub-size = 176x144\n")
                      .arg(kCamera);
    return config;
}

// The phases after the recorder's first four streams (see the top of this file); false once the program ended.
bool RunPhases(const Options &o, Site *site)
{
    bool on = true;
    if (o.heldLogouts > 0) {
        on = site->Hold(qint64(o.settleS) * 1000) && site->HangLogouts(kFirstHeldId, o.heldLogouts);
        if (on && o.lostForS > 0)
            on = site->Outage(QStringLiteral("lost %1 s after the log-outs hung, back:").arg(o.lostForS), true,
                              o.lostForS);
    }
    if (on && o.awayS > 0)
        on = site->Hold(qint64(o.settleS) * 1000)
            && site->Outage(QString::fromLatin1(o.relay ? "away %1 s (unknown to the relay), back:" : "away %1 s, then back:")
                                .arg(o.awayS),
                            true, o.awayS);
    if (on && o.relaySilentS > 0)
        on = site->Hold(qint64(o.settleS) * 1000) && site->RelayOutage(o.relaySilentS);
    if (on && o.selfDroppedS > 0)
        on = site->Hold(qint64(o.settleS) * 1000) && site->SelfDropped(o.selfDroppedS);
    if (on && o.silentForS > 0)
        on = site->Hold(qint64(o.settleS) * 1000)
            && site->Outage(QStringLiteral("silent %1 s, then back unanswered:").arg(o.silentForS), false,
                            o.silentForS);
    if (on && o.add)
        on = site->Hold(qint64(o.settleS) * 1000) && site->Add();
    if (on && o.wrongPasswordS > 0)
        on = site->Hold(qint64(o.settleS) * 1000) && site->WrongPassword(o.wrongPasswordS);
    if (on)
        on = site->Hold(qMax<qint64>(0, qint64(o.spanS) * 1000 - site->Now()));
    return on;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!ParseOptions(argc, argv, &o))
        return 2;
    // Before any thread: the namespace is this thread's, and what it starts later inherits it.
    std::string error;
    if ((o.dropped > 0 || o.selfDroppedS > 0) && !DroppedRoute::Enter(&error)) {
        std::fprintf(stderr, "the dropped route: %s\n", error.c_str());
        return 1;
    }
    QCoreApplication app(argc, argv);
    CDevsimFixture sim;
    if (!sim.Start(DevsimConfig(o), 120000)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(sim.Error()));
        return 1;
    }
    CSilentListeners silent;
    if (!silent.Start(o.silent, &error, true)) {
        std::fprintf(stderr, "silent devices: %s\n", error.c_str());
        return 1;
    }
    CSilentListeners fakePlace;
    if (!fakePlace.Start(1, &error)) {
        std::fprintf(stderr, "the scriptable adapter's devices' port: %s\n", error.c_str());
        return 1;
    }
    const QString base = access("/dev/shm", W_OK) == 0 ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir root(base + QStringLiteral("/orv3-loginsite-XXXXXX"));
    const bool fake = o.heldLogins > 0 || o.heldLogouts > 0;
#ifdef HELD_ADAPTER
    const char *fakeAdapter = fake ? HELD_ADAPTER : nullptr;
#else
    const char *fakeAdapter = nullptr;
    if (fake) {
        std::fprintf(stderr, "this build has no scriptable adapter for held logins or log-outs\n");
        return 1;
    }
#endif
    if (!root.isValid() || !MakeSiteFolder(root.path(), SiteDevices(o, sim, silent, fakePlace), kPanes, fakeAdapter, kFakeFactory)
        || (o.processes > 0 && !GiveTo(root.path(), kNobody)))
        return 1;

    LimitedProcess program;
    program.files = rlim_t(o.files);
    program.processes = rlim_t(o.processes);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("ORV3_TIPS_AUTOCLOSE"), QStringLiteral("1"));
    e.insert(QStringLiteral("ORV3_BACKUP_PORT"), QStringLiteral("0"));
    for (const char *name : {"ARCHIVER3_PORT", "ORV3_SCREENSHOT", "ORV3_OPEN_VIDEO", "ORV3_WATCH_VIDEO",
                             "ORV3_RENAME_GROUP", "ORV3_SESSION_END_FILE", "ORV3_QUIT_AFTER", "ORV3_QUIT_ON_FILE",
                             "FAKEHUB_SCRIPT", "FAKEHUB_JOURNAL"})
        e.remove(QString::fromLatin1(name));
    const QString edits = root.path() + QStringLiteral("/device-edits.txt");
    e.insert(QStringLiteral("ORV3_DEVICE_EDITS"), edits);
    const QString fakeJournal = fake ? root.path() + QStringLiteral("/fake-journal.txt") : QString();
    if (fake) {
        e.insert(QStringLiteral("FAKEHUB_SCRIPT"), o.heldLogins > 0 ? QStringLiteral("login-hold-port=%1").arg(fakePlace.Ports().front())
                                                                    : QStringLiteral("logout-hold=1"));
        e.insert(QStringLiteral("FAKEHUB_JOURNAL"), fakeJournal);
    }
    program.setProcessEnvironment(e);
    program.setWorkingDirectory(root.path() + QStringLiteral("/bin"));
    const QString errors = root.path() + QStringLiteral("/program-errors.txt");
    program.setStandardErrorFile(errors);
    const QString output = root.path() + QStringLiteral("/program-output.txt");
    program.setStandardOutputFile(output);

    std::printf("machine: %d logical CPUs, load %s; the program's open-file limit %s, process limit %s; a recorder in "
                "%d live panes beside %d silent, %d refusing, %d dropped devices (%s), %d whose login and %d whose "
                "log-out never returns; span %d s%s\n",
                int(sysconf(_SC_NPROCESSORS_ONLN)), qPrintable(LoadText()),
                o.files > 0 ? qPrintable(QString::number(o.files)) : "the bench's",
                o.processes > 0 ? qPrintable(QStringLiteral("%1 (as nobody)").arg(o.processes)) : "none", kPanes,
                o.silent, o.refusing, o.dropped,
                o.dropped > 0 ? "a network namespace of its own, 127.79.0.0/16 dropped" : "the machine's loopback",
                o.heldLogins, o.heldLogouts, o.spanS,
                o.relay ? "; the recorder reached through the maker's name server (by its name)" : "");
    std::fflush(stdout);
    if ((o.startAwayS > 0 && !sim.Away(kRecorder)) || (o.startSilentS > 0 && !sim.Silent(kRecorder))) {
        std::fprintf(stderr, "devsim did not take the outage\n");
        return 1;
    }
    CResourceSampler sampler;
    const int filesBound = o.files > 0 ? o.files / 2 : 0;
    constexpr int kThreadsBound = 1024;
    program.start(root.path() + QStringLiteral("/bin/ORV3"), QStringList());
    if (!program.waitForStarted(30000)) {
        std::printf("FAILED: the program did not start\n");
        return 1;
    }
    sampler.Start(pid_t(program.processId()), nullptr, filesBound, kThreadsBound);
    Site site(o, &sim, &program, &sampler, fakeJournal, edits);

    QElapsedTimer started;
    started.start();
    qint64 streams = -1;
    if (o.wrongPort) {
        std::printf("start: the recorder listed at a wrong port\n");
        std::fflush(stdout);
        if (site.Hold(qint64(o.settleS) * 1000)) {
            streams = site.CorrectPort(root.path() + QStringLiteral("/User/admin/data.xml"));
            if (streams >= 0)
                site.NoteMeasured();
        }
    } else if (o.startAwayS > 0 || o.startSilentS > 0) {
        const int outS = qMax(o.startAwayS, o.startSilentS);
        std::printf("start: the program started while the recorder is %s\n", o.startAwayS > 0 ? "away" : "silent");
        std::fflush(stdout);
        if (site.Hold(qint64(outS) * 1000) && site.Return(QStringLiteral("back %1 s after the start:").arg(outS), false))
            streams = site.Until(kRecorder, QStringLiteral("stream-start "), kPanes, started,
                                 qint64(outS) * 1000 + qint64(o.returnLimitS) * 1000);
    } else {
        const qint64 firstLogin = site.Until(kRecorder, QStringLiteral("login admin ok"), 1, started, kStartLimitMs);
        streams = firstLogin < 0 ? -1
                                 : site.Until(kRecorder, QStringLiteral("stream-start "), kPanes, started, kStartLimitMs);
        if (streams >= 0) {
            site.NoteMeasured();
            std::printf("start: the recorder logged in %.1f s, its %d streams asked %.1f s after the program's start\n",
                        firstLogin / 1000.0, kPanes, site.Now() / 1000.0);
            std::fflush(stdout);
        }
    }
    // The connections the silent devices take from here on: the watch's checks and the queue's logins, once the
    // start's first attempts are over.
    const long long takenBefore = silent.Taken();
    const qint64 phasesFromMs = site.Now();
    if (streams >= 0) {
        RunPhases(o, &site);
    } else if (program.state() == QProcess::Running) {
        std::printf("the recorder's streams were not asked within %d s of the start (or of its return)\n",
                    (o.startAwayS > 0 || o.startSilentS > 0 || o.wrongPort ? o.returnLimitS : kStartLimitMs / 1000));
    } else {
        // The program's own end before the recorder played is this run's figure.
        site.NoteMeasured();
        std::printf("the program ended before the recorder's %d streams were asked\n", kPanes);
    }
    const qint64 ranMs = site.Now();
    const long long takenAfter = silent.Taken();
    if (o.silent > 0 && ranMs > phasesFromMs)
        std::printf("the silent devices took %lld connections in all; %.0f a second from %.1f s to %.1f s\n", takenAfter,
                    (takenAfter - takenBefore) * 1000.0 / double(ranMs - phasesFromMs), phasesFromMs / 1000.0,
                    ranMs / 1000.0);
    if (program.state() == QProcess::Running) {
        QElapsedTimer end;
        end.start();
        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(kEndLimitMs);
        const qint64 endMs = end.elapsed();
        if (!ended) {
            program.kill();
            program.waitForFinished(10000);
        }
        std::printf("TERM after %.1f s: %s %s (bound %.0f s, status 0: %s)\n", ranMs / 1000.0,
                    ended ? qPrintable(QStringLiteral("ended in %1 s,").arg(endMs / 1000.0, 0, 'f', 1))
                          : qPrintable(QStringLiteral("not ended within %1 s (killed),").arg(kEndLimitMs / 1000)),
                    qPrintable(EndText(program)), kEndBoundMs / 1000.0,
                    ended && endMs <= kEndBoundMs && program.exitStatus() == QProcess::NormalExit
                            && program.exitCode() == 0
                        ? "within"
                        : "PAST");
    } else if (site.CappedAtMs() >= 0) {
        std::printf("KILLED by the bench at %.1f s: past %d threads\n", site.CappedAtMs() / 1000.0, o.threadCap);
    } else {
        std::printf("ENDED BY ITSELF at %.1f s: %s\n", ranMs / 1000.0, qPrintable(EndText(program)));
        PrintProgramLines(errors);
    }
    sampler.Stop();
    std::printf("peak over the run (%d samples, every %d ms): %d open files, %d threads; samples past %d files: %d, "
                "past %d threads: %d\n",
                sampler.Samples(), CResourceSampler::kIntervalMs, sampler.PeakFiles(), sampler.PeakThreads(),
                filesBound, sampler.SamplesOverFiles(), kThreadsBound, sampler.SamplesOverThreads());
    if (o.dropped > 0 || o.selfDroppedS > 0)
        std::printf("packets dropped on the route: %lld; silent devices tried: %d of %d\n", DroppedRoute::Dropped(),
                    silent.Tried(), o.silent);
    else
        std::printf("silent devices tried: %d of %d (a login asked of %d)\n", silent.Tried(), o.silent,
                    silent.Asked());
    if (fake)
        std::printf("the scriptable adapter: %d logins and %d log-outs asked; its devices' port took %lld "
                    "connections\n",
                    site.FakeLines("login "), site.FakeLines("logout "), fakePlace.Taken());
    TellProgramLineCounts(errors, output, ranMs);
    const bool measured = site.Measured();
    std::printf("%s\n",
                measured ? "ok" : "FAILED: nothing measured (the program ran, the recorder's streams never asked)");
    std::fflush(stdout);
    sim.Stop();
    silent.Stop();
    fakePlace.Stop();
    return measured ? 0 : 1;
}
