/*
 * Works below Qt's SQL layer, on SQLite's own handle, for bounded waits, result codes and
 * statements prepared once. SQLite calls the two wait functions while another connection holds the
 * lock; they return 0 to give up or 1 to try again. InterruptWhenDue is called while a statement
 * runs, and there a non-zero result ends it. The error checks read the last error of a query or
 * handle, so they belong right after the statement that failed.
 */
#include "logsqlite.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <QVariant>

#include <sqlite3.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace LogSqlite {

int WaitUnlessInterrupted(void *flag, int count)
{
    const int kStepMs = 10;
    // count is how often SQLite has already called for this lock, so count 30 means about 30 * 10
    // = 300 ms slept.
    if (static_cast<std::atomic<bool> *>(flag)->load() || count * kStepMs >= kBusyTimeoutMs)
        return 0;
    sqlite3_sleep(kStepMs);
    return 1;
}

int WaitUntilDeadline(void *arg, int)
{
    const BoundedWait *wait = static_cast<const BoundedWait *>(arg);
    // SQLite's call count is ignored: the deadline is a point on a clock that is never set back,
    // so several waits can share one.
    if ((wait->interrupt && wait->interrupt->load()) || std::chrono::steady_clock::now() >= wait->deadline)
        return 0;
    sqlite3_sleep(5);
    return 1;
}

int InterruptWhenDue(void *arg)
{
    const BoundedWait *wait = static_cast<const BoundedWait *>(arg);
    // A stop ends the statement in either case; the deadline does so only with boundsRun, and
    // otherwise bounds just the wait for the lock.
    return (wait->interrupt && wait->interrupt->load())
           || (wait->boundsRun && std::chrono::steady_clock::now() >= wait->deadline);
}

bool RunInterruptedAfter(QSqlQuery &query, const QString &sql, sqlite3 *handle, int ms)
{
    // Without a handle there is nothing to interrupt, and the statement runs with no time limit.
    if (!handle)
        return RunSql(query, sql);
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // An interrupt that comes after the statement is cleared by the
        // connection's next statement; the handle outlives the join.
        if (!done.wait_for(lock, std::chrono::milliseconds(ms), [&] { return finished; }))
            sqlite3_interrupt(handle);
    });
    const bool ran = RunSql(query, sql);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex and tested by the watchdog's predicate, so a statement that ends
        // before the thread starts waiting is noticed too.
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    return ran;
}

bool SwitchToWriteAheadMode(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    return RunSql(query, QStringLiteral("PRAGMA journal_mode=WAL")) && query.next()
           && query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

sqlite3 *SqliteHandle(const QSqlDatabase &db)
{
    if (!db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

int SqliteCode(const QSqlQuery &query)
{
    bool ok = false;
    const int code = query.lastError().nativeErrorCode().toInt(&ok);
    // The low byte of an extended code is its primary code: 778 (a failed write) & 0xff = 10,
    // SQLITE_IOERR.
    return ok ? (code & 0xff) : 0;
}

// SQLite tells both apart from other failures of a statement's preparation
// by its text only; both leave the connection's transaction as it was.
bool TableExisted(const QSqlQuery &query)
{
    return SqliteCode(query) == SQLITE_ERROR && query.lastError().databaseText().contains(QLatin1String("already exists"));
}

bool NoSuchTable(const QSqlQuery &query)
{
    return SqliteCode(query) == SQLITE_ERROR && query.lastError().databaseText().startsWith(QLatin1String("no such table"));
}

bool NoRoom(sqlite3 *handle)
{
    if (!handle)
        return false;
    const int code = sqlite3_errcode(handle);
    if (code == SQLITE_FULL)
        return true;
    const int error = sqlite3_system_errno(handle);
    return code == SQLITE_IOERR && (error == ENOSPC || error == EDQUOT || error == EFBIG);
}

bool InTransaction(sqlite3 *handle)
{
    return handle && sqlite3_get_autocommit(handle) == 0;
}

bool Statements::Run(const QString &sql, const QVariantList &values)
{
    auto prepared = m_prepared.find(sql);
    if (prepared == m_prepared.end()) {
        QSqlQuery query(m_db);
        if (!query.driver() || !query.driver()->isOpen() || !query.prepare(sql)) {
            // A text that fails to prepare is not kept in the map, so the next call with it tries
            // again.
            m_last = query;
            return false;
        }
        prepared = m_prepared.insert(sql, query);
    }
    QSqlQuery &query = *prepared;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    const bool ran = query.exec();
    // Copies of a QSqlQuery share one result: m_last reads the cached query's rows, and running
    // the same text again replaces them.
    m_last = query;
    return ran;
}

qint64 Statements::TakeSteps() const
{
    const QVariant handle = m_last.result() ? m_last.result()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return 0;
    sqlite3_stmt *statement = *static_cast<sqlite3_stmt *const *>(handle.constData());
    return statement ? sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 1) : 0;
}

QVariant Statements::FirstValue()
{
    const QVariant value = m_last.next() ? m_last.value(0) : QVariant();
    // Ends the read once the value is taken; a statement left on its row could keep a read
    // transaction open and hold up a checkpoint.
    m_last.finish();
    return value;
}

} // namespace LogSqlite
