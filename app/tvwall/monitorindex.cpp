/*
 * Sorts monitors into a hash of square cells, 256 units to a side, so that a look-up visits just
 * the cells its rectangle covers. insert records the rectangle it was given, and remove works out
 * the same cells again from that record. A rectangle that CellsOf refuses goes to the m_large list
 * instead, and near adds that list to its result.
 */
#include "monitorindex.h"

#include <QSet>

namespace {

const int kCellSize = 256;
const qint64 kMaxCells = 64;

int CellOf(int coordinate)
{
    // Rounds toward minus infinity, so that negative coordinates get cells of their own.
    return coordinate >= 0 ? coordinate / kCellSize : -((-qint64(coordinate) + kCellSize - 1) / kCellSize);
}

quint64 Key(int x, int y)
{
    // The quint32 casts stop sign extension: cell (0, -1) gives 0x00000000FFFFFFFF, where a
    // widened -1 would overwrite the x half.
    return quint64(quint32(x)) << 32 | quint32(y);
}

} // namespace

bool CMonitorIndex::CellsOf(const QRect &rect, Cells *cells)
{
    cells->left = CellOf(rect.left());
    cells->top = CellOf(rect.top());
    cells->right = CellOf(rect.right());
    cells->bottom = CellOf(rect.bottom());
    // Counted in 64 bits, as the product can pass the int range. A null QRect has right and bottom
    // -1, so its count is 0 and it is refused.
    const qint64 count = (qint64(cells->right) - cells->left + 1) * (qint64(cells->bottom) - cells->top + 1);
    return count > 0 && count <= kMaxCells;
}

void CMonitorIndex::insert(CGridPanelItem *item, const QRect &rect)
{
    // Without this, a moved monitor would stay listed in the cells of its old place.
    remove(item);
    m_rects.insert(item, rect);
    Cells c;
    if (!CellsOf(rect, &c)) {
        m_large.append(item);
        return;
    }
    for (int y = c.top; y <= c.bottom; ++y)
        for (int x = c.left; x <= c.right; ++x)
            m_cells[Key(x, y)].append(item);
}

void CMonitorIndex::remove(CGridPanelItem *item)
{
    const auto held = m_rects.find(item);
    if (held == m_rects.end())
        return;
    // Copied before the erase, which ends the iterator's validity.
    const QRect rect = held.value();
    m_rects.erase(held);
    Cells c;
    if (!CellsOf(rect, &c)) {
        m_large.removeOne(item);
        return;
    }
    for (int y = c.top; y <= c.bottom; ++y) {
        for (int x = c.left; x <= c.right; ++x) {
            auto cell = m_cells.find(Key(x, y));
            if (cell == m_cells.end())
                continue;
            cell->removeOne(item);
            if (cell->isEmpty())
                m_cells.erase(cell);
        }
    }
}

bool CMonitorIndex::near(const QRect &rect, QVector<CGridPanelItem *> *out) const
{
    out->clear();
    Cells c;
    if (!CellsOf(rect, &c))
        return false;
    // A monitor that spans several cells is met once in each.
    QSet<CGridPanelItem *> seen;
    for (int y = c.top; y <= c.bottom; ++y) {
        for (int x = c.left; x <= c.right; ++x) {
            const auto cell = m_cells.constFind(Key(x, y));
            if (cell == m_cells.cend())
                continue;
            for (CGridPanelItem *item : *cell)
                if (!seen.contains(item)) {
                    seen.insert(item);
                    out->append(item);
                }
        }
    }
    for (CGridPanelItem *item : m_large)
        if (!seen.contains(item))
            out->append(item);
    return true;
}
