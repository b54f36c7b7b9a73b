/*
 * Shows the controls for one live pane and turns the operator's input into signals for the main
 * window. OnActiveWndChanged copies the pane's state into the widgets and keeps its number in
 * m_pane, or -1 when it has no live video. Button clicks go out through SendButton and slider
 * moves through slot_OnSliderMove, and both drop the input while m_pane is negative. A position
 * set by slot_SetPose raises the same valueChanged signal as a drag, so the m_settingPose flag
 * keeps it from going out as a command.
 */
#include "channelcontralwidget.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/playwndinfo.h"
#include "mainwindow/mainwidget.h"
#include "widgets/picturebutton.h"

#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include <mutex>

namespace {

QLabel *NewFormLabel(QWidget *parent, const QString &name, const QString &key)
{
    QLabel *label = new QLabel(CInitLanguage::Translate(key), parent);
    label->setObjectName(name);
    return label;
}

CPictureButton *NewSwitch(QWidget *parent, const QString &name)
{
    CPictureButton *button = new CPictureButton(parent);
    button->setObjectName(name);
    // Equal minimum and maximum sizes pin the switch at 31x17, so the grid layout cannot stretch
    // it.
    button->setMinimumSize(31, 17);
    button->setMaximumSize(31, 17);
    button->setCheckable(true);
    CAppContext::GetInstance()->StyleButton(button, QStringLiteral("MainWig_onOFF_Chk"));
    return button;
}

QToolButton *NewIconButton(QWidget *parent, const QString &name, const QString &icon)
{
    QToolButton *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setMinimumSize(31, 17);
    button->setMaximumSize(31, 17);
    button->setIcon(QIcon(CAppContext::GetInstance()->IconFile(icon)));
    return button;
}

} // namespace

CChannelContralWidget::CChannelContralWidget(QWidget *parent)
    : QWidget(parent)
{
    // BuildUi has to run first: the calls below dereference the widgets it creates. The page then
    // stays disabled until OnActiveWndChanged finds a live pane.
    BuildUi();
    SetControlsEnabled(false);
    connect(m_btnRecord, &QToolButton::clicked, this, &CChannelContralWidget::slot_onRecordClick);
    connect(m_btnListenning, &QToolButton::clicked, this, &CChannelContralWidget::slot_onAudioClick);
    connect(m_btnScreenshot, &QToolButton::clicked, this, &CChannelContralWidget::slot_onCaptureClick);
    connect(m_btnStop, &QToolButton::clicked, this, &CChannelContralWidget::slot_onStopClick);
    // The number label follows the slider directly, so it also changes for positions set by
    // slot_SetPose, which slot_OnSliderMove holds back.
    connect(m_SlidermVolume, &QSlider::valueChanged, m_lbVolumeValue, QOverload<int>::of(&QLabel::setNum));
    connect(m_SlidermVolume, &QSlider::valueChanged, this, &CChannelContralWidget::slot_OnSliderMove);
    // The main window is looked up only here, so it must exist before this page is built for the
    // two signals to reach it.
    if (g_MainWidget) {
        connect(this, &CChannelContralWidget::sig_panegridmessage, g_MainWidget, &CMainWidget::slot_PaneGridMessage);
        connect(this, &CChannelContralWidget::sig_setVoice, g_MainWidget, &CMainWidget::slot_setDecVoice);
    }
}

void CChannelContralWidget::BuildUi()
{
    setObjectName(QStringLiteral("CChannelContralWidget"));
    resize(239, 110);
    setMinimumHeight(110);
    m_gridLayout = new QGridLayout(this);
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));

    m_lbRecord = NewFormLabel(this, QStringLiteral("m_lbRecord"), QStringLiteral("Tools.Record"));
    m_btnRecord = NewSwitch(this, QStringLiteral("m_btnRecord"));
    m_lbListenning = NewFormLabel(this, QStringLiteral("m_lbListenning"), QStringLiteral("Tools.Listenning"));
    m_btnListenning = NewSwitch(this, QStringLiteral("m_btnListenning"));
    m_lbScreenshot = NewFormLabel(this, QStringLiteral("m_lbScreenshot"), QStringLiteral("Tools.Screenshot"));
    m_btnScreenshot = NewIconButton(this, QStringLiteral("m_btnScreenshot"), QStringLiteral("snapshot"));
    m_lbStop = NewFormLabel(this, QStringLiteral("m_lbStop"), QStringLiteral("Tools.Stop"));
    m_btnStop = NewIconButton(this, QStringLiteral("m_btnStop"), QStringLiteral("stop"));
    m_btnStop->setCheckable(true);

    m_lbVolume = NewFormLabel(this, QStringLiteral("m_lbVolume"), QStringLiteral("Tools.Volume:"));
    m_SlidermVolume = new QSlider(Qt::Horizontal, this);
    m_SlidermVolume->setObjectName(QStringLiteral("m_SlidermVolume"));
    m_SlidermVolume->setRange(1, 10);
    const QString handle = CAppContext::GetInstance()->IconFile(QStringLiteral("slideBlock"));
    // Without an icon file the slider keeps the handle it already has instead of getting a rule
    // with an empty url().
    if (!handle.isEmpty())
        m_SlidermVolume->setStyleSheet(QStringLiteral("QSlider::handle:horizontal{image:url(%1);}").arg(handle));
    m_lbVolumeValue = new QLabel(this);
    m_lbVolumeValue->setObjectName(QStringLiteral("m_lbVolumeValue"));
    // The label needs a first value by hand, because its connection is made after BuildUi and
    // fires only on a change. A new slider stands at 0 and setRange(1, 10) lifts it to 1, so 1 is
    // shown.
    m_lbVolumeValue->setNum(m_SlidermVolume->value());

    m_gridLayout->addWidget(m_lbRecord, 0, 0);
    m_gridLayout->addWidget(m_btnRecord, 0, 1);
    m_gridLayout->addWidget(m_lbListenning, 0, 2);
    m_gridLayout->addWidget(m_btnListenning, 0, 3);
    m_gridLayout->addWidget(m_lbScreenshot, 1, 0);
    m_gridLayout->addWidget(m_btnScreenshot, 1, 1);
    m_gridLayout->addWidget(m_lbStop, 1, 2);
    m_gridLayout->addWidget(m_btnStop, 1, 3);
    m_gridLayout->addWidget(m_lbVolume, 2, 0);
    m_gridLayout->addWidget(m_SlidermVolume, 2, 1, 1, 2);
    m_gridLayout->addWidget(m_lbVolumeValue, 2, 3);
}

void CChannelContralWidget::SetControlsEnabled(bool enabled)
{
    m_btnRecord->setButtonEnabled(enabled);
    m_btnListenning->setButtonEnabled(enabled);
    m_btnScreenshot->setEnabled(enabled);
    m_btnStop->setEnabled(enabled);
    // The slider also needs the listen switch to be on, so the switch must get its new state
    // before this method is called.
    m_SlidermVolume->setEnabled(enabled && m_btnListenning->isChecked());
}

void CChannelContralWidget::OnActiveWndChanged(int pane)
{
    CAppContext *ctx = CAppContext::GetInstance();
    CPlayWndInfo *record = ctx->GetLivePane(pane);
    bool live = false, recording = false, soundOn = false;
    if (record) {
        // The pane's fields are copied under the pane mutex, and the widgets are updated from the
        // copies after it is released. A missing record leaves all three flags false, which clears
        // and disables the page.
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        live = record->state == 1;
        recording = record->recording != 0;
        soundOn = record->soundOn != 0;
    }
    m_pane = live ? pane : -1;
    // setChecked raises toggled but not clicked, so showing the pane's state sends no button
    // message.
    m_btnRecord->setChecked(live && recording);
    m_btnListenning->setChecked(live && soundOn);
    SetControlsEnabled(live);
}

void CChannelContralWidget::SendButton(Btn_type_EX button)
{
    if (m_pane >= 0)
        emit sig_panegridmessage(m_pane, button);
}

void CChannelContralWidget::slot_onAudioClick()
{
    // The switch has already flipped when clicked arrives, so isChecked gives the new state:
    // turning sound on frees the slider at once, without waiting for the pane to report back.
    m_SlidermVolume->setEnabled(m_pane >= 0 && m_btnListenning->isChecked());
    SendButton(BTN_AUDIO);
}

void CChannelContralWidget::slot_onRecordClick()
{
    SendButton(BTN_RECORD);
}

void CChannelContralWidget::slot_onStopClick()
{
    SendButton(BTN_STOP);
}

void CChannelContralWidget::slot_onCaptureClick()
{
    SendButton(BTN_CAPTURE);
}

void CChannelContralWidget::slot_OnSliderMove(int value)
{
    if (!m_settingPose && m_pane >= 0)
        emit sig_setVoice(m_pane, value);
}

void CChannelContralWidget::slot_SetPose(int value)
{
    // setValue emits valueChanged before it returns, so the flag has to be up around the call. A
    // value outside 1 to 10 is clamped by the slider: 0 shows as 1.
    m_settingPose = true;
    m_SlidermVolume->setValue(value);
    m_settingPose = false;
}
