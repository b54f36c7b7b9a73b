/*
 * Draws the frame through the base class, then the text over it, 3 pixels in from the left.
 */
#include "myheaderlabel.h"

#include <QPainter>

CMyHeaderLabel::CMyHeaderLabel(const QString &text, QWidget *parent)
    : QFrame(parent)
    , m_text(text)
{
}

void CMyHeaderLabel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawText(frameRect().adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}
