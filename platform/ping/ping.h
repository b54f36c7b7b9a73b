#ifndef PING_H
#define PING_H

// The Ping stand-in: whether a host answers at a dotted IPv4 address.
// Nothing is sent on the network: an address answers when it is in the
// table set by Ping_SetAnswering.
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
