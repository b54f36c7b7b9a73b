// The live page's pane actions: tool-bar buttons, sound, snapshots, mouse PTZ, the rectangles, the double click
// and the exchange of two panes.
#include "displaywidget.h"

#include "core/handletable.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/deviceinfo.h"
#include "displaywidgetpanes.h"
#include "hub/controllers/devicehandle.h"
#include "mainwindow/mainwidget.h"
#include "media/decodechannel.h"
#include "media/realplaysession.h"
#include "ptzrequest.h"
#include "widgets/tipsdlg.h"

#include <panegrid.h>

#include <QDateTime>
#include <QDir>

#include <cstring>

// Copies the record's fields while the lock is held, so callers never read one half before and
// half after a change by the result loop. The copy ages as soon as the lock is released: take a
// new view after a prompt or a change. A pane without a record gives the default view, whose
// Live() is false. linkedPane and owner are copied as bare pointers, so reading through them needs
// its own care.
LivePaneView ViewLivePane(int pane)
{
    LivePaneView v;
    CPlayWndInfo *p = CAppContext::GetInstance()->GetLivePane(pane);
    if (!p)
        return v;
    LivePaneLock lock;
    v.exists = true;
    v.wndNo = p->wndNo;
    v.state = p->state;
    v.displayKind = p->DisplayKind;
    v.streamType = p->streamType;
    v.deviceId = p->deviceId;
    v.channel = p->channel;
    v.mouseMode = p->mouseMode;
    v.recording = p->recording != 0;
    v.soundOn = p->soundOn != 0;
    v.reconnecting = p->reconnecting != 0;
    v.linkedPane = p->LinkedPane;
    v.owner = p->owner;
    v.nativeWindow = p->nativeWindow;
    v.title = p->title;
    return v;
}

// Changes the record alone. The grid keeps its own mode, so page code goes through SetMouseMode,
// which sets both. A pane without a record is ignored.
void SetLivePaneMouseMode(int pane, int mode)
{
    if (CPlayWndInfo *p = CAppContext::GetInstance()->GetLivePane(pane)) {
        LivePaneLock lock;
        p->mouseMode = mode;
    }
}

bool CanSteerPtz()
{
    // Mouse PTZ steers the camera as the side panel's PTZ control does, so it asks for the same right.
    return CDataManager::GetInstance()->HasRight(RightPtzControl);
}

// ShowTip's last argument is the opposite of withCancel. Its result is passed back as it is, and
// callers that ask a question go on only when it is 1.
int AskTip(const char *key, bool withCancel)
{
    TipsDlg tip;
    return tip.ShowTip(CInitLanguage::Translate(QLatin1String(key)),
                       CInitLanguage::Translate(QStringLiteral("System.Prompt")), !withCancel);
}

// Any result other than -1 and -2 is silent, not only 0.
void ShowRecordResult(int result)
{
    if (result == -1)
        AskTip("Tip.The directory is not exist!", false);
    else if (result == -2)
        AskTip("Tip.There is no enough disk space!", false);
}

// ---- Tool-bar buttons ----

void CDisplayWidget::slot_OnWndBtnClicked(int pane, Btn_type_EX button)
{
    CDeviceHandle *handle = CDeviceHandle::GetInstance();
    switch (button) {
    // A recording pane asks first; anything but 1 leaves the video as it is and sends no signal.
    // The signal follows the close call, so listeners hear of it after the device layer was told.
    case BTN_STOP: {
        const LivePaneView v = ViewLivePane(pane);
        if (v.exists && v.recording && AskTip(kStopRecordingPrompt, true) != 1)
            return;
        handle->CloseVideo(pane, 1);
        emit sig_PaneClosedByUser(pane);
        break;
    }
    // Starting and stopping a recording from the tool bar does not use the pane number: both calls
    // cover the whole page, unlike the pane menu's entry, which toggles one pane.
    case BTN_RECORD:
        ShowRecordResult(handle->StartRecordAll());
        break;
    case BTN_STOP_ALL_RECORD:
        handle->StopRecordAll();
        break;
    // An empty path means the pane has nothing to save or the folder can't be made; then no
    // picture is taken.
    case BTN_CAPTURE: {
        int format = 0;
        const QString path = BuildSnapshotPath(pane, &format);
        if (!path.isEmpty())
            handle->CapturePicture(pane, path, format);
        break;
    }
    case BTN_AUDIO:
        SwitchSound(pane);
        break;
    default:
        break;
    }
}

// A device named Gate on channel 0 with format 0 gives folder/Gate_, the translated channel word,
// _1-, the time and .jpg. *format is written only when a path is returned.
QString CDisplayWidget::BuildSnapshotPath(int pane, int *format)
{
    const LivePaneView v = ViewLivePane(pane);
    if (!v.Live())
        return QString();
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *device = dm->GetDevice(v.deviceId);
    if (!device)
        return QString();
    // Both names sit in fixed arrays that may be filled to the last byte, so the length is bounded
    // by the array size instead of relying on a terminator.
    const QString name = QString::fromUtf8(device->DevName, int(qstrnlen(device->DevName, sizeof device->DevName)));
    const QString address = QString::fromUtf8(device->Adress, int(qstrnlen(device->Adress, sizeof device->Adress)));
    // Pairs with GetDevice above. Both strings are copied out by now, and device must not be used
    // after this.
    device->Release();

    const QString folder = dm->m_settings.picturePath;
    // Without a folder the picture would land at the top of the file system.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    // The device's name comes from the device list or the device itself: it must not lead out of the folder.
    const QString label = FileNamePart(name.isEmpty() ? address : tr(name.toUtf8().constData()));
    // Records count channels from 0, the file name from 1.
    const QString channel =
        QStringLiteral("%1_%2").arg(CInitLanguage::Translate(QStringLiteral("Dev.Channel"))).arg(v.channel + 1);
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    // Read once, so that the suffix and the format handed to CapturePicture agree even if the
    // setting changes later.
    const int pictureFormat = dm->m_settings.captureFormat;
    if (format)
        *format = pictureFormat;
    return folder + QLatin1Char('/') + label + QLatin1Char('_') + channel + QLatin1Char('-') + time
           + (pictureFormat != 0 ? QStringLiteral(".bmp") : QStringLiteral(".jpg"));
}

// ---- Sound ----

void CDisplayWidget::SwitchSound(int pane)
{
    // Works as a toggle on the record's soundOn. A pane that isn't live, or a running voice talk,
    // ends with the button at 0 and a refresh for the pane, so the tool bar never shows sound that
    // was refused.
    CPlayWndInfo *record = CAppContext::GetInstance()->GetLivePane(pane);
    const LivePaneView v = ViewLivePane(pane);
    if (!record || !v.Live()) {
        m_grid->SetWndBtnState(pane, BTN_AUDIO, 0);
        CMainWidget::EmitFreshRtMonitor(pane);
        return;
    }
    CDeviceHandle *handle = CDeviceHandle::GetInstance();
    if (v.soundOn) {
        handle->SoundOff(record);
        StopSoundAll();
        // The linked pane's number is picked up under the lock and used after it, which keeps the
        // grid and main window calls outside the lock.
        int linked = -1;
        {
            LivePaneLock lock;
            record->soundOn = 0;
            record->soundFlag = 0;
            if (record->LinkedPane)
                linked = record->LinkedPane->wndNo;
        }
        m_grid->SetWndBtnState(pane, BTN_AUDIO, 0);
        if (linked >= 0) {
            m_grid->SetWndBtnState(linked, BTN_AUDIO, 0);
            CMainWidget::EmitFreshRtMonitor(linked);
        }
        CMainWidget::EmitFreshRtMonitor(pane);
        return;
    }
    // Live sound and a voice talk never run together.
    if (CAppContext::GetInstance()->m_talkDeviceId.load() != 0) {
        m_grid->SetWndBtnState(pane, BTN_AUDIO, 0);
        CMainWidget::EmitFreshRtMonitor(pane);
        return;
    }
    // The other panes are silenced before this one starts, so two sounds don't overlap. soundOn is
    // set before the device call and soundFlag after it returns, with the lock released in
    // between.
    StopSoundAll();
    {
        LivePaneLock lock;
        record->soundOn = 1;
    }
    handle->SoundOn(record);
    {
        LivePaneLock lock;
        record->soundFlag = 1;
    }
    handle->GetVolume(record);
    // Exactly one pane is heard.
    for (int i = 0; i < PaneCount; ++i) {
        if (i == pane) {
            m_grid->SetWndBtnState(i, BTN_AUDIO, 1);
            CMainWidget::EmitFreshRtMonitor(i);
            continue;
        }
        // The lock is taken for one pane at a time and dropped before its button is touched.
        // Records whose state isn't 1 keep their flags.
        CPlayWndInfo *other = CAppContext::GetInstance()->GetLivePane(i);
        bool live = false;
        {
            LivePaneLock lock;
            live = other && other->state == 1;
            if (live) {
                other->soundOn = 0;
                other->soundFlag = 0;
            }
        }
        if (live)
            m_grid->SetWndBtnState(i, BTN_AUDIO, 0);
    }
}

// ---- Mouse ----

int CDisplayWidget::PtzCodeOf(int gridCode)
{
    // These are the command codes the PTZ panel gives its buttons, but in the grid's order, so the
    // diagonals don't run in sequence: grid code 6 gives 34 (down left) and 7 gives 33 (up right).
    // 0 is a real code (up), which is why 255 stands for none.
    static const int codes[] = {0, 1, 2, 3, 32, 34, 33, 35, 4, 5};
    return gridCode >= 1 && gridCode <= 10 ? codes[gridCode - 1] : 255;
}

// The right is asked at every send, so a pane left in PTZ mode stops steering once the right is
// gone. The pane number is unused: PtzControl gets none.
void CDisplayWidget::slot_OnPTZSend(int, int code, int stop)
{
    const int ptz = PtzCodeOf(code);
    if (ptz == 255 || !CanSteerPtz())
        return;
    CDeviceHandle::GetInstance()->PtzControl(ptz, stop, 0);
}

// Starts from a zeroed record, so the params not set here read as 0. The owner widget travels as a
// token cut to 32 bits, not as a usable pointer.
MdlMessage CDisplayWidget::PaneRecord(int code, int kind, const LivePaneView &v)
{
    MdlMessage record = MdlZeroed();
    record.code = code;
    record.kind = kind;
    record.param[0] = v.channel;
    record.param[1] = v.streamType;
    record.param[4] = qint32(PointerToToken(v.owner));
    record.param[MDL_PARAM_DEVICE] = v.deviceId;
    record.param[8] = v.wndNo;
    return record;
}

// The text fields carry binary here: corners (10, 20) and (110, 80) put the 32-bit integers 10, 20
// at the start of text1 and 110, 80 at the start of text2. A reader must copy them out as
// integers, not as strings.
MdlMessage CDisplayWidget::RectangleRecord(int code, const LivePaneView &v, const QPoint &first,
                                           const QPoint &second)
{
    MdlMessage record = PaneRecord(code, MDL_KIND_NOTIFY, v);
    const qint32 points[2][2] = {{first.x(), first.y()}, {second.x(), second.y()}};
    std::memcpy(record.text1, points[0], sizeof points[0]);
    std::memcpy(record.text2, points[1], sizeof points[1]);
    return record;
}

void CDisplayWidget::slot_RectanglePoint(int pane, QPoint first, QPoint second)
{
    const LivePaneView v = ViewLivePane(pane);
    if (v.Live())
        Post(RectangleRecord(169, v, first, second));
}

void CDisplayWidget::slot_RealRange(int pane, QPoint first, QPoint second)
{
    const LivePaneView v = ViewLivePane(pane);
    if (!v.Live())
        return;
    MdlMessage record = RectangleRecord(170, v, first, second);
    // Dragged right to left, or both corners at 0,0: back to the whole picture.
    const int secondX = qMax(second.x(), 0);
    // A drag from x 50 to 200 gives param[2] = 1, from 200 to 50 gives 0. The second x is raised
    // to 0 first, so a drag from x 0 that ends at -5, just outside the pane, still counts as a
    // rectangle.
    const bool whole = first.x() > secondX || (first.isNull() && second.isNull());
    record.param[2] = whole ? 0 : 1;
    Post(record);
}

// Keeps the grid's mode and the record's in step. The page uses 1 for mouse PTZ, 2 for region
// enlarge, 0 for neither and -1 after closing.
void CDisplayWidget::SetMouseMode(int pane, int mode)
{
    m_grid->SetFunctionParam(pane, mode);
    SetLivePaneMouseMode(pane, mode);
}

// Leaves region enlarge. Two null corners make slot_RealRange ask for the whole picture; the mode
// is reset even when the pane is no longer live and nothing is posted.
void CDisplayWidget::slot_DbClickWnd(int pane)
{
    if (ViewLivePane(pane).mouseMode != 2)
        return;
    slot_RealRange(pane, QPoint(0, 0), QPoint(0, 0));
    SetMouseMode(pane, 0);
}

// Only checks and posts the request; the records stay as they are, and slot_PanesExchanged is
// called once the exchange is done. One live pane is enough, so a video can be dragged onto an
// empty pane.
void CDisplayWidget::slot_ExchangeDisplay(int source, int target)
{
    const LivePaneView from = ViewLivePane(source);
    const LivePaneView to = ViewLivePane(target);
    if (!from.exists || !to.exists)
        return;
    if (!from.Live() && !to.Live())
        return;
    // Panes of the alarm video window or the monitor-plan runner are theirs to place.
    if (from.displayKind > 1 || to.displayKind > 1)
        return;
    for (const LivePaneView *v : {&from, &to}) {
        const int factory = CPtzRequest::DeviceFactory(v->deviceId);
        if (factory == 4 || factory == 9)
            return;
    }
    MdlMessage record = MdlZeroed();
    record.code = 156;
    record.kind = MDL_KIND_REQUEST;
    // Values come in pairs, source before target: dragging pane 2 onto 5 gives param[6] = 2 and
    // param[7] = 5.
    record.param[0] = from.deviceId;
    record.param[1] = to.deviceId;
    record.param[2] = from.channel;
    record.param[3] = to.channel;
    record.param[4] = qint32(PointerToToken(from.owner));
    record.param[5] = qint32(PointerToToken(to.owner));
    record.param[6] = source;
    record.param[7] = target;
    Post(record);
}
