/*
 * The table has its full number of rows from the start, and m_count tells how many are filled.
 * Add, CopyOut and Reset share one mutex, so a copy never sees a half-written row. The same mutex
 * serves the wait of the searching thread, which sleeps on a condition variable until the time is
 * up or StopWaiting is called.
 */
#include "searchrowtable.h"

#include <chrono>
#include <cstring>

CSearchRowTable::CSearchRowTable()
    : m_rows(KOVO_SEARCH_MAX_ROWS)
{
    Reset();
}

void CSearchRowTable::Reset()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::memset(m_rows.data(), 0, m_rows.size() * sizeof(SearchRow));
    m_count = 0;
}

bool CSearchRowTable::Add(const std::function<void(SearchRow &row)> &fill)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_count >= KOVO_SEARCH_MAX_ROWS)
        return false;
    SearchRow &row = m_rows[m_count];
    std::memset(&row, 0, sizeof row);
    // fill runs with the mutex held, so it must not call back into this table: std::mutex cannot
    // be locked twice by one thread.
    fill(row);
    // The count goes up only after fill has returned, so rows below m_count are complete.
    ++m_count;
    return true;
}

int CSearchRowTable::CopyOut(SearchRow *pRows, int *pCount) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the filled rows are copied; the rest of the caller's array keeps its contents.
    if (pRows && m_count > 0)
        std::memcpy(pRows, m_rows.data(), size_t(m_count) * sizeof(SearchRow));
    if (pCount)
        *pCount = m_count;
    return m_count;
}

int CSearchRowTable::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_count;
}

void CSearchRowTable::WaitForAnswers(int waitMs)
{
    if (waitMs <= 0)
        return;
    std::unique_lock<std::mutex> lock(m_lock);
    // The lock is released while sleeping, so rows can be added meanwhile. The condition keeps a
    // chance wake-up from ending the wait early, and a table already stopped returns at once.
    m_stopWake.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_stopped; });
}

void CSearchRowTable::StopWaiting()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set under the mutex so that it cannot fall between a waiter's test of the flag and its
        // sleep, where the wake-up would be lost.
        m_stopped = true;
    }
    m_stopWake.notify_all();
}
