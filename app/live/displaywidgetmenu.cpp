// The live page's pane menu: PTZ by mouse, region enlarge, local recording and closing panes.
#include "displaywidget.h"

#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "displaywidgetpanes.h"
#include "hub/controllers/devicehandle.h"
#include "ptzrequest.h"

#include <panegrid.h>

#include <QAction>
#include <QCursor>
#include <QMenu>

#include <memory>

namespace {

// The entry's number, not its translated text, tells slot_OnMenuTriggered what to do. An action
// must be checkable for its check mark to show.
QAction *AddEntry(QMenu *menu, const char *key, int data, bool checkable = false, bool checked = false)
{
    QAction *action = menu->addAction(CInitLanguage::Translate(QLatin1String(key)));
    action->setData(data);
    action->setCheckable(checkable);
    action->setChecked(checked);
    return action;
}

} // namespace

QMenu *CDisplayWidget::CreatePaneMenu(int pane, QWidget *parent)
{
    const LivePaneView v = ViewLivePane(pane);
    if (!v.Live())
        return nullptr;
    // A negative factory means the data store doesn't know the device, so no entry could be
    // decided.
    const int factory = CPtzRequest::DeviceFactory(v.deviceId);
    if (factory < 0)
        return nullptr;
    QMenu *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("m_paneMenu"));
    // Some entries depend on the factory code, and this one on the user's right too. The check
    // mark comes from the record's mouse mode.
    if (factory != 12 && CanSteerPtz())
        AddEntry(menu, "Dis.Ptz simulate", MenuPtzSimulate, true, v.mouseMode == 1);
    if (factory != 4 && factory != 9)
        AddEntry(menu, "Dis.Region enlarge", MenuRegionEnlarge, true, v.mouseMode == 2);
    // Asked of the data store by channel, not taken from the pane's recording flag. Both texts
    // carry the same number, since the action is a toggle.
    const bool recording =
        CDataManager::GetInstance()->IsChannelRecording(CDataManager::ChannelKey(v.deviceId, v.channel)) != 0;
    AddEntry(menu, recording ? "Dis.Stop Record" : "Dis.Start Record", MenuRecord);
    menu->addSeparator();
    AddEntry(menu, "Dis.Close Video", MenuCloseVideo);
    AddEntry(menu, "Dis.Close All Video", MenuCloseAll);
    return menu;
}

void CDisplayWidget::slot_OnRBtnWnd(int pane)
{
    // exec blocks until the menu closes, and a chosen entry has been handled by then. The pointer
    // deletes the menu on return, so menus don't pile up under the page.
    std::unique_ptr<QMenu> menu(CreatePaneMenu(pane, this));
    if (!menu)
        return;
    connect(menu.get(), &QMenu::triggered, this, &CDisplayWidget::slot_OnMenuTriggered);
    menu->exec(QCursor::pos());
}

void CDisplayWidget::slot_OnMenuTriggered(QAction *action)
{
    if (!action)
        return;
    // The entry acts on the active pane as it stands now: the record is read again because it may
    // have changed while the menu was open.
    const int pane = ActivePane();
    const LivePaneView v = ViewLivePane(pane);
    if (!v.Live())
        return;
    // Kept before SetMouseMode overwrites it. Going from enlarge (2) to PTZ (1) needs the old
    // value to know that the whole picture must be asked for.
    const int oldMode = v.mouseMode;
    CDeviceHandle *handle = CDeviceHandle::GetInstance();
    switch (action->data().toInt()) {
    case MenuPtzSimulate:
        if (oldMode == 1) {
            SetMouseMode(pane, 0);
        } else if (CanSteerPtz()) {
            SetMouseMode(pane, 1);
            if (oldMode == 2)
                slot_RealRange(pane, QPoint(0, 0), QPoint(0, 0));
        }
        break;
    case MenuRegionEnlarge:
        if (oldMode == 2) {
            slot_RealRange(pane, QPoint(0, 0), QPoint(0, 0));
            SetMouseMode(pane, 0);
        } else {
            SetMouseMode(pane, 2);
        }
        break;
    case MenuCloseVideo:
        if (!v.recording || AskTip(kStopRecordingPrompt, true) == 1) {
            handle->CloseVideo(pane, 1);
            emit sig_PaneClosedByUser(pane);
        }
        SetMouseMode(pane, -1);
        break;
    // Runs over all 64 panes, live or not, and sends the signal for each.
    case MenuCloseAll:
        for (int i = 0; i < PaneCount; ++i) {
            handle->CloseVideo(i, 1);
            SetMouseMode(i, -1);
            emit sig_PaneClosedByUser(i);
        }
        break;
    case MenuRecord:
        ShowRecordResult(handle->ToggleRecord(pane));
        break;
    default:
        break;
    }
}
