#include "displayconnection.h"

#include "displayprobe.h"
#include "programend.h"

#include <QDir>
#include <QGuiApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::atomic<int> g_socket{-1};
std::atomic<bool> g_making{false};
QtMessageHandler g_beforeMaking = nullptr;

// What the making of the application object meets, for the line that ends the program when it fails (main thread).
// The display plug-in asked for and the X display, as the start found them.
QByteArray g_platform;
QByteArray g_display;
// The X display could not be reached: the probe found none, or the X plug-in said so.
bool g_displayUnreachable = false;
// The plug-ins Qt said it did not find, or found and could not load.
QByteArray g_pluginNotFound;
QByteArray g_pluginNotLoaded;

// The text between the first two double quotes of Qt's message.
QByteArray QuotedIn(const QString &text)
{
    const int open = text.indexOf(QLatin1Char('"'));
    const int close = open < 0 ? -1 : text.indexOf(QLatin1Char('"'), open + 1);
    return close < 0 ? QByteArray() : text.mid(open + 1, close - open - 1).toLocal8Bit();
}

// The line that ends the program for its X display, written before the making: a crash handler writes it too.
char g_displayLine[200] = "";

void FormatDisplayLine()
{
    std::snprintf(g_displayLine, sizeof g_displayLine,
                  "program end: no display to show the program on (%s%.80s%s): status 1",
                  g_display.isEmpty() ? "DISPLAY is not set" : "DISPLAY \"", g_display.constData(),
                  g_display.isEmpty() ? "" : "\" does not answer");
}

// The X display cannot be reached, does not answer, or went away before the program could show itself on it
// (whatever Qt's X plug-in then met): one line, the program ends with status 1.
[[noreturn]] void EndForTheDisplay()
{
    CProgramEnd::EndEarly(g_displayLine, 1);
}

// A display that goes away while Qt's X plug-in sets itself up on it can crash the plug-in, which reads replies the
// server never sent: the program ends with the display's line then, as for a display gone before its start. Any
// other crash goes on under the action it had (the program's own crash handler is not installed yet).
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT};
struct sigaction g_crashActionsBefore[sizeof kCrashSignals / sizeof kCrashSignals[0]];

// A server being killed closes its connections one by one: the probe's may close a moment after the plug-in's.
constexpr int kGoneWithinMs = 500;

void OnCrashWhileMaking(int signalNumber)
{
    if (CDisplayProbe::Gone(kGoneWithinMs)) {
        const char end = '\n';
        ssize_t written = ::write(STDERR_FILENO, g_displayLine, std::strlen(g_displayLine));
        written = ::write(STDERR_FILENO, &end, 1);
        (void)written;
        ::_exit(1);
    }
    // Returning runs the fault (or abort's own raise) again, under the action from before.
    for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i)
        if (kCrashSignals[i] == signalNumber)
            ::sigaction(signalNumber, &g_crashActionsBefore[i], nullptr);
}

void WatchCrashes(bool on)
{
    for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
        if (!on) {
            ::sigaction(kCrashSignals[i], &g_crashActionsBefore[i], nullptr);
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = &OnCrashWhileMaking;
        sigemptyset(&action.sa_mask);
        ::sigaction(kCrashSignals[i], &action, &g_crashActionsBefore[i]);
    }
}

// Why the display plug-in could not start, told apart: the X display, a plug-in that does not exist or does not
// load (its name), or the plug-in's own fatal message.
[[noreturn]] void EndForThePlugin(const QString &fatal)
{
    // The plug-in could not reach the display, or connected and then failed on a display that has gone since (the
    // server closed the probe's connection too; Qt then says its plug-in could not be loaded): the display is why. A
    // display that is still there, however slowly it answers (a round trip longer than the probe's bound), did not
    // make the plug-in fail: its own reason is told.
    if (g_displayUnreachable || CDisplayProbe::Gone(kGoneWithinMs))
        EndForTheDisplay();
    char line[240];
    if (!g_pluginNotLoaded.isEmpty())
        std::snprintf(line, sizeof line, "program end: the display plug-in \"%.60s\" could not be loaded: status 1",
                      g_pluginNotLoaded.constData());
    else if (!g_pluginNotFound.isEmpty())
        std::snprintf(line, sizeof line, "program end: the display plug-in \"%.60s\" does not exist: status 1",
                      g_pluginNotFound.constData());
    else
        std::snprintf(line, sizeof line, "program end: the display plug-in \"%.60s\" could not start (%.100s): status 1",
                      g_platform.constData(), fatal.section(QLatin1Char('\n'), 0, 0).toLocal8Bit().constData());
    CProgramEnd::EndEarly(line, 1);
}

// Qt's messages while the application object is made: what its plug-ins say they met, and its fatal message, when
// its display plug-in could not start. Qt's own text is written, then the program's line, and the program ends
// before Qt aborts.
void OnMessageWhileMaking(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_beforeMaking)
        g_beforeMaking(type, context, text);
    if (!g_making.load())
        return;
    // The display went away under the X plug-in's set-up: Qt (or Xlib under it) would end the process next.
    if (text.startsWith(QLatin1String("The X11 connection broke")))
        EndForTheDisplay();
    const char *category = context.category ? context.category : "";
    if (qstrcmp(category, "qt.qpa.xcb") == 0 && text.startsWith(QLatin1String("could not connect to display")))
        g_displayUnreachable = true;
    if (qstrcmp(category, "qt.qpa.plugin") == 0) {
        if (text.startsWith(QLatin1String("Could not find the Qt platform plugin")))
            g_pluginNotFound = QuotedIn(text);
        else if (text.startsWith(QLatin1String("Could not load the Qt platform plugin")))
            g_pluginNotLoaded = QuotedIn(text);
    }
    if (type == QtFatalMsg)
        EndForThePlugin(text);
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

void CDisplayConnection::WatchTheMaking(int argc, char **argv)
{
    g_platform = CDisplayProbe::PlatformAskedFor(argc, argv);
    g_display = CDisplayProbe::DisplayAskedFor(argc, argv);
    FormatDisplayLine();
    if (g_platform == "xcb") {
        switch (CDisplayProbe::Ask(g_display)) {
        case CDisplayProbe::Answer::Silent:
            EndForTheDisplay();
        case CDisplayProbe::Answer::Unreachable:
            g_displayUnreachable = true;
            break;
        case CDisplayProbe::Answer::Answered:
            break;
        }
    }
    g_making = true;
    g_beforeMaking = qInstallMessageHandler(&OnMessageWhileMaking);
    WatchCrashes(true);
}

void CDisplayConnection::Made()
{
    if (!g_making.exchange(false)) {
        CDisplayProbe::LetGo();
        return;
    }
    WatchCrashes(false);
    CDisplayProbe::LetGo();
    qInstallMessageHandler(g_beforeMaking);
}

const char *CDisplayConnection::LostWhileMaking()
{
    return g_making.load() && CDisplayProbe::Gone(kGoneWithinMs) ? g_displayLine : nullptr;
}
