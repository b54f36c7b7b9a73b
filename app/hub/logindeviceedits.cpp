#include "logindevicemdl.h"
#include "logindevicekinds.h"

#include "addresswatch.h"
#include "debugout.h"
#include "hubdevice.h"
#include "hubenvironment.h"

#include "data/datamanager.h"

#include <set>

// The module's answers to the device list's changes (a device added, deleted or edited) and to the address watch:
// which devices it watches, and what a change of a device's answer or settings does to its entry.

using namespace logindevice;

namespace {

const char *AnswerName(CWatchSchedule::Answer answer)
{
    switch (answer) {
    case CWatchSchedule::Refused:
        return "refused";
    case CWatchSchedule::Silent:
        return "silent";
    case CWatchSchedule::Taken:
        return "taking the connection";
    default:
        return "not checked";
    }
}

} // namespace

void CLoginDeviceMdl::OnDeviceAdded(int deviceId, bool justAdded)
{
    {
        std::lock_guard<std::mutex> lock(m_loginQueueMutex);
        if (m_queue.QueuedOrUnderWay(deviceId))
            return;
        LoginQueueEntry entry;
        entry.deviceId = deviceId;
        // Seen lost before, it is queued now: a later loss is timed from its own moment. The start's devices are
        // never tried yet, so they go ahead of the failing devices' pass in the list's order; a device the user
        // adds goes first, on the places kept for prompted devices, whatever the start still has to try.
        m_lostUnqueued.erase(deviceId);
        m_queue.Push(entry);
        if (justAdded)
            m_queue.Prompt(deviceId);
    }
    WakeDispatcher();
}

void CLoginDeviceMdl::OnDeviceDeleted(int deviceId)
{
    std::lock_guard<std::mutex> lock(m_loginQueueMutex);
    // An attempt under way takes nothing in once it returns: its login, if it made one, is logged out.
    m_queue.Forget(deviceId);
    m_resolvedNames.erase(deviceId);
    m_editedUnqueued.erase(deviceId);
}

void CLoginDeviceMdl::OnDeviceUpdated(int deviceId)
{
    CDataManager *dm = CDataManager::GetInstance();
    DeviceRef device(dm ? dm->GetDevice(deviceId) : nullptr);
    if (!device)
        return; // deleted meanwhile: its own notice follows
    // The notice comes after the change, so the queue may have begun (or even made) a login with the new settings
    // already: only a login made with other settings than the stored ones is made again.
    const quint64 stored = LoginSettingsKey(*device.get());
    std::unique_lock<std::mutex> lock(m_loginQueueMutex);
    // A name's old address is no longer the device's: not watched there from now (its next attempt looks the new
    // one up), and a new address is watched at once.
    m_resolvedNames.erase(deviceId);
    if (m_queue.QueuedOrUnderWay(deviceId)) {
        WatchDeviceLocked(deviceId);
        // An attempt under way that logged in with other settings is made again; one that fails is followed by the
        // stored ones at once. A queued device is tried with them at once, ahead of the pass.
        m_queue.SettingsStale(deviceId, stored);
        m_queue.Prompt(deviceId);
        lock.unlock();
        OutputDebugText(QStringLiteral("login queue: device %1 edited: tried at once with its new settings").arg(deviceId));
        WakeDispatcher();
        return;
    }
    const int state = dm->GetLoginState(deviceId);
    if (state == 0)
        return; // logged out by the user: it stays so
    if (state == 2 && !m_queue.SettingsStale(deviceId, stored)) {
        lock.unlock();
        OutputDebugText(LoginLog(), QStringLiteral("login queue: device %1 edited: logged in with its new settings already").arg(deviceId));
        return;
    }
    // Logged in (logged out to be logged in again with the new settings), or lost and not queued yet: once queued,
    // it is tried at once, its pause after the loss or no.
    m_queue.NoteEdited(deviceId);
    m_editedUnqueued.insert(deviceId);
    ReloginEditedLocked(deviceId);
}

bool CLoginDeviceMdl::WatchDeviceLocked(int deviceId)
{
    CDataManager *dm = CDataManager::GetInstance();
    DeviceRef device(dm ? dm->GetDevice(deviceId) : nullptr);
    bool watched = false;
    // A tunnel's or a relay's login (the other modes) reaches no address of the device's own.
    if (device && MapLoginMode(device->bIp) == 0) {
        QByteArray host(device->Adress, int(qstrnlen(device->Adress, sizeof device->Adress)));
        const auto resolved = m_resolvedNames.find(deviceId);
        // A name not looked up yet is not watched: its queue's turn looks it up.
        if (device->bIp != 1 || resolved != m_resolvedNames.end()) {
            if (device->bIp == 1)
                host = resolved->second;
            watched = m_watch->Watch(deviceId, host, int(device->Port));
        }
    }
    if (watched) {
        m_watchedIds.insert(deviceId);
    } else if (m_watchedIds.erase(deviceId) != 0) {
        m_watch->Unwatch(deviceId);
    }
    return watched;
}

void CLoginDeviceMdl::SyncWatchLocked()
{
    if (!CDataManager::GetInstance())
        return;
    std::set<int> queued;
    for (const LoginQueueEntry &entry : m_queue.Snapshot()) {
        queued.insert(entry.deviceId);
        // Those the watch cannot see are tried on places of their own.
        m_queue.SetWatched(entry.deviceId, WatchDeviceLocked(entry.deviceId));
    }
    for (auto it = m_watchedIds.begin(); it != m_watchedIds.end();) {
        if (queued.count(*it) != 0) {
            ++it;
            continue;
        }
        m_watch->Unwatch(*it);
        it = m_watchedIds.erase(it);
    }
}

void CLoginDeviceMdl::OnAddressAnswer(int deviceId, CWatchSchedule::Answer before, CWatchSchedule::Answer now)
{
    if (now != CWatchSchedule::Taken)
        return;
    {
        std::lock_guard<std::mutex> lock(m_loginQueueMutex);
        // Refused or silent before: its login can be made now. One that answered the same all along keeps its own
        // pause (a device never tried is tried at once anyway).
        const bool back = before == CWatchSchedule::Refused || before == CWatchSchedule::Silent;
        if (!back)
            return;
        // A device lost soon after its login pauses before it is logged in again (a flapping one would otherwise be
        // logged in and lost as fast as it flaps): its return is tried once that pause is over, in its turn.
        LoginQueueEntry entry;
        if (m_queue.Find(deviceId, &entry, false) && entry.pauseMs == 0 && entry.notBefore > HubSteadyMs())
            return;
        if (!m_queue.Prompt(deviceId))
            return;
    }
    OutputDebugText(LoginLog(), QStringLiteral("login queue: device %1 takes the connection now (before: %2): tried at once")
                        .arg(deviceId)
                        .arg(QLatin1String(AnswerName(before))));
    WakeDispatcher();
}

void CLoginDeviceMdl::EndRefusedPausesLocked()
{
    if (m_refusedSettings.empty())
        return;
    CDataManager *dm = CDataManager::GetInstance();
    for (auto it = m_refusedSettings.begin(); it != m_refusedSettings.end();) {
        DeviceRef device(dm ? dm->GetDevice(it->first) : nullptr);
        if (device && LoginSettingsKey(*device.get()) == it->second) {
            ++it;
            continue;
        }
        if (device) {
            OutputDebugText(QStringLiteral("login queue: device %1 refused its user name or password; its settings "
                                           "changed: tried at once")
                                .arg(it->first));
            m_queue.SettingsChanged(it->first);
        }
        it = m_refusedSettings.erase(it);
    }
}

void CLoginDeviceMdl::ReloginEditedLocked(int deviceId)
{
    CDataManager *dm = CDataManager::GetInstance();
    DeviceRef device(dm ? dm->GetDevice(deviceId) : nullptr);
    if (!device || device->LoginHandle == 0)
        return;
    m_queue.NoteEdited(deviceId);
    m_editedUnqueued.insert(deviceId);
    dm->SetLoginState(deviceId, 3);
    NotifyDeviceState(deviceId, device->LoginHandle);
}
