// The Spruce plug-in with its TEKSDK stand-in against simulated devices: the
// exports, login answers, live H.264 through RTP and the reassembly (in order,
// reordered, duplicated, with a lost packet), key frames, PTZ into the device's
// journal, adapterprobe, and the frames decoded by play library 12.
#include "avfixture.h"
#include "adapterprobe.h"
#include "devsimfixture.h"
#include "framecollector.h"
#include "commonexports.h"
#include "kovodevsim.h"
#include "kovointerface.h"
#include "playapi.h"
#include "../statewait.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <atomic>
#include <dlfcn.h>
#include <mutex>

using SdkTestKit::BindExport;

class TestSpruceDevsim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void exactlyTheCommonExports();
    // Expects the first handle given out after init, so no slot that logs in may be declared above
    // it: Qt Test runs the slots in the order of declaration.
    void loginReportsDevice();
    void loginSwitches_data();
    void loginSwitches();
    void liveFrames_data();
    void liveFrames();
    void lostPacketResumesAtKeyFrame();
    void decodesInPlayLibrary12();
    void keyFramesAndSubStream();
    void ptzReachesDevice_data();
    void ptzReachesDevice();
    void adapterProbeCountsFrames();
    void uninitStartsAfresh();

private:
    // Returns the plug-in's handle, or 0 when the login is refused. A caller that wants the
    // device's data or the reason of a refusal passes info.
    int Login(const QString &device, const char *password = "4321", DevInfo *info = nullptr);
    void Switches(const char *text) { m_switches(text); }

    CDevsimFixture m_sim;
    void *m_lib = nullptr;
    void (*m_switches)(const char *) = nullptr;
    PFN_Kovo_InitSDK m_init = nullptr;
    PFN_Kovo_UnInitSDK m_uninit = nullptr;
    PFN_Kovo_LoginDevice m_login = nullptr;
    PFN_Kovo_Logout m_logout = nullptr;
    PFN_Kovo_StartRealPlay m_startLive = nullptr;
    PFN_Kovo_StopRealPlay m_stopLive = nullptr;
    PFN_Kovo_MakeKeyFrame m_keyFrame = nullptr;
    PFN_Kovo_SendPtzCtrl m_ptz = nullptr;
};

namespace {

// The dvr has channels 0 to 3, so channel 4 is the first that must be refused; cam covers the
// device of a single channel; other is there to be turned down because of its make. The tests ask
// the fixture for a device's port and do not take it from this text.
const char *kConfig =
    "[device dvr]\n"
    "make = spruce\n"
    "address = 127.0.0.61:0\n"
    "password = 4321\n"
    "kind = DVR\n"
    "channels = 4\n"
    "alarm-inputs = 3\n"
    "alarm-outputs = 2\n"
    "fps = 25\n"
    "gop = 25\n"
    "[device cam]\n"
    "make = spruce\n"
    "address = 127.0.0.62:0\n"
    "password = 4321\n"
    "kind = IPC\n"
    "channels = 1\n"
    "[device other]\n"
    "make = larch\n"
    "address = 127.0.0.63:0\n"
    "password = 4321\n";

// What one stream delivered. The plug-in keeps only a raw pointer to it, so it has to outlive the
// stream: stop the stream before the object leaves its scope. The lock guards frames, types and
// calls; the two atomics are written by OnDecoded, which does not take the lock.
struct Live {
    std::mutex lock;
    FrameCollector frames;
    QList<int> types;
    int calls = 0;
    // Play library 12, when the pieces go there too.
    decltype(&PlayApi_InputData) input = nullptr;
    // Below zero nothing is passed on to the player, even when input is set.
    int port = -1;
    std::atomic<int> decoded{0};
    std::atomic<int> width{0};
};

// Called once for each piece, not for each frame; the collector puts the pieces together. The lock
// is held through the hand-over to the player as well, so the pieces reach the player in the order
// in which they were recorded.
void OnLive(int, int type, unsigned char *data, int len, void *user)
{
    Live *live = static_cast<Live *>(user);
    std::lock_guard<std::mutex> lock(live->lock);
    ++live->calls;
    live->types << type;
    live->frames.onFrame(type, data, len);
    if (live->input && live->port >= 0)
        live->input(live->port, reinterpret_cast<const char *>(data), len, type);
}

// Must not take the lock: OnLive holds it while it calls the player's input, so a player that
// decoded inside that call would block for good.
void OnDecoded(int, const char *, int, int width, int, int, int, void *user)
{
    Live *live = static_cast<Live *>(user);
    // Stored before the count is raised, so a test that has seen the count also finds a width.
    live->width = width;
    live->decoded++;
}

// Takes the lock itself. A caller that already holds it would deadlock, since std::mutex is not
// recursive; the tests therefore lock only after their last call of this.
int Frames(Live &live)
{
    std::lock_guard<std::mutex> lock(live.lock);
    return live.frames.frames.size();
}

} // namespace

void TestSpruceDevsim::initTestCase()
{
    QVERIFY2(m_sim.Start(QString::fromLatin1(kConfig)), qPrintable(m_sim.Error()));
    // RTLD_LOCAL keeps the plug-in's symbols out of the global scope, so they can be reached only
    // through this handle, which is why each export is bound by name below.
    m_lib = dlopen(SPRUCE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_lib, dlerror());
    // The stand-in the plug-in loaded from its own folder; the same library, so its test switches reach it.
    const QString sdk = QFileInfo(QStringLiteral(SPRUCE_PLUGIN_PATH)).dir().filePath("libTEKSDK.so");
    void *tek = dlopen(sdk.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(tek, dlerror());
    m_switches = BindExport<void (*)(const char *)>(tek, "TEKSIM_SetSwitches");
    m_init = BindExport<PFN_Kovo_InitSDK>(m_lib, "Kovo_InitSDK");
    m_uninit = BindExport<PFN_Kovo_UnInitSDK>(m_lib, "Kovo_UnInitSDK");
    m_login = BindExport<PFN_Kovo_LoginDevice>(m_lib, "Kovo_LoginDevice");
    m_logout = BindExport<PFN_Kovo_Logout>(m_lib, "Kovo_Logout");
    m_startLive = BindExport<PFN_Kovo_StartRealPlay>(m_lib, "Kovo_StartRealPlay");
    m_stopLive = BindExport<PFN_Kovo_StopRealPlay>(m_lib, "Kovo_StopRealPlay");
    m_keyFrame = BindExport<PFN_Kovo_MakeKeyFrame>(m_lib, "Kovo_MakeKeyFrame");
    m_ptz = BindExport<PFN_Kovo_SendPtzCtrl>(m_lib, "Kovo_SendPtzCtrl");
    // The one null check for these pointers; the slots call through them without looking again.
    QVERIFY(m_switches && m_init && m_uninit && m_login && m_logout && m_startLive && m_stopLive && m_keyFrame && m_ptz);
    QVERIFY(m_init(6));
}

void TestSpruceDevsim::cleanupTestCase()
{
    // Null when the set-up stopped before it was bound.
    if (m_switches)
        Switches("");
    m_sim.Stop();
}

int TestSpruceDevsim::Login(const QString &device, const char *password, DevInfo *info)
{
    return SdkTestKit::LoginDevsim(m_login, m_sim, device, password, info);
}

void TestSpruceDevsim::exactlyTheCommonExports()
{
    // The helper records a failure itself, but it cannot end this slot, hence the return.
    if (!SdkTestKit::CheckCommonExports(QStringLiteral(SPRUCE_PLUGIN_PATH)))
        return;
    auto p2p = BindExport<PFN_KOVO_InitP2PServerAddress>(m_lib, "KOVO_InitP2PServerAddress");
    // The export has to exist for the common set, yet it answers false: this plug-in takes no P2P
    // server.
    QVERIFY(!p2p("127.0.0.1", 1, "u", "p", 0));
}

void TestSpruceDevsim::loginReportsDevice()
{
    DevInfo info = {};
    // A value the login must overwrite; with 0 here the check for 0 below would pass even if the
    // field were never written.
    info.nDevValue = 9;
    const int login = Login("dvr", "4321", &info);
    // The first handle after init. Streams draw on the same count, so the stream started below
    // gets 2001.
    QCOMPARE(login, 2000);
    QCOMPARE(info.nDevType, 1);   // a recorder of four channels
    QCOMPARE(info.nChannels, 4);
    QCOMPARE(info.nAlarmIn, 3);
    QCOMPARE(info.nAlarmOut, 2);
    QCOMPARE(info.nDevValue, 0);
    Live live;
    int error = 0;
    const int stream = m_startLive(login, 0, 0, 0, &OnLive, &live, &error);
    QCOMPARE(stream, 2001);
    QVERIFY(m_stopLive(stream, 0, 0));
    DevInfo refused = {};
    QCOMPARE(Login("dvr", "wrong", &refused), 0);
    QCOMPARE(refused.nLoginError, int(KOVO_LOGIN_ERROR_PASSWORD));
    QCOMPARE(Login("other"), 0);   // another make's device
    error = 0;
    // Channels count from 0, so 4 is one past the last of four. The start returns 0, and the
    // reason comes back through the last argument.
    QCOMPARE(m_startLive(login, 4, 0, 0, &OnLive, &live, &error), 0);   // no such channel
    QCOMPARE(error, -10009);
    QCOMPARE(m_logout(login), 1);
    // The return value alone would not show that the logout went out to the device; its journal
    // does.
    QVERIFY(m_sim.WaitForJournal("dvr", "logout"));
    // A camera of one channel stays a camera.
    DevInfo camera = {};
    const int cameraLogin = Login("cam", "4321", &camera);
    QVERIFY(cameraLogin > 0);
    QCOMPARE(camera.nChannels, 1);
    QCOMPARE(camera.nDevType, 2);
    QCOMPARE(m_logout(cameraLogin), 1);
}

// Of the two negative handles only -1 means failure. A plug-in that tested for less than zero
// would wrongly refuse the second row.
void TestSpruceDevsim::loginSwitches_data()
{
    QTest::addColumn<QString>("switches");
    QTest::addColumn<bool>("success");
    QTest::newRow("-1 fails") << "login=-1" << false;
    QTest::newRow("-2 succeeds") << "login=-2" << true;
}

void TestSpruceDevsim::loginSwitches()
{
    QFETCH(QString, switches);
    QFETCH(bool, success);
    Switches(switches.toLatin1().constData());
    const int login = Login("cam");
    // Replaced before the first check, because a failing check leaves the slot at once and would
    // carry the switch into the next test.
    Switches("");
    if (!success) {
        QCOMPARE(login, 0);
        return;
    }
    // The plug-in hands out a number from its own range, not the SDK's negative one. The stream
    // below then shows that this number still leads to the right SDK login.
    QVERIFY(login >= 2000 && login < 3000);
    Live live;
    int error = 0;
    const int stream = m_startLive(login, 0, 0, 0, &OnLive, &live, &error);
    QVERIFY(stream > 0);
    WAIT_VERIFY(Frames(live) >= 3);
    QVERIFY(m_stopLive(stream, 0, 0));
    QCOMPARE(m_logout(login), 1);
}

// Each row disturbs the packets in another way, yet the checks are the same for all: the
// reassembly has to hide the disturbance completely. The last row combines both faults with a
// smaller packet size, which spreads a frame over more packets.
void TestSpruceDevsim::liveFrames_data()
{
    QTest::addColumn<QString>("switches");
    QTest::newRow("in order") << "";
    QTest::newRow("reordered") << "reorder=5";
    QTest::newRow("duplicated") << "dup=3";
    QTest::newRow("reordered and duplicated") << "reorder=4 dup=2 mtu=400";
}

void TestSpruceDevsim::liveFrames()
{
    QFETCH(QString, switches);
    const int login = Login("dvr");
    QVERIFY(login > 0);
    Switches(switches.toLatin1().constData());
    Live live;
    int error = 0;
    const int stream = m_startLive(login, 1, 0, 0, &OnLive, &live, &error);
    // Replaced as soon as the start has returned, so only what this stream took up while starting
    // can be disturbed.
    Switches("");
    QVERIFY(stream > 0);
    QVERIFY(m_sim.WaitForJournal("dvr", "stream-start 1 main"));
    // With a key frame every 25 frames, 60 frames hold those at 0, 25 and 50, which leaves room
    // for the check for two key frames below. At 25 frames a second this takes about 2.4 seconds.
    WAIT_VERIFY(Frames(live) >= 60);
    QVERIFY(m_stopLive(stream, 0, 0));
    std::lock_guard<std::mutex> lock(live.lock);
    const int calls = live.calls;
    QCOMPARE(live.frames.badPieces, 0);   // every piece behind a header of its frame type
    for (int type : live.types)
        QVERIFY(type == 1 || type == 3);
    int keys = 0;
    for (const FrameCollector::Frame &f : live.frames.frames)
        if (f.type == 1) {
            ++keys;
            QVERIFY2(FrameCollector::StartsWithParamSets(f.data()), "a key frame without SPS and PPS in front");
        }
    QVERIFY(keys >= 2);
    // A decoder can do nothing with a P frame before the first key frame, so none may be delivered
    // ahead of it.
    QCOMPARE(live.frames.frames.first().type, 1);   // the stream starts at a key frame
    // Each frame once and in order: the stream decodes without a fault, a picture a frame.
    int errors = -1;
    const QList<QByteArray> pictures = spruce_fixture::DecodePictures(live.frames.annexB(), &errors);
    QCOMPARE(errors, 0);
    // A frame lost or delivered twice need not count as a decoding error, so the number of
    // pictures is compared too.
    QCOMPARE(pictures.size(), live.frames.frames.size());
    int width = 0, height = 0;
    QVERIFY(spruce_fixture::DecodedSize("h264", live.frames.frames.first().data(), &width, &height));
    QCOMPARE(width, 352);
    QTest::qWait(200);
    QCOMPARE(live.calls, calls);   // nothing once the stop has returned
    QCOMPARE(m_logout(login), 1);
}

// The proof is indirect: whatever was delivered must decode without an error and give one picture
// a frame. A P frame let through after the gap would refer to a picture that the decoder never
// had.
void TestSpruceDevsim::lostPacketResumesAtKeyFrame()
{
    const int login = Login("cam");
    QVERIFY(login > 0);
    // Packet 40 falls well inside the first second of video, a P frame's or the key frame's.
    Switches("drop=40");
    Live live;
    int error = 0;
    const int stream = m_startLive(login, 0, 0, 0, &OnLive, &live, &error);
    Switches("");
    QVERIFY(stream > 0);
    // The loss stalls delivery for 64 frames; it then resumes at a key frame.
    WAIT_VERIFY(Frames(live) >= 40);
    QVERIFY(m_stopLive(stream, 0, 0));
    std::lock_guard<std::mutex> lock(live.lock);
    QCOMPARE(live.frames.badPieces, 0);
    int errors = -1;
    QList<int> keyAt;
    for (int i = 0; i < live.frames.frames.size(); ++i)
        if (live.frames.frames[i].type == 1)
            keyAt << i;
    // One key frame opens the stream, and at least one more has to follow for the delivery to have
    // gone on after the loss.
    QVERIFY(keyAt.size() >= 2);
    // The frames decode: the ones after the loss that depend on it were never delivered.
    const QList<QByteArray> pictures = spruce_fixture::DecodePictures(live.frames.annexB(), &errors);
    QCOMPARE(errors, 0);
    QCOMPARE(pictures.size(), live.frames.frames.size());
    QCOMPARE(m_logout(login), 1);
}

void TestSpruceDevsim::decodesInPlayLibrary12()
{
    void *player = dlopen(PLAYFRAMED_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(player, dlerror());
    auto open = BindExport<decltype(&PlayApi_OpenStreamEx)>(player, "PlayApi_OpenStreamEx");
    auto start = BindExport<decltype(&PlayApi_StartPlay)>(player, "PlayApi_StartPlay");
    auto stop = BindExport<decltype(&PlayApi_StopPlay)>(player, "PlayApi_StopPlay");
    auto close = BindExport<decltype(&PlayApi_CloseStream)>(player, "PlayApi_CloseStream");
    Live live;
    live.input = BindExport<decltype(&PlayApi_InputData)>(player, "PlayApi_InputData");
    QVERIFY(open && start && stop && close && live.input);
    const int port = 7;
    QVERIFY(open(port, 1 << 20, PLAYAPI_STREAM_LIVE, &OnDecoded, 0, &live));
    QVERIFY(start(port, nullptr));
    // Set only once the port is open and playing, and before the live stream starts: from then on
    // OnLive reads this plain field from elsewhere.
    live.port = port;
    const int login = Login("dvr");
    QVERIFY(login > 0);
    int error = 0;
    const int stream = m_startLive(login, 2, 0, 0, &OnLive, &live, &error);
    QVERIFY(stream > 0);
    WAIT_VERIFY(live.decoded >= 10);
    // The stream ends before the port is stopped and closed, since OnLive feeds that port for as
    // long as pieces arrive.
    QVERIFY(m_stopLive(stream, 0, 0));
    QCOMPARE(live.width.load(), 352);
    stop(port);
    close(port);
    QCOMPARE(m_logout(login), 1);
}

void TestSpruceDevsim::keyFramesAndSubStream()
{
    const int login = Login("dvr");
    QVERIFY(login > 0);
    // Without this a line left by an earlier slot could satisfy the waits below.
    QVERIFY(m_sim.ClearJournal("dvr"));
    // The last argument picks the stream: 0 asks for the main stream's key frame, 2 further down
    // for the sub stream's.
    QVERIFY(m_keyFrame(login, 2, 0));
    QVERIFY(m_sim.WaitForJournal("dvr", "keyframe 2 main"));
    QVERIFY(m_keyFrame(login, 3, 2));
    QVERIFY(m_sim.WaitForJournal("dvr", "keyframe 3 sub"));
    Live live;
    int error = 0;
    // A stream type of 3 also ends up as the sub stream, just as 2 does for the key frame.
    const int stream = m_startLive(login, 3, 3, 0, &OnLive, &live, &error);
    QVERIFY(stream > 0);
    QVERIFY(m_sim.WaitForJournal("dvr", "stream-start 3 sub"));
    WAIT_VERIFY(Frames(live) >= 3);
    QVERIFY(m_stopLive(stream, 0, 0));
    // Within the range of handles but never given out here, so the lookup has to fail rather than
    // reach some other login.
    QVERIFY(!m_keyFrame(2999, 0, 0));
    QCOMPARE(m_logout(login), 1);
}

// The journal column holds what the device received, after the plug-in's translation. Speeds are
// scaled down on the way: 9 arrives as 4 and 20 as 7. The last number of a ptz line is the stop
// flag, and the channel passes unchanged.
void TestSpruceDevsim::ptzReachesDevice_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("value0");
    QTest::addColumn<int>("value1");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QStringList>("journal");
    QTest::newRow("up speed 9 on channel 0") << 0 << 0 << 0 << 9 << 0 << QStringList{"ptz 0 21 4 0 0 0"};
    QTest::newRow("left stop on channel 2") << 2 << 2 << 0 << 20 << 1 << QStringList{"ptz 2 23 7 0 0 1"};
    QTest::newRow("preset set") << 1 << 12 << 0 << 6 << 0 << QStringList{"preset-set 1 6"};
    QTest::newRow("preset go") << 1 << 11 << 0 << 6 << 0 << QStringList{"preset-goto 1 6"};
    QTest::newRow("49 runs the track") << 0 << 49 << 0 << 0 << 0 << QStringList{"ptz 0 36 0 0 0 0"};
    // One call becomes three commands for tour 2 of channel 3, with the preset 11, the dwell 5 and
    // the speed 3, each in a line of its own.
    QTest::newRow("tour point") << 3 << 37 << 2 << 11 << 0 << QStringList{"tour 3 2 1 1 11", "tour 3 2 2 1 5", "tour 3 2 3 1 3"};
    QTest::newRow("tour run") << 3 << 14 << 2 << 0 << 0 << QStringList{"ptz 3 37 2 0 0 0"};
}

void TestSpruceDevsim::ptzReachesDevice()
{
    QFETCH(int, channel);
    QFETCH(int, code);
    QFETCH(int, value0);
    QFETCH(int, value1);
    QFETCH(int, stop);
    QFETCH(QStringList, journal);
    const int login = Login("dvr");
    QVERIFY(login > 0);
    QVERIFY(m_sim.ClearJournal("dvr"));
    PtzParam param = {};
    param.nValue0 = value0;
    param.nValue1 = value1;
    // Set for all rows, though only the tour point uses it and the speed below; the other rows'
    // journal lines show that neither leaks into their commands.
    param.nValue2 = 5;      // a tour point's dwell
    param.nTourSpeed = 3;
    param.byStop = uint8_t(stop);
    // No live stream is needed: PTZ goes with the login.
    QVERIFY(m_ptz(login, channel, code, &param, nullptr, 0, false));
    for (const QString &line : journal)
        QVERIFY2(m_sim.WaitForJournal("dvr", line), qPrintable(m_sim.Journal("dvr").join(" | ")));
    // Checked with each row's code, so the channel limit has to hold for presets and tours as well
    // as for movements.
    QVERIFY(!m_ptz(login, 4, code, &param, nullptr, 0, false));   // beyond the device's channels
    QCOMPARE(m_logout(login), 1);
}

void TestSpruceDevsim::adapterProbeCountsFrames()
{
    QString out;
    // Listens until ten frames with both data types have come, for at most 60 s.
    if (!SdkTestKit::ProbeCountsFrames(QStringLiteral(ADAPTERPROBE_PATH),
                                       {QStringLiteral(SPRUCE_PLUGIN_PATH), m_sim.DeviceAddress("cam"),
                                        QString::number(m_sim.DevicePort("cam")), "admin", "4321", "60", "0", "0", "6"},
                                       &out, QString(), {1, 3}))
        return;
    // The digit class starts at 1, so a type that is listed with a count of zero does not pass.
    QVERIFY2(out.contains(QRegularExpression("data type 1: [1-9]")), qPrintable(out));
    QVERIFY2(out.contains(QRegularExpression("data type 3: [1-9]")), qPrintable(out));
    // The other types may not be listed at all, whatever their count.
    QVERIFY2(!out.contains(QRegularExpression("data type [0245]: ")), qPrintable(out));
}

// The first login is left open on purpose: uninit has to drop it and set the count back. If the
// count went on, the second login would not get 2000 again.
void TestSpruceDevsim::uninitStartsAfresh()
{
    const int first = Login("cam");
    QVERIFY(first > 0);
    m_uninit();
    QVERIFY(m_init(6));
    const int again = Login("cam");
    QCOMPARE(again, 2000);
    QCOMPARE(m_logout(again), 1);
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSpruceDevsim)
#include "tst_sprucedevsim.moc"
