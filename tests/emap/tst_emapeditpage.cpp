/*
 * Drives the map editing page through its slots and modal dialogs, then checks the picture list,
 * the XML document the page holds and the map.info file on disk. The page reads map.info while it
 * is being built, so a test writes its files first and creates the page afterwards. A slot that
 * opens a modal dialog does not return until the dialog closes, so a ModalAnswer is set up before
 * the call and asked for its count and texts after it. The free functions find elements and hot
 * spots, and give null, 0 or -1 when there is no match.
 */
#include "emapfixture.h"
#include "modalanswer.h"

#include "core/appcontext.h"
#include "emap/editmapsources.h"
#include "emap/emapeditpage.h"
#include "emap/listwidgetwithdrag.h"
#include "emap/maplabelitem.h"
#include "emap/mapscene.h"
#include "emap/mapview.h"
#include "emap/mylistwidgetitem.h"
#include "emap/mymimedata.h"
#include "hub/mdlmessage.h"
#include "data/mydevicelistmodemodel.h"
#include "widgets/myfilterproxymodel.h"
#include "widgets/myfiltertreeview.h"
#include "../statewait.h"

#include <QDateTime>
#include <QtEndian>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>

#include <tinyxml.h>

// Lets the pointer be held in a QVariant, which is how QSignalSpy keeps signal arguments;
// stripRightPressAsksForTheMenu takes it out again with value().
Q_DECLARE_METATYPE(CMyListWidgetItem *)

namespace {

// Two pictures listed; map 10001 holds a camera of Gate, a link to map 10002,
// and a link to a picture that is gone.
const char kMapInfo[] =
    "<EMAPDATA><GlobalID id=\"10002\" /><IMGINFO>"
    "<IMG id=\"10001\" name=\"Hall\" image=\"hall.png\" desc=\"Ground floor\" parentid=\"0\" />"
    "<IMG id=\"10002\" name=\"Yard\" image=\"yard.png\" desc=\"\" parentid=\"0\" />"
    "</IMGINFO><MAPINFO>"
    "<SCENE id=\"10001\"><IDEV id=\"3\" channel=\"2\" channelType=\"1\" posx=\"100\" posy=\"100\" />"
    "<IIMG id=\"10002\" name=\"Yard\" posx=\"10\" posy=\"10\" />"
    "<IIMG id=\"10009\" name=\"Gone\" posx=\"40\" posy=\"40\" /></SCENE>"
    "</MAPINFO></EMAPDATA>";

// Counts direct children only. A null parent gives 0, so a missing section and an empty one look
// the same to the caller.
int CountChildren(TiXmlElement *parent, const char *name)
{
    int n = 0;
    for (TiXmlElement *e = parent ? parent->FirstChildElement(name) : nullptr; e; e = e->NextSiblingElement(name))
        ++n;
    return n;
}

// Looks only directly below the root. A null document or one without a root gives null, which
// CountChildren and IdOf accept.
TiXmlElement *Section(TiXmlDocument *doc, const char *name)
{
    return doc && doc->RootElement() ? doc->RootElement()->FirstChildElement(name) : nullptr;
}

// Returns the first SCENE below MAPINFO whose id equals the given number, or null if the section
// or the scene is missing.
TiXmlElement *Scene(TiXmlDocument *doc, int id)
{
    for (TiXmlElement *e = Section(doc, "MAPINFO") ? Section(doc, "MAPINFO")->FirstChildElement("SCENE") : nullptr; e;
         e = e->NextSiblingElement("SCENE")) {
        int v = 0;
        // An id that is missing or not a number fails the query, so such an element is passed over
        // instead of matching by the starting value 0.
        if (e->QueryIntAttribute("id", &v) == TIXML_SUCCESS && v == id)
            return e;
    }
    return nullptr;
}

// Gives null both for a row outside the list and for an item of another class, since dynamic_cast
// passes a null item through.
CMyListWidgetItem *Entry(CEMapEditPage *page, int row)
{
    return dynamic_cast<CMyListWidgetItem *>(page->pictureList()->item(row));
}

// The -1 stands for no element, no id attribute or an id that is not a number. It differs from
// every id the tests use, so a comparison with a real id fails cleanly.
int IdOf(TiXmlElement *e)
{
    int v = 0;
    return e && e->QueryIntAttribute("id", &v) == TIXML_SUCCESS ? v : -1;
}

// The hot spot of the shown map whose element is of that name and id.
CMapLabelItem *Spot(CEMapEditPage *page, const char *name, int id)
{
    CMapScene *map = page->mapView()->currentScene();
    if (!map)
        return nullptr;
    // The qualified call takes the full item list of the Qt base class, whatever CMapScene itself
    // declares under that name.
    for (QGraphicsItem *g : map->QGraphicsScene::items()) {
        auto *spot = dynamic_cast<CMapLabelItem *>(g);
        // The list may hold items of other classes, and a spot may have no element, so both are
        // tested before the name is read.
        if (spot && spot->element() && spot->element()->ValueStr() == name && IdOf(spot->element()) == id)
            return spot;
    }
    return nullptr;
}

} // namespace

// Qt Test finds the private slots by name. A slot ending in _data supplies rows for the test of
// the same name, and init() and cleanup() run around each row, so no row sees the fixture of the
// one before.
class TestEMapEditPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<EmapFixture> m_fx;
    // Lives as long as the test object, unlike m_fx, so its pictures stay from test to test and
    // one saved under the same name replaces the earlier. The folder is deleted with the object.
    QTemporaryDir m_pick; // where the user picks pictures from

    QString MapInfoPath() const { return m_fx->mapsFolder() + QStringLiteral("/map.info"); }

    // Call this before building the page. The pictures matter as much as the file, because an
    // entry whose image cannot be loaded is not listed, as loadListsLoadablePictures shows.
    void WriteSavedMaps()
    {
        QVERIFY(m_fx->makePicture(QStringLiteral("hall.png"), 800, 600));
        QVERIFY(m_fx->makePicture(QStringLiteral("yard.png"), 400, 300));
        EmapFixture::writeFile(MapInfoPath(), kMapInfo);
    }

    // Returns the full path of the new PNG, or an empty string if it could not be written. It lies
    // outside the maps folder, so adding it makes the page copy it there.
    QString PickablePicture(const QString &name, QColor colour = QColor(200, 30, 30))
    {
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = m_pick.path() + QLatin1Char('/') + name;
        return img.save(path, "PNG") ? path : QString();
    }

    // Runs the add-picture dialog as a user: fills it and presses OK.
    static int AddPicture(CEMapEditPage *page, const QString &path, const QString &name, const QString &desc = QString())
    {
        ModalAnswer dialog("CEditMapSources", [&](QWidget *w) {
            auto *d = static_cast<CEditMapSources *>(w);
            // The path field is disabled for the user, as dialogForm checks, but setText() fills
            // it all the same and so stands in for the file chooser.
            d->pathEdit()->setText(path);
            d->nameEdit()->setText(name);
            d->descriptionEdit()->setPlainText(desc);
            QTest::mouseClick(d->findChild<QAbstractButton *>(QStringLiteral("ok")), Qt::LeftButton);
            return true;
        });
        QMetaObject::invokeMethod(page, "on_newMapSource_clicked");
        // Callers expect 1. A dialog that stays open after OK is handled a second time and gives
        // 2, as in dialogRefusesEmptyFields; 0 means no dialog came up.
        return dialog.Answered();
    }

    static void Activate(CEMapEditPage *page, int row)
    {
        // The argument type is matched as text, so it has to be spelled as in the slot's
        // declaration.
        QMetaObject::invokeMethod(page, "on_mapSourceList_itemActivated", Q_ARG(QListWidgetItem *, page->pictureList()->item(row)));
    }

    // Calling by name reaches private slots too. A renamed slot still compiles here and shows up
    // only as a run-time warning from Qt, so change these strings along with the slot.
    static void Invoke(CEMapEditPage *page, const char *slot) { QMetaObject::invokeMethod(page, slot); }

    // Empties the application's message queue and returns how many messages were in it; a pop that
    // returns 0 has delivered one. Tests also call it just before the step under test, so that
    // only that step's messages are counted.
    static int DrainInbox(QList<MdlMessage> *out = nullptr)
    {
        int n = 0;
        MdlMessage m;
        while (CAppContext::GetInstance()->PopUiMessage(&m) == 0) {
            ++n;
            if (out)
                *out << m;
        }
        return n;
    }

private slots:
    // QSignalSpy needs the type known at run time before it can record itemRclicked, so it is
    // registered once ahead of all tests.
    void initTestCase() { qRegisterMetaType<CMyListWidgetItem *>(); }

    void init()
    {
        m_fx.reset(new EmapFixture);
        QVERIFY(m_fx->setUp());
        QVERIFY(m_pick.isValid());
    }

    void cleanup()
    {
        // The queue is emptied while the fixture is still up, so that messages left by a test are
        // not taken for those of the next.
        DrainInbox();
        m_fx->tearDown();
        m_fx.reset();
    }

    void newUserAddsPictures()
    {
        CEMapEditPage page;
        // Building the page creates no folder; adding the first picture does.
        QVERIFY(!QFileInfo::exists(m_fx->mapsFolder()));
        QCOMPARE(page.pictureList()->count(), 0);
        QVERIFY(page.mapView());
        QVERIFY(!page.mapView()->currentScene());

        QCOMPARE(AddPicture(&page, PickablePicture(QStringLiteral("a.png")), QStringLiteral("Hall")), 1);
        QVERIFY(QFileInfo(m_fx->mapsFolder() + QStringLiteral("/a.png")).isFile());
        QCOMPARE(page.pictureList()->count(), 1);
        CMyListWidgetItem *first = Entry(&page, 0);
        QVERIFY(first && first->m_element);
        QCOMPARE(first->text(), QStringLiteral("Hall"));
        QCOMPARE(first->toolTip(), QString());
        QCOMPARE(first->sizeHint(), QSize(130, 110));
        // The counter starts at 10000 and is raised before use, so the first picture gets 10001.
        // GlobalID and nextId() therefore hold the last id given out, not the one to come.
        QCOMPARE(IdOf(first->m_element), 10001);
        QCOMPARE(QString::fromUtf8(first->m_element->Attribute("image")), QStringLiteral("a.png"));
        QCOMPARE(QString::fromUtf8(first->m_element->Attribute("parentid")), QStringLiteral("0"));
        QCOMPARE(IdOf(Section(page.document(), "GlobalID")), 10001);
        QCOMPARE(page.nextId(), 10001);
        QVERIFY(page.changed());

        // A file of the same name already in the folder is kept as it is.
        QVERIFY(m_fx->makePicture(QStringLiteral("b.png"), 10, 10));
        // The stored b.png is 10 by 10 and the picked one is 64 by 48 and blue, so equal bytes
        // afterwards prove that nothing was copied over it. The picture is still added to the list
        // under the next id, 10002.
        const QByteArray before = EmapFixture::readFile(m_fx->mapsFolder() + QStringLiteral("/b.png"));
        QVERIFY(!before.isEmpty());
        // The name has a letter outside ASCII, so the entry's text also shows that it survives the
        // way through the UTF-8 document.
        QCOMPARE(AddPicture(&page, PickablePicture(QStringLiteral("b.png"), Qt::blue), QStringLiteral("Fl\u00f6r 2"),
                            QStringLiteral("north")),
                 1);
        QCOMPARE(EmapFixture::readFile(m_fx->mapsFolder() + QStringLiteral("/b.png")), before);
        QCOMPARE(page.pictureList()->count(), 2);
        QCOMPARE(IdOf(Entry(&page, 1)->m_element), 10002);
        QCOMPARE(Entry(&page, 1)->text(), QStringLiteral("Fl\u00f6r 2"));
        QCOMPARE(Entry(&page, 1)->toolTip(), QStringLiteral("north"));
        QCOMPARE(IdOf(Section(page.document(), "GlobalID")), 10002);

        // Nothing is written before Save.
        QVERIFY(!QFileInfo::exists(MapInfoPath()));
    }

    void dialogRefusesEmptyFields_data()
    {
        QTest::addColumn<bool>("withPath");
        QTest::addColumn<bool>("withName");
        QTest::addColumn<QString>("tip");
        QTest::newRow("no path") << false << true << QStringLiteral("Tip.The path of picture is empty!");
        QTest::newRow("no name") << true << false << QStringLiteral("Tip.The name of picture is empty!");
        // The path is tested first and the check stops there, so two empty fields still bring up a
        // single tip.
        QTest::newRow("neither") << false << false << QStringLiteral("Tip.The path of picture is empty!");
    }

    void dialogRefusesEmptyFields()
    {
        QFETCH(bool, withPath);
        QFETCH(bool, withName);
        QFETCH(QString, tip);
        CEMapEditPage page;
        const QString path = PickablePicture(QStringLiteral("a.png"));
        ModalAnswer tips("TipsDlg", ModalAnswer::Press("m_OKBtn"));
        // The handler meets the same dialog twice. Step 0 fills it and presses OK, and the tip is
        // answered while that click is still being handled. The next call notes that the dialog
        // stayed open and cancels it, which makes Answered() 2.
        int step = 0;
        bool openAfterTip = false;
        ModalAnswer dialog("CEditMapSources", [&](QWidget *w) {
            auto *d = static_cast<CEditMapSources *>(w);
            if (step++ == 0) {
                d->pathEdit()->setText(withPath ? path : QString());
                d->nameEdit()->setText(withName ? QStringLiteral("Hall") : QString());
                QTest::mouseClick(d->findChild<QAbstractButton *>(QStringLiteral("ok")), Qt::LeftButton);
                return true;
            }
            openAfterTip = d->isVisible();
            QTest::mouseClick(d->findChild<QAbstractButton *>(QStringLiteral("cancel")), Qt::LeftButton);
            return true;
        });
        Invoke(&page, "on_newMapSource_clicked");
        QCOMPARE(tips.Texts(), QStringList{tip});
        QVERIFY(openAfterTip);
        QCOMPARE(dialog.Answered(), 2);
        QCOMPARE(page.pictureList()->count(), 0);
        // A refused dialog uses up no id, so the counter is still at its start value.
        QCOMPARE(page.nextId(), 10000);
        QVERIFY(!page.changed());
        QVERIFY(!QFileInfo::exists(m_fx->mapsFolder() + QStringLiteral("/a.png")));
    }

    void dialogForm()
    {
        CEditMapSources d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(d.size(), QSize(472, 223));
        QVERIFY(!d.pathEdit()->isEnabled());
        // With this policy the field shows no menu of its own on a right click, and the request
        // goes to the parent widget.
        QCOMPARE(d.pathEdit()->contextMenuPolicy(), Qt::NoContextMenu);
        QCOMPARE(d.nameEdit()->contextMenuPolicy(), Qt::NoContextMenu);
        QCOMPARE(d.descriptionEdit()->contextMenuPolicy(), Qt::NoContextMenu);
    }

    void loadListsLoadablePictures()
    {
        WriteSavedMaps();
        // The file still names Yard, but its image is gone, so only Hall is listed.
        QFile::remove(m_fx->mapsFolder() + QStringLiteral("/yard.png"));
        CEMapEditPage page;
        QCOMPARE(page.pictureList()->count(), 1);
        QCOMPARE(Entry(&page, 0)->text(), QStringLiteral("Hall"));
        QCOMPARE(Entry(&page, 0)->toolTip(), QStringLiteral("Ground floor"));
        // The counter comes from GlobalID and not from the listed entries, so the id of the
        // unlisted Yard is not given out again.
        QCOMPARE(page.nextId(), 10002);
        // Only pictures with a SCENE in the file have a scene after loading, and none is shown
        // until an entry is activated.
        QCOMPARE(page.mapView()->sceneIds(), QList<int>{10001});
        QVERIFY(!page.mapView()->currentScene());
        QVERIFY(!page.changed());
    }

    void activatingAppendsTheSceneOnce()
    {
        WriteSavedMaps();
        CEMapEditPage page;
        QCOMPARE(CountChildren(Section(page.document(), "MAPINFO"), "SCENE"), 1);
        Activate(&page, 1); // Yard has no map yet
        QCOMPARE(CountChildren(Section(page.document(), "MAPINFO"), "SCENE"), 2);
        QVERIFY(Scene(page.document(), 10002));
        QCOMPARE(page.mapView()->currentScene()->id(), 10002);
        QCOMPARE(page.mapNameEdit()->text(), QStringLiteral("Yard"));
        // Going to Hall and back has to find the scene made for Yard a moment ago; a second append
        // would make the count 3.
        Activate(&page, 0);
        Activate(&page, 1);
        QCOMPARE(CountChildren(Section(page.document(), "MAPINFO"), "SCENE"), 2);
        QCOMPARE(page.mapView()->currentScene()->id(), 10002);
        QVERIFY(!page.mapNameEdit()->isEnabled());
    }

    // A well-formed file written without some of its sections: the page adds them in the file's order, a new
    // picture is listed and opens as a map, and the next id follows the highest one the file holds.
    void fileWithoutSectionsTakesPictures_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("newId");
        const QByteArray hall = "<IMG id=\"10003\" name=\"Hall\" image=\"hall.png\" desc=\"\" parentid=\"0\" />";
        // The stored counter wins when it is ahead of the pictures: 10005 with an empty list leads
        // to 10006.
        QTest::newRow("no IMGINFO") << QByteArray("<EMAPDATA><GlobalID id=\"10005\" /><MAPINFO /></EMAPDATA>") << 0
                                    << 10006;
        QTest::newRow("no MAPINFO") << "<EMAPDATA><GlobalID id=\"10003\" /><IMGINFO>" + hall + "</IMGINFO></EMAPDATA>"
                                    << 1 << 10004;
        // Without a counter the highest picture id takes its place: Hall has 10003, so the new
        // picture gets 10004.
        QTest::newRow("no GlobalID") << "<EMAPDATA><IMGINFO>" + hall + "</IMGINFO><MAPINFO /></EMAPDATA>" << 1 << 10004;
        QTest::newRow("GlobalID without id") << "<EMAPDATA><GlobalID /><IMGINFO>" + hall + "</IMGINFO></EMAPDATA>" << 1
                                             << 10004;
        // With neither a counter nor pictures the numbering begins as for a new user, at 10001.
        QTest::newRow("root alone") << QByteArray("<EMAPDATA />") << 0 << 10001;
    }
    void fileWithoutSectionsTakesPictures()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, listed);
        QFETCH(int, newId);
        // Hall's image has to exist, or the rows that expect one listed picture would find none.
        QVERIFY(m_fx->makePicture(QStringLiteral("hall.png"), 80, 60));
        EmapFixture::writeFile(MapInfoPath(), file);
        CEMapEditPage page;
        QCOMPARE(page.pictureList()->count(), listed);
        QCOMPARE(AddPicture(&page, PickablePicture(QStringLiteral("a.png")), QStringLiteral("Added")), 1);
        QCOMPARE(page.pictureList()->count(), listed + 1);
        // A new picture goes to the end, so with Hall in row 0 it is found in row 1, which is the
        // old count.
        QCOMPARE(IdOf(Entry(&page, listed)->m_element), newId);
        Activate(&page, listed);
        QVERIFY(page.mapView()->currentScene());
        QCOMPARE(page.mapView()->currentScene()->id(), newId);
        Invoke(&page, "on_saveBtn_clicked");
        QVERIFY(!page.changed());

        TiXmlDocument saved;
        QVERIFY(saved.LoadFile(MapInfoPath().toUtf8().constData()));
        QStringList order;
        // Collecting every child of the root checks the order and also that no section was written
        // twice. In the row without GlobalID, the new one has to go in front of the IMGINFO
        // already there.
        for (TiXmlElement *e = saved.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
            order << QString::fromUtf8(e->Value());
        QCOMPARE(order, (QStringList{"GlobalID", "IMGINFO", "MAPINFO"}));
        QCOMPARE(IdOf(Section(&saved, "GlobalID")), newId);
        QCOMPARE(CountChildren(Section(&saved, "IMGINFO"), "IMG"), listed + 1);
        QVERIFY(Scene(&saved, newId));
        DrainInbox();
    }

    void saveWritesAndTellsTheViewer()
    {
        CEMapEditPage page;
        QSignalSpy updated(&page, &CEMapEditPage::sig_updateMap);
        QCOMPARE(AddPicture(&page, PickablePicture(QStringLiteral("a.png")), QStringLiteral("Hall")), 1);
        Activate(&page, 0);
        DrainInbox();
        // The message carries a time in whole seconds, so it is checked against the clock read
        // before and after the save and not against one exact value.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        Invoke(&page, "on_saveBtn_clicked");
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(updated.count(), 1);
        QVERIFY(!page.changed());

        TiXmlDocument saved;
        QVERIFY(saved.LoadFile(MapInfoPath().toUtf8().constData()));
        QCOMPARE(IdOf(Section(&saved, "GlobalID")), 10001);
        QCOMPARE(CountChildren(Section(&saved, "IMGINFO"), "IMG"), 1);
        QVERIFY(Scene(&saved, 10001));

        QList<MdlMessage> inbox;
        QCOMPARE(DrainInbox(&inbox), 1);
        const MdlMessage &m = inbox.first();
        // Some fields are read as bytes at fixed offsets, so the test pins the memory layout of
        // MdlMessage as well as its values. Moving or resizing a member makes it fail.
        const auto *bytes = reinterpret_cast<const char *>(&m);
        QCOMPARE(m.kind, 2);
        QCOMPARE(m.code, 5);
        QCOMPARE(qFromLittleEndian<qint32>(bytes + 20), 10);
        const qint32 at = qFromLittleEndian<qint32>(bytes + 44);
        QVERIFY(at >= before && at <= after);
        // This constructor reads up to the first zero byte, so the text in the message has to be
        // zero-terminated.
        QCOMPARE(QByteArray(bytes + 56), QByteArray("Tip.Edit emap configure!"));
        QCOMPARE(m.param[6], 0);
        QCOMPARE(m.param[0], 0);
    }

    void saveThatCannotWriteSaysSo()
    {
        CEMapEditPage page; // new user: no maps folder yet
        QCOMPARE(AddPicture(&page, PickablePicture(QStringLiteral("a.png")), QStringLiteral("Hall")), 1);
        // The maps folder turns into a file: nothing can be written there.
        QVERIFY(QDir(m_fx->mapsFolder()).removeRecursively());
        // A plain file under the folder's name blocks both creating the folder and writing
        // map.info below it. Unlike removed write permission, this also works when the tests run
        // as root.
        EmapFixture::writeFile(m_fx->mapsFolder(), "not a folder");
        DrainInbox();
        QSignalSpy updated(&page, &CEMapEditPage::sig_updateMap);
        ModalAnswer tips("TipsDlg", ModalAnswer::Press("m_OKBtn"));
        Invoke(&page, "on_saveBtn_clicked");
        QCOMPARE(tips.Texts(), QStringList{QStringLiteral("Tip.The map setting could not be saved!")});
        // A failed save sends neither signal nor message, and changed() stays true, so the edits
        // remain in the page and can be saved again.
        QCOMPARE(updated.count(), 0);
        QVERIFY(page.changed());
        QCOMPARE(DrainInbox(), 0);
    }

    void unreadableFileIsToldAndKept()
    {
        QDir().mkpath(m_fx->mapsFolder());
        // Both elements are left open, so parsing fails although the file exists.
        EmapFixture::writeFile(MapInfoPath(), "<EMAPDATA><IMGINFO>");
        // Needed before the page is built, because the first tip comes up inside the constructor.
        ModalAnswer tips("TipsDlg", ModalAnswer::Press("m_OKBtn"));
        CEMapEditPage page;
        QCOMPARE(tips.Answered(), 1);
        // The page goes on with an empty document numbered from 10000, while the broken file stays
        // in place until the first save.
        QCOMPARE(IdOf(Section(page.document(), "GlobalID")), 10000);
        Invoke(&page, "on_saveBtn_clicked");
        // Told from the event loop, once the save has let go of everything.
        WAIT_COMPARE(tips.Answered(), 2);
        // The message names the file and the name it is kept under.
        QVERIFY(tips.Texts().at(1).startsWith(QStringLiteral("Tip.A stored file could not be read and was kept as:\n")
                                              + MapInfoPath() + QLatin1Char('\n')));
        // The name the file is kept under is the last line of the message, after the heading and
        // the original path.
        const QString aside = tips.Texts().at(1).section(QLatin1Char('\n'), -1);
        QCOMPARE(EmapFixture::readFile(aside), QByteArray("<EMAPDATA><IMGINFO>"));
        Invoke(&page, "on_saveBtn_clicked");
        QCOMPARE(tips.Answered(), 2);
    }

    void ctrlClickFollowsLinks_data()
    {
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<int>("link");
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<int>("shownAfter");
        QTest::addColumn<int>("tips");
        QTest::addColumn<bool>("linkKept");
        QTest::newRow("plain click on a link") << false << 10002 << QByteArray() << 10001 << 0 << true;
        QTest::newRow("ctrl-click on a link") << true << 10002 << QByteArray() << 10002 << 0 << true;
        // The file has no IMG with id 10009, so following this link brings up the tip. OK removes
        // the link from the map and Cancel keeps it; map 10001 stays shown either way.
        QTest::newRow("removed picture, OK") << true << 10009 << QByteArray("m_OKBtn") << 10001 << 1 << false;
        QTest::newRow("removed picture, Cancel") << true << 10009 << QByteArray("m_CancelBtn") << 10001 << 1 << true;
        // A negative number stands for a camera: -3 means the IDEV with id 3. Ctrl does nothing on
        // it.
        QTest::newRow("ctrl-click on a camera") << true << -3 << QByteArray() << 10001 << 0 << true;
    }

    void ctrlClickFollowsLinks()
    {
        QFETCH(bool, ctrl);
        QFETCH(int, link);
        QFETCH(QByteArray, button);
        QFETCH(int, shownAfter);
        QFETCH(int, tips);
        QFETCH(bool, linkKept);
        WriteSavedMaps();
        CEMapEditPage page;
        Activate(&page, 0);
        QCOMPARE(page.mapView()->currentScene()->id(), 10001);
        CMapLabelItem *spot = link > 0 ? Spot(&page, "IIMG", link) : Spot(&page, "IDEV", -link);
        QVERIFY(spot);
        // The slot receives only the spot, without key modifiers, so the page has to learn of Ctrl
        // from its own key events beforehand.
        if (ctrl)
            QTest::keyPress(&page, Qt::Key_Control);
        // Rows that expect no tip get a button as well, so an unexpected one is closed and counted
        // instead of blocking the run.
        ModalAnswer answer("TipsDlg", ModalAnswer::Press(button.isEmpty() ? "m_OKBtn" : button.constData()));
        QMetaObject::invokeMethod(&page, "mapItemClicked", Q_ARG(void *, static_cast<void *>(spot)));
        QCOMPARE(answer.Answered(), tips);
        if (tips)
            QCOMPARE(answer.Texts().first(), QStringLiteral("Tip.Map source error!"));
        QCOMPARE(page.mapView()->currentScene()->id(), shownAfter);
        // Objects given to deleteLater() wait for an event loop, which does not run in the test
        // body, so they are deleted here before the document is examined.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TiXmlElement *map = Scene(page.document(), 10001);
        int links = 0;
        for (TiXmlElement *e = map->FirstChildElement("IIMG"); e; e = e->NextSiblingElement("IIMG"))
            links += IdOf(e) == link;
        // A camera row expects 0, as no IIMG has a negative id such as -3; for a link the count is
        // 1 while it is kept and 0 once removed.
        QCOMPARE(links, link > 0 && linkKept ? 1 : 0);
        QCOMPARE(page.changed(), !linkKept);
        if (shownAfter == 10002)
            QCOMPARE(page.mapNameEdit()->text(), QStringLiteral("Yard"));
    }

    void keyReleaseEndsCtrl()
    {
        WriteSavedMaps();
        CEMapEditPage page;
        Activate(&page, 0);
        QTest::keyPress(&page, Qt::Key_Control);
        // Releasing some other key ends the Ctrl state too, so the click that follows does not
        // open map 10002.
        QTest::keyRelease(&page, Qt::Key_A);
        QMetaObject::invokeMethod(&page, "mapItemClicked", Q_ARG(void *, static_cast<void *>(Spot(&page, "IIMG", 10002))));
        QCOMPARE(page.mapView()->currentScene()->id(), 10001);
    }

    void removingAPictureKeepsItsFile()
    {
        WriteSavedMaps();
        CEMapEditPage page;
        Activate(&page, 0);
        Activate(&page, 1);
        // Removal works on the current entry, so the row has to be set first.
        page.pictureList()->setCurrentRow(1);
        Invoke(&page, "removeMapSource");
        QCOMPARE(page.pictureList()->count(), 1);
        QCOMPARE(CountChildren(Section(page.document(), "IMGINFO"), "IMG"), 1);
        QVERIFY(!Scene(page.document(), 10002));
        QVERIFY(!page.mapView()->sceneIds().contains(10002));
        QVERIFY(QFileInfo::exists(m_fx->mapsFolder() + QStringLiteral("/yard.png")));
        // Removing a picture does not mark the page as changed, and the leave prompt depends on
        // that mark.
        QVERIFY(!page.changed());
        // The leave prompt does not come up.
        ModalAnswer tips("TipsDlg", ModalAnswer::Press("m_OKBtn"));
        page.onShowWaringMesaage();
        QCOMPARE(tips.Answered(), 0);
        // No current entry: nothing.
        page.pictureList()->setCurrentRow(-1);
        Invoke(&page, "removeMapSource");
        QCOMPARE(page.pictureList()->count(), 1);
    }

    void clearEmptiesTheShownMap()
    {
        WriteSavedMaps();
        CEMapEditPage page;
        Invoke(&page, "on_clearBtn_clicked"); // no map shown
        QVERIFY(!page.changed());
        Activate(&page, 0);
        Invoke(&page, "on_clearBtn_clicked");
        QVERIFY(page.changed());
        // The camera and both links are gone, but the SCENE element itself stays in the document.
        QCOMPARE(Scene(page.document(), 10001)->FirstChildElement(), static_cast<TiXmlElement *>(nullptr));
    }

    void recoverRestoresTheSavedState()
    {
        WriteSavedMaps();
        CEMapEditPage page;
        Invoke(&page, "on_backBtn_clicked"); // no map shown: nothing
        QVERIFY(page.mapView());
        Activate(&page, 0);
        // A QPointer turns null when its object is destroyed, so these two tell whether recovering
        // really frees the old model and view.
        QPointer<CMyDeviceListModeModel> oldModel = page.deviceModel();
        QPointer<CMapView> oldView = page.mapView();
        // Two kinds of change are made, a third picture under id 10003 and an emptied map, so that
        // recovering has to bring back both the list and the scene.
        QCOMPARE(AddPicture(&page, PickablePicture(QStringLiteral("c.png")), QStringLiteral("Roof")), 1);
        Invoke(&page, "on_clearBtn_clicked");
        QVERIFY(page.changed());
        Invoke(&page, "on_backBtn_clicked");
        QVERIFY(!page.changed());
        QVERIFY(!oldModel); // freed, no longer following the store
        QVERIFY(!oldView);
        // The tree outlives the old model, so its filter has to be moved to the new one. The cast
        // gives both sides the same type, which QCOMPARE requires.
        QCOMPARE(page.deviceTree()->filterModel()->sourceModel(), static_cast<QAbstractItemModel *>(page.deviceModel()));
        QCOMPARE(page.pictureList()->count(), 2);
        QCOMPARE(page.nextId(), 10002);
        // The map that was open before recovering is opened again, with the two links read back
        // from the file.
        QCOMPARE(page.mapView()->currentScene()->id(), 10001);
        QCOMPARE(CountChildren(Scene(page.document(), 10001), "IIMG"), 2);
        QCOMPARE(page.mapNameEdit()->text(), QStringLiteral("Hall"));
    }

    void leavePrompt_data()
    {
        QTest::addColumn<bool>("mapShown");
        QTest::addColumn<QByteArray>("button");
        QTest::newRow("map shown, OK saves") << true << QByteArray("m_OKBtn");
        QTest::newRow("map shown, Cancel reloads") << true << QByteArray("m_CancelBtn");
        QTest::newRow("no map, OK saves") << false << QByteArray("m_OKBtn");
        QTest::newRow("no map, Cancel reloads") << false << QByteArray("m_CancelBtn");
    }

    void leavePrompt()
    {
        QFETCH(bool, mapShown);
        QFETCH(QByteArray, button);
        WriteSavedMaps();
        // Kept for the Cancel rows, where the file must stay the same byte for byte.
        const QByteArray saved = EmapFixture::readFile(MapInfoPath());
        CEMapEditPage page;
        if (mapShown)
            Activate(&page, 0);
        QCOMPARE(AddPicture(&page, PickablePicture(QStringLiteral("c.png")), QStringLiteral("Roof")), 1);
        ModalAnswer tips("TipsDlg", ModalAnswer::Press(button.constData()));
        page.onShowWaringMesaage();
        QCOMPARE(tips.Texts(), QStringList{QStringLiteral("Tip.The map setting has changed,do you want to save now?")});
        QVERIFY(!page.changed());
        const bool ok = button == "m_OKBtn";
        // OK keeps Hall, Yard and Roof, with the counter at 10003; Cancel reloads the first two
        // and takes the counter back to 10002.
        QCOMPARE(page.pictureList()->count(), ok ? 3 : 2);
        QCOMPARE(page.nextId(), ok ? 10003 : 10002);
        if (ok)
            QVERIFY(EmapFixture::readFile(MapInfoPath()).contains("Roof"));
        else
            QCOMPARE(EmapFixture::readFile(MapInfoPath()), saved);
        // A later save writes only what is in the page now.
        Invoke(&page, "on_saveBtn_clicked");
        // After Cancel this shows that Roof has left the document too, and not just the list;
        // otherwise this save would write it out.
        QCOMPARE(EmapFixture::readFile(MapInfoPath()).contains("Roof"), ok);
        if (mapShown)
            QCOMPARE(page.mapView()->currentScene()->id(), 10001);
    }

    void deletedDeviceDroppedOnShow()
    {
        WriteSavedMaps();
        // Deleted before the page exists, so the file names a camera that is no longer known.
        CDataManager::GetInstance()->DeleteDevice(3);
        CEMapEditPage page;
        // Loading leaves the stale camera alone. It is dropped when its map is first shown, and
        // that counts as a change, while the links on the map stay.
        QVERIFY(!page.changed());
        Activate(&page, 0);
        QVERIFY(page.changed());
        QCOMPARE(CountChildren(Scene(page.document(), 10001), "IDEV"), 0);
        QCOMPARE(CountChildren(Scene(page.document(), 10001), "IIMG"), 2);
    }

    void stripDragsThePictureId()
    {
        WriteSavedMaps();
        CEMapEditPage page;
        // Without a current entry there is nothing to drag and the result is null.
        QVERIFY(!page.pictureList()->MakeDragData());
        page.pictureList()->setCurrentRow(1);
        // The caller owns the returned data, so it goes straight into a unique_ptr.
        std::unique_ptr<MyMimeData> data(page.pictureList()->MakeDragData());
        QVERIFY(data);
        qint64 id = 0;
        QVERIFY(data->DragItem(MyMimeData::MapPicture, &id));
        QCOMPARE(id, qint64(10002));
        QCOMPARE(data->text(), QStringLiteral("Yard"));
        // The same data refuses another kind, so a drop target can tell a picture from a tree
        // entry.
        QVERIFY(!data->DragItem(MyMimeData::TreeEntry, &id));
    }

    void stripRightPressAsksForTheMenu()
    {
        WriteSavedMaps();
        CEMapEditPage page;
        page.resize(900, 700);
        CListWidgetWithDrag *list = page.pictureList();
        // The page's own menu would wait for a person; only the request is looked at here.
        QObject::disconnect(list, &CListWidgetWithDrag::itemRclicked, &page, nullptr);
        QSignalSpy asked(list, &CListWidgetWithDrag::itemRclicked);
        list->setCurrentRow(-1);
        // Mouse events of an item view arrive at its viewport, so the press is sent there and not
        // to the list. With no current entry it asks for nothing.
        QTest::mousePress(list->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
        QCOMPARE(asked.count(), 0);
        list->setCurrentRow(0);
        QTest::mousePress(list->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.first().first().value<CMyListWidgetItem *>(), Entry(&page, 0));
    }

    void reloadLoopForTheSanitizer()
    {
        WriteSavedMaps();
        CEMapEditPage page;
        // Each round discards changes in both ways, by the recover button and by Cancel in the
        // leave prompt. The repeated freeing and rebuilding gives a memory checker the chance to
        // catch use of an old scene, view or model.
        for (int round = 0; round < 15; ++round) {
            Activate(&page, round % 2);
            Invoke(&page, "on_clearBtn_clicked");
            Invoke(&page, "on_backBtn_clicked");
            // Created anew in each round, so its count starts at 0 and has to be exactly 1 after
            // the prompt.
            ModalAnswer tips("TipsDlg", ModalAnswer::Press("m_CancelBtn"));
            Activate(&page, 0);
            Invoke(&page, "on_clearBtn_clicked");
            page.onShowWaringMesaage();
            QCOMPARE(tips.Answered(), 1);
        }
        // All the clearing was discarded, so both links of map 10001 are still there.
        QCOMPARE(CountChildren(Scene(page.document(), 10001), "IIMG"), 2);
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestEMapEditPage)
#include "tst_emapeditpage.moc"
