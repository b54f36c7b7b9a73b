/*
 * Fills a table with one row per channel entry of a task and translates between table rows and a
 * window's entries. ShowTask empties the table and hands windows to AddWindowRows, while
 * InsertChannelRow puts a single row at a chosen place; both write their cells through fillRow. In
 * all-windows mode the lookups read the window number back from the text of column 0, so that text
 * is the only record of which window a row belongs to. Callers pass zero-based window indexes, and
 * the cells hold them plus one.
 */
#include "mytablewidget.h"

#include "datamanager.h"
#include "deviceinfo.h"
#include "xmltask.h"
#include "debugout.h"

#include <QDebug>
#include <QMouseEvent>

CMytableWidget::CMytableWidget(QWidget *parent)
    : QTableWidget(parent)
{
}

CMytableWidget::CMytableWidget(int rows, int columns, QWidget *parent)
    : QTableWidget(rows, columns, parent)
{
    connect(this, &QTableWidget::itemChanged, this, &CMytableWidget::slot_ItemChange);
}

void CMytableWidget::ShowTask(XMLTask *task, int maxWindows)
{
    // clear() drops cells and headers but keeps the row count, so the rows are removed separately.
    // A null task therefore leaves a table without rows.
    clear();
    setRowCount(0);
    if (!task)
        return;
    if (m_allWindows) {
        for (int i = 0; i < task->GetWindowCount() && i < maxWindows; ++i) {
            if (XMLWindow *window = task->GetTaskWindow(i))
                AddWindowRows(window);
        }
    } else if (XMLWindow *window = task->GetTaskWindow(m_windowIndex)) {
        AddWindowRows(window);
    }
}

void CMytableWidget::AddWindowRows(XMLWindow *window)
{
    if (!window)
        return;
    CDataManager *data = CDataManager::GetInstance();
    for (XMLChannel *entry = window->FirstChannel(); entry; entry = window->NextChannel()) {
        DEVICE_INFO *device = data->GetDevice(entry->m_deviceId);
        if (!device)
            continue;
        // The length is bounded by the array size because a name that fills the whole array has no
        // terminating zero.
        QString name = QString::fromUtf8(device->DevName, int(qstrnlen(device->DevName, sizeof(device->DevName))));
        if (name.isEmpty())
            name = QString::fromUtf8(device->Adress, int(qstrnlen(device->Adress, sizeof(device->Adress))));
        QStringList cells;
        if (m_allWindows)
            cells << QString::number(window->GetWndNo() + 1);
        // Channels are shown one-based, as InsertChannelRow shows them.
        cells << name << QString::number(entry->m_channelNo + 1) << QString::number(entry->m_staySeconds)
              << QString::number(entry->m_streamType);
        const int row = rowCount();
        insertRow(row);
        fillRow(row, cells);
        // Gives back the device obtained from GetDevice; the cells already hold their own copies
        // of its text.
        device->Release();
    }
}

void CMytableWidget::InsertChannelRow(int window, const char *name, int channel, int first, int second,
                                      int *singlePos, int *allPos)
{
    // Only the position that belongs to the current mode is read, and a null pointer means the
    // end. With 5 rows, 2 inserts above row 2, while 5 and 7 both append.
    const int *given = m_allWindows ? allPos : singlePos;
    int row = given ? *given : -1;
    // -1, and any place the table does not have, is the end.
    if (row < 0 || row > rowCount())
        row = rowCount();
    QStringList cells;
    if (m_allWindows)
        cells << QString::number(window + 1);
    cells << QString::fromUtf8(name ? name : "") << QString::number(channel + 1) << QString::number(first)
          << QString::number(second);
    insertRow(row);
    fillRow(row, cells);
}

void CMytableWidget::fillRow(int row, const QStringList &cells)
{
    // Columns are only ever added here, so a shorter row never cuts off cells of the others.
    if (columnCount() < cells.size())
        setColumnCount(cells.size());
    for (int column = 0; column < cells.size(); ++column)
        setItem(row, column, new QTableWidgetItem(cells.at(column)));
}

int CMytableWidget::windowNumberAt(int row) const
{
    const QTableWidgetItem *cell = item(row, 0);
    // A missing cell or text that is no number counts as 0, which matches no window because shown
    // numbers start at 1.
    return cell ? cell->text().toInt() : 0;
}

int CMytableWidget::FirstRowOfWindow(int window) const
{
    if (!m_allWindows)
        return 0;
    for (int row = 0; row < rowCount(); ++row) {
        // Relies on rows being in ascending window order. With numbers 1, 1, 3, window 1 looks for
        // 2 or more and gets row 2, the place where its first row belongs.
        if (windowNumberAt(row) >= window + 1)
            return row;
    }
    return rowCount();
}

int CMytableWidget::IndexInWindow(int row) const
{
    if (!m_allWindows || row < 0 || row >= rowCount())
        return -1;
    const int number = windowNumberAt(row);
    // Starts at -1 so that the first row of a window counts as 0. With numbers 1, 1, 2, row 1
    // gives 1 and row 2 gives 0.
    int index = -1;
    for (int r = 0; r <= row; ++r) {
        if (windowNumberAt(r) == number)
            ++index;
    }
    return index;
}

int CMytableWidget::RowOfWindowEntry(int window, int k) const
{
    if (!m_allWindows || k < 0)
        return -1;
    int seen = 0;
    for (int row = 0; row < rowCount(); ++row) {
        // The counter moves only on rows of the wanted window, because && skips it for the others.
        // With numbers 1, 2, 2, window 1 and k 1 give row 2.
        if (windowNumberAt(row) == window + 1 && seen++ == k)
            return row;
    }
    return -1;
}

void CMytableWidget::slot_ItemChange(QTableWidgetItem *)
{
    qCDebug(UiLog, "itemchanged");
}

void CMytableWidget::mousePressEvent(QMouseEvent *event)
{
    // The base class goes first so that its handling of the press is done before listeners hear of
    // it.
    QTableWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton)
        emit sig_rbtnPressed();
}
