#include "logicmdl.h"

#include "closewatch.h"
#include "configuremdl.h"
#include "debugout.h"
#include "devicecutoff.h"
#include "devtalkmdl.h"
#include "logindevicemdl.h"
#include "playbackmdl.h"
#include "realplaymdl.h"

namespace {

// How long a close lets its stops, log-outs and logins wait on devices before it cuts them off; a device that answers
// is done with them long before.
constexpr int kCloseGraceMs = 1000;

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

CLogicMdl::~CLogicMdl()
{
    // A close never waits on a device: one that stopped answering but is not yet seen as lost would hold each stream,
    // talk and playback stop and each log-out to it for the SDK's whole wait. What still waits after a grace is cut
    // off.
    std::shared_ptr<CDeviceCutOff> cutOff = m_login ? m_login->DeviceCutOff() : nullptr;
    CCloseWatch watch(kCloseGraceMs, [cutOff] {
        OutputDebugText(QStringLiteral("hub: the close cuts off what still waits on devices"));
        if (cutOff)
            cutOff->CutOff();
    });
    // Records left in the hub's queue are never delivered.
    Stop(-1);
    CProcessBase *const stopOrder[] = {m_live, m_login, m_config, m_talk, m_playback};
    for (CProcessBase *module : stopOrder)
        if (module)
            module->Stop(-1);
    delete m_live;
    m_live = nullptr;
    delete m_config;
    m_config = nullptr;
    delete m_talk;
    m_talk = nullptr;
    delete m_playback;
    m_playback = nullptr;
    delete m_login;
    m_login = nullptr;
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
