/*
 * Implements a grip that resizes another widget by dragging. A press stores the widget's size and
 * the mouse position, each move works out the whole distance from that press, and tryResize
 * applies it within the widget's limits. The release reports both points if the size changed. The
 * grip state affects visibility and the frame drawn, not the mouse handling.
 */
#include "sizehandlerect.h"

#include <QMouseEvent>
#include <QPainter>

SizeHandleRect::SizeHandleRect(QWidget *parent, int direction, QWidget *resizable)
    : QWidget(parent)
    , m_dir(direction)
    , m_resizable(resizable)
{
    setBackgroundRole(QPalette::Text);
    setAutoFillBackground(true);
    setFixedSize(10, 10);
    // With tracking off, move events arrive just while a button is held.
    setMouseTracking(false);
    applyCursor();
}

void SizeHandleRect::applyCursor()
{
    switch (m_dir) {
    case GripTopRight:
    case GripRight:
        setCursor(Qt::SizeHorCursor);
        break;
    case GripBottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case GripBottom:
    case GripBottomLeft:
        setCursor(Qt::SizeVerCursor);
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

void SizeHandleRect::setGripState(int state)
{
    if (state == m_state)
        return;
    if (state == GripHidden) {
        hide();
    } else {
        show();
        raise();
    }
    m_state = state;
    update();
}

void SizeHandleRect::paintEvent(QPaintEvent *)
{
    if (m_state != GripInactive && m_state != GripActive)
        return;
    QPainter p(this);
    p.setPen(m_state == GripActive ? Qt::blue : Qt::red);
    p.drawRect(0, 0, width() - 1, height() - 1);
}

void SizeHandleRect::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_startSize = m_curSize = m_resizable->size();
    // Mapped into the resized widget, because its top-left corner stays put during the drag while
    // the grip may travel with the edge.
    m_startPos = m_curPos = m_resizable->mapFromGlobal(event->globalPos());
}

void SizeHandleRect::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_curPos = m_resizable->mapFromGlobal(event->globalPos());
    // Measured from the press, not from the last move, so steps do not add up: a width of 800
    // dragged 30 and then 50 to the right asks for 830, then 850.
    QSize delta(m_curPos.x() - m_startPos.x(), m_curPos.y() - m_startPos.y());
    switch (m_dir) {
    case GripTopRight:
    case GripRight:
        delta.setHeight(0);
        break;
    case GripBottom:
    case GripBottomLeft:
        delta.setWidth(0);
        break;
    case GripBottomRight:
        break;
    default:
        delta = QSize(0, 0);
        break;
    }
    if (delta != QSize(0, 0))
        tryResize(delta);
}

void SizeHandleRect::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    event->accept();
    // A click without a resize emits nothing.
    if (m_startSize != m_curSize)
        emit mouseButtonReleased(QRect(0, 0, m_startPos.x(), m_startPos.y()),
                                 QRect(0, 0, m_curPos.x(), m_curPos.y()));
}

void SizeHandleRect::tryResize(const QSize &delta)
{
    // The maximum is applied last, so it wins over a larger minimum.
    const QSize size = (m_startSize + delta)
                           .expandedTo(m_resizable->minimumSizeHint())
                           .expandedTo(m_resizable->minimumSize())
                           .boundedTo(m_resizable->maximumSize());
    if (size == m_resizable->size())
        return;
    m_resizable->resize(size);
    m_curSize = m_resizable->size();
}
