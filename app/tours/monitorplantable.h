#ifndef MONITORPLANTABLE_H
#define MONITORPLANTABLE_H

#include "widgets/myctrltable.h"

#include <QPointer>

class CMonitorPlanWidget;
class XMLTask;
class XMLWindow;

// The channels of one window of the tour being edited: one row per channel,
// shown by the window's pane in turn. Channels come from the editor's device
// tree by drag and drop and leave by a row's close button; every change is
// told to the editor, which rebuilds the task from its tables.
//
// Cells: device id, device name (its address when unnamed), channel + 1,
// stay in seconds, stream type; info texts: the adapter's description, the
// address and the port.
class CMonitorPlanTable : public CMyCtrlTable
{
    Q_OBJECT

public:
    enum Column { ColId, ColName, ColChannel, ColStay, ColStream, ColumnCount };

    explicit CMonitorPlanTable(QWidget *editor);

    // Rows of the task's window m_wndNo (1-based); none for a null task or
    // window number 0. Emits no change.
    void LoadWindow(XMLTask *task);
    void FillRows(XMLWindow *window);

    int m_wndNo = 0;
    bool m_editable = true; // false while the edited task is the running tour

signals:
    void sig_show(CMonitorPlanTable *table);
    void sig_itemChanged();

public slots:
    bool remove(int id, bool &removed) override;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // A row for a channel of a device the data store holds; false otherwise.
    bool AddRow(int deviceId, int channel, const QString &stay, int streamType);

    QPointer<CMonitorPlanWidget> m_editor;
};

#endif
