// The devices the live panes are meant to play go first in the login queue: beside thousands of devices that take the
// connection and never answer, that refuse it, and logins that never return, such a device always has an attempt
// under way or due within its own pause (the watch cannot tell it from the silent ones). The login module learns
// them from the pane records as they stand, whatever changed them (a pane opened, closed, moved, a layout restored),
// without waiting for the panes' lock.
#include "loginmdlfixture.h"
#include "loginqueuesite.h"

#include "appcontext.h"
#include "playwndinfo.h"

#include "../statewait.h"

#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <thread>

class TestLoginShown : public QObject, public LoginMdlFixture
{
    Q_OBJECT
private slots:
    void cleanup() { Stop(); }
    void paneDeviceBesideAFailingSite_data();
    void paneDeviceBesideAFailingSite();
    void atMostTheLivePanesDevices();
    void panesAsTheyStand_data();
    void panesAsTheyStand();
    void busyPaneLockIsNotWaitedFor();
};

namespace {

constexpr int kRecorder = 1;
constexpr int kFirstHeld = 1000;
constexpr int kFirstSilent = 5000;
constexpr int kFirstRefusing = 20000;

// How a pane changes before the queue looks.
enum class PaneChange { Opened, Closed, Moved, LayoutRestored };

// The live pane record waits for the device's channel as the device controller leaves it (an open of a device not
// logged in, a failed open, a loss).
void Wait(CPlayWndInfo *pane, int deviceId, int channel)
{
    pane->deviceId = deviceId;
    pane->channel = channel;
    pane->streamType = 1;
    pane->playState = 1;
    pane->state = 1;
    pane->DisplayKind = 1;
    pane->reconnecting = 1;
}

} // namespace

void TestLoginShown::paneDeviceBesideAFailingSite_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("shown");
    QTest::newRow("200 logins that never return") << 200 << true;
    QTest::newRow("no login held") << 0 << true;
    // Its pane closed before its return: it waits its turn in the failing devices' line again.
    QTest::newRow("its pane closed, 200 logins that never return") << 200 << false;
}

// A device a live pane waits for, silent from the start (it takes the connection and answers nothing, and at its
// return answers the login of a connection taken meanwhile: the watch sees it as it sees the silent devices, back or
// not), beside 8,000 devices that take the connection and never answer, 2,000 that refuse it and logins that never
// return: back at 60 s, it is logged in within its failed pause and one login, not a pass of the site later; the
// queue's bounds hold. Once no pane waits for it, it has no such place.
void TestLoginShown::paneDeviceBesideAFailingSite()
{
    QFETCH(int, held);
    QFETCH(bool, shown);
    constexpr int kSilent = 8000;
    constexpr int kRefusing = 2000;
    constexpr qint64 kBack = 60000;
    const CLoginQueue::Limits limits = CLoginQueue::Limits::ForResources(1024, -1);
    Site site([&](int deviceId, qint64 at) -> Outcome {
        if (deviceId >= kFirstHeld && deviceId < kFirstHeld + held)
            return {kNever, -2};
        if (deviceId == kRecorder) {
            if (at >= kBack)
                return {kAnswerMs, 0};
            // A connection it took while silent is answered at its return.
            if (at + kSdkTimeOutMs > kBack)
                return {int(kBack - at) + kAnswerMs, 0};
            return AwayAttempt(true);
        }
        return AwayAttempt(deviceId < kFirstRefusing);
    });
    site.queue = CLoginQueue(limits);
    site.tickMs = 50;
    site.Watching([&](int deviceId, qint64) {
        return deviceId >= kFirstRefusing ? CWatchSchedule::Refused : CWatchSchedule::Taken;
    });
    site.Add(kRecorder);
    for (int i = 0; i < held; ++i)
        site.Add(kFirstHeld + i);
    for (int i = 0; i < kSilent; ++i)
        site.Add(kFirstSilent + i);
    for (int i = 0; i < kRefusing; ++i)
        site.Add(kFirstRefusing + i);
    site.queue.SetShown({kRecorder});
    site.RunUntil(kBack / 2);
    if (!shown)
        site.queue.SetShown({});
    site.RunUntil(kBack);
    QVERIFY(!site.loggedIn.count(kRecorder));
    const qint64 bound = CLoginQueue::FailedPauseMs + kAnswerMs + 2 * site.tickMs;
    const qint64 took = site.UntilLoggedIn(kRecorder, 120000);
    qInfo("%d logins held, %d of them hung at the return; the recorder logged in %lld ms after its return (bound %lld "
          "ms), tried %d times; %d attempts under way at most", held, site.queue.Hung(site.now),
          static_cast<long long>(took), static_cast<long long>(bound), site.tries[kRecorder], site.mostUnderWay);
    if (shown)
        QVERIFY2(took >= 0 && took <= bound, qPrintable(QStringLiteral("%1 ms").arg(took)));
    else
        QVERIFY2(took < 0 || took > bound, qPrintable(QStringLiteral("%1 ms").arg(took)));
    QVERIFY(site.mostUnderWay <= limits.places + limits.hung);
    QVERIFY(site.MostStartsInASlidingSecond() <= CLoginQueue::LoginsPerSecond);
}

// More devices than the live panes hold are never ranked so: a caller's mistake cannot make the whole site the user's.
void TestLoginShown::atMostTheLivePanesDevices()
{
    CLoginQueue q;
    std::vector<int> many;
    for (int id = 1; id <= 3 * CLoginQueue::MaxShown; ++id)
        many.push_back(id);
    q.SetShown(many);
    int shown = 0;
    for (int id : many)
        shown += q.Shown(id);
    QCOMPARE(shown, int(CLoginQueue::MaxShown));
    q.SetShown({7});
    QVERIFY(q.Shown(7) && !q.Shown(1));
}

void TestLoginShown::panesAsTheyStand_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("first");
    QTest::newRow("its pane stays open") << int(PaneChange::Opened) << 15;
    QTest::newRow("its pane closed") << int(PaneChange::Closed) << 11;
    QTest::newRow("its pane moved onto another") << int(PaneChange::Moved) << 15;
    QTest::newRow("a layout restored: another device in every pane") << int(PaneChange::LayoutRestored) << 13;
}

// Five failing devices queued in the list's order, one login thread. A live pane waited for device 15 when the queue
// last looked; then the panes change: the first attempt goes to the device a live pane waits for as the records
// stand now, whatever changed them, or to the list's first when none does.
void TestLoginShown::panesAsTheyStand()
{
    QFETCH(int, change);
    QFETCH(int, first);
    QList<TestDevice> devices;
    for (int id = 11; id <= 15; ++id) {
        TestDevice d{id, 0, "127.0.0." + QByteArray::number(id)};
        d.password = "bad";
        devices.append(d);
    }
    Start({0}, devices, 1);
    CAppContext *ctx = CAppContext::GetInstance();
    {
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        Wait(ctx->GetLivePane(3), 15, 1);
    }
    QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 0); // nothing queued yet: the panes read all the same
    QVERIFY(m_run->login->QueueShows(15));
    for (int id = 11; id <= 15; ++id) {
        MdlMessage added = Notify(203, id);
        m_run->hub->PostRequest(&added);
    }
    m_run->hub->Pump();
    m_run->kit->Adapter(0).TakeJournal();
    {
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        switch (PaneChange(change)) {
        case PaneChange::Opened:
            break;
        case PaneChange::Closed:
            ctx->GetLivePane(3)->ResetPane();
            break;
        case PaneChange::Moved:
            // Dragged onto pane 8: the record's state goes with it, the old pane is empty.
            ctx->GetLivePane(8)->CopyState(*ctx->GetLivePane(3));
            ctx->GetLivePane(3)->ResetPane();
            break;
        case PaneChange::LayoutRestored:
            for (int pane = 0; pane < CAppContext::LivePaneCount; ++pane) {
                ctx->GetLivePane(pane)->ResetPane();
                Wait(ctx->GetLivePane(pane), 13, pane % 2);
            }
            break;
        }
    }
    QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 1);
    WAIT_VERIFY(m_run->login->LoginsUnderWay() == 0);
    const QList<QByteArray> journal = m_run->kit->Adapter(0).TakeJournal();
    QVERIFY(!journal.isEmpty());
    const QByteArray expected = "login 127.0.0." + QByteArray::number(first) + ' ';
    QVERIFY2(journal.front().startsWith(expected), journal.front().constData());
}

// The queue's thread never waits on the panes' lock (the window's thread or the result loop may hold it): with it
// held, a pass goes on with what the queue read before; the next pass with the lock free reads the panes again.
void TestLoginShown::busyPaneLockIsNotWaitedFor()
{
    constexpr int kShown = 12;
    TestDevice refusing{11, 0, "127.0.0.11"};
    refusing.password = "bad";
    TestDevice shownDevice{kShown, 0, "127.0.0.12"};
    shownDevice.password = "bad";
    Start({0}, {refusing, shownDevice}, 1);
    CAppContext *ctx = CAppContext::GetInstance();
    {
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        Wait(ctx->GetLivePane(5), kShown, 0);
    }
    QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 0); // nothing queued yet: the panes read all the same
    QVERIFY(m_run->login->QueueShows(kShown));

    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool passDone = false;
    bool gaveUp = false;
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> panes(*ctx->PaneMutex());
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        // Let go once the pass is over, or at the tests' bound (the pass waited for this lock: the check fails).
        gaveUp = !cv.wait_for(lock, std::chrono::milliseconds(StateWait::kMs), [&] { return passDone; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return held; });
    }
    // The pane closed meanwhile is not seen while the lock is busy: the queue goes on with what it read.
    ctx->GetLivePane(5)->ResetPane();
    for (int id : {11, kShown}) {
        MdlMessage added = Notify(203, id);
        m_run->hub->PostRequest(&added);
    }
    m_run->hub->Pump();
    m_run->kit->Adapter(0).TakeJournal();
    QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 1);
    {
        std::lock_guard<std::mutex> lock(m);
        passDone = true;
    }
    cv.notify_all();
    holder.join();
    QVERIFY(!gaveUp);
    QVERIFY(m_run->login->QueueShows(kShown));
    WAIT_VERIFY(m_run->login->LoginsUnderWay() == 0);
    const QList<QByteArray> journal = m_run->kit->Adapter(0).TakeJournal();
    QVERIFY(!journal.isEmpty());
    QVERIFY2(journal.front().startsWith("login 127.0.0.12 "), journal.front().constData());
    // The lock free again: the closed pane is seen.
    m_run->login->StartDueLogins(m_steadyMs);
    QVERIFY(!m_run->login->QueueShows(kShown));
    WAIT_VERIFY(m_run->login->LoginsUnderWay() == 0);
}

QTEST_GUILESS_MAIN(TestLoginShown)
#include "tst_loginshown.moc"
