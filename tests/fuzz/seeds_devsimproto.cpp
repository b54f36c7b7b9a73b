#include "devsimproto.h"
#include "fuzzseeds.h"

// Whole messages as a peer sends them, over a range of types and field contents.
std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    for (uint16_t type = 1; type <= 60; type += 3) {
        std::vector<uint8_t> payload;
        for (int i = 0; i < 40; ++i)
            payload.push_back(uint8_t(i % 7 == 0 ? 4 : i * type));
        const std::vector<uint8_t> m = devsim::Pack(type, type * 11u, payload);
        seeds.emplace_back(m.begin(), m.end());
    }
    return seeds;
}
