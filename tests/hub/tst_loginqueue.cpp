// The login queue's policy alone, on a fake clock: a site of devices whose attempts take what each test says
// (answered at once, refused, the SDK's time-out, never returning), driven as the login module drives it.
#include "loginqueuesite.h"

#include <QtTest>

#include <climits>
#include <functional>
#include <map>
#include <set>
#include <vector>

class TestLoginQueue : public QObject
{
    Q_OBJECT
private slots:
    void orderPausesAndBump();
    void requestAndPutBack();
    void reloginPace();
    void returnAmongSilentDevices_data();
    void returnAmongSilentDevices();
    void quickDevicesThatThenHang();
    void flappingThenStays_data();
    void flappingThenStays();
    void placesPlannedFromTheLimits_data();
    void placesPlannedFromTheLimits();
    void knownDevicesFirstWhenPlacesAreShort();
    void promptedAtOnce();
    void startsWithinASlidingSecond();
    void returnNoticedWhateverTheOutage_data();
    void returnNoticedWhateverTheOutage();
    void refusingAndSilentShareOneLine();
    void hungLoginsLeaveTheRestTheirAttempts();
    void wrongPasswordTriedRarely();
    void unwatchedWithinTheirBound_data();
    void unwatchedWithinTheirBound();
    void madeAgainOnlyWithOtherSettings_data();
    void madeAgainOnlyWithOtherSettings();
};

// Entries are tried in the queue's order; one still pausing keeps its place and holds no other back; a failed one
// goes to the back, one attempt on, after the failed pause.
void TestLoginQueue::orderPausesAndBump()
{
    CLoginQueue q;
    for (int id : {1, 2, 3}) {
        CLoginQueue::Entry e;
        e.deviceId = id;
        e.notBefore = id == 2 ? 500 : 0;
        QVERIFY(q.Push(e));
    }
    QVERIFY(!q.Push(CLoginQueue::Entry{2, 0, 0, 0, 0})); // one entry per device
    std::vector<CLoginQueue::Entry> due = q.TakeDue(100, 100);
    QCOMPARE(int(due.size()), 2);
    QCOMPARE(due[0].deviceId, 1);
    QCOMPARE(due[1].deviceId, 3);
    QVERIFY(q.UnderWay(1) && q.Queued(2) && !q.Queued(1));
    q.End(1, -2, 200);
    q.End(3, 0, 200);
    const std::vector<CLoginQueue::Entry> left = q.Snapshot();
    QCOMPARE(int(left.size()), 2);
    QCOMPARE(left[0].deviceId, 2);
    QCOMPARE(left[1].deviceId, 1);
    QCOMPARE(left[1].attempts, 1);
    QCOMPARE(left[1].step, 1);
    QCOMPARE(left[1].notBefore, qint64(200 + CLoginQueue::FailedPauseMs));
    // Steps go round 1..5, attempts stop at 3.
    CLoginQueue::Entry e;
    for (int i = 0; i < 7; ++i)
        CLoginQueue::Bump(&e);
    QCOMPARE(e.attempts, 3);
    QCOMPARE(e.step, 2);
    // A refused device's pause does not hold the device behind it.
    due = q.TakeDue(600, 600);
    QCOMPARE(int(due.size()), 1);
    QCOMPARE(due[0].deviceId, 2);
}

// A request's attempt takes the queued entry at once, pause or bound; one that could not begin goes back; a device
// deleted while tried is not queued again.
void TestLoginQueue::requestAndPutBack()
{
    CLoginQueue q;
    for (int id = 1; id <= CLoginQueue::LoginsAtOnce + 2; ++id)
        q.Push(CLoginQueue::Entry{id, 0, 0, id == 2 ? 10000 : 0, 0});
    const std::vector<CLoginQueue::Entry> due = q.TakeDue(0, 0);
    QCOMPARE(int(due.size()), int(CLoginQueue::LoginsAtOnce));
    QCOMPARE(q.AtOnce(0), int(CLoginQueue::LoginsAtOnce));
    QVERIFY(q.TakeDue(0, 0).empty());
    QVERIFY(q.StartRequested(2, 0));
    QVERIFY(!q.StartRequested(2, 0));
    QCOMPARE(q.AtOnce(0), int(CLoginQueue::LoginsAtOnce)); // outside the bounds
    // Those that could not begin keep their places.
    q.Unstart({due[1].deviceId, due[2].deviceId});
    std::vector<CLoginQueue::Entry> queued = q.Snapshot();
    QCOMPARE(queued[0].deviceId, due[1].deviceId);
    QCOMPARE(queued[1].deviceId, due[2].deviceId);
    // A request's failure leaves the entry one attempt on, not paused.
    CLoginQueue::Ended ended = q.End(2, -2, 50);
    QVERIFY(ended.found && ended.byRequest && ended.queued);
    CLoginQueue::Entry two;
    QVERIFY(q.Find(2, &two, false));
    QCOMPARE(two.attempts, 1);
    QCOMPARE(two.notBefore, qint64(10000));
    // Deleted while tried.
    q.Forget(due[0].deviceId);
    QVERIFY(q.Forgotten(due[0].deviceId));
    ended = q.End(due[0].deviceId, -2, 60);
    QVERIFY(ended.deleted && !ended.queued);
    QVERIFY(!q.QueuedOrUnderWay(due[0].deviceId));
}

// A login lost soon after it was made is tried again after a pause that doubles with each such loss, up to its
// bound; one that stayed up, or a log-out for new settings, is tried again at once.
void TestLoginQueue::reloginPace()
{
    CLoginQueue q;
    q.Push(CLoginQueue::Entry{7, 0, 0, 0, 0});
    qint64 now = 0;
    QList<qint64> pauses;
    for (int loss = 0; loss < 8; ++loss) {
        const std::vector<CLoginQueue::Entry> due = q.TakeDue(now, now + CLoginQueue::MaxPauseMs);
        QCOMPARE(int(due.size()), 1);
        now = qMax(now, due[0].notBefore);
        q.End(7, 0, now);
        now += 1000;
        qint64 notBefore = -1;
        QVERIFY(q.QueueAgain(7, now, &notBefore));
        pauses << notBefore - now;
    }
    for (int i = 0; i < pauses.size(); ++i)
        QCOMPARE(pauses[i], qint64(qMin(CLoginQueue::FirstPauseMs << i, CLoginQueue::MaxPauseMs)));
    // Stayed up: at once.
    q.TakeDue(now + CLoginQueue::MaxPauseMs, now + CLoginQueue::MaxPauseMs);
    now += CLoginQueue::MaxPauseMs;
    q.End(7, 0, now);
    now += CLoginQueue::StayedUpMs;
    qint64 notBefore = -1;
    QVERIFY(q.QueueAgain(7, now, &notBefore));
    QCOMPARE(notBefore, qint64(0));
    // New settings: at once, though it did not stay up.
    q.TakeDue(now, now);
    q.End(7, 0, now);
    q.NoteEdited(7);
    QVERIFY(q.QueueAgain(7, now + 10, &notBefore));
    QCOMPARE(notBefore, qint64(0));
}

void TestLoginQueue::returnAmongSilentDevices_data()
{
    QTest::addColumn<int>("silent");
    QTest::addColumn<bool>("forGood");     // their logins never return (else the SDK's time-out ends each)
    QTest::addColumn<bool>("silentAway");  // the device was silent while away (else its port refused)
    for (int silent : {0, 300, 1000, 3000, 10000}) {
        for (bool forGood : {false, true}) {
            if (silent == 0 && forGood)
                continue;
            for (bool silentAway : {true, false}) {
                QTest::addRow("%d %s; %s while away", silent, forGood ? "never return" : "time out",
                              silentAway ? "silent" : "refused")
                    << silent << forGood << silentAway;
            }
        }
    }
}

// A device away 45 s among devices that take the connection and never answer (or whose SDK login never returns),
// then back: logged in within the rest of its attempt and its failed pause, however many there are (a device lost
// lately is tried before those long silent, on places they cannot take); the bounds hold all along, the places
// (threads and sockets) too.
void TestLoginQueue::returnAmongSilentDevices()
{
    QFETCH(int, silent);
    QFETCH(bool, forGood);
    QFETCH(bool, silentAway);
    constexpr int kDevice = 1;
    qint64 awayFrom = -1;
    qint64 back = -1;
    Site site([&](int deviceId, qint64 at) -> Outcome {
        if (deviceId != kDevice)
            return forGood ? Outcome{kNever, -2} : Outcome{kSdkTimeOutMs, -2};
        const bool away = awayFrom >= 0 && at >= awayFrom && (back < 0 || at < back);
        if (!away)
            return {kAnswerMs, 0};
        return AwayAttempt(silentAway);
    });
    QVERIFY(site.Populate(kDevice, silent));
    awayFrom = site.now;
    site.Lose(kDevice);
    site.RunUntil(awayFrom + 45000);
    QVERIFY(!site.loggedIn.count(kDevice));
    back = site.now;
    const qint64 bound =
        (silentAway ? kSdkTimeOutMs : kAnswerMs) + CLoginQueue::FailedPauseMs + kAnswerMs + 2 * kTickMs;
    const qint64 took = site.UntilLoggedIn(kDevice, 120000);
    qInfo("%d silent devices (%s): logged in %lld ms after its return (bound %lld); at most %d attempts under way, %d "
          "at once, %d begun in a second; tried %d times while away",
          silent, forGood ? "never return" : "time out", static_cast<long long>(took), static_cast<long long>(bound),
          site.mostUnderWay, site.mostAtOnce, site.MostStartsInASecond(), site.tries[kDevice]);
    QVERIFY2(took >= 0 && took <= bound, qPrintable(QStringLiteral("%1 ms").arg(took)));
    QVERIFY(took <= kWithinMs);
    QVERIFY(site.mostAtOnce <= CLoginQueue::LoginsAtOnce);
    QVERIFY(site.MostStartsInASecond() <= CLoginQueue::LoginsPerSecond);
    QVERIFY(site.MostStartsInASlidingSecond() <= CLoginQueue::LoginsPerSecond);
    // Attempts under way (threads and sockets): each device at most one, and never more than the places.
    const CLoginQueue::Limits &limits = site.queue.PlaceLimits();
    QVERIFY(site.mostUnderWay <= silent + 1);
    QVERIFY2(site.mostUnderWay <= limits.places + limits.hung, qPrintable(QString::number(site.mostUnderWay)));
    // The silent devices are tried all along (those that return) on the places left to them, each in its turn.
    if (!forGood) {
        int silentTries = 0;
        int leastTries = INT_MAX;
        for (int i = 0; i < silent; ++i) {
            silentTries += site.tries[100 + i];
            leastTries = qMin(leastTries, site.tries[100 + i]);
        }
        const int lanes = qMin(silent, limits.places - limits.kept);
        QVERIFY2(silentTries >= lanes * int(site.now / (kSdkTimeOutMs + CLoginQueue::FailedPauseMs)) / 2,
                 qPrintable(QString::number(silentTries)));
        if (silent > 0 && silent <= lanes * int(site.now / kSdkTimeOutMs) / 2)
            QVERIFY2(leastTries >= 1, qPrintable(QString::number(leastTries)));
    }
}

// Devices that answered at once (refused) then begin to hang inside their SDK for good, more of them than every place:
// a device lost meanwhile and back on the network is logged in all the same, within its pause, on the places kept
// for devices logged in lately.
void TestLoginQueue::quickDevicesThatThenHang()
{
    constexpr int kDevice = 1;
    constexpr int kHanging = 600;
    constexpr qint64 kHangFrom = 20000;
    qint64 awayFrom = -1;
    qint64 back = -1;
    Site site([&](int deviceId, qint64 at) -> Outcome {
        if (deviceId != kDevice)
            return at < kHangFrom ? Outcome{kAnswerMs, -2} : Outcome{kNever, -2};
        const bool away = awayFrom >= 0 && at >= awayFrom && (back < 0 || at < back);
        return away ? Outcome{kAnswerMs, -2} : Outcome{kAnswerMs, 0};
    });
    site.Add(kDevice);
    for (int i = 0; i < kHanging; ++i)
        site.Add(100 + i);
    site.RunUntil(kHangFrom - 5000);
    QVERIFY(site.loggedIn.count(kDevice));
    awayFrom = site.now;
    site.Lose(kDevice);
    site.RunUntil(kHangFrom + 60000);
    const CLoginQueue::Limits &limits = site.queue.PlaceLimits();
    QVERIFY2(site.mostUnderWay <= limits.places + limits.hung, qPrintable(QString::number(site.mostUnderWay)));
    const int hanging = site.queue.UnderWayCount();
    back = site.now;
    const qint64 bound = kAnswerMs + CLoginQueue::FailedPauseMs + kAnswerMs + 2 * kTickMs;
    const qint64 took = site.UntilLoggedIn(kDevice, 120000);
    qInfo("%d hanging logins: logged in %lld ms after its return (bound %lld)", hanging,
          static_cast<long long>(took), static_cast<long long>(bound));
    QVERIFY2(took >= 0 && took <= bound, qPrintable(QStringLiteral("%1 ms").arg(took)));
}

void TestLoginQueue::flappingThenStays_data()
{
    QTest::addColumn<int>("silent");
    QTest::addColumn<bool>("silentAway");
    for (int silent : {0, 300, 1000}) {
        QTest::addRow("%d silent devices; silent while away", silent) << silent << true;
        QTest::addRow("%d silent devices; refused while away", silent) << silent << false;
    }
}

// Six times away 5 s and back 5 s, then it stays: logged in within seconds of its last return.
void TestLoginQueue::flappingThenStays()
{
    QFETCH(int, silent);
    QFETCH(bool, silentAway);
    constexpr int kDevice = 1;
    constexpr int kFlaps = 6;
    constexpr int kPhaseMs = 5000;
    qint64 flapFrom = -1;
    qint64 stableFrom = -1;
    const auto away = [&](qint64 at) {
        if (flapFrom < 0 || at < flapFrom || (stableFrom >= 0 && at >= stableFrom))
            return false;
        return ((at - flapFrom) / kPhaseMs) % 2 == 0;
    };
    Site site([&](int deviceId, qint64 at) -> Outcome {
        if (deviceId != kDevice)
            return Outcome{kSdkTimeOutMs, -2};
        if (!away(at))
            return {kAnswerMs, 0};
        return AwayAttempt(silentAway);
    });
    QVERIFY(site.Populate(kDevice, silent));
    flapFrom = site.now;
    stableFrom = flapFrom + qint64(2 * kFlaps - 1) * kPhaseMs;
    // The device's login is lost as each away phase begins (told by its SDK while it is logged in).
    while (site.now < stableFrom) {
        if (away(site.now) && site.loggedIn.count(kDevice))
            site.Lose(kDevice);
        site.Tick();
    }
    // What users expect of a device back on the network, whatever it did while away.
    const qint64 bound = kWithinMs;
    qint64 took = site.loggedIn.count(kDevice) ? 0 : site.UntilLoggedIn(kDevice, 120000);
    qInfo("%d silent devices, %s while away: logged in %lld ms after its last return (bound %lld)", silent,
          silentAway ? "silent" : "refused", static_cast<long long>(took), static_cast<long long>(bound));
    QVERIFY2(took >= 0 && took <= bound, qPrintable(QStringLiteral("%1 ms").arg(took)));
}

void TestLoginQueue::placesPlannedFromTheLimits_data()
{
    QTest::addColumn<long>("openFiles");
    QTest::addColumn<long>("threads");
    QTest::addColumn<int>("places");
    QTest::newRow("a desktop's 1,024 files") << 1024L << -1L << 128;
    QTest::newRow("1,024 files, 300 threads") << 1024L << 300L << 37;
    QTest::newRow("a large hard limit") << 1048576L << -1L << int(CLoginQueue::MaxPlaces);
    QTest::newRow("few files") << 40L << -1L << int(CLoginQueue::MinPlaces);
    QTest::newRow("no limit at all") << -1L << -1L << int(CLoginQueue::MaxPlaces);
}

// The places are a fixed share of what the program got: with the hung ones, each attempt's socket and its two
// threads stay within a quarter of the open files and of the threads. Attempts that look hung (threads blocked in an
// SDK) have a share as large as the places, so that they take no normal place until that many hang; the devices the
// watch cannot see have a share of their own beside the kept places.
void TestLoginQueue::placesPlannedFromTheLimits()
{
    QFETCH(long, openFiles);
    QFETCH(long, threads);
    QFETCH(int, places);
    const CLoginQueue::Limits limits = CLoginQueue::Limits::ForResources(openFiles, threads);
    QCOMPARE(limits.places, places);
    QVERIFY(limits.kept >= 2 && limits.kept < limits.places);
    QCOMPARE(limits.hung, limits.places);
    QVERIFY(limits.unwatched >= 1 && limits.kept + limits.unwatched < limits.places);
    QVERIFY(limits.hungLogouts >= 2 && limits.hungLogouts <= limits.places / 4 + 2);
    if (places > CLoginQueue::MinPlaces) {
        if (openFiles > 0)
            QVERIFY(limits.places + limits.hung <= openFiles / 4);
        if (threads > 0)
            QVERIFY(2 * (limits.places + limits.hung) <= threads / 2);
    }
}

// Places short: a request, then a device logged in lately, then devices never tried, then one whose last attempt
// failed, go before devices queued ahead of them; only the first two take the kept places; attempts that look hung
// free theirs up to the hung places, and a device logged in lately still begins once they are full.
void TestLoginQueue::knownDevicesFirstWhenPlacesAreShort()
{
    const CLoginQueue::Limits limits = FewPlaces();
    CLoginQueue q(limits);
    qint64 now = 1000;
    // Device 1 logged in, device 2 refused; then twenty devices never heard of, then device 1 lost.
    q.Push(CLoginQueue::Entry{1, 0, 0, 0, 0});
    q.Push(CLoginQueue::Entry{2, 0, 0, 0, 0});
    QCOMPARE(int(q.TakeDue(now, now).size()), 2);
    q.End(1, 0, now);
    q.End(2, -2, now);
    for (int id = 100; id < 120; ++id)
        q.Push(CLoginQueue::Entry{id, 0, 0, 0, 0});
    now += CLoginQueue::StayedUpMs;
    QVERIFY(q.QueueAgain(1, now));
    QCOMPARE(q.Rank(CLoginQueue::Entry{1, 0, 0, 0, 0}, now), int(CLoginQueue::RankRecent));
    QCOMPARE(q.Rank(CLoginQueue::Entry{2, 0, 0, 0, 0}, now), int(CLoginQueue::RankOther));
    QCOMPARE(q.Rank(CLoginQueue::Entry{105, 0, 0, 0, 0}, now), int(CLoginQueue::RankNew));

    // Known devices first, though queued behind, then those never tried; the others leave the kept places free.
    QCOMPARE(Ids(q.TakeDue(now, now)), std::vector<int>({1, 100, 101, 102, 103, 104}));
    q.Push(CLoginQueue::Entry{3, 0, 0, 0, 0});
    QVERIFY(q.StartRequested(3, now)); // a request takes a kept place
    QVERIFY(q.TakeDue(now, now).empty());
    q.Push(CLoginQueue::Entry{4, 0, 0, 0, 0});
    QVERIFY(q.StartRequested(4, now));
    QCOMPARE(q.PlacesTaken(now), limits.places);
    // No place left: the request waits, first in line.
    q.Push(CLoginQueue::Entry{5, 0, 0, 0, 0});
    QVERIFY(!q.StartRequested(5, now));
    QVERIFY(q.Requested(5));
    QVERIFY(q.TakeDue(now, now).empty());

    // Every attempt looks hung: the hung places free two normal ones; the request begins, no other device does.
    now += CLoginQueue::HungAfterMs;
    QCOMPARE(q.Hung(now), limits.places);
    QCOMPARE(q.PlacesTaken(now), limits.places - limits.hung);
    std::vector<CLoginQueue::Entry> due = q.TakeDue(now, now);
    QCOMPARE(Ids(due), std::vector<int>({5}));
    QVERIFY(due[0].requested);
    // The hung places are full: a device lost lately still begins.
    q.End(1, -2, now);
    now += CLoginQueue::FailedPauseMs;
    QCOMPARE(Ids(q.TakeDue(now, now)), std::vector<int>({1}));
    QVERIFY(q.UnderWayCount() <= limits.places + limits.hung);
    QVERIFY(q.Queued(2) && q.Queued(105));
}

// A device whose answer changed goes first, at once whatever its pause, on a kept place if need be, the latest change
// first; one prompted while its attempt is under way is queued at once if that attempt fails; a prompt for a device
// without an entry does nothing.
void TestLoginQueue::promptedAtOnce()
{
    const CLoginQueue::Limits limits = FewPlaces();
    CLoginQueue q(limits);
    qint64 now = 1000;
    for (int id = 1; id <= 10; ++id)
        q.Push(CLoginQueue::Entry{id, 0, 0, 0, 0});
    QCOMPARE(Ids(q.TakeDue(now, now)), std::vector<int>({1, 2, 3, 4, 5, 6}));
    // 1 and 2 fail and pause; the places not kept fill with attempts again.
    q.End(1, -2, now);
    q.End(2, -2, now);
    QCOMPARE(Ids(q.TakeDue(now, now)), std::vector<int>({7, 8}));
    QVERIFY(q.TakeDue(now, now).empty());
    QVERIFY(q.Prompt(1));
    QVERIFY(q.Prompt(2));
    QCOMPARE(q.Rank(q.Snapshot()[0], now), int(CLoginQueue::RankPrompted));
    QCOMPARE(Ids(q.TakeDue(now, now)), std::vector<int>({2, 1}));
    QCOMPARE(q.PlacesTaken(now), limits.places);
    // Prompted while under way (its attempt may have begun before the device was back): at once after a failure.
    QVERIFY(q.Prompt(7));
    q.End(7, -2, now + 10);
    CLoginQueue::Entry seven;
    QVERIFY(q.Find(7, &seven, false));
    QVERIFY(seven.prompted);
    QCOMPARE(seven.notBefore, qint64(0));
    QCOMPARE(q.Snapshot()[0].deviceId, 7);
    // An ordinary failure pauses.
    q.End(8, -2, now + 10);
    CLoginQueue::Entry eight;
    QVERIFY(q.Find(8, &eight, false));
    QVERIFY(!eight.prompted);
    QCOMPARE(eight.notBefore, qint64(now + 10 + CLoginQueue::FailedPauseMs));
    QVERIFY(!q.Prompt(99));
}

// Devices that refuse at once, more than the pace allows, come due late in a second: never more than LoginsPerSecond
// begin within any 1000 ms, wherever the window lies, and the pace is used.
void TestLoginQueue::startsWithinASlidingSecond()
{
    CLoginQueue q;
    std::vector<qint64> starts;
    q.Push(CLoginQueue::Entry{1, 0, 0, 0, 0});
    for (const CLoginQueue::Entry &e : q.TakeDue(0, 0)) {
        starts.push_back(0);
        q.End(e.deviceId, -2, 0);
    }
    for (int id = 100; id < 1100; ++id)
        q.Push(CLoginQueue::Entry{id, 0, 0, 900, 0});
    for (qint64 now = kTickMs; now < 3000; now += kTickMs) {
        for (const CLoginQueue::Entry &e : q.TakeDue(now, now)) {
            starts.push_back(now);
            q.End(e.deviceId, -2, now);
        }
    }
    const int most = MostWithinASecond(starts);
    qInfo("at most %d attempts begun within 1000 ms", most);
    QVERIFY2(most <= CLoginQueue::LoginsPerSecond, qPrintable(QString::number(most)));
    QVERIFY2(most >= CLoginQueue::LoginsPerSecond * 9 / 10, qPrintable(QString::number(most)));
}

void TestLoginQueue::returnNoticedWhateverTheOutage_data()
{
    QTest::addColumn<QString>("others");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("silentAway");
    for (const char *others : {"network gone", "taking, never answering", "refusing"}) {
        for (const char *device : {"away 11 minutes", "never logged in"}) {
            for (bool silentAway : {true, false})
                QTest::addRow("%s; %s, %s while away", others, device, silentAway ? "silent" : "refused")
                    << QString::fromLatin1(others) << QString::fromLatin1(device) << silentAway;
        }
        QTest::addRow("%s; added", others) << QString::fromLatin1(others) << QStringLiteral("added") << false;
    }
}

// Beside 10,000 failing devices (every connect unanswered: a network gone; connections taken and logins never
// answered; connections refused), a device back after an outage longer than the recent window, a device never logged
// in that comes on, and a device added, as the module runs the queue and the address watch: each is logged in
// within its bound of its return (its watch's round, then at once ahead of the pass), not a pass of the failing
// site later; the bounds of the queue and of the watch hold all along.
void TestLoginQueue::returnNoticedWhateverTheOutage()
{
    QFETCH(QString, others);
    QFETCH(QString, device);
    QFETCH(bool, silentAway);
    constexpr int kDevice = 1;
    constexpr int kOthers = 10000;
    const bool gone = others == QLatin1String("network gone");
    const bool refusing = others == QLatin1String("refusing");
    bool present = false;
    Site site([&](int deviceId, qint64) -> Outcome {
        if (deviceId == kDevice)
            return present ? Outcome{kAnswerMs, 0} : AwayAttempt(silentAway);
        return refusing ? Outcome{kAnswerMs, -2} : Outcome{kSdkTimeOutMs, -2};
    });
    site.Watching([&](int deviceId, qint64) {
        if (deviceId == kDevice) {
            if (present)
                return CWatchSchedule::Taken;
            return silentAway ? CWatchSchedule::Silent : CWatchSchedule::Refused;
        }
        return gone ? CWatchSchedule::Silent : refusing ? CWatchSchedule::Refused : CWatchSchedule::Taken;
    });
    if (device != QLatin1String("added"))
        site.Add(kDevice);
    for (int i = 0; i < kOthers; ++i)
        site.Add(100 + i);
    if (device == QLatin1String("away 11 minutes")) {
        present = true;
        site.RunUntil(20000);
        QVERIFY(site.loggedIn.count(kDevice));
        present = false;
        site.Lose(kDevice);
        // Coarser steps through the outage: what it leaves is what the queue knows of the device.
        site.tickMs = 100;
        site.RunUntil(site.now + CLoginQueue::RecentMs + 60000);
        site.tickMs = kTickMs;
        QVERIFY(!site.loggedIn.count(kDevice));
    } else if (device == QLatin1String("never logged in")) {
        site.RunUntil(60000);
        QVERIFY(!site.loggedIn.count(kDevice));
    } else {
        site.RunUntil(60000);
    }
    present = true;
    if (device == QLatin1String("added")) {
        CLoginQueue::Entry added;
        added.deviceId = kDevice;
        // As the module queues a device the user adds: at the back, prompted.
        QVERIFY(site.queue.Push(added));
        QVERIFY(site.queue.Prompt(kDevice));
    }
    // A device added gets its first try at once; a return is noticed within the watch's round (every connect of a
    // network gone waits out its time-out), then tried at once.
    const qint64 bound = device == QLatin1String("added") ? 1000 : gone ? 30000 : kWithinMs;
    const qint64 took = site.UntilLoggedIn(kDevice, 600000);
    qInfo("%s, %s: logged in %lld ms after its return (bound %lld); %d checks at once at most, time-out %d ms; "
          "%d attempts under way at most, %d begun in a second; %d prompts",
          qPrintable(others), qPrintable(device), static_cast<long long>(took), static_cast<long long>(bound),
          site.mostChecks, site.watch.TimeOutMs(), site.mostUnderWay, site.MostStartsInASlidingSecond(), site.prompts);
    QVERIFY2(took >= 0 && took <= bound, qPrintable(QStringLiteral("%1 ms").arg(took)));
    const CLoginQueue::Limits &limits = site.queue.PlaceLimits();
    QVERIFY(site.mostUnderWay <= limits.places + limits.hung);
    QVERIFY(site.mostAtOnce <= CLoginQueue::LoginsAtOnce);
    QVERIFY(site.MostStartsInASlidingSecond() <= CLoginQueue::LoginsPerSecond);
    QVERIFY(site.mostChecks <= site.watch.SocketLimits().sockets);
}

// 2,000 devices that refuse at once (more than the pace can retry) and 200 silent ones: the silent ones are tried
// all along, in the one line they share with the refusing ones, never held back for good behind them.
void TestLoginQueue::refusingAndSilentShareOneLine()
{
    constexpr int kRefusing = 2000;
    constexpr int kSilent = 200;
    Site site([&](int deviceId, qint64) -> Outcome {
        return deviceId < 100 + kRefusing ? Outcome{kAnswerMs, -2} : Outcome{kSdkTimeOutMs, -2};
    });
    for (int i = 0; i < kRefusing + kSilent; ++i)
        site.Add(100 + i);
    site.RunUntil(60000);
    int least = INT_MAX;
    for (int i = kRefusing; i < kRefusing + kSilent; ++i)
        least = qMin(least, site.tries[100 + i]);
    qInfo("in 60 s each silent device was tried %d times at least; %d begun in a second at most", least,
          site.MostStartsInASlidingSecond());
    // A turn of the line: all of them at the pace, a silent one's attempt and its pause.
    const int turnMs = (kRefusing + kSilent) * 1000 / CLoginQueue::LoginsPerSecond + kSdkTimeOutMs +
                       CLoginQueue::FailedPauseMs;
    QVERIFY2(least >= 60000 / turnMs - 1, qPrintable(QString::number(least)));
    QVERIFY(site.MostStartsInASlidingSecond() <= CLoginQueue::LoginsPerSecond);
}

// At a desktop's 1,024 files, 200 logins that never return at the head of the list (as the start tries it in its
// order), then 2,000 devices that take the connection and never answer (the SDK's time-out ends each), and a recorder
// refused from the start and back at 60 s, as the module runs the queue and the watch: hung logins beyond the old 32
// cost their own places only, up to the hung share (as many as the places); every silent device gets attempts, the
// recorder is logged in within kWithinMs of its return, and the attempts stay within the places and the hung share.
void TestLoginQueue::hungLoginsLeaveTheRestTheirAttempts()
{
    constexpr int kRecorder = 1;
    constexpr int kHeld = 200;
    constexpr int kSilent = 2000;
    constexpr qint64 kBack = 60000;
    const CLoginQueue::Limits limits = CLoginQueue::Limits::ForResources(1024, -1);
    const auto held = [](int deviceId) { return deviceId >= 1000 && deviceId < 1000 + kHeld; };
    Site site([&](int deviceId, qint64 at) -> Outcome {
        if (held(deviceId))
            return {kNever, -2};
        if (deviceId == kRecorder)
            return at >= kBack ? Outcome{kAnswerMs, 0} : AwayAttempt(false);
        return AwayAttempt(true);
    });
    site.queue = CLoginQueue(limits);
    site.Watching([&](int deviceId, qint64 at) {
        if (deviceId == kRecorder)
            return at >= kBack ? CWatchSchedule::Taken : CWatchSchedule::Refused;
        return CWatchSchedule::Taken;
    });
    site.Add(kRecorder);
    for (int i = 0; i < kHeld; ++i)
        site.Add(1000 + i);
    for (int i = 0; i < kSilent; ++i)
        site.Add(5000 + i);
    site.RunUntil(kBack);
    const qint64 took = site.UntilLoggedIn(kRecorder, 150000);
    site.RunUntil(10 * 60 * 1000);
    int tried = 0;
    for (int i = 0; i < kSilent; ++i)
        tried += site.tries[5000 + i] > 0;
    qInfo("%d logins that never return, %d of them hung at the end: the recorder logged in %lld ms after its return; "
          "%d of %d silent devices tried in 10 minutes; %d attempts under way at most", kHeld,
          site.queue.Hung(site.now), static_cast<long long>(took), tried, kSilent, site.mostUnderWay);
    QVERIFY2(took >= 0 && took <= kWithinMs, qPrintable(QStringLiteral("%1 ms").arg(took)));
    QCOMPARE(tried, kSilent);
    QVERIFY2(site.mostUnderWay <= limits.places + limits.hung, qPrintable(QString::number(site.mostUnderWay)));
}

// A device refusing its user name or password is tried again after 2 s, then after 5, 15 and 30 minutes: at most 3
// tries in 10 minutes and 5 in an hour; neither the watch's prompt nor a request cuts the pause; new settings end it
// at once (a refusal of the old ones while the new were being saved holds no pause), and a login ends the run.
void TestLoginQueue::wrongPasswordTriedRarely()
{
    CLoginQueue q;
    q.Push(CLoginQueue::Entry{7, 0, 0, 0, 0});
    std::vector<qint64> tries;
    qint64 now = 0;
    for (; now <= 60 * 60 * 1000; now += 100) {
        for (const CLoginQueue::Entry &e : q.TakeDue(now, now)) {
            tries.push_back(now);
            q.End(e.deviceId, -2, now + kAnswerMs, true);
        }
        // The watch sees its address take the connection, a pane asks for it: neither is a try.
        if (now % 10000 == 5000) {
            QVERIFY(!q.Prompt(7) || q.UnderWay(7));
            QVERIFY(!q.StartRequested(7, now));
        }
    }
    const auto within = [&](qint64 ms) {
        return int(std::count_if(tries.begin(), tries.end(), [ms](qint64 at) { return at < ms; }));
    };
    qInfo("tries in the first 10 minutes: %d, in the first hour: %d", within(600000), within(3600000));
    QCOMPARE(tries, std::vector<qint64>({0, 2100, 302200, 1202300, 3002400}));
    QVERIFY(within(600000) <= 3);
    QVERIFY(q.PasswordPaused(7, now));

    // Its password edited: tried at once, ahead of the pass.
    QVERIFY(q.SettingsChanged(7));
    QVERIFY(!q.PasswordPaused(7, now));
    QCOMPARE(Ids(q.TakeDue(now, now)), std::vector<int>({7}));
    // Edited again while that attempt is under way, and the old settings refused: the new ones are tried at once.
    QVERIFY(q.SettingsChanged(7));
    q.End(7, -2, now + kAnswerMs, true);
    QCOMPARE(Ids(q.TakeDue(now + kAnswerMs, now + kAnswerMs)), std::vector<int>({7}));
    // Refused again: the run of refusals begins anew (2 s); a login ends it.
    q.End(7, -2, now + 2 * kAnswerMs, true);
    QVERIFY(q.PasswordPaused(7, now + 2 * kAnswerMs));
    QVERIFY(q.TakeDue(now + 1000, now + 1000).empty());
    now += 2 * kAnswerMs + CLoginQueue::PasswordPauseMs(1);
    QCOMPARE(Ids(q.TakeDue(now, now)), std::vector<int>({7}));
    q.End(7, 0, now);
    QVERIFY(q.QueueAgain(7, now + CLoginQueue::StayedUpMs));
    QVERIFY(!q.PasswordPaused(7, now + CLoginQueue::StayedUpMs));
}

void TestLoginQueue::unwatchedWithinTheirBound_data()
{
    QTest::addColumn<int>("unwatched");
    QTest::addColumn<int>("attemptMs");
    QTest::addColumn<bool>("gone");
    // A relay's login waits for its server (15 s here); an unresolved name's look-up and connect, the SDK's time-out.
    QTest::newRow("a relay device beside a network gone") << 1 << 15000 << true;
    QTest::newRow("a relay device beside devices never answering") << 1 << 15000 << false;
    QTest::newRow("an unresolved name among 16 beside a network gone") << 16 << kSdkTimeOutMs << true;
}

// Beside 10,000 watched devices whose attempts all fail after the SDK's time-out (a network gone: the watch sees
// them silent; or taking the connection and never answering), devices the watch cannot see (a relay's, a tunnel's,
// an unresolved name's) fail too; one of them comes back at 120 s: it is logged in within its last attempt's time, its
// failed pause and its login, not a pass of the site later; the bounds of the queue hold.
void TestLoginQueue::unwatchedWithinTheirBound()
{
    QFETCH(int, unwatched);
    QFETCH(int, attemptMs);
    QFETCH(bool, gone);
    constexpr int kDevice = 1;
    constexpr int kOthers = 10000;
    constexpr qint64 kBack = 120000;
    Site site([&](int deviceId, qint64 at) -> Outcome {
        if (deviceId == kDevice && at >= kBack)
            return {kAnswerMs, 0};
        if (deviceId < 100)
            return {attemptMs, -2};
        return {kSdkTimeOutMs, -2};
    });
    site.Watching([&](int, qint64) { return gone ? CWatchSchedule::Silent : CWatchSchedule::Taken; });
    site.tickMs = 50;
    for (int i = 0; i < kOthers; ++i)
        site.Add(100 + i);
    for (int i = 0; i < unwatched; ++i) {
        site.Add(kDevice + i);
        site.queue.SetWatched(kDevice + i, false);
    }
    site.RunUntil(kBack);
    QVERIFY(!site.loggedIn.count(kDevice));
    const qint64 bound = attemptMs + CLoginQueue::FailedPauseMs + kAnswerMs + 2 * site.tickMs;
    const qint64 took = site.UntilLoggedIn(kDevice, 600000);
    qInfo("%d unwatched: logged in %lld ms after its return (bound %lld); tried %d times; %d attempts under way at "
          "most", unwatched, static_cast<long long>(took), static_cast<long long>(bound), site.tries[kDevice],
          site.mostUnderWay);
    QVERIFY2(took >= 0 && took <= bound, qPrintable(QStringLiteral("%1 ms").arg(took)));
    const CLoginQueue::Limits &limits = site.queue.PlaceLimits();
    QVERIFY(site.mostUnderWay <= limits.places + limits.hung);
    QVERIFY(site.MostStartsInASlidingSecond() <= CLoginQueue::LoginsPerSecond);
}

void TestLoginQueue::madeAgainOnlyWithOtherSettings_data()
{
    // Keys of settings: what the attempt logged in with, what is stored at its take-in and when its edit is told.
    QTest::addColumn<int>("used");
    QTest::addColumn<int>("atTakeIn");
    QTest::addColumn<int>("atNotice");
    QTest::addColumn<bool>("toldFirst"); // the notice comes before the take-in
    QTest::addColumn<bool>("madeAgain");
    QTest::newRow("began with the new settings, told before its take-in") << 2 << 2 << 2 << true << false;
    QTest::newRow("began with the new settings, told after its take-in") << 2 << 2 << 2 << false << false;
    QTest::newRow("began with the old settings, told before its take-in") << 1 << 2 << 2 << true << true;
    QTest::newRow("began with the old settings, edited after its take-in") << 1 << 1 << 2 << false << true;
    QTest::newRow("edited and edited back before its take-in") << 1 << 1 << 1 << true << false;
}

// An attempt's login is made again only when the settings it logged in with are not the stored ones, whichever came
// first, its take-in or the edit's notice; a login made stays current until the stored settings differ from its own.
void TestLoginQueue::madeAgainOnlyWithOtherSettings()
{
    QFETCH(int, used);
    QFETCH(int, atTakeIn);
    QFETCH(int, atNotice);
    QFETCH(bool, toldFirst);
    QFETCH(bool, madeAgain);
    CLoginQueue q;
    CLoginQueue::Entry e;
    e.deviceId = 7;
    QVERIFY(q.Push(e));
    // Told while queued: a device not logged in has no current login.
    QVERIFY(q.SettingsStale(7, quint64(atNotice)));
    QCOMPARE(Ids(q.TakeDue(0, 0)), std::vector<int>({7}));
    if (toldFirst) {
        // Not taken in yet: judged at its take-in, against what is stored then.
        QVERIFY(!q.SettingsStale(7, quint64(atNotice)));
        QCOMPARE(q.TookIn(7, quint64(used), quint64(atTakeIn)), madeAgain);
    } else {
        QCOMPARE(q.TookIn(7, quint64(used), quint64(atTakeIn)), used != atTakeIn);
        QCOMPARE(q.SettingsStale(7, quint64(atNotice)), madeAgain);
    }
    QCOMPARE(q.End(7, 0, 100).edited, madeAgain);
    // Logged in: its login is current while the stored settings are its own.
    QVERIFY(!q.SettingsStale(7, quint64(used)));
    QVERIFY(q.SettingsStale(7, quint64(used + 1)));
    // Lost and tried again: a login of an earlier attempt is no longer held.
    const qint64 lost = 100 + CLoginQueue::StayedUpMs;
    QVERIFY(q.QueueAgain(7, lost));
    QVERIFY(q.SettingsStale(7, quint64(used)));
    QCOMPARE(Ids(q.TakeDue(lost, lost)), std::vector<int>({7}));
    q.End(7, -2, lost + 100);
    QVERIFY(q.SettingsStale(7, quint64(used)));
}

QTEST_GUILESS_MAIN(TestLoginQueue)
#include "tst_loginqueue.moc"
