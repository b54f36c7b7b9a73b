// Synthesised mouse events with a global position, delivered straight to a widget.
#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

namespace mouse {

inline void send(QWidget* w, QEvent::Type type, const QPoint& local, Qt::MouseButton button,
                 Qt::MouseButtons held)
{
    // The global position is mapped from the local one, so both name the same point on screen.
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, held, Qt::NoModifier);
    // sendEvent runs the handlers before it returns and takes no ownership, so an event on the
    // stack is enough.
    QCoreApplication::sendEvent(w, &e);
}

inline void press(QWidget* w, const QPoint& p, Qt::MouseButton b = Qt::LeftButton)
{
    send(w, QEvent::MouseButtonPress, p, b, b);
}

inline void move(QWidget* w, const QPoint& p, Qt::MouseButtons held = Qt::LeftButton)
{
    // A move reports no causing button; the held ones make it a drag, so pass Qt::NoButton for a
    // plain hover.
    send(w, QEvent::MouseMove, p, Qt::NoButton, held);
}

inline void release(QWidget* w, const QPoint& p, Qt::MouseButton b = Qt::LeftButton)
{
    // The held set describes the state after the event, so the released button is no longer in it.
    send(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}

inline void doubleClick(QWidget* w, const QPoint& p)
{
    send(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
}

// Centre of a slider's handle, where a press grabs it.
inline QPoint sliderHandle(QSlider* s)
{
    QStyleOptionSlider opt;
    // initFrom fills in only general widget state, so the slider's range and position are set by
    // hand.
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.subControls = QStyle::SC_All;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

} // namespace mouse
