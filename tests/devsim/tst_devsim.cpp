// The simulated devices through the client library: logins, live H.264, key frames, sound, alarms, lost
// connections, LAN search, configuration, PTZ presets, talk and the record catalogue.
#include "devsimclient.h"
#include "devsimfixture.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace devsim;

namespace {

// The dvr section names neither user nor address, so the tests rely on devsim's defaults, admin
// and 127.0.0.1. Port 0 of the ipc leaves the choice to devsim, which is why ports are asked from
// the fixture. At 25 frames a second a gop of 50 puts key frames 2 s apart, a distance
// keyFrameAndSound() needs.
const char *kConfig = R"(
[device dvr]
make = rowan
password = 1234
kind = DVR
channels = 2
alarm-inputs = 2
fps = 25
gop = 50
loop = 100
mac = 00:1a:2b:00:00:01
channel-name = 0 Front door
config = wirecore.9 -1 hex:01020304
preset = 0 7
record = 0 3 2026-01-01T10:00:00 600 1000000 a.h264
record = 0 2 2026-01-01T11:00:00 60 50000 b.h264
record = 1 3 2026-01-01T10:00:00 600 1000000 c.h264

[device ipc]
make = larch
address = 127.0.0.12:0
user = root
password = pw
kind = IPC
channels = 1
mac = 00:1a:2b:00:00:02
)";

// Collects what a stream delivers while the test thread polls. The lock guards the list; the two
// counters are atomic so that a wait can read them without it.
struct Frames {
    std::mutex lock;
    std::vector<std::pair<int, std::vector<uint8_t>>> list; // (frame type, data)
    std::atomic<int> video{0};
    std::atomic<int> audio{0};

    Client::FrameFn Fn()
    {
        return [this](int, int type, int64_t, const uint8_t *data, size_t len) {
            // The counter rises before the frame is stored, but both happen under this lock. A
            // test that has seen the count and then calls At() therefore waits until the frame is
            // in the list.
            std::lock_guard<std::mutex> g(lock);
            (type == FrameAudio ? audio : video)++;
            // Bounds the memory of a long stream. The counters go on past 400 while Size() stays
            // there.
            if (list.size() < 400)
                list.emplace_back(type, std::vector<uint8_t>(data, data + len));
        };
    }
    // Returns a copy, since the list may be reallocated by the next frame. An index past the end
    // gives type 0 and no data.
    std::pair<int, std::vector<uint8_t>> At(size_t i)
    {
        std::lock_guard<std::mutex> g(lock);
        return i < list.size() ? list[i] : std::make_pair(0, std::vector<uint8_t>());
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> g(lock);
        return list.size();
    }
};

// Lists the NAL unit types of an H.264 access unit in Annex B form, in order of appearance.
std::vector<int> NalTypes(const std::vector<uint8_t> &au)
{
    std::vector<int> types;
    // Written as i + 3 < size so that an empty or very short buffer ends the loop at once; size -
    // 3 would wrap round.
    for (size_t i = 0; i + 3 < au.size(); ++i)
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            // The low five bits of the byte after the start code are the type: 0x67 & 0x1f is 7, a
            // sequence parameter set. A four-byte start code 00 00 00 01 is found too, one
            // position further on.
            types.push_back(au[i + 3] & 0x1f);
            i += 2;
        }
    return types;
}

// A peer that answers the first request of a client with scripted bytes, then keeps the connection open.
class FakeDevice
{
public:
    using Script = std::function<std::vector<uint8_t>(uint32_t seq)>;
    // The socket listens before the constructor returns, so a client can connect even if the
    // thread has not reached accept() yet. Port 0 lets the kernel choose, and getsockname() tells
    // which port it took.
    explicit FakeDevice(Script script) : m_script(std::move(script))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
        ::listen(m_listen, 1);
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    // shutdown() wakes the thread from accept() or recv(). The descriptors are closed only after
    // the join, so that the thread does not use a number that has been given to something else.
    ~FakeDevice()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_conn >= 0)
            ::shutdown(m_conn, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
        if (m_conn >= 0)
            ::close(m_conn);
    }
    int Port() const { return m_port; }

private:
    void Run()
    {
        m_conn = ::accept(m_listen, nullptr, nullptr);
        if (m_conn < 0)
            return;
        uint8_t head[kHeaderSize];
        if (::recv(m_conn, head, sizeof(head), MSG_WAITALL) != kHeaderSize)
            return;
        Header h;
        ParseHeader(head, &h);
        // The length in the header counts eight bytes besides the body: 28 means a body of 20
        // bytes, and 8 means none, in which case nothing more is read.
        std::vector<uint8_t> body(h.length - 8);
        if (!body.empty())
            ::recv(m_conn, body.data(), body.size(), MSG_WAITALL);
        // The script gets the request's sequence number so that it can answer to it or miss it on
        // purpose.
        std::vector<uint8_t> out = m_script(h.seq);
        ::send(m_conn, out.data(), out.size(), MSG_NOSIGNAL);
        char c;
        // Drops whatever else arrives until the client closes or the destructor shuts the socket
        // down. Ending earlier would not close the connection, but later requests would pile up
        // unread.
        while (::recv(m_conn, &c, 1, 0) > 0) {
        }
    }
    Script m_script;
    int m_listen = -1;
    // Set by the thread and read by the destructor, hence atomic; -1 means that no client was
    // accepted.
    std::atomic<int> m_conn{-1};
    int m_port = 0;
    std::thread m_thread;
};

// Builds a login reply for the given sequence number. The incomplete form is cut before it is
// packed, so the message itself is well formed and only its content ends too soon; the client has
// to notice that while parsing.
std::vector<uint8_t> LoginReply(uint32_t seq, bool complete)
{
    Writer w;
    w.I32(Ok);
    DeviceInfo info;
    info.make = "rowan";
    info.channels = 3;
    WriteDeviceInfo(w, info);
    std::vector<uint8_t> payload = w.Data();
    if (!complete)
        payload.resize(payload.size() / 2);
    return Pack(Login | kReplyBit, seq, payload);
}

} // namespace

class TstDevsim : public QObject
{
    Q_OBJECT
private:
    CDevsimFixture m_sim;

    // Login is tried only when the connection stands. Uses the name, password and make of the dvr
    // section, so it fails while the device is away or silent.
    bool LoginDvr(Client &c, DeviceInfo *info = nullptr)
    {
        return c.Connect(m_sim.DeviceAddress("dvr").toStdString(), m_sim.DevicePort("dvr"), 5000) == Ok &&
               c.Login("rowan", "admin", "1234", info, 5000) == Ok;
    }

    // The device's state as devsim lists it: up, away or silent.
    QString DvrState()
    {
        // The blank after the name keeps a device whose name merely begins with dvr from matching.
        // The state is the last word of the line; an unlisted device gives an empty string, which
        // no test expects.
        for (const QString &line : m_sim.Command("list"))
            if (line.startsWith("device dvr "))
                return line.section(' ', -1);
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.Start(kConfig), qPrintable(m_sim.Error()));
        QCOMPARE(m_sim.DeviceAddress("ipc"), QString("127.0.0.12"));
        // The config asks for port 0, so a positive number shows that the port really in use is
        // reported.
        QVERIFY(m_sim.DevicePort("ipc") > 0);
    }

    void login_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("journal");
        QTest::newRow("good") << "rowan" << "admin" << "1234" << int(Ok) << "login admin ok";
        // An empty make leaves the choice open, and the device accepts it.
        QTest::newRow("any make") << "" << "admin" << "1234" << int(Ok) << "login admin ok";
        // The wrong password begins with the right one, so a comparison that stops at the shorter
        // length would let it in.
        QTest::newRow("wrong password") << "rowan" << "admin" << "12345" << int(BadPassword) << "login admin refused";
        QTest::newRow("wrong user") << "rowan" << "root" << "1234" << int(BadPassword) << "login root refused";
        QTest::newRow("wrong make") << "larch" << "admin" << "1234" << int(WrongMake) << "login admin wrong-make";
    }
    void login()
    {
        QFETCH(QString, make);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, result);
        QFETCH(QString, journal);
        // Two rows expect the same journal line; without clearing, the second could be satisfied
        // by the line of the first.
        m_sim.ClearJournal("dvr");
        Client c;
        QCOMPARE(c.Connect(m_sim.DeviceAddress("dvr").toStdString(), m_sim.DevicePort("dvr"), 5000), int(Ok));
        DeviceInfo info;
        QCOMPARE(c.Login(make.toStdString(), user.toStdString(), password.toStdString(), &info, 5000), result);
        QVERIFY(m_sim.WaitForJournal("dvr", journal));
        if (result == Ok) {
            QCOMPARE(info.make, std::string("rowan"));
            QCOMPARE(info.kind, std::string("DVR"));
            QCOMPARE(info.channels, 2);
            QCOMPARE(info.alarmInputs, 2);
            QCOMPARE(info.mac, std::string("00:1a:2b:00:00:01"));
            QCOMPARE(int(info.channelNames.size()), 2);
            QCOMPARE(info.channelNames[0], std::string("Front door"));
            // Channel 1 has no name in the config. The default counts from one, so index 1 becomes
            // CH2.
            QCOMPARE(info.channelNames[1], std::string("CH2"));
        } else {
            // a refused connection cannot do anything else
            QCOMPARE(c.RequestKeyFrame(0, 0, 5000), int(NotLoggedIn));
        }
    }

    void refusesOtherAddresses_data()
    {
        QTest::addColumn<QString>("address");
        // None of these is a loopback address: one is private, one is the wildcard, one is a host
        // name and one has an octet above 255.
        QTest::newRow("private") << "192.168.1.10";
        QTest::newRow("any") << "0.0.0.0";
        QTest::newRow("name") << "example.com";
        QTest::newRow("bad octet") << "127.0.0.256";
    }
    void refusesOtherAddresses()
    {
        QFETCH(QString, address);
        Client c;
        QCOMPARE(c.Connect(address.toStdString(), 80, 1000), int(AddressRefused));
        std::vector<uint8_t> block(144, 0);
        // Make and MAC are those of the dvr, so the refusal can only come from the address; an
        // unknown device would give NotFound.
        QCOMPARE(LanSetNet("rowan", "00:1a:2b:00:00:01", address.toStdString(), 80, block, 1000),
                 int(AddressRefused));
    }

    void stream_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("stream");
        QTest::newRow("ch0 main") << 0 << 0;
        QTest::newRow("ch1 sub") << 1 << 1;
    }
    void stream()
    {
        QFETCH(int, channel);
        QFETCH(int, stream);
        Client c;
        QVERIFY(LoginDvr(c));
        Frames f;
        int id = 0;
        QElapsedTimer t;
        t.start();
        QCOMPARE(c.StartStream(channel, stream, f.Fn(), &id, 5000), int(Ok));
        QVERIFY(id > 0);
        WAIT_VERIFY(f.video >= 40);
        qint64 elapsed = t.elapsed();
        // about 25 frames a second: 40 frames take 1.6 s; generous bounds for a loaded machine
        QVERIFY2(elapsed > 1000 && elapsed < 6000, qPrintable(QString::number(elapsed)));
        auto first = f.At(0);
        // A stream opens with a key frame that carries its parameter sets, so a decoder can start
        // on the very first frame.
        QCOMPARE(first.first, int(FrameVideoI));
        std::vector<int> nals = NalTypes(first.second);
        QVERIFY(nals.size() >= 3);
        QCOMPARE(nals[0], 7); // SPS
        QCOMPARE(nals[1], 8); // PPS
        QCOMPARE(nals[2], 5); // IDR
        QCOMPARE(f.At(1).first, int(FrameVideoP));
        // NAL type 1 is a slice of a picture that is not an IDR, as a P frame should have.
        QCOMPARE(NalTypes(f.At(1).second).at(0), 1);
        // Sound is off until SetSound() asks for it.
        QCOMPARE(f.audio.load(), 0);

        QCOMPARE(c.StopStream(id, 5000), int(Ok));
        int after = f.video;
        // 300 ms is the time of about seven frames at 25 a second, enough for a stream that did
        // not stop to show itself.
        QTest::qWait(300);
        QCOMPARE(f.video.load(), after);
        // The id is used up by the first stop. Below, channel 5 is refused because the device has
        // two.
        QCOMPARE(c.StopStream(id, 5000), int(BadHandle));
        QCOMPARE(c.StartStream(5, 0, f.Fn(), &id, 5000), int(BadChannel));
    }

    void channelsDiffer()
    {
        Client c;
        QVERIFY(LoginDvr(c));
        Frames a, b;
        int ida = 0, idb = 0;
        QCOMPARE(c.StartStream(0, 0, a.Fn(), &ida, 5000), int(Ok));
        QCOMPARE(c.StartStream(1, 0, b.Fn(), &idb, 5000), int(Ok));
        WAIT_VERIFY(a.Size() >= 2 && b.Size() >= 2);
        // Equal first frames would mean that both channels show the same picture.
        QVERIFY(a.At(0).second != b.At(0).second);
        QVERIFY(a.At(1).second != a.At(0).second);
    }

    void keyFrameAndSound()
    {
        Client c;
        QVERIFY(LoginDvr(c));
        Frames f;
        int id = 0;
        QCOMPARE(c.StartStream(0, 1, f.Fn(), &id, 5000), int(Ok));
        // Lets the key frame that opens the stream go by, so that it cannot be taken for the
        // requested one.
        WAIT_VERIFY(f.Size() >= 5);
        m_sim.ClearJournal("dvr");
        // The window checked below starts here. Six frames last about 0.24 s, a small part of the
        // 2 s between regular key frames.
        size_t before = f.Size();
        // the GOP is 2 s: a key frame within a few frames can only come from the request
        QCOMPARE(c.RequestKeyFrame(0, 1, 5000), int(Ok));
        QVERIFY(m_sim.WaitForJournal("dvr", "keyframe 0 sub"));
        WAIT_VERIFY(f.Size() >= before + 6);
        bool key = false;
        for (size_t i = before; i < before + 6; ++i)
            key = key || f.At(i).first == FrameVideoI;
        QVERIFY(key);

        QCOMPARE(c.SetSound(id, true, 5000), int(Ok));
        QVERIFY(m_sim.WaitForJournal("dvr", "sound 0 sub on"));
        WAIT_VERIFY(f.audio >= 5);
        QCOMPARE(c.SetSound(id, false, 5000), int(Ok));
        int audio = f.audio;
        QTest::qWait(300);
        // One sound frame may still be on its way when the request to stop returns.
        QVERIFY(f.audio <= audio + 1);
        QCOMPARE(c.SetSound(999, true, 5000), int(BadHandle));
    }

    // A stream or talk stopped from inside its own handler ends on the device too, and the connection still
    // answers requests afterwards.
    void stopFromInsideHandler()
    {
        Client c;
        QVERIFY(LoginDvr(c));
        m_sim.ClearJournal("dvr");
        std::atomic<int> frames{0};
        std::atomic<int> stopResult{-1};
        int id = 0;
        // The handler runs on the thread that delivers the frames, so the stop is requested while
        // that thread is busy in here. It uses the streamId argument because id may not be written
        // yet when the first frames arrive.
        QCOMPARE(c.StartStream(1, 0, [&](int streamId, int, int64_t, const uint8_t *, size_t) {
                     // frames++ gives the old value, so this holds at the third frame: 0, 1, then
                     // 2. A stop that works at once leaves the count at 3.
                     if (frames++ == 2)
                         stopResult = c.StopStream(streamId, 5000);
                 }, &id, 5000), int(Ok));
        QVERIFY(m_sim.WaitForJournal("dvr", "stream-stop 1 main"));
        QCOMPARE(stopResult.load(), int(Ok));
        QCOMPARE(frames.load(), 3);

        std::atomic<int> talkStop{-1};
        int talk = 0;
        // The device echoes talk data; the echo of the eight bytes sent below calls this handler,
        // which then ends the talk from inside.
        QCOMPARE(c.StartTalk([&](int talkId, const uint8_t *, size_t) { talkStop = c.StopTalk(talkId, 5000); }, &talk,
                             5000),
                 int(Ok));
        const uint8_t audio[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        QCOMPARE(c.SendTalk(talk, audio, sizeof(audio)), int(Ok));
        QVERIFY(m_sim.WaitForJournal("dvr", "talk-stop"));
        QCOMPARE(talkStop.load(), int(Ok));
        QCOMPARE(c.RequestKeyFrame(0, 0, 5000), int(Ok));
    }

    void alarms()
    {
        Client c;
        QVERIFY(LoginDvr(c));
        std::mutex lock;
        std::vector<std::tuple<int, int, bool>> events;
        // an alarm already active is reported on subscribing
        QVERIFY(m_sim.Alarm("dvr", "input", 1, true));
        QCOMPARE(c.Subscribe([&](int ch, int kind, bool on) {
            std::lock_guard<std::mutex> g(lock);
            events.emplace_back(ch, kind, on);
        }, 5000), int(Ok));
        // The handler appends from another thread, so the size is read under the same lock.
        auto count = [&] {
            std::lock_guard<std::mutex> g(lock);
            return events.size();
        };
        // One event without any new alarm: the state of input 1, reported because it was already
        // on.
        WAIT_COMPARE(count(), size_t(1));
        QVERIFY(events[0] == std::make_tuple(1, int(EventAlarmInput), true));
        QVERIFY(m_sim.Alarm("dvr", "motion", 1, true));
        QVERIFY(m_sim.Alarm("dvr", "motion", 1, false));
        QVERIFY(m_sim.Alarm("dvr", "disk-full", 0, true));
        QVERIFY(m_sim.Alarm("dvr", "input", 1, false));
        // One event from subscribing and four changes after it, expected in the order they were
        // made.
        WAIT_COMPARE(count(), size_t(5));
        QVERIFY(events[1] == std::make_tuple(1, int(EventMotion), true));
        QVERIFY(events[2] == std::make_tuple(1, int(EventMotion), false));
        QVERIFY(events[3] == std::make_tuple(0, int(EventDiskFull), true));
        QVERIFY(events[4] == std::make_tuple(1, int(EventAlarmInput), false));
        // out of range
        QVERIFY(!m_sim.Alarm("dvr", "input", 2, true));
        // With two inputs and two channels, 1 is the highest valid number for both; smoke is not a
        // known kind of alarm.
        QVERIFY(!m_sim.Alarm("dvr", "loss", 2, true));
        QVERIFY(!m_sim.Alarm("dvr", "smoke", 0, true));
        QCOMPARE(c.Unsubscribe(5000), int(Ok));
        // A real change, since disk-full is still on, so the silence after it is due to the
        // unsubscribing. It also leaves none of the alarms raised here active for later tests.
        QVERIFY(m_sim.Alarm("dvr", "disk-full", 0, false));
        QTest::qWait(300);
        QCOMPARE(count(), size_t(5));
    }

    void lostConnection_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("reachable");
        // A drop ends only the current connection, and the device still takes new ones. A silent
        // device closes nothing, so the loss shows as Timeout and not as Disconnected.
        QTest::newRow("drop") << "drop" << int(Disconnected) << true;
        QTest::newRow("away") << "away" << int(Disconnected) << false;
        QTest::newRow("silent") << "silent" << int(Timeout) << false;
    }
    void lostConnection()
    {
        QFETCH(QString, how);
        QFETCH(int, reason);
        QFETCH(bool, reachable);
        Client c;
        // A short keep-alive makes the client notice a silent device soon; no closed socket would
        // tell it.
        c.SetKeepAlive(300);
        std::atomic<int> calls{0}, why{0};
        c.SetDisconnectHandler([&](int r) {
            // The reason is stored before the count rises, so a test that sees calls at 1 reads
            // the right reason.
            why = r;
            calls++;
        });
        QVERIFY(LoginDvr(c));
        Frames f;
        int id = 0;
        QCOMPARE(c.StartStream(0, 1, f.Fn(), &id, 5000), int(Ok));
        WAIT_VERIFY(f.Size() >= 2);
        QVERIFY(m_sim.CommandOk(how + " dvr"));
        WAIT_COMPARE(calls.load(), 1);
        QCOMPARE(why.load(), reason);
        QVERIFY(!c.IsConnected());
        QCOMPARE(c.RequestKeyFrame(0, 0, 1000), int(Disconnected));

        // A fresh client tells the state of the device apart from the state of the old connection.
        // For a silent device Connect() may succeed, but the login then gets no answer.
        Client again;
        DeviceInfo info;
        bool ok = again.Connect(m_sim.DeviceAddress("dvr").toStdString(), m_sim.DevicePort("dvr"), 1000) == Ok &&
                  again.Login("rowan", "admin", "1234", &info, 1000) == Ok;
        QCOMPARE(ok, reachable);
        std::vector<SearchResult> found;
        // A search that finds nobody is still Ok; only the list is empty.
        QCOMPARE(LanSearch("rowan", 1000, &found), int(Ok));
        QCOMPARE(found.size(), size_t(reachable ? 1 : 0));

        QVERIFY(m_sim.Back("dvr"));
        Client back;
        QVERIFY(LoginDvr(back));
        // Leaves time for a second report. One loss gives one call, even after the device has
        // returned.
        QTest::qWait(100);
        QCOMPARE(calls.load(), 1);
    }

    // Any order of away, silent and back leaves devsim running and the device as the last of them says: away
    // refuses connections, silent takes them and answers nothing, back answers again.
    void statesInAnyOrder_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("away, silent") << QStringList{"away", "silent"};
        QTest::newRow("silent, away") << QStringList{"silent", "away"};
        QTest::newRow("away twice") << QStringList{"away", "away"};
        QTest::newRow("silent twice") << QStringList{"silent", "silent"};
        QTest::newRow("away, silent, back") << QStringList{"away", "silent", "back"};
        QTest::newRow("silent, away, back") << QStringList{"silent", "away", "back"};
        QTest::newRow("away, back, silent") << QStringList{"away", "back", "silent"};
        QTest::newRow("silent, back, away") << QStringList{"silent", "back", "away"};
        QTest::newRow("away twice, back") << QStringList{"away", "away", "back"};
        QTest::newRow("silent twice, back") << QStringList{"silent", "silent", "back"};
    }
    void statesInAnyOrder()
    {
        QFETCH(QStringList, commands);
        // The command is called back, but the listing then says up.
        const QMap<QString, QString> stateAfter{{"away", "away"}, {"silent", "silent"}, {"back", "up"}};
        for (const QString &command : commands) {
            QVERIFY2(m_sim.CommandOk(command + " dvr"), qPrintable(command));
            // Checked after every command, so a failure names the one that ended the process.
            QVERIFY2(m_sim.IsRunning(), qPrintable("devsim ended at " + command));
            QCOMPARE(DvrState(), stateAfter.value(command));
        }
        const QString last = commands.last();
        Client c;
        const int connected = c.Connect(m_sim.DeviceAddress("dvr").toStdString(), m_sim.DevicePort("dvr"), 2000);
        // Only away refuses the connection. A silent device takes it, and the login below is what
        // fails.
        QCOMPARE(connected == Ok, last != "away");
        DeviceInfo info;
        if (connected == Ok)
            QCOMPARE(c.Login("rowan", "admin", "1234", &info, 1000) == Ok, last == "back");
        // Closed before the return so that the device does not find this connection among those it
        // still has to answer.
        c.Close();
        QVERIFY(m_sim.Back("dvr"));
        Client back;
        QVERIFY(LoginDvr(back));
        QVERIFY(m_sim.IsRunning());
    }

    // A login that fails tells why: the connection refused (nothing listens), taken and never answered, or the
    // connect itself never answered (the device's queue of connections full, as with dropped packets).
    void failedLoginTellsWhy_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("connected");
        QTest::addColumn<int>("loggedIn");
        // -1 is a filler for rows in which the login is not tried because the connect already
        // failed.
        QTest::newRow("nothing listens") << "away" << int(ConnectFailed) << -1;
        QTest::newRow("taken, never answered") << "silent" << int(Ok) << int(Timeout);
        QTest::newRow("connect never answered") << "unanswered" << int(ConnectTimeout) << -1;
    }
    void failedLoginTellsWhy()
    {
        QFETCH(QString, state);
        QFETCH(int, connected);
        QFETCH(int, loggedIn);
        // The unanswered state has a fixture call of its own; the other two are plain devsim
        // commands.
        QVERIFY(state == "unanswered" ? m_sim.Unanswered("dvr") : m_sim.CommandOk(state + " dvr"));
        Client c;
        QCOMPARE(c.Connect(m_sim.DeviceAddress("dvr").toStdString(), m_sim.DevicePort("dvr"), 1000), connected);
        if (connected == Ok)
            QCOMPARE(c.Login("rowan", "admin", "1234", nullptr, 1000), loggedIn);
        c.Close();
        QVERIFY(m_sim.Back("dvr"));
        Client back;
        QVERIFY(LoginDvr(back));
    }

    // A device away keeps its port for its return: nothing else may take it meanwhile (another program's listener,
    // an outgoing connection's local port), and while away it refuses. Taken all the same (a listener that shares
    // the address on purpose), its return fails and says why.
    void awayKeepsItsPort()
    {
        const int port = m_sim.DevicePort("dvr");
        QVERIFY(m_sim.Away("dvr"));
        // Close-on-exec keeps a process started meanwhile from inheriting the socket and holding
        // the port. No address reuse is set here, so the bind has to fail as long as anything else
        // holds the port.
        const int taker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(taker >= 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(quint16(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The outcome is kept and the socket closed before the check, because a failed QVERIFY2
        // leaves the function at once.
        const bool taken = ::bind(taker, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0;
        ::close(taker);
        QVERIFY2(!taken, "the port of a device away was free for another socket");
        Client refused;
        QCOMPARE(refused.Connect("127.0.0.1", port, 2000), int(ConnectFailed));
        QVERIFY2(m_sim.Back("dvr"), qPrintable(m_sim.Error()));
        QCOMPARE(m_sim.DevicePort("dvr"), port);
        Client back;
        QVERIFY(LoginDvr(back));

        QVERIFY(m_sim.Away("dvr"));
        const int sharer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // On Linux, sockets that all set SO_REUSEADDR may bind the same address as long as none of
        // them listens. This is how the port can be taken from a device that only holds it.
        const int one = 1;
        ::setsockopt(sharer, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const bool listening =
            ::bind(sharer, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 && ::listen(sharer, 4) == 0;
        // Tried while the other socket is listening. Result and error text are saved first, then
        // the socket is closed, so that a failing check does not leave the port occupied.
        const bool cameBack = m_sim.Back("dvr");
        const QString why = m_sim.Error();
        ::close(sharer);
        QVERIFY(listening);
        QVERIFY(!cameBack);
        QVERIFY2(why.contains(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port)), qPrintable(why));
        // A failed return is not final: with the listener gone, the same command brings the device
        // back.
        QVERIFY2(m_sim.Back("dvr"), qPrintable(m_sim.Error()));
        Client again;
        QVERIFY(LoginDvr(again));
    }

    // At a silent device's return the connections it took meanwhile are answered, or (leave-taken) never: an
    // attempt under way then times out although the device is back, while a new connection logs in.
    void backAfterSilence_data()
    {
        QTest::addColumn<bool>("leaveTaken");
        QTest::addColumn<int>("takenLogin");
        QTest::addColumn<int>("waitMs");
        // The row that expects an answer gets the long limit, which a good run does not use up.
        // The row that expects silence has to sit through its whole limit, so that one is short.
        QTest::newRow("taken ones answered") << false << int(Ok) << StateWait::kMs;
        QTest::newRow("taken ones left unanswered") << true << int(Timeout) << 2000;
    }
    void backAfterSilence()
    {
        QFETCH(bool, leaveTaken);
        QFETCH(int, takenLogin);
        QFETCH(int, waitMs);
        QVERIFY(m_sim.Silent("dvr"));
        Client taken;
        // Connected while the device is silent, which makes this one of the taken connections.
        QCOMPARE(taken.Connect(m_sim.DeviceAddress("dvr").toStdString(), m_sim.DevicePort("dvr"), 5000), int(Ok));
        QVERIFY2(m_sim.Back("dvr", leaveTaken), qPrintable(m_sim.Error()));
        // The login is sent only after the return, on the connection taken before it. The outcome
        // thus depends on how the device treats that connection, not on when the request was made.
        QCOMPARE(taken.Login("rowan", "admin", "1234", nullptr, waitMs), takenLogin);
        Client fresh;
        QVERIFY(LoginDvr(fresh));
    }

    void closeGivesNoDisconnect()
    {
        Client c;
        std::atomic<int> calls{0};
        c.SetDisconnectHandler([&](int) { calls++; });
        QVERIFY(LoginDvr(c));
        // The client ends the connection itself, which is not a loss; the handler is meant for
        // those.
        QCOMPARE(c.Logout(5000), int(Ok));
        QVERIFY(m_sim.WaitForJournal("dvr", "logout"));
        // Gives a wrong report time to arrive before the count is checked.
        QTest::qWait(200);
        QCOMPARE(calls.load(), 0);
    }

    void lanSearch()
    {
        std::vector<SearchResult> found;
        // An empty make finds devices of every make, here one rowan and one larch.
        QCOMPARE(LanSearch("", 3000, &found), int(Ok));
        QCOMPARE(found.size(), size_t(2));
        // Answers may come in any order, so they are sorted by name to give the indexes below a
        // fixed meaning.
        std::sort(found.begin(), found.end(),
                  [](const SearchResult &a, const SearchResult &b) { return a.info.name < b.info.name; });
        QCOMPARE(found[0].info.name, std::string("dvr"));
        QCOMPARE(found[0].address, std::string("127.0.0.1"));
        QCOMPARE(found[0].port, m_sim.DevicePort("dvr"));
        QCOMPARE(found[1].make, std::string("larch"));
        QCOMPARE(found[1].address, std::string("127.0.0.12"));
        QCOMPARE(found[1].mac, std::string("00:1a:2b:00:00:02"));
        QCOMPARE(found[1].info.kind, std::string("IPC"));
        // found still holds two entries here; a size of 1 afterwards also shows that the search
        // replaces the list and does not add to it.
        QCOMPARE(LanSearch("larch", 3000, &found), int(Ok));
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(LanSearch("maple", 3000, &found), int(Ok));
        QCOMPARE(found.size(), size_t(0));
    }

    // Moves the ipc for good, so it has to stay behind lanSearch(), which expects the old address.
    // Qt Test runs the slots in the order of their declaration.
    void setNetMovesTheDevice()
    {
        std::vector<uint8_t> block(144, 7);
        // Port 0 again leaves the choice to the device, so the connection below uses the port that
        // the search reports.
        QCOMPARE(LanSetNet("larch", "00:1a:2b:00:00:02", "127.0.0.13", 0, block, 3000), int(Ok));
        QCOMPARE(LanSetNet("larch", "00:1a:2b:00:00:99", "127.0.0.13", 0, block, 3000), int(NotFound));
        std::vector<SearchResult> found;
        QCOMPARE(LanSearch("larch", 3000, &found), int(Ok));
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found[0].address, std::string("127.0.0.13"));
        Client c;
        QCOMPARE(c.Connect(found[0].address, found[0].port, 5000), int(Ok));
        QCOMPARE(c.Login("larch", "root", "pw", nullptr, 5000), int(Ok));
        std::vector<uint8_t> net;
        QCOMPARE(c.GetConfig("net", -1, &net, 5000), int(Ok));
        // The block sent with the move is kept by the device and can be read back as its net
        // setting, byte for byte.
        QVERIFY(net == block);
    }

    void configAndPtz()
    {
        Client c;
        QVERIFY(LoginDvr(c));
        std::vector<uint8_t> v;
        // The four bytes come from the config line of the dvr; -1 in place of a channel addresses
        // the entry stored there with -1.
        QCOMPARE(c.GetConfig("wirecore.9", -1, &v, 5000), int(Ok));
        QVERIFY(v == std::vector<uint8_t>({1, 2, 3, 4}));
        QCOMPARE(c.GetConfig("wirecore.10", -1, &v, 5000), int(NotFound));
        const uint8_t block[] = {9, 8, 7};
        QCOMPARE(c.SetConfig("wirecore.10", 2, block, 3, 5000), int(Ok));
        QCOMPARE(c.GetConfig("wirecore.10", 2, &v, 5000), int(Ok));
        QVERIFY(v == std::vector<uint8_t>({9, 8, 7}));
        // The length is given without a terminator, and the value comes back as the same four
        // characters. The new name stays, so login(), which expects CH2, has to run before this.
        QCOMPARE(c.SetConfig("channel-name", 1, "Yard", 4, 5000), int(Ok));
        QCOMPARE(c.GetConfig("channel-name", 1, &v, 5000), int(Ok));
        QCOMPARE(std::string(v.begin(), v.end()), std::string("Yard"));

        QCOMPARE(c.SendPtz(0, 0, 4, 0, 0, 0, PresetNone, 0, 5000), int(Ok));
        // The journal repeats the first six arguments in their order.
        QVERIFY(m_sim.WaitForJournal("dvr", "ptz 0 0 4 0 0 0"));
        // Presets 5 and 3 are set, 5 is visited and then cleared. A second visit to 5 must fail,
        // and 3 is the only one left in the list.
        QCOMPARE(c.SendPtz(1, 17, 5, 0, 0, 0, PresetSet, 5, 5000), int(Ok));
        QCOMPARE(c.SendPtz(1, 17, 3, 0, 0, 0, PresetSet, 3, 5000), int(Ok));
        QCOMPARE(c.SendPtz(1, 19, 5, 0, 0, 0, PresetGoto, 5, 5000), int(Ok));
        QCOMPARE(c.SendPtz(1, 18, 5, 0, 0, 0, PresetClear, 5, 5000), int(Ok));
        QCOMPARE(c.SendPtz(1, 19, 5, 0, 0, 0, PresetGoto, 5, 5000), int(NotFound));
        std::vector<int> presets;
        QCOMPARE(c.ListPresets(1, &presets, 5000), int(Ok));
        QVERIFY(presets == std::vector<int>({3}));
        QCOMPARE(m_sim.Command("presets dvr 1").last(), QString("OK 3"));
        QCOMPARE(c.SendPtz(9, 0, 4, 0, 0, 0, PresetNone, 0, 5000), int(BadChannel));
        // A preset of the config is held from the start: the goto is journaled, an unknown one is not.
        QCOMPARE(m_sim.Command("presets dvr 0").last(), QString("OK 7"));
        QCOMPARE(c.SendPtz(0, 19, 6, 0, 0, 0, PresetGoto, 6, 5000), int(NotFound));
        QCOMPARE(c.SendPtz(0, 19, 7, 0, 0, 0, PresetGoto, 7, 5000), int(Ok));
        QVERIFY(m_sim.WaitForJournal("dvr", "preset-goto 0 7"));
        // The refused request was sent before the accepted one, whose line has already been seen.
        // A line for preset 6 would therefore be in the journal by now.
        QVERIFY(!m_sim.Journal("dvr").contains("preset-goto 0 6"));
    }

    void talkEcho()
    {
        Client c;
        QVERIFY(LoginDvr(c));
        std::mutex lock;
        std::vector<uint8_t> echoed;
        int talk = 0;
        QCOMPARE(c.StartTalk([&](int, const uint8_t *d, size_t n) {
            std::lock_guard<std::mutex> g(lock);
            // Appends, because the echo may arrive in more than one piece.
            echoed.insert(echoed.end(), d, d + n);
        }, &talk, 5000), int(Ok));
        const char audio[] = "\x01\x02\x03\x04";
        // Sends four bytes and leaves out the terminator that the literal adds.
        QCOMPARE(c.SendTalk(talk, audio, 4), int(Ok));
        WAIT_VERIFY([&] { std::lock_guard<std::mutex> g(lock); return echoed.size() == 4; }());
        QCOMPARE(c.StopTalk(talk, 5000), int(Ok));
        QCOMPARE(c.StopTalk(talk, 5000), int(BadHandle));
    }

    void records()
    {
        Client c;
        QVERIFY(LoginDvr(c));
        // Without an offset the text is read as local time, and the span covers one day of 86400
        // seconds from that midnight.
        const qint64 from = QDateTime::fromString("2026-01-01T00:00:00", Qt::ISODate).toSecsSinceEpoch();
        const qint64 to = from + 86400;
        std::vector<Record> recs;
        QCOMPARE(c.FindRecords(0, 0, from, to, 100, &recs, 5000), int(Ok));
        // The config holds three records, two of them on channel 0.
        QCOMPARE(recs.size(), size_t(2));
        QCOMPARE(recs[0].name, std::string("a.h264"));
        QCOMPARE(int(recs[0].end - recs[0].start), 600);
        // The second argument selects by the type given in the config: 2 matches b.h264 alone,
        // while 0 above took both.
        QCOMPARE(c.FindRecords(0, 2, from, to, 100, &recs, 5000), int(Ok));
        QCOMPARE(recs.size(), size_t(1));
        // a file that ends exactly at the span's start is not in it
        QCOMPARE(c.FindRecords(0, 0, from + 10 * 3600 + 600, from + 10 * 3600 + 900, 100, &recs, 5000), int(Ok));
        QCOMPARE(recs.size(), size_t(0));
        // Two records match, but the limit of 1 cuts the list.
        QCOMPARE(c.FindRecords(0, 0, from, to, 1, &recs, 5000), int(Ok));
        QCOMPARE(recs.size(), size_t(1));
    }

    // A config devsim cannot use stops it at once with the line and the reason.
    void badConfig_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("outside loopback") << "[device a]\naddress = 192.168.1.5:80\n" << "line 2: address must be";
        QTest::newRow("unknown key") << "[device a]\ncolour = red\n" << "line 2: unknown key colour";
        QTest::newRow("bad section") << "[camera a]\n" << "line 1: expected [device <name>]";
        QTest::newRow("duplicate") << "[device a]\n[device a]\n" << "line 2: duplicate device a";
        QTest::newRow("bad kind") << "[device a]\nkind = TV\n" << "line 2: bad value for kind";
        QTest::newRow("bad record") << "[device a]\nrecord = 0 3 yesterday 60 100\n" << "line 2: bad value for record";
        QTest::newRow("preset 0") << "[device a]\npreset = 0 0\n" << "line 2: bad value for preset";
        QTest::newRow("preset without number") << "[device a]\npreset = 1\n" << "line 2: bad value for preset";
        // Three hex digits do not make whole bytes.
        QTest::newRow("odd hex") << "[device a]\nconfig = k -1 hex:abc\n" << "line 2: bad value for config";
        QTest::newRow("bad encode-ahead") << "[device a]\nencode-ahead = 2\n" << "line 2: bad value for encode-ahead";
        // The placeholder is filled in by badConfig(), because the port of the running dvr is not
        // known when the row is made.
        QTest::newRow("port taken") << QString("[device a]\naddress = 127.0.0.1:%1\n") << "cannot listen";
    }
    void badConfig()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        if (text.contains("%1"))
            text = text.arg(m_sim.DevicePort("dvr"));
        // A second devsim of its own. The shared one goes on running, and in the port row it is
        // the one that holds the address.
        CDevsimFixture other;
        QVERIFY(!other.Start(text, 10000));
        QVERIFY2(other.Error().contains(error), qPrintable(other.Error()));
    }

    // Every picture size the config accepts gives a stream, however narrow or tall.
    void oddPictureSizes_data()
    {
        QTest::addColumn<QString>("size");
        // 16 x 16 is a single H.264 macroblock.
        QTest::newRow("smallest") << "16x16";
        QTest::newRow("width a quarter of the height") << "64x256";
        QTest::newRow("narrower than the box") << "16x1088";
    }
    void oddPictureSizes()
    {
        QFETCH(QString, size);
        CDevsimFixture other;
        QVERIFY2(other.Start("[device cam]\nmake = rowan\npassword = 1234\nloop = 10\nmain-size = " + size + "\n"),
                 qPrintable(other.Error()));
        Client c;
        QCOMPARE(c.Connect(other.DeviceAddress("cam").toStdString(), other.DevicePort("cam"), 5000), int(Ok));
        QCOMPARE(c.Login("rowan", "admin", "1234", nullptr, 5000), int(Ok));
        Frames f;
        int id = 0;
        // The limit is longer than elsewhere because the pictures may first have to be encoded.
        QCOMPARE(c.StartStream(0, 0, f.Fn(), &id, 20000), int(Ok));
        WAIT_VERIFY(f.video >= 2);
        QCOMPARE(f.At(0).first, int(FrameVideoI));
        QVERIFY(other.IsRunning());
        c.Close();
    }

    // Channels encoded ahead stream the very pictures a channel encoded on first use gives, each its own.
    void encodeAheadSameAsOnFirstUse()
    {
        const QString config = "[device first]\nmake = rowan\npassword = 1234\nloop = 4\n\n"
                               "[device cam]\nmake = rowan\npassword = 1234\nchannels = 3\nloop = 4\n";
        // A failed check inside this lambda leaves only the lambda, so the list may come back
        // short; the size check at the end catches that.
        auto firstFrames = [](CDevsimFixture &sim, QList<QByteArray> *out) {
            Client c;
            QCOMPARE(c.Connect(sim.DeviceAddress("cam").toStdString(), sim.DevicePort("cam"), 5000), int(Ok));
            QCOMPARE(c.Login("rowan", "admin", "1234", nullptr, 5000), int(Ok));
            for (int ch = 0; ch < 3; ++ch) {
                Frames f;
                int id = 0;
                QCOMPARE(c.StartStream(ch, 0, f.Fn(), &id, 20000), int(Ok));
                WAIT_VERIFY(f.video >= 1);
                QCOMPARE(c.StopStream(id, 5000), int(Ok));
                QCOMPARE(f.At(0).first, int(FrameVideoI));
                out->append(QByteArray(reinterpret_cast<const char *>(f.At(0).second.data()),
                                       int(f.At(0).second.size())));
            }
            c.Close();
        };
        QList<QByteArray> lazy, ahead;
        {
            // This devsim ends with the block, before the second one is started.
            CDevsimFixture sim;
            QVERIFY2(sim.Start(config), qPrintable(sim.Error()));
            firstFrames(sim, &lazy);
        }
        {
            CDevsimFixture sim;
            // Both sections contain the loop line, so encoding ahead is switched on for both
            // devices.
            QVERIFY2(sim.Start(QString(config).replace("loop = 4\n", "loop = 4\nencode-ahead = 1\n")),
                     qPrintable(sim.Error()));
            firstFrames(sim, &ahead);
        }
        QCOMPARE(ahead.size(), 3);
        QCOMPARE(ahead, lazy);
        // Without this, lists that match because every channel gives the same picture would pass
        // as well.
        QVERIFY(ahead[0] != ahead[1] && ahead[1] != ahead[2]);
    }

    // What a broken or hostile peer sends must end in a clear result, never a crash or a hang.
    void hostilePeer_data()
    {
        QTest::addColumn<int>("script");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("lost");
        // The numbers in the first column choose the case in the switch of hostilePeer().
        QTest::newRow("oversized length") << 0 << int(Disconnected) << true;
        QTest::newRow("truncated reply") << 1 << int(BadRequest) << false;
        QTest::newRow("unknown message first") << 2 << int(Ok) << false;
        QTest::newRow("reply to another request") << 3 << int(Timeout) << false;
    }
    void hostilePeer()
    {
        QFETCH(int, script);
        QFETCH(int, result);
        QFETCH(bool, lost);
        FakeDevice fake([script](uint32_t seq) {
            std::vector<uint8_t> out;
            switch (script) {
            case 0:
                out = Pack(Frame, 0, std::vector<uint8_t>(16, 0));
                // Overwrites the length at the start of the message with ff ff ff 7f. Read low
                // byte first, that is 2147483647, far more than the sixteen bytes that follow; the
                // client has to give up the connection and not wait for the rest.
                out[0] = out[1] = out[2] = 0xff;
                out[3] = 0x7f;
                break;
            case 1:
                out = LoginReply(seq, false);
                break;
            case 2: {
                // The client must skip this message by exactly its five bytes, or it will not find
                // the login reply right behind it.
                out = Pack(999, 0, std::vector<uint8_t>(5, 1));
                std::vector<uint8_t> r = LoginReply(seq, true);
                out.insert(out.end(), r.begin(), r.end());
                break;
            }
            default:
                // A complete and valid reply, but to a number that was not asked. The login must
                // not accept it and runs into its time limit, while the connection stays up.
                out = LoginReply(seq + 1, true);
                break;
            }
            return out;
        });
        Client c;
        std::atomic<int> calls{0};
        c.SetDisconnectHandler([&](int) { calls++; });
        QCOMPARE(c.Connect("127.0.0.1", fake.Port(), 5000), int(Ok));
        DeviceInfo info;
        QCOMPARE(c.Login("rowan", "admin", "x", &info, 1000), result);
        // The three channels come from LoginReply() and show that the reply was read from the
        // right place.
        if (result == Ok)
            QCOMPARE(info.channels, 3);
        if (lost)
            WAIT_COMPARE(calls.load(), 1);
        else
            QCOMPARE(calls.load(), 0);
        c.Close();
    }

    // A peer that takes the connection but never reads nor answers: a sender stuck on the full line must be
    // released once the keep-alive gives the connection up, and the loss reported once.
    void peerThatStopsReading()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        // A small receive buffer, set on the listener before listen() so that the connection
        // inherits it, fills up quickly.
        const int small = 4096;
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
        QCOMPARE(::listen(listener, 1), 0); // never accepted: the kernel holds the connection
        QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len), 0);

        Client c;
        // No answer will ever come, so this is what makes the client give up, and it does so soon.
        c.SetKeepAlive(200);
        std::atomic<int> lost{0};
        c.SetDisconnectHandler([&](int) { lost++; });
        QCOMPARE(c.Connect("127.0.0.1", ntohs(sa.sin_port), 5000), int(Ok));
        std::atomic<bool> done{false};
        std::atomic<int> result{Ok};
        std::thread sender([&] {
            // One MiB a piece and up to 1000 pieces: far more than the socket buffers hold, so the
            // sender is bound to get stuck.
            const std::vector<uint8_t> audio(1 << 20, 0x55);
            int rc = Ok;
            for (int i = 0; i < 1000 && rc == Ok; ++i)
                rc = c.SendTalk(1, audio.data(), audio.size());
            // Stored before done is set, so the test reads the final result once it sees the flag.
            result = rc;
            done = true;
        });
        // Cleans up even when a check fails and leaves the function early; a std::thread destroyed
        // without a join would end the program. Declared last, it runs before the client, the
        // thread and the values they use are destroyed.
        struct Release {
            Client &c;
            std::thread &t;
            int fd;
            ~Release()
            {
                c.Close(); // frees a sender still stuck when a check below failed
                t.join();
                ::close(fd);
            }
        } release{c, sender, listener};
        WAIT_VERIFY(done.load());
        // The stuck call has to return with the loss of the connection and not just with any
        // error.
        QCOMPARE(result.load(), int(Disconnected));
        WAIT_COMPARE(lost.load(), 1);
        QCOMPARE(c.RequestKeyFrame(0, 0, 1000), int(Disconnected));
    }

    // Ends the shared devsim once the last test is done.
    void cleanupTestCase() { m_sim.Stop(); }
};

// The tests need an event loop for their waits but no display, so the application object comes
// without a GUI.
QTEST_GUILESS_MAIN(TstDevsim)
#include "tst_devsim.moc"
