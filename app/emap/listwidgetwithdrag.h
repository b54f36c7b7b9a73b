#ifndef LISTWIDGETWITHDRAG_H
#define LISTWIDGETWITHDRAG_H

#include <QListWidget>
#include <QPoint>

class CMyListWidgetItem;

// The editor's picture strip: a left drag carries the current picture's IMG
// id to the map view, a right press asks for the entry's menu.
class CListWidgetWithDrag : public QListWidget
{
    Q_OBJECT

public:
    explicit CListWidgetWithDrag(QWidget *parent = nullptr);

    // Builds the drag payload of the current entry (null when there is none or
    // it shows no picture with an id); the caller owns it.
    class MyMimeData *MakeDragData() const;
    void StartDrag();

signals:
    void itemRclicked(CMyListWidgetItem *item);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint m_pressPos;
};

#endif
