/*
 * Shows a small picture as a widget cut to the picture's outline and lets the left button drag it
 * sideways. A press stores the pointer and widget positions, each move derives the new x from
 * them, clamps it and reports it, and the release reports where the widget stands. The range
 * starts as 0 to 0, so setMoveRange has to be called before a drag can go anywhere.
 */
#include "shapewidget.h"

#include <QBitmap>
#include <QDebug>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include "skinsettings.h"
#include "panelog.h"

namespace {
// Used when the installation's thumb picture is missing, so the time line stays usable.
QPixmap defaultThumb()
{
    QPixmap pm(11, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(30, 30, 30));
    p.setBrush(QColor(230, 120, 30));
    p.drawPolygon(QPolygon({QPoint(5, 0), QPoint(10, 6), QPoint(10, 11), QPoint(0, 11), QPoint(0, 6)}));
    return pm;
}
}

CShapeWidget::CShapeWidget(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    const QString folder = QDir(PaneGridAppDir()).absoluteFilePath(QStringLiteral("../Resources/buttons/"));
    m_picturePath = QStringLiteral("%1/%2").arg(QDir::cleanPath(folder), QStringLiteral("PlaybackThumb.png"));
    m_picture = QPixmap(m_picturePath, nullptr, Qt::ThresholdDither | Qt::ThresholdAlphaDither);
    if (m_picture.isNull())
        m_picture = defaultThumb();
    resize(m_picture.size());
    // The mask also limits mouse hits to the picture's opaque pixels.
    setMask(m_picture.mask());
}

void CShapeWidget::setMoveRange(int left, int right, int y)
{
    m_moveLeft = left;
    m_moveRight = right;
    m_moveY = y;
}

void CShapeWidget::slot_moveThumb(int, int)
{
}

void CShapeWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}

void CShapeWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressGlobal = event->globalPos();
        m_pressOrigin = frameGeometry().topLeft();
        qCDebug(PaneGridLog) << "mouse press";
        event->accept();
    } else if (event->button() == Qt::RightButton) {
        // Passes a right press on to the parent widget.
        event->ignore();
    }
}

void CShapeWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_pressed)
        return;
    qCDebug(PaneGridLog) << "mouseMoveEvent" << event->globalPos();
    m_lastGlobal = event->globalPos();
    // Global positions are used because the widget moves under the pointer, which would shift
    // local ones.
    int x = m_pressOrigin.x() + (m_lastGlobal.x() - m_pressGlobal.x());
    const int half = width() / 2;
    // The range is for the centre, x is the left edge. With a width of 11 and a range of 100 to
    // 400, x stays within 95 to 395.
    x = qMax(m_moveLeft - half, qMin(x, m_moveRight - half));
    move(x, m_pressOrigin.y());
    m_currentPos = QPoint(x, m_pressOrigin.y());
    emit sig_btnMove(x, m_pressOrigin.y());
    event->accept();
}

void CShapeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    qCDebug(PaneGridLog) << "mouseReleaseEvent";
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        // Where the thumb is now: the bar may have moved it since the last drag (host cursor, double-click,
        // layout), and a press and release without a move must report a point on the track.
        emit sig_btnRelease(pos().x(), pos().y());
    }
    QWidget::mouseReleaseEvent(event);
}
