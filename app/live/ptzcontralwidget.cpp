/*
 * Turns the PTZ panel's buttons into numbered commands for the device layer and shows what the
 * active live pane's camera is doing. Buttons, and the two setup dialogs, end in one slot; speed,
 * preset and cruise go into the application context as they change. When the active pane changes,
 * the panel enables its controls, restores the switches from the stored run state and looks up
 * preset names, posting a request if none are cached. Answers return through OnPtzResult, which
 * updates dialogs, names and switches.
 */
#include "ptzcontralwidget.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/deviceinfo.h"
#include "data/playwndinfo.h"
#include "hub/commandpost.h"
#include "hub/controllers/devicehandle.h"
#include "widgets/myslider.h"
#include "widgets/ptzbuttons.h"
#include "widgets/pushbutton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

// PresetCount is also the number of rows in the preset selector, where preset n sits at row n - 1.
enum { PresetCount = 255, CruiseCount = 64, NarrowPanel = 220 };
// Stored run modes.
enum { ModeNone = 0, ModeScan = 1, ModePattern = 2, ModeCruise = 3, ModeAutoPan = 4 };

// One poster shared by every panel. It is empty until SetPoster is called, and RefreshPresetNames
// then uses the command path.
PTZContralWidget::Poster &PanelPoster()
{
    static PTZContralWidget::Poster poster;
    return poster;
}

// The fields of a pane record the panel reads, copied under the pane lock.
struct PaneFacts
{
    // exists says that the pane has a record, live that it shows video; the other fields matter
    // only when live is true.
    bool exists = false;
    bool live = false;
    int deviceId = 0;
    int channel = 0;
};

// Takes the fields together under the lock, so device and channel belong to the same moment. A
// missing pane gives exists = false.
PaneFacts ReadPane(int pane)
{
    PaneFacts facts;
    CAppContext *ctx = CAppContext::GetInstance();
    CPlayWndInfo *p = ctx->GetLivePane(pane);
    if (!p)
        return facts;
    std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
    facts.exists = true;
    facts.live = p->state == 1;
    facts.deviceId = p->deviceId;
    facts.channel = p->channel;
    return facts;
}

// The device's factory code; false when the device is unknown.
bool DeviceFactory(int deviceId, int *factory)
{
    // *factory is left alone when the device is unknown, so a caller may set a fallback first, as
    // OnActiveWndChanged does. The device is released before returning; only the code is kept.
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(deviceId);
    if (!device)
        return false;
    *factory = device->DevFac;
    device->Release();
    return true;
}

// The stored run mode of a channel; false when none is stored.
bool StoredRunState(int deviceId, int channel, int *mode, int *light, int *wiper)
{
    // The first four bytes hold the mode as an integer, byte 4 the light and byte 5 the wiper. On
    // a little-endian machine 3 0 0 0 1 0 reads as cruise, light on, wiper off. Any result but 0
    // means nothing is stored, and the outputs stay untouched.
    uint8_t state[16] = {};
    if (CDataManager::GetInstance()->GetPtzRunState(CDataManager::ChannelKey(deviceId, channel), state) != 0)
        return false;
    qint32 m = 0;
    // Copied instead of cast, because a byte array need not be aligned for an integer.
    std::memcpy(&m, state, sizeof m);
    *mode = m;
    if (light)
        *light = state[4];
    if (wiper)
        *wiper = state[5];
    return true;
}

// An icon that can't be loaded gives a null pixmap; callers that use its size must check for that.
QPixmap Picture(const QString &key)
{
    return QPixmap(CAppContext::GetInstance()->IconFile(key));
}

} // namespace

// The order matters: InitControls gives codes and values to widgets that BuildUi creates. The
// dialogs' buttons report to the same slot as the panel's own.
PTZContralWidget::PTZContralWidget(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("PTZContralWidget"));
    BuildUi();
    InitControls();
    m_functionSet = new PtzTabbedSetupDialog(this);
    m_funcSetEx = new PtzPlainSetupDialog(this);
    connect(m_functionSet, &PtzTabbedSetupDialog::sig_btnClicked, this, &PTZContralWidget::slot_btnClicked);
    connect(m_funcSetEx, &PtzPlainSetupDialog::sig_btnClicked, this, &PTZContralWidget::slot_btnClicked);
}

PTZContralWidget::~PTZContralWidget() = default;

// Applies to every panel, since the poster is shared. An empty poster brings back the normal
// command path.
void PTZContralWidget::SetPoster(Poster poster)
{
    PanelPoster() = std::move(poster);
}

// The look follows the checked state through the style sheet, so changing the state is enough to
// swap the picture.
CPushButton *PTZContralWidget::MakeSwitch()
{
    CAppContext *ctx = CAppContext::GetInstance();
    auto *button = new CPushButton(this);
    button->setCheckable(true);
    button->setMinimumSize(31, 17);
    button->setMaximumSize(31, 17);
    button->setStyleSheet(QStringLiteral("QToolButton{border:1px; background-image:url(%1);} "
                                         "QToolButton:checked{ background-image:url(%2);}")
                              .arg(ctx->IconFile(QStringLiteral("off")), ctx->IconFile(QStringLiteral("on"))));
    return button;
}

// The skin's style may supply a size, which then becomes fixed. Without both a width and a height
// the button falls back to 24 by 24, or to 24 as an upper limit alone when maximumOnly is set.
CPushButton *PTZContralWidget::MakeLensButton(const QString &section, bool maximumOnly)
{
    auto *button = new CPushButton(this);
    int width = 0;
    int height = 0;
    button->setStyleSheet(CAppContext::GetInstance()->ButtonStyleSheet(section, &width, &height, false, false));
    if (width > 0 && height > 0) {
        button->setFixedSize(width, height);
    } else if (maximumOnly) {
        button->setMaximumSize(24, 24);
    } else {
        button->setMinimumSize(24, 24);
        button->setMaximumSize(24, 24);
    }
    return button;
}

// Creates the widgets first and connects them at the end. The values are filled in afterwards by
// InitControls, so those first changes already reach the slots.
void PTZContralWidget::BuildUi()
{
    CAppContext *ctx = CAppContext::GetInstance();
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(9, 7, 9, 7);
    box->setSpacing(5);
    box->setSizeConstraint(QLayout::SetMinAndMaxSize);

    m_lbHidden = new QLabel(this);
    m_lbHidden->hide();
    box->addWidget(m_lbHidden);

    auto *padRow = new QHBoxLayout;
    padRow->setContentsMargins(0, 0, 0, 3);
    padRow->setSpacing(2);
    m_pad = new CPTZButtons(this);
    padRow->addWidget(m_pad);
    auto *lens = new QGridLayout;
    lens->setContentsMargins(0, 0, 10, 0);
    lens->setHorizontalSpacing(0);
    lens->setVerticalSpacing(5);
    const QString add = QStringLiteral("PTZ_Camera_operation_ADD");
    const QString del = QStringLiteral("PTZ_Camera_operation_DEL");
    auto icon = [this](const QString &key) {
        auto *label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        label->setPixmap(Picture(key));
        return label;
    };
    m_lbZoom = icon(QStringLiteral("zoom"));
    m_btnZoomAdd = MakeLensButton(add);
    m_btnZoomDel = MakeLensButton(del);
    m_lbIris = icon(QStringLiteral("aperture"));
    m_btnIrisAdd = MakeLensButton(add);
    m_btnIrisDel = MakeLensButton(del);
    m_lbFocus = icon(QStringLiteral("focus"));
    m_btnFocusAdd = MakeLensButton(add);
    m_btnFocusDel = MakeLensButton(del, true);
    lens->addWidget(m_lbZoom, 0, 0);
    lens->addWidget(m_btnZoomAdd, 0, 1);
    lens->addWidget(m_btnZoomDel, 0, 2);
    lens->addWidget(m_lbIris, 1, 0);
    lens->addWidget(m_btnIrisAdd, 1, 1);
    lens->addWidget(m_btnIrisDel, 1, 2);
    lens->addWidget(m_lbFocus, 2, 0);
    lens->addWidget(m_btnFocusAdd, 2, 1);
    lens->addWidget(m_btnFocusDel, 2, 2);
    padRow->addLayout(lens);
    box->addLayout(padRow);

    // The panel's width comes from the side panel's width less its content margins.
    const int width = ctx->m_mainSideWidth - ctx->m_mainSideContentMargin.left()
                      - ctx->m_mainSideContentMargin.right();
    // A result of 0 or less is no usable width, and the layout decides instead.
    if (width > 0)
        setFixedWidth(width);

    auto *grid = new QGridLayout;
    m_lbSpeed = new QLabel(this);
    m_lbSpeed->setFixedWidth(60);
    m_slider = new CMySlider(this);
    // A side width of 230 with margins of 9 on both sides gives 212, under 220, so the slider
    // loses its buttons to keep room for the track.
    if (width > 0 && width < NarrowPanel)
        m_slider->setButtonsVisible(false);
    m_lbSpeedValue = new QLabel(this);
    m_lbSpeedValue->setFixedSize(30, 16);
    grid->addWidget(m_lbSpeed, 0, 0, 1, 2);
    grid->addWidget(m_slider, 0, 2, 1, 3);
    grid->addWidget(m_lbSpeedValue, 0, 5);

    m_lbPreset = new QLabel(this);
    m_lbPreset->setFixedWidth(60);
    m_cbPreset = new QComboBox(this);
    m_cbPreset->setEditable(true);
    m_btnGotoPreset = new CPushButton(this);
    m_btnGotoPreset->setMinimumSize(30, 23);
    m_btnGotoPreset->setMaximumSize(35, 23);
    const QPixmap jump = Picture(QStringLiteral("preset_jump"));
    m_btnGotoPreset->setIcon(QIcon(jump));
    // A null pixmap has size 0 by 0, which would leave no room for an icon.
    if (!jump.isNull())
        m_btnGotoPreset->setIconSize(jump.size());
    m_btnGotoPreset->setStyleSheet(QStringLiteral("border-radius:3px"));
    grid->addWidget(m_lbPreset, 1, 0, 1, 2);
    grid->addWidget(m_cbPreset, 1, 2, 1, 2);
    grid->addWidget(m_btnGotoPreset, 1, 4);

    m_lbCruise = new QLabel(this);
    m_lbCruise->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_lbCruise->setFixedWidth(60);
    m_cbCruise = new QComboBox(this);
    m_cbCruise->setEditable(true);
    m_btnCruise = MakeSwitch();
    m_btnConfig = new CPushButton(this);
    m_btnConfig->setIcon(QIcon(Picture(QStringLiteral("config"))));
    m_btnConfig->setStyleSheet(
        QStringLiteral("border-top-right-radius:3px;border-bottom-right-radius:3px;"));
    grid->addWidget(m_lbCruise, 2, 0, 1, 2);
    grid->addWidget(m_cbCruise, 2, 2, 1, 2);
    grid->addWidget(m_btnCruise, 2, 4);
    grid->addWidget(m_btnConfig, 2, 5);

    m_lbScan = new QLabel(this);
    m_btnScan = MakeSwitch();
    m_lbPattern = new QLabel(this);
    m_btnPattern = MakeSwitch();
    grid->addWidget(m_lbScan, 3, 0);
    grid->addWidget(m_btnScan, 3, 1, 1, 2);
    grid->addWidget(m_lbPattern, 3, 3);
    grid->addWidget(m_btnPattern, 3, 4);

    m_lbLight = new QLabel(this);
    m_btnLight = MakeSwitch();
    m_lbWiper = new QLabel(this);
    m_btnWiper = MakeSwitch();
    grid->addWidget(m_lbLight, 4, 0);
    grid->addWidget(m_btnLight, 4, 1, 1, 2);
    grid->addWidget(m_lbWiper, 4, 3);
    grid->addWidget(m_btnWiper, 4, 4);
    box->addLayout(grid);

    // The selector names the panel itself, so the background doesn't spread to child widgets. On
    // black the labels need their own white text.
    if (ctx->GetOemType() == 2) {
        setStyleSheet(QStringLiteral("QWidget#PTZContralWidget{background:rgb(0,0,0);};"));
        for (QLabel *label : {m_lbHidden, m_lbZoom, m_lbIris, m_lbFocus, m_lbSpeed, m_lbPreset, m_lbCruise,
                              m_lbScan, m_lbPattern, m_lbLight, m_lbWiper})
            label->setStyleSheet(QStringLiteral("color:rgb(255,255,255)"));
    } else {
        setStyleSheet(QStringLiteral("QWidget#PTZContralWidget{%1}")
                          .arg(ctx->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    }

    // A new command button needs an entry here and a code in InitControls; without the first, its
    // clicks go nowhere. The configuration button is left out because it sends no command.
    const QList<CPushButton *> commandButtons{
        m_pad->m_up, m_pad->m_down, m_pad->m_left, m_pad->m_right, m_pad->m_upLeft, m_pad->m_upRight,
        m_pad->m_downLeft, m_pad->m_downRight, m_pad->m_centre, m_btnZoomAdd, m_btnZoomDel, m_btnIrisAdd,
        m_btnIrisDel, m_btnFocusAdd, m_btnFocusDel, m_btnGotoPreset, m_btnCruise, m_btnScan, m_btnPattern,
        m_btnLight, m_btnWiper};
    for (CPushButton *button : commandButtons)
        connect(button, &CPushButton::sig_btnClick, this, &PTZContralWidget::slot_btnClicked);
    connect(m_btnConfig, &QAbstractButton::clicked, this, &PTZContralWidget::slot_btnConfig);
    // A speed change has two receivers: the number beside the slider and the context.
    connect(m_slider, &CMySlider::valueChanged, m_lbSpeedValue, QOverload<int>::of(&QLabel::setNum));
    connect(m_slider, &CMySlider::valueChanged, this, &PTZContralWidget::slot_SpeedValueChange);
    connect(m_cbPreset, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PTZContralWidget::slot_PointValueChange);
    connect(m_cbCruise, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PTZContralWidget::slot_CruiseValueChange);
    RetranslateUi();
}

void PTZContralWidget::RetranslateUi()
{
    m_lbSpeed->setText(CInitLanguage::Translate(QStringLiteral("PTZ.Speed")));
    m_lbPreset->setText(CInitLanguage::Translate(QStringLiteral("PTZ.Prepoint")));
    m_lbCruise->setText(CInitLanguage::Translate(QStringLiteral("PTZ.LoopPoint")));
    m_lbScan->setText(CInitLanguage::Translate(QStringLiteral("PTZ.Scan")));
    m_lbPattern->setText(CInitLanguage::Translate(QStringLiteral("PTZ.Pattern")));
    m_lbLight->setText(CInitLanguage::Translate(QStringLiteral("PTZ.Light")));
    m_lbWiper->setText(CInitLanguage::Translate(QStringLiteral("PTZ.Wiper")));
}

void PTZContralWidget::InitControls()
{
    // Directions and zoom use the numbers CDisplayWidget::PtzCodeOf returns, so the panel and the
    // mouse steer alike. Codes 14, 40, 44 and 48 are also looked for in OnPtzResult to update the
    // switches; change them in both places.
    const QList<QPair<CPushButton *, int>> codes{
        {m_pad->m_up, 0},         {m_pad->m_down, 1},       {m_pad->m_left, 2},     {m_pad->m_right, 3},
        {m_pad->m_upLeft, 32},    {m_pad->m_upRight, 33},   {m_pad->m_downLeft, 34}, {m_pad->m_downRight, 35},
        {m_pad->m_centre, 40},    {m_btnZoomAdd, 4},        {m_btnZoomDel, 5},      {m_btnFocusAdd, 6},
        {m_btnFocusDel, 7},       {m_btnIrisAdd, 8},        {m_btnIrisDel, 9},      {m_btnGotoPreset, 11},
        {m_btnCruise, 14},        {m_btnWiper, 15},         {m_btnLight, 16},       {m_btnScan, 44},
        {m_btnPattern, 48}};
    for (const auto &c : codes)
        c.first->setCommand(c.second);
    // These six show a lasting state, which ShowRunMode and OnActiveWndChanged set later.
    for (CPushButton *button : {m_btnCruise, m_btnWiper, m_btnLight, m_btnScan, m_btnPattern, m_pad->m_centre}) {
        button->setCheckable(true);
        button->setToggle(true);
    }
    // The selectors are connected already: filling them selects item 0, so preset and cruise 1.
    for (int i = 1; i <= PresetCount; ++i)
        m_cbPreset->addItem(QString::number(i), i);
    // Cruise rows carry no item data: their text is the number and is never replaced, unlike the
    // preset rows'.
    for (int i = 1; i <= CruiseCount; ++i)
        m_cbCruise->addItem(QString::number(i));
    // The range comes first so that 8 is set within 1 to 15. The label is written directly as well
    // and reads 8 even if the slider reports no change.
    m_slider->setRange(1, 15);
    m_slider->setValue(8);
    m_lbSpeedValue->setNum(8);
}

// Neither the pane nor the speed is handed over here; the panel has put speed, preset and cruise
// number into the context beforehand.
void PTZContralWidget::slot_btnClicked(int command, int stop)
{
    CDeviceHandle::GetInstance()->PtzControl(command, stop, 0);
}

void PTZContralWidget::slot_btnConfig()
{
    // The dialog is for the pane active at the click. No record, no live video or an unknown
    // device opens nothing.
    const int pane = CAppContext::GetInstance()->m_activeLivePane.load();
    const PaneFacts facts = ReadPane(pane);
    int factory = 0;
    if (!facts.exists || !facts.live || !DeviceFactory(facts.deviceId, &factory))
        return;
    // Factory code 2 gets the tabbed dialog, all others the plain one. The channel is set before
    // showing, so the dialog doesn't appear with the previous one.
    if (factory == 2) {
        m_functionSet->SetChannel(pane, facts.deviceId, facts.channel);
        m_functionSet->show();
    } else {
        m_funcSetEx->SetChannel(pane, facts.deviceId, facts.channel);
        m_funcSetEx->show();
    }
}

void PTZContralWidget::slot_SpeedValueChange(int value)
{
    CAppContext::GetInstance()->m_ptzSpeed = value;
}

// Reads the item data, not the text: a named row may read 3-Gate, which would convert to 0. An
// index of -1 has no data and stores 0.
void PTZContralWidget::slot_PointValueChange(int index)
{
    CAppContext::GetInstance()->m_ptzPreset = m_cbPreset->itemData(index).toInt();
}

// Reads the text instead of the row, so the index isn't needed. Text that is no number stores 0.
void PTZContralWidget::slot_CruiseValueChange(int)
{
    CAppContext::GetInstance()->m_ptzCruise = m_cbCruise->currentText().toInt();
}

int PTZContralWidget::GetSpeed() const
{
    return m_slider->value();
}

// Comes from the row's data for the same reason as in slot_PointValueChange: the text may hold a
// name.
int PTZContralWidget::GetPresetNo() const
{
    return m_cbPreset->currentData().toInt();
}

int PTZContralWidget::GetCruiseNo() const
{
    return m_cbCruise->currentText().toInt();
}

void PTZContralWidget::SetControlsEnabled(bool enable, int factory)
{
    // Disabling the pad disables its child buttons too. The casts give the list one element type,
    // as it mixes the pad with push buttons.
    for (QWidget *w : {static_cast<QWidget *>(m_pad), static_cast<QWidget *>(m_btnZoomAdd),
                       static_cast<QWidget *>(m_btnZoomDel), static_cast<QWidget *>(m_btnIrisAdd),
                       static_cast<QWidget *>(m_btnIrisDel), static_cast<QWidget *>(m_btnFocusAdd),
                       static_cast<QWidget *>(m_btnFocusDel), static_cast<QWidget *>(m_btnGotoPreset),
                       static_cast<QWidget *>(m_btnConfig)})
        w->setEnabled(enable);
    // Factory code 1 devices have none of the run actions, light or wiper.
    const bool runActions = enable && factory != 1;
    // With enable true and factory 1 these five are off while the pad, lens and preset buttons
    // work.
    for (CPushButton *b : {m_btnCruise, m_btnScan, m_btnPattern, m_btnLight, m_btnWiper})
        b->setEnabled(runActions);
}

// At most one of the four is on: mode 3 checks cruise and clears the rest, mode 0 clears them all.
// A value outside 0 to 4 changes nothing, so a caller that needs a known state must show ModeNone
// first.
void PTZContralWidget::ShowRunMode(int mode)
{
    if (mode < ModeNone || mode > ModeAutoPan)
        return;
    m_btnScan->emitChecked(mode == ModeScan);
    m_btnPattern->emitChecked(mode == ModePattern);
    m_btnCruise->emitChecked(mode == ModeCruise);
    m_pad->m_centre->emitChecked(mode == ModeAutoPan);
}

void PTZContralWidget::OnActiveWndChanged(int pane)
{
    const PaneFacts facts = ReadPane(pane);
    if (facts.exists) {
        if (facts.live) {
            // The fallback when the device is unknown: 2 keeps the run actions enabled, where 1
            // would turn them off.
            int factory = 2;
            DeviceFactory(facts.deviceId, &factory);
            SetControlsEnabled(true, factory);
            int mode = 0;
            int light = 0;
            int wiper = 0;
            const bool stored = StoredRunState(facts.deviceId, facts.channel, &mode, &light, &wiper);
            // Clears the previous pane's mode first. A stored mode out of range is ignored by
            // ShowRunMode and would otherwise leave the old switch on.
            ShowRunMode(ModeNone);
            if (stored) {
                ShowRunMode(mode);
                m_btnLight->emitChecked(light != 0);
                m_btnWiper->emitChecked(wiper != 0);
            } else {
                m_btnLight->emitChecked(false);
                m_btnWiper->emitChecked(false);
            }
        } else {
            // With enable false the factory code has no effect.
            SetControlsEnabled(false, 0);
            ShowRunMode(ModeNone);
            m_btnLight->emitChecked(false);
            m_btnWiper->emitChecked(false);
        }
        // An open dialog still holds the channel it was opened for, so it is closed rather than
        // left to work on another pane's camera. slot_btnConfig sets the channel again.
        m_functionSet->hide();
        m_funcSetEx->hide();
    }
    // Runs for a missing pane as well, which puts the plain numbers back.
    RefreshPresetNames(pane, true);
}

// Changes texts only; the selected row and the numbers kept as item data stay. Row 0 reads 1, row
// 254 reads 255.
void PTZContralWidget::ResetPresetTexts()
{
    for (int i = 0; i < PresetCount; ++i)
        m_cbPreset->setItemText(i, QString::number(i + 1));
}

// Has two callers: a pane change passes request = true and may ask the device, an answer passes
// false and only reads the store. That keeps an answer which stored nothing from setting off
// another request, and so on without end.
void PTZContralWidget::RefreshPresetNames(int pane, bool request)
{
    const PaneFacts facts = ReadPane(pane);
    if (!facts.exists || !facts.live) {
        ResetPresetTexts();
        return;
    }
    CDataManager *dm = CDataManager::GetInstance();
    const QByteArray key = CDataManager::ChannelKey(facts.deviceId, facts.channel);
    const bool cached = dm->HasPtzPresets(key);
    int factory = 0;
    if (!DeviceFactory(facts.deviceId, &factory)) {
        ResetPresetTexts();
        return;
    }
    // Names are asked for and shown for factory code 2 alone.
    if (factory != 2)
        return;
    // Nothing is shown yet: the names appear when the answer to 252 reaches OnPtzResult. That
    // method finds the pane again from the same places, channel in param[0] and device in
    // param[6].
    if (!cached && request) {
        MdlMessage record = MdlZeroed();
        record.kind = MDL_KIND_REQUEST;
        record.code = 252;
        record.param[0] = facts.channel;
        record.param[6] = facts.deviceId;
        if (PanelPoster())
            PanelPoster()(record);
        else
            CCommandPost::PostCommand(record);
        return;
    }
    std::unique_ptr<PtzPresetList> list(new PtzPresetList());
    if (!dm->GetPtzPresetList(key, list.get()))
        return;
    // The count is held between 0 and the array size, so a bad value can't lead the loop past the
    // presets. A negative one is treated as an empty list.
    const int count = qBound(0, int(list->nCount), int(PTZ_MAX_PRESETS));
    if (count == 0) {
        ResetPresetTexts();
        return;
    }
    for (int i = 0; i < count; ++i) {
        const PTZ_PRESET_INFO &preset = list->presets[i];
        // The number picks the row, not the position in the list, so gaps are fine. 0 would mean
        // row -1 and is skipped.
        const int number = preset.byPresetNo;
        if (number < 1 || number > PresetCount)
            continue;
        // The name lies in byRest and may fill it without a terminator, so its length is bounded.
        // Preset 3 named Gate makes row 2 read 3-Gate; with no name it reads 3.
        const char *name = reinterpret_cast<const char *>(preset.byRest);
        const QString text = QString::fromUtf8(name, int(qstrnlen(name, sizeof preset.byRest)));
        m_cbPreset->setItemText(number - 1, text.isEmpty() ? QString::number(number)
                                                            : QStringLiteral("%1-%2").arg(number).arg(text));
    }
}

// Sorts answers by the request's code: 252 to 254 go to both dialogs and the name list, 255 to 257
// to the dialogs alone, and 261 to the run switches. Other codes are ignored.
void PTZContralWidget::OnPtzResult(const MdlMessage &request, const MdlMessage &response)
{
    switch (request.code) {
    case 252:
    case 253:
    case 254: {
        m_functionSet->OnPtzResult(request, response);
        m_funcSetEx->OnPtzResult(request, response);
        CAppContext *ctx = CAppContext::GetInstance();
        // The pane number is read under the lock and used after it. It stays -1 when no live pane
        // has the channel any more.
        int shown = -1;
        {
            std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
            if (CPlayWndInfo *p = ctx->FindLivePane(request.param[6], request.param[0]))
                shown = p->wndNo;
        }
        // The selector describes the active pane, so names for a channel shown elsewhere must not
        // overwrite it.
        if (shown >= 0 && shown == ctx->m_activeLivePane.load())
            RefreshPresetNames(shown, false);
        break;
    }
    case 255:
    case 256:
    case 257:
        m_functionSet->OnPtzResult(request, response);
        m_funcSetEx->OnPtzResult(request, response);
        break;
    case 261:
        // param[1] is the PTZ command that was sent. Only these can change the run mode; a move or
        // zoom leaves the switches alone.
        switch (request.param[1]) {
        case 14: case 40: case 41: case 44: case 45: case 48: case 49: {
            // The mode comes from the stored run state, not from the response, and a channel with
            // none stored shows all four switches off. Light and wiper aren't needed here, hence
            // the null pointers.
            int mode = 0;
            if (StoredRunState(request.param[6], request.param[0], &mode, nullptr, nullptr))
                ShowRunMode(mode);
            else
                ShowRunMode(ModeNone);
            break;
        }
        default:
            break;
        }
        break;
    default:
        break;
    }
}
