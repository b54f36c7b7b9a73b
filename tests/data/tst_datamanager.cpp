/*
 * Drives a CDataManager against data.xml files in a temporary folder, through loading, lookups,
 * edits, deletions and saving. Each test loads the master list as "admin" or as a second user,
 * changes the tables through the manager, then checks them by lookup, by cursor walk or by reading
 * the file back. Lookups hand out counted DEVICE_INFO references, which the tests release and
 * whose counts several of them check. Loading also starts a save thread, so tests that look at
 * unsaved state stop it first and run the save themselves. Two tests add threads of their own: one
 * for races, one for a save stuck on the disk.
 */
#include "data/datamanager.h"
#include "data/xmlfilesave.h"
#include "../statewait.h"

#include <QtTest>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

// The administrator's master list: groups 0 { 1 { 2 }, 4 }; devices 3 (group
// 1), 5 (group 2, DDNS), 9 (group 0), 11 (group 4, cloud id).
static const char kAdminData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<GlobalID ID=\"12\" />\n"
    "<DeviceInfo>\n"
    "    <Device ID=\"3\" bIp=\"0\" MAC=\"00:1A\" DevName=\"Gate\" Adress=\"127.0.0.3\" Port=\"8000\" UserName=\"admin\" PassWord=\"pw3\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"2\" DevFac=\"1\" DevType=\"1\" OrgID=\"1\" />\n"
    "    <Device ID=\"5\" bIp=\"2\" MAC=\"ddns-0005-abcdefghijklmnopqrstuvwxyz\" DevName=\"Hall\" Adress=\"\" Port=\"9000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"16\" DigitChannel=\"8\" AlarmChannel=\"0\" DevFac=\"3\" DevType=\"4\" OrgID=\"2\" />\n"
    "    <Device ID=\"9\" bIp=\"0\" MAC=\"\" DevName=\"Root cam\" Adress=\"127.0.0.9\" Port=\"8000\" UserName=\"\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"2\" OrgID=\"0\" />\n"
    "    <Device ID=\"11\" bIp=\"3\" MAC=\"\" DevName=\"Cloud\" Adress=\"CLOUD-11\" Port=\"0\" UserName=\"\" PassWord=\"\" TotalChannel=\"2\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"2\" DevType=\"2\" OrgID=\"4\" />\n"
    "</DeviceInfo>\n"
    "<OrgInfo>\n"
    "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
    "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\">\n"
    "            <Org ID=\"2\" OrgID=\"1\" OrgName=\"Hall\" />\n"
    "        </Org>\n"
    "        <Org ID=\"4\" OrgID=\"0\" OrgName=\"South\" />\n"
    "    </Org>\n"
    "</OrgInfo>\n";

// Qt Test runs init() and cleanup() around each test function and around each row of a data-driven
// one, so no row sees the tables or files of the row before.
class tst_DataManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void adminLoadsWholeRecords();
    void otherUserSeesMasterFieldsAndLosesStaleIds();
    void lookupsRaiseCountAndMatchExactly();
    void lookupsGiveTheFirstIdAfterChanges_data();
    void lookupsGiveTheFirstIdAfterChanges();
    void addDevice_data();
    void addDevice();
    void modifyDevice_data();
    void modifyDevice();
    void compareDevice_data();
    void compareDevice();
    void deleteGroup_data();
    void deleteGroup();
    void recordOutlivesDeletionUntilReleased();
    void cursorsSurviveDeletion();
    void groupDeviceStates();
    void concurrentLookupsAddsAndDeletes();
    void slowDiskDoesNotHoldUpLookupsAndAdds();
    void changesReachDataXml_data();
    void changesReachDataXml();
    void reloadKeepsNothingOfAnEarlierUser();

private:
    QString userFolder(const QString &user) const { return m_root.filePath(user); }
    void writeFile(const QString &path, const QByteArray &text);
    void loadAdmin();

    // One folder serves the whole run; cleanup() empties it between tests.
    QTemporaryDir m_root;
    // Null once a test has deleted the manager itself to check the shut-down; cleanup() then has
    // nothing left to delete.
    CDataManager *m_dm = nullptr;
};

// Builds a record that belongs to no table yet. Its ID is left as Clear() sets it, since AddDevice
// returns the id the device gets. The default bIp of 0 makes a plain address device; 2 is used for
// DDNS and 3 for cloud ids.
static DEVICE_INFO MakeDevice(const char *address, int port, int org, int bIp = 0, const char *mac = "")
{
    DEVICE_INFO d;
    d.Clear();
    DEVICE_INFO::SetText(d.DevName, sizeof(d.DevName), "new");
    DEVICE_INFO::SetText(d.Adress, sizeof(d.Adress), address);
    DEVICE_INFO::SetText(d.MAC, sizeof(d.MAC), mac);
    d.Port = port;
    d.OrgID = org;
    d.bIp = bIp;
    d.TotalChannel = 1;
    d.DevFac = 1;
    return d;
}

// Creates the user's folder if need be and replaces the file. The text is on disk when this
// returns, because the QFile closes as it goes out of scope. A failed QVERIFY returns from this
// helper, not from the test that called it.
void tst_DataManager::writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

void tst_DataManager::init()
{
    // The master file is written for every test, also for those that log in as another user,
    // because that user's records are filled from it.
    writeFile(userFolder("admin") + "/data.xml", kAdminData);
    m_dm = new CDataManager;
}

void tst_DataManager::cleanup()
{
    // The manager goes before its folder: its shut-down can still write changes to data.xml, which
    // would otherwise put files back into a folder just emptied.
    delete m_dm;
    m_dm = nullptr;
    QDir(m_root.path()).removeRecursively();
    // removeRecursively() takes the root folder itself away too, so it is made again for the next
    // test.
    QDir().mkpath(m_root.path());
}

void tst_DataManager::loadAdmin()
{
    // Name and folder are set before the loads, which take no arguments and depend on them. Groups
    // are loaded before the devices that refer to them by OrgID.
    m_dm->m_userName = "admin";
    m_dm->m_userFolder = userFolder("admin");
    m_dm->LoadGroups();
    m_dm->LoadDevices();
}

void tst_DataManager::adminLoadsWholeRecords()
{
    loadAdmin();
    QCOMPARE(m_dm->DeviceCount(), 4);
    DEVICE_INFO *d = m_dm->GetDevice(3);
    QVERIFY(d);
    QCOMPARE(QByteArray(d->PassWord), QByteArray("pw3"));
    QCOMPARE(d->RefCount, 2); // the table's and ours
    d->Release();

    GroupEntry root;
    QCOMPARE(m_dm->GetGroup(0, &root), 0);
    // Children holds direct sub-groups only: group 2 lies under 1 and is not listed for the root.
    QCOMPARE(QVector<int>(root.Children.begin(), root.Children.end()), QVector<int>({1, 4}));
    GroupEntry north;
    QCOMPARE(m_dm->GetGroup(1, &north), 0);
    QCOMPARE(int(north.Children.size()), 1);
    QVERIFY(m_dm->GroupNameExists("South"));
    QVERIFY(!m_dm->GroupNameExists("south"));
    // Taken from the file's GlobalID, one above the highest device id, 11. Devices and groups draw
    // their ids from this same counter.
    QCOMPARE(m_dm->GetDeviceStore()->NextId(), 12);
}

void tst_DataManager::otherUserSeesMasterFieldsAndLosesStaleIds()
{
    // The user's own file lists 3 and 13; the master list has no 13.
    writeFile(userFolder("bob") + "/data.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"14\" />\n<DeviceInfo>\n"
              "    <Device ID=\"3\" bIp=\"0\" DevName=\"stale name\" />\n    <Device ID=\"13\" />\n</DeviceInfo>\n");
    // Any name but "admin" makes the user's own file a choice of ids from the master list. Of the
    // ids 3 and 13 in bob's file, 3 is found in the master and 13 is dropped; 5, 9 and 11 are not
    // his and stay out.
    m_dm->m_userName = "bob";
    m_dm->m_userFolder = userFolder("bob");
    m_dm->LoadGroups();
    m_dm->LoadDevices();

    QCOMPARE(m_dm->DeviceCount(), 1);
    DEVICE_INFO *d = m_dm->GetDevice(3);
    QVERIFY(d);
    QCOMPARE(QByteArray(d->DevName), QByteArray("Gate")); // the master's fields
    d->Release();
    GroupEntry g;
    QCOMPARE(m_dm->GetGroup(2, &g), 0); // the master's groups
    // Saving as bob must rewrite his file without the dropped id 13 and leave the master file byte
    // for byte as it was.
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    QFile f(userFolder("bob") + "/data.xml");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(!text.contains("ID=\"13\""));
    QVERIFY(text.contains("ID=\"3\""));
    QFile admin(userFolder("admin") + "/data.xml");
    QVERIFY(admin.open(QIODevice::ReadOnly));
    QCOMPARE(admin.readAll(), QByteArray(kAdminData));
}

void tst_DataManager::lookupsRaiseCountAndMatchExactly()
{
    loadAdmin();
    QVERIFY(!m_dm->GetDevice(77));

    // An id of 0 stands for "nothing found", which no device in the list uses.
    struct Case { const char *what; DEVICE_INFO *found; int id; };
    // The lookups run while this table is built, so all the references are held at once until the
    // loop releases them. The expected count of 2 works because no device is found twice; a new
    // row for 3, 5, 9 or 11 would raise that device's count to 3. Ports are compared as text, so
    // "08000" does not match "8000". DDNS ids match on 32 characters: "ddns-0005-" is 10 and "a"
    // to "v" is 22, so the "XXX" after them is ignored.
    const Case cases[] = {
        {"address", m_dm->FindDeviceByAddress("127.0.0.9:8000"), 9},
        {"address other port", m_dm->FindDeviceByAddress("127.0.0.9:8001"), 0},
        {"address leading zero port", m_dm->FindDeviceByAddress("127.0.0.9:08000"), 0},
        {"ddns id, 32 characters", m_dm->FindDeviceByDdnsId("ddns-0005-abcdefghijklmnopqrstuvXXX"), 5},
        {"ddns id differs early", m_dm->FindDeviceByDdnsId("ddns-0006"), 0},
        {"cloud id", m_dm->FindDeviceByCloudId("CLOUD-11"), 11},
        {"cloud id is not an address", m_dm->FindDeviceByCloudId("127.0.0.3"), 0},
        {"handle 0 is the first not logged in", m_dm->FindDeviceByLoginHandle(0), 3},
    };
    for (const Case &c : cases) {
        QVERIFY2((c.found ? int(c.found->ID) : 0) == c.id, c.what);
        if (c.found) {
            QVERIFY2(c.found->RefCount == 2, c.what);
            c.found->Release();
        }
    }

    // A login handle set through the manager is found; one written straight
    // into the record (which callers must not do) is still found by the scan
    // when no device filed under it matches.
    QCOMPARE(m_dm->SetLoginHandle(9, 1001), 0);
    // The login was just set through the manager, so this is the ordinary path; device 9 must no
    // longer count as handle 0.
    DEVICE_INFO *d = m_dm->FindDeviceByLoginHandle(1001);
    QVERIFY(d && d->ID == 9);
    d->Release();
    // The reference keeps the record alive while it is written to directly. The lookup that
    // follows takes a second one, and both are released.
    DEVICE_INFO *held = m_dm->GetDevice(11);
    held->LoginHandle = 2002;
    d = m_dm->FindDeviceByLoginHandle(2002);
    QVERIFY(d && d->ID == 11);
    d->Release();
    held->Release();
    QVERIFY(!m_dm->FindDeviceByLoginHandle(3003));
}

// A change is a list of steps parted by "; ", each an action, a device id and, except for a
// delete, a new value. The lookup is "handle" or "address" with the text to search for, and an id
// of 0 means that nothing may be found.
void tst_DataManager::lookupsGiveTheFirstIdAfterChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("lookup");
    QTest::addColumn<int>("id");
    // Handle 0 is shared by every device that is not logged in: 3 comes
    // before 5, 9 and 11 again once its login ends.
    QTest::newRow("login ends") << "handle 3 77; handle 3 0" << "handle 0" << 3;
    QTest::newRow("login moves on") << "handle 3 77; handle 3 78" << "handle 77" << 0;
    QTest::newRow("address freed and taken by a lower id")
        << "address 9 127.0.0.50; address 3 127.0.0.9" << "address 127.0.0.9:8000" << 3;
    // The old key must be dropped from the lookup, not just the new one added.
    QTest::newRow("old address after a move") << "address 3 127.0.0.51" << "address 127.0.0.3:8000" << 0;
    QTest::newRow("deleted and the handle reused") << "handle 9 5; delete 9; handle 11 5" << "handle 5" << 11;
}

void tst_DataManager::lookupsGiveTheFirstIdAfterChanges()
{
    QFETCH(QString, change);
    QFETCH(QString, lookup);
    QFETCH(int, id);
    loadAdmin();
    // Loading started the save thread; it is stopped so that only the steps below touch the store.
    m_dm->GetDeviceStore()->StopSaveThread();
    for (const QString &step : change.split("; ")) {
        const QStringList w = step.split(' ');
        const int device = w[1].toInt();
        if (w[0] == "handle") {
            QCOMPARE(m_dm->SetLoginHandle(device, w[2].toInt()), 0);
        } else if (w[0] == "delete") {
            m_dm->DeleteDevice(device);
        } else {
            // The edit is made on a copy and the reference given back first, so that it is
            // ModifyDevice that changes the stored address and what is filed under it.
            DEVICE_INFO *d = m_dm->GetDevice(device);
            QVERIFY(d);
            DEVICE_INFO edited = *d;
            d->Release();
            DEVICE_INFO::SetText(edited.Adress, sizeof(edited.Adress), w[2].toUtf8().constData());
            QCOMPARE(m_dm->ModifyDevice(device, &edited), 0);
        }
    }
    const QStringList w = lookup.split(' ');
    // Both kinds of lookup return a counted reference or null, so the result is released below if
    // there is one.
    DEVICE_INFO *found = w[0] == "handle" ? m_dm->FindDeviceByLoginHandle(w[1].toInt())
                                          : m_dm->FindDeviceByAddress(w[1].toUtf8().constData());
    QCOMPARE(found ? int(found->ID) : 0, id);
    if (found)
        found->Release();
}

// The result is the new id when the device is added, 0 when it is already there and -1 when its
// group does not exist. A success gives 12, the next free id of the master list.
void tst_DataManager::addDevice_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("bIp");
    QTest::addColumn<QByteArray>("mac");
    QTest::addColumn<int>("result");

    QTest::newRow("new device") << QByteArray("127.0.0.20") << 8000 << 1 << 0 << QByteArray() << 12;
    QTest::newRow("unknown group") << QByteArray("127.0.0.20") << 8000 << 99 << 0 << QByteArray() << -1;
    // Kinds 0 and 1 are both known by address and port, so a new device of kind 1 clashes with
    // device 3 of kind 0.
    QTest::newRow("same address and port") << QByteArray("127.0.0.3") << 8000 << 4 << 1 << QByteArray() << 0;
    QTest::newRow("same address, other port") << QByteArray("127.0.0.3") << 8001 << 4 << 0 << QByteArray() << 12;
    // A DDNS device is known by the id in MAC: this one repeats that of device 5, and its
    // different address and port do not help it.
    QTest::newRow("same DDNS id") << QByteArray("127.0.0.30") << 1 << 0 << 2
                                  << QByteArray("ddns-0005-abcdefghijklmnopqrstuvwxyz") << 0;
    QTest::newRow("DDNS device: address not checked") << QByteArray("127.0.0.3") << 8000 << 0 << 2
                                                      << QByteArray("ddns-new") << 12;
}

void tst_DataManager::addDevice()
{
    QFETCH(QByteArray, address);
    QFETCH(int, port);
    QFETCH(int, group);
    QFETCH(int, bIp);
    QFETCH(QByteArray, mac);
    QFETCH(int, result);

    loadAdmin();
    // This case runs the save ticks itself: the save thread that loading
    // started could otherwise write the new device before the check below.
    m_dm->GetDeviceStore()->StopSaveThread();
    // A fresh load must leave nothing unsaved, or the check after AddDevice would prove nothing.
    QVERIFY(!m_dm->GetDeviceStore()->HasUnsavedChanges());
    QCOMPARE(m_dm->AddDevice(MakeDevice(address.constData(), port, group, bIp, mac.constData())), result);
    // Four devices were loaded; a refused one must change neither the count nor the unsaved mark.
    QCOMPARE(m_dm->DeviceCount(), result > 0 ? 5 : 4);
    QCOMPARE(m_dm->GetDeviceStore()->HasUnsavedChanges(), result > 0);
    if (result > 0) {
        DEVICE_INFO *d = m_dm->GetDevice(result);
        QVERIFY(d);
        // One reference is the table's and one is ours, so AddDevice itself has kept none.
        QCOMPARE(d->RefCount, 2);
        d->Release();
        // Written at the save thread's next tick.
        QCOMPARE(m_dm->GetDeviceStore()->SaveTick(), 1);
        // The tick was run on this thread and has returned, so the file can be read without
        // waiting.
        QFile f(userFolder("admin") + "/data.xml");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("<Device ID=\"12\""));
    }
}

void tst_DataManager::modifyDevice_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("bIp");
    QTest::addColumn<int>("result");

    QTest::newRow("rename only keeps own address") << 3 << QByteArray("127.0.0.3") << 8000 << 0 << 0;
    // The clash is found across address kinds: the edited device has kind 1, while device 9, which
    // holds the address, has kind 0.
    QTest::newRow("address of another device") << 3 << QByteArray("127.0.0.9") << 8000 << 1 << -1;
    QTest::newRow("free address") << 3 << QByteArray("127.0.0.50") << 8000 << 0 << 0;
    QTest::newRow("cloud id equal to an address") << 11 << QByteArray("127.0.0.9:8000") << 0 << 3 << 0;
    QTest::newRow("address equal to a cloud id's text") << 9 << QByteArray("CLOUD-11") << 0 << 0 << 0;
}

void tst_DataManager::modifyDevice()
{
    QFETCH(int, id);
    QFETCH(QByteArray, address);
    QFETCH(int, port);
    QFETCH(int, bIp);
    QFETCH(int, result);

    loadAdmin();
    // This reference is kept over the change to show that the stored record is altered in place: a
    // pointer handed out earlier sees the new name.
    DEVICE_INFO *stored = m_dm->GetDevice(id);
    DEVICE_INFO edited = *stored;
    DEVICE_INFO::SetText(edited.DevName, sizeof(edited.DevName), "renamed");
    DEVICE_INFO::SetText(edited.Adress, sizeof(edited.Adress), address.constData());
    edited.Port = port;
    edited.bIp = bIp;
    QCOMPARE(m_dm->ModifyDevice(id, &edited), result);
    // Holds for a refused change as well: the table and this test have one reference each.
    QCOMPARE(stored->RefCount, 2);
    if (result == 0) {
        QCOMPARE(QByteArray(stored->DevName), QByteArray("renamed"));
        // Found under the new address; written to data.xml at once.
        const QByteArray key = address + ":" + QByteArray::number(port);
        // A cloud device is not filed by address and port, so there is nothing to look up for kind
        // 3. For the others the key is built as address and port: the last row asks for
        // "CLOUD-11:0" and must get 9, not the cloud device 11.
        if (bIp != 3) {
            DEVICE_INFO *d = m_dm->FindDeviceByAddress(key.constData());
            QVERIFY(d && int(d->ID) == id);
            d->Release();
        }
        QFile f(userFolder("admin") + "/data.xml");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("DevName=\"renamed\""));
    } else {
        QVERIFY(QByteArray(stored->DevName) != "renamed"); // the record is unchanged
    }
    stored->Release();
}

// Level 0 is for equal records and for fields such as the name or the channel count, 1 for the
// address, port, kind or login, and 2 for the factory. The highest level wins and they are not
// added up: factory and password together give 2, not 3.
void tst_DataManager::compareDevice_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("level");

    QTest::newRow("nothing") << QByteArray() << 0;
    QTest::newRow("name") << QByteArray("DevName") << 0;
    QTest::newRow("channels") << QByteArray("TotalChannel") << 0;
    QTest::newRow("address") << QByteArray("Adress") << 1;
    QTest::newRow("port") << QByteArray("Port") << 1;
    QTest::newRow("address kind") << QByteArray("bIp") << 1;
    QTest::newRow("user") << QByteArray("UserName") << 1;
    QTest::newRow("password") << QByteArray("PassWord") << 1;
    // The record compared has kind 0, for which the MAC does not count.
    QTest::newRow("MAC of an address device") << QByteArray("MAC") << 0;
    QTest::newRow("factory") << QByteArray("DevFac") << 2;
    QTest::newRow("factory and password") << QByteArray("DevFac+PassWord") << 2;
}

void tst_DataManager::compareDevice()
{
    QFETCH(QByteArray, field);
    QFETCH(int, level);

    DEVICE_INFO stored = MakeDevice("127.0.0.1", 8000, 0);
    DEVICE_INFO::SetText(stored.UserName, sizeof(stored.UserName), "admin");
    DEVICE_INFO::SetText(stored.PassWord, sizeof(stored.PassWord), "pw");
    DEVICE_INFO edited = stored;
    // Several fields can be changed in one row, joined by "+". The empty field of the first row
    // matches no branch, so the two records stay equal.
    for (const QByteArray &f : field.split('+')) {
        if (f == "DevName")
            DEVICE_INFO::SetText(edited.DevName, sizeof(edited.DevName), "other");
        else if (f == "TotalChannel")
            edited.TotalChannel = 32;
        else if (f == "Adress")
            DEVICE_INFO::SetText(edited.Adress, sizeof(edited.Adress), "127.0.0.2");
        else if (f == "Port")
            edited.Port = 8001;
        else if (f == "bIp")
            edited.bIp = 1;
        else if (f == "UserName")
            DEVICE_INFO::SetText(edited.UserName, sizeof(edited.UserName), "root");
        else if (f == "PassWord")
            DEVICE_INFO::SetText(edited.PassWord, sizeof(edited.PassWord), "pw2");
        else if (f == "MAC")
            DEVICE_INFO::SetText(edited.MAC, sizeof(edited.MAC), "AA");
        else if (f == "DevFac")
            edited.DevFac = 2;
    }
    QCOMPARE(CDataManager::CompareDevice(edited, stored), level);
}

// Both lists are in rising id order, as the cursors give them. Deleting group 1 takes sub-group 2
// with it, and so the devices 3 and 5, which leaves groups 0 and 4 with devices 9 and 11.
void tst_DataManager::deleteGroup_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QList<int>>("groupsLeft");
    QTest::addColumn<QList<int>>("devicesLeft");

    QTest::newRow("group with sub-group and devices") << 1 << QList<int>{0, 4} << QList<int>{9, 11};
    QTest::newRow("leaf group with a device") << 4 << QList<int>{0, 1, 2} << QList<int>{3, 5, 9};
    // An unknown group is no error: DeleteGroup still returns 0 and nothing changes.
    QTest::newRow("group without devices") << 99 << QList<int>{0, 1, 2, 4} << QList<int>{3, 5, 9, 11};
    QTest::newRow("root keeps its entry") << 0 << QList<int>{0} << QList<int>{};
}

void tst_DataManager::deleteGroup()
{
    QFETCH(int, group);
    QFETCH(QList<int>, groupsLeft);
    QFETCH(QList<int>, devicesLeft);

    loadAdmin();
    // Every device gets a state other than 0, so that the 0 read back later can only come from the
    // deletion.
    for (int id : {3, 5, 9, 11})
        m_dm->SetLoginState(id, 2);
    QCOMPARE(m_dm->DeleteGroup(group, true), 0);

    QList<int> groups;
    GroupEntry g;
    // The group cursor copies each entry into g and returns 0 until there are no more.
    for (int r = m_dm->GetFirstGroup(&g); r == 0; r = m_dm->GetNextGroup(&g))
        groups << g.ID;
    QCOMPARE(groups, groupsLeft);
    QList<int> devices;
    // Each step of the device cursor hands out a reference, to be released before going on.
    for (DEVICE_INFO *d = m_dm->GetFirstDevice(); d; d = m_dm->GetNextDevice()) {
        devices << int(d->ID);
        d->Release();
    }
    QCOMPARE(devices, devicesLeft);
    // The login state must go with its device: 2 is still read for those left and 0 for those
    // deleted.
    for (int id : {3, 5, 9, 11})
        QCOMPARE(m_dm->GetLoginState(id), devicesLeft.contains(id) ? 2 : 0);

    // The file follows: reloading gives the same tables.
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    // A second manager has no tables of its own yet, so whatever it shows was read from the file
    // just saved.
    CDataManager again;
    again.m_userName = "admin";
    again.m_userFolder = userFolder("admin");
    again.LoadGroups();
    again.LoadDevices();
    QList<int> reloaded;
    for (int r = again.GetFirstGroup(&g); r == 0; r = again.GetNextGroup(&g))
        reloaded << g.ID;
    QCOMPARE(reloaded, groupsLeft);
    QCOMPARE(again.DeviceCount(), devicesLeft.size());
}

void tst_DataManager::recordOutlivesDeletionUntilReleased()
{
    // Meaningful under AddressSanitizer: a read after the record was freed,
    // or a second free, stops the test.
    loadAdmin();
    // Three references, taken by id and by address, that stay out while the records leave the
    // table: 3 by its own deletion, 9 and 11 with the root group.
    DEVICE_INFO *a = m_dm->GetDevice(3);
    DEVICE_INFO *b = m_dm->FindDeviceByAddress("127.0.0.9:8000");
    DEVICE_INFO *c = m_dm->GetDevice(11);
    m_dm->DeleteDevice(3);
    QCOMPARE(m_dm->DeleteGroup(0, true), 0);
    QVERIFY(!m_dm->GetDevice(3));
    QVERIFY(!m_dm->GetDevice(9));
    QCOMPARE(QByteArray(a->DevName), QByteArray("Gate"));
    QCOMPARE(QByteArray(b->DevName), QByteArray("Root cam"));
    // The table's reference is gone and ours is left. Release() returns what remains, so the 0
    // below means that the record has gone and the pointer may not be used again.
    QCOMPARE(a->RefCount, 1);
    QCOMPARE(a->Release(), 0);
    QCOMPARE(b->Release(), 0);
    // Still held when the manager itself goes.
    delete m_dm;
    m_dm = nullptr;
    QCOMPARE(QByteArray(c->DevName), QByteArray("Cloud"));
    QCOMPARE(c->Release(), 0);
}

void tst_DataManager::cursorsSurviveDeletion()
{
    // Before anything is loaded both calls must return null, even GetNextDevice without a
    // GetFirstDevice.
    QVERIFY(!m_dm->GetFirstDevice());
    QVERIFY(!m_dm->GetNextDevice());
    loadAdmin();
    DEVICE_INFO *first = m_dm->GetFirstDevice();
    QCOMPARE(first->ID, 3u);
    m_dm->DeleteDevice(5); // the device under the cursor
    first->Release();
    DEVICE_INFO *next = m_dm->GetNextDevice();
    QCOMPARE(next->ID, 9u);
    next->Release();
    next = m_dm->GetNextDevice();
    QCOMPARE(next->ID, 11u);
    next->Release();
    QVERIFY(!m_dm->GetNextDevice());
    // Once past the end the cursor stays there; a further call does not begin again.
    QVERIFY(!m_dm->GetNextDevice());

    GroupEntry g;
    QCOMPARE(m_dm->GetFirstGroup(&g), 0);
    // The cursor stands after group 0. Group 1 goes together with its sub-group 2, so the next one
    // is 4.
    QCOMPARE(m_dm->DeleteGroup(1, false), 0);
    QCOMPARE(m_dm->GetNextGroup(&g), 0);
    QCOMPARE(g.ID, 4);
    QCOMPARE(m_dm->GetNextGroup(&g), -1);
}

void tst_DataManager::groupDeviceStates()
{
    loadAdmin();
    m_dm->SetLoginState(5, 3);
    m_dm->SetLoginHandle(5, 77);
    std::vector<DeviceStateEntry> states;
    // The walk takes in sub-groups: 3 is in group 1 itself and 5 in group 2 below it, and each
    // entry names the device's own group.
    QCOMPARE(m_dm->GetGroupDeviceStates(1, &states), 0);
    QCOMPARE(int(states.size()), 2);
    QCOMPARE(states[0].GroupID, 1);
    QCOMPARE(states[0].DeviceID, 3);
    QCOMPARE(states[1].GroupID, 2);
    QCOMPARE(states[1].DeviceID, 5);
    QCOMPARE(states[1].LoginHandle, 77);
    QCOMPARE(states[1].DevFac, 3);
    QCOMPARE(states[1].LoginState, 3);
    QCOMPARE(m_dm->GetGroupDeviceStates(42, &states), -1);

    std::vector<int> ids;
    // Unlike the states, the ids are those of the group's own devices: the root gives 9 and none
    // of the devices in the groups below it.
    QCOMPARE(m_dm->GetGroupDeviceIds(0, &ids), 0);
    QCOMPARE(ids, std::vector<int>{9});
    QCOMPARE(m_dm->GetGroupDeviceIds(42, &ids), -1);

    // The deleted group's id stays in its parent's list; walks skip it.
    m_dm->DeleteGroup(2, false);
    GroupEntry north;
    m_dm->GetGroup(1, &north);
    QCOMPARE(int(north.Children.size()), 1);
    // Emptied so that the count below is of this walk alone. Device 5 went out of it with group 2.
    states.clear();
    QCOMPARE(m_dm->GetGroupDeviceStates(1, &states), 0);
    QCOMPARE(int(states.size()), 1);

    GroupEntry added;
    added.ParentID = 1;
    added.SetName("East");
    const int id = m_dm->AddGroup(&added);
    // The next id of the shared counter, the same that a new device would have been given.
    QCOMPARE(id, 12);
    m_dm->GetGroup(1, &north);
    QCOMPARE(north.Children.back(), 12);
    // The entry is used again without setting an ID here: the change reaches group 12 through what
    // AddGroup left in it.
    added.SetName("East 2");
    added.Value = 5;
    m_dm->ModifyGroup(added);
    GroupEntry back;
    QCOMPARE(m_dm->GetGroup(12, &back), 0);
    QCOMPARE(QByteArray(back.Name), QByteArray("East 2"));
    QCOMPARE(back.Value, 5);
    QVERIFY(m_dm->GetDeviceStore()->HasUnsavedChanges());
}

void tst_DataManager::concurrentLookupsAddsAndDeletes()
{
    // Threads look devices up and release them while others add, re-address
    // and delete devices. Run under ThreadSanitizer for races, under
    // AddressSanitizer for records used after their last release.
    loadAdmin();
    // The sums below depend on these two numbers. With 150 rounds, i % 250 does not wrap, so each
    // address is used once.
    const int kThreads = 4;
    const int kRounds = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // A failed QVERIFY would merely leave the lambda, so the threads count failures and the
        // test's own thread checks the sum after joining them.
        threads.emplace_back([this, t, &failures]() {
            for (int i = 0; i < kRounds; ++i) {
                const QByteArray address = "127.1." + QByteArray::number(t) + "." + QByteArray::number(i % 250);
                const int id = m_dm->AddDevice(MakeDevice(address.constData(), 8000 + i, (i % 2) ? 1 : 4));
                if (id <= 0) {
                    ++failures;
                    continue;
                }
                const QByteArray key = address + ":" + QByteArray::number(8000 + i);
                DEVICE_INFO *d = m_dm->FindDeviceByAddress(key.constData());
                if (!d || int(d->ID) != id)
                    ++failures;
                if (d)
                    d->Release();
                // Handles are unique across threads: the first thread uses 100000 to 100149 and
                // the second starts at 200000.
                m_dm->SetLoginHandle(id, 100000 * (t + 1) + i);
                for (int look : {3, 5, 9, 11, id}) {
                    if (DEVICE_INFO *x = m_dm->GetDevice(look)) {
                        // Reading through a volatile makes the compiler keep the access, so that
                        // the sanitizers can see it.
                        volatile char c = x->DevName[0];
                        (void)c;
                        x->Release();
                    }
                }
                if (DEVICE_INFO *h = m_dm->FindDeviceByLoginHandle(100000 * (t + 1) + i))
                    h->Release();
                // Taken before the deletion and read after it: the record must outlive its place
                // in the table until this release.
                DEVICE_INFO *held = m_dm->GetDevice(id);
                if (i % 3 != 0)
                    m_dm->DeleteDevice(id);
                if (held) {
                    volatile int port = held->Port;
                    (void)port;
                    held->Release();
                }
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    QCOMPARE(failures.load(), 0);
    // Rounds whose number divides by 3 keep their device: 50 of 150 in each thread, so 4 + 4 * 50
    // = 204 devices remain.
    int kept = 0;
    for (int i = 0; i < kRounds; ++i)
        kept += (i % 3 == 0);
    QCOMPARE(m_dm->DeviceCount(), 4 + kThreads * kept);
}

namespace {
// A disk whose sync takes until the test lets it go (10 s at the most).
std::mutex g_diskMutex;
// Wakes both sides: the test, when a sync has begun, and the sync, when the test releases it. The
// two flags are guarded by g_diskMutex and tell which of them has happened.
std::condition_variable g_diskWake;
bool g_diskSyncing = false;
bool g_diskReleased = false;

// Stands in for the file sync of a save. It announces itself, then waits; the wait gives up the
// mutex, so the test can look at the flags meanwhile. Once g_diskReleased is set, later calls pass
// straight through. After the time limit it goes on by itself and clears g_diskSyncing, which is
// how the test notices that something else was held up.
int SlowSync(int fd)
{
    std::unique_lock<std::mutex> lock(g_diskMutex);
    g_diskSyncing = true;
    g_diskWake.notify_all();
    g_diskWake.wait_for(lock, std::chrono::seconds(10), [] { return g_diskReleased; });
    g_diskSyncing = false;
    return ::fsync(fd);
}
} // namespace

void tst_DataManager::slowDiskDoesNotHoldUpLookupsAndAdds()
{
    // A save that waits for the disk holds neither the device lock nor the
    // document: lookups and adds go on meanwhile.
    loadAdmin();
    // With the store's own thread stopped, the saver thread below is the one that enters SlowSync.
    m_dm->GetDeviceStore()->StopSaveThread();
    g_diskReleased = false;
    SetFileSyncFunction(&SlowSync);
    // Something to write: an unchanged file is not written at all.
    m_dm->GetDeviceStore()->SaveSoon();
    std::thread saver([this] { m_dm->SaveDeviceData(); });
    {
        std::unique_lock<std::mutex> lock(g_diskMutex);
        // Going on before the save has reached the disk would prove nothing about lookups during a
        // sync.
        QVERIFY(g_diskWake.wait_for(lock, std::chrono::seconds(30), [] { return g_diskSyncing; }));
    }
    // If either call waited for the save, it would return only after SlowSync's 10 seconds, when
    // g_diskSyncing is false again, and stillSyncing would come out false.
    const int id = m_dm->AddDevice(MakeDevice("127.0.0.88", 8000, 1));
    DEVICE_INFO *d = m_dm->GetDevice(3);
    bool stillSyncing = false;
    {
        // The flag is read and the release given under one lock, so the sync cannot end between
        // the two because of the release.
        std::lock_guard<std::mutex> lock(g_diskMutex);
        stillSyncing = g_diskSyncing;
        g_diskReleased = true;
    }
    g_diskWake.notify_all();
    saver.join();
    // The checks wait until the thread is joined and the real sync is back, so that a failing one
    // leaves neither behind for the next test.
    SetFileSyncFunction(nullptr);
    QVERIFY(d);
    d->Release();
    QVERIFY(id > 0);
    QVERIFY(stillSyncing);
    // The add came after the text the slow save printed: it is still waiting.
    QVERIFY(m_dm->GetDeviceStore()->HasUnsavedChanges());
}

// A file that is not there reads as empty, which lets a test wait for one that has yet to be
// written.
static QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void tst_DataManager::changesReachDataXml_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("loaded file") << true;
    QTest::newRow("no file yet") << false;
}

void tst_DataManager::changesReachDataXml()
{
    // Loading starts the user's save thread: a new device is written at
    // its next tick, and a change still waiting for the 30th tick is
    // written when the manager goes at shut-down.
    QFETCH(bool, fileExists);
    const QString path = userFolder("admin") + "/data.xml";
    if (!fileExists)
        QVERIFY(QFile::remove(path));
    XMLDeviceInfo *store = m_dm->GetDeviceStore();
    // Set before loading, which starts the thread, so that it ticks fast from the beginning.
    store->SetTickInterval(20);
    loadAdmin();
    QVERIFY(store->IsSaveThreadRunning());

    GroupEntry area;
    area.ParentID = 0;
    area.SetName("Yard");
    const int group = m_dm->AddGroup(&area);
    QVERIFY(group > 0);
    const int id = m_dm->AddDevice(MakeDevice("127.0.0.77", 8000, group));
    QVERIFY(id > 0);
    WAIT_VERIFY(ReadAll(path).contains("127.0.0.77"));
    // The group was added before the device, so the write that brought the device has to hold it
    // too.
    QVERIFY(ReadAll(path).contains("OrgName=\"Yard\""));

    // Far from the 30th tick: only the shut-down writes it.
    store->SetTickInterval(600000);
    QCOMPARE(m_dm->DeleteGroup(group, true), 0);
    // Deleting the manager must write the waiting change before it returns, as the file is read
    // straight after.
    delete m_dm;
    m_dm = nullptr;
    const QByteArray text = ReadAll(path);
    QVERIFY(!text.contains("Yard"));
    QVERIFY(!text.contains("127.0.0.77"));
    // Without a file to begin with there was no device 9, so this holds for the loaded list alone.
    if (fileExists)
        QVERIFY(text.contains("127.0.0.9"));
}

void tst_DataManager::reloadKeepsNothingOfAnEarlierUser()
{
    // The login loads on every attempt: "admin" with a wrong password and
    // then "bob" must leave bob with his own device list only.
    writeFile(userFolder("bob") + "/data.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"14\" />\n<DeviceInfo>\n"
              "    <Device ID=\"3\" />\n</DeviceInfo>\n");
    loadAdmin();
    DEVICE_INFO *held = m_dm->GetDevice(9); // a reference taken meanwhile
    QVERIFY(held);
    // The same manager is loaded again, without being emptied first: the loads themselves must
    // clear what admin's left.
    m_dm->m_userName = "bob";
    m_dm->m_userFolder = userFolder("bob");
    m_dm->LoadGroups();
    m_dm->LoadDevices();

    QCOMPARE(m_dm->DeviceCount(), 1);
    for (int other : {5, 9, 11})
        QVERIFY(!m_dm->GetDevice(other));
    // What is filed by address has to be cleared along with the table, or this would still find
    // admin's device 9.
    QVERIFY(!m_dm->FindDeviceByAddress("127.0.0.9:8000"));
    DEVICE_INFO *first = m_dm->GetFirstDevice();
    QVERIFY(first);
    QCOMPARE(first->ID, 3u);
    first->Release();
    QVERIFY(!m_dm->GetNextDevice());
    // The earlier table's reference is gone; ours is the last one.
    QCOMPARE(QByteArray(held->DevName), QByteArray("Root cam"));
    QCOMPARE(held->Release(), 0);
}

// The tests need an event loop at most and no windows, so this runs without a display.
QTEST_GUILESS_MAIN(tst_DataManager)
#include "tst_datamanager.moc"
