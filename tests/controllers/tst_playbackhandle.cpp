/*
 * Drives the playback controller singleton without a device: a poster lambda stores each request
 * in a list, and a test answers one by copying it, setting a result and passing both to
 * OnResponse. The set-up builds what the tests share, namely a play library loaded from a
 * temporary directory, decode channels, the playback dialog and a grid whose four windows are
 * written into the pane records. The tests then check the pane records, the session registry, the
 * posted requests and the dialog's signals against each other. Pane records and registry outlive a
 * single test, so resetting between tests matters.
 */
#include "encodedfixture.h"

#include "core/appcontext.h"
#include "data/playwndinfo.h"
#include "hub/controllers/playbackhandle.h"
#include "media/decodechannel.h"
#include "media/decodemanager.h"
#include "media/mediasdk.h"
#include "media/newplayer.h"
#include "media/sdkmanager.h"
#include "panegrid.h"
#include "playback/playbackdlg.h"
#include "playback/playbacksessionregistry.h"
#include "../statewait.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The playback controller: requests it posts (caught by a test poster), pane records, registry entries, the time
// bar, and local files played on the play library in an offscreen playback grid.
class TestPlaybackHandle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void speedSteps_data();
    void speedSteps();
    void pausedPaneRefusesSpeed();
    void failedTimeStartResetsOnlyItsOwnPane_data();
    void failedTimeStartResetsOnlyItsOwnPane();
    void downloadStartResults_data();
    void downloadStartResults();
    void soundAndVolume();
    void timeBar_data();
    void timeBar();
    void localFilesPlayInSeriesAndRecord();

private:
    CPlayWndInfo *Pane(int i) { return CAppContext::GetInstance()->GetPlaybackPane(i); }
    // Returns the new session's key, or 0 when the controller refuses the start, so callers can
    // check the key itself.
    int StartTimePane(int pane);
    MdlMessage Response(const MdlMessage &request, int result);

    // Declared first, so it is destroyed last: the library link and the recordings in it outlast
    // the members that were built on its path.
    QTemporaryDir m_dir;
    std::unique_ptr<CSdkManager> m_manager;
    std::unique_ptr<CPaneGrid> m_grid;
    std::unique_ptr<CPlayBackDlg> m_dlg;
    // Filled by the poster in call order and emptied before each test, so last() is the newest
    // request of the running test.
    QList<MdlMessage> m_posted;
};

namespace {

// A fixed local midnight. The bar's cells are counted in seconds from it, so the expected numbers
// do not depend on the day of the run.
QDateTime Day()
{
    return QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::LocalTime);
}

RecordRow Row(int type, const QDateTime &start, const QDateTime &end)
{
    // Zeroes the fields that are not set below.
    RecordRow r{};
    r.nTag = 1;
    r.byRecordType = uint8_t(type);
    r.nStart = int(start.toSecsSinceEpoch());
    r.nEnd = int(end.toSecsSinceEpoch());
    return r;
}

}  // namespace

// Has to stand at global scope and before the data functions, which use QList<RecordRow> as a
// column type.
Q_DECLARE_METATYPE(RecordRow)

void TestPlaybackHandle::initTestCase()
{
    NewPlayer::GetInstance();
    QDir base(m_dir.path());
    base.mkpath("SDK/PlayApi");
    // The link's place under SDK has to agree with the path attribute in the list written below.
    QVERIFY(QFile::link(PLAYAPI_LIBRARY, base.filePath("SDK/PlayApi/libPlayApi.so")));
    QFile list(base.filePath("SDK/SDKInfo.xml"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // No network library and one play library with fac 0, the number GetPlaySdk(0) is asked for
    // below.
    list.write("<NetSDK><Total Number=\"0\"></Total></NetSDK><PlaySDK><Total Number=\"1\">"
               "<PlaySDKName path=\"PlayApi/libPlayApi.so\" fac=\"0\" Dirpath=\"PlayApi\"/></Total></PlaySDK>");
    list.close();
    // Saved here and put back after LoadAll(), so that a change of the current directory during
    // loading does not carry over into the tests.
    const QString cwd = QDir::currentPath();
    m_manager = std::make_unique<CSdkManager>(m_dir.path());
    m_manager->LoadAll();
    QDir::setCurrent(cwd);
    QVERIFY(m_manager->GetPlaySdk(0));
    // Only a raw pointer is handed over; m_manager keeps ownership, which is why the pointer is
    // set back to null in cleanupTestCase().
    SetMediaSdkManager(m_manager.get());
    // The count has to exceed 67, the channel that soundAndVolume() opens for pane 3.
    CDecodeManager::GetInstance()->CreateChannels(80);

    // The window first: the test's own grid then takes the four pane records.
    m_dlg = std::make_unique<CPlayBackDlg>();
    m_grid = std::make_unique<CPaneGrid>(nullptr, WND_TYPE_PLAYBACK, 4);
    m_grid->resize(640, 480);
    m_grid->SetShowWndNo(4);
    m_grid->show();
    // Grid position i and pane record i must be the same pane, as the tests reach the window by
    // GetHWND(i) and the record by Pane(i). winId() also makes Qt create the native window.
    for (int i = 0; i < 4; ++i) {
        auto *pane = static_cast<QWidget *>(m_grid->GetHWND(i));
        CAppContext::GetInstance()->SetPlaybackPaneWindow(pane, pane->winId(), i);
    }
    // The lambda captures this, so the controller must not post once the test object is gone;
    // cleanupTestCase() releases the controller before that.
    CPlaybackHandle::GetInstance()->SetPoster([this](const MdlMessage &m) { m_posted.append(m); });
}

// Sessions are closed first, while dialog, panes, decode channels and play library all still
// exist. The library manager is detached last, and m_manager itself goes with the members.
void TestPlaybackHandle::cleanupTestCase()
{
    CPlaybackHandle::GetInstance()->CloseAll();
    m_dlg.reset();
    CPlaybackHandle::ReleaseInstance();
    m_grid.reset();
    CDecodeManager::ReleaseInstance();
    SetMediaSdkManager(nullptr);
}

void TestPlaybackHandle::init()
{
    m_posted.clear();
}

// Runs after a failed test too, because a failed check only returns from the test function. State
// 3 is what a pane has while a local file plays, and it must be tested before ResetPane() sets the
// state to 0. The talk device is cleared here because soundAndVolume() can return early with it
// still set.
void TestPlaybackHandle::cleanup()
{
    for (int i = 0; i < 4; ++i) {
        if (Pane(i)->state == 3)
            CPlaybackHandle::GetInstance()->ClosePane(i);
        Pane(i)->ResetPane();
    }
    CAppContext::GetInstance()->m_talkDeviceId = 0;
}

// Asks for the hour from 01:00 to 02:00 of Day() and reads the key back from the same structure,
// where PlayByTime() has put it.
int TestPlaybackHandle::StartTimePane(int pane)
{
    TimePlaybackInfo t;
    t.DevID = 1;
    t.Channel = 0;
    t.WndNo = pane;
    t.DayStart = quint32(Day().toSecsSinceEpoch());
    t.PlayStart = t.DayStart + 3600;
    t.PlayEnd = t.DayStart + 7200;
    if (!CPlaybackHandle::GetInstance()->PlayByTime(&t))
        return 0;
    return t.SessionKey;
}

// Copies the request so that code, parameters and session key still match it; only the kind and
// the result differ.
MdlMessage TestPlaybackHandle::Response(const MdlMessage &request, int result)
{
    MdlMessage r = request;
    r.kind = MDL_KIND_RESPONSE;
    r.result = result;
    return r;
}

// Speeds double or halve from a normal 1024, so three steps up give 2048, 4096 and 8192. A side of
// 1 means faster and 0 slower, and the level counts the steps away from normal.
void TestPlaybackHandle::speedSteps_data()
{
    QTest::addColumn<bool>("faster");
    QTest::addColumn<QList<int>>("speeds");
    QTest::addColumn<QList<int>>("sides");
    QTest::addColumn<QList<int>>("levels");
    QTest::newRow("faster") << true << QList<int>{2048, 4096, 8192} << QList<int>{1, 1, 1} << QList<int>{1, 2, 3};
    QTest::newRow("slower") << false << QList<int>{512, 256, 128} << QList<int>{0, 0, 0} << QList<int>{1, 2, 3};
}

void TestPlaybackHandle::speedSteps()
{
    QFETCH(bool, faster);
    QFETCH(QList<int>, speeds);
    QFETCH(QList<int>, sides);
    QFETCH(QList<int>, levels);
    CPlaybackHandle *h = CPlaybackHandle::GetInstance();
    const int key = StartTimePane(1);
    QVERIFY(key);
    // Drops the start request, so that after step i the list holds exactly i + 1 speed requests.
    m_posted.clear();
    for (int i = 0; i < speeds.size(); ++i) {
        QVERIFY(faster ? h->PlayFaster(1) : h->PlaySlower(1));
        QCOMPARE(Pane(1)->speed, speeds[i]);
        QCOMPARE(m_posted.size(), i + 1);
        const MdlMessage &m = m_posted.last();
        QCOMPARE(m.code, 407);
        QCOMPARE(m.param[0], key);
        QCOMPARE(m.param[1], 1);
        QCOMPARE(m.param[2], sides[i]);
        QCOMPARE(m.param[7], levels[i]);
    }
    // A fourth step in the same direction is refused: nothing is posted, and the speed stays at
    // 8192 or 128.
    QVERIFY(!(faster ? h->PlayFaster(1) : h->PlaySlower(1)));
    QCOMPARE(m_posted.size(), speeds.size());
    QCOMPARE(Pane(1)->speed, speeds.last());
}

// Speed changes are refused both for an idle pane and for a paused one. PausePane() is a toggle:
// the first call gives play state 2 and posts 1 in param[6], the second gives play state 1 and
// posts 0.
void TestPlaybackHandle::pausedPaneRefusesSpeed()
{
    CPlaybackHandle *h = CPlaybackHandle::GetInstance();
    QVERIFY(!h->PlayFaster(2)); // not playing
    QVERIFY(StartTimePane(2));
    h->PausePane(2);
    QCOMPARE(Pane(2)->playState, 2);
    QCOMPARE(m_posted.last().code, 405);
    QCOMPARE(m_posted.last().param[6], 1);
    // Without this the pause request would still be in the list and the check for an empty one
    // would fail.
    m_posted.clear();
    QVERIFY(!h->PlayFaster(2));
    QVERIFY(!h->PlaySlower(2));
    QVERIFY(m_posted.isEmpty());
    h->PausePane(2);
    QCOMPARE(Pane(2)->playState, 1);
    QCOMPARE(m_posted.last().param[6], 0);
}

void TestPlaybackHandle::failedTimeStartResetsOnlyItsOwnPane_data()
{
    QTest::addColumn<bool>("paneTakenOver");
    QTest::newRow("pane still the session's") << false;
    QTest::newRow("a newer session in the pane") << true;
}

// A start that fails late must remove its own session from the registry, but may reset the pane
// only if the pane still carries that session's key.
void TestPlaybackHandle::failedTimeStartResetsOnlyItsOwnPane()
{
    QFETCH(bool, paneTakenOver);
    CPlaybackHandle *h = CPlaybackHandle::GetInstance();
    // Counts are compared as differences, because earlier tests can leave time sessions behind:
    // cleanup() closes only panes in state 3.
    const int before = h->TimeSessionCount();
    const int key = StartTimePane(0);
    QVERIFY(key);
    // Taken by value, since the second start below appends another request to the list.
    const MdlMessage start = m_posted.last();
    QCOMPARE(start.code, 403);
    QCOMPARE(h->TimeSessionCount(), before + 1);
    QVERIFY(Pane(0)->timeBar);
    int newer = 0;
    if (paneTakenOver) {
        // Another session took the pane while the first start was on its way (its record still filed).
        TimePlaybackInfo copy;
        // The old record is copied before the second start and filed again after it, so both
        // sessions are on file when the failure arrives, whatever the second start did to the
        // first.
        QVERIFY(CPlaybackSessionRegistry::GetInstance()->CopyTimePlayInfo(key, &copy));
        Pane(0)->ResetPane();
        newer = StartTimePane(0);
        CPlaybackSessionRegistry::GetInstance()->SetTimePlayInfo(key, &copy);
    }
    // Taken after the takeover. The failure then lowers the count by one only if the pane was
    // still the session's own.
    const int count = h->TimeSessionCount();
    h->OnResponse(start, Response(start, -1));
    QVERIFY(!CPlaybackSessionRegistry::GetInstance()->GetTimePlayInfo(key));
    if (paneTakenOver) {
        QCOMPARE(Pane(0)->sessionKey, newer);
        QCOMPARE(Pane(0)->state, 2);
        QCOMPARE(h->TimeSessionCount(), count);
    } else {
        QCOMPARE(Pane(0)->state, 0);
        QCOMPARE(Pane(0)->sessionKey, 0);
        QCOMPARE(h->TimeSessionCount(), count - 1);
    }
}

// Result -10 is reported to the dialog as state 4, another failure as 0 and a success as 1. Only
// the success keeps the file and the registry record.
void TestPlaybackHandle::downloadStartResults_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("kept");
    QTest::newRow("running channel") << -10 << 4 << false;
    QTest::newRow("other failure") << -1 << 0 << false;
    QTest::newRow("started") << 0 << 1 << true;
}

void TestPlaybackHandle::downloadStartResults()
{
    QFETCH(int, result);
    QFETCH(int, state);
    QFETCH(bool, kept);
    const QString target = m_dir.filePath("download.264");
    // A target that already has content, so the test can tell whether a failed start deletes it.
    QFile f(target);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("partly");
    f.close();
    Series_Play_Info_t d;
    d.DevID = 1;
    d.Files.resize(1);
    QVERIFY(CPlaybackHandle::GetInstance()->DownloadRecordFile(&d, target.toUtf8().constData()));
    const MdlMessage start = m_posted.last();
    QCOMPARE(start.param[1], 2);
    QCOMPARE(QString::fromUtf8(start.text1), target);
    // Created after the request, so it counts only signals caused by the response. The first
    // argument is the session key, the second the state.
    QSignalSpy spy(m_dlg.get(), &CPlayBackDlg::sig_FlushDownLoadStatus);
    CPlaybackHandle::GetInstance()->OnResponse(start, Response(start, result));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].toInt(), d.SessionKey);
    QCOMPARE(spy[0][1].toInt(), state);
    QCOMPARE(QFile::exists(target), kept);
    QCOMPARE(bool(CPlaybackSessionRegistry::GetInstance()->FindPlayInfo(d.SessionKey)), kept);
    // A started download stays registered, so its record is taken out here to keep it from later
    // tests.
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(d.SessionKey);
    QFile::remove(target);
}

void TestPlaybackHandle::soundAndVolume()
{
    CPlaybackHandle *h = CPlaybackHandle::GetInstance();
    QCOMPARE(h->GetVolume(3), 1); // not playing
    QVERIFY(StartTimePane(3));
    // Pane 3 listens on channel 67, that is 64 + 3. The test opens the stream itself, as the start
    // above only posted a request.
    CDecodeChannel *channel = CDecodeManager::GetInstance()->GetChannel(67);
    QVERIFY(channel->OpenStream(0, 0, false));
    QVERIFY(channel->SetVolume(0, 0xffff));
    // The pane's scale runs from 1 to 10: the library's 65535 reads as 10, and its 0 as 1, the
    // same answer as for a pane that is not playing.
    QCOMPARE(h->GetVolume(3), 10);
    QVERIFY(channel->SetVolume(0, 0));
    QCOMPARE(h->GetVolume(3), 1);
    h->SetVolume(3, 5);
    QCOMPARE(channel->GetVolume(0), 5 * 6553);
    QCOMPARE(h->GetVolume(3), 5); // 32765 * 10 / 65535 = 4, shown as 5

    // While a talk device is set, turning sound on is refused and the pane's flag stays 0.
    CAppContext::GetInstance()->m_talkDeviceId = 4;
    Pane(3)->soundOn = 0;
    QVERIFY(!h->SetSound(3, true));
    QCOMPARE(int(Pane(3)->soundOn), 0);
    CAppContext::GetInstance()->m_talkDeviceId = 0;
    QVERIFY(channel->CloseStream(0));
}

// One cell stands for one second of the day, and cells and colours are paired by index. The cells
// chosen lie on both sides of each edge, so an error of one second shows.
void TestPlaybackHandle::timeBar_data()
{
    QTest::addColumn<QList<RecordRow>>("rows");
    QTest::addColumn<QList<int>>("cells");
    QTest::addColumn<QList<quint32>>("colours");
    const quint32 grey = 0xff808080u, green = 0xff00ff00u, red = 0xffff0000u, blue = 0xff0000ffu;
    const QDateTime d = Day();
    // The row runs from 23:30, cell 84600, past midnight. It is cut at the day's end, with 86398
    // the last green cell and 86399 still grey.
    QTest::newRow("row into the next day")
        << QList<RecordRow>{Row(3, d.addSecs(23 * 3600 + 1800), d.addSecs(24 * 3600 + 1800))}
        << QList<int>{84599, 84600, 86398, 86399} << QList<quint32>{grey, green, green, grey};
    // A row covers its start but not its end: 200 and 300 are outside. From 150 on, the second row
    // paints over the first.
    QTest::newRow("overlap takes the later row")
        << QList<RecordRow>{Row(0, d.addSecs(100), d.addSecs(200)), Row(1, d.addSecs(150), d.addSecs(300))}
        << QList<int>{99, 100, 149, 150, 199, 299, 300} << QList<quint32>{grey, green, green, red, red, red, grey};
    QTest::newRow("row begun the day before starts at midnight")
        << QList<RecordRow>{Row(4, d.addSecs(-1800), d.addSecs(1800))}
        << QList<int>{0, 1799, 1800, 84600} << QList<quint32>{blue, blue, grey, grey};
    // Rows wholly outside the day must leave no trace; the second one must not wrap round to cells
    // 10 to 19.
    QTest::newRow("rows of other days")
        << QList<RecordRow>{Row(1, d.addSecs(-7200), d.addSecs(-3600)), Row(1, d.addSecs(86400 + 10), d.addSecs(86400 + 20))}
        << QList<int>{0, 10, 15, 20} << QList<quint32>{grey, grey, grey, grey};
    QTest::newRow("picture and other makes' types as plain recordings")
        << QList<RecordRow>{Row(9, d.addSecs(10), d.addSecs(20)), Row(10, d.addSecs(30), d.addSecs(40)),
                            Row(14, d.addSecs(50), d.addSecs(60)), Row(255, d.addSecs(70), d.addSecs(80))}
        << QList<int>{10, 20, 30, 55, 75, 80} << QList<quint32>{green, grey, green, green, green, grey};
}

void TestPlaybackHandle::timeBar()
{
    QFETCH(QList<RecordRow>, rows);
    QFETCH(QList<int>, cells);
    QFETCH(QList<quint32>, colours);
    // Starts as zeros, which is none of the expected colours, so a grey cell proves that
    // FillTimeBar() painted the background itself.
    std::vector<quint32> bar(CPlayWndInfo::TimeBarCells, 0);
    const std::vector<RecordRow> v(rows.begin(), rows.end());
    CPlaybackHandle::FillTimeBar(bar.data(), v.data(), int(v.size()), quint32(Day().toSecsSinceEpoch()));
    for (int i = 0; i < cells.size(); ++i)
        QVERIFY2(bar[size_t(cells[i])] == colours[i],
                 qPrintable(QString("cell %1: %2").arg(cells[i]).arg(bar[size_t(cells[i])], 0, 16)));
}

// A file plays in a pane and is recorded by the play library; the recording and the file then play as a series
// in one pane, one after the other, and the pane is empty after the last.
void TestPlaybackHandle::localFilesPlayInSeriesAndRecord()
{
    CPlaybackHandle *h = CPlaybackHandle::GetInstance();
    // The delimiter after the last picture starts a new access unit, by which a parser can tell
    // that the picture is complete.
    const QByteArray stream = fixture::EncodeStream("libx264", 176, 144, 50) + fixture::AccessUnitDelimiter(false);
    QVERIFY(!stream.isEmpty());
    const QString first = m_dir.filePath("00_first.264");
    QFile f(first);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(stream);
    f.close();

    auto series = [&](const QStringList &files) {
        Series_Play_Info_t s;
        s.IsLocal = 1;
        s.WndNo = 2;
        s.NewSession = true;
        for (const QString &file : files) {
            RecordRow row{};
            // Cuts a path that is too long for the field and still ends it with a zero.
            qstrncpy(row.szFileName, file.toUtf8().constData(), sizeof row.szFileName);
            s.Files.push_back(row);
        }
        return s;
    };
    QWidget *pane = static_cast<QWidget *>(m_grid->GetHWND(2));
    // Taken before anything plays, as the image that a drawn picture must differ from.
    const QImage blank = pane->grab().toImage();

    // Record the playing file.
    QVERIFY(h->PlayLocalFile(series({first})));
    QCOMPARE(Pane(2)->state, 3);
    const QString recorded = m_dir.filePath("00_recorded.264");
    // Has to follow the start at once, because the short file ends by itself and the pane then
    // resets.
    QVERIFY(h->SetLocalRecord(2, recorded.toUtf8().constData(), 0, true));
    WAIT_VERIFY(pane->grab().toImage() != blank);
    WAIT_COMPARE(Pane(2)->state, 0); // the file ended and the pane reset
    QVERIFY(QFileInfo(recorded).size() > 1000);

    // The recording and the file, one after the other.
    QSignalSpy resets(m_dlg.get(), &CPlayBackDlg::sig_ResetWndBtnStatus);
    QVERIFY(h->PlayLocalFile(series({recorded, first})));
    // Read while the pane still holds it; the reset clears the pane's key, but the registry is
    // searched by it afterwards.
    const int key = Pane(2)->sessionKey;
    QVERIFY(key != 0);
    auto fileIndex = [key] {
        Series_Play_Info_t record;
        return CPlaybackSessionRegistry::GetInstance()->CopyPlayInfo(key, &record) ? record.FileIndex : -1;
    };
    // Index 1 in state 3 means the second file is playing, and the unchanged key shows that it
    // belongs to the same session.
    WAIT_VERIFY(fileIndex() == 1 && Pane(2)->state == 3);
    QCOMPARE(Pane(2)->sessionKey, key);
    WAIT_COMPARE(Pane(2)->state, 0);
    // One past the last of the two files. The record outlives the pane's reset, so it is removed
    // by hand below.
    QCOMPARE(fileIndex(), 2);
    QVERIFY(resets.size() >= 2);
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(key);
}

// The moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestPlaybackHandle)
#include "tst_playbackhandle.moc"
