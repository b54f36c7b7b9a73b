// Maple's record search, playback and downloads against a scripted SDK: what ordinals 22, 24, 25, 26, 32, 91 and 92
// are given, the rows made from the SDK's records, and what a playback or download does with the data.
#include "avifixture.h"
#include "fakedhnetsdk.h"
#include "packetinfos.h"
#include "playstream.h"
#include "sdkdahuaconnect.h"
#include "staticframesplit.h"
#include "vendorpacket.h"
#include "writerfactory.h"

#include <QtTest>

#include <atomic>

#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

// Has external linkage, outside the unnamed namespace below, so that other linked units can call
// it. It gives the same variant that Make passes to the adapter.
SDKDahuaConnect::Variant ThisPluginVariant()
{
    return SDKDahuaConnect::Maple;
}

namespace {

// The record ordinals' script and log.
struct RecordSdk {
    // Held by the fakes while they log and copy, because the adapter may call them from another
    // thread than the test's.
    std::mutex lock;
    QStringList calls;
    int queryResult = 1;
    // Kept apart from the number of records, so that a test can report a count that does not match
    // the rows handed over, such as 80 or -4.
    int queryCount = 0;
    std::vector<DhRecordFile> records;
    // Counted in bytes, not in records.
    int capacity = 0;
    DhTime start = {}, end = {};
    DhRecordFile played = {};
    QByteArray downloadPath;
    int handle = 0;   // what 32, 91 and 92 answer
    // The callbacks and user value that the adapter passed in. The tests call them later to play
    // the part of the SDK.
    DhDataCallback data = nullptr;
    DhPosCallback position = nullptr;
    void *user = nullptr;
};

// One script for the whole program, built at the first call. It outlives each test, so init has to
// reset it.
RecordSdk &Sdk()
{
    static RecordSdk sdk;
    return sdk;
}

// Takes no lock itself. The fakes call it with the lock already held, and std::mutex cannot be
// taken twice by one thread.
void Log(const QString &call)
{
    Sdk().calls << call;
}

// Stands in for ordinal 22. It logs its plain arguments, keeps the time range, copies the scripted
// records and reports the scripted count, even when the scripted result is a failure.
int QueryRecords(int login, int channel, int type, const DhTime *start, const DhTime *end, char *card,
                 DhRecordFile *records, int capacity, int *count, int waitMs, int byTime)
{
    std::lock_guard<std::mutex> guard(Sdk().lock);
    Log(QString("22 %1 %2 %3 %4 %5 %6 %7").arg(login).arg(channel).arg(type).arg(card ? "card" : "null")
            .arg(capacity).arg(waitMs).arg(byTime));
    Sdk().capacity = capacity;
    Sdk().start = *start;
    Sdk().end = *end;
    // The capacity is in bytes, so it is divided by the record size. With ten scripted records and
    // room for five, five are copied; without this limit the adapter's buffer would be overrun.
    const int fit = std::min<int>(int(Sdk().records.size()), capacity / int(sizeof(DhRecordFile)));
    for (int i = 0; i < fit; ++i)
        records[i] = Sdk().records[size_t(i)];
    *count = Sdk().queryCount;
    return Sdk().queryResult;
}

int Pause(int play, int pause)
{
    std::lock_guard<std::mutex> guard(Sdk().lock);
    Log(QString("24 %1 %2").arg(play).arg(pause));
    return 1;
}

int Seek(int play, uint32_t seconds, uint32_t offset)
{
    std::lock_guard<std::mutex> guard(Sdk().lock);
    Log(QString("25 %1 %2 %3").arg(play).arg(seconds).arg(offset));
    return 1;
}

int Stop(int handle)
{
    std::lock_guard<std::mutex> guard(Sdk().lock);
    Log(QString("26 %1").arg(handle));
    // Succeeds only for the scripted handle, so a stop with a wrong handle shows as a false answer
    // as well as in the log.
    return handle == Sdk().handle ? 1 : 0;
}

// Writes no file. It keeps what it was given, so the test can compare the path, the record and the
// callback with those the caller passed.
int Download(int login, const DhRecordFile *record, const char *path, DhPosCallback position, void *user)
{
    std::lock_guard<std::mutex> guard(Sdk().lock);
    Log(QString("32 %1").arg(login));
    Sdk().played = *record;
    Sdk().downloadPath = path;
    Sdk().position = position;
    Sdk().user = user;
    return Sdk().handle;
}

// The record is copied, since the pointer need not stay valid after the call. The unnamed argument
// belongs to the position callback and is dropped; a test that calls the position callback uses
// the user value kept here, so it relies on the adapter passing the same value for both.
int PlayFile(int login, const DhRecordFile *record, void *window, DhPosCallback position, void *, DhDataCallback data,
             void *user)
{
    std::lock_guard<std::mutex> guard(Sdk().lock);
    Log(QString("91 %1 %2").arg(login).arg(window ? "window" : "0"));
    Sdk().played = *record;
    Sdk().data = data;
    Sdk().position = position;
    Sdk().user = user;
    return Sdk().handle;
}

// Works like PlayFile, but keeps the time range in place of a record, so that the test can compare
// the converted fields.
int PlayTime(int login, int channel, const DhTime *start, const DhTime *end, void *window, DhPosCallback position,
             void *, DhDataCallback data, void *user)
{
    std::lock_guard<std::mutex> guard(Sdk().lock);
    Log(QString("92 %1 %2 %3").arg(login).arg(channel).arg(window ? "window" : "0"));
    Sdk().start = *start;
    Sdk().end = *end;
    Sdk().data = data;
    Sdk().position = position;
    Sdk().user = user;
    return Sdk().handle;
}

// Puts the script back to a query that succeeds with no rows and a handle of 0, which means
// refusal. The captured range, record, capacity and user value stay as the last call left them, so
// they mean something only after a new call.
void ResetSdk()
{
    std::lock_guard<std::mutex> guard(Sdk().lock);
    Sdk().calls.clear();
    Sdk().queryResult = 1;
    Sdk().queryCount = 0;
    Sdk().records.clear();
    Sdk().handle = 0;
    Sdk().data = nullptr;
    Sdk().position = nullptr;
    Sdk().downloadPath.clear();
}

// Returns a copy made under the lock, so a comparison does not read the list while a fake appends
// to it.
QStringList Calls()
{
    std::lock_guard<std::mutex> guard(Sdk().lock);
    return Sdk().calls;
}

// Takes the general fake function table and replaces the seven record functions. The adapter gets
// its own copy of the script's entry points but shares the one script, so a test may change the
// handle or the results after this call too.
std::unique_ptr<SDKDahuaConnect> Make()
{
    DhNetSdkApi api = fakedh::Api();
    api.QueryRecords = &QueryRecords;
    api.PausePlayback = &Pause;
    api.SeekPlayback = &Seek;
    api.StopPlayback = &Stop;
    api.DownloadFile = &Download;
    api.PlaybackFile = &PlayFile;
    api.PlaybackTime = &PlayTime;
    return std::unique_ptr<SDKDahuaConnect>(new SDKDahuaConnect(SDKDahuaConnect::Maple, api, &StaticFramesplit, ""));
}

// The flag is separate from the count because both 0 and -1 are valid final answers and could not
// mark a missing one.
struct QueryResult {
    std::mutex lock;
    bool called = false;
    int count = 0;
    std::vector<RecordRow> rows;
};

// Copies the rows during the call, as the array belongs to the adapter. For a count of 0 or -1 the
// rows are left alone and only the flag and count are set.
void OnQuery(RecordRow *rows, int count, void *user)
{
    QueryResult *r = static_cast<QueryResult *>(user);
    std::lock_guard<std::mutex> guard(r->lock);
    r->called = true;
    r->count = count;
    if (count > 0)
        r->rows.assign(rows, rows + count);
}

// Sends one fixed query over an hour (1433165445 - 1433161845 = 3600 seconds) and waits for its
// callback. It returns false when the query is refused or no answer comes within 20 seconds, so a
// caller checks it before reading the result.
bool RunQuery(SDKDahuaConnect &adapter, int maxRows, int recordType, QueryResult *result)
{
    RecordQuery query;
    std::memset(&query, 0, sizeof query);
    query.nLogin = 5;
    query.nTag = 4242;
    query.nChannel = 3;
    query.nStart = 1433161845;
    query.nEnd = 1433165445;
    query.nRecordType = recordType;
    query.nMaxRows = maxRows;
    if (adapter.Kovo_QueryRecrodFile(&query, &OnQuery, result) != 0)
        return false;
    // Polls while events are processed, so an answer may come from another thread or through the
    // event loop. The flag is read under the lock that OnQuery holds.
    return QTest::qWaitFor([result] {
        std::lock_guard<std::mutex> guard(result->lock);
        return result->called;
    }, 20000);
}

DhTime Fields(int y, int mo, int d, int h, int mi, int s)
{
    return DhTime{y, mo, d, h, mi, s};
}

// Builds a record with fixed times. The zeroed structure and the copy of one byte less than the
// field keep the name terminated, and fields that are not set here stay 0.
DhRecordFile Record(int channel, const char *name, int type, uint32_t size)
{
    DhRecordFile r;
    std::memset(&r, 0, sizeof r);
    r.channel = uint32_t(channel);
    std::strncpy(r.fileName, name, sizeof r.fileName - 1);
    r.size = size;
    r.start = Fields(2015, 6, 1, 12, 30, 45);
    r.end = Fields(2015, 6, 1, 12, 40, 0);
    r.recordType = uint8_t(type);
    return r;
}

// Turns the SDK's broken-down time into seconds, reading it as local time. The structure counts
// years from 1900 and months from 0, so June 2015 becomes 115 and 5. The -1 lets mktime work out
// whether summer time applies; a fixed 0 would be an hour off in zones that have it.
time_t Local(const DhTime &t)
{
    struct tm local;
    std::memset(&local, 0, sizeof local);
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    local.tm_isdst = -1;
    return mktime(&local);
}

// Reads four bytes at a byte offset of the row. The copy avoids alignment and aliasing trouble
// that a cast pointer could bring.
uint32_t RowValue(const RecordRow &row, int offset)
{
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char *>(&row) + offset, 4);
    return v;
}

// Collects what a playback or download reports. The lock is needed because a stall is reported
// without any call from the test, so a callback may run beside the checks.
struct Delivered {
    std::mutex lock;
    QList<int> types;
    QVector<int> positions;
    QVector<int> totals;
};

// Keeps only the type of each delivery; the tests compare the order of types, not the bytes.
int OnPlayData(int, int type, unsigned char *, int, void *user)
{
    Delivered *d = static_cast<Delivered *>(user);
    std::lock_guard<std::mutex> guard(d->lock);
    d->types << type;
    return 1;
}

void OnPosition(int, int total, int position, void *user)
{
    Delivered *d = static_cast<Delivered *>(user);
    std::lock_guard<std::mutex> guard(d->lock);
    d->positions << position;
    d->totals << total;
}

// Wraps a made-up frame in a vendor packet. The length must be at least 5, as the first five bytes
// are overwritten. In H.264 the low five bits of the byte after the start code give the unit type:
// 0x65 gives 5, a key picture, and 0x41 gives 1, another picture.
std::vector<uint8_t> VideoPacket(bool key, int length)
{
    const vendorstream::PacketInfo info = VideoInfo(key);
    // Shaped like an Annex-B access unit (start code, then a slice), as the AVI muxer expects.
    std::vector<uint8_t> payload(size_t(length), 0x41), out;
    payload[0] = payload[1] = payload[2] = 0;
    payload[3] = 1;
    payload[4] = key ? 0x65 : 0x41;
    vendorstream::AppendPacket(info, payload.data(), uint32_t(length), &out);
    return out;
}

// Plays the SDK handing over stream data. The callback is copied under the lock and called after
// its release, because code below it may reach a fake that takes the same lock. The adapter must
// have started a playback before, or the check fails.
void Deliver(int handle, const std::vector<uint8_t> &bytes)
{
    DhDataCallback data;
    void *user;
    {
        std::lock_guard<std::mutex> guard(Sdk().lock);
        data = Sdk().data;
        user = Sdk().user;
    }
    QVERIFY(data);
    data(handle, 0, const_cast<uint8_t *>(bytes.data()), uint32_t(bytes.size()), user);
}

// Makes the row a caller would hand back after a search. A type5 other than 0 marks a picture,
// which sends a download through the SDK's own file function. The three opaque SDK values are left
// at 0 for a test to fill in.
RecordRow RowOf(const DhRecordFile &record, int type5)
{
    RecordRow row;
    std::memset(&row, 0, sizeof row);
    row.byTypeAbove10 = uint8_t(type5);
    row.byChannel = uint8_t(record.channel);
    std::strncpy(row.szFileName, record.fileName, sizeof row.szFileName - 1);
    row.nFileSize = int32_t(record.size);
    row.nStart = int32_t(Local(record.start));
    row.nEnd = int32_t(Local(record.end));
    return row;
}

} // namespace

// Drives a real adapter over fake SDK functions. A test scripts the answers, calls the adapter,
// compares the logged SDK calls, and then plays the device by calling the callbacks that the
// adapter registered. Searches answer through a callback, so they are waited for; playbacks and
// downloads are fed by hand and stopped before the final state is checked.
class TestMapleRecords : public QObject
{
    Q_OBJECT

private slots:
    // Qt calls this before each test function and each data row, which clears what the shared
    // script kept from the one before.
    void init()
    {
        fakedh::Reset();
        ResetSdk();
        InstallMapleWriters(&StaticFramesplit);
    }

    void queryRows_data()
    {
        QTest::addColumn<int>("sdkType");
        QTest::addColumn<int>("picture");
        QTest::addColumn<int>("rowType");
        QTest::newRow("normal") << 0 << 0 << 3;
        QTest::newRow("alarm") << 1 << 0 << 1;
        QTest::newRow("motion") << 2 << 0 << 2;
        QTest::newRow("card") << 3 << 0 << 4;
        QTest::newRow("picture") << 4 << 1 << 0;
        QTest::newRow("unknown") << 9 << 0 << 0;
    }

    void queryRows()
    {
        QFETCH(int, sdkType);
        QFETCH(int, picture);
        QFETCH(int, rowType);
        DhRecordFile record = Record(259, "/mnt/dvr/2015-06-01/001.dav", sdkType, 2000);
        // Three values that the row has to carry unchanged, since playback needs them again. Their
        // bytes differ, so a swapped or shifted copy would show.
        record.value184 = 0x11223344;
        record.value188 = 0x55667788;
        record.value194 = 0xAB;
        Sdk().records = {record};
        Sdk().queryCount = 1;
        auto adapter = Make();
        QueryResult result;
        QVERIFY(RunQuery(*adapter, 50, 7, &result));
        // In the order logged by QueryRecords: login, channel, type, card, capacity, wait and
        // by-time flag. The capacity of 9800 is room for 50 records of 196 bytes.
        QCOMPARE(Calls(), QStringList{"22 5 3 7 null 9800 4000 0"});
        const DhTime start = Sdk().start;
        // Converts the fields given to the SDK back to seconds, so the check holds in whatever
        // time zone the test runs.
        QCOMPARE(int64_t(Local(start)), int64_t(1433161845));
        QCOMPARE(result.count, 1);
        const RecordRow &row = result.rows[0];
        QCOMPARE(row.nTag, 4242);
        QCOMPARE(int(row.byTypeAbove10), picture);
        QCOMPARE(int(row.byRecordType), rowType);
        QCOMPARE(int(row.byChannel), 3);   // low byte of 259
        QCOMPARE(QByteArray(row.szFileName), QByteArray("/mnt/dvr/2015-06-01/001.dav"));
        QCOMPARE(row.nFileSize, 2000);
        QCOMPARE(int64_t(row.nStart), int64_t(Local(record.start)));
        QCOMPARE(int64_t(row.nEnd), int64_t(Local(record.end)));
        QCOMPARE(RowValue(row, 536), 0x11223344u);
        QCOMPARE(RowValue(row, 540), 0x55667788u);
        QCOMPARE(RowValue(row, 548), 0xABu);
    }

    // A failed SDK call gives -1 even with a count of 3. A count is held between 0 and the rows
    // asked for, so 80 becomes 5 and -4 becomes 0. Asking for no rows gives -1 although the SDK
    // would have succeeded.
    void queryFailuresAndCounts_data()
    {
        QTest::addColumn<int>("sdkResult");
        QTest::addColumn<int>("sdkCount");
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<int>("expected");
        QTest::newRow("sdk fails") << 0 << 3 << 50 << -1;
        QTest::newRow("none found") << 1 << 0 << 50 << 0;
        QTest::newRow("count beyond the rows") << 1 << 80 << 5 << 5;
        QTest::newRow("negative count") << 1 << -4 << 5 << 0;
        QTest::newRow("no rows asked for") << 1 << 3 << 0 << -1;
    }

    void queryFailuresAndCounts()
    {
        QFETCH(int, sdkResult);
        QFETCH(int, sdkCount);
        QFETCH(int, maxRows);
        QFETCH(int, expected);
        // Ten records are more than the five rows that two of the cases ask for, so the adapter's
        // limit is put to use.
        for (int i = 0; i < 10; ++i)
            Sdk().records.push_back(Record(i, "f", 0, 1));
        Sdk().queryResult = sdkResult;
        Sdk().queryCount = sdkCount;
        auto adapter = Make();
        QueryResult result;
        QVERIFY(RunQuery(*adapter, maxRows, 0, &result));
        QCOMPARE(result.count, expected);
    }

    // Follows one playback from a search row to its stop: the row is turned back into an SDK
    // record, data is framed on its way to the caller, and the controls reach the SDK with the
    // handle it gave.
    void playbackByFileFramesData()
    {
        Sdk().handle = 77;
        auto adapter = Make();
        DhRecordFile record = Record(2, "/mnt/dvr/clip.dav", 0, 1500);
        record.value184 = 9;
        record.value188 = 10;
        record.value194 = 11;
        RecordRow row = RowOf(record, 0);
        std::memcpy(reinterpret_cast<unsigned char *>(&row) + 536, &record.value184, 4);
        std::memcpy(reinterpret_cast<unsigned char *>(&row) + 540, &record.value188, 4);
        // The array starts at byte 280 of the row, so index 268 is byte 548. One byte is enough
        // because value194 is a byte in the SDK's record.
        row.byZero280[548 - 280] = 11;
        Delivered delivered;
        QCOMPARE(adapter->Kovo_PlaybackByRecordFile(5, 99, &row, &OnPosition, &OnPlayData, &delivered), 77);
        // The window is null. The 99 given beside the row is not used as the channel either: the
        // record below carries the row's 2.
        QCOMPARE(Calls(), QStringList{"91 5 0"});
        const DhRecordFile played = Sdk().played;
        QCOMPARE(played.channel, 2u);
        QCOMPARE(QByteArray(played.fileName), QByteArray("/mnt/dvr/clip.dav"));
        QCOMPARE(played.size, 1500u);
        QCOMPARE(std::memcmp(&played.start, &record.start, sizeof record.start), 0);
        QCOMPARE(std::memcmp(&played.end, &record.end, sizeof record.end), 0);
        QCOMPARE(played.value184, 9u);
        QCOMPARE(played.value188, 10u);
        QCOMPARE(int(played.value194), 11);
        QCOMPARE(adapter->StreamCount(), 1);
        std::vector<uint8_t> bytes = VideoPacket(true, 100);
        const std::vector<uint8_t> other = VideoPacket(false, 50);
        bytes.insert(bytes.end(), other.begin(), other.end());
        Deliver(77, bytes);
        // Two packets arrive in one piece and give four deliveries. A key packet alone gives 1 and
        // 3, as playbackByTime shows, so the second packet adds the last two.
        QCOMPARE(delivered.types, (QList<int>{1, 3, 3, 3}));
        QVERIFY(adapter->Kovo_PausePlayback(77, 0, 0, true));
        QVERIFY(adapter->Kovo_PausePlayback(77, 0, 0, false));
        QVERIFY(adapter->Kovo_SeekPlayBack(77, 120, 4096, 0, 0));
        const int before = Calls().size();
        // Answers true without calling the SDK, which the unchanged log size shows.
        QVERIFY(adapter->Kovo_PlaybackControl(77, 1, 2, 3, 4));
        QCOMPARE(Calls().size(), before);
        QVERIFY(adapter->Kovo_StopPlayback(77, 0, 0));
        QCOMPARE(Calls().mid(1), (QStringList{"24 77 1", "24 77 0", "25 77 120 4096", "26 77"}));
        QCOMPARE(adapter->StreamCount(), 0);
        // A handle of 0 is refused before the SDK is reached, so the log stays at five calls: one
        // start, two pauses, one seek and one stop.
        QVERIFY(!adapter->Kovo_StopPlayback(0, 0, 0));
        QCOMPARE(Calls().size(), 5);
    }

    // The range runs from 29 February of a leap year into March, so the conversion from seconds
    // has to get the month's end right.
    void playbackByTime()
    {
        Sdk().handle = 31;
        auto adapter = Make();
        Delivered delivered;
        const DhTime from = Fields(2016, 2, 29, 23, 59, 58);
        const DhTime to = Fields(2016, 3, 1, 0, 10, 0);
        QCOMPARE(adapter->Kovo_PlaybackByTime(5, 4, int(Local(from)), int(Local(to)), &OnPosition, &OnPlayData,
                                              &delivered, 0), 31);
        QCOMPARE(Calls(), QStringList{"92 5 4 0"});
        QCOMPARE(std::memcmp(&Sdk().start, &from, sizeof from), 0);
        QCOMPARE(std::memcmp(&Sdk().end, &to, sizeof to), 0);
        Deliver(31, VideoPacket(true, 10));
        QCOMPARE(delivered.types, (QList<int>{1, 3}));
        // The stop has to come before the reset below, which sets the scripted handle to 0 and
        // would make the fake refuse 31.
        QVERIFY(adapter->Kovo_StopPlayback(31, 0, 0));

        // Refused by the SDK: 0 and nothing kept.
        ResetSdk();
        QCOMPARE(adapter->Kovo_PlaybackByTime(5, 4, 0, 10, &OnPosition, &OnPlayData, &delivered, 0), 0);
        QCOMPARE(adapter->StreamCount(), 0);
    }

    // A picture row goes to ordinal 32 with the caller's own path and callback. The SDK does the
    // whole download, so the adapter keeps no stream for it.
    void pictureDownloadGoesThroughTheSdk()
    {
        Sdk().handle = 55;
        auto adapter = Make();
        RecordRow row = RowOf(Record(1, "/pic/1.jpg", 4, 30), 1);
        Delivered delivered;
        QCOMPARE(adapter->Kovo_DownLoadByRecordFile(5, 1, &row, "/tmp/out.jpg", &OnPosition, &delivered), 55);
        QCOMPARE(Calls(), QStringList{"32 5"});
        QCOMPARE(Sdk().downloadPath, QByteArray("/tmp/out.jpg"));
        QCOMPARE(QByteArray(Sdk().played.fileName), QByteArray("/pic/1.jpg"));
        QVERIFY(Sdk().position == &OnPosition);
        QCOMPARE(adapter->StreamCount(), 0);
    }

    // The ending decides the writer, and case counts: only the lower-case one gives an AVI file.
    void videoDownloadWritesAndReports_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("avi");
        QTest::newRow("AVI writer") << "clip.avi" << true;
        QTest::newRow("raw writer for capitals") << "clip.AVI" << false;
        QTest::newRow("raw writer for other names") << "clip.dav" << false;
    }

    // A video row is fetched as a playback whose data the adapter writes itself, so the log shows
    // ordinal 91 and not 32.
    void videoDownloadWritesAndReports()
    {
        QFETCH(QString, name);
        QFETCH(bool, avi);
        Sdk().handle = 88;
        auto adapter = Make();
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        RecordRow row = RowOf(Record(1, "/mnt/clip.dav", 0, 2000), 0);
        Delivered delivered;
        QCOMPARE(adapter->Kovo_DownLoadByRecordFile(5, 1, &row, path.toUtf8().constData(), &OnPosition, &delivered),
                 88);
        QCOMPARE(Calls(), QStringList{"91 5 0"});
        QCOMPARE(adapter->StreamCount(), 1);
        std::vector<uint8_t> bytes = VideoPacket(true, 1000);
        for (int i = 0; i < 3; ++i) {
            const std::vector<uint8_t> p = VideoPacket(false, 300);
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
        Deliver(88, bytes);
        // The SDK's end reaches the caller as the whole total.
        DhPosCallback position;
        void *user;
        {
            std::lock_guard<std::mutex> guard(Sdk().lock);
            position = Sdk().position;
            user = Sdk().user;
        }
        // The SDK signals the end with position -1. The caller must see the total instead, which
        // is the row's size of 2000 times 1024, or 2048000.
        position(88, 0, -1, user);
        QVERIFY(adapter->Kovo_StopDownLoad(88, 0, 0));
        QCOMPARE(adapter->StreamCount(), 0);
        {
            std::lock_guard<std::mutex> guard(delivered.lock);
            QVERIFY(delivered.types.isEmpty());   // a download's data goes to the file only
            QVERIFY(!delivered.positions.isEmpty());
            for (int total : delivered.totals)
                QCOMPARE(total, 2048000);
            for (int p : delivered.positions)
                QVERIFY(p <= 2048000);
            QCOMPARE(delivered.positions.last(), 2048000);
        }
        if (avi) {
            QCOMPARE(ReadAvi(path).videoKeys, (QVector<bool>{true, false, false, false}));
            return;
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // The key packet has a 16-byte header and the others 8 bytes each: 1016 + 3 * 308 = 1940
        // bytes. The second header therefore starts at 1016. The explicit length of 4 below is
        // needed because the markers begin with zero bytes, which would end a plain string.
        QCOMPARE(content.size(), 16 + 1000 + 3 * (8 + 300));
        QCOMPARE(content.left(4), QByteArray("\x00\x00\x01\xFD", 4));
        QCOMPARE(content.mid(1016, 4), QByteArray("\x00\x00\x01\xFC", 4));
    }

    void silentDeviceReportsStall()
    {
        Sdk().handle = 93;
        auto adapter = Make();
        std::atomic<int64_t> now{1000};
        // Replaces the clock with a number the test moves by hand, so the stall is reached without
        // real waiting.
        adapter->SetDownloadProgressTiming([&now] { return now.load(); }, 5);
        QTemporaryDir dir;
        RecordRow row = RowOf(Record(1, "/mnt/clip.dav", 0, 2000), 0);
        Delivered delivered;
        QCOMPARE(adapter->Kovo_DownLoadByRecordFile(5, 1, &row, dir.filePath("x.AVI").toUtf8().constData(),
                                                    &OnPosition, &delivered), 93);
        Deliver(93, VideoPacket(true, 100));
        now += 20;   // silent, but not long enough
        // Gives the progress check real time to run while the test's clock stands at 20 past the
        // last data. A stall reported too early would show up here.
        QTest::qWait(50);
        {
            std::lock_guard<std::mutex> guard(delivered.lock);
            QVERIFY(!delivered.positions.contains(-1));
        }
        // The clock is now 36 past the last data, so -1 is due.
        now += 16;   // over the stall time since the last data
        QVERIFY(QTest::qWaitFor([&delivered] {
            std::lock_guard<std::mutex> guard(delivered.lock);
            return delivered.positions.contains(-1);
        }, 20000));
        // Stopped before the lock is taken, as OnPosition needs the same lock and a stop that
        // waits for a running callback would hang. The count then shows that the stall was
        // reported once, not at each check.
        QVERIFY(adapter->Kovo_StopDownLoad(93, 0, 0));
        std::lock_guard<std::mutex> guard(delivered.lock);
        QCOMPARE(delivered.positions.count(-1), 1);
    }

    // The script offers a valid handle at first, so an answer of 0 can only come from the writer.
    // Both kinds of writer are tried, and the empty log shows that the file is opened before the
    // device is asked.
    void downloadFailures()
    {
        Sdk().handle = 90;
        auto adapter = Make();
        RecordRow row = RowOf(Record(1, "/mnt/clip.dav", 0, 10), 0);
        Delivered delivered;
        // A file that cannot be written: 0 and no playback started on the device.
        QCOMPARE(adapter->Kovo_DownLoadByRecordFile(5, 1, &row, "/proc/no/such/clip.AVI", &OnPosition, &delivered),
                 0);
        QCOMPARE(adapter->Kovo_DownLoadByRecordFile(5, 1, &row, "/proc/no/such/clip.avi", &OnPosition, &delivered),
                 0);
        QVERIFY(Calls().isEmpty());
        QCOMPARE(adapter->StreamCount(), 0);
        // The device refuses: 0 and the writer goes again.
        Sdk().handle = 0;
        QTemporaryDir dir;
        QCOMPARE(adapter->Kovo_DownLoadByRecordFile(5, 1, &row, dir.filePath("x.AVI").toUtf8().constData(),
                                                    &OnPosition, &delivered), 0);
        QCOMPARE(Calls(), QStringList{"91 5 0"});
        QCOMPARE(adapter->StreamCount(), 0);
    }
};

// Runs on a core application without a GUI, so no display is needed; the event loop that qWaitFor
// uses is still there.
QTEST_GUILESS_MAIN(TestMapleRecords)
#include "tst_maplerecords.moc"
