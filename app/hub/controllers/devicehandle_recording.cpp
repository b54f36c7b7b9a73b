// Local recording of live panes: the start checks (recording folder and its free space), requests 157 and 158,
// and the recording index rows of finished recordings and snapshots.
#include "devicehandle.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "core/utility.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "data/recordindexdb.h"
#include "mainwindow/mainwidget.h"

#include "kovorecords.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

// The recording drive must keep more than this many MB free for a recording to start.
const unsigned int kRecordSpaceMiB = 1;
// A recording file this small holds nothing worth keeping.
const qint64 kEmptyRecordBytes = 1024;
// The longest path an index row carries whole, its terminator not counted.
const int kIndexPathBytes = int(sizeof(RecordRow::szFileName)) - 1;
// The index reads the device address up to this many bytes.
const int kIndexAddressBytes = 63;
// The record button of a pane's tool bar.
const int kRecordButton = 1;

typedef std::lock_guard<std::recursive_mutex> PaneLock;

// Whether the user was told that recordings (snapshots) are refused for their path. Told once until one
// starts (is taken) again, so that alarms do not stack the same notice.
std::atomic<bool> g_toldRecordPath{false};
std::atomic<bool> g_toldSnapshotPath{false};

void TellPathTooLong(std::atomic<bool> &told, int result, const char *key)
{
    if (result == 0)
        told = false;
    else if (result == MDL_RESULT_PATH_TOO_LONG && !told.exchange(true))
        CMainWidget::ShowTipMessage(CInitLanguage::Translate(QLatin1String(key)), true);
}

std::recursive_mutex &PaneMutex()
{
    return *CAppContext::GetInstance()->PaneMutex();
}

QByteArray ChannelKey(int deviceId, int channel)
{
    return QByteArray::number(deviceId) + ':' + QByteArray::number(channel);
}

bool ChannelRecords(int deviceId, int channel)
{
    return CDataManager::GetInstance()->IsChannelRecording(ChannelKey(deviceId, channel)) != 0;
}

// A channel's image in the device tree: 3 recording, 2 showing live video, 0 not shown.
int ImageState(int paneState, bool recording)
{
    if (paneState != 1)
        return 0;
    return recording ? 3 : 2;
}

// What a pane shows, read in one piece.
struct PaneView
{
    int state = 0;
    int deviceId = 0;
    int channel = 0;
};

PaneView ViewOf(const CPlayWndInfo &pane)
{
    PaneLock lock(PaneMutex());
    PaneView v;
    v.state = pane.state;
    v.deviceId = pane.deviceId;
    v.channel = pane.channel;
    return v;
}

// What the start checks decide for one pane: start it, skip it, or end the whole operation (-1 no recording
// folder, -2 the drive is full or unreadable).
enum StartCheck { StartPane = 0, SkipPane = 1, NoFolder = -1, DriveFull = -2 };

StartCheck CheckRecordStart()
{
    StorageSettings storage;
    CDataManager::GetInstance()->GetStorageSettings(&storage);
    if (storage.manualRecordPath.isEmpty())
        return NoFolder;
    switch (CheckDiskSpace(storage.manualRecordPath, kRecordSpaceMiB)) {
    case 0:
        return StartPane;
    case -2:
        if (!storage.cover)
            return SkipPane;
        // Old manual recordings make room; this waits until the recycling has ended.
        CRecordIndexDB::GetInstance()->StartRecycle(true, true);
        return CheckDiskSpace(storage.manualRecordPath, kRecordSpaceMiB) == 0 ? StartPane : DriveFull;
    default:
        return DriveFull;
    }
}

// The device facts an index row and a tree image need, read in one piece.
struct DeviceView
{
    bool found = false;
    QByteArray address;
    void *treeItem = nullptr;
    int type = 0;
};

DeviceView ViewOfDevice(int deviceId)
{
    DeviceView v;
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(deviceId);
    if (!device)
        return v;
    v.found = true;
    v.address = QByteArray(device->Adress, int(strnlen(device->Adress, sizeof device->Adress)));
    v.treeItem = device->GetTreeItem();
    v.type = device->DevType;
    device->Release();
    return v;
}

// The channel's image in the device tree; a camera kind (2, 3) is one entry of its own.
void ShowRecordImage(const DeviceView &device, int channel, int imageState)
{
    if (!device.found)
        return;
    if (device.type == 2 || device.type == 3)
        CMainWidget::EmitSetDevImage(device.treeItem, imageState, true);
    else
        CMainWidget::EmitSetChannelImage(device.treeItem, channel, imageState, false, false);
}

QByteArray TextOf(const char (&area)[256])
{
    return QByteArray(area, int(strnlen(area, sizeof area)));
}

// An index row for a file of the device, or false when the path does not fit the row whole: the index reads
// the path as terminated text, and a cut path would name another file.
bool FillIndexRow(RecordRow *row, int deviceId, const QByteArray &address, const QByteArray &path, qint64 bytes)
{
    std::memset(row, 0, sizeof *row);
    if (path.isEmpty() || path.size() > kIndexPathBytes) {
        qWarning() << "recording index: path too long to index:" << path.size() << "bytes";
        return false;
    }
    row->nTag = deviceId;
    std::memcpy(row->szFileName, path.constData(), size_t(path.size()));
    row->nFileSize = qint32(qMin<qint64>(bytes / 1024, std::numeric_limits<qint32>::max()));
    std::memcpy(row->byZero280, address.constData(), size_t(qMin(address.size(), kIndexAddressBytes)));
    return true;
}

// A recording request for what the pane shows; the pane number comes back with the answer.
MdlMessage PaneRecordRequest(int code, const CPlayWndInfo &pane)
{
    MdlMessage record = MdlZeroed();
    record.code = code;
    record.kind = MDL_KIND_REQUEST;
    PaneLock lock(PaneMutex());
    record.param[MDL_PARAM_DEVICE] = pane.deviceId;
    record.param[MDL_PARAM_CHANNEL] = pane.channel;
    record.parkId = pane.wndNo;
    return record;
}

} // namespace

void CDeviceHandle::StartRecord(CPlayWndInfo *pane)
{
    if (!pane)
        return;
    MdlMessage record = PaneRecordRequest(157, *pane);
    record.param[1] = CDataManager::GetInstance()->m_settings.recordType;
    Post(record);
}

void CDeviceHandle::StopRecord(CPlayWndInfo *pane)
{
    if (pane)
        Post(PaneRecordRequest(158, *pane));
}

int CDeviceHandle::StartRecordAll()
{
    CAppContext *context = CAppContext::GetInstance();
    for (int i = 0; i < CAppContext::LivePaneCount; ++i) {
        CPlayWndInfo *pane = context->GetLivePane(i);
        const PaneView view = ViewOf(*pane);
        if (view.state != 1 || ChannelRecords(view.deviceId, view.channel))
            continue;
        const StartCheck check = CheckRecordStart();
        if (check < 0)
            return check;
        if (check == StartPane)
            StartRecord(pane);
    }
    return 0;
}

void CDeviceHandle::StopRecordAll()
{
    CAppContext *context = CAppContext::GetInstance();
    for (int i = 0; i < CAppContext::LivePaneCount; ++i) {
        CPlayWndInfo *pane = context->GetLivePane(i);
        const PaneView view = ViewOf(*pane);
        if (view.state == 1 && ChannelRecords(view.deviceId, view.channel))
            StopRecord(pane);
    }
}

int CDeviceHandle::ToggleRecord(int livePane)
{
    CPlayWndInfo *pane = CAppContext::GetInstance()->GetLivePane(livePane);
    if (!pane)
        return 0;
    const PaneView view = ViewOf(*pane);
    if (view.state != 1)
        return 0;
    if (ChannelRecords(view.deviceId, view.channel)) {
        StopRecord(pane);
        return 0;
    }
    const StartCheck check = CheckRecordStart();
    if (check < 0)
        return check;
    if (check == StartPane)
        StartRecord(pane);
    return 0;
}

int CDeviceHandle::OnRecordResponse(const MdlMessage &request, const MdlMessage &response)
{
    if (request.code == 157)
        TellPathTooLong(g_toldRecordPath, response.result, "Tip.Record error:The path is too long!");
    // The module has set the channel's flag; beyond a refused path the answer's result adds nothing to it.
    const int deviceId = request.param[MDL_PARAM_DEVICE];
    const int channel = request.param[MDL_PARAM_CHANNEL];
    const int paneNo = request.parkId;
    const bool recording = ChannelRecords(deviceId, channel);
    int imageState = 0;
    if (CPlayWndInfo *pane = CAppContext::GetInstance()->GetLivePane(paneNo)) {
        PaneLock lock(PaneMutex());
        // A pane that has meanwhile been given another channel keeps its own flag.
        if (pane->IsChannel(deviceId, channel)) {
            pane->recording = recording ? 1 : 0;
            imageState = ImageState(pane->state, recording);
        }
    }
    ShowRecordImage(ViewOfDevice(deviceId), channel, imageState);
    CMainWidget::EmitFreshRtMonitor(paneNo);
    return 0;
}

int CDeviceHandle::OnRecordFileDone(const MdlMessage &record)
{
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    const int channel = record.param[MDL_PARAM_CHANNEL];
    const int status = record.param[1];
    const DeviceView device = ViewOfDevice(deviceId);
    if (!device.found)
        return 0;
    // 1: the recording goes on in a new file; 0 stopped, 2 the drive is full, 3 the device went away.
    const bool recording = status != 0 && status != 2 && status != 3;
    CDataManager::GetInstance()->SetChannelRecording(ChannelKey(deviceId, channel), recording ? 1 : 0);

    int paneNo = -1;
    int imageState = 0;
    {
        PaneLock lock(PaneMutex());
        if (CPlayWndInfo *pane = CAppContext::GetInstance()->FindLivePane(deviceId, channel)) {
            pane->recording = recording ? 1 : 0;
            paneNo = pane->wndNo;
            imageState = ImageState(pane->state, recording);
        }
    }
    if (paneNo >= 0) {
        CMainWidget::EmitSetWndBtnState(paneNo, kRecordButton, recording ? 1 : 0);
        CMainWidget::EmitFreshRtMonitor(paneNo);
    }
    // A stop for lack of space (2) shows only on the pane's record button: the disk-full notice stays down.

    const QByteArray folder = TextOf(record.text2);
    const QByteArray name = TextOf(record.text1);
    const QByteArray path = folder + '/' + name;
    const QFileInfo file(QString::fromUtf8(path));
    // A path longer than a row holds was cut on the way: it names another file, which is neither removed nor
    // indexed.
    if (!folder.isEmpty() && !name.isEmpty() && path.size() <= kIndexPathBytes && file.isFile()) {
        if (file.size() <= kEmptyRecordBytes) {
            QFile::remove(file.filePath());
        } else {
            RecordRow row;
            if (FillIndexRow(&row, deviceId, device.address, path, file.size())) {
                row.byRecordType = 4;
                row.byChannel = quint8(channel);
                row.nStart = record.param[7];
                row.nEnd = record.param[8];
                CRecordIndexDB::GetInstance()->AddFile(row);
            }
        }
    }
    if (status != 3)
        ShowRecordImage(device, channel, imageState);
    return 0;
}

int CDeviceHandle::OnRecordDriveFull(const MdlMessage &)
{
    CRecordIndexDB::GetInstance()->StartRecycle(true, false);
    return 0;
}

int CDeviceHandle::OnSnapshotResult(const MdlMessage &record)
{
    TellPathTooLong(g_toldSnapshotPath, record.result, "Tip.Capture error:The path is too long!");
    if (record.result != 0)
        return 0;
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    const DeviceView device = ViewOfDevice(deviceId);
    if (!device.found)
        return 0;
    const QByteArray path = TextOf(record.text1);
    const QFileInfo file(QString::fromUtf8(path));
    if (!file.isFile())
        return 0;
    RecordRow row;
    if (!FillIndexRow(&row, deviceId, device.address, path, file.size()))
        return 0;
    const int reason = record.param[1];
    // Video blind and video loss pictures are found under one type.
    row.byTypeAbove10 = 1;
    row.byRecordType = quint8(reason == 15 || reason == 16 ? 11 : reason);
    row.byChannel = quint8(record.param[MDL_PARAM_CHANNEL]);
    row.nStart = record.param[7];
    row.nEnd = record.param[7];
    CRecordIndexDB::GetInstance()->AddFile(row);
    return 0;
}
