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
//     the log's largest size;
//  3. a log another program reads as it opens (so that it stays out of
//     write-ahead mode) and then gives pages of another size (4 KiB or
//     512 bytes to 64 KiB): a flood of rows for <seconds> once write-ahead
//     mode begins, and the log's largest size;
//  4. a device's delete (one row in fifty of <rows>, the search indexes
//     made) that a run left beside the log, kept by its stop or in the
//     journal of a kill, replayed at the next start with pages of 4 and
//     64 KiB: its time and the log's largest size.
//
//   bench_logbound [rows] [seconds]   (default 1000000 10)
//
// It fails when a figure was not measured (no row taken, a delete not done).

#include "data/datamanager.h"
#include "benchlogrows.h"
#include "data/logdatabase.h"
#include "data/logpending.h"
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

// The rows of a flood, one per call as fast as the calls return, for that
// long: rows taken and refused.
void FloodRows(CLogDatabase &log, long first, double seconds, long *taken, long *refused)
{
    const Clock::time_point start = Clock::now();
    while (MsSince(start) < seconds * 1000) {
        for (int i = 0; i < 100; ++i) {
            AlarmPoolRecord r{};
            r.deviceId = 100 + int(*taken % 7);
            r.channel = quint8(*taken % 16);
            r.alarmType = quint8(*taken % 8);
            r.time = kT0 + first + *taken + *refused;
            if (log.InsertAlarm(r))
                ++*taken;
            else
                ++*refused;
        }
    }
}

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
    FloodRows(*run.log, rows, seconds, &taken, &refused);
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

bool PageSizeChanged(int made, int changed, double seconds)
{
    Run run;
    if (!MakeLog(run.path, made, 1000, QStringLiteral("n%50+1"))) {
        std::printf("pages changed: the log could not be made\n");
        return false;
    }
    bool switched = false;
    {
        // Another program's read, held until it closes (its own VACUUM
        // included).
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(run.path);
        QSqlQuery q(other);
        bool ok = other.open() && q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"))
                  && q.exec(QStringLiteral("SELECT count(*) FROM adminalarm")) && q.next();
        q.finish();
        run.log.reset(new CLogDatabase(&run.dm));
        run.log->SetClock([] { return qint64(0); });
        run.log->SetPassInterval(3600000);
        ok = ok && run.log->Open(run.dir.filePath(QStringLiteral("bin"))) && !run.log->InWriteAheadMode();
        ok = ok && q.exec(QStringLiteral("PRAGMA page_size=%1").arg(changed)) && q.exec(QStringLiteral("VACUUM"))
             && q.exec(QStringLiteral("PRAGMA locking_mode=NORMAL")) && q.exec(QStringLiteral("SELECT count(*) FROM adminalarm"));
        q.finish();
        other.close();
        if (ok) {
            run.log->SetPassInterval(10);
            const Clock::time_point start = Clock::now();
            while (!run.log->InWriteAheadMode() && MsSince(start) < 60000)
                QThread::msleep(10);
            switched = run.log->InWriteAheadMode();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    if (!switched) {
        std::printf("pages changed from %d to %d bytes: not in write-ahead mode\n", made, changed);
        return false;
    }
    LogWalPeak peak(run.path + QStringLiteral("-wal"));
    long taken = 0;
    long refused = 0;
    const Clock::time_point start = Clock::now();
    FloodRows(*run.log, 1000, seconds, &taken, &refused);
    const double floodMs = MsSince(start);
    const bool written = run.WaitWritten(120000);
    const qint64 largest = peak.Stop();
    std::printf("pages changed from %d to %d bytes before write-ahead mode: %.0f rows/s taken (%ld, %ld refused), %s; "
                "the log's largest %.1f MB, bound %.1f MB (%.2f of it)\n",
                made, changed, taken * 1000.0 / floodMs, taken, refused, written ? "all written" : "NOT all written",
                largest / 1e6, CLogDatabase::WriteAheadLogBound() / 1e6,
                double(largest) / CLogDatabase::WriteAheadLogBound());
    std::fflush(stdout);
    return written && taken > 0;
}

bool ReplayedDelete(int pageSize, long rows, bool journal)
{
    Run run;
    if (!MakeLog(run.path, pageSize, rows, QStringLiteral("n%50+1")) || run.Open() < 0) {
        std::printf("replayed delete: the log could not be made\n");
        return false;
    }
    run.log.reset();
    const std::vector<LogStatement> kept{{LogStatement::DeleteDevice, QStringLiteral("admin"), {qint64(7)}, false, 1}};
    bool saved = false;
    if (journal) {
        QFile file(LogPendingFile::NewJournalPath(run.path));
        const QByteArray bytes = LogPendingFile::JournalHeader("bench") + LogPendingFile::JournalRecord(kept.front());
        saved = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    } else {
        saved = !LogPendingFile::Save(run.path, kept).isEmpty();
    }
    const long deviceRows = CountAlarmRows(run.path, QStringLiteral("devID=7"));
    LogWalPeak peak(run.path + QStringLiteral("-wal"));
    const Clock::time_point start = Clock::now();
    run.log.reset(new CLogDatabase(&run.dm));
    run.log->SetClock([] { return qint64(0); });
    run.log->SetPassInterval(10);
    const bool opened = saved && run.log->Open(run.dir.filePath(QStringLiteral("bin")));
    const bool written = opened && run.WaitWritten(600000);
    const double ms = MsSince(start);
    const qint64 largest = peak.Stop();
    const long left = CountAlarmRows(run.path, QStringLiteral("devID=7"));
    std::printf("%d-byte pages: a delete of %ld rows of %ld replayed at the start from %s: done in %.0f ms (%s), %ld "
                "left; the log's largest %.1f MB, bound %.1f MB (%.2f of it)\n",
                pageSize, deviceRows, rows, journal ? "a journal" : "a kept file", ms, written ? "done" : "NOT done",
                left, largest / 1e6, CLogDatabase::WriteAheadLogBound() / 1e6,
                double(largest) / CLogDatabase::WriteAheadLogBound());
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
    ok = PageSizeChanged(4096, 65536, seconds) && ok;
    ok = PageSizeChanged(512, 65536, seconds) && ok;
    ok = ReplayedDelete(4096, rows, false) && ok;
    ok = ReplayedDelete(4096, rows, true) && ok;
    ok = ReplayedDelete(65536, rows, false) && ok;
    if (!ok)
        std::printf("FAILED: a figure was not measured\n");
    return ok ? 0 : 1;
}
