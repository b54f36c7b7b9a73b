#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "../statewait.h"

#include <csignal>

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

    // A child forked from the process (a library's helper before its exec) that faults: it ends by its signal, which
    // its parent sees, and leaves no report and no core in the working folder it shares with the process, which
    // would read as the process's own crash.
    void childFaultLeavesNoReport_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("null pointer") << "child-segv" << int(SIGSEGV);
        QTest::newRow("abort") << "child-abort" << int(SIGABRT);
    }
    void childFaultLeavesNoReport()
    {
        QFETCH(QString, how);
        QFETCH(int, signalNumber);
        QTemporaryDir dir;
        QProcess probe;
        probe.setWorkingDirectory(dir.path());
        probe.start(QStringLiteral(CRASHPROBE_PATH), QStringList() << how);
        QVERIFY(probe.waitForStarted(StateWait::kMs));
        QVERIFY(probe.waitForFinished(StateWait::kMs));
        const QByteArray out = probe.readAllStandardOutput();
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(out, "child: signal " + QByteArray::number(signalNumber) + "\n");
        QVERIFY2(!QFileInfo::exists(dir.filePath(QStringLiteral("Test.dmp"))), out.constData());
        const QStringList cores = QDir(dir.path()).entryList({QStringLiteral("core*")}, QDir::Files);
        QVERIFY2(cores.isEmpty(), qPrintable(cores.join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
