// The map view: zooming and panning, building and switching maps, drops from
// the device model and the picture list, and alarms that bring up their map.
#include "emapfixture.h"

#include "emap/contralpanel.h"
#include "emap/hotspotkey.h"
#include "emap/maplabelitem.h"
#include "emap/mapscene.h"
#include "emap/mapview.h"
#include "emap/mymimedata.h"
#include "emap/thumbnail.h"

#include "data/mydevicelistmodemodel.h"
#include "data/treeiteminfo.h"
#include "../statewait.h"

#include <QDataStream>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#include <tinyxml.h>

#include <cmath>
#include <memory>

namespace {

// Maps 1 (a.png, 800 x 600) with Gate's channel 4, 2 (b.png, 400 x 300) with
// device 5's channels 3 and 1 (the latter at (0, 0)), device 9 (not in the
// store) and a link to map 1, 6 (c.png) empty, 7 (w.png, 2000 x 1000) empty;
// and the broken ones: 4 without IMG, 8 with a picture that does not load,
// and one without id.
const char kDocument[] =
    "<EMAPDATA><GlobalID id=\"10000\" /><IMGINFO>"
    "<IMG id=\"1\" image=\"a.png\" name=\"A\" /><IMG id=\"2\" image=\"b.png\" name=\"B\" />"
    "<IMG id=\"6\" image=\"c.png\" name=\"C\" /><IMG id=\"7\" image=\"w.png\" name=\"W\" />"
    "<IMG id=\"8\" image=\"missing.png\" name=\"M\" />"
    "</IMGINFO><MAPINFO>"
    "<SCENE id=\"1\"><IDEV id=\"3\" channel=\"3\" channelType=\"1\" posx=\"100\" posy=\"100\" /></SCENE>"
    "<SCENE><IDEV id=\"3\" channel=\"0\" channelType=\"1\" /></SCENE>"
    "<SCENE id=\"2\"><IDEV id=\"5\" channel=\"2\" channelType=\"1\" posx=\"120\" posy=\"80\" />"
    "<IDEV id=\"5\" channel=\"0\" channelType=\"1\" posx=\"0\" posy=\"0\" />"
    "<IDEV id=\"9\" channel=\"0\" channelType=\"1\" posx=\"50\" posy=\"50\" />"
    "<IIMG id=\"1\" posx=\"10\" posy=\"10\" /></SCENE>"
    "<SCENE id=\"4\" /><SCENE id=\"6\" /><SCENE id=\"7\" /><SCENE id=\"8\" />"
    "</MAPINFO></EMAPDATA>";

// Only direct children with the tag are counted, so deeper ones are missed. A null element gives
// 0, which lets callers pass the result of SceneElement without a check of its own.
int CountChildren(const TiXmlElement *element, const char *tag)
{
    int n = 0;
    for (const TiXmlElement *c = element ? element->FirstChildElement(tag) : nullptr; c; c = c->NextSiblingElement(tag))
        ++n;
    return n;
}

// The id attribute is tested for presence first, so the SCENE without an id never reaches
// MapAttributeInt and cannot match a number. The first match wins. The returned element still
// belongs to the document; null means there is no such map element.
TiXmlElement *SceneElement(TiXmlElement *mapInfo, int id)
{
    for (TiXmlElement *s = mapInfo->FirstChildElement("SCENE"); s; s = s->NextSiblingElement("SCENE")) {
        if (s->Attribute("id") && MapAttributeInt(s, "id") == id)
            return s;
    }
    return nullptr;
}

// The model row of a device node (kind 1) or one of its channels (kind 2).
QModelIndex Node(const QAbstractItemModel *model, int device, int kind, int channel = 0, int channelKind = 0,
                 const QModelIndex &parent = QModelIndex())
{
    // Depth-first search: a row is tested before its children, and the first match ends the
    // search. The channel arguments count only when kind is TreeItemInfo::Channel, so a device can
    // be looked up with its id alone. Rows without an info are passed over but still searched
    // below.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (const TreeItemInfo *info = TreeItemInfoOf(index)) {
            if (info->kind == kind && info->id == device
                && (kind != TreeItemInfo::Channel || (info->channel == channel && info->channelKind == channelKind)))
                return index;
        }
        const QModelIndex below = Node(model, device, kind, channel, channelKind, index);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

// The scene point at the middle of the viewport, within a pixel of the wanted one.
bool CentredOn(const QGraphicsView *view, const QPoint &point)
{
    const QPointF middle = view->mapToScene(view->viewport()->rect().center());
    // Each axis is checked on its own. The slack is needed because the wanted point is in whole
    // units and the middle of a viewport with an even width is rounded down: for 800 pixels,
    // QRect::center() gives 399.
    return std::fabs(middle.x() - point.x()) <= 1.5 && std::fabs(middle.y() - point.y()) <= 1.5;
}

bool Near(double a, double b)
{
    // The tolerance is relative for large values and absolute below 1. Around 1.125^50, about 361,
    // it is roughly 3.6e-7; around 1.125^-49, about 0.003, it stays at 1e-9.
    return std::fabs(a - b) < 1e-9 * std::max(1.0, std::fabs(b));
}

} // namespace

class TestMapView : public QObject
{
    Q_OBJECT

    EmapFixture m_fixture;
    // Declared before the view so that it is destroyed after it: the maps in the view work on
    // elements inside this document. Replacing it while maps are still loaded would leave them
    // with freed elements.
    std::unique_ptr<TiXmlDocument> m_doc;
    std::unique_ptr<CMapView> m_view;
    std::unique_ptr<CMyDeviceListModeModel> m_model;

    // Looked up on each call because m_doc is replaced for every test and also within churn(). A
    // pointer obtained here is valid only until the next reset of m_doc.
    TiXmlElement *mapInfo() { return m_doc->RootElement()->FirstChildElement("MAPINFO"); }
    TiXmlElement *imgInfo() { return m_doc->RootElement()->FirstChildElement("IMGINFO"); }

    void loadView()
    {
        // Loading builds the maps but shows none of them, so a test that needs a current map calls
        // showScene or switchMapScene afterwards.
        m_view->loadScenes(mapInfo(), imgInfo());
    }

    // Drags data onto a viewport point and drops it there, as the drag
    // manager does; true when the view accepted the drop.
    bool drop(QMimeData *data, const QPoint &at)
    {
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
        // Both events start out as not accepted, so a set flag afterwards can only come from the
        // view's own handling.
        enter.setAccepted(false);
        QApplication::sendEvent(m_view->viewport(), &enter);
        // As in a real drag, a refused enter means that no drop event follows. A false result can
        // therefore come from either step. The data stays with the caller in both cases, which is
        // why one test can pass a payload from its stack.
        if (!enter.isAccepted())
            return false;
        QDropEvent event(at, actions, data, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QApplication::sendEvent(m_view->viewport(), &event);
        return event.isAccepted();
    }

    // The caller owns the returned data; the tests put it in a unique_ptr.
    QMimeData *modelDrag(const QModelIndexList &indexes) { return m_model->mimeData(indexes); }

    QStringList blinking()
    {
        QStringList out;
        // Goes through all loaded maps, not just the shown one, because an alarm may blink on a
        // map that is not on screen. Each entry is "map id:hot spot key", and entries follow the
        // order of sceneIds(), so those of map 1 come before those of map 2.
        for (int id : m_view->sceneIds()) {
            const auto &items = m_view->mapScene(id)->items();
            for (auto it = items.cbegin(); it != items.cend(); ++it) {
                // The cast gives null for items of another class, and these are left out. A timer
                // id of 0 means that the label is not blinking.
                auto *item = qobject_cast<CMapLabelItem *>(it.value());
                if (item && item->blinkTimerId() != 0)
                    out << QStringLiteral("%1:%2").arg(id).arg(it.key());
            }
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.setUp());
        // The sizes fix the centres expected further down: a.png gives (400, 300) and b.png gives
        // (200, 150). No missing.png is made, and that is what keeps map 8 from loading.
        QVERIFY(m_fixture.makePicture(QStringLiteral("a.png"), 800, 600));
        QVERIFY(m_fixture.makePicture(QStringLiteral("b.png"), 400, 300));
        QVERIFY(m_fixture.makePicture(QStringLiteral("c.png"), 300, 200));
        QVERIFY(m_fixture.makePicture(QStringLiteral("w.png"), 2000, 1000));
    }

    void cleanupTestCase() { m_fixture.tearDown(); }

    void init()
    {
        // Runs before each test function and each data row, so every row starts with a whole
        // document and a new view at its default zoom, whatever the row before removed or dropped.
        m_doc.reset(new TiXmlDocument);
        m_doc->Parse(kDocument);
        QVERIFY(!m_doc->Error());
        m_view.reset(new CMapView(true));
        m_view->resize(800, 600);
        m_view->show();
        // Waiting for the window matters because the tests convert between viewport and map
        // coordinates, which depend on the final geometry.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_model.reset(new CMyDeviceListModeModel(15));
    }

    void cleanup()
    {
        // The view goes first, while the elements its maps refer to still exist; the document goes
        // last.
        m_view.reset();
        m_model.reset();
        m_doc.reset();
    }

    // ---- maps ----

    void loadBuildsLoadableMaps()
    {
        loadView();
        QCOMPARE(m_view->sceneIds(), (QList<int>{1, 2, 6, 7}));
        QVERIFY(!m_view->currentScene());
        QVERIFY(!m_view->scene());
        QVERIFY(!m_view->thumbnail()->hasPicture());
        // Three IDEV and one IIMG. The spot of device 9 is counted although the store does not
        // know it: loading does not purge, showing a map does.
        QCOMPARE(m_view->mapScene(2)->items().size(), 4);
        // Loading again starts over and keeps the document whole.
        loadView();
        QCOMPARE(m_view->sceneIds(), (QList<int>{1, 2, 6, 7}));
        // All seven SCENE elements are still there, including the three that gave no map. A second
        // load must neither drop those nor attach the others twice.
        QCOMPARE(CountChildren(mapInfo(), "SCENE"), 7);
    }

    void setMapSceneFailures_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::newRow("no id") << "<SCENE />";
        QTest::newRow("no IMG") << "<SCENE id=\"4\" />";
        QTest::newRow("picture does not load") << "<SCENE id=\"8\" />";
        QTest::newRow("id already shown by a map") << "<SCENE id=\"1\" />";
    }

    void setMapSceneFailures()
    {
        QFETCH(QString, xml);
        loadView();
        m_view->showScene(6);
        TiXmlElement element("SCENE");
        TiXmlDocument parsed;
        parsed.Parse(xml.toUtf8().constData());
        // Copies the parsed element into one on the stack that no document owns. The view must
        // therefore not delete it when building fails, or it would be freed twice.
        element = *parsed.RootElement();
        QCOMPARE(m_view->setMapScene(&element, false, true), -1);
        QCOMPARE(m_view->sceneIds(), (QList<int>{1, 2, 6, 7}));
        QCOMPARE(m_view->currentScene(), m_view->mapScene(6));
        // A null element is not counted as a failure: it returns 0, where an element that cannot
        // be built returns -1.
        QCOMPARE(m_view->setMapScene(nullptr), 0);
    }

    void showScenePurgesAndCentres()
    {
        loadView();
        m_view->showScene(2);
        CMapScene *b = m_view->mapScene(2);
        QCOMPARE(m_view->currentScene(), b);
        QCOMPARE(m_view->centre(), QPoint(200, 150));
        QVERIFY(CentredOn(m_view.get(), QPoint(200, 150)));
        QVERIFY(!b->items().contains(HotSpotKey(9, 1, 0)));
        // Showing the map removed device 9 from the document as well as from the scene: three IDEV
        // became two. The three thumbnail markers are the two channels of device 5 and the link to
        // map 1.
        QCOMPARE(CountChildren(SceneElement(mapInfo(), 2), "IDEV"), 2);
        QCOMPARE(m_view->thumbnail()->markers().size(), 3);
    }

    void switchByScene_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QPoint>("centre");
        // The point is rounded to whole map units: 100.4 becomes 100 and 49.6 becomes 50. The
        // origin stands for "no point given" and selects the middle of the 400 x 300 picture.
        QTest::newRow("a point") << QPointF(100.4, 49.6) << QPoint(100, 50);
        QTest::newRow("(0, 0) is the middle") << QPointF(0, 0) << QPoint(200, 150);
    }

    void switchByScene()
    {
        QFETCH(QPointF, point);
        loadView();
        QVERIFY(m_view->switchMapScene(m_view->mapScene(2), point));
        QCOMPARE(m_view->currentScene(), m_view->mapScene(2));
        QTEST(m_view->centre(), "centre");
        // No purge here: the vanished device's hot spot stays.
        QVERIFY(m_view->mapScene(2)->items().contains(HotSpotKey(9, 1, 0)));
        QVERIFY(m_view->thumbnail()->hasPicture());
        // The cast is needed to choose between the overloads that take a scene and an element.
        // This call and the next two, with an unknown id and a scene the view does not hold, must
        // return false and leave map 2 on show.
        QVERIFY(!m_view->switchMapScene(static_cast<CMapScene *>(nullptr), point));
        QVERIFY(!m_view->switchMapScene(42, point));
        CMapScene stranger;
        QVERIFY(!m_view->switchMapScene(&stranger, point));
        QCOMPARE(m_view->currentScene(), m_view->mapScene(2));
    }

    void switchByElement()
    {
        loadView();
        // An existing map: shown, and the caller's copy is deleted (the sanitizer sees a leak or a double free).
        QVERIFY(m_view->switchMapScene(new TiXmlElement(*SceneElement(mapInfo(), 2))));
        QCOMPARE(m_view->currentScene(), m_view->mapScene(2));
        // Unlike switching by scene or id, switching by element purges hot spots of devices
        // missing from the store.
        QVERIFY(!m_view->mapScene(2)->items().contains(HotSpotKey(9, 1, 0)));
        // The document's own element stays.
        QVERIFY(m_view->switchMapScene(SceneElement(mapInfo(), 1)));
        QCOMPARE(m_view->currentScene(), m_view->mapScene(1));
        QVERIFY(SceneElement(mapInfo(), 1));

        // A new map: built, shown and attached.
        imgInfo()->LinkEndChild(new TiXmlElement("IMG"))->ToElement()->SetAttribute("id", 11);
        // The new IMG reuses c.png, so map 11 has a picture that loads. Without this entry the
        // switch below would fail as it does for map 4.
        imgInfo()->LastChild()->ToElement()->SetAttribute("image", "c.png");
        auto *fresh = new TiXmlElement("SCENE");
        fresh->SetAttribute("id", 11);
        QVERIFY(m_view->switchMapScene(fresh));
        QCOMPARE(m_view->currentScene(), m_view->mapScene(11));
        // The pointers are compared, not the contents: the view attached the caller's element
        // itself and made no copy. The document owns it from here on, so the test must not delete
        // it.
        QCOMPARE(SceneElement(mapInfo(), 11), fresh);

        // New ones that cannot be built: deleted, and the shown map stays.
        auto *broken = new TiXmlElement("SCENE");
        broken->SetAttribute("id", 8);
        // The result is true even though nothing could be built. It tells that the element was
        // taken over, not that its map is shown; of the calls in this test only the null element
        // gives false.
        QVERIFY(m_view->switchMapScene(broken));
        QVERIFY(m_view->switchMapScene(new TiXmlElement("SCENE")));
        QCOMPARE(m_view->currentScene(), m_view->mapScene(11));
        QVERIFY(!m_view->switchMapScene(static_cast<TiXmlElement *>(nullptr)));
    }

    void removeShownScene()
    {
        loadView();
        m_view->showScene(2);
        m_view->removeScene(2);
        QVERIFY(!m_view->currentScene());
        QVERIFY(!m_view->scene());
        QVERIFY(!m_view->thumbnail()->hasPicture());
        QVERIFY(!SceneElement(mapInfo(), 2));
        QCOMPARE(m_view->sceneIds(), (QList<int>{1, 6, 7}));
        // Zooming without a map is ignored.
        m_view->panel()->slider->setValue(55);
        // The slider now stands at 55 while the zoom stays at 50, because without a map the change
        // is not applied.
        QCOMPARE(m_view->zoom(), 50.0);
        // Removing an id that is already gone must do no harm. After that, of the seven elements,
        // map 2 went with removeScene and maps 1, 6 and 7 go with clearScenes(true), which leaves
        // three.
        m_view->removeScene(2);
        m_view->clearScenes(true);
        QCOMPARE(CountChildren(mapInfo(), "SCENE"), 3); // no id, 4, 8: never maps
    }

    // ---- zoom and pan ----

    void zoom_data()
    {
        QTest::addColumn<bool>("withMap");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("arg");
        QTest::addColumn<int>("slider");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("emitted");
        // The expected scale is 1.125 to the power of (slider - 50), so 50 is life size and 52
        // gives 1.125 * 1.125 = 1.265625. The wheel works against the slider's direction: a notch
        // forward lowers it by one and makes the map smaller.
        QTest::newRow("50 to 52") << true << 50 << "slider" << 52 << 52 << 1.265625 << 1;
        QTest::newRow("52 back to 50") << true << 52 << "slider" << 50 << 50 << 1.0 << 1;
        QTest::newRow("same value") << true << 50 << "slider" << 50 << 50 << 1.0 << 0;
        QTest::newRow("wheel notch forward") << true << 50 << "wheel" << 120 << 49 << 1 / 1.125 << 1;
        QTest::newRow("wheel notch back") << true << 50 << "wheel" << -120 << 51 << 1.125 << 1;
        QTest::newRow("larger") << true << 50 << "larger" << 0 << 51 << 1.125 << 1;
        // The slider runs from 1 to 100. A button pressed at either end changes no value, so the
        // scale stays and no signal is sent.
        QTest::newRow("smaller at 1") << true << 1 << "smaller" << 0 << 1 << std::pow(1.125, -49) << 0;
        QTest::newRow("larger at 100") << true << 100 << "larger" << 0 << 100 << std::pow(1.125, 50) << 0;
        QTest::newRow("no map: the slider moves, the scale stays") << false << 50 << "wheel" << 120 << 49 << 1.0 << 0;
    }

    void zoom()
    {
        QFETCH(bool, withMap);
        QFETCH(int, start);
        QFETCH(QString, action);
        QFETCH(int, arg);
        QFETCH(double, scale);
        QFETCH(int, emitted);
        loadView();
        if (withMap)
            m_view->showScene(1);
        // The start value is set before the spy exists, so that its own zoomChanged is not counted
        // in the emitted column.
        m_view->panel()->slider->setValue(start);
        QSignalSpy zoomed(m_view.get(), &CMapView::zoomChanged);
        if (action == QLatin1String("slider")) {
            m_view->panel()->slider->setValue(arg);
        } else if (action == QLatin1String("wheel")) {
            QWheelEvent wheel(QPointF(400, 300), m_view->mapToGlobal(QPoint(400, 300)), QPoint(), QPoint(0, arg),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(m_view->viewport(), &wheel);
        } else {
            (action == QLatin1String("larger") ? m_view->panel()->larger : m_view->panel()->smaller)->click();
        }
        QTEST(m_view->panel()->slider->value(), "slider");
        QVERIFY2(Near(m_view->transform().m11(), scale), qPrintable(QString::number(m_view->transform().m11())));
        QVERIFY(Near(m_view->transform().m22(), scale));
        QCOMPARE(zoomed.size(), emitted);
        if (withMap) {
            // Hot spots keep their size on screen.
            QGraphicsWidget *spot = m_view->mapScene(1)->items().first();
            // The device transform combines the view's scale with the item's own. A result of 1.0
            // at every zoom means that the spot cancels the scale of the view.
            QVERIFY(Near(spot->deviceTransform(m_view->viewportTransform()).m11(), 1.0));
        }
    }

    void zoomStaysAcrossMaps()
    {
        loadView();
        m_view->showScene(1);
        m_view->panel()->slider->setValue(52);
        m_view->showScene(2);
        // The zoom belongs to the view, not to a map, so it must survive both ways of changing
        // maps: showScene and switchMapScene with an id.
        QCOMPARE(m_view->zoom(), 52.0);
        QVERIFY(Near(m_view->transform().m11(), 1.265625));
        QVERIFY(m_view->switchMapScene(6, QPointF()));
        QVERIFY(Near(m_view->transform().m11(), 1.265625));
    }

    void resizeGivesThumbnailRatio()
    {
        loadView();
        m_view->resize(500, 400);
        // The window system may apply a resize later, so the width is awaited before going on.
        // Otherwise the thumbnail would be read with the old geometry.
        WAIT_COMPARE(m_view->width(), 500);
        m_view->showScene(7);
        m_view->resize(1000, 400);
        WAIT_COMPARE(m_view->width(), 1000);
        QCOMPARE(m_view->thumbnail()->ratio(), 2.0);
        QCOMPARE(m_view->thumbnail()->overviewHeight(), 80);
        // The thumbnail sits 15 pixels in from the lower right corner of the 1000 x 400 view. Its
        // ratio is 2.0 for the 2000-wide picture at zoom 50 and grows with the scale, as the last
        // check shows.
        QCOMPARE(m_view->thumbnail()->pos(), QPoint(985, 385));
        m_view->panel()->slider->setValue(52);
        QVERIFY(Near(m_view->thumbnail()->ratio(), 2 * 1.265625));
    }

    void pan_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QPoint>("centre");
        // Each button moves the centre by 50 map units, starting from (400, 300). The move is
        // opposite to the button's name: "right" gives 400 - 50 = 350. The control names are also
        // the object names by which pan() finds the buttons.
        QTest::newRow("right lowers x") << "right" << QPoint(350, 300);
        QTest::newRow("left raises x") << "left" << QPoint(450, 300);
        QTest::newRow("up lowers y") << "up" << QPoint(400, 250);
        QTest::newRow("down raises y") << "down" << QPoint(400, 350);
        QTest::newRow("click without a drag") << "click" << QPoint(400, 300);
        QTest::newRow("thumbnail click") << "thumbnail" << QPoint(200, 160);
    }

    void pan()
    {
        QFETCH(QString, control);
        QFETCH(QPoint, centre);
        loadView();
        m_view->showScene(1);
        QCOMPARE(m_view->centre(), QPoint(400, 300));
        if (control == QLatin1String("click")) {
            // Pressed and released on the same spot, away from the middle, so a view that
            // recentred on a plain click would be caught.
            QTest::mousePress(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
            QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        } else if (control == QLatin1String("thumbnail")) {
            m_view->thumbnail()->toggle()->click();
            QTest::mousePress(m_view->thumbnail(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
        } else {
            m_view->panelWidget()->findChild<QToolButton *>(control)->click();
        }
        QCOMPARE(m_view->centre(), centre);
        QVERIFY(CentredOn(m_view.get(), centre));
    }

    // Dragging the background pans the map; the centre follows in map units,
    // so a later zoom or pan starts from what is shown.
    void handDrag_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QPoint>("centre");
        QTest::newRow("zoom 50") << 50 << QPoint(440, 320);
        // The pixels are divided by the scale: 1.125^8 is about 2.566, so 40 pixels are about 16
        // map units and 20 are about 8. At zoom 50 they count in full.
        QTest::newRow("zoom 58") << 58 << QPoint(416, 308); // 40 and 20 pixels over 1.125^8
    }

    void handDrag()
    {
        QFETCH(int, zoom);
        QFETCH(QPoint, centre);
        loadView();
        m_view->showScene(1);
        m_view->panel()->slider->setValue(zoom);
        QWidget *viewport = m_view->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        for (const QPoint &at : {QPoint(290, 295), QPoint(275, 288), QPoint(260, 280)}) {
            // A move has no button as its cause but must report the left one as held, or it would
            // not count as a drag. The pointer goes 40 left and 20 up in total, so the centre
            // moves right and down by as much.
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(260, 280));
        // Allows about one unit on each axis, since the centre is kept in whole units and the drag
        // arrives in several steps.
        QVERIFY2((m_view->centre() - centre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(m_view->centre().x()).arg(m_view->centre().y())));
        QVERIFY(CentredOn(m_view.get(), m_view->centre()));
        // A pan from here keeps the view where it is, 50 units on.
        m_view->panel()->up->click();
        // If the drag had moved only the scroll position and not the stored centre, the button
        // would have started from the old centre and the view would have jumped back.
        QVERIFY(CentredOn(m_view.get(), m_view->centre()));
    }

    // ---- drops ----

    void dropChannels()
    {
        loadView();
        m_view->showScene(1);
        QSignalSpy changed(m_view.get(), &CMapView::mapChanged);
        // Channel 0 appears twice, with kinds 1 and 0. The two must become separate hot spots,
        // since the kind is part of the key. With the spot already on map 1 this makes four.
        const QModelIndexList rows{Node(m_model.get(), 3, TreeItemInfo::Channel, 0, 1),
                                   Node(m_model.get(), 3, TreeItemInfo::Channel, 1, 1),
                                   Node(m_model.get(), 3, TreeItemInfo::Channel, 0, 0)};
        for (const QModelIndex &row : rows)
            QVERIFY(row.isValid());
        std::unique_ptr<QMimeData> data(modelDrag(rows));
        const QPoint at(300, 200);
        // Taken before the drop, while the view still has the position that the drop will be
        // measured against.
        const QPoint point = m_view->mapToScene(at).toPoint();
        QVERIFY(drop(data.get(), at));
        CMapScene *a = m_view->mapScene(1);
        QCOMPARE(a->items().size(), 4);
        QVERIFY(changed.size() >= 1);
        // The pairs are channel and kind, in that order, while HotSpotKey takes device, kind and
        // channel; hence second before first below.
        const QList<QPair<int, int>> expected{{0, 1}, {1, 1}, {0, 0}};
        TiXmlElement *scene = SceneElement(mapInfo(), 1);
        QCOMPARE(CountChildren(scene, "IDEV"), 4);
        for (const auto &e : expected) {
            QGraphicsWidget *spot = a->items().value(HotSpotKey(3, e.second, e.first));
            QVERIFY(spot);
            QCOMPARE(spot->pos().toPoint(), point);
        }
        // Elements are appended in the order of the dragged rows, so the last one is channel 0 of
        // kind 0. All three share the drop point.
        TiXmlElement *last = scene->LastChild()->ToElement();
        QCOMPARE(QByteArray(last->Attribute("id")), QByteArray("3"));
        QCOMPARE(QByteArray(last->Attribute("channelType")), QByteArray("0"));
        QCOMPARE(MapAttributeInt(last, "posx"), point.x());
        QCOMPARE(m_view->thumbnail()->markers().size(), 4);
    }

    void dropWholeDevice()
    {
        loadView();
        m_view->showScene(6);
        std::unique_ptr<QMimeData> data(modelDrag({Node(m_model.get(), 5, TreeItemInfo::Device)}));
        QVERIFY(drop(data.get(), QPoint(100, 100)));
        // Dropping the device node places its channels without naming them one by one. Map 6 was
        // empty, so the spot can only come from this drop.
        QVERIFY(m_view->mapScene(6)->items().contains(HotSpotKey(5, 1, 0)));
    }

    void refusedDrops_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("accepted");
        // "Accepted" tells only whether the view took the event. The rows with true carry data it
        // understands but has no use for; those with false are turned away. Neither kind may
        // change the map.
        QTest::newRow("a placed channel") << "placed" << true;
        QTest::newRow("a device gone from the store") << "gone" << true;
        QTest::newRow("the map's own picture") << "own" << true;
        QTest::newRow("B's picture onto A while B links to A") << "backlink" << true;
        QTest::newRow("no map shown") << "nomap" << false;
        QTest::newRow("role 33 from another program") << "foreign" << false;
        QTest::newRow("a device-tree entry") << "treeentry" << false;
        QTest::newRow("an unknown picture") << "unknownpicture" << false;
        QTest::newRow("plain text") << "text" << false;
    }

    void refusedDrops()
    {
        QFETCH(QString, what);
        loadView();
        if (what != QLatin1String("nomap"))
            m_view->showScene(1);
        QSignalSpy changed(m_view.get(), &CMapView::mapChanged);
        std::unique_ptr<QMimeData> data;
        if (what == QLatin1String("placed") || what == QLatin1String("nomap")) {
            data.reset(modelDrag({Node(m_model.get(), 3, TreeItemInfo::Channel, 3, 1)}));
        } else if (what == QLatin1String("gone")) {
            // The data is made before the device is deleted, as the model row has to be found
            // first. The drop then names a device that the store no longer has.
            data.reset(modelDrag({Node(m_model.get(), 5, TreeItemInfo::Channel, 0, 1)}));
            CDataManager::GetInstance()->DeleteDevice(5);
        } else if (what == QLatin1String("own") || what == QLatin1String("backlink")
                   || what == QLatin1String("unknownpicture")) {
            auto *payload = new MyMimeData;
            // Picture 1 is the shown map's own, picture 2 belongs to the map that already links
            // back to map 1, and 99 has no IMG entry.
            payload->SetDragItem(MyMimeData::MapPicture, what == QLatin1String("own") ? 1 : what == QLatin1String("backlink") ? 2 : 99);
            data.reset(payload);
        } else if (what == QLatin1String("treeentry")) {
            auto *payload = new MyMimeData;
            // The id 6 would be a valid picture, as dropPictureLinks shows, so only the kind of
            // the payload can cause the refusal.
            payload->SetDragItem(MyMimeData::TreeEntry, 6);
            data.reset(payload);
        } else if (what == QLatin1String("foreign")) {
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // Row, column and a map of roles is the layout in which Qt's item models write their
            // drag data. The format is thus right, but the number under the role does not come
            // from this device model and must not be taken for one of its infos.
            out << 0 << 0 << QMap<int, QVariant>{{TreeItemInfoRole, QVariant(qlonglong(0x12345678))}};
            data.reset(new QMimeData);
            data->setData(QStringLiteral("application/x-qabstractitemmodeldatalist"), bytes);
        } else {
            data.reset(new QMimeData);
            data->setText(QStringLiteral("3"));
        }
        QTEST(drop(data.get(), QPoint(300, 200)), "accepted");
        QCOMPARE(changed.size(), 0);
        QCOMPARE(m_view->mapScene(1)->items().size(), 1);
        QCOMPARE(CountChildren(SceneElement(mapInfo(), 1), "IDEV"), 1);
        QCOMPARE(CountChildren(SceneElement(mapInfo(), 1), "IIMG"), 0);
        // The device store is shared by all tests, so the deletion would outlast this row. The
        // view and the model are released before the store is rebuilt, and cleanup() then finds
        // their pointers already empty, which is harmless.
        if (what == QLatin1String("gone")) {
            // Device 5 comes back for the tests after this one.
            m_view.reset();
            m_model.reset();
            m_fixture.tearDown();
            QVERIFY(m_fixture.setUp());
        }
    }

    void dropPictureLinks()
    {
        loadView();
        m_view->showScene(1);
        QSignalSpy changed(m_view.get(), &CMapView::mapChanged);
        MyMimeData payload;
        payload.SetDragItem(MyMimeData::MapPicture, 6);
        QVERIFY(drop(&payload, QPoint(300, 200)));
        QCOMPARE(changed.size(), 1);
        // A link's key holds the target map's id with zeros for kind and channel. Map 6 has no
        // link back to map 1, which sets this apart from the refused "backlink" row.
        QVERIFY(m_view->mapScene(1)->items().contains(HotSpotKey(6, 0, 0)));
        QCOMPARE(CountChildren(SceneElement(mapInfo(), 1), "IIMG"), 1);
    }

    // ---- alarms ----

    void alarms_data()
    {
        // Each alarm is device, channel, type and state, where 1 begins and 0 ends it. Type 1 is a
        // channel, 0 an alarm input, and -1 covers all hot spots of the device.
        QTest::addColumn<QList<QVector<int>>>("alarms");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QPoint>("centre");
        QTest::addColumn<QStringList>("blinking");
        QTest::addColumn<QList<int>>("counts"); // maps 1 and 2
        const QString b5c2 = QStringLiteral("2:%1").arg(HotSpotKey(5, 1, 2));
        const QString b5c0 = QStringLiteral("2:%1").arg(HotSpotKey(5, 1, 0));
        const QString a3c3 = QStringLiteral("1:%1").arg(HotSpotKey(3, 1, 3));
        QTest::newRow("begin on a map not shown, shown map quiet")
            << QList<QVector<int>>{{5, 2, 1, 1}} << 2 << QPoint(120, 80) << QStringList{b5c2} << QList<int>{0, 1};
        // The end stops the blinking, but map 2 stays on show; the view does not go back to map 1.
        QTest::newRow("begin, then end")
            << QList<QVector<int>>{{5, 2, 1, 1}, {5, 2, 1, 0}} << 2 << QPoint(120, 80) << QStringList{} << QList<int>{0, 0};
        QTest::newRow("repeated begin counts once")
            << QList<QVector<int>>{{5, 2, 1, 1}, {5, 2, 1, 1}} << 2 << QPoint(120, 80) << QStringList{b5c2} << QList<int>{0, 1};
        // An alarm on the map already shown does not move it: the centre remains (400, 300),
        // although the hot spot lies at (100, 100).
        QTest::newRow("begin on the shown map")
            << QList<QVector<int>>{{3, 3, 1, 1}} << 1 << QPoint(400, 300) << QStringList{a3c3} << QList<int>{1, 0};
        QTest::newRow("begin elsewhere while the shown map has an alarm: blinks there, map stays")
            << QList<QVector<int>>{{3, 3, 1, 1}, {5, 2, 1, 1}} << 1 << QPoint(400, 300) << QStringList{a3c3, b5c2}
            << QList<int>{1, 1};
        QTest::newRow("end of a hot spot on a map not shown")
            << QList<QVector<int>>{{3, 3, 1, 1}, {5, 2, 1, 1}, {5, 2, 1, 0}} << 1 << QPoint(400, 300)
            << QStringList{a3c3} << QList<int>{1, 0};
        QTest::newRow("begin for a channel on no map keeps the shown map")
            << QList<QVector<int>>{{7, 0, 1, 1}, {7, 0, 1, 0}} << 1 << QPoint(400, 300) << QStringList{} << QList<int>{0, 0};
        // Map 2 has two blinking spots of device 5 when the last alarm comes, and both stop
        // whatever channel it names. The count drops from 2 to 0, while device 3 on map 1 goes on
        // blinking.
        QTest::newRow("type -1 stops the device on every map")
            << QList<QVector<int>>{{3, 3, 1, 1}, {5, 2, 1, 1}, {5, 0, 1, 1}, {5, 0, -1, 1}} << 1 << QPoint(400, 300)
            << QStringList{a3c3} << QList<int>{1, 0};
        QTest::newRow("a hot spot at (0, 0) centres on the picture's middle")
            << QList<QVector<int>>{{5, 0, 1, 1}} << 2 << QPoint(200, 150) << QStringList{b5c0} << QList<int>{0, 1};
        QTest::newRow("an alarm input is another hot spot")
            << QList<QVector<int>>{{5, 2, 0, 1}} << 1 << QPoint(400, 300) << QStringList{} << QList<int>{0, 0};
    }

    void alarms()
    {
        QFETCH(QList<QVector<int>>, alarms);
        QFETCH(QList<int>, counts);
        loadView();
        m_view->showScene(1);
        // The alarms go to one view in order, and the earlier ones matter: whether a map comes up
        // depends on the shown map having an alarm at that moment.
        for (const QVector<int> &a : alarms)
            m_view->on_emapAlarm(ulong(a[0]), a[1], a[2], a[3]);
        QTEST(m_view->currentScene() ? m_view->currentScene()->id() : -1, "shown");
        QTEST(m_view->centre(), "centre");
        QTEST(blinking(), "blinking");
        // The count is the number of hot spots in alarm, not of begin events, so a repeated begin
        // leaves it at 1.
        QCOMPARE(m_view->mapScene(1)->alarmCount(), counts[0]);
        QCOMPARE(m_view->mapScene(2)->alarmCount(), counts[1]);
    }

    // ---- lifetime ----

    // Maps built, shown, switched, removed and cleared over and over, broken
    // ones among them: the leak checker sees every scene and element freed.
    void churn()
    {
        for (int round = 0; round < 20; ++round) {
            loadView();
            m_view->showScene(1 + round % 2);
            auto *broken = new TiXmlElement("SCENE");
            broken->SetAttribute("id", 8);
            m_view->switchMapScene(broken);
            m_view->switchMapScene(new TiXmlElement(*SceneElement(mapInfo(), 6)));
            TiXmlElement unattached("SCENE");
            unattached.SetAttribute("id", 4);
            m_view->setMapScene(&unattached, false, false);
            m_view->on_emapAlarm(5, 2, 1, 1);
            // removeScene also deletes the map's element, so a map removed in one round is missing
            // until the document is parsed again. Round 1 removes map 2 and round 3 asks to show
            // it: calls for absent maps are part of the exercise.
            m_view->removeScene(round % 2 ? 2 : 7);
            m_view->clearScenes(round % 3 == 0);
            // clearScenes(true) has deleted the elements of the built maps, so later rounds need a
            // new document. The maps are cleared before the old document is freed, never after.
            if (round % 3 == 0) {
                m_doc.reset(new TiXmlDocument);
                m_doc->Parse(kDocument);
            }
        }
        QVERIFY(m_view->sceneIds().isEmpty());
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file has to be included
// after the class because Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(TestMapView)
#include "tst_mapview.moc"
