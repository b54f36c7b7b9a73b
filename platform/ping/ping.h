#ifndef PING_H
#define PING_H

// The Ping stand-in: whether a host answers at a dotted IPv4 address.
// An address answers when it is in the table set by Ping_SetAnswering, or,
// for a loopback address while simulated devices run for this process
// (DEVSIM_SEARCH_PORT set), when one of them is there (asked over the
// simulator's search port). Nothing else is sent on the network.
#if defined(__GNUC__)
#define PING_API __attribute__((visibility("default")))
#else
#define PING_API
#endif

extern "C" {
// Non-zero when a host answers at address, else 0.
PING_API int Ping(const char *address);
// Replaces the table of answering addresses (comma-separated dotted texts;
// null or empty: none) and returns how many it holds.
PING_API int Ping_SetAnswering(const char *addresses);
}

#endif
