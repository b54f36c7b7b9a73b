/*
 * Plays many devices that accept a connection and stay silent, all served by one epoll loop. Start
 * opens the listeners and then the thread; Run hands new connections to Accept and drains what
 * clients send. Each epoll event carries a tag that tells the wake-up, a listener and a connection
 * apart. The listener list and the per-listener flags are filled before the thread starts, and
 * Stop joins it before closing the descriptors it uses.
 */
#include "silentlisteners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// What an epoll event carries: a listener's index with this bit, a connection's descriptor without it (and its
// listener's index above kIndexShift).
constexpr uint64_t kListenerBit = 1ULL << 40;
// A connection on descriptor 9 of listener 3 is tagged (3 << 41) | 9: the low 32 bits give back 9,
// the shift gives 3, and bit 40 stays clear.
constexpr int kIndexShift = 41;
constexpr uint64_t kFdMask = (1ULL << 32) - 1;
constexpr uint64_t kWakeTag = ~0ULL;

// Reads errno, so it must be called before any other call can change it, such as the close in
// Start.
std::string Failure(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

CSilentListeners::~CSilentListeners()
{
    Stop();
}

// On failure the descriptors opened so far stay held until Stop or the destructor closes them.
bool CSilentListeners::Start(int count, std::string *error, bool spread)
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll < 0 || m_wake < 0) {
        *error = Failure("epoll");
        return false;
    }
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeTag;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake);
    for (int i = 0; i < count; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        const uint32_t own = 127u << 24 | 77u << 16 | uint32_t(i / 250) << 8 | uint32_t(1 + i % 250);
        address.sin_addr.s_addr = htonl(spread ? own : INADDR_LOOPBACK);
        // The first listener binds port 0 and the system picks one; getsockname reads it back, and
        // the later listeners reuse it on their own addresses.
        if (spread && !m_ports.empty())
            address.sin_port = htons(uint16_t(m_ports.front()));
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || listen(fd, SOMAXCONN) != 0
            || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            *error = Failure("silent device's socket");
            if (fd >= 0)
                close(fd);
            return false;
        }
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = kListenerBit | uint64_t(i);
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e);
        m_listeners.push_back(fd);
        m_ports.push_back(ntohs(address.sin_port));
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        m_addresses.push_back(text);
    }
    m_wasTried.assign(m_listeners.size(), 0);
    m_wasAsked.assign(m_listeners.size(), 0);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CSilentListeners::Stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        if (write(m_wake, &one, sizeof one) != sizeof one)
            return; // the thread cannot be woken: it is left to the process's end
        m_thread.join();
    }
    for (int fd : m_listeners)
        close(fd);
    m_listeners.clear();
    if (m_wake >= 0)
        close(m_wake);
    if (m_epoll >= 0)
        close(m_epoll); // the connections still open end with the process
    m_wake = m_epoll = -1;
}

void CSilentListeners::Accept(int index)
{
    for (;;) {
        const int fd = accept4(m_listeners[size_t(index)], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        ++m_taken;
        ++m_open;
        // Three connections to one port raise m_taken by 3 but m_tried by 1.
        if (!m_wasTried[size_t(index)]) {
            m_wasTried[size_t(index)] = 1;
            ++m_tried;
        }
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.u64 = uint64_t(fd) | (uint64_t(index) << kIndexShift);
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e);
    }
}

void CSilentListeners::Run()
{
    epoll_event events[256];
    for (;;) {
        const int n = epoll_wait(m_epoll, events, 256, -1);
        // An interrupted wait leaves n at -1, so the loop below does nothing and the wait starts
        // again.
        if (n < 0 && errno != EINTR)
            return;
        for (int i = 0; i < n; ++i) {
            const uint64_t tag = events[i].data.u64;
            // The wake tag has all bits set, the listener bit too, so it must be tested first.
            if (tag == kWakeTag)
                return;
            if (tag & kListenerBit) {
                Accept(int(tag & ~kListenerBit));
                continue;
            }
            // What the client sends is read and never answered; its close ends the connection here too.
            const int fd = int(tag & kFdMask);
            const size_t index = size_t(tag >> kIndexShift);
            char sink[4096];
            ssize_t got;
            while ((got = read(fd, sink, sizeof sink)) > 0) {
                if (index < m_wasAsked.size() && !m_wasAsked[index]) {
                    m_wasAsked[index] = 1;
                    ++m_asked;
                }
            }
            // A read of 0 means the client closed. EAGAIN only means that nothing more has
            // arrived, and the connection stays open; other errors end it.
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
                close(fd);
                --m_open;
            }
        }
    }
}
