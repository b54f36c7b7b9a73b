// The frame-header reader of play library 12: the first byte chooses the block size, the second whether the
// decoder refuses every third frame; every frame handed on must lie inside what was given.
#include "framedreader.h"
#include "fuzzseeds.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t block = size_t(data[0] % 64) + 1;
    const bool refuse = data[1] & 1;
    playframed::CFramedReader reader;
    size_t handed = 0;
    int offered = 0;
    const playframed::CFramedReader::Sink sink = [&](const uint8_t *frame, size_t length) {
        if (!frame || length > playframed::CFramedReader::MAX_FRAME)
            std::abort();
        volatile uint8_t last = frame[length - 1];
        (void)last;
        if (refuse && ++offered % 3 == 0)
            return false;
        handed += length;
        return true;
    };
    for (size_t at = 2; at < size;) {
        const size_t n = std::min(block, size - at);
        if (reader.Input(data + at, n, sink))
            at += n;
        else
            reader.Input(nullptr, 0, sink);   // the refused frame is offered again first
    }
    if (handed > size)
        std::abort();
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    const std::string key("\x00\x00\x01\xFD\x02\x19\x2C\x24\x11\x11\x11\x11\x04\x00\x00\x00" "ABCD", 20);
    const std::string other("\x00\x00\x01\xFC\x02\x00\x00\x00" "EF", 10);
    const std::string audio("\x00\x00\x01\xF0\x0E\x08\x02\x00" "GH", 10);
    return {std::string("\x03\x00", 2) + key + audio + other, std::string("\x07\x01", 2) + key + other + other + key};
}
