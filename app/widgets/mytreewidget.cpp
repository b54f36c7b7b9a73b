/*
 * Starts drags of the current item and answers drags that come in. A left press stores the start
 * point, and a move far enough from it builds the payload and runs the drag. The enter, move and
 * drop handlers all apply the same test in acceptFromOtherTree and do not call the base class, so
 * its own drop handling never runs.
 */
#include "mytreewidget.h"

#include "mymimedata.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>

QMyTreeWidget::QMyTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    setAcceptDrops(true);
}

MyMimeData *QMyTreeWidget::CreateDragPayload(const QTreeWidgetItem *item)
{
    if (!item)
        return nullptr;
    auto *payload = new MyMimeData;
    // An item without a number in this role is sent as 0.
    payload->SetDragItem(MyMimeData::TreeEntry, item->data(0, Qt::WhatsThisRole).toLongLong());
    payload->setText(QStringLiteral("sssss"));
    return payload;
}

void QMyTreeWidget::mousePressEvent(QMouseEvent *event)
{
    // The base class makes the pressed item current, which the code below and a later drag rely
    // on.
    QTreeWidget::mousePressEvent(event);
    if (event->buttons() == Qt::LeftButton) {
        m_dragStart = event->pos();
    } else if (event->buttons() == Qt::RightButton) {
        if (QTreeWidgetItem *item = currentItem())
            emit RclickDeviceTree(item, 0);
    }
}

void QMyTreeWidget::mouseMoveEvent(QMouseEvent *event)
{
    // The distance is the sum of both axes: from (10,10) to (16,14) is 10, enough for a start
    // distance of 10.
    if ((event->buttons() & Qt::LeftButton)
        && (event->pos() - m_dragStart).manhattanLength() >= QApplication::startDragDistance())
        startDragOfCurrent();
    QTreeWidget::mouseMoveEvent(event);
}

void QMyTreeWidget::startDragOfCurrent()
{
    QTreeWidgetItem *item = currentItem();
    if (!item)
        return;
    MyMimeData *payload = CreateDragPayload(item);
    auto *drag = new QDrag(this);
    const QIcon icon = item->icon(0);
    if (!icon.isNull())
        drag->setPixmap(icon.pixmap(25, 25));
    drag->setMimeData(payload);
    // Blocks until the drag ends. The result is not used, so the item stays in this tree even
    // after an accepted move.
    drag->exec(Qt::MoveAction);
}

bool QMyTreeWidget::acceptFromOtherTree(QDropEvent *event)
{
    QObject *source = event->source();
    // A drag from another application has a null source, which fails the cast and is refused too.
    if (source == this || !qobject_cast<QMyTreeWidget *>(source)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return true;
}

void QMyTreeWidget::dragEnterEvent(QDragEnterEvent *event)
{
    acceptFromOtherTree(event);
}

void QMyTreeWidget::dragMoveEvent(QDragMoveEvent *event)
{
    acceptFromOtherTree(event);
}

void QMyTreeWidget::dropEvent(QDropEvent *event)
{
    // Taking the drop changes neither tree.
    acceptFromOtherTree(event);
}
