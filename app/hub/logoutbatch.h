#ifndef LOGOUTBATCH_H
#define LOGOUTBATCH_H

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

class CNetSdkInterface;

// Log-outs made in their order by at most maxThreads threads, so that an SDK whose log-out waits on a device (or
// never returns) holds no other thread than its own, and no number of log-outs asks for more threads than the bound.
// A log-out that has run past HungPlaces::afterMs looks hung: up to HungPlaces::threads of them leave their places to
// the log-outs behind them (a thread each), so a few that never return hold up no others; beyond those they keep
// their places, and the threads never exceed maxThreads + HungPlaces::threads.
// The login module keeps one for the log-outs of its running (lost devices, the user's, deletions); the end makes
// one for every login left, waited for together within one bound, so that the end's time does not grow with the
// devices. A thread runs while log-outs wait and ends once none does.
//
// A batch destroyed while a log-out still runs leaves it running: it is counted as a thread left running (the
// adapters it calls stay loaded and nothing process-wide is freed) until the last of its log-outs has returned, and
// its threads are joined with the work the device cut-offs left (CDeviceCutOff::JoinLeftWork). A log-out uses only
// its adapter, and what it is given to call once it has returned (never called after Close).
class CLogoutBatch
{
public:
    struct Login
    {
        CNetSdkInterface *adapter;
        int handle;
        // Called on the log-out's thread once it has returned, outside the batch's lock; may be empty.
        std::function<void()> returned;
    };
    static constexpr int MaxThreads = 64;
    struct HungPlaces
    {
        int threads = 0; // 0: a log-out keeps its place however long it runs
        int afterMs = 0;
        std::function<qint64()> clock; // ms of a clock that never goes back; empty: the system's
    };

    explicit CLogoutBatch(std::vector<Login> logins = {}, int maxThreads = MaxThreads);
    CLogoutBatch(std::vector<Login> logins, int maxThreads, HungPlaces hung);
    ~CLogoutBatch();
    CLogoutBatch(const CLogoutBatch &) = delete;
    CLogoutBatch &operator=(const CLogoutBatch &) = delete;

    // Queues a log-out behind those waiting; false when it cannot be made: the batch is closed, or no thread runs
    // and none can be made (its caller tells it; its returned is not called).
    bool Add(Login login);
    // No log-out is taken any more and no returned is called from now on (one under way is waited for); the log-outs
    // not begun, for the end to make.
    std::vector<Login> Close();
    // Waits up to waitMs (-1: no limit) for every log-out; true once all have returned.
    bool Wait(int waitMs);
    // Starts a thread for each log-out waiting behind one that now looks hung (its owner calls it as its clock goes on).
    void LookAgain();
    // Log-outs that have not returned yet, begun or waiting for a thread.
    int Running() const;
    // Threads the batch has (tests: never more than maxThreads + HungPlaces::threads).
    int Threads() const;

private:
    struct State
    {
        mutable std::mutex lock;
        std::condition_variable returned;
        std::deque<Login> waiting;
        int running = 0;  // waiting and begun
        int threads = 0;  // threads that take log-outs
        int maxThreads = MaxThreads;
        bool closed = false;
        int calling = 0;  // returned calls under way
        // Left by its batch: counted as a thread left running until running is 0.
        bool counted = false;
        HungPlaces hung;
        std::multiset<qint64> begun; // when the log-outs under way began

        qint64 Now() const;
        // The places the threads take: those whose log-out looks hung take none, up to hung.threads of them.
        int PlacesTakenLocked() const;
    };
    using Thread = std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>;
    static void Work(const std::shared_ptr<State> &state);
    // Makes the threads the waiting log-outs may have now; m_threadsLock held. False when none runs and none could be
    // made.
    bool StartThreads();
    // Joins the threads that have ended; the batch's lock not held.
    void JoinEnded();

    const std::shared_ptr<State> m_state;
    std::mutex m_threadsLock;
    std::vector<Thread> m_threads;
};

#endif
