#ifndef LOGINDEVICEMDL_H
#define LOGINDEVICEMDL_H

#include "devicealarmstate.h"
#include "loginqueue.h"
#include "watchschedule.h"
#include "processbase.h"

#include "core/mythread.h"

#include <earlylosses.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

class CAddressWatch;
class CDeviceCutOff;
class CLoginWorkers;
class CLogoutBatch;
class CNetSdkInterface;
struct DEVICE_INFO;

// The device login module: the only place devices are logged in to and out
// of their adapters. A queue logs devices in and again after a loss: a thread
// of its own hands the entries whose pause is over, in their order, to a few
// login threads that make the attempts side by side within a bound (at once
// and per second, CLoginQueue's policy); other modules ask for a login with
// request 202, which is made on a login thread too and answered when it
// returns (this module's thread waits on no device). Device alarm reports of
// every adapter are queued by the adapter's callback and turned into start
// and end notifications (2) by two further threads.
//
// Adapters number their login handles independently, so every adapter's
// callbacks carry that adapter's factory code and a device is found by code
// and handle together.
//
// Lock order: login queue, then early losses, then the data manager's locks, then alarm state; the handed-out
// logins' after the queue's. No lock of this module is held across an adapter's login or log-out.
// The alarm queue's mutex is never held with another. No lock of this module
// is held while an adapter callback is cleared (clearing waits for a running
// call, which takes the alarm queue's mutex).
class CLoginDeviceMdl : public CProcessBase
{
    Q_OBJECT
public:
    using LoginQueueEntry = CLoginQueue::Entry;

    // The queue's pace and bounds (see CLoginQueue).
    static constexpr int StayedUpMs = CLoginQueue::StayedUpMs;
    static constexpr int FirstPauseMs = CLoginQueue::FirstPauseMs;
    static constexpr int MaxPauseMs = CLoginQueue::MaxPauseMs;
    static constexpr int LoginsAtOnce = CLoginQueue::LoginsAtOnce;
    static constexpr int WorkingMs = CLoginQueue::WorkingMs;
    static constexpr int LoginsPerSecond = CLoginQueue::LoginsPerSecond;
    static constexpr int FailedPauseMs = CLoginQueue::FailedPauseMs;
    // A device lost (login state 3) is queued again by the user interface's answer to its loss notice. One that is
    // still neither queued nor logged in after this long is queued by the queue itself: a device that is not logged
    // in is always tried again.
    static constexpr int LostUnqueuedMs = 10000;
    // The threads the module's log-outs run on, in their order (lost devices', the user's, deletions'): however many
    // devices are lost at once, and whatever their SDK's log-out waits on.
    static constexpr int LogoutThreads = 16;
    // A log-out that has not returned this long looks hung: it leaves its thread's place to the log-outs behind it (up
    // to the places kept for hung attempts, a thread each), and a lost device whose log-out has not returned this
    // long after its loss was answered is queued all the same (well past what a log-out of a silent device takes).
    static constexpr int LogoutHungMs = 5000;
    // The pause after the n-th loss in a row of a login that did not stay up (n from 1).
    static int ReloginPause(int shortLogins) { return CLoginQueue::ReloginPause(shortLogins); }

    // The word of a refused login's answer (202) that carries the adapter's
    // KovoLoginError; 0 when the reason is not known.
    static constexpr int LoginErrorWord = 1;
    // Notification to the user interface after each login the queue tried: word 6 the device, word 0 the
    // result (0 logged in, -1 device or adapter gone, -2 refused), LoginErrorWord the refusal's reason.
    static constexpr int QueueLoginCode = 16;

    explicit CLoginDeviceMdl(CLogicMdl *hub);
    ~CLoginDeviceMdl() override;

    // Stops the module's thread and its helpers within waitMs (-1: no limit); a login one of them is making is cut
    // off after a short grace. True when all of them ended.
    bool Stop(int waitMs = -1) override;
    // The module's thread and its helpers (login queue, alarm queue, alarm time-outs) are asked to stop at once.
    void RequestStop() override;
    // The cut-off of this module's logins and of its adapters' work, for a close that cannot wait for a device.
    std::shared_ptr<CDeviceCutOff> DeviceCutOff() const;
    // The module's end (once; the destructor does it without a limit when the hub did not): the adapters' callbacks
    // cleared, the threads stopped, then every login this module made logged out, all at once, within waitMs (-1: no
    // limit). True when every log-out returned; one that did not is left running, counted as a thread left running.
    bool LogoutAll(int waitMs);

    // Login results: 0 logged in now, 1 already logged in, -1 unknown device
    // or adapter, -2 address not resolved or login refused. A refusal the
    // adapter explains leaves its KovoLoginError in *loginError (else 0).
    // *settingsKey: LoginSettingsKey of the settings the login was made with.
    int LoginDevice(int deviceId, bool *infoChanged, int *loginError = nullptr, quint64 *settingsKey = nullptr);
    // A key of what a device's login is made with (make, address, credentials): equal keys, the same login.
    static quint64 LoginSettingsKey(const DEVICE_INFO &device);

    // One pass of each helper thread, for tests that step them (the hub
    // environment's helperThreads false). A pass of the login queue tries
    // every entry whose pause is over, side by side within the bounds, and
    // returns once those attempts have returned.
    void LoginQueueStep();
    // Hands the entries due by dueBy (steady ms) to the login threads, within the bounds, and returns at once; how
    // many attempts began. The devices the live panes wait for are looked at first (the queue ranks them ahead).
    int StartDueLogins(qint64 dueBy);
    // Attempts under way (the queue's and 202's).
    int LoginsUnderWay() const;
    // The places the queue's attempts may take, planned from the process's limits when the module was made.
    CLoginQueue::Limits LoginLimits() const;
    // Log-outs given to the module's log-out threads and not returned yet.
    int LogoutsUnderWay() const;
    // The log-out threads there are.
    int LogoutThreadsRunning() const;
    // false when the queue was empty.
    bool ProcessAlarmMessage();
    void ScanAlarmTimeouts();

    // The watch of failing devices' addresses (its thread runs with the helpers); tests step it.
    CAddressWatch *AddressWatch() const { return m_watch.get(); }
    // What a device's address answers changed (the watch tells it): one that takes the connection now where it
    // refused or was silent is tried at once, ahead of the queue's pass, unless it pauses after a loss of a login
    // that did not stay up (a flapping device keeps its pause).
    void OnAddressAnswer(int deviceId, CWatchSchedule::Answer before, CWatchSchedule::Answer now);

    // Snapshots for diagnostics and tests: the queue, then the entries whose attempt is under way.
    std::vector<LoginQueueEntry> LoginQueue() const;
    // Whether the queue counts the device's address as watched (else it is tried on the unwatched devices' places).
    bool QueueSees(int deviceId) const;
    // Whether the queue counts the device as one a live pane waits for (ranked before the rest).
    bool QueueShows(int deviceId) const;
    bool GetAlarmState(int deviceId, DeviceAlarmState *out) const;
    int AlarmQueueSize() const;

    static int MapLoginMode(int addressKind);
    // The device type a login stores: the one its adapter reports, except that a device stored as a camera (2 or 3)
    // stays one when the login finds a single channel.
    static int LoggedInType(int storedType, int reportedType, int reportedChannels);
    static int HoldTime(int deviceId, int alarmType);

protected:
    int HandleRequest(const MdlMessage &record) override;
    int HandleNotify(const MdlMessage &record) override;
    int HandleResponse(const MdlMessage &response, const MdlMessage &request) override;

private:
    struct AdapterContext
    {
        CLoginDeviceMdl *module;
        int factory;
    };
    using LoginKey = std::pair<int, int>;   // factory, login handle
    // An alarm report with the adapter it came from: handles are numbered per adapter.
    struct QueuedAlarm
    {
        int factory;
        AlarmMessage message;
        quint64 seq = 0; // the report's place in the order the adapters made them, from 1
    };
    // A log-out the module makes of a device's handle on its log-out threads, outside its locks; a lost device's is
    // queued once it has returned.
    struct LostLogout
    {
        int deviceId;
        CNetSdkInterface *adapter;
        int handle;
        bool queueAfter = true;
        qint64 since = -1; // when the loss was answered
        quint64 number = 0; // the module's count of lost log-outs: a late return knows its own
    };

    int HandelLoginDevice(const MdlMessage &record);
    // justAdded: by the user just now (tried at once, on the places kept for such), not the start's announcement of
    // the stored list (queued in the list's order).
    void OnDeviceAdded(int deviceId, bool justAdded);
    void OnDeviceDeleted(int deviceId);
    void OnDeviceUpdated(int deviceId);
    void LogoutDevice(const MdlMessage &record);
    void HandleDisconnect(int factory, int loginHandle);
    void QueueAlarmMessage(int factory, int loginHandle, int type, const unsigned char *data, int length);
    // Zeroes the device's alarm state; from now on it takes the reports of the login handle the device holds. What
    // is on when the device is lost (login state 3) is carried over to its next login's first reports.
    void ResetAlarmState(int deviceId);
    // queued: the seq of the latest report queued when the login was taken in.
    void CarryAlarmsLocked(int deviceId, int loginState, quint32 now, quint64 queued);
    // Ends the carry of the flags the report shows (its first count): those its returning login's own reports show
    // on, and every one a later report shows. Gives the flags (bit per index) whose start in it continues the alarm
    // from before the loss.
    quint32 TakeCarriedLocked(int deviceId, const QueuedAlarm &report, int count, quint32 now);
    // The device's login is lost (told by its adapter, not answered yet): what its reports tell from now on is an
    // SDK's telling again what is on, one flag after another, on a connection it made again by itself.
    void NoteAlarmLoss(int deviceId);
    // A deleted device's alarm state goes.
    void ForgetAlarmState(int deviceId);
    // The device whose alarm state takes the handle's reports, or 0.
    int AlarmOwnerLocked(int factory, int loginHandle) const;
    void ApplyAlarmMessageLocked(int deviceId, const QueuedAlarm &report, quint32 now);
    // A login through the queue or request 202, made without the queue's lock: the adapter's reports during it are
    // held until it is known.
    int LoginQueuedDevice(int deviceId, int *loginError, quint64 *settingsKey);
    // On a login thread: one attempt, the queue's or a request's. Its end answers the requests noted for it.
    void RunAttempt(int deviceId, bool byRequest);
    // The answer to a login request (202): the result, and a refusal's reason.
    void AnswerLogin(const MdlMessage &request, int result, int loginError);
    // The devices whose handle this module gave and no log-out of its own took back; every log-out of a handle
    // calls this (false when the handle was not the one recorded).
    bool ForgetHandedOut(int deviceId, int handle);
    // A logged-in device's settings changed: logged out to be logged in again with them.
    void ReloginEditedLocked(int deviceId);
    // Devices refusing their user name or password whose settings changed since (however the change came) end
    // their pause: tried at once.
    void EndRefusedPausesLocked();
    void WakeDispatcher();
    // continued: the flags (bit per index) whose start continues an alarm from before the device's loss.
    // retelling: a flag the report shows off is not told yet, not ended.
    void ApplyAlarmFlags(int deviceId, int type, const uint8_t *report, int count, uint8_t *flags,
                         uint32_t *startTimes, quint32 now, quint32 continued, bool retelling = false);
    void NotifyDeviceState(int deviceId, int handle);
    void NotifyInfoChanged(int deviceId);
    void NotifyQueueLogin(int deviceId, int result, int loginError);
    void NotifyAlarm(int deviceId, int type, int index, quint32 now, int started, bool continued = false);
    // Appends a new entry unless the device has one (paused when its login did not stay up).
    // since: when the loss was answered (its pause counts from then); -1: now.
    void QueueAgainLocked(int deviceId, qint64 since = -1);
    // The watch follows the queue: every queued device (or one under way) whose login reaches an address of its own
    // is watched at it; the others are not.
    void SyncWatchLocked();
    // The device watched at the address its next login reaches, if it has one it can be watched at; true when it is.
    bool WatchDeviceLocked(int deviceId);
    // After the log-out of a lost login: the device is queued unless it was deleted, logged in or out meanwhile, or
    // is queued already.
    void QueueLoggedOutLocked(int deviceId, qint64 since);
    // A lost device's log-out given to the log-out threads: its device is queued once it has returned, or after
    // LogoutHungMs. Gives the log-out's number.
    quint64 NoteLostLogoutLocked(int deviceId, qint64 since);
    // Lost devices whose log-out has not returned LogoutHungMs after the loss was answered are queued without it.
    void QueueOverdueLogoutsLocked(qint64 now);
    // Every pass: lost devices that nothing queued (LostUnqueuedMs) lose their handle; those without one are queued,
    // the others are given for a log-out (RunLostLogouts), which queues them once it has returned (or after
    // LogoutHungMs).
    std::vector<LostLogout> QueueLostDevicesLocked(qint64 now);
    // The log-outs, on the log-out threads in their order: a log-out that does not return holds no other device's,
    // nor the queue's thread or this module's. One that cannot be made (no thread) is told, and its device queued.
    void RunLostLogouts(const std::vector<LostLogout> &logouts);
    void EndLostLogout(const LostLogout &logout);
    // The adapter that gave the device's handle (its make may have changed since); else the factory's.
    CNetSdkInterface *HandedOutAdapter(int deviceId, int handle, int factory);
    bool HelpersStopping();
    void StartHelperThreads();
    void StopHelperThreads();
    bool StopModuleThread(int waitMs);
    // Ends every login of every adapter, those under way included (for a close that cannot wait for a device).
    void CutOffLogins();
    bool SleepUnlessStopped(int ms);
    // The login thread: hands due entries to the login threads until the helpers stop.
    static int LoginThreadProc(void *self);
    // The alarm-message thread: queued alarm messages become edges.
    static int AlarmQueueThreadProc(void *self);
    // The alarm time-out thread: one scan of the hold times a second.
    static int AlarmTimeoutThreadProc(void *self);
    void LoginQueueLoop();

    static void OnDeviceDisconnect(int loginHandle, int value1, int value2, void *user);
    static void OnAlarmMessage(int loginHandle, int type, unsigned char *flags, int length, void *user);

    std::vector<std::unique_ptr<AdapterContext>> m_adapterContexts;
    std::vector<CNetSdkInterface *> m_adapters;
    std::shared_ptr<CDeviceCutOff> m_cutOff;

    // Losses told during a login's adapter call or configuration reads, before its device has the handle.
    CEarlyLosses<LoginKey> m_earlyLosses;

    // Guards the queue and what goes with it; held for no adapter call, but for the moment a login is taken in (its
    // handle and state written), so that a loss answered under it sees the device's login whole.
    mutable std::mutex m_loginQueueMutex;
    CLoginQueue m_queue; // guarded by the login queue's mutex
    // Login requests (202) waiting for the attempt under way for their device, which answers them; guarded by the
    // login queue's mutex.
    std::map<int, std::vector<MdlMessage>> m_notedRequests;
    // An attempt or a log-out of the queue returned (a stepping test waits for it); with the login queue's mutex.
    std::condition_variable m_workReturned;
    std::unique_ptr<CLoginWorkers> m_workers;
    std::unique_ptr<CLogoutBatch> m_logouts;

    // Devices seen lost and not queued, since when (steady ms); guarded by the login queue's mutex.
    std::map<int, qint64> m_lostUnqueued;
    // Devices whose lost login is being logged out (by the answer to its notice, or by the queue), which queues them
    // once the log-out has returned or after LogoutHungMs: when the loss was answered, and the log-out's number (a
    // log-out that returns after its device was queued without it finds another number, or none); guarded by the
    // login queue's mutex.
    struct LoggingOut
    {
        qint64 since;
        quint64 number;
    };
    std::map<int, LoggingOut> m_loggingOut;
    quint64 m_lostLogoutCount = 0;
    // Every device this module gave a login handle (only it sets one), with the adapter and the handle, until one of
    // its log-outs takes it back: the log-out of all visits these, not the whole device list, and logs out those
    // whose device is no longer listed too. Every log-out goes through the adapter recorded here, the make that gave
    // the handle, whatever the device's make is now.
    std::mutex m_handedOutMutex;
    std::map<int, LoginKey> m_handedOut;
    bool m_loggedOutAll = false;

    std::deque<QueuedAlarm> m_alarmQueue;
    mutable std::mutex m_alarmQueueMutex;
    // The seq of the latest report queued; read without the alarm queue's mutex.
    std::atomic<quint64> m_alarmSeq{0};
    // Logins under way: a report for a handle no device holds yet may belong to one of them.
    std::atomic<int> m_loginsUnderWay{0};

    std::map<int, DeviceAlarmState> m_alarmStates;
    // Per device, the flags on when it was lost and not told again yet, and until when (seconds, 0 before its next
    // login) its returning login's reports continue them. The reports a device makes when it is subscribed, inside
    // its login (seq up to lastSeq), are the ones that tell what is still on, one flag after another; a report made
    // after the login was taken in (a later seq) is new, and ends the carry of the flags of its type.
    struct CarriedAlarms
    {
        DeviceAlarmState on;
        quint32 until;
        quint64 lastSeq;
    };
    std::map<int, CarriedAlarms> m_carriedAlarms;
    // Per device, the adapter and login handle whose reports its state takes.
    std::map<int, std::pair<int, int>> m_alarmOwners;
    // Devices whose login was told lost and whose state still takes that login's reports (until the loss is
    // answered): a flag such a report shows off is not told yet.
    std::set<int> m_lostOwners;
    // Reports whose handle no alarm state takes yet, kept while a login is under way (the latest per adapter,
    // handle and type), in the order they came.
    std::deque<QueuedAlarm> m_heldAlarms;
    mutable std::mutex m_alarmStateMutex;

    // The helper threads: login queue, alarm queue, alarm time-outs.
    CMyThread m_loginThread;
    CMyThread m_alarmThread;
    CMyThread m_timeoutThread;
    bool m_helpersStop = false;
    bool m_dispatchWanted = false; // an attempt returned or an entry came: the login thread looks again
    std::mutex m_helpersMutex;
    std::condition_variable m_helpersWake;

    // Devices the watch watches, and the address each name last resolved to (a name is not looked up by the watch);
    // guarded by the login queue's mutex.
    std::set<int> m_watchedIds;
    std::map<int, QByteArray> m_resolvedNames;
    // Devices edited while neither queued nor tried (logged in, or lost and being logged out): tried at once with
    // their new settings when queued; guarded by the login queue's mutex.
    std::set<int> m_editedUnqueued;
    // Devices refusing their user name or password, with the key of the settings refused (LoginSettingsKey);
    // guarded by the login queue's mutex.
    std::map<int, quint64> m_refusedSettings;
    // Last: it stops (and tells no more) before anything its telling touches goes.
    std::unique_ptr<CAddressWatch> m_watch;
};

#endif
