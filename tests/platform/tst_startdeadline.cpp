// The start's deadline on a request no step takes up: a request for a signal ends the process with status 0 and the
// deadline's line; one whose cause is the display gone ends it as that cause ends the program, with status 1 and the
// display's line.
#include "../statewait.h"

#include <QProcess>
#include <QtTest>

class TestStartDeadline : public QObject
{
    Q_OBJECT

private slots:
    void endsAsItsCauseDoes_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("told");
        QTest::newRow("a termination signal") << QStringLiteral("signal") << 0
                                              << QByteArray("start: a termination signal not taken up within 200 ms "
                                                            "ends the process\n");
        QTest::newRow("the display gone") << QStringLiteral("display") << 1
                                          << QByteArray("program end: the display went away\n");
    }

    void endsAsItsCauseDoes()
    {
        QFETCH(QString, cause);
        QFETCH(int, status);
        QFETCH(QByteArray, told);
        QProcess probe;
        probe.start(QStringLiteral(STARTDEADLINEPROBE_PATH), {cause});
        QVERIFY(probe.waitForFinished(StateWait::kMs));
        const QByteArray errors = probe.readAllStandardError();
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), status);
        QVERIFY2(errors.endsWith(told), errors.constData());
    }
};

QTEST_GUILESS_MAIN(TestStartDeadline)
#include "tst_startdeadline.moc"
