// The open files and threads of a process, sampled every 150 ms on a thread of its own, for the benchmarks that
// hold a site of silent devices: the peaks, and how many samples went past given bounds. For this very process a
// count of descriptors that are not the program's (the silent devices' own) can be taken off each sample.
#ifndef RESOURCESAMPLER_H
#define RESOURCESAMPLER_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>

class CResourceSampler
{
public:
    static constexpr int kIntervalMs = 150;

    CResourceSampler() = default;
    ~CResourceSampler();
    CResourceSampler(const CResourceSampler &) = delete;
    CResourceSampler &operator=(const CResourceSampler &) = delete;

    // Samples pid (0: this process) until Stop(); notOurs (may be null) gives descriptors to leave out of a sample.
    // Samples past the bounds (0: none) are counted.
    void Start(pid_t pid, std::function<int()> notOurs = nullptr, int filesBound = 0, int threadsBound = 0);
    void Stop();
    // Starts the peaks and counts afresh (a new phase); the whole run's peaks are kept apart.
    void ResetPhase();

    int PhasePeakFiles() const { return m_phaseFiles.load(); }
    int PhasePeakThreads() const { return m_phaseThreads.load(); }
    int PeakFiles() const { return m_peakFiles.load(); }
    int PeakThreads() const { return m_peakThreads.load(); }
    int LastThreads() const { return m_lastThreads.load(); }
    int Samples() const { return m_samples.load(); }
    int SamplesOverFiles() const { return m_overFiles.load(); }
    int SamplesOverThreads() const { return m_overThreads.load(); }

    // Entries of a /proc folder (descriptors, threads); -1 when it cannot be read (the process gone).
    static int CountEntries(const char *folder);

private:
    void Run();
    void Sample();

    pid_t m_pid = 0;
    std::function<int()> m_notOurs;
    int m_filesBound = 0;
    int m_threadsBound = 0;
    std::atomic<int> m_phaseFiles{0}, m_phaseThreads{0}, m_peakFiles{0}, m_peakThreads{0}, m_lastThreads{0};
    std::atomic<int> m_samples{0}, m_overFiles{0}, m_overThreads{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

#endif
