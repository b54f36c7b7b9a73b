// The download writers: A-law expansion, the raw writer (frames behind their headers, a full disk), the AVI writer
// read back through libavformat (streams, key flags, decodable video from the first key frame, PCM audio), closing
// once, a missing parser library, and two writers at once.
#include "alawdecode.h"
#include "avifile.h"
#include "avifixture.h"
#include "caviconver.h"
#include "cfilenoconvert.h"
#include "playstream.h"
#include "staticframesplit.h"
#include "vendorpacket.h"
#include "writerfactory.h"

#include <QtTest>

#include <thread>

namespace {

// A parser loader that finds nothing. Passed in place of StaticFramesplit, it gives a writer the
// missing-library case without touching the current folder.
const FramesplitApi *NoFramesplit()
{
    return nullptr;
}

// The lock lets positions arrive from another thread than the one that checks them.
struct Positions {
    std::mutex lock;
    QVector<int> values;
};

void OnPosition(int, int, int position, void *user)
{
    Positions *p = static_cast<Positions *>(user);
    std::lock_guard<std::mutex> guard(p->lock);
    p->values.push_back(position);
}

// Writes the frames to an AVI writer; the results in order.
QVector<int> WriteAll(CDecodeConvert &writer, const QVector<FixtureFrame> &frames)
{
    // The frames go in with a null header of length 0, because the AVI writer builds on the frame
    // record alone; the raw writer's test passes real headers.
    QVector<int> results;
    for (const FixtureFrame &frame : frames)
        results.push_back(writer.WriteFrame(nullptr, 0, frame.record.width, frame.record.height,
                                            frame.record.frameRate, &frame.record));
    return results;
}

} // namespace

// Tests the writers directly and, for errors, through PlayStream. Frames are written, the writer
// is closed, and the file is read back and compared with the input. The order of open, write and
// close matters: a frame before the open is refused with -1, while one after the close is ignored
// with 0.
class TestMapleWriters : public QObject
{
    Q_OBJECT

private slots:
    void init() { InstallMapleWriters(&StaticFramesplit); }

    // Goes through all 256 codes and compares both directions with libavcodec, so a wrong table
    // entry cannot hide.
    void alawMatchesLibavcodec()
    {
        for (int code = 0; code < 256; ++code) {
            const int ours = AlawToLinear(uint8_t(code));
            QCOMPARE(ours, LibavAlawToLinear(uint8_t(code)));
            // Compressing the value again gives the code back.
            QCOMPARE(LibavLinearToAlaw(int16_t(ours)), code);
        }
        // These two codes differ only in the top bit, which is the sign, so they give 8 and -8.
        QCOMPARE(int(AlawToLinear(0xD5)), 8);
        QCOMPARE(int(AlawToLinear(0x55)), -8);
        const unsigned char in[3] = {0xD5, 0x55, 0x00};
        int16_t out[3] = {};
        int bytes = -1;
        QCOMPARE(DecodeAlaw(in, out, 3, &bytes), 1);
        // The size is counted in bytes: three codes become three 16-bit samples, so 6. Starting
        // from -1 shows that the value was set.
        QCOMPARE(bytes, 6);
        QCOMPARE(int(out[1]), -8);
    }

    // Expects the file to be the headers and frames in the order given and nothing else. The name
    // ends in capitals, which makes no difference here because the writer is chosen by the
    // argument.
    void rawWriterKeepsFramesBehindHeaders()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("clip.AVI");
        std::unique_ptr<CDecodeConvert> writer(MakeDecodeConvert(false));
        QVERIFY(dynamic_cast<CFileNoConvert *>(writer.get()));
        unsigned char frame[3] = {0};
        FramesplitFrame record = {};
        // The record points at the array, so changing the bytes in the loop changes the next frame
        // without touching the record.
        record.data = frame;
        record.length = 3;
        QCOMPARE(writer->WriteFrame(frame, 0, 0, 0, 0, &record), -1);   // not open yet
        QCOMPARE(writer->Open(path.toUtf8().constData(), false), 0);
        QByteArray expected;
        // Each round adds 8 + 3 = 11 bytes. With the four bytes of the tail the file ends at 1104.
        for (int i = 0; i < 100; ++i) {   // across several flushes
            const unsigned char header[8] = {0, 0, 1, 0xFC, 3, 0, 0, 0};
            frame[0] = uint8_t(i);
            frame[1] = uint8_t(i + 1);
            frame[2] = uint8_t(i + 2);
            QCOMPARE(writer->WriteFrame(header, 8, 0, 0, 0, &record), 0);
            expected.append(reinterpret_cast<const char *>(header), 8).append(reinterpret_cast<char *>(frame), 3);
        }
        int written = 0;
        QCOMPARE(writer->InputData(reinterpret_cast<const unsigned char *>("tail"), 4, &written), 0);
        QCOMPARE(written, 4);
        expected.append("tail");
        QCOMPARE(writer->Close(), 0);
        // A late frame finds the writer closed: nothing written, nothing closed twice.
        QCOMPARE(writer->WriteFrame(frame, 0, 0, 0, 0, &record), 0);
        QCOMPARE(writer->Close(), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
    }

    // The Linux device /dev/full can be opened, but writing to it fails for lack of space. This
    // way the error comes from the write and not from the open.
    void rawWriterReportsFullDisk()
    {
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("no /dev/full here");
        CFileNoConvert writer;
        QCOMPARE(writer.Open("/dev/full", false), 0);
        unsigned char data[16] = {1};
        FramesplitFrame record = {};
        record.data = data;
        record.length = 16;
        QCOMPARE(writer.WriteFrame(data, 8, 0, 0, 0, &record), -2);
        // Starts at 7 so that the 0 checked below must have been set by the failed call.
        int written = 7;
        QCOMPARE(writer.InputData(data, 16, &written), -2);
        QCOMPARE(written, 0);

        // Through a download: the full disk is reported as position -2.
        PlayStream stream(*StaticFramesplit());
        Positions positions;
        stream.SetCallbacks(nullptr, &OnPosition, &positions);
        stream.SetTotal(1 << 20);
        QVERIFY(stream.StartFile("/dev/full"));
        std::vector<uint8_t> packet;
        vendorstream::PacketInfo info;
        info.kind = vendorstream::kKindVideo;
        info.subKind = 0;
        info.width = 352;
        info.height = 288;
        info.frameRate = 25;
        vendorstream::AppendPacket(info, data, 16, &packet);
        stream.OnData(7, packet.data(), int(packet.size()));
        // Ends the writing before the lock is taken, since OnPosition takes the same lock.
        stream.StopFile();
        std::lock_guard<std::mutex> guard(positions.lock);
        QVERIFY(positions.values.contains(-2));
    }

    void aviHoldsTheRecording_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("alawBytes");
        // 320 A-law bytes at 8 kHz last 40 ms, exactly one picture at 25 fps. The second row has
        // no audio, so its file must hold a single stream.
        QTest::newRow("cif 25 fps, 8 kHz") << 352 << 288 << 25 << 8000 << 320;
        QTest::newRow("qcif 12 fps, 16 kHz, no audio") << 176 << 144 << 12 << 16000 << 0;
    }

    // Writes an encoded test pattern that begins in the middle of a group, then checks through
    // libavformat that the file holds only what follows the first key frame. It skips when no
    // H.264 encoder is there to make the pattern.
    void aviHoldsTheRecording()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, fps);
        QFETCH(int, sampleRate);
        QFETCH(int, alawBytes);
        QString error;
        QVector<FixtureFrame> frames = PatternFrames(width, height, fps, 8, 20, alawBytes, sampleRate, 3, &error);
        if (frames.isEmpty())
            QSKIP(qPrintable("no H.264 encoder: " + error));
        // The recording starts mid-group: two other frames and their audio before the first key frame.
        const int step = alawBytes ? 2 : 1;
        QVector<FixtureFrame> input = frames.mid(0, 0);
        for (int i = 6 * step; i < 8 * step; ++i)
            input.push_back(frames[i]);
        input += frames;
        // Done only when the list is complete, because appending copies the frames and may move
        // them.
        for (FixtureFrame &f : input)
            f.Bind();
        QTemporaryDir dir;
        const QString path = dir.filePath("sub/folder/clip.avi");   // the folders are made
        std::unique_ptr<CDecodeConvert> writer(MakeDecodeConvert(true));
        QVERIFY(dynamic_cast<CAVIConver *>(writer.get()));
        QCOMPARE(writer->Open(path.toUtf8().constData(), false), 0);
        const QVector<int> results = WriteAll(*writer, input);
        // Two pictures, and their audio if there is any, are refused: four entries or two. Audio
        // is held back as well, so the sound does not start ahead of the picture.
        for (int i = 0; i < 2 * step; ++i)
            QCOMPARE(results[i], -1);   // before the first key frame
        for (int i = 2 * step; i < results.size(); ++i)
            QCOMPARE(results[i], 0);
        QCOMPARE(writer->Close(), 0);
        QCOMPARE(WriteAll(*writer, input.mid(0, 1)).value(0), 0);   // late frame: nothing, no second release
        QCOMPARE(writer->Close(), 0);

        const AviContents avi = ReadAvi(path);
        QVERIFY2(avi.error.isEmpty(), qPrintable(avi.error));
        QCOMPARE(avi.streams, alawBytes ? 2 : 1);
        QVERIFY(avi.videoH264);
        QCOMPARE(avi.width, width);
        QCOMPARE(avi.height, height);
        QCOMPARE(qRound(avi.frameRate), fps);
        // Built from the frames without the leading extras, so a refused frame that still got into
        // the file would make the lists differ.
        QVector<bool> keys;
        for (const FixtureFrame &f : frames)
            if (f.record.kind == FRAMESPLIT_KIND_VIDEO)
                keys.push_back(f.record.subKind == 0);
        QCOMPARE(avi.videoKeys, keys);
        // Each picture has to decode, which would fail for one that depends on a refused frame.
        QCOMPARE(avi.decodedFrames, keys.size());
        if (alawBytes) {
            QVERIFY(avi.audioPcm16Mono);
            QCOMPARE(avi.sampleRate, sampleRate);
            // Each A-law byte becomes a 16-bit sample: 2 * 320 * 20 = 12800 bytes in the first
            // row.
            QCOMPARE(avi.audioBytes, qint64(2 * alawBytes * keys.size()));
        }
    }

    void aviFailures()
    {
        // Without the parser library: -2, and the current folder stays where it was.
        const QString before = QDir::currentPath();
        QTemporaryDir empty;
        // In an empty folder the loader finds no parser library. The test's old folder is set
        // again below, before the temporary one is removed.
        QVERIFY(QDir::setCurrent(empty.path()));
        {
            CAVIConver loaded(&LoadFramesplit);
            // The canonical path is compared because the temporary folder may be reached through a
            // symbolic link, while the current path comes back resolved.
            QCOMPARE(QDir::currentPath(), QDir(empty.path()).canonicalPath());
            QCOMPARE(loaded.Open(empty.filePath("a.avi").toUtf8().constData(), false), -2);
        }
        QVERIFY(QDir::setCurrent(before));
        CAVIConver none(&NoFramesplit);
        QCOMPARE(none.Open("/tmp/never.avi", false), -2);
        QVERIFY(!QFileInfo::exists("/tmp/never.avi"));

        // A file that cannot be made: the file error's low 16 bits, and no download starts.
        CAVIConver writer(&StaticFramesplit);
        // The mask leaves a number from 0 to 65535, so a file error cannot be mistaken for the -1
        // and -2 that the writers also return.
        QCOMPARE(writer.Open("/proc/no/such/clip.avi", false), int(uint32_t(AVIERR_FILEOPEN) & 0xFFFF));
        FramesplitFrame record = {};
        QCOMPARE(writer.WriteFrame(nullptr, 0, 1, 1, 1, &record), -1);
        PlayStream stream(*StaticFramesplit());
        QVERIFY(!stream.StartFile("/proc/no/such/clip.avi"));
        QVERIFY(!stream.IsWriting());
        // Closing a writer that was never opened must leave the count alone: there is nothing to
        // release, and a wrong release would upset the balance for other writers.
        const int comBefore = AviComInitCount();
        { CAVIConver closedUnopened(&StaticFramesplit); closedUnopened.Close(); }
        QCOMPARE(AviComInitCount(), comBefore);
    }

    // Opens the writer with its second argument true, so it takes vendor packets as plain bytes
    // and finds the frames itself. The other AVI tests pass false and hand over finished frames.
    void aviWithParserTakesRawStream()
    {
        QString error;
        const QVector<FixtureFrame> frames = PatternFrames(176, 144, 25, 5, 10, 160, 8000, 9, &error);
        if (frames.isEmpty())
            QSKIP(qPrintable("no H.264 encoder: " + error));
        std::vector<uint8_t> stream;
        for (const FixtureFrame &f : frames) {
            vendorstream::PacketInfo info;
            if (f.record.kind == FRAMESPLIT_KIND_VIDEO) {
                info.kind = vendorstream::kKindVideo;
                info.subKind = uint8_t(f.record.subKind);
                info.width = 176;
                info.height = 144;
                info.frameRate = 25;
            } else {
                info.kind = vendorstream::kKindAudio;
                info.audioFormat = vendorstream::kAudioAlaw;
                info.bitsPerSample = 8;
                info.sampleRate = 8000;
            }
            vendorstream::AppendPacket(info, reinterpret_cast<const uint8_t *>(f.data.constData()),
                                       uint32_t(f.data.size()), &stream);
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("raw.avi");
        CAVIConver writer(&StaticFramesplit);
        QCOMPARE(writer.Open(path.toUtf8().constData(), true), 0);
        // Pieces of 1000 bytes pay no heed to packet limits, so the writer must keep an unfinished
        // packet until the next call. It still reports each piece as fully taken.
        for (size_t at = 0; at < stream.size(); at += 1000) {
            const int n = int(std::min<size_t>(1000, stream.size() - at));
            int written = 0;
            QCOMPARE(writer.InputData(stream.data() + at, n, &written), 0);
            QCOMPARE(written, n);
        }
        writer.Close();
        const AviContents avi = ReadAvi(path);
        QVERIFY2(avi.error.isEmpty(), qPrintable(avi.error));
        QCOMPARE(avi.videoKeys.size(), 10);
        QCOMPARE(avi.decodedFrames, 10);
        // Ten audio packets of 160 A-law bytes each become 320 bytes of 16-bit sound.
        QCOMPARE(avi.audioBytes, qint64(10 * 320));
    }

    // The two recordings differ in size, picture rate, length and sound, so state shared between
    // the writers would show in the results.
    void twoAviWritersAtOnce()
    {
        QString error;
        const QVector<FixtureFrame> a = PatternFrames(176, 144, 25, 6, 24, 160, 8000, 1, &error);
        const QVector<FixtureFrame> b = PatternFrames(352, 288, 15, 4, 18, 240, 16000, 2, &error);
        if (a.isEmpty() || b.isEmpty())
            QSKIP(qPrintable("no H.264 encoder: " + error));
        QTemporaryDir dir;
        const QString pathA = dir.filePath("a.avi");
        const QString pathB = dir.filePath("b.avi");
        // Makes no checks inside the threads. If an open fails, the contents read back below do
        // not match, and the test fails on its own thread.
        auto run = [](const QString &path, const QVector<FixtureFrame> &frames) {
            std::unique_ptr<CDecodeConvert> writer(MakeDecodeConvert(true));
            if (writer->Open(path.toUtf8().constData(), false) == 0) {
                WriteAll(*writer, frames);
                writer->Close();
            }
        };
        std::thread first(run, pathA, a);
        std::thread second(run, pathB, b);
        // Both threads are joined before reading, as a file is complete only after its writer is
        // closed.
        first.join();
        second.join();
        const AviContents ca = ReadAvi(pathA);
        const AviContents cb = ReadAvi(pathB);
        QCOMPARE(ca.width, 176);
        QCOMPARE(cb.width, 352);
        QCOMPARE(ca.decodedFrames, 24);
        QCOMPARE(cb.decodedFrames, 18);
        QCOMPARE(ca.sampleRate, 8000);
        QCOMPARE(cb.sampleRate, 16000);
        QCOMPARE(ca.audioBytes, qint64(2 * 160 * 24));
        QCOMPARE(cb.audioBytes, qint64(2 * 240 * 18));
    }
};

QTEST_GUILESS_MAIN(TestMapleWriters)
#include "tst_maplewriters.moc"
