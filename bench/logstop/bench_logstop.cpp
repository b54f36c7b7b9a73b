// Log database figures behind another program and at a stop:
//  - alarms inserted on the window's thread while another connection holds
//    the write lock: the longest insert, and how soon the rows are written
//    once the lock is free;
//  - a stop with a device's delete still waiting on a long log without the
//    device index: how long the stop takes, whether the delete was kept
//    beside the log, and how long the next start takes to do it.
//
//   bench_logstop [rows ...]   (default 2000000 8000000)

#include "data/datamanager.h"
#include "benchlogrows.h"
#include "data/logdatabase.h"
#include "data/logpending.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
const qint64 kT0 = 1700000000;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs statements on a connection of its own, which stays open until
// closed by name.
bool Exec(const QString &connection, const QString &path, const QStringList &statements)
{
    QSqlDatabase db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection)
                                                         : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (!db.isOpen()) {
        db.setDatabaseName(path);
        if (!db.open())
            return false;
    }
    QSqlQuery q(db);
    for (const QString &statement : statements) {
        if (!q.exec(statement))
            return false;
    }
    return true;
}

void Drop(const QString &connection)
{
    QSqlDatabase::database(connection).close();
    QSqlDatabase::removeDatabase(connection);
}

// A log as an older schema left it: the alarm table with its time index
// only; rows one per second (device n%50+1), in one transaction.
bool MakeLog(const QString &path, long rows)
{
    const bool ok = Exec(QStringLiteral("make"), path,
         {QStringLiteral("CREATE TABLE adminalarm(id INTEGER PRIMARY KEY AUTOINCREMENT, devID INTEGER NOT NULL, "
                         "channelNo INTEGER NOT NULL, alarmType INTEGER NOT NULL, receiveTime datetime)"),
          QStringLiteral("CREATE TABLE adminoperater(id INTEGER PRIMARY KEY AUTOINCREMENT, receiveTime datetime, "
                         "description VARCHAR(256) NOT NULL)"),
          QStringLiteral("CREATE INDEX adminalarm_receiveTime ON adminalarm(receiveTime)"),
          QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM c WHERE n<%1) "
                         "INSERT INTO adminalarm(devID,channelNo,alarmType,receiveTime) SELECT n%50+1, n%16, n%8, "
                         "strftime('%Y-%m-%d %H:%M:%S', n+%2, 'unixepoch', 'localtime') FROM c")
              .arg(rows - 1)
              .arg(kT0)});
    Drop(QStringLiteral("make"));
    return ok;
}

AlarmPoolRecord Alarm(int device, int channel, qint64 time)
{
    AlarmPoolRecord r{};
    r.deviceId = device;
    r.channel = quint8(channel);
    r.alarmType = 1;
    r.time = time;
    return r;
}

std::unique_ptr<CLogDatabase> OpenLog(CDataManager *dm, const QString &root)
{
    std::unique_ptr<CLogDatabase> log(new CLogDatabase(dm));
    log->SetClock([] { return qint64(0); });
    log->SetPassInterval(10);
    if (!log->Open(root + QStringLiteral("/bin")))
        return nullptr;
    return log;
}

bool InsertsBehindALock(CDataManager *dm, const QString &root, const QString &path)
{
    std::unique_ptr<CLogDatabase> log = OpenLog(dm, root);
    log->CreateTables();
    while (!log->IndexesReady())
        QThread::msleep(10);
    if (!Exec(QStringLiteral("held"), path, {QStringLiteral("BEGIN IMMEDIATE")})) {
        std::printf("the write lock could not be taken\n");
        return false;
    }
    const int kAlarms = 8;
    double longest = 0;
    int refused = 0;
    for (int n = 0; n < kAlarms; ++n) {
        const auto start = Clock::now();
        refused += log->InsertAlarm(Alarm(3, n, kT0 + 9000000 + n)) ? 0 : 1;
        longest = std::max(longest, MsSince(start));
    }
    const int waiting = log->WaitingStatements();
    Exec(QStringLiteral("held"), path, {QStringLiteral("COMMIT")});
    Drop(QStringLiteral("held"));
    const auto released = Clock::now();
    while (log->WaitingStatements() > 0)
        QThread::msleep(5);
    const long written = CountAlarmRows(path, QStringLiteral("receiveTime>='%1'").arg(CLogDatabase::TimeText(kT0 + 9000000)));
    std::printf("%d alarms behind another connection's write lock: longest insert %.2f ms, %d refused, %d waiting; "
                "written %.0f ms after the lock was freed (%ld in the file)\n",
                kAlarms, longest, refused, waiting, MsSince(released), written);
    return written == kAlarms;
}

bool StopWithAWaitingDelete(CDataManager *dm, const QString &root, const QString &path, long rows)
{
    std::unique_ptr<CLogDatabase> log = OpenLog(dm, root);
    // The stop comes before any pass writes the delete, as when the window
    // closes right after it.
    log->StopPurgeThread();
    log->DeleteDeviceAlarms(7);
    log->InsertAlarm(Alarm(7, 1, kT0 + rows + 1));
    const auto stop = Clock::now();
    log->Close();
    const double stopMs = MsSince(stop);
    log.reset();
    const int kept = LogPendingFile::List(path).size();
    std::printf("%ld rows: stop with a device's delete waiting %.0f ms; %d file(s) kept; %ld rows of the device "
                "left\n",
                rows, stopMs, kept, CountAlarmRows(path, QStringLiteral("devID=7")));

    const auto start = Clock::now();
    log = OpenLog(dm, root);
    log->CreateTables();
    while (!LogPendingFile::List(path).isEmpty() || log->WaitingStatements() > 0)
        QThread::msleep(10);
    const long left = CountAlarmRows(path, QStringLiteral("devID=7"));
    std::printf("%ld rows: the next start did the delete in %.0f ms; %ld rows of the device left\n", rows,
                MsSince(start), left);
    // The row inserted after the delete stays.
    return left == 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atol(argv[i]));
    if (sizes.empty())
        sizes = {2000000, 8000000};
    for (long rows : sizes) {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("bin"));
        QDir(dir.path()).mkpath(QStringLiteral("User"));
        const QString path = dir.filePath(QStringLiteral("User/ProcessInfo.db"));
        const auto made = Clock::now();
        if (!MakeLog(path, rows)) {
            std::printf("%ld rows: the log could not be made\n", rows);
            return 1;
        }
        std::printf("%ld rows: log made in %.0f ms\n", rows, MsSince(made));
        CDataManager dm;
        dm.m_userName = QStringLiteral("admin");
        const bool deleted = StopWithAWaitingDelete(&dm, dir.path(), path, rows);
        const bool inserted = InsertsBehindALock(&dm, dir.path(), path);
        std::fflush(stdout);
        if (!deleted || !inserted) {
            std::printf("FAILED: %s\n", deleted ? "the rows inserted behind the lock are not all in the file"
                                                : "the delete kept at the stop was not done at the next start");
            return 1;
        }
    }
    return 0;
}
