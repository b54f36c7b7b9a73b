// The wall view: decoders dropped from the device model's own drag data,
// the decoder map and the data store's decoder set, and TVWall.xml.
#include "data/mydevicelistmodemodel.h"
#include "data/storednotices.h"
#include "tvwall/formresizer.h"
#include "tvwall/gridpanel.h"
#include "tvwall/gridpanelitem.h"
#include "tvwall/mylabel.h"
#include "tvwall/sizehandlerect.h"
#include "tvwall/tvwall.h"
#include "tvwallfixture.h"
#include "../statewait.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>

#include <algorithm>

namespace {

// Returns the marker text <missing> when the file cannot be opened, so a comparison can tell an
// absent file from one that exists but is empty.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Truncates any earlier content and reports a short write as failure. The file closes when f goes
// out of scope, so the bytes are ready for the loader once this returns.
bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Takes its argument by value, so the caller's vector stays as it was. Used where a decoder set
// has more than one member and the test must not depend on the order in which the store returns
// them.
std::vector<int> Sorted(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// The exact bytes at the start of a saved wall. The save tests compare whole files against it, and
// the hand-written input files reuse it as their prologue, so a change in the writer's header has
// to be mirrored here.
const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n";

// Notices are told from the event loop: lets every waiting one be shown.
bool NoticesTold()
{
    // Gives up after 20 seconds and returns false, which the callers turn into a test failure
    // through QVERIFY. With nothing waiting it returns true at once.
    const bool told = QTest::qWaitFor([] { return StoredNotices::Waiting() == 0; }, 20000);
    // One more pass of the event loop after the count reaches zero, so events still queued at that
    // moment are handled before a caller looks at how many questions were asked.
    QCoreApplication::processEvents();
    return told;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each data row of it, so
// every row gets a freshly loaded store, a new model and a new shown wall. Tests act through
// simulated drags, mouse and keys, then check the monitor itself, the wall's decoder map, the
// store's decoder set and the saved file, which must agree with one another.
class TestTVWall : public QObject
{
    Q_OBJECT

    CTvWallFixture m_run;
    // Not owned through this pointer: init() fetches it from LoadStore() and cleanup() gives the
    // instance back with ReleaseInstance(). It must not be used between the two.
    CDataManager *m_dm = nullptr;
    std::unique_ptr<CMyDeviceListModeModel> m_model;
    std::unique_ptr<CTVWall> m_wall;

    // Makes a monitor without mouse input by setting the canvas's rubber band and creating the
    // item from it. The band is cleared afterwards so that it cannot linger into later steps. The
    // result is not checked here, so give it a rectangle that is not empty and overlaps no other
    // monitor.
    CGridPanelItem *Place(const QRect &r)
    {
        m_wall->canvas()->setRubberBand(r);
        CGridPanelItem *item = m_wall->canvas()->createItem(false);
        m_wall->canvas()->setRubberBand(QRect());
        return item;
    }

    // Builds the drag data from the real device model, so the tests cover the same format a user's
    // drag carries. The caller owns the result and holds it in a unique_ptr for as long as events
    // refer to it.
    QMimeData *DragOf(const QStringList &texts)
    {
        QModelIndexList indexes;
        for (const QString &t : texts)
            indexes << FindItemByText(m_model.get(), t);
        return m_model->mimeData(indexes);
    }

    // True only if the monitor accepted the entry and chose the move action; accepting it as a
    // copy counts as a refusal.
    bool Enter(CGridPanelItem *item, const QMimeData *data)
    {
        QDragEnterEvent enter(QPoint(30, 30), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        // Starting from the ignored state means that an accepted event afterwards is the handler's
        // doing.
        enter.ignore();
        QApplication::sendEvent(item, &enter);
        return enter.isAccepted() && enter.dropAction() == Qt::MoveAction;
    }

    // A drop reaches only the widget that accepted the drag's entry, as in a real drag.
    bool Drop(CGridPanelItem *item, const QMimeData *data)
    {
        // The result is dropped on purpose: the drop event is sent even after a refused entry, so
        // tests can check that a refused drag leaves nothing behind.
        Enter(item, data);
        QDropEvent drop(QPointF(30, 30), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QApplication::sendEvent(item, &drop);
        return drop.isAccepted();
    }

    QString Path() const { return m_run.WallFile(); }

private slots:
    void initTestCase()
    {
        m_run.Activate();
    }

    // Brings disk, store and wall to a known start. The files go first, then the store is loaded,
    // and only then are the model and the wall built.
    void init()
    {
        QFile::remove(Path());
        // The pattern also catches the set-aside copies named TVWall.xml.bad-*, which some tests
        // count; a leftover from an earlier row would spoil that count.
        for (const QString &name : QDir(m_run.UserFolder()).entryList({QStringLiteral("TVWall.xml*")}))
            QFile::remove(m_run.UserFolder() + QLatin1Char('/') + name);
        m_dm = CTvWallFixture::LoadStore(m_run.UserFolder());
        // 42 is a marker that none of the walls here contain. If a test finds {42} later, the
        // store's set was not touched; anything else means a load or a save replaced it.
        m_dm->SetDecoders({42});
        m_model.reset(new CMyDeviceListModeModel(ListType4Devices | ListOtherDevices));
        m_wall.reset(new CTVWall);
        m_wall->resize(900, 700);
        m_wall->show();
        // The visibility checks on the frame's grips need a window that is really shown, so wait
        // for it before the test starts.
        QVERIFY(QTest::qWaitForWindowExposed(m_wall.get()));
    }

    // Tears down in the reverse order of init(). The wall goes first, then monitors still waiting
    // for deferred deletion, and only then the model and the store, so no widget outlives the data
    // it was built on.
    void cleanup()
    {
        m_wall.reset();
        RunDeferredDeletes();
        m_model.reset();
        CDataManager::ReleaseInstance();
    }

    // ---- Drops ----

    void cameraRefusedAtDragEnter()
    {
        // Covers three drags: a camera alone, a decoder together with a camera, and a decoder
        // alone. One camera is enough to have the whole mixed drag refused, whatever else it
        // carries.
        CGridPanelItem *item = Place(QRect(20, 20, 81, 61));
        std::unique_ptr<QMimeData> camera(DragOf({QStringLiteral("Cam")}));
        std::unique_ptr<QMimeData> mixed(DragOf({QStringLiteral("Wall seven"), QStringLiteral("Cam")}));
        std::unique_ptr<QMimeData> decoder(DragOf({QStringLiteral("Wall seven")}));
        QVERIFY(!Enter(item, camera.get()));
        QVERIFY(!Enter(item, mixed.get()));
        QVERIFY(Enter(item, decoder.get()));
        QVERIFY(!Drop(item, camera.get())); // not delivered
        // Dropped on the monitor that accepted the entry: refused, nothing changes.
        QDropEvent drop(QPointF(30, 30), Qt::MoveAction, camera.get(), Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QApplication::sendEvent(item, &drop);
        QVERIFY(!drop.isAccepted());
        // Id 0 with the title Monitor is the state of a monitor that has held no decoder. One that
        // has lost its decoder reads No decoder instead, as occupiedDecoder() shows.
        QCOMPARE(item->decoderId(), 0u);
        QCOMPARE(item->title(), QStringLiteral("Monitor"));
        QVERIFY(m_wall->decoderMap().isEmpty());
    }

    void foreignDragDataAddsNothing_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("a number that is no node") << QByteArray("number");
        QTest::newRow("an address inside a node") << QByteArray("inside");
        QTest::newRow("bytes that do not decode") << QByteArray("garbage");
    }

    // Forges drags in the model's own MIME format. The node value inside is just a number that any
    // source could supply, so a value matching no live node must be refused rather than used as a
    // pointer.
    void foreignDragDataAddsNothing()
    {
        QFETCH(QByteArray, payload);
        CGridPanelItem *item = Place(QRect(20, 20, 81, 61));
        // The value a real drag of this decoder would carry. Adding 8 to it gives a number close
        // to a real node that still names none, which a mere plausibility check on the range would
        // let through.
        const qlonglong live = FindItemByText(m_model.get(), QStringLiteral("Wall seven")).data(TreeItemInfoRole).toLongLong();
        QByteArray bytes;
        if (payload == "garbage") {
            // The length is passed explicitly because the literal contains zero bytes; without it
            // the array would end at the first one.
            bytes = QByteArray("\x00\x00\x00\x00\x00\x00\x00\x00\x7f\xff\xff\xff", 12);
        } else {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            QMap<int, QVariant> roles;
            roles.insert(TreeItemInfoRole, payload == "number" ? qlonglong(0x1234567890LL) : live + 8);
            // Row, column, then the role map: the order in which Qt's item models write each item
            // of this format. The stream is therefore well formed, and only the node value in it
            // is wrong.
            out << 0 << 0 << roles;
        }
        QMimeData data;
        data.setData(QStringLiteral("application/x-qabstractitemmodeldatalist"), bytes);
        QVERIFY(!Enter(item, &data));
        // Only the effect counts here, so the result is not checked: the two lines below require
        // that no decoder was entered.
        Drop(item, &data);
        QCOMPARE(item->decoderId(), 0u);
        QVERIFY(m_wall->decoderMap().isEmpty());
    }

    // The second and fourth columns belong together: with login state 2 the monitor takes the
    // store's division and its button works. With state 1 a stored division of 4 is disregarded,
    // giving one screen and a disabled button.
    void decoderDrop_data()
    {
        QTest::addColumn<int>("loginState");
        QTest::addColumn<int>("division");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("buttonEnabled");
        QTest::newRow("logged in, four screens") << 2 << 4 << 4 << true;
        QTest::newRow("logged in, one screen") << 2 << 1 << 1 << true;
        QTest::newRow("not logged in: 0, one screen") << 1 << 4 << 1 << false;
    }

    void decoderDrop()
    {
        QFETCH(int, loginState);
        QFETCH(int, division);
        QFETCH(int, shown);
        QFETCH(bool, buttonEnabled);
        // Login state and division are set before the drop, because the monitor is expected to
        // show them as soon as it has taken the decoder.
        m_dm->SetLoginState(7, loginState);
        m_dm->SetDecoderDivision(7, division);
        CGridPanelItem *item = Place(QRect(20, 20, 81, 61));
        std::unique_ptr<QMimeData> decoder(DragOf({QStringLiteral("Wall seven")}));
        // Set to answer Cancel, so a question asked by mistake would also make the drop fail,
        // besides being counted.
        CTipsAnswer answer("m_CancelBtn");
        QVERIFY(Drop(item, decoder.get()));
        QCOMPARE(answer.Asked(), 0); // a free decoder is not asked about
        QCOMPARE(item->title(), QStringLiteral("Wall seven"));
        QCOMPARE(item->decoderId(), 7u);
        QCOMPARE(item->screenDivision(), shown);
        QCOMPARE(item->divisionButton()->isEnabled(), buttonEnabled);
        QCOMPARE(m_wall->decoderMap().value(7), item);
    }

    void occupiedDecoder_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<bool>("ontoItself");
        QTest::newRow("Cancel changes nothing") << QByteArray("m_CancelBtn") << false;
        QTest::newRow("OK moves it") << QByteArray("m_OKBtn") << false;
        QTest::newRow("OK, back onto its own monitor") << QByteArray("m_OKBtn") << true;
    }

    // Drops decoder 7 on A, then drops it a second time while A still holds it. The second drop
    // asks first, even when the target is A itself, and the answer decides whether the map entry
    // moves.
    void occupiedDecoder()
    {
        QFETCH(QByteArray, button);
        QFETCH(bool, ontoItself);
        m_dm->SetLoginState(7, 2);
        m_dm->SetDecoderDivision(7, 4);
        CGridPanelItem *a = Place(QRect(20, 20, 81, 61));
        CGridPanelItem *b = Place(QRect(200, 20, 81, 61));
        std::unique_ptr<QMimeData> decoder(DragOf({QStringLiteral("Wall seven")}));
        QVERIFY(Drop(a, decoder.get()));
        QCOMPARE(a->decoderId(), 7u);

        CGridPanelItem *target = ontoItself ? a : b;
        // Created after the first drop, so the count covers the second one alone.
        CTipsAnswer answer(button.constData());
        const bool accepted = Drop(target, decoder.get());
        QCOMPARE(answer.Asked(), 1);
        if (button == "m_CancelBtn") {
            QVERIFY(!accepted);
            QCOMPARE(a->decoderId(), 7u);
            QCOMPARE(a->title(), QStringLiteral("Wall seven"));
            QCOMPARE(b->decoderId(), 0u);
            QCOMPARE(b->title(), QStringLiteral("Monitor"));
            QCOMPARE(m_wall->decoderMap().size(), 1);
            QCOMPARE(m_wall->decoderMap().value(7), a);
            return;
        }
        QVERIFY(accepted);
        if (ontoItself) {
            QCOMPARE(a->decoderId(), 7u);
            QCOMPARE(a->title(), QStringLiteral("Wall seven"));
        } else {
            // The monitor that gave its decoder away stays on the wall, with id 0 and a title of
            // its own.
            QCOMPARE(a->title(), QStringLiteral("No decoder"));
            QCOMPARE(a->decoderId(), 0u);
            QCOMPARE(b->title(), QStringLiteral("Wall seven"));
            QCOMPARE(b->decoderId(), 7u);
            QCOMPARE(b->screenDivision(), 4);
        }
        QCOMPARE(m_wall->decoderMap().size(), 1);
        QCOMPARE(m_wall->decoderMap().value(7), target);
        // Saved: A is written with DEVID 0.
        QVERIFY(m_wall->savetoXML(Path()));
        const QByteArray file = ReadAll(Path());
        QCOMPARE(file.count("DEVID=\"7\""), 1);
        // One monitor is empty in both cases: A when the decoder moved to B, and B when it went
        // back onto A.
        QCOMPARE(file.count("DEVID=\"0\""), ontoItself ? 1 : 1);
        // The save replaced the marker set from init() with the wall's decoders. The empty
        // monitor's 0 is not among them.
        QCOMPARE(m_dm->GetDecoders(), std::vector<int>{7});
    }

    // Here the monitor is occupied, not the decoder: dropping 8 on the monitor that holds 7 must
    // remove the entry for 7, or the map would name a monitor that no longer shows it.
    void replacingADecoderFreesTheOldOne()
    {
        CGridPanelItem *a = Place(QRect(20, 20, 81, 61));
        std::unique_ptr<QMimeData> seven(DragOf({QStringLiteral("Wall seven")}));
        std::unique_ptr<QMimeData> eight(DragOf({QStringLiteral("127.0.0.8")}));
        QVERIFY(Drop(a, seven.get()));
        QVERIFY(Drop(a, eight.get()));
        QCOMPARE(a->decoderId(), 8u);
        QCOMPARE(a->title(), QStringLiteral("127.0.0.8"));
        QCOMPARE(m_wall->decoderMap().keys(), QList<uint32_t>{8});
    }

    // ---- Division, messages, modes ----

    void divisionSignalsAndSlotsReachTheMonitors()
    {
        // Stored division 1 with login state 2 gives an enabled button and one screen, so the
        // click below has a change to make: from 1 to 4.
        m_dm->SetLoginState(7, 2);
        m_dm->SetDecoderDivision(7, 1);
        CGridPanelItem *a = Place(QRect(20, 20, 81, 61));
        std::unique_ptr<QMimeData> seven(DragOf({QStringLiteral("Wall seven")}));
        QVERIFY(Drop(a, seven.get()));
        QSignalSpy spy(m_wall.get(), &CTVWall::screenNumChanged);
        QTest::mouseClick(a->divisionButton(), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<ulong>(), ulong(7));
        QCOMPARE(spy.at(0).at(1).toInt(), 4);

        // Puts the store back to 1 while the monitor still shows 4, so the next call can only
        // arrive at 1 by reading the store.
        m_dm->SetDecoderDivision(7, 1);
        m_wall->changeScreenNum(7); // 0: the data store's division
        QCOMPARE(a->screenDivision(), 1);
        m_wall->changeScreenNum(7, 4);
        QCOMPARE(a->screenDivision(), 4);
        // Screen indexes start at 0, so 3 is the last of the four screens that the call before has
        // just set up.
        m_wall->setShowMessage(QStringLiteral("Cam 1"), 7, 3);
        QCOMPARE(a->screen(3)->text(), QStringLiteral("Cam 1"));
        // Still the one signal from the click: a division set through changeScreenNum() is not
        // announced again, so a receiver that answers the signal with that slot does not start a
        // loop.
        QCOMPARE(spy.count(), 1);
    }

    // Switches edit mode off and on again. While it is off the grips are hidden, the close button
    // removes nothing and a press on a screen reports the focused channel.
    void tourMode()
    {
        CGridPanelItem *a = Place(QRect(20, 20, 81, 61));
        QSignalSpy focused(m_wall.get(), &CTVWall::channelFocused);
        for (SizeHandleRect *g : m_wall->canvasFrame()->grips())
            QVERIFY(g->isVisible());
        m_wall->changeEditMode(false);
        for (SizeHandleRect *g : m_wall->canvasFrame()->grips())
            QVERIFY(!g->isVisible());
        QVERIFY(!m_wall->canvas()->editMode());
        // A drag that starts and ends at the same point is a click. In edit mode this same gesture
        // removes the monitor, as removingAMonitorTakesItsDecoderOut() shows.
        Drag(a->closeButton(), QPoint(5, 5), QPoint(5, 5));
        // Run before counting, so a monitor wrongly scheduled for deletion would really be gone by
        // then.
        RunDeferredDeletes();
        QCOMPARE(m_wall->canvas()->itemRegions().size(), 1);
        SendMouse(a->screen(0), QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton,
                  Qt::LeftButton);
        QCOMPARE(focused.count(), 1);
        m_wall->changeEditMode(true);
        for (SizeHandleRect *g : m_wall->canvasFrame()->grips())
            QVERIFY(g->isVisible());
    }

    // ---- Removal ----

    void removingAMonitorTakesItsDecoderOut_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << "close";
        QTest::newRow("Delete key") << "delete";
    }

    // Both ways of removing a monitor must have the same result: the map entry goes at once, the
    // widget goes with the deferred deletes, and the store's set follows at the next save.
    void removingAMonitorTakesItsDecoderOut()
    {
        QFETCH(QString, how);
        CGridPanelItem *a = Place(QRect(20, 20, 81, 61));
        CGridPanelItem *b = Place(QRect(200, 20, 81, 61));
        std::unique_ptr<QMimeData> seven(DragOf({QStringLiteral("Wall seven")}));
        std::unique_ptr<QMimeData> eight(DragOf({QStringLiteral("127.0.0.8")}));
        QVERIFY(Drop(a, seven.get()));
        QVERIFY(Drop(b, eight.get()));
        QVERIFY(m_wall->savetoXML(Path()));
        QCOMPARE(Sorted(m_dm->GetDecoders()), (std::vector<int>{7, 8}));
        if (how == QLatin1String("close"))
            Drag(a->closeButton(), QPoint(5, 5), QPoint(5, 5));
        else
            SendKeyRelease(a, Qt::Key_Delete);
        // Checked before the deferred deletes run: the entry has to leave the map right away,
        // since otherwise it would point at a monitor about to be destroyed.
        QCOMPARE(m_wall->decoderMap().keys(), QList<uint32_t>{8});
        RunDeferredDeletes();
        QVERIFY(m_wall->savetoXML(Path()));
        QCOMPARE(m_dm->GetDecoders(), std::vector<int>{8});
        QVERIFY(!ReadAll(Path()).contains("DEVID=\"7\""));
        // The decoder is free again: dropped elsewhere without a question.
        CTipsAnswer answer("m_CancelBtn");
        // B holds 8 at this point. Replacing it raises no question, because only a dropped decoder
        // that is already on the wall does.
        QVERIFY(Drop(b, seven.get()));
        QCOMPARE(answer.Asked(), 0);
        QCOMPARE(b->decoderId(), 7u);
    }

    void removingOneOfTwoMonitorsOfADecoderKeepsTheOther()
    {
        // A repeated DEVID shows the decoder twice; the map keeps the second.
        QVERIFY(WriteAll(Path(), kHead + "<TVWALL WIDTH=\"800\" HEIGHT=\"600\">\n"
                                         "<MONITOR INDEX=\"0\" LEFT=\"20\" TOP=\"20\" WIDTH=\"81\" HEIGHT=\"61\" SCRN=\"1\" DEVID=\"7\" />\n"
                                         "<MONITOR INDEX=\"1\" LEFT=\"200\" TOP=\"20\" WIDTH=\"81\" HEIGHT=\"61\" SCRN=\"1\" DEVID=\"7\" />\n"
                                         "</TVWALL>\n"));
        QCOMPARE(m_wall->loadFromXML(Path()), 0);
        const auto monitors = m_wall->canvas()->itemRegions().keys();
        QCOMPARE(monitors.size(), 2);
        CGridPanelItem *second = m_wall->decoderMap().value(7);
        // The monitors are keyed by pointer, so their order says nothing about which was read
        // first. The one the map does not name is the first.
        CGridPanelItem *first = monitors.at(0) == second ? monitors.at(1) : monitors.at(0);
        QCOMPARE(first->decoderId(), 7u);
        SendKeyRelease(first, Qt::Key_Delete);
        RunDeferredDeletes();
        QCOMPARE(m_wall->decoderMap().value(7), second); // not the freed monitor's entry to erase
        QVERIFY(m_wall->savetoXML(Path()));
        QCOMPARE(m_dm->GetDecoders(), std::vector<int>{7});
        // A later drop of 7 asks and frees the monitor that is still there.
        CGridPanelItem *c = Place(QRect(20, 200, 81, 61));
        std::unique_ptr<QMimeData> seven(DragOf({QStringLiteral("Wall seven")}));
        CTipsAnswer answer("m_OKBtn");
        QVERIFY(Drop(c, seven.get()));
        QCOMPARE(answer.Asked(), 1);
        // Confirms that the map entry kept above is still of use: the question and the freeing
        // both find their monitor through it.
        QCOMPARE(second->decoderId(), 0u);
        QCOMPARE(c->decoderId(), 7u);
    }

    // The QPointers turn null when their monitors are destroyed, so the test can check the
    // deletion without touching freed memory.
    void deletingAWallThatHoldsMonitors()
    {
        QPointer<CGridPanelItem> a = Place(QRect(20, 20, 81, 61));
        QPointer<CGridPanelItem> b = Place(QRect(200, 20, 81, 61));
        std::unique_ptr<QMimeData> seven(DragOf({QStringLiteral("Wall seven")}));
        QVERIFY(Drop(a, seven.get()));
        SendKeyRelease(a, Qt::Key_Delete); // one still waiting for its deferred deletion
        m_wall.reset();
        RunDeferredDeletes();
        // Both monitors went with the wall, the one that waited included, and nothing of them is left.
        QVERIFY(a.isNull());
        QVERIFY(b.isNull());
        // Searches all widgets of the application, which would also find a monitor that lost its
        // parent and now belongs to nobody.
        for (QWidget *w : QApplication::allWidgets())
            QVERIFY2(!qobject_cast<CGridPanelItem *>(w), "a monitor outlived its wall");
        // Taking the view down writes nothing: no file, and the store keeps its decoder set.
        QCOMPARE(ReadAll(Path()), QByteArray("<missing>"));
        QCOMPARE(m_dm->GetDecoders(), std::vector<int>{42});
    }

    // ---- TVWall.xml ----

    void newWallSavesAnEmptyWall()
    {
        QVERIFY(m_wall->savetoXML(Path()));
        QCOMPARE(ReadAll(Path()), kHead + "<TVWALL WIDTH=\"800\" HEIGHT=\"600\" />\n");
        QVERIFY(m_dm->GetDecoders().empty()); // the set is replaced, even by an empty one
        // A save that cannot write returns false, both for an empty path and for a folder that
        // does not exist.
        QVERIFY(!m_wall->savetoXML(QString()));
        QVERIFY(!m_wall->savetoXML(m_run.UserFolder() + QStringLiteral("/no/such/folder/TVWall.xml")));
    }

    void exampleMonitorRoundTrip_data()
    {
        QTest::addColumn<int>("loginState");
        QTest::addColumn<int>("readDivision");
        QTest::newRow("logged in: 4") << 2 << 4;
        QTest::newRow("not logged in: 0") << 0 << 1;
    }

    // Saves one monitor, compares the file byte for byte, then reads it into a new wall. The login
    // state differs between rows only for the reading, so the saved file is the same in both.
    void exampleMonitorRoundTrip()
    {
        QFETCH(int, loginState);
        QFETCH(int, readDivision);
        // With cells of 20 pixels the drag runs from the cell starting at (20,20) to the one
        // starting at (100,80). A rectangle that includes both corner points is 100-20+1 = 81 wide
        // and 80-20+1 = 61 high, the size expected in the file.
        Drag(m_wall->canvas(), QPoint(30, 30), QPoint(110, 90)); // cells (1,1) to (5,4)
        CGridPanelItem *item = m_wall->canvas()->itemRegions().firstKey();
        m_dm->SetLoginState(7, 2);
        m_dm->SetDecoderDivision(7, 4);
        std::unique_ptr<QMimeData> seven(DragOf({QStringLiteral("Wall seven")}));
        QVERIFY(Drop(item, seven.get()));
        QCOMPARE(item->screenDivision(), 4);
        QVERIFY(m_wall->savetoXML(Path()));
        QCOMPARE(ReadAll(Path()), kHead + "<TVWALL WIDTH=\"800\" HEIGHT=\"600\">\n"
                                          "    <MONITOR INDEX=\"0\" LEFT=\"20\" TOP=\"20\" WIDTH=\"81\" HEIGHT=\"61\" SCRN=\"4\" DEVID=\"7\" />\n"
                                          "</TVWALL>\n");

        m_wall.reset(new CTVWall);
        // Emptied so that the final {7} has to come from the load, not from the save before it.
        m_dm->SetDecoders({});
        m_dm->SetLoginState(7, loginState);
        QCOMPARE(m_wall->loadFromXML(Path()), 0);
        QCOMPARE(m_wall->canvas()->itemRegions().size(), 1);
        CGridPanelItem *read = m_wall->canvas()->itemRegions().firstKey();
        QCOMPARE(read->geometry(), QRect(20, 20, 81, 61));
        QCOMPARE(read->decoderId(), 7u);
        QCOMPARE(read->title(), QStringLiteral("Wall seven"));
        // The file says SCRN 4 in both rows, yet the monitor shows 1 when the decoder is not
        // logged in.
        QCOMPARE(read->screenDivision(), readDivision);
        QCOMPARE(read->divisionButton()->isEnabled(), loginState == 2);
        QCOMPARE(m_dm->GetDecoders(), std::vector<int>{7});
    }

    // Each row gives a file, the result code, the frame size, the map and the store's set.
    // Together they fix how far a load gets before it stops and what it leaves behind.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("result");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QString>("monitors"); // "id@x,y" in the map's order of ids
        QTest::addColumn<std::vector<int>>("decoders");
        const QByteArray m1 = "<MONITOR LEFT=\"20\" TOP=\"20\" WIDTH=\"81\" HEIGHT=\"61\" DEVID=\"7\" />";
        const QByteArray m2 = "<MONITOR LEFT=\"200\" TOP=\"20\" WIDTH=\"81\" HEIGHT=\"61\" DEVID=\"8\" />";
        const std::vector<int> untouched{42};
        QTest::newRow("two monitors") << kHead + "<TVWALL WIDTH=\"640\" HEIGHT=\"480\">" + m1 + m2 + "</TVWALL>" << 0
                                      << QSize(640, 480) << "7@20,20 8@200,20" << std::vector<int>{7, 8};
        // A file that parses always hands the wall's map, even an empty one, to the data store.
        QTest::newRow("no TVWALL: -1") << kHead + "<WALL WIDTH=\"640\" HEIGHT=\"480\">" + m1 + "</WALL>" << -1
                                       << QSize(800, 600) << "" << std::vector<int>{};
        // The frame keeps its default 800 by 600: a width without a height is not applied on its
        // own.
        QTest::newRow("no HEIGHT: -401") << kHead + "<TVWALL WIDTH=\"640\">" + m1 + "</TVWALL>" << -401
                                         << QSize(800, 600) << "" << std::vector<int>{};
        // Reading stops at the faulty element, so the well-formed monitor 8 after it is not
        // created, while the frame size and monitor 7 from before it remain.
        QTest::newRow("a MONITOR without DEVID: -401, the ones before stay")
            << kHead + "<TVWALL WIDTH=\"640\" HEIGHT=\"480\">" + m1
                   + "<MONITOR LEFT=\"200\" TOP=\"20\" WIDTH=\"81\" HEIGHT=\"61\" />" + m2 + "</TVWALL>"
            << -401 << QSize(640, 480) << "7@20,20" << std::vector<int>{7};
        // The second rectangle starts at (60,40), inside the first, which spans 20 to 100 across
        // and 20 to 80 down. It is left out without an error, and the monitor after it is still
        // read.
        QTest::newRow("an overlapping MONITOR is skipped")
            << kHead + "<TVWALL WIDTH=\"640\" HEIGHT=\"480\">" + m1
                   + "<MONITOR LEFT=\"60\" TOP=\"40\" WIDTH=\"81\" HEIGHT=\"61\" DEVID=\"9\" />" + m2 + "</TVWALL>"
            << 0 << QSize(640, 480) << "7@20,20 8@200,20" << std::vector<int>{7, 8};
        QTest::newRow("a repeated DEVID keeps the second")
            << kHead + "<TVWALL WIDTH=\"640\" HEIGHT=\"480\">" + m1
                   + "<MONITOR LEFT=\"200\" TOP=\"200\" WIDTH=\"81\" HEIGHT=\"61\" DEVID=\"7\" />" + "</TVWALL>"
            << 0 << QSize(640, 480) << "7@200,200" << std::vector<int>{7};
        // The monitor is created and mapped under 0, but the set handed to the store is empty,
        // since 0 stands for no decoder.
        QTest::newRow("a DEVID naming no device is entered under 0")
            << kHead + "<TVWALL WIDTH=\"640\" HEIGHT=\"480\">"
                   + "<MONITOR LEFT=\"20\" TOP=\"20\" WIDTH=\"81\" HEIGHT=\"61\" DEVID=\"99\" />" + "</TVWALL>"
            << 0 << QSize(640, 480) << "0@20,20" << std::vector<int>{};
        QTest::newRow("an empty rectangle makes no monitor")
            << kHead + "<TVWALL WIDTH=\"640\" HEIGHT=\"480\">"
                   + "<MONITOR LEFT=\"20\" TOP=\"20\" WIDTH=\"0\" HEIGHT=\"61\" DEVID=\"7\" />" + m2 + "</TVWALL>"
            << 0 << QSize(640, 480) << "8@200,20" << std::vector<int>{8};
        // A file that does not parse is given up before anything is applied: the frame keeps its
        // size and the store still holds the marker 42.
        QTest::newRow("not well-formed") << kHead + "<TVWALL WIDTH=\"640\"" << -102 << QSize(800, 600) << ""
                                         << untouched;
    }

    void reading()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, result);
        QFETCH(QSize, frame);
        QFETCH(QString, monitors);
        QFETCH(std::vector<int>, decoders);
        QVERIFY(WriteAll(Path(), file));
        QCOMPARE(m_wall->loadFromXML(Path()), result);
        QCOMPARE(m_wall->canvasFrame()->size(), frame);
        QStringList seen;
        const auto &map = m_wall->decoderMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            QCOMPARE(it.value()->decoderId(), it.key()); // each monitor under the id it holds
            // For example, decoder 7 on a monitor at (20,20) gives 7@20,20. The map iterates in
            // ascending order of ids, so the joined text is the same on every run.
            seen << QStringLiteral("%1@%2,%3").arg(it.key()).arg(it.value()->x()).arg(it.value()->y());
        }
        QCOMPARE(seen.join(QLatin1Char(' ')), monitors);
        QCOMPARE(Sorted(m_dm->GetDecoders()), decoders);
        // Loading must leave no rubber band behind on the canvas.
        QCOMPARE(m_wall->canvas()->rubberBand(), QRect());
    }

    // In the expected text a plus means the division button is enabled. For instance, 4+ is a
    // logged-in decoder with four screens, and 1- a monitor with one screen and a disabled button.
    void divisionsComeFromTheDecoders_data()
    {
        QTest::addColumn<QList<int>>("devIds");    // one monitor each, left to right
        QTest::addColumn<QString>("divisions"); // per monitor: division and whether it can be changed
        QTest::newRow("two decoders") << QList<int>{7, 8} << "4+ 1+";
        QTest::newRow("one decoder on two monitors") << QList<int>{7, 8, 7} << "4+ 1+ 4+";
        QTest::newRow("no decoder and an unknown one") << QList<int>{0, 7, 99, 0} << "1- 4+ 1- 1-";
        QTest::newRow("a camera") << QList<int>{9, 7} << "1- 4+";
    }

    // Each monitor read takes the division its decoder has in the data store, not SCRN.
    void divisionsComeFromTheDecoders()
    {
        QFETCH(QList<int>, devIds);
        QFETCH(QString, divisions);
        m_dm->SetLoginState(7, 2);
        m_dm->SetDecoderDivision(7, 4);
        m_dm->SetLoginState(8, 2);
        m_dm->SetDecoderDivision(8, 1);
        // Device 9 is the camera. It gets a stored division of 4 so that its expected 1- shows
        // that the value is not used for a device that is no decoder.
        m_dm->SetDecoderDivision(9, 4);
        QByteArray file = kHead + "<TVWALL WIDTH=\"800\" HEIGHT=\"600\">";
        // Monitors stand 100 pixels apart and are 81 wide, so they do not overlap and none is
        // skipped. SCRN is 4 throughout, so a monitor that shows 1 cannot have taken it from the
        // file.
        for (int i = 0; i < devIds.size(); ++i)
            file += QStringLiteral("<MONITOR LEFT=\"%1\" TOP=\"20\" WIDTH=\"81\" HEIGHT=\"61\" SCRN=\"4\" DEVID=\"%2\" />")
                        .arg(20 + 100 * i)
                        .arg(devIds[i])
                        .toUtf8();
        QVERIFY(WriteAll(Path(), file + "</TVWALL>"));
        QCOMPARE(m_wall->loadFromXML(Path()), 0);
        QList<CGridPanelItem *> monitors = m_wall->canvas()->itemRegions().keys();
        // Sorted by position to match the order of the ids in the row, as the keys themselves come
        // in pointer order.
        std::sort(monitors.begin(), monitors.end(), [](CGridPanelItem *a, CGridPanelItem *b) { return a->x() < b->x(); });
        QStringList seen;
        for (CGridPanelItem *m : monitors)
            seen << QStringLiteral("%1%2").arg(m->screenDivision()).arg(m->divisionButton()->isEnabled() ? '+' : '-');
        QCOMPARE(seen.join(QLatin1Char(' ')), divisions);
    }

    // A wall of 2,000 monitors loads in time that grows with the monitors, not with their square (that took
    // minutes at 4,000 on the GUI thread, a quarter of that at 2,000). Each monitor is a set of real widgets, so
    // the load is measured against making the same widgets in the same run: a load that does more than a little
    // per monitor besides takes many times that, however busy the machine.
    void largeWallLoadsInTime()
    {
        m_dm->SetLoginState(7, 2);
        m_dm->SetDecoderDivision(7, 4);
        const int columns = 50, rows = 40;
        // Lays the monitors edge to edge without overlap. Monitor 53, for instance, is in column 3
        // of row 1 and starts at (120,40).
        auto cell = [columns](int i) { return QRect(40 * (i % columns), 40 * (i / columns), 40, 40); };
        QByteArray file = kHead + "<TVWALL WIDTH=\"2000\" HEIGHT=\"1600\">";
        for (int i = 0; i < columns * rows; ++i)
            file += QStringLiteral("<MONITOR LEFT=\"%1\" TOP=\"%2\" WIDTH=\"40\" HEIGHT=\"40\" DEVID=\"%3\" />")
                        .arg(cell(i).left())
                        .arg(cell(i).top())
                        .arg(i % 100 == 0 ? 7 : 0)
                        .toUtf8();
        QVERIFY(WriteAll(Path(), file + "</TVWALL>"));

        // As the decoder page does while it is being built: the wall is not shown yet.
        m_wall.reset(new CTVWall);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(m_wall->loadFromXML(Path()), 0);
        const qint64 loadMs = timer.elapsed();
        // What the page's event loop would do next; deleting thousands of widgets with their events still
        // queued takes Qt far longer than handling them.
        QCoreApplication::sendPostedEvents();
        qint64 widgetsMs = 0;
        {
            // The scratch wall lives only in this block, so its widgets are destroyed before the
            // results are checked. The timer is read before their queued events are sent, as it
            // was for the load.
            CTVWall scratch;
            timer.start();
            for (int i = 0; i < columns * rows; ++i) {
                auto *monitor = new CGridPanelItem(scratch.canvas(), nullptr);
                monitor->setGeometry(cell(i));
                monitor->setEditable(true);
                monitor->show();
            }
            widgetsMs = timer.elapsed();
            QCoreApplication::sendPostedEvents();
        }
        qInfo() << columns * rows << "monitors: widgets made in" << widgetsMs << "ms, loaded in" << loadMs << "ms";
        // The factor allows for the load's own work per monitor, and the fixed 2000 ms keeps a
        // very fast widget run from making the limit too tight. If the widgets take 500 ms, the
        // load may take just under 3500 ms.
        QVERIFY2(loadMs < 3 * widgetsMs + 2000,
                 qPrintable(QStringLiteral("%1 ms, widgets %2 ms").arg(loadMs).arg(widgetsMs)));
        QCOMPARE(m_wall->canvas()->itemRegions().size(), columns * rows);
        int fourScreens = 0;
        for (CGridPanelItem *m : m_wall->canvas()->itemRegions().keys())
            fourScreens += m->screenDivision() == 4 ? 1 : 0;
        // Every hundredth monitor names decoder 7, so 2000 / 100 = 20 of them show four screens,
        // although the map can hold only one monitor for that id.
        QCOMPARE(fourScreens, columns * rows / 100);
    }

    void unreadableFileIsSetAsideOnce_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("not well-formed") << QByteArray("<TVWALL WIDTH=\"640\"");
        QTest::newRow("no TVWALL") << kHead + "<WALL />";
        // Well-formed but extremely deep, so a reader that recursed once per level without a limit
        // could run out of stack. The load has to return an error instead.
        QTest::newRow("nested 100000 deep")
            << kHead + "<TVWALL WIDTH=\"640\" HEIGHT=\"480\">" + QByteArray("<MONITOR>").repeated(100000)
                   + QByteArray("</MONITOR>").repeated(100000) + "</TVWALL>";
        QTest::newRow("a missing attribute")
            << kHead + "<TVWALL WIDTH=\"640\" HEIGHT=\"480\"><MONITOR LEFT=\"20\" TOP=\"20\" WIDTH=\"81\" HEIGHT=\"61\" />"
                       "</TVWALL>";
    }

    // After a failed load the first save moves the old file aside, tells the user once and writes
    // a new one. The second save must do neither again, because the file on disk is by then the
    // wall's own.
    void unreadableFileIsSetAsideOnce()
    {
        QFETCH(QByteArray, file);
        QVERIFY(WriteAll(Path(), file));
        QVERIFY(m_wall->loadFromXML(Path()) != 0);
        {
            CTipsAnswer answer("m_OKBtn");
            QVERIFY(m_wall->savetoXML(Path()));
            // Told from the event loop, once the save has let go of everything.
            WAIT_COMPARE(answer.Asked(), 1);
        }
        // Taking the path also clears it, which is why the last line of the test finds it empty.
        const QString aside = m_wall->takeSetAsidePath();
        QVERIFY2(aside.startsWith(Path() + QStringLiteral(".bad-")), qPrintable(aside));
        QCOMPARE(ReadAll(aside), file);
        QVERIFY(ReadAll(Path()).contains("<TVWALL"));
        {
            CTipsAnswer answer("m_OKBtn");
            QVERIFY(m_wall->savetoXML(Path()));
            // Waits until no notice is left before counting; a zero read straight after the save
            // could simply be too early.
            QVERIFY(NoticesTold());
            QCOMPARE(answer.Asked(), 0);
        }
        QCOMPARE(QDir(m_run.UserFolder()).entryList({QStringLiteral("TVWall.xml.bad-*")}).size(), 1);
        QVERIFY(m_wall->takeSetAsidePath().isEmpty());
    }

    void missingOrEmptyFileIsSimplyWritten_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("missing") << false;
        QTest::newRow("empty") << true;
    }

    void missingOrEmptyFileIsSimplyWritten()
    {
        QFETCH(bool, empty);
        if (empty)
            QVERIFY(WriteAll(Path(), QByteArray()));
        // Missing and empty files give the same code as a file that is not well-formed, yet the
        // save below neither sets a copy aside nor tells the user, as there is no content to lose.
        QCOMPARE(m_wall->loadFromXML(Path()), -102);
        QCOMPARE(m_dm->GetDecoders(), std::vector<int>{42}); // not read: the set stays
        CTipsAnswer answer("m_OKBtn");
        QVERIFY(m_wall->savetoXML(Path()));
        QVERIFY(NoticesTold());
        QCOMPARE(answer.Asked(), 0);
        QCOMPARE(QDir(m_run.UserFolder()).entryList({QStringLiteral("TVWall.xml.bad-*")}).size(), 0);
        // An empty path has its own result, 1, which sets it apart from the negative codes for
        // files that could not be read.
        QCOMPARE(m_wall->loadFromXML(QString()), 1);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTVWall)
#include "tst_tvwall.moc"
