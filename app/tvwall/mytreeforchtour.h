#ifndef MYTREEFORCHTOUR_H
#define MYTREEFORCHTOUR_H

#include "data/treeiteminfo.h"

#include <QTreeWidget>

// The tour list of the decoder page: the remote channels of one decoder output. Camera channels dragged from the
// option pane's tree are handed to the page one by one (itemDroped); the page decides which entry each fills, so
// the list itself adds no row. Drops are refused until the page has read a decoder channel's tour.
class CMyTreeForChTour : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CMyTreeForChTour(QWidget *parent = nullptr);

    bool isReady() const { return m_ready; }
    void setReady(bool ready) { m_ready = ready; }

signals:
    // One per dropped row, in the drag's order. The node lives for the call only.
    void itemDroped(Tree_Item_Node *node);

protected:
    void dropEvent(QDropEvent *event) override;

private:
    bool m_ready = false;
};

#endif
