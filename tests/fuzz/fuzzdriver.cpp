// Runs a fuzz target without libFuzzer: every seed, then a fixed series of mutations of the seeds
// (byte flips, truncations, duplications, inserted bytes), plus any files named on the command line.
#include "fuzzseeds.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Calls the linked target in this same process, first with a seed as it stands and then with 300
// edited copies of it. An input that crashes the target therefore ends the run before the closing
// count is printed. The generator starts from a constant, so the same seeds and files in the same
// order give the same inputs again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static void runOne(const std::string &input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
}

int main(int argc, char **argv)
{
    std::vector<std::string> seeds = FuzzSeeds();
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The empty input is a seed too; its copies grow only by the single-byte insert.
    seeds.emplace_back();
    std::mt19937 random(20261212);
    const char interesting[] = {'\0', '<', '>', '"', '=', '[', ']', '\n', '\xff', '\x80', '/', '-', '9'};
    size_t runs = 0;
    for (const std::string &seed : seeds) {
        runOne(seed);
        ++runs;
        for (int m = 0; m < 300; ++m) {
            std::string s = seed;
            const int edits = 1 + int(random() % 4);
            for (int e = 0; e < edits; ++e) {
                // The position may equal the length: with 10 bytes it runs from 0 to 10, where 10
                // lets an insert append and makes the resize change nothing. The cases that need
                // an existing byte check for it themselves.
                const size_t at = s.empty() ? 0 : random() % (s.size() + 1);
                switch (random() % 5) {
                case 0: if (!s.empty() && at < s.size()) s[at] = char(random()); break;
                case 1: s.resize(at); break;
                case 2: s.insert(at, 1, interesting[random() % sizeof(interesting)]); break;
                case 3: if (at < s.size()) s.insert(at, s.substr(at, random() % 64)); break;
                default: if (at < s.size()) s.erase(at, random() % 16); break;
                }
            }
            runOne(s);
            ++runs;
        }
    }
    std::printf("%zu inputs, no fault\n", runs);
    return 0;
}
