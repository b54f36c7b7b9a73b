#include "loginmdlfixture.h"

#include "datamanager.h"
#include "ddnsquery.h"
#include "hostlookup.h"
#include "hubdevice.h"

#include "../statewait.h"

#include <QtTest>

#include <atomic>
#include <thread>

// Logins, the queue, losses and DDNS answers of the login module; its alarm cases are tst_logindevicealarms.
class TestLoginDeviceMdl : public QObject, protected LoginMdlFixture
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
    void ddnsAnswerFields_data();
    void ddnsAnswerFields();
    void ddnsWithoutServer();
    void reloginPause_data();
    void reloginPause();
    void flappingDevicePaced();
    void pausingEntryHoldsNoOtherBack();
    void passTriesEveryDueEntry();
    void returnAmongSilentDevices_data();
    void returnAmongSilentDevices();

};

void TestLoginDeviceMdl::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void TestLoginDeviceMdl::cleanup()
{
    Stop();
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
    const QList<MdlMessage> got = AskLogin(request);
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
    TestDevice first{7, 0, "127.0.0.5"};
    first.password = "wrong";
    TestDevice second{8, 0, "127.0.0.6"};
    second.password = "wrong";
    Start({0}, {first, second});
    m_run->kit->Adapter(0).Script("fail-value", failValue);
    // A pass a second; the second device is added ten seconds after the first. Each is tried again after the same
    // short pause, however long it has been failing, whatever the other does: from the second one's start both are
    // due in the same passes, and each pass tries both.
    QMap<QByteArray, QList<int>> triedAt;
    for (int at = 0; at <= 100; ++at) {
        for (int id : {7, 8}) {
            if (at == (id == 7 ? 0 : 10)) {
                MdlMessage added = Notify(203, id);
                m_run->hub->PostRequest(&added);
                m_run->hub->Pump();
            }
        }
        m_run->login->LoginQueueStep();
        for (const QByteArray &line : m_run->kit->Adapter(0).TakeJournal())
            if (line.startsWith("login "))
                triedAt[line.split(' ').value(1)] << at;
        m_steadyMs += 1000;
    }
    const auto every = [](int from) {
        QList<int> at;
        for (int s = from; s <= 100; s += CLoginDeviceMdl::FailedPauseMs / 1000)
            at << s;
        return at;
    };
    QCOMPARE(triedAt.value("127.0.0.5"), every(0));
    QCOMPARE(triedAt.value("127.0.0.6"), every(10));
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(7), 0);
    m_run->hub->Pump();
    QCOMPARE(WithCode(m_run->ui.Take(), 1).size(), 0);
    QCOMPARE(int(m_run->login->LoginQueue().size()), 2);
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
    WAIT_VERIFY(m_run->login->LogoutsUnderWay() == 0);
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

    // 205 for a logged-in device edited: state 3 and its handle, so that it is logged in again with the new settings.
    {
        DEVICE_INFO edited;
        edited.Assign(*DeviceRef(dm->GetDevice(7)).get());
        qstrncpy(edited.UserName, "other", sizeof edited.UserName);
        QCOMPARE(dm->ModifyDevice(7, &edited), 0);
    }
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
    // The adapter's log-out runs on the module's log-out threads.
    WAIT_VERIFY(m_run->login->LogoutsUnderWay() == 0);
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
    QList<int> doubling;
    for (int i = 0; i < pauses.size(); ++i)
        doubling << qMin(CLoginDeviceMdl::FirstPauseMs << i, CLoginDeviceMdl::MaxPauseMs) / 1000;
    QCOMPARE(pauses, doubling);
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

void TestLoginDeviceMdl::passTriesEveryDueEntry()
{
    // More devices than are tried at once and than a thread would try in a pass one after another.
    const int devices = CLoginDeviceMdl::LoginsAtOnce * 3;
    QList<TestDevice> list;
    for (int i = 0; i < devices; ++i) {
        TestDevice d{100 + i, 0, QByteArray("127.0.1.") + QByteArray::number(1 + i)};
        d.password = "wrong";
        list << d;
    }
    Start({0}, list);
    for (const TestDevice &d : list) {
        MdlMessage added = Notify(203, d.id);
        m_run->hub->PostRequest(&added);
    }
    m_run->hub->Pump();
    for (int pass = 0; pass < 2; ++pass) {
        m_run->login->LoginQueueStep();
        // Every device was due: each is tried once in the pass, none twice.
        QCOMPARE(LoginCalls(0), pass == 0 ? devices : 0);
        QCOMPARE(int(m_run->login->LoginQueue().size()), devices);
        m_steadyMs += CLoginDeviceMdl::FailedPauseMs - 1;
    }
    m_steadyMs += 1;
    m_run->login->LoginQueueStep();
    QCOMPARE(LoginCalls(0), devices);
}

void TestLoginDeviceMdl::returnAmongSilentDevices_data()
{
    QTest::addColumn<int>("silent");
    QTest::addColumn<int>("heldMs"); // how long each of their logins is held: the SDK's time-out, or for good (-1)
    QTest::newRow("40 silent devices") << 40 << 5000;
    QTest::newRow("300 silent devices") << 300 << 5000;
    // Logins that never return hold no place: a held attempt counts only while it begins.
    QTest::newRow("300 logins that never return") << 300 << -1;
}

// Devices that take the connection and never answer hold each attempt for the SDK's time-out (or an SDK's login never
// returns). A device that comes back among them is tried, and logged in, within a pause and a moment, not behind
// their turns; the attempts under way stay within the bound, and the silent devices are tried again all along.
void TestLoginDeviceMdl::returnAmongSilentDevices()
{
    QFETCH(int, silent);
    QFETCH(int, heldMs);
    constexpr int kSilentPort = 9;
    constexpr int kTickMs = 100;
    QList<TestDevice> list{{7, 0, "127.0.0.5"}};
    for (int i = 0; i < silent; ++i) {
        TestDevice d{100 + i, 0, QByteArray("127.0.") + QByteArray::number(1 + i / 250) + '.' +
                                     QByteArray::number(1 + i % 250)};
        d.port = kSilentPort;
        d.password = "wrong";
        list << d;
    }
    Start({0}, list);
    FakeAdapter adapter = m_run->kit->Adapter(0);
    CDataManager *dm = CDataManager::GetInstance();
    LogIn(7);
    QCOMPARE(dm->GetLoginState(7), 2);
    adapter.TakeJournal();
    adapter.Script("login-hold-port", kSilentPort);
    // Whatever the outcome, the held logins return before the module goes.
    struct Release
    {
        FakeAdapter adapter;
        ~Release() { adapter.Script("login-hold-port", -1); }
    } release{adapter};

    // The fake clock moves a tick at a time; a silent device's login returns (failed) once it has been held the
    // SDK's time-out.
    QList<qint64> heldSince; // when each held login began, in their order
    QMap<QByteArray, int> tries;
    int released = 0;
    int mostAtOnce = 0;
    // Every attempt but the held ones returns at once: waited for (the journal read meanwhile, as the attempts
    // begin on their threads), so that the next tick sees its result.
    const auto settle = [&] {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            for (const QByteArray &line : adapter.TakeJournal()) {
                if (!line.startsWith("login "))
                    continue;
                ++tries[line.split(' ').value(1)];
                if (line.split(' ').value(2).toInt() == kSilentPort)
                    heldSince << m_steadyMs;
            }
            if (m_run->login->LoginsUnderWay() == heldSince.size() - released)
                return true;
            if (waited.elapsed() > StateWait::kMs)
                return false;
            QThread::usleep(200);
        }
    };
    const auto tick = [&] {
        m_run->login->StartDueLogins(m_steadyMs);
        QVERIFY(settle());
        // A held login counts among those at once only while it begins.
        int atOnce = 0;
        for (int i = released; i < heldSince.size(); ++i)
            atOnce += m_steadyMs - heldSince[i] < CLoginDeviceMdl::WorkingMs;
        mostAtOnce = qMax(mostAtOnce, atOnce);
        while (heldMs >= 0 && released < heldSince.size() && heldSince[released] + heldMs <= m_steadyMs)
            ++released;
        adapter.Script("login-released", released);
        QVERIFY(settle());
        m_run->hub->Pump();
        m_steadyMs += kTickMs;
    };
    const auto runFor = [&](int ms, const std::function<bool()> &until = {}) {
        for (int t = 0; t < ms; t += kTickMs) {
            if (until && until())
                return true;
            tick();
            if (QTest::currentTestFailed())
                return false;
        }
        return until && until();
    };
    for (const TestDevice &d : list.mid(1)) {
        MdlMessage added = Notify(203, d.id);
        m_run->hub->PostRequest(&added);
    }
    m_run->hub->Pump();
    // Logins that never return: long enough that more are held than stop counting.
    runFor(heldMs < 0 ? 150000 : 20000);

    // The device goes away (its port refuses) and its loss is answered as the user interface does.
    adapter.Script("refuse", 1);
    QVERIFY(adapter.Disconnect(1));
    AnswerLoss(7, 1);
    runFor(45000);
    QCOMPARE(dm->GetLoginState(7), 3);

    // Back: tried, and logged in, within its pause and a moment.
    adapter.Script("refuse", 0);
    const qint64 back = m_steadyMs;
    const int bound = CLoginDeviceMdl::FailedPauseMs + 10 * kTickMs;
    const bool loggedIn = runFor(60000, [dm] { return dm->GetLoginState(7) == 2; });
    QVERIFY2(loggedIn && m_steadyMs - back <= bound,
             qPrintable(QStringLiteral("%1 after its return among %2 silent devices (bound %3 ms)")
                            .arg(loggedIn ? QStringLiteral("logged in %1 ms").arg(m_steadyMs - back)
                                          : QStringLiteral("not logged in %1 ms").arg(m_steadyMs - back))
                            .arg(silent)
                            .arg(bound)));
    qInfo("%d silent devices: logged in %lld ms after its return; at most %d logins at once; %d silent logins made",
          silent, static_cast<long long>(m_steadyMs - back), mostAtOnce, int(heldSince.size()));
    QVERIFY2(mostAtOnce <= CLoginDeviceMdl::LoginsAtOnce, qPrintable(QString::number(mostAtOnce)));
    // Tried while away, as often as its pause allows.
    QVERIFY2(tries.value("127.0.0.5") >= 45000 / (CLoginDeviceMdl::FailedPauseMs + 2 * kTickMs),
             qPrintable(QString::number(tries.value("127.0.0.5"))));
    // The silent devices go on being tried, each of them, once their time-out and pause are over.
    const int rounds = heldMs < 0 ? 0 : 65000 / (heldMs + CLoginDeviceMdl::FailedPauseMs + 2 * kTickMs);
    for (int i = 0; i < silent; ++i) {
        const QByteArray address = list[1 + i].address;
        QVERIFY2(tries.value(address) >= qMin(rounds, 2), address.constData());
        QVERIFY2(heldMs >= 0 || tries.value(address) <= 1, address.constData());
    }
}

QTEST_GUILESS_MAIN(TestLoginDeviceMdl)
#include "tst_logindevicemdl.moc"
