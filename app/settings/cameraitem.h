#ifndef CAMERAITEM_H
#define CAMERAITEM_H

#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// One row of the plan page's camera list: a camera picture, the channel's
// text and a close button that takes the row out of its list.
class CCameraItem : public QWidget
{
    Q_OBJECT
public:
    // The row has no parent: the list adopts it when it becomes the item's widget.
    CCameraItem(QListWidgetItem *item, QListWidget *list);

    // The name label's text and the row's tool tip.
    void setText(const QString &text);
    QString text() const;
    QListWidgetItem *listItem() const { return m_item; }

signals:
    void removeItem(QListWidgetItem *item);
    void removeItem(CCameraItem *row);

private slots:
    // Tells the page first, while the item still carries its roles, then
    // removes the row from the list.
    void on_closeBtn_clicked();

private:
    QLabel *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QPushButton *m_closeBtn = nullptr;
    QListWidget *m_list;
    QListWidgetItem *m_item;
};

#endif
