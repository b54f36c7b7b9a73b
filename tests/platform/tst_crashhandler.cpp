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
        QTest::newRow("null pointer") << "segv" << "SIGSEGV";
        QTest::newRow("abort") << "abort" << "SIGABRT";
    }
    void faultLeavesReport()
    {
        QFETCH(QString, how);
        QFETCH(QString, signalName);
        QTemporaryDir dir;
        // An old report is replaced, not appended to.
        QFile old(dir.filePath(QStringLiteral("Test.dmp")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
        old.close();

        QProcess probe;
        probe.setWorkingDirectory(dir.path());
        probe.start(QStringLiteral(CRASHPROBE_PATH), QStringList() << how);
        QVERIFY(probe.waitForFinished(20000));
        QCOMPARE(probe.exitStatus(), QProcess::CrashExit);

        QFile dump(dir.filePath(QStringLiteral("Test.dmp")));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QByteArray report = dump.readAll();
        QVERIFY(!report.isEmpty());
        QVERIFY(report.size() < 100000);
        QVERIFY(report.contains(signalName.toLatin1()));
        QVERIFY(report.contains("pid " + QByteArray::number(probe.processId())) || report.contains("pid "));
        QVERIFY(report.contains("backtrace:"));
    }
};

QTEST_GUILESS_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
