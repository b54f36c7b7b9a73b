// Another program's change of the user's device list, merged into the store
// by its save, taken into the data manager's tables.
#include "datamanager.h"

#include <algorithm>
#include <cstring>

namespace {

// The fields data.xml holds, from the file's record; the run-time ones
// (login handle, tree item) stay as the table has them.
void TakeFileFields(DEVICE_INFO *to, const DEVICE_INFO &from)
{
    to->ID = from.ID;
    to->bIp = from.bIp;
    std::memcpy(to->MAC, from.MAC, sizeof to->MAC);
    std::memcpy(to->DevName, from.DevName, sizeof to->DevName);
    std::memcpy(to->Adress, from.Adress, sizeof to->Adress);
    to->Port = from.Port;
    std::memcpy(to->UserName, from.UserName, sizeof to->UserName);
    std::memcpy(to->PassWord, from.PassWord, sizeof to->PassWord);
    to->TotalChannel = from.TotalChannel;
    to->DigitChannel = from.DigitChannel;
    to->AlarmChannel = from.AlarmChannel;
    to->DevFac = from.DevFac;
    to->DevType = from.DevType;
    to->OrgID = from.OrgID;
}

void Unlist(std::vector<int32_t> *children, int id)
{
    children->erase(std::remove(children->begin(), children->end(), id), children->end());
}

} // namespace

void CDataManager::SetTakenNotice(TakenNotice notice)
{
    std::lock_guard<std::mutex> lock(m_takenMutex);
    m_takenNotice = std::move(notice);
}

void CDataManager::TellTaken(const DeviceListTaken &taken)
{
    if (taken.Empty())
        return;
    TakenNotice notice;
    {
        std::lock_guard<std::mutex> lock(m_takenMutex);
        notice = m_takenNotice;
    }
    if (notice)
        notice(taken);
}

void CDataManager::TakeOutLocked(int id, DeviceListTaken *taken, std::vector<DEVICE_INFO *> *released)
{
    auto it = m_devices.find(id);
    if (it == m_devices.end())
        return;
    DEVICE_INFO gone;
    gone.Clear();
    gone.Assign(*it->second);
    taken->devicesRemoved.push_back(gone);
    it->second->TreeItem = 0;
    released->push_back(it->second);
    m_devices.erase(it);
    m_deviceIndex.Remove(id);
}

void CDataManager::TakeIncomingChanges(const DeviceListChanges &changes)
{
    // Another user's list names devices of the master list by id: what came
    // in is shown with the master's fields, as at the load; an id the master
    // list read at the load does not hold waits for the next start.
    const bool admin = IsAdmin();
    // What the merge moved to a fresh id (added here under an id another
    // program's addition took meanwhile) leaves the window first, as a
    // removal, and comes back under its new id with what came in: their
    // element takes the old id. A device in a moved group comes back under
    // the moved group, its data kept.
    std::vector<int> again;
    {
        DeviceListTaken moved;
        std::vector<DEVICE_INFO *> released;
        std::vector<int> forget;
        {
            std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
            for (const auto &ids : changes.devicesRenumbered) {
                TakeOutLocked(ids.first, &moved, &released);
                forget.push_back(ids.first);
                again.push_back(ids.second);
            }
            for (const auto &ids : changes.groupsRenumbered) {
                std::vector<int> inside;
                for (const auto &entry : m_devices) {
                    if (entry.second->OrgID == ids.first)
                        inside.push_back(entry.first);
                }
                for (int id : inside) {
                    TakeOutLocked(id, &moved, &released);
                    again.push_back(id);
                }
                auto group = m_groups.find(ids.first);
                if (group == m_groups.end())
                    continue;
                auto parent = m_groups.find(group->second.ParentID);
                if (parent != m_groups.end())
                    Unlist(&parent->second.Children, ids.first);
                moved.groupsRemoved.push_back(group->second);
                m_groups.erase(group);
            }
        }
        for (DEVICE_INFO *d : released)
            d->Release(); // the table's reference
        for (const DEVICE_INFO &gone : moved.devicesRemoved)
            moved.devicesRemovedStates.push_back(GetLoginState(static_cast<int>(gone.ID)));
        for (int id : forget)
            DeleteDeviceData(id);
        TellTaken(moved);
    }
    DeviceListTaken taken;
    std::vector<DEVICE_INFO *> released;
    {
        std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
        // Groups first: a device coming in may stand in a group that came in.
        if (admin) {
            DeviceListChanges groups = changes;
            for (const auto &ids : changes.groupsRenumbered)
                groups.groupsAdded.push_back(ids.second);
            TakeIncomingGroupsLocked(groups, &taken);
        }
        std::vector<int> ids = changes.devicesAdded;
        ids.insert(ids.end(), again.begin(), again.end());
        ids.insert(ids.end(), changes.devicesChanged.begin(), changes.devicesChanged.end());
        for (int id : ids) {
            DEVICE_INFO record;
            record.Clear();
            if (admin) {
                if (m_deviceXml.GetDeviceRecord(id, &record) != 0)
                    continue;
            } else {
                auto master = m_adminDevices.find(id);
                if (master == m_adminDevices.end())
                    continue;
                record.Assign(master->second);
            }
            auto it = m_devices.find(id);
            if (it == m_devices.end()) {
                InsertDeviceLocked(record);
                taken.devicesAdded.push_back(id);
            } else if (admin) {
                DeviceListTaken::Changed change;
                change.before.Clear();
                change.before.Assign(*it->second);
                TakeFileFields(it->second, record);
                m_deviceIndex.Update(*it->second);
                change.after.Clear();
                change.after.Assign(*it->second);
                taken.devicesChanged.push_back(change);
            }
        }
        for (int id : changes.devicesRemoved)
            TakeOutLocked(id, &taken, &released);
    }
    for (DEVICE_INFO *d : released)
        d->Release(); // the table's reference
    for (const DEVICE_INFO &gone : taken.devicesRemoved) {
        taken.devicesRemovedStates.push_back(GetLoginState(static_cast<int>(gone.ID)));
        DeleteDeviceData(static_cast<int>(gone.ID));
    }
    TellTaken(taken);
}

void CDataManager::TakeIncomingGroupsLocked(const DeviceListChanges &changes, DeviceListTaken *taken)
{
    auto listUnder = [this](int parent, int id) {
        auto p = m_groups.find(parent);
        if (p != m_groups.end() && parent != id
            && std::find(p->second.Children.begin(), p->second.Children.end(), id) == p->second.Children.end())
            p->second.Children.push_back(id);
    };
    // Parents come before the groups inside them.
    for (int id : changes.groupsAdded) {
        GroupEntry group;
        if (m_deviceXml.GetGroupRecord(id, &group) != 0 || m_groups.count(id))
            continue;
        group.Children.clear();
        m_groups[id] = group;
        listUnder(group.ParentID, id);
        taken->groupsAdded.push_back(id);
    }
    for (int id : changes.groupsChanged) {
        GroupEntry group;
        auto it = m_groups.find(id);
        if (it == m_groups.end() || m_deviceXml.GetGroupRecord(id, &group) != 0)
            continue;
        if (it->second.ParentID != group.ParentID) {
            auto old = m_groups.find(it->second.ParentID);
            if (old != m_groups.end())
                Unlist(&old->second.Children, id);
            listUnder(group.ParentID, id);
        }
        it->second.ParentID = group.ParentID;
        std::memcpy(it->second.Name, group.Name, sizeof group.Name);
        taken->groupsChanged.push_back(id);
    }
    for (int id : changes.groupsRemoved) {
        auto it = m_groups.find(id);
        if (it == m_groups.end())
            continue;
        auto parent = m_groups.find(it->second.ParentID);
        if (parent != m_groups.end())
            Unlist(&parent->second.Children, id);
        taken->groupsRemoved.push_back(it->second);
        m_groups.erase(it);
    }
}
