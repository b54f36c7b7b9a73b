#include "devicehandlerig.h"
#include "devicehandlewords.h"
#include "core/initlanguage.h"
#include "core/utility.h"

#include <QtTest>

// The device controller's operations against simulated recorders through the real hub: opens parked behind a
// login, the open rules, log-out, talk and PTZ, and its answers to the modules.
class TestDeviceHandle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void parkedOpenResumesAfterLogin();
    void failedLoginDropsParkedOpen_data();
    void failedLoginDropsParkedOpen();
    void refusedLoginTellsWhy_data();
    void refusedLoginTellsWhy();
    void eachLoginToldOnce();
    void refusalToldOncePerReason();
    void loginAnswerResumes_data();
    void loginAnswerResumes();
    void alarmPaneOpenGoesBackToTheWindow();
    void openRules();
    void openResults_data();
    void openResults();
    void openedPaneCaption_data();
    void openedPaneCaption();
    void logoutWithoutPanes();
    void logoutWithPanesWaitsForTheClose();
    void failedCloseAllLogsNothingOut();
    void refusedTalkClearsTheTalkDevice();
    void ptzTable_data();
    void ptzTable();
    void colourNeedsAnOpenActivePane();
    void parkIdsAreUnique();

private:
    CDeviceHandle *Handle() { return CDeviceHandle::GetInstance(); }
    int OpenAndWait(int deviceId, int channel, int pane, int kind, int stream = 1)
    {
        return m_rig.OpenAndWait(deviceId, channel, pane, kind, stream);
    }

    DeviceHandleRig m_rig;
};

namespace {
enum { kGate = DeviceHandleRig::Gate, kAway = DeviceHandleRig::Away, kYard = DeviceHandleRig::Yard,
       kDock = DeviceHandleRig::Dock };

// A live pane showing a channel of the gate recorder, as an open request leaves it.
void ShowGateChannel(CPlayWndInfo *p, int channel)
{
    std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
    p->deviceId = kGate;
    p->channel = channel;
    p->streamType = 1;
    p->state = 1;
    p->playState = 1;
    p->DisplayKind = 1;
}

} // namespace

using namespace devicehandlewords;

void TestDeviceHandle::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QString error = m_rig.Start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestDeviceHandle::cleanupTestCase()
{
    m_rig.Stop();
}

void TestDeviceHandle::init()
{
    CAppContext *ctx = CAppContext::GetInstance();
    ctx->m_activeLivePane = 0;
    ctx->m_ptzSpeed = 8;
    ctx->m_ptzPreset = 0;
    ctx->m_ptzCruise = 0;
    QVERIFY(m_rig.WaitSettled());
    m_rig.Clear();
}

void TestDeviceHandle::cleanup()
{
    QVERIFY(m_rig.CloseAllPanes());
    QVERIFY(m_rig.LogIn(kGate));
    CMainWidget::SetAlarmVideoDlg(nullptr);
}

// A channel of a device that is not logged in: only the login goes out, carrying the parked open, and the pane waits
// for the channel; the login's answer resumes the open, and the pane shows the channel's video under the device's
// and channel's names.
void TestDeviceHandle::parkedOpenResumesAfterLogin()
{
    // The recorder is logged out and waits in the login queue.
    Handle()->LogoutDevice(kGate);
    QVERIFY(DeviceHandleRig::WaitFor([] { return CDataManager::GetInstance()->GetLoginState(kGate) == 0; }));
    Handle()->AddDevice(kGate);
    QVERIFY(m_rig.WaitSettled());
    m_rig.Clear();

    // The answers wait until the login's record has been looked at: on a busy machine the login could
    // otherwise be answered, and the open resumed, before the test looks.
    m_rig.StopLoop();
    Handle()->OpenVideo(kGate, 1, 1, 2, 1);
    QList<MdlMessage> posted = m_rig.Posted();
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted[0].code, 202);
    QCOMPARE(posted[0].kind, int(MDL_KIND_REQUEST));
    QCOMPARE(posted[0].param[6], int(kGate));
    QCOMPARE(posted[0].param[0], 0);
    QVERIFY(posted[0].parkId > 0);
    DeviceHandleRig::PaneView waiting = DeviceHandleRig::Live(2);
    QCOMPARE(QList<int>({waiting.state, waiting.deviceId, waiting.channel, waiting.reconnecting}),
             QList<int>({1, int(kGate), 1, 1}));
    QCOMPARE(m_rig.Relays(QStringLiteral("StartReconnectTimer")).size(), 1);
    m_rig.StartLoop();

    MdlMessage answer;
    QVERIFY(m_rig.WaitOpenAnswer(2, 1, &answer));
    QCOMPARE(answer.param[1], 0);
    QCOMPARE(Handle()->ParkedCount(), 0);
    const QList<MdlMessage> opens = m_rig.Posted(160);
    QCOMPARE(opens.size(), 1);
    QCOMPARE(opens[0].param[0], 1);
    QCOMPARE(opens[0].param[8], 2);
    QCOMPARE(opens[0].param[4], qint32(CHandleTable::Instance().TokenOf(m_rig.LivePane(2))));
    QVERIFY(m_rig.WaitSettled());
    const DeviceHandleRig::PaneView pane = DeviceHandleRig::Live(2);
    QCOMPARE(pane.state, 1);
    QCOMPARE(pane.deviceId, int(kGate));
    QCOMPARE(pane.reconnecting, 0);
    QVERIFY2(pane.title.startsWith(QLatin1String("gate:")), qPrintable(pane.title));
    QVERIFY(!m_rig.Relays(QStringLiteral("SetWndTitle")).isEmpty());
    // The login itself reached the tree, the playback window and the log.
    QCOMPARE(m_rig.Relays(QStringLiteral("CreateDevChannelItem")).size(), 1);
    QCOMPARE(m_rig.Relays(QStringLiteral("OnDeviceLogined")).size(), 1);
    QCOMPARE(m_rig.Relays(QStringLiteral("InsertOperateInfo")).size(), 1);
    QVERIFY(DeviceHandleRig::WaitFor([this] { return DeviceHandleRig::ShowsStripes(m_rig.LivePane(2), 2); }));
}

void TestDeviceHandle::failedLoginDropsParkedOpen_data()
{
    QTest::addColumn<int>("deviceId");
    QTest::addColumn<bool>("loggedOut"); // logged out by the user: no login is under way for it
    QTest::addColumn<QString>("words");  // what the pane says: why its device is not logged in, as far as known
    // The login queue's pass at the start found nothing listening there already.
    QTest::newRow("nothing answers") << int(kAway) << false
                                     << CInitLanguage::Translate("Tip.Waiting for the device:Connection refused");
    QTest::newRow("logged out, not in the login queue") << int(kGate) << true << WaitsForLogin();
}

// A login that fails (one the adapter explains or not) is answered and drops the parked open: nothing is opened,
// and the pane waits for the channel, for the reconnect timer once the device is logged in, and says so.
void TestDeviceHandle::failedLoginDropsParkedOpen()
{
    QFETCH(int, deviceId);
    QFETCH(bool, loggedOut);
    QFETCH(QString, words);
    if (loggedOut) {
        Handle()->LogoutDevice(deviceId);
        QVERIFY(DeviceHandleRig::WaitFor([&] { return CDataManager::GetInstance()->GetLoginState(deviceId) == 0; }));
        QVERIFY(m_rig.WaitSettled());
        m_rig.Clear();
    }
    Handle()->OpenVideo(deviceId, 0, 1, 3, 1);
    QCOMPARE(m_rig.Posted(202).size(), 1);
    QVERIFY(DeviceHandleRig::WaitFor([this] { return !m_rig.Records(RigEvent::Dispatched, 202).isEmpty(); }));
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(m_rig.Records(RigEvent::Dispatched, 202)[0].result < 0);
    QCOMPARE(Handle()->ParkedCount(), 0);
    QCOMPARE(m_rig.Posted(160).size(), 0);
    const DeviceHandleRig::PaneView pane = DeviceHandleRig::Live(3);
    QCOMPARE(QList<int>({pane.state, pane.deviceId, pane.channel, pane.reconnecting}), QList<int>({1, deviceId, 0, 1}));
    QCOMPARE(m_rig.Relays(QStringLiteral("StartReconnectTimer")).size(), 1);
    QCOMPARE(ToldTo(m_rig, 3), QStringList{words});
    if (loggedOut) {
        Handle()->AddDevice(deviceId);
        QVERIFY(m_rig.WaitSettled());
    }
}

void TestDeviceHandle::refusedLoginTellsWhy_data()
{
    QTest::addColumn<int>("deviceId");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("reasonKey");
    QTest::newRow("wrong password") << int(kYard) << QByteArray("not-good")
                                    << "Tip.Login error:Wrong user name or password";
    QTest::newRow("nothing listens") << int(kAway) << QByteArray("good") << "Tip.Login error:Unreachable";
}

// A refused login's line in the notices says why, in the words of the language file.
void TestDeviceHandle::refusedLoginTellsWhy()
{
    QFETCH(int, deviceId);
    QFETCH(QByteArray, password);
    QFETCH(QString, reasonKey);
    CDataManager *dm = CDataManager::GetInstance();
    Handle()->LogoutDevice(deviceId);
    QVERIFY(DeviceHandleRig::WaitFor([&] { return dm->GetLoginState(deviceId) == 0; }));
    QByteArray kept;
    QString name;
    {
        DEVICE_INFO *device = dm->GetDevice(deviceId);
        QVERIFY(device);
        kept = QByteArray(device->PassWord, int(qstrnlen(device->PassWord, sizeof device->PassWord)));
        name = QString::fromUtf8(device->DevName, int(qstrnlen(device->DevName, sizeof device->DevName)));
        qstrncpy(device->PassWord, password.constData(), sizeof device->PassWord);
        device->Release();
    }
    Handle()->AddDevice(deviceId);
    QVERIFY(m_rig.WaitSettled());
    m_rig.Clear();

    Handle()->OpenVideo(deviceId, 0, 1, 3, 1);
    const bool told = DeviceHandleRig::WaitFor(
        [this] { return !m_rig.Relays(QStringLiteral("InsertOperateInfo")).isEmpty(); });
    QVERIFY(m_rig.WaitSettled());
    {
        DEVICE_INFO *device = dm->GetDevice(deviceId);
        qstrncpy(device->PassWord, kept.constData(), sizeof device->PassWord);
        device->Release();
    }
    QVERIFY(told);
    QVERIFY(m_rig.Records(RigEvent::Dispatched, 202)[0].result < 0);
    const QList<QVariantList> lines = m_rig.Relays(QStringLiteral("InsertOperateInfo"));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].value(4).toString(), CInitLanguage::Translate(QStringLiteral("Oper.Device"))
                                               + CInitLanguage::Translate(QStringLiteral("[%1]")).arg(name)
                                               + CInitLanguage::Translate(reasonKey));
    // The pane waits for the device.
    QCOMPARE(DeviceHandleRig::Live(3).state, 1);
    QCOMPARE(DeviceHandleRig::Live(3).reconnecting, 1);
}

// The notices' lines about one device's logins and refusals.
QStringList LoginLines(DeviceHandleRig &rig, const QString &name)
{
    const QString label =
        CInitLanguage::Translate(QStringLiteral("Oper.Device")) + CInitLanguage::Translate(QStringLiteral("[%1]")).arg(name);
    QStringList lines;
    for (const QVariantList &args : rig.Relays(QStringLiteral("InsertOperateInfo")))
        if (args.value(4).toString().startsWith(label))
            lines << args.value(4).toString().mid(label.size());
    return lines;
}

// One "logged in" line per login, whoever made it: three requests for the login of a queued recorder (the first
// logs it in, the others find it logged in) give one line, and a login the queue makes gives one too.
void TestDeviceHandle::eachLoginToldOnce()
{
    const QString loggedIn = CInitLanguage::Translate(QStringLiteral("Tip.Login success"));
    CDataManager *dm = CDataManager::GetInstance();
    for (int id : {int(kYard), int(kDock)}) {
        Handle()->LogoutDevice(id);
        QVERIFY(DeviceHandleRig::WaitFor([&] { return dm->GetLoginState(id) == 0; }));
        Handle()->AddDevice(id);
    }
    QVERIFY(m_rig.WaitSettled());
    m_rig.Clear();

    // As restored panes each ask before the first answer is back.
    for (int i = 0; i < 3; ++i)
        Handle()->LoginDevice(kYard);
    QCOMPARE(m_rig.Posted(202).size(), 3);
    QVERIFY(DeviceHandleRig::WaitFor([this] { return m_rig.Records(RigEvent::Dispatched, 202).size() == 3; }));
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(dm->GetLoginState(kYard), 2);
    QCOMPARE(LoginLines(m_rig, QStringLiteral("yard")), QStringList{loggedIn});

    QVERIFY(m_rig.LogIn(kDock));
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(LoginLines(m_rig, QStringLiteral("dock")), QStringList{loggedIn});
    // A device that logs in again after a loss is told again, once.
    Handle()->LogoutDevice(kDock);
    QVERIFY(DeviceHandleRig::WaitFor([&] { return dm->GetLoginState(kDock) == 0; }));
    Handle()->AddDevice(kDock);
    QVERIFY(m_rig.LogIn(kDock));
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(LoginLines(m_rig, QStringLiteral("dock")), QStringList({loggedIn, loggedIn}));
}

// A refused login is told once per reason: the queue's retries and the panes' logins repeat nothing; a new reason,
// a login and a new refusal after it, and a change of the login data are told again.
void TestDeviceHandle::refusalToldOncePerReason()
{
    CDataManager *dm = CDataManager::GetInstance();
    auto setPassword = [dm](const char *password) {
        DEVICE_INFO *device = dm->GetDevice(kYard);
        qstrncpy(device->PassWord, password, sizeof device->PassWord);
        device->Release();
    };
    auto *login = static_cast<CLoginDeviceMdl *>(CAppContext::GetInstance()->GetLogicMdl()->Module(MDL_MODULE_LOGIN));
    // Passes of the queue (a device is tried once its own pause is over) and pane logins.
    auto retry = [&](int turns) {
        for (int i = 0; i < turns; ++i) {
            login->LoginQueueStep();
            if (i % 3 == 0)
                Handle()->OpenVideo(kYard, 0, 1, 7, 1);
            if (!m_rig.WaitSettled())
                return false;
        }
        return true;
    };
    const QString wrong = CInitLanguage::Translate(QStringLiteral("Tip.Login error:Wrong user name or password"));
    const QString away = CInitLanguage::Translate(QStringLiteral("Tip.Login error:Unreachable"));
    const QString loggedIn = CInitLanguage::Translate(QStringLiteral("Tip.Login success"));

    Handle()->LogoutDevice(kYard);
    QVERIFY(DeviceHandleRig::WaitFor([&] { return dm->GetLoginState(kYard) == 0; }));
    setPassword("not-good");
    Handle()->AddDevice(kYard);
    QVERIFY(m_rig.WaitSettled());
    m_rig.Clear();
    QVERIFY(retry(7));
    QCOMPARE(LoginLines(m_rig, QStringLiteral("yard")), QStringList{wrong});

    // A refused password is not tried again for minutes (a camera locks the account) unless the login data
    // change: another wrong one, on a device that has gone meanwhile.
    setPassword("not-good-either");
    QVERIFY(m_rig.sim->Away(QStringLiteral("yard")));
    const bool awayTold = retry(6);
    QVERIFY(m_rig.sim->Back(QStringLiteral("yard")));
    QVERIFY(awayTold);
    QCOMPARE(LoginLines(m_rig, QStringLiteral("yard")), QStringList({wrong, away}));

    // The same reason again after a change of the login data is told again.
    setPassword("still-not-good");
    Handle()->ForgetLoginRefusal(kYard);
    QVERIFY(retry(6));
    QCOMPARE(LoginLines(m_rig, QStringLiteral("yard")), QStringList({wrong, away, wrong}));

    setPassword("good");
    QVERIFY(m_rig.LogIn(kYard));
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(m_rig.CloseAllPanes());
    Handle()->LogoutDevice(kYard);
    QVERIFY(DeviceHandleRig::WaitFor([&] { return dm->GetLoginState(kYard) == 0; }));
    setPassword("not-good");
    MdlMessage queued = MdlZeroed();
    queued.code = 203; // the queue takes it again, as after a loss; the controller hears nothing of it
    queued.kind = MDL_KIND_NOTIFY;
    queued.param[MDL_PARAM_DEVICE] = kYard;
    CCommandPost::PostCommand(queued);
    QVERIFY(m_rig.WaitSettled());
    const bool toldAgain = retry(4);
    setPassword("good");
    QVERIFY(toldAgain);
    QCOMPARE(LoginLines(m_rig, QStringLiteral("yard")), QStringList({wrong, away, wrong, loggedIn, wrong}));
    Handle()->AddDevice(kYard);
    QVERIFY(m_rig.LogIn(kYard));
}

void TestDeviceHandle::loginAnswerResumes_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("parkedCode");
    QTest::addColumn<bool>("resumes");
    QTest::newRow("0") << 0 << 160 << true;
    QTest::newRow("1 (already logged in)") << 1 << 160 << true;
    QTest::newRow("failure") << -1 << 160 << false;
    QTest::newRow("not an open") << 0 << 162 << false;
}

// The login's answer decides the parked record's fate; the record leaves the table in every case.
void TestDeviceHandle::loginAnswerResumes()
{
    QFETCH(int, result);
    QFETCH(int, parkedCode);
    QFETCH(bool, resumes);
    MdlMessage open = MdlZeroed();
    open.code = parkedCode;
    open.kind = MDL_KIND_NOTIFY;
    open.param[6] = kGate;
    open.param[0] = 0;
    open.param[1] = 1;
    open.param[2] = 3;
    open.param[8] = 5;
    MdlMessage login = MdlZeroed();
    login.code = 202;
    login.param[6] = kGate;
    login.parkId = Handle()->ParkRequest(open);
    MdlMessage response = login;
    response.kind = MDL_KIND_RESPONSE;
    response.result = result;
    m_rig.StopLoop(); // the answer of the resumed open is not wanted here
    Handle()->OnResponse(login, response);
    QCOMPARE(Handle()->ParkedCount(), 0);
    const QList<MdlMessage> opens = m_rig.Posted(160);
    QCOMPARE(opens.size(), resumes ? 1 : 0);
    if (resumes) {
        QCOMPARE(opens[0].param[2], 3);
        QCOMPARE(opens[0].param[8], 5);
        QCOMPARE(DeviceHandleRig::Live(5).state, 1);
    }
    m_rig.StartLoop();
}

// An alarm pane's open that waited for its login goes back to the alarm video window with the values the window
// parked.
void TestDeviceHandle::alarmPaneOpenGoesBackToTheWindow()
{
    CAlarmVideoDlg dialog;
    CMainWidget::SetAlarmVideoDlg(&dialog);
    MdlMessage open = MdlZeroed();
    open.code = 160;
    open.kind = MDL_KIND_NOTIFY;
    open.param[6] = kDock;
    open.param[0] = 1;
    open.param[2] = 2;
    open.param[8] = 4;
    open.param[9] = 2;
    open.param[7] = 1;
    open.param[3] = 30;
    MdlSetText(open.text1, QByteArray("dock motion 2"));
    MdlMessage login = MdlZeroed();
    login.code = 202;
    login.param[6] = kDock;
    login.parkId = Handle()->ParkRequest(open);
    CCommandPost::PostCommand(login);
    QVERIFY(DeviceHandleRig::WaitFor([&] { return !dialog.LinkChannels().isEmpty(); }));
    const CAlarmVideoDlg::LinkChannel call = dialog.LinkChannels()[0];
    QCOMPARE(call.deviceId, long(kDock));
    QCOMPARE(call.channel, 1);
    QCOMPARE(call.streamType, 2);
    QCOMPARE(call.pane, 4);
    QCOMPARE(call.flag, true);
    QCOMPARE(call.title, QStringLiteral("dock motion 2"));
    QCOMPARE(call.extra, 30);
    QCOMPARE(m_rig.Posted(160).size(), 0);
}

// Which opens are sent: not a stream already open, not a second live open before the first is answered, and a
// pane that shows video is closed first.
void TestDeviceHandle::openRules()
{
    // The first answer is held back: the second live open of the channel waits for it; an alarm pane does not.
    m_rig.StopLoop();
    Handle()->OpenVideo(kGate, 0, 1, 0, 1);
    Handle()->OpenVideo(kGate, 0, 2, 1, 1);
    QCOMPARE(m_rig.Posted(160).size(), 1);
    QCOMPARE(DeviceHandleRig::Live(1).state, 0);
    Handle()->OpenVideo(kGate, 0, 2, 0, 2);
    QCOMPARE(m_rig.Posted(160).size(), 2);
    QCOMPARE(m_rig.Posted(160)[1].param[2], 2);
    m_rig.StartLoop();
    QVERIFY(m_rig.WaitOpenAnswer(0, 1));
    QVERIFY(m_rig.WaitOpenAnswer(0, 2));
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(DeviceHandleRig::Live(0).state, 1);
    QCOMPARE(DeviceHandleRig::Alarm(0).state, 1);

    // The same stream, open already, is not sent again, and the pane is left alone.
    m_rig.Clear();
    Handle()->OpenVideo(kGate, 0, 1, 1, 1);
    QCOMPARE(m_rig.Posted().size(), 0);
    QCOMPARE(DeviceHandleRig::Live(1).state, 0);

    // Opening what the pane shows again (the same channel, stream and kind) leaves the pane playing: no close,
    // no open, and the pane still shows the channel's pictures afterwards.
    Handle()->OpenVideo(kGate, 0, 1, 0, 1);
    QList<MdlMessage> posted = m_rig.Posted();
    QCOMPARE(posted.size(), 0);
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(DeviceHandleRig::Live(0).state, 1);
    QCOMPARE(DeviceHandleRig::Live(0).channel, 0);
    QVERIFY(m_rig.Relays(QStringLiteral("ResetWnd")).isEmpty());
    QVERIFY(DeviceHandleRig::WaitFor([this] { return DeviceHandleRig::ShowsStripes(m_rig.LivePane(0), 1); }));

    // A pane that shows video is closed first; then the new channel opens in it.
    QCOMPARE(OpenAndWait(kGate, 1, 0, 1), 0);
    m_rig.Clear();
    Handle()->OpenVideo(kGate, 0, 2, 0, 1);
    posted = m_rig.Posted();
    QCOMPARE(posted.size(), 2);
    QCOMPARE(posted[0].code, 152);
    QCOMPARE(posted[0].param[0], 1);
    QCOMPARE(posted[0].param[1], 0);
    QCOMPARE(posted[0].param[3], 1);
    QCOMPARE(posted[0].param[4], qint32(CHandleTable::Instance().TokenOf(m_rig.LivePane(0))));
    QCOMPARE(posted[1].code, 160);
    QCOMPARE(posted[1].param[0], 0);
    QCOMPARE(posted[1].param[1], 2);
    MdlMessage answer;
    QVERIFY(m_rig.WaitOpenAnswer(0, 1, &answer));
    QCOMPARE(answer.param[1], 0);
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(DeviceHandleRig::Live(0).channel, 0);
    QCOMPARE(DeviceHandleRig::Live(0).streamType, 2);

    // The channel closed in one pane and opened in another before the live module took the close (a tour moving
    // a channel): it still reads open, yet the open must go out behind the close, or the new pane stays empty.
    m_rig.StopLoop();
    m_rig.Clear();
    // As the live module leaves it until it takes the close: open, stream 2, answered (written before the close,
    // so the module's own write of the closed channel comes after it).
    CDataManager::GetInstance()->SetChannelState(CDataManager::ChannelKey(kGate, 0), ChannelStateValues{{1, 2, 0, 1}});
    Handle()->CloseVideo(0, 1);
    Handle()->OpenVideo(kGate, 0, 2, 1, 1);
    posted = m_rig.Posted();
    QCOMPARE(posted.size(), 2);
    QCOMPARE(posted[0].code, 152);
    QCOMPARE(posted[1].code, 160);
    QCOMPARE(posted[1].param[8], 1);
    m_rig.StartLoop();
    QVERIFY(m_rig.WaitOpenAnswer(1, 1));
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(DeviceHandleRig::Live(0).state, 0);
    QCOMPARE(DeviceHandleRig::Live(1).state, 1);
    QCOMPARE(DeviceHandleRig::Live(1).channel, 0);
    QVERIFY(DeviceHandleRig::WaitFor([this] { return DeviceHandleRig::ShowsStripes(m_rig.LivePane(1), 1); }));
}

void TestDeviceHandle::openResults_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("otherPaneSameStream");
    QTest::addColumn<bool>("reconnecting");
    QTest::addColumn<bool>("paneMovedOn");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("closes");
    QTest::newRow("success") << 0 << false << false << false << true << 0;
    QTest::newRow("success, pane moved on") << 0 << false << false << true << true << 1;
    QTest::newRow("-14, another pane shows it") << -14 << true << false << false << false << 0;
    QTest::newRow("-14 alone") << -14 << false << false << false << true << 0;
    QTest::newRow("failure: waits for the reconnect timer") << -11 << false << false << false << true << 0;
    QTest::newRow("failure while reconnecting") << -11 << false << true << false << true << 0;
    QTest::newRow("device gone") << -7 << false << false << false << false << 0;
}

// Answers to opens, given to the controller as the live module sends them.
void TestDeviceHandle::openResults()
{
    QFETCH(int, result);
    QFETCH(bool, otherPaneSameStream);
    QFETCH(bool, reconnecting);
    QFETCH(bool, paneMovedOn);
    QFETCH(bool, kept);
    QFETCH(int, closes);
    m_rig.StopLoop();
    CAppContext *ctx = CAppContext::GetInstance();
    auto show = ShowGateChannel;
    show(ctx->GetLivePane(6), paneMovedOn ? 0 : 1);
    ctx->GetLivePane(6)->reconnecting = reconnecting ? 1 : 0;
    if (otherPaneSameStream)
        show(ctx->GetLivePane(7), 1);
    MdlMessage answer = MdlZeroed();
    answer.code = 3;
    answer.kind = MDL_KIND_NOTIFY;
    answer.param[6] = kGate;
    answer.param[0] = 1;
    answer.param[1] = result;
    answer.param[3] = 6;
    answer.param[7] = 1;
    QCOMPARE(Handle()->OnNotification(answer), 0);

    const DeviceHandleRig::PaneView pane = DeviceHandleRig::Live(6);
    QCOMPARE(pane.deviceId != 0, kept);
    // A live pane whose open failed is kept waiting for the reconnect timer.
    if (result != 0 && result != -14 && kept) {
        QCOMPARE(pane.reconnecting, 1);
        QCOMPARE(m_rig.Relays(QStringLiteral("StartReconnectTimer")).size(), 1);
    }
    QCOMPARE(m_rig.Posted(152).size(), closes);
    if (closes) {
        const MdlMessage close = m_rig.Posted(152)[0];
        QCOMPARE(close.param[0], 1); // the channel answered, not the one the pane shows now
        QCOMPARE(close.param[1], 6);
        QCOMPARE(pane.channel, 0);
    }
    const QList<QVariantList> messages = m_rig.Relays(QStringLiteral("SetWndMessage"));
    QCOMPARE(messages.size(), result != 0 ? 1 : 0);
    if (result != 0) {
        QCOMPARE(messages[0][0].toInt(), 6);
        QCOMPARE(messages[0][1].toInt(), 0);
        QVERIFY(!messages[0][2].toString().isEmpty());
    }
    if (result == 0 && !paneMovedOn) {
        QCOMPARE(pane.reconnecting, 0);
        const QList<QVariantList> titles = m_rig.Relays(QStringLiteral("SetWndTitle"));
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles[0][0].toInt(), 6);
        QVERIFY(titles[0][2].toString().startsWith(QLatin1String("gate:")));
        QCOMPARE(pane.title, titles[0][2].toString());
    }
    // Cleared by hand: these panes never opened anything.
    for (int i : {6, 7}) {
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        ctx->GetLivePane(i)->ResetPane();
    }
    m_rig.StartLoop();
}

void TestDeviceHandle::openedPaneCaption_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("caption");
    QTest::newRow("named channel") << 0 << "gate:Front door";
    // Empty: numbered after the device tree's word for a channel without a name of its own.
    QTest::newRow("unnamed channel") << 1 << "";
    QTest::newRow("channel 33, past the name table") << 32 << "";
    QTest::newRow("channel 64") << 63 << "";
}

// The caption of a pane whose channel has opened: the device and the channel's name, or its default name where
// the device's name table has none, as the device tree shows it.
void TestDeviceHandle::openedPaneCaption()
{
    QFETCH(int, channel);
    QFETCH(QString, caption);
    if (caption.isEmpty())
        caption = QStringLiteral("gate:") + CInitLanguage::Translate(QStringLiteral("Playback.Channel"))
                  + QString::number(channel + 1);
    static ChannelNameBlock names; // large: not on the stack
    names = ChannelNameBlock();
    qstrncpy(names.entries[0].szName, "Front door", sizeof names.entries[0].szName);
    QCOMPARE(CDataManager::GetInstance()->SetChannelNames(kGate, &names), 0);
    m_rig.StopLoop();
    CAppContext *ctx = CAppContext::GetInstance();
    ShowGateChannel(ctx->GetLivePane(6), channel);
    MdlMessage answer = MdlZeroed();
    answer.code = 3;
    answer.kind = MDL_KIND_NOTIFY;
    answer.param[6] = kGate;
    answer.param[0] = channel;
    answer.param[1] = 0;
    answer.param[3] = 6;
    answer.param[7] = 1;
    QCOMPARE(Handle()->OnNotification(answer), 0);
    const QList<QVariantList> titles = m_rig.Relays(QStringLiteral("SetWndTitle"));
    QCOMPARE(titles.size(), 1);
    QCOMPARE(titles[0][2].toString(), caption);
    QCOMPARE(DeviceHandleRig::Live(6).title, caption);
    {
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        ctx->GetLivePane(6)->ResetPane();
    }
    m_rig.StartLoop();
}

// A device that shows no pane is logged out at once, and its talk stops.
void TestDeviceHandle::logoutWithoutPanes()
{
    Handle()->LogoutDevice(kGate);
    const QList<MdlMessage> posted = m_rig.Posted();
    QCOMPARE(posted.size(), 2);
    QCOMPARE(posted[0].code, 206);
    QCOMPARE(posted[0].kind, int(MDL_KIND_NOTIFY));
    QCOMPARE(posted[0].param[7], 0);
    QCOMPARE(posted[1].code, 353);
    QVERIFY(DeviceHandleRig::WaitFor([] { return CDataManager::GetInstance()->GetLoginState(kGate) == 0; }));
    // A device that is not logged in is left alone.
    m_rig.Clear();
    QVERIFY(m_rig.WaitSettled());
    Handle()->LogoutDevice(kGate);
    QCOMPARE(m_rig.Posted().size(), 0);
    Handle()->AddDevice(kGate);
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(m_rig.LogIn(kGate));
}

// With panes the streams close first; the log-out follows only the close's success.
void TestDeviceHandle::logoutWithPanesWaitsForTheClose()
{
    QCOMPARE(OpenAndWait(kGate, 0, 0, 1), 0);
    QCOMPARE(OpenAndWait(kGate, 1, 1, 2), 0);
    m_rig.Clear();
    Handle()->LogoutDevice(kGate);
    QCOMPARE(DeviceHandleRig::Live(0).state, 0);
    QCOMPARE(DeviceHandleRig::Alarm(1).state, 0);
    QVERIFY(DeviceHandleRig::WaitFor([] { return CDataManager::GetInstance()->GetLoginState(kGate) == 0; }));
    const std::vector<RigEvent> events = m_rig.Events();
    int close = -1, stop = -1, answered = -1, logout = -1;
    for (int i = 0; i < int(events.size()); ++i) {
        const RigEvent &e = events[i];
        if (e.kind == RigEvent::Posted && e.record.code == 154)
            close = i;
        if (e.kind == RigEvent::Posted && e.record.code == 353)
            stop = i;
        if (e.kind == RigEvent::Dispatched && e.record.code == 154 && e.record.result == 0)
            answered = i;
        if (e.kind == RigEvent::Posted && e.record.code == 206)
            logout = i;
    }
    // The talk's stop is posted right after the close, on this thread; the close's answer comes on the result
    // loop's thread and may be handled before the stop goes out. The log-out only ever follows that answer.
    QVERIFY(close >= 0 && stop > close && answered > close && logout > answered);
    QCOMPARE(events[close].record.param[0], 1);
    QCOMPARE(m_rig.Posted(206).size(), 1);
    Handle()->AddDevice(kGate);
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(m_rig.LogIn(kGate));
}

void TestDeviceHandle::failedCloseAllLogsNothingOut()
{
    m_rig.StopLoop();
    MdlMessage close = MdlZeroed();
    close.code = 154;
    close.param[6] = kGate;
    close.param[0] = 1;
    MdlMessage response = close;
    response.kind = MDL_KIND_RESPONSE;
    response.result = -1;
    Handle()->OnResponse(close, response);
    QCOMPARE(m_rig.Posted(206).size(), 0);
    response.result = 0;
    Handle()->OnResponse(close, response);
    QCOMPARE(m_rig.Posted(206).size(), 1);
    m_rig.StartLoop();
    // That log-out was real: log the device in again.
    QVERIFY(DeviceHandleRig::WaitFor([] { return CDataManager::GetInstance()->GetLoginState(kGate) == 0; }));
    Handle()->AddDevice(kGate);
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(m_rig.LogIn(kGate));
}

// The talk module refuses a device that is not logged in: the talking device is cleared again.
void TestDeviceHandle::refusedTalkClearsTheTalkDevice()
{
    CAppContext *ctx = CAppContext::GetInstance();
    m_rig.StopLoop(); // the refusal would clear the device before the test looks
    Handle()->StartTalk(kAway, 2);
    QCOMPARE(ctx->m_talkDeviceId.load(), int(kAway));
    const QList<MdlMessage> posted = m_rig.Posted(352);
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted[0].param[0], 2);
    m_rig.StartLoop();
    QVERIFY(DeviceHandleRig::WaitFor([this] { return !m_rig.Records(RigEvent::Dispatched, 352).isEmpty(); }));
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(m_rig.Records(RigEvent::Dispatched, 352)[0].result != 0);
    QCOMPARE(ctx->m_talkDeviceId.load(), 0);
    // Talk with the logged-in recorder stays.
    Handle()->StartTalk(kGate, 2);
    QVERIFY(DeviceHandleRig::WaitFor([this] { return m_rig.Records(RigEvent::Dispatched, 352).size() == 2; }));
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(m_rig.Records(RigEvent::Dispatched, 352)[1].result, 0);
    QCOMPARE(ctx->m_talkDeviceId.load(), int(kGate));
    Handle()->StopTalk(kGate);
    QCOMPARE(ctx->m_talkDeviceId.load(), 0);
}

typedef QMap<int, int> Words;

void TestDeviceHandle::ptzTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("runMode");
    QTest::addColumn<int>("posted");
    QTest::addColumn<Words>("words");    // word index -> value
    QTest::addColumn<QString>("journal"); // devsim's PTZ journal entry ("" when the adapter has no such command)
    // Speeds given; panel values: speed 8, preset 5, cruise 2.
    QTest::newRow("tilt up") << 0 << 0 << 6 << 0 << 259 << Words{{1, 0}, {2, 6}, {8, 0}} << "ptz 1 0 4";
    QTest::newRow("up-left stop, panel speed") << 32 << 1 << 0 << 0 << 259 << Words{{1, 32}, {2, 8}, {8, 1}}
                                              << "ptz 1 4 ";
    QTest::newRow("zoom in") << 4 << 0 << 3 << 0 << 260 << Words{{1, 4}, {2, 3}, {8, 0}} << "ptz 1 9 ";
    QTest::newRow("iris close stop") << 9 << 1 << 2 << 0 << 260 << Words{{1, 9}, {2, 2}, {8, 1}} << "ptz 1 13 ";
    QTest::newRow("go to preset") << 11 << 0 << 0 << 0 << 261 << Words{{1, 11}, {2, 5}} << "ptz 1 19 5";
    QTest::newRow("go to preset, release") << 11 << 1 << 0 << 0 << 0 << Words{} << "";
    QTest::newRow("run cruise") << 14 << 0 << 0 << 0 << 261 << Words{{1, 14}, {2, 2}, {8, 0}} << "ptz 1 28 2";
    QTest::newRow("stop cruise") << 14 << 1 << 0 << 0 << 261 << Words{{1, 14}, {2, 2}, {8, 1}} << "ptz 1 29 2";
    QTest::newRow("15 on") << 15 << 1 << 0 << 0 << 261 << Words{{1, 54}, {2, 1}} << "";
    QTest::newRow("16 off") << 16 << 0 << 0 << 0 << 261 << Words{{1, 53}, {2, 2}} << "";
    QTest::newRow("auto pan") << 40 << 0 << 0 << 0 << 261 << Words{{1, 40}} << "ptz 1 20 ";
    QTest::newRow("auto pan under mode 4") << 40 << 0 << 0 << 4 << 261 << Words{{1, 41}} << "ptz 1 21 ";
    QTest::newRow("44") << 44 << 0 << 0 << 0 << 261 << Words{{1, 44}, {2, 1}} << "ptz 1 24 ";
    QTest::newRow("44 under mode 1") << 44 << 0 << 0 << 1 << 261 << Words{{1, 45}, {2, 1}} << "ptz 1 25 ";
    QTest::newRow("42") << 42 << 0 << 0 << 1 << 261 << Words{{1, 42}, {2, 1}} << "ptz 1 22 ";
    QTest::newRow("48 under mode 2") << 48 << 0 << 0 << 2 << 261 << Words{{1, 49}, {2, 1}} << "";
    QTest::newRow("53") << 53 << 0 << 0 << 0 << 261 << Words{{1, 53}, {2, 1}} << "";
    QTest::newRow("unknown code") << 50 << 0 << 0 << 0 << 0 << Words{} << "";
}

// PTZ of the active live pane: the record each code becomes, and what reaches the recorder.
void TestDeviceHandle::ptzTable()
{
    QFETCH(int, code);
    QFETCH(int, value);
    QFETCH(int, speed);
    QFETCH(int, runMode);
    QFETCH(int, posted);
    QFETCH(Words, words);
    QFETCH(QString, journal);
    CAppContext *ctx = CAppContext::GetInstance();
    ctx->m_ptzPreset = 5;
    ctx->m_ptzCruise = 2;
    ctx->m_activeLivePane = 9;
    {
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        CPlayWndInfo *p = ctx->GetLivePane(9);
        p->deviceId = kGate;
        p->channel = 1;
        p->state = 1;
    }
    uint8_t run[16] = {};
    const qint32 mode = runMode;
    std::memcpy(run, &mode, 4);
    CDataManager::GetInstance()->SetPtzRunState(CDataManager::ChannelKey(kGate, 1), run);
    QVERIFY(m_rig.sim->ClearJournal("gate"));

    Handle()->PtzControl(code, value, speed);
    const QList<MdlMessage> records = m_rig.Posted();
    QCOMPARE(records.size(), posted ? 1 : 0);
    if (posted) {
        const MdlMessage &r = records[0];
        QCOMPARE(r.code, posted);
        QCOMPARE(r.kind, int(MDL_KIND_REQUEST));
        QCOMPARE(r.param[6], int(kGate));
        QCOMPARE(r.param[0], 1);
        for (int i = 1; i < 10; ++i)
            if (i != 6)
                QCOMPARE(r.param[i], words.value(i, 0));
        QVERIFY(m_rig.WaitSettled());
    }
    if (!journal.isEmpty())
        QVERIFY2(m_rig.sim->WaitForJournal("gate", journal), qPrintable(m_rig.sim->Journal("gate").join('|')));

    // Nothing without an active pane showing live video.
    m_rig.Clear();
    {
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        ctx->GetLivePane(9)->ResetPane();
    }
    Handle()->PtzControl(code, value, speed);
    ctx->m_activeLivePane = -1;
    Handle()->PtzControl(code, value, speed);
    QCOMPARE(m_rig.Posted().size(), 0);
}

void TestDeviceHandle::colourNeedsAnOpenActivePane()
{
    m_rig.StopLoop();
    CAppContext *ctx = CAppContext::GetInstance();
    ctx->m_activeLivePane = 8;
    QVERIFY(!Handle()->SetVideoColor(1, 2, 3, 4));
    {
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        CPlayWndInfo *p = ctx->GetLivePane(8);
        p->deviceId = kGate;
        p->channel = 1;
        p->playState = 1;
    }
    QVERIFY(Handle()->SetVideoColor(10, 20, 30, 40));
    const QList<MdlMessage> posted = m_rig.Posted(165);
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted[0].param[1], 10);
    QCOMPARE(posted[0].param[2], 20);
    QCOMPARE(posted[0].parkId, 30);
    QCOMPARE(posted[0].seqId, 40u);
    QVERIFY(!Handle()->GetVideoColor(nullptr));
    QVERIFY(Handle()->GetVideoColor(ctx->GetLivePane(8)));
    {
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        ctx->GetLivePane(8)->ResetPane();
    }
    QVERIFY(!Handle()->SetVideoColor(1, 2, 3, 4));
    m_rig.StartLoop();
}

void TestDeviceHandle::parkIdsAreUnique()
{
    MdlMessage r = MdlZeroed();
    r.code = 160;
    const int a = Handle()->ParkRequest(r);
    r.code = 161;
    const int b = Handle()->ParkRequest(r);
    QVERIFY(a > 0 && b > a);
    MdlMessage out = MdlZeroed();
    QCOMPARE(Handle()->TakeParkedRequest(b, &out), 0);
    QCOMPARE(out.code, 161);
    QCOMPARE(Handle()->TakeParkedRequest(b, &out), -1);
    QCOMPARE(Handle()->TakeParkedRequest(a, &out), 0);
    QCOMPARE(Handle()->TakeParkedRequest(12345, &out), -1);
}

QTEST_MAIN(TestDeviceHandle)
#include "tst_devicehandle.moc"
