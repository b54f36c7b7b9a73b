/*
 * Shows one of several maps at a time and handles panning, zooming, drops and alarms on it. Each
 * map is a CMapScene registered by id in m_scenes; present() puts one on the view and sets
 * m_current, m_picture and m_centre together, and these are reset before the shown scene is
 * deleted. Arrow buttons, thumbnail and hand drag all work through m_centre, while buttons and
 * wheel zoom through the slider, whose signal does the scaling. Drops become elements handed to
 * the shown scene. Alarms find their hot spot by key, may bring up its map, and keep a count of
 * blinking hot spots for each map.
 */
#include "mapview.h"

#include "contralpanel.h"
#include "hotspotkey.h"
#include "maplabelitem.h"
#include "mapscene.h"
#include "mymimedata.h"
#include "thumbnail.h"

#include "core/appcontext.h"
#include "data/datamanager.h"
#include "data/devicedragreader.h"
#include "data/treeiteminfo.h"

#include "debugout.h"

#include <QDropEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QTime>
#include <QToolButton>
#include <QWheelEvent>

#include <tinyxml.h>

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// The scale is this factor to the power of (zoom - 50): zoom 50 gives 1, 52 gives about 1.27 and
// 60 about 3.25.
const double kZoomStep = 1.125;
// Measured in picture pixels, so one step covers more of the screen the further the map is zoomed
// in.
const int kPanStep = 50;

} // namespace

CMapView::CMapView(bool editable, QWidget *parent)
    : QGraphicsView(parent)
    , m_panel(new ContralPanel)
    , m_editable(editable)
{
    setMouseTracking(true);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    CAppContext *context = CAppContext::GetInstance();
    setStyleSheet(QStringLiteral("QGraphicsView{%1 border-top:1px solid %2;}")
                      .arg(context->SkinValue(QStringLiteral("/MultiView/MAIN_CTGround")), context->m_borderColorStyle));

    // The panel and the thumbnail are children of the view and not items of a scene, so they stay
    // in place while the map scrolls and changes.
    m_panelWidget = new QWidget(this);
    m_panel->setupUi(m_panelWidget);
    m_panelWidget->setFixedSize(56, 218);
    m_panelWidget->move(10, 10);
    m_thumbnail = new CThumbnail(this);

    // Range and value are set before the signal is connected, so the starting value does not run
    // on_zoomChanged.
    m_panel->slider->setRange(1, 100);
    m_panel->slider->setValue(50);
    connect(m_panel->up, &QToolButton::clicked, this, &CMapView::on_moveCenterUp);
    connect(m_panel->down, &QToolButton::clicked, this, &CMapView::on_moveCenterDown);
    connect(m_panel->left, &QToolButton::clicked, this, &CMapView::on_moveCenterLeft);
    connect(m_panel->right, &QToolButton::clicked, this, &CMapView::on_moveCenterRight);
    connect(m_panel->larger, &QToolButton::clicked, this, &CMapView::on_zoomLarger);
    connect(m_panel->smaller, &QToolButton::clicked, this, &CMapView::on_zoomSmaller);
    connect(m_panel->slider, &QSlider::valueChanged, this, &CMapView::on_zoomChanged);
    connect(m_thumbnail, &CThumbnail::translateto, this, &CMapView::translateto);
}

CMapView::~CMapView()
{
    // The maps go before the view: their hot spots' elements stay in the document.
    clearScenes(false);
}

// ---- maps ----

TiXmlElement *CMapView::findImage(int id) const
{
    if (!m_imgInfo)
        return nullptr;
    for (TiXmlElement *img = m_imgInfo->FirstChildElement("IMG"); img; img = img->NextSiblingElement("IMG")) {
        // An IMG without an id is passed over, whatever number MapAttributeInt would give for it.
        if (img->Attribute("id") && MapAttributeInt(img, "id") == id)
            return img;
    }
    return nullptr;
}

QPoint CMapView::pictureMiddle(CMapScene *scene)
{
    // The picture lies at (0, 0) of its scene, so half its size is also the scene point: 801 x 600
    // gives (400, 300).
    const QPixmap *picture = scene->background();
    return QPoint(picture->width() / 2, picture->height() / 2);
}

// Registers a map for a SCENE element, and returns 0 on success or for a null element and -1 when
// it is refused. A refused element stays the caller's. With attach set, a parentless element is
// linked into the document, which then owns it.
int CMapView::setMapScene(TiXmlElement *element, bool attach, bool show)
{
    if (!element)
        return 0;
    if (!element->Attribute("id"))
        return -1;
    const int id = MapAttributeInt(element, "id");
    // One map per id: a second SCENE of a registered id would hide the first.
    if (m_scenes.contains(id))
        return -1;
    TiXmlElement *image = findImage(id);
    if (!image)
        return -1;

    auto *scene = new CMapScene(this, m_editable);
    scene->setId(id);
    const char *file = image->Attribute("image");
    if (!scene->setBackground(QString::fromUtf8(file ? file : ""))) {
        // Never registered, so never shown: it goes at once (the element stays the caller's).
        delete scene;
        return -1;
    }
    scene->setSceneElement(element);
    m_scenes.insert(id, scene);
    if (attach && m_mapInfo && !element->Parent())
        m_mapInfo->LinkEndChild(element);
    connectScene(scene);
    if (show)
        present(scene, pictureMiddle(scene));
    return 0;
}

void CMapView::connectScene(CMapScene *scene)
{
    // Only the forms carrying a key or an item are passed on; the signals without an argument end
    // at the scene.
    connect(scene, QOverload<int>::of(&CMapScene::itemClicked), this, QOverload<int>::of(&CMapView::itemClicked));
    connect(scene, QOverload<void *>::of(&CMapScene::itemClicked), this, QOverload<void *>::of(&CMapView::itemClicked));
    connect(scene, QOverload<int>::of(&CMapScene::itemDoubleClicked), this,
            QOverload<int>::of(&CMapView::itemDoubleClicked));
    connect(scene, QOverload<void *>::of(&CMapScene::itemDoubleClicked), this,
            QOverload<void *>::of(&CMapView::itemDoubleClicked));
    connect(scene, QOverload<int>::of(&CMapScene::itemRClicked), this, QOverload<int>::of(&CMapView::itemRClicked));
    connect(scene, QOverload<void *>::of(&CMapScene::itemRClicked), this, QOverload<void *>::of(&CMapView::itemClicked));
    // Only the shown map's hot spots belong on the thumbnail.
    connect(scene, &CMapScene::updateItems, this, [this, scene](QMap<int, QGraphicsWidget *> &items) {
        if (scene == m_current)
            m_thumbnail->updateItems(items);
    });
    connect(scene, &CMapScene::itemChanged, this, &CMapView::mapChanged);
}

void CMapView::present(CMapScene *scene, const QPoint &centre)
{
    // The scene is set before centring, because centerOn works on the scene the view holds.
    // m_picture points into that scene, so it must be reset whenever the scene goes.
    setScene(scene);
    m_current = scene;
    m_picture = scene->background();
    m_centre = centre;
    centerOnPoint();
    m_thumbnail->setPixmap(*m_picture);
    m_thumbnail->updateItems(scene->items());
}

void CMapView::loadScenes(TiXmlElement *mapInfo, TiXmlElement *imgInfo)
{
    clearScenes(false);
    // Both pointers are set before the loop, since setMapScene looks up each picture through
    // m_imgInfo. The maps are not attached, as their elements are already in the document.
    m_mapInfo = mapInfo;
    m_imgInfo = imgInfo;
    if (!mapInfo)
        return;
    for (TiXmlElement *element = mapInfo->FirstChildElement("SCENE"); element;
         element = element->NextSiblingElement("SCENE"))
        setMapScene(element, false, false);
}

void CMapView::clearScenes(bool removeElements)
{
    // Off the view first, so it never holds a deleted scene.
    setScene(nullptr);
    m_current = nullptr;
    m_picture = nullptr;
    // The table is emptied before the first scene is deleted, so a lookup made meanwhile cannot
    // return a deleted one.
    const QMap<int, CMapScene *> scenes = m_scenes;
    m_scenes.clear();
    for (CMapScene *scene : scenes) {
        if (removeElements)
            scene->removeSceneElement();
        delete scene;
    }
    m_thumbnail->setPixmap(QPixmap());
}

void CMapView::showScene(int id)
{
    CMapScene *scene = m_scenes.value(id);
    // Asking for the map already shown does nothing, which keeps the place the user has moved to.
    if (!scene || scene == m_current)
        return;
    // Purged before it is shown, so the thumbnail receives the table without the vanished devices.
    scene->purgeVanishedDevices();
    present(scene, pictureMiddle(scene));
}

bool CMapView::switchMapScene(TiXmlElement *element)
{
    // Takes over a parentless element: it is linked into the document, held by its scene or
    // deleted here, so the caller must not delete it afterwards. The result is false only for
    // null; a map that was refused also gives true.
    if (!element)
        return false;
    CMapScene *scene = element->Attribute("id") ? m_scenes.value(MapAttributeInt(element, "id")) : nullptr;
    if (scene) {
        scene->purgeVanishedDevices();
        present(scene, pictureMiddle(scene));
        // The caller's new element is not needed; one the document holds stays.
        if (!element->Parent() && element != scene->sceneElement())
            delete element;
    } else if (setMapScene(element, true, true) != 0 && !element->Parent()) {
        delete element;
    }
    if (!m_current)
        m_thumbnail->setPixmap(QPixmap());
    return true;
}

bool CMapView::switchMapScene(CMapScene *scene, const QPointF &centre)
{
    // The pointer is only compared with the registered scenes before it is used, so one that is no
    // longer registered is refused without being followed.
    if (!scene || !m_scenes.values().contains(scene))
        return false;
    const QPoint point = centre.toPoint();
    // A centre that rounds to (0, 0) counts as none given, so (0.4, 0.3) shows the middle of the
    // picture. Nothing is purged here: on_emapAlarm goes on using its hot spot after this call,
    // and a purge could delete it.
    present(scene, point.isNull() ? pictureMiddle(scene) : point);
    return true;
}

bool CMapView::switchMapScene(int id, const QPointF &centre)
{
    return switchMapScene(m_scenes.value(id), centre);
}

void CMapView::removeScene(int id)
{
    CMapScene *scene = m_scenes.value(id);
    if (!scene)
        return;
    if (scene == m_current) {
        setScene(nullptr);
        m_current = nullptr;
        m_picture = nullptr;
        m_thumbnail->setPixmap(QPixmap());
    }
    m_scenes.remove(id);
    // The element goes while the scene still exists, because the scene must first detach its hot
    // spots from it.
    scene->removeSceneElement();
    delete scene;
}

void CMapView::refreshScene()
{
    // Only the shown map is purged; showScene and the element form of switchMapScene purge a map
    // when they bring it up.
    if (m_current)
        m_current->purgeVanishedDevices();
}

// ---- panning and zooming ----

void CMapView::centerOnPoint()
{
    centerOn(m_centre);
    m_thumbnail->translate(m_centre.x(), m_centre.y());
}

void CMapView::centerAt(double x, double y)
{
    // m_centre is left alone, so the next arrow step or resize starts from the old centre again.
    centerOn(x, y);
    m_thumbnail->translate(int(x), int(y));
}

void CMapView::on_moveCenterUp()
{
    m_centre.ry() -= kPanStep;
    centerOnPoint();
}

void CMapView::on_moveCenterDown()
{
    m_centre.ry() += kPanStep;
    centerOnPoint();
}

// The side arrows move the centre against their direction.
void CMapView::on_moveCenterLeft()
{
    m_centre.rx() += kPanStep;
    centerOnPoint();
}

void CMapView::on_moveCenterRight()
{
    m_centre.rx() -= kPanStep;
    centerOnPoint();
}

void CMapView::translateto(const QPoint &centre)
{
    // centerOnPoint calls back into the thumbnail's translate, which therefore must not emit
    // translateto itself, or the two would call each other without end.
    m_centre = centre;
    centerOnPoint();
}

double CMapView::thumbnailRatio() const
{
    const int viewWidth = width();
    // Without a picture or a width there is nothing to compare, and the early return avoids a null
    // pointer and a division by zero.
    if (!m_picture || viewWidth <= 0)
        return 1;
    // The width of the zoomed picture in view widths: a 1600-pixel picture in an 800-pixel view
    // gives 2 at zoom 50 and about 2.53 at zoom 52.
    return m_picture->width() * std::pow(kZoomStep, m_zoom - 50) / viewWidth;
}

void CMapView::on_zoomChanged(int value)
{
    if (value == m_zoom || value < 1 || value > 100 || !m_picture)
        return;
    // scale() multiplies the present transform, so only the step from the old zoom is applied:
    // from 50 to 52 it is 1.125 squared, about 1.27.
    const double factor = std::pow(kZoomStep, value - m_zoom);
    scale(factor, factor);
    // Stored before the thumbnail is updated, because thumbnailRatio reads it.
    m_zoom = value;
    m_thumbnail->scaled(thumbnailRatio());
    m_thumbnail->translate(m_centre);
    emit zoomChanged(int(m_zoom));
}

void CMapView::on_zoomLarger()
{
    // Going through the slider keeps the zoom within 1 to 100. At 100 the value does not change,
    // so no signal comes and nothing is scaled.
    m_panel->slider->setValue(int(m_zoom) + 1);
}

void CMapView::on_zoomSmaller()
{
    m_panel->slider->setValue(int(m_zoom) - 1);
}

// angleDelta counts eighths of a degree and a usual notch is 15 degrees, so 120 is one step. A
// delta of 240 takes zoom 50 to 48, and -120 takes it to 51.
void CMapView::wheelEvent(QWheelEvent *event)
{
    // The wheel zooms, it never scrolls: a notch forward zooms out one step.
    m_panel->slider->setValue(int(m_zoom - event->angleDelta().y() / 8.0 / 15.0));
    event->accept();
}

void CMapView::mousePressEvent(QMouseEvent *event)
{
    m_pressPos = event->pos();
    // Taken before the base class sees the press, so it is the middle from before the hand drag
    // scrolls anything.
    m_pressCentre = mapToScene(viewport()->rect().center());
    QGraphicsView::mousePressEvent(event);
}

void CMapView::mouseReleaseEvent(QMouseEvent *event)
{
    QGraphicsView::mouseReleaseEvent(event);
    // The centre follows what the hand drag scrolled, in map units at the
    // present zoom; a press that moved a hot spot instead scrolled nothing.
    const QPointF moved = mapToScene(viewport()->rect().center()) - m_pressCentre;
    // The difference is added instead of storing the new middle: a drag from (400, 300) to (430,
    // 300) adds (30, 0). A click that scrolls nothing leaves m_centre exact, even where rounding
    // or the scene's edge keeps the viewport's middle away from it.
    m_centre += moved.toPoint();
    m_thumbnail->translate(m_centre);
}

void CMapView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    if (width() > 0)
        m_thumbnail->setAspect(double(height()) / width());
    // Placed in the lower right corner after setAspect, since the position depends on the
    // thumbnail's size.
    m_thumbnail->move(width() - m_thumbnail->width(), height() - m_thumbnail->height());
    centerOn(m_centre);
    // The ratio is relative to the view's width, so a resize changes it even at the same zoom.
    if (m_picture)
        m_thumbnail->scaled(thumbnailRatio());
    m_thumbnail->translate(m_centre);
}

// ---- drops ----

void CMapView::dropEvent(QDropEvent *event)
{
    // The base class is not called, so the scene gets no drop event and the view alone decides
    // what becomes of the data.
    const QPoint at = mapToScene(event->pos()).toPoint();
    const QMimeData *data = event->mimeData();
    qint64 pictureId = 0;
    if (CDeviceDragReader::HasRows(data)) {
        dropDevices(event, at);
    } else if (auto *payload = qobject_cast<const MyMimeData *>(data);
               payload && payload->DragItem(MyMimeData::MapPicture, &pictureId)) {
        dropPicture(event, at, pictureId);
    } else {
        event->ignore();
    }
}

void CMapView::dropDevices(QDropEvent *event, const QPoint &at)
{
    QVector<DeviceDragRow> rows;
    CDeviceDragReader::Read(event->mimeData(), &rows);
    bool fromHere = false;
    CDataManager *data = CDataManager::GetInstance();
    for (const DeviceDragRow &row : qAsConst(rows)) {
        // Rows the device models do not hold come from elsewhere and carry nothing usable.
        if (!row.known)
            continue;
        // One known row is enough for the drop to be accepted, even when none of the rows becomes
        // a hot spot.
        fromHere = true;
        // Only devices and their channels become hot spots; group ids and alarm outputs are no channel.
        if (row.kind != TreeItemInfo::Device && row.kind != TreeItemInfo::Channel)
            continue;
        DEVICE_INFO *device = data->GetDevice(row.deviceId);
        if (!device)
            continue;
        auto *element = new TiXmlElement("IDEV");
        element->SetAttribute("id", QByteArray::number(uint(row.deviceId)).constData());
        const bool whole = row.kind == TreeItemInfo::Device;
        // A whole device gets the same attributes as its channel 0 of kind 1, so the shown map
        // takes only one of the two; the second has a key already present.
        element->SetAttribute("channel", QByteArray::number(whole ? 0u : uint(row.channel)).constData());
        element->SetAttribute("channelType", QByteArray::number(whole ? 1u : uint(row.channelKind)).constData());
        // On success the SCENE element owns the new element; on refusal it is still ours and is
        // deleted. The device reference is released in both cases.
        if (!addDroppedElement(element, at.x(), at.y()))
            delete element;
        device->Release();
    }
    if (!fromHere) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CMapView::dropPicture(QDropEvent *event, const QPoint &at, qint64 pictureId)
{
    // The range is checked before narrowing to int, or an id such as 4294967297 would typically
    // turn into 1 and find another picture.
    TiXmlElement *image = (pictureId >= 0 && pictureId <= INT_MAX) ? findImage(int(pictureId)) : nullptr;
    if (!image) {
        event->ignore();
        return;
    }
    // The result is not needed: the IMG element belongs to the document either way, and the drop
    // is accepted even if the link is refused.
    addDroppedElement(image, at.x(), at.y());
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

bool CMapView::addDroppedElement(TiXmlElement *element, int x, int y)
{
    if (!element || !element->Attribute("id"))
        return false;
    if (!m_current)
        return false;
    // A picture whose map already links to the shown map would link the two
    // maps to each other.
    if (std::strcmp(element->Value(), "IDEV") != 0) {
        // With map 3 shown, dropping picture 7 is refused when map 7 already holds a link
        // registered under the key of map 3. Only a direct link back is looked for, and only if
        // map 7 is loaded.
        CMapScene *target = m_scenes.value(MapAttributeInt(element, "id"));
        if (target && target->items().contains(HotSpotKey(m_current->id(), 0, 0)))
            return false;
    }
    if (!m_current->addElement(element, x, y))
        return false;
    // The scene's addElement announces its table but not itemChanged, so the change is reported
    // from here.
    emit mapChanged();
    return true;
}

// ---- alarms ----

CMapScene *CMapView::findHotSpot(int key, QGraphicsWidget **spot) const
{
    // Maps are searched in ascending order of id, so for a hot spot placed on several maps the
    // lowest id wins.
    for (CMapScene *scene : m_scenes) {
        if (QGraphicsWidget *found = scene->items().value(key)) {
            *spot = found;
            return scene;
        }
    }
    return nullptr;
}

void CMapView::setBlinking(CMapScene *map, QGraphicsWidget *spot, bool on)
{
    auto *item = qobject_cast<CMapLabelItem *>(spot);
    if (!item)
        return;
    // Read before start or stop changes the timer. The count then follows real changes only:
    // begin, begin, end gives 1, 1, 0.
    const bool wasBlinking = item->blinkTimerId() != 0;
    const QString now = QTime::currentTime().toString(QStringLiteral("mm:ss"));
    if (on) {
        item->start();
        OutputDebugText(AlarmLog(), now + QStringLiteral(" Alarm accept"));
    } else {
        item->stop();
        OutputDebugText(AlarmLog(), now + QStringLiteral(" Alarm miss"));
    }
    // The count is of hot spots blinking on the map: a repeated begin or end changes nothing.
    if (on != wasBlinking)
        map->setAlarmCount(map->alarmCount() + (on ? 1 : -1));
}

void CMapView::on_emapAlarm(ulong device, int channel, int type, int state)
{
    // Type -1 ends every alarm of the device, and channel and state are not looked at.
    if (type == -1) {
        AllAlarmMiss(device);
        return;
    }
    const int key = HotSpotKey(int(device), type, channel);
    // The shown map is searched first, so a hot spot that is also on other maps blinks where the
    // user is looking.
    QGraphicsWidget *spot = m_current ? m_current->items().value(key) : nullptr;
    CMapScene *map = spot ? m_current : nullptr;
    if (!spot) {
        map = findHotSpot(key, &spot);
        if (!map)
            return;
        // A begin brings its map up unless the shown map has an alarm running;
        // then it blinks where it is and the shown map stays.
        if (state == 1 && (!m_current || m_current->alarmCount() < 1))
            switchMapScene(map, spot->pos());
    }
    // Any state other than 1 counts as an end, which never switches maps. The blinking starts
    // after a switch, and the count it raises keeps later alarms from replacing this map while it
    // runs.
    setBlinking(map, spot, state == 1);
}

void CMapView::AllAlarmMiss(ulong device)
{
    for (CMapScene *scene : qAsConst(m_scenes)) {
        const auto &items = scene->items();
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            // A key keeps 22 bits of device id above its low ten bits, so the device is cut to 22
            // bits as well; device 5 matches keys 5120 to 6143. The shift is unsigned because a
            // large id makes the key negative, and a signed shift would keep the sign.
            if ((unsigned(it.key()) >> 10) != (unsigned(device) & 0x3fffffu))
                continue;
            auto *item = qobject_cast<CMapLabelItem *>(it.value());
            if (!item || item->blinkTimerId() == 0)
                continue;
            item->stop();
            // The map's count is of its blinking hot spots; a stale count would keep
            // later alarms from ever bringing up their map.
            scene->setAlarmCount(scene->alarmCount() - 1);
        }
    }
}
