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
        std::lock_guard<std::recursive_mutex> lk(m_mutex);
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
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), client), m_pending.end());
    std::replace(m_presenting.begin(), m_presenting.end(), client, static_cast<Client *>(nullptr));
}

bool CPresentTicker::Ticking() const
{
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    return m_ticking;
}

bool CPresentTicker::Drain()
{
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    if (m_pending.empty())
        return false;
    m_presenting.swap(m_pending);
    // A client forgotten meanwhile (from a present on this thread) is set to null here and skipped.
    for (size_t i = 0; i < m_presenting.size(); ++i)
        if (Client *client = m_presenting[i])
            client->PresentNow();
    m_presenting.clear();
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
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    if (!m_pending.empty())
        return;
    // The next request starts it again (it sees m_ticking false under the same lock).
    m_ticking = false;
    m_timer->stop();
}
