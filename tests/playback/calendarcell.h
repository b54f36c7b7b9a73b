#ifndef CALENDARCELL_H
#define CALENDARCELL_H

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QItemSelectionModel>
#include <QTableView>

// The day number of the cell the calendar shows as selected (0 when none), which is what the operator reads;
// the calendar's selected date is what the search takes.
inline int HighlightedDay(QCalendarWidget *calendar)
{
    auto *days = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    if (!days || !days->selectionModel())
        return 0;
    const QModelIndexList cells = days->selectionModel()->selectedIndexes();
    return cells.size() == 1 ? cells.first().data(Qt::DisplayRole).toInt() : 0;
}

#endif // CALENDARCELL_H
