// Maple and Cedar: record search, playback by file and by time, pause, seek, stop, and downloads (pictures through
// the SDK's own download, video by playing the recording back into a file writer).

#include "sdkdahuaconnect.h"

#include "debugout.h"
#include "playstream.h"
#include "timeconvert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A query asks for at most this many rows; more would only make the SDK's buffer large.
const int kMaxQueryRows = 10000;
const int kQueryWaitMs = 4000;

// The SDK's six-field local times, through the adapters' shared conversion.
DhTime LocalFields(int32_t seconds)
{
    int fields[6];
    SecondsToTime6(unsigned(seconds), fields);
    DhTime out;
    // A plain copy, which relies on DhTime being six ints in the order SecondsToTime6 fills them;
    // LocalSeconds relies on the same going back.
    std::memcpy(&out, fields, sizeof out);
    return out;
}

int32_t LocalSeconds(const DhTime &time)
{
    int fields[6];
    std::memcpy(fields, &time, sizeof fields);
    return int32_t(Time6ToSeconds(fields));
}

// Reaches parts of the row by byte offset; copying the 4 bytes avoids any demand on alignment.
uint32_t RowValue(const RecordRow &row, int offset)
{
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const unsigned char *>(&row) + offset, 4);
    return value;
}

void PutRowValue(RecordRow &row, int offset, uint32_t value)
{
    std::memcpy(reinterpret_cast<unsigned char *>(&row) + offset, &value, 4);
}

// Converts one SDK record to the interface's row. What a later playback needs is stored so that
// RecordFromRow can rebuild it, so the offsets 536, 540 and 548 must stay the same in both.
void FillRow(RecordRow &row, int32_t deviceTag, const DhRecordFile &record)
{
    static const uint8_t kTypes[4] = {3, 1, 2, 4};
    row.nTag = deviceTag;
    row.byTypeAbove10 = record.recordType == DH_RECORD_PICTURE ? 1 : 0;
    // Types 0, 1, 2 and 3 become 3, 1, 2 and 4; anything higher becomes 0, and a picture is marked
    // by byTypeAbove10 instead.
    row.byRecordType = record.recordType < 4 ? kTypes[record.recordType] : 0;
    row.byChannel = uint8_t(record.channel);
    row.nStart = LocalSeconds(record.start);
    row.nEnd = LocalSeconds(record.end);
    // The file name and what follows it in the record, as the row carries them.
    std::memcpy(row.szFileName, reinterpret_cast<const char *>(&record) + 4, 128);
    row.nFileSize = int32_t(record.size);
    PutRowValue(row, 536, record.value184);
    PutRowValue(row, 540, record.value188);
    PutRowValue(row, 548, record.value194);
}

// Rebuilds the record the SDK needs from a row the caller hands back. The record type is not
// restored and stays 0.
DhRecordFile RecordFromRow(const RecordRow &row)
{
    DhRecordFile record;
    std::memset(&record, 0, sizeof record);
    record.channel = row.byChannel;
    // The length is bounded by the field, so a name without an ending zero is not read past it.
    // The copy leaves the last byte free, and the memset above has made that the ending zero.
    const size_t nameLength = strnlen(row.szFileName, sizeof row.szFileName);
    std::memcpy(record.fileName, row.szFileName, std::min<size_t>(nameLength, sizeof record.fileName - 1));
    record.size = uint32_t(row.nFileSize);
    record.start = LocalFields(row.nStart);
    record.end = LocalFields(row.nEnd);
    record.value184 = RowValue(row, 536);
    record.value188 = RowValue(row, 540);
    record.value194 = uint8_t(RowValue(row, 548));
    return record;
}

} // namespace

int SDKDahuaConnect::Kovo_QueryRecrodFile(RecordQuery *pQuery, RecordQueryCallback cbResult, void *pUser)
{
    return m_query.Start(pQuery, cbResult, pUser);
}

// Answers a non-null callback exactly once: with -1 when the query fails or asks for no rows, else
// with the number of rows, which may be 0. The row table belongs to this function and is gone when
// it returns, so the callback must copy what it wants to keep.
void SDKDahuaConnect::QueryRecordWorker(void *context, const RecordQuery &query, RecordQueryCallback callback,
                                        void *user)
{
    SDKDahuaConnect *self = static_cast<SDKDahuaConnect *>(context);
    if (!callback)
        return;
    // A request for 50000 rows is cut to 10000; zero or a negative number ends in the -1 answer
    // below.
    const int rows = std::min(query.nMaxRows, kMaxQueryRows);
    if (rows <= 0) {
        callback(nullptr, -1, user);
        return;
    }
    std::vector<DhRecordFile> records(static_cast<size_t>(rows));
    std::vector<RecordRow> table(static_cast<size_t>(rows));
    std::memset(records.data(), 0, records.size() * sizeof(DhRecordFile));
    std::memset(table.data(), 0, table.size() * sizeof(RecordRow));
    const DhTime start = LocalFields(query.nStart);
    const DhTime end = LocalFields(query.nEnd);
    int count = 0;
    const int result = self->m_sdk.QueryRecords(query.nLogin, query.nChannel, query.nRecordType, &start, &end,
                                                nullptr, records.data(), rows * int(sizeof(DhRecordFile)), &count,
                                                kQueryWaitMs, 0);
    if (result < 1) {
        callback(table.data(), -1, user);
        return;
    }
    // The SDK's count fills at most the rows there are.
    count = std::max(0, std::min(count, rows));
    for (int i = 0; i < count; ++i)
        FillRow(table[size_t(i)], query.nTag, records[size_t(i)]);
    callback(table.data(), count, user);
}

// Of the SDK's position reports, -1 alone is used, as the end of the recording. The stream is
// looked up and told under m_streamLock; StopPlaybackHandle removes it under the same lock before
// deleting it, so a late report finds either a live stream or none.
void SDKDahuaConnect::OnPlaybackPosition(int handle, int, int position, void *user)
{
    SDKDahuaConnect *self = static_cast<SDKDahuaConnect *>(user);
    if (!self || position != -1)
        return;
    std::lock_guard<std::mutex> lock(self->m_streamLock);
    auto it = self->m_streams.find(handle);
    if (it != self->m_streams.end())
        it->second->ReportEnd(handle);
}

// Gives null when the parser library is missing or the stream could not make its parser; the
// unique_ptr frees such a stream. Otherwise the caller owns the result until EnterPlayback takes
// it over.
PlayStream *SDKDahuaConnect::NewPlayStream()
{
    const FramesplitApi *framesplit = m_framesplit ? m_framesplit() : nullptr;
    std::unique_ptr<PlayStream> playStream(framesplit ? new PlayStream(*framesplit) : nullptr);
    return playStream && playStream->HasParser() ? playStream.release() : nullptr;
}

// Takes ownership of playStream in every case: it is deleted when the start fails, and otherwise
// belongs to m_streams under the new handle.
int SDKDahuaConnect::EnterPlayback(PlayStream *playStream, const std::function<int()> &start)
{
    // Held from the SDK call until the handle is in the table, so whoever takes this lock does not
    // meet a started playback without its stream. m_streamLock is taken only after start()
    // returns, because OnPlaybackPosition needs it and the SDK may call that during the start.
    std::lock_guard<std::mutex> starting(m_startLock);
    const int handle = start();
    if (handle <= 0) {
        delete playStream;
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_streamLock);
    // If the SDK gives out a number that is still in the table, the old stream is freed before it
    // is replaced. For a new handle the map creates a null entry, and deleting null does nothing.
    delete m_streams[handle];
    m_streams[handle] = playStream;
    return handle;
}

int SDKDahuaConnect::Kovo_PlaybackByRecordFile(int hLogin, int, RecordRow *pRow, PlayPosCallback cbPos,
                                               PlayDataCallback cbData, void *pUser)
{
    if (!pRow)
        return 0;
    PlayStream *playStream = NewPlayStream();
    if (!playStream)
        return 0;
    // Set before the start, as the SDK may deliver data before PlaybackFile has returned the
    // handle.
    playStream->SetCallbacks(nullptr, cbPos, pUser);
    playStream->SetPlayDataCallback(cbData);
    const DhRecordFile record = RecordFromRow(*pRow);
    return EnterPlayback(playStream, [&] {
        return m_sdk.PlaybackFile(hLogin, &record, nullptr, &SDKDahuaConnect::OnPlaybackPosition, this,
                                  &SDKDahuaConnect::OnStreamData, this);
    });
}

int SDKDahuaConnect::Kovo_PlaybackByTime(int hLogin, int nChannel, int nStart, int nEnd, PlayPosCallback cbPos,
                                         PlayDataCallback cbData, void *pUser, int)
{
    PlayStream *playStream = NewPlayStream();
    if (!playStream)
        return 0;
    playStream->SetCallbacks(nullptr, cbPos, pUser);
    playStream->SetPlayDataCallback(cbData);
    // The lambda captures these times by reference; that holds because EnterPlayback calls it
    // before returning.
    const DhTime start = LocalFields(nStart);
    const DhTime end = LocalFields(nEnd);
    return EnterPlayback(playStream, [&] {
        return m_sdk.PlaybackTime(hLogin, nChannel, &start, &end, nullptr, &SDKDahuaConnect::OnPlaybackPosition,
                                  this, &SDKDahuaConnect::OnStreamData, this);
    });
}

int SDKDahuaConnect::Kovo_DownLoadByRecordFile(int hLogin, int, RecordRow *pRow, const char *szLocalPath,
                                               PlayPosCallback cbPos, void *pUser)
{
    if (!pRow || !szLocalPath)
        return 0;
    const DhRecordFile record = RecordFromRow(*pRow);
    // A picture comes whole through the SDK's own download, which reports its progress itself.
    if (pRow->byTypeAbove10)
        return m_sdk.DownloadFile(hLogin, &record, szLocalPath, cbPos, pUser);

    PlayStream *playStream = NewPlayStream();
    if (!playStream)
        return 0;
    if (m_progressClock)
        playStream->SetProgressTiming(m_progressClock, m_progressStepMs);
    // The file is opened before the device is asked: a file that cannot be written starts no playback.
    if (!playStream->StartFile(szLocalPath)) {
        // EnterPlayback has not been reached yet, so the stream is still this function's to free.
        delete playStream;
        return 0;
    }
    playStream->SetCallbacks(nullptr, cbPos, pUser);
    // The row's size is multiplied by 1024 in 64 bits and capped to fit an int: 3000000 would give
    // 3072000000 and becomes 2147483647.
    playStream->SetTotal(int(std::min<int64_t>(int64_t(uint32_t(pRow->nFileSize)) * 1024, INT32_MAX)));
    const int handle = EnterPlayback(playStream, [&] {
        return m_sdk.PlaybackFile(hLogin, &record, nullptr, &SDKDahuaConnect::OnPlaybackPosition, this,
                                  &SDKDahuaConnect::OnStreamData, this);
    });
    if (handle) {
        char line[96];
        std::snprintf(line, sizeof line, "Create handle OK-----------%p--%d", static_cast<void *>(playStream),
                      handle);
        OutputDebugText(SdkLog(), line);
    }
    return handle;
}

// Read when a video download starts, so a change does not reach downloads already running.
void SDKDahuaConnect::SetDownloadProgressTiming(std::function<int64_t()> clock, unsigned long stepMs)
{
    m_progressClock = std::move(clock);
    m_progressStepMs = stepMs;
}

bool SDKDahuaConnect::Kovo_PausePlayback(int hPlay, int, int, bool bPause)
{
    return m_sdk.PausePlayback(hPlay, bPause ? 1 : 0) != 0;
}

bool SDKDahuaConnect::Kovo_SeekPlayBack(int hPlay, int nSeconds, int nOffset, int, int)
{
    return m_sdk.SeekPlayback(hPlay, uint32_t(nSeconds), uint32_t(nOffset)) != 0;
}

// Stops the SDK's playback first, then takes the stream out of the table and frees it, even if the
// SDK refused to stop. The result is the SDK's answer alone. A handle without a stream, such as
// that of a picture download, passes through with nothing to delete.
bool SDKDahuaConnect::StopPlaybackHandle(int handle)
{
    if (handle == 0)
        return false;
    const bool stopped = m_sdk.StopPlayback(handle) != 0;
    PlayStream *playStream = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        auto it = m_streams.find(handle);
        if (it != m_streams.end()) {
            playStream = it->second;
            m_streams.erase(it);
        }
    }
    // Outside the table's lock: stopping the file joins the progress thread.
    delete playStream;
    return stopped;
}

bool SDKDahuaConnect::Kovo_StopPlayback(int hPlay, int, int)
{
    return StopPlaybackHandle(hPlay);
}

// A video download is a playback written to a file, so it is stopped in the same way as one.
bool SDKDahuaConnect::Kovo_StopDownLoad(int hDownload, int, int)
{
    return StopPlaybackHandle(hDownload);
}
