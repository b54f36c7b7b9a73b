#include "singleinstance.h"

#include "../processstate.h"
#include "../statewait.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <signal.h>

// Each case lays out a run folder of its own (bin/ORV3 beside Language/ and
// User/), so the copies here never meet a developer's running program.
class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_program;
    QList<qint64> m_strays;

    static void writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    void start(QProcess &p, const QStringList &args, const QStringList &env = QStringList())
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.insert(QStringLiteral("ORV3_TIPS_AUTOCLOSE"), QStringLiteral("1"));
        for (const QString &kv : env)
            e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(QFileInfo(m_program).path());
        p.start(m_program, args);
        QVERIFY(p.waitForStarted(10000));
    }

    static qint64 lockHolder(const QString &lockPath)
    {
        QLockFile lock(lockPath);
        qint64 pid = 0;
        QString host, app;
        return lock.getLockInfo(&pid, &host, &app) ? pid : 0;
    }

    void startFirstCopy(QProcess &first)
    {
        // A copy killed by an earlier case leaves its (stale) lock file behind.
        const QString lock = CSingleInstance(CSingleInstance::identityFor(m_program)).lockPath();
        QFile::remove(lock);
        start(first, QStringList());
        WAIT_VERIFY(QFile::exists(lock) && QFileInfo(lock).size() > 0);
    }

private slots:
    void initTestCase()
    {
        const QString bin = m_root.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        m_program = bin + QStringLiteral("/ORV3");
        QVERIFY(QFile::copy(QStringLiteral(ORV3_PROGRAM), m_program));
        writeFile(m_root.filePath(QStringLiteral("Language/English.ini")),
                  "[Info]\nLanguage=English\n[String]\nTip.One app is running!=Already running here\n");
        writeFile(m_root.filePath(QStringLiteral("User/Config.ini")),
                  "[Basic]\nTitle=Test Title\nLanguage=English\n[Login]\nUser=admin\nRemeberPW=true\n"
                  "AutoLogin=true\nPW=CBEEECD000105EA6\n");
        writeFile(m_root.filePath(QStringLiteral("User/admin/userinfo.xml")),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                  "UserPhone=\"\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" UserType=\"1\" UserPower=\"255\" />\n");
    }

    void cleanup()
    {
        for (qint64 pid : m_strays)
            ::kill(pid_t(pid), SIGKILL);
        m_strays.clear();
    }

    void secondCopyIsRefusedUnlessAuto_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("refused");
        QTest::newRow("no argument") << QStringList() << true;
        QTest::newRow("lower-case -auto") << (QStringList() << "-auto") << true;
        QTest::newRow("other argument") << (QStringList() << "-Autox") << true;
        QTest::newRow("-Auto") << (QStringList() << "-Auto") << false;
    }
    void secondCopyIsRefusedUnlessAuto()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, refused);
        QProcess first;
        startFirstCopy(first);

        QProcess second;
        start(second, args, QStringList() << QStringLiteral("ORV3_QUIT_AFTER=200,0"));
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        const QByteArray err = second.readAllStandardError();
        QCOMPARE(err.contains("TipsDlg: Already running here"), refused);
        QVERIFY(err.contains("argc:" + QByteArray::number(args.size() + 1)));

        // The first copy is unaffected (only the second was waited for: QProcess has not looked at the first since).
        QVERIFY(!Gone(first.processId()));
        first.kill();
        first.waitForFinished(10000);
    }

    void logoutStartsANewCopyWithAuto()
    {
        QProcess first;
        // A step held at this start (a name no step has: nothing is held) is not the new copy's.
        start(first, QStringList(),
              QStringList() << QStringLiteral("ORV3_QUIT_AFTER=300,773")
                            << QStringLiteral("ORV3_TEST_HOLD_START_STEP=no step of this start"));
        QVERIFY(first.waitForFinished(30000));
        // A POSIX exit status keeps only the low 8 bits of 773.
        QCOMPARE(first.exitCode(), 773 & 0xFF);
        const QByteArray err = first.readAllStandardError();
        const int at = err.indexOf("restarted pid ");
        QVERIFY2(at >= 0, err.constData());
        const qint64 pid = err.mid(at + 14).split('\n').first().trimmed().toLongLong();
        QVERIFY(pid > 0);
        m_strays << pid; // ended by the clean-up whatever fails below
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        QVERIFY(environment.open(QIODevice::ReadOnly));
        const QByteArray passedOn = environment.readAll();
        // What the first copy had from this test, the new one has too; the held step it had not.
        QVERIFY2(passedOn.contains("ORV3_TIPS_AUTOCLOSE=1"), passedOn.constData());
        QVERIFY2(!passedOn.contains("ORV3_TEST_HOLD_START_STEP="), "the new copy was passed the start's held step");
        // The new copy starts once this one has released its services (the main window's release, the end step's):
        // started before, it loaded the user's stores and took the log database while this close still wrote them.
        const int released = err.indexOf("ORV3.0----CloseAllWork");
        QVERIFY2(released >= 0, err.constData());
        QVERIFY2(released < at, err.mid(qMin(released, at)).left(600).constData());
        // The new copy runs on its own and holds the instance once the old one has gone.
        const QString lock = CSingleInstance(CSingleInstance::identityFor(m_program)).lockPath();
        WAIT_VERIFY(lockHolder(lock) == pid);
        QCOMPARE(::kill(pid_t(pid), 0), 0);
        QProcess third;
        start(third, QStringList());
        QVERIFY(third.waitForFinished(30000));
        QVERIFY(third.readAllStandardError().contains("TipsDlg: Already running here"));
    }

    // Logged in with the demo's two devices (on loopback ports where nothing answers) and the play libraries of
    // the real run folder, but no pane open: the program holds no decoding thread, and its memory and threads stay
    // near what it needs without video, from the start to 10 s after the main window is shown.
    void noVideoHoldsNoDecodingThreads()
    {
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QString program = bin + QStringLiteral("/ORV3");
        QVERIFY(QFile::copy(QStringLiteral(ORV3_PROGRAM), program));
        const QString sdk = QFileInfo(QStringLiteral(ORV3_PROGRAM)).path() + QStringLiteral("/SDK");
        QVERIFY2(QFile::exists(sdk + QStringLiteral("/SDKInfo.xml")), qPrintable(sdk));
        QVERIFY(QFile::link(sdk, bin + QStringLiteral("/SDK")));
        for (const QString &file : {QStringLiteral("Language/English.ini"), QStringLiteral("User/Config.ini"),
                                    QStringLiteral("User/admin/userinfo.xml")}) {
            QDir().mkpath(QFileInfo(root.filePath(file)).path());
            QVERIFY(QFile::copy(m_root.filePath(file), root.filePath(file)));
        }
        writeFile(root.filePath(QStringLiteral("User/admin/data.xml")),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"10\" />\n<DeviceInfo>\n"
                  "<Device ID=\"1\" bIp=\"0\" MAC=\"00:1a:2b:10:00:01\" DevName=\"Demo recorder\" Adress=\"127.0.0.1\" "
                  "Port=\"1\" UserName=\"admin\" PassWord=\"123456\" TotalChannel=\"4\" DigitChannel=\"0\" "
                  "AlarmChannel=\"4\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n"
                  "<Device ID=\"2\" bIp=\"0\" MAC=\"00:1a:2b:10:00:02\" DevName=\"Demo camera\" Adress=\"127.0.0.12\" "
                  "Port=\"1\" UserName=\"admin\" PassWord=\"123456\" TotalChannel=\"1\" DigitChannel=\"0\" "
                  "AlarmChannel=\"1\" DevFac=\"0\" DevType=\"2\" OrgID=\"1\" />\n</DeviceInfo>\n<OrgInfo>\n"
                  "<Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n<Org ID=\"1\" OrgID=\"0\" OrgName=\"Demo\" />\n"
                  "</Org>\n</OrgInfo>\n");

        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.insert(QStringLiteral("ORV3_TIPS_AUTOCLOSE"), QStringLiteral("1"));
        e.insert(QStringLiteral("ORV3_QUIT_AFTER"), QStringLiteral("10000,0"));
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(bin);
        p.start(program, QStringList());
        QVERIFY(p.waitForStarted(10000));
        const QString proc = QStringLiteral("/proc/%1").arg(p.processId());
        double maxMb = 0;
        int maxThreads = 0;
        QStringList decoding;
        while (!p.waitForFinished(250)) {
            QFile status(proc + QStringLiteral("/status"));
            if (!status.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:"))
                    maxMb = qMax(maxMb, line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0);
                else if (line.startsWith("Threads:"))
                    maxThreads = qMax(maxThreads, line.mid(8).trimmed().toInt());
            }
            const QString tasks = proc + QStringLiteral("/task");
            for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
                if (comm.open(QIODevice::ReadOnly)) {
                    const QString name = QString::fromUtf8(comm.readAll().trimmed());
                    if (name.startsWith(QLatin1String("playlib")) || name.startsWith(QLatin1String("playport")))
                        decoding << name;
                }
            }
        }
        QCOMPARE(p.exitCode(), 0);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(!err.contains("cannot be read"), err.constData());  // the store was loaded
        qInfo("no video: at most %.1f MB resident and %d threads", maxMb, maxThreads);
        QVERIFY2(decoding.isEmpty(), qPrintable(decoding.mid(0, 5).join(QLatin1String(", "))));
        QVERIFY2(maxThreads > 0 && maxThreads < 40, qPrintable(QString::number(maxThreads)));
        QVERIFY2(maxMb > 0 && maxMb < 100.0, qPrintable(QString::number(maxMb)));
    }

    // The copy a log-out starts ("-Auto -LoggedOut") shows the log-in box though the settings file still says to log
    // in by itself (the log-out's save of it failed on a full disk); a start without it logs in by itself.
    void loggedOutCopyShowsTheLoginBox_data()
    {
        QTest::addColumn<bool>("loggedOut");
        QTest::newRow("started by a log-out") << true;
        QTest::newRow("a start of its own") << false;
    }
    void loggedOutCopyShowsTheLoginBox()
    {
        QFETCH(bool, loggedOut);
        const QString config = m_root.filePath(QStringLiteral("User/Config.ini"));
        QFile kept(config);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QByteArray before = kept.readAll();
        kept.close();
        QProcess copy;
        start(copy, loggedOut ? QStringList{QStringLiteral("-Auto"), QStringLiteral("-LoggedOut")} : QStringList(),
              QStringList() << QStringLiteral("ORV3_QUIT_AFTER=200,0"));
        QByteArray err;
        const char box[] = "login: the login box waits for the user";
        WAIT_VERIFY((err += copy.readAllStandardError()).contains(box) || copy.state() == QProcess::NotRunning);
        if (copy.state() != QProcess::NotRunning) {
            copy.kill();
            copy.waitForFinished(10000);
        }
        err += copy.readAllStandardError();
        QCOMPARE(err.contains(box), loggedOut);
        if (!loggedOut)
            QCOMPARE(copy.exitCode(), 0);
        writeFile(config, before); // the box wrote the automatic log-in off
    }

    void normalExitDoesNotRestart()
    {
        QProcess only;
        start(only, QStringList(), QStringList() << QStringLiteral("ORV3_QUIT_AFTER=200,0"));
        QVERIFY(only.waitForFinished(30000));
        QCOMPARE(only.exitCode(), 0);
        QVERIFY(!only.readAllStandardError().contains("restarted pid"));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
