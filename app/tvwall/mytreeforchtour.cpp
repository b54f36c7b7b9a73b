#include "mytreeforchtour.h"

#include "core/initlanguage.h"
#include "data/devicedragreader.h"
#include "widgets/tipsdlg.h"

#include <QDropEvent>

CMyTreeForChTour::CMyTreeForChTour(QWidget *parent)
    : QTreeWidget(parent)
{
}

void CMyTreeForChTour::dropEvent(QDropEvent *event)
{
    if (!m_ready) {
        TipsDlg tip(this);
        tip.ShowTip(CInitLanguage::Translate(QStringLiteral("Tip.Please select a channel!")),
                    CInitLanguage::Translate(QStringLiteral("Prompt")));
        event->ignore();
        return;
    }
    if (CDeviceDragReader::HasRows(event->mimeData())) {
        // Only rows the device models hold are handed on: a row the reader does not know (role 33 of 0, a stale
        // drag or another program's data) ends the reading, as a 0 did for the stored addresses.
        QVector<DeviceDragRow> rows;
        CDeviceDragReader::Read(event->mimeData(), &rows);
        for (const DeviceDragRow &row : rows) {
            if (!row.known)
                break;
            Tree_Item_Node node;
            node.kind = row.kind;
            node.id = row.deviceId;
            node.channel = row.channel;
            node.channelKind = row.channelKind;
            emit itemDroped(&node);
        }
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}
