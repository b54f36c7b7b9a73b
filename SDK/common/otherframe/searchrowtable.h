#ifndef SEARCHROWTABLE_H
#define SEARCHROWTABLE_H

// The rows a LAN search fills: at most 100, added from the search library's
// thread under the rows mutex and copied out once the search has stopped.

#include "kovorecords.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class CSearchRowTable
{
public:
    CSearchRowTable();

    // Empties the table (every row cleared, count 0).
    void Reset();
    // Clears the next row and lets fill write it; false (nothing called) when
    // the table is full.
    bool Add(const std::function<void(SearchRow &row)> &fill);
    // Copies the rows to the caller's array of KOVO_SEARCH_MAX_ROWS rows and
    // the count to *pCount (either may be null); returns the count.
    int CopyOut(SearchRow *pRows, int *pCount) const;
    int Count() const;

    // The search's wait on the calling thread: waitMs, or less once StopWaiting was called (the SDK's clean-up: a
    // close cuts the adapter off and does not wait for the search).
    void WaitForAnswers(int waitMs);
    // Ends a wait under way and every later one of this table.
    void StopWaiting();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_stopWake;
    bool m_stopped = false;
    std::vector<SearchRow> m_rows;
    int m_count = 0;
};

#endif
