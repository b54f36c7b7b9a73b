// Maple's AVI download writer fed any stream through its own parser: the first byte chooses the block size and the
// frame sizes and rates come from the input; the file is finished and removed each time.
#include "caviconver.h"
#include "fuzzseeds.h"
#include "staticframesplit.h"
#include "vendorpacket.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::string path = "/tmp/orv3-fuzz-" + std::to_string(getpid()) + ".avi";
    {
        CAVIConver writer(&StaticFramesplit);
        if (writer.Open(path.c_str(), true) != 0)
            return 0;
        const size_t block = size_t(data[0] % 64) + 1;
        for (size_t at = 1; at < size; at += block) {
            const size_t n = std::min(block, size - at);
            int written = -1;
            writer.InputData(data + at, int(n), &written);
        }
        writer.Close();
        writer.Close();
    }
    std::remove(path.c_str());
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    std::vector<uint8_t> out(1, 7);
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
    audio.audioFormat = vendorstream::kAudioAlaw;
    audio.bitsPerSample = 8;
    audio.sampleRate = 8000;
    vendorstream::AppendPacket(audio, frame, 6, &out);
    return {std::string(out.begin(), out.end())};
}
