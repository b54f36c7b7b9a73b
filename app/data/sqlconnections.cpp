#include "sqlconnections.h"

#include "storedfile.h"
#include "core/replacedowner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <sqlite3.h>

#include <atomic>
#include <sys/stat.h>

namespace {

struct SetUpWait {
    const std::atomic<bool> *interrupt;
    int busyTimeoutMs;
};

// The busy time-out of a connection being set up, given up at a stop.
int WaitUnlessStopped(void *arg, int count)
{
    const int kStepMs = 10;
    const SetUpWait *wait = static_cast<const SetUpWait *>(arg);
    if (wait->interrupt->load() || count * kStepMs >= wait->busyTimeoutMs)
        return 0;
    sqlite3_sleep(kStepMs);
    return 1;
}

sqlite3 *HandleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

// A number per thread for the names of its connections; thread pointers
// are reused after a thread ends, these numbers are not.
int ThreadNumber()
{
    static std::atomic<int> next{1};
    thread_local int number = next.fetch_add(1);
    return number;
}

} // namespace

CSqlConnections::CSqlConnections(const QString &name)
    : m_name(name)
{
}

CSqlConnections::~CSqlConnections()
{
    Close();
}

bool CSqlConnections::Open(const QString &folder, const QString &fileName)
{
    if (IsOpen())
        return true;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    const QString path = QDir(folder).absoluteFilePath(fileName);
    QStringList statements;
    std::function<void(sqlite3 *)> setUp;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        statements = m_connectionStatements;
        setUp = m_setUp;
    }
    QSqlDatabase db = MakeConnection(m_name, path, statements, ThreadBusyTimeoutMs(), m_setUpInterrupt.load(), setUp);
    if (!db.isOpen()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path;
        m_openThread = QThread::currentThreadId();
        m_names.append(m_name);
        ++m_generation;
        m_open = true;
    }
    // SQLite gives its journals the database's mode: a database under User
    // is made the owner's alone as soon as it is open.
    MakeOwnerOnly(QFile::encodeName(path).toStdString());
    return true;
}

void CSqlConnections::SetConnectionStatements(const QStringList &statements)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connectionStatements = statements;
}

void CSqlConnections::SetConnectionSetUp(std::function<void(sqlite3 *)> setUp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setUp = std::move(setUp);
}

bool CSqlConnections::IsOpen() const
{
    return m_open.load();
}

void CSqlConnections::SetWindowThreadBusyTimeout(int ms)
{
    m_windowBusyTimeoutMs = ms;
}

void CSqlConnections::SetSetUpInterrupt(const std::atomic<bool> *flag)
{
    m_setUpInterrupt = flag;
}

int CSqlConnections::BusyTimeoutMs() const
{
    return ThreadBusyTimeoutMs();
}

int CSqlConnections::ThreadBusyTimeoutMs() const
{
    return OnWindowThread() ? m_windowBusyTimeoutMs.load() : kBusyTimeoutMs;
}

QString CSqlConnections::FilePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

QSqlDatabase CSqlConnections::MakeConnection(const QString &connectionName, const QString &path,
                                             const QStringList &statements, int busyTimeoutMs,
                                             const std::atomic<bool> *interrupt,
                                             const std::function<void(sqlite3 *)> &setUp)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    const QByteArray file = QFile::encodeName(path);
    struct stat st;
    const bool existed = ::lstat(file.constData(), &st) == 0;
    if (db.open()) {
        // A database root makes in a user's folder is the user's before
        // anything is written to it: SQLite gives root's journals and
        // write-ahead files the database's owner.
        if (!existed)
            GiveToFolderOwner(file.toStdString());
        sqlite3 *handle = interrupt && busyTimeoutMs > 0 ? HandleOf(db) : nullptr;
        SetUpWait wait{interrupt, busyTimeoutMs};
        if (handle)
            sqlite3_busy_handler(handle, &WaitUnlessStopped, &wait);
        QSqlQuery query(db);
        for (const QString &statement : statements)
            query.exec(statement);
        query.finish();
        if (handle)
            sqlite3_busy_timeout(handle, busyTimeoutMs);
        if (setUp) {
            if (sqlite3 *own = HandleOf(db))
                setUp(own);
        }
    }
    return db;
}

QSqlDatabase CSqlConnections::Connection()
{
    QString name;
    QString path;
    QStringList statements;
    std::function<void(sqlite3 *)> setUp;
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_path.isEmpty())
            return QSqlDatabase();
        name = QThread::currentThreadId() == m_openThread ? m_name
                                                          : QStringLiteral("%1-%2").arg(m_name).arg(ThreadNumber());
        if (m_names.contains(name))
            return QSqlDatabase::database(name, false);
        path = m_path;
        statements = m_connectionStatements;
        setUp = m_setUp;
        generation = m_generation;
    }
    // Made without the lock: its statements wait out the busy time when
    // another program holds the file (up to 10 s each on a worker), and
    // no other thread may wait on that, the window's least of all. The
    // name is this thread's own, so no other thread makes it meanwhile.
    QSqlDatabase db = MakeConnection(name, path, statements, ThreadBusyTimeoutMs(), m_setUpInterrupt.load(), setUp);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Kept unless the file was closed (or closed and opened again)
        // while it was made.
        if (m_generation == generation) {
            m_names.append(name);
            return db;
        }
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    return QSqlDatabase();
}

void CSqlConnections::DropThreadConnection()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (QThread::currentThreadId() == m_openThread)
        return;
    const QString name = QStringLiteral("%1-%2").arg(m_name).arg(ThreadNumber());
    if (m_names.removeAll(name) > 0) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

void CSqlConnections::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const QString &name : qAsConst(m_names))
        QSqlDatabase::removeDatabase(name);
    m_names.clear();
    m_path.clear();
    m_openThread = nullptr;
    ++m_generation;
    m_open = false;
}

bool OnWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString QuotedTableName(const QString &name)
{
    if (name.isEmpty())
        return QString();
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QString();
    }
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool RunSql(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!query.driver() || !query.driver()->isOpen() || !query.prepare(sql))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}
