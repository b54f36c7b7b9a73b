/*
 * Runs a fixed table of peer sessions, each slot served by its own thread, from the request to the
 * server through hole punching or a relay to the exchange of data. P2pSessionLoop drives a slot by
 * its fields: state, peerRequestId and connected decide the next step, while handleSlotDatagram
 * changes those fields as packets arrive. The table lock guards the slots, and callbacks run after
 * it is released. Closing only marks a slot free; its thread then closes the sockets and the
 * stream, and takeSlot passes over the slot until that has happened.
 */
#include "p2psession.h"
#include "p2psessionslot.h"

#include "p2pserverlink.h"
#include "p2putil.h"
#include "udpstream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace p2psession_detail {

Sessions &sessions()
{
    static Sessions *s = new Sessions; // lives for the process
    return *s;
}

int sockOf(const Slot &s, int path) { return path == 0 ? s.sockA : s.sockB; }

// Does nothing when the path has no socket, as happens once a stream has taken it over or it was
// handed out.
void sendOnPath(Slot &s, const void *data, size_t length)
{
    const int sock = sockOf(s, s.path);
    if (sock > 0)
        P2pSendTo(sock, data, length, s.peerAddr);
}

} // namespace p2psession_detail

using namespace p2psession_detail;

namespace {

// Session numbers start at 1, so session 3 is slots[2] and 0 or a negative number gives null. The
// table is never freed, so the pointer stays valid, but the slot may since serve another session.
Slot *slotOf(int session)
{
    if (session < 1 || session > P2P_MAX_SESSIONS)
        return nullptr;
    return &sessions().slots[session - 1];
}

int nowSeconds() { return P2pSeconds(); }

// Both ends must speak the stream for a session to use one, so a peer counts with the lower version.
int commonVersion(int announced) { return std::min(announced, P2pProtocolVersion()); }

void report(int session, int reason)
{
    const P2pSessionCallbacks &cb = P2pLinkCallbacks();
    if (cb.ended)
        cb.ended(session, reason);
}

bool isCandidate(const Slot &s, const sockaddr_in &from)
{
    for (const sockaddr_in &a : s.candidates)
        if (P2pSameAddress(a, from))
            return true;
    return false;
}

// The list decides whose keep-alive may complete a connection, and which addresses a stream is
// told to allow. Duplicates are dropped and it stops growing at 32 entries.
void addCandidate(Slot &s, const sockaddr_in &a)
{
    if (!isCandidate(s, a) && s.candidates.size() < 32)
        s.candidates.push_back(a);
}

void sendKeepAlive(Slot &s)
{
    unsigned char m[24] = {};
    P2pPutHeader(m, P2P_SESSION_KEEPALIVE);
    P2pPut32(m + 4, uint32_t(s.attempts++));
    P2pPut32(m + 8, uint32_t(P2pProtocolVersion()));
    // A 1 here tells the receiver that the version word before it is the sender's own. In a punch
    // reply the mark has the opposite sense: there 0 means the version is the sender's.
    P2pPut32(m + 12, 1);
    sendOnPath(s, m, sizeof(m));
}

// Clears the slot (the caller holds the table lock); its thread closes the sockets and the stream.
void closeLocked(Slot &s)
{
    // The goodbye must go out before the fields below are cleared, since sendOnPath needs the
    // path. Stream sessions and socket sessions (mode 1) send none.
    if (s.connected && s.mode == 0 && s.streamId == 0) {
        unsigned char m[24] = {};
        P2pPutHeader(m, P2P_GOODBYE);
        sendOnPath(s, m, sizeof(m));
    }
    s.inUse = 0;
    s.connected = 0;
    s.attempts = 0;
    s.state = 0;
    s.retries = 0;
    s.requests = 0;
    s.path = 0;
    s.relayPort = 0;
    s.relayOffered = 0;
    s.publicPortA = 0;
    // The buffers are kept for the slot's next session; only their sequence numbers start again.
    // They are freed in P2pSessionsStop.
    if (s.tx)
        s.tx->sequence = 0;
    if (s.rx)
        s.rx->sequence = 0, s.rx->valid = false;
}

// Runs on the slot's own thread, or after that thread has ended, so no poll or stream read of the
// loop is still using what is closed here.
void closeSockets(Slot &s)
{
    P2pCloseSocket(&s.sockA);
    P2pCloseSocket(&s.sockB);
    // The id is taken out of the slot before the stream is closed, so another thread that reads
    // streamId from here on finds 0.
    const int stream = s.streamId.exchange(0);
    if (stream > 0)
        UdpStreamClose(stream);
    s.frame.clear();
}

// Tries up to 100 random ports just above the link's own: with the link on 5000 they are drawn
// from 5001 to 5300. Returns 0 when none could be bound, which the callers treat as no socket.
int openRandomSocket(uint16_t *port)
{
    const unsigned base = P2pLinkLocalPort();
    for (int i = 0; i < 100; ++i) {
        const unsigned p = P2pRandomRange(base + 1, base + 300);
        const int sock = P2pBindUdp(p);
        if (sock > 0) {
            if (port)
                *port = uint16_t(P2pLocalPort(sock));
            return sock;
        }
    }
    return 0;
}

void *P2pSessionLoop(void *arg);

// Takes the first free slot (the caller holds the table lock); -2 when none is free.
int takeSlot(const char *peerId, int peerRequestId, uint8_t mode)
{
    Sessions &t = sessions();
    for (int i = 0; i < P2P_MAX_SESSIONS; ++i) {
        Slot &s = t.slots[i];
        if (s.inUse)
            continue;
        // The slot's thread may still be closing the last session's sockets.
        if (s.sockA > 0 || s.sockB > 0 || s.streamId > 0)
            continue;
        // A known peer request id means the peer asked first; 0 means this side opens the session.
        // The reports and the socket hand-over depend on this mark.
        s.initiator = peerRequestId == 0 ? 1 : 0;
        P2pCopyText(s.peerId, sizeof(s.peerId), peerId);
        s.peerRequestId = peerRequestId;
        s.mode = mode;
        s.id = i + 1;
        s.inUse = 1;
        // State 0 makes the thread send a session request at once. For an incoming session that
        // same request is the answer, because it carries the peer's request id.
        s.state = 0;
        s.attempts = 0;
        s.requests = 0;
        s.retries = 0;
        s.connected = 0;
        // A zero time lets the first punch go out without the half-second wait.
        s.lastPunch = P2pTime{0, 0};
        s.lastKeepAlive = 0;
        s.unanswered = 0;
        s.piecesSent = s.piecesResent = 0;
        s.resendRatio = 0;
        s.timeSum = 0;
        s.averageTime = 50000;
        s.throughput = 0;
        s.largestMessage = 10400;
        s.timeEstimate = 100000;
        s.peerVersion = 0;
        s.peerPublic[0] = s.peerLan[0] = s.peerPublicList[0] = s.relayAddress[0] = '\0';
        s.peerPublicPort = s.peerLanPort = 0;
        s.relayPort = s.relayOffered = 0;
        s.lastRelayRequest = 0;
        s.peerNat = 0;
        s.path = 0;
        // Addresses of the slot's last session must go, or a late keep-alive from one of them
        // could connect this one.
        s.candidates.clear();
        s.frame.clear();
        // Socket A carries the server requests and the direct punches, and its port is announced
        // to the peer. Socket B is used towards the relay, so its port is not needed here.
        s.sockA = openRandomSocket(&s.portA);
        if (s.sockA > 0)
            s.ownRequestId = P2pLinkNextRequestId();
        s.sockB = openRandomSocket(nullptr);
        // The thread is started once per slot and outlives the session; between sessions it idles
        // in P2pSessionLoop. It cannot touch the new slot before the caller releases the table
        // lock, so the caller can still fill in the peer's data.
        if (!s.threadStarted && s.sockA > 0) {
            s.threadStarted = StartThread(&s.thread, P2pSessionLoop, &s) == 1;
        }
        return s.id;
    }
    return -2;
}

// The same 464-byte layout is read back in P2pSessionHandleServerMessage, so an offset changed
// here must be changed there too. Without a socket or a resolved server nothing is sent, yet the
// loop still counts the round as a request.
void sendSessionRequest(Slot &s)
{
    sockaddr_in server;
    if (s.sockA <= 0 || !P2pLinkServerAddress(&server))
        return;
    unsigned char m[464] = {};
    P2pPutHeader(m, P2P_SESSION_REQUEST);
    P2pPut32(m + 4, uint32_t(s.ownRequestId));
    P2pLinkOwnId(reinterpret_cast<char *>(m + 8), 100);
    P2pCopyText(reinterpret_cast<char *>(m + 108), 100, s.peerId);
    P2pCopyText(reinterpret_cast<char *>(m + 208), 16, s.publicAddressA);
    P2pPut16(m + 224, s.publicPortA);
    P2pPut16(m + 226, s.portA);
    P2pLocalAddresses(reinterpret_cast<char *>(m + 228), 100);
    // 0 marks a new request; any other value names the peer's request that this one answers.
    P2pPut32(m + 328, uint32_t(s.peerRequestId));
    // The relay last named by the other side is sent back, so an answer carries the relay of the
    // request it belongs to.
    P2pCopyText(reinterpret_cast<char *>(m + 332), 16, s.relayAddress);
    P2pPut16(m + 348, s.relayPort);
    m[351] = s.mode;
    P2pPut32(m + 352, uint32_t(nowSeconds()));
    P2pPut32(m + 356, uint32_t(P2pProtocolVersion()));
    P2pPut32(m + 360, uint32_t(P2pLinkNatClass()));
    P2pLinkPublicList(reinterpret_cast<char *>(m + 364), 100);
    P2pSendTo(s.sockA, m, sizeof(m), server);
}

// Sends one round of punches to every address known for the peer. The loop calls this about every
// 200 ms, but a round goes out at most every 500 ms and only a sent round raises attempts, so the
// limits on attempts also measure time: 20 rounds are about ten seconds.
void punch(Slot &s)
{
    if (s.lastPunch.sec != 0 && P2pElapsedUs64(s.lastPunch) < 500000)
        return;
    unsigned char m[120] = {};
    P2pPutHeader(m, P2P_PUNCH);
    P2pPut32(m + 4, uint32_t(s.ownRequestId));
    P2pLinkOwnId(reinterpret_cast<char *>(m + 8), 100);
    P2pPut32(m + 108, uint32_t(s.attempts));
    P2pPut32(m + 112, uint32_t(P2pProtocolVersion()));
    P2pPut32(m + 116, 1);
    sockaddr_in to;
    // The LAN addresses are tried in the first round only. Each one punched at also becomes a
    // candidate, so that a keep-alive from it is accepted.
    if (s.attempts == 0 && s.sockA > 0) {
        char lan[100];
        P2pCopyText(lan, sizeof(lan), s.peerLan);
        char *parts[16];
        const int n = P2pSplit(lan, ',', parts, 16);
        for (int i = 0; i < n; ++i) {
            if (strlen(parts[i]) >= 7 && P2pFillAddress(&to, parts[i], s.peerLanPort) && P2pIsDottedAddress(parts[i])) {
                addCandidate(s, to);
                P2pSendTo(s.sockA, m, sizeof(m), to);
            }
        }
    }
    if (s.attempts < 20 && s.peerPublicPort != 0 && s.sockA > 0 && P2pIsDottedAddress(s.peerPublic)) {
        unsigned port = s.peerPublicPort;
        // With a NAT class above 2 the first round aims one port higher: for a peer at 40000 it
        // goes to 40001, and the rounds for attempts 1 to 19 go to 40000.
        if (s.attempts == 0 && P2pLinkNatClass() > 2)
            port += 1;
        if (P2pFillAddress(&to, s.peerPublic, port)) {
            addCandidate(s, to);
            P2pSendTo(s.sockA, m, sizeof(m), to);
        }
    }
    // Once the relay has made its offer, the same punch also goes through it from socket B, so
    // whichever path answers first becomes the connection.
    if (s.relayOffered && s.sockB > 0 && P2pFillAddress(&to, s.relayAddress, s.relayPort)) {
        addCandidate(s, to);
        P2pSendTo(s.sockB, m, sizeof(m), to);
    }
    s.attempts++;
    P2pNow(&s.lastPunch);
}

void relayRequest(Slot &s)
{
    // An empty port, the loopback address or a text that is no dotted address means there is no
    // relay to ask.
    if (s.relayPort == 0 || strcmp(s.relayAddress, "127.0.0.1") == 0 || !P2pIsDottedAddress(s.relayAddress))
        return;
    // At most one request in the same clock second. A clock that was set back does not block the
    // next request.
    if (s.lastRelayRequest != 0 && nowSeconds() >= s.lastRelayRequest && nowSeconds() - s.lastRelayRequest < 1)
        return;
    unsigned char m[212] = {};
    P2pPutHeader(m, P2P_RELAY_REQUEST);
    P2pLinkOwnId(reinterpret_cast<char *>(m + 4), 100);
    P2pCopyText(reinterpret_cast<char *>(m + 104), 100, s.peerId);
    P2pPut32(m + 204, uint32_t(s.ownRequestId));
    P2pPut32(m + 208, uint32_t(s.peerRequestId));
    if (s.sockB > 0)
        P2pSendToHost(s.sockB, m, sizeof(m), s.relayAddress, s.relayPort);
    s.lastRelayRequest = nowSeconds();
}

// Connects on socket `path` (the table lock is held); returns the callback to make after unlocking:
// 0 none, 1 connected, 5 ended for want of a stream, 8 socket hand-over.
int connectLocked(Slot &s, int path, const sockaddr_in &from, int *handOverSock)
{
    // Punch replies and keep-alives can both arrive more than once and on both sockets; the first
    // one wins and the later ones change nothing here.
    if (s.connected)
        return 0;
    s.connected = 1;
    s.path = path;
    s.unanswered = 0;
    s.peerAddr = from;
    // Must go out while the slot still owns the socket. A peer that has not connected yet does so
    // on hearing it.
    sendKeepAlive(s);
    s.lastKeepAlive = nowSeconds();
    if (s.mode == 1) {
        // The answering side gives its socket away at once through the callback. On the asking
        // side the slot stays connected until P2pOpenSessionSocket collects the socket.
        if (!s.initiator && P2pLinkCallbacks().socketHandOver) {
            int &sock = path == 0 ? s.sockA : s.sockB;
            *handOverSock = sock;
            // Zeroed so that the slot's thread does not close a socket that now belongs to the
            // receiver of the callback. closeLocked leaves peerAddr alone, and afterConnect reads
            // it for the hand-over.
            sock = 0;
            closeLocked(s);
            return 8;
        }
        return 0;
    }
    // A peer below the stream version gets the piece-by-piece messages over the plain socket,
    // which need these two buffers.
    if (s.peerVersion < P2P_STREAM_VERSION) {
        if (!s.tx)
            s.tx = new SendBuffer;
        if (!s.rx)
            s.rx = new ReceiveBuffer;
        return 1;
    }
    UdpStreamStartService();
    int &sock = path == 0 ? s.sockA : s.sockB;
    const int stream = UdpStreamCreate(sock, 65536, 65536);
    if (stream <= 0) {
        // The stream id is still 0 here, so closeLocked also sends the peer a goodbye. The socket
        // stays in the slot for the thread to close.
        closeLocked(s);
        return 5;
    }
    sock = 0; // the stream owns it now
    P2pCloseSocket(path == 0 ? &s.sockB : &s.sockA);
    char address[16];
    P2pAddressText(from, address, sizeof(address));
    UdpStreamSetPeer(stream, address, ntohs(from.sin_port));
    for (const sockaddr_in &a : s.candidates)
        UdpStreamAllowAddress(stream, a);
    // Set last, because P2pSessionSend reads the id without the table lock and must not find a
    // stream that has no peer address yet.
    s.streamId = stream;
    return 1;
}

// Call this with the table lock released. Action 8 arises only when the hand-over entry is set, so
// that entry needs no test here.
void afterConnect(Slot &s, int action, int sock)
{
    const P2pSessionCallbacks &cb = P2pLinkCallbacks();
    if (action == 1 && cb.connected)
        cb.connected(s.id);
    else if (action == 5)
        report(s.id, P2P_END_NO_STREAM);
    else if (action == 8) {
        char address[16];
        P2pAddressText(s.peerAddr, address, sizeof(address));
        cb.socketHandOver(sock, address, ntohs(s.peerAddr.sin_port));
    }
}

// Handles one datagram that arrived on a slot's socket `index`.
void handleSlotDatagram(Slot &s, int index, const unsigned char *m, int length, const sockaddr_in &from)
{
    if (length < 4 || P2pGet16(m) != P2P_MAGIC)
        return;
    const uint16_t type = P2pGet16(m + 2);
    // The server answers to the socket that asked, so its session messages arrive on slot sockets
    // too and are passed to the handler that finds the right slot by request id.
    if (type == P2P_PROBE_REPLY || type == P2P_SESSION_REQUEST || type == P2P_SESSION_STATE) {
        if (!P2pLinkIsServer(from))
            return;
        if (type == P2P_PROBE_REPLY) {
            // The address the server saw is kept for socket A alone, since that is the one
            // announced in the session request.
            if (index == 0 && length >= 22) {
                std::lock_guard<std::recursive_mutex> g(sessions().lock);
                P2pFieldText(s.publicAddressA, sizeof(s.publicAddressA), m + 4, 16);
                s.publicPortA = P2pGet16(m + 20);
            }
        } else {
            P2pSessionHandleServerMessage(m, length, from);
        }
        return;
    }
    // What is to be called or sent is only noted while the lock is held and carried out after it,
    // so a callback may take its time without stopping the other sessions.
    int action = 0, handOver = 0;
    Delivery delivery;
    unsigned char ack[16];
    int ackLen = 0;
    unsigned char reply[120];
    int replyLen = 0;
    int peerInfo = 0;
    char first[33] = {}, second[37] = {};
    int answer = 0;
    bool ended = false;
    {
        std::lock_guard<std::recursive_mutex> g(sessions().lock);
        if (!s.inUse)
            return;
        const bool fromPeer = s.connected && P2pSameAddress(from, s.peerAddr);
        char peerId[101];
        switch (type) {
        case P2P_PUNCH:
            if (length < 120)
                return;
            P2pFieldText(peerId, sizeof(peerId), m + 8, 100);
            if (strcmp(peerId, s.peerId) != 0)
                return;
            // Once the peer's request id is known, a punch with another id belongs to a different
            // session with the same peer and is dropped.
            if (s.peerRequestId != 0 && s.peerRequestId != int(P2pGet32(m + 4)))
                return;
            // A valid punch can overtake the peer's answer through the server. It then supplies
            // the missing request id, and state 1 lets the loop go straight on to punching.
            if (s.peerRequestId == 0) {
                s.peerRequestId = int(P2pGet32(m + 4));
                s.state = 1;
            }
            addCandidate(s, from);
            memcpy(reply, m, 120);
            P2pPutHeader(reply, P2P_PUNCH_REPLY);
            P2pPut32(reply + 4, uint32_t(s.ownRequestId));
            memset(reply + 8, 0, 100);
            P2pLinkOwnId(reinterpret_cast<char *>(reply + 8), 100);
            // Our own version, so the peer learns what this side speaks (an echo of its own would not tell).
            P2pPut32(reply + 112, uint32_t(P2pProtocolVersion()));
            P2pPut32(reply + 116, 0);
            replyLen = 120;
            if (sockOf(s, index) > 0)
                P2pSendTo(sockOf(s, index), reply, size_t(replyLen), from);
            return;
        case P2P_PUNCH_REPLY:
            if (length < 120 || s.connected)
                return;
            P2pFieldText(peerId, sizeof(peerId), m + 8, 100);
            // Both the request id and the peer's id must match, so a late reply to an earlier
            // session cannot connect this one.
            if (int(P2pGet32(m + 4)) != s.peerRequestId || strcmp(peerId, s.peerId) != 0)
                return;
            if (P2pGet32(m + 116) == 0)
                s.peerVersion = commonVersion(int(P2pGet32(m + 112)));
            addCandidate(s, from);
            action = connectLocked(s, index, from, &handOver);
            break;
        case P2P_SESSION_KEEPALIVE:
            if (length < 16)
                return;
            // Before the connection only an address this session punched at or heard a valid punch from.
            if (s.connected ? !fromPeer : !isCandidate(s, from))
                return;
            if (s.peerRequestId == 0)
                return;
            s.unanswered = 0;
            s.path = index;
            s.peerAddr = from;
            if (P2pGet32(m + 12) == 1)
                s.peerVersion = commonVersion(int(P2pGet32(m + 8)));
            action = connectLocked(s, index, from, &handOver);
            break;
        case P2P_RELAY_OFFER: {
            // The offer counts only when it comes from the relay named for this session; it then
            // opens the relay path in punch.
            sockaddr_in relay;
            if (P2pFillAddress(&relay, s.relayAddress, s.relayPort) && P2pSameAddress(relay, from))
                s.relayOffered = 1;
            return;
        }
        default:
            if (!fromPeer)
                return;
            switch (type) {
            case P2P_DATAGRAM: {
                if (length < 12)
                    return;
                const uint32_t n = P2pGet32(m + 6);
                // The claimed length must fit in what arrived: a 100-byte datagram can carry at
                // most 88 bytes. The test for 12 bytes above keeps the subtraction from going
                // below zero.
                if (n > 1400 || n > uint32_t(length - 12))
                    return;
                s.unanswered = 0;
                // Command -1 marks a plain datagram, whose data is still in the receive buffer at
                // m + 12. A message put together from pieces has its data in s.rx instead.
                delivery = Delivery{true, P2pGet16(m + 4), -1, int(n)};
                break;
            }
            case P2P_GOODBYE:
                closeLocked(s);
                ended = true;
                break;
            case P2P_PIECE:
                handlePiece(s, m, length, &delivery, ack, &ackLen);
                break;
            case P2P_PIECE_ACK:
                handlePieceAck(s, m, length);
                return;
            case P2P_PEER_INFO:
                if (length < 72)
                    return;
                P2pFieldText(first, sizeof(first), m + 4, 32);
                P2pFieldText(second, sizeof(second), m + 36, 36);
                peerInfo = 1;
                break;
            case P2P_PEER_INFO_ANSWER:
                if (length < 8)
                    return;
                answer = int(P2pGet32(m + 4));
                peerInfo = 2;
                break;
            default:
                return;
            }
        }
    }
    const P2pSessionCallbacks &cb = P2pLinkCallbacks();
    if (action)
        afterConnect(s, action, handOver);
    if (ended)
        report(s.id, P2P_END_GOODBYE);
    if (delivery.due) {
        if (delivery.command < 0) {
            if (delivery.channel == 0 && cb.rawData)
                cb.rawData(s.id, m + 12, delivery.length);
            else if (delivery.channel != 0 && cb.datagram)
                cb.datagram(s.id, delivery.channel, m + 12, delivery.length);
        } else {
            bool delivered = false;
            deliver(s, delivery.channel, delivery.command, s.rx->data, delivery.length, &delivered);
            std::lock_guard<std::recursive_mutex> g(sessions().lock);
            if (s.rx)
                s.rx->delivered = delivered;
            // The bitmap sent back stays as it is: a refused delivery is asked for again by the end marker.
        }
    }
    // The acknowledgement goes out after the delivery, so a slow callback delays it.
    if (ackLen)
        sendOnPath(s, ack, size_t(ackLen));
    if (peerInfo == 1) {
        // Without an entry for it, the request is answered with 1.
        const int word = cb.peerInfoRequest ? cb.peerInfoRequest(s.id, first, second) : 1;
        unsigned char out[24] = {};
        P2pPutHeader(out, P2P_PEER_INFO_ANSWER);
        P2pPut32(out + 4, uint32_t(word));
        if (sockOf(s, index) > 0)
            P2pSendTo(sockOf(s, index), out, sizeof(out), from);
    } else if (peerInfo == 2 && cb.peerInfoAnswer) {
        cb.peerInfoAnswer(s.id, answer);
    }
}

// Waits up to `ms` for datagrams on the slot's sockets, handling each as it comes, and returns early once the
// session moved on (state, peer or connection changed), so one request a second stays one a second however
// many answers the server sends.
void waitDatagrams(Slot &s, int ms)
{
    P2pTime start;
    P2pNow(&start);
    // Read before waiting, to be compared after each round of datagrams.
    const int state = s.state, peer = s.peerRequestId, connected = s.connected, inUse = s.inUse;
    unsigned char buf[2048];
    for (;;) {
        const int left = ms - int(P2pElapsedUs64(start) / 1000);
        if (left <= 0)
            return;
        pollfd fds[2] = {{s.sockA > 0 ? s.sockA : -1, POLLIN, 0}, {s.sockB > 0 ? s.sockB : -1, POLLIN, 0}};
        // With no socket open the time is slept away, so the loop keeps its pace instead of
        // spinning.
        if (fds[0].fd < 0 && fds[1].fd < 0) {
            PreciseSleep(unsigned(left) * 1000u);
            return;
        }
        if (poll(fds, 2, left) <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            const int n = P2pRecvFrom(fds[i].fd, buf, sizeof(buf), &from, 0);
            if (n > 0)
                handleSlotDatagram(s, i, buf, n, from);
        }
        if (s.state != state || s.peerRequestId != peer || s.connected != connected || s.inUse != inUse ||
            s.streamId > 0)
            return;
    }
}

// Reads from the slot's stream; -1 on a stream error, 0 nothing, 1 progress.
int readStream(Slot &s)
{
    const int stream = s.streamId;
    if (s.frame.capacity() < 8 + P2P_MAX_FRAME_DATA)
        s.frame.reserve(8 + P2P_MAX_FRAME_DATA);
    size_t want = 8;
    if (s.frame.size() >= 8)
        want = 8 + P2pGet32(s.frame.data() + 4);
    const size_t have = s.frame.size();
    s.frame.resize(want);
    const int n = UdpStreamRead(stream, s.frame.data() + have, int(want - have));
    if (n <= 0) {
        s.frame.resize(have);
        return n < 0 ? -1 : 0;
    }
    s.frame.resize(have + size_t(n));
    if (s.frame.size() == 8 && want == 8) {
        const uint32_t len = P2pGet32(s.frame.data() + 4);
        // The length comes from the peer and sizes the buffer on the next call, so a value over
        // the limit ends the session as a stream error. A length of 0 falls through and is
        // delivered as an empty message.
        if (len > P2P_MAX_FRAME_DATA)
            return -1;
        if (len > 0)
            return 1;
    }
    if (s.frame.size() < 8 || s.frame.size() < 8 + P2pGet32(s.frame.data() + 4))
        return 1;
    const int channel = P2pGet16(s.frame.data());
    const int command = P2pGet16(s.frame.data() + 2);
    const int length = int(s.frame.size()) - 8;
    const P2pSessionCallbacks &cb = P2pLinkCallbacks();
    if (channel == 0) {
        if (cb.rawData)
            cb.rawData(s.id, s.frame.data() + 8, length);
    } else if (cb.framedData) {
        // A negative answer means the receiver cannot take the message yet. It is offered again
        // every millisecond and no more is read from the stream meanwhile; a closed session or a
        // stopping link gives it up.
        while (cb.framedData(s.id, channel, command, s.frame.data() + 8, length) < 0) {
            if (!s.inUse || !P2pLinkRunning())
                break;
            PreciseSleep(1000);
        }
    }
    s.frame.clear();
    return 1;
}

// Ends the slot's session; the table lock `g` is held on entry and released before the report, if any.
void endSession(Slot &s, std::unique_lock<std::recursive_mutex> &g, int reason, bool reportIt)
{
    const int session = s.id;
    closeLocked(s);
    g.unlock();
    if (reportIt)
        report(session, reason);
}

// The slot's thread, working through the stages in order: free, stream, asking the server,
// refused, waiting for the peer, punching, connected without a stream. Each round takes the lock,
// picks one stage from the fields and releases it before waiting, reading or sleeping, so that
// other threads can change or close the session.
void *P2pSessionLoop(void *arg)
{
    Slot &s = *static_cast<Slot *>(arg);
    Sessions &t = sessions();
    while (P2pLinkRunning()) {
        std::unique_lock<std::recursive_mutex> g(t.lock);
        if (!s.inUse) {
            closeSockets(s);
            g.unlock();
            PreciseSleep(20000);
            continue;
        }
        // The stream can be read without the lock because this thread is the one that closes it.
        if (s.streamId > 0) {
            g.unlock();
            const int r = readStream(s);
            if (r < 0) {
                g.lock();
                // inUse is read before closeLocked clears it, so a session closed by this side in
                // the meantime is not reported as lost.
                endSession(s, g, P2P_END_LOST, s.inUse != 0);
            } else if (r == 0) {
                PreciseSleep(1000);
            }
            continue;
        }
        if (s.state == 0) {
            sendSessionRequest(s);
            g.unlock();
            waitDatagrams(s, 1000);
            g.lock();
            if (!s.inUse)
                continue;
            // Five requests, about a second apart, without acceptance end the session. The count
            // is not reset when the loop comes back here for a retry. An incoming session, whose
            // peer id is already known, ends without a report.
            if (++s.requests >= 5 && s.state <= 0)
                endSession(s, g, P2P_END_UNREACHABLE, s.peerRequestId == 0);
            continue;
        }
        if (s.state < 0) {
            endSession(s, g, P2P_END_REFUSED, s.peerRequestId == 0);
            continue;
        }
        // The server accepted, but the peer has not answered yet. After a second without an
        // answer, state 0 sends the request again, up to the retry limit.
        if (s.peerRequestId == 0) {
            g.unlock();
            waitDatagrams(s, 1000);
            g.lock();
            if (!s.inUse || s.peerRequestId != 0)
                continue;
            if (s.retries < P2pLinkRetryLimit()) {
                s.state = 0;
                s.retries++;
            } else {
                endSession(s, g, P2P_END_UNREACHABLE, true);
            }
            continue;
        }
        if (!s.connected) {
            // Punching ends after 21 rounds, and only the side that asked for the session hears of
            // it.
            if (s.attempts > 20) {
                endSession(s, g, P2P_END_UNREACHABLE, s.initiator != 0);
                continue;
            }
            const int own = P2pLinkNatClass();
            // For these pairs of NAT classes the relay is asked after 3 rounds, about 1.5 seconds,
            // instead of 6.
            const bool noDirect = (own == 4 && s.peerNat == 5) || (own == 5 && (s.peerNat == 4 || s.peerNat == 5));
            if (!s.relayOffered && (s.attempts >= 6 || (s.attempts >= 3 && noDirect)))
                relayRequest(s);
            punch(s);
            g.unlock();
            waitDatagrams(s, 200);
            continue;
        }
        // Connected without a stream: keep-alives every 5 s.
        const int t0 = nowSeconds();
        // The first test covers a clock that was set back, which would otherwise hold up the
        // keep-alives.
        if (t0 < s.lastKeepAlive || t0 - s.lastKeepAlive >= 5) {
            sendKeepAlive(s);
            s.lastKeepAlive = t0;
            s.unanswered++;
        } else if (s.unanswered > 3) {
            endSession(s, g, P2P_END_LOST, true);
            continue;
        }
        g.unlock();
        waitDatagrams(s, 200);
    }
    std::lock_guard<std::recursive_mutex> g(t.lock);
    closeSockets(s);
    return nullptr;
}

// Blocks until all is written. 0 from the stream means it takes nothing now, so the write is tried
// again after a millisecond; an error leaves the frame partly written.
int streamWriteAll(int stream, const unsigned char *data, int length)
{
    int done = 0;
    while (done < length) {
        const int n = UdpStreamWrite(stream, data + done, length - done);
        if (n < 0)
            return -1;
        done += n;
        if (n == 0)
            PreciseSleep(1000);
    }
    return done;
}

} // namespace

void P2pSessionsReset()
{
    Sessions &t = sessions();
    std::lock_guard<std::recursive_mutex> g(t.lock);
    for (Slot &s : t.slots) {
        if (s.threadStarted)
            continue; // a stopped link waited for these threads already
        s.inUse = 0;
        s.connected = 0;
    }
}

// The link must already be marked as not running, since the slot threads leave their loop only
// then and the wait would not end otherwise.
void P2pSessionsStop()
{
    Sessions &t = sessions();
    for (Slot &s : t.slots) {
        {
            std::lock_guard<std::recursive_mutex> g(t.lock);
            if (s.inUse)
                closeLocked(s);
        }
        if (s.threadStarted) {
            // Waited for without the table lock, because the thread takes that lock on its way
            // out. The buffers are freed only after it has ended.
            WaitThreadEnd(&s.thread);
            s.threadStarted = false;
        }
        std::lock_guard<std::recursive_mutex> g(t.lock);
        closeSockets(s);
        delete s.tx;
        s.tx = nullptr;
        delete s.rx;
        s.rx = nullptr;
    }
}

void P2pSessionHandleServerMessage(const unsigned char *m, int length, const sockaddr_in &from)
{
    if (length < 8 || !P2pLinkIsServer(from))
        return;
    Sessions &t = sessions();
    std::lock_guard<std::recursive_mutex> g(t.lock);
    const uint16_t type = P2pGet16(m + 2);
    if (type == P2P_SESSION_STATE) {
        const int request = int(P2pGet32(m + 4));
        // The server's state is taken over as it is: below 0 refused, 0 still open, above 0
        // accepted. The slot's thread acts on it in its next round.
        for (Slot &s : t.slots)
            if (s.inUse && s.ownRequestId == request)
                s.state = int(P2pGet32(m + 8));
        return;
    }
    if (type != P2P_SESSION_REQUEST || length < 464)
        return;
    char senderId[100];
    P2pFieldText(senderId, sizeof(senderId), m + 8, 100);
    const int senderRequest = int(P2pGet32(m + 4));
    const int named = int(P2pGet32(m + 328));
    Slot *slot = nullptr;
    // A named request is the peer's answer to a session of this side, so it must match both our
    // request id and the peer asked for. Setting peerRequestId moves the slot's thread from
    // waiting to punching.
    if (named != 0) {
        for (Slot &s : t.slots)
            if (s.inUse && s.ownRequestId == named && strcmp(s.peerId, senderId) == 0)
                slot = &s;
        if (!slot)
            return;
        slot->peerRequestId = senderRequest;
    } else {
        // Zero is what the slot uses for a peer not heard from yet, so a request with that id
        // could not be told from a session of our own.
        if (!P2pLinkIncomingAllowed() || !senderId[0] || senderRequest == 0)
            return;
        // A request repeated by the server goes to the session it already made.
        for (Slot &s : t.slots)
            if (s.inUse && !s.initiator && s.peerRequestId == senderRequest && strcmp(s.peerId, senderId) == 0)
                slot = &s;
        if (!slot) {
            const int id = takeSlot(senderId, senderRequest, m[351]);
            if (id < 0)
                return;
            slot = slotOf(id);
        }
    }
    Slot &s = *slot;
    P2pFieldText(s.peerPublic, sizeof(s.peerPublic), m + 208, 16);
    s.peerPublicPort = P2pGet16(m + 224);
    s.peerLanPort = P2pGet16(m + 226);
    P2pFieldText(s.peerLan, sizeof(s.peerLan), m + 228, 100);
    s.peerNat = int(P2pGet32(m + 360));
    P2pFieldText(s.peerPublicList, sizeof(s.peerPublicList), m + 364, 100);
    // The lower version counts: against our 40 a peer announcing 35 is taken as 35, and one
    // announcing 45 as 40.
    s.peerVersion = commonVersion(int(P2pGet32(m + 356)));
    P2pFieldText(s.relayAddress, sizeof(s.relayAddress), m + 332, 16);
    s.relayPort = P2pGet16(m + 348);
}

// A slot for a session this side asks for: -1 while the link has no answer, -2 when none is free.
int openSlot(const char *peerId, uint8_t mode)
{
    if (!peerId || !*peerId)
        return -1;
    // Four or more unanswered keep-alives of the link count as no link, since the request would
    // have to go through the server.
    if (P2pLinkLastReply() == 0 || P2pLinkUnanswered() >= 4)
        return -1;
    std::lock_guard<std::recursive_mutex> g(sessions().lock);
    return takeSlot(peerId, 0, mode);
}

// Without wait the session number comes back at once and the outcome follows through the connected
// or ended callback. With wait the call blocks until the session is connected, and returns 0 when
// it ended first or the link stopped.
int P2pOpenSession(const char *peerId, int wait)
{
    const int id = openSlot(peerId, 0);
    if (id < 0 || !wait)
        return id;
    Slot &s = *slotOf(id);
    while (P2pLinkRunning()) {
        if (!s.inUse)
            return 0;
        if (s.connected)
            return id;
        PreciseSleep(10000);
    }
    return 0;
}

int P2pOpenSessionSocket(const char *peerId, char *address, int addressSize, int *port)
{
    const int id = openSlot(peerId, 1);
    if (id < 0)
        return id;
    Slot &s = *slotOf(id);
    while (P2pLinkRunning()) {
        std::lock_guard<std::recursive_mutex> g(sessions().lock);
        if (!s.inUse)
            return 0;
        if (s.connected) {
            if (address)
                P2pAddressText(s.peerAddr, address, size_t(addressSize));
            if (port)
                *port = ntohs(s.peerAddr.sin_port);
            int &sock = s.path == 0 ? s.sockA : s.sockB;
            const int out = sock;
            // From here the caller owns the socket and must close it. The slot forgets it first,
            // so that its thread closes only the other one.
            sock = 0;
            closeLocked(s);
            return out;
        }
        PreciseSleep(100000);
    }
    return 0;
}

void P2pCloseSession(int session)
{
    Slot *s = slotOf(session);
    if (!s)
        return;
    std::lock_guard<std::recursive_mutex> g(sessions().lock);
    if (s->inUse)
        closeLocked(*s);
}

// -1 for a number outside the table, 0 while not connected, with state left untouched, and 1 with
// state filled in when it is given.
int P2pSessionState(int session, P2pMappingState *state)
{
    Slot *s = slotOf(session);
    if (!s)
        return -1;
    std::lock_guard<std::recursive_mutex> g(sessions().lock);
    if (!s->inUse || !s->connected)
        return 0;
    if (state) {
        memset(state, 0, sizeof(*state));
        P2pAddressText(s->peerAddr, state->peerAddress, sizeof(state->peerAddress));
        state->peerPort = ntohs(s->peerAddr.sin_port);
        state->path = s->path;
        state->resendRatio = s->resendRatio;
        state->throughput = s->throughput;
        state->peerNat = s->peerNat;
        state->ownNat = P2pLinkNatClass();
    }
    return 1;
}

// Splits the data into parts and sends them in order, over the stream or as acknowledged pieces.
// The send lock is held for the whole call, so parts from two threads cannot mix. An error part
// way leaves the earlier parts sent.
int P2pSessionSend(int session, int channel, int command, const void *data, int length, int ack)
{
    Slot *s = slotOf(session);
    if (!s)
        return -1;
    if (!s->inUse || !s->connected)
        return 0;
    const auto *p = static_cast<const unsigned char *>(data);
    const int stream = s->streamId;
    if (stream > 0) {
        std::lock_guard<std::mutex> g(s->sendLock);
        std::vector<unsigned char> frame;
        int done = 0;
        // Runs at least once, so a length of 0 sends a frame with a header alone, which the peer
        // gets as an empty message.
        do {
            const int n = std::min(int(P2P_MAX_FRAME_DATA), length - done);
            frame.resize(8 + size_t(n));
            P2pPut16(frame.data(), uint16_t(channel));
            P2pPut16(frame.data() + 2, uint16_t(command));
            P2pPut32(frame.data() + 4, uint32_t(n));
            if (n > 0)
                memcpy(frame.data() + 8, p + done, size_t(n));
            // The table lock is not held here, as a full stream can block this write for as long
            // as the peer reads nothing.
            if (streamWriteAll(stream, frame.data(), int(frame.size())) < 0)
                return -1;
            done += n;
        } while (done < length);
        return length;
    }
    std::lock_guard<std::mutex> g(s->sendLock);
    int done = 0;
    do {
        int largest;
        {
            std::lock_guard<std::recursive_mutex> table(sessions().lock);
            if (!s->tx)
                return 0;
            // Read afresh for each part, so a changed limit applies from the next one. With the
            // starting value of 10400, 25000 bytes go out as 10400, 10400 and 4200, which are
            // separate messages to the receiver.
            largest = s->largestMessage;
        }
        const int n = std::min(largest, length - done);
        if (sendMessage(*s, channel, command, p + done, n, ack) < 0)
            return -3;
        done += n;
    } while (done < length);
    return done;
}

// Sent once, with no acknowledgement or repeat. The limit of 1400 is the one the receiving side
// checks, and channel 0 arrives there as raw data.
int P2pSessionSendDatagram(int session, int channel, const void *data, int length)
{
    if (length > 1400 || length < 0)
        return -2;
    Slot *s = slotOf(session);
    if (!s)
        return -1;
    std::lock_guard<std::recursive_mutex> g(sessions().lock);
    if (!s->inUse || !s->connected)
        return 0;
    unsigned char m[12 + 1400] = {};
    P2pPutHeader(m, P2P_DATAGRAM);
    P2pPut16(m + 4, uint16_t(channel));
    P2pPut32(m + 6, uint32_t(length));
    if (length)
        memcpy(m + 12, data, size_t(length));
    const int sock = sockOf(*s, s->path);
    // A session on a stream has no socket left in its slot, so it returns 0 here.
    if (sock <= 0 || P2pSendTo(sock, m, size_t(12 + length), s->peerAddr) < 0)
        return 0;
    return length;
}

int P2pSessionSendPeerInfo(int session, const char *first, const char *second)
{
    Slot *s = slotOf(session);
    if (!s)
        return -1;
    std::lock_guard<std::recursive_mutex> g(sessions().lock);
    if (!s->inUse || !s->connected)
        return 0;
    unsigned char m[72] = {};
    P2pPutHeader(m, P2P_PEER_INFO);
    P2pCopyText(reinterpret_cast<char *>(m + 4), 32, first);
    P2pCopyText(reinterpret_cast<char *>(m + 36), 36, second);
    sendOnPath(*s, m, sizeof(m));
    // 1 says that the session was connected, not that the peer got the request; its answer comes
    // through the peerInfoAnswer callback.
    return 1;
}

int P2pSessionActiveCount()
{
    std::lock_guard<std::recursive_mutex> g(sessions().lock);
    int n = 0;
    // State 0 is left out, so a session counts once the server has answered for it, even before it
    // is connected.
    for (Slot &s : sessions().slots)
        if (s.inUse && s.state != 0)
            ++n;
    return n;
}

int P2pSessionSwitchStatistics(int session, int on)
{
    Slot *s = slotOf(session);
    if (!s || s->streamId <= 0)
        return -1;
    return UdpStreamSwitchStatistics(s->streamId, on);
}

// Handles the datagram as if it had arrived on the slot's socket A for index 0, or socket B for
// any other index, with the same checks and callbacks.
void P2pSessionFeed(int session, int socketIndex, const unsigned char *m, int length, const sockaddr_in &from)
{
    Slot *s = slotOf(session);
    if (s)
        handleSlotDatagram(*s, socketIndex ? 1 : 0, m, length, from);
}

int P2pSessionPeerVersion(int session)
{
    Slot *s = slotOf(session);
    if (!s)
        return -1;
    std::lock_guard<std::recursive_mutex> g(sessions().lock);
    // 0 until the peer has announced a version. The value is the lower of both sides' versions and
    // stays readable after the session ends, until the slot is taken again.
    return s->peerVersion;
}

int P2pSessionStreamId(int session)
{
    Slot *s = slotOf(session);
    // 0 means a session without a stream, -1 a number outside the table.
    return s ? s->streamId.load() : -1;
}
