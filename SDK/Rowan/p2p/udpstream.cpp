/*
 * Carries ordered data over UDP with sequence numbers, acknowledgements that list missing packets,
 * a sliding window and credit granted by the receiver. A write cuts data into pooled packets; the
 * send loop transmits them, the receive loop handles arriving datagrams, and the timer loop runs
 * handshakes, MTU probes and statistics and removes finished streams. Streams are found by id in
 * one shared list, and each has its own lock; where both locks are needed, the list lock is taken
 * first. A write takes nothing until an MTU reply has set the payload size.
 */
#include "udpstream.h"

#include "p2putil.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// In the send pool, datagram holds the whole wire image, a 16-byte header and the payload; in the
// receive pool it holds the payload alone from offset 0.
struct Packet {
    uint32_t seq = 0;
    uint16_t length = 0;     // payload bytes
    uint16_t delivered = 0;  // payload bytes already read
    bool last = false;
    bool resend = false;
    unsigned char datagram[UDPSTREAM_MAX_DATAGRAM];
};

// total and since count payload bytes. computeStats turns them into KiB per second and clears only
// since, so recent covers one interval and average the whole life of the stream.
struct SideStats {
    uint64_t total = 0;
    uint32_t since = 0;
    uint32_t packets = 0;
    uint32_t resent = 0;
    float recent = 0, average = 0, resendPercent = 0;
};

// Under the lock, each send slot index sits in one of txFree, txWaiting and txUnacked, and each
// receive slot index in rxFree or rxList; moving the index is how a packet changes state. closed
// is atomic so that it can be read without the lock, and id and fd are set before the stream
// enters the list.
struct UdpStream {
    int id = 0;
    int fd = 0;                       // closed when the record goes
    std::atomic<bool> closed{false};
    sockaddr_in peer{};
    std::vector<sockaddr_in> allowed;
    std::mutex lock;

    // send side
    std::vector<Packet> tx;
    std::vector<int> txFree, txWaiting, txUnacked; // unacked in sequence order
    uint32_t lastSeq = 0;
    // window limits the packets in flight and starts at 1; credit is how many more packets the
    // peer is thought to have room for.
    int window = 1;
    int maxWindow = 1;
    int credit = 0;
    int cleanAcks = 0, lossyAcks = 0;
    int probes = 0;
    P2pTime lastSend{0, 0};
    SideStats sendStats;

    // receive side
    std::vector<Packet> rx;
    std::vector<int> rxFree, rxList; // rxList in sequence order
    // highest is the greatest sequence number stored, delivered the last one read to its end, and
    // acked the value of highest in the latest acknowledgement.
    uint32_t highest = 0, delivered = 0, acked = 0;
    int sinceAck = 0;
    uint32_t peerNewest = 0;
    bool ackRequested = false;
    SideStats recvStats;

    P2pTime lastReceived{0, 0}, lastHandshake{0, 0}, started{0, 0}, lastStats{0, 0};
    uint32_t handshakeReplies = 0;
    int unanswered = 0;
    int64_t rtt = 0;
    int mtuReply = 0, payload = 0, mtuProbes = 0;
    P2pTime lastMtuProbe{0, 0};
    bool statistics = false;

    ~UdpStream()
    {
        // The socket goes with the last holder of the record, so no thread polls a reused descriptor.
        P2pCloseSocket(&fd);
    }
};

struct Service {
    std::atomic<bool> running{false};
    bool started = false;
    P2pThread send{0}, receive{0}, timer{0};
    P2pSemaphore *wake = nullptr;
    std::mutex listLock;
    std::vector<std::shared_ptr<UdpStream>> streams; // newest first
    std::atomic<int> nextId{1};
    std::mutex startLock;
};

Service &service()
{
    static Service *s = new Service; // lives for the process: threads may still poll it at exit
    return *s;
}

// The shared pointer keeps the record and its socket alive while the caller works on it, even if
// the timer loop takes it off the list meanwhile. The list lock is released before the caller
// takes the stream's own lock.
std::shared_ptr<UdpStream> findStream(int id)
{
    Service &s = service();
    std::lock_guard<std::mutex> guard(s.listLock);
    for (auto &st : s.streams)
        if (st->id == id)
            return st;
    return nullptr;
}

void putTime(unsigned char *p)
{
    P2pTime now;
    P2pNow(&now);
    P2pPutN32(p, uint32_t(now.sec));
    P2pPutN32(p + 4, uint32_t(now.usec));
}

void header(unsigned char *p, uint16_t type)
{
    P2pPutN16(p, UDPSTREAM_MAGIC);
    P2pPutN16(p + 2, type);
}

void sendTo(UdpStream &st, const void *data, size_t length, const sockaddr_in &to)
{
    if (st.fd > 0)
        P2pSendTo(st.fd, data, length, to);
}

// A peer port of 0 means that no peer has been set, so it must not match.
bool allowedSender(const UdpStream &st, const sockaddr_in &from)
{
    if (st.peer.sin_port != 0 && P2pSameAddress(st.peer, from))
        return true;
    for (const sockaddr_in &a : st.allowed)
        if (P2pSameAddress(a, from))
            return true;
    return false;
}

// Tells the peer this side's pool size and free slots, from which it sets its window limit and
// credit. The time at offset 4 comes back unchanged in the reply, so the round trip is measured by
// this host's clock alone.
void sendHandshake(UdpStream &st, const sockaddr_in &to)
{
    unsigned char m[20] = {};
    header(m, UDPSTREAM_HANDSHAKE);
    putTime(m + 4);
    P2pPutN32(m + 12, st.handshakeReplies);
    P2pPutN16(m + 16, uint16_t(st.rx.size()));
    P2pPutN16(m + 18, uint16_t(st.rxFree.size()));
    sendTo(st, m, sizeof(m), to);
}

// Lists the gaps between the packets read and those stored. With delivered 4, packets 6 and 9
// stored and peerNewest 10, it reports highest 9 and missing 5, 7, 8 and 10.
void sendAck(UdpStream &st)
{
    enum { MAX_MISSING = (UDPSTREAM_MAX_DATAGRAM - 16) / 4 };
    unsigned char m[UDPSTREAM_MAX_DATAGRAM] = {};
    header(m, UDPSTREAM_ACK);
    int n = 0;
    uint32_t expected = st.delivered + 1;
    for (int idx : st.rxList) {
        for (uint32_t s = expected; s < st.rx[idx].seq && n < MAX_MISSING; ++s)
            P2pPutN32(m + 16 + 4 * n++, s);
        expected = st.rx[idx].seq + 1;
    }
    // Packets lost after the newest one received leave no gap here; only the number from a probe
    // reveals them.
    if (st.peerNewest > st.highest)
        for (uint32_t s = std::max(expected, st.highest + 1); s <= st.peerNewest && n < MAX_MISSING; ++s)
            P2pPutN32(m + 16 + 4 * n++, s);
    P2pPutN16(m + 4, uint16_t(st.rxFree.size()));
    P2pPutN16(m + 6, uint16_t(n));
    P2pPutN32(m + 8, st.highest);
    sendTo(st, m, size_t(16 + 4 * n), st.peer);
    st.acked = st.highest;
    st.sinceAck = 0;
    st.ackRequested = false;
}

// Only marks the stream; the timer loop removes it once no in-order data is left to read.
void closeLocked(UdpStream &st)
{
    st.closed = true;
}

void countSend(UdpStream &st, const Packet &p, bool resent)
{
    st.sendStats.packets++;
    st.sendStats.total += p.length;
    st.sendStats.since += p.length;
    if (resent)
        st.sendStats.resent++;
    // The wait before the next probe is counted from this time.
    P2pNow(&st.lastSend);
}

// The window is stamped again at sending time because it may have changed since the write. The
// receiver uses it to decide how often to acknowledge.
void sendPacket(UdpStream &st, Packet &p)
{
    p.datagram[12] = static_cast<unsigned char>(st.window);
    sendTo(st, p.datagram, size_t(16 + p.length), st.peer);
}

// One pass of sending on a stream; the number of packets sent.
int sendOnStream(UdpStream &st)
{
    int sent = 0;
    // Resends come first and ignore window and credit, which these packets took up when first
    // sent. Clearing resend holds a packet back until another acknowledgement names it missing,
    // and byte 11 lets the receiver tell a resend from a first sending.
    for (int idx : st.txUnacked) {
        Packet &p = st.tx[idx];
        if (!p.resend)
            continue;
        p.datagram[11] = static_cast<unsigned char>(p.datagram[11] + 1);
        p.resend = false;
        sendPacket(st, p);
        countSend(st, p, true);
        ++sent;
    }
    while (!st.txWaiting.empty() && st.credit > 0 && int(st.txUnacked.size()) < st.window) {
        const int idx = st.txWaiting.front();
        st.txWaiting.erase(st.txWaiting.begin());
        sendPacket(st, st.tx[idx]);
        --st.credit;
        st.txUnacked.push_back(idx);
        countSend(st, st.tx[idx], false);
        ++sent;
    }
    if (sent == 0 &&
        (st.credit <= 0 || (st.txWaiting.empty() && !st.txUnacked.empty()) || int(st.txUnacked.size()) >= st.window)) {
        // A lost acknowledgement is made up for by a probe; the round trip is taken as at least 1 ms so
        // that a short stall of a busy peer does not use up the probes.
        const int64_t since = P2pElapsedUs64(st.lastSend);
        const int64_t rtt = std::max<int64_t>(st.rtt, 1000);
        // The wait grows with each probe: at a round trip of 30 ms the first goes 60 ms after the
        // last send and the second 90 ms after the first. Only an acknowledgement resets the
        // count, and after 100 probes without one the stream closes.
        if (st.lastSend.sec == 0 || (since > 1000 && since > (st.probes + 2) * rtt)) {
            if (st.probes >= 100) {
                closeLocked(st);
                return 0;
            }
            unsigned char m[16] = {};
            header(m, UDPSTREAM_PROBE);
            // The newest unacknowledged number lets the peer report a lost tail; with nothing in
            // flight, 0 just asks for fresh credit.
            P2pPutN32(m + 4, st.txUnacked.empty() ? 0 : st.tx[st.txUnacked.back()].seq);
            putTime(m + 8);
            sendTo(st, m, sizeof(m), st.peer);
            P2pNow(&st.lastSend);
            ++st.probes;
        }
    }
    return sent;
}

// A packet up to highest that is not listed as missing has arrived, so its slot is freed. Listed
// packets stay in flight and are marked for the send loop to repeat.
void handleAck(UdpStream &st, const unsigned char *m, int length)
{
    const int n = P2pGetN16(m + 6);
    // The count comes from the datagram, so it must fit the bytes that arrived before the list is
    // read.
    if (n > (length - 16) / 4)
        return;
    st.probes = 0;
    const int freePackets = P2pGetN16(m + 4);
    const uint32_t highest = P2pGetN32(m + 8);
    // Packets sent after highest will still take slots at the peer: 10 free, highest 20 and newest
    // in flight 23 leave a credit of 7. The 64-bit difference keeps 20 - 23 from wrapping.
    if (!st.txUnacked.empty())
        st.credit = freePackets + int(int64_t(highest) - int64_t(st.tx[st.txUnacked.back()].seq));
    else
        st.credit = freePackets;
    std::vector<uint32_t> missing;
    missing.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        missing.push_back(P2pGetN32(m + 16 + 4 * i));
    auto isMissing = [&](uint32_t seq) { return std::find(missing.begin(), missing.end(), seq) != missing.end(); };
    for (auto it = st.txUnacked.begin(); it != st.txUnacked.end();) {
        Packet &p = st.tx[*it];
        if (p.seq <= highest && !isMissing(p.seq)) {
            p.resend = false;
            st.txFree.push_back(*it);
            it = st.txUnacked.erase(it);
        } else {
            if (isMissing(p.seq))
                p.resend = true;
            ++it;
        }
    }
    // The third lossy acknowledgement in a row narrows the window by one, and the twentieth clean
    // one in a row widens it by one, within 1 and maxWindow. Each kind resets the other's count.
    if (n > 0) {
        st.cleanAcks = 0;
        if (++st.lossyAcks > 2) {
            st.window = std::max(1, st.window - 1);
            st.lossyAcks = 0;
        }
    } else {
        st.lossyAcks = 0;
        if (++st.cleanAcks > 19) {
            st.window = std::min(st.window + 1, st.maxWindow);
            st.cleanAcks = 0;
        }
    }
}

// Stores the payload in sequence order. A packet already read, already stored or without a free
// slot is not stored, yet it still counts towards the next acknowledgement, since the sender may
// have missed the last one.
void handleData(UdpStream &st, const unsigned char *m, int length)
{
    const int payload = P2pGetN16(m + 8);
    if (payload > length - 16 || payload > UDPSTREAM_MAX_PAYLOAD)
        return;
    const uint32_t seq = P2pGetN32(m + 4);
    if (m[11] != 0)
        st.recvStats.resent++;
    // A packet far beyond what the receive pool can hold is no packet of this peer's window.
    if (seq > st.delivered && seq - st.delivered <= 4 * uint32_t(st.rx.size()) + UDPSTREAM_MAX_WINDOW) {
        auto pos = st.rxList.begin();
        while (pos != st.rxList.end() && st.rx[*pos].seq < seq)
            ++pos;
        const bool duplicate = pos != st.rxList.end() && st.rx[*pos].seq == seq;
        // When no slot is free, highest is not raised, so the packet is not reported as received.
        if (!duplicate && !st.rxFree.empty()) {
            const int idx = st.rxFree.back();
            st.rxFree.pop_back();
            Packet &p = st.rx[idx];
            p.seq = seq;
            p.length = uint16_t(payload);
            p.delivered = 0;
            p.last = m[10] != 0;
            memcpy(p.datagram, m + 16, size_t(payload));
            st.rxList.insert(pos, idx);
            st.highest = std::max(st.highest, seq);
            st.recvStats.packets++;
            st.recvStats.total += uint32_t(payload);
            st.recvStats.since += uint32_t(payload);
        }
    }
    // The trigger is the sender's window, so an acknowledgement goes out about once per window.
    // With window 4 and acked 8, it is sent on the fourth packet since the last one or as soon as
    // number 12 arrives.
    const int trigger = std::max(1, int(m[12]));
    ++st.sinceAck;
    if (st.sinceAck >= trigger || seq >= st.acked + uint32_t(trigger))
        sendAck(st);
}

// The caller holds the stream's lock and has checked that the stream is open. A datagram that is
// too short, has another magic or comes from neither the peer nor an allowed address is ignored.
void handleDatagram(UdpStream &st, const unsigned char *m, int length, const sockaddr_in &from)
{
    if (length < 4 || P2pGetN16(m) != UDPSTREAM_MAGIC || !allowedSender(st, from))
        return;
    const uint16_t type = P2pGetN16(m + 2);
    switch (type) {
    case UDPSTREAM_HANDSHAKE: {
        if (length < 20)
            return;
        st.credit = P2pGetN16(m + 18);
        st.maxWindow = std::max(1, std::min<int>(P2pGetN16(m + 16), UDPSTREAM_MAX_WINDOW));
        st.window = std::min(st.window, st.maxWindow);
        unsigned char reply[20];
        memcpy(reply, m, 20);
        P2pPutN16(reply + 2, UDPSTREAM_HANDSHAKE_REPLY);
        sendTo(st, reply, sizeof(reply), from);
        // A handshake from another allowed address gets one back, so that the answer can be timed
        // and may make that address the peer.
        if (!P2pSameAddress(from, st.peer))
            sendHandshake(st, from);
        break;
    }
    case UDPSTREAM_HANDSHAKE_REPLY: {
        if (length < 20)
            return;
        P2pNow(&st.lastReceived);
        st.lastHandshake = st.lastReceived;
        st.handshakeReplies++;
        st.unanswered = 0;
        const P2pTime echoed{int32_t(P2pGetN32(m + 4)), int32_t(P2pGetN32(m + 8))};
        int64_t rtt = P2pElapsedUs64(echoed);
        // An rtt of 0 stands for not yet measured, so a result of zero or less counts as 1 ms.
        if (rtt <= 0)
            rtt = 1000;
        // The stream moves to the answering address when this is the first measurement or a
        // quicker one than the last. rtt then takes the new value even when it is slower.
        if (st.rtt == 0 || rtt < st.rtt)
            st.peer = from;
        st.rtt = rtt;
        break;
    }
    case UDPSTREAM_DATA:
        if (length >= 16)
            handleData(st, m, length);
        break;
    case UDPSTREAM_ACK:
        if (length >= 16)
            handleAck(st, m, length);
        break;
    case UDPSTREAM_PROBE:
        if (length >= 16) {
            // The acknowledgement is left to the send loop, which may be asleep with nothing to
            // send and so has to be woken.
            st.peerNewest = P2pGetN32(m + 4);
            st.ackRequested = true;
            P2pSemaphoreRelease(service().wake);
        }
        break;
    // The reply returns only the first 16 bytes, which include the probed size, so the large
    // datagram has to get through in one direction only.
    case UDPSTREAM_MTU_PROBE:
        if (length >= 16) {
            unsigned char reply[16];
            memcpy(reply, m, 16);
            P2pPutN16(reply + 2, UDPSTREAM_MTU_REPLY);
            sendTo(st, reply, sizeof(reply), from);
        }
        break;
    case UDPSTREAM_MTU_REPLY:
        if (length >= 16) {
            const int size = P2pGetN16(m + 12);
            // A late reply to a larger probe may still raise the size. A reply for 512 gives a
            // payload of 496 after the 16-byte header.
            if (size > st.mtuReply && size >= 512 && size <= UDPSTREAM_MAX_DATAGRAM) {
                st.mtuReply = size;
                st.payload = size - 16;
            }
        }
        break;
    case UDPSTREAM_CLOSE:
        closeLocked(st);
        break;
    default:
        break;
    }
}

// False while a gap precedes the first stored packet, even if later ones are there.
bool hasReadable(const UdpStream &st)
{
    return !st.rxList.empty() && st.rx[st.rxList.front()].seq == st.delivered + 1;
}

// elapsed is in seconds: 204800 bytes since the last call 2 s ago give a recent rate of 100 KiB
// per second.
void computeStats(SideStats &s, const P2pTime &started, double elapsed)
{
    const int64_t sinceStart = P2pElapsedUs64(started);
    s.recent = elapsed > 0 ? float(s.since / 1024.0 / elapsed) : 0;
    s.average = sinceStart > 0 ? float(s.total / 1024.0 / (sinceStart / 1e6)) : 0;
    s.resendPercent = s.packets ? float(s.resent * 100.0 / s.packets) : 0;
    s.since = 0;
}

// Returns a copy, so the loops can send and poll without holding the list lock, and the streams
// they visit stay alive.
std::vector<std::shared_ptr<UdpStream>> snapshot()
{
    Service &s = service();
    std::lock_guard<std::mutex> guard(s.listLock);
    return s.streams;
}

void *UdpStreamSendLoop(void *)
{
    Service &s = service();
    while (s.running) {
        int sentTotal = 0, pending = 0;
        for (auto &stp : snapshot()) {
            UdpStream &st = *stp;
            std::lock_guard<std::mutex> guard(st.lock);
            if (st.closed || st.peer.sin_port == 0)
                continue;
            if (st.ackRequested)
                sendAck(st);
            if (!st.txWaiting.empty() || !st.txUnacked.empty())
                sentTotal += sendOnStream(st);
            if (!st.closed)
                pending += int(st.txWaiting.size() + st.txUnacked.size());
        }
        // With packets pending but nothing sent, the loop looks again after 1 ms for new credit, a
        // resend or a due probe. With nothing pending it sleeps until a write, a peer's probe or
        // the stop releases the semaphore; a release that comes before the wait is kept, so it is
        // not missed.
        if (sentTotal == 0 && pending > 0)
            PreciseSleep(1000);
        else if (pending == 0)
            P2pSemaphoreWait(s.wake);
    }
    return nullptr;
}

void *UdpStreamReceiveLoop(void *)
{
    Service &s = service();
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<UdpStream>> owners;
    unsigned char buf[UDPSTREAM_MAX_DATAGRAM];
    while (s.running) {
        fds.clear();
        owners.clear();
        for (auto &st : snapshot()) {
            if (st->closed || st->fd <= 0)
                continue;
            // At most 64 sockets are polled in one pass, starting with the newest streams.
            if (fds.size() >= 64)
                break;
            fds.push_back(pollfd{st->fd, POLLIN, 0});
            owners.push_back(st);
        }
        if (fds.empty()) {
            PreciseSleep(20000);
            continue;
        }
        // The 20 ms limit lets the loop notice new streams and a stop while no datagram arrives.
        const int r = poll(fds.data(), fds.size(), 20);
        if (r < 0) {
            PreciseSleep(1000);
            continue;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            // owners keeps the record, and so its socket, alive here.
            sockaddr_in from{};
            const int n = P2pRecvFrom(owners[i]->fd, buf, sizeof(buf), &from, 0);
            if (n <= 0)
                continue;
            std::lock_guard<std::mutex> guard(owners[i]->lock);
            // Another thread may have closed the stream between the poll and the taking of its
            // lock.
            if (!owners[i]->closed)
                handleDatagram(*owners[i], buf, n, from);
        }
    }
    return nullptr;
}

void *UdpStreamTimerLoop(void *)
{
    Service &s = service();
    while (s.running) {
        PreciseSleep(20000);
        for (auto &stp : snapshot()) {
            UdpStream &st = *stp;
            std::lock_guard<std::mutex> guard(st.lock);
            if (st.closed || st.peer.sin_port == 0)
                continue;
            // lastReceived moves only on handshake replies, so a stream busy with data is checked
            // after 5 s too. From then on a handshake goes out every 200 ms, and after 15 without
            // an answer the stream closes, about 8 s after the last reply.
            const bool quiet = st.lastReceived.sec == 0 || P2pElapsedUs64(st.lastReceived) >= 5000000;
            const bool handshakeDue = st.lastHandshake.sec == 0 || P2pElapsedUs64(st.lastHandshake) >= 200000;
            if (quiet && handshakeDue) {
                if (st.unanswered >= 15) {
                    closeLocked(st);
                    continue;
                }
                sendHandshake(st, st.peer);
                st.unanswered++;
                P2pNow(&st.lastHandshake);
            }
            if (st.statistics) {
                const int64_t since = P2pElapsedUs64(st.lastStats);
                if (since >= 2000000) {
                    computeStats(st.sendStats, st.started, since / 1e6);
                    computeStats(st.recvStats, st.started, since / 1e6);
                    P2pNow(&st.lastStats);
                }
            }
            // Once a handshake has been answered, probes start at the largest datagram and shrink
            // by 64 bytes every 200 ms, down to 512, until one is answered. The fourth probe is
            // thus 192 bytes below the maximum.
            if (st.handshakeReplies > 0 && st.mtuReply == 0 &&
                (st.lastMtuProbe.sec == 0 || P2pElapsedUs64(st.lastMtuProbe) >= 200000)) {
                const int size = std::max(512, UDPSTREAM_MAX_DATAGRAM - 64 * st.mtuProbes);
                unsigned char m[UDPSTREAM_MAX_DATAGRAM] = {};
                header(m, UDPSTREAM_MTU_PROBE);
                putTime(m + 4);
                P2pPutN16(m + 12, uint16_t(size));
                sendTo(st, m, size_t(size), st.peer);
                st.mtuProbes++;
                P2pNow(&st.lastMtuProbe);
            }
        }
        // A closed stream stays listed while in-order data can still be read. This takes a
        // stream's lock inside the list lock, so code that holds a stream's lock must not take the
        // list lock.
        std::lock_guard<std::mutex> guard(s.listLock);
        for (auto it = s.streams.begin(); it != s.streams.end();) {
            UdpStream &st = **it;
            std::unique_lock<std::mutex> sl(st.lock);
            if (st.closed && !hasReadable(st)) {
                // The erase may destroy the record together with its mutex, so the mutex must be
                // released first.
                sl.unlock();
                it = s.streams.erase(it);
            } else {
                ++it;
            }
        }
    }
    return nullptr;
}

} // namespace

// Does nothing when already started. The semaphore has to exist before the send loop runs, because
// that loop waits on it.
int UdpStreamStartService()
{
    Service &s = service();
    std::lock_guard<std::mutex> guard(s.startLock);
    if (s.started)
        return 0;
    s.wake = P2pSemaphoreCreate(0);
    s.running = true;
    StartThread(&s.send, UdpStreamSendLoop, nullptr);
    StartThread(&s.receive, UdpStreamReceiveLoop, nullptr);
    StartThread(&s.timer, UdpStreamTimerLoop, nullptr);
    s.started = true;
    return 0;
}

// The release gets the send loop out of its wait; the other two loops see running within their
// short sleeps. The semaphore is closed only after the waits for the threads. Peers get no close
// message, and each socket closes when the last holder lets its stream go.
void UdpStreamStopService()
{
    Service &s = service();
    std::lock_guard<std::mutex> guard(s.startLock);
    if (!s.started)
        return;
    s.running = false;
    P2pSemaphoreRelease(s.wake);
    WaitThreadEnd(&s.send);
    WaitThreadEnd(&s.receive);
    WaitThreadEnd(&s.timer);
    P2pSemaphoreClose(s.wake);
    s.wake = nullptr;
    std::lock_guard<std::mutex> list(s.listLock);
    for (auto &st : s.streams)
        st->closed = true;
    s.streams.clear();
    s.started = false;
}

// The stream owns the socket from the moment fd is set; on the error returns before that it stays
// with the caller. Each capacity is divided by UDPSTREAM_PACKET_SIZE to give the number of slots.
int UdpStreamCreate(int sock, int sendCapacity, int recvCapacity)
{
    if (sock < 0)
        return -1;
    if (sendCapacity < UDPSTREAM_PACKET_SIZE || recvCapacity < UDPSTREAM_PACKET_SIZE)
        return -3;
    std::shared_ptr<UdpStream> st(new (std::nothrow) UdpStream);
    if (!st)
        return -2;
    try {
        st->tx.resize(size_t(sendCapacity / UDPSTREAM_PACKET_SIZE));
        st->rx.resize(size_t(recvCapacity / UDPSTREAM_PACKET_SIZE));
        for (int i = int(st->tx.size()) - 1; i >= 0; --i)
            st->txFree.push_back(i);
        for (int i = int(st->rx.size()) - 1; i >= 0; --i)
            st->rxFree.push_back(i);
        // Each list can hold its whole pool, so moving indices later needs no new memory.
        st->txWaiting.reserve(st->tx.size());
        st->txUnacked.reserve(st->tx.size());
        st->rxList.reserve(st->rx.size());
    } catch (const std::bad_alloc &) {
        return -3;
    }
    st->fd = sock;
    P2pNow(&st->started);
    st->lastStats = st->started;
    Service &s = service();
    // The service threads can see the stream as soon as it is listed, so its id is set under the
    // same lock before the insertion.
    std::lock_guard<std::mutex> guard(s.listLock);
    st->id = s.nextId++;
    s.streams.insert(s.streams.begin(), st);
    return st->id;
}

// The send and timer loops skip a stream without a peer port, so handshakes begin only after this
// call.
int UdpStreamSetPeer(int id, const char *address, unsigned port)
{
    auto st = findStream(id);
    sockaddr_in a;
    if (!st || !P2pFillAddress(&a, address, port))
        return -1;
    std::lock_guard<std::mutex> guard(st->lock);
    st->peer = a;
    return 0;
}

// Keeps at most 16 distinct addresses; 0 is also the answer for a duplicate or a full list.
int UdpStreamAllowAddress(int id, const sockaddr_in &address)
{
    auto st = findStream(id);
    if (!st)
        return -1;
    std::lock_guard<std::mutex> guard(st->lock);
    for (const sockaddr_in &a : st->allowed)
        if (P2pSameAddress(a, address))
            return 0;
    if (st->allowed.size() < 16)
        st->allowed.push_back(address);
    return 0;
}

// Takes as much as the free slots hold and returns that number, so the caller must offer the rest
// again. With a payload of 496, 1200 bytes become packets of 496, 496 and 208, and only the third
// carries the last mark; with two slots free, 992 are taken and none is marked.
int UdpStreamWrite(int id, const void *data, int length)
{
    auto st = findStream(id);
    if (!st || st->closed)
        return -1;
    if (length <= 0 || !data)
        return 0;
    std::lock_guard<std::mutex> guard(st->lock);
    if (st->payload <= 0 || st->txFree.empty())
        return 0;
    const auto *p = static_cast<const unsigned char *>(data);
    int taken = 0;
    while (taken < length && !st->txFree.empty()) {
        const int idx = st->txFree.back();
        st->txFree.pop_back();
        Packet &pk = st->tx[idx];
        const int n = std::min(st->payload, length - taken);
        // Numbers start at 1, which matches a receiver whose delivered is 0 and leaves 0 free to
        // mean no packet.
        pk.seq = ++st->lastSeq;
        pk.length = uint16_t(n);
        pk.resend = false;
        pk.last = taken + n == length;
        // The slot may have been used before, so the header is cleared, which also puts the resend
        // count in byte 11 back to 0.
        memset(pk.datagram, 0, 16);
        header(pk.datagram, UDPSTREAM_DATA);
        P2pPutN32(pk.datagram + 4, pk.seq);
        P2pPutN16(pk.datagram + 8, uint16_t(n));
        pk.datagram[10] = pk.last ? 1 : 0;
        pk.datagram[12] = static_cast<unsigned char>(st->window);
        memcpy(pk.datagram + 16, p + taken, size_t(n));
        st->txWaiting.push_back(idx);
        taken += n;
    }
    P2pSemaphoreRelease(service().wake);
    return taken;
}

// Reads in sequence order and stops at a gap, a full buffer or a packet marked last, so one call
// does not run past the end of a completed write. After a close, stored data can still be read,
// and -1 comes only when nothing was copied.
int UdpStreamRead(int id, void *buffer, int size)
{
    auto st = findStream(id);
    if (!st)
        return -1;
    std::lock_guard<std::mutex> guard(st->lock);
    auto *out = static_cast<unsigned char *>(buffer);
    int copied = 0;
    while (copied < size && hasReadable(*st)) {
        const int idx = st->rxList.front();
        Packet &p = st->rx[idx];
        const int n = std::min(int(p.length - p.delivered), size - copied);
        memcpy(out + copied, p.datagram + p.delivered, size_t(n));
        copied += n;
        p.delivered = uint16_t(p.delivered + n);
        // The buffer is full before the packet is used up; it stays at the front, and the next
        // read goes on from p.delivered.
        if (p.delivered < p.length)
            break;
        st->delivered = p.seq;
        st->rxList.erase(st->rxList.begin());
        st->rxFree.push_back(idx);
        if (p.last)
            break;
    }
    if (copied == 0 && st->closed)
        return -1;
    return copied;
}

// Sends a single close message that is not acknowledged; if it is lost, the peer is left to its
// own handshake and probe limits. Packets not yet sent are given up, because the send loop skips
// closed streams.
int UdpStreamClose(int id)
{
    auto st = findStream(id);
    if (!st)
        return 0;
    std::lock_guard<std::mutex> guard(st->lock);
    if (!st->closed && st->peer.sin_port != 0) {
        unsigned char m[12] = {};
        header(m, UDPSTREAM_CLOSE);
        putTime(m + 4);
        sendTo(*st, m, sizeof(m), st->peer);
    }
    closeLocked(*st);
    return 0;
}

// Gives the average rate, the recent rate and the resend percentage, first for sending and then
// for receiving. They change only while statistics are switched on, about every 2 s.
int UdpStreamStatistics(int id, float values[6])
{
    auto st = findStream(id);
    if (!st)
        return -1;
    std::lock_guard<std::mutex> guard(st->lock);
    values[0] = st->sendStats.average;
    values[1] = st->sendStats.recent;
    values[2] = st->sendStats.resendPercent;
    values[3] = st->recvStats.average;
    values[4] = st->recvStats.recent;
    values[5] = st->recvStats.resendPercent;
    return 0;
}

// Bytes and packets are counted even when this is off, so the first recent rate after switching on
// covers the whole time since the last calculation.
int UdpStreamSwitchStatistics(int id, int on)
{
    auto st = findStream(id);
    if (!st)
        return -1;
    std::lock_guard<std::mutex> guard(st->lock);
    st->statistics = on != 0;
    return 0;
}

// Counts whole free slots, so 10 slots at a payload of 496 give 4960. A short write still uses up
// a full slot, and the result is 0 until the payload size is known.
int UdpStreamFreeSendSpace(int id)
{
    auto st = findStream(id);
    if (!st)
        return -1;
    std::lock_guard<std::mutex> guard(st->lock);
    return int(st->txFree.size()) * st->payload;
}

int UdpStreamWindow(int id)
{
    auto st = findStream(id);
    if (!st)
        return -1;
    std::lock_guard<std::mutex> guard(st->lock);
    return st->window;
}

// Returns 0 for a closed stream that is still listed and -1 once it has been removed.
int UdpStreamIsOpen(int id)
{
    auto st = findStream(id);
    if (!st)
        return -1;
    return st->closed ? 0 : 1;
}

int UdpStreamPayloadSize(int id)
{
    auto st = findStream(id);
    if (!st)
        return -1;
    std::lock_guard<std::mutex> guard(st->lock);
    return st->payload;
}

int UdpStreamCount()
{
    Service &s = service();
    std::lock_guard<std::mutex> guard(s.listLock);
    return int(s.streams.size());
}

// Passes in a datagram that was read elsewhere; it goes through the same sender and length checks
// as those from the receive loop.
void UdpStreamFeed(int id, const void *data, int length, const sockaddr_in &from)
{
    auto st = findStream(id);
    if (!st)
        return;
    std::lock_guard<std::mutex> guard(st->lock);
    if (!st->closed)
        handleDatagram(*st, static_cast<const unsigned char *>(data), length, from);
}
