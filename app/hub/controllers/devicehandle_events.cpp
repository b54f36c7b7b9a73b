// Device events and alarm linkage: what the device modules' notifications change of the panes, the device
// tree, the pages and the alarm windows. Runs on the result loop.
#include "devicehandle.h"

#include "alarms/alarmvideodlg.h"
#include "core/appcontext.h"
#include "core/utility.h"
#include "data/alarmtypelink.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "emap/emapdlg.h"
#include "hub/hubdevice.h"
#include "live/rtmonitoroption.h"
#include "mainwindow/mainwidget.h"
#include "debugout.h"

#include <QDateTime>
#include <QDebug>

#include <vector>

namespace {

typedef std::lock_guard<std::recursive_mutex> PaneLock;

std::recursive_mutex &PaneMutex()
{
    return *CAppContext::GetInstance()->PaneMutex();
}

// The e-map keys an alarm input's item under channel type 0 and a video channel's under 1.
int EmapChannelType(int alarmType)
{
    return alarmType == 0 ? 0 : 1;
}

} // namespace

int CDeviceHandle::OnNotification(const MdlMessage &record)
{
    switch (record.code) {
    case 1: return OnDeviceState(record);
    case 3: return OnOpenVideoResult(record);
    case 4: return OnAlarmLinkage(record);
    case 6: return OnStreamLost(record);
    case 10: return OnRecordFileDone(record);
    case 11: return OnRecordDriveFull(record);
    case 14: return OnSnapshotResult(record);
    case 16: return OnQueueLogin(record);
    default: return 0;
    }
}

int CDeviceHandle::OnOpenVideoResult(const MdlMessage &record)
{
    CAppContext *ctx = CAppContext::GetInstance();
    CDataManager *dm = CDataManager::GetInstance();
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    const int channel = record.param[0];
    const int result = record.param[1];
    const int paneNo = record.param[3];
    const bool alarmPane = record.param[7] == 2;
    const int paneKind = alarmPane ? 1 : 0;
    CPlayWndInfo *p = alarmPane ? ctx->GetAlarmPane(paneNo) : ctx->GetLivePane(paneNo);

    const QByteArray key = CDataManager::ChannelKey(deviceId, channel);
    const bool livePane = record.param[7] == 1;
    // An open posted before a loss this controller has answered since: the loss closed what it opened.
    const bool lostSince = livePane && LiveOpenAnswered(key, deviceId);
    ChannelStateValues state{};
    if (dm->GetChannelState(key, &state)) {
        state.values[3] = 1;
        if (lostSince && result == 0)
            state = ChannelStateValues{{0, 0, 0, 1}};
        dm->SetChannelState(key, state);
    }

    if (result != 0) {
        QString text = ResultMessage(&record);
        bool waits = false;
        QString title;
        if (p) {
            PaneLock lock(PaneMutex());
            if (!p->IsChannel(deviceId, channel)) {
                qCDebug(PaneLog, "some thing error this should not be happen!");
                return 0;
            }
            if (livePane && p->DisplayKind == 1 && result != -14 && result != -7) {
                // A live pane meant to play is tried again by the reconnect timer (a loss at the stream's start
                // fails it before the loss is told).
                p->reconnecting = 1;
                waits = true;
                title = p->title;
            } else if (result == -14) {
                // The module already shows this stream for the kind: only a duplicate pane goes.
                const int count = alarmPane ? int(CAppContext::AlarmPaneCount) : int(CAppContext::LivePaneCount);
                for (int i = 0; i < count; ++i) {
                    CPlayWndInfo *other = alarmPane ? ctx->GetAlarmPane(i) : ctx->GetLivePane(i);
                    if (other && i != paneNo && other->IsSameStream(*p)) {
                        p->ResetPane();
                        break;
                    }
                }
            } else if (!p->reconnecting) {
                p->ResetPane();
            }
        }
        if (waits) {
            // Tried again after a growing pause: a device that keeps refusing is not asked every tick. The pane
            // says why and when, as the user sees it wait; of a device no longer logged in nothing is opened before
            // its login, whatever the pause, so that is what the pane waits for.
            const int pauseMs = NoteLiveOpenFailed(key, deviceId);
            text = dm->GetLoginState(deviceId) == 2 ? OpenVideoRetryMessage(&record, pauseMs)
                                                    : WaitingForLoginMessage(deviceId);
            CMainWidget::EmitStartReconnectTimer();
            // A waiting pane has its channel's title, also when nothing played in it before.
            if (!title.isEmpty())
                CMainWidget::EmitSetWndTitle(paneNo, paneKind, title);
        }
        CMainWidget::EmitSetWndMessage(paneNo, paneKind, text);
        return 0;
    }
    if (!p)
        return 0;

    MdlMessage close;
    bool stale = false;
    bool waits = false;
    bool plays = false;
    {
        PaneLock lock(PaneMutex());
        if (lostSince && p->IsChannel(deviceId, channel)) {
            p->reconnecting = 1; // still waiting: the reconnect timer opens it again
            waits = true;
        } else if (!p->IsChannel(deviceId, channel)) {
            // The pane moved on before the answer came: close the stream just opened for it.
            stale = true;
            close = NewRecord(152, MDL_KIND_REQUEST, deviceId);
            close.param[0] = channel;
            close.param[1] = p->wndNo;
            close.param[4] = OwnerToken(*p);
        } else {
            p->reconnecting = 0;
            plays = livePane;
            if (alarmPane)
                p->openedAt = qint32(CAlarmVideoDlg::Now());
        }
    }
    if (stale) {
        qCDebug(PaneLog, "some thing error this should not be happen!");
        Post(close);
        return 0;
    }
    if (waits) {
        CMainWidget::EmitStartReconnectTimer();
        return 0;
    }
    if (plays)
        ForgetLiveOpenPause(key);

    DeviceRef device(dm->GetDevice(deviceId));
    if (device) {
        const bool entry = IsDeviceEntry(*device.get());
        CMainWidget::EmitSetChannelImage(device->GetTreeItem(), channel, entry ? 2 : 0, entry, false);
    }
    if (paneNo == ctx->m_activeLivePane.load())
        CMainWidget::EmitRefreshWndBtnStatus(p);
    if (device) {
        const QString title = PaneTitle(*device.get(), deviceId, channel);
        {
            PaneLock lock(PaneMutex());
            if (p->IsChannel(deviceId, channel))
                p->title = title;
        }
        CMainWidget::EmitSetWndTitle(paneNo, paneKind, title);
    }
    return 0;
}

int CDeviceHandle::OnDeviceState(const MdlMessage &record)
{
    CAppContext *ctx = CAppContext::GetInstance();
    CDataManager *dm = CDataManager::GetInstance();
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    const int handle = record.param[7];

    if (dm->GetLoginState(deviceId) == 2) {
        ForgetWaitReason(deviceId);
        CMainWidget::EmitInsertDeviceToPlaybackDlg(deviceId, 0);
        CMainWidget::EmitUpdateDevice(deviceId);
    } else {
        int group = 0;
        bool known = false;
        {
            DeviceRef device(dm->GetDevice(deviceId));
            if (device) {
                known = true;
                group = device->OrgID;
            }
        }
        if (known) {
            if (handle != 0) {
                // Disconnected: log out to log in again, and keep the live panes for the reconnect timer. They say
                // so (TellWaitingPanes below) until a login's answer tells more.
                NoteWaitReason(deviceId, WaitLost);
                {
                    std::lock_guard<std::mutex> lock(m_liveOpenMutex);
                    ++m_losses[deviceId];
                }
                MdlMessage logout = NewRecord(206, MDL_KIND_NOTIFY, deviceId);
                logout.param[7] = handle;
                logout.param[1] = 13;
                Post(logout);
                DeviceGone(deviceId);
                int waiting = 0;
                {
                    PaneLock lock(PaneMutex());
                    for (int i = 0; i < CAppContext::LivePaneCount; ++i) {
                        CPlayWndInfo *p = ctx->GetLivePane(i);
                        if (p && p->DisplayKind == 1 && p->deviceId == deviceId) {
                            p->reconnecting = 1;
                            ++waiting;
                        }
                    }
                }
                for (int i = 0; i < waiting; ++i)
                    CMainWidget::EmitStartReconnectTimer();
                MdlMessage alarm = NewRecord(0, MDL_KIND_NOTIFY, deviceId);
                alarm.param[7] = qint32(QDateTime::currentSecsSinceEpoch());
                alarm.param[1] = 7;
                CMainWidget::InsertAlarmInfo(alarm);
            }
            if (CEMapDlg *emap = CMainWidget::EmapDlg())
                emap->ClearDeviceAlarm(ulong(deviceId));
            CMainWidget::EmitDelGroupDevFromPlaybackDlg(deviceId, group, 1);
        }
    }
    TellWaitingPanes(deviceId);
    if (CRTMonitorOption *panel = CMainWidget::RtMonitorOption())
        panel->DispatchNotify(record);
    return 0;
}

int CDeviceHandle::OnStreamLost(const MdlMessage &record)
{
    CAppContext *ctx = CAppContext::GetInstance();
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    const int channel = record.param[7];
    const QString text = ResultMessage(&record);
    struct Lost
    {
        int pane, kind;
        bool waits;
        QString title;
    };
    std::vector<Lost> lost;
    int waiting = 0;
    if (deviceId != 0) {
        PaneLock lock(PaneMutex());
        for (int i = 0; i < CAppContext::LivePaneCount; ++i) {
            CPlayWndInfo *p = ctx->GetLivePane(i);
            if (p && p->IsChannel(deviceId, channel)) {
                // A live pane keeps its channel for the reconnect timer; others go empty.
                const bool waits = p->DisplayKind == 1;
                if (waits) {
                    p->reconnecting = 1;
                    ++waiting;
                } else {
                    p->ResetPane();
                }
                lost.push_back(Lost{i, 0, waits, waits ? p->title : QString()});
            }
        }
        for (int i = 0; i < CAppContext::AlarmPaneCount; ++i) {
            CPlayWndInfo *p = ctx->GetAlarmPane(i);
            if (p && p->IsChannel(deviceId, channel)) {
                p->ResetPane();
                lost.push_back(Lost{i, 1, false, QString()});
            }
        }
    }
    // A waiting pane whose device is no longer logged in (the loss told before this or still to come) waits for the
    // device's login.
    const QString waitText =
        CDataManager::GetInstance()->GetLoginState(deviceId) == 2 ? text : WaitingForLoginMessage(deviceId);
    for (const Lost &pane : lost) {
        CMainWidget::EmitResetWnd(pane.pane, pane.kind);
        CMainWidget::EmitFreshRtMonitor(pane.pane);
        // A waiting pane keeps its title through the reset.
        if (pane.waits && !pane.title.isEmpty())
            CMainWidget::EmitSetWndTitle(pane.pane, pane.kind, pane.title);
        CMainWidget::EmitSetWndMessage(pane.pane, pane.kind, pane.waits ? waitText : text);
    }
    if (waiting > 0)
        CMainWidget::EmitStartReconnectTimer();
    DeviceRef device(CDataManager::GetInstance()->GetDevice(deviceId));
    if (device) {
        const bool entry = IsDeviceEntry(*device.get());
        CMainWidget::EmitSetChannelImage(device->GetTreeItem(), channel, entry ? 0 : 1, entry, false);
    }
    return 0;
}

int CDeviceHandle::OnAlarmLinkage(const MdlMessage &record)
{
    const int jobId = record.param[0];
    const int state = record.param[2];
    // The job (and its linkage copy) is ours from here and goes with this scope on every path.
    AlarmLinkJob job;
    if (CAppContext::GetInstance()->TakeAlarmLinkJob(quint32(jobId), &job) != 0)
        return -1;
    const SettingsBlock &settings = CDataManager::GetInstance()->m_settings;
    const bool popDialog = settings.popDialog;
    const bool popEmap = settings.popEmap;

    CAlarmVideoDlg *dialog = CMainWidget::AlarmVideoDlg();
    if (!dialog)
        return 0;
    if (popDialog && state == 1)
        CMainWidget::EmitShowAlarmVideoDlg();
    if (state == 1)
        dialog->OpenAlarmLinkVideo(job);
    if (job.link && job.link->Emap != 0) {
        if (popEmap && state == 1)
            CMainWidget::EmitShowEmap();
        if (CEMapDlg *emap = CMainWidget::EmapDlg())
            emap->EmitEmapAlarm(ulong(job.deviceId), job.channel, EmapChannelType(job.alarmType), state);
    }
    return 0;
}
