#include "startdeadline.h"

#include "debugout.h"
#include "exitstatus.h"
#include "terminationsignals.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

// How often the watch looks at the request while none came: the handler only writes a byte and an atomic.
constexpr int kLookMs = 50;

std::mutex g_lock;
std::condition_variable g_wake;
bool g_disarmed = false;
std::thread g_watch;
std::atomic<void (*)()> g_saves{nullptr};
std::atomic<bool> g_ending{false};
// The request's cause when it was no signal: its line and status.
std::atomic<const char *> g_causeLine{nullptr};
std::atomic<int> g_causeStatus{0};

void Watch(int boundMs)
{
    pthread_setname_np(pthread_self(), "start-deadline");
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(g_lock);
    while (!g_disarmed && !CTerminationSignals::Requested())
        g_wake.wait_for(lock, std::chrono::milliseconds(kLookMs));
    if (g_disarmed)
        return;
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    if (g_wake.wait_until(lock, deadline, [] { return g_disarmed; }))
        return;
    lock.unlock();
    if (const char *cause = g_causeLine.load()) {
        OutputDebugText(cause);
        CStartDeadline::EndNow(g_causeStatus.load());
    }
    OutputDebugText(QStringLiteral("start: a termination signal not taken up within %1 ms ends the process").arg(boundMs));
    CStartDeadline::EndNow(0);
}

} // namespace

void CStartDeadline::Arm(int boundMs)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_watch.joinable() || g_disarmed)
        return;
    g_watch = std::thread(&Watch, boundMs < 0 ? 0 : boundMs);
    // An exit() during the start (a library's) joins the watch before the static objects go, this one among them:
    // a thread object still joinable there would end the process with an abort.
    static const bool joinedAtExit = std::atexit(&CStartDeadline::Disarm) == 0;
    (void)joinedAtExit;
}

void CStartDeadline::SetCause(const char *line, int status)
{
    // The status first: whoever sees the line sees its status.
    const char *none = nullptr;
    if (g_causeLine.load() != nullptr)
        return;
    g_causeStatus = status;
    g_causeLine.compare_exchange_strong(none, line);
}

void CStartDeadline::SetSaves(void (*saves)())
{
    g_saves = saves;
}

void CStartDeadline::Disarm()
{
    std::thread watch;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_disarmed = true;
        watch.swap(g_watch);
    }
    g_wake.notify_all();
    if (watch.joinable())
        watch.join();
}

void CStartDeadline::EndNow(int status)
{
    // A second cause waits for the first one's end, which ends the process.
    if (g_ending.exchange(true))
        for (;;)
            ::pause();
    if (void (*saves)() = g_saves.load())
        saves();
    CExitStatus::EndNow(status);
}
