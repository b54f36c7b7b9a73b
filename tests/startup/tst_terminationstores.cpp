// What the ORV3 program's end writes, whatever holds it: every store before the end's first wait (a backup program
// that ignores its quit, killed then), what the start took out of a store kept through the start's deadline (an
// adapter's set-up that holds the start), and the data manager's stores let go when a device module was left running
// (its log closed, a log-out's new copy started after that). The hub tests' scriptable adapter stands in for every
// make (FAKEHUB_SCRIPT).
#include "terminationrig.h"

#include "../statewait.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

constexpr char kKeptNotice[] = "Kept by the last close";

// Rows in the operation log's tables of ProcessInfo.db, -1 when it does not open.
int OperationRows(const QString &database)
{
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            rows = 0;
            QSqlQuery tables(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE '%operater'"), db);
            while (tables.next()) {
                QSqlQuery count(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(tables.value(0).toString()), db);
                if (count.next())
                    rows += count.value(0).toInt();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return rows;
}

} // namespace

class TestTerminationStores : public QObject, public TerminationRig
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SetUpRunFolder();
        if (!QTest::currentTestFailed())
            UseFakeAdapter(QStringLiteral(HUB_FAKE_ADAPTER));
    }
    void init() { WriteUserFiles(); }
    void cleanup()
    {
        qunsetenv("FAKEHUB_SCRIPT");
        qunsetenv("FAKEHUB_JOURNAL");
    }

    // A group's rename waiting for the save thread, a backup program that ignores its quit: a TERM, and SIGKILL the
    // moment the end asks the backup program to quit (its first wait, which a session's end may cut short with a
    // kill): the rename and the layout are on disk already.
    void savedBeforeTheEndsFirstWait()
    {
        qputenv("FAKEHUB_SCRIPT", "refuse=1");
        QProcess program;
        Run run;
        run.backupIgnoresQuit = true;
        Start(program, run);
        QByteArray errors;
        WaitForRenameThenASecond(program, &errors);
        if (QTest::currentTestFailed()) {
            program.kill();
            program.waitForFinished(StateWait::kMs);
            return;
        }
        ::kill(pid_t(program.processId()), SIGTERM);
        QElapsedTimer clock;
        clock.start();
        const bool asked = QTest::qWaitFor(
            [&] { return ReadFile(QStringLiteral("journal.txt")).contains("\nquit ignored") || program.state() != QProcess::Running; },
            StateWait::kMs);
        const qint64 askedIn = clock.elapsed();
        program.kill();
        program.waitForFinished(StateWait::kMs);
        errors += program.readAllStandardError();
        QVERIFY2(asked && ReadFile(QStringLiteral("journal.txt")).contains("\nquit ignored"), errors.right(2000).constData());
        qInfo("the backup program was asked to quit %lld ms after the signal, and the program killed then",
              static_cast<long long>(askedIn));
        const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(data.contains(kRenamed), data.constData());
        CheckLayoutKeepsTwoPanes("7");
        CheckNothingLeft();
    }

    // Notices an earlier close kept, and a TERM while an adapter's own set-up holds the start (a step that cannot
    // look at the request, ended by the start's deadline): the notices stay kept and are shown at the next start,
    // which lets go of them once shown. A notice the start told (a code page in the settings it cannot use) and the
    // window's loop never showed is kept too.
    void keptNoticesOutliveTheStartsDeadline_data()
    {
        QTest::addColumn<bool>("toldAtStart");
        QTest::newRow("kept notices") << false;
        QTest::newRow("and one told at the start") << true;
    }

    void keptNoticesOutliveTheStartsDeadline()
    {
        QFETCH(bool, toldAtStart);
        const QString kept = QStringLiteral("User/admin/pendingnotices.json");
        WriteFile(kept, QByteArray("[\"") + kKeptNotice + "\"]");
        const QByteArray config = ReadFile(QStringLiteral("User/Config.ini"));
        if (toldAtStart)
            WriteFile(QStringLiteral("User/Config.ini"), QByteArray(config).replace("[Basic]\n", "[Basic]\nCodePage=NOPE42\n"));
        qputenv("FAKEHUB_SCRIPT", "init-ms=60000");
        QProcess program;
        Start(program, Run());
        QByteArray errors;
        QVERIFY2(WaitForLine(program, &errors, "fake adapter: its set-up holds the load", StateWait::kMs),
                 errors.right(2000).constData());
        const qint64 endedIn = SignalAndTimeEnd(program, &errors, {SIGTERM}, StateWait::kMs);
        WriteFile(QStringLiteral("User/Config.ini"), config);
        QVERIFY(endedIn >= 0);
        QVERIFY2(errors.contains("start: a termination signal not taken up within"), errors.right(2000).constData());
        QVERIFY2(ReadFile(kept).contains(kKeptNotice), errors.right(2000).constData());
        QVERIFY(!errors.contains(QByteArray("TipsDlg: ") + kKeptNotice));
        QVERIFY2(ReadFile(kept).contains("NOPE42") == toldAtStart, ReadFile(kept).constData());

        // The next start shows it once and lets go of it.
        qputenv("FAKEHUB_SCRIPT", "refuse=1");
        QProcess next;
        Start(next, Run());
        QByteArray nextErrors;
        QVERIFY2(WaitForLine(next, &nextErrors, QByteArray("TipsDlg: ") + kKeptNotice, StateWait::kMs),
                 nextErrors.right(2000).constData());
        WAIT_VERIFY(!QFileInfo::exists(Path(kept)));
        QVERIFY(SignalAndTimeEnd(next, &nextErrors, {SIGTERM}, StateWait::kMs) >= 0);
        QCOMPARE(nextErrors.count(QByteArray("TipsDlg: ") + kKeptNotice), 1);
        QVERIFY(!QFileInfo::exists(Path(kept)));
        CheckNothingLeft();
    }

    // An adapter whose login never returns leaves the login queue's thread running at the end: the data manager's
    // own threads stop all the same, its log is closed with its write-ahead file emptied (the rows it accepted in
    // the database), the device lists are written, and a log-out's new copy starts only after that.
    void storesLetGoWithAModuleLeftRunning_data()
    {
        QTest::addColumn<bool>("logOut");
        QTest::newRow("TERM") << false;
        QTest::newRow("log-out") << true;
    }

    void storesLetGoWithAModuleLeftRunning()
    {
        QFETCH(bool, logOut);
        qputenv("FAKEHUB_SCRIPT", "login-ms=600000");
        qputenv("FAKEHUB_JOURNAL", QFile::encodeName(Path(QStringLiteral("adapter.txt"))));
        QFile::remove(Path(QStringLiteral("adapter.txt")));
        QProcess program;
        Run run;
        if (logOut)
            run.quitOnFileCode = 773;
        Start(program, run);
        QByteArray errors;
        // The end once the rename waits and the login that never returns has begun.
        WaitForRenameThenASecond(program, &errors);
        if (!QTest::currentTestFailed()
            && !QTest::qWaitFor([this] { return ReadFile(QStringLiteral("adapter.txt")).contains("login 127.0.0.1 "); },
                                StateWait::kMs))
            QTest::qFail(ReadFile(QStringLiteral("adapter.txt")).append(errors.right(2000)).constData(), __FILE__,
                         __LINE__);
        if (QTest::currentTestFailed()) {
            program.kill();
            program.waitForFinished(StateWait::kMs);
            return;
        }
        if (logOut) {
            QuitNow();
            QVERIFY2(program.waitForFinished(StateWait::kMs), errors.right(2000).constData());
        } else {
            QVERIFY(SignalAndTimeEnd(program, &errors, {SIGTERM}, StateWait::kMs) >= 0);
        }
        errors += program.readAllStandardError();
        const int restarted = errors.indexOf("restarted pid ");
        if (restarted >= 0)
            ::kill(pid_t(errors.mid(restarted + 14).split('\n').first().trimmed().toLongLong()), SIGKILL);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), logOut ? (773 & 0xff) : 0);
        const QByteArray tail = errors.mid(errors.indexOf("ORV3.0----CloseAllWork"));
        QVERIFY2(tail.contains("hub: the close gave up waiting on the login thread"), tail.constData());
        if (!logOut) {
            // The log closed: its write-ahead file emptied into the database, which holds the rows it accepted (the
            // log-in's line).
            const QFileInfo wal(Path(QStringLiteral("User/ProcessInfo.db-wal")));
            QVERIFY2(!wal.exists() || wal.size() == 0, qPrintable(QStringLiteral("write-ahead file of %1 bytes").arg(wal.size())));
            QVERIFY(OperationRows(Path(QStringLiteral("User/ProcessInfo.db"))) > 0);
        }
        const int letGo = tail.indexOf("data manager: its threads stopped, the log closed and the device lists written");
        QVERIFY2(letGo >= 0, tail.constData());
        const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(data.contains(kRenamed), data.constData());
        if (logOut) {
            // The new copy was started, after this one's stores let go.
            QVERIFY2(restarted >= 0, tail.constData());
            QVERIFY2(tail.indexOf("restarted pid ") > letGo, tail.constData());
        }
        CheckNothingLeft();
    }
};

QTEST_GUILESS_MAIN(TestTerminationStores)
#include "tst_terminationstores.moc"
