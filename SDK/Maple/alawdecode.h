#ifndef ALAWDECODE_H
#define ALAWDECODE_H

// G.711 A-law to 16-bit linear PCM.

#include <cstdint>

// The linear value of one A-law code.
int16_t AlawToLinear(uint8_t code);
// Expands n A-law bytes into n samples of output; *outLength := 2 n (bytes). Always 1.
int DecodeAlaw(const unsigned char *alaw, int16_t *output, int n, int *outLength);

#endif
