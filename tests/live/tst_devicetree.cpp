// The live device tree over a data store of its own (tst_devicetree_fixture.h): filling, the device layer's
// changes by token, the menu table and the operator's actions as records posted to the device controllers.
#include "tst_devicetree_fixture.h"

#include "widgets/myfiltertreeview.h"
#include "widgets/myfilterproxymodel.h"

#include <QLoggingCategory>
#include <QThread>
#include <QtTest>

#include <memory>

// Each test puts the store into a state through the fixture, calls the slot or notification the
// device layer would call, and compares the tree's shape, its icon states or the fixture's journal
// of posted records with literal text. The tree is built on the first call of Tree(), so a test
// can change the store or take counts before the tree fills itself. Slots name items by token and
// not by pointer; the store and the handle table hold those tokens, and several tests check that a
// dead one has no effect.
typedef QList<int> Entries;

// The fixture is started once and serves all tests, while the store's content and the tree last
// for one test or data row.
class TestDeviceTree : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fillsGroupsWithDevices();
    void emptyGroupsShowNothing();
    void addAndUpdateDevice();
    void deleteTakesEmptyGroups();
    void channelItemsOnLogin_data();
    void channelItemsOnLogin();
    void disconnectTakesChannels();
    void staleTokensAreDropped();
    void queuedCallForDeletedItem();
    void nodeRecordsFreed();
    void menuEntries_data();
    void menuEntries();
    void menuOfOtherItems();
    void remoteConfigNeedsDeviceRight();
    void leftClickTogglesGroups();
    void doubleClickOpensAndMovesOn();
    void doubleClickStreamByAddressKind();
    void doubleClickOpenChannelCloses_data();
    void doubleClickOpenChannelCloses();
    void doubleClickOthers();
    void openAllWrapsAndStops();
    void chooseStream();
    void talkSequence_data();
    void talkSequence();
    void syncTimeAndRefresh();
    void alarmOutputToggle();

private:
    CDeviceTreeWidget *Tree();
    // The child index equals the channel number because channel items come before a device's alarm
    // outputs. Null when the device or the child is not there.
    QTreeWidgetItem *Channel(int id, int channel);
    // A pane record that shows the channel.
    static void ShowInPane(int pane, int id, int channel, bool recording = false);

    CDeviceTreeFixture m_fx;
    // Declared after the fixture, so it is destroyed before it.
    std::unique_ptr<CDeviceTreeWidget> m_tree;
};

void TestDeviceTree::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_fx.StartTree();
}

void TestDeviceTree::init()
{
    // A failure here makes Qt Test skip the test function, so no test runs on a store left half
    // reset.
    QVERIFY(m_fx.ResetStore());
}

void TestDeviceTree::cleanup()
{
    // The tree goes before the store, so no widget is left standing over a stopped store. This
    // also brings the static node count back down for the next test.
    m_tree.reset();
    m_fx.StopStore();
}

CDeviceTreeWidget *TestDeviceTree::Tree()
{
    // Built on demand: emptyGroupsShowNothing replaces the store first, and nodeRecordsFreed
    // counts first.
    if (!m_tree)
        m_tree.reset(new CDeviceTreeWidget);
    return m_tree.get();
}

QTreeWidgetItem *TestDeviceTree::Channel(int id, int channel)
{
    QTreeWidgetItem *device = Tree()->DeviceItem(id);
    return device ? device->child(channel) : nullptr;
}

// Sets up both places that describe an open channel, the pane record and the channel's state in
// the store, as if its main stream were shown in that pane.
void TestDeviceTree::ShowInPane(int pane, int id, int channel, bool recording)
{
    CAppContext *ctx = CAppContext::GetInstance();
    CPlayWndInfo *p = ctx->GetLivePane(pane);
    p->deviceId = id;
    p->channel = channel;
    p->playState = 1;
    p->state = 1;
    p->DisplayKind = 1;
    p->recording = recording ? 1 : 0;
    ChannelStateValues open;
    std::memset(&open, 0, sizeof open);
    open.values[0] = 1;
    open.values[1] = 1;
    // Keyed by device and channel, not by pane: the same channel shown in two panes has two pane
    // records but one state.
    CDataManager::GetInstance()->SetChannelState(CRunTimeTables::ChannelKey(id, channel), open);
}

void TestDeviceTree::fillsGroupsWithDevices()
{
    // In the shape text a group's children follow it in brackets. The device without a name
    // appears under its address, and the empty group Quiet is left out.
    QCOMPARE(CDeviceTreeFixture::Shape(Tree()->TreeWidget()),
             QStringLiteral("Root(Hall(Deep(Rec16),Cam),Yard(Fac3,Big64),Outer(Inner(127.0.0.24)))"));
    // Cameras and recorders start disconnected; groups carry their token in the store.
    QCOMPARE(CDeviceTreeFixture::IconState(Tree()->DeviceItem(CDeviceTreeFixture::Cam)), 31);
    // Compare channelItemsOnLogin, where the same kinds of device show 30 and 10 once logged in.
    QCOMPARE(CDeviceTreeFixture::IconState(Tree()->DeviceItem(CDeviceTreeFixture::Rec16)), 11);
    GroupEntry yard;
    QCOMPARE(CDataManager::GetInstance()->GetGroup(5, &yard), 0);
    // The group's Value in the store is the token of its tree item, so ItemOf must lead back to
    // Yard.
    QCOMPARE(Tree()->ItemOf(quint32(yard.Value))->text(0), QStringLiteral("Yard"));
    QVERIFY(Tree()->View()->isExpanded(Tree()->View()->model()->index(0, 0)));
    // The view's search narrows the same items.
    QCOMPARE(Tree()->View()->filterModel()->sourceModel(), Tree()->TreeWidget()->model());
}

void TestDeviceTree::emptyGroupsShowNothing()
{
    // Replaces the store that init filled. It has to come before the first Tree(), which fills
    // from whatever the store then holds.
    QVERIFY(m_fx.ResetStore(CDeviceTreeFixture::Data(false)));
    QCOMPARE(Tree()->TreeWidget()->topLevelItemCount(), 0);
    // The first device of a group brings the group's chain.
    const int id = CDataManager::GetInstance()->AddDevice(CDeviceTreeFixture::NewDevice("First", "127.0.0.77", 8000, 6));
    QVERIFY(id > 0);
    // Adding to the store does not change the tree; the slot brings in the item. Group 6 is Inner,
    // so Outer and Root must appear above it.
    Tree()->slot_AddDevice(id);
    QCOMPARE(CDeviceTreeFixture::Shape(Tree()->TreeWidget()), QStringLiteral("Root(Outer(Inner(First)))"));
}

void TestDeviceTree::addAndUpdateDevice()
{
    CDataManager *dm = CDataManager::GetInstance();
    // An empty name makes the tree show the address, and group 8 is Quiet, which has no item until
    // this device arrives.
    const int id = dm->AddDevice(CDeviceTreeFixture::NewDevice("", "127.0.0.78", 8000, 8));
    Tree()->slot_AddDevice(id);
    Tree()->slot_AddDevice(id); // once only
    // An id the store does not know adds nothing.
    Tree()->slot_AddDevice(9999);
    QCOMPARE(CDeviceTreeFixture::Shape(Tree()->TreeWidget()),
             QStringLiteral("Root(Hall(Deep(Rec16),Cam),Yard(Fac3,Big64),Outer(Inner(127.0.0.24)),Quiet(127.0.0.78))"));
    DEVICE_INFO renamed;
    {
        // The device is copied out and the reference let go at the end of this block, before
        // ModifyDevice changes the stored entry.
        DeviceRef stored(dm->GetDevice(id));
        renamed = *stored.get();
    }
    DEVICE_INFO::SetText(renamed.DevName, sizeof renamed.DevName, "Gate");
    renamed.OrgID = 5;
    QCOMPARE(dm->ModifyDevice(id, &renamed), 0);
    // As with adding, the store is changed first and the tree follows on the slot. Group 5 is
    // Yard, so the item moves and Quiet disappears.
    Tree()->slot_UpdateDevice(id);
    // Renamed, and moved to its new group (another program's change merged in moves a device so): the group it
    // left empty goes.
    QCOMPARE(Tree()->DeviceItem(id)->text(0), QStringLiteral("Gate"));
    QCOMPARE(Tree()->DeviceItem(id)->parent()->text(0), QStringLiteral("Yard"));
    QCOMPARE(CDeviceTreeFixture::Shape(Tree()->TreeWidget()),
             QStringLiteral("Root(Hall(Deep(Rec16),Cam),Yard(Fac3,Big64,Gate),Outer(Inner(127.0.0.24)))"));
}

void TestDeviceTree::deleteTakesEmptyGroups()
{
    // Builds the tree before the count is taken; otherwise the filling itself would be counted as
    // a change.
    Tree();
    const int nodes = CDeviceTreeWidget::LiveNodeCount();
    const quint32 unnamed = CDeviceTreeFixture::TokenOfDevice(CDeviceTreeFixture::Unnamed);
    GroupEntry inner;
    CDataManager::GetInstance()->GetGroup(6, &inner);
    // Kept from before the deletion, to ask for the same token once its item is gone.
    const quint32 innerToken = quint32(inner.Value);
    QVERIFY(Tree()->ItemOf(innerToken));
    // Inner is Outer's only child and Outer not Root's: both groups go with the device.
    Tree()->slot_DeleteDevTreeItem(unnamed, true);
    QCOMPARE(CDeviceTreeFixture::Shape(Tree()->TreeWidget()), QStringLiteral("Root(Hall(Deep(Rec16),Cam),Yard(Fac3,Big64))"));
    // Three nodes go: the device, Inner and Outer. Root stays because Hall and Yard are still
    // under it.
    QCOMPARE(CDeviceTreeWidget::LiveNodeCount(), nodes - 3);
    QVERIFY(!Tree()->ItemOf(innerToken));
    // The token must be gone from the handle table and cleared in the store as well, or a later
    // call could look up a freed item.
    QVERIFY(!CHandleTable::Instance().Lookup(innerToken));
    CDataManager::GetInstance()->GetGroup(6, &inner);
    QCOMPARE(inner.Value, 0);
    // A device beside another keeps its group.
    Tree()->slot_DeleteDevTreeItem(CDeviceTreeFixture::TokenOfDevice(CDeviceTreeFixture::Fac3), true);
    QCOMPARE(CDeviceTreeFixture::Shape(Tree()->TreeWidget()), QStringLiteral("Root(Hall(Deep(Rec16),Cam),Yard(Big64))"));
    // A group deleted from the main window goes with its subtree.
    GroupEntry hall;
    CDataManager::GetInstance()->GetGroup(2, &hall);
    // Hall takes Deep, Rec16 and Cam with it, which leaves Yard with its last device.
    Tree()->slot_DeleteDevTreeItem(quint32(hall.Value), true);
    QCOMPARE(CDeviceTreeFixture::Shape(Tree()->TreeWidget()), QStringLiteral("Root(Yard(Big64))"));
}

void TestDeviceTree::channelItemsOnLogin_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("outputs");
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<int>("deviceIcon");
    QStringList sixteen;
    for (int i = 1; i <= 16; ++i)
        sixteen << QStringLiteral("Cam 20-%1").arg(i);
    // This recorder reports two alarm outputs but gets its 16 channels alone; of the rows here,
    // factory 3 is the one that shows outputs as items.
    QTest::newRow("recorder named from its block") << int(CDeviceTreeFixture::Rec16) << 2 << sixteen << 10;
    // A camera has no channel items because its own item stands for channel 0, as
    // doubleClickOthers shows.
    QTest::newRow("camera gets none") << int(CDeviceTreeFixture::Cam) << 0 << QStringList() << 30;
    QTest::newRow("factory 3 adds its outputs")
        << int(CDeviceTreeFixture::Fac3) << 2
        << QStringList{"Cam 22-1", "Cam 22-2", "Cam 22-3", "Cam 22-4", "Output1", "Output2"} << 10;
    QStringList big;
    for (int i = 1; i <= 32; ++i)
        big << QStringLiteral("Cam 23-%1").arg(i);
    // The first 32 names come from the name block and the rest are numbered from one, so child 32
    // reads Channel33.
    for (int i = 33; i <= 64; ++i)
        big << QStringLiteral("Channel%1").arg(i);
    QTest::newRow("64 channels, 33-64 generated") << int(CDeviceTreeFixture::Big64) << 0 << big << 10;
}

void TestDeviceTree::channelItemsOnLogin()
{
    QFETCH(int, device);
    QFETCH(int, outputs);
    QFETCH(QStringList, children);
    QFETCH(int, deviceIcon);
    CDeviceTreeFixture::LogInDevice(device, false, outputs);
    // Logging in changes the store; the tree adds channel items when it is notified.
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(device));
    QTreeWidgetItem *item = Tree()->DeviceItem(device);
    QCOMPARE(CDeviceTreeFixture::ChildTexts(item), children);
    QCOMPARE(CDeviceTreeFixture::IconState(item), deviceIcon);
    // A second notification adds nothing.
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(device));
    QCOMPARE(item->childCount(), children.size());
    for (int i = 0; i < item->childCount(); ++i) {
        const TreeItemInfo *node = CDeviceTreeFixture::Node(item->child(i));
        QVERIFY(node);
        // For factory 3 the last two of six children are outputs: 6 - 2 = 4, so children 0 to 3
        // are kind 2 and children 4 and 5 kind 3. Elsewhere nothing is subtracted.
        QCOMPARE(node->kind, i < children.size() - (device == CDeviceTreeFixture::Fac3 ? 2 : 0) ? 2 : 3);
        QCOMPARE(CDeviceTreeFixture::IconState(item->child(i)), node->kind == 2 ? 21 : 41);
    }
}

void TestDeviceTree::disconnectTakesChannels()
{
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Fac3, false, 2);
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Fac3));
    QTreeWidgetItem *item = Tree()->DeviceItem(CDeviceTreeFixture::Fac3);
    // Four channels and two alarm outputs.
    QCOMPARE(item->childCount(), 6);
    const int nodes = CDeviceTreeWidget::LiveNodeCount();
    // The notification is made from the device id alone, so the new login state has to be in the
    // store before it is sent.
    CDataManager::GetInstance()->SetLoginState(CDeviceTreeFixture::Fac3, 3);
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Fac3));
    QCOMPARE(item->childCount(), 0);
    QCOMPARE(CDeviceTreeFixture::IconState(item), 11);
    // The device's own node stays; the six below it are freed, not just taken out of view.
    QCOMPARE(CDeviceTreeWidget::LiveNodeCount(), nodes - 6);
    // Logged in again: the items come back once.
    CDataManager::GetInstance()->SetLoginState(CDeviceTreeFixture::Fac3, 2);
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Fac3));
    QCOMPARE(item->childCount(), 6);
}

void TestDeviceTree::staleTokensAreDropped()
{
    // This device is the last one in its group, so its token and those of two groups die in the
    // next call.
    const quint32 old = CDeviceTreeFixture::TokenOfDevice(CDeviceTreeFixture::Unnamed);
    Tree()->slot_DeleteDevTreeItem(old, true);
    const QString shape = CDeviceTreeFixture::Shape(Tree()->TreeWidget());
    // Each of these four calls carries the dead token and must leave the tree as it is.
    Tree()->slot_SetDevImage(old, 0, false);
    Tree()->slot_SetChannelImage(old, 0, 2, false, false);
    Tree()->slot_CreateDevChannelItem(old, CDeviceTreeFixture::Unnamed, 2, 0, false);
    Tree()->slot_DeleteDevTreeItem(old, true);
    QCOMPARE(CDeviceTreeFixture::Shape(Tree()->TreeWidget()), shape);
    // The device back in the tree gets a new token; the old one still names nothing.
    Tree()->slot_AddDevice(CDeviceTreeFixture::Unnamed);
    const quint32 fresh = CDeviceTreeFixture::TokenOfDevice(CDeviceTreeFixture::Unnamed);
    // If the number were given out again at once, a call still queued for the old item would act
    // on the new one.
    QVERIFY(fresh != old);
    QVERIFY(!Tree()->ItemOf(old));
    // The device id is valid here and the token is not: the token decides, so the new item gets no
    // children.
    Tree()->slot_CreateDevChannelItem(old, CDeviceTreeFixture::Unnamed, 2, 0, false);
    QCOMPARE(Tree()->DeviceItem(CDeviceTreeFixture::Unnamed)->childCount(), 0);
    // A token of something else than this tree's items is not taken for an item.
    int other = 0;
    // This token is live in the handle table but points to an int. The tree has to check that the
    // pointer is one of its own items before using it as one.
    const quint32 foreign = PointerToToken(&other);
    Tree()->slot_SetDevImage(foreign, 0, false);
    Tree()->slot_DeleteDevTreeItem(foreign, true);
    // The test made this token, so the test gives it back; the tree must not have released it.
    ReleaseToken(foreign);
    QCOMPARE(other, 0);
}

void TestDeviceTree::queuedCallForDeletedItem()
{
    // The device-state path from the result loop's thread: queued, then the device goes before it runs.
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Rec16);
    CDeviceTreeWidget *tree = Tree();
    // Taken while the item still exists; the deletion below needs it.
    const quint32 token = CDeviceTreeFixture::TokenOfDevice(CDeviceTreeFixture::Rec16);
    std::unique_ptr<QThread> loop(QThread::create([tree] {
        tree->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Rec16));
    }));
    loop->start();
    // wait() blocks this thread without running its event loop, so the calls queued by the other
    // thread cannot be delivered yet.
    QVERIFY(loop->wait(10000));
    QCOMPARE(tree->DeviceItem(CDeviceTreeFixture::Rec16)->childCount(), 0); // still queued
    // Called on the tree's own thread, so it takes effect at once and overtakes the queued calls.
    tree->slot_DeleteDevTreeItem(token, true);
    // Counted after the deletion, so any node made by a late call would show as a difference.
    const int nodes = CDeviceTreeWidget::LiveNodeCount();
    // Delivers the queued calls now. Their token no longer names an item, so neither the device
    // nor its group Deep comes back.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(CDeviceTreeWidget::LiveNodeCount(), nodes);
    QCOMPARE(CDeviceTreeFixture::Shape(tree->TreeWidget()),
             QStringLiteral("Root(Hall(Cam),Yard(Fac3,Big64),Outer(Inner(127.0.0.24)))"));
}

void TestDeviceTree::nodeRecordsFreed()
{
    // Taken before the tree exists. The counts are shared by the whole process, so the test
    // compares differences and not absolute numbers.
    const int before = CDeviceTreeWidget::LiveNodeCount();
    const int tokens = CHandleTable::Instance().Count();
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Big64);
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Big64));
    // Root, Hall, Deep, Yard, Outer, Inner and five devices, then 64 channels.
    QCOMPARE(CDeviceTreeWidget::LiveNodeCount(), before + 11 + 64);
    // The 64 channel items have no tokens of their own; they are reached through the device's
    // token and an index.
    QCOMPARE(CHandleTable::Instance().Count(), tokens + 11);
    m_tree.reset();
    // Deleting the tree must free the channel nodes too, although no token leads to them.
    QCOMPARE(CDeviceTreeWidget::LiveNodeCount(), before);
    QCOMPARE(CHandleTable::Instance().Count(), tokens);
}

void TestDeviceTree::menuEntries_data()
{
    // State 2 is logged in, 3 disconnected and 0 logged out; type 1 is a recorder, 2 and 3 are
    // cameras. Entry 302 appears only in rows where the device talks.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("factory");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("addressKind");
    QTest::addColumn<bool>("talk");
    QTest::addColumn<Entries>("entries");
    QTest::newRow("logged out recorder") << 0 << 0 << 1 << 0 << false << Entries{};
    // A camera keeps its two entries while logged out, where a recorder loses all of its own;
    // factory 12 loses them even as a camera.
    QTest::newRow("logged out camera") << 0 << 0 << 2 << 0 << false << Entries{304, 305};
    QTest::newRow("logged out camera, factory 12") << 0 << 12 << 2 << 0 << false << Entries{};
    QTest::newRow("disconnected recorder") << 3 << 0 << 1 << 0 << true << Entries{};
    QTest::newRow("recorder") << 2 << 0 << 1 << 0 << false << Entries{300, 301, 303, 306, 307, 308};
    QTest::newRow("recorder that talks") << 2 << 0 << 1 << 0 << true << Entries{300, 301, 302, 303, 306, 307, 308};
    // Against the plain recorder row, address kind 3 costs entry 306 alone. The next row changes
    // factory and address kind together and costs 300 and 301 instead.
    QTest::newRow("recorder, address kind 3") << 2 << 0 << 1 << 3 << false << Entries{300, 301, 303, 307, 308};
    QTest::newRow("recorder, address kind 4") << 2 << 4 << 1 << 4 << false << Entries{303, 306, 307, 308};
    QTest::newRow("camera type 2") << 2 << 0 << 2 << 0 << false << Entries{300, 301, 304, 305};
    QTest::newRow("camera type 3 that talks") << 2 << 0 << 3 << 0 << true << Entries{302, 304, 305};
    // The device can talk, yet the factory rule wins and the menu stays empty.
    QTest::newRow("factory 1 recorder") << 2 << 1 << 1 << 0 << true << Entries{};
    QTest::newRow("factory 1 camera") << 2 << 1 << 2 << 0 << false << Entries{301};
    QTest::newRow("factory 10 recorder") << 2 << 10 << 1 << 0 << false << Entries{301, 303, 306, 307, 308};
    QTest::newRow("factory 6 recorder") << 2 << 6 << 1 << 0 << false << Entries{306, 307, 308};
    QTest::newRow("factory 7 recorder") << 2 << 7 << 1 << 0 << false << Entries{306, 307, 308};
    QTest::newRow("factory 12 recorder") << 2 << 12 << 1 << 0 << false << Entries{303, 308};
    QTest::newRow("factory 12 camera") << 2 << 12 << 2 << 0 << false << Entries{};
}

void TestDeviceTree::menuEntries()
{
    QFETCH(int, state);
    QFETCH(int, factory);
    QFETCH(int, type);
    QFETCH(int, addressKind);
    QFETCH(bool, talk);
    QFETCH(Entries, entries);
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Rec16, talk);
    CDataManager *dm = CDataManager::GetInstance();
    // Set after LogInDevice, which leaves the device logged in and would otherwise undo the row's
    // state.
    dm->SetLoginState(CDeviceTreeFixture::Rec16, state);
    {
        // Changes the stored device in place, so one recorder serves for all combinations. The
        // block ends the reference before the menu is asked for.
        DeviceRef device(dm->GetDevice(CDeviceTreeFixture::Rec16));
        device->DevFac = factory;
        device->DevType = type;
        device->bIp = addressKind;
    }
    QCOMPARE(Tree()->MenuEntries(Tree()->DeviceItem(CDeviceTreeFixture::Rec16)), entries);
}

void TestDeviceTree::menuOfOtherItems()
{
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Fac3, false, 2);
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Fac3));
    QTreeWidgetItem *device = Tree()->DeviceItem(CDeviceTreeFixture::Fac3);
    // A channel offers the same pair of entries as a camera item.
    QCOMPARE(Tree()->MenuEntries(device->child(0)), (Entries{304, 305}));
    QCOMPARE(Tree()->MenuEntries(device->child(4)), Entries{}); // alarm output
    QCOMPARE(Tree()->MenuEntries(device->parent()), Entries{}); // group
    // A device gone from the store offers nothing and its actions do nothing.
    CDataManager::GetInstance()->DeleteDevice(CDeviceTreeFixture::Fac3);
    QCOMPARE(Tree()->MenuEntries(device->child(0)), Entries{});
    // Entry 304 was on offer above, so the missing device is the one reason for it to do nothing
    // now.
    Tree()->RunMenuAction(device->child(0), 304);
    Tree()->DoubleClickItem(device->child(0));
    QCOMPARE(CDeviceTreeFixture::Journal(), QStringList());
}

void TestDeviceTree::remoteConfigNeedsDeviceRight()
{
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Rec16);
    CDataManager *dm = CDataManager::GetInstance();
    QTreeWidgetItem *item = Tree()->DeviceItem(CDeviceTreeFixture::Rec16);
    // Another user than the administrator, with every right but device management (4).
    dm->m_userName = QStringLiteral("carol");
    // 0xff without bit 4 is 0xef. Entry 300 goes and the other five stay.
    dm->m_userInfo.UserPower = 0xff & ~(1 << 4);
    QCOMPARE(Tree()->MenuEntries(item), (Entries{301, 303, 306, 307, 308}));
    dm->m_userInfo.UserPower = 0xff;
    QCOMPARE(Tree()->MenuEntries(item), (Entries{300, 301, 303, 306, 307, 308}));
}

void TestDeviceTree::leftClickTogglesGroups()
{
    CMyFilterTreeView *view = Tree()->View();
    // Shown and tall enough for the rows to be laid out; the clicks below aim at the rectangles of
    // visible rows.
    Tree()->resize(200, 600);
    Tree()->show();
    const QModelIndex root = view->model()->index(0, 0);
    const QModelIndex hall = view->model()->index(0, 0, root);
    QVERIFY(view->isExpanded(root));
    QVERIFY(!view->isExpanded(hall));
    // A press on a group's text opens or closes it; on a device nothing.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(hall).center());
    QVERIFY(view->isExpanded(hall));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(hall).center());
    QVERIFY(!view->isExpanded(hall));
    // Opened again so that Cam has a visible row to click.
    view->expand(hall);
    // Row 1, because the subgroup Deep comes first under Hall. The next check makes sure of it
    // before the click.
    const QModelIndex cam = view->model()->index(1, 0, hall);
    QCOMPARE(cam.data().toString(), QStringLiteral("Cam"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cam).center());
    QVERIFY(view->isExpanded(hall));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(root).center());
    QVERIFY(!view->isExpanded(root));
    Tree()->hide();
}

void TestDeviceTree::doubleClickOpensAndMovesOn()
{
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Rec16);
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Rec16));
    // The last of four panes, so that moving on has to wrap to pane 0.
    CAppContext::GetInstance()->m_activeLivePane = 3;
    // Through the view: the double-clicked row must be the current one.
    CMyFilterTreeView *view = Tree()->View();
    Tree()->resize(200, 600);
    Tree()->show();
    QTreeWidgetItem *channel = Channel(CDeviceTreeFixture::Rec16, 5);
    // A row under a closed parent has no rectangle to click on.
    view->expandAll();
    QModelIndex target;
    // The view works on the filter model's indexes, not on tree items, so the row is found by
    // walking the visible rows and comparing texts.
    for (QModelIndex i = view->model()->index(0, 0); i.isValid(); i = view->indexBelow(i))
        if (i.data().toString() == channel->text(0))
            target = i;
    QVERIFY(target.isValid());
    view->scrollTo(target);
    const QPoint at = view->visualRect(target).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    // A journal line names the record, device, channel, stream and pane. The single 160 also shows
    // that the click before the double click opens nothing by itself.
    QCOMPARE(CDeviceTreeFixture::Journal(), (QStringList{"160 20 ch5 s1 pane3", "active 0"}));
    Tree()->hide();
}

void TestDeviceTree::doubleClickStreamByAddressKind()
{
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Rec16);
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Rec16));
    {
        DeviceRef device(CDataManager::GetInstance()->GetDevice(CDeviceTreeFixture::Rec16));
        // With address kind 3 the same double click asks for stream 2, where the recorder as set
        // up by the fixture gets stream 1.
        device->bIp = 3;
    }
    CAppContext::GetInstance()->m_activeLivePane = 1;
    Tree()->DoubleClickItem(Channel(CDeviceTreeFixture::Rec16, 0));
    QCOMPARE(CDeviceTreeFixture::Journal(), (QStringList{"160 20 ch0 s2 pane1", "active 2"}));
}

void TestDeviceTree::doubleClickOpenChannelCloses_data()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("journal");
    const QString ask = QStringLiteral("ask Tip.This operation will stop local record,continue or not?");
    // The answer has no effect in this row, because nothing is being recorded and no question is
    // asked.
    QTest::newRow("shown twice") << false << true << QStringList{"152 20 ch3 pane0", "152 20 ch3 pane2"};
    // One question covers the channel, however many panes show it; after OK both panes close.
    // Cancel in the next row leaves both open.
    QTest::newRow("recording, OK") << true << true << QStringList{ask, "152 20 ch3 pane0", "152 20 ch3 pane2"};
    QTest::newRow("recording, Cancel") << true << false << QStringList{ask};
}

void TestDeviceTree::doubleClickOpenChannelCloses()
{
    QFETCH(bool, recording);
    QFETCH(bool, answer);
    QFETCH(QStringList, journal);
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Rec16);
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Rec16));
    ShowInPane(0, CDeviceTreeFixture::Rec16, 3);
    ShowInPane(2, CDeviceTreeFixture::Rec16, 3);
    // The recording flag belongs to the channel in the store, so it is set once and not for each
    // pane.
    CDataManager::GetInstance()->SetChannelRecording(CRunTimeTables::ChannelKey(CDeviceTreeFixture::Rec16, 3),
                                                     recording ? 1 : 0);
    // Set before the double click, because the question is raised and answered while that call
    // runs.
    CDeviceTreeFixture::Answer() = answer;
    Tree()->DoubleClickItem(Channel(CDeviceTreeFixture::Rec16, 3));
    QCOMPARE(CDeviceTreeFixture::Journal(), journal);
}

void TestDeviceTree::doubleClickOthers()
{
    // The camera item opens its channel 0; a logged-out recorder logs in; a group does nothing.
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Cam);
    Tree()->DoubleClickItem(Tree()->DeviceItem(CDeviceTreeFixture::Cam));
    Tree()->DoubleClickItem(Tree()->DeviceItem(CDeviceTreeFixture::Big64));
    Tree()->DoubleClickItem(Tree()->DeviceItem(CDeviceTreeFixture::Big64)->parent());
    // The logged-out recorder posts 202, its login, and the group leaves no line at all.
    QCOMPARE(CDeviceTreeFixture::Journal(), (QStringList{"160 21 ch0 s1 pane0", "active 1", "202 23"}));
    // A recording active pane, or a pane of a running tour, asks first.
    CDeviceTreeFixture::Journal().clear();
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Rec16);
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Rec16));
    CAppContext *ctx = CAppContext::GetInstance();
    ctx->m_activeLivePane = 2;
    // The pane is marked as a tour's and the tour as running; together with the refusal below, the
    // question must be the only journal line.
    ctx->GetLivePane(2)->DisplayKind = 3;
    ctx->m_runState.monitorPlanRunning = 1;
    CDeviceTreeFixture::Answer() = false;
    Tree()->DoubleClickItem(Channel(CDeviceTreeFixture::Rec16, 1));
    QCOMPARE(CDeviceTreeFixture::Journal().size(), 1);
    QVERIFY(CDeviceTreeFixture::Journal().at(0).startsWith(QLatin1String("ask Tip.The window is polling now")));
}

void TestDeviceTree::openAllWrapsAndStops()
{
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Rec16);
    CAppContext *ctx = CAppContext::GetInstance();
    // Sixteen channels meet four panes: channels 0 to 3 go to panes 2, 3, 0 and 1, and the opening
    // stops before a pane is used twice. The active pane stays 2.
    ctx->m_livePaneCount = 4;
    ctx->m_activeLivePane = 2;
    Tree()->RunMenuAction(Tree()->DeviceItem(CDeviceTreeFixture::Rec16), CDeviceTreeWidget::OpenAllMain);
    QCOMPARE(CDeviceTreeFixture::Journal(), (QStringList{"160 20 ch0 s1 pane2", "160 20 ch1 s1 pane3",
                                                          "160 20 ch2 s1 pane0", "160 20 ch3 s1 pane1", "active 2"}));
    CDeviceTreeFixture::Journal().clear();
    // No pane record is written by the test here: closing relies on what the opening above left
    // behind, and goes in channel order.
    Tree()->RunMenuAction(Tree()->DeviceItem(CDeviceTreeFixture::Rec16), CDeviceTreeWidget::CloseAll);
    QCOMPARE(CDeviceTreeFixture::Journal(), (QStringList{"152 20 ch0 pane2", "152 20 ch1 pane3", "152 20 ch2 pane0",
                                                          "152 20 ch3 pane1"}));
}

void TestDeviceTree::chooseStream()
{
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Rec16);
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Rec16));
    ShowInPane(1, CDeviceTreeFixture::Rec16, 4);
    // The stream shown: the channel closes. Another stream: it moves to the active pane with that stream.
    Tree()->RunMenuAction(Channel(CDeviceTreeFixture::Rec16, 4), CDeviceTreeWidget::MainStream);
    QCOMPARE(CDeviceTreeFixture::Journal(), (QStringList{"152 20 ch4 pane1"}));
    CDeviceTreeFixture::Journal().clear();
    // The first action closed the channel, so it is shown again for the second case.
    ShowInPane(1, CDeviceTreeFixture::Rec16, 4);
    Tree()->RunMenuAction(Channel(CDeviceTreeFixture::Rec16, 4), CDeviceTreeWidget::SubStream);
    // The old stream is closed in pane 1 before the new one is asked for in the active pane 0.
    QCOMPARE(CDeviceTreeFixture::Journal(), (QStringList{"152 20 ch4 pane1", "160 20 ch4 s2 pane0"}));
}

void TestDeviceTree::talkSequence_data()
{
    // The id of the device in talk when the entry is chosen, 0 for none.
    QTest::addColumn<int>("talking");
    QTest::addColumn<QStringList>("journal");
    QTest::newRow("no talk") << 0 << QStringList{"sound off", "352 20 codec2"};
    QTest::newRow("this device talks") << 20 << QStringList{"353 20"};
    // One talk at a time: the other device's talk is ended with 353 before this one's is started
    // with 352.
    QTest::newRow("another device talks") << 23 << QStringList{"sound off", "353 23", "352 20 codec2"};
}

void TestDeviceTree::talkSequence()
{
    QFETCH(int, talking);
    QFETCH(QStringList, journal);
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Rec16, true);
    CAppContext::GetInstance()->m_talkDeviceId = talking;
    Tree()->RunMenuAction(Tree()->DeviceItem(CDeviceTreeFixture::Rec16), CDeviceTreeWidget::Talk);
    QCOMPARE(CDeviceTreeFixture::Journal(), journal);
    // Choosing the entry for the device already in talk ends it and leaves 0; both other rows
    // leave this device, 20.
    QCOMPARE(CAppContext::GetInstance()->m_talkDeviceId.load(), talking == 20 ? 0 : 20);
}

void TestDeviceTree::syncTimeAndRefresh()
{
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Rec16);
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Rec16));
    QTreeWidgetItem *item = Tree()->DeviceItem(CDeviceTreeFixture::Rec16);
    Tree()->RunMenuAction(item, CDeviceTreeWidget::SyncTime);
    Tree()->RunMenuAction(item, CDeviceTreeWidget::RefreshChannelNames);
    Tree()->RunMenuAction(item, CDeviceTreeWidget::MainStream); // not a device entry
    QCOMPARE(CDeviceTreeFixture::Journal(), (QStringList{"275 20 kind2", "264 20"}));
    // New names arrive through the configuration controller's signal.
    ChannelNameBlock names;
    // Clears the other entries, so that entry 2 is the one name in the block.
    std::memset(&names, 0, sizeof names);
    std::strcpy(names.entries[2].szName, "Gate");
    // The signal carries just the device id, so the names have to be in the store before it is
    // emitted.
    CDataManager::GetInstance()->SetChannelNames(CDeviceTreeFixture::Rec16, &names);
    emit CConfigureHandle::GetInstance()->sig_RefreshChannelName(CDeviceTreeFixture::Rec16);
    QCOMPARE(item->child(2)->text(0), QStringLiteral("Gate"));
}

void TestDeviceTree::alarmOutputToggle()
{
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Fac3, false, 2);
    Tree()->OnDeviceStateNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Fac3));
    // Child 5 is the second output: four channels come first, so output 1 is 4 + 1.
    QTreeWidgetItem *output = Tree()->DeviceItem(CDeviceTreeFixture::Fac3)->child(5);
    Tree()->DoubleClickItem(output);
    QCOMPARE(CDeviceTreeFixture::Journal(), (QStringList{"272 22 out1 on1"}));
    QCOMPARE(CDeviceTreeFixture::IconState(output), 41); // until the device confirms
    // The device's answer switches the icon and the flag; the next double click switches it off.
    const quint32 token = CDeviceTreeFixture::TokenOfDevice(CDeviceTreeFixture::Fac3);
    // The last argument selects the outputs and not the channels, so index 1 means output 1.
    // Picture 0 of an output is icon state 40.
    Tree()->slot_SetChannelImage(token, 1, 0, false, true);
    QCOMPARE(CDeviceTreeFixture::IconState(output), 40);
    QCOMPARE(CDeviceTreeFixture::Node(output)->outputOn, 1);
    CDeviceTreeFixture::Journal().clear();
    Tree()->DoubleClickItem(output);
    // The double click sends the opposite of the confirmed flag, so on0 follows from the answer
    // above and not from the first click.
    QCOMPARE(CDeviceTreeFixture::Journal(), (QStringList{"272 22 out1 on0"}));
    // A channel's image by index; an index it has not changes nothing.
    Tree()->slot_SetChannelImage(token, 2, 2, false, false);
    // Index 9 is past the four channels and also past all six children.
    Tree()->slot_SetChannelImage(token, 9, 2, false, false);
    // Picture 2 of a channel is icon state 22; its neighbour keeps 21, so the index reached one
    // item alone.
    QCOMPARE(CDeviceTreeFixture::IconState(Tree()->DeviceItem(CDeviceTreeFixture::Fac3)->child(2)), 22);
    QCOMPARE(CDeviceTreeFixture::IconState(Tree()->DeviceItem(CDeviceTreeFixture::Fac3)->child(1)), 21);
}

QTEST_MAIN(TestDeviceTree)
#include "tst_devicetree.moc"
