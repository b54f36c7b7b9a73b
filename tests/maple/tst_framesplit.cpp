// The Framesplit library as Maple and Cedar load it: bound by name from SDK/Rowan/ under the current folder,
// all seven functions, and what the three the writers do not call (reset, next key frame, stream type) do.
#include "framesplitapi.h"
#include "packetinfos.h"
#include "vendorpacket.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace {

// One packet whose payload is `length` bytes of `fill`, so each frame can be told by its first byte.
void Append(const vendorstream::PacketInfo &info, uint8_t fill, std::vector<uint8_t> *out, int length = 40)
{
    const std::vector<uint8_t> payload(size_t(length), fill);
    vendorstream::AppendPacket(info, payload.data(), uint32_t(length), out);
}

} // namespace

class TestFramesplit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bindsTheSevenByName();
    void nextKeyFramePassesOverOthers_data();
    void nextKeyFramePassesOverOthers();
    void resetDropsWaitingBytesAndType();

private:
    void *NewParser();

    QTemporaryDir m_folder;
    QString m_before;
    const FramesplitApi *m_api = nullptr;
    std::vector<void *> m_parsers;
};

void TestFramesplit::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(QDir().mkpath(m_folder.filePath(QStringLiteral("SDK/Rowan"))));
    QVERIFY(QFile::link(QStringLiteral(FRAMESPLIT_LIBRARY), m_folder.filePath(QStringLiteral("SDK/Rowan/libFramesplit.so"))));
    m_before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_folder.path()));
    m_api = LoadFramesplit();
    QVERIFY(QDir::setCurrent(m_before));
    QVERIFY(m_api);
}

void TestFramesplit::cleanupTestCase()
{
    if (m_api)
        for (void *p : m_parsers)
            m_api->destroy(p);
}

void *TestFramesplit::NewParser()
{
    void *p = m_api->create(0, 0);
    if (p)
        m_parsers.push_back(p);
    return p;
}

void TestFramesplit::bindsTheSevenByName()
{
    QVERIFY(m_api->IsComplete());
    QVERIFY(m_api->reset);
    QVERIFY(m_api->nextKey);
    QVERIFY(m_api->streamType);
    // Null parsers are refused, not followed.
    QCOMPARE(m_api->reset(nullptr), -1);
    QCOMPARE(m_api->streamType(nullptr), -1);
    QVERIFY(!m_api->nextKey(nullptr));
}

void TestFramesplit::nextKeyFramePassesOverOthers_data()
{
    // The stream as packet kinds in order: P other frame, K key frame, A audio; each packet's fill is its
    // position in the stream. Expected: the fill of the frame the next-key call gives (-1 none), then of the frame
    // after it (-1 none).
    QTest::addColumn<QString>("stream");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("after");
    QTest::newRow("key first") << "KP" << 0 << 1;
    QTest::newRow("others before the key") << "PAPKP" << 3 << 4;
    QTest::newRow("two keys: the first") << "PKAK" << 1 << 2;
    QTest::newRow("no key: every frame passed over") << "PAP" << -1 << -1;
    QTest::newRow("empty") << "" << -1 << -1;
}

void TestFramesplit::nextKeyFramePassesOverOthers()
{
    QFETCH(QString, stream);
    QFETCH(int, key);
    QFETCH(int, after);
    QVERIFY(m_api->nextKey);
    void *parser = NewParser();
    QVERIFY(parser);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < stream.size(); ++i) {
        const QChar kind = stream.at(i);
        Append(kind == QLatin1Char('A') ? AudioInfo() : VideoInfo(kind == QLatin1Char('K')), uint8_t(i), &bytes);
    }
    QCOMPARE(m_api->input(parser, bytes.data(), int(bytes.size())), 0);
    FramesplitFrame *frame = m_api->nextKey(parser);
    QCOMPARE(frame ? int(frame->data[0]) : -1, key);
    if (frame) {
        QCOMPARE(frame->kind, int(FRAMESPLIT_KIND_VIDEO));
        QCOMPARE(frame->subKind, 0);
        QCOMPARE(frame->width, 352);
    }
    frame = m_api->next(parser);
    QCOMPARE(frame ? int(frame->data[0]) : -1, after);
}

void TestFramesplit::resetDropsWaitingBytesAndType()
{
    QVERIFY(m_api->reset && m_api->streamType);
    void *parser = NewParser();
    QVERIFY(parser);
    QCOMPARE(m_api->streamType(parser), int(FRAMESPLIT_STREAM_UNKNOWN));
    std::vector<uint8_t> bytes;
    Append(VideoInfo(true), 7, &bytes);
    // Half a packet waits; the reset drops it, so the rest alone makes no frame.
    const int half = int(bytes.size()) / 2;
    QCOMPARE(m_api->input(parser, bytes.data(), half), 0);
    QVERIFY(!m_api->next(parser));
    QCOMPARE(m_api->reset(parser), 0);
    QCOMPARE(m_api->input(parser, bytes.data() + half, int(bytes.size()) - half), 0);
    QVERIFY(!m_api->next(parser));
    QCOMPARE(m_api->streamType(parser), int(FRAMESPLIT_STREAM_UNKNOWN));
    // A whole packet: a frame, and the stream is known until the next reset.
    QCOMPARE(m_api->input(parser, bytes.data(), int(bytes.size())), 0);
    FramesplitFrame *frame = m_api->next(parser);
    QVERIFY(frame);
    QCOMPARE(int(frame->data[0]), 7);
    QCOMPARE(m_api->streamType(parser), int(FRAMESPLIT_STREAM_VENDOR));
    QCOMPARE(m_api->reset(parser), 0);
    QCOMPARE(m_api->streamType(parser), int(FRAMESPLIT_STREAM_UNKNOWN));
}

QTEST_GUILESS_MAIN(TestFramesplit)
#include "tst_framesplit.moc"
