/*
 * Takes alarm records from other threads into a queue and works them off one at a time on a thread
 * of its own. PushMessage stores a copy; run pops the oldest and gives records of code 2 to
 * HandleAlarm, which consults the data manager and pushes its results to the user interface's
 * inbox. m_queueMutex guards the queue alone and is not held while an alarm is handled.
 * GetInstance creates and starts the object, ReleaseInstance stops and deletes it.
 */
#include "alarmhandle.h"

#include "devicealarmstate.h"
#include "core/appcontext.h"
#include "core/processexit.h"
#include "data/alarmlinksource.h"
#include "data/datamanager.h"

#include <memory>

namespace {

std::mutex g_instanceMutex;
CAlarmHandle *g_instance = nullptr;

void PutEventEntry(const MdlMessage &alarm)
{
    MdlMessage entry = MdlZeroed();
    entry.code = 5;
    entry.kind = MDL_KIND_NOTIFY;
    entry.param[MDL_PARAM_DEVICE] = alarm.param[MDL_PARAM_DEVICE];
    entry.param[0] = alarm.param[0];
    entry.param[1] = alarm.param[1];
    entry.param[7] = alarm.param[7];
    // The low bit of the state is forced on in the entry: a state of 0 goes out as 1, a state of 2
    // as 3.
    entry.param[8] = alarm.param[2] | 1;
    CAppContext::GetInstance()->PushUiMessage(entry);
}

} // namespace

CAlarmHandle *CAlarmHandle::GetInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) {
        g_instance = new CAlarmHandle;
        g_instance->Start(7);
        // Its thread is stopped before the process's static objects go, also
        // when nobody releases it.
        CProcessExit::Register(CProcessExit::AlarmThread, &CAlarmHandle::ReleaseInstance);
    }
    return g_instance;
}

void CAlarmHandle::ReleaseInstance()
{
    CAlarmHandle *instance;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        // Detached under the lock but stopped outside it, so callers of GetInstance are not held
        // up while the thread ends; a second release finds null and does nothing.
        instance = g_instance;
        g_instance = nullptr;
    }
    if (instance) {
        instance->Stop(-1);
        delete instance;
    }
}

CAlarmHandle::CAlarmHandle() = default;

CAlarmHandle::~CAlarmHandle()
{
    if (isRunning())
        Stop(-1);
}

void CAlarmHandle::Start(int priority)
{
    // Cleared before the thread starts, or run would return at once after an earlier Stop.
    m_stop = false;
    start(QThread::Priority(priority));
}

void CAlarmHandle::Stop(int waitMs)
{
    ClearMessages();
    m_stop = true;
    if (waitMs < 0)
        wait();
    else
        wait(unsigned(waitMs));
}

void CAlarmHandle::PushMessage(const MdlMessage *record)
{
    if (!record)
        return;
    MdlMessage copy = MdlZeroed();
    MdlCopyUiPart(&copy, *record);
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(copy);
}

int CAlarmHandle::QueueSize() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return int(m_queue.size());
}

bool CAlarmHandle::PopMessage(MdlMessage *out)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.empty())
        return false;
    *out = m_queue.front();
    m_queue.pop_front();
    return true;
}

void CAlarmHandle::ClearMessages()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.clear();
}

void CAlarmHandle::run()
{
    while (!m_stop) {
        MdlMessage record;
        if (!PopMessage(&record)) {
            QThread::msleep(10);
            continue;
        }
        if (record.code == 2)
            HandleAlarm(record);
    }
}

void CAlarmHandle::HandleAlarm(const MdlMessage &record)
{
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    const int channel = record.param[0];
    const int type = record.param[1];
    const int state = record.param[2];
    // These two types go to the event list whatever their state, with no device look-up and no
    // linkage.
    if (type == 4 || type == 5) {
        PutEventEntry(record);
        return;
    }
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *device = dm->GetDevice(deviceId);
    if (!device)
        return;
    // Only the device's existence matters here; what follows uses its id.
    device->Release();

    bool enter = dm->m_settings.acceptAll;
    std::shared_ptr<AlarmTypeLink> link;
    dm->LockAlarmLink();
    const AlarmLinkSource *source = dm->GetAlarmLinkStore()->FindSource(deviceId, channel, type == 0 ? 1 : 0);
    if (source) {
        const AlarmTypeLink *settings = source->GetAction(type);
        // Cloned because the store's object is read only under the link lock, while the job is
        // used after the unlock.
        if (settings && !settings->IsPolicyListEmpty())
            link.reset(settings->Clone());
    }
    dm->UnlockAlarmLink();

    if (link) {
        enter = true;
        AlarmLinkJob job;
        job.deviceId = deviceId;
        job.channel = channel;
        job.alarmType = type;
        job.link = link;
        const int jobId = CAppContext::GetInstance()->PutAlarmLinkJob(&job);
        MdlMessage action = MdlZeroed();
        action.code = 4;
        action.kind = MDL_KIND_NOTIFY;
        action.param[0] = jobId;
        action.param[2] = state;
        CAppContext::GetInstance()->PushUiMessage(action);
    }
    // A start told again by a device back from a loss is the alarm already entered.
    if (enter && state == 1 && record.param[ALARM_CONTINUED_WORD] == 0)
        PutEventEntry(record);
}
