// The ORV3 program's start (before the login, its boxes, a second copy's box, the backup program's fork) with
// termination signals and SIGKILL coming while it runs.
#include "terminationrig.h"

class TestTerminationStart : public QObject, public TerminationRig
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpRunFolder(); }
    void init() { WriteUserFiles(); }

    // A signal while the login shows a box (in its success path, or after a refused password) ends the
    // program as a cancelled login does: code 0, no main window, no backup program, every file as it was.
    void signalDuringLogin_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("box in the login's success path") << false;
        QTest::newRow("box of a refused password") << true;
    }

    void signalDuringLogin()
    {
        QFETCH(bool, refused);
        // A data file that does not read: the login tells it in a box after the password was accepted.
        WriteFile(QStringLiteral("User/admin/alarmlink.xml"), "<?xml version=\"1.0\"?>\n<AlarmLink><Source");
        // The remembered password no longer matches the user's.
        const QByteArray user = ReadFile(QStringLiteral("User/admin/userinfo.xml"));
        if (refused)
            WriteFile(QStringLiteral("User/admin/userinfo.xml"),
                      QByteArray(user).replace("UserPassword=\"CBEEECD000105EA6\"", "UserPassword=\"00CEECD000105EA6\""));
        const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
        const QByteArray layout = ReadFile(QStringLiteral("User/admin/preview.xml"));
        QProcess program;
        Run run;
        run.boxesStayOpen = true;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("TipsDlg: ");
                     },
                     60000),
                 errors.constData());
        QTest::qWait(300);
        ::kill(pid_t(program.processId()), SIGTERM);
        ::kill(pid_t(program.processId()), SIGHUP);
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(20000);
        errors += program.readAllStandardError();
        WriteFile(QStringLiteral("User/admin/userinfo.xml"), user);
        QFile::remove(Path(QStringLiteral("User/admin/alarmlink.xml")));
        QVERIFY2(ended, errors.constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // The box of the success path names the file that does not read; a refused login never gets there.
        const int box = errors.indexOf("TipsDlg: ");
        QVERIFY2(box >= 0, errors.constData());
        QVERIFY2((errors.indexOf("alarmlink.xml", box) >= 0) == !refused, errors.constData());
        QVERIFY(!errors.contains("ORV3.0----CloseForSessionEnd"));
        // The log's purge and journal threads and the device list's save loop, started by the login's loading, were
        // stopped and joined before main returned: nothing runs on under the exit handlers.
        const int end = errors.indexOf("threads left at the end: ");
        QVERIFY2(end >= 0, errors.constData());
        QCOMPARE(errors.mid(end, errors.indexOf('\n', end) - end), QByteArray("threads left at the end: 0"));
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("journal.txt"))));
        QCOMPARE(ReadFile(QStringLiteral("User/admin/data.xml")), data);
        QCOMPARE(ReadFile(QStringLiteral("User/admin/preview.xml")), layout);
        CheckNothingLeft();
    }

    // A second copy shows "already running" in a box; a signal then ends it with 0, and the first runs on.
    void signalDuringTheSecondCopysBox()
    {
        QProcess first;
        Start(first, Run());
        QByteArray errors;
        WaitForRenameThenASecond(first, &errors);
        QProcess second;
        Run boxes;
        boxes.boxesStayOpen = true;
        Start(second, boxes);
        QByteArray secondErrors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         secondErrors += second.readAllStandardError();
                         return secondErrors.contains("TipsDlg: ");
                     },
                     30000),
                 secondErrors.constData());
        ::kill(pid_t(second.processId()), SIGTERM);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Only the second was waited for: QProcess has not looked at the first since.
        QVERIFY(!Gone(first.processId()));
        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(60000));
        CheckClosedAndSaved(first, &errors);
        CheckNothingLeft();
    }

    // Killed right after it forked the backup program (the program pauses there for the test, and so does the
    // child before its own checks): the child ends at once instead of running on as an orphan or holding
    // anything of the program's, and the next start runs.
    void killedRightAfterForkingTheBackupProgram()
    {
        QProcess program;
        Run run;
        run.pauseAfterForkMs = 3000;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("backup program forked: pid ");
                     },
                     60000),
                 errors.constData());
        const int at = errors.indexOf("backup program forked: pid ") + 27;
        const qint64 child = errors.mid(at, errors.indexOf(',', at) - at).toLongLong();
        QVERIFY(child > 0);
        QVERIFY(!Gone(child));
        ::kill(pid_t(program.processId()), SIGKILL);
        QVERIFY(program.waitForFinished(10000));
        QVERIFY2(QTest::qWaitFor([child] { return Gone(child); }, StateWait::kMs),
                 QByteArray(1, ProcessState(child)).constData());
        CheckNothingLeft();
        QVERIFY(!ReadFile(QStringLiteral("journal.txt")).contains("start "));

        QProcess next;
        Start(next, Run());
        QByteArray nextErrors;
        WaitForRenameThenASecond(next, &nextErrors);
        QVERIFY(!nextErrors.contains("TipsDlg: "));
        ::kill(pid_t(next.processId()), SIGTERM);
        QVERIFY(next.waitForFinished(60000));
        CheckClosedAndSaved(next, &nextErrors);
        CheckNothingLeft();
    }

    // A signal at any moment of the start, from main's first line on (before the application object, during the
    // languages, the login's loading, the window's build), ends the program through the close handling: status 0,
    // soon, and the stored layout keeps its panes. Soon is counted in the program's own processor time from the
    // signal to its end, the same on an idle machine and beside 48 busy loops, and in time as slow as the machine runs
    // a busy loop then: an end asleep uses little processor time but not little time.
    void signalEarlyInTheStart_data()
    {
        QTest::addColumn<int>("delayMs"); // after the program's first line
        for (int ms : {0, 5, 15, 30, 60, 100, 200, 400, 700, 1000})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms in").arg(ms))) << ms;
    }

    void signalEarlyInTheStart()
    {
        QFETCH(int, delayMs);
        QProcess program;
        const qint64 cpuBeforeStart = WaitedChildrenCpuMs();
        Start(program, Run());
        QByteArray errors;
        WaitForFirstLine(program, &errors);
        // The moment of the signal, not a wait for something.
        if (delayMs > 0)
            QThread::msleep(static_cast<unsigned long>(delayMs));
        CheckEndsSoonOnSignal(program, &errors, cpuBeforeStart, 120000, kEndsWithinMs, "7");
        if (QTest::currentTestFailed())
            return;
        CheckNothingLeft();
    }

    // A step of the start that does not look at the request (held here, as one call into a parser holds it)
    // does not hold the signal: the start ends within its bound, status 0, and leaves the stored layout as it is.
    // A start deaf to the signal ends only once the step is done, more than a minute later.
    void signalDuringAStepDeafToIt()
    {
        Run run;
        run.startPauseMs = 90000;
        QProcess program;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(WaitForLine(program, &errors, "start: held before the main window", 60000), errors.right(2000).constData());
        const qint64 endedIn = SignalAndTimeEnd(program, &errors, {SIGTERM}, 80000);
        if (endedIn < 0)
            return;
        qInfo("ended %lld ms after the signal", static_cast<long long>(endedIn));
        QVERIFY2(endedIn < 30000, errors.right(2000).constData());
        QVERIFY2(errors.contains("start: a termination signal not taken up within"), errors.right(2000).constData());
        CheckLayoutKeepsTwoPanes("7");
        CheckNothingLeft();
    }
};

QTEST_GUILESS_MAIN(TestTerminationStart)
#include "tst_terminationstart.moc"
