#ifndef HOSTLOOKUP_H
#define HOSTLOOKUP_H

#include <QString>
#include <functional>

// Host-name look-up for device addresses and the DDNS server. The look-up is
// replaceable so that tests answer names from a table instead of the
// system's resolver.
namespace platform {

// The first address the name resolves to, as text; empty when it does not
// resolve or gives no address.
using HostLookup = std::function<QString(const QString &name)>;

QString LookupHostAddress(const QString &name);

// Replaces the look-up for the whole process; an empty function restores the
// real one.
void SetHostLookup(HostLookup lookup);

} // namespace platform

#endif
