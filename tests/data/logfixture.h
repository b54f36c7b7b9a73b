// The log database under test: a program folder of its own, a data
// manager whose logged-in user is admin, and another program's connection
// to the same file.
#ifndef LOGFIXTURE_H
#define LOGFIXTURE_H

#include "data/datamanager.h"
#include "data/logdatabase.h"
#include "../statewait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <vector>

const qint64 kT0 = 1700000000; // a fixed local base time for the rows

class LogFixture : public QObject
{
protected:
    QTemporaryDir *m_dir = nullptr;
    CDataManager *m_dm = nullptr;
    CLogDatabase *m_log = nullptr;

    QString ProgramFolder() const { return m_dir->filePath(QStringLiteral("bin")); }
    QString DatabaseFile() const { return m_dir->filePath(QStringLiteral("User/ProcessInfo.db")); }

    // Rows of a table read through a connection of the test's own.
    int RowCount(const QString &table, const QString &where = QString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(m_dir->filePath(QStringLiteral("User/ProcessInfo.db")));
        int n = -1;
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM \"%1\"%2").arg(table, where)) && q.next())
                n = q.value(0).toInt();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return n;
    }

    // Runs statements on a connection of the test's own; the connection
    // stays open (holding whatever they leave locked) until CloseProbe.
    bool Probe(const QStringList &statements, const QString &file = QString())
    {
        QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("held"))
                              ? QSqlDatabase::database(QStringLiteral("held"))
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("held"));
        if (!db.isOpen()) {
            db.setDatabaseName(file.isEmpty() ? m_dir->filePath(QStringLiteral("User/ProcessInfo.db")) : file);
            if (!db.open())
                return false;
        }
        QSqlQuery q(db);
        for (const QString &statement : statements) {
            if (!q.exec(statement)) {
                qWarning() << statement << q.lastError().text();
                return false;
            }
        }
        return true;
    }

    void CloseProbe()
    {
        QSqlDatabase::database(QStringLiteral("held")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("held"));
    }

    QStringList IndexNames()
    {
        QStringList names;
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("held"));
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name"));
        while (q.next())
            names << q.value(0).toString();
        return names;
    }

    // Statements kept beside the log at a stop.
    QStringList KeptFiles() const
    {
        return QDir(m_dir->filePath(QStringLiteral("User")))
            .entryList({QStringLiteral("ProcessInfo.db-pending-*")}, QDir::Files, QDir::Name);
    }

    // The log of the next start over the same file.
    void Restart()
    {
        delete m_log;
        m_log = new CLogDatabase(m_dm);
        m_log->SetClock([] { return qint64(0); });
        m_log->SetPassInterval(10);
        QVERIFY(m_log->Open(ProgramFolder()));
        m_log->CreateTables();
    }

    int AlarmsOfType(int type, qint64 start, qint64 end, int device = 0, int limit = 100000)
    {
        std::vector<AlarmPoolRecord> out(static_cast<size_t>(limit));
        AlarmLogQuery q;
        q.deviceId = device;
        q.alarmType = type;
        q.start = start;
        q.end = end;
        q.limit = limit;
        return m_log->SearchAlarms(q, out.data());
    }

    QStringList Columns(const QString &table)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(m_dir->filePath(QStringLiteral("User/ProcessInfo.db")));
        QStringList out;
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
            while (q.next())
                out << QStringLiteral("%1 %2 %3 %4").arg(q.value(1).toString(), q.value(2).toString(),
                                                         q.value(3).toString(), q.value(5).toString());
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return out;
    }

    // Another program's statements that make a user's two tables, with
    // rows of device 2 and type 1 a second apart from kT0 on.
    static QStringList UserTables(const QString &user, int rows)
    {
        QStringList statements{
            QStringLiteral("CREATE TABLE %1alarm(id INTEGER PRIMARY KEY AUTOINCREMENT, devID INTEGER NOT NULL, "
                           "channelNo INTEGER NOT NULL, alarmType INTEGER NOT NULL, receiveTime datetime)")
                .arg(user),
            QStringLiteral("CREATE TABLE %1operater(id INTEGER PRIMARY KEY AUTOINCREMENT, receiveTime datetime, "
                           "description VARCHAR(256) NOT NULL)")
                .arg(user)};
        for (int n = 0; n < rows; ++n)
            statements << QStringLiteral("INSERT INTO %1alarm(devID,channelNo,alarmType,receiveTime) VALUES(2,0,1,'%2')")
                              .arg(user, CLogDatabase::TimeText(kT0 + n));
        return statements;
    }

    // Searches of the logged-in user's type-1 rows from kT0 on, one after
    // another for ms or until done() holds: the longest one's time, or -1
    // as soon as one finds another count than expected.
    qint64 LongestSearch(int expected, qint64 ms, const std::function<bool()> &done = nullptr)
    {
        QElapsedTimer t;
        t.start();
        qint64 longest = 0;
        while (t.elapsed() < ms && !(done && done())) {
            QElapsedTimer one;
            one.start();
            if (AlarmsOfType(1, kT0, kT0 + 100000) != expected)
                return -1;
            longest = qMax(longest, one.elapsed());
        }
        return longest;
    }

    // A new log file in rollback-journal mode, admin's tables with that
    // many rows made by another program, which holds a read of it as the
    // log opens (with that clock): the log stays out of write-ahead mode
    // until the reader goes (CloseProbe). No CreateTables: nothing waits.
    void ReopenBesideAReader(int rows, qint64 now)
    {
        delete m_log;
        m_log = nullptr;
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(DatabaseFile() + QLatin1String(suffix));
        QStringList statements = UserTables(QStringLiteral("admin"), rows);
        statements << QStringLiteral("BEGIN") << QStringLiteral("SELECT count(*) FROM adminalarm");
        QVERIFY(Probe(statements));
        m_log = new CLogDatabase(m_dm);
        m_log->SetClock([now] { return now; });
        m_log->SetPassInterval(10);
        QVERIFY(m_log->Open(ProgramFolder()));
        QVERIFY(!m_log->InWriteAheadMode());
    }

    void SetUp()
    {
        m_dir = new QTemporaryDir;
        QDir(m_dir->path()).mkpath(QStringLiteral("bin"));
        QDir(m_dir->path()).mkpath(QStringLiteral("User"));
        m_dm = new CDataManager;
        m_dm->m_userName = QStringLiteral("admin");
        m_log = new CLogDatabase(m_dm);
        // The purge is driven by hand unless a test lets the thread do it.
        m_log->SetClock([] { return qint64(0); });
        QVERIFY(m_log->Open(ProgramFolder()));
        m_log->CreateTables();
        WAIT_VERIFY(m_log->IndexesReady());
    }

    void TearDown()
    {
        CloseProbe();
        delete m_log;
        delete m_dm;
        delete m_dir;
    }

};

#endif
