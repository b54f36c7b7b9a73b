/*
 * Runs a recorded-file or time-span playback, or a download, through a device adapter. A start
 * finds the device's login and adapter, opens the pane's decode channel for playback, and then
 * asks the adapter for a stream with this session as callback context. Stream data goes from the
 * callback to the decode channel, while the position callback and a progress thread report to the
 * listener. A nonzero handle marks a started session, so it is stored after the fields the
 * progress thread reads. Stop ends the stream and resets this state, after which another start can
 * follow.
 */
#include "playbacksession.h"

#include "decodechannel.h"
#include "decodemanager.h"
#include "mediasdk.h"
#include "netsdkinterface.h"
#include "sdkmanager.h"

#include "core/hookslot.h"
#include "core/utility.h"
#include "data/datamanager.h"
#include "hub/iplaybacklistener.h"
#include "playback/playbackrecords.h"
#include "debugout.h"

#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <cstring>

namespace {

// Pane n plays on decode channel 64 + n, so pane 3 uses channel 67.
const int kPlaybackPortBase = 64;
const int kStallSeconds = 29;  // more than this without data: a download is finished or has failed

HookSlot<CPlaybackSession::PictureViewer> g_viewer;

void OpenPicture(const QString &path)
{
    const CPlaybackSession::PictureViewer viewer = g_viewer.Get();
    // Without a viewer the desktop opens the file. The path is made absolute first, because a bare
    // name such as tmp.jpg would not make a usable file URL.
    if (viewer)
        viewer(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

// The device's login handle and adapter factory code; false when the device is unknown.
bool DeviceOf(int deviceId, int *login, int *fac)
{
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(deviceId);
    if (!device)
        return false;
    *login = device->LoginHandle;
    *fac = device->DevFac;
    // Both values are copied out before the reference is given back; the pointer must not be used
    // after this.
    device->Release();
    return true;
}

}  // namespace

void CPlaybackSession::ViewPicture(const QString &path)
{
    OpenPicture(path);
}

void CPlaybackSession::SetPictureViewer(PictureViewer viewer)
{
    g_viewer.Set(std::move(viewer));
}

// The progress thread starts right away and idles until a handle is stored. Reset comes first so
// that the loop finds defined values.
CPlaybackSession::CPlaybackSession(IPlaybackListener *listener, Clock clock)
    : m_listener(listener), m_clock(std::move(clock))
{
    Reset();
    StartProgressThread();
}

// The thread is ended explicitly because Stop does so just when there is a handle and an adapter.
// Otherwise the loop could go on using a destroyed session.
CPlaybackSession::~CPlaybackSession()
{
    StopProgressThread();
    Stop();
}

// Whole seconds, from the supplied clock if there is one. The stall and idle limits and the
// once-a-second reports are measured with it.
qint64 CPlaybackSession::Now() const
{
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

// Clears fields and stops nothing, so a running stream has to be ended first. The pane goes to -1
// because 0 is a valid pane. The local path is kept, so a path given by SetFilePath survives until
// it is replaced.
void CPlaybackSession::Reset()
{
    m_kind = 0;
    m_key = 0;
    m_handle = 0;
    m_download = false;
    m_deviceId = 0;
    m_channel = 0;
    m_pane = -1;
    m_paused = false;
    m_total = 0;
    m_position = 0;
    m_fac = 2;
    m_byTimeSpan = false;
    m_lastProgress = 0;
    m_lastReport = 0;
    m_startTime = 0;
    m_endTime = 0;
    m_lastData = 0;
    m_endReported = false;
    m_stallReported = false;
    m_pictureDownload = false;
}

void CPlaybackSession::SetFilePath(const char *path)
{
    m_localPath = QByteArray(path ? path : "");
}

CNetSdkInterface *CPlaybackSession::Adapter() const
{
    return MediaSdkManager()->GetNetSdk(m_fac);
}

CDecodeChannel *CPlaybackSession::DecodeChannel() const
{
    // One load serves both the test and the index, so a Reset on another thread cannot turn the
    // pane into -1 in between. Before a start has stored its pane the result is null and
    // HandlePlayData answers 0.
    const int pane = m_pane.load();
    if (pane < 0)
        return nullptr;
    return CDecodeManager::GetInstance()->GetChannel(kPlaybackPortBase + pane);
}

// A false answer can leave a display added or the stream open. Nothing is undone here, so callers
// follow a failure with CloseDecodeChannel.
bool CPlaybackSession::OpenDecodeChannel(int pane, void *widget, void *window, int fac)
{
    CDecodeChannel *channel = CDecodeManager::GetInstance()->GetChannel(kPlaybackPortBase + pane);
    if (!channel)
        return false;
    channel->AddDisplay(widget, window);
    return channel->OpenStream(0, fac, false) && channel->StartPlay(window);
}

void CPlaybackSession::CloseDecodeChannel(int pane)
{
    if (CDecodeChannel *channel = CDecodeManager::GetInstance()->GetChannel(kPlaybackPortBase + pane)) {
        channel->StopPlay(1, 0);
        channel->CloseStream(0);
    }
}

// Answers 1 when login and adapter are ready, 0 when no adapter is found for the device, and -1
// when the device is unknown. The start methods pass 0 and -1 on to their callers.
int CPlaybackSession::Begin(bool download, int kind, int deviceId, int channel, int key, int *login,
                            CNetSdkInterface **sdk)
{
    m_download = download;
    m_kind = kind;
    int fac = 0;
    if (!DeviceOf(deviceId, login, &fac))
        return -1;
    m_deviceId = deviceId;
    m_channel = channel;
    m_key = key;
    // Has to be stored before Adapter(), which picks the library by m_fac.
    m_fac = fac;
    *sdk = Adapter();
    return *sdk ? 1 : 0;
}

// Position is in thousandths of the file and matters for playback alone. The result is the
// adapter's handle, 0 for a failed start or -1 for an unknown device.
int CPlaybackSession::StartByFile(bool download, const Series_Play_Info_t *record, bool byTimeSpan, unsigned position)
{
    if (!record)
        return 0;
    int login = 0;
    CNetSdkInterface *sdk = nullptr;
    const int begun = Begin(download, PlayFile, record->DevID, record->Channel, record->SessionKey, &login, &sdk);
    if (begun != 1)
        return begun;
    m_byTimeSpan = byTimeSpan;
    const int fac = m_fac;
    // The index is checked against the list before use. Downloads and playback both give up
    // without a row, but playback notices after trying its decode channel.
    const bool haveRow = record->FileIndex >= 0 && size_t(record->FileIndex) < record->Files.size();
    RecordRow row{};
    if (haveRow)
        row = record->Files[size_t(record->FileIndex)];
    int handle = 0;

    if (download) {
        m_kind = DownloadFile;
        if (!haveRow)
            return 0;
        if (byTimeSpan) {
            handle = sdk->PlaybackByTime(login, m_channel, row.nStart, row.nEnd, &CPlaybackSession::PlayPosCallback,
                                         &CPlaybackSession::PlayDataCallback, this, 0);
        } else {
            // The adapter takes the path in the system code page, in at most 255 bytes; a longer path would be
            // cut and the file would land elsewhere, so such a start is refused.
            QByteArray path(4096, '\0');
            Utf8ToAnsi(m_localPath.constData(), path.data(), path.size());
            // An empty path is refused too, and so is one whose conversion produced nothing: the
            // buffer starts zeroed, so its first byte is still 0.
            if (m_localPath.isEmpty() || std::strlen(path.constData()) > size_t(MaxLocalPath)
                || (!m_localPath.isEmpty() && path.at(0) == '\0')) {
                qDebug() << "download refused: the target path does not fit";
                Reset();
                return 0;
            }
            handle = sdk->DownLoadByRecordFile(login, m_channel, &row, path.constData(),
                                               &CPlaybackSession::PlayPosCallback, this);
        }
        if (handle != 0) {
            m_handle = handle;
            StartProgressThread();
        }
        return handle;
    }

    const int pane = record->WndNo;
    if (pane < 0 || !OpenDecodeChannel(pane, record->PaneWidget, record->PaneWindow, fac) || !haveRow) {
        // The channel may already be open when the missing row is noticed, so it is closed here as
        // well. A negative pane was never used to open one.
        if (pane >= 0)
            CloseDecodeChannel(pane);
        Reset();
        return 0;
    }
    if (byTimeSpan) {
        // With a row from 1000 to 1400 and position 250, the start becomes 1000 + 400 * 0.25 =
        // 1100. The subtraction is done in 64 bits, and a row that does not end after its start
        // keeps its own start.
        const double fraction = position / 1000.0;
        qint64 start = row.nStart;
        if (start < row.nEnd)
            start = row.nStart + qint64((qint64(row.nEnd) - row.nStart) * fraction);
        // The adapter draws nothing itself: the pictures reach the pane through the data callback.
        handle = sdk->PlaybackByTime(login, m_channel, int(start), row.nEnd, &CPlaybackSession::PlayPosCallback,
                                     &CPlaybackSession::PlayDataCallback, this, 0);
        if (handle != 0) {
            // The row's own start is kept rather than the shifted one, so progress still refers to
            // the whole file: at second 1100 of 1000 to 1400, FileProgress gives 250 again.
            m_startTime = row.nStart;
            m_endTime = row.nEnd;
            m_pane = pane;
            m_handle = handle;
            StartProgressThread();
        } else {
            CloseDecodeChannel(pane);
            Reset();
        }
        return handle;
    }
    // This way of playing stores no start or end time. After a Reset both are 0, QueryProgress
    // answers false, and the end is learnt from the position callback.
    handle = sdk->PlaybackByRecordFile(login, m_channel, &row, &CPlaybackSession::PlayPosCallback,
                                       &CPlaybackSession::PlayDataCallback, this);
    if (handle == 0) {
        CloseDecodeChannel(pane);
        Reset();
        return 0;
    }
    // A size of 4000000 at position 250 gives byte 1000000. The product, 1000000000, is formed in
    // 64 bits, because larger sizes would overflow 32.
    const int offset = int(qint64(quint32(row.nFileSize)) * position / 1000);
    // The seek is part of the start, even at position 0. The handle is not stored yet, so Stop
    // could not find this playback and it is ended here directly.
    if (!sdk->SeekPlayBack(handle, -1, offset, 0, 0)) {
        sdk->StopPlayback(handle, 0, 0);
        CloseDecodeChannel(pane);
        Reset();
        return 0;
    }
    m_pane = pane;
    m_handle = handle;
    StartProgressThread();
    return handle;
}

int CPlaybackSession::StartByTime(bool download, const TimePlaybackInfo *record)
{
    if (!record)
        return 0;
    int login = 0;
    CNetSdkInterface *sdk = nullptr;
    const int begun = Begin(download, PlayTime, record->DevID, record->Channel, record->SessionKey, &login, &sdk);
    if (begun != 1)
        return begun;
    const int fac = m_fac;
    int handle = 0;
    if (download) {
        // Begin recorded PlayTime; changing the kind makes QueryProgress skip this session, whose
        // progress comes from the position callback.
        m_kind = DownloadTime;
        handle = sdk->PlaybackByTime(login, m_channel, int(record->PlayStart),
                                     int(record->PlayEnd), &CPlaybackSession::PlayPosCallback,
                                     &CPlaybackSession::PlayDataCallback, this, 0);
        if (handle != 0) {
            m_handle = handle;
            StartProgressThread();
        }
        return handle;
    }
    const int pane = record->WndNo;
    if (pane < 0 || !OpenDecodeChannel(pane, record->PaneWidget, record->PaneWindow, fac)) {
        if (pane >= 0)
            CloseDecodeChannel(pane);
        Reset();
        return 0;
    }
    handle = sdk->PlaybackByTime(login, m_channel, int(record->PlayStart), int(record->PlayEnd),
                                 &CPlaybackSession::PlayPosCallback, &CPlaybackSession::PlayDataCallback, this, 0);
    if (handle == 0) {
        CloseDecodeChannel(pane);
        Reset();
        return 0;
    }
    // The span the decoder shows begins with the searched day (or, without one, where playback starts).
    m_startTime = record->DayStart ? qint64(record->DayStart) : qint64(record->PlayStart);
    m_endTime = record->PlayEnd;
    m_pane = pane;
    m_handle = handle;
    StartProgressThread();
    qCDebug(PaneLog) << "start playbackby time" << record->PlayStart << record->PlayEnd;
    return handle;
}

bool CPlaybackSession::RestartByFile(unsigned position, const Series_Play_Info_t *record, bool allowed)
{
    if (!IsRunning() || !allowed || !record)
        return false;
    // Read before Stop, whose Reset would turn it to false and switch a time-span playback to
    // playing by file.
    const bool byTimeSpan = m_byTimeSpan;
    Stop();
    // The comparison with 0 also turns the -1 for an unknown device into false.
    return StartByFile(false, record, byTimeSpan, position) > 0;
}

bool CPlaybackSession::RestartByTime(const TimePlaybackInfo *record, bool allowed)
{
    if (!IsRunning() || !allowed || !record)
        return false;
    Stop();
    return StartByTime(false, record) > 0;
}

// Toggles. The adapter is asked first and m_paused changes after it agrees, so a refusal leaves
// the session as it was. For playback the decode channel follows and its answer is returned;
// without a channel, or for a download, the adapter's answer stands.
bool CPlaybackSession::Pause()
{
    CNetSdkInterface *sdk = IsRunning() ? Adapter() : nullptr;
    if (!sdk)
        return false;
    const bool pause = !m_paused.load();
    const bool ok = sdk->PausePlayback(m_handle.load(), 0, 0, pause);
    qCDebug(PaneLog) << "playback pause" << pause << "adapter" << ok;
    if (!ok)
        return false;
    m_paused = pause;
    if (!m_download.load()) {
        if (CDecodeChannel *channel = DecodeChannel())
            return channel->Pause(0, pause);
    }
    return ok;
}

bool CPlaybackSession::Control(int side, int level)
{
    CNetSdkInterface *sdk = IsRunning() ? Adapter() : nullptr;
    return sdk && sdk->PlaybackControl(m_handle.load(), side, level, 0, 0);
}

// The progress thread ends first, so the loop does not report on a session being taken down. The
// adapter's stream is stopped next, then the decode channel is closed while m_pane still names it;
// Reset comes last because it clears the handle and pane. With no handle, just the Reset happens
// and the thread keeps running.
bool CPlaybackSession::Stop()
{
    const int handle = m_handle.load();
    CNetSdkInterface *sdk = handle ? Adapter() : nullptr;
    if (sdk) {
        StopProgressThread();
        if (m_download.load()) {
            sdk->StopDownLoad(handle, 0, 0);
            if (m_pictureDownload)
                OpenPicture(QStringLiteral("tmp.jpg"));
        } else {
            sdk->StopPlayback(handle, 0, 0);
            if (m_pane.load() >= 0)
                CloseDecodeChannel(m_pane.load());
        }
    }
    Reset();
    return true;
}

bool CPlaybackSession::ChangeDisplay(int mode, const char *block, void *targetA, void *targetB)
{
    CDecodeChannel *channel = DecodeChannel();
    if (!channel || !channel->IsOpen())
        return false;
    // Mode 2 becomes 1, mode 3 becomes 2 and other modes become 0.
    int displayMode = mode == 2 ? 1 : mode == 3 ? 2 : 0;
    // A second target alone is removed and a pair is added; in the other cases the displays stay
    // as they are.
    if (!targetA && targetB)
        channel->RemoveDisplay(targetA, targetB);
    else if (targetA && targetB)
        channel->AddDisplay(targetA, targetB);
    channel->SetParam(0, 10, &displayMode);
    if (block) {
        char options[1028] = {};
        // The caller's block must hold at least 256 bytes. They go in at offset 4, and the bytes
        // before and after them stay zero.
        std::memcpy(options + 4, block, 256);
        channel->SetParam(0, 11, options);
    }
    return true;
}

// The adapter hands back the session pointer given at the start, which leads from this static
// function to the object.
void CPlaybackSession::PlayPosCallback(int, int total, int position, void *session)
{
    if (session)
        static_cast<CPlaybackSession *>(session)->HandlePlayPos(total, position);
}

int CPlaybackSession::PlayDataCallback(int, int dataType, unsigned char *data, int length, void *session)
{
    if (!session)
        return 0;
    return static_cast<CPlaybackSession *>(session)->HandlePlayData(dataType, reinterpret_cast<const char *>(data),
                                                                     length);
}

// Position -1 announces the end; other positions are scaled to thousandths. Without a listener the
// report is dropped before it touches the state.
void CPlaybackSession::HandlePlayPos(int total, int position)
{
    if (!m_listener)
        return;
    ++m_reports;
    m_lastData = Now();
    m_stallReported = false;
    m_total = total;
    m_position = position;
    int value = 0;
    if (position == -1) {
        value = FinishedValue;
        m_position = total;
        // Zero switches off the stall check in ProgressLoop, so a finished download is not
        // reported a second time as stalled.
        m_lastData = 0;
    } else if (total != 0) {
        // Position 200 of 800 gives 250. Both numbers are read as unsigned so that values above
        // the int range do not turn negative; a total of 0 leaves the value at 0.
        value = int(double(quint32(position)) * 1000.0 / double(quint32(total)));
    }
    // A file playback's end is told once, whether the device or the progress loop notices it first: the window
    // moves a series on at each end, so a second one would end the next file before it has played.
    const bool filePlayback = m_kind.load() == PlayFile && !m_download.load();
    if (value == FinishedValue && filePlayback && m_endReported.exchange(true))
        return;
    // Downloads report each step from here. Playback passes on just its end, since ProgressLoop
    // reports its running progress from the picture time.
    if (m_download.load() || value == FinishedValue) {
        m_lastProgress = value;
        m_listener->OnProgress(EventProgress, this, value);
    }
}

// Arriving data counts as activity, which re-arms the stall report and restarts the idle time,
// even when no decode channel takes it. The answer is 1 when the decoder accepted the block and 0
// otherwise, downloads included.
int CPlaybackSession::HandlePlayData(int dataType, const char *data, int length)
{
    ++m_reports;
    m_lastData = Now();
    m_stallReported = false;
    if (m_download.load())
        return 0;
    CDecodeChannel *channel = DecodeChannel();
    if (!channel || !channel->IsOpen())
        return 0;
    return channel->InputData(0, data, length, dataType) ? 1 : 0;
}

void CPlaybackSession::StartProgressThread()
{
    // The start methods call this each time; it matters after Stop, which ended the thread.
    if (m_thread.isRunning())
        return;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        // Cleared before the thread starts, because a flag left over from the last stop would end
        // the new loop on its first pass.
        m_stopThread = false;
    }
    m_thread.SetThreadFunc(&CPlaybackSession::ProgressThreadProc, this);
    m_thread.start(QThread::InheritPriority);
}

int CPlaybackSession::ProgressThreadProc(void *session)
{
    static_cast<CPlaybackSession *>(session)->ProgressLoop();
    return 0;
}

// Waits for the loop to end, so it must not be called on the progress thread itself. A listener
// told from the loop therefore has to hand the stop to another thread.
void CPlaybackSession::StopProgressThread()
{
    if (!m_thread.isRunning())
        return;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        // Set under the mutex the loop holds while testing the flag, so the wake-up cannot fall
        // between its test and its wait.
        m_stopThread = true;
    }
    m_threadCond.notify_all();
    m_thread.wait();
    // The loop's last pass ends under this mutex; taking it once more shows race checkers, which do not see the
    // thread's end through wait(), that the pass came before whatever the owner does next.
    std::lock_guard<std::mutex> lock(m_threadMutex);
}

// Each pass checks for a stalled download, then reports playback progress. A pass that reported
// nothing waits 5 ms, or less if a stop wakes it.
void CPlaybackSession::ProgressLoop()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_threadMutex);
            if (m_stopThread)
                return;
        }
        bool reported = false;
        if (m_handle.load() && m_listener) {
            const qint64 now = Now();
            // Limits playback to one report per second. The time is stored after a successful
            // query, so a failed one is tried again on the next pass.
            if (now != m_lastReport.load()) {
                const qint64 lastData = m_lastData.load();
                const int total = m_total.load();
                // With the last data at second 100 this first holds at 130. The exchange stands
                // last, so the flag is set just when the other conditions hold; new data or a new
                // position clears it.
                if (m_download.load() && lastData != 0 && total != 0 && now - lastData > kStallSeconds
                    && !m_stallReported.exchange(true)) {
                    // Reported once per stall: the owner stops the session when it learns of it.
                    const qint64 permille = qint64(quint32(m_position.load())) * 1000 / quint32(total);
                    // A download that went quiet beyond nine tenths counts as finished: 950 of
                    // 1000 reports the end, 400 of 1000 reports a failure.
                    if (m_lastProgress.load() > 900 || permille >= 901)
                        m_listener->OnProgress(EventProgress, this, FinishedValue);
                    else
                        m_listener->OnProgress(EventFailed, this, 0);
                }
                int value = 0;
                if (!m_download.load() && !m_paused.load() && QueryProgress(&value)) {
                    m_listener->OnProgress(EventProgress, this, value);
                    m_lastReport = now;
                    reported = true;
                }
            }
        }
        if (!reported) {
            std::unique_lock<std::mutex> lock(m_threadMutex);
            m_threadCond.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_stopThread; });
        }
    }
}

// Reads the date and time of the shown picture from the decoder as year, month, day, hour, minute
// and second, taken as local time. *seconds is written on success alone.
bool CPlaybackSession::GetOsdTime(qint64 *seconds)
{
    CDecodeChannel *channel = DecodeChannel();
    if (!channel || !channel->IsOpen())
        return false;
    qint32 parts[6] = {};
    int returned = 0;
    if (!channel->QueryInfo(0, 1, reinterpret_cast<char *>(parts), int(sizeof parts), &returned))
        return false;
    // Rejects fields that were not filled in, which are still zero; isValid then rejects
    // impossible dates such as 30 February.
    if (parts[0] <= 1970 || parts[1] == 0 || parts[2] == 0)
        return false;
    const QDateTime t(QDate(parts[0], parts[1], parts[2]), QTime(parts[3], parts[4], parts[5]), Qt::LocalTime);
    if (!t.isValid())
        return false;
    *seconds = t.toSecsSinceEpoch();
    return true;
}

// Works out what the progress thread should report; false means there is nothing to tell now. It
// needs a playback kind, a stored span with start before end, and a readable picture time.
bool CPlaybackSession::QueryProgress(int *value)
{
    const int kind = m_kind.load();
    if (kind != PlayFile && kind != PlayTime)
        return false;
    const qint64 start = m_startTime.load(), end = m_endTime.load();
    if (start == 0 || end == 0 || start >= end)
        return false;
    qint64 t = 0;
    if (!GetOsdTime(&t))
        return false;
    const qint64 idle = Now() - m_lastData.load();
    // Recordings may stop short of their stated end, so silence counts too. With end 1000, a
    // picture at 997 is taken as the end after 7 idle seconds, while one at 990 needs 11.
    const bool idleEnd = idle > 10 || (idle > 6 && t + 3 >= end);
    return kind == PlayFile ? FileProgress(t, start, end, idleEnd, value) : TimeProgress(t, end, idleEnd, value);
}

bool CPlaybackSession::FileProgress(qint64 t, qint64 start, qint64 end, bool idleEnd, int *value)
{
    int v;
    // Tested first, so a picture at or before the start gives 0 even when the stream is idle.
    if (t <= start)
        v = 0;
    else if (t >= end || idleEnd)
        v = FinishedValue;
    else
        v = int((t - start) * 1000 / (end - start));
    // The flag is shared with HandlePlayPos, so whichever notices the end first reports it and the
    // other stays quiet.
    if (v == FinishedValue && m_endReported.exchange(true))
        return false;
    *value = v;
    return true;
}

// Reports the picture time itself in seconds, not thousandths, held at the end of the span. With
// end 1000, a picture at 1003 or an idle stream gives 1000, and the loop reports that once.
bool CPlaybackSession::TimeProgress(qint64 t, qint64 end, bool idleEnd, int *value)
{
    qint64 v = t;
    if (t >= end || idleEnd)
        v = end;
    if (v == end && m_endReported.exchange(true))
        return false;
    *value = int(v);
    return true;
}
