/*
 * Sends and receives datagrams over loopback sockets whose ports the system picks, and passes
 * datagrams between two ends with planned losses. RawUdp owns one socket and polls before it
 * reads, so a receive gives up after its timeout instead of hanging a test. LossyRelay holds one
 * RawUdp facing each end and a thread that sends out through one what arrived on the other. That
 * thread runs from the constructor until the destructor has set the stop flag and joined it.
 */
#ifndef RAWUDP_H
#define RAWUDP_H

// A bare UDP socket on 127.0.0.1 for tests that play the other end of a protocol
// with datagrams they build themselves, and a relay that drops a share of them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <thread>

class RawUdp
{
public:
    RawUdp()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port, which getsockname() then reads back.
        bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~RawUdp() { close(m_fd); }
    // A copy would close the same descriptor a second time.
    RawUdp(const RawUdp &) = delete;
    RawUdp &operator=(const RawUdp &) = delete;

    int fd() const { return m_fd; }
    unsigned short port() const { return m_port; }
    sockaddr_in address() const { return loopback(m_port); }

    static sockaddr_in loopback(unsigned short port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }

    void sendTo(const QByteArray &data, const sockaddr_in &to) const
    {
        sendto(m_fd, data.constData(), size_t(data.size()), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
    }
    void sendTo(const QByteArray &data, unsigned short port) const { sendTo(data, loopback(port)); }

    // One datagram within timeoutMs, or an empty array.
    QByteArray receive(int timeoutMs, sockaddr_in *from = nullptr) const
    {
        // A timeout of 0 only looks, which suits callers whose own poll has already found the
        // socket readable.
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return QByteArray();
        char buf[4096];
        sockaddr_in a{};
        socklen_t len = sizeof(a);
        const ssize_t n = recvfrom(m_fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&a), &len);
        if (from)
            *from = a;
        // An empty datagram and an error give the same empty array as a timeout.
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    }

    // Receives until `match` accepts a datagram or timeoutMs pass; other datagrams go to `other` when given.
    QByteArray receiveMatching(int timeoutMs, const std::function<bool(const QByteArray &)> &match,
                               sockaddr_in *from = nullptr,
                               const std::function<void(const QByteArray &, const sockaddr_in &)> &other = nullptr) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            sockaddr_in a{};
            // Waits for what is left of the time, so unwanted datagrams do not start the full
            // timeout anew.
            const QByteArray d = receive(int(timeoutMs - t.elapsed()) + 1, &a);
            if (d.isEmpty())
                continue;
            if (match(d)) {
                if (from)
                    *from = a;
                return d;
            }
            if (other)
                other(d, a);
        }
        return QByteArray();
    }

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

// Forwards datagrams between two loopback ends, dropping every n-th one (0 = none) when `dropIf` accepts it.
class LossyRelay
{
public:
    LossyRelay(unsigned short portA, unsigned short portB, int everyNth)
        : m_a(portA), m_b(portB), m_nth(everyNth)
    {
        // Started in the body, when the sockets, ports and flags that run() reads are all
        // initialised.
        m_thread = std::thread([this] { run(); });
    }
    ~LossyRelay()
    {
        // The join comes before the sockets are destroyed, as run() may still be using them.
        m_stop = true;
        m_thread.join();
    }
    unsigned short portForA() const { return m_sideA.port(); } // A sends here
    unsigned short portForB() const { return m_sideB.port(); } // B sends here
    int dropped() const { return m_dropped; }

private:
    void run()
    {
        int count = 0;
        while (!m_stop) {
            // The 20 ms limit lets a quiet relay come round to see m_stop.
            pollfd p[2] = {{m_sideA.fd(), POLLIN, 0}, {m_sideB.fd(), POLLIN, 0}};
            if (poll(p, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                const RawUdp &in = i == 0 ? m_sideA : m_sideB;
                const RawUdp &out = i == 0 ? m_sideB : m_sideA;
                const QByteArray d = in.receive(0);
                if (d.isEmpty())
                    continue;
                // One count serves both directions: with 3, the third, sixth and ninth datagrams
                // are lost, whichever side they came from.
                if (m_nth > 0 && ++count % m_nth == 0) {
                    ++m_dropped;
                    continue;
                }
                // Leaves through the socket facing the receiver, so the receiver sees it come from
                // the same port it sends to.
                out.sendTo(d, i == 0 ? m_b : m_a);
            }
        }
    }

    RawUdp m_sideA, m_sideB;
    unsigned short m_a, m_b;
    int m_nth;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_dropped{0};
    std::thread m_thread;
};

#endif
