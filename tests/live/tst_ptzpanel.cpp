// The PTZ panel as the side panel drives it: pane changes and answers on the GUI thread, in order, with two
// channels of a simulated Rowan recorder live in panes 0 and 1, the real hub and configuration module behind the
// device controller, and the answers handed to the panel the way the main window's dispatch hands them over.
// Devices of factory codes 1 and 2 are stood in by data-store entries and pane records, their answers injected.
#include "devicehandlerig.h"

#include "core/initlanguage.h"
#include "data/deviceinfo.h"
#include "live/ptzcontralwidget.h"
#include "widgets/myslider.h"
#include "widgets/ptzbuttons.h"
#include "widgets/pushbutton.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QSlider>
#include <QtTest>

#include <cstring>
#include <type_traits>
#include <utility>

typedef QMap<int, int> Words;

// What a set-up dialog was handed, where its type keeps it (the bare stand-ins do; the full dialogs show it in
// their forms and have tests of their own): the requests of its answers, and the pane, device and channel set.
template <typename Dialog, typename = void>
struct KeepsWhatItIsHanded : std::false_type
{
};
template <typename Dialog>
struct KeepsWhatItIsHanded<Dialog, decltype(void(std::declval<Dialog &>().Answered()))> : std::true_type
{
};
template <typename Dialog>
auto AnsweredBy(Dialog *d, int) -> decltype(d->Answered())
{
    return d->Answered();
}
template <typename Dialog>
QList<MdlMessage> AnsweredBy(Dialog *, long)
{
    return {};
}
template <typename Dialog>
auto ChannelOf(Dialog *d, int) -> decltype(QList<int>{d->Pane(), d->DeviceId(), d->Channel()})
{
    return {d->Pane(), d->DeviceId(), d->Channel()};
}
template <typename Dialog>
QList<int> ChannelOf(Dialog *, long)
{
    return {};
}

class TestPtzPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startStateAndPad();
    void lensButtons_data();
    void lensButtons();
    void presetLightWiperCruise();
    void scanThenPatternFallsBack();
    void dialogButtonsAreActions_data();
    void dialogButtonsAreActions();
    void factoryOneHasNoRunActions();
    void paneWithoutVideo();
    void factoryTwoPresetNames();
    void lightIsNotKept();
    void setupDialogs();
    void screenshot();

private:
    enum { Gate = DeviceHandleRig::Gate, Yard = DeviceHandleRig::Yard, Dock = DeviceHandleRig::Dock };
    // Makes a pane current as the side panel does.
    void Activate(int pane);
    // A pane record that shows a channel without a stream behind it (devices the simulator does not serve).
    static void FakeLivePane(int pane, int deviceId, int channel);
    static void SetFactory(int deviceId, int factory);
    // The panel's own requests are journalled and go no further: answers of factory code 2 are injected.
    static void KeepPanelPostsHere();
    static void Click(CPushButton *button);
    static QStringList PresetTexts(QComboBox *box, int first, int count);
    // Waits for the answer to the last posted record of that code and for the panel to have handled it.
    bool WaitAnswered(int code);
    bool JournalHas(const QString &device, const QString &prefix, const QString &suffix = QString());
    void ExpectOne(int code, const Words &words);

    DeviceHandleRig m_rig;
    std::unique_ptr<PTZContralWidget> m_panel;
    // Answers the panel has handled, by request code (GUI thread), and how many of them the tests waited for.
    QMap<int, int> m_answers;
    QMap<int, int> m_seen;
};

void TestPtzPanel::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // The main window's dispatch: PTZ answers go to the side panel, which hands them to this panel on the GUI
    // thread as copies.
    m_rig.otherRecords = [this](const MdlMessage *request, const MdlMessage &record) {
        if (!request || MdlReceiverFor(record.kind, record.code) != MDL_TO_PTZ_PANEL)
            return;
        const MdlMessage req = *request;
        QPointer<PTZContralWidget> panel(m_panel.get());
        QMetaObject::invokeMethod(panel, [this, panel, req, record] {
            if (panel)
                panel->OnPtzResult(req, record);
            ++m_answers[req.code];
        }, Qt::QueuedConnection);
    };
    // The run folder's skin and English texts, so the panel looks as in the program (the skin is read when the
    // context is made; the hub kit then moves the program folder to its own temporary one).
    const QString run = qEnvironmentVariable("ORV3_RUN_DIR");
    CAppContext::SetProgramFolder(run + QStringLiteral("/bin"));
    CAppContext::GetInstance();
    CInitLanguage::GetInstance()->ScanLanguages(run + QStringLiteral("/bin"));
    CInitLanguage::GetInstance()->LoadCurrentLanguage(run + QStringLiteral("/User/Config.ini"));
    const QString error = m_rig.Start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(m_rig.OpenAndWait(Gate, 0, 0, 1), 0);
    QCOMPARE(m_rig.OpenAndWait(Gate, 1, 1, 1), 0);
    PTZContralWidget::SetPoster(&DeviceHandleRig::PostAndLog);
    m_panel.reset(new PTZContralWidget);
    m_panel->show();
}

void TestPtzPanel::cleanupTestCase()
{
    m_panel.reset();
    PTZContralWidget::SetPoster(nullptr);
    for (int pane : {2, 3, 4})
        CAppContext::GetInstance()->GetLivePane(pane)->ResetPane();
    QVERIFY(m_rig.CloseAllPanes());
    m_rig.Stop();
}

void TestPtzPanel::init()
{
    QVERIFY(m_rig.WaitSettled());
    QCoreApplication::processEvents();
    m_seen = m_answers;
    m_rig.Clear();
    QVERIFY(m_rig.sim->ClearJournal("gate"));
}

void TestPtzPanel::cleanup()
{
    PTZContralWidget::SetPoster(&DeviceHandleRig::PostAndLog);
    SetFactory(Yard, 0);
    for (int pane : {2, 3, 4}) {
        std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
        CAppContext::GetInstance()->GetLivePane(pane)->ResetPane();
    }
}

void TestPtzPanel::Activate(int pane)
{
    CAppContext::GetInstance()->m_activeLivePane = pane;
    m_panel->OnActiveWndChanged(pane);
}

void TestPtzPanel::FakeLivePane(int pane, int deviceId, int channel)
{
    std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
    CPlayWndInfo *p = CAppContext::GetInstance()->GetLivePane(pane);
    p->state = 1;
    p->deviceId = deviceId;
    p->channel = channel;
}

void TestPtzPanel::SetFactory(int deviceId, int factory)
{
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(deviceId);
    QVERIFY(device);
    device->DevFac = factory;
    device->Release();
}

void TestPtzPanel::KeepPanelPostsHere()
{
    PTZContralWidget::SetPoster([](const MdlMessage &record) {
        DeviceHandleRig::Log(RigEvent{RigEvent::Posted, record, QString(), {}});
    });
}

void TestPtzPanel::Click(CPushButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() / 2, button->height() / 2));
}

QStringList TestPtzPanel::PresetTexts(QComboBox *box, int first, int count)
{
    QStringList out;
    for (int i = first; i < first + count; ++i)
        out << box->itemText(i);
    return out;
}

bool TestPtzPanel::WaitAnswered(int code)
{
    const bool answered = DeviceHandleRig::WaitFor([&] { return m_answers.value(code) > m_seen.value(code); });
    m_seen[code] = m_answers.value(code);
    return answered && m_rig.WaitSettled();
}

bool TestPtzPanel::JournalHas(const QString &device, const QString &prefix, const QString &suffix)
{
    return DeviceHandleRig::WaitFor([&] {
        for (const QString &line : m_rig.sim->Journal(device))
            if (line.startsWith(prefix) && line.endsWith(suffix))
                return true;
        return false;
    }, 10000);
}

void TestPtzPanel::ExpectOne(int code, const Words &words)
{
    const QList<MdlMessage> posted = m_rig.Posted();
    QCOMPARE(posted.size(), 1);
    const MdlMessage &r = posted[0];
    QCOMPARE(r.code, code);
    QCOMPARE(r.kind, int(MDL_KIND_REQUEST));
    for (int i = 1; i < 10; ++i)
        if (i != 6)
            QCOMPARE(r.param[i], words.value(i, 0));
}

// At start: speed 8, preset and cruise 1. Up posts a move and a stop that reach the camera; the slider's value
// reaches the next command and stays within 1-15.
void TestPtzPanel::startStateAndPad()
{
    CAppContext *ctx = CAppContext::GetInstance();
    QCOMPARE(m_panel->m_slider->value(), 8);
    QCOMPARE(m_panel->m_lbSpeedValue->text(), QStringLiteral("8"));
    QCOMPARE(ctx->m_ptzSpeed.load(), 8);
    QCOMPARE(ctx->m_ptzPreset.load(), 1);
    QCOMPARE(ctx->m_ptzCruise.load(), 1);
    QCOMPARE(m_panel->m_cbPreset->count(), 255);
    QCOMPARE(m_panel->m_cbCruise->count(), 64);
    Activate(0);

    CPushButton *up = m_panel->m_pad->m_up;
    QVERIFY(up->isEnabled());
    const QPoint at(up->width() / 2, up->height() / 6);
    QTest::mousePress(up, Qt::LeftButton, Qt::NoModifier, at);
    ExpectOne(259, Words{{1, 0}, {2, 8}, {8, 0}});
    QCOMPARE(m_rig.Posted()[0].param[0], 0);
    QCOMPARE(m_rig.Posted()[0].param[6], int(Gate));
    QVERIFY2(JournalHas("gate", "ptz 0 0 ", " 0"), qPrintable(m_rig.sim->Journal("gate").join('|')));
    QVERIFY(m_rig.WaitSettled());
    m_rig.Clear();
    QTest::mouseRelease(up, Qt::LeftButton, Qt::NoModifier, at);
    ExpectOne(259, Words{{1, 0}, {2, 8}, {8, 1}});
    QVERIFY2(JournalHas("gate", "ptz 0 0 ", " 1"), qPrintable(m_rig.sim->Journal("gate").join('|')));
    QVERIFY(m_rig.WaitSettled());

    // The slider as the user moves it: 15 is the top, and the next command carries it.
    QSlider *groove = m_panel->m_slider->findChild<QSlider *>();
    QVERIFY(groove);
    groove->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(m_panel->m_slider->value(), 15);
    groove->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(m_panel->m_slider->value(), 15);
    QCOMPARE(m_panel->m_lbSpeedValue->text(), QStringLiteral("15"));
    QCOMPARE(ctx->m_ptzSpeed.load(), 15);
    m_rig.Clear();
    QTest::mousePress(m_panel->m_pad->m_right, Qt::LeftButton, Qt::NoModifier,
                      QPoint(m_panel->m_pad->width() * 5 / 6, m_panel->m_pad->height() / 2));
    ExpectOne(259, Words{{1, 3}, {2, 15}, {8, 0}});
    QTest::mouseRelease(m_panel->m_pad->m_right, Qt::LeftButton, Qt::NoModifier,
                        QPoint(m_panel->m_pad->width() * 5 / 6, m_panel->m_pad->height() / 2));
    groove->triggerAction(QAbstractSlider::SliderToMinimum);
    groove->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(m_panel->m_slider->value(), 1);
    QCOMPARE(ctx->m_ptzSpeed.load(), 1);
    m_panel->m_slider->setValue(8);
    ctx->m_ptzSpeed = 8;
}

void TestPtzPanel::lensButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("code");
    QTest::newRow("zoom plus") << "m_btnZoomAdd" << 4;
    QTest::newRow("zoom minus") << "m_btnZoomDel" << 5;
    QTest::newRow("focus plus") << "m_btnFocusAdd" << 6;
    QTest::newRow("focus minus") << "m_btnFocusDel" << 7;
    QTest::newRow("iris plus") << "m_btnIrisAdd" << 8;
    QTest::newRow("iris minus") << "m_btnIrisDel" << 9;
}

// Each lens button posts 260 with its code on press and again, as a stop, on release.
void TestPtzPanel::lensButtons()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    const QMap<QString, CPushButton *> buttons{
        {"m_btnZoomAdd", m_panel->m_btnZoomAdd},   {"m_btnZoomDel", m_panel->m_btnZoomDel},
        {"m_btnFocusAdd", m_panel->m_btnFocusAdd}, {"m_btnFocusDel", m_panel->m_btnFocusDel},
        {"m_btnIrisAdd", m_panel->m_btnIrisAdd},   {"m_btnIrisDel", m_panel->m_btnIrisDel}};
    CPushButton *b = buttons.value(button);
    Activate(1);
    QTest::mousePress(b, Qt::LeftButton);
    ExpectOne(260, Words{{1, code}, {2, 8}, {8, 0}});
    QCOMPARE(m_rig.Posted()[0].param[0], 1);
    QVERIFY(m_rig.WaitSettled());
    m_rig.Clear();
    QTest::mouseRelease(b, Qt::LeftButton);
    ExpectOne(260, Words{{1, code}, {2, 8}, {8, 1}});
    QVERIFY(m_rig.WaitSettled());
}

// Go to preset posts once per click with the item's number, whatever its text; light, wiper and cruise switches
// post their actions on release only.
void TestPtzPanel::presetLightWiperCruise()
{
    Activate(0);
    // A preset stored on the camera through the configuration module (set preset, 253).
    MdlMessage store = MdlZeroed();
    store.kind = MDL_KIND_REQUEST;
    store.code = 253;
    store.param[0] = 0;
    store.param[6] = Gate;
    store.param[7] = 5;
    qstrncpy(store.text1, "door", sizeof store.text1);
    DeviceHandleRig::PostAndLog(store);
    QVERIFY(WaitAnswered(253));
    QVERIFY(JournalHas("gate", "preset-set 0 5"));
    m_rig.Clear();

    m_panel->m_cbPreset->setCurrentIndex(4);
    m_panel->m_cbPreset->setItemText(4, QStringLiteral("5-door"));
    QCOMPARE(CAppContext::GetInstance()->m_ptzPreset.load(), 5);
    Click(m_panel->m_btnGotoPreset);
    ExpectOne(261, Words{{1, 11}, {2, 5}});
    QVERIFY2(JournalHas("gate", "preset-goto 0 5"), qPrintable(m_rig.sim->Journal("gate").join('|')));
    QVERIFY(WaitAnswered(261));

    struct Case { CPushButton *button; Words words; };
    m_panel->m_cbCruise->setCurrentIndex(2);
    QCOMPARE(CAppContext::GetInstance()->m_ptzCruise.load(), 3);
    const QList<Case> cases{{m_panel->m_btnLight, Words{{1, 53}, {2, 2}}},
                            {m_panel->m_btnWiper, Words{{1, 53}, {2, 1}}},
                            {m_panel->m_btnWiper, Words{{1, 54}, {2, 1}}},
                            {m_panel->m_btnCruise, Words{{1, 14}, {2, 3}, {8, 0}}}};
    for (const Case &c : cases) {
        m_rig.Clear();
        QTest::mousePress(c.button, Qt::LeftButton);
        QCOMPARE(m_rig.Posted().size(), 0);
        QTest::mouseRelease(c.button, Qt::LeftButton);
        ExpectOne(261, c.words);
        QVERIFY(WaitAnswered(261));
    }
    QVERIFY(JournalHas("gate", "ptz 0 28 "));
    // Cruise off again, so the channel keeps no run mode for the tests after this one.
    m_rig.Clear();
    Click(m_panel->m_btnCruise);
    ExpectOne(261, Words{{1, 14}, {2, 3}, {8, 1}});
    QVERIFY(WaitAnswered(261));
    m_panel->m_cbPreset->setItemText(4, QStringLiteral("5"));
    m_panel->m_cbPreset->setCurrentIndex(0);
    m_panel->m_cbCruise->setCurrentIndex(0);
}

// Scan starts (no stored state), the camera takes it and the stored mode becomes 1, so the next click stops it.
// Pattern, which the Rowan adapter has not, is refused, and its switch falls back off with the answer.
void TestPtzPanel::scanThenPatternFallsBack()
{
    CDataManager *dm = CDataManager::GetInstance();
    const QByteArray key = CDataManager::ChannelKey(Gate, 1);
    uint8_t state[16] = {};
    QCOMPARE(dm->GetPtzRunState(key, state), -1);
    Activate(1);
    QVERIFY(!m_panel->m_btnScan->isChecked());

    Click(m_panel->m_btnScan);
    ExpectOne(261, Words{{1, 44}, {2, 1}});
    QVERIFY(WaitAnswered(261));
    QCOMPARE(m_rig.Records(RigEvent::Dispatched, 261).last().result, 0);
    QVERIFY(JournalHas("gate", "ptz 1 24 "));
    QCOMPARE(dm->GetPtzRunState(key, state), 0);
    QCOMPARE(int(state[0]), 1);
    QVERIFY(m_panel->m_btnScan->isChecked());

    m_rig.Clear();
    Click(m_panel->m_btnScan);
    ExpectOne(261, Words{{1, 45}, {2, 1}});
    QVERIFY(WaitAnswered(261));
    QVERIFY(!m_panel->m_btnScan->isChecked());

    m_rig.Clear();
    Click(m_panel->m_btnPattern);
    QVERIFY(m_panel->m_btnPattern->isChecked());
    ExpectOne(261, Words{{1, 48}, {2, 1}});
    QVERIFY(WaitAnswered(261));
    QCOMPARE(m_rig.Records(RigEvent::Dispatched, 261).last().result, -1);
    QVERIFY(!m_panel->m_btnPattern->isChecked());
    QVERIFY(!m_panel->m_btnScan->isChecked());
}

void TestPtzPanel::dialogButtonsAreActions_data()
{
    QTest::addColumn<bool>("tabbed");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("stop");
    QTest::newRow("left limit, tabbed") << true << 42 << 0;
    QTest::newRow("right limit") << false << 43 << 1;
    QTest::newRow("pattern record") << false << 46 << 0;
    QTest::newRow("pattern end, tabbed") << true << 47 << 1;
}

// The set-up dialogs' line-scan and pattern buttons become actions of the active pane, whatever the stop value;
// without live video nothing is posted.
void TestPtzPanel::dialogButtonsAreActions()
{
    QFETCH(bool, tabbed);
    QFETCH(int, code);
    QFETCH(int, stop);
    Activate(1);
    if (tabbed)
        emit m_panel->TabbedSetupDialog()->sig_btnClicked(code, stop);
    else
        emit m_panel->PlainSetupDialog()->sig_btnClicked(code, stop);
    ExpectOne(261, Words{{1, code}, {2, 1}});
    QCOMPARE(m_rig.Posted()[0].param[0], 1);
    QVERIFY(WaitAnswered(261));
    m_rig.Clear();
    Activate(2);
    emit m_panel->PlainSetupDialog()->sig_btnClicked(code, stop);
    QCOMPARE(m_rig.Posted().size(), 0);
}

// Factory code 1: no run actions, light or wiper; pad, lens, go to preset and set-up work.
void TestPtzPanel::factoryOneHasNoRunActions()
{
    SetFactory(Yard, 1);
    FakeLivePane(3, Yard, 0);
    Activate(3);
    for (CPushButton *b : {m_panel->m_btnCruise, m_panel->m_btnScan, m_panel->m_btnPattern, m_panel->m_btnLight,
                           m_panel->m_btnWiper})
        QVERIFY(!b->isEnabled());
    for (QWidget *w : {static_cast<QWidget *>(m_panel->m_pad), static_cast<QWidget *>(m_panel->m_btnZoomAdd),
                       static_cast<QWidget *>(m_panel->m_btnIrisDel), static_cast<QWidget *>(m_panel->m_btnFocusDel),
                       static_cast<QWidget *>(m_panel->m_btnGotoPreset), static_cast<QWidget *>(m_panel->m_btnConfig),
                       static_cast<QWidget *>(m_panel->m_cbPreset), static_cast<QWidget *>(m_panel->m_slider)})
        QVERIFY(w->isEnabled());
    QCOMPARE(m_rig.Posted().size(), 0);
    // Back to a factory-code-0 camera: everything enabled again.
    Activate(0);
    QVERIFY(m_panel->m_btnScan->isEnabled() && m_panel->m_btnWiper->isEnabled());
}

// A pane without video: controls off but the selectors and slider, every toggle off, plain preset texts.
void TestPtzPanel::paneWithoutVideo()
{
    Activate(0);
    for (CPushButton *b : {m_panel->m_btnCruise, m_panel->m_btnPattern, m_panel->m_btnScan, m_panel->m_btnLight,
                           m_panel->m_btnWiper, m_panel->m_pad->m_centre})
        b->emitChecked(true);
    m_panel->m_cbPreset->setItemText(0, QStringLiteral("1-gate"));
    m_panel->m_cbPreset->setItemText(254, QStringLiteral("255-yard"));
    Activate(2);
    for (CPushButton *b : {m_panel->m_btnCruise, m_panel->m_btnPattern, m_panel->m_btnScan, m_panel->m_btnLight,
                           m_panel->m_btnWiper, m_panel->m_pad->m_centre})
        QVERIFY(!b->isChecked());
    for (QWidget *w : {static_cast<QWidget *>(m_panel->m_pad), static_cast<QWidget *>(m_panel->m_btnZoomAdd),
                       static_cast<QWidget *>(m_panel->m_btnGotoPreset), static_cast<QWidget *>(m_panel->m_btnConfig),
                       static_cast<QWidget *>(m_panel->m_btnScan), static_cast<QWidget *>(m_panel->m_btnLight)})
        QVERIFY(!w->isEnabled());
    QVERIFY(m_panel->m_cbPreset->isEnabled() && m_panel->m_cbCruise->isEnabled() && m_panel->m_slider->isEnabled());
    QCOMPARE(m_panel->m_cbPreset->itemText(0), QStringLiteral("1"));
    QCOMPARE(m_panel->m_cbPreset->itemText(254), QStringLiteral("255"));
    QCOMPARE(m_panel->m_cbPreset->itemData(254).toInt(), 255);
    QCOMPARE(m_rig.Posted().size(), 0);
}

namespace {
PTZ_PRESET_INFO Preset(int number, const char *name)
{
    PTZ_PRESET_INFO p;
    std::memset(&p, 0, sizeof p);
    p.byPresetNo = uint8_t(number);
    qstrncpy(reinterpret_cast<char *>(p.byRest), name, sizeof p.byRest);
    return p;
}
} // namespace

// Factory code 2: one preset-list request on the first visit, names from the cache once answered, no more
// requests afterwards; an answer for a channel not in the active pane reaches only the dialogs.
void TestPtzPanel::factoryTwoPresetNames()
{
    KeepPanelPostsHere();
    SetFactory(Yard, 2);
    FakeLivePane(3, Yard, 1);
    FakeLivePane(4, Yard, 0);
    CDataManager *dm = CDataManager::GetInstance();
    QVERIFY(!dm->HasPtzPresets(CDataManager::ChannelKey(Yard, 1)));
    const bool keeps = KeepsWhatItIsHanded<PtzTabbedSetupDialog>::value
                       && KeepsWhatItIsHanded<PtzPlainSetupDialog>::value;
    const int tabbedBefore = AnsweredBy(m_panel->TabbedSetupDialog(), 0).size();
    const int plainBefore = AnsweredBy(m_panel->PlainSetupDialog(), 0).size();
    Activate(3);
    const QList<MdlMessage> asked = m_rig.Posted(252);
    QCOMPARE(m_rig.Posted().size(), 1);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].param[0], 1);
    QCOMPARE(asked[0].param[6], int(Yard));
    QCOMPARE(asked[0].kind, int(MDL_KIND_REQUEST));

    // The configuration module's answer: the list is cached, then the answer goes to the panel.
    dm->SetPtzPreset(CDataManager::ChannelKey(Yard, 1), Preset(1, "door"));
    dm->SetPtzPreset(CDataManager::ChannelKey(Yard, 1), Preset(3, ""));
    dm->SetPtzPreset(CDataManager::ChannelKey(Yard, 1), Preset(255, "roof"));
    MdlMessage answer = asked[0];
    answer.kind = MDL_KIND_RESPONSE;
    m_panel->OnPtzResult(asked[0], answer);
    QCOMPARE(PresetTexts(m_panel->m_cbPreset, 0, 4), (QStringList{"1-door", "2", "3", "4"}));
    QCOMPARE(m_panel->m_cbPreset->itemText(254), QStringLiteral("255-roof"));
    QCOMPARE(m_panel->m_cbPreset->itemData(0).toInt(), 1);
    if (keeps) {
        QCOMPARE(AnsweredBy(m_panel->TabbedSetupDialog(), 0).size(), tabbedBefore + 1);
        QCOMPARE(AnsweredBy(m_panel->PlainSetupDialog(), 0).size(), plainBefore + 1);
    }

    // Back and forth: the cache answers, nothing is asked again.
    m_rig.Clear();
    Activate(0);
    QCOMPARE(m_panel->m_cbPreset->itemText(0), QStringLiteral("1-door")); // factory code 0 changes nothing
    Activate(3);
    Activate(0);
    Activate(3);
    QCOMPARE(m_rig.Posted().size(), 0);
    QCOMPARE(m_panel->m_cbPreset->itemText(0), QStringLiteral("1-door"));

    // An answer for channel 0 (pane 4, not active): the dialogs get it, the texts stay.
    dm->SetPtzPreset(CDataManager::ChannelKey(Yard, 0), Preset(1, "gate"));
    MdlMessage other = asked[0];
    other.param[0] = 0;
    MdlMessage otherAnswer = other;
    otherAnswer.kind = MDL_KIND_RESPONSE;
    m_panel->OnPtzResult(other, otherAnswer);
    if (keeps) {
        QCOMPARE(AnsweredBy(m_panel->TabbedSetupDialog(), 0).size(), tabbedBefore + 2);
        QCOMPARE(AnsweredBy(m_panel->PlainSetupDialog(), 0).last().param[0], 0);
    }
    QCOMPARE(m_panel->m_cbPreset->itemText(0), QStringLiteral("1-door"));

    // An empty cached list (every preset deleted) puts the plain numbers back.
    for (int number : {1, 3, 255})
        dm->DeletePtzPreset(CDataManager::ChannelKey(Yard, 1), Preset(number, ""));
    QVERIFY(dm->HasPtzPresets(CDataManager::ChannelKey(Yard, 1)));
    m_panel->OnPtzResult(asked[0], answer);
    QCOMPARE(m_panel->m_cbPreset->itemText(0), QStringLiteral("1"));
    QCOMPARE(m_panel->m_cbPreset->itemText(254), QStringLiteral("255"));

    // An unknown device: enabled as factory code 2, plain texts, nothing asked.
    m_panel->m_cbPreset->setItemText(0, QStringLiteral("1-stale"));
    FakeLivePane(3, 99, 0);
    m_rig.Clear();
    Activate(3);
    QVERIFY(m_panel->m_btnScan->isEnabled());
    QCOMPARE(m_panel->m_cbPreset->itemText(0), QStringLiteral("1"));
    QCOMPARE(m_rig.Posted().size(), 0);
}

// Light on, another pane, back: the stored run state keeps no light flag, so the switch shows off.
void TestPtzPanel::lightIsNotKept()
{
    Activate(1);
    Click(m_panel->m_btnLight);
    QVERIFY(m_panel->m_btnLight->isChecked());
    ExpectOne(261, Words{{1, 53}, {2, 2}});
    QVERIFY(WaitAnswered(261));
    QVERIFY(m_panel->m_btnLight->isChecked());
    Activate(0);
    Activate(1);
    QVERIFY(!m_panel->m_btnLight->isChecked());
}

// The set-up button opens the tabbed dialog for factory code 2, the other otherwise, without blocking; nothing
// without live video; a pane change hides both.
void TestPtzPanel::setupDialogs()
{
    PtzTabbedSetupDialog *tabbed = m_panel->TabbedSetupDialog();
    PtzPlainSetupDialog *plain = m_panel->PlainSetupDialog();
    QVERIFY(static_cast<QWidget *>(tabbed) != static_cast<QWidget *>(plain));
    Activate(1);
    m_panel->m_btnConfig->click(); // returns: the dialog does not block
    QVERIFY(plain->isVisible());
    QVERIFY(!tabbed->isVisible());
    if (KeepsWhatItIsHanded<PtzPlainSetupDialog>::value)
        QCOMPARE(ChannelOf(plain, 0), (QList<int>{1, Gate, 1}));

    KeepPanelPostsHere();
    SetFactory(Yard, 2);
    FakeLivePane(3, Yard, 1);
    Activate(3);
    QVERIFY(!plain->isVisible());
    m_panel->m_btnConfig->click();
    QVERIFY(tabbed->isVisible());
    QVERIFY(!plain->isVisible());
    if (KeepsWhatItIsHanded<PtzTabbedSetupDialog>::value)
        QCOMPARE(ChannelOf(tabbed, 0), (QList<int>{3, Yard, 1}));
    Activate(2);
    QVERIFY(!tabbed->isVisible() && !plain->isVisible());
    // No live video: the slot does nothing even when reached.
    m_panel->slot_btnConfig();
    QVERIFY(!tabbed->isVisible() && !plain->isVisible());
}

// A picture of the panel on a live pane, for the record.
void TestPtzPanel::screenshot()
{
    Activate(0);
    m_panel->m_lbSpeedValue->setNum(m_panel->m_slider->value());
    m_panel->m_btnLight->emitChecked(true);
    const QImage shot = m_panel->grab().toImage();
    QVERIFY(!shot.isNull());
    const QString folder = QStringLiteral("/tmp/notes");
    if (QDir(folder).exists())
        shot.save(folder + QStringLiteral("/i32-ptz.png"));
    m_panel->m_btnLight->emitChecked(false);
}

QTEST_MAIN(TestPtzPanel)
#include "tst_ptzpanel.moc"
