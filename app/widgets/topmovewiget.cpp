/*
 * Moves an ancestor window by the mouse: a left press saves the window's and the mouse's
 * positions, and each later move adds the mouse's travel to the saved window position.
 */
#include "topmovewiget.h"

#include <QMouseEvent>

namespace {
const int kDragBand = 50;
} // namespace

CTopMoveWiget::CTopMoveWiget(QWidget *parent)
    : QFrame(parent)
{
}

QWidget *CTopMoveWiget::movedWindow() const
{
    // Null when the strip has fewer than two ancestors; the press and move handlers then do
    // nothing.
    QWidget *header = parentWidget();
    return header ? header->parentWidget() : nullptr;
}

void CTopMoveWiget::mousePressEvent(QMouseEvent *event)
{
    QWidget *window = movedWindow();
    if (event->button() != Qt::LeftButton || !window)
        return;
    // Measured in the strip's own coordinates, not the window's.
    if (event->pos().y() < kDragBand)
        m_dragging = true;
    m_pressPos = window->pos();
    m_pressGlobalPos = event->globalPos();
}

void CTopMoveWiget::mouseMoveEvent(QMouseEvent *event)
{
    QWidget *window = movedWindow();
    if (!m_dragging || !window || window->isFullScreen())
        return;
    window->move(m_pressPos + (event->globalPos() - m_pressGlobalPos));
}

void CTopMoveWiget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
