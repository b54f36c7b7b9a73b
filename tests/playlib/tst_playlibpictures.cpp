#include "encodedfixture.h"
#include "playapi.h"
#include "../statewait.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

struct Pictures {
    std::mutex mutex;
    std::vector<QByteArray> list;
    int wrongSize = 0;
};

void OnFrame(int, const char *frame, int size, int width, int height, int, int, void *user)
{
    auto *p = static_cast<Pictures *>(user);
    std::lock_guard<std::mutex> lk(p->mutex);
    if (!frame || size != width * height * 3 / 2)
        ++p->wrongSize;
    else
        p->list.emplace_back(frame, size);
}

// Every picture of the stream as contiguous I420, decoded by libavcodec on its own.
std::vector<QByteArray> Reference(const QByteArray &stream, bool hevc)
{
    std::vector<QByteArray> out;
    const AVCodecID id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    AVCodecContext *ctx = avcodec_alloc_context3(avcodec_find_decoder(id));
    AVCodecParserContext *parser = av_parser_init(id);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    if (!ctx || !parser || !pkt || !frame || avcodec_open2(ctx, avcodec_find_decoder(id), nullptr) < 0)
        return out;
    QByteArray padded = stream;
    padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, 0));
    const uint8_t *data = reinterpret_cast<const uint8_t *>(padded.constData());
    int left = stream.size();
    auto receive = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            QByteArray picture;
            for (int p = 0; p < 3; ++p) {
                const int w = p ? frame->width / 2 : frame->width;
                const int h = p ? frame->height / 2 : frame->height;
                for (int y = 0; y < h; ++y)
                    picture.append(reinterpret_cast<const char *>(frame->data[p] + y * frame->linesize[p]), w);
            }
            out.push_back(picture);
        }
    };
    while (left > 0) {
        uint8_t *unit = nullptr;
        int size = 0;
        const int used =
            av_parser_parse2(parser, ctx, &unit, &size, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        data += used;
        left -= used;
        if (size <= 0)
            continue;
        pkt->data = unit;
        pkt->size = size;
        avcodec_send_packet(ctx, pkt);
        receive();
    }
    uint8_t *unit = nullptr;
    int size = 0;
    av_parser_parse2(parser, ctx, &unit, &size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (size > 0) {
        pkt->data = unit;
        pkt->size = size;
        avcodec_send_packet(ctx, pkt);
    }
    avcodec_send_packet(ctx, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return out;
}

// A live stream port delivering to `pictures`, playing, closed at the end of the scope.
struct PlayingPort {
    PlayingPort(int number, Pictures *pictures) : port(number)
    {
        ok = PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, pictures) &&
             PlayApi_StartPlay(port, nullptr);
    }
    ~PlayingPort() { PlayApi_CloseStream(port); }
    int port;
    bool ok = false;
};

int Count(Pictures &p)
{
    std::lock_guard<std::mutex> lk(p.mutex);
    return int(p.list.size());
}

// Snaps every picture from inside the decoded-frame callback, into a numbered bitmap of its folder.
struct Snapper {
    QString folder;
    int port = 0;
    std::atomic<int> pictures{0};
    std::atomic<int> refused{0};
    std::atomic<int> firstRefused{-1};

    QString Path(int i) const { return folder + QStringLiteral("/%1.bmp").arg(i); }
};

void SnapInCallback(int, const char *, int, int, int, int, int, void *user)
{
    auto *s = static_cast<Snapper *>(user);
    const int i = s->pictures.load();
    if (!PlayApi_CatchPic(s->port, qPrintable(s->Path(i)), PLAYAPI_PIC_BMP)) {
        ++s->refused;
        int none = -1;
        s->firstRefused.compare_exchange_strong(none, i);
    }
    ++s->pictures;
}

}  // namespace

class TestPlayLibPictures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { av_log_set_level(AV_LOG_ERROR); }
    void deliversTheDecodedPicturesExactly_data();
    void deliversTheDecodedPicturesExactly();
    void wholeFramesDecodeAtOnce();
    void snapshotInTheCallbackHoldsItsPicture();
};

void TestPlayLibPictures::deliversTheDecodedPicturesExactly_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Decoded in place (rows as long as the picture is wide), copied (chroma rows too short for the decoder, or a
    // picture cut from a taller coded one) and H.265.
    QTest::newRow("h264 in place") << "libx264" << 704 << 576;
    QTest::newRow("h264 copied") << "libx264" << 352 << 288;
    QTest::newRow("h264 cropped") << "libx264" << 128 << 90;
    QTest::newRow("h265 in place") << "libx265" << 256 << 128;
}

// The port delivers every picture as libavcodec decodes it, byte for byte, in one block of width x height x 3 / 2
// bytes, however it lays the picture out while decoding.
void TestPlayLibPictures::deliversTheDecodedPicturesExactly()
{
    QFETCH(QString, encoder);
    QFETCH(int, width);
    QFETCH(int, height);
    const int frames = 24;
    const bool hevc = encoder == QLatin1String("libx265");
    const QByteArray stream = fixture::EncodeStream(encoder.toLatin1().constData(), width, height, frames,
                                                    fixture::Pattern::Scene, false, 10) +
                              fixture::AccessUnitDelimiter(hevc);
    if (stream.size() <= fixture::AccessUnitDelimiter(hevc).size())
        QSKIP("encoder not built into this FFmpeg");
    const std::vector<QByteArray> expected = Reference(stream, hevc);
    QCOMPARE(int(expected.size()), frames);

    const int port = 9;
    Pictures pictures;
    const PlayingPort playing(port, &pictures);
    QVERIFY(playing.ok);
    for (int at = 0; at < stream.size(); at += 5000) {
        const int n = qMin(5000, stream.size() - at);
        QElapsedTimer waited;
        waited.start();
        while (!PlayApi_InputData(port, stream.constData() + at, n, 0)) {
            QVERIFY(waited.elapsed() < 30000);
            QThread::msleep(2);
        }
    }
    WAIT_COMPARE(Count(pictures), frames);
    QVERIFY(PlayApi_StopPlay(port));
    QCOMPARE(pictures.wrongSize, 0);
    for (int i = 0; i < frames; ++i)
        QVERIFY2(pictures.list[size_t(i)] == expected[size_t(i)], qPrintable(QString("picture %1").arg(i)));
}

// A device's frames (data types 1 and 2) are each decoded as soon as they are given, without waiting for the next
// one, also after blocks cut anywhere (type 0) whose last picture then comes out at the first whole frame.
void TestPlayLibPictures::wholeFramesDecodeAtOnce()
{
    const QByteArray stream =
        fixture::EncodeStream("libx264", 176, 144, 20, fixture::Pattern::Scene, false, 10);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    const std::vector<QByteArray> expected = Reference(stream, false);
    const std::vector<QByteArray> units = fixture::AccessUnits(stream);
    QCOMPARE(int(units.size()), 20);
    QCOMPARE(int(expected.size()), 20);

    const int port = 10;
    Pictures pictures;
    const PlayingPort playing(port, &pictures);
    QVERIFY(playing.ok);
    // The first five pictures in blocks of 777 bytes: the fifth waits for what follows.
    QByteArray cut;
    for (int i = 0; i < 5; ++i)
        cut += units[size_t(i)];
    for (int at = 0; at < cut.size(); at += 777)
        QVERIFY(PlayApi_InputData(port, cut.constData() + at, qMin(777, cut.size() - at), PLAYAPI_DATA_STREAM));
    WAIT_COMPARE(Count(pictures), 4);
    QTest::qWait(100);
    QCOMPARE(Count(pictures), 4);
    for (int i = 5; i < 20; ++i) {
        const QByteArray &unit = units[size_t(i)];
        const bool key = (uint8_t(unit[unit.indexOf(QByteArray("\x00\x00\x01", 3)) + 3]) & 0x1F) != 1;
        QVERIFY(PlayApi_InputData(port, unit.constData(), unit.size(),
                                  key ? PLAYAPI_DATA_KEY_FRAME : PLAYAPI_DATA_FRAME));
        WAIT_COMPARE(Count(pictures), i + 1);
    }
    QVERIFY(PlayApi_StopPlay(port));
    QCOMPARE(pictures.wrongSize, 0);
    for (int i = 0; i < 20; ++i)
        QVERIFY2(pictures.list[size_t(i)] == expected[size_t(i)], qPrintable(QString("picture %1").arg(i)));
}

// A picture handed to the decoded-frame callback is already the one a snapshot writes, the first of the stream too:
// whoever counts the pictures delivered (the live view's snapshot asked with an open waits for the first) can snap
// the one it was told of.
void TestPlayLibPictures::snapshotInTheCallbackHoldsItsPicture()
{
    const int frames = 6;
    const QByteArray stream = fixture::EncodeStream("libx264", 160, 96, frames) + fixture::AccessUnitDelimiter(false);
    if (stream.size() <= fixture::AccessUnitDelimiter(false).size())
        QSKIP("encoder not built into this FFmpeg");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Snapper snapper;
    snapper.folder = dir.path();
    snapper.port = 11;
    QVERIFY(PlayApi_OpenStreamEx(snapper.port, 7680000, PLAYAPI_STREAM_LIVE, SnapInCallback, 1, &snapper));
    struct CloseAtEnd {
        int port;
        ~CloseAtEnd() { PlayApi_CloseStream(port); }  // also when a check fails, before `snapper` goes
    } closeAtEnd{snapper.port};
    QVERIFY(PlayApi_StartPlay(snapper.port, nullptr));
    QVERIFY(PlayApi_InputData(snapper.port, stream.constData(), stream.size(), PLAYAPI_DATA_STREAM));
    WAIT_COMPARE(snapper.pictures.load(), frames);
    QVERIFY(PlayApi_StopPlay(snapper.port));
    QVERIFY2(snapper.refused.load() == 0, qPrintable(QStringLiteral("%1 snapshots refused, the first of picture %2")
                                                        .arg(snapper.refused.load())
                                                        .arg(snapper.firstRefused.load())));
    // The last picture's snapshot from its callback is the picture the port keeps after it, not the one before.
    const QString after = dir.filePath(QStringLiteral("after.bmp"));
    QVERIFY(PlayApi_CatchPic(snapper.port, qPrintable(after), PLAYAPI_PIC_BMP));
    QFile last(snapper.Path(frames - 1));
    QFile kept(after);
    QVERIFY(last.open(QIODevice::ReadOnly) && kept.open(QIODevice::ReadOnly));
    QVERIFY(last.readAll() == kept.readAll());
}

QTEST_GUILESS_MAIN(TestPlayLibPictures)
#include "tst_playlibpictures.moc"
