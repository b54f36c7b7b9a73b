/*
 * Translates the Kovo calls into Wirecore calls and carries Wirecore's callbacks back to the
 * caller. GetAdapter builds one shared object, and Kovo_InitSDK starts Wirecore and registers
 * static callbacks with that object as their user value, so that events find their way back to it.
 * Live streams and message callbacks share one pattern: copy the callback under a lock, count the
 * running call, release the lock, call out, then uncount and wake the waiters. Stopping a stream
 * or replacing a callback waits on that count.
 */
#include "rowanadapter.h"

#include "debugout.h"
#include "mythread.h"

#include <cstdio>
#include <ctime>

namespace {

std::mutex g_adapterLock;
std::shared_ptr<RowanAdapter> g_adapter;

// Wirecore stream number: 0 main, 1 sub (stream types 2, 3 and 4).
int LiveStreamOf(int nStreamType)
{
    return (nStreamType == 2 || nStreamType == 3 || nStreamType == 4) ? 1 : 0;
}

} // namespace

std::shared_ptr<RowanAdapter> GetAdapter()
{
    // Held through the whole construction, so that two first calls at once still end up with one
    // adapter.
    std::lock_guard<std::mutex> lock(g_adapterLock);
    if (!g_adapter) {
        WirecoreApi wirecore;
        int count = 0;
        const WirecoreProc *table = WirecoreApi::LoadTable(&count);
        wirecore.Bind(table, count);
        g_adapter = std::make_shared<RowanAdapter>(wirecore, PortrelayApi::Load());
    }
    return g_adapter;
}

void DestroyAdapter()
{
    // Declared outside the locked block so that the destructor, which may wait for the search
    // thread, runs after g_adapterLock is released and does not hold up GetAdapter.
    std::shared_ptr<RowanAdapter> last;
    {
        std::lock_guard<std::mutex> lock(g_adapterLock);
        last.swap(g_adapter);
    }
    // Freed here, or by the last export still running, when it returns.
}

RowanAdapter::RowanAdapter(const WirecoreApi &wirecore, const PortrelayApi &portrelay)
    : m_wc(wirecore), m_pr(portrelay), m_searchThread(new CMyThread)
{
}

RowanAdapter::~RowanAdapter()
{
    if (!m_searchThread)
        return;
    // The search worker may hold the last reference (see RunRecordSearch);
    // then it is this thread, which ends right after and cannot wait for
    // itself: its thread object goes with the owning thread's next events
    // (its destructor waits for the last return).
    if (QThread::currentThread() == m_searchThread) {
        m_searchThread->deleteLater();
        return;
    }
    m_searchThread->wait();
    delete m_searchThread;
}

int RowanAdapter::LastError() const
{
    // An unbound slot reads as "not started", so callers get an error code even without the
    // library.
    return m_wc.lastError ? m_wc.lastError() : WIRECORE_ERR_NOT_STARTED;
}

// ---- start and end ----------------------------------------------------------

bool RowanAdapter::Kovo_InitSDK(int nFactory)
{
    m_factory = nFactory;
    if (!m_wc.IsUsable())
        return false;
    // The raw pointer given here comes back as the user argument of SdkDisconnectCallback and
    // SdkMessageCallback, which cast it back to the adapter.
    if (m_wc.start(&RowanAdapter::SdkDisconnectCallback, this) <= 0)
        return false;
    if (!m_wc.setMessageCallback(&RowanAdapter::SdkMessageCallback, this))
        return false;
    return m_wc.connectTime(5000, 1) != 0;
}

void RowanAdapter::Kovo_UnInitSDK()
{
    // Tests just this one slot, not IsUsable, so a partly bound table can still be shut down.
    if (m_wc.end)
        m_wc.end();
}

// ---- message callbacks ------------------------------------------------------

void RowanAdapter::Kovo_SetMessageCallback(int nKind, void *pCallback, void *pUser)
{
    // The same lock covers the swap and the delivery's copy-and-count, so a delivery either is
    // already counted here or picks up the new callback. A null pCallback switches that kind off.
    std::unique_lock<std::mutex> lock(m_callbackLock);
    std::multiset<std::thread::id> *callers;
    if (nKind == KOVO_MSG_ALARM) {
        m_alarmCallback = reinterpret_cast<AlarmMsgCallback>(pCallback);
        m_alarmUser = pUser;
        callers = &m_alarmCallers;
    } else if (nKind == KOVO_MSG_DISCONNECT) {
        m_disconnectCallback = reinterpret_cast<DisconnectCallback>(pCallback);
        m_disconnectUser = pUser;
        callers = &m_disconnectCallers;
    } else {
        return;
    }
    // The callback given before is not called once this returns, so the caller may free its user value; a call
    // made from inside that callback cannot wait for itself.
    const std::thread::id self = std::this_thread::get_id();
    // Waits until the calls still running are this thread's own. With callers {A, B} and A asking,
    // the counts are 1 and 2, so A waits; once B has left they are 1 and 1 and it goes on. An
    // empty set passes at once.
    m_callbackIdle.wait(lock, [&] { return callers->count(self) == callers->size(); });
}

void RowanAdapter::EndCallbackDelivery(std::multiset<std::thread::id> &callers)
{
    {
        std::lock_guard<std::mutex> lock(m_callbackLock);
        // Erases through an iterator to drop a single entry; erasing by key would also drop the
        // outer calls of a thread that is inside the callback more than once.
        callers.erase(callers.find(std::this_thread::get_id()));
    }
    m_callbackIdle.notify_all();
}

void RowanAdapter::SdkDisconnectCallback(int login, int reason, int reserved, void *user)
{
    RowanAdapter *self = static_cast<RowanAdapter *>(user);
    if (!self)
        return;
    DisconnectCallback callback;
    void *callbackUser;
    {
        std::lock_guard<std::mutex> lock(self->m_callbackLock);
        callback = self->m_disconnectCallback;
        callbackUser = self->m_disconnectUser;
        if (!callback)
            return;
        // Counted under the same lock as the copy above; otherwise Kovo_SetMessageCallback could
        // return between the two and the old user value would be used after that.
        self->m_disconnectCallers.insert(std::this_thread::get_id());
    }
    // Called without the lock, so the callback may itself call Kovo_SetMessageCallback.
    callback(login, reason, reserved, callbackUser);
    self->EndCallbackDelivery(self->m_disconnectCallers);
}

void RowanAdapter::SdkMessageCallback(int login, const WirecoreMessage *message, void *user)
{
    RowanAdapter *self = static_cast<RowanAdapter *>(user);
    if (self && message)
        self->OnMessage(login, *message);
}

// Turns one Wirecore event into a change of one channel flag and reports the whole row of that
// alarm type. Motion on channel 5 with status 0 sets rows[0][5] to 1, and the callback gets all 32
// motion flags. Without a callback the event is dropped before the state is touched.
void RowanAdapter::OnMessage(int hLogin, const WirecoreMessage &message)
{
    AlarmMsgCallback callback;
    void *callbackUser;
    {
        std::lock_guard<std::mutex> lock(m_callbackLock);
        callback = m_alarmCallback;
        callbackUser = m_alarmUser;
    }
    if (!callback)
        return;

    // Wirecore reports 0 while an event is active; the interface reports 1.
    const unsigned char flag = message.status == 0 ? 1 : 0;
    int row;
    int alarmType;
    switch (message.kind) {
    case WIRECORE_EVENT_ALARM_INPUT:
    case WIRECORE_EVENT_EXTERNAL_ALARM:
        row = 1;
        alarmType = KOVO_ALARM_INPUT;
        break;
    case WIRECORE_EVENT_MOTION:
        row = 0;
        alarmType = KOVO_ALARM_MOTION;
        break;
    case WIRECORE_EVENT_VIDEO_LOSS: {
        char line[96];
        snprintf(line, sizeof line, "DeviceMsgCallback nChannel:%d status:%d", message.channel, int(flag));
        OutputDebugText(SdkLog(), line);
        row = 2;
        alarmType = KOVO_ALARM_VIDEO_LOSS;
        break;
    }
    case WIRECORE_EVENT_VIDEO_BLIND:
        row = 3;
        alarmType = KOVO_ALARM_VIDEO_BLIND;
        break;
    default:
        return;
    }
    // The channel comes from the event and indexes a fixed row below, so anything outside 0 to 31
    // must end here.
    if (message.channel < 0 || message.channel >= KOVO_ALARM_CHANNELS)
        return;

    {
        // Taken again: the callback may have been cleared meanwhile, and a running call is now counted.
        std::lock_guard<std::mutex> lock(m_callbackLock);
        callback = m_alarmCallback;
        callbackUser = m_alarmUser;
        if (!callback)
            return;
        m_alarmCallers.insert(std::this_thread::get_id());
    }
    // A private copy of the row lets the callback run without m_alarmLock, so it may call
    // GetAlarmState, and later events cannot change the block under it.
    unsigned char block[KOVO_ALARM_CHANNELS];
    {
        std::lock_guard<std::mutex> lock(m_alarmLock);
        AlarmState &state = m_alarmStates[hLogin];   // all zero when new
        state.rows[row][message.channel] = flag;
        memcpy(block, state.rows[row], sizeof block);
    }
    callback(hLogin, alarmType, block, KOVO_ALARM_CHANNELS, callbackUser);
    EndCallbackDelivery(m_alarmCallers);
}

// False means no event has been stored for the login; pState may be null to ask just that.
bool RowanAdapter::GetAlarmState(int hLogin, AlarmState *pState) const
{
    std::lock_guard<std::mutex> lock(m_alarmLock);
    const auto it = m_alarmStates.find(hLogin);
    if (it == m_alarmStates.end())
        return false;
    if (pState)
        *pState = it->second;
    return true;
}

// ---- live stream ------------------------------------------------------------

int RowanAdapter::Kovo_StartRealPlay(int hLogin, int nChannel, int nStreamType, int nReserved,
                                     RealDataCallback cbData, void *pUser, int *pError)
{
    if (!m_wc.IsUsable()) {
        if (pError)
            *pError = WIRECORE_ERR_NOT_STARTED;
        return 0;
    }
    WirecoreLiveRequest request = {nChannel, LiveStreamOf(nStreamType), 0, 0};
    // Relayed connections answer more slowly than Wirecore's default allows.
    const int waitMs = HasConnectionWithLogin(hLogin) ? 10000 : 0;
    const int hStream = m_wc.startLive(hLogin, &request, waitMs);
    if (hStream <= 0) {
        if (pError)
            *pError = LastError();
        return 0;
    }
    // Entered before the callback is set, so that the first frames are not lost.
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        StreamEntry &entry = m_streams[hStream];
        // Resets the entry in case the handle number was used before: an old one left by a failed
        // stop would still have delivering off and would swallow the frames.
        entry = StreamEntry();
        entry.callback = cbData;
        entry.user = pUser;
        entry.login = hLogin;
    }
    if (m_wc.setDataCallback(hStream, &RowanAdapter::SdkDataCallback, this) <= 0) {
        // A stream without its data callback could never be stopped by the
        // caller; end it here and report the failure.
        const int error = LastError();
        {
            std::unique_lock<std::mutex> lock(m_streamLock);
            // Deliveries are turned off before the wait, so no new one can start while the running
            // ones finish.
            m_streams[hStream].delivering = false;
            WaitForDeliveries(lock, hStream);
            m_streams.erase(hStream);
        }
        m_wc.stopLive(hStream);
        if (pError)
            *pError = error;
        return 0;
    }
    return hStream;
}

// The order matters: remove Wirecore's callback, refuse new deliveries, wait for the running ones,
// and then stop the stream. If stopLive fails, the entry stays with delivering off, so the caller
// gets no more frames from it.
bool RowanAdapter::Kovo_StopRealPlay(int hStream, int nParam1, int nParam2)
{
    if (!m_wc.IsUsable())
        return false;
    if (m_wc.removeDataCallback(hStream, &RowanAdapter::SdkDataCallback, this) <= 0)
        return false;
    {
        // No delivery may reach the caller once this call returns.
        std::unique_lock<std::mutex> lock(m_streamLock);
        auto it = m_streams.find(hStream);
        if (it != m_streams.end())
            it->second.delivering = false;
        WaitForDeliveries(lock, hStream);
    }
    if (m_wc.stopLive(hStream) <= 0)
        return false;
    std::lock_guard<std::mutex> lock(m_streamLock);
    m_streams.erase(hStream);
    return true;
}

// Needs m_streamLock held through lock; the wait releases it while sleeping. The entry is looked
// up anew on each wake-up because it may have been erased meanwhile.
void RowanAdapter::WaitForDeliveries(std::unique_lock<std::mutex> &lock, int hStream)
{
    const std::thread::id self = std::this_thread::get_id();
    m_streamIdle.wait(lock, [&] {
        const auto it = m_streams.find(hStream);
        // A stop called from inside the stream's own callback cannot wait for itself.
        return it == m_streams.end() || it->second.busy == 0 || it->second.deliveringThread == self;
    });
}

void RowanAdapter::SdkDataCallback(int stream, const WirecoreFrame *frame, void *user)
{
    RowanAdapter *self = static_cast<RowanAdapter *>(user);
    if (self && frame)
        self->OnData(stream, *frame);
}

void RowanAdapter::OnData(int hStream, const WirecoreFrame &frame)
{
    RealDataCallback callback;
    void *callbackUser;
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        auto it = m_streams.find(hStream);
        // Frames are also dropped when the stream was started with a null user value, not just
        // with a null callback.
        if (it == m_streams.end() || !it->second.delivering || !it->second.callback || !it->second.user)
            return;
        callback = it->second.callback;
        callbackUser = it->second.user;
        // From here until the decrement below, a stop from another thread waits, so the copied
        // callback and user value stay in use only while it does.
        ++it->second.busy;
        it->second.deliveringThread = std::this_thread::get_id();
    }
    callback(hStream, frame.type, const_cast<unsigned char *>(frame.data), frame.length, callbackUser);
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        // Looked up again, because a stop made from inside the callback has already erased the
        // entry; the old iterator would then be invalid.
        auto it = m_streams.find(hStream);
        if (it != m_streams.end() && --it->second.busy == 0)
            it->second.deliveringThread = std::thread::id();
    }
    m_streamIdle.notify_all();
}

int RowanAdapter::KOVO_AudioEnableSend(int hStream, bool bEnable)
{
    return m_wc.liveSound ? m_wc.liveSound(hStream, bEnable ? 1 : 0) : 0;
}

bool RowanAdapter::Kovo_MakeKeyFrame(int hLogin, int nChannel, int nStreamType)
{
    if (!m_wc.keyFrame)
        return false;
    // Types 0 and 1 mean the main stream and all others the sub stream, so this differs from
    // LiveStreamOf for values outside 0 to 4.
    const int stream = (nStreamType == 0 || nStreamType == 1) ? 0 : 1;
    return m_wc.keyFrame(hLogin, nChannel, stream) > 0;
}

// ---- talk -------------------------------------------------------------------

int RowanAdapter::Kovo_StartTalk(int hLogin, TalkFormat *pFormat, TalkDataCallback cbTalk, void *pUser)
{
    if (!m_wc.startTalk)
        return 0;
    // The two callback types differ only in the constness of the data pointer.
    const int hTalk = m_wc.startTalk(hLogin, reinterpret_cast<WirecoreTalkCallback>(cbTalk), pUser);
    return hTalk > 0 ? hTalk : 0;
}

int RowanAdapter::Kovo_StopTalk(int hTalk, int nParam)
{
    return m_wc.stopTalk ? m_wc.stopTalk(hTalk) : 0;
}

int RowanAdapter::Kovo_SendTalkData(int hTalk, unsigned char *pData, int nLen)
{
    if (!m_wc.sendTalk || !pData || nLen <= 0)
        return 0;
    // Folds any positive Wirecore result into 1; the caller learns success, not an amount.
    return m_wc.sendTalk(hTalk, reinterpret_cast<const char *>(pData), nLen) > 0 ? 1 : 0;
}

// ---- PTZ --------------------------------------------------------------------

bool MapPtzCode(int nPtzCode, const PtzParam &param, int *pCommand, int *pValue1, int *pValue2, int *pValue3)
{
    // Halves the interface's speed and adds 1, so the result is at least 1 for any value from 0
    // up: 0 gives 1, 7 gives 4 and 15 gives 8.
    const int speed = param.nValue1 / 2 + 1;
    int command;
    // The first two values change places: with nValue0 = 5 and nValue1 = 0, Wirecore gets 0 first
    // and 5 second. Cases that need another order set v1 and v2 themselves.
    int v1 = param.nValue1, v2 = param.nValue0, v3 = param.nValue2;   // the common order
    switch (nPtzCode) {
    case KOVO_PTZ_TILT_UP:
    case KOVO_PTZ_TILT_DOWN:
    case KOVO_PTZ_PAN_LEFT:
    case KOVO_PTZ_PAN_RIGHT:
        // These four codes have the same numbers on both sides and pass through; only the first
        // value becomes the speed.
        command = nPtzCode;
        v1 = speed;
        break;
    // Diagonal moves carry the speed twice, in the first and second values.
    case KOVO_PTZ_UP_LEFT: command = 4; v1 = v2 = speed; break;
    case KOVO_PTZ_UP_RIGHT: command = 6; v1 = v2 = speed; break;
    case KOVO_PTZ_DOWN_LEFT: command = 5; v1 = v2 = speed; break;
    case KOVO_PTZ_DOWN_RIGHT: command = 7; v1 = v2 = speed; break;
    case KOVO_PTZ_ZOOM_IN: command = 9; break;
    case KOVO_PTZ_ZOOM_OUT: command = 8; break;
    case KOVO_PTZ_FOCUS_NEAR: command = 11; break;
    case KOVO_PTZ_FOCUS_FAR: command = 10; break;
    case KOVO_PTZ_IRIS_OPEN: command = 12; break;
    case KOVO_PTZ_IRIS_CLOSE: command = 13; break;
    case KOVO_PTZ_GOTO_PRESET: command = 19; break;
    case KOVO_PTZ_SET_PRESET: command = 17; break;
    case KOVO_PTZ_CLEAR_PRESET: command = 18; break;
    case KOVO_PTZ_RUN_TOUR:
        // One interface code covers both start and stop, while Wirecore has a command for each, so
        // byStop picks the command. The tour cases keep nValue0 first, unlike the common order.
        command = param.byStop ? 29 : 28;
        v1 = param.nValue0;
        v2 = param.nValue1;
        break;
    case KOVO_PTZ_ADD_TOUR_POINT:
    case KOVO_PTZ_DEL_TOUR_POINT:
    case KOVO_PTZ_CLEAR_TOUR:
        command = nPtzCode == KOVO_PTZ_ADD_TOUR_POINT ? 26 : nPtzCode == KOVO_PTZ_DEL_TOUR_POINT ? 27 : 30;
        v1 = param.nValue0;
        v2 = param.nValue1;
        break;
    case 40: case 41: case 42: case 43: case 44: case 45:
        // Shifts the block 40 to 45 onto 20 to 25, so code 42 becomes command 22.
        command = 20 + (nPtzCode - 40);
        break;
    default:
        return false;
    }
    *pCommand = command;
    *pValue1 = v1;
    *pValue2 = v2;
    *pValue3 = v3;
    return true;
}

bool RowanAdapter::Kovo_SendPtzCtrl(int hLogin, int nChannel, int nPtzCode, PtzParam *pParam, void *pOut,
                                    int nFlag, bool bFlag)
{
    PtzParam param;
    // A null pParam acts as all zeros: a pan or tilt then goes out at speed 1 with byStop 0.
    memset(&param, 0, sizeof param);
    if (pParam)
        param = *pParam;
    int command, v1, v2, v3;
    // The mapping is tested first and its failure ends the call, so the uninitialised values above
    // are never sent.
    if (!MapPtzCode(nPtzCode, param, &command, &v1, &v2, &v3) || !m_wc.ptz)
        return false;
    return m_wc.ptz(hLogin, nChannel, command, v1, v2, v3, param.byStop) > 0;
}

// ---- other ------------------------------------------------------------------

bool RowanAdapter::Kovo_SynDeviceTime(int hLogin)
{
    if (!m_wc.setConfig)
        return false;
    const time_t now = time(nullptr);
    struct tm local = {};
    // Converts to the local time of this machine, so the device is set to the host's time zone and
    // not to UTC.
    localtime_r(&now, &local);
    // struct tm counts years from 1900 and months from 0, hence the corrections. 5 March 2024,
    // 14:30:00 becomes 2024, 3, 5, 0, 14, 30, 0, 0.
    const int deviceTime[8] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0,
                               local.tm_hour, local.tm_min, local.tm_sec, 0};
    return m_wc.setConfig(hLogin, 45, -1, deviceTime, int(sizeof deviceTime), 2000) > 0;
}

bool RowanAdapter::Kovo_IoControl(int hLogin, int nIoType, void *pData, int nSize)
{
    // Rowan's devices take no alarm-output command through this call.
    return false;
}
