/*
 * Checks the adapters' conversions between code page 936, UTF-8 and UTF-16, between dotted text
 * and IPv4 bytes, and between epoch seconds and broken-down times. A test with a _data function
 * runs once for each row of its table; the others carry their cases inline. Many output buffers
 * are filled with 0x55 first, so a write past the allowed span, or a missing zero, shows in the
 * bytes. Two process-wide settings are shared: the time zone, set once before the tests, and the
 * system code page, which a test that changes it must put back.
 */
#include "codepage.h"
#include "ipv4text.h"
#include "textconvert.h"
#include "timeconvert.h"

#include <QtTest>
#include <cstdlib>
#include <ctime>

// Text, address and time helpers of the adapters.
class TestAdapterText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ansiToUtf8_data();
    void ansiToUtf8();
    void utf8ToAnsi_data();
    void utf8ToAnsi();
    void roundTripChinese();
    void outputBoundedByBufferSize();
    void followsSystemCodePageSetting();
    void singleCharacterHelpers();
    void wideConversions();
    void dottedIpv4_data();
    void dottedIpv4();
    void times_data();
    void times();
};

void TestAdapterText::initTestCase()
{
    // A fixed zone without daylight saving, so the broken-down times are known.
    qputenv("TZ", "CST-8");
    // The C library takes up the new TZ here. POSIX counts the offset westward, so CST-8 means
    // eight hours ahead of UTC.
    tzset();
}

void TestAdapterText::ansiToUtf8_data()
{
    QTest::addColumn<QByteArray>("ansi");
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("ascii") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("one chinese character") << QByteArray("\xD6\xD0") << QByteArray("\xE4\xB8\xAD");
    QTest::newRow("mixed") << QByteArray("A\xD6\xD0\xCE\xC4z") << QByteArray("A\xE4\xB8\xAD\xE6\x96\x87z");
    // A Greek letter of the page lies below U+0800: two bytes and nothing else.
    QTest::newRow("greek alpha") << QByteArray("\xA6\xC1") << QByteArray("\xCE\xB1");
    // A lead byte whose second byte is missing becomes one question mark; the terminator is not
    // taken as its partner.
    QTest::newRow("lead byte at the end") << QByteArray("ab\xD6") << QByteArray("ab?");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
}

void TestAdapterText::ansiToUtf8()
{
    QFETCH(QByteArray, ansi);
    QFETCH(QByteArray, utf8);
    char out[64];
    memset(out, 0x55, sizeof out);
    AnsiToUtf8(ansi.constData(), out, sizeof out);
    // This compare stops at the first zero, so the loop below checks the rest of the cleared span.
    // For "mixed", 6 bytes in give 8 bytes of text, zeros up to byte 13 and the first 0x55 at byte
    // 14.
    QCOMPARE(QByteArray(out), utf8);
    // The cleared span is 2 x length + 2 bytes; beyond it nothing is touched.
    const int cleared = 2 * ansi.size() + 2;
    for (int i = utf8.size(); i < cleared; ++i)
        QCOMPARE(int(out[i]), 0);
    QCOMPARE(int(uchar(out[cleared])), 0x55);
}

void TestAdapterText::utf8ToAnsi_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("ansi");
    QTest::newRow("ascii") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("chinese") << QByteArray("\xE4\xB8\xAD\xE6\x96\x87") << QByteArray("\xD6\xD0\xCE\xC4");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \x80 escape.
    QTest::newRow("stray continuation byte") << QByteArray("a\x80" "b\xE4\xB8\xAD") << QByteArray("ab\xD6\xD0");
    QTest::newRow("bytes FE FF skipped") << QByteArray("\xFE" "x\xFF") << QByteArray("x");
    QTest::newRow("sequence cut by the end") << QByteArray("a\xE4\xB8") << QByteArray("a");
    // These three bytes are well-formed UTF-8 for U+0E01, so the character is replaced, whereas
    // the malformed bytes in the rows above are dropped.
    QTest::newRow("not in the page") << QByteArray("\xE0\xB8\x81") << QByteArray("?");
}

void TestAdapterText::utf8ToAnsi()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, ansi);
    char out[64];
    memset(out, 0x55, sizeof out);
    Utf8ToAnsi(utf8.constData(), out, sizeof out);
    QCOMPARE(QByteArray(out), ansi);
    QCOMPARE(int(out[ansi.size() + 1]), 0);   // two terminating zeros
}

void TestAdapterText::roundTripChinese()
{
    const QByteArray utf8 = QString::fromUtf8("通道一 前门 Camera-2 监控中心").toUtf8();
    char ansi[128];
    Utf8ToAnsi(utf8.constData(), ansi, sizeof ansi);
    // Without this check, two functions that merely copied their input would pass the round trip.
    QVERIFY(QByteArray(ansi) != utf8);
    char back[256];
    AnsiToUtf8(ansi, back, sizeof back);
    QCOMPARE(QByteArray(back), utf8);
}

void TestAdapterText::outputBoundedByBufferSize()
{
    // Room for one Chinese character plus the terminator: the second is dropped whole.
    char out[8];
    memset(out, 0x55, sizeof out);
    AnsiToUtf8("\xD6\xD0\xCE\xC4", out, 5);
    QCOMPARE(QByteArray(out), QByteArray("\xE4\xB8\xAD"));
    QCOMPARE(int(uchar(out[5])), 0x55);

    memset(out, 0x55, sizeof out);
    // The limit counts both terminating zeros: one character takes 2 + 2 = 4 of the 5 bytes, while
    // two would take 4 + 2 = 6. With a single zero the second character would have fitted.
    Utf8ToAnsi("\xE4\xB8\xAD\xE6\x96\x87", out, 5);
    QCOMPARE(QByteArray(out), QByteArray("\xD6\xD0"));
    QCOMPARE(int(uchar(out[5])), 0x55);

    memset(out, 0x55, sizeof out);
    // A size of 1 leaves room for a terminator alone, so the second zero is not written.
    Utf8ToAnsi("abc", out, 1);
    QCOMPARE(int(out[0]), 0);
    QCOMPARE(int(uchar(out[1])), 0x55);

    AnsiToUtf8("abc", nullptr, 10);   // no crash
    Utf8ToAnsi(nullptr, out, sizeof out);
    QCOMPARE(int(out[0]), 0);
}

void TestAdapterText::followsSystemCodePageSetting()
{
    // The same character in Big5 (A4 A4) once the setting names that page.
    platform::SetSystemCodePage("BIG5");
    char out[16];
    AnsiToUtf8("\xA4\xA4", out, sizeof out);
    char back[16];
    Utf8ToAnsi("\xE4\xB8\xAD", back, sizeof back);
    // The page is put back before the compares, because a failing QCOMPARE returns at once and
    // would leave BIG5 set for the tests that follow.
    platform::SetSystemCodePage("CP936");
    QCOMPARE(QByteArray(out), QByteArray("\xE4\xB8\xAD"));
    QCOMPARE(QByteArray(back), QByteArray("\xA4\xA4"));
    // Wide text to code page 936 stays on 936 whatever the setting.
    platform::SetSystemCodePage("BIG5");
    // Had this followed the setting, it would give A4 A4 instead of D6 D0.
    const std::string fixed = WideToCp936(u"\u4E2D");
    platform::SetSystemCodePage("CP936");
    QCOMPARE(QByteArray::fromStdString(fixed), QByteArray("\xD6\xD0"));
}

void TestAdapterText::singleCharacterHelpers()
{
    unsigned short code = 0;
    QCOMPARE(Utf8DecodeChar(nullptr, &code), -1);
    QCOMPARE(Utf8DecodeChar("A", &code), 1);
    QCOMPARE(int(code), int('A'));
    QCOMPARE(Utf8DecodeChar("\xCE\xB1", &code), 2);
    QCOMPARE(int(code), 0x3B1);
    QCOMPARE(Utf8DecodeChar("\xE4\xB8\xAD", &code), 3);
    QCOMPARE(int(code), 0x4E2D);
    QCOMPARE(Utf8DecodeChar("\xF0\x9F\x98\x80", &code), 4);
    // 8 is longer than any UTF-8 sequence and marks a byte that cannot start one: BF is a
    // continuation byte, FE never occurs in UTF-8.
    QCOMPARE(Utf8DecodeChar("\xBF", &code), 8);
    QCOMPARE(Utf8DecodeChar("\xFE", &code), 8);

    // Three bytes hold the longest encoding of a 16-bit code with no terminator, so the compares
    // below pass the length explicitly.
    char enc[3];
    QCOMPARE(Utf8EncodeChar(0, enc), -1);
    QCOMPARE(Utf8EncodeChar('z', enc), 1);
    QCOMPARE(Utf8EncodeChar(0x3B1, enc), 2);
    QCOMPARE(QByteArray(enc, 2), QByteArray("\xCE\xB1"));
    QCOMPARE(Utf8EncodeChar(0x4E2D, enc), 3);
    QCOMPARE(QByteArray(enc, 3), QByteArray("\xE4\xB8\xAD"));

    unsigned short wide = 0;
    // The result counts wide characters here, but bytes in WideCharToAnsi below, which gives 2 for
    // the same character.
    QCOMPARE(AnsiCharToWide(0xD6, 0xD0, &wide), 1);
    QCOMPARE(int(wide), 0x4E2D);
    QVERIFY(AnsiCharToWide(0xFF, 0x20, &wide) < 0);
    char two[2];
    QCOMPARE(WideCharToAnsi(0x4E2D, two), 2);
    QCOMPARE(QByteArray(two, 2), QByteArray("\xD6\xD0"));
    QCOMPARE(WideCharToAnsi('q', two), 1);
    QCOMPARE(two[0], 'q');
}

void TestAdapterText::wideConversions()
{
    std::u16string wide;
    std::string error;
    QVERIFY(Utf8ToWide("\xE4\xB8\xAD" "a", wide, &error));
    QCOMPARE(int(wide.size()), 2);
    QCOMPARE(int(wide[0]), 0x4E2D);
    // C3 needs a continuation byte and "(" is none. This conversion fails on bad input, where
    // Utf8ToAnsi skips stray bytes; empty input fails too, with a message of its own.
    QVERIFY(!Utf8ToWide("a\xC3(", wide, &error));
    QCOMPARE(QByteArray(error.c_str()), QByteArray("Invalid UTF-8 sequence."));
    QVERIFY(!Utf8ToWide("", wide, &error));
    QCOMPARE(QByteArray(error.c_str()), QByteArray("Error in conversion."));

    QCOMPARE(QByteArray::fromStdString(WideToCp936(u"\u4E2D\u6587x")), QByteArray("\xD6\xD0\xCE\xC4x"));
    QCOMPARE(QByteArray::fromStdString(WideToCp936(u"a\u0E01b")), QByteArray("a?b"));
}

void TestAdapterText::dottedIpv4_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("private") << QByteArray("192.168.1.20") << QByteArray("\xC0\xA8\x01\x14", 4);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    QTest::newRow("loopback") << QByteArray("127.0.0.12") << QByteArray("\x7F\x00\x00\x0C", 4);
    QTest::newRow("two dots") << QByteArray("192.168.1") << QByteArray(4, '\0');
    QTest::newRow("empty") << QByteArray("") << QByteArray(4, '\0');
    QTest::newRow("long part read to three characters") << QByteArray("1234.5.6.7")
                                                          << QByteArray("\x7B\x05\x06\x07", 4);
}

void TestAdapterText::dottedIpv4()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    const unsigned int addr = DottedToIpv4(text.constData());
    // The bytes are compared as they lie in memory, first part of the address first, so the check
    // does not depend on the machine's byte order.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&addr), 4), bytes);
    // Zero stands for text that could not be read, and 1234 was cut to 123, so neither can give
    // its text back.
    if (addr != 0 && !text.startsWith("1234")) {
        char back[16];
        memset(back, 0x55, sizeof back);
        Ipv4ToDotted(reinterpret_cast<const unsigned char *>(bytes.constData()), back, sizeof back);
        QCOMPARE(QByteArray(back), text);
    }
    // Seven characters and the terminator fill these 8 bytes, so the full 15-character address is
    // cut to "192.168".
    char small[8];
    const unsigned char ip[4] = {192, 168, 100, 200};
    Ipv4ToDotted(ip, small, sizeof small);
    QCOMPARE(QByteArray(small), QByteArray("192.168"));
}

void TestAdapterText::times_data()
{
    QTest::addColumn<uint>("seconds");
    QTest::addColumn<QList<int>>("time6");
    QTest::newRow("epoch") << 0u << QList<int>{1970, 1, 1, 8, 0, 0};
    QTest::newRow("2023") << 1700000000u << QList<int>{2023, 11, 15, 6, 13, 20};
    // The last second of 29 February in the test's zone; one more would be 1 March.
    QTest::newRow("leap day") << 1709222399u << QList<int>{2024, 2, 29, 23, 59, 59};
    // Above 2147483647, so a signed 32-bit time would turn negative and land before 1970.
    QTest::newRow("beyond 2038 as unsigned") << 2200000000u << QList<int>{2039, 9, 19, 7, 6, 40};
}

void TestAdapterText::times()
{
    QFETCH(uint, seconds);
    QFETCH(QList<int>, time6);
    int t6[6];
    SecondsToTime6(seconds, t6);
    QCOMPARE((QList<int>{t6[0], t6[1], t6[2], t6[3], t6[4], t6[5]}), time6);
    int t8[8];
    SecondsToTime8(seconds, t8);
    // The eight-value form has zeros in its fourth and eighth places: the 2023 row gives 2023, 11,
    // 15, 0, 6, 13, 20, 0.
    QCOMPARE((QList<int>{t8[0], t8[1], t8[2], t8[3], t8[4], t8[5], t8[6], t8[7]}),
             (QList<int>{time6[0], time6[1], time6[2], 0, time6[3], time6[4], time6[5], 0}));
    // Both forms must lead back to the same seconds, read in the same local zone: 08:00 on 1
    // January 1970 gives 0.
    QCOMPARE(Time6ToSeconds(t6), seconds);
    QCOMPARE(Time8ToSeconds(t8), seconds);
}

QTEST_GUILESS_MAIN(TestAdapterText)
#include "tst_adaptertext.moc"
