#include "ddnsquery.h"

#include "hostlookup.h"
#include "hostlink.h"

#include <QMutex>
#include <algorithm>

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

bool DdnsQueryDeviceAddress(DdnsSettings *settings, const char *ddnsId, DdnsQueryAnswer *answer, int *errorIndex)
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
            server = platform::LookupHostAddress(name).toUtf8();
            if (!server.isEmpty())
                SetCachedServerAddress(settings, server);
        }
    }
    const int connection = Hostlink_ConnectDDNSServer(server.constData(), settings->port);
    if (connection < 0) {
        SetCachedServerAddress(settings, QByteArray());
        if (errorIndex)
            *errorIndex = 3;
        return false;
    }
    DdnsQueryAnswer filled;
    std::memset(&filled, 0, sizeof filled);
    const bool found = Hostlink_QueryDevByID(connection, ddnsId, filled.bytes, 6000) == 0;
    if (found)
        *answer = filled;
    Hostlink_Close(connection);
    return found;
}
