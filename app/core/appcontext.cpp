/*
 * Holds the state the program's threads share: UI messages, pending commands, alarm-link jobs, the
 * hub, the pane records and a pool of alarm records. A message, command or job is stored under an
 * id from a counter and leaves its table when taken, so it has one receiver. Pool records instead
 * circulate between an in-use map and a free queue. Each table and the hub pointer has its own
 * mutex, while the pane getters and finders take no lock. The first GetInstance builds the
 * context, and ReleaseInstance tears it down, hub first.
 */
#include "appcontext.h"

#include "data/playwndinfo.h"
#include "hub/logicmdl.h"
#include "processexit.h"

#include <QCoreApplication>
#include <chrono>
#include <cstring>

CAppContext *CAppContext::s_instance = nullptr;

namespace {
// The hub's threads end within this at a close; one stuck in a handler is left and named.
constexpr int kHubStopBoundMs = 2000;

QString &ProgramFolderOverride()
{
    // A function-local static is built on first use, so the folder can be set before the context
    // exists.
    static QString folder;
    return folder;
}
} // namespace

CAppContext *CAppContext::GetInstance()
{
    // First use is on the GUI thread before any worker exists.
    if (!s_instance)
        s_instance = new CAppContext;
    return s_instance;
}

void CAppContext::ReleaseInstance()
{
    // The pointer is cleared only after the destructor returns. The destructor still stops the
    // hub's threads, and a GetInstance call from one of them would otherwise build a second
    // context.
    delete s_instance;
    s_instance = nullptr;
}

void CAppContext::SetProgramFolder(const QString &folder)
{
    ProgramFolderOverride() = folder;
}

QString CAppContext::ProgramFolder()
{
    // An empty override counts as none, so setting an empty folder brings back the application's
    // own directory.
    if (!ProgramFolderOverride().isEmpty())
        return ProgramFolderOverride();
    return QCoreApplication::applicationDirPath();
}

CAppContext::CAppContext()
{
    for (auto &row : m_iconIndex)
        for (int &cell : row)
            cell = -1;
    for (int i = 0; i < LivePaneCount; ++i)
        m_livePanes[i] = new CPlayWndInfo(i);
    for (int i = 0; i < PlaybackPaneCount; ++i)
        m_playbackPanes[i] = new CPlayWndInfo(i);
    for (int i = 0; i < AlarmPaneCount; ++i)
        m_alarmPanes[i] = new CPlayWndInfo(i);
    LoadSkin();
}

CAppContext::~CAppContext()
{
    // The hub goes before the jobs, pool and panes, so its threads are stopped while those still
    // exist.
    ReleaseLogicMdl();
    ClearAlarmLinkJobs();
    // m_poolAll owns the records. The in-use map and the free queue hold the same pointers and are
    // only cleared, since deleting through them would free a record twice.
    qDeleteAll(m_poolAll);
    m_poolAll.clear();
    m_poolInUse.clear();
    m_poolFree.clear();
    // The pane records go with the context; nothing may use them afterwards.
    for (auto &p : m_livePanes) {
        delete p;
        p = nullptr;
    }
    for (auto &p : m_alarmPanes) {
        delete p;
        p = nullptr;
    }
    for (auto &p : m_playbackPanes) {
        delete p;
        p = nullptr;
    }
}

// ---- Command tables ----

int CAppContext::PushUiMessage(const MdlMessage &record)
{
    const quint32 id = m_inboxCounter.Next();
    // The copy starts zeroed, so whatever MdlCopyUiPart leaves out is zero in the stored message.
    MdlMessage copy = MdlZeroed();
    MdlCopyUiPart(&copy, record);
    std::lock_guard<std::mutex> lock(m_inboxMutex);
    m_inbox.insert(id, copy);
    m_inboxCond.notify_all();
    return int(id);
}

bool CAppContext::WaitUiMessage(unsigned long ms)
{
    std::unique_lock<std::mutex> lock(m_inboxMutex);
    // The predicate returns at once when a message is already queued and sends a spurious wake-up
    // back to waiting. True is no reservation: another reader may take the message first, so the
    // caller still checks PopUiMessage for -1.
    m_inboxCond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_inbox.isEmpty(); });
    return !m_inbox.isEmpty();
}

int CAppContext::PopUiMessage(MdlMessage *out)
{
    if (!out)
        return -1;
    std::lock_guard<std::mutex> lock(m_inboxMutex);
    if (m_inbox.isEmpty())
        return -1;
    auto it = m_inbox.begin();
    MdlCopyUiPart(out, it.value());
    m_inbox.erase(it);
    return 0;
}

int CAppContext::TakeUiMessage(quint32 id, MdlMessage *out)
{
    if (!out)
        return -1;
    std::lock_guard<std::mutex> lock(m_inboxMutex);
    auto it = m_inbox.find(id);
    if (it == m_inbox.end())
        return -1;
    MdlCopyUiPart(out, it.value());
    m_inbox.erase(it);
    return 0;
}

void CAppContext::AddPending(MdlMessage *record)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    // The number is also written into the caller's record, because TakePending needs it later to
    // find this entry.
    record->seqId = m_sequence.Next();
    MdlMessage copy = MdlZeroed();
    MdlCopyUiPart(&copy, *record);
    m_pending.insert(record->seqId, copy);
}

int CAppContext::TakePending(quint32 seqId, MdlMessage *out)
{
    if (!out)
        return -1;
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    auto it = m_pending.find(seqId);
    if (it == m_pending.end())
        return -1;
    MdlCopyUiPart(out, it.value());
    m_pending.erase(it);
    return 0;
}

// Draws from the same counter as AddPending but stores no entry.
quint32 CAppContext::NewSequenceId()
{
    return m_sequence.Next();
}

int CAppContext::PendingCount() const
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    return m_pending.size();
}

int CAppContext::UiMessageCount() const
{
    std::lock_guard<std::mutex> lock(m_inboxMutex);
    return m_inbox.size();
}

// ---- Alarm-link jobs ----

int CAppContext::PutAlarmLinkJob(AlarmLinkJob *job)
{
    if (!job)
        return -1;
    const quint32 id = m_jobCounter.Next();
    std::lock_guard<std::mutex> lock(m_jobMutex);
    // The id is set before the insert, so the caller's job and the stored copy both carry it.
    job->jobId = qint32(id);
    m_jobs.insert(id, *job);
    return int(id);
}

// Moves the job out and removes its entry, so a second take with the same id returns -1 and leaves
// the output untouched.
int CAppContext::TakeAlarmLinkJob(quint32 jobId, AlarmLinkJob *out)
{
    if (!out)
        return -1;
    std::lock_guard<std::mutex> lock(m_jobMutex);
    auto it = m_jobs.find(jobId);
    if (it == m_jobs.end())
        return -1;
    *out = std::move(it.value());
    m_jobs.erase(it);
    return 0;
}

void CAppContext::ClearAlarmLinkJobs()
{
    QMap<quint32, AlarmLinkJob> dropped;
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        dropped.swap(m_jobs);
    }
    // The linkage copies are freed here, outside the lock.
}

// ---- Hub ----

CLogicMdl *CAppContext::GetLogicMdl()
{
    // Held across the construction so that two threads cannot each create a hub. The mutex is not
    // recursive, so the CLogicMdl constructor must not call back into GetLogicMdl or HasLogicMdl.
    std::lock_guard<std::mutex> lock(m_hubMutex);
    if (!m_logicMdl) {
        m_logicMdl = new CLogicMdl;
        // Its module threads are joined before the process's static objects
        // go, also when nobody releases the hub.
        CProcessExit::Register(CProcessExit::CommandHub, [] {
            // The context is looked up again at exit because it may already have been released; a
            // captured pointer would dangle then.
            if (CAppContext *context = CAppContext::PeekInstance())
                context->ReleaseLogicMdl();
        });
    }
    return m_logicMdl;
}

void CAppContext::ReleaseLogicMdl()
{
    CLogicMdl *hub = nullptr;
    {
        // Of two concurrent callers only one gets the hub, the other a null pointer. HasLogicMdl
        // answers false from here on, even while the threads are still ending.
        std::lock_guard<std::mutex> lock(m_hubMutex);
        hub = m_logicMdl;
        m_logicMdl = nullptr;
    }
    // Stopping the hub joins its threads, within the close's bound; that happens outside the lock.
    CLogicMdl::Release(hub, kHubStopBoundMs);
}

bool CAppContext::HasLogicMdl() const
{
    std::lock_guard<std::mutex> lock(m_hubMutex);
    return m_logicMdl != nullptr;
}

// ---- Panes ----

CPlayWndInfo *CAppContext::GetLivePane(int index) const
{
    if (index < 0 || index >= LivePaneCount)
        return nullptr;
    return m_livePanes[index];
}

CPlayWndInfo *CAppContext::GetAlarmPane(int index) const
{
    // With nine alarm panes, 0 to 8 are valid; -1 and 9 give null, which the callers must test.
    if (index < 0 || index >= AlarmPaneCount)
        return nullptr;
    return m_alarmPanes[index];
}

CPlayWndInfo *CAppContext::GetPlaybackPane(int index) const
{
    if (index < 0 || index >= PlaybackPaneCount)
        return nullptr;
    return m_playbackPanes[index];
}

void CAppContext::SetLivePaneWindow(QWidget *pane, quintptr nativeWindow, int index)
{
    if (CPlayWndInfo *p = GetLivePane(index))
        p->SetOwner(pane, nativeWindow);
}

void CAppContext::SetAlarmPaneWindow(QWidget *pane, quintptr nativeWindow, int index)
{
    if (CPlayWndInfo *p = GetAlarmPane(index))
        p->SetOwner(pane, nativeWindow);
}

void CAppContext::SetPlaybackPaneWindow(QWidget *pane, quintptr nativeWindow, int index)
{
    if (CPlayWndInfo *p = GetPlaybackPane(index))
        p->SetOwner(pane, nativeWindow);
}

CPlayWndInfo *CAppContext::FindLivePane(int deviceId, int channel) const
{
    for (CPlayWndInfo *p : m_livePanes) {
        // Only state 1 counts as a match here, and the lowest matching index wins.
        if (p->state == 1 && p->IsChannel(deviceId, channel))
            return p;
    }
    return nullptr;
}

CPlayWndInfo *CAppContext::FindPlaybackPane(int deviceId, int channel) const
{
    for (CPlayWndInfo *p : m_playbackPanes) {
        // Any state except 0 and 1 matches, unlike the live search, which accepts 1 alone.
        if (p->state != 0 && p->state != 1 && p->IsChannel(deviceId, channel))
            return p;
    }
    return nullptr;
}

// ---- Alarm-record pool ----

AlarmPoolRecord *CAppContext::NewAlarmRecord()
{
    std::lock_guard<std::mutex> lock(m_poolMutex);
    AlarmPoolRecord *rec = nullptr;
    if (m_poolFree.isEmpty()) {
        rec = new AlarmPoolRecord;
        std::memset(rec, 0, sizeof *rec);
        m_poolAll.append(rec);
    } else {
        // A given-back record keeps its old contents (handled is 1); the
        // caller sets every field it uses.
        rec = m_poolFree.dequeue();
    }
    // Every use gets a fresh id, so a row or notice that still names the
    // record's previous use can no longer reach (and mark) this one.
    qint32 id = qint32(m_poolCounter.Next());
    // A wrapped counter can reach an id still in use. If 7 is taken, the loop moves on to 8;
    // inserting under 7 would push the older record out of the map, and it could never be freed
    // for reuse.
    while (m_poolInUse.contains(id))
        id = qint32(m_poolCounter.Next());
    rec->id = id;
    m_poolInUse.insert(rec->id, rec);
    return rec;
}

bool CAppContext::CopyAlarmRecord(int id, AlarmPoolRecord *out) const
{
    std::lock_guard<std::mutex> lock(m_poolMutex);
    const AlarmPoolRecord *rec = m_poolInUse.value(id, nullptr);
    if (!rec)
        return false;
    // The caller's copy stays as it is when the record is later freed and reused. A null output
    // makes the call a plain test of whether the id is in use.
    if (out)
        *out = *rec;
    return true;
}

int CAppContext::AlarmRecordHandled(int id) const
{
    std::lock_guard<std::mutex> lock(m_poolMutex);
    const AlarmPoolRecord *rec = m_poolInUse.value(id, nullptr);
    // 1 means handled, 0 not handled and -1 that the id is no longer in use, so the result must
    // not be read as a bool.
    return rec ? int(rec->handled != 0) : -1;
}

bool CAppContext::SetAlarmRecordHandled(int id)
{
    std::lock_guard<std::mutex> lock(m_poolMutex);
    AlarmPoolRecord *rec = m_poolInUse.value(id, nullptr);
    if (!rec)
        return false;
    rec->handled = 1;
    return true;
}

AlarmPoolRecord *CAppContext::GetAlarmRecord(int id) const
{
    std::lock_guard<std::mutex> lock(m_poolMutex);
    // The lock covers the lookup only. The memory stays allocated until the context goes, but
    // after FreeAlarmRecord the same pointer may describe another alarm, so holders should compare
    // the id or use CopyAlarmRecord.
    return m_poolInUse.value(id, nullptr);
}

bool CAppContext::FreeAlarmRecord(int id)
{
    std::lock_guard<std::mutex> lock(m_poolMutex);
    auto it = m_poolInUse.find(id);
    if (it == m_poolInUse.end())
        return false;
    AlarmPoolRecord *rec = it.value();
    rec->handled = 1;
    // The record joins the end of the queue, so the one given back longest ago is reused first. A
    // second call with the same id finds no map entry and returns false, which keeps a record from
    // being queued twice.
    m_poolFree.enqueue(rec);
    m_poolInUse.erase(it);
    return true;
}
