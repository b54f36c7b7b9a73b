/*
 * Turns texts into hex cipher text and back under one process-wide key. EncryptText pads, encrypts
 * and hex-encodes; DecryptText undoes this in reverse order. Both work on a copy of the key from
 * TextKey, whose mutex lets SetTextKey run on another thread meanwhile.
 */
#include "textcrypt.h"

#include "blowfish.h"
#include "utility.h"

#include <QMutex>
#include <cstring>
#include <vector>

namespace {

const int kMaxCipherBytes = 96;

QMutex g_keyMutex;
QByteArray g_key;

} // namespace

QByteArray DefaultTextKey()
{
    return QByteArray::fromHex("5e7a3c9d4b6f8e21");
}

QByteArray TextKey()
{
    QMutexLocker lock(&g_keyMutex);
    return g_key.isEmpty() ? DefaultTextKey() : g_key;
}

void SetTextKey(const QByteArray &key)
{
    QMutexLocker lock(&g_keyMutex);
    g_key = (key.size() >= 1 && key.size() <= 56) ? key : QByteArray();
}

bool EncryptText(const char *plain, char *out, int outSize)
{
    if (!plain || !out)
        return false;
    const size_t n = std::strlen(plain);
    // Goes to the multiple of 8 above n, so at least one zero byte ends the text: 5 gives 8, and 8
    // gives 16.
    const size_t L = (n & ~size_t(7)) + 8;
    // Two digits per byte and the terminator: a 5-character text needs 17 bytes.
    if (2 * L + 1 > size_t(outSize < 0 ? 0 : outSize))
        return false;
    std::vector<unsigned char> plainBuf(L + 1, 0), cipherBuf(L + 1, 0);
    std::memcpy(plainBuf.data(), plain, n);
    const QByteArray key = TextKey();
    CBlowfish cipher;
    cipher.SetKey(reinterpret_cast<const unsigned char *>(key.constData()), size_t(key.size()));
    cipher.Encrypt(plainBuf.data(), cipherBuf.data(), L, CBlowfish::ECB);
    HexEncode(cipherBuf.data(), out, int(L));
    out[2 * L] = '\0';
    return true;
}

bool DecryptText(const char *hex, char *out, int outSize)
{
    if (!hex || !out || outSize <= 0)
        return false;
    unsigned char work[kMaxCipherBytes + 4] = {};
    if (!HexDecode(hex, work, kMaxCipherBytes))
        return false;
    const size_t len = std::strlen(hex) / 2;
    if (len == 0 || len % 8 != 0)
        return false;
    // The extra byte stays zero, so strlen stops even when all 96 decrypted bytes are non-zero.
    unsigned char plain[kMaxCipherBytes + 1] = {};
    const QByteArray key = TextKey();
    CBlowfish cipher;
    cipher.SetKey(reinterpret_cast<const unsigned char *>(key.constData()), size_t(key.size()));
    cipher.Decrypt(work, plain, len, CBlowfish::ECB);
    const size_t textLen = std::strlen(reinterpret_cast<const char *>(plain));
    if (textLen + 1 > size_t(outSize))
        return false;
    std::memcpy(out, plain, textLen + 1);
    return true;
}
