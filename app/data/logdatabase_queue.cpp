#include "logdatabase.h"

#include "logpending.h"
#include "logsqlite.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The statements that wait for the write lock: their write, and the files
// that keep them beside the log from one run to the next.

using namespace LogSqlite;

namespace {

// Kept files whose statements the log holds: written with them, in their
// transaction.
const char kAppliedTable[] = "pendingApplied";

void (*g_appliedHook)() = nullptr;

} // namespace

void CLogDatabase::SetAppliedHook(void (*hook)())
{
    g_appliedHook = hook;
}

void CLogDatabase::SetStopWriteBound(int ms)
{
    m_stopWriteMs = ms;
}

void CLogDatabase::QueueKeptStatements()
{
    QStringList listed;
    const QStringList present = LogPendingFile::List(m_connections.FilePath());
    for (const QString &file : present) {
        {
            std::lock_guard<std::mutex> lock(m_queuedMutex);
            if (m_keptFiles.contains(file))
                continue;
        }
        // Another copy of the program over the same folder has it: that
        // copy writes it.
        if (LockKept(file))
            listed << file;
        else
            qWarning().noquote() << "Log statements kept in" << file << "are written by another copy of the program";
    }
    if (listed.isEmpty())
        return;
    // Files whose statements went in with a commit that their removal did
    // not follow (the program ended in between), read once they are
    // locked: a copy that wrote one before has recorded it by then.
    QHash<QString, QByteArray> applied;
    QSqlQuery query(m_connections.Connection());
    if (RunSql(query, QStringLiteral("SELECT file,digest FROM %1").arg(QLatin1String(kAppliedTable)))) {
        while (query.next())
            applied.insert(query.value(0).toString(), query.value(1).toByteArray());
    }
    query.finish();
    std::vector<LogStatement> kept;
    QStringList files;
    QStringList done;
    {
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        for (const QString &file : listed) {
            // Already waiting in memory since an earlier Open of this run.
            if (m_keptFiles.contains(file))
                continue;
            const QByteArray digest = LogPendingFile::Digest(file);
            const QString name = QFileInfo(file).fileName();
            const QByteArray recorded = applied.take(name);
            if (!digest.isEmpty() && recorded == digest) {
                qWarning().noquote() << "Log statements kept in" << file << "are written already; the file goes";
                done << file;
                continue;
            }
            const size_t before = kept.size();
            if (LogPendingFile::Load(file, &kept)) {
                for (size_t i = before; i < kept.size(); ++i)
                    kept[i].keptFile = file;
                files << file;
                m_keptDigests.insert(file, digest);
            } else {
                qWarning().noquote() << "Log statements kept in" << file << "do not load; the file is left as it is";
                UnlockKept(file);
            }
        }
        // Records of files gone since go with the next write; a file still
        // there keeps its record (another copy of the program may hold it,
        // and after that copy's commit the record is all that tells its
        // rows are in).
        for (const QString &file : present)
            applied.remove(QFileInfo(file).fileName());
        m_forgetApplied << applied.keys();
        if (!files.isEmpty()) {
            // Before any row of this run; the purge thread writes them, and
            // each file goes once its statements are in the database.
            m_queued.insert(m_queued.begin(), kept.begin(), kept.end());
            CountKeptWaiting();
            m_keptFiles << files;
            m_queueing = true;
        }
    }
    if (!done.isEmpty())
        RemoveApplied(done);
}

bool CLogDatabase::LockKept(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened = {};
    struct stat named = {};
    // Locked, and still the file of that name: a copy that wrote it
    // removes it before it lets go.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 || ::stat(path.constData(), &named) != 0
        || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
        ::close(fd);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    if (m_keptLocks.contains(file)) {
        ::close(fd);
        return true;
    }
    m_keptLocks.insert(file, fd);
    return true;
}

void CLogDatabase::UnlockKept(const QString &file)
{
    if (m_keptLocks.contains(file))
        ::close(m_keptLocks.take(file));
}

bool CLogDatabase::RecordApplied(QSqlQuery &query, const QStringList &files)
{
    if (files.isEmpty())
        return true;
    if (!RunSql(query, QStringLiteral("CREATE TABLE IF NOT EXISTS %1(file TEXT PRIMARY KEY, digest TEXT NOT NULL)")
                           .arg(QLatin1String(kAppliedTable))))
        return false;
    for (const QString &file : files) {
        QByteArray digest;
        {
            std::lock_guard<std::mutex> lock(m_queuedMutex);
            digest = m_keptDigests.value(file);
        }
        if (!RunSql(query, QStringLiteral("INSERT OR REPLACE INTO %1(file,digest) VALUES(?,?)").arg(QLatin1String(kAppliedTable)),
                    {QFileInfo(file).fileName(), QString::fromLatin1(digest)}))
            return false;
    }
    return true;
}

void CLogDatabase::RemoveApplied(const QStringList &files)
{
    QStringList gone;
    for (const QString &file : files) {
        if (QFile::remove(file) || !QFileInfo::exists(file))
            gone << QFileInfo(file).fileName();
        else
            qWarning().noquote() << "Log statements written from" << file << "but the file could not be removed";
    }
    {
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        for (const QString &file : files) {
            m_keptDigests.remove(file);
            UnlockKept(file);
        }
    }
    // Their records go with the next write, which has the write lock
    // anyway; one left behind (the program ended first) names a file that
    // is gone, and a new file never has its digest under its name.
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    m_forgetApplied << gone;
}

// What bounds one write of the queue, for each of its transactions.
struct CLogDatabase::WriteState {
    WriteLimit limit;
    int waitMs;
    std::chrono::steady_clock::time_point deadline; // the whole write's, with WriteLimit::Deadline
};

namespace {

// One transaction of the purge thread's write: short enough that the
// window's inserts, queued meanwhile, soon get a turn of their own.
const size_t kBatchStatements = 5000;
// The window's share: a few milliseconds of writing.
const size_t kWindowShareStatements = 1000;
// How long the purge thread leaves the next turn to the window.
const int kWindowTurnMs = 20;
// WriteBatch: a piece of a device's delete went in, and rows of the device
// may be left (the delete still waits, at the head of the queue).
const int kPieceWritten = -2;

// The kept files' statements at the head of the queue: they commit with
// the record of their files, so all of them go in one transaction.
size_t KeptAtHead(const std::vector<LogStatement> &queued)
{
    for (size_t i = queued.size(); i > 0; --i) {
        if (queued[i - 1].kept)
            return i;
    }
    return 0;
}

// Rows of this run at the head of the queue: a delete may read the whole
// log and a kept file's rows go with its record, both the purge thread's.
size_t WindowShareSize(const std::vector<LogStatement> &queued)
{
    size_t n = 0;
    while (n < std::min(queued.size(), kWindowShareStatements) && !queued[n].kept
           && (queued[n].kind == LogStatement::InsertAlarm || queued[n].kind == LogStatement::InsertOperator))
        ++n;
    return n;
}

} // namespace

const LogStatement *CLogDatabase::KeptDeleteAhead() const
{
    const size_t kept = KeptAtHead(m_queued);
    for (size_t i = 0; i < kept; ++i) {
        const LogStatement &s = m_queued[i];
        if (s.kind == LogStatement::DeleteDevice && !m_keptDeletesEmptied.contains(PieceKey(s)))
            return &s;
    }
    return nullptr;
}

size_t CLogDatabase::NextBatch(bool share) const
{
    const size_t fit = RowsThatFit();
    if (share)
        return std::min(WindowShareSize(m_queued), fit);
    if (m_queued.empty())
        return 0;
    // A device's delete may take much of the log: alone, in pieces, each
    // at least a row. A kept one first empties the device's rows of
    // earlier runs so (the kept statements wait at the head meanwhile).
    const size_t kept = KeptAtHead(m_queued);
    if (kept ? KeptDeleteAhead() != nullptr : m_queued.front().kind == LogStatement::DeleteDevice)
        return DeleteRowsThatFit(m_deletePagesPerRow) > 0 ? 1 : 0;
    // Kept statements cannot be cut: while they do not fit they wait for
    // the log to be emptied, unless it is short of the checkpoint's size
    // (emptied already, or soon).
    if (kept)
        return kept <= fit || m_walPages < WalFrames(kWalCheckpointBytes) ? kept : 0;
    const size_t most = std::min({m_queued.size(), kBatchStatements, fit});
    size_t take = 0;
    while (take < most && m_queued[take].kind != LogStatement::DeleteDevice)
        ++take;
    return take;
}

bool CLogDatabase::NextBatchFits()
{
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    return m_queued.empty() || NextBatch(false) > 0;
}

void CLogDatabase::CountKeptWaiting()
{
    m_keptWaiting = size_t(std::count_if(m_queued.begin(), m_queued.end(), [](const LogStatement &s) { return s.kept; }));
}

void CLogDatabase::EndQueueing()
{
    m_queueing = false;
    if (m_refused > 0)
        qWarning().noquote() << "Log database:" << m_refused << "rows were refused while the waiting statements were at their bound";
    m_refused = 0;
}

int CLogDatabase::WriteBatch(const WriteState &state)
{
    const bool share = state.limit == WriteLimit::WindowShare;
    std::unique_lock<std::mutex> writing(m_writeMutex, std::defer_lock);
    if (!share) {
        writing.lock();
    } else if (!writing.try_lock()) {
        m_windowWaits = true;
        return 0;
    } else {
        m_windowWaits = false;
    }
    {
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        if (NextBatch(share) == 0)
            return 0;
    }
    QSqlDatabase db = m_connections.Connection();
    QSqlQuery control(db);
    sqlite3 *handle = SqliteHandle(db);
    const bool purgeThread = QThread::currentThread() == &m_purgeThread;
    // The stop's write ends at its deadline, whatever it runs (a device's
    // delete before its index exists reads the whole log): what is not
    // written by then is kept beside the log. The purge thread's writes
    // run to their end unless a stop comes.
    const BoundedWait wait{state.limit == WriteLimit::UntilStop ? &m_interrupt : nullptr,
                           state.limit == WriteLimit::Deadline
                               ? state.deadline
                               : std::chrono::steady_clock::now() + std::chrono::milliseconds(state.waitMs),
                           state.limit == WriteLimit::Deadline};
    if (handle)
        sqlite3_busy_handler(handle, &WaitUntilDeadline, const_cast<BoundedWait *>(&wait));
    // The write lock first, without the queue's lock: inserts and searches
    // go on meanwhile.
    bool written = RunSql(control, QStringLiteral("BEGIN IMMEDIATE"));
    if (handle) {
        if (purgeThread)
            sqlite3_busy_handler(handle, &WaitUnlessInterrupted, &m_interrupt);
        else
            sqlite3_busy_timeout(handle, m_connections.BusyTimeoutMs());
    }
    if (!written) {
        // A disk without room fails even the lock (SQLite cannot grow the
        // write-ahead log's index): the rows wait for room, and the user
        // hears of the full disk, not of a lock.
        if (NoRoom(handle))
            NoteNoRoom();
        else if (!share)
            qWarning().noquote() << "Log database: waiting statements not written, the write lock was not had in"
                                 << state.waitMs << "ms:" << control.lastError().text();
        return -1;
    }
    // With the write lock, no commit of the log's own adds to it meanwhile.
    const int pagesBefore = m_walPages;
    QStringList files;
    QStringList forget;
    QStringList writtenElsewhere;
    // A piece of a kept delete, of the device's rows of earlier runs: the
    // kept statements stay at the head of the queue, and nothing of them
    // is recorded as written.
    std::vector<LogStatement> emptying;
    QByteArray emptyingDigest;
    {
        // The batch leaves the queue but stays visible to searches until
        // its commit; it is run without the queue's lock, so that a long
        // delete holds up no insert or search.
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        if (const LogStatement *ahead = share ? nullptr : KeptDeleteAhead()) {
            emptying.push_back(*ahead);
            emptyingDigest = m_keptDigests.value(ahead->keptFile);
        } else {
            const size_t take = NextBatch(share);
            m_writing.assign(std::make_move_iterator(m_queued.begin()), std::make_move_iterator(m_queued.begin() + take));
            m_queued.erase(m_queued.begin(), m_queued.begin() + take);
            CountKeptWaiting();
            if (!share) {
                files = m_keptFiles;
                forget.swap(m_forgetApplied);
            }
        }
    }
    if (!emptying.empty() && !emptyingDigest.isEmpty()) {
        // Its file written meanwhile by a copy that does not lock it: the
        // device's rows now are that copy's later ones, and stay. The
        // kept statements' own write then drops the file.
        const bool elsewhere =
            RunSql(control, QStringLiteral("SELECT digest FROM %1 WHERE file=?").arg(QLatin1String(kAppliedTable)),
                   {QFileInfo(emptying.front().keptFile).fileName()})
            && control.next() && control.value(0).toByteArray() == emptyingDigest;
        control.finish();
        if (elsewhere) {
            RunSql(control, QStringLiteral("ROLLBACK"));
            std::lock_guard<std::mutex> lock(m_queuedMutex);
            m_keptDeletesEmptied << PieceKey(emptying.front());
            return kPieceWritten;
        }
    }
    if (!files.isEmpty()) {
        // A kept file's record read again under the write lock: a file
        // another copy of the program wrote since it was loaded (one that
        // does not lock it) is not written twice.
        QHash<QString, QByteArray> recorded;
        if (RunSql(control, QStringLiteral("SELECT file,digest FROM %1").arg(QLatin1String(kAppliedTable)))) {
            while (control.next())
                recorded.insert(control.value(0).toString(), control.value(1).toByteArray());
        }
        control.finish();
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        for (const QString &file : qAsConst(files)) {
            const QByteArray digest = m_keptDigests.value(file);
            if (!digest.isEmpty() && recorded.value(QFileInfo(file).fileName()) == digest)
                writtenElsewhere << file;
        }
        if (!writtenElsewhere.isEmpty()) {
            m_writing.erase(std::remove_if(m_writing.begin(), m_writing.end(),
                                           [&](const LogStatement &s) { return writtenElsewhere.contains(s.keptFile); }),
                            m_writing.end());
            for (const QString &file : qAsConst(writtenElsewhere)) {
                files.removeOne(file);
                m_keptFiles.removeOne(file);
                qWarning().noquote() << "Log statements kept in" << file << "are written already; the file goes";
            }
        }
    }
    if (handle && (wait.interrupt || wait.boundsRun))
        sqlite3_progress_handler(handle, 1000, &InterruptWhenDue, const_cast<BoundedWait *>(&wait));
    Statements run(db);
    bool piece = false; // a piece of a device's delete, rows of it maybe left
    PieceEnd pieceEnd;
    bool deviceDelete = false;
    bool onlyRows = true; // inserts only: what it cost tells of the next batch
    for (const LogStatement &statement : emptying.empty() ? m_writing : emptying) {
        const bool inPieces = statement.kind == LogStatement::DeleteDevice && (!statement.kept || !emptying.empty());
        deviceDelete = deviceDelete || inPieces;
        onlyRows = onlyRows
                   && (statement.kind == LogStatement::InsertAlarm || statement.kind == LogStatement::InsertOperator);
        if (inPieces ? DeleteDevicePiece(run, statement, &piece, &pieceEnd) : RunStatement(run, statement))
            continue;
        piece = false;
        // A table that is gone takes its rows with it, as a direct
        // statement would have failed; nothing else ran. Any other
        // failure (a stop's interrupt, a full disk) ends the write whole.
        if (NoSuchTable(run.Last()) && InTransaction(handle)) {
            qWarning().noquote() << "Log database: a waiting statement failed:" << run.Last().lastError().text();
            continue;
        }
        if (!m_roomSpell.On() || !NoRoom(handle))
            qWarning().noquote() << "Log database: a waiting statement failed; nothing of its write is kept:"
                                 << run.Last().lastError().text();
        written = false;
        break;
    }
    if (handle)
        sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    for (const QString &name : qAsConst(forget)) {
        if (!written)
            break;
        run.Run(QStringLiteral("DELETE FROM %1 WHERE file=?").arg(QLatin1String(kAppliedTable)), {name});
    }
    // The kept files' statements and the record of them commit together,
    // in the transaction begun above or not at all: one that a failure
    // rolled back would leave the record to commit on its own, and the
    // next start would take the files for written.
    // A delete with rows left is not done: the journal does not record it.
    written = written && InTransaction(handle) && RecordApplied(control, files) && InTransaction(handle)
              && m_journal.Record(control, piece ? std::vector<LogStatement>() : m_writing);
    int count = 0;
    // Out of write-ahead mode the commit waits for every reader of the
    // file, holding searches: briefly; then nothing commits and the batch
    // is tried again later.
    const BoundedWait commitWait{nullptr,
                                 std::chrono::steady_clock::now() + std::chrono::milliseconds(kRollbackCommitWaitMs), false};
    if (handle)
        sqlite3_busy_handler(handle, &WaitUntilDeadline, const_cast<BoundedWait *>(&commitWait));
    if (!writtenElsewhere.isEmpty())
        RemoveApplied(writtenElsewhere);
    bool noRoom = false;
    {
        std::lock_guard<std::mutex> committing(m_commitMutex);
        if (written)
            written = RunSql(control, QStringLiteral("COMMIT"));
        if (!written) {
            // Whichever step failed (a statement, the records, the commit),
            // it was the connection's last.
            noRoom = NoRoom(handle);
            if (InTransaction(handle))
                RunSql(control, QStringLiteral("ROLLBACK"));
        }
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        count = int(m_writing.size());
        if (!written || piece) {
            m_queued.insert(m_queued.begin(), std::make_move_iterator(m_writing.begin()),
                            std::make_move_iterator(m_writing.end()));
            CountKeptWaiting();
        }
        if (!written)
            m_forgetApplied << forget;
        m_writing.clear();
        if (written && !emptying.empty() && !piece)
            m_keptDeletesEmptied << PieceKey(emptying.front());
        if (m_keptWaiting == 0)
            m_keptDeletesEmptied.clear();
        if (written) {
            for (const QString &file : qAsConst(files))
                m_keptFiles.removeOne(file);
            m_journal.Committed(m_queued);
        }
    }
    if (handle) {
        if (purgeThread)
            sqlite3_busy_handler(handle, &WaitUnlessInterrupted, &m_interrupt);
        else
            sqlite3_busy_timeout(handle, m_connections.BusyTimeoutMs());
    }
    if (!written) {
        // They wait for room as they wait for a lock: the purge thread's
        // passes try again.
        if (noRoom)
            NoteNoRoom();
        return -1;
    }
    NoteWritten();
    if (!deviceDelete && onlyRows)
        LearnWalCost(pagesBefore, count);
    if (deviceDelete)
        m_pieceEnd = piece ? pieceEnd : PieceEnd();

    if (piece || !emptying.empty())
        return kPieceWritten;
    if (files.isEmpty())
        return count;
    if (g_appliedHook)
        g_appliedHook();
    RemoveApplied(files);
    return count;
}

bool CLogDatabase::WriteQueued(int waitMs, bool stopQueueing, WriteLimit limit)
{
    const WriteState state{limit, waitMs, std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs)};
    const bool purgeThread = QThread::currentThread() == &m_purgeThread;
    // Without stopQueueing only those that wait now (between two indexes).
    size_t left = 0;
    bool deleteFirst = false;
    {
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        left = m_queued.size();
        deleteFirst = !m_queued.empty() && (m_queued.front().kind == LogStatement::DeleteDevice || KeptDeleteAhead());
    }
    if (!QueueWriteDue(limit))
        return false;
    // Before a write that may take much of the room left, the log's frames
    // are counted again: another program's writes count too.
    if (purgeThread && limit != WriteLimit::Deadline && (m_walStuck || deleteFirst))
        Checkpoint();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_queuedMutex);
            // A batch of the window's own still being written is not done:
            // it comes back should its commit fail.
            if (m_queued.empty() && (m_writing.empty() || !stopQueueing)) {
                if (stopQueueing)
                    EndQueueing();
                return true;
            }
            if (!stopQueueing && left == 0)
                return true;
        }
        // Past the write-ahead log's bound nothing more goes in until it
        // is emptied; at a stop what waits is kept beside the log.
        if (!m_connections.IsOpen() || (limit == WriteLimit::UntilStop && m_interrupt) || !NextBatchFits())
            return false;
        const int count = WriteBatch(state);
        // The log past its checkpoint size is emptied between the batches;
        // not by the stop, whose wait is bounded (the close's own
        // checkpoint is).
        if (purgeThread && limit != WriteLimit::Deadline)
            CheckpointToBound();
        if (count == kPieceWritten)
            continue;
        if (count < 0)
            return false;
        left -= std::min(left, size_t(count));
        if (count == 0) {
            // The window's own batch is being written.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else if (purgeThread) {
            // The window found this write running: the next turn is its
            // own (a burst of its inserts pays for their writing), and the
            // purge thread goes on after it or after a short while.
            for (int ms = 0; ms < kWindowTurnMs && m_windowWaits; ++ms)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_windowWaits = false;
        }
    }
}

void CLogDatabase::WriteWindowShare()
{
    if (!m_connections.IsOpen() || !ShareAllowed(size_t(WaitingStatements()))
        || WriteBatch({WriteLimit::WindowShare, 0, {}}) <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    if (m_queued.empty() && m_writing.empty())
        EndQueueing();
}

void CLogDatabase::WriteOrKeepQueued()
{
    if (WriteQueued(m_stopWriteMs, true, WriteLimit::Deadline))
        return;
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    // The kept files' statements are in their files still: only the ones
    // of this run make a new file, so that no crash leaves any twice.
    std::vector<LogStatement> fresh;
    for (const LogStatement &s : m_queued) {
        if (!s.kept)
            fresh.push_back(s);
    }
    const QString kept = fresh.empty() ? QString() : m_journal.Keep(fresh);
    if (!fresh.empty() && kept.isEmpty()) {
        // They wait in memory, ahead of any later statement, for the next
        // write or stop.
        qWarning().noquote() << "Log database:" << fresh.size()
                             << "waiting statements could not be kept; they wait for the next try";
        return;
    }
    if (!kept.isEmpty())
        qWarning().noquote() << "Log database:" << fresh.size() << "waiting statements kept in" << kept;
    m_keptFiles.clear();
    m_keptDigests.clear();
    for (auto it = m_keptLocks.cbegin(); it != m_keptLocks.cend(); ++it)
        ::close(it.value());
    m_keptLocks.clear();
    m_queued.clear();
    m_keptWaiting = 0;
    m_keptDeletesEmptied.clear();
    EndQueueing();
}

void CLogDatabase::AskForWrite()
{
    {
        std::lock_guard<std::mutex> lock(m_purgeMutex);
        m_writeAsked = true;
    }
    m_purgeWake.notify_all();
}

int CLogDatabase::WaitingStatements()
{
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    return int(m_writing.size() + m_queued.size());
}
