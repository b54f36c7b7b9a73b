// bench_loginsite [--silent=N] [--files=N] [--processes=N] [--span=S] [--away=S] [--silent-for=S] [--settle=S]
//                 [--thread-cap=N]
//
// A site of silent devices at a desktop's limits, in the real program: ORV3 itself (offscreen, a run folder, ports
// and backup port of its own, its administrator logged in by himself) started with its open-file limit, soft and
// hard, set to --files (1024, a desktop session's `ulimit -n`; 0 leaves the bench's). Its layout shows a devsim
// recorder in four live panes; beside it are --silent devices (3000) that take the connection and never answer,
// each on a loopback address of its own. Every 150 ms the bench samples the program's open files and threads.
// --processes=N (0: none) runs the program as an ordinary user (nobody; the superuser is bound by no process limit)
// with `ulimit -u N`: threads it cannot have.
//
// Once the recorder's four streams run (its first login and streams timed from the start), it:
//   waits --settle seconds (10); the recorder goes away --away seconds (20) and comes back: the time to its login
//   and its first stream asked (devsim's journal);
//   waits --settle seconds; the recorder goes silent --silent-for seconds (45) and comes back, the connections it
//   took while silent left unanswered (the attempt under way then times out too): the same two figures;
//   holds until --span seconds (90) from the start, then sends SIGTERM: the program's exit status and the time to
//   its end (killed after 30 s).
// Beside the figures: the peak open files and threads of each phase and of the whole run, and how many samples went
// past half the file limit (512 of 1024) and 1,024 threads. When the program ends by itself, its end (status or
// signal, at what time) and the last lines of its error output are printed, and the run stops there. A program past
// --thread-cap threads (6000) is killed, so that a run never takes the machine's process ids.
//
// The cases of the site measure:
//   bench_loginsite --silent=3000
//   bench_loginsite --silent=10000 --span=60 --silent-for=20
// ORV3_BENCH_PROGRAM names another build of the program to run (the run folder's adapters are ORV3_RUN_DIR's).
// The figures go to the standard output. Fails (status 1) when it measured nothing: the program did not start, or ran
// without the recorder's streams ever asked.
#include "../benchprogramfolder.h"
#include "resourcesampler.h"
#include "silentlisteners.h"

#include "devsimfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kRecorderId = 10;
constexpr int kFirstSilentId = 100;
constexpr int kPanes = 4;
constexpr int kStartLimitMs = 120000;
constexpr int kReturnLimitMs = 60000;
constexpr int kEndLimitMs = 30000;
const QString kRecorder = QStringLiteral("recorder");

struct Options
{
    int silent = 3000;
    int files = 1024;
    int spanS = 90;
    int awayS = 20;
    int silentForS = 45;
    int settleS = 10;
    int threadCap = 6000;
    int processes = 0;
};

bool ParseOptions(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QString key = arg.section(QLatin1Char('='), 0, 0);
        bool number = false;
        const int n = arg.section(QLatin1Char('='), 1).toInt(&number);
        int *target = key == QLatin1String("--silent")       ? &o->silent
                      : key == QLatin1String("--files")      ? &o->files
                      : key == QLatin1String("--span")       ? &o->spanS
                      : key == QLatin1String("--away")       ? &o->awayS
                      : key == QLatin1String("--silent-for") ? &o->silentForS
                      : key == QLatin1String("--settle")     ? &o->settleS
                      : key == QLatin1String("--thread-cap") ? &o->threadCap
                      : key == QLatin1String("--processes")  ? &o->processes
                                                             : nullptr;
        if (!target || !number || n < 0) {
            std::fprintf(stderr, "bench_loginsite: bad argument %s\nusage: bench_loginsite [--silent=N] [--files=N] "
                         "[--processes=N] [--span=S] [--away=S] [--silent-for=S] [--settle=S] [--thread-cap=N]\n",
                         argv[i]);
            return false;
        }
        *target = n;
    }
    return true;
}

QString LoadText()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

bool WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QByteArray DeviceLine(int id, const QString &name, const std::string &address, int port, int channels)
{
    return "    <Device ID=\"" + QByteArray::number(id) + "\" bIp=\"0\" MAC=\"\" DevName=\"" + name.toUtf8()
        + "\" Adress=\"" + QByteArray(address.c_str()) + "\" Port=\"" + QByteArray::number(port)
        + "\" UserName=\"admin\" PassWord=\"\" TotalChannel=\"" + QByteArray::number(channels)
        + "\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n";
}

// The run folder: the program and the backup program copied, adapters and resources linked, the administrator's
// automatic log-in, the recorder and the silent devices in one group, the four panes restored.
bool MakeRunFolder(const QString &root, const CDevsimFixture &sim, const CSilentListeners &silent)
{
    if (!LayOutProgramFolder(root, qEnvironmentVariable("ORV3_RUN_DIR", QStringLiteral(ORV3_RUN_DIR_DEFAULT)),
                             qEnvironmentVariable("ORV3_BENCH_PROGRAM", QStringLiteral(ORV3_PROGRAM))))
        return false;
    QByteArray data = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\""
        + QByteArray::number(kFirstSilentId + int(silent.Ports().size())) + "\" />\n<DeviceInfo>\n";
    data += DeviceLine(kRecorderId, kRecorder, sim.DeviceAddress(kRecorder).toStdString(), sim.DevicePort(kRecorder),
                       kPanes);
    for (size_t i = 0; i < silent.Ports().size(); ++i)
        data += DeviceLine(kFirstSilentId + int(i), QStringLiteral("silent-%1").arg(i), silent.Addresses()[i],
                           silent.Ports()[i], 4);
    data += "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
            "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"Site\" />\n    </Org>\n</OrgInfo>\n";
    QByteArray layout = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><preview><monitor ScreenNumber=\"4\" bProj=\"0\" "
                        "ProjName=\"\">";
    for (int pane = 0; pane < kPanes; ++pane)
        layout += "<Wnd WndNo=\"" + QByteArray::number(pane) + "\" RealPlayType=\"1\" DevID=\""
            + QByteArray::number(kRecorderId) + "\" ChannelNo=\"" + QByteArray::number(pane)
            + "\" PlayStatus=\"1\" ShowType=\"0\" supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />";
    layout += "</monitor></preview>";
    const bool written =
        WriteFile(root + QStringLiteral("/User/Config.ini"),
                  "[Basic]\nTitle=Site bench\nLanguage=English\n[Login]\nUser=admin\nRemeberPW=true\n"
                  "AutoLogin=true\nPW=CBEEECD000105EA6\n")
        && WriteFile(root + QStringLiteral("/User/admin/userinfo.xml"),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                     "UserPhone=\"\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" UserType=\"1\" "
                     "UserPower=\"255\" />\n")
        && WriteFile(root + QStringLiteral("/User/admin/Config.ini"), "[Basic]\nRecoverPreview=true\n")
        && WriteFile(root + QStringLiteral("/User/admin/data.xml"), data)
        && WriteFile(root + QStringLiteral("/User/admin/preview.xml"), layout);
    if (!written)
        std::fprintf(stderr, "cannot write the user's files in %s\n", qPrintable(root));
    return written;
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

// The run folder given to that user, links left as they are.
bool GiveTo(const QString &root, uid_t user)
{
    bool all = ::lchown(QFile::encodeName(root).constData(), user, user) == 0;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all = ::lchown(QFile::encodeName(it.next()).constData(), user, user) == 0 && all;
    return all;
}

class Site
{
public:
    Site(const Options &o, CDevsimFixture *sim, LimitedProcess *program, CResourceSampler *sampler)
        : m_o(o), m_sim(sim), m_program(program), m_sampler(sampler)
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

    // ms from since until devsim's journal of the recorder holds count entries that start with prefix; -1 when not
    // within limitMs of since or the program ended.
    qint64 Until(const QString &prefix, int count, const QElapsedTimer &since, qint64 limitMs)
    {
        while (since.elapsed() < limitMs && Running()) {
            int seen = 0;
            for (const QString &entry : m_sim->Journal(kRecorder))
                seen += entry.startsWith(prefix);
            if (seen >= count)
                return since.elapsed();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(100);
        }
        return -1;
    }

    // One outage of the recorder and its return: what was measured, as one line.
    bool Outage(const char *what, bool away, int outageS, int boundS)
    {
        m_sampler->ResetPhase();
        if (away ? !m_sim->Away(kRecorder) : !m_sim->Silent(kRecorder)) {
            std::fprintf(stderr, "devsim did not take the outage\n");
            return false;
        }
        if (!Hold(qint64(outageS) * 1000))
            return false;
        m_sim->ClearJournal(kRecorder);
        if (!m_sim->Back(kRecorder, !away)) {
            std::fprintf(stderr, "the recorder's return failed: %s\n", qPrintable(m_sim->Error()));
            return false;
        }
        const QString load = LoadText();
        QElapsedTimer t;
        t.start();
        const qint64 login = Until(QStringLiteral("login admin ok"), 1, t, kReturnLimitMs);
        const qint64 stream = Until(QStringLiteral("stream-start "), 1, t, kReturnLimitMs);
        auto text = [](qint64 ms) {
            return ms < 0 ? QStringLiteral("not within %1 s").arg(kReturnLimitMs / 1000)
                          : QString::number(ms / 1000.0, 'f', 1) + QStringLiteral(" s");
        };
        std::printf("%-34s logged in %-16s first stream asked %-16s (bound %d s: %s)  peak %d files, %d threads; "
                    "load %s\n", what, qPrintable(text(login)), qPrintable(text(stream)), boundS,
                    stream >= 0 && stream <= boundS * 1000 ? "within" : "PAST", m_sampler->PhasePeakFiles(),
                    m_sampler->PhasePeakThreads(), qPrintable(load));
        std::fflush(stdout);
        return Running();
    }

private:
    const Options m_o;
    CDevsimFixture *m_sim;
    LimitedProcess *m_program;
    CResourceSampler *m_sampler;
    QElapsedTimer m_clock;
    qint64 m_cappedAtMs = -1;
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

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!ParseOptions(argc, argv, &o))
        return 2;
    QCoreApplication app(argc, argv);
    CDevsimFixture sim;
    if (!sim.Start(QStringLiteral("[device %1]\nmake = rowan\nkind = DVR\nchannels = %2\nfps = 10\n"
                                  "main-size = 352x288\nsub-size = 176x144\n")
                       .arg(kRecorder)
                       .arg(kPanes),
                   120000)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(sim.Error()));
        return 1;
    }
    CSilentListeners silent;
    std::string error;
    if (!silent.Start(o.silent, &error, true)) {
        std::fprintf(stderr, "silent devices: %s\n", error.c_str());
        return 1;
    }
    const QString base = access("/dev/shm", W_OK) == 0 ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir root(base + QStringLiteral("/orv3-loginsite-XXXXXX"));
    if (!root.isValid() || !MakeRunFolder(root.path(), sim, silent)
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
                             "ORV3_RENAME_GROUP", "ORV3_SESSION_END_FILE", "ORV3_QUIT_AFTER", "ORV3_QUIT_ON_FILE"})
        e.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(e);
    program.setWorkingDirectory(root.path() + QStringLiteral("/bin"));
    const QString errors = root.path() + QStringLiteral("/program-errors.txt");
    program.setStandardErrorFile(errors);
    program.setStandardOutputFile(QProcess::nullDevice());

    std::printf("machine: %d logical CPUs, load %s; the program's open-file limit %s, process limit %s; a recorder in "
                "%d live panes beside %d silent devices; span %d s\n",
                int(sysconf(_SC_NPROCESSORS_ONLN)), qPrintable(LoadText()),
                o.files > 0 ? qPrintable(QString::number(o.files)) : "the bench's",
                o.processes > 0 ? qPrintable(QStringLiteral("%1 (as nobody)").arg(o.processes)) : "none", kPanes,
                o.silent, o.spanS);
    std::fflush(stdout);
    CResourceSampler sampler;
    const int filesBound = o.files > 0 ? o.files / 2 : 0;
    constexpr int kThreadsBound = 1024;
    program.start(root.path() + QStringLiteral("/bin/ORV3"), QStringList());
    if (!program.waitForStarted(30000)) {
        std::printf("FAILED: the program did not start\n");
        return 1;
    }
    sampler.Start(pid_t(program.processId()), nullptr, filesBound, kThreadsBound);
    Site site(o, &sim, &program, &sampler);

    bool measured = false;
    QElapsedTimer started;
    started.start();
    const qint64 firstLogin = site.Until(QStringLiteral("login admin ok"), 1, started, kStartLimitMs);
    const qint64 streams =
        firstLogin < 0 ? -1 : site.Until(QStringLiteral("stream-start "), kPanes, started, kStartLimitMs);
    if (streams >= 0) {
        measured = true;
        std::printf("start: the recorder logged in %.1f s, its %d streams asked %.1f s after the program's start\n",
                    firstLogin / 1000.0, kPanes, site.Now() / 1000.0);
        std::fflush(stdout);
        bool on = site.Hold(qint64(o.settleS) * 1000)
            && site.Outage(qPrintable(QStringLiteral("away %1 s, then back:").arg(o.awayS)), true, o.awayS, 10);
        on = on && site.Hold(qint64(o.settleS) * 1000)
            && site.Outage(qPrintable(QStringLiteral("silent %1 s, then back unanswered:").arg(o.silentForS)), false,
                           o.silentForS, 15);
        if (on)
            site.Hold(qMax<qint64>(0, qint64(o.spanS) * 1000 - site.Now()));
    } else if (program.state() == QProcess::Running) {
        std::printf("the recorder's streams were not asked within %d s of the start\n", kStartLimitMs / 1000);
    } else {
        // The program's own end before the recorder played is this run's figure.
        measured = true;
        std::printf("the program ended before the recorder's %d streams were asked (%s)\n", kPanes,
                    firstLogin < 0 ? "not logged in" : "logged in");
    }
    const qint64 ranMs = site.Now();
    if (program.state() == QProcess::Running) {
        QElapsedTimer end;
        end.start();
        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(kEndLimitMs);
        const qint64 endMs = end.elapsed();
        if (!ended) {
            program.kill();
            program.waitForFinished(10000);
        }
        std::printf("TERM after %.1f s: %s %s\n", ranMs / 1000.0,
                    ended ? qPrintable(QStringLiteral("ended in %1 s,").arg(endMs / 1000.0, 0, 'f', 1))
                          : qPrintable(QStringLiteral("not ended within %1 s (killed),").arg(kEndLimitMs / 1000)),
                    qPrintable(EndText(program)));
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
    std::printf("%s\n",
                measured ? "ok" : "FAILED: nothing measured (the program ran, the recorder's streams never asked)");
    std::fflush(stdout);
    sim.Stop();
    silent.Stop();
    return measured ? 0 : 1;
}
