// Larch's record search, playback and download.
#include "sdkhikconnect.h"

#include "mythread.h"
#include "timeconvert.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Bounds of one query: the rows it can return, the pause between two asks while the device is
// busy, and the longest unbroken wait, which comes to 6000 pauses of 5 ms.
enum {
    MAX_ROWS = 60,
    BUSY_STEP_MS = 5,
    // A device that never finishes a search must not hold the query thread for good.
    BUSY_LIMIT_MS = 30000
};

// Goes through the six-number form of timeconvert, ordered from year to second. FieldsToTime must
// keep the same order, or times would not survive the way there and back.
HcTimeRecord TimeToFields(int seconds)
{
    int fields[6];
    SecondsToTime6(static_cast<unsigned int>(seconds), fields);
    HcTimeRecord r;
    r.year = uint32_t(fields[0]);
    r.month = uint32_t(fields[1]);
    r.day = uint32_t(fields[2]);
    r.hour = uint32_t(fields[3]);
    r.minute = uint32_t(fields[4]);
    r.second = uint32_t(fields[5]);
    return r;
}

int32_t FieldsToTime(const HcTimeRecord &r)
{
    const int fields[6] = {int(r.year), int(r.month), int(r.day), int(r.hour), int(r.minute), int(r.second)};
    return static_cast<int32_t>(Time6ToSeconds(fields));
}

// Takes the tag and channel from the query, because the row must carry the interface's channel
// number and not the shifted one sent to the SDK. The copy stops at the end of the SDK's name
// field even if no terminator is found, and the clearing above it leaves zeros behind a shorter
// name.
void FillRecordRow(const RecordQuery &query, const HcFindData &file, RecordRow *row)
{
    std::memset(row, 0, sizeof *row);
    row->nTag = query.nTag;
    row->byTypeAbove10 = 0;
    row->byRecordType = RecordTypeOfHikFile(file.fileType);
    row->byChannel = static_cast<uint8_t>(query.nChannel);
    row->nStart = FieldsToTime(file.start);
    row->nEnd = FieldsToTime(file.stop);
    std::memcpy(row->szFileName, file.fileName, strnlen(file.fileName, sizeof file.fileName));
    row->nFileSize = static_cast<int32_t>(file.fileSize);
}

// The row's file name, or empty when the row holds none.
std::string RowFileName(const RecordRow *row)
{
    if (!row)
        return std::string();
    return std::string(row->szFileName, strnlen(row->szFileName, sizeof row->szFileName));
}

} // namespace

// A record type without a counterpart widens the search to all files instead of failing it.
uint32_t HikFileTypeOf(int recordType)
{
    switch (recordType) {
    case KOVO_REC_ALARM: return HC_FILE_ALARM;
    case KOVO_REC_MOTION: return HC_FILE_MOTION;
    case KOVO_REC_SCHEDULED: return HC_FILE_SCHEDULED;
    case KOVO_REC_MANUAL: return HC_FILE_MANUAL;
    default: return HC_FILE_ALL;
    }
}

// Opposite direction of HikFileTypeOf, giving the row's type byte; a file type outside the four
// known ones becomes 255.
uint8_t RecordTypeOfHikFile(int fileType)
{
    switch (fileType) {
    case HC_FILE_SCHEDULED: return 0;
    case HC_FILE_MOTION: return 2;
    case HC_FILE_ALARM: return 1;
    case HC_FILE_MANUAL: return 3;
    default: return 255;
    }
}

// Puts both directions on one signed scale so that speeds can be compared: fast side level 2 gives
// 2, slow side level 3 gives -3, and level 0 gives 0 on either side. On a false return *speed is
// not written.
bool HikSpeedOf(int fastSide, int level, int *speed)
{
    if (level < 0 || level > 3 || (fastSide != 0 && fastSide != 1))
        return false;
    *speed = fastSide == 1 ? level : -level;
    return true;
}

// Runs one search from start to end and calls the callback exactly once, unless there is none. A
// count of -1 means the search could not start, while 0 means that it started and gave no rows.
void SDKHIKConnect::QueryRecordWorker(void *context, const RecordQuery &query, RecordQueryCallback callback,
                                      void *user)
{
    SDKHIKConnect *self = static_cast<SDKHIKConnect *>(context);
    if (!callback)
        return;
    // Allocated at full size up front, so the callback gets a valid row pointer on failure too.
    // The rows die with this call, so they may be used only during the callback.
    std::vector<RecordRow> rows(MAX_ROWS);
    const HcTimeRecord start = TimeToFields(query.nStart);
    const HcTimeRecord end = TimeToFields(query.nEnd);
    const uint32_t fileType = HikFileTypeOf(query.nRecordType);
    const int sdkLogin = self->m_pool.ToSdkHandle(query.nLogin, CHandlePool::KindLogin);
    if (sdkLogin == -1) {
        callback(rows.data(), -1, user);
        return;
    }
    // Without a login record, channels are taken to start at 1 on the device, so channel 0 is
    // asked for as 1.
    int offset = 1;
    LoginRecord record;
    if (self->FindLogin(sdkLogin, &record)) {
        // Analog channels come first in the interface's numbering and IP channels follow. With 16
        // analog channels and ipStart 33, channel 16 gets offset 17 and is asked for as 33. A
        // channel beyond both groups goes out unchanged.
        if (query.nChannel < record.analogCount)
            offset = record.analogStart;
        else if (query.nChannel < record.analogCount + record.ipCount)
            offset = record.ipStart - record.analogCount;
        else
            offset = 0;
    }
    const int find = self->m_sdk.NET_DVR_FindFile(sdkLogin, query.nChannel + offset, fileType, &start, &end);
    if (find < 0) {
        self->m_sdk.NET_DVR_GetLastError();
        callback(rows.data(), -1, user);
        return;
    }
    int count = 0;
    int waitedMs = 0;
    // Ends when the rows are full, or on any answer other than a file or a busy device. Rows
    // collected before an error or a timeout are still delivered.
    while (count < MAX_ROWS) {
        HcFindData file;
        std::memset(&file, 0, sizeof file);
        const int answer = self->m_sdk.NET_DVR_FindNextFile_V30(find, &file);
        if (answer == HC_FILE_SUCCESS) {
            FillRecordRow(query, file, &rows[count++]);
            // The limit applies to one stretch of waiting, so a slow search that keeps producing
            // files is not cut off.
            waitedMs = 0;
        } else if (answer == HC_FILE_FINDING && waitedMs < BUSY_LIMIT_MS) {
            CMyThread::SleepMs(BUSY_STEP_MS);
            waitedMs += BUSY_STEP_MS;
        } else {
            break;
        }
    }
    callback(rows.data(), count, user);
    self->m_sdk.NET_DVR_FindClose_V30(find);
}

// Shared last step of playbacks and downloads: takes over an SDK handle that is already open,
// gives it an adapter handle, lists it and starts it. On failure it closes the SDK handle itself
// and returns 0, so callers have nothing to clean up.
int SDKHIKConnect::OpenPlayback(int sdkPlay, const PlaybackContext &context)
{
    const CHandlePool::Kind kind = context.download ? CHandlePool::KindDownload : CHandlePool::KindPlayback;
    // Each kind has its own SDK call for closing, and both failure paths below need the right one.
    auto close = [&] {
        if (context.download)
            m_sdk.NET_DVR_StopGetFile(sdkPlay);
        else
            m_sdk.NET_DVR_StopPlayBack(sdkPlay);
    };
    const int handle = m_pool.AllocHandle();
    if (handle == 0) {
        close();
        return 0;
    }
    m_pool.RegisterHandle(sdkPlay, handle, kind);
    PlaybackContext entry = context;
    entry.handle = handle;
    entry.polled = context.download;
    // Listed before the start, because data can arrive on an SDK thread as soon as playback runs,
    // and OnPlayData drops data for a handle that is not in the table.
    m_playbacks.Add(sdkPlay, entry);
    bool started;
    if (context.download) {
        started = m_sdk.NET_DVR_PlayBackControl(sdkPlay, HC_PLAY_START, 0, nullptr) != 0;
    } else {
        // The data callback is set before the start, so the first data is not missed; if it cannot
        // be set, playback is not started at all.
        started = m_sdk.NET_DVR_SetPlayDataCallBack_V40(sdkPlay, &SDKHIKConnect::OnPlayData, this) != 0 &&
                  m_sdk.NET_DVR_PlayBackControl_V40(sdkPlay, HC_PLAY_START, nullptr, 0, nullptr, nullptr) != 0;
    }
    if (!started) {
        // A playback that never starts is not handed out.
        close();
        // Removed with its adapter handle once the SDK side is closed, and before that handle goes
        // back to the pool.
        m_playbacks.Remove(sdkPlay, handle);
        m_pool.FreeHandle(handle);
        m_pool.UnregisterHandle(handle);
        return 0;
    }
    // Only downloads need the poller, and only once they have started; playbacks get their data
    // through OnPlayData.
    if (context.download)
        m_poller.Wake();
    return handle;
}

// The position callback is not used for playbacks. A null row or one with an empty file name gives
// 0 before the SDK is asked.
int SDKHIKConnect::Kovo_PlaybackByRecordFile(int hLogin, int, RecordRow *pRow, PlayPosCallback,
                                             PlayDataCallback cbData, void *pUser)
{
    const int sdkLogin = m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin);
    const std::string name = RowFileName(pRow);
    if (sdkLogin == -1 || name.empty())
        return 0;
    const int sdkPlay = m_sdk.NET_DVR_PlayBackByName(sdkLogin, name.c_str(), nullptr);
    if (sdkPlay < 0)
        return 0;
    PlaybackContext context;
    context.dataCallback = cbData;
    context.user = pUser;
    context.kind = PlaybackContext::ByFile;
    // The file size is the scale for seeking here, so Kovo_SeekPlayBack reads its nOffset
    // argument. With a size of 0, seeking is refused.
    context.total = pRow->nFileSize;
    return OpenPlayback(sdkPlay, context);
}

int SDKHIKConnect::Kovo_PlaybackByTime(int hLogin, int nChannel, int nStart, int nEnd, PlayPosCallback,
                                       PlayDataCallback cbData, void *pUser, int)
{
    const int sdkLogin = m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin);
    if (sdkLogin == -1 || nEnd <= nStart)
        return 0;
    LoginRecord record;
    // The login record may be missing; SdkChannel is then asked with null, and a negative channel
    // ends the request.
    const bool hasRecord = FindLogin(sdkLogin, &record);
    const int sdkChannel = SdkChannel(hasRecord ? &record : nullptr, nChannel);
    if (sdkChannel < 0)
        return 0;
    const HcTimeRecord start = TimeToFields(nStart);
    const HcTimeRecord end = TimeToFields(nEnd);
    const int sdkPlay = m_sdk.NET_DVR_PlayBackByTime(sdkLogin, sdkChannel, &start, &end, nullptr);
    if (sdkPlay < 0)
        return 0;
    PlaybackContext context;
    context.dataCallback = cbData;
    context.user = pUser;
    context.kind = PlaybackContext::ByTime;
    // Length in seconds, the scale for seeking by nSeconds; it is above 0 because an end at or
    // before the start was refused.
    context.total = int64_t(nEnd) - nStart;
    return OpenPlayback(sdkPlay, context);
}

// The SDK writes the file to szLocalPath itself, so no data callback is kept; the program only
// hears of progress, through the poller.
int SDKHIKConnect::Kovo_DownLoadByRecordFile(int hLogin, int, RecordRow *pRow, const char *szLocalPath,
                                             PlayPosCallback cbPos, void *pUser)
{
    const int sdkLogin = m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin);
    const std::string name = RowFileName(pRow);
    if (sdkLogin == -1 || name.empty() || !szLocalPath || !*szLocalPath)
        return 0;
    const int sdkDownload = m_sdk.NET_DVR_GetFileByName(sdkLogin, name.c_str(), szLocalPath);
    if (sdkDownload < 0)
        return 0;
    PlaybackContext context;
    context.posCallback = cbPos;
    context.user = pUser;
    context.kind = PlaybackContext::ByTime;
    // Progress of a download is counted in percent, hence 100.
    context.total = 100;
    context.download = true;
    return OpenPlayback(sdkDownload, context);
}

// Called by the SDK with its own handle; the program is given the adapter handle stored in the
// context.
void SDKHIKConnect::OnPlayData(int play, uint32_t dataType, uint8_t *data, uint32_t length, void *user)
{
    SDKHIKConnect *self = static_cast<SDKHIKConnect *>(user);
    // Holds the entry for the whole delivery, so that StopPlay cannot remove it while the
    // program's callback runs. Data arriving after the removal finds no entry and is dropped.
    CPlaybackTable::Use use(self->m_playbacks, play);
    if (!use.valid())
        return;
    // Progress is the download thread's business; data goes to playbacks only.
    const PlaybackContext &context = use.context();
    if (!context.download && context.dataCallback)
        context.dataCallback(context.handle, static_cast<int>(dataType), data, static_cast<int>(length),
                             context.user);
}

// Returns 0 to go on polling, 1 when the download is complete and -1 when the handle is no longer
// a listed download. PollDownloads goes on only for 0.
int SDKHIKConnect::PollDownload(int sdkDownload)
{
    CPlaybackTable::Use use(m_playbacks, sdkDownload);
    if (!use.valid() || !use.context().download)
        return -1;
    const PlaybackContext &context = use.context();
    const int position = m_sdk.NET_DVR_GetDownloadPos(sdkDownload);
    // A position outside 0 to 100 is not reported, and the download stays in the polling list.
    if (position < 0 || position > 100)
        return 0;
    if (position == 100) {
        // Completion is told by position -1 instead of 100. It is sent once, since the result 1
        // takes the download off the polling list.
        if (context.posCallback)
            context.posCallback(context.handle, 100, -1, context.user);
        return 1;
    }
    if (context.posCallback)
        context.posCallback(context.handle, 100, position, context.user);
    return 0;
}

// The tick of the poller, run on its thread. One unfinished download is enough to keep the thread
// going.
bool SDKHIKConnect::PollDownloads(void *context)
{
    SDKHIKConnect *self = static_cast<SDKHIKConnect *>(context);
    bool more = false;
    for (int sdkDownload : self->m_playbacks.Polled()) {
        // Ending the poll does not close the download; its handle stays valid until
        // Kovo_StopDownLoad.
        if (self->PollDownload(sdkDownload) == 0)
            more = true;
        else
            self->m_playbacks.EndPoll(sdkDownload);
    }
    return more;
}

// Resuming uses the SDK's restart command. A download handle is refused, because the lookup asks
// for the playback kind.
bool SDKHIKConnect::Kovo_PausePlayback(int hPlay, int, int, bool bPause)
{
    const int sdkPlay = m_pool.ToSdkHandle(hPlay, CHandlePool::KindPlayback);
    if (sdkPlay == -1)
        return false;
    return m_sdk.NET_DVR_PlayBackControl_V40(sdkPlay, bPause ? HC_PLAY_PAUSE : HC_PLAY_RESTART, nullptr, 0, nullptr,
                                             nullptr) != 0;
}

// The wanted speed is compared with the stored one to choose the direction: from 2 to 1 sends the
// slow command although 1 is still on the fast side.
bool SDKHIKConnect::Kovo_PlaybackControl(int hPlay, int nFastSide, int nLevel, int, int)
{
    const int sdkPlay = m_pool.ToSdkHandle(hPlay, CHandlePool::KindPlayback);
    int speed = 0;
    PlaybackContext context;
    if (sdkPlay == -1 || !HikSpeedOf(nFastSide, nLevel, &speed) || !m_playbacks.Find(sdkPlay, hPlay, &context))
        return false;
    // Compared by the real speed of this playback: 1/8 is slower than 1/2.
    if (speed == context.speed)
        return true;
    const uint32_t code = speed > context.speed ? HC_PLAY_FAST : HC_PLAY_SLOW;
    if (!m_sdk.NET_DVR_PlayBackControl(sdkPlay, code, 0, nullptr))
        return false;
    // Stored only after the SDK accepted the command, so a refused change leaves the old speed as
    // the base for the next comparison.
    m_playbacks.SetSpeed(sdkPlay, hPlay, speed);
    return true;
}

bool SDKHIKConnect::Kovo_SeekPlayBack(int hPlay, int nSeconds, int nOffset, int, int)
{
    const int sdkPlay = m_pool.ToSdkHandle(hPlay, CHandlePool::KindPlayback);
    PlaybackContext context;
    if (sdkPlay == -1 || !m_playbacks.Find(sdkPlay, hPlay, &context))
        return false;
    // The position and the total must share a unit: seconds for a playback by time, the file's own
    // scale otherwise. 64 bits keep the multiplication by 100 from overflowing; second 1800 of
    // 3600 gives 50 percent.
    const int64_t at = context.kind == PlaybackContext::ByTime ? nSeconds : nOffset;
    if (context.total <= 0 || at < 0 || at > context.total)
        return false;
    // The SDK takes the position as a percentage of the recording.
    const uint32_t percent = static_cast<uint32_t>(at * 100 / context.total);
    return m_sdk.NET_DVR_PlayBackControl(sdkPlay, HC_PLAY_SET_POS, percent, nullptr) != 0;
}

// The SDK is stopped first. If it refuses, nothing is released and the handle stays usable, so the
// caller can try again.
bool SDKHIKConnect::StopPlay(int handle, bool download)
{
    const int sdkPlay = m_pool.ToSdkHandle(handle, download ? CHandlePool::KindDownload : CHandlePool::KindPlayback);
    if (sdkPlay == -1)
        return false;
    const bool stopped = download ? m_sdk.NET_DVR_StopGetFile(sdkPlay) != 0 : m_sdk.NET_DVR_StopPlayBack(sdkPlay) != 0;
    if (!stopped)
        return false;
    // Waits for a data delivery or progress report still running on another thread.
    m_playbacks.Remove(sdkPlay, handle);
    // The handle is given back only after the wait above, so no callback still running can report
    // under a number already given to another stream.
    m_pool.FreeHandle(handle);
    m_pool.UnregisterHandle(handle);
    return true;
}

bool SDKHIKConnect::Kovo_StopPlayback(int hPlay, int, int)
{
    return StopPlay(hPlay, false);
}

bool SDKHIKConnect::Kovo_StopDownLoad(int hDownload, int, int)
{
    return StopPlay(hDownload, true);
}
