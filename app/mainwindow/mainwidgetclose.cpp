// The main window's close routine, the stop of local recordings before the
// end, and the release of the process-wide services.
#include "mainwidget.h"

#include "alarmhandle.h"
#include "alarmvideodlg.h"
#include "appcontext.h"
#include "datamanager.h"
#include "datamanagerstop.h"
#include "debugout.h"
#include "decodemanager.h"
#include "hookslot.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "hub/controllers/playbackhandle.h"
#include "initlanguage.h"
#include "loadmeter.h"
#include "mydevicefiltermodel.h"
#include "mydevicelistmodel.h"
#include "playbackdlg.h"
#include "core/processexit.h"
#include "tours/processmonitorproject.h"
#include "tours/projectcommandhandler.h"
#include "recordindexdb.h"
#include "sdkmanager.h"
#include "storednotices.h"
#include "tipsdlg.h"
#include "userdevicemodel.h"

#include <QApplication>

#include <chrono>

namespace {

HookSlot<CMainWidget::ShutdownRecorder> g_recorder;
HookSlot<CMainWidget::RecordStopPoster> g_stopPoster;

} // namespace

void CMainWidget::SetShutdownRecorder(ShutdownRecorder recorder)
{
    g_recorder.Set(std::move(recorder));
}

void CMainWidget::SetRecordStopPoster(RecordStopPoster poster)
{
    g_stopPoster.Set(std::move(poster));
}

void CMainWidget::RecordStep(const char *step)
{
    const ShutdownRecorder recorder = g_recorder.Get();
    if (recorder)
        recorder(step);
}

void CMainWidget::on_closeBtn_clicked(bool logout, bool ask)
{
    if (ask) {
        TipsDlg tip(this);
        if (tip.ShowTip(CInitLanguage::Translate(QStringLiteral("Tip.Are you sure to Shutdown?")),
                        CInitLanguage::Translate(QStringLiteral("System.Prompt")), false, 0) != 1)
            return;
    }
    // Once the windows are closed there is nothing left to do; a close that
    // is already waiting for the backup program is continued by the client.
    if (m_closed || (ask && CAppContext::GetInstance()->m_runState.closePending))
        return;
    OutputDebugText("ORV3.0----on_closeBtn_clicked\n");
    RecordStep("on_closeBtn_clicked");
    SaveEveryStore();
    // The user is there: what the saves could not write, and where it is kept or that it is lost, is told before
    // the end (and kept for the next start where it can be).
    if (!m_closeTold.isEmpty()) {
        TipsDlg told(this);
        told.ShowWholeText();
        told.ShowTip(m_closeTold.join(QStringLiteral("\n\n")), CInitLanguage::Translate(QStringLiteral("System.Prompt")),
                     true, 0);
        // Read here: not told again at the next start.
        for (const QString &text : m_closeTold)
            StoredNotices::Seen(text);
        m_closeTold.clear();
    }
    AppRunState &state = CAppContext::GetInstance()->m_runState;
    state.closeLogout = logout;
    RunShutdownThread();

    if (state.backupState != 0 && !state.closePending) {
        state.closePending = true;
        // Runs the wait notice; the client re-enters this routine from it
        // when the program has ended, which closes the windows.
        if (m_client.QuitBackup())
            CloseAllWindows(logout);
        return;
    }
    CloseAllWindows(logout);
}

void CMainWidget::CloseForSessionEnd()
{
    // Once: a second cause during it (an exit() inside one of its steps) goes on with the rest of the end.
    if (m_closed || m_sessionEndBegun)
        return;
    m_sessionEndBegun = true;
    OutputDebugText("ORV3.0----CloseForSessionEnd\n");
    RecordStep("CloseForSessionEnd");
    m_quickClose = true;
    // Nobody is there to answer a message box now: a notice about a stored file goes to the debug output
    // and waits for the next start. Every store is written before the waits below: a session's end may kill
    // the program soon after its signal. The layout is written while the panes are still there; the end of
    // the loop writes it again, the same.
    SaveEveryStore();
    AppRunState &state = CAppContext::GetInstance()->m_runState;
    state.closeLogout = false;
    RunShutdownThread();
    // A close already waiting in the backup notice goes on from the end of the program.
    m_client.QuitBackupNow(QuickCloseWaitMs);
    CloseAllWindows(false);
}

void CMainWidget::SaveEveryStore()
{
    // From here on nobody may be there to answer a notice's box: each goes to the debug output and is kept for
    // the next start. A store its disk refuses keeps its change elsewhere for the next start, or tells it lost.
    StoredNotices::BeginClose();
    // Writes only what changed.
    CDataManager *dm = CDataManager::GetInstance();
    dm->SaveDeviceData(true);
    const QString deviceList = dm->KeepUnsavedDeviceData();
    if (!deviceList.isEmpty())
        m_closeTold << deviceList;
    SavePreview();
}

void CMainWidget::CloseAllWindows(bool logout)
{
    if (m_closed)
        return;
    m_closed = true;
    RecordStep("closeAllWindows");
    // The loop ends: a notice still waiting for it, or told on the way out, is shown at the next start.
    StoredNotices::BeginClose();
    QApplication::closeAllWindows();
    hide();
    const int code = logout ? int(LogoutExitCode) : 0;
    QApplication::exit(code);
    // The last window's own quit request is still queued; this one comes
    // after it, so the logout's code is the one the loop ends with.
    QMetaObject::invokeMethod(
        qApp, [code] { QApplication::exit(code); }, Qt::QueuedConnection);
}

void CMainWidget::RunShutdownThread()
{
    m_stopShutdown = false;
    m_shutdownThread.SetThreadFunc(&CMainWidget::ShutdownThreadProc, this);
    m_shutdownThread.start(QThread::InheritPriority);
    m_shutdownThread.wait();
    RecordStep("recordingsStopped");
}

int CMainWidget::ShutdownThreadProc(void *mainWindow)
{
    if (mainWindow)
        static_cast<CMainWidget *>(mainWindow)->StopRecordingsLoop();
    return 0;
}

void CMainWidget::StopShutdownThread()
{
    {
        std::lock_guard<std::mutex> lock(m_shutdownMutex);
        m_stopShutdown = true;
    }
    m_shutdownWake.notify_all();
}

void CMainWidget::StopRecordingsLoop()
{
    CDataManager *dm = CDataManager::GetInstance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(QuickCloseWaitMs);
    while (!m_stopShutdown && !(m_quickClose && std::chrono::steady_clock::now() >= deadline)) {
        bool anyRecording = false;
        uint8_t flag = 0;
        QByteArray key;
        for (int rc = dm->GetFirstRecordingFlag(&flag, &key); rc == 0; rc = dm->GetNextRecordingFlag(&flag, &key)) {
            if (!flag)
                continue;
            const int colon = key.indexOf(':');
            if (colon < 0)
                continue;
            anyRecording = true;
            MdlMessage record = MdlZeroed();
            record.code = 158;
            record.kind = MDL_KIND_REQUEST;
            record.param[MDL_PARAM_DEVICE] = qint32(key.left(colon).toLongLong());
            record.param[MDL_PARAM_CHANNEL] = key.mid(colon + 1).toInt();
            const RecordStopPoster poster = g_stopPoster.Get();
            if (poster)
                poster(record);
            else
                PostCommand(record);
        }
        if (!anyRecording)
            break;
        std::unique_lock<std::mutex> lock(m_shutdownMutex);
        m_shutdownWake.wait_for(lock, std::chrono::milliseconds(1000), [this] { return m_stopShutdown.load(); });
    }
}

void CMainWidget::CloseAllWork()
{
    // Entered again from inside one of its steps (an exit() from a library there, which ends the process through the
    // program's end): the close goes on with the step after the one cut into, so that it is whole all the same and
    // no step runs twice. The step cut into never finishes: whatever it stopped may still run, and is left be.
    if (m_closeStep > 0 && m_closeStep < CloseStepsDone) {
        OutputDebugText("ORV3.0----CloseAllWork entered again: it goes on after the step cut into\n");
        CProcessExit::CountThreadLeftRunning();
    }
    m_released = true;
    switch (m_closeStep) {
    case 0:
        m_closeStep = 1;
        OutputDebugText("ORV3.0----CloseAllWork\n");
        RecordStep("CloseAllWork");
        // Every save first: a session that kills the program soon after its signal loses nothing.
        SaveEveryStore();
        RecordStep("saved");
        [[fallthrough]];
    case 1:
        m_closeStep = 2;
        // The backup program ends as at any end (asked to quit, killed after the wait), and the watchdog with it.
        m_client.StopWatchdog();
        if (m_client.HasProgram())
            m_client.QuitBackupNow(CClient::EndWaitMs);
        if (m_secondTimer) {
            killTimer(m_secondTimer);
            m_secondTimer = 0;
        }
        [[fallthrough]];
    case 2:
        m_closeStep = 3;
        if (m_loadmeter) {
            m_loadmeter->StopGetInfo();
            RecordStep("Loadmeter::StopGetInfo");
        }
        [[fallthrough]];
    case 3:
        m_closeStep = 4;
        // Stops the alarm thread, emptying its queue, before it goes.
        CAlarmHandle::ReleaseInstance();
        RecordStep("CAlarmHandle");
        [[fallthrough]];
    case 4:
        m_closeStep = 5;
        CPlaybackHandle::GetInstance()->CloseAll();
        RecordStep("CPlaybackHandle::CloseAll");
        if (m_alarmVideoDlg) {
            m_alarmVideoDlg->StopCloseTimer();
            RecordStep("CAlarmVideoDlg::StopCloseTimer");
        }
        [[fallthrough]];
    case 5:
        m_closeStep = 6;
        if (CAppContext::GetInstance()->m_runState.monitorPlanRunning.load() == 1) {
            if (CProcessMonitorProject *runner = CProjectCommandHandler::GetInstance()->GetRunner())
                runner->Stop();
            RecordStep("CProcessMonitorProject::Stop");
        }
        CProjectCommandHandler::ReleaseInstance();
        RecordStep("CProjectCommandHandler");
        [[fallthrough]];
    case 6:
        m_closeStep = 7;
        // The hub and its modules stop before the loop that takes their answers;
        // the data manager goes last, everything above may still read it.
        CAppContext::GetInstance()->ReleaseLogicMdl();
        RecordStep("ReleaseLogicMdl");
        [[fallthrough]];
    case 7:
        m_closeStep = 8;
        StopResultThread();
        delete m_resultLoop;
        m_resultLoop = nullptr;
        RecordStep("StopResultThread");
        [[fallthrough]];
    case 8:
        m_closeStep = CloseStepsDone;
        ReleaseServices();
        break;
    default:
        break;
    }
}

void CMainWidget::ReleaseServices()
{
    // A thread left running may use any service below (the context, the controllers, the adapters, the data
    // manager): none goes, and the process ends around them. The data manager's own threads and stores do not
    // wait on a device module: they stop and are written all the same, so that a log-out's new copy finds them
    // let go.
    const bool threadLeft = CProcessExit::ThreadsLeftRunning();
    if (threadLeft) {
        OutputDebugText("ORV3.0----CloseAllWork: a thread was left running, nothing it may use is released\n");
        RecordStep("threadsLeftRunning");
    }
    if (threadLeft || m_processEndsAfterClose) {
        // The windows, controllers, context, trees and models go with the process: their teardown visits every
        // device, and none of them runs a thread. What still runs or holds a file stops: the recording drive's
        // recycling, and the data manager's threads (its log closed, what waits written).
        if (!threadLeft) {
            CRecordIndexDB::ReleaseInstance();
            RecordStep("CRecordIndexDB");
        }
        StopDataManagerWork(CDataManager::GetInstance());
        RecordStep("CDataManager stopped");
        return;
    }
    // Nothing dispatches any more: the controllers' windows can be let go.
    // The playback window gives its panes back to the context and the
    // playback controller as it goes, so it goes before both.
    delete m_playbackDlg;
    m_playbackDlg = nullptr;
    SetRtMonitorOption(nullptr);
    SetAlarmVideoDlg(nullptr);
    SetEmapDlg(nullptr);
    CPlaybackHandle::ReleaseInstance();
    CDeviceHandle::ReleaseInstance();
    CDecodeManager::ReleaseInstance();
    CConfigureHandle::ReleaseInstance();
    RecordStep("controllers");
    CAppContext::ReleaseInstance();
    RecordStep("CAppContext");
    CDeviceTreeModel::SetDeviceSignalSource(nullptr);
    CDeviceTreeModel::SetConfigureSignalSource(nullptr);
    CMyDeviceFilterModel::ReleaseInstance();
    CMyDeviceListModel::ReleaseInstance();
    CUserDeviceModel::ReleaseInstance();
    RecordStep("models");
    // Waits for a recycling of the recording drive that is still running.
    CRecordIndexDB::ReleaseInstance();
    RecordStep("CRecordIndexDB");
    CSdkManager::ReleaseInstance();
    RecordStep("CSdkManager");
    CDataManager::ReleaseInstance();
    RecordStep("CDataManager");
}
