#include "displayconnection.h"

#include "programend.h"

#include <QDir>
#include <QGuiApplication>

#include <atomic>
#include <cstdio>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

std::atomic<int> g_socket{-1};
std::atomic<bool> g_making{false};
QtMessageHandler g_beforeMaking = nullptr;

// Qt's fatal message while the application object is made: its platform (the X display) could not be reached. Qt's
// own text is written, then the program's line, and the program ends before Qt aborts.
void OnMessageWhileMaking(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_beforeMaking)
        g_beforeMaking(type, context, text);
    if (type != QtFatalMsg || !g_making.load())
        return;
    const QByteArray display = qgetenv("DISPLAY");
    char line[200];
    std::snprintf(line, sizeof line, "program end: no display to show the program on (%s%.80s%s): status 1",
                  display.isEmpty() ? "DISPLAY is not set" : "DISPLAY \"", display.constData(),
                  display.isEmpty() ? "" : "\" does not answer");
    CProgramEnd::EndEarly(line, 1);
}

// The X server's local socket for that display name (":N", ":N.S", "unix:N"), empty for one over the network.
QByteArray ServerSocketOf(const QByteArray &display)
{
    const int colon = display.lastIndexOf(':');
    if (colon < 0)
        return QByteArray();
    const QByteArray host = display.left(colon);
    if (!host.isEmpty() && host != "unix")
        return QByteArray();
    QByteArray number = display.mid(colon + 1);
    const int dot = number.indexOf('.');
    if (dot >= 0)
        number.truncate(dot);
    return number.isEmpty() ? QByteArray() : "/tmp/.X11-unix/X" + number;
}

// The name of the socket that descriptor is connected to (an abstract name without its leading NUL), empty for
// anything else.
QByteArray PeerOf(int fd)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return QByteArray();
    sockaddr_un peer = {};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0 || peer.sun_family != AF_UNIX
        || size <= socklen_t(offsetof(sockaddr_un, sun_path)))
        return QByteArray();
    const int length = int(size - offsetof(sockaddr_un, sun_path));
    const char *name = peer.sun_path;
    if (length > 0 && name[0] == '\0')
        return QByteArray(name + 1, length - 1);
    return QByteArray(name, int(qstrnlen(name, size_t(length))));
}

} // namespace

void CDisplayConnection::Find()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const QByteArray server = ServerSocketOf(qgetenv("DISPLAY"));
    if (server.isEmpty())
        return;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : fds) {
        bool number = false;
        const int fd = entry.toInt(&number);
        if (number && PeerOf(fd) == server) {
            g_socket = fd;
            return;
        }
    }
}

bool CDisplayConnection::Lost()
{
    const int fd = g_socket.load();
    if (fd < 0)
        return false;
    pollfd watched = {fd, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

void CDisplayConnection::WatchTheMaking()
{
    g_making = true;
    g_beforeMaking = qInstallMessageHandler(&OnMessageWhileMaking);
}

void CDisplayConnection::Made()
{
    if (!g_making.exchange(false))
        return;
    qInstallMessageHandler(g_beforeMaking);
}
