/*
 * Lets a close break off waits on devices and looks after the threads of the steps it abandons.
 * CutOff wakes the callers blocked in Await and then has each adapter cut off its logins. A step
 * still running goes to a process-wide list through Leave, reports its end through WorkEnded, and
 * is collected by JoinLeftWork.
 */
#include "devicecutoff.h"

#include "debugout.h"
#include "media/netsdkinterface.h"

#include <QString>

#include <chrono>

namespace {

// The steps that cut-offs left. Never destroyed: a step left past the end of the program still reaches it as it ends.
struct LeftWork
{
    std::mutex lock;
    std::condition_variable ended;
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
};

LeftWork &Left()
{
    static LeftWork *work = new LeftWork;
    return *work;
}

} // namespace

CDeviceCutOff::CDeviceCutOff(std::vector<CNetSdkInterface *> adapters) : m_adapters(std::move(adapters)) {}

void CDeviceCutOff::CutOff()
{
    {
        // Set under the lock that waiters hold while testing, so no wake-up falls between a
        // waiter's test and its sleep.
        std::lock_guard<std::mutex> lock(m_signal->lock);
        m_signal->cutOff = true;
        m_signal->cancel = true;
    }
    m_signal->wake.notify_all();
    std::lock_guard<std::mutex> lock(m_cutOffLock);
    for (CNetSdkInterface *adapter : m_adapters)
        adapter->CutOffLogins();
}

bool CDeviceCutOff::IsCutOff() const
{
    std::lock_guard<std::mutex> lock(m_signal->lock);
    return m_signal->cutOff;
}

void CDeviceCutOff::Leave(std::thread worker, std::shared_ptr<std::atomic<bool>> ended)
{
    LeftWork &left = Left();
    std::lock_guard<std::mutex> lock(left.lock);
    left.threads.emplace_back(std::move(worker), std::move(ended));
}

void CDeviceCutOff::WorkEnded(const std::shared_ptr<std::atomic<bool>> &ended)
{
    LeftWork &left = Left();
    {
        // Without the lock, JoinLeftWork could read false here and miss the notification that
        // follows.
        std::lock_guard<std::mutex> lock(left.lock);
        *ended = true;
    }
    left.ended.notify_all();
}

int CDeviceCutOff::JoinLeftWork(int boundMs)
{
    LeftWork &left = Left();
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
    {
        std::unique_lock<std::mutex> lock(left.lock);
        left.ended.wait_for(lock, std::chrono::milliseconds(boundMs), [&left] {
            for (const auto &entry : left.threads)
                if (!*entry.second)
                    return false;
            return true;
        });
        // Taken out of the list so that no join holds the lock, which a running step still needs
        // in WorkEnded.
        threads.swap(left.threads);
    }
    int stuck = 0;
    for (auto &entry : threads) {
        // Read again after the wait: a step that ended just past the bound is still joined.
        if (*entry.second) {
            entry.first.join();
        } else {
            // Destroying a thread object that is neither joined nor detached would terminate the
            // program.
            entry.first.detach();
            ++stuck;
        }
    }
    if (stuck)
        OutputDebugText(QStringLiteral("device cut-off: %1 step(s) still running at the end").arg(stuck));
    return stuck;
}

int CDeviceCutOff::LeftWorkCount()
{
    LeftWork &left = Left();
    std::lock_guard<std::mutex> lock(left.lock);
    return int(left.threads.size());
}
