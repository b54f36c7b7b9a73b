#ifndef P2PSESSIONSLOT_H
#define P2PSESSIONSLOT_H

// The session table's records, shared by the session threads and the datagram-message layer
// (p2psessionmessages.cpp). Internal to the tunnel library.

#include "p2psession.h"
#include "p2putil.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace p2psession_detail {


struct SendBuffer {
    uint16_t sequence = 0;
    uint8_t pieces = 0;
    uint32_t total = 0;
    std::atomic<bool> acknowledged{false};
    P2pTime start{0, 0};
    unsigned char piece[P2P_MAX_PIECES + 1][P2P_PIECE_HEADER + P2P_PIECE_DATA] = {};
    int pieceLength[P2P_MAX_PIECES + 1] = {};
};

struct ReceiveBuffer {
    uint16_t sequence = 0;
    uint8_t pieces = 0;
    uint16_t channel = 0, command = 0;
    uint32_t total = 0;
    bool delivered = false;
    uint8_t bitmap = 0;
    bool ack = false;
    bool valid = false;
    unsigned char data[P2P_MAX_MESSAGE] = {};
};

struct Slot {
    // inUse, state, peerRequestId and connected are read by waiting callers and threads without the table lock.
    std::atomic<int> inUse{0};
    int id = 0;
    P2pThread thread{0};
    bool threadStarted = false;
    int ownRequestId = 0;
    int sockA = 0, sockB = 0;
    uint16_t portA = 0;
    uint16_t publicPortA = 0;
    char publicAddressA[16] = {};
    int initiator = 0;
    std::atomic<int> state{0};
    int attempts = 0;
    P2pTime lastPunch{0, 0};
    std::atomic<int> connected{0};
    int lastKeepAlive = 0;
    int unanswered = 0;
    int retries = 0;
    int requests = 0;
    char peerId[100] = {};
    std::atomic<int> peerRequestId{0};
    char peerPublic[16] = {};
    uint16_t peerPublicPort = 0;
    char peerLan[100] = {};
    uint16_t peerLanPort = 0;
    char peerPublicList[100] = {};
    int peerNat = 0;
    int peerVersion = 0;
    std::atomic<int> streamId{0};
    int path = 0;
    char relayAddress[16] = {};
    uint16_t relayPort = 0;
    uint16_t relayOffered = 0;
    int lastRelayRequest = 0;
    sockaddr_in peerAddr{};
    uint8_t mode = 0;
    std::vector<sockaddr_in> candidates; // addresses punched at or heard from with valid ids
    SendBuffer *tx = nullptr;
    ReceiveBuffer *rx = nullptr;
    int piecesSent = 0, piecesResent = 0;
    float resendRatio = 0;
    int64_t timeSum = 0;
    int averageTime = 50000, throughput = 0, largestMessage = 10400, timeEstimate = 100000;
    std::mutex sendLock;
    std::vector<unsigned char> frame; // a stream frame being read
};

struct Sessions {
    std::recursive_mutex lock;
    Slot slots[P2P_MAX_SESSIONS];
};

Sessions &sessions();
int sockOf(const Slot &s, int path);
void sendOnPath(Slot &s, const void *data, size_t length);

// A piece of a datagram message (the table lock is held; delivery is left to the caller through `out`).
struct Delivery {
    bool due = false;
    int channel = 0, command = 0, length = 0;
};

// Datagram messages: pieces of at most P2P_PIECE_DATA bytes, an end marker when an acknowledgement is asked,
// resends of what the acknowledgement lacks.
void sendPiece(Slot &s, int index);
int sendMessage(Slot &s, int channel, int command, const unsigned char *data, int length, int ack);
void deliver(Slot &s, int channel, int command, const unsigned char *data, int length, bool *delivered);
void handlePiece(Slot &s, const unsigned char *m, int length, Delivery *out, unsigned char *ackOut, int *ackLen);
void handlePieceAck(Slot &s, const unsigned char *m, int length);

} // namespace p2psession_detail

#endif
