// The live view's side panel over the device tree's data store (tst_devicetree_fixture.h): its sections by the
// user's rights, the wheel, where each record goes, the pane count it passes on and what it frees.
#include "tst_devicetree_fixture.h"

#include "live/ptzcontralwidget.h"
#include "live/rtmonitoroption.h"
#include "live/toolswidget.h"
#include "widgets/elasticwnd.h"
#include "../statewait.h"

#include <QLoggingCategory>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThread>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

// Stands in for the main window's slot that takes the restored pane count.
class PaneCountWindow : public QWidget
{
    Q_OBJECT
public:
    // Each call appends its value, so one comparison checks both the count passed on and that the
    // slot ran exactly once.
    QList<int> counts;
public slots:
    // The panel cannot know this type and no test connects the slot, so it is reached by name at
    // run time; keep the name and the int parameter.
    void slot_changeWndNum(int count) { counts << count; }
};

// Each test starts from a reset store and without a panel. The first Panel() call builds it, so
// logins, user name and rights that the panel should start with must be set before that call.
class TestRtMonitorOption : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sectionsByRight_data();
    void sectionsByRight();
    void deviceListStaysOpen();
    void wheelDoesNotScroll();
    void dispatchRoutes();
    void deviceStatesFromAnotherThread();
    void paneCountAndAlarmVideo();
    void keepsLatestPerChannel_data();
    void keepsLatestPerChannel();
    void keepsLatestPtzAnswer();
    void destroyFreesNodes();

private:
    // The parent counts only in the call that creates the panel; later calls return the existing
    // one and ignore it.
    CRTMonitorOption *Panel(QWidget *parent = nullptr);
    // The active live pane shows the device's channel 0.
    static void ShowInActivePane(int deviceId)
    {
        CPlayWndInfo *pane = CAppContext::GetInstance()->GetLivePane(0);
        pane->deviceId = deviceId;
        pane->channel = 0;
    }

    // Declared before m_panel and therefore destroyed after it, so a panel that is still alive
    // never outlasts the fixture.
    CDeviceTreeFixture m_fx;
    std::unique_ptr<CRTMonitorOption> m_panel;
};

void TestRtMonitorOption::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_fx.StartTree();
}

void TestRtMonitorOption::init()
{
    QVERIFY(m_fx.ResetStore());
}

void TestRtMonitorOption::cleanup()
{
    // The panel shows the store's data, so it goes first and the store stops afterwards.
    m_panel.reset();
    m_fx.StopStore();
}

CRTMonitorOption *TestRtMonitorOption::Panel(QWidget *parent)
{
    if (!m_panel)
        m_panel.reset(new CRTMonitorOption(parent));
    return m_panel.get();
}

void TestRtMonitorOption::sectionsByRight_data()
{
    QTest::addColumn<int>("rights");
    QTest::addColumn<bool>("ptzShown");
    QTest::newRow("every right") << 0xff << true;
    // Clears bit 2 alone: 0xff & ~0x04 gives 0xfb, so any other section that disappeared would be
    // a wrong reading of the mask.
    QTest::newRow("no PTZ right") << (0xff & ~(1 << 2)) << false;
}

void TestRtMonitorOption::sectionsByRight()
{
    QFETCH(int, rights);
    QFETCH(bool, ptzShown);
    CDataManager *dm = CDataManager::GetInstance();
    // An ordinary name, so that the rights mask decides; the tools panel's tests show "admin"
    // being granted its functions with a mask of 0.
    dm->m_userName = QStringLiteral("carol");
    dm->m_userInfo.UserPower = rights;
    Panel()->resize(240, 700);
    Panel()->show();
    QVERIFY(Panel()->Section(0)->isVisible());
    // isVisible() is true only when the ancestors are shown too, so the panel has to be shown
    // before these checks mean anything.
    QCOMPARE(Panel()->Section(1)->isVisible(), ptzShown);
    QVERIFY(Panel()->Section(2)->isVisible());
    QCOMPARE(Panel()->Section(0)->contentWidget(), static_cast<QWidget *>(Panel()->DeviceTree()));
    QCOMPARE(Panel()->Section(1)->contentWidget(), static_cast<QWidget *>(Panel()->PtzPanel()));
    QCOMPARE(Panel()->Section(2)->contentWidget(), static_cast<QWidget *>(Panel()->ToolsPanel()));
    QCOMPARE(Panel()->Section(0)->titleWidget()->findChild<QLabel *>()->text(), QStringLiteral("Right.Device List"));
}

void TestRtMonitorOption::deviceListStaysOpen()
{
    Panel()->resize(240, 700);
    Panel()->show();
    QVERIFY(Panel()->Section(0)->isExpanded());
    QVERIFY(Panel()->Section(1)->isExpanded());
    QVERIFY(!Panel()->Section(2)->isExpanded());
    QTest::mouseClick(Panel()->Section(0)->titleWidget(), Qt::LeftButton);
    QVERIFY(Panel()->Section(0)->isExpanded());
    QVERIFY(Panel()->DeviceTree()->isVisible());
    // The same kind of click does open the tools section, which proves that title clicks arrive
    // and that the device list stayed open by its own rule.
    QTest::mouseClick(Panel()->Section(2)->titleWidget(), Qt::LeftButton);
    QVERIFY(Panel()->Section(2)->isExpanded());
}

void TestRtMonitorOption::wheelDoesNotScroll()
{
    // A panel far shorter than its sections, scroll bars off.
    Panel()->resize(240, 120);
    Panel()->show();
    QScrollBar *bar = Panel()->verticalScrollBar();
    // Without a scroll range the value would stay 0 whatever the wheel did, so this guards the
    // test against passing for nothing.
    QVERIFY(bar->maximum() > 0);
    const QPoint at(5, 60);
    // One notch downwards: the angle delta is in eighths of a degree, so -120 is 15 degrees. The
    // pixel delta stays empty, as with a plain mouse wheel.
    QWheelEvent wheel(at, Panel()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Panel()->viewport(), &wheel);
    QCOMPARE(bar->value(), 0);
}

void TestRtMonitorOption::dispatchRoutes()
{
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Rec16);
    MdlMessage colour = CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Rec16);
    colour.code = 15;
    // Copied before the brightness is set, so it names the same device and differs from the colour
    // record in its code and param[1].
    MdlMessage log = colour;
    log.code = 5;
    colour.param[1] = 40; // brightness
    // The tools take colours only for the device and channel of the active pane; without this the
    // signal would not come.
    ShowInActivePane(CDeviceTreeFixture::Rec16);
    QSignalSpy colours(Panel()->ToolsPanel(), &CToolsWidget::sig_setColor);
    QTreeWidgetItem *rec = Panel()->DeviceTree()->DeviceItem(CDeviceTreeFixture::Rec16);
    QCOMPARE(Panel()->DispatchNotify(colour), 0);
    QCOMPARE(Panel()->DispatchNotify(log), 0);
    // 15 reaches the tools only, 5 nothing.
    QCOMPARE(colours.size(), 1);
    QCOMPARE(colours.at(0).at(0).toInt(), 40);
    QCOMPARE(rec->childCount(), 0);
    // The colour record was kept and the one with code 5 was not, although both calls returned 0.
    QCOMPARE(Panel()->Notifications().size(), 1);
    // 1 reaches the tree.
    QCOMPARE(Panel()->DispatchNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Rec16)), 0);
    QCOMPARE(rec->childCount(), 16);
    QCOMPARE(colours.size(), 1);
    QCOMPARE(Panel()->Notifications().size(), 2);
}

void TestRtMonitorOption::deviceStatesFromAnotherThread()
{
    // As the result loop calls it: records kept in order, widgets changed only once back on this thread.
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Big64);
    CRTMonitorOption *panel = Panel();
    MdlMessage colour = CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Big64);
    colour.code = 15;
    ShowInActivePane(CDeviceTreeFixture::Big64);
    QSignalSpy colours(panel->ToolsPanel(), &CToolsWidget::sig_setColor);
    // The colour record is captured by value, so the thread works on its own copy; the panel is
    // shared and must outlive the thread, which the wait below ensures.
    std::unique_ptr<QThread> loop(QThread::create([panel, colour] {
        panel->DispatchNotify(colour);
        panel->DispatchNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Big64));
    }));
    loop->start();
    // Blocks this thread without running its event loop. Work queued for the widgets therefore
    // cannot run yet, which makes the check for 0 children below dependable.
    QVERIFY(loop->wait(10000));
    QCOMPARE(panel->Notifications().size(), 2);
    QCOMPARE(panel->Notifications().at(0).code, 15);
    QTreeWidgetItem *big = panel->DeviceTree()->DeviceItem(CDeviceTreeFixture::Big64);
    QCOMPARE(big->childCount(), 0);
    // Only now can the queued work run; the tree fills with the device's 64 channels.
    WAIT_COMPARE(big->childCount(), 64);
    WAIT_COMPARE(colours.size(), 1);
}

void TestRtMonitorOption::paneCountAndAlarmVideo()
{
    PaneCountWindow window;
    Panel(&window);
    QSignalSpy alarm(Panel(), &CRTMonitorOption::sig_ShowAlarmPaneGrid);
    Panel()->EmitChangeWndNum(9);
    QCOMPARE(window.counts, QList<int>{9});
    // The tools' request for the alarm video window goes on to the main window.
    emit Panel()->ToolsPanel()->sig_ShowAlarmpaneGrid();
    QCOMPARE(alarm.count(), 1);
    // The window on the stack is also the panel's parent and would delete it on leaving. Resetting
    // here removes the child first, so it is not deleted twice.
    m_panel.reset();
}

void TestRtMonitorOption::keepsLatestPerChannel_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("kept");
    const int most = CRTMonitorOption::MaxKeptNotifications;
    QTest::newRow("one device's state over and over") << 1 << 1 << 300 << 1;
    QTest::newRow("colours of two channels over and over") << 15 << 2 << 5000 << 2;
    // Both rounds overflow the bound by 500 channels, so records are pushed out in the first round
    // and again in the second.
    QTest::newRow("colours of every channel a device can name") << 15 << most + 500 << 2 << most;
}

// However many notifications arrive, the panel keeps the latest of each per device and channel, oldest first; a
// device that names ever new channels cannot grow it past its bound, the oldest going first.
void TestRtMonitorOption::keepsLatestPerChannel()
{
    QFETCH(int, code);
    QFETCH(int, channels);
    QFETCH(int, rounds);
    QFETCH(int, kept);
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Rec16);
    MdlMessage record = CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Rec16);
    record.code = code;
    for (int round = 0; round < rounds; ++round) {
        for (int channel = 0; channel < channels; ++channel) {
            record.param[MDL_PARAM_CHANNEL] = channel;
            // The round marks the record's age, so a stale one that was kept can be told from the
            // latest.
            record.param[1] = round;
            QCOMPARE(Panel()->DispatchNotify(record), 0);
        }
    }
    const QList<MdlMessage> held = Panel()->Notifications();
    QCOMPARE(held.size(), kept);
    for (int i = 0; i < held.size(); ++i) {
        QCOMPARE(held[i].code, code);
        QCOMPARE(held[i].param[MDL_PARAM_DEVICE], int(CDeviceTreeFixture::Rec16));
        // The last channels survive, in order of arrival. With most + 500 channels and most kept,
        // entry 0 is channel 500; with two channels and two kept, it is channel 0.
        QCOMPARE(held[i].param[MDL_PARAM_CHANNEL], channels - kept + i);
        QCOMPARE(held[i].param[1], rounds - 1);
    }
}

// Only the latest PTZ answer stays, however many come.
void TestRtMonitorOption::keepsLatestPtzAnswer()
{
    // A new panel has no answer yet and reports 0, which is why the loop counts from 1.
    QCOMPARE(Panel()->LastPtzResult().seqId, 0u);
    MdlMessage request = MdlZeroed();
    request.kind = MDL_KIND_REQUEST;
    request.code = 255;
    MdlMessage answer = request;
    answer.kind = MDL_KIND_RESPONSE;
    for (quint32 seq = 1; seq <= 2000; ++seq) {
        // Request and answer carry the same number, as a matching pair does; they differ only in
        // kind.
        request.seqId = answer.seqId = seq;
        QCOMPARE(Panel()->DispatchPtzResult(request, answer), 0);
    }
    QCOMPARE(Panel()->LastPtzResult().seqId, 2000u);
    QCOMPARE(Panel()->LastPtzResult().code, 255);
}

void TestRtMonitorOption::destroyFreesNodes()
{
    // Both counters cover the whole process, so the test compares with their values before the
    // panel exists instead of with 0.
    const int before = CDeviceTreeWidget::LiveNodeCount();
    const int tokens = CHandleTable::Instance().Count();
    CDeviceTreeFixture::LogInDevice(CDeviceTreeFixture::Fac3, false, 2);
    Panel()->DispatchNotify(CDeviceTreeFixture::StateNotify(CDeviceTreeFixture::Fac3));
    // Shows that nodes really were created; otherwise the equal counts after the reset would prove
    // nothing.
    QVERIFY(CDeviceTreeWidget::LiveNodeCount() > before + 6);
    m_panel.reset();
    QCOMPARE(CDeviceTreeWidget::LiveNodeCount(), before);
    QCOMPARE(CHandleTable::Instance().Count(), tokens);
}

QTEST_MAIN(TestRtMonitorOption)
#include "tst_rtmonitoroption.moc"
