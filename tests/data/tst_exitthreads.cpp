// A program that makes the process-wide objects owning threads and never releases them (as a test that forgets to
// does) still ends cleanly: their threads are stopped and joined before the process's static objects go.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestExitThreads : public QObject
{
    Q_OBJECT

private slots:
    void leftObjectsStopBeforeStatics_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("data manager, its log busy") << "log";
        QTest::newRow("and the recording index") << "index";
        QTest::newRow("and the command hub") << "hub";
    }

    void leftObjectsStopBeforeStatics()
    {
        QFETCH(QString, what);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess probe;
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        probe.start(QStringLiteral(EXITPROBE_PATH), {dir.path(), what});
        QVERIFY2(probe.waitForStarted(), qPrintable(probe.errorString()));
        QVERIFY(probe.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(probe.readAllStandardError());
        for (const QString &line : errors.split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("thread")))
                qInfo().noquote() << line;
        QVERIFY2(errors.contains(QLatin1String("left with")), qPrintable(errors));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(errors.contains(QLatin1String("no thread left")), qPrintable(errors));
    }
};

QTEST_GUILESS_MAIN(TestExitThreads)
#include "tst_exitthreads.moc"
