// X displays of the termination tests' own, beside the X servers they start (Xvfb): a socket where the X library
// looks first for a display (the abstract name of the display's socket) under a display number no X server here
// uses, or keeps from them.
#ifndef TESTXDISPLAYS_H
#define TESTXDISPLAYS_H

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testx {

// The abstract address of display `number`'s socket.
inline socklen_t DisplayAddress(int number, sockaddr_un *address)
{
    const QByteArray name = "/tmp/.X11-unix/X" + QByteArray::number(number);
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path + 1, name.constData(), size_t(name.size()));
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
}

// A socket bound to display `number`'s abstract name, listening when asked; -1 when another has the name. Bound,
// the number is kept from X servers that pick their own (-displayfd), which need the name.
inline int BindDisplay(int number, bool listening)
{
    sockaddr_un address;
    const socklen_t size = DisplayAddress(number, &address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), size) == 0 && (!listening || ::listen(fd, 16) == 0))
        return fd;
    ::close(fd);
    return -1;
}

// A listening socket under a display number that no X server here uses; -1 when none could be had.
inline int ListenOnFreeDisplay(int *number)
{
    for (int tries = 0, n = 6000 + int(::getpid() % 2000); tries < 500; ++tries, ++n) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
            || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        const int fd = BindDisplay(n, true);
        if (fd >= 0) {
            *number = n;
            return fd;
        }
    }
    return -1;
}

// A display that goes away while a program sets itself up on it: each connection is passed through to a real X
// server, and once the second one (a program's X plug-in; the first is the program's own question whether the display
// answers) has been sent its set-up's answer and `afterBytes` more, every connection is closed at once, and the
// display's socket with them, as when the server dies there.
class VanishingXServer
{
public:
    ~VanishingXServer() { Stop(); }

    // The display's name (":N"), empty when no number could be had.
    QString Start(const QString &server, int afterBytes)
    {
        m_server = server.mid(server.indexOf(QLatin1Char(':')) + 1).toInt();
        m_afterBytes = afterBytes;
        int number = 0;
        m_listener = ListenOnFreeDisplay(&number);
        if (m_listener < 0 || ::pipe2(m_stop, O_CLOEXEC) != 0)
            return QString();
        m_thread = std::thread([this] { Run(); });
        return QStringLiteral(":%1").arg(number);
    }

    void Stop()
    {
        if (!m_thread.joinable())
            return;
        const char stop = 's';
        ssize_t written = ::write(m_stop[1], &stop, 1);
        (void)written;
        m_thread.join();
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }

    // The connections the display took, and whether it went away.
    int Connections() const { return m_connections.load(); }
    bool Vanished() const { return m_vanished.load(); }

private:
    struct Passage
    {
        int program = -1;
        int server = -1;
        int index = 0;
        long long toProgram = 0; // bytes the server sent the program so far
        long long cut = -1;      // where the display goes away, once the set-up's answer tells its length
        QByteArray head;         // the set-up answer's first bytes
    };

    void Run()
    {
        std::vector<Passage> passages;
        for (bool open = true; open;) {
            std::vector<pollfd> watched{{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const Passage &p : passages) {
                watched.push_back({p.program, POLLIN, 0});
                watched.push_back({p.server, POLLIN, 0});
            }
            if (::poll(watched.data(), nfds_t(watched.size()), -1) <= 0)
                continue;
            if (watched[0].revents)
                break;
            if (watched[1].revents & POLLIN)
                Accept(&passages);
            std::vector<Passage> left;
            for (size_t i = 0; i < passages.size(); ++i) {
                Passage &p = passages[i];
                Flow flow = Flow::On;
                if (watched[2 + 2 * i].revents)
                    flow = Pass(p.program, p.server, nullptr);
                if (flow == Flow::On && watched[3 + 2 * i].revents)
                    flow = Pass(p.server, p.program, &p);
                if (flow == Flow::Vanished)
                    open = false;
                if (flow == Flow::Closed) {
                    ::close(p.program);
                    ::close(p.server);
                } else {
                    left.push_back(p);
                }
            }
            passages.swap(left);
        }
        for (const Passage &p : passages) {
            ::close(p.program);
            ::close(p.server);
        }
        ::close(m_listener);
    }

    void Accept(std::vector<Passage> *passages)
    {
        Passage p;
        p.program = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (p.program < 0)
            return;
        sockaddr_un address;
        const socklen_t size = DisplayAddress(m_server, &address);
        p.server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (p.server < 0 || ::connect(p.server, reinterpret_cast<const sockaddr *>(&address), size) != 0) {
            ::close(p.program);
            if (p.server >= 0)
                ::close(p.server);
            return;
        }
        p.index = m_connections.fetch_add(1);
        passages->push_back(p);
    }

    enum class Flow { On, Closed, Vanished };

    // Passes what `from` sent on to `to`: Closed when a side closed, Vanished once the display goes away.
    Flow Pass(int from, int to, Passage *toProgram)
    {
        char buffer[65536];
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0)
            return Flow::Closed;
        ssize_t passed = got;
        bool vanish = false;
        if (toProgram && toProgram->index == 1) {
            Passage &p = *toProgram;
            if (p.cut < 0) {
                p.head.append(buffer, int(std::min<ssize_t>(got, 8)));
                // The set-up's answer: 8 bytes, then as many 4-byte units as its bytes 6-7 say.
                if (p.head.size() >= 8) {
                    const auto *h = reinterpret_cast<const unsigned char *>(p.head.constData());
                    p.cut = 8 + 4LL * (h[6] | h[7] << 8) + m_afterBytes;
                }
            }
            if (p.cut >= 0 && p.toProgram + got >= p.cut) {
                passed = ssize_t(p.cut - p.toProgram);
                vanish = true;
            }
            p.toProgram += passed;
        }
        for (ssize_t sent = 0; sent < passed;) {
            const ssize_t n = ::write(to, buffer + sent, size_t(passed - sent));
            if (n <= 0)
                return Flow::Closed;
            sent += n;
        }
        if (!vanish)
            return Flow::On;
        m_vanished = true;
        return Flow::Vanished;
    }

    int m_server = 0;
    int m_afterBytes = 0;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_vanished{false};
    std::thread m_thread;
};

} // namespace testx

#endif
