#include "presentticker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

CPresentTicker &CPresentTicker::Instance()
{
    static CPresentTicker *ticker = new CPresentTicker;
    return *ticker;
}

CPresentTicker::CPresentTicker() : m_timer(new QTimer(this))
{
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
    connect(m_timer, SIGNAL(timeout()), this, SLOT(slot_Tick()));
}

void CPresentTicker::Request(Client *client)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_pending.push_back(client);
        start = !m_ticking;
        m_ticking = true;
    }
    // Only the first picture after a pause wakes the GUI thread; the timer collects the rest.
    if (start)
        QMetaObject::invokeMethod(this, "slot_Start", Qt::QueuedConnection);
}

void CPresentTicker::Forget(Client *client)
{
    std::unique_lock<std::mutex> lk(m_mutex);
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), client), m_pending.end());
    std::replace(m_presenting.begin(), m_presenting.end(), client, static_cast<Client *>(nullptr));
    // From another thread the client may be presenting right now: wait for the batch. On the GUI thread (a present
    // that ends a renderer) the batch skips it instead.
    if (QThread::currentThread() != thread())
        m_drained.wait(lk, [this] { return !m_draining; });
}

bool CPresentTicker::Ticking() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_ticking;
}

bool CPresentTicker::Drain()
{
    std::unique_lock<std::mutex> lk(m_mutex);
    if (m_pending.empty())
        return false;
    m_presenting.swap(m_pending);
    m_draining = true;
    // Presented without the lock, so that drawing threads requesting meanwhile do not wait for the batch.
    for (size_t i = 0; i < m_presenting.size(); ++i) {
        Client *client = m_presenting[i];
        if (!client)
            continue;  // forgotten meanwhile
        lk.unlock();
        client->PresentNow();
        lk.lock();
    }
    m_presenting.clear();
    m_draining = false;
    lk.unlock();
    m_drained.notify_all();
    return true;
}

void CPresentTicker::slot_Start()
{
    Drain();
    m_idle = 0;
    if (!m_timer->isActive())
        m_timer->start(kIntervalMs);
}

void CPresentTicker::slot_Tick()
{
    if (Drain()) {
        m_idle = 0;
        return;
    }
    if (++m_idle < kIdleTicks)
        return;
    std::lock_guard<std::mutex> lk(m_mutex);
    if (!m_pending.empty())
        return;
    // The next request starts it again (it sees m_ticking false under the same lock).
    m_ticking = false;
    m_timer->stop();
}
