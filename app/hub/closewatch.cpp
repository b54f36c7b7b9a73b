/*
 * Runs an action on a separate thread after each grace period until the destructor sets m_over and
 * joins.
 */
#include "closewatch.h"

#include <chrono>

CCloseWatch::CCloseWatch(int graceMs, std::function<void()> action) : m_action(std::move(action))
{
    m_thread = std::thread([this, graceMs] { Run(graceMs); });
}

CCloseWatch::~CCloseWatch()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_over = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CCloseWatch::Run(int graceMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(graceMs), [this] { return m_over; })) {
        // Unlocked so that the destructor can set m_over during the action.
        lock.unlock();
        m_action();
        lock.lock();
    }
}
