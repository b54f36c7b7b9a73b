#include "encodedfixture.h"

#include "playapi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>

// Seeks in files: every picture delivered after a seek must be one that a decoder started at a key picture
// gives, never one decoded on missing references.
class TestPlayLibSeek : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { av_log_set_level(AV_LOG_QUIET); }
    void picturesAfterSeekAreWhole_data();
    void picturesAfterSeekAreWhole();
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

// The luma hashes of every picture of the stream decoded by libavcodec from its start.
QSet<QByteArray> Reference(const QByteArray &stream, AVCodecID id)
{
    QSet<QByteArray> out;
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
            out.insert(QCryptographicHash::hash(y, QCryptographicHash::Md5));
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

}  // namespace

void TestPlayLibSeek::picturesAfterSeekAreWhole_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<double>("position");
    QTest::addColumn<bool>("keyFollows"); // false: no key picture after the position, nothing to show
    for (double at : {0.31, 0.56, 0.7})
        QTest::addRow("h265 raw at %.2f", at) << "libx265" << at << true;
    QTest::addRow("h265 raw after the last key picture") << "libx265" << 0.97 << false;
    QTest::addRow("h264 raw at 0.56") << "libx264" << 0.56 << true;
}

void TestPlayLibSeek::picturesAfterSeekAreWhole()
{
    QFETCH(QString, encoder);
    QFETCH(double, position);
    QFETCH(bool, keyFollows);
    const bool hevc = encoder == "libx265";
    QByteArray stream =
        fixture::EncodeStream(encoder.toLatin1().constData(), 192, 128, 120, fixture::Pattern::Scene, false, 24);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    stream += fixture::AccessUnitDelimiter(hevc); // the last picture ends where a parser sees it end
    const QSet<QByteArray> whole = Reference(stream, hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    QVERIFY(whole.size() >= 100);
    QTemporaryDir dir;
    const QString path = dir.filePath(hevc ? "seek.265" : "seek.264");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(stream);
    f.close();

    const int port = 71;
    Pictures pictures;
    QVERIFY(PlayApi_OpenFileEx(port, qPrintable(path), nullptr, OnFrame, &pictures));
    QVERIFY(PlayApi_SetFileEndCallBack(port, OnEnd, &pictures));
    QVERIFY(PlayApi_PlayPause(port, 1));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(PlayApi_SetPlayPos(port, float(position)));
    for (int i = 0; i < 4; ++i)
        QVERIFY(PlayApi_PlayFast(port));
    QVERIFY(PlayApi_PlayPause(port, 0));
    QTRY_COMPARE_WITH_TIMEOUT(pictures.ends.load(), 1, 60000);
    QVERIFY(PlayApi_StopPlay(port));
    QVERIFY(PlayApi_CloseFile(port));

    std::lock_guard<std::mutex> lock(pictures.mutex);
    QCOMPARE(!pictures.luma.isEmpty(), keyFollows);
    QVERIFY2(pictures.luma.size() < 120, qPrintable(QString::number(pictures.luma.size())));
    int broken = 0;
    for (int i = 0; i < pictures.luma.size(); ++i)
        if (!whole.contains(pictures.luma[i])) {
            ++broken;
            qWarning() << "picture" << i << "of" << pictures.luma.size() << "is not whole";
        }
    QVERIFY2(broken == 0, qPrintable(QString("%1 of %2 pictures after the seek are not whole")
                                         .arg(broken).arg(pictures.luma.size())));
}

QTEST_GUILESS_MAIN(TestPlayLibSeek)
#include "tst_playlibseek.moc"
