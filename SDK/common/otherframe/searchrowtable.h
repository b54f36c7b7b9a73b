#ifndef SEARCHROWTABLE_H
#define SEARCHROWTABLE_H

// The rows a LAN search fills: at most 100, added from the search library's
// thread under the rows mutex and copied out once the search has stopped.

#include "kovorecords.h"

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

private:
    mutable std::mutex m_lock;
    std::vector<SearchRow> m_rows;
    int m_count = 0;
};

#endif
