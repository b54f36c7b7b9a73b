#ifndef LOGSQLITE_H
#define LOGSQLITE_H

#include "sqlconnections.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>
#include <chrono>

struct sqlite3;

// What the log database does below Qt's SQL layer: SQLite's own handle,
// result codes and waits for another connection's write lock.
namespace LogSqlite {

const int kBusyTimeoutMs = CSqlConnections::kBusyTimeoutMs;
// The write-ahead log's size in bytes past which rows are no longer
// committed one by one (they wait in memory and are written in batches)
// and the purge thread copies the log into the database and empties it;
// and its bound, past which the window writes nothing more to it until
// then, however fast rows come and however slow the disk. Both in bytes,
// whatever the file's page size (another program may have made it with
// pages of 512 bytes to 64 KiB): the log holds whole pages, each with a
// header of its own, and the two are turned into pages alike, so that the
// log is always emptied before it reaches its bound.
const qint64 kWalCheckpointBytes = qint64(16) * 1024 * 1024;
const qint64 kWalBoundBytes = qint64(48) * 1024 * 1024;
// While the log is past kWalCheckpointBytes, the window writes waiting rows
// once this many wait: a batch adds a few pages where each row alone adds
// about eight.
const size_t kHeldBatchRows = 500;
// While the log cannot be emptied (another program reads what it holds),
// only the purge thread writes, once this many rows wait or the last such
// write is this long ago.
const size_t kStuckBatchRows = 5000;
const qint64 kStuckWriteMs = 5000;

// A delete in pieces (the purge's, a device's) deletes at most this many
// rows a transaction: rows waiting meanwhile get their turn between.
const size_t kMostPieceRows = 50000;

// Out of write-ahead mode a commit needs every reader of the file gone:
// it waits for them at most this long (searches wait for it), and is
// tried again later.
const int kRollbackCommitWaitMs = 50;

// Puts the file in write-ahead mode; true when it is in it. It fails while
// another connection reads (it needs the file alone for a moment).
bool SwitchToWriteAheadMode(const QSqlDatabase &db);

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

// Runs a statement that SQLite does not end at a progress call (a
// checkpoint copies its pages without one), interrupting it from a
// watchdog thread once ms have passed. False when it failed or was cut.
bool RunInterruptedAfter(QSqlQuery &query, const QString &sql, sqlite3 *handle, int ms);

sqlite3 *SqliteHandle(const QSqlDatabase &db);
// The SQLite result code of a query's last error; 0 when there is none.
int SqliteCode(const QSqlQuery &query);
// The statement failed because the table it makes exists already, or
// because the table it names does not exist; nothing of it ran.
bool TableExisted(const QSqlQuery &query);
bool NoSuchTable(const QSqlQuery &query);
// The connection's last statement failed for lack of room: the disk is
// full (or the user's quota, or the file's size limit, is reached). Such a
// row waits like one behind a lock until there is room.
bool NoRoom(sqlite3 *handle);
// A transaction begun on the connection is still open: a statement that
// was interrupted, or met a full disk or an I/O error, may have rolled it
// back, and whatever ran after would commit on its own.
bool InTransaction(sqlite3 *handle);

// Statements of one connection, each text prepared once while it lives (a
// write of thousands of waiting rows would otherwise parse each again).
class Statements
{
public:
    explicit Statements(const QSqlDatabase &db)
        : m_db(db)
    {
    }
    // Runs the statement with its values bound in order; false when it
    // failed (Last() tells why).
    bool Run(const QString &sql, const QVariantList &values = QVariantList());
    const QSqlQuery &Last() const { return m_last; }
    // The first column of the last statement's first row; null when it
    // gave none.
    QVariant FirstValue();
    // SQLite's steps of the last statement since the last call: its own
    // count of the work it did, a few a row it visits.
    qint64 TakeSteps() const;

private:
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_prepared;
    QSqlQuery m_last;
};

} // namespace LogSqlite

#endif
