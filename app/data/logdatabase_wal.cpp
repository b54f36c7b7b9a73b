#include "logdatabase.h"

#include "logsqlite.h"

#include <QDebug>
#include <QFile>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

// The write-ahead log: its bound, its checkpoints, and the switch into
// write-ahead mode of a file that another program kept out of it.

using namespace LogSqlite;

namespace {

// The checkpoint that empties a write-ahead log past its checkpoint size
// waits this long for other connections' writes and reads; when another
// program still reads, it is tried again after this long.
const int kBoundCheckpointWaitMs = 1000;
const qint64 kBoundRetryMs = 1000;
// The switch into write-ahead mode waits this long for other programs'
// readers (searches wait for it).
const int kModeSwitchWaitMs = 50;
// The write-ahead log's file: a header, then a header of its own before
// each page.
const int kWalHeaderBytes = 32;
const int kFrameHeaderBytes = 24;
// What a commit writes besides its rows' pages, at most: the upper pages
// of each table's and index's tree, the file's first page, the journal's
// record.
const int kCommitPages = 64;
// A write takes this share of the room left: rows may lie a little less
// densely than the last write's did.
const int kRoomPercent = 80;
// Before any insert has told: pages a row may take at most (a page of the
// table and of each index, and their rebalancing).
const qint64 kFirstGuessPages = 4;
// The indexes a table of the log is taken to have when they cannot be
// counted: every search index the log makes.
const int kMostIndexesGuess = 6;
// Rows no write takes at once however much room is left.
const qint64 kMostRows = 1 << 30;

void SyncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::close(fd);
}

qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void CLogDatabase::Checkpoint()
{
    if (!m_connections.IsOpen())
        return;
    // Passive: it copies what no reader still needs and never makes the
    // window's inserts wait. It counts the log's frames, another program's
    // included, which the log's own commits do not see.
    QSqlDatabase db = m_connections.Connection();
    sqlite3 *handle = SqliteHandle(db);
    int frames = -1;
    if (handle && sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, nullptr) == SQLITE_OK
        && frames >= 0)
        NoteWalFrames(frames);
}

void CLogDatabase::NoteWalFrames(int frames)
{
    WalHook(this, nullptr, nullptr, frames);
}

int CLogDatabase::WalFrames(qint64 bytes) const
{
    return int((bytes - kWalHeaderBytes) / (m_pageSize + kFrameHeaderBytes));
}

qint64 CLogDatabase::RoomFrames() const
{
    const qint64 room = (qint64(WalFrames(kWalBoundBytes)) - m_walPages - kCommitPages) * kRoomPercent / 100;
    return std::max<qint64>(room, 0);
}

size_t CLogDatabase::RowsThatFit() const
{
    if (!m_walMode)
        return size_t(kMostRows);
    const qint64 room = RoomFrames();
    if (room <= 0)
        return 0;
    // A write touches each page it changes once, however many of its rows
    // lie there, and each table's and index's upper pages once: its pages
    // grow at most as fast as its rows past the last write's size (a write
    // twice as long adds at most twice the pages), and a shorter write may
    // cost as much as the last. So a write as long as the last, or longer
    // in proportion, while the room takes the last one's pages; else none
    // until the log is emptied.
    const qint64 last = m_lastInsert.load();
    const qint64 lastRows = last >> 32;
    const qint64 lastPages = last & 0xffffffff;
    // A last write that would not fit beside half the whole room (a kept
    // delete read the whole log) tells nothing of the next.
    const qint64 wholeRoom = (qint64(WalFrames(kWalBoundBytes)) - kCommitPages) * kRoomPercent / 100;
    qint64 rows = 0;
    if (lastRows <= 0 || lastPages <= 0 || lastPages > wholeRoom / 2)
        rows = room / kFirstGuessPages;
    else if (room >= lastPages)
        rows = lastRows * room / lastPages;
    return size_t(std::min(rows, kMostRows));
}

size_t CLogDatabase::DeleteRowsThatFit(int pagesPerRow) const
{
    if (!m_walMode)
        return size_t(kMostRows);
    return size_t(std::min(RoomFrames() / std::max(pagesPerRow, 1), kMostRows));
}

int CLogDatabase::DeletePagesPerRow(const QString &table)
{
    // Each row lies on a page of the table and of each of its indexes, in
    // the worst case a page of its own in each, whichever rows lay beside
    // it; the pages a delete rebalances or frees are counted as many again.
    // So a piece costs at most this many pages a row, however unevenly its
    // rows lie (the last piece's rows tell nothing of the next's).
    QSqlQuery query(m_connections.Connection());
    int indexes = 0;
    if (RunSql(query, QStringLiteral("PRAGMA index_list(%1)").arg(table))) {
        while (query.next())
            ++indexes;
    } else {
        indexes = kMostIndexesGuess;
    }
    const int pages = 2 * (1 + indexes);
    m_deletePagesPerRow = pages;
    return pages;
}

void CLogDatabase::LearnWalCost(int pagesBefore, qint64 rows)
{
    const qint64 added = m_walPages - pagesBefore;
    // A log emptied meanwhile tells nothing.
    if (rows <= 0 || added <= 0)
        return;
    m_lastInsert = (std::min<qint64>(rows, INT32_MAX) << 32) | std::min<qint64>(added, INT32_MAX);
}

qint64 CLogDatabase::WriteAheadLogBound()
{
    return kWalBoundBytes;
}

int CLogDatabase::WalHook(void *arg, sqlite3 *, const char *, int pages)
{
    auto *self = static_cast<CLogDatabase *>(arg);
    self->m_walPages = pages;
    if (pages < self->WalFrames(kWalCheckpointBytes) || self->m_walHold.exchange(true))
        return SQLITE_OK;
    // The queue's lock may be held here (a direct insert), never the purge
    // state's: that one is taken last everywhere.
    {
        std::lock_guard<std::mutex> lock(self->m_purgeMutex);
        self->m_checkpointAsked = true;
    }
    self->m_purgeWake.notify_all();
    return SQLITE_OK;
}

bool CLogDatabase::DirectWriteAllowed() const
{
    return !m_walHold && m_walMode;
}

bool CLogDatabase::ShareAllowed(size_t waiting) const
{
    return m_walMode && !m_roomSpell.On() && !m_walStuck && RowsThatFit() > 0
           && (!m_walHold || waiting >= kHeldBatchRows);
}

bool CLogDatabase::QueueWriteDue(WriteLimit limit)
{
    if (!m_walStuck || limit == WriteLimit::Deadline)
        return true;
    // Each commit adds the pages it touched to a log that cannot be
    // emptied: few large batches, so that it grows by the rows' own size.
    const qint64 now = SteadyMs();
    if (size_t(WaitingStatements()) < kStuckBatchRows && now < m_stuckWriteAtMs + kStuckWriteMs)
        return false;
    m_stuckWriteAtMs = now;
    return true;
}

void CLogDatabase::CheckpointToBound()
{
    if (!m_walHold || SteadyMs() < m_walRetryAtMs)
        return;
    QSqlDatabase db = m_connections.Connection();
    sqlite3 *handle = SqliteHandle(db);
    int rc = SQLITE_ERROR;
    if (handle) {
        // First what the log holds now, beside the window's batches (the
        // copy and its sync may take long on a busy disk); then, with the
        // write lock, the little added meanwhile, waiting for readers, and
        // the log is emptied.
        int frames = -1;
        if (sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, nullptr) == SQLITE_OK
            && frames >= 0)
            m_walPages = frames;
        const BoundedWait wait{&m_interrupt,
                               std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundCheckpointWaitMs), false};
        sqlite3_busy_handler(handle, &WaitUntilDeadline, const_cast<BoundedWait *>(&wait));
        rc = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_busy_handler(handle, &WaitUnlessInterrupted, &m_interrupt);
    }
    if (rc == SQLITE_OK) {
        m_walPages = 0;
        m_walRetryAtMs = 0;
        if (m_walStuck.exchange(false))
            qWarning().noquote() << "Log database: the write-ahead log is emptied again";
        m_walHold = false;
        return;
    }
    if (m_interrupt)
        return;
    // Another program still reads what the log holds: until it lets go,
    // rows wait and go in large batches, and none past the bound; tried
    // again a while later.
    m_walRetryAtMs = SteadyMs() + kBoundRetryMs;
    if (!m_walStuck.exchange(true)) {
        m_stuckWriteAtMs = SteadyMs();
        qWarning().noquote() << "Log database: the write-ahead log past its checkpoint size cannot be emptied ("
                             << (handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("not open"))
                             << "); rows wait and go in large batches";
    }
}

void CLogDatabase::TryWriteAheadMode()
{
    if (m_walMode || !m_connections.IsOpen())
        return;
    QSqlDatabase db = m_connections.Connection();
    sqlite3 *handle = SqliteHandle(db);
    if (!handle)
        return;
    const BoundedWait wait{&m_interrupt, std::chrono::steady_clock::now() + std::chrono::milliseconds(kModeSwitchWaitMs),
                           false};
    sqlite3_busy_handler(handle, &WaitUntilDeadline, const_cast<BoundedWait *>(&wait));
    bool wal = false;
    QSqlQuery query(db);
    {
        // The switch takes the file's exclusive lock for a moment: not
        // under a search. Its commit (of the file's header) is not synced
        // there, where a slow disk's sync would hold every search; the
        // file is synced right after, outside the lock.
        std::lock_guard<std::mutex> committing(m_commitMutex);
        RunSql(query, QStringLiteral("PRAGMA synchronous=OFF"));
        wal = EnterWriteAheadMode(db);
        RunSql(query, QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    sqlite3_busy_handler(handle, &WaitUnlessInterrupted, &m_interrupt);
    if (wal)
        SyncFile(m_connections.FilePath());
    if (wal) {
        m_walMode = true;
        qWarning().noquote() << "Log database: in write-ahead mode now";
    }
}

bool CLogDatabase::EnterWriteAheadMode(const QSqlDatabase &db)
{
    if (!SwitchToWriteAheadMode(db))
        return false;
    // The switch read the file's header: the page size is the file's own,
    // not one this connection read before another program's VACUUM.
    QSqlQuery query(db);
    if (RunSql(query, QStringLiteral("PRAGMA page_size")) && query.next() && query.value(0).toInt() > 0)
        m_pageSize = query.value(0).toInt();
    return true;
}
