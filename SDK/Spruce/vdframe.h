// The frame writer: one video frame behind the frame header, in pooled pieces of at most 512 KiB.
//
// Key frame header (16 bytes): 00 00 01 FD; byte 4 = 2 | bits 9-8 of W << 4 | bits 11-10 of H << 6; byte 5 = rate
// (5 bits); bytes 6 and 7 = low bytes of W = width / 8 and H = height / 8; bytes 8-11 packed local time; bytes
// 12-15 data length. Other frames (8 bytes): 00 00 01 FC and the data length. Little-endian throughout.
#pragma once

#include <cstdint>
#include <functional>
#include <list>

class CPacket;

struct SpruceLocalTime
{
    int year = 2000;
    int month = 1;  // 1-12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Where the key frame header's time comes from; the system's local time unless a test sets another.
using SpruceClock = std::function<SpruceLocalTime()>;

class CVdFrame
{
public:
    enum { KeyHeaderSize = 16, OtherHeaderSize = 8, MaxPiece = 512 * 1024 };
    enum { NoFrame = 255, OtherFrame = 0, KeyFrame = 1 };
    // Piece positions recorded in each piece's information block.
    enum { PieceMiddle = 0, PieceFirst = 1, PieceLast = 2, PieceOnly = 3 };
    // What finish() records at the start of a piece's information block.
    struct PieceInfo
    {
        int32_t frameType;
        int32_t dataLength;
        int32_t position;
    };

    CVdFrame();
    ~CVdFrame();
    CVdFrame(const CVdFrame &) = delete;
    CVdFrame &operator=(const CVdFrame &) = delete;

    // Appends bytes. False when the announced length is used up and the last piece is full, or when the pool has
    // no block left: the frame is then incomplete and must be dropped.
    bool pushData(const void *data, int length);
    void finish();
    void reset();

    void setClock(SpruceClock clock) { m_clock = std::move(clock); }
    static uint32_t PackTime(const SpruceLocalTime &t);
    static SpruceLocalTime SystemLocalTime();

    std::list<CPacket *> m_packets;
    CPacket *m_curPacket = nullptr;
    bool m_bNewFrame = true;
    int32_t m_width = -1;
    int32_t m_height = -1;
    int32_t m_frameRate = 0;
    int32_t m_FrameLen = 0;
    int32_t m_use_len = 0;
    int32_t m_frameType = NoFrame;

private:
    int headerSize() const { return m_frameType == KeyFrame ? KeyHeaderSize : OtherHeaderSize; }
    void writeHeader(unsigned char *out) const;

    SpruceClock m_clock;
};
