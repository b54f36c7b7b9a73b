// The command path on its own: posting (ids written into the caller's
// record), the dispatch table over the inbox, queued hand-over to the GUI
// thread in inbox order, and stopping the result loop.
#include "appcontext.h"
#include "commandpost.h"
#include "resultdispatch.h"
#include "../statewait.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Starts from a zeroed record, so a test sets only the fields it is about and seqId stays 0 unless
// the test or a post fills it in.
MdlMessage Record(int kind, int code)
{
    MdlMessage m = MdlZeroed();
    m.kind = kind;
    m.code = code;
    return m;
}

// What a handler was given, copied to plain values: the checks run after the dispatch and must not
// depend on how long the request record lives. requestSeq is 0 when there was no request.
struct Seen
{
    int receiver;
    int code;
    bool hadRequest;
    quint32 requestSeq;
};

} // namespace

// The tests share one CAppContext, which holds the pending requests and the inbox. A
// CResultDispatch maps records to handlers and a CResultLoop takes them from the inbox, either one
// by one on the calling thread with DispatchOne or on its own thread between Start and Stop.
class TestCommandPath : public QObject
{
    Q_OBJECT

private slots:
    // Some tests end with records still filed: unmatchedResponseIsDropped leaves one pending
    // request and the stop test leaves three in the inbox. Releasing the context keeps them out of
    // the next test's counts.
    void cleanup() { CAppContext::ReleaseInstance(); }

    void postWritesIdIntoTheRecord()
    {
        // The context has to exist before the post: without one, PostCommand sends nothing and
        // leaves the id 0, as postAfterReleaseSendsNothing checks.
        CAppContext *ctx = CAppContext::GetInstance();
        MdlMessage request = Record(MDL_KIND_REQUEST, 269);
        QCOMPARE(CCommandPost::PostCommand(&request), 0);
        QVERIFY(request.seqId != 0);
        QCOMPARE(ctx->PendingCount(), 1);
        MdlMessage filed = MdlZeroed();
        // Finding the request under the id in the caller's record shows that both are the same id.
        // Taking it also empties the pending list, which the count of 0 below relies on.
        QCOMPARE(ctx->TakePending(request.seqId, &filed), 0);
        QCOMPARE(filed.code, 269);

        MdlMessage note = Record(MDL_KIND_NOTIFY, 203);
        // A notify expects no answer, so it is not filed as pending and an id the caller put there
        // must survive the post.
        note.seqId = 4242;
        QCOMPARE(CCommandPost::PostCommand(&note), 0);
        QCOMPARE(note.seqId, 4242u);
        QCOMPARE(ctx->PendingCount(), 0);
    }

    void idsFromTwoThreadsDiffer()
    {
        CAppContext *ctx = CAppContext::GetInstance();
        ctx->GetLogicMdl(); // built on this thread, as the main window does
        const int perThread = 500;
        std::vector<quint32> ids[2];
        std::thread workers[2];
        // Each thread appends to its own vector and the vectors are read only after both joins, so
        // they need no lock.
        for (int t = 0; t < 2; ++t) {
            workers[t] = std::thread([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    MdlMessage r = Record(MDL_KIND_REQUEST, 1000); // the hub answers no code 1000
                    CCommandPost::PostCommand(&r);
                    ids[t].push_back(r.seqId);
                }
            });
        }
        for (std::thread &w : workers)
            w.join();
        // An id given out twice would collapse in the set: 2 * 500 posts must leave 1000 entries.
        // An id of 0 would mean a record that never got one.
        std::set<quint32> all(ids[0].begin(), ids[0].end());
        all.insert(ids[1].begin(), ids[1].end());
        QCOMPARE(int(all.size()), 2 * perThread);
        QVERIFY(!all.count(0));
    }

    void postAfterReleaseSendsNothing()
    {
        CAppContext::ReleaseInstance();
        MdlMessage r = Record(MDL_KIND_REQUEST, 152);
        QCOMPARE(CCommandPost::PostCommand(&r), 0);
        QCOMPARE(r.seqId, 0u);
        // Peeks rather than calling GetInstance: the post must not have brought the released
        // context back.
        QVERIFY(!CAppContext::PeekInstance());
    }

    void dispatchTable_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("receiver");
        const int R = MDL_KIND_RESPONSE, N = MDL_KIND_NOTIFY;
        struct Row { int kind, code, receiver; };
        // The rows for nobody sit next to handled codes, so a table that matched ranges would
        // fail: 154 and 156 go to the device handle, 155 between them to nobody.
        const std::vector<Row> rows = {
            {R, 152, MDL_TO_DEVICE_HANDLE}, {R, 153, MDL_TO_DEVICE_HANDLE}, {R, 154, MDL_TO_DEVICE_HANDLE},
            {R, 156, MDL_TO_DEVICE_HANDLE}, {R, 157, MDL_TO_DEVICE_HANDLE}, {R, 158, MDL_TO_DEVICE_HANDLE},
            {R, 159, MDL_TO_DEVICE_HANDLE}, {R, 202, MDL_TO_DEVICE_HANDLE}, {R, 271, MDL_TO_DEVICE_HANDLE},
            {R, 352, MDL_TO_DEVICE_HANDLE}, {R, 353, MDL_TO_DEVICE_HANDLE},
            {R, 252, MDL_TO_PTZ_PANEL}, {R, 255, MDL_TO_PTZ_PANEL}, {R, 257, MDL_TO_PTZ_PANEL},
            {R, 259, MDL_TO_PTZ_PANEL}, {R, 260, MDL_TO_PTZ_PANEL}, {R, 261, MDL_TO_PTZ_PANEL},
            {R, 262, MDL_TO_REMOTE_CONFIG}, {R, 263, MDL_TO_REMOTE_CONFIG},
            {R, 264, MDL_TO_CONFIGURE_HANDLE}, {R, 267, MDL_TO_CONFIGURE_HANDLE}, {R, 270, MDL_TO_CONFIGURE_HANDLE},
            {R, 272, MDL_TO_CONFIGURE_HANDLE},
            {R, 273, MDL_TO_DEVICE_PAGE}, {R, 274, MDL_TO_DEVICE_PAGE},
            {R, 402, MDL_TO_PLAYBACK_WINDOW}, {R, 404, MDL_TO_PLAYBACK_WINDOW}, {R, 406, MDL_TO_PLAYBACK_WINDOW},
            {R, 408, MDL_TO_PLAYBACK_WINDOW},
            {R, 151, MDL_TO_NOBODY}, {R, 155, MDL_TO_NOBODY}, {R, 160, MDL_TO_NOBODY}, {R, 201, MDL_TO_NOBODY},
            {R, 203, MDL_TO_NOBODY}, {R, 251, MDL_TO_NOBODY}, {R, 258, MDL_TO_NOBODY}, {R, 275, MDL_TO_NOBODY},
            {R, 351, MDL_TO_NOBODY}, {R, 354, MDL_TO_NOBODY}, {R, 401, MDL_TO_NOBODY}, {R, 407, MDL_TO_NOBODY},
            {R, 409, MDL_TO_NOBODY},
            {N, 1, MDL_TO_DEVICE_HANDLE}, {N, 2, MDL_TO_ALARM_HANDLE}, {N, 3, MDL_TO_DEVICE_HANDLE},
            {N, 4, MDL_TO_DEVICE_HANDLE}, {N, 5, MDL_TO_MAIN_WINDOW}, {N, 6, MDL_TO_DEVICE_HANDLE},
            {N, 7, MDL_TO_PLAYBACK_WINDOW}, {N, 8, MDL_TO_DATA_STORE}, {N, 9, MDL_TO_DEVICE_PAGE},
            {N, 10, MDL_TO_DEVICE_HANDLE}, {N, 11, MDL_TO_DEVICE_HANDLE}, {N, 12, MDL_TO_MAIN_WINDOW},
            {N, 13, MDL_TO_MAIN_WINDOW}, {N, 14, MDL_TO_DEVICE_HANDLE}, {N, 15, MDL_TO_SIDE_PANEL},
            {N, 16, MDL_TO_DEVICE_HANDLE}, {N, 0, MDL_TO_NOBODY}, {N, 17, MDL_TO_NOBODY},
            {MDL_KIND_REQUEST, 152, MDL_TO_NOBODY}, {3, 1, MDL_TO_NOBODY}};
        for (const Row &r : rows)
            QTest::addRow("kind%d-code%d", r.kind, r.code) << r.kind << r.code << r.receiver;
    }

    // Every record put into the inbox reaches the handler its row names,
    // with its pending request; a response takes its request out whether or
    // not a row names it.
    void dispatchTable()
    {
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(int, receiver);
        CAppContext *ctx = CAppContext::GetInstance();
        std::vector<Seen> seen;
        CResultDispatch table;
        // Every receiver gets a handler that reports its own number, so a misrouted record shows
        // up as a wrong receiver and not as silence. r is captured by value because the loop
        // variable moves on.
        for (int r = MDL_TO_DEVICE_HANDLE; r < MDL_RECEIVER_COUNT; ++r)
            table.Set(MdlReceiver(r), [&seen, r](const MdlMessage *request, const MdlMessage &record) {
                seen.push_back({r, record.code, request != nullptr, request ? request->seqId : 0});
            });
        CResultLoop loop(table.LoopHandler());

        MdlMessage record = Record(kind, code);
        quint32 seq = 0;
        // A response is matched to its request by id, so the request is filed first and the id it
        // is given is copied into the record. The other kinds keep 0, which is also what the
        // handler reports without a request.
        if (kind == MDL_KIND_RESPONSE) {
            MdlMessage request = Record(MDL_KIND_REQUEST, code);
            ctx->AddPending(&request);
            seq = request.seqId;
            record.seqId = seq;
        }
        ctx->PushUiMessage(record);
        // DispatchOne returns 0 when it took a record and 1 when the inbox was empty. It runs the
        // handler on this thread, so seen needs no lock.
        QCOMPARE(loop.DispatchOne(), 0);
        QCOMPARE(ctx->PendingCount(), 0);
        QCOMPARE(ctx->UiMessageCount(), 0);
        if (receiver == MDL_TO_NOBODY) {
            QVERIFY(seen.empty());
            return;
        }
        QCOMPARE(int(seen.size()), 1);
        QCOMPARE(seen[0].receiver, receiver);
        QCOMPARE(seen[0].code, code);
        QCOMPARE(seen[0].hadRequest, kind == MDL_KIND_RESPONSE);
        QCOMPARE(seen[0].requestSeq, seq);

        // The same response again finds nothing pending and is dropped.
        if (kind == MDL_KIND_RESPONSE) {
            ctx->PushUiMessage(record);
            QCOMPARE(loop.DispatchOne(), 0);
            QCOMPARE(int(seen.size()), 1);
        }
    }

    void unmatchedResponseIsDropped()
    {
        CAppContext *ctx = CAppContext::GetInstance();
        int handled = 0;
        CResultDispatch table;
        table.Set(MDL_TO_DEVICE_HANDLE, [&](const MdlMessage *, const MdlMessage &) { ++handled; });
        CResultLoop loop(table.LoopHandler());
        MdlMessage asked = Record(MDL_KIND_REQUEST, 152);
        ctx->AddPending(&asked);
        MdlMessage stray = Record(MDL_KIND_RESPONSE, 152);
        // The code is the same as the pending request's and only the id differs, so this shows
        // that the id alone decides the match.
        stray.seqId = asked.seqId + 7;
        ctx->PushUiMessage(stray);
        QCOMPARE(loop.DispatchOne(), 0);
        QCOMPARE(handled, 0);
        QCOMPARE(loop.Dropped(), 1);
        QCOMPARE(ctx->PendingCount(), 1); // the real request still waits for its answer
        QCOMPARE(loop.DispatchOne(), 1);  // and the inbox is empty
    }

    // Handlers queued to a GUI-thread object run there, with copies, in the
    // order of the inbox, interleaved correctly with the loop-thread ones.
    void guiHandlersRunInInboxOrder()
    {
        CAppContext *ctx = CAppContext::GetInstance();
        // Lives on the test's thread, so handlers queued to it run only when this thread processes
        // its events.
        QObject gui;
        std::mutex lock;
        std::vector<int> order;
        std::atomic<int> wrongThread{0};
        std::atomic<int> loopSide{0};
        QThread *guiThread = QThread::currentThread();
        auto onGui = [&](const MdlMessage *request, const MdlMessage &record) {
            if (QThread::currentThread() != guiThread)
                ++wrongThread;
            // A response must arrive with its own request. A missing or foreign one is counted in
            // wrongThread too, so that one check at the end covers both.
            if (record.kind == MDL_KIND_RESPONSE && (!request || request->code != record.code))
                ++wrongThread;
            std::lock_guard<std::mutex> g(lock);
            order.push_back(record.param[2]);
        };
        CResultDispatch table;
        table.SetQueued(MDL_TO_PLAYBACK_WINDOW, &gui, onGui);
        table.SetQueued(MDL_TO_SIDE_PANEL, &gui, onGui);
        table.SetQueued(MDL_TO_DEVICE_PAGE, &gui, onGui);
        table.Set(MDL_TO_DATA_STORE, [&](const MdlMessage *, const MdlMessage &) {
            if (QThread::currentThread() == guiThread)
                ++wrongThread;
            ++loopSide;
        });
        CResultLoop loop(table.LoopHandler());
        // The records cycle through four kinds, 75 of each: codes 7, 15 and 273 go to the GUI
        // object (225 in all) and code 8 is handled on the loop's thread.
        const int n = 300;
        int expectedGui = 0;
        for (int i = 0; i < n; ++i) {
            MdlMessage m;
            switch (i % 4) {
            case 0: m = Record(MDL_KIND_NOTIFY, 7); break;
            case 1: m = Record(MDL_KIND_NOTIFY, 15); break;
            case 2: m = Record(MDL_KIND_NOTIFY, 8); break;
            default: {
                MdlMessage request = Record(MDL_KIND_REQUEST, 273);
                ctx->AddPending(&request);
                m = Record(MDL_KIND_RESPONSE, 273);
                m.seqId = request.seqId;
            }
            }
            // The index travels in the record, so the order of handling can be compared with the
            // order of pushing. The GUI side sees 0, 1, 3, 4, 5, 7 and so on: gaps, but always
            // rising.
            m.param[2] = i;
            if (i % 4 != 2)
                ++expectedGui;
            ctx->PushUiMessage(m);
        }
        loop.Start();
        // The last record, 299, is a GUI one. Once all 225 GUI calls have run, the loop has
        // therefore passed every code 8 record as well, the last being 298, and loopSide is
        // complete.
        WAIT_COMPARE(int(order.size()), expectedGui);
        loop.Stop();
        QCOMPARE(wrongThread.load(), 0);
        QCOMPARE(loopSide.load(), n / 4);
        for (size_t i = 1; i < order.size(); ++i)
            QVERIFY2(order[i - 1] < order[i], "GUI handlers out of inbox order");
    }

    void queuedHandlerOfAGoneObjectIsDropped()
    {
        CAppContext *ctx = CAppContext::GetInstance();
        int handled = 0;
        CResultDispatch table;
        {
            // The object dies with the inner scope while its call is still queued, as no events
            // are processed in between. Qt discards queued calls to a destroyed receiver.
            QObject page;
            table.SetQueued(MDL_TO_SIDE_PANEL, &page, [&](const MdlMessage *, const MdlMessage &) { ++handled; });
            CResultLoop loop(table.LoopHandler());
            ctx->PushUiMessage(Record(MDL_KIND_NOTIFY, 15));
            QCOMPARE(loop.DispatchOne(), 0);
        }
        // The second case: the table still holds the entry, but the object was gone before the
        // record was dispatched.
        ctx->PushUiMessage(Record(MDL_KIND_NOTIFY, 15));
        CResultLoop loop(table.LoopHandler());
        QCOMPARE(loop.DispatchOne(), 0);
        // Gives a call that was queued by mistake the chance to run, without which handled would
        // be 0 in any case.
        QCoreApplication::processEvents();
        QCOMPARE(handled, 0);
    }

    // Stopping the loop lets the record in hand finish and dispatches no
    // other; the rest stay in the inbox.
    void stopDispatchesOnlyTheRecordInHand()
    {
        CAppContext *ctx = CAppContext::GetInstance();
        // entered tells the test that a record is in hand; release keeps the handler inside it
        // until the test lets go.
        QSemaphore entered, release;
        std::atomic<int> handled{0};
        CResultDispatch table;
        table.Set(MDL_TO_DATA_STORE, [&](const MdlMessage *, const MdlMessage &) {
            entered.release();
            release.acquire();
            ++handled;
        });
        CResultLoop loop(table.LoopHandler());
        for (int i = 0; i < 4; ++i)
            ctx->PushUiMessage(Record(MDL_KIND_NOTIFY, 8));
        loop.Start();
        QVERIFY(entered.tryAcquire(1, 30000));
        // Stop waits for the record in hand, which ends only when this thread releases it, so Stop
        // must be called from another thread.
        std::thread stopper([&] { loop.Stop(); });
        // Stop has raised the flag once the loop can no longer be seen running
        // freely; give the stopper a moment by waiting on its flag.
        WAIT_VERIFY(loop.IsStopping());
        // Released only after the stop flag is up. Earlier, the loop could finish the first record
        // and take the second, which would then wait on a semaphore nobody releases again.
        release.release();
        stopper.join();
        QCOMPARE(handled.load(), 1);
        QCOMPARE(ctx->UiMessageCount(), 3);
    }
};

QTEST_MAIN(TestCommandPath)
#include "tst_commandpath.moc"
