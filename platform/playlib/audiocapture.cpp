#include "audiocapture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace playlib {

namespace {

std::mutex g_mutex;             // guards g_thread and g_running; never held while the callback runs
std::condition_variable g_wake;
std::thread g_thread;
bool g_running = false;

void CaptureLoop(PlayApiAudioCaptureCallback cb, int bits, int rate, int blockSize, void *user)
{
    const std::vector<char> silence(size_t(blockSize), bits == 8 ? char(0x80) : char(0));
    const int bytesPerSecond = std::max(1, rate * std::max(1, bits / 8));
    const auto period = std::chrono::microseconds(int64_t(blockSize) * 1000000 / bytesPerSecond);
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        due += period;
        {
            std::unique_lock<std::mutex> lk(g_mutex);
            if (g_wake.wait_until(lk, due, [] { return !g_running; }))
                return;
        }
        cb(silence.data(), blockSize, user);
    }
}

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
    g_thread = std::thread(CaptureLoop, callback, bitsPerSample, sampleRate, blockSize, user);
    return true;
}

bool StopAudioCapture()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lk(g_mutex);
        if (!g_running && !g_thread.joinable())
            return false;
        g_running = false;
        t = std::move(g_thread);
    }
    g_wake.notify_all();
    if (t.joinable()) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
    return true;
}

}  // namespace playlib
