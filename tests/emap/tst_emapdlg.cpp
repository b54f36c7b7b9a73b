/*
 * Runs the map window, CEMapDlg, on a map.info with gaps in it: a repeated map, a map without a
 * picture, hot spots of unknown devices and a dead link. The pictures and map.info are written
 * before a test makes its window, as the window's tree is filled on construction. The tests then
 * choose maps, raise alarms, delete devices and reload, and look at the tree and at the shown
 * scene. Hot spots are found through the XML element they stand for.
 */
#include "emapfixture.h"
#include "modalanswer.h"

#include "data/datamanager.h"
#include "emap/emapdlg.h"
#include "emap/emapeditpage.h"
#include "emap/listwidgetwithdrag.h"
#include "emap/maplabelitem.h"
#include "emap/mapscene.h"
#include "emap/mapview.h"
#include "emap/mylistwidgetitem.h"
#include "../statewait.h"

#include <QTreeWidget>

#include <thread>

#include <tinyxml.h>

namespace {

// Map 1 holds cameras and alarm inputs of Gate (3) and of the nameless
// device 5, a hot spot of a device that does not exist, a link to map 2 and a
// link to a picture that is gone. Map 1 comes twice; map 7 has no picture.
const char kMapInfo[] =
    "<EMAPDATA><GlobalID id=\"2\" /><IMGINFO>"
    "<IMG id=\"1\" name=\"Hall\" image=\"hall.png\" desc=\"\" parentid=\"0\" />"
    "<IMG id=\"2\" name=\"Yard\" image=\"yard.png\" desc=\"\" parentid=\"0\" />"
    "</IMGINFO><MAPINFO>"
    "<SCENE id=\"1\">"
    "<IDEV id=\"3\" channel=\"2\" channelType=\"1\" posx=\"100\" posy=\"120\" />"
    "<IDEV id=\"3\" channel=\"0\" channelType=\"0\" posx=\"200\" posy=\"50\" />"
    "<IDEV id=\"5\" channel=\"0\" channelType=\"0\" posx=\"300\" posy=\"300\" />"
    "<IDEV id=\"5\" channel=\"0\" posx=\"310\" posy=\"310\" />"
    "<IDEV id=\"9\" channel=\"0\" channelType=\"1\" posx=\"50\" posy=\"50\" />"
    "<IDEV channel=\"1\" channelType=\"1\" posx=\"60\" posy=\"60\" />"
    "<IIMG id=\"2\" posx=\"10\" posy=\"20\" />"
    "<IIMG id=\"99\" posx=\"30\" posy=\"40\" />"
    "</SCENE>"
    "<SCENE id=\"1\"><IDEV id=\"3\" channel=\"3\" channelType=\"1\" /></SCENE>"
    "<SCENE id=\"7\" />"
    "<SCENE id=\"2\"><IDEV id=\"3\" channel=\"1\" channelType=\"1\" posx=\"40\" posy=\"40\" /></SCENE>"
    "</MAPINFO></EMAPDATA>";

// Finds the hot spot on a map by its XML element, or gives null when there is no map or no match.
// For a link (IIMG) only the id counts, and channel and type are ignored. Of the two hot spots of
// device 5 on channel 0, type 0 finds the alarm input and type 1 the one without a channelType.
CMapLabelItem *SpotOf(CMapScene *map, const char *name, int id, int channel, int type)
{
    if (!map)
        return nullptr;
    // The qualified name asks for the base class's list of all graphics items, whatever CMapScene
    // itself may call items; those that are no hot spots are skipped by the cast.
    for (QGraphicsItem *g : map->QGraphicsScene::items()) {
        auto *spot = dynamic_cast<CMapLabelItem *>(g);
        if (!spot)
            continue;
        TiXmlElement *e = spot->element();
        // TinyXML leaves the variable as it is when the attribute is missing, so these are the
        // defaults: no id, no channel, and type 1, a camera.
        int v = -1, ch = -1, t = 1;
        if (!e || e->ValueStr() != name || e->QueryIntAttribute("id", &v) != TIXML_SUCCESS || v != id)
            continue;
        e->QueryIntAttribute("channel", &ch);
        e->QueryIntAttribute("channelType", &t);
        if (e->ValueStr() == "IIMG" || (ch == channel && t == type))
            return spot;
    }
    return nullptr;
}

// A null spot counts as not blinking, so a negated check also passes when the spot is gone.
bool Blinking(CMapLabelItem *spot) { return spot && spot->blinkTimerId() != 0; }

} // namespace

class TestEMapDlg : public QObject
{
    Q_OBJECT

    std::unique_ptr<EmapFixture> m_fx;

    QString MapInfoPath() const { return m_fx->mapsFolder() + QStringLiteral("/map.info"); }

private slots:
    // QtTest runs init() and cleanup() around each test function and each data row, so no test
    // sees the devices or the map.info another one changed.
    void init()
    {
        m_fx.reset(new EmapFixture);
        QVERIFY(m_fx->setUp());
        QVERIFY(m_fx->makePicture(QStringLiteral("hall.png"), 800, 600));
        QVERIFY(m_fx->makePicture(QStringLiteral("yard.png"), 400, 300));
        EmapFixture::writeFile(MapInfoPath(), kMapInfo);
    }

    void cleanup()
    {
        // The shared objects are released while their folder still exists; reset() then deletes
        // it.
        m_fx->tearDown();
        m_fx.reset();
    }

    void tree_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("child"); // -1: the map entry itself
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QString>("posx");
        QTest::addColumn<QString>("posy");
        QTest::newRow("map") << 0 << -1 << "Hall" << "SCENE" << QVariant(1) << "" << "";
        // Channels are stored from 0 and shown from 1: channel 2 of Gate reads "Gate:3", and alarm
        // input 0 reads "AlarmChannel1". Without a device name an alarm input shows the address,
        // while a camera shows nothing before the colon.
        QTest::newRow("camera, channel 2") << 0 << 0 << "Gate:3" << "IDEV" << QVariant(3) << "100" << "120";
        QTest::newRow("alarm input 0") << 0 << 1 << "Gate:AlarmChannel1" << "IDEV" << QVariant(3) << "200" << "50";
        QTest::newRow("nameless alarm input") << 0 << 2 << "127.0.0.5:AlarmChannel1" << "IDEV" << QVariant(5) << "300" << "300";
        QTest::newRow("nameless camera, no type") << 0 << 3 << ":1" << "IDEV" << QVariant(5) << "310" << "310";
        QTest::newRow("link") << 0 << 4 << "Yard" << "IIMG" << QVariant(2) << "10" << "20";
        // No language file is loaded, so the text is the bare key. The entry keeps its position
        // but has no id to follow.
        QTest::newRow("link to a gone picture") << 0 << 5 << "Tip.Map source error!" << "IIMG" << QVariant() << "30" << "40";
        QTest::newRow("map without picture") << 1 << -1 << "" << "" << QVariant() << "" << "";
        QTest::newRow("second map") << 2 << -1 << "Yard" << "SCENE" << QVariant(2) << "" << "";
    }

    void tree()
    {
        QFETCH(int, top);
        QFETCH(int, child);
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QVariant, id);
        QFETCH(QString, posx);
        QFETCH(QString, posy);
        CEMapDlg dlg;
        QTreeWidget *tree = dlg.tree();
        // The entries follow the order of the SCENE elements, 1, 7, 2, and not the ids. Map 7 has
        // no picture but keeps its empty entry, so Yard is at index 2.
        QCOMPARE(tree->topLevelItemCount(), 3); // the repeated map gives one entry
        // Map 1 lists eight hot spots; two are dropped and six stay. The camera in the repeated
        // SCENE is not added to them.
        QCOMPARE(tree->topLevelItem(0)->childCount(), 6); // the deleted device and the id-less hot spot give none
        QCOMPARE(tree->topLevelItem(1)->childCount(), 0);
        QTreeWidgetItem *item = child < 0 ? tree->topLevelItem(top) : tree->topLevelItem(top)->child(child);
        QCOMPARE(item->text(0), text);
        QCOMPARE(item->data(0, Qt::UserRole + 1).toString(), kind);
        QCOMPARE(item->data(0, Qt::UserRole + 2), id);
        QCOMPARE(item->data(0, Qt::UserRole + 3).toString(), posx);
        QCOMPARE(item->data(0, Qt::UserRole + 4).toString(), posy);
        // Filling the tree shows no map yet; that takes a choice.
        QVERIFY(!dlg.mapView()->currentScene());
    }

    void choosingFromTheTree()
    {
        CEMapDlg dlg;
        dlg.resize(830, 516);
        QTreeWidget *tree = dlg.tree();
        dlg.onTreeItemClicked(tree->topLevelItem(0));
        QCOMPARE(dlg.mapView()->currentScene()->id(), 1);
        // A click on the map's own entry shows the middle of its picture, half of 800 by 600.
        QCOMPARE(dlg.mapView()->centre(), QPoint(400, 300));
        // A click on a hot spot's entry switches to its map and centres on the spot, here the
        // camera at 40,40 on Yard.
        dlg.onTreeItemClicked(tree->topLevelItem(2)->child(0));
        QCOMPARE(dlg.mapView()->currentScene()->id(), 2);
        const QPointF middle = dlg.mapView()->mapToScene(dlg.mapView()->viewport()->rect().center());
        // The viewport's centre is rounded to whole pixels, hence the tolerance.
        QVERIFY2(qAbs(middle.x() - 40) < 2 && qAbs(middle.y() - 40) < 2, qPrintable(QStringLiteral("%1,%2").arg(middle.x()).arg(middle.y())));
        dlg.onTreeItemClicked(tree->topLevelItem(1)); // no picture: inert
        QCOMPARE(dlg.mapView()->currentScene()->id(), 2);
    }

    void clickingHotSpots()
    {
        CEMapDlg dlg;
        dlg.mapView()->showScene(1);
        CMapScene *hall = dlg.mapView()->currentScene();
        // Neither a camera nor a null item changes the map; only the link further down does.
        dlg.mapItemClicked(SpotOf(hall, "IDEV", 3, 2, 1));
        QCOMPARE(dlg.mapView()->currentScene()->id(), 1);
        dlg.mapItemClicked(nullptr);
        QCOMPARE(dlg.mapView()->currentScene()->id(), 1);
        dlg.mapItemClicked(SpotOf(hall, "IIMG", 2, 0, 0));
        QCOMPARE(dlg.mapView()->currentScene()->id(), 2);
    }

    void alarmsFromAWorkerThread()
    {
        CEMapDlg dlg;
        dlg.mapView()->showScene(1);
        CMapScene *hall = dlg.mapView()->currentScene();
        std::thread([&] {
            // The arguments are device, channel, channel type, and 1 to begin the alarm or 0 to
            // end it.
            dlg.EmitEmapAlarm(3, 2, 1, 1);
            dlg.EmitEmapAlarm(3, 0, 0, 1);
        }).join();
        // The worker has ended by now, but the blinking may begin only once this thread handles
        // its events, so the check waits and does not look just once.
        WAIT_VERIFY(Blinking(SpotOf(hall, "IDEV", 3, 2, 1)) && Blinking(SpotOf(hall, "IDEV", 3, 0, 0)));
        QVERIFY(!Blinking(SpotOf(hall, "IDEV", 5, 0, 0)));
        // Clears a whole device at once, cameras and alarm inputs alike, without naming channels.
        std::thread([&] { dlg.ClearDeviceAlarm(3); }).join();
        WAIT_VERIFY(!Blinking(SpotOf(hall, "IDEV", 3, 2, 1)) && !Blinking(SpotOf(hall, "IDEV", 3, 0, 0)));
        dlg.EmitEmapAlarm(3, 2, 1, 1);
        WAIT_VERIFY(Blinking(SpotOf(hall, "IDEV", 3, 2, 1)));
        dlg.EmitEmapAlarm(3, 2, 1, 0);
        WAIT_VERIFY(!Blinking(SpotOf(hall, "IDEV", 3, 2, 1)));
    }

    void deletingDevicesAndGroups()
    {
        CEMapDlg dlg;
        dlg.mapView()->showScene(1);
        // The device leaves the data manager first and the window is told afterwards, so the
        // window already finds it missing there.
        CDataManager::GetInstance()->DeleteDevice(3);
        dlg.slot_DelDevice(3, 0);
        // Gate had two of the six entries of map 1, so four stay.
        QCOMPARE(dlg.tree()->topLevelItem(0)->childCount(), 4);
        QCOMPARE(dlg.tree()->topLevelItem(2)->childCount(), 0);
        QVERIFY(!SpotOf(dlg.mapView()->currentScene(), "IDEV", 3, 2, 1));
        QVERIFY(SpotOf(dlg.mapView()->currentScene(), "IDEV", 5, 0, 0));
        // Map 2's hot spot of the deleted device goes when that map is shown.
        CDataManager::GetInstance()->DeleteDevice(5);
        // The fixture has only group 0. What must go here are the two entries of device 5, deleted
        // just before.
        dlg.slot_DelGroupOrg(1);
        QCOMPARE(dlg.tree()->topLevelItem(0)->childCount(), 2); // the two links
    }

    void reloadAfterTheEditorSaved()
    {
        CEMapDlg dlg;
        dlg.mapView()->showScene(1);
        dlg.mapView()->centerAt(120, 130);
        // Read back rather than taken as 120,130, so the later comparison holds wherever the view
        // really put its centre.
        const QPoint centre = dlg.mapView()->centre();
        CEMapEditPage page;
        // Page and window live in one thread, so the signal calls onUpdateMap() directly, and the
        // window can be checked without waiting once the save has returned.
        connect(&page, &CEMapEditPage::sig_updateMap, &dlg, &CEMapDlg::onUpdateMap);
        // The slots are called by name through the meta-object. Item 1 of the picture list is
        // Yard, so the clearing below empties map 2 and leaves map 1 alone.
        QMetaObject::invokeMethod(&page, "on_mapSourceList_itemActivated",
                                  Q_ARG(QListWidgetItem *, page.pictureList()->item(1)));
        QVERIFY(QMetaObject::invokeMethod(&page, "on_clearBtn_clicked"));
        QVERIFY(QMetaObject::invokeMethod(&page, "on_saveBtn_clicked"));
        QVERIFY(!page.changed());
        // The reload must bring back the map that was shown, at the same centre.
        QCOMPARE(dlg.mapView()->currentScene()->id(), 1);
        QCOMPARE(dlg.mapView()->centre(), centre);
        QCOMPARE(dlg.tree()->topLevelItemCount(), 3);
        QCOMPARE(dlg.tree()->topLevelItem(2)->childCount(), 0); // map 2 was cleared
        QCOMPARE(dlg.tree()->topLevelItem(0)->childCount(), 6);
    }

    void reloadThatDoesNotParseKeepsTheMaps()
    {
        CEMapDlg dlg;
        dlg.mapView()->showScene(1);
        // The elements are never closed, so TinyXML reports an error. The window must then keep
        // the tree and scene it has, with hot spots whose elements can still be read.
        EmapFixture::writeFile(MapInfoPath(), "<EMAPDATA><MAPINFO>");
        dlg.onUpdateMap();
        QCOMPARE(dlg.tree()->topLevelItemCount(), 3);
        QCOMPARE(dlg.mapView()->currentScene()->id(), 1);
        QVERIFY(SpotOf(dlg.mapView()->currentScene(), "IDEV", 3, 2, 1)->element());
    }

    void reloadLoopForTheSanitizer()
    {
        CEMapDlg dlg;
        // Even rounds show map 1 and odd ones map 2. The alarm is for channel 1 of Gate, whose hot
        // spot is on map 2 only, so the odd rounds reload a map just after one of its own spots
        // got an alarm.
        for (int round = 0; round < 20; ++round) {
            dlg.mapView()->showScene(round % 2 ? 2 : 1);
            dlg.EmitEmapAlarm(3, 1, 1, 1);
            dlg.onUpdateMap();
            QCoreApplication::processEvents();
        }
        QCOMPARE(dlg.tree()->topLevelItemCount(), 3);
    }

    void titleBar()
    {
        CEMapDlg dlg;
        QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Emap.Emap"));
        dlg.setGeometry(50, 60, 700, 500);
        dlg.show();
        // Taken after show(), so that it is the geometry the window really has; un-maximising must
        // restore exactly this.
        const QRect before = dlg.geometry();
        dlg.on_maxBtn_clicked(true);
        QVERIFY(dlg.geometry() != before);
        dlg.on_maxBtn_clicked(false);
        QCOMPARE(dlg.geometry(), before);
        dlg.on_closeBtn_clicked();
        QVERIFY(!dlg.isVisible());
    }
};

// The tests use widgets and pictures on screen, so they need the QApplication this macro makes.
QTEST_MAIN(TestEMapDlg)
#include "tst_emapdlg.moc"
