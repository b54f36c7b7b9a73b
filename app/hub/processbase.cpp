/*
 * Moves command records between threads: a sender copies a record into the receiver's queue, and
 * the receiver's thread pops one at a time and dispatches it by kind. A request is remembered
 * under its sequence id when sent, and the response bearing that id is handed to HandleResponse
 * together with the remembered copy. Each lock is held just long enough to copy a record in or
 * out, so a handler may send, push or park freely. Between records the thread checks its stop
 * flag, and when the queue is empty it idles briefly.
 */
#include "processbase.h"

#include "logicmdl.h"

#include <chrono>
#include <climits>

namespace {
std::atomic<CProcessBase::TraceHook> g_traceHook{nullptr};
// The idle wait is an upper bound: a queued record wakes the thread at once.
const std::chrono::milliseconds kIdleWait(10);
} // namespace

CProcessBase::CProcessBase(CLogicMdl *hub, bool isHub, int moduleId)
    : m_hub(hub)
    , m_isHub(isHub)
    , m_moduleId(moduleId)
{
}

CProcessBase::~CProcessBase()
{
    // Owners stop the thread before destroying the object (the handlers
    // belong to the derived class, which is gone by now); a thread still
    // running here is stopped rather than left to abort the process.
    if (isRunning())
        Stop(-1);
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_sentMutex);
        m_sent.clear();
    }
    m_parked.Clear();
    Trace(m_moduleId, TraceDestroy);
}

void CProcessBase::SetTraceHook(TraceHook hook)
{
    g_traceHook.store(hook);
}

void CProcessBase::Trace(int moduleId, TraceEvent event)
{
    // Loaded once into a local, so a hook cleared by another thread between the test and the call
    // cannot lead to a call through null.
    if (TraceHook hook = g_traceHook.load())
        hook(moduleId, event);
}

void CProcessBase::Start(int priority)
{
    Trace(m_moduleId, TraceStart);
    // Cleared before the thread starts; otherwise an object stopped earlier would leave its loop
    // at the first check.
    m_stop.store(false);
    QThread::start(QThread::Priority(priority));
}

bool CProcessBase::Stop(int waitMs)
{
    Trace(m_moduleId, TraceStop);
    RequestStop();
    // ULONG_MAX means no time limit to QThread::wait. False means the time ran out and the thread
    // may still be using this object.
    return wait(waitMs < 0 ? ULONG_MAX : static_cast<unsigned long>(waitMs));
}

void CProcessBase::RequestStop()
{
    m_stop.store(true);
    // Taking the queue lock orders the flag before a waiting thread's
    // check, so the wake-up cannot be missed.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queueCond.notify_all();
}

int CProcessBase::PushMsg(const MdlMessage &record)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(record);
    m_queueCond.notify_one();
    return 0;
}

int CProcessBase::SendMsg(MdlMessage *record, CProcessBase *target)
{
    if (!record)
        return -1;
    if (!target)
        target = m_hub;
    if (!target)
        return -1;
    // Other kinds go out with the id they already hold: a response given a new one would no longer
    // match the asker's remembered request.
    if (record->kind == MDL_KIND_REQUEST) {
        record->seqId = NextSequenceId();
        RememberRequest(*record);
    }
    return target->PushMsg(*record);
}

void CProcessBase::MakeResponse(const MdlMessage &request, MdlMessage *response, int result)
{
    if (!response)
        return;
    MdlCopyUiPart(response, request);
    response->kind = MDL_KIND_RESPONSE;
    response->result = result;
    response->srcModule = request.dstModule;
    response->dstModule = request.srcModule;
}

int CProcessBase::RememberRequest(const MdlMessage &record)
{
    std::lock_guard<std::mutex> lock(m_sentMutex);
    m_sent.insert(record.seqId, record);
    return 0;
}

// Find, copy and erase share one lock, so a request is taken once. A second response with the same
// id gets -1 here and ProcessOneMsg drops it.
int CProcessBase::TakeSentRequest(quint32 seqId, MdlMessage *out)
{
    std::lock_guard<std::mutex> lock(m_sentMutex);
    auto it = m_sent.find(seqId);
    if (it == m_sent.end())
        return -1;
    if (out)
        *out = it.value();
    m_sent.erase(it);
    return 0;
}

int CProcessBase::ParkRequest(const MdlMessage &record)
{
    return m_parked.Park(record);
}

int CProcessBase::TakeParkedRequest(int parkId, MdlMessage *out)
{
    return m_parked.Take(parkId, out);
}

int CProcessBase::ProcessOneMsg()
{
    MdlMessage record;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_queue.empty())
            return 1;
        record = m_queue.front();
        m_queue.pop_front();
    }
    // The hub hands every kind to Route, so nothing is answered or matched for it below.
    if (m_isHub) {
        Route(record);
        return 0;
    }
    switch (record.kind) {
    case MDL_KIND_REQUEST: {
        const int result = HandleRequest(record);
        CLogicMdl *hub = m_hub;
        if (result != 0 && hub) {
            MdlMessage response = MdlZeroed();
            MakeResponse(record, &response, result);
            static_cast<CProcessBase *>(hub)->PushMsg(response);
        }
        break;
    }
    case MDL_KIND_RESPONSE: {
        MdlMessage request;
        if (TakeSentRequest(record.seqId, &request) == 0)
            HandleResponse(record, request);
        break;
    }
    case MDL_KIND_NOTIFY:
        HandleNotify(record);
        break;
    default:
        break;
    }
    return 0;
}

// Records still queued when the stop flag is set stay unhandled. OnIdle runs without the queue
// lock; a record pushed meanwhile satisfies the wait's condition at once.
void CProcessBase::run()
{
    while (!m_stop.load()) {
        if (ProcessOneMsg() == 1) {
            OnIdle();
            std::unique_lock<std::mutex> lock(m_queueMutex);
            m_queueCond.wait_for(lock, kIdleWait, [this] { return !m_queue.empty() || m_stop.load(); });
        }
    }
}

int CProcessBase::Route(const MdlMessage &)
{
    return 0;
}

// Returning 0 sends no answer, so a module must override this to have its requests answered.
int CProcessBase::HandleRequest(const MdlMessage &)
{
    return 0;
}

int CProcessBase::HandleNotify(const MdlMessage &)
{
    return 0;
}

int CProcessBase::HandleResponse(const MdlMessage &, const MdlMessage &)
{
    return 0;
}

int CProcessBase::QueueSize() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return int(m_queue.size());
}

// The record being handled has already been popped and is not in the copy.
QList<MdlMessage> CProcessBase::QueuedRecords() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return QList<MdlMessage>(m_queue.begin(), m_queue.end());
}

int CProcessBase::SentCount() const
{
    std::lock_guard<std::mutex> lock(m_sentMutex);
    return m_sent.size();
}

int CProcessBase::ParkedCount() const
{
    return m_parked.Count();
}
