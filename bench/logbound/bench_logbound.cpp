// The write-ahead log's bound at any page size and under an uneven delete:
//  1. a log of <rows> rows that another program made with pages of 4, 16
//     and 64 KiB (and 512 bytes), its search indexes made by the log as it
//     opens (the log's largest size meanwhile); then a device's delete
//     (one row in fifty) beside a flood of rows, one per call as fast as
//     the calls return, for <seconds>: rows taken a second, rows written a
//     second (until none waits), the delete's time, rows refused, and the
//     log's largest size against its bound;
//  2. a log of <rows> rows with 4 KiB pages whose device 7 has its first
//     2,000 rows together and the rest one in forty: the delete's time and
//     the log's largest size.
//
//   bench_logbound [rows] [seconds]   (default 1000000 10)
//
// It fails when a figure was not measured (no row taken, a delete not done).

#include "data/datamanager.h"
#include "benchlogrows.h"
#include "data/logdatabase.h"
#include "logwalpeak.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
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

bool Exec(const QString &path, const QStringList &statements)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString &statement : statements)
            ok = ok && q.exec(statement);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return ok;
}

// The log's tables with rows one a second from kT0, the device as the
// expression of n (0 to rows - 1) gives it, made with that page size.
bool MakeLog(const QString &path, int pageSize, long rows, const QString &device)
{
    return Exec(path,
                {QStringLiteral("PRAGMA page_size=%1").arg(pageSize),
                 QStringLiteral("CREATE TABLE adminalarm(id INTEGER PRIMARY KEY AUTOINCREMENT, devID INTEGER NOT NULL, "
                                "channelNo INTEGER NOT NULL, alarmType INTEGER NOT NULL, receiveTime datetime)"),
                 QStringLiteral("CREATE TABLE adminoperater(id INTEGER PRIMARY KEY AUTOINCREMENT, receiveTime datetime, "
                                "description VARCHAR(256) NOT NULL)"),
                 QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM c WHERE n<%1) "
                                "INSERT INTO adminalarm(devID,channelNo,alarmType,receiveTime) SELECT %2, n%16, n%8, "
                                "strftime('%Y-%m-%d %H:%M:%S', n+%3, 'unixepoch', 'localtime') FROM c")
                     .arg(rows - 1)
                     .arg(device)
                     .arg(kT0)});
}


struct Run {
    QTemporaryDir dir;
    CDataManager dm;
    std::unique_ptr<CLogDatabase> log;
    QString path;
    Run()
    {
        QDir(dir.path()).mkpath(QStringLiteral("bin"));
        QDir(dir.path()).mkpath(QStringLiteral("User"));
        path = dir.filePath(QStringLiteral("User/ProcessInfo.db"));
        dm.m_userName = QStringLiteral("admin");
    }
    // Opens the log and waits for its indexes; the log's largest size
    // meanwhile, or -1 when they were not made.
    qint64 Open()
    {
        LogWalPeak peak(path + QStringLiteral("-wal"));
        log.reset(new CLogDatabase(&dm));
        log->SetClock([] { return qint64(0); });
        if (!log->Open(dir.filePath(QStringLiteral("bin"))))
            return -1;
        log->CreateTables();
        const Clock::time_point start = Clock::now();
        while (!log->IndexesReady() && MsSince(start) < 600000)
            QThread::msleep(10);
        while (QFile(path + QStringLiteral("-wal")).size() >= CLogDatabase::WriteAheadLogBound() / 2
               && MsSince(start) < 600000)
            QThread::msleep(10);
        const qint64 largest = peak.Stop();
        return log->IndexesReady() ? largest : -1;
    }
    bool WaitWritten(double ms)
    {
        const Clock::time_point start = Clock::now();
        while (log->WaitingStatements() > 0 && MsSince(start) < ms)
            QThread::msleep(1);
        return log->WaitingStatements() == 0;
    }
};

bool Flood(int pageSize, long rows, double seconds)
{
    Run run;
    if (!MakeLog(run.path, pageSize, rows, QStringLiteral("n%50+1"))) {
        std::printf("%d-byte pages: the log could not be made\n", pageSize);
        return false;
    }
    const Clock::time_point opened = Clock::now();
    const qint64 buildPeak = run.Open();
    if (buildPeak < 0) {
        std::printf("%d-byte pages: the indexes were not made\n", pageSize);
        return false;
    }
    std::printf("%d-byte pages, %ld rows: indexes made in %.0f ms, the log's largest meanwhile %.1f MB\n", pageSize,
                rows, MsSince(opened), buildPeak / 1e6);
    LogWalPeak peak(run.path + QStringLiteral("-wal"));
    const Clock::time_point start = Clock::now();
    run.log->DeleteDeviceAlarms(7);
    long taken = 0;
    long refused = 0;
    double deleteMs = -1;
    while (MsSince(start) < seconds * 1000) {
        for (int i = 0; i < 100; ++i) {
            AlarmPoolRecord r{};
            r.deviceId = 100 + int(taken % 7);
            r.channel = quint8(taken % 16);
            r.alarmType = quint8(taken % 8);
            r.time = kT0 + rows + taken + refused;
            if (run.log->InsertAlarm(r))
                ++taken;
            else
                ++refused;
        }
    }
    const double floodMs = MsSince(start);
    const int waitingAtEnd = run.log->WaitingStatements();
    const bool written = run.WaitWritten(120000);
    const double writtenMs = MsSince(start);
    const qint64 largest = peak.Stop();
    const long left = CountAlarmRows(run.path, QStringLiteral("devID=7"));
    deleteMs = left == 0 ? writtenMs : -1;
    const long inFile = CountAlarmRows(run.path, QStringLiteral("devID>=100"));
    std::printf("  flood beside a device's delete: %.0f rows/s taken for %.0f s (%ld, %ld refused), %d waiting at "
                "its end; all written at %.0f rows/s (%s, %ld in the file); the device's %ld rows left: %ld\n",
                taken * 1000.0 / floodMs, floodMs / 1000, taken, refused, waitingAtEnd, taken * 1000.0 / writtenMs,
                written ? "done" : "NOT done", inFile, rows / 50, left);
    std::printf("  the log's largest %.1f MB, bound %.1f MB (%.2f of it)\n", largest / 1e6,
                CLogDatabase::WriteAheadLogBound() / 1e6, double(largest) / CLogDatabase::WriteAheadLogBound());
    std::fflush(stdout);
    return written && taken > 0 && left == 0 && inFile == taken && deleteMs >= 0;
}

bool UnevenDelete(long rows)
{
    Run run;
    if (!MakeLog(run.path, 4096, rows, QStringLiteral("CASE WHEN n<2000 OR n%40=0 THEN 7 ELSE n%50+8 END"))
        || run.Open() < 0) {
        std::printf("uneven delete: the log could not be made\n");
        return false;
    }
    const long deviceRows = CountAlarmRows(run.path, QStringLiteral("devID=7"));
    LogWalPeak peak(run.path + QStringLiteral("-wal"));
    const Clock::time_point start = Clock::now();
    run.log->DeleteDeviceAlarms(7);
    const bool written = run.WaitWritten(600000);
    const double ms = MsSince(start);
    const qint64 largest = peak.Stop();
    const long left = CountAlarmRows(run.path, QStringLiteral("devID=7"));
    std::printf("uneven delete, %ld rows, device 7's %ld (2,000 together, the rest one in 40): done in %.0f ms (%s), "
                "%ld left; the log's largest %.1f MB, bound %.1f MB (%.2f of it)\n",
                rows, deviceRows, ms, written ? "done" : "NOT done", left, largest / 1e6,
                CLogDatabase::WriteAheadLogBound() / 1e6, double(largest) / CLogDatabase::WriteAheadLogBound());
    std::fflush(stdout);
    return written && left == 0 && deviceRows > 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    bool ok = true;
    for (int pageSize : {4096, 16384, 65536, 512})
        ok = Flood(pageSize, rows, seconds) && ok;
    ok = UnevenDelete(rows) && ok;
    if (!ok)
        std::printf("FAILED: a figure was not measured\n");
    return ok ? 0 : 1;
}
