// The slots that carry live-grid events to the live page, the side panel and
// the device controller, the program's other windows, and the tour menu.
#include "mainwidget.h"

#include "alarmnoticewidget.h"
#include "alarmvideodlg.h"
#include "appcontext.h"
#include "datamanager.h"
#include "decodechannel.h"
#include "decodemanager.h"
#include "emapdlg.h"
#include "hookslot.h"
#include "hub/controllers/devicehandle.h"
#include "live/displaywidget.h"
#include "live/rtmonitoroption.h"
#include "mytoolbutton.h"
#include "playwndinfo.h"
#include "tipmessagewidget.h"
#include "tours/processmonitorproject.h"
#include "tours/projectcommandhandler.h"
#include "tours/xmlmonitorscheme.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <mutex>

namespace {

// Unless SetSoundStopper has filled this slot, StopAllSound falls through to StopSoundAll.
HookSlot<CMainWidget::SoundStopper> g_soundStopper;

void StopAllSound()
{
    // One local copy serves both the test and the call, so a stopper exchanged in between cannot
    // leave an empty function to be called.
    const CMainWidget::SoundStopper stopper = g_soundStopper.Get();
    if (stopper)
        stopper();
    else
        StopSoundAll();
}

struct PaneSound
{
    int state = 0;
    bool soundOn = false;
};

// Reads both fields under one hold of the pane mutex, so they belong to the same moment, and lets
// go of it before the caller turns to the device controller. The pane must not be null.
PaneSound ReadPaneSound(CPlayWndInfo *pane)
{
    std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
    PaneSound s;
    s.state = pane->state;
    s.soundOn = pane->soundOn != 0;
    return s;
}

// The task at a 0-based position of the scheme's list; null past its end.
XMLTask *TaskAt(XMLMonitorScheme *scheme, int position)
{
    int i = 0;
    // The scheme itself keeps the place of the walk, as NextTask takes no argument, so two walks
    // must not be nested. With three tasks, position 2 gives the last one and position 3 gives
    // null.
    for (XMLTask *task = scheme->FirstTask(); task; task = scheme->NextTask(), ++i)
        if (i == position)
            return task;
    return nullptr;
}

} // namespace

void CMainWidget::SetSoundStopper(SoundStopper stopper)
{
    g_soundStopper.Set(std::move(stopper));
}

// A null pane is a valid argument: slot_onActiveWnd passes it when the chosen pane's state is not
// 1.
void CMainWidget::RefreshPaneButtons(CPlayWndInfo *pane)
{
    if (m_displayPage)
        m_displayPage->refreshWndStatus(pane);
}

void CMainWidget::NotifySidePanelActivePane(int pane)
{
    if (m_sideOption)
        m_sideOption->OnActiveWndChanged(pane);
}

void CMainWidget::slot_changeWndNum(int count)
{
    if (m_displayPage)
        m_displayPage->setPageNum(count);
    // Panes the user has just laid out are about to show video: the default play library starts their decoding
    // threads ahead, kept for a few seconds.
    CDecodeManager::GetInstance()->PrepareLivePorts(count, 0, false);
}

void CMainWidget::slot_onActiveWnd(int pane)
{
    CAppContext *ctx = CAppContext::GetInstance();
    // Stores the new pane and fetches the old one in a single step. This comes before the record
    // lookup, so a number without a record becomes the active pane too.
    const int previous = ctx->m_activeLivePane.exchange(pane);
    if (CPlayWndInfo *record = ctx->GetLivePane(pane)) {
        const PaneSound sound = ReadPaneSound(record);
        const bool talking = ctx->m_talkDeviceId.load() != 0;
        if (sound.state == 1) {
            RefreshPaneButtons(record);
            // Going from pane 2 to pane 5 switches the sound; choosing pane 5 again only refreshes
            // the buttons. While a talk is on, the sound is left as it is.
            if (!talking && pane != previous) {
                if (sound.soundOn) {
                    CDeviceHandle::GetInstance()->SoundOn(record);
                    CDeviceHandle::GetInstance()->GetVolume(record);
                } else {
                    StopAllSound();
                }
            }
        } else {
            RefreshPaneButtons(nullptr);
            if (!talking)
                StopAllSound();
        }
    }
    // Outside the record test, so the side panel also follows to a pane that has no record.
    NotifySidePanelActivePane(pane);
}

void CMainWidget::slot_setVoice(int level)
{
    if (m_displayPage)
        m_displayPage->SetAllVoiceValue(level);
}

void CMainWidget::slot_setDecVoice(int pane, int level)
{
    CPlayWndInfo *record = CAppContext::GetInstance()->GetLivePane(pane);
    if (!record)
        return;
    const PaneSound sound = ReadPaneSound(record);
    // A level for a pane that is not in state 1 or has its sound off is dropped, not kept for
    // later.
    if (sound.state == 1 && sound.soundOn)
        CDeviceHandle::GetInstance()->SetVolume(record, level);
}

void CMainWidget::slot_freshRtMonitor(int pane)
{
    // The panel shows the active pane, so a refresh meant for another one is ignored.
    if (m_sideOption && pane == CAppContext::GetInstance()->m_activeLivePane.load())
        NotifySidePanelActivePane(pane);
}

void CMainWidget::slot_PaneGridMessage(int pane, Btn_type_EX button)
{
    if (m_displayPage)
        m_displayPage->slot_OnWndBtnClicked(pane, button);
}

void CMainWidget::slot_ShowAllInfoDlg()
{
    if (m_alarmNotice) {
        m_alarmNotice->show();
        m_alarmNotice->raise();
    }
}

void CMainWidget::slot_ShowAlarmpaneGrid()
{
    if (isMinimized() || !m_alarmVideoDlg)
        return;
    m_alarmVideoDlg->show();
}

void CMainWidget::slot_ShowEmap()
{
    if (m_emapDlg)
        m_emapDlg->show();
}

void CMainWidget::slot_showTipMessage(QString text)
{
    // Deletes itself when it closes.
    CTipMessageWidget *tip = new CTipMessageWidget(this);
    tip->setText(text);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        tip->move(screen->availableGeometry().bottomRight());
    tip->show();
}

void CMainWidget::slot_TourTaskChanged(CMyToolButton *button)
{
    if (!button)
        return;
    // A checked button stands for a running tour: pressing it stops the task and opens no menu.
    // The check is set in slot_MenuTrigger, so a menu dismissed without a choice leaves the button
    // unchecked.
    if (button->isChecked()) {
        CProjectCommandHandler::GetInstance()->StopTask();
        button->setChecked(false);
        return;
    }
    XMLMonitorScheme *scheme = CDataManager::GetInstance()->GetMonitorScheme();
    // The button is the menu's parent: the chosen entry finds it there.
    QMenu menu(button);
    int position = 0;
    // Each entry carries its position rather than the task pointer; TaskAt walks the list again
    // when one is chosen.
    for (XMLTask *task = scheme->FirstTask(); task; task = scheme->NextTask(), ++position)
        menu.addAction(QString::fromUtf8(task->GetName()))->setData(position);
    if (position == 0)
        return;
    connect(&menu, &QMenu::triggered, this, &CMainWidget::slot_MenuTrigger);
    // Blocks until the menu closes. The slot runs inside this call, while the menu on the stack
    // and its actions still exist.
    menu.exec(QCursor::pos());
}

void CMainWidget::slot_MenuTrigger(QAction *action)
{
    if (!action)
        return;
    // Null if the list has become shorter while the menu was open; then neither the button nor the
    // running task is touched.
    XMLTask *task = TaskAt(CDataManager::GetInstance()->GetMonitorScheme(), action->data().toInt());
    if (!task)
        return;
    // The way back to the button: the action's parent is the menu, whose parent widget is the
    // button. If either cast fails, the task still runs and just no button is checked.
    QMenu *menu = qobject_cast<QMenu *>(action->parent());
    if (CMyToolButton *button = menu ? qobject_cast<CMyToolButton *>(menu->parentWidget()) : nullptr)
        button->setChecked(true);
    CProjectCommandHandler::GetInstance()->RunTask(task, true);
}
