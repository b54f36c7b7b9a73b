/*
 * Turns the channels of a tour window into table rows and takes new ones dropped from the device
 * tree. Loading runs from LoadWindow over FillRows to AddRow and stays silent. A drop or a removal
 * changes the rows first and then emits sig_itemChanged, on which the editor rebuilds its task.
 * While m_editable is false, both are refused with a prompt.
 */
#include "monitorplantable.h"

#include "monitorplanwidget.h"
#include "tourprompt.h"
#include "xmltask.h"

#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/devicedragreader.h"
#include "data/deviceinfo.h"
#include "data/treeiteminfo.h"
#include "widgets/mytableitem.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

// The cast leaves m_editor null for a parent that is not the plan editor; dropEvent then falls
// back to 10 seconds and stream type 1.
CMonitorPlanTable::CMonitorPlanTable(QWidget *editor)
    : CMyCtrlTable(editor), m_editor(qobject_cast<CMonitorPlanWidget *>(editor))
{
    setAcceptDrops(true);
}

void CMonitorPlanTable::LoadWindow(XMLTask *task)
{
    clear();
    if (task && m_wndNo >= 1)
        FillRows(task->GetTaskWindow(m_wndNo - 1));
}

void CMonitorPlanTable::FillRows(XMLWindow *window)
{
    if (!window)
        return;
    // Read by index: the window's cursors belong to the runner and listings.
    for (int i = 0; i < window->ChannelCount(); ++i) {
        const XMLChannel *c = window->ChannelAt(i);
        // The result is ignored: a channel whose device is gone gets no row. Nothing is signalled
        // here, as the editor's rebuild would clear the window while this loop reads it.
        AddRow(c->m_deviceId, c->m_channelNo, QString::number(c->m_staySeconds), c->m_streamType);
    }
}

bool CMonitorPlanTable::AddRow(int deviceId, int channel, const QString &stay, int streamType)
{
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *device = dm->GetDevice(deviceId);
    if (!device)
        return false;
    // qstrnlen keeps the read within the field, also when no terminating zero is there.
    const QString address = QString::fromUtf8(device->Adress, int(qstrnlen(device->Adress, sizeof device->Adress)));
    QString name = QString::fromUtf8(device->DevName, int(qstrnlen(device->DevName, sizeof device->DevName)));
    if (name.isEmpty())
        name = address;
    QString adapter;
    NetSdkInfo sdk;
    if (dm->GetNetSdkInfo(device->DevFac, &sdk) == 0)
        adapter = CInitLanguage::Translate(QString::fromUtf8(sdk.szInfo, int(qstrnlen(sdk.szInfo, sizeof sdk.szInfo))));
    const QString port = QString::number(device->Port);
    // The texts needed have been copied out by now; the device is not touched after its release.
    device->Release();

    auto *row = new CMyTableItem(this);
    addItem(row);
    // Channels count from 0 inside and from 1 on screen: channel 0 is shown as 1, and the editor's
    // CollectTables subtracts the 1 again.
    row->setTexts({QString::number(deviceId), name, QString::number(channel + 1), stay, QString::number(streamType)});
    row->setInfoTexts({adapter, address, port});
    return true;
}

void CMonitorPlanTable::showEvent(QShowEvent *event)
{
    // The editor answers by reloading the rows from its task, before the base class handles the
    // event.
    emit sig_show(this);
    CMyCtrlTable::showEvent(event);
}

void CMonitorPlanTable::dragEnterEvent(QDragEnterEvent *event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CMonitorPlanTable::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CMonitorPlanTable::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data)
        return;
    if (!m_editable) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        ShowTourPrompt(this, QStringLiteral("Tip.Please first stop the task!"));
        return;
    }
    if (!CDeviceDragReader::HasRows(data))
        return;
    // Role 33 is looked up among the device models' own nodes: data from
    // elsewhere names nothing and adds nothing.
    QVector<DeviceDragRow> rows;
    CDeviceDragReader::Read(data, &rows);
    const QString stay = m_editor ? m_editor->StayTimeText() : QStringLiteral("10");
    const int stream = m_editor ? m_editor->StreamTypeValue() : 1;
    for (const DeviceDragRow &node : qAsConst(rows)) {
        if (!node.known || node.kind != TreeItemInfo::Channel)
            continue;
        if (AddRow(node.deviceId, node.channel, stay, stream))
            emit sig_itemChanged();
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

bool CMonitorPlanTable::remove(int id, bool &removed)
{
    if (!m_editable) {
        // The row stays, and removed tells the caller so.
        removed = false;
        ShowTourPrompt(this, QStringLiteral("Tip.Please first stop the task!"));
        return true;
    }
    CMyCtrlTable::remove(id, removed);
    // Signalled after the removal, since the rebuild reads the rows still in the table.
    emit sig_itemChanged();
    return true;
}
