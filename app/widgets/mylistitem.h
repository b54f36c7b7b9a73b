#ifndef MYLISTITEM_H
#define MYLISTITEM_H

#include "mytoolbutton.h"

#include <QMap>
#include <QRect>
#include <QVariant>

// One entry of a CMyCtrlList: a CMyToolButton with a small close box in its
// top right corner (a press and release inside it, with any mouse button,
// emits close()) and a role-to-value store for the owner's data.
class CMyListItem : public CMyToolButton
{
    Q_OBJECT
public:
    // For derived entries that style themselves.
    explicit CMyListItem(QWidget *page = nullptr);
    // A plain list entry, skinned from "bus_subitem"/"subItem".
    CMyListItem(const QString &caption, QWidget *page);

    virtual void setData(int role, const QVariant &value);
    QVariant data(int role) const;

    qint64 m_userData = 0; // the owning list's own value

signals:
    void close(CMyListItem *item);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void init();

    QRect m_closeBox;
    bool m_closeHovered = false;
    bool m_closePressed = false;
    QMap<int, QVariant> m_data;
};

#endif
