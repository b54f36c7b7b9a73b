// The Larch plug-in with its HCNetSDK stand-in against devsim's recording
// catalogue: record search, playback by file and by time with its controls,
// and downloads with their progress.
#include "devsimfixture.h"
#include "kovodevsim.h"
#include "kovointerface.h"
#include "playapi.h"
#include "../statewait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <mutex>

using SdkTestKit::BindExport;

// Loads the plug-in at run time and drives it through its exported functions while a simulated
// recorder serves a configured list of recordings. The setup makes one login that the cases share,
// so the cases depend on it but not on each other's results. A typical case queries the list,
// copies the row it wants and starts a playback or download with a callback that fills a Play
// object. The test thread polls that object, and often the simulator's journal, to learn what
// arrived and which commands the device got. A Play lives on the test's stack, so the handle has
// to be stopped before the case returns.
class TestLarchDevsimRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void queryTypes_data();
    void queryTypes();
    void queryCounts_data();
    void queryCounts();
    void playbackByFileDecodes();
    void playbackByTimeControls();
    void seekByteOffsetInFile();
    void downloadWritesRecording();
    void twoDownloadsAtOnce();
    void stoppedDownloadReportsNothingMore();

private:
    // Gives -1 in count when the plug-in reports a failed search and leaves -2 when no answer came
    // in time, so the two cases can be told apart.
    QList<RecordRow> Query(int channel, int type, int *count);
    // The result points into the list passed in, so that list must stay alive and unchanged while
    // the row is used.
    const RecordRow *Find(const QList<RecordRow> &rows, const char *name);

    CDevsimFixture m_sim;
    QTemporaryDir m_dir;
    void *m_lib = nullptr;
    int m_login = 0;
    PFN_Kovo_InitSDK m_init = nullptr;
    PFN_Kovo_LoginDevice m_loginDevice = nullptr;
    PFN_Kovo_Logout m_logout = nullptr;
    PFN_Kovo_QueryRecrodFile m_query = nullptr;
    PFN_Kovo_PlaybackByRecordFile m_playFile = nullptr;
    PFN_Kovo_PlaybackByTime m_playTime = nullptr;
    PFN_Kovo_DownLoadByRecordFile m_download = nullptr;
    PFN_Kovo_PlaybackControl m_speed = nullptr;
    PFN_Kovo_PausePlayback m_pause = nullptr;
    PFN_Kovo_SeekPlayBack m_seek = nullptr;
    PFN_Kovo_StopPlayback m_stopPlay = nullptr;
    PFN_Kovo_StopDownLoad m_stopDownload = nullptr;
};

namespace {

// 2026-01-01 08:00:00 at UTC+8, the zone the tests run in.
const int kEight = 1767225600;

// A record line holds channel, type, start, length in seconds, size in bytes and file name. The
// tests repeat several of these numbers, such as the 3600 seconds and 1800000 bytes of
// ip-scheduled.mp4, so a change here needs the same change there.
QString Config()
{
    QString text =
        "[device nvr]\n"
        "make = larch\n"
        "address = 127.0.0.44:0\n"
        "password = 12345\n"
        "kind = NVR\n"
        "type-code = 20\n"
        "channels = 4\n"
        "first-channel = 1\n"
        "ip-channels = 8\n"
        "first-ip-channel = 33\n"
        "fps = 25\n"
        "record = 4 1 2026-01-01T08:00:00+08:00 60 30000 ip-alarm.mp4\n"
        "record = 4 2 2026-01-01T09:00:00+08:00 60 30000 ip-motion.mp4\n"
        "record = 4 3 2026-01-01T10:00:00+08:00 3600 1800000 ip-scheduled.mp4\n"
        "record = 4 4 2026-01-01T11:00:00+08:00 60 30000 ip-manual.mp4\n"
        "record = 0 3 2026-01-01T08:00:00+08:00 2 40000 short.mp4\n"
        "record = 0 3 2026-01-01T09:00:00+08:00 40 400000 forty.mp4\n"
        "record = 0 3 2026-01-01T10:00:00+08:00 100 180000 hundred.mp4\n";
    // Seventy-five one-minute recordings, more than the 60 rows a query is expected to return. The
    // index becomes hour and minute: 74 gives 01:14 and many74.mp4.
    for (int i = 0; i < 75; ++i)
        text += QString("record = 1 3 2026-01-02T%1:%2:00+08:00 60 1000 many%3.mp4\n")
                    .arg(i / 60, 2, 10, QChar('0'))
                    .arg(i % 60, 2, 10, QChar('0'))
                    .arg(i);
    return text;
}

// Shared by the callback and the waiting test thread, so the fields are read and written under the
// lock.
struct QueryResult {
    std::mutex lock;
    int calls = 0;
    int count = 0;
    QList<RecordRow> rows;
};

// A count of -1 skips the loop, so the row pointer is not touched for a failed search, and the -1
// still reaches the test. Rows, count and calls change under one lock, so whoever sees calls at 1
// also sees the complete result.
void OnQuery(RecordRow *rows, int count, void *user)
{
    QueryResult *r = static_cast<QueryResult *>(user);
    std::lock_guard<std::mutex> lock(r->lock);
    for (int i = 0; i < count; ++i)
        r->rows << rows[i];
    r->count = count;
    r->calls++;
}

// The atomics can be polled without the lock, while data and positions need it because the
// callbacks grow them from outside the test's control. With port left at -1 the data is only
// collected, not decoded.
struct Play {
    std::mutex lock;
    QByteArray data;
    std::atomic<int> frames{0};
    std::atomic<int> decoded{0};
    std::atomic<int> width{0};
    std::atomic<int> port{-1};
    std::atomic<int> handle{0};
    QList<int> positions;
    // Set by the test once a stop has returned. A callback that finds it set counts itself in
    // late.
    std::atomic<bool> stopped{false};
    std::atomic<int> late{0};   // calls after the stop returned
    int Positions()
    {
        std::lock_guard<std::mutex> g(lock);
        return positions.size();
    }
    // An empty list gives -2 because -1 is a real value here: it is the position that marks the
    // end of a download.
    int LastPosition()
    {
        std::lock_guard<std::mutex> g(lock);
        return positions.isEmpty() ? -2 : positions.last();
    }
};

int OnData(int play, int type, unsigned char *data, int len, void *user)
{
    Play *p = static_cast<Play *>(user);
    if (p->stopped)
        p->late++;
    p->handle = play;
    {
        std::lock_guard<std::mutex> lock(p->lock);
        p->data.append(reinterpret_cast<const char *>(data), len);
    }
    // Counted after the bytes are stored, so a test that has waited for a number of frames finds
    // the data of all of them.
    p->frames++;
    if (p->port >= 0)
        PlayApi_InputData(p->port, reinterpret_cast<const char *>(data), len, type);
    return 0;
}

// Only reports with a total of 100 are kept, so the stored positions can be checked as
// percentages, apart from the closing -1.
void OnPos(int handle, int total, int pos, void *user)
{
    Play *p = static_cast<Play *>(user);
    if (p->stopped)
        p->late++;
    p->handle = handle;
    std::lock_guard<std::mutex> lock(p->lock);
    if (total == 100)
        p->positions << pos;
}

void OnDecoded(int, const char *, int, int width, int, int, int, void *user)
{
    Play *p = static_cast<Play *>(user);
    // The width is stored before the counter goes up, so a test that waited for decoded pictures
    // reads a width that is already set.
    p->width = width;
    p->decoded++;
}

// A file that cannot be opened reads as empty, which fails a comparison with a recording that has
// data.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TestLarchDevsimRecords::initTestCase()
{
    // POSIX zone strings count westwards, so CST-8 means UTC+8. It is set before the plug-in is
    // loaded, because the expected values assume local time: kEight is midnight UTC and has to
    // read as 08:00.
    qputenv("TZ", "CST-8");
    tzset();
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_sim.Start(Config()), qPrintable(m_sim.Error()));
    // RTLD_NOW resolves the library's functions here, so a missing one fails the setup with a
    // message instead of stopping a later call.
    m_lib = dlopen(LARCH_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_lib, dlerror());
    m_init = BindExport<PFN_Kovo_InitSDK>(m_lib, "Kovo_InitSDK");
    m_loginDevice = BindExport<PFN_Kovo_LoginDevice>(m_lib, "Kovo_LoginDevice");
    m_logout = BindExport<PFN_Kovo_Logout>(m_lib, "Kovo_Logout");
    m_query = BindExport<PFN_Kovo_QueryRecrodFile>(m_lib, "Kovo_QueryRecrodFile");
    m_playFile = BindExport<PFN_Kovo_PlaybackByRecordFile>(m_lib, "Kovo_PlaybackByRecordFile");
    m_playTime = BindExport<PFN_Kovo_PlaybackByTime>(m_lib, "Kovo_PlaybackByTime");
    m_download = BindExport<PFN_Kovo_DownLoadByRecordFile>(m_lib, "Kovo_DownLoadByRecordFile");
    m_speed = BindExport<PFN_Kovo_PlaybackControl>(m_lib, "Kovo_PlaybackControl");
    m_pause = BindExport<PFN_Kovo_PausePlayback>(m_lib, "Kovo_PausePlayback");
    m_seek = BindExport<PFN_Kovo_SeekPlayBack>(m_lib, "Kovo_SeekPlayBack");
    m_stopPlay = BindExport<PFN_Kovo_StopPlayback>(m_lib, "Kovo_StopPlayback");
    m_stopDownload = BindExport<PFN_Kovo_StopDownLoad>(m_lib, "Kovo_StopDownLoad");
    QVERIFY(m_init(4));
    DevInfo info = {};
    m_login = m_loginDevice(qPrintable(m_sim.DeviceAddress("nvr")), m_sim.DevicePort("nvr"), "admin", "12345", &info, 0);
    // The first login is expected to get handle 1000, which also rules out a failed login.
    QCOMPARE(m_login, 1000);
}

void TestLarchDevsimRecords::cleanupTestCase()
{
    // The login is still 0 when the setup ended early, and then there may be no logout function to
    // call. The logout comes before the simulator stops, so the device is there to answer it.
    if (m_login)
        m_logout(m_login);
    m_sim.Stop();
}

// Works in two waits: the first repeats the request until the plug-in accepts it with 0, the
// second waits for the single callback that brings the rows.
QList<RecordRow> TestLarchDevsimRecords::Query(int channel, int type, int *count)
{
    QueryResult result;
    RecordQuery query = {};
    query.nLogin = m_login;
    query.nTag = 321;
    query.nChannel = channel;
    // The range runs from 07:00 on 1 January to 08:00 on 4 January and so takes in every
    // configured recording, leaving channel and type to decide what is found.
    query.nStart = kEight - 3600;
    query.nEnd = kEight + 3 * 86400;
    query.nRecordType = type;
    *count = -2;
    // the query thread may still be closing the previous search
    if (!QTest::qWaitFor([&] { return m_query(&query, &OnQuery, &result) == 0; }, 20000))
        return QList<RecordRow>();
    if (!QTest::qWaitFor([&] {
            std::lock_guard<std::mutex> lock(result.lock);
            return result.calls == 1;
        }, 30000))
        return QList<RecordRow>();
    std::lock_guard<std::mutex> lock(result.lock);
    *count = result.count;
    return result.rows;
}

const RecordRow *TestLarchDevsimRecords::Find(const QList<RecordRow> &rows, const char *name)
{
    for (const RecordRow &row : rows)
        if (qstrcmp(row.szFileName, name) == 0)
            return &row;
    return nullptr;
}

// The type asked for and the type in the returned rows use different numbers: scheduled is asked
// for as 3 and comes back as 0, manual as 4 and comes back as 3. A rowType of -1 turns that check
// off for the row that mixes types.
void TestLarchDevsimRecords::queryTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("devsimType");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("rowType");
    QTest::newRow("alarm") << 1 << 1 << QStringList{"ip-alarm.mp4"} << 1;
    QTest::newRow("motion") << 2 << 2 << QStringList{"ip-motion.mp4"} << 2;
    QTest::newRow("scheduled") << 3 << 3 << QStringList{"ip-scheduled.mp4"} << 0;
    QTest::newRow("manual") << 4 << 4 << QStringList{"ip-manual.mp4"} << 3;
    QTest::newRow("all") << 0 << 0
                         << QStringList{"ip-alarm.mp4", "ip-motion.mp4", "ip-scheduled.mp4", "ip-manual.mp4"} << -1;
}

void TestLarchDevsimRecords::queryTypes()
{
    QFETCH(int, type);
    QFETCH(int, devsimType);
    QFETCH(QStringList, names);
    QFETCH(int, rowType);
    // Removes the entries of earlier queries, so the record-find entry awaited below can only come
    // from this one.
    m_sim.ClearJournal("nvr");
    int count = 0;
    // interface channel 4 is the device's first IP channel, SDK 33, devsim's channel 4
    const QList<RecordRow> rows = Query(4, type, &count);
    QCOMPARE(count, names.size());
    QStringList found;
    for (const RecordRow &row : rows) {
        found << QString::fromLatin1(row.szFileName);
        QCOMPARE(row.nTag, 321);
        QCOMPARE(int(row.byChannel), 4);
        QCOMPARE(int(row.byTypeAbove10), 0);
        if (rowType >= 0)
            QCOMPARE(int(row.byRecordType), rowType);
    }
    // Compares the order too: rows must arrive by start time, as they are configured.
    QCOMPARE(found, names);
    // The space after the type ends the number, so type 1 would not match an entry for type 10.
    QVERIFY(m_sim.WaitForJournal("nvr", QString("record-find 4 %1 ").arg(devsimType)));
    if (type == 3) {
        // The recording starts at 10:00, two hours or 7200 seconds after kEight, and lasts 3600
        // seconds, which puts its end at 10800.
        QCOMPARE(rows[0].nStart, kEight + 7200);
        QCOMPARE(rows[0].nEnd, kEight + 10800);
        QCOMPARE(rows[0].nFileSize, 1800000);
    }
}

void TestLarchDevsimRecords::queryCounts_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("count");
    // The answer stops at 60 rows although 75 recordings match.
    QTest::newRow("75 files") << 1 << 60;
    QTest::newRow("none") << 2 << 0;
    // Four analogue channels take 0 to 3 and eight IP channels 4 to 11, so 12 is the first number
    // past the end. It must give -1, unlike a channel that exists but has no recordings, which
    // gives 0.
    QTest::newRow("no such channel") << 12 << -1;
}

void TestLarchDevsimRecords::queryCounts()
{
    QFETCH(int, channel);
    QFETCH(int, count);
    int got = 0;
    const QList<RecordRow> rows = Query(channel, 0, &got);
    QCOMPARE(got, count);
    // The last row shows which 60 were kept: the earliest ones, many0.mp4 to many59.mp4.
    if (count == 60)
        QCOMPARE(QByteArray(rows[59].szFileName), QByteArray("many59.mp4"));
}

void TestLarchDevsimRecords::playbackByFileDecodes()
{
    int count = 0;
    const QList<RecordRow> rows = Query(0, 3, &count);
    const RecordRow *row = Find(rows, "forty.mp4");
    QVERIFY(row);
    Play play;
    const int port = 6;
    // The decoder port is opened and started before the playback exists, so the first data already
    // finds it ready.
    QVERIFY(PlayApi_OpenStreamEx(port, 1 << 20, PLAYAPI_STREAM_LIVE, &OnDecoded, 0, &play));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    play.port = port;
    // The playback call takes a pointer to a writable row, so it gets a copy and the query result
    // stays as it was.
    RecordRow copy = *row;
    const int handle = m_playFile(m_login, 0, &copy, nullptr, &OnData, &play);
    QVERIFY(handle > 0);
    WAIT_VERIFY(play.decoded >= 5);
    QCOMPARE(play.handle.load(), handle);
    QCOMPARE(play.width.load(), 352);
    // The playback stops before the port is closed, because OnData feeds the port for as long as
    // data arrives.
    QVERIFY(m_stopPlay(handle, 0, 0));
    play.stopped = true;
    PlayApi_StopPlay(port);
    PlayApi_CloseStream(port);
    QVERIFY(m_sim.WaitForJournal("nvr", "play-start 0 forty.mp4"));
    // the handle went back to the pool
    const int again = m_playFile(m_login, 0, &copy, nullptr, &OnData, &play);
    QCOMPARE(again, handle);
    QVERIFY(m_stopPlay(again, 0, 0));
}

void TestLarchDevsimRecords::playbackByTimeControls()
{
    Play play;
    m_sim.ClearJournal("nvr");
    const int handle = m_playTime(m_login, 0, kEight, kEight + 100, nullptr, &OnData, &play, 0);
    QVERIFY(handle > 0);
    WAIT_VERIFY(play.frames >= 3);
    QVERIFY(m_sim.WaitForJournal("nvr", QString("play-start 0 %1-%2").arg(kEight).arg(kEight + 100)));
    QVERIFY(m_pause(handle, 0, 0, true));
    QVERIFY(m_sim.WaitForJournal("nvr", "play-control 0 0"));
    QVERIFY(m_pause(handle, 0, 0, false));
    QVERIFY(m_sim.WaitForJournal("nvr", "play-control 1 0"));
    QVERIFY(m_speed(handle, 1, 1, 0, 0));   // 2x
    QVERIFY(m_sim.WaitForJournal("nvr", "play-control 3 0"));
    // Speed moves in steps: from 2x one slower command leads back to normal, and the half speed
    // below takes another. That is why command 4 appears twice in the expected journal.
    QVERIFY(m_speed(handle, 1, 0, 0, 0));   // normal
    QVERIFY(m_speed(handle, 0, 1, 0, 0));   // 1/2
    QVERIFY(m_sim.WaitForJournal("nvr", "play-control 4 0"));
    // second 50 of 100: the middle of devsim's 2,000,000 bytes
    QVERIFY(m_seek(handle, 50, 0, 0, 0));
    QVERIFY(m_sim.WaitForJournal("nvr", "play-control 2 1000000"));
    // The seek was sent last and has been seen, so the commands before it are in the journal too.
    // Comparing the whole list proves their order and that no extra command was sent.
    const QStringList controls = m_sim.Journal("nvr").filter("play-control");
    QCOMPARE(controls, QStringList() << "play-control 0 0" << "play-control 1 0" << "play-control 3 0"
                                     << "play-control 4 0" << "play-control 4 0" << "play-control 2 1000000");
    QVERIFY(m_stopPlay(handle, 0, 0));
    play.stopped = true;
    // The first stop released the handle, so a second stop of it must be refused.
    QVERIFY(!m_stopPlay(handle, 0, 0));
    QCOMPARE(play.late.load(), 0);
}

// A playback by file takes the byte offset and passes it on unchanged, whereas the playback by
// time above has its second converted into a byte position.
void TestLarchDevsimRecords::seekByteOffsetInFile()
{
    int count = 0;
    const QList<RecordRow> rows = Query(0, 3, &count);
    const RecordRow *row = Find(rows, "hundred.mp4");
    QVERIFY(row);
    RecordRow copy = *row;
    Play play;
    m_sim.ClearJournal("nvr");
    const int handle = m_playFile(m_login, 0, &copy, nullptr, &OnData, &play);
    QVERIFY(handle > 0);
    QVERIFY(m_seek(handle, 0, 90000, 0, 0));   // byte 90,000 of 180,000
    QVERIFY(m_sim.WaitForJournal("nvr", "play-control 2 90000"));
    QVERIFY(m_stopPlay(handle, 0, 0));
}

void TestLarchDevsimRecords::downloadWritesRecording()
{
    int count = 0;
    const QList<RecordRow> rows = Query(0, 3, &count);
    const RecordRow *row = Find(rows, "short.mp4");
    QVERIFY(row);
    RecordRow copy = *row;
    // what a playback of the recording delivers, to the end
    Play played;
    // This playback supplies the reference: its collected bytes are compared with the downloaded
    // file further down, so it has to run to the last frame before it is stopped.
    const int play = m_playFile(m_login, 0, &copy, nullptr, &OnData, &played);
    QVERIFY(play > 0);
    WAIT_COMPARE(played.frames.load(), 50);   // 2 s at 25 frames a second
    QVERIFY(m_stopPlay(play, 0, 0));

    const QString path = m_dir.filePath("short.mp4");
    Play download;
    const int handle = m_download(m_login, 0, &copy, qPrintable(path), &OnPos, &download);
    QVERIFY(handle > 0);
    WAIT_COMPARE(download.LastPosition(), -1);
    {
        std::lock_guard<std::mutex> lock(download.lock);
        // Leaves out the last entry, which is the -1 for the end. Those before it must lie between
        // 0 and 99 and must not go backwards.
        for (int i = 0; i + 1 < download.positions.size(); ++i) {
            QVERIFY(download.positions[i] >= 0 && download.positions[i] < 100);
            QVERIFY(i == 0 || download.positions[i] >= download.positions[i - 1]);
        }
    }
    QCOMPARE(download.handle.load(), handle);
    const int reports = download.Positions();
    QCOMPARE(ReadFile(path), played.data);
    QTest::qWait(100);
    QCOMPARE(download.Positions(), reports);   // the poll ended at the end
    // A finished download keeps its handle until it is stopped, so this stop must still succeed.
    QVERIFY(m_stopDownload(handle, 0, 0));
}

void TestLarchDevsimRecords::twoDownloadsAtOnce()
{
    int count = 0;
    const QList<RecordRow> rows = Query(0, 3, &count);
    const RecordRow *forty = Find(rows, "forty.mp4");
    const RecordRow *shortRow = Find(rows, "short.mp4");
    QVERIFY(forty && shortRow);
    RecordRow a = *forty, b = *shortRow;
    Play first, second;
    const int h1 = m_download(m_login, 0, &a, qPrintable(m_dir.filePath("a.mp4")), &OnPos, &first);
    const int h2 = m_download(m_login, 0, &b, qPrintable(m_dir.filePath("b.mp4")), &OnPos, &second);
    QVERIFY(h1 > 0 && h2 > 0 && h1 != h2);
    WAIT_COMPARE(first.LastPosition(), -1);
    WAIT_COMPARE(second.LastPosition(), -1);
    // The sources hold 400000 and 40000 bytes, so data written to the wrong file would turn this
    // comparison round.
    QVERIFY(QFileInfo(m_dir.filePath("a.mp4")).size() > QFileInfo(m_dir.filePath("b.mp4")).size());
    QVERIFY(m_stopDownload(h1, 0, 0));
    QVERIFY(m_stopDownload(h2, 0, 0));
}

void TestLarchDevsimRecords::stoppedDownloadReportsNothingMore()
{
    int count = 0;
    const QList<RecordRow> rows = Query(4, 3, &count);
    const RecordRow *row = Find(rows, "ip-scheduled.mp4");   // an hour: still running when stopped
    QVERIFY(row);
    RecordRow copy = *row;
    for (int round = 0; round < 5; ++round) {
        Play download;
        const int handle = m_download(m_login, 4, &copy, qPrintable(m_dir.filePath("long.mp4")), &OnPos, &download);
        QVERIFY(handle > 0);
        // Waits for a first report so that the stop hits a poll that is really running.
        WAIT_VERIFY(download.Positions() > 0);
        QVERIFY(m_stopDownload(handle, 0, 0));
        download.stopped = true;
        const int reports = download.Positions();
        // Leaves time for a further report to show up if the poll had outlived the stop.
        QTest::qWait(60);
        QCOMPARE(download.Positions(), reports);
        QCOMPARE(download.late.load(), 0);
        // A stopped download must not look like a completed one, so the end mark must be absent.
        QVERIFY(download.LastPosition() != -1);
    }
}

QTEST_GUILESS_MAIN(TestLarchDevsimRecords)
#include "tst_larchdevsimrecords.moc"
