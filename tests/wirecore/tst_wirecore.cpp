// The Wirecore stand-in bound the way the Rowan adapter binds it: dlopen, then every operation by its ordinal.
#include "devsimfixture.h"
#include "devsimproto.h"
#include "wirecore.h"
#include "../statewait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The tests hard-code what this text sets up, so a change here needs changes there. The first
// record has type 3 and lasts 2 seconds, the second has type 2 and lasts 60. Only channel 0 of the
// dvr has a name, so the next channel answers with its default. The nvr asks for port 0, and the
// tests get the real port from the fixture.
const char *kConfig = R"(
[device dvr]
make = rowan
password = 1234
kind = DVR
channels = 4
alarm-inputs = 2
alarm-outputs = 1
disks = 2
firmware = V2.62.R07
type-text = RW-7104
serial = RW0001
mac = 00:1a:2b:00:00:01
fps = 25
channel-name = 0 前门
record = 0 3 2026-03-01T10:00:00 2 400000 a.h264
record = 0 2 2026-03-01T11:00:00 60 50000 b.h264

[device nvr]
make = rowan
address = 127.0.0.12:0
password = 1234
kind = NVR
channels = 0
ip-channels = 2
mac = 00:1a:2b:00:00:02

[device other]
make = larch
password = 1234
)";

// Collects what the callbacks report. The lists are guarded by the lock and the counters are
// atomic, since callbacks can arrive on another thread while a test polls. One instance serves the
// whole class and is not reset between tests, so a test that needs an exact list clears it first.
struct Events {
    std::mutex lock;
    std::vector<WirecoreMessage> messages;
    std::vector<int> disconnects;
    std::atomic<int> video{0}, audio{0}, talkBytes{0}, playData{0};
    std::vector<int> firstFrameNals;
    std::vector<int> positions;

    // Takes the lock so that a test can poll the size while OnMessage is appending.
    size_t MessageCount()
    {
        std::lock_guard<std::mutex> g(lock);
        return messages.size();
    }
};
void OnDisconnect(int login, int, int, void *user)
{
    auto *e = static_cast<Events *>(user);
    std::lock_guard<std::mutex> g(e->lock);
    e->disconnects.push_back(login);
}

// Keeps a copy of the struct rather than the pointer, so the later checks do not depend on how
// long the caller keeps the message.
void OnMessage(int, const WirecoreMessage *m, void *user)
{
    auto *e = static_cast<Events *>(user);
    std::lock_guard<std::mutex> g(e->lock);
    e->messages.push_back(*m);
}

// Audio is only counted and leaves early; a frame of any other type counts as video.
void OnData(int, const WirecoreFrame *f, void *user)
{
    auto *e = static_cast<Events *>(user);
    if (f->type == WIRECORE_FRAME_AUDIO) {
        e->audio++;
        return;
    }
    std::lock_guard<std::mutex> g(e->lock);
    // The post-increment yields 0 only for the first video frame, so the NAL types are noted once,
    // and only if that frame is a key frame. The scan looks for 00 00 01 and keeps the low five
    // bits of the byte after it: 0x67 gives 7. A four-byte start code 00 00 00 01 matches once, at
    // its second zero, and the bound i + 3 keeps the type byte inside the frame.
    if (e->video++ == 0 && f->type == WIRECORE_FRAME_VIDEO_I)
        for (int i = 0; i + 3 < f->length; ++i)
            if (f->data[i] == 0 && f->data[i + 1] == 0 && f->data[i + 2] == 1)
                e->firstFrameNals.push_back(f->data[i + 3] & 0x1f);
}

// Sums bytes, not calls, so the total is the same however the audio is split into pieces.
void OnTalk(int, const char *, int length, unsigned char, void *user)
{
    static_cast<Events *>(user)->talkBytes += length;
}

int OnPlayData(int, int, const unsigned char *, int, void *user)
{
    static_cast<Events *>(user)->playData++;
    return 1;
}

// Download and playback both report here and share one list. The download test therefore waits for
// its closing -1 before it starts a playback.
void OnPos(int, int, int position, void *user)
{
    auto *e = static_cast<Events *>(user);
    std::lock_guard<std::mutex> g(e->lock);
    e->positions.push_back(position);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and that order matters: the LAN test
// moves the nvr to another address, and configuration() later refreshes the fixture to find it.
// Library and simulator live from initTestCase to cleanupTestCase, while each test makes and
// releases its own logins.
class TstWirecore : public QObject
{
    Q_OBJECT
private:
    CDevsimFixture m_sim;
    void *m_lib = nullptr;
    // Set in initTestCase and still null if loading failed before that point, which
    // cleanupTestCase checks.
    const WirecoreProc *m_table = nullptr;
    Events m_events;

    // The cast is unchecked: F has to be the exact function type behind that ordinal, and the
    // entry must not be null. ordinalTable() lists the ordinals that are filled.
    template <class F> F Op(int ordinal) { return reinterpret_cast<F>(m_table[ordinal]); }

    // Returns the login handle, or 0 when the login fails. Results the caller did not ask for go
    // to locals, so the library gets valid pointers in either case.
    int Login(const QString &device, const char *password = "1234", WirecoreDeviceInfo *info = nullptr,
              int *error = nullptr)
    {
        WirecoreDeviceInfo local;
        int err = 0;
        return Op<WirecoreLoginFn>(WIRECORE_ORD_LOGIN)(
            m_sim.DeviceAddress(device).toUtf8().constData(), static_cast<unsigned short>(m_sim.DevicePort(device)),
            "admin", password, info ? info : &local, 0, error ? error : &err, 0, 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.Start(QString::fromUtf8(kConfig)), qPrintable(m_sim.Error()));
        // RTLD_NOW resolves the library's symbols here, so an unresolved one fails this load with
        // a message from dlerror() and not some later call.
        m_lib = dlopen(WIRECORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(m_lib, dlerror());
        auto table = reinterpret_cast<const WirecoreProc *(*)(int *)>(dlsym(m_lib, "Wirecore_OrdinalTable"));
        QVERIFY(table);
        int count = 0;
        m_table = table(&count);
        // The library and the header must agree on the table size before any ordinal is used as an
        // index.
        QCOMPARE(count, int(WIRECORE_ORD_COUNT));
        // the adapter's start order: 1, 7, 4
        QVERIFY(Op<WirecoreStartFn>(WIRECORE_ORD_START)(&OnDisconnect, &m_events) > 0);
        QCOMPARE(Op<WirecoreSetMessageCallbackFn>(WIRECORE_ORD_MESSAGE_CALLBACK)(&OnMessage, &m_events), 1);
        QCOMPARE(Op<WirecoreConnectTimeFn>(WIRECORE_ORD_CONNECT_TIME)(5000, 1), 1);
    }

    void ordinalTable()
    {
        // Both directions are checked: a listed ordinal must be filled and every other one, such
        // as 0 or 16, must be null. Adding or removing an operation means changing this list too.
        const std::vector<int> present = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 19, 20,
                                          21, 25, 26, 27, 28, 30, 35, 36, 37, 38, 39, 40, 56, 59, 62, 63, 67};
        for (int i = 0; i < WIRECORE_ORD_COUNT; ++i) {
            bool expected = std::find(present.begin(), present.end(), i) != present.end();
            QVERIFY2((m_table[i] != nullptr) == expected, qPrintable(QString("ordinal %1").arg(i)));
        }
    }

    // An empty address stands for the device's own one. The last row keeps the dvr's port but
    // gives an address outside loopback, which must be refused with its own error code.
    void login_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("error");
        QTest::newRow("good") << "dvr" << "" << "1234" << int(WIRECORE_ERR_NONE);
        QTest::newRow("wrong password") << "dvr" << "" << "4321" << int(WIRECORE_ERR_PASSWORD);
        QTest::newRow("other make") << "other" << "" << "1234" << int(WIRECORE_ERR_REFUSED);
        QTest::newRow("not loopback") << "dvr" << "10.0.0.1" << "1234" << int(WIRECORE_ERR_ADDRESS);
    }
    void login()
    {
        QFETCH(QString, device);
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(int, error);
        WirecoreDeviceInfo info;
        // Filled with a non-zero pattern so that a field the login does not write is noticed:
        // ipChannels must come back as 0 and would otherwise read 0x55555555.
        std::memset(&info, 0x55, sizeof(info));
        int err = -1;
        QByteArray addr = (address.isEmpty() ? m_sim.DeviceAddress(device) : address).toUtf8();
        int h = Op<WirecoreLoginFn>(WIRECORE_ORD_LOGIN)(addr.constData(),
                                                         static_cast<unsigned short>(m_sim.DevicePort(device)),
                                                         "admin", password.toUtf8().constData(), &info, 0, &err, 0, 0);
        QCOMPARE(err, error);
        // A failed login gives handle 0, and the code in the out parameter must be the one the
        // last-error call reports as well.
        if (error != WIRECORE_ERR_NONE) {
            QCOMPARE(h, 0);
            QCOMPARE(Op<WirecoreLastErrorFn>(WIRECORE_ORD_LAST_ERROR)(), error);
            return;
        }
        QVERIFY(h > 0);
        QCOMPARE(QByteArray(info.firmware), QByteArray("V2.62.R07"));
        QCOMPARE(QByteArray(info.typeText), QByteArray("RW-7104"));
        QCOMPARE(QByteArray(info.text), QByteArray("RW0001"));
        QCOMPARE(info.analogChannels, 4);
        QCOMPARE(info.ipChannels, 0);
        QCOMPARE(info.alarmInputs, 2);
        QCOMPARE(info.alarmOutputs, 1);
        QCOMPARE(info.disks, 2);
        QCOMPARE(info.deviceKind, int(WIRECORE_KIND_DVR));
        // Only the year is compared, since finer fields could change between the login and this
        // line.
        QCOMPARE(info.time.year, QDate::currentDate().year());
        QCOMPARE(Op<WirecoreLogoutFn>(WIRECORE_ORD_LOGOUT)(h), 1);
        // The first logout released the handle, so the same call now returns 0.
        QCOMPARE(Op<WirecoreLogoutFn>(WIRECORE_ORD_LOGOUT)(h), 0);
    }

    void liveStream()
    {
        int h = Login("dvr");
        QVERIFY(h > 0);
        // Channel 2, sub stream: the journal lines below read "2 sub" for this request. Channels
        // count from 0.
        WirecoreLiveRequest req = {2, 1, 0, 0};
        int s = Op<WirecoreStartLiveFn>(WIRECORE_ORD_START_LIVE)(h, &req, 0);
        QVERIFY(s > 0);
        QCOMPARE(Op<WirecoreDataCallbackFn>(WIRECORE_ORD_SET_DATA_CALLBACK)(s, &OnData, &m_events), 1);
        WAIT_VERIFY(m_events.video >= 10);
        {
            std::lock_guard<std::mutex> g(m_events.lock);
            // The first frame delivered must be decodable on its own: H.264 parameter sets (7 and
            // 8) come ahead of the IDR slice (5).
            QVERIFY(m_events.firstFrameNals.size() >= 3);
            QCOMPARE(m_events.firstFrameNals[0], 7);
            QCOMPARE(m_events.firstFrameNals[1], 8);
            QCOMPARE(m_events.firstFrameNals[2], 5);
        }
        // Sound is off until it is switched on for the stream. This exact zero relies on no
        // earlier test having fed audio into the shared counters.
        QCOMPARE(m_events.audio.load(), 0);
        QCOMPARE(Op<WirecoreLiveSoundFn>(WIRECORE_ORD_LIVE_SOUND)(s, 1), 1);
        WAIT_VERIFY(m_events.audio >= 3);
        QCOMPARE(Op<WirecoreKeyFrameFn>(WIRECORE_ORD_KEY_FRAME)(h, 2, 1), 1);
        QVERIFY(m_sim.WaitForJournal("dvr", "keyframe 2 sub"));
        QVERIFY(m_sim.WaitForJournal("dvr", "sound 2 sub on"));

        // the adapter's stop order: 20, then 15; nothing arrives after 20 returned
        QCOMPARE(Op<WirecoreDataCallbackFn>(WIRECORE_ORD_REMOVE_DATA_CALLBACK)(s, &OnData, &m_events), 1);
        // Read after the callback was removed. At 25 frames a second, 200 ms would bring about
        // five more frames if delivery still went on.
        int video = m_events.video;
        QTest::qWait(200);
        QCOMPARE(m_events.video.load(), video);
        QCOMPARE(Op<WirecoreStopLiveFn>(WIRECORE_ORD_STOP_LIVE)(s), 1);
        QCOMPARE(Op<WirecoreStopLiveFn>(WIRECORE_ORD_STOP_LIVE)(s), 0);
        QVERIFY(m_sim.WaitForJournal("dvr", "stream-stop 2 sub"));

        // The dvr has four channels, 0 to 3, so a request for channel 9 gets no stream handle.
        WirecoreLiveRequest bad = {9, 0, 0, 0};
        QCOMPARE(Op<WirecoreStartLiveFn>(WIRECORE_ORD_START_LIVE)(h, &bad, 0), 0);
        QCOMPARE(Op<WirecoreLogoutFn>(WIRECORE_ORD_LOGOUT)(h), 1);
    }

    void alarms()
    {
        int h = Login("dvr");
        QVERIFY(h > 0);
        QCOMPARE(Op<WirecoreAlarmChannelFn>(WIRECORE_ORD_OPEN_ALARM)(h), 1);
        {
            // Emptied after the alarm channel is open and before the first alarm is raised, so
            // that the exact count of six and the comparison by index hold.
            std::lock_guard<std::mutex> g(m_events.lock);
            m_events.messages.clear();
        }
        QVERIFY(m_sim.Alarm("dvr", "motion", 3, true));
        QVERIFY(m_sim.Alarm("dvr", "motion", 3, false));
        QVERIFY(m_sim.Alarm("dvr", "input", 1, true));
        QVERIFY(m_sim.Alarm("dvr", "loss", 0, true));
        QVERIFY(m_sim.Alarm("dvr", "blind", 2, true));
        QVERIFY(m_sim.Alarm("dvr", "disk-error", 1, true));
        WAIT_COMPARE(m_events.MessageCount(), size_t(6));
        struct Expect { int channel, kind, status; };
        // Status 0 marks the start of an event and 1 its end: raising motion on channel 3 gives
        // {3, motion, 0} and clearing it gives {3, motion, 1}. The messages must arrive in the
        // order in which the alarms were raised.
        const Expect expected[] = {{3, WIRECORE_EVENT_MOTION, 0}, {3, WIRECORE_EVENT_MOTION, 1},
                                   {1, WIRECORE_EVENT_ALARM_INPUT, 0}, {0, WIRECORE_EVENT_VIDEO_LOSS, 0},
                                   {2, WIRECORE_EVENT_VIDEO_BLIND, 0}, {1, WIRECORE_EVENT_DISK, 0}};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(m_events.messages[i].channel, expected[i].channel);
            QCOMPARE(m_events.messages[i].kind, expected[i].kind);
            QCOMPARE(m_events.messages[i].status, expected[i].status);
        }
        QCOMPARE(Op<WirecoreAlarmChannelFn>(WIRECORE_ORD_CLOSE_ALARM)(h), 1);
        // The device's input changes, but the alarm channel is closed by now, so the count has to
        // stay at six.
        QVERIFY(m_sim.Alarm("dvr", "input", 1, false));
        QTest::qWait(200);
        QCOMPARE(m_events.MessageCount(), size_t(6));
        // Clears the three alarms that are still raised, each on the channel it was raised on, so
        // that the simulator does not carry them into later tests.
        for (const char *kind : {"loss", "blind", "disk-error"})
            m_sim.Alarm("dvr", kind, QByteArray(kind) == "loss" ? 0 : QByteArray(kind) == "blind" ? 2 : 1, false);
        QCOMPARE(Op<WirecoreLogoutFn>(WIRECORE_ORD_LOGOUT)(h), 1);
    }

    // Two devices are logged in and only one is dropped. The callback must name that login and no
    // other, and the count must still be one after the remaining login has been logged out.
    void disconnect()
    {
        int h = Login("dvr");
        int other = Login("nvr");
        QVERIFY(h > 0 && other > 0);
        {
            std::lock_guard<std::mutex> g(m_events.lock);
            m_events.disconnects.clear();
        }
        QVERIFY(m_sim.Drop("dvr"));
        // The lambda reads the size under the lock each time it is polled, because the callback
        // may be appending at that moment.
        WAIT_COMPARE([&] { std::lock_guard<std::mutex> g(m_events.lock); return m_events.disconnects.size(); }(),
                     size_t(1));
        QCOMPARE(m_events.disconnects[0], h);
        // a call on the lost login fails; logout still releases it
        QCOMPARE(Op<WirecoreKeyFrameFn>(WIRECORE_ORD_KEY_FRAME)(h, 0, 0), 0);
        QCOMPARE(Op<WirecoreLastErrorFn>(WIRECORE_ORD_LAST_ERROR)(), int(WIRECORE_ERR_DISCONNECTED));
        QCOMPARE(Op<WirecoreLogoutFn>(WIRECORE_ORD_LOGOUT)(h), 1);
        // logging out gives no disconnect callback
        QCOMPARE(Op<WirecoreLogoutFn>(WIRECORE_ORD_LOGOUT)(other), 1);
        QTest::qWait(200);
        QCOMPARE(m_events.disconnects.size(), size_t(1));
    }

    // A device that answers the login and goes away at once: the login fails, or its loss reaches the
    // disconnect callback; never a login that is dead without a word.
    void deviceGoneRightAfterLogin()
    {
        // A hand-made device on a plain socket. The zeroed port lets the kernel choose a free one,
        // and getsockname reads it back for the login call. The socket listens before the login
        // starts, so the connection cannot be refused.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
        QCOMPARE(::listen(listener, 4), 0);
        QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len), 0);
        std::thread device([listener] {
            const int conn = ::accept(listener, nullptr, nullptr);
            if (conn < 0)
                return;
            uint8_t head[devsim::kHeaderSize];
            devsim::Header h;
            if (::recv(conn, head, sizeof(head), MSG_WAITALL) == devsim::kHeaderSize && devsim::ParseHeader(head, &h)) {
                // The length field counts 8 bytes more than the body, so a length of 48 leaves 40
                // bytes to read. The request is read to its end because closing a TCP socket with
                // unread bytes can send a reset, which may discard the reply.
                std::vector<uint8_t> body(h.length - 8);
                if (!body.empty())
                    ::recv(conn, body.data(), body.size(), MSG_WAITALL);
                // A valid answer: the status, then the device details, packed with the request's
                // sequence number and the reply bit. The connection is closed straight after it is
                // sent.
                devsim::Writer w;
                w.I32(devsim::Ok);
                devsim::DeviceInfo info;
                info.make = "rowan";
                info.channels = 1;
                devsim::WriteDeviceInfo(w, info);
                const std::vector<uint8_t> reply = devsim::Pack(devsim::Login | devsim::kReplyBit, h.seq, w.Data());
                ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(conn);
        });
        {
            std::lock_guard<std::mutex> g(m_events.lock);
            m_events.disconnects.clear();
        }
        WirecoreDeviceInfo info;
        int err = -1;
        const int h = Op<WirecoreLoginFn>(WIRECORE_ORD_LOGIN)("127.0.0.1", ntohs(sa.sin_port), "admin", "1234", &info,
                                                               0, &err, 5000, 0);
        // The thread has to finish before the listener is closed, since it calls accept on that
        // descriptor.
        device.join();
        ::close(listener);
        // Which branch runs depends on timing, so both are valid. Here the wait leaves time for a
        // late callback, which would be an error.
        if (h == 0) {
            QCOMPARE(err, int(WIRECORE_ERR_DISCONNECTED));
            QTest::qWait(200);
            std::lock_guard<std::mutex> g(m_events.lock);
            QVERIFY(m_events.disconnects.empty());   // nothing told about a handle never given out
            return;
        }
        // The loss may be reported only after the login has returned, so it is waited for. It must
        // carry the handle just given out, and that handle still needs its logout.
        WAIT_COMPARE([&] { std::lock_guard<std::mutex> g(m_events.lock); return m_events.disconnects.size(); }(),
                     size_t(1));
        QCOMPARE(m_events.disconnects[0], h);
        QCOMPARE(Op<WirecoreLogoutFn>(WIRECORE_ORD_LOGOUT)(h), 1);
    }

    // Counts near 2^31 from a device that answers the LAN search: bounded in the rows, no overflow.
    void lanSearchBoundsCounts()
    {
        // A one-shot device for the search, bound to a loopback port that the kernel chooses. The
        // port is read back here and handed to the library through the environment further down.
        const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        QVERIFY(udp >= 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        QCOMPARE(::bind(udp, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
        QCOMPARE(::getsockname(udp, reinterpret_cast<sockaddr *>(&sa), &len), 0);
        std::thread device([udp] {
            // Large enough for any UDP datagram, so the request cannot be cut short.
            std::vector<uint8_t> in(65536);
            sockaddr_in from{};
            socklen_t fromLen = sizeof(from);
            const ssize_t k = ::recvfrom(udp, in.data(), in.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
            devsim::Header h;
            if (k < devsim::kHeaderSize || !devsim::ParseHeader(in.data(), &h))
                return;
            devsim::Writer w;
            w.Str("rowan").Str("127.0.0.77").I32(9000).Str("00:1a:2b:00:09:09");
            devsim::DeviceInfo info;
            info.make = "rowan";
            info.kind = "NVR";
            // Added as 32-bit integers, these two counts would wrap to -2. The row must show the
            // bound of 512 instead, and the negative input count must come out as 0.
            info.channels = 0x7fffffff;
            info.ipChannels = 0x7fffffff;
            info.alarmInputs = -5;
            devsim::WriteDeviceInfo(w, info);
            // Both answers repeat the sequence number of the request. The length of 312 checked
            // below shows that the second one adds no row.
            for (const std::vector<uint8_t> &m : {devsim::Pack(devsim::SearchAnswer, h.seq, w.Data()),
                                                  devsim::Pack(devsim::SearchAnswer, h.seq,
                                                               devsim::Writer().Str("").Str("").Data())})
                ::sendto(udp, m.data(), m.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLen);
        });
        // Points the search at the fake device. The old value is put back right after the call,
        // because the next test expects to find the simulator's devices again.
        const QByteArray saved = qgetenv("DEVSIM_SEARCH_PORT");
        qputenv("DEVSIM_SEARCH_PORT", QByteArray::number(ntohs(sa.sin_port)));
        std::vector<WirecoreSearchRecord> rows(4);
        int length = 0;
        // The buffer size and the returned length are in bytes, at 312 per row: there is room for
        // four rows, and 312 coming back means one was filled.
        const int result = Op<WirecoreLanSearchFn>(WIRECORE_ORD_LAN_SEARCH)(rows.data(), 4 * 312, &length, 3000);
        qputenv("DEVSIM_SEARCH_PORT", saved);
        device.join();
        ::close(udp);
        QCOMPARE(result, 1);
        QCOMPARE(length, 312);
        QCOMPARE(rows[0].channels, 512);
        QCOMPARE(rows[0].alarmInputs, 0);
    }

    void lanSearchAndReaddress()
    {
        std::vector<WirecoreSearchRecord> rows(100);
        int length = 0;
        QCOMPARE(Op<WirecoreLanSearchFn>(WIRECORE_ORD_LAN_SEARCH)(rows.data(), 100 * 312, &length, 3000), 1);
        QCOMPARE(length, 2 * 312); // the other make's device is not listed
        // The row is found by its MAC, so the test does not depend on the order in which the
        // devices answer.
        const WirecoreSearchRecord *nvr = nullptr;
        for (int i = 0; i < 2; ++i)
            if (QByteArray(rows[i].net.mac) == "00:1a:2b:00:00:02")
                nvr = &rows[i];
        QVERIFY(nvr);
        // Checks the record by raw offsets and not by field names, so a change in the struct's
        // layout is caught: address bytes from 64, port at 80, MAC at 109, kind at 304. memcpy
        // reads the integers without assuming alignment.
        const unsigned char *raw = reinterpret_cast<const unsigned char *>(nvr);
        QCOMPARE(int(raw[64]), 127);
        QCOMPARE(int(raw[67]), 12);
        int port = 0, kind = 0;
        std::memcpy(&port, raw + 80, 4);
        std::memcpy(&kind, raw + 304, 4);
        QCOMPARE(port, m_sim.DevicePort("nvr"));
        QCOMPARE(kind, int(WIRECORE_KIND_NVR));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(raw + 109)), QByteArray("00:1a:2b:00:00:02"));

        // set over the LAN (no login): the device moves to the address of the block
        WirecoreNetBlock block = nvr->net;
        block.ip[3] = 14;
        QCOMPARE(Op<WirecoreSetConfigLanFn>(WIRECORE_ORD_SET_CONFIG_LAN)(20, -1, &block, 144, 10000), 1);
        QCOMPARE(Op<WirecoreLanSearchFn>(WIRECORE_ORD_LAN_SEARCH)(rows.data(), 100 * 312, &length, 3000), 1);
        bool moved = false;
        for (int i = 0; i < length / 312; ++i)
            moved = moved || (QByteArray(rows[i].net.mac) == "00:1a:2b:00:00:02" && rows[i].net.ip[3] == 14);
        QVERIFY(moved);
        // Makes the address 10.0.0.14. A target outside loopback is refused with the address
        // error.
        block.ip[0] = 10;
        QCOMPARE(Op<WirecoreSetConfigLanFn>(WIRECORE_ORD_SET_CONFIG_LAN)(20, -1, &block, 144, 10000), 0);
        QCOMPARE(Op<WirecoreLastErrorFn>(WIRECORE_ORD_LAST_ERROR)(), int(WIRECORE_ERR_ADDRESS));
    }

    void configuration()
    {
        int h = Login("dvr");
        QVERIFY(h > 0);
        // Both calls take the login, a command number, a channel or -1 for all of them, and a
        // buffer with its size in bytes. get also reports the length it delivered.
        auto get = Op<WirecoreGetConfigFn>(WIRECORE_ORD_GET_CONFIG);
        auto set = Op<WirecoreSetConfigFn>(WIRECORE_ORD_SET_CONFIG);
        int length = 0;
        WirecoreDeviceInfo info;
        QCOMPARE(get(h, 17, 0, &info, 396, &length, 1000), 1);
        QCOMPARE(length, 396);
        QCOMPARE(info.analogChannels, 4);

        // channel names in the devices' code page, 64 bytes each
        std::vector<char> names(2048);
        QCOMPARE(get(h, 31, -1, names.data(), 2048, &length, 1000), 1);
        QCOMPARE(QByteArray(names.data()), QByteArray("\xc7\xb0\xc3\xc5")); // 前门 in CP936
        QCOMPARE(QByteArray(names.data() + 64), QByteArray("CH2"));
        // Changes one slot in the block just read, so writing all 2048 bytes back keeps the other
        // names.
        std::strcpy(names.data() + 64, "Yard");
        QCOMPARE(set(h, 31, -1, names.data(), 2048, 1000), 1);
        // Asks the simulator directly, so the check does not rely on the library reading back its
        // own write. The answer is in hex: "Yard" is 59617264.
        QCOMPARE(m_sim.Command("config dvr channel-name 1").last(), QString("OK ") + QByteArray("Yard").toHex());

        // a per-channel block: written for all channels, read back for one and for all
        std::vector<unsigned char> all(12672);
        // 12672 bytes are 32 channels of 396, and each byte holds its channel number plus one.
        // Channel 5 covers bytes 1980 to 2375, all 6, and the last channel holds 32.
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<unsigned char>(i / 396 + 1);
        QCOMPARE(set(h, 19, -1, all.data(), 12672, 2000), 1);
        std::vector<unsigned char> one(396);
        QCOMPARE(get(h, 19, 5, one.data(), 396, &length, 2000), 1);
        // First and last byte are both checked: a block taken one byte too early or too late would
        // show a 5 or a 7 at one end.
        QCOMPARE(int(one[0]), 6);
        QCOMPARE(int(one[395]), 6);
        std::vector<unsigned char> back(12672);
        QCOMPARE(get(h, 19, -1, back.data(), 12672, &length, 2000), 1);
        QVERIFY(back == all);

        // size 0: the command's own size; a block never written reads as zeros
        std::vector<unsigned char> general(252, 0xff);
        QCOMPARE(get(h, 9, -1, general.data(), 0, &length, 2000), 1);
        QCOMPARE(length, 252);
        QCOMPARE(int(general[64]), 0);
        // the network block tells the device's own address
        WirecoreNetBlock net;
        QCOMPARE(get(h, 20, -1, &net, 144, &length, 2000), 1);
        QCOMPARE(net.port, m_sim.DevicePort("dvr"));
        QCOMPARE(int(net.ip[0]), 127);
        QCOMPARE(QByteArray(net.mac), QByteArray("00:1a:2b:00:00:01"));
        // writing the network block with another port moves the device there
        {
            QVERIFY(m_sim.Refresh()); // the nvr was moved over the LAN before
            int other = Login("nvr");
            QVERIFY(other > 0);
            WirecoreNetBlock moved;
            QCOMPARE(get(other, 20, -1, &moved, 144, &length, 2000), 1);
            QCOMPARE(set(other, 20, -1, &moved, 144, 2000), 1); // unchanged: just kept
            // Port 0 is refused with the address error, and the device stays where it was.
            moved.port = 0;
            QCOMPARE(set(other, 20, -1, &moved, 144, 2000), 0);
            QCOMPARE(Op<WirecoreLastErrorFn>(WIRECORE_ORD_LAST_ERROR)(), int(WIRECORE_ERR_ADDRESS));
            // The port goes back to the device's present one, so what changes in this write is the
            // address, now ending in 15.
            moved.ip[3] = 15;
            moved.port = m_sim.DevicePort("nvr");
            QCOMPARE(set(other, 20, -1, &moved, 144, 2000), 1);
            QVERIFY(m_sim.WaitForJournal("nvr", "setnet 127.0.0.15:"));
            QCOMPARE(Op<WirecoreLogoutFn>(WIRECORE_ORD_LOGOUT)(other), 1);
        }
        // a command nobody knows
        QCOMPARE(get(h, 999, -1, general.data(), 252, &length, 2000), 0);
        QCOMPARE(Op<WirecoreLastErrorFn>(WIRECORE_ORD_LAST_ERROR)(), int(WIRECORE_ERR_UNSUPPORTED));
        // Filled with 0xff again: a zero in the last of the 9220 bytes shows that the call wrote
        // up to the end of the block.
        std::vector<unsigned char> block(9220, 0xff);
        QCOMPARE(Op<WirecoreGetBlockFn>(WIRECORE_ORD_GET_BLOCK)(h, 1, block.data(), 15000), 1);
        QCOMPARE(int(block[9219]), 0);

        // PTZ: presets are kept by the device
        auto ptz = Op<WirecorePtzFn>(WIRECORE_ORD_PTZ);
        QCOMPARE(ptz(h, 1, 0, 4, 0, 0, 0), 1);
        // Command 17 with 7 leaves preset 7 on the device, as the list read below shows. Command
        // 19 then succeeds for 7 and fails for 8, which was not stored.
        QCOMPARE(ptz(h, 1, 17, 7, 0, 0, 0), 1);
        QCOMPARE(ptz(h, 1, 19, 7, 0, 0, 0), 1);
        QCOMPARE(ptz(h, 1, 19, 8, 0, 0, 0), 0);
        QVERIFY(m_sim.WaitForJournal("dvr", "ptz 1 0 4 0 0 0"));
        QCOMPARE(m_sim.Command("presets dvr 1").last(), QString("OK 7"));
        QCOMPARE(Op<WirecoreDeviceControlFn>(WIRECORE_ORD_DEVICE_CONTROL)(h, 1, 5000), 1);
        QVERIFY(m_sim.WaitForJournal("dvr", "control 1"));
        QCOMPARE(Op<WirecoreLogoutFn>(WIRECORE_ORD_LOGOUT)(h), 1);
    }

    void talk()
    {
        int h = Login("dvr");
        int t = Op<WirecoreStartTalkFn>(WIRECORE_ORD_START_TALK)(h, &OnTalk, &m_events);
        QVERIFY(t > 0);
        char audio[320] = {};
        QCOMPARE(Op<WirecoreSendTalkFn>(WIRECORE_ORD_SEND_TALK)(t, audio, 320), 1);
        // The simulator sends the talk audio back, so the 320 bytes sent must arrive in full. The
        // exact total holds because no other test uses OnTalk.
        WAIT_COMPARE(m_events.talkBytes.load(), 320);
        QCOMPARE(Op<WirecoreHandleFn>(WIRECORE_ORD_STOP_TALK)(t), 1);
        // The talk handle is no longer valid after the stop, so sending on it returns 0.
        QCOMPARE(Op<WirecoreSendTalkFn>(WIRECORE_ORD_SEND_TALK)(t, audio, 320), 0);
        QCOMPARE(Op<WirecoreLogoutFn>(WIRECORE_ORD_LOGOUT)(h), 1);
    }

    void recordsPlaybackDownload()
    {
        int h = Login("dvr");
        WirecoreFileQuery q;
        std::memset(&q, 0, sizeof(q));
        // The six integers are copied straight over the query's time fields, so those must stay in
        // the order year, month, day, hour, minute, second.
        const int start[6] = {2026, 3, 1, 0, 0, 0}, end[6] = {2026, 3, 1, 23, 59, 59};
        std::memcpy(q.start, start, sizeof(start));
        std::memcpy(q.end, end, sizeof(end));
        q.recordType = 0;
        std::vector<WirecoreFileRecord> files(64);
        int count = -1;
        // The buffer size is in bytes, 180 per record, but count is a number of records, unlike
        // the byte length that the LAN search returns.
        QCOMPARE(Op<WirecoreFindFilesFn>(WIRECORE_ORD_FIND_FILES)(h, &q, files.data(), 64 * 180, &count, 5000), 1);
        QCOMPARE(count, 2);
        QCOMPARE(QByteArray(files[0].name), QByteArray("a.h264"));
        QCOMPARE(files[0].size, 400000);
        QCOMPARE(files[0].start.hour, 10);
        // The record starts at 10:00:00 and lasts 2 seconds, so it ends at second 2.
        QCOMPARE(files[0].end.second, 2);
        // Type 0 above matched both records; type 2 leaves only the second one.
        q.recordType = 2;
        QCOMPARE(Op<WirecoreFindFilesFn>(WIRECORE_ORD_FIND_FILES)(h, &q, files.data(), 64 * 180, &count, 5000), 1);
        QCOMPARE(count, 1);

        // download of the 2-second scheduled file: written to the local path, position -1 at the end
        q.recordType = 3;
        // Besides the count, this search puts a.h264 back into files[0], which the download below
        // takes as its source.
        QCOMPARE(Op<WirecoreFindFilesFn>(WIRECORE_ORD_FIND_FILES)(h, &q, files.data(), 64 * 180, &count, 5000), 1);
        QCOMPARE(count, 1);
        QTemporaryDir dir;
        QString path = dir.filePath("a.h264");
        int d = Op<WirecoreStartDownloadFn>(WIRECORE_ORD_START_DOWNLOAD)(h, &files[0], path.toUtf8().constData(),
                                                                         &OnPos, &m_events);
        QVERIFY(d > 0);
        WAIT_VERIFY([&] { std::lock_guard<std::mutex> g(m_events.lock); return !m_events.positions.empty() && m_events.positions.back() == -1; }());
        QCOMPARE(Op<WirecoreHandleFn>(WIRECORE_ORD_STOP_DOWNLOAD)(d), 1);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file must begin with a four-byte H.264 start code. The length is passed explicitly
        // because the first zero byte would otherwise end the string.
        QVERIFY(f.read(4) == QByteArray("\x00\x00\x00\x01", 4));
        QVERIFY(f.size() > 1000);

        // playback by time: data flows, pause stops it
        q.recordType = 0;
        int p = Op<WirecoreStartPlaybackFn>(WIRECORE_ORD_START_PLAYBACK)(h, &q, &OnPlayData, &m_events, &OnPos,
                                                                         &m_events);
        QVERIFY(p > 0);
        WAIT_VERIFY(m_events.playData >= 5);
        QCOMPARE(Op<WirecorePlaybackControlFn>(WIRECORE_ORD_PLAYBACK_CONTROL)(p, WIRECORE_PLAY_PAUSE, 0), 1);
        QVERIFY(m_sim.WaitForJournal("dvr", "play-control 0"));
        // The handle is still valid here, so the 0 comes from the unknown control code 9.
        QCOMPARE(Op<WirecorePlaybackControlFn>(WIRECORE_ORD_PLAYBACK_CONTROL)(p, 9, 0), 0);
        QCOMPARE(Op<WirecoreHandleFn>(WIRECORE_ORD_STOP_PLAYBACK)(p), 1);
        // Read after the stop and not after the pause, so data still arriving between the two
        // calls does not matter.
        int after = m_events.playData;
        QTest::qWait(200);
        QCOMPARE(m_events.playData.load(), after);
        QCOMPARE(Op<WirecoreLogoutFn>(WIRECORE_ORD_LOGOUT)(h), 1);
    }

    // An empty name has a status of its own, -10000, apart from the -1 for a name that cannot be
    // found.
    void lookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::newRow("empty") << "" << -10000;
        QTest::newRow("loopback") << "127.0.0.1" << 1;
        QTest::newRow("unknown") << "device-42" << -1;
    }
    void lookup()
    {
        QFETCH(QString, name);
        QFETCH(int, status);
        QCOMPARE(Op<WirecoreLookupFn>(WIRECORE_ORD_LOOKUP_STATUS)(name.toUtf8().constData()), status);
    }

    // Last, as its second devsim shares the LAN search with the first. Frames that come between the start and the
    // data callback reach the callback as soon as it is set, on a thread of Wirecore's, not with the device's next
    // frame (a second later here).
    void earlyFramesHandedOverAtOnce()
    {
        // One frame a second leaves a long gap after the first key frame, which is what makes a
        // late delivery measurable. The Login helper is bound to the shared simulator, so this
        // test logs in by hand.
        CDevsimFixture slow;
        QVERIFY2(slow.Start(QStringLiteral("[device slow]\nmake = rowan\npassword = 1234\nkind = DVR\nchannels = 1\n"
                                           "fps = 1\n")),
                 qPrintable(slow.Error()));
        int err = 0;
        WirecoreDeviceInfo info;
        const int h = Op<WirecoreLoginFn>(WIRECORE_ORD_LOGIN)(
            slow.DeviceAddress("slow").toUtf8().constData(), static_cast<unsigned short>(slow.DevicePort("slow")),
            "admin", "1234", &info, 0, &err, 0, 0);
        QVERIFY(h > 0);
        // Lives on this function's stack, so the callback that writes to it has to be removed
        // before the function returns.
        struct First {
            std::atomic<int> frames{0};
            std::atomic<int> firstType{-1};
            std::atomic<bool> onCaller{false};
            std::thread::id caller;
        } first;
        // Set before the callback is registered, because the first frame compares its own thread
        // with it.
        first.caller = std::this_thread::get_id();
        // Captures nothing, so it converts to the plain function pointer the library expects; its
        // state comes in through the user pointer.
        auto onData = [](int, const WirecoreFrame *f, void *user) {
            auto *e = static_cast<First *>(user);
            if (e->frames++ == 0) {
                e->firstType = f->type;
                e->onCaller = std::this_thread::get_id() == e->caller;
            }
        };
        WirecoreLiveRequest req = {0, 0, 0, 0};
        const int s = Op<WirecoreStartLiveFn>(WIRECORE_ORD_START_LIVE)(h, &req, 0);
        QVERIFY(s > 0);
        // The wait starts only when the device has noted the stream's start, so the 150 ms are not
        // used up by the request itself.
        QVERIFY(slow.WaitForJournal("slow", "stream-start 0 main"));
        QTest::qWait(150); // the first key frame is in by now, held for the callback; the next comes ~850 ms later
        QElapsedTimer t;
        t.start();
        QCOMPARE(Op<WirecoreDataCallbackFn>(WIRECORE_ORD_SET_DATA_CALLBACK)(s, onData, &first), 1);
        WAIT_VERIFY(first.frames >= 1);
        // The limit lies between the two cases: a held frame arrives almost at once, while waiting
        // for the device's next one would take about 850 ms.
        QVERIFY2(t.elapsed() < 600, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(first.firstType.load(), int(WIRECORE_FRAME_VIDEO_I));
        QVERIFY(!first.onCaller);
        QCOMPARE(Op<WirecoreDataCallbackFn>(WIRECORE_ORD_REMOVE_DATA_CALLBACK)(s, onData, &first), 1);
        QCOMPARE(Op<WirecoreStopLiveFn>(WIRECORE_ORD_STOP_LIVE)(s), 1);
        QCOMPARE(Op<WirecoreLogoutFn>(WIRECORE_ORD_LOGOUT)(h), 1);
    }

    void cleanupTestCase()
    {
        // Qt Test calls this slot even when initTestCase failed, so the table may still be null.
        // The library is ended before the simulator stops, so its connections are not cut from the
        // device side first.
        if (m_table)
            Op<WirecoreEndFn>(WIRECORE_ORD_END)();
        m_sim.Stop();
    }
};

// The guiless main creates a QCoreApplication, so the waits have an event loop and the test runs
// without a display.
QTEST_GUILESS_MAIN(TstWirecore)
#include "tst_wirecore.moc"
