/*
 * Fills headers with fixed values so a test states only what it varies; fields not set here keep
 * the defaults of PacketInfo.
 */
#ifndef PACKETINFOS_H
#define PACKETINFOS_H

// Frame headers of the framed stream as the Maple tests build them: video stamped 2015-06-01 12:30:45, A-law sound.

#include "vendorpacket.h"

#include <cstdint>

// subKind is 0 for a key frame and 1 for others. Width and height must fit 16 bits and rate 8
// bits: a rate of 256 would become 0.
inline vendorstream::PacketInfo VideoInfo(bool key, int width = 352, int height = 288, int rate = 25)
{
    vendorstream::PacketInfo info;
    info.kind = vendorstream::kKindVideo;
    info.subKind = key ? 0 : 1;
    info.width = uint16_t(width);
    info.height = uint16_t(height);
    info.frameRate = uint8_t(rate);
    info.year = 2015;
    info.month = 6;
    info.day = 1;
    info.hour = 12;
    info.minute = 30;
    info.second = 45;
    return info;
}

inline vendorstream::PacketInfo AudioInfo()
{
    vendorstream::PacketInfo info;
    info.kind = vendorstream::kKindAudio;
    info.audioFormat = vendorstream::kAudioAlaw;
    info.bitsPerSample = 8;
    info.sampleRate = 8000;
    return info;
}

#endif
