#include "encodedfixture.h"

#include "playapi.h"
#include "../statewait.h"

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
// picture before it, and the pictures after it follow in the order shown, each byte for byte what libavcodec gives
// decoding the file from its start; also in raw streams whose B pictures and open groups are decoded out of the
// order they are shown.
class TestPlayLibSeek : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { av_log_set_level(AV_LOG_QUIET); }
    // The rows of one kind of recording each: every row plays its file once, the streams and what libavcodec
    // makes of them are worked out once for all rows that play them.
    void seekShowsThePictureAtThePosition_data();
    void seekShowsThePictureAtThePosition();
    void seekAmongReorderedPicturesShowsThePictureAtThePosition_data();
    void seekAmongReorderedPicturesShowsThePictureAtThePosition();
    void seekAmongLargeKeyPicturesShowsThePictureAtThePosition_data();
    void seekAmongLargeKeyPicturesShowsThePictureAtThePosition();
    void fileOfAnOpenGroupsKeyShowsTheKey_data();
    void fileOfAnOpenGroupsKeyShowsTheKey();
    void streamWithoutKeyPicturesEndsWithAllItsPictures();
    void lookBackOfAKeylessFileEndsAtAStop_data();
    void lookBackOfAKeylessFileEndsAtAStop();
    void secondSeekInAKeylessFileDoesNotReadItAgain();
};

namespace {

struct Pictures {
    std::mutex mutex;
    QList<QByteArray> luma; // hashes of the luma planes delivered
    std::atomic<int> ends{0};
    std::atomic<int> errors{0};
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

void OnError(int, int, void *user)
{
    ++static_cast<Pictures *>(user)->errors;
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

// One packet of a file as its reader gives it, with the number of its picture in the order libavcodec shows the
// pictures decoding the file from its start (-1 when the packet gives none).
struct Packet {
    qint64 pos = -1;
    int size = 0;
    bool key = false;
    int shownAs = -1;
};

// Each packet's number travels through the decoder in its timestamp, so reordered pictures are told apart.
QList<Packet> Packets(const QString &path)
{
    QList<Packet> packets;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, qPrintable(path), nullptr, nullptr) < 0)
        return packets;
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec *codec = avcodec_find_decoder(fmt->streams[0]->codecpar->codec_id);
    AVCodecContext *ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx || avcodec_parameters_to_context(ctx, fmt->streams[0]->codecpar) < 0 ||
        avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
        return packets;
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int shown = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            if (frame->pts >= 0 && frame->pts < packets.size())
                packets[int(frame->pts)].shownAs = shown;
            ++shown;
        }
    };
    for (int i = 0; av_read_frame(fmt, pkt) >= 0; ++i) {
        Packet p;
        p.pos = pkt->pos;
        p.size = pkt->size;
        p.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        packets.append(p);
        pkt->pts = pkt->dts = i;
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        drain();
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return packets;
}

// The picture at a play position, by its number in the order shown: by time where the file has it, else (a raw
// stream) the one whose access unit holds the position's byte. A picture libavcodec never shows (a RASL picture of
// a file that begins at its CRA, whose references the file does not hold) stands for the first it shows after it:
// its key picture's.
int PictureAt(const QString &path, double fraction, qint64 fileSize, const QList<Packet> &packets)
{
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, qPrintable(path), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(fmt, nullptr);
    const bool timed = fmt->duration > 0 && fmt->duration != AV_NOPTS_VALUE &&
                       fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    int index = -1;
    if (timed) {
        // By time: the first picture at or after the position (one a 25th of a second).
        const AVStream *st = fmt->streams[0];
        const int64_t target = int64_t(fraction * double(fmt->duration) / AV_TIME_BASE / av_q2d(st->time_base));
        const int64_t step = av_rescale_q(1, AVRational{1, 25}, st->time_base);
        index = int((target + step - 1) / step);
    }
    avformat_close_input(&fmt);
    if (timed)
        return index;
    // By bytes: the access unit that holds the byte, whose picture is shown where the decoder puts it.
    const qint64 byte = qint64(fraction * double(fileSize));
    int key = -1;
    for (const Packet &p : packets) {
        if (p.pos < 0 || p.pos > byte)
            continue;
        if (p.key)
            key = p.shownAs;
        index = p.shownAs < 0 ? key : p.shownAs;
    }
    return index;
}

// Where in a raw stream a position falls: the number of the packet (in the order decoded) that a row names.
// Pictures of B-picture streams are taken in the third group, so that it has a group before it.
int PacketOfRole(const QList<Packet> &packets, const QString &role)
{
    QList<int> keys;
    for (int i = 0; i < packets.size(); ++i)
        if (packets[i].key)
            keys.append(i);
    const int nth = role.startsWith("first ") ? 0 : role.endsWith(" second key") ? 1 : role == "last key" ? -1 : 2;
    if (keys.size() <= nth)
        return -1;
    const int key = nth < 0 ? keys.last() : keys[nth];
    if (role == "key" || role == "last key" || role.startsWith("middle of the") || role.startsWith("last slice of"))
        return key;
    if (role == "picture after the second key")
        return key + 1 < packets.size() ? key + 1 : -1;
    if (role.startsWith("shown before") || role.startsWith("first shown before"))
        // a RASL picture, or an open group's B picture, right after the key
        return key + 1 < packets.size() && packets[key + 1].shownAs < packets[key].shownAs ? key + 1 : -1;
    // Past the pictures shown before the key.
    int i = key + 1;
    while (i < packets.size() && packets[i].shownAs < packets[key].shownAs)
        ++i;
    for (; i + 1 < packets.size() && !packets[i + 1].key; ++i) {
        if (role == "decoded ahead of B pictures" && packets[i + 1].shownAs < packets[i].shownAs)
            return i;
        if (role == "B picture" && i > key + 1 && packets[i].shownAs < packets[i - 1].shownAs)
            return i;
    }
    return -1;
}

// A byte inside a packet where a role puts it: near the end of its last slice, else its middle.
qint64 ByteOfRole(const Packet &packet, const QString &role)
{
    return packet.pos + (role.startsWith("last slice of") ? packet.size - packet.size / 16 : packet.size / 2);
}

// The stream a row plays and how many pictures libavcodec shows of it (-1: not fixed).
struct Recording {
    QByteArray stream;
    int pictures = -1;
    QList<QByteArray> reference;  // Reference(stream)
};

// Streams are made once for all rows that play them.
Recording MakeRecording(const QString &encoder, const QString &kind)
{
    static QHash<QString, Recording> made;
    const QString key = encoder + "/" + kind;
    if (made.contains(key))
        return made.value(key);
    const QByteArray name = encoder.toLatin1();
    const bool hevc = encoder == "libx265";
    Recording r;
    if (kind == "plain") {
        r.stream = fixture::EncodeStream(name.constData(), 192, 128, 120, fixture::Pattern::Scene, false, 24);
        r.pictures = 120;
    } else if (kind == "reordered") {
        r.stream = fixture::EncodeReordered(name.constData(), 192, 128, 120, 24);
        r.pictures = 120;
    } else if (kind == "large keys") {
        // Key pictures of more than a megabyte in four slices each.
        r.stream = fixture::EncodeLargeKeys(name.constData(), 1920, 1080, 9, 3, 4);
        r.pictures = 9;
    } else if (kind == "from an open group") {
        // Begins at the open group's key, whose leading pictures refer to pictures the file does not hold.
        r.stream = fixture::FromKey(fixture::EncodeReordered(name.constData(), 192, 128, 72, 24), hevc, 1);
    } else if (kind == "short last group") {
        // The last group: its key and one picture more, fewer than the decoder holds back to put them in order.
        r.stream = fixture::EncodeReordered(name.constData(), 192, 128, 74, 24);
        r.pictures = 74;
    } else if (kind == "last group of a key alone") {
        r.stream = fixture::EncodeReordered(name.constData(), 192, 128, 73, 24);
        r.pictures = 73;
    }
    if (!r.stream.isEmpty()) {
        r.stream += fixture::AccessUnitDelimiter(hevc); // the last picture ends where a parser sees it end
        r.reference = Reference(r.stream, hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    }
    made.insert(key, r);
    return r;
}

// A recording written as a file a row plays (raw, or MPEG-TS), with its packets as its reader gives them; written
// once for all rows that play it, in a folder that lasts as long as the test.
struct PlayedFile {
    QString path;
    qint64 size = 0;
    QList<Packet> packets;
};

PlayedFile WriteRecording(const QString &encoder, const QString &kind, const Recording &made, bool transport)
{
    static QTemporaryDir dir;
    static QHash<QString, PlayedFile> written;
    const QString key = encoder + "/" + kind + (transport ? "/ts" : "/raw");
    if (written.contains(key))
        return written.value(key);
    PlayedFile out;
    const QString name = QString::number(written.size());
    const QString raw = dir.filePath(name + (encoder == "libx265" ? ".265" : ".264"));
    QFile f(raw);
    if (!dir.isValid() || !f.open(QIODevice::WriteOnly) || f.write(made.stream) != made.stream.size())
        return out;
    f.close();
    const QString path = transport ? dir.filePath(name + ".ts") : raw;
    if (transport && !WriteTransportStream(raw, path))
        return out;
    out.path = path;
    out.size = QFileInfo(path).size();
    out.packets = Packets(path);
    written.insert(key, out);
    return out;
}

// Writes a raw file and plays it from its start to its end, fast.
void PlayFileToEnd(const QString &path, const QByteArray &bytes, Pictures &pictures)
{
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    const int port = 71;
    QVERIFY(PlayApi_OpenFileEx(port, qPrintable(path), nullptr, OnFrame, &pictures));
    QVERIFY(PlayApi_SetFileEndCallBack(port, OnEnd, &pictures));
    QVERIFY(PlayApi_SetNeedDecodePasswordCallbackFun(port, OnError, &pictures));
    for (int i = 0; i < 4; ++i)
        QVERIFY(PlayApi_PlayFast(port));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    WAIT_COMPARE(pictures.ends.load(), 1);
    QVERIFY(PlayApi_StopPlay(port));
    QVERIFY(PlayApi_CloseFile(port));
    PlayApi_SetNeedDecodePasswordCallbackFun(port, nullptr, nullptr);
}

// A stream libavcodec marks no picture of as key: a recording of open groups cut after its IDR picture, whose I
// pictures carry no recovery point.
QByteArray KeylessStream(int pictures)
{
    const QByteArray whole = fixture::EncodeReordered("libx264", 192, 128, pictures + 24, 24, 1);
    return whole.isEmpty() ? QByteArray() : fixture::WithoutRecoveryPoints(fixture::FromKey(whole, false, 1));
}

// A large raw file: a keyless stream of 99 pictures repeated for at least `keylessBytes`, then a stream that begins
// with an IDR picture. keylessEnd: where that IDR picture's access unit begins. Empty path when the encoder is not
// built in.
struct KeylessFile {
    QString path;
    qint64 repeated = 0;  // bytes of the keyless stream repeated
    qint64 keylessEnd = 0;
    qint64 size = 0;
    QByteArray firstKeyLuma;  // hash of the luma of the picture decoded from that IDR
};

KeylessFile WriteKeylessFile(const QString &path, qint64 keylessBytes)
{
    KeylessFile out;
    const QByteArray keyless = KeylessStream(99);
    const QByteArray tail = fixture::EncodeStream("libx264", 192, 128, 30, fixture::Pattern::Scene, false, 30);
    if (keyless.isEmpty() || tail.isEmpty())
        return out;
    const QList<QByteArray> tailPictures = Reference(tail, AV_CODEC_ID_H264);
    QFile f(path);
    if (tailPictures.isEmpty() || !f.open(QIODevice::WriteOnly))
        return out;
    out.repeated = keyless.size();
    while (out.keylessEnd < keylessBytes) {
        if (f.write(keyless) != keyless.size())
            return out;
        out.keylessEnd += keyless.size();
    }
    if (f.write(tail) != tail.size())
        return out;
    out.size = f.size();
    out.path = path;
    out.firstKeyLuma = tailPictures.first();
    return out;
}

// Bytes this process has read from files so far (the play library reads on its own threads).
qint64 BytesRead()
{
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

}  // namespace

namespace {

// The columns of the seek rows.
void SeekColumns()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<bool>("transport"); // MPEG-TS, which has time; else the raw stream, sought by bytes
    QTest::addColumn<QString>("recording"); // the stream played (MakeRecording)
    QTest::addColumn<double>("position");
    QTest::addColumn<QString>("role");  // when the position is < 0: the picture the position falls on
}

// Plays the row's file from its position: the first picture delivered is the one at the position, the pictures
// after it follow as libavcodec shows them decoding the file from its start.
void SeekAndCompare()
{
    QFETCH(QString, encoder);
    QFETCH(bool, transport);
    QFETCH(QString, recording);
    QFETCH(double, position);
    QFETCH(QString, role);
    const Recording made = MakeRecording(encoder, recording);
    if (made.stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    const QList<QByteArray> &reference = made.reference;
    if (made.pictures >= 0)
        QCOMPARE(reference.size(), made.pictures);
    QVERIFY(reference.size() > 2);
    const PlayedFile file = WriteRecording(encoder, recording, made, transport);
    QVERIFY(!file.path.isEmpty());
    if (position < 0) {
        // Inside the access unit of the picture the row names.
        const int packet = PacketOfRole(file.packets, role);
        QVERIFY2(packet >= 0, "the stream has no such picture");
        position = double(ByteOfRole(file.packets[packet], role)) / double(file.size);
    }
    const float asked = float(position);
    const int expected = PictureAt(file.path, double(asked), file.size, file.packets);
    QVERIFY(expected >= 0 && expected < reference.size());

    const int port = 71;
    Pictures pictures;
    QVERIFY(PlayApi_OpenFileEx(port, qPrintable(file.path), nullptr, OnFrame, &pictures));
    QVERIFY(PlayApi_SetFileEndCallBack(port, OnEnd, &pictures));
    QVERIFY(PlayApi_SetNeedDecodePasswordCallbackFun(port, OnError, &pictures));
    QVERIFY(PlayApi_PlayPause(port, 1));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(PlayApi_SetPlayPos(port, asked));
    for (int i = 0; i < 4; ++i)
        QVERIFY(PlayApi_PlayFast(port));
    QVERIFY(PlayApi_PlayPause(port, 0));
    WAIT_COMPARE(pictures.ends.load(), 1);
    QVERIFY(PlayApi_StopPlay(port));
    QVERIFY(PlayApi_CloseFile(port));
    PlayApi_SetNeedDecodePasswordCallbackFun(port, nullptr, nullptr);

    std::lock_guard<std::mutex> lock(pictures.mutex);
    QVERIFY(!pictures.luma.isEmpty());
    const int first = reference.indexOf(pictures.luma.first());
    QVERIFY2(first == expected, qPrintable(QString("picture %1 shown first, %2 is at the position").arg(first).arg(expected)));
    QCOMPARE(pictures.luma, reference.mid(expected));
    // Pictures decoded only to reach the position, without what they refer to, are no damage of the file.
    QCOMPARE(pictures.errors.load(), 0);
}

}  // namespace

void TestPlayLibSeek::seekShowsThePictureAtThePosition_data()
{
    SeekColumns();
    // Inside key intervals and on the last one.
    for (const char *encoder : {"libx265", "libx264"}) {
        for (bool transport : {false, true}) {
            for (double at : {0.31, 0.56, 0.7, 0.97})
                QTest::addRow("%s %s at %.2f", encoder, transport ? "ts" : "raw", at)
                    << encoder << transport << QString("plain") << at << QString();
        }
    }
}

void TestPlayLibSeek::seekShowsThePictureAtThePosition()
{
    SeekAndCompare();
}

void TestPlayLibSeek::seekAmongReorderedPicturesShowsThePictureAtThePosition_data()
{
    SeekColumns();
    // Raw streams whose pictures are decoded out of their order: the position may fall on a B picture shown before
    // the picture decoded ahead of it, or on a picture shown before its group's key picture that refers to the
    // group before (RASL pictures in H.265, the open group's B pictures in H.264).
    for (const char *encoder : {"libx265", "libx264"}) {
        for (double at : {0.2, 0.31, 0.43, 0.56, 0.62, 0.7, 0.85, 0.97})
            QTest::addRow("%s raw with B pictures at %.2f", encoder, at)
                << encoder << false << QString("reordered") << at << QString();
        for (const char *role : {"key", "shown before its key", "decoded ahead of B pictures", "B picture"})
            QTest::addRow("%s raw with B pictures on a %s", encoder, role)
                << encoder << false << QString("reordered") << -1.0 << QString(role);
        // A short last group: the pictures the decoder still holds at the end of the file come out.
        for (const char *recording : {"short last group", "last group of a key alone"})
            QTest::addRow("%s raw with B pictures on the key of a %s", encoder, recording)
                << encoder << false << QString(recording) << -1.0 << QString("last key");
    }
    // A file that begins at an open group: the pictures shown before its key cannot be decoded, the key picture is
    // the first to show.
    for (const char *encoder : {"libx265", "libx264"})
        QTest::addRow("%s raw from an open group on the first picture shown before its key", encoder)
            << encoder << false << QString("from an open group") << -1.0 << QString("first shown before its key");
}

void TestPlayLibSeek::seekAmongReorderedPicturesShowsThePictureAtThePosition()
{
    SeekAndCompare();
}

void TestPlayLibSeek::seekAmongLargeKeyPicturesShowsThePictureAtThePosition_data()
{
    SeekColumns();
    // Key pictures larger than any look-back of a fixed size: the seek starts where the key's access unit begins,
    // not at slices inside it.
    for (const char *encoder : {"libx264", "libx265"}) {
        for (const char *role : {"middle of the second key", "last slice of the second key",
                                 "picture after the second key"})
            QTest::addRow("%s raw with large key pictures on the %s", encoder, role)
                << encoder << false << QString("large keys") << -1.0 << QString(role);
        for (double at : {0.3, 0.77})
            QTest::addRow("%s raw with large key pictures at %.2f", encoder, at)
                << encoder << false << QString("large keys") << at << QString();
    }
}

void TestPlayLibSeek::seekAmongLargeKeyPicturesShowsThePictureAtThePosition()
{
    SeekAndCompare();
}

void TestPlayLibSeek::fileOfAnOpenGroupsKeyShowsTheKey_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::newRow("libx264") << "libx264";
    QTest::newRow("libx265") << "libx265";
}

// A file cut from a recording at the key picture of an open group, holding that key and the pictures shown before
// it, which refer to the group the file does not hold: played from its start, the key picture comes out at the end
// of the file, alone, although the decoder had shown nothing before it.
void TestPlayLibSeek::fileOfAnOpenGroupsKeyShowsTheKey()
{
    QFETCH(QString, encoder);
    const bool hevc = encoder == "libx265";
    QByteArray whole = fixture::EncodeReordered(encoder.toLatin1().constData(), 192, 128, 73, 24);
    if (whole.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    whole += fixture::AccessUnitDelimiter(hevc);
    const QList<QByteArray> reference = Reference(whole, hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    QCOMPARE(reference.size(), 73);
    const QByteArray cut = fixture::FromKey(whole, hevc, 3);
    QVERIFY(!cut.isEmpty());
    QVERIFY(fixture::AccessUnits(cut, hevc).size() > 1); // pictures after the key in the file, shown before it
    QTemporaryDir dir;
    Pictures pictures;
    PlayFileToEnd(dir.filePath(hevc ? "cut.265" : "cut.264"), cut, pictures);
    if (QTest::currentTestFailed())
        return;

    std::lock_guard<std::mutex> lock(pictures.mutex);
    QCOMPARE(pictures.luma, reference.mid(72));
    QCOMPARE(pictures.errors.load(), 0);
}

// A recording cut after its IDR picture, whose open groups' I pictures carry no recovery point: libavcodec marks no
// picture of it as key, yet shows them; played from its start, every picture it gives comes out, the last ones it
// still holds at the end of the file too.
void TestPlayLibSeek::streamWithoutKeyPicturesEndsWithAllItsPictures()
{
    const QByteArray keyless = KeylessStream(75);
    if (keyless.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    const QByteArray cut = keyless + fixture::AccessUnitDelimiter(false);
    const QList<QByteArray> reference = Reference(cut, AV_CODEC_ID_H264);
    QVERIFY2(reference.size() > 24, qPrintable(QString::number(reference.size())));
    QTemporaryDir dir;
    const QString path = dir.filePath("keyless.264");
    Pictures pictures;
    PlayFileToEnd(path, cut, pictures);
    if (QTest::currentTestFailed())
        return;
    const QList<Packet> packets = Packets(path);
    QVERIFY(packets.size() > 24);
    for (const Packet &p : packets)
        QVERIFY(!p.key);

    std::lock_guard<std::mutex> lock(pictures.mutex);
    QCOMPARE(pictures.luma.size(), reference.size());
    QCOMPARE(pictures.luma, reference);
    QCOMPARE(pictures.errors.load(), 0);
}

void TestPlayLibSeek::lookBackOfAKeylessFileEndsAtAStop_data()
{
    QTest::addColumn<bool>("close");  // the port is closed, else stopped
    QTest::newRow("stop") << false;
    QTest::newRow("close") << true;
}

// A seek in a large raw file with no key picture before the position looks back through all of the file before it;
// a stop or a close during that look-back ends it between two reads, rather than wait for it to reach the start.
void TestPlayLibSeek::lookBackOfAKeylessFileEndsAtAStop()
{
    QFETCH(bool, close);
    QTemporaryDir dir;
    const KeylessFile file = WriteKeylessFile(dir.filePath("keyless.264"), 256 << 20);
    if (file.path.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    // Fewer pictures before the key picture after the keyless part than a seek skips at most while it waits for one.
    const qint64 position = file.keylessEnd - file.repeated / 4;

    const int port = 71;
    Pictures pictures;
    QVERIFY(PlayApi_OpenFileEx(port, qPrintable(file.path), nullptr, OnFrame, &pictures));
    QVERIFY(PlayApi_SetFileEndCallBack(port, OnEnd, &pictures));
    QVERIFY(PlayApi_PlayPause(port, 1));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    const qint64 before = BytesRead();
    QVERIFY(before >= 0);
    QVERIFY(PlayApi_SetPlayPos(port, float(double(position) / double(file.size))));
    // Stopped once the look-back is well under way: past its first steps, which read a few megabytes.
    QElapsedTimer waited;
    waited.start();
    while (BytesRead() - before < (8 << 20) && waited.elapsed() < 120000)
        QThread::usleep(200);
    const qint64 readBeforeStop = BytesRead() - before;
    QElapsedTimer stopping;
    stopping.start();
    QVERIFY(close ? PlayApi_CloseFile(port) : PlayApi_StopPlay(port));
    const qint64 stopMs = stopping.elapsed();
    const qint64 read = BytesRead() - before;
    if (!close) {
        // Started again, the port seeks again to the position: there, past the keyless part, the key picture is the
        // first it shows.
        QVERIFY(PlayApi_StartPlay(port, nullptr));
        QVERIFY(PlayApi_PlayOneByOneForhead(port));
        QTRY_COMPARE_WITH_TIMEOUT(pictures.ends.load() + [&] {
            std::lock_guard<std::mutex> lock(pictures.mutex);
            return int(pictures.luma.size());
        }(), 1, 120000);
        QVERIFY(PlayApi_CloseFile(port));
        std::lock_guard<std::mutex> lock(pictures.mutex);
        QCOMPARE(pictures.luma.first(), file.firstKeyLuma);
    }
    qDebug("read %lld MB before the %s, %lld MB when it returned after %lld ms; the position lies at %lld MB",
           readBeforeStop >> 20, close ? "close" : "stop", read >> 20, stopMs, position >> 20);
    QVERIFY2(readBeforeStop >= (8 << 20), "the look-back did not begin");
    // Had the look-back gone on to the start of the file, it would have read it all up to the position.
    QVERIFY2(read < position / 2, qPrintable(QString("%1 MB read").arg(read >> 20)));
}

// A seek that found no key picture before its position remembers it: a second seek before that position reads
// from its position on, not the file before it again.
void TestPlayLibSeek::secondSeekInAKeylessFileDoesNotReadItAgain()
{
    QTemporaryDir dir;
    const KeylessFile file = WriteKeylessFile(dir.filePath("keyless.264"), 32 << 20);
    if (file.path.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    const int port = 71;
    Pictures pictures;
    QVERIFY(PlayApi_OpenFileEx(port, qPrintable(file.path), nullptr, OnFrame, &pictures));
    for (int i = 0; i < 4; ++i)
        QVERIFY(PlayApi_PlayFast(port));
    QVERIFY(PlayApi_PlayPause(port, 1));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    // Each seek goes on from its position to the key picture after the keyless part, which is shown by a step.
    auto keyShown = [&] {
        std::lock_guard<std::mutex> lock(pictures.mutex);
        return pictures.luma.count(file.firstKeyLuma);
    };
    qint64 read[2] = {};
    for (int seek = 0; seek < 2; ++seek) {
        // A quarter and a half of the repeated stream before its end.
        const qint64 position = file.keylessEnd - file.repeated * (seek + 1) / 4;
        const qint64 before = BytesRead();
        QVERIFY(PlayApi_SetPlayPos(port, float(double(position) / double(file.size))));
        QVERIFY(PlayApi_PlayOneByOneForhead(port));
        QTRY_COMPARE_WITH_TIMEOUT(keyShown(), seek + 1, 120000);
        read[seek] = BytesRead() - before;
    }
    QVERIFY(PlayApi_StopPlay(port));
    QVERIFY(PlayApi_CloseFile(port));
    qDebug("the first seek read %lld MB, the second %lld KB", read[0] >> 20, read[1] >> 10);
    QVERIFY(read[0] >= file.keylessEnd / 2);  // the look-back went through the file
    QVERIFY2(read[1] < (4 << 20), qPrintable(QString("%1 KB read").arg(read[1] >> 10)));
}

QTEST_GUILESS_MAIN(TestPlayLibSeek)
#include "tst_playlibseek.moc"
