#ifndef RECORDINDEXDB_H
#define RECORDINDEXDB_H

#include "core/mythread.h"
#include "recordindexsql.h"

#include <QString>

#include <atomic>
#include <mutex>

// The index of what this program recorded or captured on the local disk
// (../User/StoryageInfo.db): manual recordings, timed recordings and
// pictures. It answers the local record search, forgets files that have
// vanished, and recycles the oldest manual recordings on the recording
// drive, on a thread of its own, until enough space is free.
//
// One instance, made by the first GetInstance on the GUI thread while the
// main window is built; every thread uses a connection of its own.
class CRecordIndexDB
{
public:
    static CRecordIndexDB *GetInstance();
    // Waits for a running recycling, then closes the database. One that is
    // still there at the process's end is released before the static objects go.
    static void ReleaseInstance();
    // The folder the next instance looks for ../User from; the program's
    // folder when empty (tests).
    static void SetProgramFolder(const QString &folder);

    // Rows of files that still exist, at most capacity and the query's row
    // limit; rows of vanished files are deleted. -1 when the search failed.
    int SearchFiles(RecordQuery query, RecordRow *out, int capacity);
    bool AddFile(RecordRow row);
    // which: the second request (fetches 50 rows) or the first (10). Starts
    // the recycling thread when it is idle; with wait, returns when it ends.
    void StartRecycle(bool which, bool wait);
    void StopRecycle();
    void PostEventEntry(const QString &text);

    bool IsOpen() const { return m_open; }
    // How often the recycling thread was started (diagnostics).
    int RecycleRuns() const { return m_recycleRuns; }

private:
    CRecordIndexDB();
    ~CRecordIndexDB();
    CRecordIndexDB(const CRecordIndexDB &) = delete;
    CRecordIndexDB &operator=(const CRecordIndexDB &) = delete;

    static int RecycleThreadProc(void *arg);
    void RecycleLoop();
    // One batch of a request; clears it when the drive has no more rows,
    // nothing could be removed, or the space suffices.
    void RecycleBatch(std::atomic<bool> &request, int fetchLimit, const QString &drive);

    static CRecordIndexDB *s_instance;
    static QString s_programFolder;

    CMyThread m_recycleThread;
    std::atomic<bool> m_stop{false};
    CRecordIndexSql m_sql;
    std::atomic<bool> m_firstRequest{false};
    std::atomic<bool> m_secondRequest{false};
    std::mutex m_startMutex; // one start at a time
    std::atomic<int> m_recycleRuns{0};
    bool m_open = false;
};

#endif
