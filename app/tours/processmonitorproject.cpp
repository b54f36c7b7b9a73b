/*
 * Turns the task's channels over in the live panes, one step a second. The thread in run only
 * queues steps; RunQueuedStep calls Tick in the thread the object lives in, where SelectItemTask
 * may swap the task for the plan's and CycleWindows opens what is due through the handler.
 * m_stateMutex covers the task copy, the plan and the per-pane times and channels, and the helpers
 * that Tick calls expect it to be held. The channel pointers lead into the task copy, so they are
 * cleared whenever it is replaced or dropped.
 */
#include "processmonitorproject.h"

#include "data/datamanager.h"
#include "imonitorprojecthandler.h"
#include "xmlchannel.h"
#include "xmlitemtask.h"
#include "xmlmonitorscheme.h"
#include "xmlproject.h"
#include "xmltask.h"
#include "xmlwindow.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QTime>

#include <algorithm>
#include <chrono>

namespace {

enum { MinutesPerDay = 1440 };

quint32 SystemSeconds()
{
    return quint32(QDateTime::currentSecsSinceEpoch());
}

// Local time, so 13:45 gives 13 * 60 + 45 = 825.
int SystemMinuteOfDay()
{
    const QTime now = QTime::currentTime();
    return now.hour() * 60 + now.minute();
}

const XMLTask *StoredTask(int taskId)
{
    XMLMonitorScheme *scheme = CDataManager::GetInstance()->GetMonitorScheme();
    return scheme ? scheme->FindTask(taskId) : nullptr;
}

// Device 7, channel 2 gives "7:2"; the handler's GetPaneChannel must build the same form, since
// CycleWindows compares the two as text.
QByteArray ChannelText(const XMLChannel *channel)
{
    return QByteArray::number(channel->m_deviceId) + ':' + QByteArray::number(channel->m_channelNo);
}

} // namespace

CProcessMonitorProject::CProcessMonitorProject(IMonitorProjectHandler *handler, QObject *parent)
    : QThread(parent), m_handler(handler), m_clock{&SystemSeconds, &SystemMinuteOfDay}, m_taskLookup(&StoredTask)
{
}

CProcessMonitorProject::~CProcessMonitorProject()
{
    // The panes are left as they are: shut-down stops a running tour first.
    {
        std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_stop = true;
    }
    m_sleepCond.notify_all();
    wait();
    delete m_task;
}

void CProcessMonitorProject::SetClock(const Clock &clock)
{
    QMutexLocker lock(&m_stateMutex);
    if (clock.secondsNow)
        m_clock.secondsNow = clock.secondsNow;
    if (clock.minuteOfDay)
        m_clock.minuteOfDay = clock.minuteOfDay;
}

void CProcessMonitorProject::SetTaskLookup(const TaskLookup &lookup)
{
    QMutexLocker lock(&m_stateMutex);
    // An empty lookup brings the default back, whereas SetClock ignores an empty function and
    // keeps the one in place.
    m_taskLookup = lookup ? lookup : TaskLookup(&StoredTask);
}

void CProcessMonitorProject::SetTask(const XMLTask *task, bool closePanesFirst)
{
    QMutexLocker lock(&m_stateMutex);
    TakeTask(task);
    m_closePanesFirst = closePanesFirst;
    m_refresh = true;
}

bool CProcessMonitorProject::Start()
{
    {
        QMutexLocker lock(&m_stateMutex);
        m_paused = false;
    }
    // Cleared before start, or run would see the old stop and return at once. On a thread still
    // running, start does nothing.
    m_stop = false;
    start();
    return true;
}

bool CProcessMonitorProject::Stop()
{
    {
        // Setting the flag under the mutex keeps it from falling between the thread's test and its
        // sleep, where the wake-up would be missed and wait could last up to a second.
        std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_stop = true;
        // A step queued under generation 3 finds 4 here and is dropped, even if Start has cleared
        // m_stop again before it is delivered.
        ++m_generation;
    }
    m_sleepCond.notify_all();
    wait();
    QMutexLocker lock(&m_stateMutex);
    if (m_task)
        CloseTaskWindows();
    DropTask();
    m_project = nullptr;
    m_currentItem = nullptr;
    m_paused = false;
    return true;
}

void CProcessMonitorProject::SetProject(XMLProject *project)
{
    QMutexLocker lock(&m_stateMutex);
    m_project = project;
    m_currentItem = nullptr;
}

// A pause keeps the thread running; its steps just return. Stay times run on meanwhile, so an
// overdue pane turns over at the first step after resuming.
void CProcessMonitorProject::SetPaused(bool paused, bool reopen)
{
    int reopenCount = -1;
    {
        QMutexLocker lock(&m_stateMutex);
        m_paused = paused;
        if (paused)
            return;
        if (reopen && m_task)
            reopenCount = WindowCount();
    }
    if (reopenCount >= 0)
        m_handler->ClosePanes(reopenCount);
    m_stop = false;
    start();
}

void CProcessMonitorProject::ResetWindowTimes()
{
    QMutexLocker lock(&m_stateMutex);
    ClearWindowsLocked();
}

// With time 0 and no channel the pane is due at the next step unless it is busy, whatever stay its
// old channel had.
void CProcessMonitorProject::ResetWindow(int pane)
{
    if (pane < 0 || pane >= MaxPanes)
        return;
    QMutexLocker lock(&m_stateMutex);
    m_switchTimes[pane] = 0;
    m_currentChannels[pane] = nullptr;
}

bool CProcessMonitorProject::HasTask() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_task != nullptr;
}

int CProcessMonitorProject::TaskId() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_task ? m_task->GetId() : -1;
}

bool CProcessMonitorProject::IsPaused() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_paused;
}

const XMLItemTask *CProcessMonitorProject::CurrentItem() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_currentItem;
}

quint32 CProcessMonitorProject::SwitchTime(int pane) const
{
    if (pane < 0 || pane >= MaxPanes)
        return 0;
    QMutexLocker lock(&m_stateMutex);
    return m_switchTimes[pane];
}

// The pointer leads into the runner's own task copy and is good only until that is replaced or
// dropped.
const XMLChannel *CProcessMonitorProject::CurrentChannel(int pane) const
{
    if (pane < 0 || pane >= MaxPanes)
        return nullptr;
    QMutexLocker lock(&m_stateMutex);
    return m_currentChannels[pane];
}

void CProcessMonitorProject::run()
{
    std::unique_lock<std::mutex> lock(m_sleepMutex);
    while (!m_stop) {
        // Queue the step to the runner's own (GUI) thread; while one still
        // waits there, a busy GUI thread gets no pile of them. The step is
        // queued by name and carries nothing: what it needs it reads from
        // atomics, so no memory passes between the threads with the event.
        if (!m_stepQueued.exchange(true)) {
            m_queuedGeneration = m_generation.load();
            QMetaObject::invokeMethod(this, "RunQueuedStep", Qt::QueuedConnection);
        }
        m_sleepCond.wait_for(lock, std::chrono::milliseconds(1000), [this] { return m_stop.load(); });
    }
}

void CProcessMonitorProject::RunQueuedStep()
{
    // Read before the flag is cleared: after that, run may queue another step and overwrite the
    // number.
    const quint64 generation = m_queuedGeneration;
    m_stepQueued = false;
    if (m_stop || generation != m_generation)
        return;
    Tick();
}

void CProcessMonitorProject::Tick()
{
    QMutexLocker lock(&m_stateMutex);
    if (m_paused)
        return;
    // The plan goes first, so a newly chosen item's task starts in this same step.
    if (m_project)
        SelectItemTask();
    if (m_task)
        CycleWindows();
}

// Picks the item that began most recently, looking only at begin times. At minute 60 with items at
// 480 and 1320 the distances are 60 + 1440 - 480 = 1020 and 180, so the 1320 item from the evening
// before is in force. Of equal begin times the first in the plan wins.
void CProcessMonitorProject::SelectItemTask()
{
    const int minute = m_clock.minuteOfDay();
    const XMLItemTask *choice = nullptr;
    quint32 best = 0;
    for (int i = 0; i < m_project->ItemCount(); ++i) {
        const XMLItemTask *item = m_project->ItemAt(i);
        const int begin = item->m_beginTime;
        if (begin == minute) {
            choice = item;
            break;
        }
        // How long ago the item began, counting back across midnight.
        const quint32 distance = begin < minute ? quint32(minute - begin) : quint32(minute + MinutesPerDay - begin);
        if (!choice || distance < best) {
            choice = item;
            best = distance;
        }
    }
    // The same item means no reload, so a changed stored task is taken up only when another item
    // is chosen or the plan is set again.
    if (!choice || choice == m_currentItem)
        return;
    m_currentItem = choice;
    // The old task must be closed while m_task still holds it; CloseTaskWindows reads its channels
    // from there.
    if (m_task)
        CloseTaskWindows();
    ClearWindowsLocked();
    const XMLTask *stored = m_taskLookup(choice->m_taskId);
    if (stored)
        TakeTask(stored);
    else
        DropTask();
    m_refresh = true;
}

void CProcessMonitorProject::CycleWindows()
{
    const int count = WindowCount();
    if (m_refresh) {
        if (m_closePanesFirst)
            m_handler->ClosePanes(count);
        m_refresh = false;
        ClearWindowsLocked();
    }
    const quint32 now = m_clock.secondsNow();
    for (int i = 0; i < count; ++i) {
        if (m_handler->IsPaneBusy(i))
            continue;
        // A channel opened at 1000 with a stay of 15 is left alone at 1014 and due at 1015. The
        // subtraction is unsigned: after a clock set back from 1000 to 998 it gives 4294967294, so
        // the pane moves on instead of waiting. A cleared pane has no current channel, hence a
        // stay of 0, and is due at once.
        const quint32 elapsed = now - m_switchTimes[i];
        const QByteArray paneText = m_handler->GetPaneChannel(i);
        XMLChannel *current = m_currentChannels[i];
        quint32 stay = 0;
        if (current) {
            // A negative stay from a hand-edited file counts as none rather
            // than as four billion seconds.
            stay = paneText.isEmpty() ? quint32(DefaultStaySeconds) : quint32(std::max(0, current->m_staySeconds));
        }
        if (elapsed < stay)
            continue;
        XMLWindow *window = m_task->GetTaskWindow(i);
        if (!window)
            continue;
        XMLChannel *next = window->NextCyclicChannel(true);
        if (!next)
            continue;
        if (next == current) {
            // One channel: reopen only an empty pane; a pane the user closed
            // or filled with another channel is left as it is.
            if (paneText.isEmpty()) {
                m_handler->OpenChannel(next, i);
                m_switchTimes[i] = now;
            } else if (paneText == ChannelText(current)) {
                m_switchTimes[i] = now;
            }
            continue;
        }
        m_handler->OpenChannel(next, i);
        m_currentChannels[i] = next;
        m_switchTimes[i] = now;
    }
}

void CProcessMonitorProject::CloseTaskWindows()
{
    const int count = WindowCount();
    for (int i = 0; i < count; ++i) {
        if (m_handler->IsPaneBusy(i))
            continue;
        const XMLWindow *window = m_task->GetTaskWindow(i);
        if (!window)
            continue;
        for (int n = 0; n < window->ChannelCount(); ++n) {
            const XMLChannel *channel = window->ChannelAt(n);
            m_handler->CloseChannel(channel->m_deviceId, channel->m_channelNo, i);
        }
    }
}

void CProcessMonitorProject::ClearWindowsLocked()
{
    std::fill(std::begin(m_switchTimes), std::end(m_switchTimes), 0u);
    std::fill(std::begin(m_currentChannels), std::end(m_currentChannels), nullptr);
}

void CProcessMonitorProject::TakeTask(const XMLTask *task)
{
    // The current channels point into the copy that is about to change.
    ClearWindowsLocked();
    if (!task) {
        DropTask();
        return;
    }
    if (m_task)
        m_task->CopyFrom(task);
    else
        m_task = task->Clone();
}

void CProcessMonitorProject::DropTask()
{
    ClearWindowsLocked();
    delete m_task;
    m_task = nullptr;
}

// Limits the count to the size of the per-pane arrays: 70 windows give 64, -1 gives 0.
int CProcessMonitorProject::WindowCount() const
{
    return m_task ? std::max(0, std::min<int>(m_task->GetWindowCount(), MaxPanes)) : 0;
}
