/*
 * Merges the rows that a search delivers into lists by factory code, then serves walks, lookups by
 * address and address changes from them. AddSearchResult decides whether a row is new, replaces a
 * stored one or is dropped. FindSearchResult, FillDeviceFromSearch and both updates share
 * ForMatchingRows, which expects its caller to hold the mutex already. Addresses are matched as
 * text, through terminated copies where the field may be full.
 */
#include "searchresults.h"

#include "deviceinfo.h"
#include "ipv4text.h"

#include <cstring>

namespace {

// Bytes taken from an address field; buffers that need a terminator have one more.
const size_t kAddressChars = 32;

// Compares text, not numbers: a part written 01 differs from 1, though IsDottedAddress accepts
// both.
bool SameAddress(const SearchRow &row, const char *address)
{
    return strncmp(row.szIp, address, kAddressChars) == 0;
}

bool ListHas(const std::vector<SearchRow> &list, const char *address)
{
    for (const SearchRow &r : list)
        if (SameAddress(r, address))
            return true;
    return false;
}

// The row's address as a terminated text (the field may be full).
void AddressOf(const SearchRow &row, char out[kAddressChars + 1])
{
    memcpy(out, row.szIp, kAddressChars);
    out[kAddressChars] = '\0';
}

// Dotted IPv4 text: four decimal numbers 0-255 of one to three digits, nothing else.
bool IsDottedAddress(const char *text)
{
    int parts = 0;
    const char *p = text;
    while (parts < 4) {
        int digits = 0;
        int value = 0;
        // Reading stops at a fourth digit, which is enough to reject the part below and keeps
        // value at 9999 or less, so a long run of digits cannot overflow it.
        while (*p >= '0' && *p <= '9' && digits < 4) {
            value = value * 10 + (*p - '0');
            ++digits;
            ++p;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        ++parts;
        // A dot is required after the first three parts only. A text ending in its third dot fails
        // on the next round with no digits, and anything after the fourth part fails at the final
        // test.
        if (parts < 4 && *p++ != '.')
            return false;
    }
    return *p == '\0';
}

bool IsListable(const SearchRow &row)
{
    char address[kAddressChars + 1];
    AddressOf(row, address);
    return IsDottedAddress(address) && row.nPort >= 1 && row.nPort <= 65535;
}

} // namespace

void CSearchResultTables::ClearSearchResults()
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    m_searchResults.clear();
    m_cursorIndex = 0;
}

void CSearchResultTables::AddSearchResult(const SearchRow &row)
{
    // An answer that names no device one could reach is not listed: it could only be added as a broken device.
    if (!IsListable(row))
        return;
    char address[kAddressChars + 1];
    AddressOf(row, address);
    const int k = row.nFactory;
    std::lock_guard<std::mutex> lock(m_searchMutex);
    // Code 1 gives way to every list, its own included. The check works one way only: a row of
    // another code that comes later does not look into list 1, so one address can then stand in
    // both.
    if (k == 1) {
        for (const auto &list : m_searchResults)
            if (ListHas(list.second, address))
                return;
        m_searchResults[1].push_back(row);
        return;
    }
    if (k == 3) {
        // find, unlike operator[], does not create an empty list 11. A code-11 row that comes
        // later leaves the code-3 row in place.
        auto eleven = m_searchResults.find(11);
        if (eleven != m_searchResults.end() && ListHas(eleven->second, address))
            return;
    }
    std::vector<SearchRow> &list = m_searchResults[k];
    for (SearchRow &stored : list) {
        if (SameAddress(stored, address)) {
            // Overwriting in place keeps the row's index, so a walk under way neither skips nor
            // repeats it.
            if (k != 0)
                stored = row;
            return;
        }
    }
    list.push_back(row);
}

int CSearchResultTables::GetFirstSearchResult(SearchRow *out, int factory)
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    auto it = m_searchResults.find(factory);
    if (it == m_searchResults.end() || it->second.empty())
        return -1;
    // The cursor moves only on success; a factory with no rows leaves another walk's position
    // alone.
    m_cursorFactory = factory;
    m_cursorIndex = 0;
    if (out)
        *out = it->second[0];
    return 0;
}

int CSearchResultTables::GetNextSearchResult(SearchRow *out, int factory)
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    auto it = m_searchResults.find(factory);
    if (it == m_searchResults.end())
        return -1;
    // A cursor left on another list starts this one from its beginning.
    size_t next = m_cursorFactory == factory ? m_cursorIndex + 1 : 0;
    // Past the end the cursor stays on the last row, so a later call can return one appended
    // since.
    if (next >= it->second.size())
        return -1;
    m_cursorFactory = factory;
    m_cursorIndex = next;
    if (out)
        *out = it->second[next];
    return 0;
}

template <class Fn> bool CSearchResultTables::ForMatchingRows(const char *address, Fn fn)
{
    if (!address)
        return false;
    for (auto &list : m_searchResults) {
        bool matched = false;
        for (SearchRow &row : list.second) {
            // Each row is compared before fn runs on it, so fn may rewrite that row's address.
            if (SameAddress(row, address)) {
                fn(row);
                matched = true;
            }
        }
        // Tested after the whole list: merging keeps an address once per list, but an update can
        // give two rows the same one, and both are then handled.
        if (matched)
            return true;
    }
    return false;
}

int CSearchResultTables::FindSearchResult(SearchRow *row)
{
    if (!row)
        return -1;
    char address[kAddressChars + 1];
    // Row is both the question and the answer, so its address is saved before a match overwrites
    // it. With several matches the last one remains.
    AddressOf(*row, address);
    std::lock_guard<std::mutex> lock(m_searchMutex);
    return ForMatchingRows(address, [&](const SearchRow &stored) { *row = stored; }) ? 0 : -1;
}

int CSearchResultTables::FillDeviceFromSearch(DEVICE_INFO *device)
{
    if (!device)
        return -1;
    char address[kAddressChars + 1];
    memcpy(address, device->Adress, kAddressChars);
    address[kAddressChars] = '\0';
    std::lock_guard<std::mutex> lock(m_searchMutex);
    const bool found = ForMatchingRows(address, [&](const SearchRow &row) {
        // Clears the whole field first so that nothing of the old address is left behind the new
        // one. The search itself uses the copy made above.
        memset(device->Adress, 0, sizeof device->Adress);
        memcpy(device->Adress, row.szIp, sizeof row.szIp);
        // Lengths here are those of the device's fields, so each row field must be at least as
        // long as the one it fills.
        memcpy(device->DevName, row.szName, sizeof device->DevName);
        memcpy(device->MAC, row.szMac, sizeof device->MAC);
        memcpy(device->UserName, row.szUser, sizeof device->UserName);
        memcpy(device->PassWord, row.szPassword, sizeof device->PassWord);
        // Whole texts only: a full field keeps its last byte as the terminator.
        device->DevName[sizeof device->DevName - 1] = '\0';
        device->MAC[sizeof device->MAC - 1] = '\0';
        device->UserName[sizeof device->UserName - 1] = '\0';
        device->PassWord[sizeof device->PassWord - 1] = '\0';
        device->Port = row.nPort;
        device->DevFac = row.nFactory;
        device->DevType = row.nDevType;
    });
    return found ? 0 : -1;
}

int CSearchResultTables::UpdateSearchResultNet(const char *oldAddress, const VG_NET_CONFIGURE &config)
{
    // One byte longer than the field, which may be full and without a terminator.
    char newAddress[sizeof config.szIp + 1];
    memcpy(newAddress, config.szIp, sizeof config.szIp);
    newAddress[sizeof config.szIp] = '\0';
    const unsigned int ip = DottedToIpv4(newAddress);
    std::lock_guard<std::mutex> lock(m_searchMutex);
    const bool found = ForMatchingRows(oldAddress, [&](SearchRow &row) {
        memset(row.szIp, 0, sizeof row.szIp);
        memcpy(row.szIp, config.szIp, sizeof config.szIp);
        row.nPort = config.nPort;
        row.net.nPort = config.nPort;
        // The lowest byte goes first: a value of 0x04030201 is stored as 1, 2, 3, 4. Text and
        // binary address are changed together so that the row agrees with itself.
        for (int i = 0; i < 4; ++i)
            row.net.byIp[i] = uint8_t(ip >> (8 * i));
    });
    return found ? 0 : -1;
}

int CSearchResultTables::UpdateSearchResultNetCommon(const char *address, const VG_CONFIG_NET_COMMON *block)
{
    if (!block)
        return -1;
    // Zero-filled because the whole array is copied over szIp, which also wipes the tail of a
    // longer old address.
    char dotted[kAddressChars] = {};
    Ipv4ToDotted(block->byIp, dotted, int(sizeof dotted));
    std::lock_guard<std::mutex> lock(m_searchMutex);
    const bool found = ForMatchingRows(address, [&](SearchRow &row) {
        memcpy(row.szIp, dotted, sizeof row.szIp);
        row.net = *block;
    });
    return found ? 0 : -1;
}
