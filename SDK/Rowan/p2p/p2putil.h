#ifndef P2PUTIL_H
#define P2PUTIL_H

// Small services of the P2P tunnel client: microsecond clock, sleeps, threads,
// semaphores, the random range, bounded text helpers and IPv4 socket helpers.
// Plain functions with integer results; none throws. Socket handles are ints
// and 0 means none (the helpers never hand out descriptor 0).

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

struct P2pTime {
    int32_t sec;   // seconds since 1970
    int32_t usec;  // 0..999999
};

// 0, or -1 without an out-parameter.
int P2pNow(P2pTime *out);
// Microseconds since `then`; 0 when its seconds are 0 or lie in the future.
uint32_t P2pElapsedUs(const P2pTime &then);
int64_t P2pElapsedUs64(const P2pTime &then);
// Seconds since 1970.
int P2pSeconds();
// Sleeps us / 1000 whole milliseconds (a request below 1 ms only yields).
void PreciseSleep(unsigned us);
void P2pSleepSeconds(unsigned seconds);

// Threads: a started thread runs entry(arg) at once.
typedef void *(*P2pThreadEntry)(void *);
struct P2pThread {
    unsigned long handle; // pthread_t, 0 when none
};
// 1 and the handle stored; 0 on failure.
int StartThread(P2pThread *thread, P2pThreadEntry entry, void *arg);
// Waits up to 2000 ms for the thread, then lets the handle go; 0.
int WaitThreadEnd(P2pThread *thread);

// Binary semaphore (maximum count 1).
struct P2pSemaphore;
P2pSemaphore *P2pSemaphoreCreate(int initial);
int P2pSemaphoreClose(P2pSemaphore *sem);
int P2pSemaphoreRelease(P2pSemaphore *sem);
int P2pSemaphoreWait(P2pSemaphore *sem);
// 0 when taken, -1 on time-out.
int P2pSemaphoreWaitMs(P2pSemaphore *sem, int ms);

// Random numbers 0..32767 from a process-wide generator.
void P2pSeedRandom();
int P2pRand();
// lo + rand * (hi - lo) / 32768 with lo/hi the smaller/larger (unsigned) and the
// span taken as a signed 32-bit number: [lo, hi), and (1, 0xFFFFFFFF) gives 1 or 0.
uint32_t P2pRandomRange(uint32_t a, uint32_t b);

// Formats `text` with `format` and always ends the buffer with a NUL; 0.
int P2pFormat(char *buf, size_t size, const char *format, const char *text);
// Copies at most size - 1 bytes and a NUL (size 0 does nothing).
void P2pCopyText(char *dst, size_t size, const char *src);
// Copies a NUL-terminated text out of a fixed field of a datagram (never reads past the field).
void P2pFieldText(char *dst, size_t size, const unsigned char *field, size_t fieldSize);
// Splits `text` in place at `sep`; fills at most maxParts pointers; returns the number of parts.
int P2pSplit(char *text, char sep, char **parts, int maxParts);
// MD5 (RFC 1321) of the bytes as 32 lower-case hex digits and a NUL (out holds 33 bytes).
void P2pMd5Hex(const void *data, size_t length, char *out);

// Sockets (IPv4).
int P2pIsDottedAddress(const char *text);
// 1 filled, 0 when the host cannot be read or looked up.
int P2pFillAddress(sockaddr_in *addr, const char *host, unsigned port);
// This host's IPv4 addresses other than 127.0.0.1, "," separated; their number.
int P2pLocalAddresses(char *buf, size_t size);
// Replaces the addresses above with a fixed list (a setting; null returns to the host's own), so a test
// or a simulated device can keep every punch on loopback.
void P2pSetLocalAddresses(const char *list);
// 1 when `address` (network order) is one of this host's addresses.
int P2pIsLocalAddress(const char *dotted);
enum { P2P_SOCK_STREAM = 1, P2P_SOCK_DGRAM = 2 };
int P2pOpenSocket(int type);
void P2pCloseSocket(int *sock);
int P2pSetBlocking(int sock, int blocking);
// Binds to `port` on `address` (null for every address); 1 or 0.
int P2pBind(int sock, unsigned port, const char *address);
// A TCP listener (backlog 5) on address:port; the socket or 0.
int P2pListenTcp(unsigned port, const char *address);
// A UDP socket bound to port on every address; the socket or 0.
int P2pBindUdp(unsigned port);
// The local port a socket is bound to, 0 when unknown.
unsigned P2pLocalPort(int sock);
// select() for readability: its result (0 on time-out).
int P2pWaitReadable(int sock, int64_t us);
// Receive with an optional wait in microseconds (0 = no wait); 0 on time-out.
int P2pRecvFrom(int sock, void *buf, size_t size, sockaddr_in *from, int64_t waitUs);
// With the switch on, P2pSendTo sends nothing outside 127.0.0.0/8 (for tests, fuzzing and simulations, whose
// datagrams must never leave loopback whatever a peer or an input names).
void P2pSetLoopbackOnly(bool on);
// Drops the given percentage of the datagrams P2pSendTo sends (a setting for simulated lossy paths; 0 = none).
void P2pSetSendLoss(int percent);
// Retries while the system has no buffers (at most 200 times, 10 ms apart).
int P2pSendTo(int sock, const void *data, size_t length, const sockaddr_in &to);
int P2pSendToHost(int sock, const void *data, size_t length, const char *host, unsigned port);
// Sends every byte: -1 after 600 retries in a row on a full buffer, -2 on another error, else the bytes sent.
int P2pSendAll(int sock, const void *data, size_t length);
// Connects with a time-out in seconds; 1 or 0.
int P2pConnectTimeout(int sock, const sockaddr_in &to, int seconds);
int P2pSetBufferSizes(int sock, int sendSize, int recvSize);
// Text of an address's IPv4 part (16 bytes) and its port.
void P2pAddressText(const sockaddr_in &addr, char *buf, size_t size);
bool P2pSameAddress(const sockaddr_in &a, const sockaddr_in &b);

// TEA, 32 cycles, little-endian words.
// Enciphers the length rounded up to a multiple of 8 and returns that length (<= 0 unchanged).
int P2pTeaEncipher(void *data, int length, const void *key16);
// Deciphers (length + 7) / 8 blocks.
void P2pTeaDecipher(void *data, int length, const void *key16);
// Whole blocks only (length / 8 blocks; nothing below 8 bytes).
void P2pTeaEncipherBlocks(void *data, int length, const void *key16);
void P2pTeaDecipherBlocks(void *data, int length, const void *key16);

// Little-endian field access for the P2P protocol and network order for the stream.
uint16_t P2pGet16(const unsigned char *p);
uint32_t P2pGet32(const unsigned char *p);
void P2pPut16(unsigned char *p, uint16_t v);
void P2pPut32(unsigned char *p, uint32_t v);
uint16_t P2pGetN16(const unsigned char *p);
uint32_t P2pGetN32(const unsigned char *p);
void P2pPutN16(unsigned char *p, uint16_t v);
void P2pPutN32(unsigned char *p, uint32_t v);

#endif
