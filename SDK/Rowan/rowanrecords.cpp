// Record search, playback and download of Rowan. A search runs on the
// adapter's own thread and pages through Wirecore's results 64 files at a
// time; playback and download hand the caller's callbacks to Wirecore.
#include "rowanadapter.h"

#include "mythread.h"
#include "timeconvert.h"

#include <algorithm>
#include <vector>

namespace {

// Searches a device's recordings and starts, steers and stops playback and downloads.
// Kovo_QueryRecrodFile leaves the query in shared members and starts the thread; RunRecordSearch
// takes it from there, lets SearchRecordPages collect the rows and passes them to the callback.
// m_searchLock guards these members, and m_searchRunning allows one search at a time. A row found
// this way can be handed back to play or download its file. The playback and download calls go
// straight to Wirecore and turn failures into 0 or false.
const int kPageRecords = 64;
// This is the capacity given to findFiles; at 64 records, each takes 180 bytes.
const int kPageBytes = kPageRecords * int(sizeof(WirecoreFileRecord));   // 11520

int TimeOfDay(const WirecoreTime &t)
{
    return t.hour * 3600 + t.minute * 60 + t.second;
}

// Compares the dates alone and strictly, so two times on the same day give false.
bool DateLater(const WirecoreTime &a, const WirecoreTime &b)
{
    if (a.year != b.year)
        return a.year > b.year;
    if (a.month != b.month)
        return a.month > b.month;
    return a.day > b.day;
}

unsigned int Seconds(const WirecoreTime &t)
{
    const int six[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    return Time6ToSeconds(six);
}

void FillRequest(WirecoreFileQuery &request, int channel, int recordType, unsigned int start, unsigned int end)
{
    memset(&request, 0, sizeof request);
    request.channel = channel;
    request.recordType = recordType;
    SecondsToTime6(start, request.start);
    SecondsToTime6(end, request.end);
}

} // namespace

// ---- record search ----------------------------------------------------------

int RowanAdapter::Kovo_QueryRecrodFile(RecordQuery *pQuery, RecordQueryCallback cbResult, void *pUser)
{
    if (!pQuery)
        return -1;
    // The query is copied, so the caller's structure need not outlive this call.
    const RecordQuery query = *pQuery;
    std::lock_guard<std::mutex> lock(m_searchLock);
    // The flag falls under this lock as the worker's last use of it. Once it reads false, waiting
    // for the thread with the lock held cannot deadlock.
    if (m_searchRunning)
        return -1;
    // The previous search has ended its work; let its thread finish returning.
    m_searchThread->wait();
    m_searchQuery = query;
    m_searchCallback = cbResult;
    m_searchUser = pUser;
    // A query made from inside the callback finds this flag still set and gets -1.
    m_searchRunning = true;
    m_searchKeepAlive = weak_from_this().lock();
    m_searchThread->SetThreadFunc(&RowanAdapter::QueryRecordWorker, this);
    m_searchThread->start(QThread::InheritPriority);
    return 0;
}

int RowanAdapter::QueryRecordWorker(void *arg)
{
    static_cast<RowanAdapter *>(arg)->RunRecordSearch();
    return 0;
}

void RowanAdapter::RunRecordSearch()
{
    // Released last: the adapter may be dropped by an export made from inside
    // the callback, and is then freed here, after its last use.
    std::shared_ptr<RowanAdapter> keepAlive;
    RecordQuery query;
    RecordQueryCallback callback;
    void *user;
    {
        std::lock_guard<std::mutex> lock(m_searchLock);
        query = m_searchQuery;
        callback = m_searchCallback;
        user = m_searchUser;
        // The swap also empties the member. If it kept the reference, the adapter would own itself
        // and never be freed.
        keepAlive.swap(m_searchKeepAlive);
    }
    if (callback) {
        std::vector<RecordRow> rows;
        const int count = SearchRecordPages(query, &rows);
        // The rows live in this function, so the pointer is valid only during the callback. The
        // lock is not held here, so the callback may call back into the adapter. A count of -1
        // means the search failed, 0 that it found nothing.
        callback(rows.empty() ? nullptr : rows.data(), count, user);
    }
    {
        std::lock_guard<std::mutex> lock(m_searchLock);
        m_searchRunning = false;
    }
}

// Returns the number of rows, or -1 when the first request already fails. A failure on a later
// page ends the search with the rows found so far.
int RowanAdapter::SearchRecordPages(const RecordQuery &query, std::vector<RecordRow> *pRows)
{
    if (!m_wc.findFiles)
        return -1;
    const int limit = query.nMaxRows;
    const unsigned int queryStart = unsigned(query.nStart), queryEnd = unsigned(query.nEnd);
    std::vector<WirecoreFileRecord> page(kPageRecords);
    // The rows grow with what the device reports, not with the caller's limit.
    pRows->reserve(size_t(std::max(0, std::min(limit, 1024))));
    // Starting at -1 separates failure from an empty result. It also means that a limit of 0 still
    // asks for one page and returns 0 if the device answers.
    int rows = -1;
    unsigned int pageStart = queryStart;
    while (rows < limit) {
        WirecoreFileQuery request;
        FillRequest(request, query.nChannel, query.nRecordType, pageStart, queryEnd);
        std::fill(page.begin(), page.end(), WirecoreFileRecord());
        int count = 0;
        if (m_wc.findFiles(query.nLogin, &request, page.data(), kPageBytes, &count, 5000) <= 0)
            break;
        if (rows < 0)
            rows = 0;
        // The count comes from the device and is bounded to the page, so the loop cannot read past
        // its 64 records.
        count = std::max(0, std::min(count, kPageRecords));
        unsigned int lastEnd = 0;
        for (int i = 0; i < count && rows < limit; ++i) {
            const WirecoreFileRecord &file = page[size_t(i)];
            const unsigned int start = Seconds(file.start), end = Seconds(file.end);
            // Set before the file can be skipped, so skipped files still move the next page
            // forward.
            lastEnd = end;
            unsigned int rowEnd;
            // The time of day shows whether a file wraps past midnight. From 23:50 to 00:10 gives
            // 85800 and 600, so the date decides: on a later day the row ends at the end of the
            // query, otherwise the file is dropped as reversed.
            if (TimeOfDay(file.end) >= TimeOfDay(file.start)) {
                if (end <= queryStart)
                    continue;
                rowEnd = end;
            } else if (DateLater(file.end, file.start)) {
                rowEnd = queryEnd;   // runs past midnight
            } else {
                continue;
            }
            RecordRow row;
            memset(&row, 0, sizeof row);
            row.nTag = query.nTag;
            // The type is kept in one byte, and this flag tells whether it was above 10: type 11
            // gives 1, type 10 gives 0.
            row.byTypeAbove10 = query.nRecordType > 10 ? 1 : 0;
            row.byRecordType = uint8_t(query.nRecordType);
            row.byChannel = uint8_t(file.channel);
            row.nStart = int32_t(start);
            row.nEnd = int32_t(rowEnd);
            memcpy(row.szFileName, file.name, sizeof file.name);
            row.nFileSize = file.size;
            pRows->push_back(row);
            ++rows;
        }
        // A page that is not full is the last one, and a file ending after the query's end leaves
        // nothing more to ask for.
        if (count < kPageRecords || lastEnd > queryEnd)
            break;
        // A device that answers the same page again would never let the
        // search end: a page must move the next start forward.
        const unsigned int next = lastEnd + 1;
        // With a page start of 1000 and a last end of 999, the next start would again be 1000, so
        // the search stops here.
        if (next <= pageStart)
            break;
        pageStart = next;
    }
    return rows;
}

// ---- playback and download --------------------------------------------------

int RowanAdapter::StartPlayback(int hLogin, int nChannel, unsigned int nStart, unsigned int nEnd,
                                PlayPosCallback cbPos, PlayDataCallback cbData, void *pUser)
{
    if (!m_wc.startPlayback)
        return 0;
    WirecoreFileQuery request;
    FillRequest(request, nChannel, 0, nStart, nEnd);
    // The two callback types differ only in the constness of the data pointer.
    const int handle = m_wc.startPlayback(hLogin, &request, reinterpret_cast<WirecorePlayDataCallback>(cbData), pUser,
                                          cbPos, pUser);
    return handle > 0 ? handle : 0;
}

int RowanAdapter::Kovo_PlaybackByRecordFile(int hLogin, int nChannel, RecordRow *pRow, PlayPosCallback cbPos,
                                            PlayDataCallback cbData, void *pUser)
{
    if (!pRow)
        return 0;
    return StartPlayback(hLogin, nChannel, unsigned(pRow->nStart), unsigned(pRow->nEnd), cbPos, cbData, pUser);
}

int RowanAdapter::Kovo_PlaybackByTime(int hLogin, int nChannel, int nStart, int nEnd, PlayPosCallback cbPos,
                                      PlayDataCallback cbData, void *pUser, int nReserved)
{
    // The signed times are taken as unsigned seconds, so values with the top bit set keep their
    // meaning.
    return StartPlayback(hLogin, nChannel, unsigned(nStart), unsigned(nEnd), cbPos, cbData, pUser);
}

int RowanAdapter::Kovo_DownLoadByRecordFile(int hLogin, int nChannel, RecordRow *pRow, const char *szLocalPath,
                                            PlayPosCallback cbPos, void *pUser)
{
    if (!pRow || !szLocalPath || !m_wc.startDownload)
        return 0;
    // Wirecore wants its own file record, so one is rebuilt from the row. For a file that ran past
    // midnight, the end is the query's end, as SearchRecordPages stored it.
    WirecoreFileRecord file;
    memset(&file, 0, sizeof file);
    file.channel = pRow->byChannel;
    file.size = pRow->nFileSize;
    memcpy(file.name, pRow->szFileName, sizeof file.name);
    // The time is written through the address of its first field, so the fields of WirecoreTime
    // must stay in order and without gaps.
    SecondsToTime8(unsigned(pRow->nStart), &file.start.year);
    SecondsToTime8(unsigned(pRow->nEnd), &file.end.year);
    const int handle = m_wc.startDownload(hLogin, &file, szLocalPath, cbPos, pUser);
    return handle > 0 ? handle : 0;
}

bool RowanAdapter::PlaybackControl(int hPlay, int nCode, int nValue)
{
    return m_wc.playbackControl && m_wc.playbackControl(hPlay, nCode, nValue) > 0;
}

bool RowanAdapter::Kovo_PlaybackControl(int hPlay, int nDirection, int nLevel, int nParam1, int nParam2)
{
    // Direction 1 speeds up, and any other value slows down.
    return PlaybackControl(hPlay, nDirection == 1 ? WIRECORE_PLAY_FASTER : WIRECORE_PLAY_SLOWER, nLevel);
}

bool RowanAdapter::Kovo_PausePlayback(int hPlay, int nParam1, int nParam2, bool bPause)
{
    return PlaybackControl(hPlay, bPause ? WIRECORE_PLAY_PAUSE : WIRECORE_PLAY_RESUME, 0);
}

// The position comes in one of two arguments, with -1 marking the one not given: 90 and -1 seek to
// 90, as do -1 and 90. When both are given, the call is refused.
bool RowanAdapter::Kovo_SeekPlayBack(int hPlay, int nSeconds, int nOffset, int nParam1, int nParam2)
{
    if (nOffset == -1)
        return PlaybackControl(hPlay, WIRECORE_PLAY_SEEK, nSeconds);
    if (nSeconds == -1)
        return PlaybackControl(hPlay, WIRECORE_PLAY_SEEK, nOffset);
    return false;
}

bool RowanAdapter::Kovo_StopPlayback(int hPlay, int nParam1, int nParam2)
{
    return m_wc.stopPlayback && m_wc.stopPlayback(hPlay) > 0;
}

bool RowanAdapter::Kovo_StopDownLoad(int hDownload, int nParam1, int nParam2)
{
    return m_wc.stopDownload && m_wc.stopDownload(hDownload) > 0;
}
