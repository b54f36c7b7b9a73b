// The maker's name server as the SDK stand-ins reach it: devsim's loopback name service (server/nameservice.h),
// found through DEVSIM_NAME_PORT (set by CDevsimFixture).
#ifndef NAMELOOKUP_H
#define NAMELOOKUP_H

#include <functional>
#include <string>

namespace devsim {

enum NameResult { NameFound = 0, NameUnknown = 1, NameServerDown = 2 };

// Looks a registered device name up; on NameFound, address and port are set (a loopback address only). With
// cancelled given, the wait for the answer ends (NameServerDown) within a few tens of milliseconds of it turning true:
// an SDK's clean-up does not wait for a silent name service.
NameResult ResolveRegisteredName(const std::string &name, std::string *address, int *port, int timeoutMs = 3000,
                                 const std::function<bool()> &cancelled = nullptr);

} // namespace devsim

#endif
