#ifndef LOGSQLITE_H
#define LOGSQLITE_H

#include "sqlconnections.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>
#include <chrono>

struct sqlite3;

// What the log database does below Qt's SQL layer: SQLite's own handle,
// result codes and waits for another connection's write lock.
namespace LogSqlite {

const int kBusyTimeoutMs = CSqlConnections::kBusyTimeoutMs;
// The write-ahead log's size, in pages, past which a commit moves it into
// the database (PRAGMA wal_autocheckpoint).
const int kAutoCheckpointPages = 8000;

// The purge thread's wait for another connection's write (a busy handler
// with the interrupt flag as its argument): as long as the connections' own
// busy time-out, but given up at once on a stop.
int WaitUnlessInterrupted(void *flag, int count);

// One bounded wait for the write lock (a busy handler with this as its
// argument): until the deadline, or a stop when an interrupt flag is given.
// With boundsRun the statements written after it end at the same deadline
// (a progress handler with this as its argument).
struct BoundedWait {
    const std::atomic<bool> *interrupt;
    std::chrono::steady_clock::time_point deadline;
    bool boundsRun;
};
int WaitUntilDeadline(void *arg, int count);
int InterruptWhenDue(void *arg);

// The commits of a connection leave the write-ahead log as it is while it
// lives: a stop's commit after a long delete would otherwise move hundreds
// of megabytes into the database before it returns.
class NoAutoCheckpoint
{
public:
    explicit NoAutoCheckpoint(sqlite3 *handle);
    ~NoAutoCheckpoint();
    NoAutoCheckpoint(const NoAutoCheckpoint &) = delete;
    NoAutoCheckpoint &operator=(const NoAutoCheckpoint &) = delete;

private:
    sqlite3 *const m_handle;
};

// Runs a statement that SQLite does not end at a progress call (a
// checkpoint copies its pages without one), interrupting it from a
// watchdog thread once ms have passed. False when it failed or was cut.
bool RunInterruptedAfter(QSqlQuery &query, const QString &sql, sqlite3 *handle, int ms);

sqlite3 *SqliteHandle(const QSqlDatabase &db);
// The SQLite result code of a query's last error; 0 when there is none.
int SqliteCode(const QSqlQuery &query);

} // namespace LogSqlite

#endif
