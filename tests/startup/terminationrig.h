// The ORV3 program itself run by the termination tests, in a run folder of its own (bin/ORV3 and bin/Archiver3
// copied, the adapters and skin of the build's run folder linked), logged in automatically with a layout of two panes
// of a device that cannot be reached. A group is renamed 1.5 s after the start (a change that waits for the save
// thread); the close writes it.
#ifndef TERMINATIONRIG_H
#define TERMINATIONRIG_H

#include "../processstate.h"
#include "../statewait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

// A termination signal ends the program within this, from any moment of its start.
constexpr int kEndsWithinMs = 3000;
// The end of a start with 40,000 devices frees a large device list and its trees: on a machine loaded by the
// whole suite it may pass 3 s, while a start deaf to the signal ends a minute or more after it.
constexpr int kLongStartEndsWithinMs = 10000;

constexpr char kLayout[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><preview><monitor ScreenNumber=\"4\" bProj=\"0\" ProjName=\"\">"
    "<Wnd WndNo=\"1\" RealPlayType=\"1\" DevID=\"7\" ChannelNo=\"0\" PlayStatus=\"1\" ShowType=\"0\" "
    "supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />"
    "<Wnd WndNo=\"3\" RealPlayType=\"1\" DevID=\"7\" ChannelNo=\"1\" PlayStatus=\"1\" ShowType=\"0\" "
    "supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" /></monitor></preview>";

// The Archiver3 started by that process, 0 when there is none.
inline qint64 BackupProgramOf(qint64 parent)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const int open = stat.indexOf('(');
        const int close = stat.lastIndexOf(')');
        if (open < 0 || close < open || stat.mid(open + 1, close - open - 1) != "Archiver3")
            continue;
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == parent)
            return pid;
    }
    return 0;
}

// CPU time, user and system, of this process's children that were waited for (their own waited-for children's
// included), in milliseconds.
inline qint64 WaitedChildrenCpuMs()
{
    struct rusage usage = {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// CPU time, user and system, that process has used so far (its waited-for children's included), in milliseconds;
// -1 when it is gone.
inline qint64 ProcessCpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // After the name: state, then utime, stime, cutime and cstime are the 12th to 15th fields.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (rest.size() < 15)
        return -1;
    qint64 ticks = 0;
    for (int i = 11; i <= 14; ++i)
        ticks += rest.at(i).toLongLong();
    return ticks * 1000 / qMax(1L, ::sysconf(_SC_CLK_TCK));
}

// This thread's processor time, in nanoseconds.
inline qint64 ThreadCpuNs()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// How many times longer than the processor time it uses a busy loop of this thread takes on the machine now: about 1
// on an idle machine, about 7 beside 48 busy loops on 8 cores.
inline double MachineSlowdown()
{
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuStart = ThreadCpuNs();
    volatile quint64 sum = 0;
    while (ThreadCpuNs() - cpuStart < 100000000)
        for (int i = 0; i < 10000; ++i)
            sum = sum + quint64(i);
    return double(wall.nsecsElapsed()) / double(ThreadCpuNs() - cpuStart);
}

// The same figure taken over a stretch of time rather than 100 ms of processor time: a busy loop on a thread of its
// own from its making until Stop(), made right before an end and stopped right after it, so that the figure is the
// machine's load while the end ran (a figure taken after it alone may fall in a quieter moment).
class BusyLoopBeside
{
public:
    BusyLoopBeside() : m_thread([this] { Run(); }) {}
    ~BusyLoopBeside() { Stop(); }
    BusyLoopBeside(const BusyLoopBeside &) = delete;
    BusyLoopBeside &operator=(const BusyLoopBeside &) = delete;

    // How many times longer than its processor time the loop took.
    double Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_slowdown;
    }

private:
    void Run()
    {
        QElapsedTimer wall;
        wall.start();
        const qint64 cpuStart = ThreadCpuNs();
        volatile quint64 sum = 0;
        while (!m_stop.load(std::memory_order_relaxed))
            for (int i = 0; i < 10000; ++i)
                sum = sum + quint64(i);
        const qint64 cpu = ThreadCpuNs() - cpuStart;
        m_slowdown = cpu > 0 ? double(wall.nsecsElapsed()) / double(cpu) : 1;
    }

    std::atomic<bool> m_stop{false};
    double m_slowdown = 1;
    std::thread m_thread;
};

// What an end may take besides its processor time on an idle machine: its short polls for its threads' end, the
// backup program's quit, the wake-ups after each wait. Stretched as the machine stretches a busy loop.
constexpr qint64 kEndLatencyMs = 400;
// How many of the saves' syncs an end may wait for on the disk, each as long as one measured beside it.
constexpr int kEndSyncs = 8;

// A file written and synced in that folder as the program's saves are (the file, renamed over its target, then the
// folder): how long the slowest of three took, in ms.
inline qint64 SaveSyncMs(const QString &folder)
{
    qint64 slowest = 0;
    const QByteArray text(4096, 'x');
    const QByteArray target = QFile::encodeName(folder + QStringLiteral("/sync-figure.txt"));
    const QByteArray temporary = target + ".new";
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return 0;
        const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
        ::fsync(fd);
        ::close(fd);
        if (written)
            ::rename(temporary.constData(), target.constData());
        const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        slowest = qMax(slowest, clock.elapsed());
    }
    ::unlink(target.constData());
    return slowest;
}

// An end against its own work: how long it took from the signal, the processor time the program used meanwhile, and
// figures of the same kind measured beside it in the same run (how many times slower than its processor time the
// machine runs a busy loop of this test, during the end or right after it, whichever is slower; how long a save's
// syncs take on its disk right after it). An end asleep uses little
// processor time, but not little time: the end may take its processor time twice over as slowly as the machine runs
// (its load varies between the end and the loop), a short latency stretched alike, some syncs, and the waits it makes
// by design, and no more.
struct EndWork
{
    qint64 endedMs = 0;
    qint64 cpuMs = 0;
    double slowdown = 1;
    qint64 syncMs = 0;

    qint64 AllowedMs(qint64 waitsMs) const
    {
        return waitsMs + qint64(slowdown * double(2 * cpuMs + kEndLatencyMs)) + kEndSyncs * syncMs;
    }
    QString Told() const
    {
        return QStringLiteral("ended %1 ms after the signal, having used %2 ms of processor time since (the machine "
                              "runs a busy loop %3 times slower than its processor time, a save's syncs take %4 ms)")
            .arg(endedMs)
            .arg(cpuMs)
            .arg(slowdown, 0, 'f', 1)
            .arg(syncMs);
    }
};

// An end's figures, taken right after the program ended (waited for) in `endedMs` from the signal: `cpuBeforeStart`
// is WaitedChildrenCpuMs() taken right before it started, with no other child waited for meanwhile, `cpuAtSignal`
// its ProcessCpuMs() right before the signal, and `beside` the busy loop made right before the signal. The syncs are
// measured in `syncFolder` (the run folder's user folder unless named).
inline EndWork MeasureEnd(qint64 endedMs, qint64 cpuBeforeStart, qint64 cpuAtSignal, BusyLoopBeside &beside,
                          const QString &syncFolder)
{
    EndWork work;
    work.endedMs = endedMs;
    work.cpuMs = WaitedChildrenCpuMs() - cpuBeforeStart - cpuAtSignal;
    work.slowdown = qMax(beside.Stop(), MachineSlowdown());
    work.syncMs = SaveSyncMs(syncFolder);
    return work;
}

// This user's processes that run that program file.
inline QList<qint64> ProcessesOf(const QString &program)
{
    QList<qint64> out;
    const QString wanted = QFileInfo(program).canonicalFilePath();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || Gone(pid))
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == wanted)
            out << pid;
    }
    return out;
}

// What the descriptors of that process point at.
inline QStringList OpenFilesOf(qint64 pid)
{
    QStringList out;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        out << QFileInfo(folder + QLatin1Char('/') + fd).symLinkTarget();
    return out;
}

// How the program ended, for a check's message: its exit status or the signal that ended it, then the last lines it
// wrote to its error output (repeats of one line counted, not written again), and before them any of its own end's
// lines ("program end: ...") that came earlier: what it said as it ended, not a run of characters cut anywhere.
inline QByteArray HowItEnded(const QProcess &program, const QByteArray &errors)
{
    constexpr int kLastLines = 16;
    QByteArray out;
    if (program.state() != QProcess::NotRunning)
        out = "still running";
    else if (program.exitStatus() == QProcess::CrashExit)
        out = "ended by signal " + QByteArray::number(program.exitCode()) + " ("
            + QByteArray(::strsignal(program.exitCode())) + ")";
    else
        out = "ended with status " + QByteArray::number(program.exitCode());
    QList<QByteArray> lines;
    QList<int> repeats;
    for (const QByteArray &line : errors.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (!lines.isEmpty() && lines.last() == line) {
            ++repeats.last();
            continue;
        }
        lines.append(line);
        repeats.append(1);
    }
    const int first = qMax(0, lines.size() - kLastLines);
    QByteArray earlier;
    for (int i = 0; i < first; ++i)
        if (lines.at(i).startsWith("program end: "))
            earlier += "  " + lines.at(i) + '\n';
    out += "; its error output's last lines:\n";
    if (!earlier.isEmpty())
        out += earlier + "  ...\n";
    for (int i = first; i < lines.size(); ++i)
        out += "  " + lines.at(i).left(300)
            + (repeats.at(i) > 1 ? " (" + QByteArray::number(repeats.at(i)) + " times)" : QByteArray()) + '\n';
    return out;
}

constexpr char kRenamed[] = "OrgName=\"Renamed\"";

// `devices` devices (ids from 10) in group 1, on loopback addresses where nothing listens.
inline QByteArray SiteData(int devices)
{
    QByteArray data = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"" + QByteArray::number(devices + 10)
        + "\" />\n<DeviceInfo>\n";
    data.reserve(devices * 260 + 512);
    for (int i = 0; i < devices; ++i) {
        const QByteArray id = QByteArray::number(10 + i);
        data += "    <Device ID=\"" + id + "\" bIp=\"0\" MAC=\"\" DevName=\"Camera " + id + "\" Adress=\"127."
            + QByteArray::number(1 + i / 62500) + '.' + QByteArray::number(i / 250 % 250) + '.'
            + QByteArray::number(1 + i % 250)
            + "\" Port=\"1\" UserName=\"admin\" PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" "
              "AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n";
    }
    data += "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
            "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n    </Org>\n</OrgInfo>\n";
    return data;
}

struct TerminationRig
{
    QTemporaryDir m_root;

    QString Path(const QString &relative) const { return m_root.filePath(relative); }

    void WriteFile(const QString &relative, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(Path(relative)).path());
        QFile f(Path(relative));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(content), content.size());
    }

    QByteArray ReadFile(const QString &relative) const
    {
        QFile f(Path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // How a run is started: switches for the backup program, boxes left open, SIGHUP ignored (nohup), a pause
    // right after the backup program's fork.
    struct Run
    {
        bool backupIgnoresQuit = false;
        bool boxesStayOpen = false;
        bool hangupIgnored = false;
        int pauseAfterForkMs = 0;
        bool sessionEndsOnFile = false; // the session manager's "die" once "session-end" exists
        QString quitAfter;              // "<ms>,<code>": the loop ends by itself (773: a log-out)
        int quitOnFileCode = -1;        // the loop ends with this code once "quit" exists (see QuitNow)
        int endPauseMs = 0;             // the end of main held at its start for the test
        int appEndPauseMs = 0;          // the application object's end held, after the end step
        int startPauseMs = 0;           // the start held before the window, deaf to the signal
        QString display;                // an X display to show on (":N"; "unset": none), offscreen without one
        QString platform;               // the display plug-in asked for, in place of the one `display` implies
        QString pluginPath;             // a folder of more Qt plug-ins (QT_PLUGIN_PATH)
        QByteArray holdStartStep;       // the start held as that long step begins, until a termination signal
        bool errorsReaderGone = false;  // standard error a pipe whose reader has gone before the start
    };

    void Start(QProcess &program, const Run &run)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        if (run.display.isEmpty()) {
            e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            if (run.display == QLatin1String("unset"))
                e.remove(QStringLiteral("DISPLAY"));
            else
                e.insert(QStringLiteral("DISPLAY"), run.display);
        }
        if (!run.platform.isEmpty())
            e.insert(QStringLiteral("QT_QPA_PLATFORM"), run.platform);
        if (!run.pluginPath.isEmpty())
            e.insert(QStringLiteral("QT_PLUGIN_PATH"), run.pluginPath);
        if (run.boxesStayOpen)
            e.remove(QStringLiteral("ORV3_TIPS_AUTOCLOSE"));
        else
            e.insert(QStringLiteral("ORV3_TIPS_AUTOCLOSE"), QStringLiteral("1"));
        // A backup port of its own, never the one of a copy a person runs here.
        e.insert(QStringLiteral("ORV3_BACKUP_PORT"), QStringLiteral("0"));
        e.remove(QStringLiteral("ARCHIVER3_PORT"));
        e.insert(QStringLiteral("ARCHIVER3_LOG"), Path(QStringLiteral("journal.txt")));
        if (run.backupIgnoresQuit)
            e.insert(QStringLiteral("ARCHIVER3_IGNORE_QUIT"), QStringLiteral("1"));
        else
            e.remove(QStringLiteral("ARCHIVER3_IGNORE_QUIT"));
        e.insert(QStringLiteral("ORV3_RENAME_GROUP"), QStringLiteral("1500,1,Renamed"));
        if (run.sessionEndsOnFile)
            e.insert(QStringLiteral("ORV3_SESSION_END_FILE"), Path(QStringLiteral("session-end")));
        else
            e.remove(QStringLiteral("ORV3_SESSION_END_FILE"));
        QFile::remove(Path(QStringLiteral("session-end")));
        if (run.quitAfter.isEmpty())
            e.remove(QStringLiteral("ORV3_QUIT_AFTER"));
        else
            e.insert(QStringLiteral("ORV3_QUIT_AFTER"), run.quitAfter);
        QFile::remove(Path(QStringLiteral("quit")));
        if (run.quitOnFileCode < 0)
            e.remove(QStringLiteral("ORV3_QUIT_ON_FILE"));
        else
            e.insert(QStringLiteral("ORV3_QUIT_ON_FILE"),
                     Path(QStringLiteral("quit")) + QLatin1Char(',') + QString::number(run.quitOnFileCode));
        if (run.endPauseMs > 0)
            e.insert(QStringLiteral("ORV3_TEST_PAUSE_IN_END_MS"), QString::number(run.endPauseMs));
        else
            e.remove(QStringLiteral("ORV3_TEST_PAUSE_IN_END_MS"));
        if (run.appEndPauseMs > 0)
            e.insert(QStringLiteral("ORV3_TEST_PAUSE_AT_APP_END_MS"), QString::number(run.appEndPauseMs));
        else
            e.remove(QStringLiteral("ORV3_TEST_PAUSE_AT_APP_END_MS"));
        if (run.startPauseMs > 0)
            e.insert(QStringLiteral("ORV3_TEST_PAUSE_IN_START_MS"), QString::number(run.startPauseMs));
        else
            e.remove(QStringLiteral("ORV3_TEST_PAUSE_IN_START_MS"));
        if (run.holdStartStep.isEmpty())
            e.remove(QStringLiteral("ORV3_TEST_HOLD_START_STEP"));
        else
            e.insert(QStringLiteral("ORV3_TEST_HOLD_START_STEP"), QString::fromUtf8(run.holdStartStep));
        if (run.pauseAfterForkMs > 0)
            e.insert(QStringLiteral("ORV3_TEST_PAUSE_AFTER_FORK_MS"), QString::number(run.pauseAfterForkMs));
        else
            e.remove(QStringLiteral("ORV3_TEST_PAUSE_AFTER_FORK_MS"));
        program.setProcessEnvironment(e);
        program.setWorkingDirectory(Path(QStringLiteral("bin")));
        // A started program inherits an ignored disposition, as under nohup.
        struct sigaction ignore = {}, earlier = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        if (run.hangupIgnored)
            ::sigaction(SIGHUP, &ignore, &earlier);
        if (run.errorsReaderGone) {
            // The shell's standard error becomes a pipe whose reader ended (the process substitution, waited for),
            // and the program takes the shell's place on it.
            program.start(QStringLiteral("/bin/bash"),
                          {QStringLiteral("-c"), QStringLiteral("exec 2> >(:); wait $!; exec \"$0\""),
                           Path(QStringLiteral("bin/ORV3"))});
        } else {
            program.start(Path(QStringLiteral("bin/ORV3")), QStringList());
        }
        const bool started = program.waitForStarted(10000);
        if (run.hangupIgnored)
            ::sigaction(SIGHUP, &earlier, nullptr);
        QVERIFY(started);
    }

    // Ends the event loop of a program started with `quitOnFileCode`, with that code.
    void QuitNow() { WriteFile(QStringLiteral("quit"), "quit"); }

    // Waits for main's first line, the program's folder, which comes right after the handlers were put in place.
    void WaitForFirstLine(QProcess &program, QByteArray *errors)
    {
        const QByteArray firstLine = QFile::encodeName(Path(QStringLiteral("bin")));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         *errors += program.readAllStandardError();
                         return errors->contains(firstLine);
                     },
                     30000),
                 errors->constData());
    }

    // Waits until the main window is up (its backup program listens) and a group was renamed, then a second.
    void WaitForRenameThenASecond(QProcess &program, QByteArray *errors)
    {
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         *errors += program.readAllStandardError();
                         return ReadFile(QStringLiteral("journal.txt")).contains("listen 127.0.0.1 ")
                             && errors->contains("unattended: group 1 renamed");
                     },
                     60000),
                 errors->constData());
        QTest::qWait(1000);
    }

    // Waits until the program has written `line`, reading what it writes meanwhile; false when it ended or did not
    // write it within `waitMs`.
    static bool WaitForLine(QProcess &program, QByteArray *errors, const QByteArray &line, int waitMs)
    {
        return QTest::qWaitFor(
            [&] {
                *errors += program.readAllStandardError();
                return errors->contains(line) || program.state() != QProcess::Running;
            },
            waitMs)
            && errors->contains(line);
    }

    // Sends those signals together now and waits up to `waitMs` for the program's end, status 0: milliseconds from
    // the signals to the end, -1 (and a failed check) when it did not end so.
    static qint64 SignalAndTimeEnd(QProcess &program, QByteArray *errors, std::initializer_list<int> signalNumbers,
                                   int waitMs)
    {
        for (int signalNumber : signalNumbers)
            ::kill(pid_t(program.processId()), signalNumber);
        QElapsedTimer clock;
        clock.start();
        // waitForFinished says false for a program that ended already (within a read's wait).
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(waitMs);
        const qint64 endedIn = clock.elapsed();
        *errors += program.readAllStandardError();
        [&] {
            QVERIFY2(ended, HowItEnded(program, *errors).constData());
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
        }();
        return QTest::currentTestFailed() ? -1 : endedIn;
    }

    // The stored layout keeps device `deviceId`'s two panes.
    void CheckLayoutKeepsTwoPanes(const char *deviceId)
    {
        const QByteArray layout = ReadFile(QStringLiteral("User/admin/preview.xml"));
        const QByteArray device = QByteArray("DevID=\"") + deviceId + "\"";
        QVERIFY2(layout.contains("WndNo=\"1\" RealPlayType=\"1\" " + device + " ChannelNo=\"0\""), layout.constData());
        QVERIFY(layout.contains("WndNo=\"3\" RealPlayType=\"1\" " + device + " ChannelNo=\"1\""));
    }

    // SIGTERM now: the program ends by itself with status 0, and the stored layout keeps device `deviceId`'s two
    // panes. Soon: it uses less than `cpuBoundMs` of processor time from the signal to its end (the program's own
    // work, whatever the machine's load; `cpuBeforeStart` is WaitedChildrenCpuMs() taken right before it started,
    // with no other child waited for meanwhile), and it takes no longer than that work explains (EndWork); it is
    // waited for up to `waitMs`, a wait for the state.
    void CheckEndsSoonOnSignal(QProcess &program, QByteArray *errors, qint64 cpuBeforeStart, int waitMs,
                               qint64 cpuBoundMs, const char *deviceId)
    {
        const qint64 cpuAtSignal = ProcessCpuMs(program.processId());
        QVERIFY(cpuAtSignal >= 0);
        BusyLoopBeside beside;
        const qint64 endedIn = SignalAndTimeEnd(program, errors, {SIGTERM}, waitMs);
        if (endedIn < 0)
            return;
        const EndWork work = MeasureEnd(endedIn, cpuBeforeStart, cpuAtSignal, beside);
        qInfo("%s", qPrintable(work.Told()));
        QVERIFY2(work.cpuMs < cpuBoundMs, errors->right(2000).constData());
        QVERIFY2(work.endedMs <= work.AllowedMs(0), qPrintable(work.Told()));
        CheckLayoutKeepsTwoPanes(deviceId);
    }

    EndWork MeasureEnd(qint64 endedMs, qint64 cpuBeforeStart, qint64 cpuAtSignal, BusyLoopBeside &beside) const
    {
        return ::MeasureEnd(endedMs, cpuBeforeStart, cpuAtSignal, beside, Path(QStringLiteral("User")));
    }

    // SIGTERM now: the program ends by itself within `boundMs` (waited for up to `waitMs`), status 0, and the
    // stored layout keeps device `deviceId`'s two panes.
    void CheckEndsOnSignal(QProcess &program, QByteArray *errors, int waitMs, qint64 boundMs, const char *deviceId)
    {
        ::kill(pid_t(program.processId()), SIGTERM);
        QElapsedTimer clock;
        clock.start();
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(waitMs);
        const qint64 endedIn = clock.elapsed();
        *errors += program.readAllStandardError();
        QVERIFY2(ended, HowItEnded(program, *errors).constData());
        qInfo("ended %lld ms after the signal", static_cast<long long>(endedIn));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(endedIn < boundMs, errors->right(2000).constData());
        CheckLayoutKeepsTwoPanes(deviceId);
    }

    // Ended through the close: code 0, the rename and the layout written, the backup program asked to quit.
    void CheckClosedAndSaved(QProcess &program, QByteArray *errors)
    {
        *errors += program.readAllStandardError();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(errors->contains("ORV3.0----CloseForSessionEnd"), errors->constData());
        QVERIFY(errors->contains("ORV3.0----CloseAllWork"));
        QVERIFY(!errors->contains("TipsDlg: "));
        QVERIFY(ReadFile(QStringLiteral("journal.txt")).contains("\nquit"));
        CheckOnlyPlayLibraryThreadsLeft(*errors);
        // The adapters' SDKs are cleaned up inside main, after the close, not left to the exit handlers (Larch tells
        // its clean-up).
        const int cleanedUp = errors->lastIndexOf("SDKHIKConnect::UnInitNetSDK()--end");
        QVERIFY2(cleanedUp > errors->indexOf("ORV3.0----CloseAllWork"), errors->right(1500).constData());
        QVERIFY(cleanedUp < errors->indexOf("threads left at the end: "));
        const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(data.contains(kRenamed), data.constData());
        // Written by the close: the file as this program writes it, the away device's panes still in it.
        const QByteArray layout = ReadFile(QStringLiteral("User/admin/preview.xml"));
        QVERIFY2(layout.contains("\n    <monitor ScreenNumber=\"4\""), layout.constData());
        QVERIFY(layout.contains("<Wnd WndNo=\"1\" RealPlayType=\"1\" DevID=\"7\" ChannelNo=\"0\" PlayStatus=\"1\""));
        QVERIFY(layout.contains("<Wnd WndNo=\"3\" RealPlayType=\"1\" DevID=\"7\" ChannelNo=\"1\" PlayStatus=\"1\""));
    }

    // What main leaves running when it returns: at most the play library's parked threads, which hold nothing of
    // the program's (its adapters, its hub and its stores were stopped and joined first).
    static void CheckOnlyPlayLibraryThreadsLeft(const QByteArray &errors)
    {
        const QByteArray key("threads left at the end: ");
        const int at = errors.indexOf(key);
        QVERIFY2(at >= 0, errors.right(2000).constData());
        const QByteArray line = errors.mid(at, errors.indexOf('\n', at) - at);
        const int open = line.indexOf('(');
        if (open < 0) {
            QCOMPARE(line, key + "0");
            return;
        }
        for (const QByteArray &name : line.mid(open + 1, line.size() - open - 2).split(','))
            QVERIFY2(name.startsWith("playlib"), line.constData());
    }

    void CheckNothingLeft()
    {
        QVERIFY2(QTest::qWaitFor([this] { return ProcessesOf(Path(QStringLiteral("bin/Archiver3"))).isEmpty(); },
                                 StateWait::kMs),
                 "an Archiver3 is left");
        QVERIFY2(QTest::qWaitFor([this] { return ProcessesOf(Path(QStringLiteral("bin/ORV3"))).isEmpty(); },
                                 StateWait::kMs),
                 "an ORV3 is left");
    }

    // The program and the backup program copied, the adapters, the skin and the English words beside them.
    void CopyProgram()
    {
        const QString run = qEnvironmentVariable("ORV3_RUN_DIR");
        QVERIFY(QDir().mkpath(Path(QStringLiteral("bin"))));
        QVERIFY(QFile::copy(QStringLiteral(ORV3_PROGRAM), Path(QStringLiteral("bin/ORV3"))));
        QVERIFY(QFile::copy(run + QStringLiteral("/bin/Archiver3"), Path(QStringLiteral("bin/Archiver3"))));
        QVERIFY(QFile::link(run + QStringLiteral("/bin/SDK"), Path(QStringLiteral("bin/SDK"))));
        QVERIFY(QFile::link(run + QStringLiteral("/Resources"), Path(QStringLiteral("Resources"))));
        QDir().mkpath(Path(QStringLiteral("Language")));
        QVERIFY(QFile::copy(run + QStringLiteral("/Language/English.ini"), Path(QStringLiteral("Language/English.ini"))));
    }

    // The adapters replaced by the hub tests' scriptable one, which takes its script from FAKEHUB_SCRIPT.
    void UseFakeAdapter(const QString &adapter)
    {
        QVERIFY(QFile::remove(Path(QStringLiteral("bin/SDK"))));
        QVERIFY(QDir().mkpath(Path(QStringLiteral("bin/SDK/F0"))));
        QVERIFY(QFile::copy(adapter, Path(QStringLiteral("bin/SDK/F0/libFake.so"))));
        WriteFile(QStringLiteral("bin/SDK/SDKInfo.xml"),
                  "<NetSDK><Total Number=\"1\"><NetSDKName path=\"F0/libFake.so\" fac=\"0\" Dirpath=\"F0\" "
                  "Info=\"Fake0\" decode=\"0\"/></Total></NetSDK><PlaySDK><Total Number=\"0\"></Total></PlaySDK>");
    }

    // The run folder: the program copied, the user logged in automatically with the layout restored.
    void SetUpRunFolder()
    {
        CopyProgram();
        if (QTest::currentTestFailed())
            return;
        WriteFile(QStringLiteral("User/Config.ini"),
                  "[Basic]\nTitle=Termination\nLanguage=English\n[Login]\nUser=admin\nRemeberPW=true\n"
                  "AutoLogin=true\nPW=CBEEECD000105EA6\n");
        WriteFile(QStringLiteral("User/admin/userinfo.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                  "UserPhone=\"\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" UserType=\"1\" UserPower=\"255\" />\n");
        WriteFile(QStringLiteral("User/admin/Config.ini"), "[Basic]\nRecoverPreview=true\n");
    }

    // One device that cannot be reached, two of its panes in the layout, no journal of the backup program.
    void WriteUserFiles()
    {
        // Nothing listens on port 1 of the loopback address: the device cannot be reached.
        WriteFile(QStringLiteral("User/admin/data.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"10\" />\n<DeviceInfo>\n"
                  "    <Device ID=\"7\" bIp=\"0\" MAC=\"\" DevName=\"Away\" Adress=\"127.0.0.1\" Port=\"1\" "
                  "UserName=\"admin\" PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"0\" "
                  "DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n</DeviceInfo>\n<OrgInfo>\n"
                  "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n"
                  "    </Org>\n</OrgInfo>\n");
        WriteFile(QStringLiteral("User/admin/preview.xml"), kLayout);
        QFile::remove(Path(QStringLiteral("journal.txt")));
    }
};

#endif
