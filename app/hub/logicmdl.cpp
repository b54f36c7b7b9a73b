#include "logicmdl.h"

#include "closewatch.h"
#include "configuremdl.h"
#include "debugout.h"
#include "devicecutoff.h"
#include "devtalkmdl.h"
#include "logindevicemdl.h"
#include "playbackmdl.h"
#include "realplaymdl.h"

#include "core/processexit.h"

#include <QElapsedTimer>

namespace {

// How long a close lets its stops, log-outs and logins wait on devices before it cuts them off; a device that answers
// is done with them long before.
constexpr int kCloseGraceMs = 1000;
// How long a destructor lets the threads take to end before it gives up on the modules'.
constexpr int kStopBoundMs = 2000;
// The least a thread, or the devices' log-outs, is waited for once the bound is spent.
constexpr int kLeastWaitMs = 50;

const char *ModuleName(int moduleId)
{
    switch (moduleId) {
    case MDL_MODULE_LIVE:
        return "live view";
    case MDL_MODULE_LOGIN:
        return "login";
    case MDL_MODULE_CONFIG:
        return "configuration";
    case MDL_MODULE_TALK:
        return "talk";
    case MDL_MODULE_PLAYBACK:
        return "playback";
    default:
        return "hub";
    }
}

} // namespace

CLogicMdl::CLogicMdl()
    : CProcessBase(this, true, MDL_MODULE_HUB)
{
    CreateModules();
    // The modules run before the hub does.
    m_live->Start(InheritPriority);
    m_login->Start(InheritPriority);
    m_config->Start(InheritPriority);
    m_talk->Start(InheritPriority);
    m_playback->Start(InheritPriority);
    Start(InheritPriority);
}

CLogicMdl::CLogicMdl(NoThreads)
    : CProcessBase(this, true, MDL_MODULE_HUB)
{
    CreateModules();
}

void CLogicMdl::CreateModules()
{
    m_live = new CRealPlayMdl(this);
    m_login = new CLoginDeviceMdl(this);
    m_config = new CConfigureMdl(this);
    m_talk = new CDevTalkMdl(this);
    m_playback = new CPlayBackMdl(this);
}

bool CLogicMdl::StopAll(int boundMs)
{
    // A close never waits on a device: one that stopped answering but is not yet seen as lost would hold each stream,
    // talk and playback stop and each log-out to it for the SDK's whole wait. What still waits after a grace is cut
    // off.
    // The watch stays until the modules are deleted: their destructors join searches and log-outs that wait too.
    std::shared_ptr<CDeviceCutOff> cutOff = m_login ? m_login->DeviceCutOff() : nullptr;
    if (!m_closeWatch)
        m_closeWatch.reset(new CCloseWatch(kCloseGraceMs, [cutOff] {
            OutputDebugText(QStringLiteral("hub: the close cuts off what still waits on devices"));
            if (cutOff)
                cutOff->CutOff();
        }));
    if (!m_stopClock.isValid()) {
        m_stopClock.start();
        m_stopBoundMs = boundMs;
    }
    QElapsedTimer clock;
    clock.start();
    // Once given up on, a thread is only looked at again; every other one gets at least a moment to end.
    const int leastMs = m_gaveUp ? 0 : kLeastWaitMs;
    const int bound = m_gaveUp ? 0 : boundMs;
    const auto left = [&] { return int(qMax<qint64>(leastMs, bound - clock.elapsed())); };
    bool ended = true;
    const auto stop = [&](CProcessBase *thread) {
        if (!thread || thread->Stop(left()))
            return;
        ended = false;
        m_gaveUp = true;
        OutputDebugText(QStringLiteral("hub: the close gave up waiting on the %1 thread after %2 ms")
                            .arg(QLatin1String(ModuleName(thread->ModuleId())))
                            .arg(clock.elapsed()));
    };
    // Every thread is asked to stop at once and then waited for in order: they end side by side, so none is left
    // only what another's wait left of the bound. Records left in the queues are never delivered.
    CProcessBase *const stopOrder[] = {this, m_live, m_login, m_config, m_talk, m_playback};
    for (CProcessBase *thread : stopOrder)
        if (thread)
            thread->RequestStop();
    for (CProcessBase *thread : stopOrder)
        stop(thread);
    m_stopped = true;
    return ended;
}

void CLogicMdl::Release(CLogicMdl *hub, int boundMs)
{
    if (!hub)
        return;
    if (!hub->StopAll(boundMs)) {
        // A thread that runs on uses the hub (a module sends through it) and every process-wide object: all of it
        // stays, and is counted, so that nothing it may use is freed after this.
        OutputDebugText(QStringLiteral("hub: left running, not deleted"));
        hub->m_leftRunning = true;
        CProcessExit::CountThreadLeftRunning();
        hub->m_closeWatch.reset();
        return;
    }
    delete hub;
}

CLogicMdl::~CLogicMdl()
{
    if (!m_stopped)
        StopAll(kStopBoundMs);
    // The hub goes only once every thread of it has ended: a module's thread sends through the hub without a lock.
    // Release never gets here while one runs; an owner that deletes the hub waits for them.
    CProcessBase *const threads[] = {this, m_live, m_login, m_config, m_talk, m_playback};
    for (CProcessBase *thread : threads) {
        if (thread && thread->isRunning()) {
            OutputDebugText(QStringLiteral("hub: the close waits on without a limit for the %1 thread")
                                .arg(QLatin1String(ModuleName(thread->ModuleId()))));
            thread->Stop(-1);
        }
    }
    delete m_live;
    delete m_config;
    delete m_talk;
    delete m_playback;
    // The devices are logged out once nothing else uses their logins, all at once and within what the stop left of
    // its bound: an SDK whose log-out does not return is left running, not waited for.
    if (m_login && !m_login->LogoutAll(BoundLeftMs()))
        OutputDebugText(QStringLiteral("hub: the close gave up waiting on the device log-outs after %1 ms")
                            .arg(m_stopClock.elapsed()));
    delete m_login;
    m_live = nullptr;
    m_config = nullptr;
    m_talk = nullptr;
    m_playback = nullptr;
    m_login = nullptr;
    m_closeWatch.reset();
    if (m_leftRunning)
        CProcessExit::CountThreadEnded();
}

int CLogicMdl::BoundLeftMs() const
{
    return int(qMax<qint64>(kLeastWaitMs, m_stopBoundMs - m_stopClock.elapsed()));
}

void CLogicMdl::PostRequest(const MdlMessage *record)
{
    if (!record)
        return;
    MdlMessage wide = MdlZeroed();
    MdlCopyUiPart(&wide, *record);
    wide.srcModule = MDL_MODULE_UI;
    wide.dstModule = MdlModuleForCode(wide.code);
    PushMsg(wide);
}

void CLogicMdl::SetUiCallback(MdlUiCallback callback, void *userData)
{
    // Registered under the callback mutex, so a record being delivered
    // never sees a half-set pair.
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callback = callback;
    m_callbackData = userData;
}

CProcessBase *CLogicMdl::Module(int moduleId) const
{
    switch (moduleId) {
    case MDL_MODULE_LIVE:
        return m_live;
    case MDL_MODULE_TALK:
        return m_talk;
    case MDL_MODULE_PLAYBACK:
        return m_playback;
    case MDL_MODULE_CONFIG:
        return m_config;
    case MDL_MODULE_LOGIN:
        return m_login;
    default:
        return nullptr;
    }
}

int CLogicMdl::Route(const MdlMessage &record)
{
    switch (record.dstModule) {
    case MDL_MODULE_LIVE:
    case MDL_MODULE_TALK:
    case MDL_MODULE_PLAYBACK:
    case MDL_MODULE_CONFIG:
    case MDL_MODULE_LOGIN:
        Module(record.dstModule)->PushMsg(record);
        return 0;
    case MDL_MODULE_UI: {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        if (m_callback) {
            MdlMessage copy = record;
            m_callback(&copy, m_callbackData);
        }
        return 0;
    }
    default:
        break;
    }
    // Addressed to the hub itself (0, 5 or an unknown id).
    switch (record.kind) {
    case MDL_KIND_REQUEST:
        HandleRequest(record);
        break;
    case MDL_KIND_RESPONSE: {
        MdlMessage request;
        if (TakeSentRequest(record.seqId, &request) == 0)
            HandleResponse(record, request);
        break;
    }
    case MDL_KIND_NOTIFY:
        HandleNotify(record);
        break;
    default:
        break;
    }
    return 0;
}

int CLogicMdl::HandleRequest(const MdlMessage &)
{
    // A request for the hub itself is never answered.
    return 0;
}

int CLogicMdl::HandleNotify(const MdlMessage &record)
{
    if (record.code != 101)
        return 0;
    // A device went away: close its live videos, then its voice talk.
    MdlMessage out = MdlZeroed();
    out.code = 171;
    out.kind = MDL_KIND_NOTIFY;
    out.srcModule = MDL_MODULE_HUB;
    out.dstModule = MDL_MODULE_LIVE;
    out.param[MDL_PARAM_DEVICE] = record.param[MDL_PARAM_DEVICE];
    m_live->PushMsg(out);
    out.code = 354;
    out.dstModule = MDL_MODULE_TALK;
    m_talk->PushMsg(out);
    return 0;
}

int CLogicMdl::HandleResponse(const MdlMessage &, const MdlMessage &)
{
    return 0;
}
