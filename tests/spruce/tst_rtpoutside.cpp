// The reassembly on RTP made by outside packetisers (GStreamer's rtph264pay, FFmpeg's RTP muxer), in order,
// reordered, with duplicates and with a lost packet: the frames decode to the pictures of the encoder's own
// Annex-B stream.
#include "avfixture.h"
#include "framecollector.h"
#include "rtpfixture.h"
#include "rtppacket.h"
#include "rtpstreamreceiver.h"

#include <QtTest>

#include <algorithm>
#include <random>
#include <vector>

using spruce_fixture::RtpStream;

namespace {

// Feeds raw packets to a receiver and keeps what it delivers. Each test run makes its own, so no
// sequence state carries over between rows.
struct Stream
{
    Stream() : receiver(&out) {}

    // The byte copy and the packet around it live just for this call, so nothing the receiver
    // keeps for later may point into them.
    int send(const QByteArray &packet)
    {
        std::vector<unsigned char> bytes(packet.begin(), packet.end());
        CRTPPacket p(bytes.data(), int(bytes.size()));
        const int r = receiver.deliverFrames(&p);
        // Counted after the call, so a frame delivered during it is not yet charged with this
        // packet. lostPacket() compares deliveredAt with packet positions.
        ++out.packetIndex;
        return r;
    }

    // Must stay declared before the receiver, which is given its address: members are built in
    // this order and destroyed in reverse, so the collector outlives the receiver.
    FrameCollector out;
    CRtpStreamReceiver receiver;
};

// Failure is reported in the stream's error text, which callers check before using the packets.
// The aggregate mode has no effect for the "ffmpeg" source.
RtpStream Make(const QString &source, const QByteArray &aggregateMode, int mtu, int frames)
{
    if (source == "ffmpeg") {
        spruce_fixture::EncodeOptions e;
        e.width = 320;
        e.height = 240;
        e.frames = frames;
        // Key frames fall on 0, 30, 60 and so on. The 75 frames of streams() hold three of them,
        // and frame 30 in lostPacket() is one.
        e.keyInterval = 30;
        return spruce_fixture::FfmpegStream(e, mtu);
    }
    spruce_fixture::GstOptions o;
    o.aggregateMode = aggregateMode;
    o.mtu = mtu;
    o.frames = frames;
    return spruce_fixture::GstreamerStream(o);
}

// Packets shuffled within windows of five (across frame boundaries), and some sent twice a little later.
QList<QByteArray> Disorder(QList<QByteArray> packets, bool reorder, bool duplicate)
{
    // The fixed seed repeats the same disorder on each run, so a failing row can be reproduced.
    std::mt19937 random(40);
    // Within a window of five a packet moves at most four places. qMin shortens the last window
    // when the count is no multiple of five.
    if (reorder)
        for (int at = 0; at < packets.size(); at += 5)
            std::shuffle(packets.begin() + at, packets.begin() + qMin(at + 5, packets.size()), random);
    // Walks from the back so that an insertion doesn't shift the positions still to be visited.
    // About one packet in ten is repeated, zero to three packets behind the original, or at the
    // end if the list is too short.
    if (duplicate)
        for (int i = packets.size() - 1; i >= 0; --i)
            if (random() % 10 == 0)
                packets.insert(qMin(packets.size(), i + 1 + int(random() % 4)), packets[i]);
    return packets;
}

quint16 Seq(const QByteArray &p)
{
    // The casts stop a char of 0x80 or more from being sign-extended into the other byte.
    return quint16(uint8_t(p[2]) << 8 | uint8_t(p[3]));
}

quint32 Timestamp(const QByteArray &p)
{
    // The top bytes are widened before shifting: as an int, a first byte of 0x80 or more shifted
    // by 24 would reach the sign bit.
    return quint32(uint8_t(p[4])) << 24 | quint32(uint8_t(p[5])) << 16 | quint32(uint8_t(p[6])) << 8 | uint8_t(p[7]);
}

}  // namespace

class TestRtpOutside : public QObject
{
    Q_OBJECT

private slots:
    void streams_data();
    void streams();
    void lostPacket_data();
    void lostPacket();
};

void TestRtpOutside::streams_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("aggregateMode");
    QTest::addColumn<int>("mtu");
    QTest::addColumn<bool>("reorder");
    QTest::addColumn<bool>("duplicate");
    struct Packing
    {
        const char *name;
        const char *source;
        const char *mode;
        int mtu;
    };
    // A small MTU forces large NAL units into FU-A fragments, while the mode decides about
    // aggregation. Six packings in four orders give 24 rows.
    const Packing packings[] = {{"gst single units", "gst", "none", 1400},
                                {"gst STAP-A", "gst", "zero-latency", 1400},
                                {"gst FU-A", "gst", "none", 200},
                                {"gst STAP-A and FU-A", "gst", "zero-latency", 300},
                                {"ffmpeg", "ffmpeg", "", 1200},
                                {"ffmpeg FU-A", "ffmpeg", "", 300}};
    for (const Packing &p : packings) {
        QTest::addRow("%s, in order", p.name) << p.source << QByteArray(p.mode) << p.mtu << false << false;
        QTest::addRow("%s, reordered", p.name) << p.source << QByteArray(p.mode) << p.mtu << true << false;
        QTest::addRow("%s, duplicates", p.name) << p.source << QByteArray(p.mode) << p.mtu << false << true;
        QTest::addRow("%s, reordered with duplicates", p.name) << p.source << QByteArray(p.mode) << p.mtu << true
                                                               << true;
    }
}

void TestRtpOutside::streams()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, aggregateMode);
    QFETCH(int, mtu);
    QFETCH(bool, reorder);
    QFETCH(bool, duplicate);
    const RtpStream stream = Make(source, aggregateMode, mtu, 75);
    QVERIFY2(stream.error.isEmpty(), qPrintable(stream.error));
    QVERIFY(!stream.packets.isEmpty());
    if (source == "gst") {
        // The offsets carry the stream across both wraps.
        QVERIFY(Seq(stream.packets.first()) > 55535 && Seq(stream.packets.last()) < 10000);
        QVERIFY(Timestamp(stream.packets.first()) > 4293967295u && Timestamp(stream.packets.last()) < 1000000);
    } else {
        // The case that needs the key-frame mend: SPS and PPS aggregated in a STAP-A.
        QVERIFY(std::any_of(stream.packets.begin(), stream.packets.end(), [](const QByteArray &p) {
            // Behind a 12-byte RTP header, byte 12 is the STAP-A header (24), bytes 13 and 14 the
            // first unit's size, and byte 15 that unit's NAL header (7, SPS). The size check keeps
            // p[15] in range.
            return p.size() > 15 && (p[12] & 0x1F) == 24 && (p[15] & 0x1F) == 7;
        }));
    }
    const QList<QByteArray> reference = spruce_fixture::DecodePictures(stream.annexB);
    QCOMPARE(reference.size(), 75);

    Stream s;
    for (const QByteArray &p : Disorder(stream.packets, reorder, duplicate)) {
        const int r = s.send(p);
        // A refusal with -1 is accepted just in the rows with duplicates. Reordering alone must
        // not make the receiver refuse a packet.
        QVERIFY2(r == 0 || (duplicate && r == -1), qPrintable(QString("result %1").arg(r)));
    }
    QCOMPARE(s.out.badPieces, 0);
    // Every frame but the last, which waits for a later timestamp.
    QCOMPARE(s.out.frames.size(), 74);
    int keyFrames = 0;
    for (const FrameCollector::Frame &f : s.out.frames) {
        if (f.type == 1) {
            ++keyFrames;
            QVERIFY2(FrameCollector::StartsWithParamSets(f.data()), "a key frame without SPS and PPS in front");
        }
    }
    QVERIFY(keyFrames >= 3);
    QCOMPARE(s.out.frames.first().type, 1);
    int errors = 0;
    const QList<QByteArray> pictures = spruce_fixture::DecodePictures(s.out.annexB(), &errors);
    QCOMPARE(errors, 0);
    // Pictures are compared rather than bytes, because parameter sets put in front of key frames
    // may make the stream differ from the encoder's.
    QVERIFY(pictures == reference.mid(0, 74));
}

void TestRtpOutside::lostPacket_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("aggregateMode");
    QTest::addColumn<int>("mtu");
    QTest::addColumn<int>("dropInFrame");
    QTest::addColumn<bool>("dropFirst");
    QTest::newRow("gst, a frame's first packet") << "gst" << QByteArray("none") << 300 << 20 << true;
    QTest::newRow("gst, a frame's last packet") << "gst" << QByteArray("zero-latency") << 300 << 20 << false;
    // The lost frame is itself a key frame, so delivery can't resume there and has to wait for a
    // later one.
    QTest::newRow("ffmpeg, a key frame's packet") << "ffmpeg" << QByteArray() << 300 << 30 << true;
}

void TestRtpOutside::lostPacket()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, aggregateMode);
    QFETCH(int, mtu);
    QFETCH(int, dropInFrame);
    QFETCH(bool, dropFirst);
    const int frames = 200;
    const RtpStream stream = Make(source, aggregateMode, mtu, frames);
    QVERIFY2(stream.error.isEmpty(), qPrintable(stream.error));
    const QList<QByteArray> reference = spruce_fixture::DecodePictures(stream.annexB);
    QCOMPARE(reference.size(), frames);

    QList<QByteArray> packets = stream.packets;
    const QList<int> index = spruce_fixture::FrameIndexes(packets);
    int drop = -1;
    // With dropFirst the first match sticks; otherwise each match overwrites the one before,
    // leaving the frame's last packet. If packets 41 to 44 belong to the frame, drop ends as 41 or
    // 44.
    for (int i = 0; i < packets.size(); ++i)
        if (index[i] == dropInFrame && (drop < 0 || !dropFirst))
            drop = i;
    QVERIFY(drop > 0);
    // Where the 65th frame waiting behind the gap starts.
    const int discardAt = int(index.indexOf(dropInFrame + 64)) - 1;

    Stream s;
    for (int i = 0; i < packets.size(); ++i)
        if (i != drop)
            s.send(packets[i]);
    QCOMPARE(s.out.badPieces, 0);

    // The frames before the gap come out, then nothing until the discard; delivery resumes at a key frame.
    QVERIFY(s.out.frames.size() > dropInFrame);
    for (int i = 0; i < dropInFrame; ++i)
        QVERIFY(s.out.frames[i].deliveredAt <= drop);
    const FrameCollector::Frame &resumed = s.out.frames[dropInFrame];
    QVERIFY2(resumed.deliveredAt >= discardAt, qPrintable(QString("at %1, discard at %2").arg(resumed.deliveredAt).arg(discardAt)));
    QCOMPARE(resumed.type, 1);
    QVERIFY(FrameCollector::StartsWithParamSets(resumed.data()));

    int errors = 0;
    const QList<QByteArray> pictures = spruce_fixture::DecodePictures(s.out.annexB(), &errors);
    QCOMPARE(errors, 0);
    // One picture per delivered frame is what allows the pictures to be indexed by frame number
    // below.
    QCOMPARE(pictures.size(), s.out.frames.size());
    QVERIFY(pictures.mid(0, dropInFrame) == reference.mid(0, dropInFrame));
    // The frames held behind the gap are still there: delivery resumes at the first key frame after it.
    const int resumedAt = int(reference.indexOf(pictures[dropInFrame], dropInFrame + 1));
    QVERIFY(resumedAt > dropInFrame);
    QVERIFY(pictures.mid(dropInFrame) == reference.mid(resumedAt, pictures.size() - dropInFrame));
    // Delivery runs on to the last frame but one. If it resumed at 60 after a loss in frame 30, 30
    // + 139 pictures come out, and 60 + 169 - 30 is 199.
    QCOMPARE(resumedAt + pictures.size() - dropInFrame, frames - 1);
}

QTEST_GUILESS_MAIN(TestRtpOutside)
#include "tst_rtpoutside.moc"
