/*
 * Sends numbered requests and notifications to a hub that the tests step by hand, and checks three
 * outcomes: the answer given to the UI callback, the call lines a fake adapter journals, and what
 * the data store holds afterwards. Start builds the adapters and the hub, LogIn brings a device
 * online and clears the traces of doing so, and Post pumps the hub until the answer to one request
 * is found. Start has to come before the other two, because they use the hub it makes. Adapter
 * behaviour is set through Script under a text key, and many tests take their cases from table
 * rows.
 */
#include "configuremdl.h"
#include "hubtestkit.h"
#include "logindevicemdl.h"
#include "../statewait.h"

#include "datamanager.h"
#include "handletable.h"

#include <QtTest>

#include <cstring>
#include <memory>

// The configuration and PTZ module against the scriptable fake adapters; the test steps the hub.
class TestConfigureMdl : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init before and cleanup after each data row, so a row never sees the hub or the
    // adapters of the row before it. Slots ending in _data only supply rows for the slot of the
    // same name.
    void init();
    void cleanup();
    void actionParksBehindLogin_data();
    void actionParksBehindLogin();
    void ptzReachesAdapterAndMirror_data();
    void ptzReachesAdapterAndMirror();
    void presetsMirrorIntoTheStore();
    void ipChannelEntries_data();
    void ipChannelEntries();
    void displayMode_data();
    void displayMode();
    void alarmOutput_data();
    void alarmOutput();
    void changeNetwork_data();
    void changeNetwork();
    void networkOverLan_data();
    void networkOverLan();
    void clockSyncAndUnknownCodes();
    void channelOptions_data();
    void channelOptions();
    void searchPlan_data();
    void searchPlan();
    void lanSearch();
    void searchTwiceInARow();

private:
    void Start(const QList<int> &factories, const QList<TestDevice> &devices);
    // Expects a device loaded by Start on an adapter that accepts the login. It leaves the device
    // in login state 2.
    void LogIn(int deviceId);
    // Posts the request and returns its answer (result), or -100 when none came.
    int Post(const MdlMessage &request, MdlMessage *answer = nullptr);

    std::unique_ptr<HubTestKit> m_kit;
    // Start gives the hub the address of m_ui, which is declared later and would therefore be
    // destroyed first. The reset in cleanup ends the hub while its callback target still exists.
    std::unique_ptr<ManualHub> m_hub;
    UiRecords m_ui;
};

void TestConfigureMdl::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void TestConfigureMdl::cleanup()
{
    // Undoes Start in reverse: the hub goes while the adapters it works with are still there.
    // Taking the records last also removes what came in up to the hub's end.
    m_hub.reset();
    m_kit.reset();
    m_ui.Take();
}

void TestConfigureMdl::Start(const QList<int> &factories, const QList<TestDevice> &devices)
{
    m_kit.reset(new HubTestKit(factories));
    QVERIFY2(m_kit->Ok(), qPrintable(m_kit->Error()));
    m_kit->LoadDevices(devices);
    m_hub.reset(new ManualHub);
    m_hub->SetUiCallback(&UiRecords::Callback, &m_ui);
}

// Queues the device with 203, delivers that with a pump, and then runs one step of the login queue
// by hand. The second pump hands on what the step produced, and only then is the login state
// checked.
void TestConfigureMdl::LogIn(int deviceId)
{
    MdlMessage added = Notify(203, deviceId);
    m_hub->PostRequest(&added);
    m_hub->Pump();
    static_cast<CLoginDeviceMdl *>(m_hub->Module(MDL_MODULE_LOGIN))->LoginQueueStep();
    m_hub->Pump();
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(deviceId), 2);
    // The login leaves records and journal lines of its own, such as the login and get lines
    // listed for actionParksBehindLogin. Emptying both lets the tests compare a journal with
    // exactly the calls of their own request.
    m_ui.Take();
    for (int fac : {0, 1, 2, 3, 5})
        m_kit->Adapter(fac).TakeJournal();
}

// Collects the records seen while pumping and returns the result of the first response with the
// request's code. The match does not look at seqId, and the other records taken on the way are
// dropped, so a test that needs them must pump and take for itself.
int TestConfigureMdl::Post(const MdlMessage &request, MdlMessage *answer)
{
    m_hub->PostRequest(&request);
    // A login it asks for (202) is made on a login thread, which answers once it has returned: pumped until nothing
    // is under way any more.
    auto *login = static_cast<CLoginDeviceMdl *>(m_hub->Module(MDL_MODULE_LOGIN));
    CProcessBase *config = m_hub->Module(MDL_MODULE_CONFIG);
    QList<MdlMessage> got;
    // What came is what the caller checks; the wait's own result adds nothing.
    (void)QTest::qWaitFor(
        [&] {
            m_hub->Pump();
            got += m_ui.Take();
            return login->LoginsUnderWay() == 0 && config->SentCount() == 0;
        },
        StateWait::kMs);
    // A login thread may finish between the pump inside the wait and the check of the counters, so
    // one more pump picks up an answer that was still on its way.
    m_hub->Pump();
    got += m_ui.Take();
    for (const MdlMessage &m : got) {
        if (m.kind == MDL_KIND_RESPONSE && m.code == request.code) {
            if (answer)
                *answer = m;
            return m.result;
        }
    }
    // No row expects -100, so a missing answer fails the comparison and can't pass for a refusal,
    // which is -1.
    return -100;
}

void TestConfigureMdl::actionParksBehindLogin_data()
{
    QTest::addColumn<bool>("queued");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<QByteArray>>("journal");
    // The order of the lines is the point: the ptz line comes after the login and its two reads,
    // so the parked action ran only once the device was online.
    QTest::newRow("login succeeds: the action follows")
        << true << false << 0 << QList<QByteArray>{"login 127.0.0.5 8000 admin 0", "get 1 1 -1", "get 1 2 -1", "ptz 1 1 11 0 6 0 0 0 0"};
    QTest::newRow("login refused: -1") << true << true << -1 << QList<QByteArray>{"login 127.0.0.5 8000 admin 0"};
    QTest::newRow("not queued: -1 without an adapter call") << false << false << -1 << QList<QByteArray>{};
}

void TestConfigureMdl::actionParksBehindLogin()
{
    QFETCH(bool, queued);
    QFETCH(bool, refuse);
    QFETCH(int, result);
    QFETCH(QList<QByteArray>, journal);
    Start({0}, {{7, 0, "127.0.0.5"}});
    m_kit->Adapter(0).Script("refuse", refuse ? 1 : 0);
    // LogIn is not used here, since the device must still be logged out when the action arrives.
    // Without the 203 the device is not in the login queue, which is the third row's case.
    if (queued) {
        MdlMessage added = Notify(203, 7);
        m_hub->PostRequest(&added);
        m_hub->Pump();
    }
    MdlMessage go = Request(261, 7, 31);
    go.param[0] = 1;
    go.param[1] = 11; // go to preset
    go.param[2] = 6;
    // Step by step: the module parks the action and sends exactly one 202.
    m_hub->PostRequest(&go);
    // One step of the hub passes the request on and one step of the module handles it. A full pump
    // could carry the login further and hide the parked state checked next.
    m_hub->ProcessOneMsg();
    CProcessBase *config = m_hub->Module(MDL_MODULE_CONFIG);
    config->ProcessOneMsg();
    QCOMPARE(config->ParkedCount(), 1);
    QCOMPARE(config->SentCount(), 1);
    // The caller hears nothing while the action is parked. Peek looks at the records without
    // removing them.
    QCOMPARE(m_ui.Peek().size(), 0);
    // The login is made on a login thread, which answers once it has returned.
    WAIT_VERIFY([&] {
        // Nothing else steps the hub, so the condition has to pump it, or the login thread's
        // answer would never be handled.
        m_hub->Pump();
        return config->ParkedCount() == 0;
    }());
    QCOMPARE(config->ParkedCount(), 0);
    QCOMPARE(config->SentCount(), 0);
    const QList<MdlMessage> answers = WithCode(m_ui.Take(), 261);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers[0].result, result);
    // The answer keeps the sequence number of the parked request, not that of the 202 sent on its
    // behalf.
    QCOMPARE(answers[0].seqId, 31u);
    QCOMPARE(m_kit->Adapter(0).TakeJournal(), journal);
}

void TestConfigureMdl::ptzReachesAdapterAndMirror_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("words"); // param words 1, 2, 7, 8, 9
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<int>("runMode");      // -1: run state untouched
    // After the two leading ones the journal line shows the command and its arguments. Here words
    // 1 and 2 are 2 and 5: the command is 2, the 5 appears twice, and word 8 gives the 1 that
    // follows.
    QTest::newRow("259 direction") << 259 << QList<int>{2, 5, 0, 1, 0} << QByteArray("ptz 1 1 2 5 5 1 0 0 0") << -1;
    QTest::newRow("260 lens") << 260 << QList<int>{4, 3, 0, 0, 0} << QByteArray("ptz 1 1 4 0 3 0 0 0 0") << -1;
    QTest::newRow("258 clear cruise") << 258 << QList<int>{2, 0, 0, 0, 0} << QByteArray("ptz 1 1 39 2 0 0 0 1 0") << -1;
    // Code 256 brings its own command, 37, so word 1 becomes the first argument (2) and word 2 the
    // second (9). The 5 and 4 in words 7 and 8 do not show in the line.
    QTest::newRow("256 add point") << 256 << QList<int>{2, 9, 5, 4, 1} << QByteArray("ptz 1 1 37 2 9 0 0 1 0") << -1;
    QTest::newRow("261 run tour") << 261 << QList<int>{14, 2, 0, 0, 0} << QByteArray("ptz 1 1 14 2 0 0 0 0 0") << 3;
    // Differs from the row above only in word 8. The 1 there stops the tour, and the run state is
    // then stored with mode 0, which is not the same as having no run state.
    QTest::newRow("261 stop tour") << 261 << QList<int>{14, 2, 0, 1, 0} << QByteArray("ptz 1 1 14 2 0 1 0 0 0") << 0;
    QTest::newRow("261 scan 44") << 261 << QList<int>{44, 8, 0, 0, 0} << QByteArray("ptz 1 1 44 8 0 0 0 0 0") << 1;
    // Word 2 is dropped for this command: the 8 is sent, but the line shows 0 in its place.
    QTest::newRow("261 other code") << 261 << QList<int>{20, 8, 0, 0, 0} << QByteArray("ptz 1 1 20 0 0 0 0 0 0") << -1;
}

void TestConfigureMdl::ptzReachesAdapterAndMirror()
{
    QFETCH(int, code);
    QFETCH(QList<int>, words);
    QFETCH(QByteArray, journal);
    QFETCH(int, runMode);
    Start({0}, {{7, 0, "127.0.0.5"}});
    LogIn(7);
    MdlMessage r = Request(code, 7);
    r.param[0] = 1;
    r.param[1] = words[0];
    r.param[2] = words[1];
    r.param[7] = words[2];
    r.param[8] = words[3];
    r.param[9] = words[4];
    QCOMPARE(Post(r), 0);
    QCOMPARE(m_kit->Adapter(0).TakeJournal(), QList<QByteArray>{journal});
    // GetPtzRunState returns 0 only when a state is stored for the channel, so rows with runMode
    // -1 also prove that their code creates none.
    uint8_t state[16] = {};
    const bool stored = CDataManager::GetInstance()->GetPtzRunState(CDataManager::ChannelKey(7, 1), state) == 0;
    QCOMPARE(stored, runMode >= 0);
    if (stored) {
        QCOMPARE(int(state[0]), runMode);
        QCOMPARE(int(state[8]), 7);
    }
    // The same request fails once the adapter refuses it, and leaves nothing pending.
    m_kit->Adapter(0).Script("ptz-fail", 1);
    QCOMPARE(Post(r), -1);
}

// Follows one channel's presets through read (252), set (253) and clear (254), checking the store
// after each step. The steps build on each other, so their order matters.
void TestConfigureMdl::presetsMirrorIntoTheStore()
{
    Start({0}, {{7, 0, "127.0.0.5"}});
    CDataManager *dm = CDataManager::GetInstance();
    const QByteArray key = CDataManager::ChannelKey(7, 1);
    // Logged out: refused without an adapter call.
    MdlMessage read = Request(252, 7);
    read.param[0] = 1;
    QCOMPARE(Post(read), -1);
    LogIn(7);
    QCOMPARE(Post(read), 0);
    QCOMPARE(m_kit->Adapter(0).TakeJournal(), QList<QByteArray>{"ptz 1 1 10 0 0 0 1 1 0"});
    PtzPresetList list{};
    QVERIFY(dm->GetPtzPresetList(key, &list));
    // The refused read came first, so these two presets come from the successful one.
    QCOMPARE(list.nCount, 2);

    MdlMessage set = Request(253, 7);
    set.param[0] = 1;
    set.param[7] = 9;
    MdlSetText(set.text1, QByteArray("a name much longer than thirty-one characters"));
    QCOMPARE(Post(set), 0);
    PTZ_PRESET_INFO preset{};
    QVERIFY(dm->FindPtzPreset(key, 9, &preset));
    // 31 characters arrive and are followed by a terminating zero, which is where QByteArray stops
    // reading. The cut falls right after the hyphen of "thirty-one".
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(preset.byRest)), QByteArray("a name much longer than thirty-"));

    MdlMessage clear = Request(254, 7);
    clear.param[0] = 1;
    clear.param[7] = 3;
    QCOMPARE(Post(clear), 0);
    QVERIFY(!dm->FindPtzPreset(key, 3, &preset));
    // Preset 4 was never set here, so it came from the read. Its presence shows that the clear
    // removed one preset and not the list.
    QVERIFY(dm->FindPtzPreset(key, 4, &preset));
}

void TestConfigureMdl::ipChannelEntries_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("result");
    QTest::newRow("266 all") << 266 << -1 << 1;
    QTest::newRow("266 channel 3") << 266 << 3 << 1;
    QTest::newRow("266 channel 31") << 266 << 31 << 1;
    // Channels count from 0 to 31, so 31 is the last one accepted and 32 the first refused. The
    // value -1 means every channel for 266 but is refused for 268, which works on a single
    // channel.
    QTest::newRow("266 channel 32") << 266 << 32 << -1;
    QTest::newRow("268 bind channel 3") << 268 << 3 << 1;
    QTest::newRow("268 channel -1") << 268 << -1 << -1;
    QTest::newRow("268 channel 40") << 268 << 40 << -1;
}

void TestConfigureMdl::ipChannelEntries()
{
    QFETCH(int, code);
    QFETCH(int, channel);
    QFETCH(int, result);
    TestDevice camera{8, 0, "127.0.0.9"};
    camera.port = 9100;
    Start({0}, {{7, 0, "127.0.0.5"}, camera});
    LogIn(7);
    // The size is a 4-byte head and 32 entries of 6872 bytes: 4 + 32 * 6872 = 219908.
    std::unique_ptr<unsigned char[]> block(new unsigned char[219908]);
    std::memset(block.get(), 0xEE, 219908);
    // The message words are too narrow for a pointer on 64-bit systems, so the block travels as a
    // 32-bit token. The block must outlive the request, and the token is released only after Post
    // has returned.
    const quint32 token = PointerToToken(block.get());
    MdlMessage r = Request(code, 7);
    r.param[4] = int(token);
    r.param[7] = channel;
    r.param[8] = 8;
    r.param[9] = 2;
    QCOMPARE(Post(r), result);
    ReleaseToken(token);
    const QList<QByteArray> journal = m_kit->Adapter(0).TakeJournal();
    if (result < 0) {
        QVERIFY(journal.isEmpty());
        return;
    }
    if (code == 268) {
        // Binding reads the channel's entry before it writes it back, so both calls name channel 3
        // and the get comes first.
        QCOMPARE(journal, QList<QByteArray>({"get 1 49 3", "set 1 49 3 0 0 0x0"}));
        return;
    }
    // Only the channel's own entry changes in the poster's block.
    for (int n = 0; n < 32; ++n) {
        // The adapter fills entry n with 0x40 + n, at most 0x5F, which can't be mistaken for the
        // 0xEE fill. For channel 3, entry 3 at offset 4 + 3 * 6872 = 20620 must hold 0x43 and the
        // other 31 must still hold 0xEE.
        const unsigned char expected = (channel < 0 || channel == n) ? uchar(0x40 + n) : uchar(0xEE);
        const unsigned char *entry = block.get() + 4 + 6872 * n;
        QCOMPARE(int(entry[0]), int(expected));
        // The last byte shows that the entry was copied in full. For n = 31 it is byte 219907, the
        // end of the block.
        QCOMPARE(int(entry[6871]), int(expected));
    }
}

void TestConfigureMdl::displayMode_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("all of 16") << 16 << 0 << 0 << 0 << QByteArray("set 1 5 -1 0 2 0xFFFF");
    QTest::newRow("all of 32") << 32 << 2 << 0 << 0 << QByteArray("set 1 5 -1 0 2 0xFFFFFFFF");
    // The mask has one bit per channel and 32 bits in all, so 40 channels give the same mask as
    // 32. Shifting by 40 in a 32-bit value would be undefined.
    QTest::newRow("all of 40, kept to 32 bits") << 40 << 0 << 0 << 0 << QByteArray("set 1 5 -1 0 2 0xFFFFFFFF");
    // Mode 1 picks a single channel by its bit: 1 << 5 is 0x20. Channel 32 in the next row has no
    // bit in the mask and is refused.
    QTest::newRow("one: channel 5") << 16 << 1 << 5 << 0 << QByteArray("set 1 5 -1 0 0 0x20");
    QTest::newRow("one: channel 32") << 16 << 1 << 32 << -1 << QByteArray();
}

void TestConfigureMdl::displayMode()
{
    QFETCH(int, channels);
    QFETCH(int, mode);
    QFETCH(int, channel);
    QFETCH(int, result);
    QFETCH(QByteArray, written);
    Start({0}, {{7, 0, "127.0.0.5"}});
    m_kit->Adapter(0).Script("channels", channels);
    LogIn(7);
    MdlMessage read = Request(269, 7);
    MdlMessage answer;
    QCOMPARE(Post(read, &answer), 1);
    QCOMPARE(answer.param[1], 7);
    // Drops the lines of the login and of the read, so that the index used below counts from the
    // first call made for 270.
    m_kit->Adapter(0).TakeJournal();
    MdlMessage r = Request(270, 7);
    r.param[0] = mode;
    r.param[1] = channel;
    QCOMPARE(Post(r), result);
    const QList<QByteArray> journal = m_kit->Adapter(0).TakeJournal();
    // The written line is the second call for 270. value() gives an empty array when there is no
    // such line, which is what the refused row expects.
    QCOMPARE(journal.value(1), written);
}

void TestConfigureMdl::alarmOutput_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<QByteArray>>("journal");
    QTest::newRow("kind 1") << 1 << 0 << QList<QByteArray>{"io 1 1 3 1 4"};
    QTest::newRow("kind 2: no adapter call") << 2 << -1 << QList<QByteArray>{};
}

void TestConfigureMdl::alarmOutput()
{
    QFETCH(int, kind);
    QFETCH(int, result);
    QFETCH(QList<QByteArray>, journal);
    Start({0}, {{7, 0, "127.0.0.5"}});
    LogIn(7);
    MdlMessage r = Request(272, 7);
    r.param[7] = kind;
    r.param[1] = 3;
    r.param[0] = 5; // any non-zero value switches on
    // A non-zero start value makes the check for 0 in the answer mean something: the module must
    // have cleared the word.
    r.param[4] = 77;
    MdlMessage answer;
    QCOMPARE(Post(r, &answer), result);
    if (result == 0)
        QCOMPARE(answer.param[4], 0);
    QCOMPARE(m_kit->Adapter(0).TakeJournal(), journal);
}

namespace {
// Lays out the login record in text2 by byte offset: factory at 8, address at 12, port at 32, user
// at 36, password at 100. The strings are copied without their terminator and rely on the zero
// fill before them, so an address may have at most 19 characters, or the port would follow it
// directly.
void PutLoginInfo(MdlMessage *r, int factory, const char *address, int port, const char *password)
{
    std::memset(r->text2, 0, sizeof r->text2);
    std::memcpy(r->text2 + 8, &factory, 4);
    std::memcpy(r->text2 + 12, address, std::strlen(address));
    std::memcpy(r->text2 + 32, &port, 4);
    std::memcpy(r->text2 + 36, "admin", 5);
    std::memcpy(r->text2 + 100, password, std::strlen(password));
}
} // namespace

void TestConfigureMdl::changeNetwork_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("setFails");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<QByteArray>>("journal");
    QTest::newRow("written") << QByteArray("good") << false << 0
                             << QList<QByteArray>{"login 127.0.0.12 8000 admin 0", "set 1 41 -1 1 0 0x0", "logout 1"};
    // A failed set must not leave the session open, so the journal is the same as on success and
    // only the result differs.
    QTest::newRow("set fails: still logged out") << QByteArray("good") << true << -1
                             << QList<QByteArray>{"login 127.0.0.12 8000 admin 0", "set 1 41 -1 1 0 0x0", "logout 1"};
    // No session was opened, so there is neither a set nor a logout.
    QTest::newRow("login refused") << QByteArray("bad") << false << -1
                                   << QList<QByteArray>{"login 127.0.0.12 8000 admin 0"};
}

void TestConfigureMdl::changeNetwork()
{
    QFETCH(QByteArray, password);
    QFETCH(bool, setFails);
    QFETCH(int, result);
    QFETCH(QList<QByteArray>, journal);
    // No device is loaded: the request carries its own login data and works without a stored
    // record.
    Start({0}, {});
    m_kit->Adapter(0).Script("set-fail", setFails ? 1 : 0);
    MdlMessage r = Request(273, 0);
    PutLoginInfo(&r, 0, "127.0.0.12", 8000, password.constData());
    QCOMPARE(Post(r), result);
    QCOMPARE(m_kit->Adapter(0).TakeJournal(), journal);
}

void TestConfigureMdl::networkOverLan_data()
{
    QTest::addColumn<int>("factory");
    QTest::addColumn<int>("deviceResult");
    QTest::addColumn<int>("result");
    QTest::newRow("device answers 1") << 0 << 1 << 0;
    // The device's answer counts as success when it is 1, and the module turns that into its own
    // 0. A 0 from the device must therefore not be passed through as it is.
    QTest::newRow("device answers 0 (failure)") << 0 << 0 << -1;
    QTest::newRow("device answers -1") << 0 << -1 << -1;
    // Start loads factory 0 alone, so factory 4 fails whatever result is scripted.
    QTest::newRow("adapter not loaded") << 4 << 1 << -1;
}

void TestConfigureMdl::networkOverLan()
{
    QFETCH(int, factory);
    QFETCH(int, deviceResult);
    QFETCH(int, result);
    Start({0}, {});
    m_kit->Adapter(0).Script("overnet-result", deviceResult);
    MdlMessage r = Request(274, 0);
    PutLoginInfo(&r, factory, "", 0, "");
    QCOMPARE(Post(r), result);
}

void TestConfigureMdl::clockSyncAndUnknownCodes()
{
    Start({0}, {{7, 0, "127.0.0.5"}, {8, 0, "127.0.0.6"}});
    LogIn(7);
    for (int id : {7, 8}) {
        MdlMessage sync = Notify(275, id);
        m_hub->PostRequest(&sync);
    }
    m_hub->Pump();
    // Only the logged-in device is set; a notification is never answered.
    QCOMPARE(m_kit->Adapter(0).TakeJournal(), QList<QByteArray>{"time 1"});
    QCOMPARE(m_ui.Take().size(), 0);
    // Codes the module does not know are still answered with -1. Silence would show as -100 from
    // Post.
    for (int code : {265, 300, 349})
        QCOMPARE(Post(Request(code, 7)), -1);
    QVERIFY(m_kit->Adapter(0).TakeJournal().isEmpty());
}

// The option is 1 only when word 2 is not 10 and byte 136 is not zero. Byte 136 set to 2 also
// gives 1, so the stored option is a plain yes or no and not a copy of the byte.
void TestConfigureMdl::channelOptions_data()
{
    QTest::addColumn<int>("kindWord2");
    QTest::addColumn<int>("flag136");
    QTest::addColumn<bool>("stored");   // a decoding record was there before
    QTest::addColumn<int>("option");
    QTest::newRow("both flags") << 3 << 1 << false << 1;
    QTest::newRow("word 2 is 10") << 10 << 1 << false << 0;
    QTest::newRow("byte 136 clear") << 3 << 0 << true << 0;
    QTest::newRow("both flags, record kept") << 3 << 2 << true << 1;
}

void TestConfigureMdl::channelOptions()
{
    QFETCH(int, kindWord2);
    QFETCH(int, flag136);
    QFETCH(bool, stored);
    QFETCH(int, option);
    Start({0}, {{7, 0, "127.0.0.5"}});
    CDataManager *dm = CDataManager::GetInstance();
    if (stored) {
        DecodeInfoBlock before{};
        before.nDeviceId = 7;
        before.nChannel = 1;
        // A marker in a byte the request has no business with: it must survive, which shows that
        // the existing record is updated and not replaced.
        before.byValues[0] = 0x5A;
        // Starts at 1 so that the row with byte 136 clear proves the option is really written back
        // to 0.
        before.byValues[264] = 1;
        dm->SetPaneRestoreInfo(7, 1, before);
    }
    m_kit->Adapter(0).Script("kind-word2", kindWord2);
    m_kit->Adapter(0).Script("flag136", flag136);
    // Queued but logged out: the request waits behind the login and finishes with it.
    MdlMessage added = Notify(203, 7);
    m_hub->PostRequest(&added);
    m_hub->Pump();
    MdlMessage r = Request(271, 7);
    r.param[0] = 1;
    QCOMPARE(Post(r), 0);
    QCOMPARE(dm->GetLoginState(7), 2);
    DecodeInfoBlock info{};
    // The record must exist afterwards even in the rows that stored none before. It is then new,
    // with the device and channel filled in and byte 0 left at zero.
    QCOMPARE(dm->GetPaneRestoreInfo(7, 1, &info), 0);
    QCOMPARE(info.nDeviceId, 7);
    QCOMPARE(info.nChannel, 1);
    QCOMPARE(int(info.byValues[264]), option);
    QCOMPARE(int(info.byValues[0]), stored ? 0x5A : 0);
}

void TestConfigureMdl::searchPlan_data()
{
    QTest::addColumn<QList<int>>("factories");
    QTest::addColumn<QString>("plan"); // factory after the factory it waits for, or "now"
    // Factories that can start at once come first, then those that wait: 3 for 11, 5 for 0, and 1
    // for 5.
    QTest::newRow("0 1 3 5 11") << QList<int>{0, 1, 3, 5, 11} << "0:now 11:now 3:11 5:0 1:5";
    QTest::newRow("3 without 11 starts at once") << QList<int>{3} << "3:now";
    // A wait applies only if the awaited factory is in the list. Without 0, factory 5 starts at
    // once, while 1 still waits for 5.
    QTest::newRow("5 without 0, 1 without 5") << QList<int>{1, 2, 5} << "2:now 5:now 1:5";
    QTest::newRow("1 alone") << QList<int>{1} << "1:now";
}

// PlanSearch is called on the class and works on the list alone, so this test needs neither
// adapters nor a hub. A negative waitFor stands for an immediate start.
void TestConfigureMdl::searchPlan()
{
    QFETCH(QList<int>, factories);
    QFETCH(QString, plan);
    QStringList got;
    for (const auto &step : CConfigureMdl::PlanSearch(std::vector<int>(factories.begin(), factories.end())))
        got << QStringLiteral("%1:%2").arg(step.factory).arg(step.waitFor < 0 ? QStringLiteral("now") : QString::number(step.waitFor));
    QCOMPARE(got.join(' '), plan);
}

void TestConfigureMdl::lanSearch()
{
    Start({0, 1, 2, 3, 5}, {});
    // Factory 0 searches longest, so 5 (after 0) and 1 (after 5) visibly wait; 5 returns 250 rows.
    m_kit->Adapter(0).Script("search-ms", 300);
    m_kit->Adapter(2).Script("search-ms", 100);
    m_kit->Adapter(5).Script("search-rows", 250);
    m_kit->Adapter(2).Script("search-fail", 1);
    MdlMessage search = Notify(276, 0);
    m_hub->PostRequest(&search);
    QList<MdlMessage> got;
    QElapsedTimer t;
    t.start();
    // One notice announces the search and one follows for each of the five factories, which makes
    // six. The time limit ends the loop if one never comes, and the size check below then fails.
    while (WithCode(got, 9).size() < 6 && t.elapsed() < 60000) {
        m_hub->Pump();
        got += m_ui.Take();
        QThread::msleep(5);
    }
    const QList<MdlMessage> notices = WithCode(got, 9);
    QCOMPARE(notices.size(), 6);
    // The first notice gives the number of factories searched and has -1 where the later ones name
    // their factory.
    QCOMPARE(notices[0].param[0], 5);
    QCOMPARE(notices[0].param[1], -1);
    QMap<int, int> results;
    for (int i = 1; i < notices.size(); ++i) {
        QCOMPARE(notices[i].param[0], 0);
        results[notices[i].param[1]] = notices[i].result;
    }
    // Keyed by factory, because the ends may arrive in varying order. The failure of factory 2 is
    // reported as its own -1 and does not stop the others.
    QCOMPARE(results, (QMap<int, int>{{0, 0}, {1, 0}, {2, -1}, {3, 0}, {5, 0}}));

    QMap<int, QPair<qint64, qint64>> span;
    for (int fac : {0, 1, 2, 3, 5}) {
        for (const QByteArray &line : m_kit->Adapter(fac).TakeJournal()) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts[0] == "search-start")
                span[fac].first = parts[1].toLongLong();
            else if (parts[0] == "search-end")
                span[fac].second = parts[1].toLongLong();
        }
    }
    QCOMPARE(span.size(), 5);
    // The journal stamps show the waiting itself: 5 starts no earlier than the end of 0, and 1 no
    // earlier than the end of 5. Equal stamps are allowed.
    QVERIFY(span[5].first >= span[0].second);
    QVERIFY(span[1].first >= span[5].second);

    CDataManager *dm = CDataManager::GetInstance();
    int rows5 = 0;
    SearchRow row;
    for (int r = dm->GetFirstSearchResult(&row, 5); r == 0; r = dm->GetNextSearchResult(&row, 5)) {
        ++rows5;
        QCOMPARE(QByteArray(row.szUser), QByteArray("admin"));
        QCOMPARE(int(uchar(row.szName[40])), 0); // bytes outside the copied fields stay zero
    }
    // The adapter returned 250 rows, but 100 are kept for the factory.
    QCOMPARE(rows5, 100);
    // A failed search leaves no row in the store for its factory.
    QVERIFY(dm->GetFirstSearchResult(&row, 2) != 0);
}

// A second search asked while the first still runs waits for the first's workers and then searches with every
// adapter again, in the same order.
void TestConfigureMdl::searchTwiceInARow()
{
    const QList<int> factories{0, 1, 2, 3, 5};
    Start(factories, {});
    // Factory 1 searches last and long, so its worker still runs when the second search starts.
    m_kit->Adapter(0).Script("search-ms", 200);
    m_kit->Adapter(1).Script("search-ms", 800);
    MdlMessage search = Notify(276, 0);
    m_hub->PostRequest(&search);
    // Both requests are posted before the first pump, so the second is already waiting when the
    // first search begins.
    m_hub->PostRequest(&search);
    QList<MdlMessage> notices;
    QElapsedTimer t;
    t.start();
    while (notices.size() < 12 && t.elapsed() < 60000) {
        m_hub->Pump();
        notices += WithCode(m_ui.Take(), 9);
        QThread::msleep(5);
    }
    // Two searches with one opening notice and five ends each: 2 * (1 + 5) = 12.
    QCOMPARE(notices.size(), 12);
    QMap<int, int> ends;
    for (const MdlMessage &n : notices)
        if (n.param[1] != -1)
            ++ends[n.param[1]];
    QCOMPARE(ends, (QMap<int, int>{{0, 2}, {1, 2}, {2, 2}, {3, 2}, {5, 2}}));

    // Per factory, the starts and ends of both searches, in nanoseconds.
    QMap<int, QList<qint64>> starts, finishes;
    for (int fac : factories) {
        for (const QByteArray &line : m_kit->Adapter(fac).TakeJournal()) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts[0] == "search-start")
                starts[fac] << parts[1].toLongLong();
            else if (parts[0] == "search-end")
                finishes[fac] << parts[1].toLongLong();
        }
        // Both counts must be exactly 2 before the entries 0 and 1 are read below; a failed
        // QCOMPARE leaves the test here.
        QCOMPARE(starts[fac].size(), 2);
        QCOMPARE(finishes[fac].size(), 2);
    }
    // Compares all 25 pairs: no factory may start its second search before every factory has
    // finished its first. It is not enough that a factory waits for its own worker.
    for (int fac : factories)
        for (int other : factories)
            QVERIFY2(starts[fac][1] >= finishes[other][0], qPrintable(QStringLiteral("%1 before %2").arg(fac).arg(other)));
    // Within the second search the waits of the plan hold again, 5 after 0 and 1 after 5.
    QVERIFY(starts[5][1] >= finishes[0][1]);
    QVERIFY(starts[1][1] >= finishes[5][1]);
}

// Runs the tests under a QCoreApplication, without a GUI. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConfigureMdl)
#include "tst_configuremdl.moc"
