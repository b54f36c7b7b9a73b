#ifndef LOGINDEVICEMDL_H
#define LOGINDEVICEMDL_H

#include "devicealarmstate.h"
#include "processbase.h"

#include "core/mythread.h"

#include <earlylosses.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CNetSdkInterface;
struct DEVICE_INFO;

// The device login module: the only place devices are logged in to and out
// of their adapters. A queue, worked through once a second by a thread of its
// own, logs devices in and again after a loss; other modules ask for a login
// with request 202. Device alarm reports of every adapter are queued by the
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
        int attempts; // failed attempts, at most 3
        int step;     // 0 for a new entry, then 1..5
    };

    // The word of a refused login's answer (202) that carries the adapter's
    // KovoLoginError; 0 when the reason is not known.
    static constexpr int LoginErrorWord = 1;
    // Notification to the user interface after each login the queue tried: word 6 the device, word 0 the
    // result (0 logged in, -1 device or adapter gone, -2 refused), LoginErrorWord the refusal's reason.
    static constexpr int QueueLoginCode = 16;

    explicit CLoginDeviceMdl(CLogicMdl *hub);
    ~CLoginDeviceMdl() override;

    // Stops the module's thread; a login it is making (request 202) is cut off after a short grace.
    bool Stop(int waitMs = -1) override;

    // Login results: 0 logged in now, 1 already logged in, -1 unknown device
    // or adapter, -2 address not resolved or login refused. A refusal the
    // adapter explains leaves its KovoLoginError in *loginError (else 0).
    int LoginDevice(int deviceId, bool *infoChanged, int *loginError = nullptr);

    // One pass of each helper thread, for the threads and for tests that
    // step them (the hub environment's helperThreads false).
    void LoginQueueStep();
    // false when the queue was empty.
    bool ProcessAlarmMessage();
    void ScanAlarmTimeouts();

    // Snapshots for diagnostics and tests.
    std::vector<LoginQueueEntry> LoginQueue() const;
    bool GetAlarmState(int deviceId, DeviceAlarmState *out) const;
    int AlarmQueueSize() const;

    static int MapLoginMode(int addressKind);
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

    int HandelLoginDevice(const MdlMessage &record);
    void OnDeviceAdded(int deviceId);
    void OnDeviceDeleted(int deviceId);
    void OnDeviceUpdated(int deviceId);
    void LogoutDevice(const MdlMessage &record);
    void LogoutAll();
    void HandleDisconnect(int factory, int loginHandle);
    void QueueAlarmMessage(int factory, int loginHandle, int type, const unsigned char *data, int length);
    void ResetAlarmState(int deviceId);
    void ApplyAlarmFlags(int deviceId, int type, const uint8_t *report, int count, uint8_t *flags,
                         uint32_t *startTimes, quint32 now);
    void NotifyDeviceState(int deviceId, int handle);
    void NotifyInfoChanged(int deviceId);
    void NotifyQueueLogin(int deviceId, int result, int loginError);
    void NotifyAlarm(int deviceId, int type, int index, quint32 now, int started);
    bool FindQueuedLocked(int deviceId, LoginQueueEntry *out, bool take);
    static void Bump(LoginQueueEntry *entry);
    void StartHelperThreads();
    void StopHelperThreads();
    // Ends every login of every adapter, those under way included (for a close that cannot wait for a device).
    void CutOffLogins();
    bool SleepUnlessStopped(int ms);
    // The login thread: one queue pass a second until the helpers stop.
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

    // Losses told during a login's adapter call or configuration reads, before its device has the handle.
    CEarlyLosses<LoginKey> m_earlyLosses;

    std::deque<LoginQueueEntry> m_loginQueue;
    mutable std::mutex m_loginQueueMutex;

    std::deque<AlarmMessage> m_alarmQueue;
    mutable std::mutex m_alarmQueueMutex;

    std::map<int, DeviceAlarmState> m_alarmStates;
    mutable std::mutex m_alarmStateMutex;

    // The helper threads: login queue, alarm queue, alarm time-outs.
    CMyThread m_loginThread;
    CMyThread m_alarmThread;
    CMyThread m_timeoutThread;
    bool m_helpersStop = false;
    std::mutex m_helpersMutex;
    std::condition_variable m_helpersWake;
};

#endif
