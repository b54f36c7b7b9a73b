// The RTP reassembly on hand-made packet sequences: order, refusals, wraps, discards, key frames and parameter
// sets, the frame rate and both outputs' reason codes.
#include "avfixture.h"
#include "framecollector.h"
#include "rtpbuilder.h"
#include "rtpdecframe.h"
#include "rtppacket.h"
#include "rtpstreamdec.h"
#include "rtpstreamreceiver.h"
#include "vdframe.h"

#include <QtTest>

#include <cstring>
#include <thread>
#include <vector>

using namespace rtp;

namespace {

// Each holds one NAL unit from its header byte on, without a start code, so it can be sent as an
// RTP payload as it is and be expected behind Sc() in a frame. initTestCase() fills both before
// the first test runs.
QByteArray g_sps;  // 176x144, from libx264
QByteArray g_pps;

// A clock that stands still, so that keyFrameHeader() can work out the packed time in a frame's
// header from this same function.
SpruceLocalTime FixedTime()
{
    SpruceLocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 4;
    t.hour = 5;
    t.minute = 6;
    t.second = 7;
    return t;
}

// The receiver with a collector on its output, for the tests that look at delivered frames. The
// receiver is built with a pointer to `out`, so `out` has to be declared first: members are built
// in that order and destroyed in reverse, which keeps the pointer good for the receiver's whole
// life.
struct Stream
{
    Stream() : receiver(&out) { receiver.frameWriter()->setClock(&FixedTime); }

    // Hands over one packet and returns the answer of deliverFrames(). The bytes are a copy that
    // goes when the call returns, so a frame that comes out on a later packet cannot depend on it.
    // An empty array goes in as a null pointer with length 0. packetIndex moves on only after the
    // call, so a frame delivered during it still sees the index of this packet.
    int send(const QByteArray &packet)
    {
        std::vector<unsigned char> bytes(packet.begin(), packet.end());
        CRTPPacket p(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()));
        const int r = receiver.deliverFrames(&p);
        ++out.packetIndex;
        return r;
    }

    FrameCollector out;
    CRtpStreamReceiver receiver;
};

// Feeds the decoder alone, with no receiver to take frames out. They wait inside until the test
// asks for them, which lets the reason codes be read one call at a time. The `wait` flag that
// inputData() wants is not looked at.
int Feed(CRtpStreamDec &dec, const QByteArray &packet)
{
    std::vector<unsigned char> bytes(packet.begin(), packet.end());
    CRTPPacket p(bytes.data(), int(bytes.size()));
    bool wait = false;
    return dec.inputData(int(bytes.size()), &p, &wait);
}

// One P slice a frame, `count` frames from `seq` and `ts` on.
QList<QByteArray> Slices(int seq, quint32 ts, int count, quint32 step, bool marker = true)
{
    // Both counters wrap as they do in RTP: the mask cuts the sequence number to 16 bits, so 65530
    // + 6 becomes 0, and the timestamp is 32-bit unsigned arithmetic. The slice is made from
    // char(i), so neighbouring frames differ but frames 0 and 256 carry the same bytes.
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i)
        out << Packet((seq + i) & 0xFFFF, ts + quint32(i) * step, marker, Slice(char(i)));
    return out;
}

}  // namespace

class TestRtpStreamDec : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sequences_data();
    void sequences();
    void keyFrameHeader();
    void frameRate_data();
    void frameRate();
    void repeatedTimestamps();
    void vdFrameCodes_data();
    void vdFrameCodes();
    void plainFrameCodes_data();
    void plainFrameCodes();
    void oversizedParameterSets();
    void oversizeFrames_data();
    void oversizeFrames();
    void streamsOnThreads();
};

void TestRtpStreamDec::initTestCase()
{
    spruce_fixture::EncodeOptions o;
    const QList<QByteArray> packets = spruce_fixture::EncodePackets(o);
    QVERIFY(!packets.isEmpty());
    // NAL unit type 7 is the SPS and 8 the PPS; mid(3) drops the three bytes in front of the
    // header byte. If either is missing the check below fails, and Qt Test then runs none of the
    // test functions, which could not build a key frame without them.
    g_sps = spruce_fixture::FindNalUnit(packets.first(), 7).mid(3);
    g_pps = spruce_fixture::FindNalUnit(packets.first(), 8).mid(3);
    QVERIFY(!g_sps.isEmpty() && !g_pps.isEmpty());
}

// A frame comes out only when a packet of a later timestamp arrives, so the last timestamp a row
// sends has no entry in `frames`. In `types`, 1 is a key frame and 3 another frame.
void TestRtpStreamDec::sequences_data()
{
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<QList<int>>("results");    // of each packet; empty: all 0
    QTest::addColumn<QList<int>>("delivered");  // frames out after each packet; empty: not checked
    QTest::addColumn<QList<QByteArray>>("frames");  // data behind each frame's header
    QTest::addColumn<QList<int>>("types");

    const QByteArray sei("\x06\x05\x02\xAB\xCD\x80", 6);

    // The payloads are FU-A fragments: 0x5C is type 28 with the NRI bits 0x40, then 0x81 marks the
    // start, 0x01 the middle and 0x41 the end of a unit of type 1. The rebuilt header is 0x40 | 1
    // = 0x41, followed by the bytes 01 02 03 in sequence order.
    QTest::newRow("3, 1, 2 come out in order once the next timestamp starts")
        << QList<QByteArray>{Packet(3, 1000, true, QByteArray("\x5C\x41\x03", 3)),
                             Packet(1, 1000, false, QByteArray("\x5C\x81\x01", 3)),
                             Packet(2, 1000, false, QByteArray("\x5C\x01\x02", 3)),
                             Packet(4, 4600, false, Slice('x'))}
        << QList<int>{} << QList<int>{0, 0, 0, 1} << QList<QByteArray>{Sc() + QByteArray("\x41\x01\x02\x03", 4)}
        << QList<int>{3};

    // Packet 2 sends out frame 'a', which makes 1 the last sequence number taken. From then on 0
    // and 1 are refused with -1. The second copy of 2 is still waiting to be taken, so it answers
    // 0, but it adds no second slice to frame 'b'.
    QTest::newRow("older than the last frame taken, duplicates, the last packet taken again")
        << QList<QByteArray>{Packet(1, 0, true, Slice('a')), Packet(2, 3600, true, Slice('b')),
                             Packet(0, 7200, true, Slice('z')), Packet(2, 3600, true, Slice('b')),
                             Packet(1, 0, true, Slice('a')), Packet(3, 7200, true, Slice('c'))}
        << QList<int>{0, 0, -1, 0, -1, 0} << QList<int>{0, 1, 1, 1, 1, 2}
        << QList<QByteArray>{Sc() + Slice('a'), Sc() + Slice('b')} << QList<int>{3, 3};

    // Both packets are cut off inside their headers. Two CSRCs would need 12 + 8 = 20 bytes where
    // there are 12, and the extension announces 5 words, 20 bytes, with nothing behind its length.
    // Sequence numbers 1 and 2 are accepted afterwards, so a refused packet leaves no trace in the
    // order.
    QByteArray csrcs = Packet(2, 3600, true, QByteArray());
    csrcs[0] = char(0x82);  // two CSRCs that are not there
    QByteArray extension = Packet(2, 3600, true, QByteArray("\0\0\0\x05", 4));
    extension[0] = char(0x90);
    QTest::newRow("under 12 bytes, and shorter than its own header")
        << QList<QByteArray>{Packet(1, 0, true, Slice('a')).left(11), csrcs, extension, Packet(1, 0, true, Slice('a')),
                             Packet(2, 3600, true, Slice('b'))}
        << QList<int>{-2, -2, -2, 0, 0} << QList<int>{0, 0, 0, 0, 1} << QList<QByteArray>{Sc() + Slice('a')}
        << QList<int>{3};

    // Across the sequence wrap and on to where the wrap is settled (10001 to 19999).
    QList<QByteArray> seqWrap = Slices(65530, 0, 10030, 3000);
    // Six packets, 65530 to 65535, lie before the wrap and the others run from 0 to 10023, well
    // past 10001. The loop stops one short because the last frame has no later timestamp to bring
    // it out.
    QList<int> seqTypes;
    QList<QByteArray> seqFrames;
    for (int i = 0; i < seqWrap.size() - 1; ++i) {
        seqFrames << Sc() + Slice(char(i));
        seqTypes << 3;
    }
    QTest::newRow("sequence wrap") << seqWrap << QList<int>{} << QList<int>{} << seqFrames << seqTypes;

    // The steps are one second of the 90 kHz clock. The counter has 967296 ticks left before 2^32,
    // so slice 10 is the last below it and slice 11 starts again at 22704. A smaller timestamp
    // must still count as a later one here.
    QList<QByteArray> tmWrap = Slices(1, 4294000000u, 40, 90000);
    QList<QByteArray> tmFrames;
    QList<int> tmTypes;
    for (int i = 0; i < tmWrap.size() - 1; ++i) {
        tmFrames << Sc() + Slice(char(i));
        tmTypes << 3;
    }
    QTest::newRow("timestamp wrap") << tmWrap << QList<int>{} << QList<int>{} << tmFrames << tmTypes;

    // A key frame, a frame that lost a packet, 64 frames behind it, then a key frame again.
    QList<QByteArray> stall{Packet(1, 0, false, g_sps), Packet(2, 0, false, g_pps), Packet(3, 0, false, Idr('A')),
                            Packet(5, 3600, true, Slice('B'))};
    // Sequence number 4 never comes, so the frame at 5 does not follow on from 3 and blocks
    // everything behind it. The count therefore stays at 1 through all 70 slices, both while the
    // frame blocks and after its discard, since slices cannot be decoded without the lost one.
    QList<int> stallDelivered{0, 0, 0, 1};
    for (int i = 0; i < 70; ++i) {
        stall << Packet(6 + i, 7200 + 3600 * quint32(i), true, Slice(char(i)));
        stallDelivered << 1;
    }
    // This key frame brings no parameter sets of its own; the stored SPS and PPS of the first one
    // are put in front of it. It comes out when 78 starts the next timestamp, and 'n' follows on
    // 79.
    stall << Packet(76, 7200 + 3600 * 70, false, Fu(5, true, false, "K1"))
          << Packet(77, 7200 + 3600 * 70, true, Fu(5, false, true, "K2"))
          << Packet(78, 7200 + 3600 * 71, true, Slice('n')) << Packet(79, 7200 + 3600 * 72, true, Slice('o'));
    stallDelivered << 1 << 1 << 2 << 3;
    QTest::newRow("a lost packet stalls until the 65th frame; then a key frame")
        << stall << QList<int>{} << stallDelivered
        << QList<QByteArray>{Sc() + g_sps + Sc() + g_pps + Sc() + Idr('A'),
                             Sc() + g_sps + Sc() + g_pps + Sc() + QByteArray("\x65K1K2"), Sc() + Slice('n')}
        << QList<int>{1, 1, 3};

    // No packet in this row has the marker set. A new timestamp whose sequence number follows on
    // directly is enough to close the frame before it, here on packets 6 and 7.
    QTest::newRow("SPS, PPS, SEI and an FU-A IDR; the next frame has no parameter sets")
        << QList<QByteArray>{Packet(1, 0, false, g_sps), Packet(2, 0, false, g_pps), Packet(3, 0, false, sei),
                             Packet(4, 0, false, Fu(5, true, false, "ab")), Packet(5, 0, false, Fu(5, false, true, "cd")),
                             Packet(6, 3600, false, Slice('p')), Packet(7, 7200, false, Slice('q'))}
        << QList<int>{} << QList<int>{0, 0, 0, 0, 0, 1, 2}
        << QList<QByteArray>{Sc() + g_sps + Sc() + g_pps + Sc() + sei + Sc() + QByteArray("\x65" "abcd"),
                             Sc() + Slice('p')}
        << QList<int>{1, 3};

    // The count is still 0 after packet 3 has started a new timestamp, so SPS and PPS alone make
    // no frame. They reappear in front of the IDR that was sent under 3600.
    QTest::newRow("parameter sets under a timestamp of their own are stored, that frame dropped")
        << QList<QByteArray>{Packet(1, 0, false, g_sps), Packet(2, 0, false, g_pps),
                             Packet(3, 3600, false, Fu(5, true, false, "ab")),
                             Packet(4, 3600, true, Fu(5, false, true, "cd")), Packet(5, 7200, true, Slice('p'))}
        << QList<int>{} << QList<int>{0, 0, 0, 0, 1}
        << QList<QByteArray>{Sc() + g_sps + Sc() + g_pps + Sc() + QByteArray("\x65" "abcd")} << QList<int>{1};

    QTest::newRow("SPS and PPS in a STAP-A, an IDR as a single unit")
        << QList<QByteArray>{Packet(1, 0, false, Stap({g_sps, g_pps})), Packet(2, 0, true, Idr('i')),
                             Packet(3, 3600, true, Slice('p')), Packet(4, 7200, true, Slice('q'))}
        << QList<int>{} << QList<int>{0, 0, 1, 2}
        << QList<QByteArray>{Sc() + g_sps + Sc() + g_pps + Sc() + Idr('i'), Sc() + Slice('p')}
        << QList<int>{1, 3};

    QTest::newRow("SPS, PPS, SEI and the IDR in one STAP-A")
        << QList<QByteArray>{Packet(1, 0, true, Stap({g_sps, g_pps, sei, Idr('i')})), Packet(2, 3600, true, Slice('p'))}
        << QList<int>{} << QList<int>{0, 1}
        << QList<QByteArray>{Sc() + g_sps + Sc() + g_pps + Sc() + sei + Sc() + Idr('i')} << QList<int>{1};

    // The SEI shares its timestamp with slice 'p', yet that frame comes out as the slice alone.
    // The two fragments are joined to one unit with the header 0x06 and held back until the IDR at
    // 3600, where the unit stands between the PPS and the IDR.
    QTest::newRow("an SEI in FU-A fragments is kept whole for the next IDR")
        << QList<QByteArray>{Packet(1, 0, false, Fu(6, true, false, "s1")), Packet(2, 0, false, Fu(6, false, true, "s2")),
                             Packet(3, 0, true, Slice('p')), Packet(4, 3600, false, g_sps),
                             Packet(5, 3600, false, g_pps), Packet(6, 3600, false, Fu(5, true, false, "ab")),
                             Packet(7, 3600, true, Fu(5, false, true, "cd")), Packet(8, 7200, true, Slice('q'))}
        << QList<int>{} << QList<int>{0, 0, 0, 1, 1, 1, 1, 2}
        << QList<QByteArray>{Sc() + Slice('p'),
                             Sc() + g_sps + Sc() + g_pps + Sc() + QByteArray("\x06s1s2") + Sc() + QByteArray("\x65" "abcd")}
        << QList<int>{3, 1};

    // The second size field says 0x0020, 32 bytes, with 2 left. The unit read before it is kept
    // and the packet still counts in the sequence, so the frame is delivered with slice 'a'.
    QTest::newRow("a STAP-A size beyond the packet ends the packet")
        << QList<QByteArray>{Packet(1, 0, true, Stap({Slice('a')}) + QByteArray("\x00\x20\x41\x01", 4)),
                             Packet(2, 3600, true, Slice('b'))}
        << QList<int>{} << QList<int>{0, 1} << QList<QByteArray>{Sc() + Slice('a')} << QList<int>{3};

    // 0x7C is an FU-A indicator with no FU header behind it. The packet adds no data but fills
    // sequence number 1, so the frame is not taken for one with a gap.
    QTest::newRow("an FU-A of one byte is ignored")
        << QList<QByteArray>{Packet(1, 0, false, QByteArray("\x7C", 1)), Packet(2, 0, true, Slice('a')),
                             Packet(3, 3600, true, Slice('b'))}
        << QList<int>{} << QList<int>{0, 0, 1} << QList<QByteArray>{Sc() + Slice('a')} << QList<int>{3};

    // The last argument is the payload type, 8 here. No start code is put in front and no NAL
    // header is read; the payloads of one timestamp are simply joined.
    QTest::newRow("payload types below 96 are copied as they stand")
        << QList<QByteArray>{Packet(1, 0, false, "abc", 8), Packet(2, 0, true, "def", 8), Packet(3, 160, true, "g", 8)}
        << QList<int>{} << QList<int>{0, 0, 1} << QList<QByteArray>{"abcdef"} << QList<int>{3};
}

void TestRtpStreamDec::sequences()
{
    QFETCH(QList<QByteArray>, packets);
    QFETCH(QList<int>, results);
    QFETCH(QList<int>, delivered);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QList<int>, types);
    Stream s;
    for (int i = 0; i < packets.size(); ++i) {
        const int r = s.send(packets[i]);
        QVERIFY2(r == (results.isEmpty() ? 0 : results[i]), qPrintable(QString("packet %1 gave %2").arg(i).arg(r)));
        if (!delivered.isEmpty())
            QVERIFY2(s.out.frames.size() == delivered[i],
                     qPrintable(QString("after packet %1: %2 frames").arg(i).arg(s.out.frames.size())));
    }
    QCOMPARE(s.out.badPieces, 0);
    QCOMPARE(s.out.frames.size(), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        QCOMPARE(s.out.frames[i].type, types[i]);
        // Compared by hand so that a failure prints the frame's index and both byte strings in
        // hex.
        if (s.out.frames[i].data() != frames[i])
            QFAIL(qPrintable(QString("frame %1: %2, expected %3")
                                 .arg(i)
                                 .arg(QString(s.out.frames[i].data().toHex(' ')))
                                 .arg(QString(frames[i].toHex(' ')))));
    }
}

void TestRtpStreamDec::keyFrameHeader()
{
    Stream s;
    s.send(Packet(1, 0, false, g_sps));
    s.send(Packet(2, 0, false, g_pps));
    s.send(Packet(3, 0, true, Idr('i')));
    s.send(Packet(4, 3600, true, Slice('p')));
    s.send(Packet(5, 7200, true, Slice('q')));
    QCOMPARE(s.out.frames.size(), 2);
    // With only three timestamps sent no rate has been measured yet, so the header carries 25, the
    // value before the first measurement. The 16 bytes end with the packed time at offset 8 and
    // the length at 12; the length leaves out the header itself.
    const QByteArray key = s.out.frames[0].bytes;
    QCOMPARE(key.left(8), QByteArray("\0\0\1\xFD\x02\x19\x16\x12", 8));  // 176 / 8, 144 / 8, 25 frames/s
    quint32 time = 0, length = 0;
    std::memcpy(&time, key.constData() + 8, 4);
    std::memcpy(&length, key.constData() + 12, 4);
    QCOMPARE(time, CVdFrame::PackTime(FixedTime()));
    QCOMPARE(int(length), key.size() - 16);
    const QByteArray other = s.out.frames[1].bytes;
    QCOMPARE(other.left(8), QByteArray("\0\0\1\xFC\x07\0\0\0", 8));
    QCOMPARE(s.receiver.decoder()->width(), 176);
    QCOMPARE(s.receiver.decoder()->height(), 144);
}

// The rate is 90000 divided by the timestamp step: 3000 gives 30 and 3600 gives 25. A step of 7200
// gives 12.5, which is rounded up to 13. A step of 1800 would be 50, which is not taken over, so
// the rate before it stays.
void TestRtpStreamDec::frameRate_data()
{
    QTest::addColumn<int>("firstStep");
    QTest::addColumn<int>("secondStep");
    QTest::addColumn<int>("firstRate");
    QTest::addColumn<int>("secondRate");
    QTest::newRow("30, then 25") << 3000 << 3600 << 30 << 25;
    QTest::newRow("25, then 30") << 3600 << 3000 << 25 << 30;
    QTest::newRow("30, then 50 is refused") << 3000 << 1800 << 30 << 30;
    QTest::newRow("12.5, then 1 per second") << 7200 << 90000 << 13 << 1;
}

void TestRtpStreamDec::frameRate()
{
    QFETCH(int, firstStep);
    QFETCH(int, secondStep);
    QFETCH(int, firstRate);
    QFETCH(int, secondRate);
    Stream s;
    // The first frame taken starts the count; the eleventh ends ten intervals.
    for (const QByteArray &p : Slices(1, 0, 12, quint32(firstStep)))
        s.send(p);
    QCOMPARE(s.receiver.decoder()->frameRate(), firstRate);
    // The timestamp of the twelfth slice, so the second run goes on one new step later and without
    // a gap in the sequence. Its 21 slices leave room for ten intervals that lie wholly in the new
    // step. Of the 33 slices sent the last one waits, which makes 32 frames.
    const quint32 base = 11 * quint32(firstStep);
    for (const QByteArray &p : Slices(13, base + quint32(secondStep), 21, quint32(secondStep)))
        s.send(p);
    QCOMPARE(s.out.frames.size(), 32);
    QCOMPARE(s.receiver.decoder()->frameRate(), secondRate);
    QCOMPARE(int(uint8_t(s.out.frames.last().bytes[3])), 0xFC);
}

void TestRtpStreamDec::repeatedTimestamps()
{
    Stream s;
    for (const QByteArray &p : Slices(1, 0, 12, 3000))
        s.send(p);
    QCOMPARE(s.receiver.decoder()->frameRate(), 30);
    // Many packets of one timestamp are one frame; the rate is neither divided by 0 nor changed.
    for (int i = 0; i < 30; ++i)
        s.send(Packet(13 + i, 40000, true, Slice(char(i))));
    for (const QByteArray &p : Slices(43, 43600, 12, 0))
        s.send(p);
    // Closes the frame at 43600. Eleven frames came from the first run, then its twelfth, the 30
    // slices at 40000 and the 12 at 43600 make 14. All these packets carry the marker, yet those
    // of one timestamp stay together: the marker alone does not end a frame.
    s.send(Packet(55, 50000, true, Slice('z')));
    QCOMPARE(s.receiver.decoder()->frameRate(), 30);
    QCOMPARE(s.out.frames.size(), 14);
    QCOMPARE(s.out.frames[12].data().count(Sc()), 30);
    QCOMPARE(s.out.frames[13].data().count(Sc()), 12);
}

// The codes are the answers of successive GetVideoVdFrame() calls after all packets are in; 0
// means a frame was given. This output wants a later frame behind the one it gives, so a complete
// frame on its own answers 8.
void TestRtpStreamDec::vdFrameCodes_data()
{
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<QList<int>>("codes");
    QTest::newRow("nothing waiting") << QList<QByteArray>{} << QList<int>{1};
    QTest::newRow("only one frame") << QList<QByteArray>{Packet(1, 0, true, Slice('a'))} << QList<int>{8};
    QTest::newRow("no marker, no next frame")
        << QList<QByteArray>{Packet(1, 0, false, Fu(1, true, false, "a"))} << QList<int>{9};
    QTest::newRow("no marker, the next frame does not follow on")
        << QList<QByteArray>{Packet(1, 0, false, Fu(1, true, false, "a")), Packet(3, 3600, true, Slice('b'))}
        << QList<int>{4};
    // The frame holds only the start of its unit and has no marker, but packet 2 follows on from
    // 1, so nothing can be missing between them and the frame is given as it is. Frame 'b' is then
    // alone and answers 8.
    QTest::newRow("no marker, the next frame follows on")
        << QList<QByteArray>{Packet(1, 0, false, Fu(1, true, false, "a")), Packet(2, 3600, true, Slice('b'))}
        << QList<int>{0, 8};
    QTest::newRow("a packet missing")
        << QList<QByteArray>{Packet(1, 0, false, Fu(1, true, false, "a")), Packet(3, 0, true, Fu(1, false, true, "c")),
                             Packet(4, 3600, true, Slice('b'))}
        << QList<int>{5};
    // Taking 'a' sets the last sequence number to 1, and 'b' at 3 leaves 2 open. Frame 'c' is
    // needed behind it, otherwise the answer would be 8 for a single frame instead of 3.
    QTest::newRow("not right after the last one taken")
        << QList<QByteArray>{Packet(1, 0, true, Slice('a')), Packet(3, 3600, true, Slice('b')),
                             Packet(4, 7200, true, Slice('c'))}
        << QList<int>{0, 3};
}

void TestRtpStreamDec::vdFrameCodes()
{
    QFETCH(QList<QByteArray>, packets);
    QFETCH(QList<int>, codes);
    CRtpStreamDec dec;
    for (const QByteArray &p : packets)
        QCOMPARE(Feed(dec, p), 0);
    for (int expected : codes) {
        CVdFrame frame;
        QCOMPARE(dec.GetVideoVdFrame(&frame), expected);
    }
}

// Unlike the other output, getVideoFrame() gives the last waiting frame too and insists on the
// marker: a next packet that follows on does not replace it and the answer is 4. Times count from
// the first frame taken, so 4600 - 1000 = 3600 ticks are 40000 microseconds.
void TestRtpStreamDec::plainFrameCodes_data()
{
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QList<qint64>>("times");
    QTest::newRow("nothing waiting") << QList<QByteArray>{} << QList<int>{1} << QList<qint64>{};
    QTest::newRow("two frames, no wait for a later one")
        << QList<QByteArray>{Packet(1, 1000, true, Slice('a')), Packet(2, 4600, true, Slice('b'))}
        << QList<int>{0, 0, 1} << QList<qint64>{0, 40000};
    QTest::newRow("no marker") << QList<QByteArray>{Packet(1, 0, false, Fu(1, true, false, "a")),
                                                    Packet(2, 3600, true, Slice('b'))}
                               << QList<int>{4} << QList<qint64>{};
    QTest::newRow("a packet missing")
        << QList<QByteArray>{Packet(1, 0, false, Fu(1, true, false, "a")), Packet(3, 0, true, Fu(1, false, true, "c"))}
        << QList<int>{5} << QList<qint64>{};
    QTest::newRow("not right after the last one taken")
        << QList<QByteArray>{Packet(1, 0, true, Slice('a')), Packet(3, 3600, true, Slice('b'))} << QList<int>{0, 3}
        << QList<qint64>{0};
}

void TestRtpStreamDec::plainFrameCodes()
{
    QFETCH(QList<QByteArray>, packets);
    QFETCH(QList<int>, codes);
    QFETCH(QList<qint64>, times);
    CRtpStreamDec dec;
    for (const QByteArray &p : packets)
        QCOMPARE(Feed(dec, p), 0);
    // Counts the frames given and serves as index into `times` and `packets`. This works because
    // in rows with a 0 each frame is one packet and its slices are named 'a', 'b' and so on in
    // order.
    int taken = 0;
    for (int expected : codes) {
        CRtpDecFrame frame;
        QCOMPARE(dec.getVideoFrame(&frame), expected);
        if (expected == 0) {
            QCOMPARE(frame.timeUs(), times[taken]);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame.buffer()), frame.length()),
                     Sc() + Slice(char('a' + taken)));
            const QByteArray &sent = packets[taken];
            // Bytes 4 to 7 of the RTP header hold the timestamp, highest byte first: 00 00 11 F8
            // is 4600.
            QCOMPARE(frame.rtpTime(), quint32(uint8_t(sent[4])) << 24 | quint32(uint8_t(sent[5])) << 16 |
                                          quint32(uint8_t(sent[6])) << 8 | uint8_t(sent[7]));
            ++taken;
        }
    }
}

void TestRtpStreamDec::oversizedParameterSets()
{
    Stream s;
    s.send(Packet(1, 0, false, g_sps));
    s.send(Packet(2, 0, false, g_pps));
    // An SPS beyond the 124 bytes the parse buffer holds and a PPS beyond 1024 bytes are not stored.
    s.send(Packet(3, 3600, false, g_sps + QByteArray(200, '\x55')));
    s.send(Packet(4, 3600, false, g_pps + QByteArray(1100, '\x55')));
    s.send(Packet(5, 3600, true, Idr('i')));
    s.send(Packet(6, 7200, true, Slice('p')));
    // Both oversized units begin with the bytes of the stored ones, so the lengths tell them
    // apart: the earlier sets stay in force. The key frame below carries them and shows no byte of
    // the refused units.
    QCOMPARE(s.receiver.decoder()->spsLen(), g_sps.size());
    QCOMPARE(s.receiver.decoder()->ppsLen(), g_pps.size());
    QCOMPARE(s.out.frames.size(), 1);
    QCOMPARE(s.out.frames[0].data(), Sc() + g_sps + Sc() + g_pps + Sc() + Idr('i'));
}

void TestRtpStreamDec::oversizeFrames_data()
{
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("payload");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("200,000 packets on one timestamp") << 200000 << 8 << true;
    QTest::newRow("one packet over the packet bound") << CRtpStreamDec::MaxFramePackets + 1 << 8 << true;
    // The cast hands over a plain int, the type of the column.
    QTest::newRow("at the packet bound") << int(CRtpStreamDec::MaxFramePackets) << 8 << false;
    // 3200 packets of 1400 bytes are 4,480,000 bytes and 1500 are 2,100,000, so the two rows stand
    // on either side of the byte bound.
    QTest::newRow("over the byte bound") << 3200 << 1400 << true;
    QTest::newRow("a large frame under the byte bound") << 1500 << 1400 << false;
}

// A device with a stuck timestamp: the frame it never ends is dropped without the packets piling up, and the
// key frame on the next timestamp comes through.
void TestRtpStreamDec::oversizeFrames()
{
    QFETCH(int, packets);
    QFETCH(int, payload);
    QFETCH(bool, dropped);
    Stream s;
    // The counter belongs to the whole process and other tests raise it too, so only the
    // difference is compared.
    const unsigned discardedBefore = g_uiFrameEraseTime.load();
    s.send(Packet(1, 0, true, Fu(5, true, true, "a")));
    const QByteArray data(payload, '\x5A');
    int seq = 2;
    int mostWaiting = 0;
    for (int i = 0; i < packets; ++i, ++seq) {
        const bool end = i == packets - 1;
        // One FU-A unit spread over the whole row under a single timestamp: the first packet
        // carries the start bit, the last the end bit and the marker. With 200,000 packets the
        // sequence number wraps three times, and each packet is still answered with 0, also after
        // the drop.
        QCOMPARE(s.send(Packet(seq & 0xFFFF, 3600, end, Fu(5, i == 0, end, data))), 0);
        if (i % 1000 == 0)
            mostWaiting = qMax(mostWaiting, s.receiver.decoder()->waitingPackets());
    }
    QVERIFY2(mostWaiting <= CRtpStreamDec::MaxFramePackets + 1, qPrintable(QString::number(mostWaiting)));
    QVERIFY(s.receiver.decoder()->waitingPackets() <= CRtpStreamDec::MaxFramePackets);
    s.send(Packet(seq++ & 0xFFFF, 7200, true, Fu(5, true, true, "k")));
    s.send(Packet(seq++ & 0xFFFF, 10800, true, Slice('p')));
    QCOMPARE(s.out.badPieces, 0);
    QCOMPARE(s.receiver.decoder()->oversizeDrops(), dropped ? 1u : 0u);
    QCOMPARE(g_uiFrameEraseTime.load(), discardedBefore + (dropped ? 1 : 0));
    // Frame 'a' and key frame 'k' come out in each row, the large one between them only when it
    // kept within the bounds. Slice 'p' has nothing behind it and is the one packet left waiting
    // at the end.
    QCOMPARE(s.out.frames.size(), dropped ? 2 : 3);
    if (!dropped)
        QVERIFY(s.out.frames[1].data().size() > packets * payload);
    QCOMPARE(s.out.frames.last().type, 1);
    QVERIFY(s.out.frames.last().data().endsWith(QByteArray("\0\0\0\1\x65k", 6)));
    QCOMPARE(s.receiver.decoder()->waitingPackets(), 1);
}

// Each stream on its own thread, as the SDK delivers them: they share only the pool and the discard counter.
void TestRtpStreamDec::streamsOnThreads()
{
    const unsigned discardedBefore = g_uiFrameEraseTime.load();
    const int threads = 4;
    // Each worker writes only its own element and the vector is not resized, so no lock is needed.
    // The numbers are read after the join.
    std::vector<int> delivered(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the worker starts.
        // Index 100 of the list is sequence number 101, the slice with index 97, which leaves 97
        // slices in front of the gap.
        workers.emplace_back([t, &delivered] {
            Stream s;
            QList<QByteArray> packets{Packet(1, 0, false, g_sps), Packet(2, 0, false, g_pps),
                                      Packet(3, 0, true, Idr(char(t)))};
            packets << Slices(4, 3600, 300, 3600);
            packets.removeAt(100);  // a lost packet: 64 frames later the frame behind it is discarded
            for (int i = 0; i < 3; ++i)
                packets << Packet(304 + 2 * i, 3600 * quint32(301 + i), false, g_sps)
                        << Packet(305 + 2 * i, 3600 * quint32(301 + i), true, Idr(char(i)));
            for (const QByteArray &p : packets)
                s.send(p);
            delivered[size_t(t)] = s.out.frames.size();
        });
    }
    for (std::thread &w : workers)
        w.join();
    // The key frame and 97 frames before the gap; after the discard the key frames but the last.
    for (int t = 0; t < threads; ++t)
        QCOMPARE(delivered[size_t(t)], 1 + 97 + 2);
    // Each stream discards exactly once, so a lost update between the threads would show as a
    // smaller sum.
    QCOMPARE(g_uiFrameEraseTime.load(), discardedBefore + threads);
}

QTEST_GUILESS_MAIN(TestRtpStreamDec)
#include "tst_rtpstreamdec.moc"
