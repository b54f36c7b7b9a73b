/*
 * Calls the helpers and the record queue directly and compares them with known vectors or worked
 * byte counts. The slots share no data: each makes its own buffers and queues. The three queue
 * tests build on the same arithmetic: the first fixes what a record costs, the table uses that
 * cost to steer writer and oldest record to chosen offsets, and the last runs hundreds of records
 * through a small buffer. A failed check leaves its slot at once.
 */
#include "p2putil.h"
#include "recordqueue.h"

#include <QtTest>
#include <cstring>
#include <vector>

// The tunnel's small services: digests, cipher, random range, text helpers and the record queue.
class TestP2pUtil : public QObject
{
    Q_OBJECT

private slots:
    void md5Vectors_data();
    void md5Vectors();
    void teaRoundTripAndLengths();
    void teaKnownBlock();
    void randomRanges();
    void formatAndSplit();
    void elapsedAndSleep();
    void recordQueueAccounting();
    void recordQueueResults_data();
    void recordQueueResults();
    void recordQueueFifoAndPartialConsume();
};

// Lengths matter as much as contents. MD5 works on 64-byte blocks and adds at least 9 bytes of
// padding, so the 62-byte row needs a second block for padding alone, and the 80-byte row has data
// in two blocks.
void TestP2pUtil::md5Vectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray("") << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest") << QByteArray("message digest") << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("a-z") << QByteArray("abcdefghijklmnopqrstuvwxyz") << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
    QTest::newRow("A-Za-z0-9")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
        << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
    QTest::newRow("8 x 1234567890")
        << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
        << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
}

void TestP2pUtil::md5Vectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    char out[33];
    // The digest is 32 hex digits and a NUL. Filling the buffer first keeps a terminator the
    // function forgot from being hidden by a zero that happened to be there.
    memset(out, 'x', sizeof(out));
    P2pMd5Hex(input.constData(), size_t(input.size()), out);
    QCOMPARE(QByteArray(out), digest);
}

void TestP2pUtil::teaRoundTripAndLengths()
{
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Three blocks of 8: the calls below may touch at most two, so the third reveals a write past
    // the end.
    unsigned char buf[24];
    for (int i = 0; i < 24; ++i)
        buf[i] = static_cast<unsigned char>(i);
    unsigned char orig[24];
    memcpy(orig, buf, 24);

    // 9 bytes round up to 16, and all 16 change.
    QCOMPARE(P2pTeaEncipher(buf, 9, key), 16);
    // Compared block by block, since one comparison over 16 bytes would already be satisfied by a
    // change in the first block.
    for (int i = 0; i < 16; i += 8)
        QVERIFY(memcmp(buf + i, orig + i, 8) != 0);
    QCOMPARE(memcmp(buf + 16, orig + 16, 8), 0);
    // Deciphering takes the unrounded length and rounds it the same way. For both calls the buffer
    // must have room up to the next multiple of 8.
    P2pTeaDecipher(buf, 9, key);
    QCOMPARE(memcmp(buf, orig, 24), 0);

    // The whole-block form leaves the tail of 9 bytes alone.
    P2pTeaEncipherBlocks(buf, 9, key);
    QVERIFY(memcmp(buf, orig, 8) != 0);
    QCOMPARE(memcmp(buf + 8, orig + 8, 16), 0);
    P2pTeaDecipherBlocks(buf, 9, key);
    QCOMPARE(memcmp(buf, orig, 24), 0);

    // Below one block nothing changes; lengths of 0 or less come back as they are.
    P2pTeaEncipherBlocks(buf, 7, key);
    QCOMPARE(memcmp(buf, orig, 24), 0);
    QCOMPARE(P2pTeaEncipher(buf, 0, key), 0);
    // A negative length is returned unchanged, so a caller that uses the result as a size has to
    // check it first.
    QCOMPARE(P2pTeaEncipher(buf, -5, key), -5);
    QCOMPARE(memcmp(buf, orig, 24), 0);
}

void TestP2pUtil::teaKnownBlock()
{
    // Published TEA vector: key 0, plaintext 0 -> 41ea3a0a 94baa940 (words little-endian here).
    unsigned char key[16] = {};
    // The round trip above would also pass for a wrong cipher that undoes itself; a fixed result
    // ties it to real TEA and to the byte order.
    unsigned char block[8] = {};
    P2pTeaEncipherBlocks(block, 8, key);
    QCOMPARE(P2pGet32(block), 0x41ea3a0au);
    QCOMPARE(P2pGet32(block + 4), 0x94baa940u);
}

// The range includes its lower end and excludes its upper end, the bounds may come in either
// order, and equal bounds give that value.
void TestP2pUtil::randomRanges()
{
    P2pSeedRandom();
    bool sawLow = false, sawHigh = false;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t r = P2pRandomRange(2000, 65535);
        QVERIFY(r >= 2000 && r < 65535);
        const uint32_t swapped = P2pRandomRange(65535, 2000);
        QVERIFY(swapped >= 2000 && swapped < 65535);
        // With all bits set in the second bound the result is just 0 or 1. The 0 lies below the
        // first argument, so the usual range rule does not hold for this call.
        const uint32_t odd = P2pRandomRange(1, 0xFFFFFFFFu);
        QVERIFY(odd == 0 || odd == 1);
        sawLow |= odd == 1;
        sawHigh |= odd == 0;
        QCOMPARE(P2pRandomRange(7, 7), 7u);
    }
    QVERIFY(sawLow && sawHigh);
    // A source with only 15 random bits would stop at 32767. With 20000 draws over the full range,
    // missing everything above 60000 is practically impossible.
    uint32_t top = 0;
    for (int i = 0; i < 20000; ++i)
        top = std::max(top, P2pRandomRange(1, 65535));
    QVERIFY(top > 60000 && top < 65535);
}

void TestP2pUtil::formatAndSplit()
{
    char small[4];
    memset(small, 'x', sizeof(small));
    // Text that is cut still returns 0, so the result does not reveal the loss. Four bytes hold
    // three characters and the NUL.
    QCOMPARE(P2pFormat(small, sizeof(small), "%s", "abcdef"), 0);
    QCOMPARE(QByteArray(small), QByteArray("abc"));

    // A writable array, because the split ends each part with a NUL inside the text and the parts
    // point into it. A separator at the end yields one more, empty part, so two lines give 3.
    char text[] = "1.2.3.4:5\n6.7.8.9:10\n";
    char *parts[8];
    QCOMPARE(P2pSplit(text, '\n', parts, 8), 3);
    QCOMPARE(QByteArray(parts[0]), QByteArray("1.2.3.4:5"));
    QCOMPARE(QByteArray(parts[1]), QByteArray("6.7.8.9:10"));
    QCOMPARE(QByteArray(parts[2]), QByteArray(""));
    char empty[] = "";
    QCOMPARE(P2pSplit(empty, ',', parts, 8), 0);
    char many[] = "a,b,c,d";
    // The count stops at the room in the array, so a result equal to the limit may mean there was
    // more text to split.
    QCOMPARE(P2pSplit(many, ',', parts, 2), 2);

    // Field text never reads past its field, even without a NUL.
    const unsigned char field[4] = {'a', 'b', 'c', 'd'};
    char out[16];
    P2pFieldText(out, sizeof(out), field, sizeof(field));
    QCOMPARE(QByteArray(out), QByteArray("abcd"));

    // Accepted are four numbers up to 255 with nothing after them. A first number of 0 is refused
    // too.
    QVERIFY(P2pIsDottedAddress("127.0.0.1"));
    QVERIFY(!P2pIsDottedAddress("0.1.2.3"));
    QVERIFY(!P2pIsDottedAddress("1.2.3.256"));
    QVERIFY(!P2pIsDottedAddress("1.2.3"));
    QVERIFY(!P2pIsDottedAddress("1.2.3.4x"));
    QVERIFY(!P2pIsDottedAddress("localhost"));

    char local[256];
    const int n = P2pLocalAddresses(local, sizeof(local));
    QVERIFY(!QByteArray(local).split(',').contains("127.0.0.1"));
    // Splitting an empty array gives one empty item, not none, so a machine without other
    // addresses would compare 0 with 1 without the special case.
    QCOMPARE(n, n == 0 ? 0 : QByteArray(local).split(',').size());
}

// A zero time counts as not set, and a time still to come gives 0; plain unsigned subtraction
// would turn the latter into a huge span.
void TestP2pUtil::elapsedAndSleep()
{
    P2pTime zero{0, 0};
    QCOMPARE(P2pElapsedUs(zero), 0u);
    P2pTime future;
    P2pNow(&future);
    future.sec += 100;
    QCOMPARE(P2pElapsedUs(future), 0u);
    QCOMPARE(P2pNow(nullptr), -1);

    P2pTime start;
    P2pNow(&start);
    PreciseSleep(20000);
    const int64_t slept = P2pElapsedUs64(start);
    // One millisecond of tolerance below, and no upper limit, since a busy machine may wake the
    // thread late.
    QVERIFY2(slept >= 19000, qPrintable(QString::number(slept)));
}

// A record costs its length, 1 to 4 bytes of padding up to a multiple of 4, and a 28-byte header.
// An append also wants room for one spare header, which is not counted as used: 8 + 4 + 28 = 40 in
// use, 68 needed.
void TestP2pUtil::recordQueueAccounting()
{
    QVERIFY(RecordQueueCreate(51) == nullptr);
    RecordQueue *q = RecordQueueCreate(52);
    QVERIFY(q);
    RecordQueueFree(q);

    // An 8-byte record takes 12 data bytes and the 28-byte header; it needs 68 free bytes.
    q = RecordQueueCreate(67);
    const char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    QCOMPARE(RecordQueueAppend(q, data, 8, 1, 2, 3), -1);
    RecordQueueFree(q);
    q = RecordQueueCreate(68);
    QCOMPARE(RecordQueueAppend(q, data, 8, 1, 2, 3), 0);
    QCOMPARE(RecordQueueBytesInUse(q), 40u);
    QCOMPARE(RecordQueueAppend(q, data, 0, 1, 2, 3), -1);
    RecordQueueFree(q);

    // A length already a multiple of 4 still gets 4 bytes of padding; 5 bytes get 3.
    q = RecordQueueCreate(1000);
    QCOMPARE(RecordQueueAppend(q, data, 4, 0, 0, 0), 0);
    QCOMPARE(RecordQueueBytesInUse(q), 36u);
    // 4 + 4 + 28 and 5 + 3 + 28 both make 36, hence 72 for the two.
    QCOMPARE(RecordQueueAppend(q, data, 5, 0, 0, 0), 0);
    QCOMPARE(RecordQueueBytesInUse(q), 72u);
    QCOMPARE(RecordQueueDropOldest(q), 0);
    QCOMPARE(RecordQueueBytesInUse(q), 36u);
    QCOMPARE(RecordQueueDropOldest(q), 0);
    // An empty queue and a null queue give the same -1, so the result does not tell them apart.
    QCOMPARE(RecordQueueDropOldest(q), -1);
    QCOMPARE(RecordQueueDropOldest(nullptr), -1);
    RecordQueueFree(q);
}

// Offsets follow from the record costs. In the -2 row the 60 bytes cost 92: 120 + 92 = 212 passes
// the end at 200, and 92 is more than the 80 bytes before the oldest record. Free space is not the
// cause, as 160 bytes are free and 120 would do.
void TestP2pUtil::recordQueueResults_data()
{
    // Each row: capacity, operations before the append checked (a length appends, -1 drops the oldest).
    // An 8-byte record takes 40 bytes with its header.
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QList<int>>("ops");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");
    QTest::newRow("fits") << 200 << QList<int>{8} << 8 << 0;
    // Four records use 160 of 200 bytes; the 40 left would hold the record itself but not the
    // spare header as well.
    QTest::newRow("too few free bytes -1") << 200 << QList<int>{8, 8, 8, 8} << 8 << -1;
    // Writer at 120, oldest at 80: 60 bytes fit neither before the end nor at the start.
    QTest::newRow("no room at the start -2") << 200 << QList<int>{8, 8, 8, -1, -1} << 60 << -2;
    // Writer at 120, oldest at 80: 40 bytes end right at the buffer's end, the next record goes to the start.
    QTest::newRow("record at the very end") << 200 << QList<int>{8, 8, 8, -1, -1, 40} << 8 << 0;
    // Writer wrapped to 112, oldest at 200: a 28-byte record plus a spare header would reach it.
    QTest::newRow("wrapped writer -4") << 300 << QList<int>{8, 8, 8, 8, 8, 8, -1, -1, -1, -1, -1, 80} << 28 << -4;
    // Six records put the writer at 240 and five drops put the oldest at 200; the 80-byte record
    // costs 112 and goes to the start. From 112, a 20-byte record ends at 164 and its spare header
    // at 192, below 200. With 28 bytes these become 172 and 200, and touching the oldest record is
    // already refused.
    QTest::newRow("wrapped writer fits") << 300 << QList<int>{8, 8, 8, 8, 8, 8, -1, -1, -1, -1, -1, 80} << 20 << 0;
}

void TestP2pUtil::recordQueueResults()
{
    QFETCH(int, capacity);
    QFETCH(QList<int>, ops);
    QFETCH(int, length);
    QFETCH(int, expected);
    RecordQueue *q = RecordQueueCreate(uint32_t(capacity));
    std::vector<char> data(200, 'z');
    // Counts drops as well as appends, so the tags rise but have gaps. That is why the pops below
    // check for a larger tag and not for the next one.
    int tag = 0;
    for (int op : ops) {
        if (op < 0)
            QCOMPARE(RecordQueueDropOldest(q), 0);
        else
            QCOMPARE(RecordQueueAppend(q, data.data(), uint32_t(op), tag, uint16_t(tag), 0), 0);
        ++tag;
    }
    // Taken before the append under test: a refused append must leave both figures as they were.
    const uint32_t before = RecordQueueBytesInUse(q);
    const int count = RecordQueueCount(q);
    const int result = RecordQueueAppend(q, data.data(), uint32_t(length), 99, 99, 0);
    QCOMPARE(result, expected);
    if (result != 0) {
        QCOMPARE(RecordQueueBytesInUse(q), before);
        QCOMPARE(RecordQueueCount(q), count);
    } else {
        // Every record still comes out whole, in order, the new one last.
        int last = -1;
        // Runs one round more than the old count, for the record just added. Its tag 99 is above
        // any tag given by the preparing steps.
        for (int i = 0; i <= count; ++i) {
            char out[200];
            int session = 0;
            QVERIFY(RecordQueuePop(q, out, sizeof(out), &session, nullptr, nullptr) > 0);
            QVERIFY(session > last);
            QCOMPARE(out[0], 'z');
            last = session;
        }
        QCOMPARE(last, 99);
    }
    RecordQueueFree(q);
}

void TestP2pUtil::recordQueueFifoAndPartialConsume()
{
    RecordQueue *q = RecordQueueCreate(300);
    // Many rounds through a small buffer: order and tags hold across wrap-arounds.
    int nextIn = 0, nextOut = 0;
    for (int round = 0; round < 500; ++round) {
        char rec[40];
        // Lengths run through every value from 1 to 40, as 7 and 40 share no factor, so the
        // records meet the buffer's end at many different offsets.
        const int len = 1 + (round * 7) % 40;
        memset(rec, char(nextIn), sizeof(rec));
        // The number moves on only when the append is accepted, so a refused record leaves no gap
        // in the expected order. The three tags are the number, the number plus one and the
        // length, which exposes swapped fields.
        if (RecordQueueAppend(q, rec, uint32_t(len), nextIn, uint16_t(nextIn + 1), uint16_t(len)) == 0)
            ++nextIn;
        // Each third round skips the pop until more than four records wait, so the queue keeps
        // some records while it wraps.
        if (round % 3 != 0 || RecordQueueCount(q) > 4) {
            char out[64];
            int session = -1;
            uint16_t conn = 0, cmd = 0;
            const int n = RecordQueuePop(q, out, sizeof(out), &session, &conn, &cmd);
            if (n > 0) {
                QCOMPARE(session, nextOut);
                QCOMPARE(int(conn), nextOut + 1);
                QCOMPARE(n, int(cmd));
                QCOMPARE(out[0], char(nextOut));
                ++nextOut;
            }
        }
    }
    // Guards against a run in which most appends were refused and hardly anything was compared.
    QVERIFY(nextOut > 300);

    RecordQueueClear(q);
    QCOMPARE(RecordQueueCount(q), 0);
    QCOMPARE(RecordQueuePop(q, nullptr, 0, nullptr, nullptr, nullptr), 0);
    const char text[] = "0123456789";
    QCOMPARE(RecordQueueAppend(q, text, 10, 5, 6, 7), 0);
    // Takes 4 bytes off the front of the oldest record; the record stays, with its tags and the
    // remaining 6 bytes.
    QCOMPARE(RecordQueueConsumeFront(q, 4), 0);
    RecordView view;
    QCOMPARE(RecordQueuePeek(q, &view), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(view.data), int(view.length)), QByteArray("456789"));
    QCOMPARE(view.session, 5);
    // Using up the last bytes removes the record, so the next peek finds nothing.
    QCOMPARE(RecordQueueConsumeFront(q, 6), 0);
    QCOMPARE(RecordQueuePeek(q, &view), 0);
    // A pop into a small buffer copies what fits and removes the record.
    QCOMPARE(RecordQueueAppend(q, text, 10, 0, 0, 0), 0);
    char two[2];
    // The result is the number of bytes copied, not the record's length, so the 8 lost bytes are
    // not reported.
    QCOMPARE(RecordQueuePop(q, two, 2, nullptr, nullptr, nullptr), 2);
    QCOMPARE(RecordQueueCount(q), 0);
    RecordQueueFree(q);
}

QTEST_GUILESS_MAIN(TestP2pUtil)
#include "tst_p2putil.moc"
