// The backup switch of the tools panel's "more" page, over a main window with the backup program's stand-in: the
// switch starts the program when it is idle, pauses it while it runs and resumes it when paused, and shows on
// exactly while it runs.
#include "mainwindowfixture.h"

#include "archiver.h"
#include "archiverjournal.h"
#include "core/languagemanage.h"
#include "live/toolsmorewidget.h"
#include "live/toolswidget.h"
#include "mainwindow/mainwidget.h"
#include "widgets/picturebutton.h"
#include "../statewait.h"

#include <QtTest>

using namespace ArchiverTest;

class TestToolsMore : public QObject
{
    Q_OBJECT
private slots:
    void switchFollowsTheBackupProgram();
};

void TestToolsMore::switchFollowsTheBackupProgram()
{
    QVERIFY(QFileInfo::exists(StandInPath()));
    CMainWindowTree tree;
    const QString journal = tree.Root() + QStringLiteral("/journal.txt");
    qputenv(ARCHIVER_ENV_LOG, journal.toLocal8Bit());
    qputenv(ARCHIVER_ENV_PORT, "0");
    tree.Login(QStringLiteral("admin"), 0);
    // No program in bin/ while the window starts: the backup stays idle.
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    g_MainWidget = w;
    QStringList prompts;
    w->BackupClient()->SetPrompt([&prompts](const QString &key) { prompts << key; });
    AppRunState &state = CAppContext::GetInstance()->m_runState;
    QCOMPARE(state.backupState.load(), 0);

    CToolsWidget tools;
    tools.MoreTab()->click();
    CToolsMoreWidget *more = tools.MorePage();
    QVERIFY(more);
    CPictureButton *backup = more->BackupSwitch();
    QVERIFY(backup->isEnabled());
    QVERIFY(!backup->isChecked());

    // Idle: a click starts the program with time recording.
    QVERIFY(QFile::copy(StandInPath(), tree.Bin() + QStringLiteral("/Archiver3")));
    backup->click();
    QVERIFY(WaitForLines(journal, "start "));
    QVERIFY(Journal(journal).first().contains("TimeRecord"));
    QVERIFY(WaitForLines(journal, "listen "));
    BackupLinkSettings link = w->BackupClient()->LinkSettings();
    link.port = ListenPort(journal);
    w->BackupClient()->SetLinkSettings(link);
    // Started without a running plan yet: the program reports paused, and the switch is off.
    WAIT_VERIFY(state.backupState.load() == 2 || state.backupState.load() == 3);
    if (state.backupState.load() == 3) {
        QVERIFY(!backup->isChecked());
        backup->click(); // paused: resumes
        QVERIFY(WaitForLines(journal, "command qprocess::start"));
    }
    WAIT_COMPARE(state.backupState.load(), 2);
    WAIT_VERIFY(backup->isChecked());

    // Running: a click pauses it, and the switch goes off.
    backup->click();
    QVERIFY(WaitForLines(journal, "command qprocess::pause"));
    WAIT_COMPARE(state.backupState.load(), 3);
    WAIT_VERIFY(!backup->isChecked());

    // Paused: a click resumes it.
    const int starts = CountLines(journal, "command qprocess::start");
    backup->click();
    QVERIFY(WaitForLines(journal, "command qprocess::start", starts + 1));
    WAIT_COMPARE(state.backupState.load(), 2);
    WAIT_VERIFY(backup->isChecked());
    QCOMPARE(CountLines(journal, "start "), 1); // one program all along
    QVERIFY(prompts.isEmpty());

    w->QuitBackup();
    g_MainWidget = nullptr;
    delete w;
}

QTEST_MAIN(TestToolsMore)
#include "tst_toolsmore.moc"
