// The playback window's handling of the answers and notifications the result loop hands it: record search
// results and the 24-hour bar, session starts and stops, seeks, progress and errors, wrong decode passwords.
#include "playbackdlg.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/playwndinfo.h"
#include "hub/controllers/playbackhandle.h"
#include "playback/devrecordsearchwidget.h"
#include "playback/downloadlist.h"
#include "playback/playbacksessionregistry.h"

#include <panegrid.h>

#include <QThread>


namespace {

// Word slots of the command records (byte 16 + 4 x slot).
enum : int { P_KEY = 0, P_KIND = 1, P_LINKED = 3, P_SESSION = 6, P_POSITION = 7, P_PANE = 8 };

CPlaybackSessionRegistry *Registry()
{
    return CPlaybackSessionRegistry::GetInstance();
}

// Local midnight of the day a moment (seconds since 1970) falls on.
quint32 DayOf(qint64 moment)
{
    // At UTC+2 the moment 1700000000 is 00:13:20 local time, so 800 seconds come off and the
    // result is 1699999200. Going through the calendar date instead of a modulo of 86400 keeps
    // this right in any zone and on days of 23 or 25 hours.
    const QDate date = QDateTime::fromSecsSinceEpoch(moment, Qt::LocalTime).date();
    return quint32(QDateTime(date, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch());
}

}  // namespace

// Compares the calling thread with the one this dialog lives in; the three On... entry points use
// it to choose between a direct and a queued call.
bool CPlayBackDlg::OnGuiThread() const
{
    return QThread::currentThread() == thread();
}

// Returns 0 on both paths, so the caller learns nothing about how the answer was handled. The
// queued lambda holds its own copies of both messages because it runs after this call has
// returned, and Qt drops it if the dialog is destroyed first.
int CPlayBackDlg::OnCommandResult(const MdlMessage &request, const MdlMessage &response)
{
    if (OnGuiThread()) {
        HandleCommandResult(request, response);
        return 0;
    }
    // One queue to the GUI thread for every answer and notification keeps them in arrival order.
    QMetaObject::invokeMethod(
        this, [this, request, response] { HandleCommandResult(request, response); }, Qt::QueuedConnection);
    return 0;
}

void CPlayBackDlg::OnPlaybackNotify(const MdlMessage &record)
{
    if (OnGuiThread())
        HandlePlaybackNotify(record);
    else
        QMetaObject::invokeMethod(this, [this, record] { HandlePlaybackNotify(record); }, Qt::QueuedConnection);
}

void CPlayBackDlg::OnDecodePasswordError(int pane, QString text)
{
    if (OnGuiThread())
        HandleDecodePasswordError(pane, text);
    else
        QMetaObject::invokeMethod(this, [this, pane, text] { HandleDecodePasswordError(pane, text); },
                                  Qt::QueuedConnection);
}

// Runs on the GUI thread only. The request's code picks the handler, and the key or pane is read
// from the request, not the response.
void CPlayBackDlg::HandleCommandResult(const MdlMessage &request, const MdlMessage &response)
{
    switch (request.code) {
    case 402:
        OnQueryResult(request.param[P_KEY], response.result);
        break;
    case 403:
    case 404:
        CPlaybackHandle::GetInstance()->OnResponse(request, response);
        break;
    case 406:
        OnSeekResult(request);
        break;
    default:
        break;
    }
}

void CPlayBackDlg::OnSeekResult(const MdlMessage &request)
{
    // The device plays on at normal speed after a seek: the pane and its linked pane show it.
    if (CPlayWndInfo *p = Pane(request.param[P_PANE])) {
        // The pane's own state is written before the signals go out, so a directly connected slot
        // that reads the pane already finds the new speed and play state.
        p->speed = CPlayWndInfo::NormalSpeed;
        p->playState = 1;
        p->waiting = 0;
        emit sig_SetSpeedInfo(p->wndNo, CPlayWndInfo::NormalSpeed);
        emit sig_SetWndBtnStatus(p->wndNo, BTN_PLAY, 0);
    }
    if (CPlayWndInfo *linked = Pane(request.param[P_LINKED])) {
        linked->speed = CPlayWndInfo::NormalSpeed;
        emit sig_SetSpeedInfo(linked->wndNo, CPlayWndInfo::NormalSpeed);
    }
}

// Files the answer of one channel's search, then asks for the next one, so a run of searches
// proceeds one answer at a time. A failed or empty answer does not stop the run; only an answer to
// a replaced search returns before PostNextQuery. A key without a stored query shows nothing but
// still moves the run on.
void CPlayBackDlg::OnQueryResult(int searchKey, int result)
{
    CPlaybackSessionRegistry *registry = Registry();
    RecordQuery query;
    if (registry->GetQuery(searchKey, &query) == 0) {
        // Query and result set are filed under the same key, so they are dropped together; a
        // leftover set could still be found by GetChannelQueryResult.
        const auto forget = [registry, searchKey] {
            registry->RemoveQuery(searchKey);
            registry->RemoveQueryResult(searchKey);
        };
        if (searchKey != m_devSearch->CurrentSearchKey()) {
            // The answer of a search the operator has since replaced.
            forget();
            m_devSearch->EnableSearch(true);
            return;
        }
        VG_Record_Result_Info set;
        if (result != 0) {
            forget();
            ShowTip(QStringLiteral("Tip.Query Failed"));
        } else if (registry->GetQueryResult(searchKey, &set) != 0) {
            forget();
        } else {
            // Only the run's first channel is shown on arrival; the others when the operator picks them.
            const bool first = searchKey == m_devSearch->GetSearchKey(0, false);
            const quint32 day = DayOf(query.nStart);
            if (set.TotalCount > 0) {
                if (first) {
                    // Device and channel are set before painting because PaintTimeBar compares
                    // them with the channel the active pane plays. The set stays in the registry
                    // afterwards, where slot_chanelListChange finds it.
                    m_lastQueryDevice = query.nTag;
                    m_lastQueryChannel = query.nChannel;
                    ShowQueryResult(set, day);
                }
            } else {
                if (first) {
                    m_lastQueryDevice = query.nTag;
                    m_lastQueryChannel = query.nChannel;
                    emit sig_ClearSearchResult();
                    PaintTimeBar(set, day);
                }
                // Shown for each channel without rows, not just the run's first.
                ShowTip(QString::fromLatin1(query.bySearchFlag != 0 ? "Tip.No Picture" : "Tip.No record"));
            }
        }
    }
    m_devSearch->PostNextQuery();
}

void CPlayBackDlg::ClearTimeBar()
{
    quint32 *bar = m_timeBar.get();
    std::fill(bar, bar + CPlayWndInfo::TimeBarCells, 0xff808080u);
}

void CPlayBackDlg::ShowQueryResult(const VG_Record_Result_Info &set, quint32 dayStart)
{
    emit sig_ShowDevRecords(set);
    PaintTimeBar(set, dayStart);
}

// Rebuilds the shared bar from the rows. Only a pane playing by time can refuse the repaint, and
// only when the result belongs to another channel; with no active pane or another kind of playback
// the bar is always redrawn.
void CPlayBackDlg::PaintTimeBar(const VG_Record_Result_Info &set, quint32 dayStart)
{
    CPlayWndInfo *p = Pane(ActivePane());
    const bool playsByTime = p && p->state == 2 && p->byTime;
    if (playsByTime && !p->IsChannel(m_lastQueryDevice, m_lastQueryChannel))
        return; // the bar keeps showing the channel the pane plays
    // Cells are reset first so that spans of the previously shown channel or day don't remain
    // between the new ones.
    ClearTimeBar();
    CPlaybackHandle::FillTimeBar(m_timeBar.get(), set.Rows.get(), set.TotalCount, dayStart);
    if (playsByTime)
        p->SetFrameBuffer(m_timeBar.get());
    m_paneGrid->SetTimerPeriod(m_timeBar.get());
}

void CPlayBackDlg::slot_chanelListChange(long deviceId, int channel, QDateTime start, QDateTime, int searchKey)
{
    m_lastQueryDevice = qint32(deviceId);
    m_lastQueryChannel = channel;
    VG_Record_Result_Info set;
    // With no stored set an empty one is shown, which replaces the previous channel's rows and bar
    // instead of leaving them under the new selection.
    if (Registry()->GetQueryResult(searchKey, &set) != 0)
        set = VG_Record_Result_Info();
    RecordQuery query;
    // The stored query's start decides the day; the start handed in counts only when the query is
    // gone.
    const qint64 from = Registry()->GetQuery(searchKey, &query) == 0 ? qint64(query.nStart) : start.toSecsSinceEpoch();
    ShowQueryResult(set, DayOf(from));
}

// ---- Notification 7 ----

void CPlayBackDlg::HandlePlaybackNotify(const MdlMessage &record)
{
    // Notifications use the first two slots differently from command records: slot 0 is the kind
    // and slot 1 the session type, so P_KEY and P_KIND don't apply here.
    const int kind = record.param[0];
    const int type = record.param[1];
    const int key = record.param[P_SESSION];
    const int position = record.param[P_POSITION];
    CPlaybackSessionRegistry *registry = Registry();
    // Types 0 and 2 are looked up among the file sessions, 1 and 3 among the time-span sessions.
    // The access object is a temporary that unlocks at the end of its statement; kept alive, it
    // would block the handlers below, which lock the same mutex again.
    bool known = false;
    if (type == 0 || type == 2)
        known = bool(registry->FindPlayInfo(key));
    else if (type == 1 || type == 3)
        known = bool(registry->GetTimePlayInfo(key));
    if (known) {
        if (kind == 3)
            OnPlaybackProgress(type, key, position);
        else if (kind == 7)
            OnPlaybackEnd(type, key);
    }
    // Passed on even when the session is unknown, and only after the dialog has reacted.
    CPlaybackHandle::GetInstance()->OnNotification(record);
}

// Works on copies of the session records, so no registry mutex is held while the playback handle
// or a signal's receiver runs. For file sessions position 10000 marks the end of a file; for time
// playback the position is a moment comparable with PlayEnd.
void CPlayBackDlg::OnPlaybackProgress(int type, int key, int position)
{
    CPlaybackHandle *handle = CPlaybackHandle::GetInstance();
    CPlaybackSessionRegistry *registry = Registry();
    if (type == 0) {
        Series_Play_Info_t info;
        if (!registry->CopyPlayInfo(key, &info))
            return;
        // A pane may have gone on to another session while this report was queued; the key
        // comparison keeps the old session from moving its slider or ending its playback.
        CPlayWndInfo *p = Pane(info.WndNo);
        if (!p || p->sessionKey != key)
            return;
        emit sig_wndPose(p->wndNo, ulong(position), false);
        if (position == 10000) {
            // With three files, index 1 gives 2 >= 3, so another follows; index 2 gives 3 >= 3, so
            // it is the last.
            const bool last = size_t(info.FileIndex) + 1 >= info.Files.size();
            handle->PlayNextFile(key, last, -1, 0, false);
        }
    } else if (type == 2) {
        Series_Play_Info_t info;
        if (!registry->CopyPlayInfo(key, &info))
            return;
        // A picture fetched for viewing has no entry to update in the download list; its download
        // is just stopped once complete.
        if (info.ViewOnly) {
            if (position == 10000)
                handle->StopDownload(key);
            return;
        }
        m_downloadList->EmitDownLoadPose(ulong(key), position);
    } else if (type == 1) {
        TimePlaybackInfo info;
        if (!registry->CopyTimePlayInfo(key, &info))
            return;
        CPlayWndInfo *p = Pane(info.WndNo);
        if (!p || p->sessionKey != key)
            return;
        // The slider follows only the active pane and rests while the pane is waiting, but the end
        // test below applies to every pane. The cast through quint32 keeps moments above
        // 2147483647, which arrive as negative ints, from being sign-extended.
        if (p->wndNo == ActivePane() && !p->waiting)
            emit sig_wndPose(p->wndNo, ulong(quint32(position)), true);
        if (quint32(position) == info.PlayEnd)
            handle->StopPlayback(key, 0, false);
    } else if (type == 3) {
        m_downloadList->EmitDownLoadPose(ulong(key), position);
    }
}

void CPlayBackDlg::OnPlaybackEnd(int type, int key)
{
    CPlaybackHandle *handle = CPlaybackHandle::GetInstance();
    const QString failed = CInitLanguage::Translate(QStringLiteral("Tip.Playback or download error!"));
    switch (type) {
    case 0:
        // Passes true for last whatever FileIndex says, the same value the progress path gives
        // after the final file.
        handle->PlayNextFile(key, true, -1, 0, false);
        break;
    case 1:
        handle->StopPlayback(key, 0, false);
        break;
    case 2:
        // The failure is reported while the session is still registered, before StopDownload is
        // called.
        EmitFlushDownLoadStatus(ulong(key), 4, failed);
        handle->StopDownload(key);
        break;
    case 3:
        EmitFlushDownLoadStatus(ulong(key), 4, failed);
        break;
    default:
        break;
    }
}

// ---- Notification 13 ----

void CPlayBackDlg::HandleDecodePasswordError(int pane, const QString &text)
{
    CPlayWndInfo *p = Pane(pane);
    if (!p)
        return; // not a playback pane
    // A pane in state 0 gets an empty text, so a late report leaves no message on it.
    emit sig_SetWndMessage(pane, p->state != 0 ? text : QString());
}
