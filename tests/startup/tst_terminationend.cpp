// The ORV3 program's end (its close, its last step, a log-out) with termination signals coming while it runs.
#include "terminationrig.h"

class TestTerminationEnd : public QObject, public TerminationRig
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpRunFolder(); }
    void init() { WriteUserFiles(); }

    // The window closed without a signal (the user's close), and the signals come while main's last step stops the
    // program's threads: they are absorbed, that step runs to its end and the program ends as it would have.
    void signalDuringTheEndStep_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second"); // 0: none
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0;
        QTest::newRow("SIGINT") << int(SIGINT) << 0;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 0;
        QTest::newRow("SIGTERM and SIGHUP at once") << int(SIGTERM) << int(SIGHUP);
    }

    void signalDuringTheEndStep()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QProcess program;
        Run run;
        run.quitAfter = QStringLiteral("2500,0");
        run.endPauseMs = 2000;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("program end: stopping the program's threads");
                     },
                     60000),
                 errors.right(2000).constData());
        ::kill(pid_t(program.processId()), first);
        if (second)
            ::kill(pid_t(program.processId()), second);
        QVERIFY(program.waitForFinished(60000));
        CheckClosedAndSaved(program, &errors);
        // Two at once arrive in the system's order: either may be the first.
        const QByteArray seen = second ? QByteArray(" while the program ends, 1 more absorbed")
                                       : "signal " + QByteArray::number(first) + " while the program ends, 0 more absorbed";
        QVERIFY2(errors.contains(seen), errors.mid(errors.indexOf("program end:")).left(1500).constData());
        CheckNothingLeft();
    }

    // A signal during a log-out (here while its close waits for the backup program) ends the program: no new copy
    // starts and logs in again.
    void signalDuringLogOutStartsNoNewCopy()
    {
        QProcess program;
        Run run;
        run.quitAfter = QStringLiteral("2500,773");
        run.backupIgnoresQuit = true;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("ORV3.0----CloseForSessionEnd");
                     },
                     60000),
                 errors.right(2000).constData());
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(60000));
        errors += program.readAllStandardError();
        const int restarted = errors.indexOf("restarted pid ");
        const qint64 newCopy = restarted < 0 ? 0 : errors.mid(restarted + 14).split('\n').first().trimmed().toLongLong();
        if (newCopy > 0)
            ::kill(pid_t(newCopy), SIGKILL);
        QVERIFY2(restarted < 0, errors.right(1500).constData());
        QVERIFY2(errors.contains("log-out ended by termination signal 15: no new copy"), errors.right(1500).constData());
        CheckClosedAndSaved(program, &errors);
        CheckNothingLeft();
    }

    // A signal after main's last step, while the application object goes (and on up to the process's end), is
    // absorbed: the program ends as it would have, with the close's code.
    void signalAfterTheEndStep_data()
    {
        QTest::addColumn<QString>("quitAfter");
        QTest::addColumn<int>("code");
        QTest::newRow("after a close") << QStringLiteral("2500,0") << 0;
        // A log-out's new copy was started before: it is not this test's and is ended at once.
        QTest::newRow("after a log-out") << QStringLiteral("2500,773") << (773 & 0xff);
    }

    void signalAfterTheEndStep()
    {
        QFETCH(QString, quitAfter);
        QFETCH(int, code);
        QProcess program;
        Run run;
        run.quitAfter = quitAfter;
        run.appEndPauseMs = 2000;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("the application object ends");
                     },
                     60000),
                 errors.right(2000).constData());
        const int endStep = errors.indexOf("threads left at the end: ");
        QVERIFY2(endStep >= 0 && endStep < errors.indexOf("the application object ends"), errors.right(2000).constData());
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(60000));
        errors += program.readAllStandardError();
        const int restarted = errors.indexOf("restarted pid ");
        if (restarted >= 0)
            ::kill(pid_t(errors.mid(restarted + 14).split('\n').first().trimmed().toLongLong()), SIGKILL);
        QCOMPARE(restarted >= 0, code != 0);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), code);
        CheckNothingLeft();
    }
};

QTEST_GUILESS_MAIN(TestTerminationEnd)
#include "tst_terminationend.moc"
