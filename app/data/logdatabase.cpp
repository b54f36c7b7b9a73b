#include "logdatabase.h"

#include "datamanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <chrono>
#include <cstring>

namespace {

const char kTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
const char kAlarmSuffix[] = "alarm";
const char kOperatorSuffix[] = "operater";
const qint64 kPurgeInterval = 86400;
const int kPassesPerCheck = 10;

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
    // Searches run by time range; the index keeps them short in a long log.
    // Rows are written in time order, so it returns them as written.
    const QString alarmIndex = Table(user, "alarm_receiveTime");
    if (!alarmIndex.isEmpty())
        RunSql(query, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(receiveTime)").arg(alarmIndex, alarm));
}

bool CLogDatabase::InsertAlarm(AlarmPoolRecord record)
{
    const QString table = Table(QString(), kAlarmSuffix);
    if (table.isEmpty())
        return false;
    QSqlQuery query(m_connections.Connection());
    return RunSql(query, QStringLiteral("INSERT INTO %1(devID,channelNo,alarmType,receiveTime)VALUES(?,?,?,?)").arg(table),
               {qint64(quint32(record.deviceId)), int(record.channel), int(record.alarmType), TimeText(record.time)});
}

bool CLogDatabase::DeleteDeviceAlarms(unsigned int deviceId)
{
    const QString table = Table(QString(), kAlarmSuffix);
    if (table.isEmpty())
        return false;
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
    // The rows written first, also when the clock was set back between rows.
    sql += QStringLiteral(" ORDER BY rowid LIMIT ?");
    values << limit;
    QSqlQuery query(m_connections.Connection());
    query.setForwardOnly(true);
    if (!RunSql(query, sql, values))
        return -1;
    int count = 0;
    while (count < limit && query.next()) {
        AlarmPoolRecord &r = q.out[count++];
        r.deviceId = qint32(quint32(query.value(0).toLongLong()));
        r.channel = quint8(query.value(1).toInt());
        r.alarmType = quint8(query.value(2).toInt());
        r.time = TimeFromText(query.value(3).toString());
    }
    return count;
}

bool CLogDatabase::InsertOperatorLog(OperatorLogEntry entry)
{
    const QString table = Table(QString(), kOperatorSuffix);
    if (table.isEmpty() || !entry.record)
        return false;
    const QString text = QString::fromUtf8(entry.text, int(strnlen(entry.text, sizeof entry.text - 1)));
    QSqlQuery query(m_connections.Connection());
    return RunSql(query, QStringLiteral("INSERT INTO %1(receiveTime , description)VALUES(?,?)").arg(table),
               {TimeText(entry.record->time), text});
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
    QSqlQuery query(m_connections.Connection());
    query.setForwardOnly(true);
    if (!RunSql(query, QStringLiteral("SELECT receiveTime,description FROM %1 WHERE receiveTime>=? AND receiveTime<? "
                                           "ORDER BY rowid LIMIT ?")
                        .arg(table),
             {TimeText(q.start), TimeText(q.end), limit}))
        return -1;
    int count = 0;
    while (count < limit && query.next()) {
        OperatorLogEntry &e = q.out[count++];
        if (e.record)
            e.record->time = TimeFromText(query.value(0).toString());
        DEVICE_INFO::SetText(e.text, sizeof e.text, query.value(1).toString().toUtf8().constData());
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
    m_purgeThread.SetThreadFunc(&CLogDatabase::PurgeThreadProc, this);
    m_purgeThread.start();
}

void CLogDatabase::StopPurgeThread()
{
    {
        std::lock_guard<std::mutex> lock(m_purgeMutex);
        m_purgeStop = true;
    }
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
    std::unique_lock<std::mutex> lock(m_purgeMutex);
    while (!m_purgeStop) {
        if (++pass < kPassesPerCheck) {
            m_purgeWake.wait_for(lock, std::chrono::milliseconds(m_passMs), [this] { return m_purgeStop; });
            continue;
        }
        pass = 0;
        lock.unlock();
        PurgeIfDue();
        lock.lock();
    }
    lock.unlock();
    m_connections.DropThreadConnection();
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
