#include "devicehandlerig.h"

#include "data/alarmlinksource.h"
#include "data/alarmtypelink.h"
#include "emap/emapdlg.h"
#include "hub/realplaymdl.h"
#include "live/rtmonitoroption.h"

#include <QtTest>

// Device events and alarm linkage: what a simulated recorder's disconnection, log-out, lost stream and alarms
// change of the panes, the main window's relays and the alarm, e-map and side-panel windows.
class TestDeviceHandleEvents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void awayWithTwoLivePanesAndAnAlarmPane();
    void lossBeforeTheOpensAnswerKeepsThePaneWaiting();
    void normalLogoutClearsOnlyTheEmap();
    void lostStreamResetsItsPanes();
    void alarmLinkageReachesTheWindows();
    void linkageWithoutAlarmWindowReleasesTheJob_data();
    void linkageWithoutAlarmWindowReleasesTheJob();
    void linkageJobFreedOnEveryPath_data();
    void linkageJobFreedOnEveryPath();

private:
    CDeviceHandle *Handle() { return CDeviceHandle::GetInstance(); }
    int OpenAndWait(int deviceId, int channel, int pane, int kind, int stream = 1)
    {
        return m_rig.OpenAndWait(deviceId, channel, pane, kind, stream);
    }
    // The e-map's alarm signals, recorded on this thread (queued from the result loop); the list fills while the
    // event loop runs.
    QList<QVariantList> &EmapCalls()
    {
        m_emapCalls.clear();
        connect(m_emap.get(), &CEMapDlg::sig_emapAlarm, this, [this](ulong device, int channel, int type, int state) {
            m_emapCalls.append(QVariantList{qulonglong(device), channel, type, state});
        }, Qt::QueuedConnection);
        return m_emapCalls;
    }
    CRealPlayMdl *Live()
    {
        return static_cast<CRealPlayMdl *>(CAppContext::GetInstance()->GetLogicMdl()->Module(MDL_MODULE_LIVE));
    }

    DeviceHandleRig m_rig;
    std::unique_ptr<CAlarmVideoDlg> m_alarmDlg;
    std::unique_ptr<CEMapDlg> m_emap;
    std::unique_ptr<CRTMonitorOption> m_panel;
    QList<QVariantList> m_emapCalls;
};

namespace {
enum { kGate = DeviceHandleRig::Gate };

} // namespace

void TestDeviceHandleEvents::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QString error = m_rig.Start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestDeviceHandleEvents::cleanupTestCase()
{
    m_rig.Stop();
}

void TestDeviceHandleEvents::init()
{
    m_alarmDlg.reset(new CAlarmVideoDlg);
    m_emap.reset(new CEMapDlg);
    m_panel.reset(new CRTMonitorOption);
    CMainWidget::SetAlarmVideoDlg(m_alarmDlg.get());
    CMainWidget::SetEmapDlg(m_emap.get());
    CMainWidget::SetRtMonitorOption(m_panel.get());
    QVERIFY(m_rig.WaitSettled());
    m_rig.Clear();
}

void TestDeviceHandleEvents::cleanup()
{
    QVERIFY(m_rig.CloseAllPanes());
    // The windows go only once the result loop has nothing more for them.
    CMainWidget::SetAlarmVideoDlg(nullptr);
    CMainWidget::SetEmapDlg(nullptr);
    CMainWidget::SetRtMonitorOption(nullptr);
    m_alarmDlg.reset();
    m_emap.reset();
    m_panel.reset();
    m_rig.sim->Back("gate"); // after a test that failed while the recorder was away
    QVERIFY(m_rig.LogIn(kGate));
}

// The recorder goes away while it shows in two live panes and an alarm pane: one log-out for a new login, one
// device-gone, both live panes wait for the reconnection, one disconnection alarm. Once the recorder is back
// and logged in, reopening a waiting pane shows it again.
void TestDeviceHandleEvents::awayWithTwoLivePanesAndAnAlarmPane()
{
    QCOMPARE(OpenAndWait(kGate, 0, 0, 1), 0);
    QCOMPARE(OpenAndWait(kGate, 1, 1, 1), 0);
    QCOMPARE(OpenAndWait(kGate, 1, 2, 2, 2), 0);
    m_rig.Clear();
    QVERIFY(m_rig.sim->Away("gate"));
    QVERIFY(DeviceHandleRig::WaitFor([this] {
        return !m_rig.Relays(QStringLiteral("InsertAlarmInfo")).isEmpty() && !m_panel->Notifications().isEmpty();
    }));
    QVERIFY(m_rig.WaitSettled());

    const QList<MdlMessage> logouts = m_rig.Posted(206);
    QCOMPARE(logouts.size(), 1);
    QCOMPARE(logouts[0].param[1], 13);
    QVERIFY(logouts[0].param[7] != 0);
    QCOMPARE(m_rig.Posted(101).size(), 1);
    QCOMPARE(m_rig.Relays(QStringLiteral("StartReconnectTimer")).size(), 2);
    const QList<QVariantList> alarms = m_rig.Relays(QStringLiteral("InsertAlarmInfo"));
    QCOMPARE(alarms.size(), 1);
    QCOMPARE(alarms[0][0].toInt(), int(kGate));
    QCOMPARE(alarms[0][2].toInt(), 7);
    QCOMPARE(DeviceHandleRig::Live(0).reconnecting, 1);
    QCOMPARE(DeviceHandleRig::Live(1).reconnecting, 1);
    QCOMPARE(DeviceHandleRig::Live(1).deviceId, int(kGate));
    QCOMPARE(DeviceHandleRig::Alarm(2).reconnecting, 0);
    QVERIFY(!m_panel->Notifications().isEmpty());
    QCOMPARE(m_panel->Notifications().last().code, 1);

    QVERIFY(m_rig.sim->Back("gate"));
    QVERIFY(m_rig.LogIn(kGate));
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(OpenAndWait(kGate, 1, 1, 1), 0);
    QCOMPARE(DeviceHandleRig::Live(1).reconnecting, 0);
    QCOMPARE(DeviceHandleRig::Live(1).state, 1);
    QVERIFY(DeviceHandleRig::WaitFor([this] { return DeviceHandleRig::ShowsStripes(m_rig.LivePane(1), 2); }));
}

// The recorder is lost after its live module opened a pane's stream and before the open's answer reaches the
// controller: the loss closed that stream, so the late success leaves the pane waiting for the reconnect timer and
// the channel reading closed (the tree does not show it open), and a new open of it is sent.
void TestDeviceHandleEvents::lossBeforeTheOpensAnswerKeepsThePaneWaiting()
{
    m_rig.StopLoop(); // the open's answer waits in the inbox
    Handle()->OpenVideo(kGate, 0, 1, 2, 1);
    QCOMPARE(m_rig.Posted(160).size(), 1);
    QVERIFY(DeviceHandleRig::WaitFor([this] { return Live()->SessionIsOpen(kGate, 0); }));
    QVERIFY(DeviceHandleRig::WaitFor([] { return CAppContext::GetInstance()->UiMessageCount() > 0; }));
    // The loss as the login module tells it, handled first.
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(kGate);
    QVERIFY(device);
    const int handle = device->LoginHandle;
    device->Release();
    QVERIFY(handle != 0);
    CDataManager::GetInstance()->SetLoginState(kGate, 3);
    MdlMessage lost = MdlZeroed();
    lost.code = 1;
    lost.kind = MDL_KIND_NOTIFY;
    lost.param[MDL_PARAM_DEVICE] = kGate;
    lost.param[7] = handle;
    QCOMPARE(Handle()->OnNotification(lost), 0);
    QCOMPARE(DeviceHandleRig::Live(2).reconnecting, 1);
    m_rig.Clear();
    m_rig.StartLoop();
    MdlMessage answer;
    QVERIFY(m_rig.WaitOpenAnswer(2, 1, &answer));
    QCOMPARE(answer.param[1], 0);
    QVERIFY(m_rig.WaitSettled());
    const DeviceHandleRig::PaneView pane = DeviceHandleRig::Live(2);
    QCOMPARE(QList<int>({pane.state, pane.deviceId, pane.channel, pane.reconnecting}),
             QList<int>({1, int(kGate), 0, 1}));
    QCOMPARE(m_rig.Relays(QStringLiteral("StartReconnectTimer")).size(), 1);
    QVERIFY(m_rig.Relays(QStringLiteral("SetChannelImage")).isEmpty());
    ChannelStateValues state;
    QVERIFY(CDataManager::GetInstance()->GetChannelState(CDataManager::ChannelKey(kGate, 0), &state));
    QCOMPARE(state.values[0], 0);
    QCOMPARE(state.values[3], 1);

    // Logged in again: the waiting pane's reopen goes out, as the reconnect timer sends it, and plays.
    QVERIFY(m_rig.LogIn(kGate));
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(!Live()->SessionIsOpen(kGate, 0));
    QVERIFY(Handle()->ClaimLiveOpen(kGate, 0));
    QVERIFY(!Handle()->ClaimLiveOpen(kGate, 0)); // one in flight
    MdlMessage reopen = MdlZeroed();
    reopen.code = 160;
    reopen.kind = MDL_KIND_NOTIFY;
    reopen.param[MDL_PARAM_DEVICE] = kGate;
    reopen.param[1] = 1;
    reopen.param[2] = 1;
    reopen.param[4] = qint32(CHandleTable::Instance().TokenOf(m_rig.LivePane(2)));
    reopen.param[8] = 2;
    m_rig.Clear();
    CCommandPost::PostCommand(reopen);
    QVERIFY(m_rig.WaitOpenAnswer(2, 1, &answer));
    QCOMPARE(answer.param[1], 0);
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(DeviceHandleRig::Live(2).reconnecting, 0);
    QVERIFY(DeviceHandleRig::WaitFor([this] { return DeviceHandleRig::ShowsStripes(m_rig.LivePane(2), 1); }));
}

// A normal log-out (handle 0) is no disconnection: no new login, no device-gone, no alarm; the e-map's alarms of
// the device are cleared all the same.
void TestDeviceHandleEvents::normalLogoutClearsOnlyTheEmap()
{
    QList<QVariantList> &emap = EmapCalls();
    Handle()->LogoutDevice(kGate);
    QVERIFY(DeviceHandleRig::WaitFor([&] { return emap.size() > 0; }));
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(kGate), 0);
    QCOMPARE(m_rig.Posted(206).size(), 1); // the log-out itself
    QCOMPARE(m_rig.Posted(206)[0].param[1], 0);
    QCOMPARE(m_rig.Posted(101).size(), 0);
    QCOMPARE(m_rig.Relays(QStringLiteral("InsertAlarmInfo")).size(), 0);
    QCOMPARE(m_rig.Relays(QStringLiteral("StartReconnectTimer")).size(), 0);
    QCOMPARE(emap.size(), 1);
    QCOMPARE(emap[0][0].toULongLong(), qulonglong(kGate));
    QCOMPARE(emap[0][2].toInt(), -1);
    QCOMPARE(m_rig.Relays(QStringLiteral("DelGroupDevFromPlaybackDlg")).size(), 1);

    // Logged in again: the playback window and the device tree hear of it.
    m_rig.Clear();
    Handle()->AddDevice(kGate);
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(m_rig.LogIn(kGate));
    QVERIFY(DeviceHandleRig::WaitFor([this] { return !m_rig.Relays(QStringLiteral("UpdateDevice")).isEmpty(); }));
    QCOMPARE(m_rig.Relays(QStringLiteral("InsertDeviceToPlaybackDlg")).size(), 1);
}

// A lost stream empties every pane of the channel, live and alarm, with the module's text; the live pane keeps its
// channel and waits for the reconnect timer, the alarm pane is reset.
void TestDeviceHandleEvents::lostStreamResetsItsPanes()
{
    QCOMPARE(OpenAndWait(kGate, 1, 3, 1), 0);
    QCOMPARE(OpenAndWait(kGate, 1, 4, 2, 2), 0);
    QCOMPARE(OpenAndWait(kGate, 0, 5, 1), 0);
    const int stream = Live()->StreamHandleOf(kGate, 1);
    QVERIFY(stream != 0);
    m_rig.Clear();
    Live()->QueueDeviceEvent(stream, 6);
    QVERIFY(DeviceHandleRig::WaitFor([this] { return m_rig.Relays(QStringLiteral("SetWndMessage")).size() == 2; }));
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(DeviceHandleRig::Live(3).state, 1);
    QCOMPARE(DeviceHandleRig::Live(3).reconnecting, 1);
    QCOMPARE(m_rig.Relays(QStringLiteral("StartReconnectTimer")).size(), 1);
    QCOMPARE(DeviceHandleRig::Alarm(4).state, 0);
    QCOMPARE(DeviceHandleRig::Live(5).state, 1); // another channel
    const QList<QVariantList> resets = m_rig.Relays(QStringLiteral("ResetWnd"));
    QVERIFY(resets.contains(QVariantList{3, 0}));
    QVERIFY(resets.contains(QVariantList{4, 1}));
    const QList<QVariantList> messages = m_rig.Relays(QStringLiteral("SetWndMessage"));
    QCOMPARE(messages[0][0].toInt(), 3);
    QCOMPARE(messages[1][0].toInt(), 4);
    QCOMPARE(messages[1][1].toInt(), 1);
    QVERIFY(!messages[0][2].toString().isEmpty());
    QCOMPARE(m_rig.Relays(QStringLiteral("FreshRtMonitor")).size(), 2);
    const QList<QVariantList> images = m_rig.Relays(QStringLiteral("SetChannelImage"));
    QVERIFY(!images.isEmpty());
    QCOMPARE(images.last()[1].toInt(), 1);
    QCOMPARE(images.last()[2].toInt(), 1);
}

// A recorder's motion alarm with a linkage in the store: the job reaches the alarm video window, the windows pop
// up as the settings say, and the e-map hears of it on the channel's item.
void TestDeviceHandleEvents::alarmLinkageReachesTheWindows()
{
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_settings.popDialog = true;
    dm->m_settings.popEmap = true;
    dm->LockAlarmLink();
    auto *source = new AlarmLinkSource(kGate, 0, 0);
    AlarmTypeLink *motion = source->AddAction(1);
    AlarmLinkPolicy policy;
    policy.DevID = kGate;
    policy.Channel = 1;
    policy.window = 3;
    policy.stayTime = 600; // the pane, and with it the job, stays while the test looks
    motion->AddPolicy(policy);
    motion->Emap = 1;
    dm->GetAlarmLinkStore()->AddSource(source);
    dm->UnlockAlarmLink();
    QList<QVariantList> &emap = EmapCalls();

    QVERIFY(m_rig.sim->Alarm("gate", "motion", 0, true));
    // The login module's alarm queue is stepped here, as its helper thread would.
    auto *login = static_cast<CLoginDeviceMdl *>(CAppContext::GetInstance()->GetLogicMdl()->Module(MDL_MODULE_LOGIN));
    QVERIFY(DeviceHandleRig::WaitFor([&] {
        login->ProcessAlarmMessage();
        return !m_alarmDlg->LinkJobs().isEmpty() && emap.size() == 1;
    }));
    const AlarmLinkJob job = m_alarmDlg->LinkJobs()[0];
    QCOMPARE(job.deviceId, int(kGate));
    QCOMPARE(job.channel, 0);
    QCOMPARE(job.alarmType, 1);
    QVERIFY(job.link);
    QCOMPARE(int(job.link->Policies().size()), 1);
    QCOMPARE(job.link->Policies()[0].window, int16_t(3));
    QCOMPARE(m_rig.Relays(QStringLiteral("ShowAlarmVideoDlg")).size(), 1);
    QCOMPARE(m_rig.Relays(QStringLiteral("ShowEmap")).size(), 1);
    QCOMPARE(emap[0][0].toULongLong(), qulonglong(kGate));
    QCOMPARE(emap[0][1].toInt(), 0);
    QCOMPARE(emap[0][2].toInt(), 1); // a video channel's item
    QCOMPARE(emap[0][3].toInt(), 1);

    // The end of an alarm is the handler's own test below.
    QVERIFY(m_rig.sim->Alarm("gate", "motion", 0, false));
    QVERIFY(m_rig.WaitSettled());
    dm->LockAlarmLink();
    dm->GetAlarmLinkStore()->ClearSources();
    dm->UnlockAlarmLink();
    dm->m_settings.popDialog = false;
    dm->m_settings.popEmap = false;
}

void TestDeviceHandleEvents::linkageWithoutAlarmWindowReleasesTheJob_data()
{
    QTest::addColumn<bool>("window");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("emap");
    QTest::newRow("no alarm window") << false << 1 << 1;
    QTest::newRow("alarm ends") << true << 0 << 1;
    QTest::newRow("alarm ends, no e-map") << true << 0 << 0;
}

// The handler owns the job's linkage copy from the moment it takes the job, on every path; an unknown job is -1.
void TestDeviceHandleEvents::linkageWithoutAlarmWindowReleasesTheJob()
{
    QFETCH(bool, window);
    QFETCH(int, state);
    QFETCH(int, emap);
    if (!window)
        CMainWidget::SetAlarmVideoDlg(nullptr);
    QList<QVariantList> &emapSpy = EmapCalls();
    std::weak_ptr<AlarmTypeLink> watch;
    AlarmLinkJob job;
    job.deviceId = kGate;
    job.channel = 1;
    job.alarmType = 0;
    job.link.reset(new AlarmTypeLink(0));
    job.link->Emap = int16_t(emap);
    watch = job.link;
    const int id = CAppContext::GetInstance()->PutAlarmLinkJob(&job);
    job.link.reset();
    QVERIFY(!watch.expired());

    MdlMessage record = MdlZeroed();
    record.code = 4;
    record.kind = MDL_KIND_NOTIFY;
    record.param[0] = id;
    record.param[2] = state;
    QCOMPARE(Handle()->OnNotification(record), 0);
    QVERIFY(watch.expired());
    QCOMPARE(Handle()->OnNotification(record), -1);
    QCOMPARE(m_alarmDlg->LinkJobs().size(), 0);
    QCOMPARE(m_rig.Relays(QStringLiteral("ShowAlarmVideoDlg")).size(), 0);
    QVERIFY(DeviceHandleRig::WaitFor([&] { return emapSpy.size() == (window && emap ? 1 : 0); }, 2000));
    QCOMPARE(emapSpy.size(), window && emap ? 1 : 0);
    if (!emapSpy.isEmpty())
        QCOMPARE(emapSpy[0][2].toInt(), 0); // an alarm input's item
}

namespace {

// How a linkage's pane comes to an end in linkageJobFreedOnEveryPath.
enum class PaneEnd { NoPane, StopButton, StayTime, OtherCamera, DeviceLayerClose, WindowClosed };

// One alarm's linkage job as the alarm controller hands it over: the recorder's camera in an alarm pane.
std::weak_ptr<AlarmTypeLink> PutLinkJob(int channel, int window, int stayTime, int *jobId)
{
    AlarmLinkJob job;
    job.deviceId = kGate;
    job.channel = 0;
    job.alarmType = 1;
    job.link.reset(new AlarmTypeLink(1));
    AlarmLinkPolicy policy;
    policy.DevID = kGate;
    policy.Channel = int16_t(channel);
    policy.window = int16_t(window);
    policy.stayTime = stayTime;
    job.link->AddPolicy(policy);
    std::weak_ptr<AlarmTypeLink> watch = job.link;
    *jobId = CAppContext::GetInstance()->PutAlarmLinkJob(&job);
    return watch;
}

MdlMessage LinkageRecord(int jobId, int state)
{
    MdlMessage record = MdlZeroed();
    record.code = 4;
    record.kind = MDL_KIND_NOTIFY;
    record.param[0] = jobId;
    record.param[2] = state;
    return record;
}

qint32 OpenedAt(int pane)
{
    std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
    return CAppContext::GetInstance()->GetAlarmPane(pane)->openedAt;
}

} // namespace

void TestDeviceHandleEvents::linkageJobFreedOnEveryPath_data()
{
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("popDialog");
    QTest::newRow("policy without a pane") << int(PaneEnd::NoPane) << true;
    QTest::newRow("stop button, window shown") << int(PaneEnd::StopButton) << true;
    QTest::newRow("stop button, window not shown") << int(PaneEnd::StopButton) << false;
    QTest::newRow("stay time over") << int(PaneEnd::StayTime) << false;
    QTest::newRow("another camera takes the pane") << int(PaneEnd::OtherCamera) << true;
    QTest::newRow("pane closed by the device layer") << int(PaneEnd::DeviceLayerClose) << false;
    QTest::newRow("window closed") << int(PaneEnd::WindowClosed) << true;
}

// A started alarm's job and its copy of the rules live as long as a pane shows its camera and are freed however
// that pane ends; the window holds nothing of it afterwards.
void TestDeviceHandleEvents::linkageJobFreedOnEveryPath()
{
    QFETCH(int, end);
    QFETCH(bool, popDialog);
    const PaneEnd how = PaneEnd(end);
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_settings.popDialog = popDialog;
    const int window = how == PaneEnd::NoPane ? 9 : 3;
    const int stayTime = how == PaneEnd::StayTime ? 10 : 600;
    int jobId = 0;
    const std::weak_ptr<AlarmTypeLink> watch = PutLinkJob(1, window, stayTime, &jobId);
    QCOMPARE(Handle()->OnNotification(LinkageRecord(jobId, 1)), 0);
    dm->m_settings.popDialog = false;
    QCOMPARE(m_rig.Relays(QStringLiteral("ShowAlarmVideoDlg")).size(), popDialog ? 1 : 0);
    if (how == PaneEnd::NoPane) {
        QVERIFY(watch.expired());
        QCOMPARE(m_alarmDlg->LinkJobs().size(), 0);
        return;
    }
    QVERIFY(!watch.expired());
    QCOMPARE(m_alarmDlg->LinkJobs().size(), 1);
    QCOMPARE(m_alarmDlg->LinkJobs()[0].jobId, jobId);
    QCOMPARE(m_alarmDlg->LinkChannels().size(), 1);
    QVERIFY(m_rig.WaitOpenAnswer(window, 2));
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(DeviceHandleRig::Alarm(window).state, 1);
    // The same alarm again while its camera is shown: the newer job takes the pane, the older one is freed.
    int againId = 0;
    const std::weak_ptr<AlarmTypeLink> again = PutLinkJob(1, window, stayTime, &againId);
    QCOMPARE(Handle()->OnNotification(LinkageRecord(againId, 1)), 0);
    QVERIFY(watch.expired());
    QVERIFY(!again.expired());
    QCOMPARE(m_alarmDlg->LinkJobs().size(), 1);
    QCOMPARE(m_alarmDlg->LinkJobs()[0].jobId, againId);
    // The alarm's end leaves the pane and its job alone; the end's own job goes at once.
    int endId = 0;
    const std::weak_ptr<AlarmTypeLink> ending = PutLinkJob(1, window, stayTime, &endId);
    QCOMPARE(Handle()->OnNotification(LinkageRecord(endId, 0)), 0);
    QVERIFY(ending.expired());
    QVERIFY(!again.expired());

    std::weak_ptr<AlarmTypeLink> other;
    switch (how) {
    case PaneEnd::StopButton:
        m_alarmDlg->slot_OnWndBtnClicked(window, BTN_STOP);
        break;
    case PaneEnd::StayTime: {
        QVERIFY(DeviceHandleRig::WaitFor([window] { return OpenedAt(window) != 0; }));
        const qint64 later = qint64(OpenedAt(window)) + stayTime + 1;
        CAlarmVideoDlg::SetClock([later] { return later; });
        m_alarmDlg->slot_timerOut();
        CAlarmVideoDlg::SetClock(nullptr);
        break;
    }
    case PaneEnd::OtherCamera: {
        int otherId = 0;
        other = PutLinkJob(0, window, stayTime, &otherId);
        QCOMPARE(Handle()->OnNotification(LinkageRecord(otherId, 1)), 0);
        QVERIFY(!other.expired());
        QCOMPARE(m_alarmDlg->LinkJobs().size(), 1);
        QCOMPARE(m_alarmDlg->LinkJobs()[0].jobId, otherId);
        break;
    }
    case PaneEnd::DeviceLayerClose:
        // The device layer frees the pane record on its own (as on a failed open or a lost device); the window
        // lets go of the job by its next look at the pane.
        Handle()->CloseVideo(window, 2);
        QVERIFY(DeviceHandleRig::WaitFor([&again] { return again.expired(); }));
        break;
    case PaneEnd::WindowClosed:
        CMainWidget::SetAlarmVideoDlg(nullptr);
        m_alarmDlg.reset(new CAlarmVideoDlg);
        CMainWidget::SetAlarmVideoDlg(m_alarmDlg.get());
        break;
    case PaneEnd::NoPane:
        break;
    }
    QVERIFY(again.expired());
    if (how == PaneEnd::OtherCamera) {
        QCOMPARE(DeviceHandleRig::Alarm(window).channel, 0);
        m_alarmDlg->slot_OnWndBtnClicked(window, BTN_STOP);
        QVERIFY(other.expired());
    }
    QCOMPARE(m_alarmDlg->LinkJobs().size(), 0);
    QCOMPARE(m_alarmDlg->LinkChannels().size(), 0);
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(DeviceHandleRig::Alarm(window).state, 0);
}

QTEST_MAIN(TestDeviceHandleEvents)
#include "tst_devicehandle_events.moc"
