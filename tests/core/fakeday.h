#ifndef FAKEDAY_H
#define FAKEDAY_H

#include "core/daywatch.h"

#include <QDateTime>
#include <QtTest>

#include <memory>

// Sets the day watch's clock for one test and gives the real clock back however the test ends.
class CFakeDay
{
public:
    explicit CFakeDay(const QDateTime &start) : m_now(std::make_shared<QDateTime>(start))
    {
        const std::shared_ptr<QDateTime> now = m_now;
        CDayWatch::SetClock([now] { return *now; });
        CDayWatch::GetInstance()->Check();
    }
    ~CFakeDay()
    {
        CDayWatch *watch = CDayWatch::GetInstance();
        CDayWatch::SetClock({});
        watch->SetPollInterval(CDayWatch::PollMs);
        watch->Check();
    }
    CFakeDay(const CFakeDay &) = delete;
    CFakeDay &operator=(const CFakeDay &) = delete;

    // Moves the clock and waits for the watch's own poll, not a call of ours, to see the day.
    bool MoveTo(const QDateTime &time)
    {
        *m_now = time;
        CDayWatch *watch = CDayWatch::GetInstance();
        watch->SetPollInterval(10);
        const bool seen = QTest::qWaitFor([watch, time] { return watch->Day() == time.date(); }, 5000);
        watch->SetPollInterval(CDayWatch::PollMs);
        return seen;
    }

private:
    std::shared_ptr<QDateTime> m_now;
};

#endif // FAKEDAY_H
