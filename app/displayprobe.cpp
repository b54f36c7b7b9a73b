#include "displayprobe.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>

#include <xcb/xcb.h>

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
    bool connected = false;
};

// Qt's X plug-in connects through the same library, so whatever it finds (the socket, abstract or not, TCP, the
// authorisation) is found here alike.
bool Connects(const QByteArray &display)
{
    xcb_connection_t *connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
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
            const bool connected = Connects(display);
            std::lock_guard<std::mutex> hold(probe->lock);
            probe->connected = connected;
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
    const bool connected = probe->connected;
    hold.unlock();
    asking.join();
    return connected ? Answer::Answered : Answer::Unreachable;
}
