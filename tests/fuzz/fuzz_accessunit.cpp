// The play library's access-unit reader on arbitrary bytes, as a raw H.264 or H.265 file gives them to a seek.
#include "accessunit.h"
#include "fuzzseeds.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so that a read past the end is a read past the allocation.
    std::vector<uint8_t> copy(data, data + size);
    for (bool hevc : {false, true})
        playlib::ReadAccessUnit(copy.data(), int(copy.size()), hevc);
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    return {
        // H.264: SEI with a user-data message and a recovery point, then a B slice header.
        std::string("\0\0\0\1\x06\x05\x02\xAA\xBB\x06\x01\xC4\x80\0\0\1\x01\x88\x84\0\0\3\0\x21", 24),
        // H.264: an IDR slice after parameter sets.
        std::string("\0\0\0\1\x67\x42\0\x1E\xAB\0\0\0\1\x68\xCE\x38\x80\0\0\1\x65\x88\x80", 23),
        // H.265: parameter sets, then a CRA slice; a RASL slice.
        std::string("\0\0\0\1\x40\x01\x0C\0\0\0\1\x42\x01\x01\0\0\0\1\x44\x01\xC1\0\0\0\1\x2A\x01\xAF", 28),
        std::string("\0\0\1\x12\x01\xD0\x22", 7),
    };
}
