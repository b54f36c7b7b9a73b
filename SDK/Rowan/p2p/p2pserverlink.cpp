/*
 * Keeps one UDP link to a server alive from a background thread. Each pass of the loop takes at
 * most one step, from server list to NAT probe, registration, report, keepalive and user data,
 * then waits for a datagram and hands it to P2pLinkHandleDatagram, whose handlers set the times
 * and states that choose the next step. The threads share a single LinkState, with atomics for
 * flags and counters and a recursive lock for texts and tables. Starting resets that state before
 * the thread exists, and stopping ends the thread before the socket is closed.
 */
#include "p2pserverlink.h"

#include "p2psession.h"
#include "p2putil.h"
#include "udpstream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The public address and port and rtt are filled from this server's probe reply and stay zero
// until it comes.
struct ServerEntry {
    char address[16];
    uint16_t port;
    uint16_t publicPort;
    char publicAddress[16];
    int rtt;
};

struct LinkState {
    std::atomic<bool> running{false};
    std::atomic<int> sock{0};
    std::atomic<unsigned> localPort{0};
    P2pThread thread{0};
    std::atomic<int> lastReply{0};
    // Keepalives sent since the last reply. The count stretches the gap between keepalives, ends
    // the online state above 3 and permits a new address lookup from 10.
    std::atomic<int> unanswered{0};
    std::atomic<int> interval{30};
    char ownId[100] = {};
    char serverAddress[100] = {};
    unsigned serverPort = 0;
    sockaddr_in server{};
    bool resolved = false;
    bool forceResolve = false;
    int lastResolve = 0;
    ServerEntry table[P2P_MAX_SERVERS] = {};
    int tableCount = 0;
    int listTime = 0;
    // 0 is not measured yet, -1 measured without an answer, 1 a reported public address that is
    // local, 2 to 4 the natProbe socket that was answered, 5 public ports that differ between
    // servers. Only 0 lets the loop run natProbe.
    std::atomic<int> natClass{0};
    int probeReplies = 0;
    char publicList[100] = {};
    char key[32] = {};
    std::atomic<bool> keyRefused{false};
    int regInterval = 0;
    int lastRegReply = 0;
    // -1 waits for the first registration reply, 0 makes P2pGetLinkState return -3, and a value
    // above 0 allows keepalives and user data.
    std::atomic<int> regState{1};
    int reportInterval = 0;
    int lastReport = 0;
    std::atomic<bool> incomingAllowed{true};
    int lastUserDataReply = 0;
    unsigned char userData[1024] = {};
    int userDataLength = 0;
    int last1012 = 0, last1014 = 0, last1021 = 0, last1008 = 0;
    uint32_t registerRandom = 0, reportRandom = 0;
    std::atomic<int> requestCounter{1};
    P2pSessionCallbacks callbacks{};
    std::atomic<int> retryLimit{5};
    std::string reportHost;
    // Texts and tables read by other threads.
    mutable std::recursive_mutex lock;
};

LinkState &link()
{
    static LinkState *s = new LinkState; // lives for the process
    return *s;
}

int now() { return P2pSeconds(); }

// True when `interval` seconds passed since `then`, or the clock went back.
bool due(int then, int interval)
{
    // With then at 100 and interval 10, 109 is not due, 110 is, and so is 99, so a clock set back
    // cannot stall a step.
    const int t = now();
    return t < then || t - then >= interval;
}

void sendToServer(const unsigned char *m, size_t length)
{
    LinkState &l = link();
    if (l.sock > 0 && l.resolved)
        P2pSendTo(l.sock, m, length, l.server);
}

// Unforced, it keeps the current address until 10 keepalives have gone unanswered and 60 seconds
// have passed since the last try. The result says whether an address is known, so a failed lookup
// still gives true when an older one exists.
bool resolve(bool force)
{
    LinkState &l = link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    if (!force) {
        if (l.unanswered < 10)
            return l.resolved;
        if (now() >= l.lastResolve && now() - l.lastResolve < 60)
            return l.resolved;
    }
    // Set before the lookup, so a failed try also starts the 60 seconds.
    l.lastResolve = now();
    sockaddr_in a;
    if (!P2pFillAddress(&a, l.serverAddress, l.serverPort))
        return l.resolved;
    l.server = a;
    l.resolved = true;
    // The empty table sends the loop back to the list request, and the NAT class and public
    // addresses are then measured anew.
    l.tableCount = 0;
    l.natClass = 0;
    l.probeReplies = 0;
    l.publicList[0] = '\0';
    return true;
}

void sendServerListRequest()
{
    unsigned char m[12] = {};
    P2pPutHeader(m, P2P_LIST_REQUEST);
    P2pPut32(m + 4, uint32_t(now()));
    P2pPut16(m + 8, 1);
    P2pPut16(m + 10, 50);
    sendToServer(m, sizeof(m));
}

// The send time travels in the probe and returns in the reply, so handleProbeReply gets the round
// trip without a record of pending probes.
void sendProbe(const ServerEntry &e)
{
    unsigned char m[12] = {};
    P2pPutHeader(m, P2P_PROBE);
    P2pTime t;
    P2pNow(&t);
    P2pPut32(m + 4, uint32_t(t.sec));
    P2pPut32(m + 8, uint32_t(t.usec));
    sockaddr_in to;
    if (link().sock > 0 && P2pFillAddress(&to, e.address, e.port))
        P2pSendTo(link().sock, m, sizeof(m), to);
}

// Needs a filled table, since entry 0 is the fallback. Differing public ports settle the class at
// once, for example 40000 and 40001 give 5; otherwise three new sockets ask the server and the
// class depends on which of them is answered.
void natProbe()
{
    LinkState &l = link();
    ServerEntry picked;
    sockaddr_in server;
    {
        std::lock_guard<std::recursive_mutex> g(l.lock);
        int firstPort = -1;
        bool differ = false;
        for (int i = 0; i < l.tableCount; ++i) {
            if (l.table[i].publicPort == 0)
                continue;
            if (firstPort < 0)
                firstPort = l.table[i].publicPort;
            else if (l.table[i].publicPort != firstPort)
                differ = true;
        }
        if (differ) {
            l.natClass = 5;
            return;
        }
        char serverText[16];
        P2pAddressText(l.server, serverText, sizeof(serverText));
        int best = -1;
        for (int i = 0; i < l.tableCount; ++i) {
            const ServerEntry &e = l.table[i];
            // The current server is passed over so that the probe names another one; if no other
            // entry has a measured round trip, entry 0 is used.
            const bool same = strcmp(e.address, serverText) == 0 && e.port == ntohs(l.server.sin_port);
            if (same || e.rtt <= 0)
                continue;
            if (best < 0 || e.rtt < l.table[best].rtt)
                best = i;
        }
        picked = l.table[best < 0 ? 0 : best];
        server = l.server;
    }
    int socks[3];
    for (int &s : socks)
        s = P2pBindUdp(0);
    sockaddr_in pickedAddr;
    const bool haveAddr = P2pFillAddress(&pickedAddr, picked.address, picked.port) == 1;
    for (int i = 0; i < 3 && haveAddr; ++i) {
        if (socks[i] <= 0)
            continue;
        // Before asking, socket 1 writes to the port after the picked server's and socket 2 to
        // that very port, while socket 0 has sent it nothing. The sockets thus differ in their
        // earlier traffic to that host.
        if (i == 1)
            P2pSendToHost(socks[1], "HELLO", 6, picked.address, picked.port + 1u);
        if (i == 2)
            P2pSendToHost(socks[2], "HELLO", 6, picked.address, picked.port);
        unsigned char m[24] = {};
        P2pPutHeader(m, P2P_NAT_PROBE);
        P2pCopyText(reinterpret_cast<char *>(m + 4), 16, picked.address);
        P2pPut16(m + 20, picked.port);
        P2pPut16(m + 22, uint16_t(i));
        P2pSendTo(socks[i], m, sizeof(m), server);
    }
    int found = 0;
    for (int pass = 0; pass < 5 && haveAddr; ++pass) {
        pollfd fds[3];
        for (int i = 0; i < 3; ++i)
            fds[i] = pollfd{socks[i] > 0 ? socks[i] : -1, POLLIN, 0};
        const int r = poll(fds, 3, 100);
        if (r < 0) {
            PreciseSleep(10000);
            continue;
        }
        for (int i = 0; i < 3 && found != 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            unsigned char buf[64];
            sockaddr_in from;
            const int n = P2pRecvFrom(socks[i], buf, sizeof(buf), &from, 0);
            // Only the servers take part in the probe.
            const bool fromServers = from.sin_addr.s_addr == pickedAddr.sin_addr.s_addr ||
                                     from.sin_addr.s_addr == server.sin_addr.s_addr;
            if (n >= 2 && P2pGet16(buf) == P2P_MAGIC && fromServers) {
                // Sockets 0, 1 and 2 stand for classes 2, 3 and 4, and the lowest wins: answers on
                // sockets 2 and 1 give 3.
                const int c = i + 2;
                if (found == 0 || c < found)
                    found = c;
            }
        }
    }
    for (int &s : socks)
        P2pCloseSocket(&s);
    // -1 instead of 0 when nothing answered, because 0 would make the loop probe again on its next
    // pass.
    l.natClass = found ? found : -1;
}

// Uses the keyed form when a key is set, else the plain one. The gap is at least 5 seconds plus
// the unanswered count, so 8 seconds after three misses. A call that is too early or meets a
// refused key returns without raising the count.
void sendKeepAlive()
{
    LinkState &l = link();
    char id[100];
    char key[32];
    {
        std::lock_guard<std::recursive_mutex> g(l.lock);
        memcpy(id, l.ownId, sizeof(id));
        memcpy(key, l.key, sizeof(key));
    }
    id[99] = '\0';
    key[31] = '\0';
    const int wait = 5 + l.unanswered;
    if (key[0]) {
        if (l.keyRefused || !due(l.last1012, wait))
            return;
        unsigned char m[160] = {};
        P2pPutHeader(m, P2P_KEEPALIVE_KEY);
        P2pPut32(m + 4, uint32_t(now()));
        P2pPut32(m + 8, P2pRandomRange(1, 0xFFFFFFFFu));
        P2pPut32(m + 12, P2pRandomRange(1, 0xFFFFFFFFu));
        memcpy(m + 16, key, 32);
        P2pScrambleField(m, 16, 32);
        const size_t idLen = strlen(id) + 1;
        memcpy(m + 48, id, idLen);
        sendToServer(m, 48 + idLen);
        l.last1012 = now();
    } else {
        if (!due(l.last1021, wait))
            return;
        unsigned char m[128] = {};
        P2pPutHeader(m, P2P_KEEPALIVE);
        P2pPut32(m + 4, uint32_t(now()));
        P2pPut32(m + 8, uint32_t(P2pProtocolVersion()));
        P2pPut32(m + 12, uint32_t(l.natClass.load()));
        const int idLen = int(strlen(id)) + 1;
        // Rounds up to whole 8-byte blocks: an id of 20 characters is 21 bytes with its terminator
        // and becomes 24. The longest id gives 104, which still fits behind the first 20 bytes.
        const int scrambled = (idLen + 7) / 8 * 8;
        P2pPut32(m + 16, uint32_t(scrambled));
        memcpy(m + 20, id, size_t(idLen));
        P2pScrambleField(m, 20, size_t(scrambled));
        sendToServer(m, size_t(20 + scrambled));
        l.last1021 = now();
    }
    l.unanswered++;
}

// The random number goes out twice, plain at byte 12 and as scrambled text at byte 16, and is kept
// for checkEcho. The 10-second gap keeps the loop from resending on each pass while a reply is
// pending.
void sendRegistration()
{
    LinkState &l = link();
    if (!due(l.last1014, 10))
        return;
    unsigned char m[160] = {};
    P2pPutHeader(m, P2P_REGISTER);
    P2pPut32(m + 4, uint32_t(now()));
    P2pPut32(m + 8, uint32_t(P2pProtocolVersion()));
    l.registerRandom = P2pRandomRange(1, 16777214);
    P2pPut32(m + 12, l.registerRandom);
    snprintf(reinterpret_cast<char *>(m + 16), 20, "%u", l.registerRandom);
    P2pScrambleField(m, 16, 20);
    std::lock_guard<std::recursive_mutex> g(l.lock);
    const size_t idLen = strlen(l.ownId) + 1;
    memcpy(m + 36, l.ownId, idLen);
    sendToServer(m, 36 + idLen);
    l.last1014 = now();
}

void sendReport()
{
    LinkState &l = link();
    // Set before the host is checked, so that a missing host also waits out the interval;
    // otherwise this step would stay due and hold back the keepalives.
    l.lastReport = now();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    if (l.reportHost.empty())
        return;
    unsigned char m[512] = {};
    P2pPutHeader(m, P2P_REPORT);
    P2pPut32(m + 4, uint32_t(now()));
    P2pPut32(m + 8, uint32_t(P2pProtocolVersion()));
    l.reportRandom = P2pRandomRange(1, 0xFFFFFFFFu);
    P2pPut32(m + 12, l.reportRandom);
    char server[16];
    P2pAddressText(l.server, server, sizeof(server));
    char text[400];
    snprintf(text, sizeof(text), "%s|%s|%s|%u", l.ownId, l.serverAddress, server, l.serverPort);
    const int len = int(strlen(text)) + 1;
    const int scrambled = (len + 7) / 8 * 8;
    memcpy(m + 16, text, size_t(len));
    P2pScrambleField(m, 16, size_t(scrambled));
    if (l.sock > 0)
        P2pSendToHost(l.sock, m, size_t(16 + scrambled), l.reportHost.c_str(), P2P_REPORT_PORT);
}

// The loop repeats this, at least 2 seconds apart, until a reply arrives, and again 1200 seconds
// after that reply.
void sendUserData()
{
    LinkState &l = link();
    if (!due(l.last1008, 2))
        return;
    std::lock_guard<std::recursive_mutex> g(l.lock);
    unsigned char m[108 + 1024] = {};
    P2pPutHeader(m, P2P_USER_DATA);
    P2pCopyText(reinterpret_cast<char *>(m + 4), 100, l.ownId);
    P2pPut32(m + 104, uint32_t(l.userDataLength));
    memcpy(m + 108, l.userData, size_t(l.userDataLength));
    sendToServer(m, size_t(108 + l.userDataLength));
    l.last1008 = now();
}

void keepAliveReply(int interval)
{
    LinkState &l = link();
    if (interval >= 1 && interval <= 120)
        l.interval = interval;
    // After a silence longer than the interval plus 30 seconds, 60 at the default, user data
    // counts as unacknowledged and is sent again. The test must come before lastReply is
    // overwritten below.
    if (l.lastReply != 0 && now() - l.lastReply > l.interval + 30)
        l.lastUserDataReply = 0;
    l.lastReply = now();
    l.unanswered = 0;
}

// Files the reported public address and the round trip under the sender's table entry. The first
// reply after a lookup also makes its sender the link's server, so the quickest one wins.
void handleProbeReply(const unsigned char *m, int length, const sockaddr_in &from)
{
    if (length < 32)
        return;
    LinkState &l = link();
    char publicAddress[16];
    P2pFieldText(publicAddress, sizeof(publicAddress), m + 4, 16);
    const uint16_t publicPort = P2pGet16(m + 20);
    const P2pTime echoed{int32_t(P2pGet32(m + 24)), int32_t(P2pGet32(m + 28))};
    const int rtt = int(P2pElapsedUs(echoed));
    if (l.natClass <= 0 && P2pIsLocalAddress(publicAddress))
        l.natClass = 1;
    std::lock_guard<std::recursive_mutex> g(l.lock);
    char sender[16];
    P2pAddressText(from, sender, sizeof(sender));
    // Entries are told apart by address and port (several servers may share an address); a reply from
    // an unlisted port of a listed address updates the entries of that address.
    bool exact = false;
    for (int i = 0; i < l.tableCount; ++i)
        exact |= strcmp(l.table[i].address, sender) == 0 && l.table[i].port == ntohs(from.sin_port);
    for (int i = 0; i < l.tableCount; ++i) {
        if (strcmp(l.table[i].address, sender) != 0 || (exact && l.table[i].port != ntohs(from.sin_port)))
            continue;
        P2pCopyText(l.table[i].publicAddress, 16, publicAddress);
        l.table[i].publicPort = publicPort;
        l.table[i].rtt = rtt;
    }
    if (publicAddress[0]) {
        std::string entry = std::string(publicAddress) + ",";
        const std::string list = l.publicList;
        // The comma put in front keeps an address from matching as the tail of a longer one. An
        // address that no longer fits is left out whole, not cut.
        const bool known = ("," + list).find("," + entry) != std::string::npos;
        if (!known && list.size() + entry.size() < sizeof(l.publicList))
            P2pCopyText(l.publicList, sizeof(l.publicList), (list + entry).c_str());
    }
    if (++l.probeReplies == 1) {
        l.server = from;
        P2pCopyText(l.serverAddress, sizeof(l.serverAddress), sender);
        l.serverPort = ntohs(from.sin_port);
        if (!l.ownId[0]) {
            // With no id yet, the link makes one from the MD5 of public address, port, round trip
            // and time. A P2P_OWN_ID message can still replace it.
            char text[128];
            snprintf(text, sizeof(text), "%s:%d:%d:%d", publicAddress, publicPort, rtt, now());
            P2pMd5Hex(text, strlen(text), l.ownId);
        }
    }
}

// Replaces the whole table and probes each valid entry at once. If no line is valid the table
// stays empty and the loop asks again.
void handleServerList(const unsigned char *m, int length)
{
    if (length < 20)
        return;
    const uint32_t textLength = P2pGet32(m + 16);
    const uint32_t scrambled = (textLength + 7) / 8 * 8;
    // The 2048 limit also covers a length near the top of 32 bits, whose rounding above wraps to a
    // small number. A text of 21 bytes takes 24 scrambled ones, so the datagram must hold at least
    // 44.
    if (textLength == 0 || textLength > 2048 || 20 + scrambled > uint32_t(length))
        return;
    unsigned char copy[2048 + 24];
    memcpy(copy, m, 20 + scrambled);
    P2pUnscrambleField(copy, 20, scrambled);
    char text[2049];
    P2pFieldText(text, sizeof(text), copy + 20, textLength);
    char *lines[P2P_MAX_SERVERS + 1];
    const int n = P2pSplit(text, '\n', lines, P2P_MAX_SERVERS + 1);
    LinkState &l = link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    l.tableCount = 0;
    for (int i = 0; i < n && l.tableCount < P2P_MAX_SERVERS; ++i) {
        char address[16];
        unsigned port = 0;
        if (sscanf(lines[i], "%15[0-9,.]:%u", address, &port) != 2 || port == 0 || port > 65535)
            continue;
        ServerEntry &e = l.table[l.tableCount++];
        memset(&e, 0, sizeof(e));
        P2pCopyText(e.address, sizeof(e.address), address);
        e.port = uint16_t(port);
        sendProbe(e);
    }
    l.listTime = now();
}

// Ties a reply to the latest request by comparing both forms of its random number. It unscrambles
// a copy, so the caller's bytes stay as they came.
bool checkEcho(unsigned char *m, int length, uint32_t expected)
{
    if (length < 36)
        return false;
    unsigned char copy[40] = {};
    memcpy(copy, m, 36);
    P2pUnscrambleField(copy, 16, 20);
    char text[21];
    P2pFieldText(text, sizeof(text), copy + 16, 20);
    char want[21];
    snprintf(want, sizeof(want), "%u", expected);
    return P2pGet32(m + 12) == expected && strcmp(text, want) == 0;
}

// The first due step in the order below is taken, so an unanswered earlier one holds back those
// after it. A pass ends as soon as a datagram arrives, which is why the senders keep minimum gaps
// of their own.
void *P2pServerLinkLoop(void *)
{
    LinkState &l = link();
    while (l.running && !resolve(true)) {
        for (int i = 0; i < 20 && l.running; ++i)
            PreciseSleep(100000);
    }
    unsigned char buf[2048];
    while (l.running) {
        resolve(l.forceResolve);
        l.forceResolve = false;
        int count;
        {
            std::lock_guard<std::recursive_mutex> g(l.lock);
            count = l.tableCount;
        }
        // The steps after the NAT probe send the id, so while there is none the pass sends nothing
        // and just listens.
        bool idEmpty;
        {
            std::lock_guard<std::recursive_mutex> g(l.lock);
            idEmpty = l.ownId[0] == '\0';
        }
        if (count == 0) {
            sendServerListRequest();
        } else if (l.probeReplies >= 2 && l.natClass == 0) {
            natProbe();
        } else if (idEmpty) {
        } else if (l.regInterval > 0 && (l.lastRegReply == 0 || due(l.lastRegReply, l.regInterval))) {
            sendRegistration();
        } else if (l.reportInterval > 0 && (l.lastReport == 0 || due(l.lastReport, l.reportInterval))) {
            sendReport();
        } else if (l.regState > 0 && (l.lastReply == 0 || due(l.lastReply, l.interval))) {
            sendKeepAlive();
        } else if (l.regState > 0 && l.userDataLength > 0 && due(l.lastUserDataReply, 1200)) {
            sendUserData();
        }
        // Wait up to 2 s for one datagram, in short steps so a stop is seen at once.
        for (int step = 0; step < 20 && l.running; ++step) {
            sockaddr_in from{};
            const int sock = l.sock;
            if (sock <= 0)
                break;
            const int n = P2pRecvFrom(sock, buf, sizeof(buf), &from, 100000);
            if (n > 0) {
                P2pLinkHandleDatagram(buf, n, from);
                break;
            }
        }
    }
    return nullptr;
}

} // namespace

void P2pPutHeader(unsigned char *m, uint16_t type)
{
    P2pPut16(m, P2P_MAGIC);
    P2pPut16(m + 2, type);
}

// The cipher key is the first 16 bytes of the message itself. They must be final before the call
// and unchanged afterwards, and offset must be at least 16, or the receiver derives another key.
void P2pScrambleField(unsigned char *m, size_t offset, size_t size)
{
    unsigned char key[16];
    memcpy(key, m, 16);
    P2pTeaEncipherBlocks(m + offset, int(size), key);
}

void P2pUnscrambleField(unsigned char *m, size_t offset, size_t size)
{
    unsigned char key[16];
    memcpy(key, m, 16);
    P2pTeaDecipherBlocks(m + offset, int(size), key);
}

// Address and port must both match. Table entries count as well as the current server, because
// probe replies come from servers that are not chosen yet.
bool P2pLinkIsServer(const sockaddr_in &from)
{
    LinkState &l = link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    if (l.resolved && P2pSameAddress(from, l.server))
        return true;
    char sender[16];
    P2pAddressText(from, sender, sizeof(sender));
    for (int i = 0; i < l.tableCount; ++i)
        if (l.table[i].port == ntohs(from.sin_port) && strcmp(l.table[i].address, sender) == 0)
            return true;
    return false;
}

void P2pLinkHandleDatagram(const unsigned char *m, int length, const sockaddr_in &from)
{
    if (length < 4 || P2pGet16(m) != P2P_MAGIC)
        return;
    LinkState &l = link();
    const uint16_t type = P2pGet16(m + 2);
    const bool fromServer = P2pLinkIsServer(from);
    if (type == P2P_REPORT_REPLY) {
        // Only the report host answers reports.
        sockaddr_in host;
        std::string name;
        {
            std::lock_guard<std::recursive_mutex> g(l.lock);
            name = l.reportHost;
        }
        if (name.empty() || !P2pFillAddress(&host, name.c_str(), P2P_REPORT_PORT) || !P2pSameAddress(host, from))
            return;
    } else if (!fromServer) {
        return;
    }
    // Handlers unscramble in place, so they work on a copy. Bytes beyond 2048 are dropped, and
    // handlers get the shortened length.
    unsigned char copy[2048];
    const int n = std::min(length, int(sizeof(copy)));
    memcpy(copy, m, size_t(n));
    switch (type) {
    case P2P_PROBE_REPLY:
        handleProbeReply(copy, n, from);
        break;
    case P2P_KEEPALIVE_REPLY_OLD:
    case P2P_KEEPALIVE_REPLY:
        if (n >= 8)
            keepAliveReply(int(P2pGet32(copy + 4)));
        break;
    case P2P_KEEPALIVE_KEY_REPLY: {
        if (n < 48)
            return;
        if (P2pGet32(copy + 4) == 0) {
            l.keyRefused = true;
            return;
        }
        const int serverTime = int(P2pGet32(copy + 12));
        // With now() at 1000 the stamp must lie between 990 and 1000, so a reply that arrives late
        // does not count.
        if (serverTime > now() || now() - serverTime > 10)
            return;
        P2pUnscrambleField(copy, 16, 32);
        char key[33];
        P2pFieldText(key, sizeof(key), copy + 16, 32);
        {
            std::lock_guard<std::recursive_mutex> g(l.lock);
            if (strncmp(key, l.key, 32) != 0)
                return;
        }
        keepAliveReply(int(P2pGet32(copy + 8)));
        break;
    }
    case P2P_SESSION_REQUEST:
    case P2P_SESSION_STATE:
        P2pSessionHandleServerMessage(copy, n, from);
        break;
    case P2P_OWN_ID:
        if (n > 4) {
            std::lock_guard<std::recursive_mutex> g(l.lock);
            P2pFieldText(l.ownId, sizeof(l.ownId), copy + 4, size_t(std::min(n - 4, 100)));
        }
        break;
    case P2P_USER_DATA_REPLY:
        l.lastUserDataReply = now();
        break;
    case P2P_ID_REPLY: {
        if (n < 148 || !l.callbacks.idReply)
            return;
        const int infoLength = P2pGet16(copy + 144);
        if (148 + infoLength > n)
            return;
        char id[100], address[36];
        P2pFieldText(id, sizeof(id), copy + 4, 100);
        P2pFieldText(address, sizeof(address), copy + 108, 36);
        // The callback runs on the thread that passed in the datagram, and its info pointer leads
        // into the local copy, so it must copy what it keeps.
        l.callbacks.idReply(id, P2pGet16(copy + 104), address, copy + 148, infoLength);
        break;
    }
    case P2P_REGISTER_REPLY:
        if (checkEcho(copy, n, l.registerRandom)) {
            l.regState = int(P2pGet32(copy + 4));
            l.regInterval = int(P2pGet32(copy + 8));
            l.lastRegReply = now();
        } else if (l.running) {
            PreciseSleep(2000000);
        }
        break;
    case P2P_REPORT_REPLY:
        if (checkEcho(copy, n, l.reportRandom)) {
            l.incomingAllowed = P2pGet32(copy + 4) != 0;
            l.reportInterval = std::max(3600, int(P2pGet32(copy + 8)));
        }
        break;
    case P2P_LIST:
        handleServerList(copy, n);
        break;
    default:
        break;
    }
}

// Returns 1 when the link is running; on a link that already runs, the arguments are ignored. 0
// means that no socket or thread could be had.
int P2pStartServerLink(const char *serverAddress, unsigned serverPort, const char *ownId, unsigned localPort,
                       const P2pSessionCallbacks *callbacks)
{
    LinkState &l = link();
    if (l.running)
        return 1;
    P2pSessionsReset();
    P2pSeedRandom();
    {
        std::lock_guard<std::recursive_mutex> g(l.lock);
        l.lastReply = 0;
        l.unanswered = 0;
        l.interval = 30;
        l.ownId[0] = '\0';
        l.resolved = false;
        l.forceResolve = false;
        l.lastResolve = 0;
        l.tableCount = 0;
        l.listTime = 0;
        l.natClass = 0;
        l.probeReplies = 0;
        l.publicList[0] = '\0';
        l.lastRegReply = l.lastUserDataReply = 0;
        l.last1012 = l.last1014 = l.last1021 = l.last1008 = 0;
        l.userDataLength = 0;
        l.callbacks = P2pSessionCallbacks{};
        P2pCopyText(l.serverAddress, sizeof(l.serverAddress), serverAddress);
        l.serverPort = serverPort;
        // A given id must register first: regState -1 holds keepalives back until the server
        // replies, and lastReport set to now puts the first report off by one to two hours.
        // Without an id, registration and reports stay off and keepalives begin once an id exists.
        if (ownId && *ownId) {
            P2pCopyText(l.ownId, sizeof(l.ownId), ownId);
            l.regInterval = 3600;
            l.regState = -1;
            l.lastReport = now();
            l.reportInterval = int(P2pRandomRange(3600, 7200));
        } else {
            l.regInterval = 0;
            l.regState = 1;
            l.reportInterval = 0;
        }
        l.incomingAllowed = true;
        l.requestCounter = int(P2pRandomRange(1, 65535));
        if (callbacks)
            l.callbacks = *callbacks;
    }
    int sock = 0;
    if (localPort != 0) {
        sock = P2pBindUdp(localPort);
    } else {
        for (int i = 0; i < 100 && sock <= 0; ++i)
            sock = P2pBindUdp(P2pRandomRange(1000, 20000));
    }
    if (sock <= 0)
        return 0;
    l.sock = sock;
    l.localPort = P2pLocalPort(sock);
    // Must be true before the thread starts, since the loop ends at once when it finds it false.
    l.running = true;
    if (!StartThread(&l.thread, P2pServerLinkLoop, nullptr)) {
        l.running = false;
        int s = l.sock.exchange(0);
        P2pCloseSocket(&s);
        return 0;
    }
    return 1;
}

// The order matters: a refused key hides a registration state of 0. Online (1) needs a keepalive
// reply and at most 3 unanswered keepalives; a fourth gives 0, as does a registration still
// waiting for its reply.
int P2pGetLinkState()
{
    LinkState &l = link();
    if (l.sock <= 0)
        return -1;
    if (l.keyRefused)
        return -2;
    if (l.regState == 0)
        return -3;
    if (l.regState >= 0 && l.lastReply != 0 && l.unanswered <= 3)
        return 1;
    return 0;
}

void P2pStopServerLink()
{
    LinkState &l = link();
    if (!l.running)
        return;
    // Cleared first, because the loop ends on seeing it. The socket is closed after the thread has
    // ended; closed earlier, its number could be reused by the system while the loop still reads
    // from it.
    l.running = false;
    P2pSessionsStop();
    WaitThreadEnd(&l.thread);
    int s = l.sock.exchange(0);
    P2pCloseSocket(&s);
    UdpStreamStopService();
}

void P2pSetSessionRetryLimit(int limit) { link().retryLimit = limit; }

// The lookup is left to the link thread, whose next pass skips the 60-second wait. The cleared
// times make registration, keepalives and user data due again, and the link is not reported online
// until a keepalive is answered.
void P2pSetServerAddress(const char *address, unsigned port)
{
    LinkState &l = link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    P2pCopyText(l.serverAddress, sizeof(l.serverAddress), address);
    l.serverPort = port;
    l.forceResolve = true;
    l.lastReply = 0;
    l.lastUserDataReply = 0;
    l.lastRegReply = 0;
}

// An empty key brings back the plain keepalives. Clearing the refusal lets sendKeepAlive try the
// new key.
void P2pSetKey(const char *key)
{
    LinkState &l = link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    P2pCopyText(l.key, sizeof(l.key), key);
    l.keyRefused = false;
}

// 1 means stored, not delivered: the loop sends the data later. A refused length leaves the
// earlier data in place.
int P2pSetUserData(const void *data, int length)
{
    if (!data || length < 1 || length > 1024)
        return 0;
    LinkState &l = link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    memcpy(l.userData, data, size_t(length));
    l.userDataLength = length;
    l.lastUserDataReply = 0;
    return 1;
}

int P2pGetServerText(char *buffer, size_t size)
{
    if (P2pGetLinkState() != 1)
        return -1;
    LinkState &l = link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    char address[16];
    P2pAddressText(l.server, address, sizeof(address));
    snprintf(buffer, size, "%s:%d", address, ntohs(l.server.sin_port));
    return 0;
}

// The answer comes later through the idReply callback. Returns -2 without an id, -1 without a
// socket, 0 while the link's keepalives go unanswered, else 1.
int P2pSendIdQuery(const char *id)
{
    if (!id || !*id)
        return -2;
    LinkState &l = link();
    if (l.sock <= 0)
        return -1;
    if (l.lastReply == 0 || l.unanswered > 3)
        return 0;
    unsigned char m[104] = {};
    P2pPutHeader(m, P2P_ID_QUERY);
    P2pCopyText(reinterpret_cast<char *>(m + 4), 100, id);
    sendToServer(m, sizeof(m));
    return 1;
}

// Has a socket of its own, so the link loop cannot take the reply and no running link is needed.
// Returns the reply's length, 0 on timeout or stop, -1 without a socket.
int P2pExchangeIdQuery(const sockaddr_in &server, const char *id, unsigned char *reply, int size, int waitMs,
                       const std::atomic<bool> *running)
{
    int sock = P2pBindUdp(0);
    if (sock <= 0)
        return -1;
    unsigned char m[104] = {};
    P2pPutHeader(m, P2P_ID_QUERY);
    P2pCopyText(reinterpret_cast<char *>(m + 4), 100, id);
    P2pSendTo(sock, m, sizeof(m), server);
    int n = 0;
    // The wait is rounded up to steps of 100 ms, so 250 gives 3. A datagram from another sender is
    // dropped but uses up a step.
    for (int step = 0; step < (waitMs + 99) / 100; ++step) {
        if (running && !*running)
            break;
        sockaddr_in from{};
        n = P2pRecvFrom(sock, reply, size_t(size), &from, 100000);
        if (n > 0 && P2pSameAddress(from, server))
            break;
        n = 0;
    }
    P2pCloseSocket(&sock);
    return n;
}

// Returns -3 for bad arguments, a failed lookup or no socket, -2 for a missing or malformed reply,
// -1 when the 16-bit value at byte 104 is zero, else the info length.
int P2pQueryIdAt(const char *server, unsigned port, const char *id, void *info, int infoSize, char *address,
                 int addressSize, int waitSeconds)
{
    sockaddr_in to;
    if (!server || !id || !*id || !P2pFillAddress(&to, server, port))
        return -3;
    unsigned char buf[1500];
    const int n = P2pExchangeIdQuery(to, id, buf, sizeof(buf), waitSeconds * 1000, nullptr);
    if (n < 0)
        return -3;
    if (n < 148 || P2pGet16(buf) != P2P_MAGIC || P2pGet16(buf + 2) != P2P_ID_REPLY)
        return -2;
    const int infoLength = P2pGet16(buf + 144);
    if (148 + infoLength > n)
        return -2;
    if (P2pGet16(buf + 104) == 0)
        return -1;
    if (info && infoSize > 0)
        memcpy(info, buf + 148, size_t(std::min(infoLength, infoSize)));
    if (address && addressSize > 0)
        P2pFieldText(address, size_t(addressSize), buf + 108, 36);
    // This is the full length, not the copied one: 300 bytes with infoSize 100 copies 100 and
    // returns 300.
    return infoLength;
}

void P2pSetReportHost(const char *host)
{
    LinkState &l = link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    l.reportHost = host ? host : "";
}

void P2pLinkOwnId(char *out, size_t size)
{
    LinkState &l = link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    P2pCopyText(out, size, l.ownId);
}

// Kept outside LinkState, so a restart of the link does not reset it. Plain keepalives,
// registrations and reports carry it.
static std::atomic<int> g_version{P2P_VERSION};
void P2pSetProtocolVersion(int version) { g_version = version; }
int P2pProtocolVersion() { return g_version; }
int P2pLinkKeepAliveInterval() { return link().interval; }
int P2pLinkNatClass() { return link().natClass; }
unsigned P2pLinkLocalPort() { return link().localPort; }
int P2pLinkSocket() { return link().sock; }
bool P2pLinkRunning() { return link().running; }

bool P2pLinkServerAddress(sockaddr_in *out)
{
    LinkState &l = link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    if (!l.resolved)
        return false;
    *out = l.server;
    return true;
}

void P2pLinkPublicList(char *out, size_t size)
{
    LinkState &l = link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    P2pCopyText(out, size, l.publicList);
}

// The atomic increment gives different numbers to threads that ask at once; each start picks a new
// random base.
int P2pLinkNextRequestId() { return ++link().requestCounter; }
int P2pLinkUnanswered() { return link().unanswered; }
int P2pLinkLastReply() { return link().lastReply; }
bool P2pLinkIncomingAllowed() { return link().incomingAllowed; }
int P2pLinkRetryLimit() { return link().retryLimit; }
// Refers to the live struct, which P2pStartServerLink overwrites, so its contents can change with
// a restart.
const P2pSessionCallbacks &P2pLinkCallbacks() { return link().callbacks; }
