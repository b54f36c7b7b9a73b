// The main window's command path: posting, the hub's callback, the result
// loop and the dispatch table that hands every answer and notification on.
#include "mainwidget.h"
#include <vector>

#include <QThread>

#include "alarmhandle.h"
#include "appcontext.h"
#include "commandpost.h"
#include "datamanager.h"
#include "decodemanager.h"
#include "devices/devicemanagepage.h"
#include "devices/subremotecfg.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "live/rtmonitoroption.h"
#include "initlanguage.h"
#include "alarmnoticebar.h"
#include "alarmnoticewidget.h"
#include "playbackdlg.h"
#include "playwndinfo.h"

#include <mutex>

int CMainWidget::PostCommand(MdlMessage &record)
{
    return CCommandPost::PostCommand(&record);
}

int CMainWidget::PostCommand(const MdlMessage &record)
{
    return CCommandPost::PostCommand(record);
}

int CMainWidget::OnHubMessage(MdlMessage *record, void *userData)
{
    return CCommandPost::OnHubMessage(record, userData);
}

void CMainWidget::StartResultThread()
{
    InstallDispatch();
    m_resultLoop = new CResultLoop(m_dispatch.LoopHandler());
    m_resultLoop->Start();
}

void CMainWidget::StopResultThread()
{
    if (m_resultLoop)
        m_resultLoop->Stop();
}

int CMainWidget::DispatchResult(const MdlMessage *request, const MdlMessage &record)
{
    m_dispatch.Dispatch(request, record);
    return 0;
}

void CMainWidget::InstallDispatch()
{
    // Controllers and stores that guard themselves take their records on the
    // loop's thread; anything that touches a widget gets copies on the GUI
    // thread through queued calls, in dispatch order.
    m_dispatch.Set(MDL_TO_DEVICE_HANDLE, [](const MdlMessage *request, const MdlMessage &record) {
        if (record.kind == MDL_KIND_NOTIFY)
            CDeviceHandle::GetInstance()->OnNotification(record);
        else if (request)
            CDeviceHandle::GetInstance()->OnResponse(*request, record);
    });
    m_dispatch.Set(MDL_TO_CONFIGURE_HANDLE, [](const MdlMessage *request, const MdlMessage &record) {
        if (request)
            CConfigureHandle::GetInstance()->OnResponse(*request, record);
    });
    m_dispatch.Set(MDL_TO_ALARM_HANDLE, [](const MdlMessage *, const MdlMessage &record) {
        if (CAlarmHandle *alarms = CAlarmHandle::GetInstance())
            alarms->PushMessage(&record);
    });
    m_dispatch.Set(MDL_TO_DATA_STORE, [](const MdlMessage *, const MdlMessage &record) {
        CDataManager::GetInstance()->SaveDevice(record.param[MDL_PARAM_DEVICE]);
    });
    m_dispatch.Set(MDL_TO_MAIN_WINDOW,
                   [this](const MdlMessage *, const MdlMessage &record) { OnMainWindowRecord(record); });
    // The side panel takes its records on the loop's thread, as the device
    // controller hands it device states there, so that both keep one order;
    // the panel hands widget work on to the GUI thread itself.
    m_dispatch.Set(MDL_TO_PTZ_PANEL, [](const MdlMessage *request, const MdlMessage &record) {
        if (CRTMonitorOption *panel = RtMonitorOption())
            if (request)
                panel->DispatchPtzResult(*request, record);
    });
    m_dispatch.Set(MDL_TO_SIDE_PANEL, [](const MdlMessage *, const MdlMessage &record) {
        if (CRTMonitorOption *panel = RtMonitorOption())
            panel->DispatchNotify(record);
    });
    // The device pages are made on first use: until then their answers are
    // consumed (the request leaves the pending table) without effect.
    m_dispatch.SetQueued(MDL_TO_DEVICE_PAGE, this, [this](const MdlMessage *request, const MdlMessage &record) {
        if (!m_devicePage)
            return;
        if (record.kind == MDL_KIND_NOTIFY)
            m_devicePage->EmitSearchResult(record.result, record.param[0], record.param[1]);
        else if (request && record.code == 273)
            m_devicePage->OnChangeNetResult(*request, record);
        else if (request && record.code == 274)
            m_devicePage->OnChangeNetOverNetResult(*request, record);
    });
    // The page waits for its answer in a local event loop, which runs this.
    m_dispatch.SetQueued(MDL_TO_REMOTE_CONFIG, this, [this](const MdlMessage *request, const MdlMessage &record) {
        if (!m_remoteCfg || !request)
            return;
        if (record.code == 262)
            m_remoteCfg->OnGetConfigResult(int(request->seqId), record.result);
        else
            m_remoteCfg->OnSetConfigResult(int(request->seqId), record.result);
    });
    m_dispatch.SetQueued(MDL_TO_PLAYBACK_WINDOW, this, [this](const MdlMessage *request, const MdlMessage &record) {
        if (!m_playbackDlg)
            return;
        if (record.kind == MDL_KIND_RESPONSE && request)
            m_playbackDlg->OnCommandResult(*request, record);
        else if (record.kind == MDL_KIND_NOTIFY)
            m_playbackDlg->OnPlaybackNotify(record);
    });
}

void CMainWidget::OnMainWindowRecord(const MdlMessage &record)
{
    switch (record.code) {
    case 5:
        if (record.param[MDL_PARAM_VALUE] == 10)
            InsertOperateInfo(record);
        else
            InsertAlarmInfo(record);
        break;
    case 12: {
        // Only the pane that is heard and active follows the device's level.
        CAppContext *ctx = CAppContext::GetInstance();
        bool heard = false;
        {
            std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
            const CPlayWndInfo *pane = ctx->FindLivePane(record.param[MDL_PARAM_DEVICE], record.param[MDL_PARAM_CHANNEL]);
            heard = pane && pane->soundOn && pane->wndNo == ctx->m_activeLivePane.load();
        }
        if (heard)
            emit sig_SetAudioVoice(record.param[MDL_PARAM_VALUE]);
        break;
    }
    case 13: {
        const int pane = record.param[MDL_PARAM_CHANNEL];
        // Damaged stream data is no password matter: telling the user to
        // enter one would send him the wrong way. It stays in the debug output.
        if (pane < 0 || record.param[6] == CDecodeManager::DecodeErrorDamagedData)
            break;
        const QString text = CInitLanguage::Translate(QStringLiteral("Tip.Please input right decode password!"));
        if (pane < 64)
            EmitSetWndMessage(pane, 0, text);
        else
            emit sig_PlaybackDecodeError(pane - 64, text);
        break;
    }
    default:
        break;
    }
}

namespace {
// Lines shown in one turn of the loop: a few milliseconds' work.
constexpr int kOperateLinesPerTurn = 50;
} // namespace

void CMainWidget::QueueOperateLine(int recordId, const QString &text)
{
    bool showNow = false;
    bool askTurn = false;
    {
        std::lock_guard<std::mutex> lock(m_operateLinesMutex);
        // A line told on this thread with none waiting is shown at once, as it always was; the rest keep their order.
        showNow = m_operateLines.empty() && QThread::currentThread() == thread();
        if (!showNow) {
            m_operateLines.emplace_back(recordId, text);
            askTurn = m_operateLines.size() == 1; // else a turn is asked for already
        }
    }
    if (showNow)
        slot_OperateInfo(recordId, text);
    else if (askTurn)
        QMetaObject::invokeMethod(this, &CMainWidget::ShowWaitingOperateLines, Qt::QueuedConnection);
}

void CMainWidget::ShowWaitingOperateLines()
{
    std::vector<std::pair<int, QString>> lines;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(m_operateLinesMutex);
        while (!m_operateLines.empty() && int(lines.size()) < kOperateLinesPerTurn) {
            lines.push_back(std::move(m_operateLines.front()));
            m_operateLines.pop_front();
        }
        more = !m_operateLines.empty();
    }
    for (const auto &line : lines)
        slot_OperateInfo(line.first, line.second);
    // The rest after what else waits (a signal, a click): the next turn is posted behind it.
    if (more)
        QMetaObject::invokeMethod(this, &CMainWidget::ShowWaitingOperateLines, Qt::QueuedConnection);
}

void CMainWidget::slot_OperateInfo(int recordId, const QString &text)
{
    // The notice window and bar read the line's pool record by id.
    if (m_alarmNotice)
        m_alarmNotice->slot_InsertOneSysInfo(recordId, text);
    m_alarmNoticeBar->slot_InsertOneOperatetoTalbe(recordId, text);
}
