// The tour plan page as the tools panel shows it: entries refilled from the data store's monitor scheme at every
// showing, one task run at a time through the process-wide runner, with a simulated Rowan recorder behind the
// device controller so that the tasks' channels really open in the live panes.
#include "devicehandlerig.h"

#include "live/plantaskcontralwidget.h"
#include "live/tourplanlist.h"
#include "live/tourplanlistitem.h"
#include "tours/processmonitorproject.h"
#include "tours/projectcommandhandler.h"
#include "tours/xmlmonitorscheme.h"

#include <QLoggingCategory>
#include <QToolButton>
#include <QtTest>

class TestTourPlanList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void switchingOneOnStopsTheOther();
    void withoutTheRightTheListStaysEmpty();
    void runningNameShowsOnEveryMatch();
    void schemeChangesShowAtTheNextShowing();
    void goneTaskSwitchesBackOff();
    void planUnderAnUnlistedNameIsStoppedFirst();

private:
    enum { Gate = DeviceHandleRig::Gate };
    static XMLMonitorScheme *Scheme() { return CDataManager::GetInstance()->GetMonitorScheme(); }
    static CProcessMonitorProject *Runner() { return CProjectCommandHandler::GetInstance()->GetRunner(); }
    static AppRunState &State() { return CAppContext::GetInstance()->m_runState; }
    // A task of one window per channel of the gate recorder.
    static XMLTask *AddTask(const char *name, const QList<int> &channels);
    // Hides and shows the page, which refills its list.
    void ShowAgain();
    QStringList Captions() const;
    QList<int> Positions() const;
    QList<bool> Switches() const;
    // Waits until a live pane shows that channel of the gate, opened by the tour.
    bool WaitTourPane(int pane, int channel);

    DeviceHandleRig m_rig;
    std::unique_ptr<CPlanTaskContralWidget> m_page;
};

XMLTask *TestTourPlanList::AddTask(const char *name, const QList<int> &channels)
{
    XMLTask *task = Scheme()->AddTask(name, channels.size());
    task->InitWindows(channels.size());
    for (int i = 0; i < channels.size(); ++i)
        task->GetTaskWindow(i)->AddChannel(Gate, channels.at(i), 1, 60, 0);
    return task;
}

void TestTourPlanList::ShowAgain()
{
    m_page->hide();
    m_page->show();
}

QStringList TestTourPlanList::Captions() const
{
    QStringList out;
    for (int i = 0; i < m_page->List()->count(); ++i)
        out << m_page->List()->Entry(i)->ItemText();
    return out;
}

QList<int> TestTourPlanList::Positions() const
{
    QList<int> out;
    for (int i = 0; i < m_page->List()->count(); ++i)
        out << m_page->List()->Entry(i)->data(Qt::UserRole).toInt();
    return out;
}

QList<bool> TestTourPlanList::Switches() const
{
    QList<bool> out;
    for (int i = 0; i < m_page->List()->count(); ++i)
        out << m_page->List()->Entry(i)->IsRunning();
    return out;
}

bool TestTourPlanList::WaitTourPane(int pane, int channel)
{
    return DeviceHandleRig::WaitFor([&] {
        const DeviceHandleRig::PaneView v = DeviceHandleRig::Live(pane);
        return v.state == 1 && v.displayKind == 3 && v.deviceId == Gate && v.channel == channel;
    });
}

void TestTourPlanList::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QString error = m_rig.Start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestTourPlanList::cleanupTestCase()
{
    m_page.reset();
    CProjectCommandHandler::ReleaseInstance();
    m_rig.CloseAllPanes();
    m_rig.Stop();
}

void TestTourPlanList::init()
{
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_userName = QStringLiteral("op");
    dm->GetCurrentUserInfo()->UserPower = 1; // the monitor-plan right
    Scheme()->ClearTasks();
    AddTask("A", {0});
    AddTask("B", {1, 0});
    m_page.reset(new CPlanTaskContralWidget);
    m_page->show();
}

void TestTourPlanList::cleanup()
{
    m_page.reset();
    Runner()->Stop();
    State().monitorPlanRunning = 0;
    State().monitorTaskName.clear();
    QVERIFY(m_rig.CloseAllPanes());
}

void TestTourPlanList::switchingOneOnStopsTheOther()
{
    QCOMPARE(Captions(), (QStringList{"A", "B"}));
    QCOMPARE(Positions(), (QList<int>{0, 1}));
    CTourPlanListItem *a = m_page->List()->Entry(0);
    CTourPlanListItem *b = m_page->List()->Entry(1);

    a->RunSwitch()->click();
    QVERIFY(Runner()->isRunning());
    QCOMPARE(Runner()->TaskId(), Scheme()->FindTask("A")->GetId());
    QCOMPARE(State().monitorPlanRunning.load(), 1);
    QCOMPARE(State().monitorTaskName, QByteArray("A"));
    QVERIFY(WaitTourPane(0, 0));

    b->RunSwitch()->click();
    QCOMPARE(Switches(), (QList<bool>{false, true}));
    QVERIFY(Runner()->isRunning());
    QCOMPARE(Runner()->TaskId(), Scheme()->FindTask("B")->GetId());
    QCOMPARE(State().monitorPlanRunning.load(), 1);
    QCOMPARE(State().monitorTaskName, QByteArray("B"));
    // B's channels open: its first window moves pane 0 to channel 1, its second opens pane 1.
    QVERIFY(WaitTourPane(0, 1));
    QVERIFY(WaitTourPane(1, 0));

    b->RunSwitch()->click();
    QCOMPARE(Switches(), (QList<bool>{false, false}));
    QVERIFY(!Runner()->isRunning());
    QVERIFY(!Runner()->HasTask());
    QCOMPARE(State().monitorPlanRunning.load(), 0);
    QVERIFY(State().monitorTaskName.isEmpty());
    // The runner closed the panes of its tour.
    QVERIFY(DeviceHandleRig::WaitFor([] { return DeviceHandleRig::Live(0).state == 0 && DeviceHandleRig::Live(1).state == 0; }));
}

void TestTourPlanList::withoutTheRightTheListStaysEmpty()
{
    m_page.reset();
    CDataManager::GetInstance()->GetCurrentUserInfo()->UserPower = 0xfe; // every right but the monitor plan
    m_page.reset(new CPlanTaskContralWidget);
    m_page->show();
    QCOMPARE(m_page->List()->count(), 0);
    State().monitorTaskName = "A";
    ShowAgain();
    QCOMPARE(m_page->List()->count(), 0);
    QVERIFY(!Runner()->isRunning());
}

void TestTourPlanList::runningNameShowsOnEveryMatch()
{
    AddTask("A", {1});
    State().monitorPlanRunning = 1;
    State().monitorTaskName = "A";
    ShowAgain();
    QCOMPARE(Captions(), (QStringList{"A", "B", "A"}));
    QCOMPARE(Switches(), (QList<bool>{true, false, true}));
    // Refilling shows state only: nothing was started.
    QVERIFY(!Runner()->isRunning());
}

void TestTourPlanList::schemeChangesShowAtTheNextShowing()
{
    QCOMPARE(Captions(), (QStringList{"A", "B"}));
    // A task put between the two, as an edit of the scheme elsewhere would.
    Scheme()->ClearTasks();
    AddTask("A", {0});
    AddTask("C", {1});
    AddTask("B", {1, 0});
    QCOMPARE(Captions(), (QStringList{"A", "B"})); // not before the page shows again
    ShowAgain();
    QCOMPARE(Captions(), (QStringList{"A", "C", "B"}));
    QCOMPARE(Positions(), (QList<int>{0, 1, 2}));

    // The entries run the task at their new position.
    m_page->List()->Entry(2)->RunSwitch()->click();
    QCOMPARE(Runner()->TaskId(), Scheme()->FindTask("B")->GetId());
    QCOMPARE(State().monitorTaskName, QByteArray("B"));

    Scheme()->DeleteTask("A");
    ShowAgain();
    QCOMPARE(Captions(), (QStringList{"C", "B"}));
    QCOMPARE(Positions(), (QList<int>{0, 1}));
    QCOMPARE(Switches(), (QList<bool>{false, true}));
}

void TestTourPlanList::goneTaskSwitchesBackOff()
{
    CTourPlanListItem *a = m_page->List()->Entry(0);
    CTourPlanListItem *b = m_page->List()->Entry(1);
    a->RunSwitch()->click();
    QVERIFY(Runner()->isRunning());
    Scheme()->DeleteTask("B"); // gone, and the page was not shown again

    b->RunSwitch()->click();
    QCOMPARE(Switches(), (QList<bool>{false, false}));
    QVERIFY(!Runner()->isRunning());
    QVERIFY(!Runner()->HasTask());
    QCOMPARE(State().monitorPlanRunning.load(), 0);
    QVERIFY(State().monitorTaskName.isEmpty());
}

void TestTourPlanList::planUnderAnUnlistedNameIsStoppedFirst()
{
    // A plan started elsewhere (a restored preview, say) under a name no task carries any more.
    Runner()->SetTask(Scheme()->FindTask("A"), false);
    Runner()->Start();
    State().monitorPlanRunning = 1;
    State().monitorTaskName = "Retired";
    QVERIFY(WaitTourPane(0, 0));
    ShowAgain();
    QCOMPARE(Switches(), (QList<bool>{false, false}));

    m_page->List()->Entry(1)->RunSwitch()->click();
    QVERIFY(Runner()->isRunning());
    QCOMPARE(Runner()->TaskId(), Scheme()->FindTask("B")->GetId());
    QCOMPARE(State().monitorTaskName, QByteArray("B"));
    // B started from its first channels: the old tour's pane was closed and reopened with B's channel.
    QVERIFY(WaitTourPane(0, 1));
    QVERIFY(WaitTourPane(1, 0));
}

QTEST_MAIN(TestTourPlanList)
#include "tst_tourplanlist.moc"
