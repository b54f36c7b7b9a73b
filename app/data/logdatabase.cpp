#include "logdatabase.h"

#include "datamanager.h"
#include "logsqlite.h"
#include "storedfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <unistd.h>

using namespace LogSqlite;

namespace {

const char kTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
const char kAlarmSuffix[] = "alarm";
const char kOperatorSuffix[] = "operater";
const qint64 kPurgeInterval = 86400;
const int kPassesPerCheck = 10;
// Inserts made while an index is being made wait in memory up to this many
// rows of this run (a kept file's are not counted: they are on disk
// already); past it (a storm of alarms) a row is refused, on any thread,
// and the user told.
const size_t kMaxQueuedRows = 50000;
// The window's thread warns of a lock held elsewhere at most this often.
const qint64 kBusyWarningMs = 5000;
// The one wait for the write lock when the waiting statements are written
// between indexes and on the purge passes.
const int kQueueWriteWaitMs = 2000;
// The close's checkpoint copies the write-ahead log into the database at
// most this long.
const int kCloseCheckpointMs = 1000;

// A failed index build is tried again after this many purge passes, twice
// as many after each further failure, at most about an hour.
const int kFirstRetryPasses = 10;
const int kMaxRetryPasses = 3600;

struct IndexDef {
    const char *suffix;
    const char *table;
    const char *columns;
};

// The purge deletes by time; a search names the type, the device (or every
// device) and maybe the channel, and a time span. Each search shape has an
// index that holds all it reads, so a span with few or no rows costs a few
// index pages however long the log is. The time indexes come first: the
// purge and the operation-log search use them; then the device delete's.
const IndexDef kIndexes[] = {
    {"alarm_receiveTime", "alarm", "receiveTime"},
    {"operater_receiveTime", "operater", "receiveTime"},
    // A device's delete names the device only.
    {"alarm_devID", "alarm", "devID"},
    {"alarm_type_time", "alarm", "alarmType,receiveTime,devID,channelNo"},
    {"alarm_type_dev_time", "alarm", "alarmType,devID,receiveTime,channelNo"},
    {"alarm_type_dev_channel_time", "alarm", "alarmType,devID,channelNo,receiveTime"},
};

// SQLite calls it every few thousand steps of a statement; non-zero ends
// the statement with SQLITE_INTERRUPT.
int InterruptWhenAsked(void *flag)
{
    return static_cast<std::atomic<bool> *>(flag)->load() ? 1 : 0;
}

} // namespace

CLogDatabase::CLogDatabase(CDataManager *owner)
    : m_owner(owner)
    , m_connections(QStringLiteral("ProcessInfo"))
{
    // A write-ahead log with commits that are not synced each: an alarm row
    // costs a write into the log, not a disk flush, so a burst of alarms
    // does not wait on the disk. A killed program loses no committed row
    // (the log is in the system's cache) and never leaves the file corrupt;
    // only a power loss can take the last rows. The purge thread moves the
    // log into the database (it syncs there, off the window's thread). No
    // commit checkpoints itself (a commit may hold searches): past the
    // bound, each connection's commit asks the purge thread to empty the
    // log, and the window's rows wait meanwhile (see WalHook).
    // After each checkpoint that empties it, the log file is cut back to
    // the size limit, so a burst does not leave it at its peak size.
    // The window's thread never sits in SQLite's busy wait: a write that
    // meets another connection's lock is queued for the purge thread, and a
    // search that meets one (only another program's exclusive locking mode
    // or a recovery stops readers of a write-ahead log) fails at once.
    m_connections.SetWindowThreadBusyTimeout(0);
    // The purge thread's connection, set up behind another program's lock,
    // does not hold a stop for its busy time.
    m_connections.SetSetUpInterrupt(&m_interrupt);
    // Write-ahead mode is the file's, set by the connection that opens it
    // (or the purge thread's later try): a connection of another thread
    // trying it too would hold readers off through its busy wait.
    m_connections.SetConnectionStatements({QStringLiteral("PRAGMA synchronous=NORMAL"),
                                           QStringLiteral("PRAGMA journal_size_limit=16777216")});
    // In place of SQLite's automatic checkpoint.
    m_connections.SetConnectionSetUp([this](sqlite3 *handle) { sqlite3_wal_hook(handle, &CLogDatabase::WalHook, this); });
}

CLogDatabase::~CLogDatabase()
{
    StopPurgeThread();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_flushStop = true;
    }
    m_flushThread.wait();
    Close();
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    for (auto it = m_keptLocks.cbegin(); it != m_keptLocks.cend(); ++it)
        ::close(it.value());
    m_keptLocks.clear();
}

QString CLogDatabase::TimeText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).toString(QLatin1String(kTimeFormat));
}

qint64 CLogDatabase::TimeFromText(const QString &text)
{
    // A search reads a time for each of its rows; reading by a format
    // text costs tens of microseconds each (a parser built per call), the
    // fixed layout read by hand a fraction of that.
    const auto digits = [&text](int at, int count) {
        int value = 0;
        for (int i = at; i < at + count; ++i) {
            const ushort c = text.at(i).unicode();
            if (c < '0' || c > '9')
                return -1;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    if (text.size() == 19 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-')
        && text.at(10) == QLatin1Char(' ') && text.at(13) == QLatin1Char(':') && text.at(16) == QLatin1Char(':')) {
        const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
        const QTime time(digits(11, 2), digits(14, 2), digits(17, 2));
        if (date.isValid() && time.isValid()) {
            const QDateTime t(date, time, Qt::LocalTime);
            return t.isValid() ? qint64(quint32(t.toSecsSinceEpoch())) : 0;
        }
    }
    QDateTime t = QDateTime::fromString(text, QLatin1String(kTimeFormat));
    t.setTimeSpec(Qt::LocalTime);
    return t.isValid() ? qint64(quint32(t.toSecsSinceEpoch())) : 0;
}

bool CLogDatabase::Open(const QString &programFolder)
{
    QDir dir(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder);
    const bool found = dir.cd(QStringLiteral("../User"));
    const bool wasOpen = m_connections.IsOpen();
    const bool opened = found && m_connections.Open(dir.absolutePath(), QStringLiteral("ProcessInfo.db"));
    if (opened && !wasOpen) {
        m_walHold = false;
        m_walStuck = false;
        m_walPages = 0;
        m_walRetryAtMs = 0;
        {
            // Where the deletes of an earlier open got to tells nothing of
            // the file now.
            std::lock_guard<std::mutex> writing(m_writeMutex);
            m_pieceEnd = PieceEnd();
            std::lock_guard<std::mutex> lock(m_queuedMutex);
            m_keptDeletesEmptied.clear();
        }
        // Another program reading the file as it opened keeps it from
        // write-ahead mode; the purge thread tries again.
        m_walMode = EnterWriteAheadMode(m_connections.Connection());
        // A disk without room keeps it out too: the user hears of that.
        if (!m_walMode && NoRoom(SqliteHandle(m_connections.Connection())))
            NoteNoRoom();
        else if (!m_walMode)
            qWarning().noquote() << "Log database: not in write-ahead mode (another program reads it?); rows wait"
                                 << "for the purge thread until the switch holds";
        m_journal.Open(m_connections.FilePath(), m_connections.Connection());
        QueueKeptStatements();
    }
    // The purge runs even without a database, as it always did; its
    // statements then fail quietly.
    StartPurgeThread();
    return opened;
}

QString CLogDatabase::LoggedInUser() const
{
    return m_owner ? m_owner->m_userName : QString();
}

QString CLogDatabase::Table(const QString &userName, const char *suffix) const
{
    const QString user = userName.isEmpty() ? LoggedInUser() : userName;
    if (user.isEmpty())
        return QString();
    return QuotedTableName(user + QLatin1String(suffix));
}

void CLogDatabase::CreateTables()
{
    const QString user = LoggedInUser();
    {
        std::lock_guard<std::mutex> lock(m_purgeMutex);
        m_purgeUser = user;
    }
    if (user.isEmpty())
        return;
    // Like any other statement, it does not hold the window while another
    // connection has the write lock: it waits in the queue, and the user's
    // rows after it.
    LogStatement create;
    create.kind = LogStatement::CreateTables;
    create.user = user;
    bool made = false;
    {
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        // Made at once while nothing of that user waits (rows of another
        // login may); behind a waiting statement of his (his old tables'
        // drop, a delete) it waits too, or the drop would take the new tables.
        bool userWaits = false;
        for (const auto *list : {&m_writing, &m_queued}) {
            userWaits = userWaits || std::any_of(list->begin(), list->end(),
                                                 [&](const LogStatement &s) { return s.user == user; });
        }
        if (!userWaits && (!m_connections.IsOpen() || DirectWriteAllowed())) {
            Statements run(m_connections.Connection());
            made = !m_connections.IsOpen() || RunStatement(run, create);
            // Only a lock held elsewhere leaves them to wait; any other
            // failure is the user's rows' failure too, as it always was.
            const int code = made ? 0 : SqliteCode(run.Last());
            if (!made && code != SQLITE_BUSY && code != SQLITE_LOCKED && !NoRoom(SqliteHandle(m_connections.Connection()))) {
                qWarning().noquote() << "Log database: the tables of" << user
                                     << "could not be made:" << run.Last().lastError().text();
                made = true;
            }
        }
        if (!made) {
            m_queued.push_back(m_journal.Numbered(std::move(create)));
            m_queueing = true;
        }
    }
    if (!made)
        AskForWrite();
    {
        std::lock_guard<std::mutex> lock(m_purgeMutex);
        m_indexUser = user;
        m_indexesReady = false;
        m_passesToRetry = 0;
    }
    {
        // From now on, not only once the purge thread has woken: an insert
        // made in between would otherwise wait for the index's write lock.
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        m_queueing = true;
    }
    m_purgeWake.notify_all();
}

bool CLogDatabase::RunStatement(Statements &run, const LogStatement &s)
{
    switch (s.kind) {
    case LogStatement::InsertAlarm:
    case LogStatement::InsertOperator: {
        const bool alarm = s.kind == LogStatement::InsertAlarm;
        const QString table = Table(s.user, alarm ? kAlarmSuffix : kOperatorSuffix);
        return !table.isEmpty()
               && run.Run(alarm ? QStringLiteral("INSERT INTO %1(devID,channelNo,alarmType,receiveTime)VALUES(?,?,?,?)")
                                      .arg(table)
                                : QStringLiteral("INSERT INTO %1(receiveTime , description)VALUES(?,?)").arg(table),
                          s.values);
    }
    case LogStatement::DeleteDevice: {
        const QString table = Table(s.user, kAlarmSuffix);
        return !table.isEmpty() && run.Run(QStringLiteral("DELETE FROM %1 WHERE devID=?").arg(table), s.values);
    }
    case LogStatement::CreateTables: {
        const QString alarm = Table(s.user, kAlarmSuffix);
        const QString operater = Table(s.user, kOperatorSuffix);
        if (alarm.isEmpty() || operater.isEmpty())
            return true;
        const QString statements[] = {
            QStringLiteral("CREATE TABLE %1(id INTEGER PRIMARY KEY AUTOINCREMENT, devID INTEGER NOT NULL, "
                           "channelNo INTEGER NOT NULL, alarmType INTEGER NOT NULL, receiveTime datetime)")
                .arg(alarm),
            QStringLiteral("CREATE TABLE %1(id INTEGER PRIMARY KEY AUTOINCREMENT, receiveTime datetime, "
                           "description VARCHAR(256) NOT NULL)")
                .arg(operater)};
        // A table that exists already stays as it is (its CREATE fails and
        // is ignored); any other failure (the lock held elsewhere, a full
        // disk, a stop's interrupt) leaves the statement to wait.
        for (const QString &sql : statements) {
            if (!run.Run(sql) && !TableExisted(run.Last()))
                return false;
        }
        return true;
    }
    case LogStatement::DropUser: {
        bool dropped = true;
        for (const char *suffix : {kAlarmSuffix, kOperatorSuffix}) {
            const QString table = Table(s.user, suffix);
            dropped = !table.isEmpty() && run.Run(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table)) && dropped;
        }
        return dropped;
    }
    }
    return false;
}

bool CLogDatabase::DeleteDevicePiece(Statements &run, const LogStatement &s, bool *more, PieceEnd *end)
{
    const QString table = Table(s.user, kAlarmSuffix);
    *more = false;
    if (table.isEmpty())
        return false;
    // Each piece goes on after the last one's rows: pieces sized by the
    // pages they may write are small, and on a log without the device's
    // index a piece that looked for its rows from the table's start would
    // read again, each time, all that the pieces before it emptied.
    const QString key = PieceKey(s);
    const bool going = m_pieceEnd.key == key;
    *end = going ? m_pieceEnd : PieceEnd{key, 0};
    const qint64 after = end->rowid;
    const size_t limit = std::min(DeleteRowsThatFit(DeletePagesPerRow(table)), kMostPieceRows);
    if (limit == 0) {
        // The log filled meanwhile: the delete waits for it to be emptied.
        *more = true;
        return true;
    }
    if (!going || m_readsKey != key) {
        m_readsKey = key;
        m_readPieces = 0;
        m_readSteps = 0;
    }
    ++m_readPieces;
    if (!run.Run(QStringLiteral("SELECT max(rowid) FROM (SELECT rowid FROM %1 WHERE devID=? AND rowid>? ORDER BY rowid "
                                "LIMIT ?)")
                     .arg(table),
                 {s.values[0], after, qint64(limit)}))
        return false;
    const QVariant last = run.FirstValue();
    m_readSteps += run.TakeSteps();
    if (last.isNull())
        return true;
    end->rowid = last.toLongLong();
    const bool deleted = run.Run(QStringLiteral("DELETE FROM %1 WHERE devID=? AND rowid>? AND rowid<=?").arg(table),
                                 {s.values[0], after, end->rowid});
    m_readSteps += run.TakeSteps();
    if (!deleted)
        return false;
    *more = run.Last().numRowsAffected() >= qint64(limit);
    return true;
}

QString CLogDatabase::PieceKey(const LogStatement &s)
{
    return s.user + QLatin1Char('/') + s.values.value(0).toString();
}

CLogDatabase::DeleteReads CLogDatabase::LastDeleteReads() const
{
    return {m_readPieces.load(), m_readSteps.load()};
}

bool CLogDatabase::RunOrQueue(LogStatement statement)
{
    const bool window = OnWindowThread();
    bool queuedNow = false;
    bool queued = false;
    bool tell = false;
    bool noRoom = false;
    bool written = false;
    {
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        if (!m_queueing && !DirectWriteAllowed()) {
            // The purge thread writes it: at once after the checkpoint it
            // was asked for, or at its next pass.
            m_queueing = true;
        } else if (!m_queueing) {
            // Held while it runs, so that a build that starts meanwhile
            // finds the statement done.
            QSqlDatabase db = m_connections.Connection();
            Statements run(db);
            written = RunStatement(run, statement);
            const int code = written ? 0 : SqliteCode(run.Last());
            // A full disk loses no row: it waits like one behind a lock
            // and goes in once there is room.
            noRoom = !written && NoRoom(SqliteHandle(db));
            if (!written && !noRoom && code != SQLITE_BUSY && code != SQLITE_LOCKED)
                return false;
            // Another connection has the write lock (on the window's thread
            // the statement does not wait for it at all): it waits for the
            // purge thread instead, and later statements after it.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (!written && !noRoom && (now - m_lastBusyWarning >= kBusyWarningMs || now < m_lastBusyWarning)) {
                m_lastBusyWarning = now;
                qWarning().noquote() << "Log database busy; statements wait for the write lock:"
                                     << run.Last().lastError().text();
            }
            m_queueing = !written;
            queuedNow = !written;
        }
        if (written) {
            // Told below, without the queue's lock.
        } else if (m_queued.size() - m_keptWaiting < kMaxQueuedRows) {
            m_queued.push_back(m_journal.Numbered(std::move(statement)));
            queued = true;
        } else {
            // No thread waits for the lock or writes past the log's bound:
            // past the queue's bound a row is refused, as a failed write
            // always was, and the user is told at the first one until the
            // queue has emptied.
            tell = m_refused++ == 0;
        }
    }
    if (written) {
        NoteWritten();
        return true;
    }
    if (noRoom)
        NoteNoRoom();
    if (tell) {
        qWarning("Log database: %zu statements wait for the write lock; new ones are refused", kMaxQueuedRows);
        WarnStoredFileSetAside("Tip.The log cannot be written now; new alarm and operation lines are not saved:",
                               QFile::encodeName(m_connections.FilePath()).toStdString());
    }
    if (!queued)
        return false;
    if (queuedNow)
        AskForWrite();
    else if (window)
        WriteWindowShare();
    return true;
}

// The spell is the one record of a full disk: a flag beside it, set
// before the spell began, let a write in between end a spell not yet on,
// leaving the warning on and the next full disk untold.
void CLogDatabase::NoteNoRoom()
{
    if (!m_roomSpell.Begin("Tip.The disk of the log is full; alarm and operation lines wait until there is room:",
                           QFile::encodeName(m_connections.FilePath()).toStdString()))
        return;
    qWarning().noquote() << "Log database: the disk is full; rows wait until there is room";
}

void CLogDatabase::NoteWritten()
{
    if (!m_roomSpell.On()
        || !m_roomSpell.End("Tip.The log is written again; the lines that waited are saved:",
                            QFile::encodeName(m_connections.FilePath()).toStdString()))
        return;
    qWarning().noquote() << "Log database: written again";
}

bool CLogDatabase::InsertAlarm(AlarmPoolRecord record)
{
    if (!m_connections.IsOpen() || Table(QString(), kAlarmSuffix).isEmpty())
        return false;
    return RunOrQueue({LogStatement::InsertAlarm, LoggedInUser(),
                       {qint64(quint32(record.deviceId)), int(record.channel), int(record.alarmType),
                        TimeText(record.time)}});
}

bool CLogDatabase::DeleteDeviceAlarms(unsigned int deviceId)
{
    const QString user = LoggedInUser();
    if (!m_connections.IsOpen() || Table(user, kAlarmSuffix).isEmpty())
        return false;
    {
        // Rows still waiting go too, or they would be written after the delete.
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        m_queued.erase(std::remove_if(m_queued.begin(), m_queued.end(),
                                      [&](const LogStatement &s) {
                                          return s.kind == LogStatement::InsertAlarm && s.user == user
                                                 && s.values[0].toLongLong() == qint64(deviceId);
                                      }),
                       m_queued.end());
        CountKeptWaiting();
        // On a long log the delete takes seconds: the purge thread writes
        // it, and searches leave the device out until then.
        m_queued.push_back(m_journal.Numbered({LogStatement::DeleteDevice, user, {qint64(deviceId)}}));
        // Later statements come after it.
        m_queueing = true;
    }
    AskForWrite();
    return true;
}

bool CLogDatabase::DeleteAlarm(AlarmPoolRecord record)
{
    const QString table = Table(QString(), kAlarmSuffix);
    if (table.isEmpty())
        return false;
    QSqlQuery query(m_connections.Connection());
    return RunSql(query,
               QStringLiteral("DELETE FROM %1 WHERE devID=? AND channelNo=? AND alarmType=? AND receiveTime=?").arg(table),
               {qint64(quint32(record.deviceId)), int(record.channel), int(record.alarmType), TimeText(record.time)});
}

void CLogDatabase::DropTables(const QString &userName)
{
    if (userName.isEmpty())
        return;
    {
        // The user's waiting statements would only fail after the drop.
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        m_queued.erase(std::remove_if(m_queued.begin(), m_queued.end(),
                                      [&](const LogStatement &s) { return s.user == userName; }),
                       m_queued.end());
        CountKeptWaiting();
    }
    // A missing table is no failure: its log is gone either way.
    RunOrQueue({LogStatement::DropUser, userName, {}});
}

void CLogDatabase::Close()
{
    // Statements still waiting for an index the purge thread never made.
    WriteOrKeepQueued();
    m_journal.Close();
    if (m_connections.IsOpen()) {
        // Left behind, the write-ahead log would keep its peak size until
        // the next start; but another program reading the log must not hold
        // the close: no wait, and what that reader still needs stays in the
        // write-ahead log for the next checkpoint.
        // After a long delete the log holds most of the database: what is
        // not copied within the bound is copied at the next start.
        QSqlDatabase db = m_connections.Connection();
        sqlite3 *handle = SqliteHandle(db);
        if (handle)
            sqlite3_busy_timeout(handle, 0);
        QSqlQuery query(db);
        RunInterruptedAfter(query, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), handle, kCloseCheckpointMs);
    }
    m_connections.Close();
}

// ---- Purge ----

void CLogDatabase::StartPurgeThread()
{
    if (m_purgeThread.isRunning())
        return;
    {
        std::lock_guard<std::mutex> lock(m_purgeMutex);
        m_purgeStop = false;
    }
    m_interrupt = false;
    m_purgeThread.SetThreadFunc(&CLogDatabase::PurgeThreadProc, this);
    m_purgeThread.start();
}

void CLogDatabase::StopPurgeThread()
{
    {
        std::lock_guard<std::mutex> lock(m_purgeMutex);
        m_purgeStop = true;
    }
    // An index being made stops at its next few thousand steps.
    m_interrupt = true;
    m_purgeWake.notify_all();
    m_purgeThread.wait();
}

int CLogDatabase::PurgeThreadProc(void *arg)
{
    static_cast<CLogDatabase *>(arg)->PurgeLoop();
    return 0;
}

void CLogDatabase::PurgeLoop()
{
    // Its waits for another connection's write end at a stop.
    {
        QSqlDatabase db = m_connections.Connection();
        if (sqlite3 *handle = SqliteHandle(db))
            sqlite3_busy_handler(handle, &WaitUnlessInterrupted, &m_interrupt);
    }
    TryWriteAheadMode();
    int pass = 0;
    std::unique_lock<std::mutex> lock(m_purgeMutex);
    while (!m_purgeStop) {
        if (m_checkpointAsked) {
            m_checkpointAsked = false;
            lock.unlock();
            CheckpointToBound();
            // The rows held back meanwhile.
            const bool waiting = WaitingStatements() > 0;
            lock.lock();
            m_writeAsked = m_writeAsked || waiting;
            continue;
        }
        if (!m_indexUser.isEmpty() && m_passesToRetry == 0) {
            const QString user = m_indexUser;
            lock.unlock();
            const BuildResult result = BuildIndexes(user);
            const bool built = result == BuildResult::Built;
            lock.lock();
            // A later CreateTables may have named another user meanwhile.
            if (built && m_indexUser == user) {
                m_indexUser.clear();
                m_indexesReady = true;
            }
            if (result == BuildResult::Waits) {
                // The log cannot take it now: no failure, tried at the next
                // pass (once the log can be emptied).
                if (!m_buildWaits)
                    qWarning().noquote() << "Log database: the search indexes wait until the write-ahead log can be emptied";
                m_buildWaits = true;
                m_passesToRetry = 1;
            } else if (built) {
                m_buildWaits = false;
                m_buildFailures = 0;
                m_retryPasses = 0;
            } else if (!m_purgeStop) {
                m_buildWaits = false;
                // Whatever made it fail (the write lock held elsewhere, a
                // full disk) seldom goes in seconds: each try waits longer.
                ++m_buildFailures;
                m_retryPasses = m_retryPasses ? qMin(m_retryPasses * 2, kMaxRetryPasses) : kFirstRetryPasses;
                m_passesToRetry = m_retryPasses;
            }
            continue;
        }
        if (m_writeAsked) {
            // A device's delete: written now, not at the next pass.
            m_writeAsked = false;
            lock.unlock();
            WriteQueued(kQueueWriteWaitMs, true, WriteLimit::UntilStop);
            lock.lock();
            continue;
        }
        if (++pass < kPassesPerCheck) {
            if (m_purgeWake.wait_for(lock, std::chrono::milliseconds(m_passMs), [this] {
                    return m_purgeStop || m_writeAsked || m_checkpointAsked || m_passChanged;
                })) {
                if (m_passChanged)
                    --pass;
                m_passChanged = false;
                continue;
            }
            if (m_passesToRetry > 0)
                --m_passesToRetry;
            lock.unlock();
            TryWriteAheadMode();
            // A log that another program's read kept from being emptied.
            CheckpointToBound();
            // Statements that found the write lock taken wait for a pass.
            if (WaitingStatements() > 0)
                WriteQueued(kQueueWriteWaitMs, true, WriteLimit::UntilStop);
            Checkpoint();
            lock.lock();
            continue;
        }
        pass = 0;
        lock.unlock();
        PurgeIfDue();
        lock.lock();
    }
    lock.unlock();
    WriteOrKeepQueued();
    m_connections.DropThreadConnection();
}

CLogDatabase::BuildResult CLogDatabase::BuildIndexes(const QString &user)
{
    if (!m_connections.IsOpen())
        return BuildResult::Built;
    TryWriteAheadMode();
    // An index is one statement, its pages all in the write-ahead log: it
    // is made only while the log can be emptied, and after it was.
    const auto logFull = [this] { return m_walMode && (m_walStuck || m_walHold); };
    if (logFull())
        return BuildResult::Waits;
    // A user's tables whose CREATE met another connection's lock wait in
    // the queue: made first, so that their indexes are not passed over.
    if (WaitingStatements() > 0 && !WriteQueued(kQueueWriteWaitMs, false, WriteLimit::UntilStop))
        return logFull() || !NextBatchFits() ? BuildResult::Waits : BuildResult::Failed;
    QSqlDatabase db = m_connections.Connection();
    QSqlQuery query(db);
    // Which indexes the table already has: on a log made by an older
    // schema only some exist, and a made one costs nothing to keep.
    // A table that is not there (dropped meanwhile) has nothing to index.
    QStringList existing;
    QStringList tables;
    if (RunSql(query, QStringLiteral("SELECT type,name FROM sqlite_master"))) {
        while (query.next())
            (query.value(0).toString() == QLatin1String("table") ? tables : existing) << query.value(1).toString();
    }
    BuildResult result = BuildResult::Built;
    sqlite3 *handle = SqliteHandle(db);
    for (const IndexDef &index : kIndexes) {
        const QString name = Table(user, index.suffix);
        const QString table = Table(user, index.table);
        if (name.isEmpty() || table.isEmpty() || existing.contains(user + QLatin1String(index.suffix))
            || !tables.contains(user + QLatin1String(index.table)))
            continue;
        if (logFull()) {
            result = BuildResult::Waits;
            break;
        }
        {
            std::lock_guard<std::mutex> lock(m_queuedMutex);
            m_queueing = true;
        }
        // A failure (interrupted, the write lock not had in time, no room
        // for the sort) is tried again later; the indexes already made stay.
        if (handle)
            sqlite3_progress_handler(handle, 1000, &InterruptWhenAsked, &m_interrupt);
        // Out of write-ahead mode its commit waits for every reader, and
        // searches for it: briefly, then it is tried again later.
        const BoundedWait commitWait{&m_interrupt,
                                     std::chrono::steady_clock::now() + std::chrono::milliseconds(kRollbackCommitWaitMs),
                                     false};
        if (handle && !m_walMode)
            sqlite3_busy_handler(handle, &WaitUntilDeadline, const_cast<BoundedWait *>(&commitWait));
        const bool made = !m_interrupt
                          && RunSql(query, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3)")
                                               .arg(name, table, QLatin1String(index.columns)));
        if (handle) {
            sqlite3_progress_handler(handle, 0, nullptr, nullptr);
            sqlite3_busy_handler(handle, &WaitUnlessInterrupted, &m_interrupt);
        }
        if (!made) {
            if (!m_interrupt)
                qWarning().noquote() << "Log database: index" << name << "not made:" << query.lastError().text();
            result = BuildResult::Failed;
            break;
        }
        if (m_interrupt)
            break;
        WriteQueued(kQueueWriteWaitMs, false, WriteLimit::UntilStop);
    }
    // At a stop the loop's end writes what waits, with the stop's wait.
    if (!m_interrupt)
        WriteQueued(kQueueWriteWaitMs, true, WriteLimit::UntilStop);
    return result;
}

bool CLogDatabase::PurgeIfDue()
{
    const qint64 now = Now();
    QString user;
    int systemDays = 0;
    int alarmDays = 0;
    {
        std::lock_guard<std::mutex> lock(m_purgeMutex);
        // Unsigned, so that a clock set back before the last purge purges at once.
        if (quint64(now - m_lastPurgeTime) <= quint64(kPurgeInterval))
            return false;
        user = m_purgeUser;
        systemDays = m_systemLogDays;
        alarmDays = m_alarmLogDays;
    }
    const QString operater = Table(user, kOperatorSuffix);
    const QString alarm = Table(user, kAlarmSuffix);
    if (!operater.isEmpty() && !alarm.isEmpty() && m_connections.IsOpen()
        && !PurgeRows({operater, alarm},
                      {TimeText(now - qint64(systemDays) * kPurgeInterval),
                       TimeText(now - qint64(alarmDays) * kPurgeInterval)}))
        return false;
    std::lock_guard<std::mutex> lock(m_purgeMutex);
    m_lastPurgeTime = now;
    return true;
}
