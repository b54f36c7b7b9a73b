/*
 * Computes each sample arithmetically instead of from a table.
 */
#include "alawdecode.h"

int16_t AlawToLinear(uint8_t code)
{
    // A-law inverts every other bit, which the XOR undoes. Code 0xAA becomes 0xFF: segment 7, (240
    // + 264) << 6 = 32256.
    const int value = code ^ 0x55;
    const int segment = (value & 0x70) >> 4;
    int magnitude = (value & 0x0F) << 4;
    if (segment == 0)
        magnitude += 8;
    else
        magnitude = (magnitude + 0x108) << (segment - 1);
    return int16_t((value & 0x80) ? magnitude : -magnitude);
}

int DecodeAlaw(const unsigned char *alaw, int16_t *output, int n, int *outLength)
{
    int count = 0;
    if (alaw && output)
        for (; count < n; ++count)
            output[count] = AlawToLinear(alaw[count]);
    if (outLength)
        *outLength = 2 * count;
    return 1;
}
