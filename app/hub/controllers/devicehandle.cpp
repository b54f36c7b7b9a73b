/*
 * Carries out the interface's device, video, sound and PTZ commands by posting records, and keeps
 * the pane records in step with the answers that OnResponse receives. An open for a logged-out
 * device is parked behind a login, and OnLoginResult takes it back and runs OpenVideo again. Pane
 * records are shared and are read and changed under the pane mutex; records are built under it and
 * posted after it is released. A second mutex guards the per-channel books of unanswered opens,
 * unanswered closes and pauses after failed opens. These books must be written before the matching
 * record is posted, since its answer may come on another thread.
 */
#include "devicehandle.h"

#include "alarms/alarmvideodlg.h"
#include "core/appcontext.h"
#include "core/handletable.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "hub/commandpost.h"
#include "hub/hubdevice.h"
#include "hub/logindevicemdl.h"
#include "mainwindow/mainwidget.h"

#include "codepage.h"
#include "debugout.h"
#include <kovorecords.h>

#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

CDeviceHandle *s_instance = nullptr;

// The mutex is recursive, so code that already holds it may call a helper that takes it again on
// the same thread.
typedef std::lock_guard<std::recursive_mutex> PaneLock;

std::recursive_mutex &PaneMutex()
{
    return *CAppContext::GetInstance()->PaneMutex();
}

// The live state of a channel; a channel nobody opened reads as closed and answered.
ChannelStateValues ChannelState(int deviceId, int channel, bool *exists = nullptr)
{
    ChannelStateValues v{{0, 0, 0, 1}};
    const bool found = CDataManager::GetInstance()->GetChannelState(CDataManager::ChannelKey(deviceId, channel), &v);
    // Set again so that the result does not depend on what a failed lookup left in v. Value 0 is
    // the open flag, 1 the stream type and 3 the answered flag; exists lets a caller tell a
    // missing state from a closed one.
    if (!found)
        v = ChannelStateValues{{0, 0, 0, 1}};
    if (exists)
        *exists = found;
    return v;
}

// The PTZ run mode of a channel, -1 when none is stored.
int PtzRunMode(int deviceId, int channel)
{
    uint8_t state[16] = {};
    if (CDataManager::GetInstance()->GetPtzRunState(CDataManager::ChannelKey(deviceId, channel), state) != 0)
        return -1;
    // The mode is the first four bytes of the state, where CConfigureMdl::HandleAction writes it.
    qint32 mode = 0;
    std::memcpy(&mode, state, sizeof mode);
    return mode;
}

// A field that is filled to its width has no terminator, so the length is bounded by the width.
QString DeviceText(const char *field, size_t width)
{
    return QString::fromUtf8(field, int(qstrnlen(field, width)));
}

} // namespace

// Picks which of two sets of pictures and tree items a device gets.
bool CDeviceHandle::IsDeviceEntry(const DEVICE_INFO &device)
{
    return device.DevType == 2 || device.DevType == 3;
}

QString CDeviceHandle::DeviceLabel(const DEVICE_INFO &device)
{
    const QString name = DeviceText(device.DevName, sizeof device.DevName);
    return name.isEmpty() ? DeviceText(device.Adress, sizeof device.Adress) : name;
}

CDeviceHandle *CDeviceHandle::GetInstance()
{
    if (!s_instance)
        s_instance = new CDeviceHandle;
    return s_instance;
}

// Pointers from earlier GetInstance calls are dead after this, and the next call starts with empty
// books and no parked requests.
void CDeviceHandle::ReleaseInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

MdlMessage CDeviceHandle::NewRecord(int code, int kind, long deviceId)
{
    MdlMessage record = MdlZeroed();
    record.code = code;
    record.kind = kind;
    record.param[MDL_PARAM_DEVICE] = qint32(deviceId);
    return record;
}

// Kind 2 selects the alarm panes and every other kind the live panes. Callers test the result for
// null before using it.
CPlayWndInfo *CDeviceHandle::PaneOf(int pane, int displayKind)
{
    CAppContext *ctx = CAppContext::GetInstance();
    return displayKind == 2 ? ctx->GetAlarmPane(pane) : ctx->GetLivePane(pane);
}

qint32 CDeviceHandle::OwnerToken(const CPlayWndInfo &pane)
{
    // A pane widget keeps one token for the life of the program.
    return qint32(PointerToToken(pane.owner));
}

void CDeviceHandle::Post(const MdlMessage &record)
{
    // Every single-pane close is counted here, whichever method built it, and before it leaves: an
    // answer that overtook the count would find nothing to take away, and the channel would then
    // read as closing for good.
    if (record.code == 152) {
        std::lock_guard<std::mutex> lock(m_liveOpenMutex);
        ++m_closing[CDataManager::ChannelKey(record.param[MDL_PARAM_DEVICE], record.param[0])];
    }
    if (m_poster)
        m_poster(record);
    else
        CCommandPost::PostCommand(record);
}

// ---- Parked requests ----

int CDeviceHandle::ParkRequest(MdlMessage record)
{
    // The id returned goes into the login request's parkId, which is how the login's answer finds
    // the open again.
    return m_parked.Park(record);
}

// Returns 0 when the request was found.
int CDeviceHandle::TakeParkedRequest(int parkId, MdlMessage *out)
{
    return m_parked.Take(parkId, out);
}

int CDeviceHandle::ParkedCount() const
{
    return m_parked.Count();
}

bool CDeviceHandle::LiveOpenPending(const QByteArray &key) const
{
    std::lock_guard<std::mutex> lock(m_liveOpenMutex);
    return m_liveOpens.count(key) != 0;
}

// The device's loss count at this moment is kept with the open, so that LiveOpenAnswered can tell
// whether the login was lost in between. A second note for the same channel replaces the first.
void CDeviceHandle::NoteLiveOpen(const QByteArray &key, int deviceId)
{
    std::lock_guard<std::mutex> lock(m_liveOpenMutex);
    m_liveOpens[key] = m_losses[deviceId];
}

// The check and the entry happen under one lock, so of two callers wanting the same channel just
// one gets true. The winner's open counts as pending from here on and needs no NoteLiveOpen.
bool CDeviceHandle::ClaimLiveOpen(int deviceId, int channel)
{
    const QByteArray key = CDataManager::ChannelKey(deviceId, channel);
    std::lock_guard<std::mutex> lock(m_liveOpenMutex);
    if (m_liveOpens.count(key) != 0)
        return false;
    // A pause whose time has run out lets the open through but stays in the map, because its
    // length is what the next failure doubles.
    auto pause = m_openPauses.find(key);
    if (pause != m_openPauses.end()) {
        // A loss since the failure means a new login: what refused the stream may be gone with the old one.
        if (pause->second.losses != m_losses[deviceId])
            m_openPauses.erase(pause);
        else if (std::chrono::steady_clock::now() < pause->second.until)
            return false;
    }
    m_liveOpens.emplace(key, m_losses[deviceId]);
    return true;
}

// The pause doubles with each failure under the same login: if the first is 1000 ms, the next are
// 2000 and 4000, up to LastOpenPauseMs. A changed loss count starts again at the first length, and
// ms is 0 only in an entry just made. The length chosen is returned.
int CDeviceHandle::NoteLiveOpenFailed(const QByteArray &key, int deviceId)
{
    std::lock_guard<std::mutex> lock(m_liveOpenMutex);
    OpenPause &pause = m_openPauses[key];
    const int losses = m_losses[deviceId];
    if (pause.ms == 0 || pause.losses != losses)
        pause.ms = FirstOpenPauseMs;
    else
        pause.ms = std::min(pause.ms * 2, int(LastOpenPauseMs));
    pause.deviceId = deviceId;
    pause.losses = losses;
    pause.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause.ms);
    return pause.ms;
}

// Drops the length as well as the waiting time, so a later failure starts from the shortest pause
// again.
void CDeviceHandle::ForgetLiveOpenPause(const QByteArray &key)
{
    std::lock_guard<std::mutex> lock(m_liveOpenMutex);
    m_openPauses.erase(key);
}

// The entry's own deviceId is compared, since the map is keyed by channel. Erasing returns the
// next position, so the loop moves on in either case.
void CDeviceHandle::ForgetDevicePauses(int deviceId)
{
    std::lock_guard<std::mutex> lock(m_liveOpenMutex);
    for (auto it = m_openPauses.begin(); it != m_openPauses.end();)
        it = it->second.deviceId == deviceId ? m_openPauses.erase(it) : std::next(it);
}

// This method is const and cannot create a missing loss count, so an absent one is read as 0, the
// value the other methods get when they create it.
bool CDeviceHandle::LiveOpenPaused(const QByteArray &key, int deviceId) const
{
    std::lock_guard<std::mutex> lock(m_liveOpenMutex);
    const auto pause = m_openPauses.find(key);
    if (pause == m_openPauses.end())
        return false;
    const auto losses = m_losses.find(deviceId);
    return pause->second.losses == (losses == m_losses.end() ? 0 : losses->second) &&
           std::chrono::steady_clock::now() < pause->second.until;
}

// True means the device was lost after the open was posted, so the answer belongs to an old login:
// noted at 2 losses and answered at 3 gives true. False also covers an open that was never noted.
// The entry goes either way, which lets the next open through.
bool CDeviceHandle::LiveOpenAnswered(const QByteArray &key, int deviceId)
{
    std::lock_guard<std::mutex> lock(m_liveOpenMutex);
    auto it = m_liveOpens.find(key);
    if (it == m_liveOpens.end())
        return false;
    const auto losses = m_losses.find(deviceId);
    const bool lostSince = losses != m_losses.end() && losses->second != it->second;
    m_liveOpens.erase(it);
    return lostSince;
}

// Marks the pane as taken although nothing is open in it: state and playState read 1 as for a
// playing pane, and reconnecting alone tells the two apart. OpenVideo calls this with the pane
// mutex held.
void CDeviceHandle::WaitForReopen(CPlayWndInfo &pane, int deviceId, int channel, int streamType, int displayKind,
                                  bool audio)
{
    pane.deviceId = qint32(deviceId);
    pane.channel = channel;
    pane.streamType = streamType;
    pane.playState = 1;
    pane.state = 1;
    pane.DisplayKind = displayKind;
    pane.toolFlag = audio ? 1 : 0;
    pane.reconnecting = 1;
}

bool CDeviceHandle::CloseInFlight(const QByteArray &key) const
{
    std::lock_guard<std::mutex> lock(m_liveOpenMutex);
    return m_closing.count(key) != 0;
}

// An entry exists only while its count is above 0, which is why CloseInFlight need only look for
// the key. With two closes posted, the first answer leaves 1 and the channel still reads as
// closing.
void CDeviceHandle::CloseAnswered(const QByteArray &key)
{
    std::lock_guard<std::mutex> lock(m_liveOpenMutex);
    auto it = m_closing.find(key);
    if (it != m_closing.end() && --it->second <= 0)
        m_closing.erase(it);
}

// ---- Devices ----

void CDeviceHandle::LoginDevice(long deviceId)
{
    ForgetLoginRefusal(deviceId); // the user asked: the answer is told whatever was told before
    Post(NewRecord(202, MDL_KIND_REQUEST, deviceId));
}

void CDeviceHandle::LogoutDevice(long deviceId)
{
    {
        DeviceRef device(CDataManager::GetInstance()->GetDevice(int(deviceId)));
        if (!device || device->LoginHandle == 0)
            return;
    }
    // With panes to close, a 154 goes out with word 0 set, and its successful answer posts the
    // logout (206). Without any there is nothing to wait for and the logout is posted here.
    if (!CloseDeviceVideos(deviceId, 1))
        Post(NewRecord(206, MDL_KIND_NOTIFY, deviceId));
    StopTalk(deviceId);
}

bool CDeviceHandle::ResetDevicePanes(long deviceId, bool emitReset)
{
    // Id 0 names no device and must not be matched against the panes.
    if (deviceId == 0)
        return false;
    CAppContext *ctx = CAppContext::GetInstance();
    std::vector<std::pair<int, int>> reset; // pane number, pane kind
    {
        PaneLock lock(PaneMutex());
        for (int i = 0; i < CAppContext::LivePaneCount; ++i) {
            CPlayWndInfo *p = ctx->GetLivePane(i);
            if (p && p->deviceId == deviceId) {
                p->ResetPane();
                reset.emplace_back(i, 0);
            }
        }
        for (int i = 0; i < CAppContext::AlarmPaneCount; ++i) {
            CPlayWndInfo *p = ctx->GetAlarmPane(i);
            if (p && p->deviceId == deviceId) {
                p->ResetPane();
                reset.emplace_back(i, 1);
            }
        }
    }
    // Redrawing starts after the pane lock is released, from the numbers gathered above; the
    // second number is 0 for a live pane and 1 for an alarm pane.
    if (emitReset)
        for (const auto &pane : reset)
            CMainWidget::EmitResetWnd(pane.first, pane.second);
    return !reset.empty();
}

// False means no pane showed the device and nothing was posted, so the caller must do any logout
// itself. The panes' records are cleared now, but their windows are redrawn when OnCloseAnswered
// gets the answer.
bool CDeviceHandle::CloseDeviceVideos(long deviceId, int logoutAfter)
{
    if (!ResetDevicePanes(deviceId, false))
        return false;
    MdlMessage close = NewRecord(154, MDL_KIND_REQUEST, deviceId);
    close.param[0] = logoutAfter ? 1 : 0;
    Post(close);
    return true;
}

// The windows are redrawn at once here. The caller supplies login handle and factory, and they sit
// in the same words of both records, so OnCloseAnswered can copy them from the 154 into the logout
// it posts.
void CDeviceHandle::CloseDeviceWindows(long deviceId, int loginHandle, int factory)
{
    MdlMessage record;
    if (ResetDevicePanes(deviceId, true)) {
        record = NewRecord(154, MDL_KIND_REQUEST, deviceId);
        record.param[0] = 1;
    } else {
        record = NewRecord(206, MDL_KIND_NOTIFY, deviceId);
    }
    record.param[7] = loginHandle;
    record.param[1] = factory;
    Post(record);
}

void CDeviceHandle::DeviceGone(long deviceId)
{
    Post(NewRecord(101, MDL_KIND_NOTIFY, deviceId));
}

// The refusal is forgotten first, so that the outcome of this device's next login is told even if
// it equals the last one.
void CDeviceHandle::AddDevice(long deviceId, bool justAdded)
{
    ForgetLoginRefusal(deviceId);
    MdlMessage record = NewRecord(203, MDL_KIND_NOTIFY, deviceId);
    record.param[MDL_PARAM_VALUE] = justAdded ? 1 : 0;
    Post(record);
}

void CDeviceHandle::DeleteDevice(long deviceId)
{
    ForgetLoginRefusal(deviceId);
    // A pane still waiting for the device (it never logged in, or its windows were closed before) waits no longer:
    // it goes empty, and the reconnect timer stops once nothing else waits.
    ResetDevicePanes(deviceId, true);
    ForgetDevicePauses(int(deviceId));
    ForgetWaitReason(int(deviceId));
    // Sent last, after the device's panes, pauses and wait reason have been cleared here.
    Post(NewRecord(204, MDL_KIND_NOTIFY, deviceId));
}

// Changed settings may change why a login fails, so the next refusal is told even when its words
// are the same.
void CDeviceHandle::UpdateDevice(long deviceId)
{
    ForgetLoginRefusal(deviceId);
    Post(NewRecord(205, MDL_KIND_NOTIFY, deviceId));
}

// ---- Video ----

void CDeviceHandle::OpenVideo(long deviceId, int channel, int streamType, int pane, int displayKind, int, int, int,
                              int)
{
    // Three questions are settled in turn: what the pane holds now, whether the device is logged
    // in, and whether the channel needs an open at all. OnLoginResult calls this again for a
    // parked open, so a pane already waiting for this very channel has to pass through unharmed.
    CPlayWndInfo *p = PaneOf(pane, displayKind);
    if (!p)
        return;
    bool showing = false;
    bool alreadyShown = false;
    bool waitingForIt = false;
    {
        PaneLock lock(PaneMutex());
        // The flags are worked out under one lock so that they describe the same moment. A pane
        // playing stream 0 of a channel that is asked for stream 1 is showing but not the same, so
        // it is closed and opened afresh.
        showing = p->state == 1;
        const bool same = showing && p->IsChannel(int(deviceId), channel) && p->streamType == streamType &&
                          p->DisplayKind == displayKind;
        alreadyShown = same && !p->reconnecting;
        waitingForIt = same && p->reconnecting;
    }
    // A pane that already shows (or is opening) exactly this keeps it: closing it first would leave it empty, as
    // the channel still reads open until the live module has taken the close. A pane waiting for exactly this has
    // nothing open and is opened as it stands (its reopen may be in flight); one waiting for another channel is
    // closed first.
    if (showing && !alreadyShown && !waitingForIt)
        CloseVideo(pane, displayKind);
    // The user's own open of a channel is not held back by the pause of earlier failed ones.
    if (displayKind == 1 && !waitingForIt)
        ForgetLiveOpenPause(CDataManager::ChannelKey(int(deviceId), channel));
    CMainWidget::EmitSetFunctionParam(pane, 0);
    if (alreadyShown)
        return;

    CDataManager *dm = CDataManager::GetInstance();
    DeviceRef device(dm->GetDevice(int(deviceId)));
    if (!device)
        return;
    if (displayKind != 2)
        CMainWidget::EmitLivePaneShows(pane, deviceId, channel);
    const int loginState = dm->GetLoginState(int(deviceId));

    // Built before the login check because this is also the record that gets parked. PaneAwaits
    // and OnLoginResult read the same words back: 0 channel, 1 stream type, 2 display kind, 8
    // pane.
    MdlMessage open = NewRecord(160, MDL_KIND_NOTIFY, deviceId);
    open.param[0] = channel;
    open.param[1] = streamType;
    open.param[2] = displayKind;
    open.param[8] = pane;
    {
        PaneLock lock(PaneMutex());
        open.param[4] = OwnerToken(*p);
        open.param[5] = qint32(PointerToToken(reinterpret_cast<const void *>(p->nativeWindow)));
    }

    if (device->LoginHandle == 0 || loginState != 2) {
        // A live pane of a device that is not logged in waits for the reconnect timer, whatever the login's answer.
        // It keeps its title and says why it waits.
        if (displayKind == 1) {
            const QString title = PaneTitle(*device.get(), int(deviceId), channel);
            {
                PaneLock lock(PaneMutex());
                // Channels count from 0, so with a DiskNum of 4 channels 0 to 3 get the flag and
                // channel 4 does not.
                WaitForReopen(*p, int(deviceId), channel, streamType, displayKind, channel < device->DiskNum);
                p->title = title;
            }
            CMainWidget::EmitSetWndTitle(pane, 0, title);
            CMainWidget::EmitSetWndMessage(pane, 0, WaitingForLoginMessage(int(deviceId)));
            CMainWidget::EmitStartReconnectTimer();
        }
        // Login state 3 means a login is already running, so no second one is posted. A device
        // that still has its handle but is not in state 2 is reconnecting and needs none either.
        if (device->LoginHandle == 0 && loginState != 3) {
            MdlMessage login = NewRecord(202, MDL_KIND_REQUEST, deviceId);
            // Word 0 marks a login that an open of kind 3 caused; OnLoginResult stays silent when
            // such a login fails.
            login.param[0] = displayKind == 3 ? 1 : 0;
            // The open is parked before the login is posted, so even the fastest answer finds it.
            login.parkId = ParkRequest(open);
            Post(login);
        }
        return; // else it waits for its reconnection, or a login is under way
    }

    const QByteArray key = CDataManager::ChannelKey(int(deviceId), channel);
    ChannelStateValues state = ChannelState(int(deviceId), channel);
    // A close this controller posted and the live module has not yet answered leaves the channel reading open:
    // the open queued behind it finds the channel closed, so it must be sent.
    const bool sameOpen = state.values[0] == 1 && state.values[1] == streamType && !CloseInFlight(key);
    // The live module writes a closed channel's state as all zeros, openAnswered included: only a live open this
    // controller posted and has not seen answered holds the next one back.
    const bool held = displayKind == 1 && state.values[3] != 1 && LiveOpenPending(key);
    // A channel open with stream 0 and asked for stream 0 again sends nothing, unless a close for
    // it is still unanswered. A first live open whose answer is outstanding holds back a second
    // one in the same way.
    const bool send = !sameOpen && !held;
    qCDebug(PaneLog, "bOpenSend:%d status:%d laseOpenBack:%d subType:%d", int(send), state.values[0], state.values[3],
           displayKind);
    if (!send)
        return;
    const QString title = PaneTitle(*device.get(), int(deviceId), channel);
    {
        PaneLock lock(PaneMutex());
        // The pane is filled in before the open is posted, so that whatever handles the answer
        // finds the pane already assigned to this channel. The reconnecting flag is left as it
        // was.
        p->deviceId = qint32(deviceId);
        p->channel = channel;
        p->streamType = streamType;
        p->playState = 1;
        p->state = 1;
        p->DisplayKind = displayKind;
        p->toolFlag = channel < device->DiskNum ? 1 : 0;
        // The channel's title from the open on: a pane whose open fails waits with it.
        p->title = title;
    }
    // The unanswered mark and the pending entry must both be in place before the open is posted.
    // Noted afterwards, an answer that came first would leave an entry behind that holds back the
    // channel's next open. Other display kinds are not tracked.
    if (displayKind == 1) {
        state.values[3] = 0;
        dm->SetChannelState(key, state);
        NoteLiveOpen(key, int(deviceId));
    }
    Post(open);
}

// The caller holds the pane mutex. The record is filled before ResetPane wipes the pane, since
// channel, pane number and display kind come back in the answer's request and are all
// OnCloseAnswered has to go by.
MdlMessage CDeviceHandle::TakeCloseRecord(CPlayWndInfo &pane)
{
    MdlMessage close = NewRecord(152, MDL_KIND_REQUEST, pane.deviceId);
    close.param[0] = pane.channel;
    close.param[1] = pane.wndNo;
    close.param[2] = pane.recording;
    close.param[3] = pane.DisplayKind;
    close.param[4] = OwnerToken(pane);
    pane.ResetPane();
    return close;
}

void CDeviceHandle::CloseVideo(int pane, int displayKind)
{
    CPlayWndInfo *p = PaneOf(pane, displayKind);
    if (!p)
        return;
    MdlMessage close;
    {
        PaneLock lock(PaneMutex());
        close = TakeCloseRecord(*p);
    }
    // Posted with the pane mutex released, because Post takes the live-open mutex and may run the
    // poster.
    Post(close);
}

void CDeviceHandle::CloseChannelWindows(long deviceId, int channel)
{
    if (deviceId == 0)
        return;
    CAppContext *ctx = CAppContext::GetInstance();
    // All matching panes are emptied under one lock, then one close is posted for each, so a
    // channel shown in three panes counts three closes in flight.
    std::vector<MdlMessage> closes;
    {
        PaneLock lock(PaneMutex());
        for (int i = 0; i < CAppContext::LivePaneCount; ++i) {
            CPlayWndInfo *p = ctx->GetLivePane(i);
            if (p && p->IsChannel(int(deviceId), channel))
                closes.push_back(TakeCloseRecord(*p));
        }
        for (int i = 0; i < CAppContext::AlarmPaneCount; ++i) {
            CPlayWndInfo *p = ctx->GetAlarmPane(i);
            if (p && p->IsChannel(int(deviceId), channel))
                closes.push_back(TakeCloseRecord(*p));
        }
    }
    for (const MdlMessage &close : closes)
        Post(close);
}

// ---- Talk, sound, colour, snapshots ----

void CDeviceHandle::StartTalk(long deviceId, int codecKind)
{
    MdlMessage talk = NewRecord(352, MDL_KIND_REQUEST, deviceId);
    talk.param[0] = codecKind;
    // Set before the request leaves, so a refusal handled in OnResponse clears it again and is not
    // overwritten.
    CAppContext::GetInstance()->m_talkDeviceId = int(deviceId);
    Post(talk);
}

void CDeviceHandle::StopTalk(long deviceId)
{
    CAppContext::GetInstance()->m_talkDeviceId = 0;
    Post(NewRecord(353, MDL_KIND_REQUEST, deviceId));
}

// True means that the request was posted, not that a picture was written. The pane must be
// playing; device, channel and kind are read under one lock so that they belong together.
bool CDeviceHandle::CapturePicture(int livePane, const QString &path, int pictureFormat)
{
    CPlayWndInfo *p = CAppContext::GetInstance()->GetLivePane(livePane);
    if (!p)
        return false;
    MdlMessage capture;
    {
        PaneLock lock(PaneMutex());
        if (p->playState != 1)
            return false;
        capture = NewRecord(162, MDL_KIND_NOTIFY, p->deviceId);
        capture.param[0] = p->channel;
        capture.param[2] = p->DisplayKind;
    }
    capture.param[7] = pictureFormat;
    capture.param[1] = 14;
    MdlSetText(capture.text1, platform::ToSystemCodePage(path));
    Post(capture);
    return true;
}

namespace {
// A notification about the channel a pane shows, with one value at byte 20.
MdlMessage PaneNotice(int code, const CPlayWndInfo &pane, int value)
{
    // The lock is held for the whole copy, so the device and the channel come from the same
    // assignment of the pane. Callers post the record once this has returned.
    PaneLock lock(PaneMutex());
    MdlMessage record = MdlZeroed();
    record.code = code;
    record.kind = MDL_KIND_NOTIFY;
    record.param[MDL_PARAM_DEVICE] = pane.deviceId;
    record.param[0] = pane.channel;
    record.param[1] = value;
    return record;
}
} // namespace

// Sends the pane's own soundFlag as the value, while SoundOff sends a fixed 1. As with the other
// sound calls, true says no more than that there was a pane and the notification was posted.
bool CDeviceHandle::SoundOn(CPlayWndInfo *pane)
{
    if (!pane)
        return false;
    int flag = 0;
    {
        PaneLock lock(PaneMutex());
        flag = pane->soundFlag;
    }
    Post(PaneNotice(163, *pane, flag));
    return true;
}

bool CDeviceHandle::SoundOff(CPlayWndInfo *pane)
{
    if (!pane)
        return false;
    Post(PaneNotice(164, *pane, 1));
    return true;
}

bool CDeviceHandle::SetVolume(CPlayWndInfo *pane, int level)
{
    if (!pane)
        return false;
    Post(PaneNotice(167, *pane, level));
    return true;
}

// The level is not returned here: the call just posts the question.
bool CDeviceHandle::GetVolume(CPlayWndInfo *pane)
{
    if (!pane)
        return false;
    Post(PaneNotice(168, *pane, 0));
    return true;
}

bool CDeviceHandle::SetVideoColor(int brightness, int contrast, int saturation, int hue)
{
    CAppContext *ctx = CAppContext::GetInstance();
    CPlayWndInfo *p = ctx->GetLivePane(ctx->m_activeLivePane.load());
    if (!p)
        return false;
    {
        PaneLock lock(PaneMutex());
        if (p->playState == 0)
            return false;
    }
    // Four values have to fit one notification: brightness and contrast use words 1 and 2,
    // saturation travels in parkId and hue in seqId. In a 165 those two fields are therefore no
    // park id or sequence id, and whoever handles it must read them as colours.
    MdlMessage color = PaneNotice(165, *p, brightness);
    color.param[2] = contrast;
    color.parkId = saturation;
    color.seqId = quint32(hue);
    Post(color);
    return true;
}

bool CDeviceHandle::GetVideoColor(CPlayWndInfo *pane)
{
    if (!pane)
        return false;
    {
        PaneLock lock(PaneMutex());
        if (pane->playState == 0)
            return false;
    }
    Post(PaneNotice(166, *pane, 0));
    return true;
}

// ---- PTZ ----

void CDeviceHandle::PtzControl(int code, int value, int speed)
{
    // Turns a control's code into one of three requests for the active live pane: 259 for
    // directions, 260 for codes 4 to 9 and 261 for actions. A code outside the branches below
    // sends nothing.
    CAppContext *ctx = CAppContext::GetInstance();
    const int active = ctx->m_activeLivePane.load();
    if (active < 0)
        return;
    CPlayWndInfo *p = ctx->GetLivePane(active);
    if (!p)
        return;
    int deviceId = 0;
    int channel = 0;
    {
        PaneLock lock(PaneMutex());
        if (p->state != 1)
            return;
        deviceId = p->deviceId;
        channel = p->channel;
    }
    // Speed 0 stands for "not given" and takes the speed set in the application context.
    if (speed == 0)
        speed = ctx->m_ptzSpeed.load();

    // These end up in the request as its code, word 1, word 2 and word 8, in that order.
    int posted = 0;
    int posCode = code;
    int word24 = 0;
    int word48 = 0;
    // With code 0, value 1 and speed 5 the record is a 259 with 0 in word 1, 5 in word 2 and 1 in
    // word 8, which CConfigureMdl::HandlePtz passes on as the stop flag.
    if ((code >= 0 && code <= 3) || (code >= 32 && code <= 35)) {
        posted = 259;
        word24 = speed;
        word48 = value;
    } else if (code >= 4 && code <= 9) {
        posted = 260;
        word24 = speed;
        word48 = value;
    } else if (code == 11) {
        // Going to a preset is a single action, so only a call with value 0 sends it and any other
        // value is dropped.
        if (value != 0)
            return;
        posted = 261;
        word24 = ctx->m_ptzPreset.load();
    } else if (code == 14) {
        // A value other than 0 stops the cruise, since the module reads word 8 as the stop flag.
        posted = 261;
        word24 = ctx->m_ptzCruise.load();
        word48 = value;
    } else if (code == 15 || code == 16) {
        // Two codes and an on/off value become two adapter codes with a number: code 16 with value
        // 1 gives 54 with 2 in word 2, and code 15 with value 0 gives 53 with 1.
        posted = 261;
        posCode = value != 0 ? 54 : 53;
        word24 = code == 15 ? 1 : 2;
    } else if (code == 40) {
        posted = 261;
        // One code works as a toggle: if the stored mode is 4 the action is running and 41 ends
        // it. The mode changes when the adapter has accepted the action, not when the request is
        // posted.
        posCode = PtzRunMode(deviceId, channel) == 4 ? 41 : 40;
    } else if (code >= 42 && code <= 45) {
        // Of these just 44 is a toggle, going out as 45 while the stored mode is 1. The others
        // pass unchanged.
        posted = 261;
        if (code == 44 && PtzRunMode(deviceId, channel) == 1)
            posCode = 45;
        word24 = 1;
    } else if ((code >= 46 && code <= 49) || code == 53 || code == 54) {
        // Here 48 is the toggle, replaced by 49 while the stored mode is 2.
        posted = 261;
        if (code == 48 && PtzRunMode(deviceId, channel) == 2)
            posCode = 49;
        word24 = 1;
    } else {
        return;
    }
    MdlMessage ptz = NewRecord(posted, MDL_KIND_REQUEST, deviceId);
    ptz.param[0] = channel;
    ptz.param[1] = posCode;
    ptz.param[2] = word24;
    ptz.param[8] = word48;
    qCDebug(SdkLog, "send------ptz\n");
    Post(ptz);
    qCDebug(SdkLog, "after send------ptz\n");
}

// ---- Answers ----

int CDeviceHandle::OnResponse(const MdlMessage &request, const MdlMessage &response)
{
    // Sorted by the request's code, so the handlers can rely on the words that were sent.
    switch (request.code) {
    case 152:
    case 153:
    case 154:
        OnCloseAnswered(request, response);
        break;
    case 156:
        OnExchangeAnswered(response);
        break;
    case 157:
    case 158:
        return OnRecordResponse(request, response);
    case 202:
        return OnLoginResult(request, response);
    case 352:
        // A refused talk gives up the device id that StartTalk had entered in advance.
        if (response.result != 0)
            CAppContext::GetInstance()->m_talkDeviceId = 0;
        break;
    default:
        break;
    }
    return 0;
}

void CDeviceHandle::ShowChannelClosed(long deviceId, int channel)
{
    DeviceRef device(CDataManager::GetInstance()->GetDevice(int(deviceId)));
    if (!device)
        return;
    // The tree picture changes only if the channel really reads closed, because another pane may
    // still hold it open. A channel without any stored state counts as closed.
    bool exists = false;
    const ChannelStateValues state = ChannelState(int(deviceId), channel, &exists);
    if (exists && state.values[0] != 0)
        return;
    if (IsDeviceEntry(*device.get()))
        CMainWidget::EmitSetChannelImage(device->GetTreeItem(), channel, 0, true, false);
    else
        CMainWidget::EmitSetChannelImage(device->GetTreeItem(), channel, 1, false, false);
}

// Takes the answers to three closes: 152 for one pane, 153 for one channel and 154 for a whole
// device. The first redraws the pane it names; the other two redraw every live pane that is empty
// by now.
void CDeviceHandle::OnCloseAnswered(const MdlMessage &request, const MdlMessage &response)
{
    CAppContext *ctx = CAppContext::GetInstance();
    const int deviceId = request.param[MDL_PARAM_DEVICE];
    if (request.code == 152) {
        const int pane = request.param[1];
        // Taken off the count whatever the result was: a failed close that stayed counted would
        // make the channel read as closing for good, and OpenVideo would no longer recognise it as
        // open.
        CloseAnswered(CDataManager::ChannelKey(deviceId, request.param[0]));
        ShowChannelClosed(deviceId, request.param[0]);
        if (request.param[3] == 2) {
            if (ctx->GetAlarmPane(pane))
                CMainWidget::EmitResetWnd(pane, 1);
        } else if (ctx->GetLivePane(pane)) {
            CMainWidget::EmitResetWnd(pane, 0);
            // The pane may wait already for the channel opened after this close, with nothing more to come before
            // its device logs in: what the reset took from it is told again.
            TellWaitingPane(pane);
        }
        return;
    }
    if (request.code == 153)
        ShowChannelClosed(deviceId, request.param[0]);
    else if (response.result != 0)
        return; // a failed close-all logs nothing out
    // Chosen by the present state and not by what was closed, so a pane that has been given
    // another channel in the meantime reads 1 and keeps its window.
    std::vector<int> empty;
    {
        PaneLock lock(PaneMutex());
        for (int i = 0; i < CAppContext::LivePaneCount; ++i) {
            CPlayWndInfo *p = ctx->GetLivePane(i);
            if (p && p->state == 0)
                empty.push_back(i);
        }
    }
    for (int pane : empty)
        CMainWidget::EmitResetWnd(pane, 0);
    // The logout waited for this answer so that streams close before the login goes. Words 7 and 1
    // carry the login handle and factory from CloseDeviceWindows and are 0 when CloseDeviceVideos
    // sent the request.
    if (request.code == 154 && request.param[0] != 0) {
        MdlMessage logout = NewRecord(206, MDL_KIND_NOTIFY, deviceId);
        logout.param[7] = request.param[7];
        logout.param[1] = request.param[1];
        Post(logout);
    }
}

void CDeviceHandle::OnExchangeAnswered(const MdlMessage &response)
{
    CAppContext *ctx = CAppContext::GetInstance();
    CPlayWndInfo *a = ctx->GetLivePane(response.param[7]);
    CPlayWndInfo *b = ctx->GetLivePane(response.param[6]);
    if (!a || !b)
        return;
    bool aEmpty = false;
    bool bEmpty = false;
    QString aTitle;
    QString bTitle;
    {
        PaneLock lock(PaneMutex());
        // Emptiness is noted before the swap and the titles after it. If a was empty and b
        // playing, the emptiness now sits in b, so aEmpty makes b's window reset further down.
        aEmpty = a->playState == 0;
        bEmpty = b->playState == 0;
        CPlayWndInfo swap(0);
        swap.CopyState(*a);
        a->CopyState(*b);
        b->CopyState(swap);
        aTitle = a->title;
        bTitle = b->title;
    }
    // What the live page shows of each pane (a waiting pane's words) and the layout remembered from the last run
    // follow the records, before the resets below judge the panes by them.
    CMainWidget::EmitPanesExchanged(a->wndNo, b->wndNo);
    if (aEmpty)
        CMainWidget::EmitResetWnd(b->wndNo, 0);
    if (bEmpty)
        CMainWidget::EmitResetWnd(a->wndNo, 0);
    CMainWidget::EmitSetActiveWnd(a->wndNo);
    CMainWidget::EmitSetWndTitle(b->wndNo, 0, bTitle);
    CMainWidget::EmitSetWndTitle(a->wndNo, 0, aTitle);
}

namespace {

// The notice's words for a refused login: the reason when the adapter gave one.
QString LoginRefusalKey(int loginError)
{
    // An error without words of its own gets the general text. The returned key also serves
    // NoteLoginRefusal as the identity of the reason.
    switch (loginError) {
    case KOVO_LOGIN_ERROR_PASSWORD: return QStringLiteral("Tip.Login error:Wrong user name or password");
    case KOVO_LOGIN_ERROR_NO_ANSWER: return QStringLiteral("Tip.Login error:No answer");
    case KOVO_LOGIN_ERROR_BUSY: return QStringLiteral("Tip.Login error:Busy");
    case KOVO_LOGIN_ERROR_UNREACHABLE: return QStringLiteral("Tip.Login error:Unreachable");
    default: return QStringLiteral("Tip.Login error");
    }
}

} // namespace

void CDeviceHandle::ForgetLoginRefusal(long deviceId)
{
    std::lock_guard<std::mutex> lock(m_refusalMutex);
    m_refusalsTold.erase(int(deviceId));
}

// Keeps repeated automatic logins from filling the log. After "Busy" was told, another "Busy"
// returns false; "No answer" returns true and replaces it, so a later "Busy" is told again.
bool CDeviceHandle::NoteLoginRefusal(int deviceId, const QString &key)
{
    std::lock_guard<std::mutex> lock(m_refusalMutex);
    QString &told = m_refusalsTold[deviceId];
    if (told == key)
        return false;
    told = key;
    return true;
}

void CDeviceHandle::TellLogin(int deviceId, bool loggedIn, int loginError)
{
    // The label is built in its own block so that the device reference ends before the log entry
    // is made. A device deleted in the meantime is not reported.
    QString label;
    {
        DeviceRef device(CDataManager::GetInstance()->GetDevice(deviceId));
        if (!device)
            return;
        label = CInitLanguage::Translate(QStringLiteral("Oper.Device")) +
                CInitLanguage::Translate(QStringLiteral("[%1]")).arg(DeviceLabel(*device.get()));
    }
    QString key = QStringLiteral("Tip.Login success");
    if (loggedIn) {
        // After a success the next refusal is news again, even with the same reason as before.
        ForgetLoginRefusal(deviceId);
    } else {
        key = LoginRefusalKey(loginError);
        if (!NoteLoginRefusal(deviceId, key))
            return;
    }
    // This record is never posted; it serves as the log entry itself, with the success flag, the
    // time in seconds and the translated text.
    MdlMessage entry = NewRecord(0, MDL_KIND_NOTIFY, 0);
    entry.param[1] = 10;
    entry.param[CMainWidget::OperateSuccessWord] = loggedIn ? 1 : 0;
    entry.param[7] = qint32(QDateTime::currentSecsSinceEpoch());
    MdlSetText(entry.text1, (label + CInitLanguage::Translate(key)).toUtf8());
    CMainWidget::InsertOperateInfo(entry);
}

// Every result is offered to the log, but just -2 is a refusal with a reason that panes can show.
// The panes are told again only when NoteWaitReason returns true.
int CDeviceHandle::OnQueueLogin(const MdlMessage &record)
{
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    const int result = record.param[0];
    TellLogin(deviceId, result == 0, record.param[CLoginDeviceMdl::LoginErrorWord]);
    if (result == 0)
        ForgetWaitReason(deviceId);
    else if (result == -2 && NoteWaitReason(deviceId, record.param[CLoginDeviceMdl::LoginErrorWord]))
        TellWaitingPanes(deviceId);
    return 0;
}

// Compares the parked open with the pane as it is now. Everything must match, stream type
// included: a pane that was closed, reassigned or switched to another stream while the login ran
// gives false.
bool CDeviceHandle::PaneAwaits(const MdlMessage &open)
{
    CPlayWndInfo *p = PaneOf(open.param[8], open.param[2]);
    if (!p)
        return false;
    PaneLock lock(PaneMutex());
    return p->state == 1 && p->reconnecting && p->DisplayKind == open.param[2] &&
           p->IsChannel(open.param[MDL_PARAM_DEVICE], open.param[0]) && p->streamType == open.param[1];
}

// Result 0 is a login made now, 1 a device that was logged in already, and the rest are failures.
// The device's tree items, the log and the waiting panes are served first; the parked open comes
// last, when the interface already knows the device as logged in.
int CDeviceHandle::OnLoginResult(const MdlMessage &request, const MdlMessage &response)
{
    CDataManager *dm = CDataManager::GetInstance();
    const int deviceId = request.param[MDL_PARAM_DEVICE];
    bool refused = false;
    {
        DeviceRef device(dm->GetDevice(deviceId));
        if (device) {
            if (response.result == 0) {
                const bool entry = IsDeviceEntry(*device.get());
                // The alarm outputs are passed on for DevFac 3; other devices get 0 and so none
                // from here.
                CMainWidget::EmitCreateDevChannelItem(device->GetTreeItem(), deviceId, device->TotalChannel,
                                                      device->DevFac == 3 ? device->AlarmOutChannel : 0, entry);
                CMainWidget::EmitSetDevImage(device->GetTreeItem(), 0, entry);
                CMainWidget::EmitInsertDeviceToPlaybackDlg(deviceId, 0);
                CMainWidget::OnDeviceLogined(deviceId);
            } else {
                // A login started by a monitor plan's open is not told when it fails.
                refused = response.result != 1 && device->LoginHandle == 0 && request.param[0] != 1;
            }
        }
    }
    // Only a login this request made is told: "already logged in" was told when that login was made.
    if (response.result == 0)
        TellLogin(deviceId, true, KOVO_LOGIN_ERROR_UNKNOWN);
    else if (refused)
        TellLogin(deviceId, false, response.param[CLoginDeviceMdl::LoginErrorWord]);
    // Its panes say why they wait; a login failed for want of the device or its adapter tells nothing new.
    if (response.result == 0 || response.result == 1)
        ForgetWaitReason(deviceId);
    else if (response.result == -2 && NoteWaitReason(deviceId, response.param[CLoginDeviceMdl::LoginErrorWord]))
        TellWaitingPanes(deviceId);

    MdlMessage parked;
    // Taken out before the result is examined, so that a failed login does not leave its open
    // parked. A login that had nothing parked ends here.
    if (TakeParkedRequest(request.parkId, &parked) != 0)
        return 0;
    if ((response.result != 0 && response.result != 1) || parked.code != 160)
        return 0;
    // The display kind decides who continues: live panes (1) and kind 3 go back through OpenVideo,
    // alarm windows (2) through their dialog.
    const int kind = parked.param[2];
    if (kind == 1 && !PaneAwaits(parked)) {
        // The user closed the pane (or gave it another channel) while the login was under way.
        return 0;
    }
    if (kind == 1 || kind == 3) {
        // This second pass finds the device logged in and, for a live pane, the wait for this same
        // channel, so nothing is closed and the open goes out.
        OpenVideo(parked.param[MDL_PARAM_DEVICE], parked.param[0], parked.param[1], parked.param[8], kind);
    } else if (kind == 2) {
        // Without an alarm dialog the open is dropped. Words 9, 7 and 3 and the text hold what the
        // dialog needs beyond the usual open words.
        if (CAlarmVideoDlg *dialog = CMainWidget::AlarmVideoDlg())
            dialog->OpenLinkChannel(parked.param[MDL_PARAM_DEVICE], parked.param[0], parked.param[9],
                                    parked.param[8], parked.param[7] != 0,
                                    QString::fromUtf8(MdlText(parked.text1)), parked.param[3]);
    }
    return 0;
}
