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
#include <chrono>
#include <cstring>
#include <deque>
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

// A display whose round trip is long (a remote display over a slow link): each connection is passed through to a real
// X server, and everything the server sends after a connection's set-up answer reaches the program `delayMs` later.
// The set-up itself is answered at once, so the display is found; every later question waits that long.
class SlowXServer
{
public:
    ~SlowXServer() { Stop(); }

    // The display's name (":N"), empty when no number could be had.
    QString Start(const QString &server, int delayMs)
    {
        m_server = server.mid(server.indexOf(QLatin1Char(':')) + 1).toInt();
        m_delayMs = delayMs;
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

    int Connections() const { return m_connections.load(); }

private:
    using Clock = std::chrono::steady_clock;

    struct Held
    {
        Clock::time_point due;
        QByteArray bytes;
    };

    struct Passage
    {
        int program = -1;
        int server = -1;
        long long toProgram = 0; // bytes the server sent the program so far
        long long setUp = -1;    // the set-up answer's length, once its first 8 bytes tell it
        QByteArray head;
        std::deque<Held> held;
    };

    void Run()
    {
        std::vector<Passage> passages;
        for (;;) {
            std::vector<pollfd> watched{{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            int timeoutMs = -1;
            const Clock::time_point now = Clock::now();
            for (const Passage &p : passages) {
                watched.push_back({p.program, POLLIN, 0});
                watched.push_back({p.server, POLLIN, 0});
                if (!p.held.empty()) {
                    const long long left =
                        std::chrono::duration_cast<std::chrono::milliseconds>(p.held.front().due - now).count();
                    const int wait = int(std::max(0LL, left) + 1);
                    timeoutMs = timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
                }
            }
            if (::poll(watched.data(), nfds_t(watched.size()), timeoutMs) < 0)
                continue;
            if (watched[0].revents)
                break;
            std::vector<Passage> left;
            for (size_t i = 0; i < passages.size(); ++i) {
                Passage &p = passages[i];
                bool open = true;
                if (watched[2 + 2 * i].revents)
                    open = PassToServer(p);
                if (open && watched[3 + 2 * i].revents)
                    open = TakeFromServer(p);
                if (open)
                    open = SendDue(p);
                if (open) {
                    left.push_back(std::move(p));
                } else {
                    ::close(p.program);
                    ::close(p.server);
                }
            }
            passages.swap(left);
            if (watched[1].revents & POLLIN)
                Accept(&passages);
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
        m_connections.fetch_add(1);
        passages->push_back(std::move(p));
    }

    static bool WriteAll(int fd, const char *data, size_t size)
    {
        for (size_t sent = 0; sent < size;) {
            const ssize_t n = ::write(fd, data + sent, size - sent);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }

    static bool PassToServer(Passage &p)
    {
        char buffer[65536];
        const ssize_t got = ::read(p.program, buffer, sizeof buffer);
        return got > 0 && WriteAll(p.server, buffer, size_t(got));
    }

    // The set-up answer goes on at once; what follows it is held.
    bool TakeFromServer(Passage &p)
    {
        char buffer[65536];
        const ssize_t got = ::read(p.server, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        ssize_t now = 0;
        if (p.setUp < 0) {
            p.head.append(buffer, int(std::min<ssize_t>(got, 8 - p.head.size())));
            // The set-up's answer: 8 bytes, then as many 4-byte units as its bytes 6-7 say.
            if (p.head.size() >= 8) {
                const auto *h = reinterpret_cast<const unsigned char *>(p.head.constData());
                p.setUp = 8 + 4LL * (h[6] | h[7] << 8);
            }
            now = p.setUp < 0 ? got : ssize_t(std::min<long long>(got, p.setUp - p.toProgram));
        } else if (p.toProgram < p.setUp) {
            now = ssize_t(std::min<long long>(got, p.setUp - p.toProgram));
        }
        if (now > 0 && !WriteAll(p.program, buffer, size_t(now)))
            return false;
        p.toProgram += got;
        if (got > now)
            p.held.push_back({Clock::now() + std::chrono::milliseconds(m_delayMs), QByteArray(buffer + now, int(got - now))});
        return true;
    }

    static bool SendDue(Passage &p)
    {
        while (!p.held.empty() && p.held.front().due <= Clock::now()) {
            if (!WriteAll(p.program, p.held.front().bytes.constData(), size_t(p.held.front().bytes.size())))
                return false;
            p.held.pop_front();
        }
        return true;
    }

    int m_server = 0;
    int m_delayMs = 0;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace testx

#endif
