#include "loginqueue.h"

#include <algorithm>

int CLoginQueue::ReloginPause(int shortLogins)
{
    int pause = FirstPauseMs;
    for (int i = 1; i < shortLogins && pause < MaxPauseMs; ++i)
        pause *= 2;
    return qMin(pause, int(MaxPauseMs));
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
}

bool CLoginQueue::Forgotten(int deviceId) const
{
    const auto attempt = m_attempts.find(deviceId);
    return attempt != m_attempts.end() && attempt->second.deleted;
}

bool CLoginQueue::NoteAttemptEdited(int deviceId)
{
    const auto attempt = m_attempts.find(deviceId);
    if (attempt == m_attempts.end())
        return false;
    attempt->second.edited = true;
    return true;
}

void CLoginQueue::RollWindow(qint64 now)
{
    if (!m_windowSet || now - m_windowStart >= 1000 || now < m_windowStart) {
        m_windowSet = true;
        m_windowStart = now;
        m_startsInWindow = 0;
    }
}

int CLoginQueue::AtOnce(qint64 now) const
{
    int n = 0;
    for (const auto &attempt : m_attempts)
        n += !attempt.second.byRequest && now - attempt.second.startedAt < WorkingMs;
    return n;
}

std::vector<CLoginQueue::Entry> CLoginQueue::TakeDue(qint64 now, qint64 dueBy)
{
    std::vector<Entry> due;
    RollWindow(now);
    const int room = qMin(LoginsAtOnce - AtOnce(now), LoginsPerSecond - m_startsInWindow);
    if (room <= 0)
        return due;
    // One still pausing keeps its place and holds no other back.
    std::deque<Entry> kept;
    for (const Entry &entry : m_queue) {
        if (entry.notBefore > dueBy || int(due.size()) >= room) {
            kept.push_back(entry);
            continue;
        }
        const auto count = m_queuedIds.find(entry.deviceId);
        if (count != m_queuedIds.end() && --count->second <= 0)
            m_queuedIds.erase(count);
        Attempt attempt;
        attempt.entry = entry;
        attempt.startedAt = now;
        m_attempts[entry.deviceId] = attempt;
        due.push_back(entry);
    }
    if (!due.empty())
        m_queue.swap(kept);
    m_startsInWindow += int(due.size());
    return due;
}

void CLoginQueue::Unstart(const std::vector<int> &deviceIds)
{
    // At the front, in their order: only entries still pausing were before them.
    for (auto id = deviceIds.rbegin(); id != deviceIds.rend(); ++id) {
        const auto found = m_attempts.find(*id);
        if (found == m_attempts.end())
            continue;
        const Attempt attempt = found->second;
        m_attempts.erase(found);
        if (!attempt.byRequest)
            --m_startsInWindow;
        if (!attempt.deleted) {
            m_queue.push_front(attempt.entry);
            ++m_queuedIds[attempt.entry.deviceId];
        }
    }
}

bool CLoginQueue::StartRequested(int deviceId, qint64 now)
{
    Entry entry;
    if (UnderWay(deviceId) || !Find(deviceId, &entry, true))
        return false;
    Attempt attempt;
    attempt.entry = entry;
    attempt.startedAt = now;
    attempt.byRequest = true;
    m_attempts[deviceId] = attempt;
    return true;
}

CLoginQueue::Ended CLoginQueue::End(int deviceId, int result, qint64 now)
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
    if (result == 0)
        m_pace[deviceId].loginAt = now;
    Entry entry = attempt.entry;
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
