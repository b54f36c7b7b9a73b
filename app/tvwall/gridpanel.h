#ifndef GRIDPANEL_H
#define GRIDPANEL_H

#include <QFrame>
#include <QMap>
#include <QRect>
#include <QRegion>

#include "monitorindex.h"

class CGridPanelItem;
class CTVWall;

// The TV-wall layout canvas: a 20-pixel grid on which, in edit mode, a
// rubber band adds a monitor. Its region map is the authority on where the
// monitors are: no two may overlap by more than a shared border line.
class CGridPanel : public QFrame
{
    Q_OBJECT
public:
    static const int kGridStep = 20;

    explicit CGridPanel(CTVWall *owner, QWidget *parent = nullptr);
    ~CGridPanel() override;

    // A monitor at the rubber band, or null when it is too small (with
    // checkSize), not a proper rectangle or would overlap another one.
    CGridPanelItem *createItem(bool checkSize);
    void setEditMode(bool edit);
    bool editMode() const { return m_editMode; }

    // The rubber band in pixels; the reader of the layout file sets it.
    void setRubberBand(const QRect &band);
    QRect rubberBand() const { return m_rubberBand; }
    // Every monitor and its occupied area, in the order the layout file lists them.
    const QMap<CGridPanelItem *, QRegion> &itemRegions() const { return m_itemRegions; }

public slots:
    void itemChangeGeometry(QWidget *item, QRect &target);
    void itemChangeGeometry(QWidget *item, QRect before, QRect now);
    void removeItem(CGridPanelItem *item);
    void setShowMessage(QString text, int decoderId, int screen);
    void changeScreenNum(ulong decoderId, int division);

signals:
    void channelFocused(int, int);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Whether the rectangle overlaps a monitor other than the one skipped by
    // more than a line one pixel wide or high.
    bool overlaps(const QRect &rect, const QWidget *skip) const;

    QRect m_rubberBand;
    QRect m_cellBand;
    QMap<CGridPanelItem *, QRegion> m_itemRegions;
    CMonitorIndex m_index; // where the monitors of m_itemRegions lie
    bool m_editMode = true;
    CTVWall *m_owner;
};

#endif
