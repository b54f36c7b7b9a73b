#include "calendarrows.h"

#include "core/appcontext.h"
#include "core/daywatch.h"
#include "core/initlanguage.h"

#include <QCalendarWidget>
#include <QHeaderView>
#include <QTableView>
#include <QTextCharFormat>

void KeepAllCalendarRows(QCalendarWidget *calendar)
{
    auto *days = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    auto *navigation = calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"));
    if (!days || !navigation)
        return;
    days->ensurePolished();
    const int row = days->fontMetrics().height() + 1;
    days->verticalHeader()->setMinimumSectionSize(row);
    calendar->setMinimumHeight(navigation->sizeHint().height() + 7 * row + 2 * days->frameWidth());
}

namespace
{
QTextCharFormat Gray()
{
    QTextCharFormat gray;
    gray.setBackground(Qt::gray);
    gray.setForeground(Qt::black);
    return gray;
}
} // namespace

void PaintCalendarTodayAndHeader(QCalendarWidget *calendar)
{
    const QTextCharFormat gray = Gray();
    calendar->setDateTextFormat(CDayWatch::Today(), gray);
    calendar->setHeaderTextFormat(gray);
    calendar->setWeekdayTextFormat(Qt::Saturday, QTextCharFormat());
    calendar->setWeekdayTextFormat(Qt::Sunday, QTextCharFormat());
}

void MoveCalendarToday(QCalendarWidget *calendar, const QDate &previous, const QDate &today)
{
    calendar->setDateTextFormat(previous, QTextCharFormat());
    calendar->setDateTextFormat(today, Gray());
    if (calendar->selectedDate() != previous)
        return;
    // Selecting a day shows its month; a page the user turned to stays.
    const int year = calendar->yearShown();
    const int month = calendar->monthShown();
    const bool onPreviousPage = year == previous.year() && month == previous.month();
    calendar->setSelectedDate(today);
    if (!onPreviousPage)
        calendar->setCurrentPage(year, month);
}

void FollowCalendarToday(QCalendarWidget *calendar)
{
    QObject::connect(CDayWatch::GetInstance(), &CDayWatch::sig_DayChanged, calendar,
                     [calendar](const QDate &previous, const QDate &today) {
                         MoveCalendarToday(calendar, previous, today);
                     });
}

void SetUpRecordCalendar(QCalendarWidget *calendar)
{
    // The locale first: a change of the first weekday leaves the highlight on the cell, not on the day.
    calendar->setLocale(CInitLanguage::GetInstance()->LocaleForLanguage());
    calendar->setSelectedDate(CDayWatch::Today());
    PaintCalendarTodayAndHeader(calendar);
    FollowCalendarToday(calendar);
    calendar->setStyleSheet(CAppContext::GetInstance()->SkinValue(QStringLiteral("/MultiView/CALENDER_BKGround")));
    // The day rows shrink to a line of text where the panel is short, rather than the last week being cut.
    KeepAllCalendarRows(calendar);
}
