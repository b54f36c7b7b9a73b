/*
 * Builds the live grid's bar and turns its use into three signals: a pane count asked for, an
 * action button clicked, a volume changed. The constructor creates, styles and connects the
 * widgets in one pass, so skin and language have to be set before it runs. The setters work the
 * other way and make the bar show a state decided outside it. Pane counts sit partly on buttons
 * and partly in a menu, joined by one action group.
 */
#include "monitortoolbar.h"

#include <QAction>
#include <QActionGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QMenu>
#include <QSlider>
#include <QToolButton>

#include "languagetable.h"
#include "pictureicon.h"
#include "skinsettings.h"
#include "voicecontrol.h"
#include "panelog.h"

namespace {
const char kIconFile[] = "IconSetting.Conf";
const char kPicFile[] = "PicSetting.Conf";
// The position in this list is shared with kCountSections, countBtns and countActions: index 2 is
// the six-pane button in all of them. A change here needs the same change there.
const int kPaneCounts[6] = {1, 4, 6, 8, 9, 16};
// The larger counts, offered in the menu; the order matches menuActions.
const int kMenuCounts[4] = {25, 36, 49, 64};
const char* const kCountSections[6] = {"PaneGrid_Wnd1_Chk", "PaneGrid_Wnd4_Chk", "PaneGrid_Wnd6_Chk",
                                       "PaneGrid_Wnd8_Chk", "PaneGrid_Wnd9_Chk", "PaneGrid_Wnd16_Chk"};
}

// Most of these are children of the bar and go with it. menu and voiceControl are not, so the
// destructor deletes them. currentBtn is the button last marked by SetShowWndNo, null before the
// first match.
struct MonitorToolBarPrivate {
    CPictureIcon* stopBtn = nullptr;
    CPictureIcon* captureBtn = nullptr;
    CPictureIcon* allRecordBtn = nullptr;
    CPictureIcon* stopAllRecordBtn = nullptr;
    CPictureIcon* audioBtn = nullptr;
    CPictureIcon* voiceBtn = nullptr;
    CVoiceControl* voiceControl = nullptr;
    QSlider* voiceSlider = nullptr;
    QToolButton* countBtns[6] = {};
    QToolButton* menuBtn = nullptr;
    QMenu* menu = nullptr;
    QActionGroup* group = nullptr;
    QAction* countActions[6] = {};
    QAction* menuActions[4] = {};
    QToolButton* currentBtn = nullptr;
};

CMonitorToolBar::CMonitorToolBar(QWidget* parent)
    : QFrame(parent)
    , d(new MonitorToolBarPrivate)
{
    CSkinSettings* skin = GetSkinSettings();

    // Widgets.
    auto makeIcon = [this](const char* name) {
        auto* b = new CPictureIcon(this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    d->stopBtn = makeIcon("stopBtn");
    d->captureBtn = makeIcon("captureBtn");
    d->allRecordBtn = makeIcon("allRecordBtn");
    d->stopAllRecordBtn = makeIcon("stopAllRecordBtn");
    d->audioBtn = makeIcon("audioBtn");
    d->voiceBtn = makeIcon("voiceBtn");
    d->voiceSlider = new QSlider(Qt::Horizontal, this);
    d->voiceSlider->setObjectName("voiceSlider");
    d->voiceSlider->setFixedWidth(100);
    d->voiceSlider->setFocusPolicy(Qt::NoFocus);
    // QSlider clamps to its range, so setting 0 shows 1 and 12 shows 10.
    d->voiceSlider->setRange(1, 10);
    for (int i = 0; i < 6; ++i) {
        d->countBtns[i] = new QToolButton(this);
        d->countBtns[i]->setObjectName(QStringLiteral("wnd%1Btn").arg(kPaneCounts[i]));
    }
    d->menuBtn = new QToolButton(this);
    d->menuBtn->setObjectName("wndMenuBtn");
    // A click opens the menu at once; the button has no action of its own.
    d->menuBtn->setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership, so this menu stays the bar's to delete.
    d->menu = new QMenu;
    d->menu->setObjectName("wndMenu");
    for (int i = 0; i < 4; ++i)
        d->menuActions[i] = d->menu->addAction(QString::number(kMenuCounts[i]));
    d->menuBtn->setMenu(d->menu);
    d->voiceControl = new CVoiceControl;
    d->voiceBtn->setMenu(d->voiceControl);
    d->voiceBtn->setPopupMode(QToolButton::InstantPopup);

    // Layout.
    d->currentBtn = nullptr;
    setFixedHeight(skin->barHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The bar's spacing follows the same skin value that places it above or below the panes.
    layout->setSpacing(skin->barPlace);
    layout->addWidget(d->stopBtn);
    layout->addWidget(d->captureBtn);
    layout->addWidget(d->allRecordBtn);
    layout->addWidget(d->stopAllRecordBtn);
    layout->addWidget(d->audioBtn);
    layout->addWidget(d->voiceBtn);
    // A box layout leaves no gap for a hidden widget, so the slider added next takes this place.
    // The button is still enabled, disabled and sized with the rest.
    d->voiceBtn->hide();
    layout->addWidget(d->voiceSlider);
    // Takes up the spare width, which pushes the pane counts to the right end.
    layout->addStretch(1);
    for (QToolButton* b : d->countBtns)
        layout->addWidget(b);
    layout->addWidget(d->menuBtn);

    // Pane-count actions: one exclusive group of ten.
    d->group = new QActionGroup(this);
    // Checking one count unchecks the other nine, even between a button and a menu entry.
    d->group->setExclusive(true);
    for (int i = 0; i < 6; ++i) {
        d->countActions[i] = new QAction(d->group);
        d->countActions[i]->setData(kPaneCounts[i]);
        d->countActions[i]->setCheckable(true);
        d->group->addAction(d->countActions[i]);
        // The button now mirrors its action, and clicking it triggers the action, which is how the
        // click reaches the group.
        d->countBtns[i]->setDefaultAction(d->countActions[i]);
    }
    for (int i = 0; i < 4; ++i) {
        // The menu created these actions as its own children. With the group as parent they are
        // deleted by the group, not with the menu, though the menu still lists them.
        d->menuActions[i]->setParent(d->group);
        d->menuActions[i]->setData(kMenuCounts[i]);
        d->menuActions[i]->setCheckable(true);
        d->group->addAction(d->menuActions[i]);
    }
    d->allRecordBtn->setCheckable(false);
    d->stopAllRecordBtn->setCheckable(false);
    d->audioBtn->setCheckable(true);
    d->voiceBtn->setEnabled(false);
    // Runs after all the buttons exist, as findChildren sees only what is there already. No button
    // then takes the keyboard focus away from another widget.
    for (QToolButton* b : findChildren<QToolButton*>())
        b->setFocusPolicy(Qt::NoFocus);

    // Appearance.
    d->stopBtn->SetPicture("stop", false, kIconFile);
    d->captureBtn->SetPicture("snapshot", false, kIconFile);
    d->allRecordBtn->SetPicture("record", false, kIconFile);
    d->stopAllRecordBtn->SetPicture("unrecord", false, kIconFile);
    d->audioBtn->SetPicture("unaudio", false, kIconFile);
    setStyleSheet(skin->liveBarStyle);
    QFont bold = d->stopBtn->font();
    bold.setBold(true);
    CPictureIcon* actions[5] = {d->stopBtn, d->captureBtn, d->allRecordBtn, d->stopAllRecordBtn, d->audioBtn};
    for (CPictureIcon* b : actions) {
        b->setFont(bold);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    for (QToolButton* b : d->countBtns)
        b->setFixedSize(skin->oneScreenBtnWidth, skin->oneScreenBtnHeight);
    d->menuBtn->setFixedSize(skin->oneScreenBtnWidth, skin->oneScreenBtnHeight);
    for (CPictureIcon* b : actions) {
        // The width may follow the text between the skin's two bounds; only the height is fixed.
        b->setMaximumWidth(skin->stopBtnMaxWidth);
        b->setMinimumWidth(skin->stopBtnMinWidth);
        b->setFixedHeight(skin->stopBtnHeight);
    }
    d->voiceBtn->setMaximumWidth(skin->stopBtnMaxWidth);
    d->voiceBtn->setMinimumWidth(skin->stopBtnMinWidth);
    d->voiceBtn->setFixedHeight(skin->stopBtnHeight);
    for (int i = 0; i < 6; ++i)
        d->countBtns[i]->setStyleSheet(BuildButtonStyle(kCountSections[i], false, kPicFile));
    d->menuBtn->setStyleSheet(BuildButtonStyle("PaneGrid_WndM_Chk", true, kPicFile));

    // Texts.
    d->stopBtn->setText(LookupText("PaneGrid.Stop"));
    d->captureBtn->setText(LookupText("PaneGrid.Capture"));
    d->allRecordBtn->setText(LookupText("PaneGrid.AllRecord"));
    d->stopAllRecordBtn->setText(LookupText("PaneGrid.StopAllRecord"));
    d->audioBtn->setText(LookupText("PaneGrid.Audio"));

    // Connections.
    connect(d->group, &QActionGroup::triggered, this, &CMonitorToolBar::onFrameButtonClick);
    for (CPictureIcon* b : actions)
        connect(b, &QToolButton::clicked, this, &CMonitorToolBar::OnWndBtnClicked);
    // Both sliders feed the same signal. Dragging one does not move the other; setVoiceValue is
    // what brings them together.
    connect(d->voiceControl->Slider(), &QSlider::valueChanged, this, &CMonitorToolBar::voiceChanged);
    connect(d->voiceSlider, &QSlider::valueChanged, this, &CMonitorToolBar::voiceChanged);

    qCDebug(PaneGridLog) << "CMonitorToolBar():" << this;
}

CMonitorToolBar::~CMonitorToolBar()
{
    qCDebug(PaneGridLog) << "~CMonitorToolBar():" << this;
    // The two pop-up menus have no parent widget.
    d->menuBtn->setMenu(nullptr);
    d->voiceBtn->setMenu(nullptr);
    // The buttons are destroyed later, by the base class, so they had to let go of the menus
    // first. d goes last because the lines above still read their pointers from it.
    delete d->menu;
    delete d->voiceControl;
    delete d;
}

// Marks the given count without asking for it. The six buttons are searched first, then the menu:
// 9 marks the fifth button, 36 the second menu entry. A count in neither list gets no mark.
void CMonitorToolBar::SetShowWndNo(int count)
{
    // The former button is cleared first, since currentBtn is about to be overwritten.
    if (d->currentBtn)
        d->currentBtn->setChecked(false);
    for (int i = 0; i < 6; ++i) {
        if (kPaneCounts[i] == count) {
            d->countBtns[i]->setChecked(true);
            d->countActions[i]->setChecked(true);
            d->currentBtn = d->countBtns[i];
            return;
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (kMenuCounts[i] == count) {
            d->menuActions[i]->setChecked(true);
            d->menuBtn->setChecked(true);
            d->currentBtn = d->menuBtn;
            return;
        }
    }
}

void CMonitorToolBar::onFrameButtonClick(QAction* action)
{
    // The number was stored as the action's data in the constructor, so the first menu entry sends
    // 25. The bar only asks here.
    emit changePageNum(action->data().toInt());
}

void CMonitorToolBar::OnWndBtnClicked()
{
    // One slot serves five buttons and tells them apart by sender(), which is null on a direct
    // call; then no branch matches and nothing is sent.
    QObject* from = sender();
    if (from == d->stopBtn) {
        emit wndBtnClicked(BTN_STOP);
    } else if (from == d->captureBtn) {
        emit wndBtnClicked(BTN_CAPTURE);
    } else if (from == d->allRecordBtn) {
        // The bar's own look is updated before the signal, so a directly connected listener that
        // sets another state has the last word.
        setWndBtnState(BTN_RECORD, 1);
        emit wndBtnClicked(BTN_RECORD);
    } else if (from == d->stopAllRecordBtn) {
        setWndBtnState(BTN_STOP_ALL_RECORD, 0);
        emit wndBtnClicked(BTN_STOP_ALL_RECORD);
    } else if (from == d->audioBtn) {
        // By the time clicked arrives, a checkable button has already changed over, so isChecked()
        // is the new state.
        setWndBtnState(BTN_AUDIO, d->audioBtn->isChecked() ? 1 : 0);
        emit wndBtnClicked(BTN_AUDIO);
    }
}

void CMonitorToolBar::setWndBtnState(Btn_type_EX type, int state)
{
    switch (type) {
    case BTN_RECORD:
        if (state != 0)
            d->allRecordBtn->SetPicture("record", false, kIconFile);
        else
            d->stopAllRecordBtn->SetPicture("unrecord", false, kIconFile);
        break;
    case BTN_STOP_ALL_RECORD:
        d->stopAllRecordBtn->SetPicture("unrecord", false, kIconFile);
        break;
    case BTN_AUDIO:
        // Picture, check mark and voice button change together. setChecked does not emit clicked,
        // so a state set from outside does not come back through OnWndBtnClicked.
        d->audioBtn->SetPicture(state != 0 ? "audio" : "unaudio", false, kIconFile);
        d->audioBtn->setChecked(state != 0);
        d->voiceBtn->setEnabled(state != 0);
        break;
    // Other buttons have no state to show on this bar.
    default:
        break;
    }
}

void CMonitorToolBar::setVoiceValue(int value)
{
    // Each slider reports only a real change, so one new value can send voiceChanged twice, and
    // repeating the same value sends nothing.
    d->voiceControl->Slider()->setValue(value);
    d->voiceSlider->setValue(value);
}

// Stop and capture follow enable, the sound buttons follow audio, and the two record buttons stay
// usable either way. With (false, true) only stop and capture are greyed.
void CMonitorToolBar::SetToolBtnEnable(bool enable, bool audio)
{
    d->stopBtn->setEnabled(enable);
    d->captureBtn->setEnabled(enable);
    d->allRecordBtn->setEnabled(true);
    d->stopAllRecordBtn->setEnabled(true);
    d->audioBtn->setEnabled(audio);
    // setWndBtnState also sets this button from the audio state, so the later of the two calls
    // decides.
    d->voiceBtn->setEnabled(audio);
}
