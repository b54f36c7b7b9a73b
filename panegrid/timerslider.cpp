/*
 * Draws a scale, holds the coloured line and the thumb, and converts between the thumb's x and a
 * value. createLine must run first: until then the range is 0 and no position yields a value. A
 * resize only marks the layout as stale; the next paint finds where the scale really ends and
 * hands that to layoutLine. Drags and double-clicks turn a position into a value and emit it,
 * while slot_SetCurNum and layoutLine place the thumb from a value and emit nothing themselves.
 */
#include "timerslider.h"

#include <QDebug>
#include <QPainter>

#include "shapewidget.h"
#include "timerline.h"
#include "panelog.h"

namespace {
const int kLeft = 16;
const int kTop = 20;
}

CTimerSlider::CTimerSlider(QWidget* parent)
    : QFrame(parent)
{
    if (objectName().isEmpty())
        setObjectName("CTimerSlider");
    resize(400, 20);
    setStyleSheet(QString());
    setWindowTitle("CTimerSlider");

    m_thumb = new CShapeWidget(this);
    connect(m_thumb, &CShapeWidget::sig_btnRelease, this, &CTimerSlider::slot_BtnRelease);
    connect(m_thumb, &CShapeWidget::sig_btnMove, this, &CTimerSlider::slot_BtnMoved);
    m_thumb->move(0, 0);
    m_thumb->show();
}

CTimerSlider::~CTimerSlider()
{
    qCDebug(PaneGridLog) << "~CTimerSlider";
}

void CTimerSlider::createLine(int range, int hourMode)
{
    // A second call changes nothing, so the first range and hour mode stay for the life of the
    // bar.
    if (m_line)
        return;
    m_hourMode = hourMode;
    m_line = new CTimerLine(this);
    connect(m_line, &CTimerLine::sig_mouseDbClick, this, &CTimerSlider::slot_MouseDbClice);
    m_line->setRange(range);
    m_range = range;
    const int w = width();
    // A provisional end of the track; layoutLine replaces it with the end of the drawn scale.
    m_rightBound = w - 32;
    m_line->setGeometry(kLeft, kTop, w - 32, hourMode == 1 ? 6 : 8);
    m_line->show();
    m_thumb->move(kLeft - m_thumbWidth / 2, kTop);
}

void CTimerSlider::setColors(const QRgb* colours)
{
    if (m_line)
        m_line->setColors(colours);
}

bool CTimerSlider::isDragging() const
{
    return m_thumb->isPressed();
}

void CTimerSlider::setThumbPos(int x, int y)
{
    m_thumbPos = QPoint(x, y);
    // The travel equals the line's length, as the left bound lies half a thumb before the line.
    // With a line from 16 to 736 and a thumb 10 wide, the left bound is 11 and the travel 736 - 11
    // - 5 = 720; on an hour bar x = 371 gives 360 * 3600 / 720 = 1800.
    const int length = m_rightBound - m_leftBound - m_thumbWidth / 2;
    if (length <= 0 || m_range <= 0)
        return;
    // A point off the track (before the first layout) gives an end value, never one outside the range.
    m_value = qBound(0, int(qint64(x - m_leftBound) * m_range / length), m_range);
}

int CTimerSlider::thumbXForValue(int value) const
{
    if (m_range <= 0)
        return m_leftBound;
    // The inverse of setThumbPos, also rounded down. On a 720 pixel hour bar a pixel is worth 5
    // seconds, so 1803 lands on the same x as 1800; reading the value back from the thumb would
    // lose those seconds.
    return int(qint64(m_rightBound - m_leftBound - m_thumbWidth / 2) * value / m_range) + m_leftBound;
}

void CTimerSlider::slot_BtnMoved(int x, int y)
{
    setThumbPos(x, y);
    emit sig_SliderMoved(m_value);
}

void CTimerSlider::slot_BtnRelease(int x, int y)
{
    setThumbPos(x, y);
    emit sig_SliderReleased(m_value);
}

void CTimerSlider::slot_MouseDbClice(int x)
{
    // The click is counted from the line's left end, the thumb from its own left edge; adding the
    // left bound centres the thumb on the click.
    setThumbPos(x + m_leftBound, m_thumbPos.y());
    m_thumb->move(m_thumbPos);
    qCDebug(PaneGridLog) << "color" << m_value;
    emit sig_SliderMoved(m_value);
    emit sig_MouseDbCLick(m_value);
}

void CTimerSlider::slot_SetCurNum(int n)
{
    // The hour bar shows the place inside the hour: 7325 becomes 125. A full hour such as 7200
    // shows as 3599, the end of the hour before, and only 0 goes to the start.
    if (m_hourMode == 1) {
        if (n == 0) {
            m_value = 0;
        } else {
            m_value = n % 3600;
            if (m_value == 0)
                m_value = 3599;
        }
    } else {
        // The day bar keeps its hour and takes n as the seconds within it: at 7500, n = 600 gives
        // 2 * 3600 + 600 = 7800. A value of 86400 counts as hour 23, and n = 3600 becomes 3599 so
        // that the hour does not roll over.
        int h = m_value / 3600;
        if (h == 24)
            h = 23;
        m_value = h * 3600 + (n == 3600 ? 3599 : n);
    }
    m_thumb->move(thumbXForValue(m_value), m_thumb->y());
}

void CTimerSlider::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setPen(Qt::black);
    const int w = width();
    const bool hourBar = m_hourMode == 1;
    const int lineHeight = hourBar ? 8 : 10;
    const int bottom = kTop + lineHeight;
    const int divisions = hourBar ? 60 : 24;
    // Whole pixels per division keep the marks evenly spaced; the remainder stays empty at the
    // right. At width 800 the hour bar has steps of 768 / 60 = 12 and ends at 736.
    const int step = (w - 32) / divisions;
    int right = kLeft;
    for (int j = 0; j <= divisions; ++j) {
        const int x = kLeft + j * step;
        const bool major = !hourBar || j % 5 == 0;
        p.drawLine(x, major && hourBar ? 14 : 17, x, bottom);
        if (major)
            p.drawText(QRect(x - 18, 0, 35, 20), Qt::AlignCenter, QString::number(j));
        right = x;
    }
    p.drawLine(kLeft, kTop, right, kTop);
    p.drawLine(kLeft, bottom, right, bottom);
    // Layout waits for the paint because the loop above determines the right end the line must
    // match.
    if (m_line && m_needsLayout)
        layoutLine(right, lineHeight);
}

void CTimerSlider::layoutLine(int right, int lineHeight)
{
    m_needsLayout = false;
    m_line->setGeometry(kLeft, kTop, right - kLeft, lineHeight - 2);
    m_thumbWidth = m_thumb->width();
    qCDebug(PaneGridLog) << "CTmierSlider";
    const int left = kLeft - m_thumbWidth / 2;
    const int y = kTop + lineHeight - 2;
    // An unchanged track leaves the thumb where it is; only the line's geometry has been set
    // again.
    if (m_laidOut && m_leftBound == left && m_rightBound == right && m_thumbY == y)
        return;
    m_thumb->setMoveRange(kLeft, right, y);
    m_leftBound = left;
    m_rightBound = right;
    m_thumbY = y;
    m_laidOut = true;
    // The thumb stays at the bar's value on the new length; a position stored by an earlier drag may be stale
    // once the host or the other bar has moved the thumb.
    m_thumbPos = QPoint(thumbXForValue(m_value), y);
    m_thumb->move(m_thumbPos);
}

void CTimerSlider::resizeEvent(QResizeEvent* event)
{
    m_needsLayout = true;
    QFrame::resizeEvent(event);
}
