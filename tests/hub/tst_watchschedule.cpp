// The address watch's schedule alone, on a fake clock: which address is checked when and for how long, as the watch
// runs it (a check of an address that answers ends after its answer's time, one that does not after its time-out).
// What a site of tens of thousands of addresses costs, how soon a return is seen, and a check's answer that belongs
// to an address no longer watched.
#include "watchschedule.h"

#include <QtTest>

#include <functional>
#include <map>
#include <vector>

namespace {

using Answer = CWatchSchedule::Answer;
constexpr int kTickMs = 5;

// What an address answers a check begun at a moment: the answer, and how long it takes to come (a connect over a
// slow link takes long; an address that does not answer never does).
struct Reply
{
    Answer answer;
    int afterMs;
};

class Watch
{
public:
    using Replying = std::function<Reply(int id, qint64 at)>;
    Watch(const CWatchSchedule::Limits &limits, Replying replying) : schedule(limits), m_replying(std::move(replying))
    {
    }
    void Tick()
    {
        for (auto it = m_checks.begin(); it != m_checks.end();) {
            if (it->second.endsAt > now) {
                ++it;
                continue;
            }
            const int id = it->first;
            const Answer answer = it->second.answer;
            it = m_checks.erase(it);
            Answer before = CWatchSchedule::Unknown;
            if (schedule.End(id, answer, now, &before) && before != answer)
                changes.push_back(Change{id, before, answer, now});
        }
        for (int id : schedule.TakeDue(now)) {
            const int timeOut = schedule.TimeOutMs(id);
            const Reply reply = m_replying(id, now);
            const bool answered = reply.answer != CWatchSchedule::Silent && reply.afterMs <= timeOut;
            m_checks[id] = Check{answered ? now + reply.afterMs : now + timeOut,
                                 answered ? reply.answer : CWatchSchedule::Silent};
            ++checks[id];
            ++begun;
            mostUnderWay = qMax(mostUnderWay, schedule.UnderWay());
            mostLong = qMax(mostLong, schedule.LongUnderWay());
        }
        now += kTickMs;
    }
    void RunUntil(qint64 at)
    {
        while (now < at)
            Tick();
    }
    // Ticks until the address is told taking the connection, at most withinMs; the time it took, or -1.
    qint64 UntilTaken(int id, qint64 withinMs)
    {
        const qint64 from = now;
        changes.clear();
        while (now - from <= withinMs) {
            for (const Change &change : changes)
                if (change.id == id && change.now == CWatchSchedule::Taken)
                    return change.at - from;
            Tick();
        }
        return -1;
    }

    struct Change
    {
        int id;
        Answer before;
        Answer now;
        qint64 at;
    };
    CWatchSchedule schedule;
    qint64 now = 1000;
    std::vector<Change> changes;
    std::map<int, int> checks;
    long long begun = 0;
    int mostUnderWay = 0;
    int mostLong = 0;

private:
    struct Check
    {
        qint64 endsAt;
        Answer answer;
    };
    Replying m_replying;
    std::map<int, Check> m_checks;
};

} // namespace

class TestWatchSchedule : public QObject
{
    Q_OBJECT
private slots:
    void staleCheckNeverCounts_data();
    void staleCheckNeverCounts();
    void paceOfWhatCannotShowAReturn();
    void returnWhereTheNetworkIsGone_data();
    void returnWhereTheNetworkIsGone();
    void slowLinkNoticed_data();
    void slowLinkNoticed();
};

void TestWatchSchedule::staleCheckNeverCounts_data()
{
    QTest::addColumn<bool>("removedFirst");
    QTest::newRow("unwatched, then watched again") << true;
    QTest::newRow("watched at a new address") << false;
}

// A check is under way when its address is unwatched and watched again (or renewed): what that check finds belongs
// to the old address and never counts for the new one, whose own check follows at once; the old check keeps its
// socket counted until it ends.
void TestWatchSchedule::staleCheckNeverCounts()
{
    QFETCH(bool, removedFirst);
    CWatchSchedule schedule;
    schedule.Add(1);
    QCOMPARE(schedule.TakeDue(0), std::vector<int>({1}));
    if (removedFirst) {
        schedule.Remove(1);
        QVERIFY(!schedule.Watched(1));
        schedule.Add(1);
    } else {
        schedule.Add(1, true);
    }
    QVERIFY(schedule.Watched(1));
    QCOMPARE(schedule.WatchedCount(), 1);
    // The old check still holds its socket: no second check of the id begins meanwhile.
    QCOMPARE(schedule.UnderWay(), 1);
    QCOMPARE(schedule.TakeDue(10), std::vector<int>());
    Answer before = CWatchSchedule::Silent;
    QVERIFY(!schedule.End(1, CWatchSchedule::Taken, 20, &before));
    QCOMPARE(schedule.Last(1), CWatchSchedule::Unknown);
    QCOMPARE(schedule.UnderWay(), 0);
    // The new address is checked at once, and its answer counts.
    QCOMPARE(schedule.TakeDue(20), std::vector<int>({1}));
    QVERIFY(schedule.End(1, CWatchSchedule::Refused, 30, &before));
    QCOMPARE(before, CWatchSchedule::Unknown);
    QCOMPARE(schedule.Last(1), CWatchSchedule::Refused);
    // Unwatched for good while a check is under way: its end frees the socket and tells nothing.
    QCOMPARE(schedule.TakeDue(30 + CWatchSchedule::IntervalMs), std::vector<int>({1}));
    schedule.Remove(1);
    QCOMPARE(schedule.WatchedCount(), 0);
    QVERIFY(!schedule.End(1, CWatchSchedule::Taken, 40 + CWatchSchedule::IntervalMs));
    QCOMPARE(schedule.UnderWay(), 0);
    QVERIFY(!schedule.Watched(1));
}

// A site of 8,000 devices that take the connection and never answer a login and 2,000 that refuse, for ten minutes:
// an address that takes the connection (its answer cannot show a return) is checked once every TakenIntervalMs, one
// that refuses once every IntervalMs; the checks a second stay a few hundred.
void TestWatchSchedule::paceOfWhatCannotShowAReturn()
{
    constexpr int kTaking = 8000;
    constexpr int kRefusing = 2000;
    constexpr qint64 kSpanMs = 10 * 60 * 1000;
    Watch watch(CWatchSchedule::Limits::ForResources(1024), [](int id, qint64) {
        return id <= kTaking ? Reply{CWatchSchedule::Taken, 1} : Reply{CWatchSchedule::Refused, 1};
    });
    for (int id = 1; id <= kTaking + kRefusing; ++id)
        watch.schedule.Add(id);
    watch.RunUntil(watch.now + kSpanMs);
    int mostTaking = 0;
    int mostRefusing = 0;
    for (const auto &checked : watch.checks) {
        int &most = checked.first <= kTaking ? mostTaking : mostRefusing;
        most = qMax(most, checked.second);
    }
    const double perSecond = watch.begun * 1000.0 / kSpanMs;
    qInfo("%d taking, %d refusing, %lld s: %.0f checks a second; an address taking checked %d times at most, one "
          "refusing %d times",
          kTaking, kRefusing, kSpanMs / 1000, perSecond, mostTaking, mostRefusing);
    QVERIFY2(mostTaking <= int(kSpanMs / CWatchSchedule::TakenIntervalMs) + 1, qPrintable(QString::number(mostTaking)));
    QVERIFY2(mostRefusing <= int(kSpanMs / CWatchSchedule::IntervalMs) + 1, qPrintable(QString::number(mostRefusing)));
    // 8,000 a minute and 2,000 every 3 s: about 800 a second, of which about 130 to those that take the connection.
    QVERIFY2(perSecond <= kTaking * 1000.0 / CWatchSchedule::TakenIntervalMs + kRefusing * 1000.0 / CWatchSchedule::IntervalMs + 10,
             qPrintable(QString::number(perSecond)));
}

void TestWatchSchedule::returnWhereTheNetworkIsGone_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("files");
    QTest::newRow("10,000 at 1,024 files") << 10000 << 1024;
    QTest::newRow("40,000 at 1,024 files") << 40000 << 1024;
    QTest::newRow("40,000 at 4,096 files") << 40000 << 4096;
}

// Every address silent (the network gone, every connect waits out its time-out); one device comes back after 11
// minutes, just after a check of its address began: its address is seen taking the connection within 30 s (the
// round), however many addresses there are up to 40,000, within the sockets of the open-file share.
void TestWatchSchedule::returnWhereTheNetworkIsGone()
{
    QFETCH(int, addresses);
    QFETCH(int, files);
    constexpr int kDevice = 1;
    bool back = false;
    const CWatchSchedule::Limits limits = CWatchSchedule::Limits::ForResources(files);
    Watch watch(limits, [&](int id, qint64) {
        return id == kDevice && back ? Reply{CWatchSchedule::Taken, 1} : Reply{CWatchSchedule::Silent, 0};
    });
    for (int id = 1; id <= addresses; ++id)
        watch.schedule.Add(id);
    watch.RunUntil(watch.now + 11 * 60 * 1000);
    // Back just after a check of its address began: the worst moment, a whole round before the next.
    const int checked = watch.checks[kDevice];
    while (watch.checks[kDevice] == checked)
        watch.Tick();
    back = true;
    const qint64 took = watch.UntilTaken(kDevice, 300000);
    qInfo("%d silent addresses, %d sockets: back seen after %lld ms; time-out %d ms; %d checks at once at most (%d "
          "long)",
          addresses, limits.sockets, static_cast<long long>(took), watch.schedule.TimeOutMs(), watch.mostUnderWay,
          watch.mostLong);
    QVERIFY2(took >= 0 && took <= 30000, qPrintable(QString::number(took)));
    QVERIFY(watch.mostUnderWay <= limits.sockets);
    QVERIFY(watch.mostLong <= limits.LongSockets());
}

void TestWatchSchedule::slowLinkNoticed_data()
{
    QTest::addColumn<int>("connectMs");
    QTest::addColumn<bool>("answeredBefore");
    QTest::newRow("600 ms, never answered before") << 600 << false;
    QTest::newRow("600 ms, answered before") << 600 << true;
    QTest::newRow("900 ms, never answered before") << 900 << false;
}

// 10,000 silent addresses (a round's time-out of 192 ms) and a device on a slow link whose connect is answered after
// longer than that: once back it is seen within its bound: the round when it answered (slowly) before, else its next
// long check (LongEveryMs).
void TestWatchSchedule::slowLinkNoticed()
{
    QFETCH(int, connectMs);
    QFETCH(bool, answeredBefore);
    constexpr int kDevice = 1;
    constexpr int kAddresses = 10000;
    bool back = answeredBefore;
    Answer away = CWatchSchedule::Refused;
    const CWatchSchedule::Limits limits = CWatchSchedule::Limits::ForResources(1024);
    Watch watch(limits, [&](int id, qint64) {
        if (id == kDevice && back)
            return Reply{CWatchSchedule::Taken, connectMs};
        if (id == kDevice && away == CWatchSchedule::Refused)
            return Reply{CWatchSchedule::Refused, connectMs};
        return Reply{CWatchSchedule::Silent, 0};
    });
    for (int id = 1; id <= kAddresses; ++id)
        watch.schedule.Add(id);
    if (answeredBefore) {
        // Its service down: its port refuses, slowly (seen once a long check waited for it), then it goes away from
        // the network.
        back = false;
        const qint64 from = watch.now;
        while (watch.schedule.Last(kDevice) != CWatchSchedule::Refused && watch.now - from < 3600000)
            watch.Tick();
        QCOMPARE(watch.schedule.Last(kDevice), CWatchSchedule::Refused);
        watch.RunUntil(watch.now + 60000);
    }
    away = CWatchSchedule::Silent;
    watch.RunUntil(watch.now + 11 * 60 * 1000);
    QCOMPARE(watch.schedule.Last(kDevice), CWatchSchedule::Silent);
    QVERIFY(watch.schedule.TimeOutMs() < connectMs);
    back = true;
    const qint64 bound = answeredBefore ? 30000 : watch.schedule.LongEveryMs() + 2 * CWatchSchedule::RoundMs;
    const qint64 took = watch.UntilTaken(kDevice, 3 * bound);
    qInfo("connect after %d ms beside %d silent addresses (time-out %d ms): back seen after %lld ms (bound %lld; a "
          "long check at least every %d ms)",
          connectMs, kAddresses, watch.schedule.TimeOutMs(), static_cast<long long>(took),
          static_cast<long long>(bound), watch.schedule.LongEveryMs());
    QVERIFY2(took >= 0 && took <= bound, qPrintable(QString::number(took)));
    QVERIFY(watch.mostUnderWay <= limits.sockets);
    QVERIFY(watch.mostLong <= limits.LongSockets());
}

QTEST_GUILESS_MAIN(TestWatchSchedule)
#include "tst_watchschedule.moc"
