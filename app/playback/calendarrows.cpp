#include "calendarrows.h"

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

void PaintCalendarTodayAndHeader(QCalendarWidget *calendar)
{
    QTextCharFormat gray;
    gray.setBackground(Qt::gray);
    gray.setForeground(Qt::black);
    calendar->setDateTextFormat(QDate::currentDate(), gray);
    calendar->setHeaderTextFormat(gray);
    calendar->setWeekdayTextFormat(Qt::Saturday, QTextCharFormat());
    calendar->setWeekdayTextFormat(Qt::Sunday, QTextCharFormat());
}
