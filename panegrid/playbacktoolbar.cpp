/*
 * Builds the playback bar, turns clicks and slider moves into signals for the host, and shows the
 * state the host reports back. Button clicks all arrive in OnWndBtnClicked, which tells the
 * buttons apart by sender() and emits wndBtnClicked. The position slider and the time line share
 * one place, and m_viewType says which of them is visible. m_dragging is set from press to release
 * of the position slider and keeps progress updates off it meanwhile. buildForm has to run first,
 * since the rest of the constructor and the other methods use the widgets it creates.
 */
#include "playbacktoolbar.h"

#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QSlider>
#include <QSpacerItem>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>
#include <vector>

#include "languagetable.h"
#include "linsliderwidget.h"
#include "pictureicon.h"
#include "playbacksliderwidget.h"
#include "skinsettings.h"
#include "videopicbutton.h"
#include "panelog.h"

namespace {
const char kIconFile[] = "IconSetting.Conf";
const char kPicFile[] = "PicSetting.Conf";

// The parent owns the button; the caller still has to put it in a layout. A minimum below the
// maximum lets that layout shrink it.
CVideoPicButton* makeButton(QWidget* parent, const char* name, QSize min, QSize max)
{
    auto* b = new CVideoPicButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(min);
    b->setMaximumSize(max);
    return b;
}
}

CPlaybackToolBar::CPlaybackToolBar(QWidget* parent)
    : QFrame(parent)
{
    buildForm();
    m_dragging = false;

    // The id selector limits the skin's background to the bar, so the child widgets don't take it
    // on. It matches the object name that buildForm has just set; under another name the
    // background would be lost.
    setStyleSheet(QStringLiteral("QWidget#CPlaybackToolBar{%1}")
                      .arg(ReadSkinText(QStringLiteral("/MultiView/SUB_BKGround"), QStringLiteral("OEMStyle.conf"))));
    // Clicking a control leaves the keyboard focus where it was. The element type is spelled out
    // because the pointers are of different classes.
    for (QWidget* w : std::vector<QWidget*>{m_playBtn, m_stopBtn, m_quickBtn, m_slowBtn, m_openBtn, m_saveBtn,
                                            m_audioSlider, m_audioBtn, m_screenshotBtn, m_typeBtn})
        w->setFocusPolicy(Qt::NoFocus);

    m_playBtn->setCheckable(true);
    m_playBtn->loadPictures("PaneGrid_playpause_Chk", true, kPicFile);
    m_stopBtn->loadPictures("PaneGrid_stop2_Btn", true, kPicFile);
    m_quickBtn->loadPictures("PaneGrid_fast_Btn", true, kPicFile);
    m_slowBtn->loadPictures("PaneGrid_slow_Btn", true, kPicFile);
    m_openBtn->loadPictures("PaneGrid_open_Btn", true, kPicFile);
    m_screenshotBtn->loadPictures("PaneGrid_playshot_Btn", true, kPicFile);
    m_saveBtn->setCheckable(true);
    m_saveBtn->loadPictures("PaneGrid_save_Chk", true, kPicFile);
    m_typeBtn->loadPictures("PaneGrid_Switch_bar", true, kPicFile);
    m_audioBtn->setCheckable(true);
    m_audioBtn->SetPicture("unaudio", false, kIconFile);

    // Set before valueChanged is connected: the range lifts the slider's initial 0 to 1, which
    // would otherwise go out as voiceChanged.
    m_audioSlider->setRange(1, 10);
    m_fileTypeWidget->setRange(0, 1000);
    // Without tracking, a drag reports its value on release, so voiceChanged is not sent for each
    // step on the way.
    m_audioSlider->setTracking(false);
    // These eight get their tooltips through eventFilter. The audio button is not among them, and
    // toolTipFor has no text for it.
    for (QWidget* w : std::vector<QWidget*>{m_quickBtn, m_slowBtn, m_playBtn, m_stopBtn, m_openBtn,
                                            m_screenshotBtn, m_saveBtn, m_typeBtn})
        w->installEventFilter(this);

    for (QToolButton* b : std::vector<QToolButton*>{m_playBtn, m_stopBtn, m_quickBtn, m_slowBtn, m_saveBtn,
                                                    m_openBtn, m_audioBtn, m_typeBtn, m_screenshotBtn})
        connect(b, &QToolButton::clicked, this, &CPlaybackToolBar::OnWndBtnClicked);
    connect(m_audioSlider, &QSlider::valueChanged, this, &CPlaybackToolBar::voiceChanged);
    connect(m_fileTypeWidget, &CLinSliderWidget::sliderReleased, this, &CPlaybackToolBar::slot_onBtnRelease);
    connect(m_fileTypeWidget, &CLinSliderWidget::sliderPressed, this, &CPlaybackToolBar::slot_sliderPresed);
    connect(m_timerTypeWidget, &CPlaybackSliderWidget::sig_SliderMoved, this, &CPlaybackToolBar::sig_TimerSliderMoved);
    connect(m_timerTypeWidget, &CPlaybackSliderWidget::sig_SliderDbClicked, this,
            &CPlaybackToolBar::sig_TimerSliderDbClicked);

    // buildForm leaves both views unhidden; this call hides the position slider.
    ChangePlaybackViewType(1);
    qCDebug(PaneGridLog) << "CPlaybackToolBar():" << this;
}

CPlaybackToolBar::~CPlaybackToolBar()
{
    qCDebug(PaneGridLog) << "~CPlaybackToolBar";
}

void CPlaybackToolBar::buildForm()
{
    if (objectName().isEmpty())
        setObjectName("CPlaybackToolBar");
    resize(719, 125);
    setMinimumHeight(30);
    setMaximumHeight(125);
    setWindowTitle("CPlaybackToolBar");
    const int styleMargin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName("verticalLayout");
    outer->setSpacing(2);
    // The heights add up to 2 + 27 + 2 + 85 + 2 = 118, within the bar's maximum of 125. A higher
    // row must still fit below that limit.
    outer->setContentsMargins(styleMargin, 2, styleMargin, 2);

    auto* upper = new QWidget(this);
    upper->setObjectName("widget_2");
    upper->setFixedHeight(27);
    upper->setStyleSheet(QString());
    auto* row = new QHBoxLayout(upper);
    row->setObjectName("horizontalLayout_4");
    row->setSpacing(9);
    row->setContentsMargins(styleMargin, 0, 0, 0);

    const QSize full(27, 27);
    const QSize low(27, 23);
    m_playBtn = makeButton(upper, "m_playBtn", full, full);
    row->addWidget(m_playBtn);

    // Three groups of tightly spaced controls in the row.
    auto group = [row](const char* name, std::initializer_list<QWidget*> items) {
        // The widgets already have their parent, so this layout just places them, in the order of
        // the list. addLayout then makes the row its owner.
        auto* l = new QHBoxLayout;
        l->setObjectName(QLatin1String(name));
        l->setSpacing(3);
        for (QWidget* w : items)
            l->addWidget(w);
        row->addLayout(l);
    };
    m_slowBtn = makeButton(upper, "m_slowBtn", full, full);
    m_stopBtn = makeButton(upper, "m_stopBtn", low, full);
    m_quickBtn = makeButton(upper, "m_quickBtn", low, full);
    group("horizontalLayout", {m_slowBtn, m_stopBtn, m_quickBtn});
    m_openBtn = makeButton(upper, "m_openBtn", low, full);
    m_screenshotBtn = makeButton(upper, "m_screenshotBtn", full, full);
    m_saveBtn = makeButton(upper, "m_saveBtn", low, full);
    group("horizontalLayout_2", {m_openBtn, m_screenshotBtn, m_saveBtn});
    m_audioBtn = new CPictureIcon(upper);
    m_audioBtn->setObjectName("m_audioBtn");
    m_audioBtn->setMaximumSize(full);
    m_audioBtn->setCheckable(true);
    m_audioSlider = new QSlider(Qt::Horizontal, upper);
    m_audioSlider->setObjectName("m_audioSlider");
    m_audioSlider->setFixedWidth(70);
    m_audioSlider->setMaximumHeight(27);
    group("horizontalLayout_3", {m_audioBtn, m_audioSlider});

    // Unlike the other buttons, this one has no limit on its width; its height still stays within
    // the row's 27.
    m_typeBtn = makeButton(upper, "m_typeBtn", full, QSize(QWIDGETSIZE_MAX, 27));
    row->addWidget(m_typeBtn);
    // Takes up the spare width, so the controls stay together at the start of the row.
    row->addItem(new QSpacerItem(212, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    outer->addWidget(upper);

    auto* lower = new QWidget(this);
    lower->setObjectName("widget");
    lower->setFixedHeight(85);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setObjectName("verticalLayout_2");
    lowerLayout->setSpacing(0);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    m_fileTypeWidget = new CLinSliderWidget(lower);
    m_fileTypeWidget->setObjectName("m_fileTypeWidget");
    m_fileTypeWidget->setFixedHeight(85);
    m_fileTypeWidget->setStyleSheet(QString());
    auto* sliderLayout = new QVBoxLayout(m_fileTypeWidget);
    sliderLayout->setObjectName("verticalLayout_3");
    sliderLayout->setSpacing(6);
    sliderLayout->setContentsMargins(11, 11, 11, 11);
    m_timerTypeWidget = new CPlaybackSliderWidget(lower);
    m_timerTypeWidget->setObjectName("m_timerTypeWidget");
    // Overrides the maximum of 184 that the time line's own constructor sets.
    m_timerTypeWidget->setFixedHeight(85);
    m_timerTypeWidget->setStyleSheet(QString());
    // Both views go into the same 85-pixel area. That works while one is hidden; together their
    // fixed heights would need 170.
    lowerLayout->addWidget(m_fileTypeWidget);
    lowerLayout->addWidget(m_timerTypeWidget);
    outer->addWidget(lower);

    for (CVideoPicButton* b : {m_playBtn, m_slowBtn, m_stopBtn, m_quickBtn, m_openBtn, m_screenshotBtn, m_saveBtn,
                               m_typeBtn})
        b->setText(QString());
    m_audioBtn->setText(QString());
}

// Qt toggles a checkable button before it emits clicked, so play, save and audio already show
// their new state here, and the host can put them back with setWndBtnState. Without a sender no
// branch matches and nothing is emitted.
void CPlaybackToolBar::OnWndBtnClicked()
{
    QObject* from = sender();
    if (from == m_stopBtn) {
        emit wndBtnClicked(BTN_STOP);
    } else if (from == m_screenshotBtn) {
        emit wndBtnClicked(BTN_CAPTURE);
    } else if (from == m_saveBtn) {
        emit wndBtnClicked(BTN_RECORD);
    } else if (from == m_audioBtn) {
        // The picture and the volume slider follow the new check state before the host hears of
        // the click.
        setWndBtnState(BTN_AUDIO, m_audioBtn->isChecked() ? 1 : 0);
        emit wndBtnClicked(BTN_AUDIO);
    } else if (from == m_playBtn) {
        emit wndBtnClicked(BTN_PLAY);
    } else if (from == m_quickBtn) {
        emit wndBtnClicked(BTN_FAST);
    } else if (from == m_slowBtn) {
        emit wndBtnClicked(BTN_SLOW);
    } else if (from == m_openBtn) {
        emit wndBtnClicked(BTN_OPEN);
    } else if (from == m_typeBtn) {
        // The view changes before the signal goes out, so a receiver that reads viewType() gets
        // the new one.
        ChangePlaybackViewType(m_viewType == 0 ? 1 : 0);
        emit wndBtnClicked(BTN_VIEW_SWITCH);
    }
}

// Shows a state without reporting it: setChecked does not emit clicked, so a call from a
// wndBtnClicked handler does not start another round.
void CPlaybackToolBar::setWndBtnState(int type, int state)
{
    switch (type) {
    case BTN_RECORD:
        // -1 leaves the check mark as it is. A later 0 or 1 changes the check mark but does not
        // enable the button again.
        if (state == -1)
            m_saveBtn->setButtonEnabled(false);
        else
            m_saveBtn->setChecked(state != 0);
        break;
    case BTN_AUDIO:
        // Picture, check mark and volume slider are set together, so they agree whether the change
        // came from a click or from the host.
        m_audioBtn->SetPicture(state != 0 ? "audio" : "unaudio", false, kIconFile);
        m_audioBtn->setChecked(state != 0);
        m_audioSlider->setEnabled(state != 0);
        break;
    case BTN_PLAY:
        m_playBtn->setChecked(state != 0);
        break;
    default:
        break;
    }
}

// The open and switch buttons are left out, so they can still be clicked while the others are
// disabled.
void CPlaybackToolBar::SetToolBtnEnable(bool enable, bool audio)
{
    if (!enable) {
        m_saveBtn->setChecked(false);
        m_playBtn->setChecked(false);
        // Goes to the slider directly and not through SetProgressValue, which would drop the reset
        // during a drag.
        m_fileTypeWidget->setValue(0);
        SetTimerSliderPose(0, 0, 0);
        // A local table is enough, because the time line copies it before this block ends. qRgb
        // makes the grey opaque, 0xff808080.
        const std::vector<QRgb> grey(CPlaybackSliderWidget::kSecondsPerDay, qRgb(128, 128, 128));
        SetTimerPeriod(grey.data());
    }
    // Disabling alone would leave a checked button with the "audio" picture, so the state is
    // switched off first.
    if (!audio)
        setWndBtnState(BTN_AUDIO, 0);
    for (CVideoPicButton* b : {m_playBtn, m_stopBtn, m_quickBtn, m_slowBtn, m_saveBtn})
        b->setButtonEnabled(enable);
    m_audioBtn->setEnabled(audio);
    m_audioSlider->setEnabled(audio);
    m_fileTypeWidget->setEnabled(enable);
    m_screenshotBtn->setButtonEnabled(enable);
}

// The slider keeps the value within 1..10, so 0 becomes 1. A value that differs from the current
// one also goes out as voiceChanged, since valueChanged does not tell a program's change from a
// user's.
void CPlaybackToolBar::setVoiceValue(int value)
{
    m_audioSlider->setValue(value);
}

void CPlaybackToolBar::SetProgressValue(int value)
{
    if (m_dragging)
        return;
    m_fileTypeWidget->setValue(value);
}

void CPlaybackToolBar::slot_sliderPresed()
{
    m_dragging = true;
}

void CPlaybackToolBar::slot_onBtnRelease()
{
    const int value = m_fileTypeWidget->value();
    // Cleared before the signal, so a receiver that calls SetProgressValue at once is not ignored.
    m_dragging = false;
    emit playposeChanged(value);
}

void CPlaybackToolBar::ChangePlaybackViewType(int viewType)
{
    m_viewType = viewType;
    // The two conditions are opposites, so for any value one view is shown and the other hidden.
    m_fileTypeWidget->setVisible(viewType != 1);
    m_timerTypeWidget->setVisible(viewType == 1);
}

void CPlaybackToolBar::GetSelectedTime(short& h1, short& m1, short& s1, short& h2, short& m2, short& s2)
{
    if (m_timerTypeWidget)
        m_timerTypeWidget->GetSelectedTime(h1, m1, s1, h2, m2, s2);
}

void CPlaybackToolBar::SetTimerSliderPose(short hour, short minute, short second)
{
    if (m_timerTypeWidget)
        m_timerTypeWidget->SetTimerSliderPose(hour, minute, second);
}

void CPlaybackToolBar::SetTimerPeriod(const QRgb* colours)
{
    m_timerTypeWidget->SetTimerPeriod(colours);
}

QString CPlaybackToolBar::speedText() const
{
    // The grid answers through its meta-object, so the bar needs nothing of the grid's class.
    QString text;
    QWidget* grid = parentWidget();
    // Checked first because invokeMethod logs a warning for a method it can't find. GetSpeedInfo
    // has to be a slot or Q_INVOKABLE without parameters that returns a QString. The direct
    // connection is what allows a return value; without such a method the text stays empty.
    if (grid && grid->metaObject()->indexOfMethod("GetSpeedInfo()") >= 0)
        QMetaObject::invokeMethod(grid, "GetSpeedInfo", Qt::DirectConnection, Q_RETURN_ARG(QString, text));
    return text;
}

QString CPlaybackToolBar::toolTipFor(QObject* button) const
{
    if (button == m_quickBtn)
        return LookupText("Wnd.Quick:") + speedText();
    if (button == m_slowBtn)
        return LookupText("Wnd.Slow:") + speedText();
    if (button == m_stopBtn)
        return LookupText("Wnd.Stop");
    if (button == m_screenshotBtn)
        return LookupText("Wnd.Snap");
    if (button == m_saveBtn)
        return LookupText("Wnd.Record");
    if (button == m_openBtn)
        return LookupText("Wnd.Open");
    if (button == m_typeBtn)
        return LookupText("Wnd.Switch Bar");
    // The text names what a click will do, so the checked button offers pause.
    if (button == m_playBtn)
        return LookupText(m_playBtn->isChecked() ? "Wnd.Pause" : "Wnd.Play");
    return QString();
}

// The text is made when the pointer enters, so it gives the speed and play state of that moment
// and does not follow later changes while the pointer stays.
bool CPlaybackToolBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        const QString text = toolTipFor(watched);
        if (!text.isEmpty())
            QToolTip::showText(QCursor::pos(), text);
    } else if (event->type() == QEvent::Leave) {
        QToolTip::hideText();
    }
    // The base class returns false, so the button still receives the event and can draw its hover
    // look.
    return QFrame::eventFilter(watched, event);
}
