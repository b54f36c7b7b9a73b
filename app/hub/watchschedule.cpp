#include "watchschedule.h"

CWatchSchedule::CWatchSchedule() : m_limits(Limits()) {}

CWatchSchedule::CWatchSchedule(const Limits &limits) : m_limits(limits) {}

CWatchSchedule::Limits CWatchSchedule::Limits::ForResources(long openFiles)
{
    Limits limits;
    const long share = openFiles > 0 ? openFiles / 8 : long(MaxSockets);
    limits.sockets = int(qBound(long(MinSockets), share, long(MaxSockets)));
    return limits;
}

void CWatchSchedule::Line(int id, Item *item, qint64 dueAt, bool front)
{
    item->dueAt = dueAt;
    item->turn = m_nextTurn++;
    if (front)
        m_line.push_front(Turn{id, item->turn});
    else
        m_line.push_back(Turn{id, item->turn});
}

bool CWatchSchedule::Current(const Turn &turn) const
{
    const auto found = m_items.find(turn.id);
    return found != m_items.end() && found->second.turn == turn.turn && !found->second.underWay;
}

void CWatchSchedule::Add(int id, bool renew)
{
    const auto found = m_items.find(id);
    if (found != m_items.end()) {
        if (!renew)
            return;
        found->second.last = Unknown;
        // A check under way was made to the old address: its answer is dropped, and the new one checked once it has
        // ended.
        if (found->second.underWay)
            found->second.renewed = true;
        else
            Line(id, &found->second, 0, true);
        return;
    }
    Item &item = m_items[id];
    Line(id, &item, 0, true);
}

void CWatchSchedule::Remove(int id)
{
    const auto found = m_items.find(id);
    if (found == m_items.end())
        return;
    if (found->second.underWay)
        --m_underWay;
    m_items.erase(found); // its turn in the line is stale now
}

void CWatchSchedule::DropOldStarts(qint64 now)
{
    while (!m_starts.empty() && (now - m_starts.front() >= 1000 || m_starts.front() > now))
        m_starts.pop_front();
}

int CWatchSchedule::TimeOutMs() const
{
    const qint64 watched = qMax<qint64>(1, qint64(m_items.size()));
    const qint64 fits = qint64(m_limits.sockets) * RoundMs / watched;
    return int(qBound(qint64(MinTimeOutMs), fits, qint64(MaxTimeOutMs)));
}

std::vector<int> CWatchSchedule::TakeDue(qint64 now)
{
    std::vector<int> due;
    DropOldStarts(now);
    while (!m_line.empty() && m_underWay < m_limits.sockets && int(m_starts.size()) < ChecksPerSecond) {
        const Turn turn = m_line.front();
        if (!Current(turn)) {
            m_line.pop_front();
            continue;
        }
        Item &item = m_items[turn.id];
        if (item.dueAt > now)
            break;
        m_line.pop_front();
        item.underWay = true;
        ++m_underWay;
        m_starts.push_back(now);
        due.push_back(turn.id);
    }
    return due;
}

bool CWatchSchedule::End(int id, Answer answer, qint64 now, Answer *before)
{
    const auto found = m_items.find(id);
    if (found == m_items.end() || !found->second.underWay)
        return false;
    Item &item = found->second;
    item.underWay = false;
    --m_underWay;
    if (item.renewed) {
        item.renewed = false;
        Line(id, &item, 0, true);
        return false;
    }
    if (before)
        *before = item.last;
    if (answer != Unknown)
        item.last = answer;
    Line(id, &item, now + IntervalMs, false);
    return answer != Unknown;
}

CWatchSchedule::Answer CWatchSchedule::Last(int id) const
{
    const auto found = m_items.find(id);
    return found == m_items.end() ? Unknown : found->second.last;
}

qint64 CWatchSchedule::NextDueAt(qint64 now) const
{
    for (const Turn &turn : m_line) {
        if (!Current(turn))
            continue;
        qint64 at = m_items.at(turn.id).dueAt;
        if (m_underWay >= m_limits.sockets)
            return -1; // a check's end frees a socket first
        if (int(m_starts.size()) >= ChecksPerSecond && !m_starts.empty())
            at = qMax(at, m_starts.front() + 1000);
        return qMax(at, now);
    }
    return -1;
}
