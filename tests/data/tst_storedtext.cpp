#include "data/datamanager.h"
#include "data/storedfile.h"
#include "data/xmlbackupmanager.h"
#include "data/xmlbackupperiodtimemanager.h"
#include "data/xmldeviceinfo.h"
#include "data/xmlfilesave.h"
#include "data/xmluserlist.h"
#include "storefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <future>
#include <sys/stat.h>
#include <thread>

// What the stores make of files they did not write themselves: names in a
// Chinese code page, another store's content under their name, a notice
// that waits for the user while saves go on, and the owner-only sweep.

namespace {

// GBK bytes of 前门 (a device) and 大厅 (a group).
const QByteArray kGate = QByteArray::fromHex("c7b0c3c5");
const QByteArray kHall = QByteArray::fromHex("b4f3ccfc");

QByteArray GbkData(const QByteArray &declaration)
{
    return declaration
           + "<GlobalID ID=\"4\" />\n<DeviceInfo>\n"
             "    <Device ID=\"3\" bIp=\"0\" MAC=\"\" DevName=\"" + kGate
           + "\" Adress=\"127.0.0.3\" Port=\"8000\" UserName=\"admin\" PassWord=\"pw\" TotalChannel=\"4\" "
             "DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"1\" OrgID=\"0\" />\n"
             "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"" + kHall
           + "\" />\n</OrgInfo>\n";
}

int Mode(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class tst_StoredText : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void codePageNamesAreReadNotDropped_data();
    void codePageNamesAreReadNotDropped();
    void codePageFileIsKeptAtTheFirstChangedSave_data();
    void codePageFileIsKeptAtTheFirstChangedSave();
    void closeWithoutChangeLeavesTheFileAlone();
    void savesGoOnWhileTheNoticeWaits();
    void anotherStoresContentDoesNotLoad_data();
    void anotherStoresContentDoesNotLoad();
    void ownerOnlySweepCoversStoresOnly();
    void filesSetAsideAreNoLongerListedAsKept();

private:
    QString admin() const { return m_root.filePath("User/admin"); }
    void logIn();

    QTemporaryDir m_root;
    CDataManager *m_dm = nullptr;
    QList<QPair<QString, QString>> m_told;
    QList<QPair<QString, QString>> m_converted;
};

void tst_StoredText::init()
{
    m_told.clear();
    m_converted.clear();
    SetStoredFileConvertedNotice([this](const std::string &path, const std::string &original, const std::string &) {
        m_converted << qMakePair(QString::fromStdString(path), QString::fromStdString(original));
    });
    SetStoredFileNotice([this](const std::string &path, const std::string &aside) {
        m_told << qMakePair(QString::fromStdString(path), QString::fromStdString(aside));
    });
    QDir().mkpath(m_root.filePath("bin"));
    QVERIFY(WriteBytes(m_root.filePath("User/Config.ini"), "[Login]\nUser=admin\n"));
    m_dm = new CDataManager;
    m_dm->SetProgramFolder(m_root.filePath("bin"));
}

void tst_StoredText::cleanup()
{
    delete m_dm;
    m_dm = nullptr;
    SetStoredFileNotice(nullptr);
    SetStoredFileConvertedNotice(nullptr);
    QDir(m_root.path()).removeRecursively();
    QDir().mkpath(m_root.path());
}

void tst_StoredText::logIn()
{
    m_dm->m_userName = "admin";
    m_dm->m_userFolder = admin();
    m_dm->LoadAll();
}

void tst_StoredText::codePageNamesAreReadNotDropped_data()
{
    QTest::addColumn<QByteArray>("declaration");
    QTest::newRow("declared GB2312") << QByteArray("<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n");
    QTest::newRow("declared gbk, single quotes") << QByteArray("<?xml version='1.0' encoding='gbk'?>\n");
    QTest::newRow("undeclared") << QByteArray();
    QTest::newRow("declared UTF-8 but not") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n");
}

void tst_StoredText::codePageNamesAreReadNotDropped()
{
    QFETCH(QByteArray, declaration);
    const QString path = admin() + "/data.xml";
    QVERIFY(WriteBytes(path, GbkData(declaration)));
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
    DEVICE_INFO device;
    device.Clear();
    QCOMPARE(store.GetFirstDevice(&device), 0);
    QCOMPARE(QString::fromUtf8(device.DevName), QStringLiteral("前门"));
    QCOMPARE(QString::fromUtf8(device.Adress), QStringLiteral("127.0.0.3"));
    GroupEntry group;
    QCOMPARE(store.GetFirstGroup(&group), 0);
    QCOMPARE(QString::fromUtf8(group.Name), QStringLiteral("大厅"));
}

void tst_StoredText::codePageFileIsKeptAtTheFirstChangedSave_data()
{
    codePageNamesAreReadNotDropped_data();
}

void tst_StoredText::codePageFileIsKeptAtTheFirstChangedSave()
{
    QFETCH(QByteArray, declaration);
    const QString path = admin() + "/data.xml";
    const QByteArray original = GbkData(declaration);
    QVERIFY(WriteBytes(path, original));
    logIn();
    // Nothing changed: nothing is written, nothing moved.
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    QCOMPARE(m_dm->GetDeviceStore()->SaveNow(), 0);
    QCOMPARE(ReadBytes(path), original);
    QVERIFY(FilesBeside(path, ".bad-*").isEmpty());

    GroupEntry area;
    area.ParentID = 0;
    area.SetName("南");
    QVERIFY(m_dm->AddGroup(&area) > 0);
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    // Kept under a name that says its encoding, and told as converted.
    QVERIFY(FilesBeside(path, ".bad-*").isEmpty());
    const QStringList kept = FilesBeside(path, ".*");
    QCOMPARE(kept.size(), 1);
    QCOMPARE(ReadBytes(kept.first()), original);
    QVERIFY(m_told.isEmpty());
    QCOMPARE(m_converted.size(), 1);
    QCOMPARE(m_converted.first().second, kept.first());

    // The new file is UTF-8 throughout and says so; it reads back the same.
    const QByteArray written = ReadBytes(path);
    if (!declaration.isEmpty())
        QVERIFY2(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\""), written.constData());
    QVERIFY(written.contains(QStringLiteral("前门").toUtf8()));
    QVERIFY(written.contains(QStringLiteral("大厅").toUtf8()));
    XMLDeviceInfo again;
    again.SetFullRecord(true);
    QCOMPARE(again.Load(QFile::encodeName(path).constData()), 0);
    DEVICE_INFO device;
    device.Clear();
    QCOMPARE(again.GetFirstDevice(&device), 0);
    QCOMPARE(QString::fromUtf8(device.DevName), QStringLiteral("前门"));

    // Kept once: later saves write in place.
    area = GroupEntry();
    area.ParentID = 0;
    area.SetName("North");
    QVERIFY(m_dm->AddGroup(&area) > 0);
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    QCOMPARE(FilesBeside(path, ".*"), kept);
    QCOMPARE(m_converted.size(), 1);
}

void tst_StoredText::closeWithoutChangeLeavesTheFileAlone()
{
    // A file the program wrote itself, but with what its printer would lay
    // out differently: a close with no change keeps it byte for byte.
    const QString path = admin() + "/data.xml";
    QByteArray original = QByteArray(kStoreAdminData).replace("    ", "\t");
    original.replace("\n", "\r\n");
    QVERIFY(WriteBytes(path, original));
    logIn();
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    delete m_dm;
    m_dm = nullptr;
    QCOMPARE(ReadBytes(path), original);
    QVERIFY(FilesBeside(path, ".bad-*").isEmpty());
}

void tst_StoredText::savesGoOnWhileTheNoticeWaits()
{
    // The notice of a file set aside may wait for the user (a message box):
    // the device layer's change of a device, which saves at once from its
    // own thread, does not wait for it.
    const QString path = admin() + "/data.xml";
    QVERIFY(WriteBytes(path, QByteArray(kStoreAdminData).left(150)));
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    // Cut short: what comes before the cut is read, the file kept at the first write.
    QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
    QVERIFY(store.IsReadInPart());
    DEVICE_INFO device;
    device.Clear();
    DEVICE_INFO::SetText(device.DevName, sizeof device.DevName, "Gate");
    DEVICE_INFO::SetText(device.Adress, sizeof device.Adress, "127.0.0.3");
    device.Port = 8000;
    device.TotalChannel = 1;
    QVERIFY(store.AddDevice(&device));

    bool savedMeanwhile = false;
    DEVICE_INFO renamed = device;
    DEVICE_INFO::SetText(renamed.DevName, sizeof renamed.DevName, "Yard");
    std::future<TiXmlElement *> other;
    SetStoredFileNotice([&](const std::string &, const std::string &) {
        other = std::async(std::launch::async, [&] { return store.ModifyDevice(int(device.ID), &renamed); });
        savedMeanwhile = other.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    });
    QCOMPARE(store.SaveNow(), 0);
    QVERIFY(other.valid());
    other.wait(); // after the notice: it waited for the save under way, if it had to
    QVERIFY(savedMeanwhile);
    QCOMPARE(FilesBeside(path, ".bad-*").size(), 1);
    QVERIFY(ReadBytes(path).contains("DevName=\"Yard\""));
}

void tst_StoredText::anotherStoresContentDoesNotLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    const QByteArray backup = decl
                              + "<BackupManager>\n    <Maininfo Name=\"n\" PacketTime=\"5\" Cover=\"1\" Reservetime=\"3\" "
                                "Linkpackettime=\"2\" />\n    <ChannelS>\n        <Channel DevID=\"3\" ChannelNo=\"0\" "
                                "channeltype=\"0\" Name=\"c\" />\n    </ChannelS>\n</BackupManager>\n";
    const QByteArray period = decl
                              + "<BackupManager>\n    <Weeks>\n        <Week WeekNo=\"1\">\n            <Period "
                                "Status=\"1\" StartTime=\"0\" EndTime=\"60\" />\n        </Week>\n    </Weeks>\n"
                                "</BackupManager>\n";
    const QByteArray userInfo = decl
                                + "<Userinfo UserName=\"carol\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"AB\" "
                                  "UserID=\"2\" UserType=\"0\" UserPower=\"3\" />\n";
    QTest::newRow("backup.xml holding backupPeriod.xml") << "backup.xml" << period;
    QTest::newRow("backupPeriod.xml holding backup.xml") << "backupPeriod.xml" << backup;
    QTest::newRow("userlist.xml holding a userinfo.xml") << "userlist.xml" << userInfo;
}

void tst_StoredText::anotherStoresContentDoesNotLoad()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = admin() + "/" + name;
    QVERIFY(WriteBytes(path, content));
    const QByteArray file = QFile::encodeName(path);
    if (name == "backup.xml") {
        CXmlBackUpManager store;
        QVERIFY(store.Load(file.constData()) != 0);
        QVERIFY(store.IsFileKept());
        QCOMPARE(store.Save(), -102);
        QCOMPARE(ReadBytes(path), content);
    } else if (name == "backupPeriod.xml") {
        CXmlBackupPeriodTimeManager store;
        QVERIFY(store.Load(file.constData()) != 0);
        QVERIFY(store.IsFileKept());
        QCOMPARE(store.Save(), -102);
        QCOMPARE(ReadBytes(path), content);
    } else {
        CXmlUserList store;
        QVERIFY(store.Load(file.constData()) != 0);
        // Through the data manager: named as not loading, and set aside
        // (with the notice) before the first save writes the list.
        logIn();
        QVERIFY(m_dm->UnreadableFiles().contains(path));
        QCOMPARE(m_dm->SaveUserList(), 0);
        const QStringList kept = FilesBeside(path, ".bad-*");
        QCOMPARE(kept.size(), 1);
        QCOMPARE(ReadBytes(kept.first()), content);
        QCOMPARE(m_told.size(), 1);
    }
}

void tst_StoredText::ownerOnlySweepCoversStoresOnly()
{
    // The User folder is a link to where the data lives.
    QTemporaryDir data;
    const QString real = data.filePath("users");
    QVERIFY(QDir().mkpath(real + "/admin/maps"));
    QVERIFY(QDir().mkpath(real + "/admin/record/2026"));
    QVERIFY(QDir(m_root.path()).removeRecursively() || true);
    QDir().mkpath(m_root.filePath("bin"));
    QVERIFY(QFile::link(real, m_root.filePath("User")));
    QVERIFY(WriteBytes(real + "/Config.ini", "[Login]\nUser=admin\n"));
    QVERIFY(WriteBytes(real + "/admin/data.xml", kStoreAdminData));
    QVERIFY(WriteBytes(real + "/admin/map.info", "<EMAPDATA />"));
    QVERIFY(WriteBytes(real + "/admin/maps/map.info", "<EMAPDATA />"));
    QVERIFY(WriteBytes(real + "/admin/record/2026/ch01.avi", "video"));
    for (const QString &folder : {real, real + "/admin", real + "/admin/maps", real + "/admin/record"})
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    for (const QString &file : {real + "/Config.ini", real + "/admin/data.xml", real + "/admin/maps/map.info",
                                real + "/admin/record/2026/ch01.avi"})
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);

    logIn();
    m_dm->WaitForOwnerOnlySweep();
    QCOMPARE(Mode(real), 0700);
    QCOMPARE(Mode(real + "/admin"), 0700);
    QCOMPARE(Mode(real + "/admin/maps"), 0700);
    QCOMPARE(Mode(real + "/Config.ini"), 0600);
    QCOMPARE(Mode(real + "/admin/data.xml"), 0600);
    QCOMPARE(Mode(real + "/admin/maps/map.info"), 0600);
    // Recordings are their writers' own business: the sweep does not walk them.
    QCOMPARE(Mode(real + "/admin/record/2026/ch01.avi"), 0644);
}

void tst_StoredText::filesSetAsideAreNoLongerListedAsKept()
{
    // The login names the files that did not load and are kept as they
    // are; one set aside meanwhile (the login's own Config.ini write, a
    // first change of data.xml) is named by the notice, as set aside.
    const QString config = m_root.filePath("User/Config.ini");
    const QString data = admin() + "/data.xml";
    QVERIFY(WriteBytes(config, QByteArray("[Login]\nUser=admin\n\0\n", 22)));
    QVERIFY(WriteBytes(data, QByteArray(kStoreAdminData).left(150)));
    QVERIFY(WriteBytes(admin() + "/alarmlink.xml", "<AlarmLink"));
    logIn();
    QCOMPARE(m_dm->UnreadableFiles().size(), 3);

    // As the login writes its choices: the damaged file moved aside, a new one written.
    QVERIFY(!SetStoredFileAside(QFile::encodeName(config).toStdString()).empty());
    QVERIFY(WriteBytes(config, "[Login]\nUser=admin\n"));
    GroupEntry area;
    area.ParentID = 0;
    area.SetName("South");
    m_dm->AddGroup(&area);
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    QCOMPARE(FilesBeside(data, ".bad-*").size(), 1);
    QCOMPARE(m_dm->UnreadableFiles(), QStringList{admin() + "/alarmlink.xml"});
}

QTEST_GUILESS_MAIN(tst_StoredText)
#include "tst_storedtext.moc"
