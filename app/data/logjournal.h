#ifndef LOGJOURNAL_H
#define LOGJOURNAL_H

#include "logpending.h"
#include "noticespell.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class QSqlDatabase;
class QSqlQuery;

// The log's statements that wait for the write lock, on disk moments after
// they join the queue: a killed program loses none that got there. Each is
// appended to a journal beside the log ("<log>-pending-<time>.journal") by a
// thread of its own, so the window's thread never waits on the disk for it;
// the file is synced at most a second after a write.
//
// A write of the queue records, in its own transaction, the number of the
// last journal statement it holds. At the next start a journal left behind
// (the program killed) becomes the kept file of its time, holding only the
// statements after that number: none is applied twice. A kept file of the
// journal's time takes its place already (the stop kept what waited), so
// the journal is then dropped. Once nothing of the journal waits, it goes,
// and the next statement to wait starts a new one.
//
// Numbers grow through the run; a write takes the queue from its front, so
// every statement up to the last one a commit holds is in the log (or was
// taken out of the queue by a later delete that is).
class CLogJournal
{
public:
    CLogJournal() = default;
    ~CLogJournal();
    CLogJournal(const CLogJournal &) = delete;
    CLogJournal &operator=(const CLogJournal &) = delete;

    // At the log's open, before its kept files are read: journals that runs
    // left behind become kept files (when the log's record of them can be
    // read; else they wait for the next start), stray temporary copies go;
    // then the writing thread starts.
    void Open(const QString &databasePath, const QSqlDatabase &db);
    // Ends the writing thread once it has written and synced what it has.
    void Close();

    // Under the queue's lock, as the statement joins it: numbers it and
    // hands it to the writing thread.
    LogStatement Numbered(LogStatement statement);
    // In the transaction of a write of the queue, with the statements it
    // wrote: the record that the journal's statements up to the last of
    // them are in the log. False when that failed (nothing may commit).
    bool Record(QSqlQuery &query, const std::vector<LogStatement> &written);
    // Under the queue's lock, once that write committed, with what still
    // waits: a journal nothing of which waits goes.
    void Committed(const std::vector<LogStatement> &waiting);
    // The stop: this run's statements still waiting (all the journal holds
    // that the log does not) are kept in the file of the journal's time, and
    // the journal goes. The kept file's path; empty when it could not be
    // written (the journal then stays).
    QString Keep(const std::vector<LogStatement> &waiting);

    // Called on the writing thread just before a journal whose statements
    // are all in the log is removed (tests end the process there).
    static void SetRemoveHook(void (*hook)());
    // What appends to the journal (::write unless replaced; tests make it
    // fail as a full disk does). Null puts ::write back.
    using WriteFunction = ssize_t (*)(int fd, const void *bytes, size_t count);
    static void SetWriteFunction(WriteFunction write);

private:
    void Settle(const QString &databasePath, const QSqlDatabase &db);
    void Run();
    // Drops the journal: the statements after it start a new one.
    void Rotate();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_stop = false;
    QString m_databasePath;
    QByteArray m_id;         // the journal statements go to; empty: none yet
    quint64 m_firstSeq = 0;  // the number of its first statement
    quint64 m_nextSeq = 1;
    QByteArray m_pending;    // its records not yet written
    QString m_filePath;      // its file, once the writing thread named it
    QStringList m_forget;    // records of journals that are gone
    QStringList m_forgetSent; // those in the transaction of the last Record
    // The journal cannot be written (the user told once a spell): until a
    // write goes in, or nothing of it waits any more.
    CNoticeSpell m_spell;
};

#endif
