#ifndef REALPLAYMDL_H
#define REALPLAYMDL_H

#include "processbase.h"

#include "core/mythread.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

class CRealPlaySession;

// The live view module: one live session per device channel shown anywhere, so a camera shown in several panes is
// fetched and decoded once. It keeps each channel's live state in the data store, records and snaps channels
// locally, and reports to the user interface with notifications 3, 6, 10, 11, 12, 14 and 15.
//
// Window keys and handles travel in the records as handle-table tokens.
//
// Threads: the module thread runs the handlers; the record watch thread cuts recordings at the pack interval and
// watches the recording drive; the device-event thread closes streams on adapter events. m_sessionMutex is held
// around every call into a session on each of them.
class CRealPlayMdl : public CProcessBase
{
    Q_OBJECT
public:
    explicit CRealPlayMdl(CLogicMdl *hub);
    ~CRealPlayMdl() override;

    static QByteArray SessionKey(int deviceId, int channel);

    // The record watch's pause between passes (default 5000 ms); tests shorten it.
    void SetWatchPeriodMs(int ms) { m_watchPeriodMs = ms; }
    bool RecordWatchRuns() const;
    // One pass of the record watch: false when it stopped every recording for lack of space.
    bool RecordWatchPass();
    QString MakeCaptureFileName(int deviceId, int channel, int reason, quint32 *captureTime);

    void QueueDeviceEvent(int streamHandle, int eventCode);
    int ProcessDeviceEvent();

    // Snapshots for tests.
    int SessionCount();
    bool SessionIsOpen(int deviceId, int channel);
    int StreamHandleOf(int deviceId, int channel);

protected:
    int HandleRequest(const MdlMessage &record) override;
    int HandleNotify(const MdlMessage &record) override;
    int HandleResponse(const MdlMessage &response, const MdlMessage &request) override;
    // Takes the snapshots asked with opens whose first picture has been decoded since.
    void OnIdle() override;

private:
    // How long a snapshot asked with an open waits for the stream's first picture, and how often it is tried once
    // there is one, before it is reported failed.
    static constexpr std::chrono::seconds kSnapshotWait{15};
    static constexpr int kSnapshotTries = 20;

    // A snapshot asked with an open: taken once the stream has delivered a picture (the play library keeps a picture
    // for its snapshots before it delivers it), given up at the deadline.
    struct PendingSnapshot {
        QByteArray key;
        int deviceId;
        int channel;
        int reason;
        int pictureType;
        int streamHandle;
        quint64 picturesAtOpen;
        int tries;
        std::chrono::steady_clock::time_point deadline;
    };

    struct DeviceEvent {
        int streamHandle;
        int eventCode;
        int spare;
    };

    void OpenVideo(const MdlMessage &record);
    void AnnounceQueuedOpens(const MdlMessage &record);
    int CloseVideoByPane(const MdlMessage &record);
    int CloseVideoByCamera(const MdlMessage &record);
    int CloseDeviceVideos(const MdlMessage &record);
    void OnDeviceGone(const MdlMessage &record);
    int ChangeWindow(const MdlMessage &record);
    int SetDisplayOptions(const MdlMessage &record);
    int StartRecord(const MdlMessage &record);
    int StopRecord(const MdlMessage &record);
    void CapturePicture(const MdlMessage &record);
    void SessionNotify(const MdlMessage &record);
    void Respond(const MdlMessage &request);

    // Closes every open session of a device (the table lock is held by the caller).
    bool CloseDeviceSessionsLocked(int deviceId, int recordReason, bool writeState);
    // Snaps the session's picture and reports it (notification 14); a failure is reported only when asked to,
    // a path too long to report whole always. True when the picture was taken or refused for its path; a null
    // session fails.
    bool Capture(CRealPlaySession *session, int deviceId, int channel, int reason, int pictureType,
                 bool reportFailure = true);
    void TakePendingSnapshots();

    // Session table; the caller holds m_sessionMutex.
    CRealPlaySession *FindLocked(const QByteArray &key);
    CRealPlaySession *FindSessionByStream(int streamHandle);
    void RemoveAllSessions();

    void SendNotify(MdlMessage *record);
    void SendRecordEnded(CRealPlaySession *session, int reason);
    int CheckRecordSpace();
    void CutRecordings();
    void StopAllRecordings(int reason);

    void StartRecordWatch();
    void StopRecordWatch();
    void RecordWatchLoop();
    static int RecordWatchThreadProc(void *self);
    void StartEventThread();
    void StopEventThread();
    // The device-event thread: one queued event a second until the event stop flag is set.
    static int EventThreadProc(void *self);

    std::map<QByteArray, CRealPlaySession *> m_sessions;
    std::vector<PendingSnapshot> m_pendingSnapshots; // the module thread's own
    // Opens still queued behind the one being served that were announced with it (module thread only).
    int m_opensAnnounced = 0;
    std::mutex m_sessionMutex; // a standard mutex, so race checkers see it

    CMyThread m_watchThread;
    mutable std::mutex m_watchMutex;
    std::condition_variable m_watchCond;
    bool m_watchStop = false;
    bool m_watchRuns = false;
    std::atomic<int> m_watchPeriodMs{5000}; // set from any thread

    CMyThread m_eventThread;
    std::deque<DeviceEvent> m_events;
    QMutex m_eventQueueMutex;
    std::mutex m_eventWaitMutex;
    std::condition_variable m_eventCond;
    bool m_eventStop = false;
};

// The adapters' message callback of kind 10; the user value is the module.
void RealPlayDeviceEventCallback(int streamHandle, int eventCode, void *user);

#endif
