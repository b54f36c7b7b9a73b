/*
 * Drives a RowanAdapter through its public calls while a scripted Wirecore table and Portrelay
 * take the place of devices, then checks both the journal of what was sent and the values handed
 * back. MakeAdapter binds the fake table and starts the SDK; a test then sets answers in
 * fake::script before the call that needs them, and reads fake::CallsOf afterwards. Events travel
 * the other way: fake::SendMessage, SendDisconnect and SendFrame enter the adapter, which calls
 * plain functions here that record into globals or into the user pointer. The script and journal
 * are shared by the tests, so they are reset before each run.
 */
#include "fakewirecore.h"
#include "rowanadapter.h"
#include "../statewait.h"

#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

// The Rowan adapter object against a scripted Wirecore: exactly what it sends
// and what it reports back.
class TestRowanAdapter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void initSdkOrder();
    // Qt Test pairs a slot ending in _data with the test of the same name: it fills the table
    // first, then the test runs once for each row.
    void ptzMapping_data();
    void ptzMapping();
    void alarmMessagesMapToRows();
    void disconnectPassesThrough();
    void loginFillsDevInfo_data();
    void loginFillsDevInfo();
    void failedLoginLeavesDevInfo_data();
    void failedLoginLeavesDevInfo();
    void serverLookupFailures();
    void portrelayLogins();
    void portrelayWithoutServer();
    void streamRequestAndDelivery();
    void streamWithoutDataCallbackIsStopped();
    void stopWaitsForRunningDelivery();
    void clearedCallbackNotCalledAfterReturn_data();
    void clearedCallbackNotCalledAfterReturn();
    void lanSearchRows();
    void setConfigOverNetFixedValues();
    void adapterOutlivesRunningExport();

private:
    // Kept out of the private slots section, otherwise Qt Test would try to treat it as part of
    // the run.
    std::unique_ptr<RowanAdapter> MakeAdapter();
};

namespace {

// Copy of the latest alarm delivery plus a running count. The type starts at -1 so that an
// untouched record is not mistaken for a delivery of type 0.
struct AlarmSeen {
    int login = 0;
    int type = -1;
    QByteArray block;
    void *user = nullptr;
    int count = 0;
};
AlarmSeen g_alarm;

// Registered through a void pointer, so the compiler cannot check the signature: it must stay the
// one the adapter uses for KOVO_MSG_ALARM.
void OnAlarm(int login, int type, unsigned char *flags, int len, void *user)
{
    g_alarm.login = login;
    g_alarm.type = type;
    // This QByteArray constructor makes a deep copy, so the flags can be compared after the
    // callback has returned, whatever becomes of the adapter's buffer.
    g_alarm.block = QByteArray(reinterpret_cast<char *>(flags), len);
    g_alarm.user = user;
    ++g_alarm.count;
}

// Builds the expected alarm row: 32 bytes, one per channel, 1 where the alarm is on. Flags({3, 5})
// has a 1 at offsets 3 and 5 and zeros elsewhere. Channels must lie in 0 to 31.
QByteArray Flags(std::initializer_list<int> set)
{
    QByteArray b(32, '\0');
    for (int c : set)
        b[c] = 1;
    return b;
}

// Receives frames through the user pointer. The members are atomic because a frame may be
// delivered on another thread while the test thread reads them. Both inside and finished stay true
// once set, so a sink serves for one timed delivery.
struct FrameSink {
    std::atomic<int> frames{0};
    std::atomic<int> bytes{0};
    std::atomic<int> lastType{0};
    std::atomic<bool> slow{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
};

void OnFrame(int stream, int type, unsigned char *data, int len, void *user)
{
    FrameSink *sink = static_cast<FrameSink *>(user);
    // Set before the sleep, so a waiting test can tell that a delivery is under way and not yet
    // done.
    sink->inside = true;
    if (sink->slow)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sink->frames++;
    sink->bytes += len;
    sink->lastType = type;
    // Stored last: a reader that sees finished also sees the counts of that delivery.
    sink->finished = true;
}

} // namespace

// Gives each test an adapter of its own on the fake table, separate from the shared one behind
// GetAdapter.
std::unique_ptr<RowanAdapter> TestRowanAdapter::MakeAdapter()
{
    WirecoreApi api;
    int count = 0;
    const WirecoreProc *table = fake::Table(&count);
    api.Bind(table, count);
    std::unique_ptr<RowanAdapter> adapter(new RowanAdapter(api, fake::Portrelay()));
    // Starting the SDK leaves three entries in the journal before the test does anything. Tests
    // therefore select calls by ordinal or look at the end of the journal instead of counting from
    // its start.
    adapter->Kovo_InitSDK(5);
    return adapter;
}

// Runs before each test function and again before each data row, so scripted answers and journal
// entries do not carry over. g_disconnect is not covered here; the test that uses it clears it.
void TestRowanAdapter::init()
{
    fake::Reset();
    g_alarm = AlarmSeen();
}

void TestRowanAdapter::initSdkOrder()
{
    auto adapter = MakeAdapter();
    const auto calls = fake::Calls();
    QCOMPARE(int(calls.size()), 3);
    QCOMPARE(calls[0].op, 1);
    QCOMPARE(calls[1].op, 7);
    QCOMPARE(calls[2].op, 4);
    // The argument 5 given to Kovo_InitSDK arrives here multiplied by 1000.
    QCOMPARE(calls[2].args, (std::vector<int>{5000, 1}));

    // Empties the journal of the first start, so the count below belongs to the failing one alone:
    // a refused start must end after a single call instead of going on to the other two.
    fake::Reset();
    fake::script.startResult = 0;
    QVERIFY(!adapter->Kovo_InitSDK(5));
    QCOMPARE(int(fake::Calls().size()), 1);
}

void TestRowanAdapter::ptzMapping_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("param");   // +0, +4 (speed / preset), +8, stop byte
    QTest::addColumn<QList<int>>("sent");    // command, v1, v2, v3, stop; empty: nothing sent
    // For pan and tilt the speed is sent as speed / 2 + 1 in integer arithmetic: 7 gives 4, 5
    // gives 3, 0 gives 1, and -3 gives -1 + 1 = 0. The value at +0 moves to second place, which is
    // why the 9 follows the 4.
    QTest::newRow("tilt up speed 7") << 0 << QList<int>{9, 7, 8, 0} << QList<int>{0, 4, 9, 8, 0};
    QTest::newRow("tilt up speed 0") << 0 << QList<int>{0, 0, 0, 0} << QList<int>{0, 1, 0, 0, 0};
    QTest::newRow("pan right stop") << 3 << QList<int>{0, 5, 0, 1} << QList<int>{3, 3, 0, 0, 1};
    QTest::newRow("negative speed truncates to zero") << 1 << QList<int>{0, -3, 0, 0} << QList<int>{1, 0, 0, 0, 0};
    // Diagonal moves send the scaled speed twice (6 gives 4 and 4), and the value at +0 is
    // dropped.
    QTest::newRow("up and right") << 33 << QList<int>{1, 6, 2, 0} << QList<int>{6, 4, 4, 2, 0};
    QTest::newRow("down and left") << 34 << QList<int>{1, 6, 2, 0} << QList<int>{5, 4, 4, 2, 0};
    // From here the value at +4 goes out unscaled, in first place: {1, 2, 3} becomes 2, 1, 3. The
    // same order serves zoom, focus, iris and the preset commands.
    QTest::newRow("zoom in") << 4 << QList<int>{1, 2, 3, 0} << QList<int>{9, 2, 1, 3, 0};
    QTest::newRow("focus far") << 7 << QList<int>{1, 2, 3, 0} << QList<int>{10, 2, 1, 3, 0};
    QTest::newRow("iris close") << 9 << QList<int>{1, 2, 3, 0} << QList<int>{13, 2, 1, 3, 0};
    QTest::newRow("go to preset 12") << 11 << QList<int>{0, 12, 0, 0} << QList<int>{19, 12, 0, 0, 0};
    QTest::newRow("set preset") << 12 << QList<int>{0, 3, 0, 0} << QList<int>{17, 3, 0, 0, 0};
    QTest::newRow("clear preset") << 13 << QList<int>{0, 3, 0, 0} << QList<int>{18, 3, 0, 0, 0};
    // Tour commands keep the caller's order, so {2, 5, 10} is sent as it stands. The stop byte
    // also picks the command for code 14: 28 runs and 29 stops, whereas pan right keeps its
    // command and only passes the stop byte on.
    QTest::newRow("run tour") << 14 << QList<int>{2, 5, 10, 0} << QList<int>{28, 2, 5, 10, 0};
    QTest::newRow("stop tour") << 14 << QList<int>{2, 5, 10, 1} << QList<int>{29, 2, 5, 10, 1};
    QTest::newRow("add tour point") << 37 << QList<int>{1, 4, 6, 0} << QList<int>{26, 1, 4, 6, 0};
    QTest::newRow("clear tour") << 39 << QList<int>{1, 4, 6, 0} << QList<int>{30, 1, 4, 6, 0};
    // The auto codes return to the swapped order without scaling: {1, 4, 6} is sent as 4, 1, 6.
    QTest::newRow("auto pan") << 41 << QList<int>{1, 4, 6, 0} << QList<int>{21, 4, 1, 6, 0};
    QTest::newRow("auto 45") << 45 << QList<int>{1, 4, 6, 0} << QList<int>{25, 4, 1, 6, 0};
    // The codes from here on have no command to send. An empty list tells the test to expect a
    // false result and no call at all.
    QTest::newRow("read presets") << 10 << QList<int>{0, 1, 0, 0} << QList<int>{};
    QTest::newRow("read tours") << 36 << QList<int>{0, 1, 0, 0} << QList<int>{};
    QTest::newRow("track start") << 46 << QList<int>{0, 1, 0, 0} << QList<int>{};
    QTest::newRow("light") << 53 << QList<int>{0, 1, 0, 0} << QList<int>{};
    QTest::newRow("unknown 99") << 99 << QList<int>{0, 1, 0, 0} << QList<int>{};
}

void TestRowanAdapter::ptzMapping()
{
    QFETCH(int, code);
    QFETCH(QList<int>, param);
    QFETCH(QList<int>, sent);
    auto adapter = MakeAdapter();
    PtzParam p;
    // Clears the fields that the row does not set, so the result depends on the row's four values
    // alone.
    memset(&p, 0, sizeof p);
    p.nValue0 = param[0];
    p.nValue1 = param[1];
    p.nValue2 = param[2];
    p.byStop = uchar(param[3]);
    const bool ok = adapter->Kovo_SendPtzCtrl(41, 2, code, &p, nullptr, 0, false);
    const auto calls = fake::CallsOf(35);
    // The result alone would not be enough: a rejected code must also leave no control call in the
    // journal.
    if (sent.isEmpty()) {
        QVERIFY(!ok);
        QCOMPARE(int(calls.size()), 0);
        return;
    }
    QVERIFY(ok);
    QCOMPARE(int(calls.size()), 1);
    // The login and channel pass through unchanged, followed by the five values of the row.
    QCOMPARE(calls[0].args, (std::vector<int>{41, 2, sent[0], sent[1], sent[2], sent[3], sent[4]}));
}

void TestRowanAdapter::alarmMessagesMapToRows()
{
    auto adapter = MakeAdapter();
    int tag = 0;
    fake::SendMessage(41, 3, WIRECORE_EVENT_ALARM_INPUT, 0);
    QCOMPARE(g_alarm.count, 0);   // nothing delivered before a callback is set

    // The address of tag is the user value; the test checks that the same pointer comes back.
    adapter->Kovo_SetMessageCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), &tag);
    fake::SendMessage(41, 3, WIRECORE_EVENT_ALARM_INPUT, 0);
    QCOMPARE(g_alarm.count, 1);
    QCOMPARE(g_alarm.login, 41);
    QCOMPARE(g_alarm.type, int(KOVO_ALARM_INPUT));
    QCOMPARE(g_alarm.block, Flags({3}));
    QCOMPARE(g_alarm.user, static_cast<void *>(&tag));

    // External alarms share a row with alarm inputs. Channel 3 is still on from the message
    // before, so the block now holds both 3 and 5.
    fake::SendMessage(41, 5, WIRECORE_EVENT_EXTERNAL_ALARM, 0);
    QCOMPARE(g_alarm.type, int(KOVO_ALARM_INPUT));
    QCOMPARE(g_alarm.block, Flags({3, 5}));

    // Each of these kinds has a row of its own: the blocks hold just the one channel although 3
    // and 5 are still set in the input row. Channel 31 is the last that fits.
    struct Case { int kind; int channel; int type; QByteArray block; };
    const Case cases[] = {
        {WIRECORE_EVENT_MOTION, 0, KOVO_ALARM_MOTION, Flags({0})},
        {WIRECORE_EVENT_VIDEO_LOSS, 31, KOVO_ALARM_VIDEO_LOSS, Flags({31})},
        {WIRECORE_EVENT_VIDEO_BLIND, 7, KOVO_ALARM_VIDEO_BLIND, Flags({7})},
    };
    for (const Case &c : cases) {
        fake::SendMessage(41, c.channel, c.kind, 0);
        QCOMPARE(g_alarm.type, c.type);
        QCOMPARE(g_alarm.block, c.block);
    }

    // Ending an alarm clears its flag; the other channels of the row stay.
    fake::SendMessage(41, 3, WIRECORE_EVENT_ALARM_INPUT, 1);
    QCOMPARE(g_alarm.block, Flags({5}));

    // Another login has rows of its own.
    fake::SendMessage(42, 1, WIRECORE_EVENT_ALARM_INPUT, 0);
    QCOMPARE(g_alarm.block, Flags({1}));

    // Taken after the last expected delivery, so that the three messages below must leave it
    // unchanged, and so that the end of the test can count from it.
    const int before = g_alarm.count;
    fake::SendMessage(41, 0, WIRECORE_EVENT_DISK, 0);        // not reported
    fake::SendMessage(41, 32, WIRECORE_EVENT_MOTION, 0);     // outside the 32 channels
    fake::SendMessage(41, -1, WIRECORE_EVENT_MOTION, 0);
    QCOMPARE(g_alarm.count, before);

    // Logout drops the login's state; a null callback stops delivery.
    QVERIFY(adapter->GetAlarmState(41, nullptr));
    adapter->Kovo_Logout(41);
    // With a null output the call serves as a test of whether the login has any alarm state.
    QVERIFY(!adapter->GetAlarmState(41, nullptr));
    fake::SendMessage(41, 9, WIRECORE_EVENT_ALARM_INPUT, 0);
    // Channel 5 was still on before the logout. Seeing 9 alone proves that the new row started
    // empty, and also that logout does not remove the callback.
    QCOMPARE(g_alarm.block, Flags({9}));
    adapter->Kovo_SetMessageCallback(KOVO_MSG_ALARM, nullptr, nullptr);
    fake::SendMessage(41, 9, WIRECORE_EVENT_ALARM_INPUT, 0);
    // One delivery since the count was taken: channel 9 after the logout. The message sent after
    // clearing the callback adds none.
    QCOMPARE(g_alarm.count, before + 1);
}

namespace {
QList<int> g_disconnect;
// Reads the user value as a pointer to int, so whoever registers it must pass the address of an
// int that is still alive when the event arrives.
void OnDisconnect(int login, int v1, int v2, void *user)
{
    g_disconnect = {login, v1, v2, *static_cast<int *>(user)};
}
} // namespace

void TestRowanAdapter::disconnectPassesThrough()
{
    auto adapter = MakeAdapter();
    int tag = 77;
    // This list is a global that init() does not reset, and the isEmpty() check below needs it
    // empty.
    g_disconnect.clear();
    adapter->Kovo_SetMessageCallback(KOVO_MSG_DEVICE_EVENT, reinterpret_cast<void *>(&OnDisconnect), &tag);
    fake::SendDisconnect(41, 1, 0);
    QVERIFY(g_disconnect.isEmpty());   // kind 10 changes nothing
    adapter->Kovo_SetMessageCallback(KOVO_MSG_DISCONNECT, reinterpret_cast<void *>(&OnDisconnect), &tag);
    // Uses 2 and 9, unlike the 1 and 0 sent before, so the result cannot stem from the first
    // event. The 77 shows that the user pointer came through as well.
    fake::SendDisconnect(41, 2, 9);
    QCOMPARE(g_disconnect, (QList<int>{41, 2, 9, 77}));
}

void TestRowanAdapter::loginFillsDevInfo_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("typeText");
    QTest::addColumn<QList<int>>("counts");    // analog, ip, alarm in, alarm out, disks
    // The order differs from the column before: disks stand ahead of ip here, while ip is second
    // in counts.
    QTest::addColumn<QList<int>>("expected");  // channels, alarm in, alarm out, disks, ip, type
    QTest::newRow("dvr") << 0 << QByteArray("DVR-8") << QList<int>{8, 0, 4, 2, 1}
                         << QList<int>{8, 4, 2, 1, 0, KOVO_DEV_DVR};
    // The scripted disk count of 2 is not what is reported: for this kind the disks field repeats
    // the 16 ip channels.
    QTest::newRow("nvr: disks take the ip channels") << 1 << QByteArray("NVR") << QList<int>{0, 16, 4, 1, 2}
                                                     << QList<int>{16, 4, 1, 16, 16, KOVO_DEV_NVR};
    QTest::newRow("ipc") << 2 << QByteArray("IPC") << QList<int>{1, 0, 1, 1, 0}
                         << QList<int>{1, 1, 1, 0, 0, KOVO_DEV_IPC};
    // Channels are the analog and ip counts together, 4 + 4 = 8, while the ip field still shows
    // its own 4.
    QTest::newRow("hvr") << 3 << QByteArray("HVR") << QList<int>{4, 4, 4, 1, 1}
                         << QList<int>{8, 4, 1, 1, 4, KOVO_DEV_HVR};
    QTest::newRow("ivr logs in as dvr") << 4 << QByteArray("IVR") << QList<int>{4, 0, 0, 0, 0}
                                        << QList<int>{4, 0, 0, 0, 0, KOVO_DEV_DVR};
    // A type text containing ZT decides the type ahead of the device kind, which is 0 here as in
    // the dvr row.
    QTest::newRow("type text with ZT") << 0 << QByteArray("A-ZT-1") << QList<int>{4, 0, 0, 0, 0}
                                       << QList<int>{4, 0, 0, 0, 0, KOVO_DEV_ZT};
    QTest::newRow("zt is case-sensitive") << 0 << QByteArray("zt") << QList<int>{4, 0, 0, 0, 0}
                                          << QList<int>{4, 0, 0, 0, 0, KOVO_DEV_DVR};
    // Counts are held to the range 0 to 256. Both channel counts are the largest int, so their sum
    // must be limited without overflowing; the negative alarm output and disk counts become 0.
    QTest::newRow("counts near 2^31") << 0 << QByteArray("X") << QList<int>{0x7fffffff, 0x7fffffff, 0x7ffffffe, -1, -9}
                                      << QList<int>{256, 256, 0, 0, 256, KOVO_DEV_DVR};
    // The limit also reaches the disks field, which takes the limited ip count of 256 and not the
    // raw one.
    QTest::newRow("nvr with a huge ip count") << 1 << QByteArray("NVR") << QList<int>{0, 0x7fffffff, 0, 0, 0}
                                              << QList<int>{256, 0, 0, 256, 256, KOVO_DEV_NVR};
    // 255 means unknown: the caller's values stay (the caller put 99 there).
    QTest::newRow("unknown counts") << 0 << QByteArray("X") << QList<int>{255, 3, 255, 255, 0}
                                    << QList<int>{99, 99, 99, 0, 99, KOVO_DEV_DVR};
}

void TestRowanAdapter::loginFillsDevInfo()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, typeText);
    QFETCH(QList<int>, counts);
    QFETCH(QList<int>, expected);
    auto adapter = MakeAdapter();
    // A reference into the shared script, so the values set through it are what the fake login
    // answers with.
    WirecoreDeviceInfo &d = fake::script.device;
    d.deviceKind = kind;
    qstrncpy(d.typeText, typeText.constData(), sizeof d.typeText);
    d.analogChannels = counts[0];
    d.ipChannels = counts[1];
    d.alarmInputs = counts[2];
    d.alarmOutputs = counts[3];
    d.disks = counts[4];
    d.deviceValue = 1234;
    DevInfo info;
    memset(&info, 0, sizeof info);
    // 99 marks fields the login did not write, which a zero could not do because 0 is a valid
    // count.
    info.nChannels = info.nAlarmIn = info.nAlarmOut = info.nIpChannels = info.nDisks = 99;
    // The two flag bytes belong to the caller, and a successful login must leave them as they are.
    info.byDevFlag1 = 0xA1;
    info.byDevFlag2 = 0xB2;
    QCOMPARE(adapter->Kovo_LoginDevice("127.0.0.1", 9000, "admin", "pw", &info, 0), 41);
    QCOMPARE((QList<int>{info.nChannels, info.nAlarmIn, info.nAlarmOut, info.nDisks, info.nIpChannels,
                         info.nDevType}), expected);
    QCOMPARE(info.nDevValue, 1234);
    QCOMPARE(int(info.byDevFlag1), 0xA1);
    QCOMPARE(int(info.byDevFlag2), 0xB2);
    const auto logins = fake::CallsOf(5);
    QCOMPARE(int(logins.size()), 1);
    // A direct login sends the caller's port and zeros for the rest; the lookup and relay tests
    // expect other values in those places.
    QCOMPARE(logins[0].args, (std::vector<int>{9000, 0, 0, 0}));
    QCOMPARE(int(fake::CallsOf(8).size()), 1);   // alarm channel opened
}

void TestRowanAdapter::failedLoginLeavesDevInfo_data()
{
    QTest::addColumn<int>("wirecoreError");
    QTest::addColumn<int>("reason");
    QTest::newRow("password") << int(WIRECORE_ERR_PASSWORD) << int(KOVO_LOGIN_ERROR_PASSWORD);
    QTest::newRow("connect") << int(WIRECORE_ERR_CONNECT) << int(KOVO_LOGIN_ERROR_UNREACHABLE);
    QTest::newRow("timeout") << int(WIRECORE_ERR_TIMEOUT) << int(KOVO_LOGIN_ERROR_NO_ANSWER);
    QTest::newRow("busy") << int(WIRECORE_ERR_BUSY) << int(KOVO_LOGIN_ERROR_BUSY);
    // This error has no reason of its own and is reported as unknown.
    QTest::newRow("refused") << int(WIRECORE_ERR_REFUSED) << int(KOVO_LOGIN_ERROR_UNKNOWN);
}

// A refused login changes nothing in DevInfo but the reason word.
void TestRowanAdapter::failedLoginLeavesDevInfo()
{
    QFETCH(int, wirecoreError);
    QFETCH(int, reason);
    auto adapter = MakeAdapter();
    fake::script.loginResult = 0;
    fake::script.loginError = wirecoreError;
    DevInfo info;
    // A nonzero fill makes stray writes visible, including fields that are merely cleared. The
    // expected copy differs in the reason field alone, and the whole struct is then compared byte
    // by byte.
    memset(&info, 0x3C, sizeof info);
    DevInfo expected = info;
    expected.nLoginError = reason;
    QCOMPARE(adapter->Kovo_LoginDevice("127.0.0.1", 9000, "admin", "wrong", &info, 0), 0);
    QCOMPARE(memcmp(&info, &expected, sizeof info), 0);
    // After a refused login there is no handle to listen on, so no alarm channel is opened.
    QCOMPARE(int(fake::CallsOf(8).size()), 0);
}

void TestRowanAdapter::serverLookupFailures()
{
    auto adapter = MakeAdapter();
    DevInfo info = {};
    // A negative lookup status must end the login before Wirecore's own login, ordinal 5, is
    // tried.
    fake::script.lookupStatus = -10000;
    QCOMPARE(adapter->Kovo_LoginDevice("DEV-ID-1", 0, "admin", "pw", &info, 1), 0);
    QCOMPARE(int(fake::CallsOf(63).size()), 1);
    QCOMPARE(int(fake::CallsOf(5).size()), 0);

    fake::script.lookupStatus = -3;
    QCOMPARE(adapter->Kovo_LoginDevice("DEV-ID-1", 0, "admin", "pw", &info, 1), 0);
    // The journal still holds the first attempt, so a count of 1 means that the second login did
    // not send ordinal 63 again.
    QCOMPARE(int(fake::CallsOf(63).size()), 1);
    QCOMPARE(int(fake::CallsOf(5).size()), 0);

    // With a status of 2 the login goes ahead. It carries the caller's port and, unlike a direct
    // login, 256 and 20000 in the next two places.
    fake::script.lookupStatus = 2;
    QCOMPARE(adapter->Kovo_LoginDevice("DEV-ID-1", 7000, "admin", "pw", &info, 1), 41);
    const auto logins = fake::CallsOf(5);
    QCOMPARE(logins[0].args, (std::vector<int>{7000, 256, 20000, 0}));
}

void TestRowanAdapter::portrelayLogins()
{
    auto adapter = MakeAdapter();
    QVERIFY(adapter->KOVO_InitP2PServerAddress("127.0.0.1", 8800, "relay", "secret", 3));
    QCOMPARE(int(fake::CallsOf(fake::PR_CREATE).size()), 1);
    DevInfo info = {};

    // First login: a port is added and Wirecore logs in through it on loopback.
    QCOMPARE(adapter->Kovo_LoginDevice("SN0001", 0, "admin", "pw", &info, 3), 41);
    auto adds = fake::CallsOf(fake::PR_ADD);
    QCOMPARE(int(adds.size()), 1);
    // The 7 is the server handle that the scripted create answered; the same handle must come back
    // when the port is deleted.
    QCOMPARE(adds[0].args, (std::vector<int>{7, 1, 20000}));
    auto logins = fake::CallsOf(5);
    QCOMPARE(QByteArray::fromStdString(logins[0].text), QByteArray("127.0.0.1|admin|pw"));
    // 40000 is the first port the script hands out. The login must use this local port, since the
    // caller passed 0.
    QCOMPARE(logins[0].args, (std::vector<int>{40000, 0, 15000, 1}));
    ConnectionRecord record;
    QVERIFY(adapter->FindConnectionRecord("SN0001", &record));
    QCOMPARE(record.login, 41);
    QCOMPARE(record.localPort, 40000);
    QCOMPARE(record.relayKind, int(RELAY_PORTRELAY));
    QCOMPARE(record.mode, 3);

    // Streams of a relayed login wait longer.
    int error = 0;
    FrameSink sink;
    QVERIFY(adapter->Kovo_StartRealPlay(41, 0, 0, 0, &OnFrame, &sink, &error) > 0);
    // The same field is 0 for a stream of a direct login, as streamRequestAndDelivery expects.
    QCOMPARE(fake::CallsOf(14)[0].args[5], 10000);

    // A second login of the same device reuses the mapping and its login.
    fake::script.loginResult = 55;
    QCOMPARE(adapter->Kovo_LoginDevice("SN0001", 0, "admin", "pw", &info, 3), 41);
    QCOMPARE(int(fake::CallsOf(fake::PR_ADD).size()), 1);
    QCOMPARE(int(fake::CallsOf(5).size()), 1);

    // Logout deletes the port; the next login adds a new one.
    adapter->Kovo_Logout(41);
    auto deletes = fake::CallsOf(fake::PR_DELETE);
    QCOMPARE(int(deletes.size()), 1);
    QCOMPARE(deletes[0].args, (std::vector<int>{7, 40000}));
    // The record outlives the logout, but its login and port are zeroed so that the next login
    // cannot pick up a dead mapping.
    QVERIFY(adapter->FindConnectionRecord("SN0001", &record));
    QCOMPARE(record.login, 0);
    QCOMPARE(record.localPort, 0);
    // Now 55 comes back, so this was a real login, and it went through the next port, 40001.
    QCOMPARE(adapter->Kovo_LoginDevice("SN0001", 0, "admin", "pw", &info, 3), 55);
    QCOMPARE(int(fake::CallsOf(fake::PR_ADD).size()), 2);
    QCOMPARE(fake::CallsOf(5)[1].args[0], 40001);

    // A login that fails through the relay deletes its port and marks the record.
    fake::script.loginResult = 0;
    QCOMPARE(adapter->Kovo_LoginDevice("SN0002", 0, "admin", "bad", &info, 3), 0);
    deletes = fake::CallsOf(fake::PR_DELETE);
    // The third port added is 40002. It must be given back although no login came of it.
    QCOMPARE(deletes.back().args, (std::vector<int>{7, 40002}));
    QVERIFY(adapter->FindConnectionRecord("SN0002", &record));
    QCOMPARE(record.relayKind, int(RELAY_FAILED));
    QCOMPARE(record.localPort, 0);
    QCOMPARE(record.login, 0);

    // A login handle of 1 is a handle like any other, not a failure.
    fake::script.loginResult = 1;
    QCOMPARE(adapter->Kovo_LoginDevice("SN0003", 0, "admin", "pw", &info, 3), 1);
    QCOMPARE(adapter->Kovo_LoginDevice("SN0003", 0, "admin", "pw", &info, 3), 1);
}

// Three ways a relayed login can fail before Wirecore is reached: no server was set up, creating
// the server failed, or adding the port failed. Each must return 0 without sending ordinal 5.
void TestRowanAdapter::portrelayWithoutServer()
{
    auto adapter = MakeAdapter();
    DevInfo info = {};
    QCOMPARE(adapter->Kovo_LoginDevice("SN0001", 0, "admin", "pw", &info, 3), 0);
    QCOMPARE(int(fake::CallsOf(5).size()), 0);

    fake::script.portrelayServer = 0;
    QVERIFY(!adapter->KOVO_InitP2PServerAddress("127.0.0.1", 8800, "relay", "secret", 3));
    QCOMPARE(adapter->Kovo_LoginDevice("SN0001", 0, "admin", "pw", &info, 3), 0);
    QCOMPARE(int(fake::CallsOf(5).size()), 0);

    fake::script.portrelayServer = 7;
    fake::script.addPortResult = -2;   // the port server cannot reach the device
    QCOMPARE(adapter->Kovo_LoginDevice("SN0001", 0, "admin", "pw", &info, 3), 0);
    QCOMPARE(int(fake::CallsOf(5).size()), 0);
}

void TestRowanAdapter::streamRequestAndDelivery()
{
    auto adapter = MakeAdapter();
    FrameSink sink;
    int error = -1;
    const int streamTypes[] = {0, 1, 2, 3, 4, 9};
    // Stream types 2, 3 and 4 become 1, while 0, 1 and the unlisted 9 become 0.
    const int expected[] = {0, 0, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i) {
        // Each start gets a handle of its own, 100 to 105, so the steps below can stop stream 100
        // and still use 101.
        fake::script.startLiveResult = 100 + i;
        QCOMPARE(adapter->Kovo_StartRealPlay(41, 5, streamTypes[i], 0, &OnFrame, &sink, &error), 100 + i);
        const auto req = fake::CallsOf(14).back().args;
        QCOMPARE(req, (std::vector<int>{41, 5, expected[i], 0, 0, 0}));
    }
    const unsigned char data[10] = {0, 0, 0, 1, 0x65};
    fake::SendFrame(100, WIRECORE_FRAME_VIDEO_I, data, 10);
    QCOMPARE(sink.frames.load(), 1);
    QCOMPARE(sink.bytes.load(), 10);
    QCOMPARE(sink.lastType.load(), int(WIRECORE_FRAME_VIDEO_I));

    // A null user value means no delivery.
    fake::script.startLiveResult = 200;
    // The start itself still succeeds; only the delivery is left out, so the frame count stays at
    // 1.
    QCOMPARE(adapter->Kovo_StartRealPlay(41, 0, 0, 0, &OnFrame, nullptr, &error), 200);
    fake::SendFrame(200, WIRECORE_FRAME_VIDEO_P, data, 10);
    QCOMPARE(sink.frames.load(), 1);

    QVERIFY(adapter->Kovo_StopRealPlay(100, 0, 0));
    const auto calls = fake::Calls();
    // The data callback is removed before the stream is stopped. The next block relies on this
    // order: when the removal fails, the stop is not sent.
    QCOMPARE(calls[calls.size() - 2].op, 20);
    QCOMPARE(calls.back().op, 15);
    fake::SendFrame(100, WIRECORE_FRAME_VIDEO_P, data, 10);   // a late frame is not passed on
    QCOMPARE(sink.frames.load(), 1);

    // Failing removal of the callback keeps the stream running.
    fake::script.removeDataCallbackResult = 0;
    QVERIFY(!adapter->Kovo_StopRealPlay(101, 0, 0));
    QCOMPARE(fake::CallsOf(15).size(), size_t(1));
    fake::SendFrame(101, WIRECORE_FRAME_VIDEO_P, data, 10);
    // The count rises from 1 to 2, since neither the frame without a user value nor the late one
    // for stream 100 was counted.
    QCOMPARE(sink.frames.load(), 2);

    // A failed start reports Wirecore's last error.
    fake::script.startLiveResult = 0;
    fake::script.lastError = WIRECORE_ERR_BUSY;
    QCOMPARE(adapter->Kovo_StartRealPlay(41, 0, 0, 0, &OnFrame, &sink, &error), 0);
    QCOMPARE(error, int(WIRECORE_ERR_BUSY));

    // Sound switch and key frame requests.
    QCOMPARE(adapter->KOVO_AudioEnableSend(101, true), 1);
    QCOMPARE(fake::CallsOf(67).back().args, (std::vector<int>{101, 1}));
    QVERIFY(adapter->Kovo_MakeKeyFrame(41, 3, 1));
    QVERIFY(adapter->Kovo_MakeKeyFrame(41, 3, 2));
    const auto keys = fake::CallsOf(56);
    // The stream number 1 is sent as 0, and 2 as 1.
    QCOMPARE(keys[0].args, (std::vector<int>{41, 3, 0}));
    QCOMPARE(keys[1].args, (std::vector<int>{41, 3, 1}));
}

// A stream that opened but took no data callback would run on with no handle in the caller's
// hands. The adapter must stop it itself, then return 0 with Wirecore's error.
void TestRowanAdapter::streamWithoutDataCallbackIsStopped()
{
    auto adapter = MakeAdapter();
    FrameSink sink;
    int error = 0;
    fake::script.setDataCallbackResult = 0;
    fake::script.lastError = WIRECORE_ERR_HANDLE;
    QCOMPARE(adapter->Kovo_StartRealPlay(41, 0, 0, 0, &OnFrame, &sink, &error), 0);
    QCOMPARE(error, int(WIRECORE_ERR_HANDLE));
    const auto stops = fake::CallsOf(15);
    QCOMPARE(int(stops.size()), 1);
    QCOMPARE(stops[0].args, (std::vector<int>{100}));
}

void TestRowanAdapter::stopWaitsForRunningDelivery()
{
    auto adapter = MakeAdapter();
    FrameSink sink;
    // Set before the stream starts, so that the one frame sent holds its delivery open for 300 ms.
    sink.slow = true;
    int error = 0;
    QCOMPARE(adapter->Kovo_StartRealPlay(41, 0, 0, 0, &OnFrame, &sink, &error), 100);
    const unsigned char data[4] = {0, 0, 0, 1};
    std::thread wirecoreThread([&] { fake::SendFrame(100, WIRECORE_FRAME_VIDEO_P, data, 4); });
    // Without this wait the stop could run before the frame arrives, and the test would not
    // exercise the overlap at all.
    WAIT_VERIFY(sink.inside.load());
    QVERIFY(adapter->Kovo_StopRealPlay(100, 0, 0));
    // The delivery that was running when stop was called has ended.
    QVERIFY(sink.finished.load());
    // The thread uses the local data by reference and calls into the sink, so it must end before
    // they go out of scope.
    wirecoreThread.join();
}

namespace {
// User value for the callback tests. Run either lingers, so that another thread can clear the
// callback meanwhile, or clears it from within its own call, where waiting for running calls to
// end would never finish.
struct SlowCallback {
    RowanAdapter *adapter = nullptr;
    int kind = 0;
    bool clearFromInside = false;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    void Run()
    {
        inside = true;
        if (clearFromInside)
            adapter->Kovo_SetMessageCallback(kind, nullptr, nullptr);   // must not wait for itself
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set at the very end: a clear that returns while this is still false did not wait for the
        // running call.
        finished = true;
    }
};
// Two thin functions for one body, because the alarm and disconnect callbacks have different
// signatures.
void OnSlowAlarm(int, int, unsigned char *, int, void *user) { static_cast<SlowCallback *>(user)->Run(); }
void OnSlowDisconnect(int, int, int, void *user) { static_cast<SlowCallback *>(user)->Run(); }
} // namespace

void TestRowanAdapter::clearedCallbackNotCalledAfterReturn_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("fromInside");
    QTest::newRow("alarm") << int(KOVO_MSG_ALARM) << false;
    QTest::newRow("disconnect") << int(KOVO_MSG_DISCONNECT) << false;
    QTest::newRow("alarm cleared inside its call") << int(KOVO_MSG_ALARM) << true;
    QTest::newRow("disconnect cleared inside its call") << int(KOVO_MSG_DISCONNECT) << true;
}

void TestRowanAdapter::clearedCallbackNotCalledAfterReturn()
{
    QFETCH(int, kind);
    QFETCH(bool, fromInside);
    auto adapter = MakeAdapter();
    SlowCallback slow;
    slow.adapter = adapter.get();
    slow.kind = kind;
    slow.clearFromInside = fromInside;
    // The signature has to match the kind, since the cast to a void pointer removes the type and
    // the adapter goes by the kind alone.
    void *callback = kind == KOVO_MSG_ALARM ? reinterpret_cast<void *>(&OnSlowAlarm)
                                            : reinterpret_cast<void *>(&OnSlowDisconnect);
    adapter->Kovo_SetMessageCallback(kind, callback, &slow);
    std::thread wirecoreThread([&] {
        if (kind == KOVO_MSG_ALARM)
            fake::SendMessage(41, 3, WIRECORE_EVENT_MOTION, 0);
        else
            fake::SendDisconnect(41, 1, 0);
    });
    WAIT_VERIFY(slow.inside.load());
    // In the rows that clear from inside, the callback may already be gone when this runs while
    // Run is still going. The call must wait for it even then.
    adapter->Kovo_SetMessageCallback(kind, nullptr, nullptr);
    // The call that was running when the callback was cleared has ended; the caller may free its user value.
    QVERIFY(slow.finished.load());
    wirecoreThread.join();
}

void TestRowanAdapter::lanSearchRows()
{
    auto adapter = MakeAdapter();
    // The last kind, 9, has no device type to map to; its row shows what happens to the type field
    // in that case.
    const int kinds[] = {WIRECORE_KIND_NVR, WIRECORE_KIND_MVR, 9};
    for (int i = 0; i < 3; ++i) {
        WirecoreSearchRecord r;
        memset(&r, 0, sizeof r);
        r.net.ip[0] = 127;
        r.net.ip[3] = uchar(20 + i);
        r.net.port = 9000 + i;
        snprintf(r.net.mac, sizeof r.net.mac, "00:11:22:33:44:%02d", i);
        r.net.value88 = 0x7788 + i;
        // Fills a reserved byte differently in each record, so the memcmp below shows that the net
        // block is copied whole and not just its named fields.
        r.net.reserved0[5] = uchar(i + 1);
        qstrncpy(r.name, "device name", sizeof r.name);
        r.deviceKind = kinds[i];
        fake::script.searchRecords.push_back(r);
    }
    std::vector<SearchRow> rows(KOVO_SEARCH_MAX_ROWS);
    // The fill pattern tells fields the search wrote from those it left alone.
    memset(rows.data(), 0xAB, rows.size() * sizeof(SearchRow));
    int count = -1;
    QVERIFY(adapter->Kovo_SearchDevice(rows.data(), &count, 3000));
    QCOMPARE(count, 3);
    QCOMPARE(fake::CallsOf(37)[0].args, (std::vector<int>{31200, 3000}));
    // For the unmapped kind the field keeps the fill pattern, 0xAB in each of its four bytes.
    const int types[] = {KOVO_DEV_NVR, KOVO_DEV_MVR, int(0xABABABAB)};
    for (int i = 0; i < 3; ++i) {
        const SearchRow &row = rows[size_t(i)];
        QCOMPARE(uchar(row.szName[0]), uchar(0xAB));   // the name is left as the caller had it
        QCOMPARE(QByteArray(row.szIp), QByteArray("127.0.0.") + QByteArray::number(20 + i));
        QCOMPARE(row.nPort, 9000 + i);
        QCOMPARE(QByteArray(row.szMac), QByteArray("00:11:22:33:44:0") + QByteArray::number(i));
        QCOMPARE(QByteArray(row.szUser), QByteArray("admin"));
        // All 64 bytes are checked, so the password field must be cleared to its end and not just
        // given a terminator.
        QCOMPARE(QByteArray(row.szPassword, 64), QByteArray(64, '\0'));
        QCOMPARE(row.nDevType, types[i]);
        QCOMPARE(row.nFactory, 5);
        QCOMPARE(memcmp(&row.net, &fake::script.searchRecords[size_t(i)].net, sizeof row.net), 0);
    }
    // Rows beyond the reported count must stay untouched down to the last byte.
    for (size_t i = 3; i < rows.size(); ++i) {
        const uchar *b = reinterpret_cast<const uchar *>(&rows[i]);
        for (size_t j = 0; j < sizeof(SearchRow); ++j)
            QCOMPARE(b[j], uchar(0xAB));
    }

    // Finding nothing counts as failure, and the caller's count is then left as it was.
    fake::script.searchRecords.clear();
    count = -1;
    QVERIFY(!adapter->Kovo_SearchDevice(rows.data(), &count, 3000));
    QCOMPARE(count, -1);
}

void TestRowanAdapter::setConfigOverNetFixedValues()
{
    auto adapter = MakeAdapter();
    VG_CONFIG_NET_COMMON block;
    memset(&block, 0, sizeof block);
    QCOMPARE(adapter->KOVO_SetConfigOverNet(4, 3, &block, int(sizeof block), 500), 1);
    // The 4, 3 and 500 passed in do not appear: the adapter sends 20, -1 and 10000 whatever the
    // caller asked for.
    QCOMPARE(fake::CallsOf(12)[0].args, (std::vector<int>{20, -1, 144, 10000}));

    QVERIFY(adapter->Kovo_SynDeviceTime(41));
    const auto sets = fake::CallsOf(11);
    QCOMPARE(sets[0].args[1], 45);
    QCOMPARE(sets[0].args[2], -1);
    QCOMPARE(sets[0].args[3], 32);
    QCOMPARE(sets[0].args[4], 2000);
    // The values of the time block start at index 5. Its fourth and eighth are fixed at 0, while
    // the first, the year, depends on the day of the run and so has only a lower bound.
    QCOMPARE(sets[0].args[5 + 3], 0);
    QCOMPARE(sets[0].args[5 + 7], 0);
    QVERIFY(sets[0].args[5] >= 2024);
}

void TestRowanAdapter::adapterOutlivesRunningExport()
{
    // an export holds the adapter for the length of its call
    std::shared_ptr<RowanAdapter> running = GetAdapter();
    // Watches the adapter without keeping it alive, so expired() tells when the last owner has let
    // go.
    std::weak_ptr<RowanAdapter> watch = running;
    QVERIFY(GetAdapter() == running);
    DestroyAdapter();   // what Kovo_UnInitSDK does meanwhile on another thread
    QVERIFY(!watch.expired());
    // The object must still answer calls after DestroyAdapter, as an export in progress would make
    // them. The false result is that of an ordinary refused request.
    QVERIFY(!running->Kovo_IoControl(1, 0, nullptr, 0));
    running.reset();
    // Expiry at this point proves that running was the last owner and that DestroyAdapter had
    // given up the shared one.
    QVERIFY(watch.expired());
    // the next export makes a new one
    std::shared_ptr<RowanAdapter> next = GetAdapter();
    QVERIFY(next);
    DestroyAdapter();
}

// Supplies main() with a QCoreApplication and no GUI. The moc output is included after it because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRowanAdapter)
#include "tst_rowanadapter.moc"
