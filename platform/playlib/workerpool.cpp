#include "workerpool.h"

#include "playapi.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace playlib {

namespace {
// What a port's first picture allocates at 704 x 576 (the decoder's context and tables, its first pictures): a
// thread started ahead touches that much of its heap before it parks, so the first picture of a stream finds its
// memory mapped already. Each page a first picture faults in costs far more than decoding into it, and a burst of
// opens takes its first pictures all at once.
constexpr size_t kWarmBytes = 3u << 20;

void NameThread(const char *name)
{
    pthread_setname_np(pthread_self(), name);
}

// Decoders' blocks (contexts, tables, pictures up to a 1080p one) come from the threads' heaps and go back to them
// when a stream ends, instead of being mapped afresh for each picture buffer and unmapped after it. Both settings
// are process-wide and stay within what malloc's own sliding thresholds reach by themselves (32 MB and 64 MB): blocks
// of 4 MB and more are still mapped on their own, and a heap keeps at most 8 MB free at its top. What the heap of a
// parked thread keeps goes back to the system when the thread ends (ReleaseHeap, malloc_trim).
constexpr int kMmapThreshold = 4 << 20;
constexpr int kTrimThreshold = 8 << 20;

void KeepDecoderMemory()
{
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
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

// A thread's heap keeps what was freed in it: its top below the trim threshold (malloc_trim leaves a thread heap's
// top alone), and free blocks between blocks still in use. A thread that ends takes its heap's free memory in
// blocks, large ones first (a heap spans at most 64 MB) and then smaller ones for the gaps between blocks in use,
// hands their pages back to the system and frees the blocks again.
void ReleaseHeap()
{
    constexpr size_t kPage = 4096;
    constexpr int kLarge = 64, kSmall = 256;
    void *blocks[kLarge + kSmall];
    for (int i = 0; i < kLarge + kSmall; ++i) {
        const size_t size = i < kLarge ? size_t(1) << 20 : size_t(64) << 10;
        void *block = blocks[i] = std::malloc(size);
        if (!block)
            continue;
        const uintptr_t from = (uintptr_t(block) + kPage - 1) & ~uintptr_t(kPage - 1);
        const uintptr_t to = (uintptr_t(block) + size) & ~uintptr_t(kPage - 1);
        if (to > from)
            madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
    }
    for (void *block : blocks)
        std::free(block);
}
}  // namespace

CWorkerPool &CWorkerPool::Instance()
{
    // Kept until the process ends, as its parked threads are; the library is never unloaded (-z nodelete).
    static CWorkerPool *pool = new CWorkerPool;
    return *pool;
}

int CWorkerPool::SurplusLocked(Clock::time_point now) const
{
    int announced = 0;
    for (const Clock::time_point &until : m_announcedUntil)
        announced += until > now ? 1 : 0;
    return m_parked + m_starting - int(m_jobs.size()) - announced;
}

void CWorkerPool::WakeStarterLocked()
{
    if (!m_starterRuns) {
        m_starterRuns = true;
        KeepDecoderMemory();
        std::thread([this] { StarterLoop(); }).detach();
    } else if (SurplusLocked(Clock::now()) < 0) {
        m_starterWake.notify_one();
    }
}

void CWorkerPool::Announce(int port, std::chrono::milliseconds wait)
{
    if (port < 0 || port >= PLAYAPI_MAX_PORTS)
        return;
    std::unique_lock<std::mutex> lk(m_mutex);
    const Clock::time_point now = Clock::now();
    m_announcedUntil[port] = now + kAnnouncedFor;
    WakeStarterLocked();
    // Threads started before a burst of streams start quickly; started during it, each waits for the memory map
    // that every decoding thread's page faults hold.
    m_threadParked.wait_until(lk, now + wait, [this] { return m_starting == 0 && SurplusLocked(Clock::now()) >= 0; });
}

void CWorkerPool::Run(int port, std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (port >= 0 && port < PLAYAPI_MAX_PORTS)
            m_announcedUntil[port] = Clock::time_point{};  // the job takes the thread kept for it
        m_jobs.push_back(Job{port, std::move(job)});
        WakeStarterLocked();
    }
    m_jobReady.notify_one();
}

void CWorkerPool::StarterLoop()
{
    NameThread("playlib start");
    std::unique_lock<std::mutex> lk(m_mutex);
    for (;;) {
        m_starterWake.wait(lk, [this] { return SurplusLocked(Clock::now()) < 0; });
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
    WarmHeap();
    NameThread("playlib idle");
    std::unique_lock<std::mutex> lk(m_mutex);
    --m_starting;
    for (;;) {
        while (m_jobs.empty()) {
            ++m_parked;
            m_threadParked.notify_all();
            const bool job = m_jobReady.wait_for(lk, kIdleRelease, [this] { return !m_jobs.empty(); });
            --m_parked;
            if (job)
                break;
            const int surplus = SurplusLocked(Clock::now());
            if (surplus < 0)
                continue;  // still kept for a queued job or an announced port
            lk.unlock();
            ReleaseHeap();
            // The last thread to go hands back what the heaps keep free between their blocks.
            if (surplus == 0)
                malloc_trim(0);
            return;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        if (SurplusLocked(Clock::now()) < 0)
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
