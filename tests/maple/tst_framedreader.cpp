// The reader of play library 12: frame headers split across any blocks, audio dropped, bytes that start no frame
// skipped, and a frame the decoder cannot take yet kept until it can.
#include "framedreader.h"

#include <QtTest>

#include <vector>

using playframed::CFramedReader;

namespace {

// A 16-byte header: 8 fixed bytes, 4 filler bytes and the payload length in host order, so 14
// bytes give 0E 00 00 00 on a little-endian machine. The explicit size keeps the zero bytes, which
// would otherwise end the literal.
QByteArray KeyFrame(const QByteArray &frame)
{
    QByteArray h("\x00\x00\x01\xFD\x02\x19\x2C\x24", 8);
    h.append(QByteArray(4, '\x11'));
    const uint32_t length = uint32_t(frame.size());
    h.append(reinterpret_cast<const char *>(&length), 4);
    return h + frame;
}

// The short header has 8 bytes, with the length straight after the start code.
QByteArray OtherFrame(const QByteArray &frame)
{
    QByteArray h("\x00\x00\x01\xFC", 4);
    const uint32_t length = uint32_t(frame.size());
    h.append(reinterpret_cast<const char *>(&length), 4);
    return h + frame;
}

// Audio carries a 16-bit length, low byte first: 320 is written as 40 01. Larger values than 65535
// do not fit.
QByteArray AudioFrame(int length)
{
    QByteArray h("\x00\x00\x01\xF0\x0E\x08", 6);
    h.append(char(length & 0xff)).append(char(length >> 8));
    return h + QByteArray(length, '\x55');
}

} // namespace

class TestFramedReader : public QObject
{
    Q_OBJECT

private slots:
    void framesInAnyBlocks_data();
    void framesInAnyBlocks();
    void refusedFrameKeptAndBlockRefused();
    void startsFramed();
};

void TestFramedReader::framesInAnyBlocks_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<QByteArray>("prefix");
    // Size 1 splits every header at every byte; 100000 exceeds the whole 392-byte stream and
    // delivers it in one call.
    for (int size : {1, 3, 7, 16, 100000})
        QTest::addRow("blocks of %d", size) << size << QByteArray();
    // The prefix holds a start code of an unknown type and ends in two zeros, which run into the
    // zeros of the first real header.
    QTest::newRow("garbage first") << 5 << QByteArray("\x00\x00\x01\x67garbage\x00\x00", 13);
    // The length reads as 0x7FFFFFFF. A reader that believed it would wait for 2 GB and never
    // reach the real frames.
    QTest::newRow("false start code with a huge length")
        << 9 << QByteArray("\x00\x00\x01\xFC\xFF\xFF\xFF\x7F", 8);
}

void TestFramedReader::framesInAnyBlocks()
{
    QFETCH(int, blockSize);
    QFETCH(QByteArray, prefix);
    const QByteArray first("\x00\x00\x00\x01\x67key-frame", 14);
    const QByteArray second("\x00\x00\x00\x01\x41other", 10);
    const QByteArray stream = prefix + KeyFrame(first) + AudioFrame(320) + OtherFrame(second) + AudioFrame(0) +
                              OtherFrame(QByteArray());
    QList<QByteArray> frames;
    CFramedReader reader;
    const CFramedReader::Sink sink = [&](const uint8_t *f, size_t n) {
        frames << QByteArray(reinterpret_cast<const char *>(f), int(n));
        return true;
    };
    // The last block is cut to the bytes that remain.
    for (int at = 0; at < stream.size(); at += blockSize)
        QVERIFY(reader.Input(reinterpret_cast<const uint8_t *>(stream.constData()) + at,
                             size_t(std::min(blockSize, stream.size() - at)), sink));
    // Neither the audio nor the frame of length 0 may reach the sink.
    QCOMPARE(frames, QList<QByteArray>({first, second}));
    // Up to three bytes may stay behind, since they could begin the next 4-byte start code.
    QVERIFY(reader.Waiting() < 4);
}

void TestFramedReader::refusedFrameKeptAndBlockRefused()
{
    QList<QByteArray> frames;
    bool accept = false;
    CFramedReader reader;
    const CFramedReader::Sink sink = [&](const uint8_t *f, size_t n) {
        if (!accept)
            return false;
        frames << QByteArray(reinterpret_cast<const char *>(f), int(n));
        return true;
    };
    const QByteArray a = KeyFrame("AAAA");
    const QByteArray b = OtherFrame("BBBB");
    // Input succeeds although the sink refuses: the block was taken and its frame is kept inside
    // the reader.
    QVERIFY(reader.Input(reinterpret_cast<const uint8_t *>(a.constData()), size_t(a.size()), sink));
    // The first frame is still refused: the next block is not taken.
    QVERIFY(!reader.Input(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size()), sink));
    accept = true;
    // Offers the refused block again. The kept frame goes out first, and BBBB appearing once shows
    // that nothing of the block was stored on the first try.
    QVERIFY(reader.Input(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size()), sink));
    QCOMPARE(frames, QList<QByteArray>({"AAAA", "BBBB"}));
    reader.Reset();
    QCOMPARE(reader.Waiting(), size_t(0));
}

// The fourth byte decides the type, so three bytes are too few even when they match.
void TestFramedReader::startsFramed()
{
    QVERIFY(CFramedReader::StartsFramed(reinterpret_cast<const uint8_t *>("\x00\x00\x01\xFD"), 4));
    QVERIFY(CFramedReader::StartsFramed(reinterpret_cast<const uint8_t *>("\x00\x00\x01\xF0"), 4));
    QVERIFY(!CFramedReader::StartsFramed(reinterpret_cast<const uint8_t *>("RIFF"), 4));
    QVERIFY(!CFramedReader::StartsFramed(reinterpret_cast<const uint8_t *>("\x00\x00\x01"), 3));
}

QTEST_GUILESS_MAIN(TestFramedReader)
#include "tst_framedreader.moc"
