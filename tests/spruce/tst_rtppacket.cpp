// RTP packet access: header fields, CSRCs and extension, payload, refusals and packets shorter than their header.
#include "rtppacket.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

QByteArray Bytes(const unsigned char *p, int n)
{
    return QByteArray(reinterpret_cast<const char *>(p), n);
}

// A received packet: CC CSRCs, an extension of `extWords` words when extWords >= 0, then `payload` bytes.
std::vector<unsigned char> Received(int cc, int extWords, int payload)
{
    // The vector starts zeroed, so sequence number, timestamp and SSRC read as 0 unless a test
    // writes them.
    std::vector<unsigned char> b(12 + 4 * size_t(cc));
    // 0x80 is version 2, 0x10 the extension bit, and the low four bits the CSRC count, so cc must
    // not exceed 15. Received(2, 3, 100) starts with 0x92.
    b[0] = uint8_t(0x80 | (extWords >= 0 ? 0x10 : 0) | cc);
    b[1] = 96;
    // CSRC i gets the value i + 1 in its last, lowest byte, so getCsrc(1) reads 2.
    for (int i = 0; i < cc; ++i)
        b[12 + 4 * size_t(i) + 3] = uint8_t(i + 1);
    if (extWords >= 0) {
        // The length field counts 32-bit words without these four bytes. With extWords 0 the
        // extension is this head alone.
        b.insert(b.end(), {0xBE, 0xDE, uint8_t(extWords >> 8), uint8_t(extWords)});
        b.insert(b.end(), 4 * size_t(extWords), 0xEE);
    }
    for (int i = 0; i < payload; ++i)
        b.push_back(uint8_t(i));
    return b;
}

}  // namespace

// The packets come in two kinds: wrapped around a caller's bytes, as received, or built with a
// capacity and an offset in a buffer of their own. Tests of reading mostly use the first kind,
// tests of writing the second.
class TestRtpPacket : public QObject
{
    Q_OBJECT

private slots:
    void headerLengthWithCsrcsAndExtension();
    void setExtension();
    void fields_data();
    void fields();
    void csrcsAndProfile();
    void refusals_data();
    void refusals();
    void shorterThanHeader_data();
    void shorterThanHeader();
    void setBufferFreesOnlyOwnBuffers();
    void copyAndUseCount();
    void defaultCapacity();
};

void TestRtpPacket::headerLengthWithCsrcsAndExtension()
{
    std::vector<unsigned char> b = Received(2, 3, 100);
    CRTPPacket p(b.data(), int(b.size()));
    // 12 fixed bytes, 2 * 4 of CSRCs, 4 of extension head and 3 * 4 of extension data make 36.
    QCOMPARE(p.getHeaderLen(), 36);
    // The extension length includes the 4-byte head, 4 + 12, while getExtData() points behind the
    // head: 12 + 8 + 4 = 24.
    QCOMPARE(p.getExtLen(), 16);
    QCOMPARE(p.getExtProfile(), 0xBEDE);
    QCOMPARE(p.getExtData(), b.data() + 24);
    int len = 0;
    QCOMPARE(p.getPayload(&len), b.data() + 36);
    QCOMPARE(len, 100);
    QCOMPARE(p.getPayloadLen(), 100);
    QCOMPARE(p.getTotalLen(), 136);
    QVERIFY(p.isHeaderComplete());
}

void TestRtpPacket::setExtension()
{
    CRTPPacket p(64, 0);
    const char data[] = "ABCDE";
    QCOMPARE(p.setExtension(0x1234, data, 5), 0);
    QVERIFY(p.getExtension());
    const unsigned char *h = p.getData();
    // Five bytes are rounded up to two words, so the length field holds 2 and the last three bytes
    // are zero padding.
    QCOMPARE(Bytes(h + 12, 4), QByteArray("\x12\x34\x00\x02", 4));
    QCOMPARE(Bytes(h + 16, 8), QByteArray("ABCDE\0\0\0", 8));
    QCOMPARE(p.getExtLen(), 12);
    // 12 + 4 + 8: the padding counts as part of the header.
    QCOMPARE(p.getHeaderLen(), 24);
    QCOMPARE(p.setExtension(1, data, 60), -1);  // 12 + 4 + 60 is beyond 64 bytes
}

void TestRtpPacket::fields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QByteArray>("header");  // the first 12 bytes after the write
    QTest::addColumn<uint>("readBack");
    const QByteArray zero(12, '\0');
    // Builds an expected header: zeros with version 2 in byte 0, then the patch laid over it. A
    // patch at 0 replaces the version too and has to spell it out, as 0x90 does. Patches must hold
    // no zero byte, since their length is found by strlen.
    auto with = [&](int at, const QByteArray &bytes) {
        QByteArray h = zero;
        h[0] = char(0x80);
        h.replace(at, bytes.size(), bytes);
        return h;
    };
    // The version is 2 from the start and setVersion doesn't clear it first: binary 10 OR 01 gives
    // 11, which is 3.
    QTest::newRow("version ORs in") << "version" << 1u << with(0, "\xC0") << 3u;
    QTest::newRow("extension bit") << "X" << 1u << with(0, "\x90") << 1u;
    QTest::newRow("marker") << "M" << 1u << with(1, "\x80") << 1u;
    QTest::newRow("payload type") << "PT" << 96u << with(1, "\x60") << 96u;
    // 200 is 0xC8. Seven bits are kept for the type, 200 & 0x7F = 72, and the marker set before
    // supplies the top bit again.
    QTest::newRow("payload type keeps marker") << "M+PT" << 200u << with(1, "\xC8") << 72u;
    QTest::newRow("sequence") << "seq" << 0xABCDu << with(2, "\xAB\xCD") << 0xABCDu;
    QTest::newRow("timestamp") << "ts" << 0x01020304u << with(4, "\x01\x02\x03\x04") << 0x01020304u;
    QTest::newRow("ssrc") << "ssrc" << 0xFEDCBA98u << with(8, "\xFE\xDC\xBA\x98") << 0xFEDCBA98u;
}

void TestRtpPacket::fields()
{
    QFETCH(QString, field);
    QFETCH(uint, value);
    QFETCH(QByteArray, header);
    QFETCH(uint, readBack);
    CRTPPacket p(32, 0);
    uint read = 0;
    if (field == "version") {
        p.setVersion(int(value));
        read = uint(p.getVersion());
    } else if (field == "X") {
        p.setExtensionBit();
        read = p.getExtension();
    } else if (field == "M") {
        p.setMarker();
        read = p.getMarker();
    } else if (field == "PT") {
        p.setPayloadType(int(value));
        read = uint(p.getPayloadType());
    } else if (field == "M+PT") {
        // The marker goes first, so that the payload type is written over a byte already in use.
        p.setMarker();
        p.setPayloadType(int(value));
        QVERIFY(p.getMarker());
        read = uint(p.getPayloadType());
    } else if (field == "seq") {
        p.setSeq(uint16_t(value));
        read = p.getSeq();
    } else if (field == "ts") {
        p.setTimestamp(value);
        read = p.getTimestamp();
    } else if (field == "ssrc") {
        p.setSsrc(value);
        read = p.getSsrc();
    }
    // Comparing the whole fixed header also catches a setter that spills into a neighbouring
    // field.
    QCOMPARE(Bytes(p.getData(), 12), header);
    QCOMPARE(read, readBack);
}

void TestRtpPacket::csrcsAndProfile()
{
    // -1 means no extension at all, unlike 0, which makes an empty one.
    std::vector<unsigned char> b = Received(2, -1, 4);
    CRTPPacket p(b.data(), int(b.size()));
    QCOMPARE(p.getCsrcCount(), 2);
    QCOMPARE(p.getCsrc(1), 2u);
    // Reading beyond the count gives 0, which is also a possible CSRC. It is setCsrc that reports
    // the bad index, with -1.
    QCOMPARE(p.getCsrc(2), 0u);
    QCOMPARE(p.setCsrc(1, 0x11223344), 0);
    QCOMPARE(p.getCsrc(1), 0x11223344u);
    QCOMPARE(p.setCsrc(2, 1), -1);
    // -1 can't be mistaken for a profile, which has 16 bits.
    QCOMPARE(p.getExtProfile(), -1);
    QCOMPARE(p.getExtLen(), 0);
    QVERIFY(!p.getExtData());
    // Setting the profile needs an existing extension and doesn't create one, so the payload below
    // still has its 4 bytes.
    QCOMPARE(p.setExtProfile(5), -1);
    QCOMPARE(p.getPayloadLen(), 4);
}

void TestRtpPacket::refusals_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("result");
    // A 64-byte packet: 12 header bytes, so 52 (less the offset) of payload fit.
    QTest::newRow("payload that fits") << "setPayload" << 0 << 52 << 0;
    QTest::newRow("payload one byte too long") << "setPayload" << 0 << 53 << -1;
    // 4 + 12 + 49 is 65, one more than the packet holds.
    QTest::newRow("payload behind an offset") << "setPayload" << 4 << 49 << -1;
    QTest::newRow("negative payload") << "setPayload" << 0 << -1 << -1;
    QTest::newRow("buffer that fits") << "setBuffer" << 0 << 52 << 0;
    QTest::newRow("buffer too long") << "setBuffer" << 0 << 53 << -1;
    // The interleave header takes four bytes in front of the RTP header, so an offset of 3 leaves
    // too little room.
    QTest::newRow("interleave without room") << "setInterleaveHeader" << 3 << 10 << -1;
    QTest::newRow("interleave") << "setInterleaveHeader" << 4 << 10 << 0;
}

void TestRtpPacket::refusals()
{
    QFETCH(QString, operation);
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(int, result);
    CRTPPacket p(64, offset);
    // For the negative row the data is empty, but the call still gets the length -1.
    const QByteArray data(qMax(0, length), 'p');
    if (operation == "setPayload") {
        QCOMPARE(p.setPayload(data.constData(), length), result);
        // After a refusal the payload length is still 0, as it was on construction.
        QCOMPARE(p.getPayloadLen(), result == 0 ? length : 0);
        if (result == 0)
            QCOMPARE(Bytes(p.getData() + offset + 12, length), data);
    } else if (operation == "setBuffer") {
        QCOMPARE(p.setBuffer(length, nullptr), result);
        QCOMPARE(p.getPayloadLen(), result == 0 ? length : 0);
    } else {
        QCOMPARE(p.setPayload(data.constData(), length), 0);
        QCOMPARE(p.setInterleaveHeader(1), result);
        if (result == 0)
            QCOMPARE(Bytes(p.getData(), 4), QByteArray("$\x01\x00\x16", 4));
        else
            QCOMPARE(Bytes(p.getData(), 3), QByteArray(3, '\0'));
    }
}

void TestRtpPacket::shorterThanHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("payload");
    // Makes a well-formed packet and cuts bytes off its end, so the header promises more than is
    // there.
    auto bytes = [](int cc, int ext, int payload, int cut) {
        std::vector<unsigned char> b = Received(cc, ext, payload);
        return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()) - cut);
    };
    QTest::newRow("12 bytes, no payload") << bytes(0, -1, 0, 0) << true << 0;
    QTest::newRow("11 bytes") << bytes(0, -1, 0, 1) << false << 0;
    QTest::newRow("2 bytes") << bytes(0, -1, 0, 10) << false << 0;
    // 15 CSRCs need 12 + 60 = 72 bytes, and cutting 52 leaves 20. The fixed header is whole, but
    // the CSRC list is not.
    QTest::newRow("CC 15, 20 bytes") << bytes(15, -1, 0, 52) << false << 0;
    QTest::newRow("CSRCs complete") << bytes(2, -1, 5, 0) << true << 5;
    // 14 bytes remain of 16, so the extension's length field itself is missing and must not be
    // read.
    QTest::newRow("extension head cut") << bytes(0, 0, 0, 2) << false << 0;
    QTest::newRow("extension data cut") << bytes(1, 3, 0, 1) << false << 0;
    // 4 * 0x3FFF + 4 is 65536: taken as 16 bits it would be 0 and the payload would start inside the extension.
    QByteArray wrap = bytes(0, -1, 40, 0);
    // Turns the first four payload bytes into an extension head. The packet has 12 + 40 = 52
    // bytes.
    wrap[0] = char(0x90);
    wrap[12] = 0;
    wrap[13] = 0;
    wrap[14] = 0x3F;
    wrap[15] = char(0xFF);
    QTest::newRow("extension length that wraps 16 bits") << wrap << false << 0;
    // 0xFFFF words make 4 * 65535 + 4 = 262144 bytes, also a multiple of 65536 that would come out
    // as 0 in 16 bits.
    wrap[14] = char(0xFF);
    QTest::newRow("largest extension length") << wrap << false << 0;
}

void TestRtpPacket::shorterThanHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, complete);
    QFETCH(int, payload);
    std::vector<unsigned char> b(bytes.begin(), bytes.end());
    CRTPPacket p(b.empty() ? nullptr : b.data(), int(b.size()));
    QCOMPARE(p.isHeaderComplete(), complete);
    QCOMPARE(p.getPayloadLen(), payload);
    // Starts at -1 to show that getPayload() writes the length even when it returns null.
    int len = -1;
    unsigned char *at = p.getPayload(&len);
    QCOMPARE(len, payload);
    // Null stands for an incomplete header, not for an empty payload: the 12-byte packet has a
    // length of 0 and a pointer just past its header.
    QCOMPARE(at != nullptr, complete);
    if (at)
        QVERIFY(at + len <= b.data() + b.size());
    // The length is at least 12 even for a 2-byte packet, so it doesn't prove that those bytes
    // exist. isHeaderComplete() has to be asked first.
    QVERIFY(p.getHeaderLen() >= 12);
    if (!complete)
        QCOMPARE(p.setPayload("x", 1), -1);
}

void TestRtpPacket::setBufferFreesOnlyOwnBuffers()
{
    // Around a caller's buffer: neither the old nor the new buffer is freed by the packet.
    std::vector<unsigned char> first = Received(0, -1, 20);
    std::vector<unsigned char> second = Received(0, -1, 20);
    // Marks the second buffer: byte 2 is the high byte of the sequence number, so reading 0x1200
    // proves that the fields now come from it.
    second[2] = 0x12;
    auto *p = new CRTPPacket(first.data(), int(first.size()));
    QCOMPARE(p->setBuffer(20, second.data()), 0);
    QCOMPARE(p->getData(), second.data());
    QCOMPARE(p->getSeq(), uint16_t(0x1200));
    delete p;
    // Writing to both buffers after the delete lets a memory checker notice if the packet had
    // freed one of them.
    first.assign(first.size(), 1);  // still the caller's to use
    second.assign(second.size(), 1);

    // An own buffer is replaced and freed; the new one is then the packet's.
    auto *own = new CRTPPacket(64, 0);
    auto *fresh = new unsigned char[64]();
    QCOMPARE(own->setBuffer(10, fresh), 0);
    QCOMPARE(own->getData(), fresh);
    QCOMPARE(own->getPayloadLen(), 10);
    // Frees the fresh buffer along with the packet, so the test must not delete it itself.
    delete own;
}

void TestRtpPacket::copyAndUseCount()
{
    std::vector<unsigned char> b = Received(1, 1, 30);
    CRTPPacket original(b.data(), int(b.size()));
    // Made with new because the last Release() deletes the packet, which an object on the stack
    // would not survive.
    auto *copy = new CRTPPacket(original);
    QVERIFY(copy->getData() != b.data());
    QCOMPARE(Bytes(copy->getData(), int(b.size())), Bytes(b.data(), int(b.size())));
    QCOMPARE(copy->getPayloadLen(), 30);
    // Byte 20 is the first of extension data: 12 + 4 of CSRC + 4 of extension head. The copy keeps
    // 0xEE because it has bytes of its own.
    b[20] = 0x55;
    QCOMPARE(copy->getData()[20], uint8_t(0xEE));
    // The count starts at 0, so the first user has to call addUse() too. Three uses need three
    // releases, and the pointer is dead after the last.
    QCOMPARE(copy->addUse(), 1);
    QCOMPARE(copy->addUse(), 2);
    QCOMPARE(copy->addUse(), 3);
    QCOMPARE(copy->Release(), 2);
    QCOMPARE(copy->Release(), 1);
    QCOMPARE(copy->Release(), 0);  // below 2: deleted
}

void TestRtpPacket::defaultCapacity()
{
    CRTPPacket p(0, 4);
    // A capacity of 0 selects the default of 8192 bytes, and the offset of 4 comes out of that
    // instead of being added.
    QCOMPARE(p.getDataLen(), 8192);
    QCOMPARE(p.getVersion(), 2);
    // The whole buffer behind the header, and never more.
    QCOMPARE(p.getTotalLen(), 8192);
    CRTPPacket q(100, 0);
    QCOMPARE(q.getPayloadLen(), 0);
    // A packet made without arguments has no buffer at all, and the getters still have to answer:
    // getSeq() gives 0 instead of reading through null.
    CRTPPacket empty;
    QVERIFY(!empty.getData());
    QVERIFY(!empty.isHeaderComplete());
    QCOMPARE(empty.getSeq(), uint16_t(0));
}

QTEST_GUILESS_MAIN(TestRtpPacket)
#include "tst_rtppacket.moc"
