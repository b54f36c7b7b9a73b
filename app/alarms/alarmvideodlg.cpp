/*
 * Shows the cameras linked to an alarm in a grid of panes and closes each one when its stay time
 * has run out. A job's policies are walked one by one: a pane already showing the wanted camera is
 * refreshed, another is closed and reopened, at once when the camera is logged in or after a login
 * otherwise. The pane records belong to the application context and are guarded by its pane mutex,
 * while m_holds, guarded by m_callMutex, remembers which job and call each pane serves. Command
 * records are built under the pane lock where they need pane data, but posted after it is
 * released.
 */
#include "alarmvideodlg.h"

#include "core/handletable.h"
#include "core/hookslot.h"
#include "core/initlanguage.h"
#include "core/utility.h"
#include "data/alarmlinkpolicy.h"
#include "data/alarmtypelink.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "data/recordindexdb.h"
#include "hub/commandpost.h"
#include "hub/hubdevice.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "debugout.h"

#include <panegrid.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSound>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

const int kAlarmPanes = CAppContext::AlarmPaneCount;
// Stamped on a pane's record when it is opened here. The timer and the destructor close only panes
// that carry it.
const int kAlarmDisplayKind = 2;

// Replaceable hooks. Each user takes a local copy with Get and falls back to the real service when
// the copy is empty, so setting an empty function restores the normal behaviour.
HookSlot<CAlarmVideoDlg::Poster> g_poster;
HookSlot<CAlarmVideoDlg::SoundPlayer> g_soundPlayer;
HookSlot<std::function<void(bool, bool)>> g_recycler;
HookSlot<CAlarmVideoDlg::Clock> g_clock;

using PaneLock = std::lock_guard<std::recursive_mutex>;

std::recursive_mutex &PaneMutex()
{
    return *CAppContext::GetInstance()->PaneMutex();
}

// Only types 0-3 have a key here. For other types the pane title ends after the colon: type 5 on a
// device named "Gate" gives "Gate:" without a bracketed type.
QString TypeKey(int alarmType)
{
    switch (alarmType) {
    case 0: return QStringLiteral("Alarm.AlarmSensor");
    case 1: return QStringLiteral("Alarm.Motion");
    case 2: return QStringLiteral("Alarm.Shelter");
    case 3: return QStringLiteral("Alarm.Lost");
    default: return QString();
    }
}

MdlMessage Record(int code, int kind, long deviceId, int channel)
{
    // Starts from a zeroed record, so a parameter the caller does not set goes out as 0.
    MdlMessage record = MdlZeroed();
    record.code = code;
    record.kind = kind;
    record.param[MDL_PARAM_CHANNEL] = channel;
    record.param[MDL_PARAM_DEVICE] = qint32(deviceId);
    return record;
}

// The 152 of an open alarm pane; resets the record. The caller holds the pane lock.
MdlMessage TakeCloseRecord(CPlayWndInfo &pane)
{
    MdlMessage close = Record(152, MDL_KIND_REQUEST, pane.deviceId, pane.channel);
    close.param[1] = pane.wndNo;
    close.param[2] = 0;
    close.param[3] = kAlarmDisplayKind;
    close.param[4] = qint32(PointerToToken(pane.owner));
    // Must come last: the close record above is filled from the fields that this resets.
    pane.ResetPane();
    return close;
}

} // namespace

CAlarmVideoDlg::CAlarmVideoDlg(QWidget *parent)
    : CTitleDialog(parent)
{
    setObjectName(QStringLiteral("CAlarmVideoDlg"));
    m_closeTimer = new QTimer(this);
    resize(768, 576);
    m_alarmGrid = new CPaneGrid(this, WND_TYPE_ALARM, kAlarmPanes);
    m_alarmGrid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_bodyLayout->addWidget(m_alarmGrid);
    m_alarmGrid->SetShowWndNo(kAlarmPanes);
    CAppContext *ctx = CAppContext::GetInstance();
    for (int i = 0; i < kAlarmPanes; ++i) {
        // A record already bound to a living pane (a second window, a test's own grid) keeps it.
        CPlayWndInfo *record = ctx->GetAlarmPane(i);
        if (record && record->owner)
            continue;
        // winId() makes Qt create the native window when the pane has none yet, so the record gets
        // a usable handle from the start.
        if (auto *pane = static_cast<QWidget *>(m_alarmGrid->GetHWND(i)))
            ctx->SetAlarmPaneWindow(pane, quintptr(pane->winId()), i);
    }
    connect(m_closeTimer, &QTimer::timeout, this, &CAlarmVideoDlg::slot_timerOut);
    connect(this, &CAlarmVideoDlg::sig_playSound, this, &CAlarmVideoDlg::slot_playSound);
    connect(CConfigureHandle::GetInstance(), &CConfigureHandle::linkWallResponse, this,
            &CAlarmVideoDlg::onLinkWallResponse);
    connect(m_alarmGrid, &CPaneGrid::sig_OnWndBtnClick, this, &CAlarmVideoDlg::slot_OnWndBtnClicked);
    // Stay times are whole seconds, so one tick a second closes a pane at most about a second late
    // while the event loop is running.
    m_closeTimer->start(1000);
}

CAlarmVideoDlg::~CAlarmVideoDlg()
{
    // After the shut-down has released the context, the panes are gone with it: nothing to close.
    CAppContext *ctx = CAppContext::PeekInstance();
    for (int i = 0; ctx && i < kAlarmPanes; ++i) {
        CPlayWndInfo *p = ctx->GetAlarmPane(i);
        if (!p)
            continue;
        MdlMessage close;
        bool open = false;
        {
            PaneLock lock(*ctx->PaneMutex());
            // An open not yet answered goes too: its stream would be drawn into a pane that no longer exists.
            open = p->state == 1 && p->DisplayKind == kAlarmDisplayKind;
            if (open)
                close = TakeCloseRecord(*p);
        }
        if (open)
            Post(close);
        // The record must not keep a widget that goes with the grid.
        PaneLock lock(*ctx->PaneMutex());
        // Compares with this grid's own widget, so a record that was bound to another window keeps
        // its binding.
        if (p->owner && p->owner == m_alarmGrid->GetHWND(i))
            ctx->SetAlarmPaneWindow(nullptr, 0, i);
    }
    delete m_alarmGrid;
    // The slots test this pointer before they touch the grid.
    m_alarmGrid = nullptr;
    StopCloseTimer();
}

void CAlarmVideoDlg::SetPoster(Poster poster)
{
    g_poster.Set(std::move(poster));
}

void CAlarmVideoDlg::SetSoundPlayer(SoundPlayer player)
{
    g_soundPlayer.Set(std::move(player));
}

void CAlarmVideoDlg::SetRecycler(std::function<void(bool which, bool wait)> recycler)
{
    g_recycler.Set(std::move(recycler));
}

void CAlarmVideoDlg::SetClock(Clock clock)
{
    g_clock.Set(std::move(clock));
}

qint64 CAlarmVideoDlg::Now()
{
    // The time is in whole seconds, the same unit as openedAt and stayTime; a replacement clock
    // has to keep to it.
    const Clock clock = g_clock.Get();
    return clock ? clock() : QDateTime::currentSecsSinceEpoch();
}

void CAlarmVideoDlg::Post(const MdlMessage &record)
{
    const Poster poster = g_poster.Get();
    if (poster)
        poster(record);
    else
        CCommandPost::PostCommand(record);
}

void CAlarmVideoDlg::StopCloseTimer()
{
    if (m_closeTimer && m_closeTimer->isActive())
        m_closeTimer->stop();
}

// Takes the job by value, so its link stays alive while the inner overload works on the bare
// pointer. The panes must be opened before HoldJob runs, because it attaches the job only to panes
// that are already open on the right camera.
int CAlarmVideoDlg::OpenAlarmLinkVideo(AlarmLinkJob job)
{
    emit sig_linkJob(job.jobId);
    const int result = OpenAlarmLinkVideo(job.jobId, job.deviceId, job.channel, job.alarmType, job.link.get());
    // The job lives on only with the panes that show its cameras; else it ends here.
    if (result == 0)
        HoldJob(job);
    return result;
}

void CAlarmVideoDlg::HoldJob(const AlarmLinkJob &job)
{
    if (!job.link)
        return;
    // Declared before the locks, so it is destroyed after them and the last reference to an old
    // job is never released while a lock is held.
    std::vector<AlarmLinkJob> dropped;
    {
        CAppContext *ctx = CAppContext::GetInstance();
        PaneLock paneLock(PaneMutex());
        // Where both locks are needed, the pane lock is taken first, here and in
        // DropFinishedHolds. Taking them in the opposite order elsewhere could deadlock.
        std::lock_guard<std::mutex> lock(m_callMutex);
        for (const AlarmLinkPolicy &policy : job.link->Policies()) {
            CPlayWndInfo *pane = ctx->GetAlarmPane(policy.window);
            if (!pane || pane->state != 1 || !pane->IsChannel(policy.DevID, policy.Channel))
                continue;
            PaneHold &hold = m_holds[policy.window];
            // A job with several windows, or one handed in again, may already be held by this
            // pane. Only a job with a different link is moved out to be freed.
            if (hold.job.link != job.link)
                dropped.push_back(std::move(hold.job));
            hold.job = job;
            hold.deviceId = policy.DevID;
            hold.channelNo = policy.Channel;
        }
    }
    // Jobs no pane shows any more are freed here, outside the locks.
}

// Replaces the pane's whole hold, including the job it had; HoldJob adds the new job afterwards.
// The old hold ends up in next, which outlives the inner block, so it is destroyed after the mutex
// is released.
void CAlarmVideoDlg::HoldChannel(const LinkChannel &call, bool shown)
{
    if (call.pane < 0 || call.pane >= kAlarmPanes)
        return;
    PaneHold next;
    next.deviceId = int(call.deviceId);
    next.channelNo = call.channel;
    next.channel = call;
    next.hasChannel = true;
    next.shown = shown;
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        std::swap(m_holds[call.pane], next);
    }
}

void CAlarmVideoDlg::DropHold(int pane)
{
    if (pane < 0 || pane >= kAlarmPanes)
        return;
    // Declared before the lock guard on purpose: locals are destroyed in reverse order, so the
    // mutex is released first and the old job is freed after it.
    PaneHold gone;
    std::lock_guard<std::mutex> lock(m_callMutex);
    std::swap(m_holds[pane], gone);
}

// Clears the holds of panes that have closed or moved to another camera, whoever changed the pane
// record. The removed holds are collected in an array outside the locked block, so their jobs are
// freed without a lock.
void CAlarmVideoDlg::DropFinishedHolds()
{
    PaneHold gone[kAlarmPanes];
    {
        CAppContext *ctx = CAppContext::GetInstance();
        PaneLock paneLock(PaneMutex());
        std::lock_guard<std::mutex> lock(m_callMutex);
        for (int i = 0; i < kAlarmPanes; ++i) {
            PaneHold &hold = m_holds[i];
            // An open waiting for its login stays until the pane's next open or close.
            if (!hold.job.link && !hold.shown)
                continue;
            const CPlayWndInfo *pane = ctx->GetAlarmPane(i);
            if (!pane || pane->state != 1 || !pane->IsChannel(hold.deviceId, hold.channelNo))
                std::swap(hold, gone[i]);
        }
    }
}

// Returns -1 without sound or video when there is no link or the alarm's device is unknown, else
// 0, even if a single camera could not be opened. The caller holds the job only on 0.
int CAlarmVideoDlg::OpenAlarmLinkVideo(int, long deviceId, int, int alarmType, AlarmTypeLink *link)
{
    if (!link)
        return -1;
    DeviceRef source(CDataManager::GetInstance()->GetDevice(int(deviceId)));
    if (!source)
        return -1;
    const QString name = source->DevName[0]
                             ? CInitLanguage::Translate(QString::fromUtf8(source->DevName))
                             : CInitLanguage::Translate(QString::fromUtf8(source->Adress));
    // Sent as a signal, so that with Qt's automatic connection the sound is played in the dialog's
    // thread even when this runs in another one.
    if (link->Sound != 0)
        emit sig_playSound(alarmType);
    const QString key = TypeKey(alarmType);
    const QString typeText = key.isEmpty() ? QString() : QStringLiteral("[%1]").arg(CInitLanguage::Translate(key));
    const QString title = name + QLatin1Char(':') + typeText;
    const bool capture = link->Capture != 0;

    CAppContext *ctx = CAppContext::GetInstance();
    for (const AlarmLinkPolicy &policy : link->Policies()) {
        const int window = policy.window;
        // A policy whose window has no pane record skips the video, the preset and the title, but
        // its decoder is still bound below.
        if (CPlayWndInfo *pane = ctx->GetAlarmPane(window)) {
            bool reused = false;
            {
                // The reuse test and its refresh are one step against the open-result handler and the timer.
                PaneLock lock(PaneMutex());
                if (pane->state == 1 && pane->IsChannel(policy.DevID, policy.Channel)) {
                    qCDebug(AlarmLog, "The alarm wnd is open and is same with the one that you want to open");
                    // The stay time counts afresh from the new alarm. With a stay of 30, a pane
                    // opened at 100 and refreshed at 120 stays until 150 instead of 130.
                    pane->openedAt = qint32(Now());
                    pane->stayTime = policy.stayTime;
                    reused = true;
                }
            }
            if (reused) {
                // A reused pane sends no open record, which would have carried the capture flag,
                // so the picture is requested on its own.
                if (capture)
                    SnapPolicyChannel(policy, alarmType);
            } else {
                // OpenLinkChannel closes what the pane shows first.
                OpenPolicyChannel(policy, window, capture, QString(), alarmType);
            }
            if (policy.Prepoint != 0) {
                MdlMessage ptz = Record(261, MDL_KIND_REQUEST, policy.DevID, policy.Channel);
                ptz.param[1] = 11;
                ptz.param[2] = policy.Prepoint;
                Post(ptz);
            }
            emit sig_setWndTitle(window, title);
        }
        if (policy.Decoder != 0)
            CConfigureHandle::GetInstance()->BindDecoderChannel(policy.DevID, policy.Channel, policy.Decoder,
                                                               policy.DecoderChanner);
    }
    return 0;
}

void CAlarmVideoDlg::OpenPolicyChannel(const AlarmLinkPolicy &policy, int pane, bool capture, const QString &text,
                                       int alarmType)
{
    // The value sent if AlarmTypeToPlayReason leaves the reason unchanged; SnapPolicyChannel
    // starts from 0 instead.
    int reason = 11;
    AlarmTypeToPlayReason(alarmType, reason, true);
    OpenLinkChannel(policy.DevID, policy.Channel, policy.stayTime, pane, capture, text, reason);
}

void CAlarmVideoDlg::SnapPolicyChannel(const AlarmLinkPolicy &policy, int alarmType)
{
    int reason = 0;
    AlarmTypeToPlayReason(alarmType, reason, true);
    MdlMessage snap = Record(162, MDL_KIND_NOTIFY, policy.DevID, policy.Channel);
    snap.param[1] = reason;
    snap.param[2] = kAlarmDisplayKind;
    Post(snap);
}

// Closes whatever the pane shows before it looks up the camera, so an unknown camera leaves the
// pane closed. Each path returns 0, so the result does not tell whether a stream was requested.
int CAlarmVideoDlg::OpenLinkChannel(long deviceId, int channel, int stayTime, int pane, bool capture,
                                    const QString &text, int reason)
{
    const LinkChannel call{deviceId, channel, stayTime, pane, capture, text, reason};
    CloseAlarmLinkVideoInside(pane);
    CPlayWndInfo *p = CAppContext::GetInstance()->GetAlarmPane(pane);
    if (!p)
        return 0;
    DeviceRef camera(CDataManager::GetInstance()->GetDevice(int(deviceId)));
    if (!camera)
        return 0;
    // A bIp of 3 or more selects stream type 2, a lower one type 1.
    const int streamType = camera->bIp >= 3 ? 2 : 1;

    MdlMessage open = Record(160, MDL_KIND_NOTIFY, deviceId, channel);
    open.param[1] = streamType;
    open.param[2] = kAlarmDisplayKind;
    open.param[3] = reason;
    open.param[7] = capture ? 1 : 0;
    open.param[8] = pane;

    // Already logged in: the pane is marked open before the request is posted, so a second alarm
    // for the same camera finds it and reuses it. openedAt is not set here, and the timer passes
    // over a pane while that is 0.
    if (camera->LoginHandle != 0) {
        {
            PaneLock lock(PaneMutex());
            open.param[4] = qint32(PointerToToken(p->owner));
            open.param[5] = qint32(PointerToToken(reinterpret_cast<const void *>(p->nativeWindow)));
            p->deviceId = qint32(deviceId);
            p->channel = channel;
            p->streamType = streamType;
            p->playState = 1;
            p->state = 1;
            p->DisplayKind = kAlarmDisplayKind;
            p->stayTime = stayTime;
        }
        HoldChannel(call, true);
        if (capture) {
            // The first flag, and no wait: the pane must not stall on the disk.
            const bool which = true;
            const bool wait = false;
            const std::function<void(bool, bool)> recycler = g_recycler.Get();
            if (recycler)
                recycler(which, wait);
            else
                CRecordIndexDB::GetInstance()->StartRecycle(which, wait);
        }
        Post(open);
        return 0;
    }

    // The open waits in the device controller's park table for the login's answer, which hands it back here.
    {
        PaneLock lock(PaneMutex());
        open.param[4] = qint32(PointerToToken(p->owner));
        open.param[5] = qint32(PointerToToken(reinterpret_cast<const void *>(p->nativeWindow)));
    }
    // The pane record is not marked open on this path, so the stay time has to travel inside the
    // parked request.
    open.param[9] = stayTime;
    if (!text.isNull())
        MdlSetText(open.text1, text.toUtf8());
    MdlMessage login = Record(202, MDL_KIND_REQUEST, deviceId, 0);
    // Parked before the login is posted, because the login carries the park id that leads its
    // answer back to the waiting open.
    login.parkId = CDeviceHandle::GetInstance()->ParkRequest(open);
    HoldChannel(call, false);
    Post(login);
    return 0;
}

int CAlarmVideoDlg::CloseAlarmLinkVideoInside(int pane)
{
    CPlayWndInfo *p = CAppContext::GetInstance()->GetAlarmPane(pane);
    if (!p)
        return 0;
    MdlMessage close;
    {
        PaneLock lock(PaneMutex());
        // A pane that is not open is left alone and nothing is posted. Its hold stays too, which
        // matters for an open still waiting for its login.
        if (p->state != 1)
            return 0;
        close = TakeCloseRecord(*p);
    }
    DropHold(pane);
    Post(close);
    qCDebug(AlarmLog, "CAlarmVideoDlg::CloseAlarmLinkVideoInside  %d", pane);
    return 0;
}

// Collects the expired panes under the lock and posts their closes after it, so that posting never
// delays other users of the pane records.
void CAlarmVideoDlg::slot_timerOut()
{
    const qint64 now = Now();
    CAppContext *ctx = CAppContext::GetInstance();
    QList<MdlMessage> closes;
    {
        // Each test and its close are one step against the result loop's updates.
        PaneLock lock(PaneMutex());
        for (int i = 0; i < kAlarmPanes; ++i) {
            CPlayWndInfo *p = ctx->GetAlarmPane(i);
            if (!p || p->DisplayKind != kAlarmDisplayKind || p->openedAt == 0 || p->state != 1)
                continue;
            // An open time ahead of now (the clock was set back) counts as just opened, so the pane gets its whole
            // stay time rather than closing at once.
            const qint64 elapsed = now - qint64(p->openedAt);
            if (elapsed < 0)
                p->openedAt = qint32(now);
            else if (elapsed > qint64(quint32(p->stayTime)))
                closes.append(TakeCloseRecord(*p));
        }
    }
    for (const MdlMessage &close : closes) {
        Post(close);
        qCDebug(AlarmLog, "CAlarmVideoDlg::CloseAlarmLinkVideoInside  %d", close.param[1]);
    }
    // The loop above only resets pane records. This call then releases their holds, along with
    // those of panes that were reset elsewhere since the last tick.
    DropFinishedHolds();
}

void CAlarmVideoDlg::slot_setActiveWnd(int pane)
{
    if (m_alarmGrid)
        m_alarmGrid->SetActiveWnd(pane);
}

// Forgets the stored message and title along with the grid's own state, then lets go of jobs whose
// pane no longer shows their camera.
void CAlarmVideoDlg::slot_resetWnd(int pane)
{
    m_messages.remove(pane);
    m_titles.remove(pane);
    if (m_alarmGrid && pane >= 0 && pane < kAlarmPanes)
        m_alarmGrid->ResetWnd(pane);
    DropFinishedHolds();
}

void CAlarmVideoDlg::slot_SetMessage(int pane, int kind, const QString &text)
{
    // Kinds other than 1 are ignored, as are pane numbers outside the grid; slot_SetWindTitle
    // applies the same test.
    if (kind != 1 || pane < 0 || pane >= kAlarmPanes)
        return;
    m_messages.insert(pane, text);
    if (m_alarmGrid)
        m_alarmGrid->SetMessage(pane, text);
}

void CAlarmVideoDlg::slot_SetWindTitle(int pane, int kind, const QString &text)
{
    if (kind != 1 || pane < 0 || pane >= kAlarmPanes)
        return;
    m_titles.insert(pane, text);
    if (m_alarmGrid)
        m_alarmGrid->SetTitle(pane, text);
}

void CAlarmVideoDlg::slot_OnWndBtnClicked(int pane, Btn_type_EX button)
{
    if (button == BTN_STOP)
        CloseAlarmLinkVideoInside(pane);
}

QString CAlarmVideoDlg::AlarmSoundPath()
{
    QDir dir(QCoreApplication::applicationDirPath());
    // cd fails when the directory does not exist. The base is then empty and the path becomes
    // "/sound/alarmsound.wav".
    const QString base = dir.cd(QStringLiteral("../Resources")) ? dir.absolutePath() : QString();
    return base + QStringLiteral("/sound/alarmsound.wav");
}

// The alarm type is not used: every type plays the same file.
void CAlarmVideoDlg::slot_playSound(int)
{
    const SoundPlayer player = g_soundPlayer.Get();
    const QString path = AlarmSoundPath();
    if (player)
        player(path);
    else
        QSound::play(path);
}

void CAlarmVideoDlg::onLinkWallResponse(bool ok)
{
    qCDebug(AlarmLog, "%s", ok ? "Link successfully" : "Link failed");
}

QList<AlarmLinkJob> CAlarmVideoDlg::LinkJobs() const
{
    QList<AlarmLinkJob> jobs;
    std::lock_guard<std::mutex> lock(m_callMutex);
    for (const PaneHold &hold : m_holds) {
        if (!hold.job.link)
            continue;
        // One job can hold several panes. It is compared by its link, so a job shown in panes 0
        // and 3 is listed once.
        const bool listed = std::any_of(jobs.begin(), jobs.end(),
                                        [&hold](const AlarmLinkJob &job) { return job.link == hold.job.link; });
        if (!listed)
            jobs.append(hold.job);
    }
    return jobs;
}

// Lists the calls in pane order, including those whose open is still waiting for a login.
QList<CAlarmVideoDlg::LinkChannel> CAlarmVideoDlg::LinkChannels() const
{
    QList<LinkChannel> calls;
    std::lock_guard<std::mutex> lock(m_callMutex);
    for (const PaneHold &hold : m_holds)
        if (hold.hasChannel)
            calls.append(hold.channel);
    return calls;
}
