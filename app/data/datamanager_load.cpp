#include "datamanager.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

bool CDataManager::IsAdmin() const
{
    return m_userName.toLower() == QLatin1String("admin");
}

QString CDataManager::AdminFolder() const
{
    QDir dir(m_userFolder);
    if (!dir.cd(QStringLiteral("../admin")))
        return QString();
    return dir.absolutePath();
}

// Loads the descendants of one group: each child first gets its own children,
// then is stored and named in its parent's child list.
void CDataManager::LoadChildGroups(XMLDeviceInfo &store, GroupEntry &parent, std::map<int, GroupEntry> &target,
                                   std::vector<int> &visited, bool lockEach)
{
    std::vector<GroupEntry> children;
    store.GetChildGroups(parent.ID, &children, false);
    for (GroupEntry &child : children) {
        // A malformed file may repeat an id down its own branch.
        if (std::find(visited.begin(), visited.end(), child.ID) != visited.end())
            continue;
        visited.push_back(child.ID);
        LoadChildGroups(store, child, target, visited, lockEach);
        if (lockEach) {
            std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
            target[child.ID] = child;
        } else {
            target[child.ID] = child;
        }
        parent.Children.push_back(child.ID);
    }
}

void CDataManager::LoadGroups()
{
    // The login loads on every attempt: a refused attempt under another
    // name must leave none of that user's groups behind.
    {
        std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
        m_groups.clear();
        m_groupCursorValid = false;
    }
    m_adminGroups.clear();

    const bool admin = IsAdmin();
    if (!admin) {
        const QString folder = AdminFolder();
        if (!folder.isEmpty()) {
            m_adminDeviceXml.SetFullRecord(true);
            if (m_adminDeviceXml.Load((folder + "/data.xml").toUtf8().constData()) == 0) {
                GroupEntry root;
                if (m_adminDeviceXml.GetFirstGroup(&root) == 0) {
                    std::vector<int> visited{root.ID};
                    LoadChildGroups(m_adminDeviceXml, root, m_adminGroups, visited, false);
                    m_adminGroups[root.ID] = root;
                }
            }
        }
    }

    m_deviceXml.SetFullRecord(admin);
    if (m_deviceXml.Load((m_userFolder + "/data.xml").toUtf8().constData()) != 0)
        return;
    if (admin) {
        GroupEntry root;
        if (m_deviceXml.GetFirstGroup(&root) == 0) {
            std::vector<int> visited{root.ID};
            LoadChildGroups(m_deviceXml, root, m_groups, visited, true);
            std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
            m_groups[root.ID] = root;
        }
    } else {
        std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
        m_groups = m_adminGroups;
    }
}

void CDataManager::LoadDevices()
{
    // As for the groups: no device of an earlier, refused attempt stays
    // visible to the user who logs in now.
    std::vector<DEVICE_INFO *> dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
        for (auto &entry : m_devices)
            dropped.push_back(entry.second);
        m_devices.clear();
        m_deviceIndex.Clear();
        m_deviceCursorValid = false;
    }
    for (DEVICE_INFO *d : dropped)
        d->Release(); // the table's reference
    m_adminDevices.clear();

    const bool admin = IsAdmin();
    if (!admin) {
        const QString folder = AdminFolder();
        if (!folder.isEmpty()) {
            m_adminDeviceXml.SetFullRecord(true);
            if (m_adminDeviceXml.Load((folder + "/data.xml").toUtf8().constData()) == 0) {
                DEVICE_INFO record;
                record.Clear();
                for (int r = m_adminDeviceXml.GetFirstDevice(&record); r == 0;
                     r = m_adminDeviceXml.GetNextDevice(&record)) {
                    m_adminDevices[static_cast<int>(record.ID)] = record;
                    record.Clear();
                }
            }
        }
    }

    m_deviceXml.SetFullRecord(admin);
    const int loaded = m_deviceXml.Load((m_userFolder + "/data.xml").toUtf8().constData());
    // From here on the save thread writes the user's data.xml: a new
    // device within about a second, other changes on its 30th tick. It
    // runs also when the file could not be read, so that a user's first
    // data.xml gets written.
    m_deviceXml.StartSaveThread();
    if (loaded != 0)
        return;

    std::vector<int> stale;
    DEVICE_INFO record;
    record.Clear();
    for (int r = m_deviceXml.GetFirstDevice(&record); r == 0; r = m_deviceXml.GetNextDevice(&record)) {
        if (admin) {
            std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
            InsertDeviceLocked(record);
        } else {
            auto master = m_adminDevices.find(static_cast<int>(record.ID));
            if (master != m_adminDevices.end()) {
                std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
                InsertDeviceLocked(master->second);
            } else {
                stale.push_back(static_cast<int>(record.ID));
            }
        }
        record.Clear();
    }

    int next = 0;
    m_deviceXml.ReadGlobalID(&next);

    // Devices the administrator has deleted leave this user's list too; the
    // administrator's own file is never changed here.
    if (!admin) {
        for (int id : stale)
            m_deviceXml.DeleteDevice(id);
    }
}

void CDataManager::LoadConfig()
{
    LoadSettings(&m_settings, GlobalConfigFolder(QCoreApplication::applicationDirPath()), m_userFolder);
}

bool CDataManager::SaveConfig()
{
    return SaveSettings(m_settings, GlobalConfigFolder(QCoreApplication::applicationDirPath()), m_userFolder);
}
