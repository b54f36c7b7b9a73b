// The ORV3 program ended by exit() from a library (loaded with LD_PRELOAD, calling exit(3) on a thread of its own), as
// a maker's library may: during the start and with the main window up and a group's rename waiting for the save
// thread. The program takes the exit over as its own end before any exit handler runs (a library's, Qt SQL's list of
// connections): it ends with that status, writes no crash report, and what waited is on disk.
#include "terminationrig.h"

#include "../statewait.h"

class TestTerminationExit : public QObject, public TerminationRig
{
    Q_OBJECT

    static constexpr int kCode = 3;

    // The program started with the library: `when` is "<ms>,<code>", ms 0 for an exit once "exit-now" exists, or
    // `inClose` as the program closes its windows.
    void StartWithLibrary(QProcess &program, const QString &when, bool inClose = false)
    {
        // Start() passes this process's environment on.
        qputenv("LD_PRELOAD", EXIT_FROM_LIBRARY);
        qputenv("EXIT_FROM_LIBRARY", when.toLatin1());
        qputenv("EXIT_FROM_LIBRARY_FILE", QFile::encodeName(Path(QStringLiteral("exit-now"))));
        if (inClose)
            qputenv("EXIT_FROM_LIBRARY_IN_CLOSE", "1");
        Start(program, Run());
        for (const char *name : {"LD_PRELOAD", "EXIT_FROM_LIBRARY", "EXIT_FROM_LIBRARY_FILE", "EXIT_FROM_LIBRARY_IN_CLOSE"})
            qunsetenv(name);
    }

    // Ended by the program's own end, with the library's status, no crash report, nothing left running.
    void CheckOwnEnd(QProcess &program, QByteArray *errors)
    {
        const bool ended = program.waitForFinished(StateWait::kMs);
        *errors += program.readAllStandardError();
        if (!ended) {
            program.kill();
            program.waitForFinished(StateWait::kMs);
        }
        QVERIFY2(ended, errors->right(2000).constData());
        QVERIFY2(errors->contains("exit from a library: 3"), errors->right(2000).constData());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, errors->right(2000).constData());
        QVERIFY2(program.exitCode() == kCode, errors->right(2000).constData());
        QVERIFY2(!QFileInfo::exists(Path(QStringLiteral("bin/Test.dmp"))),
                 ReadFile(QStringLiteral("bin/Test.dmp")).constData());
        QVERIFY2(errors->contains("program end: the process was ended from outside the program"),
                 errors->right(2000).constData());
        CheckNothingLeft();
    }

private slots:
    void initTestCase() { SetUpRunFolder(); }
    void init()
    {
        WriteUserFiles();
        QFile::remove(Path(QStringLiteral("bin/Test.dmp")));
        QFile::remove(Path(QStringLiteral("exit-now")));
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
        StartWithLibrary(program, QStringLiteral("%1,%2").arg(afterMs).arg(kCode));
        QByteArray errors;
        CheckOwnEnd(program, &errors);
        // The stored devices are as they were, or as written by the close of a window that came up.
        const QByteArray now = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(now == devices || now.contains("DevName=\"Away\""), now.constData());
    }

    // The window up, a group renamed a moment ago (the change waits for the save thread): the rename is on disk.
    void exitWithTheWindowUp()
    {
        QProcess program;
        StartWithLibrary(program, QStringLiteral("0,%1").arg(kCode));
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("unattended: group 1 renamed") || program.state() != QProcess::Running;
                     },
                     StateWait::kMs),
                 errors.right(2000).constData());
        WriteFile(QStringLiteral("exit-now"), "now");
        CheckOwnEnd(program, &errors);
        const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(data.contains(kRenamed), data.constData());
        // Through the window's close: the backup program was asked to quit.
        QVERIFY(ReadFile(QStringLiteral("journal.txt")).contains("\nquit"));
    }

    // A library's exit() on the window's thread inside the program's end (the close of a termination signal, as it
    // closes the windows): the end, entered again there, goes on and is whole: the data manager's threads stopped
    // and its log closed after the exit, with the library's status, the rename on disk.
    void exitInsideTheEnd()
    {
        QProcess program;
        StartWithLibrary(program, QStringLiteral("0,%1").arg(kCode), true);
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
