/*
 * Talks to a relay service in one-line commands and turns each device address it hands out into a
 * loopback listener that forwards bytes. A login only proves the account and stores it under a
 * handle; a later add sends the account again, reads the device's address from the answer and
 * starts a Mapping on it. Each Mapping runs one accept thread plus one pump thread per connection,
 * and a wake pipe ends them. The handle table and the port maps share g_lock, while each Mapping
 * guards its own descriptors and pumps with m_lock. Network waits and thread joins happen outside
 * g_lock, so a slow device does not hold up calls on other servers.
 */
#include "portrelay.h"

#include "devsimproto.h"
#include "threadstart.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// How long a listener out of descriptors waits before it takes a waiting connection again.
constexpr int kNoRoomPauseMs = 200;

bool Sockaddr(const std::string &address, int port, sockaddr_in *sa)
{
    // Port 0 passes here because the listener binds to it to get a free port; ConnectTo refuses it
    // separately.
    if (!devsim::IsLoopbackAddress(address) || port < 0 || port > 65535)
        return false;
    std::memset(sa, 0, sizeof(*sa));
    sa->sin_family = AF_INET;
    sa->sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton reads only numeric addresses, so the name "localhost" is swapped for its number
    // first.
    return inet_pton(AF_INET, address == "localhost" ? "127.0.0.1" : address.c_str(), &sa->sin_addr) == 1;
}

// Returns a connected, blocking socket that the caller must close, or -1. A waitMs of zero or less
// means 5000 ms.
int ConnectTo(const std::string &address, int port, int waitMs)
{
    sockaddr_in sa;
    if (!Sockaddr(address, port, &sa) || port == 0)
        return -1;
    // Non-blocking only for the connect, so that the poll below can bound the wait instead of the
    // system's own connect time-out.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int rc = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
    if (rc < 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof(err);
        // Writable only means the connect has finished, not that it worked: a refused connection
        // also wakes the poll, and SO_ERROR tells the two apart.
        rc = (::poll(&p, 1, waitMs > 0 ? waitMs : 5000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
              err == 0) ? 0 : -1;
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    // Back to blocking mode: the pumps' send loop relies on send waiting for room rather than
    // failing with EAGAIN.
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    // Forwarded commands are small, so they go out at once instead of waiting to be gathered into
    // larger segments.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

// One command line to the relay service, its answer line ("OK ..." or "ERR ..."); empty when it did not answer.
std::string RelayCommand(const std::string &address, int port, const std::string &line, int waitMs)
{
    int fd = ConnectTo(address, port, waitMs);
    if (fd < 0)
        return std::string();
    std::string out = line + "\n";
    // MSG_NOSIGNAL makes a closed peer an error return; without it SIGPIPE would end the host
    // process. A partly sent command counts as failed.
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
        ::close(fd);
        return std::string();
    }
    std::string answer;
    // One deadline covers every read, so an answer trickling in byte by byte cannot stretch the
    // wait. The connect before it had its own wait of the same length.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 5000);
    char buf[512];
    // The size check stops a peer that never sends a line end from growing the string without
    // limit.
    while (answer.find('\n') == std::string::npos && answer.size() < 4096) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        ssize_t k = ::recv(fd, buf, sizeof(buf), 0);
        if (k <= 0)
            break;
        answer.append(buf, static_cast<size_t>(k));
    }
    ::close(fd);
    // Only a finished line counts: "OK" cut off before its line end gives an empty string, which
    // callers take as no answer.
    size_t nl = answer.find('\n');
    return nl == std::string::npos ? std::string() : answer.substr(0, nl);
}

// Texts go on one command line: no spaces or line ends inside.
bool IsWord(const char *s)
{
    // An empty word is refused too, since it would leave a gap in the command line where a field
    // belongs.
    if (!s || !*s)
        return false;
    for (; *s; ++s)
        if (*s == ' ' || *s == '\n' || *s == '\r' || *s == '\t')
            return false;
    return true;
}

// A local port with its listener thread and the forwarding threads of its connections.
class Mapping {
public:
    Mapping(std::string deviceAddress, int devicePort) : m_address(std::move(deviceAddress)), m_port(devicePort) {}
    ~Mapping() { Stop(); }

    bool Start(unsigned short *localPort)
    {
        if (::pipe2(m_wake, O_CLOEXEC) != 0)
            return false;
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa;
        // Port 0 lets the system choose a free port; getsockname below reads back which one it
        // was.
        Sockaddr("127.0.0.1", 0, &sa);
        socklen_t len = sizeof(sa);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 ||
            ::listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
            return false;
        *localPort = ntohs(sa.sin_port);
        // Without a thread for it the port cannot be mapped: the call fails, told (the destructor closes all).
        return devsim::TryStartThread(&m_thread, [this] { Accept(); });
    }

    // The order matters: the accept thread is joined first, so no pump can be added after the list
    // is taken. A second call, such as the destructor's after a delete, finds nothing left to do.
    void Stop()
    {
        m_stop = true;
        if (m_wake[1] >= 0) {
            // The byte is never read, so the pipe stays readable and this one write wakes the
            // accept thread and every pump.
            char c = 1;
            (void)!::write(m_wake[1], &c, 1);
        }
        if (m_thread.joinable())
            m_thread.join();
        std::vector<std::thread> pumps;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // A pump blocked in send does not watch the wake pipe; shutting its sockets down makes
            // that send fail. The descriptors are not closed here, as each pump closes its own.
            for (int fd : m_fds)
                ::shutdown(fd, SHUT_RDWR);
            // Taken out under the lock but joined after it is released, because a pump needs
            // m_lock to finish.
            pumps.swap(m_pumps);
        }
        for (std::thread &t : pumps)
            t.join();
        for (int *fd : {&m_listen, &m_wake[0], &m_wake[1]})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

private:
    void Accept()
    {
        while (!m_stop) {
            pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 && errno != EINTR)
                break;
            if (m_stop || (p[1].revents & POLLIN))
                break;
            if (!(p[0].revents & POLLIN))
                continue;
            int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                // Out of descriptors: the connection waits in the queue; a pause rather than a loop on it, until
                // there is room (or the mapping stops).
                if (devsim::OutOfResources(errno)) {
                    // Waiting on the wake pipe instead of sleeping lets a stop cut the pause
                    // short.
                    pollfd wake{m_wake[0], POLLIN, 0};
                    ::poll(&wake, 1, kNoRoomPauseMs);
                }
                continue;
            }
            // Connected on the accept thread, so further clients wait in the listen queue for up
            // to these 5000 ms.
            int device = ConnectTo(m_address, m_port, 5000);
            if (device < 0) {
                ::close(client);
                continue;
            }
            // Held from before the pump starts until its descriptors are listed. A pump that ends
            // at once waits for the lock in its clean-up, so it cannot look for entries that are
            // not there yet and leave stale numbers behind.
            std::lock_guard<std::mutex> g(m_lock);
            std::thread pump;
            if (!devsim::TryStartThread(&pump, [this, client, device] { Pump(client, device); })) {
                // No thread to forward it: that one connection is closed, the mapping goes on.
                ::close(client);
                ::close(device);
                continue;
            }
            m_fds.push_back(client);
            m_fds.push_back(device);
            m_pumps.push_back(std::move(pump));
        }
    }

    // Copies both ways until either side closes or the mapping stops.
    void Pump(int a, int b)
    {
        std::vector<char> buf(64 * 1024);
        while (!m_stop) {
            pollfd p[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(p, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (p[2].revents & POLLIN)
                break;
            bool done = false;
            for (int i = 0; i < 2 && !done; ++i) {
                // A hang-up or error is also passed to recv, which then returns zero or less and
                // ends the pump; skipping it would make poll return at once forever.
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                int from = i == 0 ? a : b, to = i == 0 ? b : a;
                ssize_t k = ::recv(from, buf.data(), buf.size(), 0);
                if (k <= 0) {
                    done = true;
                    break;
                }
                // send may take less than it was given: with 1000 bytes read and 600 sent, off
                // becomes 600 and the next round sends the other 400.
                for (ssize_t off = 0; off < k;) {
                    ssize_t w = ::send(to, buf.data() + off, static_cast<size_t>(k - off), MSG_NOSIGNAL);
                    if (w <= 0) {
                        done = true;
                        break;
                    }
                    off += w;
                }
            }
            if (done)
                break;
        }
        // Closing and unlisting happen under one lock. Otherwise the system could reuse a closed
        // number while it is still listed, and Stop would shut down an unrelated descriptor.
        std::lock_guard<std::mutex> g(m_lock);
        for (int fd : {a, b}) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            for (auto it = m_fds.begin(); it != m_fds.end(); ++it)
                if (*it == fd) {
                    m_fds.erase(it);
                    break;
                }
        }
    }

    std::string m_address;
    int m_port;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    // Atomic because the accept and pump threads read it without m_lock.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    // Both sockets of each running pump, kept so that Stop can shut them down; the pump removes
    // them as it closes them.
    std::vector<int> m_fds;
    std::vector<std::thread> m_pumps;
};

struct Server {
    std::string address;
    int port = 0;
    std::string user;
    std::string password;
    // Keyed by local port, and changed under g_lock. Shared ownership lets a mapping be taken out
    // of the map and stopped after the lock is released.
    std::map<unsigned short, std::shared_ptr<Mapping>> ports;
};

std::mutex g_lock;
std::map<int, std::shared_ptr<Server>> g_servers;
int g_nextHandle = 1;

// The returned pointer keeps the server's data alive even if its handle is destroyed while the
// caller still waits on the relay.
std::shared_ptr<Server> FindServer(int handle)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_servers.find(handle);
    return it == g_servers.end() ? nullptr : it->second;
}

} // namespace

extern "C" int Portrelay_CreateDevicePortServer(const char *address, unsigned short port, const char *user,
                                                const char *password)
{
    if (!address || !devsim::IsLoopbackAddress(address) || port == 0 || !IsWord(user) || !IsWord(password))
        return 0;
    std::string answer =
        RelayCommand(address, port, std::string("relay-login ") + user + " " + password, 5000);
    if (answer != "OK")
        return 0;
    auto s = std::make_shared<Server>();
    s->address = address;
    s->port = port;
    s->user = user;
    s->password = password;
    std::lock_guard<std::mutex> g(g_lock);
    // Counting starts at 1, which leaves 0 free to mean failure.
    int handle = g_nextHandle++;
    g_servers[handle] = s;
    return handle;
}

extern "C" int Portrelay_AddPortByChannel(int server, const char *deviceId, int channel, unsigned short *localPort,
                                          int waitMs)
{
    std::shared_ptr<Server> s = FindServer(server);
    if (!s || !IsWord(deviceId) || channel != 1 || !localPort)
        return PORTRELAY_ERR_ARGUMENT;
    std::string answer =
        RelayCommand(s->address, s->port, "relay " + s->user + " " + s->password + " " + deviceId, waitMs);
    if (answer.empty())
        return PORTRELAY_ERR_CONNECT;
    char addr[64] = {};
    int devicePort = 0;
    if (std::sscanf(answer.c_str(), "OK %63s %d", addr, &devicePort) != 2)
        return PORTRELAY_ERR_REFUSED;
    // The address comes from the relay's answer, so it is checked again here even though the
    // relay's own address already passed.
    if (!devsim::IsLoopbackAddress(addr))
        return PORTRELAY_ERR_ADDRESS;
    auto m = std::make_shared<Mapping>(addr, devicePort);
    unsigned short local = 0;
    if (!m->Start(&local))
        return PORTRELAY_ERR_LOCAL;
    {
        std::lock_guard<std::mutex> g(g_lock);
        s->ports[local] = m;
    }
    *localPort = local;
    return PORTRELAY_OK;
}

extern "C" void Portrelay_DeletePort(int server, unsigned short localPort)
{
    std::shared_ptr<Mapping> m;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_servers.find(server);
        if (it == g_servers.end())
            return;
        auto p = it->second->ports.find(localPort);
        if (p == it->second->ports.end())
            return;
        m = p->second;
        it->second->ports.erase(p);
    }
    // Stopped outside g_lock because it joins threads. The entry is already gone, so a second
    // delete of the same port returns early.
    m->Stop();
}

extern "C" void Portrelay_DestroyDevicePortServer(int server)
{
    std::shared_ptr<Server> s;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_servers.find(server);
        if (it == g_servers.end())
            return;
        s = it->second;
        // Once the handle is out of the table, new calls with it fail, and the mappings can be
        // stopped without the lock.
        g_servers.erase(it);
    }
    for (auto &p : s->ports)
        p.second->Stop();
}
