#include "logoutbatch.h"

#include "debugout.h"
#include "devicecutoff.h"

#include "core/processexit.h"
#include "media/netsdkinterface.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <system_error>

CLogoutBatch::CLogoutBatch(std::vector<Login> logins) : m_state(std::make_shared<State>())
{
    m_state->logins = std::move(logins);
    m_state->running = int(m_state->logins.size());
    const size_t wanted = std::min<size_t>(m_state->logins.size(), MaxThreads);
    for (size_t i = 0; i < wanted; ++i) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        try {
            std::shared_ptr<State> state = m_state;
            m_threads.emplace_back(std::thread([state, ended] {
                                       Work(state);
                                       CDeviceCutOff::WorkEnded(ended);
                                   }),
                                   ended);
        } catch (const std::system_error &) {
            break;
        }
    }
    if (m_threads.empty() && !m_state->logins.empty()) {
        // No thread to be had: the log-outs are not made (the end does not wait on a device on its own thread).
        OutputDebugText(QStringLiteral("device log-outs: no thread for %1 log-outs; they are not made")
                            .arg(m_state->logins.size()));
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->next = m_state->logins.size();
        m_state->running = 0;
    }
}

void CLogoutBatch::Work(const std::shared_ptr<State> &state)
{
    for (;;) {
        Login login{nullptr, 0};
        {
            std::lock_guard<std::mutex> lock(state->lock);
            if (state->next >= state->logins.size())
                return;
            login = state->logins[state->next++];
        }
        login.adapter->Logout(login.handle);
        bool countOff = false;
        {
            std::lock_guard<std::mutex> lock(state->lock);
            countOff = --state->running == 0 && state->counted;
            if (countOff)
                state->counted = false;
        }
        state->returned.notify_all();
        // The last log-out of a batch that was left has returned: nothing of it uses an adapter any more.
        if (countOff)
            CProcessExit::CountThreadEnded();
    }
}

bool CLogoutBatch::Wait(int waitMs)
{
    std::unique_lock<std::mutex> lock(m_state->lock);
    const auto allReturned = [this] { return m_state->running == 0; };
    if (waitMs < 0) {
        m_state->returned.wait(lock, allReturned);
        return true;
    }
    return m_state->returned.wait_for(lock, std::chrono::milliseconds(waitMs), allReturned);
}

int CLogoutBatch::Running() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->running;
}

CLogoutBatch::~CLogoutBatch()
{
    bool left = false;
    {
        // Counted under the lock, so that the last log-out's return counts it off only after this.
        std::lock_guard<std::mutex> lock(m_state->lock);
        left = m_state->running > 0;
        if (left) {
            m_state->counted = true;
            CProcessExit::CountThreadLeftRunning();
        }
    }
    // Once every log-out has returned, the threads only end.
    for (auto &thread : m_threads) {
        if (!left || *thread.second)
            thread.first.join();
        else
            CDeviceCutOff::Leave(std::move(thread.first), thread.second);
    }
}
