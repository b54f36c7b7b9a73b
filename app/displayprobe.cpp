#include "displayprobe.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <poll.h>
#include <pthread.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {

// The value of "-name <value>" or "--name <value>" among the arguments, as Qt reads its own; empty without one.
QByteArray ArgumentValue(int argc, char **argv, const char *name)
{
    QByteArray value;
    for (int i = 1; i + 1 < argc; ++i) {
        const char *argument = argv[i];
        if (argument[0] == '-' && argument[1] == '-')
            ++argument;
        if (qstrcmp(argument, name) == 0)
            value = argv[++i];
    }
    return value;
}

struct Probe
{
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    xcb_connection_t *connection = nullptr;
};

// The probe's connection, held until Qt's plug-in has its own: an X server resets itself when its last client
// leaves, and refuses connections meanwhile, so a probe that let go at once would make the program's own connect
// fail on a server where it is the only client (a test's or a kiosk's server).
xcb_connection_t *g_held = nullptr;
// Its socket, for Gone; -1 while none is held.
std::atomic<int> g_heldSocket{-1};

// Qt's X plug-in connects through the same library, so whatever it finds (the socket, abstract or not, TCP, the
// authorisation) is found here alike. Null when it could not connect.
xcb_connection_t *Connect(const QByteArray &display)
{
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(connection) == 0)
        return connection;
    xcb_disconnect(connection);
    return nullptr;
}

} // namespace

QByteArray CDisplayProbe::PlatformAskedFor(int argc, char **argv)
{
    QByteArray platform = ArgumentValue(argc, argv, "-platform");
    if (platform.isEmpty())
        platform = qgetenv("QT_QPA_PLATFORM");
    const int listEnd = platform.indexOf(';');
    if (listEnd >= 0)
        platform.truncate(listEnd);
    const int options = platform.indexOf(':');
    if (options >= 0)
        platform.truncate(options);
    platform = platform.trimmed().toLower();
    return platform.isEmpty() ? QByteArray("xcb") : platform;
}

QByteArray CDisplayProbe::DisplayAskedFor(int argc, char **argv)
{
    const QByteArray display = ArgumentValue(argc, argv, "-display");
    return display.isEmpty() ? qgetenv("DISPLAY") : display;
}

CDisplayProbe::Answer CDisplayProbe::Ask(const QByteArray &display, int withinMs)
{
    if (display.isEmpty())
        return Answer::Unreachable;
    // Shared with the thread: one left waiting on a silent display keeps it.
    const auto probe = std::make_shared<Probe>();
    std::thread asking;
    try {
        asking = std::thread([probe, display] {
            pthread_setname_np(pthread_self(), "display-probe");
            xcb_connection_t *connection = Connect(display);
            std::lock_guard<std::mutex> hold(probe->lock);
            probe->connection = connection;
            probe->finished = true;
            probe->done.notify_all();
        });
    } catch (const std::system_error &) {
        // No thread to be had: Qt's plug-in connects as it would have.
        return Answer::Answered;
    }
    std::unique_lock<std::mutex> hold(probe->lock);
    if (!probe->done.wait_for(hold, std::chrono::milliseconds(withinMs), [&probe] { return probe->finished; })) {
        hold.unlock();
        asking.detach();
        return Answer::Silent;
    }
    xcb_connection_t *connection = probe->connection;
    hold.unlock();
    asking.join();
    if (!connection)
        return Answer::Unreachable;
    LetGo();
    g_held = connection;
    g_heldSocket = xcb_get_file_descriptor(connection);
    return Answer::Answered;
}

void CDisplayProbe::LetGo()
{
    g_heldSocket = -1;
    if (g_held)
        xcb_disconnect(g_held);
    g_held = nullptr;
}

bool CDisplayProbe::Gone(int withinMs)
{
    const int fd = g_heldSocket.load();
    if (fd < 0)
        return false;
    pollfd watched = {fd, POLLRDHUP, 0};
    return ::poll(&watched, 1, withinMs) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

