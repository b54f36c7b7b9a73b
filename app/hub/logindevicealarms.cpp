// The alarm side of the login module: reports queued by the adapters'
// callbacks, edges per channel, and the hold-time scan.
#include "logindevicemdl.h"

#include "debugout.h"
#include "hubdevice.h"
#include "hubenvironment.h"

#include "data/datamanager.h"

#include <cstring>
#include <iterator>

namespace {

// Reports held for logins under way: enough for every type of a few logins at once.
constexpr size_t kHeldAlarmsMax = 64;

// Seconds since the flag went on; a start later than now never counts as elapsed.
bool HoldPassed(quint32 now, uint32_t start)
{
    return qint64(now) - qint64(start) >= CLoginDeviceMdl::HoldTime(0, ALARM_TYPE_MOTION);
}

// The types whose flags a device's returning login continues.
constexpr int kCarriedTypes[] = {ALARM_TYPE_INPUT, ALARM_TYPE_MOTION, ALARM_TYPE_BLIND, ALARM_TYPE_LOSS};

AlarmFlagSet *CarriedSet(DeviceAlarmState &state, int type)
{
    return type == ALARM_TYPE_INPUT    ? &state.input
           : type == ALARM_TYPE_MOTION ? &state.motion
           : type == ALARM_TYPE_BLIND  ? &state.blind
           : type == ALARM_TYPE_LOSS   ? &state.loss
                                       : nullptr;
}

bool AnyCarried(DeviceAlarmState &on)
{
    for (int type : kCarriedTypes)
        for (uint8_t flag : CarriedSet(on, type)->flags)
            if (flag != 0)
                return true;
    return false;
}

} // namespace

int CLoginDeviceMdl::HoldTime(int, int)
{
    return ALARM_HOLD_SECONDS;
}

void CLoginDeviceMdl::OnAlarmMessage(int loginHandle, int type, unsigned char *flags, int length, void *user)
{
    if (auto *context = static_cast<AdapterContext *>(user))
        context->module->QueueAlarmMessage(context->factory, loginHandle, type, flags, length);
}

void CLoginDeviceMdl::QueueAlarmMessage(int factory, int loginHandle, int type, const unsigned char *data, int length)
{
    AlarmMessage message;
    std::memset(&message, 0, sizeof message);
    message.loginHandle = loginHandle;
    message.type = type;
    message.length = length;
    if (data && length > 0)
        std::memcpy(message.data, data, size_t(qMin(length, int(ALARM_DATA_BYTES))));
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *device = dm ? dm->FindDeviceByLoginHandle(factory, loginHandle) : nullptr;
    if (device) {
        message.deviceId = int(device->ID);
        device->Release();
    } else if (m_loginsUnderWay.load() == 0) {
        return;
    }
    // A device reports what is on as soon as it is subscribed, inside the adapter's login: such a report
    // waits for the login to be known.
    std::lock_guard<std::mutex> lock(m_alarmQueueMutex);
    m_alarmQueue.push_back(QueuedAlarm{factory, message, ++m_alarmSeq});
}

int CLoginDeviceMdl::AlarmQueueSize() const
{
    std::lock_guard<std::mutex> lock(m_alarmQueueMutex);
    return int(m_alarmQueue.size());
}

void CLoginDeviceMdl::ResetAlarmState(int deviceId)
{
    DeviceAlarmState state;
    std::memset(&state, 0, sizeof state);
    state.deviceId = deviceId;
    std::pair<int, int> owner(0, 0);
    int loginState = 0;
    if (CDataManager *dm = CDataManager::GetInstance()) {
        DeviceRef device(dm->GetDevice(deviceId));
        if (device && device->LoginHandle != 0)
            owner = std::make_pair(device->DevFac, device->LoginHandle);
        loginState = dm->GetLoginState(deviceId);
    }
    const quint32 now = HubNow();
    // Read before the alarm state's lock: the alarm queue's mutex is never held with another.
    const quint64 queued = m_alarmSeq.load();
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    CarryAlarmsLocked(deviceId, loginState, now, queued);
    m_alarmStates[deviceId] = state;
    m_alarmOwners.erase(deviceId);
    m_lostOwners.erase(deviceId);
    if (owner.second == 0)
        return;
    // An adapter hands a logged-out handle out again: it is this login's now.
    for (auto it = m_alarmOwners.begin(); it != m_alarmOwners.end();)
        it = it->second == owner ? m_alarmOwners.erase(it) : std::next(it);
    m_alarmOwners[deviceId] = owner;
}

void CLoginDeviceMdl::CarryAlarmsLocked(int deviceId, int loginState, quint32 now, quint64 queued)
{
    if (loginState == 3) {
        // Lost: what is on now is told again by the device when it is back, and is no new alarm then.
        const auto current = m_alarmStates.find(deviceId);
        if (current == m_alarmStates.end())
            return;
        CarriedAlarms &carried = m_carriedAlarms[deviceId];
        // Flags of an earlier outage still carried past their bound were never told again: they are not on now.
        if (carried.until != 0 && now > carried.until)
            carried.on = DeviceAlarmState();
        for (int type : kCarriedTypes)
            for (int i = 0; i < ALARM_FLAGS; ++i)
                CarriedSet(carried.on, type)->flags[i] |= CarriedSet(current->second, type)->flags[i];
        carried.until = 0;
        carried.lastSeq = 0;
        return;
    }
    const auto carried = m_carriedAlarms.find(deviceId);
    if (carried == m_carriedAlarms.end())
        return;
    if (loginState == 2) {
        // The login's subscription reports came before it was taken in; within the hold time, whatever its adapter
        // is slow to pass on.
        carried->second.until = now + quint32(ALARM_HOLD_SECONDS);
        carried->second.lastSeq = queued;
    } else {
        m_carriedAlarms.erase(carried); // logged out: whatever comes later is new
    }
}

quint32 CLoginDeviceMdl::TakeCarriedLocked(int deviceId, const QueuedAlarm &report, int count, quint32 now)
{
    const auto carried = m_carriedAlarms.find(deviceId);
    if (carried == m_carriedAlarms.end() || carried->second.until == 0)
        return 0;
    if (now > carried->second.until) {
        m_carriedAlarms.erase(carried);
        return 0;
    }
    AlarmFlagSet *set = CarriedSet(carried->second.on, report.message.type);
    if (!set)
        return 0;
    // The login's own reports tell what is on one flag after another, each showing off what is not told yet: a
    // flag they show on continues, one they show off stays carried. A report made after the login was taken in
    // shows every flag of its type as it is now: a flag it shows, on or off, is carried no longer, and a start in it
    // is new.
    const bool subscription = report.seq <= carried->second.lastSeq;
    quint32 continued = 0;
    for (int i = 0; i < qMin(count, int(ALARM_FLAGS)); ++i) {
        if (set->flags[i] == 0 || (subscription && report.message.data[i] == 0))
            continue;
        set->flags[i] = 0;
        if (subscription)
            continued |= quint32(1) << i;
    }
    if (!AnyCarried(carried->second.on))
        m_carriedAlarms.erase(carried);
    return continued;
}

void CLoginDeviceMdl::NoteAlarmLoss(int deviceId)
{
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    if (m_alarmOwners.count(deviceId) != 0)
        m_lostOwners.insert(deviceId);
}

void CLoginDeviceMdl::ForgetAlarmState(int deviceId)
{
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    m_alarmStates.erase(deviceId);
    m_alarmOwners.erase(deviceId);
    m_lostOwners.erase(deviceId);
    m_carriedAlarms.erase(deviceId);
}

int CLoginDeviceMdl::AlarmOwnerLocked(int factory, int loginHandle) const
{
    for (const auto &owner : m_alarmOwners)
        if (owner.second.first == factory && owner.second.second == loginHandle)
            return owner.first;
    return 0;
}

bool CLoginDeviceMdl::GetAlarmState(int deviceId, DeviceAlarmState *out) const
{
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    auto it = m_alarmStates.find(deviceId);
    if (it == m_alarmStates.end())
        return false;
    if (out)
        *out = it->second;
    return true;
}

bool CLoginDeviceMdl::ProcessAlarmMessage()
{
    QueuedAlarm next;
    bool got = false;
    {
        std::lock_guard<std::mutex> lock(m_alarmQueueMutex);
        if (!m_alarmQueue.empty()) {
            next = m_alarmQueue.front();
            m_alarmQueue.pop_front();
            got = true;
        }
    }
    // Read before the held reports are looked at: a login that ends meanwhile has made its state first.
    const bool loginUnderWay = m_loginsUnderWay.load() > 0;
    const quint32 now = HubNow();
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    // Held reports go first, in the order they came; once no login is under way, none will take the rest.
    for (auto it = m_heldAlarms.begin(); it != m_heldAlarms.end();) {
        const int deviceId = AlarmOwnerLocked(it->factory, it->message.loginHandle);
        if (deviceId != 0)
            ApplyAlarmMessageLocked(deviceId, *it, now);
        if (deviceId != 0 || !loginUnderWay)
            it = m_heldAlarms.erase(it);
        else
            ++it;
    }
    if (!got)
        return false;
    const int deviceId = AlarmOwnerLocked(next.factory, next.message.loginHandle);
    if (deviceId != 0) {
        ApplyAlarmMessageLocked(deviceId, next, now);
    } else if (loginUnderWay) {
        // The latest report of a type stands for the ones before it: each carries every flag of its type.
        for (auto it = m_heldAlarms.begin(); it != m_heldAlarms.end(); ++it) {
            if (it->factory == next.factory && it->message.loginHandle == next.message.loginHandle &&
                it->message.type == next.message.type) {
                m_heldAlarms.erase(it);
                break;
            }
        }
        if (m_heldAlarms.size() >= kHeldAlarmsMax)
            m_heldAlarms.pop_front();
        m_heldAlarms.push_back(next);
    }
    return true;
}

void CLoginDeviceMdl::ApplyAlarmMessageLocked(int deviceId, const QueuedAlarm &report, quint32 now)
{
    auto it = m_alarmStates.find(deviceId);
    if (it == m_alarmStates.end())
        return;
    const AlarmMessage &message = report.message;
    DeviceAlarmState &state = it->second;
    const int count = qMax(0, qMin(message.length, int(ALARM_FLAGS)));
    AlarmFlagSet *set = nullptr;
    switch (message.type) {
    case ALARM_TYPE_INPUT:
        set = &state.input;
        break;
    case ALARM_TYPE_MOTION:
        set = &state.motion;
        break;
    case ALARM_TYPE_BLIND:
        set = &state.blind;
        break;
    case ALARM_TYPE_LOSS:
        set = &state.loss;
        break;
    case ALARM_TYPE_DISK_ERROR:
        set = &state.diskError;
        break;
    case ALARM_TYPE_DISK_FULL:
        if (message.length == 1)
            ApplyAlarmFlags(deviceId, ALARM_TYPE_DISK_FULL, message.data, 1, &state.diskFull, &state.diskFullStart,
                            now, 0, m_lostOwners.count(deviceId) != 0);
        return;
    default:
        return;
    }
    if (message.type == ALARM_TYPE_LOSS)
        OutputDebugText(AlarmLog(), QStringLiteral("before status0:%1status1:%2").arg(set->flags[0]).arg(set->flags[1]));
    const quint32 continued = TakeCarriedLocked(deviceId, report, count, now);
    // A lost login's SDK that made its connection again tells what is on one flag after another: a flag it shows
    // off is not told yet, and one it shows on that is on already is the same alarm.
    ApplyAlarmFlags(deviceId, message.type, message.data, count, set->flags, set->startTimes, now, continued,
                    m_lostOwners.count(deviceId) != 0);
    if (message.type == ALARM_TYPE_LOSS)
        OutputDebugText(AlarmLog(), QStringLiteral("after status0:%1status1:%2").arg(set->flags[0]).arg(set->flags[1]));
}

void CLoginDeviceMdl::ApplyAlarmFlags(int deviceId, int type, const uint8_t *report, int count, uint8_t *flags,
                                      uint32_t *startTimes, quint32 now, quint32 continued, bool retelling)
{
    for (int i = 0; i < qMin(count, int(ALARM_FLAGS)); ++i) {
        const uint8_t r = report[i];
        const bool carried = (continued >> i) & 1;
        if (r == flags[i] || (retelling && r == 0))
            continue;
        if (r != 0) {
            flags[i] = r;
            startTimes[i] = now;
            NotifyAlarm(deviceId, type, i, now, 1, carried);
        } else if (type != ALARM_TYPE_MOTION || HoldPassed(now, startTimes[i])) {
            flags[i] = 0;
            NotifyAlarm(deviceId, type, i, now, 0);
        }
        // Motion that stops before its hold time stays on; the scan ends it.
    }
}

void CLoginDeviceMdl::ScanAlarmTimeouts()
{
    const quint32 now = HubNow();
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    for (auto &entry : m_alarmStates) {
        DeviceAlarmState &state = entry.second;
        const int deviceId = entry.first;
        for (int i = 0; i < ALARM_FLAGS; ++i) {
            if (state.motion.flags[i] && HoldPassed(now, state.motion.startTimes[i])) {
                state.motion.flags[i] = 0;
                NotifyAlarm(deviceId, ALARM_TYPE_MOTION, i, now, 0);
            }
            // Loss, blind and input stay on until the device reports them ended.
            if (state.loss.flags[i] && HoldPassed(now, state.loss.startTimes[i])) {
                OutputDebugText(AlarmLog(), QStringLiteral("status %1:%2").arg(i).arg(state.loss.flags[i]));
                NotifyAlarm(deviceId, ALARM_TYPE_LOSS, i, now, 0);
            }
            if (state.blind.flags[i] && HoldPassed(now, state.blind.startTimes[i]))
                NotifyAlarm(deviceId, ALARM_TYPE_BLIND, i, now, 0);
            if (state.input.flags[i] && HoldPassed(now, state.input.startTimes[i]))
                NotifyAlarm(deviceId, ALARM_TYPE_INPUT, i, now, 0);
        }
    }
}

void CLoginDeviceMdl::NotifyAlarm(int deviceId, int type, int index, quint32 now, int started, bool continued)
{
    MdlMessage m = MdlZeroed();
    m.code = 2;
    m.kind = MDL_KIND_NOTIFY;
    m.param[0] = index;
    m.param[1] = type;
    m.param[2] = started;
    m.param[ALARM_CONTINUED_WORD] = continued ? 1 : 0;
    m.param[MDL_PARAM_DEVICE] = deviceId;
    m.param[7] = qint32(now);
    m.srcModule = MDL_MODULE_LOGIN;
    m.dstModule = MDL_MODULE_UI;
    SendMsg(&m);
}
