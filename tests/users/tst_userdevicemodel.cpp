// The user device tree over the administrator's master list.
#include "data/datamanager.h"
#include "data/treeiteminfo.h"
#include "userdevicemodel.h"
#include "userpagefixture.h"

#include <QtTest>

namespace {

// The tree as text: "name(children)" depth first, a "*" after ticked rows.
QString Dump(const QAbstractItemModel *m, const QModelIndex &parent = QModelIndex())
{
    // Siblings are joined by one space and names are not quoted, so "Root cam West(West cam)"
    // reads as two siblings, "Root cam" and "West". An empty model gives an empty string.
    QStringList parts;
    for (int row = 0; row < m->rowCount(parent); ++row) {
        const QModelIndex i = m->index(row, 0, parent);
        QString s = i.data().toString();
        if (i.data(Qt::CheckStateRole).toInt() == Qt::Checked)
            s += QLatin1Char('*');
        if (m->rowCount(i) > 0)
            s += QLatin1Char('(') + Dump(m, i) + QLatin1Char(')');
        parts << s;
    }
    return parts.join(QLatin1Char(' '));
}

// Ids used below: group 0 is Root, 2 Hall, 3 Deep and 4 South. Device 10 is Deep cam in group 3,
// 11 and 12 are in group 4, and 13 is Root cam, directly in group 0. Device 11 has no name and
// shows its address.
const char kWhole[] = "Root(Hall(Deep(Deep cam)) South(127.0.0.11 South B) Root cam West(West cam))";

} // namespace

// Tests the tree model by calling its slots directly and comparing the Dump text with the expected
// tree. init resets the fixture's page before each test, and the first GetInstance in a test
// builds the tree from the data as it then stands. Data must therefore be prepared before that
// call, while later changes reach the tree through the slots.
class tst_UserDeviceModel : public QObject
{
    Q_OBJECT

    CUserPageFixture m_fx;
    // Valid between init and cleanup: cleanup releases the instance, so init has to fetch the
    // pointer again.
    CDataManager *m_dm = nullptr;

    // Edits a copy and hands it to ModifyDevice, giving back the reference from GetDevice first.
    // change is a plain function pointer, so a lambda passed here cannot capture. A failed check
    // returns from this helper, not from the test that called it.
    void Modify(int id, void (*change)(DEVICE_INFO &))
    {
        DEVICE_INFO *d = m_dm->GetDevice(id);
        QVERIFY(d);
        DEVICE_INFO copy;
        copy.Assign(*d);
        d->Release();
        change(copy);
        QCOMPARE(m_dm->ModifyDevice(id, &copy), 0);
    }

private slots:
    void initTestCase()
    {
        m_fx.Start();
    }
    void init()
    {
        QVERIFY(m_fx.ResetPage());
        m_dm = CDataManager::GetInstance();
        QCOMPARE(m_dm->DeviceCount(), 6);
    }
    void cleanup()
    {
        // The model goes before the data manager whose list it shows.
        CUserDeviceModel::ReleaseInstance();
        CDataManager::ReleaseInstance();
    }

    void buildsTheTree()
    {
        CUserDeviceModel *m = CUserDeviceModel::GetInstance();
        QCOMPARE(CUserDeviceModel::GetInstance(), m);
        // The loop group's device gets no item; groups appear top-down.
        QCOMPARE(Dump(m), QString::fromLatin1(kWhole));
        QStandardItem *root = m->RootItem();
        QCOMPARE(m->rowCount(), 1);
        const TreeItemInfo *rootNode = TreeItemInfoOf(root);
        QCOMPARE(rootNode->kind, int(TreeItemInfo::Group));
        QCOMPARE(rootNode->id, 0);
        // The link runs both ways: the item leads to its node, and the node points back to the
        // same item.
        QCOMPARE(rootNode->item, root);
        QStandardItem *device = m->FindDeviceItem(11, 4);
        QVERIFY(device);
        const TreeItemInfo *node = TreeItemInfoOf(device);
        QCOMPARE(node->kind, int(TreeItemInfo::Device));
        QCOMPARE(node->id, 11);
        QCOMPARE(QByteArray(node->address), QByteArray("127.0.0.11"));
        QCOMPARE(node->port, 8011);
        QCOMPARE(node->item, device);
        for (QStandardItem *item : {root, device}) {
            QVERIFY(item->flags() & Qt::ItemIsUserCheckable);
            QVERIFY(!(item->flags() & (Qt::ItemIsEditable | Qt::ItemIsDragEnabled)));
            QCOMPARE(item->checkState(), Qt::Unchecked);
        }
        QCOMPARE(device->data(TreeItemInfoRole).type(), QVariant::LongLong);
    }

    void emptyTable()
    {
        // The file is rewritten and the user logged in before the first GetInstance, so the tree
        // is built from an empty device list. It then has no root either, and the calls below must
        // cope with that.
        QVERIFY(m_fx.Write("User/admin/data.xml", CUserPageFixture::UserData({})));
        m_fx.LogIn(QStringLiteral("admin"));
        CUserDeviceModel *m = CUserDeviceModel::GetInstance();
        QCOMPARE(m->rowCount(), 0);
        QVERIFY(!m->RootItem());
        m->UncheckAll();
        QVERIFY(!m->FindDeviceItem(10, 3));
    }

    void childAt_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::newRow("first") << 0 << "Hall";
        // Root has four children in rows 0 to 3, so row 4 is the first one past the end.
        QTest::newRow("last") << 3 << "West";
        QTest::newRow("the child count") << 4 << "";
        QTest::newRow("negative") << -1 << "";
    }
    void childAt()
    {
        QFETCH(int, row);
        QFETCH(QString, text);
        CUserDeviceModel *m = CUserDeviceModel::GetInstance();
        QStandardItem *child = CUserDeviceModel::ChildAt(m->RootItem(), row);
        // A null QString equals an empty one, so the rows with "" expect no child.
        QCOMPARE(child ? child->text() : QString(), text);
        QVERIFY(!CUserDeviceModel::ChildAt(nullptr, 0));
    }

    void deleteDevice_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("tree");
        // Deep holds just device 10 and Hall holds just Deep, so removing the device empties both.
        // Root still has other children and stays.
        QTest::newRow("only device of an only child: both groups go")
            << 10 << 3 << "Root(South(127.0.0.11 South B) Root cam West(West cam))";
        QTest::newRow("one of two") << 11 << 4 << "Root(Hall(Deep(Deep cam)) South(South B) Root cam West(West cam))";
        QTest::newRow("directly under the root") << 13 << 0
            << "Root(Hall(Deep(Deep cam)) South(127.0.0.11 South B) West(West cam))";
        QTest::newRow("wrong group") << 10 << 4 << kWhole;
        QTest::newRow("unknown") << 99 << 3 << kWhole;
    }
    void deleteDevice()
    {
        QFETCH(int, device);
        QFETCH(int, group);
        QFETCH(QString, tree);
        CUserDeviceModel *m = CUserDeviceModel::GetInstance();
        // The device leaves the master list before the slot runs. In the "wrong group" row device
        // 10 is gone from that list, yet the tree must stay whole: the slot removes the item that
        // matches both ids and does not rebuild the tree.
        m_dm->DeleteDevice(device);
        m->slot_DelDevice(device, group);
        QCOMPARE(Dump(m), tree);
        QVERIFY(m->RootItem());
    }

    void prunableAncestor_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("ancestor");
        // The climb from device 10 passes Deep and Hall, which have one child each, and ends below
        // Root, which has four. Hall is thus the highest group that can go with the device.
        QTest::newRow("a chain of only children: its top") << 10 << 3 << 0 << "Hall";
        QTest::newRow("a group with another device") << 11 << 4 << -1 << "";
        QTest::newRow("directly under the root") << 13 << 0 << -1 << "";
    }
    void prunableAncestor()
    {
        QFETCH(int, device);
        QFETCH(int, group);
        QFETCH(int, result);
        QFETCH(QString, ancestor);
        CUserDeviceModel *m = CUserDeviceModel::GetInstance();
        QStandardItem *item = m->FindDeviceItem(device, group);
        QVERIFY(item);
        // Starts null, so a result of -1 that leaves it alone compares as the empty name.
        QStandardItem *out = nullptr;
        QCOMPARE(m->FindPrunableAncestor(item, &out), result);
        QCOMPARE(out ? out->text() : QString(), ancestor);
        // The root itself is never pruned.
        QCOMPARE(m->FindPrunableAncestor(m->RootItem(), &out), -1);
    }

    void deleteGroup_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("tree");
        // Deep was the one child of Hall, so Hall goes with it, as when a device is deleted.
        QTest::newRow("lowest of a chain") << 3 << "Root(South(127.0.0.11 South B) Root cam West(West cam))";
        QTest::newRow("with two devices") << 4 << "Root(Hall(Deep(Deep cam)) Root cam West(West cam))";
        QTest::newRow("the root keeps its item") << 0 << "Root";
        QTest::newRow("no item") << 7 << kWhole;
    }
    void deleteGroup()
    {
        QFETCH(int, group);
        QFETCH(QString, tree);
        CUserDeviceModel *m = CUserDeviceModel::GetInstance();
        // The group is still in the data manager here; the slot has to work from the id and the
        // existing items alone.
        m->slot_DelGroup(group);
        QCOMPARE(Dump(m), tree);
    }

    void renames()
    {
        CUserDeviceModel *m = CUserDeviceModel::GetInstance();
        // An empty name makes the row fall back to the address. The slot receives just an id, so
        // the master record must be changed before it is called.
        Modify(12, [](DEVICE_INFO &d) { d.DevName[0] = 0; });
        m->slot_UpDateDevice(12);
        QCOMPARE(m->FindDeviceItem(12, 4)->text(), QStringLiteral("127.0.0.12"));
        Modify(12, [](DEVICE_INFO &d) { DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, "Gate"); });
        m->slot_UpDateDevice(12);
        QCOMPARE(m->FindDeviceItem(12, 4)->text(), QStringLiteral("Gate"));

        GroupEntry hall;
        QCOMPARE(m_dm->GetGroup(2, &hall), 0);
        hall.SetName("Lobby");
        m_dm->ModifyGroup(hall);
        m->slot_UpDateGroup(2);
        QCOMPARE(Dump(m), QStringLiteral("Root(Lobby(Deep(Deep cam)) South(127.0.0.11 Gate) Root cam West(West cam))"));
    }

    void addDevice()
    {
        CUserDeviceModel *m = CUserDeviceModel::GetInstance();
        m->SetCheckRecursive(m->RootItem(), true);
        // A device of the loop gets no item, and adding ends.
        m->slot_AddDevice(14);
        // Device 12 already has a row, and adding it again gives a second one, ticked like the
        // rest. Id 99 adds nothing.
        m->slot_AddDevice(12);
        m->slot_AddDevice(99);
        QCOMPARE(Dump(m), QStringLiteral("Root*(Hall*(Deep*(Deep cam*)) South*(127.0.0.11* South B* South B) Root cam* "
                                         "West*(West cam*))"));
        m->UncheckAll();
        // "South B)" occurs once in kWhole, so the replacement yields the whole tree plus the
        // second row of device 12, with no ticks.
        QCOMPARE(Dump(m), QString::fromLatin1(kWhole).replace("South B)", "South B South B)"));
    }
};

QTEST_MAIN(tst_UserDeviceModel)
#include "tst_userdevicemodel.moc"
