/*
 * Builds and runs the SQL for three tables that share one layout. Each statement takes the
 * connection of the calling thread, so Open must come first. Table names and column lists are put
 * into the text from fixed constants, while values are bound. Reads pass through ReadRows, which
 * turns the selected columns into IndexedFile entries. TableFor decides the table for both inserts
 * and searches, so a row is looked for where it was stored.
 */
#include "recordindexsql.h"

#include "core/utility.h"

#include <QDir>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <cstring>

namespace {

// Indexed by the Table enum, so both must keep the same order.
const char *const kTables[] = {"ManualRecord", "TimeRecord", "Picture"};

// The text columns are NOT NULL: an empty text is bound as "", never NULL.
QString Text(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

CRecordIndexSql::CRecordIndexSql()
    : m_connections(QStringLiteral("StoryageInfo"))
{
}

bool CRecordIndexSql::Open(const QString &programFolder)
{
    QDir dir(programFolder);
    // The User folder must already exist, as cd fails otherwise and the database is then not
    // opened.
    return dir.cd(QStringLiteral("../User")) && m_connections.Open(dir.absolutePath(), QStringLiteral("StoryageInfo.db"));
}

void CRecordIndexSql::Close()
{
    m_connections.Close();
}

const char *CRecordIndexSql::TableName(int table)
{
    // A number outside 0..2 falls back to TimeRecord, so the array is not read out of bounds.
    return table >= 0 && table < 3 ? kTables[table] : kTables[TimeRecord];
}

int CRecordIndexSql::TableFor(bool picture, int recordType)
{
    if (picture)
        return Picture;
    // The picture flag wins over the type: type 4 with the flag goes to Picture, type 4 without it
    // to ManualRecord, and type 2 to TimeRecord.
    return recordType == 4 ? ManualRecord : TimeRecord;
}

void CRecordIndexSql::CreateTable(int table)
{
    QSqlQuery query(m_connections.Connection());
    // The statement has no IF NOT EXISTS: on a database that already has the table it fails,
    // leaves the table as it is, and the result is not used.
    RunSql(query, QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY AUTOINCREMENT,devID INTEGER NOT NULL, "
                              "ip VARCHAR(256) NOT NULL,channelNo INTEGER NOT NULL, startTime INTEGER NOT NULL, "
                              "endTime INTEGER NOT NULL, recordType INTEGER NOT NULL, filesize INTEGER NOT NULL, "
                              "fileDriver VARCHAR(256) NOT NULL,filePath VARCHAR(256) NOT NULL)")
                   .arg(QLatin1String(TableName(table))));
}

// Appends to rows without clearing them and returns only the number added by this call. The value
// indexes follow the order of kColumns, so a change to one needs the other.
int CRecordIndexSql::ReadRows(QSqlQuery &query, std::vector<IndexedFile> *rows)
{
    int count = 0;
    while (query.next()) {
        IndexedFile f;
        // Zeroing the row also supplies the terminator of the file name copied below.
        memset(&f.row, 0, sizeof f.row);
        f.row.nTag = query.value(0).toInt();
        f.row.byZero = 1;
        f.row.byChannel = quint8(query.value(1).toInt());
        f.row.nStart = query.value(2).toInt();
        f.row.nEnd = query.value(3).toInt();
        f.row.byRecordType = quint8(query.value(4).toInt());
        f.row.nFileSize = query.value(5).toInt();
        f.path = query.value(6).toString();
        const QByteArray utf8 = f.path.toUtf8();
        // A longer path does not fit the row; it is carried whole beside it.
        if (utf8.size() < int(sizeof f.row.szFileName))
            memcpy(f.row.szFileName, utf8.constData(), size_t(utf8.size()));
        rows->push_back(f);
        ++count;
    }
    return count;
}

namespace {
const char kColumns[] = "devID,channelNo,startTime,endTime,recordType,filesize,filePath";
}

int CRecordIndexSql::QueryRecords(const RecordQuery &q, std::vector<IndexedFile> *rows)
{
    const int table = TableFor(q.bySearchFlag != 0, q.nRecordType);
    QSqlQuery query(m_connections.Connection());
    query.setForwardOnly(true);
    // Two spans overlap when each starts no later than the other ends: a query for 100 to 200
    // finds a row from 150 to 300, and also one that ends at exactly 100. SQLite reads a negative
    // LIMIT as no limit, so such values are bound as 0 and return nothing.
    if (!RunSql(query,
             QStringLiteral("SELECT %1 FROM %2 WHERE devID=? AND channelNo=? AND recordType=? AND startTime<=? "
                            "AND endTime>=? LIMIT ?")
                 .arg(QLatin1String(kColumns), QLatin1String(TableName(table))),
             {q.nTag, q.nChannel, q.nRecordType, q.nEnd, q.nStart, q.nMaxRows > 0 ? q.nMaxRows : 0}))
        return -1;
    return ReadRows(query, rows);
}

int CRecordIndexSql::QueryByDrive(const QString &drive, std::vector<IndexedFile> *rows, int limit, int table)
{
    QSqlQuery query(m_connections.Connection());
    query.setForwardOnly(true);
    // The drive has to be spelled as DriveLetterOf gives it, since InsertRecord stores that form
    // and the comparison is exact.
    if (!RunSql(query,
             QStringLiteral("SELECT %1 FROM %2 WHERE fileDriver=? LIMIT ?")
                 .arg(QLatin1String(kColumns), QLatin1String(TableName(table))),
             {Text(drive), limit > 0 ? limit : 0}))
        return -1;
    return ReadRows(query, rows);
}

bool CRecordIndexSql::InsertRecord(const RecordRow &row)
{
    // strnlen bounds the read, so a name that fills its field without a terminator does not run
    // past it.
    const QString path = QString::fromUtf8(row.szFileName, int(strnlen(row.szFileName, sizeof row.szFileName - 1)));
    // The address text is taken from the start of this field, at most 63 bytes of it.
    const char *ip = reinterpret_cast<const char *>(row.byZero280);
    const int table = TableFor(row.byTypeAbove10 != 0, row.byRecordType);
    QSqlQuery query(m_connections.Connection());
    return RunSql(query,
               QStringLiteral("INSERT INTO %1 (devID,ip,channelNo,startTime,endTime,recordType,fileSize,fileDriver,"
                              "filePath)VALUES(?,?,?,?,?,?,?,?,?)")
                   .arg(QLatin1String(TableName(table))),
               {row.nTag, Text(QString::fromUtf8(ip, int(strnlen(ip, 63)))), int(row.byChannel), row.nStart, row.nEnd,
                int(row.byRecordType), row.nFileSize, Text(DriveLetterOf(path)), Text(path)});
}

bool CRecordIndexSql::DeleteRecord(const QString &path, int table)
{
    QSqlQuery query(m_connections.Connection());
    // A statement that runs but matches no row gives false, so RecycleBatch counts only real
    // deletions. All rows with this path go together.
    return RunSql(query, QStringLiteral("DELETE FROM %1 WHERE filePath=?").arg(QLatin1String(TableName(table))), {path})
        && query.numRowsAffected() > 0;
}
