/*
 * Exercises a store that keeps devices, nested groups and the next free id in one XML document,
 * and its ways of saving. Changes are made in memory and raise an unsaved flag; SaveNow writes at
 * once, while SaveTick, called by hand or from the save thread, writes deferred changes on the
 * 30th tick or sooner after SaveSoon. A path has to come from Load or SetPath before a save can
 * work. Files are compared byte for byte, and the tests also cover failed saves, files that do not
 * read and damaged declarations.
 */
#include "data/xmldeviceinfo.h"
#include "../statewait.h"

#include "storemark.h"

#include <QtTest>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <tinyxml.h>

// A data.xml as the program itself writes it (TinyXML's printer): nested
// groups, escaped and non-ASCII texts, and one device that lacks
// TotalChannel.
static const char kFixture[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n"
    "<GlobalID ID=\"12\" />\n"
    "<DeviceInfo>\n"
    "    <Device ID=\"3\" bIp=\"0\" MAC=\"00:1A:2B:3C:4D:5E\" DevName=\"Gate &amp; Yard\" Adress=\"127.0.0.3\" Port=\"8000\" UserName=\"admin\" PassWord='p&quot;w&lt;' TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"2\" DevFac=\"1\" DevType=\"1\" OrgID=\"1\" />\n"
    "    <Device ID=\"5\" bIp=\"2\" MAC=\"ddns-0005\" DevName=\"K\xc3\xbc" "che\" Adress=\"\" Port=\"9000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"16\" DigitChannel=\"8\" AlarmChannel=\"0\" DevFac=\"3\" DevType=\"4\" OrgID=\"2\" />\n"
    "    <Device ID=\"7\" bIp=\"0\" MAC=\"\" DevName=\"broken\" Adress=\"127.0.0.7\" Port=\"8007\" UserName=\"\" PassWord=\"\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"1\" OrgID=\"0\" />\n"
    "    <Device ID=\"9\" bIp=\"0\" MAC=\"\" DevName=\"root cam\" Adress=\"127.0.0.9\" Port=\"8000\" UserName=\"\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"2\" OrgID=\"0\" />\n"
    "</DeviceInfo>\n"
    "<OrgInfo>\n"
    "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
    "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\">\n"
    "            <Org ID=\"2\" OrgID=\"1\" OrgName=\"Hall\">\n"
    "                <Org ID=\"6\" OrgID=\"2\" OrgName=\"Door\" />\n"
    "            </Org>\n"
    "        </Org>\n"
    "        <Org ID=\"4\" OrgID=\"0\" OrgName=\"S\xc3\xbc" "d\" />\n"
    "    </Org>\n"
    "</OrgInfo>\n";

// Each test creates its own store, so the slots share just the temporary folder and the file
// counter.
class tst_XmlDeviceInfo : public QObject
{
    Q_OBJECT

private slots:
    void newStoreWritesDeclarationGlobalIdAndDevice();
    void loadSaveIsByteIdentical_data();
    void loadSaveIsByteIdentical();
    void readsDevicesAndSkipsBrokenOnes();
    void findDeviceElementByAddress_data();
    void findDeviceElementByAddress();
    void idOnlyModeKeepsOnlyIds();
    void groupsLandInPlace();
    void deleteGroup_data();
    void deleteGroup();
    void deleteUnknownDeviceKeepsFlag();
    void nextIdNeverReusesAnIdInUse_data();
    void nextIdNeverReusesAnIdInUse();
    void loadErrors();
    void saveSchedule();
    void failedSaveIsRetried();
    void saveThreadWritesAndStops();
    void failedSaveLeavesTargetAndNoTempFile();
    void emptyListIsAWholeDocument();
    void damagedDeclarationGetsOneMark_data();
    void damagedDeclarationGetsOneMark();

private:
    QString writeFixture(const QByteArray &text);
    // Removed with its content when the test object is destroyed, so the tests do not clean up
    // after themselves.
    QTemporaryDir m_dir;
    // Raised before each use, so the fixtures go to f1/data.xml, f2/data.xml and so on. A test
    // that lists the folder of its fixture therefore sees no file of another test.
    int m_files = 0;
};

// A file that cannot be opened gives the same empty array as an empty file.
static QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Clear comes first so that the fields not set below start from a known state. ID is one of them:
// AddDevice then assigns the next id and writes it into the struct, while an ID set by the caller
// is kept, as with 42 in the id-only test.
static DEVICE_INFO MakeDevice(const char *address, int port, int org, const char *name = "cam")
{
    DEVICE_INFO d;
    d.Clear();
    DEVICE_INFO::SetText(d.DevName, sizeof(d.DevName), name);
    DEVICE_INFO::SetText(d.Adress, sizeof(d.Adress), address);
    DEVICE_INFO::SetText(d.UserName, sizeof(d.UserName), "admin");
    DEVICE_INFO::SetText(d.PassWord, sizeof(d.PassWord), "12345");
    DEVICE_INFO::SetText(d.MAC, sizeof(d.MAC), "00:11:22:33:44:55");
    d.Port = port;
    d.OrgID = org;
    d.TotalChannel = 4;
    d.AlarmChannel = 2;
    d.DigitChannel = 1;
    d.DevFac = 1;
    d.DevType = 1;
    return d;
}

// With id left at 0, AddGroup assigns the next id and writes it back into the entry. A caller
// passes an id only to name a group for ModifyGroup.
static GroupEntry MakeGroup(int parent, const char *name, int id = 0)
{
    GroupEntry g;
    g.ParentID = parent;
    g.ID = id;
    g.SetName(name);
    return g;
}

QString tst_XmlDeviceInfo::writeFixture(const QByteArray &text)
{
    const QString path = m_dir.filePath(QStringLiteral("f%1/data.xml").arg(++m_files));
    // Opening a file for writing does not create its folder, so the folder has to be made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    // The QFile goes out of scope here, which flushes and closes it, so the caller can load the
    // path straight away.
    return path;
}

void tst_XmlDeviceInfo::newStoreWritesDeclarationGlobalIdAndDevice()
{
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    DEVICE_INFO d = MakeDevice("127.0.0.5", 8000, 0, "Cam & 1");
    d.bIp = 1;
    QVERIFY(store.AddDevice(&d));
    QCOMPARE(d.ID, 1u);
    // The counter holds the next id to give out, not the last one given: after device 1 it is 2,
    // and that is the value GlobalID gets in the file.
    QCOMPARE(store.NextId(), 2);

    QCOMPARE(store.SaveNow(), -101); // no path yet
    const QString path = m_dir.filePath("new-data.xml");
    // SetPath is enough for a store that starts empty; no Load is needed before the save.
    store.SetPath(path.toUtf8().constData());
    QCOMPARE(store.SaveNow(), 0);
    QCOMPARE(ReadAll(path),
             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n"
                        "<GlobalID ID=\"2\" />\n"
                        "<DeviceInfo>\n"
                        "    <Device ID=\"1\" bIp=\"1\" MAC=\"00:11:22:33:44:55\" DevName=\"Cam &amp; 1\" "
                        "Adress=\"127.0.0.5\" Port=\"8000\" UserName=\"admin\" PassWord=\"12345\" TotalChannel=\"4\" "
                        "DigitChannel=\"1\" AlarmChannel=\"2\" DevFac=\"1\" DevType=\"1\" OrgID=\"0\" />\n"
                        "</DeviceInfo>\n"));
    // A successful save lowers the flag; the failed one with -101 had not written anything.
    QVERIFY(!store.HasUnsavedChanges());
}

// Runs the round trip in both modes: an id-only store must not strip the attributes it does not
// read from a file it loaded.
void tst_XmlDeviceInfo::loadSaveIsByteIdentical_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("full record") << true;
    QTest::newRow("id only") << false;
}

void tst_XmlDeviceInfo::loadSaveIsByteIdentical()
{
    QFETCH(bool, full);
    const QString path = writeFixture(kFixture);
    XMLDeviceInfo store;
    store.SetFullRecord(full);
    QCOMPARE(store.Load(path.toUtf8().constData()), 0);
    QCOMPARE(store.SaveNow(), 0);
    QCOMPARE(ReadAll(path), QByteArray(kFixture));

    // Rewriting a device with its own values changes nothing either.
    DEVICE_INFO d;
    // In id-only mode a read leaves most fields untouched, so without this the struct would carry
    // undefined values into ModifyDevice.
    d.Clear();
    QCOMPARE(store.GetFirstDevice(&d), 0);
    QVERIFY(store.ModifyDevice(static_cast<int>(d.ID), &d));
    if (full)
        QCOMPARE(ReadAll(path), QByteArray(kFixture));
}

void tst_XmlDeviceInfo::readsDevicesAndSkipsBrokenOnes()
{
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    QCOMPARE(store.Load(writeFixture(kFixture).toUtf8().constData()), 0);

    DEVICE_INFO d;
    d.Clear();
    // A value that the file cannot supply; reading a device has to reset it to 0.
    d.RefCount = 9;
    QCOMPARE(store.GetFirstDevice(&d), 0);
    QCOMPARE(d.ID, 3u);
    QCOMPARE(QByteArray(d.DevName), QByteArray("Gate & Yard"));
    // The file has this value in single quotes with two entities, p&quot;w&lt;, which decode to
    // four characters.
    QCOMPARE(QByteArray(d.PassWord), QByteArray("p\"w<"));
    QCOMPARE(d.OrgID, 1);
    QCOMPARE(d.RefCount, 0);
    QCOMPARE(store.GetNextDevice(&d), 0);
    QCOMPARE(d.ID, 5u);
    // The literal is split because a c directly after \xbc would be taken as another hex digit of
    // the escape.
    QCOMPARE(QByteArray(d.DevName), QByteArray("K\xc3\xbc" "che"));
    QCOMPARE(d.bIp, 2);

    // The device without TotalChannel still counts as an element: only the
    // id and the port are read.
    DEVICE_INFO broken;
    // A separate, cleared struct is used so that the empty address and DevFac 0 below show what
    // was not read; d still holds the values of device 5.
    broken.Clear();
    QCOMPARE(store.GetNextDevice(&broken), 0);
    QCOMPARE(broken.ID, 7u);
    QCOMPARE(broken.Port, 8007);
    QCOMPARE(QByteArray(broken.Adress), QByteArray());
    QCOMPARE(broken.DevFac, 0);
    QCOMPARE(store.GetNextDevice(&d), 0);
    QCOMPARE(store.GetNextDevice(&d), -1);
    // Asked twice because the cursor has to stay at the end and not start over.
    QCOMPARE(store.GetNextDevice(&d), -1);

    QVERIFY(store.HasAddressPort("127.0.0.3", 8000));
    // Address and port have to match together: the address is in the list, but with port 8000.
    QVERIFY(!store.HasAddressPort("127.0.0.3", 8001));
    QVERIFY(!store.HasAddressPort("127.0.0.7", 8007)); // the broken one
    QVERIFY(store.HasMac("ddns-0005"));
    QVERIFY(store.HasDeviceName("root cam"));
    QVERIFY(!store.HasDeviceName("broken"));
    QCOMPARE(store.DeleteDevice(7), -1); // nothing reads as device 7

    int global = 0;
    QCOMPARE(store.ReadGlobalID(&global), 0);
    QCOMPARE(global, 12);
}

// An empty id column means that the fixture has no Device with that address; the test then expects
// to find only the device it adds itself.
void tst_XmlDeviceInfo::findDeviceElementByAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("id"); // empty: no element
    QTest::newRow("first device") << QByteArray("127.0.0.3") << QByteArray("3");
    QTest::newRow("last device") << QByteArray("127.0.0.9") << QByteArray("9");
    // This is the element without TotalChannel. HasAddressPort passes over it, but this search
    // looks at the elements themselves and finds it.
    QTest::newRow("an element that does not read as a device") << QByteArray("127.0.0.7") << QByteArray("7");
    // An empty address is compared like any other text and matches device 5, whose Adress is
    // empty.
    QTest::newRow("empty address") << QByteArray("") << QByteArray("5");
    // This row and the next add or drop one character, so a search that compared only the
    // beginning would wrongly answer a fixture device.
    QTest::newRow("longer address") << QByteArray("127.0.0.30") << QByteArray();
    QTest::newRow("shorter address") << QByteArray("127.0.0.") << QByteArray();
    QTest::newRow("a group's id is no address") << QByteArray("North") << QByteArray();
}

void tst_XmlDeviceInfo::findDeviceElementByAddress()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, id);
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    QCOMPARE(store.Load(writeFixture(kFixture).toUtf8().constData()), 0);
    // A later device with the same address does not take the place of the first.
    DEVICE_INFO twin = MakeDevice(address.constData(), 8100, 0);
    QVERIFY(store.AddDevice(&twin));
    const TiXmlElement *el = store.FindDeviceElementByAddress(address.constData());
    // No fixture element matches in this case, so the added twin is the one found, and once it is
    // deleted nothing is left to find. In the other case the twin stands later in the list and
    // must not be the answer.
    if (id.isEmpty()) {
        QVERIFY(el);
        QCOMPARE(QByteArray(el->Attribute("ID")), QByteArray::number(twin.ID));
        store.DeleteDevice(int(twin.ID));
        QVERIFY(!store.FindDeviceElementByAddress(address.constData()));
    } else {
        QVERIFY(el);
        QCOMPARE(QByteArray(el->Value()), QByteArray("Device"));
        QCOMPARE(QByteArray(el->Attribute("ID")), id);
    }
    QVERIFY(!store.FindDeviceElementByAddress(nullptr));
    QVERIFY(!XMLDeviceInfo().FindDeviceElementByAddress(address.constData()));
}

// SetFullRecord is not called, so the store works in its default mode: a device is written with
// its ID alone, and reading fills ID and resets RefCount but leaves other fields as the caller had
// them, shown here by Port 77.
void tst_XmlDeviceInfo::idOnlyModeKeepsOnlyIds()
{
    XMLDeviceInfo store;
    DEVICE_INFO d = MakeDevice("127.0.0.1", 8000, 0);
    d.ID = 42;
    QVERIFY(store.AddDevice(&d));
    const QString path = m_dir.filePath("idonly.xml");
    store.SetPath(path.toUtf8().constData());
    QCOMPARE(store.SaveNow(), 0);
    QVERIFY(ReadAll(path).contains("<Device ID=\"42\" />"));

    DEVICE_INFO back;
    back.Clear();
    back.Port = 77;
    back.RefCount = 5;
    QCOMPARE(store.GetFirstDevice(&back), 0);
    QCOMPARE(back.ID, 42u);
    QCOMPARE(back.Port, 77); // untouched
    QCOMPARE(back.RefCount, 0);
}

void tst_XmlDeviceInfo::groupsLandInPlace()
{
    // A document with only GlobalID and DeviceInfo gets OrgInfo after them.
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    DEVICE_INFO d = MakeDevice("127.0.0.1", 8000, 0);
    store.AddDevice(&d);
    // The device took id 1 and groups draw from the same counter, so Root gets 2, A 3, B 4, C 5
    // and Stray 6. The parent ids written out below rely on this order of adds, and GlobalID ends
    // at 7.
    GroupEntry root = MakeGroup(0, "Root");
    QVERIFY(store.AddGroup(&root));
    QCOMPARE(root.ID, 2);
    GroupEntry a = MakeGroup(2, "A");
    GroupEntry b = MakeGroup(3, "B");
    GroupEntry c = MakeGroup(4, "C");
    // No group has the id 999. The group is still added, at the top level of OrgInfo, and keeps
    // 999 as its OrgID.
    GroupEntry stray = MakeGroup(999, "Stray");
    store.AddGroup(&a);
    store.AddGroup(&b);
    store.AddGroup(&c);
    store.AddGroup(&stray);
    c.SetName("C renamed");
    // AddGroup had written id 5 into c, and ModifyGroup finds the element by it.
    QVERIFY(store.ModifyGroup(&c));
    GroupEntry unknown = MakeGroup(0, "x", 777);
    // An unknown id changes nothing: the expected file below has no such group, and the counter
    // did not move.
    QVERIFY(!store.ModifyGroup(&unknown));

    const QString path = m_dir.filePath("groups.xml");
    store.SetPath(path.toUtf8().constData());
    QCOMPARE(store.SaveNow(), 0);
    QCOMPARE(ReadAll(path),
             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n"
                        "<GlobalID ID=\"7\" />\n"
                        "<DeviceInfo>\n"
                        "    <Device ID=\"1\" bIp=\"0\" MAC=\"00:11:22:33:44:55\" DevName=\"cam\" Adress=\"127.0.0.1\" "
                        "Port=\"8000\" UserName=\"admin\" PassWord=\"12345\" TotalChannel=\"4\" DigitChannel=\"1\" "
                        "AlarmChannel=\"2\" DevFac=\"1\" DevType=\"1\" OrgID=\"0\" />\n"
                        "</DeviceInfo>\n"
                        "<OrgInfo>\n"
                        "    <Org ID=\"2\" OrgID=\"0\" OrgName=\"Root\">\n"
                        "        <Org ID=\"3\" OrgID=\"2\" OrgName=\"A\">\n"
                        "            <Org ID=\"4\" OrgID=\"3\" OrgName=\"B\">\n"
                        "                <Org ID=\"5\" OrgID=\"4\" OrgName=\"C renamed\" />\n"
                        "            </Org>\n"
                        "        </Org>\n"
                        "    </Org>\n"
                        "    <Org ID=\"6\" OrgID=\"999\" OrgName=\"Stray\" />\n"
                        "</OrgInfo>\n"));

    // A fresh store whose first add is a group: declaration, GlobalID, OrgInfo;
    // the first device then follows OrgInfo.
    XMLDeviceInfo fresh;
    fresh.SetFullRecord(true);
    GroupEntry g = MakeGroup(0, "R");
    fresh.AddGroup(&g);
    DEVICE_INFO d2 = MakeDevice("127.0.0.2", 1, 1);
    fresh.AddDevice(&d2);
    const QString path2 = m_dir.filePath("groups2.xml");
    fresh.SetPath(path2.toUtf8().constData());
    QCOMPARE(fresh.SaveNow(), 0);
    const QByteArray text = ReadAll(path2);
    // The group took id 1 and the device id 2, which leaves 3 for GlobalID.
    QVERIFY(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n<GlobalID ID=\"3\" />\n<OrgInfo>"));
    QVERIFY(text.indexOf("<DeviceInfo>") > text.indexOf("</OrgInfo>"));

    std::vector<GroupEntry> children;
    // With true as the last argument groups of deeper levels are included, parents before their
    // children: A, B, C. Group 2 itself is not in the result, and C is at index 2.
    QCOMPARE(store.GetChildGroups(2, &children, true), 0);
    QCOMPARE(int(children.size()), 3);
    QCOMPARE(children[2].ID, 5);
    QCOMPARE(QByteArray(children[2].Name), QByteArray("C renamed"));
    GroupEntry first;
    QCOMPARE(store.GetFirstGroup(&first), 0);
    QCOMPARE(first.ID, 2);
    // This walk stays on the top level: it goes from 2 straight to 6 and passes over the nested
    // groups 3, 4 and 5.
    QCOMPARE(store.GetNextGroup(&first), 0);
    QCOMPARE(first.ID, 6);
    QCOMPARE(store.GetNextGroup(&first), -1);
}

void tst_XmlDeviceInfo::deleteGroup_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("removeItself");
    QTest::addColumn<QList<int>>("groupsLeft");
    QTest::addColumn<QList<int>>("devicesLeft");

    // Fixture groups: 0 { 1 { 2 { 6 } }, 4 }; devices 3 in 1, 5 in 2, 7 in 0
    // (unreadable), 9 in 0.
    QTest::newRow("group with itself") << 1 << true << QList<int>{0, 4} << QList<int>{9};
    // Keeping the group does not keep its devices: device 3 sits directly in group 1 and is
    // removed, as is device 5 in the sub-group 2.
    QTest::newRow("sub-groups only") << 1 << false << QList<int>{0, 1, 4} << QList<int>{9};
    QTest::newRow("leaf with itself") << 6 << true << QList<int>{0, 1, 2, 4} << QList<int>{3, 5, 9};
    QTest::newRow("root, keep it") << 0 << false << QList<int>{0} << QList<int>{};
    // Nothing is removed, and the list shows the order the test collects: 6 comes before 4 because
    // a branch is followed down before the next sibling.
    QTest::newRow("unknown group") << 55 << true << QList<int>{0, 1, 2, 6, 4} << QList<int>{3, 5, 9};
}

void tst_XmlDeviceInfo::deleteGroup()
{
    QFETCH(int, group);
    QFETCH(bool, removeItself);
    QFETCH(QList<int>, groupsLeft);
    QFETCH(QList<int>, devicesLeft);

    XMLDeviceInfo store;
    store.SetFullRecord(true);
    QCOMPARE(store.Load(writeFixture(kFixture).toUtf8().constData()), 0);
    // The result is 0 even for the unknown group 55, and the unsaved flag is raised in that row
    // too, so neither tells whether something was removed.
    QCOMPARE(store.DeleteGroup(group, removeItself), 0);
    QVERIFY(store.HasUnsavedChanges());

    QList<int> groups;
    GroupEntry root;
    if (store.GetFirstGroup(&root) == 0) {
        groups << root.ID;
        std::vector<GroupEntry> all;
        // The root is not part of its own child list, so its id was put in front by hand.
        store.GetChildGroups(root.ID, &all, true);
        for (const GroupEntry &g : all)
            groups << g.ID;
    }
    QCOMPARE(groups, groupsLeft);

    QList<int> devices;
    DEVICE_INFO d;
    d.Clear();
    for (int r = store.GetFirstDevice(&d); r == 0; r = store.GetNextDevice(&d)) {
        // The element of device 7 fills only id and port, so TotalChannel is still 0 from the
        // Clear at the end of the previous pass. Without that Clear it would hold the value of
        // device 5 and be counted.
        if (d.TotalChannel != 0) // skip the unreadable one
            devices << int(d.ID);
        d.Clear();
    }
    QCOMPARE(devices, devicesLeft);
}

// A delete that finds no device must not cause a save. DeleteGroup leaves the flag alone here
// because the store has no OrgInfo; with OrgInfo present it raises the flag even for an unknown
// id.
void tst_XmlDeviceInfo::deleteUnknownDeviceKeepsFlag()
{
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    QCOMPARE(store.DeleteDevice(1), -1);
    QCOMPARE(store.DeleteGroup(1, true), 0); // no OrgInfo: nothing at all
    QVERIFY(!store.HasUnsavedChanges());
    QCOMPARE(store.Load(writeFixture(kFixture).toUtf8().constData()), 0);
    QCOMPARE(store.DeleteDevice(1234), -1);
    QVERIFY(!store.HasUnsavedChanges());
    QCOMPARE(store.DeleteDevice(3), 0);
    QVERIFY(store.HasUnsavedChanges());
    QVERIFY(!store.HasAddressPort("127.0.0.3", 8000));
}

// Devices and groups draw from one range of ids. The highest in use is 11, a nested group, so the
// next has to be 12 when GlobalID is absent, has no ID, or is behind with 5. A GlobalID of 30 is
// ahead and is taken as it is. The readResult column is what ReadGlobalID answers before a device
// is added.
void tst_XmlDeviceInfo::nextIdNeverReusesAnIdInUse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("readResult");
    QTest::addColumn<int>("newId");

    const QByteArray devices = "<DeviceInfo>\n"
                               "    <Device ID=\"4\" />\n"
                               "    <Device ID=\"8\" />\n"
                               "</DeviceInfo>\n"
                               "<OrgInfo>\n"
                               "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"r\">\n"
                               "        <Org ID=\"11\" OrgID=\"0\" OrgName=\"g\" />\n"
                               "    </Org>\n"
                               "</OrgInfo>\n";
    QTest::newRow("no GlobalID") << devices << -1 << 12;
    QTest::newRow("stale GlobalID") << ("<GlobalID ID=\"5\" />\n" + devices) << 0 << 12;
    QTest::newRow("GlobalID ahead") << ("<GlobalID ID=\"30\" />\n" + devices) << 0 << 30;
    QTest::newRow("GlobalID without ID") << ("<GlobalID />\n" + devices) << -401 << 12;
}

void tst_XmlDeviceInfo::nextIdNeverReusesAnIdInUse()
{
    QFETCH(QByteArray, file);
    QFETCH(int, readResult);
    QFETCH(int, newId);

    XMLDeviceInfo store;
    QCOMPARE(store.Load(writeFixture(file).toUtf8().constData()), 0);
    // A value that no row contains; it shows that a failed read leaves the caller's variable
    // alone.
    int global = -7;
    QCOMPARE(store.ReadGlobalID(&global), readResult);
    if (readResult != 0)
        QCOMPARE(global, -7);
    DEVICE_INFO d = MakeDevice("127.0.0.1", 1, 0);
    store.AddDevice(&d);
    QCOMPARE(int(d.ID), newId);
    GroupEntry g = MakeGroup(0, "next");
    store.AddGroup(&g);
    QCOMPARE(g.ID, newId + 1);
    QCOMPARE(store.ReadGlobalID(&global), 0);
    // After one device and one group the counter has moved by two, for example from 12 to 14.
    // GlobalID can now be read in each row, including those whose file lacked it.
    QCOMPARE(global, newId + 2);
}

void tst_XmlDeviceInfo::loadErrors()
{
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    QCOMPARE(store.Load(nullptr), -101);
    QCOMPARE(store.Load(m_dir.filePath("missing.xml").toUtf8().constData()), -102);
    // An empty file gives the same code as one that does not exist.
    QCOMPARE(store.Load(writeFixture("").toUtf8().constData()), -102);
    // A folder under the file's name is unreadable, not a file of its reported size.
    const QString folder = m_dir.filePath("folder/data.xml");
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(store.Load(folder.toUtf8().constData()), -102);
    // No element of it reads (a list cut short loads what comes before the cut).
    const QByteArray broken = "DeviceInfo: <Device ID=\"1\">";
    const QString brokenPath = writeFixture(broken);
    QCOMPARE(store.Load(brokenPath.toUtf8().constData()), -102);
    DEVICE_INFO d;
    QCOMPARE(store.GetFirstDevice(&d), -1);
    // A file that is there but does not read is never saved over: with
    // nothing to write it stays; the first write moves it aside.
    QVERIFY(store.IsFileKept());
    XMLDeviceInfo keptStore;
    keptStore.SetFullRecord(true);
    QCOMPARE(keptStore.Load(brokenPath.toUtf8().constData()), -102);
    // There are no changes to write, so the save is refused and the unreadable file stays where it
    // is.
    QCOMPARE(keptStore.SaveNow(), -102);
    DEVICE_INFO kept = MakeDevice("127.0.0.2", 8000, 0);
    QVERIFY(keptStore.AddDevice(&kept));
    // Now there is a device to write, so the old file is renamed and the new one takes its place;
    // the entries below look for the renamed copy and compare its bytes.
    QCOMPARE(keptStore.SaveNow(), 0);
    QVERIFY(!keptStore.IsFileKept());
    const QFileInfo brokenInfo(brokenPath);
    const QStringList aside = brokenInfo.dir().entryList({brokenInfo.fileName() + ".bad-*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile brokenFile(brokenInfo.dir().filePath(aside.first()));
    QVERIFY(brokenFile.open(QIODevice::ReadOnly));
    QCOMPARE(brokenFile.readAll(), broken);

    // A failed load of a missing file leaves an empty document; the first
    // add starts it.
    QCOMPARE(store.Load(m_dir.filePath("missing.xml").toUtf8().constData()), -102);
    // With no file at the path there is nothing to protect, and the mark from the earlier broken
    // file is gone.
    QVERIFY(!store.IsFileKept());
    DEVICE_INFO n = MakeDevice("127.0.0.1", 8000, 0);
    QVERIFY(store.AddDevice(&n));
    QCOMPARE(n.ID, 1u);
    QCOMPARE(store.SaveNow(), 0);
    XMLDeviceInfo again;
    again.SetFullRecord(true);
    // The device went to the path of the failed load, which the store had kept.
    QCOMPARE(again.Load(store.Path().c_str()), 0);
    QVERIFY(again.HasAddressPort("127.0.0.1", 8000));
}

// SaveTick answers 0 when a deferred save was made on this tick, an error code when it failed, and
// 1 otherwise. A save asked for with SaveSoon also answers 1, so the file and the flag have to
// show that it happened.
void tst_XmlDeviceInfo::saveSchedule()
{
    const QString path = writeFixture(kFixture);
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    QCOMPARE(store.Load(path.toUtf8().constData()), 0);
    QCOMPARE(store.SaveTick(), 1); // nothing waits

    // A deferred change is written on the 30th tick after it; a second change
    // during the wait does not restart the count.
    QCOMPARE(store.DeleteDevice(3), 0);
    // Runs ticks 1 to 29; the 30th is the single call after the loop. The second delete at tick 10
    // goes out with the same save, so by then both devices are gone from the file.
    for (int tick = 1; tick < 30; ++tick) {
        QCOMPARE(store.SaveTick(), 1);
        if (tick == 10)
            QCOMPARE(store.DeleteDevice(5), 0);
    }
    // After 29 ticks the file still has its first bytes.
    QCOMPARE(ReadAll(path), QByteArray(kFixture));
    QCOMPARE(store.SaveTick(), 0);
    QVERIFY(!store.HasUnsavedChanges());
    const QByteArray after = ReadAll(path);
    QVERIFY(!after.contains("ID=\"3\""));
    QVERIFY(!after.contains("ID=\"5\""));

    // SaveSoon: written at the next tick.
    DEVICE_INFO d = MakeDevice("127.0.0.77", 8000, 0);
    store.AddDevice(&d);
    store.SaveSoon();
    QCOMPARE(store.SaveTick(), 1);
    QVERIFY(ReadAll(path).contains("127.0.0.77"));
    QVERIFY(!store.HasUnsavedChanges());
}

void tst_XmlDeviceInfo::failedSaveIsRetried()
{
    const QString folder = m_dir.filePath("later");
    const QString path = folder + "/data.xml";
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    store.SetPath(path.toUtf8().constData());
    DEVICE_INFO d = MakeDevice("127.0.0.1", 8000, 0);
    store.AddDevice(&d);
    // The folder does not exist, and the store does not create it. The change stays in memory with
    // the flag raised, which is what later attempts work from.
    QCOMPARE(store.SaveNow(), -102);
    QVERIFY(store.HasUnsavedChanges());

    // Save-soon: tried at every tick until it works.
    store.SaveSoon();
    // These two ticks try and fail, yet answer 1 like a tick with nothing due; the flag below is
    // the sign of the failure.
    QCOMPARE(store.SaveTick(), 1);
    QCOMPARE(store.SaveTick(), 1);
    QVERIFY(store.HasUnsavedChanges());
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(store.SaveTick(), 1);
    QVERIFY(!store.HasUnsavedChanges());
    QVERIFY(ReadAll(path).contains("127.0.0.1"));

    // Deferred: a failed 30-tick save waits another 30 ticks.
    QVERIFY(QDir(folder).removeRecursively());
    store.DeleteDevice(static_cast<int>(d.ID));
    for (int tick = 1; tick < 30; ++tick)
        QCOMPARE(store.SaveTick(), 1);
    QCOMPARE(store.SaveTick(), -102);
    // The folder is back at once, but the count has started again: 29 more ticks write nothing,
    // which the check for the file proves, and the 30th saves.
    QVERIFY(QDir().mkpath(folder));
    for (int tick = 1; tick < 30; ++tick)
        QCOMPARE(store.SaveTick(), 1);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(store.SaveTick(), 0);
    QVERIFY(QFile::exists(path));
}

void tst_XmlDeviceInfo::saveThreadWritesAndStops()
{
    const QString path = m_dir.filePath("thread.xml");
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    store.SetPath(path.toUtf8().constData());
    // Ticks every 20 ms, so that a deferred save comes after 30 ticks, about 600 ms, and the test
    // stays short.
    store.SetTickInterval(20);
    store.StartSaveThread();
    QVERIFY(store.IsSaveThreadRunning());
    DEVICE_INFO d = MakeDevice("127.0.0.1", 8000, 0);
    store.AddDevice(&d);
    store.SaveSoon();
    // The file is written on another thread, so the state has to be waited for and cannot be
    // checked at once.
    WAIT_VERIFY(QFile::exists(path));
    WAIT_VERIFY(!store.HasUnsavedChanges());

    // Deferred: the 30th tick writes it (about 0.6 s at this interval).
    store.DeleteDevice(static_cast<int>(d.ID));
    WAIT_VERIFY(!ReadAll(path).contains("127.0.0.1"));

    // With a pause of 60 seconds between ticks, a stop that waited for the pause to end could take
    // up to a minute. The limit of 30 seconds below is half of that, so passing it shows that the
    // thread is woken early.
    store.SetTickInterval(60000);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(store.StopSaveThread(), 0);
    QVERIFY(!store.IsSaveThreadRunning());
    QVERIFY(timer.elapsed() < 30000); // not the whole pause
}

void tst_XmlDeviceInfo::failedSaveLeavesTargetAndNoTempFile()
{
    // The target is a folder: the write goes to a temporary file whose
    // rename fails; the target stays and the temporary file is gone.
    const QString folder = m_dir.filePath("atomic");
    // Creates data.xml itself as a directory, not only its parent.
    QVERIFY(QDir().mkpath(folder + "/data.xml"));
    XMLDeviceInfo store;
    store.SetPath((folder + "/data.xml").toUtf8().constData());
    DEVICE_INFO d = MakeDevice("127.0.0.1", 8000, 0);
    store.AddDevice(&d);
    QCOMPARE(store.SaveNow(), -102);
    QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"data.xml"});
    QVERIFY(QFileInfo(folder + "/data.xml").isDir());

    // A good save replaces the whole file and leaves nothing beside it.
    const QString path = writeFixture(kFixture);
    XMLDeviceInfo other;
    other.SetFullRecord(true);
    QCOMPARE(other.Load(path.toUtf8().constData()), 0);
    QCOMPARE(other.DeleteGroup(1, true), 0);
    QCOMPARE(other.SaveNow(), 0);
    // The fixture has a folder of its own, so a single entry means that no temporary file was
    // left.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"data.xml"});
    TiXmlDocument doc;
    // Reads the result with TinyXML directly, so the check does not depend on the store's own
    // loading.
    QVERIFY(doc.LoadFile(path.toUtf8().constData()));
}

// The slots defined further down still run, because moc takes the list from the class declaration
// and not from the place of the definitions.
QTEST_GUILESS_MAIN(tst_XmlDeviceInfo)
#include "tst_xmldeviceinfo.moc"

void tst_XmlDeviceInfo::emptyListIsAWholeDocument()
{
    // The first start with no device list, and a list emptied by a user
    // card: each is written as a document every XML reader takes, and read
    // back as an empty list with its next id.
    const QString missing = m_dir.filePath("first/data.xml");
    // Makes the folder alone; the file is absent, so Load gives -102 but keeps the path.
    QVERIFY(QDir().mkpath(QFileInfo(missing).path()));
    XMLDeviceInfo first;
    first.SetFullRecord(true);
    QCOMPARE(first.Load(missing.toUtf8().constData()), -102);
    // Succeeds although nothing was added: an empty store still writes the declaration, the mark
    // and a GlobalID of 1.
    QCOMPARE(first.SaveNow(), 0);
    const QByteArray written = ReadAll(missing);
    QCOMPARE(written, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n"
                                 "<GlobalID ID=\"1\" />\n"));
    QVERIFY(platform::HasStoreMark(written));
    TiXmlDocument doc;
    QVERIFY(doc.Parse(written.constData(), nullptr, TIXML_ENCODING_UTF8) || !doc.Error());
    QVERIFY(!doc.Error());
    // A declaration and a comment alone would leave the document without an element; GlobalID is
    // what gives it one.
    QVERIFY(doc.RootElement());

    XMLDeviceInfo again;
    again.SetFullRecord(true);
    QCOMPARE(again.Load(missing.toUtf8().constData()), 0);
    DEVICE_INFO d;
    QCOMPARE(again.GetFirstDevice(&d), -1);
    int next = 0;
    QCOMPARE(again.ReadGlobalID(&next), 0);
    QCOMPARE(next, 1);
    // Saving the list that was read back gives the same bytes, so the next id does not creep up
    // with each start.
    QCOMPARE(again.SaveNow(), 0);
    QCOMPARE(ReadAll(missing), written);

    const QString emptied = writeFixture(kFixture);
    XMLDeviceInfo card;
    QCOMPARE(card.Load(emptied.toUtf8().constData()), 0);
    // Empties the four devices and the groups that were loaded; the save then has to leave a file
    // that still parses and still has its GlobalID.
    card.Clear();
    QCOMPARE(card.SaveNow(), 0);
    TiXmlDocument cleared;
    cleared.Parse(ReadAll(emptied).constData(), nullptr, TIXML_ENCODING_UTF8);
    QVERIFY(!cleared.Error());
    QVERIFY(cleared.FirstChildElement("GlobalID"));
}

void tst_XmlDeviceInfo::damagedDeclarationGetsOneMark_data()
{
    QTest::addColumn<QByteArray>("declaration");
    QTest::addColumn<bool>("loads");
    // A value that holds a line end.
    QTest::newRow("a line end in the version") << QByteArray("<?xml version=\"1.0\nx\" encoding=\"UTF-8\" ?>\n") << true;
    QTest::newRow("a line end in standalone, CR LF")
        << QByteArray("<?xml version=\"1.0\" standalone=\"ye\r\ns\" ?>\r\n") << true;
    // A quote not closed on its line: the value runs into the next one,
    // with the "?>" that should have ended the declaration.
    QTest::newRow("an unclosed quote, closed on the next line")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes ?>\n<Note a=\" ?>\n") << true;
    QTest::newRow("an unclosed quote and \"?>\" on one line, a byte-order mark")
        << QByteArray("\xEF\xBB\xBF<?xml version='1.0?> <Note a=' ?>\n") << true;
    // Marked by an earlier version, whose marks went into the value.
    QTest::newRow("marks inside the value")
        << QByteArray("<?xml version=\"1.0\n<!--ORV3 stored text: UTF-8-->\n<!--ORV3 stored text: UTF-8-->\nx\" ?>\n")
        << true;
    // A quote never closed: the parser takes the whole rest of the file for
    // its value and reads no list, so the file does not load and is kept.
    QTest::newRow("a quote never closed") << QByteArray("<?xml version='1.0\" encoding=\"UTF-8\" ?>\n") << false;
}

void tst_XmlDeviceInfo::damagedDeclarationGetsOneMark()
{
    // Saved, changed and saved again, the file carries one mark of its
    // own, where it reads as the program's, and keeps its devices.
    QFETCH(QByteArray, declaration);
    QFETCH(bool, loads);
    const QByteArray body = "<GlobalID ID=\"12\" />\n<DeviceInfo>\n    <Device ID=\"3\" bIp=\"0\" MAC=\"\" DevName=\"Gate\" "
                            "Adress=\"127.0.0.3\" Port=\"8000\" UserName=\"\" PassWord=\"\" TotalChannel=\"4\" "
                            "DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"1\" OrgID=\"0\" />\n"
                            "</DeviceInfo>\n";
    const QString path = writeFixture(declaration + body);
    // The store refuses to save here because it has no changes and the file did not read, so the
    // bytes on disk must be the ones written above.
    if (!loads) {
        XMLDeviceInfo store;
        store.SetFullRecord(true);
        QCOMPARE(store.Load(path.toUtf8().constData()), -102);
        QVERIFY(store.IsFileKept());
        QCOMPARE(store.SaveNow(), -102);
        QCOMPARE(ReadAll(path), declaration + body);
        return;
    }
    // Marks that are part of a damaged value stay there as text. The row that has two of them
    // expects 2 + 1 = 3 after a save, the other rows 0 + 1 = 1.
    const int inValue = declaration.count(platform::kXmlStoreMark);
    // Each round loads what the one before saved and adds a device on port 8001, 8002 or 8003, so
    // round 3 checks for the first two. A store that added another mark with each save would be
    // one over in round 2.
    for (int round = 1; round <= 3; ++round) {
        XMLDeviceInfo store;
        store.SetFullRecord(true);
        QCOMPARE(store.Load(path.toUtf8().constData()), 0);
        QVERIFY(store.HasAddressPort("127.0.0.3", 8000));
        for (int added = 1; added < round; ++added)
            QVERIFY2(store.HasAddressPort("127.0.0.9", 8000 + added), qPrintable(QString::number(added)));
        DEVICE_INFO d = MakeDevice("127.0.0.9", 8000 + round, 0);
        QVERIFY(store.AddDevice(&d));
        QCOMPARE(store.SaveNow(), 0);
        const QByteArray saved = ReadAll(path);
        QCOMPARE(saved.count(platform::kXmlStoreMark), inValue + 1);
        QVERIFY2(platform::HasStoreMark(saved), saved.constData());
        // Unchanged, it is not written again.
        QCOMPARE(store.SaveNow(), 0);
        QCOMPARE(ReadAll(path), saved);
    }
}
