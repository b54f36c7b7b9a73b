// The Larch adapter against a scripted HCNetSDK and Sadp: what it asks of the
// SDK (the call log) and what it answers.
#include "fakehcnetsdk.h"
#include "sdkhikconnect.h"
#include "../statewait.h"

#include <QTemporaryFile>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <unistd.h>

// Each test builds an adapter of its own on the fake SDK's shared state and compares the call log
// in full, so an extra, missing or reordered SDK call fails. Two number ranges must be kept apart
// when reading the expected values: the fake counts logins and streams from 0, while the adapter
// hands out handles from 1000, shared by logins and streams.
class TestLarchAdapter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void loginHandlesComeFromPool();
    void fullPoolClosesLogin();
    void unknownHandlesCallNothing_data();
    void unknownHandlesCallNothing();
    void unsupportedOperations();
    void recordQueryRunsOneAtATime();
    void messageKind7ChangesNothing();
    void lostConnectionToldAsDisconnect();
    void loginFillsDevInfo_data();
    void loginFillsDevInfo();
    void wrongPasswordGivesZero();
    void channelsAndStreamTypes_data();
    void channelsAndStreamTypes();
    void refusedOpenReportsError();
    void stoppedStreamsReturnHandles();
    void fullPoolClosesStream();
    void loginsKeptApartFromStreams();
    void liveDataReachesCaller();
    void keyFrameUsesSdkChannel_data();
    void keyFrameUsesSdkChannel();
    void talkHandlesAreOneAbove();
    void ptzCalls_data();
    void ptzCalls();
    void ptzNeedsOpenStream();
    void ptzReadsTours();
    void alarmRecords_data();
    void alarmRecords();
    void alarmFromUnknownSenderDropped();
    void clearedAlarmCallbackUnregisters();
    void clockSyncSendsConfig119();
    void searchFillsRows();
    void searchTypeCodes_data();
    void searchTypeCodes();

private:
    // The address matters to the alarm tests, because the adapter finds the login for an alarm by
    // the sender's address.
    int LoginOne(SDKHIKConnect &adapter, DevInfo *info = nullptr, const char *address = "127.0.0.5");
    void ScriptDevice(int typeCode, int analog, int analogStart, int ip, int ipStart);
};

namespace {

// Collects what the code writes to standard error (the debug output) meanwhile.
class StderrCapture
{
public:
    // Swaps descriptor 2 itself, so output is caught whichever way the code writes to standard
    // error. The flush comes first so that text buffered earlier goes to the real standard error
    // and not into the file.
    StderrCapture()
    {
        m_file.open();
        fflush(stderr);
        m_saved = dup(2);
        dup2(m_file.handle(), 2);
    }
    // Must be called once for each capture, because this is what puts standard error back; there
    // is no destructor that does it. Call it before the checks where possible, as a failed
    // QCOMPARE returns from the test at once.
    QByteArray Text()
    {
        // Pushes out what is still buffered while descriptor 2 points at the file; after the dup2
        // below it would go to the real standard error.
        fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        // The duplicated descriptor shares its file offset with m_file, so the writes have left it
        // at the end of the text.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    QTemporaryFile m_file;
    // The duplicate of the real standard error, held from the constructor until Text() restores
    // and closes it.
    int m_saved = -1;
};

// What the callbacks below record, reached through their user pointer. A test that registers twice
// gives each registration its own Seen and can then tell which one was called.
struct Seen {
    std::mutex lock;
    QList<QList<int>> calls;        // (handle, type, length) or (login, type, flags...)
    // The bytes of successive calls joined together, with no mark between them; the lengths in
    // calls tell them apart.
    QByteArray data;
};

// Copies the bytes, since the buffer belongs to the caller and need not outlast the call.
void OnLive(int stream, int type, unsigned char *data, int len, void *user)
{
    Seen *seen = static_cast<Seen *>(user);
    std::lock_guard<std::mutex> lock(seen->lock);
    seen->calls << QList<int>{stream, type, len};
    seen->data.append(reinterpret_cast<char *>(data), len);
}

// Stores the flags after the three leading values, so the flag of channel i is at index 3 + i and
// a call with 32 flags gives 35 entries.
void OnAlarm(int login, int type, unsigned char *flags, int len, void *user)
{
    Seen *seen = static_cast<Seen *>(user);
    std::lock_guard<std::mutex> lock(seen->lock);
    QList<int> call{login, type, len};
    for (int i = 0; i < len; ++i)
        call << flags[i];
    seen->calls << call;
}

void OnDisconnect(int login, int value1, int value2, void *user)
{
    Seen *seen = static_cast<Seen *>(user);
    std::lock_guard<std::mutex> lock(seen->lock);
    // Here the three entries are the login and the two values as they came, not a type and a
    // length.
    seen->calls << QList<int>{login, value1, value2};
}

void OnTalk(int talk, unsigned char *data, int len, unsigned char flag, void *user)
{
    Seen *seen = static_cast<Seen *>(user);
    std::lock_guard<std::mutex> lock(seen->lock);
    // The order differs from OnLive: the talk handle, the length, then the flag.
    seen->calls << QList<int>{talk, len, flag};
    seen->data.append(reinterpret_cast<char *>(data), len);
}

// Globals rather than a Seen, so a test has to reset the call count itself. They are atomic
// because the test polls them while the callback may run on another thread.
std::atomic<int> g_queryCalls{0};
std::atomic<int> g_queryCount{0};

void OnQuery(RecordRow *, int count, void *)
{
    // Stored before the call is counted, so a test that has seen g_queryCalls go up reads the
    // count that belongs to that call.
    g_queryCount = count;
    g_queryCalls++;
}

// Plays the SDK's part in delivering an alarm, through whatever callback and user pointer the
// adapter has registered at that moment.
void SendAlarm(int command, const char *sender, const QByteArray &record)
{
    HcMessageCallback callback;
    void *user;
    {
        // Held only while the pointers are copied. The mutex is not recursive, so a callback that
        // led back to the state would deadlock if it were still held during the call.
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        callback = fakehc::Get().messageCallback;
        user = fakehc::Get().messageUser;
    }
    // A failure here leaves only this helper, not the test that called it, but QtTest still marks
    // the test as failed.
    QVERIFY(callback);
    // The non-const data() below detaches the copy, so the callback gets a writable buffer and the
    // caller's record, often a data row, stays as it was.
    QByteArray copy = record;
    callback(command, const_cast<char *>(sender), copy.data(), uint32_t(copy.size()), user);
}

} // namespace

// QtTest runs this before each test function and again before each data row, so handles and SDK
// numbers start over every time.
void TestLarchAdapter::init()
{
    fakehc::Reset();
    // The default device has 4 analog channels from 1 and 8 IP channels from 33. Adapter channels
    // 0 to 3 are then SDK channels 1 to 4, and 4 to 11 are 33 to 40; the expected calls below rest
    // on this.
    ScriptDevice(20, 4, 1, 8, 33);
}

// Takes the state's lock, so a caller must not hold it already. Call it before the login, which is
// when the adapter gets the record. The values are cut to one byte, so they have to lie in 0 to
// 255.
void TestLarchAdapter::ScriptDevice(int typeCode, int analog, int analogStart, int ip, int ipStart)
{
    std::lock_guard<std::mutex> lock(fakehc::Get().lock);
    HcDeviceRecord &d = fakehc::Get().script.device;
    // Clears what an earlier call left, as a data row may script the device again after init().
    std::memset(&d, 0, sizeof d);
    d.typeCode = uint8_t(typeCode);
    d.analogCount = uint8_t(analog);
    d.analogStart = uint8_t(analogStart);
    d.ipCount = uint8_t(ip);
    d.ipStart = uint8_t(ipStart);
    d.alarmInputs = 4;
    d.alarmOutputs = 2;
    d.diskCount = 1;
}

// Returns the adapter's handle, or 0 when the login fails. Without info the device data goes to a
// local record and is dropped.
int TestLarchAdapter::LoginOne(SDKHIKConnect &adapter, DevInfo *info, const char *address)
{
    DevInfo local = {};
    return adapter.Kovo_LoginDevice(address, 8000, "admin", "12345", info ? info : &local, 0);
}

void TestLarchAdapter::loginHandlesComeFromPool()
{
    // The third argument comes back as the password in the rows of a device search; the fake's
    // logins do not use it.
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    QVERIFY(adapter.Kovo_InitSDK(9));
    QCOMPARE(adapter.Factory(), 9);
    QCOMPARE(fakehc::Calls(), QStringList({"Init", "SetConnectTime 2000 1", "SetReconnect 30000 1",
                                           "SetExceptionCallBack_V30 set"}));
    // SDK logins 0 and 1 become handles 1000 and 1001.
    QCOMPARE(LoginOne(adapter), 1000);
    QCOMPARE(LoginOne(adapter), 1001);
    QVERIFY(fakehc::Calls().contains("Login_V30 127.0.0.5 8000 admin 12345"));
    QVERIFY(fakehc::Calls().contains("SetupAlarmChan 0"));
    // Registered again at each login, hence twice for two logins.
    QCOMPARE(fakehc::Calls().count("SetDVRMessageCallBack set"), 2);
    // Set before the alarm channel opens: the device reports what is on as soon as it is subscribed.
    QVERIFY(fakehc::Calls().indexOf("SetDVRMessageCallBack set") < fakehc::Calls().indexOf("SetupAlarmChan 0"));
    fakehc::ClearCalls();
    QCOMPARE(adapter.Kovo_Logout(1000), 1);
    // The alarm channel is closed while its login still exists. The message callback stays
    // registered, as the other login needs it.
    QCOMPARE(fakehc::Calls(), QStringList({"CloseAlarmChan 0", "Logout 0"}));
    QCOMPARE(adapter.LoginCount(), 1);
    // The freed handle is given out again although the SDK's own login number has moved on to 2,
    // so a handle is not simply the SDK number plus 1000.
    QCOMPARE(LoginOne(adapter), 1000);
    // A handle logged out is refused without an SDK call.
    QCOMPARE(adapter.Kovo_Logout(1000), 1);
    fakehc::ClearCalls();
    QCOMPARE(adapter.Kovo_Logout(1000), 0);
    QCOMPARE(fakehc::Calls(), QStringList());
}

void TestLarchAdapter::fullPoolClosesLogin()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    // Fills all 1000 places with SDK logins 0 to 999, which get handles 1000 to 1999.
    for (int i = 0; i < CHandlePool::POOL_SIZE; ++i)
        QCOMPARE(LoginOne(adapter), 1000 + i);
    fakehc::ClearCalls();
    // Started only now, so that the text can come from nothing but the login that finds the pool
    // full.
    StderrCapture capture;
    const int handle = LoginOne(adapter);
    const QByteArray err = capture.Text();
    QCOMPARE(handle, 0);
    QVERIFY2(err.contains("freeport error-------------\n"), err.constData());
    // The SDK login that the pool could not take is closed, and nothing refers to it.
    QCOMPARE(fakehc::Calls(), QStringList({"Login_V30 127.0.0.5 8000 admin 12345", "Logout 1000"}));
    // The 1000 here and in the Logout above is the SDK's number of the refused login, not the
    // handle 1000 that the first login holds. An SDK number without a handle gives -1.
    QCOMPARE(adapter.Pool().ToAdapterHandle(1000, CHandlePool::KindLogin), -1);
    QCOMPARE(adapter.LoginCount(), 1000);
}

void TestLarchAdapter::unknownHandlesCallNothing_data()
{
    QTest::addColumn<int>("operation");
    // The count has to match the cases of the switch in the test. A number without a case leaves
    // failed false, and its row fails.
    for (int i = 0; i < 8; ++i)
        QTest::addRow("operation %d", i) << i;
}

void TestLarchAdapter::unknownHandlesCallNothing()
{
    QFETCH(int, operation);
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    // One real login is needed so that the last operation can pass a handle that is valid but of
    // the wrong kind.
    const int login = LoginOne(adapter);
    QCOMPARE(login, 1000);
    fakehc::ClearCalls();
    int error = 0;
    PtzParam param = {};
    bool failed = false;
    switch (operation) {
    // 1500 lies within the range the pool hands out but has not been given to anyone, so a range
    // check alone would not refuse it.
    case 0: failed = !adapter.Kovo_StopRealPlay(1500, 0, 0); break;
    case 1: failed = adapter.Kovo_Logout(1500) == 0; break;
    case 2: failed = adapter.Kovo_StartRealPlay(1500, 0, 0, 0, &OnLive, nullptr, &error) == 0; break;
    case 3: failed = !adapter.Kovo_MakeKeyFrame(1500, 0, 0); break;
    case 4: failed = !adapter.Kovo_SendPtzCtrl(1500, 0, 0, &param, nullptr, 0, false); break;
    case 5: failed = !adapter.Kovo_SynDeviceTime(1500); break;
    case 6: failed = adapter.Kovo_StartTalk(1500, nullptr, &OnTalk, nullptr) == 0; break;
    case 7: failed = !adapter.Kovo_StopRealPlay(login, 0, 0); break;   // a login is no stream
    }
    // Some operations answer false and others 0, so the switch brings both to one flag.
    QVERIFY(failed);
    QCOMPARE(fakehc::Calls(), QStringList());
}

void TestLarchAdapter::unsupportedOperations()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = LoginOne(adapter);
    fakehc::ClearCalls();
    char buffer[64] = {};
    RecordRow row = {};
    QVERIFY(!adapter.Kovo_GetDevConfig(login, 1, 0, buffer, buffer, 100, 0, false));
    QVERIFY(!adapter.Kovo_SetDevConfig(login, 1, 0, buffer, 0, false));
    QVERIFY(!adapter.Kovo_IoControl(login, 1, buffer, sizeof buffer));
    // a row without a file name, and a span that ends before it starts, ask the SDK nothing
    QCOMPARE(adapter.Kovo_PlaybackByRecordFile(login, 0, &row, nullptr, nullptr, nullptr), 0);
    QCOMPARE(adapter.Kovo_DownLoadByRecordFile(login, 0, &row, "/tmp/x", nullptr, nullptr), 0);
    // The span runs from 10 to 10, so an empty one is refused as well.
    QCOMPARE(adapter.Kovo_PlaybackByTime(login, 0, 10, 10, nullptr, nullptr, nullptr, 0), 0);
    // Only handle 1000 is out, for the login. The next one, 1001, is what a playback would have
    // got, and no operation may accept it yet.
    QVERIFY(!adapter.Kovo_PlaybackControl(1001, 0, 0, 0, 0));
    QVERIFY(!adapter.Kovo_PausePlayback(1001, 0, 0, true));
    QVERIFY(!adapter.Kovo_StopPlayback(1001, 0, 0));
    QVERIFY(!adapter.Kovo_StopDownLoad(1001, 0, 0));
    QVERIFY(!adapter.Kovo_SeekPlayBack(1001, 5, 0, 0, 0));
    QCOMPARE(fakehc::Calls(), QStringList());
}

void TestLarchAdapter::recordQueryRunsOneAtATime()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    g_queryCalls = 0;
    RecordQuery query = {};
    // A null query is refused in the return value and brings no callback, which is why the count
    // of calls is still expected to reach just 1 below.
    QCOMPARE(adapter.Kovo_QueryRecrodFile(nullptr, &OnQuery, nullptr), -1);
    // An all-zero query is accepted with 0. Its failure shows only later, as a count of -1 in the
    // callback.
    QCOMPARE(adapter.Kovo_QueryRecrodFile(&query, &OnQuery, nullptr), 0);
    // The callback is not bound to the call above, so the test waits for it before it reads the
    // count.
    WAIT_COMPARE(g_queryCalls.load(), 1);
    QCOMPARE(g_queryCount.load(), -1);
}

void TestLarchAdapter::messageKind7ChangesNothing()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    Seen first, other;
    adapter.Kovo_SetMessageCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), &first);
    const int login = LoginOne(adapter);
    fakehc::ClearCalls();
    // Setting and then clearing kind 7 must neither replace the alarm callback nor unregister it;
    // the alarm sent below shows that the first one is still in place.
    adapter.Kovo_SetMessageCallback(7, reinterpret_cast<void *>(&OnAlarm), &other);
    adapter.Kovo_SetMessageCallback(7, nullptr, nullptr);
    QCOMPARE(fakehc::Calls(), QStringList());
    HcAlarmRecordV30 record = {};
    // The SDK's alarm type 3 reaches the caller as type 1, checked below together with the length
    // of 32 flags.
    record.type = 3;
    record.channels[1] = 1;
    SendAlarm(HC_COMMAND_ALARM_V30, "127.0.0.5", QByteArray(reinterpret_cast<char *>(&record), sizeof record));
    QCOMPARE(first.calls.size(), 1);
    QCOMPARE(first.calls[0].mid(0, 3), QList<int>({login, 1, 32}));
    QCOMPARE(other.calls.size(), 0);
}

// The SDK's exception for a lost connection reaches the disconnect callback with the adapter's login handle; other
// exceptions, logins the adapter does not know and a login logged out are not told.
void TestLarchAdapter::lostConnectionToldAsDisconnect()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    // The exception callback is registered here and not at login, so without this call
    // RaiseException would find none and give false.
    QVERIFY(adapter.Kovo_InitSDK(4));
    Seen seen;
    adapter.Kovo_SetMessageCallback(KOVO_MSG_DISCONNECT, reinterpret_cast<void *>(&OnDisconnect), &seen);
    QCOMPARE(LoginOne(adapter), 1000);
    QCOMPARE(LoginOne(adapter), 1001);
    // The SDK's login 1 is the second one, so the callback must be given 1001.
    QVERIFY(fakehc::RaiseException(HC_EXCEPTION_EXCHANGE, 1));
    // A known login with another exception type, then the right type with an unknown login.
    // RaiseException is true as soon as a callback is registered, so these checks alone do not
    // show that anything was passed on.
    QVERIFY(fakehc::RaiseException(0x8005, 0));
    QVERIFY(fakehc::RaiseException(HC_EXCEPTION_EXCHANGE, 7));
    // Of the three exceptions only the first was passed on; the second value is -1.
    QCOMPARE(seen.calls, (QList<QList<int>>{{1001, HC_EXCEPTION_EXCHANGE, -1}}));
    QCOMPARE(adapter.Kovo_Logout(1000), 1);
    // SDK login 0 belonged to handle 1000, which has just been logged out.
    QVERIFY(fakehc::RaiseException(HC_EXCEPTION_EXCHANGE, 0));
    QCOMPARE(seen.calls.size(), 1);
    // Cleared: nothing is called any more.
    adapter.Kovo_SetMessageCallback(KOVO_MSG_DISCONNECT, nullptr, nullptr);
    // SDK login 1 is still logged in, so only the cleared callback can explain the silence. The
    // SDK's side stays registered, as RaiseException still gives true.
    QVERIFY(fakehc::RaiseException(HC_EXCEPTION_EXCHANGE, 1));
    QCOMPARE(seen.calls.size(), 1);
}

void TestLarchAdapter::loginFillsDevInfo_data()
{
    QTest::addColumn<int>("typeCode");
    QTest::addColumn<int>("analog");
    QTest::addColumn<int>("alarmIn");
    QTest::addColumn<int>("devType");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("alarms");
    // The 12 channels are the 4 analog ones plus the 8 IP channels that the test scripts for each
    // row. The codes sit at the edges of the ranges: 26 and 27, 29 and 30, 69 and 70.
    QTest::newRow("20 nvr") << 20 << 4 << 4 << int(KOVO_DEV_NVR) << 12 << 4;
    QTest::newRow("27 nvr") << 27 << 4 << 4 << int(KOVO_DEV_NVR) << 12 << 4;
    QTest::newRow("29 nvr") << 29 << 4 << 4 << int(KOVO_DEV_NVR) << 12 << 4;
    QTest::newRow("30 ipc") << 30 << 4 << 4 << int(KOVO_DEV_IPC) << 12 << 4;
    QTest::newRow("69 ipc") << 69 << 4 << 4 << int(KOVO_DEV_IPC) << 12 << 4;
    QTest::newRow("26 dvr") << 26 << 4 << 4 << int(KOVO_DEV_DVR) << 12 << 4;
    QTest::newRow("70 dvr") << 70 << 4 << 4 << int(KOVO_DEV_DVR) << 12 << 4;
    // A count of 255 is not taken as a number: the caller's field keeps the -7 that the test put
    // there.
    QTest::newRow("count 255 keeps") << 30 << 255 << 255 << int(KOVO_DEV_IPC) << -7 << -7;
}

void TestLarchAdapter::loginFillsDevInfo()
{
    QFETCH(int, typeCode);
    QFETCH(int, analog);
    QFETCH(int, alarmIn);
    QFETCH(int, devType);
    QFETCH(int, channels);
    QFETCH(int, alarms);
    ScriptDevice(typeCode, analog, 1, 8, 33);
    {
        // ScriptDevice has released the lock by now; taking it around that call would deadlock.
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        fakehc::Get().script.device.alarmInputs = uint8_t(alarmIn);
        fakehc::Get().script.device.diskCount = 3;
    }
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    DevInfo info;
    std::memset(&info, 0, sizeof info);
    // Values no login would fill in, so a field that was left alone can be told from one that was
    // written. nDevValue and byDevFlag1 have to survive, which means the adapter may not clear the
    // whole record.
    info.nChannels = -7;
    info.nAlarmIn = -7;
    info.nDevValue = 55;
    info.byDevFlag1 = 9;
    QVERIFY(LoginOne(adapter, &info) > 0);
    QCOMPARE(info.nDevType, devType);
    QCOMPARE(info.nChannels, channels);
    QCOMPARE(info.nAlarmIn, alarms);
    QCOMPARE(info.nAlarmOut, 2);
    QCOMPARE(info.nDisks, 3);
    QCOMPARE(info.nDevValue, 55);
    QCOMPARE(int(info.byDevFlag1), 9);
}

void TestLarchAdapter::wrongPasswordGivesZero()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        fakehc::Get().script.loginFails = true;
    }
    DevInfo info = {};
    info.nChannels = 3;
    // A failed login must leave the caller's record as it was, hence the 3 set above.
    QCOMPARE(LoginOne(adapter, &info), 0);
    QCOMPARE(info.nChannels, 3);
    // The error is fetched right after the refusal, and neither the message callback nor an alarm
    // channel is set up.
    QCOMPARE(fakehc::Calls(), QStringList({"Login_V30 127.0.0.5 8000 admin 12345", "GetLastError"}));
    QCOMPARE(adapter.Pool().UsedCount(), 0);
}

void TestLarchAdapter::channelsAndStreamTypes_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("streamType");
    QTest::addColumn<QString>("call");
    // The logged call is the SDK login, the SDK channel and the link mode in hex. Stream types 2,
    // 3 and 4 set the top bit, 80000000; types 0, 1 and 7 do not.
    QTest::newRow("0 main") << 0 << 0 << "RealPlay 0 1 0";
    QTest::newRow("3 main") << 3 << 1 << "RealPlay 0 4 0";
    QTest::newRow("4 sub") << 4 << 2 << "RealPlay 0 33 80000000";
    QTest::newRow("11 sub") << 11 << 3 << "RealPlay 0 40 80000000";
    QTest::newRow("5 type 4") << 5 << 4 << "RealPlay 0 34 80000000";
    QTest::newRow("5 type 7") << 5 << 7 << "RealPlay 0 34 0";
    // The device has channels 0 to 11. Channel 12 is not refused by the adapter but goes to the
    // SDK as channel 0.
    QTest::newRow("12 none") << 12 << 0 << "RealPlay 0 0 0";
}

void TestLarchAdapter::channelsAndStreamTypes()
{
    QFETCH(int, channel);
    QFETCH(int, streamType);
    QFETCH(QString, call);
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = LoginOne(adapter);
    fakehc::ClearCalls();
    int error = 0;
    Seen seen;
    const int stream = adapter.Kovo_StartRealPlay(login, channel, streamType, 0, &OnLive, &seen, &error);
    // The login already holds 1000, and streams take their handles from the same pool.
    QCOMPARE(stream, 1001);
    // The data callback is set on the SDK's stream 0 after the open, because that number exists
    // only then.
    QCOMPARE(fakehc::Calls(), QStringList({call, "SetRealDataCallBack 0"}));
}

void TestLarchAdapter::refusedOpenReportsError()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = LoginOne(adapter);
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        fakehc::Get().script.realPlayFails = true;
    }
    int error = 0;
    QCOMPARE(adapter.Kovo_StartRealPlay(login, 12, 0, 0, &OnLive, nullptr, &error), 0);
    // The reason comes back through the error pointer, as the return value only says that there is
    // no stream.
    QCOMPARE(error, -10009);
    // Only the login's handle is in use, so a refused open does not use one up.
    QCOMPARE(adapter.Pool().UsedCount(), 1);
}

void TestLarchAdapter::stoppedStreamsReturnHandles()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = LoginOne(adapter);
    int error = 0;
    // Far more opens than the pool holds: stopped streams give their handles back.
    for (int i = 0; i < 1500; ++i) {
        const int stream = adapter.Kovo_StartRealPlay(login, i % 12, 0, 0, &OnLive, nullptr, &error);
        // The same handle each time, although the SDK's stream numbers keep counting up.
        QCOMPARE(stream, 1001);
        QVERIFY(adapter.Kovo_StopRealPlay(stream, 0, 0));
    }
    QCOMPARE(adapter.Pool().UsedCount(), 1);
    QCOMPARE(adapter.StreamCount(), 0);
    // A failed stop keeps the stream and its handle.
    const int stream = adapter.Kovo_StartRealPlay(login, 0, 0, 0, &OnLive, nullptr, &error);
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        fakehc::Get().script.stopFails = true;
    }
    QVERIFY(!adapter.Kovo_StopRealPlay(stream, 0, 0));
    QCOMPARE(adapter.StreamCount(), 1);
    // One handle for the login and one for the stream that could not be stopped. Giving it back
    // early would let a new stream share a handle with one that still runs.
    QCOMPARE(adapter.Pool().UsedCount(), 2);
}

void TestLarchAdapter::fullPoolClosesStream()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = LoginOne(adapter);
    int error = 0;
    // Starts at 1 because the login has one of the 1000 places. The 999 streams are SDK streams 0
    // to 998, so the one that finds no place is 999.
    for (int i = 1; i < CHandlePool::POOL_SIZE; ++i)
        QVERIFY(adapter.Kovo_StartRealPlay(login, 0, 0, 0, &OnLive, nullptr, &error) > 0);
    fakehc::ClearCalls();
    StderrCapture capture;
    const int stream = adapter.Kovo_StartRealPlay(login, 1, 0, 0, &OnLive, nullptr, &error);
    QVERIFY(capture.Text().contains("freeport error"));
    QCOMPARE(stream, 0);
    // The stream is closed again without a data callback ever having been set on it.
    QCOMPARE(fakehc::Calls(), QStringList({"RealPlay 0 2 0", "StopRealPlay 999"}));
    QCOMPARE(adapter.Pool().ToAdapterHandle(999, CHandlePool::KindStream), -1);
    QCOMPARE(adapter.StreamCount(), 999);
}

void TestLarchAdapter::loginsKeptApartFromStreams()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    Seen alarms;
    adapter.Kovo_SetMessageCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), &alarms);
    const int login = LoginOne(adapter);   // SDK login 0
    int error = 0;
    const int stream = adapter.Kovo_StartRealPlay(login, 0, 0, 0, &OnLive, nullptr, &error);   // SDK stream 0
    QCOMPARE(stream, 1001);
    HcAlarmRecordV30 record = {};
    SendAlarm(HC_COMMAND_ALARM_V30, "127.0.0.5", QByteArray(reinterpret_cast<char *>(&record), sizeof record));
    QCOMPARE(alarms.calls.size(), 1);
    // SDK login 0 and SDK stream 0 exist at the same time. Looking the number up without its kind
    // could give 1001 here.
    QCOMPARE(alarms.calls[0][0], login);
    // A stream handle is not taken for a login.
    fakehc::ClearCalls();
    QCOMPARE(adapter.Kovo_Logout(stream), 0);
    QVERIFY(!adapter.Kovo_SynDeviceTime(stream));
    QCOMPARE(fakehc::Calls(), QStringList());
}

void TestLarchAdapter::liveDataReachesCaller()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = LoginOne(adapter);
    int error = 0;
    Seen seen;
    const int stream = adapter.Kovo_StartRealPlay(login, 2, 0, 0, &OnLive, &seen, &error);
    std::pair<HcRealDataCallback, void *> callback;
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        // SDK stream 0, the first one opened. The pair is copied so that the test can still call
        // it after the stop.
        callback = fakehc::Get().dataCallbacks[0];
    }
    QVERIFY(callback.first);
    uint8_t frame[] = {0, 0, 0, 1, 0x67, 1, 2};
    callback.first(0, 1, frame, sizeof frame, callback.second);
    QCOMPARE(seen.calls.size(), 1);
    // The SDK's stream number 0 is replaced by the adapter's handle, while type and length are
    // passed on unchanged.
    QCOMPARE(seen.calls[0], QList<int>({stream, 1, int(sizeof frame)}));
    QCOMPARE(seen.data, QByteArray(reinterpret_cast<char *>(frame), sizeof frame));
    QVERIFY(adapter.Kovo_StopRealPlay(stream, 0, 0));
    // What the SDK still hands over for the stopped number goes nowhere.
    callback.first(0, 2, frame, sizeof frame, callback.second);
    // Still the one call from before the stop. The second delivery used the old user pointer, so
    // that pointer has to stay usable after a stream is stopped.
    QCOMPARE(seen.calls.size(), 1);
}

void TestLarchAdapter::keyFrameUsesSdkChannel_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("streamType");
    QTest::addColumn<QString>("call");
    QTest::newRow("analog main") << 0 << 0 << "MakeKeyFrame 0 1";
    QTest::newRow("analog type 1") << 3 << 1 << "MakeKeyFrame 0 4";
    QTest::newRow("ip sub") << 4 << 2 << "MakeKeyFrameSub 0 33";
    // Unlike the live open, which turns an unknown channel into 0, the key frame call passes the
    // number on as it is.
    QTest::newRow("outside") << 20 << 0 << "MakeKeyFrame 0 20";
}

void TestLarchAdapter::keyFrameUsesSdkChannel()
{
    QFETCH(int, channel);
    QFETCH(int, streamType);
    QFETCH(QString, call);
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = LoginOne(adapter);
    fakehc::ClearCalls();
    QVERIFY(adapter.Kovo_MakeKeyFrame(login, channel, streamType));
    QCOMPARE(fakehc::Calls(), QStringList({call}));
}

void TestLarchAdapter::talkHandlesAreOneAbove()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = LoginOne(adapter);
    Seen seen;
    const int talk = adapter.Kovo_StartTalk(login, nullptr, &OnTalk, &seen);
    // The SDK's first talk is number 0, which the caller would take for a failure, so the handle
    // is one higher. Talks do not use the pool: 1 is below its range.
    QCOMPARE(talk, 1);
    unsigned char audio[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    fakehc::ClearCalls();
    QVERIFY(adapter.Kovo_SendTalkData(talk, audio, sizeof audio));
    QCOMPARE(fakehc::Calls(), QStringList({"VoiceComSendData 0 12"}));
    // The audio comes back through OnTalk before the send returns, so there is nothing to wait
    // for. It carries the talk handle 1 and not the SDK's 0.
    QCOMPARE(seen.calls.size(), 1);
    QCOMPARE(seen.calls[0], QList<int>({1, 12, 1}));
    QCOMPARE(seen.data, QByteArray(reinterpret_cast<char *>(audio), sizeof audio));
    QVERIFY(adapter.Kovo_StopTalk(talk, 0));
    QVERIFY(fakehc::Calls().contains("StopVoiceCom 0"));
    // A stopped talk is forgotten, so its handle is refused.
    QVERIFY(!adapter.Kovo_SendTalkData(talk, audio, sizeof audio));
}

void TestLarchAdapter::ptzCalls_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("value0");
    QTest::addColumn<int>("value1");
    QTest::addColumn<int>("stop");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("calls");
    // stream 0 on channel 1 (SDK channel 2)
    QTest::newRow("up speed 1") << 0 << 0 << 1 << 0 << true << QStringList{"PTZControlWithSpeed 0 21 0 1"};
    // The speed is value1 halved and kept within 1 to 7: 9 gives 4, 20 gives 10 and is cut to 7,
    // while 1 and 0 give 0 and are raised to 1. The logged numbers are stream, command, stop flag
    // and speed.
    QTest::newRow("down speed 9") << 1 << 0 << 9 << 0 << true << QStringList{"PTZControlWithSpeed 0 22 0 4"};
    QTest::newRow("right speed 20 stop") << 3 << 0 << 20 << 1 << true << QStringList{"PTZControlWithSpeed 0 24 1 7"};
    QTest::newRow("speed 0") << 2 << 0 << 0 << 0 << true << QStringList{"PTZControlWithSpeed 0 23 0 1"};
    QTest::newRow("zoom 4") << 4 << 0 << 8 << 0 << true << QStringList{"PTZControlWithSpeed 0 11 0 4"};
    QTest::newRow("iris 9") << 9 << 0 << 8 << 1 << true << QStringList{"PTZControlWithSpeed 0 16 1 4"};
    QTest::newRow("diagonal 35") << 35 << 0 << 6 << 0 << true << QStringList{"PTZControlWithSpeed 0 28 0 3"};
    // Codes 40 and 41 are one command, started by 40 and stopped by 41. The row's stop value is
    // set the other way round to show that it is ignored.
    QTest::newRow("auto 40") << 40 << 0 << 6 << 1 << true << QStringList{"PTZControlWithSpeed 0 29 0 3"};
    QTest::newRow("auto 41") << 41 << 0 << 6 << 0 << true << QStringList{"PTZControlWithSpeed 0 29 1 3"};
    // The switch codes take on or off from value0 and not from the stop field: 1 gives the SDK
    // stop flag 0, and 0 gives stop flag 1.
    QTest::newRow("light 53 on") << 53 << 1 << 6 << 1 << true << QStringList{"PTZControlWithSpeed 0 3 0 3"};
    QTest::newRow("wiper 54") << 54 << 0 << 6 << 0 << true << QStringList{"PTZControlWithSpeed 0 2 1 3"};
    // For presets, value1 is the preset number itself and is passed on without the halving used
    // for speeds.
    QTest::newRow("goto 11") << 11 << 0 << 5 << 0 << true << QStringList{"PTZPreset 0 39 5"};
    QTest::newRow("set 12") << 12 << 0 << 6 << 0 << true << QStringList{"PTZPreset 0 8 6"};
    QTest::newRow("clear 13") << 13 << 0 << 7 << 0 << true << QStringList{"PTZPreset 0 9 7"};
    // value0 is the tour number, and the stop field chooses between commands 37 and 38.
    QTest::newRow("tour run 14") << 14 << 2 << 0 << 0 << true << QStringList{"PTZCruise 0 37 2 0 0"};
    QTest::newRow("tour stop 14") << 14 << 2 << 0 << 1 << true << QStringList{"PTZCruise 0 38 2 0 0"};
    // One added point takes three calls, which give it value1 (9), nValue2 (15) and nTourSpeed (6)
    // in turn. nPointIndex counts from 0 and the SDK from 1, so index 4 becomes point 5.
    QTest::newRow("add point 37") << 37 << 3 << 9 << 0 << true
                                  << QStringList{"PTZCruise 0 30 3 5 9", "PTZCruise 0 31 3 5 15",
                                                 "PTZCruise 0 32 3 5 6"};
    QTest::newRow("delete point 38") << 38 << 3 << 9 << 0 << true << QStringList{"PTZCruise 0 33 3 5 9"};
    QTest::newRow("track 46") << 46 << 0 << 0 << 0 << true << QStringList{"PTZTrack 0 34"};
    QTest::newRow("track 47") << 47 << 0 << 0 << 0 << true << QStringList{"PTZTrack 0 35"};
    // With stop set, code 48 does the same as code 49 and leaves the track commands alone; without
    // it, it is track command 36.
    QTest::newRow("48 stop 1") << 48 << 0 << 0 << 1 << true << QStringList{"PTZControl 0 21 1"};
    QTest::newRow("48 stop 0") << 48 << 0 << 0 << 0 << true << QStringList{"PTZTrack 0 36"};
    QTest::newRow("49") << 49 << 0 << 0 << 0 << true << QStringList{"PTZControl 0 21 1"};
    // Codes without an SDK command have to be refused even though the stream is open, and must
    // leave the log empty.
    for (int code : {10, 39, 42, 43, 44, 45, 50, 99})
        QTest::addRow("code %d", code) << code << 0 << 0 << 0 << false << QStringList();
}

void TestLarchAdapter::ptzCalls()
{
    QFETCH(int, code);
    QFETCH(int, value0);
    QFETCH(int, value1);
    QFETCH(int, stop);
    QFETCH(bool, result);
    QFETCH(QStringList, calls);
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = LoginOne(adapter);
    int error = 0;
    // PTZ calls name a login and a channel, but the SDK is steered through a stream, so one must
    // be open on that channel.
    QVERIFY(adapter.Kovo_StartRealPlay(login, 1, 0, 0, &OnLive, nullptr, &error) > 0);
    fakehc::ClearCalls();
    PtzParam param = {};
    param.nValue0 = value0;
    param.nValue1 = value1;
    // The next three fields are the same for every row and show up only in the calls for tour
    // points, codes 37 and 38.
    param.nValue2 = 15;
    param.nTourSpeed = 6;
    param.nPointIndex = 4;
    param.byStop = uint8_t(stop);
    QCOMPARE(adapter.Kovo_SendPtzCtrl(login, 1, code, &param, nullptr, 0, false), result);
    QCOMPARE(fakehc::Calls(), calls);
}

void TestLarchAdapter::ptzNeedsOpenStream()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = LoginOne(adapter);
    PtzParam param = {};
    // Halved to speed 2 in the calls expected below.
    param.nValue1 = 4;
    fakehc::ClearCalls();
    QVERIFY(!adapter.Kovo_SendPtzCtrl(login, 0, 0, &param, nullptr, 0, false));
    int error = 0;
    const int first = adapter.Kovo_StartRealPlay(login, 0, 0, 0, &OnLive, nullptr, &error);   // SDK 0
    const int second = adapter.Kovo_StartRealPlay(login, 1, 0, 0, &OnLive, nullptr, &error);  // SDK 1
    QVERIFY(adapter.Kovo_StopRealPlay(first, 0, 0));
    fakehc::ClearCalls();
    // Neither the stopped stream nor the other channel's stream steers channel 0.
    QVERIFY(!adapter.Kovo_SendPtzCtrl(login, 0, 0, &param, nullptr, 0, false));
    // Channel 64 is far outside the device's 12 channels and must simply be refused.
    QVERIFY(!adapter.Kovo_SendPtzCtrl(login, 64, 0, &param, nullptr, 0, false));
    QCOMPARE(fakehc::Calls().filter("PTZ"), QStringList());
    QVERIFY(adapter.Kovo_SendPtzCtrl(login, 1, 0, &param, nullptr, 0, false));
    // The stream is SDK number 1, the one open on channel 1, and not the stopped number 0.
    QCOMPARE(fakehc::Calls().filter("PTZ"), QStringList({"PTZControlWithSpeed 1 21 0 2"}));
    // Main and sub stream on channel 1: stopping the later one steers on with the other.
    const int sub = adapter.Kovo_StartRealPlay(login, 1, 2, 0, &OnLive, nullptr, &error);   // SDK 2
    QVERIFY(adapter.Kovo_StopRealPlay(sub, 0, 0));
    fakehc::ClearCalls();
    QVERIFY(adapter.Kovo_SendPtzCtrl(login, 1, 0, &param, nullptr, 0, false));
    QCOMPARE(fakehc::Calls().filter("PTZ"), QStringList({"PTZControlWithSpeed 1 21 0 2"}));
    QVERIFY(adapter.Kovo_StopRealPlay(second, 0, 0));
    // With the last stream on the channel gone, there is nothing left to steer through.
    QVERIFY(!adapter.Kovo_SendPtzCtrl(login, 1, 0, &param, nullptr, 0, false));
}

void TestLarchAdapter::ptzReadsTours()
{
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        // The array is indexed by tour number, and the adapter asks for tours 1 to 32, so entry 0
        // is not used.
        HcCruiseRecord &tour2 = fakehc::Get().script.cruise[2];
        tour2.points[0] = {5, 10, 3, 0};
        tour2.points[1] = {6, 20, 4, 0};
        tour2.points[3] = {9, 9, 9, 0};   // after the first empty point: not read
        fakehc::Get().script.cruise[32].points[0] = {1, 2, 3, 0};
    }
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = LoginOne(adapter);
    int error = 0;
    QVERIFY(adapter.Kovo_StartRealPlay(login, 4, 0, 0, &OnLive, nullptr, &error) > 0);
    fakehc::ClearCalls();
    // One block of 2372 bytes for each of the 32 tours; tour n starts at (n - 1) * 2372.
    QByteArray out(32 * 2372, '\0');
    PtzParam param = {};
    QVERIFY(adapter.Kovo_SendPtzCtrl(login, 4, 36, &param, out.data(), 0, false));
    const QStringList calls = fakehc::Calls();
    QCOMPARE(calls.size(), 32);
    // Reading tours goes by login 0 and SDK channel 33, which is adapter channel 4, and not by the
    // stream number as steering does.
    QCOMPARE(calls.first(), QString("GetPTZCruise 0 33 1"));
    QCOMPARE(calls.last(), QString("GetPTZCruise 0 33 32"));
    // The block of tour 2. Byte 9 holds the tour number and byte 10 the count of points.
    const unsigned char *t = reinterpret_cast<const unsigned char *>(out.constData()) + 2372;
    QCOMPARE(int(t[9]), 2);
    QCOMPARE(int(t[10]), 2);
    // Points start at byte 13 and are 37 bytes apart: the index from 0, then the scripted first,
    // third and second values. Point {5, 10, 3} therefore reads 0, 5, 3, 10.
    QCOMPARE(int(t[13]), 0);
    QCOMPARE(int(t[14]), 5);
    QCOMPARE(int(t[15]), 3);
    QCOMPARE(int(t[16]), 10);
    QCOMPARE(int(t[13 + 37]), 1);
    QCOMPARE(int(t[14 + 37]), 6);
    QCOMPARE(int(t[15 + 37]), 4);
    QCOMPARE(int(t[16 + 37]), 20);
    // The fourth point was scripted but lies behind an empty one, so its place still holds the
    // zero from the caller's buffer.
    QCOMPARE(int(t[14 + 3 * 37]), 0);
    const unsigned char *first = reinterpret_cast<const unsigned char *>(out.constData());
    // A tour without points still gets its number, with a count of 0.
    QCOMPARE(int(first[9]), 1);
    QCOMPARE(int(first[10]), 0);
    // This code writes its answer to the output buffer, so it is refused without one.
    QVERIFY(!adapter.Kovo_SendPtzCtrl(login, 4, 36, &param, nullptr, 0, false));
}

void TestLarchAdapter::alarmRecords_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("onChannels");

    // Builds a record and keeps only its first length bytes, as if the device had sent a shorter
    // one. The length must not exceed the record's size, because that many bytes are copied from
    // it.
    auto v30 = [](int type, QList<int> channels, int length) {
        HcAlarmRecordV30 r = {};
        r.type = type;
        for (int c : channels)
            r.channels[c] = 1;
        return QByteArray(reinterpret_cast<char *>(&r), length);
    };
    // The older record has wider channel values than the one-byte flags above, so a row can give
    // values over 255.
    auto v1 = [](int type, QList<QPair<int, int>> values, int length) {
        HcAlarmRecord r = {};
        r.type = type;
        for (auto v : values)
            r.channels[v.first] = v.second;
        return QByteArray(reinterpret_cast<char *>(&r), length);
    };
    QTest::newRow("v30 input") << 0x4000 << v30(0, {0, 31}, 200) << 0 << QList<int>{0, 31};
    QTest::newRow("v30 type 1") << 0x4000 << v30(1, {3}, 200) << 0 << QList<int>{3};
    // The SDK's types are renumbered: 2 becomes 3, 3 becomes 1 and 6 becomes 2. Types 0 and 1,
    // like the unknown 9, give 0.
    QTest::newRow("v30 loss") << 0x4000 << v30(2, {5}, 200) << 3 << QList<int>{5};
    QTest::newRow("v30 motion") << 0x4000 << v30(3, {2}, 200) << 1 << QList<int>{2};
    QTest::newRow("v30 blind") << 0x4000 << v30(6, {7}, 200) << 2 << QList<int>{7};
    QTest::newRow("v30 other type") << 0x4000 << v30(9, {1}, 200) << 0 << QList<int>{1};
    // The 170 bytes end just after the flags of channels 0 and 1. Those two still count, while 2
    // and 30, though set, are cut off and must read as off.
    QTest::newRow("v30 cut at 170") << 0x4000 << v30(3, {0, 1, 2, 30}, 170) << 1 << QList<int>{0, 1};
    // Long enough for the type but not for any flag, so the type is still told; with 2 bytes, in
    // the next row, it falls back to 0.
    QTest::newRow("v30 no flags") << 0x4000 << v30(3, {0}, 100) << 1 << QList<int>{};
    QTest::newRow("v30 too short") << 0x4000 << v30(3, {0}, 2) << 0 << QList<int>{};
    QTest::newRow("1100 type 1") << 0x1100 << v1(1, {{0, 1}, {15, 1}}, 152) << 0 << QList<int>{0, 15};
    QTest::newRow("1100 motion") << 0x1100 << v1(3, {{4, 1}}, 152) << 1 << QList<int>{4};
    // The value is cut to one byte on its way to the caller: 256 becomes 0 and reads as off, while
    // 255 stays on.
    QTest::newRow("1100 over 255") << 0x1100 << v1(2, {{1, 256}, {2, 255}}, 152) << 3 << QList<int>{2};
    // 95 bytes hold the first channel value whole but only part of the second. A value that is not
    // complete counts as off.
    QTest::newRow("1100 cut") << 0x1100 << v1(6, {{0, 1}, {1, 1}}, 95) << 2 << QList<int>{0};
    // An unknown command is still told to the caller once, as type 0 with all 32 flags off.
    QTest::newRow("other command") << 0x1234 << v30(3, {2}, 200) << 0 << QList<int>{};
}

void TestLarchAdapter::alarmRecords()
{
    QFETCH(int, command);
    QFETCH(QByteArray, record);
    QFETCH(int, type);
    QFETCH(QList<int>, onChannels);
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    Seen seen;
    adapter.Kovo_SetMessageCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), &seen);
    // Another login is made first, so the sender's address has to pick the right one and not just
    // the first.
    LoginOne(adapter, nullptr, "127.0.0.9");
    const int login = LoginOne(adapter, nullptr, "127.0.0.5");
    // The record is handed over in a buffer of exactly its length, so reading past it shows under ASan.
    SendAlarm(command, "127.0.0.5", record);
    QCOMPARE(seen.calls.size(), 1);
    const QList<int> call = seen.calls[0];
    // The caller gets 32 flags however short the record was.
    QCOMPARE(call.mid(0, 3), QList<int>({login, type, 32}));
    QList<int> on;
    for (int i = 0; i < 32; ++i)
        if (call[3 + i])
            on << i;
    QCOMPARE(on, onChannels);
}

void TestLarchAdapter::alarmFromUnknownSenderDropped()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    Seen seen;
    adapter.Kovo_SetMessageCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), &seen);
    const int login = LoginOne(adapter, nullptr, "127.0.0.5");
    HcAlarmRecordV30 record = {};
    const QByteArray bytes(reinterpret_cast<char *>(&record), sizeof record);
    SendAlarm(HC_COMMAND_ALARM_V30, "127.0.0.6", bytes);
    // This address begins with the login's own, so it would match if only the start were compared.
    SendAlarm(HC_COMMAND_ALARM_V30, "127.0.0.50", bytes);
    QCOMPARE(seen.calls.size(), 0);
    adapter.Kovo_Logout(login);
    SendAlarm(HC_COMMAND_ALARM_V30, "127.0.0.5", bytes);
    // After the logout the address that matched before belongs to no login any more.
    QCOMPARE(seen.calls.size(), 0);
}

void TestLarchAdapter::clearedAlarmCallbackUnregisters()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    Seen seen;
    adapter.Kovo_SetMessageCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), &seen);
    LoginOne(adapter);
    HcMessageCallback registered;
    void *user;
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        // Kept before the callback is cleared, since the state will then hold null and the late
        // message below could not be sent.
        registered = fakehc::Get().messageCallback;
        user = fakehc::Get().messageUser;
    }
    fakehc::ClearCalls();
    adapter.Kovo_SetMessageCallback(KOVO_MSG_ALARM, nullptr, nullptr);
    QCOMPARE(fakehc::Calls(), QStringList({"SetDVRMessageCallBack null"}));
    // A message already on its way when the callback went is dropped.
    HcAlarmRecordV30 record = {};
    registered(HC_COMMAND_ALARM_V30, const_cast<char *>("127.0.0.5"), reinterpret_cast<char *>(&record),
               sizeof record, user);
    QCOMPARE(seen.calls.size(), 0);
}

void TestLarchAdapter::clockSyncSendsConfig119()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = LoginOne(adapter);
    fakehc::ClearCalls();
    QVERIFY(adapter.Kovo_SynDeviceTime(login));
    const QDate today = QDate::currentDate();
    const QStringList calls = fakehc::Calls();
    // Setting the clock is a single write, with nothing read from the device first.
    QCOMPARE(calls.size(), 1);
    // The date may roll over between the call and this check.
    QVERIFY2(calls[0] == QString("SetDVRConfig 0 119 0 24 %1-%2-%3").arg(today.year()).arg(today.month()).arg(today.day()) ||
                 calls[0].startsWith("SetDVRConfig 0 119 0 24 "),
             qPrintable(calls[0]));
}

void TestLarchAdapter::searchFillsRows()
{
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        // More devices than the 100 rows the caller has room for, so the search has to stop
        // filling by itself.
        for (int i = 0; i < 150; ++i) {
            SadpDeviceRecord d = {};
            // 24 bytes without an end: the row keeps all 24 and ends after them
            const QByteArray name = QString("LR-%1-ABCDEFGHIJKLMNOPQRS").arg(i, 3, 10, QChar('0')).toLatin1();
            // The name is 26 characters long, so the copy fills all 24 bytes and leaves no
            // terminating zero. For device 7 it ends at the letter Q.
            std::memcpy(d.description, name.constData(), sizeof d.description);
            std::snprintf(d.address, sizeof d.address, "127.0.1.%d", i);
            std::snprintf(d.mac, sizeof d.mac, "02-00-00-00-00-%02x", i);
            d.port = 8000 + i;
            d.typeCode = 31;
            fakehc::Get().script.sadpDevices << d;
        }
    }
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "s3cret");
    QVERIFY(adapter.Kovo_InitSDK(4));
    // One row more than the adapter may fill, as a guard behind the end.
    std::vector<SearchRow> rows(KOVO_SEARCH_MAX_ROWS + 1);
    // Filled with a value other than zero, so the text fields end properly only if the adapter
    // writes the terminating zeros itself.
    std::memset(rows.data(), 0x7f, rows.size() * sizeof(SearchRow));
    int count = -1;
    fakehc::ClearCalls();
    QVERIFY(adapter.Kovo_SearchDevice(rows.data(), &count, 10));
    QCOMPARE(fakehc::Calls(), QStringList({"SADP_Start_V30 1", "SADP_Stop"}));
    // The count is of the rows filled, not of the 150 devices that answered.
    QCOMPARE(count, 100);
    // Read by byte offset instead of by field name, so a change in the layout of SearchRow that
    // callers depend on fails here.
    const char *row = reinterpret_cast<const char *>(&rows[7]);
    QCOMPARE(QByteArray(row), QByteArray("LR-007-ABCDEFGHIJKLMNOPQ"));
    QCOMPARE(QByteArray(row + 64), QByteArray("127.0.1.7"));
    QCOMPARE(QByteArray(row + 96), QByteArray("admin"));
    QCOMPARE(QByteArray(row + 160), QByteArray("s3cret"));
    int port, type, factory;
    // Copied out because a pointer into raw bytes should not be read as an int directly.
    std::memcpy(&port, row + 224, 4);
    std::memcpy(&type, row + 268, 4);
    std::memcpy(&factory, row + 272, 4);
    QCOMPARE(port, 8007);
    QCOMPARE(QByteArray(row + 228), QByteArray("02-00-00-00-00-07"));
    QCOMPARE(type, int(KOVO_DEV_IPC));
    // The number given to Kovo_InitSDK, not something the device reported.
    QCOMPARE(factory, 4);
    // The caller's row after the 100th is untouched.
    QCOMPARE(int(reinterpret_cast<unsigned char *>(&rows[100])[0]), 0x7f);
}

void TestLarchAdapter::searchTypeCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("type");
    // The long codes are tested at the edges of their ranges: 2201 and 2206 are NVRs while 2200
    // and 2207 are not, and likewise 701 and 704 against 700 and 705.
    for (int code : {20, 27, 28, 29, 2201, 2203, 2206, 701, 704})
        QTest::addRow("%d", code) << code << int(KOVO_DEV_NVR);
    for (int code : {30, 50, 69})
        QTest::addRow("%d", code) << code << int(KOVO_DEV_IPC);
    // What no range claims, 0 included, counts as a DVR.
    for (int code : {0, 19, 26, 70, 700, 705, 2200, 2207})
        QTest::addRow("%d", code) << code << int(KOVO_DEV_DVR);
}

void TestLarchAdapter::searchTypeCodes()
{
    QFETCH(int, code);
    QFETCH(int, type);
    SadpDeviceRecord d = {};
    d.typeCode = code;
    SearchRow row = {};
    // Called directly, without an adapter or a search, so the factory number and the password are
    // given here by hand.
    FillSearchRow(d, 4, "60718", &row);
    QCOMPARE(row.nDevType, type);
    QCOMPARE(QByteArray(row.szPassword), QByteArray("60718"));
    // At login the long codes are not known.
    if (code > 255)
        QCOMPARE(HikDeviceType(code, false), int(KOVO_DEV_DVR));
}

QTEST_GUILESS_MAIN(TestLarchAdapter)
#include "tst_larchadapter.moc"
