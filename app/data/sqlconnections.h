#ifndef SQLCONNECTIONS_H
#define SQLCONNECTIONS_H

#include <atomic>
#include <functional>
#include <mutex>

#include <QSqlDatabase>
#include <QVariantList>
#include <QString>
#include <QStringList>

// The connections of one SQLite file, one per thread: a Qt SQL connection
// may only be used by the thread that made it. The thread that opens the
// file uses the plain connection name; every other thread gets
// "<name>-<n>" on its first statement. SQLite's busy time-out lets the
// connections wait for one another's writes instead of failing; the
// window's thread (the application's) may be given a busy time of its own.
// No call holds the set's lock through SQLite: a connection is opened and
// set up (its statements wait out its busy time) outside it, so a thread
// that waits on another program never holds up another thread's call.
struct sqlite3;

class CSqlConnections
{
public:
    explicit CSqlConnections(const QString &name);
    ~CSqlConnections();
    CSqlConnections(const CSqlConnections &) = delete;
    CSqlConnections &operator=(const CSqlConnections &) = delete;

    // Opens <folder>/<fileName>. A folder that does not exist is a failed
    // open (SQLite would otherwise give a private temporary database and
    // every row written to it would be lost). True also when already open.
    bool Open(const QString &folder, const QString &fileName);
    // Statements every connection runs once it is open (per-connection
    // PRAGMAs); set them before Open.
    void SetConnectionStatements(const QStringList &statements);
    // Called with each new connection's handle once its statements ran, on
    // the thread that made it (hooks SQLite keeps per connection); set it
    // before Open.
    void SetConnectionSetUp(std::function<void(sqlite3 *)> setUp);
    // The busy time of the connections the window's thread makes (0: a
    // statement that meets another connection's lock fails at once); set
    // it before Open. Other threads wait kBusyTimeoutMs.
    void SetWindowThreadBusyTimeout(int ms);
    // The busy time of the calling thread's connection.
    int BusyTimeoutMs() const;
    // While set, a thread's connection being set up stops waiting for
    // another connection's lock (its statements then fail): a stop does not
    // wait out the busy time of a worker that is only starting. Set it
    // before Open; the flag outlives the set.
    void SetSetUpInterrupt(const std::atomic<bool> *flag);
    static const int kBusyTimeoutMs = 10000;
    bool IsOpen() const;
    QString FilePath() const;

    // The calling thread's connection, made on first use; an invalid
    // database when the file is not open (every statement then fails).
    QSqlDatabase Connection();
    // Drops the calling thread's own connection (a worker leaving its loop).
    void DropThreadConnection();
    // Closes and removes every connection.
    void Close();

private:
    static QSqlDatabase MakeConnection(const QString &connectionName, const QString &path,
                                       const QStringList &statements, int busyTimeoutMs,
                                       const std::atomic<bool> *interrupt,
                                       const std::function<void(sqlite3 *)> &setUp);
    int ThreadBusyTimeoutMs() const;

    const QString m_name;
    // A std mutex, so that ThreadSanitizer sees the hand-over between threads.
    mutable std::mutex m_mutex;
    QString m_path; // empty while closed
    std::atomic<bool> m_open{false};
    Qt::HANDLE m_openThread = nullptr;
    QStringList m_names;
    QStringList m_connectionStatements;
    std::function<void(sqlite3 *)> m_setUp;
    quint64 m_generation = 0; // one more at each open and close
    std::atomic<int> m_windowBusyTimeoutMs{kBusyTimeoutMs};
    std::atomic<const std::atomic<bool> *> m_setUpInterrupt{nullptr};
};

// True on the thread of the application object (the window's thread).
bool OnWindowThread();

class QSqlQuery;

// Runs a statement with its values bound in order, leaving the query on its
// result rows. False when the connection is not open or the statement fails.
bool RunSql(QSqlQuery &query, const QString &sql, const QVariantList &values = QVariantList());

// A table name as an SQL identifier in double quotes. Empty when the name
// cannot be one (empty, or holding a NUL or another control character).
QString QuotedTableName(const QString &name);

#endif
