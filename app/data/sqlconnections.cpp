#include "sqlconnections.h"

#include "storedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>

#include <atomic>

namespace {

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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_path.isEmpty())
            return true;
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    const QString path = QDir(folder).absoluteFilePath(fileName);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path = path;
    m_openThread = QThread::currentThreadId();
    QSqlDatabase db = AddConnection(m_name);
    if (!db.isOpen()) {
        m_names.removeAll(m_name);
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        m_path.clear();
        m_openThread = nullptr;
        return false;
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

bool CSqlConnections::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_path.isEmpty();
}

void CSqlConnections::SetWindowThreadBusyTimeout(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windowBusyTimeoutMs = ms;
}

int CSqlConnections::BusyTimeoutMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return OnWindowThread() ? m_windowBusyTimeoutMs : kBusyTimeoutMs;
}

QString CSqlConnections::FilePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

QSqlDatabase CSqlConnections::AddConnection(const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(OnWindowThread() ? m_windowBusyTimeoutMs : kBusyTimeoutMs));
    if (db.open()) {
        QSqlQuery query(db);
        for (const QString &statement : qAsConst(m_connectionStatements))
            query.exec(statement);
    }
    m_names.append(connectionName);
    return db;
}

QSqlDatabase CSqlConnections::Connection()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_path.isEmpty())
        return QSqlDatabase();
    const QString name = QThread::currentThreadId() == m_openThread
                             ? m_name
                             : QStringLiteral("%1-%2").arg(m_name).arg(ThreadNumber());
    if (m_names.contains(name))
        return QSqlDatabase::database(name, false);
    return AddConnection(name);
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
