/*
 * Opens, closes and adjusts the live video of device channels, with one session per device and
 * channel that several windows can share. Records reach the handlers on the module thread;
 * requests are answered with a response, while opens and queries report back to the user interface
 * as notifications. Device events arrive by callback, are queued, and are worked off by a second
 * thread. That is why m_sessionMutex guards the session map and the use of the sessions in it. The
 * channel state kept by the data manager is written under the same lock, so it changes together
 * with the session.
 */
#include "realplaymdl.h"

#include "hubenvironment.h"
#include "realplaysession.h"

#include "datamanager.h"
#include "decodemanager.h"
#include "handletable.h"
#include "netsdkinterface.h"
#include "sdkmanager.h"
#include "utility.h"
#include "debugout.h"

#include <QDebug>
#include <QMutexLocker>

namespace {

// The constructor registers and the destructor clears the callback under this same kind; the two
// must agree.
constexpr int kEventKind = 10;

// Record fields are 32 bits wide, too narrow for a pointer on a 64-bit build, so windows travel as
// tokens and are turned back into pointers here.
void *WindowOf(qint32 token)
{
    return TokenToPointer(quint32(token));
}

// Kinds 1, 2 and 3 give the bits 1, 2 and 4 of the state's values[2]. Any other kind gives 0,
// which sets nothing, clears nothing and never counts as already open.
int KindBit(int displayKind)
{
    if (displayKind < 1 || displayKind > 3)
        return 0;
    return 1 << (displayKind - 1);
}

// Zeroed first, so a state the data manager does not fill in reads as closed with no display
// kinds.
ChannelStateValues ReadState(const QByteArray &key)
{
    ChannelStateValues v{};
    CDataManager::GetInstance()->GetChannelState(key, &v);
    return v;
}

void WriteState(const QByteArray &key, const ChannelStateValues &v)
{
    CDataManager::GetInstance()->SetChannelState(key, v);
}

} // namespace

// The user pointer is the module given at registration. The event is only queued here, so the
// adapter's thread never takes m_sessionMutex or waits for a stream to close.
void RealPlayDeviceEventCallback(int streamHandle, int eventCode, void *user)
{
    if (user)
        static_cast<CRealPlayMdl *>(user)->QueueDeviceEvent(streamHandle, eventCode);
}

CRealPlayMdl::CRealPlayMdl(CLogicMdl *hub)
    : CProcessBase(hub, false, MDL_MODULE_LIVE)
{
    if (CSdkManager *sdk = HubSdkManager())
        for (CNetSdkInterface *net = sdk->FirstNetSdk(); net; net = sdk->NextNetSdk())
            net->SetMessageCallback(kEventKind, reinterpret_cast<void *>(&RealPlayDeviceEventCallback), this);
}

CRealPlayMdl::~CRealPlayMdl()
{
    // The handlers below must not run while the object is taken apart.
    if (isRunning())
        Stop(-1);
    // No adapter may call a module that is gone.
    if (CSdkManager *sdk = HubSdkManager())
        for (CNetSdkInterface *net = sdk->FirstNetSdk(); net; net = sdk->NextNetSdk())
            net->SetMessageCallback(kEventKind, nullptr, nullptr);
    StopRecordWatch();
    StopEventThread();
    // Comes last because the event thread looks up and closes sessions; it must have ended before
    // they are deleted.
    RemoveAllSessions();
}

// The separator keeps pairs apart: device 1 with channel 23 gives "1:23", device 12 with channel 3
// gives "12:3".
QByteArray CRealPlayMdl::SessionKey(int deviceId, int channel)
{
    return QByteArray::number(deviceId) + ':' + QByteArray::number(channel);
}

// The caller holds m_sessionMutex and keeps it for as long as it uses the pointer, because
// sessions are deleted under that lock.
CRealPlaySession *CRealPlayMdl::FindLocked(const QByteArray &key)
{
    auto it = m_sessions.find(key);
    return it == m_sessions.end() ? nullptr : it->second;
}

// The caller holds m_sessionMutex. The map is keyed by channel, so finding a stream handle means
// walking it.
CRealPlaySession *CRealPlayMdl::FindSessionByStream(int streamHandle)
{
    for (auto &e : m_sessions)
        if (e.second->StreamHandle() == streamHandle)
            return e.second;
    return nullptr;
}

void CRealPlayMdl::RemoveAllSessions()
{
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    for (auto &e : m_sessions)
        delete e.second;
    m_sessions.clear();
}

// Counts map entries, which includes sessions whose stream is closed but which were kept for
// reuse; SessionIsOpen tells them apart.
int CRealPlayMdl::SessionCount()
{
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    return int(m_sessions.size());
}

bool CRealPlayMdl::SessionIsOpen(int deviceId, int channel)
{
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    CRealPlaySession *s = FindLocked(SessionKey(deviceId, channel));
    return s && s->StreamHandle() != 0;
}

// 0 stands both for no session and for a session without an open stream.
int CRealPlayMdl::StreamHandleOf(int deviceId, int channel)
{
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    CRealPlaySession *s = FindLocked(SessionKey(deviceId, channel));
    return s ? s->StreamHandle() : 0;
}

// Goes to the hub, since no target is named. Only a copy is queued, so callers may hold
// m_sessionMutex and let their record go out of scope afterwards.
void CRealPlayMdl::SendNotify(MdlMessage *record)
{
    record->kind = MDL_KIND_NOTIFY;
    record->srcModule = MDL_MODULE_LIVE;
    record->dstModule = MDL_MODULE_UI;
    SendMsg(record);
}

// The success answer. Handlers that call it return 0, so the base adds no second answer; on
// failure they return -1 instead and leave the answer to the base.
void CRealPlayMdl::Respond(const MdlMessage &request)
{
    MdlMessage response;
    MakeResponse(request, &response, 0);
    SendMsg(&response);
}

int CRealPlayMdl::HandleRequest(const MdlMessage &record)
{
    switch (record.code) {
    case 152: return CloseVideoByPane(record);
    case 153: return CloseVideoByCamera(record);
    case 154: return CloseDeviceVideos(record);
    case 156: return ChangeWindow(record);
    case 157: return StartRecord(record);
    case 158: return StopRecord(record);
    case 159: return SetDisplayOptions(record);
    default: return -1;
    }
}

int CRealPlayMdl::HandleNotify(const MdlMessage &record)
{
    switch (record.code) {
    case 160: OpenVideo(record); break;
    case 162: CapturePicture(record); break;
    case 171: OnDeviceGone(record); break;
    default:
        if (record.code >= 163 && record.code <= 170)
            SessionNotify(record);
        break;
    }
    return 0;
}

int CRealPlayMdl::HandleResponse(const MdlMessage &, const MdlMessage &)
{
    return -1;
}

// Opens posted together (a group of channels, a restored layout) are served here one after another. At the first of
// them, the play libraries are told how many streams are about to open, so that each stream finds its decoding
// thread started ahead while the earlier ones already decode.
void CRealPlayMdl::AnnounceQueuedOpens(const MdlMessage &record)
{
    // With four opens posted together, the first finds three queued and sets the counter to 3; the
    // next three each take one off and return, so the group is announced once.
    if (m_opensAnnounced > 0) {
        --m_opensAnnounced;
        return;
    }
    CDataManager *dm = CDataManager::GetInstance();
    std::map<int, int> perFactory;
    int queued = 0;
    const auto count = [&](const MdlMessage &open) {
        if (DEVICE_INFO *device = dm->GetDevice(open.param[MDL_PARAM_DEVICE])) {
            ++perFactory[device->DevFac];
            device->Release();
        }
    };
    for (const MdlMessage &m : QueuedRecords())
        if (m.code == 160 && m.kind == record.kind) {
            // Counted even when the device is unknown, because that open also passes through here
            // and uses up one count.
            ++queued;
            count(m);
        }
    if (queued == 0)
        return;
    // The open being served has already left the queue, so it is added separately.
    count(record);
    m_opensAnnounced = queued;
    for (const auto &f : perFactory)
        CDecodeManager::GetInstance()->PrepareLivePorts(f.second, f.first, true);
}

// Opens arrive as notifications, so the outcome is reported by notification 3 on every path, with
// the result in param 1: -7 for an unknown device, -3 when it is not logged in, -14 when the
// display kind is already open.
void CRealPlayMdl::OpenVideo(const MdlMessage &record)
{
    AnnounceQueuedOpens(record);
    const int channel = record.param[0];
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    const int kind = record.param[2];
    MdlMessage answer = MdlZeroed();
    answer.code = 3;
    answer.param[0] = channel;
    answer.param[3] = record.param[8];
    answer.param[6] = deviceId;
    answer.param[7] = kind;

    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *device = dm->GetDevice(deviceId);
    if (!device) {
        answer.param[1] = -7;
        SendNotify(&answer);
        return;
    }
    // Checked before a session is created, so a refused open leaves no entry in the map. The
    // device reference must be released on this exit too.
    if (dm->GetLoginState(deviceId) != 2) {
        answer.param[1] = -3;
        SendNotify(&answer);
        device->Release();
        return;
    }
    const QByteArray key = SessionKey(deviceId, channel);
    void *windowKey = WindowOf(record.param[4]);
    void *windowHandle = WindowOf(record.param[5]);
    const int bit = KindBit(kind);
    int result = 0;
    {
        std::unique_lock<std::mutex> lock(m_sessionMutex);
        CRealPlaySession *session = FindLocked(key);
        if (!session) {
            session = new CRealPlaySession(deviceId, channel);
            session->SetClock(&HubNow);
            // Entered before the open is tried. If the open fails, the session stays in the map
            // and the next open of the channel finds it.
            m_sessions[key] = session;
        }
        if (session->StreamHandle() != 0) {
            qCDebug(PaneLog, "the channel is already opened so just copy the video data\n");
            ChannelStateValues state = ReadState(key);
            // An open stream is shared, so a further window only adds a display. With kind 1
            // shown, values[2] is 1; opening kind 2 makes it 3, and opening kind 1 again gives
            // -14. Kind 3, bit 4, is exempt and may be opened repeatedly.
            if ((state.values[2] & bit) && bit != 4) {
                qCDebug(PaneLog, "This type of video is opened\n");
                result = -14;
            } else {
                state.values[2] |= bit;
                WriteState(key, state);
                session->AddDisplay(windowKey, windowHandle);
            }
        } else {
            session->SetStreamType(record.param[1]);
            const int r = session->OpenVideo(windowKey, windowHandle);
            // A first open replaces the whole state instead of adding a bit, so no kinds left from
            // an earlier stream survive.
            if (r == 0)
                WriteState(key, ChannelStateValues{{1, record.param[1], bit, 0}});
            MapRealPlayError(r, result);
        }
        answer.param[1] = result;
        SendNotify(&answer);
        // Nothing is decoded yet when the open returns: the snapshot waits for the stream's first picture.
        if (result == 0 && record.param[7] != 0)
            m_pendingSnapshots.push_back(PendingSnapshot{key, deviceId, channel, record.param[3],
                                                         dm->m_settings.captureFormat, session->StreamHandle(),
                                                         session->PicturesDecoded(), 0,
                                                         std::chrono::steady_clock::now() + kSnapshotWait});
    }
    device->Release();
}

// Takes one window off a channel. If the stream is still open afterwards, only this display kind
// leaves the state; otherwise the session and its state go too.
int CRealPlayMdl::CloseVideoByPane(const MdlMessage &record)
{
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    const int channel = record.param[0];
    const QByteArray key = SessionKey(deviceId, channel);
    void *windowKey = WindowOf(record.param[4]);
    void *windowHandle = WindowOf(record.param[5]);
    int kind = record.param[3];
    // Without this, kind 0 would map to no bit and the state would keep showing the display as
    // open.
    if (kind == 0)
        kind = 1;
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    CRealPlaySession *session = FindLocked(key);
    if (!session)
        return -1;
    qCDebug(PaneLog, "HandleCloseVideoByWndNo %d:%d", channel, record.param[4]);
    // A recording ends when param 2 asks for it or when this window is the session's only display.
    // With two displays and param 2 zero, it runs on.
    const bool whole = record.param[2] != 0 || (session->DisplayCount() == 1 && session->HasDisplay(windowKey));
    if (whole && session->IsRecording()) {
        session->StopRecord();
        SendRecordEnded(session, 0);
    }
    session->CloseVideo(windowKey, windowHandle);
    if (session->StreamHandle() != 0) {
        ChannelStateValues state = ReadState(key);
        state.values[2] &= ~KindBit(kind);
        WriteState(key, state);
    } else {
        // Deleted and erased under one hold of the lock, so the event thread cannot find a session
        // that is gone.
        delete session;
        m_sessions.erase(key);
        WriteState(key, ChannelStateValues{});
    }
    lock.unlock();
    Respond(record);
    return 0;
}

// Closes the channel without naming a window and clears its whole state. Unlike CloseVideoByPane
// it keeps the session in the map, where the next open reuses it.
int CRealPlayMdl::CloseVideoByCamera(const MdlMessage &record)
{
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    const int channel = record.param[0];
    const QByteArray key = SessionKey(deviceId, channel);
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    CRealPlaySession *session = FindLocked(key);
    if (!session)
        return -1;
    // With no decode channel there is nothing to close, yet the request still succeeds.
    if (session->DecodeChannel() != -1) {
        qCDebug(PaneLog, "HandleCloseVideoByCamera,%d:%d", deviceId, channel);
        if (session->IsRecording()) {
            session->StopRecord();
            SendRecordEnded(session, 0);
        }
        session->CloseVideo(nullptr, nullptr);
        WriteState(key, ChannelStateValues{});
    }
    lock.unlock();
    Respond(record);
    return 0;
}

// The caller holds m_sessionMutex. Sessions of the device without an open stream are skipped and
// stay in the map. The result tells whether the map held any session beforehand, of whichever
// device.
bool CRealPlayMdl::CloseDeviceSessionsLocked(int deviceId, int recordReason, bool writeState)
{
    const bool any = !m_sessions.empty();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        CRealPlaySession *session = it->second;
        if (session->DeviceId() != deviceId || session->StreamHandle() == 0) {
            ++it;
            continue;
        }
        // The recording is stopped while the session still exists, since the report is made from
        // it. The reason is 0 for a requested close and 3 when the device is gone.
        if (session->IsRecording()) {
            session->StopRecord();
            SendRecordEnded(session, recordReason);
        }
        session->CloseVideo(nullptr, nullptr);
        // Copied because erasing destroys the map node that holds the key, and the state is
        // written after that.
        const QByteArray key = it->first;
        delete session;
        it = m_sessions.erase(it);
        if (writeState)
            WriteState(key, ChannelStateValues{});
    }
    return any;
}

int CRealPlayMdl::CloseDeviceVideos(const MdlMessage &record)
{
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    if (!CloseDeviceSessionsLocked(record.param[MDL_PARAM_DEVICE], 0, true))
        return -1;
    lock.unlock();
    Respond(record);
    return 0;
}

// Leaves the channel states in the data manager untouched and, being a notification, answers
// nothing.
void CRealPlayMdl::OnDeviceGone(const MdlMessage &record)
{
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    CloseDeviceSessionsLocked(record.param[MDL_PARAM_DEVICE], 3, false);
}

// Exchanges the windows of two channels: params 0 and 2 name the first device and channel, 1 and 3
// the second. Either may have no session, in which case just the other one changes; the request
// succeeds regardless. One lock covers both halves, so no other thread sees a half-done exchange.
int CRealPlayMdl::ChangeWindow(const MdlMessage &record)
{
    void *keyA = WindowOf(record.param[4]);
    void *keyB = WindowOf(record.param[5]);
    {
        std::unique_lock<std::mutex> lock(m_sessionMutex);
        if (CRealPlaySession *a = FindLocked(SessionKey(record.param[0], record.param[2])))
            a->ChangeWindow(keyA, keyB);
        if (CRealPlaySession *b = FindLocked(SessionKey(record.param[1], record.param[3])))
            b->ChangeWindow(keyB, keyA);
    }
    Respond(record);
    return 0;
}

int CRealPlayMdl::SetDisplayOptions(const MdlMessage &record)
{
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    CRealPlaySession *session = FindLocked(SessionKey(record.param[MDL_PARAM_DEVICE], record.param[0]));
    // A missing session and options the session rejects both end as -1, which the base sends back
    // as the result.
    if (!session ||
        !session->SetDisplayOptions(record.param[1], record.text1, WindowOf(record.param[4]), record.param[5]))
        return -1;
    lock.unlock();
    Respond(record);
    return 0;
}

// A missing session is no error: settings are ignored, while the queries 166 and 168 still answer
// with defaults, so the user interface gets its reply. The lock is held through the whole switch
// because each case uses the session.
void CRealPlayMdl::SessionNotify(const MdlMessage &record)
{
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    const int channel = record.param[0];
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    CRealPlaySession *session = FindLocked(SessionKey(deviceId, channel));
    MdlMessage answer = MdlZeroed();
    answer.param[0] = channel;
    answer.param[6] = deviceId;
    auto corner = [](const char (&area)[256], int *x, int *y) {
        // The text area carries raw bytes here, x in bytes 0 to 3 and y in bytes 4 to 7, in the
        // machine's own byte order. Copying avoids reading an int from a misaligned address.
        std::memcpy(x, area, 4);
        std::memcpy(y, area + 4, 4);
    };
    switch (record.code) {
    case 163:
        if (session)
            session->SoundOn(record.param[1]);
        return;
    case 164:
        if (session)
            session->SoundOff();
        return;
    case 165:
        // The third and fourth values travel in parkId and seqId. That works because this is a
        // notification: SendMsg writes a sequence id into requests alone.
        if (session)
            session->SetColor(record.param[1], record.param[2], record.parkId, int(record.seqId));
        return;
    case 166: {
        // These values are sent as they are when the channel has no session.
        int b = 64, c = 64, s = 64, h = 64;
        if (session)
            session->GetColor(&b, &c, &s, &h);
        answer.code = 15;
        answer.param[1] = b;
        answer.param[2] = c;
        answer.param[3] = s;
        answer.param[7] = h;
        SendNotify(&answer);
        return;
    }
    case 167:
        if (session)
            session->SetVolume(record.param[1]);
        return;
    case 168: {
        int level = 0;
        if (session)
            session->GetVolume(&level);
        answer.code = 12;
        answer.param[1] = level;
        SendNotify(&answer);
        return;
    }
    case 169:
    case 170: {
        if (!session)
            return;
        int x1, y1, x2, y2;
        corner(record.text1, &x1, &y1);
        corner(record.text2, &x2, &y2);
        void *windowKey = WindowOf(record.param[4]);
        if (record.code == 169)
            session->DrawSelectRect(windowKey, x1, y1, x2, y2);
        else
            session->SetZoomRect(windowKey, x1, y1, x2, y2, record.param[2] != 0);
        return;
    }
    default:
        return;
    }
}

// Device events: no adapter delivers kind 10 today, but the path is kept whole.

void CRealPlayMdl::QueueDeviceEvent(int streamHandle, int eventCode)
{
    {
        QMutexLocker lock(&m_eventQueueMutex);
        m_events.push_back(DeviceEvent{streamHandle, eventCode, 0});
    }
    StartEventThread();
}

// Takes at most one event. The queue lock is released before m_sessionMutex is taken, so the two
// are never held together here.
int CRealPlayMdl::ProcessDeviceEvent()
{
    DeviceEvent event;
    {
        QMutexLocker lock(&m_eventQueueMutex);
        if (m_events.empty())
            return 1;
        event = m_events.front();
        m_events.pop_front();
    }
    // Codes 0 to 6 and 8 close the stream; 7 and everything else is dropped, already removed from
    // the queue.
    if (event.eventCode < 0 || (event.eventCode > 6 && event.eventCode != 8))
        return 1;
    std::unique_lock<std::mutex> lock(m_sessionMutex);
    CRealPlaySession *session = FindSessionByStream(event.streamHandle);
    // The stream may have been closed between the event's arrival and now; the event then has
    // nothing left to act on.
    if (!session)
        return 1;
    const int deviceId = session->DeviceId();
    const int channel = session->Channel();
    // The session is closed but not deleted, so it stays in the map for the next open.
    session->CloseVideo(nullptr, nullptr);
    WriteState(SessionKey(deviceId, channel), ChannelStateValues{});
    MdlMessage m = MdlZeroed();
    m.code = 6;
    m.param[0] = 1;
    MapStreamEventCode(event.eventCode, m.param[1]);
    m.param[6] = deviceId;
    // Here the channel is in param 7 and param 0 is a constant 1, unlike the answers above, which
    // carry the channel in param 0.
    m.param[7] = channel;
    SendNotify(&m);
    return 1;
}

// Called for each queued event. Check and start happen under one lock, so callbacks arriving
// together do not both start the thread, and none starts it once the stop flag is set.
void CRealPlayMdl::StartEventThread()
{
    std::lock_guard<std::mutex> lk(m_eventWaitMutex);
    if (m_eventStop || m_eventThread.isRunning())
        return;
    m_eventThread.SetThreadFunc(&CRealPlayMdl::EventThreadProc, this);
    m_eventThread.start(QThread::InheritPriority);
}

void CRealPlayMdl::StopEventThread()
{
    {
        std::lock_guard<std::mutex> lk(m_eventWaitMutex);
        m_eventStop = true;
    }
    // The flag was set under the mutex, so the thread either sees it before waiting or is woken by
    // this call.
    m_eventCond.notify_all();
    // Must run without m_eventWaitMutex: the thread takes it again before it tests the flag, and
    // holding it here would block both for good.
    m_eventThread.wait();
}

int CRealPlayMdl::EventThreadProc(void *self)
{
    CRealPlayMdl *mdl = static_cast<CRealPlayMdl *>(self);
    std::unique_lock<std::mutex> lk(mdl->m_eventWaitMutex);
    while (!mdl->m_eventStop) {
        // Released while an event is handled, so that closing a stream does not hold up
        // StartEventThread on an adapter's thread.
        lk.unlock();
        const int r = mdl->ProcessDeviceEvent();
        lk.lock();
        // Only the stop flag ends this wait early. A newly queued event does not, so the thread
        // looks at the queue about once a second.
        if (r != 0)
            mdl->m_eventCond.wait_for(lk, std::chrono::milliseconds(1000), [mdl] { return mdl->m_eventStop; });
    }
    return 0;
}
