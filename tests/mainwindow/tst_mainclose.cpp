// The main window's close, its release sequence and its backup relays, over
// a program tree of its own with the backup program's stand-in in bin/.
#include "mainwindowfixture.h"
#include "capturestderr.h"
#include "archiver.h"
#include "archiverjournal.h"
#include "core/initlanguage.h"
#include "core/languagemanage.h"
#include "mainwindow/mainwidget.h"
#include "mainwindow/sessionsave.h"
#include "data/storedfile.h"
#include "data/storednotices.h"
#include "data/mydevicefiltermodel.h"
#include "data/mydevicelistmodel.h"
#include "users/userdevicemodel.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "hub/controllers/playbackhandle.h"
#include "media/decodemanager.h"
#include "data/datamanager.h"
#include "core/processexit.h"
#include "data/recordindexdb.h"
#include "terminationsignals.h"
#include "settings/storeplanpage.h"
#include "settings/systemmanagepage.h"
#include "widgets/messagedialog.h"
#include "widgets/tipsdlg.h"
#include "../statewait.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <unistd.h>

using namespace ArchiverTest;

namespace {

// The steps of the close and the release, and the stop requests, in order.
struct Steps
{
    std::mutex mutex;
    QStringList list;

    void Add(const QString &step)
    {
        std::lock_guard<std::mutex> lock(mutex);
        list << step;
    }
    QStringList Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return list;
    }
};

Steps *g_steps = nullptr;

void Record(const char *step)
{
    if (g_steps)
        g_steps->Add(QLatin1String(step));
}

// What a close followed by the process's end leaves to it, let go here as the process's end would.
void ReleaseWhatTheProcessEndFrees()
{
    CPlaybackHandle::ReleaseInstance();
    CDeviceHandle::ReleaseInstance();
    CDecodeManager::ReleaseInstance();
    CConfigureHandle::ReleaseInstance();
    CAppContext::ReleaseInstance();
    CMyDeviceFilterModel::ReleaseInstance();
    CMyDeviceListModel::ReleaseInstance();
    CUserDeviceModel::ReleaseInstance();
    CDataManager::ReleaseInstance();
}

int ThreadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// Runs the close inside the application's loop and gives the loop's exit code.
int RunClose(CMainWidget *w, bool logout, bool ask = false)
{
    QTimer::singleShot(0, w, [w, logout, ask] { w->on_closeBtn_clicked(logout, ask); });
    const int code = qApp->exec();
    // The last window's own quit request must not end a later loop.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    return code;
}

// Records each wait notice when it shows.
class NoticeWatcher : public QObject
{
public:
    int shown = 0;
    QString text;
    bool closeButtonShown = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *notice = qobject_cast<CMessageDialog *>(watched);
        if (notice && event->type() == QEvent::Show) {
            ++shown;
            if (QLabel *label = notice->findChild<QLabel *>(QStringLiteral("m_labelText")))
                text = label->text();
            for (QToolButton *button : notice->findChildren<QToolButton *>())
                closeButtonShown = closeButtonShown || !button->isHidden();
        }
        return false;
    }
};

} // namespace

class TestMainClose : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void closeThenCancel();
    void closeWaitsForLocalRecordings_data();
    void closeWaitsForLocalRecordings();
    void releaseOrder_data();
    void releaseOrder();
    void backupCloseThroughTheWindow_data();
    void backupCloseThroughTheWindow();
    void backupCommandsThroughTheWindow();
    void storePlanRestartReachesTheProgram();
    void systemPageBackupQuestion_data();
    void systemPageBackupQuestion();
    void systemPageRestartEndsWithLogout();
    void programEndingByItself();
    void repeatedBuildsAndDestructions();
    void closeEnteredAgainFromAStepGoesOn();
    void terminationSignalClosesAndSaves_data();
    void terminationSignalClosesAndSaves();
    void sessionManagerSaveKeepsRunning();
    void sessionSaveTellsASetAsideFileAfterIt();
    void noticeOfAClosingSessionIsShownAtTheNextStart();

private:
    // A tree with the stand-in in its bin/, logged in as admin; the window
    // started the stand-in and its client is pointed at the port it took.
    CMainWidget *MakeWindowWithBackup(bool listening = true, const QList<FixtureDevice> &devices = {});
    // The system page over the window's tree (its Config.ini files and
    // autostart entry there), each question answered from the front of
    // answers (OK when empty) and its text kept.
    CSystemManagePage *MakeSystemPage(CMainWidget *w, QList<int> answers);

    std::unique_ptr<CMainWindowTree> m_tree;
    Steps m_steps;
    QString m_journal;
    NoticeWatcher m_notices;
    QStringList m_prompts;
};

void TestMainClose::initTestCase()
{
    QVERIFY(QFileInfo::exists(StandInPath()));
    qApp->installEventFilter(&m_notices);
}

void TestMainClose::init()
{
    m_tree.reset(new CMainWindowTree);
    m_steps.list.clear();
    g_steps = &m_steps;
    CMainWidget::SetShutdownRecorder(&Record);
    m_journal = m_tree->Root() + QStringLiteral("/journal.txt");
    qputenv(ARCHIVER_ENV_LOG, m_journal.toLocal8Bit());
    qputenv(ARCHIVER_ENV_PORT, "0");
    for (const char *name : {ARCHIVER_ENV_IGNORE_QUIT, ARCHIVER_ENV_NO_LISTEN, ARCHIVER_ENV_EXIT_AFTER})
        qunsetenv(name);
    m_notices.shown = 0;
    m_notices.text.clear();
    m_notices.closeButtonShown = false;
    m_prompts.clear();
}

void TestMainClose::cleanup()
{
    CSystemManagePage::SetPrompt(nullptr);
    CMainWidget::SetShutdownRecorder(nullptr);
    CMainWidget::SetRecordStopPoster(nullptr);
    g_steps = nullptr;
    m_tree.reset();
}

CMainWidget *TestMainClose::MakeWindowWithBackup(bool listening, const QList<FixtureDevice> &devices)
{
    if (!listening)
        qputenv(ARCHIVER_ENV_NO_LISTEN, "1");
    QFile::copy(StandInPath(), m_tree->Bin() + QStringLiteral("/Archiver3"));
    m_tree->Login(QStringLiteral("admin"), 0, devices);
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    CClient *client = w->BackupClient();
    client->SetPrompt([this](const QString &key) { m_prompts << key; });
    if (!client->HasProgram() || !WaitForLines(m_journal, "start "))
        return w;
    if (listening && WaitForLines(m_journal, "listen ")) {
        BackupLinkSettings link = client->LinkSettings();
        link.port = ListenPort(m_journal);
        client->SetLinkSettings(link);
    }
    return w;
}

void TestMainClose::closeThenCancel()
{
    m_tree->Login(QStringLiteral("admin"), 0);
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    w->show();
    QList<MdlMessage> posted;
    CMainWidget::SetRecordStopPoster([&posted](MdlMessage &m) { posted << m; });
    CDataManager::GetInstance()->SetChannelRecording("12:0", 1);

    // A person answers the question with Cancel.
    qunsetenv("ORV3_TIPS_AUTOCLOSE");
    bool answered = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *tip = qobject_cast<TipsDlg *>(top);
            if (tip && tip->isVisible()) {
                for (QToolButton *b : tip->findChildren<QToolButton *>())
                    if (b->text() == CInitLanguage::Translate(QStringLiteral("Cancel"))) {
                        answered = true;
                        b->click();
                        return;
                    }
            }
        }
    });
    poll.start(20);
    w->on_closeBtn_clicked(false, true);
    poll.stop();
    qputenv("ORV3_TIPS_AUTOCLOSE", "1");

    QVERIFY(answered);
    QVERIFY(posted.isEmpty());
    QVERIFY(m_steps.Take().isEmpty());
    QVERIFY(w->isVisible());
    CDataManager::GetInstance()->SetChannelRecording("12:0", 0);
    delete w;
}

void TestMainClose::closeWaitsForLocalRecordings_data()
{
    QTest::addColumn<bool>("logout");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("close button") << false << 0;
    QTest::newRow("logout") << true << 773;
}

void TestMainClose::closeWaitsForLocalRecordings()
{
    QFETCH(bool, logout);
    QFETCH(int, exitCode);
    m_tree->Login(QStringLiteral("admin"), 0);
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    w->show();
    CDataManager *dm = CDataManager::GetInstance();
    dm->SetChannelRecording("12:0", 1);
    dm->SetChannelRecording("12:1", 1);
    dm->SetChannelRecording("14:3", 0);
    // The live view clears a flag once its recording has really stopped:
    // here after the second request for that channel.
    QMap<QString, int> requests;
    CMainWidget::SetRecordStopPoster([&](MdlMessage &m) {
        if (m.code != 158 || m.kind != MDL_KIND_REQUEST)
            m_steps.Add(QStringLiteral("unexpected record"));
        const QString key = QStringLiteral("%1:%2").arg(m.param[MDL_PARAM_DEVICE]).arg(m.param[MDL_PARAM_CHANNEL]);
        m_steps.Add(QStringLiteral("158 ") + key);
        if (++requests[key] == 2)
            dm->SetChannelRecording(key.toLatin1(), 0);
    });

    int code = -1;
    const QByteArray debug = CaptureStderr([&] {
        code = RunClose(w, logout);
        delete w;
    });
    QCOMPARE(code, exitCode);
    const QStringList steps = m_steps.Take();
    QCOMPARE(steps.mid(0, 6), (QStringList{QStringLiteral("on_closeBtn_clicked"), QStringLiteral("158 12:0"),
                                           QStringLiteral("158 12:1"), QStringLiteral("158 12:0"),
                                           QStringLiteral("158 12:1"), QStringLiteral("recordingsStopped")}));
    QCOMPARE(steps.value(6), QStringLiteral("closeAllWindows"));
    QVERIFY(!steps.contains(QStringLiteral("158 14:3")));
    const int clicked = debug.indexOf("ORV3.0----on_closeBtn_clicked\n");
    QVERIFY(clicked >= 0);
    QVERIFY(debug.indexOf("ORV3.0----CloseAllWork\n") > clicked);
}

void TestMainClose::releaseOrder_data()
{
    QTest::addColumn<int>("planRunning");
    QTest::addColumn<bool>("processEnds"); // the program's own end, which leaves the trees and models to the process
    QTest::newRow("no plan") << 0 << false;
    QTest::newRow("plan runs") << 1 << false;
    QTest::newRow("the process ends after it") << 0 << true;
}

void TestMainClose::releaseOrder()
{
    QFETCH(int, planRunning);
    QFETCH(bool, processEnds);
    const int threadsBefore = ThreadCount();
    m_tree->Login(QStringLiteral("admin"), 0);
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    CAppContext::GetInstance()->m_runState.monitorPlanRunning = planRunning;
    if (processEnds)
        w->SetProcessEndsAfterClose();
    delete w;

    // Every save first, then the threads, then the services.
    QStringList expected{QStringLiteral("recordingsStopped"), QStringLiteral("CloseAllWork"), QStringLiteral("saved"),
                         QStringLiteral("Loadmeter::StopGetInfo"), QStringLiteral("CAlarmHandle"), QStringLiteral("CPlaybackHandle::CloseAll"),
                         QStringLiteral("CAlarmVideoDlg::StopCloseTimer")};
    if (planRunning)
        expected << QStringLiteral("CProcessMonitorProject::Stop");
    expected << QStringLiteral("CProjectCommandHandler") << QStringLiteral("ReleaseLogicMdl")
             << QStringLiteral("StopResultThread");
    if (processEnds) {
        // The windows, controllers, context, trees and models are left to the process's end; what runs stopped.
        expected << QStringLiteral("CRecordIndexDB") << QStringLiteral("CDataManager stopped");
        QCOMPARE(m_steps.Take(), expected);
        QVERIFY(CAppContext::PeekInstance());
        ReleaseWhatTheProcessEndFrees();
    } else {
        expected << QStringLiteral("controllers") << QStringLiteral("CAppContext") << QStringLiteral("models")
                 << QStringLiteral("CRecordIndexDB") << QStringLiteral("CSdkManager") << QStringLiteral("CDataManager");
        QCOMPARE(m_steps.Take(), expected);
    }
    QVERIFY(!CAppContext::PeekInstance());
    // Every thread the window started has been joined.
    WAIT_COMPARE(ThreadCount(), threadsBefore);
}

void TestMainClose::backupCloseThroughTheWindow_data()
{
    QTest::addColumn<bool>("logout");
    QTest::addColumn<QByteArray>("behaviour"); // "", "ignore" (killed at the limit), "deaf" (never listens)
    QTest::addColumn<int>("exitCode");
    QTest::newRow("close button") << false << QByteArray() << 0;
    QTest::newRow("logout") << true << QByteArray() << 773;
    QTest::newRow("quit ignored") << false << QByteArray("ignore") << 0;
    QTest::newRow("never listens") << true << QByteArray("deaf") << 773;
}

void TestMainClose::backupCloseThroughTheWindow()
{
    QFETCH(bool, logout);
    QFETCH(QByteArray, behaviour);
    QFETCH(int, exitCode);
    if (behaviour == "ignore")
        qputenv(ARCHIVER_ENV_IGNORE_QUIT, "1");
    CMainWidget *w = MakeWindowWithBackup(behaviour != "deaf");
    // Deleted however the test ends, so no program or window outlives a failed step into the next case.
    auto release = qScopeGuard([&w] { delete w; });
    CClient *client = w->BackupClient();
    QVERIFY(client->HasProgram());
    QCOMPARE(CAppContext::GetInstance()->m_runState.backupState, 3); // StartRecordPlan is off
    // The program that ignores the quit is killed at the limit after it: the watchdog's clock passes the limit
    // once the program has told that it ignores the quit, however long that took on a busy machine.
    auto ahead = std::make_shared<std::atomic<quint32>>(0);
    QTimer passLimit;
    if (behaviour == "ignore") {
        client->SetClock([ahead] { return quint32(QDateTime::currentSecsSinceEpoch()) + ahead->load(); });
        connect(&passLimit, &QTimer::timeout, &passLimit, [this, ahead] {
            if (Journal(m_journal).contains("quit ignored"))
                ahead->store(24 * 3600);
        });
        passLimit.start(20);
    }
    w->show();
    const qint64 pid = client->ProgramId();

    QCOMPARE(RunClose(w, logout), exitCode);
    QVERIFY(!w->isVisible());
    QVERIFY(!client->HasProgram());
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(pid))
            || QTest::qWaitFor([pid] { return !QFileInfo::exists(QStringLiteral("/proc/%1/stat").arg(pid)); }, 20000));
    if (behaviour == "deaf") {
        QCOMPARE(m_notices.shown, 0);
    } else {
        QVERIFY(m_notices.shown >= 1);
        QCOMPARE(m_notices.text, CInitLanguage::Translate(QStringLiteral("Tip.Waite for backup process to quit!")));
        QVERIFY(!m_notices.closeButtonShown);
        QVERIFY(Journal(m_journal).contains(behaviour == "ignore" ? "quit ignored" : "quit"));
    }
    // A close was pending: no "brake down" message.
    QVERIFY(m_prompts.isEmpty());
    QCOMPARE(m_steps.Take().count(QStringLiteral("closeAllWindows")), 1);
}

void TestMainClose::backupCommandsThroughTheWindow()
{
    CMainWidget *w = MakeWindowWithBackup();
    QSignalSpy status(w, &CMainWidget::sig_BackStatusChange);
    // Paused at the start (no time recording): resume sends the start text.
    w->ResumeBackup();
    QVERIFY(WaitForLines(m_journal, "command qprocess::start"));
    WAIT_COMPARE(CAppContext::GetInstance()->m_runState.backupState, 2);
    QVERIFY(status.count() >= 2); // the relay's own and the client's on the reply
    w->PauseBackup();
    QVERIFY(WaitForLines(m_journal, "command qprocess::pause"));
    WAIT_COMPARE(CAppContext::GetInstance()->m_runState.backupState, 3);

    // Started already: a second launch starts nothing.
    w->LaunchBackup(true);
    QCOMPARE(CountLines(m_journal, "start "), 1);

    w->slot_SendBackUpProgress(4);
    QVERIFY(WaitForLines(m_journal, "command qprocess::restart"));
    const int connections = CountLines(m_journal, "connection ");
    w->slot_SendBackUpProgress(5);
    QTest::qWait(0);
    QCOMPARE(CountLines(m_journal, "connection "), connections);
    QCOMPARE(CountLines(m_journal, "command "), 3);
    delete w;
}

void TestMainClose::storePlanRestartReachesTheProgram()
{
    CMainWidget *w = MakeWindowWithBackup();
    QVERIFY(WaitForLines(m_journal, "listen "));
    // The user's plan files (none yet: loading names where they go).
    CDataManager *dm = CDataManager::GetInstance();
    dm->GetBackupManager()->Load(QFile::encodeName(m_tree->Root() + QStringLiteral("/backup.xml")).constData());
    dm->GetBackupPeriodManager()->Load(
        QFile::encodeName(m_tree->Root() + QStringLiteral("/backupPeriod.xml")).constData());
    auto *page = new CStorePlanPage(w);
    page->ConnectMainWindow(w);
    // The restart question is answered with OK (unattended tips).
    page->findChild<QPushButton *>(QStringLiteral("m_btnSavePlan"))->click();
    QVERIFY(WaitForLines(m_journal, "command qprocess::restart"));
    QCOMPARE(CountLines(m_journal, "command "), 1);
    delete w;
}

CSystemManagePage *TestMainClose::MakeSystemPage(CMainWidget *w, QList<int> answers)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_tree->Root() + QStringLiteral("/xdg")));
    CDataManager *dm = CDataManager::GetInstance();
    dm->SetProgramFolder(m_tree->Bin());
    dm->LoadConfig();
    CSystemManagePage::SetPrompt([this, answers](const QString &text, const QString &, bool) mutable {
        m_prompts << text;
        return answers.isEmpty() ? 1 : answers.takeFirst();
    });
    auto *page = new CSystemManagePage(w);
    // The page reads the settings when it shows.
    w->show();
    page->show();
    return page;
}

void TestMainClose::systemPageBackupQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("OK restarts the backup program") << 1;
    QTest::newRow("Cancel sends nothing") << 0;
}

void TestMainClose::systemPageBackupQuestion()
{
    QFETCH(int, answer);
    // Deleted however the test ends, so no program outlives a failed step.
    std::unique_ptr<CMainWidget> w(MakeWindowWithBackup());
    QVERIFY(WaitForLines(m_journal, "listen "));
    CSystemManagePage *page = MakeSystemPage(w.get(), {answer});
    // A changed timed pack interval needs the backup program restarted.
    auto *interval = page->findChild<QSpinBox *>(QStringLiteral("m_spTimePackInterval"));
    interval->setValue(interval->value() == 5 ? 6 : 5);
    page->findChild<QPushButton *>(QStringLiteral("m_btnOK"))->click();
    QVERIFY2(m_prompts.size() == 1, qPrintable(m_prompts.join(QLatin1Char('|'))));
    QVERIFY2(m_prompts[0].contains(CInitLanguage::Translate(QStringLiteral(
                 "Tip.If you change the time backup configure,you need to restart the backup progress?"))),
             qPrintable(m_prompts[0]));
    if (answer == 1) {
        QVERIFY(WaitForLines(m_journal, "command qprocess::restart"));
        QCOMPARE(CountLines(m_journal, "command "), 1);
    } else {
        // The program is still there and was asked nothing.
        QTest::qWait(300);
        QCOMPARE(CountLines(m_journal, "connection "), 0);
        QVERIFY(w->BackupClient()->HasProgram());
    }
    QVERIFY(m_steps.Take().isEmpty());
}

// The restart the page offers after a changed server address closes like a
// logout: the backup program is asked to quit and the loop ends with 773.
void TestMainClose::systemPageRestartEndsWithLogout()
{
    // Deleted however the test ends, so no program outlives a failed step.
    std::unique_ptr<CMainWidget> w(MakeWindowWithBackup());
    QVERIFY(WaitForLines(m_journal, "listen "));
    // OK to the restart; Cancel to the backup question that the fresh
    // tree's filled-in defaults bring.
    CSystemManagePage *page = MakeSystemPage(w.get(), {1, 0});
    page->findChild<QPushButton *>(QStringLiteral("m_btnChange"))->click();
    page->findChild<QLineEdit *>(QStringLiteral("m_leARSPAddr"))->setText(QStringLiteral("other.example:16000"));
    QTimer::singleShot(0, page, [page] { page->findChild<QPushButton *>(QStringLiteral("m_btnOK"))->click(); });
    const int code = qApp->exec();
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    QCOMPARE(code, 773);
    QVERIFY(!m_prompts.isEmpty());
    QVERIFY(m_prompts[0].contains(CInitLanguage::Translate(QStringLiteral("Tip.Change ARSP server address."))));
    QVERIFY(Journal(m_journal).contains("quit"));
    QVERIFY(!w->BackupClient()->HasProgram());
    QCOMPARE(m_steps.Take().count(QStringLiteral("closeAllWindows")), 1);
}

void TestMainClose::programEndingByItself()
{
    qputenv(ARCHIVER_ENV_EXIT_AFTER, "1");
    CMainWidget *w = MakeWindowWithBackup();
    QSignalSpy status(w, &CMainWidget::sig_BackStatusChange);
    WAIT_VERIFY(!w->BackupClient()->HasProgram());
    QCOMPARE(m_prompts, QStringList{QStringLiteral("Tip.The backup progress brake down!")});
    QCOMPARE(CAppContext::GetInstance()->m_runState.backupState, 0);
    QVERIFY(status.count() >= 1);
    QVERIFY(m_steps.Take().isEmpty()); // the window stays open
    delete w;
}

// Builds and destroys the window again and again in one process, its backup
// program started and ended each time; under AddressSanitizer the process
// ends without a leak.
void TestMainClose::repeatedBuildsAndDestructions()
{
    const int threadsBefore = ThreadCount();
    for (int round = 0; round < 20; ++round) {
        std::unique_ptr<CMainWidget> w(MakeWindowWithBackup());
        QVERIFY(w->BackupClient()->HasProgram());
        const qint64 pid = w->BackupClient()->ProgramId();
        w->show();
        w.reset();
        QVERIFY(!CAppContext::PeekInstance());
        QVERIFY(QTest::qWaitFor([pid] { return !QFileInfo::exists(QStringLiteral("/proc/%1/stat").arg(pid)); }, 20000));
        m_tree.reset(new CMainWindowTree);
        m_journal = m_tree->Root() + QStringLiteral("/journal.txt");
        qputenv(ARCHIVER_ENV_LOG, m_journal.toLocal8Bit());
    }
    WAIT_COMPARE(ThreadCount(), threadsBefore);
}

// A termination signal, or the session manager's end of the session, right after a device was deleted (a
// change that waits for the save thread's tick): the window closes through its close handling without a
// question or the backup notice, within a few seconds even with a recording that never confirms its stop; the
// deleted device is gone from data.xml, preview.xml is written and the backup program was asked to quit.
// An exit() inside a step of the close (a library's, on the window's thread) ends the process through the program's
// end, which enters the close again from inside that step and never comes back to it (here the step is left by an
// exception): the close entered again goes on with every later step, once each, and takes the step cut into for a
// thread left running (what it stopped may still run), so it stops the data manager's work and frees nothing.
void TestMainClose::closeEnteredAgainFromAStepGoesOn()
{
    struct StepLeft
    {
    };
    m_tree->Login(QStringLiteral("admin"), 0);
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    w->SetProcessEndsAfterClose();
    bool entered = false;
    CMainWidget::SetShutdownRecorder([&](const char *step) {
        Record(step);
        if (entered || qstrcmp(step, "CAlarmHandle") != 0)
            return;
        entered = true;
        w->CloseAllWork();
        throw StepLeft();
    });
    bool left = false;
    try {
        w->CloseAllWork();
    } catch (const StepLeft &) {
        left = true;
    }
    QVERIFY(left);
    const bool threadLeft = CProcessExit::ThreadsLeftRunning();
    if (threadLeft)
        CProcessExit::CountThreadEnded();
    const QStringList expected{QStringLiteral("CloseAllWork"), QStringLiteral("saved"),
                               QStringLiteral("Loadmeter::StopGetInfo"), QStringLiteral("CAlarmHandle"),
                               QStringLiteral("CPlaybackHandle::CloseAll"), QStringLiteral("CAlarmVideoDlg::StopCloseTimer"),
                               QStringLiteral("CProjectCommandHandler"), QStringLiteral("ReleaseLogicMdl"),
                               QStringLiteral("StopResultThread"), QStringLiteral("threadsLeftRunning"),
                               QStringLiteral("CDataManager stopped")};
    QCOMPARE(m_steps.Take(), expected);
    QVERIFY(threadLeft);
    // Done: once more, nothing runs again.
    w->CloseAllWork();
    QCOMPARE(m_steps.Take(), expected);
    CMainWidget::SetShutdownRecorder(&Record);
    delete w;
    CRecordIndexDB::ReleaseInstance();
    ReleaseWhatTheProcessEndFrees();
}

void TestMainClose::terminationSignalClosesAndSaves_data()
{
    QTest::addColumn<int>("signalNumber"); // 0: the session manager's "die"
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("session manager's end") << 0;
}

void TestMainClose::terminationSignalClosesAndSaves()
{
    QFETCH(int, signalNumber);
    CMainWidget *w = MakeWindowWithBackup(true, {{21, QStringLiteral("Kept"), QStringLiteral("127.0.0.1"), 1},
                                                 {22, QStringLiteral("Deleted"), QStringLiteral("127.0.0.1"), 1}});
    CClient *client = w->BackupClient();
    QVERIFY(client->HasProgram());
    const qint64 pid = client->ProgramId();
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_settings.recoverPreview = true;
    const QString folder = m_tree->Root() + QStringLiteral("/User/admin");
    QFile::remove(folder + QStringLiteral("/preview.xml"));
    w->show();
    CMainWidget::SetRecordStopPoster([](MdlMessage &) {});
    dm->SetChannelRecording("21:0", 1);

    CTerminationSignals termination;
    QVERIFY(termination.IsInstalled());
    connect(&termination, &CTerminationSignals::terminationRequested, w, &CMainWidget::CloseForSessionEnd);
    FollowSessionManager(qApp, w);
    DEVICE_INFO deleted;
    deleted.Clear();
    if (DEVICE_INFO *d = dm->GetDevice(22)) {
        deleted = *d;
        d->Release();
    }
    deleted.RefCount = 0;
    QCOMPARE(deleted.ID, 22);
    w->DeleteDevice(deleted);
    QVERIFY(dm->GetDeviceStore()->HasUnsavedChanges());
    // As soon as the loop runs, while the deleted device still waits for the save thread's tick.
    QTimer::singleShot(0, [signalNumber] {
        if (signalNumber != 0) {
            ::kill(::getpid(), signalNumber);
            return;
        }
        // What Qt's session management does with the session manager's "die": the application's Quit event.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    });
    QElapsedTimer clock;
    clock.start();
    const int code = qApp->exec();
    const qint64 closedIn = clock.elapsed();
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    qInfo("closed %lld ms after the start of the loop", closedIn);

    QCOMPARE(code, 0);
    // Far below the backup program's 45 s limit and the recording wait, which has none.
    QVERIFY2(closedIn < 15000, QByteArray::number(closedIn).constData());
    QVERIFY(m_steps.Take().contains(QStringLiteral("CloseForSessionEnd")));
    QVERIFY(!w->isVisible());
    QCOMPARE(m_notices.shown, 0);
    QVERIFY(m_prompts.isEmpty());
    QVERIFY(Journal(m_journal).contains("quit"));
    QVERIFY(!client->HasProgram());
    QVERIFY(QTest::qWaitFor([pid] { return !QFileInfo::exists(QStringLiteral("/proc/%1/stat").arg(pid)); }, 20000));
    QFile data(folder + QStringLiteral("/data.xml"));
    QVERIFY(data.open(QIODevice::ReadOnly));
    const QByteArray xml = data.readAll();
    QVERIFY(xml.contains("ID=\"21\""));
    QVERIFY(!xml.contains("ID=\"22\""));
    QVERIFY(QFileInfo(folder + QStringLiteral("/preview.xml")).size() > 0);
    // The recording stops at last: the window's release has no recording to wait for.
    dm->SetChannelRecording("21:0", 0);
    delete w;
}

// A session manager's save request (a checkpoint, or a log-out the user may still cancel) writes the device
// change that waits for the save thread and the layout, and nothing ends: the window stays, the backup
// program runs on and no quit reaches the event loop.
void TestMainClose::sessionManagerSaveKeepsRunning()
{
    CMainWidget *w = MakeWindowWithBackup(true, {{21, QStringLiteral("Kept"), QStringLiteral("127.0.0.1"), 1},
                                                 {22, QStringLiteral("Deleted"), QStringLiteral("127.0.0.1"), 1}});
    CClient *client = w->BackupClient();
    QVERIFY(client->HasProgram());
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_settings.recoverPreview = true;
    const QString folder = m_tree->Root() + QStringLiteral("/User/admin");
    QFile::remove(folder + QStringLiteral("/preview.xml"));
    w->show();
    DEVICE_INFO deleted;
    deleted.Clear();
    if (DEVICE_INFO *d = dm->GetDevice(22)) {
        deleted = *d;
        d->Release();
    }
    deleted.RefCount = 0;
    QCOMPARE(deleted.ID, 22);
    w->DeleteDevice(deleted);
    QVERIFY(dm->GetDeviceStore()->HasUnsavedChanges());

    SaveForSessionManager(w);
    QFile data(folder + QStringLiteral("/data.xml"));
    QVERIFY(data.open(QIODevice::ReadOnly));
    const QByteArray xml = data.readAll();
    QVERIFY(xml.contains("ID=\"21\""));
    QVERIFY(!xml.contains("ID=\"22\""));
    QVERIFY(QFileInfo(folder + QStringLiteral("/preview.xml")).size() > 0);

    // Whatever the save asked of the loop comes now: a quit would end this loop early with 0.
    QTimer::singleShot(1500, [] { QCoreApplication::exit(7); });
    QCOMPARE(qApp->exec(), 7);
    QVERIFY(w->isVisible());
    QVERIFY(client->HasProgram());
    QVERIFY(!Journal(m_journal).contains("quit"));
    QCOMPARE(m_notices.shown, 0);
    delete w;
}

// A stored file set aside during a session manager's save request is told once the save has returned, not
// inside it: the session manager may hold the user's input then, and a box could not be answered.
void TestMainClose::sessionSaveTellsASetAsideFileAfterIt()
{
    m_tree->Login(QStringLiteral("admin"), 0);
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    w->show();
    CDataManager::GetInstance()->m_settings.recoverPreview = true;
    const QString layout = m_tree->Root() + QStringLiteral("/User/admin/preview.xml");
    {
        QFile damaged(layout);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("<preview><monitor ScreenNumber=");
    }
    bool saving = false;
    QList<bool> toldWhileSaving;
    QStringList kept;
    const StoredFileNotice before = SetStoredFileNotice([&](const std::string &, const std::string &aside) {
        toldWhileSaving << saving;
        kept << QString::fromStdString(aside);
    });
    auto restore = qScopeGuard([&] { SetStoredFileNotice(before); });
    saving = true;
    SaveForSessionManager(w);
    saving = false;
    QVERIFY(QTest::qWaitFor([&] { return !toldWhileSaving.isEmpty(); }, 20000));
    QCOMPARE(toldWhileSaving, QList<bool>{false});
    QVERIFY2(QFileInfo::exists(kept.value(0)), qPrintable(kept.value(0)));
    QVERIFY(QFileInfo(layout).size() > 0);
    // Told once.
    QCoreApplication::processEvents();
    QCOMPARE(toldWhileSaving.size(), 1);
    delete w;
}

// The close for a session's end sets a damaged preview.xml aside while nobody can answer a box: the notice goes
// to the debug output at once and is shown, once, by the next session's window.
void TestMainClose::noticeOfAClosingSessionIsShownAtTheNextStart()
{
    m_tree->Login(QStringLiteral("admin"), 0);
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    w->show();
    CDataManager::GetInstance()->m_settings.recoverPreview = true;
    const QString folder = m_tree->Root() + QStringLiteral("/User/admin");
    {
        QFile damaged(folder + QStringLiteral("/preview.xml"));
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("<preview><monitor ScreenNumber=");
    }
    // What the debug output holds once the window's loop has shown what waited (boxes close by themselves here).
    auto debugOf = [](const std::function<void()> &run) {
        return QString::fromLocal8Bit(CaptureStderr([&run] {
            run();
            WAIT_VERIFY(StoredNotices::Waiting() == 0);
            QCoreApplication::processEvents();
        }));
    };
    const QString told = QStringLiteral("TipsDlg: Tip.A stored file could not be read and was kept as:\n") + folder
                         + QStringLiteral("/preview.xml\n") + folder + QStringLiteral("/preview.xml.bad-");

    const QString closing = debugOf([w] { w->CloseForSessionEnd(); });
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    QVERIFY2(closing.contains(QStringLiteral("notice kept for the next start: Tip.A stored file could not be read and "
                                             "was kept as: | ") + folder + QStringLiteral("/preview.xml | ")
                              + folder + QStringLiteral("/preview.xml.bad-")),
             qPrintable(closing));
    QVERIFY(!closing.contains(QStringLiteral("TipsDlg: ")));
    const QString kept = folder + QStringLiteral("/pendingnotices.json");
    QVERIFY(QFileInfo::exists(kept));
    QCOMPARE(QFile(kept).permissions() & 0x0077, QFileDevice::Permissions());
    delete w;

    // The next session of the user shows it once.
    m_tree->Login(QStringLiteral("admin"), 0);
    QString next = debugOf([&w] {
        w = new CMainWidget(CLanguageManage::GetInstance());
        w->show();
    });
    QCOMPARE(next.count(told), 1);
    QVERIFY(!QFileInfo::exists(kept));
    delete w;
    next = debugOf([&w] { w = new CMainWidget(CLanguageManage::GetInstance()); });
    QCOMPARE(next.count(told), 0);
    delete w;
}

QTEST_MAIN(TestMainClose)
#include "tst_mainclose.moc"
