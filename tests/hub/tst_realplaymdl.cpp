#include "gatedevice.h"
#include "devsimpicture.h"
#include "realplaymdl.h"
#include "stayedupclock.h"

#include "datamanager.h"
#include "devtalkmdl.h"
#include "hubenvironment.h"
#include "logindevicemdl.h"
#include "decodechannel.h"
#include "decodemanager.h"
#include "diskspace.h"
#include "handletable.h"
#include "initlanguage.h"
#include "core/utility.h"
#include "mediasdk.h"
#include "newplayer.h"
#include "../statewait.h"

#include <panegrid.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QDateTime>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>

// The live view module end to end: a simulated Rowan device logged in through the hub, its streams decoded by the
// run folder's play library into the panes of an offscreen grid, recorded and snapped into temporary folders.
class TestRealPlayMdl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void openShowsChannelAndSharesStream();
    void openResults_data();
    void openResults();
    void allPortsTakenAddsNoTarget();
    void closeByPaneKeepsThenStops();
    void closeDeviceVideosAndMove();
    void withoutSessionDefaults();
    void volumeAndSound();
    void recordingNamesCutsAndStops();
    void fullDriveStopsOrWarns_data();
    void fullDriveStopsOrWarns();
    void recordFolderChangedWhileWatching();
    void snapshots();
    void pathsThatDoNotFit_data();
    void pathsThatDoNotFit();
    void deviceEventsCloseStream_data();
    void deviceEventsCloseStream();
    void awayAndBackTwentyTimes();

private:
    MdlMessage Open(int deviceId, int channel, int pane, int kind, int streamType = 1);
    MdlMessage Close(int deviceId, int channel, int pane, int kind, bool whole = false);
    MdlMessage Post(MdlMessage m);
    // Waits (running the event loop, which paints the panes) for a record that satisfies the test; returns it.
    bool WaitRecord(int code, const std::function<bool(const MdlMessage &)> &match, MdlMessage *out = nullptr,
                    int ms = 30000);
    int OpenResult(int deviceId, int channel, int pane, int kind);
    // Asks for a snapshot of the gate's channel until its answer is not one to retry (a pane may still show an
    // earlier stream's picture), for at most 30 s.
    bool SnapGate(MdlMessage *answer, const std::function<bool(int result)> &retry);
    QWidget *Pane(int i) { return static_cast<QWidget *>(m_grid->GetHWND(i)); }
    quint32 Token(int pane) { return PointerToToken(Pane(pane)); }
    int DisplayedPanes();
    CRealPlayMdl *Live() { return static_cast<CRealPlayMdl *>(m_hub->Module(MDL_MODULE_LIVE)); }
    bool PaneShowsStripes(int pane, int stripes);

    QTemporaryDir m_files;
    std::unique_ptr<GateDevice> m_gate;
    CDevsimFixture *m_sim = nullptr;
    HubTestKit *m_kit = nullptr;
    CLogicMdl *m_hub = nullptr;
    UiRecords *m_uiRecords = nullptr;
    std::unique_ptr<CPaneGrid> m_grid;
    quint32 m_start = 0;
};

namespace {

void ChangeSettings(const std::function<void(SettingsBlock &)> &change)
{
    CDataManager::GetInstance()->ChangeSettings(change);
}

enum { kGate = GateDevice::Gate, kAway = GateDevice::Away, kUnknown = GateDevice::Unknown };

ChannelStateValues State(int deviceId, int channel)
{
    ChannelStateValues v{};
    CDataManager::GetInstance()->GetChannelState(CRealPlayMdl::SessionKey(deviceId, channel), &v);
    return v;
}

} // namespace

void TestRealPlayMdl::initTestCase()
{
    av_log_set_level(AV_LOG_ERROR);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY(m_files.isValid());
    m_start = quint32(QDateTime(QDate(2014, 11, 2), QTime(9, 30, 5), Qt::LocalTime).toSecsSinceEpoch());
    m_gate.reset(new GateDevice);
    const QString error = m_gate->Start("Gate", m_start);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_sim = m_gate->sim.get();
    m_kit = m_gate->kit.get();
    m_hub = m_gate->hub.get();
    m_uiRecords = &m_gate->ui;
    NewPlayer::GetInstance();
    QVERIFY(CDecodeManager::GetInstance()->CreateChannels(CDecodeManager::MaxChannels));
    m_grid.reset(new CPaneGrid(nullptr, WND_TYPE_LIVE, 64));
    m_grid->resize(640, 480);
    m_grid->SetShowWndNo(4);
    m_grid->show();
    QVERIFY(m_gate->WaitLoggedIn());
}

void TestRealPlayMdl::cleanupTestCase()
{
    m_gate->hub.reset();
    m_grid.reset();
    CDecodeManager::ReleaseInstance();
    m_gate.reset();
}

void TestRealPlayMdl::init()
{
    // The record watch, once started, reads the settings on its own thread from one test to the next.
    ChangeSettings([this](SettingsBlock &s) {
        s.manualRecordPath = m_files.filePath("record");
        s.picturePath = m_files.filePath("pictures");
        s.manualPackInterval = 0;
        s.cover = false;
        s.captureFormat = 0;
    });
    m_kit->now = m_start;
    m_uiRecords->Take();
}

void TestRealPlayMdl::cleanup()
{
    platform::SetDiskSpaceQuery(nullptr);
    MdlMessage closeAll = Request(154, kGate);
    Post(closeAll);
    WaitRecord(154, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE; });
    WAIT_COMPARE(Live()->SessionCount(), 0);
    QCOMPARE(DisplayedPanes(), 0);
    m_uiRecords->Take();
    // A watch left running passes at the recording tests' pace, not at a faster one a test chose.
    Live()->SetWatchPeriodMs(20);
}

MdlMessage TestRealPlayMdl::Post(MdlMessage m)
{
    m_hub->PostRequest(&m);
    return m;
}

MdlMessage TestRealPlayMdl::Open(int deviceId, int channel, int pane, int kind, int streamType)
{
    MdlMessage m = Notify(160, deviceId);
    m.param[0] = channel;
    m.param[1] = streamType;
    m.param[2] = kind;
    m.param[4] = qint32(Token(pane));
    m.param[8] = pane;
    return Post(m);
}

MdlMessage TestRealPlayMdl::Close(int deviceId, int channel, int pane, int kind, bool whole)
{
    static quint32 seq = 1000;
    MdlMessage m = Request(152, deviceId, ++seq);
    m.param[0] = channel;
    m.param[2] = whole ? 1 : 0;
    m.param[3] = kind;
    m.param[4] = qint32(Token(pane));
    return Post(m);
}

bool TestRealPlayMdl::SnapGate(MdlMessage *answer, const std::function<bool(int result)> &retry)
{
    MdlMessage snap = Notify(162, kGate);
    snap.param[1] = 14;
    QElapsedTimer t;
    t.start();
    do {
        m_uiRecords->Take();
        Post(snap);
        if (!WaitRecord(14, [](const MdlMessage &) { return true; }, answer))
            return false;
    } while (retry(answer->result) && t.elapsed() < 30000 && (QThread::msleep(50), true));
    return true;
}

bool TestRealPlayMdl::WaitRecord(int code, const std::function<bool(const MdlMessage &)> &match, MdlMessage *out,
                                 int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        for (const MdlMessage &m : WithCode(m_uiRecords->Peek(), code))
            if (match(m)) {
                if (out)
                    *out = m;
                return true;
            }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    } while (t.elapsed() < ms);
    return false;
}

int TestRealPlayMdl::OpenResult(int deviceId, int channel, int pane, int kind)
{
    m_uiRecords->Take();
    Open(deviceId, channel, pane, kind);
    MdlMessage answer;
    if (!WaitRecord(3, [&](const MdlMessage &m) { return m.param[3] == pane && m.param[6] == deviceId; }, &answer))
        return 1000;
    return answer.param[1];
}

int TestRealPlayMdl::DisplayedPanes()
{
    int n = 0;
    for (int port = 0; port < CDecodeManager::LivePorts; ++port)
        if (CDecodeChannel *c = CDecodeManager::GetInstance()->GetChannel(port))
            n += c->DisplayCount();
    return n;
}

bool TestRealPlayMdl::PaneShowsStripes(int pane, int stripes)
{
    return devsim::StripesIn(Pane(pane)->grab().toImage()) == stripes;
}

void TestRealPlayMdl::openShowsChannelAndSharesStream()
{
    QVERIFY(m_sim->ClearJournal("gate"));
    QCOMPARE(OpenResult(kGate, 1, 0, 1), 0);
    WAIT_VERIFY(PaneShowsStripes(0, 2));
    ChannelStateValues s = State(kGate, 1);
    QCOMPARE(s.values[0], 1);
    QCOMPARE(s.values[1], 1);
    QCOMPARE(s.values[2], 1);

    // An alarm pane on the same channel shares the stream.
    QCOMPARE(OpenResult(kGate, 1, 1, 2), 0);
    WAIT_VERIFY(PaneShowsStripes(1, 2));
    QCOMPARE(State(kGate, 1).values[2], 3);
    int starts = 0;
    for (const QString &line : m_sim->Journal("gate"))
        starts += line.startsWith("stream-start") ? 1 : 0;
    QCOMPARE(starts, 1);

    // A second live pane is refused; panes of kind 3 are not limited.
    QCOMPARE(OpenResult(kGate, 1, 2, 1), -14);
    QCOMPARE(DisplayedPanes(), 2);
    QCOMPARE(OpenResult(kGate, 1, 2, 3), 0);
    QCOMPARE(OpenResult(kGate, 1, 3, 3), 0);
    QCOMPARE(DisplayedPanes(), 4);
    QCOMPARE(State(kGate, 1).values[2], 7);
}

void TestRealPlayMdl::openResults_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QString>("command"); // to devsim before the open
    QTest::newRow("unknown device") << int(kUnknown) << 0 << QList<int>{-7} << QString();
    QTest::newRow("not logged in") << int(kAway) << 0 << QList<int>{-3} << QString();
    // The device refuses a channel it does not have; the adapter's code is mapped.
    QTest::newRow("stream refused") << int(kGate) << 7 << QList<int>{-13, -12, -11, -5, -1} << QString();
    // The device refuses one stream start as busy: that is the answer's own result.
    QTest::newRow("device busy") << int(kGate) << 1 << QList<int>{int(OpenResultBusy)}
                                 << QStringLiteral("busy gate stream 1");
}

void TestRealPlayMdl::openResults()
{
    QFETCH(int, device);
    QFETCH(int, channel);
    QFETCH(QList<int>, results);
    QFETCH(QString, command);
    if (!command.isEmpty())
        QVERIFY(m_sim->CommandOk(command));
    const int r = OpenResult(device, channel, 0, 1);
    QVERIFY2(results.contains(r), qPrintable(QString::number(r)));
    QCOMPARE(State(device, channel).values[0], 0);
    // A failed open leaves no pane on any decode channel, so the port's next stream never draws into it.
    QCOMPARE(DisplayedPanes(), 0);
    QVERIFY(!Live()->SessionIsOpen(device, channel));
    // The port stays free: the next open takes it.
    QCOMPARE(OpenResult(kGate, 0, 1, 1), 0);
    QCOMPARE(DisplayedPanes(), 1);
    // The closed session of a refused stream goes with its pane's close, and leaves the other stream alone.
    m_uiRecords->Take();
    Close(device, channel, 0, 1);
    QVERIFY(WaitRecord(152, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE; }));
    QVERIFY(Live()->SessionIsOpen(kGate, 0));
    QCOMPARE(DisplayedPanes(), 1);
    QCOMPARE(Live()->SessionCount(), 1);
}

void TestRealPlayMdl::allPortsTakenAddsNoTarget()
{
    CDecodeManager *dm = CDecodeManager::GetInstance();
    for (int port = 0; port < CDecodeManager::LivePorts; ++port)
        dm->SetPortState(port, 0);
    const int r = OpenResult(kGate, 0, 0, 1);
    for (int port = 0; port < CDecodeManager::LivePorts; ++port)
        dm->SetPortState(port, 1);
    QCOMPARE(r, -1);
    QCOMPARE(DisplayedPanes(), 0);
    QCOMPARE(State(kGate, 0).values[0], 0);
    // The failed open left its session closed in the table; the pane's close takes it out.
    Close(kGate, 0, 0, 1);
    QVERIFY(WaitRecord(152, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE && m.result == 0; }));
    QCOMPARE(Live()->SessionCount(), 0);
}

void TestRealPlayMdl::closeByPaneKeepsThenStops()
{
    QCOMPARE(OpenResult(kGate, 0, 0, 1), 0);
    QCOMPARE(OpenResult(kGate, 0, 1, 2), 0);
    QVERIFY(m_sim->ClearJournal("gate"));
    m_uiRecords->Take();
    Close(kGate, 0, 0, 1);
    QVERIFY(WaitRecord(152, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE && m.result == 0; }));
    QVERIFY(Live()->SessionIsOpen(kGate, 0));
    QCOMPARE(State(kGate, 0).values[2], 2);
    QCOMPARE(State(kGate, 0).values[0], 1);
    QCOMPARE(DisplayedPanes(), 1);

    m_uiRecords->Take();
    Close(kGate, 0, 1, 2);
    QVERIFY(WaitRecord(152, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE && m.result == 0; }));
    QVERIFY(m_sim->WaitForJournal("gate", "stream-stop"));
    QCOMPARE(Live()->SessionCount(), 0);
    QCOMPARE(State(kGate, 0).values[0], 0);
    QCOMPARE(State(kGate, 0).values[2], 0);
    QCOMPARE(DisplayedPanes(), 0);
    int port = -1;
    QCOMPARE(CDecodeManager::GetInstance()->GetFreePort(port), 0);
    QCOMPARE(port, 0);

    // A pane with no session: -1.
    m_uiRecords->Take();
    Close(kGate, 0, 1, 2);
    QVERIFY(WaitRecord(152, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE && m.result == -1; }));
}

void TestRealPlayMdl::closeDeviceVideosAndMove()
{
    QCOMPARE(OpenResult(kGate, 0, 0, 1), 0);
    QCOMPARE(OpenResult(kGate, 1, 1, 1), 0);

    // 156 moves the stream of pane 0 to pane 2, which had none.
    MdlMessage move = Request(156, 0, 77);
    move.param[0] = kGate;
    move.param[1] = 0;
    move.param[2] = 0;
    move.param[3] = 0;
    move.param[4] = qint32(Token(0));
    move.param[5] = qint32(Token(2));
    Post(move);
    QVERIFY(WaitRecord(156, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE && m.result == 0; }));
    WAIT_VERIFY(PaneShowsStripes(2, 1));
    bool onZero = false;
    for (int port = 0; port < CDecodeManager::LivePorts; ++port)
        if (CDecodeChannel *c = CDecodeManager::GetInstance()->GetChannel(port))
            onZero = onZero || c->HasDisplay(Pane(0));
    QVERIFY(!onZero);

    // 154 closes only the device's open sessions; the closed session of a refused stream stays in the table.
    QVERIFY(OpenResult(kGate, 7, 3, 1) < 0);
    QCOMPARE(Live()->SessionCount(), 3);
    m_uiRecords->Take();
    Post(Request(154, kGate, 78));
    QVERIFY(WaitRecord(154, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE && m.result == 0; }));
    QCOMPARE(Live()->SessionCount(), 1);
    QCOMPARE(DisplayedPanes(), 0);
    QCOMPARE(State(kGate, 0).values[0], 0);
    QCOMPARE(State(kGate, 1).values[0], 0);
    Close(kGate, 7, 3, 1);
    QVERIFY(WaitRecord(152, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE; }));
    QCOMPARE(Live()->SessionCount(), 0);
    m_uiRecords->Take();
    Post(Request(154, kGate, 80));
    QVERIFY(WaitRecord(154, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE && m.result == -1; }));
}

void TestRealPlayMdl::withoutSessionDefaults()
{
    MdlMessage color = Notify(166, kGate);
    Post(color);
    MdlMessage answer;
    QVERIFY(WaitRecord(15, [](const MdlMessage &) { return true; }, &answer));
    QCOMPARE(answer.param[1], 64);
    QCOMPARE(answer.param[2], 64);
    QCOMPARE(answer.param[3], 64);
    QCOMPARE(answer.param[7], 64);
    Post(Notify(168, kGate));
    QVERIFY(WaitRecord(12, [](const MdlMessage &) { return true; }, &answer));
    QCOMPARE(answer.param[1], 0);
    Post(Request(159, kGate, 90));
    QVERIFY(WaitRecord(159, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE && m.result == -1; }));
}

void TestRealPlayMdl::volumeAndSound()
{
    QCOMPARE(OpenResult(kGate, 0, 0, 1), 0);
    MdlMessage volume = Notify(167, kGate);
    volume.param[1] = 10;
    Post(volume);
    Post(Notify(168, kGate));
    MdlMessage answer;
    QVERIFY(WaitRecord(12, [](const MdlMessage &) { return true; }, &answer));
    QCOMPARE(answer.param[1], 10);

    // Flag 1 plays the sound without asking the device to send it.
    QVERIFY(m_sim->ClearJournal("gate"));
    MdlMessage sound = Notify(163, kGate);
    sound.param[1] = 1;
    Post(sound);
    m_uiRecords->Take();
    Post(Notify(168, kGate));
    QVERIFY(WaitRecord(12, [](const MdlMessage &) { return true; }));
    for (const QString &line : m_sim->Journal("gate"))
        QVERIFY2(!line.startsWith("sound"), qPrintable(line));
    sound.param[1] = 0;
    Post(sound);
    QVERIFY(m_sim->WaitForJournal("gate", "sound 0 main on"));
    Post(Notify(164, kGate));
    QVERIFY(m_sim->WaitForJournal("gate", "sound 0 main off"));
}

namespace {

// Packets a recorded file gives when read again, or -1 when it does not open.
int ReadablePackets(const QString &path)
{
    AVFormatContext *ctx = nullptr;
    const QByteArray p = path.toUtf8();
    if (avformat_open_input(&ctx, p.constData(), nullptr, nullptr) < 0)
        return -1;
    int packets = 0;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        AVPacket *pkt = av_packet_alloc();
        while (packets < 50 && av_read_frame(ctx, pkt) >= 0) {
            ++packets;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    return packets;
}

// Bytes of a raw H.264 file from its first sequence parameter set on, -1 when it has none yet.
qint64 BytesAfterKeyPicture(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = f.readAll();
    const int at = all.indexOf(QByteArray("\x00\x00\x01\x67", 4));
    return at < 0 ? -1 : all.size() - at;
}

} // namespace

void TestRealPlayMdl::recordingNamesCutsAndStops()
{
    QCOMPARE(OpenResult(kGate, 0, 0, 1), 0);
    WAIT_VERIFY(PaneShowsStripes(0, 1));
    Live()->SetWatchPeriodMs(20);
    ChangeSettings([](SettingsBlock &s) { s.manualPackInterval = 5; });
    MdlMessage start = Request(157, kGate, 50);
    Post(start);
    QVERIFY(WaitRecord(157, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE && m.result == 0; }));
    QCOMPARE(CDataManager::GetInstance()->IsChannelRecording(CRealPlayMdl::SessionKey(kGate, 0)), uint8_t(1));
    const QString first = m_files.filePath("record/00_Gate_1_20141102_093005.h264");
    // The recording holds what the device sends from the start; wait for a key picture and what follows it.
    WAIT_VERIFY(BytesAfterKeyPicture(first) > 20000);
    // A second start while recording: -1, and the recording goes on.
    Post(Request(157, kGate, 51));
    QVERIFY(WaitRecord(157, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE && m.seqId == 51; }));
    QCOMPARE(WithCode(m_uiRecords->Peek(), 157).last().result, -1);

    // Five minutes on, the watch cuts: reason 1, and a new file named by the new time.
    m_kit->now = m_start + 300;
    MdlMessage ended;
    QVERIFY(WaitRecord(10, [](const MdlMessage &m) { return m.param[1] == 1; }, &ended));
    QCOMPARE(MdlText(ended.text1), QByteArray("00_Gate_1_20141102_093005.h264"));
    QCOMPARE(MdlText(ended.text2), m_files.filePath("record").toUtf8());
    QCOMPARE(quint32(ended.param[7]), m_start);
    QCOMPARE(quint32(ended.param[8]), m_start + 300);
    QVERIFY(ReadablePackets(first) >= 10);
    const QString second = m_files.filePath("record/00_Gate_1_20141102_093505.h264");
    WAIT_VERIFY(QFileInfo(second).size() > 0);

    // 158 answers before notification 10 of reason 0.
    m_uiRecords->Take();
    Post(Request(158, kGate, 52));
    QVERIFY(WaitRecord(10, [](const MdlMessage &m) { return m.param[1] == 0; }));
    const QList<MdlMessage> got = m_uiRecords->Take();
    int responseAt = -1, endAt = -1;
    for (int i = 0; i < got.size(); ++i) {
        if (got[i].code == 158 && got[i].kind == MDL_KIND_RESPONSE && got[i].result == 0)
            responseAt = i;
        if (got[i].code == 10 && got[i].param[1] == 0)
            endAt = i;
    }
    QVERIFY(responseAt >= 0 && responseAt < endAt);
    Post(Request(158, kGate, 53));
    QVERIFY(WaitRecord(158, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE && m.result == -1; }));

    // Format 1 writes an AVI file that reads again.
    m_kit->now = m_start + 400;
    MdlMessage avi = Request(157, kGate, 54);
    avi.param[1] = 1;
    Post(avi);
    QVERIFY(WaitRecord(157, [](const MdlMessage &m) { return m.seqId == 54 && m.result == 0; }));
    const QString aviFile = m_files.filePath("record/00_Gate_1_20141102_093645.avi");
    WAIT_VERIFY(BytesAfterKeyPicture(aviFile) > 20000);
    Post(Request(158, kGate, 55));
    QVERIFY(WaitRecord(158, [](const MdlMessage &m) { return m.seqId == 55 && m.result == 0; }));
    WAIT_VERIFY(ReadablePackets(aviFile) >= 10);
}

void TestRealPlayMdl::fullDriveStopsOrWarns_data()
{
    QTest::addColumn<bool>("cover");
    QTest::newRow("overwrite off: every recording stops") << false;
    QTest::newRow("overwrite on: notification 11 each pass") << true;
}

void TestRealPlayMdl::fullDriveStopsOrWarns()
{
    QFETCH(bool, cover);
    ChangeSettings([cover](SettingsBlock &s) { s.cover = cover; });
    QCOMPARE(OpenResult(kGate, 0, 0, 1), 0);
    QCOMPARE(OpenResult(kGate, 1, 1, 1), 0);
    Live()->SetWatchPeriodMs(20);
    for (int ch : {0, 1}) {
        MdlMessage start = Request(157, kGate, 60 + quint32(ch));
        start.param[0] = ch;
        Post(start);
        QVERIFY(WaitRecord(157, [ch](const MdlMessage &m) { return m.param[0] == ch && m.result == 0; }));
    }
    platform::SetDiskSpaceQuery([](const QString &) {
        platform::DiskSpace s;
        s.ok = true;
        s.totalBytes = quint64(1) << 40;
        s.freeBytes = quint64(1) << 20; // 1 MiB
        return s;
    });
    if (!cover) {
        QVERIFY(WaitRecord(10, [](const MdlMessage &m) { return m.param[0] == 0 && m.param[1] == 2; }));
        QVERIFY(WaitRecord(10, [](const MdlMessage &m) { return m.param[0] == 1 && m.param[1] == 2; }));
        WAIT_VERIFY(!Live()->RecordWatchRuns());
        QCOMPARE(WithCode(m_uiRecords->Peek(), 11).size(), 0);
    } else {
        WAIT_VERIFY(WithCode(m_uiRecords->Peek(), 11).size() >= 3);
        QCOMPARE(WithCode(m_uiRecords->Peek(), 10).size(), 0);
        QVERIFY(Live()->RecordWatchRuns());
    }
}

// The record watch reads the record folder at every pass and opens each cut's next file in it, on its own thread,
// while the window's thread may change the settings: every read sees one whole folder, never one being replaced
// (a folder freed under a read once corrupted the heap). The watch passes every millisecond while the folder is
// changed as fast as the window's thread can; a drive short of space with overwriting on makes each pass tell
// notification 11, so the passes are counted, and a clock moved on a minute cuts the file every few passes.
void TestRealPlayMdl::recordFolderChangedWhileWatching()
{
    const QString folders[2] = {m_files.filePath("recordA"), m_files.filePath("recordB")};
    ChangeSettings([&](SettingsBlock &s) {
        s.manualRecordPath = folders[0];
        s.manualPackInterval = 1;
        s.cover = true;
    });
    QCOMPARE(OpenResult(kGate, 0, 0, 1), 0);
    Live()->SetWatchPeriodMs(1);
    Post(Request(157, kGate, 70));
    QVERIFY(WaitRecord(157, [](const MdlMessage &m) { return m.seqId == 70 && m.result == 0; }));
    platform::SetDiskSpaceQuery([](const QString &) {
        platform::DiskSpace s;
        s.ok = true;
        s.totalBytes = quint64(1) << 40;
        s.freeBytes = quint64(1) << 20;
        return s;
    });
    m_uiRecords->Take();

    enum { kPasses = 2000, kPassesPerCut = 50 };
    QList<MdlMessage> cuts;
    int passes = 0;
    QElapsedTimer waited;
    waited.start();
    for (int i = 0; passes < kPasses && waited.elapsed() < StateWait::kMs; ++i) {
        // A folder text of its own each time, so that the one it replaces is freed at once.
        const QString &folder = folders[i % 2];
        ChangeSettings([&](SettingsBlock &s) { s.manualRecordPath = QString(folder.constData(), folder.size()); });
        if (i % 64 != 0)
            continue;
        const int before = passes;
        for (const MdlMessage &m : m_uiRecords->Take()) {
            passes += m.code == 11 ? 1 : 0;
            if (m.code == 10)
                cuts << m;
        }
        if (passes / kPassesPerCut != before / kPassesPerCut)
            m_kit->now += 60;
    }
    QVERIFY2(passes >= kPasses, qPrintable(QString::number(passes)));
    QVERIFY2(cuts.size() >= 10, qPrintable(QString::number(cuts.size())));
    for (const MdlMessage &cut : cuts) {
        QCOMPARE(cut.param[1], 1);
        const QString folder = QString::fromUtf8(MdlText(cut.text2));
        QVERIFY2(folder == folders[0] || folder == folders[1], qPrintable(folder));
        const QString file = folder + QLatin1Char('/') + QString::fromUtf8(MdlText(cut.text1));
        // Opened where the folder read named (a cut a few passes after the last may have no data yet).
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    }
    // The recording goes on in the last file opened.
    Post(Request(158, kGate, 71));
    MdlMessage ended;
    QVERIFY(WaitRecord(10, [](const MdlMessage &m) { return m.param[1] == 0; }, &ended));
    QVERIFY(QFileInfo::exists(QString::fromUtf8(MdlText(ended.text2) + '/' + MdlText(ended.text1))));
}

void TestRealPlayMdl::snapshots()
{
    QCOMPARE(OpenResult(kGate, 0, 0, 1), 0);
    WAIT_VERIFY(PaneShowsStripes(0, 1));
    // The pane may still show an earlier stream's picture: snap until the new stream has one.
    MdlMessage answer;
    QVERIFY(SnapGate(&answer, [](int result) { return result != 0; }));
    const QString path = m_files.filePath("pictures/[RealCapture][Gate_1]20141102_093005.jpg");
    QCOMPARE(answer.result, 0);
    QCOMPARE(MdlText(answer.text1), path.toUtf8());
    QCOMPARE(quint32(answer.param[7]), m_start);
    QImage picture(path);
    QVERIFY(!picture.isNull());

    m_uiRecords->Take();
    MdlMessage snap = Notify(162, kGate);
    snap.param[1] = 2;
    Post(snap);
    QVERIFY(WaitRecord(14, [](const MdlMessage &) { return true; }, &answer));
    const QString motion = QStringLiteral("[%1][Gate_1]").arg(CInitLanguage::Translate("Alarm.Motion"));
    QVERIFY2(QFileInfo(QString::fromUtf8(MdlText(answer.text1))).fileName().startsWith(motion),
             answer.text1);

    // A device that is not logged in gets no answer; one without a session gets -1 and no path.
    m_uiRecords->Take();
    MdlMessage away = Notify(162, kAway);
    away.param[1] = 14;
    Post(away);
    MdlMessage noSession = Notify(162, kGate);
    noSession.param[0] = 1;
    noSession.param[1] = 14;
    Post(noSession);
    QVERIFY(WaitRecord(14, [](const MdlMessage &) { return true; }, &answer));
    QCOMPARE(WithCode(m_uiRecords->Peek(), 14).size(), 1);
    QCOMPARE(answer.param[6], int(kGate));
    QCOMPARE(answer.result, -1);
    QCOMPARE(MdlText(answer.text1), QByteArray());
    QCOMPARE(answer.param[7], 0);
}

namespace {

// A folder under `root` whose path is `bytes` long, in parts a file system takes.
QString FolderOfLength(const QString &root, int bytes)
{
    QString folder = root;
    while (folder.toUtf8().size() < bytes) {
        const int left = bytes - folder.toUtf8().size() - 1;
        folder += QLatin1Char('/') + QString(qMin(left, 100), QLatin1Char('d'));
    }
    return folder;
}

QStringList FilesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

void TestRealPlayMdl::pathsThatDoNotFit_data()
{
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<int>("pathBytes"); // of the whole file path
    QTest::addColumn<bool>("fits");
    const int picture = QByteArray("/[RealCapture][Gate_1]20141102_093005.jpg").size();
    const int recording = QByteArray("/00_Gate_1_20141102_093005.h264").size();
    QTest::newRow("snapshot, 300-byte folder") << true << 300 + picture << false;
    QTest::newRow("snapshot, 256-byte path") << true << 256 << false;
    QTest::newRow("snapshot, 255-byte path") << true << 255 << true;
    QTest::newRow("recording, 300-byte folder") << false << 300 + recording << false;
    QTest::newRow("recording, 256-byte path") << false << 256 << false;
    QTest::newRow("recording, 255-byte path") << false << 255 << true;
}

// A snapshot or recording whose whole path does not fit the records that report it is refused, and says so: no
// file is written at a cut path (which would lie in another folder).
void TestRealPlayMdl::pathsThatDoNotFit()
{
    QFETCH(bool, snapshot);
    QFETCH(int, pathBytes);
    QFETCH(bool, fits);
    const QString root = m_files.filePath(QStringLiteral("long"));
    QDir(root).removeRecursively();
    const QString name = snapshot ? QStringLiteral("[RealCapture][Gate_1]20141102_093005.jpg")
                                  : QStringLiteral("00_Gate_1_20141102_093005.h264");
    const QString folder = FolderOfLength(root, pathBytes - 1 - name.size());
    const QString path = folder + QLatin1Char('/') + name;
    QCOMPARE(path.toUtf8().size(), pathBytes);
    QVERIFY(QDir().mkpath(folder));
    ChangeSettings([&](SettingsBlock &s) { (snapshot ? s.picturePath : s.manualRecordPath) = folder; });
    QCOMPARE(OpenResult(kGate, 0, 0, 1), 0);
    WAIT_VERIFY(PaneShowsStripes(0, 1));
    m_uiRecords->Take();

    MdlMessage answer;
    if (snapshot) {
        QVERIFY(SnapGate(&answer, [](int result) { return result == -1; }));
        QCOMPARE(answer.result, fits ? 0 : int(MDL_RESULT_PATH_TOO_LONG));
        QCOMPARE(MdlText(answer.text1), fits ? path.toUtf8() : QByteArray());
        QCOMPARE(quint32(answer.param[7]), fits ? m_start : 0u);
    } else {
        Post(Request(157, kGate, 90));
        QVERIFY(WaitRecord(157, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE && m.seqId == 90; },
                           &answer));
        QCOMPARE(answer.result, fits ? 0 : int(MDL_RESULT_PATH_TOO_LONG));
        QCOMPARE(int(CDataManager::GetInstance()->IsChannelRecording(CRealPlayMdl::SessionKey(kGate, 0))),
                 fits ? 1 : 0);
        if (fits) {
            WAIT_VERIFY(QFileInfo(path).size() > 0);
            Post(Request(158, kGate, 91));
            QVERIFY(WaitRecord(10, [](const MdlMessage &m) { return m.param[1] == 0; }, &answer));
            QCOMPARE(MdlText(answer.text2) + '/' + MdlText(answer.text1), path.toUtf8());
        } else {
            QTest::qWait(300);  // what a started recording would have written by now
        }
    }
    QCOMPARE(FilesUnder(root), fits ? QStringList{path} : QStringList());
}

void TestRealPlayMdl::deviceEventsCloseStream_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("result");
    QTest::newRow("code 1") << 1 << -1;
    QTest::newRow("code 6") << 6 << -1;
    QTest::newRow("code 0") << 0 << -2;
    QTest::newRow("code 8") << 8 << -2;
}

// No adapter delivers kind 10 today; the queue is driven as the adapter's callback would. Codes out of range are
// dropped, the others close the stream and its panes, keep the session and clear the channel's state.
void TestRealPlayMdl::deviceEventsCloseStream()
{
    QFETCH(int, code);
    QFETCH(int, result);
    QCOMPARE(OpenResult(kGate, 1, 0, 1), 0);
    const int stream = Live()->StreamHandleOf(kGate, 1);
    QVERIFY(stream != 0);
    QVERIFY(m_sim->ClearJournal("gate"));
    m_uiRecords->Take();
    Live()->QueueDeviceEvent(stream, 7);
    Live()->QueueDeviceEvent(stream, -1);
    Live()->QueueDeviceEvent(stream + 1000, code);
    Live()->QueueDeviceEvent(stream, code);
    MdlMessage closed;
    QVERIFY(WaitRecord(6, [](const MdlMessage &) { return true; }, &closed));
    QCOMPARE(WithCode(m_uiRecords->Peek(), 6).size(), 1);
    QCOMPARE(closed.param[0], 1);
    QCOMPARE(closed.param[1], result);
    QCOMPARE(closed.param[6], int(kGate));
    QCOMPARE(closed.param[7], 1);
    QVERIFY(m_sim->WaitForJournal("gate", "stream-stop 1"));
    QCOMPARE(State(kGate, 1).values[0], 0);
    QCOMPARE(DisplayedPanes(), 0);
    QCOMPARE(Live()->SessionCount(), 1);
    QVERIFY(!Live()->SessionIsOpen(kGate, 1));
    // The closed session goes with its pane's close.
    Close(kGate, 1, 0, 1);
    QVERIFY(WaitRecord(152, [](const MdlMessage &m) { return m.kind == MDL_KIND_RESPONSE; }));
    QCOMPARE(Live()->SessionCount(), 0);
}

// The device goes away and comes back while two panes show it and a talk runs. The test posts the 101 the device
// controller would: streams and the talk end, and after the new login the panes open again.
void TestRealPlayMdl::awayAndBackTwentyTimes()
{
    CDataManager *dm = CDataManager::GetInstance();
    auto *talk = static_cast<CDevTalkMdl *>(m_hub->Module(MDL_MODULE_TALK));
    // The rounds are about streams and talk, not about a device that keeps dropping: the login queue's clock moves
    // on by a stayed-up login each round, so that each return is logged in again at once.
    const HubEnvironment kept = GetHubEnvironment();
    SetHubEnvironment(StayedUpClock::With(kept));
    struct Restore
    {
        HubEnvironment environment;
        ~Restore() { SetHubEnvironment(environment); }
    } restore{kept};
    quint32 seq = 5000;
    for (int round = 0; round < 20; ++round) {
        StayedUpClock::StayedUp();
        QCOMPARE(OpenResult(kGate, 0, 0, 1), 0);
        QCOMPARE(OpenResult(kGate, 1, 1, 1), 0);
        m_uiRecords->Take();
        MdlMessage start = Request(352, kGate, ++seq);
        start.param[0] = 2;
        Post(start);
        QVERIFY(WaitRecord(352, [seq](const MdlMessage &m) { return m.seqId == seq && m.result == 0; }));
        QCOMPARE(DisplayedPanes(), 2);

        DEVICE_INFO *d = dm->GetDevice(kGate);
        const int handle = d->LoginHandle;
        d->Release();
        QVERIFY(m_sim->Away("gate"));
        QVERIFY(WaitRecord(1, [handle](const MdlMessage &m) { return m.param[7] == handle; }));
        Post(Notify(101, kGate));
        WAIT_COMPARE(Live()->SessionCount(), 0);
        WAIT_COMPARE(talk->TalkingDevice(), 0);
        QCOMPARE(DisplayedPanes(), 0);

        QVERIFY(m_sim->Back("gate"));
        MdlMessage relogin = Notify(206, kGate);
        relogin.param[7] = handle;
        relogin.param[1] = 13;
        m_uiRecords->Take();
        Post(relogin);
        WAIT_COMPARE(dm->GetLoginState(kGate), 2);
    }
    QCOMPARE(OpenResult(kGate, 0, 0, 1), 0);
    QCOMPARE(OpenResult(kGate, 1, 1, 1), 0);
    WAIT_VERIFY(PaneShowsStripes(1, 2));
}

QTEST_MAIN(TestRealPlayMdl)
#include "tst_realplaymdl.moc"
