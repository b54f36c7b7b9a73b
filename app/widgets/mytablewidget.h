#ifndef MYTABLEWIDGET_H
#define MYTABLEWIDGET_H

#include <QTableWidget>

class XMLTask;
class XMLWindow;

// Lists the channel entries of a monitor task: device name, channel, time
// span and stream. In all-windows mode a first column holds each row's
// one-based window number; otherwise one window's rows are shown without it.
class CMytableWidget : public QTableWidget
{
    Q_OBJECT

public:
    explicit CMytableWidget(QWidget *parent = nullptr);
    CMytableWidget(int rows, int columns, QWidget *parent = nullptr);

    void ShowTask(XMLTask *task, int maxWindows);
    void AddWindowRows(XMLWindow *window);
    void InsertChannelRow(int window, const char *name, int channel, int first, int second, int *singlePos,
                          int *allPos);
    int FirstRowOfWindow(int window) const;
    int IndexInWindow(int row) const;
    int RowOfWindowEntry(int window, int k) const;

signals:
    void sig_rbtnPressed();

public slots:
    void slot_ItemChange(QTableWidgetItem *item);

protected:
    void mousePressEvent(QMouseEvent *event) override;

    // Set by derived tables; this class never changes them.
    bool m_allWindows = false;
    int m_windowIndex = 0;

private:
    // Writes a row's cells from column 0, adding columns the row needs.
    void fillRow(int row, const QStringList &cells);
    int windowNumberAt(int row) const;
};

#endif
