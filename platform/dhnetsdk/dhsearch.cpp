// LAN search of the dhnetsdk stand-in: devsim's search answers for make "maple", each device reported once.
#include "dhstate.h"
#include "threadstart.h"

#include <cstring>

using namespace dh;

namespace {

// Repeats the LAN search on a thread of its own and passes new finds to the callback until told to
// stop. A device is known by MAC and address together, so one that changes its address is reported
// again. StartSearch enters the search and starts the thread; StopSearch sets the flag this loop
// reads and waits for it to end.
void Run(const std::shared_ptr<Search> &search, DhSearchCallback callback, void *user)
{
    std::set<std::string> seen;
    while (!search->stop) {
        std::vector<devsim::SearchResult> results;
        devsim::LanSearch("maple", 200, &results);
        for (const auto &found : results) {
            // Tested between devices too, so a stop does not wait for the rest of a round to be
            // reported.
            if (search->stop)
                return;
            if (!seen.insert(found.mac + "|" + found.address).second)
                continue;
            DhSearchRecord record;
            std::memset(&record, 0, sizeof record);
            record.size = sizeof record;
            CopyText(record.address, sizeof record.address, found.address);
            record.port = found.port;
            CopyText(record.mac, sizeof record.mac, found.mac);
            CopyText(record.typeText, sizeof record.typeText, found.info.typeText);
            CopyText(record.deviceName, sizeof record.deviceName, found.info.name);
            if (callback)
                callback(&record, user);
        }
    }
}

} // namespace

namespace dhsdk {

int StartSearch(DhSearchCallback callback, void *user, const char *)
{
    auto search = std::make_shared<Search>();
    int handle;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        handle = NewHandle();
        Sdk().searches[handle] = search;
    }
    // The thread gets its own shared pointer to the search, so the flag it reads outlives the
    // table entry.
    if (!devsim::TryStartThread(&search->thread, Run, search, callback, user)) {
        // No thread to search on: the search does not start, told.
        FindEntry(Sdk().searches, handle, true);
        SetError(DH_ERR_RESOURCES);
        return 0;
    }
    return handle;
}

int StopSearch(int handle)
{
    std::shared_ptr<Search> search = FindEntry(Sdk().searches, handle, true);
    if (!search)
        return 0;
    // Set before the join, which would otherwise wait for a loop that does not end. After the join
    // no further callback comes from this search.
    search->stop = true;
    if (search->thread.joinable())
        search->thread.join();
    return 1;
}

} // namespace dhsdk
