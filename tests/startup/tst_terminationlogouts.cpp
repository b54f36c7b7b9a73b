// The ORV3 program's end with two devices logged in through an adapter whose log-out never returns (as an SDK waiting
// on devices that stopped answering, deaf to the close's cut-off): a termination signal ends the program within the
// hub's bound, with status 0 and the saves written, and a log-out of the user starts the new copy all the same.
#include "terminationrig.h"

#include "singleinstance.h"

#include "../statewait.h"

namespace {

// The hub's bound for its threads and the devices' log-outs together, and what an end may take beyond the same end
// with log-outs that return at once, measured beside it, on an idle machine (stretched as the machine stretches a
// busy loop).
constexpr qint64 kHubStopBoundMs = 2000;
constexpr qint64 kMarginMs = 1000;
// A log-out that outlasts any test.
constexpr char kNeverReturns[] = "logout-ms=600000";

// Devices 7 and 8 of the fake adapter, which logs in at once whoever gives the password "good".
constexpr char kTwoDevices[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"10\" />\n<DeviceInfo>\n"
    "    <Device ID=\"7\" bIp=\"0\" MAC=\"\" DevName=\"First\" Adress=\"127.0.0.1\" Port=\"1\" UserName=\"admin\" "
    "PassWord=\"good\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n"
    "    <Device ID=\"8\" bIp=\"0\" MAC=\"\" DevName=\"Second\" Adress=\"127.0.0.2\" Port=\"1\" UserName=\"admin\" "
    "PassWord=\"good\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n"
    "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
    "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n    </Org>\n</OrgInfo>\n";

} // namespace

class TestTerminationLogouts : public QObject, public TerminationRig
{
    Q_OBJECT

    QList<qint64> m_newCopies;
    // The most the machine slowed a busy loop down during or right after one of the timed ends.
    double m_slowestEnd = 1;

private slots:
    // The run folder with the hub tests' scriptable adapter as its only adapter.
    void initTestCase()
    {
        SetUpRunFolder();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QFile::remove(Path(QStringLiteral("bin/SDK"))));
        QVERIFY(QDir().mkpath(Path(QStringLiteral("bin/SDK/F0"))));
        QVERIFY(QFile::copy(QStringLiteral(HUB_FAKE_ADAPTER), Path(QStringLiteral("bin/SDK/F0/libFake.so"))));
        WriteFile(QStringLiteral("bin/SDK/SDKInfo.xml"),
                  "<NetSDK><Total Number=\"1\"><NetSDKName path=\"F0/libFake.so\" fac=\"0\" Dirpath=\"F0\" "
                  "Info=\"Fake0\" decode=\"0\"/></Total></NetSDK><PlaySDK><Total Number=\"0\"></Total></PlaySDK>");
    }

    void init()
    {
        WriteUserFiles();
        WriteFile(QStringLiteral("User/admin/data.xml"), kTwoDevices);
        QFile::remove(Path(QStringLiteral("adapter.txt")));
    }

    void cleanup()
    {
        qunsetenv("FAKEHUB_SCRIPT");
        qunsetenv("FAKEHUB_JOURNAL");
        for (qint64 pid : m_newCopies)
            ::kill(pid_t(pid), SIGKILL);
        m_newCopies.clear();
        CheckNothingLeft();
    }

    // A TERM (and a second one once the end's log-outs have begun) ends the program with log-outs that never return
    // no later than the hub's bound after the same end whose log-outs return at once; each end takes no longer than
    // its own work explains (EndWork), the hub's bound besides where the log-outs do not return.
    void signalEndsWhileLogoutsNeverReturn()
    {
        const qint64 prompt = EndOnSignal("logout-ms=0");
        if (QTest::currentTestFailed())
            return;
        const qint64 stuck = EndOnSignal(kNeverReturns);
        if (QTest::currentTestFailed())
            return;
        qInfo("2 devices: ended %lld ms after the signal with log-outs that return at once, %lld ms with log-outs that "
              "never return",
              static_cast<long long>(prompt), static_cast<long long>(stuck));
        // The margin grows with the machine's load during the ends.
        QVERIFY2(stuck <= prompt + kHubStopBoundMs + qint64(kMarginMs * m_slowestEnd),
                 qPrintable(QStringLiteral("%1 ms against %2 ms (the machine %3 times slower)")
                                .arg(stuck)
                                .arg(prompt)
                                .arg(m_slowestEnd, 0, 'f', 1)));
    }

    // The user's log-out (773) with log-outs that never return: the program ends, its saves written, and the new copy
    // starts and takes the single-instance lock.
    void logOutStartsTheNewCopyWhileLogoutsNeverReturn()
    {
        qputenv("FAKEHUB_SCRIPT", kNeverReturns);
        qputenv("FAKEHUB_JOURNAL", QFile::encodeName(Path(QStringLiteral("adapter.txt"))));
        QProcess program;
        Run run;
        run.quitOnFileCode = 773;
        Start(program, run);
        QByteArray errors;
        // The log-out once both devices are logged in and the rename waits.
        WaitForRenameThenASecond(program, &errors);
        if (!QTest::currentTestFailed() && !QTest::qWaitFor([this] { return BothLoggedIn(); }, StateWait::kMs))
            QTest::qFail(ReadFile(QStringLiteral("adapter.txt")).append(errors.right(2000)).constData(), __FILE__,
                         __LINE__);
        if (QTest::currentTestFailed()) {
            program.kill();
            program.waitForFinished(10000);
            return;
        }
        QuitNow();
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(StateWait::kMs);
        errors += program.readAllStandardError();
        const int restarted = errors.indexOf("restarted pid ");
        const qint64 newCopy = restarted < 0 ? 0 : errors.mid(restarted + 14).split('\n').first().trimmed().toLongLong();
        if (newCopy > 0)
            m_newCopies << newCopy;
        if (!ended) {
            program.kill();
            program.waitForFinished(10000);
        }
        QVERIFY2(ended, errors.right(3000).constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 773 & 0xff);
        CheckLoggedOutTwoAndSaved(errors);
        QVERIFY2(newCopy > 0, errors.right(3000).constData());
        const QString lock = CSingleInstance(CSingleInstance::identityFor(Path(QStringLiteral("bin/ORV3")))).lockPath();
        WAIT_VERIFY(CSingleInstance::lockHolder(lock) == newCopy);
        QCOMPARE(::kill(pid_t(newCopy), 0), 0);
    }

private:
    // Each login made reads the device's configuration (2 is the last read) before it is taken in.
    bool BothLoggedIn() const
    {
        const QByteArray journal = ReadFile(QStringLiteral("adapter.txt"));
        return journal.contains("get 1 2 -1") && journal.contains("get 2 2 -1");
    }

    // Starts the program with that adapter script, waits for both logins, the window and the group's rename, sends
    // SIGTERM, and a second one once the end logs the devices out; returns how long the program took to end after the
    // first.
    qint64 EndOnSignal(const char *script)
    {
        init();
        qputenv("FAKEHUB_SCRIPT", script);
        qputenv("FAKEHUB_JOURNAL", QFile::encodeName(Path(QStringLiteral("adapter.txt"))));
        QProcess program;
        const qint64 cpuBeforeStart = WaitedChildrenCpuMs();
        Start(program, Run());
        QByteArray errors;
        const auto stop = [&program] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(10000);
            }
        };
        WaitForRenameThenASecond(program, &errors);
        const bool loggedIn =
            !QTest::currentTestFailed() && QTest::qWaitFor([this] { return BothLoggedIn(); }, StateWait::kMs);
        const qint64 pid = program.processId();
        if (!loggedIn || pid <= 0) {
            if (!QTest::currentTestFailed())
                QTest::qFail(ReadFile(QStringLiteral("adapter.txt")).append(errors.right(2000)).constData(), __FILE__,
                             __LINE__);
            stop();
            return -1;
        }
        const qint64 cpuAtSignal = ProcessCpuMs(pid);
        BusyLoopBeside beside;
        ::kill(pid_t(pid), SIGTERM);
        QElapsedTimer clock;
        clock.start();
        // A second signal while the end waits for the log-outs is absorbed.
        if (WaitForLine(program, &errors, "login module: logging out 2 devices at once", StateWait::kMs)
            && program.state() == QProcess::Running)
            ::kill(pid_t(pid), SIGTERM);
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(StateWait::kMs);
        const qint64 endedIn = clock.elapsed();
        errors += program.readAllStandardError();
        stop();
        [&] {
            QVERIFY2(ended, errors.right(3000).constData());
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            CheckLoggedOutTwoAndSaved(errors);
            // No longer than its work, and the hub's bound where its log-outs do not return.
            const EndWork work = MeasureEnd(endedIn, cpuBeforeStart, cpuAtSignal, beside);
            m_slowestEnd = qMax(m_slowestEnd, work.slowdown);
            qInfo("%s: %s", script, qPrintable(work.Told()));
            QVERIFY2(cpuAtSignal >= 0 && endedIn <= work.AllowedMs(qstrcmp(script, kNeverReturns) ? 0 : kHubStopBoundMs),
                     qPrintable(work.Told() + QLatin1Char('\n') + QString::fromUtf8(errors.right(2000))));
        }();
        return QTest::currentTestFailed() ? -1 : endedIn;
    }

    // The end logged out both devices at once (both log-outs begun), and wrote the rename and the layout.
    void CheckLoggedOutTwoAndSaved(const QByteArray &errors)
    {
        QVERIFY2(errors.contains("login module: logging out 2 devices at once"), errors.right(3000).constData());
        const QByteArray journal = ReadFile(QStringLiteral("adapter.txt"));
        QVERIFY2(journal.contains("\nlogout 1\n") && journal.contains("\nlogout 2\n"), journal.constData());
        const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(data.contains(kRenamed), data.constData());
        CheckLayoutKeepsTwoPanes("7");
    }
};

QTEST_GUILESS_MAIN(TestTerminationLogouts)
#include "tst_terminationlogouts.moc"
