// Hand-made RTP packets and H.264 payloads for the reassembly tests.
#pragma once

#include <QByteArray>

namespace rtp {

inline QByteArray Packet(int seq, quint32 ts, bool marker, const QByteArray &payload, int payloadType = 96)
{
    QByteArray b(12, '\0');
    b[0] = char(0x80);
    b[1] = char((marker ? 0x80 : 0) | (payloadType & 0x7F));
    b[2] = char(seq >> 8);
    b[3] = char(seq);
    for (int i = 0; i < 4; ++i)
        b[4 + i] = char(ts >> (24 - 8 * i));
    b[8] = 0x12;
    b[11] = 0x34;
    return b + payload;
}

// A P slice as a single NAL unit (nal_ref_idc 2).
inline QByteArray Slice(char tag)
{
    return QByteArray("\x41\x9A", 2) + tag;
}

inline QByteArray Idr(char tag)
{
    return QByteArray("\x65\x88", 2) + tag;
}

// An FU-A fragment of a unit of `type` (nal_ref_idc 3).
inline QByteArray Fu(int type, bool start, bool end, const QByteArray &data)
{
    QByteArray b(2, '\0');
    b[0] = char(0x60 | 28);
    b[1] = char((start ? 0x80 : 0) | (end ? 0x40 : 0) | type);
    return b + data;
}

inline QByteArray Stap(const QList<QByteArray> &units)
{
    QByteArray b(1, char(0x78));  // nal_ref_idc 3, type 24
    for (const QByteArray &u : units)
        b += char(u.size() >> 8) + QByteArray(1, char(u.size())) + u;
    return b;
}

inline QByteArray Sc()
{
    return QByteArray("\0\0\0\1", 4);
}

}  // namespace rtp
