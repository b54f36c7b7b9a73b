#include "datamanager.h"

#include "configfile.h"
#include "debugout.h"
#include "storedfile.h"
#include "terminationsignals.h"
#include "xmlfilesave.h"
#include "xmlstore.h"
#include "core/inisettings.h"
#include "core/initlanguage.h"
#include "core/startstep.h"
#include "core/replacedowner.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <tinyxml.h>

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

QString CDataManager::ProgramFolder() const
{
    return m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
}

QString CDataManager::UserFile(const char *name) const
{
    return m_userFolder + QLatin1Char('/') + QLatin1String(name);
}

// Loads the descendants of one group: each child first gets its own children,
// then is stored and named in its parent's child list.
void CDataManager::LoadChildGroups(XMLDeviceInfo &store, GroupEntry &parent, std::map<int, GroupEntry> &target,
                                   std::vector<int> &visited, bool lockEach)
{
    std::vector<GroupEntry> children;
    store.GetChildGroups(parent.ID, &children, false);
    for (GroupEntry &child : children) {
        if (LoadStopped())
            return;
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

// Only the loading thread reads the master list's groups: no lock per group.
void CDataManager::LoadAdminChildGroups(GroupEntry &parent, std::vector<int> &visited)
{
    LoadChildGroups(m_adminDeviceXml, parent, m_adminGroups, visited, false);
}

void CDataManager::LoadUserChildGroups(GroupEntry &parent, std::vector<int> &visited)
{
    LoadChildGroups(m_deviceXml, parent, m_groups, visited, true);
}

void CDataManager::LoadGroupTree(XMLDeviceInfo &store, std::map<int, GroupEntry> &target, ChildGroupLoader loadChildren)
{
    GroupEntry root;
    if (store.GetFirstGroup(&root) != 0)
        return;
    std::vector<int> visited{root.ID};
    (this->*loadChildren)(root, visited);
    std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
    target[root.ID] = root;
}

void CDataManager::LoadAdminGroups()
{
    LoadGroupTree(m_adminDeviceXml, m_adminGroups, &CDataManager::LoadAdminChildGroups);
}

void CDataManager::LoadAdminDevices()
{
    DEVICE_INFO record;
    record.Clear();
    CStartStep step("the master list's records");
    for (int r = m_adminDeviceXml.GetFirstDevice(&record); r == 0 && step.Next();
         r = m_adminDeviceXml.GetNextDevice(&record)) {
        m_adminDevices[static_cast<int>(record.ID)] = record;
        record.Clear();
    }
}

namespace {

// The name of the root group a list read in part is given where none was read.
QByteArray RootAreaName()
{
    return CInitLanguage::Translate(QStringLiteral("Dev.Root Area")).toUtf8();
}

} // namespace

// Parses the administrator's master list (for another user) and the user's
// own data.xml, each once, and keeps what the master list holds.
void CDataManager::ReadDataFiles()
{
    m_adminGroups.clear();
    m_adminDevices.clear();
    m_masterLoaded = false;

    const bool admin = IsAdmin();
    if (!admin && !LoadStopped()) {
        const QString folder = AdminFolder();
        if (!folder.isEmpty()) {
            const QString path = folder + QStringLiteral("/data.xml");
            m_adminDeviceXml.SetFullRecord(true);
            if (m_adminDeviceXml.Load(QFile::encodeName(path).constData()) == 0) {
                m_masterLoaded = true;
                if (m_adminDeviceXml.IsReadInPart())
                    NoteUnreadable(path);
                m_adminDeviceXml.UsePartRead(RootAreaName().constData());
                LoadAdminGroups();
                LoadAdminDevices();
                // Only its records are needed from here on.
                m_adminDeviceXml.Clear();
            } else if (m_adminDeviceXml.IsFileKept()) {
                NoteUnreadable(path);
            }
        }
    }

    if (LoadStopped())
        return;
    const QString path = UserFile("data.xml");
    m_deviceXml.SetFullRecord(admin);
    m_userFileLoaded = m_deviceXml.Load(QFile::encodeName(path).constData()) == 0;
    TakeKeptDeviceData(path);
    // A list read only in part is told now, as one that does not read, not
    // at its first change; what could be read of it is used, its devices in
    // a tree the user can work in.
    if ((!m_userFileLoaded && m_deviceXml.IsFileKept()) || (m_userFileLoaded && m_deviceXml.IsReadInPart()))
        NoteUnreadable(path);
    if (m_userFileLoaded && admin)
        m_deviceXml.UsePartRead(RootAreaName().constData());
}

void CDataManager::FillGroups()
{
    // The login loads on every attempt: a refused attempt under another
    // name must leave none of that user's groups behind.
    {
        std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
        m_groups.clear();
        m_groupCursorValid = false;
    }
    if (!m_userFileLoaded)
        return;
    if (IsAdmin()) {
        LoadGroupTree(m_deviceXml, m_groups, &CDataManager::LoadUserChildGroups);
    } else {
        std::lock_guard<std::recursive_mutex> lock(m_deviceMutex);
        m_groups = m_adminGroups;
    }
}

void CDataManager::FillDevices()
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

    // From here on the save thread writes the user's data.xml: a new
    // device within about a second, other changes on its 30th tick. It
    // runs also when the file could not be read, so that a user's first
    // data.xml gets written (a file that is there but unreadable is kept).
    m_deviceXml.StartSaveThread();
    if (!m_userFileLoaded)
        return;

    const bool admin = IsAdmin();
    std::vector<int> stale;
    DEVICE_INFO record;
    record.Clear();
    CStartStep step("the device list's records");
    for (int r = m_deviceXml.GetFirstDevice(&record); r == 0 && step.Next(); r = m_deviceXml.GetNextDevice(&record)) {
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
    // administrator's own file is never changed here. Without a master list
    // that loaded nothing is known to be deleted, and nothing is removed;
    // nor after a load cut short, which changes no store.
    // Nor when the master list was read only in part: what was cut off it
    // is not deleted.
    // The user's list as it was is kept beside it first (a master list the
    // administrator's change cut short reads whole, and must not take this
    // user's devices without a trace): with no copy, nothing is removed.
    if (!admin && m_masterLoaded && !m_adminDeviceXml.IsReadInPart() && !LoadStopped() && !stale.empty()
        && KeepListBeforePrune(UserFile("data.xml"))) {
        for (int id : stale)
            m_deviceXml.DeleteDevice(id);
    }
}

namespace {

const char kPrunedKind[] = "pruned";
const char kPrunedKey[] = "Tip.Devices that are no longer in the administrator's device list were taken out of your "
                          "device list. Your list as it was is kept as:";

// A copy of the file as it is now that an earlier prune kept already (one
// whose save did not get through): the same bytes under "<name>.pruned-*".
bool KeptAlready(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const QFileInfo info(path);
    const QDir folder = info.dir();
    const QString pattern = info.fileName() + QLatin1Char('.') + QLatin1String(kPrunedKind) + QStringLiteral("-*");
    for (const QString &name : folder.entryList({pattern}, QDir::Files)) {
        QFile copy(folder.filePath(name));
        if (copy.size() == bytes.size() && copy.open(QIODevice::ReadOnly) && copy.readAll() == bytes)
            return true;
    }
    return false;
}

} // namespace

bool CDataManager::KeepListBeforePrune(const QString &path)
{
    if (KeptAlready(path))
        return true;
    const std::string file = QFile::encodeName(path).toStdString();
    const std::string aside = CopyStoredFileAside(file, kPrunedKind);
    if (aside.empty()) {
        qWarning().noquote() << "Device list" << path
                             << "could not be kept before the devices the master list no longer holds leave it;"
                                " they stay in it";
        return false;
    }
    WarnStoredFileSetAside(kPrunedKey, aside);
    return true;
}

void CDataManager::LoadGroups()
{
    ReadDataFiles();
    FillGroups();
}

void CDataManager::LoadDevices()
{
    ReadDataFiles();
    FillDevices();
}

void CDataManager::LoadDeviceData()
{
    ReadDataFiles();
    if (LoadStopped())
        return;
    FillGroups();
    if (LoadStopped())
        return;
    FillDevices();
}

bool CDataManager::LoadStopped()
{
    if (!m_loadCutShort && CTerminationSignals::Requested()) {
        m_loadCutShort = true;
        OutputDebugText("start: the loading of the stored data cut short by a termination signal");
    }
    return m_loadCutShort;
}

void CDataManager::NoteUnreadable(const QString &path)
{
    if (!m_unreadableFiles.contains(path))
        m_unreadableFiles << path;
    if (m_reportedFiles.contains(path))
        return;
    m_reportedFiles << path;
    qWarning().noquote() << "Data file" << path
                         << "cannot be read; it is kept as it is until the first write, which sets it aside";
}

QStringList CDataManager::UnreadableFiles() const
{
    QStringList still;
    const QString dataXml = UserFile("data.xml");
    for (const QString &path : m_unreadableFiles) {
        if (!StoredFileExists(QFile::encodeName(path).toStdString()))
            continue; // moved aside, nothing new written yet
        if (path.endsWith(QLatin1String(".ini")) && IniFileReads(path))
            continue; // set aside and written anew (the login writes its choices)
        if (path == dataXml && !m_deviceXml.IsFileKept() && !m_deviceXml.IsReadInPart())
            continue; // written anew
        still << path;
    }
    return still;
}

void CDataManager::LoadAll()
{
    // A termination signal ends the start: each long step looks at it, and the load stops at the first step after
    // it. The stores then hold less than their files, so that none of them is saved (LoadWasCutShort).
    m_loadCutShort = false;
    m_userInfoLoaded = false;
    m_unreadableFiles.clear();
    // What earlier runs or other programs left under User is made the
    // owner's alone once per process; every write keeps it so.
    const QString userRoot = GlobalConfigFolder(ProgramFolder());
    if (!userRoot.isEmpty() && userRoot != m_ownerOnlyRoot) {
        if (m_ownerOnlySweep.joinable())
            m_ownerOnlySweep.join();
        m_ownerOnlySweep = std::thread(MakeStoresOwnerOnly, QFile::encodeName(userRoot).toStdString());
        m_ownerOnlyRoot = userRoot;
    }
    // Every store starts empty, so that nothing of an earlier attempt under
    // another name stays, also where this user's file does not read.
    auto loadInto = [this](const char *name, const std::function<int(const char *)> &load) {
        if (LoadStopped())
            return;
        const QString path = UserFile(name);
        const QByteArray file = QFile::encodeName(path);
        if (XmlStore::KeepsFile(load(file.constData()), file.constData()))
            NoteUnreadable(path);
    };

    LoadDeviceData();
    if (LoadStopped())
        return;
    {
        std::lock_guard<std::mutex> lock(m_alarmLinkMutex);
        CXmlAlarmLink empty;
        m_alarmLink.CopyFrom(&empty);
        loadInto("alarmlink.xml", [this](const char *p) { return m_alarmLink.Load(p); });
    }
    m_deviceXml.StartSaveThread();
    loadInto("MonitorScheme.xml", [this](const char *p) { return m_monitorScheme.Load(p); });
    {
        CXmlUserList empty;
        m_userList.CopyFrom(&empty);
    }
    loadInto("userlist.xml", [this](const char *p) { return m_userList.Load(p); });
    {
        CXmlUserInfo empty;
        m_userInfo.CopyFrom(empty);
    }
    if (LoadStopped())
        return;
    const QString userInfo = UserFile("userinfo.xml");
    const int userInfoResult = m_userInfo.Load(QFile::encodeName(userInfo).constData());
    m_userInfoLoaded = userInfoResult == 0;
    if (XmlStore::KeepsFile(userInfoResult, QFile::encodeName(userInfo).constData()))
        NoteUnreadable(userInfo);
    loadInto("backup.xml", [this](const char *p) { return m_backup.Load(p); });
    loadInto("backupPeriod.xml", [this](const char *p) { return m_backupPeriod.Load(p); });
    if (LoadStopped())
        return;
    LoadConfig();
    if (LoadStopped())
        return;
    OpenLogDatabase();
}

void CDataManager::Prompt(const QString &textKey)
{
    if (m_promptSink)
        m_promptSink(textKey);
    else
        qWarning().noquote() << textKey;
}

bool CDataManager::SetAsideIfUnreadable(const QString &path)
{
    if (path.endsWith(QLatin1String(".ini"))) {
        // A settings file is judged as it is when it is written (the login
        // may have replaced it since the load), and one set aside is
        // replaced by the whole settings of its file, not by one writer's.
        const ConfigScope scope = path == UserFile("Config.ini") ? ConfigScope::User : ConfigScope::Global;
        if (!ReadyConfigForWrite(path, scope))
            return false;
        m_unreadableFiles.removeAll(path);
        return true;
    }
    if (!m_unreadableFiles.contains(path))
        return true;
    const std::string file = QFile::encodeName(path).toStdString();
    if (StoredFileExists(file) && SetStoredFileAside(file).empty())
        return false;
    m_unreadableFiles.removeAll(path);
    return true;
}

namespace {

// Writes one XML store of the user's folder from its document. A file of
// the last load that did not read (listed in unreadable) is kept beside it
// by the save itself: copied first and left in place when the write fails
// (ReplaceStoredFile). Once written it is no longer listed. After a load cut
// short nothing is written: the store may hold less than its file.
int SaveXmlStore(bool loadCutShort, QStringList *unreadable, const QString &path,
                 const std::function<int(TiXmlDocument *)> &build)
{
    if (loadCutShort)
        return -102;
    TiXmlDocument doc;
    build(&doc);
    const int result = XmlStore::WriteFile(doc, QFile::encodeName(path).constData(), unreadable->contains(path));
    if (result == 0)
        unreadable->removeAll(path);
    return result;
}

} // namespace

int CDataManager::SaveAlarmLink()
{
    // The rules are printed under their lock and written outside it.
    return SaveXmlStore(m_loadCutShort, &m_unreadableFiles, UserFile("alarmlink.xml"), [this](TiXmlDocument *doc) {
        std::lock_guard<std::mutex> lock(m_alarmLinkMutex);
        return m_alarmLink.BuildDocument(doc);
    });
}

int CDataManager::SaveUserList()
{
    return SaveXmlStore(m_loadCutShort, &m_unreadableFiles, UserFile("userlist.xml"),
                        [this](TiXmlDocument *doc) { return m_userList.BuildDocument(doc); });
}

int CDataManager::SaveUserInfo(bool remember)
{
    MakeFolders(QFile::encodeName(m_userFolder).toStdString());
    // A record that did not reach the file is reported, so that the caller
    // does not go on as if the file held it.
    const QString userInfo = UserFile("userinfo.xml");
    if (SaveXmlStore(m_loadCutShort, &m_unreadableFiles, userInfo,
                     [this](TiXmlDocument *doc) { return m_userInfo.BuildDocument(doc); })
        != 0)
        return -2;

    const QString global = GlobalConfigFolder(ProgramFolder());
    if (!QFileInfo(global).isDir())
        return -1;
    const QString configPath = global + QStringLiteral("/Config.ini");
    const QByteArray password(m_userInfo.UserPassword, int(qstrnlen(m_userInfo.UserPassword, sizeof m_userInfo.UserPassword)));
    if (!remember) {
        // A changed password: the one the login remembers for this user
        // follows it, so that the next automatic log-in logs in with it.
        const RememberedPassword remembered = ReplaceRememberedPassword(configPath, m_userName, password);
        return remembered == RememberedPassword::NotSaved ? -3 : 0;
    }
    if (!SetAsideIfUnreadable(configPath))
        return -3;
    OwnerOnlyIni(configPath);
    CIniSettings config(configPath);
    if (m_userInfo.UserType == 1) {
        config.setValue(QStringLiteral("Login/PW"), QString::fromLatin1(password));
    } else {
        config.setValue(QStringLiteral("Login/RemeberPW"), 0);
        // A password no longer remembered does not stay in the file.
        config.remove(QStringLiteral("Login/PW"));
    }
    const bool saved = config.Save();
    OwnerOnlyIni(configPath);
    return saved ? 0 : -3;
}

bool CDataManager::HasRight(int n) const
{
    if (n < 0 || n > 7)
        return false;
    if (IsAdmin() && n != RightDecoderManage)
        return true;
    return (m_userInfo.UserPower >> n) & 1;
}

int CDataManager::DeleteUser(int id)
{
    UserListEntry entry;
    if (m_userList.GetUser(id, entry) != 0)
        return -1;
    DropLogTables(QString::fromUtf8(entry.UserName));
    return m_userList.DeleteUser(id);
}

QStringList CDataManager::ConfigFiles() const
{
    QStringList files;
    const QString global = GlobalConfigFolder(ProgramFolder());
    if (!global.isEmpty())
        files << global + QStringLiteral("/Config.ini");
    files << UserFile("Config.ini");
    return files;
}

void CDataManager::LoadConfig()
{
    // What a save cut off by a kill left beside the files goes first, as
    // the other stores' stale save files do.
    for (const QString &path : ConfigFiles())
        RemoveStaleConfigCopies(path);
    SettingsBlock loaded(m_settings);
    LoadSettings(&loaded, GlobalConfigFolder(ProgramFolder()), m_userFolder);
    {
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        m_settings = std::move(loaded);
    }
    for (const QString &path : ConfigFiles()) {
        if (!IniFileReads(path))
            NoteUnreadable(path);
    }
}

bool CDataManager::SaveConfig()
{
    return SaveConfig(SettingsBlock(m_settings));
}

bool CDataManager::SaveConfig(const SettingsBlock &next)
{
    // The settings of a load cut short may be the defaults, not the files'.
    if (m_loadCutShort)
        return false;
    for (const QString &path : ConfigFiles()) {
        if (!SetAsideIfUnreadable(path))
            return false;
    }
    if (!SaveSettings(next, GlobalConfigFolder(ProgramFolder()), m_userFolder))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        m_settings = next;
        m_settings.autoLoginOffPending = false;
    }
    // The log keeps its rows as the saved settings say, not as a refused change would.
    m_logDb.SetRetention(m_settings.systemLogDays, m_settings.alarmLogDays);
    return true;
}

int CDataManager::GetStorageSettings(StorageSettings *out) const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_settings.GetStorageSettings(out);
    return 0;
}

void CDataManager::ChangeSettings(const std::function<void(SettingsBlock &)> &change)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    change(m_settings);
}

ConfigSaveProblem CDataManager::ConfigSaveFailure() const
{
    return WhyConfigNotSaved(ConfigFiles());
}

QString CDataManager::ConfigSaveFailureTextKey() const
{
    return ConfigNotSavedTextKey(ConfigFiles());
}

bool CDataManager::IsConfigUnreadable() const
{
    // Also one damaged since the load: it is judged at the write as well.
    for (const QString &path : ConfigFiles()) {
        if (m_unreadableFiles.contains(path) || !IniFileReads(path))
            return true;
    }
    return false;
}
