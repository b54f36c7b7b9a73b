#ifndef CLOSEWATCH_H
#define CLOSEWATCH_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Watches a close from a thread of its own: once the close has run for graceMs, action runs, and again each graceMs
// after while the close goes on, until the watch is destroyed (which waits for an action under way).
class CCloseWatch
{
public:
    CCloseWatch(int graceMs, std::function<void()> action);
    ~CCloseWatch();
    CCloseWatch(const CCloseWatch &) = delete;
    CCloseWatch &operator=(const CCloseWatch &) = delete;

private:
    void Run(int graceMs);

    const std::function<void()> m_action;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_over = false;
    std::thread m_thread;
};

#endif
