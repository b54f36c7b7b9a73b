/*
 * Carries command records from the user interface to the hub and brings the hub's records back.
 * PostCommand files a request as pending and passes a copy to the hub; OnHubMessage puts what the
 * hub sends into the context's inbox. CResultLoop empties that inbox on its own thread, pairs each
 * response with its pending request by sequence id and calls the handler. ConnectHub must have
 * registered the callback before answers can arrive this way.
 */
#include "commandpost.h"

#include "appcontext.h"
#include "logicmdl.h"

namespace {
// Upper bound of one idle wait; a new inbox record wakes the loop at once.
const unsigned long kIdleWaitMs = 10;
} // namespace

// Responses and notifications have separate code spaces: code 5 is a notification for the main
// window but a response for nobody. Code 271 goes to the device handle although its neighbours 270
// and 272 go to the configure handle.
MdlReceiver MdlReceiverFor(int kind, int code)
{
    if (kind == MDL_KIND_RESPONSE) {
        if ((code >= 152 && code <= 154) || (code >= 156 && code <= 159) || code == 202 || code == 271 || code == 352
            || code == 353)
            return MDL_TO_DEVICE_HANDLE;
        if ((code >= 264 && code <= 270) || code == 272)
            return MDL_TO_CONFIGURE_HANDLE;
        if ((code >= 252 && code <= 257) || (code >= 259 && code <= 261))
            return MDL_TO_PTZ_PANEL;
        if (code == 262 || code == 263)
            return MDL_TO_REMOTE_CONFIG;
        if (code == 273 || code == 274)
            return MDL_TO_DEVICE_PAGE;
        if ((code >= 402 && code <= 406) || code == 408)
            return MDL_TO_PLAYBACK_WINDOW;
        return MDL_TO_NOBODY;
    }
    if (kind == MDL_KIND_NOTIFY) {
        switch (code) {
        case 1: case 3: case 4: case 6: case 10: case 11: case 14: case 16:
            return MDL_TO_DEVICE_HANDLE;
        case 2:
            return MDL_TO_ALARM_HANDLE;
        case 7:
            return MDL_TO_PLAYBACK_WINDOW;
        case 9:
            return MDL_TO_DEVICE_PAGE;
        case 5: case 12: case 13:
            return MDL_TO_MAIN_WINDOW;
        case 8:
            return MDL_TO_DATA_STORE;
        case 15:
            return MDL_TO_SIDE_PANEL;
        default:
            return MDL_TO_NOBODY;
        }
    }
    return MDL_TO_NOBODY;
}

int CCommandPost::PostCommand(MdlMessage *record)
{
    if (!record)
        return 0;
    // Starts as the caller's own id, so the record keeps it when nothing is sent.
    quint32 seqId = record->seqId;
    PostCommand(*record, &seqId);
    record->seqId = seqId;
    return 0;
}

int CCommandPost::PostCommand(const MdlMessage &record, quint32 *seqId)
{
    // After shut-down released the context a late post must not bring the
    // context and the hub's threads back to life.
    CAppContext *ctx = CAppContext::PeekInstance();
    if (!ctx)
        return 0;
    MdlMessage copy = MdlZeroed();
    MdlCopyUiPart(&copy, record);
    // Filed before it is posted: the hub may answer from its thread at once, and DispatchOne drops
    // a response whose request is not pending yet.
    if (copy.kind == MDL_KIND_REQUEST)
        ctx->AddPending(&copy);
    if (seqId)
        *seqId = copy.seqId;
    if (CLogicMdl *hub = ctx->GetLogicMdl())
        hub->PostRequest(&copy);
    return 0;
}

int CCommandPost::OnHubMessage(MdlMessage *record, void *userData)
{
    if (record && userData)
        CAppContext::GetInstance()->PushUiMessage(*record);
    return 0;
}

void CCommandPost::ConnectHub(void *userData)
{
    CAppContext::GetInstance()->GetLogicMdl()->SetUiCallback(&CCommandPost::OnHubMessage, userData);
}

CResultLoop::CResultLoop(Handler handler, QObject *parent)
    : CMyThread(parent)
    , m_handler(std::move(handler))
{
}

CResultLoop::~CResultLoop()
{
    Stop();
}

void CResultLoop::Start()
{
    m_stop.store(false);
    SetThreadFunc(&CResultLoop::ResultThreadProc, this);
    start(QThread::InheritPriority);
}

void CResultLoop::Stop()
{
    m_stop.store(true);
    // Waits without limit, so a handler call under way is finished before the loop object can be
    // destroyed.
    wait();
}

int CResultLoop::DispatchOne()
{
    CAppContext *ctx = CAppContext::GetInstance();
    MdlMessage record;
    if (ctx->PopUiMessage(&record) != 0)
        return 1;
    switch (record.kind) {
    case MDL_KIND_RESPONSE: {
        MdlMessage request = MdlZeroed();
        if (ctx->TakePending(record.seqId, &request) != 0) {
            ++m_dropped; // answered twice, or never asked
            break;
        }
        if (m_handler)
            m_handler(&request, record);
        break;
    }
    case MDL_KIND_NOTIFY:
        if (m_handler)
            m_handler(nullptr, record);
        break;
    default:
        ++m_dropped;
        break;
    }
    return 0;
}

int CResultLoop::ResultThreadProc(void *loop)
{
    if (loop)
        static_cast<CResultLoop *>(loop)->ResultLoop();
    return 0;
}

void CResultLoop::ResultLoop()
{
    CAppContext *ctx = CAppContext::GetInstance();
    while (!m_stop.load()) {
        // Waits only when the inbox is empty, so a backlog is worked off without pauses; the
        // bounded wait lets the loop see m_stop even when no record comes.
        if (DispatchOne() == 1)
            ctx->WaitUiMessage(kIdleWaitMs);
    }
}
