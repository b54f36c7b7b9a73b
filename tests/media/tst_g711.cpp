/*
 * Checks the G.711 sample encoders against fixed codes, then uses them as the reference for the
 * block encoders, so a fault in a sample encoder shows up first in the table. The talk tests pass
 * captured bytes through CTalkSession::BuildBlock and look at the 8-byte header, the payload and
 * the returned total. The last test drives the shared CAudioCollection instance from this thread
 * and from a worker, and is skipped where a sound input opens.
 */
#include "audiocollection.h"
#include "g711.h"
#include "talksession.h"
#include "../statewait.h"

#include <QtTest>

// The G.711 encoders, the talk blocks built from captured audio, and the microphone capture without an input
// device.
class TestG711 : public QObject
{
    Q_OBJECT

private slots:
    void samples_data();
    void samples();
    void blockEncodersMatchSamples();
    void talkBlocks_data();
    void talkBlocks();
    void flippedKindLeavesCapturedBlock();
    void longPayloadIsCut();
    void captureWithoutInputDevice();
};

// A mu-law value of -1 means that the row checks A-law only. The sign sits in the top bit: 0 gives
// 0xD5 and -1 gives 0x55 in A-law. Samples 3 and 4 lie on either side of a mu-law step, while
// A-law gives both the same code.
void TestG711::samples_data()
{
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("alaw");
    QTest::addColumn<int>("mulaw");
    QTest::newRow("0") << 0 << 0xD5 << 0xFF;
    QTest::newRow("-1") << -1 << 0x55 << 0x7F;
    QTest::newRow("4") << 4 << 0xD5 << 0xFE;
    QTest::newRow("3") << 3 << 0xD5 << 0xFF;
    QTest::newRow("-3") << -3 << 0x55 << 0x7F;
    QTest::newRow("32767") << 32767 << 0xAA << 0x80;
    QTest::newRow("-32767") << -32767 << 0x2A << 0x00;
    QTest::newRow("-32768 counts as -32767") << -32768 << 0x2A << 0x00;
    // segment edges: 256 >> 3 = 32 is the first magnitude of segment 1
    QTest::newRow("255") << 255 << (0x0F ^ 0xD5) << -1;
    QTest::newRow("256") << 256 << (0x10 ^ 0xD5) << -1;
}

void TestG711::samples()
{
    QFETCH(int, sample);
    QFETCH(int, alaw);
    QFETCH(int, mulaw);
    QCOMPARE(int(G711ALawSample(int16_t(sample))), alaw);
    if (mulaw >= 0)
        QCOMPARE(int(G711MuLawSample(int16_t(sample))), mulaw);
}

void TestG711::blockEncodersMatchSamples()
{
    QByteArray pcm;
    // Steps of 97 give 676 samples from -32768 to 32707, stored low byte first. With the odd byte
    // added below, the size is 1353, and half of that is still 676.
    for (int i = -32768; i < 32768; i += 97) {
        pcm.append(char(i & 0xFF));
        pcm.append(char((i >> 8) & 0xFF));
    }
    pcm.append('\x7f'); // an odd last byte is ignored
    QByteArray a(pcm.size(), '\0'), m(pcm.size(), '\0');
    // Starting at -1 shows whether the encoders really write their counts.
    int na = -1, nm = -1;
    const auto *in = reinterpret_cast<const unsigned char *>(pcm.constData());
    QCOMPARE(G711EncodeALaw(in, reinterpret_cast<unsigned char *>(a.data()), pcm.size(), &na), 1);
    QCOMPARE(G711EncodeMuLaw(in, reinterpret_cast<unsigned char *>(m.data()), pcm.size(), &nm), 1);
    QCOMPARE(na, pcm.size() / 2);
    QCOMPARE(nm, pcm.size() / 2);
    for (int i = 0; i < na; ++i) {
        // The uchar casts keep a low byte of 0x80 or more from being sign-extended into the high
        // byte.
        const int16_t s = int16_t(uint16_t(uchar(pcm[2 * i])) | uint16_t(uchar(pcm[2 * i + 1])) << 8);
        QCOMPARE(uchar(a[i]), G711ALawSample(s));
        QCOMPARE(uchar(m[i]), G711MuLawSample(s));
    }
}

void TestG711::talkBlocks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("sent");
    QTest::addColumn<QByteArray>("header");
    // Bytes 6 and 7 hold the payload length, low byte first: 960 bytes of 16-bit audio encode to
    // 480 = 0x01E0, stored as E0 01, and the 8 header bytes make 488.
    QTest::newRow("kind 2, 960 bytes: A-law") << 2 << 16 << 960 << 488 << QByteArray::fromHex("000001F00E02E001");
    QTest::newRow("kind 4: mu-law") << 4 << 16 << 320 << 168 << QByteArray::fromHex("000001F00A02A000");
    QTest::newRow("kind 0, 16 bits") << 0 << 16 << 1024 << 1032 << QByteArray::fromHex("000001F00C020004");
    QTest::newRow("kind 1, 8 bits") << 1 << 8 << 1024 << 1032 << QByteArray::fromHex("000001F007020004");
    // A kind without an encoding returns 0; the header column stays empty because the test ends
    // before comparing it.
    QTest::newRow("kind 3: empty") << 3 << 16 << 320 << 0 << QByteArray();
    QTest::newRow("kind 9: empty") << 9 << 16 << 1024 << 0 << QByteArray();
}

void TestG711::talkBlocks()
{
    QFETCH(int, kind);
    QFETCH(int, bits);
    QFETCH(int, length);
    QFETCH(int, sent);
    QFETCH(QByteArray, header);
    const QByteArray silence(length, '\0');
    // The 0xEE filling differs from all expected payload values, so a byte that BuildBlock leaves
    // unwritten is noticed.
    std::vector<unsigned char> out(CTalkSession::SendBufferSize, 0xEE);
    QCOMPARE(CTalkSession::BuildBlock(kind, bits, silence.constData(), length, out.data()), sent);
    if (sent == 0)
        return;
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.data()), 8), header);
    // A zero sample encodes to 0xD5 or 0xFF; the other kinds send each byte with 0x80 added, so 0
    // becomes 0x80.
    const uchar expected = kind == 2 ? 0xD5 : kind == 4 ? 0xFF : 0x80;
    for (int i = 8; i < sent; ++i)
        QCOMPARE(out[size_t(i)], expected);
}

void TestG711::flippedKindLeavesCapturedBlock()
{
    QByteArray block;
    // 1024 bytes run through all 256 values four times.
    for (int i = 0; i < 1024; ++i)
        block.append(char(i));
    const QByteArray before = block;
    std::vector<unsigned char> out(CTalkSession::SendBufferSize);
    QCOMPARE(CTalkSession::BuildBlock(0, 16, block.constData(), block.size(), out.data()), 1032);
    QCOMPARE(block, before);
    // The outer cast wraps the sum to a byte: 0x90 + 0x80 = 0x110 is sent as 0x10.
    for (int i = 0; i < 1024; ++i)
        QCOMPARE(out[size_t(8 + i)], uchar(uchar(before[i]) + 0x80));
}

void TestG711::longPayloadIsCut()
{
    const QByteArray big(5000, '\x01');
    std::vector<unsigned char> out(CTalkSession::SendBufferSize);
    // The total of 4096 includes the header, which leaves 4088 of the 5000 bytes.
    QCOMPARE(CTalkSession::BuildBlock(0, 16, big.constData(), big.size(), out.data()), 4096);
    QCOMPARE(int(out[6] | out[7] << 8), 4088);
    // The cut applies to the encoded size: 10000 bytes become 5000 A-law bytes, still more than
    // 4088.
    const QByteArray pcm(10000, '\0');
    QCOMPARE(CTalkSession::BuildBlock(2, 16, pcm.constData(), pcm.size(), out.data()), 4096);
    QCOMPARE(int(out[6] | out[7] << 8), 4088);
}

void TestG711::captureWithoutInputDevice()
{
    CAudioCollection *c = CAudioCollection::GetInstance();
    QCOMPARE(CAudioCollection::GetInstance(), c);
    int calls = 0;
    const bool opened = c->OpenAudioRecord([](const char *, int, void *user) { ++*static_cast<int *>(user); }, 16,
                                           8000, 320, 0, &calls);
    if (opened)
        QSKIP("this machine has a sound input");
    QVERIFY(!c->IsRecording());
    // From another thread the call waits for the capture's own thread.
    bool fromWorker = true;
    // Starting from true, fromWorker turns false only if the call ran and failed. The caller owns
    // the thread and may delete it only once it has finished.
    QThread *worker = QThread::create([&] { fromWorker = c->OpenAudioRecord(nullptr, 16, 8000, 320, 0, &calls); });
    worker->start();
    WAIT_VERIFY(worker->isFinished());
    delete worker;
    QVERIFY(!fromWorker);
    c->CloseAudioRecord();
    CAudioCollection::Release();
}

QTEST_MAIN(TestG711)
#include "tst_g711.moc"
