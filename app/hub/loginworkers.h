#ifndef LOGINWORKERS_H
#define LOGINWORKERS_H

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The threads the login queue's attempts run on, side by side, so that no device's wait (a connection that is never
// answered waits out the SDK's time-out) holds another's. The owner bounds how many run at once, and the workers
// never have more than maxThreads threads (a job beyond them is refused); a job is given an idle thread, or a new one,
// and at most keepIdle threads wait idle (the rest end once their job has returned).
class CLoginWorkers
{
public:
    using Job = std::function<void()>;

    CLoginWorkers(int keepIdle, int maxThreads);
    // Waits for every thread without a limit: the owner cuts off what they wait on first.
    ~CLoginWorkers();
    CLoginWorkers(const CLoginWorkers &) = delete;
    CLoginWorkers &operator=(const CLoginWorkers &) = delete;

    enum class Ran
    {
        Yes,
        Stopping,
        AtCap,    // every one of maxThreads threads has a job: one comes free as its job returns
        NoThread, // the system gave no thread
    };
    // Runs the job on a thread now, or says why not.
    Ran Run(Job job);
    bool Stopping() const;
    // Jobs under way, held ones included.
    int Running() const;
    // Threads there are (tests: the held ones and their replacements stay within the bound).
    int Threads() const;

    // Asks the threads to end once their job has returned; no new job is taken.
    void RequestStop();
    // Waits up to waitMs (-1: no limit) for every thread to end, and joins those that ended; true when none is left.
    bool Wait(int waitMs);

private:
    struct Worker
    {
        std::thread thread;
        Job job;
        bool busy = false;
        bool ended = false;
        std::condition_variable wake; // a job, or the stop
    };
    struct State;
    static void Loop(const std::shared_ptr<State> &state, Worker *worker);
    void JoinEndedLocked(std::vector<std::thread> *out);

    const std::shared_ptr<State> m_state;
};

#endif
