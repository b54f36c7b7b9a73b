/*
 * Drives a RowanAdapter whose device calls end in the fake Wirecore: a test sets the answers in
 * fake::script, calls the adapter, then reads back with fake::CallsOf what was sent. A search ends
 * on another thread, so its rows come through OnResult into a SearchResult that the test waits for
 * with WaitForCalls; playback and download calls are checked as soon as they return. The script
 * and the recorded calls are shared by the tests, so init resets them before each one. An adapter
 * takes one search at a time.
 */
#include "fakewirecore.h"
#include "rowanadapter.h"
#include "timeconvert.h"
#include "../statewait.h"

#include <QtTest>
#include <condition_variable>
#include <memory>

// Record search, playback and download of the Rowan adapter object against a
// scripted Wirecore: the paging of a search, the rows it makes, and what the
// playback controls send.
class TestRowanRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void searchPages_data();
    void searchPages();
    void searchRows();
    void fileAcrossMidnightEndsAtQueryEnd();
    void secondSearchWhileRunningRefused();
    void repeatedPageEndsSearch();
    void playbackRequests();
    void controls_data();
    void controls();
    void downloadRecord();
    void adapterDroppedInsideSearchCallback();
};

namespace {

const unsigned kDay = 1767225600u;   // around 2026-01-01, local midnight found below

// Local midnight of a day near kDay, so that tests read the same in every zone.
unsigned Midnight()
{
    int t[6];
    SecondsToTime6(kDay, t);
    // Clearing the local fields gives local midnight; rounding the seconds down to a multiple of
    // 86400 would give midnight in UTC.
    t[3] = t[4] = t[5] = 0;
    return Time6ToSeconds(t);
}

WirecoreTime ToTime(unsigned seconds)
{
    int t[8];
    SecondsToTime8(seconds, t);
    // The eight ints are copied over the struct as they stand, so WirecoreTime has to list its
    // fields in the order SecondsToTime8 writes them and be no larger than the array.
    WirecoreTime w;
    memcpy(&w, t, sizeof w);
    return w;
}

struct File {
    unsigned start, end;
};

// A device's catalogue: answers each find with up to the page's room of the
// files that end after the request's start, as a device does.
struct Catalogue {
    std::vector<File> files;
    int channel = 3;
    int operator()(const WirecoreFileQuery &q, WirecoreFileRecord *out, int *count) const
    {
        const unsigned from = Time6ToSeconds(q.start), to = Time6ToSeconds(q.end);
        int n = 0;
        for (const File &f : files) {
            // A file that ends exactly at the request's start is left out, so a request one second
            // past the last end does not bring that file again. After 64 records the rest are
            // skipped, which keeps the writes inside the page.
            if (f.end <= from || f.start >= to || n == 64)
                continue;
            WirecoreFileRecord &r = out[n++];
            memset(&r, 0, sizeof r);
            r.channel = channel;
            r.size = 1000 + n;
            snprintf(r.name, sizeof r.name, "rec-%u", f.start);
            r.start = ToTime(f.start);
            r.end = ToTime(f.end);
        }
        *count = n;
        return 1;
    }
};

// gap runs from one start to the next, not from an end to a start: with the defaults, files of 60
// seconds begin every 120.
Catalogue Files(int count, unsigned first, unsigned length = 60, unsigned gap = 120)
{
    Catalogue c;
    for (int i = 0; i < count; ++i)
        c.files.push_back({first + unsigned(i) * gap, first + unsigned(i) * gap + length});
    return c;
}

// Must outlive the search, which fills it from another thread. lock guards calls, count and rows;
// count begins at -2, which is neither a number of rows nor the -1 of a failed search.
struct SearchResult {
    std::mutex lock;
    std::condition_variable done;
    int calls = 0;
    int count = -2;
    std::vector<RecordRow> rows;
    std::function<void()> inside;
};

void OnResult(RecordRow *rows, int count, void *user)
{
    SearchResult *r = static_cast<SearchResult *>(user);
    // Runs before the lock is taken and the call is counted, so what it changes is complete once
    // WaitForCalls returns.
    if (r->inside)
        r->inside();
    std::lock_guard<std::mutex> lock(r->lock);
    ++r->calls;
    r->count = count;
    if (rows && count > 0)
        r->rows.assign(rows, rows + count);
    // Notified with the lock still held: the waiting test cannot return, and destroy the condition
    // variable, before this call is through.
    r->done.notify_all();
}

bool WaitForCalls(SearchResult &r, int calls)
{
    // The condition is tested before sleeping, so a callback that came first is not missed. More
    // calls than asked for also satisfy it.
    std::unique_lock<std::mutex> lock(r.lock);
    return r.done.wait_for(lock, std::chrono::seconds(30), [&] { return r.calls >= calls; });
}

RecordQuery Query(unsigned start, unsigned end, int limit, int type = 0)
{
    RecordQuery q;
    memset(&q, 0, sizeof q);
    q.nLogin = 41;
    q.nTag = 77;
    q.nChannel = 3;
    q.nStart = int32_t(start);
    q.nEnd = int32_t(end);
    q.nRecordType = type;
    q.nMaxRows = limit;
    return q;
}

std::unique_ptr<RowanAdapter> MakeAdapter()
{
    return std::unique_ptr<RowanAdapter>(new RowanAdapter(fake::BoundApi(), fake::Portrelay()));
}

// The adapter takes a search once the one before has ended after its callback.
bool StartWhenIdle(RowanAdapter &adapter, RecordQuery query, SearchResult *result)
{
    // WaitForCalls can return while the callback is still on its way out, when the adapter may yet
    // refuse a search; so the call is repeated every 5 ms, for up to 30 seconds.
    QElapsedTimer timer;
    timer.start();
    while (adapter.Kovo_QueryRecrodFile(&query, &OnResult, result) != 0) {
        if (timer.elapsed() > 30000)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// Start of each find request in seconds.
QList<unsigned> FindStarts()
{
    // In a recorded find, args[5] to args[10] hold the six start fields and args[11] to args[16]
    // the six end fields.
    QList<unsigned> starts;
    for (const fake::Call &c : fake::CallsOf(21))
        starts << Time6ToSeconds(&c.args[5]);
    return starts;
}

} // namespace

void TestRowanRecords::init()
{
    fake::Reset();
}

void TestRowanRecords::searchPages_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("requests");
    QTest::newRow("10 files") << 10 << 320 << 10 << 1;
    // Pages of 64, 64 and 22: a page that is not full ends the search.
    QTest::newRow("150 files, limit 320") << 150 << 320 << 150 << 3;
    QTest::newRow("64 files, limit 10") << 64 << 10 << 10 << 1;
    // Two full pages do not show that the catalogue is used up, so a third request has to find
    // nothing.
    QTest::newRow("128 files: a last empty page") << 128 << 320 << 128 << 3;
    QTest::newRow("none") << 0 << 320 << 0 << 1;
    QTest::newRow("limit 0") << 5 << 0 << 0 << 1;
}

void TestRowanRecords::searchPages()
{
    QFETCH(int, files);
    QFETCH(int, limit);
    QFETCH(int, rows);
    QFETCH(int, requests);
    const unsigned day = Midnight();
    const Catalogue catalogue = Files(files, day + 3600);
    fake::script.findFiles = catalogue;
    auto adapter = MakeAdapter();
    SearchResult result;
    RecordQuery query = Query(day, day + 86399, limit);
    QCOMPARE(adapter->Kovo_QueryRecrodFile(&query, &OnResult, &result), 0);
    QVERIFY(WaitForCalls(result, 1));
    QCOMPARE(result.count, rows);
    // With 150 files, file 63 starts at day + 3600 + 63 * 120 = day + 11160 and ends at day +
    // 11220, so the second request starts at day + 11221, before file 64 at day + 11280.
    const QList<unsigned> starts = FindStarts();
    QCOMPARE(starts.size(), requests);
    QCOMPARE(starts[0], day);
    // each further page starts one second after the last end of the one before
    for (int i = 1; i < starts.size(); ++i)
        QCOMPARE(starts[i], catalogue.files[size_t(64 * i - 1)].end + 1);
    for (int i = 0; i < rows; ++i)
        QCOMPARE(unsigned(result.rows[size_t(i)].nStart), catalogue.files[size_t(i)].start);
}

void TestRowanRecords::searchRows()
{
    const unsigned day = Midnight();
    Catalogue catalogue;
    catalogue.channel = 0x105;   // only the low byte reaches the row
    catalogue.files.push_back({day + 100, day + 200});   // ends at the query's start: left out
    catalogue.files.push_back({day + 150, day + 260});
    catalogue.files.push_back({day + 250, day + 250});   // ends as it starts: listed
    fake::script.findFiles = catalogue;
    auto adapter = MakeAdapter();
    SearchResult result;
    RecordQuery query = Query(day + 200, day + 1000, 50, 12);
    QCOMPARE(adapter->Kovo_QueryRecrodFile(&query, &OnResult, &result), 0);
    QVERIFY(WaitForCalls(result, 1));
    QCOMPARE(result.count, 2);
    const RecordRow &row = result.rows[0];
    // nTag comes from the query, while byChannel comes from the device's record: 0x105 leaves 5,
    // though channel 3 was asked for.
    QCOMPARE(row.nTag, 77);
    QCOMPARE(int(row.byTypeAbove10), 1);
    QCOMPARE(int(row.byRecordType), 12);
    QCOMPARE(int(row.byChannel), 5);
    QCOMPARE(unsigned(row.nStart), day + 150);
    QCOMPARE(unsigned(row.nEnd), day + 260);
    QCOMPARE(QByteArray(row.szFileName), QByteArray("rec-") + QByteArray::number(day + 150));
    QCOMPARE(row.nFileSize, 1001);
    const auto finds = fake::CallsOf(21);
    QCOMPARE(finds[0].args[1], 3);    // channel
    QCOMPARE(finds[0].args[2], 12);   // record type passed unchanged
    QCOMPARE(finds[0].args[3], 11520);
    QCOMPARE(finds[0].args[4], 5000);
    QCOMPARE(Time6ToSeconds(&finds[0].args[11]), day + 1000);
}

void TestRowanRecords::fileAcrossMidnightEndsAtQueryEnd()
{
    const unsigned day = Midnight();
    Catalogue catalogue;
    catalogue.files.push_back({day + 23 * 3600 + 1800, day + 86400 + 1800});   // 23:30 to 00:30
    fake::script.findFiles = catalogue;
    auto adapter = MakeAdapter();
    SearchResult result;
    RecordQuery query = Query(day + 22 * 3600, day + 86400 + 3600, 10);
    QCOMPARE(adapter->Kovo_QueryRecrodFile(&query, &OnResult, &result), 0);
    QVERIFY(WaitForCalls(result, 1));
    QCOMPARE(result.count, 1);
    QCOMPARE(unsigned(result.rows[0].nStart), day + 23 * 3600 + 1800);
    // The row does not keep the file's 00:30: a file that runs over midnight is given the query's
    // end, 01:00. In searchRows, where the file stays within one day, its own end is kept.
    QCOMPARE(unsigned(result.rows[0].nEnd), day + 86400 + 3600);
}

void TestRowanRecords::secondSearchWhileRunningRefused()
{
    // the first page waits until the test lets it go
    std::mutex gate;
    std::condition_variable opened;
    bool open = false, entered = false;
    fake::script.findFiles = [&](const WirecoreFileQuery &, WirecoreFileRecord *, int *count) {
        // gate guards open and entered. The wait below releases it, so the test can take it while
        // the page is held back.
        std::unique_lock<std::mutex> lock(gate);
        entered = true;
        opened.notify_all();
        opened.wait(lock, [&] { return open; });
        *count = 0;
        return 1;
    };
    auto adapter = MakeAdapter();
    SearchResult first, second;
    const unsigned day = Midnight();
    RecordQuery query = Query(day, day + 3600, 10);
    QCOMPARE(adapter->Kovo_QueryRecrodFile(&query, &OnResult, &first), 0);
    {
        std::unique_lock<std::mutex> lock(gate);
        QVERIFY(opened.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
    }
    QCOMPARE(adapter->Kovo_QueryRecrodFile(&query, &OnResult, &second), -1);
    // a search asked for from inside the callback is refused too
    int inner = 0;
    // Set while the page is still held, so the callback cannot run before inside is in place.
    first.inside = [&] { inner = adapter->Kovo_QueryRecrodFile(&query, &OnResult, &second); };
    {
        std::lock_guard<std::mutex> lock(gate);
        open = true;
    }
    opened.notify_all();
    QVERIFY(WaitForCalls(first, 1));
    QCOMPARE(inner, -1);
    QCOMPARE(first.count, 0);

    // once it has ended, the next one runs; a failed first page reports -1
    fake::script.findFiles = [](const WirecoreFileQuery &, WirecoreFileRecord *, int *) { return 0; };
    QVERIFY(StartWhenIdle(*adapter, query, &second));
    QVERIFY(WaitForCalls(second, 1));
    QCOMPARE(second.count, -1);
    // second was also passed to the refused searches, so one call in all shows that a refusal
    // makes no callback.
    QCOMPARE(second.calls, 1);
    QCOMPARE(first.calls, 1);
}

void TestRowanRecords::repeatedPageEndsSearch()
{
    // a device that answers every request with the same 64 files
    const unsigned day = Midnight();
    const Catalogue same = Files(64, day + 60);
    // The request is ignored and the whole day used instead, so each page is full, and the limit
    // of 1000 is not what ends the search.
    fake::script.findFiles = [same, day](const WirecoreFileQuery &, WirecoreFileRecord *out, int *count) {
        WirecoreFileQuery from;
        memset(&from, 0, sizeof from);
        SecondsToTime6(day, from.start);
        SecondsToTime6(day + 86399, from.end);
        return same(from, out, count);
    };
    auto adapter = MakeAdapter();
    SearchResult result;
    RecordQuery query = Query(day, day + 86399, 1000);
    QCOMPARE(adapter->Kovo_QueryRecrodFile(&query, &OnResult, &result), 0);
    QVERIFY(WaitForCalls(result, 1));
    // The last file ends at day + 60 + 63 * 120 + 60 = day + 7680. The second request therefore
    // starts at day + 7681, and a third would start there again without getting further.
    QCOMPARE(result.count, 128);   // the page was taken twice, then the search ended
    QCOMPARE(int(fake::CallsOf(21).size()), 2);
    // and the adapter takes the next search
    fake::script.findFiles = nullptr;
    SearchResult next;
    QVERIFY(StartWhenIdle(*adapter, query, &next));
    QVERIFY(WaitForCalls(next, 1));
}

void TestRowanRecords::playbackRequests()
{
    auto adapter = MakeAdapter();
    const unsigned day = Midnight();
    RecordRow row;
    memset(&row, 0, sizeof row);
    row.nStart = int32_t(day + 10);
    row.nEnd = int32_t(day + 70);
    int user = 0;
    QCOMPARE(adapter->Kovo_PlaybackByRecordFile(41, 2, &row, nullptr, nullptr, &user), 500);
    QCOMPARE(adapter->Kovo_PlaybackByTime(41, 1, int(day + 100), int(day + 200), nullptr, nullptr, &user, 0), 500);
    // args[3] to args[8] are the start fields and args[9] to args[14] the end fields: a row is
    // turned into a time range, just as in a playback by time.
    const auto plays = fake::CallsOf(25);
    QCOMPARE(int(plays.size()), 2);
    QCOMPARE(plays[0].args[1], 2);
    QCOMPARE(plays[0].args[2], 0);   // no record type in a playback request
    QCOMPARE(Time6ToSeconds(&plays[0].args[3]), day + 10);
    QCOMPARE(Time6ToSeconds(&plays[0].args[9]), day + 70);
    QCOMPARE(plays[1].args[1], 1);
    QCOMPARE(Time6ToSeconds(&plays[1].args[3]), day + 100);
    fake::script.startPlaybackResult = 0;
    QCOMPARE(adapter->Kovo_PlaybackByTime(41, 1, int(day), int(day + 1), nullptr, nullptr, &user, 0), 0);
    QCOMPARE(adapter->Kovo_PlaybackByRecordFile(41, 2, nullptr, nullptr, nullptr, &user), 0);
}

void TestRowanRecords::controls_data()
{
    // a and b depend on the call: direction and step for speed, pause or resume in a for pause,
    // seconds and offset for seek.
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<QList<int>>("sent");   // code, value; empty: nothing sent
    QTest::newRow("faster") << "speed" << 1 << 2 << QList<int>{3, 2};
    QTest::newRow("slower") << "speed" << 0 << 1 << QList<int>{4, 1};
    QTest::newRow("pause") << "pause" << 1 << 0 << QList<int>{0, 0};
    QTest::newRow("resume") << "pause" << 0 << 0 << QList<int>{1, 0};
    QTest::newRow("seek seconds") << "seek" << 30 << -1 << QList<int>{2, 30};
    QTest::newRow("seek offset") << "seek" << -1 << 4096 << QList<int>{2, 4096};
    // -1 stands for a position not given. With seconds at -1 the offset is sent whatever it is, so
    // both at -1 still send -1; two given positions are refused.
    QTest::newRow("seek both -1") << "seek" << -1 << -1 << QList<int>{2, -1};
    QTest::newRow("seek both given") << "seek" << 30 << 4096 << QList<int>{};
}

void TestRowanRecords::controls()
{
    QFETCH(QString, call);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(QList<int>, sent);
    auto adapter = MakeAdapter();
    bool ok;
    if (call == "speed")
        ok = adapter->Kovo_PlaybackControl(500, a, b, 0, 0);
    else if (call == "pause")
        ok = adapter->Kovo_PausePlayback(500, 0, 0, a != 0);
    else
        ok = adapter->Kovo_SeekPlayBack(500, a, b, 0, 0);
    const auto calls = fake::CallsOf(27);
    QCOMPARE(ok, !sent.isEmpty());
    if (sent.isEmpty()) {
        QVERIFY(calls.empty());
        return;
    }
    QCOMPARE(int(calls.size()), 1);
    QCOMPARE(calls[0].args, (std::vector<int>{500, sent[0], sent[1]}));
    fake::script.playbackControlResult = 0;
    QVERIFY(!adapter->Kovo_PausePlayback(500, 0, 0, true));
}

void TestRowanRecords::downloadRecord()
{
    auto adapter = MakeAdapter();
    const unsigned day = Midnight();
    RecordRow row;
    // The fill byte 0x41 is 'A', so a copy of the name that looked for a terminator, or wrote one
    // within the 108 bytes, would show below.
    memset(&row, 0x41, sizeof row);   // a name without a terminator in its first 108 bytes
    row.byChannel = 6;
    row.nFileSize = 123456;
    row.nStart = int32_t(day + 3600);
    row.nEnd = int32_t(day + 7200);
    QCOMPARE(adapter->Kovo_DownLoadByRecordFile(41, 9, &row, "/tmp/x.264", nullptr, nullptr), 600);
    const auto calls = fake::CallsOf(28);
    QCOMPARE(int(calls.size()), 1);
    QCOMPARE(calls[0].text, std::string("/tmp/x.264"));
    WirecoreFileRecord file;
    memcpy(&file, calls[0].data.data(), sizeof file);
    QCOMPARE(file.channel, 6);
    QCOMPARE(file.size, 123456);
    QCOMPARE(QByteArray(file.name, 108), QByteArray(108, 'A'));
    QCOMPARE(file.start.hour, 1);
    // Only the six date and time fields are filled from the row's seconds; weekday and reserved
    // are expected to stay 0.
    QCOMPARE(file.start.weekday, 0);
    QCOMPARE(file.end.hour, 2);
    QCOMPARE(file.end.reserved, 0);
    QVERIFY(adapter->Kovo_StopDownLoad(600, 0, 0));
    QVERIFY(adapter->Kovo_StopPlayback(500, 0, 0));
    QCOMPARE(fake::CallsOf(30)[0].args[0], 600);
    QCOMPARE(fake::CallsOf(26)[0].args[0], 500);
    fake::script.startDownloadResult = 0;
    QCOMPARE(adapter->Kovo_DownLoadByRecordFile(41, 9, &row, "/tmp/x.264", nullptr, nullptr), 0);
    QCOMPARE(adapter->Kovo_DownLoadByRecordFile(41, 9, &row, nullptr, nullptr, nullptr), 0);
}

void TestRowanRecords::adapterDroppedInsideSearchCallback()
{
    // the last reference goes while the search calls back (an export made
    // there after Kovo_UnInitSDK dropped the adapter)
    auto adapter = std::make_shared<RowanAdapter>(fake::BoundApi(), fake::Portrelay());
    std::weak_ptr<RowanAdapter> watch = adapter;
    SearchResult result;
    std::shared_ptr<RowanAdapter> held = adapter;
    // Runs on the search's thread. If this drops the last reference, the destructor runs there too
    // and must not wait for that same thread to end.
    result.inside = [&held] { held.reset(); };
    const unsigned day = Midnight();
    RecordQuery query = Query(day, day + 60, 10);
    QCOMPARE(adapter->Kovo_QueryRecrodFile(&query, &OnResult, &result), 0);
    adapter.reset();
    QVERIFY(WaitForCalls(result, 1));
    // Waits rather than checks once, since the last reference may go shortly after the callback
    // was counted.
    WAIT_VERIFY(watch.expired());
}

QTEST_GUILESS_MAIN(TestRowanRecords)
#include "tst_rowanrecords.moc"
