#include "playbackfixture.h"

#include "hub/iplaybacklistener.h"
#include "media/playbacksession.h"
#include "playback/playbacksessionregistry.h"
#include "../statewait.h"

#include <atomic>

using namespace playbackfixture;

// The playback session on its own, with a faked clock, against a simulated recorder through the Rowan adapter.
class TestPlaybackSession : public QObject, public IPlaybackListener {
    Q_OBJECT

public:
    void OnProgress(int event, CPlaybackSession *, int value) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.append(qMakePair(event, value));
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void endReportFromPositions_data();
    void endReportFromPositions();
    void fileEndToldOnce();
    void stalledDownloadReportsOnce_data();
    void stalledDownloadReportsOnce();
    void downloadTargetMustFit_data();
    void downloadTargetMustFit();
    void pictureDownloadOpensThePictureWhenStopped();
    void controlsOfASessionThatDoesNotRun();

private:
    QList<QPair<int, int>> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    CPlaybackSession::Clock FakeClock()
    {
        return [this] { return m_now.load(); };
    }
    Series_Play_Info_t FileRecord(const char *name);

    Rig m_rig;
    std::mutex m_mutex;
    QList<QPair<int, int>> m_events;
    std::atomic<qint64> m_now{1767254400};
};

void TestPlaybackSession::initTestCase()
{
    QVERIFY(m_rig.Start());
}

void TestPlaybackSession::cleanupTestCase()
{
    m_rig.Stop();
    CDecodeManager::ReleaseInstance();
    SetMediaSdkManager(nullptr);
}

void TestPlaybackSession::init()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

Series_Play_Info_t TestPlaybackSession::FileRecord(const char *name)
{
    Series_Play_Info_t f;
    f.SessionKey = 7;
    f.DevID = 1;
    f.Channel = 1;
    RecordRow row{};
    row.nTag = 1;
    row.byChannel = 1;
    row.nStart = int(Day().toSecsSinceEpoch()) + 11 * 3600;
    row.nEnd = row.nStart + 30;
    row.nFileSize = 300000;
    qstrncpy(row.szFileName, name, sizeof row.szFileName);
    f.Files.push_back(row);
    return f;
}

void TestPlaybackSession::endReportFromPositions_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("reported"); // -1: nothing
    QTest::newRow("end") << 500 << -1 << 10000;
    QTest::newRow("end without total") << 0 << -1 << 10000;
    QTest::newRow("progress of a playback is not reported from positions") << 500 << 250 << -1;
}

void TestPlaybackSession::endReportFromPositions()
{
    QFETCH(int, total);
    QFETCH(int, position);
    QFETCH(int, reported);
    CPlaybackSession session(this, FakeClock());
    session.HandlePlayPos(total, position);
    const auto events = Events();
    if (reported < 0) {
        QVERIFY(events.isEmpty());
    } else {
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0], qMakePair(3, reported));
    }
}

// A file played by its time span ends once for the window, though both the progress loop (no data for a while)
// and the device (its end report) notice the end: the window moves a series on to its next file at each end.
void TestPlaybackSession::fileEndToldOnce()
{
    CPlaybackSession session(this, FakeClock());
    Series_Play_Info_t f = FileRecord("ch1-long.264");
    f.WndNo = 0;
    f.PaneWidget = m_rig.Pane(0);
    QVERIFY(session.StartByFile(false, &f, true, 0) > 0);
    const auto progressed = [this] {
        for (const auto &event : Events())
            if (event.first == 3 && event.second > 0)
                return true;
        return false;
    };
    const auto ends = [this] { return Events().count(qMakePair(3, int(CPlaybackSession::FinishedValue))); };
    // The loop tells a value once a second of the clock: the decoder has shown a time past the file's start.
    WAIT_VERIFY((m_now += 1, progressed()));
    // The device holds its data; once none has come for more than 10 s the loop tells the end.
    QVERIFY(m_rig.Adapter()->PausePlayback(session.Handle(), 0, 0, true));
    WAIT_VERIFY((m_now += 11, ends() > 0));
    // Then the device's own end report.
    session.HandlePlayPos(f.Files[0].nFileSize, -1);
    QCOMPARE(ends(), 1);
    QVERIFY(session.Stop());
}

void TestPlaybackSession::stalledDownloadReportsOnce_data()
{
    QTest::addColumn<int>("permille");
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("value");
    QTest::newRow("stall at 50 %") << 500 << 7 << 0;
    QTest::newRow("stall at 95 % counts as finished") << 950 << 3 << 10000;
}

void TestPlaybackSession::stalledDownloadReportsOnce()
{
    QFETCH(int, permille);
    QFETCH(int, event);
    QFETCH(int, value);
    CDevsimFixture &sim = m_rig.Sim();
    CPlaybackSession session(this, FakeClock());
    TimePlaybackInfo t;
    t.SessionKey = 9;
    t.DevID = 1;
    t.PlayStart = quint32(Day().toSecsSinceEpoch()) + 8 * 3600;
    t.PlayEnd = t.PlayStart + 3600;
    QVERIFY(session.StartByTime(true, &t) > 0);
    QVERIFY(sim.Silent("dvr"));
    // Blocks already on their way may still arrive, each resetting the stall clock: wait until none has
    // come for half a second before the faked clock moves.
    for (quint64 seen = ~quint64(0); seen != session.ReportsTaken();) {
        seen = session.ReportsTaken();
        QTest::qWait(500);
    }
    session.HandlePlayPos(1000, permille);
    init();
    // 29 s without data is still waiting; past that the stall is reported, once, however long it lasts.
    m_now += 29;
    QTest::qWait(50);
    QVERIFY(Events().isEmpty());
    m_now += 2;
    WAIT_VERIFY(!Events().isEmpty());
    for (int i = 0; i < 5; ++i) {
        m_now += 7;
        QTest::qWait(30); // several turns of the 5 ms loop
    }
    QCOMPARE(Events().size(), 1);
    QCOMPARE(Events()[0], qMakePair(event, value));
    QVERIFY(sim.Back("dvr"));
    QVERIFY(session.Stop());
    QVERIFY(!session.IsRunning());
    QVERIFY(m_rig.Login());
}

void TestPlaybackSession::downloadTargetMustFit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("starts");
    QTest::newRow("255 bytes") << 255 << true;
    QTest::newRow("256 bytes") << 256 << false;
    QTest::newRow("600 bytes") << 600 << false;
}

// The adapter takes the target in 255 bytes; a longer one would be cut and the file land elsewhere.
void TestPlaybackSession::downloadTargetMustFit()
{
    QFETCH(int, length);
    QFETCH(bool, starts);
    QString folder = m_rig.TempPath("t");
    QDir().mkpath(folder);
    QString path = folder + "/";
    // A path of exactly length bytes: components of at most 200 bytes.
    while (path.size() < length) {
        const int room = length - path.size();
        if (room > 201) {
            path += QString(200, 'd') + "/";
        } else {
            path += QString(room, 'f');
        }
    }
    QCOMPARE(path.toUtf8().size(), length);
    QDir().mkpath(QFileInfo(path).path());
    m_rig.Sim().ClearJournal("dvr");
    CPlaybackSession session(this, FakeClock());
    session.SetFilePath(path.toUtf8().constData());
    const Series_Play_Info_t f = FileRecord("ch1-short.264");
    const int handle = session.StartByFile(true, &f, false, 0);
    QCOMPARE(handle > 0, starts);
    if (starts) {
        QVERIFY(m_rig.Sim().WaitForJournal("dvr", "play-start"));
        WAIT_VERIFY(QFileInfo(path).size() > 0);
        session.Stop();
    } else {
        QVERIFY(!session.IsRunning());
        for (const QString &line : m_rig.Sim().Journal("dvr"))
            QVERIFY2(!line.startsWith("play-start"), qPrintable(line));
    }
}

void TestPlaybackSession::pictureDownloadOpensThePictureWhenStopped()
{
    QStringList opened;
    CPlaybackSession::SetPictureViewer([&](const QString &path) { opened << path; });
    CPlaybackSession session(this, FakeClock());
    session.SetPictureDownload(true);
    session.SetFilePath(m_rig.TempPath("picture.264").toUtf8().constData());
    const Series_Play_Info_t f = FileRecord("ch1-short.264");
    QVERIFY(session.StartByFile(true, &f, false, 0) > 0);
    QVERIFY(opened.isEmpty());
    session.Stop();
    QCOMPARE(opened, QStringList{"tmp.jpg"});
    CPlaybackSession::SetPictureViewer(nullptr);
}

void TestPlaybackSession::controlsOfASessionThatDoesNotRun()
{
    m_rig.Sim().ClearJournal("dvr");
    CPlaybackSession session(this, FakeClock());
    QVERIFY(!session.Pause());
    QVERIFY(!session.Control(1, 1));
    const Series_Play_Info_t f = FileRecord("ch1-long.264");
    QVERIFY(!session.RestartByFile(0, &f, true));
    QVERIFY(session.Stop());
    QVERIFY(m_rig.Sim().Journal("dvr").filter("play-").isEmpty());
}

QTEST_MAIN(TestPlaybackSession)
#include "tst_playbacksession.moc"
