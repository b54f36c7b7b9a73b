/*
 * Checks how CLogicMdl and its modules route, answer, drop and fan out MdlMessage records, and how
 * answers get back through CAppContext and CResultLoop. Some tests run a hub with its threads,
 * post requests and poll a Collector that the hub's callback fills. Others use ManualHub,
 * ProbeModule or Sink and drive the passes themselves, so that queues can be inspected between
 * steps. The sequence id pairs an answer with the request that caused it. The trace list and the
 * context singleton outlive a single test, so startAndStopOrder clears the first and cleanup
 * releases the second.
 */
#include "appcontext.h"
#include "commandpost.h"
#include "logicmdl.h"
#include "processbase.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <mutex>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/resource.h>
#include <vector>

namespace {

// Collects what the hub hands to the user interface.
struct Collector
{
    // Guards records: with a threaded hub the callback appends while the test thread is polling.
    std::mutex mutex;
    QList<MdlMessage> records;

    // Static because the hub takes a plain function and a user pointer; user must be the Collector
    // itself. The record is copied under the lock, so nothing here depends on the hub's buffer
    // after the return.
    static int Callback(MdlMessage *record, void *user)
    {
        auto *self = static_cast<Collector *>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->records.append(*record);
        return 0;
    }
    // Returns a copy and leaves the list as it is, so counts are cumulative: after three answers
    // each call returns all three, not the new ones.
    QList<MdlMessage> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return records;
    }
    // Polls every 2 ms and runs the condition on a copy, outside the lock, so a slow condition
    // does not hold up the callback. After the time is up the condition is checked once more, and
    // that result is returned.
    bool WaitFor(std::function<bool(const QList<MdlMessage> &)> done, int ms = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (done(Take()))
                return true;
            QThread::msleep(2);
        }
        return done(Take());
    }
};

// A hub whose threads are never started: the test drives every pass.
class ManualHub : public CLogicMdl
{
public:
    // With no threads running, a posted record stays in its queue until the test calls
    // ProcessOneMsg.
    ManualHub() : CLogicMdl(NoThreads{}) {}
};

// A module whose handlers are observed.
class ProbeModule : public CProcessBase
{
public:
    ProbeModule(CLogicMdl *hub, int requestResult)
        : CProcessBase(hub, false, 9), m_requestResult(requestResult) {}
    // A running thread is stopped here, while the overridden handlers still exist; once this
    // destructor is over, virtual calls would no longer reach them.
    ~ProbeModule() override
    {
        if (isRunning())
            Stop(-1);
    }
    // Plain integers suffice because the tests call ProcessOneMsg on their own thread and do not
    // start this module's.
    int requests = 0, notifies = 0, responses = 0;
    MdlMessage lastResponse{}, lastRequest{};

protected:
    int HandleRequest(const MdlMessage &) override
    {
        ++requests;
        return m_requestResult;
    }
    int HandleNotify(const MdlMessage &) override
    {
        ++notifies;
        return -1; // ignored: notifications are never answered
    }
    // Keeps copies of both records, so a test can check that the answer was paired with the right
    // filed request.
    int HandleResponse(const MdlMessage &response, const MdlMessage &request) override
    {
        ++responses;
        lastResponse = response;
        lastRequest = request;
        return 0;
    }

private:
    int m_requestResult;
};

// A bare receiver: only its queue is looked at.
class Sink : public CProcessBase
{
public:
    Sink() : CProcessBase(nullptr, false, 8) {}
};

// Builds a request with recognisable contents, which unhandledRequestAnsweredOnce looks for in the
// answer. Source and destination stay zero; a test that bypasses PostRequest fills them in itself.
MdlMessage Request(int code, quint32 seq = 0, int parkId = 0)
{
    MdlMessage m = MdlZeroed();
    m.code = code;
    m.kind = MDL_KIND_REQUEST;
    m.seqId = seq;
    m.parkId = parkId;
    m.param[0] = 3;
    m.param[MDL_PARAM_DEVICE] = 42;
    MdlSetText(m.text1, "text one");
    return m;
}

// Global because the trace hook is a plain function without a user pointer; the mutex is there
// because events can come from more than one thread.
QList<QPair<int, int>> g_trace;
std::mutex g_traceMutex;
void TraceHook(int moduleId, CProcessBase::TraceEvent event)
{
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_trace.append(qMakePair(moduleId, int(event)));
}

} // namespace

// Qt Test runs the private slots in the order declared, calls cleanup after each test, and feeds a
// test from the slot of the same name ending in _data, one run per row.
class TestHub : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void layout();
    void rangeTable_data();
    void rangeTable();
    void routedToModules_data();
    void routedToModules();
    void unhandledRequestAnsweredOnce();
    void moduleResponseMatching();
    void sendWithoutTarget();
    void parkedRequests();
    void notificationLeavesNothingPending();
    void deviceGoneFansOut();
    void hubRequestNeverAnswered();
    void uiRecordWithoutCallbackIsLost();
    void startAndStopOrder();
    void queuedAtStopGetNoAnswer();
    void idleThreadsWakeForWork();
    void roundTripsFromSeveralThreads();
    void resultLoopDropsDuplicates();
    void receiverTable_data();
    void receiverTable();

private:
    // The folder lives as long as the test object, so it is still there when the last cleanup
    // releases the context.
    QTemporaryDir m_dir;
};

void TestHub::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY(m_dir.isValid());
    QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
    // Set before any test asks for the context, so that the program folder lies inside the
    // temporary one.
    CAppContext::SetProgramFolder(m_dir.path() + QStringLiteral("/bin"));
}

// Runs after a failed test too. A failed check returns from the test at once, so a hook or context
// it had set up would otherwise leak into the next test.
void TestHub::cleanup()
{
    CAppContext::ReleaseInstance();
    CProcessBase::SetTraceHook(nullptr);
}

void TestHub::layout()
{
    // The byte positions other parts of the program and peers rely on.
    MdlMessage m = MdlZeroed();
    // The three values end in different low bytes (04, 0D, 44), so a byte found at the wrong place
    // cannot pass for another field's.
    m.seqId = 0x01020304;
    m.parkId = 0x0A0B0C0D;
    m.param[6] = 0x11223344;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&m);
    QCOMPARE(int(bytes[8]), 0x04); // little-endian
    // param[6] at byte 40 puts param[0] at 40 - 6 * 4 = 16.
    QCOMPARE(int(bytes[40]), 0x44);
    QCOMPARE(int(bytes[568]), 0x0D);
    QCOMPARE(int(sizeof(MdlMessage)), 580);
    // Text that is too long is cut, not refused: of 300 characters 255 are read back.
    MdlSetText(m.text2, QByteArray(300, 'a'));
    QCOMPARE(MdlText(m.text2).size(), 255);
}

void TestHub::rangeTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("module");
    // Each module's range is probed at its first and last code and just outside. Module 1, for
    // instance, takes 152 to 199, while 151 and 200 belong to no module and give 0, as do -1 and
    // 0.
    const int table[][2] = {{101, 0}, {150, 0}, {151, 0}, {152, 1}, {199, 1}, {200, 0}, {201, 0}, {202, 7},
                            {249, 7}, {250, 0}, {251, 0}, {252, 4}, {349, 4}, {350, 0}, {351, 0}, {352, 2},
                            {399, 2}, {400, 0}, {401, 0}, {402, 3}, {499, 3}, {500, 0}, {-1, 0}, {0, 0}};
    for (const auto &row : table)
        QTest::newRow(qPrintable(QString::number(row[0]))) << row[0] << row[1];
}

void TestHub::rangeTable()
{
    QFETCH(int, code);
    QFETCH(int, module);
    QCOMPARE(MdlModuleForCode(code), module);
}

void TestHub::routedToModules_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("module"); // 0: the hub keeps it and never answers
    const int table[][2] = {{151, 0}, {152, 1}, {199, 1}, {200, 0}, {202, 7}, {249, 7}, {250, 0}, {252, 4},
                            {349, 4}, {350, 0}, {352, 2}, {399, 2}, {400, 0}, {402, 3}, {499, 3}, {500, 0}};
    for (const auto &row : table)
        QTest::newRow(qPrintable(QString::number(row[0]))) << row[0] << row[1];
}

void TestHub::routedToModules()
{
    QFETCH(int, code);
    QFETCH(int, module);
    // Through the running hub: the shells answer what reaches them with -1,
    // from their own module id.
    CLogicMdl hub;
    Collector ui;
    hub.SetUiCallback(&Collector::Callback, &ui);
    // The id is 1000 plus the code, 1152 for code 152, so it cannot be mistaken for the sentinel's
    // id 1.
    MdlMessage req = Request(code, 1000 + quint32(code));
    hub.PostRequest(&req);
    // A sentinel posted after it: once its answer is back, the hub has long
    // handled the record under test.
    MdlMessage sentinel = Request(152, 1);
    hub.PostRequest(&sentinel);
    QVERIFY(ui.WaitFor([&](const QList<MdlMessage> &r) {
        // Two answers are due when a module takes the code, otherwise the sentinel's alone. The
        // count is awaited, not an order, because two modules may answer in either order.
        int expected = module ? 2 : 1;
        return r.size() >= expected;
    }));
    QList<MdlMessage> answers;
    for (const MdlMessage &r : ui.Take())
        if (r.seqId == req.seqId)
            answers << r;
    if (module == 0) {
        QCOMPARE(answers.size(), 0);
    } else {
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers[0].srcModule, module);
        QCOMPARE(answers[0].dstModule, int(MDL_MODULE_UI));
    }
}

void TestHub::unhandledRequestAnsweredOnce()
{
    CLogicMdl hub;
    Collector ui;
    hub.SetUiCallback(&Collector::Callback, &ui);
    MdlMessage req = Request(271, 77, 5); // in the configuration module's range, no handler yet
    // A negative value in a parameter the request builder leaves at zero, to see that it comes
    // back unchanged.
    req.param[9] = -9;
    hub.PostRequest(&req);
    MdlMessage sentinel = Request(402, 78);
    hub.PostRequest(&sentinel);
    QVERIFY(ui.WaitFor([](const QList<MdlMessage> &r) { return r.size() >= 2; }));
    QThread::msleep(50); // room for a stray second answer to show up
    QList<MdlMessage> answers;
    for (const MdlMessage &r : ui.Take())
        if (r.seqId == 77)
            answers << r;
    QCOMPARE(answers.size(), 1);
    // The answer repeats the request's code, park id, parameters and text; the kind becomes
    // response, the result is -1, and the source names the module that turned it down.
    const MdlMessage &a = answers[0];
    QCOMPARE(a.kind, int(MDL_KIND_RESPONSE));
    QCOMPARE(a.result, -1);
    QCOMPARE(a.code, 271);
    QCOMPARE(a.parkId, 5);
    QCOMPARE(a.param[0], 3);
    QCOMPARE(a.param[6], 42);
    QCOMPARE(a.param[9], -9);
    QCOMPARE(MdlText(a.text1), QByteArray("text one"));
    QCOMPARE(a.srcModule, int(MDL_MODULE_CONFIG));
    QCOMPARE(a.dstModule, int(MDL_MODULE_UI));
}

void TestHub::moduleResponseMatching()
{
    // Neither object has a hub or a running thread, so what is sent to the peer stays in its queue
    // and each pass is made by hand.
    Sink peer;
    ProbeModule module(nullptr, -1);
    MdlMessage req = Request(202);
    req.srcModule = 9;
    req.dstModule = 8;
    req.parkId = 4;
    // Sending writes the new id into the caller's record, files the request as sent, and queues it
    // with the peer. The answer is matched against that filed request below.
    QCOMPARE(module.SendMsg(&req, &peer), 0);
    QCOMPARE(req.seqId, 1u); // the module's first id
    QCOMPARE(module.SentCount(), 1);
    QCOMPARE(peer.QueueSize(), 1);
    QCOMPARE(peer.QueuedRecords().first().seqId, 1u);

    MdlMessage resp = MdlZeroed();
    // The answer swaps the two ends (9 to 8 becomes 8 to 9) and keeps the park id.
    CProcessBase::MakeResponse(req, &resp, 0);
    QCOMPARE(resp.srcModule, 8);
    QCOMPARE(resp.dstModule, 9);
    QCOMPARE(resp.parkId, 4);
    module.PushMsg(resp);
    QCOMPARE(module.ProcessOneMsg(), 0);
    QCOMPARE(module.responses, 1);
    QCOMPARE(module.lastRequest.parkId, 4);
    QCOMPARE(module.lastResponse.kind, int(MDL_KIND_RESPONSE));

    // The same answer again, and one nobody asked for: both dropped.
    module.PushMsg(resp);
    // The first answer used up the filed request, so a repeat with id 1 finds no more to match
    // than the unknown id 999 does.
    resp.seqId = 999;
    module.PushMsg(resp);
    // A dropped answer still counts as a processed record and gives 0; 1 means that the queue was
    // empty.
    QCOMPARE(module.ProcessOneMsg(), 0);
    QCOMPARE(module.ProcessOneMsg(), 0);
    QCOMPARE(module.responses, 1);
    QCOMPARE(module.ProcessOneMsg(), 1); // empty now

    // A notification whose handler fails produces nothing.
    MdlMessage note = Request(160);
    note.kind = MDL_KIND_NOTIFY;
    module.PushMsg(note);
    module.ProcessOneMsg();
    QCOMPARE(module.notifies, 1);
    // Still just the request sent at the start: the failed handler sent nothing to the peer.
    QCOMPARE(peer.QueueSize(), 1);
    // Records of other kinds are ignored.
    note.kind = 7;
    module.PushMsg(note);
    module.ProcessOneMsg();
    QCOMPARE(module.notifies, 1);
    QCOMPARE(module.requests, 0);
}

void TestHub::sendWithoutTarget()
{
    ProbeModule module(nullptr, 0);
    MdlMessage req = Request(202);
    // With neither a hub nor a peer there is no target. The send fails before an id is given or
    // the request is filed, so the caller's record is unchanged.
    QCOMPARE(module.SendMsg(&req), -1);
    QCOMPARE(module.SentCount(), 0);
    QCOMPARE(req.seqId, 0u);
}

void TestHub::parkedRequests()
{
    ProbeModule module(nullptr, 0);
    // Park ids count up from 1 and do not depend on the sequence ids 5 and 6.
    const int a = module.ParkRequest(Request(261, 5));
    const int b = module.ParkRequest(Request(402, 6));
    QCOMPARE(a, 1);
    QCOMPARE(b, 2);
    MdlMessage out = MdlZeroed();
    QCOMPARE(module.TakeParkedRequest(b, &out), 0);
    QCOMPARE(out.code, 402);
    // Reset so that a write by the failing call would show: a park id can be taken once, and a
    // second try must leave the output alone.
    out.code = 0;
    QCOMPARE(module.TakeParkedRequest(b, &out), -1);
    QCOMPARE(out.code, 0);
    QCOMPARE(module.ParkedCount(), 1);
}

void TestHub::notificationLeavesNothingPending()
{
    CAppContext *ctx = CAppContext::GetInstance();
    CCommandPost::ConnectHub(ctx);
    MdlMessage note = Request(161, 55); // the live module answers no 161
    note.kind = MDL_KIND_NOTIFY;
    // A preset value, so that the 55 checked below can only have been written by PostCommand.
    quint32 seq = 1234;
    QCOMPARE(CCommandPost::PostCommand(note, &seq), 0);
    QCOMPARE(seq, 55u); // not filed: it goes out with its sender's id
    QCOMPARE(ctx->PendingCount(), 0);

    const MdlMessage req = Request(152);
    // A request, unlike the notification, gets a new id. It is handed back through seq, since the
    // record passed in is const, and is the key for TakePending later.
    QCOMPARE(CCommandPost::PostCommand(req, &seq), 0);
    QVERIFY(seq != 0);
    QCOMPARE(req.seqId, 0u); // a const record stays as it was
    // The answer may already be queued when the wait begins, so a non-empty queue counts as
    // success too.
    QVERIFY(ctx->WaitUiMessage(30000) || ctx->UiMessageCount() > 0);
    // The answer to the request arrives; the notification brings nothing.
    QElapsedTimer t;
    t.start();
    while (ctx->UiMessageCount() < 1 && t.elapsed() < 30000)
        QThread::msleep(2);
    MdlMessage out;
    QCOMPARE(ctx->PopUiMessage(&out), 0);
    QCOMPARE(out.seqId, seq);
    QCOMPARE(ctx->TakePending(seq, &out), 0);
    QCOMPARE(ctx->PendingCount(), 0);
    // Once the hub is released no further record can come from it, so an empty queue now proves
    // that the notification brought no answer.
    ctx->ReleaseLogicMdl();
    QCOMPARE(ctx->PopUiMessage(&out), -1);
}

void TestHub::deviceGoneFansOut()
{
    // The modules' threads must not run here: they would take the forwarded records before the
    // test could look at them.
    ManualHub hub;
    MdlMessage note = MdlZeroed();
    note.code = 101;
    note.kind = MDL_KIND_NOTIFY;
    note.param[MDL_PARAM_DEVICE] = 7;
    hub.PostRequest(&note);
    QCOMPARE(hub.QueueSize(), 1);
    // PostRequest fills in the destination: 101 lies in no module's range, so the record is
    // addressed to the hub itself.
    QCOMPARE(hub.QueuedRecords().first().dstModule, int(MDL_MODULE_HUB));
    QCOMPARE(hub.ProcessOneMsg(), 0);

    const QList<MdlMessage> live = hub.Module(MDL_MODULE_LIVE)->QueuedRecords();
    const QList<MdlMessage> talk = hub.Module(MDL_MODULE_TALK)->QueuedRecords();
    QCOMPARE(live.size(), 1);
    QCOMPARE(talk.size(), 1);
    // One notification 101 becomes 171 for the live module and 354 for the talk module, both
    // carrying the device number 7. Their id stays 0, as no answer is awaited.
    QCOMPARE(live[0].code, 171);
    QCOMPARE(talk[0].code, 354);
    for (const MdlMessage &m : {live[0], talk[0]}) {
        QCOMPARE(m.kind, int(MDL_KIND_NOTIFY));
        QCOMPARE(m.srcModule, int(MDL_MODULE_HUB));
        QCOMPARE(m.param[MDL_PARAM_DEVICE], 7);
        QCOMPARE(m.seqId, 0u);
    }
    QCOMPARE(live[0].dstModule, int(MDL_MODULE_LIVE));
    QCOMPARE(talk[0].dstModule, int(MDL_MODULE_TALK));
    for (int id : {int(MDL_MODULE_PLAYBACK), int(MDL_MODULE_CONFIG), int(MDL_MODULE_LOGIN)})
        QCOMPARE(hub.Module(id)->QueueSize(), 0);
    QCOMPARE(hub.QueueSize(), 0); // nothing went back through the hub's own queue
}

void TestHub::hubRequestNeverAnswered()
{
    ManualHub hub;
    Collector ui;
    hub.SetUiCallback(&Collector::Callback, &ui);
    // The same code as in deviceGoneFansOut, but the kind differs: as a request it must reach no
    // module and bring no answer.
    MdlMessage req = Request(101, 9); // a request, not the notification
    hub.PostRequest(&req);
    QCOMPARE(hub.ProcessOneMsg(), 0);
    for (int id : {1, 2, 3, 4, 7})
        QCOMPARE(hub.Module(id)->QueueSize(), 0);
    QCOMPARE(hub.QueueSize(), 0);
    QCOMPARE(ui.Take().size(), 0);
}

void TestHub::uiRecordWithoutCallbackIsLost()
{
    ManualHub hub;
    MdlMessage resp = Request(152, 3);
    resp.kind = MDL_KIND_RESPONSE;
    resp.srcModule = 1;
    resp.dstModule = MDL_MODULE_UI;
    // Pushed straight into the hub's queue, because PostRequest would choose the destination by
    // the code.
    hub.PushMsg(resp);
    QCOMPARE(hub.ProcessOneMsg(), 0); // dropped quietly
    Collector ui;
    hub.SetUiCallback(&Collector::Callback, &ui);
    // Marks the second record. One record with 555 shows that the first was lost, not kept until a
    // callback was set.
    resp.param[5] = 555;
    hub.PushMsg(resp);
    hub.ProcessOneMsg();
    const QList<MdlMessage> got = ui.Take();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].param[5], 555);
    QCOMPARE(got[0].srcModule, 1); // all 580 bytes reach the callback
    QCOMPARE(got[0].dstModule, int(MDL_MODULE_UI));
}

void TestHub::startAndStopOrder()
{
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_trace.clear();
    }
    // Set before the context creates the hub, as the modules' start events would otherwise be
    // missed.
    CProcessBase::SetTraceHook(&TraceHook);
    CAppContext *ctx = CAppContext::GetInstance();
    ctx->GetLogicMdl();
    ctx->ReleaseLogicMdl();
    CProcessBase::SetTraceHook(nullptr);
    QList<QPair<int, int>> trace;
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        trace = g_trace;
    }
    // Picks the module ids of one event kind in the order they were recorded; the order between
    // different kinds is not checked.
    auto ids = [&](CProcessBase::TraceEvent ev) {
        QList<int> out;
        for (const auto &e : trace)
            if (e.second == int(ev))
                out << e.first;
        return out;
    };
    // The modules start before the hub (0), and below the hub stops before them, so whatever the
    // hub's thread passes on finds its receiver running.
    QCOMPARE(ids(CProcessBase::TraceStart), QList<int>({1, 7, 4, 2, 3, 0}));
    // Each module reports its stop once more from its own destructor only if
    // it were still running; here every stop comes from the hub, in order.
    QCOMPARE(ids(CProcessBase::TraceStop), QList<int>({0, 1, 7, 4, 2, 3}));
    // Destruction does not follow the stop order: module 7 stops third but is destroyed after 3.
    // The hub itself comes last.
    QCOMPARE(ids(CProcessBase::TraceDestroy), QList<int>({1, 4, 2, 3, 7, 0}));
}

void TestHub::queuedAtStopGetNoAnswer()
{
    // Declared outside the block, so it can still be read after the hub is destroyed; an answer
    // sent during destruction would show up too.
    Collector ui;
    {
        CLogicMdl hub;
        hub.SetUiCallback(&Collector::Callback, &ui);
        QVERIFY(hub.Stop(-1)); // the hub thread ends; the modules still run
        for (quint32 i = 1; i <= 20; ++i) {
            // The codes run through 152, 153 and 154, all in module 1's range, and that module is
            // still running: only the stopped hub thread keeps them from being answered.
            MdlMessage req = Request(152 + int(i % 3), i);
            hub.PostRequest(&req);
        }
        QCOMPARE(hub.QueueSize(), 20);
    }
    QCOMPARE(ui.Take().size(), 0);

    // Records queued on a module whose thread has stopped are discarded with
    // it. The same request reaches the user interface while the module runs,
    // so the check below would see an answer that slipped through.
    Collector answers;
    {
        CLogicMdl hub;
        hub.SetUiCallback(&Collector::Callback, &answers);
        CProcessBase *login = hub.Module(MDL_MODULE_LOGIN);
        auto loginRequest = [](quint32 seq) {
            // PushMsg skips the routing that PostRequest does, so both ends are filled in by hand;
            // the answer finds its way to the user interface by them.
            MdlMessage m = Request(202, seq); // a device that is not in the store: answered -1
            m.srcModule = MDL_MODULE_UI;
            m.dstModule = MDL_MODULE_LOGIN;
            return m;
        };
        login->PushMsg(loginRequest(100));
        QVERIFY(answers.WaitFor([](const QList<MdlMessage> &got) { return got.size() == 1; }));
        QCOMPARE(answers.Take()[0].result, -1);
        // Only this module is stopped. The hub still runs and would deliver an answer if one were
        // made.
        QVERIFY(login->Stop(-1));
        for (quint32 i = 1; i <= 5; ++i)
            login->PushMsg(loginRequest(i));
        QCOMPARE(login->QueueSize(), 5);
    }
    // The one answer is that to request 100, received while the module ran; requests 1 to 5 went
    // with the module.
    QCOMPARE(answers.Take().size(), 1);
}

void TestHub::idleThreadsWakeForWork()
{
    // Idle threads sleep on a condition: a record posted to an idle hub is
    // answered long before a polling interval of many seconds could explain,
    // and repeatedly so.
    CLogicMdl hub;
    Collector ui;
    hub.SetUiCallback(&Collector::Callback, &ui);
    QThread::msleep(50); // everything idle
    for (quint32 i = 1; i <= 20; ++i) {
        MdlMessage req = Request(402, i);
        hub.PostRequest(&req);
        // The collector keeps old answers, so the i-th round waits for i records in all.
        QVERIFY(ui.WaitFor([i](const QList<MdlMessage> &r) { return r.size() >= int(i); }, 30000));
        // Gives the threads time to go back to sleep, so that the next post has to wake them
        // again.
        QThread::msleep(15);
    }
    QVERIFY(hub.isRunning());
    for (int id : {1, 2, 3, 4, 7})
        QVERIFY(hub.Module(id)->isRunning());

    // Six idle threads for a second cost next to no processor time; a
    // polling or spinning loop would burn a large part of that second.
    auto cpuMs = [] {
        // User and system time of the whole process in milliseconds: 0 s and 250000 microseconds
        // give 250. Other threads of the process count as well.
        rusage u;
        getrusage(RUSAGE_SELF, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    };
    const double before = cpuMs();
    QThread::msleep(1000);
    const double used = cpuMs() - before;
    QVERIFY2(used < 300.0, qPrintable(QStringLiteral("idle hub used %1 ms of CPU").arg(used)));
}

void TestHub::roundTripsFromSeveralThreads()
{
    CAppContext *ctx = CAppContext::GetInstance();
    CCommandPost::ConnectHub(ctx);
    std::mutex mutex;
    QHash<quint32, int> answers;
    std::atomic<int> total{0};
    std::atomic<int> mismatched{0};
    // Called for each record the loop hands on, with the filed request or null when there is none.
    // Id and code must agree, and -1 is the answer expected from every module for these requests.
    CResultLoop loop([&](const MdlMessage *request, const MdlMessage &record) {
        if (!request || request->seqId != record.seqId || request->code != record.code || record.result != -1)
            ++mismatched;
        std::lock_guard<std::mutex> lock(mutex);
        ++answers[record.seqId];
        ++total;
    });
    loop.Start();
    const int threads = 4, perThread = 250;
    // One code for each of the modules 1, 7, 4, 2 and 3.
    const int codes[] = {152, 202, 252, 352, 402};
    std::vector<QThread *> posters;
    for (int t = 0; t < threads; ++t) {
        posters.push_back(QThread::create([&, t] {
            // Each thread starts at a different code: thread 0 with 152, thread 3 with 352. In 250
            // posts it uses each code 50 times, so the modules get requests from several threads
            // at once.
            for (int i = 0; i < perThread; ++i)
                CCommandPost::PostCommand(Request(codes[(t + i) % 5]));
        }));
        posters.back()->start();
    }
    for (QThread *p : posters) {
        // A QThread must have finished before it is deleted, hence the checked wait.
        QVERIFY(p->wait(60000));
        delete p;
    }
    QElapsedTimer timer;
    timer.start();
    while (total.load() < threads * perThread && timer.elapsed() < 60000)
        QThread::msleep(5);
    // The loop has to be stopped before the checks below, which read answers without taking the
    // mutex.
    loop.Stop();
    QCOMPARE(total.load(), threads * perThread);
    QCOMPARE(mismatched.load(), 0);
    // 1000 different ids mean that no two threads were given the same one; the count of 1 for each
    // rules out a second answer.
    QCOMPARE(answers.size(), threads * perThread);
    for (int n : answers)
        QCOMPARE(n, 1);
    QCOMPARE(ctx->PendingCount(), 0);
    QCOMPARE(loop.Dropped(), 0);
}

void TestHub::resultLoopDropsDuplicates()
{
    CAppContext *ctx = CAppContext::GetInstance();
    int handled = 0;
    // The loop is not started; DispatchOne runs the handler on the test's thread, so a plain
    // counter will do.
    CResultLoop loop([&](const MdlMessage *, const MdlMessage &) { ++handled; });
    MdlMessage req = Request(264);
    // Filed before the answer is made, because the answer must carry the id under which the
    // request is pending.
    ctx->AddPending(&req);
    MdlMessage resp = MdlZeroed();
    CProcessBase::MakeResponse(req, &resp, 0);
    ctx->PushUiMessage(resp);
    ctx->PushUiMessage(resp); // a second answer with the same id
    resp.seqId = 4242;        // and one nobody waits for
    ctx->PushUiMessage(resp);
    // A notification needs no pending request, so it is handled although nothing was filed for it.
    MdlMessage note = Request(2);
    note.kind = MDL_KIND_NOTIFY;
    ctx->PushUiMessage(note);
    // Goes on until the queue is empty. Of the four records two are handled and two dropped.
    while (loop.DispatchOne() == 0) {
    }
    QCOMPARE(handled, 2); // the first answer and the notification
    QCOMPARE(loop.Dropped(), 2);
}

void TestHub::receiverTable_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("receiver");
    const int R = MDL_KIND_RESPONSE, N = MDL_KIND_NOTIFY;
    // The receiver depends on kind and code together: code 152 goes to the device handle as a
    // response but to nobody with kind 0. Codes such as 155, 258 and 407 check that gaps inside a
    // range have no receiver.
    const int rows[][3] = {
        {R, 152, MDL_TO_DEVICE_HANDLE}, {R, 155, MDL_TO_NOBODY}, {R, 159, MDL_TO_DEVICE_HANDLE},
        {R, 202, MDL_TO_DEVICE_HANDLE}, {R, 271, MDL_TO_DEVICE_HANDLE}, {R, 353, MDL_TO_DEVICE_HANDLE},
        {R, 252, MDL_TO_PTZ_PANEL}, {R, 258, MDL_TO_NOBODY}, {R, 261, MDL_TO_PTZ_PANEL},
        {R, 262, MDL_TO_REMOTE_CONFIG}, {R, 264, MDL_TO_CONFIGURE_HANDLE}, {R, 270, MDL_TO_CONFIGURE_HANDLE},
        {R, 272, MDL_TO_CONFIGURE_HANDLE}, {R, 274, MDL_TO_DEVICE_PAGE}, {R, 402, MDL_TO_PLAYBACK_WINDOW},
        {R, 407, MDL_TO_NOBODY}, {R, 408, MDL_TO_PLAYBACK_WINDOW}, {R, 101, MDL_TO_NOBODY},
        {N, 1, MDL_TO_DEVICE_HANDLE}, {N, 2, MDL_TO_ALARM_HANDLE}, {N, 7, MDL_TO_PLAYBACK_WINDOW},
        {N, 9, MDL_TO_DEVICE_PAGE}, {N, 13, MDL_TO_MAIN_WINDOW}, {N, 14, MDL_TO_DEVICE_HANDLE},
        {N, 8, MDL_TO_DATA_STORE}, {N, 12, MDL_TO_MAIN_WINDOW}, {N, 15, MDL_TO_SIDE_PANEL},
        {N, 16, MDL_TO_DEVICE_HANDLE}, {N, 17, MDL_TO_NOBODY}, {0, 152, MDL_TO_NOBODY}};
    // The row is named kind/code, so a failure shows which pair was looked up.
    for (const auto &r : rows)
        QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(r[0]).arg(r[1]))) << r[0] << r[1] << r[2];
}

void TestHub::receiverTable()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(int, receiver);
    QCOMPARE(int(MdlReceiverFor(kind, code)), receiver);
}

// Runs on a core application without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestHub)
#include "tst_hub.moc"
