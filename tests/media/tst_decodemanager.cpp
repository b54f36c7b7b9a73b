#include "decodechannel.h"
#include "decodemanager.h"
#include "fakeplayfixture.h"
#include "newplayer.h"

#include <hub/mdlmessage.h>

#include <QApplication>
#include <QtTest>

#include <cstring>
#include <memory>

class TestDecodeManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_play.reset(); }
    void init();
    void cleanup() { CDecodeManager::ReleaseInstance(); }
    void freePortsLowestFirst();
    void createChannels();
    void decodeErrorThrottle_data();
    void decodeErrorThrottle();
    void notificationRecord();
    void openTalkAudio_data();
    void openTalkAudio();
    void closeTalkAudioMakesAllThreeCalls_data();
    void closeTalkAudioMakesAllThreeCalls();
    void talkAudioHasNoFallback();
    void releaseLeavesNoCallbackBehind();
    void prepareLivePortsAnnouncesTheNextFreePorts();

private:
    std::unique_ptr<CFakePlayFixture> m_play;
};

void TestDecodeManager::initTestCase()
{
    NewPlayer::GetInstance();
    m_play = std::make_unique<CFakePlayFixture>();
}

void TestDecodeManager::init()
{
    for (int fac : {0, 3, 4, 7, 9, 11}) {
        m_play->SetFailing(fac, "");
        m_play->Journal(fac);
    }
}

void TestDecodeManager::freePortsLowestFirst()
{
    CDecodeManager *m = CDecodeManager::GetInstance();
    int port = -5;
    QCOMPARE(m->GetFreePort(port), 0);
    QCOMPARE(port, 0);
    m->SetPortState(0, 0);
    m->SetPortState(1, 0);
    QCOMPARE(m->GetFreePort(port), 0);
    QCOMPARE(port, 2);
    QCOMPARE(m->GetFreePort(port), 0);  // not reserved by asking
    QCOMPARE(port, 2);
    m->SetPortState(0, 1);
    QCOMPARE(m->GetFreePort(port), 0);
    QCOMPARE(port, 0);
    for (int i = 0; i < 64; ++i)
        m->SetPortState(i, 0);
    port = 99;
    QCOMPARE(m->GetFreePort(port), -1);
    QCOMPARE(port, 99);
    m->SetPortState(63, 1);
    QCOMPARE(m->GetFreePort(port), 0);
    QCOMPARE(port, 63);
}

// 81 creates nothing; 80 creates every channel and registers the decode-error callback on factory code 0's library
// once per port; a second 80 creates and registers nothing more.
void TestDecodeManager::createChannels()
{
    CDecodeManager *m = CDecodeManager::GetInstance();
    QVERIFY(!m->CreateChannels(81));
    QVERIFY(!m->GetChannel(0));
    QCOMPARE(m_play->Journal(0), QStringList());
    QVERIFY(m->CreateChannels(80));
    QVERIFY(m->GetChannel(0));
    QVERIFY(m->GetChannel(79));
    QVERIFY(!m->GetChannel(80));
    QVERIFY(!m->GetChannel(-1));
    QCOMPARE(m->GetChannel(66)->GetPort(), 66);
    const QStringList calls = m_play->Journal(0);
    QCOMPARE(calls.size(), 80);
    const QString callback = CFakePlayFixture::Ptr(reinterpret_cast<const void *>(&DecodeErrorCallback));
    QCOMPARE(calls[79], QStringLiteral("SetNeedDecodePasswordCallbackFun(79,%1,%2)")
                            .arg(callback, CFakePlayFixture::Ptr(m)));
    CDecodeChannel *first = m->GetChannel(0);
    QVERIFY(m->CreateChannels(80));
    QCOMPARE(m->GetChannel(0), first);
    QCOMPARE(m_play->Journal(0), QStringList());
    QVERIFY(m->CreateChannels(4));  // the count limits what is answered
    QVERIFY(!m->GetChannel(4));
    for (int fac : {3, 4, 7, 9, 11})
        QCOMPARE(m_play->Journal(fac), QStringList());
}

void TestDecodeManager::decodeErrorThrottle_data()
{
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QList<int>>("seconds");
    QTest::addColumn<int>("notifications");
    QTest::newRow("A A A within 10 s") << QList<int>{1, 1, 1} << QList<int>{100, 105, 110} << 1;
    QTest::newRow("A B A within a second") << QList<int>{1, 2, 1} << QList<int>{100, 100, 100} << 3;
    QTest::newRow("A A 11 s apart") << QList<int>{1, 1} << QList<int>{100, 111} << 2;
    QTest::newRow("A A 10 s apart") << QList<int>{1, 1} << QList<int>{100, 110} << 1;
    QTest::newRow("throttle restarts from each report") << QList<int>{1, 1, 1} << QList<int>{100, 111, 121} << 2;
}

void TestDecodeManager::decodeErrorThrottle()
{
    QFETCH(QList<int>, codes);
    QFETCH(QList<int>, seconds);
    QFETCH(int, notifications);
    CDecodeManager *m = CDecodeManager::GetInstance();
    uint32_t now = 0;
    m->SetClock([&now] { return now; });
    int sent = 0;
    m->SetNotificationSink([&sent](const MdlMessage &) { ++sent; });
    for (int i = 0; i < codes.size(); ++i) {
        now = uint32_t(seconds[i]);
        DecodeErrorCallback(3, codes[i], m);
    }
    QCOMPARE(sent, notifications);
    // Another channel has its own entry.
    DecodeErrorCallback(4, codes.last(), m);
    QCOMPARE(sent, notifications + 1);
    DecodeErrorCallback(4, 1, nullptr);  // no manager: nothing
    QCOMPARE(sent, notifications + 1);
}

// The record: code 13, kind 2, the channel at byte 16 and the error code at byte 40, all else zero; it goes into the
// user interface's inbox when no other sink is set.
void TestDecodeManager::notificationRecord()
{
    CDecodeManager *m = CDecodeManager::GetInstance();
    QList<MdlMessage> sent;
    m->SetNotificationSink([&sent](const MdlMessage &r) { sent << r; });
    m->ReportDecodeError(66, 1);
    QCOMPARE(sent.size(), 1);
    const MdlMessage &r = sent[0];
    const auto *bytes = reinterpret_cast<const char *>(&r);
    qint32 word;
    std::memcpy(&word, bytes, 4);
    QCOMPARE(word, 13);
    std::memcpy(&word, bytes + 4, 4);
    QCOMPARE(word, 2);
    std::memcpy(&word, bytes + 16, 4);
    QCOMPARE(word, 66);
    std::memcpy(&word, bytes + 40, 4);
    QCOMPARE(word, 1);
    MdlMessage expected = MdlZeroed();
    expected.code = 13;
    expected.kind = 2;
    expected.param[0] = 66;
    expected.param[6] = 1;
    QCOMPARE(std::memcmp(&expected, &r, MDL_UI_SIZE), 0);
    m->ReportDecodeError(80, 1);  // no such channel
    QCOMPARE(sent.size(), 1);
}

void TestDecodeManager::openTalkAudio_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("calls");
    const QString steps = "OpenStream(99,0,0,1024000)|SetStreamOpenMode(99,0)|SetDisplayBuf(99,6)|StartPlay(99,0)";
    QTest::newRow("opens and plays sound") << "" << true << steps + "|PlaySound(99)";
    QTest::newRow("open refused") << "OpenStream" << false << "OpenStream(99,0,0,1024000)";
    QTest::newRow("display buffers refused")
        << "SetDisplayBuf" << false << "OpenStream(99,0,0,1024000)|SetStreamOpenMode(99,0)|SetDisplayBuf(99,6)|CloseStream(99)";
    QTest::newRow("sound refused") << "PlaySound" << false
                                   << steps + "|PlaySound(99)|StopPlay(99)|CloseStream(99)";
}

void TestDecodeManager::openTalkAudio()
{
    QFETCH(QString, failing);
    QFETCH(bool, result);
    QFETCH(QString, calls);
    m_play->SetFailing(7, failing.toUtf8().constData());
    QCOMPARE(CDecodeManager::GetInstance()->OpenTalkAudio(99, 1), result);
    QCOMPARE(m_play->Journal(7), calls.split('|'));
}

void TestDecodeManager::closeTalkAudioMakesAllThreeCalls_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("result");
    QTest::newRow("all succeed") << "" << true;
    QTest::newRow("sound fails") << "StopSound" << false;
    QTest::newRow("stop fails") << "StopPlay" << false;
    QTest::newRow("close fails") << "CloseStream" << false;
}

void TestDecodeManager::closeTalkAudioMakesAllThreeCalls()
{
    QFETCH(QString, failing);
    QFETCH(bool, result);
    m_play->SetFailing(7, failing.toUtf8().constData());
    QCOMPARE(CDecodeManager::GetInstance()->CloseTalkAudio(100, 1), result);
    QCOMPARE(m_play->Journal(7), QStringList({"StopSound()", "StopPlay(100)", "CloseStream(100)"}));
}

// Without a decode-table entry the talk audio does not fall back to the adapter's own code, as channels do.
void TestDecodeManager::talkAudioHasNoFallback()
{
    CDecodeManager *m = CDecodeManager::GetInstance();
    QVERIFY(!m->OpenTalkAudio(99, 7));
    QVERIFY(!m->CloseTalkAudio(99, 7));
    QVERIFY(!m->InputTalkAudio(99, 7, "ab", 2, 0));
    QVERIFY(!m->CloseAudioRecord(7));
    QCOMPARE(m_play->Journal(7), QStringList());
    QVERIFY(m->InputTalkAudio(99, 1, "ab", 2, 0));
    QVERIFY(m->CloseAudioRecord(1));
    QCOMPARE(m_play->Journal(7).size(), 2);
}

// Released with a stream still open: the stream is closed and every error callback taken back, so the play
// library calls neither the deleted channels nor the deleted manager.
void TestDecodeManager::releaseLeavesNoCallbackBehind()
{
    CDecodeManager *m = CDecodeManager::GetInstance();
    QVERIFY(m->CreateChannels(80));
    QVERIFY(m->GetChannel(5)->OpenStream(0, 0, true));
    QVERIFY(m->GetChannel(64)->OpenFile(0, 0, "/rec/x.h264"));
    m_play->Journal(0);
    CDecodeManager::ReleaseInstance();
    const QStringList calls = m_play->Journal(0);
    QVERIFY(calls.contains("StopPlay(5)"));
    QVERIFY(calls.contains("CloseStream(5)"));
    QVERIFY(calls.contains("CloseFile(64)"));
    QCOMPARE(calls.filter(QRegularExpression("^SetNeedDecodePasswordCallbackFun\\(\\d+,0,0\\)$")).size(), 80);
}

// A group about to open is announced on the play library that decodes the adapter's streams (with the channels'
// fallback to the adapter's own code), port by port, for the live ports it will take: the lowest free ones. The
// last announcement carries how long to wait for the library's threads.
void TestDecodeManager::prepareLivePortsAnnouncesTheNextFreePorts()
{
    const auto announced = [this](int fac) {
        QStringList ports;
        const QStringList calls = m_play->Journal(fac);
        for (int i = 0; i < calls.size(); ++i) {
            const QStringList args = calls[i].mid(9, calls[i].size() - 10).split(',');  // SetParam(port,id,value)
            if (!calls[i].startsWith("SetParam(") || args.size() != 3 || args[1] != "12" ||
                (args[2] == "0") != (i + 1 < calls.size()))
                return QStringList() << "unexpected: " + calls.join(' ');
            ports << args[0];
        }
        return ports;
    };
    CDecodeManager *m = CDecodeManager::GetInstance();
    m->SetPortState(0, 0);
    m->SetPortState(2, 0);
    QCOMPARE(m->PrepareLivePorts(3, 1, true), 3);
    QCOMPARE(announced(7), QStringList({"1", "3", "4"}));
    QCOMPARE(m_play->Journal(0), QStringList());
    QCOMPARE(m->PrepareLivePorts(2, 7, true), 2);  // no decode-table entry: the adapter's own code
    QCOMPARE(announced(7), QStringList({"1", "3"}));
    QCOMPARE(m->PrepareLivePorts(0, 1, true), 0);
    QCOMPARE(m->PrepareLivePorts(2, 5, true), 0);  // no play library
    for (int i = 0; i < CDecodeManager::LivePorts - 1; ++i)
        m->SetPortState(i, 0);
    QCOMPARE(m->PrepareLivePorts(8, 1, true), 1);
    QCOMPARE(announced(7), QStringList({"63"}));
    m->SetPortState(62, 1);
    QCOMPARE(m->PrepareLivePorts(2, 1, false), 2);  // without waiting: no value with any of them
    QCOMPARE(m_play->Journal(7), QStringList({"SetParam(62,12,0)", "SetParam(63,12,0)"}));
    for (int fac : {0, 3, 4, 9, 11})
        QCOMPARE(m_play->Journal(fac), QStringList());
}

QTEST_MAIN(TestDecodeManager)
#include "tst_decodemanager.moc"
