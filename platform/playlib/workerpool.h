// The threads the ports' workers run on. They are started ahead by the pool's own starter thread and wait parked
// between sessions, so that a port's start hands its work to a waiting thread instead of starting one on the
// caller's time (a thread's start maps its stack, which waits on every other thread's page faults).
//
// What the ports rely on: a job runs on a thread of its own, never on the thread that hands it over, and is never
// queued behind another job (a parked thread takes it, or the starter starts one for it); everything the job holds
// is released on its thread before that thread parks again. The threads are named "playport N" while they work
// for port N and "playlib idle" while parked.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace playlib {

class CWorkerPool {
public:
    static CWorkerPool &Instance();

    // Has the spare threads started (in the background) if they are not yet.
    void Prepare();
    // Runs `job` on a parked thread, named for `port` while it runs.
    void Run(int port, std::function<void()> job);

private:
    CWorkerPool() = default;
    void StarterLoop();
    void WorkerLoop();
    int SpareLocked() const { return m_parked + m_starting - int(m_jobs.size()); }

    struct Job {
        int port;
        std::function<void()> work;
    };

    std::mutex m_mutex;
    std::condition_variable m_jobReady;
    std::condition_variable m_starterWake;
    std::deque<Job> m_jobs;
    int m_parked = 0;    // threads waiting for a job
    int m_starting = 0;  // threads started that have not yet looked for a job
    bool m_starterRuns = false;
};

}  // namespace playlib
