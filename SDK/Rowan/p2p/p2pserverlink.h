#ifndef P2PSERVERLINK_H
#define P2PSERVERLINK_H

// The link to the P2P server: fetches the server list, measures how each
// server sees this host, classifies the NAT, keeps the registration alive,
// and hands the server's session messages to the session layer. One thread on
// one UDP socket. Messages are little-endian with the magic 0x2012; a message
// is taken only from the resolved server or a listed one.

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

enum {
    P2P_MAGIC = 0x2012,
    P2P_VERSION = 40,
    P2P_PROBE = 1000,
    P2P_PROBE_REPLY = 1001,
    P2P_KEEPALIVE_REPLY_OLD = 1003,
    P2P_SESSION_REQUEST = 1004,
    P2P_SESSION_STATE = 1005,
    P2P_OWN_ID = 1007,
    P2P_USER_DATA = 1008,
    P2P_USER_DATA_REPLY = 1009,
    P2P_ID_QUERY = 1010,
    P2P_ID_REPLY = 1011,
    P2P_KEEPALIVE_KEY = 1012,
    P2P_KEEPALIVE_KEY_REPLY = 1013,
    P2P_REGISTER = 1014,
    P2P_REGISTER_REPLY = 1015,
    P2P_REPORT = 1016,
    P2P_REPORT_REPLY = 1017,
    P2P_NAT_PROBE = 1018,
    P2P_KEEPALIVE = 1021,
    P2P_KEEPALIVE_REPLY = 1022,
    P2P_LIST_REQUEST = 5001,
    P2P_LIST = 5002,
    P2P_MAX_SERVERS = 50,
    P2P_REPORT_PORT = 8000,
};

// The nine entries handed to the link for the session layer; an empty entry is skipped.
struct P2pSessionCallbacks {
    void (*connected)(int session);
    void (*ended)(int session, int reason);
    void (*rawData)(int session, const void *data, int length);
    void (*datagram)(int session, int channel, const void *data, int length);
    int (*framedData)(int session, int channel, int command, const void *data, int length);
    int (*peerInfoRequest)(int session, const char *first, const char *second);
    void (*peerInfoAnswer)(int session, int value);
    void (*idReply)(const char *id, int known, const char *address, const void *info, int length);
    void (*socketHandOver)(int sock, const char *address, int port);
};

// 1 when the thread started, 0 when no UDP socket could be bound.
int P2pStartServerLink(const char *serverAddress, unsigned serverPort, const char *ownId, unsigned localPort,
                       const P2pSessionCallbacks *callbacks);
// -1 no socket, -2 key refused, -3 registration state 0, 1 registered and answering, else 0.
int P2pGetLinkState();
// Stops the sessions, the link thread and the stream service.
void P2pStopServerLink();

void P2pSetSessionRetryLimit(int limit);
void P2pSetServerAddress(const char *address, unsigned port);
// At most 31 characters; clears the key-refused mark.
void P2pSetKey(const char *key);
// 1..1024 bytes, else 0.
int P2pSetUserData(const void *data, int length);
// "%s:%d" of the resolved server while the link state is 1, else -1.
int P2pGetServerText(char *buffer, size_t size);
// -2 no id, -1 no socket, 0 link not answering, 1 sent (the answer goes to the id-reply entry).
int P2pSendIdQuery(const char *id);
// Asks `server` about `id` on a fresh socket: -3 bad arguments or no socket, -2 no or invalid answer,
// -1 unknown id, else the info length (the info copied up to infoSize, the address text when asked).
int P2pQueryIdAt(const char *server, unsigned port, const char *id, void *info, int infoSize, char *address,
                 int addressSize, int waitSeconds);
// Sends a 1010 query for `id` to `server` from a fresh socket and waits up to waitMs (in 100 ms steps,
// leaving early when *running turns false) for an answer from that server. The bytes of the answer, 0 when
// none came, -1 when no socket could be opened.
int P2pExchangeIdQuery(const sockaddr_in &server, const char *id, unsigned char *reply, int size, int waitMs,
                       const std::atomic<bool> *running);
// Where device-side reports go (a setting; empty turns reports off).
void P2pSetReportHost(const char *host);

// The protocol version this side announces (40; a simulated older device sets 35).
void P2pSetProtocolVersion(int version);
int P2pProtocolVersion();

// ---- for the session layer and the tunnel service ----
int P2pLinkKeepAliveInterval();
void P2pLinkOwnId(char *out, size_t size);
int P2pLinkNatClass();
unsigned P2pLinkLocalPort();
int P2pLinkSocket();
bool P2pLinkRunning();
bool P2pLinkServerAddress(sockaddr_in *out);
void P2pLinkPublicList(char *out, size_t size);
int P2pLinkNextRequestId();
int P2pLinkUnanswered();
int P2pLinkLastReply();
bool P2pLinkIncomingAllowed();
int P2pLinkRetryLimit();
const P2pSessionCallbacks &P2pLinkCallbacks();
// True when `from` is the resolved server or a listed one.
bool P2pLinkIsServer(const sockaddr_in &from);

// Message helpers shared with the session layer.
void P2pPutHeader(unsigned char *m, uint16_t type);
// Enciphers/deciphers the whole 8-byte blocks of a field with the message's first 16 bytes as the key.
void P2pScrambleField(unsigned char *m, size_t offset, size_t size);
void P2pUnscrambleField(unsigned char *m, size_t offset, size_t size);

// Handles one datagram that arrived on the link socket (for the fuzz target and the loop).
void P2pLinkHandleDatagram(const unsigned char *m, int length, const sockaddr_in &from);

#endif
