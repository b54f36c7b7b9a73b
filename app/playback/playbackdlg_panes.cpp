// The pane side of the playback window: the active pane, the bar's buttons and sliders, playback of searched
// rows, of local files and of a span on the 24-hour bar, and the names of captures and local recordings.
#include "playbackdlg.h"

#include "core/appcontext.h"
#include "core/hookslot.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "hub/controllers/playbackhandle.h"
#include "media/playbacksession.h"
#include "media/realplaysession.h"
#include "playback/devrecordsearchwidget.h"
#include "playback/playbacksessionregistry.h"
#include "widgets/mytoolbox.h"

#include <panegrid.h>

#include <QDir>
#include <QFileDialog>

#include <cstring>

namespace {

// An empty function in either slot stands for the default: ChooseFile and Now test what they
// fetched and fall back to the Qt call.
HookSlot<CPlayBackDlg::FileChooser> g_fileChooser;
HookSlot<std::function<QDateTime()>> g_clock;

CPlaybackHandle *Handle()
{
    return CPlaybackHandle::GetInstance();
}

CPlaybackSessionRegistry *Registry()
{
    return CPlaybackSessionRegistry::GetInstance();
}

QDateTime Now()
{
    // The function is fetched once into a local, so the test and the call below use the same one
    // even if SetClock replaces the slot in between.
    const std::function<QDateTime()> clock = g_clock.Get();
    return clock ? clock() : QDateTime::currentDateTime();
}

QString ChooseFile(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    const CPlayBackDlg::FileChooser chooser = g_fileChooser.Get();
    if (chooser)
        return chooser(parent, caption, folder, filter);
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

// A folder from the settings, made with its missing parents; empty when there is none to write into.
QString ReadyFolder(const QString &setting)
{
    if (setting.isEmpty())
        return QString();
    QString folder = QDir::fromNativeSeparators(setting);
    // MakeFileName puts its own "/" before the file name, so trailing ones are cut: "D:/rec//"
    // becomes "D:/rec". The size test keeps a bare "/" from becoming an empty string, which would
    // read as no folder.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // mkpath also succeeds when the folder already exists, so an empty result here means it could
    // not be made.
    return QDir().mkpath(folder) ? folder : QString();
}

}  // namespace

void CPlayBackDlg::SetFileChooser(FileChooser chooser)
{
    g_fileChooser.Set(std::move(chooser));
}

void CPlayBackDlg::SetClock(std::function<QDateTime()> clock)
{
    g_clock.Set(std::move(clock));
}

CPlayWndInfo *CPlayBackDlg::Pane(int pane)
{
    return CAppContext::GetInstance()->GetPlaybackPane(pane);
}

int CPlayBackDlg::ActivePane()
{
    return CAppContext::GetInstance()->m_activePlaybackPane.load();
}

// Commands on the session go to the pane that owns it.
int CPlayBackDlg::TargetPane(CPlayWndInfo *record)
{
    // A record that is linked but not primary hands over to its partner. If pane 2 is linked to
    // primary pane 0, both records give 0; without a link a record gives its own number.
    return record->LinkedPane && !record->isPrimary ? record->LinkedPane->wndNo : record->wndNo;
}

// ---- Grid updates ----

void CPlayBackDlg::SetPaneBtnState(int pane, Btn_type_EX button, int state)
{
    if (pane >= 0 && pane < PaneCount)
        m_paneGrid->SetWndBtnState(pane, button, state);
}

void CPlayBackDlg::slot_ResetWndBtnStatus(int pane)
{
    // The reset has to come before the bar is filled below, because resetting the active pane
    // greys the 24-hour bar.
    m_paneGrid->ResetWnd(pane);
    // The active pane is idle again: the view and the search's 24-hour bar follow it at once, not only at the
    // next search or pane change.
    if (pane == ActivePane()) {
        m_paneGrid->SetTimerPeriod(m_timeBar.get());
        UpdateViewType();
    }
}

void CPlayBackDlg::slot_SetWndBtnStatus(int pane, Btn_type_EX button, int state)
{
    SetPaneBtnState(pane, button, state);
}

void CPlayBackDlg::slot_SetSpeedInfo(int pane, int speed)
{
    m_paneGrid->SetSpeedInfo(pane, speed);
}

void CPlayBackDlg::slot_SetWndMessage(int pane, QString text)
{
    m_paneGrid->SetMessage(pane, text);
}

void CPlayBackDlg::slot_SetWndPose(int pane, ulong position, bool time)
{
    SetWndPose(pane, position, time);
}

// The flag decides what position means. Without it, position is the pane's progress value; with
// it, position is seconds since the epoch, of which only the local time of day is shown. On a
// machine set to UTC, 45296 moves the slider to 12:34:56. The time slider is set without a pane
// number.
void CPlayBackDlg::SetWndPose(int pane, ulong position, bool time)
{
    if (!time) {
        m_paneGrid->SetProgressValue(pane, int(position));
        return;
    }
    const QTime at = QDateTime::fromSecsSinceEpoch(qint64(quint32(position)), Qt::LocalTime).time();
    short h = short(at.hour()), m = short(at.minute()), s = short(at.second());
    m_paneGrid->SetTimerSliderPose(h, m, s);
}

// ---- Active pane ----

void CPlayBackDlg::slot_onActiveWnd(int pane)
{
    CAppContext *app = CAppContext::GetInstance();
    // The exchange stores the new active pane and returns the old one in a single step; the old
    // number is needed below to mute that pane.
    const int previous = app->m_activePlaybackPane.exchange(pane);
    CPlaybackHandle *handle = Handle();
    CPlayWndInfo *p = Pane(pane);
    // A missing record is treated like an idle pane, so the code after this block can use p
    // freely.
    if (!p || p->state == 0) {
        handle->SetSound(pane, false);
        m_paneGrid->ResetWnd(pane);
        // Resetting the active pane greys the 24-hour bar; an idle pane shows the search's records again.
        m_paneGrid->SetTimerPeriod(m_timeBar.get());
        UpdateViewType();
        return;
    }
    // Read before any muting: when the pane clicked is already the active one, previous equals
    // pane and the mute below hits this same pane.
    const bool soundOn = p->soundOn != 0;
    // While a talk device is set (an id other than 0), a playing pane's sound, audio button and
    // volume slider are left as they are.
    if (app->m_talkDeviceId.load() == 0) {
        handle->SetSound(previous, false);
        if (soundOn)
            handle->SetSound(pane, true);
        // The flag is read again here instead of using soundOn, so the button shows what the
        // SetSound calls left behind.
        SetPaneBtnState(pane, BTN_AUDIO, p->soundOn ? 1 : 0);
        if (soundOn)
            m_paneGrid->SetVoiceValue(pane, handle->GetVolume(pane));
    }
    // The bar shows the pane's own by-time records, else the search's: never the previous pane's.
    m_paneGrid->SetTimerPeriod(p->state == 2 && p->timeBar ? p->timeBar : m_timeBar.get());
    SetPaneBtnState(pane, BTN_PLAY, p->playState == 1 ? 0 : 1);
    // This must stay ahead of the decoder check below, which replaces the 0 or 1 with -1 for
    // decoders 4 and 9.
    SetPaneBtnState(pane, BTN_RECORD, p->recording ? 1 : 0);
    m_paneGrid->SetToolBtnEnable(true, p->toolFlag != 0);
    // Stays -1 when the session key finds no entry, which leaves the record button as set above.
    // The value is copied out so that access is gone before the grid is called again.
    int decodeFac = -1;
    {
        auto access = Registry()->FindPlayInfo(p->sessionKey);
        if (access)
            decodeFac = access->DecodeFac;
    }
    // These play libraries cannot record what they decode.
    if (decodeFac == 4 || decodeFac == 9)
        SetPaneBtnState(pane, BTN_RECORD, -1);
    UpdateViewType();
}

// ---- Bar buttons ----

void CPlayBackDlg::slot_BtnClicked(int pane, Btn_type_EX button)
{
    CPlayWndInfo *p = Pane(pane);
    const int state = p ? p->state : 0;
    if (state == 0)
        m_paneGrid->ResetWnd(pane);
    // Open is handled before the state filter because it must also work on an idle pane.
    if (button == BTN_OPEN) {
        if (p)
            OpenLocalFile(p);
        return;
    }
    // The other buttons need a pane in state 2 or 3. A missing record counted as state 0, so p is
    // not null beyond this point.
    if (state != 2 && state != 3)
        return;
    switch (button) {
    case BTN_STOP:
        StopPane(pane, p);
        break;
    case BTN_RECORD:
        ToggleRecord(pane, p);
        break;
    case BTN_CAPTURE: {
        const int format = CDataManager::GetInstance()->m_settings.captureFormat;
        QString path;
        // No capture is requested when no name could be made. The temporary UTF-8 bytes live until
        // the call returns, so the pointer is valid only during it.
        if (MakeFileName(1, pane, &path, format))
            Handle()->CapturePicture(pane, path.toUtf8().constData(), format);
        break;
    }
    case BTN_AUDIO:
        ToggleSound(pane);
        break;
    case BTN_PLAY:
        PlayOrPause(pane, p);
        break;
    case BTN_FAST:
        ChangeSpeed(pane, p, true);
        break;
    case BTN_SLOW:
        ChangeSpeed(pane, p, false);
        break;
    default:
        break;
    }
}

void CPlayBackDlg::OpenLocalFile(CPlayWndInfo *pane)
{
    // Opening a file is refused during synchronised playback, whereas slot_StartFilePlayback
    // closes that playback and goes on.
    if (Handle()->IsSynchronised()) {
        ShowTip(QStringLiteral("Tip.Multiplaying now,please first close multiplay!"));
        return;
    }
    const QString file = ChooseFile(this, CInitLanguage::Translate(QStringLiteral("Select Files")),
                                    QDir::currentPath(), QStringLiteral("records (*.dav *.h264 *.264 *.avi)"));
    if (file.isEmpty())
        return;
    const QByteArray name = QDir::fromNativeSeparators(file).toUtf8();
    RecordRow row;
    // Zero-filling the row also terminates the name, since the copy below adds no end byte.
    std::memset(&row, 0, sizeof row);
    // The length counts UTF-8 bytes, not characters, and equality is refused too, so at least one
    // zero byte remains after the name.
    if (name.size() >= int(sizeof row.szFileName))
        return; // a cut path would name another file
    std::memcpy(row.szFileName, name.constData(), size_t(name.size()));
    Series_Play_Info_t info;
    info.IsLocal = 1;
    info.Files.push_back(row);
    info.DecodeFac = 0;
    info.WndNo = pane->wndNo;
    info.PaneWidget = pane->owner;
    info.PaneWindow = reinterpret_cast<void *>(pane->nativeWindow);
    info.NewSession = true;
    Handle()->PlayLocalFile(info);
}

// Synchronised playback can only be stopped as a whole, so all four panes are closed and reset.
// Otherwise the close goes to the pane that owns the session, while both the clicked pane and its
// linked partner are reset.
void CPlayBackDlg::StopPane(int pane, CPlayWndInfo *record)
{
    CPlaybackHandle *handle = Handle();
    if (handle->IsSynchronised()) {
        handle->CloseAll();
        for (int i = 0; i < PaneCount; ++i)
            EmitResetWndBtnStatus(i);
        return;
    }
    // Taken before the close, so the number does not depend on what ClosePane leaves in the
    // record. With no partner it is -1, which EmitResetWndBtnStatus ignores.
    const int linked = record->LinkedPane ? record->LinkedPane->wndNo : -1;
    handle->ClosePane(TargetPane(record));
    EmitResetWndBtnStatus(pane);
    EmitResetWndBtnStatus(linked);
}

void CPlayBackDlg::ToggleRecord(int pane, CPlayWndInfo *record)
{
    CPlaybackHandle *handle = Handle();
    if (record->recording) {
        handle->SetLocalRecord(pane, "", 0, false);
        record->recording = 0;
        SetPaneBtnState(pane, BTN_RECORD, 0);
        return;
    }
    const int format = CDataManager::GetInstance()->m_settings.recordType;
    QString path;
    // The controller is asked only once a name exists. Either failure falls through to the lines
    // below, so the flag becomes 1 only after SetLocalRecord has accepted.
    if (MakeFileName(2, pane, &path, format) && handle->SetLocalRecord(pane, path.toUtf8().constData(), format, true)) {
        record->recording = 1;
        SetPaneBtnState(pane, BTN_RECORD, 1);
        return;
    }
    // A recording the decode channel refused is not running.
    record->recording = 0;
    SetPaneBtnState(pane, BTN_RECORD, 0);
}

void CPlayBackDlg::ToggleSound(int pane)
{
    CPlaybackHandle *handle = Handle();
    CPlayWndInfo *p = Pane(pane);
    // Asks for the opposite of the current flag, then reads the flag back, so the button follows
    // the result and not the request.
    handle->SetSound(pane, p->soundOn == 0);
    const bool on = p->soundOn != 0;
    SetPaneBtnState(pane, BTN_AUDIO, on ? 1 : 0);
    if (on)
        m_paneGrid->SetVoiceValue(pane, handle->GetVolume(pane));
}

void CPlayBackDlg::PlayOrPause(int pane, CPlayWndInfo *record)
{
    CPlaybackHandle *handle = Handle();
    if (!handle->IsSynchronised()) {
        // The button is set before PausePane, from the state about to be left: playState 1 gives
        // 1, the value slot_onActiveWnd shows for a pane that is not in playState 1. The
        // synchronised loop below reads playState after the call, hence its reversed test.
        SetPaneBtnState(pane, BTN_PLAY, record->playState == 1 ? 1 : 0);
        handle->PausePane(pane);
        return;
    }
    for (int i = 0; i < PaneCount; ++i) {
        handle->PausePane(i);
        CPlayWndInfo *p = Pane(i);
        if (p && p->state != 0)
            SetPaneBtnState(i, BTN_PLAY, p->playState == 1 ? 0 : 1);
    }
}

void CPlayBackDlg::ChangeSpeed(int pane, CPlayWndInfo *record, bool faster)
{
    CPlaybackHandle *handle = Handle();
    const auto change = [handle, faster](int i) { return faster ? handle->PlayFaster(i) : handle->PlaySlower(i); };
    if (handle->IsSynchronised()) {
        // Each pane is changed on its own, and only those whose change succeeded report a new
        // speed.
        for (int i = 0; i < PaneCount; ++i) {
            if (change(i))
                emit sig_SetSpeedInfo(i, Pane(i)->speed);
        }
        return;
    }
    const int target = TargetPane(record);
    if (!change(target))
        return;
    // The speed is read from the pane that received the command. With pane 2 linked to primary
    // pane 0, a click on pane 2 changes pane 0, and the resulting speed is shown on both.
    const int speed = Pane(target)->speed;
    emit sig_SetSpeedInfo(pane, speed);
    if (record->LinkedPane)
        emit sig_SetSpeedInfo(record->LinkedPane->wndNo, speed);
}

// ---- Sliders ----

void CPlayBackDlg::slot_SliderMoved(int pane, int position)
{
    CPlaybackHandle *handle = Handle();
    if (!handle->IsSynchronised()) {
        handle->SeekPane(pane, position);
        return;
    }
    // In synchronised playback the one slider position is sent to all four panes, whichever slider
    // was moved.
    for (int i = 0; i < PaneCount; ++i)
        handle->SeekPane(i, position);
}

void CPlayBackDlg::slot_VoiceChange(int pane, int level)
{
    Handle()->SetVolume(pane, level);
}

// ---- Starting playback ----

void CPlayBackDlg::slot_StartFilePlayback(Series_Play_Info_t info)
{
    CPlaybackHandle *handle = Handle();
    // Synchronised playback is closed before the active pane is looked up, so it ends even if no
    // pane is found.
    if (handle->IsSynchronised())
        handle->CloseAll();
    CPlayWndInfo *p = Pane(ActivePane());
    if (!p) {
        ShowTip(QStringLiteral("Tip.Please select one Window!"));
        return;
    }
    info.WndNo = p->wndNo;
    info.PaneWidget = p->owner;
    info.PaneWindow = reinterpret_cast<void *>(p->nativeWindow);
    // Four cases follow: a local picture opens in the viewer, local records play as a new session,
    // a device picture is downloaded for viewing only, and device records play from the first file
    // in the list.
    if (info.IsLocal && info.IsPicture) {
        if (info.Files.empty())
            return;
        const RecordRow &row = info.Files.front();
        // strnlen keeps the read inside the array when the name fills it without an end byte.
        const QString file = QString::fromUtf8(row.szFileName, int(strnlen(row.szFileName, sizeof row.szFileName)));
        CPlaybackSession::ViewPicture(file);
    } else if (info.IsLocal) {
        info.NewSession = true;
        handle->PlayLocalFile(info);
    } else if (info.IsPicture) {
        info.ViewOnly = true;
        handle->DownloadRecordFile(&info, "tmp.jpg");
    } else {
        info.FileIndex = 0;
        handle->PlayRecordFile(&info);
    }
}

void CPlayBackDlg::slot_StartTimePlayback()
{
    CPlaybackHandle *handle = Handle();
    const int active = ActivePane();
    CPlayWndInfo *p = Pane(active);
    if (!p) {
        ShowTip(QStringLiteral("Tip.Please select one Window!"));
        return;
    }
    // A pane already on device playback is moved to the selected time instead of being started
    // again. One with byTime set but a state other than 2 takes this path too;
    // slot_SeekTimePlayback then returns without acting, so no second playback begins.
    const bool playsDevice = p->state == 2 || p->byTime;
    if (handle->IsSynchronised()) {
        if (playsDevice) {
            slot_SeekTimePlayback(active);
            return;
        }
        handle->CloseAll();
    } else if (playsDevice) {
        slot_SeekTimePlayback(active);
        return;
    }
    // The entries come from the device search page, so nothing starts while another page of the
    // side panel is open.
    if (m_playbackToolBox->currentWidget() != m_devSearch)
        return;
    short h = 0, m = 0, s = 0, h2 = 0, m2 = 0, s2 = 0;
    m_paneGrid->GetSelectedTime(h, m, s, h2, m2, s2);
    TimePlaybackInfo entries[PaneCount];
    bool synchronised = false;
    const int filled = m_devSearch->GetTimePlayList(entries, h, m, s, &synchronised);
    if (filled < 1)
        return;
    // With several entries, entry i goes to pane i whichever pane is active: three entries fill
    // panes 0, 1 and 2. A single entry goes to the active pane further down.
    if (filled > 1) {
        QList<TimePlaybackInfo> list;
        for (int i = 0; i < filled && i < PaneCount; ++i) {
            CPlayWndInfo *pane = Pane(i);
            entries[i].WndNo = i;
            entries[i].PaneWidget = pane->owner;
            entries[i].PaneWindow = reinterpret_cast<void *>(pane->nativeWindow);
            list.append(entries[i]);
        }
        handle->PlayByTimeList(list);
        return;
    }
    entries[0].WndNo = p->wndNo;
    entries[0].PaneWidget = p->owner;
    entries[0].PaneWindow = reinterpret_cast<void *>(p->nativeWindow);
    handle->PlayByTime(&entries[0], false);
}

void CPlayBackDlg::slot_SeekTimePlayback(int pane)
{
    CPlayWndInfo *p = Pane(pane);
    if (!p || p->state != 2)
        return;
    short h = 0, m = 0, s = 0, h2 = 0, m2 = 0, s2 = 0;
    m_paneGrid->GetSelectedTime(h, m, s, h2, m2, s2);
    TimePlaybackInfo info;
    {
        auto access = Registry()->GetTimePlayInfo(p->sessionKey);
        if (!access)
            return; // not a playback by time
        // The bar yields only a time of day, so the day comes from the end of the playback span.
        // With PlayEnd at 23:59:59 and 10:30:00 selected, the new start is 10:30:00 of that same
        // day.
        const QDate day = QDateTime::fromSecsSinceEpoch(qint64(access->PlayEnd), Qt::LocalTime).date();
        access->PlayStart = quint32(QDateTime(day, QTime(h, m, s), Qt::LocalTime).toSecsSinceEpoch());
        // The request works on a copy, so access has ended before SeekByTime is called.
        info = *access;
    }
    // Raised before the request goes out, so a quick answer already finds it set.
    p->waiting = 1; // positions wait for the device's answer to the seek
    Handle()->SeekByTime(info);
}

// ---- Capture and recording names ----

bool CPlayBackDlg::MakeFileName(int kind, int pane, QString *path, int format)
{
    CPlayWndInfo *p = Pane(pane);
    // Any failure returns false with path untouched; it is written only at the very end, once both
    // name and folder are ready.
    if (!p || !path || (kind != 1 && kind != 2))
        return false;
    const QString stamp = Now().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    const bool local = p->state == 3;
    QString name;
    // Only state 2 needs a device name, and without one the whole call fails. Local playback
    // (state 3) uses patterns that leave out both name and channel.
    if (p->state == 2) {
        if (!p->GetDeviceName(&name))
            return false;
        name = FileNamePart(name); // device names become part of a file name, never a path
    }
    // Names show the channel one higher than the record stores it. A capture from device "Gate" on
    // channel 0 in pane 2 with format 0 starts with "Gate_1_2CapTime_" and ends in ".jpg".
    const int channel = p->channel + 1;
    const SettingsBlock &settings = CDataManager::GetInstance()->m_settings;
    QString folder, file;
    // One-pass arguments: a device name holding "%1" stays as it is.
    const QString paneText = QString::number(pane), channelText = QString::number(channel);
    if (kind == 1) {
        folder = ReadyFolder(settings.picturePath);
        const QString ext = format == 0 ? QStringLiteral("jpg") : QStringLiteral("bmp");
        file = local ? QStringLiteral("WndNo_%1CapTime_%2.%3").arg(paneText, stamp, ext)
                     : QStringLiteral("%1_%2_%3CapTime_%4.%5").arg(name, channelText, paneText, stamp, ext);
    } else {
        folder = ReadyFolder(settings.manualRecordPath);
        const QString ext = format == 1 ? QStringLiteral("avi") : QStringLiteral("h264");
        Series_Play_Info_t session;
        // A known session puts its DecodeFac in front of the name: 4 with a local file in pane 1
        // gives "4_Local_WndNo_1_StartTime_" plus the stamp. Without a session the same pattern is
        // used minus that number.
        if (Registry()->CopyPlayInfo(p->sessionKey, &session)) {
            const QString fac = QString::number(session.DecodeFac);
            file = local ? QStringLiteral("%1_Local_WndNo_%2_StartTime_%3.%4").arg(fac, paneText, stamp, ext)
                         : QStringLiteral("%1_Net_%2_%3_%4_StartTime_%5.%6")
                               .arg(fac, name, channelText, paneText, stamp, ext);
        } else {
            file = local ? QStringLiteral("Local_WndNo_%1_StartTime_%2.%3").arg(paneText, stamp, ext)
                         : QStringLiteral("Net_%1_%2_%3_StartTime_%4.%5").arg(name, channelText, paneText, stamp, ext);
        }
    }
    // Covers both kinds: an empty setting or a folder that cannot be made ends the call here, so
    // callers neither capture nor record.
    if (folder.isEmpty())
        return false;
    *path = folder + QLatin1Char('/') + file;
    return true;
}
