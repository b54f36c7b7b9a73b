// The plain frame buffer: its checks and texts, payloads to Annex-B, parameter sets in front of an IDR picture,
// and copies.
#include "outputcapture.h"
#include "rtpdecframe.h"

#include <QtTest>

namespace {

// The low five bits of the first byte give the NAL type: 0x67 & 0x1F is 7 (SPS), and 0x68 below
// gives 8 (PPS). The length must be passed, because one found by strlen would stop at the zero
// byte after two bytes.
const QByteArray Sps("\x67\x42\x00\x1E\xAB", 5);
const QByteArray Pps("\x68\xCE\x3C\x80", 4);
const QByteArray Sc("\0\0\0\1", 4);

// Copies the bytes out, so the result stays valid when the frame is reset or written again.
QByteArray Contents(const CRtpDecFrame &f)
{
    return QByteArray(reinterpret_cast<const char *>(f.buffer()), f.length());
}

// Stores the sets in the frame without writing them to its contents. They appear there once a
// payload starts an IDR slice.
void UseParamSets(CRtpDecFrame &f)
{
    f.setSps(reinterpret_cast<const unsigned char *>(Sps.constData()), Sps.size());
    f.setPps(reinterpret_cast<const unsigned char *>(Pps.constData()), Pps.size());
}

// constData() of a null QByteArray is still a valid pointer, so a null payload has to be turned
// into nullptr by hand.
bool Push(CRtpDecFrame &f, const QByteArray &payload)
{
    return f.pushPayload(payload.isNull() ? nullptr : payload.constData(), payload.size());
}

}  // namespace

// Qt Test runs the private slots in order. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestRtpDecFrame : public QObject
{
    Q_OBJECT

private slots:
    void checks_data();
    void checks();
    void payloads_data();
    void payloads();
    void idrStartGetsParamSetsOncePerFrame();
    void paramSetsThatDoNotFit();
    void setDataAndReserve();
    void copyConstruction();
    void assignment();
};

void TestRtpDecFrame::checks_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("filled");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");
    // QByteArray() is null and QByteArray("") in the next row is not, though both have size 0.
    // With null data the length is 0 as well, so this text shows that the pointer is checked
    // before the length.
    QTest::newRow("data null") << 64 << 0 << QByteArray() << "pushData failed,data=NULL\n";
    QTest::newRow("length 0") << 64 << 0 << QByteArray("") << "pushData failed,length=0\n";
    QTest::newRow("no buffer") << 0 << 0 << QByteArray("\x41\x01", 2) << "pushData failed,_buffer=NULL\n";
    QTest::newRow("too few bytes left") << 64 << 60 << QByteArray(5, '\x41')
                                        << "pushData failed,remainCapacity=4,length=5\n";
    // 59 + 5 is exactly 64, the last length that pushData accepts. An empty text marks a push
    // expected to succeed.
    QTest::newRow("just fits") << 64 << 59 << QByteArray(5, '\x41') << QString();
}

// pushData and pushPayload check alike.
void TestRtpDecFrame::checks()
{
    QFETCH(int, capacity);
    QFETCH(int, filled);
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    {
        // The block ends this capture and frame before the pushPayload half makes its own, so
        // neither half sees the other's bytes.
        OutputCapture output;
        CRtpDecFrame f(capacity);
        // Pushing 0 bytes is itself refused with a text, which would spoil the comparison below,
        // so an unfilled frame skips it.
        if (filled)
            QVERIFY(f.pushData(QByteArray(filled, 'x').constData(), filled));
        const bool pushed = f.pushData(data.isNull() ? nullptr : data.constData(), data.size());
        QCOMPARE(pushed, text.isEmpty());
        QCOMPARE(output.texts(SpruceChannel::Stdout), text.isEmpty() ? QStringList() : QStringList{text});
        // A refused push leaves the length as it was.
        QCOMPARE(f.length(), pushed ? filled + data.size() : filled);
    }
    // A payload becomes more than its bytes: a start code in front.
    OutputCapture output;
    CRtpDecFrame f(capacity);
    if (filled)
        f.pushData(QByteArray(filled, 'x').constData(), filled);
    const bool pushed = f.pushPayload(data.isNull() ? nullptr : data.constData(), data.size());
    // The row with 60 bytes filled expects remainCapacity=4 here too, the room before a start
    // code: the bare payload is measured first, and the start code is not yet counted.
    if (!text.isEmpty()) {
        QVERIFY(!pushed);
        QCOMPARE(output.texts(SpruceChannel::Stdout), QStringList{text});
    } else {
        QVERIFY(!pushed);  // 59 + 4 + 5 is beyond 64
        // The payload passed the first check (5 bytes into 5), then the start code took four of
        // them: 64 - 59 - 4 = 1.
        QCOMPARE(output.texts(SpruceChannel::Stdout), QStringList{"pushData failed,remainCapacity=1,length=5\n"});
    }
    // In the "just fits" row the start code was already counted when the payload failed, so it has
    // to be taken back out.
    QCOMPARE(f.length(), filled);
}

void TestRtpDecFrame::payloads_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("text");
    QTest::newRow("single NAL unit") << QByteArray("\x41\x9A\x02", 3) << true << Sc + QByteArray("\x41\x9A\x02", 3)
                                     << QString();
    // 0x18 & 0x1F is 24, STAP-A. Then come 16-bit sizes with their units: 00 02 for 06 05, and 00
    // 03 for 41 9A 02. Both units get their own start code.
    QTest::newRow("STAP-A of two") << QByteArray("\x18\x00\x02\x06\x05\x00\x03\x41\x9A\x02", 10) << true
                                   << Sc + QByteArray("\x06\x05", 2) + Sc + QByteArray("\x41\x9A\x02", 3)
                                   << QString();
    // The first unit is intact, yet nothing is written: a bad size later in the aggregate undoes
    // the whole payload.
    QTest::newRow("STAP-A size beyond the payload")
        << QByteArray("\x18\x00\x02\x06\x05\x00\x09\x41\x9A\x02", 10) << false << QByteArray()
        << "pushPayload failed,STAP-A size=9,left=3\n";
    // 0x7C & 0x1F is 28, FU-A. The FU header 0x05 has neither start nor end bit, so the two header
    // bytes are dropped and the rest is appended bare, even to an empty frame.
    QTest::newRow("FU-A middle fragment") << QByteArray("\x7C\x05\x11\x22", 4) << true << QByteArray("\x11\x22", 2)
                                          << QString();
    // The NAL header is rebuilt from both bytes: (0x5C & 0xE0) | (0x81 & 0x1F) = 0x40 | 0x01 =
    // 0x41. Bit 0x80 of the second byte marks the start and brings the start code.
    QTest::newRow("FU-A start of a P slice") << QByteArray("\x5C\x81\x11", 3) << true
                                             << Sc + QByteArray("\x41\x11", 2) << QString();
    QTest::newRow("FU-A of one byte") << QByteArray("\x7C", 1) << false << QByteArray()
                                      << "pushPayload failed,FU-A length=1\n";
    // 0x19 is type 25. The payload is skipped with a text but the result is true, so a caller
    // can't tell from the result that nothing was written.
    QTest::newRow("unsupported type") << QByteArray("\x19\x00\x01", 3) << true << QByteArray()
                                      << "ignore unsupport type 25\n";
}

void TestRtpDecFrame::payloads()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, result);
    QFETCH(QByteArray, written);
    QFETCH(QString, text);
    OutputCapture output;
    CRtpDecFrame f(256);
    // The sets are stored in these rows too, yet no expected contents hold them, not even for the
    // middle fragment of type 5: it takes the start of an IDR slice to bring them in.
    UseParamSets(f);
    QCOMPARE(Push(f, payload), result);
    QCOMPARE(Contents(f), written);
    QCOMPARE(output.texts(SpruceChannel::Stdout), text.isEmpty() ? QStringList() : QStringList{text});
}

void TestRtpDecFrame::idrStartGetsParamSetsOncePerFrame()
{
    CRtpDecFrame f(256);
    UseParamSets(f);
    QVERIFY(f.needParamSets());
    // 0x85 is start bit plus type 5, so the header becomes 0x60 | 5 = 0x65. The next payload's
    // 0x45 is end bit plus type 5 and adds just its 0xCC.
    QVERIFY(Push(f, QByteArray("\x7C\x85\xAA\xBB", 4)));
    QVERIFY(Push(f, QByteArray("\x7C\x45\xCC", 3)));
    QVERIFY(Push(f, QByteArray("\x7C\x85\xDD", 3)));  // a second slice of the same picture
    QCOMPARE(Contents(f), Sc + Sps + Sc + Pps + Sc + QByteArray("\x65\xAA\xBB\xCC", 4) + Sc + QByteArray("\x65\xDD", 2));
    // reset() empties the frame and makes the sets due again, but keeps the stored ones.
    f.reset();
    QVERIFY(Push(f, QByteArray("\x7C\x85\xEE", 3)));
    QCOMPARE(Contents(f), Sc + Sps + Sc + Pps + Sc + QByteArray("\x65\xEE", 2));

    // A frame that brings its own SPS gets no stored one.
    f.reset();
    QVERIFY(Push(f, Sps));
    QVERIFY(Push(f, QByteArray("\x7C\x85\xEE", 3)));
    // The stored PPS stays out as well, although the frame brought just an SPS.
    QCOMPARE(Contents(f), Sc + Sps + Sc + QByteArray("\x65\xEE", 2));
}

void TestRtpDecFrame::paramSetsThatDoNotFit()
{
    OutputCapture output;
    // Start code and SPS take 9 of the 12 bytes, and the 3 left can't hold the 8 of start code and
    // PPS.
    CRtpDecFrame f(12);
    UseParamSets(f);
    QVERIFY(!Push(f, QByteArray("\x7C\x85\xAA", 3)));
    // No lone SPS stays behind, and the sets still count as due, so a later attempt starts from a
    // clean state.
    QCOMPARE(f.length(), 0);
    QVERIFY(f.needParamSets());
    QVERIFY(output.texts(SpruceChannel::Stdout).first().startsWith("pushData failed,remainCapacity="));
}

void TestRtpDecFrame::setDataAndReserve()
{
    OutputCapture output;
    CRtpDecFrame f;
    QVERIFY(!f.setData(nullptr, 3));
    QVERIFY(!f.setData("abc", 0));
    QCOMPARE(output.texts(SpruceChannel::Stdout),
             (QStringList{"setData failed, data=NULL\n", "setData failed,length=0\n"}));
    QVERIFY(f.setData("abc", 3));  // grows from nothing
    QCOMPARE(f.capacity(), 3);
    QCOMPARE(Contents(f), QByteArray("abc"));
    QVERIFY(f.reserve(2));
    QCOMPARE(Contents(f), QByteArray("abc"));  // no smaller buffer, contents kept
    QVERIFY(f.reserve(100));
    QCOMPARE(f.capacity(), 100);
    // Growing the buffer drops the contents, unlike the reserve(2) above that had nothing to do.
    QCOMPARE(f.length(), 0);
    QVERIFY(f.pushData("xy", 2));
    // setData replaces "xy" rather than appending to it, and keeps the larger buffer.
    QVERIFY(f.setData("0123456789", 10));
    QCOMPARE(f.capacity(), 100);
    QCOMPARE(Contents(f), QByteArray("0123456789"));
}

void TestRtpDecFrame::copyConstruction()
{
    CRtpDecFrame f(64);
    UseParamSets(f);
    f.setRtpTime(90000);
    f.setTimeUs(40000);
    QVERIFY(f.pushData("hello", 5));
    CRtpDecFrame copy(f);
    QCOMPARE(Contents(copy), QByteArray("hello"));
    QVERIFY(copy.buffer() != f.buffer());
    QCOMPARE(copy.capacity(), 64);
    QCOMPARE(copy.rtpTime(), 90000u);
    QCOMPARE(copy.timeUs(), qint64(40000));
    QVERIFY(Push(copy, QByteArray("\x7C\x85\x01", 3)));  // the parameter sets came along
    // The sets go directly in front of the IDR slice, not to the start of the frame.
    QCOMPARE(Contents(copy), QByteArray("hello") + Sc + Sps + Sc + Pps + Sc + QByteArray("\x65\x01", 2));
    QCOMPARE(Contents(f), QByteArray("hello"));

    CRtpDecFrame empty;
    CRtpDecFrame emptyCopy(empty);
    QVERIFY(!emptyCopy.buffer());
    QCOMPARE(emptyCopy.length(), 0);
}

void TestRtpDecFrame::assignment()
{
    CRtpDecFrame small(8);
    QVERIFY(small.pushData("abcdefgh", 8));
    CRtpDecFrame big(100);
    // The address is kept to prove that the assignment copies into the existing buffer instead of
    // allocating one.
    const unsigned char *bigBuffer = big.buffer();
    big = small;  // the larger own buffer stays
    QCOMPARE(big.buffer(), bigBuffer);
    QCOMPARE(big.capacity(), 100);
    QCOMPARE(Contents(big), QByteArray("abcdefgh"));

    CRtpDecFrame tiny(2);
    QVERIFY(tiny.pushData("zz", 2));
    tiny = big;  // too small: replaced
    // The new buffer takes the source's capacity of 100, not its length of 8.
    QCOMPARE(tiny.capacity(), 100);
    QCOMPARE(Contents(tiny), QByteArray("abcdefgh"));
    // Self-assignment must not free or clear the buffer before reading from it.
    tiny = tiny;
    QCOMPARE(Contents(tiny), QByteArray("abcdefgh"));
}

QTEST_GUILESS_MAIN(TestRtpDecFrame)
#include "tst_rtpdecframe.moc"
