/*
 * Turns blocks of 16-bit PCM into one-byte G.711 codes. EncodeBlock assembles each sample from its
 * two bytes and passes it to the A-law or mu-law sample encoder chosen at compile time.
 */
#include "g711.h"

namespace {

int Magnitude(int16_t sample)
{
    // Without this clamp, 32768 >> 3 = 4096 would land in segment 8 and its bits would spill into
    // the A-law sign bit.
    const int x = sample == -32768 ? -32767 : sample;
    return x < 0 ? -x : x;
}

int Segment(int value, int firstBound)
{
    // Bounds run 31, 63, 127 and so on; a result of 8 means beyond the last segment.
    int seg = 0;
    for (int bound = firstBound; seg < 8 && value > bound; bound = bound * 2 + 1)
        ++seg;
    return seg;
}

template <unsigned char (*Encode)(int16_t)>
int EncodeBlock(const unsigned char *samples, unsigned char *out, int length, int *count)
{
    const int n = length > 0 ? length / 2 : 0;
    for (int i = 0; i < n; ++i)
        out[i] = Encode(int16_t(uint16_t(samples[2 * i]) | uint16_t(samples[2 * i + 1]) << 8));
    if (count)
        *count = n;
    return 1;
}

} // namespace

unsigned char G711ALawSample(int16_t sample)
{
    // Sample 1000 gives m = 125, segment 2, mantissa 15, code 0x2F and output 0xFA.
    const int m = Magnitude(sample) >> 3;
    const int seg = Segment(m, 31);
    const int mantissa = seg < 2 ? (m >> 1) & 15 : (m >> seg) & 15;
    const int code = (seg << 4) | mantissa;
    return static_cast<unsigned char>(code ^ (sample >= 0 ? 0xD5 : 0x55));
}

unsigned char G711MuLawSample(int16_t sample)
{
    int m = Magnitude(sample) >> 2;
    if (m > 8159)
        m = 8159;
    // At the cap, 8159 + 33 = 8192 exceeds the last bound, 8191, hence the segment 8 case below.
    m += 33;
    const int seg = Segment(m, 63);
    const int mask = sample >= 0 ? 0xFF : 0x7F;
    if (seg >= 8)
        return static_cast<unsigned char>(0x7F ^ mask);
    return static_cast<unsigned char>(((seg << 4) | ((m >> (seg + 1)) & 15)) ^ mask);
}

int G711EncodeALaw(const unsigned char *samples, unsigned char *out, int length, int *count)
{
    return EncodeBlock<&G711ALawSample>(samples, out, length, count);
}

int G711EncodeMuLaw(const unsigned char *samples, unsigned char *out, int length, int *count)
{
    return EncodeBlock<&G711MuLawSample>(samples, out, length, count);
}
