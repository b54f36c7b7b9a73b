/*
 * Counts the entries of a process's /proc folders at intervals and keeps the highest figures.
 * Start takes one sample on the caller's thread, then Run repeats it until Stop wakes and joins
 * the thread. The figures are atomics and can be read meanwhile; the settings are plain fields,
 * written only while no sampling thread runs.
 */
#include "resourcesampler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <unistd.h>

namespace {

// A failed exchange reloads seen, so if ResetPhase stores 0 in between, the value is compared
// again with 0 and still recorded.
void Raise(std::atomic<int> &peak, int value)
{
    int seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) {
    }
}

} // namespace

CResourceSampler::~CResourceSampler()
{
    Stop();
}

int CResourceSampler::CountEntries(const char *folder)
{
    DIR *dir = opendir(folder);
    if (!dir)
        return -1;
    int n = 0;
    while (const dirent *e = readdir(dir))
        n += e->d_name[0] != '.';
    closedir(dir);
    return n;
}

void CResourceSampler::Start(pid_t pid, std::function<int()> notOurs, int filesBound, int threadsBound)
{
    Stop();
    m_pid = pid;
    m_notOurs = std::move(notOurs);
    m_filesBound = filesBound;
    m_threadsBound = threadsBound;
    m_peakFiles = m_peakThreads = m_samples = m_overFiles = m_overThreads = 0;
    ResetPhase();
    m_stop = false;
    Sample(); // one at once: a run that ends early still has a figure
    m_thread = std::thread([this] { Run(); });
}

void CResourceSampler::Stop()
{
    {
        // Setting the flag under the lock keeps the wake-up from falling between Run's check of it
        // and its sleep.
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Only the phase peaks restart; the sample and over-bound counts run on until the next Start.
void CResourceSampler::ResetPhase()
{
    m_phaseFiles = 0;
    m_phaseThreads = 0;
}

void CResourceSampler::Run()
{
    std::unique_lock<std::mutex> g(m_lock);
    while (!m_wake.wait_for(g, std::chrono::milliseconds(kIntervalMs), [this] { return m_stop; })) {
        // Sampling without the lock lets Stop set its flag at once.
        g.unlock();
        Sample();
        g.lock();
    }
}

void CResourceSampler::Sample()
{
    char fdFolder[64], taskFolder[64];
    if (m_pid > 0) {
        std::snprintf(fdFolder, sizeof fdFolder, "/proc/%d/fd", int(m_pid));
        std::snprintf(taskFolder, sizeof taskFolder, "/proc/%d/task", int(m_pid));
    } else {
        std::snprintf(fdFolder, sizeof fdFolder, "/proc/self/fd");
        std::snprintf(taskFolder, sizeof taskFolder, "/proc/self/task");
    }
    int files = CountEntries(fdFolder);
    int threads = CountEntries(taskFolder);
    if (files < 0 || threads < 0)
        return; // the process is gone
    if (m_pid <= 0)
        files -= 1 + (m_notOurs ? m_notOurs() : 0); // the folder read itself, and what is not the program's
    if (m_pid <= 0)
        threads -= 1; // this sampler
    // notOurs is asked after the folder was counted, so it may have grown past that count.
    files = std::max(files, 0);
    Raise(m_phaseFiles, files);
    Raise(m_phaseThreads, threads);
    Raise(m_peakFiles, files);
    Raise(m_peakThreads, threads);
    m_lastThreads = threads;
    ++m_samples;
    if (m_filesBound > 0 && files > m_filesBound)
        ++m_overFiles;
    if (m_threadsBound > 0 && threads > m_threadsBound)
        ++m_overThreads;
}
