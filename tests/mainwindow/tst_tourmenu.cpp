// The main window's tour menu: a task chosen from the menu runs through the
// monitor-plan runner into the live panes of simulated recorders, and the
// checked button stops it.
#include "mainwindowfixture.h"
#include "windowguard.h"

#include "core/languagemanage.h"
#include "data/playwndinfo.h"
#include "devsimfixture.h"
#include "gateandyard.h"
#include "mainwindow/mainwidget.h"
#include "tours/processmonitorproject.h"
#include "tours/projectcommandhandler.h"
#include "widgets/mytoolbutton.h"
#include "../statewait.h"

#include <QAction>
#include <QImage>
#include <QSet>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Task 2 puts channel 1 of device 11 in window 1 and channel 0 of device 12 in window 2. The tour
// test expects exactly these in live panes 0 and 1, so windows count from 1 here and panes from 0.
const char kScheme[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<MonitorScheme>\n"
    "    <Tasks idCreator=\"3\">\n"
    "        <Task id=\"1\" name=\"Lobby\" windows=\"1\">\n"
    "            <Window wndNO=\"1\">\n"
    "                <Channel id=\"11\" no=\"0\" subStream=\"1\" timeSpan=\"60\" presetPos=\"0\" />\n"
    "            </Window>\n"
    "        </Task>\n"
    "        <Task id=\"2\" name=\"Yard round\" windows=\"2\">\n"
    "            <Window wndNO=\"1\">\n"
    "                <Channel id=\"11\" no=\"1\" subStream=\"1\" timeSpan=\"60\" presetPos=\"0\" />\n"
    "            </Window>\n"
    "            <Window wndNO=\"2\">\n"
    "                <Channel id=\"12\" no=\"0\" subStream=\"1\" timeSpan=\"60\" presetPos=\"0\" />\n"
    "            </Window>\n"
    "        </Task>\n"
    "    </Tasks>\n"
    "    <Projects />\n"
    "</MonitorScheme>\n";

struct PaneShows
{
    int state;
    int deviceId;
    int channel;
};

// Copies the three fields while the pane mutex is held, so callers compare values without touching
// the pane. Each call takes its own snapshot: three calls in one condition may see three different
// moments.
PaneShows Pane(int i)
{
    CAppContext *ctx = CAppContext::GetInstance();
    std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
    CPlayWndInfo *p = ctx->GetLivePane(i);
    return {p->state, p->deviceId, p->channel};
}

// The pane shows a decoded picture: the moving test pattern has many colours, an empty pane few.
bool ShowsPicture(int i)
{
    QWidget *owner = nullptr;
    {
        // Held only while the owner pointer is read; the grab below renders the widget and runs
        // with the mutex released.
        std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
        owner = CAppContext::GetInstance()->GetLivePane(i)->owner;
    }
    if (!owner || owner->width() < 16 || owner->height() < 16)
        return false;
    // Every fourth pixel in both directions is sampled, so a 40 by 40 image gives 100 samples at
    // most, and more than 32 distinct colours are needed to pass.
    const QImage shot = owner->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            colours.insert(shot.pixel(x, y));
    return colours.size() > 32;
}

// The menu's entries, and the one with that position chosen (-1: none, the menu closes).
QStringList RunMenu(CMainWidget *w, CMyToolButton *button, int choose, bool *shown)
{
    QStringList entries;
    *shown = false;
    QTimer poll;
    // The slot below runs the menu in its own event loop, so the menu has to be answered from a
    // timer that fires inside that loop. Once *shown is set, later ticks do nothing and the
    // entries are listed only once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || *shown)
            return;
        *shown = true;
        QAction *pick = nullptr;
        for (QAction *a : menu->actions()) {
            entries << a->text();
            // Entries are matched by their data, not their text. An entry without data reads as 0
            // and would match a choice of 0.
            if (a->data().toInt() == choose)
                pick = a;
        }
        // Queued so that the key press or close happens after this timer callback has returned.
        // The pointers are captured by value because the callback's locals are gone by then, and
        // with the menu as context the call is dropped if the menu is destroyed first.
        QMetaObject::invokeMethod(
            menu,
            [menu, pick] {
                if (!pick) {
                    menu->close();
                    return;
                }
                menu->setActiveAction(pick);
                QTest::keyClick(menu, Qt::Key_Return);
            },
            Qt::QueuedConnection);
    });
    poll.start(20);
    // Closes a menu that nothing has answered after 3 seconds, so the test fails on its checks
    // instead of hanging in the menu's loop.
    QTimer::singleShot(3000, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    w->slot_TourTaskChanged(button);
    poll.stop();
    return entries;
}

} // namespace

class TestTourMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The path is relative, so the test must start in the directory that holds SDK. A failure
        // here makes Qt Test skip both test functions.
        QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml")));
    }
    void tourFromTheMenu();
    void noTasksNoMenu();
};

// Follows one tour from start to stop, checking each stage in turn: the run state, the runner's
// task, the pane assignment, the simulators' journals and finally the pixels.
void TestTourMenu::tourFromTheMenu()
{
    CDevsimFixture sim;
    QVERIFY2(sim.Start(GateAndYardConfig()), qPrintable(sim.Error()));
    CMainWindowTree tree;
    tree.Login(QStringLiteral("admin"), 0, GateAndYard(sim));
    const QString schemePath = CDataManager::GetInstance()->GetUserFolder() + QStringLiteral("/MonitorScheme.xml");
    QFile f(schemePath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kScheme);
    // Closing flushes the buffered text to disk; Load opens the file again by its path.
    f.close();
    QCOMPARE(CDataManager::GetInstance()->GetMonitorScheme()->Load(schemePath.toUtf8().constData()), 0);

    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    // Declared after sim and tree, so it is destroyed before them: even when a check returns
    // early, the window closes while the simulators and the program tree still exist.
    WindowGuard guard{w};
    w->show();
    QVERIFY(sim.WaitForJournal(QStringLiteral("gate"), QStringLiteral("login"), 30000));
    QVERIFY(sim.WaitForJournal(QStringLiteral("yard"), QStringLiteral("login"), 30000));
    // The window owns the button through setParent, so deleting the window deletes it too. It must
    // be checkable, or setChecked would have no effect and the isChecked tests below could not
    // pass.
    CMyToolButton *tour = new CMyToolButton(QStringLiteral("Tour"), nullptr);
    tour->setParent(w);
    tour->setCheckable(true);
    CMyToolButton &button = *tour;
    AppRunState &state = CAppContext::GetInstance()->m_runState;

    // The baseline: without it, the later picture check could pass on something the panes showed
    // before the tour.
    QVERIFY(!ShowsPicture(0) && !ShowsPicture(1));
    bool shown = false;
    // Positions count from 0, so 1 chooses "Yard round", whose task id is 2.
    const QStringList entries = RunMenu(w, &button, 1, &shown);
    QVERIFY(shown);
    QCOMPARE(entries, QStringList({"Lobby", "Yard round"}));
    QVERIFY(button.isChecked());
    QCOMPARE(state.monitorPlanRunning.load(), 1);
    QCOMPARE(state.monitorTaskName, QByteArray("Yard round"));
    CProcessMonitorProject *runner = CProjectCommandHandler::GetInstance()->GetRunner();
    QVERIFY(runner->HasTask());
    QCOMPARE(runner->TaskId(), 2);

    // The task's channels open in the first two live panes and their streams come.
    WAIT_VERIFY(Pane(0).state == 1 && Pane(0).deviceId == 11 && Pane(0).channel == 1);
    WAIT_VERIFY(Pane(1).state == 1 && Pane(1).deviceId == 12 && Pane(1).channel == 0);
    QVERIFY(sim.WaitForJournal(QStringLiteral("gate"), QStringLiteral("stream-start 1"), 30000));
    QVERIFY(sim.WaitForJournal(QStringLiteral("yard"), QStringLiteral("stream-start 0"), 30000));
    WAIT_VERIFY(ShowsPicture(0) && ShowsPicture(1));

    // The checked button stops the tour and closes its panes.
    const QStringList none = RunMenu(w, &button, -1, &shown);
    // RunMenu cleared the flag at its start, so false means that no menu opened: the checked
    // button leads straight to the stop.
    QVERIFY(!shown);
    QVERIFY(none.isEmpty());
    QVERIFY(!button.isChecked());
    QCOMPARE(state.monitorPlanRunning.load(), 0);
    QVERIFY(state.monitorTaskName.isEmpty());
    QVERIFY(!runner->HasTask());
    QVERIFY(!runner->isRunning());
    WAIT_VERIFY(Pane(0).state == 0 && Pane(1).state == 0);
    QVERIFY(sim.WaitForJournal(QStringLiteral("yard"), QStringLiteral("stream-stop 0"), 30000));

    // Null: nothing.
    w->slot_TourTaskChanged(nullptr);
    QCOMPARE(state.monitorPlanRunning.load(), 0);
}

// With the task list emptied, the slot must return without a menu and leave the button unchecked.
// No devices are passed to Login, so no simulator is needed.
void TestTourMenu::noTasksNoMenu()
{
    CMainWindowTree tree;
    tree.Login(QStringLiteral("admin"), 0);
    CDataManager::GetInstance()->GetMonitorScheme()->ClearTasks();
    auto *w = new CMainWidget(CLanguageManage::GetInstance());
    WindowGuard guard{w};
    w->show();
    // Lives on the stack without a parent and is declared after the guard, so it goes before the
    // window does.
    CMyToolButton button(QStringLiteral("Tour"), nullptr);
    bool shown = false;
    RunMenu(w, &button, 0, &shown);
    QVERIFY(!shown);
    QVERIFY(!button.isChecked());
    QCOMPARE(CAppContext::GetInstance()->m_runState.monitorPlanRunning.load(), 0);
}

QTEST_MAIN(TestTourMenu)
#include "tst_tourmenu.moc"
