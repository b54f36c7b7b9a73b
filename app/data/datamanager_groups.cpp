/*
 * Serves and edits the in-memory group tree, m_groups, keyed by group id, and passes adds, renames
 * and requested deletes on to the m_deviceXml store. A new group goes to the store first and
 * enters the map only once accepted. m_deviceMutex guards the tree and is recursive, so these
 * methods can call each other while holding it. All callers share one enumeration cursor:
 * GetFirstGroup must come before GetNextGroup, and a second walk restarts the first.
 */
#include "datamanager.h"

#include <algorithm>
#include <cstring>
#include <limits>

int CDataManager::GetFirstGroup(GroupEntry *out)
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    m_groupCursorValid = true;
    m_groupCursorNext = std::numeric_limits<int>::min();
    return GetNextGroup(out);
}

int CDataManager::GetNextGroup(GroupEntry *out)
{
    // The cursor holds the lowest id still to visit, not an iterator, so groups may come and go
    // between calls. With ids 0, 3 and 7, returning 3 sets it to 4, and lower_bound then finds 7.
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    if (!m_groupCursorValid)
        return -1;
    auto it = m_groups.lower_bound(m_groupCursorNext);
    if (it == m_groups.end()) {
        m_groupCursorValid = false;
        return -1;
    }
    if (out)
        *out = it->second;
    // Adding 1 to the largest int would overflow, so that id ends the walk.
    if (it->first == std::numeric_limits<int>::max())
        m_groupCursorValid = false;
    else
        m_groupCursorNext = it->first + 1;
    return 0;
}

int CDataManager::GetGroup(int id, GroupEntry *out)
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    auto it = m_groups.find(id);
    if (it == m_groups.end())
        return -1;
    if (out)
        *out = it->second;
    return 0;
}

bool CDataManager::GroupNameExists(const char *name)
{
    if (!name)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    for (const auto &entry : m_groups) {
        // The bound lets a stored name fill its whole field without a terminator.
        if (std::strncmp(entry.second.Name, name, sizeof(entry.second.Name)) == 0)
            return true;
    }
    return false;
}

int CDataManager::AddGroup(GroupEntry *group)
{
    if (!group)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    if (!m_deviceXml.AddGroup(group))
        return -1;
    // A root is its own parent and must not be listed as its own child.
    if (group->ParentID != group->ID) {
        auto parent = m_groups.find(group->ParentID);
        if (parent != m_groups.end())
            parent->second.Children.push_back(group->ID);
    }
    m_groups[group->ID] = *group;
    return group->ID;
}

int CDataManager::AddRootGroup(GroupEntry *group)
{
    if (!group)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    if (!m_groups.empty() || !m_deviceXml.AddRootGroup(group))
        return -1;
    group->Children.clear();
    m_groups[group->ID] = *group;
    return 0;
}

// Counts the group itself: a root gives 1, its child 2, an unknown id 0. A looping chain stops at
// kMaxGroupDepth + 1.
int CDataManager::GroupDepth(int id)
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    int depth = 0;
    // A damaged file may loop; no chain is followed beyond what any file can hold.
    for (auto it = m_groups.find(id); it != m_groups.end() && depth <= XMLDeviceInfo::kMaxGroupDepth;) {
        ++depth;
        if (it->second.ParentID == it->second.ID)
            break;
        it = m_groups.find(it->second.ParentID);
    }
    return depth;
}

void CDataManager::ModifyGroup(const GroupEntry &group)
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    auto it = m_groups.find(group.ID);
    if (it == m_groups.end())
        return;
    // Compared before the copy below, which would make both names equal. Only a rename reaches the
    // store; a new Value alone changes just the map.
    const bool renamed = std::strncmp(it->second.Name, group.Name, sizeof(group.Name)) != 0;
    if (renamed)
        std::memcpy(it->second.Name, group.Name, sizeof(group.Name));
    it->second.Value = group.Value;
    if (renamed)
        m_deviceXml.ModifyGroup(&group);
}

int CDataManager::DeleteGroup(int id, bool fromFile)
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    int result = 0;
    std::vector<int> visited;
    DeleteGroupLocked(id, fromFile, &visited, &result);
    return result;
}

void CDataManager::DeleteGroupLocked(int id, bool fromFile, std::vector<int> *visited, int *result)
{
    // Subgroups are passed false, so the store is asked once, for the top group, and its answer is
    // the result.
    if (fromFile)
        *result = m_deviceXml.DeleteGroup(id, id != 0);
    // A malformed file may nest a group inside itself; visit each once.
    if (std::find(visited->begin(), visited->end(), id) != visited->end())
        return;
    visited->push_back(id);
    auto it = m_groups.find(id);
    if (it == m_groups.end())
        return;
    const std::vector<int32_t> children = it->second.Children;
    for (int child : children)
        DeleteGroupLocked(child, false, visited, result);
    DeleteGroupDevices(id);
    // Group 0 keeps its map entry; only its subgroups and devices go.
    if (id != 0)
        m_groups.erase(id);
}

void CDataManager::DeleteGroupDevices(int group)
{
    // Ids are held apart from the pointers, since a device may be gone after Release.
    std::vector<int> ids;
    std::vector<DEVICE_INFO *> gone;
    {
        std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
        for (auto it = m_devices.begin(); it != m_devices.end();) {
            if (it->second->OrgID == group) {
                ids.push_back(it->first);
                gone.push_back(it->second);
                m_deviceIndex.Remove(it->first);
                it = m_devices.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (DEVICE_INFO *d : gone) {
        d->TreeItem = 0;
        d->Release();
    }
    for (int id : ids)
        DeleteDeviceData(id);
}
