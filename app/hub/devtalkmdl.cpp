/*
 * Starts and ends voice talk as records ask for it. Request 352 opens a session, 353 closes it as
 * request or notification, and notification 354 closes it when its device has gone. The session's
 * device and pointer are published in atomics only once the talk has started, and EndSession
 * clears them before it frees the session.
 */
#include "devtalkmdl.h"

#include "talksession.h"

#include "datamanager.h"

CDevTalkMdl::CDevTalkMdl(CLogicMdl *hub)
    : CProcessBase(hub, false, MDL_MODULE_TALK)
{
}

CDevTalkMdl::~CDevTalkMdl()
{
    // The handlers below must not run while the object is taken apart.
    if (isRunning())
        Stop(-1);
    EndSession();
}

int CDevTalkMdl::TalkingDevice() const
{
    return m_talkingDevice.load();
}

int CDevTalkMdl::PlayedBlocks() const
{
    CTalkSession *s = m_visible.load();
    return s ? s->PlayedBlocks() : 0;
}

int CDevTalkMdl::SentBlocks() const
{
    CTalkSession *s = m_visible.load();
    return s ? s->SentBlocks() : 0;
}

int CDevTalkMdl::HandleRequest(const MdlMessage &record)
{
    switch (record.code) {
    case 352: return StartTalk(record);
    case 353: return StopTalk(record);
    default: return -1;
    }
}

int CDevTalkMdl::HandleNotify(const MdlMessage &record)
{
    // The result is dropped, so a stop naming another device simply leaves the session running.
    if (record.code == 353)
        StopTalk(record);
    else if (record.code == 354)
        OnDeviceGone(record);
    return 0;
}

int CDevTalkMdl::HandleResponse(const MdlMessage &, const MdlMessage &)
{
    return 0;
}

void CDevTalkMdl::EndSession()
{
    if (!m_session)
        return;
    m_session->StopTalk();
    m_visible = nullptr;
    m_talkingDevice = 0;
    delete m_session;
    m_session = nullptr;
}

int CDevTalkMdl::StartTalk(const MdlMessage &record)
{
    // A running talk is never replaced, even for the same device: it must be stopped first.
    if (m_session)
        return -2;
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(deviceId);
    if (!device)
        return -1;
    m_session = new CTalkSession;
    m_session->SetDeviceId(deviceId);
    m_session->SetCodecKind(record.param[0]);
    int result = 0;
    if (m_session->StartTalk()) {
        m_talkingDevice = deviceId;
        m_visible = m_session;
    } else {
        delete m_session; // its destructor closes whatever had been opened
        m_session = nullptr;
        result = -3;
    }
    // Reached whether the talk started or failed, so the reference from GetDevice is given back on
    // both paths.
    device->Release();
    if (result != 0)
        return result;
    MdlMessage response;
    MakeResponse(record, &response, 0);
    SendMsg(&response);
    return 0;
}

int CDevTalkMdl::StopTalk(const MdlMessage &record)
{
    // With a session on device 7, a stop for device 9 returns -1; with no session, a stop for
    // either is answered as a success.
    if (m_session && m_session->DeviceId() != record.param[MDL_PARAM_DEVICE])
        return -1;
    EndSession();
    MdlMessage response;
    MakeResponse(record, &response, 0);
    SendMsg(&response);
    return 0;
}

void CDevTalkMdl::OnDeviceGone(const MdlMessage &record)
{
    // Unlike StopTalk, this sends no response.
    if (m_session && m_session->DeviceId() == record.param[MDL_PARAM_DEVICE])
        EndSession();
}
