#ifndef LOGDATABASE_H
#define LOGDATABASE_H

#include "core/appcontext.h"
#include "core/mythread.h"
#include "logjournal.h"
#include "logpending.h"
#include "noticespell.h"
#include "sqlconnections.h"

class QSqlQuery;
struct sqlite3;
namespace LogSqlite {
class Statements;
}

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class CDataManager;

// One line of the operation log: the record gives the time, the text is
// UTF-8 with its terminator.
struct OperatorLogEntry
{
    AlarmPoolRecord *record = nullptr;
    char text[256] = {};
};
typedef OperatorLogEntry SysInfoEntry;

struct AlarmLogQuery
{
    QString userName; // empty: the logged-in user
    int deviceId = 0; // 0: every device
    int channel = -1; // -1: every channel
    int alarmType = 0;
    qint64 start = 0; // included
    qint64 end = 0;   // excluded
    int limit = 100;
    int reserved = 0;
    AlarmPoolRecord *out = nullptr; // at least limit records
};

struct OperatorLogQuery
{
    QString userName; // empty: the logged-in user
    qint64 start = 0;
    qint64 end = 0;
    OperatorLogEntry *out = nullptr; // at least limit entries, record pointers set
    int limit = 100;
};

// The alarm and operation log of every user in ../User/ProcessInfo.db: two
// tables per user, "<name>alarm" and "<name>operater". Times are stored as
// local "yyyy-MM-dd hh:mm:ss" texts, which order like the times.
//
// The data manager builds it with itself as owner (`CLogDatabase m_logDb{this};`):
// statements without a user name go to the owner's logged-in user
// (m_userName). The purge thread keeps its own copy of the retention
// (SetRetention), since loading rewrites the owner's settings meanwhile.
//
// Each thread uses a connection of its own; values are bound, table names
// quoted. The purge thread deletes rows older than the retention once a day.
//
// The search indexes are made by the purge thread, not by CreateTables: on a
// log of millions of rows each takes seconds, and the login must not wait.
// Each index is its own transaction, so a kill loses only the one in
// progress; a stop interrupts it. Searches read the rows meanwhile (the
// write-ahead log lets readers past the writer), and rows inserted while an
// index is being made wait in memory for it instead of stalling the caller
// on the write lock, and so do deletes of a device's rows or of a user's
// tables: they are written in their order between indexes, in one
// transaction with one bounded wait for the write lock, and a search
// returns the waiting rows after the written ones. A failed build is tried
// again after a pause that doubles with each failure.
//
// The window's thread never waits for the write lock: its connection has
// no busy time, and a statement that finds the lock taken (another
// program, or the purge thread writing) waits in the same queue, later
// statements behind it, until the purge thread writes them: in short
// transactions, one after another for as long as any wait. While rows
// wait, each insert of the window writes the rows at the queue's head
// itself when the lock is free at once, so a burst pays for its own
// writing; once none waits its inserts go straight to the file again.
// A transaction of the queue is whole or nothing: a statement that fails
// (but for a table that exists already, or a row whose table is gone) ends
// it, nothing of it commits and its statements wait on. A user's tables
// wait behind any waiting statement of his (his old tables' drop first).
// Past its bound a row is refused (on any thread) and the user told, once
// until the queue empties; rows kept by an earlier run do not count.
// A row that cannot be written for lack of room (a full disk) waits like
// one behind a lock and the purge thread's passes try again; the user is
// told once that the disk is full and once that the log is written again.
//
// At a stop, statements that still cannot be written (another program
// holds the write lock, or they would take longer than the stop's bound)
// are kept in a file beside the log and written at the next Open: a row
// the caller was told is stored is never dropped.
// Statements that cannot be kept either stay waiting in memory, ahead of
// later ones, for the next write or stop. A kept file's name and digest are
// written in the same transaction as its statements, so a file that
// outlives that commit (a crash before its removal) is never applied twice.
//
// The write-ahead log stays under a fixed bound at any insert rate and
// beside any reader: the commit that takes it past the checkpoint's size
// wakes the purge thread, which copies the log into the database and
// empties it; meanwhile rows wait in memory (as behind a lock) and are
// written in batches, and none at all past the bound. While another
// program's read keeps it from being emptied, the purge thread alone
// writes them, in large batches, and tries again every second or so. A file that is not in
// write-ahead mode (another program read it as it opened) is switched on
// the purge thread's passes; until the switch holds, rows wait for the
// purge thread's writes, whose commits wait for another program's readers
// only briefly: every commit with a sync is the purge thread's (but the
// stop's), and a search waits on none for long.
//
// A kept file is locked (flock) from its load until its rows are written
// and it is gone, so that a second copy of the program over the same
// folder leaves it alone; the write reads the file's applied record again
// inside its transaction.
//
// A device's rows are always deleted by the purge thread (woken for it):
// on a long log that takes seconds, which the window's thread must not
// wait. Searches leave the device out meanwhile. It goes in pieces sized
// by what they may write, a delete kept from an earlier run too: the
// device's rows of earlier runs go first, piece by piece, and the kept
// statements' one transaction then deletes only the rows it adds itself.
//
// The bound's figures are counted in the file's pages, whose size is read
// whenever write-ahead mode begins: before it, another program may have
// given the file pages of another size.
class CLogDatabase
{
public:
    explicit CLogDatabase(CDataManager *owner);
    ~CLogDatabase();
    CLogDatabase(const CLogDatabase &) = delete;
    CLogDatabase &operator=(const CLogDatabase &) = delete;

    // Opens ../User/ProcessInfo.db beside the program folder (the
    // application's folder unless programFolder is given) and starts the
    // purge thread. False when ../User is missing or the file does not open.
    // A second call keeps the open database.
    bool Open(const QString &programFolder = QString());
    // The logged-in user's two tables; tables that exist stay as they are.
    void CreateTables();
    bool InsertAlarm(AlarmPoolRecord record);
    bool DeleteDeviceAlarms(unsigned int deviceId);
    bool DeleteAlarm(AlarmPoolRecord record);
    // Rows written to query.out, or -1.
    int SearchAlarms(AlarmLogQuery query);
    int SearchAlarms(AlarmLogQuery query, AlarmPoolRecord *out)
    {
        query.out = out;
        return SearchAlarms(query);
    }
    bool InsertOperatorLog(OperatorLogEntry entry);
    bool DeleteOperatorLog(qint64 time);
    int SearchOperatorLog(OperatorLogQuery query);
    void DropTables(const QString &userName);
    // Writes the statements still waiting (or keeps them beside the log),
    // moves the write-ahead log into the database as far as no other
    // program still reads it, without waiting for one, and closes every
    // connection.
    void Close();
    void StartPurgeThread();
    void StopPurgeThread();

    // ---- Purge ----
    // One purge when more than a day has passed since the last one (or the
    // clock went back before it); true when it purged. A purge that could
    // not be written (out of write-ahead mode another program read on) is
    // due again at the next check.
    bool PurgeIfDue();
    // Moves the written rows from the write-ahead log into the database
    // file; the purge thread does it on every pass.
    void Checkpoint();
    // Days the operation and the alarm log keep their rows; the owner sets
    // them whenever it loads or saves its settings. Until then 10 each, the
    // settings' own default.
    void SetRetention(int systemLogDays, int alarmLogDays);
    // Seconds since 1970; the system clock unless replaced (tests).
    void SetClock(std::function<qint64()> clock);
    // The purge loop's sleep per pass (1000 ms); it checks every tenth pass.
    // A sleeping purge thread takes the new interval at once.
    void SetPassInterval(int ms);
    // True while the file is in write-ahead mode (the window writes its
    // rows itself only then).
    bool InWriteAheadMode() const { return m_walMode.load(); }
    // True while another program's read keeps the write-ahead log, past its
    // checkpoint size, from being emptied: rows then go in large batches.
    bool WriteAheadLogHeldByReader() const { return m_walStuck.load(); }
    // The write-ahead log's bound in bytes: past it the purge thread
    // empties it.
    static qint64 WriteAheadLogBound();
    // What the reads of the last device's delete cost, over its pieces so
    // far: the pieces, and SQLite's steps of their statements (a few a row
    // they visit). Each piece goes on where the last one ended, so a
    // delete visits each row of the table about once however many pieces
    // it takes, with its index or without.
    struct DeleteReads {
        int pieces = 0;
        qint64 steps = 0;
    };
    DeleteReads LastDeleteReads() const;
    qint64 LastPurgeTime() const;
    // True once the purge thread has made every search index of the
    // logged-in user (false again after the next CreateTables).
    bool IndexesReady() const;
    // Failed index builds in a row, and the pause before the next try.
    int IndexBuildFailures(qint64 *pauseMs = nullptr) const;
    // Statements waiting in memory for the write lock.
    int WaitingStatements();
    QString DatabasePath() const { return m_connections.FilePath(); }

    // Called after a write that applied kept files has committed, before
    // the files are removed (tests stop the process there).
    static void SetAppliedHook(void (*hook)());
    // The bound of the stop's write of what waits, its wait for the write
    // lock included (3000 ms); what it does not write is kept beside the
    // log. Tests shorten it.
    void SetStopWriteBound(int ms);

    static QString TimeText(qint64 seconds);
    static qint64 TimeFromText(const QString &text);

private:
    static int PurgeThreadProc(void *arg);
    // SQLite's call after each commit of any of the log's connections,
    // with the write-ahead log's pages.
    static int WalHook(void *arg, sqlite3 *db, const char *name, int pages);
    // A caller may write a row by itself: the write-ahead log is under the
    // checkpoint's size, and the file is in write-ahead mode (a commit then
    // syncs nothing and waits for no reader).
    bool DirectWriteAllowed() const;
    // The window may write waiting rows in a batch (its share): in
    // write-ahead mode, under the log's bound, and past the checkpoint's
    // size only once enough rows wait.
    bool ShareAllowed(size_t waiting) const;
    // The purge thread's part: the write-ahead log past its checkpoint size
    // is copied into the database and emptied; the held-back rows go on.
    // While another program's read keeps it from being emptied, it is
    // tried again every second or so, and rows keep waiting.
    void CheckpointToBound();
    // Rows an insert's transaction may write and the write-ahead log stay
    // under its bound, judged by the room left and the last such write.
    // 0: the write waits until the log is emptied.
    size_t RowsThatFit() const;
    // After such a write's commit, which found the log at pagesBefore.
    void LearnWalCost(int pagesBefore, qint64 rows);
    // Rows a piece of a delete may take, each costing at most pagesPerRow
    // pages of the log (DeletePagesPerRow): sized by what it writes, never
    // by how densely an earlier piece's rows lay.
    size_t DeleteRowsThatFit(int pagesPerRow) const;
    // The pages one row's delete from that (quoted) table writes at most.
    int DeletePagesPerRow(const QString &table);
    // The log's frames (a page and its header each) in that many bytes of
    // its file, at the file's page size: the bound and the checkpoint's
    // size are bytes, counted in the same frames as the log's commits.
    int WalFrames(qint64 bytes) const;
    // Frames the next write may add and the log stay under its bound.
    qint64 RoomFrames() const;
    // The log's frames as a passive checkpoint counts them (other
    // programs' writes included).
    void NoteWalFrames(int frames);
    // Under m_queuedMutex: the statements the next transaction of the
    // queue takes (the window's share, or the purge thread's batch);
    // 0 when none, or none fits under the write-ahead log's bound.
    size_t NextBatch(bool share) const;
    // The next batch of the queue has room under the bound (or none waits).
    bool NextBatchFits();
    // Where a device's delete in pieces got to: the user and device, and
    // the last row its pieces deleted.
    struct PieceEnd {
        QString key;
        qint64 rowid = 0;
    };
    // A device's delete (of this run) goes in pieces that fit: one piece
    // of it, whether rows may be left, and where it ended (kept once it
    // commits).
    bool DeleteDevicePiece(LogSqlite::Statements &run, const LogStatement &statement, bool *more, PieceEnd *end);
    // The purge thread's part: a file that is not in write-ahead mode is
    // switched, with a short wait for other programs' readers.
    void TryWriteAheadMode();
    // Switches the file into write-ahead mode on that connection; once it
    // holds, reads the file's page size, in which the bound's figures are
    // counted. Out of write-ahead mode another program may change it (its
    // own page_size and a VACUUM); in it, no one can.
    bool EnterWriteAheadMode(const QSqlDatabase &db);
    // Under m_queuedMutex: the first delete of a device among the kept
    // statements at the head of the queue whose device still has rows of
    // earlier runs in the table; null when none. Those rows go in pieces
    // first, as any delete's do; the kept statements' one transaction then
    // deletes only the rows it adds itself.
    const LogStatement *KeptDeleteAhead() const;
    static QString PieceKey(const LogStatement &deleteStatement);
    // The kept file's lock; false when another copy of the program holds it.
    bool LockKept(const QString &file);
    void UnlockKept(const QString &file); // under m_queuedMutex
    // The purge's deletes (each with its time) in one transaction; false
    // when it did not commit.
    // The purge's deletes go in pieces that fit under the write-ahead log's
    // bound, each its own transaction: tables and the time up to which
    // their rows go. False when not every old row could go now (no room
    // beside a reader, the lock not had, a stop): the next check goes on.
    bool PurgeRows(const QStringList &tables, const QStringList &times);
    static int FlushThreadProc(void *arg);
    void PurgeLoop();
    void FlushLoop();
    // The purge thread's part: the indexes of that user, one transaction
    // each; false when a stop interrupted them.
    // Waits: the write-ahead log cannot take the build now (a reader keeps
    // it from being emptied); tried again at the next pass, no failure.
    enum class BuildResult { Built, Failed, Waits };
    BuildResult BuildIndexes(const QString &user);
    // Queues the statement while the queue is in use, else runs it; false
    // when it was neither run nor queued.
    bool RunOrQueue(LogStatement statement);
    // What ends a write of the waiting statements besides its wait for the
    // write lock: nothing (LockWait), a stop (UntilStop: the purge thread,
    // as the stop writes them itself), or the deadline of the wait, which
    // then bounds the whole write (Deadline: the stop's own).
    // WindowShare: the window's thread writes the rows at the head of the
    // queue itself, as many as one short transaction takes, when the write
    // lock is free at once and no other write of the queue runs (a burst
    // of inserts then pays for its own writes instead of outgrowing the
    // queue).
    enum class WriteLimit { LockWait, UntilStop, Deadline, WindowShare };
    // Writes the waiting statements in transactions of a bounded size,
    // each waiting at most waitMs for the write lock (without holding the
    // queue's lock): those that wait when it starts, and with stopQueueing
    // every one that comes meanwhile too, until none waits; later
    // statements then run at once again. A failed statement ends the write
    // and nothing of its transaction commits. False when they could not
    // all be written; the rest still wait.
    bool WriteQueued(int waitMs, bool stopQueueing, WriteLimit limit = WriteLimit::LockWait);
    // A write of the queue may begin: while the log cannot be emptied,
    // once enough rows wait (or they have waited long), but for the stop's.
    bool QueueWriteDue(WriteLimit limit);
    // One transaction of WriteQueued: 1 written, 0 nothing to write (or
    // nothing the window may write), -1 failed.
    struct WriteState;
    int WriteBatch(const WriteState &state);
    // The window's share of the write, when a statement of its own has just
    // joined the queue.
    void WriteWindowShare();
    // WriteQueued with the stop's wait; what still waits goes into a file
    // beside the log. Queueing ends.
    void WriteOrKeepQueued();
    bool RunStatement(LogSqlite::Statements &run, const LogStatement &statement);
    // Counts the statements of kept files among those waiting (after any
    // change of the queue but an append); under m_queuedMutex.
    void CountKeptWaiting();
    // Later statements run at once again; under m_queuedMutex.
    void EndQueueing();
    // Statements of earlier runs kept beside the log: queued first; files
    // whose statements the log holds already are removed instead.
    void QueueKeptStatements();
    // In the write's transaction: the kept files whose statements it holds.
    bool RecordApplied(QSqlQuery &query, const QStringList &files);
    // After its commit: the files go, and then their record.
    void RemoveApplied(const QStringList &files);
    // Asks the purge thread to write the waiting statements now.
    void AskForWrite();
    // A write met a full disk: the user is told at the first; once a write
    // goes in again, he is told that too.
    void NoteNoRoom();
    void NoteWritten();
    // The table of a user ("" the logged-in user) with that suffix, quoted;
    // empty when the name cannot make one.
    QString Table(const QString &userName, const char *suffix) const;
    QString LoggedInUser() const;
    qint64 Now() const;

    CDataManager *const m_owner;
    CSqlConnections m_connections;

    CMyThread m_flushThread;
    bool m_flushStop = false;
    CMyThread m_purgeThread;
    bool m_purgeStop = false;
    QStringList m_statementQueue; // nothing fills it
    std::mutex m_queueMutex;
    qint64 m_lastFlushTime = 0;
    qint64 m_lastPurgeTime = 0;

    // Guards the purge's state, clock and the user it purges for.
    mutable std::mutex m_purgeMutex;
    std::condition_variable m_purgeWake;
    std::function<qint64()> m_clock;
    int m_passMs = 1000;
    QString m_purgeUser; // the user of the last CreateTables
    int m_systemLogDays = 10;
    int m_alarmLogDays = 10;
    QString m_indexUser; // the user whose indexes the purge thread is to make
    bool m_indexesReady = false;
    std::atomic<bool> m_interrupt{false}; // read by SQLite's progress handler

    // Statements waiting for the write lock, in the order they came; those
    // being written (before every one in m_queued) until their commit.
    // Searches hold m_commitMutex (taken before m_queuedMutex) while they
    // read, so that they never see a statement both written and waiting.
    std::mutex m_commitMutex;
    std::mutex m_queuedMutex;
    bool m_queueing = false;
    std::vector<LogStatement> m_queued;
    std::vector<LogStatement> m_writing; // filled under m_queuedMutex, emptied under both
    // Every statement that joins m_queued is on disk in it moments later.
    CLogJournal m_journal;
    QStringList m_keptFiles; // files whose statements are in m_writing or m_queued
    QHash<QString, QByteArray> m_keptDigests;
    QStringList m_forgetApplied; // records of kept files that are gone
    std::mutex m_writeMutex; // one transaction of the queue at a time
    PieceEnd m_pieceEnd;     // the last committed piece of a device's delete; under m_writeMutex
    // The kept deletes at the head of the queue whose device's earlier rows
    // are gone (their piece keys); under m_queuedMutex.
    QStringList m_keptDeletesEmptied;
    // LastDeleteReads: the delete (its piece key, under m_writeMutex), its
    // pieces and their steps.
    QString m_readsKey;
    std::atomic<int> m_readPieces{0};
    std::atomic<qint64> m_readSteps{0};
    size_t m_keptWaiting = 0; // statements of kept files in m_queued
    // Rows refused past the bound since the queue last emptied; the user is
    // told at the first.
    qint64 m_refused = 0;
    qint64 m_lastBusyWarning = 0; // ms since the epoch; one warning every few seconds
    // The window found another write of the queue running: the purge
    // thread leaves it the next turn.
    std::atomic<bool> m_windowWaits{false};
    bool m_writeAsked = false; // guarded by m_purgeMutex
    bool m_checkpointAsked = false; // guarded by m_purgeMutex
    bool m_passChanged = false;     // guarded by m_purgeMutex
    std::atomic<bool> m_walMode{false};
    // On while the last write met a full disk (the user was told); the
    // window then leaves the tries to the purge thread's passes. Each
    // spell told once, and its end.
    CNoticeSpell m_roomSpell;
    // The write-ahead log passed the checkpoint's size: rows are written
    // in batches only until the purge thread has emptied it.
    std::atomic<bool> m_walHold{false};
    std::atomic<int> m_walPages{0}; // its pages at the last commit
    // After a checkpoint that could not empty the log (another program
    // reads), the next try comes no sooner than this (steady ms).
    std::atomic<qint64> m_walRetryAtMs{0};
    // That checkpoint failed: the log grows only by large batches of the
    // purge thread, the last of which began then (steady ms).
    std::atomic<bool> m_walStuck{false};
    std::atomic<qint64> m_stuckWriteAtMs{0};
    // The last insert's write: its rows (high 32 bits) and the pages it
    // added to the log; 0 before the first.
    std::atomic<qint64> m_lastInsert{0};
    // The pages a row of the last piece's table costs at most (a device's
    // delete: its table and six indexes, until it is counted).
    std::atomic<int> m_deletePagesPerRow{14};
    std::atomic<int> m_pageSize{4096};
    // Index builds wait for the log to be emptied (told once a spell).
    bool m_buildWaits = false; // guarded by m_purgeMutex
    QHash<QString, int> m_keptLocks; // locked kept files and their descriptors; under m_queuedMutex

    // A stop must end in a few seconds whatever another program does with
    // the file or however long the log: its one wait for the write lock
    // and its write together.
    static constexpr int kStopWriteMs = 3000;
    std::atomic<int> m_stopWriteMs{kStopWriteMs};
    int m_buildFailures = 0;  // guarded by m_purgeMutex
    int m_retryPasses = 0;    // pause after the last failure, in passes
    int m_passesToRetry = 0;
};

#endif
