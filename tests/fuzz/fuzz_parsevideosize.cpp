// The video size reader on arbitrary bytes: H.264 sequence parameter sets and MPEG-4 headers.
#include "fuzzseeds.h"
#include "parsevideosize.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so that a read past the end is a read past the allocation.
    std::vector<unsigned char> copy(data, data + size);
    int width = 0, height = 0, resolution = 0;
    ParseVideoSize(copy.data(), int(copy.size()), &width, &height, &resolution);
    if (size >= 4) {
        ParseH264Sps(copy.data(), int(copy.size()), &width, &height);
        ParseMpeg4Vol(copy.data(), int(copy.size()), &width, &height, &resolution);
    }
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    return {
        // Baseline 1920x1080 with a bottom crop, from a hand-made SPS.
        std::string("\0\0\0\1\x67\x42\0\x1E\xAB\x40\x3C\x01\x13\xF2\xC0\x3C\x48\x9A\x80", 19),
        // High profile with scaling lists present.
        std::string("\0\0\0\1\x67\x64\0\x28\xAC\xD9\x40\x78\x02\x27\xE5\xC0\x44\0\0\3\0\x04\0\0\3\0\xC8\x3C\x60"
                    "\xC6\x58",
                    31),
        // MPEG-4: visual object sequence, visual object, video object, 352x288 layer.
        std::string("\0\0\1\xB0\x08\0\0\1\xB5\x89\x13\0\0\1\0\0\0\1\x20\0\x84\x40\xFA\x28\x58\x21\x20\xA3\x1F", 29),
    };
}
