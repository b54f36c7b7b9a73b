/*
 * Plays the decoder's side of the page's conversation: a test writes a record straight into the
 * page's memory block, calls the slot a controller would signal, and then looks at the widgets,
 * the block and the requests posted. Typically Record() or Put() fills output 2, FocusAndAnswer()
 * selects that output and has the page show it, and a click or a drop then changes it. The record
 * must be filled before the answer slot runs, because that is when the page reads it. The device
 * store, the posters and the page are set up again before each test.
 */
#include "tvwallfixture.h"

#include "modalanswer.h"

#include "core/appcontext.h"
#include "data/mydevicelistmodemodel.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "tvwall/decoderblock.h"
#include "tvwall/gridpanel.h"
#include "tvwall/gridpanelitem.h"
#include "tvwall/mylabel.h"
#include "tvwall/mytreeforchtour.h"
#include "tvwall/tvwall.h"
#include "tvwall/tvwalloption.h"
#include "tvwall/tvwallpage.h"
#include "../statewait.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>

using namespace decoderblock;

// The decoder page, its option pane and tour list, and the remote-channel form, without a device: the page's
// requests are caught at the configuration controller, and answers are handed to its slots as the controller's
// signals would.
namespace {

// Decoder 7 "Wall seven" (logged in by the tests that need it), decoder 8, camera 9 (one channel) and camera 10
// "Sixteen" at 127.0.0.10:8000 with 16 channels.
const char *const kData =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"20\" />\n<DeviceInfo>\n"
    "    <Device ID=\"7\" bIp=\"0\" MAC=\"\" DevName=\"Wall seven\" Adress=\"127.0.0.7\" Port=\"8000\" UserName=\"u\" "
    "PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"4\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"4\" OrgID=\"0\" />\n"
    "    <Device ID=\"8\" bIp=\"0\" MAC=\"\" DevName=\"\" Adress=\"127.0.0.8\" Port=\"8000\" UserName=\"u\" "
    "PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"4\" OrgID=\"0\" />\n"
    "    <Device ID=\"9\" bIp=\"0\" MAC=\"\" DevName=\"Cam\" Adress=\"127.0.0.9\" Port=\"8000\" UserName=\"viewer\" "
    "PassWord=\"pw\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"0\" />\n"
    "    <Device ID=\"10\" bIp=\"0\" MAC=\"\" DevName=\"Sixteen\" Adress=\"127.0.0.10\" Port=\"8000\" UserName=\"u\" "
    "PassWord=\"\" TotalChannel=\"16\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"0\" />\n"
    "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n</OrgInfo>\n";

// One tour entry as a test wants it in the block. The defaults give an entry in use with the rest
// zero or empty, so a test sets just the fields it is about. The channel counts from 0, one less
// than the number shown.
struct EntryData
{
    int enable = 1;
    QByteArray name;
    QByteArray address;
    int port = 0;
    int type = 0;
    int channel = 0;
    int stream = 0;
    int transport = 0;
    int presetOn = 0;
    int preset = 0;
    QByteArray user;
    QByteArray password;
};

} // namespace

Q_DECLARE_METATYPE(EntryData)

class TestTVWallPage : public QObject
{
    Q_OBJECT

    CTvWallFixture m_run;
    // Set by init() from LoadDeviceStore(); the tests use it to mark decoder 7 as logged in.
    CDataManager *m_dm = nullptr;
    std::unique_ptr<CTVWallPage> m_page;
    // Requests of both controllers in the order posted. Nothing answers them, so a test that needs
    // an answer calls the page's slot itself.
    QList<MdlMessage> m_posted;

    // Start of an output's record in the page's own block. Four bytes come before the first
    // record, so output 2 begins at 4 + 2 * RecordSize. Writing here takes the place of the
    // decoder's answer, and reading here shows what an apply would send. The pointer is good until
    // m_page is reset, and the channel must be one the block has room for.
    unsigned char *Record(int channel) { return m_page->block() + 4 + CTVWallPage::RecordSize * channel; }
    // The same arithmetic one level down: Entry(2, 1) is Record(2) + RecEntries + EntrySize. The
    // index has to stay below MaxEntries to remain within the record's entries.
    unsigned char *Entry(int channel, int i) { return Record(channel) + RecEntries + CTVWallPage::EntrySize * i; }
    // Finds a widget by its object name, which ties the tests to the names used in the form. A
    // name that matches nothing gives null, and the callers use the result at once.
    template <typename T>
    T *Child(const char *name) { return m_page->findChild<T *>(QString::fromLatin1(name)); }

    // Writes all the fields below, so the defaults also wipe what an earlier call left in them.
    // RecCount is not touched: the entry shows up in the list when the test sets a count that
    // covers it.
    void Put(int channel, int i, const EntryData &d)
    {
        unsigned char *e = Entry(channel, i);
        SetInt(e, EntEnable, d.enable);
        SetField(e, EntName, NameWidth, d.name);
        SetField(e, EntAddress, AddressWidth, d.address);
        SetInt(e, EntPort, d.port);
        SetInt(e, EntType, d.type);
        SetInt(e, EntChannel, d.channel);
        SetInt(e, EntStream, d.stream);
        SetInt(e, EntTransport, d.transport);
        SetInt(e, EntPresetOn, d.presetOn);
        SetInt(e, EntPreset, d.preset);
        SetField(e, EntUser, UserWidth, d.user);
        SetField(e, EntPassword, PasswordWidth, d.password);
    }

    // A monitor showing decoder 7, in tour mode.
    CGridPanelItem *MonitorOfSeven()
    {
        // Call this before the answer is played if the text on the monitor's screens is to be
        // checked, since the answer is what puts it there.
        CGridPanel *canvas = m_page->wall()->canvas();
        canvas->setRubberBand(QRect(20, 20, 81, 61));
        CGridPanelItem *item = canvas->createItem(false);
        canvas->setRubberBand(QRect());
        CMyDeviceListModeModel decoders(ListType4Devices);
        // The dragged row is what ties the new monitor to decoder 7; without the drop, a record of
        // that decoder would have no screen to appear on.
        std::unique_ptr<QMimeData> data(decoders.mimeData({FindItemByText(&decoders, QStringLiteral("Wall seven"))}));
        QDragEnterEvent enter(QPoint(30, 30), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(item, &enter);
        QDropEvent drop(QPointF(30, 30), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(item, &drop);
        m_page->changeEditMode(EDIT_TOUR);
        return item;
    }

    // Focuses output 2 of decoder 7 and answers the read with the record as the test filled it.
    void FocusAndAnswer(bool ok = true)
    {
        // Whatever the focus posts, a login or a read, is just recorded; the next slot is called
        // as if the read had come back. With ok false it plays a failed read, and the record's
        // content is then not shown.
        m_page->changeEditMode(EDIT_TOUR);
        m_page->changeFocusedChannel(7, 2);
        m_page->updateDigiChTour(ok);
    }

    // Drops camera rows (by their texts in the camera tree) on the tour list; whether the drop was accepted.
    bool DropCameras(const QStringList &texts)
    {
        CMyDeviceListModeModel cameras(ListOtherDevices | ListVideoChannels);
        QModelIndexList rows;
        for (const QString &t : texts)
            rows << FindItemByText(&cameras, t);
        std::unique_ptr<QMimeData> data(cameras.mimeData(rows));
        CMyTreeForChTour *list = m_page->tourList();
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // Starting from ignored makes isAccepted() report what the list decided.
        drop.ignore();
        QApplication::sendEvent(list->viewport(), &drop);
        return drop.isAccepted();
    }

    // Comparing the whole sequence catches an extra or missing request as well as a wrong one.
    QList<int> PostedCodes() const
    {
        QList<int> codes;
        for (const MdlMessage &m : m_posted)
            codes << m.code;
        return codes;
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy keeps signal arguments as QVariant, which needs the type to be registered.
        qRegisterMetaType<EDITMODE>();
        m_run.Activate();
    }

    void init()
    {
        // The save test leaves this file behind. It goes before the page is built, so that the
        // page starts without a stored layout.
        QFile::remove(m_run.WallFile());
        m_dm = LoadDeviceStore(m_run.UserFolder(), kData);
        m_posted.clear();
        // Requests end in m_posted and do not reach a hub. The posters are in place before the
        // page is built, so a request made during its construction would be caught as well.
        CConfigureHandle::GetInstance()->SetPoster([this](const MdlMessage &r) { m_posted << r; });
        // A decoder's login goes out through the device controller.
        CDeviceHandle::GetInstance()->SetPoster([this](const MdlMessage &r) { m_posted << r; });
        // The save tests expect their own log line first in this queue, or no line at all, so
        // older messages are taken out.
        while (CAppContext::GetInstance()->UiMessageCount() > 0) {
            MdlMessage drained;
            CAppContext::GetInstance()->PopUiMessage(&drained);
        }
        m_page.reset(new CTVWallPage);
        m_page->resize(900, 600);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    }

    void cleanup()
    {
        // The page goes while the controllers it works with still exist. They are released
        // afterwards, and with them the posters that captured this object.
        m_page.reset();
        CConfigureHandle::ReleaseInstance();
        CDeviceHandle::ReleaseInstance();
    }

    // ---- Option pane and tour list ----

    void optionPaneModes()
    {
        // A pane of its own, apart from the one in the page, so the count of mode changes is not
        // mixed with the page's.
        CTVWallOption option;
        option.show();
        QVERIFY(QTest::qWaitForWindowExposed(&option));
        QCOMPARE(option.deviceTree()->model(), option.decoderModel());
        QSignalSpy modes(&option, &CTVWallOption::editModeChanged);
        auto *tour = option.findChild<QToolButton *>(QStringLiteral("m_MonitorPlanModeBtn"));
        auto *layout = option.findChild<QToolButton *>(QStringLiteral("m_TVWallEditModeBtn"));
        QTest::mouseClick(tour, Qt::LeftButton);
        QTest::mouseClick(tour, Qt::LeftButton);
        // A second click on the chosen button is reported again but does not switch it off, so
        // tour mode stays checked.
        QCOMPARE(modes.count(), 2);
        QCOMPARE(modes.at(1).at(0).value<EDITMODE>(), EDIT_TOUR);
        QVERIFY(tour->isChecked());
        QVERIFY(!layout->isChecked());
        // Hiding and showing keeps tour mode, as the camera model still in the tree shows, and
        // reports no further change.
        option.hide();
        option.show();
        QCOMPARE(option.deviceTree()->model(), option.cameraModel());
        QCOMPARE(modes.count(), 2);
        QTest::mouseClick(layout, Qt::LeftButton);
        QCOMPARE(modes.at(2).at(0).value<EDITMODE>(), EDIT_TVWALL);
        QCOMPARE(option.deviceTree()->model(), option.decoderModel());
    }

    void tourListRefusesDropsUntilReadyThenHandsRowsOn()
    {
        int dropped = 0;
        connect(m_page->tourList(), &CMyTreeForChTour::itemDroped, [&] { ++dropped; });
        m_page->changeEditMode(EDIT_TOUR);
        {
            // The answerer must exist before the drop, because the tip is modal. The block ends
            // its life before the second half, where no tip is expected.
            ModalAnswer answer("TipsDlg", ModalAnswer::Press("m_OKBtn"));
            QVERIFY(!DropCameras({QStringLiteral("Cam")}));
            QCOMPARE(answer.Texts(), QStringList{QStringLiteral("Tip.Please select a channel!")});
        }
        QCOMPARE(dropped, 0);
        // A record without entries is still a good answer: the list becomes ready although it has
        // no rows.
        SetInt(Record(2), RecCount, 0);
        FocusAndAnswer();
        QVERIFY(m_page->tourList()->isReady());
        // Three channel rows of camera 10, in the drag's order; the list adds no row of its own.
        QList<int> channels;
        // The channel is copied inside the slot, so the node pointer is not needed after the
        // signal.
        connect(m_page->tourList(), &CMyTreeForChTour::itemDroped,
                [&](Tree_Item_Node *n) { channels << n->channel; });
        CMyDeviceListModeModel cameras(ListOtherDevices | ListVideoChannels);
        const QModelIndex sixteen = FindItemByText(&cameras, QStringLiteral("Sixteen"));
        // The rows are out of tree order, so the result {2, 0, 5} shows that the drag's order is
        // kept and not sorted.
        QModelIndexList rows{cameras.index(2, 0, sixteen), cameras.index(0, 0, sixteen), cameras.index(5, 0, sixteen)};
        std::unique_ptr<QMimeData> data(cameras.mimeData(rows));
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_page->tourList()->viewport(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QApplication::sendEvent(m_page->tourList()->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(channels, (QList<int>{2, 0, 5}));
        // With a count of 0 the page has no entry to fill either, so a row found here would have
        // been added by the list itself.
        QCOMPARE(m_page->tourList()->topLevelItemCount(), 0);
    }

    // ---- Focusing and answers ----

    void focusingAskesLoginOrRead()
    {
        // Decoder 7 is still logged out, so focusing posts a login (202) and holds back the read
        // (266).
        m_page->changeFocusedChannel(7, 2);
        QCOMPARE(Child<QLabel>("m_lbtagetChannel")->text(), QStringLiteral("Device:Wall seven Channel3"));
        QVERIFY(!Child<QStackedWidget>("rightStack")->isEnabled());
        QCOMPARE(PostedCodes(), QList<int>{202});
        // A login handle is enough for focusing to treat the decoder as logged in. The next focus
        // goes straight to the read, with the output's number in param[7].
        m_dm->SetLoginHandle(7, 5);
        m_posted.clear();
        m_page->changeFocusedChannel(7, 1);
        QCOMPARE(PostedCodes(), QList<int>{266});
        QCOMPARE(m_posted.at(0).param[7], 1);
        m_page->updateDigiChTour(true);
        QVERIFY(Child<QStackedWidget>("rightStack")->isEnabled());
        // After a login, every output is read once.
        m_posted.clear();
        // Output 1 has been read a moment ago and is read again: the login signal asks for all
        // four outputs of the decoder, whatever is already known.
        m_page->deviceLogined(7);
        QCOMPARE(PostedCodes(), (QList<int>{266, 266, 266, 266}));
        // A decoder that is gone: its id as the caption, nothing asked, the stack stays off.
        m_posted.clear();
        // The store has no device 55, so there is neither a name to show nor anyone to send a
        // login or a read to.
        m_page->changeFocusedChannel(55, 0);
        QCOMPARE(Child<QLabel>("m_lbtagetChannel")->text(), QStringLiteral("Device:55 Channel1"));
        QVERIFY(m_posted.isEmpty());
        QVERIFY(!Child<QStackedWidget>("rightStack")->isEnabled());
    }

    void answerShowsTheRecord_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("linkMode");
        QTest::addColumn<int>("stay");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("policyIndex");
        QTest::addColumn<int>("shownStay");
        QTest::addColumn<QString>("screenText");
        // policyIndex is policy + 2: -2 gives 0, 0 gives 2 and 2 gives 4. In link mode 0 the
        // screen shows the entry that current points to, here entry 1 with its channel 1 shown as
        // 2.
        QTest::newRow("policy -2, single") << -2 << 0 << 5 << 1 << 0 << 5 << "127.0.0.32:2";
        // Entry 0 has a name, yet the screen shows address and channel; the name appears in the
        // list.
        QTest::newRow("policy 2") << 2 << 0 << 5 << 0 << 4 << 5 << "127.0.0.31:1";
        // The spin box stops at 99. Link mode 1 puts a fixed text on the screen in place of a
        // single entry.
        QTest::newRow("stay 120 shows 99") << 0 << 1 << 120 << 0 << 2 << 99 << "multiple";
        // Entry 40 lies past the count of 3, so there is nothing to show and the screen stays
        // empty.
        QTest::newRow("current entry 40") << 0 << 0 << 0 << 40 << 2 << 0 << "";
    }

    void answerShowsTheRecord()
    {
        QFETCH(int, policy);
        QFETCH(int, linkMode);
        QFETCH(int, stay);
        QFETCH(int, current);
        QFETCH(int, policyIndex);
        QFETCH(int, shownStay);
        QFETCH(QString, screenText);
        // Created before the answer is played, so that screen 2 exists when the record is shown.
        CGridPanelItem *monitor = MonitorOfSeven();
        unsigned char *rec = Record(2);
        SetInt(rec, RecEnable, 1);
        SetInt(rec, RecPolicy, policy);
        SetInt(rec, RecAvMode, 1);
        SetInt(rec, RecLinkMode, linkMode);
        SetInt(rec, RecStayTime, stay);
        SetInt(rec, RecCurrent, current);
        // Two entries are filled below for a count of 3. The third keeps the unused state it has
        // in a new block and gives the unchecked row checked further down.
        SetInt(rec, RecCount, 3);
        EntryData a;
        a.name = "Front";
        a.address = "127.0.0.31";
        Put(2, 0, a);
        EntryData b;
        b.address = "127.0.0.32";
        b.channel = 1;
        Put(2, 1, b);
        FocusAndAnswer();
        QCOMPARE(Child<QComboBox>("m_cbDecodePolicy")->currentIndex(), policyIndex);
        QCOMPARE(Child<QComboBox>("m_cbAVDecode")->currentIndex(), 1);
        QCOMPARE(Child<QSpinBox>("m_spStayTime")->value(), shownStay);
        // Stay time and entry number exclude each other: link mode 1 shows the spin box, link mode
        // 0 the number field. isVisible() can be true because init() has shown the page.
        QCOMPARE(Child<QSpinBox>("m_spStayTime")->isVisible(), linkMode == 1);
        QCOMPARE(Child<QLineEdit>("m_leCfgNum")->isVisible(), linkMode == 0);
        QCOMPARE(monitor->screen(2)->text(), screenText);
        // Rows: entries below the count, the name or address:channel, checked when in use.
        CMyTreeForChTour *list = m_page->tourList();
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("Front"));
        QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("127.0.0.32:2"));
        QCOMPARE(list->topLevelItem(2)->checkState(0), Qt::Unchecked);
        // Apply sends what the form shows: the stay time as the spin box holds it.
        m_posted.clear();
        // Apply writes the form into the record before it posts 267, so rec shows what would be
        // sent. In the third case a stay time of 120 comes back as 99 although nobody edited it,
        // while the policy returns unchanged through index - 2.
        QTest::mouseClick(Child<QAbstractButton>("m_applyBtn"), Qt::LeftButton);
        QCOMPARE(PostedCodes(), QList<int>{267});
        QCOMPARE(Int(rec, RecStayTime), shownStay);
        QCOMPARE(Int(rec, RecPolicy), policy);
    }

    void failedReadLeavesTheListNotReady()
    {
        ModalAnswer answer("TipsDlg", ModalAnswer::Press("m_OKBtn"));
        // After a failed read the stack is usable again, so another output can be chosen, but the
        // list stays not ready and goes on refusing drops.
        FocusAndAnswer(false);
        WAIT_COMPARE(answer.Texts(), QStringList{QStringLiteral("Tip.Get digital Channel Tour failed!")});
        QVERIFY(!m_page->tourList()->isReady());
        QVERIFY(Child<QStackedWidget>("rightStack")->isEnabled());
    }

    void emptyEntryNumberAppliesZero()
    {
        // A start value other than 0, so that the 0 found after the click proves that apply wrote
        // the field.
        SetInt(Record(2), RecCurrent, 6);
        FocusAndAnswer();
        Child<QLineEdit>("m_leCfgNum")->clear();
        QTest::mouseClick(Child<QAbstractButton>("m_applyBtn"), Qt::LeftButton);
        QCOMPARE(Int(Record(2), RecCurrent), 0);
        QCOMPARE(m_posted.last().code, 267);
        // A write names its output in param[7], as a read does.
        QCOMPARE(m_posted.last().param[7], 2);
    }

    void writeAnswers()
    {
        FocusAndAnswer();
        m_posted.clear();
        // A successful write is followed by a read of the same output, so the form ends up with
        // what the decoder kept.
        m_page->digiChTourCfgSeted(true);
        QCOMPARE(PostedCodes(), QList<int>{266});
        m_posted.clear();
        // In place before the slot runs, because a failed write opens its tip from there. No
        // request follows a failure.
        ModalAnswer answer("TipsDlg", ModalAnswer::Press("m_OKBtn"));
        m_page->digiChTourCfgSeted(false);
        QCOMPARE(answer.Texts(), QStringList{QStringLiteral("Set digital channel tour configure failed!")});
        QVERIFY(m_posted.isEmpty());
    }

    // ---- Drops ----

    void dropFillsTheFirstFreeEntry()
    {
        // A count of 3 with entry 0 in use leaves entries 1 and 2 free, so the first drop has to
        // land in entry 1.
        SetInt(Record(2), RecCount, 3);
        EntryData used;
        used.address = "127.0.0.40";
        Put(2, 0, used);
        FocusAndAnswer();
        QVERIFY(DropCameras({QStringLiteral("Cam")}));
        // Address, port, user and password come from the camera's record in the device store. The
        // name is built from the address and channel + 1, so channel 0 ends in 1.
        const unsigned char *e = Entry(2, 1);
        QCOMPARE(Int(e, EntEnable), 1);
        QCOMPARE(Field(e, EntAddress, AddressWidth), QByteArray("127.0.0.9"));
        QCOMPARE(Int(e, EntPort), 8000);
        QCOMPARE(Field(e, EntUser, UserWidth), QByteArray("viewer"));
        QCOMPARE(Field(e, EntPassword, PasswordWidth), QByteArray("pw"));
        QCOMPARE(Field(e, EntName, NameWidth), QByteArray("127.0.0.9:1"));
        QCOMPARE(m_page->tourList()->topLevelItem(1)->text(1), QStringLiteral("127.0.0.9:1"));
        QCOMPARE(m_page->tourList()->topLevelItem(1)->checkState(0), Qt::Checked);
        // Every entry below the count in use: nothing changes.
        QVERIFY(DropCameras({QStringLiteral("Cam")}));
        // The drop just before took entry 2, the last one below the count. This one finds nothing
        // free and is accepted all the same.
        QVERIFY(DropCameras({QStringLiteral("Cam")}));
        // Entry 3 is free but lies past the count, so it must stay as it was. No 267 has been
        // posted either: a drop changes the block, and the decoder is told on apply.
        QCOMPARE(Int(Entry(2, 3), EntEnable), 0);
        QVERIFY(m_posted.last().code != 267);
    }

    // The decoder's entry count is outside input: rows and drops stay inside the record's 32 entries.
    void entryCountIsClampedToTheRecord()
    {
        SetInt(Record(2), RecCount, 4000);
        // With all entries in use, the drop below has to look through the whole list without
        // finding a place.
        for (int i = 0; i < CTVWallPage::MaxEntries; ++i)
            SetInt(Entry(2, i), EntEnable, 1);
        FocusAndAnswer();
        QCOMPARE(m_page->tourList()->topLevelItemCount(), int(CTVWallPage::MaxEntries));
        // A search that believed the count of 4000 would run past this record and could write into
        // the next one, so the bytes of record 3 are copied now and compared after the drop.
        const QByteArray nextRecord(reinterpret_cast<const char *>(Record(3)), CTVWallPage::RecordSize);
        QVERIFY(DropCameras({QStringLiteral("Cam")}));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(Record(3)), CTVWallPage::RecordSize), nextRecord);
        // An output beyond the block is never a record.
        m_page->changeFocusedChannel(7, 40);
        // The answer finds no record for output 40, so the list is emptied and does not keep the
        // rows of output 2.
        m_page->updateDigiChTour(true);
        QCOMPARE(m_page->tourList()->topLevelItemCount(), 0);
    }

    // ---- Division, save ----

    void divisionNeedsALoggedInDecoder()
    {
        CGridPanelItem *monitor = MonitorOfSeven();
        {
            ModalAnswer answer("TipsDlg", ModalAnswer::Press("m_OKBtn"));
            // The refusal leaves both sides alone: the monitor keeps its single screen and nothing
            // is posted.
            m_page->screenNumChanged(7, 4);
            QCOMPARE(answer.Answered(), 1);
        }
        QCOMPARE(monitor->screenDivision(), 1);
        QVERIFY(m_posted.isEmpty());
        // Login state 2 counts as logged in here. The same call now posts 270 with the decoder in
        // param[6] and the number of screens in param[0].
        m_dm->SetLoginState(7, 2);
        m_page->screenNumChanged(7, 4);
        QCOMPARE(PostedCodes(), QList<int>{270});
        QCOMPARE(m_posted.at(0).param[6], 7);
        QCOMPARE(m_posted.at(0).param[0], 4);
        QCOMPARE(m_posted.at(0).param[1], 0);
    }

    void saveWritesLogsAndTells()
    {
        QSignalSpy told(m_page.get(), &CTVWallPage::updateDecorderSetting);
        QTest::mouseClick(Child<QAbstractButton>("m_saveBtn"), Qt::LeftButton);
        QVERIFY(QFile::exists(m_run.WallFile()));
        QCOMPARE(told.count(), 1);
        MdlMessage line;
        // A result of 0 means that a message was taken. The queue was emptied in init(), so this
        // one comes from the save.
        QCOMPARE(CAppContext::GetInstance()->PopUiMessage(&line), 0);
        QCOMPARE(line.code, 5);
        QCOMPARE(line.param[1], 10); // the operation-log kind at byte 20
        QCOMPARE(QString::fromUtf8(line.text1 + 0), QStringLiteral("Tip.Edit TVwall configure!"));
    }

    // A layout that cannot be written is told and not logged as done.
    void failedSaveIsToldAndNotLogged()
    {
        // A directory in the place of the file cannot be opened for writing, whatever rights the
        // user has, so the save is bound to fail.
        QVERIFY(QDir().mkpath(m_run.WallFile()));
        QSignalSpy told(m_page.get(), &CTVWallPage::updateDecorderSetting);
        ModalAnswer answer("TipsDlg", ModalAnswer::Press("m_OKBtn"));
        QTest::mouseClick(Child<QAbstractButton>("m_saveBtn"), Qt::LeftButton);
        QCOMPARE(answer.Texts(), QStringList{QStringLiteral("Tip.The TV-wall layout could not be saved.")});
        QCOMPARE(told.count(), 0);
        QCOMPARE(CAppContext::GetInstance()->UiMessageCount(), 0);
        // The QFile::remove() in init() does not delete a directory, so the test takes it away
        // itself; otherwise later saves would fail too.
        QDir(m_run.WallFile()).removeRecursively();
    }

    // ---- Remote-channel form ----

    void openingAnEntryShowsItsCode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("addressOnly");
        // Several codes share an index, such as 1 and 3 or 9 and 14, and codes 10 and 15 select
        // nothing (-1). Codes 0 and 3 fill the whole form, and code 8 fills address and channel.
        // The index therefore does not lead back to the code.
        const struct {
            int code, index;
            bool filled, addressOnly;
        } rows[] = {{0, 0, true, false},  {1, 1, false, false}, {2, 2, false, false}, {3, 1, true, false},
                    {4, 4, false, false}, {5, 3, false, false}, {6, 3, false, false}, {7, 5, false, false},
                    {8, 4, false, true},  {9, 9, false, false}, {10, -1, false, false}, {11, 6, false, false},
                    {12, 7, false, false}, {13, 8, false, false}, {14, 9, false, false}, {15, -1, false, false}};
        for (const auto &r : rows)
            QTest::newRow(qPrintable(QStringLiteral("code %1").arg(r.code))) << r.code << r.index << r.filled
                                                                              << r.addressOnly;
    }

    void openingAnEntryShowsItsCode()
    {
        QFETCH(int, code);
        QFETCH(int, index);
        QFETCH(bool, filled);
        QFETCH(bool, addressOnly);
        SetInt(Record(2), RecCount, 1);
        EntryData d;
        d.name = "Gate";
        d.address = "127.0.0.77";
        d.port = 554;
        d.type = code;
        // Channel 4 is expected in the form as 5. No device in the store has this address, so the
        // box shows the number as text and not as a choice from a camera's channels.
        d.channel = 4;
        d.stream = 1;
        d.transport = 1;
        d.presetOn = 1;
        d.preset = 12;
        d.user = "user";
        d.password = "secret";
        Put(2, 0, d);
        FocusAndAnswer();
        // The row of the index is the number of the entry to open, as when the user picks that row
        // in the list.
        m_page->onRomoteChannelModeUI(m_page->tourList()->model()->index(0, 0));
        QCOMPARE(Child<QStackedWidget>("rightStack")->currentWidget()->objectName(), QStringLiteral("stackpage2"));
        QCOMPARE(Child<QComboBox>("m_cbDevType")->currentIndex(), index);
        QCOMPARE(Child<QLineEdit>("m_leCfgName")->text(), filled ? QStringLiteral("Gate") : QString());
        QCOMPARE(Child<QLineEdit>("m_leIP")->text(), filled || addressOnly ? QStringLiteral("127.0.0.77") : QString());
        QCOMPARE(Child<QLineEdit>("m_lePort")->text(), filled ? QStringLiteral("554") : QString());
        QCOMPARE(Child<QComboBox>("m_cbRmChannel")->currentText(),
                 filled || addressOnly ? QStringLiteral("5") : QString());
        // For the other codes the boxes stand at their first choice, so the entry's stream,
        // transport and preset values must not leak into the form.
        QCOMPARE(Child<QComboBox>("m_cbStreamType")->currentIndex(), filled ? 1 : 0);
        QCOMPARE(Child<QComboBox>("m_cbProtocol")->currentIndex(), filled ? 1 : 0);
        QCOMPARE(Child<QAbstractButton>("m_presetEnable")->isChecked(), filled);
        QCOMPARE(Child<QLineEdit>("m_lePassword")->text(), filled ? QStringLiteral("secret") : QString());
    }

    void knownCameraListsItsChannels()
    {
        SetInt(Record(2), RecCount, 1);
        EntryData d;
        d.address = "127.0.0.10";
        // Address and port match camera 10 of the store, so the box offers that camera's 16
        // channels and selects channel 11 by index; the text there is 12.
        d.port = 8000;
        d.channel = 11;
        Put(2, 0, d);
        FocusAndAnswer();
        m_page->onRomoteChannelModeUI(m_page->tourList()->model()->index(0, 0));
        auto *channels = Child<QComboBox>("m_cbRmChannel");
        QCOMPARE(channels->count(), 16);
        QCOMPARE(channels->itemText(15), QStringLiteral("16"));
        QCOMPARE(channels->currentIndex(), 11);
    }

    void remoteDeviceListGivesAddresses()
    {
        auto *devices = Child<QComboBox>("m_cbRmDev");
        auto *ip = Child<QLineEdit>("m_leIP");
        QCOMPARE(devices->itemText(0), QStringLiteral("Select Device"));
        // The hint row and the four devices of the store, decoders included.
        QCOMPARE(devices->count(), 5);
        ip->setText(QStringLiteral("unchanged"));
        devices->setCurrentIndex(devices->findText(QStringLiteral("Sixteen")));
        QCOMPARE(ip->text(), QStringLiteral("127.0.0.10"));
        // Going back to the hint row leaves the address field alone instead of clearing it.
        devices->setCurrentIndex(0);
        QCOMPARE(ip->text(), QStringLiteral("127.0.0.10"));
        // A device without a name shows its address.
        QVERIFY(devices->findText(QStringLiteral("127.0.0.8")) > 0);
    }

    void storingTheForm()
    {
        SetInt(Record(2), RecCount, 2);
        EntryData d;
        // A camera known to the store, so the channel box has 16 rows and index 6 can be chosen.
        // Using entry 1 and not 0 also shows that the form writes to the entry it was opened for.
        d.address = "127.0.0.10";
        d.port = 8000;
        Put(2, 1, d);
        FocusAndAnswer();
        m_page->onRomoteChannelModeUI(m_page->tourList()->model()->index(1, 0));
        Child<QComboBox>("m_cbDevType")->setCurrentIndex(3); // RtspSony
        // The name field keeps 31 characters and a terminator, so nine of the 40 are cut. The
        // check below reads with a width of 64, which would bring up further bytes if the
        // terminator were missing.
        Child<QLineEdit>("m_leCfgName")->setText(QString(40, QLatin1Char('n')));
        // An empty port is stored as 0 and does not keep the old 8000.
        Child<QLineEdit>("m_lePort")->clear();
        Child<QComboBox>("m_cbRmChannel")->setCurrentIndex(6);
        Child<QLineEdit>("m_leUserName")->setText(QStringLiteral("op"));
        QTest::mouseClick(Child<QAbstractButton>("m_determineBtn"), Qt::LeftButton);
        QCOMPARE(Child<QStackedWidget>("rightStack")->currentWidget()->objectName(), QStringLiteral("stackpage1"));
        const unsigned char *e = Entry(2, 1);
        // The index of the type box is stored as the code. Opening is not the reverse of this:
        // code 3 comes back as index 1, as the table for opening shows.
        QCOMPARE(Int(e, EntType), 3);
        QCOMPARE(Field(e, EntName, 64), QByteArray(31, 'n'));
        QCOMPARE(Int(e, EntPort), 0);
        QCOMPARE(Int(e, EntChannel), 6);
        QCOMPARE(Field(e, EntUser, UserWidth), QByteArray("op"));
        QCOMPARE(Int(e, EntEnable), 1);
        // Reopened before the decoder is read: code 3 shows "Rtsp" with every field.
        m_page->onRomoteChannelModeUI(m_page->tourList()->model()->index(1, 0));
        QCOMPARE(Child<QComboBox>("m_cbDevType")->currentIndex(), 1);
        QCOMPARE(Child<QLineEdit>("m_leIP")->text(), QStringLiteral("127.0.0.10"));
        // Cancel keeps the entry as it was.
        const QByteArray before(reinterpret_cast<const char *>(e), CTVWallPage::EntrySize);
        // The array made above is a copy of the bytes, while e still points into the block and
        // would show a change made by the form.
        Child<QLineEdit>("m_leIP")->setText(QStringLiteral("127.0.0.99"));
        QTest::mouseClick(Child<QAbstractButton>("m_remoteCancelBtn"), Qt::LeftButton);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(e), CTVWallPage::EntrySize), before);
    }

    // A channel shown only as edit text (an entry of code 8, or of an unknown camera) is kept when the entry is
    // confirmed unchanged.
    void channelShownAsTextIsKept()
    {
        SetInt(Record(2), RecCount, 1);
        EntryData d;
        d.address = "127.0.0.88";
        d.type = 8;
        d.channel = 6;
        Put(2, 0, d);
        FocusAndAnswer();
        m_page->onRomoteChannelModeUI(m_page->tourList()->model()->index(0, 0));
        QCOMPARE(Child<QComboBox>("m_cbRmChannel")->currentText(), QStringLiteral("7"));
        // The box has no row to take an index from, so the channel must be won back from the text:
        // 7 - 1 = 6.
        QTest::mouseClick(Child<QAbstractButton>("m_determineBtn"), Qt::LeftButton);
        QCOMPARE(Int(Entry(2, 0), EntChannel), 6);
        // Unterminated texts in the decoder's entry are read to their field's width only.
        unsigned char *e = Entry(2, 0);
        // Both fields are filled to their last byte with no terminator left. The row has to end
        // after NameWidth letters; a read up to the next zero byte would run on into the fields
        // behind the name.
        std::memset(e + EntName, 'x', NameWidth);
        std::memset(e + EntAddress, 'y', AddressWidth);
        // The output is still focused, so calling the answer slot again is enough to rebuild the
        // rows from the changed block.
        m_page->updateDigiChTour(true);
        QCOMPARE(m_page->tourList()->topLevelItem(0)->text(1), QString(NameWidth, QLatin1Char('x')));
    }
};

QTEST_MAIN(TestTVWallPage)
#include "tst_tvwallpage.moc"
