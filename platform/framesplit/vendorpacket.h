// The vendor stream of the Dahua-style SDK stand-in (dhnetsdk / netsdk), as its live data callback delivers it and
// the Framesplit stand-in parses it. Ours; nothing outside this project speaks it.
//
// The stream is a run of packets, each a 32-byte header and its payload (all integers little-endian):
//    0-3   "VSPK"
//    4     kind: 1 video, 2 audio
//    5     video sub-kind: 0 key frame, 1 other frame
//    6     frame rate (video)
//    7     audio format value (audio; 14 for A-law)
//    8-9   width   10-11 height (video)
//   12-13  year    14 month  15 day  16 hour  17 minute  18 second (the frame's local time)
//   19     bits per audio sample
//   20-23  audio sample rate
//   24-27  payload length (at most kVendorMaxPayload)
//   28-29  header check: sum of bytes 0-27, 16 bits
//   30-31  0
// then the payload: one H.264 access unit (Annex B) or one block of audio samples.
// A packet may be split across data callbacks at any byte; a reader that loses step finds the next valid header.
#ifndef VENDORPACKET_H
#define VENDORPACKET_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace vendorstream {

constexpr int kHeaderSize = 32;
constexpr uint32_t kMaxPayload = 4u * 1024u * 1024u;
constexpr uint8_t kKindVideo = 1;
constexpr uint8_t kKindAudio = 2;
constexpr uint8_t kAudioAlaw = 14;

struct PacketInfo {
    uint8_t kind = kKindVideo;
    uint8_t subKind = 0;
    uint8_t frameRate = 0;
    uint8_t audioFormat = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t year = 2000;
    uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
    uint8_t bitsPerSample = 0;
    uint32_t sampleRate = 0;
};

inline uint16_t HeaderCheck(const uint8_t *header)
{
    unsigned sum = 0;
    for (int i = 0; i < 28; ++i)
        sum += header[i];
    return static_cast<uint16_t>(sum);
}

inline void Put16(uint8_t *p, unsigned v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void Put32(uint8_t *p, uint32_t v) { Put16(p, v & 0xffff); Put16(p + 2, v >> 16); }
inline unsigned Get16(const uint8_t *p) { return p[0] | (p[1] << 8); }
inline uint32_t Get32(const uint8_t *p) { return Get16(p) | (uint32_t(Get16(p + 2)) << 16); }

// Appends one packet (header and payload) to out.
inline void AppendPacket(const PacketInfo &info, const uint8_t *payload, uint32_t length, std::vector<uint8_t> *out)
{
    uint8_t h[kHeaderSize] = {'V', 'S', 'P', 'K'};
    h[4] = info.kind;
    h[5] = info.subKind;
    h[6] = info.frameRate;
    h[7] = info.audioFormat;
    Put16(h + 8, info.width);
    Put16(h + 10, info.height);
    Put16(h + 12, info.year);
    h[14] = info.month;
    h[15] = info.day;
    h[16] = info.hour;
    h[17] = info.minute;
    h[18] = info.second;
    h[19] = info.bitsPerSample;
    Put32(h + 20, info.sampleRate);
    Put32(h + 24, length);
    Put16(h + 28, HeaderCheck(h));
    out->insert(out->end(), h, h + kHeaderSize);
    if (length)
        out->insert(out->end(), payload, payload + length);
}

// Whether the 32 bytes at header start a valid packet; *info and *length are then filled.
inline bool ReadHeader(const uint8_t *h, PacketInfo *info, uint32_t *length)
{
    if (std::memcmp(h, "VSPK", 4) != 0 || Get16(h + 28) != HeaderCheck(h))
        return false;
    if ((h[4] != kKindVideo && h[4] != kKindAudio) || Get32(h + 24) > kMaxPayload)
        return false;
    info->kind = h[4];
    info->subKind = h[5];
    info->frameRate = h[6];
    info->audioFormat = h[7];
    info->width = uint16_t(Get16(h + 8));
    info->height = uint16_t(Get16(h + 10));
    info->year = uint16_t(Get16(h + 12));
    info->month = h[14];
    info->day = h[15];
    info->hour = h[16];
    info->minute = h[17];
    info->second = h[18];
    info->bitsPerSample = h[19];
    info->sampleRate = Get32(h + 20);
    *length = Get32(h + 24);
    return true;
}

} // namespace vendorstream

#endif
