#include "ping.h"

#include <mutex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::mutex s_mutex;
std::set<std::string> s_answering;

} // namespace

int Ping(const char *address)
{
    if (!address)
        return 0;
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_answering.count(address) ? 1 : 0;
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
