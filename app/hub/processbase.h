#ifndef PROCESSBASE_H
#define PROCESSBASE_H

#include "mdlmessage.h"
#include "parktable.h"
#include "sequencecounter.h"

#include <QList>
#include <QMap>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

class CLogicMdl;

// The base of the command hub and of every device module: a worker thread
// with an inbound queue of command records, a table of the requests it has
// sent and waits for, and a table of requests it has parked until an
// asynchronous answer comes.
//
// Every record is copied whole (580 bytes) into the receiver's queue or
// table; nobody keeps a pointer into another thread's copy. The base never
// holds two of its mutexes at once, and runs handlers without any of them.
//
// Request handlers return 0 when they answer now or later themselves (after
// parking the request); any other value is the request's failure, which the
// base answers at once with that value as the result.
//
// Life: construct, Start(7), records arrive through PushMsg, Stop(-1), then
// destroy. Records still queued when the object is destroyed are discarded
// without an answer.
//
// The hub outlives every module thread: it is deleted only after each of its
// modules' threads has ended (a close that gives up on one leaves the hub
// and all its modules as they are). So a module reads its hub pointer and
// pushes to it without a lock, and the pointer never changes.
class CProcessBase : public QThread
{
    Q_OBJECT
public:
    enum { InheritPriority = 7 };
    // Lifecycle events reported to the trace hook.
    enum TraceEvent { TraceStart, TraceStop, TraceDestroy };
    typedef void (*TraceHook)(int moduleId, TraceEvent event);

    CProcessBase(CLogicMdl *hub, bool isHub, int moduleId);
    ~CProcessBase() override;

    virtual void Start(int priority = InheritPriority);
    // Sets the stop flag, wakes the thread and waits for it (-1: no limit);
    // the record being handled is finished first.
    virtual bool Stop(int waitMs = -1);
    // Sets the stop flag and wakes the thread, without waiting: threads
    // stopped together end side by side. A module with threads of its own
    // asks them too.
    virtual void RequestStop();

    // Appends a copy to this object's queue; any thread.
    int PushMsg(const MdlMessage &record);
    // Sends a record to the target (the hub when null). A request gets this
    // module's next sequence id (written into the caller's record) and is
    // remembered before it is queued, so its answer always finds it.
    // -1 when there is no target.
    int SendMsg(MdlMessage *record, CProcessBase *target = nullptr);
    // The response to a request: its first 572 bytes, kind 1, the result,
    // and source and destination swapped.
    static void MakeResponse(const MdlMessage &request, MdlMessage *response, int result);

    quint32 NextSequenceId() { return m_sequence.Next(); }
    int RememberRequest(const MdlMessage &record);
    int TakeSentRequest(quint32 seqId, MdlMessage *out);
    int ParkRequest(const MdlMessage &record);
    int TakeParkedRequest(int parkId, MdlMessage *out);

    // One pass of the thread loop: 1 when the queue was empty, else 0.
    int ProcessOneMsg();

    int ModuleId() const { return m_moduleId; }
    CLogicMdl *Hub() const { return m_hub; }
    bool StopRequested() const { return m_stop.load(); }
    // Snapshots for diagnostics and tests.
    int QueueSize() const;
    QList<MdlMessage> QueuedRecords() const;
    int SentCount() const;
    int ParkedCount() const;

    static void SetTraceHook(TraceHook hook);

protected:
    void run() override;
    virtual int Route(const MdlMessage &record);
    virtual int HandleRequest(const MdlMessage &record);
    virtual int HandleNotify(const MdlMessage &record);
    virtual int HandleResponse(const MdlMessage &response, const MdlMessage &request);
    // Runs on the module thread each time its queue has run empty, before it waits (at most 10 ms) for more.
    virtual void OnIdle() {}
    static void Trace(int moduleId, TraceEvent event);

private:
    std::atomic<bool> m_stop{false};
    CLogicMdl *const m_hub;
    const bool m_isHub;
    const int m_moduleId;

    std::deque<MdlMessage> m_queue;
    mutable std::mutex m_queueMutex;
    std::condition_variable m_queueCond;

    QMap<quint32, MdlMessage> m_sent;
    mutable std::mutex m_sentMutex;
    SequenceCounter m_sequence;

    std::mutex m_parkedMutex;
    CParkTable m_parked{m_parkedMutex};
};

#endif
