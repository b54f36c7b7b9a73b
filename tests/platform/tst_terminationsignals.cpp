// Termination signals reach the program's event loop as a request to close, and a second one ends it at once;
// over a small program that closes after a set delay.
#include <QProcess>
#include <QtTest>

#include <csignal>

class TestTerminationSignals : public QObject
{
    Q_OBJECT

    static bool WaitForLine(QProcess &p, const QByteArray &line, QByteArray *seen)
    {
        return QTest::qWaitFor(
            [&] {
                *seen += p.readAllStandardOutput();
                return seen->split('\n').contains(line);
            },
            20000);
    }

private slots:
    void closesThroughItsOwnHandling_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second"); // 0: none
        QTest::addColumn<int>("closeDelayMs");
        QTest::addColumn<bool>("endedBySignal");
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0 << 200 << false;
        QTest::newRow("SIGINT") << int(SIGINT) << 0 << 200 << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 0 << 200 << false;
        // The close would take a minute; the second signal does not wait for it.
        QTest::newRow("SIGTERM twice") << int(SIGTERM) << int(SIGTERM) << 60000 << true;
        QTest::newRow("SIGHUP then SIGINT") << int(SIGHUP) << int(SIGINT) << 60000 << true;
    }

    void closesThroughItsOwnHandling()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, closeDelayMs);
        QFETCH(bool, endedBySignal);
        QProcess probe;
        probe.start(QStringLiteral(TERMINATIONPROBE_PATH), {QString::number(closeDelayMs)});
        QVERIFY(probe.waitForStarted(10000));
        QByteArray out;
        QVERIFY(WaitForLine(probe, "ready", &out));

        ::kill(pid_t(probe.processId()), first);
        QVERIFY2(WaitForLine(probe, "requested " + QByteArray::number(first), &out), out.constData());
        if (second) {
            QCOMPARE(probe.state(), QProcess::Running);
            ::kill(pid_t(probe.processId()), second);
        }
        QVERIFY(probe.waitForFinished(30000));
        if (endedBySignal) {
            QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
            QCOMPARE(probe.exitCode(), second);
        } else {
            QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
            QCOMPARE(probe.exitCode(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
