// The libdads stand-in: repeats devsim's LAN search for devices of make
// "spruce" on a thread of its own and reports each device once a search.
#include "dads.h"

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

// A text in a field of the size the callback promises.
template <size_t N>
void Put(char (&to)[N], const std::string &from)
{
    std::strncpy(to, from.c_str(), N - 1);
    to[N - 1] = 0;
}

int KindOf(const std::string &kind)
{
    return kind == "NVR" ? 1 : kind == "IPC" ? 2 : 0;
}

bool Stopping()
{
    std::lock_guard<std::mutex> lock(State().lock);
    return State().stop;
}

void Run(DadFoundCallback callback, void *user)
{
    Search &s = State();
    std::set<std::string> reported;
    int index = 0;
    for (;;) {
        std::vector<devsim::SearchResult> results;
        devsim::LanSearch("spruce", 500, &results);
        for (const devsim::SearchResult &r : results) {
            if (Stopping())
                return;
            if (!reported.insert(r.mac).second)
                continue;
            char name[DAD_NAME_SIZE], mac[DAD_MAC_SIZE], address[DAD_ADDRESS_SIZE], mask[DAD_ADDRESS_SIZE],
                gateway[DAD_ADDRESS_SIZE], type[DAD_TEXT_SIZE], firmware[DAD_TEXT_SIZE], serial[DAD_TEXT_SIZE];
            std::string macText = r.mac;
            std::replace(macText.begin(), macText.end(), ':', '-');
            Put(name, r.info.name);
            Put(mac, macText);
            Put(address, r.address);
            Put(mask, "255.0.0.0");
            Put(gateway, "127.0.0.1");
            Put(type, r.info.typeText);
            Put(firmware, r.info.firmware);
            Put(serial, r.info.serial);
            callback(index++, name, mac, address, mask, gateway, r.port, 80, type, firmware, serial,
                     r.info.channels + r.info.ipChannels, r.info.alarmInputs, r.info.alarmOutputs,
                     KindOf(r.info.kind), user);
        }
        std::unique_lock<std::mutex> lock(s.lock);
        if (s.wake.wait_for(lock, std::chrono::seconds(1), [&] { return s.stop; }))
            return;
    }
}

} // namespace

int DAD_StartService(DadFoundCallback callback, void *user)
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

int DAD_StopService()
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
