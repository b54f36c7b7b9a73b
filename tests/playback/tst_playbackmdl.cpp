#include "playbackfixture.h"

#include "hub/logicmdl.h"
#include "hub/playbackmdl.h"
#include "media/decodechannel.h"
#include "media/playbacksession.h"
#include "playback/playbacksessionregistry.h"
#include "../statewait.h"

#include <QImage>

using namespace playbackfixture;

// The playback module behind the hub, against a simulated recorder through the Rowan adapter, with playback
// pictures decoded into an offscreen playback grid.
class TestPlaybackMdl : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void searchMergesAnswersUnderTheKey();
    void searchRefusedWithoutLogin_data();
    void searchRefusedWithoutLogin();
    void storedAnswers_data();
    void storedAnswers();
    void playByTimePaintsThePaneAndIsControlled();
    void playByTimeReportsRecordingTimes();
    void progressGoesOnAfterASeek();
    void startRefusals_data();
    void startRefusals();
    void downloadWritesThePlayableRecording();

private:
    MdlMessage Request(int code, int key, int kind = 0);
    MdlMessage Post(const MdlMessage &record);
    int Search(int key, int channel, int start, int end, MdlMessage *response);
    int StartByTime(int key, int pane, int channel, quint32 from, quint32 to);

    Rig m_rig;
    UiInbox m_inbox;
    std::unique_ptr<CLogicMdl> m_hub;
    quint32 m_seq = 1000;
};

void TestPlaybackMdl::initTestCase()
{
    QVERIFY(m_rig.Start());
    m_hub = std::make_unique<CLogicMdl>();
    m_hub->SetUiCallback(&UiInbox::Callback, &m_inbox);
}

void TestPlaybackMdl::cleanupTestCase()
{
    m_hub.reset();
    m_rig.Stop();
    CDecodeManager::ReleaseInstance();
    SetMediaSdkManager(nullptr);
}

MdlMessage TestPlaybackMdl::Request(int code, int key, int kind)
{
    MdlMessage m = MdlZeroed();
    m.code = code;
    m.kind = MDL_KIND_REQUEST;
    m.seqId = ++m_seq;
    m.param[0] = key;
    m.param[1] = kind;
    return m;
}

MdlMessage TestPlaybackMdl::Post(const MdlMessage &record)
{
    m_hub->PostRequest(&record);
    MdlMessage response = MdlZeroed();
    response.result = 12345;
    if (!m_inbox.WaitResponse(record.seqId, &response))
        qWarning() << "no response to" << record.code;
    return response;
}

int TestPlaybackMdl::Search(int key, int channel, int start, int end, MdlMessage *response)
{
    RecordQuery q{};
    q.nTag = 1;
    q.nChannel = channel;
    q.nStart = start;
    q.nEnd = end;
    q.nRecordType = 0;
    q.nMaxRows = 320;
    CPlaybackSessionRegistry::GetInstance()->SetQuery(key, &q);
    *response = Post(Request(402, key));
    return response->result;
}

void TestPlaybackMdl::searchMergesAnswersUnderTheKey()
{
    CPlaybackSessionRegistry *reg = CPlaybackSessionRegistry::GetInstance();
    const int day = int(Day().toSecsSinceEpoch());
    MdlMessage r;
    QCOMPARE(Search(100, 0, day, day + 8 * 3600 + 600, &r), 0);
    QCOMPARE(r.param[0], 0);
    VG_Record_Result_Info set;
    QCOMPARE(reg->GetQueryResult(100, &set), 0);
    QCOMPARE(set.TotalCount, 1);
    QCOMPARE(set.BatchCount, 1);
    QCOMPARE(set.Row(0)->nTag, 1);
    QCOMPARE(set.Row(0)->nStart, day + 8 * 3600);

    // The next page: a later start under the same key appends.
    QCOMPARE(reg->SetQueryStartTime(100, day + 8 * 3600 + 61), 0);
    RecordQuery q{};
    reg->GetQuery(100, &q);
    q.nEnd = day + 86399;
    reg->SetQuery(100, &q);
    QCOMPARE(Post(Request(402, 100)).result, 0);
    QCOMPARE(reg->GetQueryResult(100, &set), 0);
    QCOMPARE(set.TotalCount, 2);
    QCOMPARE(set.BatchCount, 1);
    QCOMPARE(set.Row(0)->nStart, day + 8 * 3600);
    QCOMPARE(set.Row(1)->nStart, day + 9 * 3600);

    // An empty page answers 0 and keeps the rows.
    reg->SetQueryStartTime(100, day + 20 * 3600);
    QCOMPARE(Post(Request(402, 100)).result, 0);
    QCOMPARE(reg->GetQueryResult(100, &set), 0);
    QCOMPARE(set.TotalCount, 2);
    QCOMPARE(set.BatchCount, 0);
    QVERIFY(reg->HasChannelQueryResult(1, 0));
}

void TestPlaybackMdl::searchRefusedWithoutLogin_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("device");
    QTest::newRow("device not logged in") << 200 << 2;
    QTest::newRow("unknown device") << 201 << 77;
    QTest::newRow("unknown key") << 202 << 0;
}

void TestPlaybackMdl::searchRefusedWithoutLogin()
{
    QFETCH(int, key);
    QFETCH(int, device);
    m_rig.Sim().ClearJournal("dvr");
    if (device) {
        RecordQuery q{};
        q.nTag = device;
        q.nEnd = 100;
        CPlaybackSessionRegistry::GetInstance()->SetQuery(key, &q);
    }
    QCOMPARE(Post(Request(402, key)).result, -1);
    VG_Record_Result_Info set;
    QCOMPARE(CPlaybackSessionRegistry::GetInstance()->GetQueryResult(key, &set), -1);
    // The adapter was not asked.
    for (const QString &line : m_rig.Sim().Journal("dvr"))
        QVERIFY2(!line.startsWith("record-find"), qPrintable(line));
}

// The adapter's answers as the module stores them: rows merged, an empty answer keeping the set, a failure
// leaving it.
void TestPlaybackMdl::storedAnswers_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("batch");
    QTest::newRow("two rows") << 2 << 0 << 3 << 2;
    QTest::newRow("no rows") << 0 << 0 << 1 << 0;
    QTest::newRow("failure") << -1 << -1 << 1 << 1;
    QTest::newRow("other negative count") << -5 << -1 << 1 << 1;
}

void TestPlaybackMdl::storedAnswers()
{
    QFETCH(int, count);
    QFETCH(int, result);
    QFETCH(int, total);
    QFETCH(int, batch);
    auto *module = static_cast<CPlayBackMdl *>(m_hub->Module(MDL_MODULE_PLAYBACK));
    CPlaybackSessionRegistry *reg = CPlaybackSessionRegistry::GetInstance();
    const int key = 300 + QTest::currentDataTag()[0];
    RecordRow first{};
    first.nStart = 1;
    VG_Record_Result_Info old;
    old.TotalCount = old.BatchCount = 1;
    old.Rows = CopyRecordRows(&first, 1);
    reg->RemoveQueryResult(key);
    reg->SetQueryResult(key, &old);
    MdlMessage parked = Request(402, key);
    parked.srcModule = MDL_MODULE_UI;
    parked.dstModule = MDL_MODULE_PLAYBACK;
    const int parkId = module->ParkRequest(parked);
    RecordRow rows[2] = {};
    rows[0].nStart = 2;
    rows[1].nStart = 3;
    CPlayBackMdl::RecordQueryCallback(rows, count, new CPlayBackMdl::QueryContext{parkId, module});
    MdlMessage response;
    QVERIFY(m_inbox.WaitResponse(parked.seqId, &response));
    QCOMPARE(response.result, result);
    QCOMPARE(response.param[0], result);
    VG_Record_Result_Info set;
    QCOMPARE(reg->GetQueryResult(key, &set), 0);
    QCOMPARE(set.TotalCount, total);
    QCOMPARE(set.BatchCount, batch);
    for (int i = 0; i < total; ++i)
        QCOMPARE(set.Row(i)->nStart, i + 1);
    QCOMPARE(module->ParkedCount(), 0);
}

int TestPlaybackMdl::StartByTime(int key, int pane, int channel, quint32 from, quint32 to)
{
    TimePlaybackInfo t;
    t.SessionKey = key;
    t.DayStart = quint32(Day().toSecsSinceEpoch());
    t.PlayStart = from;
    t.PlayEnd = to;
    t.DevID = 1;
    t.Channel = channel;
    t.WndNo = pane;
    t.PaneWidget = m_rig.Pane(pane);
    CPlaybackSessionRegistry::GetInstance()->SetTimePlayInfo(key, &t);
    return Post(Request(403, key, 1)).result;
}

void TestPlaybackMdl::playByTimePaintsThePaneAndIsControlled()
{
    CDevsimFixture &sim = m_rig.Sim();
    auto *module = static_cast<CPlayBackMdl *>(m_hub->Module(MDL_MODULE_PLAYBACK));
    const quint32 from = quint32(Day().toSecsSinceEpoch()) + 8 * 3600;
    QWidget *pane = m_rig.Pane(1);
    const QImage before = pane->grab().toImage();
    QCOMPARE(StartByTime(400, 1, 0, from, from + 60), 0);
    CPlaybackSession *session = module->FindSession(1, 0);
    QVERIFY(session && session->IsRunning());
    CDecodeChannel *channel = CDecodeManager::GetInstance()->GetChannel(65);
    QVERIFY(channel->IsOpen());
    // The recording reaches the pane.
    WAIT_VERIFY(pane->grab().toImage() != before);

    // A second start of the running channel.
    QCOMPARE(StartByTime(401, 2, 0, from, from + 60), -10);
    QVERIFY(session->IsRunning());
    QVERIFY(!CDecodeManager::GetInstance()->GetChannel(66)->IsOpen());
    CPlaybackSessionRegistry::GetInstance()->RemoveTimePlayInfo(401);

    // Pause and resume reach the device and the decoder.
    sim.ClearJournal("dvr");
    QCOMPARE(Post(Request(405, 400, 1)).result, 0);
    QVERIFY(sim.WaitForJournal("dvr", "play-control 0"));
    QVERIFY(session->IsPaused());
    QCOMPARE(Post(Request(405, 400, 1)).result, 0);
    QVERIFY(sim.WaitForJournal("dvr", "play-control 1"));
    QVERIFY(!session->IsPaused());

    // Seek: refused without the flag, a restart from the record's new start with it.
    MdlMessage seek = Request(406, 400, 1);
    QCOMPARE(Post(seek).result, -1);
    QVERIFY(session->IsRunning());
    CPlaybackSessionRegistry::GetInstance()->GetTimePlayInfo(400)->PlayStart = from + 30;
    seek = Request(406, 400, 1);
    seek.param[6] = 1;
    sim.ClearJournal("dvr");
    QCOMPARE(Post(seek).result, 0);
    QVERIFY(sim.WaitForJournal("dvr", QString("play-start 0 %1-%2").arg(from + 30).arg(from + 60)));
    QVERIFY(session->IsRunning());

    // Speed: side 1 level 1 reaches the device as faster.
    MdlMessage speed = Request(407, 400, 1);
    speed.param[2] = 1;
    speed.param[7] = 1;
    sim.ClearJournal("dvr");
    QCOMPARE(Post(speed).result, 0);
    QVERIFY(sim.WaitForJournal("dvr", "play-control 3"));
    // 407 of a file download looks for a time record of the key, and a file's key has none.
    Series_Play_Info_t file;
    file.DevID = 1;
    CPlaybackSessionRegistry::GetInstance()->SetPlayInfo(450, &file);
    speed = Request(407, 450, 2);
    speed.param[2] = 1;
    speed.param[7] = 1;
    QCOMPARE(Post(speed).result, -1);
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(450);
    // 408 of another kind is answered at once.
    QCOMPARE(Post(Request(408, 400, 1)).result, 0);

    // Stop frees the decode channel and the session; a second stop finds nothing.
    sim.ClearJournal("dvr");
    QCOMPARE(Post(Request(404, 400, 1)).result, 0);
    QVERIFY(sim.WaitForJournal("dvr", "play-stop"));
    QVERIFY(!channel->IsOpen());
    QVERIFY(!module->FindSession(1, 0));
    QCOMPARE(Post(Request(404, 400, 1)).result, -1);
    QCOMPARE(Post(Request(404, 999, 1)).result, -1);
    CPlaybackSessionRegistry::GetInstance()->RemoveTimePlayInfo(400);
}

// Notification 7 of a playback by time carries the recording time of the pictures shown, at most once a second,
// and the span's end once.
void TestPlaybackMdl::playByTimeReportsRecordingTimes()
{
    const quint32 from = quint32(Day().toSecsSinceEpoch()) + 8 * 3600;
    const quint32 end = from + 3;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(StartByTime(410, 0, 0, from, end), 0);
    auto times = [this] {
        QList<int> values;
        for (const MdlMessage &n : m_inbox.Notes(410))
            if (n.param[0] == 3 && n.param[1] == 1 && n.param[7] != 10000)
                values << n.param[7];
        return values;
    };
    WAIT_VERIFY(times().contains(int(end)));
    const qint64 seconds = clock.elapsed() / 1000;
    QTest::qWait(1500); // the loop goes on turning: no second end may follow
    const QList<int> values = times();
    QCOMPARE(values.count(int(end)), 1);
    QVERIFY2(values.size() <= seconds + 2, qPrintable(QString("%1 reports in %2 s").arg(values.size()).arg(seconds)));
    QVERIFY(values.size() >= 2);
    int last = 0;
    for (int v : values) {
        QVERIFY2(v >= int(from) && v <= int(end) && v >= last, qPrintable(QString::number(v - int(from))));
        last = v;
    }
    QCOMPARE(Post(Request(404, 410, 1)).result, 0);
    CPlaybackSessionRegistry::GetInstance()->RemoveTimePlayInfo(410);
}

// A seek stops the session, its progress thread included, and starts it again: the recording times of the new
// span must keep coming.
void TestPlaybackMdl::progressGoesOnAfterASeek()
{
    const quint32 from = quint32(Day().toSecsSinceEpoch()) + 8 * 3600;
    const quint32 seekTo = from + 30;
    auto timeReported = [this](quint32 low, quint32 high) {
        for (const MdlMessage &n : m_inbox.Notes(420))
            if (n.param[0] == 3 && n.param[1] == 1 && quint32(n.param[7]) >= low && quint32(n.param[7]) < high)
                return true;
        return false;
    };
    QCOMPARE(StartByTime(420, 0, 0, from, from + 60), 0);
    WAIT_VERIFY(timeReported(from, seekTo));
    CPlaybackSessionRegistry::GetInstance()->GetTimePlayInfo(420)->PlayStart = seekTo;
    MdlMessage seek = Request(406, 420, 1);
    seek.param[6] = 1;
    QCOMPARE(Post(seek).result, 0);
    m_inbox.Take();
    WAIT_VERIFY(timeReported(seekTo, from + 61));
    QCOMPARE(Post(Request(404, 420, 1)).result, 0);
    CPlaybackSessionRegistry::GetInstance()->RemoveTimePlayInfo(420);
}

void TestPlaybackMdl::startRefusals_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("device");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("result");
    QTest::newRow("unknown key, file download") << 2 << 1 << false << -1;
    QTest::newRow("unknown key, time playback") << 1 << 1 << false << -1;
    QTest::newRow("unknown device, time playback") << 1 << 77 << true << -7;
    QTest::newRow("unknown device, file playback") << 0 << 77 << true << -7;
    QTest::newRow("device not logged in") << 1 << 2 << true << -1;
}

void TestPlaybackMdl::startRefusals()
{
    QFETCH(int, kind);
    QFETCH(int, device);
    QFETCH(bool, stored);
    QFETCH(int, result);
    const int key = 500;
    m_rig.Sim().ClearJournal("dvr");
    CPlaybackSessionRegistry *reg = CPlaybackSessionRegistry::GetInstance();
    if (stored) {
        TimePlaybackInfo t;
        t.DevID = device;
        t.WndNo = 3;
        t.PlayStart = 100;
        t.PlayEnd = 200;
        reg->SetTimePlayInfo(key, &t);
        Series_Play_Info_t f;
        f.DevID = device;
        f.WndNo = 3;
        f.Files.resize(1);
        reg->SetPlayInfo(key, &f);
    }
    QCOMPARE(Post(Request(403, key, kind)).result, result);
    QVERIFY(!CDecodeManager::GetInstance()->GetChannel(67)->IsOpen());
    for (const QString &line : m_rig.Sim().Journal("dvr"))
        QVERIFY2(!line.startsWith("play-start"), qPrintable(line));
    reg->RemoveTimePlayInfo(key);
    reg->RemovePlayInfo(key);
    // A session that did not start is left behind, not running; a stop removes it.
    QCOMPARE(Post(Request(404, key, kind)).result, -1);
}

void TestPlaybackMdl::downloadWritesThePlayableRecording()
{
    const int day = int(Day().toSecsSinceEpoch());
    MdlMessage r;
    QCOMPARE(Search(600, 1, day + 10 * 3600, day + 10 * 3600 + 10, &r), 0);
    VG_Record_Result_Info set;
    QCOMPARE(CPlaybackSessionRegistry::GetInstance()->GetQueryResult(600, &set), 0);
    QCOMPARE(set.TotalCount, 1);
    Series_Play_Info_t f;
    f.SessionKey = 601;
    f.DevID = 1;
    f.Channel = 1;
    f.Files.push_back(*set.Row(0));
    CPlaybackSessionRegistry::GetInstance()->SetPlayInfo(601, &f);
    const QString target = m_rig.TempPath("01_Dvr_1_20260101_100000.264");
    MdlMessage start = Request(403, 601, 2);
    qstrncpy(start.text1, target.toUtf8().constData(), sizeof start.text1);
    QCOMPARE(Post(start).result, 0);
    // Per-mille progress, up to the end.
    WAIT_VERIFY(!m_inbox.Notes(601).isEmpty() && m_inbox.Notes(601).last().param[7] == 10000);
    int last = -1;
    for (const MdlMessage &n : m_inbox.Notes(601)) {
        QCOMPARE(n.param[0], 3);
        QCOMPARE(n.param[1], 2);
        QVERIFY(n.param[7] >= last && (n.param[7] <= 1000 || n.param[7] == 10000));
        last = n.param[7];
    }
    QCOMPARE(Post(Request(404, 601, 2)).result, 0);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stream = file.readAll();
    QVERIFY(stream.size() > 1000);
    QVERIFY(stream.startsWith(QByteArray("\0\0\0\1", 4)));
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(601);
}

QTEST_MAIN(TestPlaybackMdl)
#include "tst_playbackmdl.moc"
