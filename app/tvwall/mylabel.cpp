#include "mylabel.h"

CMyLabel::CMyLabel(QWidget *parent)
    : QLabel(parent)
{
}

void CMyLabel::focusInEvent(QFocusEvent *event)
{
    setStyleSheet(QStringLiteral("QLabel{border:1px solid lightgreen;}"));
    QLabel::focusInEvent(event);
}

void CMyLabel::focusOutEvent(QFocusEvent *event)
{
    setStyleSheet(QStringLiteral("QLabel{border:1px solid gray;}"));
    QLabel::focusOutEvent(event);
}

void CMyLabel::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
}
