#ifndef DATAMANAGER_H
#define DATAMANAGER_H

#include "configfile.h"
#include "deviceindex.h"
#include "devicelisttaken.h"
#include "deviceinfo.h"
#include "logdatabase.h"
#include "ptztables.h"
#include "runtimetables.h"
#include "searchresults.h"
#include "settings.h"
#include "xmldeviceinfo.h"
#include "tours/xmlmonitorscheme.h"
#include "xmlalarmlink.h"
#include "xmlbackupmanager.h"
#include "xmlbackupperiodtimemanager.h"
#include "xmldrivesinfo.h"
#include "xmluserinfo.h"
#include "xmluserlist.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <thread>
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
// Address kind, address, port and login handle of a table record are changed
// only through ModifyDevice / SetLoginHandle, which keep the lookup indexes
// exact, so that FindDeviceByAddress / FindDeviceByLoginHandle give the
// first matching device in id order. Callers must not write these fields
// into a record they hold: a lookup would then find the record only when no
// device filed under the value matches (by a scan), and could give a device
// of a higher id first.
// The run-time, PTZ and search-result tables are its bases (each with its own
// mutexes, see their headers).
class CDataManager : public CRunTimeTables, public CPtzTables, public CSearchResultTables
{
public:
    static CDataManager *GetInstance();
    // Stops its threads (the log's, the data.xml save loops, the owner-only
    // sweep), writes what waits and deletes it. One that is still there at
    // the process's end is released before the static objects go.
    static void ReleaseInstance();
    // The instance when one was made, else null (makes none).
    static CDataManager *ExistingInstance() { return s_instance; }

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
    // The ids of every device in the table's order, copied under the device
    // lock: a walk of its own that other threads' walks cannot disturb.
    std::vector<int> GetDeviceIds() const;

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

    // Another program's change of the user's data.xml, merged in by a save
    // of the list (XMLDeviceInfo::SetIncomingChangesNotice), goes into the
    // device table and the groups as the user's own edits do; then the
    // notice hears what was taken, on the saving thread, with no lock held.
    using TakenNotice = std::function<void(const DeviceListTaken &taken)>;
    void SetTakenNotice(TakenNotice notice);

    // ---- Groups ----
    int GetFirstGroup(GroupEntry *out);
    int GetNextGroup(GroupEntry *out);
    int GetGroup(int id, GroupEntry *out);
    bool GroupNameExists(const char *name);
    int AddGroup(GroupEntry *group);
    // Makes the root group (id 0) when the user has no group at all: 0, or
    // -1 when there is one already or the store refuses.
    int AddRootGroup(GroupEntry *group);
    // How many levels deep the group lies (the root 1); 0 for no such group.
    int GroupDepth(int id);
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
    // administrator's master list in "../admin". Each parses the files it
    // needs; LoadDeviceData does both with one parse of each file, and
    // starts the data.xml save thread (once).
    void LoadGroups();
    void LoadDevices();
    void LoadDeviceData();
    bool IsAdmin() const;
    // Returns once the owner-only sweep that the first LoadAll starts
    // (MakeStoresOwnerOnly, on a thread of its own) has ended.
    void WaitForOwnerOnlySweep();
    // Writes the user's data.xml at once when something in it changed (or
    // it is not there yet): 0, -101 or -102. A failure is told by the store
    // itself (and the changes written when it can), so callers may go on.
    // At a close (atClose) a failure is not told as one that passes: the
    // close tells what becomes of the change (KeepUnsavedDeviceData).
    int SaveDeviceData(bool atClose = false);
    // At a close, after its save: a change the file refused is kept
    // elsewhere (KeptChanges) or its loss noted, and told through the
    // stored-file warning, once. The text told, empty when nothing was
    // left to keep. The next start's load takes it back
    // (TakeKeptDeviceData).
    QString KeepUnsavedDeviceData();
    static const char kDeviceListKeptKey[];
    static const char kDeviceListLostKey[];
    static const char kDeviceListLostBeforeKey[];
    // The settings block from ../User/Config.ini beside the program folder
    // and the user's Config.ini, and back.
    void LoadConfig();
    [[nodiscard]] bool SaveConfig();
    // Saves the block given and makes it the settings block only once it is
    // saved: a change whose save failed is not kept in memory, so no later
    // save writes it. A save ends a pending "not automatically"
    // (autoLoginOffPending): the file now holds the automatic log-in.
    [[nodiscard]] bool SaveConfig(const SettingsBlock &next);
    // The storage part of the settings block, a fresh copy taken under the
    // settings lock: how a thread other than the window's (the record watch,
    // the live module, the index recycling) reads it while the window's
    // thread may replace the block. Returns 0.
    int GetStorageSettings(StorageSettings *out) const;
    // Changes the block in place under the settings lock, so that a reader
    // of GetStorageSettings sees the change whole. Its storage fields are
    // written on the window's thread only, through here, SaveConfig or
    // LoadConfig; the lock is held for copies of fields alone, never across
    // a file or a call out, so no one waits on it for long.
    void ChangeSettings(const std::function<void(SettingsBlock &)> &change);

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
    // The alarm and operation log; after the user name and settings, which
    // its purge thread reads, so that it goes before them.
    CLogDatabase m_logDb{this};

    // ---- User, alarm-linkage and backup stores ----
    CXmlUserInfo *GetCurrentUserInfo() { return &m_userInfo; }
    CXmlUserList *GetUserListStore() { return &m_userList; }
    CXmlBackUpManager *GetBackupManager() { return &m_backup; }
    CXmlBackupPeriodTimeManager *GetBackupPeriodManager() { return &m_backupPeriod; }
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

    // ---- Loading and saving the logged-in user's data ----
    // Every store of the user named by m_userName and m_userFolder, in a
    // fixed order, then the log database. Runs again on a later login
    // attempt: the stores start empty, threads start once.
    void LoadAll();
    // Whether a termination signal cut the last LoadAll short (each of its
    // long steps looks at the request): its stores then hold less than
    // their files, and none of them is saved over its file.
    bool LoadWasCutShort() const { return m_loadCutShort; }
    // 0, or the store's error; -102 also when a file that did not load
    // could not be set aside first. SaveAlarmLink takes the alarm-linkage
    // lock itself, only while it prints the rules: call it without it.
    [[nodiscard]] int SaveAlarmLink();
    [[nodiscard]] int SaveUserList();
    // Writes userinfo.xml (creating the user's folder), then the login keys
    // of ../User/Config.ini beside the program folder: with remember, the
    // password for a system manager (else the password is no longer
    // remembered); without, a changed password: the login's remembered one
    // follows it when the login remembers this user's
    // (ReplaceRememberedPassword). 0, -1 when that folder does not exist,
    // -2 when userinfo.xml was not written (nothing else is then written
    // either), -3 when userinfo.xml was written but Config.ini could not be.
    [[nodiscard]] int SaveUserInfo(bool remember);
    // Rights word bit n (0-7); "admin" holds every right but 5 regardless.
    bool HasRight(int n) const;
    // Drops the user's log tables and removes the user from the list
    // (userlist.xml is written by SaveUserList): 0, or -1 for an unknown id.
    int DeleteUser(int id);
    // Whether this login's userinfo.xml loaded; without it the password
    // cannot be checked.
    bool IsCurrentUserInfoLoaded() const { return m_userInfoLoaded; }
    // The user's data files of the last load that exist but could not be
    // read. Each is kept byte for byte until something of the user's is to
    // be written there; then it is set aside first (SetAsideIfUnreadable).
    // Files that did not load at the last LoadAll and are still there as they
    // were: one set aside since (and told as such) is no longer named.
    QStringList UnreadableFiles() const;
    // Before the first write of a file of the last load that did not read:
    // moves it aside (SetStoredFileAside, which tells the user). False when
    // it could not be moved; nothing may then write there. A Config.ini is
    // judged as it is at the write, and one moved aside is replaced by the
    // whole settings of its file (ReadyConfigForWrite).
    bool SetAsideIfUnreadable(const QString &path);
    // Whether a Config.ini (global or the user's) did not read at the last
    // load or does not read now, and is still in place.
    bool IsConfigUnreadable() const;
    // What stood in the way of a SaveConfig that failed (WhyConfigNotSaved).
    ConfigSaveProblem ConfigSaveFailure() const;
    // The text key the user is told that failure by (ConfigNotSavedTextKey).
    QString ConfigSaveFailureTextKey() const;
    // Where loading's prompts go (a translation key): the login shows them
    // in a message box; without a sink they go to the debug output.
    void SetPromptSink(std::function<void(const QString &textKey)> sink) { m_promptSink = std::move(sink); }
    // The folder whose "../User" holds the global Config.ini and the log
    // database: the program's own unless set (tests).
    void SetProgramFolder(const QString &folder) { m_programFolder = folder; }
    QString ProgramFolder() const;

    CXmlUserInfo m_userInfo; // the logged-in user's record
    CXmlUserList m_userList;
    CXmlAlarmLink m_alarmLink;
    std::mutex m_alarmLinkMutex;
    CXmlBackUpManager m_backup;
    CXmlBackupPeriodTimeManager m_backupPeriod;
    // A drive list; nothing loads or saves it yet.
    CXmlDrivesInfo m_drives;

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
    QString UserFile(const char *name) const;
    void LoadAdminChildGroups(GroupEntry &parent, std::vector<int> &visited);
    void LoadUserChildGroups(GroupEntry &parent, std::vector<int> &visited);
    typedef void (CDataManager::*ChildGroupLoader)(GroupEntry &parent, std::vector<int> &visited);
    void LoadGroupTree(XMLDeviceInfo &store, std::map<int, GroupEntry> &target, ChildGroupLoader loadChildren);
    // The administrator's master list, read once for another user.
    void LoadAdminGroups();
    void LoadAdminDevices();
    void ReadDataFiles();
    // The change a close kept for the user's data.xml becomes the store's
    // pending change; a change lost at that close is told.
    void TakeKeptDeviceData(const QString &path);
    void FillGroups();
    void FillDevices();
    void NoteUnreadable(const QString &path);
    // Before the devices the master list no longer holds leave another
    // user's list: his file is kept beside it by copy, told. False when it
    // could not be kept (nothing is then removed).
    bool KeepListBeforePrune(const QString &path);
    void TakeIncomingChanges(const DeviceListChanges &changes);
    void TakeIncomingGroupsLocked(const DeviceListChanges &changes, DeviceListTaken *taken);
    // A device out of the table as a removal taken (the table's reference
    // to release once the lock is let go).
    void TakeOutLocked(int id, DeviceListTaken *taken, std::vector<DEVICE_INFO *> *released);
    void TellTaken(const DeviceListTaken &taken);
    // Whether a termination signal has come; the load is then cut short.
    bool LoadStopped();
    QStringList ConfigFiles() const;
    void Prompt(const QString &textKey);
    void OpenLogDatabase();
    void DropLogTables(const QString &userName);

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

    bool m_masterLoaded = false;
    bool m_userFileLoaded = false;
    // What the close kept of the device list (its digest): kept and told once.
    QByteArray m_keptAtClose;
    bool m_userInfoLoaded = false;
    bool m_loadCutShort = false;
    QStringList m_unreadableFiles;
    QStringList m_reportedFiles; // told once per process
    std::function<void(const QString &)> m_promptSink;
    QString m_programFolder;
    QString m_ownerOnlyRoot; // the User folder made owner-only at the first load
    std::thread m_ownerOnlySweep; // does so off the caller's (the GUI) thread

    std::map<int, int> m_loginStates;
    std::mutex m_loginStateMutex;

    // Guards the writes of m_settings and the reads made off the window's
    // thread (GetStorageSettings).
    mutable std::mutex m_settingsMutex;

    std::mutex m_takenMutex;
    TakenNotice m_takenNotice;
};

#endif
