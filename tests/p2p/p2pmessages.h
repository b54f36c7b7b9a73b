/*
 * Builds the messages as byte arrays and reads numbers and text back out of received ones. The
 * builders start from make(), which zero-fills the message and sets its magic and type, then fill
 * in fields by offset, so a field left alone reads as zero. The number readers give 0 for a field
 * past the end of a datagram, while the writers check nothing and rely on the size given to
 * make().
 */
#ifndef P2PMESSAGES_H
#define P2PMESSAGES_H

// Builders and readers of the P2P server and peer messages, written here from the wire layout so the
// tests check the client's formats against an independent copy.

#include "p2pserverlink.h"
#include "p2putil.h"

#include <QByteArray>
#include <cstring>

namespace p2pmsg {

inline QByteArray make(uint16_t type, int size)
{
    QByteArray m(size, '\0');
    auto *p = reinterpret_cast<unsigned char *>(m.data());
    P2pPut16(p, P2P_MAGIC);
    P2pPut16(p + 2, type);
    return m;
}
inline unsigned char *bytes(QByteArray &m) { return reinterpret_cast<unsigned char *>(m.data()); }
inline const unsigned char *bytes(const QByteArray &m) { return reinterpret_cast<const unsigned char *>(m.constData()); }
inline uint16_t type(const QByteArray &m) { return m.size() >= 4 ? P2pGet16(bytes(m) + 2) : 0; }
inline uint32_t u32(const QByteArray &m, int at) { return m.size() >= at + 4 ? P2pGet32(bytes(m) + at) : 0; }
inline uint16_t u16(const QByteArray &m, int at) { return m.size() >= at + 2 ? P2pGet16(bytes(m) + at) : 0; }
inline void put32(QByteArray &m, int at, uint32_t v) { P2pPut32(bytes(m) + at, v); }
inline void put16(QByteArray &m, int at, uint16_t v) { P2pPut16(bytes(m) + at, v); }
// The NUL is not copied: the text ends at the zero fill, so a shorter text written over a longer
// one would keep the old tail.
inline void text(QByteArray &m, int at, const char *t) { memcpy(m.data() + at, t, strlen(t)); }
inline QByteArray textAt(const QByteArray &m, int at, int size)
{
    QByteArray t = m.mid(at, size);
    const int nul = t.indexOf('\0');
    return nul >= 0 ? t.left(nul) : t;
}
// TEA over the whole 8-byte blocks of a field, keyed with the message's first 16 bytes.
inline void scramble(QByteArray &m, int at, int size)
{
    // The key is part of the message, so bytes 0 to 15 must be final before this runs.
    unsigned char key[16];
    memcpy(key, m.constData(), 16);
    P2pTeaEncipherBlocks(bytes(m) + at, size, key);
}
inline void unscramble(QByteArray &m, int at, int size)
{
    unsigned char key[16];
    memcpy(key, m.constData(), 16);
    P2pTeaDecipherBlocks(bytes(m) + at, size, key);
}

inline QByteArray serverList(const QByteArray &lines)
{
    // Rounded up to whole TEA blocks: 22 bytes of lines take (22 + 7) / 8 * 8 = 24.
    const int scrambled = (lines.size() + 7) / 8 * 8;
    QByteArray m = make(P2P_LIST, 20 + scrambled);
    P2pTime now;
    P2pNow(&now);
    put32(m, 4, uint32_t(now.sec));
    put32(m, 8, uint32_t(now.usec));
    // The length before rounding, which tells the reader where the lines end and the zero padding
    // starts.
    put32(m, 16, uint32_t(lines.size()));
    memcpy(m.data() + 20, lines.constData(), size_t(lines.size()));
    scramble(m, 20, scrambled);
    return m;
}

inline QByteArray probeReply(const QByteArray &probe, const char *publicAddress, uint16_t publicPort)
{
    QByteArray m = make(P2P_PROBE_REPLY, 32);
    text(m, 4, publicAddress);
    put16(m, 20, publicPort);
    put32(m, 24, u32(probe, 4));
    put32(m, 28, u32(probe, 8));
    return m;
}

inline QByteArray keepAliveReply(uint32_t interval)
{
    QByteArray m = make(P2P_KEEPALIVE_REPLY, 8);
    put32(m, 4, interval);
    return m;
}

} // namespace p2pmsg

#endif
