/*
 * Tests one hot spot of a map as the user meets it: mouse presses, drags and double clicks,
 * removal, painting and blinking. MapStage parses a SCENE with one child, gives it to a CMapScene
 * and shows the scene in a view. Mouse tests send events to the view's viewport and compare the
 * signals collected by record(), the item's position and the posx and posy attributes in the XML.
 * Painting tests draw the hot spot into a QImage to compare or count pixels. Deletion is deferred,
 * so tests that remove a hot spot deliver the pending delete events themselves.
 */
#include "emap/mapimageitem.h"
#include "emap/maplabelitem.h"
#include "emap/mapscene.h"
#include "emapfixture.h"

#include <QGraphicsView>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

#include <tinyxml.h>

// One map in an offscreen view: a 400 x 300 picture and the hot spot of
// channel 0 of Gate at (100, 80).
struct MapStage
{
    // The child string must produce a hot spot with an id, because spot is taken from the scene's
    // table of registered ones; an element without an id never gets there.
    explicit MapStage(bool editable, const char *child = "<IDEV id=\"3\" channel=\"0\" channelType=\"1\" posx=\"100\" posy=\"80\" />")
        : scene(nullptr, editable)
    {
        doc.Parse((QByteArray("<EMAPDATA><MAPINFO><SCENE id=\"10001\">") + child + "</SCENE></MAPINFO></EMAPDATA>").constData());
        sceneElement = doc.RootElement()->FirstChildElement("MAPINFO")->FirstChildElement("SCENE");
        scene.setBackground("plan.png");
        scene.setSceneElement(sceneElement);
        // CMapScene::items() hides the list of QGraphicsScene and holds hot spots only, so the
        // background picture set above cannot come first.
        spot = qobject_cast<CMapLabelItem *>(scene.items().first());
        view.setScene(&scene);
        view.setFixedSize(640, 480);
        view.show();
    }
    TiXmlElement *element() { return sceneElement->FirstChildElement(); }
    // A point of the hot spot (item coordinates) in the view's viewport.
    QPoint at(QPointF local) const { return view.mapFromScene(spot->mapToScene(local)); }
    QPointF centre() const { return spot->boundingRect().center(); }

    // Members are destroyed in reverse order: the view before the scene it shows, and the scene
    // before the document whose elements its hot spots point to. Keep doc first.
    TiXmlDocument doc;
    TiXmlElement *sceneElement = nullptr;
    CMapScene scene;
    QGraphicsView view;
    CMapLabelItem *spot = nullptr;
};

class tst_MapHotSpot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_fx.tearDown(); }

    void mouse_data();
    void mouse();
    void doubleClickReportsTheHotSpot();
    void removalFromInsideAHandlerWaitsForIt_data();
    void removalFromInsideAHandlerWaitsForIt();
    void removeButtonShowsOnlyOnHoveredEditorHotSpots_data();
    void removeButtonShowsOnlyOnHoveredEditorHotSpots();
    void hotSpotPictures_data();
    void hotSpotPictures();
    void blinking();

private:
    static void record(MapStage &stage, QStringList *log, QStringList *sceneLog);
    static int pixelsOf(const QImage &img, QRgb colour, const QRect &area);
    // The middle of where the remove button is (or would be, in the viewer).
    static QPointF removeSpot(const CMapLabelItem *spot) { return QRectF(spot->textRect().width() + 10, -18, 16, 16).center(); }
    static QImage render(CMapLabelItem *spot, QStyle::State state);

    EmapFixture m_fx;
};

void tst_MapHotSpot::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY(m_fx.setUp());
    QVERIFY(m_fx.makePicture("plan.png", 400, 300));
}

// Connects loggers to the signals of the hot spot and the scene, so the lists show which ones
// fired and in what order. The key is copied up front and the item is compared by address alone,
// so the loggers do not touch the hot spot while it is being removed.
void tst_MapHotSpot::record(MapStage &stage, QStringList *log, QStringList *sceneLog)
{
    CMapLabelItem *spot = stage.spot;
    CMapScene *scene = &stage.scene;
    const int key = spot->key();
    auto note = [log](const QString &what) { log->append(what); };
    auto noteScene = [sceneLog](const QString &what) { sceneLog->append(what); };
    QObject::connect(spot, QOverload<>::of(&CMapLabelItem::Clicked), [=] { note("Clicked()"); });
    QObject::connect(spot, QOverload<int>::of(&CMapLabelItem::Clicked),
                     [=](int k) { note(k == key ? "Clicked(int)" : "Clicked(wrong key)"); });
    // The address in the void* has to be that of the CMapLabelItem. The class has more than one
    // base, so a pointer to its QGraphicsItem part would be a different address and be logged as
    // wrong.
    QObject::connect(spot, QOverload<void *>::of(&CMapLabelItem::Clicked),
                     [=](void *p) { note(p == spot ? "Clicked(void*)" : "Clicked(wrong item)"); });
    QObject::connect(spot, QOverload<>::of(&CMapLabelItem::RClicked), [=] { note("RClicked()"); });
    QObject::connect(spot, QOverload<int>::of(&CMapLabelItem::RClicked),
                     [=](int k) { note(k == key ? "RClicked(int)" : "RClicked(wrong key)"); });
    QObject::connect(spot, QOverload<void *>::of(&CMapLabelItem::RClicked),
                     [=](void *p) { note(p == spot ? "RClicked(void*)" : "RClicked(wrong item)"); });
    QObject::connect(spot, &CMapLabelItem::itemRmoved, [=](int k) { note(k == key ? "itemRmoved" : "itemRmoved(wrong key)"); });
    QObject::connect(spot, &CMapLabelItem::itemMoved, [=] { note("itemMoved"); });
    QObject::connect(scene, QOverload<void *>::of(&CMapScene::itemClicked),
                     [=](void *p) { noteScene(p == spot ? "itemClicked(void*)" : "itemClicked(wrong item)"); });
    QObject::connect(scene, QOverload<void *>::of(&CMapScene::itemRClicked), [=](void *) { noteScene("itemRClicked(void*)"); });
    QObject::connect(scene, QOverload<void *>::of(&CMapScene::itemDoubleClicked),
                     [=](void *p) { noteScene(p == spot ? "itemDoubleClicked(void*)" : "itemDoubleClicked(wrong item)"); });
    QObject::connect(spot, QOverload<>::of(&CMapLabelItem::DoubleClicked), [=] { note("DoubleClicked()"); });
    QObject::connect(spot, QOverload<int>::of(&CMapLabelItem::DoubleClicked),
                     [=](int k) { note(k == key ? "DoubleClicked(int)" : "DoubleClicked(wrong key)"); });
    QObject::connect(spot, QOverload<void *>::of(&CMapLabelItem::DoubleClicked),
                     [=](void *p) { note(p == spot ? "DoubleClicked(void*)" : "DoubleClicked(wrong item)"); });
    QObject::connect(scene, &CMapScene::itemChanged, [=] { noteScene("itemChanged"); });
    QObject::connect(scene, &CMapScene::updateItems, [=](QMap<int, QGraphicsWidget *> &) { noteScene("updateItems"); });
}

void tst_MapHotSpot::mouse_data()
{
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("where"); // "centre", "corner" (outside the ellipse) or "remove" (remove-button spot)
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<QStringList>("log");      // the hot spot's signals
    QTest::addColumn<QStringList>("sceneLog"); // the scene's
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<QString>("written"); // posx,posy in the element afterwards

    const QStringList click = {"Clicked()", "Clicked(int)", "Clicked(void*)"};
    const QStringList rclick = {"RClicked()", "RClicked(int)", "RClicked(void*)"};
    const QStringList clicked = {"itemClicked(void*)"};
    const QStringList none;
    const int left = Qt::LeftButton, right = Qt::RightButton;

    QTest::newRow("viewer corner") << false << "corner" << left << QPoint() << none << none << QPointF(100, 80) << "100,80";
    // mouse() moves the editor's hot spot to (100.6, 79.4) first. The XML still says 100,80 here,
    // because a press outside the ellipse writes nothing.
    QTest::newRow("editor corner") << true << "corner" << left << QPoint() << none << none << QPointF(100.6, 79.4)
                                   << "100,80";
    QTest::newRow("viewer click") << false << "centre" << left << QPoint() << click << clicked << QPointF(100, 80) << "100,80";
    QTest::newRow("viewer drag never moves") << false << "centre" << left << QPoint(30, 20) << click << clicked
                                             << QPointF(100, 80) << "100,80";
    QTest::newRow("viewer remove-button spot is a click") << false << "remove" << left << QPoint() << click << clicked
                                                          << QPointF(100, 80) << "100,80";
    // A plain click in the editor ends in a write as well: 100.6 becomes 101 and 79.4 becomes 79
    // in the XML, while the item keeps its fractions.
    QTest::newRow("editor click rewrites rounded position")
        << true << "centre" << left << QPoint() << click + QStringList("itemMoved") << clicked + QStringList("itemChanged")
        << QPointF(100.6, 79.4) << "101,79";
    QTest::newRow("editor drag") << true << "centre" << left << QPoint(30, -20) << click + QStringList("itemMoved")
                                 << clicked + QStringList("itemChanged") << QPointF(130.6, 59.4) << "131,59";
    // Negative positions are allowed and round to the nearest number: 100.6 - 150 = -49.4 gives
    // -49, and 79.4 - 130 = -50.6 gives -51.
    QTest::newRow("editor drag into the margin")
        << true << "centre" << left << QPoint(-150, -130) << click + QStringList("itemMoved")
        << clicked + QStringList("itemChanged") << QPointF(-49.4, -50.6) << "-49,-51";
    // A right press reaches the scene as itemClicked(void*), never as itemRClicked(void*).
    QTest::newRow("viewer right press") << false << "centre" << right << QPoint() << rclick << clicked << QPointF(100, 80)
                                        << "100,80";
    QTest::newRow("editor right press does not move") << true << "centre" << right << QPoint(30, 20) << rclick << clicked
                                                      << QPointF(100.6, 79.4) << "100,80";
    // No click is reported for the remove button. The empty last column tells mouse() that the hot
    // spot and its element must be gone, so the position is not looked at.
    QTest::newRow("editor remove button") << true << "remove" << left << QPoint() << QStringList("itemRmoved")
                                          << QStringList({"itemChanged", "updateItems"}) << QPointF() << "";
}

void tst_MapHotSpot::mouse()
{
    QFETCH(bool, editable);
    QFETCH(QString, where);
    QFETCH(int, button);
    QFETCH(QPoint, drag);
    QFETCH(QStringList, log);
    QFETCH(QStringList, sceneLog);
    QFETCH(QPointF, pos);
    QFETCH(QString, written);

    MapStage stage(editable);
    QVERIFY(QTest::qWaitForWindowExposed(&stage.view));
    if (editable)
        stage.spot->setPos(100.6, 79.4); // the release writes whole numbers
    QStringList got, gotScene;
    record(stage, &got, &gotScene);
    QPointer<CMapLabelItem> spot = stage.spot;

    const QRectF bounds = spot->boundingRect();
    QPointF local = stage.centre();
    if (where == "corner")
        local = bounds.topLeft() + QPointF(1.5, 1.5);
    else if (where == "remove")
        local = removeSpot(spot);
    QVERIFY(bounds.contains(local));

    const QPoint start = stage.at(local);
    const auto b = Qt::MouseButton(button);
    QTest::mousePress(stage.view.viewport(), b, Qt::NoModifier, start);
    if (!drag.isNull()) {
        // Three moves, at a third, two thirds and the full drag. For (30, -20) they are (10, -7),
        // (20, -13) and (30, -20), so the last one lands exactly on the target.
        for (int step = 1; step <= 3; ++step) {
            // A move has no button that caused it, so the held button goes in the buttons
            // argument; without it the scene would not see a drag.
            QMouseEvent move(QEvent::MouseMove, start + drag * step / 3, stage.view.viewport()->mapToGlobal(start + drag * step / 3),
                             Qt::NoButton, b, Qt::NoModifier);
            QApplication::sendEvent(stage.view.viewport(), &move);
        }
    }
    if (spot)
        QTest::mouseRelease(stage.view.viewport(), b, Qt::NoModifier, start + drag);
    // The hot spot is removed with a deferred delete. No event loop runs here to carry it out, so
    // it is delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(got, log);
    QCOMPARE(gotScene, sceneLog);
    if (written.isEmpty()) {
        QVERIFY(!spot);
        QVERIFY(stage.scene.items().isEmpty());
        QVERIFY(!stage.sceneElement->FirstChildElement());
        return;
    }
    QVERIFY(spot);
    QCOMPARE(spot->pos(), pos);
    QCOMPARE(QString("%1,%2").arg(stage.element()->Attribute("posx"), stage.element()->Attribute("posy")), written);
}

// The second press arrives as a double-click event and must not repeat the Clicked signals:
// receivers get one click and then one double click, and the hot spot stays put.
void tst_MapHotSpot::doubleClickReportsTheHotSpot()
{
    MapStage stage(false);
    QVERIFY(QTest::qWaitForWindowExposed(&stage.view));
    QStringList got, gotScene;
    record(stage, &got, &gotScene);
    // What a window system delivers for a double click: press, release, double click, release.
    const QPoint at = stage.at(stage.centre());
    QTest::mouseClick(stage.view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(stage.view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(stage.view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(got, QStringList({"Clicked()", "Clicked(int)", "Clicked(void*)", "DoubleClicked()", "DoubleClicked(int)",
                               "DoubleClicked(void*)"}));
    QCOMPARE(gotScene, QStringList({"itemClicked(void*)", "itemDoubleClicked(void*)"}));
    QCOMPARE(stage.spot->pos(), QPointF(100, 80));
}

void tst_MapHotSpot::removalFromInsideAHandlerWaitsForIt_data()
{
    QTest::addColumn<bool>("removeButton"); // else a receiver of the right click removes it
    QTest::newRow("remove button") << true;
    QTest::newRow("receiver of a right click") << false;
}

// Removes a hot spot while its own mouse press is still being handled. It must leave the scene at
// once but stay alive until the pending deletes are delivered, or the handler would go on running
// in a deleted object.
void tst_MapHotSpot::removalFromInsideAHandlerWaitsForIt()
{
    QFETCH(bool, removeButton);
    MapStage stage(true);
    QVERIFY(QTest::qWaitForWindowExposed(&stage.view));
    QPointer<CMapLabelItem> spot = stage.spot;
    bool sawLeftScene = false;
    // This receiver works in the right-click row alone, as the remove button reports no click. The
    // right press arrives here as itemClicked.
    connect(&stage.scene, QOverload<void *>::of(&CMapScene::itemClicked), this, [&](void *p) {
        // The void* has to go back to CMapLabelItem first, the type it was made from; the step to
        // QGraphicsItem adjusts the address. The cast also picks the overload for items over the
        // one for keys.
        stage.scene.removeItem(static_cast<QGraphicsItem *>(static_cast<CMapLabelItem *>(p)));
        sawLeftScene = spot && !spot->scene();
    });
    connect(&stage.scene, &CMapScene::itemChanged, this, [&] { sawLeftScene = spot && !spot->scene(); });

    const QPointF local = removeButton ? removeSpot(spot) : stage.centre();
    QTest::mousePress(stage.view.viewport(), removeButton ? Qt::LeftButton : Qt::RightButton, Qt::NoModifier,
                      stage.at(local));
    QVERIFY(sawLeftScene);              // out of the scene at once
    QVERIFY(spot);                      // but alive until the handler has returned
    // The element is already gone from the SCENE, so the item that lives on must have let go of
    // its pointer.
    QVERIFY(!spot->element());
    QVERIFY(stage.scene.items().isEmpty());
    QVERIFY(!stage.sceneElement->FirstChildElement());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!spot);
    // The scene goes on taking presses.
    QTest::mousePress(stage.view.viewport(), Qt::LeftButton, Qt::NoModifier, stage.view.mapFromScene(QPointF(100, 80)));
    QTest::mouseRelease(stage.view.viewport(), Qt::LeftButton, Qt::NoModifier, stage.view.mapFromScene(QPointF(100, 80)));
}

// Calls paint() directly, with hover passed as a style flag, so neither a window nor a cursor is
// needed.
QImage tst_MapHotSpot::render(CMapLabelItem *spot, QStyle::State state)
{
    const QRectF bounds = spot->boundingRect();
    // Four spare pixels on each side keep a picture that is lifted by the hover from being cut
    // off. The corner of the bounds, (-10, -21), lands at (4, 4), which puts the item's origin at
    // (14, 25).
    QImage img(bounds.size().toSize() + QSize(8, 8), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.translate(-bounds.topLeft() + QPointF(4, 4));
    QStyleOptionGraphicsItem option;
    option.state = state | QStyle::State_Enabled;
    option.rect = bounds.toRect();
    option.exposedRect = bounds;
    spot->paint(&p, &option, nullptr);
    p.end();
    return img;
}

// Counts exact matches, so blended edge pixels are left out. The area is cut to the image because
// QImage::pixel must not be asked for points outside it.
int tst_MapHotSpot::pixelsOf(const QImage &img, QRgb colour, const QRect &area)
{
    int n = 0;
    for (int y = qMax(0, area.top()); y <= qMin(img.height() - 1, area.bottom()); ++y)
        for (int x = qMax(0, area.left()); x <= qMin(img.width() - 1, area.right()); ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

void tst_MapHotSpot::removeButtonShowsOnlyOnHoveredEditorHotSpots_data()
{
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("shown");
    QTest::newRow("editor hovered") << true << true << true;
    QTest::newRow("editor idle") << true << false << false;
    QTest::newRow("viewer hovered") << false << true << false;
}

void tst_MapHotSpot::removeButtonShowsOnlyOnHoveredEditorHotSpots()
{
    QFETCH(bool, editable);
    QFETCH(bool, hovered);
    QFETCH(bool, shown);
    MapStage stage(editable);
    const QImage img = render(stage.spot, hovered ? QStyle::State_MouseOver : QStyle::State_None);
    const int closePixels = pixelsOf(img, EmapFixture::kCloseColour, img.rect());
    if (shown) {
        // The whole 16 x 16 picture, lifted up and left by the hover, at the remove button.
        QCOMPARE(closePixels, 256);
        // Item coordinates turned into image coordinates, then moved by the hover's 2 pixels. With
        // text width w the button starts at x = w + 10 + 14 - 2 = w + 22 and y = -18 + 25 - 2 = 5.
        // Finding 256 pixels there means none lie elsewhere.
        const QRect button = stage.spot->closeButtonRect().translated(QPoint(4, 4) - stage.spot->boundingRect().topLeft().toPoint())
                                 .translated(-2, -2);
        QCOMPARE(pixelsOf(img, EmapFixture::kCloseColour, button), 256);
    } else {
        QCOMPARE(closePixels, 0);
    }
}

void tst_MapHotSpot::hotSpotPictures_data()
{
    QTest::addColumn<QByteArray>("child");
    QTest::addColumn<QString>("picture");
    QTest::newRow("camera") << QByteArray("<IDEV id=\"3\" channel=\"0\" channelType=\"1\" />") << ":/images/map_camera.png";
    QTest::newRow("alarm input") << QByteArray("<IDEV id=\"3\" channel=\"0\" channelType=\"0\" />") << ":/images/map_Alarm.png";
    QTest::newRow("link") << QByteArray("<IIMG id=\"10002\" name=\"Yard\" />") << ":/images/map_scene.png";
}

void tst_MapHotSpot::hotSpotPictures()
{
    QFETCH(QByteArray, child);
    QFETCH(QString, picture);
    QImage expected(picture);
    QVERIFY(!expected.isNull());
    QCOMPARE(expected.size(), QSize(16, 16));

    MapStage stage(false, child.constData());
    // The picture alone, drawn by the hot spot, equals the resource at (-8, -18).
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // The icon is drawn at (-8, -18), so with this shift it starts at (12, 2), where the copy
    // below is taken.
    p.translate(20, 20);
    stage.spot->drawIcon(&p);
    p.end();
    QCOMPARE(img.copy(12, 2, 16, 16), expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // Counts transparent pixels: 1600 - 256 = 1344 around the picture plus those within the
    // picture itself. A lower count would mean that drawIcon painted outside its 16 x 16 square.
    QCOMPARE(pixelsOf(img, 0, img.rect()), 40 * 40 - 16 * 16 + pixelsOf(expected.convertToFormat(QImage::Format_ARGB32_Premultiplied), 0, expected.rect()));
}

void tst_MapHotSpot::blinking()
{
    MapStage stage(false);
    CMapLabelItem *spot = stage.spot;
    // Timer events are made by hand, so the test does not wait for real time and decides itself
    // when the colour changes.
    auto tick = [spot](int id) {
        QTimerEvent event(id);
        QCoreApplication::sendEvent(spot, &event);
    };

    spot->stop(); // without a start: only white again
    QCOMPARE(spot->textColor(), int(Qt::white));
    QCOMPARE(spot->blinkTimerId(), 0);

    spot->start();
    const int timer = spot->blinkTimerId();
    QVERIFY(timer != 0);
    // Starting again while blinking must keep the running timer; a second one would be left
    // ticking with the first id lost.
    spot->start(5);
    QCOMPARE(spot->blinkTimerId(), timer);
    QCOMPARE(spot->textColor(), int(Qt::white));

    tick(timer + 1000); // another timer of the object leaves the colour alone
    QCOMPARE(spot->textColor(), int(Qt::white));
    // The first tick gives yellow, then green and yellow take turns; white comes back with stop().
    const QList<int> expected = {Qt::yellow, Qt::green, Qt::yellow, Qt::green};
    for (int colour : expected) {
        tick(timer);
        QCOMPARE(spot->textColor(), colour);
    }
    spot->stop();
    QCOMPARE(spot->textColor(), int(Qt::white));
    QCOMPARE(spot->blinkTimerId(), 0);
    tick(timer); // a late tick of the stopped timer changes nothing
    QCOMPARE(spot->textColor(), int(Qt::white));

    // The text is painted in the current colour.
    spot->start(0);
    tick(spot->blinkTimerId());
    const QImage img = render(spot, QStyle::State_None);
    QVERIFY(pixelsOf(img, QColor(Qt::yellow).rgba(), img.rect()) > 0);
    spot->stop(1);
}

QTEST_MAIN(tst_MapHotSpot)
#include "tst_maphotspot.moc"
