/*
 * Opens sessions on a registered link and plays both the server and the remote peer, checking the
 * datagrams the client sends and the states and callbacks that follow. One link, started in
 * initTestCase(), serves all the tests. A connecting test opens a session, has answerRequest()
 * accept it on the server and name the peer's port, and has answerPunch() reply from that port.
 * The callbacks store their reports in global lists under g_lock, where the tests look them up by
 * session number.
 */
#include "fakep2pservers.h"
#include "p2pmessages.h"
#include "p2pserverlink.h"
#include "p2psession.h"
#include "p2putil.h"
#include "rawudp.h"
#include "udpstream.h"
#include "../statewait.h"

#include <QtTest>
#include <mutex>
#include <thread>

using namespace p2pmsg;

namespace {
// Guards the three lists below: the callbacks fill them while the test thread is waiting or
// reading.
std::mutex g_lock;
QList<QPair<int, int>> g_ended;     // session, reason
QList<int> g_connected;
struct Framed {
    int session, channel, command;
    QByteArray data;
};
QList<Framed> g_framed;

void onConnected(int s)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_connected << s;
}
void onEnded(int s, int reason)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_ended << qMakePair(s, reason);
}
int onFramed(int s, int channel, int command, const void *data, int length)
{
    std::lock_guard<std::mutex> g(g_lock);
    // The array takes a copy of the data, so the record does not depend on the caller's buffer
    // after the return.
    g_framed << Framed{s, channel, command, QByteArray(static_cast<const char *>(data), length)};
    return 0;
}
// Gives the first reason reported for the session, or 0 for no report yet, so the wait loops can
// compare it directly.
int endedReason(int session)
{
    std::lock_guard<std::mutex> g(g_lock);
    for (const auto &e : g_ended)
        if (e.first == session)
            return e.second;
    return 0;
}
bool connected(int session)
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_connected.contains(session);
}
} // namespace

// Sessions against a server and peers played by the test.
class TestP2pSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void datagramMessagesWithAnOlderPeer();
    void streamWithANewerPeer();
    void unansweredPunchesEndTheSession();
    void socketHandedToTheCaller();
    void refusedSession();
    void busySlotsAndArguments();

private:
    // Answers the session's 1004 on the server: state 1 and the peer's own 1004 naming the session.
    bool answerRequest(const char *peerId, int peerRequest, unsigned short peerPort, int version,
                       unsigned short relayPort = 0, int state = 1, QByteArray *request = nullptr);
    // Plays the peer: answers the first punch with 2001 carrying `version`.
    QByteArray answerPunch(RawUdp &peer, const char *peerId, int peerRequest, int version, sockaddr_in *from);

    // Lives as long as the test object, so the servers outlast the link that cleanupTestCase()
    // stops.
    FakeP2pServers m_fake;
};

void TestP2pSession::initTestCase()
{
    P2pSetLocalAddresses("127.0.0.1");
    P2pSetLoopbackOnly(true);
    P2pSessionCallbacks cb{};
    cb.connected = onConnected;
    cb.ended = onEnded;
    cb.framedData = onFramed;
    // Opening fails with -1 both before the link is started and, below, while it is started but
    // not yet registered.
    QCOMPARE(P2pOpenSession("too-early", 0), -1);
    QVERIFY(P2pStartServerLink("127.0.0.1", m_fake.server(0).port(), nullptr, 0, &cb) == 1);
    QCOMPARE(P2pOpenSession("too-early", 0), -1);
    QVERIFY(m_fake.registerLink());
}

void TestP2pSession::init()
{
    // Session ids are slot numbers and come again: each test looks at its own reports only.
    std::lock_guard<std::mutex> g(g_lock);
    g_ended.clear();
    g_connected.clear();
    g_framed.clear();
}

void TestP2pSession::cleanupTestCase()
{
    P2pStopServerLink();
}

bool TestP2pSession::answerRequest(const char *peerId, int peerRequest, unsigned short peerPort, int version,
                                   unsigned short relayPort, int state, QByteArray *request)
{
    return m_fake.pump(10000, [&](int i, const QByteArray &m, const sockaddr_in &from) {
        // The link's keep-alives are answered here too, so it stays registered while a test waits
        // for its request.
        if (type(m) == P2P_KEEPALIVE)
            m_fake.server(i).sendTo(keepAliveReply(30), from);
        // Requests are told apart by the wanted peer's id at 108; one left over from another
        // session is passed over and the wait goes on.
        if (type(m) != P2P_SESSION_REQUEST || textAt(m, 108, 100) != peerId)
            return false;
        if (request)
            *request = m;
        QByteArray st = make(P2P_SESSION_STATE, 12);
        // The client's own request number goes back to it, which ties the state to the session
        // that asked.
        put32(st, 4, u32(m, 4));
        put32(st, 8, uint32_t(state));
        m_fake.server(i).sendTo(st, from);
        // With a refusal or a peerRequest of 0 the state is all the client gets, so it learns no
        // peer address from here.
        if (state > 0 && peerRequest != 0) {
            QByteArray r = make(P2P_SESSION_REQUEST, 464);
            put32(r, 4, uint32_t(peerRequest));
            text(r, 8, peerId);
            // The mirror of the client's request: its own id, at 8 there, becomes the wanted id at
            // 108 here.
            memcpy(r.data() + 108, m.constData() + 8, 100);
            text(r, 208, "127.0.0.1");
            put16(r, 224, peerPort);
            put16(r, 226, peerPort);
            // Names the client's request, which marks this message as the answer to it and not as
            // a new session from the peer.
            put32(r, 328, u32(m, 4));
            if (relayPort) {
                text(r, 332, "127.0.0.2");
                put16(r, 348, relayPort);
            }
            put32(r, 356, uint32_t(version));
            put32(r, 360, 2);
            m_fake.server(i).sendTo(r, from);
        }
        return true;
    });
}

QByteArray TestP2pSession::answerPunch(RawUdp &peer, const char *peerId, int peerRequest, int version, sockaddr_in *from)
{
    const QByteArray punch = peer.receiveMatching(10000, [](const QByteArray &m) { return type(m) == P2P_PUNCH; }, from);
    if (punch.isEmpty())
        return punch;
    // The reply starts as a copy of the punch, so fields not set below go back unchanged.
    QByteArray reply = punch;
    put16(reply, 2, P2P_PUNCH_REPLY);
    put32(reply, 4, uint32_t(peerRequest));
    // Clears the client's id first, since text() writes no NUL and the tail of a longer id would
    // stay.
    memset(reply.data() + 8, 0, 100);
    text(reply, 8, peerId);
    put32(reply, 112, uint32_t(version));
    put32(reply, 116, 0);
    peer.sendTo(reply, *from);
    // The punch is returned for checking; it is empty when none came within ten seconds, and then
    // no reply was sent.
    return punch;
}

void TestP2pSession::datagramMessagesWithAnOlderPeer()
{
    RawUdp peer;
    const int session = P2pOpenSession("dev35", 0);
    QVERIFY(session >= 1 && session <= P2P_MAX_SESSIONS);
    QCOMPARE(P2pSessionState(session, nullptr), 0);
    QByteArray request;
    QVERIFY(answerRequest("dev35", 777, peer.port(), 35, 0, 1, &request));
    QCOMPARE(request.size(), 464);
    QCOMPARE(textAt(request, 228, 100), QByteArray("127.0.0.1"));
    // The peer's request number is still unknown when the client asks first, so this field is 0.
    QCOMPARE(u32(request, 328), 0u);
    QCOMPARE(u32(request, 356), 40u);
    char ownId[100];
    P2pLinkOwnId(ownId, sizeof(ownId));
    QCOMPARE(textAt(request, 8, 100), QByteArray(ownId));

    sockaddr_in client{};
    const QByteArray punch = answerPunch(peer, "dev35", 777, 35, &client);
    QCOMPARE(punch.size(), 120);
    QCOMPARE(u32(punch, 4), u32(request, 4));
    QCOMPARE(u32(punch, 116), 1u);
    WAIT_VERIFY(connected(session));
    const QByteArray keepAlive = peer.receiveMatching(5000, [](const QByteArray &m) { return type(m) == P2P_SESSION_KEEPALIVE; });
    QCOMPARE(keepAlive.size(), 24);
    QCOMPARE(P2pSessionPeerVersion(session), 35);
    // A peer of version 35 gets no stream: data goes as pieces. streamWithANewerPeer() shows the
    // change at 36.
    QCOMPARE(P2pSessionStreamId(session), 0);
    P2pMappingState state;
    QCOMPARE(P2pSessionState(session, &state), 1);
    QCOMPARE(QByteArray(state.peerAddress), QByteArray("127.0.0.1"));
    QCOMPARE(state.peerPort, int(peer.port()));
    QCOMPARE(state.path, 0);

    // A 5000-byte message with acknowledgement: four pieces and an end marker; the acknowledgement
    // lacking piece 2 brings piece 2 and a new end marker.
    QByteArray message(5000, '\0');
    // The pattern repeats after 256 bytes and 1300 is no multiple of that, so pieces put in the
    // wrong place would show.
    for (int i = 0; i < message.size(); ++i)
        message[i] = char(i * 13);
    int sent = 0;
    // This send returns only after the acknowledgement, which the test itself must supply, so it
    // runs in a thread; `sent` is read after the join.
    std::thread sender([&] { sent = P2pSessionSend(session, 9, 4, message.constData(), message.size(), 1); });
    QList<int> sizes;
    QByteArray got(5000, '\0');
    QByteArray end;
    while (end.isEmpty()) {
        const QByteArray piece = peer.receiveMatching(5000, [](const QByteArray &m) { return type(m) == P2P_PIECE; });
        QVERIFY(!piece.isEmpty());
        sizes << piece.size();
        QCOMPARE(int(uint8_t(piece[6])), 4);
        QCOMPARE(u16(piece, 8), uint16_t(9));
        QCOMPARE(u16(piece, 10), uint16_t(4));
        QCOMPARE(u32(piece, 16), 5000u);
        // The pieces are numbered from 0, so index 4, equal to the count in byte 6, is the end
        // marker.
        const int index = uint8_t(piece[7]);
        if (index == 4)
            end = piece;
        else
            got.replace(index * 1300, piece.size() - 20, piece.mid(20));
    }
    // 3 * 1300 + 1100 = 5000 bytes of data, with a 20-byte header on each; the end marker is a
    // bare header.
    QCOMPARE(sizes, (QList<int>{1320, 1320, 1320, 1120, 20}));
    QVERIFY(got == message);
    QByteArray ack = make(P2P_PIECE_ACK, 10);
    put16(ack, 4, u16(end, 4));
    ack[6] = 4;
    // Byte 13 numbers the rounds of sending: the acknowledgement repeats it, and the next end
    // marker is checked to be one higher.
    ack[7] = end[13];
    ack[8] = char(0xD0); // pieces 0, 1 and 3
    peer.sendTo(ack, client);
    const QByteArray again = peer.receiveMatching(5000, [](const QByteArray &m) { return type(m) == P2P_PIECE; });
    QCOMPARE(int(uint8_t(again[7])), 2);
    QCOMPARE(int(uint8_t(again[13])), 2);
    QCOMPARE(again.mid(20), message.mid(2600, 1300));
    const QByteArray newEnd = peer.receiveMatching(5000, [](const QByteArray &m) { return type(m) == P2P_PIECE && uint8_t(m[7]) == 4; });
    QCOMPARE(int(uint8_t(newEnd[13])), int(uint8_t(end[13])) + 1);
    // All four bits are set now, so nothing is lacking and the waiting send returns.
    ack[8] = char(0xF0);
    peer.sendTo(ack, client);
    sender.join();
    QCOMPARE(sent, 5000);

    // A message from the peer: two pieces (the second scrambled) and an end marker.
    QByteArray incoming(1500, '\0');
    for (int i = 0; i < incoming.size(); ++i)
        incoming[i] = char(i * 7 + 1);
    // Builds piece `index` of message 42: 1300 bytes, then 200, then an end marker without data,
    // 1500 in all. Kind 1 means scrambled data.
    auto piece = [&](int index, int kind) {
        const int n = index < 2 ? (index == 0 ? 1300 : 200) : 0;
        QByteArray p = make(P2P_PIECE, 20 + n);
        put16(p, 4, 42);
        p[6] = 2;
        p[7] = char(index);
        put16(p, 8, 3);
        put16(p, 10, 0x77);
        p[12] = 1;
        p[14] = char(kind);
        put32(p, 16, 1500);
        if (n)
            p.replace(20, n, incoming.mid(index * 1300, n));
        if (kind == 1) {
            unsigned char key[16];
            // Taken after the fields in bytes 0 to 15 are set, since they are the key.
            memcpy(key, p.constData(), 16);
            P2pTeaEncipherBlocks(bytes(p) + 20, n, key);
        }
        return p;
    };
    // Broken pieces first: an index past the count, a total the count cannot hold, a short piece.
    QByteArray bad = piece(0, 0);
    // The count is 2, so 2 is the highest index that can occur, as the end marker.
    bad[7] = 9;
    peer.sendTo(bad, client);
    bad = piece(0, 0);
    // Two pieces hold at most 2 * 1300 = 2600 bytes, far less than this total.
    put32(bad, 16, 90000);
    peer.sendTo(bad, client);
    peer.sendTo(piece(0, 0).left(500), client);
    peer.sendTo(piece(0, 0), client);
    peer.sendTo(piece(1, 1), client);
    peer.sendTo(piece(2, 0), client);
    const QByteArray theirAck = peer.receiveMatching(5000, [](const QByteArray &m) { return type(m) == P2P_PIECE_ACK; });
    QCOMPARE(theirAck.size(), 10);
    QCOMPARE(u16(theirAck, 4), uint16_t(42));
    // The highest bit stands for piece 0, so 0xC0 reports pieces 0 and 1 as received.
    QCOMPARE(int(uint8_t(theirAck[8])), 0xC0);
    WAIT_VERIFY([] { std::lock_guard<std::mutex> g(g_lock); return !g_framed.isEmpty(); }());
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Exactly one report: the message came through once, and the broken pieces added none.
        QCOMPARE(g_framed.size(), 1);
        QCOMPARE(g_framed[0].channel, 3);
        QCOMPARE(g_framed[0].command, 0x77);
        QVERIFY(g_framed[0].data == incoming);
    }

    // A goodbye from a stranger is ignored; the peer's ends the session with reason 4.
    RawUdp stranger;
    // The same bytes as the peer's goodbye below; only the sender's port differs.
    stranger.sendTo(make(P2P_GOODBYE, 24), client);
    QTest::qWait(200);
    QCOMPARE(P2pSessionState(session, nullptr), 1);
    peer.sendTo(make(P2P_GOODBYE, 24), client);
    WAIT_COMPARE(endedReason(session), int(P2P_END_GOODBYE));
    QCOMPARE(P2pSessionState(session, nullptr), 0);
    QCOMPARE(P2pSessionSend(session, 1, 0, "x", 1, 1), 0);
}

void TestP2pSession::streamWithANewerPeer()
{
    RawUdp peer;
    const int session = P2pOpenSession("dev36", 0);
    QVERIFY(answerRequest("dev36", 4242, peer.port(), 36));
    sockaddr_in client{};
    QVERIFY(!answerPunch(peer, "dev36", 4242, 36, &client).isEmpty());
    WAIT_VERIFY(connected(session));
    QCOMPARE(P2pSessionPeerVersion(session), 36);
    QVERIFY(P2pSessionStreamId(session) > 0);
    // The session's socket now speaks the stream: handshakes come to the peer.
    const QByteArray hs = peer.receiveMatching(5000, [](const QByteArray &m) {
        // The stream's header is read with P2pGetN16 and has its own magic, so type() is no use
        // here.
        return m.size() >= 4 && P2pGetN16(bytes(m)) == UDPSTREAM_MAGIC && P2pGetN16(bytes(m) + 2) == UDPSTREAM_HANDSHAKE;
    });
    QCOMPARE(hs.size(), 20);
    P2pCloseSession(session);
    WAIT_COMPARE(P2pSessionStreamId(session), 0);
    QCOMPARE(endedReason(session), 0); // a close asked for by the caller is not reported
}

void TestP2pSession::unansweredPunchesEndTheSession()
{
    RawUdp peer;
    // The relay must not sit on 127.0.0.1 to be asked; bind a socket on 127.0.0.2.
    int relayFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in ra{};
    ra.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &ra.sin_addr);
    QCOMPARE(bind(relayFd, reinterpret_cast<sockaddr *>(&ra), sizeof(ra)), 0);
    socklen_t len = sizeof(ra);
    // The system chose the port; it is read back because answerRequest() has to announce it.
    getsockname(relayFd, reinterpret_cast<sockaddr *>(&ra), &len);

    const int session = P2pOpenSession("devsilent", 0);
    QByteArray request;
    QVERIFY(answerRequest("devsilent", 99, peer.port(), 40, ntohs(ra.sin_port), 1, &request));

    // The peer also starts a session of its own towards this client, which never connects either.
    QByteArray incoming = make(P2P_SESSION_REQUEST, 464);
    // The field at 328 stays zero, so the message names no request of this client and opens a new
    // session.
    put32(incoming, 4, 555);
    text(incoming, 8, "devcaller");
    text(incoming, 208, "127.0.0.1");
    put16(incoming, 224, peer.port());
    put32(incoming, 356, 40);
    const int link = m_fake.linkServer();
    // Sent from the link's own server, as the link ignores messages from others.
    m_fake.server(link).sendTo(incoming, RawUdp::loopback(uint16_t(P2pLinkLocalPort())));
    // Waits for this client's request back to the caller; peerRequest 0 confirms it without
    // sending a second request from the peer.
    QVERIFY(answerRequest("devcaller", 0, peer.port(), 40, 0, 1));

    int punches = 0, theirPunches = 0;
    QElapsedTimer t;
    t.start();
    while (endedReason(session) == 0 && t.elapsed() < 30000) {
        const QByteArray m = peer.receive(100);
        // Both sessions punch at the same peer socket, and the request number at 4 tells which one
        // a punch belongs to.
        if (type(m) == P2P_PUNCH && u32(m, 4) == u32(request, 4))
            ++punches;
        else if (type(m) == P2P_PUNCH)
            ++theirPunches;
    }
    // 21 attempts, the first 20 of them at the public address.
    QCOMPARE(endedReason(session), int(P2P_END_UNREACHABLE));
    QCOMPARE(punches, 20);
    QVERIFY(theirPunches > 0);
    // The relay was asked once six attempts had gone unanswered.
    pollfd p{relayFd, POLLIN, 0};
    QVERIFY(poll(&p, 1, 1000) == 1);
    char buf[512];
    const ssize_t n = recv(relayFd, buf, sizeof(buf), 0);
    QCOMPARE(int(n), 212);
    const QByteArray relayRequest(buf, int(n));
    QCOMPARE(type(relayRequest), uint16_t(P2P_RELAY_REQUEST));
    QCOMPARE(textAt(relayRequest, 104, 100), QByteArray("devsilent"));
    // The relay is asked with the peer's request number, the 99 given to answerRequest() above.
    QCOMPARE(u32(relayRequest, 208), 99u);
    close(relayFd);
    // The session the peer started ends too, without a report on this side.
    WAIT_COMPARE(P2pSessionActiveCount(), 0);
    // Locked only after the waits: the callbacks need the same mutex, and holding it while waiting
    // would stall them.
    std::lock_guard<std::mutex> g(g_lock);
    QCOMPARE(g_ended.size(), 1);
}

void TestP2pSession::socketHandedToTheCaller()
{
    // Mode 1: once the punch is answered, the caller gets the punched socket and the peer's address.
    RawUdp peer;
    int sock = -100, port = 0;
    char address[32] = {};
    // The call returns once the punch is answered, which this thread has to do, so it runs in a
    // thread of its own.
    std::thread opener([&] { sock = P2pOpenSessionSocket("devsock", address, sizeof address, &port); });
    QByteArray request;
    QVERIFY(answerRequest("devsock", 31, peer.port(), 40, 0, 1, &request));
    QCOMPARE(int(uint8_t(request[351])), 1);
    sockaddr_in client{};
    QVERIFY(!answerPunch(peer, "devsock", 31, 40, &client).isEmpty());
    // After the join the socket, address and port written by the opener can be read here.
    opener.join();
    QVERIFY(sock > 0);
    QCOMPARE(QByteArray(address), QByteArray("127.0.0.1"));
    QCOMPARE(port, int(peer.port()));
    // The socket is the caller's now: what it sends comes from the punched port, and no stream took it.
    QCOMPARE(int(P2pLocalPort(sock)), int(ntohs(client.sin_port)));
    // Its arrival shows that the socket handed over is open and reaches the peer.
    P2pSendToHost(sock, "mine", 4, "127.0.0.1", peer.port());
    QCOMPARE(peer.receiveMatching(5000, [](const QByteArray &m) { return m == "mine"; }), QByteArray("mine"));
    P2pCloseSocket(&sock);
}

void TestP2pSession::refusedSession()
{
    const int session = P2pOpenSession("nobody", 0);
    // State -1 is the refusal; the peer's request number and port are not used then.
    QVERIFY(answerRequest("nobody", 0, 0, 40, 0, -1));
    WAIT_COMPARE(endedReason(session), int(P2P_END_REFUSED));
}

void TestP2pSession::busySlotsAndArguments()
{
    QList<int> ids;
    int id;
    // Opens sessions until no slot is left, which is reported as -2, apart from the -1 for a call
    // that cannot be served at all.
    while ((id = P2pOpenSession("busy", 0)) > 0)
        ids << id;
    QCOMPARE(id, -2);
    // A floor and not the exact number, so slots still held by earlier sessions do not fail the
    // test.
    QVERIFY(ids.size() >= 90);
    for (int s : ids)
        P2pCloseSession(s);
    // Session numbers start at 1, so 0 lies just below the range, and 101 is refused as well.
    QCOMPARE(P2pSessionState(0, nullptr), -1);
    QCOMPARE(P2pSessionState(101, nullptr), -1);
    QCOMPARE(P2pSessionSend(101, 1, 0, "x", 1, 1), -1);
    QByteArray big(1401, 'x');
    // 1401 bytes is one over the limit. The size is checked before the connection: this gives -2,
    // while 1400 bytes on the same unconnected session gives 0.
    QCOMPARE(P2pSessionSendDatagram(1, 1, big.constData(), big.size()), -2);
    QCOMPARE(P2pSessionSendDatagram(1, 1, big.constData(), 1400), 0); // not connected
    QCOMPARE(P2pOpenSession("", 0), -1);
}

QTEST_GUILESS_MAIN(TestP2pSession)
#include "tst_p2psession.moc"
