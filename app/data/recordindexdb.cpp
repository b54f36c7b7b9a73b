/*
 * Joins the index database to the files on disk: searches drop rows whose file has vanished, and
 * recycling deletes files together with their rows. StartRecycle raises one of two request flags
 * and starts the worker thread if it is idle. The worker runs batches for the raised flags until
 * each batch routine has cleared its own, then ends. Settings are fetched from the data manager
 * when they are needed, not kept here.
 */
#include "recordindexdb.h"

#include "core/appcontext.h"
#include "core/operationlog.h"
#include "core/processexit.h"
#include "core/utility.h"
#include "datamanager.h"
#include "hub/mdlmessage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

CRecordIndexDB *CRecordIndexDB::s_instance = nullptr;
QString CRecordIndexDB::s_programFolder;

namespace {

// Files removed between two free-space checks.
const int kFilesPerBatch = 10;

StorageSettings CurrentStorage()
{
    StorageSettings s;
    CDataManager::GetInstance()->GetStorageSettings(&s);
    return s;
}

} // namespace

CRecordIndexDB *CRecordIndexDB::GetInstance()
{
    if (!s_instance) {
        s_instance = new CRecordIndexDB;
        // The recycling thread ends before the process's static objects go,
        // also when nobody releases the index.
        CProcessExit::Register(CProcessExit::RecordIndex, &CRecordIndexDB::ReleaseInstance);
    }
    return s_instance;
}

void CRecordIndexDB::ReleaseInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

void CRecordIndexDB::SetProgramFolder(const QString &folder)
{
    s_programFolder = folder;
}

CRecordIndexDB::CRecordIndexDB()
{
    // The folder is read only here, so SetProgramFolder must come before the first GetInstance to
    // have an effect on this instance.
    m_open = m_sql.Open(s_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : s_programFolder);
    m_sql.CreateTable(CRecordIndexSql::ManualRecord);
    m_sql.CreateTable(CRecordIndexSql::Picture);
}

CRecordIndexDB::~CRecordIndexDB()
{
    // The worker uses m_sql, so it has to end before the connections are closed.
    StopRecycle();
    m_sql.Close();
}

int CRecordIndexDB::SearchFiles(RecordQuery query, RecordRow *out, int capacity)
{
    std::vector<IndexedFile> rows;
    const int found = m_sql.QueryRecords(query, &rows);
    if (found <= 0)
        return found;
    // The same rule that QueryRecords used to choose its table, so a stale row is deleted from the
    // table it came from.
    const int table = CRecordIndexSql::TableFor(query.bySearchFlag != 0, query.nRecordType);
    const int room = out ? std::max(0, capacity) : 0;
    int count = 0;
    for (const IndexedFile &f : rows) {
        // This check comes before the capacity test, so stale rows are dropped even when out is
        // null or already full.
        if (!QFileInfo::exists(f.path)) {
            m_sql.DeleteRecord(f.path, table);
            continue;
        }
        // A path too long for the row cannot be handed out whole.
        if (count >= room || f.row.szFileName[0] == '\0')
            continue;
        out[count] = f.row;
        // Carries the picture flag back in the row; InsertRecord reads the same byte to choose the
        // table.
        out[count].byTypeAbove10 = query.bySearchFlag;
        ++count;
    }
    return count;
}

bool CRecordIndexDB::AddFile(RecordRow row)
{
    return m_sql.InsertRecord(row);
}

// The flag is raised before the thread is checked, so a running worker can pick the request up
// without a second start.
void CRecordIndexDB::StartRecycle(bool which, bool wait)
{
    (which ? m_secondRequest : m_firstRequest) = true;
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        if (!m_recycleThread.isRunning()) {
            // A thread that has just left its loop is waited for, so its
            // request is served by the new start.
            m_recycleThread.wait();
            m_stop = false;
            m_recycleThread.SetThreadFunc(&CRecordIndexDB::RecycleThreadProc, this);
            ++m_recycleRuns;
            m_recycleThread.start();
        }
    }
    // Waits outside the lock, so other callers can still post requests meanwhile.
    if (wait)
        m_recycleThread.wait();
}

void CRecordIndexDB::StopRecycle()
{
    m_stop = true;
    m_recycleThread.wait();
}

void CRecordIndexDB::PostEventEntry(const QString &text)
{
    PostOperationLog(text);
}

int CRecordIndexDB::RecycleThreadProc(void *arg)
{
    static_cast<CRecordIndexDB *>(arg)->RecycleLoop();
    return 0;
}

void CRecordIndexDB::RecycleLoop()
{
    const QString drive = DriveLetterOf(CurrentStorage().manualRecordPath);
    while (!m_stop) {
        // Each pass gives every raised request one batch, so neither has to wait for the other to
        // finish.
        if (m_firstRequest)
            RecycleBatch(m_firstRequest, 10, drive);
        if (m_secondRequest)
            RecycleBatch(m_secondRequest, 50, drive);
        m_stop = !m_firstRequest && !m_secondRequest;
    }
    // The connection belongs to this thread and has to be dropped here, before the thread ends.
    m_sql.DropThreadConnection();
}

void CRecordIndexDB::RecycleBatch(std::atomic<bool> &request, int fetchLimit, const QString &drive)
{
    std::vector<IndexedFile> rows;
    // A failed query (-1) ends the request just as an empty result does, which avoids repeating it
    // endlessly.
    if (m_sql.QueryByDrive(drive, &rows, fetchLimit, CRecordIndexSql::ManualRecord) <= 0) {
        request = false;
        return;
    }
    int changed = 0;
    // At most 10 files go per batch: of 50 fetched rows the first 10 are tried, then the space is
    // checked and a later pass queries again.
    const int n = std::min<int>(kFilesPerBatch, int(rows.size()));
    for (int i = 0; i < n; ++i) {
        // For a file that is already gone the removal is skipped and only its row is deleted,
        // which counts as progress.
        const QString &path = rows[size_t(i)].path;
        // A file that resists removal keeps its row.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            continue;
        if (m_sql.DeleteRecord(path, CRecordIndexSql::ManualRecord))
            ++changed;
    }
    // Rows that can neither be removed nor dropped would be fetched again
    // for ever: the request ends here.
    if (changed == 0) {
        request = false;
        return;
    }
    const StorageSettings storage = CurrentStorage();
    // A setting of zero or less becomes 1, so the conversion to unsigned cannot turn a negative
    // value into a huge limit.
    const unsigned int limit = storage.minFreeSpace > 0 ? unsigned(storage.minFreeSpace) : 1u;
    if (CheckDiskSpace(storage.manualRecordPath, limit) == 0)
        request = false;
}
