#ifndef ALARMHANDLE_H
#define ALARMHANDLE_H

#include "mdlmessage.h"

#include <QThread>
#include <atomic>
#include <deque>
#include <mutex>

// Turns device alarms (notification 2) into work for the user interface: an
// event-list entry (5) and, where alarm linkage is configured for the
// alarm's source, a linkage job (4). Both go straight into the user
// interface's inbox. Records are queued by the result loop and handled on
// the controller's own thread.
class CAlarmHandle : public QThread
{
    Q_OBJECT
public:
    static CAlarmHandle *GetInstance();
    static void ReleaseInstance();

    // Appends a copy of the 572-byte record.
    void PushMessage(const MdlMessage *record);
    virtual void Start(int priority);
    // Discards what is queued, stops the thread and waits (-1: no limit).
    virtual void Stop(int waitMs);

    // One record's work, on the calling thread (the loop, and tests).
    void HandleAlarm(const MdlMessage &record);
    int QueueSize() const;

protected:
    CAlarmHandle();
    ~CAlarmHandle() override;
    void run() override;

private:
    bool PopMessage(MdlMessage *out);
    void ClearMessages();

    std::atomic<bool> m_stop{false};
    mutable std::mutex m_queueMutex;
    std::deque<MdlMessage> m_queue;
};

#endif
