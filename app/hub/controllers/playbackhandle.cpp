/*
 * Runs the four playback panes. A pane in state 2 plays a session of a device through posted
 * requests; one in state 3 plays a local file straight on its decode channel. Starting a device
 * session closes the pane, draws a new key, stores the play record in the session registry under
 * it, marks the pane and posts request 403. Answers return through OnResponse, which knows just
 * the key and kind and finds the record and pane from them. Stopping posts 404 and resets the pane
 * at once, while registry entries are dropped when the answer arrives.
 */
#include "playbackhandle.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "core/utility.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "hub/commandpost.h"
#include "media/decodechannel.h"
#include "media/decodemanager.h"
#include "playback/playbackdlg.h"
#include "playback/playbacksessionregistry.h"

#include <QDateTime>
#include <QFile>

#include <cstddef>
#include <cstring>
#include <memory>

namespace {

// Pane n decodes on port 64 + n. Speeds move by doubling and halving between the two limits, so
// SpeedStep has one case for each step.
enum : int { kPlaybackPortBase = 64, kMaxSpeed = 8192, kMinSpeed = 128 };
// Places in a request's param array. Some change meaning with the code: P_FLAG is "forget the
// session" in 404 but pause or resume in 405, and P_VALUE is the next session's key in 404, the
// position in 406 and the level in 407.
enum : int { P_KEY = 0, P_KIND = 1, P_SIDE = 2, P_LINKED = 3, P_FLAG = 6, P_VALUE = 7, P_PANE = 8 };

CPlaybackHandle *g_handle = nullptr;

static_assert(offsetof(DEVICE_INFO, DiskNum) == 504, "the count that enables a pane's tool button");

CPlaybackSessionRegistry *Registry()
{
    return CPlaybackSessionRegistry::GetInstance();
}

CPlayWndInfo *PaneRecord(int pane)
{
    return CAppContext::GetInstance()->GetPlaybackPane(pane);
}

// The count filled at login that a channel must stay below for the pane's tool button; 0 for unknown devices.
int ToolFlagCount(int deviceId)
{
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(deviceId);
    if (!device)
        return 0;
    // Copied out before Release gives back the reference that GetDevice handed over; the device is
    // not touched after that.
    const int count = device->DiskNum;
    device->Release();
    return count;
}

// Side and level of request 407 for the pane's new speed.
void SpeedStep(int speed, int *side, int *level)
{
    // Side 1 is faster and 0 slower; the level counts the doublings or halvings away from 1024. So
    // 4096 gives side 1, level 2, and 256 gives side 0, level 2, while 1024 itself falls to the
    // default with level 0.
    switch (speed) {
    case 2048: *side = 1; *level = 1; break;
    case 4096: *side = 1; *level = 2; break;
    case 8192: *side = 1; *level = 3; break;
    case 512: *side = 0; *level = 1; break;
    case 256: *side = 0; *level = 2; break;
    case 128: *side = 0; *level = 3; break;
    default: *side = 1; *level = 0; break;
    }
}

}  // namespace

CPlaybackHandle *CPlaybackHandle::GetInstance()
{
    if (!g_handle)
        g_handle = new CPlaybackHandle;
    return g_handle;
}

// Clearing the pointer lets a later GetInstance build a new handle instead of returning the
// deleted one.
void CPlaybackHandle::ReleaseInstance()
{
    delete g_handle;
    g_handle = nullptr;
}

// A poster that has been set takes the requests in place of the command post. The requests of this
// class go out through here, so setting one diverts them together.
void CPlaybackHandle::Post(const MdlMessage &record)
{
    if (m_poster)
        m_poster(record);
    else
        CCommandPost::PostCommand(record);
}

// The record starts zeroed, and OnStopResult counts on that: a download's stop sets no next key,
// so it reads 0 there and nothing is started after it.
MdlMessage CPlaybackHandle::NewRequest(int code, int key, int kind)
{
    MdlMessage m = MdlZeroed();
    m.code = code;
    m.kind = MDL_KIND_REQUEST;
    m.param[P_KEY] = key;
    m.param[P_KIND] = kind;
    return m;
}

// Gives -1 for a pane without a partner. The number travels in the request because the link may be
// gone when the answer comes.
int CPlaybackHandle::LinkedNo(CPlayWndInfo *pane)
{
    return pane && pane->LinkedPane ? pane->LinkedPane->wndNo : -1;
}

void CPlaybackHandle::ResetWithLinked(CPlayWndInfo *pane)
{
    if (!pane)
        return;
    // The link is read before the pane's own reset, so the partner is reached whatever ResetPane
    // leaves of it.
    if (CPlayWndInfo *linked = pane->LinkedPane)
        linked->ResetPane();
    pane->ResetPane();
}

// Panes 0 to 3 map to ports 64 to 67; other numbers give null, so callers test the result.
// OnFileEnd does the reverse sum.
CDecodeChannel *CPlaybackHandle::Channel(int pane)
{
    if (pane < 0 || pane > 3)
        return nullptr;
    return CDecodeManager::GetInstance()->GetChannel(kPlaybackPortBase + pane);
}

// Of two linked panes the primary's channel does the decoding. If pane 2 is linked to pane 0 and
// is not primary, the answer is 0; an unlinked pane gives its own number. The pane must not be
// null.
int CPlaybackHandle::PrimaryNo(CPlayWndInfo *pane)
{
    return pane->LinkedPane && !pane->isPrimary ? pane->LinkedPane->wndNo : pane->wndNo;
}

void CPlaybackHandle::EmitActive(int pane)
{
    if (pane == CAppContext::GetInstance()->m_activePlaybackPane.load())
        emit sig_activeWnd(pane);
}

void CPlaybackHandle::QueryRecordFiles(int searchKey)
{
    Post(NewRequest(402, searchKey, 0));
}

bool CPlaybackHandle::PlayRecordFile(Series_Play_Info_t *request)
{
    if (!request)
        return false;
    const int count = ToolFlagCount(request->DevID);
    // Must come before the new key is written: ClosePane finds the old session by the key the pane
    // still holds.
    ClosePane(request->WndNo);
    const int key = int(CAppContext::GetInstance()->NewSequenceId());
    request->SessionKey = key;
    // Stored before the request is posted, as the answer to 403 looks the record up by this key
    // and is dropped when it finds none.
    Registry()->SetPlayInfo(key, request);
    if (CPlayWndInfo *p = PaneRecord(request->WndNo)) {
        p->deviceId = request->DevID;
        p->channel = request->Channel;
        // An index outside the list leaves the pane's file size and times as they were.
        if (request->FileIndex >= 0 && size_t(request->FileIndex) < request->Files.size()) {
            const RecordRow &row = request->Files[size_t(request->FileIndex)];
            p->fileSize = row.nFileSize;
            p->fileFlags = row.byTypeAbove10;
            p->startTime = p->curTime = row.nStart;
            p->endTime = row.nEnd;
        }
        p->sessionKey = key;
        // State 2 with byTime unset is what sends ClosePane to PlayNextFile and gives seek and
        // pause requests kind 0.
        p->state = 2;
        p->playState = 1;
        p->sessionKind = 0;
        // With a count of 4, channels 0 to 3 get the button and channel 4 does not. An unknown
        // device counts 0, which leaves it off.
        p->toolFlag = request->Channel < count ? 1 : 0;
    }
    MdlMessage m = NewRequest(403, key, 0);
    m.param[P_FLAG] = 1;
    Post(m);
    return true;
}

// Ends the file being played and, unless stopOnly is set, starts another one of the same session
// under the same key. With stopOnly the index is not used. A key that is unknown, or that the pane
// no longer holds, returns false before anything is posted.
bool CPlaybackHandle::PlayNextFile(int key, bool stopOnly, int fileIndex, int nextKey, bool keepStopped)
{
    Series_Play_Info_t record;
    if (!Registry()->CopyPlayInfo(key, &record))
        return false;
    CPlayWndInfo *p = PaneRecord(record.WndNo);
    if (!p || p->sessionKey != key)
        return false;
    MdlMessage stop = NewRequest(404, key, 0);
    stop.param[P_SIDE] = keepStopped ? 1 : 0;
    // Tells OnStopResult to remove the registry entry. When another file follows, the flag stays
    // 0, because the start posted below still needs the entry.
    stop.param[P_FLAG] = stopOnly ? 1 : 0;
    stop.param[P_VALUE] = nextKey;
    stop.param[P_PANE] = p->wndNo;
    stop.param[P_LINKED] = LinkedNo(p);
    Post(stop);
    if (stopOnly) {
        ResetWithLinked(p);
        return true;
    }
    {
        // This is the stored entry, not a copy, so the new index stays with the session. The block
        // ends the access before the start is posted.
        auto access = Registry()->FindPlayInfo(key);
        if (!access)
            return false;
        // -1 means the file after the current one: index 2 becomes 3. Any other value is taken as
        // the index itself.
        if (fileIndex == -1) {
            access->FileIndex += 1;
            if (access->FileIndex >= 0 && size_t(access->FileIndex) < access->Files.size()) {
                const RecordRow row = access->Files[size_t(access->FileIndex)];
                // A linked pane belongs to the same session, so both get the new file's times and
                // go back to normal speed.
                for (CPlayWndInfo *q : {p, p->LinkedPane}) {
                    if (!q)
                        continue;
                    q->speed = CPlayWndInfo::NormalSpeed;
                    q->fileSize = row.nFileSize;
                    q->fileFlags = row.byTypeAbove10;
                    q->startTime = q->curTime = row.nStart;
                    q->endTime = row.nEnd;
                }
            }
        } else {
            access->FileIndex = fileIndex;
        }
    }
    MdlMessage start = NewRequest(403, key, 0);
    start.param[P_FLAG] = 1;
    Post(start);
    return true;
}

// Downloads use no pane. They share the file registry with playback and are told apart by kind 2
// in the request.
bool CPlaybackHandle::DownloadRecordFile(Series_Play_Info_t *request, const char *targetPath)
{
    if (!request)
        return false;
    const int key = int(CAppContext::GetInstance()->NewSequenceId());
    request->SessionKey = key;
    Registry()->SetPlayInfo(key, request);
    PostDownloadStart(key, 2, targetPath);
    return true;
}

void CPlaybackHandle::PostDownloadStart(int key, int kind, const char *targetPath)
{
    MdlMessage m = NewRequest(403, key, kind);
    // The path rides in the request so that OnStartResult can remove the target file if the start
    // fails. A null path becomes empty text, and then nothing is removed.
    qstrncpy(m.text1, targetPath ? targetPath : "", sizeof m.text1);
    Post(m);
}

bool CPlaybackHandle::StopDownload(int key)
{
    Post(NewRequest(404, key, 2));
    return true;
}

// Starts playback of a time span in a pane, as kind 1. The old session is closed first, and a pane
// number without a record returns false before a key is drawn. The key is also written into the
// caller's request.
bool CPlaybackHandle::PlayByTime(TimePlaybackInfo *request, bool follower)
{
    if (!request)
        return false;
    const int count = ToolFlagCount(request->DevID);
    ClosePane(request->WndNo);
    CPlayWndInfo *p = PaneRecord(request->WndNo);
    if (!p)
        return false;
    const int key = int(CAppContext::GetInstance()->NewSequenceId());
    request->SessionKey = key;
    // Filled in before the request goes to the registry, so the stored record carries the pane's
    // widget and window too.
    request->PaneWidget = p->owner;
    request->PaneWindow = reinterpret_cast<void *>(p->nativeWindow);
    p->deviceId = request->DevID;
    p->channel = request->Channel;
    p->startTime = qint32(request->PlayStart);
    p->endTime = qint32(request->PlayEnd);
    p->sessionKey = key;
    p->toolFlag = request->Channel < count ? 1 : 0;
    p->state = 2;
    // Makes ClosePane choose StopPlayback, and seek and pause send kind 1. sessionKind below does
    // the same for speed requests.
    p->byTime = 1;
    p->playState = 1;
    p->sessionKind = 1;
    // Cleared by OnStartResult when the start is answered, whether it worked or not.
    p->waiting = 1;
    Registry()->SetTimePlayInfo(key, request);

    // Built off the stack: 345,600 bytes.
    std::unique_ptr<quint32[]> bar(new quint32[CPlayWndInfo::TimeBarCells]);
    VG_Record_Result_Info rows;
    // Without a stored search result the rows are empty, and FillTimeBar then leaves the bar grey
    // from end to end.
    if (!Registry()->GetChannelQueryResult(request->DevID, request->Channel, &rows))
        rows = VG_Record_Result_Info();
    FillTimeBar(bar.get(), rows.Rows.get(), rows.TotalCount, request->DayStart);
    p->SetFrameBuffer(bar.get());

    // Byte 40 marks the second and later panes of a synchronised start.
    MdlMessage start = NewRequest(403, key, 1);
    start.param[P_FLAG] = follower ? 1 : 0;
    Post(start);
    // Counted down again by StopPlayback, or by OnStartResult for a failed start whose key the
    // pane still holds.
    ++m_timeSessions;
    return true;
}

// The first request goes out as leader and the rest as followers. The list is a copy, so the
// session keys do not reach the caller's. m_synchronised stays set until CloseAll, and an empty
// list leaves it as it was.
void CPlaybackHandle::PlayByTimeList(QList<TimePlaybackInfo> requests)
{
    bool follower = false;
    for (TimePlaybackInfo &request : requests) {
        PlayByTime(&request, follower);
        follower = true;
        m_synchronised = true;
    }
}

bool CPlaybackHandle::DownloadPicture(TimePlaybackInfo *request, const char *targetPath)
{
    if (!request)
        return false;
    const int key = int(CAppContext::GetInstance()->NewSequenceId());
    request->SessionKey = key;
    Registry()->SetTimePlayInfo(key, request);
    // Kind 3 makes the answer handlers look in the time registry, where the request was just
    // stored; kind 2 would send them to the file registry.
    PostDownloadStart(key, 3, targetPath);
    return true;
}

// Stops a timed session. A nextKey other than 0 names a local file session to start once the stop
// is answered, unless keepStopped is set. A key the pane no longer holds returns false, so neither
// a stop is posted nor the count lowered.
bool CPlaybackHandle::StopPlayback(int key, int nextKey, bool keepStopped)
{
    TimePlaybackInfo record;
    if (!Registry()->CopyTimePlayInfo(key, &record))
        return false;
    CPlayWndInfo *p = PaneRecord(record.WndNo);
    if (!p || p->sessionKey != key)
        return false;
    MdlMessage stop = NewRequest(404, key, 1);
    stop.param[P_SIDE] = keepStopped ? 1 : 0;
    stop.param[P_VALUE] = nextKey;
    stop.param[P_PANE] = p->wndNo;
    stop.param[P_LINKED] = LinkedNo(p);
    Post(stop);
    // Comes after the stop is filled in, because the pane and linked numbers are read from the
    // records this resets.
    ResetWithLinked(p);
    --m_timeSessions;
    return true;
}

bool CPlaybackHandle::StopPictureDownload(int key)
{
    Post(NewRequest(404, key, 3));
    return true;
}

// Ends whatever the pane plays, by its state; a pane in neither state 2 nor 3 is left alone.
// Device sessions go through a posted stop, a local file is ended here directly.
void CPlaybackHandle::ClosePane(int pane)
{
    CPlayWndInfo *p = PaneRecord(pane);
    if (!p)
        return;
    if (p->state == 2) {
        if (p->byTime)
            StopPlayback(p->sessionKey, 0, false);
        else
            PlayNextFile(p->sessionKey, true, -1, 0, false);
    } else if (p->state == 3) {
        if (CDecodeChannel *channel = Channel(pane)) {
            // The recording is ended while the channel still plays, then play stops, and the file
            // is closed last.
            if (p->recording) {
                channel->StopRecord(0);
                p->recording = 0;
            }
            channel->StopPlay(0, 0);
            channel->CloseFile(0);
        }
        ResetWithLinked(p);
    }
}

void CPlaybackHandle::CloseAll()
{
    for (int i = 0; i < 4; ++i)
        ClosePane(i);
    // From here SeekByTime again acts on a single session instead of the panes together.
    m_synchronised = false;
}

// Plays one file of the request without posting anything. NewSession draws a key and registers the
// list; when it is false the key must already be registered, which is how OnFileEnd and
// OnStopResult carry on a session. The request is a copy, so the caller does not see the new key.
bool CPlaybackHandle::PlayLocalFile(Series_Play_Info_t request)
{
    CPlayWndInfo *p = PaneRecord(request.WndNo);
    if (!p)
        return false;
    if (request.NewSession) {
        request.SessionKey = int(CAppContext::GetInstance()->NewSequenceId());
        request.NewSession = false;
        Registry()->SetPlayInfo(request.SessionKey, &request);
    }
    ClosePane(request.WndNo);
    // Checked after ClosePane, so a bad index still leaves the pane closed.
    if (request.FileIndex < 0 || size_t(request.FileIndex) >= request.Files.size())
        return false;
    const RecordRow &row = request.Files[size_t(request.FileIndex)];
    CDecodeChannel *channel = Channel(request.WndNo);
    bool started = false;
    if (channel && channel->OpenFile(0, 0, row.szFileName)) {
        Registry()->SetPlayPort(request.SessionKey, channel->GetPlayFac());
        void *window = reinterpret_cast<void *>(p->nativeWindow);
        channel->AddDisplay(p->owner, window);
        started = channel->StartPlay(window);
        // The pane is marked as playing just when the start worked; otherwise it stays as
        // ClosePane left it.
        if (started) {
            channel->SetFileEndCallback(0, &CPlaybackHandle::FileEndCallback, this);
            p->soundOn = 1;
            p->state = 3;
            p->sessionKey = request.SessionKey;
            p->playState = 1;
            p->toolFlag = 1;
        }
    }
    EmitActive(request.WndNo);
    return started;
}

// The slot is called by name, so OnFileEnd has to stay invokable with one int argument, or the
// call fails at run time and not at compile time.
void CPlaybackHandle::FileEndCallback(int port, void *user)
{
    // On the play library's thread: the pane records, registry entries and decode channel belong to the GUI
    // thread, so the end is handled there.
    if (auto *handle = static_cast<CPlaybackHandle *>(user))
        QMetaObject::invokeMethod(handle, "OnFileEnd", Qt::QueuedConnection, Q_ARG(int, port));
}

void CPlaybackHandle::OnFileEnd(int port)
{
    const int pane = port - kPlaybackPortBase;
    CPlayWndInfo *p = PaneRecord(pane);
    // The call was queued, so the pane may have been closed or given a device session since the
    // file ended; then there is nothing to do.
    if (!p || p->state != 3)
        return;
    Series_Play_Info_t next;
    bool more = false;
    {
        auto access = Registry()->FindPlayInfo(p->sessionKey);
        if (!access)
            return;
        // The stored index moves on, and the entry is copied while it is held. In a list of three
        // files, index 1 becomes 2 and plays on; 2 becomes 3, more stays false and the pane is
        // just closed.
        access->FileIndex += 1;
        more = access->FileIndex >= 0 && size_t(access->FileIndex) < access->Files.size();
        if (more)
            next = *access;
    }
    // Read before ClosePane, which resets the linked pane together with this one.
    const int linked = LinkedNo(p);
    ClosePane(pane);
    if (m_dlg) {
        m_dlg->EmitResetWndBtnStatus(pane);
        m_dlg->EmitResetWndBtnStatus(linked);
    }
    if (more) {
        // Keeps the key, and with it the entry whose index was just advanced.
        next.NewSession = false;
        PlayLocalFile(next);
    }
}

void CPlaybackHandle::SeekPane(int pane, int position)
{
    CPlayWndInfo *p = PaneRecord(pane);
    if (!p)
        return;
    if (p->state == 2) {
        MdlMessage m = NewRequest(406, p->sessionKey, p->byTime ? 1 : 0);
        m.param[P_FLAG] = 1;
        m.param[P_VALUE] = position;
        m.param[P_PANE] = p->wndNo;
        m.param[P_LINKED] = LinkedNo(p);
        Post(m);
    } else if (p->state == 3) {
        // Position counts in thousandths here: 250 becomes 0.25 of the file. A device session gets
        // the number unchanged in its request.
        if (CDecodeChannel *channel = Channel(PrimaryNo(p)))
            channel->SetPlayPos(0, float(position / 1000.0));
    }
}

// After a synchronised start, all panes in state 2 that have a timed entry are moved to the given
// start time, and the result tells whether at least one request was posted. Otherwise one request
// goes out for the given session.
bool CPlaybackHandle::SeekByTime(const TimePlaybackInfo &given)
{
    bool posted = false;
    if (m_synchronised) {
        for (int i = 0; i < 4; ++i) {
            CPlayWndInfo *p = PaneRecord(i);
            if (!p || p->state != 2)
                continue;
            {
                auto access = Registry()->GetTimePlayInfo(p->sessionKey);
                if (!access)
                    continue;
                // The request carries no time of its own, so the new start has to be in the
                // registry entry before the post. The block gives up the access first.
                access->PlayStart = given.PlayStart;
            }
            MdlMessage m = NewRequest(406, p->sessionKey, 1);
            m.param[P_FLAG] = 1;
            Post(m);
            posted = true;
        }
        return posted;
    }
    MdlMessage m = NewRequest(406, given.SessionKey, 1);
    m.param[P_FLAG] = 1;
    Post(m);
    return true;
}

// Toggles between playing (playState 1) and paused (2). For a device session the state changes at
// once, without waiting for the answer; for a local file it changes only if the channel accepted
// the pause. A linked pane takes over the result.
void CPlaybackHandle::PausePane(int pane)
{
    CPlayWndInfo *p = PaneRecord(pane);
    if (!p)
        return;
    if (p->state == 2) {
        MdlMessage m = NewRequest(405, p->sessionKey, p->byTime ? 1 : 0);
        m.param[P_PANE] = p->wndNo;
        m.param[P_LINKED] = LinkedNo(p);
        if (p->playState == 2) {
            m.param[P_FLAG] = 0;
            p->playState = 1;
        } else {
            m.param[P_FLAG] = 1;
            p->playState = 2;
        }
        if (p->LinkedPane)
            p->LinkedPane->CopyState(*p);
        Post(m);
    } else if (p->state == 3) {
        CDecodeChannel *channel = Channel(PrimaryNo(p));
        const bool pause = p->playState == 1;
        if (channel && channel->Pause(0, pause)) {
            p->playState = pause ? 2 : 1;
            if (p->LinkedPane)
                p->LinkedPane->CopyState(*p);
        }
    }
}

bool CPlaybackHandle::ChangeSpeed(int pane, bool faster)
{
    CPlayWndInfo *p = PaneRecord(pane);
    if (!p || (p->state != 2 && p->state != 3) || p->playState == 2)
        return false;
    // Compared for equality, so the speed must stay on the doubling steps. At 8192 a faster step
    // is refused, while a slower one gives 4096, which goes out as side 1, level 2.
    if (p->speed == (faster ? int(kMaxSpeed) : int(kMinSpeed)))
        return false;
    const int speed = faster ? p->speed * 2 : p->speed / 2;
    if (p->state == 2) {
        MdlMessage m = NewRequest(407, p->sessionKey, p->sessionKind);
        SpeedStep(speed, &m.param[P_SIDE], &m.param[P_VALUE]);
        Post(m);
    }
    // The local decoder is stepped as well, for device sessions and files alike; only the former
    // also need request 407.
    if (CDecodeChannel *channel = Channel(pane)) {
        if (faster)
            channel->PlayFast(0);
        else
            channel->PlaySlow(0);
    }
    p->speed = speed;
    if (p->LinkedPane)
        p->LinkedPane->speed = speed;
    return true;
}

bool CPlaybackHandle::PlayFaster(int pane)
{
    return ChangeSpeed(pane, true);
}

bool CPlaybackHandle::PlaySlower(int pane)
{
    return ChangeSpeed(pane, false);
}

bool CPlaybackHandle::SetSound(int pane, bool on)
{
    CPlayWndInfo *p = PaneRecord(pane);
    CDecodeChannel *channel = Channel(pane);
    const bool plays = p && (p->state == 2 || p->state == 3);
    if (!plays || !channel) {
        // Switching sound off works even when this pane plays nothing, though the result is still
        // false.
        if (!on)
            StopSoundAll();
        return false;
    }
    if (!on) {
        StopSoundAll();
        p->soundOn = 0;
        return true;
    }
    // A running voice talk keeps the speakers.
    if (CAppContext::GetInstance()->m_talkDeviceId.load() != 0)
        return false;
    // Placed after the talk check, so a refused request leaves the present sound alone, and before
    // PlaySound, so it cannot silence the sound just started.
    StopSoundAll();
    p->soundOn = 1;
    return channel->PlaySound(0);
}

void CPlaybackHandle::SetVolume(int pane, int level)
{
    CPlayWndInfo *p = PaneRecord(pane);
    if (!p || (p->state != 2 && p->state != 3))
        return;
    // Levels 0 to 10 are spread over 16 bits: level 10 gives 65530, just under the limit of 65535.
    if (CDecodeChannel *channel = Channel(pane))
        channel->SetVolume(0, level * 6553);
}

int CPlaybackHandle::GetVolume(int pane)
{
    CPlayWndInfo *p = PaneRecord(pane);
    CDecodeChannel *channel = Channel(pane);
    if (!p || (p->state != 2 && p->state != 3) || !channel)
        return 1;
    // The division rounds down because SetVolume multiplies by 6553, so one is added below 10.
    // Level 5 is 32765, which gives 4 and then 5. The result lies between 1 and 10; a pane that
    // does not play reports 1.
    const int v = (channel->GetVolume(0) & 0xffff) * 10 / 65535;
    return v < 10 ? v + 1 : 10;
}

bool CPlaybackHandle::CapturePicture(int pane, const char *path, int type)
{
    CPlayWndInfo *p = PaneRecord(pane);
    if (!p)
        return false;
    CDecodeChannel *channel = Channel(PrimaryNo(p));
    return channel && channel->CapturePicture(0, path, type);
}

bool CPlaybackHandle::SetLocalRecord(int pane, const char *path, int type, bool on)
{
    CPlayWndInfo *p = PaneRecord(pane);
    if (!p)
        return false;
    CDecodeChannel *channel = Channel(PrimaryNo(p));
    if (!channel)
        return false;
    if (on) {
        // ClosePane reads this flag to end the recording before it closes a local file.
        p->recording = 1;
        return channel->StartRecord(0, path, type);
    }
    p->recording = 0;
    return channel->StopRecord(0);
}

// Handles answers to starts and stops. Pause and speed need nothing here, as their pane fields
// were changed when the request was made.
int CPlaybackHandle::OnResponse(const MdlMessage &request, const MdlMessage &response)
{
    if (request.code == 403)
        OnStartResult(request, response);
    else if (request.code == 404)
        OnStopResult(request);
    return 0;
}

int CPlaybackHandle::OnNotification(const MdlMessage &)
{
    return 0;
}

// Downloads (kinds 2 and 3) are settled in the first branch and touch no pane. For playback, a
// failed start empties the pane and drops the registry entry; an entry already gone means the
// session has ended, and the answer is ignored.
void CPlaybackHandle::OnStartResult(const MdlMessage &request, const MdlMessage &response)
{
    const int key = request.param[P_KEY];
    const int kind = request.param[P_KIND];
    const int result = response.result;
    if (kind == 2 || kind == 3) {
        if (result == 0) {
            if (m_dlg)
                m_dlg->EmitFlushDownLoadStatus(key, 1, CInitLanguage::Translate("Playback.Down Loading"));
            return;
        }
        if (kind == 2)
            Registry()->RemovePlayInfo(key);
        else
            Registry()->RemoveTimePlayInfo(key);
        if (m_dlg) {
            // Result -10 is shown with its own message. Other negative results put the download
            // back to waiting, and a positive one changes no status.
            if (result == -10)
                m_dlg->EmitFlushDownLoadStatus(key, 4, ResultMessage(&response));
            else if (result < 0)
                m_dlg->EmitFlushDownLoadStatus(key, 0, CInitLanguage::Translate("Playback.Waiting"));
        }
        // The target path is the one PostDownloadStart placed in the request; strnlen keeps the
        // read inside the field.
        const QByteArray target(request.text1, int(strnlen(request.text1, sizeof request.text1)));
        if (!target.isEmpty())
            QFile::remove(QString::fromUtf8(target));
        return;
    }
    int pane = -1;
    if (kind == 1) {
        TimePlaybackInfo record;
        if (!Registry()->CopyTimePlayInfo(key, &record))
            return;
        CPlayWndInfo *p = PaneRecord(record.WndNo);
        if (!p)
            return;
        pane = record.WndNo;
        p->answered = 1;
        p->waiting = 0;
        if (result != 0) {
            // Only while the pane still belongs to this session: a newer one in the same pane is left alone.
            if (p->sessionKey == key) {
                --m_timeSessions;
                // Done while the link can still be followed, and only if the partner belongs to
                // the failed session too.
                if (p->LinkedPane && p->LinkedPane->sessionKey == key)
                    p->LinkedPane->ResetPane();
                p->ResetPane();
            }
            Registry()->RemoveTimePlayInfo(key);
        }
    } else if (kind == 0) {
        Series_Play_Info_t record;
        if (!Registry()->CopyPlayInfo(key, &record))
            return;
        CPlayWndInfo *p = PaneRecord(record.WndNo);
        if (!p)
            return;
        pane = record.WndNo;
        p->answered = 1;
        if (result != 0) {
            if (p->sessionKey == key) {
                if (p->LinkedPane && p->LinkedPane->sessionKey == key)
                    p->LinkedPane->ResetPane();
                p->ResetPane();
            }
            // Done even when the pane has moved on to another session, since the failed key will
            // not be played.
            Registry()->RemovePlayInfo(key);
        }
    } else {
        return;
    }
    EmitActive(pane);
}

// Runs when a stop is answered. The pane records were reset or reused long before, so the buttons
// are refreshed from the numbers the request carried; the linked one may be -1.
void CPlaybackHandle::OnStopResult(const MdlMessage &request)
{
    const int key = request.param[P_KEY];
    const int kind = request.param[P_KIND];
    const bool keepStopped = request.param[P_SIDE] != 0;
    const int nextKey = request.param[P_VALUE];
    if (kind == 0 || kind == 2) {
        if (kind == 0 && m_dlg) {
            m_dlg->EmitResetWndBtnStatus(request.param[P_PANE]);
            m_dlg->EmitResetWndBtnStatus(request.param[P_LINKED]);
        }
        // Kept when the flag is 0, as PlayNextFile then goes on with another file under the same
        // key.
        if (request.param[P_FLAG] != 0)
            Registry()->RemovePlayInfo(key);
    } else if (kind == 1 || kind == 3) {
        if (kind == 1 && m_dlg) {
            m_dlg->EmitResetWndBtnStatus(request.param[P_PANE]);
            m_dlg->EmitResetWndBtnStatus(request.param[P_LINKED]);
        }
        Registry()->RemoveTimePlayInfo(key);
    } else {
        return;
    }
    Series_Play_Info_t next;
    // The next session must be in the file registry under nextKey. It starts only now, after the
    // old stream's stop was answered, and NewSession is cleared so that it keeps that key.
    if (nextKey != 0 && !keepStopped && Registry()->CopyPlayInfo(nextKey, &next)) {
        next.NewSession = false;
        PlayLocalFile(next);
    }
}

// Type 4 is the one OnRecordFileDone gives to local recordings.
quint32 CPlaybackHandle::RecordTypeColor(int type)
{
    // Picture rows carry types 10-14 and other makes 255: they are painted as plain recordings.
    switch (type) {
    case 1: return 0xffff0000u;
    case 2: return 0xffffff00u;
    case 4: return 0xff0000ffu;
    default: return 0xff00ff00u;
    }
}

// Paints one cell for each second of the day; bar must hold TimeBarCells values. The cells are
// greyed first, and where rows overlap the later row's colour wins. Null rows leave the bar grey.
void CPlaybackHandle::FillTimeBar(quint32 *bar, const RecordRow *rows, int count, quint32 dayStart)
{
    if (!bar)
        return;
    const int cells = CPlayWndInfo::TimeBarCells;
    for (int i = 0; i < cells; ++i)
        bar[i] = 0xff808080u;
    for (int r = 0; rows && r < count; ++r) {
        const RecordRow &row = rows[r];
        const quint32 colour = RecordTypeColor(row.byRecordType);
        // The searched day's midnight; without one, that of the row's start.
        qint64 day = dayStart;
        if (!day) {
            const QDateTime start = QDateTime::fromSecsSinceEpoch(row.nStart, Qt::LocalTime);
            day = QDateTime(start.date(), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
        }
        const QDate date = QDateTime::fromSecsSinceEpoch(day, Qt::LocalTime).date();
        // Taken from the calendar and not as day + 86400, because a day on which the clocks change
        // lasts 23 or 25 hours.
        const qint64 nextDay = QDateTime(date.addDays(1), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
        // Rows that merely touch the day are left out, such as one ending exactly at its midnight.
        if (qint64(row.nEnd) <= day || qint64(row.nStart) >= nextDay)
            continue;
        // A row begun the day before starts at 00:00 of the searched day; one ending on a later day runs to its
        // last second.
        const int s = qint64(row.nStart) <= day
                          ? 0
                          : QDateTime::fromSecsSinceEpoch(row.nStart, Qt::LocalTime).time().msecsSinceStartOfDay() / 1000;
        const int e = qint64(row.nEnd) >= nextDay
                          ? cells - 1
                          : QDateTime::fromSecsSinceEpoch(row.nEnd, Qt::LocalTime).time().msecsSinceStartOfDay() / 1000;
        // The end is exclusive: a row from 01:00:00 to 01:30:00 fills cells 3600 to 5399. One
        // begun the day before and ending at 00:10:00 fills 0 to 599.
        for (int c = s; c < e && c < cells; ++c)
            bar[c] = colour;
    }
}
