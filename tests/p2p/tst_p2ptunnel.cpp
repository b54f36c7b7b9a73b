/*
 * Checks a tunnel that gives a remote device a local TCP port, mostly by looking at what a client
 * of that port gets: a login, live video, or a connection that ends. One simulator, one adapter
 * and one tunnel service last for the whole run, and Qt runs the slots in the order they are
 * declared. kindTwoStartsTheServiceOnce starts the service the mapping slots rely on, so it has to
 * stay ahead of them. Mapping states change in the background, so tests poll for the state they
 * expect. Slots that silence a peer or the server switch it back before they finish.
 */
#include "devsimfixture.h"
#include "p2pmessages.h"
#include "rawudp.h"
#include "p2pserverlink.h"
#include "p2ptunnel.h"
#include "p2putil.h"
#include "rowanadapter.h"
#include "../statewait.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

// The tunnel end to end: Rowan's adapter object with the Wirecore stand-in, devsim's P2P server and device
// peers, all on loopback.
class TestP2pTunnel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void kindTwoStartsTheServiceOnce();
    void resolveLogInAndStream_data();
    void resolveLogInAndStream();
    void mappedPortGivesZero();
    void clientBeforeSessionIsClosed();
    void socksConnectIsAnswered();
    void connectionWithoutQueueIsClosed();
    void connectionIdsWrap();
    void failedLoginClosesItsMapping();
    void goodbyeEndsTheMappingsSession();
    void silentPeerEndsTheStream();
    void serverRefusesTheKeyOnCommand();
    void lanSearchGoesToTheConfiguredTargets();
    void silentServerAnswersInTwoSeconds();

private:
    static int connectLocal(int port);
    int waitConnected(int port, int timeoutMs = 20000);

    CDevsimFixture m_sim;
    // Held by pointer because it can be built only once the library's table is bound, and because
    // cleanup destroys it between stopping the service and stopping the simulator.
    std::unique_ptr<RowanAdapter> m_adapter;
};

namespace {

// Ids and passwords here must match the rows of resolveLogInAndStream_data. The p2p-nat value 2 is
// what P2pLinkNatClass() is expected to report later. Ports given as 0 are read back through
// P2pPorts() and DevicePort().
const char *kConfig = "p2p-port = 0\n"
                      "p2p-nat = 2\n"
                      "[device cam]\n"
                      "make = rowan\n"
                      "password = 1234\n"
                      "channels = 2\n"
                      "p2p-id = CAM40-P2P\n"
                      "p2p-version = 40\n"
                      "[device old]\n"
                      "make = rowan\n"
                      "address = 127.0.0.23:0\n"
                      "password = 4321\n"
                      "channels = 1\n"
                      "p2p-id = OLD35-P2P\n"
                      "p2p-version = 35\n";

// Counters are atomic because the stream callback raises them while the test thread polls them.
struct Live {
    std::atomic<int> frames{0};
    std::atomic<int> keyFrames{0};
    std::atomic<int> withStartCode{0};
};

// Types 1 and 2 both count as frames, and type 1 also counts as a key frame; other types are
// ignored. The user pointer must be a Live that outlasts the stream.
void OnLive(int, int type, unsigned char *data, int len, void *user)
{
    Live *live = static_cast<Live *>(user);
    if (type == 1)
        live->keyFrames++;
    if (type == 1 || type == 2) {
        live->frames++;
        // Accepts the start codes 00 00 01 and 00 00 00 01. The length test comes first because
        // data[3] may be read.
        if (len >= 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || (data[2] == 0 && data[3] == 1)))
            live->withStartCode++;
    }
}

// RELAY_NONE is set after the memset, which would wipe it. Starting from it, a later RELAY_P2P can
// only have come from the resolve call.
ConnectionRecord freshRecord()
{
    ConnectionRecord r;
    memset(&r, 0, sizeof r);
    r.relayKind = RELAY_NONE;
    return r;
}

} // namespace

// Returns a connected socket that the caller must close, or -1 with nothing left open. Success
// means only that the mapping's listener took the connection; the session to the device may still
// be missing.
int TestP2pTunnel::connectLocal(int port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Returns the last state seen rather than a yes or no, so a failing QCOMPARE in the caller prints
// the state the mapping was stuck in. The time is tested first, and a timeout of 0 gives 0 without
// asking.
int TestP2pTunnel::waitConnected(int port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    int state = 0;
    while (t.elapsed() < timeoutMs && (state = P2pGetMappingState(uint16_t(port), nullptr)) != 1)
        QTest::qWait(20);
    return state;
}

void TestP2pTunnel::initTestCase()
{
    QVERIFY2(m_sim.Start(kConfig), qPrintable(m_sim.Error()));
    QVERIFY(m_sim.P2pPorts().size() >= 2);
    // Every candidate address this client announces stays on loopback.
    P2pSetLocalAddresses("127.0.0.1");
    P2pSetLoopbackOnly(true);
    // The library is not unloaded at the end of this slot, since the adapter goes on calling
    // through the function table taken from it.
    void *lib = dlopen(WIRECORE_PATH, RTLD_NOW);
    QVERIFY2(lib, dlerror());
    typedef const WirecoreProc *(*TableFn)(int *);
    auto fn = reinterpret_cast<TableFn>(dlsym(lib, "Wirecore_OrdinalTable"));
    QVERIFY(fn);
    int count = 0;
    const WirecoreProc *table = fn(&count);
    WirecoreApi wirecore;
    QVERIFY(wirecore.Bind(table, count));
    // The second table is passed empty, so the adapter has the P2P path to work with and no port
    // relay functions.
    m_adapter.reset(new RowanAdapter(wirecore, PortrelayApi()));
    QVERIFY(m_adapter->Kovo_InitSDK(0));
}

// The service goes first, while the adapter and the simulated server still exist, and the
// simulator goes last. reset() also does no harm when initTestCase failed before the adapter was
// made.
void TestP2pTunnel::cleanupTestCase()
{
    P2pStopService();
    m_adapter.reset();
    m_sim.Stop();
}

void TestP2pTunnel::kindTwoStartsTheServiceOnce()
{
    // Without an address nothing starts.
    QVERIFY(m_adapter->KOVO_InitP2PServerAddress("", m_sim.P2pPorts()[0], "user", "", 2));
    // The call above reports success even though no service runs, so its result alone does not
    // tell whether P2P is available. Resolving in this condition gives -1.
    QCOMPARE(P2pServiceRunning(), 0);
    int dummy = 0;
    char address[64];
    ConnectionRecord record = freshRecord();
    QCOMPARE(m_adapter->ResolveP2pAddress("CAM40-P2P", &dummy, address, sizeof address, record), -1);

    QVERIFY(m_adapter->KOVO_InitP2PServerAddress("127.0.0.1", m_sim.P2pPorts()[0], "ignored user", "", 2));
    QCOMPARE(P2pServiceRunning(), 1);
    // The service counts as running at once, but the link to the server comes up later and has to
    // be waited for.
    WAIT_COMPARE(P2pGetLinkState(), 1);
    // The local port serves as a fingerprint of the link: had the second set-up opened a new link,
    // it would very likely show another port.
    const unsigned port = P2pLinkLocalPort();
    // A second set-up, even with another server, does not start the service again.
    QVERIFY(m_adapter->KOVO_InitP2PServerAddress("127.0.0.1", m_sim.P2pPorts()[1], "", "other key", 2));
    QCOMPARE(P2pLinkLocalPort(), port);
    QCOMPARE(P2pGetLinkState(), 1);
    // The link answers before its NAT probe has: the class follows the probe's replies.
    WAIT_COMPARE(P2pLinkNatClass(), 2);
    // The devices register themselves with the server soon after devsim starts.
    WAIT_COMPARE(P2pIsPeerId("CAM40-P2P"), 1);
    WAIT_COMPARE(P2pIsPeerId("OLD35-P2P"), 1);
    // P2pIsPeerId answers 1 for a registered id and 0 for an unknown one;
    // silentServerAnswersInTwoSeconds shows the third result, -1 for no reply.
    QCOMPARE(P2pIsPeerId("NOBODY"), 0);
}

void TestP2pTunnel::resolveLogInAndStream_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("stream peer (40)") << "cam" << QByteArray("CAM40-P2P") << QByteArray("1234");
    QTest::newRow("datagram peer (35)") << "old" << QByteArray("OLD35-P2P") << QByteArray("4321");
}

// Follows the path of a real client: the id becomes a local port, then login and video run through
// that port as if the device were on 127.0.0.1. Both peer kinds must behave the same from here on.
void TestP2pTunnel::resolveLogInAndStream()
{
    QFETCH(QString, device);
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, password);
    ConnectionRecord record = freshRecord();
    // The port goes in as the device's own and comes back as the local port of the new mapping,
    // between 2000 and 65534.
    int port = m_sim.DevicePort(device);
    char address[64] = {};
    QCOMPARE(m_adapter->ResolveP2pAddress(id.constData(), &port, address, sizeof address, record), 0);
    QCOMPARE(QByteArray(address), QByteArray("127.0.0.1"));
    QVERIFY(port >= 2000 && port < 65535);
    QCOMPARE(record.relayKind, int(RELAY_P2P));
    QCOMPARE(QByteArray(record.key), id);
    P2pMappingState state;
    // Read once without waiting: when the resolve returns 0, the mapping must already be
    // connected.
    QCOMPARE(P2pGetMappingState(uint16_t(port), &state), 1);
    QCOMPARE(QByteArray(state.peerAddress), QByteArray("127.0.0.1"));

    DevInfo info;
    memset(&info, 0, sizeof info);
    const int hLogin = m_adapter->Kovo_LoginDevice(address, port, "admin", password.constData(), &info, KOVO_LOGIN_P2P);
    QVERIFY(hLogin > 0);
    QVERIFY(m_sim.WaitForJournal(device, "login"));
    Live live;
    int error = 0;
    const int hStream = m_adapter->Kovo_StartRealPlay(hLogin, 0, 0, 0, &OnLive, &live, &error);
    QVERIFY2(hStream > 0, qPrintable(QString::number(error)));
    WAIT_VERIFY(live.frames >= 25 && live.keyFrames >= 1);
    // Equal counts mean that no frame arrived without its start code, as could happen if the
    // tunnel lost or shifted bytes.
    QCOMPARE(live.withStartCode.load(), live.frames.load());
    QVERIFY(m_adapter->Kovo_StopRealPlay(hStream, 0, 0));
    // Logging out leaves the mapping open: its statistics are still readable below, and it takes
    // P2pCloseMapping to remove it. A refused login behaves differently, see
    // failedLoginClosesItsMapping.
    m_adapter->Kovo_Logout(hLogin);
    P2pTrafficStats stats;
    QCOMPARE(P2pGetTrafficStats(uint16_t(port), &stats), 0);
    QVERIFY(stats.receivedLow > 10000);
    QVERIFY(stats.sentLow > 0);
    // Port 1 lies below the range mappings are given, so no mapping can own it.
    QCOMPARE(P2pGetTrafficStats(1, &stats), -1);
    P2pCloseMapping(uint16_t(port));
    QCOMPARE(P2pGetMappingState(uint16_t(port), nullptr), -1);
}

// A third argument of 0 lets the tunnel choose the local port, and any other value asks for that
// very port. A port already mapped gives 0 and must not disturb its owner.
void TestP2pTunnel::mappedPortGivesZero()
{
    const int port = P2pOpenMapping("CAM40-P2P", uint16_t(m_sim.DevicePort("cam")), 0);
    QVERIFY(port >= 2000 && port < 65535);
    // Opening returns before the session exists, hence 0 here and 1 only after the wait.
    QCOMPARE(P2pGetMappingState(uint16_t(port), nullptr), 0);
    QCOMPARE(P2pOpenMapping("OLD35-P2P", 1, uint16_t(port)), 0);
    // The first mapping is untouched and connects to its own device.
    QCOMPARE(waitConnected(port), 1);
    P2pMappingState state;
    QCOMPARE(P2pGetMappingState(uint16_t(port), &state), 1);
    QCOMPARE(state.ownNat, 1); // NAT class 2, lowered by one
    // The listener takes connections on 127.0.0.1 only.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
    QVERIFY(::connect(s, reinterpret_cast<sockaddr *>(&a), len) != 0);
    close(s);
    P2pCloseMapping(uint16_t(port));
    P2pCloseMapping(uint16_t(port)); // a port without a mapping is not found, nothing happens
}

void TestP2pTunnel::clientBeforeSessionIsClosed()
{
    // An id the server does not know: the session is refused and the mapping waits 30 s for its next try.
    const int port = P2pOpenMapping("NOBODY", 80, 0);
    QVERIFY(port > 0);
    // -4 is the state after the server's refusal. It holds during the pause, which gives the
    // client below a steady state to connect in.
    WAIT_COMPARE(P2pGetMappingState(uint16_t(port), nullptr), -4);
    // The listener accepts although no session exists, so connecting works and the refusal shows
    // up as a close afterwards.
    const int s = connectLocal(port);
    QVERIFY(s >= 0);
    pollfd p{s, POLLIN, 0};
    QCOMPARE(poll(&p, 1, 5000), 1);
    char c;
    // A result of 0 is an orderly end of the stream; a reset connection would give -1. The poll
    // before it turns a client left hanging into a failure instead of a blocked test.
    QCOMPARE(int(recv(s, &c, 1, 0)), 0);
    close(s);
    P2pCloseMapping(uint16_t(port));
}

void TestP2pTunnel::socksConnectIsAnswered()
{
    // This mapping names device port 0, so the client says where to go by sending a SOCKS4
    // request.
    const int port = P2pOpenMapping("CAM40-P2P", 0, 0);
    QCOMPARE(waitConnected(port), 1);
    const int s = connectLocal(port);
    QVERIFY(s >= 0);
    // Version 4, command 1 (connect), port 0x0050 = 80, address 10.0.0.1. No user id field
    // follows, so the tunnel must answer on these eight bytes alone.
    const unsigned char request[8] = {0x04, 0x01, 0x00, 0x50, 0x0A, 0x00, 0x00, 0x01};
    QCOMPARE(int(send(s, request, sizeof request, 0)), 8);
    unsigned char answer[8] = {};
    int got = 0;
    QElapsedTimer t;
    t.start();
    // TCP may deliver the answer in pieces, so bytes are gathered until eight are there. The short
    // poll lets the ten-second limit be checked; an early close leaves got below 8 and fails the
    // comparison.
    while (got < 8 && t.elapsed() < 10000) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
            const ssize_t n = recv(s, answer + got, size_t(8 - got), 0);
            if (n <= 0)
                break;
            got += int(n);
        }
    }
    QCOMPARE(got, 8);
    // 0x5A is the SOCKS4 code for granted, followed by the port and address of the request. The
    // grant does not mean the target was reached, as the close that follows shows.
    const unsigned char expected[8] = {0x00, 0x5A, 0x00, 0x50, 0x0A, 0x00, 0x00, 0x01};
    QCOMPARE(QByteArray(reinterpret_cast<char *>(answer), 8), QByteArray(reinterpret_cast<const char *>(expected), 8));
    // The device side reaches nothing but its own device: it refuses 10.0.0.1 and the client is closed.
    pollfd p{s, POLLIN, 0};
    QCOMPARE(poll(&p, 1, 15000), 1);
    char c;
    QCOMPARE(int(recv(s, &c, 1, 0)), 0);
    close(s);
    P2pCloseMapping(uint16_t(port));
}

// QDir::System is needed because links to sockets and pipes in this directory point to no ordinary
// file and would be left out. The descriptor used for listing is counted too, but drops out when
// two counts are subtracted.
static int OpenDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
}

// A connection whose send queue cannot be made is given up: its accepted socket is closed (the client sees the
// connection end) and the program keeps no descriptor for it.
void TestP2pTunnel::connectionWithoutQueueIsClosed()
{
    const int port = P2pOpenMapping("CAM40-P2P", 0, 0);
    // Without a session the client would be closed anyway, as in clientBeforeSessionIsClosed, and
    // the test would pass without reaching the queue.
    QCOMPARE(waitConnected(port), 1);
    const int connections = P2pConnectionCount();
    const int tries = 40;
    const int before = OpenDescriptors();
    for (int i = 0; i < tries; ++i) {
        // One failure is armed per round, just before the connection meant to meet it.
        P2pFailConnectionQueues(1);
        const int s = connectLocal(port);
        QVERIFY(s >= 0);
        pollfd p{s, POLLIN, 0};
        QCOMPARE(poll(&p, 1, 10000), 1);
        char c;
        QCOMPARE(int(recv(s, &c, 1, 0)), 0);
        // Both ends of the connection live in this process, so a client socket left open would be
        // counted as one kept by the tunnel.
        close(s);
    }
    // Disarms the failure so that connections made by later slots get their queues.
    P2pFailConnectionQueues(0);
    QCOMPARE(P2pConnectionCount(), connections);
    // Other threads may hold a descriptor or two for a moment; one kept per connection would be 40.
    QVERIFY2(OpenDescriptors() - before < 5, qPrintable(QString("%1 -> %2").arg(before).arg(OpenDescriptors())));
    P2pCloseMapping(uint16_t(port));
}

// Ids run from 1 to 65534 and then start again at 1; 0 and 65535 are not handed out. The cycle has
// 65534 values, so that many takes pass the wrap exactly once from any start. Starting at 1, the
// last turn does it; starting at 65534, the first.
void TestP2pTunnel::connectionIdsWrap()
{
    uint16_t previous = P2pTakeConnectionId();
    bool wrapped = false;
    for (int i = 0; i < 65534; ++i) {
        const uint16_t id = P2pTakeConnectionId();
        QVERIFY(id != 0 && id != 65535);
        if (previous == 65534) {
            QCOMPARE(id, uint16_t(1));
            wrapped = true;
        } else {
            QCOMPARE(id, uint16_t(previous + 1));
        }
        previous = id;
    }
    QVERIFY(wrapped);
}

// Two mappings lead to the same device, which shows that the failed login closes the one whose
// port it used and not every mapping of that device.
void TestP2pTunnel::failedLoginClosesItsMapping()
{
    const int kept = P2pOpenMapping("CAM40-P2P", uint16_t(m_sim.DevicePort("cam")), 0);
    const int port = P2pOpenMapping("CAM40-P2P", uint16_t(m_sim.DevicePort("cam")), 0);
    QCOMPARE(waitConnected(port), 1);
    DevInfo info;
    QCOMPARE(m_adapter->Kovo_LoginDevice("127.0.0.1", port, "admin", "wrong", &info, KOVO_LOGIN_P2P), 0);
    QCOMPARE(P2pGetMappingState(uint16_t(port), nullptr), -1);
    // The kept mapping was not waited for, so both 0 and 1 are accepted; a negative state would
    // mean it was closed or had failed.
    QVERIFY(P2pGetMappingState(uint16_t(kept), nullptr) >= 0);
    P2pCloseMapping(uint16_t(kept));
}

void TestP2pTunnel::goodbyeEndsTheMappingsSession()
{
    const int port = P2pOpenMapping("OLD35-P2P", uint16_t(m_sim.DevicePort("old")), 0);
    QCOMPARE(waitConnected(port), 1);
    QVERIFY(m_sim.CommandOk("p2p-peer old goodbye"));
    // -3 means the session ended while the mapping is still there; a removed mapping would give
    // -1. That is why it must still be closed below.
    WAIT_COMPARE(P2pGetMappingState(uint16_t(port), nullptr), -3);
    P2pCloseMapping(uint16_t(port));
}

// Ends in the same state as a goodbye, but the tunnel has to find out by itself, from the lack of
// replies.
void TestP2pTunnel::silentPeerEndsTheStream()
{
    const int port = P2pOpenMapping("CAM40-P2P", uint16_t(m_sim.DevicePort("cam")), 0);
    QCOMPARE(waitConnected(port), 1);
    QVERIFY(m_sim.CommandOk("p2p-peer cam silent"));
    // The stream hears nothing: after 5 s of quiet and 15 unanswered handshakes it closes, the session ends.
    WAIT_COMPARE(P2pGetMappingState(uint16_t(port), nullptr), -3);
    QVERIFY(m_sim.CommandOk("p2p-peer cam back"));
    P2pCloseMapping(uint16_t(port));
}

// Talks to the simulated server with hand-made packets instead of the tunnel, so the switch is
// tested on its own.
void TestP2pTunnel::serverRefusesTheKeyOnCommand()
{
    using namespace p2pmsg;
    RawUdp client;
    auto keepAlive = [&] {
        // The key field takes 32 bytes from offset 16 and is scrambled once filled. The name
        // starts at 48 and gets 4 bytes, three letters and a NUL.
        QByteArray m = make(P2P_KEEPALIVE_KEY, 48 + 4);
        put32(m, 4, uint32_t(P2pSeconds()));
        text(m, 16, "any key");
        scramble(m, 16, 32);
        text(m, 48, "ME1");
        client.sendTo(m, uint16_t(m_sim.P2pPorts()[0]));
        return client.receiveMatching(5000, [](const QByteArray &r) { return type(r) == P2P_KEEPALIVE_KEY_REPLY; });
    };
    QByteArray reply = keepAlive();
    QCOMPARE(u32(reply, 4), 1u);
    // Offset 4 carries the time in the request but the verdict in the reply, 1 accepted and 0
    // refused. The echoed key comes back scrambled, so it must be unscrambled before comparing.
    unscramble(reply, 16, 32);
    QCOMPARE(textAt(reply, 16, 32), QByteArray("any key"));
    QVERIFY(m_sim.CommandOk("p2p-server refuse-key on"));
    QCOMPARE(u32(keepAlive(), 4), 0u);
    QVERIFY(m_sim.CommandOk("p2p-server refuse-key off"));
    QCOMPARE(u32(keepAlive(), 4), 1u);
    // An unknown device makes the command fail, which gives the CommandOk checks in the other
    // slots their worth.
    QVERIFY(!m_sim.CommandOk("p2p-peer nosuchdevice goodbye"));
}

void TestP2pTunnel::lanSearchGoesToTheConfiguredTargets()
{
    RawUdp peer;
    // The search blocks its caller, so the answering side needs its own thread. It serves two
    // rounds because the search runs twice below.
    std::thread answer([&] {
        for (int i = 0; i < 2; ++i) {
            sockaddr_in from{};
            const QByteArray q = peer.receive(5000, &from);
            if (q.size() != 102 || q[0] != 0x10 || q[1] != 0x00)
                return;
            // Answered twice: the second answer adds no second line.
            peer.sendTo(QByteArray("\x20\x00" "peer-uuid-1", 13), from);
            // The length is passed because the second byte is zero and would end a C string: 2
            // header bytes and 11 of text make 13.
            peer.sendTo(QByteArray("\x20\x00" "peer-uuid-1", 13), from);
        }
    });
    P2pSetLanSearchTargets("127.0.0.1", peer.port());
    char buffer[256];
    QCOMPARE(P2pLanSearch(buffer, sizeof buffer), 1);
    QCOMPARE(QByteArray(buffer), QByteArray("uuid=peer-uuid-1,ip=127.0.0.1\n"));
    // A buffer too small for the line finds nothing to write.
    QCOMPARE(P2pLanSearch(buffer, 10), 0);
    // The thread uses peer by reference and must end before peer is destroyed. Its receives time
    // out after 5 s, so the join cannot hang.
    answer.join();
}

void TestP2pTunnel::silentServerAnswersInTwoSeconds()
{
    QVERIFY(m_sim.CommandOk("p2p-server silent"));
    QElapsedTimer t;
    t.start();
    QCOMPARE(P2pIsPeerId("CAM40-P2P"), -1);
    const qint64 took = t.elapsed();
    // The lower bound shows that the call really waited for a reply instead of failing at once;
    // the upper bound leaves room for a slow machine.
    QVERIFY2(took >= 1800 && took < 4000, qPrintable(QString::number(took)));
    QVERIFY(m_sim.CommandOk("p2p-server back"));
    // Asked once, without polling: the silence must not have taken the link down.
    QCOMPARE(P2pIsPeerId("CAM40-P2P"), 1);
}

// Runs the slots under a QCoreApplication, which gives QTest::qWait an event loop without needing
// a display.
QTEST_GUILESS_MAIN(TestP2pTunnel)
#include "tst_p2ptunnel.moc"
