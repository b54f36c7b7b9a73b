// The ORV3 program itself ended by the signals a desktop sends and by SIGKILL, in a run folder of its own
// (bin/ORV3 and bin/Archiver3 copied, the adapters and skin of the build's run folder linked), logged in
// automatically with a layout of two panes of a device that cannot be reached.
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

// The state letter of /proc/<pid>/stat; 0 when there is no such process.
char ProcessState(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const int close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() ? stat.at(close + 2) : 0;
}

bool Gone(qint64 pid)
{
    const char state = ProcessState(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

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

    void Start(QProcess &program, bool backupIgnoresQuit)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.insert(QStringLiteral("ORV3_TIPS_AUTOCLOSE"), QStringLiteral("1"));
        // A backup port of its own, never the one of a copy a person runs here.
        e.insert(QStringLiteral("ORV3_BACKUP_PORT"), QStringLiteral("0"));
        e.remove(QStringLiteral("ARCHIVER3_PORT"));
        e.insert(QStringLiteral("ARCHIVER3_LOG"), Path(QStringLiteral("journal.txt")));
        if (backupIgnoresQuit)
            e.insert(QStringLiteral("ARCHIVER3_IGNORE_QUIT"), QStringLiteral("1"));
        else
            e.remove(QStringLiteral("ARCHIVER3_IGNORE_QUIT"));
        program.setProcessEnvironment(e);
        program.setWorkingDirectory(Path(QStringLiteral("bin")));
        program.start(Path(QStringLiteral("bin/ORV3")), QStringList());
        QVERIFY(program.waitForStarted(10000));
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
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second"); // sent once the close has begun; 0: none
        QTest::addColumn<bool>("closeHandling");
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0 << true;
        QTest::newRow("SIGINT") << int(SIGINT) << 0 << true;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 0 << true;
        QTest::newRow("SIGTERM twice") << int(SIGTERM) << int(SIGTERM) << false;
        QTest::newRow("SIGHUP then SIGTERM") << int(SIGHUP) << int(SIGTERM) << false;
        QTest::newRow("SIGKILL") << int(SIGKILL) << 0 << false;
    }

    void endedBySignal()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, closeHandling);
        QProcess program;
        // With a second signal the close is kept busy: the backup program does not answer the quit.
        Start(program, second != 0);
        QByteArray errors;
        // The main window is up once it has started the backup program and that listens.
        QVERIFY2(QTest::qWaitFor([&] { return ReadFile(QStringLiteral("journal.txt")).contains("listen 127.0.0.1 "); },
                                 60000),
                 program.readAllStandardError().constData());
        const qint64 backup = BackupProgramOf(program.processId());
        QVERIFY(backup > 0);
        QTest::qWait(1000);

        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(program.processId()), first);
        if (second) {
            // A signal is not counted twice while it waits for delivery: the second goes once the close runs.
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
        errors += program.readAllStandardError();
        qInfo("ended %lld ms after the signal", endedIn);
        if (closeHandling) {
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            // The backup program's quit limit is 45 s; the close does not wait for it.
            QVERIFY2(endedIn < 10000, QByteArray::number(endedIn).constData());
            QVERIFY2(errors.contains("ORV3.0----CloseForSessionEnd"), errors.constData());
            QVERIFY(errors.contains("ORV3.0----CloseAllWork"));
            QVERIFY(!errors.contains("TipsDlg: "));
            QVERIFY(ReadFile(QStringLiteral("journal.txt")).contains("\nquit\n"));
            // Written by the close: the file as this program writes it, the away device's panes still in it.
            const QByteArray layout = ReadFile(QStringLiteral("User/admin/preview.xml"));
            QVERIFY2(layout.contains("\n    <monitor ScreenNumber=\"4\""), layout.constData());
            QVERIFY(layout.contains("<Wnd WndNo=\"1\" RealPlayType=\"1\" DevID=\"7\" ChannelNo=\"0\" PlayStatus=\"1\""));
            QVERIFY(layout.contains("<Wnd WndNo=\"3\" RealPlayType=\"1\" DevID=\"7\" ChannelNo=\"1\" PlayStatus=\"1\""));
        } else {
            QCOMPARE(program.exitStatus(), QProcess::CrashExit);
            QCOMPARE(program.exitCode(), second ? second : first);
        }
        // However the program ended, its backup program does not outlive it.
        QVERIFY2(QTest::qWaitFor([backup] { return Gone(backup); }, 2000),
                 QByteArray(1, ProcessState(backup)).constData());
    }
};

QTEST_GUILESS_MAIN(TestTermination)
#include "tst_termination.moc"
