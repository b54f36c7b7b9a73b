// PlayStream: the frame headers, what reaches the data callback and the writer, split input, the byte count, and a
// download's writer and stall reports.
#include "staticframesplit.h"
#include "playstream.h"
#include "packetinfos.h"
#include "vendorpacket.h"
#include "../statewait.h"

#include <QtTest>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// One call of the data callback, with the bytes copied out so that they can be checked after the
// call has returned.
struct Delivery {
    int type;
    QByteArray bytes;
};

// Collects what a stream reports. The lock is needed because the progress thread can add a
// position while the test is reading. The cases declare the sink before the stream that holds its
// address, so the stream is destroyed first.
struct Sink {
    std::mutex lock;
    std::vector<Delivery> deliveries;
    std::vector<std::pair<int, int>> positions;   // (total, position)
};

void OnData(int, int type, unsigned char *data, int length, void *user)
{
    Sink *sink = static_cast<Sink *>(user);
    std::lock_guard<std::mutex> guard(sink->lock);
    // This QByteArray constructor makes a deep copy, so the recorded bytes do not depend on the
    // stream keeping its buffer.
    sink->deliveries.push_back({type, QByteArray(reinterpret_cast<char *>(data), length)});
}

void OnPosition(int, int total, int position, void *user)
{
    Sink *sink = static_cast<Sink *>(user);
    std::lock_guard<std::mutex> guard(sink->lock);
    // Negative positions are reports rather than byte counts: the cases below expect -1 for a
    // stall and -2 for a full disk.
    sink->positions.push_back({total, position});
}

// The stream's pictures are full HD unless a case says otherwise.
vendorstream::PacketInfo Video(bool key, int width = 1920, int height = 1080)
{
    return VideoInfo(key, width, height);
}

// Builds one vendor packet around a payload of equal bytes. The result is longer than length
// because AppendPacket adds its framing, so byte counts are compared with packet.size() rather
// than with the payload size.
std::vector<uint8_t> Packet(const vendorstream::PacketInfo &info, int length, uint8_t fill = 0x5a)
{
    std::vector<uint8_t> payload(size_t(length), fill);
    std::vector<uint8_t> out;
    vendorstream::AppendPacket(info, payload.data(), uint32_t(length), &out);
    return out;
}

uint32_t Le32(const QByteArray &b, int at)
{
    // Each byte goes through uint8_t so that values from 0x80 up are not sign-extended. The top
    // byte is widened to uint32_t before the shift, since shifting it by 24 as an int could
    // overflow. For example 64 00 00 00 gives 100.
    return uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8) | (uint8_t(b[at + 2]) << 16) | (uint32_t(uint8_t(b[at + 3])) << 24);
}

// A writer that records what it was given and answers as told.
struct TestWriter : CDecodeConvert {
    // The counters are static because the factory creates the writer for the stream and the test
    // gets no pointer to it.
    static std::atomic<int> madeAvi, madeRaw, opened, closed, framesWritten;
    static std::atomic<int> openResult, writeResult;
    int Open(const char *, bool) override
    {
        ++opened;
        // 0 lets StartFile succeed. startFileOpenFailure sets -2 to make it fail.
        return openResult;
    }
    int Close() override
    {
        ++closed;
        return 0;
    }
    int WriteFrame(const unsigned char *, int, int, int, int, const FramesplitFrame *) override
    {
        ++framesWritten;
        // The frame is counted even when the answer is an error, so framesWritten counts attempts.
        return writeResult;
    }
    int InputData(const unsigned char *, int, int *written) override
    {
        *written = 0;
        return 0;
    }
    static void Reset()
    {
        // Static values survive from one case to the next, so each of them has to be put back
        // here, the two answers included.
        madeAvi = madeRaw = opened = closed = framesWritten = 0;
        openResult = 0;
        writeResult = 0;
    }
};
std::atomic<int> TestWriter::madeAvi, TestWriter::madeRaw, TestWriter::opened, TestWriter::closed,
    TestWriter::framesWritten, TestWriter::openResult, TestWriter::writeResult;

// A clock the test moves by hand.
std::atomic<int64_t> g_now{1000};

} // namespace

// Qt Test runs the private slots as cases, calls init() before each case and each data row, and
// takes the rows from the slot with the _data suffix.
class TestPlayStream : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void headers_data();
    void headers();
    void callbackSequence();
    void splitAcrossBlocks();
    void nothingLeavesWithoutCallbackOrFile();
    void garbageAndBrokenInput();
    void receivedStopsAtTotal();
    void startFileWriterKind_data();
    void startFileWriterKind();
    void startFileOpenFailure();
    void writerDiskFullReported();
    void stallReportedOnceFromProgressThread();
};

void TestPlayStream::init()
{
    TestWriter::Reset();
    // Installed again for every case, which also undoes the null factory that startFileOpenFailure
    // leaves behind. The flag is the stream's choice of writer kind, and counting it here shows
    // that choice.
    SetDecodeConvertFactory([](bool avi) -> CDecodeConvert * {
        ++(avi ? TestWriter::madeAvi : TestWriter::madeRaw);
        return new TestWriter;
    });
}

void TestPlayStream::headers_data()
{
    QTest::addColumn<int>("kind");      // 0 key, 1 other, 2 audio
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected");

    // The explicit length is required: the text holds zero bytes, and without it the array would
    // end at the first one. The last two bytes are the size in units of 8: 1920 / 8 = 240 = F0 and
    // 1080 / 8 = 135 = 87.
    QByteArray key("\x00\x00\x01\xFD\x02\x19\xF0\x87", 8);
    const uint32_t word = (15u << 26) | (6u << 22) | (1u << 17) | (12u << 12) | (30u << 6) | 45u;
    key.append(reinterpret_cast<const char *>(&word), 4);
    // The payload length closes the 16-byte header, low byte first: 100 is 64 00 00 00.
    key.append(QByteArray("\x64\x00\x00\x00", 4));
    QTest::newRow("1920x1080 key frame at 25 fps") << 0 << 1920 << 1080 << 100 << key;
    // Widths that do not divide by 8 are truncated; only the low byte of width / 8 is kept.
    QByteArray odd("\x00\x00\x01\xFD\x02\x19\x2C\x01", 8);
    odd.append(reinterpret_cast<const char *>(&word), 4);
    odd.append(QByteArray("\x01\x00\x00\x00", 4));
    QTest::newRow("2400x15: truncated, width / 8 keeps its low byte") << 0 << 2400 << 15 << 1 << odd;
    // The short video header has no picture size, only the length in four bytes: 70000 = 0x11170
    // is written as 70 11 01 00.
    QTest::newRow("other frame") << 1 << 352 << 288 << 70000 << QByteArray("\x00\x00\x01\xFC\x70\x11\x01\x00", 8);
    // The audio header keeps its length in two bytes: 320 = 0x0140 is written as 40 01.
    QTest::newRow("320 audio bytes") << 2 << 0 << 0 << 320 << QByteArray("\x00\x00\x01\xF0\x0E\x08\x40\x01", 8);
}

void TestPlayStream::headers()
{
    QFETCH(int, kind);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, length);
    QFETCH(QByteArray, expected);
    Sink sink;
    PlayStream stream(*StaticFramesplit());
    stream.SetCallbacks(&OnData, nullptr, &sink);
    const auto packet = Packet(kind == 2 ? AudioInfo() : Video(kind == 0, width, height), length);
    stream.OnData(7, packet.data(), int(packet.size()));
    // A frame leaves as two calls, header first and payload second. Both have been made when
    // OnData returns, so no wait is needed.
    QCOMPARE(int(sink.deliveries.size()), 2);
    QCOMPARE(sink.deliveries[0].bytes.toHex(), expected.toHex());
    QCOMPARE(sink.deliveries[1].bytes.size(), length);
    if (kind == 0)
        QCOMPARE(Le32(sink.deliveries[0].bytes, 8), (15u << 26) | (6u << 22) | (1u << 17) | (12u << 12) | (30u << 6) | 45u);
}

void TestPlayStream::callbackSequence()
{
    Sink sink;
    PlayStream stream(*StaticFramesplit());
    stream.SetCallbacks(&OnData, nullptr, &sink);
    std::vector<uint8_t> data = Packet(Video(true), 40);
    for (const auto &more : {Packet(Video(false), 30), Packet(AudioInfo(), 320)})
        data.insert(data.end(), more.begin(), more.end());
    stream.OnData(1, data.data(), int(data.size()));
    QCOMPARE(int(sink.deliveries.size()), 6);
    // Only the key frame's header has type 1. Its payload and both parts of the other frame have
    // type 3, and both audio parts have type 10.
    const int types[6] = {1, 3, 3, 3, 10, 10};
    const int sizes[6] = {16, 40, 8, 30, 8, 320};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(sink.deliveries[size_t(i)].type, types[i]);
        QCOMPARE(sink.deliveries[size_t(i)].bytes.size(), sizes[i]);
    }
}

void TestPlayStream::splitAcrossBlocks()
{
    Sink sink;
    PlayStream stream(*StaticFramesplit());
    stream.SetCallbacks(&OnData, nullptr, &sink);
    // The two payloads have different fill bytes, so a byte that ended up in the wrong frame would
    // show in the comparison.
    std::vector<uint8_t> data = Packet(Video(true), 1000, 0x11);
    const auto second = Packet(Video(false), 500, 0x22);
    data.insert(data.end(), second.begin(), second.end());
    // One byte at a time: the parser joins the pieces.
    for (size_t i = 0; i < data.size(); ++i)
        stream.OnData(1, &data[i], 1);
    QCOMPARE(int(sink.deliveries.size()), 4);
    // A payload is delivered whole and once, even though it arrived in 1000 separate calls.
    QCOMPARE(sink.deliveries[1].bytes, QByteArray(1000, 0x11));
    QCOMPARE(sink.deliveries[3].bytes, QByteArray(500, 0x22));
}

void TestPlayStream::nothingLeavesWithoutCallbackOrFile()
{
    Sink sink;
    PlayStream stream(*StaticFramesplit());
    const auto packet = Packet(Video(true), 64);
    stream.OnData(1, packet.data(), int(packet.size()));
    QVERIFY(sink.deliveries.empty());
    // The frame stayed in the parser: it comes out once there is somewhere to go.
    stream.SetCallbacks(&OnData, nullptr, &sink);
    // An empty block adds no data but makes the stream look again at what the parser still holds.
    stream.OnData(1, nullptr, 0);
    QCOMPARE(int(sink.deliveries.size()), 2);
    QCOMPARE(sink.deliveries[0].type, 1);
}

void TestPlayStream::garbageAndBrokenInput()
{
    Sink sink;
    PlayStream stream(*StaticFramesplit());
    stream.SetCallbacks(&OnData, nullptr, &sink);
    std::vector<uint8_t> data(100, 0xEE);
    auto broken = Packet(Video(true), 20);
    broken[28] ^= 0xff;   // header check no longer matches
    data.insert(data.end(), broken.begin(), broken.end());
    const auto good = Packet(Video(false), 20);
    data.insert(data.end(), good.begin(), good.end());
    stream.OnData(1, data.data(), int(data.size()));
    // Neither the 100 leading bytes nor the broken key frame is delivered. The two calls are the
    // header and payload of the good frame, which shows that the parser finds its place again
    // after the damage.
    QCOMPARE(int(sink.deliveries.size()), 2);
    QCOMPARE(sink.deliveries[0].type, 3);
    QCOMPARE(sink.deliveries[0].bytes.size(), 8);
    stream.OnData(1, nullptr, 5);   // refused by the parser: nothing happens
    QCOMPARE(int(sink.deliveries.size()), 2);
}

void TestPlayStream::receivedStopsAtTotal()
{
    Sink sink;
    PlayStream stream(*StaticFramesplit());
    stream.SetCallbacks(nullptr, &OnPosition, &sink);
    // TestWriter opens nothing, so the path is just a name and no file appears on disk.
    QVERIFY(stream.StartFile("/tmp/x.dav"));
    stream.SetTotal(2048000);
    const auto packet = Packet(Video(false), 100000);
    // 30 packets carry at least 3,000,000 bytes, so the total of 2,048,000 is reached by the 21st
    // at the latest and the rest must leave the count unchanged.
    for (int i = 0; i < 30; ++i)
        stream.OnData(1, packet.data(), int(packet.size()));
    // Stopping comes before the checks because it ends the progress thread, after which the sink
    // can be read without its lock.
    stream.StopFile();
    QCOMPARE(stream.Received(), 2048000);
    // Each block gives one position report, including those that arrive after the total has been
    // reached.
    QCOMPARE(int(sink.positions.size()), 30);
    for (const auto &p : sink.positions) {
        QCOMPARE(p.first, 2048000);
        QVERIFY(p.second <= 2048000);
    }
    QCOMPARE(sink.positions.back().second, 2048000);
    // The limit applies to the reported count only: all 30 frames still go to the writer.
    QCOMPARE(TestWriter::framesWritten.load(), 30);

    // Without a total (live): the count stays 0.
    PlayStream live(*StaticFramesplit());
    live.OnData(1, packet.data(), int(packet.size()));
    QCOMPARE(live.Received(), 0);
}

void TestPlayStream::startFileWriterKind_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("avi");
    // The rows show that the kind depends on finding ".avi" anywhere in the path, with case
    // respected, and not on the real extension.
    QTest::newRow(".avi") << "/tmp/rec/a.avi" << true;
    QTest::newRow(".AVI is not the AVI kind") << "/tmp/rec/a.AVI" << false;
    QTest::newRow(".avi inside the name") << "/tmp/rec/a.avi.part" << true;
    QTest::newRow("raw") << "/tmp/rec/a.dav" << false;
}

void TestPlayStream::startFileWriterKind()
{
    QFETCH(QString, path);
    QFETCH(bool, avi);
    PlayStream stream(*StaticFramesplit());
    QVERIFY(stream.StartFile(path.toUtf8().constData()));
    QVERIFY(stream.IsWriting());
    QVERIFY(!stream.StartFile(path.toUtf8().constData()));   // one file at a time
    // Read after the refused second StartFile, so a total of one also shows that the refusal made
    // no further writer.
    QCOMPARE(TestWriter::madeAvi.load(), avi ? 1 : 0);
    QCOMPARE(TestWriter::madeRaw.load(), avi ? 0 : 1);
    stream.StopFile();
    QVERIFY(!stream.IsWriting());
    QCOMPARE(TestWriter::closed.load(), 1);
    // Stopping twice is allowed, and the writer is closed only the first time.
    stream.StopFile();
    QCOMPARE(TestWriter::closed.load(), 1);
}

void TestPlayStream::startFileOpenFailure()
{
    TestWriter::openResult = -2;
    PlayStream stream(*StaticFramesplit());
    QVERIFY(!stream.StartFile("/tmp/a.avi"));
    QVERIFY(!stream.IsWriting());
    // The writer was made and asked once. Its refusal is what leaves the stream not writing.
    QCOMPARE(TestWriter::opened.load(), 1);
    // No factory: no writer, no download.
    SetDecodeConvertFactory(nullptr);
    QVERIFY(!stream.StartFile("/tmp/a.dav"));
}

void TestPlayStream::writerDiskFullReported()
{
    TestWriter::writeResult = CDecodeConvert::WRITE_DISK_FULL;
    Sink sink;
    PlayStream stream(*StaticFramesplit());
    stream.SetCallbacks(nullptr, &OnPosition, &sink);
    stream.SetTotal(1000);
    QVERIFY(stream.StartFile("/tmp/a.dav"));
    const auto packet = Packet(Video(true), 10);
    stream.OnData(4, packet.data(), int(packet.size()));
    stream.StopFile();
    // One block gives two reports: the write error first, then the ordinary byte count, which goes
    // up although the frame was not written.
    QCOMPARE(int(sink.positions.size()), 2);
    QCOMPARE(sink.positions[0], std::make_pair(1000, -2));
    QCOMPARE(sink.positions[1], std::make_pair(1000, int(packet.size())));
}

void TestPlayStream::stallReportedOnceFromProgressThread()
{
    Sink sink;
    PlayStream stream(*StaticFramesplit());
    stream.SetCallbacks(nullptr, &OnPosition, &sink);
    // The stream takes its time from g_now, so the case can pass minutes of stream time in a
    // fraction of a second.
    stream.SetProgressTiming([] { return g_now.load(); }, 5);
    stream.SetTotal(5000);
    QVERIFY(stream.StartFile("/tmp/a.dav"));
    const auto packet = Packet(Video(true), 10);
    stream.OnData(9, packet.data(), int(packet.size()));
    auto stalls = [&] {
        // The progress thread may be adding a report at this moment, so the count is taken under
        // the sink's lock.
        std::lock_guard<std::mutex> guard(sink.lock);
        return int(std::count_if(sink.positions.begin(), sink.positions.end(),
                                 [](const std::pair<int, int> &p) { return p.second == -1; }));
    };
    // 20 s without data: no stall yet.
    g_now += 20;
    QTest::qWait(100);
    QCOMPARE(stalls(), 0);
    // Past 30 s without data, checked after more than 15 s: one -1, however long it lasts.
    g_now += 16;
    WAIT_COMPARE(stalls(), 1);
    g_now += 100;
    QTest::qWait(100);
    QCOMPARE(stalls(), 1);
    // Data again, then a new stall: reported again, once.
    stream.OnData(9, packet.data(), int(packet.size()));
    g_now += 50;
    WAIT_COMPARE(stalls(), 2);
    stream.StopFile();
    const size_t count = sink.positions.size();
    g_now += 100;
    QTest::qWait(50);
    QCOMPARE(sink.positions.size(), count);   // the thread has ended
}

QTEST_GUILESS_MAIN(TestPlayStream)
#include "tst_playstream.moc"
