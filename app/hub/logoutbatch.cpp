#include "logoutbatch.h"

#include "debugout.h"
#include "devicecutoff.h"

#include "core/processexit.h"
#include "media/netsdkinterface.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <system_error>

CLogoutBatch::CLogoutBatch(std::vector<Login> logins, int maxThreads)
    : CLogoutBatch(std::move(logins), maxThreads, HungPlaces())
{
}

CLogoutBatch::CLogoutBatch(std::vector<Login> logins, int maxThreads, HungPlaces hung)
    : m_state(std::make_shared<State>())
{
    m_state->maxThreads = std::max(1, maxThreads);
    m_state->hung = std::move(hung);
    m_state->hung.threads = std::max(0, m_state->hung.threads);
    int notMade = 0;
    for (Login &login : logins)
        notMade += !Add(std::move(login));
    if (notMade > 0) {
        // No thread to be had: those log-outs are not made (the end does not wait on a device on its own thread).
        OutputDebugText(QStringLiteral("device log-outs: no thread for %1 log-outs; they are not made").arg(notMade));
    }
}

qint64 CLogoutBatch::State::Now() const
{
    if (hung.clock)
        return hung.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int CLogoutBatch::State::PlacesTakenLocked() const
{
    if (hung.threads <= 0 || begun.empty())
        return threads;
    const auto past = begun.upper_bound(Now() - hung.afterMs);
    const int hungNow = int(std::distance(begun.begin(), past));
    return threads - std::min(hungNow, hung.threads);
}

bool CLogoutBatch::Add(Login login)
{
    JoinEnded();
    std::lock_guard<std::mutex> threadsLock(m_threadsLock);
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        if (m_state->closed)
            return false;
        m_state->waiting.push_back(std::move(login));
        ++m_state->running;
    }
    if (StartThreads())
        return true;
    // No thread runs and none can be had: this one is not made (no thread took it).
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->waiting.pop_back();
    --m_state->running;
    return false;
}

void CLogoutBatch::LookAgain()
{
    JoinEnded();
    std::lock_guard<std::mutex> threadsLock(m_threadsLock);
    StartThreads();
}

bool CLogoutBatch::StartThreads()
{
    for (;;) {
        std::unique_lock<std::mutex> lock(m_state->lock);
        // Each thread takes the next log-out as its own returns: a new one only while fewer than the bound hold a
        // place, and fewer threads than log-outs run.
        if (m_state->closed || m_state->waiting.empty() || m_state->threads >= m_state->running ||
            m_state->PlacesTakenLocked() >= m_state->maxThreads)
            return true;
        ++m_state->threads;
        lock.unlock();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        try {
            std::shared_ptr<State> state = m_state;
            m_threads.emplace_back(std::thread([state, ended] {
                                       Work(state);
                                       CDeviceCutOff::WorkEnded(ended);
                                   }),
                                   ended);
        } catch (const std::system_error &) {
            lock.lock();
            --m_state->threads;
            return m_state->threads > 0; // a running thread takes the waiting ones in their turn
        }
    }
}

void CLogoutBatch::Work(const std::shared_ptr<State> &state)
{
    std::unique_lock<std::mutex> lock(state->lock);
    for (;;) {
        // A thread made while others looked hung ends once the places are taken without it.
        if (state->waiting.empty() || state->closed || state->PlacesTakenLocked() > state->maxThreads) {
            --state->threads;
            return;
        }
        Login login = std::move(state->waiting.front());
        state->waiting.pop_front();
        const auto begun = state->begun.insert(state->Now());
        lock.unlock();
        login.adapter->Logout(login.handle);
        lock.lock();
        state->begun.erase(begun);
        const bool call = login.returned && !state->closed;
        if (call) {
            ++state->calling;
            lock.unlock();
            login.returned();
            login.returned = nullptr;
            lock.lock();
            --state->calling;
        }
        const bool countOff = --state->running == 0 && state->counted;
        if (countOff)
            state->counted = false;
        state->returned.notify_all();
        // The last log-out of a batch that was left has returned: nothing of it uses an adapter any more.
        if (countOff)
            CProcessExit::CountThreadEnded();
    }
}

std::vector<CLogoutBatch::Login> CLogoutBatch::Close()
{
    std::vector<Login> left;
    std::unique_lock<std::mutex> lock(m_state->lock);
    m_state->closed = true;
    for (Login &login : m_state->waiting) {
        login.returned = nullptr;
        left.push_back(std::move(login));
    }
    m_state->running -= int(m_state->waiting.size());
    m_state->waiting.clear();
    m_state->returned.notify_all();
    // A returned under way may use its caller: it ends before the caller goes on (it only takes the caller's lock).
    m_state->returned.wait(lock, [this] { return m_state->calling == 0; });
    return left;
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

int CLogoutBatch::Threads() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->threads;
}

void CLogoutBatch::JoinEnded()
{
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> threadsLock(m_threadsLock);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (*it->second) {
                ended.push_back(std::move(it->first));
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Their last step is made: these joins return at once.
    for (std::thread &t : ended)
        t.join();
}

CLogoutBatch::~CLogoutBatch()
{
    bool left = false;
    {
        // Counted under the lock, so that the last log-out's return counts it off only after this.
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->closed = true;
        m_state->running -= int(m_state->waiting.size());
        m_state->waiting.clear();
        left = m_state->running > 0;
        if (left) {
            m_state->counted = true;
            CProcessExit::CountThreadLeftRunning();
        }
    }
    // Once every log-out has returned, the threads only end.
    std::lock_guard<std::mutex> threadsLock(m_threadsLock);
    for (auto &thread : m_threads) {
        if (!left || *thread.second)
            thread.first.join();
        else
            CDeviceCutOff::Leave(std::move(thread.first), thread.second);
    }
}
