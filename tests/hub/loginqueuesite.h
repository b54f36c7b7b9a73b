// A site of devices for the login queue's policy on a fake clock: what each attempt comes to (answered at once,
// refused, the SDK's time-out, never returning), and the address watch, driven as the login module drives them.
// Shared by the queue's tests.
#ifndef LOGINQUEUESITE_H
#define LOGINQUEUESITE_H

#include "loginqueue.h"
#include "watchschedule.h"

#include <QtTest>

#include <functional>
#include <map>
#include <set>
#include <vector>

constexpr int kTickMs = 10;
constexpr int kSdkTimeOutMs = 5000; // a connection that is never answered fails after this
constexpr int kAnswerMs = 20;       // a device that answers takes this long to log in
constexpr int kNever = -1;
constexpr int kWithinMs = 10000;    // a device back on the network is logged in within this

// What an attempt begun at a moment comes to: how long it takes (kNever: it never returns) and its result.
struct Outcome
{
    int takesMs;
    int result;
    bool passwordRefused = false; // -2 because the device refused its user name or password
};

// The most of the moments (in order) within any 1000 ms, wherever the window lies.
inline int MostWithinASecond(const std::vector<qint64> &moments)
{
    int most = 0;
    size_t from = 0;
    for (size_t i = 0; i < moments.size(); ++i) {
        while (moments[i] - moments[from] >= 1000)
            ++from;
        most = qMax(most, int(i - from + 1));
    }
    return most;
}

class Site
{
public:
    using Behaviour = std::function<Outcome(int deviceId, qint64 startedAt)>;
    // What the device's address answers a check begun at a moment.
    using Answering = std::function<CWatchSchedule::Answer(int deviceId, qint64 at)>;

    explicit Site(Behaviour behaviour) : m_behaviour(std::move(behaviour)) {}

    // The device and the silent ones behind it, all queued at once; true once the device is logged in.
    bool Populate(int deviceId, int silent)
    {
        Add(deviceId);
        for (int i = 0; i < silent; ++i)
            Add(100 + i);
        RunUntil(20000);
        return loggedIn.count(deviceId) != 0;
    }
    void Add(int deviceId)
    {
        CLoginQueue::Entry entry;
        entry.deviceId = deviceId;
        QVERIFY(queue.Push(entry));
    }
    // The device's login is lost: queued again as the module does.
    void Lose(int deviceId)
    {
        loggedIn.erase(deviceId);
        QVERIFY(queue.QueueAgain(deviceId, now));
    }
    // The address watch as the login module runs it: each device with an entry is watched (the module looks once a
    // second); a check ends after a tick when the address answers, after the check's time-out when it is silent; a
    // device that takes the connection where it refused or was silent is prompted.
    void Watching(Answering answering) { m_answering = std::move(answering); }
    void WatchTick()
    {
        if (!m_answering)
            return;
        if (now - m_watchSyncAt >= 1000) {
            m_watchSyncAt = now;
            std::set<int> ids;
            for (const CLoginQueue::Entry &entry : queue.Snapshot()) {
                ids.insert(entry.deviceId);
                watch.Add(entry.deviceId);
            }
            for (int id : m_watched)
                if (!ids.count(id))
                    watch.Remove(id);
            m_watched.swap(ids);
        }
        for (auto it = m_checks.begin(); it != m_checks.end();) {
            if (it->second.endsAt > now) {
                ++it;
                continue;
            }
            CWatchSchedule::Answer before = CWatchSchedule::Unknown;
            const int id = it->first;
            const CWatchSchedule::Answer answer = it->second.answer;
            it = m_checks.erase(it);
            if (!watch.End(id, answer, now, &before) || answer != CWatchSchedule::Taken)
                continue;
            if (before == CWatchSchedule::Refused || before == CWatchSchedule::Silent)
                prompts += queue.Prompt(id);
        }
        const int timeOutMs = watch.TimeOutMs();
        for (int id : watch.TakeDue(now)) {
            const CWatchSchedule::Answer answer = m_answering(id, now);
            m_checks[id] = Check{answer == CWatchSchedule::Silent ? now + timeOutMs : now + tickMs, answer};
            mostChecks = qMax(mostChecks, int(m_checks.size()));
        }
    }
    // One look of the module's queue thread, then the clock moves a tick.
    void Tick()
    {
        WatchTick();
        for (auto it = m_running.begin(); it != m_running.end();) {
            if (it->second.endsAt < 0 || it->second.endsAt > now) {
                ++it;
                continue;
            }
            const int deviceId = it->first;
            const int result = it->second.result;
            const bool passwordRefused = it->second.passwordRefused;
            it = m_running.erase(it);
            queue.End(deviceId, result, now, passwordRefused);
            if (result == 0)
                loggedIn[deviceId] = now;
        }
        for (const CLoginQueue::Entry &entry : queue.TakeDue(now, now)) {
            const Outcome outcome = m_behaviour(entry.deviceId, now);
            m_running[entry.deviceId] =
                Running{outcome.takesMs < 0 ? -1 : now + outcome.takesMs, outcome.result, outcome.passwordRefused};
            ++startsBySecond[now / 1000];
            starts.push_back(now);
            ++tries[entry.deviceId];
        }
        mostUnderWay = qMax(mostUnderWay, queue.UnderWayCount());
        mostAtOnce = qMax(mostAtOnce, queue.AtOnce(now));
        now += tickMs;
    }
    void RunUntil(qint64 at)
    {
        while (now < at)
            Tick();
    }
    // Ticks until the device is logged in, at most withinMs; the time it took, or -1.
    qint64 UntilLoggedIn(int deviceId, qint64 withinMs)
    {
        const qint64 from = now;
        while (now - from <= withinMs) {
            if (loggedIn.count(deviceId))
                return loggedIn[deviceId] - from;
            Tick();
        }
        return -1;
    }
    int MostStartsInASecond() const
    {
        int most = 0;
        for (const auto &second : startsBySecond)
            most = qMax(most, second.second);
        return most;
    }
    int MostStartsInASlidingSecond() const { return MostWithinASecond(starts); }

    CLoginQueue queue;
    CWatchSchedule watch;
    qint64 now = 0;
    int tickMs = kTickMs;
    int prompts = 0;
    int mostChecks = 0;
    std::map<int, qint64> loggedIn;
    std::map<qint64, int> startsBySecond;
    std::vector<qint64> starts;
    std::map<int, int> tries;
    int mostUnderWay = 0;
    int mostAtOnce = 0;

private:
    struct Running
    {
        qint64 endsAt; // -1: never
        int result;
        bool passwordRefused;
    };
    struct Check
    {
        qint64 endsAt;
        CWatchSchedule::Answer answer;
    };
    Behaviour m_behaviour;
    std::map<int, Running> m_running;
    Answering m_answering;
    std::map<int, Check> m_checks;
    std::set<int> m_watched;
    qint64 m_watchSyncAt = -1000000;
};

// Places few enough for a handful of entries to fill them.
inline CLoginQueue::Limits FewPlaces()
{
    CLoginQueue::Limits limits;
    limits.places = 8;
    limits.kept = 2;
    limits.hung = 2;
    return limits;
}

inline std::vector<int> Ids(const std::vector<CLoginQueue::Entry> &entries)
{
    std::vector<int> out;
    for (const CLoginQueue::Entry &e : entries)
        out.push_back(e.deviceId);
    return out;
}

// An attempt of a device away: silent (the SDK's time-out ends it) or refused at once.
inline Outcome AwayAttempt(bool silent)
{
    return silent ? Outcome{kSdkTimeOutMs, -2} : Outcome{kAnswerMs, -2};
}

#endif
