#ifndef SEARCHRESULTS_H
#define SEARCHRESULTS_H

// The rows of the last LAN device search, one list per factory code, merged
// as the adapters' search workers deliver them. One mutex guards the lists
// and the shared cursor; each merge is atomic.
//
// A row whose address is not dotted IPv4 text or whose port is not 1-65535
// is not listed. Merge rules: a code-1 row is dropped when any list already
// has its address; a code-3 row is dropped when list 11 has it; a code-0 row
// keeps the first row of an address; any other code keeps the latest row per
// address.
// Lookups walk the lists in ascending code, handle every matching row of a
// list and stop after the first list with a match.

#include "kovorecords.h"

#include <map>
#include <mutex>
#include <vector>

struct DEVICE_INFO;

class CSearchResultTables
{
public:
    CSearchResultTables() = default;
    CSearchResultTables(const CSearchResultTables &) = delete;
    CSearchResultTables &operator=(const CSearchResultTables &) = delete;

    void ClearSearchResults();
    void AddSearchResult(const SearchRow &row);
    int GetFirstSearchResult(SearchRow *out, int factory);
    int GetNextSearchResult(SearchRow *out, int factory);
    // Copies the stored row with row's address over row.
    int FindSearchResult(SearchRow *row);
    // Address, name, MAC, account, port, factory and type of the device from
    // the row with its address.
    int FillDeviceFromSearch(DEVICE_INFO *device);
    // After the device's network settings were changed (configuration 41).
    int UpdateSearchResultNet(const char *oldAddress, const VG_NET_CONFIGURE &config);
    // After the network block was sent over the LAN.
    int UpdateSearchResultNetCommon(const char *address, const VG_CONFIG_NET_COMMON *block);

private:
    // Calls fn on the matching rows of the first list that has one; false
    // when no list has the address.
    template <class Fn> bool ForMatchingRows(const char *address, Fn fn);

    std::mutex m_searchMutex;
    std::map<int, std::vector<SearchRow>> m_searchResults;
    int m_cursorFactory = 0;
    size_t m_cursorIndex = 0;
};

#endif
