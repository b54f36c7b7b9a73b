#ifndef TIMESECTION_H
#define TIMESECTION_H

// One period of a day: start and end as hour, minute and second. Hour 24
// with minute and second 0 ends the day. A section whose start is not
// earlier than its end is empty.
struct TimeSection
{
    int startHour = 0;
    int startMinute = 0;
    int startSecond = 0;
    int endHour = 0;
    int endMinute = 0;
    int endSecond = 0;

    int StartSeconds() const { return startHour * 3600 + startMinute * 60 + startSecond; }
    int EndSeconds() const { return endHour * 3600 + endMinute * 60 + endSecond; }
    bool IsEmpty() const { return StartSeconds() >= EndSeconds(); }
    // Sets start and end from seconds since midnight.
    void SetSeconds(int start, int end)
    {
        startHour = start / 3600;
        startMinute = (start - startHour * 3600) / 60;
        startSecond = start % 60;
        endHour = end / 3600;
        endMinute = (end - endHour * 3600) / 60;
        endSecond = end % 60;
    }
};

enum { kWeekDays = 7, kDaySections = 6 };

// The schedule of one week: day 0 Sunday to day 6 Saturday, six sections
// each, copied as a whole between the timetable and the day dialog.
struct WeekTimeData
{
    TimeSection day[kWeekDays][kDaySections];
};

#endif
