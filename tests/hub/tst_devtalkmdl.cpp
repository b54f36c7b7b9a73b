#include "devtalkmdl.h"
#include "gatedevice.h"

#include "datamanager.h"
#include "decodemanager.h"
#include "mediasdk.h"
#include "../statewait.h"

#include <QtTest>

#include <memory>

// The voice-talk module against a simulated Rowan device: blocks reach the device with their header, the device's
// echo reaches the talk-audio port, and one talk runs at a time.
class TestDevTalkMdl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void startResults();
    void aLawBlocksAndEcho();
    void emptyBlocksForKind3();
    void stopOnlyForTheTalkingDevice();
    void deletedDeviceStillStops();

private:
    int Answer(quint32 seq);
    int StartTalk(int deviceId, int kind);
    QStringList TalkData();
    CDevTalkMdl *Talk() { return static_cast<CDevTalkMdl *>(m_hub->Module(MDL_MODULE_TALK)); }

    std::unique_ptr<GateDevice> m_gate;
    CDevsimFixture *m_sim = nullptr;
    CLogicMdl *m_hub = nullptr;
    UiRecords *m_uiRecords = nullptr;
    quint32 m_seq = 100;
};

namespace {

enum { kGate = GateDevice::Gate, kAway = GateDevice::Away, kUnknown = GateDevice::Unknown };

} // namespace

void TestDevTalkMdl::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_gate.reset(new GateDevice);
    const QString error = m_gate->Start("Gate", 1700000000);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_sim = m_gate->sim.get();
    m_hub = m_gate->hub.get();
    m_uiRecords = &m_gate->ui;
    QVERIFY(m_gate->WaitLoggedIn());
}

void TestDevTalkMdl::cleanupTestCase()
{
    m_gate->hub.reset();
    CDecodeManager::ReleaseInstance();
    m_gate.reset();
}

void TestDevTalkMdl::init()
{
    m_uiRecords->Take();
    QVERIFY(m_sim->ClearJournal("gate"));
}

void TestDevTalkMdl::cleanup()
{
    const int device = Talk()->TalkingDevice();
    if (device != 0) {
        MdlMessage stop = Request(353, device, ++m_seq);
        m_hub->PostRequest(&stop);
        QCOMPARE(Answer(m_seq), 0);
    }
    QCOMPARE(Talk()->TalkingDevice(), 0);
}

int TestDevTalkMdl::Answer(quint32 seq)
{
    int result = 1000;
    m_uiRecords->WaitFor([&](const QList<MdlMessage> &got) {
        for (const MdlMessage &m : got)
            if (m.kind == MDL_KIND_RESPONSE && m.seqId == seq) {
                result = m.result;
                return true;
            }
        return false;
    });
    return result;
}

int TestDevTalkMdl::StartTalk(int deviceId, int kind)
{
    MdlMessage start = Request(352, deviceId, ++m_seq);
    start.param[0] = kind;
    m_hub->PostRequest(&start);
    return Answer(m_seq);
}

QStringList TestDevTalkMdl::TalkData()
{
    QStringList out;
    for (const QString &line : m_sim->Journal("gate"))
        if (line.startsWith("talk-data "))
            out << line;
    return out;
}

void TestDevTalkMdl::startResults()
{
    QCOMPARE(StartTalk(kUnknown, 2), -1);
    QCOMPARE(StartTalk(kAway, 2), -3);
    QCOMPARE(Talk()->TalkingDevice(), 0);
    QCOMPARE(StartTalk(kGate, 2), 0);
    QVERIFY(m_sim->WaitForJournal("gate", "talk-start"));
    // One talk at a time, with any device.
    QCOMPARE(StartTalk(kGate, 2), -2);
    QCOMPARE(StartTalk(kAway, 2), -2);
    QCOMPARE(Talk()->TalkingDevice(), int(kGate));
}

void TestDevTalkMdl::aLawBlocksAndEcho()
{
    QCOMPARE(StartTalk(kGate, 2), 0);
    // The capture gives silence: A-law 0xD5 after the header, 480 bytes a block.
    WAIT_VERIFY(TalkData().size() >= 3);
    for (const QString &line : TalkData())
        QCOMPARE(line, QStringLiteral("talk-data 488 00 00 01 f0 0e 02 e0 01"));
    WAIT_VERIFY(Talk()->PlayedBlocks() >= 3);
}

void TestDevTalkMdl::emptyBlocksForKind3()
{
    QCOMPARE(StartTalk(kGate, 3), 0);
    // Each block goes to the adapter with length 0, which sends nothing on to the device.
    WAIT_VERIFY(Talk()->SentBlocks() >= 3);
    QVERIFY(m_sim->WaitForJournal("gate", "talk-start"));
    QCOMPARE(TalkData(), QStringList());
}

void TestDevTalkMdl::stopOnlyForTheTalkingDevice()
{
    QCOMPARE(StartTalk(kGate, 2), 0);
    MdlMessage other = Request(353, kAway, ++m_seq);
    m_hub->PostRequest(&other);
    QCOMPARE(Answer(m_seq), -1);
    QCOMPARE(Talk()->TalkingDevice(), int(kGate));
    QVERIFY(m_sim->ClearJournal("gate"));
    WAIT_VERIFY(TalkData().size() >= 2);

    // The hub turns 101 into 354: another device's leaves the talk, the talking device's ends it.
    MdlMessage gone = Notify(101, kAway);
    m_hub->PostRequest(&gone);
    gone.param[MDL_PARAM_DEVICE] = kGate;
    m_hub->PostRequest(&gone);
    QVERIFY(m_sim->WaitForJournal("gate", "talk-stop"));
    WAIT_COMPARE(Talk()->TalkingDevice(), 0);
    // Idle: 353 still answers 0.
    MdlMessage stop = Request(353, kGate, ++m_seq);
    m_hub->PostRequest(&stop);
    QCOMPARE(Answer(m_seq), 0);
}

// Runs last: the device leaves the store while its talk runs. The stop still closes the capture, the port and
// the device's talk, from the session's own copy of the record.
void TestDevTalkMdl::deletedDeviceStillStops()
{
    QCOMPARE(StartTalk(kGate, 2), 0);
    WAIT_VERIFY(TalkData().size() >= 2);
    CDataManager::GetInstance()->DeleteDevice(kGate);
    MdlMessage stop = Request(353, kGate, ++m_seq);
    m_hub->PostRequest(&stop);
    QCOMPARE(Answer(m_seq), 0);
    QVERIFY(m_sim->WaitForJournal("gate", "talk-stop"));
    QCOMPARE(Talk()->TalkingDevice(), 0);
    // Nothing more is sent once the stop has returned.
    QVERIFY(m_sim->ClearJournal("gate"));
    QTest::qWait(300);
    QCOMPARE(TalkData(), QStringList());
}

QTEST_MAIN(TestDevTalkMdl)
#include "tst_devtalkmdl.moc"
