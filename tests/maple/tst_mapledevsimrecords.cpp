// Maple's recordings against a simulated device through the plug-in, its SDK stand-in and Framesplit: the catalogue
// (recordings and pictures), playback by file and by time decoded in play library 12, pause and seek reaching the
// device, a picture download, and video downloads written as AVI (read back by libavformat) or as the framed stream.
#include "avifixture.h"
#include "devsimfixture.h"
#include "kovodevsim.h"
#include "kovointerface.h"
#include "playapi.h"
#include "../statewait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

using SdkTestKit::BindExport;

namespace {

// A record line holds channel, type, start, length in seconds, size in bytes and name. Both
// channels have a recording and a picture at the same times, so a query that ignored the channel
// would return too many rows. The sizes are not whole kilobytes, so rounding shows: 200000 / 1024
// is 195.3, listed as 196.
const char *kConfig =
    "[device ipc]\n"
    "make = maple\n"
    "address = 127.0.0.54:0\n"
    "password = 12345\n"
    "kind = IPC\n"
    "type-code = 31\n"
    "channels = 2\n"
    "record = 1 3 2026-03-01T08:00:00 3 200000 ch2_morning.dav\n"
    "record = 1 2 2026-03-01T09:00:00 2 120000 ch2_motion.dav\n"
    "record = 0 3 2026-03-01T08:00:00 3 200000 ch1_morning.dav\n"
    "picture = 1 2026-03-01T08:30:00 ch2_gate.jpg\n"
    "picture = 0 2026-03-01T08:30:00 ch1_gate.jpg\n";

struct Adapter {
    void *lib = nullptr;
    PFN_Kovo_InitSDK init = nullptr;
    PFN_Kovo_LoginDevice login = nullptr;
    PFN_Kovo_Logout logout = nullptr;
    PFN_Kovo_QueryRecrodFile query = nullptr;
    PFN_Kovo_PlaybackByRecordFile playFile = nullptr;
    PFN_Kovo_PlaybackByTime playTime = nullptr;
    PFN_Kovo_DownLoadByRecordFile download = nullptr;
    PFN_Kovo_PausePlayback pause = nullptr;
    PFN_Kovo_SeekPlayBack seek = nullptr;
    PFN_Kovo_StopPlayback stopPlay = nullptr;
    PFN_Kovo_StopDownLoad stopDownload = nullptr;
};

// What a catalogue query delivers. The separate done flag tells an empty catalogue from one that
// has not arrived yet.
struct Rows {
    std::mutex lock;
    bool done = false;
    int count = 0;
    QVector<RecordRow> rows;
};

// Copies the rows during the call, so nothing depends on how long the plug-in keeps its array.
// done is set last and under the same lock, so a waiter that sees it also sees the complete list.
void OnRows(RecordRow *rows, int count, void *user)
{
    Rows *r = static_cast<Rows *>(user);
    std::lock_guard<std::mutex> guard(r->lock);
    r->count = count;
    for (int i = 0; i < count; ++i)
        r->rows.push_back(rows[i]);
    r->done = true;
}

// Context for playback and for downloads. Downloads use only the positions and totals; the
// counters and the port belong to playback.
struct Playback {
    std::atomic<int> keyHeaders{0};
    std::atomic<int> audioHeaders{0};
    std::atomic<int> decoded{0};
    std::atomic<int> width{0};
    // OnPlayData feeds the player only from 0 up, so input must be bound before this is set.
    std::atomic<int> port{-1};
    decltype(&PlayApi_InputData) input = nullptr;
    std::mutex lock;
    QVector<int> positions;
    QVector<int> totals;
};

int OnPlayData(int, int type, unsigned char *data, int len, void *user)
{
    Playback *p = static_cast<Playback *>(user);
    if (type == 1)
        p->keyHeaders++;
    // Counts an audio header only when it has the expected 8 bytes, so a block of that type with
    // another length leaves the counter at 0.
    if (type == 10 && len == 8)
        p->audioHeaders++;
    if (p->port >= 0)
        p->input(p->port, reinterpret_cast<const char *>(data), len, type);
    return 1;
}

// The total comes before the position in the arguments. The full history is kept, not just the
// latest value, so a test can look for a position that was reported only briefly.
void OnPosition(int, int total, int position, void *user)
{
    Playback *p = static_cast<Playback *>(user);
    std::lock_guard<std::mutex> guard(p->lock);
    p->positions.push_back(position);
    p->totals.push_back(total);
}

void OnDecoded(int, const char *, int, int width, int, int, int, void *user)
{
    Playback *p = static_cast<Playback *>(user);
    // Stored before the counter goes up, so a test that waited for frames reads a valid width.
    p->width = width;
    p->decoded++;
}

// Searches the whole history under the lock, so a value followed by others is still found.
bool Reported(Playback &p, int position)
{
    std::lock_guard<std::mutex> guard(p.lock);
    return p.positions.contains(position);
}

// Turns a local calendar time into seconds. struct tm counts years from 1900 and months from 0, so
// March 2026 is stored as 126 and 2. The -1 lets mktime work out whether summer time applies, so
// the result fits the time zone of the machine running the test.
time_t Local(int y, int mo, int d, int h, int mi, int s)
{
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return mktime(&t);
}

} // namespace

// One login serves the whole run: initTestCase opens it, and the tests work on the same camera
// through m_login. Most tests first get a catalogue row through Row and hand it back to the
// plug-in to play or download, so a failing catalogue makes them fail too.
class TestMapleDevsimRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void catalogueComesBack();
    void playbackDecodes_data();
    void playbackDecodes();
    void pictureDownload();
    void aviDownload();
    void rawDownload();
    void unwritableDownloadStartsNothing();

private:
    QVector<RecordRow> Query(int channel);
    RecordRow Row(int channel, const QByteArray &name);

    CDevsimFixture m_sim;
    Adapter m_maple;
    void *m_player = nullptr;
    QString m_oldFolder;
    int m_login = 0;
};

void TestMapleDevsimRecords::initTestCase()
{
    QVERIFY2(m_sim.Start(QString::fromUtf8(kConfig)), qPrintable(m_sim.Error()));
    m_oldFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QStringLiteral(RUN_BIN_DIR)));
    m_maple.lib = dlopen(MAPLE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_maple.lib, dlerror());
    BindExport(m_maple.lib, "Kovo_InitSDK", &m_maple.init);
    BindExport(m_maple.lib, "Kovo_LoginDevice", &m_maple.login);
    BindExport(m_maple.lib, "Kovo_Logout", &m_maple.logout);
    // The name must be spelled exactly as the plug-in exports it; a corrected spelling would not
    // be found.
    BindExport(m_maple.lib, "Kovo_QueryRecrodFile", &m_maple.query);
    BindExport(m_maple.lib, "Kovo_PlaybackByRecordFile", &m_maple.playFile);
    BindExport(m_maple.lib, "Kovo_PlaybackByTime", &m_maple.playTime);
    BindExport(m_maple.lib, "Kovo_DownLoadByRecordFile", &m_maple.download);
    BindExport(m_maple.lib, "Kovo_PausePlayback", &m_maple.pause);
    BindExport(m_maple.lib, "Kovo_SeekPlayBack", &m_maple.seek);
    BindExport(m_maple.lib, "Kovo_StopPlayback", &m_maple.stopPlay);
    BindExport(m_maple.lib, "Kovo_StopDownLoad", &m_maple.stopDownload);
    QVERIFY(m_maple.init && m_maple.query && m_maple.download && m_maple.stopDownload);
    QVERIFY(m_maple.init(3));
    DevInfo info = {};
    m_login = m_maple.login(m_sim.DeviceAddress("ipc").toLatin1().constData(), m_sim.DevicePort("ipc"), "admin",
                            "12345", &info, 0);
    QVERIFY(m_login > 0);
    m_player = dlopen(PLAYFRAMED_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_player, dlerror());
}

void TestMapleDevsimRecords::cleanupTestCase()
{
    // m_login stays 0 if the set-up failed before the login, and then there is nothing to log out.
    // The logout comes before the simulator stops, while the device can still answer.
    if (m_login > 0)
        m_maple.logout(m_login);
    m_sim.Stop();
    QDir::setCurrent(m_oldFolder);
}

// Asks for one channel's recordings and pictures of 1 March 2026, from midnight to midnight local
// time, and waits for OnRows to deliver them. A refused query or no answer within 20 s gives an
// empty list, which the callers' checks then catch.
QVector<RecordRow> TestMapleDevsimRecords::Query(int channel)
{
    // Cleared first so that the fields not set below are zero.
    RecordQuery query;
    std::memset(&query, 0, sizeof query);
    query.nLogin = m_login;
    query.nTag = 77;
    query.nChannel = channel;
    query.nStart = int(Local(2026, 3, 1, 0, 0, 0));
    query.nEnd = int(Local(2026, 3, 2, 0, 0, 0));
    query.nRecordType = 0;   // all
    query.nMaxRows = 50;
    Rows rows;
    if (m_maple.query(&query, &OnRows, &rows) != 0)
        return {};
    if (!QTest::qWaitFor([&rows] {
            std::lock_guard<std::mutex> guard(rows.lock);
            return rows.done;
        }, 20000))
        return {};
    std::lock_guard<std::mutex> guard(rows.lock);
    return rows.rows;
}

// Runs a new query and returns a copy of the row with that file name. If there is none, the row is
// all zero.
RecordRow TestMapleDevsimRecords::Row(int channel, const QByteArray &name)
{
    for (const RecordRow &row : Query(channel))
        if (QByteArray(row.szFileName) == name)
            return row;
    RecordRow none;
    std::memset(&none, 0, sizeof none);
    return none;
}

// The two recordings come first and the picture last. The files of channel 0 must not appear, and
// the tag given in the query must be in the answer.
void TestMapleDevsimRecords::catalogueComesBack()
{
    const QVector<RecordRow> rows = Query(1);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(QByteArray(rows[0].szFileName), QByteArray("ch2_morning.dav"));
    QCOMPARE(int(rows[0].byRecordType), 3);   // scheduled: SDK normal
    QCOMPARE(int(rows[0].byTypeAbove10), 0);
    // 200000 bytes are 195.3 KB. The downloads below calculate their totals from this rounded
    // figure.
    QCOMPARE(rows[0].nFileSize, 196);         // kilobytes, rounded up
    QCOMPARE(int64_t(rows[0].nStart), int64_t(Local(2026, 3, 1, 8, 0, 0)));
    QCOMPARE(int64_t(rows[0].nEnd), int64_t(Local(2026, 3, 1, 8, 0, 3)));
    QCOMPARE(int(rows[0].byChannel), 1);
    QCOMPARE(rows[0].nTag, 77);
    QCOMPARE(QByteArray(rows[1].szFileName), QByteArray("ch2_motion.dav"));
    QCOMPARE(int(rows[1].byRecordType), 2);
    QCOMPARE(QByteArray(rows[2].szFileName), QByteArray("ch2_gate.jpg"));
    // A picture is marked here and has record type 0; for a recording this field is 0.
    QCOMPARE(int(rows[2].byTypeAbove10), 1);
    QCOMPARE(int(rows[2].byRecordType), 0);
    QVERIFY(rows[2].nFileSize > 0);
}

void TestMapleDevsimRecords::playbackDecodes_data()
{
    QTest::addColumn<bool>("byTime");
    QTest::newRow("by file") << false;
    QTest::newRow("by time") << true;
}

// The player port is opened, started and put into the context before the playback begins, so the
// first blocks are not lost. Both rows then go through the same decoding, pause, seek and stop.
void TestMapleDevsimRecords::playbackDecodes()
{
    QFETCH(bool, byTime);
    Playback play;
    BindExport(m_player, "PlayApi_InputData", &play.input);
    decltype(&PlayApi_OpenStreamEx) open = nullptr;
    decltype(&PlayApi_StartPlay) start = nullptr;
    decltype(&PlayApi_StopPlay) stop = nullptr;
    decltype(&PlayApi_CloseStream) close = nullptr;
    BindExport(m_player, "PlayApi_OpenStreamEx", &open);
    BindExport(m_player, "PlayApi_StartPlay", &start);
    BindExport(m_player, "PlayApi_StopPlay", &stop);
    BindExport(m_player, "PlayApi_CloseStream", &close);
    const int port = 9;
    QVERIFY(open(port, 1 << 20, PLAYAPI_STREAM_LIVE, &OnDecoded, 0, &play));
    QVERIFY(start(port, nullptr));
    play.port = port;
    QVERIFY(m_sim.ClearJournal("ipc"));
    int handle = 0;
    // The time range, 08:00:00 to 08:00:04, covers the 3 s recording with a second to spare. Here
    // the journal is checked only as far as the channel, while playback by file must also name the
    // file.
    if (byTime) {
        handle = m_maple.playTime(m_login, 1, int(Local(2026, 3, 1, 8, 0, 0)), int(Local(2026, 3, 1, 8, 0, 4)),
                                  &OnPosition, &OnPlayData, &play, 0);
        QVERIFY(handle > 0);
        QVERIFY(m_sim.WaitForJournal("ipc", "play-start 1 "));
    } else {
        RecordRow row = Row(1, "ch2_morning.dav");
        handle = m_maple.playFile(m_login, 1, &row, &OnPosition, &OnPlayData, &play);
        QVERIFY(handle > 0);
        QVERIFY(m_sim.WaitForJournal("ipc", "play-start 1 ch2_morning.dav"));
    }
    WAIT_VERIFY(play.decoded >= 5 && play.keyHeaders >= 1 && play.audioHeaders >= 1);
    // Pausing reaches the device as control 0 and resuming as control 1, both with value 0. The
    // seek is control 2 and carries its 1000 unchanged.
    QVERIFY(m_maple.pause(handle, 0, 0, true));
    QVERIFY(m_sim.WaitForJournal("ipc", "play-control 0 0"));
    QVERIFY(m_maple.pause(handle, 0, 0, false));
    QVERIFY(m_sim.WaitForJournal("ipc", "play-control 1 0"));
    QVERIFY(m_maple.seek(handle, 0, 1000, 0, 0));
    QVERIFY(m_sim.WaitForJournal("ipc", "play-control 2 1000"));
    QVERIFY(m_maple.stopPlay(handle, 0, 0));
    QVERIFY(m_sim.WaitForJournal("ipc", "play-stop"));
    // Taken away only after stopPlay has returned and before the port closes, so no block is fed
    // to a closed port.
    play.port = -1;
    QCOMPARE(play.width.load(), 352);
    stop(port);
    close(port);
}

// A picture goes through the same download call as a recording, and the row decides which way it
// is fetched: the device must log a picture request and no playback.
void TestMapleDevsimRecords::pictureDownload()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gate.jpg");
    RecordRow row = Row(1, "ch2_gate.jpg");
    QCOMPARE(int(row.byTypeAbove10), 1);
    Playback progress;
    QVERIFY(m_sim.ClearJournal("ipc"));
    const int handle = m_maple.download(m_login, 1, &row, path.toUtf8().constData(), &OnPosition, &progress);
    QVERIFY(handle > 0);
    // For a picture, position -1 marks the end; video downloads end with the position equal to the
    // total.
    WAIT_VERIFY(Reported(progress, -1));
    QVERIFY(m_sim.WaitForJournal("ipc", "picture-get ch2_gate.jpg"));
    QVERIFY(!m_sim.Journal("ipc").filter("play-start").size());
    QVERIFY(m_maple.stopDownload(handle, 0, 0));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray jpeg = file.readAll();
    // The same rounding up as for recordings: 1024 bytes give 1 and 1025 give 2.
    QCOMPARE(row.nFileSize, (jpeg.size() + 1023) / 1024);   // kilobytes
    // A JPEG starts with FF D8 and ends with FF D9, so both ends of the file must have been
    // written.
    QVERIFY(jpeg.startsWith("\xFF\xD8"));
    QVERIFY(jpeg.endsWith("\xFF\xD9"));
}

void TestMapleDevsimRecords::aviDownload()
{
    QTemporaryDir dir;
    // The clips folder does not exist in the new temporary folder, so the plug-in has to create
    // it.
    const QString path = dir.filePath("clips/morning.avi");
    RecordRow row = Row(1, "ch2_morning.dav");
    Playback progress;
    const int handle = m_maple.download(m_login, 1, &row, path.toUtf8().constData(), &OnPosition, &progress);
    QVERIFY(handle > 0);
    // 196 * 1024 is 200704, not the 200000 bytes of the recording: total and final position come
    // from the rounded size in the row.
    WAIT_VERIFY(Reported(progress, 196 * 1024));   // the end: the whole total
    QVERIFY(m_maple.stopDownload(handle, 0, 0));
    {
        std::lock_guard<std::mutex> guard(progress.lock);
        for (int total : progress.totals)
            QCOMPARE(total, 196 * 1024);
        for (int position : progress.positions)
            QVERIFY(position <= 196 * 1024);
    }
    // Read only after stopDownload, when the plug-in has finished with the file.
    const AviContents avi = ReadAvi(path);
    QVERIFY2(avi.error.isEmpty(), qPrintable(avi.error));
    QCOMPARE(avi.streams, 2);
    QVERIFY(avi.videoH264);
    QCOMPARE(avi.width, 352);
    QCOMPARE(avi.height, 288);
    QCOMPARE(qRound(avi.frameRate), 25);
    QVERIFY(avi.audioPcm16Mono);
    QCOMPARE(avi.sampleRate, 8000);
    QVERIFY(!avi.videoKeys.isEmpty());
    QVERIFY(avi.videoKeys.first());
    // Each video frame in the file must decode, which depends on the file starting with a key
    // frame.
    QCOMPARE(avi.decodedFrames, avi.videoKeys.size());
    // Three seconds hold 75 frames; the limit of 70 leaves room for a few that come before the
    // first key frame and are left out.
    QVERIFY(avi.videoKeys.size() >= 70);    // 3 s at 25 frames a second, from the first key frame
    QVERIFY(avi.audioBytes > 0);
}

// The ending is case-sensitive: .avi gives an AVI file, while .AVI, as here, gives the framed
// stream as it came from the device.
void TestMapleDevsimRecords::rawDownload()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("motion.AVI");
    RecordRow row = Row(1, "ch2_motion.dav");
    Playback progress;
    const int handle = m_maple.download(m_login, 1, &row, path.toUtf8().constData(), &OnPosition, &progress);
    QVERIFY(handle > 0);
    // 120000 bytes are listed as 118 KB, so the end is reported at 120832.
    WAIT_VERIFY(Reported(progress, row.nFileSize * 1024));
    QVERIFY(m_maple.stopDownload(handle, 0, 0));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray framed = file.readAll();
    // Each frame behind its header, as live delivers them: the first is a key frame's 16-byte header.
    QVERIFY(framed.startsWith(QByteArray("\x00\x00\x01\xFD", 4)));
    QVERIFY(framed.contains(QByteArray("\x00\x00\x01\xFC", 4)));
    QVERIFY(framed.contains(QByteArray("\x00\x00\x01\xF0", 4)));
}

// Folders cannot be created under /proc, so neither the framed nor the AVI form can open its file.
// The download must return 0 before asking the device for anything.
void TestMapleDevsimRecords::unwritableDownloadStartsNothing()
{
    RecordRow row = Row(1, "ch2_motion.dav");
    Playback progress;
    QVERIFY(m_sim.ClearJournal("ipc"));
    QCOMPARE(m_maple.download(m_login, 1, &row, "/proc/no/such/motion.AVI", &OnPosition, &progress), 0);
    QCOMPARE(m_maple.download(m_login, 1, &row, "/proc/no/such/motion.avi", &OnPosition, &progress), 0);
    // A query afterwards shows the device was reached, and still no playback began.
    QCOMPARE(Query(1).size(), 3);
    // The journal was cleared before the two attempts, so an entry here could come only from them.
    QVERIFY(m_sim.Journal("ipc").filter("play-start").isEmpty());
}

QTEST_GUILESS_MAIN(TestMapleDevsimRecords)
#include "tst_mapledevsimrecords.moc"
