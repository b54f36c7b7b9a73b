// The threads the ports' workers run on. They are started ahead by the pool's own starter thread and wait parked
// between sessions, so that a port's start hands its work to a waiting thread instead of starting one on the
// caller's time (a thread's start maps its stack, which waits on every other thread's page faults).
//
// What the ports rely on: a job runs on a thread of its own, never on the thread that hands it over, and is never
// queued behind another job (a parked thread takes it, or the starter starts one for it); everything the job holds
// is released on its thread before that thread parks again. The threads are named "playport N" while they work
// for port N and "playlib idle" while parked. Each thread touches a few megabytes of its heap before it first parks,
// and the pool has the process keep decoder-sized blocks in its heaps (mallopt), so that a stream's first picture
// does not wait on faulting in fresh memory.
#pragma once

#include <bitset>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "playapi.h"

namespace playlib {

class CWorkerPool {
public:
    static CWorkerPool &Instance();

    // Has a thread started ahead (in the background) for every port announced so far, and a few spare ones: a burst
    // of starts then finds a parked thread each rather than waiting for the starter.
    void Prepare(int port);
    // Runs `job` on a parked thread, named for `port` while it runs.
    void Run(int port, std::function<void()> job);

private:
    CWorkerPool() = default;
    void StarterLoop();
    void WorkerLoop();
    int SpareLocked() const { return m_parked + m_starting - int(m_jobs.size()); }
    bool WantsThreadLocked() const;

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
    int m_threads = 0;   // threads started that have not ended
    std::bitset<PLAYAPI_MAX_PORTS> m_announced;  // ports that may start: each has a thread started ahead
    bool m_starterRuns = false;
};

}  // namespace playlib
