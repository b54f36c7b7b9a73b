// Packet sequences into the RTP reassembly: each record is a 16-bit big-endian length and that many bytes of one
// RTP packet. Every frame that comes out is read whole.
#include "fuzzseeds.h"
#include "rtpstreamreceiver.h"
#include "rtptranslistener.h"

#include <cstdint>
#include <vector>

namespace {

// Receives the frames that CRtpStreamReceiver puts together and checks each one's type, pointer
// and length before reading all of it. The fuzzer entry cuts the input into length-prefixed
// records and feeds them in order to one receiver, so its state carries over from packet to packet
// within a run. The seeds are written in the same record form.
class Reader : public RTPTransListener
{
public:
    void onFrame(int frameType, unsigned char *data, int length) override
    {
        if ((frameType != 1 && frameType != 3) || !data || length <= 0)
            __builtin_trap();
        for (int i = 0; i < length; ++i)
            sum = sum + data[i];
    }
    volatile unsigned sum = 0;
};

std::string Record(const std::string &packet)
{
    // High byte first, as the entry reads it back: 300 bytes give 0x01 0x2C. Two bytes allow at
    // most 65535.
    return std::string(1, char(packet.size() >> 8)) + char(packet.size()) + packet;
}

std::string Rtp(int seq, uint32_t ts, bool marker, const std::string &payload)
{
    std::string h("\x80\x60\0\0\0\0\0\0\x12\x34\x56\x78", 12);
    // Both values carry payload type 96; 0xE0 has the marker bit on top.
    h[1] = char(marker ? 0xE0 : 0x60);
    h[2] = char(seq >> 8);
    h[3] = char(seq);
    for (int i = 0; i < 4; ++i)
        h[4 + i] = char(ts >> (24 - 8 * i));
    return Record(h + payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader reader;
    CRtpStreamReceiver receiver(&reader);
    for (size_t at = 0; at + 2 <= size;) {
        const size_t len = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        // A record longer than the rest ends the run; one of length 0 is passed on as a null
        // pointer.
        if (len > size - at)
            break;
        // An exact-size copy: the receiver may set the marker bit in it.
        std::vector<unsigned char> packet(data + at, data + at + len);
        receiver.inputRtpData(CRtpStreamReceiver::RtpDataType, packet.empty() ? nullptr : packet.data(),
                              int(packet.size()));
        at += len;
    }
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    // A 176x144 baseline SPS and its PPS.
    const std::string sps("\x67\x42\xC0\x0B\xDA\x0B\x13\xA1\0\0\x03\0\x01\0\0\x03\0\x32\x8F\x14\x2A\xA0", 22);
    const std::string pps("\x68\xCE\x3C\x80", 4);
    const std::string sei("\x06\x05\x02\xAB\xCD\x80", 6);
    // The last two packets are one IDR slice in two FU-A fragments: 0x85 has the start bit, 0x45
    // the end bit.
    std::string single = Rtp(1, 0, false, sps) + Rtp(2, 0, false, pps) + Rtp(3, 0, false, sei) +
                         Rtp(4, 0, false, std::string("\x7C\x85\x88\x84", 4)) +
                         Rtp(5, 0, true, std::string("\x7C\x45\x21\x22", 4));
    // No marker here, so only the changing timestamp separates these slices.
    for (int i = 0; i < 5; ++i)
        single += Rtp(6 + i, 3600 * uint32_t(i + 1), false, std::string("\x41\x9A\x02", 3) + char(i));
    // Sequence numbers wrap from 65535 to 0, and the timestamp wraps too: 4294967000 to 300 is a
    // step of 596.
    std::string stap = Rtp(65534, 4294967000u, false,
                           std::string("\x78\0\x16", 3) + sps + std::string("\0\x04", 2) + pps) +
                       Rtp(65535, 4294967000u, true, std::string("\x65\x88\x80", 3)) +
                       Rtp(0, 300, true, std::string("\x41\x9A\x01", 3)) + Rtp(1, 3900, true, std::string("\x41\x9A\x02", 3));
    return {single, stap};
}
