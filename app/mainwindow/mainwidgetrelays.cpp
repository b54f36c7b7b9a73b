// The main window's relays for the device controllers: each turns one controller call into this window's signal
// of the same role, so widgets change on the GUI thread whichever thread the controller runs on.
#include "mainwidget.h"

#include "appcontext.h"
#include "handletable.h"
#include "hub/controllers/configurehandle.h"
#include "hub/mdlmessage.h"
#include "playwndinfo.h"

#include <QVariant>

#include <atomic>

namespace {

// Atomic because the relays below may run on a controller's thread while another thread sets or
// clears it. Null means no probe is installed.
std::atomic<CMainWidget::RelayProbe> g_probe{nullptr};
// The three window slots hold plain pointers that nothing here deletes. Each stays null until its
// setter has stored something, and keeps that value until the setter is called again.
std::atomic<CAlarmVideoDlg *> g_alarmVideoDlg{nullptr};
std::atomic<CEMapDlg *> g_emapDlg{nullptr};
std::atomic<CRTMonitorOption *> g_rtMonitorOption{nullptr};

// Runs the probe at once, on the thread that called the relay. Most relays call it before they
// look at g_MainWidget, so a probe sees a call even when there is no window to emit from.
void Report(const char *relay, const QVariantList &args)
{
    // Loaded once into a local: with two loads, a probe cleared in between would pass the test and
    // then be called as null.
    if (CMainWidget::RelayProbe probe = g_probe.load())
        probe(relay, args);
}

// The tree item's handle-table token: only tokens cross threads, and the
// tree, on the GUI thread, drops one whose item has gone meanwhile.
quint32 TreeToken(const void *item)
{
    // A null item gives token 0 without a look at the handle table.
    return item ? CHandleTable::Instance().TokenOf(item) : 0;
}

} // namespace

void CMainWidget::SetRelayProbe(RelayProbe probe)
{
    g_probe.store(probe);
}

// A kind other than 0 and 1 reaches the probe but emits nothing. Kind 1 needs both the main window
// and a dialog stored through SetAlarmVideoDlg.
void CMainWidget::EmitResetWnd(int pane, int kind)
{
    Report("ResetWnd", {pane, kind});
    if (!g_MainWidget)
        return;
    if (kind == 0)
        emit g_MainWidget->sig_resetWnd(pane);
    // The alarm panes have no one to reset them until their window exists.
    else if (kind == 1 && AlarmVideoDlg())
        emit g_MainWidget->sig_resetAlarmWnd(pane);
}

void CMainWidget::EmitSetWndMessage(int pane, int kind, const QString &text)
{
    Report("SetWndMessage", {pane, kind, text});
    if (g_MainWidget)
        emit g_MainWidget->sig_SetWndMessage(pane, kind, text);
}

void CMainWidget::EmitSetWndTitle(int pane, int kind, const QString &text)
{
    Report("SetWndTitle", {pane, kind, text});
    if (!g_MainWidget)
        return;
    emit g_MainWidget->sig_SetWndTitle(pane, kind, text);
    // Every stream that opens in a pane gets its title, whatever opened it
    // (a drop, a tour, the device layer): a live pane that shows another
    // camera is no longer the one remembered from the last run.
    if (kind != 0)
        return;
    // These stay 0 when the pane number has no live pane; EmitLivePaneShows returns on device 0,
    // so a remembered row is then left alone.
    int deviceId = 0;
    int channel = 0;
    {
        CAppContext *ctx = CAppContext::GetInstance();
        // Both numbers are copied under one hold of the lock, so they belong to the same stream.
        // The inner block ends the hold before anything is posted to the window.
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        if (const CPlayWndInfo *p = ctx->GetLivePane(pane)) {
            deviceId = p->deviceId;
            channel = p->channel;
        }
    }
    EmitLivePaneShows(pane, deviceId, channel);
}

// Tells the window which camera a live pane now shows, so that NotePaneShows can drop a remembered
// row that no longer fits. If pane 3 was restored with device 12, channel 1, then device 12,
// channel 2 removes the row, while the same device and channel keep it.
void CMainWidget::EmitLivePaneShows(int pane, long deviceId, int channel)
{
    CMainWidget *window = g_MainWidget;
    if (!window || deviceId == 0)
        return;
    // m_restoredPanes has no lock, so it must be changed on the window's thread only. The call is
    // queued even when made from that thread, and the lambda carries copies. With the window as
    // context object, Qt discards the call if the window is destroyed first.
    QMetaObject::invokeMethod(
        window, [window, pane, deviceId, channel] { window->NotePaneShows(pane, deviceId, channel); },
        Qt::QueuedConnection);
}

void CMainWidget::EmitSetWndBtnState(int pane, int button, int state)
{
    Report("SetWndBtnState", {pane, button, state});
    if (g_MainWidget)
        emit g_MainWidget->sig_SetWndBtnState(pane, button, state);
}

void CMainWidget::EmitSetActiveWnd(int pane)
{
    // A pane beyond the current layout falls back to the first.
    if (CAppContext *ctx = CAppContext::PeekInstance()) {
        const int shown = ctx->m_livePaneCount.load();
        // With 4 panes shown, 3 stays 3, while 4 and -1 become 0. A count of 0, or no context,
        // leaves the number as given. The probe and the signal both get the adjusted number.
        if (shown > 0 && (pane < 0 || pane >= shown))
            pane = 0;
    }
    Report("SetActiveWnd", {pane});
    if (g_MainWidget)
        emit g_MainWidget->sig_setActiceWnd(pane);
}

void CMainWidget::EmitPanesExchanged(int a, int b)
{
    Report("PanesExchanged", {a, b});
    if (g_MainWidget)
        emit g_MainWidget->sig_PanesExchanged(a, b);
}

// The signal carries the pane's number and kind, read together under the pane lock, so a receiver
// that runs later need not touch the pane itself.
void CMainWidget::EmitRefreshWndBtnStatus(CPlayWndInfo *pane)
{
    if (!pane)
        return;
    int number = 0;
    int kind = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
        number = pane->wndNo;
        kind = pane->DisplayKind;
    }
    Report("RefreshWndBtnStatus", {number, kind});
    if (g_MainWidget)
        emit g_MainWidget->sig_RefreshWndBtnStatus(number, kind);
}

void CMainWidget::EmitFreshRtMonitor(int pane)
{
    Report("FreshRtMonitor", {pane});
    if (g_MainWidget)
        emit g_MainWidget->sig_freshRtMonitor(pane);
}

void CMainWidget::EmitStartReconnectTimer()
{
    Report("StartReconnectTimer", {});
    if (g_MainWidget)
        emit g_MainWidget->sig_startReconnectTimer();
}

void CMainWidget::EmitSetDevImage(void *treeItem, int state, bool flag)
{
    // The token is taken here, on the calling thread, because the item pointer itself must not
    // travel with the signal.
    const quint32 token = TreeToken(treeItem);
    Report("SetDevImage", {token, state, flag});
    if (g_MainWidget)
        emit g_MainWidget->sig_SetDevImage(token, state, flag);
}

void CMainWidget::EmitSetChannelImage(void *treeItem, int channel, int state, bool kindFlag, bool flag)
{
    const quint32 token = TreeToken(treeItem);
    Report("SetChannelImage", {token, channel, state, kindFlag, flag});
    if (g_MainWidget)
        emit g_MainWidget->sig_SetChannelImage(token, channel, state, kindFlag, flag);
}

void CMainWidget::EmitCreateDevChannelItem(void *treeItem, long deviceId, int channelCount, int extra,
                                           bool deviceEntry)
{
    const quint32 token = TreeToken(treeItem);
    // QVariant has no constructor for long, so the ids are widened for the probe; the signal
    // passes the long itself.
    Report("CreateDevChannelItem", {token, qlonglong(deviceId), channelCount, extra, deviceEntry});
    if (g_MainWidget)
        emit g_MainWidget->sig_CreateDevChannelItem(token, deviceId, channelCount, extra, deviceEntry);
}

void CMainWidget::EmitInsertDeviceToPlaybackDlg(long deviceId, int flag)
{
    Report("InsertDeviceToPlaybackDlg", {qlonglong(deviceId), flag});
    if (g_MainWidget)
        emit g_MainWidget->sig_insertDeviceToPlaybackDlg(deviceId, flag);
}

void CMainWidget::EmitDelGroupDevFromPlaybackDlg(long deviceId, long groupId, int kind)
{
    Report("DelGroupDevFromPlaybackDlg", {qlonglong(deviceId), qlonglong(groupId), kind});
    if (g_MainWidget)
        emit g_MainWidget->sig_delGroupDevFromPlaybackDlg(deviceId, groupId, kind);
}

void CMainWidget::EmitUpdateDevice(long deviceId)
{
    Report("UpdateDevice", {qlonglong(deviceId)});
    if (g_MainWidget)
        emit g_MainWidget->sig_UpdateDevice(deviceId);
}

void CMainWidget::EmitShowAlarmVideoDlg()
{
    Report("ShowAlarmVideoDlg", {});
    if (g_MainWidget)
        emit g_MainWidget->sig_showAlarmVideoDlg();
}

void CMainWidget::EmitShowEmap()
{
    Report("ShowEmap", {});
    if (g_MainWidget)
        emit g_MainWidget->sig_ShowEmap();
}

// With show false the call ends before the probe, so a suppressed tip leaves no trace there
// either.
void CMainWidget::ShowTipMessage(const QString &text, bool show)
{
    if (!show)
        return;
    Report("ShowTipMessage", {text});
    if (g_MainWidget)
        emit g_MainWidget->sig_showTipMessage(text);
}

void CMainWidget::EmitSetFunctionParam(int pane, int mode)
{
    Report("SetFunctionParam", {pane, mode});
    if (g_MainWidget)
        emit g_MainWidget->sig_SetFunctionParam(pane, mode);
}

// Emits no signal: the request goes straight to the configure controller on the calling thread,
// with or without a main window.
void CMainWidget::OnDeviceLogined(long deviceId)
{
    Report("OnDeviceLogined", {qlonglong(deviceId)});
    CConfigureHandle::GetInstance()->RequestDisplayMode(deviceId);
}

// A pool record for an alarm-list or log line, filled from the command
// record's channel (16), type (20), device (40) and time (44); false once
// the context has gone.
static bool NewLineRecord(const MdlMessage &record, quint8 alarmFlag, int *id)
{
    CAppContext *ctx = CAppContext::PeekInstance();
    if (!ctx)
        return false;
    AlarmPoolRecord *entry = ctx->NewAlarmRecord();
    // By the offsets above, param[0] lies at 16 and each word takes 4 bytes, so param[7] is the
    // time at 16 + 28 = 44.
    entry->deviceId = record.param[MDL_PARAM_DEVICE];
    // Only the low 8 bits are kept, here and for the type: 255 stays 255, 256 becomes 0.
    entry->channel = quint8(record.param[0]);
    entry->alarmType = quint8(record.param[1]);
    entry->alarmFlag = alarmFlag;
    entry->handled = 0;
    entry->time = quint32(record.param[7]);
    *id = entry->id;
    return true;
}

// Only the pool record's id goes out with the signal. The record is filled first, so once the
// context has gone neither the probe nor the window hears of the alarm.
void CMainWidget::InsertAlarmInfo(MdlMessage record)
{
    int id = 0;
    if (!NewLineRecord(record, 1, &id))
        return;
    Report("InsertAlarmInfo", {record.param[MDL_PARAM_DEVICE], record.param[0], record.param[1], record.param[7]});
    if (g_MainWidget)
        emit g_MainWidget->sig_InsertAlarmInfo(id);
}

void CMainWidget::InsertOperateInfo(MdlMessage record)
{
    int id = 0;
    // Only a success word of exactly 1 gives the success flag; every other value is stored as 0.
    if (!NewLineRecord(record, record.param[OperateSuccessWord] == 1 ? kSuccessNotice : 0, &id))
        return;
    // Made into a QString of its own because record is a by-value parameter that ends with this
    // call, while the signal may be delivered later.
    const QString text = QString::fromUtf8(MdlText(record.text1));
    Report("InsertOperateInfo", {record.param[MDL_PARAM_DEVICE], record.param[0], record.param[1], record.param[7], text});
    if (g_MainWidget)
        emit g_MainWidget->sig_InsertOperateInfo(id, text);
}

void CMainWidget::SetAlarmVideoDlg(CAlarmVideoDlg *dialog)
{
    g_alarmVideoDlg.store(dialog);
}

// Null until a dialog is registered, which EmitResetWnd relies on to hold back resets of alarm
// panes.
CAlarmVideoDlg *CMainWidget::AlarmVideoDlg()
{
    return g_alarmVideoDlg.load();
}

void CMainWidget::SetEmapDlg(CEMapDlg *dialog)
{
    g_emapDlg.store(dialog);
}

CEMapDlg *CMainWidget::EmapDlg()
{
    return g_emapDlg.load();
}

void CMainWidget::SetRtMonitorOption(CRTMonitorOption *panel)
{
    g_rtMonitorOption.store(panel);
}

CRTMonitorOption *CMainWidget::RtMonitorOption()
{
    return g_rtMonitorOption.load();
}
