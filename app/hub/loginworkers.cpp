/*
 * Runs jobs on a bounded set of threads that are made on demand and reused. Run fills the job slot
 * of an idle or new worker; Loop, on that worker's thread, empties the slot, runs the job
 * unlocked, then waits again or ends. The worker list, its flags and the stop live in State under
 * one lock. A thread cannot join itself, so it marks itself ended and a later Run or Wait joins
 * it.
 */
#include "loginworkers.h"

#include <algorithm>
#include <chrono>
#include <system_error>

struct CLoginWorkers::State
{
    mutable std::mutex lock;
    std::condition_variable ended; // a thread ended
    std::vector<std::unique_ptr<Worker>> workers;
    bool stop = false;
    int keepIdle = 0;
    int maxThreads = 0;

    int CountLocked(bool busy) const
    {
        // A job handed over but not yet picked up counts as busy; ended workers count on neither
        // side.
        return int(std::count_if(workers.begin(), workers.end(), [busy](const std::unique_ptr<Worker> &w) {
            return !w->ended && (w->busy || bool(w->job)) == busy;
        }));
    }
};

CLoginWorkers::CLoginWorkers(int keepIdle, int maxThreads) : m_state(std::make_shared<State>())
{
    m_state->keepIdle = keepIdle;
    m_state->maxThreads = maxThreads;
}

CLoginWorkers::~CLoginWorkers()
{
    // The stop comes first: an idle thread would otherwise sleep on and Wait(-1) would not return.
    RequestStop();
    Wait(-1);
}

// Called with the lock held; the caller joins the moved-out threads after unlocking. Erasing
// destroys the Worker, which its thread no longer touches once ended is set.
void CLoginWorkers::JoinEndedLocked(std::vector<std::thread> *out)
{
    auto &workers = m_state->workers;
    for (size_t i = 0; i < workers.size();) {
        if (workers[i]->ended) {
            out->push_back(std::move(workers[i]->thread));
            workers.erase(workers.begin() + long(i));
        } else {
            ++i;
        }
    }
}

CLoginWorkers::Ran CLoginWorkers::Run(Job job)
{
    std::vector<std::thread> ended;
    Ran ran = Ran::Stopping;
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        JoinEndedLocked(&ended);
        if (!m_state->stop) {
            auto &workers = m_state->workers;
            size_t at = 0;
            while (at < workers.size() && (workers[at]->busy || workers[at]->job || workers[at]->ended))
                ++at;
            ran = Ran::AtCap;
            if (at == workers.size() && int(workers.size()) < m_state->maxThreads) {
                workers.emplace_back(new Worker);
                try {
                    std::shared_ptr<State> state = m_state;
                    // The pointer outlives a regrown vector, since the list holds unique_ptrs and
                    // the Worker itself does not move.
                    Worker *worker = workers.back().get();
                    worker->thread = std::thread([state, worker] { Loop(state, worker); });
                } catch (const std::system_error &) {
                    workers.pop_back();
                    at = workers.size();
                    ran = Ran::NoThread;
                }
            }
            if (at < workers.size()) {
                workers[at]->job = std::move(job);
                workers[at]->wake.notify_one();
                ran = Ran::Yes;
            }
        }
    }
    // Ended threads have made their last step under the lock: these joins return at once.
    for (std::thread &t : ended)
        t.join();
    return ran;
}

void CLoginWorkers::Loop(const std::shared_ptr<State> &state, Worker *worker)
{
    std::unique_lock<std::mutex> lock(state->lock);
    for (;;) {
        worker->wake.wait(lock, [&] { return bool(worker->job) || state->stop; });
        // The job is tested before the stop, so one accepted before RequestStop still runs.
        if (!worker->job)
            break;
        Job job = std::move(worker->job);
        // A moved-from std::function may still test as full, and the slot must read empty for Run.
        worker->job = nullptr;
        worker->busy = true;
        lock.unlock();
        job();
        // Frees what the job captured while the lock is not held, so those destructors may call
        // back into this class.
        job = nullptr;
        lock.lock();
        // Cleared before the count, so this thread counts itself: with keepIdle 1 and one other
        // idle, 2 > 1 and it ends.
        worker->busy = false;
        // Threads made while others were held are not all kept once those return.
        if (state->stop || state->CountLocked(false) > state->keepIdle)
            break;
    }
    worker->ended = true;
    state->ended.notify_all();
}

bool CLoginWorkers::Stopping() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->stop;
}

int CLoginWorkers::Running() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->CountLocked(true);
}

int CLoginWorkers::Threads() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->CountLocked(true) + m_state->CountLocked(false);
}

void CLoginWorkers::RequestStop()
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->stop = true;
    for (auto &worker : m_state->workers)
        worker->wake.notify_all();
}

bool CLoginWorkers::Wait(int waitMs)
{
    std::vector<std::thread> ended;
    bool all;
    {
        std::unique_lock<std::mutex> lock(m_state->lock);
        // True for an empty list, so Wait returns at once when no thread was made.
        const auto allEnded = [this] {
            return std::all_of(m_state->workers.begin(), m_state->workers.end(),
                               [](const std::unique_ptr<Worker> &w) { return w->ended; });
        };
        if (waitMs < 0) {
            m_state->ended.wait(lock, allEnded);
            all = true;
        } else {
            all = m_state->ended.wait_for(lock, std::chrono::milliseconds(waitMs), allEnded);
        }
        // After a time-out too, the ended threads are collected; the rest stay listed for a later
        // Wait.
        JoinEndedLocked(&ended);
    }
    for (std::thread &t : ended)
        t.join();
    return all;
}
