// Termination signals reach the program's event loop as one request to close; every later one is absorbed
// while the close runs, and a signal the program inherited as ignored stays ignored. Over a small program that
// closes after a set delay.
#include <QProcess>
#include <QtTest>

#include <csignal>

class TestTerminationSignals : public QObject
{
    Q_OBJECT

    static bool WaitForLine(QProcess &p, const QByteArray &line, QByteArray *seen, int ms = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                *seen += p.readAllStandardOutput();
                return seen->split('\n').contains(line);
            },
            ms);
    }

private slots:
    void oneRequestThenAbsorbed_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second"); // 0: none
        QTest::addColumn<bool>("together"); // the second sent at once, not once the close runs
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0 << false;
        QTest::newRow("SIGINT") << int(SIGINT) << 0 << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 0 << false;
        // A desktop session's stop.
        QTest::newRow("SIGTERM and SIGHUP at once") << int(SIGTERM) << int(SIGHUP) << true;
        QTest::newRow("SIGHUP and SIGTERM at once") << int(SIGHUP) << int(SIGTERM) << true;
        QTest::newRow("SIGTERM twice") << int(SIGTERM) << int(SIGTERM) << false;
        QTest::newRow("SIGINT twice") << int(SIGINT) << int(SIGINT) << false;
        QTest::newRow("SIGHUP then SIGTERM") << int(SIGHUP) << int(SIGTERM) << false;
    }

    void oneRequestThenAbsorbed()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, together);
        QProcess probe;
        // The close runs until the probe's input ends, so that the second signal meets it running however slow
        // this machine is.
        probe.start(QStringLiteral(TERMINATIONPROBE_PATH), {QStringLiteral("-1")});
        QVERIFY(probe.waitForStarted(10000));
        QByteArray out;
        QVERIFY(WaitForLine(probe, "ready", &out));

        const pid_t pid = pid_t(probe.processId());
        ::kill(pid, first);
        if (second && together)
            ::kill(pid, second);
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += probe.readAllStandardOutput();
                return out.contains("requested ");
            },
            20000));
        // Signals pending together are delivered lowest number first: either may be the request.
        QVERIFY2(out.contains("requested " + QByteArray::number(first) + '\n')
                     || (together && out.contains("requested " + QByteArray::number(second) + '\n')),
                 out.constData());
        if (second && !together)
            ::kill(pid, second);
        QTest::qWait(300);
        QCOMPARE(probe.state(), QProcess::Running);
        probe.closeWriteChannel();
        QVERIFY(probe.waitForFinished(30000));
        out += probe.readAllStandardOutput();
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(out.count("requested "), 1);
    }

    // Started the way nohup starts a program: SIGHUP does nothing, the other signals still close it.
    void inheritedIgnoreStays()
    {
        QProcess probe;
        struct sigaction ignore = {}, earlier = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGHUP, &ignore, &earlier);
        probe.start(QStringLiteral(TERMINATIONPROBE_PATH), {QStringLiteral("0")});
        const bool started = probe.waitForStarted(10000);
        ::sigaction(SIGHUP, &earlier, nullptr);
        QVERIFY(started);
        QByteArray out;
        QVERIFY(WaitForLine(probe, "ready", &out));

        const pid_t pid = pid_t(probe.processId());
        ::kill(pid, SIGHUP);
        QVERIFY(!WaitForLine(probe, "requested " + QByteArray::number(SIGHUP), &out, 1000));
        QCOMPARE(probe.state(), QProcess::Running);
        ::kill(pid, SIGTERM);
        QVERIFY2(WaitForLine(probe, "requested " + QByteArray::number(SIGTERM), &out), out.constData());
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
