/*
 * Starts the server link on loopback and checks, from the servers' side, what it sends and what
 * state the replies put it in. Before each test init() makes two fake servers and starts a link
 * that is told of the first; the second becomes known through the list that the first sends. The
 * tests pump both servers with a handler that answers by message type and returns true once the
 * awaited point is reached, then ask the link for its state. cleanup() stops the link before the
 * servers are deleted. idQueries() asks a socket of its own instead.
 */
#include "p2pmessages.h"
#include "p2pserverlink.h"
#include "p2putil.h"
#include "fakep2pservers.h"
#include "rawudp.h"
#include "../statewait.h"

#include <QtTest>
#include <functional>

using namespace p2pmsg;

// The server link against two servers played by the test with datagrams it builds.
class TestP2pServerLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listProbesAndOwnId();
    void natClasses_data();
    void natClasses();
    void keepAliveWithKey_data();
    void keepAliveWithKey();
    void keepAliveIntervals();
    void strangersAreIgnored();
    void unansweredKeepAlivesDropTheState();
    void idQueries();

private:
    bool pump(int timeoutMs, const FakeP2pServers::Handler &handler) { return m_fake->pump(timeoutMs, handler); }
    bool registerLink() { return m_fake->registerLink(); }
    QByteArray listLines() const { return m_fake->listLines(); }

    // Made in init() and deleted in cleanup(); the pointers in m_servers lead into it and are good
    // for just as long.
    FakeP2pServers *m_fake = nullptr;
    RawUdp *m_servers[2] = {};
};

void TestP2pServerLink::init()
{
    P2pSetLocalAddresses("127.0.0.1");
    P2pSetLoopbackOnly(true);
    m_fake = new FakeP2pServers;
    m_servers[0] = &m_fake->server(0);
    m_servers[1] = &m_fake->server(1);
    // keepAliveWithKey() sets a key of its own, which must not carry over into the next test.
    P2pSetKey("");
    // The second server is left out here, so the link can learn of it only from a list.
    QCOMPARE(P2pStartServerLink("127.0.0.1", m_servers[0]->port(), nullptr, 0, nullptr), 1);
    QVERIFY(P2pLinkLocalPort() >= 1000 && P2pLinkLocalPort() < 20000);
}

void TestP2pServerLink::cleanup()
{
    // Stopped while the servers still exist; with no link the state reads -1.
    P2pStopServerLink();
    QCOMPARE(P2pGetLinkState(), -1);
    delete m_fake;
}

void TestP2pServerLink::listProbesAndOwnId()
{
    QByteArray request;
    sockaddr_in client{};
    // Keeps the address the request came from, because the next message to the link is sent
    // outside the handler.
    QVERIFY(pump(10000, [&](int i, const QByteArray &m, const sockaddr_in &from) {
        request = m;
        client = from;
        return i == 0 && type(m) == P2P_LIST_REQUEST;
    }));
    QCOMPARE(request.size(), 12);
    QCOMPARE(u16(request, 8), uint16_t(1));
    QCOMPARE(u16(request, 10), uint16_t(50));
    // State 0 is a link that runs but is not registered yet.
    QCOMPARE(P2pGetLinkState(), 0);

    // Three lines, one of them not an address: two probes, one to each listed server.
    m_servers[0]->sendTo(serverList(listLines() + "garbage line\n"), client);
    QByteArray probes[2];
    QVERIFY(pump(10000, [&](int i, const QByteArray &m, const sockaddr_in &) {
        // Sorted by receiving server, so the wait ends once both have been probed, and a repeated
        // probe to one of them does not count for the other.
        if (type(m) == P2P_PROBE)
            probes[i] = m;
        return !probes[0].isEmpty() && !probes[1].isEmpty();
    }));
    QCOMPARE(probes[0].size(), 12);

    // The first reply (here from the second server) becomes the link's server and makes the own id.
    char before[100];
    // Without a probe reply there is no own id yet, and the buffer comes back as an empty text.
    P2pLinkOwnId(before, sizeof(before));
    QCOMPARE(QByteArray(before), QByteArray());
    m_servers[1]->sendTo(probeReply(probes[1], "127.0.0.2", 40000), client);
    WAIT_VERIFY(P2pLinkServerAddress(&client) && ntohs(client.sin_port) == m_servers[1]->port());
    char id[100];
    P2pLinkOwnId(id, sizeof(id));
    QCOMPARE(int(strlen(id)), 32);
    QVERIFY(QByteArray(id).toLower() == QByteArray(id));
    char list[100];
    P2pLinkPublicList(list, sizeof(list));
    QCOMPARE(QByteArray(list), QByteArray("127.0.0.2,"));
    // The second reply changes neither the server nor the id; the public list keeps each address once.
    m_servers[0]->sendTo(probeReply(probes[0], "127.0.0.2", 40000), client);
    QByteArray keepAlive;
    // Each message overwrites the last, but the pump stops at the keep-alive, so that is the one
    // left to examine. It must reach the second server, the one the link settled on.
    QVERIFY(pump(10000, [&](int i, const QByteArray &m, const sockaddr_in &) {
        keepAlive = m;
        return i == 1 && type(m) == P2P_KEEPALIVE;
    }));
    char after[100];
    P2pLinkOwnId(after, sizeof(after));
    QCOMPARE(QByteArray(after), QByteArray(id));
    P2pLinkPublicList(list, sizeof(list));
    QCOMPARE(QByteArray(list), QByteArray("127.0.0.2,"));
    // The keep-alive carries the version, the NAT class and the scrambled own id.
    QCOMPARE(u32(keepAlive, 8), 40u);
    const int len = int(u32(keepAlive, 16));
    QCOMPARE(len, 40); // 33 bytes with the NUL, rounded up to blocks
    QCOMPARE(keepAlive.size(), 20 + len);
    // The length at 16 lies outside the 16-byte key, so it can be read before the text is
    // deciphered.
    unscramble(keepAlive, 20, len);
    QCOMPARE(textAt(keepAlive, 20, len), QByteArray(id));
}

void TestP2pServerLink::natClasses_data()
{
    QTest::addColumn<QByteArray>("publicAddress");
    QTest::addColumn<int>("secondPort");   // public port the second server reports
    QTest::addColumn<int>("answerSocket"); // NAT probe socket the other server answers (-1 none)
    QTest::addColumn<int>("expected");
    QTest::newRow("1 no NAT") << QByteArray("127.0.0.1") << 40000 << -1 << 1;
    QTest::newRow("2 open") << QByteArray("127.0.0.2") << 40000 << 0 << 2;
    QTest::newRow("3") << QByteArray("127.0.0.2") << 40000 << 1 << 3;
    QTest::newRow("4") << QByteArray("127.0.0.2") << 40000 << 2 << 4;
    // Ports 40000 and 40001 for the same client settle the class from the probe replies alone,
    // with no NAT probe sent.
    QTest::newRow("5 ports differ") << QByteArray("127.0.0.2") << 40001 << -1 << 5;
    // The last -1 is a result, reached after the three probes stay unanswered; 0 would mean the
    // class is still open.
    QTest::newRow("no answer") << QByteArray("127.0.0.2") << 40000 << -1 << -1;
}

void TestP2pServerLink::natClasses()
{
    QFETCH(QByteArray, publicAddress);
    QFETCH(int, secondPort);
    QFETCH(int, answerSocket);
    QFETCH(int, expected);
    int natRequests = 0;
    bool sawHello[2] = {false, false};
    bool namesOther = true;
    bool done = pump(20000, [&](int i, const QByteArray &m, const sockaddr_in &from) {
        if (type(m) == P2P_LIST_REQUEST) {
            m_servers[i]->sendTo(serverList(listLines()), from);
        } else if (type(m) == P2P_PROBE) {
            m_servers[i]->sendTo(probeReply(m, publicAddress.constData(), uint16_t(i == 0 ? 40000 : secondPort)), from);
        } else if (m == QByteArray("HELLO", 6)) {
            sawHello[i] = true;
        } else if (type(m) == P2P_NAT_PROBE) {
            // Sent to the link's server (the first to reply) and naming the other one.
            ++natRequests;
            const int index = u16(m, 22);
            namesOther &= textAt(m, 4, 16) == QByteArray("127.0.0.1");
            if (index == answerSocket) {
                // The port at 20 tells which server the message names. The answer goes out from
                // that server and not from the one that was asked, to the address the probe came
                // from.
                const int other = u16(m, 20) == m_servers[0]->port() ? 0 : 1;
                m_servers[other]->sendTo(make(P2P_KEEPALIVE_REPLY, 8), from);
            }
        }
        // The class is looked at only when a message arrives, so the pump ends on a datagram that
        // comes in after it is settled, not at the moment it is settled.
        return P2pLinkNatClass() != 0;
    });
    QVERIFY(done);
    QVERIFY(namesOther);
    QCOMPARE(P2pLinkNatClass(), expected);
    // Classes 1 and 5 follow from the probe replies. Otherwise all three probes go out, even when
    // the first of them is the one answered.
    QCOMPARE(natRequests, (expected == 1 || expected == 5) ? 0 : 3);
    if (natRequests)
        QVERIFY(sawHello[0] || sawHello[1]);
}

// The offset is in seconds from the current time. The expected state is 1 for registered, -2 for a
// refused key and 0 where the reply must be ignored.
void TestP2pServerLink::keepAliveWithKey_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("echoedKey");
    QTest::addColumn<int>("timeOffset");
    QTest::addColumn<int>("expectedState");
    QTest::newRow("accepted") << 1 << QByteArray("secret key") << 0 << 1;
    QTest::newRow("refused") << 0 << QByteArray("secret key") << 0 << -2;
    QTest::newRow("wrong key ignored") << 1 << QByteArray("other key") << 0 << 0;
    QTest::newRow("stale time ignored") << 1 << QByteArray("secret key") << -60 << 0;
    QTest::newRow("future time ignored") << 1 << QByteArray("secret key") << 60 << 0;
}

void TestP2pServerLink::keepAliveWithKey()
{
    QFETCH(int, status);
    QFETCH(QByteArray, echoedKey);
    QFETCH(int, timeOffset);
    QFETCH(int, expectedState);
    // Set while the link still waits for its list, as the servers answer only inside pump(), so
    // the first keep-alive already carries the key.
    P2pSetKey("secret key");
    QByteArray keepAlive;
    sockaddr_in client{};
    QVERIFY(pump(20000, [&](int i, const QByteArray &m, const sockaddr_in &from) {
        if (type(m) == P2P_LIST_REQUEST)
            m_servers[i]->sendTo(serverList(listLines()), from);
        else if (type(m) == P2P_PROBE)
            m_servers[i]->sendTo(probeReply(m, "127.0.0.2", 40000), from);
        keepAlive = m;
        client = from;
        return type(m) == P2P_KEEPALIVE_KEY;
    }));
    // The key field takes 32 bytes from 16 on and is scrambled; the own id that follows at 48 is
    // plain text.
    unscramble(keepAlive, 16, 32);
    QCOMPARE(textAt(keepAlive, 16, 32), QByteArray("secret key"));
    QVERIFY(u32(keepAlive, 8) <= 1 && u32(keepAlive, 12) <= 1);
    QCOMPARE(textAt(keepAlive, 48, 100).size(), 32);
    // Status, interval and time lie in the first 16 bytes and so are part of the TEA key: they
    // must be set before scramble() runs.
    QByteArray reply = make(P2P_KEEPALIVE_KEY_REPLY, 48);
    put32(reply, 4, uint32_t(status));
    put32(reply, 8, 30);
    put32(reply, 12, uint32_t(P2pSeconds() + timeOffset));
    text(reply, 16, echoedKey.constData());
    scramble(reply, 16, 32);
    // Sent from both servers, as the test does not track which of them the link settled on.
    m_servers[1]->sendTo(reply, client);
    m_servers[0]->sendTo(reply, client);
    if (expectedState != 0) {
        WAIT_COMPARE(P2pGetLinkState(), expectedState);
    } else {
        // An ignored reply leaves nothing to wait for, so the link gets a fixed time to react
        // before the state is checked.
        QTest::qWait(300);
        QCOMPARE(P2pGetLinkState(), 0);
    }
    if (expectedState == -2) {
        // A refused key is not offered again.
        QVERIFY(!pump(7000, [&](int, const QByteArray &m, const sockaddr_in &) { return type(m) == P2P_KEEPALIVE_KEY; }));
    }
}

void TestP2pServerLink::keepAliveIntervals()
{
    P2pSetLocalAddresses("");
    QVERIFY(registerLink());
    QCOMPARE(P2pLinkKeepAliveInterval(), 30);
    sockaddr_in server;
    QVERIFY(P2pLinkServerAddress(&server));
    // Which server answered a probe first can differ from run to run, so the link is asked: the
    // reply has to come from its own server.
    const int index = ntohs(server.sin_port) == m_servers[0]->port() ? 0 : 1;
    const sockaddr_in client = RawUdp::loopback(uint16_t(P2pLinkLocalPort()));
    // Accepted intervals run from 1 to 120. Starting at 30, the values 0 and 121 must leave it at
    // 30, and then it follows to 7, 120 and 1.
    for (uint32_t interval : {0u, 121u, 7u, 120u, 1u}) {
        m_servers[index]->sendTo(keepAliveReply(interval), client);
        const int expected = (interval == 0 || interval == 121) ? P2pLinkKeepAliveInterval() : int(interval);
        WAIT_COMPARE(P2pLinkKeepAliveInterval(), expected);
        // Gives a reply still on its way time to show; for a refused value the wait above can pass
        // before the link has read it.
        QTest::qWait(100);
        QCOMPARE(P2pLinkKeepAliveInterval(), expected);
    }
    // The old reply type is taken the same way.
    QByteArray old = keepAliveReply(9);
    // Only the type at offset 2 is replaced; the layout stays the same.
    put16(old, 2, P2P_KEEPALIVE_REPLY_OLD);
    m_servers[index]->sendTo(old, client);
    WAIT_COMPARE(P2pLinkKeepAliveInterval(), 9);
}

void TestP2pServerLink::strangersAreIgnored()
{
    RawUdp stranger;
    QByteArray request;
    sockaddr_in client{};
    // The list request is taken but left unanswered on purpose, so the link has nothing but the
    // server it was started with.
    QVERIFY(pump(10000, [&](int, const QByteArray &m, const sockaddr_in &from) {
        client = from;
        return type(m) == P2P_LIST_REQUEST;
    }));
    // A list and a keep-alive reply from an address that is no server change nothing.
    stranger.sendTo(serverList("127.0.0.1:" + QByteArray::number(stranger.port()) + "\n"), client);
    stranger.sendTo(keepAliveReply(5), client);
    QTest::qWait(300);
    QCOMPARE(P2pGetLinkState(), 0);
    QVERIFY(P2pLinkServerAddress(&client));
    QCOMPARE(int(ntohs(client.sin_port)), int(m_servers[0]->port()));
    // Registering needs a list request that gets an answer, so this also shows that the link asks
    // again after the one left unanswered above.
    QVERIFY(registerLink());
    // Broken messages: a list whose length runs past the datagram, a short probe reply.
    QByteArray broken = serverList("127.0.0.1:1\n");
    // The datagram has 36 bytes, 20 of header and 12 of text rounded up to 16. The length is not
    // part of the key, so the text still deciphers and only the length is wrong.
    put32(broken, 16, 5000);
    m_servers[0]->sendTo(broken, RawUdp::loopback(uint16_t(P2pLinkLocalPort())));
    m_servers[0]->sendTo(make(P2P_PROBE_REPLY, 10), RawUdp::loopback(uint16_t(P2pLinkLocalPort())));
    QTest::qWait(200);
    QCOMPARE(P2pGetLinkState(), 1);
}

void TestP2pServerLink::unansweredKeepAlivesDropTheState()
{
    QVERIFY(registerLink());
    sockaddr_in server;
    QVERIFY(P2pLinkServerAddress(&server));
    const int index = ntohs(server.sin_port) == m_servers[0]->port() ? 0 : 1;
    // An interval of one second brings the first unanswered keep-alive soon.
    m_servers[index]->sendTo(keepAliveReply(1), RawUdp::loopback(uint16_t(P2pLinkLocalPort())));
    WAIT_COMPARE(P2pLinkKeepAliveInterval(), 1);
    // From now on nothing is answered: the keep-alives back off by 5 s plus the number unanswered,
    // and the state drops once more than three go unanswered.
    QList<qint64> sendTimes;
    bool stayedUp = true;
    QElapsedTimer t;
    t.start();
    QVERIFY(pump(60000, [&](int, const QByteArray &m, const sockaddr_in &) {
        if (type(m) == P2P_KEEPALIVE)
            sendTimes << t.elapsed();
        // Up to the third unanswered keep-alive the state must hold; the fourth ends the pump, and
        // the drop to 0 is awaited after it.
        if (sendTimes.size() <= 3)
            stayedUp &= P2pGetLinkState() == 1;
        return sendTimes.size() == 4;
    }));
    QVERIFY(stayedUp);
    WAIT_COMPARE(P2pGetLinkState(), 0);
    QCOMPARE(P2pLinkUnanswered(), 4);
    // The three gaps must be at least 5, 6 and 7 s, less 1.1 s of slack: 3900, 4900 and 5900 ms.
    for (int i = 1; i < sendTimes.size(); ++i)
        QVERIFY2(sendTimes[i] - sendTimes[i - 1] >= (5 + i - 1) * 1000 - 1100, qPrintable(QString::number(sendTimes[i] - sendTimes[i - 1])));
}

void TestP2pServerLink::idQueries()
{
    // A query on a fresh socket: unknown, known with info and address, and a silent server.
    RawUdp server;
    // P2pQueryIdAt() waits for its answer, so the server needs a thread. It takes two queries and
    // ends, which leaves the third query without an answer.
    std::thread answer([&] {
        for (int round = 0; round < 2; ++round) {
            sockaddr_in from{};
            const QByteArray q = server.receive(10000, &from);
            // A timeout gives an empty array, whose type is 0, so the thread ends and the join
            // below cannot hang.
            if (type(q) != P2P_ID_QUERY)
                return;
            QByteArray r = make(P2P_ID_REPLY, 148 + 4);
            memcpy(r.data() + 4, q.constData() + 4, 100);
            const bool known = textAt(q, 4, 100) == "dev-known";
            // Both replies carry the address and the info; this flag alone makes the first query
            // fail with -1, while the second returns the info's length, 4.
            put16(r, 104, known ? 1 : 0);
            text(r, 108, "127.0.0.5:6000");
            put16(r, 144, 4);
            text(r, 148, "INFO");
            server.sendTo(r, from);
        }
    });
    char info[16] = {}, address[40] = {};
    QCOMPARE(P2pQueryIdAt("127.0.0.1", server.port(), "dev-unknown", info, sizeof(info), address, sizeof(address), 5), -1);
    QCOMPARE(P2pQueryIdAt("127.0.0.1", server.port(), "dev-known", info, sizeof(info), address, sizeof(address), 5), 4);
    answer.join();
    QCOMPARE(QByteArray(info, 4), QByteArray("INFO"));
    QCOMPARE(QByteArray(address), QByteArray("127.0.0.5:6000"));
    // The socket is still open but nobody reads it any more: -2 is the result for silence, apart
    // from the -1 for an unknown id.
    QCOMPARE(P2pQueryIdAt("127.0.0.1", server.port(), "dev-known", info, sizeof(info), nullptr, 0, 1), -2);
    QCOMPARE(P2pQueryIdAt("127.0.0.1", server.port(), "", info, sizeof(info), nullptr, 0, 1), -3);
}

QTEST_GUILESS_MAIN(TestP2pServerLink)
#include "tst_p2pserverlink.moc"
