#ifndef MONITORINDEX_H
#define MONITORINDEX_H

#include <QHash>
#include <QRect>
#include <QVector>

class CGridPanelItem;

// Where the monitors of a layout canvas lie, by square cells, so that the
// monitors near a rectangle are found without walking every monitor (a wall
// of thousands of monitors would otherwise load in quadratic time). A
// monitor spanning very many cells is kept in a list that every look-up
// returns.
class CMonitorIndex
{
public:
    // Enters the monitor at `rect`, in place of where it was.
    void insert(CGridPanelItem *item, const QRect &rect);
    void remove(CGridPanelItem *item);
    // Every monitor whose rectangle may meet `rect`, each once (and maybe
    // some that do not); false when `rect` spans too many cells to look up
    // that way, and the caller must walk all monitors.
    bool near(const QRect &rect, QVector<CGridPanelItem *> *out) const;

private:
    struct Cells
    {
        int left, top, right, bottom; // inclusive cell numbers
    };
    static bool CellsOf(const QRect &rect, Cells *cells);

    QHash<CGridPanelItem *, QRect> m_rects;
    QHash<quint64, QVector<CGridPanelItem *>> m_cells;
    QVector<CGridPanelItem *> m_large;
};

#endif
