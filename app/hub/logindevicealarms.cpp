// The alarm side of the login module: reports queued by the adapters'
// callbacks, edges per channel, and the hold-time scan.
#include "logindevicemdl.h"

#include "debugout.h"
#include "hubenvironment.h"

#include "data/datamanager.h"

#include <cstring>

namespace {

// Seconds since the flag went on; a start later than now never counts as elapsed.
bool HoldPassed(quint32 now, uint32_t start)
{
    return qint64(now) - qint64(start) >= CLoginDeviceMdl::HoldTime(0, ALARM_TYPE_MOTION);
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
    if (!device)
        return;
    message.deviceId = int(device->ID);
    device->Release();
    std::lock_guard<std::mutex> lock(m_alarmQueueMutex);
    m_alarmQueue.push_back(message);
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
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    m_alarmStates[deviceId] = state;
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
    AlarmMessage message;
    {
        std::lock_guard<std::mutex> lock(m_alarmQueueMutex);
        if (m_alarmQueue.empty())
            return false;
        message = m_alarmQueue.front();
        m_alarmQueue.pop_front();
    }
    const quint32 now = HubNow();
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    auto it = m_alarmStates.find(message.deviceId);
    if (it == m_alarmStates.end())
        return true;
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
            ApplyAlarmFlags(message.deviceId, ALARM_TYPE_DISK_FULL, message.data, 1, &state.diskFull,
                            &state.diskFullStart, now);
        return true;
    default:
        return true;
    }
    if (message.type == ALARM_TYPE_LOSS)
        OutputDebugText(QStringLiteral("before status0:%1status1:%2").arg(set->flags[0]).arg(set->flags[1]));
    ApplyAlarmFlags(message.deviceId, message.type, message.data, count, set->flags, set->startTimes, now);
    if (message.type == ALARM_TYPE_LOSS)
        OutputDebugText(QStringLiteral("after status0:%1status1:%2").arg(set->flags[0]).arg(set->flags[1]));
    return true;
}

void CLoginDeviceMdl::ApplyAlarmFlags(int deviceId, int type, const uint8_t *report, int count, uint8_t *flags,
                                      uint32_t *startTimes, quint32 now)
{
    for (int i = 0; i < qMin(count, int(ALARM_FLAGS)); ++i) {
        const uint8_t r = report[i];
        if (r == flags[i])
            continue;
        if (r != 0) {
            flags[i] = r;
            startTimes[i] = now;
            NotifyAlarm(deviceId, type, i, now, 1);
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
                OutputDebugText(QStringLiteral("status %1:%2").arg(i).arg(state.loss.flags[i]));
                NotifyAlarm(deviceId, ALARM_TYPE_LOSS, i, now, 0);
            }
            if (state.blind.flags[i] && HoldPassed(now, state.blind.startTimes[i]))
                NotifyAlarm(deviceId, ALARM_TYPE_BLIND, i, now, 0);
            if (state.input.flags[i] && HoldPassed(now, state.input.startTimes[i]))
                NotifyAlarm(deviceId, ALARM_TYPE_INPUT, i, now, 0);
        }
    }
}

void CLoginDeviceMdl::NotifyAlarm(int deviceId, int type, int index, quint32 now, int started)
{
    MdlMessage m = MdlZeroed();
    m.code = 2;
    m.kind = MDL_KIND_NOTIFY;
    m.param[0] = index;
    m.param[1] = type;
    m.param[2] = started;
    m.param[MDL_PARAM_DEVICE] = deviceId;
    m.param[7] = qint32(now);
    m.srcModule = MDL_MODULE_LOGIN;
    m.dstModule = MDL_MODULE_UI;
    SendMsg(&m);
}
