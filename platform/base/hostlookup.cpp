#include "hostlookup.h"

#include <QHostInfo>
#include <mutex>

namespace platform {
namespace {

std::mutex g_lookupMutex;
HostLookup g_lookup;

QString SystemLookup(const QString &name)
{
    const QHostInfo info = QHostInfo::fromName(name);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return QString();
    return info.addresses().first().toString();
}

} // namespace

QString LookupHostAddress(const QString &name)
{
    HostLookup lookup;
    {
        std::lock_guard<std::mutex> lock(g_lookupMutex);
        lookup = g_lookup;
    }
    return lookup ? lookup(name) : SystemLookup(name);
}

void SetHostLookup(HostLookup lookup)
{
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    g_lookup = std::move(lookup);
}

} // namespace platform
