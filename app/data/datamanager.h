#ifndef DATAMANAGER_H
#define DATAMANAGER_H

#include "deviceindex.h"
#include "deviceinfo.h"
#include "ptztables.h"
#include "runtimetables.h"
#include "searchresults.h"
#include "settings.h"
#include "xmldeviceinfo.h"
#include "tours/xmlmonitorscheme.h"
#include "xmlalarmlink.h"
#include "xmlbackupmanager.h"
#include "xmlbackupperiodtimemanager.h"
#include "xmluserinfo.h"
#include "xmluserlist.h"

#include <QString>

#include <map>
#include <mutex>
#include <set>
#include <vector>

// The process-wide store of devices, groups and their state. Every other
// subsystem reads and changes shared data through it.
//
// Device records are reference counted: every operation that returns a
// DEVICE_INFO* has added a reference, and the caller calls Release() on it
// exactly once. A record stays readable after its device was deleted until
// the last holder releases it.
//
// Locks: m_deviceMutex (recursive) guards the device table, its indexes, the
// group map and both cursors. It may be held while one table mutex (login
// states) or a data.xml store's document mutex is taken, never the reverse.
//
// Address, port and login handle of a table record are best changed through
// ModifyDevice / SetLoginHandle, which keep the lookup indexes exact; a field
// written straight into a record is still found (by a scan) on the next
// lookup, only more slowly.
// The run-time, PTZ and search-result tables are its bases (each with its own
// mutexes, see their headers).
class CDataManager : public CRunTimeTables, public CPtzTables, public CSearchResultTables
{
public:
    static CDataManager *GetInstance();
    static void ReleaseInstance();

    // ---- Device table ----
    DEVICE_INFO *GetDevice(int id);
    // key: the address text, a colon and the port in decimal.
    DEVICE_INFO *FindDeviceByAddress(const char *key);
    DEVICE_INFO *FindDeviceByAddress(const QString &key) { return FindDeviceByAddress(key.toUtf8().constData()); }
    DEVICE_INFO *FindDeviceByLoginHandle(int handle);
    // Adapters number their handles independently: the device of that
    // factory code holding the handle.
    DEVICE_INFO *FindDeviceByLoginHandle(int factory, int handle);
    DEVICE_INFO *FindDeviceByDdnsId(const char *id);
    DEVICE_INFO *FindDeviceByCloudId(const char *id);
    // One shared cursor for the whole process, walked from the GUI thread.
    DEVICE_INFO *GetFirstDevice();
    DEVICE_INFO *GetNextDevice();
    int DeviceCount() const;

    // New device id; 0 when the address and port (for address kind 2 the
    // DDNS id) are taken; -1 when the group OrgID does not exist.
    int AddDevice(const DEVICE_INFO &record);
    // 0, or -1 when another device already uses the address.
    int ModifyDevice(int id, const DEVICE_INFO *record);
    // 0 nothing that matters changed, 1 the login must be repeated, 2 the
    // adapter changed.
    static int CompareDevice(const DEVICE_INFO &edited, const DEVICE_INFO &stored);
    void DeleteDevice(int id);
    // Rewrites the device's element in the user's data.xml from the record.
    void SaveDevice(int id);
    // Sets the record's login handle and files it under the new handle.
    int SetLoginHandle(int id, int handle);
    int GetGroupDeviceIds(int group, std::vector<int> *out);
    int GetGroupDeviceStates(int group, std::vector<DeviceStateEntry> *out);

    // ---- Groups ----
    int GetFirstGroup(GroupEntry *out);
    int GetNextGroup(GroupEntry *out);
    int GetGroup(int id, GroupEntry *out);
    bool GroupNameExists(const char *name);
    int AddGroup(GroupEntry *group);
    void ModifyGroup(const GroupEntry &group);
    int DeleteGroup(int id, bool fromFile);

    // ---- Login state per device ----
    int GetLoginState(int id) override;
    void SetLoginState(int id, int state);
    void RemoveLoginState(int id);
    // Drops the run-time data of a deleted device.
    void DeleteDeviceData(int id);

    // ---- Loading ----
    // Groups and devices of the logged-in user from data.xml (m_userName and
    // m_userFolder set by the login); another user's devices come from the
    // administrator's master list in "../admin".
    void LoadGroups();
    void LoadDevices();
    bool IsAdmin() const;
    // Writes the user's data.xml at once: 0, -101 or -102.
    int SaveDeviceData();
    // The settings block from ../User/Config.ini beside the program folder
    // and the user's Config.ini, and back.
    void LoadConfig();
    bool SaveConfig();

    // ---- Members other subsystems reach ----
    QString GetCurrentUserName() const { return m_userName; }
    QString GetUserFolder() const { return m_userFolder; }
    XMLMonitorScheme *GetMonitorScheme() { return &m_monitorScheme; }
    XMLDeviceInfo *GetDeviceStore() { return &m_deviceXml; }

    // Set by the login before loading.
    QString m_userName;
    QString m_userFolder;

    XMLDeviceInfo m_adminDeviceXml; // the administrator's data.xml (master list)
    XMLDeviceInfo m_deviceXml;      // the logged-in user's data.xml
    XMLMonitorScheme m_monitorScheme;
    SettingsBlock m_settings;

    // ---- User, alarm-linkage and backup stores ----
    CXmlUserInfo *GetCurrentUserInfo() { return &m_userInfo; }
    CXmlUserList *GetUserListStore() { return &m_userList; }
    // The live alarm-linkage rules: every use goes between LockAlarmLink and
    // UnlockAlarmLink (GUI thread and the alarm controller's thread).
    CXmlAlarmLink *GetAlarmLinkStore() { return &m_alarmLink; }
    void LockAlarmLink() { m_alarmLinkMutex.lock(); }
    void UnlockAlarmLink() { m_alarmLinkMutex.unlock(); }
    // Takes no lock itself.
    bool HasAlarmSource(int devId, int channel, int channelType) const
    {
        return m_alarmLink.HasSource(devId, channel, channelType);
    }

    CXmlUserInfo m_userInfo; // the logged-in user's record
    CXmlUserList m_userList;
    CXmlAlarmLink m_alarmLink;
    std::mutex m_alarmLinkMutex;
    CXmlBackUpManager m_backup;
    CXmlBackupPeriodTimeManager m_backupPeriod;

    CDataManager();
    ~CDataManager();
    CDataManager(const CDataManager &) = delete;
    CDataManager &operator=(const CDataManager &) = delete;

private:
    DEVICE_INFO *FindByAddressLocked(const std::string &key);
    DEVICE_INFO *FindByHandleLocked(int handle);
    // Through the ids an index files under a value, re-filing entries found
    // stale; then, for a record changed in place, by a scan. Device mutex held.
    template <class Match> DEVICE_INFO *FindIndexedLocked(const std::set<int> *ids, Match matches);
    // The first device that matches, with a reference taken for the caller.
    template <class Match> DEVICE_INFO *FindAndRef(Match matches);
    void InsertDeviceLocked(const DEVICE_INFO &record);
    void DeleteGroupLocked(int id, bool fromFile, std::vector<int> *visited, int *result);
    void DeleteGroupDevices(int group);
    void CollectGroupStates(int group, std::vector<DeviceStateEntry> *out, std::vector<int> *visited);
    void LoadChildGroups(XMLDeviceInfo &store, GroupEntry &parent, std::map<int, GroupEntry> &target,
                         std::vector<int> &visited, bool lockEach);
    QString AdminFolder() const;

    static CDataManager *s_instance;

    std::map<int, DEVICE_INFO *> m_devices;
    std::map<int, DEVICE_INFO> m_adminDevices;
    mutable std::recursive_mutex m_deviceMutex;
    CDeviceIndex m_deviceIndex;
    // Cursors hold the next key, so that a deletion never leaves them dangling.
    bool m_deviceCursorValid = false;
    int m_deviceCursorNext = 0;
    bool m_groupCursorValid = false;
    int m_groupCursorNext = 0;
    std::map<int, GroupEntry> m_adminGroups;
    std::map<int, GroupEntry> m_groups;

    std::map<int, int> m_loginStates;
    std::mutex m_loginStateMutex;
};

#endif
