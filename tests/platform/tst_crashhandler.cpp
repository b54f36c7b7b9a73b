#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestCrashHandler : public QObject
{
    Q_OBJECT
private slots:
    void faultLeavesReport_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<bool>("onWorker");
        QTest::newRow("null pointer") << "segv" << "SIGSEGV" << false;
        QTest::newRow("abort") << "abort" << "SIGABRT" << false;
        // The worker's own spare stack lets the handler run after the overflow.
        QTest::newRow("stack overflow on a worker thread") << "threadoverflow" << "SIGSEGV" << true;
    }
    void faultLeavesReport()
    {
        QFETCH(QString, how);
        QFETCH(QString, signalName);
        QFETCH(bool, onWorker);
        QTemporaryDir dir;
        // An old report is replaced, not appended to.
        QFile old(dir.filePath(QStringLiteral("Test.dmp")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
        old.close();

        QProcess probe;
        probe.setWorkingDirectory(dir.path());
        probe.start(QStringLiteral(CRASHPROBE_PATH), QStringList() << how);
        QVERIFY(probe.waitForStarted(20000));
        // The id is only known while the process runs.
        const qint64 pid = probe.processId();
        QVERIFY(pid > 0);
        QVERIFY(probe.waitForFinished(20000));
        QCOMPARE(probe.exitStatus(), QProcess::CrashExit);

        QFile dump(dir.filePath(QStringLiteral("Test.dmp")));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QByteArray report = dump.readAll();
        QVERIFY(!report.isEmpty());
        QVERIFY(report.size() < 100000);
        QVERIFY(report.contains(signalName.toLatin1()));
        QVERIFY(report.contains("\npid " + QByteArray::number(pid) + "\n"));
        QVERIFY(report.contains("backtrace:"));
        // The main thread's id is the process id; a worker's is not.
        QCOMPARE(report.contains("\nthread " + QByteArray::number(pid) + "\n"), !onWorker);
    }
};

QTEST_GUILESS_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
