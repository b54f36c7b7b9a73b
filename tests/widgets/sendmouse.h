#ifndef SENDMOUSE_H
#define SENDMOUSE_H

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

// Sends one mouse event with exactly the given buttons held, which
// QTest's mouse helpers cannot express (a move with a button held, a press
// with two buttons held).
inline void SendMouse(QWidget *target, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
                      Qt::MouseButtons held)
{
    QMouseEvent event(type, pos, target->mapToGlobal(pos), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

#endif
