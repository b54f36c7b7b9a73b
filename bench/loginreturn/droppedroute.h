// A site whose network is gone, built on loopback alone: this process moves into a network namespace of its own
// (the processes it starts later with it), brings that namespace's loopback up and has every packet to
// 127.79.0.0/16 dropped (tc: an htb class whose queue holds no packet; iproute2 only, no netfilter), so that a
// connect to a device there is never answered, as where a route drops everything. Loopback addresses only: the
// namespace has no other interface.
#ifndef DROPPEDROUTE_H
#define DROPPEDROUTE_H

#include <string>

namespace DroppedRoute {

// The i-th device's address on the dropped route.
std::string Address(int i);

// Enters the namespace and sets the drop up; call it before any thread starts (a namespace is a thread's). False
// with *error (what failed, what it needs) otherwise.
bool Enter(std::string *error);

// Every packet to and from one more address (a device of its own, off the route) dropped from now (on) or passed
// again (off): the device's own network gone and back. False with *error otherwise.
bool DropAddress(const std::string &address, bool on, std::string *error);

// Packets the drop took so far (-1 when it cannot be read).
long long Dropped();

} // namespace DroppedRoute

#endif
