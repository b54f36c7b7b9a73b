// The Spruce adapter object against a scripted TEKSDK and libdads: handles,
// login answers, live RTP through the channel beans, stops, the pool after
// many streams, PTZ, the channel configuration, the LAN search and what the
// make does not support.
#include "avfixture.h"
#include "faketeksdk.h"
#include "framecollector.h"
#include "packetmanagerimp.h"
#include "rtpfixture.h"
#include "sdktekconnect.h"
#include "../statewait.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// What a stream's callback leaves behind. The tests pass a pointer to it as the user argument, and
// `lock` covers all other members because packets may be delivered on another thread than the one
// that checks.
struct Sink {
    std::mutex lock;
    FrameCollector frames;
    int calls = 0;
    int handle = 0;
    QList<int> types;
};

void OnLive(int handle, int type, unsigned char *data, int len, void *user)
{
    Sink *sink = static_cast<Sink *>(user);
    std::lock_guard<std::mutex> lock(sink->lock);
    // Counts the callbacks, not the frames; the collector works out frames from the pieces it is
    // given. `types` likewise gets one entry per call.
    ++sink->calls;
    sink->handle = handle;
    sink->types << type;
    sink->frames.onFrame(type, data, len);
}

// The 60 frames are encoded once, on the first call, and shared by the tests from then on, which
// is why it is handed out const. A key frame every 10 frames gives six, at 0, 10, 20, 30, 40 and
// 50.
const spruce_fixture::RtpStream &Stream60()
{
    static const spruce_fixture::RtpStream stream = [] {
        spruce_fixture::EncodeOptions e;
        e.width = 176;
        e.height = 144;
        e.frames = 60;
        e.keyInterval = 10;
        return spruce_fixture::FfmpegStream(e, 300);
    }();
    return stream;
}

// Packets reversed in windows of n (across frame boundaries), and every k-th sent twice.
QList<QByteArray> Disorder(const QList<QByteArray> &packets, int window, int every)
{
    // A window of 0 or 1 keeps the order. With packets 1 to 6, a window of 3 and every second one
    // doubled, the result is 3 2 2 1 6 6 5 4 4: the doubling counts places after the reversal, not
    // the original numbers.
    QList<QByteArray> out;
    for (int at = 0; at < packets.size(); at += qMax(1, window)) {
        QList<QByteArray> part = packets.mid(at, qMax(1, window));
        if (window > 1)
            std::reverse(part.begin(), part.end());
        for (int i = 0; i < part.size(); ++i) {
            out << part[i];
            if (every > 0 && (at + i + 1) % every == 0)
                out << part[i];
        }
    }
    return out;
}

// A login through the scripted SDK.
int LogIn(SDKTekConnect &adapter)
{
    DevInfo info = {};
    return adapter.Kovo_LoginDevice("127.0.0.1", 1, "u", "p", &info, 0);
}

// A snapshot of the free list on each level of the shared packet pool, order included. Two equal
// snapshots mean that no block is still out and that split blocks have gone back to the level they
// came from.
std::vector<std::vector<int>> PoolLayout()
{
    CPacketManagerImp *pool = CPacketManagerImp::Instance();
    std::vector<std::vector<int>> layout;
    for (int level = 0; level < pool->levelCount(); ++level)
        layout.push_back(pool->freeList(level));
    return layout;
}

// The number of descriptors there are, summed over the batches they were allocated in. It can grow
// while streams run, so it is compared with the free ones at the end rather than with a number
// noted before.
int AllDescriptors()
{
    int n = 0;
    for (int size : CPacketManagerImp::Instance()->descriptorBatches())
        n += size;
    return n;
}

} // namespace

class TestSpruceAdapter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void initSetsUpTheSdk();
    void handlesFromTwoThousand();
    void loginAnswers_data();
    void loginAnswers();
    void refusalReasons_data();
    void refusalReasons();
    void streamRequest_data();
    void streamRequest();
    void refusedStreamAndFullPool();
    void unknownHandlesCallNothing_data();
    void unknownHandlesCallNothing();
    void liveFrames_data();
    void liveFrames();
    void lostPacketResumesAtKeyFrame();
    void nothingAfterStop();
    void stopFromInsideTheCallback();
    void stopWaitsForRunningDelivery();
    void hundredStreamsLeaveThePool();
    void twoStreamsStoppedWhilePacketsArrive();
    void ptz_data();
    void ptz();
    void ptzUnknownLogin();
    void channelConfig_data();
    void channelConfig();
    void searchRows();
    void unsupportedOperations();
    void lostConnectionToldAsDisconnect();

private:
    std::unique_ptr<SDKTekConnect> Make(const std::string &password = "pelto");
};

// The adapter gets the function tables of the fakes in place of the real libraries, so its SDK
// calls end up in faketek::Calls(). The password is the one searchRows() expects in each row
// found.
std::unique_ptr<SDKTekConnect> TestSpruceAdapter::Make(const std::string &password)
{
    return std::unique_ptr<SDKTekConnect>(new SDKTekConnect(faketek::Api(), faketek::Dads(), password));
}

// Qt Test calls this before each test function and before each data row, so script settings and
// recorded calls of one row do not reach the next.
void TestSpruceAdapter::init()
{
    faketek::Reset();
}

void TestSpruceAdapter::initSetsUpTheSdk()
{
    auto a = Make();
    // The factory number is 6 until Kovo_InitSDK() is given another. The same call sets the two
    // timeouts and registers the message callback, in the order checked below.
    QCOMPARE(a->Factory(), 6);
    QVERIFY(a->Kovo_InitSDK(9));
    QCOMPARE(a->Factory(), 9);
    QCOMPARE(faketek::Calls(),
             QStringList({"Init", "SetConnectTime 2000 1", "SetReconnect 30000 1", "SetMessageCallBack set"}));
    faketek::ClearCalls();
    a->Kovo_UnInitSDK();
    a.reset();
    // Not again as the object goes: by then a newer adapter may have set the SDK up again (the object outlives
    // its clean-up while a call under way holds it).
    QCOMPARE(faketek::Calls(), QStringList({"Cleanup"}));
    // One let go without its clean-up cleans up as it goes.
    faketek::ClearCalls();
    // The temporary adapter is destroyed on this line without Kovo_UnInitSDK(), which leaves the
    // clean-up to its destructor.
    Make().reset();
    QCOMPARE(faketek::Calls(), QStringList({"Cleanup"}));
}

// Logins and streams draw from one row of numbers that starts at 2000: login, stream and second
// login get 2000, 2001 and 2002. The logout frees 2000 and the next login gets it again, before
// any higher number. The stream can still be stopped after its login is gone, and the two
// remaining logins make the used count 2.
void TestSpruceAdapter::handlesFromTwoThousand()
{
    auto a = Make();
    DevInfo info = {};
    const int login = a->Kovo_LoginDevice("127.0.0.1", 9000, "admin", "x", &info, 0);
    QCOMPARE(login, 2000);
    Sink sink;
    int error = 0;
    const int stream = a->Kovo_StartRealPlay(login, 0, 0, 0, &OnLive, &sink, &error);
    QCOMPARE(stream, 2001);
    QCOMPARE(a->Kovo_LoginDevice("127.0.0.1", 9000, "admin", "x", &info, 0), 2002);
    QCOMPARE(a->Kovo_Logout(login), 1);
    QCOMPARE(a->Kovo_LoginDevice("127.0.0.1", 9000, "admin", "x", &info, 0), 2000);
    QVERIFY(a->Kovo_StopRealPlay(stream, 0, 0));
    QCOMPARE(a->Pool().UsedCount(), 2);
    QCOMPARE(a->BeanCount(), 0);
}

void TestSpruceAdapter::loginAnswers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("channels");      // record byte 52
    QTest::addColumn<int>("alarmIn");       // 48
    QTest::addColumn<int>("alarmOut");      // 49
    QTest::addColumn<bool>("success");
    QTest::addColumn<QList<int>>("expected");   // channels, alarm in, alarm out of DevInfo
    QTest::addColumn<int>("type");              // DevInfo's device type: 1 recorder, 2 camera

    // The caller's DevInfo holds 77 in each field beforehand; 255 leaves that. More than one channel (the device's,
    // else the caller's) is a recorder.
    QTest::newRow("handle 0") << 0 << 16 << 4 << 2 << true << QList<int>{16, 4, 2} << 1;
    QTest::newRow("handle 7") << 7 << 1 << 0 << 0 << true << QList<int>{1, 0, 0} << 2;
    // Only -1 counts as a failure. Other negative answers are valid SDK handles and must be kept
    // and passed back like 0 or 7.
    QTest::newRow("-2 is a success") << -2 << 8 << 1 << 1 << true << QList<int>{8, 1, 1} << 1;
    QTest::newRow("-1 is a failure") << -1 << 8 << 1 << 1 << false << QList<int>{77, 77, 77} << 77;
    // Nothing is written to the three fields, so the type is decided by the caller's 77 channels:
    // more than one, a recorder. In the next row only the alarm input keeps its 77.
    QTest::newRow("255 unknown") << 3 << 255 << 255 << 255 << true << QList<int>{77, 77, 77} << 1;
    QTest::newRow("one unknown") << 3 << 4 << 255 << 3 << true << QList<int>{4, 77, 3} << 1;
    QTest::newRow("no channel") << 3 << 0 << 0 << 0 << true << QList<int>{0, 0, 0} << 2;
}

void TestSpruceAdapter::loginAnswers()
{
    QFETCH(int, answer);
    QFETCH(int, channels);
    QFETCH(int, alarmIn);
    QFETCH(int, alarmOut);
    QFETCH(bool, success);
    QFETCH(QList<int>, expected);
    QFETCH(int, type);
    faketek::Get().script.loginAnswer = answer;
    faketek::Get().script.device.channels = uint8_t(channels);
    faketek::Get().script.device.alarmInputs = uint8_t(alarmIn);
    faketek::Get().script.device.alarmOutputs = uint8_t(alarmOut);
    auto a = Make();
    DevInfo info;
    std::memset(&info, 0, sizeof info);
    // Marks the fields a login may write, so that one left alone can be told from one set to 0.
    // nDisks gets a value of its own, which the login must not touch.
    info.nChannels = info.nAlarmIn = info.nAlarmOut = info.nDevValue = info.nDevType = 77;
    info.nDisks = 5;
    // The port is given as 78000 and passed on as 16 bits: 78000 - 65536 = 12464.
    const int login = a->Kovo_LoginDevice("127.0.0.5", 70000 + 8000, "admin", "pw", &info, 3);
    QCOMPARE(faketek::Calls().value(0), QString("Login 127.0.0.5 12464 admin pw"));   // port as 16 bits
    QCOMPARE(QList<int>({info.nChannels, info.nAlarmIn, info.nAlarmOut}), expected);
    QCOMPARE(info.nDisks, 5);
    // A failed login answers 0, takes no handle from the pool and leaves the device type as the
    // caller had it.
    if (!success) {
        QCOMPARE(login, 0);
        QCOMPARE(info.nDevType, type);
        QCOMPARE(a->Pool().UsedCount(), 0);
        return;
    }
    QCOMPARE(login, 2000);
    QCOMPARE(info.nDevType, type);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&info);
    QCOMPARE(int(bytes[20]), 0);
    // The pool gives back exactly what the SDK answered, also for 0 and -2, and the logout sends
    // that number and not the adapter's 2000.
    QCOMPARE(a->Pool().ToSdkHandle(login, CHandlePool::KindLogin), answer);
    faketek::ClearCalls();
    QCOMPARE(a->Kovo_Logout(login), 1);
    QCOMPARE(faketek::Calls(), QStringList({QString("Logout %1").arg(answer)}));
}

// Several SDK errors share one reason: a timeout and a connection closed early both mean no
// answer, and a device error is as unknown as no error at all.
void TestSpruceAdapter::refusalReasons_data()
{
    QTest::addColumn<int>("tekError");
    QTest::addColumn<int>("reason");
    QTest::newRow("password") << int(TEK_ERR_PASSWORD) << int(KOVO_LOGIN_ERROR_PASSWORD);
    QTest::newRow("connect refused") << int(TEK_ERR_CONNECT) << int(KOVO_LOGIN_ERROR_UNREACHABLE);
    QTest::newRow("timeout") << int(TEK_ERR_TIMEOUT) << int(KOVO_LOGIN_ERROR_NO_ANSWER);
    QTest::newRow("closed before the answer") << int(TEK_ERR_DISCONNECTED) << int(KOVO_LOGIN_ERROR_NO_ANSWER);
    QTest::newRow("device") << int(TEK_ERR_DEVICE) << int(KOVO_LOGIN_ERROR_UNKNOWN);
    QTest::newRow("none given") << int(TEK_ERR_NONE) << int(KOVO_LOGIN_ERROR_UNKNOWN);
}

// A refused login says why in DevInfo, from the SDK's last error.
void TestSpruceAdapter::refusalReasons()
{
    QFETCH(int, tekError);
    QFETCH(int, reason);
    // -1 makes the fake refuse the login, and loginError is what it then reports as the last
    // error. The reason goes into the DevInfo of the same call, which otherwise answers 0.
    faketek::Get().script.loginAnswer = -1;
    faketek::Get().script.loginError = uint32_t(tekError);
    auto a = Make();
    DevInfo info;
    std::memset(&info, 0, sizeof info);
    QCOMPARE(a->Kovo_LoginDevice("127.0.0.5", 8000, "admin", "pw", &info, 0), 0);
    QCOMPARE(info.nLoginError, reason);
}

// Types 2 and 4 ask for the sub stream, seen as the top bit 80000000 in the third number. All
// other values, -1 included, ask for the main stream. The channel goes through without an offset,
// unlike in the PTZ calls.
void TestSpruceAdapter::streamRequest_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("streamType");
    QTest::addColumn<QString>("call");
    QTest::newRow("main 0") << 0 << 0 << "RealPlay 5 0 0 0 0 0 0";
    QTest::newRow("main 1") << 3 << 1 << "RealPlay 5 3 0 0 0 0 0";
    QTest::newRow("sub 2") << 7 << 2 << "RealPlay 5 7 80000000 0 0 0 0";
    QTest::newRow("sub 4") << 1 << 4 << "RealPlay 5 1 80000000 0 0 0 0";
    QTest::newRow("other 5") << 2 << 5 << "RealPlay 5 2 0 0 0 0 0";
    QTest::newRow("other -1") << 2 << -1 << "RealPlay 5 2 0 0 0 0 0";
}

void TestSpruceAdapter::streamRequest()
{
    QFETCH(int, channel);
    QFETCH(int, streamType);
    QFETCH(QString, call);
    faketek::Get().script.loginAnswer = 5;
    faketek::Get().script.nextStream = 3;
    auto a = Make();
    const int login = LogIn(*a);
    faketek::ClearCalls();
    Sink sink;
    int error = 0;
    const int stream = a->Kovo_StartRealPlay(login, channel, streamType, 0, &OnLive, &sink, &error);
    QCOMPARE(stream, 2001);
    // The data callback is set on the handle that RealPlay answered, 3 here, and not on the
    // adapter's 2001.
    QCOMPARE(faketek::Calls(), QStringList({call, "SetStandardDataCallBack 3"}));
    QCOMPARE(a->BeanCount(), 1);
    faketek::ClearCalls();
    QVERIFY(a->Kovo_MakeKeyFrame(login, channel, streamType));
    // The key frame request divides the types differently from the stream request: only 0 and 1 go
    // to the main stream, so 5 and -1 ask for a sub stream key frame although their stream was
    // opened as main.
    const bool main = streamType == 0 || streamType == 1;
    QCOMPARE(faketek::Calls(), QStringList({QString("%1 5 %2").arg(main ? "MakeKeyFrame" : "MakeKeyFrameSub").arg(channel)}));
}

void TestSpruceAdapter::refusedStreamAndFullPool()
{
    auto a = Make();
    const int login = LogIn(*a);
    faketek::Get().script.realPlayFails = true;
    int error = 0;
    // A refusal by the SDK gives handle 0, puts the error into the caller's variable and leaves no
    // bean behind.
    QCOMPARE(a->Kovo_StartRealPlay(login, 0, 0, 0, &OnLive, nullptr, &error), 0);
    QCOMPARE(error, -10009);
    QCOMPARE(a->BeanCount(), 0);
    faketek::Get().script.realPlayFails = false;

    // 999 more logins fill the pool; the next login and stream are closed again at the SDK.
    for (int i = 1; i < 1000; ++i)
        QVERIFY(LogIn(*a) > 0);
    faketek::ClearCalls();
    // 4000, and 50 for the stream below, stand out from the earlier answers, so the recorded calls
    // show that exactly the handle just opened is closed again. No SetStandardDataCallBack appears
    // between RealPlay and StopRealPlay: the place in the pool is sought before the callback is
    // set.
    faketek::Get().script.loginAnswer = 4000;
    QCOMPARE(LogIn(*a), 0);
    faketek::Get().script.nextStream = 50;
    error = 0;
    QCOMPARE(a->Kovo_StartRealPlay(login, 0, 0, 0, &OnLive, nullptr, &error), 0);
    QCOMPARE(faketek::Calls(), QStringList({"Login 127.0.0.1 1 u p", "Logout 4000",
                                            "RealPlay 0 0 0 0 0 0 0",
                                            "StopRealPlay 50"}));
    QCOMPARE(a->BeanCount(), 0);
    QCOMPARE(a->Pool().ToAdapterHandle(4000, CHandlePool::KindLogin), -1);
}

void TestSpruceAdapter::unknownHandlesCallNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("useStreamHandle");   // a live stream's handle where a login is expected
    // The pool has 1000 places from 2000 on, so 2500 lies inside its range but is not in use. The
    // stop has no second row because a stream's handle is the right one for it.
    for (const char *op : {"logout", "stream", "keyframe", "ptz", "config", "stop"}) {
        QTest::newRow(QByteArray(op) + " 2500") << QString(op) << false;
        if (QByteArray(op) != "stop")
            QTest::newRow(QByteArray(op) + " given a stream") << QString(op) << true;
    }
}

void TestSpruceAdapter::unknownHandlesCallNothing()
{
    QFETCH(QString, operation);
    QFETCH(bool, useStreamHandle);
    auto a = Make();
    const int login = LogIn(*a);
    int error = 0;
    const int stream = a->Kovo_StartRealPlay(login, 0, 0, 0, &OnLive, nullptr, &error);
    QVERIFY(stream > 0);
    const int handle = useStreamHandle ? stream : 2500;
    faketek::ClearCalls();
    PtzParam param = {};
    // Filled with 0xAA so that a configuration call that writes before it checks the handle would
    // show. Command 42 on channel 1 is within what channelConfig() finds supported, so the handle
    // is the reason for the refusal.
    std::vector<unsigned char> buffer(1024, 0xAA);
    // -7 is no answer these operations give here, so an operation name that matches none of the
    // branches fails the comparison with 0.
    int result = -7;
    if (operation == "logout")
        result = a->Kovo_Logout(handle);
    else if (operation == "stream")
        result = a->Kovo_StartRealPlay(handle, 0, 0, 0, &OnLive, nullptr, &error);
    else if (operation == "keyframe")
        result = a->Kovo_MakeKeyFrame(handle, 0, 0);
    else if (operation == "ptz")
        result = a->Kovo_SendPtzCtrl(handle, 0, 0, &param, nullptr, 0, false);
    else if (operation == "config")
        result = a->Kovo_GetDevConfig(handle, 42, 1, nullptr, buffer.data(), 0, 0, false);
    else if (operation == "stop")
        result = a->Kovo_StopRealPlay(login, 0, 0);   // a login's handle given as a stream
    QCOMPARE(result, 0);
    QCOMPARE(faketek::Calls(), QStringList());
    QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](unsigned char b) { return b == 0xAA; }));
}

// Only packets handed over as type 4 are taken for RTP. The rows with 1, 2 and 5 send the same
// stream in order, and the callback must not be called even once.
void TestSpruceAdapter::liveFrames_data()
{
    QTest::addColumn<int>("window");   // reorder window (reversed); 0: in order
    QTest::addColumn<int>("dupEvery");
    QTest::addColumn<int>("dataType"); // the type the packets are handed over as
    QTest::newRow("in order") << 0 << 0 << 4;
    QTest::newRow("reordered") << 5 << 0 << 4;
    QTest::newRow("duplicated") << 0 << 3 << 4;
    QTest::newRow("reordered and duplicated") << 4 << 2 << 4;
    QTest::newRow("as type 1: nothing") << 0 << 0 << 1;
    QTest::newRow("as type 5: nothing") << 0 << 0 << 5;
    QTest::newRow("as type 2: nothing") << 0 << 0 << 2;
}

void TestSpruceAdapter::liveFrames()
{
    QFETCH(int, window);
    QFETCH(int, dupEvery);
    QFETCH(int, dataType);
    const spruce_fixture::RtpStream &rtp = Stream60();
    QVERIFY2(rtp.error.isEmpty(), qPrintable(rtp.error));
    faketek::Get().script.nextStream = 8;
    auto a = Make();
    const int login = LogIn(*a);
    Sink sink;
    int error = 0;
    const int stream = a->Kovo_StartRealPlay(login, 0, 0, 0, &OnLive, &sink, &error);
    // The header block and the status blocks go in on the same stream handle as the packets. In
    // the rows with type 4 they must not disturb the frames, in the others they must not reach the
    // callback either.
    QVERIFY(faketek::Feed(8, 1, QByteArray(40, 'h')));   // the stream header block
    const QList<QByteArray> packets = Disorder(rtp.packets, window, dupEvery);
    for (int i = 0; i < packets.size(); ++i) {
        QVERIFY(faketek::Feed(8, uint32_t(dataType), packets[i]));
        if (i % 50 == 0)
            QVERIFY(faketek::Feed(8, 5, QByteArray(16, 's')));   // status blocks between
    }
    std::lock_guard<std::mutex> lock(sink.lock);
    if (dataType != 4) {
        QCOMPARE(sink.calls, 0);
        return;
    }
    QCOMPARE(sink.handle, stream);
    QCOMPARE(sink.frames.badPieces, 0);
    QCOMPARE(sink.frames.frames.size(), 59);   // the last frame waits for the next timestamp
    // The types are checked per callback and not per frame, so a piece with a stray type inside a
    // good frame is noticed.
    for (int type : sink.types)
        QVERIFY(type == 1 || type == 3);
    int keys = 0;
    for (const FrameCollector::Frame &f : sink.frames.frames)
        if (f.type == 1) {
            ++keys;
            QVERIFY(FrameCollector::StartsWithParamSets(f.data()));
        }
    // The one frame still held back is number 59, a P frame, so all six key frames are out, each
    // with the parameter sets in front.
    QCOMPARE(keys, 6);
    // Starts at -1 so that a decoder run that never sets it fails the check below. The pictures
    // are compared with those decoded from the encoder's own stream, which catches a lost, doubled
    // or swapped frame that still decodes.
    int errors = -1;
    const QList<QByteArray> pictures = spruce_fixture::DecodePictures(sink.frames.annexB(), &errors);
    QCOMPARE(errors, 0);
    QCOMPARE(pictures, spruce_fixture::DecodePictures(rtp.annexB).mid(0, 59));   // in order, each once
}

void TestSpruceAdapter::lostPacketResumesAtKeyFrame()
{
    spruce_fixture::EncodeOptions e;
    // The stream can take until frame 88 to resume, so 60 frames would be too few here.
    e.frames = 120;
    e.keyInterval = 10;
    const spruce_fixture::RtpStream rtp = spruce_fixture::FfmpegStream(e, 300);
    QVERIFY2(rtp.error.isEmpty(), qPrintable(rtp.error));
    // Gives the frame number of each packet. It is used to find the packet to leave out and,
    // below, to mark deliveries in frames instead of packets.
    const QList<int> frameOf = spruce_fixture::FrameIndexes(rtp.packets);
    // The first packet of frame 13, a P frame.
    const int lost = frameOf.indexOf(13);
    QVERIFY(lost > 0);
    auto a = Make();
    const int login = LogIn(*a);
    Sink sink;
    int error = 0;
    QVERIFY(a->Kovo_StartRealPlay(login, 0, 0, 0, &OnLive, &sink, &error) > 0);
    for (int i = 0; i < rtp.packets.size(); ++i) {
        if (i == lost)
            continue;
        {
            std::lock_guard<std::mutex> lock(sink.lock);
            // Set under the lock before each packet, because the collector notes this number with
            // the frames that come out while the packet is handled.
            sink.frames.packetIndex = frameOf[i];   // frames delivered are marked with the frame being sent
        }
        QVERIFY(faketek::Feed(0, 4, rtp.packets[i]));
    }
    std::lock_guard<std::mutex> lock(sink.lock);
    const QList<FrameCollector::Frame> &frames = sink.frames.frames;
    QVERIFY(frames.size() > 13);
    // Frames 0-12 came out; then nothing until the key frame that follows the discard.
    for (int f = 0; f < 13; ++f)
        QVERIFY(frames[f].deliveredAt <= 14);
    const FrameCollector::Frame &resumed = frames[13];
    QCOMPARE(resumed.type, 1);
    QVERIFY(FrameCollector::StartsWithParamSets(resumed.data()));
    // The limit is 13 + 64 + 10 + 1 = 88: up to 64 frames wait behind the gap before the discard,
    // the next key frame is at most one interval away, and it comes out when the frame after it
    // begins.
    QVERIFY2(resumed.deliveredAt <= 13 + 64 + e.keyInterval + 1, qPrintable(QString::number(resumed.deliveredAt)));
    int errors = -1;
    // Decoding all delivered frames in one go without an error shows that none after the gap
    // refers to a picture that was lost.
    spruce_fixture::DecodePictures(sink.frames.annexB().mid(0), &errors);
    QCOMPARE(errors, 0);
}

void TestSpruceAdapter::nothingAfterStop()
{
    const spruce_fixture::RtpStream &rtp = Stream60();
    auto a = Make();
    const int login = LogIn(*a);
    Sink sink;
    int error = 0;
    const int stream = a->Kovo_StartRealPlay(login, 0, 0, 0, &OnLive, &sink, &error);
    // 30 packets are enough for some frames to come out and for others to be waiting when the stop
    // comes.
    for (int i = 0; i < 30; ++i)
        faketek::Feed(0, 4, rtp.packets[i]);
    QVERIFY(a->Kovo_StopRealPlay(stream, 0, 0));
    const int calls = sink.calls;
    QVERIFY(calls > 0);
    // An SDK that still delivers after its stop reaches no bean.
    for (int i = 30; i < rtp.packets.size(); ++i) {
        // OnBeanData() takes a pointer to writable bytes, while the stream is shared by all tests.
        // Asking the copy for data() detaches it, so the shared packets stay as they are.
        QByteArray p = rtp.packets[i];
        SDKTekConnect::OnBeanData(0, 4, reinterpret_cast<uint8_t *>(p.data()), uint32_t(p.size()), a.get());
    }
    QCOMPARE(sink.calls, calls);
    QCOMPARE(a->Kovo_StopRealPlay(stream, 0, 0), false);   // closed once
    // A stop refused by the SDK must not drop the bean: the SDK still has the stream open and goes
    // on calling, so the adapter keeps its side and answers false.
    faketek::Get().script.stopFails = true;
    const int again = a->Kovo_StartRealPlay(login, 0, 0, 0, &OnLive, &sink, &error);
    QCOMPARE(a->Kovo_StopRealPlay(again, 0, 0), false);   // the SDK refused: the stream stays
    QCOMPARE(a->BeanCount(), 1);
}

namespace {

// Carries the adapter into the callback; the stream's handle comes with the call itself.
struct StopInside {
    SDKTekConnect *adapter = nullptr;
    int calls = 0;
    bool stopped = false;
};

// Stops the stream from within its own delivery. The answer is stored, so a stop that failed would
// be tried again on the next piece and show up in `calls`.
void StopOnFirstPiece(int handle, int, unsigned char *, int, void *user)
{
    StopInside *s = static_cast<StopInside *>(user);
    ++s->calls;
    if (!s->stopped)
        s->stopped = s->adapter->Kovo_StopRealPlay(handle, 0, 0);
}

} // namespace

// A stop has to wait for a delivery that runs on another thread, but here it is called by that
// very delivery and would wait for itself for ever. It has to return, and the bean must last until
// the packet under way has been dealt with.
void TestSpruceAdapter::stopFromInsideTheCallback()
{
    const spruce_fixture::RtpStream &rtp = Stream60();
    auto a = Make();
    const int login = LogIn(*a);
    StopInside inside;
    inside.adapter = a.get();
    int error = 0;
    QVERIFY(a->Kovo_StartRealPlay(login, 0, 0, 0, &StopOnFirstPiece, &inside, &error) > 0);
    for (int i = 0; i < rtp.packets.size(); ++i) {
        QByteArray p = rtp.packets[i];
        SDKTekConnect::OnBeanData(0, 4, reinterpret_cast<uint8_t *>(p.data()), uint32_t(p.size()), a.get());
    }
    QVERIFY(inside.stopped);
    // The first piece stops the stream, so neither the rest of that frame nor a later packet may
    // bring a second call. The one handle still in use is the login.
    QCOMPARE(inside.calls, 1);
    QCOMPARE(a->BeanCount(), 0);
    QCOMPARE(a->Pool().UsedCount(), 1);
}

namespace {

// Lets the test hold a delivery open while a stop runs. `inside` tells the test that the callback
// has begun, `released` lets it go on; both change under `lock` and are announced through
// `changed`. stopReturned is atomic because the stopping thread sets it without the lock.
struct Blocking {
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
    std::atomic<bool> stopReturned{false};
    int calls = 0;
    int callsAfterStop = 0;
};

void BlockOnFirstPiece(int, int, unsigned char *, int, void *user)
{
    Blocking *b = static_cast<Blocking *>(user);
    std::unique_lock<std::mutex> lock(b->lock);
    ++b->calls;
    if (b->stopReturned)
        ++b->callsAfterStop;
    if (b->calls == 1) {
        b->inside = true;
        b->changed.notify_all();
        // The wait gives the lock up, so the test can set `released` while this call is still
        // under way. To the adapter the callback has not returned, which is the state the stop has
        // to respect.
        b->changed.wait(lock, [&] { return b->released; });
        if (b->stopReturned)
            ++b->callsAfterStop;   // the stop came back while this call still ran
    }
}

} // namespace

// Three threads take part: one feeds packets and is held in the callback, one stops the stream,
// and the test's own thread watches and releases them in turn.
void TestSpruceAdapter::stopWaitsForRunningDelivery()
{
    const spruce_fixture::RtpStream &rtp = Stream60();
    auto a = Make();
    const int login = LogIn(*a);
    Blocking b;
    int error = 0;
    const int stream = a->Kovo_StartRealPlay(login, 0, 0, 0, &BlockOnFirstPiece, &b, &error);
    std::thread sdk([&] {
        for (const QByteArray &packet : rtp.packets) {
            QByteArray p = packet;
            SDKTekConnect::OnBeanData(0, 4, reinterpret_cast<uint8_t *>(p.data()), uint32_t(p.size()), a.get());
        }
    });
    {
        // With the condition checked under the lock it does not matter whether the callback got
        // there before this wait began. The stop starts only after it, so it is certain to meet a
        // running delivery.
        std::unique_lock<std::mutex> lock(b.lock);
        QVERIFY(b.changed.wait_for(lock, std::chrono::seconds(60), [&] { return b.inside; }));
    }
    std::thread stopper([&] {
        a->Kovo_StopRealPlay(stream, 0, 0);
        b.stopReturned = true;
    });
    // The stop must wait for the call that runs; give a wrong one time to come back early.
    QTest::qWait(300);
    {
        // Changed under the lock, so the callback cannot miss it between its check and going to
        // sleep.
        std::lock_guard<std::mutex> lock(b.lock);
        b.released = true;
    }
    b.changed.notify_all();
    // The stop can return only once the callback has, so it is joined after the release; before
    // it, the join would never end. The feeding thread then runs through its remaining packets
    // against a stopped stream.
    stopper.join();
    sdk.join();
    QCOMPARE(b.callsAfterStop, 0);
    QCOMPARE(b.calls, 1);   // the rest of that frame is not delivered either
}

void TestSpruceAdapter::hundredStreamsLeaveThePool()
{
    const spruce_fixture::RtpStream &rtp = Stream60();
    // Brings the shared pool into being before its layout is noted. The layout is taken after the
    // login, so the rounds below are all that can change it.
    QVERIFY(CPacketManagerImp::Instance());
    auto a = Make();
    const int login = LogIn(*a);
    const std::vector<std::vector<int>> before = PoolLayout();
    int delivered = 0;
    for (int round = 0; round < 100; ++round) {
        Sink sink;
        int error = 0;
        // Stream handles of the SDK repeat every seven rounds, so a bean left over from an earlier
        // round would be found under a number in use again.
        faketek::Get().script.nextStream = round % 7;
        const int stream = a->Kovo_StartRealPlay(login, round % 4, 0, 0, &OnLive, &sink, &error);
        // The handle is 2001 in each round, which shows that the stop before gave it back.
        QCOMPARE(stream, 2001);
        // Stops land with frames waiting, half-filled and reordered.
        const int count = 10 + (round * 7) % 40;
        const QList<QByteArray> packets = Disorder(rtp.packets.mid(0, count), round % 3 ? 3 : 0, 0);
        for (const QByteArray &p : packets)
            faketek::Feed(round % 7, 4, p);
        QVERIFY(a->Kovo_StopRealPlay(stream, 0, 0));
        delivered += sink.frames.frames.size();
    }
    // Guards against an empty success: an unchanged pool proves little if hardly any frame had
    // passed through it.
    QVERIFY(delivered > 100);
    QCOMPARE(a->BeanCount(), 0);
    QCOMPARE(a->Pool().UsedCount(), 1);
    QVERIFY(PoolLayout() == before);
    // All descriptors are back on the free list, also those of batches added while the rounds ran.
    QCOMPARE(CPacketManagerImp::Instance()->freeDescriptors(), AllDescriptors());
}

void TestSpruceAdapter::twoStreamsStoppedWhilePacketsArrive()
{
    const spruce_fixture::RtpStream &rtp = Stream60();
    auto a = Make();
    const int login = LogIn(*a);
    for (int round = 0; round < 5; ++round) {
        // The two streams get the SDK handles 0 and 1, so the loop index serves as channel, as SDK
        // handle and as index of the sink.
        faketek::Get().script.nextStream = 0;
        Sink sinks[2];
        int streams[2];
        int error = 0;
        for (int s = 0; s < 2; ++s)
            streams[s] = a->Kovo_StartRealPlay(login, s, 0, 0, &OnLive, &sinks[s], &error);
        std::atomic<bool> stop{false};
        std::atomic<int> fed{0};
        std::vector<std::thread> feeders;
        for (int s = 0; s < 2; ++s)
            feeders.emplace_back([&, s] {
                // The SDK's thread: it goes on handing packets over while the stop runs.
                for (int i = 0; !stop; i = (i + 1) % rtp.packets.size()) {
                    QByteArray p = rtp.packets[i];
                    SDKTekConnect::OnBeanData(s, 4, reinterpret_cast<uint8_t *>(p.data()), uint32_t(p.size()),
                                              a.get());
                    ++fed;
                }
            });
        // Both streams are well under way before the first stop, so the stops fall into running
        // deliveries.
        WAIT_VERIFY(fed > 200);
        int after[2];
        for (int s = 0; s < 2; ++s) {
            // Stream 1 goes on delivering while stream 0 is stopped, so a stop must not depend on
            // the whole adapter being quiet. The number of calls is noted as soon as the stop
            // returns and must not grow afterwards.
            QVERIFY(a->Kovo_StopRealPlay(streams[s], 0, 0));
            std::lock_guard<std::mutex> lock(sinks[s].lock);
            after[s] = sinks[s].calls;
        }
        const int fedAtStop = fed;
        // At least a hundred more packets have to arrive after both stops; otherwise the unchanged
        // counts below would say nothing about late packets.
        WAIT_VERIFY(fed > fedAtStop + 100);
        stop = true;
        for (std::thread &t : feeders)
            t.join();
        for (int s = 0; s < 2; ++s) {
            std::lock_guard<std::mutex> lock(sinks[s].lock);
            QCOMPARE(sinks[s].calls, after[s]);
            QCOMPARE(sinks[s].frames.badPieces, 0);
        }
    }
    QCOMPARE(a->BeanCount(), 0);
}

void TestSpruceAdapter::ptz_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("param");   // value0, value1, value2, tour speed, point index, stop
    QTest::addColumn<QList<int>>("results"); // SDK answers in order (then 1)
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("calls");  // "L" is the SDK login 5

    const QList<int> none{0, 0, 0, 0, 0, 0};
    // Builds the call expected for a move. `s` is the speed after conversion: value1 is halved,
    // rounded toward zero and kept between 1 and 7, so 9 becomes 4, 20 becomes 7 and -6 becomes 1.
    // The channel is the caller's plus one.
    auto speed = [](int channel, int command, int stop, int s) {
        return QStringList{QString("PTZControlWithSpeed_EX 5 %1 %2 %3 %4").arg(channel).arg(command).arg(stop).arg(s)};
    };
    QTest::newRow("up, channel 0 is 1") << 0 << 0 << QList<int>{0, 9, 0, 0, 0, 0} << QList<int>() << true << speed(1, 21, 0, 4);
    QTest::newRow("right, channel 3 is 4") << 3 << 3 << QList<int>{0, 8, 0, 0, 0, 1} << QList<int>() << true << speed(4, 24, 1, 4);
    QTest::newRow("speed 0 kept at 1") << 0 << 1 << QList<int>{0, 0, 0, 0, 0, 0} << QList<int>() << true << speed(1, 22, 0, 1);
    QTest::newRow("speed 3 halved to 1") << 0 << 1 << QList<int>{0, 3, 0, 0, 0, 0} << QList<int>() << true << speed(1, 22, 0, 1);
    QTest::newRow("speed 13 halved to 6") << 0 << 2 << QList<int>{0, 13, 0, 0, 0, 0} << QList<int>() << true << speed(1, 23, 0, 6);
    QTest::newRow("speed 20 kept at 7") << 0 << 2 << QList<int>{0, 20, 0, 0, 0, 0} << QList<int>() << true << speed(1, 23, 0, 7);
    QTest::newRow("speed -6 kept at 1") << 0 << 2 << QList<int>{0, -6, 0, 0, 0, 0} << QList<int>() << true << speed(1, 23, 0, 1);
    QTest::newRow("zoom in 4") << 0 << 4 << QList<int>{0, 4, 0, 0, 0, 0} << QList<int>() << true << speed(1, 11, 0, 2);
    QTest::newRow("iris 9") << 0 << 9 << QList<int>{0, 4, 0, 0, 0, 1} << QList<int>() << true << speed(1, 16, 1, 2);
    QTest::newRow("diagonal 35") << 0 << 35 << QList<int>{0, 4, 0, 0, 0, 0} << QList<int>() << true << speed(1, 28, 0, 2);
    // For this code and for 54 the stop flag is 1 although the stop byte is 0, and 53 with value0
    // at 1 gives 0: the switches follow value0 and not the stop byte.
    QTest::newRow("auto 41 stops") << 0 << 41 << QList<int>{0, 4, 0, 0, 0, 0} << QList<int>() << true << speed(1, 29, 1, 2);
    QTest::newRow("53 light") << 0 << 53 << QList<int>{1, 4, 0, 0, 0, 0} << QList<int>() << true << speed(1, 3, 0, 2);
    QTest::newRow("54 wiper") << 0 << 54 << QList<int>{0, 4, 0, 0, 0, 0} << QList<int>() << true << speed(1, 2, 1, 2);
    QTest::newRow("failed move") << 0 << 0 << QList<int>{0, 4, 0, 0, 0, 0} << QList<int>{0} << false << speed(1, 21, 0, 2);
    // For presets value1 is the preset's number and goes through unchanged, 17 and not 8, with
    // neither halving nor the limit of 7.
    QTest::newRow("go to preset 11") << 1 << 11 << QList<int>{0, 17, 0, 0, 0, 0} << QList<int>() << true
                                     << QStringList{"PTZPreset_EX 5 2 39 17"};
    QTest::newRow("set preset 12") << 0 << 12 << QList<int>{0, 3, 0, 0, 0, 0} << QList<int>() << true
                                   << QStringList{"PTZPreset_EX 5 1 8 3"};
    QTest::newRow("clear preset 13") << 0 << 13 << QList<int>{0, 255, 0, 0, 0, 0} << QList<int>() << true
                                     << QStringList{"PTZPreset_EX 5 1 9 255"};
    // One request becomes three calls, 30, 31 and 32, which carry value1, value2 and the tour
    // speed in turn. Each names tour value0 and the point index plus one, so index 0 is point 1.
    QTest::newRow("tour point 37") << 0 << 37 << QList<int>{2, 11, 5, 3, 0, 0} << QList<int>() << true
                                   << QStringList{"PTZCruise_EX 5 1 30 2 1 11", "PTZCruise_EX 5 1 31 2 1 5",
                                                  "PTZCruise_EX 5 1 32 2 1 3"};
    // Tour and point are passed as bytes and the value as 16 bits: 258 becomes 2, index 255 plus
    // one becomes 0, and 70000 becomes 4464.
    QTest::newRow("37 bytes and 16 bits") << 0 << 37 << QList<int>{258, 70000, 9, 4, 255, 0} << QList<int>() << true
                                          << QStringList{"PTZCruise_EX 5 1 30 2 0 4464", "PTZCruise_EX 5 1 31 2 0 9",
                                                         "PTZCruise_EX 5 1 32 2 0 4"};
    // When the first call fails the other two are not made. The next two rows show the rest of the
    // rule: a failed second call does not stop the third, and the third one's answer decides the
    // result.
    QTest::newRow("37 first fails") << 0 << 37 << QList<int>{2, 11, 5, 3, 0, 0} << QList<int>{0} << false
                                    << QStringList{"PTZCruise_EX 5 1 30 2 1 11"};
    QTest::newRow("37 last answers") << 0 << 37 << QList<int>{2, 11, 5, 3, 1, 0} << QList<int>{1, 0, 0} << false
                                     << QStringList{"PTZCruise_EX 5 1 30 2 2 11", "PTZCruise_EX 5 1 31 2 2 5",
                                                    "PTZCruise_EX 5 1 32 2 2 3"};
    QTest::newRow("37 middle fails") << 0 << 37 << QList<int>{2, 11, 5, 3, 1, 0} << QList<int>{1, 0, 1} << true
                                     << QStringList{"PTZCruise_EX 5 1 30 2 2 11", "PTZCruise_EX 5 1 31 2 2 5",
                                                    "PTZCruise_EX 5 1 32 2 2 3"};
    QTest::newRow("delete point 38") << 0 << 38 << QList<int>{4, 12, 0, 0, 2, 0} << QList<int>() << true
                                     << QStringList{"PTZCruise_EX 5 1 33 4 3 12"};
    // Only value0, the tour, is passed on; the nines in the other fields must come out as 0. The
    // stop byte chooses between the commands 37 and 38, and any value but 0 stops, as the row with
    // 2 shows.
    QTest::newRow("run tour 14") << 0 << 14 << QList<int>{3, 9, 9, 9, 9, 0} << QList<int>() << true
                                 << QStringList{"PTZCruise_EX 5 1 37 3 0 0"};
    QTest::newRow("stop tour 14") << 0 << 14 << QList<int>{3, 9, 9, 9, 9, 1} << QList<int>() << true
                                  << QStringList{"PTZCruise_EX 5 1 38 3 0 0"};
    QTest::newRow("stop tour 14, byte 2") << 0 << 14 << QList<int>{3, 0, 0, 0, 0, 2} << QList<int>() << true
                                          << QStringList{"PTZCruise_EX 5 1 38 3 0 0"};
    QTest::newRow("track 46") << 0 << 46 << none << QList<int>() << true << QStringList{"PTZTrack_EX 5 1 34"};
    QTest::newRow("track 47") << 0 << 47 << none << QList<int>() << true << QStringList{"PTZTrack_EX 5 1 35"};
    QTest::newRow("track 48") << 0 << 48 << none << QList<int>() << true << QStringList{"PTZTrack_EX 5 1 36"};
    // With the stop byte set, 48 leaves the track commands and becomes an ordinary move command 21
    // with stop 1, its speed halved from 6 to 3. Code 49 runs the track with or without that byte.
    QTest::newRow("48 with stop") << 0 << 48 << QList<int>{0, 6, 0, 0, 0, 1} << QList<int>() << true << speed(1, 21, 1, 3);
    QTest::newRow("49 runs the track") << 0 << 49 << none << QList<int>() << true << QStringList{"PTZTrack_EX 5 1 36"};
    QTest::newRow("49 with stop byte") << 2 << 49 << QList<int>{0, 0, 0, 0, 0, 1} << QList<int>() << true
                                       << QStringList{"PTZTrack_EX 5 3 36"};
    // This code and the unknown ones below answer false without any SDK call.
    QTest::newRow("36 reads nothing") << 0 << 36 << none << QList<int>() << false << QStringList();
    QTest::newRow("unknown 99") << 0 << 99 << none << QList<int>() << false << QStringList();
    QTest::newRow("unknown 10") << 0 << 10 << none << QList<int>() << false << QStringList();
    QTest::newRow("unknown -1") << 0 << -1 << none << QList<int>() << false << QStringList();
}

void TestSpruceAdapter::ptz()
{
    QFETCH(int, channel);
    QFETCH(int, code);
    QFETCH(QList<int>, param);
    QFETCH(QList<int>, results);
    QFETCH(bool, ok);
    QFETCH(QStringList, calls);
    faketek::Get().script.loginAnswer = 5;
    auto a = Make();
    const int login = LogIn(*a);
    faketek::ClearCalls();
    // Set after the login, so that the answers are used up by the PTZ calls alone. The output
    // buffer handed over below must come back with all 64 bytes as they were.
    faketek::Get().script.ptzResults = results;
    PtzParam p = {};
    p.nValue0 = param[0];
    p.nValue1 = param[1];
    p.nValue2 = param[2];
    p.nTourSpeed = param[3];
    p.nPointIndex = param[4];
    p.byStop = uint8_t(param[5]);
    QByteArray out(64, 'o');
    // No live stream is needed: the calls go with the login.
    QCOMPARE(a->Kovo_SendPtzCtrl(login, channel, code, &p, out.data(), 0, false), ok);
    QCOMPARE(faketek::Calls(), calls);
    QCOMPARE(out, QByteArray(64, 'o'));
}

void TestSpruceAdapter::ptzUnknownLogin()
{
    auto a = Make();
    PtzParam p = {};
    // 2000 is the number a first login would get, but none was made, so the handle is refused
    // although it has the right form.
    QVERIFY(!a->Kovo_SendPtzCtrl(2000, 0, 0, &p, nullptr, 0, false));
    QVERIFY(faketek::Calls().isEmpty());
}

// Command 42 is answered for the channels 0 to 3, as many as the buffer has entries. Any other
// command or channel gives false and must leave the buffer alone.
void TestSpruceAdapter::channelConfig_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("ok");
    QTest::newRow("42 channel 0") << 42 << 0 << true;
    QTest::newRow("42 channel 2") << 42 << 2 << true;
    QTest::newRow("42 channel 3") << 42 << 3 << true;
    QTest::newRow("42 channel 4") << 42 << 4 << false;
    QTest::newRow("42 channel -1") << 42 << -1 << false;
    QTest::newRow("41 channel 2") << 41 << 2 << false;
    QTest::newRow("0 channel 0") << 0 << 0 << false;
}

void TestSpruceAdapter::channelConfig()
{
    QFETCH(int, command);
    QFETCH(int, channel);
    QFETCH(bool, ok);
    auto a = Make();
    const int login = LogIn(*a);
    faketek::ClearCalls();
    // Room for a head of 8 bytes, four entries of 168 and 32 more to catch a write past the end,
    // 712 in all. The 0xAA filling makes each byte the call did not write recognisable.
    QByteArray buffer(8 + 168 * 4 + 32, char(0xAA));
    QCOMPARE(a->Kovo_GetDevConfig(login, command, channel, nullptr, buffer.data(), 1000, 0, false), ok);
    QVERIFY(faketek::Calls().isEmpty());
    QByteArray expected(buffer.size(), char(0xAA));
    if (ok) {
        // The head holds two 32-bit numbers, 32 and the channel. Behind it only the entry of the
        // requested channel is written, and within it only the ranges replaced below; the bytes
        // between them keep their filling.
        const int32_t head[2] = {32, channel};
        expected.replace(0, 8, QByteArray(reinterpret_cast<const char *>(head), 8));
        const int entry = 8 + 168 * channel;
        const int32_t ch = channel;
        expected.replace(entry, 4, QByteArray(reinterpret_cast<const char *>(&ch), 4));
        expected.replace(entry + 4, 32, QByteArray(32, '\0'));
        expected.replace(entry + 132, 24, QByteArray(24, '\0'));
        expected[entry + 164] = 0;
        expected[entry + 165] = 0;
        if (channel == 2)
            QCOMPARE(entry, 344);   // bytes 344-511
    }
    QCOMPARE(buffer.toHex(), expected.toHex());
}

void TestSpruceAdapter::searchRows()
{
    // More devices than a search may give back, so that the limit of 100 rows is reached. Port and
    // address differ from device to device, which shows a row filled from the wrong one.
    for (int i = 0; i < 150; ++i) {
        faketek::Found f;
        f.mac = QString("02-00-00-00-%1-%2").arg(i / 256, 2, 16, QChar('0')).arg(i % 256, 2, 16, QChar('0')).toLatin1();
        f.address = QString("127.0.%1.%2").arg(i / 200).arg(i % 200 + 1).toLatin1();
        f.port = 7000 + i;
        faketek::Get().script.found << f;
    }
    // A MAC text that fills its 40 bytes is cut to the row's field, terminated.
    faketek::Get().script.found[1].mac = QByteArray(39, 'M');
    // 6 is used without a call to Kovo_InitSDK(), as the number the adapter starts with; 13 has to
    // be set. The rows must carry whichever is in force.
    for (int factory : {6, 13}) {
        auto a = Make("pelto");
        if (factory != 6)
            QVERIFY(a->Kovo_InitSDK(factory));
        faketek::ClearCalls();
        std::vector<SearchRow> rows(KOVO_SEARCH_MAX_ROWS + 1);
        // A pattern other than 0, so that the empty name has to be written by the search and the
        // row behind the last one shows whether it was touched.
        std::memset(rows.data(), 0x55, rows.size() * sizeof(SearchRow));
        int count = 0;
        QVERIFY(a->Kovo_SearchDevice(rows.data(), &count, 10));
        QCOMPARE(faketek::Calls(), QStringList({"DAD_StartService", "DAD_StopService"}));
        QCOMPARE(count, 100);
        for (int r = 0; r < count; ++r) {
            const char *row = reinterpret_cast<const char *>(&rows[r]);
            const faketek::Found &f = faketek::Get().script.found[r];
            QCOMPARE(QByteArray(row, 64), QByteArray(64, '\0'));   // no name
            QCOMPARE(QByteArray(row + 64), f.address);
            QCOMPARE(QByteArray(row + 96), QByteArray("admin"));
            QCOMPARE(QByteArray(row + 160), QByteArray("pelto"));
            // Read by byte offset and not by member name, so the test also fixes the layout of the
            // row. memcpy avoids reading an int through a char pointer.
            int port, type, fac;
            std::memcpy(&port, row + 224, 4);
            std::memcpy(&type, row + 268, 4);
            std::memcpy(&fac, row + 272, 4);
            QCOMPARE(port, f.port);
            QCOMPARE(QByteArray(row + 228), f.mac);
            QCOMPARE(type, 2);
            QCOMPARE(fac, factory);
        }
        const char *beyond = reinterpret_cast<const char *>(&rows[100]);
        QCOMPARE(QByteArray(beyond, 16), QByteArray(16, char(0x55)));
    }
}

namespace {

// Raised by all three callbacks below and expected to stay 0. Atomic, because a message could come
// on a thread of its own.
std::atomic<int> g_messages{0};

void OnAlarm(int, int, unsigned char *, int, void *)
{
    ++g_messages;
}

void OnDisconnect(int, int, int, void *)
{
    ++g_messages;
}

void OnQuery(RecordRow *, int, void *)
{
    ++g_messages;
}

} // namespace

void TestSpruceAdapter::unsupportedOperations()
{
    auto a = Make();
    a->Kovo_SetMessageCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), nullptr);
    a->Kovo_SetMessageCallback(KOVO_MSG_DISCONNECT, reinterpret_cast<void *>(&OnDisconnect), nullptr);
    // An unknown kind of message is registered as well; it must neither fail nor lead to a call.
    a->Kovo_SetMessageCallback(7, reinterpret_cast<void *>(&OnAlarm), nullptr);
    const int login = LogIn(*a);
    faketek::ClearCalls();
    RecordQuery query = {};
    RecordRow row = {};
    unsigned char audio[8] = {};
    TalkFormat format = {};
    // The answers for "not supported" depend on the operation: 0 where a handle is expected, false
    // where a bool is, -1 for the record query. Only Kovo_IoControl() answers true, and like the
    // others it makes no SDK call.
    QCOMPARE(a->Kovo_StartTalk(login, &format, nullptr, nullptr), 0);
    QCOMPARE(a->Kovo_StopTalk(1, 0), 0);
    QCOMPARE(a->Kovo_SendTalkData(1, audio, 8), 0);
    QCOMPARE(a->Kovo_SetDevConfig(login, 42, 0, audio, 0, false), false);
    QCOMPARE(a->Kovo_QueryRecrodFile(&query, &OnQuery, nullptr), -1);
    QCOMPARE(a->Kovo_PlaybackByRecordFile(login, 0, &row, nullptr, nullptr, nullptr), 0);
    QCOMPARE(a->Kovo_DownLoadByRecordFile(login, 0, &row, "/tmp/x", nullptr, nullptr), 0);
    QCOMPARE(a->Kovo_PlaybackByTime(login, 0, 0, 100, nullptr, nullptr, nullptr, 0), 0);
    QCOMPARE(a->Kovo_PlaybackControl(1, 0, 0, 0, 0), false);
    QCOMPARE(a->Kovo_PausePlayback(1, 0, 0, true), false);
    QCOMPARE(a->Kovo_StopPlayback(1, 0, 0), false);
    QCOMPARE(a->Kovo_StopDownLoad(1, 0, 0), false);
    QCOMPARE(a->Kovo_SeekPlayBack(1, 10, 0, 0, 0), false);
    QCOMPARE(a->Kovo_SynDeviceTime(login), false);
    QCOMPARE(a->Kovo_IoControl(login, 1, nullptr, 0), true);
    QVERIFY(faketek::Calls().isEmpty());
    // The stored alarm callback is never called, nor the disconnect callback without a lost connection.
    Sink sink;
    int error = 0;
    // A live stream, a search and a logout follow, so the callbacks had ordinary traffic in which
    // they could have been called wrongly. The logout in particular must not be told as a
    // disconnect.
    const int stream = a->Kovo_StartRealPlay(login, 0, 0, 0, &OnLive, &sink, &error);
    for (const QByteArray &p : Stream60().packets)
        faketek::Feed(0, 4, p);
    QVERIFY(a->Kovo_StopRealPlay(stream, 0, 0));
    int count = 0;
    std::vector<SearchRow> rows(KOVO_SEARCH_MAX_ROWS);
    a->Kovo_SearchDevice(rows.data(), &count, 0);
    QCOMPARE(a->Kovo_Logout(login), 1);
    // Time for a message that might still arrive on another thread.
    QTest::qWait(50);
    QCOMPARE(g_messages.load(), 0);
}

namespace {

// Collects the calls in full, so the test can check the handle and both values and not only that a
// call came.
struct Disconnects {
    std::mutex lock;
    QList<QList<int>> calls;   // login, value 1, value 2
};

void OnDisconnectSeen(int login, int value1, int value2, void *user)
{
    Disconnects *seen = static_cast<Disconnects *>(user);
    std::lock_guard<std::mutex> lock(seen->lock);
    seen->calls << QList<int>{login, value1, value2};
}

} // namespace

// The SDK's message of a lost connection reaches the disconnect callback with the adapter's login handle; other
// messages, logins the adapter does not know and a login logged out are not told.
void TestSpruceAdapter::lostConnectionToldAsDisconnect()
{
    auto a = Make();
    // Needed here, as this call registers the message callback with the SDK; without it no message
    // would reach the adapter.
    QVERIFY(a->Kovo_InitSDK(6));
    Disconnects seen;
    a->Kovo_SetMessageCallback(KOVO_MSG_DISCONNECT, reinterpret_cast<void *>(&OnDisconnectSeen), &seen);
    QCOMPARE(LogIn(*a), 2000);
    QCOMPARE(LogIn(*a), 2001);
    // The fake numbers the logins 0 and 1, which are 2000 and 2001 in the adapter. Of the three
    // messages only this one is told: the next is of another kind, and login 9 is not known.
    QVERIFY(faketek::Message(1, TEK_MESSAGE_DISCONNECT));
    QVERIFY(faketek::Message(0, 0x1002));
    QVERIFY(faketek::Message(9, TEK_MESSAGE_DISCONNECT));
    // The list stands in parentheses because the macro would otherwise split it at its commas.
    QCOMPARE(seen.calls, (QList<QList<int>>{{2001, TEK_MESSAGE_DISCONNECT, 0}}));
    QCOMPARE(a->Kovo_Logout(2000), 1);
    // The SDK may still report a connection whose login has just been given up. Its handle can no
    // longer be translated, so the count stays at 1.
    QVERIFY(faketek::Message(0, TEK_MESSAGE_DISCONNECT));
    QCOMPARE(seen.calls.size(), 1);
    // A null callback takes the registration back. Login 2001 is still open, so the message after
    // it would otherwise be told.
    a->Kovo_SetMessageCallback(KOVO_MSG_DISCONNECT, nullptr, nullptr);
    QVERIFY(faketek::Message(1, TEK_MESSAGE_DISCONNECT));
    QCOMPARE(seen.calls.size(), 1);
}

QTEST_GUILESS_MAIN(TestSpruceAdapter)
#include "tst_spruceadapter.moc"
