// What simulated devices answer the configuration controller, as the device trees of the main window show it:
// the channel names a recorder reports reach every tree built on the device models (the shared one of the
// alarm-linkage, storage-plan and tour pages, and the list-mode ones of the e-map and TV-wall pages), and an
// alarm output switched from the live device tree changes on the device and in the tree's picture, on and off.
// Runs in the run folder's program folder, whose SDK list serves factory code 3 with Maple.
#include "../mainwindow/mainwindowfixture.h"

#include "core/languagemanage.h"
#include "data/mydevicelistmodel.h"
#include "data/mydevicelistmodemodel.h"
#include "data/treeiteminfo.h"
#include "devsimclient.h"
#include "devsimfixture.h"
#include "live/devicetreewidget.h"
#include "live/rtmonitoroption.h"
#include "mainwindow/mainwidget.h"
#include "../statewait.h"

#include <QLoggingCategory>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

enum { Named = 31, Outputs = 32 };

// The device's item in a device model, searched from the top.
QStandardItem *DeviceItemIn(QStandardItem *from, int id)
{
    for (int row = 0; from && row < from->rowCount(); ++row) {
        QStandardItem *child = from->child(row);
        const TreeItemInfo *info = TreeItemInfoOf(child);
        if (info && info->kind == TreeItemInfo::Device && info->id == id)
            return child;
        if (QStandardItem *found = DeviceItemIn(child, id))
            return found;
    }
    return nullptr;
}

// The texts of the device's video channel items in a device model (empty when the device has no item).
QStringList ChannelTexts(QStandardItemModel *model, int id)
{
    QStringList texts;
    QStandardItem *device = DeviceItemIn(model->invisibleRootItem(), id);
    for (int row = 0; device && row < device->rowCount(); ++row) {
        const TreeItemInfo *info = TreeItemInfoOf(device->child(row));
        // The list-mode models mark video channels 1 and alarm inputs 0; the shared model has channels only.
        const bool listMode = qobject_cast<CMyDeviceListModeModel *>(model) != nullptr;
        if (info && info->kind == TreeItemInfo::Channel && (!listMode || info->channelKind == 1))
            texts << device->child(row)->text();
    }
    return texts;
}

// The live tree's record of an item, and its picture as kind * 10 + state.
struct Fixture
{
    static const TreeItemInfo *Node(const QTreeWidgetItem *item)
    {
        return reinterpret_cast<const TreeItemInfo *>(intptr_t(item->data(0, TreeItemInfoRole).toLongLong()));
    }
    static int IconState(const QTreeWidgetItem *item) { return item->data(0, CDeviceTreeWidget::IconStateRole).toInt(); }
    static QStringList ChildTexts(const QTreeWidgetItem *item)
    {
        QStringList texts;
        for (int i = 0; item && i < item->childCount(); ++i)
            texts << item->child(i)->text(0);
        return texts;
    }
};

} // namespace

class TestDeviceTreeAnswers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void channelNamesReachEveryModelTree();
    void alarmOutputSwitchesOnAndOff();

private:
    CDeviceTreeWidget *Tree() const { return m_window->findChild<CRTMonitorOption *>()->DeviceTree(); }
    // Renames the device's channels on the device itself, as its own set-up would.
    bool RenameOnDevice(const QString &device, const QStringList &names);
    // Every model tree shows these names for the recorder's channels.
    void WaitForNames(const QStringList &names);

    CDevsimFixture m_sim;
    std::unique_ptr<CMainWindowTree> m_folder;
    CMainWidget *m_window = nullptr;
    std::unique_ptr<CMyDeviceListModeModel> m_emapModel;
    std::unique_ptr<CMyDeviceListModeModel> m_cameraModel;
};

void TestDeviceTreeAnswers::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY(!qEnvironmentVariableIsEmpty("ORV3_RUN_DIR"));
    QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    QVERIFY2(m_sim.Start(QStringLiteral("[device named]\nmake = rowan\nkind = DVR\nchannels = 2\nalarm-inputs = 0\n"
                                        "channel-name = 0 Gate\nchannel-name = 1 Yard\nfps = 5\nloop = 10\n"
                                        "[device outputs]\nmake = maple\nkind = DVR\nchannels = 2\n"
                                        "alarm-outputs = 2\nfps = 5\nloop = 10\n")),
             qPrintable(m_sim.Error()));
    m_folder.reset(new CMainWindowTree);
    m_folder->Login(QStringLiteral("admin"), 0,
                    {{Named, QStringLiteral("Named"), m_sim.DeviceAddress("named"), m_sim.DevicePort("named")},
                     {Outputs, QStringLiteral("Outputs"), m_sim.DeviceAddress("outputs"), m_sim.DevicePort("outputs"),
                      3}});
    m_window = new CMainWidget(CLanguageManage::GetInstance());
    // As the e-map page and the TV-wall pane make theirs.
    m_emapModel.reset(new CMyDeviceListModeModel(ListOtherDevices | ListType4Devices | ListVideoChannels | ListAlarmInputs));
    m_cameraModel.reset(new CMyDeviceListModeModel(ListOtherDevices | ListVideoChannels));
    CDataManager *dm = CDataManager::GetInstance();
    for (int id : {Named, Outputs})
        WAIT_VERIFY2(dm->GetLoginState(id) == 2,
                     qPrintable(QStringLiteral("device %1 state %2").arg(id).arg(dm->GetLoginState(id))));
}

void TestDeviceTreeAnswers::cleanupTestCase()
{
    m_emapModel.reset();
    m_cameraModel.reset();
    if (m_window) {
        m_window->CloseAllWork();
        delete m_window;
    }
    m_sim.Stop();
}

bool TestDeviceTreeAnswers::RenameOnDevice(const QString &device, const QStringList &names)
{
    devsim::Client client;
    devsim::DeviceInfo info;
    if (client.Connect(m_sim.DeviceAddress(device).toStdString(), m_sim.DevicePort(device), 5000) != devsim::Ok
        || client.Login("rowan", "admin", "", &info, 5000) != devsim::Ok)
        return false;
    for (int ch = 0; ch < names.size(); ++ch) {
        const QByteArray name = names[ch].toUtf8();
        if (client.SetConfig("channel-name", ch, name.constData(), size_t(name.size()), 5000) != devsim::Ok)
            return false;
    }
    client.Logout(5000);
    return true;
}

void TestDeviceTreeAnswers::WaitForNames(const QStringList &names)
{
    WAIT_COMPARE(ChannelTexts(CMyDeviceListModel::GetInstance(), Named), names);
    WAIT_COMPARE(ChannelTexts(m_emapModel.get(), Named), names);
    WAIT_COMPARE(ChannelTexts(m_cameraModel.get(), Named), names);
}

void TestDeviceTreeAnswers::channelNamesReachEveryModelTree()
{
    // The names the device reports at its login: the live tree builds its channel items with them, and the
    // models take them when the device controller reports the login as done.
    QVERIFY(RenameOnDevice(QStringLiteral("named"), {QStringLiteral("North"), QStringLiteral("South")}));
    QVERIFY(m_sim.Drop(QStringLiteral("named")));
    WAIT_COMPARE(Fixture::ChildTexts(Tree()->DeviceItem(Named)),
                 (QStringList{QStringLiteral("North"), QStringLiteral("South")}));
    CMainWidget::OnDeviceLogined(Named);
    WaitForNames({QStringLiteral("North"), QStringLiteral("South")});

    // Renamed again, then read from the live tree's menu (request 264): every model follows.
    QVERIFY(RenameOnDevice(QStringLiteral("named"), {QStringLiteral("East"), QStringLiteral("West")}));
    QTreeWidgetItem *item = Tree()->DeviceItem(Named);
    QVERIFY(item);
    Tree()->RunMenuAction(item, CDeviceTreeWidget::RefreshChannelNames);
    WaitForNames({QStringLiteral("East"), QStringLiteral("West")});
}

void TestDeviceTreeAnswers::alarmOutputSwitchesOnAndOff()
{
    // Two channels, then the two alarm outputs (factory code 3 only).
    WAIT_COMPARE(Tree()->DeviceItem(Outputs)->childCount(), 4);
    QTreeWidgetItem *output = Tree()->DeviceItem(Outputs)->child(3);
    QCOMPARE(Fixture::Node(output)->kind, int(TreeItemInfo::AlarmOutput));
    QCOMPARE(Fixture::Node(output)->channel, 1);
    QCOMPARE(Fixture::IconState(output), 41); // switched off
    // The device's last output command: the output (16 bits) and on or off (16 bits).
    const auto deviceSays = [this] { return m_sim.Command(QStringLiteral("config outputs maple.io 2")).join(QLatin1Char(' ')); };

    Tree()->DoubleClickItem(output);
    WAIT_VERIFY(deviceSays().contains(QLatin1String("01000100")));
    WAIT_COMPARE(Fixture::IconState(output), 40);
    QCOMPARE(Fixture::Node(output)->outputOn, 1);

    // The next double click switches it off again, on the device and in the picture.
    Tree()->DoubleClickItem(output);
    WAIT_VERIFY(deviceSays().contains(QLatin1String("01000000")));
    WAIT_COMPARE(Fixture::IconState(output), 41);
    QCOMPARE(Fixture::Node(output)->outputOn, 0);
    // The other output was never touched.
    QCOMPARE(Fixture::IconState(Tree()->DeviceItem(Outputs)->child(2)), 41);
}

QTEST_MAIN(TestDeviceTreeAnswers)
#include "tst_devicetreeanswers.moc"
