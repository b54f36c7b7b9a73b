// RTP packet header access on arbitrary bytes: every read stays inside the packet.
#include "fuzzseeds.h"
#include "rtppacket.h"

#include <cstdint>
#include <vector>

// Reads every header field, the extension and the payload of one packet, then runs the setters on
// a second packet. The input is copied to a buffer of its exact length, so a memory checker can
// see a read past its end. The volatile sum keeps the compiler from dropping the reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<unsigned char> copy(data, data + size);
    CRTPPacket packet(copy.empty() ? nullptr : copy.data(), int(copy.size()));
    volatile uint32_t sink = 0;
    sink = sink + uint32_t(packet.getVersion() + packet.getExtension() + packet.getMarker() + packet.getPayloadType());
    sink = sink + packet.getSeq() + packet.getTimestamp() + packet.getSsrc();
    // The header's count field has four bits and ends at 15, so index 15 is always one too many.
    for (int i = 0; i < 16; ++i)
        sink = sink + packet.getCsrc(i);
    sink = sink + uint32_t(packet.getExtProfile() + packet.getHeaderLen() + packet.getTotalLen());
    if (const unsigned char *ext = packet.getExtData())
        for (int i = 0; i < packet.getExtLen() - 4; ++i)
            sink = sink + ext[i];
    // A null payload must come with a length of 0.
    int length = 0;
    if (const unsigned char *payload = packet.getPayload(&length))
        for (int i = 0; i < length; ++i)
            sink = sink + payload[i];
    else if (length != 0)
        __builtin_trap();

    // The setters work on a packet constructed from the first, after all reads are done.
    CRTPPacket own(packet);
    own.setMarker();
    own.setPayloadType(97);
    own.setSeq(1);
    own.setCsrc(0, 5);
    own.setExtProfile(0xBEDE);
    own.setExtension(1, "abcdef", 6);
    own.setPayload("xyz", 3);
    own.setBuffer(2, nullptr);
    own.setInterleaveHeader(0);
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    // The last seed claims 16383 extension words in a packet of 17 bytes.
    return {
        std::string("\x80\x60\x12\x34\0\0\x0B\xB8\x11\x22\x33\x44\x65\x88\x84", 15),
        // CC 2, extension of 3 words, payload.
        std::string("\x92\xE0\0\1\0\0\0\1\0\0\0\1\0\0\0\1\0\0\0\2\xBE\xDE\0\3\1\2\3\4\5\6\7\x8\x9\xA\xB\xC\x7C\x85\x10",
                    39),
        std::string("\x90\x60\0\1\0\0\0\1\0\0\0\1\0\0\x3F\xFF\x41", 17),
    };
}
