#ifndef LOGPENDING_H
#define LOGPENDING_H

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

// A statement of the log that waits for the write lock: an accepted row, or
// a delete that must come after the rows accepted before it.
struct LogStatement {
    enum Kind { InsertAlarm = 0, InsertOperator = 1, DeleteDevice = 2, DropUser = 3, CreateTables = 4 };
    int kind = InsertAlarm;
    QString user;
    QVariantList values; // as bound: alarm row, operation row, or the device id
    bool kept = false;   // read from a file beside the log (not stored)
};

// Statements that could not be written before the program ended, kept in
// small files beside the log ("<log>-pending-<time>") and written at the
// next start. Each stop makes a file of its own, so a file is never written
// over; one that does not load is left where it is.
namespace LogPendingFile {

// The files beside the log, oldest first.
QStringList List(const QString &databasePath);
// Writes a new file; its path, or empty when it could not be written.
QString Save(const QString &databasePath, const std::vector<LogStatement> &statements);
bool Load(const QString &path, std::vector<LogStatement> *statements);
// What identifies a file's content: written with its statements into the
// log, so that a file whose statements are in already is never applied again.
QByteArray Digest(const QString &path);

} // namespace LogPendingFile

#endif
