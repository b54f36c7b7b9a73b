// The log's searches: the rows of a span as they were written, with the rows still waiting to be written.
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

const char kAlarmSuffix[] = "alarm";
const char kOperatorSuffix[] = "operater";

// A search's rows as they were written (in id order), also when the clock
// was set back between them. The search's own index finds the matches of
// a span; sorting them by id costs a little per match, which on a dense
// span of a long log (a hundred thousand matches) is tens of
// milliseconds. When the span holds many matches and starts near the log's
// first row, walking the table in id order finds the first rows at once.
// Either way the rows are the same; only the cost differs. The first
// bound value of the condition is the span's start.
const int kProbeRows = 20000;

bool SelectInWritingOrder(QSqlQuery &query, const QString &columns, const QString &table, const QString &where,
                          QVariantList values, int limit)
{
    bool walk = false;
    const QString probe = QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 WHERE %2 LIMIT %3)");
    if (RunSql(query, probe.arg(table, where).arg(kProbeRows), values) && query.next()
        && query.value(0).toInt() >= kProbeRows) {
        walk = RunSql(query, probe.arg(table, QStringLiteral("receiveTime<?")).arg(kProbeRows), {values.value(0)})
               && query.next() && query.value(0).toInt() < kProbeRows;
    }
    query.finish();
    values << limit;
    // "+id" keeps SQLite on the search's index, sorting its matches.
    return RunSql(query,
                  walk ? QStringLiteral("SELECT %1 FROM %2 NOT INDEXED WHERE %3 ORDER BY id LIMIT ?").arg(columns, table, where)
                       : QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY +id LIMIT ?").arg(columns, table, where),
                  values);
}

// The pending statements of a search: the inserts of that user, less those
// a later delete of their device (or their user's drop) takes away.
std::vector<const LogStatement *> PendingRows(const std::vector<LogStatement> &writing,
                                              const std::vector<LogStatement> &queued, const QString &user,
                                              int kind)
{
    std::vector<const LogStatement *> rows;
    QSet<qint64> deletedLater;
    bool droppedLater = false;
    // From the last one back, so that each row knows the deletes after it.
    for (const auto *list : {&queued, &writing}) {
        for (auto s = list->rbegin(); s != list->rend() && !droppedLater; ++s) {
            if (s->user != user)
                continue;
            if (s->kind == LogStatement::DropUser)
                droppedLater = true;
            else if (s->kind == LogStatement::DeleteDevice)
                deletedLater.insert(s->values[0].toLongLong());
            else if (s->kind == kind && (kind != LogStatement::InsertAlarm || !deletedLater.contains(s->values[0].toLongLong())))
                rows.push_back(&*s);
        }
    }
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// What the waiting statements of a user mean for a search of his written
// rows: none when a waiting drop takes them (and none at all unless his
// tables are made again after it), none yet when his tables are still to be
// made, and none of a device a waiting delete takes.
struct WaitingForUser {
    bool gone = false;
    bool writtenGo = false;
    bool tablesWait = false;
    QVariantList deletedDevices;
};

WaitingForUser ScanWaiting(const std::vector<LogStatement> &writing, const std::vector<LogStatement> &queued,
                           const QString &user)
{
    WaitingForUser w;
    for (const auto *list : {&writing, &queued}) {
        for (const LogStatement &s : *list) {
            if (s.user != user)
                continue;
            if (s.kind == LogStatement::DropUser) {
                w.gone = w.writtenGo = true;
                w.tablesWait = false;
            } else if (s.kind == LogStatement::CreateTables) {
                w.gone = false;
                w.tablesWait = true;
            } else if (s.kind == LogStatement::DeleteDevice && !w.writtenGo) {
                w.deletedDevices << s.values[0];
            }
        }
    }
    return w;
}

// The written rows of a search, unless a waiting drop takes them: false
// when they cannot be read (another program stops readers, a damaged
// file), which the search reports rather than showing the waiting rows
// alone. A table still to be made holds no row yet.
bool ReadWritten(const WaitingForUser &w, const std::function<bool()> &select, const QSqlQuery &query, bool *read)
{
    *read = false;
    if (w.writtenGo)
        return true;
    if (select()) {
        *read = true;
        return true;
    }
    return w.tablesWait && NoSuchTable(query);
}

// A caller's row limit; the output array holds that many rows, so a
// negative limit (which SQLite reads as "no limit") gives none.
int RowLimit(int limit)
{
    return limit > 0 ? limit : 0;
}

} // namespace

int CLogDatabase::SearchAlarms(AlarmLogQuery q)
{
    if (!q.out || q.deviceId < 0)
        return -1;
    const QString table = Table(q.userName, kAlarmSuffix);
    if (table.isEmpty())
        return -1;
    const int limit = RowLimit(q.limit);
    QString sql = QStringLiteral("receiveTime>=? AND receiveTime<? AND alarmType=?");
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
    const QString user = q.userName.isEmpty() ? LoggedInUser() : q.userName;
    std::lock_guard<std::mutex> committing(m_commitMutex);
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    // Deletes still waiting already count: a dropped user's log is gone,
    // a deleted device's written rows are left out.
    const WaitingForUser waiting = ScanWaiting(m_writing, m_queued, user);
    if (waiting.gone)
        return -1;
    if (!waiting.deletedDevices.isEmpty()) {
        QStringList marks;
        for (const QVariant &device : waiting.deletedDevices) {
            marks << QStringLiteral("?");
            values << device;
        }
        sql += QStringLiteral(" AND devID NOT IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    QSqlQuery query(m_connections.Connection());
    query.setForwardOnly(true);
    bool read = false;
    if (!ReadWritten(waiting, [&] {
            return SelectInWritingOrder(query, QStringLiteral("devID,channelNo,alarmType,receiveTime"), table, sql,
                                        values, limit);
        }, query, &read))
        return -1;
    int count = 0;
    auto take = [&](const QVariantList &row) {
        AlarmPoolRecord &r = q.out[count++];
        r.deviceId = qint32(quint32(row[0].toLongLong()));
        r.channel = quint8(row[1].toInt());
        r.alarmType = quint8(row[2].toInt());
        r.time = TimeFromText(row[3].toString());
    };
    while (read && count < limit && query.next())
        take({query.value(0), query.value(1), query.value(2), query.value(3)});
    // Rows waiting for the write lock come after every written one.
    for (const LogStatement *pending : PendingRows(m_writing, m_queued, user, LogStatement::InsertAlarm)) {
        if (count >= limit)
            break;
        const LogStatement &row = *pending;
        const QVariantList &v = row.values;
        if (v[3].toString() < values[0].toString()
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
    return RunOrQueue({LogStatement::InsertOperator, LoggedInUser(), {TimeText(entry.record->time), text}});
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
    const QString user = q.userName.isEmpty() ? LoggedInUser() : q.userName;
    std::lock_guard<std::mutex> committing(m_commitMutex);
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    const WaitingForUser waiting = ScanWaiting(m_writing, m_queued, user);
    if (waiting.gone)
        return -1;
    QSqlQuery query(m_connections.Connection());
    query.setForwardOnly(true);
    bool read = false;
    if (!ReadWritten(waiting, [&] {
            return SelectInWritingOrder(query, QStringLiteral("receiveTime,description"), table,
                                        QStringLiteral("receiveTime>=? AND receiveTime<?"), {start, end}, limit);
        }, query, &read))
        return -1;
    int count = 0;
    auto take = [&](const QString &time, const QString &text) {
        OperatorLogEntry &e = q.out[count++];
        if (e.record)
            e.record->time = TimeFromText(time);
        DEVICE_INFO::SetText(e.text, sizeof e.text, text.toUtf8().constData());
    };
    while (read && count < limit && query.next())
        take(query.value(0).toString(), query.value(1).toString());
    for (const LogStatement *row : PendingRows(m_writing, m_queued, user, LogStatement::InsertOperator)) {
        if (count >= limit)
            break;
        const QString time = row->values[0].toString();
        if (time >= start && time < end)
            take(time, row->values[1].toString());
    }
    return count;
}
