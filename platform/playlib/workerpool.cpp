#include "workerpool.h"

#include "playapi.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

namespace playlib {

namespace {
// Threads kept parked beyond those the queued jobs will take: enough for a burst of opens to find one each while
// the starter catches up.
constexpr int kSpare = 8;
// More parked threads than every port could use at once end rather than park.
constexpr int kMaxParked = PLAYAPI_MAX_PORTS + kSpare;

void NameThread(const char *name)
{
    pthread_setname_np(pthread_self(), name);
}
}  // namespace

CWorkerPool &CWorkerPool::Instance()
{
    // Kept until the process ends, as its parked threads are; the library is never unloaded (-z nodelete).
    static CWorkerPool *pool = new CWorkerPool;
    return *pool;
}

void CWorkerPool::Prepare()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (m_starterRuns)
        return;
    m_starterRuns = true;
    std::thread([this] { StarterLoop(); }).detach();
}

void CWorkerPool::Run(int port, std::function<void()> job)
{
    Prepare();
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_jobs.push_back(Job{port, std::move(job)});
        if (SpareLocked() < kSpare)
            m_starterWake.notify_one();
    }
    m_jobReady.notify_one();
}

void CWorkerPool::StarterLoop()
{
    NameThread("playlib start");
    std::unique_lock<std::mutex> lk(m_mutex);
    for (;;) {
        m_starterWake.wait(lk, [this] { return SpareLocked() < kSpare; });
        ++m_starting;
        lk.unlock();
        bool started = true;
        try {
            std::thread([this] { WorkerLoop(); }).detach();
        } catch (const std::system_error &) {
            started = false;  // out of threads for now: try again shortly
        }
        lk.lock();
        if (!started) {
            --m_starting;
            m_starterWake.wait_for(lk, std::chrono::milliseconds(20));
        }
    }
}

void CWorkerPool::WorkerLoop()
{
    NameThread("playlib idle");
    std::unique_lock<std::mutex> lk(m_mutex);
    --m_starting;
    for (;;) {
        if (m_jobs.empty()) {
            if (m_parked >= kMaxParked)
                return;
            ++m_parked;
            m_jobReady.wait(lk, [this] { return !m_jobs.empty(); });
            --m_parked;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        if (SpareLocked() < kSpare)
            m_starterWake.notify_one();
        lk.unlock();
        char name[16];
        std::snprintf(name, sizeof name, "playport %d", job.port);
        NameThread(name);
        job.work();
        job.work = nullptr;  // what the job holds goes before the thread parks
        NameThread("playlib idle");
        lk.lock();
    }
}

}  // namespace playlib
