#include "workerpool.h"

#include "playapi.h"

#include <malloc.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace playlib {

namespace {
// Threads kept parked beyond those the queued jobs will take: enough for a burst of opens to find one each while
// the starter catches up.
constexpr int kSpare = 8;
// More parked threads than every port could use at once end rather than park.
constexpr int kMaxParked = PLAYAPI_MAX_PORTS + kSpare;

// What a port's first picture allocates at 704 x 576 (the decoder's context and tables, its first pictures): a
// thread started ahead touches that much of its heap before it parks, so the first picture of a stream finds its
// memory mapped already. Each page a first picture faults in costs far more than decoding into it, and a burst of
// opens takes its first pictures all at once.
constexpr size_t kWarmBytes = 3u << 20;

void NameThread(const char *name)
{
    pthread_setname_np(pthread_self(), name);
}

// Decoders' blocks (contexts, tables, pictures: up to a few megabytes) come from the threads' heaps and go back to
// them when a stream ends, instead of being mapped afresh for each stream and unmapped after it; heaps keep what
// was freed for the next stream rather than hand it back to the system at once.
void KeepDecoderMemory()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 16 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
}

void WarmHeap()
{
    auto *block = static_cast<volatile unsigned char *>(std::malloc(kWarmBytes));
    if (!block)
        return;
    // One write per page faults it in (a zeroing memset would be turned into calloc, which touches nothing).
    for (size_t at = 0; at < kWarmBytes; at += 4096)
        block[at] = 1;
    std::free(const_cast<unsigned char *>(block));
}
}  // namespace

CWorkerPool &CWorkerPool::Instance()
{
    // Kept until the process ends, as its parked threads are; the library is never unloaded (-z nodelete).
    static CWorkerPool *pool = new CWorkerPool;
    return *pool;
}

bool CWorkerPool::WantsThreadLocked() const
{
    return SpareLocked() < kSpare || m_threads < int(m_announced.count()) + kSpare;
}

void CWorkerPool::Prepare(int port)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (port >= 0 && port < PLAYAPI_MAX_PORTS)
        m_announced.set(size_t(port));
    if (!m_starterRuns) {
        m_starterRuns = true;
        KeepDecoderMemory();
        std::thread([this] { StarterLoop(); }).detach();
    } else if (WantsThreadLocked()) {
        m_starterWake.notify_one();
    }
}

void CWorkerPool::Run(int port, std::function<void()> job)
{
    Prepare(port);
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_jobs.push_back(Job{port, std::move(job)});
        if (WantsThreadLocked())
            m_starterWake.notify_one();
    }
    m_jobReady.notify_one();
}

void CWorkerPool::StarterLoop()
{
    NameThread("playlib start");
    std::unique_lock<std::mutex> lk(m_mutex);
    for (;;) {
        m_starterWake.wait(lk, [this] { return WantsThreadLocked(); });
        ++m_starting;
        ++m_threads;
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
            --m_threads;
            m_starterWake.wait_for(lk, std::chrono::milliseconds(20));
        }
    }
}

void CWorkerPool::WorkerLoop()
{
    NameThread("playlib idle");
    WarmHeap();
    std::unique_lock<std::mutex> lk(m_mutex);
    --m_starting;
    for (;;) {
        if (m_jobs.empty()) {
            if (m_parked > kMaxParked) {
                --m_threads;
                return;
            }
            ++m_parked;
            m_jobReady.wait(lk, [this] { return !m_jobs.empty(); });
            --m_parked;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        if (WantsThreadLocked())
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
