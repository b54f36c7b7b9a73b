#ifndef DEVICEHANDLE_H
#define DEVICEHANDLE_H

#include "hub/mdlmessage.h"
#include "hub/parktable.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

class CPlayWndInfo;
struct DEVICE_INFO;

// The user interface's single entry point for device operations: logging devices in and out, opening and
// closing live video in the live and alarm panes, talk, sound, colour, snapshots, PTZ and local recording.
// Each operation checks the pane records and the device's login state, fills one record and posts it;
// OnResponse and OnNotification, called on the result loop, turn the answers into pane changes and the main
// window's relays. Opens of a device that is not logged in wait here (parked) until its login answers.
//
// A live pane meant to play is, whatever the answers, either playing or waiting (`reconnecting`) for the live
// page's reconnect timer, which opens it once its device is logged in: an open of a device not logged in, a failed
// open and a loss all leave the pane waiting; only a success answered for an open made since the device's last
// loss ends the wait. A channel whose open failed is tried again after a pause that grows from 2 s to 32 s; it
// starts again from 2 s once the channel plays, the device is lost (a new login follows) or the user opens it.
// A waiting pane keeps its title and says what it waits for: while its device is not logged in, the device and why
// (the last login's refusal or the loss, told again as that changes), else the pause after its failed open. A pane
// record that has a channel holds the channel's title from the open on, whatever the answer: a reset that reaches
// the live page after the pane took its channel leaves it that title (the page reads the record then).
//
// Pane records are read and changed under CAppContext::PaneMutex, so the GUI thread and the result loop see
// whole changes; the lock is never held while a relay is emitted or a record is posted.
class CDeviceHandle
{
public:
    typedef std::function<void(const MdlMessage &record)> Poster;

    static CDeviceHandle *GetInstance();
    static void ReleaseInstance();
    // Where records go: the command path unless a test sets its own.
    void SetPoster(Poster poster) { m_poster = std::move(poster); }

    // ---- Devices ----
    void LoginDevice(long deviceId);
    void LogoutDevice(long deviceId);
    // Resets every live and alarm pane of the device and asks for its streams to close (then the log-out when
    // logoutAfter is set); true when any pane showed it.
    bool CloseDeviceVideos(long deviceId, int logoutAfter);
    void CloseDeviceWindows(long deviceId, int loginHandle, int factory);
    void DeviceGone(long deviceId);
    // A device for the login module to log in: each of the stored list at the start, in the list's order, or one
    // the user (or another program's change taken in) just added, which is tried at once, ahead of the others.
    void AddDevice(long deviceId, bool justAdded = false);
    void DeleteDevice(long deviceId);
    void UpdateDevice(long deviceId);
    // The device's login data changed (or it is new, or the user asks for its login): its next refusal is told
    // even when the reason is the one told last.
    void ForgetLoginRefusal(long deviceId);

    // ---- Video ----
    // displayKind: 1 live pane, 2 alarm pane, 3 other (the monitor-plan runner). The four trailing values are
    // what the live view passes; they are not read.
    void OpenVideo(long deviceId, int channel, int streamType, int pane, int displayKind, int = 1, int = 0,
                   int = 0, int = 0);
    void CloseVideo(int pane, int displayKind);
    void CloseChannelWindows(long deviceId, int channel);

    // ---- Talk, sound, colour, snapshots ----
    void StartTalk(long deviceId, int codecKind);
    void StopTalk(long deviceId);
    // path: UTF-8; pictureFormat: the snapshot format setting.
    bool CapturePicture(int livePane, const QString &path, int pictureFormat);
    bool SoundOn(CPlayWndInfo *pane);
    bool SoundOff(CPlayWndInfo *pane);
    bool SetVolume(CPlayWndInfo *pane, int level);
    bool GetVolume(CPlayWndInfo *pane);
    bool SetVideoColor(int brightness, int contrast, int saturation, int hue);
    bool GetVideoColor(CPlayWndInfo *pane);

    // ---- PTZ of the active live pane ----
    void PtzControl(int code, int value, int speed);

    // ---- Local recording ----
    void StartRecord(CPlayWndInfo *pane);
    void StopRecord(CPlayWndInfo *pane);
    int StartRecordAll();
    void StopRecordAll();
    int ToggleRecord(int livePane);
    int OnRecordFileDone(const MdlMessage &record);
    int OnRecordDriveFull(const MdlMessage &record);
    int OnSnapshotResult(const MdlMessage &record);

    // ---- Parked requests ----
    // Keeps a copy of the record under a new id (from 1) and returns the id.
    int ParkRequest(MdlMessage record);
    // Copies out and forgets the record of the id: 0, or -1 when the id is unknown.
    int TakeParkedRequest(int parkId, MdlMessage *out);
    int ParkedCount() const;

    // ---- Answers (result loop) ----
    int OnResponse(const MdlMessage &request, const MdlMessage &response);
    // Notifications 1, 3, 4, 6, 10, 11, 14, 16; 0 for any other code.
    int OnNotification(const MdlMessage &record);
    int OnDeviceState(const MdlMessage &record);
    int OnOpenVideoResult(const MdlMessage &record);
    // -1 for an unknown job.
    int OnAlarmLinkage(const MdlMessage &record);
    int OnStreamLost(const MdlMessage &record);
    // Notification 16: a login the login module's queue tried.
    int OnQueueLogin(const MdlMessage &record);

    // ---- Reopening waiting live panes (the live page's reconnect timer) ----
    // Takes the channel's one live open in flight for the timer; false while an earlier one is unanswered or the
    // pause after its last failed open is not over.
    bool ClaimLiveOpen(int deviceId, int channel);

    enum { FirstOpenPauseMs = 2000, LastOpenPauseMs = 32000 };
    // A wait reason beyond the login errors: the device's connection was lost.
    enum { WaitLost = 100 };

private:
    CDeviceHandle() = default;
    CDeviceHandle(const CDeviceHandle &) = delete;
    CDeviceHandle &operator=(const CDeviceHandle &) = delete;

    // A zero-filled record with code, kind and the device at byte 40.
    static MdlMessage NewRecord(int code, int kind, long deviceId);
    // The pane record of a display kind: an alarm pane for 2, else a live pane; null outside the range.
    static CPlayWndInfo *PaneOf(int pane, int displayKind);
    // A pane's widget as the modules read it: a handle-table token.
    static qint32 OwnerToken(const CPlayWndInfo &pane);
    // The close request (152) of what the pane shows; the pane is reset. Under the pane lock.
    static MdlMessage TakeCloseRecord(CPlayWndInfo &pane);
    void Post(const MdlMessage &record);
    // A recorder with its channels in the tree, or one entry for the whole device (types 2 and 3).
    static bool IsDeviceEntry(const DEVICE_INFO &device);
    // The device's name, or its address when the name is empty.
    static QString DeviceLabel(const DEVICE_INFO &device);

    int OnLoginResult(const MdlMessage &request, const MdlMessage &response);
    // A live pane's parked open (160) is still what its pane waits for: the same device, channel and stream.
    static bool PaneAwaits(const MdlMessage &open);
    // The operation-log line of a login: every login is told once; a refusal is told when its reason differs
    // from the one told last for the device (retries repeat nothing), with the reason in the language file's words.
    void TellLogin(int deviceId, bool loggedIn, int loginError);
    // true when the refusal's text differs from the one last told for the device (and records it).
    bool NoteLoginRefusal(int deviceId, const QString &key);
    int OnRecordResponse(const MdlMessage &request, const MdlMessage &response);
    void OnCloseAnswered(const MdlMessage &request, const MdlMessage &response);
    void OnExchangeAnswered(const MdlMessage &response);
    // The tree image of a channel that is no longer open.
    void ShowChannelClosed(long deviceId, int channel);
    // Resets the panes of the device (live, then alarm); true when any.
    bool ResetDevicePanes(long deviceId, bool emitReset);

    // Live opens posted and not yet answered, by device:channel key.
    bool LiveOpenPending(const QByteArray &key) const;
    void NoteLiveOpen(const QByteArray &key, int deviceId);
    // Forgets the answered open; true when the device was lost after it was posted (its stream went with the loss).
    bool LiveOpenAnswered(const QByteArray &key, int deviceId);
    // The pane takes the channel and waits for the reconnect timer. Under the pane lock.
    static void WaitForReopen(CPlayWndInfo &pane, int deviceId, int channel, int streamType, int displayKind,
                              bool audio);
    // A live open of the channel failed: the next waits FirstOpenPauseMs, each further failure doubles the pause
    // up to LastOpenPauseMs. Gives the pause.
    int NoteLiveOpenFailed(const QByteArray &key, int deviceId);
    // The channel's next open goes without a pause.
    void ForgetLiveOpenPause(const QByteArray &key);
    // Forgets the pauses of every channel of the device.
    void ForgetDevicePauses(int deviceId);
    // The pause after the channel's failed open still runs for the device's present login.
    bool LiveOpenPaused(const QByteArray &key, int deviceId) const;
    // Tells the device's waiting live panes what they wait for as its login stands now: while it is not logged in,
    // the device and why (the reconnect timer opens nothing before the login); once it is, nothing, as the timer
    // opens them at its next tick (a pane whose pause still runs keeps the message of its failed open).
    void TellWaitingPanes(int deviceId);
    // A live pane that waits (its widget just reset by a close's or a loss's answer) gets its title back and, while
    // its device is not logged in, the words of that wait.
    void TellWaitingPane(int pane);
    // What a live pane says while it waits for its device's login: the device's wait reason in words.
    QString WaitingForLoginMessage(int deviceId) const;
    // Why the device is not logged in, from its login's answers: a refusal's KovoLoginError, or WaitLost. True when
    // that differs from the reason known before (its waiting panes are to be told).
    bool NoteWaitReason(int deviceId, int reason);
    void ForgetWaitReason(int deviceId);
    // The title of a pane that shows (or waits for) a channel: "device:channel", the channel named as in the tree.
    static QString PaneTitle(const DEVICE_INFO &device, int deviceId, int channel);
    // Closes (152) posted and not yet answered, by device:channel key.
    bool CloseInFlight(const QByteArray &key) const;
    void CloseAnswered(const QByteArray &key);

    Poster m_poster;
    std::mutex m_parkMutex;
    CParkTable m_parked{m_parkMutex};
    // Per key, the device's loss count when the open was posted.
    std::map<QByteArray, int> m_liveOpens;
    // Losses of each device this controller has answered.
    std::map<int, int> m_losses;
    std::map<QByteArray, int> m_closing;
    struct OpenPause
    {
        int deviceId = 0;
        int ms = 0;
        std::chrono::steady_clock::time_point until;
        int losses = 0; // the device's loss count at the failure: a loss since ends the pause
    };
    // Per key, the pause before the next live open after failed ones.
    std::map<QByteArray, OpenPause> m_openPauses;
    mutable std::mutex m_liveOpenMutex;
    // The refusal text last told per device, until the device logs in or its login data change.
    std::map<int, QString> m_refusalsTold;
    std::mutex m_refusalMutex;
    // Per device not logged in, why (see NoteWaitReason); none while no answer told it.
    std::map<int, int> m_waitReasons;
    mutable std::mutex m_waitReasonMutex;
};

#endif
