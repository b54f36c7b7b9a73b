/*
 * Plays the server side of a P2P rendezvous on several loopback UDP sockets. Start binds the
 * sockets and launches one thread, on which Run polls them and passes each accepted datagram to
 * Handle, which answers by message type. Keep-alives and registrations record where an id was last
 * seen; id queries and session requests look that up, and a session request is also forwarded to
 * the peer it names. Command changes atomic flags, so it may run on another thread than the
 * answers.
 */
#include "p2psimserver.h"

#include "p2pserverlink.h"
#include "p2psession.h"
#include "p2putil.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Numbers outside their range are refused, not clamped: p2p-nat = 6 returns false and leaves the
// setting as it was.
bool ParseP2pKey(DevsimP2pConfig *config, const QString &key, const QString &value)
{
    bool ok = true;
    const int n = value.toInt(&ok);
    // The key is free text, so it is taken before the number check; at most 31 characters pass, as
    // the message field for it has 32 bytes.
    if (key == "p2p-key") {
        config->key = value;
        return value.size() < 32;
    }
    if (!ok)
        return false;
    if (key == "p2p-port" && n >= 0 && n <= 65535)
        config->port = n;
    else if (key == "p2p-servers" && n >= 2 && n <= 8)
        config->servers = n;
    else if (key == "p2p-nat" && n >= 1 && n <= 5)
        config->nat = n;
    else if (key == "p2p-interval" && n >= 0 && n <= 1000)
        config->interval = n;
    else
        return false;
    return true;
}

CP2pSimServer::CP2pSimServer(const DevsimP2pConfig &config) : m_config(config) {}

CP2pSimServer::~CP2pSimServer()
{
    Stop();
}

bool CP2pSimServer::Start(QString *error)
{
    // At least two sockets are opened whatever the config says, since the NAT probe answer comes
    // from a second one. Only the first takes the configured port; the others get ephemeral ones.
    for (int i = 0; i < qMax(2, m_config.servers); ++i) {
        int s = P2pOpenSocket(P2P_SOCK_DGRAM);
        if (s <= 0 || !P2pBind(s, i == 0 ? unsigned(m_config.port) : 0u, "127.0.0.1")) {
            *error = QString("cannot bind the P2P server port %1").arg(i == 0 ? m_config.port : 0);
            P2pCloseSocket(&s);
            return false;
        }
        m_socks.push_back(s);
        m_ports.push_back(int(P2pLocalPort(s)));
    }
    // Set before the thread starts, or Run could see false and end at once. The socket and port
    // lists are complete by now, so the thread reads them without a lock.
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CP2pSimServer::Stop()
{
    // The exchange lets only one call join the thread. The join comes before the closing, so Run
    // never polls a closed descriptor; it can take about 100 ms, the poll timeout.
    if (m_running.exchange(false) && m_thread.joinable())
        m_thread.join();
    for (int &s : m_socks)
        P2pCloseSocket(&s);
    m_socks.clear();
}

QStringList CP2pSimServer::PortsLines() const
{
    QStringList lines;
    for (int p : m_ports)
        lines << QString("p2p 127.0.0.1 %1").arg(p);
    return lines;
}

bool CP2pSimServer::Command(const QStringList &a, QStringList *answer)
{
    if (a.value(0) != "p2p-server")
        return false;
    if (a.value(1) == "silent")
        m_silent = true;
    else if (a.value(1) == "back")
        m_silent = false;
    else if (a.value(1) == "refuse-key")
        m_refuseKey = a.value(2) != "off";
    else {
        *answer = QStringList{"ERR usage: p2p-server silent|back|refuse-key on|off"};
        return true;
    }
    *answer = QStringList{"OK"};
    return true;
}

void CP2pSimServer::Run()
{
    unsigned char buf[2048];
    while (m_running) {
        std::vector<pollfd> fds;
        for (int s : m_socks)
            fds.push_back(pollfd{s, POLLIN, 0});
        // The timeout makes the loop look at m_running again even when no datagram arrives.
        if (poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            const int n = P2pRecvFrom(m_socks[i], buf, sizeof(buf), &from, 0);
            // Only loopback clients are served; a silent server reads and drops.
            if (n < 4 || m_silent || (ntohl(from.sin_addr.s_addr) >> 24) != 127 || P2pGet16(buf) != P2P_MAGIC)
                continue;
            Handle(int(i), buf, n, from);
        }
    }
}

void CP2pSimServer::Send(int index, const void *data, size_t length, const sockaddr_in &to)
{
    if ((ntohl(to.sin_addr.s_addr) >> 24) == 127) // nothing leaves loopback
        P2pSendTo(m_socks[size_t(index)], data, length, to);
}

// Stores the latest address for the id, replacing an older one. It takes m_lock, which is not
// recursive, so a caller must not hold it already.
void CP2pSimServer::Register(const std::string &id, const sockaddr_in &from)
{
    if (id.empty())
        return;
    std::lock_guard<std::mutex> g(m_lock);
    m_registered[id] = from;
}

void CP2pSimServer::Handle(int index, unsigned char *m, int length, const sockaddr_in &from)
{
    const uint16_t type = P2pGet16(m + 2);
    P2pTime now;
    P2pNow(&now);
    switch (type) {
    case P2P_LIST_REQUEST: {
        std::string lines;
        for (int p : m_ports)
            lines += "127.0.0.1:" + std::to_string(p) + "\n";
        // The text is padded with zeros to a multiple of 8 for scrambling, while offset 16 carries
        // its true length. Ports 9000 and 40000 give 15 + 16 = 31 bytes, so 32 are scrambled and
        // the reply has 52.
        const int scrambled = int((lines.size() + 7) / 8 * 8);
        std::vector<unsigned char> r(size_t(20 + scrambled), 0);
        P2pPutHeader(r.data(), P2P_LIST);
        P2pPut32(r.data() + 4, uint32_t(now.sec));
        P2pPut32(r.data() + 8, uint32_t(now.usec));
        P2pPut32(r.data() + 16, uint32_t(lines.size()));
        memcpy(r.data() + 20, lines.data(), lines.size());
        P2pScrambleField(r.data(), 20, size_t(scrambled));
        Send(index, r.data(), r.size(), from);
        break;
    }
    case P2P_PROBE: {
        if (length < 12)
            return;
        unsigned char r[32] = {};
        P2pPutHeader(r, P2P_PROBE_REPLY);
        P2pCopyText(reinterpret_cast<char *>(r + 4), 16, m_config.nat == 1 ? "127.0.0.1" : "127.0.0.2");
        // With NAT class 5 the servers disagree about the client's port: one sending from 5000
        // hears 5000 from the first server and 5001 from the others.
        P2pPut16(r + 20, uint16_t(ntohs(from.sin_port) + (m_config.nat == 5 && index > 0 ? 1 : 0)));
        memcpy(r + 24, m + 4, 8);
        Send(index, r, sizeof(r), from);
        break;
    }
    case P2P_NAT_PROBE: {
        if (length < 24)
            return;
        const int socketIndex = P2pGet16(m + 22);
        // The class decides from which probe socket on an answer comes: class 2 answers from
        // socket 0 on, class 3 from socket 1, class 4 from socket 2. Classes 1 and 5 get no
        // answer.
        if (m_config.nat < 2 || m_config.nat > 4 || socketIndex < m_config.nat - 2)
            return;
        // The reply leaves through the socket whose port the probe names, or through the next one
        // in the list if none matches.
        int other = (index + 1) % int(m_socks.size());
        for (size_t i = 0; i < m_ports.size(); ++i)
            if (m_ports[i] == P2pGet16(m + 20))
                other = int(i);
        unsigned char r[8] = {};
        P2pPutHeader(r, P2P_KEEPALIVE_REPLY);
        Send(other, r, sizeof(r), from);
        break;
    }
    case P2P_KEEPALIVE_KEY: {
        if (length < 49)
            return;
        P2pUnscrambleField(m, 16, 32);
        char key[33], id[101];
        P2pFieldText(key, sizeof(key), m + 16, 32);
        P2pFieldText(id, sizeof(id), m + 48, size_t(qMin(100, length - 48)));
        // A refused client still gets a reply, with 0 in place of 1, but its id is not registered.
        const bool refused = m_refuseKey || (!m_config.key.isEmpty() && m_config.key != QString::fromUtf8(key));
        unsigned char r[48] = {};
        P2pPutHeader(r, P2P_KEEPALIVE_KEY_REPLY);
        P2pPut32(r + 4, refused ? 0 : 1);
        P2pPut32(r + 8, uint32_t(m_config.interval));
        P2pPut32(r + 12, uint32_t(now.sec));
        memcpy(r + 16, key, strlen(key));
        P2pScrambleField(r, 16, 32);
        if (!refused)
            Register(id, from);
        Send(index, r, sizeof(r), from);
        break;
    }
    case P2P_KEEPALIVE: {
        if (length < 20)
            return;
        const int len = int(P2pGet32(m + 16));
        // The length comes from the datagram, so it is checked before use: a 28-byte message can
        // hold an id of at most 8 bytes. Values too big for int turn negative and are dropped too.
        if (len < 0 || len > 100 || 20 + len > length)
            return;
        P2pUnscrambleField(m, 20, size_t(len));
        char id[101];
        P2pFieldText(id, sizeof(id), m + 20, size_t(len));
        Register(id, from);
        unsigned char r[8] = {};
        P2pPutHeader(r, P2P_KEEPALIVE_REPLY);
        P2pPut32(r + 4, uint32_t(m_config.interval));
        Send(index, r, sizeof(r), from);
        break;
    }
    case P2P_REGISTER: {
        if (length < 37)
            return;
        char id[101];
        P2pFieldText(id, sizeof(id), m + 36, size_t(qMin(100, length - 36)));
        Register(id, from);
        unsigned char r[36] = {};
        P2pPutHeader(r, P2P_REGISTER_REPLY);
        P2pPut32(r + 4, 1);
        P2pPut32(r + 8, 3600);
        memcpy(r + 12, m + 12, 4);
        // The largest 32-bit number has 10 digits, so the text and its end fit the 20 bytes.
        snprintf(reinterpret_cast<char *>(r + 16), 20, "%u", P2pGet32(m + 12));
        P2pScrambleField(r, 16, 20);
        Send(index, r, sizeof(r), from);
        break;
    }
    case P2P_ID_QUERY: {
        if (length < 104)
            return;
        char id[101];
        P2pFieldText(id, sizeof(id), m + 4, 100);
        unsigned char r[148] = {};
        P2pPutHeader(r, P2P_ID_REPLY);
        memcpy(r + 4, m + 4, 100);
        // Held until the case ends, Send included, which works because Send takes no lock. An
        // unknown id leaves the flag and address text zero.
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_registered.find(id);
        if (it != m_registered.end()) {
            P2pPut16(r + 104, 1);
            snprintf(reinterpret_cast<char *>(r + 108), 36, "127.0.0.1:%u", unsigned(ntohs(it->second.sin_port)));
        }
        Send(index, r, sizeof(r), from);
        break;
    }
    case P2P_SESSION_REQUEST: {
        if (length < 464)
            return;
        const uint32_t request = P2pGet32(m + 4);
        const uint32_t named = P2pGet32(m + 328);
        char target[101];
        P2pFieldText(target, sizeof(target), m + 108, 100);
        // The asking socket learns how this server sees it.
        unsigned char seen[32] = {};
        P2pPutHeader(seen, P2P_PROBE_REPLY);
        P2pCopyText(reinterpret_cast<char *>(seen + 4), 16, "127.0.0.1");
        P2pPut16(seen + 20, ntohs(from.sin_port));
        Send(index, seen, sizeof(seen), from);
        sockaddr_in to{};
        bool found = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Remembered so that a later request can name this one by its number and be forwarded
            // to this socket.
            m_requests[request] = from;
            // Zero means the peer is looked up by its registered id; any other number means the
            // socket that made that earlier request.
            if (named == 0) {
                auto it = m_registered.find(target);
                found = it != m_registered.end();
                if (found)
                    to = it->second;
            } else {
                auto it = m_requests.find(named);
                found = it != m_requests.end();
                if (found)
                    to = it->second;
            }
        }
        // The request as the peer will see it: the asker's public address is the one this server saw.
        P2pCopyText(reinterpret_cast<char *>(m + 208), 16, "127.0.0.1");
        P2pPut16(m + 224, ntohs(from.sin_port));
        unsigned char state[12] = {};
        P2pPutHeader(state, P2P_SESSION_STATE);
        P2pPut32(state + 4, request);
        // The asker gets 1 when the request was forwarded, and all bits set when no peer was
        // found.
        P2pPut32(state + 8, found ? 1u : uint32_t(-1));
        if (found)
            Send(index, m, size_t(length), to);
        Send(index, state, sizeof(state), from);
        break;
    }
    default:
        break;
    }
}
