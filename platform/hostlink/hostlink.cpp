/*
 * Looks up a device's address and ports by id over a loopback TCP connection. Connecting stores
 * the socket in a map under a new id; a query finds it there, sends one line and parses the line
 * that comes back into the caller's record. g_lock guards the map and the id counter but is not
 * held during network calls, so one slow query does not block other connections. A query holds a
 * shared reference instead, which keeps the descriptor open until it returns.
 */
#include "hostlink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// The text fills at most bytes 64 to 126, so byte 127 stays zero as its terminator and the first
// number at 132 is not touched.
enum { kAnswerSize = 284, kAddressOffset = 64, kAddressMax = 63 };

bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    return poll(&p, 1, timeoutMs) == 1 && (p.revents & events);
}

void PutWord(unsigned char *answer, int offset, int32_t value)
{
    std::memcpy(answer + offset, &value, sizeof value);
}

// One connection; its socket is closed when the last user lets go of it, so that a close from another thread never
// hands a query a descriptor that was closed, or reused, under it.
struct Connection
{
    explicit Connection(int socketFd) : fd(socketFd) {}
    ~Connection() { close(fd); }
    // A copy would close the same descriptor a second time.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    const int fd;
};

std::mutex g_lock;
std::map<int, std::shared_ptr<Connection>> g_connections;
int g_nextId = 0;

std::shared_ptr<Connection> Find(int id)
{
    std::lock_guard<std::mutex> lock(g_lock);
    const auto it = g_connections.find(id);
    return it == g_connections.end() ? nullptr : it->second;
}

} // namespace

extern "C" int Hostlink_ConnectDDNSServer(const char *address, int port)
{
    if (!address || port <= 0 || port > 65535)
        return -1;
    in_addr ip{};
    if (inet_pton(AF_INET, address, &ip) != 1 || (ntohl(ip.s_addr) >> 24) != 127)
        return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr = ip;
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    // Ids are not reused while the process runs (a wrap would take billions of connections).
    g_nextId = g_nextId == INT32_MAX ? 1 : g_nextId + 1;
    g_connections[g_nextId] = std::make_shared<Connection>(fd);
    return g_nextId;
}

extern "C" int Hostlink_QueryDevByID(int connection, const char *ddnsId, unsigned char *answer, int timeoutMs)
{
    if (connection < 0 || !ddnsId || !answer)
        return -1;
    const std::shared_ptr<Connection> held = Find(connection);
    if (!held)
        return -1;
    const int fd = held->fd;
    std::string id(ddnsId, strnlen(ddnsId, 64));
    // A line break inside the id would end the request line early, and a space would split it into
    // more words.
    if (id.empty() || id.find_first_of(" \r\n") != std::string::npos)
        return -1;
    const std::string request = "query " + id + "\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return -1;
    // One deadline covers the whole answer: the time left is worked out again before each read, so
    // an answer arriving in pieces cannot extend it. A timeout of 0 or less means 6000 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 6000);
    std::string line;
    while (line.find('\n') == std::string::npos && line.size() < 512) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitFor(fd, POLLIN, int(left.count())))
            return -1;
        char buf[256];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return -1;
        line.append(buf, size_t(n));
    }
    line = line.substr(0, line.find('\n'));
    char address[128] = {};
    int p132 = 0, p140 = 0, p144 = 0, p148 = 0;
    // "none" yields fewer than five fields and fails here, before the answer is written to.
    if (std::sscanf(line.c_str(), "found %127s %d %d %d %d", address, &p132, &p140, &p144, &p148) != 5)
        return -1;
    std::memset(answer, 0, kAnswerSize);
    std::memcpy(answer + kAddressOffset, address, strnlen(address, kAddressMax));
    PutWord(answer, 132, p132);
    PutWord(answer, 140, p140);
    PutWord(answer, 144, p144);
    PutWord(answer, 148, p148);
    return 0;
}

extern "C" void Hostlink_Close(int connection)
{
    // Declared outside the locked block so that the reference, and perhaps the descriptor with it,
    // is released after g_lock.
    std::shared_ptr<Connection> closing;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        const auto it = g_connections.find(connection);
        if (it == g_connections.end())
            return;
        closing = std::move(it->second);
        g_connections.erase(it);
    }
    // A query still waiting on it from another thread sees the end of the stream at once.
    shutdown(closing->fd, SHUT_RDWR);
}
