// The Framesplit stand-in's parser behind Maple's PlayStream: the first byte chooses how the rest is cut into the
// blocks the SDK would deliver; every frame that comes out is framed and handed to a callback that reads it whole.
#include "fuzzseeds.h"
#include "playstream.h"
#include "staticframesplit.h"
#include "vendorpacket.h"

#include <cstdlib>
#include <vector>

namespace {

void ReadAll(int, int type, unsigned char *data, int length, void *user)
{
    if (length < 0 || (length > 0 && !data) || (type != 1 && type != 3 && type != 10))
        std::abort();
    unsigned sum = 0;
    for (int i = 0; i < length; ++i)
        sum += data[i];
    *static_cast<unsigned *>(user) += sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    PlayStream stream(*StaticFramesplit());
    unsigned sum = 0;
    stream.SetCallbacks(&ReadAll, nullptr, &sum);
    const size_t block = size_t(data[0] % 64) + 1;
    for (size_t at = 1; at < size; at += block) {
        const size_t n = std::min(block, size - at);
        stream.OnData(1, data + at, int(n));
    }
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    std::vector<uint8_t> out(1, 5);
    vendorstream::PacketInfo video;
    video.width = 352;
    video.height = 288;
    video.frameRate = 25;
    const uint8_t frame[6] = {0, 0, 0, 1, 0x65, 0x88};
    vendorstream::AppendPacket(video, frame, sizeof frame, &out);
    video.subKind = 1;
    vendorstream::AppendPacket(video, frame, sizeof frame, &out);
    vendorstream::PacketInfo audio;
    audio.kind = vendorstream::kKindAudio;
    audio.bitsPerSample = 8;
    vendorstream::AppendPacket(audio, frame, 4, &out);
    seeds.push_back(std::string(out.begin(), out.end()));
    out[0] = 0;
    out.insert(out.begin() + 1, 7, 0x00);
    seeds.push_back(std::string(out.begin(), out.end()));
    return seeds;
}
