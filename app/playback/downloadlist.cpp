/*
 * Runs a queue of recording downloads and shows them as rows. AddTask stores a task in m_tasks and
 * gives it a row that holds only the task's key. The timer lets StartNext pick a waiting row, mark
 * it loading and call the controller, whose session key then ties later reports to that task.
 * slot_DownLoadPose and UpdateStatus turn the reports into row text and free the queue again
 * through m_busy and m_runningRow. m_listMutex is not recursive: the lookup helpers leave locking
 * to their caller, and calls into the controller are made after it is released.
 */
#include "downloadlist.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "core/utility.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "downloadlistitem.h"
#include "hub/controllers/playbackhandle.h"
#include "hub/hubdevice.h"
#include "media/realplaysession.h"
#include "playback/playbackrecords.h"
#include "playback/searchtree.h"

#include <QDir>
#include <QMutexLocker>
#include <QTimerEvent>

#include <cstring>

namespace {

// Task keys of the whole process; the first is 1 and none is reused.
int NextTaskKey()
{
    // A role that was never set reads as 0 through toInt(), so keys that start at 1 let FindTask
    // treat such a row as having no task.
    static int counter = 0;
    return ++counter;
}

// "2024.03.05 09:07:02": local time, padded as the playback window's other times are.
QString RowTimeText(qint32 seconds)
{
    DateTimeFields f;
    TimeToFields(f, seconds);
    const QLatin1Char zero('0');
    return QStringLiteral("%1.%2.%3 %4:%5:%6")
        .arg(f.year)
        .arg(f.month, 2, 10, zero)
        .arg(f.day, 2, 10, zero)
        .arg(f.hour, 2, 10, zero)
        .arg(f.minute, 2, 10, zero)
        .arg(f.second, 2, 10, zero);
}

// "20240305_090702": local time.
QString FileTimeText(qint32 seconds)
{
    DateTimeFields f;
    TimeToFields(f, seconds);
    // Without ':' the stamp can stand in a Windows file name, unlike the text of RowTimeText.
    return QString::asprintf("%04d%02d%02d_%02d%02d%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

// Gives the text that replaces the percentage in the row; the "100%" of Done also makes
// SetStatusText fill the bar.
QString StatusTextOf(int status)
{
    switch (status) {
    case DownloadTask::Waiting:
        return CInitLanguage::Translate(QStringLiteral("Playback.Waiting"));
    case DownloadTask::Stopped:
        return CInitLanguage::Translate(QStringLiteral("Playback.Stop"));
    case DownloadTask::Done:
        return QStringLiteral("100%");
    case DownloadTask::Failed:
        return CInitLanguage::Translate(QStringLiteral("Playback.Failed"));
    default:
        return QString(); // loading keeps its progress text; unknown states set none
    }
}

// The download folder with '/' separators and no trailing one; the user's DeviceRecord folder when unset.
QString DownloadFolder()
{
    CDataManager *dm = CDataManager::GetInstance();
    QString folder = dm->m_settings.remoteRecordPath;
    if (folder.isEmpty())
        folder = dm->GetUserFolder() + QStringLiteral("/DeviceRecord");
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "D:\Rec\" has become "D:/Rec/" by now and ends as "D:/Rec", so TargetPath can add its own
    // '/'. The size test keeps a lone "/" from becoming empty.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

} // namespace

CDownloadList::CDownloadList(QWidget *parent) : CMyCtrlList(parent)
{
    setObjectName(QStringLiteral("CDownloadList"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Emitted on another thread, the signal is queued to the list's own thread by the automatic
    // connection. Both argument types are built into Qt, so no metatype has to be registered.
    connect(this, &CDownloadList::sig_downLoadPose, this, &CDownloadList::slot_DownLoadPose);
    m_timerId = startTimer(TickMs);
}

CDownloadList::~CDownloadList()
{
    if (m_timerId)
        killTimer(m_timerId);
    // Frees the tasks, not the rows. Rows hold keys instead of pointers, so they can outlive the
    // tasks until the base class destroys them.
    ClearTasks();
}

// ---- Tasks ----------------------------------------------------------------------------------------------------------

int CDownloadList::RegisterTask(DownloadTask *task)
{
    const int key = NextTaskKey();
    m_tasks[key] = task;
    return key;
}

DownloadTask *CDownloadList::FindTask(int key) const
{
    const auto it = m_tasks.find(key);
    return it == m_tasks.end() ? nullptr : it->second;
}

CDownloadListItem *CDownloadList::Row(int index) const
{
    // The cast gives null for a missing entry or one of another class, so callers test the result.
    return qobject_cast<CDownloadListItem *>(item(index));
}

DownloadTask *CDownloadList::TaskOfRow(int index) const
{
    // A negative index stands for the running row. TaskStatus and TaskSessionKey refuse negatives
    // before coming here, or -1 would answer for the running download.
    const CDownloadListItem *row = Row(index < 0 ? m_runningRow : index);
    return row ? FindTask(row->data(CDownloadListItem::RoleKey).toInt()) : nullptr;
}

// Frees the task, so a pointer obtained from FindTask or TaskOfRow is dead afterwards. An unknown
// key is ignored.
void CDownloadList::EraseTask(int key)
{
    const auto it = m_tasks.find(key);
    if (it == m_tasks.end())
        return;
    delete it->second;
    m_tasks.erase(it);
}

void CDownloadList::ClearTasks()
{
    QMutexLocker lock(&m_listMutex);
    for (auto &entry : m_tasks)
        delete entry.second;
    m_tasks.clear();
}

// Writes *index only on a hit; after a miss the caller's start value stands.
CDownloadListItem *CDownloadList::RowOfSession(int sessionKey, int *index) const
{
    if (sessionKey == 0) // the key of tasks never started
        return nullptr;
    for (int i = 0; i < count(); ++i) {
        const DownloadTask *task = TaskOfRow(i);
        if (task && task->SessionKey == sessionKey) {
            *index = i;
            return Row(i);
        }
    }
    return nullptr;
}

// Keeps both copies of the status alike. CanStart and the reports read the task's copy, while the
// row's copy makes setData enable or disable the stop button; setting one alone would leave the
// button out of step with the queue.
void CDownloadList::SetRowStatus(CDownloadListItem *row, DownloadTask *task, int status)
{
    task->Status = status;
    row->setData(CDownloadListItem::RoleStatus, status);
}

int CDownloadList::TaskStatus(int index)
{
    QMutexLocker lock(&m_listMutex);
    const DownloadTask *task = index >= 0 ? TaskOfRow(index) : nullptr;
    return task ? task->Status : -1;
}

int CDownloadList::TaskSessionKey(int index)
{
    QMutexLocker lock(&m_listMutex);
    const DownloadTask *task = index >= 0 ? TaskOfRow(index) : nullptr;
    return task ? task->SessionKey : -1;
}

int CDownloadList::RunningRow()
{
    QMutexLocker lock(&m_listMutex);
    return m_runningRow;
}

bool CDownloadList::IsBusy()
{
    QMutexLocker lock(&m_listMutex);
    return m_busy;
}

// ---- Adding -------------------------------------------------------------------------------------------------------

bool CDownloadList::AddTask(DownloadTask *task)
{
    if (!task)
        return true;
    QMutexLocker lock(&m_listMutex);
    // Ownership begins here: the task is now freed through m_tasks, also on the early return
    // below.
    const int key = RegisterTask(task);
    DeviceRef device(CDataManager::GetInstance()->GetDevice(task->DevID));
    if (!device || task->Rows.empty()) {
        // No row will ever name it: it could neither be shown nor started.
        EraseTask(key);
        return true;
    }
    const RecordRow &first = task->Rows.front();
    AddRow(key, SearchTree::DeviceText(*device.get()), task->Channel, first.nStart, first.nEnd, task->Status);
    return true;
}

void CDownloadList::AddRow(int key, const QString &deviceText, int channel, qint32 start, qint32 end, int status)
{
    auto *row = new CDownloadListItem(this);
    // Channels count from 0 in the task and from 1 on screen, so channel 0 of device "Gate" reads
    // "Gate:1".
    row->SetCameraText(QStringLiteral("%1:%2").arg(deviceText).arg(channel + 1));
    row->SetStartText(RowTimeText(start));
    row->SetEndText(RowTimeText(end));
    // TaskOfRow finds the task through this key alone; a row without it could be neither started
    // nor removed.
    row->setData(CDownloadListItem::RoleKey, key);
    row->SetStatusText(CInitLanguage::Translate(QStringLiteral("Playback.Waiting")));
    row->setData(CDownloadListItem::RoleStatus, status);
    addItem(row);
    // pause carries both directions, true to stop and false to resume, so the row's start signal
    // needs no connection here.
    connect(row, &CDownloadListItem::pause, this, &CDownloadList::slot_itemPause);
    connect(row, &CDownloadListItem::remove, this, &CDownloadList::slot_itemRemoved);
}

// ---- Starting -----------------------------------------------------------------------------------------------------

void CDownloadList::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event);
    // IsBusy has released the lock when it returns, so StartNext can take it again.
    if (!IsBusy())
        StartNext();
}

// Changes nothing and is asked anew on each idle tick. A task whose device is logged out or whose
// channel is in use therefore stays waiting without holding up the rows below it.
bool CDownloadList::CanStart(const DownloadTask &task) const
{
    if (task.Status != DownloadTask::Waiting || task.Kind != DownloadTask::KindRecordFiles || task.Rows.empty())
        return false;
    DeviceRef device(CDataManager::GetInstance()->GetDevice(task.DevID));
    if (!device || device->LoginHandle == 0)
        return false;
    // A channel a pane plays from the device waits: the device serves one playback or download per channel.
    const CPlayWndInfo *pane = CAppContext::GetInstance()->FindPlaybackPane(task.DevID, task.Channel);
    return !pane || pane->state != 2;
}

// Builds the name from the first file of the task. DevFac 4, device part "Gate", channel 0 and the
// start time of FileTimeText's example give "04_Gate_1_20240305_090702.h264" after the folder.
QByteArray CDownloadList::TargetPath(const DownloadTask &task, const DEVICE_INFO &device)
{
    if (task.Rows.empty())
        return QByteArray();
    const RecordRow &first = task.Rows.front();
    QString extension = QStringLiteral(".h264");
    // Pictures become .jpg whatever the settings say. A recording becomes .avi only with a
    // non-zero recordType and a DevFac other than 4; otherwise it stays .h264.
    if (first.byTypeAbove10)
        extension = QStringLiteral(".jpg");
    else if (CDataManager::GetInstance()->m_settings.recordType != 0 && device.DevFac != 4)
        extension = QStringLiteral(".avi");
    const QString fileName = QStringLiteral("%1_%2_%3_%4%5")
                                 .arg(device.DevFac, 2, 10, QLatin1Char('0'))
                                 .arg(FileNamePart(SearchTree::DeviceText(device)))
                                 .arg(task.Channel + 1)
                                 .arg(FileTimeText(first.nStart), extension);
    return (DownloadFolder() + QLatin1Char('/') + fileName).toUtf8();
}

// Chooses a row under the lock, calls the controller without it, then locks again to store the
// session key. Rows are scanned from the top, and taskKey doubles as the "found" mark because real
// keys are never 0.
void CDownloadList::StartNext()
{
    Series_Play_Info_t info;
    QByteArray path;
    int taskKey = 0;
    {
        QMutexLocker lock(&m_listMutex);
        for (int i = 0; i < count() && !taskKey; ++i) {
            DownloadTask *task = TaskOfRow(i);
            CDownloadListItem *row = Row(i);
            if (!task || !row || !CanStart(*task))
                continue;
            DeviceRef device(CDataManager::GetInstance()->GetDevice(task->DevID));
            if (!device)
                continue;
            path = TargetPath(*task, *device.get());
            // The start request carries at most 255 bytes: a longer path would name another file.
            if (path.size() > MaxPathBytes) {
                // Failed instead of Waiting, or the same path would be built and refused again on
                // later ticks. The scan goes on, so the next row can still start now.
                SetRowStatus(row, task, DownloadTask::Failed);
                row->SetStatusText(StatusTextOf(DownloadTask::Failed));
                continue;
            }
            QDir().mkpath(DownloadFolder());
            info = Series_Play_Info_t();
            info.Files = task->Rows;
            info.DevID = task->DevID;
            info.Channel = task->Channel;
            info.IsPicture = task->Rows.front().byTypeAbove10 != 0;
            taskKey = row->data(CDownloadListItem::RoleKey).toInt();
            // Claimed before the lock is released: a tick that comes while the controller works
            // then finds the queue busy and starts nothing.
            SetRowStatus(row, task, DownloadTask::Loading);
            m_busy = true;
            m_runningRow = i;
        }
    }
    if (!taskKey)
        return;
    // Outside the lock: the controller posts the start request and may call back.
    CPlaybackHandle::GetInstance()->DownloadRecordFile(&info, path.constData());
    QMutexLocker lock(&m_listMutex);
    // Looked up again by key, because the row may have been removed while the lock was free and
    // the earlier pointer would then be dangling.
    if (DownloadTask *task = FindTask(taskKey))
        task->SessionKey = info.SessionKey;
}

// ---- Reports ------------------------------------------------------------------------------------------------------

void CDownloadList::slot_DownLoadPose(unsigned long sessionKey, int progress)
{
    {
        QMutexLocker lock(&m_listMutex);
        if (!m_busy || m_runningRow == -1)
            return;
        DownloadTask *task = TaskOfRow(-1);
        CDownloadListItem *row = Row(m_runningRow);
        // Reports wait in the event queue, so one from a stopped download can arrive after the
        // next has begun. Comparing keys keeps it from moving the wrong row's bar.
        if (!task || !row || sessionKey == 0 || task->SessionKey != int(sessionKey))
            return;
        // Values from 0 to 9999 only move the display, where SetProgress caps them at 1000. Just
        // 10000 ends the download; anything else is dropped.
        if (progress >= 0 && progress < FinishedProgress) {
            row->SetProgress(progress);
            return;
        }
        if (progress != FinishedProgress)
            return;
        row->SetProgress(progress);
        row->SetStatusText(QStringLiteral("100%"));
        SetRowStatus(row, task, DownloadTask::Done);
        m_busy = false;
        m_runningRow = -1;
    }
    // Made after the lock's scope has ended: a state report sent from inside this call would lock
    // m_listMutex a second time on the same thread and hang.
    CPlaybackHandle::GetInstance()->StopDownload(int(sessionKey));
}

void CDownloadList::UpdateStatus(unsigned long sessionKey, int state, const QString &text)
{
    Q_UNUSED(text);
    QMutexLocker lock(&m_listMutex);
    int index = -1;
    // A key that no row's task holds, such as that of a removed row, is ignored.
    CDownloadListItem *row = RowOfSession(int(sessionKey), &index);
    if (!row)
        return;
    // A download can end before the answer to its start arrives: that late "loading" never reopens a finished row.
    const DownloadTask *task = TaskOfRow(index);
    if (state == DownloadTask::Loading && task
        && (task->Status == DownloadTask::Done || task->Status == DownloadTask::Failed))
        return;
    // Only the running download frees the queue: a late report of an earlier one must not start a second.
    if (state != DownloadTask::Loading && index == m_runningRow) {
        m_busy = false;
        m_runningRow = -1;
    }
    // State 0, a failed start, makes the row waiting again, so a later tick tries it once more if
    // CanStart still agrees.
    SetRowStatus(row, TaskOfRow(index), state);
    // Loading leaves the percentage in place, and a state above 4 is stored without changing the
    // text.
    if (state != DownloadTask::Loading && state <= DownloadTask::Failed)
        row->SetStatusText(StatusTextOf(state));
}

// ---- Stop, resume, delete -----------------------------------------------------------------------------------------

void CDownloadList::slot_itemPause(bool on, CDownloadListItem *item)
{
    const int index = indexOf(item);
    DownloadTask *task = index >= 0 ? TaskOfRow(index) : nullptr;
    if (!task)
        return;
    if (!on) {
        // Waiting again: the timer starts it anew under a new key, writing the same file from the beginning.
        SetRowStatus(item, task, DownloadTask::Waiting);
        return;
    }
    // Without a session key there is no download to stop.
    if (!task->SessionKey)
        return;
    const int key = task->SessionKey;
    {
        QMutexLocker lock(&m_listMutex);
        SetRowStatus(item, task, DownloadTask::Stopped);
        if (index == m_runningRow) {
            m_busy = false;
            m_runningRow = -1;
        }
    }
    CPlaybackHandle::GetInstance()->StopDownload(key);
}

void CDownloadList::slot_itemRemoved(CDownloadListItem *item)
{
    const int index = indexOf(item);
    if (index < 0)
        return;
    const DownloadTask *task = TaskOfRow(index);
    // RemoveRow leaves m_busy alone, so a loading row goes through the stop first; with a session
    // key that ends the session and frees the queue.
    if (task && task->Status == DownloadTask::Loading)
        slot_itemPause(true, item);
    // Looked up again, since the stop calls into the controller and the row's position may have
    // changed.
    RemoveRow(indexOf(item));
}

void CDownloadList::RemoveRow(int index)
{
    QMutexLocker lock(&m_listMutex);
    const CDownloadListItem *row = Row(index);
    if (!row)
        return;
    const int key = row->data(CDownloadListItem::RoleKey).toInt();
    if (!FindTask(key))
        return;
    EraseTask(key);
    removeAt(index);
    // Rows below a removed one move up: with row 3 running, removing row 1 makes it row 2.
    // Otherwise progress would be checked against the wrong row.
    if (index == m_runningRow)
        m_runningRow = -1;
    else if (index < m_runningRow)
        --m_runningRow;
}
