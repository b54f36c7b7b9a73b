// The threads the ports' workers run on. They are started by the pool's own starter thread for the ports that are
// about to start, and wait parked between sessions, so that a port's start hands its work to a waiting thread instead
// of starting one on the caller's time (a thread's start maps its stack, which waits on every other thread's page
// faults, and a burst of opens takes its first pictures all at once).
//
// What the ports rely on: a job runs on a thread of its own, never on the thread that hands it over, and is never
// queued behind another job (a parked thread takes it, or the starter starts one for it); everything the job holds
// is released on its thread before that thread parks again. The threads are named "playport N" while they work
// for port N and "playlib idle" while parked.
//
// Memory follows the video: no thread is started until a port is announced (it opens, or the host says it is about
// to, PLAYAPI_PARAM_PREPARE) or starts. An announcement keeps a thread ready for its port for kAnnouncedFor; a thread
// parked for kIdleRelease that no queued job or live announcement needs ends, handing its heap's free memory back to
// the system (the last of them also calls malloc_trim). Each thread touches a few megabytes of its heap before it first
// parks, so that a stream's first picture does not wait on faulting in fresh memory; the process-wide malloc
// settings that keep those blocks in the heaps are bounded (KeepDecoderMemory in the source).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "playapi.h"

namespace playlib {

class CWorkerPool {
public:
    using Clock = std::chrono::steady_clock;
    // How long an announced port that has not started keeps a thread ready for it.
    static constexpr std::chrono::seconds kAnnouncedFor{10};
    // How long a parked thread that nothing needs waits before it ends.
    static constexpr std::chrono::seconds kIdleRelease{10};

    static CWorkerPool &Instance();

    // Has a thread started ahead (in the background) for `port`, which is about to start: it is kept for
    // kAnnouncedFor, or until the port's job takes it. With a wait, returns once every announced port that has not
    // started has its thread parked, or after the wait.
    void Announce(int port, std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // Runs `job` on a parked thread, named for `port` while it runs.
    void Run(int port, std::function<void()> job);

private:
    CWorkerPool() = default;
    void StarterLoop();
    void WorkerLoop();
    // Threads parked or starting beyond what the queued jobs and the live announcements need (negative: too few).
    int SurplusLocked(Clock::time_point now) const;
    void WakeStarterLocked();

    struct Job {
        int port;
        std::function<void()> work;
    };

    std::mutex m_mutex;
    std::condition_variable m_jobReady;
    std::condition_variable m_starterWake;
    std::condition_variable m_threadParked;
    std::deque<Job> m_jobs;
    int m_parked = 0;    // threads waiting for a job
    int m_starting = 0;  // threads started that have not yet looked for a job
    Clock::time_point m_announcedUntil[PLAYAPI_MAX_PORTS] = {};  // per port: until when a thread is kept for it
    bool m_starterRuns = false;
};

}  // namespace playlib
