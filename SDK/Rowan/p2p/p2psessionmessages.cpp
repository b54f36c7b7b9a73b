// The datagram-message layer of P2P sessions: a message is cut into numbered pieces, an optional end marker asks
// for an acknowledgement bitmap, and missing pieces are sent again.
#include "p2psessionslot.h"

#include "p2pserverlink.h"

#include <algorithm>
#include <cstring>

namespace p2psession_detail {

namespace {

// An index equal to the piece count makes the end marker, which carries no data. Byte 13 starts at
// 0 and counts the sends as sendPiece raises it; byte 14 stays 0, which handlePiece takes as data
// that needs no deciphering.
void fillPieceHeader(unsigned char *p, const SendBuffer &tx, int index, int channel, int command, int ack)
{
    P2pPutHeader(p, P2P_PIECE);
    P2pPut16(p + 4, tx.sequence);
    p[6] = tx.pieces;
    p[7] = static_cast<unsigned char>(index);
    P2pPut16(p + 8, uint16_t(channel));
    P2pPut16(p + 10, uint16_t(command));
    p[12] = static_cast<unsigned char>(ack ? 1 : 0);
    p[13] = 0;
    p[14] = 0;
    p[15] = 0;
    P2pPut32(p + 16, tx.total);
}

} // namespace

void sendPiece(Slot &s, int index)
{
    SendBuffer &tx = *s.tx;
    unsigned char *p = tx.piece[index];
    if (p[13] >= 100)
        return; // a piece sent more than 100 times is not sent again
    p[13] = static_cast<unsigned char>(p[13] + 1);
    sendOnPath(s, p, size_t(tx.pieceLength[index]));
}


// One datagram message (the slot's send lock is held). The send buffer and the sockets are touched under the
// table lock, which the slot thread holds while it handles acknowledgements; the wait for one is made without it.
int sendMessage(Slot &s, int channel, int command, const unsigned char *data, int length, int ack)
{
    if (length > P2P_MAX_MESSAGE)
        return -2;
    int k;
    {
        std::lock_guard<std::recursive_mutex> g(sessions().lock);
        if (!s.tx || !s.connected)
            return -3;
        SendBuffer &tx = *s.tx;
        tx.sequence = uint16_t(tx.sequence + 1);
        // Rounds up: 3000 bytes make 3 pieces of 1300, 1300 and 400. A length of 0 makes no piece,
        // and then just the end marker goes out if an acknowledgement is asked.
        tx.pieces = uint8_t((length + P2P_PIECE_DATA - 1) / P2P_PIECE_DATA);
        tx.total = uint32_t(length);
        tx.acknowledged = false;
        P2pNow(&tx.start);
        for (int i = 0; i < tx.pieces; ++i) {
            const int n = std::min(int(P2P_PIECE_DATA), length - i * P2P_PIECE_DATA);
            fillPieceHeader(tx.piece[i], tx, i, channel, command, ack);
            memcpy(tx.piece[i] + P2P_PIECE_HEADER, data + i * P2P_PIECE_DATA, size_t(n));
            tx.pieceLength[i] = P2P_PIECE_HEADER + n;
            sendPiece(s, i);
            s.piecesSent++;
        }
        if (!ack)
            return length;
        // The end marker sits after the last piece, which is why the buffers have one entry more
        // than P2P_MAX_PIECES.
        fillPieceHeader(tx.piece[tx.pieces], tx, tx.pieces, channel, command, ack);
        tx.pieceLength[tx.pieces] = P2P_PIECE_HEADER;
        sendPiece(s, tx.pieces);
        // k is the number of checks between repeats of the end marker, kept within 50 to 2000.
        // With 3 pieces and the initial estimate of 100000 it is 300, so this loop repeats the
        // marker at most 16 times in its 5000 checks.
        k = std::max(50, std::min(2000, int(int64_t(tx.pieces) * s.timeEstimate / 1000)));
    }
    for (int check = 1; check <= 5000; ++check) {
        PreciseSleep(1000);
        std::lock_guard<std::recursive_mutex> g(sessions().lock);
        // Looked at before the connection state, so a message acknowledged just before the session
        // dropped still counts as sent.
        if (s.tx->acknowledged)
            return length;
        if (!s.connected || !s.inUse)
            return -3;
        if (check % k == 0)
            sendPiece(s, s.tx->pieces);
    }
    return -3;
}

void deliver(Slot &s, int channel, int command, const unsigned char *data, int length, bool *delivered)
{
    const P2pSessionCallbacks &cb = P2pLinkCallbacks();
    if (channel == 0) {
        if (cb.rawData)
            cb.rawData(s.id, data, length);
        *delivered = true;
    } else if (cb.framedData) {
        *delivered = cb.framedData(s.id, channel, command, data, length) >= 0;
    } else {
        *delivered = true;
    }
}


void handlePiece(Slot &s, const unsigned char *m, int length, Delivery *out, unsigned char *ackOut, int *ackLen)
{
    if (length < P2P_PIECE_HEADER || !s.rx)
        return;
    s.unanswered = 0;
    const uint16_t seq = P2pGet16(m + 4);
    const int pieces = m[6];
    const int index = m[7];
    const uint32_t total = P2pGet32(m + 16);
    // The total must need exactly this many pieces: 3 pieces allow 2601 to 3900 bytes. This keeps
    // the offsets below inside rx.data and the length of the last piece above zero.
    if (pieces > P2P_MAX_PIECES || index > pieces || total > uint32_t(pieces) * P2P_PIECE_DATA ||
        (pieces > 0 && total <= uint32_t(pieces - 1) * P2P_PIECE_DATA))
        return;
    ReceiveBuffer &rx = *s.rx;
    if (!rx.valid || seq != rx.sequence) {
        rx.valid = true;
        rx.sequence = seq;
        rx.pieces = uint8_t(pieces);
        rx.channel = P2pGet16(m + 8);
        rx.command = P2pGet16(m + 10);
        rx.total = total;
        rx.delivered = false;
        rx.bitmap = 0;
    }
    if (pieces != rx.pieces || total != rx.total)
        return;
    // One bit per piece from the top: 3 pieces give 0xE0, and piece 0 is 0x80. For 0 pieces the
    // mask is 0, so an empty message is complete at its end marker.
    const uint8_t full = uint8_t(0xFF << (8 - pieces));
    if (index < pieces) {
        const int expected = int(std::min<uint32_t>(P2P_PIECE_DATA, total - uint32_t(index) * P2P_PIECE_DATA));
        if (length - P2P_PIECE_HEADER < expected)
            return;
        unsigned char piece[P2P_PIECE_HEADER + P2P_PIECE_DATA];
        memcpy(piece, m, size_t(P2P_PIECE_HEADER + expected));
        // The key is the first 16 header bytes with the send count cleared, since that count
        // differs between copies of the same piece.
        if (m[14] == 1) {
            piece[13] = 0;
            unsigned char key[16];
            memcpy(key, piece, 16);
            P2pTeaDecipherBlocks(piece + P2P_PIECE_HEADER, expected, key);
        }
        memcpy(rx.data + index * P2P_PIECE_DATA, piece + P2P_PIECE_HEADER, size_t(expected));
        rx.bitmap = uint8_t(rx.bitmap | (0x80 >> index));
        // With no end marker to come, the piece that fills the bitmap makes the message due.
        if (!m[12] && rx.bitmap == full && !rx.delivered)
            *out = Delivery{true, rx.channel, rx.command, int(rx.total)};
        return;
    }
    if (rx.bitmap == full && !rx.delivered)
        *out = Delivery{true, rx.channel, rx.command, int(rx.total)};
    // Filled in even for a message already delivered, so a repeated end marker gets its answer
    // when the first acknowledgement was lost.
    P2pPutHeader(ackOut, P2P_PIECE_ACK);
    P2pPut16(ackOut + 4, seq);
    ackOut[6] = uint8_t(pieces);
    ackOut[7] = m[13];
    ackOut[8] = rx.bitmap;
    *ackLen = 10;
}

void handlePieceAck(Slot &s, const unsigned char *m, int length)
{
    if (length < 9 || !s.tx)
        return;
    SendBuffer &tx = *s.tx;
    // A late acknowledgement of an earlier message, or a second one for this message, must not
    // cause resends or count the time twice.
    if (P2pGet16(m + 4) != tx.sequence || m[6] != tx.pieces || tx.acknowledged)
        return;
    const uint8_t bitmap = m[8];
    bool missing = false;
    for (int i = 0; i < tx.pieces; ++i) {
        if (!(bitmap & (0x80 >> i))) {
            missing = true;
            sendPiece(s, i);
            s.piecesResent++;
            s.piecesSent++;
        }
    }
    if (missing) {
        unsigned char *end = tx.piece[tx.pieces];
        end[13] = m[7]; // sendPiece raises it by one
        sendPiece(s, tx.pieces);
        return;
    }
    int64_t t = P2pElapsedUs64(tx.start);
    if (t <= 0)
        t = 1000;
    s.timeSum += t;
    s.resendRatio = s.piecesSent ? float(s.piecesResent) / float(s.piecesSent) : 0;
    s.averageTime = int(s.piecesSent ? std::max<int64_t>(1, s.timeSum / s.piecesSent) : 50000);
    s.timeEstimate = int((t / std::max(1, int(tx.pieces)) + s.averageTime) / 2);
    // An average of 1000 microseconds per piece gives 1269 KB/s, and so a largest message of 7800
    // bytes, which is 6 full pieces.
    s.throughput = int(1000000.0 / s.averageTime * 1300 / 1024);
    s.largestMessage = s.throughput >= 1025 ? 7800 : s.throughput >= 257 ? 6500 : 5200;
    tx.acknowledged = true;
}

} // namespace p2psession_detail
