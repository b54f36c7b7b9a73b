#ifndef P2PTUNNEL_H
#define P2PTUNNEL_H

// The P2P tunnel service: local TCP ports on 127.0.0.1 whose connections are
// carried through P2P sessions to a device known by its P2P id, where the
// device side connects to a port on its own loop-back address. Plain
// functions over process-wide state; two service threads.

#include "p2psession.h"

#include <cstdint>

#pragma pack(push, 4)
// Traffic statistics record (eleven 32-bit fields).
struct P2pTrafficStats {
    uint32_t receivedLow, receivedHigh;
    uint32_t sentLow, sentHigh;
    float recentReceive, recentSend, recentTotal;
    float averageReceive, averageSend, averageTotal;
    int32_t seconds;
};
#pragma pack(pop)
static_assert(sizeof(P2pTrafficStats) == 44, "traffic statistics record");

enum {
    P2P_CONTROL_CHANNEL = 65535,
    P2P_CONNECT_REQUEST = 0xFF01,
    P2P_CLOSE_REQUEST = 0xFF02,
    P2P_CONTROL_SIZE = 24,
    P2P_LAN_SEARCH_PORT = 60320,
};

void P2pStartService(const char *serverAddress, unsigned short serverPort, const char *key);
int P2pGetLinkState();
// 1 known, 0 unknown, -1 no valid answer within 2 s, -2 no socket.
int P2pIsPeerId(const char *id);
int P2pResolveId(const char *id, void *info, int infoSize, char *address, int addressSize);
// The local port; 0 when that port is already mapped; -1 on failure. Listeners are bound to 127.0.0.1.
int P2pOpenMapping(const char *deviceId, unsigned short devicePort, unsigned short localPort);
// 1 connected (record filled), 0 connecting, -1 no mapping; without a session -4 / -2 / -3 by the last failure.
int P2pGetMappingState(unsigned short localPort, P2pMappingState *state);
void P2pCloseMapping(unsigned short localPort);
// 0, or -1 when no mapping has that port (0 = the whole service).
int P2pGetTrafficStats(unsigned short localPort, P2pTrafficStats *stats);
int P2pStopService();
// Peers answering on the LAN as "uuid=%s,ip=%s\n" lines; their number, or -1 without a socket.
int P2pLanSearch(char *buffer, int size);
// Where the LAN search goes (settings): a comma-separated list of addresses (null: the multicast group
// 239.255.255.255 and the broadcast address of every local address) and the port (0: 60320).
void P2pSetLanSearchTargets(const char *addresses, unsigned short port);

// ---- inspection for tests ----
int P2pServiceRunning();
// Takes the next connection id (1..65534, then 1 again).
uint16_t P2pTakeConnectionId();
int P2pConnectionCount();
// The send queues of the next `count` accepted connections cannot be made, as when memory is short.
void P2pFailConnectionQueues(int count);

#endif
