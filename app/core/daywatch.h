#ifndef DAYWATCH_H
#define DAYWATCH_H

#include <QDate>
#include <QDateTime>
#include <QObject>

#include <functional>

class QTimer;

// The local day the pages take as today, and a watch that tells them when it changes. Pages that set a default
// of "today" once (the log search span, the record calendars) would otherwise keep the login day after midnight.
// The watch polls rather than arming a timer for midnight: a poll is right whatever the clock does (set forward or
// back, a suspended machine), at the cost of a few seconds' lag.
class CDayWatch : public QObject
{
    Q_OBJECT
public:
    enum { PollMs = 15000 };

    // One watch for the program, made on first use in the GUI thread; it belongs to the application object.
    static CDayWatch *GetInstance();

    // Today from the watch's clock (local time).
    static QDate Today();

    // A test's stand-in for the local clock; an empty function restores it.
    static void SetClock(std::function<QDateTime()> clock);

    // Compares today with the day last seen and tells a change once.
    void Check();
    QDate Day() const { return m_day; }
    // For tests: how often the watch looks.
    void SetPollInterval(int ms);

signals:
    void sig_DayChanged(const QDate &previous, const QDate &today);

private:
    explicit CDayWatch(QObject *parent);

    QTimer *m_timer = nullptr;
    QDate m_day;
};

#endif // DAYWATCH_H
