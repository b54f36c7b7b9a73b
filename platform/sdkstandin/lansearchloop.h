// What the makers' LAN search stand-ins (Sadp, libdads) share: repeat
// devsim's search for one make on a thread of its own, report each device
// once, and stop on request, also from inside the report itself.
#pragma once

#include "devsimclient.h"

#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace sdkstandin {

class LanSearchLoop
{
public:
    // Called on the search thread for each device not reported before; dashedMac is
    // the device's MAC with '-' between the bytes, as the makers' search tools show it.
    using Report = std::function<void(const devsim::SearchResult &result, const std::string &dashedMac)>;

    explicit LanSearchLoop(std::string make) : m_make(std::move(make)) {}

    // False when a search already runs.
    bool Start(Report report);
    // False when no search runs.
    bool Stop();

private:
    void Run(Report report);
    bool Stopping();

    const std::string m_make;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_running = false;
    std::thread m_thread;
};

// A text in a field of the size the caller promises, always terminated.
inline void CopyText(char *to, size_t size, const std::string &from)
{
    std::strncpy(to, from.c_str(), size - 1);
    to[size - 1] = 0;
}

template <size_t N>
void CopyText(char (&to)[N], const std::string &from)
{
    CopyText(to, N, from);
}

} // namespace sdkstandin
