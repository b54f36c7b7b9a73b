// The ORV3 program's end when its X display goes away (a desktop session that ends, an X server restarted, a remote
// display dropped), on an X server of the test's own that the test kills: at the login box and with the main window
// up. Qt's X plugin ends the process when its connection breaks; the program takes that over and ends as it does on
// a signal: every save written, its threads stopped, no crash.
#include "terminationrig.h"

#include "../statewait.h"

// An X server of the test's own: Xvfb picks a free display number itself (-displayfd), so runs beside each other do
// not meet.
class OwnXServer
{
public:
    ~OwnXServer() { Kill(); }

    // The display's name (":N"), empty when the server did not start.
    QString Start()
    {
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted(StateWait::kMs))
            return QString();
        QByteArray out;
        const bool told = QTest::qWaitFor(
            [&] {
                out += m_server.readAllStandardOutput();
                return out.contains('\n') || m_server.state() != QProcess::Running;
            },
            StateWait::kMs);
        const QByteArray number = out.trimmed();
        return told && !number.isEmpty() ? QStringLiteral(":") + QString::fromLatin1(number) : QString();
    }

    // Gone at once, as a server that dies does.
    void Kill()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.kill();
        m_server.waitForFinished(StateWait::kMs);
    }

private:
    QProcess m_server;
};

class TestTerminationDisplay : public QObject, public TerminationRig
{
    Q_OBJECT

    QByteArray m_config;

private slots:
    void initTestCase() { SetUpRunFolder(); }
    void init()
    {
        WriteUserFiles();
        QFile::remove(Path(QStringLiteral("bin/Test.dmp")));
    }
    void cleanup()
    {
        if (!m_config.isEmpty())
            WriteFile(QStringLiteral("User/Config.ini"), m_config);
    }

    // The display killed while the login box waits (the user has a password of his own: no automatic log-in), and
    // while the main window is up with a group's rename waiting for the save thread: the program ends by itself with
    // a status of its own (1, as Qt's), writes no crash report, and what waited is on disk.
    void displayGoesAway_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("at the login box") << false;
        QTest::newRow("with the main window up") << true;
    }

    void displayGoesAway()
    {
        QFETCH(bool, loggedIn);
        m_config = ReadFile(QStringLiteral("User/Config.ini"));
        if (!loggedIn)
            WriteFile(QStringLiteral("User/Config.ini"), QByteArray(m_config).replace("AutoLogin=true", "AutoLogin=false"));
        OwnXServer server;
        Run run;
        run.display = server.Start();
        QVERIFY2(!run.display.isEmpty(), "Xvfb did not start");
        QProcess program;
        Start(program, run);
        QByteArray errors;
        if (loggedIn)
            WaitForRenameThenASecond(program, &errors);
        else
            QVERIFY2(WaitForLine(program, &errors, "login: the login box waits for the user", StateWait::kMs),
                     errors.right(2000).constData());
        if (QTest::currentTestFailed()) {
            program.kill();
            program.waitForFinished(StateWait::kMs);
            return;
        }

        QElapsedTimer clock;
        clock.start();
        server.Kill();
        const bool ended = program.waitForFinished(StateWait::kMs);
        const qint64 endedIn = clock.elapsed();
        errors += program.readAllStandardError();
        qInfo("ended %lld ms after the display went away", static_cast<long long>(endedIn));
        if (qEnvironmentVariableIsSet("ORV3_TEST_SHOW_END"))
            qInfo("%s", errors.mid(errors.indexOf("The X11 connection broke")).constData());
        if (!ended) {
            program.kill();
            program.waitForFinished(StateWait::kMs);
        }
        QVERIFY2(ended, errors.right(2000).constData());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, errors.right(2000).constData());
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(!QFileInfo::exists(Path(QStringLiteral("bin/Test.dmp"))), ReadFile(QStringLiteral("bin/Test.dmp")).constData());
        QVERIFY2(errors.contains("program end: the display went away"), errors.right(2000).constData());
        // The program's own threads were stopped and joined: what is left holds nothing of the program's (the play
        // library's parked threads, Qt's D-Bus connection of the X platform).
        const QByteArray left = errors.mid(errors.indexOf("threads left at the end: "));
        const QByteArray line = left.left(left.indexOf('\n'));
        const int open = line.indexOf('(');
        if (open >= 0) {
            for (const QByteArray &name : line.mid(open + 1, line.size() - open - 2).split(','))
                QVERIFY2(name.startsWith("playlib") || name == "QDBusConnection", line.constData());
        } else {
            QVERIFY2(line == "threads left at the end: 0", errors.right(2000).constData());
        }
        if (loggedIn) {
            const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
            QVERIFY2(data.contains(kRenamed), data.constData());
            CheckLayoutKeepsTwoPanes("7");
            QVERIFY(ReadFile(QStringLiteral("journal.txt")).contains("\nquit"));
        }
        CheckNothingLeft();
    }
};

QTEST_GUILESS_MAIN(TestTerminationDisplay)
#include "tst_terminationdisplay.moc"
