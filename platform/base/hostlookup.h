#ifndef HOSTLOOKUP_H
#define HOSTLOOKUP_H

#include <QString>
#include <atomic>
#include <functional>

// Host-name look-up for device addresses and the DDNS server. The look-up is
// replaceable so that tests answer names from a table instead of the
// system's resolver.
namespace platform {

// The first address the name resolves to, as text; empty when it does not
// resolve or gives no address.
using HostLookup = std::function<QString(const QString &name)>;

// The system's look-up touches nothing of Qt's shared state (no host cache), so
// a look-up still under way at the end of the program holds nothing that the
// exit handlers destroy. With cancel given, it gives up (empty) within a few
// tens of milliseconds of cancel turning true, whatever the resolver does.
QString LookupHostAddress(const QString &name, const std::atomic<bool> *cancel = nullptr);

// Replaces the look-up for the whole process; an empty function restores the
// real one.
void SetHostLookup(HostLookup lookup);

} // namespace platform

#endif
