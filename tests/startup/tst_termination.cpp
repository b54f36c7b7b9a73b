// The ORV3 program itself ended by the signals a desktop sends and by SIGKILL, in a run folder of its own
// (bin/ORV3 and bin/Archiver3 copied, the adapters and skin of the build's run folder linked), logged in
// automatically with a layout of two panes of a device that cannot be reached. A group is renamed a second
// before the signal (a change that waits for the save thread); the close writes it.
#include "../processstate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const char kLayout[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><preview><monitor ScreenNumber=\"4\" bProj=\"0\" ProjName=\"\">"
    "<Wnd WndNo=\"1\" RealPlayType=\"1\" DevID=\"7\" ChannelNo=\"0\" PlayStatus=\"1\" ShowType=\"0\" "
    "supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />"
    "<Wnd WndNo=\"3\" RealPlayType=\"1\" DevID=\"7\" ChannelNo=\"1\" PlayStatus=\"1\" ShowType=\"0\" "
    "supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" /></monitor></preview>";

// The Archiver3 started by that process, 0 when there is none.
qint64 BackupProgramOf(qint64 parent)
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

// This user's processes that run that program file.
QList<qint64> ProcessesOf(const QString &program)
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
QStringList OpenFilesOf(qint64 pid)
{
    QStringList out;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        out << QFileInfo(folder + QLatin1Char('/') + fd).symLinkTarget();
    return out;
}

const char kRenamed[] = "OrgName=\"Renamed\"";

} // namespace

class TestTermination : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    QString Path(const QString &relative) const { return m_root.filePath(relative); }

    void WriteFile(const QString &relative, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(Path(relative)).path());
        QFile f(Path(relative));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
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
        int endPauseMs = 0;             // the end of main held at its start for the test
    };

    void Start(QProcess &program, const Run &run)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
        if (run.endPauseMs > 0)
            e.insert(QStringLiteral("ORV3_TEST_PAUSE_IN_END_MS"), QString::number(run.endPauseMs));
        else
            e.remove(QStringLiteral("ORV3_TEST_PAUSE_IN_END_MS"));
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
        program.start(Path(QStringLiteral("bin/ORV3")), QStringList());
        const bool started = program.waitForStarted(10000);
        if (run.hangupIgnored)
            ::sigaction(SIGHUP, &earlier, nullptr);
        QVERIFY(started);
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
        QVERIFY2(QTest::qWaitFor([this] { return ProcessesOf(Path(QStringLiteral("bin/Archiver3"))).isEmpty(); }, 5000),
                 "an Archiver3 is left");
        QVERIFY2(QTest::qWaitFor([this] { return ProcessesOf(Path(QStringLiteral("bin/ORV3"))).isEmpty(); }, 5000),
                 "an ORV3 is left");
    }

private slots:
    void initTestCase()
    {
        const QString run = qEnvironmentVariable("ORV3_RUN_DIR");
        QVERIFY(QDir().mkpath(Path(QStringLiteral("bin"))));
        QVERIFY(QFile::copy(QStringLiteral(ORV3_PROGRAM), Path(QStringLiteral("bin/ORV3"))));
        QVERIFY(QFile::copy(run + QStringLiteral("/bin/Archiver3"), Path(QStringLiteral("bin/Archiver3"))));
        QVERIFY(QFile::link(run + QStringLiteral("/bin/SDK"), Path(QStringLiteral("bin/SDK"))));
        QVERIFY(QFile::link(run + QStringLiteral("/Resources"), Path(QStringLiteral("Resources"))));
        QDir().mkpath(Path(QStringLiteral("Language")));
        QVERIFY(QFile::copy(run + QStringLiteral("/Language/English.ini"), Path(QStringLiteral("Language/English.ini"))));
        WriteFile(QStringLiteral("User/Config.ini"),
                  "[Basic]\nTitle=Termination\nLanguage=English\n[Login]\nUser=admin\nRemeberPW=true\n"
                  "AutoLogin=true\nPW=CBEEECD000105EA6\n");
        WriteFile(QStringLiteral("User/admin/userinfo.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                  "UserPhone=\"\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" UserType=\"1\" UserPower=\"255\" />\n");
        WriteFile(QStringLiteral("User/admin/Config.ini"), "[Basic]\nRecoverPreview=true\n");
    }

    void init()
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

    void endedBySignal_data()
    {
        QTest::addColumn<int>("first"); // 0: the desktop session manager ends the session ("die")
        QTest::addColumn<int>("second"); // 0: none
        QTest::addColumn<bool>("together"); // the second at once; otherwise once the close has begun
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0 << false;
        QTest::newRow("SIGINT") << int(SIGINT) << 0 << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 0 << false;
        // What a desktop session's stop sends.
        QTest::newRow("SIGTERM and SIGHUP at once") << int(SIGTERM) << int(SIGHUP) << true;
        QTest::newRow("SIGHUP and SIGTERM at once") << int(SIGHUP) << int(SIGTERM) << true;
        QTest::newRow("SIGINT twice") << int(SIGINT) << int(SIGINT) << false;
        QTest::newRow("SIGTERM twice") << int(SIGTERM) << int(SIGTERM) << false;
        QTest::newRow("SIGHUP then SIGTERM") << int(SIGHUP) << int(SIGTERM) << false;
        // The same close as a signal's, not Qt's quit with the close left to the destructors.
        QTest::newRow("session manager's end") << 0 << 0 << false;
    }

    void endedBySignal()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, together);
        QProcess program;
        Run run;
        // With a second signal during the close, the close is kept busy: the backup program ignores the quit.
        run.backupIgnoresQuit = second != 0 && !together;
        run.sessionEndsOnFile = first == 0;
        Start(program, run);
        QByteArray errors;
        WaitForRenameThenASecond(program, &errors);
        const qint64 backup = BackupProgramOf(program.processId());
        QVERIFY(backup > 0);

        QElapsedTimer clock;
        clock.start();
        if (first != 0)
            ::kill(pid_t(program.processId()), first);
        else
            WriteFile(QStringLiteral("session-end"), "");
        if (second && together)
            ::kill(pid_t(program.processId()), second);
        if (second && !together) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    errors += program.readAllStandardError();
                    return errors.contains("ORV3.0----CloseForSessionEnd");
                },
                30000));
            ::kill(pid_t(program.processId()), second);
        }
        QVERIFY(program.waitForFinished(60000));
        const qint64 endedIn = clock.elapsed();
        qInfo("ended %lld ms after the signal", endedIn);
        CheckClosedAndSaved(program, &errors);
        QCOMPARE(errors.contains("unattended: the session ends"), first == 0);
        // The backup program's quit limit is 45 s; the close does not wait for it.
        QVERIFY2(endedIn < 10000, QByteArray::number(endedIn).constData());
        QVERIFY2(QTest::qWaitFor([backup] { return Gone(backup); }, 2000),
                 QByteArray(1, ProcessState(backup)).constData());
        CheckNothingLeft();
    }

    // The window closed without a signal (the user's close), and the signals come while main's last step stops the
    // program's threads: they are absorbed, that step runs to its end and the program ends as it would have.
    void signalDuringTheEndStep_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second"); // 0: none
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0;
        QTest::newRow("SIGINT") << int(SIGINT) << 0;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 0;
        QTest::newRow("SIGTERM and SIGHUP at once") << int(SIGTERM) << int(SIGHUP);
    }

    void signalDuringTheEndStep()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QProcess program;
        Run run;
        run.quitAfter = QStringLiteral("2500,0");
        run.endPauseMs = 2000;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("program end: stopping the program's threads");
                     },
                     60000),
                 errors.right(2000).constData());
        ::kill(pid_t(program.processId()), first);
        if (second)
            ::kill(pid_t(program.processId()), second);
        QVERIFY(program.waitForFinished(60000));
        CheckClosedAndSaved(program, &errors);
        // Two at once arrive in the system's order: either may be the first.
        const QByteArray seen = second ? QByteArray(" while the program ends, 1 more absorbed")
                                       : "signal " + QByteArray::number(first) + " while the program ends, 0 more absorbed";
        QVERIFY2(errors.contains(seen), errors.mid(errors.indexOf("program end:")).left(1500).constData());
        CheckNothingLeft();
    }

    // A signal during a log-out (here while its close waits for the backup program) ends the program: no new copy
    // starts and logs in again.
    void signalDuringLogOutStartsNoNewCopy()
    {
        QProcess program;
        Run run;
        run.quitAfter = QStringLiteral("2500,773");
        run.backupIgnoresQuit = true;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("ORV3.0----CloseForSessionEnd");
                     },
                     60000),
                 errors.right(2000).constData());
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(60000));
        errors += program.readAllStandardError();
        const int restarted = errors.indexOf("restarted pid ");
        const qint64 newCopy = restarted < 0 ? 0 : errors.mid(restarted + 14).split('\n').first().trimmed().toLongLong();
        if (newCopy > 0)
            ::kill(pid_t(newCopy), SIGKILL);
        QVERIFY2(restarted < 0, errors.right(1500).constData());
        QVERIFY2(errors.contains("log-out ended by termination signal 15: no new copy"), errors.right(1500).constData());
        CheckClosedAndSaved(program, &errors);
        CheckNothingLeft();
    }

    // SIGKILL: nothing is saved, but the backup program does not outlive the program.
    void killed()
    {
        QProcess program;
        Start(program, Run());
        QByteArray errors;
        WaitForRenameThenASecond(program, &errors);
        const qint64 backup = BackupProgramOf(program.processId());
        QVERIFY(backup > 0);
        // Nothing of the program's (its stores, its log database, its single-instance lock) is open in it.
        const QStringList files = OpenFilesOf(backup);
        QVERIFY(!files.isEmpty());
        for (const QString &file : files)
            QVERIFY2(!file.startsWith(Path(QStringLiteral("User"))) && !file.endsWith(QLatin1String(".lock")),
                     qPrintable(files.join(QLatin1Char(' '))));
        ::kill(pid_t(program.processId()), SIGKILL);
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), int(SIGKILL));
        QVERIFY2(QTest::qWaitFor([backup] { return Gone(backup); }, 2000),
                 QByteArray(1, ProcessState(backup)).constData());
        CheckNothingLeft();
    }

    // Started under nohup: SIGHUP leaves it running; SIGTERM then closes it as usual.
    void hangupIgnoredUnderNohup()
    {
        QProcess program;
        Run run;
        run.hangupIgnored = true;
        Start(program, run);
        QByteArray errors;
        WaitForRenameThenASecond(program, &errors);
        ::kill(pid_t(program.processId()), SIGHUP);
        QTest::qWait(2000);
        errors += program.readAllStandardError();
        QVERIFY2(!Gone(program.processId()), errors.constData());
        QVERIFY(!errors.contains("ORV3.0----CloseForSessionEnd"));
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(60000));
        CheckClosedAndSaved(program, &errors);
        CheckNothingLeft();
    }

    // A signal while the login shows a box (in its success path, or after a refused password) ends the
    // program as a cancelled login does: code 0, no main window, no backup program, every file as it was.
    void signalDuringLogin_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("box in the login's success path") << false;
        QTest::newRow("box of a refused password") << true;
    }

    void signalDuringLogin()
    {
        QFETCH(bool, refused);
        // A data file that does not read: the login tells it in a box after the password was accepted.
        WriteFile(QStringLiteral("User/admin/alarmlink.xml"), "<?xml version=\"1.0\"?>\n<AlarmLink><Source");
        // The remembered password no longer matches the user's.
        const QByteArray user = ReadFile(QStringLiteral("User/admin/userinfo.xml"));
        if (refused)
            WriteFile(QStringLiteral("User/admin/userinfo.xml"),
                      QByteArray(user).replace("UserPassword=\"CBEEECD000105EA6\"", "UserPassword=\"00CEECD000105EA6\""));
        const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
        const QByteArray layout = ReadFile(QStringLiteral("User/admin/preview.xml"));
        QProcess program;
        Run run;
        run.boxesStayOpen = true;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("TipsDlg: ");
                     },
                     60000),
                 errors.constData());
        QTest::qWait(300);
        ::kill(pid_t(program.processId()), SIGTERM);
        ::kill(pid_t(program.processId()), SIGHUP);
        const bool ended = program.waitForFinished(20000);
        errors += program.readAllStandardError();
        WriteFile(QStringLiteral("User/admin/userinfo.xml"), user);
        QFile::remove(Path(QStringLiteral("User/admin/alarmlink.xml")));
        QVERIFY2(ended, errors.constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // The box of the success path names the file that does not read; a refused login never gets there.
        const int box = errors.indexOf("TipsDlg: ");
        QVERIFY2(box >= 0, errors.constData());
        QVERIFY2((errors.indexOf("alarmlink.xml", box) >= 0) == !refused, errors.constData());
        QVERIFY(!errors.contains("ORV3.0----CloseForSessionEnd"));
        // The log's purge and journal threads and the device list's save loop, started by the login's loading, were
        // stopped and joined before main returned: nothing runs on under the exit handlers.
        const int end = errors.indexOf("threads left at the end: ");
        QVERIFY2(end >= 0, errors.constData());
        QCOMPARE(errors.mid(end, errors.indexOf('\n', end) - end), QByteArray("threads left at the end: 0"));
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("journal.txt"))));
        QCOMPARE(ReadFile(QStringLiteral("User/admin/data.xml")), data);
        QCOMPARE(ReadFile(QStringLiteral("User/admin/preview.xml")), layout);
        CheckNothingLeft();
    }

    // A second copy shows "already running" in a box; a signal then ends it with 0, and the first runs on.
    void signalDuringTheSecondCopysBox()
    {
        QProcess first;
        Start(first, Run());
        QByteArray errors;
        WaitForRenameThenASecond(first, &errors);
        QProcess second;
        Run boxes;
        boxes.boxesStayOpen = true;
        Start(second, boxes);
        QByteArray secondErrors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         secondErrors += second.readAllStandardError();
                         return secondErrors.contains("TipsDlg: ");
                     },
                     30000),
                 secondErrors.constData());
        ::kill(pid_t(second.processId()), SIGTERM);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Only the second was waited for: QProcess has not looked at the first since.
        QVERIFY(!Gone(first.processId()));
        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(60000));
        CheckClosedAndSaved(first, &errors);
        CheckNothingLeft();
    }

    // Killed right after it forked the backup program (the program pauses there for the test, and so does the
    // child before its own checks): the child ends at once instead of running on as an orphan or holding
    // anything of the program's, and the next start runs.
    void killedRightAfterForkingTheBackupProgram()
    {
        QProcess program;
        Run run;
        run.pauseAfterForkMs = 3000;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("backup program forked: pid ");
                     },
                     60000),
                 errors.constData());
        const int at = errors.indexOf("backup program forked: pid ") + 27;
        const qint64 child = errors.mid(at, errors.indexOf(',', at) - at).toLongLong();
        QVERIFY(child > 0);
        QVERIFY(!Gone(child));
        ::kill(pid_t(program.processId()), SIGKILL);
        QVERIFY(program.waitForFinished(10000));
        QVERIFY2(QTest::qWaitFor([child] { return Gone(child); }, 8000),
                 QByteArray(1, ProcessState(child)).constData());
        CheckNothingLeft();
        QVERIFY(!ReadFile(QStringLiteral("journal.txt")).contains("start "));

        QProcess next;
        Start(next, Run());
        QByteArray nextErrors;
        WaitForRenameThenASecond(next, &nextErrors);
        QVERIFY(!nextErrors.contains("TipsDlg: "));
        ::kill(pid_t(next.processId()), SIGTERM);
        QVERIFY(next.waitForFinished(60000));
        CheckClosedAndSaved(next, &nextErrors);
        CheckNothingLeft();
    }
};

QTEST_GUILESS_MAIN(TestTermination)
#include "tst_termination.moc"
