#include "loginqueue.h"

#include <algorithm>
#include <iterator>

CLoginQueue::CLoginQueue() : m_limits(Limits()) {}

CLoginQueue::CLoginQueue(const Limits &limits) : m_limits(limits) {}

int CLoginQueue::ReloginPause(int shortLogins)
{
    int pause = FirstPauseMs;
    for (int i = 1; i < shortLogins && pause < MaxPauseMs; ++i)
        pause *= 2;
    return qMin(pause, int(MaxPauseMs));
}

int CLoginQueue::PasswordPauseMs(int refusals)
{
    static const int pauses[] = {2000, 5 * 60 * 1000, 15 * 60 * 1000, 30 * 60 * 1000};
    const int last = int(sizeof pauses / sizeof pauses[0]) - 1;
    return pauses[qBound(0, refusals - 1, last)];
}

void CLoginQueue::Bump(Entry *entry)
{
    entry->attempts = qMin(entry->attempts + 1, 3);
    entry->step = entry->step + 1 > 5 ? 1 : entry->step + 1;
}

bool CLoginQueue::Push(const Entry &entry)
{
    if (QueuedOrUnderWay(entry.deviceId))
        return false;
    m_queue.push_back(entry);
    ++m_queuedIds[entry.deviceId];
    return true;
}

void CLoginQueue::Erase(std::deque<Entry>::iterator it)
{
    const auto count = m_queuedIds.find(it->deviceId);
    if (count != m_queuedIds.end() && --count->second <= 0)
        m_queuedIds.erase(count);
    m_queue.erase(it);
}

bool CLoginQueue::Find(int deviceId, Entry *out, bool take)
{
    // Most asks (a device added, every lost device once a second) are for a device not queued: answered without
    // a walk over the queue, which holds every device at the start.
    if (!Queued(deviceId))
        return false;
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->deviceId != deviceId)
            continue;
        if (out)
            *out = *it;
        if (take)
            Erase(it);
        return true;
    }
    return false;
}

bool CLoginQueue::QueueAgain(int deviceId, qint64 now, qint64 *notBefore)
{
    if (QueuedOrUnderWay(deviceId))
        return false;
    Pace &pace = m_pace[deviceId];
    pace.lostAt = now;
    pace.loggedIn = false;
    qint64 after = 0;
    if (pace.edited) {
        pace.edited = false;
    } else if (pace.loginAt < 0 || now - pace.loginAt >= StayedUpMs) {
        pace.shortLogins = 0;
    } else {
        pace.shortLogins = qMin(pace.shortLogins + 1, 16);
        after = now + ReloginPause(pace.shortLogins);
    }
    if (notBefore)
        *notBefore = after;
    Entry entry;
    entry.deviceId = deviceId;
    entry.notBefore = after;
    return Push(entry);
}

void CLoginQueue::Forget(int deviceId)
{
    Find(deviceId, nullptr, true);
    const auto attempt = m_attempts.find(deviceId);
    if (attempt != m_attempts.end())
        attempt->second.deleted = true;
    m_pace.erase(deviceId);
    m_unwatched.erase(deviceId);
}

void CLoginQueue::SetShown(const std::vector<int> &deviceIds)
{
    m_shown.clear();
    for (int deviceId : deviceIds) {
        if (int(m_shown.size()) >= MaxShown)
            break;
        m_shown.insert(deviceId);
    }
}

void CLoginQueue::SetWatched(int deviceId, bool watched)
{
    if (watched)
        m_unwatched.erase(deviceId);
    else
        m_unwatched.insert(deviceId);
}

bool CLoginQueue::SettingsChanged(int deviceId)
{
    const auto pace = m_pace.find(deviceId);
    if (pace != m_pace.end())
        pace->second.passwordRefusals = 0;
    const auto attempt = m_attempts.find(deviceId);
    if (attempt != m_attempts.end())
        attempt->second.settingsChanged = true;
    if (Queued(deviceId)) {
        for (Entry &entry : m_queue) {
            if (entry.deviceId == deviceId)
                entry.passwordRefused = false;
        }
    }
    return Prompt(deviceId);
}

bool CLoginQueue::PasswordPaused(int deviceId, qint64 now) const
{
    if (!Queued(deviceId))
        return false;
    return std::any_of(m_queue.begin(), m_queue.end(), [deviceId, now](const Entry &entry) {
        return entry.deviceId == deviceId && entry.passwordRefused && entry.notBefore > now;
    });
}

bool CLoginQueue::Pausing(const Entry &entry, qint64 dueBy)
{
    if (entry.notBefore <= dueBy)
        return false;
    return entry.passwordRefused || (!entry.requested && !entry.prompted);
}

bool CLoginQueue::Prompt(int deviceId)
{
    const auto attempt = m_attempts.find(deviceId);
    if (attempt != m_attempts.end()) {
        attempt->second.prompted = true;
        return true;
    }
    if (!Queued(deviceId))
        return false;
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->deviceId != deviceId)
            continue;
        // A refused password's pause holds: a camera locks the account after a few wrong ones, and what its address
        // answers says nothing of the credentials.
        if (it->passwordRefused)
            return false;
        // To the front: the latest change goes first, however many devices were prompted before it (at the start,
        // every device seen taking the connection is).
        Entry entry = *it;
        entry.prompted = true;
        entry.notBefore = 0;
        m_queue.erase(it);
        m_queue.push_front(entry);
        return true;
    }
    return false;
}

bool CLoginQueue::Forgotten(int deviceId) const
{
    const auto attempt = m_attempts.find(deviceId);
    return attempt != m_attempts.end() && attempt->second.deleted;
}

bool CLoginQueue::TookIn(int deviceId, quint64 used, quint64 stored)
{
    const auto attempt = m_attempts.find(deviceId);
    if (attempt == m_attempts.end())
        return false;
    attempt->second.tookIn = true;
    attempt->second.used = used;
    return SettingsStale(deviceId, stored);
}

bool CLoginQueue::SettingsStale(int deviceId, quint64 stored)
{
    const auto attempt = m_attempts.find(deviceId);
    if (attempt != m_attempts.end()) {
        // Not taken in yet: its take-in compares what it read with what is stored then, so a change the queue saw
        // (and began the attempt with) before its notice came makes no second login.
        if (!attempt->second.tookIn || attempt->second.used == stored)
            return false;
        attempt->second.edited = true;
        return true;
    }
    const auto pace = m_pace.find(deviceId);
    return pace == m_pace.end() || !pace->second.loggedIn || pace->second.used != stored;
}

CLoginQueue::Limits CLoginQueue::Limits::ForResources(long openFiles, long threads)
{
    long share = openFiles > 0 ? openFiles / 8 : long(MaxPlaces);
    if (threads > 0)
        share = qMin(share, threads / 8);
    Limits limits;
    limits.places = int(qBound(long(MinPlaces), share, long(MaxPlaces)));
    limits.kept = qMax(2, limits.places / 4);
    limits.unwatched = qMax(1, limits.places / 8);
    // Hung attempts are threads blocked in an SDK (a socket each at most): a share as large as the normal places,
    // within the same quarter of the files and threads, so that they take no normal place until that many hang.
    limits.hung = limits.places;
    limits.hungLogouts = qMax(2, limits.places / 4);
    return limits;
}

void CLoginQueue::DropOldStarts(qint64 now)
{
    // A sliding second: a clock that went back drops every start.
    while (!m_starts.empty() && (now - m_starts.front() >= 1000 || m_starts.front() > now))
        m_starts.pop_front();
}

int CLoginQueue::AtOnce(qint64 now) const
{
    int n = 0;
    for (const auto &attempt : m_attempts)
        n += !attempt.second.byRequest && now - attempt.second.startedAt < WorkingMs;
    return n;
}

int CLoginQueue::Hung(qint64 now) const
{
    int n = 0;
    for (const auto &attempt : m_attempts)
        n += now - attempt.second.startedAt >= HungAfterMs;
    return n;
}

int CLoginQueue::PlacesTaken(qint64 now) const
{
    return int(m_attempts.size()) - qMin(Hung(now), m_limits.hung);
}

int CLoginQueue::UnwatchedTaken(qint64 now) const
{
    int n = 0;
    for (const auto &attempt : m_attempts)
        n += attempt.second.unwatchedPlace && now - attempt.second.startedAt < HungAfterMs;
    return n;
}

int CLoginQueue::Rank(const Entry &entry, qint64 now) const
{
    const int rank = LineRank(entry, now);
    return rank >= RankNew && !Watched(entry.deviceId) ? int(RankUnwatched) : rank;
}

int CLoginQueue::LineRank(const Entry &entry, qint64 now) const
{
    if (entry.requested)
        return RankRequest;
    if (entry.prompted)
        return RankPrompted;
    // The user waits for it, and the watch may not tell its return (one that takes the connection and answers
    // nothing looks the same back or not): at most MaxShown of them, each tried again after its own pause.
    if (Shown(entry.deviceId))
        return RankShown;
    const auto pace = m_pace.find(entry.deviceId);
    if (pace == m_pace.end())
        return RankNew;
    const auto recent = [now](qint64 at) { return at >= 0 && now - at < RecentMs; };
    if (recent(pace->second.loginAt) || recent(pace->second.lostAt))
        return RankRecent;
    return RankOther;
}

bool CLoginQueue::Start(const Entry &entry, qint64 now, bool byRequest, bool unwatchedPlace)
{
    Attempt attempt;
    attempt.entry = entry;
    attempt.entry.requested = byRequest;
    attempt.startedAt = now;
    attempt.byRequest = byRequest;
    attempt.unwatchedPlace = unwatchedPlace;
    m_attempts[entry.deviceId] = attempt;
    if (!byRequest)
        m_starts.push_back(now);
    return true;
}

std::vector<CLoginQueue::Entry> CLoginQueue::TakeDue(qint64 now, qint64 dueBy)
{
    std::vector<Entry> due;
    DropOldStarts(now);
    int taken = PlacesTaken(now);
    const int free = m_limits.places - taken;
    if (free <= 0 || m_queue.empty())
        return due;
    const int pace = qMin(LoginsAtOnce - AtOnce(now), LoginsPerSecond - int(m_starts.size()));
    // One walk: the due entries by rank, each rank in the queue's order, as many as could begin. Refusing and silent
    // devices share one line, so that no number of refusing devices holds a silent one back for good. One still
    // pausing keeps its place and holds no other back. A device the watch cannot see is in its share's line, and in
    // the line of its rank besides, where it meets the others once its share is taken.
    std::vector<size_t> byRank[RankOther + 1];
    int unwatchedQueued = 0;
    for (size_t i = 0; i < m_queue.size(); ++i) {
        const Entry &entry = m_queue[i];
        const bool unwatched = !Watched(entry.deviceId);
        unwatchedQueued += unwatched;
        if (Pausing(entry, dueBy))
            continue;
        const int rank = LineRank(entry, now);
        if (unwatched && rank >= RankNew && int(byRank[RankUnwatched].size()) < free)
            byRank[RankUnwatched].push_back(i);
        std::vector<size_t> &line = byRank[rank];
        if (int(line.size()) < free + m_limits.unwatched)
            line.push_back(i);
    }
    // The kept places are for requests, prompted devices, the panes' devices and devices logged in lately; the
    // unwatched devices' share is theirs while any of them waits (pausing or not), so that neither the kept ranks nor
    // the others take it; the others (never tried, then refusing and silent ones in one line) take the rest. Attempts that look hung
    // cost their own places only: no class of devices waits for them.
    int unwatchedTaken = UnwatchedTaken(now);
    const auto reserve = [&] {
        return qMax(0, qMin(m_limits.unwatched - unwatchedTaken, unwatchedQueued));
    };
    std::vector<bool> take(m_queue.size(), false);
    std::vector<size_t> chosen;
    std::vector<bool> onShare;
    int paced = 0;
    for (int rank = RankRequest; rank <= RankOther; ++rank) {
        for (size_t i : byRank[rank]) {
            if (take[i])
                continue;
            if (rank > RankRequest && paced >= pace)
                break;
            int room = m_limits.places - reserve();
            if (rank == RankRequest)
                room = m_limits.places;
            else if (rank == RankUnwatched)
                room = unwatchedTaken < m_limits.unwatched ? m_limits.places : 0;
            else if (rank >= RankNew)
                room = m_limits.places - m_limits.kept - reserve();
            if (taken >= room)
                break;
            take[i] = true;
            chosen.push_back(i);
            onShare.push_back(rank == RankUnwatched);
            ++taken;
            paced += rank > RankRequest;
            unwatchedTaken += rank == RankUnwatched;
            if (!Watched(m_queue[i].deviceId))
                --unwatchedQueued;
        }
    }
    if (chosen.empty())
        return due;
    for (size_t k = 0; k < chosen.size(); ++k)
        due.push_back(m_queue[chosen[k]]);
    std::deque<Entry> kept;
    for (size_t i = 0; i < m_queue.size(); ++i) {
        if (!take[i])
            kept.push_back(m_queue[i]);
    }
    m_queue.swap(kept);
    for (size_t k = 0; k < due.size(); ++k) {
        const Entry &entry = due[k];
        const auto count = m_queuedIds.find(entry.deviceId);
        if (count != m_queuedIds.end() && --count->second <= 0)
            m_queuedIds.erase(count);
        Start(entry, now, entry.requested, onShare[k]);
    }
    return due;
}

void CLoginQueue::Unstart(const std::vector<int> &deviceIds)
{
    // At the front, in their order: only entries still pausing, or of a later rank, were before them.
    for (auto id = deviceIds.rbegin(); id != deviceIds.rend(); ++id) {
        const auto found = m_attempts.find(*id);
        if (found == m_attempts.end())
            continue;
        const Attempt attempt = found->second;
        m_attempts.erase(found);
        if (!attempt.byRequest) {
            const auto start = std::find(m_starts.rbegin(), m_starts.rend(), attempt.startedAt);
            if (start != m_starts.rend())
                m_starts.erase(std::next(start).base());
        }
        if (!attempt.deleted) {
            m_queue.push_front(attempt.entry);
            ++m_queuedIds[attempt.entry.deviceId];
        }
    }
}

bool CLoginQueue::StartRequested(int deviceId, qint64 now)
{
    if (UnderWay(deviceId) || !Queued(deviceId))
        return false;
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->deviceId != deviceId)
            continue;
        if (it->passwordRefused && it->notBefore > now)
            return false;
        if (PlacesTaken(now) >= m_limits.places) {
            it->requested = true;
            return false;
        }
        const Entry entry = *it;
        Erase(it);
        return Start(entry, now, true);
    }
    return false;
}

bool CLoginQueue::Requested(int deviceId) const
{
    if (!Queued(deviceId))
        return false;
    return std::any_of(m_queue.begin(), m_queue.end(),
                       [deviceId](const Entry &entry) { return entry.deviceId == deviceId && entry.requested; });
}

CLoginQueue::Ended CLoginQueue::End(int deviceId, int result, qint64 now, bool passwordRefused)
{
    Ended ended;
    const auto found = m_attempts.find(deviceId);
    if (found == m_attempts.end())
        return ended;
    const Attempt attempt = found->second;
    m_attempts.erase(found);
    ended.found = true;
    ended.deleted = attempt.deleted;
    ended.edited = attempt.edited;
    ended.byRequest = attempt.byRequest;
    if (attempt.deleted)
        return ended;
    Pace &pace = m_pace[deviceId];
    if (result == 0)
        pace.loginAt = now;
    // The login the device holds now: this attempt's, an earlier one's (1: logged in already), or none.
    if (result == 0) {
        pace.loggedIn = attempt.tookIn;
        pace.used = attempt.used;
    } else if (result != 1) {
        pace.loggedIn = false;
    }
    if (result == -2 && passwordRefused && !attempt.settingsChanged)
        pace.passwordRefusals = qMin(pace.passwordRefusals + 1, 16);
    else
        pace.passwordRefusals = 0;
    Entry entry = attempt.entry;
    entry.requested = false;
    entry.prompted = false;
    entry.passwordRefused = pace.passwordRefusals > 0;
    if (entry.passwordRefused) {
        // Rarely, whoever asked: only new settings end the pause (SettingsChanged).
        Bump(&entry);
        entry.pauseMs = PasswordPauseMs(pace.passwordRefusals);
        entry.notBefore = now + entry.pauseMs;
        ended.queued = Push(entry);
        return ended;
    }
    if (attempt.byRequest) {
        // A request's failed login leaves the entry as it was, one attempt on.
        if (result < 0) {
            Bump(&entry);
            ended.queued = Push(entry);
        }
    } else if (result == -2) {
        Bump(&entry);
        entry.pauseMs = FailedPauseMs;
        entry.notBefore = now + FailedPauseMs;
        ended.queued = Push(entry);
    }
    // Its device's answer changed while the attempt was under way (it may have begun before the device was back):
    // tried again at once.
    if (ended.queued && attempt.prompted)
        Prompt(deviceId);
    return ended;
}

std::vector<int> CLoginQueue::UnderWayIds() const
{
    std::vector<int> ids;
    for (const auto &attempt : m_attempts)
        ids.push_back(attempt.first);
    return ids;
}

std::vector<CLoginQueue::Entry> CLoginQueue::Snapshot() const
{
    std::vector<Entry> entries(m_queue.begin(), m_queue.end());
    for (const auto &attempt : m_attempts)
        entries.push_back(attempt.second.entry);
    return entries;
}
