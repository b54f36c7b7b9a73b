#include "logdatabase.h"

#include "datamanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

const char kTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
const char kAlarmSuffix[] = "alarm";
const char kOperatorSuffix[] = "operater";
const qint64 kPurgeInterval = 86400;
const int kPassesPerCheck = 10;
// Inserts made while an index is being made wait in memory up to this many
// rows; past it (a storm of alarms) they wait for the write lock instead.
const size_t kMaxQueuedRows = 50000;
const int kBusyTimeoutMs = 10000; // as every connection's QSQLITE_BUSY_TIMEOUT

struct IndexDef {
    const char *suffix;
    const char *table;
    const char *columns;
};

// The purge deletes by time; a search names the type, the device (or every
// device) and maybe the channel, and a time span. Each search shape has an
// index that holds all it reads, so a span with few or no rows costs a few
// index pages however long the log is. The time indexes come first: the
// purge and the operation-log search use them.
const IndexDef kIndexes[] = {
    {"alarm_receiveTime", "alarm", "receiveTime"},
    {"operater_receiveTime", "operater", "receiveTime"},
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

// The purge thread's wait for another connection's write: as long as the
// connections' own busy time-out, but given up at once on a stop.
int WaitUnlessInterrupted(void *flag, int count)
{
    const int kStepMs = 10;
    if (static_cast<std::atomic<bool> *>(flag)->load() || count * kStepMs >= kBusyTimeoutMs)
        return 0;
    sqlite3_sleep(kStepMs);
    return 1;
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

// A caller's row limit; the output array holds that many rows, so a
// negative limit (which SQLite reads as "no limit") gives none.
int RowLimit(int limit)
{
    return limit > 0 ? limit : 0;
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
    // log into the database (it syncs there, off the window's thread); the
    // large automatic checkpoint is a backstop should it fall behind.
    // After each checkpoint that empties it, the log file is cut back to
    // the size limit, so a burst does not leave it at its peak size.
    m_connections.SetConnectionStatements({QStringLiteral("PRAGMA journal_mode=WAL"),
                                           QStringLiteral("PRAGMA synchronous=NORMAL"),
                                           QStringLiteral("PRAGMA wal_autocheckpoint=8000"),
                                           QStringLiteral("PRAGMA journal_size_limit=16777216")});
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
}

QString CLogDatabase::TimeText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).toString(QLatin1String(kTimeFormat));
}

qint64 CLogDatabase::TimeFromText(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, QLatin1String(kTimeFormat));
    t.setTimeSpec(Qt::LocalTime);
    return t.isValid() ? qint64(quint32(t.toSecsSinceEpoch())) : 0;
}

bool CLogDatabase::Open(const QString &programFolder)
{
    QDir dir(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder);
    const bool found = dir.cd(QStringLiteral("../User"));
    const bool opened = found && m_connections.Open(dir.absolutePath(), QStringLiteral("ProcessInfo.db"));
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
    const QString alarm = Table(user, kAlarmSuffix);
    const QString operater = Table(user, kOperatorSuffix);
    if (alarm.isEmpty() || operater.isEmpty())
        return;
    QSqlQuery query(m_connections.Connection());
    RunSql(query, QStringLiteral("CREATE TABLE %1(id INTEGER PRIMARY KEY AUTOINCREMENT, devID INTEGER NOT NULL, "
                              "channelNo INTEGER NOT NULL, alarmType INTEGER NOT NULL, receiveTime datetime)")
                   .arg(alarm));
    RunSql(query, QStringLiteral("CREATE TABLE %1(id INTEGER PRIMARY KEY AUTOINCREMENT, receiveTime datetime, "
                              "description VARCHAR(256) NOT NULL)")
                   .arg(operater));
    {
        std::lock_guard<std::mutex> lock(m_purgeMutex);
        m_indexUser = user;
        m_indexesReady = false;
    }
    {
        // From now on, not only once the purge thread has woken: an insert
        // made in between would otherwise wait for the index's write lock.
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        m_queueing = true;
    }
    m_purgeWake.notify_all();
}

bool CLogDatabase::InsertRow(bool alarm, const QVariantList &values, const QString &user)
{
    const QString table = Table(user, alarm ? kAlarmSuffix : kOperatorSuffix);
    if (table.isEmpty())
        return false;
    QSqlQuery query(m_connections.Connection());
    return RunSql(query,
               alarm ? QStringLiteral("INSERT INTO %1(devID,channelNo,alarmType,receiveTime)VALUES(?,?,?,?)").arg(table)
                     : QStringLiteral("INSERT INTO %1(receiveTime , description)VALUES(?,?)").arg(table),
               values);
}

bool CLogDatabase::InsertOrQueue(bool alarm, const QVariantList &values)
{
    const QString user = LoggedInUser();
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    if (m_queueing && m_queuedRows.size() < kMaxQueuedRows) {
        m_queuedRows.push_back(QueuedRow{alarm, user, values});
        return true;
    }
    // Past the bound the caller waits for the write lock, as without an
    // index being made; the rows queued before it go first.
    WriteQueuedRowsLocked();
    return InsertRow(alarm, values, user);
}

void CLogDatabase::WriteQueuedRows(bool stopQueueing)
{
    // Held while writing, so that an insert made meanwhile comes after the
    // queued rows and a search sees every row in one place or the other.
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    WriteQueuedRowsLocked();
    if (stopQueueing)
        m_queueing = false;
}

void CLogDatabase::WriteQueuedRowsLocked()
{
    if (m_queuedRows.empty())
        return;
    if (m_connections.IsOpen()) {
        QSqlDatabase db = m_connections.Connection();
        db.transaction();
        for (const QueuedRow &row : m_queuedRows)
            InsertRow(row.alarm, row.values, row.user);
        db.commit();
    }
    m_queuedRows.clear();
}

bool CLogDatabase::InsertAlarm(AlarmPoolRecord record)
{
    if (!m_connections.IsOpen() || Table(QString(), kAlarmSuffix).isEmpty())
        return false;
    const QVariantList values{qint64(quint32(record.deviceId)), int(record.channel), int(record.alarmType),
                              TimeText(record.time)};
    return InsertOrQueue(true, values);
}

bool CLogDatabase::DeleteDeviceAlarms(unsigned int deviceId)
{
    const QString table = Table(QString(), kAlarmSuffix);
    if (table.isEmpty())
        return false;
    const QString user = LoggedInUser();
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    // Rows still waiting for an index go too, or they would be written after the delete.
    m_queuedRows.erase(std::remove_if(m_queuedRows.begin(), m_queuedRows.end(),
                                      [&](const QueuedRow &row) {
                                          return row.alarm && row.user == user
                                                 && row.values[0].toLongLong() == qint64(deviceId);
                                      }),
                       m_queuedRows.end());
    QSqlQuery query(m_connections.Connection());
    return RunSql(query, QStringLiteral("DELETE FROM %1 WHERE devID=?").arg(table), {qint64(deviceId)});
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

int CLogDatabase::SearchAlarms(AlarmLogQuery q)
{
    if (!q.out || q.deviceId < 0)
        return -1;
    const QString table = Table(q.userName, kAlarmSuffix);
    if (table.isEmpty())
        return -1;
    const int limit = RowLimit(q.limit);
    QString sql = QStringLiteral("SELECT devID,channelNo,alarmType,receiveTime FROM %1 "
                                 "WHERE receiveTime>=? AND receiveTime<? AND alarmType=?")
                      .arg(table);
    QVariantList values{TimeText(q.start), TimeText(q.end), q.alarmType};
    // Disk full, disk error and disconnection belong to the whole device.
    const bool deviceWide = q.alarmType == 4 || q.alarmType == 5 || q.alarmType == 7;
    if (q.deviceId > 0) {
        sql += QStringLiteral(" AND devID=?");
        values << qint64(quint32(q.deviceId));
        if (q.channel != -1 && !deviceWide) {
            sql += QStringLiteral(" AND channelNo=?");
            values << q.channel;
        }
    }
    // The rows as they were written, also when the clock was set back
    // between them. "+id" keeps SQLite on the search's index (sorting its
    // few matches) instead of walking the whole table in id order.
    sql += QStringLiteral(" ORDER BY +id LIMIT ?");
    values << limit;
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    QSqlQuery query(m_connections.Connection());
    query.setForwardOnly(true);
    if (!RunSql(query, sql, values))
        return -1;
    int count = 0;
    auto take = [&](const QVariantList &row) {
        AlarmPoolRecord &r = q.out[count++];
        r.deviceId = qint32(quint32(row[0].toLongLong()));
        r.channel = quint8(row[1].toInt());
        r.alarmType = quint8(row[2].toInt());
        r.time = TimeFromText(row[3].toString());
    };
    while (count < limit && query.next())
        take({query.value(0), query.value(1), query.value(2), query.value(3)});
    // Rows waiting for an index come after every written one.
    const QString user = q.userName.isEmpty() ? LoggedInUser() : q.userName;
    for (const QueuedRow &row : m_queuedRows) {
        if (count >= limit)
            break;
        const QVariantList &v = row.values;
        if (!row.alarm || row.user != user || v[3].toString() < values[0].toString()
            || !(v[3].toString() < values[1].toString()) || v[2].toInt() != q.alarmType)
            continue;
        if (q.deviceId > 0 && (v[0].toLongLong() != qint64(quint32(q.deviceId))
                                  || (q.channel != -1 && !deviceWide && v[1].toInt() != q.channel)))
            continue;
        take(v);
    }
    return count;
}

bool CLogDatabase::InsertOperatorLog(OperatorLogEntry entry)
{
    if (!entry.record || !m_connections.IsOpen() || Table(QString(), kOperatorSuffix).isEmpty())
        return false;
    const QString text = QString::fromUtf8(entry.text, int(strnlen(entry.text, sizeof entry.text - 1)));
    const QVariantList values{TimeText(entry.record->time), text};
    return InsertOrQueue(false, values);
}

bool CLogDatabase::DeleteOperatorLog(qint64 time)
{
    const QString table = Table(QString(), kOperatorSuffix);
    if (table.isEmpty())
        return false;
    QSqlQuery query(m_connections.Connection());
    return RunSql(query, QStringLiteral("DELETE FROM %1 WHERE receiveTime=?").arg(table), {TimeText(time)});
}

int CLogDatabase::SearchOperatorLog(OperatorLogQuery q)
{
    if (!q.out)
        return -1;
    const QString table = Table(q.userName, kOperatorSuffix);
    if (table.isEmpty())
        return -1;
    const int limit = RowLimit(q.limit);
    const QString start = TimeText(q.start);
    const QString end = TimeText(q.end);
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    QSqlQuery query(m_connections.Connection());
    query.setForwardOnly(true);
    if (!RunSql(query,
             QStringLiteral("SELECT receiveTime,description FROM %1 WHERE receiveTime>=? AND receiveTime<? "
                            "ORDER BY +id LIMIT ?")
                 .arg(table),
             {start, end, limit}))
        return -1;
    int count = 0;
    auto take = [&](const QString &time, const QString &text) {
        OperatorLogEntry &e = q.out[count++];
        if (e.record)
            e.record->time = TimeFromText(time);
        DEVICE_INFO::SetText(e.text, sizeof e.text, text.toUtf8().constData());
    };
    while (count < limit && query.next())
        take(query.value(0).toString(), query.value(1).toString());
    const QString user = q.userName.isEmpty() ? LoggedInUser() : q.userName;
    for (const QueuedRow &row : m_queuedRows) {
        if (count >= limit)
            break;
        const QString time = row.values[0].toString();
        if (!row.alarm && row.user == user && time >= start && time < end)
            take(time, row.values[1].toString());
    }
    return count;
}

void CLogDatabase::DropTables(const QString &userName)
{
    if (userName.isEmpty())
        return;
    QSqlQuery query(m_connections.Connection());
    for (const char *suffix : {kAlarmSuffix, kOperatorSuffix}) {
        const QString table = Table(userName, suffix);
        if (!table.isEmpty())
            RunSql(query, QStringLiteral("DROP TABLE %1").arg(table));
    }
}

void CLogDatabase::Close()
{
    // Rows still waiting for an index the purge thread never made.
    WriteQueuedRows(true);
    if (m_connections.IsOpen()) {
        // Left behind, the write-ahead log would keep its peak size until
        // the next start.
        QSqlQuery query(m_connections.Connection());
        RunSql(query, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    m_connections.Close();
}

// ---- Purge ----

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
    std::lock_guard<std::mutex> lock(m_purgeMutex);
    m_passMs = ms > 0 ? ms : 1;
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
    int pass = 0;
    bool indexLater = false; // a failed build waits for the next check
    std::unique_lock<std::mutex> lock(m_purgeMutex);
    while (!m_purgeStop) {
        if (!m_indexUser.isEmpty() && !indexLater) {
            const QString user = m_indexUser;
            lock.unlock();
            const bool built = BuildIndexes(user);
            lock.lock();
            // A later CreateTables may have named another user meanwhile.
            if (built && m_indexUser == user) {
                m_indexUser.clear();
                m_indexesReady = true;
            }
            indexLater = !built;
            continue;
        }
        if (++pass < kPassesPerCheck) {
            if (m_purgeWake.wait_for(lock, std::chrono::milliseconds(m_passMs), [this] { return m_purgeStop; }))
                break;
            lock.unlock();
            Checkpoint();
            lock.lock();
            continue;
        }
        pass = 0;
        indexLater = false;
        lock.unlock();
        PurgeIfDue();
        lock.lock();
    }
    lock.unlock();
    WriteQueuedRows(true);
    m_connections.DropThreadConnection();
}

bool CLogDatabase::BuildIndexes(const QString &user)
{
    if (!m_connections.IsOpen())
        return true;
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
    bool complete = true;
    sqlite3 *handle = SqliteHandle(db);
    if (handle) {
        sqlite3_progress_handler(handle, 1000, &InterruptWhenAsked, &m_interrupt);
        sqlite3_busy_handler(handle, &WaitUnlessInterrupted, &m_interrupt);
    }
    for (const IndexDef &index : kIndexes) {
        const QString name = Table(user, index.suffix);
        const QString table = Table(user, index.table);
        if (name.isEmpty() || table.isEmpty() || existing.contains(user + QLatin1String(index.suffix))
            || !tables.contains(user + QLatin1String(index.table)))
            continue;
        {
            std::lock_guard<std::mutex> lock(m_queuedMutex);
            m_queueing = true;
        }
        // A failure (interrupted, or the write lock not had in time) is
        // tried again later; the indexes already made stay.
        if (m_interrupt
            || !RunSql(query, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3)")
                                  .arg(name, table, QLatin1String(index.columns)))) {
            complete = false;
            break;
        }
        WriteQueuedRows(false);
    }
    if (handle) {
        sqlite3_progress_handler(handle, 0, nullptr, nullptr);
        sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    }
    WriteQueuedRows(true);
    return complete;
}

bool CLogDatabase::IndexesReady() const
{
    std::lock_guard<std::mutex> lock(m_purgeMutex);
    return m_indexesReady;
}

void CLogDatabase::Checkpoint()
{
    if (!m_connections.IsOpen())
        return;
    // Passive: it copies what no reader still needs and never makes the
    // window's inserts wait.
    QSqlQuery query(m_connections.Connection());
    RunSql(query, QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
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
    if (!operater.isEmpty() && !alarm.isEmpty()) {
        QSqlQuery query(m_connections.Connection());
        RunSql(query, QStringLiteral("DELETE FROM %1 WHERE receiveTime<=?").arg(operater),
            {TimeText(now - qint64(systemDays) * kPurgeInterval)});
        RunSql(query, QStringLiteral("DELETE FROM %1 WHERE receiveTime<=?").arg(alarm),
            {TimeText(now - qint64(alarmDays) * kPurgeInterval)});
    }
    std::lock_guard<std::mutex> lock(m_purgeMutex);
    m_lastPurgeTime = now;
    return true;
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
