#include "calendarrows.h"

#include <QCalendarWidget>
#include <QHeaderView>
#include <QTableView>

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
