/*
 * Checks the CBlowfish cipher and the functions that store a text as hex digits of its cipher
 * text. EncryptText pads the text to whole 8-byte blocks, encrypts them and writes upper-case hex;
 * DecryptText goes the opposite way and refuses what EncryptText could not have written. Both use
 * one text key that SetTextKey changes for the whole process, so a test that sets another key has
 * to put the default back.
 */
#include "blowfish.h"
#include "textcrypt.h"

#include <QtTest>
#include <cstring>

class TestTextCrypt : public QObject
{
    Q_OBJECT
private slots:
    void cipherMatchesPublishedVectors_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("zeros") << QByteArray::fromHex("0000000000000000") << QByteArray::fromHex("0000000000000000")
                               << QByteArray::fromHex("4EF997456198DD78");
        QTest::newRow("ones") << QByteArray::fromHex("FFFFFFFFFFFFFFFF") << QByteArray::fromHex("FFFFFFFFFFFFFFFF")
                              << QByteArray::fromHex("51866FD5B85ECB8A");
        QTest::newRow("mixed") << QByteArray::fromHex("0123456789ABCDEF") << QByteArray::fromHex("1111111111111111")
                               << QByteArray::fromHex("61F9C3802281B096");
    }
    void cipherMatchesPublishedVectors()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        CBlowfish bf;
        bf.SetKey(reinterpret_cast<const unsigned char *>(key.constData()), size_t(key.size()));
        unsigned char out[8];
        bf.Encrypt(reinterpret_cast<const unsigned char *>(plain.constData()), out, 8);
        // Compared as hex, so that a failed row prints readable digits.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 8).toHex(), cipher.toHex());
        unsigned char back[8];
        bf.Decrypt(out, back, 8);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(back), 8), plain);
    }

    void chainedModesRoundTrip()
    {
        CBlowfish bf;
        const unsigned char key[] = "secretkey";
        const unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // The length 9 leaves out the literal's terminating zero, which would otherwise be part of
        // the key.
        bf.SetKey(key, 9, iv);
        unsigned char plain[24], c[24], p[24];
        for (int i = 0; i < 24; ++i)
            plain[i] = (unsigned char)(i * 7);
        // One object encrypts and then decrypts in both modes. Each call therefore has to start
        // from the initial vector given to SetKey; a chain carried on from the call before would
        // spoil the first block.
        for (int mode : {CBlowfish::CBC, CBlowfish::CFB}) {
            bf.Encrypt(plain, c, 24, mode);
            QVERIFY(std::memcmp(c, c + 8, 8) != 0);
            bf.Decrypt(c, p, 24, mode);
            QVERIFY(std::memcmp(plain, p, 24) == 0);
        }
        unsigned char untouched[7] = {9, 9, 9, 9, 9, 9, 9};
        bf.Encrypt(untouched, 7); // not a multiple of 8: nothing happens
        QCOMPARE(int(untouched[0]), 9);
    }

    void storedLengths_data()
    {
        QTest::addColumn<int>("plainLength");
        QTest::addColumn<int>("hexLength");
        // The text and one zero byte are filled up to whole blocks of 8, and each byte takes two
        // digits. 7 bytes give 8, so 16 digits; 8 bytes need a second block, 16 bytes, so 32
        // digits.
        QTest::newRow("empty") << 0 << 16;
        QTest::newRow("7 bytes") << 7 << 16;
        QTest::newRow("8 bytes") << 8 << 32;
        QTest::newRow("15 bytes") << 15 << 32;
    }
    void storedLengths()
    {
        QFETCH(int, plainLength);
        QFETCH(int, hexLength);
        const QByteArray text(plainLength, 'a');
        char out[256] = {};
        QVERIFY(EncryptText(text.constData(), out, sizeof(out)));
        QCOMPARE(int(std::strlen(out)), hexLength);
        // The digits must be upper case because DecryptText refuses lower-case ones, as refusedHex
        // shows.
        QCOMPARE(QByteArray(out), QByteArray(out).toUpper());
    }

    void roundTripUpTo95Bytes()
    {
        // 95 is the longest text that can be read back: with its zero byte it fills 96 bytes, the
        // most DecryptText takes. A text of 96 would need 104.
        for (int n = 0; n <= 95; ++n) {
            QByteArray text;
            // Gives characters from '!' to 'z', never a zero byte, which would end the text early.
            // Adding n makes the text start differently for each length.
            for (int i = 0; i < n; ++i)
                text += char('!' + (i * 13 + n) % 90);
            char hex[256] = {};
            QVERIFY(EncryptText(text.constData(), hex, sizeof(hex)));
            char back[256] = {};
            QVERIFY2(DecryptText(hex, back, sizeof(back)), qPrintable(QString::number(n)));
            QCOMPARE(QByteArray(back), text);
        }
        char hex[256] = {};
        // Bytes above 0x7F must come back unchanged too; they are negative where char is signed.
        QVERIFY(EncryptText("\xe5\xaf\x86\xe7\xa0\x81", hex, sizeof(hex)));
        char back[256] = {};
        QVERIFY(DecryptText(hex, back, sizeof(back)));
        QCOMPARE(QString::fromUtf8(back), QString::fromUtf8("\xe5\xaf\x86\xe7\xa0\x81"));
    }

    void refusedHex_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("odd length") << QByteArray("ABC");
        QTest::newRow("lower-case digits") << QByteArray("4ef997456198dd78");
        // Valid digits, but only half a block.
        QTest::newRow("4 bytes") << QByteArray("4EF99745");
        // The length is right for one block, so only the last two characters can be the reason for
        // the refusal.
        QTest::newRow("not hex") << QByteArray("4EF997456198DDZZ");
        // 208 digits are 104 bytes, 13 whole blocks of valid hex: the limit on the length alone
        // refuses them.
        QTest::newRow("over 96 bytes") << QByteArray(2 * 104, 'A');
    }
    void refusedHex()
    {
        QFETCH(QByteArray, hex);
        char out[256] = {};
        QVERIFY(!DecryptText(hex.constData(), out, sizeof(out)));
        QCOMPARE(out[0], '\0');
    }

    void bufferBounds()
    {
        const QByteArray longText(200, 'x'); // 208 cipher bytes: 417 with the terminator
        char small[256] = {};
        QVERIFY(!EncryptText(longText.constData(), small, sizeof(small)));
        char hex[256] = {};
        QVERIFY(EncryptText("password", hex, sizeof(hex)));
        // "password" needs 9 bytes with its terminator, so the call must fail and not hand back a
        // shortened text.
        char tiny[4] = {};
        QVERIFY(!DecryptText(hex, tiny, sizeof(tiny)));
    }

    void keyIsASettingWithTheOldDefault()
    {
        char a[64] = {}, b[64] = {};
        QVERIFY(EncryptText("admin", a, sizeof(a)));
        // With this key set the result must equal the one made before any key was set. Texts
        // stored under the default would otherwise no longer be readable.
        SetTextKey(QByteArray::fromHex("5e7a3c9d4b6f8e21"));
        QVERIFY(EncryptText("admin", b, sizeof(b)));
        QCOMPARE(QByteArray(a), QByteArray(b));
        SetTextKey("another key");
        char c[64] = {};
        QVERIFY(EncryptText("admin", c, sizeof(c)));
        QVERIFY(QByteArray(a) != QByteArray(c));
        char back[64] = {};
        QVERIFY(DecryptText(c, back, sizeof(back)));
        QCOMPARE(QByteArray(back), QByteArray("admin"));
        // An empty key brings the default back. zeroBytesInsideBlock runs next and encrypts with
        // DefaultTextKey, so DecryptText has to be using that key again.
        SetTextKey(QByteArray());
        QCOMPARE(TextKey(), DefaultTextKey());
    }

    void zeroBytesInsideBlock()
    {
        // Cipher text of "ab" followed by zeros and then "cd": only "ab" comes back.
        unsigned char plain[8] = {'a', 'b', 0, 0, 'c', 'd', 0, 0};
        CBlowfish bf;
        const QByteArray key = DefaultTextKey();
        // Encrypts by hand, because EncryptText takes a C string and would stop at the first zero
        // byte.
        bf.SetKey(reinterpret_cast<const unsigned char *>(key.constData()), 8);
        unsigned char c[8];
        bf.Encrypt(plain, c, 8);
        // toHex gives lower-case digits, which DecryptText would refuse.
        QByteArray hex = QByteArray(reinterpret_cast<char *>(c), 8).toHex().toUpper();
        char out[32] = {};
        QVERIFY(DecryptText(hex.constData(), out, sizeof(out)));
        QCOMPARE(QByteArray(out), QByteArray("ab"));
    }
};

QTEST_GUILESS_MAIN(TestTextCrypt)
#include "tst_textcrypt.moc"
