#ifndef G711_H
#define G711_H

#include <cstdint>

// G.711 encoders for the talk path: little-endian signed 16-bit samples in, one byte per sample out (an odd last
// byte is ignored). Each block encoder writes length / 2 bytes into out, sets *count to that and returns 1.
int G711EncodeALaw(const unsigned char *samples, unsigned char *out, int length, int *count);
int G711EncodeMuLaw(const unsigned char *samples, unsigned char *out, int length, int *count);
unsigned char G711ALawSample(int16_t sample);
unsigned char G711MuLawSample(int16_t sample);

#endif
