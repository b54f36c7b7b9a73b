#include "datamanager.h"
#include "datamanagerstop.h"

#include "xmlfilesave.h"

#include "core/processexit.h"
#include "debugout.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/resource.h>

CDataManager *CDataManager::s_instance = nullptr;

CDataManager *CDataManager::GetInstance()
{
    // The first call comes from the GUI thread during start-up, before any
    // other thread exists.
    if (!s_instance) {
        s_instance = new CDataManager;
        // Its log, save and sweep threads end before the process's static
        // objects go, also when nobody releases it.
        CProcessExit::Register(CProcessExit::DataManager, &CDataManager::ReleaseInstance);
    }
    return s_instance;
}

void CDataManager::ReleaseInstance()
{
    // While a thread an end gave up on runs it may read the data manager: it stays, never freed under that thread
    // and never made again by it.
    if (s_instance && CProcessExit::ThreadsLeftRunning())
        return;
    delete s_instance;
    s_instance = nullptr;
}

CDataManager::CDataManager()
{
    // Stopped with the store's save thread, before the data manager goes.
    m_deviceXml.SetIncomingChangesNotice([this](const DeviceListChanges &changes) { TakeIncomingChanges(changes); });
}

void StopDataManagerWork(CDataManager *dm)
{
    if (!dm)
        return;
    dm->WaitForOwnerOnlySweep();
    dm->m_logDb.StopPurgeThread();
    dm->m_logDb.Close();
    dm->m_deviceXml.StopSaveThread();
    dm->m_adminDeviceXml.StopSaveThread();
    // Changes that were still waiting for the save thread's 30th tick are
    // written now rather than lost with the process.
    if (dm->m_deviceXml.HasUnsavedChanges()) {
        dm->SaveDeviceData(true);
        dm->KeepUnsavedDeviceData();
    }
    OutputDebugText("data manager: its threads stopped, the log closed and the device lists written");
}

CDataManager::~CDataManager()
{
    StopDataManagerWork(this);
    // The table lets go of its references; records still held elsewhere live
    // on until their holders release them.
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    for (auto &entry : m_devices)
        entry.second->Release();
    m_devices.clear();
    m_deviceIndex.Clear();
}

// ---- Device table ----

DEVICE_INFO *CDataManager::GetDevice(int id)
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    auto it = m_devices.find(id);
    if (it == m_devices.end() || !it->second)
        return nullptr;
    it->second->AddRef();
    return it->second;
}

DEVICE_INFO *CDataManager::FindDeviceByAddress(const char *key)
{
    if (!key)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    DEVICE_INFO *found = FindByAddressLocked(key);
    if (found)
        found->AddRef();
    return found;
}

template <class Match>
DEVICE_INFO *CDataManager::FindIndexedLocked(const std::set<int> *ids, Match matches)
{
    if (ids) {
        std::vector<DEVICE_INFO *> stale;
        DEVICE_INFO *hit = nullptr;
        for (int id : *ids) {
            auto it = m_devices.find(id);
            if (it == m_devices.end())
                continue;
            if (matches(*it->second)) {
                hit = it->second;
                break;
            }
            stale.push_back(it->second);
        }
        for (DEVICE_INFO *d : stale)
            m_deviceIndex.Update(*d);
        if (hit)
            return hit;
    }
    // Not filed under the value: a record may have been changed in place.
    for (auto &entry : m_devices) {
        if (entry.second && matches(*entry.second)) {
            m_deviceIndex.Update(*entry.second);
            return entry.second;
        }
    }
    return nullptr;
}

template <class Match>
DEVICE_INFO *CDataManager::FindAndRef(Match matches)
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    for (auto &entry : m_devices) {
        DEVICE_INFO *d = entry.second;
        if (d && matches(*d)) {
            d->AddRef();
            return d;
        }
    }
    return nullptr;
}

DEVICE_INFO *CDataManager::FindByAddressLocked(const std::string &key)
{
    return FindIndexedLocked(m_deviceIndex.IdsAtAddress(key),
                             [&key](const DEVICE_INFO &d) { return CDeviceIndex::MatchesAddressKey(d, key); });
}

DEVICE_INFO *CDataManager::FindDeviceByLoginHandle(int handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    DEVICE_INFO *found = FindByHandleLocked(handle);
    if (found)
        found->AddRef();
    return found;
}

DEVICE_INFO *CDataManager::FindDeviceByLoginHandle(int factory, int handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    DEVICE_INFO *found = FindIndexedLocked(m_deviceIndex.IdsWithHandle(handle), [factory, handle](const DEVICE_INFO &d) {
        return d.LoginHandle == handle && d.DevFac == factory;
    });
    if (found)
        found->AddRef();
    return found;
}

DEVICE_INFO *CDataManager::FindByHandleLocked(int handle)
{
    return FindIndexedLocked(m_deviceIndex.IdsWithHandle(handle),
                             [handle](const DEVICE_INFO &d) { return d.LoginHandle == handle; });
}

DEVICE_INFO *CDataManager::FindDeviceByDdnsId(const char *id)
{
    if (!id)
        return nullptr;
    // MAC is 40 bytes; only the first 32 characters are compared.
    return FindAndRef([id](const DEVICE_INFO &d) { return d.bIp == 2 && std::strncmp(d.MAC, id, 32) == 0; });
}

DEVICE_INFO *CDataManager::FindDeviceByCloudId(const char *id)
{
    if (!id)
        return nullptr;
    return FindAndRef([id](const DEVICE_INFO &d) { return d.bIp == 3 && std::strncmp(d.Adress, id, 32) == 0; });
}

DEVICE_INFO *CDataManager::GetFirstDevice()
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    m_deviceCursorValid = true;
    m_deviceCursorNext = std::numeric_limits<int>::min();
    return GetNextDevice();
}

DEVICE_INFO *CDataManager::GetNextDevice()
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    if (!m_deviceCursorValid)
        return nullptr;
    auto it = m_devices.lower_bound(m_deviceCursorNext);
    if (it == m_devices.end()) {
        m_deviceCursorValid = false;
        return nullptr;
    }
    DEVICE_INFO *d = it->second;
    if (it->first == std::numeric_limits<int>::max())
        m_deviceCursorValid = false;
    else
        m_deviceCursorNext = it->first + 1;
    d->AddRef();
    return d;
}

int CDataManager::DeviceCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    return static_cast<int>(m_devices.size());
}

std::vector<int> CDataManager::GetDeviceIds() const
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    std::vector<int> ids;
    ids.reserve(m_devices.size());
    for (const auto &entry : m_devices)
        ids.push_back(entry.first);
    return ids;
}

void CDataManager::InsertDeviceLocked(const DEVICE_INFO &record)
{
    DEVICE_INFO *d = new DEVICE_INFO;
    d->Clear();
    d->Assign(record);
    d->AddRef(); // the table's reference
    const int id = static_cast<int>(d->ID);
    auto it = m_devices.find(id);
    if (it != m_devices.end()) {
        // Same id again: the newer record replaces the table's old one.
        it->second->Release();
        it->second = d;
    } else {
        m_devices.emplace(id, d);
    }
    m_deviceIndex.Add(*d);
}

int CDataManager::AddDevice(const DEVICE_INFO &record)
{
    // The check and the add are one step, so that two threads cannot add the
    // same address at once. The store's mutex is taken after ours.
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    if (m_groups.find(record.OrgID) == m_groups.end())
        return -1;
    if (record.bIp == 2) {
        if (m_deviceXml.HasMac(std::string(record.MAC, strnlen(record.MAC, sizeof(record.MAC))).c_str()))
            return 0;
    } else {
        const std::string address(record.Adress, strnlen(record.Adress, sizeof(record.Adress)));
        if (m_deviceXml.HasAddressPort(address.c_str(), record.Port))
            return 0;
    }

    DEVICE_INFO copy = record;
    copy.RefCount = 0;
    if (!m_deviceXml.AddDevice(&copy))
        return static_cast<int>(copy.ID);
    InsertDeviceLocked(copy);
    m_deviceXml.SaveSoon();
    return static_cast<int>(copy.ID);
}

int CDataManager::ModifyDevice(int id, const DEVICE_INFO *record)
{
    if (!record)
        return -1;
    {
        std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
        DEVICE_INFO *clash = nullptr;
        if (record->bIp == 0 || record->bIp == 1) {
            clash = FindByAddressLocked(CDeviceIndex::AddressKey(*record));
            if (clash && (static_cast<int>(clash->ID) == id || (clash->bIp != 0 && clash->bIp != 1)))
                clash = nullptr;
        } else if (record->bIp == 2) {
            for (auto &entry : m_devices) {
                DEVICE_INFO *d = entry.second;
                if (d->bIp == 2 && std::strncmp(d->MAC, record->MAC, 32) == 0) {
                    clash = static_cast<int>(d->ID) == id ? nullptr : d;
                    break;
                }
            }
        } else if (record->bIp == 3) {
            for (auto &entry : m_devices) {
                DEVICE_INFO *d = entry.second;
                if (d->bIp == 3 && std::strncmp(d->Adress, record->Adress, 32) == 0) {
                    clash = static_cast<int>(d->ID) == id ? nullptr : d;
                    break;
                }
            }
        }
        if (clash)
            return -1;

        auto it = m_devices.find(id);
        if (it != m_devices.end()) {
            it->second->Assign(*record);
            m_deviceIndex.Update(*it->second);
        }
    }
    // Writes data.xml at once, outside the device lock.
    m_deviceXml.ModifyDevice(id, record);
    return 0;
}

int CDataManager::CompareDevice(const DEVICE_INFO &edited, const DEVICE_INFO &stored)
{
    auto differ = [](const char *a, const char *b, size_t width) { return std::strncmp(a, b, width) != 0; };
    int result = 0;
    if (edited.bIp != stored.bIp)
        result = 1;
    else if ((edited.bIp == 0 || edited.bIp == 1)
             && (differ(edited.Adress, stored.Adress, sizeof(edited.Adress)) || edited.Port != stored.Port))
        result = 1;
    else if (edited.bIp == 2 && differ(edited.MAC, stored.MAC, sizeof(edited.MAC)))
        result = 1;
    else if (edited.bIp == 3 && differ(edited.Adress, stored.Adress, sizeof(edited.Adress)))
        result = 1;
    if (differ(edited.UserName, stored.UserName, sizeof(edited.UserName))
        || differ(edited.PassWord, stored.PassWord, sizeof(edited.PassWord)))
        result = 1;
    if (edited.DevFac != stored.DevFac)
        result = 2;
    return result;
}

void CDataManager::DeleteDevice(int id)
{
    DEVICE_INFO *gone = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
        auto it = m_devices.find(id);
        if (it != m_devices.end()) {
            gone = it->second;
            gone->TreeItem = 0;
            m_devices.erase(it);
            m_deviceIndex.Remove(id);
        }
    }
    if (gone)
        gone->Release(); // the table's reference
    DeleteDeviceData(id);
    m_deviceXml.DeleteDevice(id);
}

void CDataManager::SaveDevice(int id)
{
    DEVICE_INFO *d = GetDevice(id);
    if (!d)
        return;
    m_deviceXml.ModifyDevice(id, d);
    d->Release();
}

int CDataManager::SetLoginHandle(int id, int handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    auto it = m_devices.find(id);
    if (it == m_devices.end())
        return -1;
    it->second->LoginHandle = handle;
    m_deviceIndex.Update(*it->second);
    return 0;
}

int CDataManager::GetGroupDeviceIds(int group, std::vector<int> *out)
{
    if (!out)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    bool any = false;
    for (auto &entry : m_devices) {
        if (entry.second->OrgID == group) {
            out->push_back(entry.first);
            any = true;
        }
    }
    return any ? 0 : -1;
}

int CDataManager::GetGroupDeviceStates(int group, std::vector<DeviceStateEntry> *out)
{
    if (!out)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    if (m_groups.find(group) == m_groups.end())
        return -1;
    std::vector<int> visited;
    CollectGroupStates(group, out, &visited);
    return 0;
}

void CDataManager::CollectGroupStates(int group, std::vector<DeviceStateEntry> *out, std::vector<int> *visited)
{
    auto g = m_groups.find(group);
    if (g == m_groups.end())
        return;
    // A malformed file may nest a group inside itself; visit each once.
    if (std::find(visited->begin(), visited->end(), group) != visited->end())
        return;
    visited->push_back(group);
    for (auto &entry : m_devices) {
        DEVICE_INFO *d = entry.second;
        if (d->OrgID == group)
            out->push_back({group, entry.first, d->LoginHandle, d->DevFac, GetLoginState(entry.first)});
    }
    const std::vector<int32_t> children = g->second.Children;
    for (int child : children)
        CollectGroupStates(child, out, visited);
}

void CDataManager::WaitForOwnerOnlySweep()
{
    if (m_ownerOnlySweep.joinable())
        m_ownerOnlySweep.join();
}

namespace {

// The processor time this thread has used, in milliseconds: all of it, and the part the system spent on its behalf
// (the fresh memory a large text takes, the file's write and sync), which depends on the machine's memory and disk.
struct ThreadCpu
{
    qint64 totalMs;
    qint64 systemMs;
};

ThreadCpu ThreadCpuNow()
{
    struct rusage used = {};
    ::getrusage(RUSAGE_THREAD, &used);
    const auto ms = [](const struct timeval &t) { return qint64(t.tv_sec) * 1000 + t.tv_usec / 1000; };
    return {ms(used.ru_utime) + ms(used.ru_stime), ms(used.ru_stime)};
}

} // namespace

int CDataManager::SaveDeviceData(bool atClose)
{
    // Nothing changed: the file stays as it is, byte for byte.
    if (!m_deviceXml.HasUnsavedChanges() && !m_deviceXml.IsFileKept() && StoredFileExists(m_deviceXml.Path()))
        return 0;
    // The one step of the end that writes every device: its time is told, and the processor time it took (which a
    // loaded machine does not stretch), so that it can be compared with the same step for other numbers of devices.
    QElapsedTimer clock;
    clock.start();
    const ThreadCpu before = ThreadCpuNow();
    const int result = m_deviceXml.SaveNow(!atClose);
    const ThreadCpu after = ThreadCpuNow();
    OutputDebugText(QStringLiteral("device list saved in %1 ms (%2 ms of processor time, %3 ms of it in the system)")
                        .arg(clock.elapsed())
                        .arg(after.totalMs - before.totalMs)
                        .arg(after.systemMs - before.systemMs));
    return result;
}

// ---- Login states ----

int CDataManager::GetLoginState(int id)
{
    std::lock_guard<std::mutex> lock(m_loginStateMutex);
    auto it = m_loginStates.find(id);
    return it == m_loginStates.end() ? 0 : it->second;
}

void CDataManager::SetLoginState(int id, int state)
{
    std::lock_guard<std::mutex> lock(m_loginStateMutex);
    m_loginStates[id] = state;
}

void CDataManager::RemoveLoginState(int id)
{
    std::lock_guard<std::mutex> lock(m_loginStateMutex);
    m_loginStates.erase(id);
}

void CDataManager::DeleteDeviceData(int id)
{
    RemoveLoginState(id);
    RemoveDeviceTables(id);
}
