// A TCP port on 127.0.0.1 for the address watch's tests: it refuses connections until it listens, and a listener
// whose backlog is full leaves every further connect unanswered, as a network that drops them.
#ifndef LOOPBACKPORT_H
#define LOOPBACKPORT_H

#include <QtGlobal>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// A TCP port on 127.0.0.1 that refuses connections until Listen, then takes them.
class LoopbackPort
{
public:
    LoopbackPort()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return;
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackPort()
    {
        for (int fd : m_clients)
            close(fd);
        if (m_fd >= 0)
            close(m_fd);
    }
    int Number() const { return m_port; }
    bool Listen(int backlog = 16) { return listen(m_fd, backlog) == 0; }
    // Connects until one is left waiting (its SYN dropped): the backlog is full, and every later connect goes
    // unanswered. True once that is so.
    bool FillBacklog()
    {
        for (int i = 0; i < 64; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(quint16(m_port));
            m_clients.push_back(fd);
            if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
                continue;
            pollfd waiting{fd, POLLOUT, 0};
            if (poll(&waiting, 1, 300) == 0)
                return true; // unanswered
        }
        return false;
    }
    // Takes every connection waiting: the backlog has room again.
    void Drain()
    {
        for (int fd : m_clients)
            close(fd);
        m_clients.clear();
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        for (;;) {
            const int fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                break;
            close(fd);
        }
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_clients;
};

#endif
