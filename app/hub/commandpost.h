#ifndef COMMANDPOST_H
#define COMMANDPOST_H

#include "mdlmessage.h"

#include "core/mythread.h"

#include <QThread>
#include <atomic>
#include <functional>

// The user interface's side of the command path, for the main window to use.
//
// Posting: a request (kind 0) is filed in the application context's pending
// table, which gives it its sequence id (written back into the caller's
// record), and then handed to the hub; a notification goes straight to the
// hub with the sequence id its sender gave it and leaves nothing pending.
//
// Answers: the hub calls OnHubMessage on its thread; it files the record in
// the context's inbox. CResultLoop takes inbox records oldest first on its
// own thread, matches each response with its pending request (a response
// whose request is not pending is dropped) and hands both to the handler.
// Who on the user-interface side takes a record from the result loop.
enum MdlReceiver {
    MDL_TO_NOBODY = 0,        // dropped (its pending request is still taken out)
    MDL_TO_DEVICE_HANDLE,     // CDeviceHandle::OnResponse / OnNotification
    MDL_TO_CONFIGURE_HANDLE,  // CConfigureHandle::OnResponse
    MDL_TO_PTZ_PANEL,         // the live-view page's PTZ panel
    MDL_TO_REMOTE_CONFIG,     // the remote-configuration host
    MDL_TO_DEVICE_PAGE,       // the device management page
    MDL_TO_PLAYBACK_WINDOW,   // CPlayBackDlg::OnCommandResult / OnPlaybackNotify
    MDL_TO_ALARM_HANDLE,      // CAlarmHandle::PushMessage
    MDL_TO_MAIN_WINDOW,       // the main window itself (event-list entries, volume, decode errors)
    MDL_TO_DATA_STORE,        // CDataManager::SaveDevice (device information refreshed after login)
    MDL_TO_SIDE_PANEL,        // the live-view side panel's notification dispatch (colour values)
    MDL_RECEIVER_COUNT
};

// The result dispatch table by kind and code.
MdlReceiver MdlReceiverFor(int kind, int code);

class CCommandPost
{
public:
    // Files a request under a new sequence id, which is written into the
    // caller's record, and posts a copy (creating the hub if needed). Any
    // other kind is posted unfiled with the caller's own id. Returns 0; sends
    // nothing once the application context has been released.
    static int PostCommand(MdlMessage *record);
    // The same for a record the caller keeps unchanged; the sequence id the
    // copy went out with goes to seqId when given.
    static int PostCommand(const MdlMessage &record, quint32 *seqId = nullptr);
    // The hub's user-interface callback: files the first 572 bytes in the
    // inbox when userData is set.
    static int OnHubMessage(MdlMessage *record, void *userData);
    // Creates the hub if needed and registers OnHubMessage with userData.
    static void ConnectHub(void *userData);
};

class CResultLoop : public CMyThread
{
    Q_OBJECT
public:
    // request: the pending request a response answers (null for a
    // notification); record: the response or notification. Runs on the
    // loop's thread; widget work goes to the GUI thread through queued calls.
    typedef std::function<void(const MdlMessage *request, const MdlMessage &record)> Handler;

    explicit CResultLoop(Handler handler, QObject *parent = nullptr);
    ~CResultLoop() override;

    void Start();
    void Stop();
    // One pass: 1 when the inbox was empty, else 0 (the record was
    // dispatched or dropped).
    int DispatchOne();
    int Dropped() const { return m_dropped.load(); }
    // True once Stop has been asked for.
    bool IsStopping() const { return m_stop.load(); }

private:
    // The thread function of the loop's worker: runs ResultLoop on the loop given.
    static int ResultThreadProc(void *loop);
    // Takes inbox records oldest first until Stop.
    void ResultLoop();

    Handler m_handler;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_dropped{0};
};

#endif
