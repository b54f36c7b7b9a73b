// Writes the alarm sound (a short two-tone beep, 16-bit mono PCM WAV) into the run folder, so that no binary
// file lives in the tree.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// Appends the low bytes of value, lowest first, whatever the host's byte order. 22050 is 0x5622,
// so four bytes give 22 56 00 00 in hex.
void PutLe(std::vector<unsigned char> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xff));
}
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.wav>\n", argv[0]);
        return 2;
    }
    const uint32_t rate = 22050;
    // Multiplying before dividing keeps the integer result exact: 13230 samples, or 0.6 seconds.
    const uint32_t samples = rate * 6 / 10;
    std::vector<unsigned char> wav;
    const uint32_t dataBytes = samples * 2;
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    // A RIFF size leaves out its own first 8 bytes, hence 36 of the 44 header bytes.
    PutLe(wav, 36 + dataBytes, 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(wav, 16, 4);
    PutLe(wav, 1, 2); // PCM
    PutLe(wav, 1, 2); // mono
    PutLe(wav, rate, 4);
    PutLe(wav, rate * 2, 4);
    PutLe(wav, 2, 2);
    PutLe(wav, 16, 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    PutLe(wav, dataBytes, 4);
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < samples; ++i) {
        // Each tone lasts 4410 samples (0.2 s), so the pitch runs 880, 660, 880 Hz.
        const double freq = (i / (rate / 5)) % 2 ? 660.0 : 880.0;
        const double v = 0.4 * std::sin(2 * pi * freq * i / rate);
        // The signed step keeps negative samples in two's complement.
        PutLe(wav, static_cast<uint16_t>(static_cast<int16_t>(v * 32767)), 2);
    }
    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f)
        return 1;
    const bool ok = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
    // fclose runs even after a short write, and its own failure counts too.
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
