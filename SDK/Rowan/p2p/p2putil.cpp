/*
 * Supplies the low-level pieces for peer-to-peer networking: clock and sleep, threads and a
 * two-state semaphore, random numbers, bounded text copying, MD5 and TEA, byte-order access, and
 * IPv4 sockets. Most of it is free functions that work on the caller's data; the process-wide
 * state is the random generator, the local address override and two sending switches. Socket
 * functions build on one another: opening leads to binding and listening, and a send by host name
 * resolves the host and then goes through the common datagram send. A socket value of 0 stands for
 * "no socket" throughout, so callers test for values above 0.
 */
#include "p2putil.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <cstdio>
#include <cstring>
#include <new>

// Wall-clock time, so it can jump when the system clock is set; the elapsed-time functions allow
// for that.
int P2pNow(P2pTime *out)
{
    if (!out)
        return -1;
    timeval tv;
    gettimeofday(&tv, nullptr);
    out->sec = int32_t(tv.tv_sec);
    out->usec = int32_t(tv.tv_usec);
    return 0;
}

// Microseconds since `then`. A zero `sec` counts as "not set" and gives 0, and a clock that moved
// backwards gives 0 instead of a negative span. From 10 s 900000 us to 12 s 100000 us: 2 * 1000000
// - 800000 = 1200000.
int64_t P2pElapsedUs64(const P2pTime &then)
{
    P2pTime now;
    P2pNow(&now);
    if (then.sec == 0 || then.sec > now.sec)
        return 0;
    const int64_t d = (int64_t(now.sec) - then.sec) * 1000000 + (int64_t(now.usec) - then.usec);
    return d < 0 ? 0 : d;
}

// Keeps the low 32 bits, which wrap after about 71 minutes; longer spans need P2pElapsedUs64.
uint32_t P2pElapsedUs(const P2pTime &then)
{
    return uint32_t(P2pElapsedUs64(then));
}

int P2pSeconds()
{
    return int(time(nullptr));
}

// Works in whole milliseconds: 1999 us sleeps for 1 ms, and anything below 1000 us just gives up
// the processor once.
void PreciseSleep(unsigned us)
{
    const unsigned ms = us / 1000;
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // After a signal nanosleep leaves the remaining time in `ts`, so the loop sleeps the rest and
    // does not start over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void P2pSleepSeconds(unsigned seconds)
{
    PreciseSleep(seconds * 1000000u);
}

// Returns 1 when the thread runs and 0 when it could not be made. `thread` may be null; otherwise
// its handle becomes 0 on failure, which WaitThreadEnd takes as "nothing to wait for".
int StartThread(P2pThread *thread, P2pThreadEntry entry, void *arg)
{
    pthread_t t;
    if (pthread_create(&t, nullptr, entry, arg) != 0) {
        if (thread)
            thread->handle = 0;
        return 0;
    }
    if (thread)
        thread->handle = static_cast<unsigned long>(t);
    return 1;
}

// Waits up to 2 seconds for the thread to end. The handle is cleared either way, so a second call
// does nothing, and the return value does not tell whether the thread ended.
int WaitThreadEnd(P2pThread *thread)
{
    if (!thread || thread->handle == 0)
        return 0;
    timespec deadline;
    // pthread_timedjoin_np takes an absolute CLOCK_REALTIME deadline, not a duration.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 2;
    const pthread_t t = static_cast<pthread_t>(thread->handle);
    // A thread that misses the deadline is detached so that its resources are released when it
    // ends by itself. It may still be running after this function returns, so whatever it uses
    // must stay alive.
    if (pthread_timedjoin_np(t, nullptr, &deadline) != 0)
        pthread_detach(t);
    thread->handle = 0;
    return 0;
}

// A semaphore whose count is 0 or 1. The mutex serves the releasers alone: it joins their check of
// the count and their post into one step.
struct P2pSemaphore {
    sem_t sem;
    pthread_mutex_t lock;
};

P2pSemaphore *P2pSemaphoreCreate(int initial)
{
    auto *s = new (std::nothrow) P2pSemaphore;
    if (!s)
        return nullptr;
    // Any positive initial count becomes 1, in line with the maximum that release enforces.
    sem_init(&s->sem, 0, initial > 0 ? 1 : 0);
    pthread_mutex_init(&s->lock, nullptr);
    return s;
}

// Destroys and frees the semaphore, so no thread may be waiting on it or use it afterwards.
int P2pSemaphoreClose(P2pSemaphore *sem)
{
    if (!sem)
        return -1;
    sem_destroy(&sem->sem);
    pthread_mutex_destroy(&sem->lock);
    delete sem;
    return 0;
}

int P2pSemaphoreRelease(P2pSemaphore *sem)
{
    if (!sem)
        return -1;
    // Maximum count 1: a release beyond it fails, as a Win32 semaphore's would.
    pthread_mutex_lock(&sem->lock);
    int value = 0;
    sem_getvalue(&sem->sem, &value);
    // Waiters do not take the lock, but they can only lower the count between the check and the
    // post, so it cannot rise above 1. Without the lock two releasers could both see 0 and both
    // post.
    const int result = value >= 1 ? -1 : sem_post(&sem->sem);
    pthread_mutex_unlock(&sem->lock);
    return result == 0 ? 0 : -1;
}

// Waits without limit, resuming after signals. A null semaphore returns 0 at once, the same result
// as a successful wait.
int P2pSemaphoreWait(P2pSemaphore *sem)
{
    while (sem && sem_wait(&sem->sem) != 0 && errno == EINTR) {
    }
    return 0;
}

// Returns 0 once the semaphore is taken, and -1 on timeout, on another error or for null.
int P2pSemaphoreWaitMs(P2pSemaphore *sem, int ms)
{
    if (!sem)
        return -1;
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += ms / 1000;
    // The nanosecond part must stay below one second, hence the carry. With the clock at .7 s and
    // ms = 1500, one second is added, .7 + .5 gives 1.2 s, and the carry leaves two more seconds
    // and .2.
    deadline.tv_nsec += long(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so retrying after a signal does not lengthen the wait.
    while (sem_timedwait(&sem->sem, &deadline) != 0) {
        if (errno != EINTR)
            return -1;
    }
    return 0;
}

static std::atomic<uint32_t> g_randomState{1};

// Mixes time and thread id into the shared state. Without this call the sequence starts from state
// 1 and is the same in each run.
void P2pSeedRandom()
{
    P2pTime now;
    P2pNow(&now);
    g_randomState.store(uint32_t(now.usec) ^ uint32_t(now.sec) ^ uint32_t(pthread_self()));
}

// Linear congruential generator returning 15 bits, 0 to 32767. From state 1 the next state is
// 214013 + 2531011 = 2745024, and shifted right by 16 that gives 41.
int P2pRand()
{
    uint32_t old = g_randomState.load(), next;
    // A failed exchange reloads `old`, so the step is recomputed from the state another thread
    // stored and no two calls consume the same step.
    do {
        next = old * 214013u + 2531011u;
    } while (!g_randomState.compare_exchange_weak(old, next));
    return int((next >> 16) & 0x7FFF);
}

// Accepts the bounds in either order and leaves out the upper one unless both are equal. For 10
// and 20 the largest draw gives 10 + 32767 * 10 / 32768 = 19. The span has to fit in a signed
// 32-bit integer.
uint32_t P2pRandomRange(uint32_t a, uint32_t b)
{
    const uint32_t lo = a < b ? a : b;
    const uint32_t hi = a < b ? b : a;
    const int32_t span = int32_t(hi - lo);
    return uint32_t(int64_t(lo) + int64_t(P2pRand()) * span / 32768);
}

// `text` is the only argument passed, so the format may hold at most one %s and no other
// conversion that takes a value. Null text prints as empty, and output that is too long is cut.
int P2pFormat(char *buf, size_t size, const char *format, const char *text)
{
    if (!buf || size == 0)
        return 0;
    snprintf(buf, size, format, text ? text : "");
    buf[size - 1] = '\0';
    return 0;
}

// Copies at most size - 1 characters and terminates the result; a null source gives an empty
// string.
void P2pCopyText(char *dst, size_t size, const char *src)
{
    if (!dst || size == 0)
        return;
    size_t n = 0;
    if (src)
        while (n + 1 < size && src[n])
            ++n;
    memcpy(dst, src ? src : "", n);
    dst[n] = '\0';
}

// Reads a fixed-size field that need not be terminated: copying stops at a zero byte, at the
// field's end or when `dst` is full, whichever comes first.
void P2pFieldText(char *dst, size_t size, const unsigned char *field, size_t fieldSize)
{
    if (!dst || size == 0)
        return;
    size_t n = 0;
    while (n < fieldSize && n + 1 < size && field[n])
        ++n;
    memcpy(dst, field, n);
    dst[n] = '\0';
}

// Splits in place by overwriting separators with zeros, so the parts point into `text` and live as
// long as it does. Empty parts count: "a,,b" gives three.
int P2pSplit(char *text, char sep, char **parts, int maxParts)
{
    if (!text || !*text || maxParts <= 0)
        return 0;
    int count = 0;
    char *p = text;
    parts[count++] = p;
    while (*p) {
        if (*p == sep) {
            *p = '\0';
            // The separator is already zeroed here, so the last part ends cleanly and the
            // remaining text is dropped: "a,b,c" with maxParts 2 gives "a" and "b".
            if (count >= maxParts)
                break;
            parts[count++] = p + 1;
        }
        ++p;
    }
    return count;
}

// ---- MD5 (RFC 1321) ----
namespace {
// Running digest state. `update` may be called repeatedly with pieces of any size, then `finish`
// once; `finish` pads through the same state, so the object cannot be continued afterwards.
struct Md5 {
    uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
    uint64_t bytes = 0;
    unsigned char block[64];
    // Bytes waiting in `block`; below 64 between calls, because a full block is transformed at
    // once.
    size_t fill = 0;

    // Valid for n from 1 to 31, since a shift by 32 is undefined; the shift table stays within 4
    // to 23.
    static uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

    void transform(const unsigned char *p)
    {
        static const uint32_t k[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static const int s[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        uint32_t m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = P2pGet32(p + 4 * i);
        uint32_t A = a, B = b, C = c, D = d;
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            // Each group of 16 steps has its own mixing function and its own order of reading the
            // message words; step 16, for example, reads word (5 * 16 + 1) % 16 = 1.
            if (i < 16) {
                f = (B & C) | (~B & D);
                g = i;
            } else if (i < 32) {
                f = (D & B) | (~D & C);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = B ^ C ^ D;
                g = (3 * i + 5) % 16;
            } else {
                f = C ^ (B | ~D);
                g = (7 * i) % 16;
            }
            const uint32_t t = D;
            D = C;
            C = B;
            B = B + rotl(A + f + k[i] + m[g], s[i]);
            A = t;
        }
        a += A;
        b += B;
        c += C;
        d += D;
    }

    void update(const unsigned char *p, size_t n)
    {
        bytes += n;
        while (n > 0) {
            // Takes what fills the current block or what is left, whichever is less. With 60 bytes
            // waiting and 10 arriving, 4 complete the block and 6 begin the next.
            const size_t take = (64 - fill) < n ? (64 - fill) : n;
            memcpy(block + fill, p, take);
            fill += take;
            p += take;
            n -= take;
            if (fill == 64) {
                transform(block);
                fill = 0;
            }
        }
    }

    void finish(unsigned char out[16])
    {
        // Must be taken before padding, because `update` also counts the padding bytes.
        const uint64_t bits = bytes * 8;
        const unsigned char pad = 0x80;
        update(&pad, 1);
        const unsigned char zero = 0;
        // Zeros run up to offset 56 so that the 8 length bytes end exactly on a block boundary and
        // trigger the last transform. If the 0x80 byte lands beyond 56, the loop first completes
        // that block and pads a further one.
        while (fill != 56)
            update(&zero, 1);
        unsigned char len[8];
        for (int i = 0; i < 8; ++i)
            len[i] = static_cast<unsigned char>(bits >> (8 * i));
        update(len, 8);
        P2pPut32(out, a);
        P2pPut32(out + 4, b);
        P2pPut32(out + 8, c);
        P2pPut32(out + 12, d);
    }
};
} // namespace

// `out` needs 33 bytes: 32 lowercase hex digits and the terminator. Each snprintf also writes a
// zero that the next pair overwrites.
void P2pMd5Hex(const void *data, size_t length, char *out)
{
    Md5 md5;
    md5.update(static_cast<const unsigned char *>(data), length);
    unsigned char digest[16];
    md5.finish(digest);
    for (int i = 0; i < 16; ++i)
        snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

// ---- TEA ----
static void teaEncipherBlock(unsigned char *p, const uint32_t k[4])
{
    // The block is two little-endian 32-bit words, changed in turn over 32 rounds; `z` is updated
    // from the new `y`, so the two lines cannot be swapped.
    uint32_t y = P2pGet32(p), z = P2pGet32(p + 4), sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum += 0x9E3779B9u;
        y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    }
    P2pPut32(p, y);
    P2pPut32(p + 4, z);
}

static void teaDecipherBlock(unsigned char *p, const uint32_t k[4])
{
    // The starting sum is what enciphering ends with, 32 * 0x9E3779B9 modulo 2^32. The rounds then
    // run backwards, undoing `z` before `y` and lowering the sum last.
    uint32_t y = P2pGet32(p), z = P2pGet32(p + 4), sum = 0xC6EF3720u;
    for (int i = 0; i < 32; ++i) {
        z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
        y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        sum -= 0x9E3779B9u;
    }
    P2pPut32(p, y);
    P2pPut32(p + 4, z);
}

static void teaKey(const void *key16, uint32_t k[4])
{
    const auto *p = static_cast<const unsigned char *>(key16);
    for (int i = 0; i < 4; ++i)
        k[i] = P2pGet32(p + 4 * i);
}

// Enciphers in place with the length rounded up to whole 8-byte blocks and returns that length: 13
// becomes 16. The buffer must have room for it, and the bytes after `length` are enciphered as
// they stand. A length of zero or less comes back unchanged.
int P2pTeaEncipher(void *data, int length, const void *key16)
{
    if (length <= 0)
        return length;
    const int rounded = (length + 7) / 8 * 8;
    uint32_t k[4];
    teaKey(key16, k);
    auto *p = static_cast<unsigned char *>(data);
    for (int i = 0; i < rounded; i += 8)
        teaEncipherBlock(p + i, k);
    return rounded;
}

void P2pTeaDecipher(void *data, int length, const void *key16)
{
    if (length <= 0)
        return;
    uint32_t k[4];
    teaKey(key16, k);
    auto *p = static_cast<unsigned char *>(data);
    for (int i = 0; i < (length + 7) / 8; ++i)
        teaDecipherBlock(p + 8 * i, k);
}

// Unlike P2pTeaEncipher this rounds down: of 13 bytes the first 8 are enciphered and the last 5
// stay as they are, so the buffer needs no spare room.
void P2pTeaEncipherBlocks(void *data, int length, const void *key16)
{
    uint32_t k[4];
    teaKey(key16, k);
    auto *p = static_cast<unsigned char *>(data);
    for (int i = 0; i < length / 8; ++i)
        teaEncipherBlock(p + 8 * i, k);
}

// Counterpart of P2pTeaEncipherBlocks; it leaves the same tail bytes alone, so both must be given
// the same length.
void P2pTeaDecipherBlocks(void *data, int length, const void *key16)
{
    uint32_t k[4];
    teaKey(key16, k);
    auto *p = static_cast<unsigned char *>(data);
    for (int i = 0; i < length / 8; ++i)
        teaDecipherBlock(p + 8 * i, k);
}

// Plain Get and Put are little-endian, the N forms network order. Working byte by byte makes them
// independent of the host's byte order and of alignment.
uint16_t P2pGet16(const unsigned char *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t P2pGet32(const unsigned char *p)
{
    // Widening to unsigned first keeps a top byte of 0x80 or more from being shifted into the sign
    // bit of an int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void P2pPut16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void P2pPut32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint16_t P2pGetN16(const unsigned char *p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t P2pGetN32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void P2pPutN16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
void P2pPutN32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// ---- sockets ----
int P2pIsDottedAddress(const char *text)
{
    if (!text)
        return 0;
    int a, b, c, d;
    char tail;
    if (sscanf(text, "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) != 4)
        return 0;
    return a >= 1 && a <= 255 && b >= 0 && b <= 255 && c >= 0 && c <= 255 && d >= 0 && d <= 255;
}

// Returns 1 with the address filled, or 0. Dotted text is converted directly; anything else is
// looked up as a name, which can block, and the first IPv4 result is used.
int P2pFillAddress(sockaddr_in *addr, const char *host, unsigned port)
{
    if (!addr || !host || !*host)
        return 0;
    memset(addr, 0, sizeof(*addr));
    addr->sin_family = AF_INET;
    addr->sin_port = htons(uint16_t(port));
    if (P2pIsDottedAddress(host))
        return inet_pton(AF_INET, host, &addr->sin_addr) == 1 ? 1 : 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res)
        return 0;
    addr->sin_addr = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return 1;
}

static std::mutex g_localLock;
static std::string g_localOverride;
// Kept apart from the text so that an empty override, meaning no addresses, differs from no
// override.
static bool g_localOverridden = false;

// Replaces the interface list with a comma-separated one; null goes back to asking the system.
void P2pSetLocalAddresses(const char *list)
{
    std::lock_guard<std::mutex> guard(g_localLock);
    g_localOverridden = list != nullptr;
    g_localOverride = list ? list : "";
}

// Writes comma-separated IPv4 addresses and returns their number. An override that does not fit
// gives 0 and an empty buffer, whereas the system's list is cut after the last address that fits.
int P2pLocalAddresses(char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    buf[0] = '\0';
    {
        std::lock_guard<std::mutex> guard(g_localLock);
        if (g_localOverridden) {
            if (g_localOverride.size() + 1 > size || g_localOverride.empty())
                return 0;
            memcpy(buf, g_localOverride.c_str(), g_localOverride.size() + 1);
            return int(std::count(g_localOverride.begin(), g_localOverride.end(), ',')) + 1;
        }
    }
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    int count = 0;
    size_t used = 0;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, text, sizeof(text));
        if (strcmp(text, "127.0.0.1") == 0)
            continue;
        const size_t need = strlen(text) + (count ? 1 : 0);
        if (used + need + 1 > size)
            break;
        if (count)
            buf[used++] = ',';
        memcpy(buf + used, text, strlen(text) + 1);
        used += strlen(text);
        ++count;
    }
    freeifaddrs(list);
    return count;
}

int P2pIsLocalAddress(const char *dotted)
{
    if (!dotted || !*dotted)
        return 0;
    // Room for 32 addresses of full length: 32 * 15 digits and dots, 31 commas and the terminator
    // make 512.
    char list[512];
    P2pLocalAddresses(list, sizeof(list));
    char *parts[32];
    const int n = P2pSplit(list, ',', parts, 32);
    for (int i = 0; i < n; ++i)
        if (strcmp(parts[i], dotted) == 0)
            return 1;
    return 0;
}

int P2pOpenSocket(int type)
{
    int s = socket(AF_INET, (type == P2P_SOCK_STREAM ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (s == 0) {
        // 0 means "no socket" here; move it out of the way.
        const int moved = fcntl(s, F_DUPFD_CLOEXEC, 3);
        close(s);
        s = moved;
    }
    return s < 0 ? 0 : s;
}

// Zeroes the caller's variable, so a repeated close does nothing and cannot hit a descriptor
// number that has been reused.
void P2pCloseSocket(int *sock)
{
    if (sock && *sock > 0) {
        close(*sock);
        *sock = 0;
    }
}

// Changes just the non-blocking flag and keeps the socket's other status flags.
int P2pSetBlocking(int sock, int blocking)
{
    const int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0)
        return -1;
    return fcntl(sock, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0 ? 0 : -1;
}

// Returns 1 or 0, not bind's own result. No address means every interface, the address must be
// numeric, and port 0 lets the system choose one that P2pLocalPort can then report.
int P2pBind(int sock, unsigned port, const char *address)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    if (address && *address) {
        if (inet_pton(AF_INET, address, &a.sin_addr) != 1)
            return 0;
    } else {
        a.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    return bind(sock, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 ? 1 : 0;
}

// Returns the listening socket, or 0 with nothing left open.
int P2pListenTcp(unsigned port, const char *address)
{
    int s = P2pOpenSocket(P2P_SOCK_STREAM);
    if (s <= 0)
        return 0;
    if (!P2pBind(s, port, address) || listen(s, 5) != 0) {
        P2pCloseSocket(&s);
        return 0;
    }
    return s;
}

int P2pBindUdp(unsigned port)
{
    int s = P2pOpenSocket(P2P_SOCK_DGRAM);
    if (s <= 0)
        return 0;
    if (!P2pBind(s, port, nullptr)) {
        P2pCloseSocket(&s);
        return 0;
    }
    return s;
}

unsigned P2pLocalPort(int sock)
{
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    if (getsockname(sock, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

// Above 0 when there is something to read, 0 on timeout, -1 on error or without a socket.
int P2pWaitReadable(int sock, int64_t us)
{
    if (sock <= 0)
        return -1;
    pollfd p{sock, POLLIN, 0};
    // Rounds up, so a wait of 1 us becomes 1 ms and not an immediate poll.
    int ms = int((us + 999) / 1000);
    int r;
    while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR) {
    }
    return r;
}

// Returns the byte count, 0 when nothing came in time and negative on error; an empty datagram
// also gives 0. Without a positive wait it just takes what is already queued.
int P2pRecvFrom(int sock, void *buf, size_t size, sockaddr_in *from, int64_t waitUs)
{
    if (waitUs > 0) {
        const int r = P2pWaitReadable(sock, waitUs);
        if (r <= 0)
            return r;
    }
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    // MSG_DONTWAIT keeps a blocking socket from hanging here if the datagram that woke the poll is
    // gone.
    const ssize_t n = recvfrom(sock, buf, size, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&a), &len);
    if (from)
        *from = a;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    return int(n);
}

static std::atomic<int> g_sendLoss{0};
// While set, P2pSendTo refuses destinations outside 127.x.x.x.
static std::atomic<bool> g_loopbackOnly{false};

void P2pSetLoopbackOnly(bool on)
{
    g_loopbackOnly = on;
}

void P2pSetSendLoss(int percent)
{
    g_sendLoss = percent < 0 ? 0 : percent > 100 ? 100 : percent;
}

int P2pSendTo(int sock, const void *data, size_t length, const sockaddr_in &to)
{
    if (g_loopbackOnly && (ntohl(to.sin_addr.s_addr) >> 24) != 127)
        return -1;
    const int loss = g_sendLoss;
    if (loss > 0 && (loss >= 100 || P2pRand() % 100 < loss))
        return int(length); // lost on the way, as far as the sender can tell
    ssize_t r = -1;
    // A full network queue is tried again every 10 ms, for about 2 seconds in all; other errors
    // end the loop at once.
    for (int attempt = 0; attempt < 200; ++attempt) {
        r = sendto(sock, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
        if (r >= 0 || errno != ENOBUFS)
            break;
        PreciseSleep(10000);
    }
    return int(r);
}

// Resolves the host on each call, so a name can block for a lookup; -1 when it cannot be resolved.
int P2pSendToHost(int sock, const void *data, size_t length, const char *host, unsigned port)
{
    sockaddr_in to;
    if (!P2pFillAddress(&to, host, port))
        return -1;
    return P2pSendTo(sock, data, length, to);
}

// Sends everything or fails: the full length, -1 when the socket stayed blocked, -2 on another
// error. A failure does not tell how much went out, so the stream cannot be resumed from there.
int P2pSendAll(int sock, const void *data, size_t length)
{
    const auto *p = static_cast<const char *>(data);
    size_t sent = 0;
    int retries = 0;
    while (sent < length) {
        const ssize_t r = send(sock, p + sent, length - sent, MSG_NOSIGNAL);
        if (r > 0) {
            sent += size_t(r);
            // The limit counts tries without progress, so a slow but moving transfer may take any
            // time; about 600 * 5 ms = 3 seconds of standstill gives up.
            retries = 0;
            continue;
        }
        if (r < 0 && (errno == EWOULDBLOCK || errno == EAGAIN || errno == ENOBUFS || errno == EINTR)) {
            if (++retries >= 600)
                return -1;
            PreciseSleep(5000);
            continue;
        }
        return -2;
    }
    return int(sent);
}

// Returns 1 when connected within the time, else 0. The socket stays non-blocking in both cases
// and stays open on failure, so closing it is up to the caller.
int P2pConnectTimeout(int sock, const sockaddr_in &to, int seconds)
{
    P2pSetBlocking(sock, 0);
    if (connect(sock, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) != 0 && errno != EINPROGRESS)
        return 0;
    pollfd p{sock, POLLOUT, 0};
    if (poll(&p, 1, seconds * 1000) <= 0)
        return 0;
    int err = 0;
    socklen_t len = sizeof(err);
    // A failed connection also makes the socket writable, so only SO_ERROR tells success from
    // failure.
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        return 0;
    return 1;
}

// A size of zero or less leaves that buffer at its current setting.
int P2pSetBufferSizes(int sock, int sendSize, int recvSize)
{
    if (sendSize > 0)
        setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &sendSize, sizeof(sendSize));
    if (recvSize > 0)
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &recvSize, sizeof(recvSize));
    return 0;
}

// Writes the address without the port, cut to fit the buffer.
void P2pAddressText(const sockaddr_in &addr, char *buf, size_t size)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
    P2pCopyText(buf, size, text);
}

bool P2pSameAddress(const sockaddr_in &a, const sockaddr_in &b)
{
    // Both sides are in network order, so they compare without conversion; the other fields do not
    // matter.
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}
