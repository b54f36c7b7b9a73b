#ifndef MAPSCENE_H
#define MAPSCENE_H

#include <QGraphicsScene>
#include <QMap>
#include <QPixmap>

class CMapLabelItem;
class QGraphicsPixmapItem;
class QGraphicsWidget;
class TiXmlElement;

// One map: its picture at (0, 0) in picture pixels, with a 500-pixel margin
// on every side, and a hot spot for every IDEV and IIMG of its SCENE element.
// The scene owns the hot spots; the elements belong to the document, and a
// hot spot's removal takes its element out of the document.
class CMapScene : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit CMapScene(QObject *parent = nullptr, bool editable = false);

    // Loads the picture from the maps folder (only the last component of
    // fileName counts). Null when it does not load; the scene then keeps what it had.
    QPixmap *setBackground(const QString &fileName);
    QPixmap *background() { return &m_background; }
    // The registered hot spots by key.
    QMap<int, QGraphicsWidget *> &items() { return m_items; }

    // Builds the hot spots of a SCENE element (replacing those of an earlier one) and holds it.
    void setSceneElement(TiXmlElement *element);
    TiXmlElement *sceneElement() const { return m_sceneElement; }
    // Places a dropped IDEV (whose element the SCENE takes over), or a link
    // to a dropped picture, at (x, y). False when refused; a refused element
    // stays the caller's.
    bool addElement(TiXmlElement *element, int x, int y);
    // Removes the device hot spots (and their IDEVs) of devices no longer in the data store.
    void purgeVanishedDevices();
    // Takes the SCENE element out of the document and deletes it.
    void removeSceneElement();

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    bool editable() const { return m_editable; }
    // Alarm starts minus ends counted on this map while it was shown.
    int alarmCount() const { return m_alarmCount; }
    void setAlarmCount(int count) { m_alarmCount = count; }

public slots:
    void removeItem(QGraphicsItem *item);
    void removeItem(int key);
    void removeAll();

signals:
    void itemClicked();
    void itemRClicked();
    void itemDoubleClicked();
    void itemClicked(int key);
    void itemRClicked(int key);
    void itemDoubleClicked(int key);
    void itemClicked(void *item);
    void itemRClicked(void *item);
    void itemDoubleClicked(void *item);
    void itemChanged();
    void updateItems(QMap<int, QGraphicsWidget *> &items);

protected:
    void dragMoveEvent(QGraphicsSceneDragDropEvent *event) override;

private:
    void placeItem(CMapLabelItem *item, int x, int y);
    void connectItem(CMapLabelItem *item);
    // Every hot spot in the scene, registered or not.
    QList<CMapLabelItem *> hotSpots() const;

    QPixmap m_background;
    QGraphicsPixmapItem *m_pixmapItem = nullptr;
    TiXmlElement *m_sceneElement = nullptr;
    QMap<int, QGraphicsWidget *> m_items;
    bool m_editable = false;
    int m_id = -1;
    int m_alarmCount = 0;
};

#endif
