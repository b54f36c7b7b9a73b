#ifndef LOGINDEVICEMDL_H
#define LOGINDEVICEMDL_H

#include "devicealarmstate.h"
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

class CDeviceCutOff;
class CLoginWorkers;
class CNetSdkInterface;
struct DEVICE_INFO;

// The device login module: the only place devices are logged in to and out
// of their adapters. A queue logs devices in and again after a loss: a thread
// of its own hands the entries whose pause is over, in their order, to a few
// login threads that make the attempts side by side within a bound (at once
// and per second); other modules ask for a login with request 202. Device alarm reports of every adapter are queued by the
// adapter's callback and turned into start and end notifications (2) by two
// further threads.
//
// Adapters number their login handles independently, so every adapter's
// callbacks carry that adapter's factory code and a device is found by code
// and handle together.
//
// Lock order: login queue, then early losses, then the data manager's locks, then alarm state.
// The alarm queue's mutex is never held with another. No lock of this module
// is held while an adapter callback is cleared (clearing waits for a running
// call, which takes the alarm queue's mutex).
class CLoginDeviceMdl : public CProcessBase
{
    Q_OBJECT
public:
    struct LoginQueueEntry
    {
        int deviceId;
        int attempts;     // failed attempts, at most 3
        int step;         // 0 for a new entry, then 1..5
        qint64 notBefore; // steady-clock ms before which the queue passes it over; 0: at once
        int pauseMs = 0;  // the pause after the queue's latest failed attempt; 0: none yet
        bool quick = false; // the device's latest attempt returned within SlowAttemptMs
    };

    // A device lost again soon after each login is logged in again after a pause: the first of a run of such
    // losses waits FirstPauseMs, each further one twice the one before, up to MaxPauseMs. A login that stays up
    // StayedUpMs ends the run: its loss is logged in again at once, as is a log-out for edited settings.
    static constexpr int StayedUpMs = 30000;
    static constexpr int FirstPauseMs = 2000;
    static constexpr int MaxPauseMs = 32000;
    // A device lost (login state 3) is queued again by the user interface's answer to its loss notice. One that is
    // still neither queued nor logged in after this long is queued by the queue itself: a device that is not logged
    // in is always tried again.
    static constexpr int LostUnqueuedMs = 10000;
    // Logins run side by side, so that a device that keeps its attempt waiting (a connection never answered waits out
    // the SDK's time-out) holds no other: at most LoginsAtOnce at a time and LoginsPerSecond begun a second. Devices
    // not known to answer quickly (whose latest attempt took SlowAttemptMs or more, or that were not tried yet) take
    // at most SlowLoginsAtOnce of them, so that one that answers (a device back on the network) finds room at once.
    static constexpr int LoginsAtOnce = 32;
    static constexpr int SlowLoginsAtOnce = 24;
    static constexpr int SlowAttemptMs = 1000;
    static constexpr int LoginsPerSecond = 500;
    // An attempt still under way after HeldLoginMs is held by its device or its SDK (a login that never returns): it
    // no longer counts among those at once, and another thread takes its place, at most MaxHeldLogins such threads.
    static constexpr int HeldLoginMs = 10000;
    static constexpr int MaxHeldLogins = 256;
    // A failed login is tried again after this pause, however long the device has been failing: the bounds above
    // keep the queue's cost, and a device back after a long outage waits no longer than after a short one.
    static constexpr int FailedPauseMs = 2000;
    // The pause after the n-th loss in a row of a login that did not stay up (n from 1).
    static int ReloginPause(int shortLogins);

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
    int LoginDevice(int deviceId, bool *infoChanged, int *loginError = nullptr);

    // One pass of each helper thread, for tests that step them (the hub
    // environment's helperThreads false). A pass of the login queue tries
    // every entry whose pause is over, side by side within the bounds, and
    // returns once those attempts have returned.
    void LoginQueueStep();
    // Hands the entries due by dueBy (steady ms) to the login threads, within the bounds, and returns at once; how
    // many attempts began.
    int StartDueLogins(qint64 dueBy);
    // Attempts under way (the queue's and 202's).
    int LoginsUnderWay() const;
    // false when the queue was empty.
    bool ProcessAlarmMessage();
    void ScanAlarmTimeouts();

    // Snapshots for diagnostics and tests: the queue, then the entries whose attempt is under way.
    std::vector<LoginQueueEntry> LoginQueue() const;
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
    // When the device's last login was made, and how many of its logins in a row were lost before they stayed up.
    struct ReloginPace
    {
        qint64 loginAt = -1;
        int shortLogins = 0;
        bool edited = false; // logged out for new settings, not lost
        bool quick = false;  // its latest attempt returned within SlowAttemptMs
    };
    // An attempt under way, out of the queue until it returns.
    struct Attempt
    {
        LoginQueueEntry entry;
        qint64 startedAt;
        bool byRequest = false; // request 202's, made on the module's thread
        bool edited = false;    // the device's settings changed meanwhile: a login it makes is made again
        bool deleted = false;   // the device went meanwhile: it is not queued again
    };

    int HandelLoginDevice(const MdlMessage &record);
    void OnDeviceAdded(int deviceId);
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
    int LoginQueuedDevice(int deviceId, int *loginError);
    // On a login thread: one attempt of the queue.
    void RunAttempt(const LoginQueueEntry &entry);
    // The attempt's entry back in the queue (or not), as its result says.
    void EndAttemptLocked(int deviceId, int result);
    // The queue's attempts under way that count among those at once, and those of them of devices not known to answer
    // quickly or that have run SlowAttemptMs (held ones left out, up to MaxHeldLogins).
    void CountUnderWayLocked(qint64 now, int *underWay, int *slow) const;
    bool QueuedOrTriedLocked(int deviceId);
    // A logged-in device's settings changed: logged out to be logged in again with them.
    void ReloginEditedLocked(int deviceId);
    void WakeDispatcher();
    // When a login that a loss ends may be tried again.
    qint64 ReloginAfter(int deviceId);
    // continued: the flags (bit per index) whose start continues an alarm from before the device's loss.
    // retelling: a flag the report shows off is not told yet, not ended.
    void ApplyAlarmFlags(int deviceId, int type, const uint8_t *report, int count, uint8_t *flags,
                         uint32_t *startTimes, quint32 now, quint32 continued, bool retelling = false);
    void NotifyDeviceState(int deviceId, int handle);
    void NotifyInfoChanged(int deviceId);
    void NotifyQueueLogin(int deviceId, int result, int loginError);
    void NotifyAlarm(int deviceId, int type, int index, quint32 now, int started, bool continued = false);
    bool FindQueuedLocked(int deviceId, LoginQueueEntry *out, bool take);
    // The queue's only changes, which keep m_queuedIds.
    void PushQueuedLocked(const LoginQueueEntry &entry);
    void EraseQueuedLocked(std::deque<LoginQueueEntry>::iterator it);
    // Appends a new entry unless the device has one (its pause as ReloginAfter gives it).
    void QueueAgainLocked(int deviceId);
    // After the log-out of a lost login: the device is queued unless it was deleted, logged in or out meanwhile, or
    // is queued already.
    void QueueLoggedOutLocked(int deviceId);
    // Every pass: lost devices that nothing queued (LostUnqueuedMs) are logged out of their handle and queued.
    void QueueLostDevicesLocked(qint64 now);
    static void Bump(LoginQueueEntry *entry);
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

    std::deque<LoginQueueEntry> m_loginQueue;
    std::unordered_map<int, int> m_queuedIds; // entries in the queue per device id
    // Guards the queue and what goes with it; held for no adapter call, but for the moment a login is taken in (its
    // handle and state written), so that a loss answered under it sees the device's login whole.
    mutable std::mutex m_loginQueueMutex;
    std::map<int, Attempt> m_attempts;     // by device; guarded by the login queue's mutex
    std::condition_variable m_attemptEnded; // with the login queue's mutex
    qint64 m_rateWindowStart = 0;          // the second LoginsPerSecond counts in, and how many began in it
    int m_startsInWindow = 0;
    std::unique_ptr<CLoginWorkers> m_workers;

    std::map<int, ReloginPace> m_pace; // guarded by the login queue's mutex
    // Devices seen lost and not queued, since when (steady ms); guarded by the login queue's mutex.
    std::map<int, qint64> m_lostUnqueued;
    // Devices whose lost login is being logged out by the answer to its notice, which queues them once the log-out
    // has returned; guarded by the login queue's mutex.
    std::set<int> m_loggingOut;
    // Every device this module gave a login handle (only it sets one): the log-out of all visits these, not the
    // whole device list.
    std::mutex m_handedOutMutex;
    std::set<int> m_handedOut;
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
};

#endif
