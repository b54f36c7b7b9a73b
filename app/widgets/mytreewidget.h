#ifndef MYTREEWIDGET_H
#define MYTREEWIDGET_H

#include <QPoint>
#include <QTreeWidget>

class MyMimeData;

// The device tree's widget: drags its current item out as a tree entry
// (the item's role-5 value), takes drags from other such trees without
// changing either, and reports right presses on its current item.
class QMyTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit QMyTreeWidget(QWidget *parent = nullptr);

    // The payload a drag of the item carries; null for no item.
    static MyMimeData *CreateDragPayload(const QTreeWidgetItem *item);

signals:
    void RclickDeviceTree(QTreeWidgetItem *item, int column);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void startDragOfCurrent();
    // True, with the event accepted as a move, for a drag from another tree.
    bool acceptFromOtherTree(QDropEvent *event);

    QPoint m_dragStart;
};

#endif
