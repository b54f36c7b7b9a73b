/*
 * Exercises one shared registry that files record queries, search results, play records and window
 * records under integer keys. The tests build rows with small helpers, store them, change or drop
 * their own copy, and read back to see what the registry kept. Search results share their rows by
 * reference count, so a reader can outlive the stored set, while play records are edited in place
 * through an access object that holds the record until it goes out of scope. Two tests add a
 * second thread to check those two promises.
 */
#include "playbacksessionregistry.h"

#include <QtTest>

#include <atomic>
#include <thread>

class TestPlaybackSessionRegistry : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, so keys such as 1 or 10 can be
    // reused without meeting records left by an earlier run.
    void cleanup() { CPlaybackSessionRegistry::ReleaseInstance(); }
    void unknownKeys_data();
    void unknownKeys();
    void queriesAreCopiedAndReplaced();
    void emptySetIsKeptButNotAChannelSet();
    void channelSearchTakesSmallestKey_data();
    void channelSearchTakesSmallestKey();
    void removingASetLetsItsRowsGoOnce();
    void readersKeepRowsWhileSetsAreMerged();
    void playRecordsAreCopiesUnderScopedAccess();
    void scopedAccessHoldsOffWriters();
};

namespace {

// Asks for the instance on each call instead of keeping the pointer, because cleanup() releases
// the instance between tests.
CPlaybackSessionRegistry *R()
{
    return CPlaybackSessionRegistry::GetInstance();
}

// The channel is cut to its low byte on storing, so 257 would be kept as 1. The end is fixed at 60
// after the start; the tests tell rows apart by nStart.
RecordRow Row(int device, int channel, int start)
{
    RecordRow r{};
    r.nTag = device;
    r.byChannel = uint8_t(channel);
    r.nStart = start;
    r.nEnd = start + 60;
    return r;
}

// The rows are copied, so the caller's vector may be a temporary. The returned set holds a
// reference to that copy, which matters to tests that watch when the rows are freed.
VG_Record_Result_Info Set(const std::vector<RecordRow> &rows)
{
    VG_Record_Result_Info s;
    s.TotalCount = int(rows.size());
    s.BatchCount = int(rows.size());
    s.Rows = CopyRecordRows(rows.data(), int(rows.size()));
    return s;
}

}  // namespace

void TestPlaybackSessionRegistry::unknownKeys_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("expected");
    for (const char *op : {"GetQuery", "GetQueryResult", "RemoveQueryResult", "SetQueryStartTime", "SetPlayPort",
                           "RemovePlayInfo", "RemoveTimePlayInfo", "GetWndRecord"})
        QTest::newRow(op) << QString::fromLatin1(op) << -1;
    // Removing a query that does not exist still returns 0, unlike RemoveQueryResult, which
    // returns -1. The 0 of the two rows below means something else: no record was found.
    QTest::newRow("RemoveQuery") << "RemoveQuery" << 0;
    QTest::newRow("FindPlayInfo") << "FindPlayInfo" << 0;
    QTest::newRow("GetTimePlayInfo") << "GetTimePlayInfo" << 0;
}

void TestPlaybackSessionRegistry::unknownKeys()
{
    QFETCH(QString, op);
    QFETCH(int, expected);
    // Something stored under another key must not answer for the unknown one.
    RecordQuery q{};
    R()->SetQuery(1, &q);
    VG_Record_Result_Info s = Set({Row(3, 0, 100)});
    R()->SetQueryResult(1, &s);
    Series_Play_Info_t p;
    R()->SetPlayInfo(1, &p);
    TimePlaybackInfo t;
    R()->SetTimePlayInfo(1, &t);
    R()->SetWndRecord(1, QByteArray(272, 'x'));

    const int key = 77;
    RecordQuery outQ{};
    VG_Record_Result_Info outR;
    QByteArray wnd;
    // A value that no operation is expected to return: an op name that matches no branch below
    // leaves it in place and fails the comparison.
    int got = 12345;
    if (op == "GetQuery") got = R()->GetQuery(key, &outQ);
    else if (op == "GetQueryResult") got = R()->GetQueryResult(key, &outR);
    else if (op == "RemoveQueryResult") got = R()->RemoveQueryResult(key);
    else if (op == "SetQueryStartTime") got = R()->SetQueryStartTime(key, 5);
    else if (op == "SetPlayPort") got = R()->SetPlayPort(key, 4);
    else if (op == "RemovePlayInfo") got = R()->RemovePlayInfo(key);
    else if (op == "RemoveTimePlayInfo") got = R()->RemoveTimePlayInfo(key);
    else if (op == "GetWndRecord") got = R()->GetWndRecord(key, &wnd);
    else if (op == "RemoveQuery") got = R()->RemoveQuery(key);
    else if (op == "FindPlayInfo") got = R()->FindPlayInfo(key) ? 1 : 0;
    else if (op == "GetTimePlayInfo") got = R()->GetTimePlayInfo(key) ? 1 : 0;
    QCOMPARE(got, expected);
    // Nothing under the stored key changed.
    QCOMPARE(R()->GetQuery(1, &outQ), 0);
    QCOMPARE(R()->GetQueryResult(1, &outR), 0);
    QCOMPARE(outR.TotalCount, 1);
    QVERIFY(R()->FindPlayInfo(1));
    QVERIFY(R()->GetTimePlayInfo(1));
}

void TestPlaybackSessionRegistry::queriesAreCopiedAndReplaced()
{
    RecordQuery q{};
    q.nTag = 5;
    q.nStart = 100;
    QCOMPARE(R()->SetQuery(9, &q), 0);
    q.nTag = 6; // the stored copy is the registry's own
    RecordQuery out{};
    QCOMPARE(R()->GetQuery(9, &out), 0);
    QCOMPARE(out.nTag, 5);
    QCOMPARE(R()->SetQuery(9, &q), 0);
    // Changes the start alone: the replaced query keeps nTag 6 while nStart goes from 100 to 4000.
    QCOMPARE(R()->SetQueryStartTime(9, 4000), 0);
    QCOMPARE(R()->GetQuery(9, &out), 0);
    QCOMPARE(out.nTag, 6);
    QCOMPARE(out.nStart, 4000);
    QCOMPARE(R()->RemoveQuery(9), 0);
    // RemoveQuery returns 0 for unknown keys too, so only this failed read proves that the query
    // has gone.
    QCOMPARE(R()->GetQuery(9, &out), -1);
}

void TestPlaybackSessionRegistry::emptySetIsKeptButNotAChannelSet()
{
    VG_Record_Result_Info empty;
    QCOMPARE(R()->SetQueryResult(2, &empty), 0);
    VG_Record_Result_Info out;
    // Preset so that a count of 0 afterwards must have been written by the call.
    out.TotalCount = 99;
    QCOMPARE(R()->GetQueryResult(2, &out), 0);
    QCOMPARE(out.TotalCount, 0);
    QVERIFY(!out.Rows);
    // A channel set is recognised by its first row. An empty set has none, so it must not match
    // even device 0, channel 0.
    QVERIFY(!R()->HasChannelQueryResult(0, 0));
    VG_Record_Result_Info untouched;
    untouched.TotalCount = 42;
    QVERIFY(!R()->GetChannelQueryResult(0, 0, &untouched));
    QCOMPARE(untouched.TotalCount, 42);
}

void TestPlaybackSessionRegistry::channelSearchTakesSmallestKey_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("expectedStart"); // 0: no set
    QTest::newRow("two sets of 7:1, smaller key wins") << 7 << 1 << 1000;
    // Channel 2 of device 7 is present only as the second row of the set under key 10, so the
    // search must miss it.
    QTest::newRow("only the first row counts") << 7 << 2 << 0;
    QTest::newRow("other device") << 8 << 1 << 3000;
    QTest::newRow("channel byte compared") << 7 << 257 << 1000; // byte 7 holds the channel's low byte
    QTest::newRow("unknown") << 9 << 0 << 0;
}

void TestPlaybackSessionRegistry::channelSearchTakesSmallestKey()
{
    QFETCH(int, device);
    QFETCH(int, channel);
    QFETCH(int, expectedStart);
    VG_Record_Result_Info later = Set({Row(7, 1, 2000)});
    VG_Record_Result_Info earlier = Set({Row(7, 1, 1000), Row(7, 2, 1500)});
    VG_Record_Result_Info other = Set({Row(8, 1, 3000)});
    // Filed in the order 30, 10, 20, so that taking the first set stored would give 2000 for 7:1
    // instead of the 1000 under key 10.
    R()->SetQueryResult(30, &later);
    R()->SetQueryResult(10, &earlier);
    R()->SetQueryResult(20, &other);
    VG_Record_Result_Info out;
    QCOMPARE(R()->HasChannelQueryResult(device, channel), expectedStart != 0);
    QCOMPARE(R()->GetChannelQueryResult(device, channel, &out), expectedStart != 0);
    if (expectedStart)
        QCOMPARE(out.Row(0)->nStart, expectedStart);
}

void TestPlaybackSessionRegistry::removingASetLetsItsRowsGoOnce()
{
    VG_Record_Result_Info s = Set({Row(1, 0, 10), Row(1, 0, 20)});
    std::weak_ptr<const RecordRow> watch = s.Rows;
    R()->SetQueryResult(4, &s);
    // Drops the test's own reference, leaving the registry as the only owner. The weak pointer
    // then shows exactly when the registry lets go.
    s = VG_Record_Result_Info();
    QVERIFY(!watch.expired());
    QCOMPARE(R()->RemoveQueryResult(4), 0);
    QVERIFY(watch.expired());
    QCOMPARE(R()->RemoveQueryResult(4), -1);

    // A set filed over another lets the old rows go instead of leaking them.
    VG_Record_Result_Info a = Set({Row(1, 0, 10)});
    std::weak_ptr<const RecordRow> watchA = a.Rows;
    R()->SetQueryResult(5, &a);
    a = VG_Record_Result_Info();
    VG_Record_Result_Info b = Set({Row(1, 0, 30)});
    R()->SetQueryResult(5, &b);
    QVERIFY(watchA.expired());
}

// A reader (the time bar) keeps the rows it was given while the module merges answers into the set and removes
// the old one on another thread.
void TestPlaybackSessionRegistry::readersKeepRowsWhileSetsAreMerged()
{
    VG_Record_Result_Info first = Set({Row(3, 2, 100)});
    R()->SetQueryResult(50, &first);
    std::atomic<bool> stop{false};
    std::thread merger([&] {
        for (int i = 0; i < 300; ++i) {
            VG_Record_Result_Info old;
            // Only this thread writes key 50, so the set is there on each turn. A skipped turn
            // would leave the final count below 301.
            if (R()->GetQueryResult(50, &old) != 0)
                continue;
            RecordRow add = Row(3, 2, 100 + old.TotalCount);
            VG_Record_Result_Info merged;
            merged.TotalCount = old.TotalCount + 1;
            merged.BatchCount = 1;
            // The old set still holds its rows while they are joined into a new block. On the
            // first turn row 100 is joined with 101, giving a count of 2.
            merged.Rows = JoinRecordRows(old.Rows.get(), old.TotalCount, &add, 1);
            // Between this call and the next the key is empty, so the reader can find no set and
            // simply tries again.
            R()->RemoveQueryResult(50);
            R()->SetQueryResult(50, &merged);
        }
        stop = true;
    });
    int checked = 0;
    while (!stop.load()) {
        VG_Record_Result_Info mine;
        if (!R()->GetChannelQueryResult(3, 2, &mine))
            continue;
        // Every row must still read as written: 100, 101, ... in order.
        for (int i = 0; i < mine.TotalCount; ++i)
            QCOMPARE(mine.Row(i)->nStart, 100 + i);
        ++checked;
    }
    // The last merge is complete once the thread has ended: 1 first row plus 300 added ones makes
    // 301.
    merger.join();
    VG_Record_Result_Info last;
    QCOMPARE(R()->GetQueryResult(50, &last), 0);
    QCOMPARE(last.TotalCount, 301);
    // Without this the test would pass even if the reader had never seen a set while the merges
    // ran.
    QVERIFY(checked > 0);
}

void TestPlaybackSessionRegistry::playRecordsAreCopiesUnderScopedAccess()
{
    Series_Play_Info_t p;
    p.DevID = 4;
    p.Files = {Row(4, 0, 10), Row(4, 0, 20)};
    QCOMPARE(R()->SetPlayInfo(11, &p), 0);
    p.Files.clear();
    QCOMPARE(R()->SetPlayPort(11, 7), 0);
    {
        // The block ends the access before the registry is called again. The write to FileIndex
        // goes to the stored record, which the copy taken afterwards shows.
        auto access = R()->FindPlayInfo(11);
        QVERIFY(access);
        QCOMPARE(int(access->Files.size()), 2);
        QCOMPARE(access->DecodeFac, 7);
        access->FileIndex = 1;
    }
    Series_Play_Info_t copy;
    QVERIFY(R()->CopyPlayInfo(11, &copy));
    QCOMPARE(copy.FileIndex, 1);
    QCOMPARE(R()->RemovePlayInfo(11), 0);
    QVERIFY(!R()->FindPlayInfo(11));

    TimePlaybackInfo t;
    t.PlayStart = 500;
    QCOMPARE(R()->SetTimePlayInfo(12, &t), 0);
    // The temporary access lives until the end of this statement, so it is released before
    // CopyTimePlayInfo runs.
    R()->GetTimePlayInfo(12)->PlayStart = 900;
    TimePlaybackInfo tc;
    QVERIFY(R()->CopyTimePlayInfo(12, &tc));
    QCOMPARE(tc.PlayStart, 900u);
    QCOMPARE(R()->RemoveTimePlayInfo(12), 0);
}

void TestPlaybackSessionRegistry::scopedAccessHoldsOffWriters()
{
    TimePlaybackInfo t;
    R()->SetTimePlayInfo(13, &t);
    std::atomic<bool> removed{false};
    // Declared outside the block so that it can be joined after the access has gone. Joining
    // inside would hang, as the remover waits for that access to end.
    std::thread remover;
    {
        auto access = R()->GetTimePlayInfo(13);
        QVERIFY(access);
        remover = std::thread([&] {
            R()->RemoveTimePlayInfo(13);
            removed = true;
        });
        // While the access is held the record cannot go away under it.
        QTest::qWait(100);
        QVERIFY(!removed.load());
        access->PlayStart = 1;
    }
    remover.join();
    QVERIFY(removed.load());
    QVERIFY(!R()->GetTimePlayInfo(13));
}

QTEST_GUILESS_MAIN(TestPlaybackSessionRegistry)
#include "tst_playbacksessionregistry.moc"
