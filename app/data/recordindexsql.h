#ifndef RECORDINDEXSQL_H
#define RECORDINDEXSQL_H

#include "sqlconnections.h"

#include "kovorecords.h"

#include <QString>

#include <vector>

// A row of the recording index with its full path: the RecordRow field
// holds 255 bytes, a stored path may be longer.
struct IndexedFile
{
    RecordRow row;
    QString path;
};

// The statements of the recording index (../User/StoryageInfo.db) on a
// connection per thread; values are bound.
class CRecordIndexSql
{
public:
    enum Table { ManualRecord = 0, TimeRecord = 1, Picture = 2 };

    CRecordIndexSql();

    // False when ../User is missing beside the program folder or the file
    // does not open.
    bool Open(const QString &programFolder);
    void Close();
    void CreateTable(int table);
    // The table a query or a row belongs to: Picture for the picture flag,
    // else ManualRecord for type 4, else TimeRecord.
    static int TableFor(bool picture, int recordType);
    static const char *TableName(int table);

    // Rows that overlap the query's range, ends included; -1 on failure.
    int QueryRecords(const RecordQuery &query, std::vector<IndexedFile> *rows);
    // The oldest rows on a drive, in the order they were added; -1 on failure.
    int QueryByDrive(const QString &drive, std::vector<IndexedFile> *rows, int limit, int table);
    bool InsertRecord(const RecordRow &row);
    // True when a row was deleted.
    bool DeleteRecord(const QString &path, int table);
    // Drops the calling worker thread's connection as it ends.
    void DropThreadConnection() { m_connections.DropThreadConnection(); }

private:
    int ReadRows(class QSqlQuery &query, std::vector<IndexedFile> *rows);

    CSqlConnections m_connections;
};

#endif
