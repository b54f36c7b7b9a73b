/*
 * Turns mouse gestures on a picture list into drags and menu requests. A left press stores its
 * position, later moves are measured from it, and once the platform's drag distance is reached the
 * current entry's text and id go into a QDrag. A right press reports the current entry through a
 * signal instead.
 */
#include "listwidgetwithdrag.h"

#include "mylistwidgetitem.h"
#include "mymimedata.h"

#include <QApplication>
#include <QDrag>
#include <QMouseEvent>

#include <tinyxml.h>

CListWidgetWithDrag::CListWidgetWithDrag(QWidget *parent)
    : QListWidget(parent)
{
}

void CListWidgetWithDrag::mousePressEvent(QMouseEvent *event)
{
    // The base class goes first because it makes the pressed entry current, and the right-button
    // branch reads currentItem().
    QListWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->pos();
    } else if (event->button() == Qt::RightButton) {
        auto *item = dynamic_cast<CMyListWidgetItem *>(currentItem());
        if (item)
            emit itemRclicked(item);
    }
}

void CListWidgetWithDrag::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton)
        && (event->pos() - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
        StartDrag();
    QListWidget::mouseMoveEvent(event);
}

MyMimeData *CListWidgetWithDrag::MakeDragData() const
{
    auto *item = dynamic_cast<CMyListWidgetItem *>(currentItem());
    int id = 0;
    if (!item || !item->m_element || item->m_element->QueryIntAttribute("id", &id) != TIXML_SUCCESS)
        return nullptr;
    auto *data = new MyMimeData;
    data->setText(item->text());
    data->SetDragItem(MyMimeData::MapPicture, id);
    return data;
}

void CListWidgetWithDrag::StartDrag()
{
    MyMimeData *data = MakeDragData();
    if (!data)
        return;
    // The drag takes ownership of the mime data and Qt disposes of the drag itself, so neither is
    // deleted here.
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QIcon icon = currentItem()->icon();
    if (!icon.isNull())
        drag->setPixmap(icon.pixmap(25, 25));
    drag->exec(Qt::MoveAction);
}
