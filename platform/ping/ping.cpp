#include "ping.h"

#include "devsimclient.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::mutex s_mutex;
std::set<std::string> s_answering;

// How long a simulated device has to answer the search.
const int kSearchWaitMs = 300;

bool Loopback(const std::string &address)
{
    return address.compare(0, 4, "127.") == 0;
}

// A simulated device present at the address, asked over devsim's search
// port; only where devsim runs for this process (DEVSIM_SEARCH_PORT set).
bool HeldBySimulatedDevice(const std::string &address)
{
    if (!Loopback(address) || !std::getenv("DEVSIM_SEARCH_PORT"))
        return false;
    std::vector<devsim::SearchResult> found;
    devsim::LanSearch(std::string(), kSearchWaitMs, &found);
    for (const devsim::SearchResult &one : found)
        if (one.address == address)
            return true;
    return false;
}

} // namespace

int Ping(const char *address)
{
    if (!address)
        return 0;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_answering.count(address))
            return 1;
    }
    return HeldBySimulatedDevice(address) ? 1 : 0;
}

int Ping_SetAnswering(const char *addresses)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_answering.clear();
    if (addresses) {
        std::istringstream list(addresses);
        std::string one;
        while (std::getline(list, one, ','))
            if (!one.empty())
                s_answering.insert(one);
    }
    return int(s_answering.size());
}
