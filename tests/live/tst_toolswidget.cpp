// The tools panel of the live view: its colour page against a simulated Rowan recorder live in pane 0 (the
// colour records go through the real hub and live module, the answers come back through the result loop and are
// handed to the panel on the GUI thread as the side panel does), its tabs and the rights of its "more" page.
#include "devicehandlerig.h"
#include "../widgets/skinlook.h"

#include "core/initlanguage.h"
#include "live/colorcontrolwidget.h"
#include "live/plantaskcontralwidget.h"
#include "live/toolsmorewidget.h"
#include "live/toolswidget.h"
#include "emap/emapdlg.h"
#include "widgets/myslider.h"
#include "widgets/picturebutton.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

// The order is brightness, contrast, saturation, hue wherever four values are listed for the
// sliders or a colour record.
typedef QList<int> Colors;

// One rig serves all the tests, with channel 0 of Gate live in pane 0 throughout. The panel is new
// for each test, so slider positions and opened pages do not carry over, but colours set on the
// device do and must be put back.
class TestToolsWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void dragPostsAllFourAndReadAnswersThem();
    void paneWithoutVideoShowsMiddleAndPostsNothing();
    void colourNotifyOnlyForTheActiveChannel_data();
    void colourNotifyOnlyForTheActiveChannel();
    void tabsAreExclusiveAndPagesKept();
    void morePageFollowsRights_data();
    void morePageFollowsRights();
    void emapButtonShowsTheViewer();
    void pagesShowWholeCaptionsAndSwitches();

private:
    enum { Gate = DeviceHandleRig::Gate };
    static CColorControlWidget *Colour(CToolsWidget *tools) { return tools->ColorPage(); }
    static Colors Sliders(CColorControlWidget *c)
    {
        return {c->Brightness(), c->Contrast(), c->Saturation(), c->Hue()};
    }
    // Picks the value labels out by their text: a caption converts to 0 and is skipped. A value of
    // 0 would be skipped as well, so tests compare labels only with positive values. The order is
    // that of the child widgets, not necessarily that of Colors.
    static QStringList Labels(CColorControlWidget *c)
    {
        QStringList out;
        for (QLabel *l : c->findChildren<QLabel *>())
            if (l->text().toInt() > 0)
                out << l->text();
        return out;
    }
    // A drag of the slider's handle to value, as the mouse makes it.
    static void Drag(CMySlider *slider, int value);
    // Changes only the shared state; the panel learns of it when a test calls OnActiveWndChanged.
    static void Activate(int pane) { CAppContext::GetInstance()->m_activeLivePane = pane; }
    static MdlMessage ColourRecord(int deviceId, int channel, const Colors &values);

    DeviceHandleRig m_rig;
    std::unique_ptr<CToolsWidget> m_tools;
};

void TestToolsWidget::Drag(CMySlider *slider, int value)
{
    QSlider *handle = slider->findChild<QSlider *>();
    QVERIFY(handle);
    handle->setSliderDown(true);
    // While the slider is held down, this emits sliderMoved as a real drag does; setValue alone
    // would not. Letting go afterwards emits sliderReleased, so the panel sees press, move and
    // release in their usual order.
    handle->setSliderPosition(value);
    handle->setSliderDown(false);
}

MdlMessage TestToolsWidget::ColourRecord(int deviceId, int channel, const Colors &values)
{
    MdlMessage m = MdlZeroed();
    m.kind = MDL_KIND_NOTIFY;
    m.code = 15;
    m.param[0] = channel;
    m.param[6] = deviceId;
    m.param[1] = values.at(0);
    m.param[2] = values.at(1);
    m.param[3] = values.at(2);
    // Hue sits in param[7], not next to the other three in param[1] to param[3]; the device id in
    // param[6] lies between them.
    m.param[7] = values.at(3);
    return m;
}

void TestToolsWidget::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // The side panel's part of the dispatch: colour values reach the panel on the GUI thread.
    m_rig.otherRecords = [this](const MdlMessage *, const MdlMessage &record) {
        if (record.code != 15)
            return;
        // The queued call may come after cleanup() has destroyed the panel; the guarded pointer
        // then reads null and the record is dropped.
        QPointer<CToolsWidget> tools(m_tools.get());
        // The lambda holds its own copy of the record, since the reference handed to the callback
        // need not live until the event loop gets to it.
        QMetaObject::invokeMethod(tools, [tools, record] {
            if (tools)
                tools->OnColorNotify(record);
        }, Qt::QueuedConnection);
    };
    // The run folder's skin and English texts, so the panel looks as in the program (the skin is read when the
    // context is made; the hub kit then moves the program folder to its own temporary one).
    const QString run = qEnvironmentVariable("ORV3_RUN_DIR");
    CAppContext::SetProgramFolder(run + QStringLiteral("/bin"));
    CAppContext::GetInstance();
    // The languages are scanned before the current one is loaded from the configuration. The
    // caption test relies on these English texts.
    CInitLanguage::GetInstance()->ScanLanguages(run + QStringLiteral("/bin"));
    CInitLanguage::GetInstance()->LoadCurrentLanguage(run + QStringLiteral("/User/Config.ini"));
    // The rig reports failure as text, and an empty string means it started.
    const QString error = m_rig.Start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(m_rig.OpenAndWait(Gate, 0, 0, 1), 0);
}

void TestToolsWidget::cleanupTestCase()
{
    // The panel goes while the rig still runs; then the panes are closed, and the rig stops last.
    m_tools.reset();
    m_rig.CloseAllPanes();
    m_rig.Stop();
}

void TestToolsWidget::init()
{
    // Set before the panel is built, because an earlier test may have left another pane active.
    Activate(0);
    m_tools.reset(new CToolsWidget);
    m_tools->show();
    // Comes last, so that anything recorded while the panel was built and shown does not count in
    // the test.
    m_rig.Clear();
}

void TestToolsWidget::cleanup()
{
    m_tools.reset();
}

void TestToolsWidget::dragPostsAllFourAndReadAnswersThem()
{
    CColorControlWidget *colour = Colour(m_tools.get());
    QVERIFY(colour);
    // 64 is the middle position that a new panel starts with.
    QCOMPARE(Sliders(colour), (Colors{64, 64, 64, 64}));

    Drag(colour->BrightnessSlider(), 100);
    const QList<MdlMessage> set = m_rig.Posted(165);
    // The whole drag makes a single post, not one for each step of press, move and release.
    QCOMPARE(set.size(), 1);
    QCOMPARE(set.at(0).kind, 2);
    QCOMPARE(set.at(0).param[6], int(Gate));
    QCOMPARE(set.at(0).param[0], 0);
    QCOMPARE(set.at(0).param[1], 100);
    QCOMPARE(set.at(0).param[2], 64);
    // The request is laid out differently from the answer: after brightness and contrast in
    // param[1] and param[2], the remaining two values travel in parkId and seqId.
    QCOMPARE(set.at(0).parkId, 64);
    QCOMPARE(int(set.at(0).seqId), 64);
    // Lets the set request finish before the channel is read, so that the answer holds the new
    // brightness.
    QVERIFY(m_rig.WaitSettled());

    // A read of the channel answers with what the device now has, and the sliders show it.
    colour->slot_SetColorPose(1, 1, 1, 1);
    // With the sliders now at 1, a value the panel merely remembered cannot pass for the device's
    // answer. Clearing also removes the earlier 165, so the later count of 0 covers the read
    // alone.
    m_rig.Clear();
    m_tools->OnActiveWndChanged(0);
    QCOMPARE(m_rig.Posted(166).size(), 1);
    // The answer crosses from the result loop to this thread through a queued call, so the sliders
    // change some time after the read is posted.
    QVERIFY(DeviceHandleRig::WaitFor([&] { return Sliders(colour) == Colors{100, 64, 64, 64}; }));
    const QList<MdlMessage> answers = m_rig.Records(RigEvent::Dispatched, 15);
    QCOMPARE(answers.size(), 1);
    QCOMPARE((Colors{answers.at(0).param[1], answers.at(0).param[2], answers.at(0).param[3], answers.at(0).param[7]}),
             (Colors{100, 64, 64, 64}));
    QCOMPARE(Labels(colour), (QStringList{"100", "64", "64", "64"}));
    // Positions taken from an answer are not sent back.
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(m_rig.Posted(165).size(), 0);

    // Back to the middle for the other cases.
    Drag(colour->BrightnessSlider(), 64);
    QVERIFY(m_rig.WaitSettled());
}

void TestToolsWidget::paneWithoutVideoShowsMiddleAndPostsNothing()
{
    CColorControlWidget *colour = Colour(m_tools.get());
    // Four values away from the middle, so that the return to 64 is a visible change.
    colour->slot_SetColorPose(10, 20, 30, 40);
    // Only pane 0 was opened, so pane 3 has no channel to read from or send to.
    Activate(3);
    m_tools->OnActiveWndChanged(3);
    QCOMPARE(Sliders(colour), (Colors{64, 64, 64, 64}));
    QCOMPARE(Labels(colour), (QStringList{"64", "64", "64", "64"}));
    Drag(colour->HueSlider(), 90);
    QVERIFY(m_rig.WaitSettled());
    // Counts posts of any code: neither the pane change nor the drag may send something. The wait
    // before it gives a late post time to appear.
    QCOMPARE(m_rig.Posted().size(), 0);
}

void TestToolsWidget::colourNotifyOnlyForTheActiveChannel_data()
{
    QTest::addColumn<int>("deviceId");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("taken");
    QTest::newRow("active channel") << int(Gate) << 0 << 15 << true;
    // This row and the two after it each differ from the active channel's row in one field, so a
    // refusal can be put down to that field.
    QTest::newRow("other channel") << int(Gate) << 1 << 15 << false;
    QTest::newRow("other device") << int(DeviceHandleRig::Yard) << 0 << 15 << false;
    QTest::newRow("other code") << int(Gate) << 0 << 12 << false;
}

void TestToolsWidget::colourNotifyOnlyForTheActiveChannel()
{
    QFETCH(int, deviceId);
    QFETCH(int, channel);
    QFETCH(int, code);
    QFETCH(bool, taken);
    CColorControlWidget *colour = Colour(m_tools.get());
    // Four different values, so that two sliders swapped by mistake would show.
    MdlMessage record = ColourRecord(deviceId, channel, {12, 34, 56, 78});
    record.code = code;
    m_tools->OnColorNotify(record);
    QCOMPARE(Sliders(colour), (taken ? Colors{12, 34, 56, 78} : Colors{64, 64, 64, 64}));
    QVERIFY(m_rig.WaitSettled());
    // Values taken from a notification must not be posted back, or each answer would cause another
    // set request.
    QCOMPARE(m_rig.Posted().size(), 0);
}

void TestToolsWidget::tabsAreExclusiveAndPagesKept()
{
    CToolsWidget *tools = m_tools.get();
    QCOMPARE(tools->objectName(), QStringLiteral("ToolsWidget"));
    QVERIFY(tools->ColorTab()->isChecked());
    QCOMPARE(tools->CurrentPage(), static_cast<QWidget *>(tools->ColorPage()));
    // The other two pages are created only when their tab is first clicked; until then their
    // getters return null.
    QVERIFY(!tools->PlanPage());
    QVERIFY(!tools->MorePage());
    // Becomes null if the page is deleted, so the comparisons further down also show that
    // switching tabs neither destroyed nor replaced it.
    QPointer<CColorControlWidget> colour(tools->ColorPage());
    colour->slot_SetColorPose(5, 6, 7, 8);

    tools->PlanTab()->click();
    QVERIFY(tools->PlanTab()->isChecked());
    QVERIFY(!tools->ColorTab()->isChecked());
    QVERIFY(tools->PlanPage());
    QCOMPARE(tools->CurrentPage(), static_cast<QWidget *>(tools->PlanPage()));
    QVERIFY(tools->PlanPage()->isVisible());
    QVERIFY(!colour->isVisible());

    tools->MoreTab()->click();
    QVERIFY(tools->MoreTab()->isChecked());
    QVERIFY(!tools->PlanTab()->isChecked());
    QPointer<CToolsMoreWidget> more(tools->MorePage());
    QPointer<CPlanTaskContralWidget> plan(tools->PlanPage());
    QVERIFY(more && more->isVisible());
    QVERIFY(!plan->isVisible());

    tools->ColorTab()->click();
    tools->PlanTab()->click();
    tools->MoreTab()->click();
    tools->ColorTab()->click();
    // The same page objects, with their state.
    QCOMPARE(tools->ColorPage(), colour.data());
    QCOMPARE(tools->PlanPage(), plan.data());
    QCOMPARE(tools->MorePage(), more.data());
    QVERIFY(colour->isVisible());
    QCOMPARE(Sliders(colour), (Colors{5, 6, 7, 8}));
    // Each checked tab adds 1, so the sum is 1 only when exactly one is on; 0 or 2 would mean the
    // tabs are not exclusive.
    QCOMPARE(int(tools->ColorTab()->isChecked()) + int(tools->PlanTab()->isChecked()) +
                 int(tools->MoreTab()->isChecked()), 1);

    // The alarm video button reaches the panel's own signal.
    QSignalSpy alarm(tools, &CToolsWidget::sig_ShowAlarmpaneGrid);
    // Called directly, so the signal's path is tested whether or not the user's rights enable the
    // button.
    more->slot_ShowAlarmPaneGrid();
    QCOMPARE(alarm.count(), 1);
}

void TestToolsWidget::morePageFollowsRights_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("rights");
    QTest::addColumn<bool>("emap");
    QTest::addColumn<bool>("alarm");
    QTest::addColumn<bool>("backup");
    QTest::newRow("none") << "op" << 0 << false << false << false;
    QTest::newRow("e-map") << "op" << (1 << 7) << true << false << false;
    QTest::newRow("alarm linkage") << "op" << (1 << 6) << false << true << false;
    QTest::newRow("backup") << "op" << (1 << 3) << false << false << true;
    // 0x37 is bits 0, 1, 2, 4 and 5, that is 0xff without bits 3, 6 and 7 of the rows above, so no
    // unrelated right may enable a button.
    QTest::newRow("all others") << "op" << 0x37 << false << false << false;
    // The name alone grants everything here, since the mask is 0.
    QTest::newRow("administrator") << "admin" << 0 << true << true << true;
}

void TestToolsWidget::morePageFollowsRights()
{
    QFETCH(QString, user);
    QFETCH(int, rights);
    QFETCH(bool, emap);
    QFETCH(bool, alarm);
    QFETCH(bool, backup);
    CDataManager *dm = CDataManager::GetInstance();
    const QString before = dm->m_userName;
    dm->m_userName = user;
    dm->GetCurrentUserInfo()->UserPower = rights;
    // The page is created by this click, so the user and rights must be in place before it.
    m_tools->MoreTab()->click();
    CToolsMoreWidget *more = m_tools->MorePage();
    // Put back before the first check, because a failing check leaves the function at once and
    // would pass the changed name on to later tests.
    dm->m_userName = before;
    QVERIFY(more);
    QCOMPARE(more->EmapButton()->isEnabled(), emap);
    QCOMPARE(more->AlarmButton()->isEnabled(), alarm);
    QCOMPARE(more->BackupSwitch()->isEnabled(), backup);
    // isHidden() tells that the widget itself was hidden; a mere lack of visibility could also
    // come from a parent that is not shown.
    QVERIFY(more->findChild<QLabel *>(QStringLiteral("m_lbSVAC"))->isHidden());
    QVERIFY(more->findChild<QToolButton *>(QStringLiteral("m_btnShowType"))->isHidden());
    // Without a backup program running the switch is off.
    QVERIFY(!more->BackupSwitch()->isChecked());
}

void TestToolsWidget::emapButtonShowsTheViewer()
{
    CDataManager *dm = CDataManager::GetInstance();
    const QString before = dm->m_userName;
    dm->m_userName = QStringLiteral("op");
    dm->GetCurrentUserInfo()->UserPower = 1 << 7;
    std::unique_ptr<CEMapDlg> viewer(new CEMapDlg);
    // Registers the viewer without handing over ownership; the unique_ptr still deletes it.
    CMainWidget::SetEmapDlg(viewer.get());
    m_tools->MoreTab()->click();
    dm->m_userName = before;
    // Opening the page must not show the viewer; only the button may.
    QVERIFY(!viewer->isVisible());
    m_tools->MorePage()->EmapButton()->click();
    QVERIFY(viewer->isVisible());
    // Withdrawn before the viewer is destroyed at the end of the function, so no dangling pointer
    // stays registered.
    CMainWidget::SetEmapDlg(nullptr);
}

void TestToolsWidget::pagesShowWholeCaptionsAndSwitches()
{
    // The colour page's captions are the language file's whole words; the "more" page's backup switch has the
    // skin's switch size and shows whole inside the panel.
    const skinlook::DefaultSkin skin;
    QVERIFY(skin.Applied());
    QStringList captions;
    // The reverse of the filter in Labels: text that converts to 0 is a caption, while the values
    // stand at 64 and are left out.
    for (QLabel *label : m_tools->ColorPage()->findChildren<QLabel *>())
        if (label->text().toInt() == 0)
            captions << label->text();
    // This is the order of the child widgets, with hue second, unlike the order in Colors.
    QCOMPARE(captions, QStringList({"Brightness", "Hue", "Contrast", "Saturation"}));

    m_tools->MoreTab()->click();
    // Lets the layout of the newly opened page take effect; before that the switch's size and
    // position are not final.
    QCoreApplication::processEvents();
    CPictureButton *backup = m_tools->MorePage()->BackupSwitch();
    QCOMPARE(backup->size(), QSize(31, 17));
    // The position is mapped into the panel's coordinates so that the two rectangles can be
    // compared. A switch 31 wide at x = 210 covers 210 to 240 and would fail in a panel 240 wide,
    // whose last column is 239.
    const QRect shown(backup->mapTo(m_tools.get(), QPoint(0, 0)), backup->size());
    QVERIFY2(m_tools->rect().contains(shown),
             qPrintable(QStringLiteral("switch at %1,%2 in a panel %3x%4").arg(shown.x()).arg(shown.y())
                            .arg(m_tools->width()).arg(m_tools->height())));
}

QTEST_MAIN(TestToolsWidget)
#include "tst_toolswidget.moc"
