#include "scrollwheelguard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

CScrollWheelGuard::CScrollWheelGuard(QObject *parent)
    : QObject(parent)
{
}

void CScrollWheelGuard::Guard(QWidget *page)
{
    auto *guard = new CScrollWheelGuard(page);
    QList<QWidget *> boxes;
    for (QAbstractSpinBox *box : page->findChildren<QAbstractSpinBox *>())
        boxes << box;
    for (QComboBox *box : page->findChildren<QComboBox *>())
        boxes << box;
    for (QWidget *box : qAsConst(boxes)) {
        // A wheel focus would be given by the wheel itself, before the guard sees it.
        if (box->focusPolicy() == Qt::WheelFocus)
            box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(guard);
    }
}

bool CScrollWheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && !static_cast<QWidget *>(watched)->hasFocus()) {
        // Ignored, it goes on to the parents: the scroll area scrolls.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
