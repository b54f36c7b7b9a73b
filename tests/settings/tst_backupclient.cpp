#include "../mainwindow/capturestderr.h"
#include "archiver.h"
#include "archiverjournal.h"
#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "settings/backupportholder.h"
#include "settings/backupprocess.h"
#include "settings/client.h"
#include "widgets/messagedialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace ArchiverTest;

namespace {

// A clock the test moves; it counts how often the watchdog read it.
struct FakeClock
{
    // Counted in seconds: a limit of 45 s is reached at 1000000 + 45. Both fields are atomic, so
    // the client may read the clock from another thread while the test's timer moves it.
    std::atomic<quint32> now{1000000};
    std::atomic<int> reads{0};
};

// Cleared by init(), so that a switch set in one row does not reach the program of the next. The
// log and port variables are not listed because init() gives them a new value each time.
const char *const kSwitches[] = {ARCHIVER_ENV_IGNORE_QUIT, ARCHIVER_ENV_NO_LISTEN, ARCHIVER_ENV_EXIT_AFTER,
                                 ARCHIVER_ENV_REPLY_DELAY, ARCHIVER_ENV_REPLY_GARBAGE};

// The state lives in the application-wide context, not in the client, so it outlasts each client
// and has to be reset between tests. Tests also write through this reference to play the main
// window's part in a close.
AppRunState &RunState()
{
    return CAppContext::GetInstance()->m_runState;
}

// Kills a process for real after a limit unless told it is no longer needed: a wait under test that never
// ends becomes a failure instead of a hang.
class Rescuer
{
public:
    // Uses a thread of its own rather than a timer, so the limit also holds while the calling
    // thread is blocked and runs no event loop.
    Rescuer(qint64 pid, int ms)
        : m_thread([this, pid, ms] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate form returns false only when the time is up and m_done is still unset,
            // so a spurious wake-up does not kill the process. It also checks m_done before the
            // first wait, so a Finish() that comes before the thread gets here is not missed.
            if (!m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; })) {
                m_rescued = true;
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        })
    {
    }
    // Destroying a std::thread that is still joinable ends the whole program, so the thread is
    // joined here when a failed check leaves the test early.
    ~Rescuer() { Finish(); }
    // True when the limit was reached and the process killed.
    bool Finish()
    {
        {
            // Set under the mutex so that it cannot fall between the thread's check of m_done and
            // its going to sleep. The notification would then be lost and the join would last the
            // full limit.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        // After the first call the thread is no longer joinable, so a second call, such as the
        // destructor's, just returns the same answer.
        if (m_thread.joinable())
            m_thread.join();
        // Read without the lock: the join has ended the one thread that writes it.
        return m_rescued;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_rescued = false;
    // Must stay the last member. Members are built in the order of declaration and the thread
    // starts running at once, so the mutex, the condition and both flags have to exist before it.
    std::thread m_thread;
};

} // namespace

// Records each wait notice at the moment it is shown.
class NoticeWatcher : public QObject
{
public:
    // Only this counter is reset by init(); the other two fields keep what the latest notice left
    // in them, so look at shown first.
    int shown = 0;
    QString text;
    // Starts as true so that a test expecting no close button fails if no notice was ever looked
    // at.
    bool closeButtonShown = true;

protected:
    // Installed on the application, so it sees the events of the notice without knowing the dialog
    // in advance. Recording at the Show event is needed because QuitBackup() returns only after
    // the notice is gone, too late for the test to look at it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *notice = qobject_cast<CMessageDialog *>(watched);
        if (notice && event->type() == QEvent::Show) {
            ++shown;
            text = notice->findChild<QLabel *>(QStringLiteral("m_labelText"))->text();
            closeButtonShown = false;
            // isHidden() asks about the button itself, while isVisible() would also depend on its
            // parents. One button that is not hidden is enough to set the flag.
            for (QToolButton *button : notice->findChildren<QToolButton *>())
                closeButtonShown = closeButtonShown || !button->isHidden();
        }
        // Watches only: false lets the event go on to its receiver.
        return false;
    }
};

// Qt Test runs each test slot once per row of its _data slot, with init() before and cleanup()
// after each row. The slots may therefore run singly or in any order, as long as whatever they
// change outside the members below is put back.
class TestBackupClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void startStatesAndNoConnection_data();
    void startStatesAndNoConnection();
    void commandReplies_data();
    void commandReplies();
    void twoCommandsTwoConnections();
    void nothingSentWithoutAStartedProgram();
    void failedStartThenLaterStart();
    void closeWaitsForTheProgram_data();
    void closeWaitsForTheProgram();
    void ignoredQuitKilledAtTheLimit_data();
    void ignoredQuitKilledAtTheLimit();
    void neverListeningKilledAtOnce_data();
    void neverListeningKilledAtOnce();
    void quitOutsideACloseKeepsTheWindow();
    void programEndingByItself_data();
    void programEndingByItself();
    void programThatDoesNotEndIsLeft_data();
    void programThatDoesNotEndIsLeft();
    void clientGoingAsksTheProgramToQuit();
    void linkSettingsFromConfig();
    void linkPortFromTheEnvironment_data();
    void linkPortFromTheEnvironment();
    void programLeftOnThePort_data();
    void programLeftOnThePort();
    void freePortTakenAtEachStart();
    void unrelatedListenerOnThePort();
    void portHolderFromTheSocketTables_data();
    void portHolderFromTheSocketTables();
    void everyPromptHasAnEnglishText_data();
    void everyPromptHasAnEnglishText();

private:
    CClient *MakeClient();
    // Starts the program and points the client at the port it took.
    bool StartLinked(bool timeRecord);
    // Waits for the connection to close, which marks the end of one command's exchange. Call it
    // after a send that succeeded: without a connection it returns true at once and proves
    // nothing.
    bool ReplyHandled() { return QTest::qWaitFor([this] { return !m_client->IsConnected(); }, 20000); }

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_journal;
    std::unique_ptr<CClient> m_client;
    NoticeWatcher m_notices;
    // The keys of the prompts, not their translated texts.
    QStringList m_tips;
    int m_statusSignals = 0;
    // The arguments of sig_closeRequest in order: logout, then whether to ask the user.
    QList<QPair<bool, bool>> m_closeRequests;
};

void TestBackupClient::initTestCase()
{
    qApp->installEventFilter(&m_notices);
}

void TestBackupClient::init()
{
    // Replacing the directory deletes the previous one with its journal, so line counts start from
    // zero in each row.
    m_dir.reset(new QTemporaryDir);
    m_journal = m_dir->filePath(QStringLiteral("journal.txt"));
    qputenv(ARCHIVER_ENV_LOG, m_journal.toLocal8Bit());
    // Port 0 lets the program take whatever port is free, so a test does not depend on a fixed
    // one. StartLinked() reads the number back from the journal.
    qputenv(ARCHIVER_ENV_PORT, "0");
    for (const char *name : kSwitches)
        qunsetenv(name);
    // The values used below: 0 when no program runs, 2 after a start with TimeRecord or a start
    // command, 3 after a start with NoTimeRecord or a pause.
    RunState().backupState = 0;
    RunState().closePending = false;
    RunState().closeLogout = false;
    m_notices.shown = 0;
    m_tips.clear();
    m_statusSignals = 0;
    m_closeRequests.clear();
}

void TestBackupClient::cleanup()
{
    // The kill signal is static and would stay at 0 after programThatDoesNotEndIsLeft(). It is put
    // back before the client goes, because the client's end may have to kill a program that is
    // still running.
    CBackupProcess::SetKillSignal(SIGKILL);
    m_client.reset();
}

void TestBackupClient::cleanupTestCase()
{
    qApp->removeEventFilter(&m_notices);
    CAppContext::ReleaseInstance();
}

// The returned pointer is only borrowed: m_client owns the client until cleanup() or the next
// call. ORV3_RUN_DIR has to be set for the run, as the program is looked for in its bin folder.
CClient *TestBackupClient::MakeClient()
{
    m_client.reset(new CClient);
    m_client->SetProgramFolder(qEnvironmentVariable("ORV3_RUN_DIR") + QStringLiteral("/bin"));
    m_client->SetUserNameSource([] { return QStringLiteral("operator 7"); });
    m_client->SetPrompt([this](const QString &key) { m_tips << key; });
    connect(m_client.get(), &CClient::sig_BackStatusChange, this, [this] { ++m_statusSignals; });
    // What the main window's close routine does when re-entered without a question.
    connect(m_client.get(), &CClient::sig_closeRequest, this, [this](bool logout, bool ask) {
        m_closeRequests << qMakePair(logout, ask);
        // Closes the windows only once the program is gone. quitOutsideACloseKeepsTheWindow()
        // relies on this: a wrong close request would make its visible window disappear.
        if (RunState().backupState == 0)
            QApplication::closeAllWindows();
    });
    return m_client.get();
}

// Switches for the program must be in the environment before this call. On false the client exists
// all the same, but the program is missing or has not reported its port.
bool TestBackupClient::StartLinked(bool timeRecord)
{
    MakeClient()->StartBackup(timeRecord);
    if (!m_client->HasProgram() || !WaitForLines(m_journal, "listen "))
        return false;
    // Starts from the present settings so that only the port changes and the quit limit stays. The
    // port can be set only now, since the program chose it after its start.
    BackupLinkSettings link = m_client->LinkSettings();
    link.port = ListenPort(m_journal);
    m_client->SetLinkSettings(link);
    return true;
}

void TestBackupClient::startStatesAndNoConnection_data()
{
    QTest::addColumn<bool>("timeRecord");
    QTest::addColumn<int>("state");
    QTest::newRow("TimeRecord") << true << 2;
    QTest::newRow("NoTimeRecord") << false << 3;
}

void TestBackupClient::startStatesAndNoConnection()
{
    QFETCH(bool, timeRecord);
    QFETCH(int, state);
    QVERIFY(StartLinked(timeRecord));
    QCOMPARE(RunState().backupState.load(), state);
    QCOMPARE(Journal(m_journal).first(),
             QByteArray("start operator 7 ") + (timeRecord ? "TimeRecord" : "NoTimeRecord"));
    // The program folder's own program, by its full path.
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(m_client->ProgramId())).canonicalFilePath(),
             QFileInfo(m_client->ProgramPath()).canonicalFilePath());
    // No connection at start, and nothing listens beyond the loopback address.
    QCOMPARE(CountLines(m_journal, "connection "), 0);
    QVERIFY(!m_client->IsConnected());
    const QStringList listening = ListeningSockets(m_client->ProgramId());
    QCOMPARE(listening.size(), 1);
    QVERIFY2(listening.first().startsWith(QLatin1String("0100007F:")), qPrintable(listening.first()));
    // The client's side only connects; the test process itself must hold no listening socket.
    QVERIFY(ListeningSockets(QCoreApplication::applicationPid()).isEmpty());
}

void TestBackupClient::commandReplies_data()
{
    QTest::addColumn<bool>("timeRecord");
    QTest::addColumn<QByteArray>("replyGarbage");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("stateAfter");
    QTest::addColumn<int>("statusSignals");
    QTest::newRow("pause") << true << QByteArray() << 1 << QByteArray("command qprocess::pause") << 3 << 1;
    QTest::newRow("resume sends start") << false << QByteArray() << 0 << QByteArray("command qprocess::start") << 2 << 1;
    QTest::newRow("restart changes nothing") << true << QByteArray() << 4 << QByteArray("command qprocess::restart") << 2 << 0;
    QTest::newRow("restart when paused") << false << QByteArray() << 4 << QByteArray("command qprocess::restart") << 3 << 0;
    // Starts at 3 and sends a pause, whose proper reply would also leave 3. Ending at 2 with one
    // signal can therefore come only from the unreadable reply being taken as a start.
    QTest::newRow("garbage counts as start") << false << QByteArray("1") << 1 << QByteArray("command qprocess::pause") << 2 << 1;
}

void TestBackupClient::commandReplies()
{
    QFETCH(bool, timeRecord);
    QFETCH(QByteArray, replyGarbage);
    QFETCH(int, code);
    QFETCH(QByteArray, received);
    QFETCH(int, stateAfter);
    QFETCH(int, statusSignals);
    // Has to come before StartLinked(), as the program gets its environment when it is started.
    if (!replyGarbage.isEmpty())
        qputenv(ARCHIVER_ENV_REPLY_GARBAGE, replyGarbage);
    QVERIFY(StartLinked(timeRecord));
    const int stateBefore = RunState().backupState;
    bool sent = false;
    switch (code) {
    case 0: sent = m_client->SendStart(); break;
    case 1: sent = m_client->SendPause(); break;
    default: sent = m_client->SendRestart(); break;
    }
    QVERIFY(sent);
    // The state follows the reply, never the request.
    QCOMPARE(RunState().backupState.load(), stateBefore);
    // Still connected means the reply is outstanding, so the unchanged state above was seen
    // between request and reply.
    QVERIFY(m_client->IsConnected());
    QVERIFY(ReplyHandled());
    QCOMPARE(RunState().backupState.load(), stateAfter);
    QCOMPARE(m_statusSignals, statusSignals);
    QCOMPARE(CountLines(m_journal, "command "), 1);
    QVERIFY(Journal(m_journal).contains(received));
    // Resuming goes out as qprocess::start, so no row may leave a resume command in the journal.
    QCOMPARE(CountLines(m_journal, "command qprocess::resum"), 0);
}

void TestBackupClient::twoCommandsTwoConnections()
{
    QVERIFY(StartLinked(true));
    QVERIFY(m_client->SendPause());
    QVERIFY(ReplyHandled());
    QCOMPARE(RunState().backupState.load(), 3);
    // What the main window's relay does with the pages' code 4.
    m_client->RunBackupCommand(4);
    QVERIFY(ReplyHandled());
    QVERIFY(WaitForLines(m_journal, "command qprocess::restart"));
    // Connections are not reused: the pause and the restart make one each.
    QCOMPARE(CountLines(m_journal, "connection "), 2);
    // Any other code does nothing.
    m_client->RunBackupCommand(5);
    m_client->RunBackupCommand(-1);
    QVERIFY(!m_client->IsConnected());
    QCOMPARE(CountLines(m_journal, "connection "), 2);
    QCOMPARE(RunState().backupState.load(), 3);
    // The one signal is the pause's. The restart leaves the state at 3 and signals nothing, and
    // codes 5 and -1 are not sent at all.
    QCOMPARE(m_statusSignals, 1);
}

void TestBackupClient::nothingSentWithoutAStartedProgram()
{
    // A program the client did not start listens; a client that never started one sends it nothing.
    QProcess standIn;
    standIn.setProcessChannelMode(QProcess::ForwardedChannels);
    standIn.start(StandInPath(), {QStringLiteral("x"), QStringLiteral("TimeRecord")});
    QVERIFY(standIn.waitForStarted(20000));
    QVERIFY(WaitForLines(m_journal, "listen "));
    MakeClient();
    // The port is the right one and something listens on it, so a connection would succeed if
    // tried. What holds the client back is that it started no program itself.
    BackupLinkSettings link;
    link.port = ListenPort(m_journal);
    m_client->SetLinkSettings(link);
    QVERIFY(!m_client->SendRestart());
    m_client->RunBackupCommand(4);
    QVERIFY(!m_client->SendPause());
    QVERIFY(!m_client->QuitBackup());
    QCOMPARE(RunState().backupState.load(), 0);
    // Ended and waited for before the count, so the journal can no longer grow and a count of 0 is
    // final.
    standIn.kill();
    QVERIFY(standIn.waitForFinished(20000));
    QCOMPARE(CountLines(m_journal, "connection "), 0);
    QCOMPARE(m_notices.shown, 0);
}

void TestBackupClient::failedStartThenLaterStart()
{
    // The program is looked for in the program folder only, never through PATH.
    QTemporaryDir folder;
    const QByteArray oldPath = qgetenv("PATH");
    // The program's folder goes to the front of PATH, so a lookup through PATH would surely find
    // it and the start would wrongly succeed.
    qputenv("PATH", QFileInfo(StandInPath()).absolutePath().toLocal8Bit() + ':' + oldPath);
    MakeClient()->SetProgramFolder(folder.path());
    // True even though nothing was started: the result does not tell whether a program runs. Ask
    // HasProgram() for that.
    QVERIFY(m_client->StartBackup(true));
    qputenv("PATH", oldPath);
    QCOMPARE(m_tips, QStringList{QStringLiteral("Tip.Start backup error!")});
    QCOMPARE(RunState().backupState.load(), 0);
    QVERIFY(!m_client->HasProgram());
    QVERIFY(Journal(m_journal).isEmpty());

    // Once the program is there, the next start starts it.
    QVERIFY(QFile::link(StandInPath(), folder.filePath(QStringLiteral("Archiver3"))));
    // The same client succeeds now, so a failed start leaves nothing behind that blocks the next
    // one. The tip count of 1 below is still the first failure's.
    QVERIFY(m_client->StartBackup(true));
    QVERIFY(m_client->HasProgram());
    QCOMPARE(RunState().backupState.load(), 2);
    QVERIFY(WaitForLines(m_journal, "start operator 7 TimeRecord"));
    QCOMPARE(m_tips.size(), 1);
}

void TestBackupClient::closeWaitsForTheProgram_data()
{
    QTest::addColumn<bool>("logout");
    QTest::newRow("close button") << false;
    QTest::newRow("logout") << true;
}

void TestBackupClient::closeWaitsForTheProgram()
{
    QFETCH(bool, logout);
    QVERIFY(StartLinked(true));
    // The close routine's part before the quit.
    RunState().closeLogout = logout;
    RunState().closePending = true;
    // Returns only after the program has ended, so the checks below need no waiting.
    QVERIFY(m_client->QuitBackup());
    QCOMPARE(m_notices.shown, 1);
    QCOMPARE(m_notices.text, CInitLanguage::Translate(QStringLiteral("Tip.Waite for backup process to quit!")));
    QVERIFY(!m_notices.closeButtonShown);
    QVERIFY(Journal(m_journal).contains("quit"));
    QVERIFY(!m_client->HasProgram());
    QCOMPARE(RunState().backupState.load(), 0);
    // The first value is closeLogout handed back, so a logout goes on as a logout; the second is
    // false, so the close resumes without a question.
    QCOMPARE(m_closeRequests, (QList<QPair<bool, bool>>{qMakePair(logout, false)}));
    QVERIFY(m_tips.isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestBackupClient::ignoredQuitKilledAtTheLimit_data()
{
    QTest::addColumn<bool>("injectedClock");
    // This row proves the default limit of 45 s without waiting for it; the other one runs on the
    // real clock with a limit of 3 s.
    QTest::newRow("45 s on an injected clock") << true;
    QTest::newRow("limit shortened to 3 s") << false;
}

void TestBackupClient::ignoredQuitKilledAtTheLimit()
{
    QFETCH(bool, injectedClock);
    qputenv(ARCHIVER_ENV_IGNORE_QUIT, "1");
    QVERIFY(StartLinked(true));
    const qint64 pid = m_client->ProgramId();
    // Shared with the callback by value, because the client keeps the callback until cleanup(),
    // after this function's locals are gone.
    auto clock = std::make_shared<FakeClock>();
    if (injectedClock) {
        m_client->SetClock([clock] {
            ++clock->reads;
            return clock->now.load();
        });
    } else {
        BackupLinkSettings link = m_client->LinkSettings();
        link.quitLimitSec = 3; // long enough for the program to take the quit on a loaded machine
        m_client->SetLinkSettings(link);
    }
    RunState().closePending = true;

    // Moves the clock once the notice is up: one whole check at 44 s kills nothing, 45 s kills.
    int stage = 0;
    // Example: with 5 reads counted here, the driver waits for 7. Read 6 sees 44 s, and by read 7
    // the check that belongs to it is over, so a kill at 44 s would already show.
    int readsAt44 = 0;
    bool aliveAt44 = false;
    QTimer driver;
    // Nothing moves until the notice is up, since 44 and 45 s are meant from a wait that began at
    // 1000000. The timer fires inside QuitBackup(), which keeps handling events while it waits.
    connect(&driver, &QTimer::timeout, this, [&] {
        if (!injectedClock || m_notices.shown == 0)
            return;
        if (stage == 0) {
            readsAt44 = clock->reads;
            clock->now = 1000000 + 44;
            stage = 1;
        } else if (stage == 1 && clock->reads >= readsAt44 + 2) {
            aliveAt44 = m_client->HasProgram() && m_closeRequests.isEmpty();
            clock->now = 1000000 + 45;
            stage = 2;
        }
    });
    driver.start(10);
    // Should the client never kill it, the test ends it rather than hang.
    bool rescued = false;
    QTimer::singleShot(90000, this, [&] {
        rescued = true;
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    });
    QVERIFY(m_client->QuitBackup());
    QVERIFY(!rescued);
    if (injectedClock) {
        QCOMPARE(stage, 2);
        QVERIFY(aliveAt44);
    }
    // Shows that the quit did arrive, so the program was killed for ignoring it and not because it
    // was never asked.
    QVERIFY(Journal(m_journal).contains("quit ignored"));
    QVERIFY(!m_client->HasProgram());
    QCOMPARE(m_closeRequests, (QList<QPair<bool, bool>>{qMakePair(false, false)}));
    // A program killed at the limit is not reported to the user as a breakdown.
    QVERIFY(m_tips.isEmpty());
    QCOMPARE(RunState().backupState.load(), 0);
}

void TestBackupClient::neverListeningKilledAtOnce_data()
{
    QTest::addColumn<bool>("closing");
    QTest::newRow("in a close") << true;
    QTest::newRow("outside a close") << false;
}

void TestBackupClient::neverListeningKilledAtOnce()
{
    QFETCH(bool, closing);
    // The program runs but takes no connections, so it cannot be asked to quit. The client then
    // ends it without a wait, which is why no notice is expected in either row.
    qputenv(ARCHIVER_ENV_NO_LISTEN, "1");
    ClosedPort closed;
    QVERIFY(closed.Port() > 0);
    MakeClient()->StartBackup(true);
    QVERIFY(m_client->HasProgram());
    BackupLinkSettings link;
    link.port = closed.Port();
    m_client->SetLinkSettings(link);
    RunState().closePending = closing;
    QVERIFY(m_client->QuitBackup());
    QCOMPARE(m_notices.shown, 0);
    QVERIFY(!m_client->HasProgram());
    QCOMPARE(RunState().backupState.load(), 0);
    // The close is resumed only if one was pending; otherwise the program is ended and nothing
    // more happens.
    QCOMPARE(m_closeRequests.size(), closing ? 1 : 0);
    QVERIFY(m_tips.isEmpty());
}

void TestBackupClient::quitOutsideACloseKeepsTheWindow()
{
    QVERIFY(StartLinked(true));
    QWidget mainWindow;
    mainWindow.show();
    m_client->SetNoticeParent(&mainWindow);
    // Code 3 of the pages' relay: the notice ends with the program, nothing closes.
    m_client->RunBackupCommand(3);
    QCOMPARE(m_notices.shown, 1);
    QVERIFY(!m_client->HasProgram());
    QVERIFY(m_closeRequests.isEmpty());
    QVERIFY(m_tips.isEmpty());
    QVERIFY(mainWindow.isVisible());
    QCOMPARE(RunState().backupState.load(), 0);
    // A later start starts a new program.
    m_client->StartBackup(false);
    QVERIFY(m_client->HasProgram());
    QCOMPARE(RunState().backupState.load(), 3);
    // Counts both starts, the first program's and this one's, as they write to the same journal.
    QVERIFY(WaitForLines(m_journal, "start ", 2));
}

void TestBackupClient::programEndingByItself_data()
{
    QTest::addColumn<bool>("closePending");
    QTest::newRow("while the program runs") << false;
    QTest::newRow("with a close pending") << true;
}

void TestBackupClient::programEndingByItself()
{
    QFETCH(bool, closePending);
    qputenv(ARCHIVER_ENV_EXIT_AFTER, "1");
    QVERIFY(StartLinked(true));
    RunState().closePending = closePending;
    // Set in both rows: with a close pending it must come back as the request's first value,
    // without one it must cause no request.
    RunState().closeLogout = true;
    QVERIFY(QTest::qWaitFor([this] { return !m_client->HasProgram(); }, 20000));
    QVERIFY(Journal(m_journal).contains("exit by itself"));
    QCOMPARE(RunState().backupState.load(), 0);
    // Counted since the client was made, so starting gives no signal and the one seen is the
    // program's end.
    QCOMPARE(m_statusSignals, 1);
    if (closePending) {
        QVERIFY(m_tips.isEmpty());
        QCOMPARE(m_closeRequests, (QList<QPair<bool, bool>>{qMakePair(true, false)}));
    } else {
        // The same end is a breakdown when nobody asked for it, and simply the awaited end when a
        // close is pending.
        QCOMPARE(m_tips, QStringList{QStringLiteral("Tip.The backup progress brake down!")});
        QVERIFY(m_closeRequests.isEmpty());
    }
}

// A client that goes while its program runs (a main window destroyed without its close) asks the program to
// quit, as every close does, instead of killing it.
void TestBackupClient::clientGoingAsksTheProgramToQuit()
{
    QVERIFY(StartLinked(true));
    const qint64 pid = m_client->ProgramId();
    // The destructor has delivered the quit by the time it returns, as the journal is read right
    // after it without waiting.
    m_client.reset();
    QVERIFY(Journal(m_journal).contains("quit"));
    // The entry in /proc stays for an ended child until its parent has collected it, so its
    // disappearance shows that the program both ended and was reaped.
    QVERIFY(QTest::qWaitFor([pid] { return !QFileInfo::exists(QStringLiteral("/proc/%1/stat").arg(pid)); }, 20000));
}

// A program that does not end on SIGKILL (stuck in uninterruptible I/O on a hung backup drive or network
// mount, modelled by a kill that sends no signal: the program then runs on exactly as such a one does) never
// holds up its end: each way the client ends it waits a bounded time, leaves it to init, says so in the debug
// output and goes on as after its end.
void TestBackupClient::programThatDoesNotEndIsLeft_data()
{
    QTest::addColumn<QByteArray>("way");
    QTest::newRow("watchdog in a close") << QByteArray("watchdog");
    QTest::newRow("close for a session's end") << QByteArray("now");
    QTest::newRow("no connection in a close") << QByteArray("deaf");
    QTest::newRow("client destroyed") << QByteArray("destroyed");
}

void TestBackupClient::programThatDoesNotEndIsLeft()
{
    QFETCH(QByteArray, way);
    ClosedPort closed;
    if (way == "deaf") {
        qputenv(ARCHIVER_ENV_NO_LISTEN, "1");
        QVERIFY(closed.Port() > 0);
        MakeClient()->StartBackup(true);
        BackupLinkSettings link;
        link.port = closed.Port();
        m_client->SetLinkSettings(link);
    } else {
        // A program that obeyed the quit would end by itself, and the kill that has no effect
        // would not be reached.
        qputenv(ARCHIVER_ENV_IGNORE_QUIT, "1");
        QVERIFY(StartLinked(true));
        BackupLinkSettings link = m_client->LinkSettings();
        link.quitLimitSec = 3;
        m_client->SetLinkSettings(link);
    }
    QVERIFY(m_client->HasProgram());
    const qint64 pid = m_client->ProgramId();
    // The client gives the program up, so the test has to kill and collect it, also when a check
    // fails. Declared before the Rescuer, it runs after the Rescuer's thread is joined, so that
    // thread cannot signal a pid that has been freed.
    auto reapForReal = qScopeGuard([pid] {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
    });
    // Signal 0 makes kill() only check that the process exists. Set after the start and undone in
    // cleanup().
    CBackupProcess::SetKillSignal(0);
    RunState().closePending = true;

    Rescuer rescuer(pid, 90000);
    QElapsedTimer clock;
    clock.start();
    // A failing QVERIFY inside the lambda leaves the lambda, not the test, so the stderr capture
    // still ends and the checks below still run.
    const QByteArray debug = CaptureStderr([&] {
        if (way == "now")
            QVERIFY(m_client->QuitBackupNow(1500));
        else if (way == "destroyed")
            m_client.reset();
        else
            QVERIFY(m_client->QuitBackup());
    });
    const qint64 ended = clock.elapsed();
    QVERIFY2(!rescuer.Finish(), "the end waited for the program until the test killed it");
    qInfo("ended in %lld ms", ended);
    QVERIFY2(debug.contains(QStringLiteral("backup program pid %1 has not ended").arg(pid).toLatin1())
                 && debug.contains("left to init"),
             debug.constData());
    // Still there: nothing killed it.
    QCOMPARE(::kill(static_cast<pid_t>(pid), 0), 0);
    // After the "destroyed" way m_client is empty and cannot be asked anything.
    if (way != "destroyed") {
        QVERIFY(!m_client->HasProgram());
        QCOMPARE(RunState().backupState.load(), 0);
        QCOMPARE(m_closeRequests, (QList<QPair<bool, bool>>{qMakePair(false, false)}));
        QVERIFY(m_tips.isEmpty());
    }
}

void TestBackupClient::linkSettingsFromConfig()
{
    // The run's own port (set for every test of this unit) is looked at below.
    const QByteArray runPort = qgetenv("ORV3_BACKUP_PORT");
    // The variable takes precedence over the file, so it must be absent for the file's values to
    // show. The guard puts it back even if a check fails.
    qunsetenv("ORV3_BACKUP_PORT");
    auto restore = qScopeGuard([runPort] { qputenv("ORV3_BACKUP_PORT", runPort); });
    const QString file = m_dir->filePath(QStringLiteral("Config.ini"));
    // The file does not exist yet, so these are the defaults.
    BackupLinkSettings s = LoadBackupLinkSettings(file);
    QCOMPARE(s.port, 9800);
    QCOMPARE(s.quitLimitSec, 45);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Backup]\nPort=9911\nQuitLimit=5\n");
    f.close();
    s = LoadBackupLinkSettings(file);
    QCOMPARE(s.port, 9911);
    QCOMPARE(s.quitLimitSec, 5);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 70000 is above the highest port, 65535, and a limit cannot be negative. Each bad value falls
    // back to its default of 9800 or 45, not to the value loaded before.
    f.write("[Backup]\nPort=70000\nQuitLimit=-3\n");
    f.close();
    s = LoadBackupLinkSettings(file);
    QCOMPARE(s.port, 9800);
    QCOMPARE(s.quitLimitSec, 45);
}

void TestBackupClient::linkPortFromTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<int>("port");
    QTest::newRow("a port over the file") << QByteArray("9912") << true << 9912;
    QTest::newRow("a port without a file") << QByteArray("9913") << false << 9913;
    QTest::newRow("0 asks for a free port") << QByteArray("0") << true << 0;
    // An unusable variable is ignored as if unset: the file's 9911 applies, and without a file the
    // default 9800. 0 is no such case, it is kept as a request for a free port.
    QTest::newRow("no number keeps the file") << QByteArray("port") << true << 9911;
    QTest::newRow("out of range keeps the file") << QByteArray("70000") << true << 9911;
    QTest::newRow("out of range, no file") << QByteArray("-1") << false << 9800;
}

void TestBackupClient::linkPortFromTheEnvironment()
{
    QFETCH(QByteArray, variable);
    QFETCH(bool, withFile);
    QFETCH(int, port);
    const QByteArray runPort = qgetenv("ORV3_BACKUP_PORT");
    auto restore = qScopeGuard([runPort] { qputenv("ORV3_BACKUP_PORT", runPort); });
    qputenv("ORV3_BACKUP_PORT", variable);
    const QString file = m_dir->filePath(QStringLiteral("Config.ini"));
    if (withFile) {
        // The inner scope closes the file, and so writes out its buffer, before the settings are
        // loaded.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Backup]\nPort=9911\n");
    }
    QCOMPARE(LoadBackupLinkSettings(file).port, port);
}

// A backup program left on the port by an earlier run is asked to quit through its own protocol; one that
// stays is reported, and no second program is started to fail on the taken port.
void TestBackupClient::programLeftOnThePort_data()
{
    QTest::addColumn<bool>("leftIgnoresQuit");
    QTest::newRow("left program quits") << false;
    QTest::newRow("left program stays") << true;
}

void TestBackupClient::programLeftOnThePort()
{
    QFETCH(bool, leftIgnoresQuit);
    const QString leftJournal = m_dir->filePath(QStringLiteral("left.txt"));
    int port = 0;
    {
        // The system picks a free port and the probe gives it up at the end of the scope. It has
        // to be known beforehand, because the left program and the new one must be set to the same
        // port.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QProcess left;
    // A separate environment gives the left program its own journal, so m_journal holds only what
    // the client's program writes.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral(ARCHIVER_ENV_PORT), QString::number(port));
    env.insert(QStringLiteral(ARCHIVER_ENV_LOG), leftJournal);
    if (leftIgnoresQuit)
        env.insert(QStringLiteral(ARCHIVER_ENV_IGNORE_QUIT), QStringLiteral("1"));
    left.setProcessEnvironment(env);
    left.start(StandInPath(), {QStringLiteral("earlier"), QStringLiteral("TimeRecord")});
    auto stopLeft = qScopeGuard([&left] {
        left.kill();
        left.waitForFinished(5000);
    });
    // Its state is read below: QProcess says Running only once it took in the start, whatever the program wrote.
    QVERIFY(left.waitForStarted(20000));
    QVERIFY(WaitForLines(leftJournal, "listen "));
    QCOMPARE(ListenPort(leftJournal), port);

    // The new program is told the client's port.
    qunsetenv(ARCHIVER_ENV_PORT);
    CClient *client = MakeClient();
    BackupLinkSettings link = client->LinkSettings();
    link.port = port;
    client->SetLinkSettings(link);
    client->StartBackup(true);

    // The command is spelled "quite" in this protocol. It is already in the journal here, so
    // StartBackup() waits for the request to arrive before it returns.
    QVERIFY(Journal(leftJournal).contains("command qprocess::quite"));
    if (leftIgnoresQuit) {
        QCOMPARE(m_tips, QStringList{QStringLiteral("Tip.The backup port is taken by another program!")});
        QVERIFY(!client->HasProgram());
        QCOMPARE(RunState().backupState.load(), 0);
        // No start line means that no second program was even tried. The left one still runs, as
        // the client does not kill a program it did not start.
        QCOMPARE(CountLines(m_journal, "start "), 0);
        QCOMPARE(left.state(), QProcess::Running);
        return;
    }
    QVERIFY(left.waitForFinished(10000));
    QVERIFY(m_tips.isEmpty());
    QVERIFY(client->HasProgram());
    QCOMPARE(RunState().backupState.load(), 2);
    QVERIFY(WaitForLines(m_journal, "listen "));
    QCOMPARE(ListenPort(m_journal), port);
    // The new program answers on that port.
    QVERIFY(client->SendPause());
    QVERIFY(WaitForLines(m_journal, "command qprocess::pause"));
}

// Asked for a free port, the client takes one at every start and gives it to the program it starts.
void TestBackupClient::freePortTakenAtEachStart()
{
    // Without its own port variable the program has to listen where the client tells it, so the
    // comparison of ports below shows that the client's choice was passed on.
    qunsetenv(ARCHIVER_ENV_PORT);
    qputenv("ORV3_BACKUP_PORT", "0");
    CClient *client = MakeClient();
    QCOMPARE(client->LinkSettings().port, 0);
    client->StartBackup(true);
    QVERIFY(client->HasProgram());
    QVERIFY(WaitForLines(m_journal, "listen "));
    // The 0 in the settings has been replaced by the port taken for this start, which later
    // commands then use.
    const int port = client->LinkSettings().port;
    QVERIFY(port > 0);
    QVERIFY(port != kArchiverDefaultPort);
    QCOMPARE(ListenPort(m_journal), port);
    QVERIFY(client->SendPause());
    QVERIFY(WaitForLines(m_journal, "command qprocess::pause"));
}

// Something else of this user's listens on the port (not a backup program): it is told nothing, not even
// connected to, the user hears of the taken port at once and no program is started.
void TestBackupClient::unrelatedListenerOnThePort()
{
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    CClient *client = MakeClient();
    BackupLinkSettings link = client->LinkSettings();
    link.port = other.serverPort();
    client->SetLinkSettings(link);
    QElapsedTimer clock;
    clock.start();
    client->StartBackup(true);
    const qint64 took = clock.elapsed();
    // A bound of one second shows that the client does not first wait for an answer to a quit.
    QVERIFY2(took < 1000, QByteArray::number(took).constData());
    QCOMPARE(m_tips, QStringList{QStringLiteral("Tip.The backup port is taken by another program!")});
    QVERIFY(!client->HasProgram());
    QCOMPARE(RunState().backupState.load(), 0);
    // Gives the event loop time to accept a connection, without which the check for none would
    // pass too early.
    QTest::qWait(200);
    QVERIFY(!other.hasPendingConnections());
}

// Who holds the port, judged from socket-table lines as /proc/net/tcp and tcp6 write them on this machine
// (little-endian words): only this user's backup program may be asked to quit. Another user's socket cannot
// be made here, so the owner's check is seen through these lines.
void TestBackupClient::portHolderFromTheSocketTables_data()
{
    const QByteArray header4 = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                               "timeout inode\n";
    const QByteArray header6 = "  sl  local_address                         remote_address                        st "
                               "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    auto row4 = [](const char *address, const char *state, int uid, int inode) {
        return QByteArray("   0: ") + address + " 00000000:0000 " + state
            + " 00000000:00000000 00:00000000 00000000  " + QByteArray::number(uid) + "        0 "
            + QByteArray::number(inode) + " 1 0000000000000000 100 0 0 10 0\n";
    };
    auto row6 = [](const char *address, int uid, int inode) {
        return QByteArray("   1: ") + address + " 00000000000000000000000000000000:0000 0A"
            + " 00000000:00000000 00:00000000 00000000  " + QByteArray::number(uid) + "        0 "
            + QByteArray::number(inode) + " 1 0000000000000000 100 0 0 10 0\n";
    };
    QTest::addColumn<QByteArray>("tables");
    QTest::addColumn<int>("holder");
    // Held as plain numbers so that the enum needs no registration with Qt's meta-type system to
    // be a test column.
    const int none = int(BackupPortHolder::None), own = int(BackupPortHolder::BackupProgram),
              other = int(BackupPortHolder::Other);
    // Port 9800 is 2648; uid 1000 is this user; inodes 1xx are backup programs, 2xx other programs.
    QTest::newRow("this user's backup program on 127.0.0.1") << header4 + row4("0100007F:2648", "0A", 1000, 101) << own;
    QTest::newRow("this user's backup program on any address") << header4 + row4("00000000:2648", "0A", 1000, 101) << own;
    // The inode belongs to a program with the right name, yet the uid 1001 decides: another user's
    // backup program counts as other.
    QTest::newRow("another user's backup program on 127.0.0.1") << header4 + row4("0100007F:2648", "0A", 1001, 102) << other;
    QTest::newRow("another user's backup program on any IPv6 address")
        << header6 + row6("00000000000000000000000000000000:2648", 1001, 103) << other;
    QTest::newRow("another user's on the mapped loopback")
        << header6 + row6("0000000000000000FFFF00000100007F:2648", 1001, 104) << other;
    QTest::newRow("this user's other program") << header4 + row4("0100007F:2648", "0A", 1000, 201) << other;
    // One foreign socket is enough: the answer is the backup program only if no other holder
    // shares the port.
    QTest::newRow("this user's backup program beside another user's socket")
        << header4 + row4("0100007F:2648", "0A", 1000, 101) + header6
            + row6("00000000000000000000000000000000:2648", 1001, 105)
        << other;
    // Hex 2649 is 9801, one above the port asked for.
    QTest::newRow("another port") << header4 + row4("0100007F:2649", "0A", 1001, 106) << none;
    QTest::newRow("a connection, not a listener") << header4 + row4("0100007F:2648", "01", 1001, 107) << none;
    QTest::newRow("127.0.0.2 and ::1 only")
        << header4 + row4("0200007F:2648", "0A", 1001, 108) + header6
            + row6("00000000000000000000000001000000:2648", 1001, 109)
        << none;
    // An address without a port and one that is not hex are passed over without giving a holder.
    QTest::newRow("damaged lines") << QByteArray("   0: 0100007F 00000000:0000 0A\n   x: zz:2648 0 0A a b c 1000 0 1\n")
                                   << none;
}

void TestBackupClient::portHolderFromTheSocketTables()
{
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        QSKIP("the lines are written as a little-endian machine writes them");
    QFETCH(QByteArray, tables);
    QFETCH(int, holder);
    // Takes the place of the lookup from a socket's inode to its program's name: 101 gives
    // Archiver3, 201 gives nc.
    const auto programOf = [](quint64 inode) {
        return inode >= 100 && inode < 200 ? QStringLiteral("Archiver3") : QStringLiteral("nc");
    };
    const QList<ListeningSocket> sockets = ParseListeningSockets(tables);
    QCOMPARE(int(JudgeBackupPortHolder(sockets, 9800, 1000, QStringLiteral("Archiver3"), programOf)), holder);
}

// No raw key reaches the user: the run folder's English language file has a text for every prompt the
// client shows.
void TestBackupClient::everyPromptHasAnEnglishText_data()
{
    QTest::addColumn<QString>("key");
    for (const char *key : {"Tip.Start backup error!", "Tip.Waite for backup process to quit!",
                            "Tip.The backup progress brake down!", "Tip.The backup port is taken by another program!"})
        QTest::newRow(key) << QString::fromLatin1(key);
}

void TestBackupClient::everyPromptHasAnEnglishText()
{
    QFETCH(QString, key);
    QFile file(qEnvironmentVariable("ORV3_RUN_DIR") + QStringLiteral("/Language/English.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    bool found = false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The '=' belongs to the comparison, so a longer key that merely begins with this one does
        // not match. The first match decides, and a key with nothing but blanks after it counts as
        // missing.
        if (line.startsWith(key.toUtf8() + '=')) {
            found = !line.mid(key.toUtf8().size() + 1).trimmed().isEmpty();
            break;
        }
    }
    QVERIFY2(found, qPrintable(key));
}

// Builds a QApplication, which the notices and the window of these tests need. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestBackupClient)
#include "tst_backupclient.moc"
