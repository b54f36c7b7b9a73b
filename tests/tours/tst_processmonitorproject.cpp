/*
 * Checks how a runner plays a tour: which channel it opens in which pane, when it moves on, and
 * what it closes at the end. The runner is given a handler that keeps a written record of pane
 * changes, two clocks and a task lookup, all controlled by the test. A test hands over a task or
 * project, moves the clock, runs single steps and compares the recorded calls since the last
 * check. A few tests also start the real thread, to check that steps arrive on the GUI thread and
 * cease with Stop.
 */
#include "tours/imonitorprojecthandler.h"
#include "tours/processmonitorproject.h"
#include "tours/xmlchannel.h"
#include "tours/xmlitemtask.h"
#include "tours/xmlproject.h"
#include "tours/xmltask.h"
#include "tours/xmlwindow.h"
#include "../statewait.h"

#include <QCoreApplication>
#include <QtTest>

#include <atomic>
#include <map>
#include <memory>

namespace {

// Stands in for the live panes: each pane shows "device:channel" ("0:0"
// when empty) and may be marked busy (video the user opened). Every call is
// written down, and a call off the GUI thread is counted.
class RecordingHandler : public IMonitorProjectHandler
{
public:
    RecordingHandler() { Reset(); }
    // Called from init as well, so no pane content, busy mark or thread count is carried from one
    // test to the next.
    void Reset()
    {
        for (int i = 0; i < 64; ++i) {
            panes[i] = "0:0";
            busy[i] = false;
        }
        calls.clear();
        offThread = 0;
    }

    // A pane outside 0 to 63 counts as busy. This query and GetPaneChannel add nothing to calls,
    // so the expected lists hold just the calls that act on panes.
    bool IsPaneBusy(int pane) override
    {
        CheckThread();
        return pane < 0 || pane >= 64 || busy[pane];
    }
    // Takes the busy mark away too, so this also ends a video the user opened. The count is
    // recorded as asked for, while the loop stops at 64.
    int ClosePanes(int count) override
    {
        CheckThread();
        calls << QStringLiteral("closepanes %1").arg(count);
        for (int i = 0; i < count && i < 64; ++i) {
            panes[i] = "0:0";
            busy[i] = false;
        }
        return 0;
    }
    // Returns an empty array for a pane out of range, which differs from the 0:0 of an empty pane.
    QByteArray GetPaneChannel(int pane) override
    {
        CheckThread();
        return pane >= 0 && pane < 64 ? panes[pane] : QByteArray();
    }
    // The pane stays idle after this, since only UserOpens sets busy. Channel 1 of device 1 in
    // pane 0 is recorded as "open 1:1 @0". The pane must be 0 to 63, as it indexes the array
    // directly.
    int OpenChannel(XMLChannel *channel, int pane) override
    {
        CheckThread();
        const QByteArray text = QByteArray::number(channel->m_deviceId) + ':' + QByteArray::number(channel->m_channelNo);
        calls << QStringLiteral("open %1 @%2").arg(QString::fromLatin1(text)).arg(pane);
        panes[pane] = text;
        return 0;
    }
    // None of the expected lists holds this text, so a preset call fails a test that compares its
    // calls in full.
    int GotoPreset(int, int, int, int) override
    {
        calls << QStringLiteral("preset");
        return 0;
    }
    // Empties the pane whatever it shows, without comparing it with the device and channel given;
    // the call is recorded either way.
    int CloseChannel(int deviceId, int channel, int pane) override
    {
        CheckThread();
        calls << QStringLiteral("close %1:%2 @%3").arg(deviceId).arg(channel).arg(pane);
        panes[pane] = "0:0";
        return 0;
    }

    // Hands over the calls and forgets them, so each comparison sees what happened since the last
    // Take.
    QStringList Take()
    {
        const QStringList taken = calls;
        calls.clear();
        return taken;
    }
    // Acts as the user, not the runner, so it leaves no entry in calls.
    void UserOpens(int pane, const QByteArray &text)
    {
        panes[pane] = text;
        busy[pane] = true;
    }
    void UserCloses(int pane)
    {
        panes[pane] = "0:0";
        busy[pane] = false;
    }

    QByteArray panes[64];
    bool busy[64] = {};
    QStringList calls;
    // Atomic, because the increments it is meant to catch come from another thread.
    std::atomic<int> offThread{0};

private:
    // Only counts; cleanup compares the total with 0 after the runner is gone.
    void CheckThread()
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offThread;
    }
};

// Channels on device 1: A = 1:0, B = 1:1; C = 2:0.
std::unique_ptr<XMLTask> MakeTask(int id, int windows)
{
    std::unique_ptr<XMLTask> task(new XMLTask(id, "T", 0));
    task->InitWindows(windows);
    return task;
}

// Window 1 turns between A and B, while window 2 has C alone and can only renew it. Stays are in
// seconds.
std::unique_ptr<XMLTask> TwoWindowTour(int stayA = 10, int stayB = 20, int stayC = 5)
{
    std::unique_ptr<XMLTask> task = MakeTask(1, 2);
    task->GetTaskWindow(0)->AddChannel(1, 0, 1, stayA, 0);
    task->GetTaskWindow(0)->AddChannel(1, 1, 1, stayB, 0);
    task->GetTaskWindow(1)->AddChannel(2, 0, 2, stayC, 0);
    return task;
}

// Far enough from 0 that a test can go back an hour without the unsigned time wrapping.
const quint32 kStart = 1700000000u;

} // namespace

class TestProcessMonitorProject : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tourTurnsOverByStayTimes();
    void paneClosedByUserStaysEmpty();
    void busyPaneTakenBackOnceIdle_data();
    void busyPaneTakenBackOnceIdle();
    void zeroStayChangesEveryStep();
    void clockSetBackSwitchesEveryWindow();
    void closePanesFirst_data();
    void closePanesFirst();
    void newTaskWhileRunningStartsFromFirstChannels();
    void emptyTaskDoesNothing();
    void stopClosesFreePanesOfTheTour();
    void startAfterStopRunsFromFirstChannels();
    void pauseAndResume();
    void planModeChoosesByMinute_data();
    void planModeChoosesByMinute();
    void planModeSwitchesAtTheFirstStepOfTheMinute();
    void planModeMissingTaskLeavesNoTask();
    void threadStepsOnGuiThreadAndStops();
    void startStopLoopWhileStepping();

private:
    // The seconds count from kStart, not from the step before, so Step(10) after Step(9) is one
    // second later. Tick runs directly on the calling thread, without the runner's own thread.
    void Step(quint32 secondsLater)
    {
        m_now = kStart + secondsLater;
        m_runner->Tick();
    }

    // Declared before the runner, which holds a pointer to it, so that it is destroyed after the
    // runner.
    RecordingHandler m_handler;
    std::unique_ptr<CProcessMonitorProject> m_runner;
    quint32 m_now = kStart;
    // Minute of the day for plan mode, kept apart from m_now so that a test can move either clock
    // alone.
    int m_minute = 0;
    // Does not own the tasks: they belong to m_one and m_two or to a local of the test and must
    // outlive their use by the lookup.
    std::map<int, XMLTask *> m_stored;
    std::unique_ptr<XMLTask> m_one, m_two;

    // Task 1: the two-window tour; task 2: one window showing 5:0.
    void StoreTasks()
    {
        m_one = TwoWindowTour();
        m_two = MakeTask(2, 1);
        m_two->GetTaskWindow(0)->AddChannel(5, 0, 1, 10, 0);
        m_stored[1] = m_one.get();
        m_stored[2] = m_two.get();
    }
};

void TestProcessMonitorProject::init()
{
    m_handler.Reset();
    m_now = kStart;
    m_minute = 0;
    m_stored.clear();
    m_runner.reset(new CProcessMonitorProject(&m_handler));
    // Both clocks read the members at each call, so a test changes the time by assigning m_now or
    // m_minute.
    m_runner->SetClock({[this] { return m_now; }, [this] { return m_minute; }});
    // An id that is not stored yields null, which is how a plan meets a missing task.
    m_runner->SetTaskLookup([this](int id) -> const XMLTask * {
        auto it = m_stored.find(id);
        return it == m_stored.end() ? nullptr : it->second;
    });
}

void TestProcessMonitorProject::cleanup()
{
    // The runner goes first, so that calls made while it is being destroyed are counted too.
    m_runner.reset();
    QCOMPARE(m_handler.offThread.load(), 0);
}

void TestProcessMonitorProject::tourTurnsOverByStayTimes()
{
    auto task = TwoWindowTour();
    m_runner->SetTask(task.get(), true);
    Step(0);
    // Panes are closed and the first channel of each window is opened within the same first step.
    QCOMPARE(m_handler.Take(), QStringList({"closepanes 2", "open 1:0 @0", "open 2:0 @1"}));
    QCOMPARE(m_runner->SwitchTime(0), kStart);
    for (quint32 t = 1; t < 10; ++t)
        Step(t);
    QCOMPARE(m_handler.Take(), QStringList()); // C's renewals open nothing
    // C's stay of 5 ended at 5; the renewal moved its switch time without opening the channel
    // again.
    QCOMPARE(m_runner->SwitchTime(1), kStart + 5);
    Step(10);
    QCOMPARE(m_handler.Take(), QStringList({"open 1:1 @0"}));
    QCOMPARE(m_runner->SwitchTime(0), kStart + 10);
    QCOMPARE(m_runner->SwitchTime(1), kStart + 10);
    // The step jumps from 10 to 29. C is renewed once, at the current second and not at 15, 20 or
    // 25, and B still has one second of its 20 left.
    Step(29);
    QCOMPARE(m_handler.Take(), QStringList());
    QCOMPARE(m_runner->SwitchTime(1), kStart + 29);
    Step(30);
    QCOMPARE(m_handler.Take(), QStringList({"open 1:0 @0"}));
    QCOMPARE(m_runner->SwitchTime(0), kStart + 30);
    // The copy is the runner's own: the caller's task may go.
    task.reset();
    // A came back at 30, so its 10 seconds end here.
    Step(40);
    QCOMPARE(m_handler.Take(), QStringList({"open 1:1 @0"}));
}

void TestProcessMonitorProject::paneClosedByUserStaysEmpty()
{
    auto task = TwoWindowTour();
    m_runner->SetTask(task.get(), true);
    Step(0);
    m_handler.Take();
    m_handler.UserCloses(1);
    for (quint32 t = 1; t <= 25; ++t)
        Step(t);
    // Only window 1 turns over; pane 2's only channel is current, so it stays empty.
    QCOMPARE(m_handler.Take(), QStringList({"open 1:1 @0"}));
    QCOMPARE(m_handler.panes[1], QByteArray("0:0"));
    // With its pane empty, C is not renewed: the switch time stays at the start although its 5
    // seconds ended long ago.
    QCOMPARE(m_runner->SwitchTime(1), kStart);
    // A closed pane of a window with two channels gets the next one at its change.
    m_handler.UserCloses(0);
    // B has been current since 10, so its stay of 20 ends at 30. Closing the pane does not bring
    // the change forward.
    Step(29);
    QCOMPARE(m_handler.Take(), QStringList());
    Step(30);
    QCOMPARE(m_handler.Take(), QStringList({"open 1:0 @0"}));
}

void TestProcessMonitorProject::busyPaneTakenBackOnceIdle_data()
{
    QTest::addColumn<quint32>("freedAt");
    QTest::addColumn<quint32>("reopenAt"); // first step that opens B in pane 0
    // Freed at 5 with A's stay running until 10, the pane is left empty until then.
    QTest::newRow("freed within the stay") << 5u << 10u;
    // The change was due at 10, so the first step that finds the pane free makes it.
    QTest::newRow("freed after the stay") << 25u << 25u;
}

void TestProcessMonitorProject::busyPaneTakenBackOnceIdle()
{
    QFETCH(quint32, freedAt);
    QFETCH(quint32, reopenAt);
    // C's stay of 100 outlasts the test, so window 2 has no change due.
    auto task = TwoWindowTour(10, 20, 100);
    m_runner->SetTask(task.get(), true);
    Step(0);
    m_handler.Take();
    m_handler.UserOpens(0, "7:3");
    for (quint32 t = 1; t < freedAt; ++t)
        Step(t);
    QCOMPARE(m_handler.Take(), QStringList());
    QCOMPARE(m_handler.panes[0], QByteArray("7:3"));
    m_handler.UserCloses(0);
    // Runs over 5 to 9 in the first row and not at all in the second, where both times are 25.
    for (quint32 t = freedAt; t < reopenAt; ++t)
        Step(t);
    QCOMPARE(m_handler.Take(), QStringList());
    Step(reopenAt);
    // The turn goes on to B; the user's video does not send the window back to A.
    QCOMPARE(m_handler.Take(), QStringList({"open 1:1 @0"}));
}

void TestProcessMonitorProject::zeroStayChangesEveryStep()
{
    auto task = TwoWindowTour(0, 0, 0);
    m_runner->SetTask(task.get(), false);
    Step(0);
    QCOMPARE(m_handler.Take(), QStringList({"open 1:0 @0", "open 2:0 @1"}));
    Step(1);
    // Window 1 changes at each step, while C, alone in its window, only gets a new switch time.
    QCOMPARE(m_handler.Take(), QStringList({"open 1:1 @0"}));
    QCOMPARE(m_runner->SwitchTime(1), kStart + 1);
    Step(2);
    QCOMPARE(m_handler.Take(), QStringList({"open 1:0 @0"}));
    // A negative stay from a hand-edited file counts as none.
    task->GetTaskWindow(0)->ClearChannels();
    task->GetTaskWindow(0)->AddChannel(1, 0, 1, -5, 0);
    task->GetTaskWindow(0)->AddChannel(1, 1, 1, -5, 0);
    // The runner works on its own copy, so the edited stays count only once the task is handed
    // over again.
    m_runner->SetTask(task.get(), false);
    Step(3);
    m_handler.Take();
    Step(4);
    QCOMPARE(m_handler.Take(), QStringList({"open 1:1 @0"}));
}

void TestProcessMonitorProject::clockSetBackSwitchesEveryWindow()
{
    auto task = TwoWindowTour(10, 20, 30);
    m_runner->SetTask(task.get(), true);
    Step(0);
    m_handler.Take();
    // Set directly, since Step takes an unsigned offset from kStart. No stay has run out, yet both
    // windows switch at once; otherwise A would stand still until the clock passed its old end, an
    // hour later.
    m_now = kStart - 3600;
    m_runner->Tick();
    QCOMPARE(m_handler.Take(), QStringList({"open 1:1 @0"}));
    QCOMPARE(m_runner->SwitchTime(0), kStart - 3600);
    QCOMPARE(m_runner->SwitchTime(1), kStart - 3600); // C renewed
}

void TestProcessMonitorProject::closePanesFirst_data()
{
    QTest::addColumn<bool>("closeFirst");
    QTest::addColumn<QStringList>("calls");
    // Closing first also ends the user's video in pane 0, so both windows start.
    QTest::newRow("close panes first") << true << QStringList({"closepanes 2", "open 1:0 @0", "open 2:0 @1"});
    // Without closing, the busy pane keeps 7:3 and only the other window starts.
    QTest::newRow("keep busy panes") << false << QStringList({"open 2:0 @1"});
}

void TestProcessMonitorProject::closePanesFirst()
{
    QFETCH(bool, closeFirst);
    QFETCH(QStringList, calls);
    m_handler.UserOpens(0, "7:3");
    m_handler.UserOpens(2, "7:4"); // above the tour's windows: never closed
    auto task = TwoWindowTour();
    m_runner->SetTask(task.get(), closeFirst);
    Step(0);
    QCOMPARE(m_handler.Take(), calls);
    QCOMPARE(m_handler.panes[0], QByteArray(closeFirst ? "1:0" : "7:3"));
    QCOMPARE(m_handler.panes[2], QByteArray("7:4"));
}

void TestProcessMonitorProject::newTaskWhileRunningStartsFromFirstChannels()
{
    auto task = TwoWindowTour();
    m_runner->SetTask(task.get(), true);
    Step(0);
    Step(10);
    QCOMPARE(m_handler.panes[0], QByteArray("1:1"));
    m_handler.Take();
    auto other = MakeTask(2, 3);
    other->GetTaskWindow(0)->AddChannel(1, 0, 1, 10, 0);
    other->GetTaskWindow(0)->AddChannel(1, 1, 1, 10, 0);
    other->GetTaskWindow(2)->AddChannel(3, 1, 1, 10, 0);
    m_runner->SetTask(other.get(), true);
    // The new id is visible at once, although the panes are not touched until the next step.
    QCOMPARE(m_runner->TaskId(), 2);
    QCOMPARE(m_handler.Take(), QStringList()); // taken at the next step
    Step(11);
    // The window without channels opens nothing, and window 1 begins with its first channel even
    // though the old tour had reached its second.
    QCOMPARE(m_handler.Take(), QStringList({"closepanes 3", "open 1:0 @0", "open 3:1 @2"}));
    // Without closing first, the same task again also starts over.
    Step(21);
    QCOMPARE(m_handler.Take(), QStringList({"open 1:1 @0"}));
    m_runner->SetTask(other.get(), false);
    Step(22);
    // A fresh start opens the first channel in any case: 3:1 is opened again although pane 2
    // already shows it.
    QCOMPARE(m_handler.Take(), QStringList({"open 1:0 @0", "open 3:1 @2"}));
}

void TestProcessMonitorProject::emptyTaskDoesNothing()
{
    auto task = MakeTask(4, 3); // windows without channels
    m_runner->SetTask(task.get(), false);
    Step(0);
    Step(100);
    QCOMPARE(m_handler.Take(), QStringList());
    auto none = MakeTask(5, 0);
    m_runner->SetTask(none.get(), true);
    Step(101);
    // A tour with no windows still asks for the closing, with a count of 0.
    QCOMPARE(m_handler.Take(), QStringList({"closepanes 0"}));
    QVERIFY(m_runner->Stop());
    QCOMPARE(m_handler.Take(), QStringList());
}

void TestProcessMonitorProject::stopClosesFreePanesOfTheTour()
{
    auto task = MakeTask(1, 4);
    task->GetTaskWindow(0)->AddChannel(1, 0, 1, 10, 0);
    task->GetTaskWindow(0)->AddChannel(1, 1, 1, 10, 0);
    task->GetTaskWindow(1)->AddChannel(2, 0, 1, 10, 0);
    task->GetTaskWindow(3)->AddChannel(3, 0, 1, 10, 0); // window 2 has no channels
    m_runner->SetTask(task.get(), true);
    Step(0);
    m_handler.Take();
    m_handler.UserOpens(3, "9:9");
    QVERIFY(m_runner->Stop());
    // Stop asks to close every channel of a window in its pane, current or not, hence two calls
    // for pane 0. Pane 3 is busy with the user's video and is left out.
    QCOMPARE(m_handler.Take(), QStringList({"close 1:0 @0", "close 1:1 @0", "close 2:0 @1"}));
    QCOMPARE(m_handler.panes[3], QByteArray("9:9"));
    QVERIFY(!m_runner->HasTask());
    Step(100);
    QCOMPARE(m_handler.Take(), QStringList());
    QVERIFY(m_runner->Stop()); // a second stop closes nothing
    QCOMPARE(m_handler.Take(), QStringList());
}

void TestProcessMonitorProject::startAfterStopRunsFromFirstChannels()
{
    auto task = TwoWindowTour();
    m_runner->SetTask(task.get(), true);
    QVERIFY(m_runner->Start());
    QVERIFY(m_runner->Stop());
    QCoreApplication::processEvents(); // a step queued before Stop does nothing
    m_handler.Take();
    m_runner->SetTask(task.get(), true);
    Step(0);
    Step(10);
    // Two steps are collected in one list: the start at 0, then B at 10 when A's stay is over.
    QCOMPARE(m_handler.Take(), QStringList({"closepanes 2", "open 1:0 @0", "open 2:0 @1", "open 1:1 @0"}));
    QVERIFY(m_runner->Stop());
    m_handler.Take();
    m_runner->SetTask(task.get(), false);
    Step(11);
    // B was current when the runner stopped, and the new start still begins with A.
    QCOMPARE(m_handler.Take(), QStringList({"open 1:0 @0", "open 2:0 @1"}));
}

void TestProcessMonitorProject::pauseAndResume()
{
    auto task = TwoWindowTour();
    m_runner->SetTask(task.get(), true);
    Step(0);
    m_handler.Take();
    m_runner->SetPaused(true, true);
    QVERIFY(m_runner->IsPaused());
    // Every stay has run out by 50, so without the pause this step would open channels.
    Step(50);
    QCOMPARE(m_handler.Take(), QStringList());
    QVERIFY(!m_runner->isRunning());
    m_runner->SetPaused(false, true);
    // Resuming with true closes the tour's panes at once, not at the next step; the same argument
    // had no such effect when pausing.
    QCOMPARE(m_handler.Take(), QStringList({"closepanes 2"}));
    // The thread was not running before, so it is resuming that started it.
    QVERIFY(m_runner->isRunning());
    QVERIFY(m_runner->Stop());
    // Lets a step that the thread may have queued arrive now, so that it cannot mix with the
    // checks below.
    QCoreApplication::processEvents();
    m_handler.Take();
    // Start leaves the pause too.
    m_runner->SetTask(task.get(), false);
    m_runner->SetPaused(true, false);
    m_runner->Start();
    QVERIFY(!m_runner->IsPaused());
    QVERIFY(m_runner->Stop());
}

void TestProcessMonitorProject::planModeChoosesByMinute_data()
{
    QTest::addColumn<QList<int>>("items"); // begin minute, task id, ...
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("task");
    const QList<int> dayNight = {8 * 60, 1, 20 * 60, 2};
    // Before the first begin of the day the last item still holds, so 07:59 belongs to the task
    // begun at 20:00.
    QTest::newRow("07:59") << dayNight << 7 * 60 + 59 << 2;
    QTest::newRow("00:30") << dayNight << 30 << 2;
    // An item holds from its begin minute on, that minute included.
    QTest::newRow("08:00") << dayNight << 8 * 60 << 1;
    QTest::newRow("19:59") << dayNight << 20 * 60 - 1 << 1;
    QTest::newRow("20:00") << dayNight << 20 * 60 << 2;
    QTest::newRow("23:59") << dayNight << 23 * 60 + 59 << 2;
    // When two items begin at the same minute, the one added first wins.
    QTest::newRow("equal begins, later") << QList<int>{8 * 60, 1, 8 * 60, 2} << 9 * 60 << 1;
    // The ids are swapped against the row above, which shows that the order of adding decides and
    // not the smaller id.
    QTest::newRow("equal begins, at the minute") << QList<int>{8 * 60, 2, 8 * 60, 1} << 8 * 60 << 2;
    // A lone item holds around the clock, here at 00:30 although it begins at 23:00.
    QTest::newRow("one item") << QList<int>{23 * 60, 2} << 30 << 2;
}

void TestProcessMonitorProject::planModeChoosesByMinute()
{
    QFETCH(QList<int>, items);
    QFETCH(int, minute);
    QFETCH(int, task);
    StoreTasks();
    XMLProject project("P");
    // The list gives the begin before the task id, while AddItemTask takes the id first.
    for (int i = 0; i + 1 < items.size(); i += 2)
        project.AddItemTask(items[i + 1], items[i], 0);
    m_minute = minute;
    m_runner->SetProject(&project);
    // SetProject chooses nothing yet; the task is picked at the first step, by the minute of that
    // step.
    QVERIFY(!m_runner->HasTask());
    Step(0);
    QCOMPARE(m_runner->TaskId(), task);
    QCOMPARE(m_runner->CurrentItem()->m_taskId, task);
    // Task 1 has two windows and task 2 has one, so the count shows whose windows were prepared.
    QCOMPARE(m_handler.Take().first(), QStringLiteral("closepanes %1").arg(task == 1 ? 2 : 1));
    QVERIFY(m_runner->Stop());
}

void TestProcessMonitorProject::planModeSwitchesAtTheFirstStepOfTheMinute()
{
    StoreTasks();
    XMLProject project("P");
    project.AddItemTask(1, 8 * 60, 0);
    project.AddItemTask(2, 20 * 60, 0);
    m_minute = 7 * 60 + 59;
    m_runner->SetProject(&project);
    Step(0);
    // The stay of 10 has ended, but 5:0 is alone in its window and is not opened again.
    Step(30);
    QCOMPARE(m_handler.Take(), QStringList({"closepanes 1", "open 5:0 @0"}));
    m_minute = 8 * 60;
    Step(31);
    // The old tour's free panes are closed, then the new one starts.
    QCOMPARE(m_handler.Take(), QStringList({"close 5:0 @0", "closepanes 2", "open 1:0 @0", "open 2:0 @1"}));
    QCOMPARE(m_runner->TaskId(), 1);
    // The minute has not moved, and the same item must not start its tour over.
    Step(32);
    QCOMPARE(m_handler.Take(), QStringList());
    // The runner's copy: the stored task may change without reaching it.
    m_one->GetTaskWindow(0)->ClearChannels();
    // Task 1 started at 31, so A's 10 seconds end here, and B comes from the copy although the
    // stored window is empty.
    Step(41);
    QCOMPARE(m_handler.Take(), QStringList({"open 1:1 @0"}));
}

void TestProcessMonitorProject::planModeMissingTaskLeavesNoTask()
{
    auto one = TwoWindowTour();
    m_stored[1] = one.get();
    XMLProject project("P");
    project.AddItemTask(1, 8 * 60, 0);
    project.AddItemTask(9, 20 * 60, 0); // not stored
    m_minute = 9 * 60;
    m_runner->SetProject(&project);
    Step(0);
    QCOMPARE(m_runner->TaskId(), 1);
    m_handler.Take();
    // The item due now names task 9, which the lookup does not find; the old tour is still closed
    // as with Stop.
    m_minute = 20 * 60;
    Step(1);
    QVERIFY(!m_runner->HasTask());
    QCOMPARE(m_handler.Take(), QStringList({"close 1:0 @0", "close 1:1 @0", "close 2:0 @1"}));
    // The failed choice is not followed by a second round of closing.
    Step(2);
    QCOMPARE(m_handler.Take(), QStringList());
    // The project stays in force without a task, so the next item that can be found starts
    // normally.
    m_minute = 8 * 60;
    Step(3);
    QCOMPARE(m_runner->TaskId(), 1);
    QVERIFY(m_runner->Stop());
    QVERIFY(!m_runner->HasTask());
}

// The real thread: steps arrive on the GUI thread, once a second.
void TestProcessMonitorProject::threadStepsOnGuiThreadAndStops()
{
    // The minute clock may be left out, because this test sets a task and no project.
    m_runner->SetClock({[] { return quint32(QDateTime::currentSecsSinceEpoch()); }, nullptr});
    auto task = TwoWindowTour(0, 0, 0);
    m_runner->SetTask(task.get(), true);
    QVERIFY(m_runner->Start());
    QVERIFY(m_runner->Start()); // goes on
    // With no stay time A opens at the first step and B at the second, so B's call proves that at
    // least two steps arrived.
    WAIT_VERIFY(m_handler.calls.count(QStringLiteral("open 1:1 @0")) >= 1);
    QVERIFY(m_runner->Stop());
    // Stop returns true only after the thread has ended, so nothing can be queued from here on.
    QVERIFY(m_runner->isFinished());
    const QStringList atStop = m_handler.Take();
    // How many channels were opened before depends on timing, so just the last three calls, those
    // of Stop, are compared.
    QCOMPARE(atStop.mid(atStop.size() - 3), QStringList({"close 1:0 @0", "close 1:1 @0", "close 2:0 @1"}));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(m_handler.Take(), QStringList());
}

// Start and stop over and over while steps run: no deadlock, no step after
// Stop, nothing off the GUI thread (run under ThreadSanitizer too).
void TestProcessMonitorProject::startStopLoopWhileStepping()
{
    m_runner->SetClock({[] { return quint32(QDateTime::currentSecsSinceEpoch()); }, nullptr});
    auto task = TwoWindowTour(0, 0, 0);
    for (int round = 0; round < 40; ++round) {
        m_runner->SetTask(task.get(), round % 2 == 0);
        QVERIFY(m_runner->Start());
        // Every eighth round waits for a step to do its work; the others go straight on, so that
        // Stop also meets a thread that has barely started.
        if (round % 8 == 0)
            WAIT_VERIFY(m_handler.calls.contains(QStringLiteral("open 2:0 @1")));
        else
            QCoreApplication::processEvents();
        // Rounds 0, 6, 12 and so on pause the runner, while 3, 9, 15 and so on resume one that is
        // not paused, so Stop is tried after both.
        if (round % 3 == 0)
            m_runner->SetPaused(round % 2 == 0, true);
        QVERIFY(m_runner->Stop());
        m_handler.Take();
        QCoreApplication::processEvents();
        // The closing calls of Stop were taken above, so anything found here would be a step that
        // ran after it.
        QCOMPARE(m_handler.Take(), QStringList());
    }
}

QTEST_MAIN(TestProcessMonitorProject)
#include "tst_processmonitorproject.moc"
