/*
 * Drives a visible decoder page with mouse and drag events and checks both ends: what the page
 * shows and what the simulated device was asked or told. A request leaves a controller through the
 * poster, gets a sequence number, is kept in m_pending and enters the hub; a 5 ms timer then takes
 * the hub's answers from m_ui and pairs them with their requests by that number. Page, hub and
 * simulator are shared by the tests, so the order of the tests matters: the first one logs the
 * decoder in and later ones need it logged in.
 */
#include "devsimfixture.h"
#include "hubtestkit.h"
#include "modalanswer.h"
#include "tvwallfixture.h"

#include "core/handletable.h"
#include "data/mydevicelistmodemodel.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "tvwall/gridpanel.h"
#include "tvwall/gridpanelitem.h"
#include "tvwall/mylabel.h"
#include "tvwall/mytreeforchtour.h"
#include "tvwall/tvwall.h"
#include "tvwall/tvwallpage.h"
#include "../statewait.h"

#include <QComboBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QtEndian>

#include <cstring>

// The decoder page against a simulated decoder: a Rowan recorder of kind NVR whose four IP channels are its outputs,
// reached through the real hub, login and configuration modules and the run folder's Rowan adapter. Requests go
// from the configuration controller into the hub; its answers come back to the controller on the GUI thread, as
// the main window's result loop hands them over.
namespace {

// Both ids go into the store's XML; kDecoder is also the key expected in decoderMap() and the
// device number expected in a request.
const int kDecoder = 31;
const int kCamera = 32;

// Stores v in little-endian order whatever the host uses. memcpy makes the alignment of the offset
// irrelevant; the caller must keep at + 4 within the array.
void PutInt(QByteArray *b, int at, qint32 v)
{
    const qint32 le = qToLittleEndian(v);
    std::memcpy(b->data() + at, &le, sizeof le);
}

// Copies the characters without their terminator, so the bytes after them must already be zero.
// OutputTwo() starts from a zeroed array, and an empty text then changes nothing.
void PutText(QByteArray *b, int at, const char *text)
{
    std::memcpy(b->data() + at, text, std::strlen(text));
}

// Output 2's tour as the decoder keeps it: enabled, single, showing entry 1, three entries of which the last is
// free.
QByteArray OutputTwo()
{
    // 24 bytes of head and 284 for an entry: 24 + 8 * 284 = 2296, so five more entries would fit
    // behind the three used. What is not set below stays zero.
    QByteArray b(2296, '\0');
    PutInt(&b, 0, 1);
    PutInt(&b, 12, 1);
    PutInt(&b, 20, 3);
    const struct {
        int enable;
        const char *name, *address;
        int channel;
    } entries[] = {{1, "Front", "127.0.0.31", 0}, {1, "", "127.0.0.32", 1}, {0, "", "", 0}};
    // Entry 1, for instance, starts at 24 + 284 = 308, which puts its channel at 512 and its name
    // at 520. Channels count from 0, so its channel 1 is shown as 2.
    for (int j = 0; j < 3; ++j) {
        const int at = 24 + 284 * j;
        b[at] = char(entries[j].enable);
        PutText(&b, at + 129, entries[j].address);
        PutText(&b, at + 212, entries[j].name);
        PutInt(&b, at + 200, 8000);
        PutInt(&b, at + 204, entries[j].channel);
    }
    return b;
}

// Counterpart of PutInt() for checking what the decoder stored; all four bytes must lie inside the
// array.
qint32 IntAt(const QByteArray &b, int at)
{
    qint32 v;
    std::memcpy(&v, b.constData() + at, sizeof v);
    return qFromLittleEndian(v);
}

} // namespace

// The fixtures are held by pointer so that initTestCase() and cleanupTestCase() set the order of
// building and tearing down, whatever the order of declaration.
class TestTVWallDecoder : public QObject
{
    Q_OBJECT

    std::unique_ptr<CTvWallFixture> m_run;
    std::unique_ptr<CDevsimFixture> m_sim;
    std::unique_ptr<HubTestKit> m_kit;
    std::unique_ptr<CLogicMdl> m_hub;
    UiRecords m_ui;
    std::unique_ptr<CTVWallPage> m_page;
    // An item on the current page's canvas. MakePage() replaces it, and it must not be used
    // between the deletion of a page and the next MakePage().
    CGridPanelItem *m_monitor = nullptr;
    QTimer m_results;
    // Requests waiting for an answer, keyed by sequence number, because OnResponse() wants the
    // request along with the answer.
    QMap<quint32, MdlMessage> m_pending;
    QList<MdlMessage> m_posted;
    // Grows over the whole run and is not cleared by init(), so tests compare Answers() with a
    // count taken beforehand.
    QList<MdlMessage> m_answers;
    quint32 m_seq = 100;

    // The main window's part: answers to the controllers on the GUI thread, in order; a decoder logged in by 202
    // is asked for its display mode (269), which tells the pages it logged in.
    void DeliverResults()
    {
        for (const MdlMessage &m : m_ui.Take()) {
            // Other messages, and answers whose number is not pending, are dropped here. Since
            // take() removes the request, a second answer with the same number would not reach a
            // controller.
            if (m.kind != MDL_KIND_RESPONSE || !m_pending.contains(m.seqId))
                continue;
            const MdlMessage request = m_pending.take(m.seqId);
            // Recorded before the controller handles it, so a higher count alone does not prove
            // that the page has finished with the answer; FocusOutputTwo() also waits for the
            // enabled stack.
            m_answers << m;
            // The login answer goes to the device controller, which asks a logged-in device for its display mode.
            if (m.code == 202)
                CDeviceHandle::GetInstance()->OnResponse(request, m);
            else
                CConfigureHandle::GetInstance()->OnResponse(request, m);
        }
    }

    // The prefix leaves out config-set lines. What remains ends in the number of the output,
    // counted from 0.
    QStringList ConfigReads()
    {
        QStringList reads;
        for (const QString &j : m_sim->Journal(QStringLiteral("d1")))
            if (j.startsWith(QLatin1String("config-get wirecore.79 ")))
                reads << j;
        return reads;
    }

    // Counts since init() or since a test last cleared m_posted.
    int Posted(int code) const
    {
        int n = 0;
        for (const MdlMessage &m : m_posted)
            n += m.code == code;
        return n;
    }

    int Answers(int code) const
    {
        int n = 0;
        for (const MdlMessage &m : m_answers)
            n += m.code == code;
        return n;
    }

    // Disabled when a read starts and enabled once its answer is handled, which makes it the
    // tests' sign that the page has settled.
    QStackedWidget *Stack() { return m_page->findChild<QStackedWidget *>(QStringLiteral("rightStack")); }

    void PressScreen(int screen)
    {
        SendMouse(m_monitor->screen(screen), QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton, Qt::LeftButton);
        SendMouse(m_monitor->screen(screen), QEvent::MouseButtonRelease, QPoint(2, 2), Qt::LeftButton, Qt::NoButton);
    }

    // Also called by pageDeletedMidRead() to put a page back. A failed QVERIFY in here leaves this
    // function but not the test that called it.
    void MakePage()
    {
        m_page.reset(new CTVWallPage);
        m_page->resize(900, 600);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        CGridPanel *canvas = m_page->wall()->canvas();
        canvas->setRubberBand(QRect(20, 20, 81, 61));
        m_monitor = canvas->createItem(false);
        canvas->setRubberBand(QRect());
        CMyDeviceListModeModel decoders(ListType4Devices);
        // The mime data comes from the decoder tree's own model, so the drop attaches D1 as a
        // user's drag would. The events keep a bare pointer to it, so it must outlive both.
        std::unique_ptr<QMimeData> data(decoders.mimeData({FindItemByText(&decoders, QStringLiteral("D1"))}));
        // The enter event cannot be left out: QApplication hands a drop to the widget that took
        // the enter before it.
        QDragEnterEvent enter(QPoint(30, 30), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_monitor, &enter);
        QDropEvent drop(QPointF(30, 30), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_monitor, &drop);
        QCOMPARE(m_page->wall()->decoderMap().value(kDecoder), m_monitor);
        m_page->changeEditMode(EDIT_TOUR);
    }

    // Focuses output 2 and waits for its answer.
    void FocusOutputTwo()
    {
        const int before = Answers(266);
        PressScreen(2);
        WAIT_VERIFY(Answers(266) > before && Stack()->isEnabled());
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        qRegisterMetaType<EDITMODE>();
        m_run.reset(new CTvWallFixture);
        m_run->Activate();
        // The simulator starts before the store is written, because the configuration asks for
        // port 0 and the XML needs the address and port really in use.
        m_sim.reset(new CDevsimFixture);
        const QString config = QStringLiteral("[device d1]\nmake = rowan\naddress = 127.0.0.41:0\npassword = 1234\n"
                                              "kind = NVR\nchannels = 0\nip-channels = 4\n"
                                              "config = wirecore.79 2 hex:%1\n")
                                   .arg(QString::fromLatin1(OutputTwo().toHex()));
        QVERIFY2(m_sim->Start(config), qPrintable(m_sim->Error()));
        m_kit.reset(new HubTestKit({}, false, true));
        QVERIFY2(m_kit->Ok(), qPrintable(m_kit->Error()));
        const QByteArray data =
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"40\" />\n<DeviceInfo>\n"
                "<Device ID=\"%1\" bIp=\"0\" MAC=\"\" DevName=\"D1\" Adress=\"%2\" Port=\"%3\" UserName=\"admin\" "
                "PassWord=\"1234\" TotalChannel=\"0\" DigitChannel=\"4\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"4\" "
                "OrgID=\"0\" />\n"
                "<Device ID=\"%4\" bIp=\"0\" MAC=\"\" DevName=\"Cam\" Adress=\"127.0.0.9\" Port=\"8000\" "
                "UserName=\"viewer\" PassWord=\"pw\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"0\" "
                "DevFac=\"0\" DevType=\"1\" OrgID=\"0\" />\n"
                "</DeviceInfo>\n<OrgInfo>\n<Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n</OrgInfo>\n")
                .arg(kDecoder)
                .arg(m_sim->DeviceAddress(QStringLiteral("d1")))
                .arg(m_sim->DevicePort(QStringLiteral("d1")))
                .arg(kCamera)
                .toUtf8();
        LoadDeviceStore(m_run->UserFolder(), data.constData());
        m_hub.reset(new CLogicMdl);
        m_hub->SetUiCallback(&UiRecords::Callback, &m_ui);
        // Known to the login module, not logged in: only the page's 202 logs it in.
        MdlMessage added = Notify(203, kDecoder);
        // Goes straight to the hub and not through the poster, so it is neither pending nor
        // counted in m_posted.
        m_hub->PostRequest(&added);
        // Both controllers post into this hub (a decoder's login goes out through the device controller).
        const auto poster = [this](const MdlMessage &r) {
            // A copy, since the number is written into it. It is made pending before the hub sees
            // it, so its answer cannot come back unmatched.
            MdlMessage m = r;
            m.seqId = ++m_seq;
            m_pending.insert(m.seqId, m);
            m_posted << m;
            m_hub->PostRequest(&m);
        };
        CConfigureHandle::GetInstance()->SetPoster(poster);
        CDeviceHandle::GetInstance()->SetPoster(poster);
        connect(&m_results, &QTimer::timeout, this, &TestTVWallDecoder::DeliverResults);
        // The timer fires in this thread, so answers are delivered while a test runs the event
        // loop and not between two plain statements. That lets a test check for the disabled stack
        // right after a press.
        m_results.start(5);
        MakePage();
    }

    void cleanupTestCase()
    {
        // Users go before what they use: the timer first, so that no answer is delivered during
        // teardown, then the page, whose requests would otherwise be posted into a hub that is
        // gone.
        m_results.stop();
        m_page.reset();
        m_hub.reset();
        CConfigureHandle::ReleaseInstance();
        CDeviceHandle::ReleaseInstance();
        m_kit.reset();
        m_sim.reset();
        m_run.reset();
    }

    void init()
    {
        // m_pending is left alone, so an answer still on its way from an earlier test finds its
        // request.
        m_posted.clear();
        m_sim->ClearJournal(QStringLiteral("d1"));
    }

    // A press on a screen of a logged-out decoder logs it in; then every output is read.
    void loggedOutDecoderIsLoggedInThenEveryOutputRead()
    {
        // Holds because Qt Test runs the slots in the order of declaration and no earlier one has
        // pressed a screen.
        QCOMPARE(CDataManager::GetInstance()->GetLoginState(kDecoder), 0);
        PressScreen(0);
        QVERIFY(!Stack()->isEnabled());
        WAIT_COMPARE(CDataManager::GetInstance()->GetLoginState(kDecoder), 2);
        // A plain total is enough here, as no earlier test has read an output.
        WAIT_COMPARE(Answers(266), 4);
        QCOMPARE(Posted(202), 1);
        QStringList reads = ConfigReads();
        // The hub may take the four reads in a different order; the check is about which outputs
        // were read.
        reads.sort();
        QCOMPARE(reads, (QStringList{"config-get wirecore.79 0", "config-get wirecore.79 1",
                                     "config-get wirecore.79 2", "config-get wirecore.79 3"}));
        WAIT_VERIFY(Stack()->isEnabled());
    }

    void pressReadsOneOutputAndShowsItsTour()
    {
        PressScreen(2);
        QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("m_lbtagetChannel"))->text(),
                 QStringLiteral("Device:D1 Channel3"));
        QVERIFY(!Stack()->isEnabled());
        WAIT_VERIFY(Stack()->isEnabled());
        QCOMPARE(ConfigReads(), QStringList{"config-get wirecore.79 2"});
        CMyTreeForChTour *list = m_page->tourList();
        QVERIFY(list->isReady());
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("Front"));
        // Entry 1 has no name, so its row falls back on address and channel + 1. The screen shows
        // the same text because the record is in single mode with entry 1 current.
        QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("127.0.0.32:2"));
        QCOMPARE(list->topLevelItem(2)->checkState(0), Qt::Unchecked);
        QCOMPARE(m_monitor->screen(2)->text(), QStringLiteral("127.0.0.32:2"));
    }

    void droppedCameraIsAppliedToTheDecoder()
    {
        FocusOutputTwo();
        CMyDeviceListModeModel cameras(ListOtherDevices | ListVideoChannels);
        const QModelIndex cam = FindItemByText(&cameras, QStringLiteral("Cam"));
        // Row 3 is the camera's fourth channel and is expected as channel number 3 in the stored
        // entry.
        std::unique_ptr<QMimeData> data(cameras.mimeData({cameras.index(3, 0, cam)}));
        // Item views receive drag events at their viewport.
        QWidget *viewport = m_page->tourList()->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        QCOMPARE(m_page->tourList()->topLevelItem(2)->checkState(0), Qt::Checked);
        // Cleared after the focus and the drop, so that the wait below is met by this apply.
        m_sim->ClearJournal(QStringLiteral("d1"));
        const int answered = Answers(266);
        QTest::mouseClick(m_page->findChild<QAbstractButton *>(QStringLiteral("m_applyBtn")), Qt::LeftButton);
        QVERIFY(m_sim->WaitForJournal(QStringLiteral("d1"), QStringLiteral("config-set wirecore.79 2"), 20000));
        // Written, then read again.
        WAIT_VERIFY(Answers(266) > answered);
        const QStringList reply = m_sim->Command(QStringLiteral("config d1 wirecore.79 2"));
        QVERIFY(!reply.isEmpty() && reply.last().startsWith(QLatin1String("OK ")));
        const QByteArray stored = QByteArray::fromHex(reply.last().mid(3).toLatin1());
        QCOMPARE(IntAt(stored, 20), 3);
        // Entry 2 starts at 24 + 568 = 592, with its address at 721 and its channel at 796. A
        // QByteArray made from a bare pointer stops at the first zero byte.
        const int third = 24 + 284 * 2;
        QCOMPARE(int(stored[third]), 1);
        QCOMPARE(QByteArray(stored.constData() + third + 129), QByteArray("127.0.0.9"));
        QCOMPARE(IntAt(stored, third + 204), 3);
    }

    void failedWriteIsToldAndNotReadAgain()
    {
        FocusOutputTwo();
        // Switched on after the focus, so that its read succeeds and the write is what fails.
        QVERIFY(m_sim->ConfigFail(QStringLiteral("d1"), QStringLiteral("wirecore.79"), true));
        m_posted.clear();
        // Must exist before the click, as the tip waits for its button to be pressed.
        ModalAnswer answer("TipsDlg", ModalAnswer::Press("m_OKBtn"));
        QTest::mouseClick(m_page->findChild<QAbstractButton *>(QStringLiteral("m_applyBtn")), Qt::LeftButton);
        WAIT_COMPARE(answer.Texts(), QStringList{QStringLiteral("Set digital channel tour configure failed!")});
        QCOMPARE(Posted(266), 0);
        QVERIFY(m_sim->ConfigFail(QStringLiteral("d1"), QStringLiteral("wirecore.79"), false));
    }

    void failedReadLeavesTheListNotReady()
    {
        QVERIFY(m_sim->ConfigFail(QStringLiteral("d1"), QStringLiteral("wirecore.79"), true));
        ModalAnswer answer("TipsDlg", ModalAnswer::Press("m_OKBtn"));
        PressScreen(1);
        WAIT_COMPARE(answer.Texts(), QStringList{QStringLiteral("Tip.Get digital Channel Tour failed!")});
        QVERIFY(!m_page->tourList()->isReady());
        // A failed read enables the stack again, so the page is not stuck on the output that could
        // not be read.
        QVERIFY(Stack()->isEnabled());
        QVERIFY(m_sim->ConfigFail(QStringLiteral("d1"), QStringLiteral("wirecore.79"), false));
    }

    // No adapter sets a display mode: the request itself is what the page owes.
    void divisionOfALoggedInDecoderIsPosted()
    {
        QTest::mouseClick(m_monitor->divisionButton(), Qt::LeftButton);
        QCOMPARE(Posted(270), 1);
        const MdlMessage &m = m_posted.last();
        QCOMPARE(m.param[MDL_PARAM_DEVICE], kDecoder);
        QCOMPARE(m.param[1], 0);
        // The new division depends on the one the monitor had before, which this test does not
        // fix, so both values pass.
        QVERIFY(m.param[0] == 1 || m.param[0] == 4);
    }

    // Two reads of one output on their way at once write the same record while the page reads the first answer.
    void twoQuickPresses()
    {
        const int before = Answers(266);
        PressScreen(2);
        PressScreen(2);
        // The second press is not merged with the first, although both ask for the same output.
        WAIT_COMPARE(Answers(266), before + 2);
        WAIT_VERIFY(Stack()->isEnabled());
        QCOMPARE(m_page->tourList()->topLevelItemCount(), 3);
    }

    // A page that goes while its read is on the way: the answer finds no block to write into.
    void pageDeletedMidRead()
    {
        const int before = Answers(266);
        PressScreen(3);
        // Serves as a key for the handle table and is not dereferenced after the page is gone;
        // token 0 then means that the block is no longer registered.
        const void *block = m_page->block();
        m_page.reset();
        QCOMPARE(CHandleTable::Instance().TokenOf(block), 0u);
        WAIT_COMPARE(Answers(266), before + 1);
        // Leaves a live page and monitor for whatever runs next.
        MakePage();
    }
};

QTEST_MAIN(TestTVWallDecoder)
#include "tst_tvwalldecoder.moc"
