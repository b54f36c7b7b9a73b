/*
 * Carries TCP connections made to local ports over P2P sessions to devices, and counts the
 * traffic. A maintenance thread opens a session for each mapping without one; the select thread
 * accepts clients and sends what they write as framed messages whose channel is the connection id.
 * Data coming back arrives on session threads, which append it to the connection's queue for the
 * select thread to write out. Mappings and connections have separate locks, which are not held
 * together. P2pStartService must come first, since it hands over the callbacks and creates the
 * queue of close notices. LAN search works on its own socket, apart from this path.
 */
#include "p2ptunnel.h"

#include "p2pserverlink.h"
#include "p2putil.h"
#include "recordqueue.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Byte totals since reset, with rates in KB/s that update() works out at most once every 2
// seconds. The lock is its own because session threads, both loops and callers asking for figures
// all reach it.
struct TrafficStats {
    std::mutex lock;
    int start = 0, lastComputed = 0;
    uint64_t received = 0, sent = 0;
    uint32_t receivedSince = 0, sentSince = 0;
    float recentReceive = 0, recentSend = 0, recentTotal = 0;
    float averageReceive = 0, averageSend = 0, averageTotal = 0;

    void reset()
    {
        std::lock_guard<std::mutex> g(lock);
        start = lastComputed = P2pSeconds();
        received = sent = 0;
        receivedSince = sentSince = 0;
        recentReceive = recentSend = recentTotal = averageReceive = averageSend = averageTotal = 0;
    }
    void update(int r, int s)
    {
        std::lock_guard<std::mutex> g(lock);
        if (r > 0) {
            received += uint64_t(r);
            receivedSince += uint32_t(r);
        }
        if (s > 0) {
            sent += uint64_t(s);
            sentSince += uint32_t(s);
        }
        const int now = P2pSeconds();
        const int elapsed = now - lastComputed;
        // The recent rate covers the time since the last computation: 8192 bytes in 2 seconds give
        // 4 KB/s. Then the window starts again, while the average runs over the whole time since
        // reset().
        if (elapsed >= 2) {
            recentReceive = float(receivedSince / 1024.0 / elapsed);
            recentSend = float(sentSince / 1024.0 / elapsed);
            recentTotal = recentReceive + recentSend;
            const int total = std::max(1, now - start);
            averageReceive = float(double(received / 1024) / total);
            averageSend = float(double(sent / 1024) / total);
            averageTotal = averageReceive + averageSend;
            lastComputed = now;
            receivedSince = sentSince = 0;
        }
    }
    void fill(P2pTrafficStats *out)
    {
        std::lock_guard<std::mutex> g(lock);
        // The 64-bit totals go out as two halves: 5 GiB is a high part of 1 and a low part of
        // 0x40000000.
        out->receivedLow = uint32_t(received);
        out->receivedHigh = uint32_t(received >> 32);
        out->sentLow = uint32_t(sent);
        out->sentHigh = uint32_t(sent >> 32);
        out->recentReceive = recentReceive;
        out->recentSend = recentSend;
        out->recentTotal = recentTotal;
        out->averageReceive = averageReceive;
        out->averageSend = averageSend;
        out->averageTotal = averageTotal;
        out->seconds = P2pSeconds() - start;
    }
};

// One local port led to one device. The mapping lock guards the fields; session is 0 or below
// while there is none, and lastFailure then keeps the reason the last one ended.
struct P2pMapping {
    int session = 0;
    int lastFailure = 0;
    int lastAttempt = 0;
    int listener = 0;
    unsigned short localPort = 0;
    char deviceId[100] = {};
    char targetHost[20] = {};
    unsigned short targetPort = 0;
    TrafficStats stats;
};

// One accepted client. It keeps the session's number and not a pointer to the mapping, which can
// be closed while the connection lives on. Other threads may mark it closing under the connection
// lock, but while the service runs just the select loop erases it.
struct P2pConnection {
    int sock = 0;
    int session = 0;
    uint16_t id = 0;
    char targetHost[20] = {};
    unsigned short targetPort = 0;
    RecordQueue *queue = nullptr;
    int connected = 0;
    int closing = 0;
    int created = 0;
    ~P2pConnection()
    {
        P2pCloseSocket(&sock);
        RecordQueueFree(queue);
    }
};

struct Service {
    std::atomic<bool> running{false};
    std::atomic<bool> started{false};
    P2pThread maintenance{0}, selector{0};
    std::mutex mappingLock;
    std::list<std::unique_ptr<P2pMapping>> mappings; // newest first
    std::mutex connectionLock;
    std::list<std::unique_ptr<P2pConnection>> connections; // newest first
    std::atomic<int> connectionCount{0};
    std::atomic<uint16_t> lastConnectionId{0};
    RecordQueue *closeNotices = nullptr;
    TrafficStats stats;
    std::mutex lanLock;
    bool lanTargetsSet = false;
    std::string lanTargets;
    unsigned short lanPort = P2P_LAN_SEARCH_PORT;
};

Service &service()
{
    static Service *s = new Service; // lives for the process: its threads end with it
    return *s;
}

P2pMapping *mappingOfSession(int session) // mapping lock held
{
    // Mappings without a session hold 0, so the test for a positive number keeps a lookup of 0
    // from matching one of them. The result is good just as long as the lock is held.
    for (auto &m : service().mappings)
        if (m->session == session && session > 0)
            return m.get();
    return nullptr;
}

bool sessionHasMapping(int session)
{
    std::lock_guard<std::mutex> g(service().mappingLock);
    return mappingOfSession(session) != nullptr;
}

void countSent(int session, int bytes)
{
    Service &s = service();
    s.stats.update(0, bytes);
    std::lock_guard<std::mutex> g(s.mappingLock);
    // The mapping may have been closed since the data was sent; the service totals above still
    // count it.
    if (P2pMapping *m = mappingOfSession(session))
        m->stats.update(0, bytes);
}

int sendConnect(P2pConnection &c)
{
    unsigned char m[P2P_CONTROL_SIZE] = {};
    P2pPutN16(m, c.id);
    P2pCopyText(reinterpret_cast<char *>(m + 2), 20, c.targetHost);
    P2pPutN16(m + 22, c.targetPort);
    const int r = P2pSessionSend(c.session, P2P_CONTROL_CHANNEL, P2P_CONNECT_REQUEST, m, sizeof(m), 1);
    // Set when the request got through to the session, not when the device has reached its target.
    // From then on forward() passes client data on unread.
    if (r > 0)
        c.connected = 1;
    return r;
}

// With ack set the call can wait for the peer's acknowledgement, so callers make it without the
// connection lock, which session threads need in onFramedData.
int sendClose(int session, uint16_t id, int ack)
{
    unsigned char m[P2P_CONTROL_SIZE] = {};
    P2pPutN16(m, id);
    return P2pSessionSend(session, P2P_CONTROL_CHANNEL, P2P_CLOSE_REQUEST, m, sizeof(m), ack);
}

// Data from a local client (the connection belongs to the select loop); false when it must close.
bool forward(P2pConnection &c, const unsigned char *data, int length)
{
    // A closed mapping ends its connections here, at the next data from the client.
    if (!sessionHasMapping(c.session))
        return false;
    if (c.connected) {
        if (P2pSessionSend(c.session, c.id, 0, data, length, 1) > 0) {
            countSent(c.session, length);
            return true;
        }
        return false;
    }
    if (length >= 8 && data[0] == 4 && data[1] == 1) {
        char host[20];
        snprintf(host, sizeof(host), "%u.%u.%u.%u", data[4], data[5], data[6], data[7]);
        P2pCopyText(c.targetHost, sizeof(c.targetHost), host);
        c.targetPort = P2pGetN16(data + 2);
        if (sendConnect(c) <= 0)
            return false;
        // Code 90 is the SOCKS4 answer for a granted request, followed by the port and address
        // from the request. It goes out after the connect request was sent, so a failure there
        // closes the client without a grant.
        unsigned char answer[8] = {0, 90};
        memcpy(answer + 2, data + 2, 6);
        if (P2pSendAll(c.sock, answer, sizeof(answer)) != int(sizeof(answer))) {
            // The device side has already been asked to connect, so it must be told to drop the
            // connection again.
            sendClose(c.session, c.id, 1);
            return false;
        }
        return true;
    }
    return false;
}

// What addConnection needs from the mapping, copied under the mapping lock because the mapping may
// be gone once that is released. A sock of -1 means nothing was accepted.
struct Accepted {
    int sock = -1;
    int session = 0;
    char targetHost[20] = {};
    unsigned short targetPort = 0;
};

// Accepts on a listener (the mapping lock is held); the connection is made after the lock is released,
// since its connect request may wait for the device side.
Accepted acceptOn(P2pMapping &m)
{
    Accepted a;
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    a.sock = accept4(m.listener, reinterpret_cast<sockaddr *>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (a.sock < 0)
        return a;
    if (m.session <= 0) {
        close(a.sock); // no session yet: the client sees the connection closed
        a.sock = -1;
        return a;
    }
    a.session = m.session;
    P2pCopyText(a.targetHost, sizeof(a.targetHost), m.targetHost);
    a.targetPort = m.targetPort;
    return a;
}

std::atomic<int> g_failQueues{0};

// True while a test asks the next connection queues to fail, as a queue does when memory is short.
bool takeQueueFailure()
{
    int n = g_failQueues.load();
    // A failed exchange reloads n, so the loop ends either with one failure taken or with none
    // left. After a count of 2, the next two calls return true.
    while (n > 0 && !g_failQueues.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}

void addConnection(const Accepted &a)
{
    Service &s = service();
    auto c = std::make_unique<P2pConnection>();
    c->sock = a.sock;
    c->session = a.session;
    P2pSetBufferSizes(a.sock, 0, 7800);
    c->queue = takeQueueFailure() ? nullptr : RecordQueueCreate(102400);
    c->created = P2pSeconds();
    // Without a send queue the connection cannot be carried: it goes, and its destructor closes the accepted
    // socket, so the local client sees the connection closed.
    if (!c->queue)
        return;
    c->id = P2pTakeConnectionId();
    P2pConnection *raw = c.get();
    // A target port in the mapping means the connect request goes out at once; with port 0 the
    // client names the target itself and forward() reads it.
    const bool direct = a.targetPort != 0;
    if (direct) {
        P2pCopyText(raw->targetHost, sizeof(raw->targetHost), a.targetHost);
        raw->targetPort = a.targetPort;
    }
    {
        // The connection is listed before the connect request is sent, because the device may
        // answer while sendConnect still waits. Data for an id not in the list would make
        // onFramedData queue a close notice.
        std::lock_guard<std::mutex> g(s.connectionLock);
        s.connections.push_front(std::move(c));
        s.connectionCount++;
    }
    // Only the select loop (this thread) sends on a connection, so it is safe to use outside the lock.
    if (direct && sendConnect(*raw) <= 0) {
        std::lock_guard<std::mutex> g(s.connectionLock);
        raw->closing = 1;
    }
}

// Each pass erases finished connections, collects the sockets to watch, polls them, accepts new
// clients and then serves the connections. Everything that writes to or reads from a client socket
// happens on this thread.
void *P2pSelectLoop(void *)
{
    Service &s = service();
    std::vector<pollfd> fds;
    std::vector<P2pMapping *> listeners;
    std::vector<P2pConnection *> conns;
    std::vector<unsigned char> buf(10400);
    while (s.running) {
        {
            std::lock_guard<std::mutex> g(s.connectionLock);
            for (auto it = s.connections.begin(); it != s.connections.end();) {
                P2pConnection &c = **it;
                // A closing connection stays until its queue is empty, so the last bytes from the
                // device still reach the client. With the socket closed there is nobody to write
                // to, and it goes at once.
                if (c.closing && (c.sock <= 0 || RecordQueueCount(c.queue) == 0)) {
                    it = s.connections.erase(it);
                    s.connectionCount--;
                } else {
                    ++it;
                }
            }
        }
        fds.clear();
        listeners.clear();
        conns.clear();
        {
            std::lock_guard<std::mutex> g(s.mappingLock);
            for (auto &m : s.mappings) {
                // At most 64 listeners and 128 sockets in all are watched in a pass. Listeners
                // fill the front of fds, so fds[i] belongs to listeners[i], and later entries to
                // conns[i - firstConnection].
                if (m->listener > 0 && fds.size() < 64) {
                    fds.push_back(pollfd{m->listener, POLLIN, 0});
                    listeners.push_back(m.get());
                }
            }
        }
        const size_t firstConnection = fds.size();
        {
            std::lock_guard<std::mutex> g(s.connectionLock);
            for (auto &c : s.connections) {
                if (c->sock <= 0 || fds.size() >= 128)
                    continue;
                // Nothing more is read from a closing connection, but its queue is still written
                // out.
                short events = c->closing ? 0 : POLLIN;
                if (RecordQueueCount(c->queue) > 0)
                    events |= POLLOUT;
                fds.push_back(pollfd{c->sock, events, 0});
                conns.push_back(c.get());
            }
        }
        if (fds.empty()) {
            PreciseSleep(20000);
            continue;
        }
        // A session thread adding to a queue does not wake the poll. The timeout of 20 ms bounds
        // how long such data waits before the next pass asks for POLLOUT.
        const int r = poll(fds.data(), fds.size(), 20);
        if (r < 0) {
            PreciseSleep(10000);
            continue;
        }
        if (r == 0)
            continue;
        for (size_t i = 0; i < firstConnection; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            Accepted a;
            {
                std::lock_guard<std::mutex> g(s.mappingLock);
                // Another thread may have closed the mapping during the poll. The saved pointer is
                // therefore compared with the current list and not followed until it is found
                // there.
                for (auto &m : s.mappings)
                    if (m.get() == listeners[i])
                        a = acceptOn(*m);
            }
            if (a.sock >= 0)
                addConnection(a);
        }
        // Connections are removed only by this thread, so the pointers stay valid in this pass.
        for (size_t i = firstConnection; i < fds.size(); ++i) {
            P2pConnection &c = *conns[i - firstConnection];
            const short ev = fds[i].revents;
            // Writing goes before reading: a socket ready for both is written now and read in a
            // later pass, once its queue is empty or it cannot take more.
            if (ev & POLLOUT) {
                RecordView v;
                if (RecordQueuePeek(c.queue, &v)) {
                    const ssize_t n = send(c.sock, v.data, v.length, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0) {
                        // The socket may take part of a record, so just the n bytes it took are
                        // removed and the rest waits for the next pass.
                        RecordQueueConsumeFront(c.queue, uint32_t(n));
                    } else if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
                        sendClose(c.session, c.id, 1);
                        std::lock_guard<std::mutex> g(s.connectionLock);
                        c.closing = 1;
                        // Data that cannot be written would keep the queue from emptying, and the
                        // connection would then not be erased at the top of the loop.
                        if (n < 0)
                            RecordQueueClear(c.queue);
                    }
                }
            } else if (ev & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = recv(c.sock, buf.data(), buf.size(), MSG_DONTWAIT);
                // Not an end of the connection, just nothing to read yet.
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    continue;
                // Zero means the client closed its side. The device is told before the lock is
                // taken, since that message can wait for its acknowledgement.
                if (n <= 0) {
                    sendClose(c.session, c.id, 1);
                    std::lock_guard<std::mutex> g(s.connectionLock);
                    P2pCloseSocket(&c.sock);
                    c.closing = 1;
                } else if (!forward(c, buf.data(), int(n))) {
                    std::lock_guard<std::mutex> g(s.connectionLock);
                    c.closing = 1;
                }
            }
        }
    }
    return nullptr;
}

void *P2pMaintenanceLoop(void *)
{
    Service &s = service();
    while (s.running) {
        PreciseSleep(20000);
        // An update without bytes lets the recent rates fall to zero when traffic stops.
        s.stats.update(0, 0);
        RecordView v;
        // The notices come from onFramedData, which leaves the sending to this thread. They go
        // without an acknowledgement, so a silent device does not hold up the mappings below.
        while (RecordQueuePeek(s.closeNotices, &v)) {
            sendClose(v.session, v.connection, 0);
            RecordQueueDropOldest(s.closeNotices);
        }
        if (P2pGetLinkState() != 1)
            continue;
        std::vector<std::pair<P2pMapping *, std::string>> due;
        {
            std::lock_guard<std::mutex> g(s.mappingLock);
            for (auto &m : s.mappings) {
                const int now = P2pSeconds();
                // A mapping is tried again 30 seconds after its last attempt began. If the clock
                // has gone back, so that now is below lastAttempt, it is tried at once and not
                // held until the clock catches up.
                if (m->session > 0 || (now >= m->lastAttempt && now - m->lastAttempt < 30)) {
                    m->stats.update(0, 0);
                    continue;
                }
                m->lastFailure = 0;
                m->lastAttempt = now;
                // A failed open leaves a value of 0 or below, which means no session, and so leads
                // to a new attempt later. The number is stored under the lock that onSessionEnded
                // takes, so an early end reported by another thread still finds this mapping.
                m->session = P2pOpenSession(m->deviceId, 0);
            }
        }
    }
    return nullptr;
}

// Framed data from the device side (a session thread).
int onFramedData(int session, int channel, int command, const void *data, int length)
{
    Service &s = service();
    s.stats.update(length, 0);
    {
        std::lock_guard<std::mutex> g(s.mappingLock);
        if (P2pMapping *m = mappingOfSession(session))
            m->stats.update(length, 0);
    }
    const auto *p = static_cast<const unsigned char *>(data);
    std::lock_guard<std::mutex> g(s.connectionLock);
    // On the control channel the connection id stands in the first two bytes; on other channels
    // the channel number is the id. Marking the connection is enough, as the select loop writes
    // out its queue and erases it.
    if (channel == P2P_CONTROL_CHANNEL) {
        if (length < 2)
            return 0;
        const uint16_t id = P2pGetN16(p);
        for (auto &c : s.connections)
            if (c->session == session && c->id == id)
                c->closing = 1;
        return 0;
    }
    for (auto &c : s.connections) {
        if (c->session == session && c->id == channel && c->queue) {
            if (c->closing && c->sock <= 0)
                break;
            // The result goes back to deliver(), which counts a negative one as not delivered.
            return RecordQueueAppend(c->queue, data, uint32_t(length), session, uint16_t(channel), uint16_t(command));
        }
    }
    // Nobody here takes this data, so the device is to be told to close its end. The maintenance
    // loop uses the record's session and connection numbers; the text, 5 letters and a terminator,
    // is just a filler.
    RecordQueueAppend(s.closeNotices, "CLOSE", 6, session, uint16_t(channel), 0);
    return 0;
}

// The mapping keeps its listener and loses its session, so the maintenance loop opens a new one.
// Connections are marked and not erased, because the select loop may be using them at this moment.
void onSessionEnded(int session, int reason)
{
    Service &s = service();
    {
        std::lock_guard<std::mutex> g(s.connectionLock);
        for (auto &c : s.connections)
            if (c->session == session)
                c->closing = 1;
    }
    std::lock_guard<std::mutex> g(s.mappingLock);
    for (auto &m : s.mappings) {
        if (m->session == session) {
            m->session = 0;
            m->lastFailure = reason;
        }
    }
}

// Gives -2 without a server address or an answer, -1 for a malformed reply, 0 when the field at
// 104 is zero, else the length of the reply.
int queryId(const char *id, unsigned char *reply, int size)
{
    sockaddr_in server;
    if (!P2pLinkServerAddress(&server))
        return -2;
    const int n = P2pExchangeIdQuery(server, id, reply, size, 2000, &service().running);
    if (n < 0)
        return -2;
    if (n < 148 || P2pGet16(reply) != P2P_MAGIC || P2pGet16(reply + 2) != P2P_ID_REPLY)
        return -1;
    // The reply is 148 fixed bytes and then as many as the field at 144 says. A reply of 200 bytes
    // can hold 52; a field of 53 is refused, so P2pResolveId may copy that many.
    if (148 + P2pGet16(reply + 144) > n)
        return -1;
    return P2pGet16(reply + 104) == 0 ? 0 : n;
}

} // namespace

void P2pStartService(const char *serverAddress, unsigned short serverPort, const char *key)
{
    Service &s = service();
    if (s.running)
        return;
    P2pSeedRandom();
    s.stats.reset();
    P2pSessionCallbacks cb{};
    cb.ended = onSessionEnded;
    cb.framedData = onFramedData;
    P2pStartServerLink(serverAddress, serverPort, nullptr, 0, &cb);
    P2pSetSessionRetryLimit(5);
    P2pSetKey(key);
    if (!s.closeNotices)
        s.closeNotices = RecordQueueCreate(20480);
    // Set before the threads start, since both loops test it first and would end at once. The
    // close notice queue must exist by then too, as the maintenance loop reads it.
    s.running = true;
    StartThread(&s.maintenance, P2pMaintenanceLoop, nullptr);
    StartThread(&s.selector, P2pSelectLoop, nullptr);
    s.started = true;
}

int P2pServiceRunning() { return service().running ? 1 : 0; }

int P2pIsPeerId(const char *id)
{
    if (!id || !*id)
        return -1;
    unsigned char reply[1500];
    const int r = queryId(id, reply, sizeof(reply));
    return r > 0 ? 1 : r;
}

int P2pResolveId(const char *id, void *info, int infoSize, char *address, int addressSize)
{
    if (!id || !*id)
        return -1;
    unsigned char reply[1500];
    const int r = queryId(id, reply, sizeof(reply));
    if (r <= 0)
        return r;
    const int infoLength = P2pGet16(reply + 144);
    // Copied whole or not at all: a buffer too small stays as it was, and the call still returns
    // 1.
    if (info && infoLength > 0 && infoLength <= infoSize)
        memcpy(info, reply + 148, size_t(infoLength));
    if (address && addressSize > 0) {
        char text[37];
        P2pFieldText(text, sizeof(text), reply + 108, 36);
        char addr[37];
        unsigned port = 0;
        if (sscanf(text, "%36[0-9,.]:%u", addr, &port) == 2)
            P2pCopyText(address, size_t(addressSize), addr);
    }
    return 1;
}

uint16_t P2pTakeConnectionId()
{
    std::atomic<uint16_t> &last = service().lastConnectionId;
    uint16_t old = last.load(), next;
    do {
        // Ids run from 1 to 65534 and start again at 1. 0 is left out because deliver() treats
        // channel 0 as raw data, which would not reach onFramedData.
        next = (old >= 65534) ? 1 : uint16_t(old + 1);
    } while (!last.compare_exchange_weak(old, next));
    return next;
}

int P2pConnectionCount() { return service().connectionCount; }

void P2pFailConnectionQueues(int count) { g_failQueues = std::max(0, count); }

// Returns the local port, 0 when another mapping has it, or -1 without a device id or a listener.
// With localPort 0 it tries up to 100 random ports. No session is opened here; the maintenance
// loop does that on a later pass.
int P2pOpenMapping(const char *deviceId, unsigned short devicePort, unsigned short localPort)
{
    Service &s = service();
    if (!deviceId)
        return -1;
    {
        std::lock_guard<std::mutex> g(s.mappingLock);
        for (auto &m : s.mappings)
            if (localPort != 0 && m->localPort == localPort)
                return 0;
    }
    auto m = std::make_unique<P2pMapping>();
    // Only this host may use a mapping: the listener takes connections on 127.0.0.1 alone.
    if (localPort != 0) {
        m->listener = P2pListenTcp(localPort, "127.0.0.1");
        m->localPort = localPort;
    } else {
        P2pSeedRandom();
        for (int i = 0; i < 100 && m->listener <= 0; ++i) {
            const unsigned short port = uint16_t(P2pRandomRange(2000, 65535));
            bool taken = false;
            {
                std::lock_guard<std::mutex> g(s.mappingLock);
                for (auto &other : s.mappings)
                    taken |= other->localPort == port;
            }
            if (!taken)
                m->listener = P2pListenTcp(port, "127.0.0.1");
            if (m->listener > 0)
                m->localPort = port;
            else
                PreciseSleep(1000);
        }
    }
    if (m->listener <= 0)
        return -1;
    P2pSetBlocking(m->listener, 0);
    P2pCopyText(m->deviceId, sizeof(m->deviceId), deviceId);
    P2pCopyText(m->targetHost, sizeof(m->targetHost), "127.0.0.1");
    m->targetPort = devicePort;
    m->stats.reset();
    const int port = m->localPort;
    std::lock_guard<std::mutex> g(s.mappingLock);
    // Checked again because the lock was free while the listener was opened, and another call may
    // have added the same port meanwhile.
    for (auto &other : s.mappings) {
        if (other->localPort == port) {
            P2pCloseSocket(&m->listener);
            return 0;
        }
    }
    s.mappings.push_front(std::move(m));
    return port;
}

int P2pGetMappingState(unsigned short localPort, P2pMappingState *state)
{
    Service &s = service();
    int session;
    int failure;
    {
        std::lock_guard<std::mutex> g(s.mappingLock);
        P2pMapping *found = nullptr;
        for (auto &m : s.mappings)
            if (m->localPort == localPort)
                found = m.get();
        if (!found)
            return -1;
        session = found->session;
        failure = found->lastFailure;
    }
    if (session <= 0) {
        // The reason stays until the next attempt clears it, so 0 here means that no session has
        // ended since then.
        switch (failure) {
        case P2P_END_LOST:
        case P2P_END_GOODBYE:
            return -3;
        case P2P_END_UNREACHABLE:
            return -2;
        case P2P_END_REFUSED:
            return -4;
        default:
            return 0;
        }
    }
    P2pMappingState st;
    // Asked with a copy of the number, after the mapping lock is released.
    const int r = P2pSessionState(session, &st);
    if (r <= 0)
        return r;
    if (state) {
        *state = st;
        // Both values are handed out one lower than the session holds them, so 1 becomes 0.
        state->peerNat -= 1;
        state->ownNat -= 1;
    }
    return 1;
}

void P2pCloseMapping(unsigned short localPort)
{
    Service &s = service();
    std::unique_ptr<P2pMapping> found;
    {
        std::lock_guard<std::mutex> g(s.mappingLock);
        for (auto it = s.mappings.begin(); it != s.mappings.end(); ++it) {
            if ((*it)->localPort == localPort) {
                // Taken out of the list under the lock but closed after it, because onSessionEnded
                // takes the same lock when a session ends.
                found = std::move(*it);
                s.mappings.erase(it);
                break;
            }
        }
    }
    if (!found)
        return;
    P2pCloseSocket(&found->listener);
    if (found->session > 0)
        P2pCloseSession(found->session);
}

int P2pGetTrafficStats(unsigned short localPort, P2pTrafficStats *stats)
{
    Service &s = service();
    if (!stats)
        return -1;
    // Port 0 stands for the whole service, including traffic of mappings closed since the start.
    if (localPort == 0) {
        s.stats.fill(stats);
        return 0;
    }
    std::lock_guard<std::mutex> g(s.mappingLock);
    for (auto &m : s.mappings) {
        if (m->localPort == localPort) {
            m->stats.fill(stats);
            return 0;
        }
    }
    return -1;
}

int P2pStopService()
{
    Service &s = service();
    if (!s.running)
        return 1;
    s.running = false;
    // Both loops must have ended before the lists are emptied, since the select loop uses
    // connections without holding the lock. The lock below is still needed, as session threads can
    // call in until their sessions are closed.
    WaitThreadEnd(&s.maintenance);
    WaitThreadEnd(&s.selector);
    {
        std::lock_guard<std::mutex> g(s.connectionLock);
        s.connections.clear();
        s.connectionCount = 0;
    }
    std::list<std::unique_ptr<P2pMapping>> mappings;
    {
        std::lock_guard<std::mutex> g(s.mappingLock);
        mappings.swap(s.mappings);
    }
    for (auto &m : mappings) {
        P2pCloseSocket(&m->listener);
        if (m->session > 0)
            P2pCloseSession(m->session);
    }
    // The link holds the callbacks that append to closeNotices, so it is stopped before that queue
    // is freed.
    P2pStopServerLink();
    RecordQueueFree(s.closeNotices);
    s.closeNotices = nullptr;
    return 1;
}

void P2pSetLanSearchTargets(const char *addresses, unsigned short port)
{
    Service &s = service();
    std::lock_guard<std::mutex> g(s.lanLock);
    // Null goes back to the built-in multicast and broadcast targets, and port 0 to the default
    // port.
    s.lanTargetsSet = addresses != nullptr;
    s.lanTargets = addresses ? addresses : "";
    s.lanPort = port ? port : uint16_t(P2P_LAN_SEARCH_PORT);
}

int P2pLanSearch(char *buffer, int size)
{
    Service &s = service();
    int sock = P2pBindUdp(0);
    if (sock <= 0)
        return -1;
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    // A multicast TTL of 1 keeps the request on the local network, as routers do not pass it on.
    unsigned char ttl = 1;
    setsockopt(sock, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    std::string targets;
    unsigned short port;
    bool custom;
    {
        std::lock_guard<std::mutex> g(s.lanLock);
        custom = s.lanTargetsSet;
        targets = s.lanTargets;
        port = s.lanPort;
    }
    unsigned char request[102] = {};
    P2pPutN16(request, 0x1000);
    if (custom) {
        // P2pSplit gets a writable, terminated copy of the list.
        std::vector<char> list(targets.begin(), targets.end());
        list.push_back('\0');
        char *parts[32];
        const int n = P2pSplit(list.data(), ',', parts, 32);
        for (int i = 0; i < n; ++i)
            if (P2pIsDottedAddress(parts[i]))
                P2pSendToHost(sock, request, sizeof(request), parts[i], port);
    } else {
        ip_mreq group{};
        inet_pton(AF_INET, "239.255.255.255", &group.imr_multiaddr);
        group.imr_interface.s_addr = htonl(INADDR_ANY);
        setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group));
        P2pSendToHost(sock, request, sizeof(request), "239.255.255.255", port);
        char local[512];
        P2pLocalAddresses(local, sizeof(local));
        char *parts[32];
        const int n = P2pSplit(local, ',', parts, 32);
        for (int i = 0; i < n; ++i) {
            unsigned a, b, c, d;
            if (sscanf(parts[i], "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || strcmp(parts[i], "127.0.0.1") == 0)
                continue;
            char broadcast[20];
            snprintf(broadcast, sizeof(broadcast), "%u.%u.%u.255", a, b, c);
            P2pSendToHost(sock, request, sizeof(request), broadcast, port);
        }
    }
    if (buffer && size > 0)
        buffer[0] = '\0';
    int count = 0;
    std::string found;
    // A timeout, a reply of another kind and a repeated device each use up one of the 100 rounds,
    // so the search ends however much arrives.
    for (int round = 0; round < 100; ++round) {
        unsigned char reply[1500];
        sockaddr_in from{};
        const int n = P2pRecvFrom(sock, reply, sizeof(reply) - 1, &from, 10000);
        if (n < 3 || P2pGetN16(reply) != 0x2000)
            continue;
        char uuid[128];
        P2pFieldText(uuid, sizeof(uuid), reply + 2, size_t(n - 2));
        char key[160];
        // A device can answer more than once, as the request goes to several targets. The comma in
        // the key keeps uuid=ab from matching a listed uuid=abc.
        snprintf(key, sizeof(key), "uuid=%s,", uuid);
        if (found.find(key) != std::string::npos)
            continue;
        char address[16];
        P2pAddressText(from, address, sizeof(address));
        char line[200];
        snprintf(line, sizeof(line), "uuid=%s,ip=%s\n", uuid, address);
        // The sum must stay below size to leave room for the terminator: with a size of 64 and 40
        // bytes listed, a line of 23 fits and one of 24 ends the search. Thus the buffer holds
        // whole lines.
        if (!buffer || int(found.size() + strlen(line)) >= size)
            break;
        found += line;
        memcpy(buffer, found.c_str(), found.size() + 1);
        ++count;
    }
    P2pCloseSocket(&sock);
    return count;
}
