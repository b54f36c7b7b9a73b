#include "logdatabase.h"

#include "logsqlite.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>

// The purge thread's settings and state, the purge's own write, and the
// flush thread.

using namespace LogSqlite;

void CLogDatabase::SetClock(std::function<qint64()> clock)
{
    std::lock_guard<std::mutex> lock(m_purgeMutex);
    m_clock = std::move(clock);
}

void CLogDatabase::SetRetention(int systemLogDays, int alarmLogDays)
{
    std::lock_guard<std::mutex> lock(m_purgeMutex);
    m_systemLogDays = systemLogDays;
    m_alarmLogDays = alarmLogDays;
}

void CLogDatabase::SetPassInterval(int ms)
{
    {
        std::lock_guard<std::mutex> lock(m_purgeMutex);
        m_passMs = ms > 0 ? ms : 1;
        m_passChanged = true;
    }
    // A pass already waiting would otherwise come after the old interval.
    m_purgeWake.notify_all();
}

qint64 CLogDatabase::LastPurgeTime() const
{
    std::lock_guard<std::mutex> lock(m_purgeMutex);
    return m_lastPurgeTime;
}

qint64 CLogDatabase::Now() const
{
    std::function<qint64()> clock;
    {
        std::lock_guard<std::mutex> lock(m_purgeMutex);
        clock = m_clock;
    }
    return clock ? clock() : QDateTime::currentSecsSinceEpoch();
}

bool CLogDatabase::IndexesReady() const
{
    std::lock_guard<std::mutex> lock(m_purgeMutex);
    return m_indexesReady;
}

int CLogDatabase::IndexBuildFailures(qint64 *pauseMs) const
{
    std::lock_guard<std::mutex> lock(m_purgeMutex);
    if (pauseMs)
        *pauseMs = qint64(m_retryPasses) * m_passMs;
    return m_buildFailures;
}

bool CLogDatabase::PurgeRows(const QStringList &tables, const QStringList &times)
{
    QSqlDatabase db = m_connections.Connection();
    sqlite3 *handle = SqliteHandle(db);
    QSqlQuery query(db);
    const bool purgeThread = QThread::currentThread() == &m_purgeThread;
    // What another program wrote into the write-ahead log counts too.
    Checkpoint();
    // Out of write-ahead mode the commit waits for every reader of the
    // file, and searches for it: briefly, like the queue's commits; the
    // purge is tried again at the next check.
    const bool bounded = handle && !m_walMode;
    bool purged = true;
    for (int i = 0; purged && i < tables.size(); ++i) {
        const int pagesPerRow = DeletePagesPerRow(tables[i]);
        // Piece after piece of the oldest rows, each as many as fit under
        // the write-ahead log's bound, until one leaves none behind.
        for (bool more = true; purged && more;) {
            const size_t limit = std::min(DeleteRowsThatFit(pagesPerRow), kMostPieceRows);
            if (limit == 0 || m_interrupt) {
                // Beside a reader that keeps the log from being emptied:
                // the rest goes at a later check.
                purged = false;
                break;
            }
            const BoundedWait wait{&m_interrupt,
                                   std::chrono::steady_clock::now() + std::chrono::milliseconds(kRollbackCommitWaitMs),
                                   false};
            if (bounded)
                sqlite3_busy_handler(handle, &WaitUntilDeadline, const_cast<BoundedWait *>(&wait));
            qint64 deleted = 0;
            purged = RunSql(query, QStringLiteral("BEGIN IMMEDIATE"))
                     && RunSql(query,
                               QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT rowid FROM %1 WHERE receiveTime<=? "
                                              "LIMIT ?)")
                                   .arg(tables[i]),
                               {times.value(i), qint64(limit)})
                     && InTransaction(handle);
            if (purged)
                deleted = query.numRowsAffected();
            {
                std::lock_guard<std::mutex> committing(m_commitMutex);
                purged = purged && RunSql(query, QStringLiteral("COMMIT"));
                if (!purged && InTransaction(handle))
                    RunSql(query, QStringLiteral("ROLLBACK"));
            }
            if (bounded) {
                if (purgeThread)
                    sqlite3_busy_handler(handle, &WaitUnlessInterrupted, &m_interrupt);
                else
                    sqlite3_busy_timeout(handle, m_connections.BusyTimeoutMs());
            }
            if (!purged)
                break;
            more = deleted >= qint64(limit);
            // The log past its checkpoint size is emptied between pieces.
            if (purgeThread)
                CheckpointToBound();
        }
    }
    return purged;
}

// ---- Flush (kept for a statement queue nothing fills yet) ----

int CLogDatabase::FlushThreadProc(void *arg)
{
    static_cast<CLogDatabase *>(arg)->FlushLoop();
    return 0;
}

void CLogDatabase::FlushLoop()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            if (m_flushStop)
                break;
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            if (!m_statementQueue.isEmpty() && now - m_lastFlushTime > 30) {
                QSqlDatabase db = m_connections.Connection();
                db.transaction();
                QSqlQuery query(db);
                for (int n = m_statementQueue.size(); n > 0; --n)
                    query.exec(m_statementQueue.takeFirst());
                db.commit();
                m_lastFlushTime = now;
            }
        }
        CMyThread::SleepMs(10000);
    }
    m_connections.DropThreadConnection();
}
