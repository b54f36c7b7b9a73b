#include "singleinstance.h"

#include <QDir>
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
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock) && QFileInfo(lock).size() > 0, 20000);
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

        QVERIFY(first.state() == QProcess::Running); // the first copy is unaffected
        first.kill();
        first.waitForFinished(10000);
    }

    void logoutStartsANewCopyWithAuto()
    {
        QProcess first;
        start(first, QStringList(), QStringList() << QStringLiteral("ORV3_QUIT_AFTER=300,773"));
        QVERIFY(first.waitForFinished(30000));
        // A POSIX exit status keeps only the low 8 bits of 773.
        QCOMPARE(first.exitCode(), 773 & 0xFF);
        const QByteArray err = first.readAllStandardError();
        const int at = err.indexOf("restarted pid ");
        QVERIFY2(at >= 0, err.constData());
        const qint64 pid = err.mid(at + 14).split('\n').first().trimmed().toLongLong();
        QVERIFY(pid > 0);
        m_strays << pid;
        // The new copy runs on its own and holds the instance once the old one has gone.
        const QString lock = CSingleInstance(CSingleInstance::identityFor(m_program)).lockPath();
        QTRY_VERIFY_WITH_TIMEOUT(lockHolder(lock) == pid, 20000);
        QCOMPARE(::kill(pid_t(pid), 0), 0);
        QProcess third;
        start(third, QStringList());
        QVERIFY(third.waitForFinished(30000));
        QVERIFY(third.readAllStandardError().contains("TipsDlg: Already running here"));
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
