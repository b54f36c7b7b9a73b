/*
 * Keeps one colour per cell and paints each run of equal cells as one outlined rectangle. setRange
 * has to come before setColors, because the cell count it fixes decides how many entries are
 * copied. Painting takes its pixel spans from blocks() at the current width, so a resize needs no
 * stored geometry. A double-click leaves here as a raw pixel x, and the receiver turns it into a
 * value.
 */
#include "timerline.h"
#include "panelog.h"

#include <QColor>
#include <QDebug>
#include <QMouseEvent>
#include <QPainter>

CTimerLine::CTimerLine(QWidget* parent)
    : QFrame(parent)
{
    // Qt 5 reads a four-part colour only as rgba().
    setStyleSheet("background:rgba(255, 255, 255, 255);border: 1px solid black;");
}

void CTimerLine::setRange(int count)
{
    // Refills every cell with grey, so colours set earlier are lost; a negative count gives an
    // empty strip.
    m_colours.assign(size_t(qMax(0, count)), qRgb(128, 128, 128));
}

void CTimerLine::setColors(const QRgb* colours)
{
    if (!colours)
        return;
    // The table must hold at least count() entries, since its length cannot be checked here.
    std::copy(colours, colours + m_colours.size(), m_colours.begin());
    update();
}

std::vector<CTimerLine::Block> CTimerLine::blocks(int width) const
{
    std::vector<Block> out;
    const qint64 n = qint64(m_colours.size());
    if (n == 0 || width < 3)
        return out;
    const qint64 span = width - 2;
    // Maps a cell boundary to a pixel, rounding down: at width 102 with 3600 cells, cell 1800
    // falls on 100 * 1800 / 3600 = 50. The product is 64-bit, so long ranges do not overflow.
    auto pixel = [&](qint64 cell) { return int(span * cell / n); };
    bool drawn = false;
    int lastRight = 0;
    qint64 start = 0;
    while (start < n) {
        // Alpha is not part of a colour here: every block is opaque.
        const QRgb c = m_colours[size_t(start)] | 0xff000000u;
        qint64 end = start + 1;
        while (end < n && (m_colours[size_t(end)] | 0xff000000u) == c)
            ++end;
        const int from = pixel(start);
        const int to = pixel(end);
        // A run that ends no further right than the last block is skipped, and a later one starts
        // a pixel after it. At width 12 with 100 cells, a run of cells 0 to 14 gives [1, 2], cells
        // 15 to 24 end at pixel 2 and vanish, and cells 25 to 99 give [3, 10].
        if (!drawn || to > lastRight) {
            const int left = from > lastRight ? from : lastRight + 1;
            const int right = to == left ? to + 1 : to;
            out.push_back({left, right, c});
            lastRight = right;
            drawn = true;
        }
        start = end;
    }
    return out;
}

void CTimerLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setBackgroundMode(Qt::TransparentMode);
    const int h = height();
    for (const Block& b : blocks(width())) {
        const QColor colour = QColor::fromRgb(b.colour);
        // Filled in the block's colour, outlined by the painter's default pen.
        p.setBrush(QBrush(colour, Qt::SolidPattern));
        // The lower corner at h puts the bottom outline below the widget, so only the top and side
        // edges show.
        p.drawRect(QRect(QPoint(b.left, 0), QPoint(b.right, h)));
        if (colour.red() == 255)
            qCDebug(PaneGridLog) << "red";
    }
}

void CTimerLine::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) && event->button() != Qt::LeftButton)
        return;
    const int x = event->pos().x();
    if (width() > 0)
        qCDebug(PaneGridLog) << "mouseDoubleClickEvent" << qint64(x) * count() / width() << "pt.x()" << x;
    // Sends the pixel, not the cell logged above; CTimerSlider adds its own left bound to it.
    emit sig_mouseDbClick(x);
}
