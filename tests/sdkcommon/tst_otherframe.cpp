// The frame the other-make adapters share: handle pool and maps, message
// callbacks, search rows, the record-query worker, the adapter slot and the
// settings beside the plug-in.
#include "adaptersetting.h"
#include "adapterslot.h"
#include "handlepool.h"
#include "messagecallbacks.h"
#include "recordqueryrunner.h"
#include "searchrowtable.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <thread>

// Tests run one after another in one process, so g_query and the counters in Counted and Held keep
// their values from one test to the next. A test that reuses them must reckon with what is already
// there.
class TestOtherFrame : public QObject
{
    Q_OBJECT

private slots:
    void poolGivesLowestFree();
    void poolMapsKeepKindsApart();
    void clearedCallbackWaitsForRunningCall();
    void callbackClearedFromInsideItself();
    void otherKindsIgnored();
    void searchRowsStopAt100();
    void recordQueryRefusedWhileRunning();
    void adapterSlotCreatesAfterRelease();
    void adapterSlotOutlivesCallUnderWay();
    void settingsBesideAdapter_data();
    void settingsBesideAdapter();
};

void TestOtherFrame::poolGivesLowestFree()
{
    CHandlePool pool(2000);
    QCOMPARE(pool.AllocHandle(), 2000);
    QCOMPARE(pool.AllocHandle(), 2001);
    QCOMPARE(pool.AllocHandle(), 2002);
    pool.FreeHandle(2001);
    pool.FreeHandle(1999);   // outside: frees nothing
    pool.FreeHandle(3000);
    QCOMPARE(pool.AllocHandle(), 2001);
    // 2000 to 2002 are taken again by now, so counting starts at 3: the loop takes 2003 to 2999
    // and fills the pool. The next request gets 0, which therefore can never be a valid handle.
    for (int i = 3; i < CHandlePool::POOL_SIZE; ++i)
        QCOMPARE(pool.AllocHandle(), 2000 + i);
    QCOMPARE(pool.AllocHandle(), 0);
    QCOMPARE(pool.UsedCount(), 1000);
    pool.FreeHandle(2999);
    QCOMPARE(pool.AllocHandle(), 2999);
}

void TestOtherFrame::poolMapsKeepKindsApart()
{
    CHandlePool pool(1000);
    // SDK number 0 is valid and may be a login and a stream at once, so lookups report a missing
    // entry as -1, not 0. A check for zero would lose the device's first handle.
    pool.RegisterHandle(0, 1000, CHandlePool::KindLogin);
    pool.RegisterHandle(0, 1001, CHandlePool::KindStream);
    QCOMPARE(pool.ToAdapterHandle(0, CHandlePool::KindLogin), 1000);
    QCOMPARE(pool.ToAdapterHandle(0, CHandlePool::KindStream), 1001);
    QCOMPARE(pool.ToSdkHandle(1000, CHandlePool::KindLogin), 0);
    // Handle 1000 exists, but as a login. Asking for it as a stream must fail rather than return
    // the login's SDK number.
    QCOMPARE(pool.ToSdkHandle(1000, CHandlePool::KindStream), -1);
    QCOMPARE(pool.ToSdkHandle(1001, CHandlePool::KindStream), 0);
    QCOMPARE(pool.ToSdkHandle(1500, CHandlePool::KindLogin), -1);
    QCOMPARE(pool.ToAdapterHandle(7, CHandlePool::KindLogin), -1);
    // Only the adapter handle is passed, so the pool itself has to know its kind. SDK number 0
    // must still lead to login 1000 afterwards.
    pool.UnregisterHandle(1001);
    QCOMPARE(pool.ToAdapterHandle(0, CHandlePool::KindStream), -1);
    QCOMPARE(pool.ToAdapterHandle(0, CHandlePool::KindLogin), 1000);
    // A newer handle on the same SDK number survives the older one's removal.
    pool.RegisterHandle(5, 1002, CHandlePool::KindStream);
    pool.RegisterHandle(5, 1003, CHandlePool::KindStream);
    // SDK number 5 now leads to 1003. Removing 1002 may drop the entry for 5 only if it still
    // names 1002; an unconditional removal would make the next lookup give -1.
    pool.UnregisterHandle(1002);
    QCOMPARE(pool.ToAdapterHandle(5, CHandlePool::KindStream), 1003);
    // A handle that was never registered is ignored.
    pool.UnregisterHandle(4711);
}

namespace {

// Holds a callback in mid-call. The callback sets inside and sleeps until the test sets release;
// both flags are guarded by lock and announced through changed. The count is atomic because tests
// read it without the lock.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    std::atomic<int> calls{0};
};

void BlockingAlarm(int, int, unsigned char *, int, void *user)
{
    Gate *gate = static_cast<Gate *>(user);
    gate->calls++;
    std::unique_lock<std::mutex> lock(gate->lock);
    gate->inside = true;
    gate->changed.notify_all();
    // The wait gives up the lock, so the test can see inside and set release. With release already
    // set it returns at once, which otherKindsIgnored relies on.
    gate->changed.wait(lock, [&] { return gate->release; });
}

// The user pointer already carries the call counter, so the callback finds its table here. The
// test must set it before delivering.
CMessageCallbacks *g_selfClearing = nullptr;

void SelfClearingDisconnect(int, int, int, void *user)
{
    static_cast<std::atomic<int> *>(user)->fetch_add(1);
    // This runs on the delivering thread with the delivery still in progress. If Set waited for
    // that delivery here, the thread would wait for itself forever.
    g_selfClearing->Set(KOVO_MSG_DISCONNECT, nullptr, nullptr);
}

} // namespace

// Three threads take part: sdk sits inside the callback, clearer tries to remove it, and the test
// thread opens the gate. The rule checked is that once Set returns, the old callback and its user
// data are no longer in use.
void TestOtherFrame::clearedCallbackWaitsForRunningCall()
{
    CMessageCallbacks callbacks;
    Gate gate;
    QVERIFY(callbacks.Set(KOVO_MSG_ALARM, reinterpret_cast<void *>(&BlockingAlarm), &gate));
    QVERIFY(callbacks.HasAlarmCallback());
    unsigned char flags[32] = {};
    std::thread sdk([&] { callbacks.DeliverAlarm(1000, 1, flags, 32); });
    {
        std::unique_lock<std::mutex> lock(gate.lock);
        QVERIFY(gate.changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate.inside; }));
    }
    std::atomic<bool> cleared{false};
    std::thread clearer([&] {
        callbacks.Set(KOVO_MSG_ALARM, nullptr, nullptr);
        cleared = true;
    });
    // The clear cannot finish while the old callback runs.
    QTest::qWait(100);
    // A Set that did not wait would have raised the flag during the pause.
    QVERIFY(!cleared);
    {
        std::lock_guard<std::mutex> lock(gate.lock);
        gate.release = true;
    }
    gate.changed.notify_all();
    clearer.join();
    sdk.join();
    QVERIFY(cleared);
    // With nothing registered, delivery returns false, and the count stays at the one call made
    // before the clear.
    QVERIFY(!callbacks.DeliverAlarm(1000, 1, flags, 32));
    QCOMPARE(gate.calls.load(), 1);
}

void TestOtherFrame::callbackClearedFromInsideItself()
{
    CMessageCallbacks callbacks;
    g_selfClearing = &callbacks;
    std::atomic<int> calls{0};
    callbacks.Set(KOVO_MSG_DISCONNECT, reinterpret_cast<void *>(&SelfClearingDisconnect), &calls);
    // The first delivery counts as made although the callback removed itself meanwhile; the second
    // finds nothing to call.
    QVERIFY(callbacks.DeliverDisconnect(1000, 0, 0));
    QVERIFY(!callbacks.DeliverDisconnect(1000, 0, 0));
    QCOMPARE(calls.load(), 1);
}

void TestOtherFrame::otherKindsIgnored()
{
    CMessageCallbacks callbacks;
    Gate gate;
    // The gate is open from the start, so a callback called by mistake would show up in the count
    // instead of hanging the test.
    gate.release = true;
    QVERIFY(!callbacks.Set(7, reinterpret_cast<void *>(&BlockingAlarm), &gate));
    QVERIFY(!callbacks.Set(KOVO_MSG_DEVICE_EVENT, reinterpret_cast<void *>(&BlockingAlarm), &gate));
    unsigned char flags[32] = {};
    QVERIFY(!callbacks.DeliverAlarm(1000, 0, flags, 32));
    QCOMPARE(gate.calls.load(), 0);
}

void TestOtherFrame::searchRowsStopAt100()
{
    CSearchRowTable table;
    std::vector<std::thread> finders;
    std::atomic<int> added{0};
    for (int t = 0; t < 3; ++t)
        finders.emplace_back([&, t] {
            // Three threads try 50 rows each, 150 in all, so exactly 50 calls to Add must return
            // false whatever the interleaving.
            for (int i = 0; i < 50; ++i)
                if (table.Add([&](SearchRow &row) { row.nPort = t * 100 + i; }))
                    added++;
        });
    for (std::thread &f : finders)
        f.join();
    QCOMPARE(added.load(), 100);
    // CopyOut is given no buffer size, so the array must have room for the largest table.
    std::vector<SearchRow> rows(KOVO_SEARCH_MAX_ROWS);
    int count = 0;
    QCOMPARE(table.CopyOut(rows.data(), &count), 100);
    QCOMPARE(count, 100);
    table.Reset();
    QCOMPARE(table.Count(), 0);
    QVERIFY(table.Add([](SearchRow &row) { std::strcpy(row.szIp, "127.0.0.1"); }));
    // The count pointer may be null; the return value gives the same number.
    QCOMPARE(table.CopyOut(rows.data(), nullptr), 1);
    QCOMPARE(QByteArray(rows[0].szIp), QByteArray("127.0.0.1"));
    QCOMPARE(rows[0].nPort, 0);   // each row starts cleared
}

namespace {

// Shared by the test, the worker and the result callback, all under lock. Each result pairs the
// row count with the user pointer, which tells whose query was answered.
struct QueryLog {
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    QList<QPair<int, void *>> results;
};

QueryLog g_query;

// Stands in for a slow search: it waits for release, then reports the channel number as its row
// count, so the test can see which query it was given.
void SlowWorker(void *context, const RecordQuery &query, RecordQueryCallback callback, void *user)
{
    // A wrong context ends at once with -2, which fails the comparison of results instead of
    // leaving the worker waiting.
    if (context != &g_query) {
        callback(nullptr, -2, user);
        return;
    }
    std::unique_lock<std::mutex> lock(g_query.lock);
    g_query.changed.wait(lock, [] { return g_query.release; });
    // OnQueryResult takes the same mutex, which is not recursive, so calling it with the lock held
    // would deadlock.
    lock.unlock();
    callback(nullptr, query.nChannel, user);
}

void OnQueryResult(RecordRow *, int count, void *user)
{
    std::lock_guard<std::mutex> lock(g_query.lock);
    g_query.results << qMakePair(count, user);
}

} // namespace

void TestOtherFrame::recordQueryRefusedWhileRunning()
{
    CRecordQueryRunner runner(&SlowWorker, &g_query);
    RecordQuery query;
    std::memset(&query, 0, sizeof query);
    query.nChannel = 3;
    int first = 1, second = 2;
    QCOMPARE(runner.Start(&query, &OnQueryResult, &first), 0);
    query.nChannel = 4;   // the worker has its own copy
    // The worker is still held back, so this start is refused with -1. The single result below,
    // with the address of first, shows that the refused query was not queued for later either.
    QCOMPARE(runner.Start(&query, &OnQueryResult, &second), -1);
    {
        std::lock_guard<std::mutex> lock(g_query.lock);
        g_query.release = true;
    }
    g_query.changed.notify_all();
    // Wait must not return before the callback has run, since the results are read straight after
    // it.
    runner.Wait();
    {
        std::lock_guard<std::mutex> lock(g_query.lock);
        QCOMPARE(g_query.results.size(), 1);
        QCOMPARE(g_query.results[0].first, 3);
        QCOMPARE(g_query.results[0].second, static_cast<void *>(&first));
    }
    // release is still true, so this query goes straight through, and it reports 4, the channel
    // set after the first start.
    QCOMPARE(runner.Start(&query, &OnQueryResult, &second), 0);
    runner.Wait();
    std::lock_guard<std::mutex> lock(g_query.lock);
    QCOMPARE(g_query.results.size(), 2);
    QCOMPARE(g_query.results[1].first, 4);
}

namespace {

// Counts its objects, so that the test can tell how often the slot called Create and when it let
// an object go.
struct Counted {
    static std::atomic<int> created;
    static std::atomic<int> destroyed;
    static std::shared_ptr<Counted> Create()
    {
        created++;
        return std::make_shared<Counted>();
    }
    ~Counted() { destroyed++; }
};
std::atomic<int> Counted::created{0};
std::atomic<int> Counted::destroyed{0};

} // namespace

void TestOtherFrame::adapterSlotCreatesAfterRelease()
{
    std::vector<std::thread> callers;
    // Only raw addresses are kept, so the slot is the sole owner and ReleaseAdapter destroys the
    // object at once.
    std::atomic<Counted *> seen[4] = {};
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] { seen[i] = CAdapterSlot<Counted>::GetAdapter().get(); });
    for (std::thread &t : callers)
        t.join();
    QCOMPARE(Counted::created.load(), 1);
    for (auto &s : seen)
        QCOMPARE(s.load(), seen[0].load());
    CAdapterSlot<Counted>::ReleaseAdapter();
    QCOMPARE(Counted::destroyed.load(), 1);
    QVERIFY(CAdapterSlot<Counted>::GetAdapter() != nullptr);
    QCOMPARE(Counted::created.load(), 2);
    CAdapterSlot<Counted>::ReleaseAdapter();
    // Releasing an empty slot does nothing: destroyed stays at 2.
    CAdapterSlot<Counted>::ReleaseAdapter();
    QCOMPARE(Counted::destroyed.load(), 2);
}

namespace {

struct Held {
    static std::atomic<int> destroyed;
    static std::shared_ptr<Held> Create() { return std::make_shared<Held>(); }
    ~Held() { destroyed++; }
};
std::atomic<int> Held::destroyed{0};

} // namespace

// An export holds what GetAdapter gives for the length of its call: a clean-up from another thread meanwhile (one
// that cuts off a login under way) lets the object go only once that call has returned.
void TestOtherFrame::adapterSlotOutlivesCallUnderWay()
{
    auto underWay = CAdapterSlot<Held>::GetAdapter();
    std::thread cleanUp([] { CAdapterSlot<Held>::ReleaseAdapter(); });
    // The join also shows that ReleaseAdapter does not wait for holders; if it did, this would
    // hang, as underWay is still held.
    cleanUp.join();
    QCOMPARE(Held::destroyed.load(), 0);
    auto next = CAdapterSlot<Held>::GetAdapter();
    // The old object is still alive, so a different address proves that the slot made a new one.
    QVERIFY(next != underWay);
    // This was the last reference to the first object. Dropping next below destroys nothing yet,
    // because the slot still owns the second.
    underWay = nullptr;
    QCOMPARE(Held::destroyed.load(), 1);
    next = nullptr;
    CAdapterSlot<Held>::ReleaseAdapter();
    QCOMPARE(Held::destroyed.load(), 2);
}

void TestOtherFrame::settingsBesideAdapter_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("value");
    QTest::newRow("no file") << QByteArray() << "60718";
    QTest::newRow("no key") << QByteArray("[Search]\nOther=1\n") << "60718";
    QTest::newRow("set") << QByteArray("[Search]\nDefaultPassword=abc12\n") << "abc12";
    // A key that is present but empty gives an empty text; the fallback is only for a missing file
    // or key.
    QTest::newRow("empty") << QByteArray("[Search]\nDefaultPassword=\n") << "";
    // Qt's INI reader turns an unquoted a,b into a list of two, yet the setting must come back as
    // one text.
    QTest::newRow("commas") << QByteArray("[Search]\nDefaultPassword=a,b\n") << "a,b";
}

void TestOtherFrame::settingsBesideAdapter()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath("Test.ini");
    // Empty content stands for no file at all. The block also closes the file, so its bytes are on
    // disk before the setting is read.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QCOMPARE(QString::fromStdString(AdapterSetting(path.toStdString(), "Search/DefaultPassword", "60718")), value);
}

QTEST_GUILESS_MAIN(TestOtherFrame)
#include "tst_otherframe.moc"
