#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "storefixture.h"
#include "terminationsignals.h"
#include "../statewait.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>
#include <csignal>

// A run folder of its own: bin/ (the program folder) beside User/ with the
// global Config.ini and the folders of "admin" and "bob" (admin's data.xml is
// the fixture's kStoreAdminData).

static const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

// bob lists 3 and 9; the master list has no 9.
static const char kBobData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<GlobalID ID=\"10\" />\n"
    "<DeviceInfo>\n"
    "    <Device ID=\"3\" />\n"
    "    <Device ID=\"9\" />\n"
    "</DeviceInfo>\n";

static QByteArray UserInfo(const char *name, int type, int power)
{
    // "CBEEECD000105EA6" is the empty password enciphered.
    return QByteArray(kDecl) + "<Userinfo UserName=\"" + name
           + "\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"CBEEECD000105EA6\" UserID=\"2\" UserType=\""
           + QByteArray::number(type) + "\" UserPower=\"" + QByteArray::number(power) + "\" />\n";
}

class tst_LoadAll : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fillsEveryStoreOfAnotherUser();
    void adminReadsItsOwnFolderOnly();
    void laterAttemptStartsFromEmptyStores();
    void hasRight_data();
    void hasRight();
    void saveUserInfo_data();
    void saveUserInfo();
    void saveUserInfoWithoutGlobalFolder();
    void deleteUser();
    void logTablesFollowTheUsers();
    void databaseErrorIsPromptedAndLoadingGoesOn();
    void unreadableDataXmlIsKept_data();
    void unreadableDataXmlIsKept();
    void unreadableMasterListRemovesNoId();
    void listReadInPartIsToldAndUsable_data();
    void listReadInPartIsToldAndUsable();
    void masterListReadInPartRemovesNoId();
    void unreadableStoresAreSetAsideNotSavedOver();
    void staleSaveFilesGoAndNewFilesAreOwnerOnly();
    void savedFileHoldsOnlyXml10Characters();
    void purgeTakesTheRetentionOfTheLatestLoad();
    void loadCutShortBySignalSavesNoStore_data();
    void loadCutShortBySignalSavesNoStore();

private:
    QString user(const QString &name) const { return m_root.filePath("User/" + name); }
    static void write(const QString &path, const QByteArray &text);
    static QByteArray read(const QString &path);
    void loadAs(const QString &name);
    static int threadCount();
    QStringList logTables() const;

    QTemporaryDir m_root;
    CDataManager *m_dm = nullptr;
};

void tst_LoadAll::write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray tst_LoadAll::read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int tst_LoadAll::threadCount()
{
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

QStringList tst_LoadAll::logTables() const
{
    QStringList tables;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(m_root.filePath("User/ProcessInfo.db"));
        if (db.open()) {
            QSqlQuery q("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                        "AND name NOT IN ('pendingApplied','pendingJournal') ORDER BY name", db);
            while (q.next())
                tables << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("check");
    return tables;
}

void tst_LoadAll::init()
{
    QDir().mkpath(m_root.filePath("bin"));
    write(m_root.filePath("User/Config.ini"), "[Login]\nUser=admin\nRemeberPW=true\nPW=0011\n");
    write(user("admin") + "/data.xml", kStoreAdminData);
    write(user("admin") + "/userinfo.xml", UserInfo("admin", 1, 0));
    write(user("bob") + "/data.xml", kBobData);
    write(user("bob") + "/userinfo.xml", UserInfo("bob", 0, 8));
    m_dm = new CDataManager;
    m_dm->SetProgramFolder(m_root.filePath("bin"));
}

void tst_LoadAll::cleanup()
{
    delete m_dm;
    m_dm = nullptr;
    QDir(m_root.path()).removeRecursively();
    QDir().mkpath(m_root.path());
}

void tst_LoadAll::loadAs(const QString &name)
{
    m_dm->m_userName = name.toLower();
    m_dm->m_userFolder = user(name);
    m_dm->LoadAll();
}

void tst_LoadAll::fillsEveryStoreOfAnotherUser()
{
    const QString bob = user("bob");
    write(bob + "/alarmlink.xml",
          QByteArray(kDecl) + "<AlarmLink>\n    <AlarmDevice DevID=\"3\" Channel=\"0\" ChannelType=\"0\" />\n</AlarmLink>\n");
    write(bob + "/MonitorScheme.xml", QByteArray(kDecl)
                                          + "<MonitorScheme>\n    <Tasks idCreator=\"2\">\n"
                                            "        <Task id=\"1\" name=\"Tour\" windows=\"1\" />\n"
                                            "    </Tasks>\n</MonitorScheme>\n");
    write(bob + "/userlist.xml", QByteArray(kDecl)
                                     + "<Userinfo>\n    <GlobalID ID=\"3\" />\n    <User UserID=\"1\" UserName=\"admin\" />\n"
                                       "    <User UserID=\"2\" UserName=\"bob\" />\n</Userinfo>\n");
    write(bob + "/backup.xml", QByteArray(kDecl)
                                   + "<BackupManager>\n    <ChannelS>\n"
                                     "        <Channel DevID=\"3\" ChannelNo=\"0\" Name=\"Channel1\" channeltype=\"2\" />\n"
                                     "    </ChannelS>\n</BackupManager>\n");
    write(bob + "/backupPeriod.xml",
          QByteArray(kDecl) + "<BackupManager>\n    <Weeks>\n        <Week WeekNo=\"2\" />\n    </Weeks>\n</BackupManager>\n");
    write(bob + "/Config.ini", "[Alarm]\nSound=true\n");

    loadAs("bob");

    QCOMPARE(m_dm->DeviceCount(), 1);
    DEVICE_INFO *d = m_dm->GetDevice(3);
    QVERIFY(d);
    QCOMPARE(QByteArray(d->DevName), QByteArray("Gate")); // the master's fields
    QCOMPARE(QByteArray(d->PassWord), QByteArray("pw3"));
    d->Release();
    GroupEntry north;
    QCOMPARE(m_dm->GetGroup(1, &north), 0);
    QCOMPARE(m_dm->GetAlarmLinkStore()->SourceCount(), 1);
    QCOMPARE(m_dm->GetMonitorScheme()->TaskCount(), 1);
    QCOMPARE(m_dm->GetUserListStore()->Count(), 2);
    QCOMPARE(QByteArray(m_dm->GetCurrentUserInfo()->UserName), QByteArray("bob"));
    QVERIFY(m_dm->IsCurrentUserInfoLoaded());
    QVERIFY(m_dm->m_backup.GetFirstChannel());
    QCOMPARE(m_dm->m_backupPeriod.WeekCount(), 1);
    QVERIFY(m_dm->m_settings.alarmSound);
    QVERIFY(m_dm->GetDeviceStore()->IsSaveThreadRunning());
    QVERIFY(m_dm->UnreadableFiles().isEmpty());

    // Id 9 leaves bob's data.xml; the master list is not touched.
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    const QByteArray saved = read(bob + "/data.xml");
    QVERIFY(saved.contains("ID=\"3\""));
    QVERIFY(!saved.contains("ID=\"9\""));
    QCOMPARE(read(user("admin") + "/data.xml"), QByteArray(kStoreAdminData));
}

void tst_LoadAll::adminReadsItsOwnFolderOnly()
{
    loadAs("admin");
    QCOMPARE(m_dm->DeviceCount(), 2);
    // The master-list store is for other users only: never loaded here.
    QVERIFY(m_dm->m_adminDeviceXml.Path().empty());
    DEVICE_INFO *d = m_dm->GetDevice(5);
    QVERIFY(d);
    QCOMPARE(QByteArray(d->DevName), QByteArray("Yard"));
    d->Release();
}

void tst_LoadAll::laterAttemptStartsFromEmptyStores()
{
    // "admin" (say with a wrong password), then "bob", whose user list and
    // alarm links do not read: nothing of admin's stays, and no thread is
    // started twice.
    write(user("admin") + "/alarmlink.xml",
          QByteArray(kDecl) + "<AlarmLink>\n    <AlarmDevice DevID=\"5\" Channel=\"0\" ChannelType=\"0\" />\n</AlarmLink>\n");
    write(user("admin") + "/userlist.xml",
          QByteArray(kDecl) + "<Userinfo>\n    <User UserID=\"1\" UserName=\"admin\" />\n</Userinfo>\n");
    write(user("bob") + "/userlist.xml", "<Userinfo");
    loadAs("admin");
    QCOMPARE(m_dm->GetAlarmLinkStore()->SourceCount(), 1);
    QCOMPARE(m_dm->GetUserListStore()->Count(), 1);
    // The first load's sweep of the folder's modes is a thread of its own that ends when done, however long a busy
    // machine makes it: the count is of the threads that stay.
    m_dm->WaitForOwnerOnlySweep();
    const int threads = threadCount();

    loadAs("bob");
    QCOMPARE(m_dm->GetAlarmLinkStore()->SourceCount(), 0);
    QCOMPARE(m_dm->GetUserListStore()->Count(), 0);
    QCOMPARE(QByteArray(m_dm->GetCurrentUserInfo()->UserName), QByteArray("bob"));
    QVERIFY(!m_dm->GetDevice(5));
    QCOMPARE(threadCount(), threads);
    QCOMPARE(m_dm->UnreadableFiles(), QStringList{user("bob") + "/userlist.xml"});
}

void tst_LoadAll::hasRight_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("power");
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("held");
    QTest::newRow("admin, word 0: right 3") << "admin" << 0 << 3 << true;
    QTest::newRow("admin, word 0: right 7") << "admin" << 0 << 7 << true;
    QTest::newRow("admin, word 0: no decoders") << "admin" << 0 << 5 << false;
    QTest::newRow("admin, bit 5 set: decoders") << "admin" << 32 << 5 << true;
    QTest::newRow("user, bit 3") << "bob" << 8 << 3 << true;
    QTest::newRow("user, bit 2 clear") << "bob" << 8 << 2 << false;
    QTest::newRow("right 8 does not exist") << "bob" << 0x1ff << 8 << false;
    QTest::newRow("negative right") << "admin" << 0xff << -1 << false;
}

void tst_LoadAll::hasRight()
{
    QFETCH(QString, name);
    QFETCH(int, power);
    QFETCH(int, right);
    QFETCH(bool, held);
    write(user(name) + "/userinfo.xml", UserInfo(name.toUtf8().constData(), 1, power));
    loadAs(name);
    QCOMPARE(m_dm->HasRight(right), held);
}

void tst_LoadAll::saveUserInfo_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("pw");       // Login/PW afterwards, "-" none
    QTest::addColumn<QString>("remembered"); // Login/RemeberPW afterwards
    QTest::newRow("manager, remember") << 1 << true << "CBEEECD000105EA6" << "true";
    // A password change: the login remembers admin's password, not bob's,
    // and that stays as it is.
    QTest::newRow("manager, password change") << 1 << false << "0011" << "true";
    QTest::newRow("normal user, remember asked") << 0 << true << "-" << "0";
}

void tst_LoadAll::saveUserInfo()
{
    QFETCH(int, type);
    QFETCH(bool, remember);
    QFETCH(QString, pw);
    QFETCH(QString, remembered);
    write(user("bob") + "/userinfo.xml", UserInfo("bob", type, 8));
    loadAs("bob");
    // A new folder for the record is made.
    m_dm->m_userFolder = user("carol");
    QCOMPARE(m_dm->SaveUserInfo(remember), 0);
    QVERIFY(read(user("carol") + "/userinfo.xml").contains("UserName=\"bob\""));
    QSettings config(m_root.filePath("User/Config.ini"), QSettings::IniFormat);
    QCOMPARE(config.value("Login/PW", "-").toString(), pw);
    QCOMPARE(config.value("Login/RemeberPW").toString(), remembered);
}

void tst_LoadAll::saveUserInfoWithoutGlobalFolder()
{
    loadAs("bob");
    m_dm->SetProgramFolder(m_root.filePath("User/bob")); // its "../User" does not exist
    m_dm->m_userFolder = m_root.filePath("elsewhere/bob");
    QCOMPARE(m_dm->SaveUserInfo(false), -1);
    QVERIFY(QFile::exists(m_root.filePath("elsewhere/bob/userinfo.xml")));
}

void tst_LoadAll::deleteUser()
{
    write(user("admin") + "/userlist.xml",
          QByteArray(kDecl) + "<Userinfo>\n    <GlobalID ID=\"3\" />\n    <User UserID=\"1\" UserName=\"admin\" />\n"
                              "    <User UserID=\"2\" UserName=\"bob\" />\n</Userinfo>\n");
    loadAs("admin");
    QCOMPARE(m_dm->DeleteUser(7), -1);
    QCOMPARE(m_dm->GetUserListStore()->Count(), 2);
    QCOMPARE(m_dm->DeleteUser(2), 0);
    QCOMPARE(m_dm->GetUserListStore()->Count(), 1);
    QVERIFY(!m_dm->GetUserListStore()->UserNameExists("bob"));
    // Written by the caller's SaveUserList, not here.
    QVERIFY(read(user("admin") + "/userlist.xml").contains("bob"));
    QCOMPARE(m_dm->SaveUserList(), 0);
    QVERIFY(!read(user("admin") + "/userlist.xml").contains("bob"));
}

void tst_LoadAll::logTablesFollowTheUsers()
{
    write(user("admin") + "/userlist.xml",
          QByteArray(kDecl) + "<Userinfo>\n    <GlobalID ID=\"3\" />\n    <User UserID=\"1\" UserName=\"admin\" />\n"
                              "    <User UserID=\"2\" UserName=\"bob\" />\n</Userinfo>\n");
    QStringList prompts;
    m_dm->SetPromptSink([&prompts](const QString &key) { prompts << key; });
    loadAs("bob");
    loadAs("admin");
    QVERIFY(prompts.isEmpty());
    // The tables are made behind whatever holds the log's write lock (the search-index build of the login before).
    WAIT_COMPARE(logTables(), QStringList({"adminalarm", "adminoperater", "bobalarm", "boboperater"}));
    QCOMPARE(m_dm->DeleteUser(7), -1);
    QCOMPARE(logTables().size(), 4);
    QCOMPARE(m_dm->DeleteUser(2), 0);
    // During the search-index build behind the login the drop waits for it.
    WAIT_COMPARE(logTables(), QStringList({"adminalarm", "adminoperater"}));
}

void tst_LoadAll::databaseErrorIsPromptedAndLoadingGoesOn()
{
    // A program folder without "../User": the log cannot open.
    m_dm->SetProgramFolder(m_root.filePath("User/admin"));
    QStringList prompts;
    m_dm->SetPromptSink([&prompts](const QString &key) { prompts << key; });
    loadAs("admin");
    QCOMPARE(prompts, QStringList{"System.Database Error"});
    QCOMPARE(m_dm->DeviceCount(), 2);
    QVERIFY(m_dm->IsCurrentUserInfoLoaded());
    QVERIFY(!QFile::exists(m_root.filePath("User/ProcessInfo.db")));
}

void tst_LoadAll::unreadableDataXmlIsKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray full(kStoreAdminData);
    QTest::newRow("cut inside its declaration") << full.left(20);
    QTest::newRow("NUL byte") << full.replace("<OrgInfo>", QByteArray("\0<OrgInfo>", 10));
    QByteArray random;
    for (int i = 0; i < 512; ++i)
        random += char((i * 7919 + 13) % 251);
    QTest::newRow("random bytes") << random;
}

void tst_LoadAll::unreadableDataXmlIsKept()
{
    // A login, a change, and the save that writes it: the file the store
    // could not read is kept byte for byte beside the new one.
    QFETCH(QByteArray, content);
    const QString path = user("admin") + "/data.xml";
    write(path, content);
    loadAs("admin");
    QCOMPARE(m_dm->DeviceCount(), 0);
    QCOMPARE(m_dm->UnreadableFiles(), QStringList{path});
    QVERIFY(m_dm->GetDeviceStore()->IsFileKept());

    GroupEntry area;
    area.ParentID = 0;
    area.SetName("New");
    QVERIFY(m_dm->AddGroup(&area) > 0);
    // The first write moves the file aside under a name of its own.
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    delete m_dm;
    m_dm = nullptr;
    const QStringList aside = QDir(user("admin")).entryList({"data.xml.bad-*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(read(user("admin") + "/" + aside.first()), content);
    QVERIFY(read(path).contains("OrgName=\"New\""));
}

void tst_LoadAll::unreadableMasterListRemovesNoId()
{
    // Cut inside its declaration: nothing of it reads.
    write(user("admin") + "/data.xml", QByteArray(kStoreAdminData).left(20));
    loadAs("bob");
    QCOMPARE(m_dm->DeviceCount(), 0);
    QCOMPARE(m_dm->UnreadableFiles(), QStringList{user("admin") + "/data.xml"});
    delete m_dm;
    m_dm = nullptr;
    QCOMPARE(read(user("bob") + "/data.xml"), QByteArray(kBobData));
}

void tst_LoadAll::listReadInPartIsToldAndUsable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("told");
    QTest::addColumn<QByteArray>("rootName");
    QTest::addColumn<QList<int>>("inRoot");
    const QByteArray full(kStoreAdminData);
    const QByteArray made = CInitLanguage::Translate(QStringLiteral("Dev.Root Area")).toUtf8();
    QTest::newRow("cut after two whole devices, no <OrgInfo>")
        << full.left(full.indexOf("</DeviceInfo>")) << true << made << QList<int>{3, 5};
    QTest::newRow("cut inside the first device") << full.left(full.indexOf("Port=\"8000\"")) << true << made
                                                  << QList<int>{};
    QTest::newRow("cut inside <OrgInfo>, its root whole")
        << full.left(full.indexOf("<Org ID=\"1\"")) << true << QByteArray("Root") << QList<int>{3, 5};
    QTest::newRow("declaration running on into the list")
        << QByteArray(full).replace("encoding=\"UTF-8\"", "encoding=\"UTF-8") << true << QByteArray("Root")
        << QList<int>{5};
    QTest::newRow("document type with an internal subset")
        << QByteArray(full).replace("<GlobalID", "<!DOCTYPE DeviceInfo [ <!ELEMENT Org ANY> ]>\n<GlobalID") << false
        << QByteArray("Root") << QList<int>{5};
    QTest::newRow("instruction holding '>'") << QByteArray(full).replace("<OrgInfo>", "<?note a >b ?>\n<OrgInfo>")
                                              << false << QByteArray("Root") << QList<int>{5};
}

void tst_LoadAll::listReadInPartIsToldAndUsable()
{
    // What could be read is used and the file's state told at the start,
    // its devices in a tree the user can work in; the user's change goes
    // into the file, which the next start reads whole with it, the list as
    // it was kept beside it.
    QFETCH(QByteArray, content);
    QFETCH(bool, told);
    QFETCH(QByteArray, rootName);
    QFETCH(QList<int>, inRoot);
    const QString path = user("admin") + "/data.xml";
    write(path, content);
    loadAs("admin");
    QCOMPARE(m_dm->UnreadableFiles(), told ? QStringList{path} : QStringList{});
    GroupEntry root;
    QCOMPARE(m_dm->GetGroup(0, &root), 0);
    QCOMPARE(QByteArray(root.Name), rootName);
    std::vector<int> ids;
    m_dm->GetGroupDeviceIds(0, &ids);
    std::sort(ids.begin(), ids.end());
    QCOMPARE(QList<int>(ids.begin(), ids.end()), inRoot);
    const int count = m_dm->DeviceCount();

    GroupEntry area;
    area.ParentID = 0;
    area.SetName("Gate");
    const int id = m_dm->AddGroup(&area);
    QVERIFY(id > 0);
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    QVERIFY(m_dm->UnreadableFiles().isEmpty());
    delete m_dm;
    m_dm = new CDataManager;
    m_dm->SetProgramFolder(m_root.filePath("bin"));
    loadAs("admin");
    QVERIFY(m_dm->UnreadableFiles().isEmpty());
    QVERIFY(!m_dm->GetDeviceStore()->IsReadInPart());
    QCOMPARE(m_dm->GetGroup(id, &area), 0);
    QCOMPARE(QByteArray(area.Name), QByteArray("Gate"));
    QCOMPARE(m_dm->DeviceCount(), count);
    ids.clear();
    m_dm->GetGroupDeviceIds(0, &ids);
    std::sort(ids.begin(), ids.end());
    QCOMPARE(QList<int>(ids.begin(), ids.end()), inRoot);
    const QStringList aside = QDir(user("admin")).entryList({"data.xml.bad-*"}, QDir::Files);
    QCOMPARE(aside.size(), told ? 1 : 0);
    if (told)
        QCOMPARE(read(user("admin") + "/" + aside.first()), content);
}

void tst_LoadAll::masterListReadInPartRemovesNoId()
{
    // bob's 9 is not in the part of the master list that could be read:
    // it may be in the part cut off, so it stays in his list.
    const QByteArray full(kStoreAdminData);
    write(user("admin") + "/data.xml", full.left(full.indexOf("</DeviceInfo>")));
    loadAs("bob");
    QCOMPARE(m_dm->UnreadableFiles(), QStringList{user("admin") + "/data.xml"});
    QCOMPARE(m_dm->DeviceCount(), 1);
    delete m_dm;
    m_dm = nullptr;
    QCOMPARE(read(user("bob") + "/data.xml"), QByteArray(kBobData));
}

void tst_LoadAll::unreadableStoresAreSetAsideNotSavedOver()
{
    const QByteArray broken = "<AlarmLink><AlarmDevice";
    write(user("admin") + "/alarmlink.xml", broken);
    write(user("admin") + "/userlist.xml", broken);
    loadAs("admin");
    QCOMPARE(m_dm->UnreadableFiles().size(), 2);
    QCOMPARE(m_dm->SaveAlarmLink(), 0);
    QCOMPARE(m_dm->SaveUserList(), 0);
    QVERIFY(m_dm->UnreadableFiles().isEmpty());
    for (const char *name : {"alarmlink.xml", "userlist.xml"}) {
        const QStringList aside = QDir(user("admin")).entryList({QString(name) + ".bad-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(read(user("admin") + "/" + aside.first()), broken);
        QVERIFY(read(user("admin") + "/" + name) != broken);
    }
}

void tst_LoadAll::staleSaveFilesGoAndNewFilesAreOwnerOnly()
{
    const QString admin = user("admin");
    write(admin + "/data.xml.tmp-Ab12Cd", "partial copy");
    write(admin + "/data.xml.tmp-longer1", "not one of ours");
    write(admin + "/userinfo.xml.tmp-Ab12Cd", "another store's");
    loadAs("admin");
    QVERIFY(!QFile::exists(admin + "/data.xml.tmp-Ab12Cd"));
    QVERIFY(QFile::exists(admin + "/data.xml.tmp-longer1"));
    QVERIFY(QFile::exists(admin + "/userinfo.xml.tmp-Ab12Cd"));

    // A user's first data.xml is readable by its owner only.
    QDir().mkpath(user("dave"));
    write(user("dave") + "/userinfo.xml", UserInfo("dave", 0, 0));
    loadAs("dave");
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(user("dave") + "/data.xml").constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
}

void tst_LoadAll::savedFileHoldsOnlyXml10Characters()
{
    loadAs("admin");
    DEVICE_INFO d;
    d.Clear();
    DEVICE_INFO::SetText(d.DevName, sizeof(d.DevName), "a\x01" "b\x1f" "c\td\xef\xbf\xbf" "e");
    DEVICE_INFO::SetText(d.Adress, sizeof(d.Adress), "127.0.0.40");
    d.Port = 8000;
    d.OrgID = 1;
    const int id = m_dm->AddDevice(d);
    QVERIFY(id > 0);
    GroupEntry area;
    area.ParentID = 0;
    area.SetName("x\x02y");
    QVERIFY(m_dm->AddGroup(&area) > 0);
    QCOMPARE(m_dm->SaveDeviceData(), 0);

    // Wrapped in one root, the file must read with a standard XML reader.
    QByteArray text = read(user("admin") + "/data.xml");
    text.remove(0, text.indexOf("?>") + 2);
    QXmlStreamReader reader("<r>" + text + "</r>");
    QStringList names;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.attributes().hasAttribute("DevName"))
            names << reader.attributes().value("DevName").toString();
        if (reader.isStartElement() && reader.attributes().value("OrgName") == QLatin1String("xy"))
            names << "group";
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QVERIFY(names.contains("abc\tde"));
    QVERIFY(names.contains("group"));
}

void tst_LoadAll::purgeTakesTheRetentionOfTheLatestLoad()
{
    // The purge thread checks every few milliseconds, and every check is
    // due, while login attempts reload the settings it purges by. (Run
    // under ThreadSanitizer, this shows the purge and the reload share
    // nothing unlocked.)
    write(user("admin") + "/Config.ini", "[Others]\nAlarmLogSaveTime=3\nSystemLogSaveTime=3\n");
    write(user("bob") + "/Config.ini", "[Others]\nAlarmLogSaveTime=1\nSystemLogSaveTime=1\n");
    std::atomic<qint64> clock{1700000000};
    m_dm->m_logDb.SetClock([&clock] { return clock.fetch_add(2 * 86400); });
    m_dm->m_logDb.SetPassInterval(1);
    // At least 20 loads, and on until the thread has purged at least once.
    QElapsedTimer waited;
    waited.start();
    for (int i = 0; i < 20 || (m_dm->m_logDb.LastPurgeTime() == 0 && waited.elapsed() < 30000); ++i)
        loadAs(i % 2 ? "bob" : "admin");
    QVERIFY(m_dm->m_logDb.LastPurgeTime() > 0);
    loadAs("bob");

    // bob's one day: an alarm two days old goes, one of half a day stays.
    const qint64 now = clock.load() + 1000 * 86400;
    m_dm->m_logDb.SetClock([now] { return now; });
    for (qint64 t : {now - 2 * 86400, now - 43200}) {
        AlarmPoolRecord r{};
        r.deviceId = 3;
        r.alarmType = 1;
        r.time = t;
        QVERIFY(m_dm->m_logDb.InsertAlarm(r));
    }
    WAIT_COMPARE(m_dm->m_logDb.LastPurgeTime(), now);
    AlarmPoolRecord out[4];
    AlarmLogQuery q;
    q.alarmType = 1;
    q.start = 0;
    q.end = now + 1;
    q.out = out;
    QCOMPARE(m_dm->m_logDb.SearchAlarms(q), 1);
    QCOMPARE(out[0].time, now - 43200);
    m_dm->m_logDb.StopPurgeThread();
}

// A termination signal during the login's loading (here, before it) cuts the load short: its stores hold less
// than their files, and no save of the data manager writes any of them, whatever the end asks for.
void tst_LoadAll::loadCutShortBySignalSavesNoStore_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("administrator") << QStringLiteral("admin");
    QTest::newRow("another user, one device gone from the master list") << QStringLiteral("bob");
}

void tst_LoadAll::loadCutShortBySignalSavesNoStore()
{
    QFETCH(QString, name);
    const QString folder = user(name);
    write(folder + "/Config.ini", "[Alarm]\nSound=true\n");
    write(folder + "/alarmlink.xml",
          QByteArray(kDecl) + "<AlarmLink>\n    <AlarmDevice DevID=\"3\" Channel=\"0\" ChannelType=\"0\" />\n</AlarmLink>\n");
    write(folder + "/userlist.xml", QByteArray(kDecl) + "<Userinfo>\n    <GlobalID ID=\"3\" />\n</Userinfo>\n");
    QStringList files = QDir(folder).entryList(QDir::Files);
    files.prepend(QStringLiteral("../Config.ini"));
    QMap<QString, QByteArray> before;
    for (const QString &file : files)
        before.insert(file, read(folder + '/' + file));
    {
        CTerminationSignals termination;
        QVERIFY(termination.IsInstalled());
        ::raise(SIGTERM);
        QVERIFY(CTerminationSignals::Requested());
        loadAs(name);
        QVERIFY(m_dm->LoadWasCutShort());
        QVERIFY(!m_dm->SaveConfig());
        QCOMPARE(m_dm->SaveAlarmLink(), -102);
        QCOMPARE(m_dm->SaveUserList(), -102);
        QCOMPARE(m_dm->SaveUserInfo(true), -2);
        m_dm->SaveDeviceData();
    }
    delete m_dm; // the save thread's last write
    m_dm = nullptr;
    for (const QString &file : files)
        QVERIFY2(read(folder + '/' + file) == before.value(file), qPrintable(file));
    // Nor was anything set aside or left beside them.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), files.size() - 1);
}

QTEST_GUILESS_MAIN(tst_LoadAll)
#include "tst_loadall.moc"
