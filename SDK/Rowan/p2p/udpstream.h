#ifndef UDPSTREAM_H
#define UDPSTREAM_H

// Reliable, ordered message transport over one UDP socket and one peer:
// numbered packets with per-write boundaries, acknowledgements listing the
// missing packets, resends, a small congestion window, a handshake that
// measures the round trip and follows the peer to its fastest known address,
// and a path-MTU probe. One process-wide service with three threads drives
// every stream. Fields on the wire are in network order.
//
// A stream takes datagrams only from its peer address and from the addresses
// its owner declared for that peer (UdpStreamAllowAddress), so a stranger can
// neither feed it data nor re-point it.

#include <netinet/in.h>

#include <cstdint>

enum {
    UDPSTREAM_MAGIC = 0x1201,
    UDPSTREAM_HANDSHAKE = 0x1000,
    UDPSTREAM_HANDSHAKE_REPLY = 0x1001,
    UDPSTREAM_DATA = 0x1002,
    UDPSTREAM_ACK = 0x1003,
    UDPSTREAM_PROBE = 0x1004,
    UDPSTREAM_MTU_PROBE = 0x1005,
    UDPSTREAM_MTU_REPLY = 0x1006,
    UDPSTREAM_CLOSE = 0x1007,
    UDPSTREAM_PACKET_SIZE = 1412,   // pool unit: bookkeeping, header and payload
    UDPSTREAM_MAX_DATAGRAM = 1400,
    UDPSTREAM_MAX_PAYLOAD = 1384,
    UDPSTREAM_MAX_WINDOW = 20,
};

// Starts the service once; 0.
int UdpStreamStartService();
// Stops the threads and closes and frees every stream.
void UdpStreamStopService();

// -1 negative socket, -2 no memory, -3 a capacity below one packet; else the stream id.
// The stream owns the socket from then on.
int UdpStreamCreate(int sock, int sendCapacity, int recvCapacity);
int UdpStreamSetPeer(int id, const char *address, unsigned port);
// Declares another address of the same peer (its LAN, public or relay address).
int UdpStreamAllowAddress(int id, const sockaddr_in &address);
// -1 unknown or closed; 0 before the first MTU reply or with no free packet; else the bytes taken.
int UdpStreamWrite(int id, const void *data, int length);
// -1 unknown, or closed with no contiguous data left; 0 nothing ready; else bytes of at most one write.
int UdpStreamRead(int id, void *buffer, int size);
// Sends 0x1007 and closes; 0 when unknown.
int UdpStreamClose(int id);
// Send average, recent and resend %, then the same for receiving; -1 unknown stream.
int UdpStreamStatistics(int id, float values[6]);
int UdpStreamSwitchStatistics(int id, int on);
// Free send space in bytes; -1 unknown stream.
int UdpStreamFreeSendSpace(int id);

// Inspection for tests and benchmarks.
int UdpStreamWindow(int id);        // current window, -1 unknown
int UdpStreamIsOpen(int id);        // 1 open, 0 closed, -1 unknown (removed)
int UdpStreamPayloadSize(int id);   // 0 before the first MTU reply
int UdpStreamCount();

// Handles one datagram as if it had arrived on the stream's socket (for the fuzz target).
void UdpStreamFeed(int id, const void *data, int length, const sockaddr_in &from);

#endif
