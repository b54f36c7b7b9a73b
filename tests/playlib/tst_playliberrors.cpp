// Damaged stream data: what libavcodec finds wrong with it reaches the port's decode-error callback, once for each
// picture it had to conceal and each access unit it refused, while the pictures stay those libavcodec gives.
#include "encodedfixture.h"
#include "playapi.h"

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

}  // namespace

class TestPlayLibErrors : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { av_log_set_level(AV_LOG_QUIET); }
    void damagedDataReachesTheErrorCallback_data();
    void damagedDataReachesTheErrorCallback();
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
        QTRY_COMPARE_WITH_TIMEOUT(seen.ends.load(), 1, 60000);
        QVERIFY(PlayApi_StopPlay(port));
        QVERIFY(PlayApi_CloseFile(port));
    } else {
        QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &seen));
        QVERIFY(PlayApi_StartPlay(port, nullptr));
        QVERIFY(Feed(port, stream));
        QTRY_COMPARE_WITH_TIMEOUT(seen.luma.size(), reference.luma.size(), 30000);
        QTest::qWait(100);
        QVERIFY(PlayApi_CloseStream(port));
    }
    PlayApi_SetNeedDecodePasswordCallbackFun(port, nullptr, nullptr);

    std::lock_guard<std::mutex> lock(seen.mutex);
    QCOMPARE(seen.luma, reference.luma);
    QCOMPARE(seen.errors.load(), reference.errors);
    QCOMPARE(seen.otherCodes.load(), 0);
}

QTEST_GUILESS_MAIN(TestPlayLibErrors)
#include "tst_playliberrors.moc"
