/*
 * Tests the application context as the store that threads and windows share: the message inbox,
 * the pending requests, the pane records, the alarm linkage jobs and the alarm record pool. Tests
 * of the context reach it through GetInstance(), and cleanup() releases it after every test, so
 * that counts, ids and pane fields start afresh. The threaded tests join their workers before they
 * look at the collected ids. Pane behaviour that needs no context is tested on CPlayWndInfo
 * objects built on the stack.
 */
#include "appcontext.h"
#include "data/playwndinfo.h"
#include "sequencecounter.h"

#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QLoggingCategory>
#include <QtTest>
#include <vector>

class TestAppContext : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void inboxPopsOldestFirst();
    void inboxFromSeveralThreads();
    void takeUiMessageById();
    void pendingTakenOnce();
    void pendingIdsUniqueAcrossThreads();
    void sequenceCounterStartsAtOne();
    void freshPaneRecords();
    void paneAccessorRanges_data();
    void paneAccessorRanges();
    void paneWindowsAttach();
    void findLiveAndPlaybackPanes();
    void resetFreesTimeBar();
    void copyStateKeepsOwnerFields();
    void sameStreamAndChannel();
    void alarmLinkJobs();
    void alarmPoolReusesRecords();

private:
    // Lives as long as the test object, so the program folder set in initTestCase() exists during
    // every test.
    QTemporaryDir m_dir;
};

// Makes a record that can be recognised later by its code and its first parameter word.
static MdlMessage Record(int code, int word0 = 0)
{
    MdlMessage m = MdlZeroed();
    m.code = code;
    m.param[0] = word0;
    m.srcModule = 77; // beyond the user-interface part: never copied
    m.dstModule = 88;
    return m;
}

void TestAppContext::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY(m_dir.isValid());
    // A program folder without skin files beside it.
    QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
    CAppContext::SetProgramFolder(m_dir.path() + QStringLiteral("/bin"));
}

void TestAppContext::cleanup()
{
    // Runs after a failed test too, so leftovers in the inbox or the pending table do not reach
    // the next one.
    CAppContext::ReleaseInstance();
}

void TestAppContext::inboxPopsOldestFirst()
{
    CAppContext *ctx = CAppContext::GetInstance();
    const int a = ctx->PushUiMessage(Record(3, 1));
    const int b = ctx->PushUiMessage(Record(5, 2));
    const int c = ctx->PushUiMessage(Record(6, 3));
    QVERIFY(a < b && b < c);
    // Starts zeroed, so srcModule can read 0 after a pop only if the 77 from Record() was not
    // copied along.
    MdlMessage out = MdlZeroed();
    for (int expected : {1, 2, 3}) {
        QCOMPARE(ctx->PopUiMessage(&out), 0);
        QCOMPARE(out.param[0], expected);
        QCOMPARE(out.srcModule, 0); // only the 572-byte part travels
    }
    // A marker value: a failed pop must leave the caller's record as it was.
    out.code = 4242;
    QCOMPARE(ctx->PopUiMessage(&out), -1);
    QCOMPARE(out.code, 4242); // untouched
}

void TestAppContext::inboxFromSeveralThreads()
{
    CAppContext *ctx = CAppContext::GetInstance();
    const int threads = 4, perThread = 500;
    // Sized before the threads start, and each worker appends only to its own entry, so the lists
    // need no lock. They are read after all workers have been waited for.
    QVector<QVector<int>> ids(threads);
    std::vector<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the worker runs.
        workers.push_back(QThread::create([ctx, t, &ids] {
            for (int i = 0; i < perThread; ++i)
                ids[t].append(ctx->PushUiMessage(Record(t, i)));
        }));
        workers.back()->start();
    }
    for (QThread *w : workers) {
        QVERIFY(w->wait(60000));
        delete w;
    }
    QSet<int> all;
    for (const auto &v : ids)
        for (int id : v)
            all.insert(id);
    // A set drops duplicates, so 4 x 500 = 2000 entries mean that no id was given out twice.
    QCOMPARE(all.size(), threads * perThread);

    // Each producer's records come out in the order it pushed them.
    QVector<int> next(threads, 0);
    MdlMessage out;
    int popped = 0;
    while (ctx->PopUiMessage(&out) == 0) {
        // The code carries the producer's number and param[0] its own counter. The threads may
        // interleave in any way, so next keeps one expected counter per producer: 0/0, 2/0, 0/1 is
        // a valid order, while 0/1 ahead of 0/0 is not.
        QVERIFY(out.code >= 0 && out.code < threads);
        QCOMPARE(out.param[0], next[out.code]);
        ++next[out.code];
        ++popped;
    }
    QCOMPARE(popped, threads * perThread);
}

void TestAppContext::takeUiMessageById()
{
    CAppContext *ctx = CAppContext::GetInstance();
    ctx->PushUiMessage(Record(1));
    const int id = ctx->PushUiMessage(Record(2));
    MdlMessage out;
    // Takes the newer record past the older one, which must stay in the queue for the pop below.
    QCOMPARE(ctx->TakeUiMessage(quint32(id), &out), 0);
    QCOMPARE(out.code, 2);
    QCOMPARE(ctx->TakeUiMessage(quint32(id), &out), -1);
    QCOMPARE(ctx->PopUiMessage(&out), 0);
    QCOMPARE(out.code, 1);
}

void TestAppContext::pendingTakenOnce()
{
    CAppContext *ctx = CAppContext::GetInstance();
    MdlMessage req = Record(202, 9);
    // Writes the new sequence id into the caller's record; that id is the key for taking the
    // request back.
    ctx->AddPending(&req);
    QVERIFY(req.seqId != 0);
    MdlMessage other = Record(259);
    ctx->AddPending(&other);
    QVERIFY(other.seqId != req.seqId);

    MdlMessage out = MdlZeroed();
    QCOMPARE(ctx->TakePending(req.seqId, &out), 0);
    // The stored copy carries the id too, so it must be assigned before the copy is made.
    QCOMPARE(out.seqId, req.seqId);
    QCOMPARE(out.code, 202);
    QCOMPARE(out.param[0], 9);
    out.code = -5;
    QCOMPARE(ctx->TakePending(req.seqId, &out), -1);
    QCOMPARE(out.code, -5);
    // 0 stands for no request: the counter hands out 1 first.
    QCOMPARE(ctx->TakePending(0, &out), -1);
    // Only the request with code 259 is left; the failed takes removed nothing.
    QCOMPARE(ctx->PendingCount(), 1);
}

void TestAppContext::pendingIdsUniqueAcrossThreads()
{
    CAppContext *ctx = CAppContext::GetInstance();
    const int threads = 4, perThread = 300;
    QVector<QVector<quint32>> ids(threads);
    std::vector<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers.push_back(QThread::create([ctx, t, &ids] {
            for (int i = 0; i < perThread; ++i) {
                MdlMessage m = Record(152, i);
                // Every third pass also draws a bare id that has no request behind it. That is 100
                // extra ids per thread, so the four threads collect 4 x (300 + 100) = 1600 ids in
                // all.
                if (i % 3 == 0)
                    ids[t].append(ctx->NewSequenceId()); // shares the counter
                ctx->AddPending(&m);
                ids[t].append(m.seqId);
            }
        }));
        workers.back()->start();
    }
    for (QThread *w : workers) {
        QVERIFY(w->wait(60000));
        delete w;
    }
    QSet<quint32> seen;
    int requests = 0;
    for (const auto &v : ids)
        for (quint32 id : v) {
            // Bare ids and request ids come from one counter, so a clash between the two kinds
            // would show here as well.
            QVERIFY(!seen.contains(id));
            seen.insert(id);
        }
    // Every request is taken back exactly once.
    MdlMessage out;
    // seen mixes both kinds. The take fails for the 400 bare ids and succeeds for the 1200
    // requests, which leaves the table empty.
    for (quint32 id : seen)
        if (ctx->TakePending(id, &out) == 0) {
            QCOMPARE(out.seqId, id);
            ++requests;
        }
    QCOMPARE(requests, threads * perThread);
    QCOMPARE(ctx->PendingCount(), 0);
}

void TestAppContext::sequenceCounterStartsAtOne()
{
    SequenceCounter c;
    // Last() is 0 until the first Next(), which keeps 0 free to mean that there is no id.
    QCOMPARE(c.Last(), 0u);
    QCOMPARE(c.Next(), 1u);
    QCOMPARE(c.Next(), 2u);
}

void TestAppContext::freshPaneRecords()
{
    CAppContext *ctx = CAppContext::GetInstance();
    QList<CPlayWndInfo *> panes;
    for (int i = 0; i < 64; ++i)
        panes << ctx->GetLivePane(i);
    for (int i = 0; i < 9; ++i)
        panes << ctx->GetAlarmPane(i);
    for (int i = 0; i < 4; ++i)
        panes << ctx->GetPlaybackPane(i);
    // 64 live, 9 alarm and 4 playback panes make 77 different addresses, so no record is shared
    // between the groups.
    QCOMPARE(QSet<CPlayWndInfo *>(panes.begin(), panes.end()).size(), 77);
    for (CPlayWndInfo *p : panes) {
        QVERIFY(p);
        QCOMPARE(p->deviceId, 0);
        QCOMPARE(p->channel, 0);
        // The speed and the decode port do not start at zero, so clearing a record to zeros would
        // not make it fresh. ResetPane() has to bring back the same two values.
        QCOMPARE(p->speed, 1024);
        QCOMPARE(p->decodePort, -1);
        QCOMPARE(p->state, 0);
        QCOMPARE(p->playState, 0);
        QCOMPARE(p->mouseMode, 0);
        QVERIFY(!p->timeBar);
        QVERIFY(!p->LinkedPane);
        QVERIFY(p->title.isEmpty());
    }
    // wndNo counts within its own group, so live pane 3 and playback pane 3 carry the same number;
    // it identifies a pane only together with the group.
    QCOMPARE(ctx->GetLivePane(63)->wndNo, 63);
    QCOMPARE(ctx->GetAlarmPane(8)->wndNo, 8);
    QCOMPARE(ctx->GetPlaybackPane(3)->wndNo, 3);
}

// The rows sit on both sides of the limits: 0 to 63 for live, up to 8 for alarm and up to 3 for
// playback panes.
void TestAppContext::paneAccessorRanges_data()
{
    QTest::addColumn<int>("group"); // 0 live, 1 alarm, 2 playback
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("exists");
    QTest::newRow("live -1") << 0 << -1 << false;
    QTest::newRow("live 0") << 0 << 0 << true;
    QTest::newRow("live 63") << 0 << 63 << true;
    QTest::newRow("live 64") << 0 << 64 << false;
    QTest::newRow("alarm -1") << 1 << -1 << false;
    QTest::newRow("alarm 8") << 1 << 8 << true;
    QTest::newRow("alarm 9") << 1 << 9 << false;
    QTest::newRow("playback 3") << 2 << 3 << true;
    QTest::newRow("playback 4") << 2 << 4 << false;
    QTest::newRow("playback big") << 2 << 1000000 << false;
}

void TestAppContext::paneAccessorRanges()
{
    QFETCH(int, group);
    QFETCH(int, index);
    QFETCH(bool, exists);
    CAppContext *ctx = CAppContext::GetInstance();
    CPlayWndInfo *p = group == 0 ? ctx->GetLivePane(index)
                    : group == 1 ? ctx->GetAlarmPane(index)
                                 : ctx->GetPlaybackPane(index);
    // An index out of range gives a null pointer rather than a neighbouring record, so callers
    // with an unchecked index have to test the result.
    QCOMPARE(p != nullptr, exists);
    if (p)
        QCOMPARE(p->wndNo, index);
}

void TestAppContext::paneWindowsAttach()
{
    CAppContext *ctx = CAppContext::GetInstance();
    // Not a real widget, and none could be made without a QApplication. The context may store and
    // hand back this address but must not dereference it.
    QWidget *fake = reinterpret_cast<QWidget *>(quintptr(0x1000));
    ctx->SetAlarmPaneWindow(fake, 77, 8);
    ctx->SetAlarmPaneWindow(fake, 78, 9); // no such pane: nothing happens
    ctx->SetPlaybackPaneWindow(fake, 5, 0);
    QCOMPARE(ctx->GetAlarmPane(8)->owner, fake);
    QCOMPARE(ctx->GetAlarmPane(8)->nativeWindow, quintptr(77));
    QCOMPARE(ctx->GetPlaybackPane(0)->nativeWindow, quintptr(5));
    ctx->GetAlarmPane(8)->ResetPane();
    QCOMPARE(ctx->GetAlarmPane(8)->nativeWindow, quintptr(77)); // reset keeps the owner
}

void TestAppContext::findLiveAndPlaybackPanes()
{
    CAppContext *ctx = CAppContext::GetInstance();
    // Sets just the fields that the searches compare: state, device and channel.
    auto show = [](CPlayWndInfo *p, int state, int dev, int chn) {
        p->state = state;
        p->deviceId = dev;
        p->channel = chn;
    };
    show(ctx->GetLivePane(3), 0, 7, 1);  // not showing live video
    show(ctx->GetLivePane(10), 1, 7, 1);
    show(ctx->GetLivePane(20), 1, 7, 1);
    show(ctx->GetLivePane(30), 1, 7, 2);
    // Pane 3 has the right channel but state 0, so it is passed over. Panes 10 and 20 both match,
    // and the lower number wins.
    QCOMPARE(ctx->FindLivePane(7, 1), ctx->GetLivePane(10));
    QCOMPARE(ctx->FindLivePane(7, 2), ctx->GetLivePane(30));
    QVERIFY(!ctx->FindLivePane(8, 1));

    show(ctx->GetPlaybackPane(0), 1, 7, 1); // state 1 does not count
    show(ctx->GetPlaybackPane(2), 3, 7, 1);
    // Pane 0 shows the same channel and comes first, yet pane 2 is found: a playback pane matches
    // here with state 3, a live pane with state 1.
    QCOMPARE(ctx->FindPlaybackPane(7, 1), ctx->GetPlaybackPane(2));
    QVERIFY(!ctx->FindPlaybackPane(7, 2));
}

void TestAppContext::resetFreesTimeBar()
{
    CPlayWndInfo p(5);
    // Index 86399 is written below, so the buffer must have at least 86400 cells.
    std::vector<quint32> cells(CPlayWndInfo::TimeBarCells, 0xFF808080u);
    cells[86399] = 0xFF00FF00u;
    // The record fills a buffer of its own. The vector releases its cells itself, so keeping the
    // caller's pointer would free them twice.
    p.SetFrameBuffer(cells.data());
    QVERIFY(p.timeBar);
    QCOMPARE(p.timeBar[86399], 0xFF00FF00u);
    quint32 *first = p.timeBar;
    p.SetFrameBuffer(cells.data()); // reuses its buffer
    QCOMPARE(p.timeBar, first);
    p.deviceId = 4;
    p.speed = 4096;
    p.decodePort = 12;
    // Restores the defaults and frees the time bar but keeps wndNo, because the record stays the
    // same pane.
    p.ResetPane();
    QVERIFY(!p.timeBar);
    QCOMPARE(p.speed, 1024);
    QCOMPARE(p.decodePort, -1);
    QCOMPARE(p.deviceId, 0);
    QCOMPARE(p.wndNo, 5);
    p.ResetPane(); // a second reset has nothing more to free
    QVERIFY(!p.timeBar);
    p.SetFrameBuffer(cells.data()); // and one left at destruction is freed too
}

void TestAppContext::copyStateKeepsOwnerFields()
{
    // Source and target differ in every field that must not travel: window number, decode port,
    // time bar and linked pane.
    CPlayWndInfo from(1), to(2);
    from.title = QStringLiteral("A");
    from.deviceId = 9;
    from.channel = 3;
    from.streamType = 2;
    from.state = 1;
    from.playState = 1;
    from.speed = 2048;
    from.sessionKey = 44;
    from.decodePort = 7;
    from.mouseMode = 2;
    std::vector<quint32> cells(CPlayWndInfo::TimeBarCells, 1);
    to.SetFrameBuffer(cells.data());
    quint32 *bar = to.timeBar;
    to.decodePort = 11;
    CPlayWndInfo other(3);
    from.LinkedPane = &other;

    to.CopyState(from);
    QCOMPARE(to.title, QStringLiteral("A"));
    QCOMPARE(to.deviceId, 9);
    QCOMPARE(to.channel, 3);
    QCOMPARE(to.streamType, 2);
    QCOMPARE(to.speed, 2048);
    QCOMPARE(to.sessionKey, 44);
    QCOMPARE(to.mouseMode, 2);
    QCOMPARE(to.wndNo, 2);
    // Still the target's own 11, not the source's 7.
    QCOMPARE(to.decodePort, 11);
    // The source has no time bar, so a plain copy of all members would put null here and lose the
    // target's buffer.
    QCOMPARE(to.timeBar, bar);
    // The source's link to another pane is not passed on either.
    QVERIFY(!to.LinkedPane);
}

void TestAppContext::sameStreamAndChannel()
{
    CPlayWndInfo a(0), b(1);
    a.deviceId = b.deviceId = 5;
    a.channel = b.channel = 2;
    a.streamType = 1;
    b.streamType = 2;
    // Device and channel agree, but stream types 1 and 2 differ, which is enough to make the
    // streams different. IsChannel() leaves the stream type out.
    QVERIFY(!a.IsSameStream(b));
    QVERIFY(a.IsChannel(5, 2));
    QVERIFY(b.IsChannel(5, 2));
    QVERIFY(!b.IsChannel(5, 3));
    b.streamType = 1;
    // The window numbers 0 and 1 still differ, so they play no part in the comparison.
    QVERIFY(a.IsSameStream(b));
    // A device the data store does not know has no name; out stays.
    a.deviceId = 987654;
    QString name = QStringLiteral("before");
    QVERIFY(!a.GetDeviceName(&name));
    QCOMPARE(name, QStringLiteral("before"));
}

void TestAppContext::alarmLinkJobs()
{
    CAppContext *ctx = CAppContext::GetInstance();
    // The linkage type belongs to the data store; an aliasing pointer to a
    // stand-in object shows when the context lets go of it.
    auto holder = std::make_shared<int>(1);
    // Watches the object without keeping it alive, so expired() tells when the last owner has let
    // go.
    std::weak_ptr<int> watch = holder;
    AlarmLinkJob job;
    job.deviceId = 5;
    job.channel = 2;
    job.alarmType = 1;
    // Shares the holder's reference count while pointing at its address under another type. What
    // lies there is an int, so the pointer may be passed around but never dereferenced.
    job.link = std::shared_ptr<AlarmTypeLink>(holder, reinterpret_cast<AlarmTypeLink *>(holder.get()));
    const int id = ctx->PutAlarmLinkJob(&job);
    QVERIFY(id > 0);
    QCOMPARE(job.jobId, id);
    // Drops the test's references, this one and the holder's below; what remains is the context's
    // own copy.
    job = AlarmLinkJob();
    holder.reset();
    QVERIFY(!watch.expired()); // the stored job holds it

    AlarmLinkJob out;
    QCOMPARE(ctx->TakeAlarmLinkJob(quint32(id), &out), 0);
    QCOMPARE(out.jobId, id);
    QCOMPARE(out.deviceId, 5);
    QCOMPARE(out.channel, 2);
    QCOMPARE(out.alarmType, 1);
    QVERIFY(out.link);
    AlarmLinkJob again;
    QCOMPARE(ctx->TakeAlarmLinkJob(quint32(id), &again), -1);
    // The take removed the job from the context. Had a reference stayed behind there, the object
    // would outlive this line.
    out = AlarmLinkJob();
    QVERIFY(watch.expired()); // the taker owned the last reference

    auto second = std::make_shared<int>(2);
    std::weak_ptr<int> watch2 = second;
    AlarmLinkJob left;
    left.link = std::shared_ptr<AlarmTypeLink>(second, reinterpret_cast<AlarmTypeLink *>(second.get()));
    const int id2 = ctx->PutAlarmLinkJob(&left);
    // The table was empty in between, yet the ids go on rising, so an old id cannot hit a newer
    // job.
    QVERIFY(id2 > id);
    left = AlarmLinkJob();
    second.reset();
    // Lets go of jobs that nobody took, together with the linkages they hold.
    ctx->ClearAlarmLinkJobs();
    QVERIFY(watch2.expired());
    QCOMPARE(ctx->TakeAlarmLinkJob(quint32(id2), &out), -1);
}

void TestAppContext::alarmPoolReusesRecords()
{
    CAppContext *ctx = CAppContext::GetInstance();
    AlarmPoolRecord *a = ctx->NewAlarmRecord();
    AlarmPoolRecord *b = ctx->NewAlarmRecord();
    QVERIFY(a && b);
    QCOMPARE(a->deviceId, 0);
    QVERIFY(a->id != b->id);
    const int idA = a->id;
    // A mark that shows later whether the record's contents survive being freed and reused.
    a->deviceId = 33;
    QCOMPARE(ctx->GetAlarmRecord(idA), a);
    QVERIFY(ctx->FreeAlarmRecord(idA));
    // The pool keeps the memory of a freed record, so the pointer can still be read here. Only the
    // id stops working.
    QCOMPARE(a->handled, quint8(1));
    QVERIFY(!ctx->GetAlarmRecord(idA));
    QVERIFY(!ctx->FreeAlarmRecord(idA));
    QVERIFY(!ctx->FreeAlarmRecord(12345));
    AlarmPoolRecord *c = ctx->NewAlarmRecord();
    // The same address comes back under a new id. Code that kept the pointer across the free would
    // now be working on another alarm, so a record should be remembered by its id.
    QCOMPARE(c, a);
    // A reused record gets a new id: the old one names nothing any more.
    QVERIFY(c->id != idA && c->id != b->id);
    QCOMPARE(c->deviceId, 33); // old contents stay until the caller sets them
    QVERIFY(!ctx->GetAlarmRecord(idA));
    QVERIFY(!ctx->SetAlarmRecordHandled(idA));
    // -1 means an unknown id, which keeps it apart from the flag values 0 and 1.
    QCOMPARE(ctx->AlarmRecordHandled(idA), -1);
    QCOMPARE(ctx->GetAlarmRecord(c->id), c);

    // Copy and flag go through the pool's lock.
    c->handled = 0;
    AlarmPoolRecord copy = {};
    QVERIFY(ctx->CopyAlarmRecord(c->id, &copy));
    // The 33 set on the first use arrives in the caller's own copy, which later changes to the
    // pool do not touch.
    QCOMPARE(copy.deviceId, 33);
    QCOMPARE(ctx->AlarmRecordHandled(c->id), 0);
    QVERIFY(ctx->SetAlarmRecordHandled(c->id));
    QCOMPARE(ctx->AlarmRecordHandled(c->id), 1);
    QVERIFY(!ctx->CopyAlarmRecord(idA, &copy));
}

// Runs without a display: the panes are plain records, and the only window used is a made-up
// address.
QTEST_GUILESS_MAIN(TestAppContext)
#include "tst_appcontext.moc"
