/*
 * Tests how a CMapScene keeps three things in step: the graphics items on show, the table of hot
 * spots by key, and the SCENE element in the XML document. MapDoc builds a small document; a test
 * hands its SCENE to a scene, changes something, and then compares the table with the document's
 * children. An element that is accepted belongs to the SCENE, one that is refused stays with its
 * owner. The document has to outlive the scene, so tests create it first. Background pictures, key
 * numbers, labels and drag data are covered too.
 */
#include "emap/hotspotkey.h"
#include "emap/mapimageitem.h"
#include "emap/maplabelitem.h"
#include "emap/mapscene.h"
#include "emap/mymimedata.h"
#include "emapfixture.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsSceneDragDropEvent>
#include <QPointer>
#include <QtTest>

#include <tinyxml.h>

#include <memory>

// A map document in memory: EMAPDATA { IMGINFO { IMG 10001 "Floor", IMG 10002
// "Yard", IMG 10003 (no name) }, MAPINFO { SCENE 10001 { <children> } } }.
class MapDoc
{
public:
    // The text is spliced into the SCENE, so a test writes the children as plain XML. The three
    // IMG entries stand at index 0 to 2 for image().
    explicit MapDoc(const char *sceneChildren = "")
    {
        const QByteArray text = QByteArray("<EMAPDATA><GlobalID id=\"10003\" /><IMGINFO>"
                                           "<IMG id=\"10001\" name=\"Floor\" image=\"floor.png\" desc=\"\" parentid=\"0\" />"
                                           "<IMG id=\"10002\" name=\"Yard\" image=\"yard.png\" desc=\"\" parentid=\"0\" />"
                                           "<IMG id=\"10003\" image=\"x.png\" />"
                                           "</IMGINFO><MAPINFO><SCENE id=\"10001\">")
                                + sceneChildren + "</SCENE></MAPINFO></EMAPDATA>";
        doc.Parse(text.constData());
    }
    TiXmlElement *maps() { return doc.RootElement()->FirstChildElement("MAPINFO"); }
    TiXmlElement *scene() { return maps()->FirstChildElement("SCENE"); }
    // Counts IMG siblings from zero: image(1) is Yard. An index past the end gives null.
    TiXmlElement *image(int index)
    {
        TiXmlElement *img = doc.RootElement()->FirstChildElement("IMGINFO")->FirstChildElement("IMG");
        while (img && index-- > 0)
            img = img->NextSiblingElement("IMG");
        return img;
    }
    // The SCENE's children as "TAG:attr=value,..." in document order.
    QStringList children()
    {
        QStringList out;
        // A missing SCENE gives an empty list instead of a crash. Attributes are kept in document
        // order, so the tests also pin the order in which they are written.
        for (TiXmlElement *c = scene() ? scene()->FirstChildElement() : nullptr; c; c = c->NextSiblingElement()) {
            QString line = QString::fromUtf8(c->Value()) + ":";
            QStringList attrs;
            for (TiXmlAttribute *a = c->FirstAttribute(); a; a = a->Next())
                attrs << QString("%1=%2").arg(QString::fromUtf8(a->Name()), QString::fromUtf8(a->Value()));
            out << line + attrs.join(',');
        }
        return out;
    }

    TiXmlDocument doc;
};

class tst_MapScene : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_fx.tearDown(); }

    void backgroundSetsTheSceneRectangle();
    void backgroundThatDoesNotLoadChangesNothing_data();
    void backgroundThatDoesNotLoadChangesNothing();
    void secondBackgroundReplacesOnlyThePicture();
    void hotSpotsComeFromTheSceneElement();
    void keys_data();
    void keys();
    void labels_data();
    void labels();
    void addElement_data();
    void addElement();
    void addedElementsAreAppendedInOrder();
    void removeUnknownKeyChangesNothing();
    void removeAllTakesEveryRegisteredHotSpotAndElement();
    void purgeDropsVanishedDevicesAndKeepsLinks();
    void removeSceneElementTakesTheMapOut();
    void rebuildLeavesNoElementShownTwice();
    void removingAnOverriddenHotSpotKeepsTheRegisteredOne();
    void buildRemoveAndPurgeLoops();
    void mimeDataIsTyped();
    void dragsAreAcceptedAnywhere();

private:
    // Goes through the QGraphicsScene base to reach every item in the scene; CMapScene::items()
    // lists registered hot spots only. The cast filters out the background picture. The two counts
    // differ when a hot spot has no id or shares its key with a later one.
    static int hotSpotCount(CMapScene &scene)
    {
        int n = 0;
        for (QGraphicsItem *item : static_cast<QGraphicsScene &>(scene).items())
            n += dynamic_cast<CMapLabelItem *>(item) != nullptr;
        return n;
    }

    EmapFixture m_fx;
};

void tst_MapScene::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY(m_fx.setUp());
    QVERIFY(m_fx.makePicture("floor.png", 800, 600));
    QVERIFY(m_fx.makePicture("yard.png", 320, 200));
    // A picture outside the maps folder that a stored "../" name would reach.
    QVERIFY(QImage(50, 40, QImage::Format_RGB32).save(m_fx.userFolder() + "/outside.png"));
}

void tst_MapScene::backgroundSetsTheSceneRectangle()
{
    CMapScene scene(nullptr, false);
    QCOMPARE(scene.id(), -1);
    QPixmap *picture = scene.setBackground("floor.png");
    QVERIFY(picture);
    QCOMPARE(picture, scene.background());
    QCOMPARE(picture->size(), QSize(800, 600));
    // The picture gets a margin of 500 on each side: 500 + 800 + 500 = 1800 wide and 500 + 600 +
    // 500 = 1600 high, with its own corner at (0, 0).
    QCOMPARE(scene.sceneRect(), QRectF(-500, -500, 1800, 1600));
    const auto all = static_cast<QGraphicsScene &>(scene).items();
    QCOMPARE(all.size(), 1);
    auto *pixmapItem = qgraphicsitem_cast<QGraphicsPixmapItem *>(all.first());
    QVERIFY(pixmapItem);
    QCOMPARE(pixmapItem->pos(), QPointF(0, 0));
}

void tst_MapScene::backgroundThatDoesNotLoadChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << "none.png";
    // outside.png does exist one folder up, made by initTestCase, so a null result here shows that
    // the folder part of a name is not followed.
    QTest::newRow("parent folder") << "../outside.png";
    QTest::newRow("full path") << (m_fx.userFolder() + "/outside.png");
    QTest::newRow("empty") << "";
    QTest::newRow("dot dot") << "..";
}

void tst_MapScene::backgroundThatDoesNotLoadChangesNothing()
{
    QFETCH(QString, name);
    CMapScene scene(nullptr, true);
    QVERIFY(scene.setBackground("yard.png"));
    const QRectF rect = scene.sceneRect();
    const auto before = static_cast<QGraphicsScene &>(scene).items();

    QVERIFY(!scene.setBackground(name));
    QCOMPARE(scene.sceneRect(), rect);
    QCOMPARE(static_cast<QGraphicsScene &>(scene).items(), before);
    QCOMPARE(scene.background()->size(), QSize(320, 200));
}

void tst_MapScene::secondBackgroundReplacesOnlyThePicture()
{
    MapDoc doc("<IDEV id=\"3\" channel=\"0\" channelType=\"1\" posx=\"10\" posy=\"20\" />");
    CMapScene scene(nullptr, true);
    QVERIFY(scene.setBackground("floor.png"));
    scene.setSceneElement(doc.scene());
    QVERIFY(scene.setBackground("yard.png"));
    // The rectangle shrinks to the new picture, 320 + 1000 by 200 + 1000. Of the two items left,
    // one is the picture and the other the hot spot.
    QCOMPARE(scene.sceneRect(), QRectF(-500, -500, 1320, 1200));
    const auto all = static_cast<QGraphicsScene &>(scene).items();
    QCOMPARE(all.size(), 2);
    int pixmaps = 0;
    for (QGraphicsItem *item : all) {
        if (auto *p = qgraphicsitem_cast<QGraphicsPixmapItem *>(item)) {
            ++pixmaps;
            QCOMPARE(p->pixmap().size(), QSize(320, 200));
        }
    }
    QCOMPARE(pixmaps, 1);
    QCOMPARE(scene.items().size(), 1);
    QCOMPARE(doc.children().size(), 1);
}

void tst_MapScene::hotSpotsComeFromTheSceneElement()
{
    MapDoc doc("<IDEV id=\"3\" channel=\"1\" channelType=\"1\" posx=\"10\" posy=\"-20\" />"
               "<NOTE id=\"9\" posx=\"1\" posy=\"1\" />"
               "<IIMG id=\"10002\" posx=\"300\" posy=\"40\" name=\"Yard\" />"
               "<IDEV id=\"3\" channel=\"0\" channelType=\"0\" />"
               "<IDEV channel=\"2\" channelType=\"1\" posx=\"5\" posy=\"6\" />");
    CMapScene scene(nullptr, false);
    scene.setSceneElement(doc.scene());
    QCOMPARE(scene.sceneElement(), doc.scene());
    QCOMPARE(hotSpotCount(scene), 4); // NOTE skipped, the IDEV without id shown

    const QMap<int, QGraphicsWidget *> &table = scene.items();
    // A key is id * 1024, plus 512 for channelType 1, plus the channel. Camera channel 1 of device
    // 3 gives 3072 + 512 + 1 = 3585. QMap returns keys in ascending order, not in document order.
    QCOMPARE(table.keys(), QList<int>({3 * 1024, 3 * 1024 + 512 + 1, 10002 * 1024}));
    auto *camera = qobject_cast<CMapLabelItem *>(table.value(3 * 1024 + 512 + 1));
    QCOMPARE(camera->pos(), QPointF(10, -20));
    QCOMPARE(camera->key(), 3 * 1024 + 512 + 1);
    QVERIFY(camera->element() == doc.scene()->FirstChildElement("IDEV"));
    auto *alarm = qobject_cast<CMapLabelItem *>(table.value(3 * 1024));
    QCOMPARE(alarm->pos(), QPointF(0, 0)); // no posx/posy
    QCOMPARE(alarm->kind(), int(CMapLabelItem::AlarmInput));
    auto *link = qobject_cast<CMapLabelItem *>(table.value(10002 * 1024));
    QVERIFY(qobject_cast<CMapImageItem *>(link));
    QCOMPARE(link->kind(), int(CMapLabelItem::MapLink));
    QCOMPARE(link->pos(), QPointF(300, 40));

    for (QGraphicsItem *item : static_cast<QGraphicsScene &>(scene).items()) {
        auto *spot = dynamic_cast<CMapLabelItem *>(item);
        // Without an id the element is drawn at its place but has key 0 and no table entry, so
        // removal by key cannot reach it.
        if (spot && !spot->element()->Attribute("id")) {
            QCOMPARE(spot->key(), 0);
            QCOMPARE(spot->pos(), QPointF(5, 6));
        }
        if (spot) {
            QVERIFY(spot->flags() & QGraphicsItem::ItemIgnoresTransformations);
            QCOMPARE(spot->cacheMode(), QGraphicsItem::DeviceCoordinateCache);
            QVERIFY(spot->acceptHoverEvents());
        }
    }
}

void tst_MapScene::keys_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<int>("key");
    QTest::newRow("video") << QByteArray("<IDEV id=\"7\" channel=\"3\" channelType=\"1\" />") << 7 * 1024 + 512 + 3;
    QTest::newRow("alarm input") << QByteArray("<IDEV id=\"7\" channel=\"2\" channelType=\"0\" />") << 7 * 1024 + 2;
    QTest::newRow("no channel type") << QByteArray("<IDEV id=\"7\" channel=\"2\" />") << 7 * 1024 + 2;
    QTest::newRow("link") << QByteArray("<IIMG id=\"10002\" />") << 10002 * 1024;
    // Text that is no number reads as 0, which leaves 512 + 1 = 513. With leading digits, as in
    // 12ab, the digits count: 12 * 1024 + 512 = 12800.
    QTest::newRow("not a number") << QByteArray("<IDEV id=\"x7\" channel=\"1\" channelType=\"1\" />") << 512 + 1;
    QTest::newRow("leading digits") << QByteArray("<IDEV id=\"12ab\" channel=\"0\" channelType=\"1\" />") << 12 * 1024 + 512;
}

void tst_MapScene::keys()
{
    QFETCH(QByteArray, element);
    QFETCH(int, key);
    TiXmlDocument doc;
    doc.Parse(element.constData());
    QCOMPARE(HotSpotKey(doc.RootElement()), key);
    // The id can be read back by dropping the low ten bits: 7683 >> 10 = 7. That works while 512
    // plus the channel stays below 1024.
    QCOMPARE(HotSpotKey(doc.RootElement()) >> 10, MapAttributeInt(doc.RootElement(), "id"));
}

void tst_MapScene::labels_data()
{
    QTest::addColumn<QByteArray>("child");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    // Labels count channels from one, so channel 0 of Gate reads Gate:1. An element without a
    // channel reads Gate:0 and so stays distinct from it.
    QTest::newRow("camera of Gate") << QByteArray("<IDEV id=\"3\" channel=\"0\" channelType=\"1\" />") << "Gate:1" << 1;
    // No device 7 is known, so the label falls back to the id. Device 5 below is known but
    // nameless and falls back to its address.
    QTest::newRow("alarm of missing device")
        << QByteArray("<IDEV id=\"7\" channel=\"2\" channelType=\"0\" />") << "7:Emap.Alarm Channel3" << 0;
    QTest::newRow("nameless device by address")
        << QByteArray("<IDEV id=\"5\" channel=\"0\" channelType=\"1\" />") << "127.0.0.5:1" << 1;
    QTest::newRow("no channel") << QByteArray("<IDEV id=\"3\" channelType=\"1\" />") << "Gate:0" << 1;
    QTest::newRow("link") << QByteArray("<IIMG id=\"10002\" name=\"Yard\" />") << "Map:Yard" << 2;
    QTest::newRow("link without name") << QByteArray("<IIMG id=\"10003\" />") << "Map:" << 2;
    // The literal is split after \xbc because d is a hex digit and would otherwise be read as part
    // of the escape.
    QTest::newRow("non-ASCII link") << QByteArray("<IIMG id=\"10002\" name=\"Hof S\xc3\xbc" "d\" />")
                                    << QString::fromUtf8("Map:Hof Süd") << 2;
}

void tst_MapScene::labels()
{
    QFETCH(QByteArray, child);
    QFETCH(QString, text);
    QFETCH(int, kind);
    MapDoc doc(child.constData());
    CMapScene scene(nullptr, true);
    scene.setSceneElement(doc.scene());
    QCOMPARE(scene.items().size(), 1);
    auto *spot = qobject_cast<CMapLabelItem *>(scene.items().first());
    QCOMPARE(spot->text(), text);
    QCOMPARE(spot->kind(), kind);
    QCOMPARE(spot->textColor(), int(Qt::white));

    // Geometry follows the label's width.
    const int w = QFontMetrics(spot->font()).horizontalAdvance(text);
    QCOMPARE(spot->boundingRect(), QRectF(-10, -21, w + 40, 26));
    QCOMPARE(spot->textRect(), QRect(12, -20, w, 21));
    QCOMPARE(spot->closeButtonRect(), QRect(w + 10, -18, 16, 16));
    QCOMPARE(spot->iconPos(), QPoint(-8, -18));
}

void tst_MapScene::addElement_data()
{
    QTest::addColumn<QByteArray>("existing"); // SCENE children before the drop
    QTest::addColumn<QByteArray>("dropped");  // "" for null, "IMG:<index>" for a picture of the document
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<int>("key");

    const QByteArray gate = "<IDEV id=\"3\" channel=\"1\" channelType=\"1\" posx=\"10\" posy=\"10\" />";
    // Adding null succeeds without adding anything, and still sends one updateItems, which is
    // expected wherever the result is true.
    QTest::newRow("null") << QByteArray() << QByteArray() << true << QStringList() << -1;
    // Unlike a child already in the SCENE, a dropped element without an id is refused and not
    // shown unregistered.
    QTest::newRow("no id") << QByteArray() << QByteArray("<IDEV channel=\"1\" channelType=\"1\" />") << false
                           << QStringList() << -1;
    QTest::newRow("device channel") << QByteArray() << QByteArray("<IDEV id=\"3\" channel=\"1\" channelType=\"1\" />") << true
                                    << QStringList({"IDEV:id=3,channel=1,channelType=1,posx=-40,posy=700"}) << 3 * 1024 + 513;
    // The same key, 3585, is taken already. The first hot spot keeps its place at 10,10.
    QTest::newRow("channel placed twice")
        << gate << QByteArray("<IDEV id=\"3\" channel=\"1\" channelType=\"1\" />") << false
        << QStringList({"IDEV:id=3,channel=1,channelType=1,posx=10,posy=10"}) << -1;
    // Same device and channel number, but channelType 0 makes the key 3073 instead of 3585, so
    // both fit on the map.
    QTest::newRow("alarm input beside camera")
        << gate << QByteArray("<IDEV id=\"3\" channel=\"1\" channelType=\"0\" />") << true
        << QStringList({"IDEV:id=3,channel=1,channelType=1,posx=10,posy=10",
                        "IDEV:id=3,channel=1,channelType=0,posx=-40,posy=700"})
        << 3 * 1024 + 1;
    // An IMG is not moved into the SCENE. A new IIMG is made with its id and name, and the name is
    // left out when the IMG has none.
    QTest::newRow("picture with name") << QByteArray() << QByteArray("IMG:1") << true
                                       << QStringList({"IIMG:id=10002,posx=-40,posy=700,name=Yard"}) << 10002 * 1024;
    QTest::newRow("picture without name") << QByteArray() << QByteArray("IMG:2") << true
                                          << QStringList({"IIMG:id=10003,posx=-40,posy=700"}) << 10003 * 1024;
    // Picture 10001 belongs to this very SCENE, and a map may not link to itself.
    QTest::newRow("own picture") << QByteArray() << QByteArray("IMG:0") << false << QStringList() << -1;
    QTest::newRow("link placed twice") << QByteArray("<IIMG id=\"10002\" posx=\"1\" posy=\"2\" name=\"Yard\" />")
                                       << QByteArray("IMG:1") << false
                                       << QStringList({"IIMG:id=10002,posx=1,posy=2,name=Yard"}) << -1;
}

void tst_MapScene::addElement()
{
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, dropped);
    QFETCH(bool, result);
    QFETCH(QStringList, children);
    QFETCH(int, key);

    MapDoc doc(existing.constData());
    CMapScene scene(nullptr, true);
    scene.setSceneElement(doc.scene());
    const int before = scene.items().size();
    int updates = 0;
    QMap<int, QGraphicsWidget *> *published = nullptr;
    // Keeps the address of the table that the signal passes, to show further down that it is the
    // scene's own table and not a copy.
    connect(&scene, &CMapScene::updateItems, this, [&](QMap<int, QGraphicsWidget *> &items) {
        ++updates;
        published = &items;
    });

    TiXmlElement *element = nullptr;
    std::unique_ptr<TiXmlElement> own;
    if (dropped.startsWith("IMG:")) {
        element = doc.image(dropped.mid(4).toInt());
    } else if (!dropped.isEmpty()) {
        // The parsed document dies at the end of this block, so the element is cloned. The clone
        // has no parent and is owned by the unique_ptr until it is placed.
        TiXmlDocument parsed;
        parsed.Parse(dropped.constData());
        own.reset(parsed.RootElement()->Clone()->ToElement());
        element = own.get();
    }
    const bool placed = scene.addElement(element, -40, 700);
    QCOMPARE(placed, result);
    // Deleting a placed device element here as well would free it twice. A refused one stays with
    // the unique_ptr, which frees it.
    if (placed && own)
        own.release(); // the SCENE took it over
    QCOMPARE(doc.children(), children);
    QCOMPARE(updates, result ? 1 : 0);
    if (result)
        QCOMPARE(published, &scene.items());

    if (key >= 0) {
        QCOMPARE(scene.items().size(), before + 1);
        auto *spot = qobject_cast<CMapLabelItem *>(scene.items().value(key));
        QVERIFY(spot);
        QCOMPARE(spot->key(), key);
        QCOMPARE(spot->pos(), QPointF(-40, 700));
        // The hot spot must point to the child in the SCENE. For a picture that is the new IIMG,
        // not the IMG that was dropped.
        QCOMPARE(spot->element(), doc.scene()->LastChild()->ToElement());
    } else {
        QCOMPARE(scene.items().size(), before);
    }
    // A dropped picture stays where it was.
    QCOMPARE(doc.image(1)->Attribute("name"), "Yard");
}

void tst_MapScene::addedElementsAreAppendedInOrder()
{
    MapDoc doc("<IDEV id=\"3\" channel=\"0\" channelType=\"1\" posx=\"1\" posy=\"1\" />");
    CMapScene scene(nullptr, true);
    scene.setSceneElement(doc.scene());
    auto *a = new TiXmlElement("IDEV");
    a->SetAttribute("id", 5);
    a->SetAttribute("channel", 0);
    a->SetAttribute("channelType", 0);
    QVERIFY(scene.addElement(a, 7, 8));
    QVERIFY(scene.addElement(doc.image(1), 9, 10));
    QCOMPARE(doc.children(), QStringList({"IDEV:id=3,channel=0,channelType=1,posx=1,posy=1",
                                          "IDEV:id=5,channel=0,channelType=0,posx=7,posy=8",
                                          "IIMG:id=10002,posx=9,posy=10,name=Yard"}));
    QCOMPARE(qobject_cast<CMapLabelItem *>(scene.items().value(5 * 1024))->text(), "127.0.0.5:Emap.Alarm Channel1");
}

void tst_MapScene::removeUnknownKeyChangesNothing()
{
    MapDoc doc("<IDEV id=\"3\" channel=\"0\" channelType=\"1\" />");
    CMapScene scene(nullptr, true);
    scene.setSceneElement(doc.scene());
    QSignalSpy changed(&scene, &CMapScene::itemChanged);
    scene.removeItem(4242);
    scene.removeItem(0);
    QCOMPARE(scene.items().keys(), QList<int>({3 * 1024 + 512}));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(doc.children().size(), 1);
}

void tst_MapScene::removeAllTakesEveryRegisteredHotSpotAndElement()
{
    MapDoc doc("<IDEV id=\"3\" channel=\"0\" channelType=\"1\" /><IIMG id=\"10002\" name=\"Yard\" />"
               "<IDEV id=\"7\" channel=\"1\" channelType=\"0\" /><IDEV channel=\"4\" channelType=\"1\" />");
    CMapScene scene(nullptr, true);
    scene.setSceneElement(doc.scene());
    QSignalSpy changed(&scene, &CMapScene::itemChanged);
    int updates = 0;
    connect(&scene, &CMapScene::updateItems, this, [&](QMap<int, QGraphicsWidget *> &) { ++updates; });
    scene.removeAll();
    QVERIFY(scene.items().isEmpty());
    // Three of the four children are registered, and each is removed with its own pair of signals.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(updates, 3);
    // Only the hot spot without id (never registered) is left.
    QCOMPARE(doc.children(), QStringList({"IDEV:channel=4,channelType=1"}));
    QCOMPARE(hotSpotCount(scene), 1);
}

void tst_MapScene::purgeDropsVanishedDevicesAndKeepsLinks()
{
    MapDoc doc("<IDEV id=\"3\" channel=\"0\" channelType=\"1\" /><IDEV id=\"7\" channel=\"0\" channelType=\"1\" />"
               "<IIMG id=\"10002\" name=\"Yard\" /><IIMG id=\"99\" />"
               "<IDEV id=\"7\" channel=\"2\" channelType=\"0\" /><IDEV id=\"5\" channel=\"0\" channelType=\"0\" />");
    CMapScene scene(nullptr, false);
    scene.setSceneElement(doc.scene());
    QSignalSpy changed(&scene, &CMapScene::itemChanged);
    // Device 7 is unknown, so its camera and its alarm input go, which makes two changes. Device 5
    // stays although it has no name. Links are left alone: 99 stays although no IMG has that id.
    scene.purgeVanishedDevices();
    QCOMPARE(scene.items().keys(), QList<int>({3 * 1024 + 512, 5 * 1024, 99 * 1024, 10002 * 1024}));
    QCOMPARE(doc.children(), QStringList({"IDEV:id=3,channel=0,channelType=1", "IIMG:id=10002,name=Yard", "IIMG:id=99",
                                          "IDEV:id=5,channel=0,channelType=0"}));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(hotSpotCount(scene), 4);
}

void tst_MapScene::removeSceneElementTakesTheMapOut()
{
    MapDoc doc("<IDEV id=\"3\" channel=\"0\" channelType=\"1\" /><IIMG id=\"10002\" name=\"Yard\" />");
    {
        CMapScene scene(nullptr, true);
        scene.setSceneElement(doc.scene());
        // Takes the SCENE out of MAPINFO together with its children, so the hot spots still on
        // show must drop their pointers; removeAll() below would otherwise touch freed elements.
        scene.removeSceneElement();
        QVERIFY(!scene.sceneElement());
        QVERIFY(!doc.maps()->FirstChildElement());
        scene.removeSceneElement(); // nothing left to take
        // The hot spots outlive their map's elements without touching them again.
        scene.removeAll();
        QVERIFY(scene.items().isEmpty());
    }
    // A SCENE that belongs to no document is deleted on its own.
    CMapScene scene(nullptr, true);
    scene.setSceneElement(new TiXmlElement("SCENE"));
    scene.removeSceneElement();
    QVERIFY(!scene.sceneElement());
}

void tst_MapScene::rebuildLeavesNoElementShownTwice()
{
    MapDoc doc("<IDEV id=\"3\" channel=\"0\" channelType=\"1\" /><IDEV id=\"7\" channel=\"0\" channelType=\"1\" />");
    CMapScene scene(nullptr, true);
    scene.setSceneElement(doc.scene());
    // Setting the same element again must first drop the hot spots of the first call. Otherwise
    // four would be shown for two elements, and removeAll() would reach just the two in the table.
    scene.setSceneElement(doc.scene());
    QCOMPARE(hotSpotCount(scene), 2);
    scene.removeAll();
    QVERIFY(doc.children().isEmpty());
    QCOMPARE(hotSpotCount(scene), 0);
}

void tst_MapScene::removingAnOverriddenHotSpotKeepsTheRegisteredOne()
{
    // Two children with one key: the later is registered, the earlier only shown.
    MapDoc doc("<IDEV id=\"3\" channel=\"0\" channelType=\"1\" posx=\"1\" /><IDEV id=\"3\" channel=\"0\" channelType=\"1\" posx=\"2\" />");
    CMapScene scene(nullptr, true);
    scene.setSceneElement(doc.scene());
    QGraphicsWidget *registered = scene.items().value(3 * 1024 + 512);
    QCOMPARE(registered->pos(), QPointF(2, 0));
    CMapLabelItem *shadowed = nullptr;
    for (QGraphicsItem *item : static_cast<QGraphicsScene &>(scene).items()) {
        if (item != registered && dynamic_cast<CMapLabelItem *>(item))
            shadowed = dynamic_cast<CMapLabelItem *>(item);
    }
    QVERIFY(shadowed);
    // Removal by item has to tell the table's entry from the item itself, as the key alone would
    // take out the other hot spot. The element with posx 1 goes, the one with posx 2 stays.
    scene.removeItem(static_cast<QGraphicsItem *>(shadowed));
    QCOMPARE(scene.items().value(3 * 1024 + 512), registered);
    QCOMPARE(doc.children(), QStringList({"IDEV:id=3,channel=0,channelType=1,posx=2"}));
}

void tst_MapScene::buildRemoveAndPurgeLoops()
{
    // Run under AddressSanitizer: every path that frees an item or an element, many times.
    for (int round = 0; round < 40; ++round) {
        MapDoc doc;
        CMapScene scene(nullptr, round % 2 == 0);
        scene.setSceneElement(doc.scene());
        QVERIFY(scene.setBackground(round % 3 ? "floor.png" : "yard.png"));
        for (int i = 0; i < 12; ++i) {
            auto *dev = new TiXmlElement("IDEV");
            // Every third element belongs to device 3, which the purge keeps; the rest spread over
            // ids from 8 to 18. The channel i makes each key unique.
            dev->SetAttribute("id", i % 3 == 0 ? 3 : 7 + i);
            dev->SetAttribute("channel", i);
            dev->SetAttribute("channelType", i % 2);
            if (!scene.addElement(dev, i * 10, i * 5))
                delete dev;
        }
        QVERIFY(scene.addElement(doc.image(1), 1, 1));
        QVERIFY(!scene.addElement(doc.image(0), 1, 1));
        scene.items().first()->setProperty("round", round);
        // The smallest key is 3072, channel 0 of device 3 as an alarm input, so the item written
        // to in the line above is the one removed.
        scene.removeItem(scene.items().firstKey());
        scene.purgeVanishedDevices();
        // Starts the blink timers, so the items below are destroyed while their timers still run.
        for (QGraphicsWidget *w : scene.items())
            qobject_cast<CMapLabelItem *>(w)->start();
        // The endings take turns by round % 4: 0 removes the hot spots, 1 removes the SCENE, and 2
        // and 3 leave the rest to the destructors.
        if (round % 4 == 0) {
            scene.removeAll();
            QVERIFY(doc.children().isEmpty());
        } else if (round % 4 == 1) {
            scene.removeSceneElement();
        }
        // else the scene goes with its hot spots and the document keeps the elements
    }
}

void tst_MapScene::mimeDataIsTyped()
{
    MyMimeData data;
    QVERIFY(data.hasFormat("mydata"));
    QVERIFY(!data.hasFormat("text/plain"));
    QCOMPARE(data.DragKind(), MyMimeData::NoItem);
    qint64 value = -1;
    QVERIFY(!data.DragItem(MyMimeData::MapPicture, &value));

    data.setText("sssss");
    QVERIFY(data.hasFormat("text/plain"));
    // DragItem(kind, &value) succeeds only for the kind that was set. On a mismatch it leaves
    // value as it was, hence the -1 below.
    data.SetDragItem(MyMimeData::TreeEntry, 10002);
    // A tree entry whose value happens to equal a picture id is never taken for a picture.
    QVERIFY(!data.DragItem(MyMimeData::MapPicture, &value));
    QCOMPARE(value, qint64(-1));
    QVERIFY(data.DragItem(MyMimeData::TreeEntry, &value));
    QCOMPARE(value, qint64(10002));

    // The second call replaces both kind and value. DragItem() without arguments returns the value
    // without being told a kind.
    data.SetDragItem(MyMimeData::MapPicture, 10003);
    QVERIFY(data.DragItem(MyMimeData::MapPicture, &value));
    QCOMPARE(value, qint64(10003));
    QCOMPARE(data.DragItem(), qint64(10003));
    QVERIFY(!data.DragItem(MyMimeData::NoItem, &value));
}

void tst_MapScene::dragsAreAcceptedAnywhere()
{
    CMapScene scene(nullptr, true);
    QVERIFY(scene.setBackground("yard.png"));
    MyMimeData data;
    // (10, 10) is on the 320 x 200 picture, (-400, -400) in the margin where there is no item at
    // all.
    for (QPointF at : {QPointF(10, 10), QPointF(-400, -400)}) {
        QGraphicsSceneDragDropEvent move(QEvent::GraphicsSceneDragMove);
        move.setScenePos(at);
        move.setMimeData(&data);
        move.setPossibleActions(Qt::MoveAction);
        move.setProposedAction(Qt::MoveAction);
        // Cleared first, so that acceptance has to come from the scene's handling of the event.
        move.ignore();
        QApplication::sendEvent(&scene, &move);
        QVERIFY(move.isAccepted());
    }
}

QTEST_MAIN(tst_MapScene)
#include "tst_mapscene.moc"
