#include "ddnsquery.h"

#include "hostlookup.h"
#include "hostlink.h"

#include <QMutex>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// The host name's resolved address is shared by the login module's threads and
// the GUI thread: it is read and written under g_ddnsMutex, never while a
// look-up or a query runs.
QByteArray CachedServerAddress(DdnsSettings *settings)
{
    QMutexLocker lock(&g_ddnsMutex);
    return QByteArray(settings->serverAddress, int(qstrnlen(settings->serverAddress, sizeof settings->serverAddress)));
}

void SetCachedServerAddress(DdnsSettings *settings, const QByteArray &address)
{
    QMutexLocker lock(&g_ddnsMutex);
    std::memset(settings->serverAddress, 0, sizeof settings->serverAddress);
    std::memcpy(settings->serverAddress, address.constData(),
                size_t(std::min(address.size(), int(sizeof settings->serverAddress) - 1)));
}

constexpr int kQueryTimeOutMs = 6000;
constexpr int kCancelCheckMs = 20;

// The query on its own thread while this one watches cancel: the library's query cannot be told to stop, but closing
// its connection ends it. The connection is closed, once, by the time this returns. True when the query ran to its
// end and found the id.
bool QueryThenClose(int connection, const char *ddnsId, DdnsQueryAnswer *filled, const std::atomic<bool> &cancel)
{
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    int result = -1;
    std::thread query;
    try {
        query = std::thread([&] {
            const int r = Hostlink_QueryDevByID(connection, ddnsId, filled->bytes, kQueryTimeOutMs);
            {
                std::lock_guard<std::mutex> hold(lock);
                result = r;
                done = true;
            }
            wake.notify_all();
        });
    } catch (const std::system_error &) {
        // No thread to be had: the query runs here, as it would without cancel.
        const bool found = Hostlink_QueryDevByID(connection, ddnsId, filled->bytes, kQueryTimeOutMs) == 0;
        Hostlink_Close(connection);
        return found;
    }
    bool finished;
    {
        std::unique_lock<std::mutex> hold(lock);
        while (!done && !cancel.load())
            wake.wait_for(hold, std::chrono::milliseconds(kCancelCheckMs));
        finished = done;
    }
    Hostlink_Close(connection);
    query.join();
    return finished && result == 0;
}

} // namespace

void DdnsQueryAnswer::CopyAddress(char *out, size_t size) const
{
    if (!out || size == 0)
        return;
    std::memset(out, 0, size);
    const char *text = reinterpret_cast<const char *>(bytes + AddressOffset);
    const size_t inside = qstrnlen(text, sizeof bytes - AddressOffset);
    std::memcpy(out, text, std::min(inside, size - 1));
}

bool DdnsQueryDeviceAddress(DdnsSettings *settings, const char *ddnsId, DdnsQueryAnswer *answer, int *errorIndex,
                            const std::atomic<bool> *cancel)
{
    if (!settings || !ddnsId || !answer)
        return false;
    QByteArray server;
    if (!settings->hostNameFlag) {
        server = QByteArray(settings->server, int(qstrnlen(settings->server, sizeof settings->server)));
    } else {
        server = CachedServerAddress(settings);
        if (server.isEmpty()) {
            const QString name = QString::fromUtf8(settings->server, int(qstrnlen(settings->server, sizeof settings->server)));
            server = platform::LookupHostAddress(name, cancel).toUtf8();
            if (!server.isEmpty())
                SetCachedServerAddress(settings, server);
        }
    }
    if (cancel && cancel->load())
        return false;
    const int connection = Hostlink_ConnectDDNSServer(server.constData(), settings->port);
    if (connection < 0) {
        SetCachedServerAddress(settings, QByteArray());
        if (errorIndex)
            *errorIndex = 3;
        return false;
    }
    DdnsQueryAnswer filled;
    std::memset(&filled, 0, sizeof filled);
    bool found;
    if (cancel) {
        found = QueryThenClose(connection, ddnsId, &filled, *cancel);
    } else {
        found = Hostlink_QueryDevByID(connection, ddnsId, filled.bytes, kQueryTimeOutMs) == 0;
        Hostlink_Close(connection);
    }
    if (found)
        *answer = filled;
    return found;
}
