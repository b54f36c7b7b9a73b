#ifndef TEXTCRYPT_H
#define TEXTCRYPT_H

#include <QByteArray>

// Passwords kept on disk are stored as upper-case hex of Blowfish (ECB) cipher
// text, the last block filled with zero bytes, so stored files move between
// installations. The key is a setting (Security/TextKey in the global
// Config.ini, hex) whose default is the one every installation has used.

// Writes the hex text and a terminating zero; false when the cipher text
// would not fit in outSize bytes.
bool EncryptText(const char *plain, char *out, int outSize);
// Writes the plain text up to its first zero byte, terminated; false for a
// hex text that is not valid, whose cipher length is not a non-zero multiple
// of 8 or longer than 96 bytes, or whose plain text would not fit.
bool DecryptText(const char *hex, char *out, int outSize);

QByteArray DefaultTextKey();
QByteArray TextKey();
// 1 to 56 bytes; anything else restores the default.
void SetTextKey(const QByteArray &key);

#endif
