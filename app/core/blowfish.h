#ifndef BLOWFISH_H
#define BLOWFISH_H

#include <cstddef>
#include <cstdint>

// The Blowfish block cipher (64-bit blocks, key of 1 to 56 bytes). Blocks
// are read big-endian: the first four bytes form the left half.
class CBlowfish
{
public:
    enum Mode { ECB = 0, CBC = 1, CFB = 2 };

    CBlowfish();

    // A key longer than 56 bytes is cut to 56. The chaining block seeds CBC
    // and CFB; every call starts from it again.
    void SetKey(const unsigned char *key, size_t length, const unsigned char chain[8] = nullptr);

    // n must be a non-zero multiple of 8; otherwise nothing happens.
    void Encrypt(const unsigned char *in, unsigned char *out, size_t n, int mode = ECB);
    void Decrypt(const unsigned char *in, unsigned char *out, size_t n, int mode = ECB);
    void Encrypt(unsigned char *buffer, size_t n, int mode = ECB) { Encrypt(buffer, buffer, n, mode); }
    void Decrypt(unsigned char *buffer, size_t n, int mode = ECB) { Decrypt(buffer, buffer, n, mode); }

    void EncryptBlock(uint32_t &left, uint32_t &right) const;
    void DecryptBlock(uint32_t &left, uint32_t &right) const;

private:
    uint32_t F(uint32_t x) const;

    uint32_t m_p[18];
    uint32_t m_s[4][256];
    uint32_t m_initChain[2];
};

#endif
