#include "p2putil.h"
#include "rawudp.h"
#include "udpstream.h"
#include "../statewait.h"

#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// The UDP stream transport: two ends of our own on loopback, and one end against datagrams the test builds.
class TestUdpStream : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void createRefusals();
    void messagesKeepTheirBoundaries_data();
    void messagesKeepTheirBoundaries();
    void lossIsRepaired();
    void mtuProbesAndFirstWrite();
    void writeIsCutIntoPayloads();
    void missingPacketIsResent();
    void windowShrinksAndGrows();
    void strangersAreIgnored();
    void silentPeerClosesAfterFifteenHandshakes();
    void closeReachesThePeer();

private:
    // The test's end of a stream: a thread answers handshakes (and MTU probes up to `mtu`) so the stream
    // stays alive however slowly the test runs; every other datagram is queued for the test.
    struct RawEnd {
        RawUdp peer;
        int id = 0;
        unsigned short streamPort = 0;
        std::atomic<int> mtu{0};
        std::atomic<bool> stop{false};
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<QByteArray> queue;
        std::thread responder;

        ~RawEnd()
        {
            stop = true;
            if (responder.joinable())
                responder.join();
        }
        void start()
        {
            responder = std::thread([this] {
                while (!stop) {
                    const QByteArray d = peer.receive(20);
                    if (d.isEmpty())
                        continue;
                    const uint16_t type = typeOf(d);
                    if (type == UDPSTREAM_HANDSHAKE) {
                        QByteArray reply = d;
                        P2pPutN16(reinterpret_cast<unsigned char *>(reply.data()) + 2, UDPSTREAM_HANDSHAKE_REPLY);
                        send(reply);
                    } else if (type == UDPSTREAM_MTU_PROBE && d.size() <= mtu) {
                        QByteArray reply = d.left(16);
                        P2pPutN16(reinterpret_cast<unsigned char *>(reply.data()) + 2, UDPSTREAM_MTU_REPLY);
                        send(reply);
                    }
                    std::lock_guard<std::mutex> g(lock);
                    queue.push_back(d);
                    arrived.notify_all();
                }
            });
        }
        void send(const QByteArray &d) const { peer.sendTo(d, streamPort); }
        // The next queued datagram of `type` (others before it are dropped), or empty after timeoutMs.
        QByteArray next(uint16_t type, int timeoutMs = 10000)
        {
            std::unique_lock<std::mutex> g(lock);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (true) {
                while (!queue.empty()) {
                    QByteArray d = queue.front();
                    queue.pop_front();
                    if (typeOf(d) == type)
                        return d;
                }
                if (arrived.wait_until(g, deadline) == std::cv_status::timeout && queue.empty())
                    return QByteArray();
            }
        }
    };
    static int streamOn(unsigned short *port);
    // Feeds a message to the stream until all of it is taken (false on a stream error or after 60 s).
    static bool writeWhole(int stream, const QByteArray &m);
    static QByteArray handshake(uint16_t type, uint16_t capacity, uint16_t freePackets);
    static QByteArray ack(uint16_t freePackets, uint32_t highest, const std::vector<uint32_t> &missing = {});
    static uint16_t typeOf(const QByteArray &d) { return d.size() >= 4 ? P2pGetN16(reinterpret_cast<const unsigned char *>(d.constData()) + 2) : 0; }
    static uint32_t n32(const QByteArray &d, int at) { return P2pGetN32(reinterpret_cast<const unsigned char *>(d.constData()) + at); }
    static uint16_t n16(const QByteArray &d, int at) { return P2pGetN16(reinterpret_cast<const unsigned char *>(d.constData()) + at); }
    // A stream whose peer is `end.peer`; handshakes answered and MTU probes answered from `mtu` down.
    bool connectRaw(RawEnd &end, int mtu, uint16_t capacity = 46);
    QByteArray nextData(RawEnd &end, int timeoutMs = 5000);
};

void TestUdpStream::initTestCase()
{
    P2pSetLoopbackOnly(true);
    UdpStreamStartService();
    UdpStreamStartService(); // a second start does nothing
}

void TestUdpStream::cleanupTestCase()
{
    UdpStreamStopService();
    QCOMPARE(UdpStreamCount(), 0);
}

int TestUdpStream::streamOn(unsigned short *port)
{
    int s = P2pOpenSocket(P2P_SOCK_DGRAM);
    if (!P2pBind(s, 0, "127.0.0.1"))
        return -100;
    if (port)
        *port = static_cast<unsigned short>(P2pLocalPort(s));
    return UdpStreamCreate(s, 65536, 65536);
}

bool TestUdpStream::writeWhole(int stream, const QByteArray &m)
{
    int done = 0;
    QElapsedTimer t;
    t.start();
    while (done < m.size() && t.elapsed() < 60000) {
        const int n = UdpStreamWrite(stream, m.constData() + done, m.size() - done);
        if (n < 0)
            return false;
        done += n;
        if (n == 0)
            PreciseSleep(1000);
    }
    return done == m.size();
}

QByteArray TestUdpStream::handshake(uint16_t type, uint16_t capacity, uint16_t freePackets)
{
    QByteArray m(20, '\0');
    auto *p = reinterpret_cast<unsigned char *>(m.data());
    P2pPutN16(p, UDPSTREAM_MAGIC);
    P2pPutN16(p + 2, type);
    P2pTime now;
    P2pNow(&now);
    P2pPutN32(p + 4, uint32_t(now.sec));
    P2pPutN32(p + 8, uint32_t(now.usec));
    P2pPutN16(p + 16, capacity);
    P2pPutN16(p + 18, freePackets);
    return m;
}

QByteArray TestUdpStream::ack(uint16_t freePackets, uint32_t highest, const std::vector<uint32_t> &missing)
{
    QByteArray m(16 + 4 * int(missing.size()), '\0');
    auto *p = reinterpret_cast<unsigned char *>(m.data());
    P2pPutN16(p, UDPSTREAM_MAGIC);
    P2pPutN16(p + 2, UDPSTREAM_ACK);
    P2pPutN16(p + 4, freePackets);
    P2pPutN16(p + 6, uint16_t(missing.size()));
    P2pPutN32(p + 8, highest);
    for (size_t i = 0; i < missing.size(); ++i)
        P2pPutN32(p + 16 + 4 * i, missing[i]);
    return m;
}

bool TestUdpStream::connectRaw(RawEnd &end, int mtu, uint16_t capacity)
{
    end.id = streamOn(&end.streamPort);
    end.mtu = mtu;
    end.start();
    if (end.id <= 0 || UdpStreamSetPeer(end.id, "127.0.0.1", end.peer.port()) != 0)
        return false;
    end.send(handshake(UDPSTREAM_HANDSHAKE, capacity, capacity));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 && UdpStreamPayloadSize(end.id) == 0)
        PreciseSleep(5000);
    return UdpStreamPayloadSize(end.id) == mtu - 16;
}

QByteArray TestUdpStream::nextData(RawEnd &end, int timeoutMs)
{
    return end.next(UDPSTREAM_DATA, timeoutMs);
}

void TestUdpStream::createRefusals()
{
    QCOMPARE(UdpStreamCreate(-1, 65536, 65536), -1);
    int s = P2pOpenSocket(P2P_SOCK_DGRAM);
    QCOMPARE(UdpStreamCreate(s, 1411, 65536), -3);
    QCOMPARE(UdpStreamCreate(s, 65536, 1411), -3);
    P2pCloseSocket(&s);
    QCOMPARE(UdpStreamWrite(987654, "x", 1), -1);
    QCOMPARE(UdpStreamRead(987654, nullptr, 0), -1);
    QCOMPARE(UdpStreamClose(987654), 0);
    QCOMPARE(UdpStreamFreeSendSpace(987654), -1);
    float stats[6];
    QCOMPARE(UdpStreamStatistics(987654, stats), -1);
}

void TestUdpStream::messagesKeepTheirBoundaries_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("small") << QList<int>{1, 2, 3};
    QTest::newRow("one payload and one byte more") << QList<int>{1384, 1385, 1383};
    QTest::newRow("larger than the send pool") << QList<int>{100000, 17, 70000};
}

void TestUdpStream::messagesKeepTheirBoundaries()
{
    QFETCH(QList<int>, sizes);
    unsigned short pa = 0, pb = 0;
    const int a = streamOn(&pa), b = streamOn(&pb);
    QVERIFY(a > 0 && b > 0);
    UdpStreamSetPeer(a, "127.0.0.1", pb);
    UdpStreamSetPeer(b, "127.0.0.1", pa);
    WAIT_VERIFY(UdpStreamPayloadSize(a) > 0 && UdpStreamPayloadSize(b) > 0);
    QCOMPARE(UdpStreamPayloadSize(a), 1384);

    // The writer feeds each message until it is taken; the reader collects whole messages: a read never
    // returns bytes of two writes, though a message larger than a read may come in several reads.
    QByteArray all;
    QList<QByteArray> messages;
    for (int i = 0; i < sizes.size(); ++i) {
        QByteArray m(sizes[i], '\0');
        for (int j = 0; j < m.size(); ++j)
            m[j] = char('a' + (i * 7 + j) % 26);
        messages << m;
    }
    std::thread writer([&] {
        for (const QByteArray &m : messages)
            if (!writeWhole(a, m))
                return;
    });
    QList<QByteArray> reads;
    QElapsedTimer t;
    t.start();
    int total = 0, expected = 0;
    for (int s : sizes)
        expected += s;
    std::vector<char> buf(200000);
    while (total < expected && t.elapsed() < 60000) {
        const int n = UdpStreamRead(b, buf.data(), int(buf.size()));
        QVERIFY(n >= 0);
        if (n == 0) {
            PreciseSleep(1000);
            continue;
        }
        reads << QByteArray(buf.data(), n);
        total += n;
    }
    writer.join();
    QCOMPARE(total, expected);
    // Reassemble by the written sizes: every read lies inside one message.
    int at = 0, message = 0, inMessage = 0;
    for (const QByteArray &r : reads) {
        QVERIFY2(inMessage + r.size() <= sizes[message], "a read joined two writes");
        QCOMPARE(r, messages[message].mid(inMessage, r.size()));
        inMessage += r.size();
        at += r.size();
        if (inMessage == sizes[message]) {
            ++message;
            inMessage = 0;
        }
    }
    QCOMPARE(message, sizes.size());
    UdpStreamClose(a);
    UdpStreamClose(b);
}

void TestUdpStream::lossIsRepaired()
{
    // Two ends through a relay that drops every 7th datagram of either direction.
    unsigned short pa = 0, pb = 0;
    const int a = streamOn(&pa), b = streamOn(&pb);
    LossyRelay relay(pa, pb, 7);
    UdpStreamSetPeer(a, "127.0.0.1", relay.portForA());
    UdpStreamSetPeer(b, "127.0.0.1", relay.portForB());
    WAIT_VERIFY(UdpStreamPayloadSize(a) > 0 && UdpStreamPayloadSize(b) > 0);
    QByteArray m(200000, '\0');
    for (int i = 0; i < m.size(); ++i)
        m[i] = char(i * 31 + i / 1000);
    std::thread writer([&] { writeWhole(a, m); });
    QByteArray got;
    QElapsedTimer t;
    t.start();
    std::vector<char> buf(70000);
    while (got.size() < m.size() && t.elapsed() < 60000) {
        const int n = UdpStreamRead(b, buf.data(), int(buf.size()));
        QVERIFY(n >= 0);
        if (n == 0)
            PreciseSleep(1000);
        else
            got.append(buf.data(), n);
    }
    writer.join();
    QVERIFY(relay.dropped() > 0);
    QCOMPARE(got.size(), m.size());
    QVERIFY(got == m);
    UdpStreamClose(a);
    UdpStreamClose(b);
}

void TestUdpStream::mtuProbesAndFirstWrite()
{
    RawEnd end;
    unsigned short port = 0;
    end.id = streamOn(&port);
    UdpStreamSetPeer(end.id, "127.0.0.1", end.peer.port());
    // Handshakes are answered, MTU probes never: the sizes step down by 64 to 512 and stay there.
    QList<int> probeSizes;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000 && (probeSizes.size() < 2 || probeSizes.last() != 512 ||
                                   probeSizes[probeSizes.size() - 2] != 512)) {
        const QByteArray d = end.peer.receive(100);
        if (typeOf(d) == UDPSTREAM_HANDSHAKE) {
            QByteArray reply = d;
            P2pPutN16(reinterpret_cast<unsigned char *>(reply.data()) + 2, UDPSTREAM_HANDSHAKE_REPLY);
            end.peer.sendTo(reply, port);
        } else if (typeOf(d) == UDPSTREAM_MTU_PROBE) {
            QCOMPARE(int(n16(d, 12)), d.size());
            probeSizes << d.size();
        }
        QCOMPARE(UdpStreamWrite(end.id, "early", 5), 0);
    }
    QList<int> expected;
    for (int s = 1400; s > 512; s -= 64)
        expected << s;
    expected << 512 << 512;
    QCOMPARE(probeSizes, expected);
    UdpStreamClose(end.id);
}

void TestUdpStream::writeIsCutIntoPayloads()
{
    RawEnd end;
    QVERIFY(connectRaw(end, 1272));
    QCOMPARE(UdpStreamPayloadSize(end.id), 1256);
    QByteArray m(3000, '\0');
    for (int i = 0; i < m.size(); ++i)
        m[i] = char(i % 251);
    QCOMPARE(UdpStreamWrite(end.id, m.constData(), m.size()), 3000);
    // The window is 1, so each packet waits for its acknowledgement.
    QList<int> lengths, lastFlags;
    QByteArray payload;
    for (uint32_t seq = 1; seq <= 3; ++seq) {
        const QByteArray d = nextData(end);
        QVERIFY(!d.isEmpty());
        QCOMPARE(n32(d, 4), seq);
        QCOMPARE(int(n16(d, 8)), d.size() - 16);
        QCOMPARE(int(d[11]), 0);
        QCOMPARE(int(d[12]), 1);
        lengths << d.size() - 16;
        lastFlags << int(d[10]);
        payload += d.mid(16);
        end.send(ack(46, seq));
    }
    QCOMPARE(lengths, (QList<int>{1256, 1256, 488}));
    QCOMPARE(lastFlags, (QList<int>{0, 0, 1}));
    QVERIFY(payload == m);
    WAIT_COMPARE(UdpStreamFreeSendSpace(end.id), 46 * 1256);
    UdpStreamClose(end.id);
}

void TestUdpStream::missingPacketIsResent()
{
    RawEnd end;
    QVERIFY(connectRaw(end, 1400));
    QCOMPARE(UdpStreamWrite(end.id, "first", 5), 5);
    QByteArray d = nextData(end);
    QCOMPARE(n32(d, 4), 1u);
    QCOMPARE(int(d[11]), 0);
    // Listed as missing: it goes out again with its resend count raised each time.
    for (int resend = 1; resend <= 2; ++resend) {
        end.send(ack(46, 1, {1}));
        d = nextData(end);
        QCOMPARE(n32(d, 4), 1u);
        QCOMPARE(int(d[11]), resend);
        QCOMPARE(d.mid(16), QByteArray("first"));
    }
    end.send(ack(46, 1));
    WAIT_COMPARE(UdpStreamFreeSendSpace(end.id), 46 * 1384);

    // A lost acknowledgement: the sender probes with its newest unacknowledged number.
    QCOMPARE(UdpStreamWrite(end.id, "second", 6), 6);
    d = nextData(end);
    QCOMPARE(n32(d, 4), 2u);
    const QByteArray probe = end.next(UDPSTREAM_PROBE);
    QCOMPARE(n32(probe, 4), 2u);
    end.send(ack(46, 2));
    WAIT_COMPARE(UdpStreamFreeSendSpace(end.id), 46 * 1384);
    UdpStreamClose(end.id);
}

void TestUdpStream::windowShrinksAndGrows()
{
    RawEnd end;
    QVERIFY(connectRaw(end, 1400, 46));
    QCOMPARE(UdpStreamWindow(end.id), 1);
    // Twenty clean acknowledgements in a row grow the window by one (sent in paced groups, so the
    // socket's buffer never drops one); it never passes 20.
    auto clean = [&](int count) {
        for (int i = 0; i < count; ++i)
            end.send(ack(46, 0));
    };
    auto lossy = [&](int count) {
        for (int i = 0; i < count; ++i)
            end.send(ack(46, 0, {999}));
    };
    clean(19);
    QTest::qWait(100);
    QCOMPARE(UdpStreamWindow(end.id), 1);
    clean(1);
    WAIT_COMPARE(UdpStreamWindow(end.id), 2);
    for (int w = 3; w <= 20; ++w) {
        clean(20);
        WAIT_COMPARE(UdpStreamWindow(end.id), w);
    }
    clean(40);
    QTest::qWait(100);
    QCOMPARE(UdpStreamWindow(end.id), 20);

    // Three lossy ones in a row shrink it by one; a clean one in between restarts the count.
    lossy(2);
    clean(1);
    lossy(2);
    QTest::qWait(100);
    QCOMPARE(UdpStreamWindow(end.id), 20);
    lossy(1);
    WAIT_COMPARE(UdpStreamWindow(end.id), 19);
    lossy(6);
    WAIT_COMPARE(UdpStreamWindow(end.id), 17);
    QTest::qWait(100);
    QCOMPARE(UdpStreamWindow(end.id), 17);

    // A peer with room for 5 packets caps the window at 5.
    end.send(handshake(UDPSTREAM_HANDSHAKE, 5, 5));
    WAIT_COMPARE(UdpStreamWindow(end.id), 5);
    clean(40);
    QTest::qWait(100);
    QCOMPARE(UdpStreamWindow(end.id), 5);
    // The window travels as the acknowledgement trigger of every data packet.
    QCOMPARE(UdpStreamWrite(end.id, "x", 1), 1);
    const QByteArray d = nextData(end);
    QCOMPARE(int(d[12]), 5);
    UdpStreamClose(end.id);
}

void TestUdpStream::strangersAreIgnored()
{
    RawEnd end;
    QVERIFY(connectRaw(end, 1400));
    RawUdp stranger;
    // Neither a close, nor data, nor a handshake from an address the stream does not know is taken.
    QByteArray close(12, '\0');
    P2pPutN16(reinterpret_cast<unsigned char *>(close.data()), UDPSTREAM_MAGIC);
    P2pPutN16(reinterpret_cast<unsigned char *>(close.data()) + 2, UDPSTREAM_CLOSE);
    stranger.sendTo(close, end.streamPort);
    QByteArray data(16 + 4, '\0');
    auto *p = reinterpret_cast<unsigned char *>(data.data());
    P2pPutN16(p, UDPSTREAM_MAGIC);
    P2pPutN16(p + 2, UDPSTREAM_DATA);
    P2pPutN32(p + 4, 1);
    P2pPutN16(p + 8, 4);
    p[10] = 1;
    p[12] = 1;
    memcpy(p + 16, "evil", 4);
    stranger.sendTo(data, end.streamPort);
    stranger.sendTo(handshake(UDPSTREAM_HANDSHAKE, 46, 46), end.streamPort);
    QVERIFY(stranger.receive(300).isEmpty());
    char buf[16];
    QCOMPARE(UdpStreamRead(end.id, buf, sizeof(buf)), 0);
    QCOMPARE(UdpStreamIsOpen(end.id), 1);

    // The same data from the peer is taken and acknowledged.
    end.send(data);
    int n = 0;
    WAIT_VERIFY(n != 0 || (n = UdpStreamRead(end.id, buf, sizeof(buf))) != 0);
    QCOMPARE(n, 4);
    QCOMPARE(QByteArray(buf, 4), QByteArray("evil"));
    const QByteArray a = end.next(UDPSTREAM_ACK);
    QCOMPARE(n32(a, 8), 1u);

    // Once declared as another address of the peer, it is answered, and it gets a handshake of its own.
    UdpStreamAllowAddress(end.id, stranger.address());
    stranger.sendTo(handshake(UDPSTREAM_HANDSHAKE, 46, 46), end.streamPort);
    QVERIFY(!stranger.receiveMatching(5000, [](const QByteArray &x) { return typeOf(x) == UDPSTREAM_HANDSHAKE_REPLY; }).isEmpty());
    QVERIFY(!stranger.receiveMatching(5000, [](const QByteArray &x) { return typeOf(x) == UDPSTREAM_HANDSHAKE; }).isEmpty());

    // Malformed datagrams are dropped: an acknowledgement claiming more missing numbers than it carries,
    // data whose length field runs past the datagram.
    QByteArray badAck = ack(46, 0, {1});
    P2pPutN16(reinterpret_cast<unsigned char *>(badAck.data()) + 6, 300);
    end.send(badAck);
    QByteArray badData = data;
    P2pPutN32(reinterpret_cast<unsigned char *>(badData.data()) + 4, 2);
    P2pPutN16(reinterpret_cast<unsigned char *>(badData.data()) + 8, 1000);
    end.send(badData);
    end.send(QByteArray("\x12\x01", 2));
    QTest::qWait(100);
    QCOMPARE(UdpStreamRead(end.id, buf, sizeof(buf)), 0);
    QCOMPARE(UdpStreamIsOpen(end.id), 1);
    UdpStreamClose(end.id);
}

void TestUdpStream::silentPeerClosesAfterFifteenHandshakes()
{
    RawUdp silent;
    unsigned short port = 0;
    const int id = streamOn(&port);
    UdpStreamSetPeer(id, "127.0.0.1", silent.port());
    WAIT_VERIFY(UdpStreamIsOpen(id) != 1);
    char buf[8];
    QCOMPARE(UdpStreamRead(id, buf, sizeof(buf)), -1);
    QCOMPARE(UdpStreamWrite(id, "x", 1), -1);
    int handshakes = 0;
    while (true) {
        const QByteArray d = silent.receive(200);
        if (d.isEmpty())
            break;
        if (typeOf(d) == UDPSTREAM_HANDSHAKE)
            ++handshakes;
    }
    QCOMPARE(handshakes, 15);
    WAIT_COMPARE(UdpStreamIsOpen(id), -1); // the record is removed
}

void TestUdpStream::closeReachesThePeer()
{
    unsigned short pa = 0, pb = 0;
    const int a = streamOn(&pa), b = streamOn(&pb);
    UdpStreamSetPeer(a, "127.0.0.1", pb);
    UdpStreamSetPeer(b, "127.0.0.1", pa);
    WAIT_VERIFY(UdpStreamPayloadSize(a) > 0 && UdpStreamPayloadSize(b) > 0);
    QCOMPARE(UdpStreamWrite(a, "last words", 10), 10);
    WAIT_VERIFY(UdpStreamFreeSendSpace(a) == 46 * 1384);
    QCOMPARE(UdpStreamClose(a), 0);
    WAIT_COMPARE(UdpStreamIsOpen(b), 0);
    // Data that arrived before the close is still read, then the stream reports its end.
    char buf[32];
    QCOMPARE(UdpStreamRead(b, buf, sizeof(buf)), 10);
    QCOMPARE(QByteArray(buf, 10), QByteArray("last words"));
    QCOMPARE(UdpStreamRead(b, buf, sizeof(buf)), -1);
}

QTEST_GUILESS_MAIN(TestUdpStream)
#include "tst_udpstream.moc"
