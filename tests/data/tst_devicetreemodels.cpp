// The device tree models over a data manager loaded from a small data.xml.
#include "devicetreefixture.h"
#include "data/datamanager.h"
#include "data/mydevicefiltermodel.h"
#include "data/mydevicelistmodel.h"
#include "data/mydevicelistmodemodel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Groups: 0 Root { 1 North { 2 Hall { 3 Deep } }, 4 South, 5 Empty }, 6 Lost
// (its parent 99 does not exist).
// Devices: 10 in Deep (type 1, 4 channels, 2 alarm inputs); 11 unnamed and
// 12 in South (type 4 and type 2); 13 in Lost; 14 in Root.
const char kData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<GlobalID ID=\"20\" />\n"
    "<DeviceInfo>\n"
    "    <Device ID=\"10\" bIp=\"0\" MAC=\"\" DevName=\"Deep cam\" Adress=\"127.0.0.10\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"2\" DevFac=\"0\" DevType=\"1\" OrgID=\"3\" />\n"
    "    <Device ID=\"11\" bIp=\"0\" MAC=\"\" DevName=\"\" Adress=\"127.0.0.11\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"2\" DigitChannel=\"0\" AlarmChannel=\"1\" DevFac=\"0\" DevType=\"4\" OrgID=\"4\" />\n"
    "    <Device ID=\"12\" bIp=\"0\" MAC=\"\" DevName=\"South B\" Adress=\"127.0.0.12\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"2\" OrgID=\"4\" />\n"
    "    <Device ID=\"13\" bIp=\"0\" MAC=\"\" DevName=\"Lost cam\" Adress=\"127.0.0.13\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"6\" />\n"
    "    <Device ID=\"14\" bIp=\"0\" MAC=\"\" DevName=\"Root cam\" Adress=\"127.0.0.14\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"0\" />\n"
    "</DeviceInfo>\n"
    "<OrgInfo>\n"
    "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
    "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\">\n"
    "            <Org ID=\"2\" OrgID=\"1\" OrgName=\"Hall\">\n"
    "                <Org ID=\"3\" OrgID=\"2\" OrgName=\"Deep\" />\n"
    "            </Org>\n"
    "        </Org>\n"
    "        <Org ID=\"4\" OrgID=\"0\" OrgName=\"South\" />\n"
    "        <Org ID=\"5\" OrgID=\"0\" OrgName=\"Empty\" />\n"
    "    </Org>\n"
    "    <Org ID=\"6\" OrgID=\"99\" OrgName=\"Lost\" />\n"
    "</OrgInfo>\n";

// The tree as text: "name[letter](children)" depth first.
QString Dump(const QAbstractItemModel *m, const QModelIndex &parent = QModelIndex())
{
    // An empty model gives an empty string, which is what the tests expect when a mode or filter
    // shows nothing. The kind letter comes from TreeItemKindRole and its brackets are left out
    // when the role is empty, so the same function serves the shared list model ("Deep cam[E]")
    // and the page models ("Deep cam").
    QStringList parts;
    for (int row = 0; row < m->rowCount(parent); ++row) {
        const QModelIndex i = m->index(row, 0, parent);
        QString s = i.data().toString();
        const QString letter = i.data(TreeItemKindRole).toString();
        if (!letter.isEmpty())
            s += QLatin1Char('[') + letter + QLatin1Char(']');
        // Parentheses appear only around existing children, so a device shown as a leaf reads
        // "South B" and not "South B()". A test can therefore tell leaf devices from devices with
        // channels by the text alone.
        if (m->rowCount(i) > 0)
            s += QLatin1Char('(') + Dump(m, i) + QLatin1Char(')');
        parts << s;
    }
    return parts.join(QLatin1Char(' '));
}

// Every item's record matches its place: kind, ids, and channel numbers in row order.
bool RecordsConsistent(const QAbstractItemModel *m, const QModelIndex &parent = QModelIndex(), int deviceId = 0)
{
    // deviceId carries the id of the nearest device above down the recursion. A group passes on
    // what it was given, a device replaces it with its own id, and a channel must hold exactly
    // that id. With device 10, the children of "Deep cam" are checked against 10.
    for (int row = 0; row < m->rowCount(parent); ++row) {
        const QModelIndex i = m->index(row, 0, parent);
        const TreeItemInfo *info = TreeItemInfoOf(i);
        // An item without a record fails at once, since the lines below read through the pointer.
        if (!info)
            return false;
        if (info->kind == TreeItemInfo::Channel && info->id != deviceId)
            return false;
        if (!RecordsConsistent(m, i, info->kind == TreeItemInfo::Device ? info->id : deviceId))
            return false;
    }
    return true;
}

// Emits the device signals that the tree models listen to. It is handed to
// CDeviceTreeModel::SetDeviceSignalSource before a model is constructed, after which emitting a
// signal here drives the model's slots without calling them directly.
class SignalSource : public QObject
{
    Q_OBJECT
signals:
    void sig_AddDevice(long deviceId);
    void sig_DelDevice(long deviceId, long groupId);
    void sig_UpdateDevice(long deviceId);
};

// The configuration controller's two channel-name signals.
class ConfigureSource : public QObject
{
    Q_OBJECT
signals:
    void sig_RefreshChannelName(long deviceId);
    void sig_deviceLogined(long deviceId);
};

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and again for each data row,
// so each case starts from the same five devices and may change the store freely. The shared
// models are singletons that come into being on the first GetInstance() of a case, while page
// models are locals that die with the test body.
class TestDeviceTreeModels : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Borrowed singleton, usable only between init() and cleanup(). The tests change the store
    // through it and then call the model's slot, because a store change alone is not expected to
    // alter a tree.
    CDataManager *m_dm = nullptr;

    // Changes a stored device by editing a copy and handing that to ModifyDevice. It touches the
    // store only; the caller must still call or signal the model's update. A failing check in here
    // returns from this helper, not from the test that called it, though the test is still marked
    // as failed.
    void Modify(int id, const std::function<void(DEVICE_INFO &)> &change)
    {
        DEVICE_INFO *d = m_dm->GetDevice(id);
        QVERIFY(d);
        DEVICE_INFO copy = *d;
        // GetDevice hands out a reference that must be given back with Release. The values are
        // already in the copy, so the reference is returned before the store is modified.
        d->Release();
        change(copy);
        QCOMPARE(m_dm->ModifyDevice(id, &copy), 0);
    }

private slots:
    void init()
    {
        // m_dir lives as long as the test object, so the folder is already there from the second
        // case on. mkpath accepts an existing folder, and Truncate replaces the old file contents.
        const QString folder = m_dir.filePath(QStringLiteral("admin"));
        QDir().mkpath(folder);
        QFile f(folder + QLatin1String("/data.xml"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(kData);
        // QFile buffers its writes, so the file has to be closed before the manager reads it.
        f.close();
        m_dm = CDataManager::GetInstance();
        m_dm->m_userName = QStringLiteral("admin");
        m_dm->m_userFolder = folder;
        m_dm->LoadGroups();
        m_dm->LoadDevices();
        // Counts stored devices, not visible ones: device 13 is loaded too, although its group
        // leads to no root and the trees leave it out.
        QCOMPARE(m_dm->DeviceCount(), 5);
    }

    // Released from the outside in: the filter model uses the list model as its source, and the
    // list model is built from the data manager. Any other order would leave a model standing on
    // something already released. This also runs after cases that never created the filter or the
    // list model.
    void cleanup()
    {
        CMyDeviceFilterModel::ReleaseInstance();
        CMyDeviceListModel::ReleaseInstance();
        CDataManager::ReleaseInstance();
        m_dm = nullptr;
    }

    void buildsGroupChainsTopDown()
    {
        CMyDeviceListModel *m = CMyDeviceListModel::GetInstance();
        // Shows which items a build makes. Group 5 is absent because no device needs it, and
        // device 13 because its group's parent 99 does not exist. Device 11 has no name and shows
        // its address. The letters are R for a group, D for a type 4 device, E for other devices
        // and C for a channel.
        QCOMPARE(Dump(m),
                 QStringLiteral("Root[R](North[R](Hall[R](Deep[R](Deep cam[E](Channel1[C] Channel2[C] Channel3[C] "
                                "Channel4[C])))) South[R](127.0.0.11[D](Channel1[C] Channel2[C]) "
                                "South B[E](Channel1[C])) Root cam[E](Channel1[C]))"));
        QVERIFY(RecordsConsistent(m));
        QCOMPARE(m->RootItem()->row(), 0);
        const QModelIndex device = FindItemByText(m, QStringLiteral("Deep cam"));
        const TreeItemInfo *info = TreeItemInfoOf(device);
        QCOMPARE(info->kind, int(TreeItemInfo::Device));
        QCOMPARE(info->id, 10);
        QCOMPARE(info->outputOn, 0);
        QCOMPARE(info->item, nullptr);
        QVERIFY(device.flags() & Qt::ItemIsEditable);
        QVERIFY(!(device.flags() & Qt::ItemIsDragEnabled));
        // Channel numbers in the records count from 0 while the texts count from 1: row 2 holds
        // channel 2 and reads "Channel3".
        const QModelIndex channel = m->index(2, 0, device);
        QCOMPARE(TreeItemInfoOf(channel)->channel, 2);
        QCOMPARE(TreeItemInfoOf(channel)->kind, int(TreeItemInfo::Channel));
        QVERIFY(channel.flags() & Qt::ItemIsDragEnabled);
        // The mask covers both flags, so the check fails if a group had either of them. In this
        // tree devices can be edited and channels dragged, but groups neither.
        QVERIFY(!(FindItemByText(m, QStringLiteral("North")).flags() & (Qt::ItemIsEditable | Qt::ItemIsDragEnabled)));
        QCOMPARE(m->supportedDragActions(), Qt::CopyAction);
    }

    // The group column is the one passed to the slot, which matters only when the store can no
    // longer tell where the device belongs.
    void deleteDevice_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("group");
        QTest::addColumn<bool>("fromStore"); // deleted from the data manager first
        QTest::addColumn<QString>("tree");
        // Deleting device 10 empties Deep, which empties Hall, which empties North, so the whole
        // chain goes. Root stays because it has other children.
        QTest::newRow("last of a chain takes its top group") << 10 << 3 << true
            << "Root(South(127.0.0.11 South B) Root cam)";
        // Group 0 is not the device's group, but the device is still stored with group 3, and the
        // item is found there.
        QTest::newRow("still stored: found under its group") << 10 << 0 << false
            << "Root(South(127.0.0.11 South B) Root cam)";
        QTest::newRow("one of two") << 12 << 4 << true << "Root(North(Hall(Deep(Deep cam))) South(127.0.0.11) Root cam)";
        QTest::newRow("directly under the root") << 14 << 0 << true
            << "Root(North(Hall(Deep(Deep cam))) South(127.0.0.11 South B))";
        // The store has already dropped device 12, so the given group 1 is all there is to go by.
        // North does not hold the device, and the tree must stay as it was.
        QTest::newRow("wrong group") << 12 << 1 << true
            << "Root(North(Hall(Deep(Deep cam))) South(127.0.0.11 South B) Root cam)";
        QTest::newRow("unknown device") << 77 << 4 << false
            << "Root(North(Hall(Deep(Deep cam))) South(127.0.0.11 South B) Root cam)";
    }

    void deleteDevice()
    {
        QFETCH(int, device);
        QFETCH(int, group);
        QFETCH(bool, fromStore);
        QFETCH(QString, tree);
        CMyDeviceListModeModel m(ListType4Devices | ListOtherDevices); // devices without children
        // With the device gone from the store, the slot has to manage with the group id it
        // receives.
        if (fromStore)
            m_dm->DeleteDevice(device);
        m.slot_DelDevice(device, group);
        QString dump = Dump(&m);
        QCOMPARE(dump, tree);
        QVERIFY(RecordsConsistent(&m));
    }

    void deleteGroup_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("tree");
        // Group 0 loses its children, but its own item must survive.
        QTest::newRow("root keeps its item") << 0 << "Root";
        // Hall takes Deep and the device with it. North is then empty and disappears too, as it
        // does when its last device is deleted.
        QTest::newRow("only child of an only child") << 2 << "Root(South(127.0.0.11 South B) Root cam)";
        QTest::newRow("group with siblings") << 4 << "Root(North(Hall(Deep(Deep cam))) Root cam)";
        // Group 5 is stored but never got an item, so deleting it must leave the tree alone.
        QTest::newRow("group without item") << 5
            << "Root(North(Hall(Deep(Deep cam))) South(127.0.0.11 South B) Root cam)";
    }

    void deleteGroup()
    {
        QFETCH(int, group);
        QFETCH(QString, tree);
        CMyDeviceListModeModel m(ListType4Devices | ListOtherDevices);
        m.slot_DelGroup(group);
        QCOMPARE(Dump(&m), tree);
        QVERIFY(m.RootItem());
        // The root stays usable: a device added later hangs under it again.
        m.slot_AddDevice(14);
        // This matters most in the row for group 0, where the device was removed with the rest and
        // has to reappear under the kept root. The slot can still add it because only the model
        // was told of the deletion, not the store.
        QVERIFY(FindItemByText(&m, QStringLiteral("Root cam")).isValid());
    }

    void updateDevice()
    {
        CMyDeviceListModel *m = CMyDeviceListModel::GetInstance();
        // Item pointers are kept across the updates on purpose: comparing them later shows whether
        // an item was changed in place or replaced.
        QStandardItem *device = m->itemFromIndex(FindItemByText(m, QStringLiteral("Deep cam")));
        QStandardItem *firstChannel = device->child(0);
        Modify(10, [](DEVICE_INFO &d) { DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, "Renamed"); });
        m->slot_UpDateDevice(10);
        QCOMPARE(device->text(), QStringLiteral("Renamed"));
        // Compares pointers, not texts. The device still has 4 channels and 4 child rows, so a new
        // name must not cost it its children.
        QCOMPARE(device->child(0), firstChannel); // children kept
        // Now 8 channels stand against 4 child rows, so the children have to be made anew while
        // the device item itself remains. firstChannel is not used after this point, since the row
        // behind it may be gone.
        Modify(10, [](DEVICE_INFO &d) { d.TotalChannel = 8; });
        m->slot_UpDateDevice(10);
        QCOMPARE(device->rowCount(), 8);
        QCOMPARE(device->child(7)->text(), QStringLiteral("Channel8"));
        QVERIFY(RecordsConsistent(m));
        Modify(10, [](DEVICE_INFO &d) { DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, ""); });
        m->slot_UpDateDevice(10);
        // Clearing the name brings back the address, the same fallback a build uses for an unnamed
        // device.
        QCOMPARE(device->text(), QStringLiteral("127.0.0.10"));
    }

    // Moved to another group (another program's change merged in): the item
    // leaves the old group, with the groups it leaves empty, and stands
    // under its own.
    void updateDeviceFollowsItsGroup()
    {
        CMyDeviceListModeModel m(ListType4Devices | ListOtherDevices);
        Modify(10, [](DEVICE_INFO &d) { d.OrgID = 4; });
        m.slot_UpDateDevice(10);
        // The device is appended after the devices already in South, and Deep, Hall and North
        // vanish because nothing is left in them.
        QCOMPARE(Dump(&m), QStringLiteral("Root(South(127.0.0.11 South B Deep cam) Root cam)"));
        QVERIFY(RecordsConsistent(&m));
        // Moves the device directly under the root. South keeps its two other devices and
        // therefore stays, unlike the chain in the first move.
        Modify(10, [](DEVICE_INFO &d) { d.OrgID = 0; });
        m.slot_UpDateDevice(10);
        QCOMPARE(Dump(&m), QStringLiteral("Root(South(127.0.0.11 South B) Root cam Deep cam)"));
        QVERIFY(RecordsConsistent(&m));
    }

    void modeModelRebuildsWhenChildrenDifferFromChannels()
    {
        // Neither device flag is set, yet the devices appear: asking for video channels brings
        // their devices along.
        CMyDeviceListModeModel m(ListVideoChannels | ListAlarmInputs);
        QStandardItem *device = m.itemFromIndex(FindItemByText(&m, QStringLiteral("Deep cam")));
        QCOMPARE(device->rowCount(), 6); // 4 channels and 2 alarm inputs
        m.slot_UpDateDevice(10); // 6 children, 4 channels: rebuilt every time
        // Still 6 and not 12, so the old children are removed before the new ones are added. The
        // device pointer taken before the update remains usable.
        QCOMPARE(device->rowCount(), 6);
        // Alarm inputs follow the video channels. With 4 channels, row 4 is the first input and
        // row 5 the second.
        QCOMPARE(device->child(4)->text(), QStringLiteral("AlarmChannel1"));
        // Both sorts of child are channel records under the same device; channelKind tells them
        // apart, 0 for an alarm input and 1 for a video channel.
        QCOMPARE(TreeItemInfoOf(device->child(4))->channelKind, 0);
        QCOMPARE(TreeItemInfoOf(device->child(1))->channelKind, 1);
        QVERIFY(RecordsConsistent(&m));
    }

    void channelNames()
    {
        CMyDeviceListModel *m = CMyDeviceListModel::GetInstance();
        CMyDeviceListModeModel mode(ListVideoChannels | ListAlarmInputs);
        QStandardItem *device = m->itemFromIndex(FindItemByText(m, QStringLiteral("Deep cam")));
        QStandardItem *modeDevice = mode.itemFromIndex(FindItemByText(&mode, QStringLiteral("Deep cam")));

        // Without a main-tree item nothing changes.
        m->slot_RefreshChannelName(10);
        mode.slot_RefreshChannelName(10);
        QCOMPARE(device->child(0)->text(), QStringLiteral("Channel1"));
        QCOMPARE(modeDevice->child(0)->text(), QStringLiteral("Channel1"));

        DEVICE_INFO *d = m_dm->GetDevice(10);
        // Registers the shared tree's item on the stored device. The page model's refresh depends
        // on it as well, although the item is not in that model's own tree.
        d->SetTreeItem(device);
        d->Release();
        // No block stored: default texts, or empty ones in a page's tree.
        m->slot_RefreshChannelName(10);
        mode.slot_RefreshChannelName(10);
        QCOMPARE(device->child(1)->text(), QStringLiteral("Playback.Channel2"));
        QCOMPARE(modeDevice->child(1)->text(), QString());
        // A refresh of names touches the video rows only; the alarm input after the 4 channels
        // keeps its text.
        QCOMPARE(modeDevice->child(4)->text(), QStringLiteral("AlarmChannel1"));

        ChannelNameBlock block;
        // Zeroing the block makes each name an empty string, so entries 2 and 3 stay empty while 0
        // and 1 are filled below.
        memset(&block, 0, sizeof block);
        qstrncpy(block.entries[0].szName, "Door", sizeof block.entries[0].szName);
        memset(block.entries[1].szName, 'x', sizeof block.entries[1].szName); // no terminator
        QCOMPARE(m_dm->SetChannelNames(10, &block), 0);
        m->slot_RefreshChannelName(10);
        mode.slot_RefreshChannelName(10);
        QCOMPARE(device->child(0)->text(), QStringLiteral("Door"));
        // With no terminator in the entry, reading has to stop at the end of the array. The
        // expected length of 128 is the whole of szName, with nothing taken from the entry behind
        // it.
        QCOMPARE(device->child(1)->text(), QString(128, QLatin1Char('x')));
        QCOMPARE(device->child(2)->text(), QString()); // an empty stored name after a refresh
        QCOMPARE(modeDevice->child(0)->text(), QStringLiteral("Door"));
        // Row 5 lies beyond the 4 video channels, so the name block must not reach it.
        QCOMPARE(modeDevice->child(5)->text(), QStringLiteral("AlarmChannel2"));

        // A tree built with the block shows the names, and defaults where empty.
        CMyDeviceListModeModel later(ListVideoChannels);
        QStandardItem *laterDevice = later.itemFromIndex(FindItemByText(&later, QStringLiteral("Deep cam")));
        QCOMPARE(laterDevice->child(0)->text(), QStringLiteral("Door"));
        // Entry 2 is empty in the block. A build falls back to "Channel3" here, whereas the
        // refresh above left the text of the same row empty.
        QCOMPARE(laterDevice->child(2)->text(), QStringLiteral("Channel3"));
    }

    // The mode numbers are combined flags. 5 is 4 + 1, video channels plus the devices that are
    // not of type 4, and 15 sets all four bits. The trees carry no letters, since page models
    // report no kind.
    void listModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("tree");
        QTest::newRow("2: type 4 only, leaves") << 2 << "Root(South(127.0.0.11))";
        QTest::newRow("5: others with channels") << 5
            << "Root(North(Hall(Deep(Deep cam(Channel1 Channel2 Channel3 Channel4)))) South(South B(Channel1)) "
               "Root cam(Channel1))";
        QTest::newRow("15: all, channels and inputs") << 15
            << "Root(North(Hall(Deep(Deep cam(Channel1 Channel2 Channel3 Channel4 AlarmChannel1 AlarmChannel2)))) "
               "South(127.0.0.11(Channel1 Channel2 AlarmChannel1) South B(Channel1)) Root cam(Channel1))";
        // Alarm inputs do not bring their devices along as video channels do, so not even the root
        // appears.
        QTest::newRow("8 alone: nothing") << 8 << "";
    }

    void listModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, tree);
        CMyDeviceListModeModel m(mode);
        QCOMPARE(Dump(&m), tree);
        QVERIFY(RecordsConsistent(&m));
        if (mode == 2) {
            // Device 11 has no name and is looked up by its address. As a leaf in this mode it can
            // be dragged but not edited, the reverse of devices in the shared tree.
            const QModelIndex dvr = FindItemByText(&m, QStringLiteral("127.0.0.11"));
            QVERIFY(dvr.flags() & Qt::ItemIsDragEnabled);
            QVERIFY(!(dvr.flags() & Qt::ItemIsEditable));
        }
        // Changing the mode rebuilds; the same mode keeps the items.
        QStandardItem *root = m.RootItem();
        m.slot_changeListMode(mode);
        // The same root pointer means that the call did not rebuild. A needless rebuild would
        // throw away items that callers still point to.
        QCOMPARE(m.RootItem(), root);
        m.slot_changeListMode(15);
        QCOMPARE(m.rowCount(), 1);
        QVERIFY(RecordsConsistent(&m));
    }

    // A rebuilt tree reaches its views as one new row, its root, whatever it holds: a row told per device and
    // channel costs a view or filter a pass over the rows of its group for each one.
    void rebuildTellsViewsOneRow_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("15: all, channels and inputs") << 15;
        QTest::newRow("4: channels") << 4;
    }
    void rebuildTellsViewsOneRow()
    {
        QFETCH(int, mode);
        // Starts in mode 2, which neither data row uses, so that the call below really changes the
        // mode. The spy is attached after construction and counts the rebuild alone.
        CMyDeviceListModeModel m(2);
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        m.slot_changeListMode(mode);
        QCOMPARE(inserted.count(), 1);
        // The first argument of rowsInserted is the parent; an invalid index means that the row
        // was added at the top level, which makes it the root.
        QCOMPARE(inserted.at(0).at(0).toModelIndex(), QModelIndex());
        QVERIFY(FindItemByText(&m, QStringLiteral("Deep cam")).isValid());
        QVERIFY(RecordsConsistent(&m));
        // The lookups the slots use find what the build filed.
        const QModelIndex deep = FindItemByText(&m, QStringLiteral("Deep cam"));
        QCOMPARE(m.FindDeviceItem(10, 0), m.itemFromIndex(deep));
        m.slot_DelDevice(10, 0);
        QVERIFY(!FindItemByText(&m, QStringLiteral("Deep cam")).isValid());
        // Deleting must clear the lookup as well as the row, otherwise the lookup would return a
        // pointer to a deleted item.
        QCOMPARE(m.FindDeviceItem(10, 0), nullptr);
    }

    void addDevice()
    {
        CMyDeviceListModel *m = CMyDeviceListModel::GetInstance();
        CMyDeviceListModeModel type4(ListType4Devices);
        DEVICE_INFO *d = m_dm->GetDevice(12);
        // Starts from device 12, so the new one is also of type 2 with one channel. AddDevice
        // returns the id that the slots need, and a positive value means success.
        DEVICE_INFO copy = *d;
        d->Release();
        copy.OrgID = 5; // the group without an item so far
        DEVICE_INFO::SetText(copy.Adress, sizeof copy.Adress, "127.0.0.50");
        const int id = m_dm->AddDevice(copy);
        QVERIFY(id > 0);
        m->slot_AddDevice(id);
        type4.slot_AddDevice(id); // not of type 4: ignored
        const QModelIndex empty = FindItemByText(m, QStringLiteral("Empty"));
        QVERIFY(empty.isValid());
        // The item for group 5 is created on demand when its first device arrives.
        QCOMPARE(m->rowCount(empty), 1);
        QCOMPARE(Dump(&type4), QStringLiteral("Root(South(127.0.0.11))"));
        m->slot_AddDevice(999); // unknown: nothing
        QVERIFY(RecordsConsistent(m));
    }

    void signalsReachThePageModel()
    {
        SignalSource source;
        // A model takes its source when it is constructed. The source can therefore be reset right
        // afterwards: this model stays connected, while later ones do not pick up a local object
        // that is about to go out of scope.
        CDeviceTreeModel::SetDeviceSignalSource(&source);
        CMyDeviceListModeModel m(ListOtherDevices);
        CDeviceTreeModel::SetDeviceSignalSource(nullptr);
        m_dm->DeleteDevice(14);
        // The signal is delivered directly, so the tree has already changed when emit returns and
        // can be checked on the next line.
        emit source.sig_DelDevice(14, 0);
        QVERIFY(!FindItemByText(&m, QStringLiteral("Root cam")).isValid());
        Modify(12, [](DEVICE_INFO &d) { DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, "South C"); });
        emit source.sig_UpdateDevice(12);
        QVERIFY(FindItemByText(&m, QStringLiteral("South C")).isValid());
    }

    // Two different signals must lead to the same refresh, so one test body runs once for each of
    // them.
    void channelNameSignalsReachBothModels_data()
    {
        QTest::addColumn<bool>("logined");
        QTest::newRow("names reported") << false;
        QTest::newRow("device logged in") << true;
    }

    // Models made after the controller is named follow its signals, the shared one and a page's alike.
    void channelNameSignalsReachBothModels()
    {
        QFETCH(bool, logined);
        ConfigureSource source;
        CDeviceTreeModel::SetConfigureSignalSource(&source);
        // cleanup() released the earlier instance, so this call constructs the shared model, and
        // it must come after the source is set for the model to connect to it.
        CMyDeviceListModel *m = CMyDeviceListModel::GetInstance();
        CMyDeviceListModeModel mode(ListVideoChannels);
        CDeviceTreeModel::SetConfigureSignalSource(nullptr);
        QStandardItem *device = m->itemFromIndex(FindItemByText(m, QStringLiteral("Deep cam")));
        QStandardItem *modeDevice = mode.itemFromIndex(FindItemByText(&mode, QStringLiteral("Deep cam")));
        QCOMPARE(device->child(0)->text(), QStringLiteral("Channel1"));
        DEVICE_INFO *d = m_dm->GetDevice(10);
        // Without this item the refresh would change nothing in either model, whichever signal
        // arrives.
        d->SetTreeItem(device);
        d->Release();
        ChannelNameBlock block;
        memset(&block, 0, sizeof block);
        qstrncpy(block.entries[0].szName, "Door", sizeof block.entries[0].szName);
        QCOMPARE(m_dm->SetChannelNames(10, &block), 0);
        if (logined)
            emit source.sig_deviceLogined(10);
        else
            emit source.sig_RefreshChannelName(10);
        QCOMPARE(device->child(0)->text(), QStringLiteral("Door"));
        QCOMPARE(modeDevice->child(0)->text(), QStringLiteral("Door"));
        d = m_dm->GetDevice(10);
        // The item belongs to the list model, which cleanup() releases before the data manager.
        // Clearing it keeps the stored device from pointing to an item that is gone.
        d->SetTreeItem(nullptr);
        d->Release();
    }

    void updateGroupAndViewsCannotRemoveRows()
    {
        CMyDeviceListModel *m = CMyDeviceListModel::GetInstance();
        GroupEntry south;
        QCOMPARE(m_dm->GetGroup(4, &south), 0);
        south.SetName("South side");
        m_dm->ModifyGroup(south);
        // The store is changed first because the slot receives only the group id and has to read
        // the new name from there.
        m->slot_UpDateGroup(4);
        const QModelIndex group = FindItemByText(m, QStringLiteral("South side"));
        QVERIFY(group.isValid());
        // The call reports success but removes nothing: South keeps both devices. A caller using
        // the general model interface is thus satisfied without losing rows, while the model's own
        // slots can still remove them.
        QVERIFY(m->removeRows(0, 2, group));
        QCOMPARE(m->rowCount(group), 2);
        QVERIFY(m->removeRow(0));
        QCOMPARE(m->rowCount(), 1);
    }

    // These flags are not the list modes: here 1 stands for groups (R), 2 for other devices (E), 4
    // for type 4 devices (D) and 8 for channels (C). 3 therefore gives "[RE]" and 5 gives "[RD]".
    void kindFilter_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("tree");
        QTest::newRow("groups and other devices") << 3 << "[RE]" << "Root[R](North[R](Hall[R](Deep[R](Deep cam[E]))) "
                                                                    "South[R](South B[E]) Root cam[E])";
        // Deep stays although its only device is hidden, because a group is judged by its own
        // letter and not by what remains below it.
        QTest::newRow("groups and type 4") << 5 << "[RD]" << "Root[R](North[R](Hall[R](Deep[R])) South[R](127.0.0.11[D]))";
        QTest::newRow("no letter") << 0 << "[]" << "";
        // A proxy shows a row only if its parents are shown. Channels match "[C]", but their
        // groups and devices do not, so nothing is left.
        QTest::newRow("channels only: their parents hide them") << 8 << "[C]" << "";
    }

    void kindFilter()
    {
        QFETCH(int, flags);
        QFETCH(QString, pattern);
        QFETCH(QString, tree);
        QCOMPARE(CMyDeviceFilterModel::KindPattern(flags), pattern);
        CMyDeviceFilterModel *f = CMyDeviceFilterModel::GetInstance();
        QCOMPARE(f->sourceModel(), CMyDeviceListModel::GetInstance());
        // The filter is a singleton, but cleanup() releases it after each row, so the flags of one
        // row do not carry over to the next.
        f->SetKindFilter(flags);
        QCOMPARE(f->filterRegExp().pattern(), pattern);
        QCOMPARE(Dump(f), tree);
    }
};

// Supplies main() and runs the test class. The moc include after it is needed because classes with
// Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestDeviceTreeModels)
#include "tst_devicetreemodels.moc"
