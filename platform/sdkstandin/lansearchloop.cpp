/*
 * Repeats a device search on one background thread and hands each newly seen MAC to a callback
 * until told to stop. Start and Stop change the flags and the thread handle under m_lock. The
 * thread checks for a stop before each report and during its one-second pause, so a search already
 * under way is finished first.
 */
#include "lansearchloop.h"

#include "threadstart.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

namespace sdkstandin {

bool LanSearchLoop::Start(Report report)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_running)
        return false;
    m_stop = false;
    // No thread to be had: the search does not start, and the caller is told so.
    if (!devsim::TryStartThread(&m_thread, &LanSearchLoop::Run, this, std::move(report)))
        return false;
    m_running = true;
    return true;
}

bool LanSearchLoop::Stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_running)
            return false;
        m_stop = true;
        m_running = false;
        // Moved out under the lock but joined after its release: Run takes m_lock to read m_stop,
        // so a join while holding it would deadlock.
        thread.swap(m_thread);
    }
    m_wake.notify_all();
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();   // stopped from inside the report: the thread ends on its own
    else
        thread.join();
    return true;
}

bool LanSearchLoop::Stopping()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stop;
}

void LanSearchLoop::Run(Report report)
{
    // Lives for one run, so a new Start reports known devices again.
    std::set<std::string> reported;
    for (;;) {
        std::vector<devsim::SearchResult> results;
        devsim::LanSearch(m_make, 500, &results);
        for (const devsim::SearchResult &r : results) {
            if (Stopping())
                return;
            if (!reported.insert(r.mac).second)
                continue;
            std::string mac = r.mac;
            std::replace(mac.begin(), mac.end(), ':', '-');
            report(r, mac);
        }
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; }))
            return;
    }
}

} // namespace sdkstandin
