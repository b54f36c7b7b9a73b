// The live device tree in the main window against simulated devices, in nested groups R > A > B and R > C:
// a 16-channel recorder (factory code 0) in B, a camera in A, a recorder of factory code 3 with two alarm outputs
// and a 64-channel recorder in C, and a 4-channel Spruce recorder stored as a camera in A. Factory code 3 is served by
// a copy of the Rowan adapter listed under that code in this program folder's SDK list.
#include "../mainwindow/mainwindowfixture.h"
#include "tst_devicetree_fixture.h"

#include "core/handletable.h"
#include "core/initlanguage.h"
#include "core/languagemanage.h"
#include "data/playwndinfo.h"
#include "data/treeiteminfo.h"
#include "devsimfixture.h"
#include "hub/commandpost.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "hub/hubdevice.h"
#include "live/devicetreewidget.h"
#include "live/displaywidget.h"
#include "live/rtmonitoroption.h"
#include "mainwindow/mainwidget.h"
#include "../statewait.h"

#include <QLoggingCategory>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace {

// These ids go into data.xml as they stand, below its GlobalID of 50. The tests that read the
// stored file back search for the text of 44 and 45, so renumbering Spruce4 or MapleCam means
// changing those strings too.
enum { Rec16 = 40, Cam = 41, Fac3 = 42, Big64 = 43, Spruce4 = 44, MapleCam = 45 };

// The run folder's adapters (Maple under factory code 5), and a copy of Rowan with its companion libraries under
// factory code 3.
bool WriteSdk(const QString &bin)
{
    const QString run = qEnvironmentVariable("ORV3_RUN_DIR") + QStringLiteral("/bin/SDK");
    QDir sdk(bin + QStringLiteral("/SDK"));
    // mkpath creates the missing parents as well, so this one call makes both SDK and SDK/Rowan3.
    if (!QDir().mkpath(sdk.filePath(QStringLiteral("Rowan3"))))
        return false;
    // Symbolic links are enough for adapters that are listed once. QFile::link fails when the name
    // already exists, so this needs a fresh folder.
    for (const char *folder : {"Rowan", "PlayApi", "Spruce", "Maple"})
        if (!QFile::link(run + QLatin1Char('/') + QLatin1String(folder), sdk.filePath(QLatin1String(folder))))
            return false;
    // Rowan is listed under two factory codes, and the dynamic loader takes two paths to the same
    // file for one library. A link would make codes 0 and 3 share their static data; a real copy
    // is loaded separately. Plain files are copied, subfolders are not.
    for (const QFileInfo &lib : QDir(run + QStringLiteral("/Rowan")).entryInfoList(QDir::Files))
        if (!QFile::copy(lib.filePath(), sdk.filePath(QStringLiteral("Rowan3/") + lib.fileName())))
            return false;
    // Total Number repeats the count of entries below it, 4 adapters and 1 play library, so an
    // added entry changes the number too. The file object closes on return, which flushes the text
    // before main replaces the process.
    QFile list(sdk.filePath(QStringLiteral("SDKInfo.xml")));
    return list.open(QIODevice::WriteOnly)
           && list.write("<NetSDK>\n    <Total Number=\"4\">\n"
                         "        <NetSDKName path=\"Rowan/libRowan.so\" fac=\"0\" Dirpath=\"Rowan\" Info=\"Rowan\" decode=\"0\" />\n"
                         "        <NetSDKName path=\"Rowan3/libRowan.so\" fac=\"3\" Dirpath=\"Rowan3\" Info=\"Rowan3\" decode=\"0\" />\n"
                         "        <NetSDKName path=\"Spruce/libSpruce.so\" fac=\"6\" Dirpath=\"Spruce\" Info=\"Spruce\" decode=\"0\" />\n"
                         "        <NetSDKName path=\"Maple/libMaple.so\" fac=\"5\" Dirpath=\"Maple\" Info=\"Maple\" decode=\"0\" />\n"
                         "    </Total>\n</NetSDK>\n<PlaySDK>\n    <Total Number=\"1\">\n"
                         "        <PlaySDKName path=\"PlayApi/libPlayApi.so\" fac=\"0\" Dirpath=\"PlayApi\" />\n"
                         "    </Total>\n</PlaySDK>\n")
                  > 0;
}

// Builds one Device element of data.xml. The name is both the stored device name and the
// simulator's section name, from which address and port are looked up, so the simulator has to be
// started first. DeviceLine(Spruce4, "spruce4", m_sim, 1, 2, 6, 4) gives ID 44 in group 1, type 2,
// factory code 6, 4 channels.
QString DeviceLine(int id, const QString &name, const CDevsimFixture &sim, int group, int type, int factory,
                   int channels)
{
    // The last four values are filled in as channels, factory, type, group, the reverse of the
    // parameter order. All are plain integers, so a swap would compile without a word. Name and
    // address go in with one arg call, so a percent sign in the name is not taken for a
    // placeholder.
    return QStringLiteral("    <Device ID=\"%1\" bIp=\"0\" MAC=\"\" DevName=\"%2\" Adress=\"%3\" Port=\"%4\" "
                          "UserName=\"admin\" PassWord=\"good\" TotalChannel=\"%5\" DigitChannel=\"0\" "
                          "AlarmChannel=\"0\" DevFac=\"%6\" DevType=\"%7\" OrgID=\"%8\" />\n")
        .arg(id)
        .arg(name, sim.DeviceAddress(name))
        .arg(sim.DevicePort(name))
        .arg(channels)
        .arg(factory)
        .arg(type)
        .arg(group);
}

// What the configuration controller posts, on its way to the hub.
struct ConfigJournal
{
    // Guards posts, so a record may be posted on one thread while a test reads the journal on
    // another.
    std::mutex mutex;
    // Grows for the whole run, since nothing here removes an entry.
    QList<MdlMessage> posts;
    // The poster holds a pointer to this journal, so the journal must live as long as the
    // controller can post. Records posted before this call are not in it.
    void Install()
    {
        CConfigureHandle::GetInstance()->SetPoster([this](const MdlMessage &record) {
            {
                // The lock ends with this inner block, before the record is passed on. The mutex
                // is not recursive, so a post or a Take made from within PostCommand would
                // otherwise block for good.
                std::lock_guard<std::mutex> lock(mutex);
                posts.append(record);
            }
            CCommandPost::PostCommand(record);
        });
    }
    // Returns copies of the matching records in the order they were posted and leaves the journal
    // as it is. A second call with the same code returns the earlier records again.
    QList<MdlMessage> Take(int code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<MdlMessage> found;
        for (const MdlMessage &m : posts)
            if (m.code == code)
                found << m;
        return found;
    }
};

using Fixture = CDeviceTreeFixture;

} // namespace

// One simulator and one main window serve all the tests, which Qt Test runs in the order of their
// declaration. What a test opens it closes again, because the next one starts from the same tree
// and panes.
class TestDeviceTreeDevsim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void channelItemsOnLogin();
    void spruceRecorderStoredAsRecorder();
    void mapleCameraStaysCamera();
    void doubleClickOpensAndCloses();
    void openAllIntoFourPanes();
    void alarmOutputRequest();
    void deviceEditsReachTree();
    void paneCountReachesGrid();
    void dropTakesChannels();

private:
    CDeviceTreeWidget *Tree() const { return m_panel->DeviceTree(); }
    QTreeWidgetItem *Item(int id) const { return Tree()->DeviceItem(id); }
    // The live page's active pane, and the context's as the main window keeps it.
    void Activate(int pane)
    {
        m_live->slot_setActiveWnd(pane);
        CAppContext::GetInstance()->m_activeLivePane = pane;
    }

    // Declared first and so destroyed last, after everything that may still hold a connection to a
    // simulated device.
    CDevsimFixture m_sim;
    std::unique_ptr<CMainWindowTree> m_folder;
    // Owned by the test and deleted in cleanupTestCase. m_panel and m_live are found inside it and
    // die with it.
    CMainWidget *m_window = nullptr;
    CRTMonitorOption *m_panel = nullptr;
    CDisplayWidget *m_live = nullptr;
    ConfigJournal m_config;
    // The current folder just before the window is built, restored once the window is gone.
    QString m_startFolder;
};

// The order matters: the simulator starts first because data.xml needs its addresses and ports,
// the file is written before the data manager loads it, and the window comes last, when groups and
// devices are in place.
void TestDeviceTreeDevsim::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY(!qEnvironmentVariableIsEmpty("ORV3_RUN_DIR"));
    // The section names return in data.xml and in each wait on a journal, and the password is the
    // one DeviceLine writes. fac3 has 4 channels and 2 alarm outputs, which makes 6 items in the
    // tree. spruce4 is a DVR here although its stored entry will say camera.
    QVERIFY2(m_sim.Start(QStringLiteral("[device rec16]\nmake = rowan\npassword = good\nkind = DVR\nchannels = 16\n"
                                        "fps = 5\nloop = 10\n"
                                        "[device cam]\nmake = rowan\npassword = good\nkind = IPC\nchannels = 1\n"
                                        "fps = 5\nloop = 10\n"
                                        "[device fac3]\nmake = rowan\npassword = good\nkind = DVR\nchannels = 4\n"
                                        "alarm-outputs = 2\nfps = 5\nloop = 10\n"
                                        "[device big64]\nmake = rowan\npassword = good\nkind = NVR\nchannels = 64\n"
                                        "fps = 5\nloop = 10\n"
                                        "[device spruce4]\nmake = spruce\npassword = good\nkind = DVR\nchannels = 4\n"
                                        "fps = 5\nloop = 10\n"
                                        "[device maplecam]\nmake = maple\npassword = good\nkind = IPC\ntype-code = 3\n"
                                        "channels = 1\nalarm-outputs = 1\nfps = 5\nloop = 10\n")),
             qPrintable(m_sim.Error()));
    m_folder.reset(new CMainWindowTree);
    // The path is relative, so this checks the current folder as CMainWindowTree leaves it: the
    // adapter copy for factory code 3 must be reachable from there.
    QVERIFY(QFileInfo::exists(QStringLiteral("SDK/Rowan3/libRowan.so")));
    const QString user = m_folder->Root() + QStringLiteral("/User/admin");
    QDir().mkpath(user);
    QFile data(user + QStringLiteral("/data.xml"));
    QVERIFY(data.open(QIODevice::WriteOnly));
    // Groups are R = 0, A = 1 under R, B = 2 under A and C = 3 under R. A device's fourth argument
    // picks one of them, so rec16 with group 2 ends up at R > A > B.
    data.write((QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"50\" />\n<DeviceInfo>\n")
                + DeviceLine(Rec16, QStringLiteral("rec16"), m_sim, 2, 1, 0, 16)
                + DeviceLine(Cam, QStringLiteral("cam"), m_sim, 1, 2, 0, 1)
                + DeviceLine(Fac3, QStringLiteral("fac3"), m_sim, 3, 1, 3, 4)
                + DeviceLine(Big64, QStringLiteral("big64"), m_sim, 3, 4, 0, 64)
                + DeviceLine(Spruce4, QStringLiteral("spruce4"), m_sim, 1, 2, 6, 4)
                + DeviceLine(MapleCam, QStringLiteral("maplecam"), m_sim, 1, 2, 5, 1)
                + QStringLiteral("</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"R\">\n"
                                 "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"A\">\n"
                                 "            <Org ID=\"2\" OrgID=\"1\" OrgName=\"B\" />\n        </Org>\n"
                                 "        <Org ID=\"3\" OrgID=\"0\" OrgName=\"C\" />\n    </Org>\n</OrgInfo>\n"))
                   .toUtf8());
    // Closing flushes the text, so the loads below find the whole file.
    data.close();
    CAppContext::SetProgramFolder(m_folder->Bin());
    CRecordIndexDB::SetProgramFolder(m_folder->Bin());
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_userName = QStringLiteral("admin");
    dm->m_userFolder = user;
    // The loads take no arguments, so the user name and folder must be set before them.
    dm->LoadGroups();
    dm->LoadDevices();
    m_startFolder = QDir::currentPath();
    m_window = new CMainWidget(CLanguageManage::GetInstance());
    m_config.Install();
    m_panel = m_window->findChild<CRTMonitorOption *>();
    m_live = m_window->findChild<CDisplayWidget *>();
    QVERIFY(m_panel && m_live);
    // The simulator's journal shows the device's side of the login. The program learns of it
    // later, so the loop after this one waits for the data manager to reach state 2 for each
    // device as well.
    for (const char *name : {"rec16", "cam", "fac3", "big64", "spruce4", "maplecam"})
        QVERIFY2(m_sim.WaitForJournal(QLatin1String(name), QStringLiteral("login admin ok"), 60000),
                 qPrintable(m_sim.Journal(QLatin1String(name)).join(QLatin1Char('\n'))));
    for (int id : {Rec16, Cam, Fac3, Big64, Spruce4, MapleCam})
        WAIT_VERIFY2(dm->GetLoginState(id) == 2,
                     qPrintable(QStringLiteral("device %1 state %2").arg(id).arg(dm->GetLoginState(id))));
}

void TestDeviceTreeDevsim::cleanupTestCase()
{
    // Qt Test calls this even when initTestCase failed, possibly before the window was built,
    // hence the test for null. The window closes its work and goes while the simulator still runs,
    // so its devices are there to answer.
    if (m_window) {
        m_window->CloseAllWork();
        delete m_window;
    }
    QDir::setCurrent(m_startFolder);
    m_sim.Stop();
}

// Checks the tree as the logins leave it. The counts are waited for because channel items arrive
// after the login: 16, 64, and for fac3 4 channels + 2 outputs = 6.
void TestDeviceTreeDevsim::channelItemsOnLogin()
{
    WAIT_COMPARE(Item(Rec16)->childCount(), 16);
    WAIT_COMPARE(Item(Big64)->childCount(), 64);
    WAIT_COMPARE(Item(Fac3)->childCount(), 6);
    QCOMPARE(Item(Rec16)->parent()->text(0), QStringLiteral("B"));
    QCOMPARE(Item(Rec16)->parent()->parent()->text(0), QStringLiteral("A"));
    QCOMPARE(Item(Big64)->parent()->text(0), QStringLiteral("C"));
    // Named from the device's channel names; past the 32 names a device reports, by number.
    QCOMPARE(Item(Rec16)->child(0)->text(0), QStringLiteral("CH1"));
    QCOMPARE(Item(Rec16)->child(15)->text(0), QStringLiteral("CH16"));
    QCOMPARE(Item(Big64)->child(31)->text(0), QStringLiteral("CH32"));
    QCOMPARE(Item(Big64)->child(32)->text(0), CInitLanguage::Translate(QStringLiteral("Playback.Channel")) + "33");
    QCOMPARE(Item(Big64)->child(63)->text(0), CInitLanguage::Translate(QStringLiteral("Playback.Channel")) + "64");
    // Alarm outputs for factory code 3 only; the camera has no channel items.
    const QString output = CInitLanguage::Translate(QStringLiteral("Dev.Alarm output Channel"));
    // mid(4) skips fac3's four video channels and leaves the two alarm outputs, numbered from 1.
    QCOMPARE(Fixture::ChildTexts(Item(Fac3)).mid(4), (QStringList{output + "1", output + "2"}));
    QCOMPARE(Item(Cam)->childCount(), 0);
    // The icon states these tests expect are 10 for a recorder logged in and 11 for one that is
    // away, 20 for a channel being shown and 21 for one closed again, 30 for a camera logged in
    // and 32 for a camera being shown.
    QCOMPARE(Fixture::IconState(Item(Cam)), 30);
    QCOMPARE(Fixture::IconState(Item(Rec16)), 10);
    // Another device-state notification adds nothing.
    MdlMessage again;
    // The record has no other source of values, so it is zeroed first and the parameters not set
    // below go out as 0.
    std::memset(&again, 0, sizeof again);
    again.code = 1;
    again.kind = MDL_KIND_NOTIFY;
    again.param[MDL_PARAM_DEVICE] = Rec16;
    // Handed straight to the panel, not through the hub. Events are processed afterwards so that a
    // duplicate item added by queued work would already be in the count.
    m_panel->DispatchNotify(again);
    QCoreApplication::processEvents();
    QCOMPARE(Item(Rec16)->childCount(), 16);
}

// A Spruce recorder of four channels that an earlier version stored as a camera: its login says recorder, the tree
// lists its four channels, a channel opens into a pane, and its stored entry says recorder from then on.
void TestDeviceTreeDevsim::spruceRecorderStoredAsRecorder()
{
    WAIT_COMPARE(Item(Spruce4)->childCount(), 4);
    QCOMPARE(Fixture::IconState(Item(Spruce4)), 10);
    // Cleared so that the waits below can be met only by what the double clicks cause.
    m_sim.ClearJournal(QStringLiteral("spruce4"));
    // Item 3 is the fourth channel. Channels count from 0 in the journal, so the line to wait for
    // is "stream-start 3".
    Tree()->DoubleClickItem(Item(Spruce4)->child(3));
    QVERIFY(m_sim.WaitForJournal(QStringLiteral("spruce4"), QStringLiteral("stream-start 3 main"), 30000));
    WAIT_VERIFY(Fixture::IconState(Item(Spruce4)->child(3)) == 20);
    Tree()->DoubleClickItem(Item(Spruce4)->child(3));
    QVERIFY(m_sim.WaitForJournal(QStringLiteral("spruce4"), QStringLiteral("stream-stop 3"), 30000));
    // Reads the file anew at each call, since the program rewrites it in its own time. An empty
    // result means that the file or the entry could not be found, and the wait goes on.
    auto storedType = [this] {
        QFile data(m_folder->Root() + QStringLiteral("/User/admin/data.xml"));
        if (!data.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray text = data.readAll();
        const int device = text.indexOf("<Device ID=\"44\"");
        const int type = text.indexOf("DevType=\"", device);
        // The 11 characters are DevType= with one digit in quotes. The search starts at the
        // device's ID, so it relies on DevType following ID within the element.
        return device < 0 || type < 0 ? QByteArray() : text.mid(type, 11);
    };
    WAIT_COMPARE(storedType(), QByteArray("DevType=\"1\""));
}

// A one-channel Maple camera whose login reports a type its adapter classes with the recorders (class 6): it stays
// one entry without channel items, and its stored entry says camera.
void TestDeviceTreeDevsim::mapleCameraStaysCamera()
{
    WAIT_COMPARE(Fixture::IconState(Item(MapleCam)), 30);
    QCOMPARE(Item(MapleCam)->childCount(), 0);
    // The type is checked in memory here and in the stored file below. initTestCase wrote 2 as
    // well, so both show that the login's report did not replace it.
    QCOMPARE(DeviceRef(CDataManager::GetInstance()->GetDevice(MapleCam))->DevType, 2);
    QFile data(m_folder->Root() + QStringLiteral("/User/admin/data.xml"));
    QVERIFY(data.open(QIODevice::ReadOnly));
    const QByteArray text = data.readAll();
    const int device = text.indexOf("<Device ID=\"45\"");
    QVERIFY(device >= 0);
    QCOMPARE(text.mid(text.indexOf("DevType=\"", device), 11), QByteArray("DevType=\"2\""));
}

void TestDeviceTreeDevsim::doubleClickOpensAndCloses()
{
    WAIT_COMPARE(Item(Rec16)->childCount(), 16);
    CAppContext *ctx = CAppContext::GetInstance();
    m_live->setPageNum(4);
    // Pane 3 is the last of the four shown, which makes the step to the next pane wrap round to 0.
    Activate(3);
    m_sim.ClearJournal(QStringLiteral("rec16"));
    Tree()->DoubleClickItem(Item(Rec16)->child(2));
    QVERIFY(m_sim.WaitForJournal(QStringLiteral("rec16"), QStringLiteral("stream-start 2 main"), 30000));
    // The active pane moved on, back to the first after the last shown.
    WAIT_COMPARE(m_live->ActivePane(), 0);
    WAIT_VERIFY(Fixture::IconState(Item(Rec16)->child(2)) == 20);
    // Double-clicking it again closes it wherever it is shown.
    WAIT_VERIFY(ctx->GetLivePane(3)->deviceId == Rec16);
    // The active pane is 0 by now and the channel plays in pane 3, so this close has to find the
    // pane by its channel.
    Tree()->DoubleClickItem(Item(Rec16)->child(2));
    QVERIFY(m_sim.WaitForJournal(QStringLiteral("rec16"), QStringLiteral("stream-stop 2"), 30000));
    WAIT_VERIFY(Fixture::IconState(Item(Rec16)->child(2)) == 21);

    // The camera item opens its channel 0.
    m_sim.ClearJournal(QStringLiteral("cam"));
    // A camera has no channel items, so the device item itself is opened, and its own icon shows
    // the state: 32 while it plays.
    Tree()->DoubleClickItem(Item(Cam));
    QVERIFY(m_sim.WaitForJournal(QStringLiteral("cam"), QStringLiteral("stream-start 0 main"), 30000));
    WAIT_VERIFY(Fixture::IconState(Item(Cam)) == 32);
    Tree()->DoubleClickItem(Item(Cam));
    QVERIFY(m_sim.WaitForJournal(QStringLiteral("cam"), QStringLiteral("stream-stop 0"), 30000));
}

// Opens a 16-channel recorder into four panes. Filling starts at the active pane, 2, so channels 0
// to 3 go to panes 2, 3, 0 and 1, and the active pane comes round to 2 again.
void TestDeviceTreeDevsim::openAllIntoFourPanes()
{
    WAIT_COMPARE(Item(Rec16)->childCount(), 16);
    CAppContext *ctx = CAppContext::GetInstance();
    m_live->setPageNum(4);
    Activate(2);
    m_sim.ClearJournal(QStringLiteral("rec16"));
    Tree()->RunMenuAction(Item(Rec16), CDeviceTreeWidget::OpenAllMain);
    for (int c = 0; c < 4; ++c)
        QVERIFY(m_sim.WaitForJournal(QStringLiteral("rec16"), QStringLiteral("stream-start %1 main").arg(c), 30000));
    const int panes[4] = {2, 3, 0, 1};
    for (int c = 0; c < 4; ++c) {
        const CPlayWndInfo *pane = ctx->GetLivePane(panes[c]);
        QCOMPARE(pane->deviceId, int(Rec16));
        QCOMPARE(pane->channel, c);
    }
    // Channels past the shown panes stay closed.
    QVERIFY(!m_sim.Journal(QStringLiteral("rec16")).join('\n').contains(QStringLiteral("stream-start 4")));
    WAIT_COMPARE(m_live->ActivePane(), 2);
    // Each channel's stop is waited for, so the panes are free when the next test starts.
    Tree()->RunMenuAction(Item(Rec16), CDeviceTreeWidget::CloseAll);
    for (int c = 0; c < 4; ++c)
        QVERIFY(m_sim.WaitForJournal(QStringLiteral("rec16"), QStringLiteral("stream-stop %1").arg(c), 30000));
}

void TestDeviceTreeDevsim::alarmOutputRequest()
{
    WAIT_COMPARE(Item(Fac3)->childCount(), 6);
    // Items 0 to 3 are the video channels and 4 and 5 the outputs, so item 5 is output 5 - 4 = 1,
    // counted from 0.
    QTreeWidgetItem *output = Item(Fac3)->child(5);
    Tree()->DoubleClickItem(output);
    // Read at once, with no wait: the request must be posted before DoubleClickItem returns. The
    // count of one covers the whole run, as the journal is not cleared.
    const QList<MdlMessage> posted = m_config.Take(272);
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted[0].param[MDL_PARAM_DEVICE], int(Fac3));
    QCOMPARE(posted[0].param[1], 1); // the second output
    QCOMPARE(posted[0].param[0], 1); // switched on
}

void TestDeviceTreeDevsim::deviceEditsReachTree()
{
    // The main window's group and device edits reach the tree by token: R > E > F > "solo".
    GroupEntry e;
    e.ParentID = 0;
    e.SetName("E");
    QCOMPARE(m_window->AddGroup(&e), 0);
    GroupEntry f;
    // AddGroup writes the new group's id into the entry it is given, which is why E is added
    // before F can name it as parent.
    f.ParentID = e.ID;
    f.SetName("F");
    QCOMPARE(m_window->AddGroup(&f), 0);
    QTreeWidgetItem *root = Tree()->TreeWidget()->topLevelItem(0);
    // Taken after both AddGroup calls and before AddDevice. The checks below count on E not being
    // in the tree at this moment, so that it appears as the new last child, at index groups.
    const int groups = root->childCount();
    QCOMPARE(m_window->AddDevice(Fixture::NewDevice("solo", "127.0.0.1", 1, f.ID, 2)), 0);
    WAIT_COMPARE(root->childCount(), groups + 1);
    QTreeWidgetItem *groupE = root->child(groups);
    QCOMPARE(groupE->text(0), QStringLiteral("E"));
    QCOMPARE(Fixture::ChildTexts(groupE), QStringList{"F"});
    QCOMPARE(Fixture::ChildTexts(groupE->child(0)), QStringList{"solo"});
    // Deleting it takes F and E, which would be left empty; R keeps its other groups.
    int soloId = 0;
    // AddDevice returns a result code, not the id, so the new device is looked up by name. A
    // device may be gone between listing and fetching, hence the null test.
    for (int id : CDataManager::GetInstance()->GetDeviceIds()) {
        DeviceRef d(CDataManager::GetInstance()->GetDevice(id));
        if (d && QByteArray(d->DevName) == "solo")
            soloId = id;
    }
    // DeleteDevice gets a copy. The reference to the stored device ends with the inner block,
    // before the device is removed.
    DEVICE_INFO stored;
    {
        DeviceRef d(CDataManager::GetInstance()->GetDevice(soloId));
        QVERIFY(d);
        stored = *d.get();
    }
    const int nodes = CDeviceTreeWidget::LiveNodeCount();
    m_window->DeleteDevice(stored);
    WAIT_COMPARE(root->childCount(), groups);
    // Three nodes go: solo, F and E. The counter takes in nodes outside the tree too, so one that
    // was detached but not deleted would show here.
    QCOMPARE(CDeviceTreeWidget::LiveNodeCount(), nodes - 3);
}

void TestDeviceTreeDevsim::paneCountReachesGrid()
{
    // The slot is looked up by its signature at run time, so the test also builds and skips with a
    // window class that lacks it.
    if (m_window->metaObject()->indexOfSlot("slot_changeWndNum(int)") < 0)
        QSKIP("this main window has no slot_changeWndNum to take the pane count");
    m_panel->EmitChangeWndNum(9);
    WAIT_COMPARE(CAppContext::GetInstance()->m_livePaneCount.load(), 9);
    // Back to 4, which also leaves the window with the pane count it had.
    m_panel->EmitChangeWndNum(4);
    WAIT_COMPARE(CAppContext::GetInstance()->m_livePaneCount.load(), 4);
}

// Comes last because big64 is not brought back, and channelItemsOnLogin needs its 64 items.
void TestDeviceTreeDevsim::dropTakesChannels()
{
    WAIT_COMPARE(Item(Big64)->childCount(), 64);
    const int nodes = CDeviceTreeWidget::LiveNodeCount();
    QVERIFY(m_sim.Drop(QStringLiteral("big64")));
    QVERIFY(m_sim.Away(QStringLiteral("big64")));
    WAIT_COMPARE(Item(Big64)->childCount(), 0);
    WAIT_COMPARE(Fixture::IconState(Item(Big64)), 11);
    // Exactly the 64 channel nodes go. The device's own node stays, with its icon changed.
    QCOMPARE(CDeviceTreeWidget::LiveNodeCount(), nodes - 64);
}

// The adapters are listed once, before main, from the folder the program starts in: the test prepares a program
// folder with its own SDK list, starts itself again there and removes the folder when it ends.
int main(int argc, char **argv)
{
    // Marks the second run and carries the folder's path to it, so that run can remove the folder.
    static const char kFolder[] = "TST_DEVICETREEDEVSIM_FOLDER";
    if (qEnvironmentVariableIsEmpty(kFolder)) {
        QTemporaryDir dir;
        // The folder has to outlive this first run, so automatic removal is off and the failure
        // paths remove it by hand.
        dir.setAutoRemove(false);
        const QString bin = dir.path() + QStringLiteral("/bin");
        if (!dir.isValid() || !QDir().mkpath(bin) || !WriteSdk(bin)) {
            std::fprintf(stderr, "cannot prepare the program folder\n");
            dir.remove();
            return 1;
        }
        // Environment and current folder both survive execv, so they are set just before it. The
        // second run thus starts in bin, where the adapter list is read.
        qputenv(kFolder, dir.path().toLocal8Bit());
        if (!QDir::setCurrent(bin))
            return 1;
        // /proc/self/exe names this program whatever argv[0] says, which as a relative path might
        // not resolve from the new folder. The arguments pass unchanged, so test options still
        // work. execv returns only on failure.
        execv("/proc/self/exe", argv);
        std::perror("execv");
        dir.remove();
        return 1;
    }
    const QString folder = qEnvironmentVariable(kFolder);
    int result = 0;
    {
        // The same steps as QTEST_MAIN, written out because the folder must be removed afterwards.
        // The block ends the test object and the application first, so nothing of them is using
        // the folder by then.
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        TestDeviceTreeDevsim test;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&test, argc, argv);
    }
    QDir(folder).removeRecursively();
    return result;
}
#include "tst_devicetreedevsim.moc"
