// Larch's record search, playback and download against the scripted HCNetSDK:
// what it asks of the SDK (the call log), the rows it fills, the controls it
// sends and the progress it reports.
#include "fakehcnetsdk.h"
#include "sdkhikconnect.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <ctime>
#include <thread>

// Runs as a Qt Test class, in which each test builds its own adapter over the scripted SDK's
// function tables. A test logs in, scripts what the SDK will answer, calls the adapter as the
// program would, then compares the call log and what the callbacks recorded. Searches and download
// reports arrive asynchronously, so results are awaited with the WAIT macros and recorded under a
// lock. Two numberings run through the expectations: the adapter's handles, from 1001 for the
// first playback or download, and the SDK's own, which count from 0 in the log.
class TestLarchRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void queryTypes_data();
    void queryTypes();
    void queryChannels_data();
    void queryChannels();
    void queryRowFields();
    void queryStopsAtSixtyRows();
    void queryWaitsWhileBusy();
    void queryFailures_data();
    void queryFailures();
    void queryWhileOneRuns();
    void playbackByFileAndTime();
    void playbackRefusedOrNotStarted_data();
    void playbackRefusedOrNotStarted();
    void pauseAndResume();
    void speedSteps_data();
    void speedSteps();
    void playbacksKeepOwnSpeeds();
    void seekAsPercentage_data();
    void seekAsPercentage();
    void stopsReturnHandles();
    void fullPoolClosesPlayback();
    void failedStopKeepsHandle();
    void downloadReportsProgress();
    void downloadPositionsOutOfRangeIgnored();
    void twoDownloadsReportToEnd();
    void stopEndsPollWithoutLateReport();
    void stopWaitsForRunningReport();
    void stopFromInsideReport();

private:
    int Login(SDKHIKConnect &adapter);
    void RunQuery(SDKHIKConnect &adapter, const RecordQuery &query);
};

namespace {

HcTimeRecord Fields(int y, int mo, int d, int h, int mi, int s)
{
    HcTimeRecord t;
    t.year = uint32_t(y);
    t.month = uint32_t(mo);
    t.day = uint32_t(d);
    t.hour = uint32_t(h);
    t.minute = uint32_t(mi);
    t.second = uint32_t(s);
    return t;
}

// Zeroing first and copying one byte less than the field keeps the name terminated however long it
// is. The default times span 08:00 to 09:00, and a test that checks the end time sets its own
// stop.
HcFindData File(const char *name, int fileType, uint32_t size = 1000)
{
    HcFindData f;
    std::memset(&f, 0, sizeof f);
    std::strncpy(f.fileName, name, sizeof f.fileName - 1);
    f.start = Fields(2026, 1, 1, 8, 0, 0);
    f.stop = Fields(2026, 1, 1, 9, 0, 0);
    f.fileSize = size;
    f.fileType = uint8_t(fileType);
    return f;
}

// 2026-01-01 08:00:00 in the tests' time zone (UTC+8).
const int kEight = 1767225600;

// Filled by OnQuery and read by the tests. Once a wait has seen calls reach 1 under the lock, the
// other fields are already written, which is why tests then read count and rows directly.
struct QueryResult {
    std::mutex lock;
    int calls = 0;
    int count = 0;
    QList<RecordRow> rows;
    qint64 elapsedMs = 0;
    QElapsedTimer clock;
};
// Static storage keeps the pointer given to the search valid even if a failed check returns from
// the test early. The query tests share it, so old values have to be cleared before each search.
QueryResult g_query;

// Copies the rows during the call, so the tests do not depend on how long the adapter keeps its
// array. A count of -1 skips the loop and leaves rows empty.
void OnQuery(RecordRow *rows, int count, void *user)
{
    QueryResult *r = static_cast<QueryResult *>(user);
    std::lock_guard<std::mutex> lock(r->lock);
    r->calls++;
    r->count = count;
    r->elapsedMs = r->clock.elapsed();
    r->rows.clear();
    for (int i = 0; i < count; ++i)
        r->rows << rows[i];
}

// Shared by both callbacks: OnData adds {handle, type, length} and OnPos adds {handle, total,
// position}. The two atomics can be read while a report is still running, without taking the lock.
struct Seen {
    std::mutex lock;
    QList<QList<int>> calls;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    // Time OnPos spends inside a report before recording it. It is a plain int read by the
    // reporting thread, so it is set before the download starts.
    int slowMs = 0;
    // When set, the next report stops its own download through this adapter. Like slowMs it is set
    // before the download starts.
    SDKHIKConnect *stopFromInside = nullptr;
    int size()
    {
        std::lock_guard<std::mutex> g(lock);
        return calls.size();
    }
    // Returns a copy, so the result stays valid while further reports are appended; with no calls
    // yet it is an empty list.
    QList<int> last()
    {
        std::lock_guard<std::mutex> g(lock);
        return calls.isEmpty() ? QList<int>() : calls.last();
    }
    // Searches the whole history, not just the latest entry, so a wait for one position still
    // succeeds if later reports have followed it.
    bool has(const QList<int> &call)
    {
        std::lock_guard<std::mutex> g(lock);
        return calls.contains(call);
    }
};

int OnData(int play, int type, unsigned char *, int len, void *user)
{
    Seen *seen = static_cast<Seen *>(user);
    std::lock_guard<std::mutex> lock(seen->lock);
    seen->calls << QList<int>{play, type, len};
    return 0;
}

// The flags change in a fixed order: finished is cleared before inside is set, and set only after
// inside is cleared. A test that sees finished as true therefore knows that the recording and any
// stop made from inside are done.
void OnPos(int handle, int total, int pos, void *user)
{
    Seen *seen = static_cast<Seen *>(user);
    seen->finished = false;
    seen->inside = true;
    // Sleeps without holding the lock, so a test can still read the list while the report is held
    // open.
    if (seen->slowMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(seen->slowMs));
    {
        // The lock ends with this block, before the stop below, so the adapter is not called while
        // the list is locked.
        std::lock_guard<std::mutex> lock(seen->lock);
        seen->calls << QList<int>{handle, total, pos};
    }
    if (seen->stopFromInside) {
        SDKHIKConnect *adapter = seen->stopFromInside;
        // Cleared before the call, so that a further report would not try to stop the download a
        // second time.
        seen->stopFromInside = nullptr;
        adapter->Kovo_StopDownLoad(handle, 0, 0);
    }
    seen->inside = false;
    seen->finished = true;
}

// Holds just what playback and download by file are given here: the name sent to the SDK and the
// size against which a byte offset is turned into a percentage.
RecordRow Row(const char *name, int size)
{
    RecordRow row;
    std::memset(&row, 0, sizeof row);
    std::strncpy(row.szFileName, name, sizeof row.szFileName - 1);
    row.nFileSize = size;
    return row;
}

// The scripted SDK writes no file; the path only has to be passed on.
const char *LocalPath(const char *name)
{
    // Static, so the returned pointer outlives the function. The next call replaces the contents,
    // so a result is good only until then.
    static QByteArray path;
    path = QByteArray("/nonexistent/") + name;
    return path.constData();
}

// Counters of the scripted SDK and the query result, read under their locks.
int FindNextCalls()
{
    std::lock_guard<std::mutex> lock(fakehc::Get().lock);
    return fakehc::Get().findNextCalls;
}

// A rising count shows that the poll is still asking, even when the positions it gets lead to no
// report.
int DownloadPosCalls()
{
    std::lock_guard<std::mutex> lock(fakehc::Get().lock);
    return fakehc::Get().downloadPosCalls;
}

int QueryCalls(QueryResult &r)
{
    std::lock_guard<std::mutex> lock(r.lock);
    return r.calls;
}

int QueryCount(QueryResult &r)
{
    std::lock_guard<std::mutex> lock(r.lock);
    return r.count;
}

// Keeps log order and matches by prefix only: "Stop" finds both StopPlayBack and StopGetFile, and
// "FindClose" finds FindClose_V30.
QStringList Matching(const QString &prefix)
{
    QStringList out;
    for (const QString &line : fakehc::Calls())
        if (line.startsWith(prefix))
            out << line;
    return out;
}

} // namespace

void TestLarchRecords::initTestCase()
{
    // Rows carry local times: the tests run in a fixed zone.
    qputenv("TZ", "CST-8");
    // In the POSIX form of TZ the sign is reversed, so CST-8 lies eight hours ahead of UTC. The C
    // library takes up the changed variable through this call; without it the expected local times
    // could depend on the machine.
    tzset();
}

// Qt Test calls this before every test and every data row, so script changes, counters and log
// lines from one row do not reach the next.
void TestLarchRecords::init()
{
    fakehc::Reset();
    std::lock_guard<std::mutex> lock(fakehc::Get().lock);
    HcDeviceRecord &d = fakehc::Get().script.device;
    d.typeCode = 20;
    // These four values are the basis of the channel tests: four own channels numbered from 1 and
    // eight IP channels numbered from 33, twelve in all.
    d.analogCount = 4;
    d.analogStart = 1;
    d.ipCount = 8;
    d.ipStart = 33;
}

// Clears the log after logging in, so expected logs begin with the operation under test. The
// result is the adapter's login handle, whereas log lines show the SDK's login number, 0 in these
// tests.
int TestLarchRecords::Login(SDKHIKConnect &adapter)
{
    DevInfo info = {};
    const int login = adapter.Kovo_LoginDevice("127.0.0.5", 8000, "admin", "12345", &info, 0);
    fakehc::ClearCalls();
    return login;
}

// Runs one search to its end. The second wait accepts two cases without a FindClose, because no
// search was opened: the adapter never called FindFile, or the count is -1 after a refusal.
// Otherwise the log could be read before the close has been entered.
void TestLarchRecords::RunQuery(SDKHIKConnect &adapter, const RecordQuery &query)
{
    {
        std::lock_guard<std::mutex> lock(g_query.lock);
        g_query.calls = 0;
        // Neither a row count nor the failure value -1, so a result that was not written cannot
        // pass for an expected one.
        g_query.count = -2;
        g_query.rows.clear();
        g_query.clock.start();
    }
    // The adapter takes a non-const pointer. This copy stays alive until the waits below are over.
    RecordQuery copy = query;
    QCOMPARE(adapter.Kovo_QueryRecrodFile(&copy, &OnQuery, &g_query), 0);
    WAIT_VERIFY([&] {
        std::lock_guard<std::mutex> lock(g_query.lock);
        return g_query.calls == 1;
    }());
    // the search is closed after the rows are handed over
    WAIT_VERIFY(Matching("FindClose").size() == 1 || Matching("FindFile").isEmpty() ||
                    g_query.count == -1);
}

// Three codings meet here. The program's request types 1, 2, 3 and 4 go to the SDK as 3, 1, 0 and
// 6, and type 9 as 255. Coming back, SDK file types 0, 1, 3 and 6 become row types 0, 2, 1 and 3,
// and file type 2 becomes 255. The first and third rows mix request and file on purpose: the row
// type must follow the file found, not the type asked for.
void TestLarchRecords::queryTypes_data()
{
    QTest::addColumn<int>("recordType");
    QTest::addColumn<int>("askedType");
    QTest::addColumn<int>("fileType");
    QTest::addColumn<int>("rowType");
    QTest::newRow("alarm, scheduled file") << 1 << 3 << 0 << 0;
    QTest::newRow("motion, motion file") << 2 << 1 << 1 << 2;
    QTest::newRow("scheduled, alarm file") << 3 << 0 << 3 << 1;
    QTest::newRow("manual, manual file") << 4 << 6 << 6 << 3;
    QTest::newRow("other, other file") << 9 << 255 << 2 << 255;
}

void TestLarchRecords::queryTypes()
{
    QFETCH(int, recordType);
    QFETCH(int, askedType);
    QFETCH(int, fileType);
    QFETCH(int, rowType);
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    RecordQuery query = {};
    query.nLogin = Login(adapter);
    query.nRecordType = recordType;
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        fakehc::Get().script.files << File("a.mp4", fileType);
    }
    RunQuery(adapter, query);
    QCOMPARE(g_query.count, 1);
    QCOMPARE(int(g_query.rows[0].byRecordType), rowType);
    const QStringList find = Matching("FindFile");
    QCOMPARE(find.size(), 1);
    // A log line reads "FindFile login channel type start end", so after splitting at spaces index
    // 3 is the type.
    QCOMPARE(find[0].split(' ')[3].toInt(), askedType);
}

// The program counts channels from 0 across both groups. Channels 0 to 3 map to 1 to 4; from 4 on
// the IP start is added to what remains, so 11 gives 33 + (11 - 4) = 40. Channel 12 is past the
// twelve the device has and goes through unchanged.
void TestLarchRecords::queryChannels_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("sdkChannel");
    QTest::newRow("own 0") << 0 << 1;
    QTest::newRow("own 3") << 3 << 4;
    QTest::newRow("IP 4") << 4 << 33;
    QTest::newRow("IP 11") << 11 << 40;
    QTest::newRow("beyond") << 12 << 12;
}

void TestLarchRecords::queryChannels()
{
    QFETCH(int, channel);
    QFETCH(int, sdkChannel);
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    RecordQuery query = {};
    query.nLogin = Login(adapter);
    query.nChannel = channel;
    RunQuery(adapter, query);
    // No file is scripted, so the search succeeds with zero rows; the request itself is what
    // counts here.
    QCOMPARE(g_query.count, 0);
    const QStringList find = Matching("FindFile");
    QCOMPARE(find.size(), 1);
    QCOMPARE(find[0].split(' ')[2].toInt(), sdkChannel);
}

// Follows one search through both conversions: the request as the SDK receives it, then the row as
// the program reads it. The row is checked by byte offset rather than by member name, so a changed
// field order, size or padding in RecordRow fails here.
void TestLarchRecords::queryRowFields()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    RecordQuery query = {};
    query.nLogin = Login(adapter);
    query.nTag = 4711;
    query.nChannel = 2;
    query.nStart = kEight;
    // One second short of a full day, hence 07:59:59 on the next day in the expected request.
    query.nEnd = kEight + 86399;
    query.nRecordType = 3;
    HcFindData file = File("ch02_20260101080000.mp4", 0, 123456789);
    file.stop = Fields(2026, 1, 1, 9, 30, 15);
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        fakehc::Get().script.files << file;
    }
    RunQuery(adapter, query);
    // Program channel 2 appears as SDK channel 3, and request type 3 as SDK type 0.
    QCOMPARE(Matching("FindFile"),
             QStringList() << "FindFile 0 3 0 2026-01-01T08:00:00 2026-01-02T07:59:59");
    QCOMPARE(g_query.count, 1);
    const RecordRow &row = g_query.rows[0];
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&row);
    int32_t tag, start, end, size;
    // Copying the bytes out avoids reading an integer through a pointer of another type, whatever
    // the alignment.
    std::memcpy(&tag, bytes + 0, 4);
    std::memcpy(&start, bytes + 12, 4);
    std::memcpy(&end, bytes + 16, 4);
    std::memcpy(&size, bytes + 276, 4);
    QCOMPARE(tag, 4711);
    QCOMPARE(int(bytes[5]), 0);
    QCOMPARE(int(bytes[6]), 0);
    // Equals the program's channel number from the query, not the SDK's 3.
    QCOMPARE(int(bytes[7]), 2);
    QCOMPARE(start, kEight);
    // From 08:00:00 to 09:30:15 is 5400 + 15 = 5415 seconds.
    QCOMPARE(end, kEight + 5415);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes + 20)), QByteArray("ch02_20260101080000.mp4"));
    QCOMPARE(size, 123456789);
}

// With 75 files on offer the rows end at f59.mp4, the sixtieth. Exactly 60 next-file requests show
// that the search stops as soon as the limit is reached, without fetching a 61st file to drop it,
// and it must still close the find.
void TestLarchRecords::queryStopsAtSixtyRows()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    RecordQuery query = {};
    query.nLogin = Login(adapter);
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        for (int i = 0; i < 75; ++i)
            fakehc::Get().script.files << File(qPrintable(QString("f%1.mp4").arg(i)), 0);
    }
    RunQuery(adapter, query);
    QCOMPARE(g_query.count, 60);
    QCOMPARE(QByteArray(g_query.rows[59].szFileName), QByteArray("f59.mp4"));
    QCOMPARE(FindNextCalls(), 60);
    QCOMPARE(Matching("FindClose"), QStringList() << "FindClose_V30 0");
}

void TestLarchRecords::queryWaitsWhileBusy()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    RecordQuery query = {};
    query.nLogin = Login(adapter);
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        // The SDK gives this many busy answers before the first file; they must neither end the
        // search nor count as rows.
        fakehc::Get().script.findBusy = 20;
        fakehc::Get().script.files << File("a.mp4", 0) << File("b.mp4", 1);
    }
    RunQuery(adapter, query);
    QCOMPARE(g_query.count, 2);
    // 20 busy answers, 2 files and the end; each busy answer waits 5 ms
    QCOMPARE(FindNextCalls(), 23);
    // 20 waits of 5 ms make 100 ms. Only a lower bound is checked, since a loaded machine may take
    // longer.
    QVERIFY2(g_query.elapsedMs >= 100, qPrintable(QString::number(g_query.elapsedMs)));
}

// Separates the two empty outcomes. A count of -1 means that no search was opened, because
// FindFile was refused or the login is unknown; an unknown login does not reach the SDK at all. A
// count of 0 means that a search was opened and brought no rows, even if it broke off, and then it
// has to be closed.
void TestLarchRecords::queryFailures_data()
{
    QTest::addColumn<bool>("knownLogin");
    QTest::addColumn<bool>("findFails");
    QTest::addColumn<int>("findEnd");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("find refused") << true << true << int(HC_FILE_NO_MORE) << -1
                                  << (QStringList() << "FindFile" << "GetLastError");
    QTest::newRow("nothing found") << true << false << int(HC_FILE_NOT_FOUND) << 0
                                   << (QStringList() << "FindFile" << "FindClose_V30");
    QTest::newRow("search breaks off") << true << false << int(HC_FILE_EXCEPTION) << 0
                                       << (QStringList() << "FindFile" << "FindClose_V30");
    QTest::newRow("unknown login") << false << false << int(HC_FILE_NO_MORE) << -1 << QStringList();
}

void TestLarchRecords::queryFailures()
{
    QFETCH(bool, knownLogin);
    QFETCH(bool, findFails);
    QFETCH(int, findEnd);
    QFETCH(int, count);
    QFETCH(QStringList, calls);
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    RecordQuery query = {};
    // 1500 is a handle this adapter has not given out.
    query.nLogin = knownLogin ? Login(adapter) : 1500;
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        fakehc::Get().script.findFails = findFails;
        fakehc::Get().script.findEnd = findEnd;
    }
    RunQuery(adapter, query);
    WAIT_COMPARE(QueryCalls(g_query), 1);
    QCOMPARE(g_query.count, count);
    QStringList names;
    // Only the function names are compared. Next-file requests are counted in findNextCalls and do
    // not appear in the log, so they are absent from the expected lists.
    for (const QString &line : fakehc::Calls())
        names << line.section(' ', 0, 0);
    QCOMPARE(names, calls);
}

void TestLarchRecords::queryWhileOneRuns()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    RecordQuery query = {};
    query.nLogin = Login(adapter);
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        // At 5 ms for each busy answer this keeps the first search running for about 200 ms, long
        // enough for the second request to meet it.
        fakehc::Get().script.findBusy = 40;
        fakehc::Get().script.files << File("a.mp4", 0);
    }
    // A result of its own shows which request was answered: the refused one must not call back at
    // all.
    QueryResult second;
    {
        std::lock_guard<std::mutex> lock(g_query.lock);
        g_query.calls = 0;
    }
    QCOMPARE(adapter.Kovo_QueryRecrodFile(&query, &OnQuery, &g_query), 0);
    QCOMPARE(adapter.Kovo_QueryRecrodFile(&query, &OnQuery, &second), -1);
    WAIT_COMPARE(QueryCalls(g_query), 1);
    WAIT_COMPARE(Matching("FindClose").size(), 1);
    QCOMPARE(QueryCount(g_query), 1);
    QCOMPARE(QueryCalls(g_query), 1);
    QCOMPARE(QueryCalls(second), 0);
    QCOMPARE(Matching("FindFile").size(), 1);
}

// Checks the order of opening: open the recording, set the data callback, then start with control
// 1. Setting the callback before the start means that no data can arrive while there is nobody to
// take it. Channel 4 is the first IP channel, 33, and 100 seconds after 08:00:00 is 08:01:40.
void TestLarchRecords::playbackByFileAndTime()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    Seen seen;
    RecordRow row = Row("ch01_0800.mp4", 5000);
    const int byFile = adapter.Kovo_PlaybackByRecordFile(login, 0, &row, nullptr, &OnData, &seen);
    QCOMPARE(byFile, 1001);
    const int byTime = adapter.Kovo_PlaybackByTime(login, 4, kEight, kEight + 100, nullptr, &OnData, &seen, 0);
    QCOMPARE(byTime, 1002);
    QCOMPARE(fakehc::Calls(), QStringList() << "PlayBackByName 0 ch01_0800.mp4"
                                            << "SetPlayDataCallBack_V40 0"
                                            << "PlayBackControl_V40 0 1 0"
                                            << "PlayBackByTime 0 33 2026-01-01T08:00:00 2026-01-01T08:01:40"
                                            << "SetPlayDataCallBack_V40 1"
                                            << "PlayBackControl_V40 1 1 0");
    // Data is delivered under the SDK's handles 0 and 1, and the program's callback must see the
    // adapter's 1001 and 1002 instead.
    QVERIFY(fakehc::DeliverPlayData(0, 1, QByteArray(40, 'k')));
    QVERIFY(fakehc::DeliverPlayData(1, 2, QByteArray(7, 'p')));
    QCOMPARE(seen.calls, (QList<QList<int>>() << QList<int>{1001, 1, 40} << QList<int>{1002, 2, 7}));
    QCOMPARE(adapter.PlaybackCount(), 2);
}

// An empty close means that no stop call is expected. When the SDK refuses to open there is
// nothing to close; when it opens but fails to start, the opened handle has to be closed with the
// stop that fits its kind.
void TestLarchRecords::playbackRefusedOrNotStarted_data()
{
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("openFails");
    QTest::addColumn<QString>("close");
    QTest::newRow("playback refused") << false << true << QString();
    QTest::newRow("playback not started") << false << false << QString("StopPlayBack 0");
    QTest::newRow("download refused") << true << true << QString();
    QTest::newRow("download not started") << true << false << QString("StopGetFile 0");
}

void TestLarchRecords::playbackRefusedOrNotStarted()
{
    QFETCH(bool, download);
    QFETCH(bool, openFails);
    QFETCH(QString, close);
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        fakehc::Get().script.playFails = openFails;
        // The opposite of playFails, so each row fails at exactly one of the two stages.
        fakehc::Get().script.startFails = !openFails;
    }
    Seen seen;
    RecordRow row = Row("a.mp4", 100);
    const int handle = download ? adapter.Kovo_DownLoadByRecordFile(login, 0, &row, "/tmp/never", &OnPos, &seen)
                                : adapter.Kovo_PlaybackByRecordFile(login, 0, &row, nullptr, &OnData, &seen);
    QCOMPARE(handle, 0);
    QCOMPARE(Matching("Stop"), close.isEmpty() ? QStringList() : QStringList(close));
    // The one handle left is the login: a failed playback or download gives its own back.
    QCOMPARE(adapter.Pool().UsedCount(), 1);
    QCOMPARE(adapter.PlaybackCount(), 0);
}

void TestLarchRecords::pauseAndResume()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    Seen seen;
    const int play = adapter.Kovo_PlaybackByTime(login, 0, kEight, kEight + 100, nullptr, &OnData, &seen, 0);
    fakehc::ClearCalls();
    QVERIFY(adapter.Kovo_PausePlayback(play, 0, 0, true));
    QVERIFY(adapter.Kovo_PausePlayback(play, 0, 0, false));
    // Control 3 pauses and control 4 resumes, both addressed to the SDK's handle 0 rather than to
    // the program's.
    QCOMPARE(fakehc::Calls(), QStringList() << "PlayBackControl_V40 0 3 0" << "PlayBackControl_V40 0 4 0");
}

// Steps are pairs: the first number picks the fast (1) or slow (0) side, the second the level,
// where level n means 2 to the power n. So {1, 3} is 8x, {0, 3} is 1/8, and level 0 is normal
// speed on either side. Code 5 goes one step faster and 6 one step slower. A request for the
// current speed succeeds but sends nothing, and in these rows no request sends more than one code.
void TestLarchRecords::speedSteps_data()
{
    QTest::addColumn<QList<int>>("steps");   // fast side, level, fast side, level, ...
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("up to 8x and back") << QList<int>{1, 1, 1, 2, 1, 3, 1, 2, 1, 1, 1, 0}
                                       << QStringList{"5", "5", "5", "6", "6", "6"};
    QTest::newRow("down to 1/8 and back") << QList<int>{0, 1, 0, 2, 0, 3, 0, 2, 0, 1, 1, 0}
                                          << QStringList{"6", "6", "6", "5", "5", "5"};
    QTest::newRow("normal at the start") << QList<int>{1, 0, 0, 0} << QStringList();
    QTest::newRow("same speed twice") << QList<int>{1, 1, 1, 1} << QStringList{"5"};
    QTest::newRow("from 1/2 to 2x") << QList<int>{0, 1, 1, 1} << QStringList{"6", "5"};
}

void TestLarchRecords::speedSteps()
{
    QFETCH(QList<int>, steps);
    QFETCH(QStringList, codes);
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    Seen seen;
    const int play = adapter.Kovo_PlaybackByTime(login, 0, kEight, kEight + 100, nullptr, &OnData, &seen, 0);
    fakehc::ClearCalls();
    for (int i = 0; i + 1 < steps.size(); i += 2)
        QVERIFY(adapter.Kovo_PlaybackControl(play, steps[i], steps[i + 1], 0, 0));
    QStringList sent;
    for (const QString &line : fakehc::Calls()) {
        // The space after the name rules out the _V40 form of the call, which start and pause use.
        QVERIFY2(line.startsWith("PlayBackControl 0 "), qPrintable(line));
        // Picks the code: "PlayBackControl 0 5 0" gives "5".
        sent << line.section(' ', 2, 2);
    }
    QCOMPARE(sent, codes);
}

// Interleaves two playbacks, because the code to send depends on the speed the same playback had
// before. The first goes to 2x and 4x, while the second goes to 1/2 and back to normal.
void TestLarchRecords::playbacksKeepOwnSpeeds()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    Seen seen;
    const int first = adapter.Kovo_PlaybackByTime(login, 0, kEight, kEight + 100, nullptr, &OnData, &seen, 0);
    const int second = adapter.Kovo_PlaybackByTime(login, 1, kEight, kEight + 100, nullptr, &OnData, &seen, 0);
    fakehc::ClearCalls();
    QVERIFY(adapter.Kovo_PlaybackControl(first, 1, 1, 0, 0));    // 2x
    QVERIFY(adapter.Kovo_PlaybackControl(second, 0, 1, 0, 0));   // 1/2
    QVERIFY(adapter.Kovo_PlaybackControl(first, 1, 2, 0, 0));    // 4x
    QVERIFY(adapter.Kovo_PlaybackControl(second, 1, 0, 0, 0));   // normal
    // A speed shared by all playbacks would stand at normal after the line above and send another
    // code here. The first one's own speed is still 4x, so the log ends at four lines.
    QVERIFY(adapter.Kovo_PlaybackControl(first, 1, 2, 0, 0));    // still 4x
    QCOMPARE(fakehc::Calls(), QStringList() << "PlayBackControl 0 5 0" << "PlayBackControl 1 6 0"
                                            << "PlayBackControl 0 5 0" << "PlayBackControl 1 5 0");
    // Steps outside the program's range, a download and an unknown handle send nothing.
    QVERIFY(!adapter.Kovo_PlaybackControl(first, 2, 1, 0, 0));
    QVERIFY(!adapter.Kovo_PlaybackControl(first, 1, 4, 0, 0));
    QVERIFY(!adapter.Kovo_PlaybackControl(1500, 1, 1, 0, 0));
    // Still the four lines from before: the refused requests added none.
    QCOMPARE(fakehc::Calls().size(), 4);
}

// The expected percentage is position * 100 / total, rounded down, so second 1 of 3600 gives 0. A
// playback by time uses the seconds and one by file uses the byte offset; the 999999 and 999 in
// the unused argument would show a mix-up. The end itself is allowed, while positions outside the
// recording are refused, as is an empty file, which would mean dividing by zero.
void TestLarchRecords::seekAsPercentage_data()
{
    QTest::addColumn<bool>("byTime");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("percent");   // -1: refused, nothing sent
    QTest::newRow("second 50 of 100") << true << 100 << 50 << 0 << 50;
    QTest::newRow("second 1 of 3600") << true << 3600 << 1 << 999999 << 0;
    QTest::newRow("the end") << true << 100 << 100 << 0 << 100;
    QTest::newRow("beyond the end") << true << 100 << 101 << 0 << -1;
    QTest::newRow("negative") << true << 100 << -1 << 0 << -1;
    QTest::newRow("byte 250 of 1000") << false << 1000 << 999 << 250 << 25;
    // 1999999999 * 100 does not fit in 32 bits, so this row fails if the product is formed in an
    // int.
    QTest::newRow("large file") << false << 2000000000 << 0 << 1999999999 << 99;
    QTest::newRow("empty file") << false << 0 << 0 << 0 << -1;
}

void TestLarchRecords::seekAsPercentage()
{
    QFETCH(bool, byTime);
    QFETCH(int, total);
    QFETCH(int, seconds);
    QFETCH(int, offset);
    QFETCH(int, percent);
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    Seen seen;
    RecordRow row = Row("a.mp4", total);
    // total sets the length either way: as the time span in seconds, or as the file size in the
    // row.
    const int play = byTime ? adapter.Kovo_PlaybackByTime(login, 0, kEight, kEight + total, nullptr, &OnData, &seen, 0)
                            : adapter.Kovo_PlaybackByRecordFile(login, 0, &row, nullptr, &OnData, &seen);
    QVERIFY(play != 0);
    fakehc::ClearCalls();
    QCOMPARE(adapter.Kovo_SeekPlayBack(play, seconds, offset, 0, 0), percent >= 0);
    QCOMPARE(fakehc::Calls(),
             percent >= 0 ? QStringList(QString("PlayBackControl 0 12 %1").arg(percent)) : QStringList());
}

void TestLarchRecords::stopsReturnHandles()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    Seen seen;
    RecordRow row = Row("a.mp4", 100);
    // 1100 rounds take 2200 handles, more than the pool holds, so handles must come back. Getting
    // 1001 and 1002 again in every round also shows that freed numbers are used again at once.
    for (int i = 0; i < 1100; ++i) {
        const int play = adapter.Kovo_PlaybackByRecordFile(login, 0, &row, nullptr, &OnData, &seen);
        const int download = adapter.Kovo_DownLoadByRecordFile(login, 0, &row, "/tmp/never", &OnPos, &seen);
        QCOMPARE(play, 1001);
        QCOMPARE(download, 1002);
        // each kind of stop takes only its own kind of handle
        QVERIFY(!adapter.Kovo_StopDownLoad(play, 0, 0));
        QVERIFY(!adapter.Kovo_StopPlayback(download, 0, 0));
        QVERIFY(adapter.Kovo_StopPlayback(play, 0, 0));
        QVERIFY(adapter.Kovo_StopDownLoad(download, 0, 0));
        // A second stop finds no entry any more and is refused.
        QVERIFY(!adapter.Kovo_StopPlayback(play, 0, 0));
    }
    QCOMPARE(adapter.Pool().UsedCount(), 1);
    QCOMPARE(adapter.PlaybackCount(), 0);
}

void TestLarchRecords::fullPoolClosesPlayback()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    Seen seen;
    RecordRow row = Row("a.mp4", 100);
    // Gives handles 1001 to 1999. Together with the login that fills the pool, so the next request
    // finds no free handle. On the SDK side these are playbacks 0 to 998, which makes 999 and 1000
    // the next two in the log.
    for (int i = 1; i < 1000; ++i)
        QCOMPARE(adapter.Kovo_PlaybackByTime(login, 0, kEight, kEight + 10, nullptr, &OnData, &seen, 0), 1000 + i);
    fakehc::ClearCalls();
    QCOMPARE(adapter.Kovo_PlaybackByRecordFile(login, 0, &row, nullptr, &OnData, &seen), 0);
    QCOMPARE(adapter.Kovo_DownLoadByRecordFile(login, 0, &row, "/nonexistent/a.mp4", &OnPos, &seen), 0);
    // what the SDK opened is closed again, and nothing is entered
    QCOMPARE(fakehc::Calls(), QStringList() << "PlayBackByName 0 a.mp4" << "StopPlayBack 999"
                                            << "GetFileByName 0 a.mp4 /nonexistent/a.mp4" << "StopGetFile 1000");
    QCOMPARE(adapter.PlaybackCount(), 999);
}

// If the SDK refuses the stop, the playback is still running there. Its entry must stay, so that
// data still reaches the callback and the program can try again with the same handle.
void TestLarchRecords::failedStopKeepsHandle()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    Seen seen;
    const int play = adapter.Kovo_PlaybackByTime(login, 0, kEight, kEight + 10, nullptr, &OnData, &seen, 0);
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        fakehc::Get().script.stopPlayFails = true;
    }
    QVERIFY(!adapter.Kovo_StopPlayback(play, 0, 0));
    QVERIFY(fakehc::DeliverPlayData(0, 1, QByteArray(3, 'x')));
    QCOMPARE(seen.size(), 1);
    {
        std::lock_guard<std::mutex> lock(fakehc::Get().lock);
        fakehc::Get().script.stopPlayFails = false;
    }
    QVERIFY(adapter.Kovo_StopPlayback(play, 0, 0));
    QCOMPARE(adapter.Pool().UsedCount(), 1);
}

void TestLarchRecords::downloadReportsProgress()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    Seen seen;
    RecordRow row = Row("ch01_0800.mp4", 5000);
    const int download = adapter.Kovo_DownLoadByRecordFile(login, 0, &row, LocalPath("local.mp4"), &OnPos, &seen);
    QCOMPARE(download, 1001);
    // Unlike a playback, a download sets no data callback and is started with the plain
    // PlayBackControl. Progress comes from polling the position instead.
    QCOMPARE(fakehc::Calls(), QStringList() << "GetFileByName 0 ch01_0800.mp4 /nonexistent/local.mp4"
                                            << "PlayBackControl 0 1 0");
    fakehc::SetDownloadPos(0, 57);
    WAIT_VERIFY(seen.has(QList<int>{1001, 100, 57}));
    fakehc::SetDownloadPos(0, 100);
    // Position 100 reaches the program as -1, the mark for a finished download; the total stays
    // 100 in every report.
    WAIT_VERIFY(seen.has(QList<int>{1001, 100, -1}));
    WAIT_VERIFY(!adapter.DownloadPollRunning());
    // The end mark must also be the last report, not merely one of them.
    QCOMPARE(seen.last(), (QList<int>{1001, 100, -1}));
    // Both counts are taken after the poll has ended, so any later growth would mean that it was
    // still at work.
    const int reports = seen.size();
    const int polls = DownloadPosCalls();
    // the poll has ended: nothing more is asked or reported
    QTest::qWait(100);
    QCOMPARE(seen.size(), reports);
    QCOMPARE(DownloadPosCalls(), polls);
    // a finished download keeps its entry until it is stopped
    QCOMPARE(adapter.PlaybackCount(), 1);
    QVERIFY(adapter.Kovo_StopDownLoad(download, 0, 0));
    QCOMPARE(adapter.PlaybackCount(), 0);
}

void TestLarchRecords::downloadPositionsOutOfRangeIgnored()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    Seen seen;
    RecordRow row = Row("a.mp4", 5000);
    // Set before the download exists, for the SDK handle 0 it is going to get, so that even the
    // first poll sees a position below the range.
    fakehc::SetDownloadPos(0, -5);
    const int download = adapter.Kovo_DownLoadByRecordFile(login, 0, &row, LocalPath("local.mp4"), &OnPos, &seen);
    const int before = DownloadPosCalls();
    // Waits for at least three more polls, so the absence of reports below comes from the value
    // being ignored, not from the poll being idle.
    WAIT_VERIFY(DownloadPosCalls() > before + 2);
    fakehc::SetDownloadPos(0, 101);
    const int middle = DownloadPosCalls();
    WAIT_VERIFY(DownloadPosCalls() > middle + 2);
    // A position above 100 must not be taken for the end either: the poll goes on until exactly
    // 100 arrives.
    QVERIFY(adapter.DownloadPollRunning());
    QCOMPARE(seen.size(), 0);
    fakehc::SetDownloadPos(0, 100);
    WAIT_VERIFY(seen.has(QList<int>{download, 100, -1}));
    adapter.Kovo_StopDownLoad(download, 0, 0);
}

// Both downloads are served by the same poll, which takes in one that starts while it is running
// and ends only when none is left unfinished. Each has its own Seen, so a report sent to the wrong
// user pointer would be noticed.
void TestLarchRecords::twoDownloadsReportToEnd()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    Seen first, second;
    RecordRow row = Row("a.mp4", 5000);
    const int d1 = adapter.Kovo_DownLoadByRecordFile(login, 0, &row, LocalPath("one.mp4"), &OnPos, &first);
    fakehc::SetDownloadPos(0, 10);
    WAIT_VERIFY(first.has(QList<int>{d1, 100, 10}));
    // started while the first is polled
    const int d2 = adapter.Kovo_DownLoadByRecordFile(login, 0, &row, LocalPath("two.mp4"), &OnPos, &second);
    fakehc::SetDownloadPos(1, 40);
    WAIT_VERIFY(second.has(QList<int>{d2, 100, 40}));
    fakehc::SetDownloadPos(0, 100);
    WAIT_VERIFY(first.has(QList<int>{d1, 100, -1}));
    // The first download has ended, but the second still needs the poll.
    QVERIFY(adapter.DownloadPollRunning());
    fakehc::SetDownloadPos(1, 100);
    WAIT_VERIFY(second.has(QList<int>{d2, 100, -1}));
    WAIT_VERIFY(!adapter.DownloadPollRunning());
    // a third after both ended starts the thread again
    Seen third;
    const int d3 = adapter.Kovo_DownLoadByRecordFile(login, 0, &row, LocalPath("three.mp4"), &OnPos, &third);
    fakehc::SetDownloadPos(2, 100);
    WAIT_VERIFY(third.has(QList<int>{d3, 100, -1}));
    // Finished downloads keep their handles, so all three are still valid and each can be stopped
    // once.
    for (int h : {d1, d2, d3})
        QVERIFY(adapter.Kovo_StopDownLoad(h, 0, 0));
}

// After a stop has returned, the program may free what the callback uses, so no report may follow.
// The rounds are repeated because each stop can meet the poll at a different moment.
void TestLarchRecords::stopEndsPollWithoutLateReport()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    RecordRow row = Row("a.mp4", 5000);
    for (int round = 0; round < 20; ++round) {
        // Lives for one round only, so a late report would write to an object that is already
        // gone.
        Seen seen;
        const int download = adapter.Kovo_DownLoadByRecordFile(login, 0, &row, LocalPath("local.mp4"), &OnPos, &seen);
        fakehc::SetDownloadPos(0, 30);
        WAIT_VERIFY(seen.size() > 0);
        QVERIFY(adapter.Kovo_StopDownLoad(download, 0, 0));
        // Read after the stop has returned; the count must be the same once the poll has ended.
        const int reports = seen.size();
        WAIT_VERIFY(!adapter.DownloadPollRunning());
        QCOMPARE(seen.size(), reports);
        QVERIFY(!seen.inside);
    }
}

// A stop that comes during a report has to block until the callback returns. The report is held
// open for 50 ms, so a stop that returned at once would find inside still true.
void TestLarchRecords::stopWaitsForRunningReport()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    RecordRow row = Row("a.mp4", 5000);
    Seen seen;
    seen.slowMs = 50;
    const int download = adapter.Kovo_DownLoadByRecordFile(login, 0, &row, LocalPath("local.mp4"), &OnPos, &seen);
    fakehc::SetDownloadPos(0, 30);
    // Makes sure the callback has been entered before the stop is called.
    WAIT_VERIFY(seen.inside.load());
    QVERIFY(adapter.Kovo_StopDownLoad(download, 0, 0));
    // the report under way when the stop began has ended before the stop returned
    QVERIFY(!seen.inside);
    QVERIFY(seen.finished);
}

// The opposite case to waiting for a running report: here the stop is called by the very thread
// that is reporting. Waiting for the report to end would mean waiting for itself, and finished
// would never become true.
void TestLarchRecords::stopFromInsideReport()
{
    SDKHIKConnect adapter(fakehc::Api(), fakehc::Sadp(), "60718");
    const int login = Login(adapter);
    RecordRow row = Row("a.mp4", 5000);
    Seen seen;
    seen.stopFromInside = &adapter;
    adapter.Kovo_DownLoadByRecordFile(login, 0, &row, LocalPath("local.mp4"), &OnPos, &seen);
    fakehc::SetDownloadPos(0, 30);
    WAIT_VERIFY(seen.finished.load());
    WAIT_VERIFY(!adapter.DownloadPollRunning());
    // One report only: the stop removed the entry, so the poll has nothing left and ends, and just
    // the login keeps its handle.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(adapter.PlaybackCount(), 0);
    QCOMPARE(adapter.Pool().UsedCount(), 1);
}

// Provides a main with QCoreApplication, so the tests need no display. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLarchRecords)
#include "tst_larchrecords.moc"
