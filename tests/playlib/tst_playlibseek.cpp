#include "encodedfixture.h"

#include "playapi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>

// Seeks in files: the first picture delivered after a seek is the one at the position, decoded from the key
// picture before it, and the pictures after it follow in order, each byte for byte what libavcodec gives decoding
// the file from its start.
class TestPlayLibSeek : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { av_log_set_level(AV_LOG_QUIET); }
    void seekShowsThePictureAtThePosition_data();
    void seekShowsThePictureAtThePosition();
};

namespace {

struct Pictures {
    std::mutex mutex;
    QList<QByteArray> luma; // hashes of the luma planes delivered
    std::atomic<int> ends{0};
};

void OnFrame(int, const char *frame, int size, int width, int height, int, int, void *user)
{
    auto *p = static_cast<Pictures *>(user);
    if (!frame || size != width * height * 3 / 2)
        return;
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromRawData(frame, width * height), QCryptographicHash::Md5);
    std::lock_guard<std::mutex> lock(p->mutex);
    p->luma.append(hash);
}

void OnEnd(int, void *user)
{
    ++static_cast<Pictures *>(user)->ends;
}

// The luma hashes of every picture of the stream as libavcodec decodes it from its start, in order.
QList<QByteArray> Reference(const QByteArray &stream, AVCodecID id)
{
    QList<QByteArray> out;
    const AVCodec *codec = avcodec_find_decoder(id);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    AVCodecParserContext *parser = av_parser_init(id);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    if (!ctx || !parser || !pkt || !frame || avcodec_open2(ctx, codec, nullptr) < 0)
        return out;
    QByteArray padded = stream;
    padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
    const uint8_t *data = reinterpret_cast<const uint8_t *>(padded.constData());
    int left = stream.size();
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            QByteArray y;
            for (int row = 0; row < frame->height; ++row)
                y.append(reinterpret_cast<const char *>(frame->data[0] + row * frame->linesize[0]), frame->width);
            out.append(QCryptographicHash::hash(y, QCryptographicHash::Md5));
        }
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
            avcodec_send_packet(ctx, pkt);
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

// A raw stream's pictures in MPEG-TS, one a packet at 25 pictures a second.
bool WriteTransportStream(const QString &rawPath, const QString &path)
{
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, qPrintable(rawPath), nullptr, nullptr) < 0)
        return false;
    avformat_find_stream_info(in, nullptr);
    AVFormatContext *out = nullptr;
    bool ok = avformat_alloc_output_context2(&out, nullptr, "mpegts", qPrintable(path)) >= 0 && out;
    AVStream *st = ok ? avformat_new_stream(out, nullptr) : nullptr;
    ok = st && avcodec_parameters_copy(st->codecpar, in->streams[0]->codecpar) >= 0;
    if (ok) {
        st->time_base = AVRational{1, 90000};
        ok = avio_open(&out->pb, qPrintable(path), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    }
    AVPacket *pkt = av_packet_alloc();
    for (int64_t i = 0; ok && av_read_frame(in, pkt) >= 0; ++i) {
        pkt->pts = pkt->dts = av_rescale_q(i, AVRational{1, 25}, st->time_base);
        pkt->duration = av_rescale_q(1, AVRational{1, 25}, st->time_base);
        pkt->stream_index = st->index;
        pkt->pos = -1;
        ok = av_interleaved_write_frame(out, pkt) >= 0;
        av_packet_unref(pkt);
    }
    ok = ok && av_write_trailer(out) >= 0;
    av_packet_free(&pkt);
    if (out) {
        avio_closep(&out->pb);
        avformat_free_context(out);
    }
    avformat_close_input(&in);
    return ok;
}

// The picture at a play position: by time where the file has it, else (a raw stream) the one whose access unit
// holds the position's byte.
int PictureAt(const QString &path, double fraction, qint64 fileSize)
{
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, qPrintable(path), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(fmt, nullptr);
    int index = -1;
    if (fmt->duration > 0 && fmt->duration != AV_NOPTS_VALUE &&
        fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        // By time: the first picture at or after the position (one a 25th of a second).
        const AVStream *st = fmt->streams[0];
        const int64_t target = int64_t(fraction * double(fmt->duration) / AV_TIME_BASE / av_q2d(st->time_base));
        const int64_t step = av_rescale_q(1, AVRational{1, 25}, st->time_base);
        index = int((target + step - 1) / step);
    } else {
        // By bytes: where each picture begins, as the file's reader sees it.
        const qint64 byte = qint64(fraction * double(fileSize));
        AVPacket *pkt = av_packet_alloc();
        for (int i = 0; av_read_frame(fmt, pkt) >= 0; ++i) {
            if (pkt->pos >= 0 && pkt->pos <= byte)
                index = i;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&fmt);
    return index;
}

}  // namespace

void TestPlayLibSeek::seekShowsThePictureAtThePosition_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<bool>("transport"); // MPEG-TS, which has time; else the raw stream, sought by bytes
    QTest::addColumn<double>("position");
    // Inside key intervals and on the last one.
    for (const char *encoder : {"libx265", "libx264"}) {
        for (bool transport : {false, true}) {
            for (double at : {0.31, 0.56, 0.7, 0.97})
                QTest::addRow("%s %s at %.2f", encoder, transport ? "ts" : "raw", at) << encoder << transport << at;
        }
    }
}

void TestPlayLibSeek::seekShowsThePictureAtThePosition()
{
    QFETCH(QString, encoder);
    QFETCH(bool, transport);
    QFETCH(double, position);
    const bool hevc = encoder == "libx265";
    const AVCodecID id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    QByteArray stream =
        fixture::EncodeStream(encoder.toLatin1().constData(), 192, 128, 120, fixture::Pattern::Scene, false, 24);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    stream += fixture::AccessUnitDelimiter(hevc); // the last picture ends where a parser sees it end
    const QList<QByteArray> reference = Reference(stream, id);
    QCOMPARE(reference.size(), 120);
    QTemporaryDir dir;
    const QString raw = dir.filePath(hevc ? "seek.265" : "seek.264");
    {
        QFile f(raw);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(stream);
    }
    const QString path = transport ? dir.filePath("seek.ts") : raw;
    if (transport)
        QVERIFY(WriteTransportStream(raw, path));
    const float asked = float(position);
    const int expected = PictureAt(path, double(asked), QFileInfo(path).size());
    QVERIFY(expected > 0 && expected < 120);

    const int port = 71;
    Pictures pictures;
    QVERIFY(PlayApi_OpenFileEx(port, qPrintable(path), nullptr, OnFrame, &pictures));
    QVERIFY(PlayApi_SetFileEndCallBack(port, OnEnd, &pictures));
    QVERIFY(PlayApi_PlayPause(port, 1));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(PlayApi_SetPlayPos(port, asked));
    for (int i = 0; i < 4; ++i)
        QVERIFY(PlayApi_PlayFast(port));
    QVERIFY(PlayApi_PlayPause(port, 0));
    QTRY_COMPARE_WITH_TIMEOUT(pictures.ends.load(), 1, 60000);
    QVERIFY(PlayApi_StopPlay(port));
    QVERIFY(PlayApi_CloseFile(port));

    std::lock_guard<std::mutex> lock(pictures.mutex);
    QVERIFY(!pictures.luma.isEmpty());
    const int first = reference.indexOf(pictures.luma.first());
    QVERIFY2(first == expected, qPrintable(QString("picture %1 shown first, %2 is at the position").arg(first).arg(expected)));
    QCOMPARE(pictures.luma, reference.mid(expected));
}

QTEST_GUILESS_MAIN(TestPlayLibSeek)
#include "tst_playlibseek.moc"
