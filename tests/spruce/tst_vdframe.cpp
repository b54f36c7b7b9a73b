// The frame writer: the frame header, pieces of at most 512 KiB and their marks, and an empty pool.
#include "packet.h"
#include "packetmanagerimp.h"
#include "vdframe.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <vector>

// Fills frames through CVdFrame and compares the resulting packets byte for byte with what the
// header and the split into pieces should give. A test sets up the frame with Start, hands over
// data with pushData, and calls finish to close the last piece or reset to give the blocks back.
// The blocks come from one pool shared by the whole process, so a test that kept some would starve
// the ones after it. The clock is replaced by FixedTime to make the time in the header
// predictable. The declaration below lets a test table carry lists of piece lengths.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

SpruceLocalTime FixedTime()
{
    SpruceLocalTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 12;
    t.hour = 21;
    t.minute = 30;
    t.second = 45;
    return t;
}

// The bytes would repeat every 256 without the second term. It shifts the pattern by one at each
// thousand, so byte 1000 is 89 and not 88, and data joined at the wrong place shows up.
QByteArray Pattern(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 7 + i / 1000);
    return b;
}

// Puts the frame into the state the writer expects before the first pushData: length announced,
// nothing used yet, and the new-frame flag set so that the header is written.
void Start(CVdFrame &f, int type, int length, int width = 1280, int height = 720, int rate = 25)
{
    f.m_frameType = type;
    f.m_FrameLen = length;
    f.m_use_len = 0;
    f.m_width = width;
    f.m_height = height;
    f.m_frameRate = rate;
    f.m_bNewFrame = true;
    f.setClock(&FixedTime);
}

QByteArray Piece(CPacket *p)
{
    return QByteArray(reinterpret_cast<const char *>(p->GetBuffer()), p->GetLength());
}

// Copies in the host's byte order, so it reads little-endian values only on a little-endian
// machine.
uint32_t LE32(const QByteArray &b, int at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

}  // namespace

class TestVdFrame : public QObject
{
    Q_OBJECT

private slots:
    void keyFrameHeader_data();
    void keyFrameHeader();
    void packedTime_data();
    void packedTime();
    void pieces_data();
    void pieces();
    void otherFrameHeader();
    void lengthRewrittenOnFinish();
    void dataBeyondAnnouncedLength();
    void emptyPoolFailsThePush();
    void resetReturnsEveryBlock();
};

void TestVdFrame::keyFrameHeader_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QByteArray>("bytes4to7");
    QTest::newRow("1280x720 at 25") << 1280 << 720 << 25 << QByteArray("\x02\x19\xA0\x5A");
    QTest::newRow("2560x1440") << 2560 << 1440 << 25 << QByteArray("\x12\x19\x40\xB4");
    // The length is given because the text holds zero bytes, at which the constructor would
    // otherwise stop.
    QTest::newRow("size 0") << 0 << 0 << 25 << QByteArray("\x02\x19\x00\x00", 4);
    // A rate of 33 keeps only its low five bits, 33 & 31 = 1. The size is stored in units of
    // eight: 352 / 8 = 44, which is 0x2C, and 288 / 8 = 36, which is 0x24.
    QTest::newRow("rate keeps 5 bits") << 352 << 288 << 33 << QByteArray("\x02\x01\x2C\x24");
    QTest::newRow("8192 lines") << 7680 << 8192 << 30 << QByteArray("\x72\x1E\xC0\x00", 4);
}

void TestVdFrame::keyFrameHeader()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, rate);
    QFETCH(QByteArray, bytes4to7);
    CVdFrame f;
    Start(f, CVdFrame::KeyFrame, 100, width, height, rate);
    QVERIFY(f.pushData(Pattern(100).constData(), 100));
    f.finish();
    QCOMPARE(f.m_packets.size(), size_t(1));
    const QByteArray piece = Piece(f.m_packets.front());
    // 16 bytes of header and 100 of data.
    QCOMPARE(piece.size(), 116);
    QCOMPARE(piece.left(4), QByteArray("\0\0\1\xFD", 4));
    QCOMPARE(piece.mid(4, 4), bytes4to7);
    QCOMPARE(LE32(piece, 8), CVdFrame::PackTime(FixedTime()));
    QCOMPARE(LE32(piece, 12), 100u);
    QCOMPARE(piece.mid(16), Pattern(100));
}

void TestVdFrame::packedTime_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<uint>("packed");
    // 12 December, 21:30:45: 45 | 30 << 6 | 21 << 12 | 12 << 17 | 12 << 22, then the years above 2000 << 26.
    const uint base = 45u | 30u << 6 | 21u << 12 | 12u << 17 | 12u << 22;
    QTest::newRow("2026") << 2026 << (base | 26u << 26);
    QTest::newRow("2000") << 2000 << base;
    QTest::newRow("1999 counts as 2000") << 1999 << base;
    // 63 is the largest value that the six bits left above bit 26 can hold.
    QTest::newRow("2063") << 2063 << (base | 63u << 26);
}

void TestVdFrame::packedTime()
{
    QFETCH(int, year);
    QFETCH(uint, packed);
    SpruceLocalTime t = FixedTime();
    t.year = year;
    QCOMPARE(CVdFrame::PackTime(t), packed);
}

void TestVdFrame::pieces_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("length");
    QTest::addColumn<std::vector<int>>("pieceLengths");
    QTest::addColumn<std::vector<int>>("positions");
    // A piece's limit includes the header, which only the first piece carries. For the 600 KiB key
    // frame the first piece takes 524288 - 16 = 524272 bytes of data, and the remaining 90128 go
    // into the second. Position 1 marks the first piece, 2 the last, 0 one in between, and 3 a
    // piece that is both first and last.
    const int k512 = 512 * 1024;
    QTest::newRow("600 KiB key frame")
        << 1 << 600 * 1024 << std::vector<int>{k512, 600 * 1024 - (k512 - 16)} << std::vector<int>{1, 2};
    QTest::newRow("small key frame") << 1 << 3000 << std::vector<int>{3016} << std::vector<int>{3};
    QTest::newRow("1.2 MiB other frame")
        << 0 << 1200 * 1024 << std::vector<int>{k512, k512, 1200 * 1024 - (2 * k512 - 8)}
        << std::vector<int>{1, 0, 2};
    // Header and data fill the piece to the last byte; no empty second piece may follow.
    QTest::newRow("exactly one piece") << 1 << k512 - 16 << std::vector<int>{k512} << std::vector<int>{3};
}

void TestVdFrame::pieces()
{
    QFETCH(int, type);
    QFETCH(int, length);
    QFETCH(std::vector<int>, pieceLengths);
    QFETCH(std::vector<int>, positions);
    const QByteArray data = Pattern(length);
    CVdFrame f;
    Start(f, type, length);
    // In uneven bites, as packets arrive.
    for (int at = 0; at < length; at += 1400)
        QVERIFY(f.pushData(data.constData() + at, qMin(1400, length - at)));
    f.finish();
    QCOMPARE(f.m_use_len, length);
    QCOMPARE(int(f.m_packets.size()), int(pieceLengths.size()));
    QByteArray joined;
    int i = 0;
    for (CPacket *p : f.m_packets) {
        QCOMPARE(p->GetLength(), pieceLengths[size_t(i)]);
        CVdFrame::PieceInfo info;
        std::memcpy(&info, p->GetInfo(), sizeof(info));
        QCOMPARE(info.position, positions[size_t(i)]);
        QCOMPARE(info.frameType, type);
        // Each piece carries the length of the whole frame's data, not its own.
        QCOMPARE(info.dataLength, length);
        joined += Piece(p);
        ++i;
    }
    const int h = type == 1 ? 16 : 8;
    // The length is the last field of either header, at byte 12 of a key frame's and byte 4 of the
    // other's.
    QCOMPARE(LE32(joined, h - 4), uint32_t(length));
    QVERIFY(joined.mid(h) == data);
}

void TestVdFrame::otherFrameHeader()
{
    CVdFrame f;
    Start(f, CVdFrame::OtherFrame, 5);
    QVERIFY(f.pushData("abcde", 5));
    f.finish();
    // 8 bytes of header and 5 of data; the length is spelled out because of the zero bytes.
    QCOMPARE(Piece(f.m_packets.front()), QByteArray("\0\0\1\xFC\x05\0\0\0abcde", 13));
}

void TestVdFrame::lengthRewrittenOnFinish()
{
    CVdFrame f;
    Start(f, CVdFrame::KeyFrame, 1000);
    QVERIFY(f.pushData("abc", 3));
    QCOMPARE(LE32(Piece(f.m_curPacket), 12), 1000u);  // the announced length until the frame is finished
    f.finish();
    // The finished frame states the 3 bytes that really came, so a reader does not wait for the
    // other 997.
    QCOMPARE(LE32(Piece(f.m_packets.front()), 12), 3u);
}

void TestVdFrame::dataBeyondAnnouncedLength()
{
    CVdFrame f;
    Start(f, CVdFrame::OtherFrame, 10);
    const QByteArray data = Pattern(3000);
    // The 1 KiB block takes 1016 bytes beyond its 8-byte header; then the announced length is used up.
    QVERIFY(!f.pushData(data.constData(), data.size()));
    // 1024 - 8 = 1016, so the count may pass the announced 10: the limit is looked at when a new
    // block is needed, not for each byte.
    QCOMPARE(f.m_use_len, 1016);
    f.reset();
}

void TestVdFrame::emptyPoolFailsThePush()
{
    CPacketManagerImp *pool = CPacketManagerImp::Instance();
    QVERIFY(pool);
    std::vector<CPacket *> held;
    // Empties the pool from 2 MiB down to 1 KiB, taking blocks of each size until none is left, so
    // that a request cannot be met from a smaller or larger level.
    for (unsigned size = 2048 * 1024; size >= 1024; size /= 2)
        while (CPacket *p = pool->AllocPacket(size))
            held.push_back(p);

    CVdFrame key;
    Start(key, CVdFrame::KeyFrame, 100);
    QVERIFY(!key.pushData("abc", 3));  // no block for the header
    QVERIFY(key.m_packets.empty());
    key.reset();

    // A second piece that finds no block fails too.
    const auto half = std::find_if(held.begin(), held.end(), [](CPacket *p) { return p->GetSize() == 512 * 1024; });
    // This one block serves the first piece of the frame below and leaves nothing for its second.
    QVERIFY(half != held.end());
    (*half)->Release();
    // Taken off the list, or the loop at the end would release it a second time.
    held.erase(half);
    CVdFrame other;
    Start(other, CVdFrame::OtherFrame, 600 * 1024);
    const QByteArray data = Pattern(600 * 1024);
    QVERIFY(!other.pushData(data.constData(), data.size()));
    // The data that fitted into the first piece stays counted although the push failed.
    QCOMPARE(other.m_use_len, 512 * 1024 - 8);
    other.reset();

    // Gives the pool back to the tests that follow; the frame after it shows that pushes work
    // again.
    for (CPacket *p : held)
        p->Release();
    CVdFrame again;
    Start(again, CVdFrame::OtherFrame, 5000);
    QVERIFY(again.pushData(data.constData(), 5000));
}

void TestVdFrame::resetReturnsEveryBlock()
{
    CPacketManagerImp *pool = CPacketManagerImp::Instance();
    // A copy of each level's free list, compared at the end as a whole, so both a missing block
    // and a changed order would show.
    std::vector<std::vector<int>> before;
    for (int k = 0; k < pool->levelCount(); ++k)
        before.push_back(pool->freeList(k));
    {
        // Lives in its own scope, so that its destructor has run before the free lists are
        // compared.
        CVdFrame f;
        Start(f, CVdFrame::KeyFrame, 700 * 1024);
        const QByteArray data = Pattern(700 * 1024);
        QVERIFY(f.pushData(data.constData(), 600 * 1024));  // a piece still being filled
        f.reset();
        QCOMPARE(f.m_frameType, int(CVdFrame::NoFrame));
        QCOMPARE(f.m_FrameLen, 0);
        QVERIFY(!f.m_curPacket);
        // The same object is used again, which shows that reset leaves it ready for another frame.
        Start(f, CVdFrame::KeyFrame, 100);
        QVERIFY(f.pushData(data.constData(), 100));
        f.finish();
    }  // the destructor gives the finished frame back
    for (int k = 0; k < pool->levelCount(); ++k)
        QCOMPARE(pool->freeList(k), before[size_t(k)]);
}

QTEST_GUILESS_MAIN(TestVdFrame)
#include "tst_vdframe.moc"
