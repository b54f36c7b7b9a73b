// The Larch plug-in with its HCNetSDK and Sadp stand-ins against simulated
// devices: login, channel numbering, live H.264, talk, PTZ and tours, the
// clock, alarms and the LAN search.
#include "adapterprobe.h"
#include "devsimfixture.h"
#include "kovodevsim.h"
#include "kovointerface.h"
#include "playapi.h"
#include "../statewait.h"

#include <QtTest>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

using SdkTestKit::BindExport;

// Runs the plug-in through function pointers bound from the loaded library, so the tests use the
// entry points a host program would. The simulator's journal shows what reached the device, while
// callbacks show what came back. Qt Test calls the slots in declaration order, and all of them
// share one simulator and one initialised plug-in, so each test logs out again what it logged in.
class TestLarchDevsim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginReportsDevice();
    void channelsOpenDeviceNumbers_data();
    void channelsOpenDeviceNumbers();
    void liveDecodesInPlayLibrary();
    void adapterProbeCountsFrames();
    void talkEchoesOnHandleOne();
    void ptzReachesDevice_data();
    void ptzReachesDevice();
    void tourPointsReadBack();
    void clockSyncSendsConfig119();
    void motionArrivesByAddress();
    void uninitStartsAfresh();

private:
    int Login(const QString &device, const char *password = "12345", DevInfo *info = nullptr);

    CDevsimFixture m_sim;
    void *m_lib = nullptr;
    PFN_Kovo_InitSDK m_init = nullptr;
    PFN_Kovo_UnInitSDK m_uninit = nullptr;
    PFN_Kovo_LoginDevice m_login = nullptr;
    PFN_Kovo_Logout m_logout = nullptr;
    PFN_Kovo_StartRealPlay m_startLive = nullptr;
    PFN_Kovo_StopRealPlay m_stopLive = nullptr;
    PFN_Kovo_SendPtzCtrl m_ptz = nullptr;
    PFN_Kovo_SetMessageCallback m_setCallback = nullptr;
    PFN_Kovo_StartTalk m_startTalk = nullptr;
    PFN_Kovo_SendTalkData m_sendTalk = nullptr;
    PFN_Kovo_StopTalk m_stopTalk = nullptr;
    PFN_Kovo_SynDeviceTime m_syncTime = nullptr;
};

namespace {

// The nvr has 4 channels of its own numbered from 1 and 8 IP channels numbered from 33, so the
// plug-in's zero-based channels 0 to 3 stand for device numbers 1 to 4, and 4 to 11 for 33 to 40.
// Tests that expect 12 channels or refuse channel 12 depend on these values. Port 0 leaves the
// real port open, so it has to be asked of the simulator.
const char *kConfig =
    "[device nvr]\n"
    "make = larch\n"
    "address = 127.0.0.41:0\n"
    "password = 12345\n"
    "kind = NVR\n"
    "type-code = 20\n"
    "channels = 4\n"
    "first-channel = 1\n"
    "ip-channels = 8\n"
    "first-ip-channel = 33\n"
    "alarm-inputs = 4\n"
    "alarm-outputs = 2\n"
    "disks = 2\n"
    "fps = 25\n"
    "[device ipc]\n"
    "make = larch\n"
    "address = 127.0.0.42:0\n"
    "password = 12345\n"
    "kind = IPC\n"
    "type-code = 31\n"
    "channels = 1\n"
    "[device maker]\n"
    "make = rowan\n"
    "address = 127.0.0.43:0\n"
    "password = 12345\n";

// Counters written by the stream and decoder callbacks while the test polls them, hence the
// atomics. The callbacks get a plain pointer to this object, so the stream must be stopped before
// it leaves scope. A port of -1 means frames are counted but not decoded.
struct Live {
    std::atomic<int> frames{0};
    std::atomic<int> keyFrames{0};
    std::atomic<int> decoded{0};
    std::atomic<int> width{0};
    std::atomic<int> port{-1};
};

// Type 1 counts as a key frame and as a frame, type 2 as a frame only. Other types are left out of
// the counts but still go to the play library, which is handed the type along with the data.
void OnLive(int, int type, unsigned char *data, int len, void *user)
{
    Live *live = static_cast<Live *>(user);
    if (type == 1)
        live->keyFrames++;
    if (type == 1 || type == 2)
        live->frames++;
    if (live->port >= 0)
        PlayApi_InputData(live->port, reinterpret_cast<const char *>(data), len, type);
}

// The width is stored before the count goes up, so a test that has seen the count rise can rely on
// the width being set.
void OnDecoded(int, const char *, int, int width, int, int, int, void *user)
{
    Live *live = static_cast<Live *>(user);
    live->width = width;
    live->decoded++;
}

// Guards g_alarms, which the alarm callback appends to while tests search it. The list is global
// because the callback is registered with a null user pointer.
std::mutex g_lock;
struct AlarmSeen { int login; int type; QByteArray flags; };
QList<AlarmSeen> g_alarms;

// Copies the flag bytes into the list, so an entry stays valid after the callback has returned and
// its buffer is gone.
void OnAlarm(int login, int type, unsigned char *flags, int len, void *)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_alarms.append({login, type, QByteArray(reinterpret_cast<char *>(flags), len)});
}

struct TalkSeen {
    std::mutex lock;
    QByteArray audio;
    int handle = 0;
};

// Appends instead of replacing, because the echoed audio may come back in several pieces. Audio
// and handle change under one lock, so a reader sees them together.
void OnTalk(int talk, unsigned char *data, int len, unsigned char, void *user)
{
    TalkSeen *seen = static_cast<TalkSeen *>(user);
    std::lock_guard<std::mutex> lock(seen->lock);
    seen->audio.append(reinterpret_cast<const char *>(data), len);
    seen->handle = talk;
}

} // namespace

void TestLarchDevsim::initTestCase()
{
    QVERIFY2(m_sim.Start(QString::fromLatin1(kConfig)), qPrintable(m_sim.Error()));
    // RTLD_NOW makes an unresolved symbol fail here, with dlerror giving the reason, and not later
    // in the middle of a test.
    m_lib = dlopen(LARCH_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_lib, dlerror());
    m_init = BindExport<PFN_Kovo_InitSDK>(m_lib, "Kovo_InitSDK");
    m_uninit = BindExport<PFN_Kovo_UnInitSDK>(m_lib, "Kovo_UnInitSDK");
    m_login = BindExport<PFN_Kovo_LoginDevice>(m_lib, "Kovo_LoginDevice");
    m_logout = BindExport<PFN_Kovo_Logout>(m_lib, "Kovo_Logout");
    m_startLive = BindExport<PFN_Kovo_StartRealPlay>(m_lib, "Kovo_StartRealPlay");
    m_stopLive = BindExport<PFN_Kovo_StopRealPlay>(m_lib, "Kovo_StopRealPlay");
    m_ptz = BindExport<PFN_Kovo_SendPtzCtrl>(m_lib, "Kovo_SendPtzCtrl");
    m_setCallback = BindExport<PFN_Kovo_SetMessageCallback>(m_lib, "Kovo_SetMessageCallback");
    m_startTalk = BindExport<PFN_Kovo_StartTalk>(m_lib, "Kovo_StartTalk");
    m_sendTalk = BindExport<PFN_Kovo_SendTalkData>(m_lib, "Kovo_SendTalkData");
    m_stopTalk = BindExport<PFN_Kovo_StopTalk>(m_lib, "Kovo_StopTalk");
    m_syncTime = BindExport<PFN_Kovo_SynDeviceTime>(m_lib, "Kovo_SynDeviceTime");
    QVERIFY(m_init(4));
    // The callback goes in as a void pointer, so the compiler can't check its signature. OnAlarm's
    // parameters must be kept in step with the plug-in's alarm callback by hand.
    m_setCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), nullptr);
}

void TestLarchDevsim::cleanupTestCase()
{
    // Qt Test calls this even when initTestCase failed, and then the pointer may still be null.
    // The callback is removed before the simulator stops.
    if (m_setCallback)
        m_setCallback(KOVO_MSG_ALARM, nullptr, nullptr);
    m_sim.Stop();
}

// A result of 0 means the login was refused; info, when given, then holds the error code. Callers
// that only need the handle leave info null.
int TestLarchDevsim::Login(const QString &device, const char *password, DevInfo *info)
{
    return SdkTestKit::LoginDevsim(m_login, m_sim, device, password, info);
}

void TestLarchDevsim::loginReportsDevice()
{
    DevInfo info = {};
    const int login = Login("nvr", "12345", &info);
    // Login handles come from 1000 to 1999.
    QVERIFY(login >= 1000 && login < 2000);
    QCOMPARE(info.nDevType, int(KOVO_DEV_NVR));
    // The 4 local and 8 IP channels are reported as one total.
    QCOMPARE(info.nChannels, 12);
    QCOMPARE(info.nAlarmIn, 4);
    QCOMPARE(info.nAlarmOut, 2);
    QCOMPARE(info.nDisks, 2);
    // No call here asks for alarms: logging in is enough to make the plug-in subscribe to them.
    QVERIFY(m_sim.WaitForJournal("nvr", "subscribe on"));
    DevInfo ipc = {};
    const int second = Login("ipc", "12345", &ipc);
    QVERIFY(second > 0 && second != login);
    QCOMPARE(ipc.nDevType, int(KOVO_DEV_IPC));
    QCOMPARE(ipc.nChannels, 1);
    DevInfo refused = {};
    QCOMPARE(Login("nvr", "wrong", &refused), 0);
    QCOMPARE(refused.nLoginError, int(KOVO_LOGIN_ERROR_PASSWORD));
    QCOMPARE(Login("maker"), 0);   // another make's device
    QVERIFY(m_logout(second));
    QVERIFY(m_logout(login));
    QVERIFY(m_sim.WaitForJournal("nvr", "logout"));
}

// Stream types 0, 1 and 7 open the main stream, 2 and 4 the sub stream. The journal counts
// channels from zero, so channel 4, which is number 33 on the device, appears as 4. An empty
// journal text marks a row that must be refused: 12 is one past the last channel, 11.
void TestLarchDevsim::channelsOpenDeviceNumbers_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("streamType");
    QTest::addColumn<QString>("journal");
    QTest::newRow("0") << 0 << 0 << "stream-start 0 main";
    QTest::newRow("3") << 3 << 1 << "stream-start 3 main";
    QTest::newRow("4 sub") << 4 << 2 << "stream-start 4 sub";
    QTest::newRow("11 sub") << 11 << 4 << "stream-start 11 sub";
    QTest::newRow("7 type 7") << 7 << 7 << "stream-start 7 main";
    QTest::newRow("12 refused") << 12 << 0 << QString();
}

void TestLarchDevsim::channelsOpenDeviceNumbers()
{
    QFETCH(int, channel);
    QFETCH(int, streamType);
    QFETCH(QString, journal);
    const int login = Login("nvr");
    QVERIFY(login > 0);
    // Each row logs in to the same device, so older entries are cleared to keep an earlier
    // stream-start from satisfying this row.
    QVERIFY(m_sim.ClearJournal("nvr"));
    Live live;
    int error = 0;
    const int stream = m_startLive(login, channel, streamType, 0, &OnLive, &live, &error);
    if (journal.isEmpty()) {
        QCOMPARE(stream, 0);
        QCOMPARE(error, -10009);
        // The refusal must come from the plug-in itself, without a start request reaching the
        // device.
        QVERIFY(m_sim.Journal("nvr").filter("stream-start").isEmpty());
    } else {
        QVERIFY(stream > 0);
        QVERIFY(m_sim.WaitForJournal("nvr", journal));
        WAIT_VERIFY(live.frames > 0);
        QVERIFY(m_stopLive(stream, 0, 0));
        const int after = live.frames;
        // At 25 frames a second one frame takes 40 ms, so a stream still running would deliver
        // about five in this pause and change the count.
        QThread::msleep(200);
        QCOMPARE(live.frames.load(), after);   // nothing once the stop has returned
    }
    QVERIFY(m_logout(login));
}

void TestLarchDevsim::liveDecodesInPlayLibrary()
{
    const int login = Login("nvr");
    QVERIFY(login > 0);
    Live live;
    const int port = 5;
    // The port is opened and playing before live.port is set and the stream starts, so the first
    // data, including the opening key frame, finds a decoder ready.
    QVERIFY(PlayApi_OpenStreamEx(port, 1 << 20, PLAYAPI_STREAM_LIVE, &OnDecoded, 0, &live));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    live.port = port;
    int error = 0;
    const int stream = m_startLive(login, 5, 0, 0, &OnLive, &live, &error);
    QVERIFY(stream > 0);
    WAIT_VERIFY(live.decoded >= 5);
    // The stream stops before the port is closed, so OnLive can't feed a port that is already
    // gone.
    QVERIFY(m_stopLive(stream, 0, 0));
    QCOMPARE(live.width.load(), 352);
    QVERIFY(live.keyFrames >= 1);
    PlayApi_StopPlay(port);
    PlayApi_CloseStream(port);
    QVERIFY(m_logout(login));
}

void TestLarchDevsim::adapterProbeCountsFrames()
{
    QString out;
    // The address and port are asked of the simulator at run time, since the configuration leaves
    // the port at 0.
    SdkTestKit::ProbeCountsFrames(QStringLiteral(ADAPTERPROBE_PATH),
                                  {QStringLiteral(LARCH_PLUGIN_PATH), m_sim.DeviceAddress("ipc"),
                                   QString::number(m_sim.DevicePort("ipc")), "admin", "12345", "60", "0", "0", "4"},
                                  &out);
}

void TestLarchDevsim::talkEchoesOnHandleOne()
{
    const int login = Login("ipc");
    QVERIFY(login > 0);
    TalkSeen seen;
    const int talk = m_startTalk(login, nullptr, &OnTalk, &seen);
    QCOMPARE(talk, 1);
    QVERIFY(m_sim.WaitForJournal("ipc", "talk-start"));
    QByteArray audio(168, 'a');
    // The bytes run from 0 to 167, each value once, so lost, repeated or reordered audio shows up
    // in the comparison. Values above 127 keep their bit pattern in a char.
    for (int i = 0; i < audio.size(); ++i)
        audio[i] = char(i);
    QVERIFY(m_sendTalk(talk, reinterpret_cast<unsigned char *>(audio.data()), audio.size()));
    // The lock is taken afresh on each poll and released in between, so OnTalk can append while
    // the test waits.
    WAIT_VERIFY(([&] { std::lock_guard<std::mutex> l(seen.lock); return seen.audio.size() >= audio.size(); })());
    {
        std::lock_guard<std::mutex> lock(seen.lock);
        QCOMPARE(seen.audio, audio);
        QCOMPARE(seen.handle, 1);
    }
    QVERIFY(m_stopTalk(talk, 0));
    QVERIFY(m_logout(login));
}

// The third number after ptz is the speed: 9 arrives as 4 and 20 as 7. The last is 1 for a stop,
// which code 49 sends even though its stop flag is 0. Code 12 becomes a preset command instead,
// with value1 as the preset number, so 6 gives "preset-set 1 6".
void TestLarchDevsim::ptzReachesDevice_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("value1");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QString>("journal");
    QTest::newRow("up speed 9") << 0 << 9 << 0 << "ptz 1 21 4 0 0 0";
    QTest::newRow("left stop") << 2 << 20 << 1 << "ptz 1 23 7 0 0 1";
    QTest::newRow("preset set") << 12 << 6 << 0 << "preset-set 1 6";
    QTest::newRow("49") << 49 << 0 << 0 << "ptz 1 21 0 0 0 1";
    QTest::newRow("track") << 46 << 0 << 0 << "ptz 1 34 0 0 0 0";
}

void TestLarchDevsim::ptzReachesDevice()
{
    QFETCH(int, code);
    QFETCH(int, value1);
    QFETCH(int, stop);
    QFETCH(QString, journal);
    const int login = Login("nvr");
    QVERIFY(login > 0);
    PtzParam param = {};
    param.nValue1 = value1;
    param.byStop = uint8_t(stop);
    QVERIFY(!m_ptz(login, 1, code, &param, nullptr, 0, false));   // no live stream open on it
    Live live;
    int error = 0;
    const int stream = m_startLive(login, 1, 0, 0, &OnLive, &live, &error);
    QVERIFY(stream > 0);
    // Cleared after the stream has started, so the journal entry awaited below can only come from
    // this command.
    QVERIFY(m_sim.ClearJournal("nvr"));
    QVERIFY(m_ptz(login, 1, code, &param, nullptr, 0, false));
    QVERIFY(m_sim.WaitForJournal("nvr", journal));
    QVERIFY(m_stopLive(stream, 0, 0));
    // Stopping the stream takes PTZ control away again, although the login is still valid.
    QVERIFY(!m_ptz(login, 1, code, &param, nullptr, 0, false));
    QVERIFY(m_logout(login));
}

void TestLarchDevsim::tourPointsReadBack()
{
    const int login = Login("nvr");
    QVERIFY(login > 0);
    Live live;
    int error = 0;
    const int stream = m_startLive(login, 6, 0, 0, &OnLive, &live, &error);   // IP channel 35 on the device
    QVERIFY(stream > 0);
    const int points[][4] = {{0, 11, 5, 3}, {1, 12, 6, 4}, {2, 13, 7, 2}};   // index, preset, dwell, speed
    for (const auto &p : points) {
        PtzParam param = {};
        // nValue0 picks the tour, counted from 1, while nPointIndex counts points from 0. The
        // simulator lists points from 1, so index 0 with preset 11, dwell 5 and speed 3 reads back
        // as "T 2 1 11 5 3".
        param.nValue0 = 2;
        param.nValue1 = p[1];
        param.nValue2 = p[2];
        param.nTourSpeed = p[3];
        param.nPointIndex = p[0];
        QVERIFY(m_ptz(login, 6, 37, &param, nullptr, 0, false));
    }
    QStringList tours = m_sim.Command("tours nvr 6");
    QCOMPARE(tours, QStringList({"T 2 1 11 5 3", "T 2 2 12 6 4", "T 2 3 13 7 2", "OK"}));
    // delete the middle point (code 38), then read all tours back (code 36)
    PtzParam remove = {};
    remove.nValue0 = 2;
    remove.nPointIndex = 1;
    QVERIFY(m_ptz(login, 6, 38, &remove, nullptr, 0, false));
    // Room for 32 tour records of 2372 bytes each, 75904 bytes in all. The call takes no buffer
    // length, so the caller has to supply the full size.
    QByteArray out(32 * 2372, '\0');
    PtzParam none = {};
    QVERIFY(m_ptz(login, 6, 36, &none, out.data(), 0, false));
    // Tour 2 is the second record. Byte 9 holds the tour number and byte 10 its point count.
    // Points start at byte 13, 37 bytes apart, as index, preset, speed and dwell; speed comes
    // before dwell here, the reverse of the simulator's listing.
    const unsigned char *t = reinterpret_cast<const unsigned char *>(out.constData()) + 2372;
    QCOMPARE(int(t[9]), 2);
    QCOMPARE(int(t[10]), 2);
    QCOMPARE(int(t[13]), 0);
    QCOMPARE(int(t[14]), 11);
    QCOMPARE(int(t[15]), 3);
    QCOMPARE(int(t[16]), 5);
    // The second point starts at 13 + 37 = 50. Deleting the middle point closed the gap: preset
    // 13, stored at index 2, now has index 1.
    QCOMPARE(int(t[13 + 37]), 1);
    QCOMPARE(int(t[14 + 37]), 13);
    QCOMPARE(int(t[15 + 37]), 2);
    QCOMPARE(int(t[16 + 37]), 7);
    // Tour 1 was given no points, yet its record still carries its number, with a count of 0.
    QCOMPARE(int(out.at(9)), 1);
    QCOMPARE(int(out.at(10)), 0);
    QVERIFY(m_stopLive(stream, 0, 0));
    QVERIFY(m_logout(login));
}

void TestLarchDevsim::clockSyncSendsConfig119()
{
    const int login = Login("ipc");
    QVERIFY(login > 0);
    QVERIFY(m_syncTime(login));
    QVERIFY(m_sim.WaitForJournal("ipc", "config-set hcnetsdk.119 0 24"));
    const QStringList answer = m_sim.Command("config ipc hcnetsdk.119 0");
    // value(0) gives an empty string for an empty answer, so the check fails here before answer[0]
    // is indexed. mid(3) then drops "OK " and leaves the hex digits.
    QVERIFY(answer.value(0).startsWith("OK "));
    const QByteArray block = QByteArray::fromHex(answer[0].mid(3).toLatin1());
    QCOMPARE(block.size(), 24);
    uint32_t year = 0;
    // The year is the first four bytes of the block, read in the host's byte order. The range is
    // wide so that the test depends little on the machine's clock.
    std::memcpy(&year, block.constData(), 4);
    QVERIFY(year >= 2024 && year < 2200);
    QVERIFY(m_logout(login));
}

void TestLarchDevsim::motionArrivesByAddress()
{
    {
        // Alarms left from earlier tests carry other logins and would fail the check at the end
        // that every entry belongs to the nvr.
        std::lock_guard<std::mutex> lock(g_lock);
        g_alarms.clear();
    }
    const int ipc = Login("ipc");
    const int login = Login("nvr");
    QVERIFY(login > 0 && ipc > 0);
    QVERIFY(m_sim.WaitForJournal("nvr", "subscribe on"));
    QVERIFY(m_sim.Alarm("nvr", "motion", 2, true));
    // An alarm carries 32 flag bytes, one per zero-based channel or input. Motion is type 1, loss
    // type 3 and input type 0, so motion on channel 2 needs type 1 with byte 2 set to 1. When it
    // ends, the same type arrives with that byte at 0.
    auto find = [&](int type, int channel, char flag) {
        std::lock_guard<std::mutex> lock(g_lock);
        for (const AlarmSeen &a : g_alarms)
            if (a.login == login && a.type == type && a.flags.size() == 32 && a.flags.at(channel) == flag)
                return true;
        return false;
    };
    WAIT_VERIFY(find(1, 2, 1));
    QVERIFY(m_sim.Alarm("nvr", "loss", 5, true));
    WAIT_VERIFY(find(3, 5, 1));
    QVERIFY(m_sim.Alarm("nvr", "input", 1, true));
    WAIT_VERIFY(find(0, 1, 1));
    QVERIFY(m_sim.Alarm("nvr", "motion", 2, false));
    WAIT_VERIFY(find(1, 2, 0));
    {
        std::lock_guard<std::mutex> lock(g_lock);
        for (const AlarmSeen &a : g_alarms)
            QCOMPARE(a.login, login);   // the other device's login hears nothing
    }
    QVERIFY(m_logout(login));
    // Motion was switched off above; these two put the simulated device back to rest, after its
    // login has gone.
    QVERIFY(m_sim.Alarm("nvr", "loss", 5, false));
    QVERIFY(m_sim.Alarm("nvr", "input", 1, false));
    QVERIFY(m_logout(ipc));
}

// The first login is left open on purpose of the check: after shutdown and a new start, numbering
// begins at 1000 again instead of carrying on. This slot comes last because it resets the plug-in
// the other tests share.
void TestLarchDevsim::uninitStartsAfresh()
{
    const int first = Login("ipc");
    QVERIFY(first > 0);
    m_uninit();
    QVERIFY(m_init(4));
    m_setCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), nullptr);
    const int again = Login("ipc");
    QCOMPARE(again, 1000);
    QVERIFY(m_logout(again));
}

QTEST_GUILESS_MAIN(TestLarchDevsim)
#include "tst_larchdevsim.moc"
