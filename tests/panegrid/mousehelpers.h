// Synthesised mouse events with a global position, delivered straight to a widget.
#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace mouse {

inline void send(QWidget* w, QEvent::Type type, const QPoint& local, Qt::MouseButton button,
                 Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

inline void press(QWidget* w, const QPoint& p, Qt::MouseButton b = Qt::LeftButton)
{
    send(w, QEvent::MouseButtonPress, p, b, b);
}

inline void move(QWidget* w, const QPoint& p, Qt::MouseButtons held = Qt::LeftButton)
{
    send(w, QEvent::MouseMove, p, Qt::NoButton, held);
}

inline void release(QWidget* w, const QPoint& p, Qt::MouseButton b = Qt::LeftButton)
{
    send(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}

inline void doubleClick(QWidget* w, const QPoint& p)
{
    send(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
}

} // namespace mouse
