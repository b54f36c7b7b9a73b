#include "logdatabase.h"

#include "logsqlite.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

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

bool CLogDatabase::PurgeRows(const QStringList &deletes, const QStringList &times)
{
    QSqlDatabase db = m_connections.Connection();
    sqlite3 *handle = SqliteHandle(db);
    QSqlQuery query(db);
    // Out of write-ahead mode the commit waits for every reader of the
    // file, and searches for it: briefly, like the queue's commits; the
    // purge is tried again at the next check.
    const BoundedWait wait{&m_interrupt,
                           std::chrono::steady_clock::now() + std::chrono::milliseconds(kRollbackCommitWaitMs), false};
    const bool bounded = handle && !m_walMode;
    if (bounded)
        sqlite3_busy_handler(handle, &WaitUntilDeadline, const_cast<BoundedWait *>(&wait));
    bool purged = RunSql(query, QStringLiteral("BEGIN IMMEDIATE"));
    for (int i = 0; purged && i < deletes.size(); ++i)
        purged = RunSql(query, deletes[i], {times.value(i)}) && InTransaction(handle);
    {
        std::lock_guard<std::mutex> committing(m_commitMutex);
        purged = purged && RunSql(query, QStringLiteral("COMMIT"));
        if (!purged && InTransaction(handle))
            RunSql(query, QStringLiteral("ROLLBACK"));
    }
    if (bounded) {
        if (QThread::currentThread() == &m_purgeThread)
            sqlite3_busy_handler(handle, &WaitUnlessInterrupted, &m_interrupt);
        else
            sqlite3_busy_timeout(handle, m_connections.BusyTimeoutMs());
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
