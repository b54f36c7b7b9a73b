#ifndef MAPVIEW_H
#define MAPVIEW_H

#include <QGraphicsView>
#include <QMap>
#include <QPoint>
#include <QPointF>

#include <memory>

class CMapScene;
class CThumbnail;
class ContralPanel;
class QGraphicsWidget;
class TiXmlElement;

// Shows one map of an e-map document at a time: a map scene for every
// SCENE of MAPINFO, panned and zoomed with the navigation panel, the wheel
// and hand dragging, with the overview thumbnail kept in step. Device
// channels dropped from the device trees and map pictures dropped from the
// editor's list become hot spots; alarm notices make their hot spots blink
// and bring up their map. GUI thread only.
class CMapView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit CMapView(bool editable = false, QWidget *parent = nullptr);
    ~CMapView() override;

    // Drops every map and builds one per SCENE; shows none.
    void loadScenes(TiXmlElement *mapInfo, TiXmlElement *imgInfo);
    // The IMG of IMGINFO with that id, else null.
    TiXmlElement *findImage(int id) const;
    // Shows a registered map centred on its picture's middle.
    void showScene(int id);
    // Removes a map and takes its SCENE out of the document.
    void removeScene(int id);
    // The shown map drops hot spots of devices no longer in the data store.
    void refreshScene();
    void centerAt(double x, double y);
    void clearScenes(bool removeElements);
    // Puts a dropped IDEV or IMG on the shown map; false when refused (the element stays the caller's).
    bool addDroppedElement(TiXmlElement *element, int x, int y);

    // For owners and tests.
    CMapScene *currentScene() const { return m_current; }
    CMapScene *mapScene(int id) const { return m_scenes.value(id); }
    QList<int> sceneIds() const { return m_scenes.keys(); }
    QPoint centre() const { return m_centre; }
    double zoom() const { return m_zoom; }
    CThumbnail *thumbnail() const { return m_thumbnail; }
    QWidget *panelWidget() const { return m_panelWidget; }
    ContralPanel *panel() const { return m_panel.get(); }
    bool editable() const { return m_editable; }

public slots:
    // Builds the map of a SCENE element: 0 on success (and for no element), -1 when
    // it has no id, no IMG or a picture that does not load (then nothing is kept).
    int setMapScene(TiXmlElement *element, bool attach = true, bool show = true);
    bool switchMapScene(TiXmlElement *element);
    bool switchMapScene(CMapScene *scene, const QPointF &centre);
    bool switchMapScene(int id, const QPointF &centre);

    void on_moveCenterUp();
    void on_moveCenterRight();
    void on_moveCenterDown();
    void on_moveCenterLeft();
    void translateto(const QPoint &centre);
    void on_zoomLarger();
    void on_zoomSmaller();
    void on_zoomChanged(int value);
    void on_emapAlarm(ulong device, int channel, int type, int state);
    void AllAlarmMiss(ulong device);

signals:
    void mapChanged();
    void zoomChanged(int zoom);
    void itemClicked(int key);
    void itemRClicked(int key);
    void itemDoubleClicked(int key);
    void itemClicked(void *item);
    void itemRClicked(void *item);
    void itemDoubleClicked(void *item);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void centerOnPoint();
    // Makes a registered map the shown one, centred on centre.
    void present(CMapScene *scene, const QPoint &centre);
    static QPoint pictureMiddle(CMapScene *scene);
    // The thumbnail's r for the shown picture at the present zoom and width.
    double thumbnailRatio() const;
    void connectScene(CMapScene *scene);
    void dropDevices(QDropEvent *event, const QPoint &at);
    void dropPicture(QDropEvent *event, const QPoint &at, qint64 pictureId);
    // The first map in id order holding the key, and the hot spot there.
    CMapScene *findHotSpot(int key, QGraphicsWidget **spot) const;
    void setBlinking(CMapScene *map, QGraphicsWidget *spot, bool on);

    std::unique_ptr<ContralPanel> m_panel;
    double m_zoom = 50;
    QMap<int, CMapScene *> m_scenes;
    QPixmap *m_picture = nullptr;
    QWidget *m_panelWidget = nullptr;
    CThumbnail *m_thumbnail = nullptr;
    TiXmlElement *m_mapInfo = nullptr;
    TiXmlElement *m_imgInfo = nullptr;
    QPoint m_pressPos;
    QPointF m_pressCentre; // the map point in the middle of the view at the press
    bool m_editable = false;
    CMapScene *m_current = nullptr;
    QPoint m_centre;
};

#endif
