#include "kovointerface.h"

#include <QtTest>
#include <cstring>

// The record layouts are checked at compile time by kovorecords.h; this test
// checks what the compiler cannot: the export-name table the binding layer
// walks, and that field writes land on the byte positions peers expect.
class TestKovoRecords : public QObject
{
    Q_OBJECT

private slots:
    void exportNames();
    void fieldPositions();
};

void TestKovoRecords::exportNames()
{
    const char *names[] = {KOVO_EXPORT_NAMES};
    QCOMPARE(int(sizeof names / sizeof names[0]), int(KOVO_EXPORT_COUNT));
    QSet<QByteArray> seen;
    for (const char *n : names) {
        QVERIFY2(QByteArray(n).startsWith("Kovo_") || QByteArray(n).startsWith("KOVO_"), n);
        seen.insert(n);
    }
    QCOMPARE(seen.size(), int(KOVO_EXPORT_COUNT));
    QCOMPARE(QByteArray(names[KOVO_COMMON_EXPORT_COUNT]), QByteArray("KOVO_AudioEnableSend"));
    QCOMPARE(QByteArray(names[13]), QByteArray("Kovo_QueryRecrodFile"));   // the interface's own spelling
}

void TestKovoRecords::fieldPositions()
{
    // Little-endian ints at the offsets the table gives, seen through raw bytes.
    SearchRow row;
    memset(&row, 0, sizeof row);
    row.nPort = 0x01020304;
    row.nDevType = 4;
    row.net.byIp[0] = 192;
    row.net.nPort = 9000;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&row);
    QCOMPARE(int(b[224]), 0x04);
    QCOMPARE(int(b[227]), 0x01);
    QCOMPARE(int(b[268]), 4);
    QCOMPARE(int(b[276 + 64]), 192);
    int port = 0;
    memcpy(&port, b + 276 + 80, 4);
    QCOMPARE(port, 9000);

    IpChannelBlock *block = new IpChannelBlock;
    memset(block, 0, sizeof *block);
    block->channels[3].connections[2].nProtocol = 5;
    const unsigned char *ib = reinterpret_cast<const unsigned char *>(block);
    QCOMPARE(int(ib[4 + 3 * 6872 + 56 + 2 * 212 + 168]), 5);
    delete block;
}

QTEST_GUILESS_MAIN(TestKovoRecords)
#include "tst_kovorecords.moc"
