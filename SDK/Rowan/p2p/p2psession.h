#ifndef P2PSESSION_H
#define P2PSESSION_H

// P2P sessions: a UDP path to one peer (a device known by its P2P id), found
// through the P2P server by punching at the peer's candidate addresses, then
// carrying messages either over a UDP stream (peers of version 36 and above)
// or as acknowledged datagram messages. 100 slots, one thread each.
//
// Once connected, a session takes datagrams only from the peer's address;
// server messages only from the servers; punches only with matching request
// and peer ids; every length and index field is checked against the datagram.

#include <netinet/in.h>

#include <cstdint>

enum {
    P2P_PUNCH = 2000,
    P2P_PUNCH_REPLY = 2001,
    P2P_SESSION_KEEPALIVE = 2002,
    P2P_DATAGRAM = 2003,
    P2P_GOODBYE = 2004,
    P2P_PIECE = 2005,
    P2P_PIECE_ACK = 2006,
    P2P_PEER_INFO = 2007,
    P2P_PEER_INFO_ANSWER = 2008,
    P2P_RELAY_REQUEST = 3001,
    P2P_RELAY_OFFER = 3002,
    P2P_MAX_SESSIONS = 100,
    P2P_PIECE_DATA = 1300,
    P2P_PIECE_HEADER = 20,
    P2P_MAX_PIECES = 8,
    P2P_MAX_MESSAGE = P2P_PIECE_DATA * P2P_MAX_PIECES,
    P2P_STREAM_VERSION = 36,
    P2P_MAX_FRAME_DATA = 65528,
};

enum {
    P2P_END_REFUSED = 1,
    P2P_END_LOST = 2,
    P2P_END_UNREACHABLE = 3,
    P2P_END_GOODBYE = 4,
    P2P_END_NO_STREAM = 5,
};

// Mapping state record of the tunnel (44 bytes).
#pragma pack(push, 4)
struct P2pMappingState {
    char peerAddress[20];
    int32_t peerPort;
    int32_t path;
    float resendRatio;
    int32_t throughput;
    int32_t peerNat;
    int32_t ownNat;
};
#pragma pack(pop)
static_assert(sizeof(P2pMappingState) == 44, "mapping state record");

// -1 link not answering, -2 no free slot, else the session id (0 when waited for and freed meanwhile).
int P2pOpenSession(const char *peerId, int wait);
// Mode 1: connects, takes the path socket out of the session and returns it (0 when freed meanwhile).
int P2pOpenSessionSocket(const char *peerId, char *address, int addressSize, int *port);
void P2pCloseSession(int session);
// -1 bad id, 0 not connected, 1 connected (the record filled when given).
int P2pSessionState(int session, P2pMappingState *state);
// Sends a framed message: -1 bad id, 0 not connected, -3 a message failed, else the bytes sent.
int P2pSessionSend(int session, int channel, int command, const void *data, int length, int ack);
// A single datagram (at most 1400 bytes): -2 too long, -1 bad id, 0 not connected or failed, else the length.
int P2pSessionSendDatagram(int session, int channel, const void *data, int length);
int P2pSessionSendPeerInfo(int session, const char *first, const char *second);
int P2pSessionActiveCount();
int P2pSessionSwitchStatistics(int session, int on);

// ---- for the server link, the tunnel service and tests ----
void P2pSessionsReset();
void P2pSessionsStop();
void P2pSessionHandleServerMessage(const unsigned char *m, int length, const sockaddr_in &from);
// Handles one datagram as if it had arrived on socket 0 (A) or 1 (B) of a slot (for the fuzz target).
void P2pSessionFeed(int session, int socketIndex, const unsigned char *m, int length, const sockaddr_in &from);
// The peer's protocol version and the session's stream id (0 when none); -1 for a bad id.
int P2pSessionPeerVersion(int session);
int P2pSessionStreamId(int session);

#endif
