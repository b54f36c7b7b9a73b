/*
 * Carries out the tour runner's requests on the live panes and records in the application's run
 * state which tour is playing. The runner calls back through the pane methods, which work from
 * copies of the pane records and act through m_video, by default the device handle. RunTask and
 * StopTask drive the runner and keep the run state in step with it. Panes opened here carry
 * OpenKindTour, and IsPaneBusy goes by that mark to tell them from the user's.
 */
#include "projectcommandhandler.h"

#include "core/appcontext.h"
#include "data/playwndinfo.h"
#include "hub/controllers/devicehandle.h"
#include "processmonitorproject.h"
#include "xmlchannel.h"
#include "xmltask.h"

#include <algorithm>
#include <mutex>

CProjectCommandHandler *CProjectCommandHandler::s_instance = nullptr;

namespace {

// What the handler reads of a live pane, copied under the pane lock so that
// no lock is held while the device handle runs.
struct PaneView
{
    bool exists = false;
    int playState = 0;
    int openKind = 0;
    int deviceId = 0;
    int channel = 0;
    int wndNo = 0;
};

// A pane without a record gives a view with exists false and zeros, so callers must test exists
// before using the numbers.
PaneView ReadPane(int pane)
{
    PaneView view;
    CAppContext *context = CAppContext::GetInstance();
    std::lock_guard<std::recursive_mutex> lock(*context->PaneMutex());
    const CPlayWndInfo *record = context->GetLivePane(pane);
    if (!record)
        return view;
    view.exists = true;
    view.playState = record->playState;
    view.openKind = record->DisplayKind;
    view.deviceId = record->deviceId;
    view.channel = record->channel;
    view.wndNo = record->wndNo;
    return view;
}

CProjectCommandHandler::VideoOps DeviceHandleOps()
{
    return {[](int deviceId, int channel, int streamType, int pane, int openKind) {
                CDeviceHandle::GetInstance()->OpenVideo(deviceId, channel, streamType, pane, openKind);
            },
            [](int pane, int displayKind) { CDeviceHandle::GetInstance()->CloseVideo(pane, displayKind); }};
}

} // namespace

CProjectCommandHandler *CProjectCommandHandler::GetInstance()
{
    // The first call also makes the runner, whose queued steps run in the thread that made it, so
    // it belongs on the GUI thread.
    if (!s_instance)
        s_instance = new CProjectCommandHandler;
    return s_instance;
}

void CProjectCommandHandler::ReleaseInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

CProjectCommandHandler::CProjectCommandHandler()
    : m_runner(new CProcessMonitorProject(this)), m_video(DeviceHandleOps())
{
}

CProjectCommandHandler::~CProjectCommandHandler()
{
    delete m_runner;
}

void CProjectCommandHandler::SetVideoOps(const VideoOps &ops)
{
    // Both operations are replaced or neither: with only one given, the device handle serves both.
    m_video = ops.openVideo && ops.closeVideo ? ops : DeviceHandleOps();
}

// Free means play state 0, or 1 with the tour's own open kind; anything else is busy. A missing
// pane counts as busy, which makes the runner skip it.
bool CProjectCommandHandler::IsPaneBusy(int pane)
{
    const PaneView view = ReadPane(pane);
    if (!view.exists)
        return true;
    if (view.playState == 0)
        return false;
    return !(view.playState == 1 && view.openKind == OpenKindTour);
}

int CProjectCommandHandler::ClosePanes(int count)
{
    // The limit keeps pane numbers valid when a task has more windows than there are live panes.
    // IsPaneBusy is not asked, so the user's panes in this range close too.
    const int last = std::min<int>(count, CAppContext::LivePaneCount);
    for (int pane = 0; pane < last; ++pane)
        m_video.closeVideo(pane, LiveDisplay);
    return 0;
}

QByteArray CProjectCommandHandler::GetPaneChannel(int pane)
{
    const PaneView view = ReadPane(pane);
    if (!view.exists)
        return QByteArray();
    return QByteArray::number(view.deviceId) + ':' + QByteArray::number(view.channel);
}

int CProjectCommandHandler::OpenChannel(XMLChannel *channel, int pane)
{
    const PaneView view = ReadPane(pane);
    if (!view.exists || !channel)
        return -1;
    // A channel the pane already holds is not opened again, which still counts as success.
    if (view.deviceId != channel->m_deviceId || view.channel != channel->m_channelNo)
        m_video.openVideo(channel->m_deviceId, channel->m_channelNo, channel->m_streamType, view.wndNo,
                          OpenKindTour);
    return 0;
}

int CProjectCommandHandler::GotoPreset(int, int, int, int)
{
    return 0;
}

int CProjectCommandHandler::CloseChannel(int deviceId, int channel, int pane)
{
    const PaneView view = ReadPane(pane);
    if (!view.exists)
        return 0;
    if (view.deviceId == deviceId && view.channel == channel && view.playState == 1 && view.openKind != OpenKindTour)
        return 0;
    m_video.closeVideo(pane, LiveDisplay);
    return 0;
}

// The task must not be null, as its name is read here. The runner and the run state both take
// copies, so the caller may change or free it afterwards. If a tour is playing, its thread goes on
// and the next step starts the new task.
void CProjectCommandHandler::RunTask(XMLTask *task, bool mode)
{
    m_runner->SetTask(task, mode);
    m_runner->Start();
    AppRunState &state = CAppContext::GetInstance()->m_runState;
    state.monitorPlanRunning = 1;
    state.monitorTaskName = QByteArray(task->GetName());
}

void CProjectCommandHandler::StopTask()
{
    // Stop returns once the thread has ended and the tour's free panes have been closed; only then
    // does the state say that no tour runs.
    m_runner->Stop();
    AppRunState &state = CAppContext::GetInstance()->m_runState;
    state.monitorPlanRunning = 0;
    state.monitorTaskName.clear();
}
