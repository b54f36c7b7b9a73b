/*
 * Runs a callback at a fixed interval on one thread that lives only while there is work. Wake
 * starts the thread or leaves a mark for the one already running, the loop ends when a tick finds
 * nothing more, and Stop ends it for good. m_lock guards the flags that both sides share.
 */
#include "downloadpoller.h"

#include "mythread.h"

#include <chrono>

CDownloadPoller::CDownloadPoller(Tick tick, void *context, int intervalMs)
    : m_tick(tick), m_context(context), m_intervalMs(intervalMs), m_thread(new CMyThread)
{
}

CDownloadPoller::~CDownloadPoller()
{
    Stop();
    delete m_thread;
}

void CDownloadPoller::Wake()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_added = true;
    if (m_running || m_quit)
        return;
    // A thread that has just ended its loop is joined before it starts again.
    m_thread->wait();
    m_running = true;
    m_thread->SetThreadFunc(&CDownloadPoller::DownloadProgressLoop, this);
    m_thread->start(QThread::InheritPriority);
}

void CDownloadPoller::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread->wait();
}

bool CDownloadPoller::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

int CDownloadPoller::DownloadProgressLoop(void *arg)
{
    CDownloadPoller *self = static_cast<CDownloadPoller *>(arg);
    std::unique_lock<std::mutex> lock(self->m_lock);
    for (;;) {
        self->m_wake.wait_for(lock, std::chrono::milliseconds(self->m_intervalMs), [self] { return self->m_quit; });
        if (self->m_quit)
            break;
        // Cleared before the tick, which runs unlocked: a Wake that arrives meanwhile sets it
        // again, and the loop goes on even if this tick reports nothing left.
        self->m_added = false;
        lock.unlock();
        const bool more = self->m_tick(self->m_context);
        lock.lock();
        if (!more && !self->m_added)
            break;
    }
    self->m_running = false;
    return 0;
}
