/*
 * Compares the local date with the last one seen on a repeating timer and signals a change; one
 * shared watch serves the program.
 */
#include "daywatch.h"

#include "hookslot.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace
{
HookSlot<std::function<QDateTime()>> g_clock;
// Turns null when the application object deletes the watch, so no dangling pointer remains.
QPointer<CDayWatch> g_watch;
} // namespace

CDayWatch::CDayWatch(QObject *parent) : QObject(parent), m_timer(new QTimer(this)), m_day(Today())
{
    connect(m_timer, &QTimer::timeout, this, &CDayWatch::Check);
    m_timer->start(PollMs);
}

CDayWatch *CDayWatch::GetInstance()
{
    if (!g_watch)
        g_watch = new CDayWatch(QCoreApplication::instance());
    return g_watch;
}

QDate CDayWatch::Today()
{
    const std::function<QDateTime()> clock = g_clock.Get();
    return (clock ? clock() : QDateTime::currentDateTime()).date();
}

void CDayWatch::SetClock(std::function<QDateTime()> clock)
{
    g_clock.Set(std::move(clock));
}

void CDayWatch::Check()
{
    const QDate today = Today();
    if (!today.isValid() || today == m_day)
        return;
    const QDate previous = m_day;
    // Stored before the signal, so a slot that calls Day or Check already sees the new day.
    m_day = today;
    emit sig_DayChanged(previous, today);
}

void CDayWatch::SetPollInterval(int ms)
{
    m_timer->start(ms);
}
