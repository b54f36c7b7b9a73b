// The video size reader on hand-made headers, on headers of libavcodec's encoders and on truncated copies of them.
#include "avfixture.h"
#include "bitwriter.h"
#include "parsevideosize.h"

#include <QtTest>

#include <vector>

namespace {

// The SPS fields the tests vary. The defaults describe a Baseline 4:2:0 picture of 120 x 68
// macroblocks, 1920x1088. `heightUnits` counts 16 lines each, or 32 when `frameMbsOnly` is false,
// and `crop` is in crop units, whose pixel size depends on the chroma format and on interlacing.
struct SpsSpec
{
    int profile = 66;
    int chroma = 1;
    bool scalingLists = false;
    int pocType = 0;
    int pocCycle = 0;
    int widthMbs = 120;
    int heightUnits = 68;
    bool frameMbsOnly = true;
    bool cropping = false;
    int crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
};

// 00 00 00 01, an SPS NAL unit; `sizeBytes` gets how many bytes of it hold everything up to the crop offsets.
QByteArray MakeSps(const SpsSpec &s, int *sizeBytes = nullptr)
{
    BitWriter w;
    w.ue(0);
    // Only the High family carries the chroma format, bit depths and scaling lists; for other
    // profiles `chroma` and `scalingLists` have no effect.
    if (s.profile == 100 || s.profile == 244) {
        w.ue(uint32_t(s.chroma));
        if (s.chroma == 3)
            w.bit(0);
        w.ue(0).ue(0).bit(0).bit(s.scalingLists);
        if (s.scalingLists) {
            // 4:4:4 has four more 8x8 lists than the other chroma formats. The first six lists are
            // 4x4, with 16 entries, the rest have 64.
            const int lists = s.chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                // The lists cycle through three forms: present but ended by its first delta,
                // present in full, and absent.
                w.bit(i % 3 != 2);
                if (i % 3 == 0)
                    w.se(-8);  // next scale 0: the list ends at once
                else if (i % 3 == 1)
                    for (int j = 0; j < (i < 6 ? 16 : 64); ++j)
                        w.se(j % 2 ? 3 : -2);
            }
        }
    }
    w.ue(0).ue(uint32_t(s.pocType));
    if (s.pocType == 0) {
        w.ue(2);
    } else if (s.pocType == 1) {
        w.bit(0).se(-1).se(2).ue(uint32_t(s.pocCycle));
        for (int i = 0; i < s.pocCycle; ++i)
            w.se(i % 5 - 2);
    }
    // Width and height are stored minus one, and an interlaced stream has one more flag before the
    // direct-inference and cropping bits.
    w.ue(1).bit(0).ue(uint32_t(s.widthMbs - 1)).ue(uint32_t(s.heightUnits - 1)).bit(s.frameMbsOnly);
    if (!s.frameMbsOnly)
        w.bit(0);
    w.bit(1).bit(s.cropping);
    if (s.cropping)
        for (int c : s.crop)
            w.ue(uint32_t(c));
    if (sizeBytes)
        *sizeBytes = 8 + (w.bitCount() + 7) / 8;
    w.bit(0).trailing();  // no VUI
    QByteArray out("\0\0\0\1\x67", 5);
    out.append(char(s.profile)).append('\0').append('\x1E');
    return out + w.bytes();
}

// Visual object sequence, visual object, video object and a rectangular layer of the given size.
QByteArray MakeMpeg4(int width, int height, int resolution, int objectType = 1, bool binaryLayerFirst = false,
                     bool stuffingByte = false)
{
    // Each later section begins with its own start code, so each part before one is padded to a
    // whole byte. The picture start code at the end closes the headers.
    QByteArray out("\0\0\1\xB0\x08\0\0\1\xB5", 9);
    BitWriter vo;
    vo.bit(1).bits(1, 4).bits(1, 3).bits(uint32_t(objectType), 4).bit(0);
    // MPEG-4 stuffing is a 0 bit followed by 1 bits up to the byte boundary.
    vo.bit(0);
    while (vo.bitCount() % 8)
        vo.bit(1);
    out += vo.bytes();
    // 0x7F is the form stuffing takes when the data already ends on a byte boundary: one 0 bit and
    // seven 1 bits.
    if (stuffingByte)
        out.append('\x7F');
    out.append(QByteArray("\0\0\1\0", 4));
    auto layer = [&](int shape) {
        BitWriter l;
        l.bit(0).bits(1, 8).bit(0).bits(1, 4).bit(0).bits(uint32_t(shape), 2).bit(1).bits(uint32_t(resolution), 16);
        int incrementBits = 1;
        // The increment field is as wide as the time resolution demands, at least one bit: 5 bits
        // for 25, 15 bits for 30000. A reader that gets this width wrong misses the size fields
        // behind it.
        while ((1 << incrementBits) < resolution)
            ++incrementBits;
        l.bit(1).bit(1).bits(1, incrementBits);  // fixed_vop_rate with its increment
        // Only a rectangular layer, shape 0, has the size fields; a binary-only layer, shape 2,
        // goes straight on.
        if (shape == 0)
            l.bit(1).bits(uint32_t(width), 13).bit(1).bits(uint32_t(height), 13).bit(1);
        l.bit(0).bit(1);  // interlaced, obmc_disable
        l.bit(0);
        while (l.bitCount() % 8)
            l.bit(1);
        return QByteArray("\0\0\1\x20", 4) + l.bytes();
    };
    if (binaryLayerFirst)
        out += layer(2);
    out += layer(0);
    return out + QByteArray("\0\0\1\xB6\x10\x20", 6);
}

int Parse(const QByteArray &bytes, int *w, int *h, int *t)
{
    // An exact-size copy, so a read past the end is a read past the allocation.
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    // An empty vector may have a null data(), so an empty string stands in and the zero length
    // alone is what gets tested.
    return ParseVideoSize(copy.empty() ? reinterpret_cast<const unsigned char *>("") : copy.data(), int(copy.size()),
                          w, h, t);
}

// Everything in front of the first picture, or the whole packet if it has none.
QByteArray HeadersOf(const QByteArray &mpeg4Packet)
{
    const int vop = mpeg4Packet.indexOf(QByteArray("\0\0\1\xB6", 4));
    return vop < 0 ? mpeg4Packet : mpeg4Packet.left(vop);
}

}  // namespace

class TestParseVideoSize : public QObject
{
    Q_OBJECT

private slots:
    void handMade_data();
    void handMade();
    void nullOutputs();
    void truncatedHandMadeSps_data();
    void truncatedHandMadeSps();
    void x264Sps_data();
    void x264Sps();
    void mpeg4Encoder_data();
    void mpeg4Encoder();
};

void TestParseVideoSize::handMade_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("timeResolution");

    // Results are 1 for H.264, 0 for MPEG-4 and -1 for failure. The -7 is the value handMade()
    // puts into the time resolution beforehand, so it marks rows where that output must stay
    // untouched.
    SpsSpec s;
    s.cropping = true;
    // In 4:2:0 one crop unit is two lines: 1088 - 4 * 2 = 1080.
    s.crop[3] = 4;
    QTest::newRow("1920x1080, bottom crop 4") << MakeSps(s) << 1 << 1920 << 1080 << -7;
    QTest::newRow("three-byte start code") << MakeSps(s).mid(1) << 1 << 1920 << 1080 << -7;
    // Two stray bytes and an access unit delimiter come first, so the reader has to search on for
    // the SPS.
    QTest::newRow("behind other bytes") << QByteArray("\x11\x22\0\0\1\x09\xF0", 7) + MakeSps(s) << 1 << 1920 << 1080
                                        << -7;
    SpsSpec interlaced;
    interlaced.frameMbsOnly = false;
    interlaced.widthMbs = 45;
    // 36 units of 32 lines give 1152; the crop of 2 below takes 2 * 4 lines off, leaving 1144.
    interlaced.heightUnits = 36;
    QTest::newRow("interlaced, 36 map units") << MakeSps(interlaced) << 1 << 720 << 1152 << -7;
    interlaced.cropping = true;
    interlaced.crop[3] = 2;  // 4 lines a unit when interlaced
    QTest::newRow("interlaced, cropped") << MakeSps(interlaced) << 1 << 720 << 1144 << -7;
    SpsSpec poc3;
    poc3.pocType = 3;
    QTest::newRow("POC type 3") << MakeSps(poc3) << -1 << 0 << 0 << -7;
    SpsSpec poc1;
    poc1.pocType = 1;
    // 255 is the largest cycle length H.264 allows; 256 must be refused although all its offsets
    // are present.
    poc1.pocCycle = 255;
    QTest::newRow("POC cycle of 255") << MakeSps(poc1) << 1 << 1920 << 1088 << -7;
    poc1.pocCycle = 256;
    QTest::newRow("POC cycle of 256") << MakeSps(poc1) << -1 << 0 << 0 << -7;
    SpsSpec high;
    high.profile = 100;
    high.scalingLists = true;
    high.widthMbs = 40;
    high.heightUnits = 23;
    high.cropping = true;
    // 40 * 16 - 4 * 2 = 632 across and 23 * 16 - 4 * 2 = 360 down.
    high.crop[1] = 4;
    high.crop[3] = 4;
    QTest::newRow("high profile, scaling lists") << MakeSps(high) << 1 << 632 << 360 << -7;
    SpsSpec yuv444 = high;
    yuv444.profile = 244;
    yuv444.chroma = 3;
    // Without subsampled chroma a crop unit is one pixel: 640 - 3 = 637 and 368 - 5 = 363.
    yuv444.crop[1] = 3;
    yuv444.crop[3] = 5;
    QTest::newRow("4:4:4, 12 scaling lists, crop in pixels") << MakeSps(yuv444) << 1 << 637 << 363 << -7;
    SpsSpec mono = high;
    mono.chroma = 0;
    mono.scalingLists = false;
    mono.crop[1] = 3;
    mono.crop[3] = 0;
    QTest::newRow("monochrome, crop in pixels") << MakeSps(mono) << 1 << 637 << 368 << -7;
    SpsSpec overCropped;
    overCropped.widthMbs = 1;
    overCropped.cropping = true;
    // Eight units of two pixels take away all 16 columns of the single macroblock, leaving no
    // width.
    overCropped.crop[0] = 8;
    QTest::newRow("crop larger than the picture") << MakeSps(overCropped) << -1 << 0 << 0 << -7;
    // The header is followed by 96 zero bits before the first 1, more than any 32-bit code may
    // have.
    QTest::newRow("Exp-Golomb code beyond 32 bits")
        << QByteArray("\0\0\0\1\x67\x42\0\x1E", 8) + QByteArray(12, '\0') + QByteArray("\xFF", 1) << -1 << 0 << 0
        << -7;
    // An IDR slice and another slice, neither of which carries a size.
    QTest::newRow("nothing found") << QByteArray("\0\0\0\1\x65\x88\x84\0\0\1\x41\x9A", 12) << -1 << 0 << 0 << -7;
    QTest::newRow("empty") << QByteArray() << -1 << 0 << 0 << -7;

    QTest::newRow("MPEG-4 352x288") << MakeMpeg4(352, 288, 30000) << 0 << 352 << 288 << 30000;
    // The first layer has no size fields, so the reader must go on to the second instead of giving
    // up.
    QTest::newRow("MPEG-4 binary-only layer, then a rectangular one")
        << MakeMpeg4(176, 144, 25, 1, true) << 0 << 176 << 144 << 25;
    QTest::newRow("MPEG-4 stuffing byte before the video object") << MakeMpeg4(720, 576, 25, 1, false, true) << 0
                                                                  << 720 << 576 << 25;
    QTest::newRow("MPEG-4 still texture object") << MakeMpeg4(352, 288, 25, 2) << -1 << 0 << 0 << -7;
    QTest::newRow("MPEG-4 picture before any layer")
        << QByteArray("\0\0\1\xB0\x08\0\0\1\xB6\x10\x20\x30\x40", 14) << -1 << 0 << 0 << -7;
}

void TestParseVideoSize::handMade()
{
    QFETCH(QByteArray, data);
    QFETCH(int, result);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, timeResolution);
    int w = 0, h = 0, t = -7;
    QCOMPARE(Parse(data, &w, &h, &t), result);
    if (result >= 0) {
        QCOMPARE(w, width);
        QCOMPARE(h, height);
    }
    // Compared on failure as well: a refused header must leave the time resolution alone. Width
    // and height are only checked after success.
    QCOMPARE(t, timeResolution);
}

void TestParseVideoSize::nullOutputs()
{
    SpsSpec s;
    const QByteArray sps = MakeSps(s);
    const auto *bytes = reinterpret_cast<const unsigned char *>(sps.constData());
    int w = 0, h = 0;
    // Data, width and height are required, and a null in any of them gives -1 even for a readable
    // header. The time resolution is optional, as the last call shows.
    QCOMPARE(ParseVideoSize(bytes, sps.size(), &w, nullptr, nullptr), -1);
    QCOMPARE(ParseVideoSize(bytes, sps.size(), nullptr, &h, nullptr), -1);
    QCOMPARE(ParseVideoSize(nullptr, sps.size(), &w, &h, nullptr), -1);
    QCOMPARE(ParseVideoSize(bytes, sps.size(), &w, &h, nullptr), 1);
}

void TestParseVideoSize::truncatedHandMadeSps_data()
{
    QTest::addColumn<QByteArray>("sps");
    QTest::addColumn<int>("needed");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    SpsSpec s;
    s.cropping = true;
    s.crop[3] = 4;
    int needed = 0;
    // A statement of its own, so `needed` is filled in before the row reads it.
    QByteArray sps = MakeSps(s, &needed);
    QTest::newRow("baseline, cropped") << sps << needed << 1920 << 1080;
    s.profile = 100;
    s.scalingLists = true;
    sps = MakeSps(s, &needed);
    QTest::newRow("high, scaling lists") << sps << needed << 1920 << 1080;
    s.pocType = 1;
    s.pocCycle = 40;
    sps = MakeSps(s, &needed);
    QTest::newRow("POC cycle") << sps << needed << 1920 << 1080;
}

// Every copy cut before the last size field fails; every longer one reads the size.
void TestParseVideoSize::truncatedHandMadeSps()
{
    QFETCH(QByteArray, sps);
    QFETCH(int, needed);
    QFETCH(int, width);
    QFETCH(int, height);
    for (int n = 0; n <= sps.size(); ++n) {
        // Cleared for every length, so a size from the previous round cannot pass for a new one.
        int w = 0, h = 0;
        const int r = Parse(sps.left(n), &w, &h, nullptr);
        if (n < needed) {
            QVERIFY2(r == -1, qPrintable(QString("length %1 gave %2").arg(n).arg(r)));
        } else {
            QVERIFY2(r == 1 && w == width && h == height, qPrintable(QString("length %1").arg(n)));
        }
    }
}

void TestParseVideoSize::x264Sps_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QByteArray>("pixelFormat");
    QTest::addColumn<QByteArray>("params");
    QTest::newRow("176x144") << 176 << 144 << QByteArray("yuv420p") << QByteArray();
    QTest::newRow("1920x1080, cropped") << 1920 << 1080 << QByteArray("yuv420p") << QByteArray();
    // Coded as 336x192, so both directions are cropped, by 6 pixels or 3 units each.
    QTest::newRow("330x186, cropped") << 330 << 186 << QByteArray("yuv420p") << QByteArray();
    QTest::newRow("2560x1440") << 2560 << 1440 << QByteArray("yuv420p") << QByteArray();
    QTest::newRow("interlaced 720x576") << 720 << 576 << QByteArray("yuv420p") << QByteArray("interlaced=1");
    // Interlaced heights round up to a multiple of 32: 276 becomes 288, and 12 lines are 3 units
    // of 4.
    QTest::newRow("interlaced 352x276, cropped") << 352 << 276 << QByteArray("yuv420p")
                                                 << QByteArray("interlaced=1");
    QTest::newRow("high, scaling matrices") << 640 << 360 << QByteArray("yuv420p")
                                            << QByteArray("8x8dct=1:cqm=jvt");
    // 4:2:2 halves the chroma only across, so a vertical crop unit is a single line here: 192 - 10
    // = 182.
    QTest::newRow("4:2:2, scaling matrices") << 320 << 182 << QByteArray("yuv422p")
                                             << QByteArray("8x8dct=1:cqm=jvt");
    QTest::newRow("4:4:4, odd size, scaling matrices") << 333 << 201 << QByteArray("yuv444p")
                                                       << QByteArray("8x8dct=1:cqm=jvt");
    QTest::newRow("pic order type 2") << 320 << 240 << QByteArray("yuv420p") << QByteArray("bframes=0:pic-struct=0");
}

void TestParseVideoSize::x264Sps()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QByteArray, pixelFormat);
    QFETCH(QByteArray, params);
    spruce_fixture::EncodeOptions o;
    o.width = width;
    o.height = height;
    o.pixelFormat = pixelFormat;
    o.x264Params = params;
    const QList<QByteArray> packets = spruce_fixture::EncodePackets(o);
    if (packets.isEmpty())
        QSKIP("libx264 is not available or refused the options");
    // libavcodec's decoder supplies the reference size; comparing it with the request first makes
    // sure the encoder kept the size asked for.
    int refW = 0, refH = 0;
    QVERIFY(spruce_fixture::DecodedSize("h264", packets.first(), &refW, &refH));
    QCOMPARE(refW, width);
    QCOMPARE(refH, height);

    int w = 0, h = 0, t = -7;
    QCOMPARE(Parse(packets.first(), &w, &h, &t), 1);
    QCOMPARE(w, refW);
    QCOMPARE(h, refH);
    QCOMPARE(t, -7);

    const QByteArray sps = spruce_fixture::FindNalUnit(packets.first(), 7);
    QVERIFY(sps.size() > 8);
    int failed = 0;
    bool read = false;
    for (int n = 0; n < sps.size(); ++n) {
        w = h = 0;
        const int r = Parse(sps.left(n), &w, &h, nullptr);
        QVERIFY2(r == -1 || (r == 1 && w == refW && h == refH), qPrintable(QString("length %1").arg(n)));
        // Once a cut copy is long enough to give the size, more bytes must not turn it back into a
        // failure.
        QVERIFY2(!(read && r == -1), "a longer copy failed where a shorter one was read");
        failed += r == -1;
        read = r == 1;
    }
    // Lengths 0 to 8 alone make nine failures, as the first eight bytes hold no size field.
    QVERIFY(failed >= 9);  // start code, header, profile, level and at least the first fields
}

void TestParseVideoSize::mpeg4Encoder_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("352x288") << 352 << 288;
    QTest::newRow("176x144") << 176 << 144;
    QTest::newRow("720x576") << 720 << 576;
    QTest::newRow("642x362") << 642 << 362;
    QTest::newRow("1280x720") << 1280 << 720;
}

void TestParseVideoSize::mpeg4Encoder()
{
    QFETCH(int, width);
    QFETCH(int, height);
    spruce_fixture::EncodeOptions o;
    o.encoder = "mpeg4";
    o.width = width;
    o.height = height;
    const QList<QByteArray> packets = spruce_fixture::EncodePackets(o);
    QVERIFY(!packets.isEmpty());
    int refW = 0, refH = 0;
    QVERIFY(spruce_fixture::DecodedSize("mpeg4", packets.first(), &refW, &refH));

    int w = 0, h = 0, t = -7;
    QCOMPARE(Parse(packets.first(), &w, &h, &t), 0);
    QCOMPARE(w, refW);
    QCOMPARE(h, refH);
    // The encoder writes its frame rate as the time resolution, so this output is set for MPEG-4,
    // unlike in the H.264 test.
    QCOMPARE(t, o.frameRate);

    const QByteArray headers = HeadersOf(packets.first());
    int failed = 0;
    for (int n = 0; n < headers.size(); ++n) {
        w = h = 0;
        const int r = Parse(headers.left(n), &w, &h, &t);
        // The headers may hold bytes after the size fields, so a shorter copy can already succeed,
        // but then only with the exact size.
        QVERIFY2(r == -1 || (r == 0 && w == refW && h == refH), qPrintable(QString("length %1").arg(n)));
        failed += r == -1;
    }
    QVERIFY(failed > 12);
}

QTEST_GUILESS_MAIN(TestParseVideoSize)
#include "tst_parsevideosize.moc"
