// The Maple and Cedar plug-ins with their SDK stand-ins and Framesplit against simulated devices: login, framed
// live video decoded by play library 12 from the stream and from a file, adapterprobe, talk echo, channel names,
// the network block, PTZ, alarms, a device going away, and the LAN search.
#include "adapterprobe.h"
#include "devsimfixture.h"
#include "kovodevsim.h"
#include "kovointerface.h"
#include "playapi.h"
#include "../statewait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

using SdkTestKit::BindExport;

namespace {

// Three simulated devices on their own loopback addresses. Ports are given as 0 here, and the
// tests ask DevicePort for the one in use. The recorder has 2 channels plus 2 IP channels, which
// login must report as 4. The rowan device is there to be turned down: Maple must refuse its login
// and the LAN search must leave it out. The escaped bytes are the UTF-8 form of the name
// channelNamesComeBackAsUtf8 compares with.
const char *kConfig =
    "[device ipc]\n"
    "make = maple\n"
    "address = 127.0.0.51:0\n"
    "password = 12345\n"
    "kind = IPC\n"
    "type-code = 31\n"
    "channels = 4\n"
    "alarm-inputs = 2\n"
    "alarm-outputs = 1\n"
    "type-text = MP-IPC-F22\n"
    "channel-name = 0 \xe4\xb8\xad\xe6\x96\x87\xe5\xa4\xa7\xe9\x97\xa8\n"
    "channel-name = 1 Gate\n"
    "[device nvr]\n"
    "make = maple\n"
    "address = 127.0.0.52:0\n"
    "password = 12345\n"
    "kind = NVR\n"
    "type-code = 20\n"
    "channels = 2\n"
    "ip-channels = 2\n"
    "type-text = MP-NVR0204\n"
    "[device maker]\n"
    "make = rowan\n"
    "address = 127.0.0.53:0\n"
    "password = 12345\n";

// One loaded plug-in with its entry points. Maple and Cedar export the same names, so calls go
// through a table per library instead of being linked.
struct Adapter {
    void *lib = nullptr;
    PFN_Kovo_InitSDK init = nullptr;
    PFN_Kovo_LoginDevice login = nullptr;
    PFN_Kovo_Logout logout = nullptr;
    PFN_Kovo_StartRealPlay startLive = nullptr;
    PFN_Kovo_StopRealPlay stopLive = nullptr;
    PFN_Kovo_StartTalk startTalk = nullptr;
    PFN_Kovo_SendTalkData sendTalk = nullptr;
    PFN_Kovo_StopTalk stopTalk = nullptr;
    PFN_Kovo_GetDevConfig getConfig = nullptr;
    PFN_Kovo_SetDevConfig setConfig = nullptr;
    PFN_Kovo_SendPtzCtrl ptz = nullptr;
    PFN_Kovo_SetMessageCallback setCallback = nullptr;
    PFN_Kovo_SearchDevice search = nullptr;
};

// Play library 12, loaded on its own (its names are the plain play library's).
struct FramedPlayer {
    void *lib = nullptr;
    // decltype takes the signatures from playapi.h without calling or linking the functions, so a
    // changed prototype changes these pointers too.
    decltype(&PlayApi_OpenStreamEx) openStream = nullptr;
    decltype(&PlayApi_OpenFileEx) openFile = nullptr;
    decltype(&PlayApi_StartPlay) start = nullptr;
    decltype(&PlayApi_InputData) input = nullptr;
    decltype(&PlayApi_StopPlay) stop = nullptr;
    decltype(&PlayApi_CloseStream) closeStream = nullptr;
    decltype(&PlayApi_CloseFile) closeFile = nullptr;
};

// Context that OnLive and OnDecoded fill while the test thread watches it. The counters are
// atomic, but framed needs the lock. It lives on the test's stack, so the stream has to be stopped
// before it goes out of scope.
struct Live {
    std::mutex lock;
    QByteArray framed;          // everything the data callback gave, in order
    std::atomic<int> keyHeaders{0};
    std::atomic<int> blocks{0};
    std::atomic<int> decoded{0};
    std::atomic<int> width{0};
    // While this is -1, OnLive only counts and stores; from 0 up it also feeds that port of the
    // play library.
    std::atomic<int> port{-1};
    // Has to be set before port leaves -1, because OnLive uses it without a null check.
    FramedPlayer *player = nullptr;
};

// Takes live blocks from a plug-in: counts them, keeps their bytes for the file test, and passes
// them on with their type when a player port is set.
void OnLive(int, int type, unsigned char *data, int len, void *user)
{
    Live *live = static_cast<Live *>(user);
    if (type == 1)
        live->keyHeaders++;
    live->blocks++;
    {
        std::lock_guard<std::mutex> lock(live->lock);
        // The size is tested before the append, so the buffer can pass 8 MiB by one block. Once it
        // is full nothing more is added, so what is kept is an unbroken run from the start of the
        // stream, which can be written out as a file.
        if (live->framed.size() < 8 * 1024 * 1024)
            live->framed.append(reinterpret_cast<const char *>(data), len);
    }
    // Called after the lock is released, so decoding does not hold up a reader of framed.
    if (live->port >= 0)
        live->player->input(live->port, reinterpret_cast<const char *>(data), len, type);
}

// Serves stream and file playback alike. The width is stored before the counter goes up, so a test
// that has seen decoded rise can read a width that is already set.
void OnDecoded(int, const char *, int, int width, int, int, int, void *user)
{
    Live *live = static_cast<Live *>(user);
    live->width = width;
    live->decoded++;
}

// The alarm and disconnect callbacks are registered with a null user pointer, so their results go
// into these globals, both guarded by this lock.
std::mutex g_lock;
QList<QVector<int>> g_alarms;        // login, type, length, flag of channel 2
QList<QVector<int>> g_disconnects;   // login, value 1, value 2

// Flags are indexed by channel. An array of two bytes or fewer has no entry for channel 2 and is
// recorded as -1, which neither expected value, 1 or 0, can match.
void OnAlarm(int login, int type, unsigned char *flags, int len, void *)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_alarms.append({login, type, len, len > 2 ? flags[2] : -1});
}

void OnDisconnect(int login, int v1, int v2, void *)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_disconnects.append({login, v1, v2});
}

// Collects the audio that comes back during a talk; OnTalk appends to it under the lock.
struct TalkSeen {
    std::mutex lock;
    QByteArray audio;
};

// Appends instead of replacing, so an echo that arrives in several pieces still adds up to the
// bytes sent.
void OnTalk(int, unsigned char *data, int len, unsigned char, void *user)
{
    TalkSeen *seen = static_cast<TalkSeen *>(user);
    std::lock_guard<std::mutex> lock(seen->lock);
    seen->audio.append(reinterpret_cast<const char *>(data), len);
}

// Stops a stream when a check fails half-way, so no delivery reaches a context that has gone.
struct StreamGuard {
    // QVERIFY and QCOMPARE return from the test function when they fail, which would skip an
    // explicit stop. The guard is declared after the Live it serves, so it is destroyed first and
    // the context still exists while the stream stops. A test that stops the stream itself first
    // sets stream to 0, so that the stop is not made twice.
    PFN_Kovo_StopRealPlay stop;
    int stream;
    ~StreamGuard()
    {
        if (stream > 0)
            stop(stream, 0, 0);
    }
};

// Loads a plug-in and looks up its exports by name. RTLD_LOCAL keeps the equal names of the two
// plug-ins out of the global symbol scope, and RTLD_NOW makes an unresolved symbol fail here
// instead of in the middle of a test.
bool LoadAdapter(const char *path, Adapter *a)
{
    a->lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!a->lib)
        return false;
    BindExport(a->lib, "Kovo_InitSDK", &a->init);
    BindExport(a->lib, "Kovo_LoginDevice", &a->login);
    BindExport(a->lib, "Kovo_Logout", &a->logout);
    BindExport(a->lib, "Kovo_StartRealPlay", &a->startLive);
    BindExport(a->lib, "Kovo_StopRealPlay", &a->stopLive);
    BindExport(a->lib, "Kovo_StartTalk", &a->startTalk);
    BindExport(a->lib, "Kovo_SendTalkData", &a->sendTalk);
    BindExport(a->lib, "Kovo_StopTalk", &a->stopTalk);
    BindExport(a->lib, "Kovo_GetDevConfig", &a->getConfig);
    BindExport(a->lib, "Kovo_SetDevConfig", &a->setConfig);
    BindExport(a->lib, "Kovo_SendPtzCtrl", &a->ptz);
    BindExport(a->lib, "Kovo_SetMessageCallback", &a->setCallback);
    BindExport(a->lib, "Kovo_SearchDevice", &a->search);
    return a->init && a->login && a->search;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for its namesake. The simulator, both plug-ins and the player are set up once
// and shared, while the tests that need a session log in and out themselves. Because the journals
// are shared too, a test that could match an older entry clears the journal first.
class TestMapleDevsim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginReportsDevice();
    void streamCodesReachDevice_data();
    void streamCodesReachDevice();
    void liveDecodesInPlayLibrary12();
    void adapterProbeCountsFrames_data();
    void adapterProbeCountsFrames();
    void talkEchoes();
    void channelNamesComeBackAsUtf8_data();
    void channelNamesComeBackAsUtf8();
    void networkBlockRoundTrip();
    void ptzReachesDevice();
    void alarmsAndDeviceGoingAway();
    void lanSearch();

private:
    // Returns the login handle, above 0 on success and 0 on refusal. The default password is the
    // one in kConfig, and info is needed only by a test that looks at the device's answer.
    int Login(Adapter &a, const QString &device, const char *password = "12345", DevInfo *info = nullptr);

    CDevsimFixture m_sim;
    Adapter m_maple;
    Adapter m_cedar;
    FramedPlayer m_player;
    QString m_oldFolder;
};

// The devices must be running before anything logs in, and the folder must be changed before the
// plug-ins start. If a check fails here, Qt Test runs none of the tests but still calls
// cleanupTestCase.
void TestMapleDevsim::initTestCase()
{
    QVERIFY2(m_sim.Start(QString::fromUtf8(kConfig)), qPrintable(m_sim.Error()));
    // Framesplit is found below the current folder, as in the program.
    m_oldFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QStringLiteral(RUN_BIN_DIR)));
    QVERIFY2(LoadAdapter(MAPLE_PLUGIN_PATH, &m_maple), dlerror());
    QVERIFY2(LoadAdapter(CEDAR_PLUGIN_PATH, &m_cedar), dlerror());
    // These numbers say which make each plug-in stands for. They return as nFactory in lanSearch,
    // and adapterProbeCountsFrames passes the same two to the probe.
    QVERIFY(m_maple.init(3));
    QVERIFY(m_cedar.init(11));
    m_player.lib = dlopen(PLAYFRAMED_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_player.lib, dlerror());
    BindExport(m_player.lib, "PlayApi_OpenStreamEx", &m_player.openStream);
    BindExport(m_player.lib, "PlayApi_OpenFileEx", &m_player.openFile);
    BindExport(m_player.lib, "PlayApi_StartPlay", &m_player.start);
    BindExport(m_player.lib, "PlayApi_InputData", &m_player.input);
    BindExport(m_player.lib, "PlayApi_StopPlay", &m_player.stop);
    BindExport(m_player.lib, "PlayApi_CloseStream", &m_player.closeStream);
    BindExport(m_player.lib, "PlayApi_CloseFile", &m_player.closeFile);
    // Checks the pointers before use, so a missing export shows up here and not as a call through
    // null in a later test.
    QVERIFY(m_player.openStream && m_player.openFile && m_player.input && m_player.closeFile);
}

// The pointer is tested because this also runs after a failed initTestCase, when Maple may not
// have been loaded. The callbacks are taken off before the simulator stops, so that stopping the
// devices is not reported to them.
void TestMapleDevsim::cleanupTestCase()
{
    if (m_maple.setCallback) {
        m_maple.setCallback(KOVO_MSG_ALARM, nullptr, nullptr);
        m_maple.setCallback(KOVO_MSG_DISCONNECT, nullptr, nullptr);
    }
    m_sim.Stop();
    QDir::setCurrent(m_oldFolder);
}

// The address bytes are a temporary that lives until the login call returns, so the pointer is
// good for the call itself. Without an info from the caller, a zeroed local one takes the answer.
int TestMapleDevsim::Login(Adapter &a, const QString &device, const char *password, DevInfo *info)
{
    DevInfo local = {};
    return a.login(m_sim.DeviceAddress(device).toLatin1().constData(), m_sim.DevicePort(device), "admin", password,
                   info ? info : &local, 0);
}

void TestMapleDevsim::loginReportsDevice()
{
    DevInfo info = {};
    const int login = Login(m_maple, "ipc", "12345", &info);
    QVERIFY(login > 0);
    QCOMPARE(info.nDevType, 4);   // type code 31
    QCOMPARE(info.nChannels, 4);
    QCOMPARE(info.nDisks, 4);     // the channel count, for type 4
    QCOMPARE(info.nAlarmIn, 2);
    QCOMPARE(info.nAlarmOut, 1);
    // No test asks for alarms explicitly: logging in makes the plug-in subscribe by itself.
    QVERIFY(m_sim.WaitForJournal("ipc", "subscribe on"));
    DevInfo nvr = {};
    const int second = Login(m_cedar, "nvr", "12345", &nvr);
    QVERIFY(second > 0);
    QCOMPARE(nvr.nDevType, 2);    // type code 20
    // The 2 channels and 2 ip-channels of the recorder added together.
    QCOMPARE(nvr.nChannels, 4);
    QCOMPARE(nvr.nDisks, 2);      // the device block's IP channel count
    DevInfo refused = {};
    // A wrong password gives handle 0, and the reason is found in the info block.
    QCOMPARE(Login(m_maple, "ipc", "wrong", &refused), 0);
    QCOMPARE(refused.nLoginError, int(KOVO_LOGIN_ERROR_PASSWORD));
    QCOMPARE(Login(m_maple, "maker"), 0);   // another make's device
    QCOMPARE(m_cedar.logout(second), 1);
    QCOMPARE(m_maple.logout(login), 1);
    QVERIFY(m_sim.WaitForJournal("ipc", "logout"));
}

// The stream type picks both the stream and the channel asked of the device. Types 0 and 4 ask for
// the main stream of the given channel. Type 6 on channel 3 becomes the sub stream of channel 2.
// The device has 4 channels, numbered 0 to 3, so channel 4 must be refused; its empty journal text
// marks that expectation.
void TestMapleDevsim::streamCodesReachDevice_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("streamType");
    QTest::addColumn<QString>("journal");
    QTest::newRow("type 0") << 1 << 0 << "stream-start 1 main";
    QTest::newRow("type 4") << 3 << 4 << "stream-start 3 main";
    QTest::newRow("type 6: sub stream of channel - 1") << 3 << 6 << "stream-start 2 sub";
    QTest::newRow("channel 4 refused") << 4 << 0 << QString();
}

void TestMapleDevsim::streamCodesReachDevice()
{
    QFETCH(int, channel);
    QFETCH(int, streamType);
    QFETCH(QString, journal);
    const int login = Login(m_maple, "ipc");
    QVERIFY(login > 0);
    // Cleared after the login, so a stream-start from an earlier row cannot satisfy the wait
    // below.
    QVERIFY(m_sim.ClearJournal("ipc"));
    Live live;
    int error = 0;
    StreamGuard guard{m_maple.stopLive, m_maple.startLive(login, channel, streamType, 0, &OnLive, &live, &error)};
    const int stream = guard.stream;
    if (journal.isEmpty()) {
        // A refused start returns 0, which also leaves the guard with nothing to stop.
        QCOMPARE(stream, 0);
    } else {
        QVERIFY(stream > 0);
        QVERIFY(m_sim.WaitForJournal("ipc", journal));
        // The journal shows only that the request arrived; a key frame header shows that video
        // came back through the plug-in.
        WAIT_VERIFY(live.keyHeaders > 0);
        // Disarms the guard before the explicit stop, which returns only when deliveries have
        // ended. The block count is read after that and must be unchanged 200 ms later.
        guard.stream = 0;
        QVERIFY(m_maple.stopLive(stream, 0, 0));
        const int after = live.blocks;
        QThread::msleep(200);
        QCOMPARE(live.blocks.load(), after);   // nothing once the stop has returned
    }
    QCOMPARE(m_maple.logout(login), 1);
}

// Runs video from the recorder through Cedar into the play library, then writes the same bytes to
// a file and plays that. The first half covers blocks handed over with their type, the second
// covers bytes that must explain themselves.
void TestMapleDevsim::liveDecodesInPlayLibrary12()
{
    const int login = Login(m_cedar, "nvr");
    QVERIFY(login > 0);
    Live live;
    live.player = &m_player;
    const int port = 6;
    QVERIFY(m_player.openStream(port, 1 << 20, PLAYAPI_STREAM_LIVE, &OnDecoded, 0, &live));
    QVERIFY(m_player.start(port, nullptr));
    // Set only after the port is open and started, and before the stream begins, so the first
    // block already has a player to go to.
    live.port = port;
    int error = 0;
    // Channel 3 is the last of the recorder's four and exists only because the IP channels are
    // counted in.
    StreamGuard guard{m_cedar.stopLive, m_cedar.startLive(login, 3, 0, 0, &OnLive, &live, &error)};
    const int stream = guard.stream;
    QVERIFY(stream > 0);
    WAIT_VERIFY(live.decoded >= 5 && live.keyHeaders >= 1);
    guard.stream = 0;
    QVERIFY(m_cedar.stopLive(stream, 0, 0));
    // The stream has stopped, so no callback is using the port any more, and it can be taken away
    // and then closed.
    live.port = -1;
    QCOMPARE(live.width.load(), 352);
    m_player.stop(port);
    m_player.closeStream(port);
    QCOMPARE(m_cedar.logout(login), 1);

    // What the callback gave, as a file: play library 12 opens the video it holds.
    QTemporaryDir dir;
    QFile file(dir.filePath("live.dav"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    {
        std::lock_guard<std::mutex> lock(live.lock);
        // A live stream may begin with other frames before its first key frame.
        QCOMPARE(live.framed.left(3), QByteArray("\x00\x00\x01", 3));
        // The explicit lengths matter: built from the pointer alone, these arrays would end at
        // their first zero byte and be empty.
        QVERIFY(live.framed.contains(QByteArray("\x00\x00\x01\xFD", 4)));
        file.write(live.framed);
    }
    // Closing writes out what is still buffered before the play library opens the file by name.
    file.close();
    // A fresh context, so that the frame count and width can come only from the file and not from
    // the live part.
    Live played;
    QVERIFY(m_player.openFile(port, file.fileName().toUtf8().constData(), nullptr, &OnDecoded, &played));
    QVERIFY(m_player.start(port, nullptr));
    WAIT_VERIFY(played.decoded >= 3);
    QCOMPARE(played.width.load(), 352);
    m_player.stop(port);
    QVERIFY(m_player.closeFile(port));
}

void TestMapleDevsim::adapterProbeCountsFrames_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("factory");
    QTest::newRow("Maple") << QStringLiteral(MAPLE_PLUGIN_PATH) << "3";
    QTest::newRow("Cedar") << QStringLiteral(CEDAR_PLUGIN_PATH) << "11";
}

// Runs the separate probe program against the camera, so the plug-in is loaded and used by another
// process. The last argument is the factory number that matches the plug-in.
void TestMapleDevsim::adapterProbeCountsFrames()
{
    QFETCH(QString, plugin);
    QFETCH(QString, factory);
    QString out;
    // Listens until ten frames with data type 1 among them have come, for at most 60 s.
    if (!SdkTestKit::ProbeCountsFrames(QStringLiteral(ADAPTERPROBE_PATH),
                                       {plugin, m_sim.DeviceAddress("ipc"), QString::number(m_sim.DevicePort("ipc")),
                                        "admin", "12345", "60", "0", "0", factory},
                                       &out, QStringLiteral(RUN_BIN_DIR), {1}))
        return;
    QVERIFY2(out.contains("data type 1:"), qPrintable(out));
}

// The simulated device sends talk audio back, so one call checks both directions: what sendTalk
// delivers must come back unchanged through OnTalk.
void TestMapleDevsim::talkEchoes()
{
    const int login = Login(m_maple, "ipc");
    QVERIFY(login > 0);
    TalkSeen seen;
    TalkFormat format = {14, 8, 8000, 0};
    const int talk = m_maple.startTalk(login, &format, &OnTalk, &seen);
    QVERIFY(talk > 0);
    QVERIFY(m_sim.WaitForJournal("ipc", "talk-start"));
    // Stepping by 7 makes 256 different byte values before the pattern repeats (index 37 gives
    // 259, stored as 3), so lost, doubled or swapped pieces show up in the comparison.
    QByteArray audio(320, 'a');
    for (int i = 0; i < audio.size(); ++i)
        audio[i] = char(i * 7);
    QCOMPARE(m_maple.sendTalk(talk, reinterpret_cast<unsigned char *>(audio.data()), audio.size()), 320);
    // Waits for the total size and not for a first delivery, as the echo may come in parts; the
    // exact comparison follows.
    WAIT_VERIFY(([&] { std::lock_guard<std::mutex> l(seen.lock); return seen.audio.size() >= audio.size(); })());
    {
        std::lock_guard<std::mutex> lock(seen.lock);
        QCOMPARE(seen.audio, audio);
    }
    QCOMPARE(m_maple.stopTalk(talk, 0), 1);
    QVERIFY(m_sim.WaitForJournal("ipc", "talk-stop"));
    QCOMPARE(m_maple.logout(login), 1);
}

void TestMapleDevsim::channelNamesComeBackAsUtf8_data()
{
    QTest::addColumn<int>("channel");
    QTest::newRow("channel 0") << 0;
    // What the login module asks for: every channel, never the device's firmware and type texts.
    QTest::newRow("all channels") << -1;
}

// Both rows expect the same names, so asking for channel 0 must fill in the other channels as
// well.
void TestMapleDevsim::channelNamesComeBackAsUtf8()
{
    QFETCH(int, channel);
    const int login = Login(m_maple, "ipc");
    QVERIFY(login > 0);
    ChannelNameBlock block;
    // Filled with a non-zero byte so that a field the plug-in leaves untouched cannot pass for an
    // empty or finished string.
    std::memset(&block, 0x7f, sizeof block);
    QVERIFY(m_maple.getConfig(login, 1, channel, nullptr, &block, 1000, 0, false));
    QCOMPARE(QString::fromUtf8(block.entries[0].szName), QString::fromUtf8("中文大门"));
    QCOMPARE(QByteArray(block.entries[1].szName), QByteArray("Gate"));
    // kConfig names only channels 0 and 1. Index 2 gets a name made from its number counted from
    // 1, and index 4, past the last of the four channels, must be empty.
    QCOMPARE(QByteArray(block.entries[2].szName), QByteArray("CH3"));
    QCOMPARE(QByteArray(block.entries[4].szName), QByteArray());
    TalkFormatList formats;
    QVERIFY(m_maple.getConfig(login, 2, 0, nullptr, &formats, 1000, 0, false));
    QCOMPARE(formats.nCount, 2);
    QCOMPARE(formats.formats[0].nSampleRate, 8000);
    QCOMPARE(m_maple.logout(login), 1);
}

// Reads the block, changes two fields and writes it back, so the other settings return to the
// device as they were read.
void TestMapleDevsim::networkBlockRoundTrip()
{
    const int login = Login(m_maple, "ipc");
    QVERIFY(login > 0);
    VG_NET_CONFIGURE block;
    std::memset(&block, 0, sizeof block);
    QVERIFY(m_maple.getConfig(login, 41, 0, nullptr, &block, 1000, 0, false));
    QCOMPARE(QByteArray(block.szIp), m_sim.DeviceAddress("ipc").toLatin1());
    QCOMPARE(block.nPort, m_sim.DevicePort("ipc"));
    QCOMPARE(block.nValid, 1);
    std::strcpy(block.szGateway, "127.0.0.9");
    block.bySwitch[0] = 1;
    QVERIFY(m_sim.ClearJournal("ipc"));
    QVERIFY(m_maple.setConfig(login, 41, 0, &block, 0, false));
    QVERIFY(m_sim.WaitForJournal("ipc", "config-set maple.net 0 1852"));
    // A second, zeroed block, so the new gateway can be found in it only if the device kept it and
    // gave it back.
    VG_NET_CONFIGURE again;
    std::memset(&again, 0, sizeof again);
    QVERIFY(m_maple.getConfig(login, 41, 0, nullptr, &again, 1000, 0, false));
    QCOMPARE(QByteArray(again.szGateway), QByteArray("127.0.0.9"));
    QCOMPARE(m_maple.logout(login), 1);
}

// Checks how the plug-in translates PTZ commands, by what the device logs. Command 0 on channel 2
// goes out as 0, and the value 6 is not sent as it stands: the journal shows 4. With byStop set,
// command 14 goes out as 13.
void TestMapleDevsim::ptzReachesDevice()
{
    const int login = Login(m_maple, "ipc");
    QVERIFY(login > 0);
    QVERIFY(m_sim.ClearJournal("ipc"));
    PtzParam param = {};
    param.nValue1 = 6;
    QVERIFY(m_maple.ptz(login, 2, 0, &param, nullptr, 0, false));
    QVERIFY(m_sim.WaitForJournal("ipc", "ptz 2 0 0 4 0 0"));
    param.byStop = 1;
    QVERIFY(m_maple.ptz(login, 2, 14, &param, nullptr, 0, false));
    QVERIFY(m_sim.WaitForJournal("ipc", "ptz 2 13 0 6 96 0"));
    // A command the plug-in does not carry out is reported by a false result.
    QVERIFY(!m_maple.ptz(login, 2, 10, &param, nullptr, 0, false));
    QCOMPARE(m_maple.logout(login), 1);
}

// The result lists are global, so they are emptied first. The callbacks are set before the login
// so that no early event is missed, and the alarm is raised only once the device has logged the
// subscription, as it would have nobody to send it to before that.
void TestMapleDevsim::alarmsAndDeviceGoingAway()
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_alarms.clear();
        g_disconnects.clear();
    }
    m_maple.setCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), nullptr);
    m_maple.setCallback(KOVO_MSG_DISCONNECT, reinterpret_cast<void *>(&OnDisconnect), nullptr);
    const int login = Login(m_maple, "nvr");
    QVERIFY(login > 0);
    QVERIFY(m_sim.WaitForJournal("nvr", "subscribe on"));
    QVERIFY(m_sim.Alarm("nvr", "motion", 2, true));
    WAIT_VERIFY(([&] { std::lock_guard<std::mutex> l(g_lock); return !g_alarms.isEmpty(); })());
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Type 1 for motion, four flags for the recorder's 2 + 2 channels, and the flag of channel
        // 2 set. When the motion ends, the same report comes with the flag at 0.
        QCOMPARE(g_alarms.first(), QVector<int>({login, 1, 4, 1}));
    }
    QVERIFY(m_sim.Alarm("nvr", "motion", 2, false));
    WAIT_VERIFY(([&] { std::lock_guard<std::mutex> l(g_lock); return g_alarms.size() >= 2; })());
    {
        std::lock_guard<std::mutex> lock(g_lock);
        QCOMPARE(g_alarms[1], QVector<int>({login, 1, 4, 0}));
    }
    QVERIFY(m_sim.Away("nvr"));
    WAIT_VERIFY(([&] { std::lock_guard<std::mutex> l(g_lock); return !g_disconnects.isEmpty(); })());
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // A lost device is reported with its login, a 0 and its port.
        QCOMPARE(g_disconnects.first(), QVector<int>({login, 0, m_sim.DevicePort("nvr")}));
    }
    // The devices are shared, and lanSearch, which runs next, expects the recorder to answer.
    QVERIFY(m_sim.Back("nvr"));
    m_maple.logout(login);
    m_maple.setCallback(KOVO_MSG_ALARM, nullptr, nullptr);
    m_maple.setCallback(KOVO_MSG_DISCONNECT, nullptr, nullptr);
}

// Runs the same search through both plug-ins, which must find the same two devices and differ only
// in the factory number and the name they give.
void TestMapleDevsim::lanSearch()
{
    for (Adapter *a : {&m_maple, &m_cedar}) {
        std::vector<SearchRow> rows(KOVO_SEARCH_MAX_ROWS);
        int count = 0;
        QVERIFY(a->search(rows.data(), &count, 1500));
        // Three devices are running, but the rowan one must not be listed.
        QCOMPARE(count, 2);
        // Keyed by address because the order of the answers is not fixed. A missing device gives a
        // null pointer, which is checked before use. The pointers lead into rows, which must not
        // be resized while they are in use.
        QMap<QByteArray, const SearchRow *> byAddress;
        for (int i = 0; i < count; ++i)
            byAddress[rows[size_t(i)].szIp] = &rows[size_t(i)];
        const SearchRow *ipc = byAddress.value(m_sim.DeviceAddress("ipc").toLatin1());
        const SearchRow *nvr = byAddress.value(m_sim.DeviceAddress("nvr").toLatin1());
        QVERIFY(ipc && nvr);
        // The search numbers types differently from the login: the camera is 2 here and 4 there,
        // the recorder 4 here and 2 there.
        QCOMPARE(ipc->nDevType, 2);   // "IP" in the type text
        QCOMPARE(nvr->nDevType, 4);   // "NVR"
        QCOMPARE(ipc->nPort, m_sim.DevicePort("ipc"));
        QCOMPARE(QByteArray(ipc->szUser), QByteArray("admin"));
        QCOMPARE(QByteArray(ipc->szPassword), QByteArray("pelto"));
        const bool cedar = a == &m_cedar;
        QCOMPARE(ipc->nFactory, cedar ? 11 : 3);
        // Cedar gives the device's own name, while Maple puts the address in its place.
        QCOMPARE(QByteArray(ipc->szName), cedar ? QByteArray("ipc") : m_sim.DeviceAddress("ipc").toLatin1());
    }
}

// Makes a main with an event loop but no GUI, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestMapleDevsim)
#include "tst_mapledevsim.moc"
