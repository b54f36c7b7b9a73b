#ifndef LOGOUTBATCH_H
#define LOGOUTBATCH_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class CNetSdkInterface;

// The log-outs of an end: every login's log-out begins at once, side by side on threads of their own (up to
// MaxThreads at a time, the rest as those return), and they are waited for together within one bound, so that an
// SDK whose log-out does not return holds the end no longer than that bound, however many devices there are.
//
// A batch destroyed while a log-out still runs leaves it running: it is counted as a thread left running (the
// adapters it calls stay loaded and nothing process-wide is freed) until the last of its log-outs has returned, and
// its threads are joined with the work the device cut-offs left (CDeviceCutOff::JoinLeftWork). A log-out uses only
// its adapter.
class CLogoutBatch
{
public:
    struct Login
    {
        CNetSdkInterface *adapter;
        int handle;
    };
    static constexpr int MaxThreads = 64;

    explicit CLogoutBatch(std::vector<Login> logins);
    ~CLogoutBatch();
    CLogoutBatch(const CLogoutBatch &) = delete;
    CLogoutBatch &operator=(const CLogoutBatch &) = delete;

    // Waits up to waitMs (-1: no limit) for every log-out; true once all have returned.
    bool Wait(int waitMs);
    // Log-outs that have not returned yet, begun or waiting for a thread.
    int Running() const;

private:
    struct State
    {
        mutable std::mutex lock;
        std::condition_variable returned;
        std::vector<Login> logins;
        size_t next = 0;
        int running = 0;
        // Left by its batch: counted as a thread left running until running is 0.
        bool counted = false;
    };
    static void Work(const std::shared_ptr<State> &state);

    const std::shared_ptr<State> m_state;
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> m_threads;
};

#endif
