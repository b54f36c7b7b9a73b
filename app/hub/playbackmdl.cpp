/*
 * Carries out the playback requests 402 to 408: record queries, and starting, stopping, pausing,
 * seeking and controlling playback or downloads. A request carries a registry key rather than the
 * data; the registry's record gives the device and channel, and these name the one session the
 * request acts on. HandleRequest answers a success at once, except for a query, which is parked
 * until the adapter's callback stores the rows and sends the response. Sessions are owned by
 * m_sessions, guarded by m_sessionMutex, and report back through OnProgress, which turns their
 * events into notifications for the user interface.
 */
#include "playbackmdl.h"

#include "data/datamanager.h"
#include "media/mediasdk.h"
#include "media/netsdkinterface.h"
#include "media/playbacksession.h"
#include "media/sdkmanager.h"
#include "playback/playbacksessionregistry.h"

#include <cstring>

namespace {

// Indexes into param, with the byte offset in the record beside them: 16 + 4 * index, so slot 7
// lies at 44. Slot 6 is a flag in requests here, not the device id, and carries the session's key
// in the notes of OnProgress.
enum : int {
    PARAM_KEY = 0,      // +16
    PARAM_KIND = 1,     // +20
    PARAM_SIDE = 2,     // +24
    PARAM_TARGET_A = 4, // +32
    PARAM_TARGET_B = 5, // +36
    PARAM_FLAG = 6,     // +40
    PARAM_POSITION = 7  // +44
};

CPlaybackSessionRegistry *Registry()
{
    return CPlaybackSessionRegistry::GetInstance();
}

// Kinds 1 and 3 are described by a time record, the others by a file record; StartSession gives a
// local path to kinds 2 and 3.
bool IsTimeKind(int kind)
{
    return kind == 1 || kind == 3;
}

// The local path at +56, zero-terminated within its 256 bytes.
QByteArray LocalPath(const MdlMessage &record)
{
    return QByteArray(record.text1, int(strnlen(record.text1, sizeof record.text1)));
}

}  // namespace

CPlayBackMdl::CPlayBackMdl(CLogicMdl *hub)
    : CProcessBase(hub, false, MDL_MODULE_PLAYBACK)
{
}

CPlayBackMdl::~CPlayBackMdl()
{
    // The handlers below must not run while the object is taken apart.
    if (isRunning())
        Stop(-1);
    // Comes after the stop because the handlers use session pointers outside the mutex, and these
    // are deleted here.
    RemoveAllSessions();
}

// One session per device and channel, whatever its kind. The colon keeps pairs apart: 1 and 12
// give "1:12", 11 and 2 give "11:2".
QString CPlayBackMdl::SessionKey(int deviceId, int channel)
{
    return QStringLiteral("%1:%2").arg(deviceId).arg(channel);
}

// The mutex guards the map, not the session: the pointer is used after unlocking, so it holds only
// while no other thread removes and deletes that session.
CPlaybackSession *CPlayBackMdl::FindSession(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    auto it = m_sessions.find(key);
    return it == m_sessions.end() ? nullptr : it->second;
}

CPlaybackSession *CPlayBackMdl::FindSession(int deviceId, int channel)
{
    return FindSession(SessionKey(deviceId, channel));
}

// Replaces an entry of the same key without deleting its session, so look the key up first, as
// StartSession does.
void CPlayBackMdl::AddSession(const QString &key, CPlaybackSession *session)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_sessions[key] = session;
}

// Passes ownership to the caller, who must delete the session; null when the key has none.
CPlaybackSession *CPlayBackMdl::RemoveSession(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    auto it = m_sessions.find(key);
    if (it == m_sessions.end())
        return nullptr;
    CPlaybackSession *session = it->second;
    m_sessions.erase(it);
    return session;
}

void CPlayBackMdl::RemoveAllSessions()
{
    std::map<QString, CPlaybackSession *> sessions;
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        sessions.swap(m_sessions);
    }
    // Destroyed outside the mutex: a session's progress thread may be reporting through OnProgress meanwhile.
    for (auto &entry : sessions)
        delete entry.second;
}

// Finds the device and channel behind the record's key, among the time records or the file records
// as timeRecord says. The outputs are written only when it returns true.
bool CPlayBackMdl::SessionOf(const MdlMessage &record, bool timeRecord, int *deviceId, int *channel)
{
    const int key = record.param[PARAM_KEY];
    if (timeRecord) {
        TimePlaybackInfo info;
        if (!Registry()->CopyTimePlayInfo(key, &info))
            return false;
        *deviceId = info.DevID;
        *channel = info.Channel;
        return true;
    }
    auto access = Registry()->FindPlayInfo(key);
    if (!access)
        return false;
    *deviceId = access->DevID;
    *channel = access->Channel;
    return true;
}

void CPlayBackMdl::Answer(const MdlMessage &request, int result)
{
    MdlMessage response = MdlZeroed();
    MakeResponse(request, &response, result);
    SendMsg(&response);
}

int CPlayBackMdl::HandleRequest(const MdlMessage &record)
{
    int result = -1;
    switch (record.code) {
    case 402:
        return QueryRecord(record); // answered when the adapter delivers the rows
    case 403:
        result = StartSession(record);
        break;
    case 404:
        result = StopSession(record);
        break;
    case 405:
        result = PauseSession(record);
        break;
    case 406:
        result = SeekSession(record);
        break;
    case 407:
        result = ControlSession(record);
        break;
    case 408:
        result = ChangeSessionDisplay(record);
        break;
    default:
        return -1;
    }
    // Any non-zero result, the 1 of PauseSession included, goes back to the caller with no
    // response sent from here.
    if (result != 0)
        return result;
    Answer(record, 0);
    return 0;
}

int CPlayBackMdl::HandleNotify(const MdlMessage &)
{
    return -1;
}

int CPlayBackMdl::HandleResponse(const MdlMessage &, const MdlMessage &)
{
    return -1;
}

int CPlayBackMdl::QueryRecord(const MdlMessage &record)
{
    RecordQuery query{};
    if (Registry()->GetQuery(record.param[PARAM_KEY], &query) != 0)
        return -1;
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(query.nTag);
    if (!device)
        return -1;
    // The fields are copied out before Release, after which the device must not be used.
    const int login = device->LoginHandle;
    const int fac = device->DevFac;
    device->Release();
    // A login handle of 0 means there is no login to query through, so no adapter is looked up.
    CNetSdkInterface *sdk = login != 0 ? MediaSdkManager()->GetNetSdk(fac) : nullptr;
    if (!sdk)
        return -1;
    // Parked before the adapter is called, since the callback needs the park id and may come
    // before the call returns.
    const int parkId = ParkRequest(record);
    // Freed by RecordQueryCallback once the rows are delivered, or below when the adapter refuses
    // the query.
    auto *context = new CPlayBackMdl::QueryContext{parkId, this};
    query.nLogin = login;
    const int result = sdk->QueryRecrodFile(&query, &CPlayBackMdl::RecordQueryCallback, context);
    if (result != 0) {
        // Refused: the adapter never calls back, so the request is answered here and the context freed.
        MdlMessage parked;
        TakeParkedRequest(parkId, &parked);
        delete context;
        return -1;
    }
    return 0;
}

// Must run no more than once per query, because it deletes the context. Any negative count becomes
// -1, the failure StoreQueryResult tests for; a count of 0 is a successful query without rows.
void CPlayBackMdl::RecordQueryCallback(RecordRow *rows, int count, void *context)
{
    auto *ctx = static_cast<CPlayBackMdl::QueryContext *>(context);
    if (!ctx)
        return;
    if (count < 0)
        count = -1;
    ctx->module->StoreQueryResult(count > 0 ? rows : nullptr, count, ctx->parkId);
    delete ctx;
}

void CPlayBackMdl::StoreQueryResult(const RecordRow *rows, int count, int parkId)
{
    MdlMessage request;
    if (TakeParkedRequest(parkId, &request) != 0)
        return; // nobody waits for it any more
    int result = -1;
    if (count != -1) {
        // A count without rows is taken as an empty batch, so nothing is read through a null
        // pointer.
        if (count < 0 || !rows)
            count = 0;
        const int key = request.param[PARAM_KEY];
        VG_Record_Result_Info old;
        VG_Record_Result_Info merged;
        if (Registry()->GetQueryResult(key, &old) == 0) {
            // Results of one key add up over its queries: 40 rows held and 25 delivered give
            // TotalCount 65 and BatchCount 25.
            merged.TotalCount = old.TotalCount + count;
            merged.BatchCount = count;
            merged.Rows = JoinRecordRows(old.Rows.get(), old.TotalCount, rows, count);
            // The old set goes only after its rows have been joined into merged.
            Registry()->RemoveQueryResult(key);
        } else {
            merged.TotalCount = count;
            merged.BatchCount = count;
            merged.Rows = CopyRecordRows(rows, count);
        }
        // Stored before the response is sent, so whoever receives it can already find the rows
        // under the key.
        Registry()->SetQueryResult(key, &merged);
        result = 0;
    }
    MdlMessage response = MdlZeroed();
    MakeResponse(request, &response, result);
    // The key's slot carries the result in this response; the key itself was read from the parked
    // request.
    response.param[PARAM_KEY] = result;
    SendMsg(&response);
}

// Returns 0 once started, -1 for an unknown key or a failed start, -7 when the device is missing
// or the session reports -1, and -10 when a session of that device and channel already runs.
int CPlayBackMdl::StartSession(const MdlMessage &record)
{
    const int kind = record.param[PARAM_KIND];
    const int key = record.param[PARAM_KEY];
    Series_Play_Info_t file;
    TimePlaybackInfo time;
    int deviceId = 0, channel = 0;
    // A key the registry lacks starts nothing; answering 0 would show a download as running for nothing.
    if (IsTimeKind(kind)) {
        if (!Registry()->CopyTimePlayInfo(key, &time))
            return -1;
        deviceId = time.DevID;
        channel = time.Channel;
    } else {
        if (!Registry()->CopyPlayInfo(key, &file))
            return -1;
        deviceId = file.DevID;
        channel = file.Channel;
    }
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(deviceId);
    if (!device)
        return -7;
    // The device is only checked for being there; nothing of it is used further on.
    device->Release();
    const QString sessionKey = SessionKey(deviceId, channel);
    CPlaybackSession *session = FindSession(sessionKey);
    if (!session) {
        // The new session stays in the map even if its start fails; the next start for the same
        // device and channel finds it not running and uses it again.
        session = new CPlaybackSession(this);
        AddSession(sessionKey, session);
    } else if (session->IsRunning()) {
        return -10;
    }
    if (kind == 2) {
        session->SetPictureDownload(file.ViewOnly);
        session->SetFilePath(LocalPath(record).constData());
    } else if (kind == 3) {
        session->SetFilePath(LocalPath(record).constData());
    }
    int handle = 0;
    if (IsTimeKind(kind))
        handle = session->StartByTime(kind == 3, &time);
    else
        handle = session->StartByFile(kind == 2, &file, record.param[PARAM_FLAG] != 0, 0);
    // The handle is not kept here: 0 becomes -1, -1 becomes -7, and any other value counts as
    // started.
    return handle == 0 ? -1 : (handle == -1 ? -7 : 0);
}

int CPlayBackMdl::StopSession(const MdlMessage &record)
{
    int deviceId = 0, channel = 0;
    if (!SessionOf(record, IsTimeKind(record.param[PARAM_KIND]), &deviceId, &channel))
        return -1;
    // Taken out of the map first, so no later lookup finds a session that is being stopped, and
    // Stop and the delete run without the mutex.
    CPlaybackSession *session = RemoveSession(SessionKey(deviceId, channel));
    if (!session)
        return -1;
    session->Stop();
    delete session;
    return 0;
}

int CPlayBackMdl::PauseSession(const MdlMessage &record)
{
    int deviceId = 0, channel = 0;
    if (!SessionOf(record, IsTimeKind(record.param[PARAM_KIND]), &deviceId, &channel))
        return -1;
    CPlaybackSession *session = FindSession(SessionKey(deviceId, channel));
    if (!session)
        return -1;
    // A refused pause gives 1, which tells it apart from the -1 of a missing record or session.
    return session->Pause() ? 0 : 1;
}

int CPlayBackMdl::SeekSession(const MdlMessage &record)
{
    const int kind = record.param[PARAM_KIND];
    const int key = record.param[PARAM_KEY];
    const bool allowed = record.param[PARAM_FLAG] != 0;
    // A time seek takes its target from the registry's time record, so the sender updates that
    // first; slot 7 is read for file kinds only.
    if (IsTimeKind(kind)) {
        TimePlaybackInfo time;
        if (!Registry()->CopyTimePlayInfo(key, &time))
            return -1;
        CPlaybackSession *session = FindSession(SessionKey(time.DevID, time.Channel));
        return session && session->RestartByTime(&time, allowed) ? 0 : -1;
    }
    Series_Play_Info_t file;
    if (!Registry()->CopyPlayInfo(key, &file))
        return -1;
    CPlaybackSession *session = FindSession(SessionKey(file.DevID, file.Channel));
    return session && session->RestartByFile(unsigned(record.param[PARAM_POSITION]), &file, allowed) ? 0 : -1;
}

int CPlayBackMdl::ControlSession(const MdlMessage &record)
{
    int deviceId = 0, channel = 0;
    // Speed changes look the time record up for every kind but 0.
    if (!SessionOf(record, record.param[PARAM_KIND] != 0, &deviceId, &channel))
        return -1;
    CPlaybackSession *session = FindSession(SessionKey(deviceId, channel));
    if (!session)
        return -1;
    return session->Control(record.param[PARAM_SIDE], record.param[PARAM_POSITION]) ? 0 : -1;
}

int CPlayBackMdl::ChangeSessionDisplay(const MdlMessage &record)
{
    // Other kinds have no display to change and are answered as a success.
    if (record.param[PARAM_KIND] != 0)
        return 0;
    int deviceId = 0, channel = 0;
    if (!SessionOf(record, false, &deviceId, &channel))
        return -7;
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(deviceId);
    if (!device)
        return -7;
    device->Release();
    CPlaybackSession *session = FindSession(SessionKey(deviceId, channel));
    if (!session)
        return -7;
    if (!session->IsRunning())
        return -1;
    // No part of the program files display records, so there is nothing to apply.
    QByteArray wnd;
    Registry()->GetWndRecord(record.param[PARAM_KEY], &wnd);
    return 0;
}

// Does not take m_sessionMutex, so a session may report while the map is in use. The sequence id
// stays 0 from MdlZeroed, as a notification requires.
void CPlayBackMdl::OnProgress(int event, CPlaybackSession *session, int value)
{
    MdlMessage note = MdlZeroed();
    note.code = 7;
    note.kind = MDL_KIND_NOTIFY;
    note.srcModule = MDL_MODULE_PLAYBACK;
    note.dstModule = MDL_MODULE_UI;
    note.param[0] = event;
    // Without a session the kind and key are sent as 0.
    note.param[1] = session ? session->Kind() : 0;
    note.param[PARAM_FLAG] = session ? session->Key() : 0;
    // The value is passed on for progress events alone; other events carry 0 here.
    note.param[PARAM_POSITION] = event == CPlaybackSession::EventProgress ? value : 0;
    SendMsg(&note);
}
