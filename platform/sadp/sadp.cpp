// The Sadp stand-in: repeats devsim's LAN search for devices of make "larch"
// on a thread of its own and reports each device once a search.
#include "sadp.h"

#include "devsimclient.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

struct Search {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
    bool running = false;
};

Search &State()
{
    static Search search;
    return search;
}

void Copy(char *to, size_t size, const std::string &from)
{
    std::strncpy(to, from.c_str(), size - 1);
    to[size - 1] = 0;
}

void Run(SadpFoundCallback callback, void *user)
{
    Search &s = State();
    std::set<std::string> reported;
    for (;;) {
        std::vector<devsim::SearchResult> results;
        devsim::LanSearch("larch", 500, &results);
        for (const devsim::SearchResult &r : results) {
            {
                std::lock_guard<std::mutex> lock(s.lock);
                if (s.stop)
                    return;
            }
            if (!reported.insert(r.mac).second)
                continue;
            SadpDeviceRecord record;
            std::memset(&record, 0, sizeof record);
            Copy(record.serial, sizeof record.serial, r.info.serial);
            std::string mac = r.mac;
            std::replace(mac.begin(), mac.end(), ':', '-');
            Copy(record.mac, sizeof record.mac, mac);
            Copy(record.address, sizeof record.address, r.address);
            record.typeCode = r.info.typeCode;
            record.port = r.port;
            Copy(record.firmware, sizeof record.firmware, r.info.firmware);
            Copy(record.mask, sizeof record.mask, "255.0.0.0");
            Copy(record.gateway, sizeof record.gateway, "127.0.0.1");
            Copy(record.description, sizeof record.description, r.info.typeText);
            callback(&record, user);
        }
        std::unique_lock<std::mutex> lock(s.lock);
        if (s.wake.wait_for(lock, std::chrono::seconds(1), [&] { return s.stop; }))
            return;
    }
}

} // namespace

int SADP_Start_V30(SadpFoundCallback callback, int, void *user)
{
    Search &s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.running || !callback)
        return 0;
    s.stop = false;
    s.running = true;
    s.thread = std::thread(&Run, callback, user);
    return 1;
}

int SADP_Stop()
{
    Search &s = State();
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        if (!s.running)
            return 0;
        s.stop = true;
        s.running = false;
        thread.swap(s.thread);
    }
    s.wake.notify_all();
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();   // stopped from inside the callback: the thread ends on its own
    else
        thread.join();
    return 1;
}
