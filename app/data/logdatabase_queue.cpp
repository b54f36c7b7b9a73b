#include "logdatabase.h"

#include "logpending.h"
#include "logsqlite.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <sqlite3.h>

#include <chrono>

// The statements that wait for the write lock: their write, and the files
// that keep them beside the log from one run to the next.

using namespace LogSqlite;

namespace {

// Kept files whose statements the log holds: written with them, in their
// transaction.
const char kAppliedTable[] = "pendingApplied";

void (*g_appliedHook)() = nullptr;

} // namespace

void CLogDatabase::SetAppliedHook(void (*hook)())
{
    g_appliedHook = hook;
}

void CLogDatabase::SetStopWriteBound(int ms)
{
    m_stopWriteMs = ms;
}

void CLogDatabase::QueueKeptStatements()
{
    const QStringList listed = LogPendingFile::List(m_connections.FilePath());
    if (listed.isEmpty())
        return;
    // Files whose statements went in with a commit that their removal did
    // not follow (the program ended in between).
    QHash<QString, QByteArray> applied;
    QSqlQuery query(m_connections.Connection());
    if (RunSql(query, QStringLiteral("SELECT file,digest FROM %1").arg(QLatin1String(kAppliedTable)))) {
        while (query.next())
            applied.insert(query.value(0).toString(), query.value(1).toByteArray());
    }
    query.finish();
    std::vector<LogStatement> kept;
    QStringList files;
    QStringList done;
    {
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        for (const QString &file : listed) {
            // Already waiting in memory since an earlier Open of this run.
            if (m_keptFiles.contains(file))
                continue;
            const QByteArray digest = LogPendingFile::Digest(file);
            const QString name = QFileInfo(file).fileName();
            const QByteArray recorded = applied.take(name);
            if (!digest.isEmpty() && recorded == digest) {
                qWarning().noquote() << "Log statements kept in" << file << "are written already; the file goes";
                done << file;
                continue;
            }
            if (LogPendingFile::Load(file, &kept)) {
                files << file;
                m_keptDigests.insert(file, digest);
            } else {
                qWarning().noquote() << "Log statements kept in" << file << "do not load; the file is left as it is";
            }
        }
        // Records of files gone since go with the next write.
        m_forgetApplied << applied.keys();
        if (!files.isEmpty()) {
            // Before any row of this run; the purge thread writes them, and
            // each file goes once its statements are in the database.
            m_queued.insert(m_queued.begin(), kept.begin(), kept.end());
            m_keptFiles << files;
            m_queueing = true;
        }
    }
    if (!done.isEmpty())
        RemoveApplied(done);
}

bool CLogDatabase::RecordApplied(QSqlQuery &query, const QStringList &files)
{
    if (files.isEmpty())
        return true;
    if (!RunSql(query, QStringLiteral("CREATE TABLE IF NOT EXISTS %1(file TEXT PRIMARY KEY, digest TEXT NOT NULL)")
                           .arg(QLatin1String(kAppliedTable))))
        return false;
    for (const QString &file : files) {
        QByteArray digest;
        {
            std::lock_guard<std::mutex> lock(m_queuedMutex);
            digest = m_keptDigests.value(file);
        }
        if (!RunSql(query, QStringLiteral("INSERT OR REPLACE INTO %1(file,digest) VALUES(?,?)").arg(QLatin1String(kAppliedTable)),
                    {QFileInfo(file).fileName(), QString::fromLatin1(digest)}))
            return false;
    }
    return true;
}

void CLogDatabase::RemoveApplied(const QStringList &files)
{
    QStringList gone;
    for (const QString &file : files) {
        if (QFile::remove(file) || !QFileInfo::exists(file))
            gone << QFileInfo(file).fileName();
        else
            qWarning().noquote() << "Log statements written from" << file << "but the file could not be removed";
    }
    {
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        for (const QString &file : files)
            m_keptDigests.remove(file);
    }
    // Their records go with the next write, which has the write lock
    // anyway; one left behind (the program ended first) names a file that
    // is gone, and a new file never has its digest under its name.
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    m_forgetApplied << gone;
}

bool CLogDatabase::WriteQueued(int waitMs, bool stopQueueing, WriteLimit limit)
{
    std::lock_guard<std::mutex> writing(m_writeMutex);
    {
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        if (m_queued.empty()) {
            if (stopQueueing)
                m_queueing = false;
            return true;
        }
    }
    if (!m_connections.IsOpen())
        return false;
    QSqlDatabase db = m_connections.Connection();
    QSqlQuery query(db);
    sqlite3 *handle = SqliteHandle(db);
    const bool purgeThread = QThread::currentThread() == &m_purgeThread;
    // The stop's write ends at its deadline, whatever it runs (a device's
    // delete before its index exists reads the whole log): what is not
    // written by then is kept beside the log. The purge thread's writes
    // run to their end unless a stop comes.
    const BoundedWait wait{limit == WriteLimit::UntilStop ? &m_interrupt : nullptr,
                           std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs), limit == WriteLimit::Deadline};
    // The stop's commit leaves the write-ahead log to the close's bounded
    // checkpoint.
    NoAutoCheckpoint noCheckpoint(limit == WriteLimit::Deadline ? handle : nullptr);
    // Statements that come while a batch is written wait for the next one;
    // a write that ends the queueing writes them too, within the same wait.
    for (;;) {
        if (handle)
            sqlite3_busy_handler(handle, &WaitUntilDeadline, const_cast<BoundedWait *>(&wait));
        // The write lock first, without the queue's lock: inserts and
        // searches go on meanwhile.
        bool written = RunSql(query, QStringLiteral("BEGIN IMMEDIATE"));
        if (handle) {
            if (purgeThread)
                sqlite3_busy_handler(handle, &WaitUnlessInterrupted, &m_interrupt);
            else
                sqlite3_busy_timeout(handle, m_connections.BusyTimeoutMs());
        }
        if (!written) {
            qWarning().noquote() << "Log database: waiting statements not written, the write lock was not had in"
                                 << waitMs << "ms:" << query.lastError().text();
            return false;
        }
        QStringList files;
        QStringList forget;
        {
            // The batch leaves the queue but stays visible to searches
            // until its commit; it is run without the queue's lock, so that
            // a long delete holds up no insert or search.
            std::lock_guard<std::mutex> lock(m_queuedMutex);
            m_writing.swap(m_queued);
            files = m_keptFiles;
            forget.swap(m_forgetApplied);
        }
        if (handle && (wait.interrupt || wait.boundsRun))
            sqlite3_progress_handler(handle, 1000, &InterruptWhenDue, const_cast<BoundedWait *>(&wait));
        for (const LogStatement &statement : m_writing) {
            if (RunStatement(query, statement))
                continue;
            // A table that is gone takes its rows with it, as a direct
            // statement would have failed; anything else keeps them all.
            if (SqliteCode(query) == SQLITE_ERROR) {
                qWarning().noquote() << "Log database: a waiting statement failed:" << query.lastError().text();
                continue;
            }
            written = false;
            break;
        }
        if (handle)
            sqlite3_progress_handler(handle, 0, nullptr, nullptr);
        for (const QString &name : qAsConst(forget)) {
            if (!written)
                break;
            RunSql(query, QStringLiteral("DELETE FROM %1 WHERE file=?").arg(QLatin1String(kAppliedTable)), {name});
        }
        // The kept files' statements and the record of them commit together.
        written = written && RecordApplied(query, files);
        written = written && m_journal.Record(query, m_writing);
        {
            std::lock_guard<std::mutex> committing(m_commitMutex);
            if (written)
                written = RunSql(query, QStringLiteral("COMMIT"));
            if (!written) {
                qWarning().noquote() << "Log database: waiting statements not written:" << query.lastError().text();
                RunSql(query, QStringLiteral("ROLLBACK"));
            }
            std::lock_guard<std::mutex> lock(m_queuedMutex);
            if (!written) {
                m_queued.insert(m_queued.begin(), std::make_move_iterator(m_writing.begin()),
                                std::make_move_iterator(m_writing.end()));
                m_forgetApplied << forget;
            }
            m_writing.clear();
            if (written) {
                for (const QString &file : qAsConst(files))
                    m_keptFiles.removeOne(file);
                m_journal.Committed(m_queued);
            }
        }
        if (!written)
            return false;
        if (!files.isEmpty()) {
            if (g_appliedHook)
                g_appliedHook();
            RemoveApplied(files);
        }
        std::lock_guard<std::mutex> lock(m_queuedMutex);
        if (!stopQueueing)
            return true;
        if (m_queued.empty()) {
            m_queueing = false;
            return true;
        }
    }
}

void CLogDatabase::WriteOrKeepQueued()
{
    if (WriteQueued(m_stopWriteMs, true, WriteLimit::Deadline))
        return;
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    // The kept files' statements are in their files still: only the ones
    // of this run make a new file, so that no crash leaves any twice.
    std::vector<LogStatement> fresh;
    for (const LogStatement &s : m_queued) {
        if (!s.kept)
            fresh.push_back(s);
    }
    const QString kept = fresh.empty() ? QString() : m_journal.Keep(fresh);
    if (!fresh.empty() && kept.isEmpty()) {
        // They wait in memory, ahead of any later statement, for the next
        // write or stop.
        qWarning().noquote() << "Log database:" << fresh.size()
                             << "waiting statements could not be kept; they wait for the next try";
        return;
    }
    if (!kept.isEmpty())
        qWarning().noquote() << "Log database:" << fresh.size() << "waiting statements kept in" << kept;
    m_keptFiles.clear();
    m_keptDigests.clear();
    m_queued.clear();
    m_queueing = false;
}

void CLogDatabase::AskForWrite()
{
    {
        std::lock_guard<std::mutex> lock(m_purgeMutex);
        m_writeAsked = true;
    }
    m_purgeWake.notify_all();
}

int CLogDatabase::WaitingStatements()
{
    std::lock_guard<std::mutex> lock(m_queuedMutex);
    return int(m_writing.size() + m_queued.size());
}
