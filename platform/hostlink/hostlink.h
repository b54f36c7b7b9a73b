// Hostlink: the DDNS client the program links by name. This stand-in asks devsim's loopback name service.
//
// Wire (TCP, one request per connection): the client sends "query <ddns id>\n"; the service answers one line,
// "found <address> <port132> <port140> <port144> <port148>\n" or "none\n". Addresses outside 127.0.0.0/8 are
// refused at connect.
//
// Answer record (284 bytes, zeroed by the caller): the address text at 64 (at most 63 bytes and a terminator),
// int32 ports at 132, 140, 144 and 148; the other bytes stay zero.
#ifndef HOSTLINK_H
#define HOSTLINK_H

#ifdef __cplusplus
extern "C" {
#endif

// A connection id, or -1 when the address is not a loopback IPv4 address or the connect fails.
__attribute__((visibility("default"))) int Hostlink_ConnectDDNSServer(const char *address, int port);
// 0 when the id is known and answer (284 bytes) was filled; -1 otherwise, also after timeoutMs.
__attribute__((visibility("default"))) int Hostlink_QueryDevByID(int connection, const char *ddnsId,
                                                                 unsigned char *answer, int timeoutMs);
// Any time, from any thread: a query still waiting on the connection ends at once with -1.
__attribute__((visibility("default"))) void Hostlink_Close(int connection);

#ifdef __cplusplus
}
#endif

#endif
