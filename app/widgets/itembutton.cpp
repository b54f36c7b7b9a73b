/*
 * A tool button whose extra pressed(QWidget *) signal carries the button itself, so one slot can
 * serve many buttons without asking for the sender.
 */
#include "itembutton.h"

#include <QMouseEvent>

CItemButton::CItemButton(const QString &text, QWidget *parent)
    : QToolButton(parent)
{
    setText(text);
}

CItemButton::CItemButton(QWidget *parent)
    : QToolButton(parent)
{
}

void CItemButton::setButtonSize(int width, int height)
{
    setFixedHeight(height);
    setFixedWidth(width);
}

void CItemButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit pressed(this);
    QToolButton::mousePressEvent(event);
}
