#include "logjournal.h"

#include "logsqlite.h"
#include "storedfile.h"
#include "core/replacedowner.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The journals' records in the log: the number of the last statement of
// each that a commit holds.
const char kJournalTable[] = "pendingJournal";
// A write is synced at most this long after it.
const auto kSyncDelay = std::chrono::seconds(1);
// A journal that could not be written is tried again after this long.
const auto kRetryDelay = std::chrono::seconds(1);

void (*g_removeHook)() = nullptr;
CLogJournal::WriteFunction g_write = &::write;

QByteArray Encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool WriteAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = g_write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Makes the journal whole under its name (header written, then renamed
// into place) and locked, so that another copy of the program starting
// meanwhile never takes it for one left behind. Not synced here: like the
// log's own commits, what a kill must not lose is in the system's cache
// once written; the writing thread syncs it within a second. Its
// descriptor, open for appending; -1 when it could not be made.
int CreateJournal(const QString &path, const QByteArray &id)
{
    QByteArray temp = Encoded(path) + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC | O_APPEND);
    if (fd < 0)
        return -1;
    TakeFolderOwner(fd, Encoded(path).toStdString());
    const bool made = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && WriteAll(fd, LogPendingFile::JournalHeader(id))
                      && ::rename(temp.constData(), Encoded(path).constData()) == 0;
    if (!made) {
        ::unlink(temp.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}

void SyncFolderOf(const QString &path)
{
    const int fd = ::open(Encoded(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool InTransaction(const QSqlQuery &query)
{
    const QVariant handle = query.driver() ? query.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3 *db = *static_cast<sqlite3 *const *>(handle.data());
    return db && !sqlite3_get_autocommit(db);
}

// True when another process holds the file's lock: a journal in use.
bool LockedElsewhere(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

} // namespace

void CLogJournal::SetRemoveHook(void (*hook)())
{
    g_removeHook = hook;
}

void CLogJournal::SetWriteFunction(WriteFunction write)
{
    g_write = write ? write : &::write;
}

namespace {

// The user hears once a spell that waiting rows cannot be kept beside the
// log (a kill would lose them), and once that they are kept again, or are
// in the log itself (nothing waits any more).
const char kCannotKeep[] = "Tip.Lines waiting for the log cannot be kept beside it; the disk may be full:";
const char kKeptAgain[] = "Tip.Lines waiting for the log are kept beside it again:";
const char kSavedInLog[] = "Tip.The lines that could not be kept beside the log are saved in it:";

} // namespace

CLogJournal::~CLogJournal()
{
    Close();
}

void CLogJournal::Open(const QString &databasePath, const QSqlDatabase &db)
{
    Close();
    Settle(databasePath, db);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_databasePath = databasePath;
    m_stop = false;
    m_thread = std::thread(&CLogJournal::Run, this);
}

void CLogJournal::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable())
            return;
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CLogJournal::Settle(const QString &databasePath, const QSqlDatabase &db)
{
    for (const QString &stray : LogPendingFile::StrayCopies(databasePath)) {
        // A journal being made by another copy of the program is locked.
        const int fd = ::open(Encoded(stray).constData(), O_RDONLY | O_CLOEXEC);
        const bool inUse = fd >= 0 && LockedElsewhere(fd);
        if (fd >= 0)
            ::close(fd);
        if (!inUse && QFile::remove(stray))
            qWarning().noquote() << "Log database: a copy left by an interrupted save removed:" << stray;
    }
    const QStringList journals = LogPendingFile::ListJournals(databasePath);
    // What the log holds of each journal; unknown when it cannot be read
    // (another program keeps even readers out): the journals then wait.
    QHash<QByteArray, quint64> through;
    bool known = false;
    if (!journals.isEmpty()) {
        QSqlQuery query(db);
        if (RunSql(query, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?"),
                   {QLatin1String(kJournalTable)})
            && query.next()) {
            known = query.value(0).toInt() == 0
                    || RunSql(query, QStringLiteral("SELECT id,through FROM %1").arg(QLatin1String(kJournalTable)));
            while (known && query.next())
                through.insert(query.value(0).toByteArray(), query.value(1).toULongLong());
        }
    }
    QByteArray ownId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ownId = m_id;
    }
    QSet<QByteArray> inUse;
    for (const QString &journal : journals) {
        const int fd = ::open(Encoded(journal).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        QByteArray id;
        std::vector<LogStatement> statements;
        const bool loaded = LogPendingFile::LoadJournal(journal, &id, &statements);
        const QString kept = LogPendingFile::KeptPathOf(journal);
        if (LockedElsewhere(fd) || (loaded && id == ownId)) {
            inUse << id;
        } else if (QFileInfo::exists(kept)) {
            // The stop kept what waited, then ended before the journal went.
            QFile::remove(journal);
        } else if (!known || !loaded) {
            if (!loaded)
                qWarning().noquote() << "Log database: journal" << journal << "does not load; it is left as it is";
        } else {
            std::vector<LogStatement> left;
            for (LogStatement &s : statements) {
                if (s.seq > through.value(id))
                    left.push_back(std::move(s));
            }
            if (left.empty() || LogPendingFile::SaveAs(kept, left)) {
                if (!left.empty())
                    qWarning().noquote() << "Log database:" << left.size() << "statements of a run that ended without"
                                         << "its stop kept in" << kept;
                QFile::remove(journal);
            } else {
                qWarning().noquote() << "Log database: journal" << journal << "could not be kept; it is left as it is";
            }
        }
        ::close(fd);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Records of journals that are gone go with the next write.
    for (auto it = through.cbegin(); it != through.cend(); ++it) {
        if (!inUse.contains(it.key()) && !m_forget.contains(QString::fromLatin1(it.key())))
            m_forget << QString::fromLatin1(it.key());
    }
}

LogStatement CLogJournal::Numbered(LogStatement statement)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable() || m_stop)
            return statement;
        if (m_id.isEmpty()) {
            m_id = QUuid::createUuid().toRfc4122().toHex();
            m_firstSeq = m_nextSeq;
        }
        statement.seq = m_nextSeq++;
        m_pending += LogPendingFile::JournalRecord(statement);
    }
    m_wake.notify_all();
    return statement;
}

bool CLogJournal::Record(QSqlQuery &query, const std::vector<LogStatement> &written)
{
    QByteArray id;
    quint64 first = 0;
    QStringList forget;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_id;
        first = m_firstSeq;
        forget = m_forget;
    }
    quint64 last = 0;
    for (const LogStatement &s : written) {
        if (!id.isEmpty() && s.seq >= first)
            last = qMax(last, s.seq);
    }
    if (last == 0 && forget.isEmpty())
        return true;
    // Only ever with the write's statements: in a transaction that ended (a
    // statement's failure rolled it back) the record would commit alone.
    if (!InTransaction(query))
        return false;
    // A few rows at most: no index of its own beside the log's.
    const QString table = QLatin1String(kJournalTable);
    if (!RunSql(query, QStringLiteral("CREATE TABLE IF NOT EXISTS %1(id TEXT NOT NULL, through INTEGER NOT NULL)").arg(table)))
        return false;
    if (last > 0) {
        if (!RunSql(query, QStringLiteral("DELETE FROM %1 WHERE id=?").arg(table), {QString::fromLatin1(id)})
            || !RunSql(query, QStringLiteral("INSERT INTO %1(id,through) VALUES(?,?)").arg(table),
                       {QString::fromLatin1(id), qint64(last)}))
            return false;
    }
    for (const QString &gone : qAsConst(forget)) {
        if (!RunSql(query, QStringLiteral("DELETE FROM %1 WHERE id=?").arg(table), {gone}))
            return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_forgetSent = forget;
    return true;
}

void CLogJournal::Committed(const std::vector<LogStatement> &waiting)
{
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const QString &gone : qAsConst(m_forgetSent))
            m_forget.removeAll(gone);
        m_forgetSent.clear();
        if (m_id.isEmpty())
            return;
        for (const LogStatement &s : waiting) {
            if (s.seq >= m_firstSeq)
                return;
        }
        path = m_filePath.isEmpty() ? m_databasePath : m_filePath;
        Rotate();
    }
    m_wake.notify_all();
    // The rows that could not be kept beside the log reached the log
    // first: that spell is over, and the next one is told again.
    if (m_spell.End(kSavedInLog, Encoded(path).toStdString()))
        qWarning().noquote() << "Log database: the rows the journal could not keep are written";
}

QString CLogJournal::Keep(const std::vector<LogStatement> &waiting)
{
    QString kept;
    {
        // Held while the file is written, so that the writing thread names
        // no journal meanwhile whose time another kept file could take.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_filePath.isEmpty()) {
            kept = LogPendingFile::KeptPathOf(m_filePath);
            if (!LogPendingFile::SaveAs(kept, waiting))
                return QString();
        } else {
            kept = LogPendingFile::Save(m_databasePath, waiting);
            if (kept.isEmpty())
                return QString();
        }
        Rotate();
    }
    m_wake.notify_all();
    m_spell.End(kKeptAgain, Encoded(kept).toStdString());
    return kept;
}

void CLogJournal::Rotate()
{
    m_id.clear();
    m_pending.clear();
    m_filePath.clear();
}

void CLogJournal::Run()
{
    using Clock = std::chrono::steady_clock;
    int fd = -1;
    QString filePath;
    QByteArray fileId;
    bool unsynced = false;
    Clock::time_point firstUnsynced;
    Clock::time_point retryAt; // a failed write waits until then
    bool retrying = false;
    bool folderSynced = true; // the new file's name, synced with its first sync
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_id.isEmpty() && !m_filePath.isEmpty()) {
        // The journal of an earlier Open whose statements still wait.
        fd = ::open(Encoded(m_filePath).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            filePath = m_filePath;
            fileId = m_id;
        } else if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    for (;;) {
        if (retrying && Clock::now() >= retryAt)
            retrying = false;
        if (fd >= 0 && fileId != m_id) {
            // Nothing of it waits any more (or it is kept): it goes.
            lock.unlock();
            if (g_removeHook)
                g_removeHook();
            ::unlink(Encoded(filePath).constData());
            ::close(fd);
            lock.lock();
            m_forget << QString::fromLatin1(fileId);
            fd = -1;
            fileId.clear();
            unsynced = false;
            continue;
        }
        if (!m_pending.isEmpty() && !retrying) {
            const QByteArray id = m_id;
            if (fd < 0) {
                const QString databasePath = m_databasePath;
                lock.unlock();
                const QString path = LogPendingFile::NewJournalPath(databasePath);
                lock.lock();
                if (m_id != id || path.isEmpty())
                    continue;
                m_filePath = path;
                lock.unlock();
                const int made = CreateJournal(path, id);
                const int error = errno;
                lock.lock();
                if (made < 0) {
                    // Unless nothing of it waits any more meanwhile.
                    if (m_id == id && !m_spell.On()) {
                        qWarning().noquote() << "Log database: journal" << path << "could not be made:" << strerror(error);
                        lock.unlock();
                        m_spell.Begin(kCannotKeep, Encoded(path).toStdString());
                        lock.lock();
                    }
                    if (m_id == id)
                        m_filePath.clear();
                    retrying = true;
                    retryAt = Clock::now() + kRetryDelay;
                    continue;
                }
                fd = made;
                filePath = path;
                fileId = id;
                folderSynced = false;
                continue;
            }
            QByteArray records;
            records.swap(m_pending);
            lock.unlock();
            const off_t end = ::lseek(fd, 0, SEEK_END);
            const bool written = WriteAll(fd, records);
            const int error = errno;
            // A record cut short would end the journal there: the file
            // goes back to its last whole record, and the records are
            // tried again.
            if (!written && end >= 0 && ::ftruncate(fd, end) != 0)
                qWarning().noquote() << "Log database: journal" << filePath << "could not be cut back";
            lock.lock();
            if (!written) {
                if (m_id == id)
                    m_pending.prepend(records);
                retrying = true;
                retryAt = Clock::now() + kRetryDelay;
                if (m_id == id && !m_spell.On()) {
                    qWarning().noquote() << "Log database: journal" << filePath << "not written:" << strerror(error);
                    lock.unlock();
                    m_spell.Begin(kCannotKeep, Encoded(filePath).toStdString());
                    lock.lock();
                }
                continue;
            }
            if (m_spell.On()) {
                lock.unlock();
                m_spell.End(kKeptAgain, Encoded(filePath).toStdString());
                lock.lock();
            }
            // Synced a second after the first write since the last sync.
            if (!unsynced)
                firstUnsynced = Clock::now();
            unsynced = true;
            continue;
        }
        if (unsynced && (m_stop || Clock::now() >= firstUnsynced + kSyncDelay)) {
            lock.unlock();
            ::fdatasync(fd);
            if (!folderSynced)
                SyncFolderOf(filePath);
            folderSynced = true;
            lock.lock();
            unsynced = false;
            continue;
        }
        if (m_stop)
            break;
        const auto wakeFor = [&] { return m_stop || (!m_pending.isEmpty() && !retrying) || (fd >= 0 && fileId != m_id); };
        if (retrying)
            m_wake.wait_until(lock, retryAt, wakeFor);
        else if (unsynced)
            m_wake.wait_until(lock, firstUnsynced + kSyncDelay, wakeFor);
        else
            m_wake.wait(lock, wakeFor);
    }
    // A journal that still holds waiting statements stays for the next
    // start, or for this run's next Open, which appends to it again.
    if (fd >= 0)
        ::close(fd);
}
