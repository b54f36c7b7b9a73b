// The ORV3 program ended by the signals a desktop sends once its main window is up, by the session manager's end,
// and by SIGKILL.
#include "terminationrig.h"

class TestTermination : public QObject, public TerminationRig
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpRunFolder(); }
    void init() { WriteUserFiles(); }

    void endedBySignal_data()
    {
        QTest::addColumn<int>("first"); // 0: the desktop session manager ends the session ("die")
        QTest::addColumn<int>("second"); // 0: none
        QTest::addColumn<bool>("together"); // the second at once; otherwise once the close has begun
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0 << false;
        QTest::newRow("SIGINT") << int(SIGINT) << 0 << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 0 << false;
        // What a desktop session's stop sends.
        QTest::newRow("SIGTERM and SIGHUP at once") << int(SIGTERM) << int(SIGHUP) << true;
        QTest::newRow("SIGHUP and SIGTERM at once") << int(SIGHUP) << int(SIGTERM) << true;
        QTest::newRow("SIGINT twice") << int(SIGINT) << int(SIGINT) << false;
        QTest::newRow("SIGTERM twice") << int(SIGTERM) << int(SIGTERM) << false;
        QTest::newRow("SIGHUP then SIGTERM") << int(SIGHUP) << int(SIGTERM) << false;
        // The same close as a signal's, not Qt's quit with the close left to the destructors.
        QTest::newRow("session manager's end") << 0 << 0 << false;
    }

    void endedBySignal()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, together);
        QProcess program;
        Run run;
        // With a second signal during the close, the close is kept busy: the backup program ignores the quit.
        run.backupIgnoresQuit = second != 0 && !together;
        run.sessionEndsOnFile = first == 0;
        Start(program, run);
        QByteArray errors;
        WaitForRenameThenASecond(program, &errors);
        const qint64 backup = BackupProgramOf(program.processId());
        QVERIFY(backup > 0);

        QElapsedTimer clock;
        clock.start();
        if (first != 0)
            ::kill(pid_t(program.processId()), first);
        else
            WriteFile(QStringLiteral("session-end"), "");
        if (second && together)
            ::kill(pid_t(program.processId()), second);
        if (second && !together) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    errors += program.readAllStandardError();
                    return errors.contains("ORV3.0----CloseForSessionEnd");
                },
                30000));
            ::kill(pid_t(program.processId()), second);
        }
        QVERIFY(program.waitForFinished(60000));
        const qint64 endedIn = clock.elapsed();
        qInfo("ended %lld ms after the signal", endedIn);
        CheckClosedAndSaved(program, &errors);
        QCOMPARE(errors.contains("unattended: the session ends"), first == 0);
        // The backup program's quit limit is 45 s; the close does not wait for it.
        QVERIFY2(endedIn < 10000, QByteArray::number(endedIn).constData());
        QVERIFY2(QTest::qWaitFor([backup] { return Gone(backup); }, StateWait::kMs),
                 QByteArray(1, ProcessState(backup)).constData());
        CheckNothingLeft();
    }

    // SIGKILL: nothing is saved, but the backup program does not outlive the program.
    void killed()
    {
        QProcess program;
        Start(program, Run());
        QByteArray errors;
        WaitForRenameThenASecond(program, &errors);
        const qint64 backup = BackupProgramOf(program.processId());
        QVERIFY(backup > 0);
        // Nothing of the program's (its stores, its log database, its single-instance lock) is open in it.
        const QStringList files = OpenFilesOf(backup);
        QVERIFY(!files.isEmpty());
        for (const QString &file : files)
            QVERIFY2(!file.startsWith(Path(QStringLiteral("User"))) && !file.endsWith(QLatin1String(".lock")),
                     qPrintable(files.join(QLatin1Char(' '))));
        ::kill(pid_t(program.processId()), SIGKILL);
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), int(SIGKILL));
        QVERIFY2(QTest::qWaitFor([backup] { return Gone(backup); }, StateWait::kMs),
                 QByteArray(1, ProcessState(backup)).constData());
        CheckNothingLeft();
    }

    // Started under nohup: SIGHUP leaves it running; SIGTERM then closes it as usual.
    void hangupIgnoredUnderNohup()
    {
        QProcess program;
        Run run;
        run.hangupIgnored = true;
        Start(program, run);
        QByteArray errors;
        WaitForRenameThenASecond(program, &errors);
        ::kill(pid_t(program.processId()), SIGHUP);
        QTest::qWait(2000);
        errors += program.readAllStandardError();
        QVERIFY2(!Gone(program.processId()), errors.constData());
        QVERIFY(!errors.contains("ORV3.0----CloseForSessionEnd"));
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(60000));
        CheckClosedAndSaved(program, &errors);
        CheckNothingLeft();
    }
};

QTEST_GUILESS_MAIN(TestTermination)
#include "tst_termination.moc"
