// The ORV3 program ended by exit() from a library (loaded with LD_PRELOAD, calling exit(3) on a thread of its own), as
// a maker's library may: from the process's first instruction on, during the start, with the main window up and a
// group's rename waiting for the save thread, and during the program's own end (a close, a log-out, a termination
// signal); also by the C library's other ways out (error(), err(), quick_exit()). The program takes each over as its
// own end before any exit handler runs (a library's, Qt SQL's list of connections): it ends with that status, writes
// no crash report, starts no new copy, and what waited is on disk. A child the library forks ends by itself, with its
// own status, and leaves no crash report or core.
#include "terminationrig.h"

#include "../statewait.h"

class TestTerminationExit : public QObject, public TerminationRig
{
    Q_OBJECT

    static constexpr int kCode = 3;

    // How the library ends the process: exit(code) `afterMs` after it was loaded, or with `afterMs` 0 once
    // "exit-now" exists (`onFile`), or inside the program's close (`inClose`: "1" on the window's thread as it closes
    // its windows, "thread" on a thread of its own then); `how` is the C library's way out (exit without).
    struct Library
    {
        int afterMs = 0;
        int code = kCode;
        bool onFile = false;
        QByteArray inClose;
        QByteArray how;
        QByteArray child;
    };

    void StartWithLibrary(QProcess &program, const Library &library, const Run &run = Run())
    {
        // Start() passes this process's environment on.
        qputenv("LD_PRELOAD", EXIT_FROM_LIBRARY);
        qputenv("EXIT_FROM_LIBRARY", QByteArray::number(library.afterMs) + ',' + QByteArray::number(library.code));
        if (library.onFile)
            qputenv("EXIT_FROM_LIBRARY_FILE", QFile::encodeName(Path(QStringLiteral("exit-now"))));
        if (!library.inClose.isEmpty())
            qputenv("EXIT_FROM_LIBRARY_IN_CLOSE", library.inClose);
        if (!library.how.isEmpty())
            qputenv("EXIT_FROM_LIBRARY_HOW", library.how);
        if (!library.child.isEmpty())
            qputenv("EXIT_FROM_LIBRARY_CHILD", library.child);
        Start(program, run);
        for (const char *name : {"LD_PRELOAD", "EXIT_FROM_LIBRARY", "EXIT_FROM_LIBRARY_FILE", "EXIT_FROM_LIBRARY_IN_CLOSE",
                                 "EXIT_FROM_LIBRARY_HOW", "EXIT_FROM_LIBRARY_CHILD"})
            qunsetenv(name);
    }

    // Ended by the program's end from outside, which says so, with the library's status, no crash report, nothing
    // left running (no new copy either).
    void CheckOwnEnd(QProcess &program, QByteArray *errors, int code = kCode)
    {
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(StateWait::kMs);
        *errors += program.readAllStandardError();
        if (!ended) {
            program.kill();
            program.waitForFinished(StateWait::kMs);
        }
        QVERIFY2(ended, errors->right(2000).constData());
        QVERIFY2(errors->contains("exit from a library: " + QByteArray::number(code)), errors->right(2000).constData());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, errors->right(2000).constData());
        QVERIFY2(program.exitCode() == code, errors->right(2000).constData());
        QVERIFY2(!QFileInfo::exists(Path(QStringLiteral("bin/Test.dmp"))),
                 ReadFile(QStringLiteral("bin/Test.dmp")).constData());
        QVERIFY2(errors->contains("program end: the process was ended from outside the program"),
                 errors->right(2000).constData());
        QVERIFY2(!errors->contains("restarted pid"), errors->right(2000).constData());
        CheckNothingLeft();
    }

    // Core files in the program folder, where the program and the children it forks run.
    QStringList CoresInProgramFolder() const
    {
        return QDir(Path(QStringLiteral("bin"))).entryList({QStringLiteral("core*")}, QDir::Files);
    }

private slots:
    void initTestCase() { SetUpRunFolder(); }
    void init()
    {
        WriteUserFiles();
        QFile::remove(Path(QStringLiteral("bin/Test.dmp")));
        QFile::remove(Path(QStringLiteral("exit-now")));
        for (const QString &core : CoresInProgramFolder())
            QFile::remove(Path(QStringLiteral("bin/")) + core);
    }

    // From the first instruction on, before the program's end is in place (the libraries loaded, the languages read,
    // the application object made): a few runs a moment, as the crash came one run in 15 or so. The stores are as
    // they were: nothing of the user's was loaded. The C library's other ways out at two moments.
    void exitFromTheFirstInstruction_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<int>("code");
        for (int ms : {0, 10, 20, 30, 40, 60, 80, 100, 120, 140, 160})
            QTest::newRow(qPrintable(QStringLiteral("exit, %1 ms in").arg(ms))) << ms << QByteArray() << kCode;
        for (int ms : {0, 60}) {
            for (const char *how : {"error", "errx", "quick_exit"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 ms in").arg(QLatin1String(how)).arg(ms)))
                    << ms << QByteArray(how) << 4;
        }
    }

    void exitFromTheFirstInstruction()
    {
        QFETCH(int, afterMs);
        QFETCH(QByteArray, how);
        QFETCH(int, code);
        const QByteArray devices = ReadFile(QStringLiteral("User/admin/data.xml"));
        for (int run = 0; run < 3; ++run) {
            QProcess program;
            StartWithLibrary(program, Library{afterMs, code, false, QByteArray(), how, QByteArray()});
            QByteArray errors;
            CheckOwnEnd(program, &errors, code);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(ReadFile(QStringLiteral("User/admin/data.xml")), devices);
        }
    }

    // At moments of the start (its stores read, the log-in, the window's build, depending on the machine).
    void exitDuringTheStart_data()
    {
        QTest::addColumn<int>("afterMs");
        for (int ms : {300, 450, 600, 800})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms in").arg(ms))) << ms;
    }

    void exitDuringTheStart()
    {
        QFETCH(int, afterMs);
        const QByteArray devices = ReadFile(QStringLiteral("User/admin/data.xml"));
        QProcess program;
        Library library;
        library.afterMs = afterMs;
        StartWithLibrary(program, library);
        QByteArray errors;
        CheckOwnEnd(program, &errors);
        // The stored devices are as they were, or as written by the close of a window that came up.
        const QByteArray now = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(now == devices || now.contains("DevName=\"Away\""), now.constData());
    }

    // The window up, a group renamed a moment ago (the change waits for the save thread): the rename is on disk.
    // exit() and the C library's other ways out, which call its exit() from inside it.
    void exitWithTheWindowUp_data()
    {
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("told");
        QTest::newRow("exit") << QByteArray() << kCode << QByteArray();
        QTest::newRow("error") << QByteArray("error") << 4 << QByteArray("/ORV3: a library's error: No such file or directory\n");
        QTest::newRow("error_at_line") << QByteArray("error_at_line") << 4 << QByteArray("/ORV3:library.c:12: a library's error\n");
        QTest::newRow("err") << QByteArray("err") << 4 << QByteArray(": a library's error: ");
        QTest::newRow("errx") << QByteArray("errx") << 4 << QByteArray("ORV3: a library's error\n");
        QTest::newRow("quick_exit") << QByteArray("quick_exit") << 4 << QByteArray();
    }

    void exitWithTheWindowUp()
    {
        QFETCH(QByteArray, how);
        QFETCH(int, code);
        QFETCH(QByteArray, told);
        QProcess program;
        StartWithLibrary(program, Library{0, code, true, QByteArray(), how, QByteArray()});
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("unattended: group 1 renamed") || program.state() != QProcess::Running;
                     },
                     StateWait::kMs),
                 errors.right(2000).constData());
        WriteFile(QStringLiteral("exit-now"), "now");
        CheckOwnEnd(program, &errors, code);
        // The C library's text, as it writes it.
        QVERIFY2(errors.contains(told), errors.right(2000).constData());
        const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(data.contains(kRenamed), data.constData());
        // Through the window's close: the backup program was asked to quit.
        QVERIFY(ReadFile(QStringLiteral("journal.txt")).contains("\nquit"));
    }

    // A library's exit() on a thread of its own while the program's end is under way (as the close closes the
    // windows; the close goes on once that thread waits in exit()): the end goes on, whole, and the process ends
    // with the library's status, whatever the end meant to end with: 0 for a close or a signal, a log-out's code
    // with a new copy started.
    void exitDuringTheEnd_data()
    {
        QTest::addColumn<int>("cause");
        QTest::newRow("a termination signal") << 0;
        QTest::newRow("the window's close") << 1;
        QTest::newRow("a log-out") << 2;
    }

    void exitDuringTheEnd()
    {
        QFETCH(int, cause);
        QProcess program;
        Library library;
        library.inClose = "thread";
        Run run;
        // 773: the loop's code of a log-out, whose end starts a new copy.
        if (cause > 0)
            run.quitOnFileCode = cause == 2 ? 773 : 0;
        StartWithLibrary(program, library, run);
        QByteArray errors;
        WaitForRenameThenASecond(program, &errors);
        if (cause == 0)
            ::kill(pid_t(program.processId()), SIGTERM);
        else
            QuitNow();
        CheckOwnEnd(program, &errors);
        const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(data.contains(kRenamed), data.constData());
        QVERIFY(ReadFile(QStringLiteral("journal.txt")).contains("\nquit"));
    }

    // Standard error a pipe whose reader has gone (a terminal's pager quit, a log's reader ended): every line the
    // program writes fails, and the program goes on as with a reader: its window comes up, a group's rename is saved,
    // and a termination signal or the window's close ends it through its close, status 0, its layout written.
    void errorsReaderGone_data()
    {
        QTest::addColumn<bool>("signal");
        QTest::newRow("a termination signal") << true;
        QTest::newRow("the window's close") << false;
    }

    void errorsReaderGone()
    {
        QFETCH(bool, signal);
        QProcess program;
        Run run;
        run.errorsReaderGone = true;
        if (!signal)
            run.quitOnFileCode = 0;
        Start(program, run);
        const bool up = QTest::qWaitFor(
            [&] {
                return program.state() != QProcess::Running
                    || (ReadFile(QStringLiteral("journal.txt")).contains("listen 127.0.0.1 ")
                        && ReadFile(QStringLiteral("User/admin/data.xml")).contains(kRenamed));
            },
            60000);
        QVERIFY2(up && program.state() == QProcess::Running,
                 qPrintable(QStringLiteral("ended with status %1, %2").arg(program.exitCode()).arg(program.exitStatus())));
        if (signal)
            ::kill(pid_t(program.processId()), SIGTERM);
        else
            QuitNow();
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(StateWait::kMs);
        if (!ended) {
            program.kill();
            program.waitForFinished(StateWait::kMs);
        }
        QVERIFY(ended);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(ReadFile(QStringLiteral("journal.txt")).contains("\nquit"));
        QVERIFY(ReadFile(QStringLiteral("User/admin/data.xml")).contains(kRenamed));
        const QByteArray layout = ReadFile(QStringLiteral("User/admin/preview.xml"));
        QVERIFY2(layout.contains("<Wnd WndNo=\"1\" RealPlayType=\"1\" DevID=\"7\" ChannelNo=\"0\" PlayStatus=\"1\""),
                 layout.constData());
        QVERIFY2(!QFileInfo::exists(Path(QStringLiteral("bin/Test.dmp"))),
                 ReadFile(QStringLiteral("bin/Test.dmp")).constData());
        CheckNothingLeft();
    }

    // A child the library forks (as D-Bus's autolaunch does) that ends before any exec: its exit() runs none of the
    // program's exit handlers (the library's own among them, which aborts outside its process, as Qt D-Bus's does),
    // neither its exit nor its crash leaves a crash report or a core in the program folder, and a SIGTERM sent to it
    // ends it without starting the program's close. The library sees the child's status; the program goes on, and a
    // termination signal ends it as before (status 0, what waited written).
    void exitInAForkedChild_data()
    {
        QTest::addColumn<QByteArray>("child");
        QTest::addColumn<bool>("windowUp");
        QTest::addColumn<QByteArray>("told");
        for (bool windowUp : {false, true}) {
            const QString when = windowUp ? QStringLiteral("with the window up") : QStringLiteral("at the start");
            QTest::newRow(qPrintable(QStringLiteral("exit, %1").arg(when))) << QByteArray("exit") << windowUp
                                                                            << QByteArray("status 3");
            QTest::newRow(qPrintable(QStringLiteral("exit past an exit handler that aborts, %1").arg(when)))
                << QByteArray("handler") << windowUp << QByteArray("status 3");
        }
        // The crash handler is in place once the start has read its settings.
        QTest::newRow("abort, with the window up") << QByteArray("abort") << true << QByteArray("signal 6");
        // The child ends by the signal; the program, whose termination handler the child inherited, is told nothing.
        QTest::newRow("SIGTERM from the library, with the window up") << QByteArray("term") << true
                                                                       << QByteArray("signal 15");
    }

    void exitInAForkedChild()
    {
        QFETCH(QByteArray, child);
        QFETCH(bool, windowUp);
        QFETCH(QByteArray, told);
        QProcess program;
        Library library;
        library.onFile = windowUp;
        library.child = child;
        StartWithLibrary(program, library);
        QByteArray errors;
        if (windowUp) {
            WaitForRenameThenASecond(program, &errors);
            WriteFile(QStringLiteral("exit-now"), "now");
        }
        const bool childEnded = WaitForLine(program, &errors, "a library's child: ", StateWait::kMs);
        const int at = errors.indexOf("a library's child: ");
        const QByteArray line = errors.mid(at, errors.indexOf('\n', at) - at);
        if (!childEnded) {
            program.kill();
            program.waitForFinished(StateWait::kMs);
            // A child that did not end (hung in an exit handler of the program's) is not left to the next cases.
            const QByteArray key("a library's child forked: ");
            const int forked = errors.indexOf(key);
            const int from = forked + key.size();
            const qint64 child = forked < 0 ? 0 : errors.mid(from, errors.indexOf('\n', from) - from).toLongLong();
            if (child > 0)
                ::kill(pid_t(child), SIGKILL);
        }
        QVERIFY2(childEnded, errors.right(2000).constData());
        QCOMPARE(line, "a library's child: " + told);
        // The program runs on; the signal comes once its handlers are in place.
        QVERIFY2(program.state() == QProcess::Running, errors.right(2000).constData());
        QVERIFY2(!errors.contains("termination signal"), errors.right(2000).constData());
        WaitForFirstLine(program, &errors);
        SignalAndTimeEnd(program, &errors, {SIGTERM}, StateWait::kMs);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!QFileInfo::exists(Path(QStringLiteral("bin/Test.dmp"))),
                 ReadFile(QStringLiteral("bin/Test.dmp")).constData());
        const QStringList cores = CoresInProgramFolder();
        QVERIFY2(cores.isEmpty(), qPrintable(cores.join(QLatin1Char(' '))));
        QVERIFY2(!errors.contains("program end: the process was ended from outside the program"),
                 errors.right(2000).constData());
        if (windowUp) {
            const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
            QVERIFY2(data.contains(kRenamed), data.constData());
        }
        CheckNothingLeft();
    }

    // A library's exit() on the window's thread inside the program's end (the close of a termination signal, as it
    // closes the windows): the end, entered again there, goes on and is whole: the data manager's threads stopped
    // and its log closed after the exit, with the library's status, the rename on disk.
    void exitInsideTheEnd()
    {
        QProcess program;
        Library library;
        library.inClose = "1";
        StartWithLibrary(program, library);
        QByteArray errors;
        WaitForRenameThenASecond(program, &errors);
        ::kill(pid_t(program.processId()), SIGTERM);
        CheckOwnEnd(program, &errors);
        const int exited = errors.indexOf("exit from a library: 3");
        QVERIFY2(exited > errors.indexOf("ORV3.0----CloseForSessionEnd"), errors.right(2000).constData());
        QVERIFY2(errors.indexOf("data manager: its threads stopped, the log closed and the device lists written", exited)
                     > exited,
                 errors.mid(exited).left(2000).constData());
        const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(data.contains(kRenamed), data.constData());
        QVERIFY(ReadFile(QStringLiteral("journal.txt")).contains("\nquit"));
    }
};

QTEST_GUILESS_MAIN(TestTerminationExit)
#include "tst_terminationexit.moc"
