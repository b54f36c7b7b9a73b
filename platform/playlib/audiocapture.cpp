#include "audiocapture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace playlib {

namespace {

std::mutex g_mutex;             // guards everything below; never held while the callback runs
std::condition_variable g_wake;
std::thread g_thread;
bool g_running = false;
uint64_t g_gen = 0;             // raised by every start and stop, so an old capture thread sees it must end
std::set<uint64_t> g_live;      // generations of the capture threads that have not ended yet
std::condition_variable g_ended;
thread_local uint64_t t_captureGen = 0;  // the generation whose capture runs on this thread

void CaptureLoop(PlayApiAudioCaptureCallback cb, int bits, int rate, int blockSize, void *user, uint64_t gen)
{
    t_captureGen = gen;
    struct Ended {
        uint64_t gen;
        ~Ended()
        {
            {
                std::lock_guard<std::mutex> lk(g_mutex);
                g_live.erase(gen);
            }
            g_ended.notify_all();
        }
    } ended{gen};
    const std::vector<char> silence(size_t(blockSize), bits == 8 ? char(0x80) : char(0));
    const int bytesPerSecond = std::max(1, rate * std::max(1, bits / 8));
    const auto period = std::chrono::microseconds(int64_t(blockSize) * 1000000 / bytesPerSecond);
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        due += period;
        {
            std::unique_lock<std::mutex> lk(g_mutex);
            if (g_wake.wait_until(lk, due, [gen] { return g_gen != gen; }))
                return;
        }
        cb(silence.data(), blockSize, user);
    }
}

// A capture still open when the process ends is closed as the talk path would close it: a thread left running
// would outlive the state above, and a std::thread destroyed while it runs ends the process with an abort.
struct CloseAtExit {
    ~CloseAtExit() { StopAudioCapture(); }
} g_closeAtExit;

}  // namespace

bool StartAudioCapture(PlayApiAudioCaptureCallback callback, int bitsPerSample, int sampleRate, int blockSize,
                       void *user)
{
    if (!callback || blockSize <= 0 || blockSize > 1 << 20 || sampleRate <= 0 || bitsPerSample <= 0)
        return false;
    std::lock_guard<std::mutex> lk(g_mutex);
    if (g_running)
        return false;
    if (g_thread.joinable())
        return false;  // the previous capture is still ending
    g_running = true;
    const uint64_t gen = ++g_gen;
    g_live.insert(gen);
    g_thread = std::thread(CaptureLoop, callback, bitsPerSample, sampleRate, blockSize, user, gen);
    return true;
}

bool StopAudioCapture()
{
    std::thread t;
    bool wasOpen;
    uint64_t stoppedBefore;
    {
        std::lock_guard<std::mutex> lk(g_mutex);
        wasOpen = g_running || g_thread.joinable();
        if (wasOpen) {
            g_running = false;
            ++g_gen;
            t = std::move(g_thread);
        }
        stoppedBefore = g_gen;
    }
    g_wake.notify_all();
    if (t.joinable()) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
    // Another close may be joining the thread, or the callback closed it: wait until every stopped capture has left
    // its callback, except the one this call comes from.
    std::unique_lock<std::mutex> lk(g_mutex);
    g_ended.wait(lk, [&] {
        for (const uint64_t gen : g_live)
            if (gen < stoppedBefore && gen != t_captureGen)
                return false;
        return true;
    });
    return wasOpen;
}

}  // namespace playlib
