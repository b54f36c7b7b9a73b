/*
 * Starts a simulator from a configuration text, binds the plug-in's exports by name and drives
 * them as a client would. A test logs in, makes a call, then checks the outcome on the far side:
 * in the journal the simulated device keeps, or in what a callback recorded. Stream and talk
 * callbacks reach their test's own counters through the user pointer, while alarm and disconnect
 * callbacks are registered once for the whole run and share global lists under one lock. Those
 * lists carry events across tests, so a test clears them before it provokes its own event and
 * matches on its login handle.
 */
#include "devsimfixture.h"
#include "kovodevsim.h"
#include "kovointerface.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <dlfcn.h>
#include <mutex>

// The Rowan plug-in, loaded as the main program loads it, against simulated
// devices: logins, live H.264, alarms, disconnections, PTZ and LAN search.
using SdkTestKit::BindExport;

class TestRowanDevsim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginChecksPassword();
    void logoutReleases();
    void liveStreamDeliversH264();
    void soundAndKeyFrameReachDevice();
    void stopEndsCallbacks();
    void alarmsReachCallback_data();
    void alarmsReachCallback();
    void lostDeviceReachesDisconnect();
    void ptzReachesDevice_data();
    void ptzReachesDevice();
    void lanSearchFillsRows();
    void talkEchoesAudio();
    void clockSyncWritesLocalTime();
    void portrelayLoginReusesMapping();

private:
    // Makes a direct login to a device named in kConfig. Returns a handle above zero, or 0 when
    // refused; info may be null when the caller does not need the device's details.
    int Login(const QString &device, const char *password, DevInfo *info = nullptr);

    CDevsimFixture m_sim;
    void *m_lib = nullptr;
    // These pointers stay null until initTestCase binds them, so nothing may call through them
    // earlier.
    PFN_Kovo_InitSDK m_init = nullptr;
    PFN_Kovo_LoginDevice m_login = nullptr;
    PFN_Kovo_Logout m_logout = nullptr;
    PFN_Kovo_StartRealPlay m_startLive = nullptr;
    PFN_Kovo_StopRealPlay m_stopLive = nullptr;
    PFN_KOVO_AudioEnableSend m_sound = nullptr;
    PFN_Kovo_MakeKeyFrame m_keyFrame = nullptr;
    PFN_Kovo_SendPtzCtrl m_ptz = nullptr;
    PFN_Kovo_SearchDevice m_search = nullptr;
    PFN_Kovo_SetMessageCallback m_setCallback = nullptr;
    PFN_KOVO_InitP2PServerAddress m_initServer = nullptr;
    PFN_Kovo_StartTalk m_startTalk = nullptr;
    PFN_Kovo_SendTalkData m_sendTalk = nullptr;
    PFN_Kovo_StopTalk m_stopTalk = nullptr;
    PFN_Kovo_SynDeviceTime m_syncTime = nullptr;
};

namespace {

// The tests depend on these values. The login test compares the dvr and nvr counts, the rate check
// relies on the dvr's 25 fps, and the LAN search looks devices up by mac. The device of make larch
// is there to be left out of the search. The relay user and password must match those passed in
// portrelayLoginReusesMapping.
const char *kConfig =
    "relay-user = relayuser\n"
    "relay-password = relaypw\n"
    "[device dvr]\n"
    "make = rowan\n"
    "password = 1234\n"
    "kind = DVR\n"
    "channels = 4\n"
    "alarm-inputs = 4\n"
    "alarm-outputs = 2\n"
    "disks = 2\n"
    "device-value = 77\n"
    "fps = 25\n"
    "mac = 00:1a:2b:00:00:01\n"
    "[device nvr]\n"
    "make = rowan\n"
    "address = 127.0.0.12:0\n"
    "password = 4321\n"
    "kind = NVR\n"
    "channels = 0\n"
    "ip-channels = 8\n"
    "fps = 10\n"
    "mac = 00:1a:2b:00:00:02\n"
    "[device gone]\n"
    "make = rowan\n"
    "password = 1234\n"
    "kind = IPC\n"
    "mac = 00:1a:2b:00:00:03\n"
    "[device other]\n"
    "make = larch\n"
    "password = 1234\n"
    "mac = 00:1a:2b:00:00:04\n";

// Counters for one stream. OnLive adds to them while the test reads them, hence the atomics. The
// object lives on the test's stack, so the stream has to be stopped before the test returns.
struct Live {
    std::atomic<int> frames{0};
    std::atomic<qint64> bytes{0};
    std::atomic<int> keyFrames{0};
    std::atomic<int> withStartCode{0};
    std::atomic<int> withSps{0};
};

// Sorts blocks by type: 1 is counted as a key frame, and 1 and 2 both count as frames. Other types
// add to the byte total alone, which lets stopEndsCallbacks notice a late block of whatever type.
void OnLive(int, int type, unsigned char *data, int len, void *user)
{
    Live *live = static_cast<Live *>(user);
    if (type == 1)
        live->keyFrames++;
    if (type == 1 || type == 2) {
        live->frames++;
        // Accepts both start code lengths, 00 00 01 and 00 00 00 01. The length test comes first
        // because four bytes may be read.
        if (len >= 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || (data[2] == 0 && data[3] == 1)))
            live->withStartCode++;
        // Looks for a sequence parameter set anywhere in the frame, since other units may precede
        // it. The low five bits of the byte after the start code give the unit type: 0x67 & 0x1F
        // is 7. The scan ends at the first hit, so a frame is counted once, and i + 3 < len keeps
        // the last read inside the block.
        for (int i = 0; i + 3 < len; ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 7) {
                live->withSps++;
                break;
            }
        }
    }
    live->bytes += len;
}

// std::mutex rather than QMutex, so thread checkers see the locking.
std::mutex g_eventLock;
// One alarm callback as received. The flags hold one byte for each channel or input, 1 for on and
// 0 for off.
struct AlarmEvent { int login; int type; QByteArray flags; };
QList<AlarmEvent> g_alarms;
QList<QPair<int, void *>> g_disconnects;
// Only the address matters: it is registered as the user pointer, and lostDeviceReachesDisconnect
// checks that it comes back unchanged.
int g_userTag = 0;

void OnAlarm(int login, int type, unsigned char *flags, int len, void *)
{
    std::lock_guard<std::mutex> lock(g_eventLock);
    // QByteArray copies the flags, so the stored event does not depend on the caller's buffer
    // after the return.
    g_alarms.append({login, type, QByteArray(reinterpret_cast<char *>(flags), len)});
}

void OnDisconnect(int login, int, int, void *user)
{
    std::lock_guard<std::mutex> lock(g_eventLock);
    g_disconnects.append(qMakePair(login, user));
}

// What OnTalk received for one talk session. The byte array cannot be atomic, so a lock guards the
// whole set.
struct TalkSeen {
    std::mutex lock;
    QByteArray audio;
    int handle = 0;
    int flag = -1;
};

void OnTalk(int talk, unsigned char *data, int len, unsigned char flag, void *user)
{
    TalkSeen *seen = static_cast<TalkSeen *>(user);
    std::lock_guard<std::mutex> lock(seen->lock);
    // Blocks are joined in order of arrival, so an echo split over several callbacks can still be
    // found as one piece.
    seen->audio.append(reinterpret_cast<const char *>(data), len);
    seen->handle = talk;
    seen->flag = flag;
}

} // namespace

void TestRowanDevsim::initTestCase()
{
    QVERIFY2(m_sim.Start(QString::fromLatin1(kConfig)), qPrintable(m_sim.Error()));
    // RTLD_NOW resolves every function the library needs at once, so an unresolved one fails here
    // with a message and not in the middle of a test. RTLD_LOCAL keeps the plug-in's symbols from
    // serving libraries loaded later.
    m_lib = dlopen(ROWAN_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_lib, dlerror());
    m_init = BindExport<PFN_Kovo_InitSDK>(m_lib, "Kovo_InitSDK");
    m_login = BindExport<PFN_Kovo_LoginDevice>(m_lib, "Kovo_LoginDevice");
    m_logout = BindExport<PFN_Kovo_Logout>(m_lib, "Kovo_Logout");
    m_startLive = BindExport<PFN_Kovo_StartRealPlay>(m_lib, "Kovo_StartRealPlay");
    m_stopLive = BindExport<PFN_Kovo_StopRealPlay>(m_lib, "Kovo_StopRealPlay");
    m_sound = BindExport<PFN_KOVO_AudioEnableSend>(m_lib, "KOVO_AudioEnableSend");
    m_keyFrame = BindExport<PFN_Kovo_MakeKeyFrame>(m_lib, "Kovo_MakeKeyFrame");
    m_ptz = BindExport<PFN_Kovo_SendPtzCtrl>(m_lib, "Kovo_SendPtzCtrl");
    m_search = BindExport<PFN_Kovo_SearchDevice>(m_lib, "Kovo_SearchDevice");
    m_setCallback = BindExport<PFN_Kovo_SetMessageCallback>(m_lib, "Kovo_SetMessageCallback");
    m_initServer = BindExport<PFN_KOVO_InitP2PServerAddress>(m_lib, "KOVO_InitP2PServerAddress");
    m_startTalk = BindExport<PFN_Kovo_StartTalk>(m_lib, "Kovo_StartTalk");
    m_sendTalk = BindExport<PFN_Kovo_SendTalkData>(m_lib, "Kovo_SendTalkData");
    m_stopTalk = BindExport<PFN_Kovo_StopTalk>(m_lib, "Kovo_StopTalk");
    m_syncTime = BindExport<PFN_Kovo_SynDeviceTime>(m_lib, "Kovo_SynDeviceTime");
    QVERIFY(m_init(1));
    // The callback travels as a plain void pointer, so the compiler cannot check its signature;
    // OnAlarm and OnDisconnect must keep the parameters the plug-in calls them with. One
    // registration serves every login, which is why both record the login handle.
    m_setCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), &g_userTag);
    m_setCallback(KOVO_MSG_DISCONNECT, reinterpret_cast<void *>(&OnDisconnect), &g_userTag);
}

void TestRowanDevsim::cleanupTestCase()
{
    m_sim.Stop();
}

int TestRowanDevsim::Login(const QString &device, const char *password, DevInfo *info)
{
    return SdkTestKit::LoginDevsim(m_login, m_sim, device, password, info, KOVO_LOGIN_DIRECT);
}

void TestRowanDevsim::loginChecksPassword()
{
    DevInfo info;
    // The fill pattern makes untouched bytes visible. The memcmp below then proves that a refused
    // login changes the error field and nothing else in the structure.
    memset(&info, 0x4D, sizeof info);
    DevInfo refused = info;
    refused.nLoginError = KOVO_LOGIN_ERROR_PASSWORD; // the reason is all that changes
    QCOMPARE(Login("dvr", "wrong", &info), 0);
    QCOMPARE(memcmp(&info, &refused, sizeof info), 0);
    QVERIFY(m_sim.WaitForJournal("dvr", "login admin refused"));

    const int hLogin = Login("dvr", "1234", &info);
    QVERIFY(hLogin > 0);
    QCOMPARE(info.nDevType, int(KOVO_DEV_DVR));
    QCOMPARE(info.nChannels, 4);
    QCOMPARE(info.nAlarmIn, 4);
    QCOMPARE(info.nAlarmOut, 2);
    QCOMPARE(info.nDisks, 2);
    QCOMPARE(info.nDevValue, 77);
    QCOMPARE(int(info.byDevFlag1), 0x4D);   // the caller's flags are left alone
    QCOMPARE(int(info.byDevFlag2), 0x4D);

    DevInfo nvr = {};
    const int hNvr = Login("nvr", "4321", &nvr);
    QVERIFY(hNvr > 0);
    QCOMPARE(nvr.nDevType, int(KOVO_DEV_NVR));
    // The configuration gives this device 0 channels and 8 ip-channels, and the total is expected
    // to be 8. It has no disks line either, so the 8 disks checked below do not come from the
    // configuration text.
    QCOMPARE(nvr.nChannels, 8);
    QCOMPARE(nvr.nIpChannels, 8);
    QCOMPARE(nvr.nDisks, 8);
    m_logout(hLogin);
    m_logout(hNvr);
}

void TestRowanDevsim::logoutReleases()
{
    const int hLogin = Login("dvr", "1234");
    QVERIFY(hLogin > 0);
    QCOMPARE(m_logout(hLogin), 1);
    QVERIFY(m_sim.WaitForJournal("dvr", "logout"));
    Live live;
    int error = 0;
    // A released handle must be refused: the start returns 0 and also gives a reason in error.
    QCOMPARE(m_startLive(hLogin, 0, 0, 0, &OnLive, &live, &error), 0);
    QVERIFY(error != 0);
}

void TestRowanDevsim::liveStreamDeliversH264()
{
    const int hLogin = Login("dvr", "1234");
    QVERIFY(hLogin > 0);
    Live live;
    int error = 0;
    const int hStream = m_startLive(hLogin, 1, 0, 0, &OnLive, &live, &error);
    QVERIFY2(hStream > 0, qPrintable(QString::number(error)));
    QVERIFY(m_sim.WaitForJournal("dvr", "stream-start 1 main"));
    // The clock starts only after the first frame has arrived, so the time taken to open the
    // stream does not pull the measured rate down.
    WAIT_VERIFY(live.frames > 0);
    QElapsedTimer timer;
    timer.start();
    const int first = live.frames;
    QThread::msleep(2000);
    const int frames = live.frames - first;
    // Divides by the time really elapsed, as a sleep may overrun: 50 frames in 2000 ms give 25.0,
    // but 50 frames in 2500 ms give 20.0.
    const double rate = frames * 1000.0 / double(timer.elapsed());
    // Stopping comes before the counters are compared. OnLive raises frames before withStartCode,
    // so a comparison during a running stream could catch the two one apart.
    QVERIFY(m_stopLive(hStream, 0, 0));
    // 25 frames a second; a loaded machine may lag but never runs ahead much.
    QVERIFY2(rate > 10.0 && rate < 35.0, qPrintable(QString::number(rate)));
    QVERIFY(live.keyFrames >= 1);
    QCOMPARE(live.withStartCode.load(), live.frames.load());
    QVERIFY(live.withSps >= 1);

    // The sub stream of the NVR's channel 7 at its own rate.
    const int hNvr = Login("nvr", "4321");
    QVERIFY(hNvr > 0);
    Live sub;
    const int hSub = m_startLive(hNvr, 7, 2, 0, &OnLive, &sub, &error);
    QVERIFY(hSub > 0);
    QVERIFY(m_sim.WaitForJournal("nvr", "stream-start 7 sub"));
    WAIT_VERIFY(sub.frames >= 5);
    QVERIFY(m_stopLive(hSub, 0, 0));
    m_logout(hNvr);
    m_logout(hLogin);
}

void TestRowanDevsim::soundAndKeyFrameReachDevice()
{
    const int hLogin = Login("dvr", "1234");
    QVERIFY(hLogin > 0);
    Live live;
    int error = 0;
    // Stream number 3 is journalled as sub, just as 2 is in the test before; 0 is journalled as
    // main.
    const int hStream = m_startLive(hLogin, 2, 3, 0, &OnLive, &live, &error);
    QVERIFY(hStream > 0);
    QVERIFY(m_sound(hStream, true) > 0);
    QVERIFY(m_sim.WaitForJournal("dvr", "sound 2 sub on"));
    // A key frame is asked for by login, channel and stream number, not by stream handle. The
    // second request below therefore names a channel on which this test has opened no stream.
    QVERIFY(m_keyFrame(hLogin, 2, 3));
    QVERIFY(m_sim.WaitForJournal("dvr", "keyframe 2 sub"));
    QVERIFY(m_keyFrame(hLogin, 0, 0));
    QVERIFY(m_sim.WaitForJournal("dvr", "keyframe 0 main"));
    QVERIFY(m_sound(hStream, false) > 0);
    QVERIFY(m_sim.WaitForJournal("dvr", "sound 2 sub off"));
    QVERIFY(m_stopLive(hStream, 0, 0));
    m_logout(hLogin);
}

void TestRowanDevsim::stopEndsCallbacks()
{
    const int hLogin = Login("dvr", "1234");
    QVERIFY(hLogin > 0);
    Live live;
    int error = 0;
    const int hStream = m_startLive(hLogin, 0, 0, 0, &OnLive, &live, &error);
    QVERIFY(hStream > 0);
    WAIT_VERIFY(live.frames >= 3);
    QVERIFY(m_stopLive(hStream, 0, 0));
    // Taken straight after the stop returns, so later callbacks would raise the total. At 25
    // frames a second the 500 ms pause would bring about 12 more frames if the stream still ran.
    const qint64 bytes = live.bytes;
    QThread::msleep(500);
    QCOMPARE(live.bytes.load(), bytes);
    QVERIFY(m_sim.WaitForJournal("dvr", "stream-stop 0 main"));
    QVERIFY(!m_stopLive(hStream, 0, 0));   // already stopped
    m_logout(hLogin);
}

// Each row uses a different channel, so a flag stored at the wrong index is not found.
void TestRowanDevsim::alarmsReachCallback_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("type");
    QTest::newRow("alarm input") << "input" << 2 << int(KOVO_ALARM_INPUT);
    QTest::newRow("motion") << "motion" << 1 << int(KOVO_ALARM_MOTION);
    QTest::newRow("video loss") << "loss" << 3 << int(KOVO_ALARM_VIDEO_LOSS);
    QTest::newRow("video blind") << "blind" << 0 << int(KOVO_ALARM_VIDEO_BLIND);
}

void TestRowanDevsim::alarmsReachCallback()
{
    QFETCH(QString, kind);
    QFETCH(int, channel);
    QFETCH(int, type);
    const int hLogin = Login("dvr", "1234");
    QVERIFY(hLogin > 0);
    {
        std::lock_guard<std::mutex> lock(g_eventLock);
        g_alarms.clear();
    }
    auto find = [&](bool on) {
        std::lock_guard<std::mutex> lock(g_eventLock);
        for (const AlarmEvent &e : g_alarms) {
            // The callback delivers a block of 32 flags although the dvr has 4 channels. For the
            // motion row, channel 1 switched on must appear as flags[1] == 1.
            if (e.login == hLogin && e.type == type && e.flags.size() == 32 && e.flags[channel] == char(on ? 1 : 0))
                return true;
        }
        return false;
    };
    QVERIFY(m_sim.Alarm("dvr", kind, channel, true));
    WAIT_VERIFY(find(true));
    {
        std::lock_guard<std::mutex> lock(g_eventLock);
        // Emptied again so that find(false) can match only events that arrive from here on, and
        // not one left from the first half.
        g_alarms.clear();
    }
    QVERIFY(m_sim.Alarm("dvr", kind, channel, false));
    WAIT_VERIFY(find(false));
    m_logout(hLogin);
}

void TestRowanDevsim::lostDeviceReachesDisconnect()
{
    const int hLogin = Login("gone", "1234");
    QVERIFY(hLogin > 0);
    {
        std::lock_guard<std::mutex> lock(g_eventLock);
        g_disconnects.clear();
    }
    QVERIFY(m_sim.Away("gone"));
    auto seen = [&] {
        std::lock_guard<std::mutex> lock(g_eventLock);
        for (const auto &d : g_disconnects)
            if (d.first == hLogin && d.second == &g_userTag)
                return true;
        return false;
    };
    WAIT_VERIFY(seen());
    // While the device is away a new login must fail. The device is then brought back, because
    // later tests share the same simulator.
    QCOMPARE(Login("gone", "1234"), 0);
    QVERIFY(m_sim.Back("gone"));
    m_logout(hLogin);
}

void TestRowanDevsim::ptzReachesDevice_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("journal");   // empty: nothing may reach the device
    // A journal line reads channel, device command, then the speeds. The first two rows take a
    // high and a low speed: 7 becomes 4 and 0 becomes 1.
    QTest::newRow("tilt up speed 7") << 0 << 7 << "ptz 1 0 4 0 0 0";
    QTest::newRow("pan left speed 0") << 2 << 0 << "ptz 1 2 1 0 0 0";
    // A diagonal move has two speeds, so 4 appears as 3 in both places, where the single moves
    // fill only the first. The command is renumbered as well, 35 becoming 7.
    QTest::newRow("down and right") << 35 << 4 << "ptz 1 7 3 3 0 0";
    QTest::newRow("zoom out") << 5 << 3 << "ptz 1 8 3 0 0 0";
    QTest::newRow("read presets") << 10 << 1 << "";
    QTest::newRow("read tours") << 36 << 1 << "";
}

void TestRowanDevsim::ptzReachesDevice()
{
    QFETCH(int, code);
    QFETCH(int, speed);
    QFETCH(QString, journal);
    const int hLogin = Login("dvr", "1234");
    QVERIFY(hLogin > 0);
    // The journal outlives a single row, so without this an earlier row's ptz line could satisfy
    // or spoil the checks below.
    QVERIFY(m_sim.ClearJournal("dvr"));
    PtzParam param;
    memset(&param, 0, sizeof param);
    param.nValue1 = speed;
    const bool ok = m_ptz(hLogin, 1, code, &param, nullptr, 0, false);
    if (journal.isEmpty()) {
        QVERIFY(!ok);
        QVERIFY(m_keyFrame(hLogin, 1, 0));   // a later request, to know the device saw everything before it
        QVERIFY(m_sim.WaitForJournal("dvr", "keyframe 1 main"));
        for (const QString &line : m_sim.Journal("dvr"))
            QVERIFY2(!line.startsWith("ptz"), qPrintable(line));
    } else {
        QVERIFY(ok);
        QVERIFY2(m_sim.WaitForJournal("dvr", journal), qPrintable(m_sim.Journal("dvr").join(" | ")));
    }
    m_logout(hLogin);
}

void TestRowanDevsim::lanSearchFillsRows()
{
    std::vector<SearchRow> rows(KOVO_SEARCH_MAX_ROWS);
    // Bytes the search does not write keep the value 0xEE, which the checks at the end of this
    // test use to tell untouched fields and rows from filled ones.
    memset(rows.data(), 0xEE, rows.size() * sizeof(SearchRow));
    int count = -1;
    QVERIFY(m_search(rows.data(), &count, 2000));
    // Three devices in kConfig are of make rowan. The dvr and nvr must be found, as checked below,
    // while the third, which an earlier test took away and brought back, may be missing.
    QVERIFY2(count >= 2 && count <= 3, qPrintable(QString::number(count)));
    QMap<QByteArray, int> byMac;
    for (int i = 0; i < count; ++i)
        byMac.insert(QByteArray(rows[size_t(i)].szMac), i);
    QVERIFY(!byMac.contains("00:1a:2b:00:00:04"));   // another make's device
    QVERIFY(byMac.contains("00:1a:2b:00:00:01"));
    QVERIFY(byMac.contains("00:1a:2b:00:00:02"));
    const SearchRow &dvr = rows[size_t(byMac["00:1a:2b:00:00:01"])];
    QCOMPARE(QString::fromLatin1(dvr.szIp), m_sim.DeviceAddress("dvr"));
    QCOMPARE(dvr.nPort, m_sim.DevicePort("dvr"));
    QCOMPARE(dvr.nDevType, int(KOVO_DEV_DVR));
    QCOMPARE(dvr.nFactory, 1);
    QCOMPARE(QByteArray(dvr.szUser), QByteArray("admin"));
    // Compares all 64 bytes, not just the string, so leftovers behind the terminator would fail
    // too.
    QCOMPARE(QByteArray(dvr.szPassword, 64), QByteArray(64, '\0'));
    QCOMPARE(uchar(dvr.szName[0]), uchar(0xEE));
    QCOMPARE(dvr.net.nPort, m_sim.DevicePort("dvr"));
    const SearchRow &nvr = rows[size_t(byMac["00:1a:2b:00:00:02"])];
    QCOMPARE(QByteArray(nvr.szIp), QByteArray("127.0.0.12"));
    QCOMPARE(nvr.nDevType, int(KOVO_DEV_NVR));
    // Rows past count must stay as the caller left them. One byte of each, at offset 100, is
    // sampled.
    for (size_t i = size_t(count); i < rows.size(); ++i)
        QCOMPARE(uchar(reinterpret_cast<const char *>(&rows[i])[100]), uchar(0xEE));
}

void TestRowanDevsim::talkEchoesAudio()
{
    const int hLogin = Login("dvr", "1234");
    QVERIFY(hLogin > 0);
    TalkFormat format = {2, 16, 8000, 0};
    TalkSeen seen;
    const int hTalk = m_startTalk(hLogin, &format, &OnTalk, &seen);
    QVERIFY(hTalk > 0);
    QVERIFY(m_sim.WaitForJournal("dvr", "talk-start"));
    QByteArray audio(320, '\0');
    // Neighbouring bytes always differ, so shifted audio is not taken for the echo. Values wrap at
    // a byte: i = 36 gives 252 and i = 37 gives 259, stored as 3.
    for (int i = 0; i < audio.size(); ++i)
        audio[i] = char(i * 7);
    QCOMPARE(m_sendTalk(hTalk, reinterpret_cast<unsigned char *>(audio.data()), audio.size()), 1);
    auto echoed = [&] {
        std::lock_guard<std::mutex> lock(seen.lock);
        return seen.audio.contains(audio);
    };
    WAIT_VERIFY(echoed());
    {
        // The talk is still open here, so OnTalk may yet write to seen.
        std::lock_guard<std::mutex> lock(seen.lock);
        QCOMPARE(seen.handle, hTalk);
    }
    // A null buffer with a length is refused with 0, and the session must survive that: the stop
    // below still succeeds.
    QCOMPARE(m_sendTalk(hTalk, nullptr, 10), 0);
    QVERIFY(m_stopTalk(hTalk, 0) > 0);
    QVERIFY(m_sim.WaitForJournal("dvr", "talk-stop"));
    m_logout(hLogin);
}

void TestRowanDevsim::clockSyncWritesLocalTime()
{
    const int hLogin = Login("dvr", "1234");
    QVERIFY(hLogin > 0);
    // Taken before the call, so the difference measured below covers the whole round trip to the
    // device.
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(m_syncTime(hLogin));
    QVERIFY(m_sim.WaitForJournal("dvr", "config-set wirecore.45 -1 32"));
    const QStringList answer = m_sim.Command("config dvr wirecore.45 -1");
    QVERIFY(!answer.isEmpty() && answer.last().startsWith("OK "));
    // Skips the three characters of "OK " and turns the hex text that follows into bytes.
    const QByteArray block = QByteArray::fromHex(answer.last().mid(3).trimmed().toLatin1());
    QCOMPARE(block.size(), 32);
    // Eight ints fill the 32 bytes: year, month, day, a zero, hour, minute, second and another
    // zero. QDateTime builds local time from them, the same basis as before, so a device sent UTC
    // would be off by the zone's offset.
    int t[8];
    memcpy(t, block.constData(), sizeof t);
    QCOMPARE(t[3], 0);
    QCOMPARE(t[7], 0);
    const QDateTime sent(QDate(t[0], t[1], t[2]), QTime(t[4], t[5], t[6]));
    QVERIFY2(qAbs(before.secsTo(sent)) <= 60, qPrintable(sent.toString(Qt::ISODate)));
    m_logout(hLogin);
}

void TestRowanDevsim::portrelayLoginReusesMapping()
{
    const QString relayLib = QFileInfo(QStringLiteral(ROWAN_PLUGIN_PATH)).absolutePath() + "/libPortrelay.so";
    if (!QFileInfo::exists(relayLib))
        QSKIP("libPortrelay.so is not built beside the plug-in");
    // The relay server has to be set before the first port relay login. Its port is the
    // simulator's control port.
    QVERIFY(m_initServer("127.0.0.1", m_sim.ControlPort(), "relayuser", "relaypw", 3));
    DevInfo info = {};
    // Calls the export directly, because the Login helper is fixed to direct mode. The device is
    // given by name with port 0, not by address.
    const int first = m_login("dvr", 0, "admin", "1234", &info, KOVO_LOGIN_PORTRELAY);
    QVERIFY(first > 0);
    QCOMPARE(info.nChannels, 4);
    // A second login while the first is held returns the same handle, so the single logout further
    // down ends both.
    QCOMPARE(m_login("dvr", 0, "admin", "1234", &info, KOVO_LOGIN_PORTRELAY), first);

    Live live;
    int error = 0;
    const int hStream = m_startLive(first, 0, 0, 0, &OnLive, &live, &error);
    QVERIFY(hStream > 0);
    WAIT_VERIFY(live.frames >= 3);
    QVERIFY(m_stopLive(hStream, 0, 0));
    QCOMPARE(m_logout(first), 1);

    // After logout the mapping is gone; the next login makes a new one.
    const int again = m_login("dvr", 0, "admin", "1234", &info, KOVO_LOGIN_PORTRELAY);
    QVERIFY(again > 0);
    m_logout(again);
    // Tried only after the logout, when no login is held that could be reused in place of a
    // password check.
    QCOMPARE(m_login("dvr", 0, "admin", "wrong", &info, KOVO_LOGIN_PORTRELAY), 0);
    QCOMPARE(m_login("no-such-device", 0, "admin", "1234", &info, KOVO_LOGIN_PORTRELAY), 0);
}

QTEST_GUILESS_MAIN(TestRowanDevsim)
#include "tst_rowandevsim.moc"
