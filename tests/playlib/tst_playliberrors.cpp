// Damaged stream data: what libavcodec finds wrong with it reaches the port's decode-error callback, once for each
// picture it had to conceal and each access unit it refused, while the pictures stay those libavcodec gives; and the
// recording time read from SEI units of every layout, damaged ones included.
#include "encodedfixture.h"
#include "playapi.h"
#include "../statewait.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>

namespace {

struct Seen {
    std::mutex mutex;
    QList<QByteArray> luma;  // hashes of the luma planes delivered
    std::atomic<int> errors{0};
    std::atomic<int> otherCodes{0};
    std::atomic<int> ends{0};
};

void OnFrame(int, const char *frame, int size, int width, int height, int, int, void *user)
{
    auto *seen = static_cast<Seen *>(user);
    if (!frame || size != width * height * 3 / 2)
        return;
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromRawData(frame, width * height), QCryptographicHash::Md5);
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->luma.append(hash);
}

void OnError(int, int code, void *user)
{
    auto *seen = static_cast<Seen *>(user);
    ++(code == PLAYAPI_ERROR_DECODE ? seen->errors : seen->otherCodes);
}

void OnEnd(int, void *user)
{
    ++static_cast<Seen *>(user)->ends;
}

// What libavcodec itself makes of a stream, cut into access units by its parser: the luma hashes of its pictures,
// and its errors: packets it refused, and pictures it gave with decode_error_flags or AV_FRAME_FLAG_CORRUPT.
struct Decoded {
    QList<QByteArray> luma;
    int errors = 0;
};

Decoded Reference(const QByteArray &stream, AVCodecID id)
{
    Decoded out;
    const AVCodec *codec = avcodec_find_decoder(id);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    AVCodecParserContext *parser = av_parser_init(id);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    ctx->thread_count = 1;
    if (!parser || !pkt || !frame || avcodec_open2(ctx, codec, nullptr) < 0)
        return out;
    QByteArray padded = stream;
    padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
    const uint8_t *data = reinterpret_cast<const uint8_t *>(padded.constData());
    int left = stream.size();
    auto drain = [&] {
        int rc;
        while ((rc = avcodec_receive_frame(ctx, frame)) == 0) {
            QByteArray y;
            for (int row = 0; row < frame->height; ++row)
                y.append(reinterpret_cast<const char *>(frame->data[0] + row * frame->linesize[0]), frame->width);
            out.luma.append(QCryptographicHash::hash(y, QCryptographicHash::Md5));
            if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                ++out.errors;
        }
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
            ++out.errors;
    };
    while (true) {
        uint8_t *unit = nullptr;
        int unitSize = 0;
        const int used = av_parser_parse2(parser, ctx, &unit, &unitSize, left > 0 ? data : nullptr, left,
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0)
            break;
        data += used;
        left -= used;
        if (unitSize > 0) {
            pkt->data = unit;
            pkt->size = unitSize;
            const int rc = avcodec_send_packet(ctx, pkt);
            if (rc < 0 && rc != AVERROR(EAGAIN))
                ++out.errors;
            drain();
        } else if (left <= 0) {
            break;
        }
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return out;
}

// Gives a stream to a port in blocks cut anywhere.
bool Feed(int port, const QByteArray &data)
{
    QRandomGenerator rng(5);
    for (int at = 0; at < data.size();) {
        const int n = qMin(data.size() - at, int(rng.bounded(1, 6000)));
        QElapsedTimer waited;
        waited.start();
        while (!PlayApi_InputData(port, data.constData() + at, n, PLAYAPI_DATA_STREAM)) {
            if (waited.elapsed() > 30000)
                return false;
            QThread::msleep(2);
        }
        at += n;
    }
    return true;
}

// A block and the data type it is given with.
struct Block {
    QByteArray bytes;
    int type = PLAYAPI_DATA_FRAME;
};

bool FeedBlocks(int port, const QList<Block> &blocks)
{
    for (const Block &block : blocks) {
        QElapsedTimer waited;
        waited.start();
        while (!PlayApi_InputData(port, block.bytes.constData(), block.bytes.size(), block.type)) {
            if (waited.elapsed() > 30000)
                return false;
            QThread::msleep(2);
        }
    }
    return true;
}

// The type of the NAL unit that starts at a start code's 01 byte + 1.
int NalType(const QByteArray &s, int header, bool hevc)
{
    const uint8_t b = uint8_t(s[header]);
    return hevc ? (b >> 1) & 0x3F : b & 0x1F;
}

bool IsParameterSet(int type, bool hevc)
{
    return hevc ? type >= 32 && type <= 34 : type == 7 || type == 8;
}

// An access unit split in two: its parameter sets, and the rest.
QPair<QByteArray, QByteArray> SplitParameterSets(const QByteArray &unit, bool hevc)
{
    QByteArray sets;
    QByteArray rest;
    int at = unit.indexOf(QByteArray("\x00\x00\x01", 3));
    while (at >= 0) {
        int next = unit.indexOf(QByteArray("\x00\x00\x01", 3), at + 3);
        int end = next < 0 ? unit.size() : (unit[next - 1] == 0 ? next - 1 : next);
        const int start = at > 0 && unit[at - 1] == 0 ? at - 1 : at;
        (IsParameterSet(NalType(unit, at + 3, hevc), hevc) ? sets : rest) += unit.mid(start, end - start);
        at = next;
    }
    return {sets, rest};
}

// The access units of a device's stream of moving pictures, a key picture every 10 (none when the encoder is not
// built into this FFmpeg).
std::vector<QByteArray> FrameUnits(const QString &encoder, int pictures)
{
    const QByteArray stream =
        fixture::EncodeStream(encoder.toLatin1().constData(), 176, 144, pictures, fixture::Pattern::Moving, false, 10);
    return stream.isEmpty() ? std::vector<QByteArray>() : fixture::AccessUnits(stream, encoder == "libx265");
}

// The SEI units a layout of the table puts before a picture, carrying the recording time `seconds`.
QByteArray SeiOfLayout(const QString &layout, bool hevc, qint64 seconds)
{
    using fixture::SeiMessage;
    using fixture::SeiUnit;
    const QByteArray recordTime = SeiMessage(5, fixture::RecordTimePayload(seconds));
    const QByteArray otherId("\x6a\x2e\x11\x90\x5c\x4b\x4d\x12\x8e\x77\x01\x3f\xa5\x20\x64\xd9", 16);
    const QByteArray header = hevc ? QByteArray("\x00\x00\x00\x01\x4e\x01", 6) : QByteArray("\x00\x00\x00\x01\x06", 5);
    if (layout == "record time first")
        return SeiUnit(hevc, recordTime);
    if (layout == "after another user-data message")
        return SeiUnit(hevc, SeiMessage(5, otherId + "camera 7, lens 2") + recordTime);
    if (layout == "after a message of a multi-byte size")
        return SeiUnit(hevc, SeiMessage(5, otherId + QByteArray(300, 'x')) + recordTime);  // size FF 4D
    if (layout == "after a message of a multi-byte type")
        return SeiUnit(hevc, SeiMessage(270, "abcd") + recordTime);  // type FF 0F
    if (layout == "after emulation-prevention bytes") {
        // Zeros at the end of a payload, and a type after two of them: escaped in the unit, not counted in the
        // sizes (a walk that counted them would lose its step and read the record time as part of a message).
        const QByteArray unit = SeiUnit(hevc, SeiMessage(5, otherId + QByteArray(6, '\0')) +
                                                  SeiMessage(3, QByteArray(8, char(0xFF))) + recordTime);
        Q_ASSERT(unit.count(QByteArray("\x00\x00\x03", 3)) == 3);
        return unit;
    }
    if (layout == "size past its unit's end") {
        // A size of 24 with no payload: 24 bytes on from there, in the next unit's payload, lies a record-time message
        // that is no message of that unit.
        const QByteArray cut = header + QByteArray("\x05\x18\x80", 3);
        const QByteArray filler(24 - 1 - header.size() - 2, 'f');
        return cut + SeiUnit(hevc, SeiMessage(5, filler + recordTime + "tail"));
    }
    if (layout == "size cut by its unit's end, time in the next unit")
        return header + QByteArray("\x05\xFF\xFF\xFF", 4) + SeiUnit(hevc, recordTime);
    return {};
}

}  // namespace

class TestPlayLibErrors : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { av_log_set_level(AV_LOG_QUIET); }
    void damagedDataReachesTheErrorCallback_data();
    void damagedDataReachesTheErrorCallback();
    void blockWithoutAPictureIsNoDamage_data();
    void blockWithoutAPictureIsNoDamage();
    void recordTimeIsFoundInAnyMessageOfItsSeiUnit_data();
    void recordTimeIsFoundInAnyMessageOfItsSeiUnit();
};

void TestPlayLibErrors::damagedDataReachesTheErrorCallback_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<bool>("file");  // played from a raw file, else given as a live stream
    for (const char *encoder : {"libx264", "libx265"})
        for (bool file : {false, true})
            QTest::addRow("%s %s", encoder, file ? "file" : "stream") << encoder << file;
}

void TestPlayLibErrors::damagedDataReachesTheErrorCallback()
{
    QFETCH(QString, encoder);
    QFETCH(bool, file);
    const bool hevc = encoder == "libx265";
    const QByteArray clean =
        fixture::EncodeStream(encoder.toLatin1().constData(), 176, 144, 40, fixture::Pattern::Moving, false, 10);
    if (clean.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    std::vector<QByteArray> units = fixture::AccessUnits(clean, hevc);
    QCOMPARE(int(units.size()), 40);
    // Garbage over the second half of three pictures, one picture cut short, one lost on the way.
    QRandomGenerator rng(9);
    for (int picture : {3, 12, 27}) {
        QByteArray &unit = units[size_t(picture)];
        for (int i = unit.size() / 2; i < unit.size(); ++i)
            unit[i] = char(rng.bounded(1, 256));
    }
    units[7].truncate(units[7].size() * 3 / 5);
    // A slice header that names no picture parameter set: refused rather than concealed.
    {
        QByteArray &unit = units[22];
        const int slice = unit.lastIndexOf(QByteArray("\x00\x00\x01", 3)) + 3 + (hevc ? 2 : 1);
        for (int i = slice; i < slice + 6 && i < unit.size(); ++i)
            unit[i] = char(0xFF);
    }
    units.erase(units.begin() + 33);
    QByteArray stream;
    for (const QByteArray &unit : units)
        stream += unit;
    stream += fixture::AccessUnitDelimiter(hevc);  // the last picture ends where a parser sees it end
    const Decoded reference = Reference(stream, hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    QVERIFY(reference.luma.size() > 30);
    // libavcodec conceals H.264 damage and says so; H.265 garbage in slice data goes unseen, a bad header does not.
    QVERIFY2(reference.errors >= (hevc ? 1 : 4), qPrintable(QString::number(reference.errors)));

    const int port = 72;
    Seen seen;
    QVERIFY(PlayApi_SetNeedDecodePasswordCallbackFun(port, OnError, &seen));
    if (file) {
        QTemporaryDir dir;
        const QString path = dir.filePath(hevc ? "damaged.265" : "damaged.264");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(stream), qint64(stream.size()));
        }
        QVERIFY(PlayApi_OpenFileEx(port, qPrintable(path), nullptr, OnFrame, &seen));
        QVERIFY(PlayApi_SetFileEndCallBack(port, OnEnd, &seen));
        for (int i = 0; i < 4; ++i)
            QVERIFY(PlayApi_PlayFast(port));
        QVERIFY(PlayApi_StartPlay(port, nullptr));
        WAIT_COMPARE(seen.ends.load(), 1);
        QVERIFY(PlayApi_StopPlay(port));
        QVERIFY(PlayApi_CloseFile(port));
    } else {
        QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &seen));
        QVERIFY(PlayApi_StartPlay(port, nullptr));
        QVERIFY(Feed(port, stream));
        WAIT_COMPARE(seen.luma.size(), reference.luma.size());
        QTest::qWait(100);
        QVERIFY(PlayApi_CloseStream(port));
    }
    PlayApi_SetNeedDecodePasswordCallbackFun(port, nullptr, nullptr);

    std::lock_guard<std::mutex> lock(seen.mutex);
    QCOMPARE(seen.luma, reference.luma);
    QCOMPARE(seen.errors.load(), reference.errors);
    QCOMPARE(seen.otherCodes.load(), 0);
}

void TestPlayLibErrors::blockWithoutAPictureIsNoDamage_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("alone");  // what each access unit sends ahead of its picture in a block of its own
    for (const char *encoder : {"libx264", "libx265"})
        for (const char *alone : {"delimiter", "record-time SEI", "parameter sets"})
            QTest::addRow("%s %s", encoder, alone) << encoder << alone;
}

// A device that sends each access unit's delimiter, recording time or parameter sets as a block of its own, each
// block a whole unit as frames are: healthy data, whose pictures come out as libavcodec gives them, with no damage
// reported, and with the recording time sent ahead of each picture.
void TestPlayLibErrors::blockWithoutAPictureIsNoDamage()
{
    QFETCH(QString, encoder);
    QFETCH(QString, alone);
    const bool hevc = encoder == "libx265";
    const int pictures = 30;
    const std::vector<QByteArray> units = FrameUnits(encoder, pictures);
    if (units.empty())
        QSKIP("encoder not built into this FFmpeg");
    QCOMPARE(int(units.size()), pictures);
    const qint64 firstTime = 1700000000;
    QList<Block> blocks;
    QByteArray joined;  // the same data as one stream
    for (int i = 0; i < pictures; ++i) {
        QByteArray ahead;
        QByteArray picture = units[size_t(i)];
        if (alone == "delimiter") {
            ahead = fixture::AccessUnitDelimiter(hevc);
        } else if (alone == "record-time SEI") {
            ahead = fixture::SeiUnit(hevc, fixture::SeiMessage(5, fixture::RecordTimePayload(firstTime + i)));
        } else {
            const auto split = SplitParameterSets(picture, hevc);
            ahead = split.first;
            picture = split.second;
        }
        if (!ahead.isEmpty())
            blocks.append({ahead, PLAYAPI_DATA_FRAME});
        blocks.append({picture, i % 10 == 0 ? PLAYAPI_DATA_KEY_FRAME : PLAYAPI_DATA_FRAME});
        joined += ahead + picture;
    }
    QVERIFY(blocks.size() > pictures);  // the key pictures' parameter sets at least
    joined += fixture::AccessUnitDelimiter(hevc);
    const Decoded reference = Reference(joined, hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    QCOMPARE(reference.luma.size(), pictures);
    QCOMPARE(reference.errors, 0);

    const int port = 73;
    Seen seen;
    QVERIFY(PlayApi_SetNeedDecodePasswordCallbackFun(port, OnError, &seen));
    QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &seen));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(FeedBlocks(port, blocks));
    WAIT_COMPARE(seen.luma.size(), pictures);
    int shown[6] = {};
    int length = 0;
    const bool timed =
        PlayApi_QueryInfo(port, PLAYAPI_INFO_OSD_TIME, reinterpret_cast<char *>(shown), sizeof shown, &length);
    QVERIFY(PlayApi_CloseStream(port));
    PlayApi_SetNeedDecodePasswordCallbackFun(port, nullptr, nullptr);

    std::lock_guard<std::mutex> lock(seen.mutex);
    QCOMPARE(seen.luma, reference.luma);
    QCOMPARE(seen.errors.load(), 0);
    QCOMPARE(seen.otherCodes.load(), 0);
    if (alone == "record-time SEI") {
        // The time of the last picture shown, in local time.
        QVERIFY(timed);
        const QDateTime last = QDateTime::fromSecsSinceEpoch(firstTime + pictures - 1);
        QCOMPARE(QDateTime(QDate(shown[0], shown[1], shown[2]), QTime(shown[3], shown[4], shown[5])), last);
    }
}

void TestPlayLibErrors::recordTimeIsFoundInAnyMessageOfItsSeiUnit_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("layout");  // of the SEI units before each picture (SeiOfLayout)
    QTest::addColumn<bool>("timed");      // the pictures carry their recording time
    for (const char *encoder : {"libx264", "libx265"}) {
        for (const char *layout : {"record time first", "after another user-data message",
                                   "after a message of a multi-byte size", "after a message of a multi-byte type",
                                   "after emulation-prevention bytes",
                                   "size cut by its unit's end, time in the next unit"})
            QTest::addRow("%s %s", encoder, layout) << encoder << layout << true;
        QTest::addRow("%s size past its unit's end", encoder) << encoder << "size past its unit's end" << false;
    }
}

// A device's playback data with the recording time in an SEI unit before each picture, after the parameter sets:
// the time of the last picture is answered wherever the message stands among the unit's messages; a message whose
// size runs past its unit ends the reading of that unit, and nothing beyond it is read as one of its messages.
void TestPlayLibErrors::recordTimeIsFoundInAnyMessageOfItsSeiUnit()
{
    QFETCH(QString, encoder);
    QFETCH(QString, layout);
    QFETCH(bool, timed);
    const bool hevc = encoder == "libx265";
    const int pictures = 12;
    const std::vector<QByteArray> units = FrameUnits(encoder, pictures);
    if (units.empty())
        QSKIP("encoder not built into this FFmpeg");
    QCOMPARE(int(units.size()), pictures);
    const qint64 firstTime = 1700000000;
    QList<Block> blocks;
    for (int i = 0; i < pictures; ++i) {
        const auto split = SplitParameterSets(units[size_t(i)], hevc);
        const QByteArray sei = SeiOfLayout(layout, hevc, firstTime + i);
        QVERIFY(!sei.isEmpty());
        blocks.append({split.first + sei + split.second, i % 10 == 0 ? PLAYAPI_DATA_KEY_FRAME : PLAYAPI_DATA_FRAME});
    }

    const int port = 74;
    Seen seen;
    QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &seen));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(FeedBlocks(port, blocks));
    WAIT_COMPARE(seen.luma.size(), pictures);
    int shown[6] = {};
    int length = 0;
    const bool answered =
        PlayApi_QueryInfo(port, PLAYAPI_INFO_OSD_TIME, reinterpret_cast<char *>(shown), sizeof shown, &length);
    QVERIFY(PlayApi_CloseStream(port));

    QCOMPARE(answered, timed);
    if (timed) {
        // The time of the last picture shown, in local time.
        const QDateTime last = QDateTime::fromSecsSinceEpoch(firstTime + pictures - 1);
        QCOMPARE(QDateTime(QDate(shown[0], shown[1], shown[2]), QTime(shown[3], shown[4], shown[5])), last);
    }
}

QTEST_GUILESS_MAIN(TestPlayLibErrors)
#include "tst_playliberrors.moc"
