#ifndef PROCESSMONITORPROJECT_H
#define PROCESSMONITORPROJECT_H

#include <QMutex>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class IMonitorProjectHandler;
class XMLChannel;
class XMLItemTask;
class XMLProject;
class XMLTask;

// Plays one tour through the live panes: window i of the task drives live
// pane i, turning its channels over by their stay times, and leaves alone
// the panes the user opened. In plan mode it also follows a monitor plan,
// switching to the task of the item in force at the minute of the day.
//
// Every public call is made on the thread that created the runner (the GUI
// thread). The runner's own thread only keeps time: once a second it queues
// a step to the creating thread and never waits for it, so the pane records
// and the device handle are touched on the GUI thread alone and Stop, which
// waits for the runner's thread, cannot deadlock. A step queued before Stop
// is dropped, so nothing acts on the panes after Stop returns.
class CProcessMonitorProject : public QThread
{
    Q_OBJECT

public:
    enum { MaxPanes = 64, DefaultStaySeconds = 10 };

    // The time source: seconds since 1970 and the local minute of the day
    // (0-1439). Tests put a fake one in to step the runner.
    struct Clock
    {
        std::function<quint32()> secondsNow;
        std::function<int()> minuteOfDay;
    };
    // Finds a stored task by id for plan mode; null when there is none.
    using TaskLookup = std::function<const XMLTask *(int taskId)>;

    explicit CProcessMonitorProject(IMonitorProjectHandler *handler, QObject *parent = nullptr);
    ~CProcessMonitorProject() override;

    // Takes a copy of the task; the next step starts it from its first
    // channels, closing panes 0 to window count - 1 first when asked.
    void SetTask(const XMLTask *task, bool closePanesFirst);
    bool Start();
    // Ends the thread, closes the tour's free panes and forgets the task and
    // the plan.
    bool Stop();
    // Plan mode with that plan (not owned; null leaves plan mode).
    void SetProject(XMLProject *project);
    void SetPaused(bool paused, bool reopen);
    void ResetWindowTimes();
    void ResetWindow(int pane);

    // One step: what the thread does each second.
    void Tick();

    void SetClock(const Clock &clock);
    void SetTaskLookup(const TaskLookup &lookup);

    // Read-outs for the callers and tests.
    bool HasTask() const;
    int TaskId() const;              // -1 without a task
    bool IsPaused() const;
    const XMLItemTask *CurrentItem() const;
    quint32 SwitchTime(int pane) const;          // 0 outside 0-63
    const XMLChannel *CurrentChannel(int pane) const;

    mutable QMutex m_stateMutex;

protected:
    void run() override;

private:
    void SelectItemTask();
    void CycleWindows();
    void CloseTaskWindows();
    void ClearWindowsLocked();
    void TakeTask(const XMLTask *task);
    void DropTask();
    int WindowCount() const;
    Q_INVOKABLE void RunQueuedStep();

    XMLProject *m_project = nullptr;
    XMLTask *m_task = nullptr;
    const XMLItemTask *m_currentItem = nullptr;
    quint32 m_switchTimes[MaxPanes] = {};
    XMLChannel *m_currentChannels[MaxPanes] = {};
    bool m_refresh = true;
    bool m_paused = false;
    std::atomic<bool> m_stop{false};
    bool m_closePanesFirst = true;
    IMonitorProjectHandler *m_handler;

    Clock m_clock;
    TaskLookup m_taskLookup;

    // The thread's one-second wait, cut short by Stop.
    std::mutex m_sleepMutex;
    std::condition_variable m_sleepCond;
    // A step waits in the GUI thread's queue; the next is queued only after it ran.
    std::atomic<bool> m_stepQueued{false};
    // Bumped by Stop: steps queued for an earlier run do nothing.
    std::atomic<quint64> m_generation{0};
    std::atomic<quint64> m_queuedGeneration{0}; // the run the waiting step belongs to
};

#endif
