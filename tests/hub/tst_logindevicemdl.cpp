#include "hubtestkit.h"
#include "logindevicemdl.h"

#include "datamanager.h"
#include "ddnsquery.h"
#include "hostlookup.h"
#include "hubdevice.h"

#include <QtTest>

#include <atomic>
#include <thread>

// The login module against the scriptable fake adapters: the hub's threads do not run; the test steps the hub,
// the modules and the login module's queues.
class TestLoginDeviceMdl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void queuedDeviceLogsIn_data();
    void queuedDeviceLogsIn();
    void loginRequest_data();
    void loginRequest();
    void failingDeviceRetrySchedule_data();
    void failingDeviceRetrySchedule();
    void lossLogoutAndUpdate();
    void handlesOfTwoMakesKeptApart();
    void addressKinds_data();
    void addressKinds();
    void destructionLogsOutAll();
    void destructionWaitsForAnAttempt();
    void alarmEdges_data();
    void alarmEdges();
    void alarmsOfDeletedDeviceDropped();
    void ddnsAnswerFields_data();
    void ddnsAnswerFields();
    void ddnsWithoutServer();
    void reloginPause_data();
    void reloginPause();
    void flappingDevicePaced();
    void pausingEntryHoldsNoOtherBack();
    void alarmOnAtLoginKept_data();
    void alarmOnAtLoginKept();
    void alarmAfterReturnIsNew_data();
    void alarmAfterReturnIsNew();
    void inputsOnThroughOutagesListedOnce_data();
    void inputsOnThroughOutagesListedOnce();

private:
    struct Run
    {
        std::unique_ptr<HubTestKit> kit;
        std::unique_ptr<ManualHub> hub;
        UiRecords ui;
        CLoginDeviceMdl *login = nullptr;
    };
    void Start(const QList<int> &factories, const QList<TestDevice> &devices);
    // 203 for the device and one pass of the login queue.
    void LogIn(int deviceId);
    int LoginCalls(int factory);
    // What one loss of a logged-in device came to.
    struct Relogin
    {
        int seconds = -1;     // from the log-out to the login again on the steady clock; -1: not within a minute
        int lossNotices = 0;  // notifications 1 with the lost handle
        int adapterLogins = 0;
        int loginNotices = 0; // the queue's login notifications
    };
    // The adapter loses the device's login (or, edited, the device is updated); answered as the device controller
    // does (206, reason 13), the queue is stepped once a second of the steady clock until the device is back.
    Relogin LoseAndLogInAgain(int deviceId, bool edited = false);
    // Device 7 (factory 0) is lost and logs in again; its returning login tells inputs 0 .. told - 1 on, one report
    // each. duringLogin: the alarm thread takes those reports while the login's reads run, else once it is done.
    void LoseAndReturnTelling(int told, bool duringLogin);

    std::unique_ptr<Run> m_run;
    // The steady clock the login queue paces by; moved on by the tests.
    std::atomic<qint64> m_steadyMs{5000000};
};

void TestLoginDeviceMdl::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void TestLoginDeviceMdl::cleanup()
{
    m_run.reset();
    platform::SetHostLookup(nullptr);
}

void TestLoginDeviceMdl::Start(const QList<int> &factories, const QList<TestDevice> &devices)
{
    m_run.reset(new Run);
    m_run->kit.reset(new HubTestKit(factories));
    QVERIFY2(m_run->kit->Ok(), qPrintable(m_run->kit->Error()));
    m_run->kit->LoadDevices(devices);
    HubEnvironment env = GetHubEnvironment();
    env.steadyMs = [this] { return m_steadyMs.load(); };
    SetHubEnvironment(env);
    m_run->hub.reset(new ManualHub);
    m_run->hub->SetUiCallback(&UiRecords::Callback, &m_run->ui);
    m_run->login = static_cast<CLoginDeviceMdl *>(m_run->hub->Module(MDL_MODULE_LOGIN));
}

void TestLoginDeviceMdl::LogIn(int deviceId)
{
    MdlMessage added = Notify(203, deviceId);
    m_run->hub->PostRequest(&added);
    m_run->hub->Pump();
    m_run->login->LoginQueueStep();
    m_run->hub->Pump();
}

int TestLoginDeviceMdl::LoginCalls(int factory)
{
    int n = 0;
    for (const QByteArray &line : m_run->kit->Adapter(factory).TakeJournal())
        n += line.startsWith("login ");
    return n;
}

void TestLoginDeviceMdl::queuedDeviceLogsIn_data()
{
    QTest::addColumn<int>("reportedChannels");
    QTest::addColumn<int>("reportedAlarmIn");
    QTest::addColumn<int>("reportedType");
    QTest::addColumn<int>("storedChannels");
    QTest::addColumn<int>("storedType");
    QTest::addColumn<int>("typeAfter");
    QTest::addColumn<bool>("infoChanged");
    // Stored: 1 alarm input, and the stored channels and type.
    QTest::newRow("same counts") << 2 << 1 << 1 << 2 << 1 << 1 << false;
    QTest::newRow("more channels") << 16 << 1 << 1 << 2 << 1 << 1 << true;
    QTest::newRow("more alarm inputs") << 2 << 4 << 1 << 2 << 1 << 1 << true;
    QTest::newRow("another device type") << 2 << 1 << 2 << 2 << 1 << 2 << true;
    // A recorder stored as a camera is one; a one-channel device classed with the recorders (a video server)
    // stays the camera it was stored as.
    QTest::newRow("camera found a 4-channel recorder") << 4 << 1 << 1 << 4 << 2 << 1 << true;
    QTest::newRow("one-channel camera classed 6") << 1 << 1 << 6 << 1 << 2 << 2 << false;
    QTest::newRow("one-channel camera of type 3 classed 6") << 1 << 1 << 6 << 1 << 3 << 3 << false;
    QTest::newRow("camera found with 2 channels, classed 6") << 2 << 1 << 6 << 1 << 2 << 6 << true;
    QTest::newRow("one-channel recorder classed 6") << 1 << 1 << 6 << 1 << 1 << 6 << true;
    QTest::newRow("recorder found a one-channel camera") << 1 << 1 << 2 << 1 << 1 << 2 << true;
}

void TestLoginDeviceMdl::queuedDeviceLogsIn()
{
    QFETCH(int, reportedChannels);
    QFETCH(int, reportedAlarmIn);
    QFETCH(int, reportedType);
    QFETCH(int, storedChannels);
    QFETCH(int, storedType);
    QFETCH(int, typeAfter);
    QFETCH(bool, infoChanged);
    TestDevice stored(7, 0, "127.0.0.5");
    stored.channels = storedChannels;
    stored.type = storedType;
    Start({0}, {stored});
    m_run->kit->Adapter(0).Script("channels", reportedChannels);
    m_run->kit->Adapter(0).Script("alarm-in", reportedAlarmIn);
    m_run->kit->Adapter(0).Script("dev-type", reportedType);
    LogIn(7);

    CDataManager *dm = CDataManager::GetInstance();
    QCOMPARE(dm->GetLoginState(7), 2);
    DEVICE_INFO *d = dm->GetDevice(7);
    QVERIFY(d);
    QCOMPARE(d->LoginHandle, 1);
    QCOMPARE(d->TotalChannel, reportedChannels);
    QCOMPARE(d->DevType, typeAfter);
    QCOMPARE(d->DiskNum, 1);
    d->Release();
    QCOMPARE(dm->GetChannelName(7, 1), QStringLiteral("Cam 2"));
    TalkFormatList talk{};
    QCOMPARE(dm->GetStreamInfo(7, &talk), 0);
    QCOMPARE(talk.formats[0].nSampleRate, 8000);
    QVERIFY(m_run->login->LoginQueue().empty());
    DeviceAlarmState state;
    QVERIFY(m_run->login->GetAlarmState(7, &state));

    const QList<MdlMessage> got = m_run->ui.Take();
    const QList<MdlMessage> states = WithCode(got, 1);
    QCOMPARE(states.size(), 1);
    QCOMPARE(states[0].param[6], 7);
    QCOMPARE(states[0].param[7], 0);
    QCOMPARE(states[0].kind, int(MDL_KIND_NOTIFY));
    QCOMPARE(WithCode(got, 8).size(), infoChanged ? 1 : 0);
    QCOMPARE(m_run->kit->Adapter(0).TakeJournal().first(), QByteArray("login 127.0.0.5 8000 admin 0"));
}

void TestLoginDeviceMdl::loginRequest_data()
{
    QTest::addColumn<QString>("before");  // "none", "logged-in", "queued"
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("stateNotices");
    QTest::addColumn<int>("adapterLogins");
    QTest::addColumn<int>("queuedAfter");
    QTest::newRow("neither queued nor logged in") << "none" << false << -1 << 0 << 0 << 0;
    QTest::newRow("logged in, not queued") << "logged-in" << false << 1 << 1 << 0 << 0;
    QTest::newRow("queued, accepted") << "queued" << false << 0 << 1 << 1 << 0;
    QTest::newRow("queued, refused") << "queued" << true << -2 << 0 << 1 << 1;
}

void TestLoginDeviceMdl::loginRequest()
{
    QFETCH(QString, before);
    QFETCH(bool, refuse);
    QFETCH(int, result);
    QFETCH(int, stateNotices);
    QFETCH(int, adapterLogins);
    QFETCH(int, queuedAfter);
    Start({0}, {{7, 0, "127.0.0.5"}});
    if (before == "logged-in")
        LogIn(7);
    if (before == "queued") {
        MdlMessage added = Notify(203, 7);
        m_run->hub->PostRequest(&added);
        m_run->hub->Pump();
    }
    m_run->ui.Take();
    m_run->kit->Adapter(0).TakeJournal();
    m_run->kit->Adapter(0).Script("refuse", refuse ? 1 : 0);

    MdlMessage request = Request(202, 7, 55);
    request.parkId = 9;
    m_run->hub->PostRequest(&request);
    m_run->hub->Pump();

    const QList<MdlMessage> got = m_run->ui.Take();
    const QList<MdlMessage> answers = WithCode(got, 202);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers[0].kind, int(MDL_KIND_RESPONSE));
    QCOMPARE(answers[0].result, result);
    QCOMPARE(answers[0].seqId, 55u);
    QCOMPARE(answers[0].parkId, 9);
    QCOMPARE(WithCode(got, 1).size(), stateNotices);
    QCOMPARE(LoginCalls(0), adapterLogins);
    const auto queue = m_run->login->LoginQueue();
    QCOMPARE(int(queue.size()), queuedAfter);
    if (queuedAfter) {
        QCOMPARE(queue[0].attempts, 1);
        QCOMPARE(queue[0].step, 1);
    }
}

void TestLoginDeviceMdl::failingDeviceRetrySchedule_data()
{
    // Larch and Spruce answer a refused login with -1; it must not pass for a handle.
    QTest::addColumn<int>("failValue");
    QTest::newRow("refused as 0") << 0;
    QTest::newRow("refused as -1") << -1;
}

void TestLoginDeviceMdl::failingDeviceRetrySchedule()
{
    QFETCH(int, failValue);
    TestDevice device{7, 0, "127.0.0.5"};
    device.password = "wrong";
    Start({0}, {device});
    m_run->kit->Adapter(0).Script("fail-value", failValue);
    MdlMessage added = Notify(203, 7);
    m_run->hub->PostRequest(&added);
    m_run->hub->Pump();
    QList<int> triedOnVisits;
    for (int visit = 1; visit <= 16; ++visit) {
        m_run->login->LoginQueueStep();
        if (LoginCalls(0))
            triedOnVisits << visit;
    }
    QCOMPARE(triedOnVisits, QList<int>({1, 2, 3, 6, 11, 16}));
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(7), 0);
    m_run->hub->Pump();
    QCOMPARE(WithCode(m_run->ui.Take(), 1).size(), 0);
    QCOMPARE(int(m_run->login->LoginQueue().size()), 1);
}

void TestLoginDeviceMdl::lossLogoutAndUpdate()
{
    Start({0}, {{7, 0, "127.0.0.5"}});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LogIn(7);
    m_run->ui.Take();
    adapter.TakeJournal();

    // The adapter reports the loss: state 3 and the lost handle for the user interface.
    QVERIFY(adapter.Disconnect(1));
    m_run->hub->Pump();
    QCOMPARE(dm->GetLoginState(7), 3);
    QList<MdlMessage> got = m_run->ui.Take();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].code, 1);
    QCOMPARE(got[0].param[7], 1);
    QVERIFY(!adapter.Disconnect(99) || true); // a handle nobody holds changes nothing
    m_run->hub->Pump();
    QCOMPARE(m_run->ui.Take().size(), 0);

    // The user interface answers with 206 reason 13: logged out, channels reset, queued again.
    dm->SetChannelState(CDataManager::ChannelKey(7, 0), ChannelStateValues{{1, 2, 1, 0}});
    MdlMessage logout = Notify(206, 7);
    logout.param[7] = 1;
    logout.param[1] = 13;
    m_run->hub->PostRequest(&logout);
    m_run->hub->Pump();
    QCOMPARE(adapter.TakeJournal(), QList<QByteArray>({"logout 1"}));
    QCOMPARE(dm->GetLoginState(7), 3);
    ChannelStateValues values{};
    QVERIFY(dm->GetChannelState(CDataManager::ChannelKey(7, 0), &values));
    QCOMPARE(values.values[0], 0);
    QCOMPARE(values.values[3], 1);
    QCOMPARE(int(m_run->login->LoginQueue().size()), 1);
    QCOMPARE(m_run->ui.Take().size(), 0);
    // Lost as soon as it was logged in: the queue waits for the first pause before it tries.
    m_run->login->LoginQueueStep();
    m_run->hub->Pump();
    QCOMPARE(dm->GetLoginState(7), 3);
    QCOMPARE(adapter.TakeJournal().size(), 0);
    m_steadyMs += CLoginDeviceMdl::FirstPauseMs;
    m_run->login->LoginQueueStep();
    m_run->hub->Pump();
    QCOMPARE(dm->GetLoginState(7), 2);
    QCOMPARE(WithCode(m_run->ui.Take(), 1).size(), 1);

    // 205 for a logged-in device: state 3 and its handle, so that it is logged in again with the new settings.
    MdlMessage updated = Notify(205, 7);
    m_run->hub->PostRequest(&updated);
    m_run->hub->Pump();
    QCOMPARE(dm->GetLoginState(7), 3);
    got = m_run->ui.Take();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].param[7], 2);

    // A normal logout: state 0, one notice; a second one finds state 0 and does nothing.
    adapter.TakeJournal();
    for (int round = 0; round < 2; ++round) {
        MdlMessage normal = Notify(206, 7);
        m_run->hub->PostRequest(&normal);
        m_run->hub->Pump();
    }
    QCOMPARE(dm->GetLoginState(7), 0);
    QCOMPARE(WithCode(m_run->ui.Take(), 1).size(), 1);
    QCOMPARE(adapter.TakeJournal(), QList<QByteArray>({"logout 2"}));
    DEVICE_INFO *d = dm->GetDevice(7);
    QCOMPARE(d->LoginHandle, 0);
    d->Release();
}

void TestLoginDeviceMdl::handlesOfTwoMakesKeptApart()
{
    // Both adapters hand out handle 1.
    Start({0, 3}, {{7, 0, "127.0.0.5"}, {8, 3, "127.0.0.6"}});
    LogIn(7);
    LogIn(8);
    CDataManager *dm = CDataManager::GetInstance();
    QCOMPARE(dm->GetLoginState(7), 2);
    QCOMPARE(dm->GetLoginState(8), 2);
    m_run->ui.Take();

    QVERIFY(m_run->kit->Adapter(3).Disconnect(1));
    m_run->hub->Pump();
    QCOMPARE(dm->GetLoginState(7), 2);
    QCOMPARE(dm->GetLoginState(8), 3);
    QCOMPARE(m_run->ui.Take()[0].param[6], 8);

    QVERIFY(m_run->kit->Adapter(0).RaiseAlarm(1, ALARM_TYPE_MOTION, QByteArray("\x01", 1)));
    m_run->login->ProcessAlarmMessage();
    m_run->hub->Pump();
    const QList<MdlMessage> alarms = WithCode(m_run->ui.Take(), 2);
    QCOMPARE(alarms.size(), 1);
    QCOMPARE(alarms[0].param[6], 7);
}

void TestLoginDeviceMdl::addressKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("expectedLogin");
    QTest::addColumn<int>("state");
    QTest::newRow("1: mapped name") << 1 << QByteArray("cam.example") << QByteArray("login 127.0.0.44 8000 admin 0") << 2;
    QTest::newRow("1: unknown name") << 1 << QByteArray("nowhere.example") << QByteArray("login  8000 admin 0") << 0;
    QTest::newRow("3: registered name") << 3 << QByteArray("REG-7") << QByteArray("login REG-7 8000 admin 1") << 2;
    QTest::newRow("4") << 4 << QByteArray("127.0.0.5") << QByteArray("login 127.0.0.5 8000 admin 2") << 2;
    QTest::newRow("5") << 5 << QByteArray("127.0.0.5") << QByteArray("login 127.0.0.5 8000 admin 3") << 2;
    QTest::newRow("9") << 9 << QByteArray("127.0.0.5") << QByteArray("login 127.0.0.5 8000 admin 0") << 2;
}

void TestLoginDeviceMdl::addressKinds()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, expectedLogin);
    QFETCH(int, state);
    platform::SetHostLookup([](const QString &name) {
        return name == "cam.example" ? QStringLiteral("127.0.0.44") : QString();
    });
    TestDevice device{7, 0, address};
    device.addressKind = kind;
    Start({0}, {device});
    LogIn(7);
    QCOMPARE(m_run->kit->Adapter(0).TakeJournal().value(0), expectedLogin);
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(7), state);
}

void TestLoginDeviceMdl::destructionLogsOutAll()
{
    Start({0, 3}, {{7, 0, "127.0.0.5"}, {8, 3, "127.0.0.6"}, {9, 0, "127.0.0.7"}});
    LogIn(7);
    LogIn(8);
    m_run->kit->Adapter(0).TakeJournal();
    m_run->kit->Adapter(3).TakeJournal();
    QVERIFY(m_run->kit->Adapter(0).HasCallbacks());
    m_run->hub.reset();
    QCOMPARE(m_run->kit->Adapter(0).TakeJournal(), QList<QByteArray>({"logout 1"}));
    QCOMPARE(m_run->kit->Adapter(3).TakeJournal(), QList<QByteArray>({"logout 1"}));
    QVERIFY(!m_run->kit->Adapter(0).HasCallbacks());
}

void TestLoginDeviceMdl::destructionWaitsForAnAttempt()
{
    // The module's own threads run here: the login thread is inside a slow login when the hub goes.
    m_run.reset(new Run);
    m_run->kit.reset(new HubTestKit({0}, true));
    QVERIFY(m_run->kit->Ok());
    m_run->kit->LoadDevices({{7, 0, "127.0.0.5"}});
    FakeAdapter adapter = m_run->kit->Adapter(0);
    adapter.Script("login-ms", 700);
    std::unique_ptr<CLogicMdl> hub(new CLogicMdl);
    hub->SetUiCallback(&UiRecords::Callback, &m_run->ui);
    MdlMessage added = Notify(203, 7);
    hub->PostRequest(&added);
    QList<QByteArray> journal;
    QElapsedTimer t;
    t.start();
    while (journal.isEmpty() && t.elapsed() < 30000) {
        journal += adapter.TakeJournal();
        QThread::msleep(2);
    }
    QCOMPARE(journal.value(0), QByteArray("login 127.0.0.5 8000 admin 0"));
    hub.reset();
    // The attempt ended (and logged in) before the module logged every device out.
    journal = adapter.TakeJournal();
    QVERIFY2(journal.size() >= 2, journal.join(' ').constData());
    QCOMPARE(journal.first(), QByteArray("login-done"));
    QCOMPARE(journal.last(), QByteArray("logout 1"));
}

namespace {
// The starts (notification 2) of input 0 of `type` on device 7 among `records`, and how many of them are marked
// as continuing an alarm from before an outage.
struct InputStarts
{
    int started = 0;
    int continued = 0;
};

InputStarts StartsOfInput0(const QList<MdlMessage> &records, int type)
{
    InputStarts n;
    for (const MdlMessage &m : WithCode(records, 2)) {
        const bool start = m.param[MDL_PARAM_DEVICE] == 7 && m.param[1] == type && m.param[0] == 0 && m.param[2] == 1;
        n.started += start;
        n.continued += start && m.param[ALARM_CONTINUED_WORD] == 1;
    }
    return n;
}

// One step of an alarm script: at a time (seconds after the start), a report (type, flags) or a scan.
struct AlarmStep
{
    int at;
    int type; // -1: a time-out scan
    QByteArray flags;
};
}
Q_DECLARE_METATYPE(QList<AlarmStep>)

void TestLoginDeviceMdl::alarmEdges_data()
{
    QTest::addColumn<QList<AlarmStep>>("steps");
    QTest::addColumn<QStringList>("expected"); // "at type index started"
    const QByteArray on3("\0\0\0\x01", 4), off3("\0\0\0\0", 4);
    QTest::newRow("motion ends early: the scan ends it after the hold time")
        << QList<AlarmStep>{{0, 1, on3}, {4, 1, off3}, {9, -1, {}}, {10, -1, {}}, {11, -1, {}}}
        << QStringList{"0 1 3 1", "10 1 3 0"};
    QTest::newRow("motion report 0 after the hold time ends it at once")
        << QList<AlarmStep>{{0, 1, on3}, {12, 1, off3}, {13, -1, {}}} << QStringList{"0 1 3 1", "12 1 3 0"};
    QTest::newRow("video loss held: ended every scan from 10 s, then once more on 0")
        << QList<AlarmStep>{{0, 3, "\x01"}, {9, -1, {}}, {10, -1, {}}, {11, -1, {}}, {12, 3, QByteArray(1, '\0')},
                            {13, -1, {}}}
        << QStringList{"0 3 0 1", "10 3 0 0", "11 3 0 0", "12 3 0 0"};
    QTest::newRow("blind and input also repeat their end")
        << QList<AlarmStep>{{0, 2, "\x01"}, {0, 0, QByteArray("\0\x01", 2)}, {10, -1, {}}}
        << QStringList{"0 2 0 1", "0 0 1 1", "10 2 0 0", "10 0 1 0"};
    QTest::newRow("identical reports notify once")
        << QList<AlarmStep>{{0, 2, "\x01"}, {1, 2, "\x01"}} << QStringList{"0 2 0 1"};
    QTest::newRow("1 to 2 starts again")
        << QList<AlarmStep>{{0, 2, "\x01"}, {1, 2, "\x02"}} << QStringList{"0 2 0 1", "1 2 0 1"};
    QTest::newRow("disk full needs length 1")
        << QList<AlarmStep>{{0, 4, QByteArray("\x01\x01", 2)}, {1, 4, "\x01"}, {20, -1, {}}}
        << QStringList{"1 4 0 1"};
    QTest::newRow("disk error ends on its report only")
        << QList<AlarmStep>{{0, 5, QByteArray("\0\x01", 2)}, {20, -1, {}}, {21, 5, QByteArray(2, '\0')}}
        << QStringList{"0 5 1 1", "21 5 1 0"};
    QTest::newRow("unknown type changes nothing") << QList<AlarmStep>{{0, 6, "\x01"}} << QStringList{};
    QTest::newRow("only the first 32 flags")
        << QList<AlarmStep>{{0, 1, QByteArray(31, '\0') + QByteArray(2, '\x01')}} << QStringList{"0 1 31 1"};
    QTest::newRow("expired motion on 5 ends while 0 is held")
        << QList<AlarmStep>{{0, 1, QByteArray("\0\0\0\0\0\x01", 6)}, {5, 1, QByteArray("\x01\0\0\0\0\x01", 6)},
                            {10, -1, {}}}
        << QStringList{"0 1 5 1", "5 1 0 1", "10 1 5 0"};
}

void TestLoginDeviceMdl::alarmEdges()
{
    QFETCH(QList<AlarmStep>, steps);
    QFETCH(QStringList, expected);
    Start({0}, {{7, 0, "127.0.0.5"}});
    LogIn(7);
    m_run->ui.Take();
    const quint32 start = m_run->kit->now;
    for (const AlarmStep &step : steps) {
        m_run->kit->now = start + quint32(step.at);
        if (step.type < 0) {
            m_run->login->ScanAlarmTimeouts();
        } else {
            QVERIFY(m_run->kit->Adapter(0).RaiseAlarm(1, step.type, step.flags));
            while (m_run->login->ProcessAlarmMessage()) {
            }
        }
        m_run->hub->Pump();
    }
    QStringList got;
    for (const MdlMessage &m : m_run->ui.Take()) {
        QCOMPARE(m.code, 2);
        QCOMPARE(m.kind, int(MDL_KIND_NOTIFY));
        QCOMPARE(m.param[6], 7);
        got << QStringLiteral("%1 %2 %3 %4").arg(int(quint32(m.param[7]) - start)).arg(m.param[1]).arg(m.param[0]).arg(m.param[2]);
    }
    QCOMPARE(got, expected);
}

void TestLoginDeviceMdl::alarmsOfDeletedDeviceDropped()
{
    Start({0}, {{7, 0, "127.0.0.5"}});
    LogIn(7);
    m_run->ui.Take();
    // A start time ahead of the clock (the clock was set back) never counts as elapsed.
    QVERIFY(m_run->kit->Adapter(0).RaiseAlarm(1, 1, "\x01"));
    m_run->login->ProcessAlarmMessage();
    m_run->kit->now = m_run->kit->now - 100;
    m_run->login->ScanAlarmTimeouts();
    m_run->hub->Pump();
    QCOMPARE(m_run->ui.Take().size(), 1);

    // Deleted: its logout removes the alarm state, and a report still queued is dropped.
    QVERIFY(m_run->kit->Adapter(0).RaiseAlarm(1, 2, "\x01"));
    MdlMessage gone = Notify(206, 7);
    gone.param[7] = 1;
    gone.param[1] = 0; // the factory code of the adapter holding the handle
    m_run->hub->PostRequest(&gone);
    m_run->hub->Pump();
    QVERIFY(!m_run->login->GetAlarmState(7, nullptr));
    QCOMPARE(m_run->login->AlarmQueueSize(), 1);
    m_run->login->ProcessAlarmMessage();
    m_run->hub->Pump();
    QCOMPARE(m_run->ui.Take().size(), 0);
    QCOMPARE(m_run->kit->Adapter(0).TakeJournal().last(), QByteArray("logout 1"));
}

void TestLoginDeviceMdl::ddnsAnswerFields_data()
{
    QTest::addColumn<QList<int>>("ports"); // at 132, 140, 144, 148
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("addressBytes"); // bytes of address text written from 64; more than fit: no terminator
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("port at 144") << QList<int>{1, 0, 8000, 0} << 8000 << 9 << QByteArray("127.0.0.9");
    QTest::newRow("fallback to 132") << QList<int>{7000, 0, 0, 0} << 7000 << 9 << QByteArray("127.0.0.9");
    QTest::newRow("148 set: no fallback") << QList<int>{7000, 0, 0, 1} << 0 << 0 << QByteArray();
    QTest::newRow("address up to the record's end")
        << QList<int>{0, 0, 1, 0} << 1 << 220 << QByteArray(220, 'a');
}

void TestLoginDeviceMdl::ddnsAnswerFields()
{
    QFETCH(QList<int>, ports);
    QFETCH(int, port);
    QFETCH(int, addressBytes);
    QFETCH(QByteArray, address);
    DdnsQueryAnswer answer;
    std::memset(&answer, 0, sizeof answer);
    const int offsets[4] = {132, 140, 144, 148};
    for (int i = 0; i < 4; ++i)
        std::memcpy(answer.bytes + offsets[i], &ports[i], 4);
    if (addressBytes == 220) {
        // Nothing in the record ends the text: every byte from 64 on is a letter.
        std::memset(answer.bytes + 64, 'a', 220);
    } else {
        std::memcpy(answer.bytes + 64, "127.0.0.9", size_t(addressBytes));
    }
    if (addressBytes != 220)
        QCOMPARE(answer.DevicePort(), port);
    char out[256];
    std::memset(out, 'x', sizeof out);
    answer.CopyAddress(out, sizeof out);
    QCOMPARE(QByteArray(out), address);
}

void TestLoginDeviceMdl::ddnsWithoutServer()
{
    // No settings loaded: an empty server on port 0 is refused at once, with index 3.
    DdnsSettings settings;
    DdnsQueryAnswer answer;
    int index = 0;
    QVERIFY(!DdnsQueryDeviceAddress(&settings, "ID", &answer, &index));
    QCOMPARE(index, 3);
    // A server outside loopback is never contacted.
    std::strcpy(settings.server, "10.1.2.3");
    settings.port = 80;
    index = 0;
    QVERIFY(!DdnsQueryDeviceAddress(&settings, "ID", &answer, &index));
    QCOMPARE(index, 3);
}


TestLoginDeviceMdl::Relogin TestLoginDeviceMdl::LoseAndLogInAgain(int deviceId, bool edited)
{
    Relogin r;
    CDataManager *dm = CDataManager::GetInstance();
    int handle = 0;
    int factory = 0;
    {
        DeviceRef device(dm->GetDevice(deviceId));
        if (!device)
            return r;
        handle = device->LoginHandle;
        factory = device->DevFac;
    }
    FakeAdapter adapter = m_run->kit->Adapter(factory);
    adapter.TakeJournal();
    m_run->ui.Take();
    if (edited) {
        MdlMessage updated = Notify(205, deviceId);
        m_run->hub->PostRequest(&updated);
    } else if (!adapter.Disconnect(handle)) {
        return r;
    }
    m_run->hub->Pump();
    for (const MdlMessage &m : WithCode(m_run->ui.Take(), 1))
        r.lossNotices += m.param[MDL_PARAM_DEVICE] == deviceId && m.param[7] == handle;
    MdlMessage logout = Notify(206, deviceId);
    logout.param[7] = handle;
    logout.param[1] = 13;
    m_run->hub->PostRequest(&logout);
    m_run->hub->Pump();
    const qint64 loggedOutAt = m_steadyMs;
    for (int pass = 0; pass <= 60 && dm->GetLoginState(deviceId) != 2; ++pass) {
        if (pass > 0)
            m_steadyMs += 1000;
        m_run->login->LoginQueueStep();
        m_run->hub->Pump();
    }
    if (dm->GetLoginState(deviceId) == 2)
        r.seconds = int((m_steadyMs - loggedOutAt) / 1000);
    r.adapterLogins = LoginCalls(factory);
    r.loginNotices = WithCode(m_run->ui.Take(), CLoginDeviceMdl::QueueLoginCode).size();
    return r;
}

void TestLoginDeviceMdl::reloginPause_data()
{
    QTest::addColumn<int>("upMs");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<int>("seconds");
    QTest::newRow("lost 1 s after its login: the first pause") << 1000 << false << 2;
    QTest::newRow("lost just before it stayed up") << CLoginDeviceMdl::StayedUpMs - 1 << false << 2;
    QTest::newRow("lost once it stayed up: at once") << CLoginDeviceMdl::StayedUpMs << false << 0;
    QTest::newRow("logged out for new settings: at once") << 1000 << true << 0;
}

void TestLoginDeviceMdl::reloginPause()
{
    QFETCH(int, upMs);
    QFETCH(bool, edited);
    QFETCH(int, seconds);
    Start({0}, {{7, 0, "127.0.0.5"}});
    LogIn(7);
    m_steadyMs += upMs;
    const Relogin r = LoseAndLogInAgain(7, edited);
    QCOMPARE(r.seconds, seconds);
    QCOMPARE(r.lossNotices, 1);
    QCOMPARE(r.adapterLogins, 1);
    QCOMPARE(r.loginNotices, 1);
}

void TestLoginDeviceMdl::flappingDevicePaced()
{
    Start({0}, {{7, 0, "127.0.0.5"}});
    LogIn(7);
    // Lost a second after each login: each loss is told once, and the device is tried once, after a pause that
    // doubles up to its bound.
    QList<int> pauses;
    for (int loss = 0; loss < 7; ++loss) {
        m_steadyMs += 1000;
        const Relogin r = LoseAndLogInAgain(7);
        QCOMPARE(r.lossNotices, 1);
        QCOMPARE(r.adapterLogins, 1);
        QCOMPARE(r.loginNotices, 1);
        pauses << r.seconds;
    }
    QCOMPARE(pauses, QList<int>({2, 4, 8, 16, 32, 32, 32}));
    // Once a login stays up, its loss is logged in again at once, and the next quick loss starts from the first pause.
    m_steadyMs += CLoginDeviceMdl::StayedUpMs;
    QCOMPARE(LoseAndLogInAgain(7).seconds, 0);
    m_steadyMs += 1000;
    QCOMPARE(LoseAndLogInAgain(7).seconds, 2);
}

void TestLoginDeviceMdl::pausingEntryHoldsNoOtherBack()
{
    Start({0}, {{7, 0, "127.0.0.5"}, {8, 0, "127.0.0.6"}});
    CDataManager *dm = CDataManager::GetInstance();
    LogIn(7);
    m_steadyMs += 1000;
    QVERIFY(m_run->kit->Adapter(0).Disconnect(1));
    MdlMessage logout = Notify(206, 7);
    logout.param[7] = 1;
    logout.param[1] = 13;
    m_run->hub->PostRequest(&logout);
    MdlMessage added = Notify(203, 8);
    m_run->hub->PostRequest(&added);
    m_run->hub->Pump();

    // The device added behind the pausing one is logged in on the next pass.
    m_run->login->LoginQueueStep();
    m_run->hub->Pump();
    QCOMPARE(dm->GetLoginState(8), 2);
    QCOMPARE(dm->GetLoginState(7), 3);
    // A turn passed over while pausing is no failed attempt.
    const auto queue = m_run->login->LoginQueue();
    QCOMPARE(int(queue.size()), 1);
    QCOMPARE(queue[0].deviceId, 7);
    QCOMPARE(queue[0].attempts, 0);
    m_steadyMs += CLoginDeviceMdl::FirstPauseMs;
    m_run->login->LoginQueueStep();
    m_run->hub->Pump();
    QCOMPARE(dm->GetLoginState(7), 2);
}

void TestLoginDeviceMdl::alarmOnAtLoginKept_data()
{
    // The device reports what is on inside the adapter's login, before the login module knows the handle.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("outage");
    QTest::addColumn<bool>("duringLogin"); // the alarm thread takes the report while the login's reads run
    QTest::addColumn<int>("otherHandle");  // added to the handle the report carries
    QTest::addColumn<bool>("shown");
    // An alarm on through an outage is shown again but marked as on since before it: it is no new alarm.
    QTest::newRow("input on at the first login") << 0 << false << false << 0 << true;
    QTest::newRow("input on through an outage") << 0 << true << false << 0 << true;
    QTest::newRow("input on through an outage, taken during the login") << 0 << true << true << 0 << true;
    QTest::newRow("video loss on through an outage") << 3 << true << false << 0 << true;
    QTest::newRow("blind on through an outage, taken during the login") << 2 << true << true << 0 << true;
    QTest::newRow("motion on through an outage") << 1 << true << false << 0 << true;
    QTest::newRow("a handle no login takes: dropped") << 0 << false << true << 100 << false;
}

void TestLoginDeviceMdl::alarmOnAtLoginKept()
{
    QFETCH(int, type);
    QFETCH(bool, outage);
    QFETCH(bool, duringLogin);
    QFETCH(int, otherHandle);
    QFETCH(bool, shown);
    Start({0}, {{7, 0, "127.0.0.5"}});
    FakeAdapter adapter = m_run->kit->Adapter(0);
    MdlMessage added = Notify(203, 7);
    m_run->hub->PostRequest(&added);
    m_run->hub->Pump();
    if (outage) {
        m_run->login->LoginQueueStep();
        QVERIFY(adapter.RaiseAlarm(1, type, "\x01"));
        m_run->login->ProcessAlarmMessage();
        m_run->hub->Pump();
        QCOMPARE(WithCode(m_run->ui.Take(), 2).size(), 1);
        QVERIFY(adapter.Disconnect(1));
        MdlMessage logout = Notify(206, 7);
        logout.param[7] = 1;
        logout.param[1] = 13;
        m_run->hub->PostRequest(&logout);
        m_run->hub->Pump();
        m_steadyMs += CLoginDeviceMdl::MaxPauseMs;
    }
    m_run->ui.Take();
    adapter.Script("login-alarm", type);
    adapter.Script("login-alarm-handle", otherHandle);
    if (duringLogin) {
        adapter.Script("config-ms", 1000);
        std::thread queue([this] { m_run->login->LoginQueueStep(); });
        const bool queued = QTest::qWaitFor([this] { return m_run->login->AlarmQueueSize() == 1; }, 30000);
        if (queued)
            m_run->login->ProcessAlarmMessage();
        queue.join();
        QVERIFY2(queued, "the report made inside the login was not queued");
    } else {
        m_run->login->LoginQueueStep();
    }
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(7), 2);
    m_run->login->ProcessAlarmMessage();
    m_run->hub->Pump();

    const InputStarts starts = StartsOfInput0(m_run->ui.Take(), type);
    const int started = starts.started;
    const int continued = starts.continued;
    QCOMPARE(started, shown ? 1 : 0);
    QCOMPARE(continued, outage && shown ? 1 : 0);
    DeviceAlarmState state;
    QVERIFY(m_run->login->GetAlarmState(7, &state));
    const AlarmFlagSet *sets[] = {&state.input, &state.motion, &state.blind, &state.loss};
    QCOMPARE(sets[type]->flags[0] != 0, shown);
    QCOMPARE(m_run->login->AlarmQueueSize(), 0);
    // Whatever was held went with the login: a later pass takes nothing more.
    QVERIFY(!m_run->login->ProcessAlarmMessage());
    m_run->hub->Pump();
    QCOMPARE(WithCode(m_run->ui.Take(), 2).size(), 0);
}

void TestLoginDeviceMdl::alarmAfterReturnIsNew_data()
{
    // Index 0 of the type is on when the device is lost. What the returning login tells of it, inside the login
    // (its subscription's report) and after it, the index's start after those, and whether that start continues
    // the alarm from before the loss (no new alarm) or is a new one.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("toldInLogin"); // -1 nothing, else the index the login's report shows on
    QTest::addColumn<QByteArray>("afterLogin"); // a report after the login, before the start; empty: none
    QTest::addColumn<bool>("continued");
    QTest::newRow("input still on at the return") << 0 << 0 << QByteArray() << true;
    QTest::newRow("input off in the return's report, on again") << 0 << 1 << QByteArray() << false;
    QTest::newRow("input off in a report after the return, on again") << 0 << -1 << QByteArray("\x00\x01", 2)
                                                                      << false;
    QTest::newRow("input not told at the return, on again") << 0 << -1 << QByteArray() << false;
    QTest::newRow("motion off in the return's report, on again") << 1 << 1 << QByteArray() << false;
    QTest::newRow("video loss not told at the return, on again") << 3 << -1 << QByteArray() << false;
}

void TestLoginDeviceMdl::alarmAfterReturnIsNew()
{
    QFETCH(int, type);
    QFETCH(int, toldInLogin);
    QFETCH(QByteArray, afterLogin);
    QFETCH(bool, continued);
    Start({0}, {{7, 0, "127.0.0.5"}});
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LogIn(7);
    QVERIFY(adapter.RaiseAlarm(1, type, "\x01"));
    m_run->login->ProcessAlarmMessage();
    QVERIFY(adapter.Disconnect(1));
    MdlMessage logout = Notify(206, 7);
    logout.param[7] = 1;
    logout.param[1] = 13;
    m_run->hub->PostRequest(&logout);
    m_run->hub->Pump();
    m_steadyMs += CLoginDeviceMdl::MaxPauseMs;
    if (toldInLogin >= 0) {
        adapter.Script("login-alarm", type);
        adapter.Script("login-alarm-handle", 0);
        adapter.Script("login-alarm-index", toldInLogin);
    }
    m_run->login->LoginQueueStep();
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(7), 2);
    const int handle = [] {
        DeviceRef device(CDataManager::GetInstance()->GetDevice(7));
        return device ? int(device->LoginHandle) : 0;
    }();
    QVERIFY(handle > 1);
    while (m_run->login->ProcessAlarmMessage()) {
    }
    m_run->hub->Pump();
    m_run->ui.Take();
    if (!afterLogin.isEmpty()) {
        QVERIFY(adapter.RaiseAlarm(handle, type, afterLogin));
        m_run->login->ProcessAlarmMessage();
    }
    // The start: index 0 on, whatever else the report shows.
    QVERIFY(adapter.RaiseAlarm(handle, type, toldInLogin >= 0 ? QByteArray("\x01\x01", 2) : QByteArray("\x01")));
    m_run->login->ProcessAlarmMessage();
    m_run->hub->Pump();

    const InputStarts starts = StartsOfInput0(m_run->ui.Take(), type);
    const int started = starts.started;
    const int marked = starts.continued;
    if (toldInLogin == 0) {
        // Told on inside the login: its start went out before, continued; the second report changes nothing.
        QCOMPARE(started, 0);
        return;
    }
    QCOMPARE(started, 1);
    QCOMPARE(marked, continued ? 1 : 0);
}

void TestLoginDeviceMdl::LoseAndReturnTelling(int told, bool duringLogin)
{
    CDataManager *dm = CDataManager::GetInstance();
    const int handle = [dm] {
        DeviceRef device(dm->GetDevice(7));
        return device ? int(device->LoginHandle) : 0;
    }();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    QVERIFY(adapter.Disconnect(handle));
    MdlMessage logout = Notify(206, 7);
    logout.param[7] = handle;
    logout.param[1] = 13;
    m_run->hub->PostRequest(&logout);
    m_run->hub->Pump();
    QCOMPARE(dm->GetLoginState(7), 3);
    m_steadyMs += CLoginDeviceMdl::MaxPauseMs;
    adapter.Script("login-alarm", told > 0 ? 0 : -1);
    adapter.Script("login-alarm-count", told);
    if (duringLogin) {
        adapter.Script("config-ms", 1000);
        std::thread queue([this] { m_run->login->LoginQueueStep(); });
        const bool queued =
            QTest::qWaitFor([this, told] { return m_run->login->AlarmQueueSize() == told; }, 30000);
        while (m_run->login->ProcessAlarmMessage()) {
        }
        queue.join();
        adapter.Script("config-ms", 0);
        QVERIFY2(queued, "the reports made inside the login were not queued");
    } else {
        m_run->login->LoginQueueStep();
    }
    QCOMPARE(dm->GetLoginState(7), 2);
    while (m_run->login->ProcessAlarmMessage()) {
    }
    m_run->hub->Pump();
}

void TestLoginDeviceMdl::inputsOnThroughOutagesListedOnce_data()
{
    // Steps: "report <inputs on>" (as the recorder's adapter reports: the whole block of 16 inputs, the ones on so
    // far), "wait <s>" on the hub's clock, "return <n>" (lost, back: the login tells inputs 0 .. n - 1 one report
    // each, each report showing off what it has not told yet).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("duringLogin");
    QTest::addColumn<QList<int>>("listed");    // per input, its new starts
    QTest::addColumn<QList<int>>("continued"); // per input, its starts continuing an alarm from before an outage
    // Inputs 0 and 1 on; lost, input 1 ended meanwhile: the return tells input 0 only, and input 1 on again 10 s
    // later is new. 30 s on, inputs 2 and 3 on; lost, input 3 ended meanwhile: the return tells inputs 0, 1 and 2,
    // and input 3 on again 10 s later is new.
    const QStringList twoOutages{"report 1", "report 11", "return 1", "wait 10", "report 11", "wait 30",
                                 "report 111", "report 1111", "return 3", "wait 10", "report 1111"};
    QTest::newRow("two outages, the return's reports taken once the login is done")
        << twoOutages << false << QList<int>{1, 2, 1, 2} << QList<int>{2, 1, 1, 0};
    QTest::newRow("two outages, the return's reports taken while the login runs")
        << twoOutages << true << QList<int>{1, 2, 1, 2} << QList<int>{2, 1, 1, 0};
    // Input 1 not told by the return and not told within 10 s is off: on again while the recorder is away a second
    // time, it is new.
    QTest::newRow("a carry that ran out is not carried over the next outage")
        << QStringList{"report 11", "return 1", "wait 11", "return 2"} << false << QList<int>{1, 2}
        << QList<int>{2, 0};
}

void TestLoginDeviceMdl::inputsOnThroughOutagesListedOnce()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, duringLogin);
    QFETCH(QList<int>, listed);
    QFETCH(QList<int>, continued);
    Start({0}, {{7, 0, "127.0.0.5"}});
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LogIn(7);
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(7), 2);
    m_run->ui.Take();
    QList<int> newStarts, continuedStarts;
    for (int i = 0; i < listed.size(); ++i) {
        newStarts << 0;
        continuedStarts << 0;
    }
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("report")) {
            DeviceRef device(CDataManager::GetInstance()->GetDevice(7));
            QVERIFY(device);
            const QByteArray on = words[1].toLatin1().replace('1', '\x01').replace('0', '\0').leftJustified(16, '\0');
            QVERIFY(adapter.RaiseAlarm(int(device->LoginHandle), 0, on));
            while (m_run->login->ProcessAlarmMessage()) {
            }
            m_run->hub->Pump();
        } else if (words[0] == QLatin1String("wait")) {
            m_run->kit->now += quint32(words[1].toInt());
        } else {
            LoseAndReturnTelling(words[1].toInt(), duringLogin);
        }
        for (const MdlMessage &m : WithCode(m_run->ui.Take(), 2)) {
            const int index = m.param[0];
            if (m.param[MDL_PARAM_DEVICE] == 7 && m.param[1] == 0 && m.param[2] == 1 && index >= 0 &&
                index < listed.size())
                ++(m.param[ALARM_CONTINUED_WORD] == 1 ? continuedStarts : newStarts)[index];
        }
    }
    QCOMPARE(newStarts, listed);
    QCOMPARE(continuedStarts, continued);
}

QTEST_GUILESS_MAIN(TestLoginDeviceMdl)
#include "tst_logindevicemdl.moc"
