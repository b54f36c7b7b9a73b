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
    quint64 seq = 0;     // its number in this run's journal; 0: not in it
    QString keptFile = QString(); // the kept file it was read from (not stored)
};

// Statements that could not be written before the program ended, kept in
// small files beside the log ("<log>-pending-<time>") and written at the
// next start. Each stop makes a file of its own, so a file is never written
// over; one that does not load is left where it is.
//
// While the program runs, the statements that wait are also appended to a
// journal ("<log>-pending-<time>.journal", see CLogJournal) as they queue;
// a journal left by a run that ended without its stop becomes the kept
// file of the same time, holding what that run's log did not commit.
namespace LogPendingFile {

// The files beside the log, oldest first.
QStringList List(const QString &databasePath);
// Writes a new file; its path, or empty when it could not be written.
[[nodiscard]] QString Save(const QString &databasePath, const std::vector<LogStatement> &statements);
// Writes the file at that path (atomically: the old one, or all of it).
[[nodiscard]] bool SaveAs(const QString &path, const std::vector<LogStatement> &statements);
bool Load(const QString &path, std::vector<LogStatement> *statements);

// ---- Journals ----
// The journals beside the log, oldest first.
QStringList ListJournals(const QString &databasePath);
// A name for a new journal: a time that no kept file or journal has.
QString NewJournalPath(const QString &databasePath);
// The kept file that takes the journal's place.
QString KeptPathOf(const QString &journalPath);
// The journal's first bytes, naming it by the id, and one statement as
// appended to it (with its number).
QByteArray JournalHeader(const QByteArray &id);
QByteArray JournalRecord(const LogStatement &statement);
// The journal's id and every whole statement in it, in order; a record cut
// short (the program killed while it was written) ends it. False when the
// file cannot be read or is no journal.
bool LoadJournal(const QString &path, QByteArray *id, std::vector<LogStatement> *statements);
// Temporary copies of interrupted saves of kept files or journals.
QStringList StrayCopies(const QString &databasePath);
// What identifies a file's content: written with its statements into the
// log, so that a file whose statements are in already is never applied again.
QByteArray Digest(const QString &path);

} // namespace LogPendingFile

#endif
