#ifndef CALENDARROWS_H
#define CALENDARROWS_H

class QCalendarWidget;
class QDate;

// Gives a record search panel's calendar the height of its navigation bar, day-name row and six weeks at one
// line of text each. The calendar itself asks for less than its rows need, so a box sized from it cut the
// last week; once called, a layout never makes it shorter than all its rows.
void KeepAllCalendarRows(QCalendarWidget *calendar);

// Paints today's date and the day-name row on a solid gray background, in black so that they read on it.
// Weekends keep the calendar's plain text colour: Qt's red weekend names would be unreadable on the gray row.
void PaintCalendarTodayAndHeader(QCalendarWidget *calendar);

// At a change of day the gray moves from the old today to the new one, and a selection still on the old today
// moves with it: a search the operator has not aimed elsewhere is of today. A day the operator chose stays.
void MoveCalendarToday(QCalendarWidget *calendar, const QDate &previous, const QDate &today);
// Keeps the calendar's today on the clock's day for the calendar's life.
void FollowCalendarToday(QCalendarWidget *calendar);

// A record search panel's calendar: the language's locale, today selected and painted and kept on the clock's
// day, the skin's style sheet and all six weeks shown.
void SetUpRecordCalendar(QCalendarWidget *calendar);

#endif // CALENDARROWS_H
