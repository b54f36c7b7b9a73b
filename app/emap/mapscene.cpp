/*
 * Keeps the hot spots of one map in step in three places: the graphics items, the table of them by
 * key, and the children of the SCENE element. setSceneElement rebuilds items and table from the
 * document, and addElement adds one hot spot together with its element. Removal by key, removeAll
 * and the purge of vanished devices end in the pointer form of removeItem, which drops item, table
 * entry and element together. The items' signals are passed on as the scene's own. setBackground
 * should run before setSceneElement, because items of equal z stack in the order they are added.
 */
#include "mapscene.h"

#include "data/datamanager.h"
#include "hotspotkey.h"
#include "mapfile.h"
#include "mapimageitem.h"
#include "maplabelitem.h"

#include "debugout.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsSceneDragDropEvent>

#include <tinyxml.h>

#include <cstring>

CMapScene::CMapScene(QObject *parent, bool editable)
    : QGraphicsScene(parent)
    , m_editable(editable)
{
}

QPixmap *CMapScene::setBackground(const QString &fileName)
{
    const QString path = MapPicturePath(fileName);
    QPixmap picture;
    if (path.isEmpty() || !picture.load(path)) {
        OutputDebugText(QStringLiteral("Load picture from %1 false!").arg(fileName));
        return nullptr;
    }
    // Assigned into the member, so a pointer handed out earlier by background() stays valid and
    // sees the new picture.
    m_background = picture;
    if (m_pixmapItem) {
        QGraphicsScene::removeItem(m_pixmapItem);
        delete m_pixmapItem;
    }
    // A picture of 800 x 600 gives a rectangle starting at (-500, -500) and 1800 x 1600 in size.
    setSceneRect(-500, -500, m_background.width() + 1000, m_background.height() + 1000);
    m_pixmapItem = addPixmap(m_background);
    m_pixmapItem->setPos(0, 0);
    return &m_background;
}

QList<CMapLabelItem *> CMapScene::hotSpots() const
{
    QList<CMapLabelItem *> spots;
    const auto all = QGraphicsScene::items();
    for (QGraphicsItem *item : all) {
        if (auto *spot = dynamic_cast<CMapLabelItem *>(item))
            spots.append(spot);
    }
    return spots;
}

void CMapScene::setSceneElement(TiXmlElement *element)
{
    // Hot spots of an earlier map go (their elements stay in the document),
    // so no element is ever shown by two hot spots.
    for (CMapLabelItem *spot : hotSpots()) {
        // hotSpots() returned a list of its own, so items can leave the scene while the loop runs.
        QGraphicsScene::removeItem(spot);
        if (spot->inHandler())
            spot->deleteLater();
        else
            delete spot;
    }
    m_items.clear();

    for (TiXmlElement *child = element ? element->FirstChildElement() : nullptr; child;
         child = child->NextSiblingElement()) {
        CMapLabelItem *item = nullptr;
        if (std::strcmp(child->Value(), "IDEV") == 0)
            item = new CMapLabelItem(child, m_editable);
        else if (std::strcmp(child->Value(), "IIMG") == 0)
            item = new CMapImageItem(child, m_editable);
        else
            continue;
        placeItem(item, MapAttributeInt(child, "posx"), MapAttributeInt(child, "posy"));
        // A child without an id is shown but gets no table entry. When two children share a key
        // both are shown and the later one holds the entry.
        if (child->Attribute("id")) {
            const int key = HotSpotKey(child);
            m_items.insert(key, item);
            item->setKey(key);
        }
    }
    m_sceneElement = element;
}

void CMapScene::placeItem(CMapLabelItem *item, int x, int y)
{
    // The position is set before the signals are connected, so nothing emitted by this first move
    // reaches the scene.
    item->setPos(x, y);
    addItem(item);
    connectItem(item);
}

bool CMapScene::addElement(TiXmlElement *element, int x, int y)
{
    // A null element changes nothing; it only announces the table again.
    if (!element) {
        emit updateItems(m_items);
        return true;
    }
    if (!element->Attribute("id") || !m_sceneElement)
        return false;
    const int key = HotSpotKey(element);
    if (m_items.contains(key))
        return false;

    CMapLabelItem *item = nullptr;
    if (std::strcmp(element->Value(), "IDEV") == 0) {
        // The position is written before a possible copy is made, so the copy carries it too.
        element->SetAttribute("posx", x);
        element->SetAttribute("posy", y);
        // A parentless element is taken over; one that belongs elsewhere is copied.
        TiXmlElement *placed = element;
        if (element->Parent())
            placed = m_sceneElement->InsertEndChild(*element)->ToElement();
        else
            m_sceneElement->LinkEndChild(element);
        item = new CMapLabelItem(placed, m_editable);
        placeItem(item, x, y);
    } else {
        // A map cannot link to itself: on map 3, picture 3 is refused. The link gets a new IIMG
        // element, so the caller's element is neither changed nor taken over.
        const int pictureId = MapAttributeInt(element, "id");
        if (pictureId == MapAttributeInt(m_sceneElement, "id"))
            return false;
        auto *link = new TiXmlElement("IIMG");
        link->SetAttribute("id", pictureId);
        link->SetAttribute("posx", x);
        link->SetAttribute("posy", y);
        const char *name = element->Attribute("name");
        if (name && *name)
            link->SetAttribute("name", name);
        m_sceneElement->LinkEndChild(link);
        item = new CMapImageItem(link, m_editable);
        placeItem(item, x, y);
    }
    m_items.insert(key, item);
    item->setKey(key);
    emit updateItems(m_items);
    return true;
}

void CMapScene::connectItem(CMapLabelItem *item)
{
    connect(item, QOverload<>::of(&CMapLabelItem::Clicked), this, QOverload<>::of(&CMapScene::itemClicked));
    connect(item, QOverload<int>::of(&CMapLabelItem::Clicked), this, QOverload<int>::of(&CMapScene::itemClicked));
    connect(item, QOverload<void *>::of(&CMapLabelItem::Clicked), this, QOverload<void *>::of(&CMapScene::itemClicked));
    connect(item, QOverload<>::of(&CMapLabelItem::DoubleClicked), this, QOverload<>::of(&CMapScene::itemDoubleClicked));
    connect(item, QOverload<int>::of(&CMapLabelItem::DoubleClicked), this,
            QOverload<int>::of(&CMapScene::itemDoubleClicked));
    connect(item, QOverload<void *>::of(&CMapLabelItem::DoubleClicked), this,
            QOverload<void *>::of(&CMapScene::itemDoubleClicked));
    connect(item, QOverload<>::of(&CMapLabelItem::RClicked), this, QOverload<>::of(&CMapScene::itemRClicked));
    connect(item, QOverload<int>::of(&CMapLabelItem::RClicked), this, QOverload<int>::of(&CMapScene::itemRClicked));
    // A right press reports the hot spot the way a left press does.
    connect(item, QOverload<void *>::of(&CMapLabelItem::RClicked), this, QOverload<void *>::of(&CMapScene::itemClicked));
    connect(item, &CMapLabelItem::itemRmoved, this, QOverload<int>::of(&CMapScene::removeItem));
    connect(item, &CMapLabelItem::itemMoved, this, &CMapScene::itemChanged);
}

void CMapScene::removeItem(QGraphicsItem *item)
{
    if (!item || item->scene() != this)
        return;
    // Forgotten here, or the next setBackground would delete the picture item a second time.
    if (item == m_pixmapItem)
        m_pixmapItem = nullptr;
    auto *spot = dynamic_cast<CMapLabelItem *>(item);
    if (spot) {
        spot->removeElement();
        // An item registered under a key it no longer holds (replaced, or never registered) leaves the table alone.
        auto it = m_items.find(spot->key());
        if (it != m_items.end() && it.value() == spot)
            m_items.erase(it);
    }
    QGraphicsScene::removeItem(item);
    // A hot spot removed from inside its own mouse handler is deleted once the handler has returned.
    if (spot && spot->inHandler())
        spot->deleteLater();
    else
        delete item;
    // Announced last, when the item has left the scene, the table and the document.
    emit itemChanged();
    emit updateItems(m_items);
}

void CMapScene::removeItem(int key)
{
    const auto it = m_items.constFind(key);
    if (it != m_items.constEnd())
        removeItem(static_cast<QGraphicsItem *>(it.value()));
}

void CMapScene::removeAll()
{
    // The first entry is fetched afresh each round because removeItem changes the table. Every
    // round drops at least one entry, so the loop ends.
    while (!m_items.isEmpty()) {
        QGraphicsWidget *first = m_items.first();
        if (first->scene() != this) {
            m_items.erase(m_items.begin());
            continue;
        }
        removeItem(static_cast<QGraphicsItem *>(first));
        // Never loop on an entry the removal did not take out.
        if (!m_items.isEmpty() && m_items.first() == first)
            m_items.erase(m_items.begin());
    }
}

void CMapScene::purgeVanishedDevices()
{
    CDataManager *data = CDataManager::GetInstance();
    // A copy of the keys, since removeItem erases from the table during the loop.
    const QList<int> keys = m_items.keys();
    for (int key : keys) {
        auto *spot = qobject_cast<CMapLabelItem *>(m_items.value(key));
        // A link's key holds a map id where the others hold a device id, so it must not be looked
        // up as a device.
        if (!spot || spot->kind() == CMapLabelItem::MapLink)
            continue;
        // The device id sits above the low ten bits: key 5123 is 5 * 1024 + 3 and gives device 5.
        // A device that is found comes with a reference, which is released at once.
        if (DEVICE_INFO *device = data->GetDevice(key >> 10)) {
            device->Release();
            continue;
        }
        removeItem(static_cast<QGraphicsItem *>(spot));
    }
}

void CMapScene::removeSceneElement()
{
    if (!m_sceneElement)
        return;
    // The hot spots' elements go with the map; they must not be freed twice.
    for (CMapLabelItem *spot : hotSpots())
        spot->detachElement();
    DeleteMapElement(m_sceneElement);
    // With no SCENE element held, addElement refuses further hot spots.
    m_sceneElement = nullptr;
}

void CMapScene::dragMoveEvent(QGraphicsSceneDragDropEvent *event)
{
    // The base class ignores a move that no item takes, and the view would then not be offered the
    // drop.
    event->accept();
}
