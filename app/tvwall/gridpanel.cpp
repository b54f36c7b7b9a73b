/*
 * Draws the dotted grid and turns a press, drag and release in edit mode into a new monitor.
 * Monitors don't place themselves: they signal a wanted geometry, and the panel snaps it to the
 * grid, tests it for overlap and then applies or refuses it. An accepted geometry goes to the
 * widget, m_itemRegions and m_index together; if one of them lagged behind, later overlap tests
 * would use a stale place. The rubber band is kept in pixels and in cells, and createItem() needs
 * both.
 */
#include "gridpanel.h"

#include "gridpanelitem.h"
#include "tvwall.h"

#include <QMouseEvent>
#include <QPainter>

CGridPanel::CGridPanel(CTVWall *owner, QWidget *parent)
    : QFrame(parent)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("gridpanel"));
    setStyleSheet(QStringLiteral("QFrame#gridpanel{background:rgb(174,177,185);}"));
}

CGridPanel::~CGridPanel() = default;

void CGridPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    QPen pen = painter.pen();
    pen.setColor(Qt::white);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    for (int x = kGridStep; x < width(); x += kGridStep)
        painter.drawLine(x, 0, x, height());
    for (int y = kGridStep; y < height(); y += kGridStep)
        painter.drawLine(0, y, width(), y);
    // A band dragged backwards is not valid and stays undrawn. The lines use the inclusive right()
    // and bottom(), so the edges fall on the grid lines themselves.
    if (m_rubberBand.isValid()) {
        pen.setColor(Qt::black);
        painter.setPen(pen);
        const QRect &r = m_rubberBand;
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
    }
}

void CGridPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

void CGridPanel::mousePressEvent(QMouseEvent *event)
{
    if (m_editMode) {
        // A press at (47, 65) is in column 2, row 3, so the pixel band starts at (40, 60).
        const int c = event->pos().x() / kGridStep;
        const int r = event->pos().y() / kGridStep;
        m_rubberBand = QRect(c * kGridStep, r * kGridStep, kGridStep, kGridStep);
        m_cellBand = QRect(c, r, 1, 1);
        update();
    }
    QFrame::mousePressEvent(event);
}

void CGridPanel::mouseMoveEvent(QMouseEvent *event)
{
    // A null band means no press here began a drawing. A backward drag doesn't make it null, as
    // its edges are multiples of 20, so the user can drag forward again.
    if (m_editMode && event->buttons() != Qt::NoButton && !m_rubberBand.isNull()) {
        const int c = event->pos().x() / kGridStep;
        const int r = event->pos().y() / kGridStep;
        // The right edge is inclusive: from left 40 to a pointer at x 130 it becomes 120, which
        // makes the band 81 pixels wide and the cell band 5 columns.
        m_rubberBand.setRight(c * kGridStep);
        m_rubberBand.setBottom(r * kGridStep);
        m_cellBand.setRight(c);
        m_cellBand.setBottom(r);
        update();
    }
    QFrame::mouseMoveEvent(event);
}

void CGridPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_editMode && !m_rubberBand.isNull()) {
        // The band must still be set here, since createItem() takes the geometry from it; it is
        // cleared whether or not a monitor came of it.
        createItem(true);
        m_rubberBand = QRect();
        m_cellBand = QRect();
        update();
    }
    QFrame::mouseReleaseEvent(event);
}

void CGridPanel::setRubberBand(const QRect &band)
{
    m_rubberBand = band;
    // Gives the same cell count as drawing does: 81 pixels make 81 / 20 + 1 = 5 columns.
    m_cellBand = band.isNull() ? QRect()
                               : QRect(band.left() / kGridStep, band.top() / kGridStep,
                                       band.width() / kGridStep + 1, band.height() / kGridStep + 1);
    update();
}

namespace {

// Whether the rectangle covers more of the region than a line one pixel wide or high.
bool Overlap(const QRegion &region, const QRect &rect)
{
    if (!region.boundingRect().intersects(rect))
        return false;
    const QRegion common = region.intersected(rect);
    if (common.isEmpty())
        return false;
    // A monitor spanning x 40 to 120 and another starting at 120 share a column one pixel wide,
    // which is allowed.
    const QRect bounds = common.boundingRect();
    return bounds.width() != 1 && bounds.height() != 1;
}

} // namespace

bool CGridPanel::overlaps(const QRect &rect, const QWidget *skip) const
{
    QVector<CGridPanelItem *> near;
    // When the index gives candidates, just those are tested, so it has to name each monitor that
    // could touch the rectangle. When it returns false, the whole map is searched. Either way the
    // regions in the map decide.
    if (m_index.near(rect, &near)) {
        for (CGridPanelItem *item : near)
            if (item != skip && Overlap(m_itemRegions.value(item), rect))
                return true;
        return false;
    }
    for (auto it = m_itemRegions.cbegin(); it != m_itemRegions.cend(); ++it)
        if (it.key() != skip && Overlap(it.value(), rect))
            return true;
    return false;
}

CGridPanelItem *CGridPanel::createItem(bool checkSize)
{
    // Four cells are the least: columns 2 to 5 give a band from 40 to 100, which is 61 pixels.
    if (checkSize && (m_cellBand.width() < 4 || m_cellBand.height() < 4))
        return nullptr;
    // A band drawn backwards, or an empty one from a file, makes no monitor.
    if (!m_rubberBand.isValid())
        return nullptr;
    if (overlaps(m_rubberBand, nullptr))
        return nullptr;

    auto *item = new CGridPanelItem(this, m_owner);
    item->setGeometry(m_rubberBand);
    item->setEditable(m_editMode);
    // A child added to a parent that is already visible stays hidden until shown.
    item->show();
    m_itemRegions.insert(item, QRegion(m_rubberBand));
    m_index.insert(item, m_rubberBand);

    // The monitor passes a reference to a local rectangle, so the slot has to run inside the emit.
    // The casts pick the overload.
    connect(item, &CGridPanelItem::needMoveTo, this,
            static_cast<void (CGridPanel::*)(QWidget *, QRect &)>(&CGridPanel::itemChangeGeometry),
            Qt::DirectConnection);
    connect(item, static_cast<void (CGridPanelItem::*)(QWidget *, QRect, QRect)>(&CGridPanelItem::itemSizeChanged),
            this, static_cast<void (CGridPanel::*)(QWidget *, QRect, QRect)>(&CGridPanel::itemChangeGeometry),
            Qt::DirectConnection);
    connect(item, &CGridPanelItem::itemRemoved, this, &CGridPanel::removeItem, Qt::DirectConnection);
    connect(item, &CGridPanelItem::channelFocused, this, &CGridPanel::channelFocused, Qt::DirectConnection);
    if (m_owner) {
        connect(item, &CGridPanelItem::decoderSeted, m_owner, &CTVWall::onDecoderSeted, Qt::DirectConnection);
        connect(item, &CGridPanelItem::screenNumChanged, m_owner, &CTVWall::screenNumChanged, Qt::DirectConnection);
        // However it goes, a monitor leaves the wall's decoder map with it.
        connect(item, &QObject::destroyed, m_owner, &CTVWall::forgetMonitor, Qt::DirectConnection);
    }
    return item;
}

void CGridPanel::setEditMode(bool edit)
{
    // Also read by createItem(), so monitors added later start in the same mode.
    m_editMode = edit;
    for (CGridPanelItem *item : m_itemRegions.keys())
        item->setEditable(edit);
}

void CGridPanel::itemChangeGeometry(QWidget *item, QRect &target)
{
    auto *monitor = static_cast<CGridPanelItem *>(item);
    // A removed monitor exists until its deferred deletion; this keeps it from being entered
    // again.
    if (!m_itemRegions.contains(monitor))
        return;
    // Integer division truncates toward zero, so -15 snaps to 0 and -25 to -20.
    const QRect snapped((target.left() / kGridStep) * kGridStep, (target.top() / kGridStep) * kGridStep,
                        target.width(), target.height());
    // A refused move leaves the monitor at its last accepted place. The next mouse move asks
    // afresh, so it can jump past an obstacle to a free place.
    if (overlaps(snapped, item))
        return;
    item->setGeometry(snapped);
    m_itemRegions[monitor] = QRegion(snapped);
    m_index.insert(monitor, snapped);
}

void CGridPanel::itemChangeGeometry(QWidget *item, QRect, QRect now)
{
    auto *monitor = static_cast<CGridPanelItem *>(item);
    if (!m_itemRegions.contains(monitor))
        return;
    // Sizes are cut to whole steps too: 95 x 61 becomes 80 x 60, and a side under 20 becomes 0,
    // which is refused below.
    const QRect snapped((now.left() / kGridStep) * kGridStep, (now.top() / kGridStep) * kGridStep,
                        (now.width() / kGridStep) * kGridStep, (now.height() / kGridStep) * kGridStep);
    if (snapped.isEmpty() || overlaps(snapped, item)) {
        // The grips have already resized the widget by now, so a refusal must put back the last
        // accepted geometry.
        item->setGeometry(m_itemRegions.value(monitor).boundingRect());
        return;
    }
    item->setGeometry(snapped);
    m_itemRegions[monitor] = QRegion(snapped);
    m_index.insert(monitor, snapped);
}

void CGridPanel::removeItem(CGridPanelItem *item)
{
    // A second request for the same monitor ends here.
    if (!m_itemRegions.remove(item))
        return;
    m_index.remove(item);
    // Frees the decoder at once rather than at the deferred deletion. The destroyed signal calls
    // forgetMonitor() again later, so that has to cope with a monitor it has already dropped.
    if (m_owner)
        m_owner->forgetMonitor(item);
    // The monitor may be inside its own event handler (close button, Delete
    // key): it goes once that handler has returned.
    item->hide();
    item->deleteLater();
}

void CGridPanel::setShowMessage(QString text, int decoderId, int screen)
{
    for (CGridPanelItem *item : m_itemRegions.keys()) {
        // Monitors without a decoder hold id 0, so an id of 0 would reach them all.
        if (item->decoderId() == uint32_t(decoderId))
            item->setScreenText(text, screen);
    }
}

void CGridPanel::changeScreenNum(ulong decoderId, int division)
{
    for (CGridPanelItem *item : m_itemRegions.keys()) {
        // setScreenDivision() emits nothing, so the change isn't echoed to the wall.
        if (item->decoderId() == uint32_t(decoderId))
            item->setScreenDivision(division);
    }
}
