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

void CWatchSchedule::Count(Answer answer, int delta)
{
    if (answer == Unknown || answer == Silent)
        m_silent += delta;
}

void CWatchSchedule::Line(int id, Item *item, qint64 dueAt, bool first)
{
    Unline(item);
    item->key = Key(dueAt, first ? --m_firstTurn : m_nextTurn++, id);
    item->inLine = true;
    m_line.insert(item->key);
}

void CWatchSchedule::Unline(Item *item)
{
    if (item->inLine)
        m_line.erase(item->key);
    item->inLine = false;
}

bool CWatchSchedule::Watched(int id) const
{
    const auto found = m_items.find(id);
    return found != m_items.end() && !found->second.removed;
}

void CWatchSchedule::Add(int id, bool renew)
{
    const auto found = m_items.find(id);
    if (found != m_items.end()) {
        Item &item = found->second;
        if (!item.removed && !renew)
            return;
        if (item.removed) {
            // Removed while its check was under way: that check was made for what was watched before.
            item.removed = false;
            --m_removedUnderWay;
        } else {
            Count(item.last, -1);
        }
        item.last = Unknown;
        item.answerMs = 0;
        item.longAt = 0;
        Count(Unknown, +1);
        // A check under way was made to the old address: its answer is dropped, and the new one checked once it has
        // ended.
        if (item.underWay)
            item.renewed = true;
        else
            Line(id, &item, 0, true);
        return;
    }
    Item &item = m_items[id];
    Count(Unknown, +1);
    Line(id, &item, 0, true);
}

void CWatchSchedule::Remove(int id)
{
    const auto found = m_items.find(id);
    if (found == m_items.end() || found->second.removed)
        return;
    Item &item = found->second;
    Count(item.last, -1);
    Unline(&item);
    if (item.underWay) {
        // Its socket is held until the check ends; what it finds counts for nothing.
        item.removed = true;
        item.renewed = false;
        ++m_removedUnderWay;
        return;
    }
    m_items.erase(found);
}

void CWatchSchedule::DropOldStarts(qint64 now)
{
    while (!m_starts.empty() && (now - m_starts.front() >= 1000 || m_starts.front() > now))
        m_starts.pop_front();
}

int CWatchSchedule::TimeOutMs() const
{
    const qint64 silent = qMax<qint64>(1, m_silent);
    const qint64 roundSockets = qMax(1, m_limits.sockets - m_limits.LongSockets());
    const qint64 fits = roundSockets * RoundMs / silent;
    return int(qBound(qint64(MinTimeOutMs), fits, qint64(MaxTimeOutMs)));
}

int CWatchSchedule::RegularTimeOut(const Item &item) const
{
    // An address that answered slowly before is given twice its slowest answer: a slow link is not read silent.
    return qMin(qMax(TimeOutMs(), 2 * item.answerMs), qMax(int(SlowLinkMs), TimeOutMs()));
}

int CWatchSchedule::TimeOutMs(int id) const
{
    const auto found = m_items.find(id);
    if (found == m_items.end())
        return TimeOutMs();
    return found->second.underWay ? found->second.timeOutMs : RegularTimeOut(found->second);
}

int CWatchSchedule::LongEveryMs() const
{
    // A quarter more than the long sockets could serve: they keep up, so that no address waits rounds for one.
    const qint64 every = qint64(m_silent) * SlowLinkMs * 5 / (qint64(m_limits.LongSockets()) * 4);
    return int(qBound(qint64(RoundMs), every, qint64(24) * 3600 * 1000));
}

std::vector<int> CWatchSchedule::TakeDue(qint64 now)
{
    std::vector<int> due;
    DropOldStarts(now);
    while (!m_line.empty() && m_underWay < m_limits.sockets && int(m_starts.size()) < ChecksPerSecond) {
        const Key key = *m_line.begin();
        if (std::get<0>(key) > now)
            break;
        const int id = std::get<2>(key);
        Item &item = m_items[id];
        Unline(&item);
        item.underWay = true;
        item.startedAt = now;
        // A silent address has a long check now and then, on sockets of their own: a connect that takes longer than
        // the round's time-out is answered within it.
        item.longCheck = Unanswered(item) && item.longAt <= now && m_longUnderWay < m_limits.LongSockets() &&
                         RegularTimeOut(item) < SlowLinkMs;
        item.timeOutMs = item.longCheck ? int(SlowLinkMs) : RegularTimeOut(item);
        m_longUnderWay += item.longCheck;
        ++m_underWay;
        m_starts.push_back(now);
        due.push_back(id);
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
    m_longUnderWay -= item.longCheck;
    const bool wasLong = item.longCheck;
    item.longCheck = false;
    if (item.removed) {
        --m_removedUnderWay;
        m_items.erase(found);
        return false;
    }
    if (item.renewed) {
        item.renewed = false;
        Line(id, &item, 0, true);
        return false;
    }
    if (before)
        *before = item.last;
    if (answer == Refused || answer == Taken) {
        // Its slowest answer lately, forgotten slowly: one slow answer does not lengthen its checks for good.
        const int took = int(qBound<qint64>(0, now - item.startedAt, SlowLinkMs));
        item.answerMs = qMax(took, item.answerMs - item.answerMs / 8);
    }
    if (wasLong)
        item.longAt = now + LongEveryMs();
    if (answer != Unknown) {
        Count(item.last, -1);
        item.last = answer;
        Count(item.last, +1);
    }
    Line(id, &item, now + (item.last == Taken ? TakenIntervalMs : IntervalMs), false);
    return answer != Unknown;
}

CWatchSchedule::Answer CWatchSchedule::Last(int id) const
{
    const auto found = m_items.find(id);
    return found == m_items.end() || found->second.removed ? Unknown : found->second.last;
}

qint64 CWatchSchedule::NextDueAt(qint64 now) const
{
    if (m_line.empty() || m_underWay >= m_limits.sockets)
        return -1; // a check's end frees a socket first
    qint64 at = std::get<0>(*m_line.begin());
    if (int(m_starts.size()) >= ChecksPerSecond && !m_starts.empty())
        at = qMax(at, m_starts.front() + 1000);
    return qMax(at, now);
}
