// Alarm list figures:
//  1. alarms per second through the list window's insertion slot, with the
//     log on a file and the table holding up to 1,000 rows;
//  2. alarm rows a second into the log, sustained, on a quiet disk and while
//     another process writes the disk;
//  3. a program killed while it writes alarm rows: rows lost, and SQLite's
//     integrity check of the file afterwards;
//  4. 200-row searches of every shape in an alarm log of 1,000,000 rows;
//  5. the write-ahead log's largest size under 60 s of 2,000 rows a second,
//     one row per call as the window inserts them;
//  6. the longest insert and search on a log left in rollback-journal mode
//     by another program reading it as it opened;
//  7. the write-ahead log's largest size while another program holds one
//     read for 120 s beside 2,000 rows a second, one row per call; and
//     while the daily purge deletes 400,000 old rows beside a read begun
//     before it;
//  8. rows accepted and written at 500 rows a second with the disk full
//     for 10 s (every write of SQLite's fails as on a disk without room).
//
//   bench_alarmlist [alarms] [logRows] [insertSeconds]
//   bench_alarmlist --real-disk <folder>: on a small file system of its
//     own (not run by default): full as the log opens, 100 rows a second
//     for 25 s, room back 15 s in; then two spells of 8 s full. The rows
//     accepted and written, and what the user was told.

#include "alarms/alarmnoticewidget.h"
#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/logdatabase.h"
#include "data/storedfile.h"
#include "testdisk.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVariant>

#include <QProcess>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ThreadCpuMs()
{
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

bool Write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

const char kData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"20\" />\n<DeviceInfo>\n"
    "    <Device ID=\"10\" bIp=\"0\" MAC=\"\" DevName=\"Gate\" Adress=\"127.0.0.10\" Port=\"8000\" UserName=\"u\" "
    "PassWord=\"\" TotalChannel=\"16\" DigitChannel=\"0\" AlarmChannel=\"4\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n"
    "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
    "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n    </Org>\n</OrgInfo>\n";
AlarmPoolRecord Row(int device, int channel, int type, qint64 time)
{
    AlarmPoolRecord r = {};
    r.deviceId = device;
    r.channel = quint8(channel);
    r.alarmType = quint8(type);
    r.time = time;
    return r;
}

struct Sustained {
    qint64 taken = 0;
    qint64 refused = 0;
    int waitingAtEnd = 0;
    double rowsPerSecond = 0; // taken rows, until the last of them is written
    double longestMs = 0;     // the longest insert
    double processorMs = 0;   // the inserting thread's own, over the inserts
};

// Inserts through the log for the given seconds, then waits until none of
// them waits any more: a row refused is counted as refused, and the rate is
// of rows written, the queue's drain included.
Sustained SustainedInserts(CLogDatabase &log, double seconds)
{
    Sustained r;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const Clock::time_point start = Clock::now();
    const double cpuStart = ThreadCpuMs();
    qint64 n = 0;
    while (MsSince(start) < seconds * 1000.0) {
        for (int i = 0; i < 50; ++i, ++n) {
            const Clock::time_point one = Clock::now();
            (log.InsertAlarm(Row(10, int(n % 16), 1, now + n / 1000)) ? r.taken : r.refused)++;
            r.longestMs = std::max(r.longestMs, MsSince(one));
        }
    }
    r.processorMs = ThreadCpuMs() - cpuStart;
    r.waitingAtEnd = log.WaitingStatements();
    while (log.WaitingStatements() > 0 && MsSince(start) < seconds * 1000.0 + 60000)
        QThread::msleep(1);
    r.rowsPerSecond = log.WaitingStatements() > 0 ? 0 : r.taken * 1000.0 / MsSince(start);
    return r;
}

void PrintSustained(const char *what, double seconds, const Sustained &r)
{
    std::printf("log inserts, sustained %.0f s%s: %.0f rows/s written (target >= 2000); %lld taken, %lld refused "
                "(target: none); %d waiting at the end of the inserts; longest insert %.2f ms; inserting thread's processor "
                "time %.0f ms\n",
                seconds, what, r.rowsPerSecond, r.taken, r.refused, r.waitingAtEnd, r.longestMs, r.processorMs);
}

// Another process that keeps writing and syncing a file of its own.
class DiskWriter
{
public:
    explicit DiskWriter(const QString &file)
    {
        m_process.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("while :; do dd if=/dev/zero of='%1' bs=1M count=64 conv=fsync status=none; done")
                             .arg(file)});
        m_process.waitForStarted();
    }
    ~DiskWriter()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// The killed writer, a process of its own started from this program (a fork
// of this threaded process could hang in a lock another thread held): it
// inserts rows one by one and counts each committed one in a file page the
// parent reads after the kill.
int WriterProcess(const QString &programFolder, const QString &countFile)
{
    const int fd = open(QFile::encodeName(countFile).constData(), O_RDWR);
    void *page = fd < 0 ? MAP_FAILED : mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED)
        return 3;
    volatile qint64 *committed = static_cast<volatile qint64 *>(page);
    CDataManager data;
    data.m_userName = QStringLiteral("admin");
    CLogDatabase log(&data);
    if (!log.Open(programFolder))
        return 2;
    log.CreateTables();
    // Until the indexes are made an insert may only be queued; the count
    // below is of committed rows.
    while (!log.IndexesReady())
        QThread::msleep(1);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (qint64 n = 0;; ++n) {
        if (log.InsertAlarm(Row(10, int(n % 16), 1, now + n / 1000)))
            *committed = n + 1;
    }
}

// A program folder with an empty User folder beside it, in a temporary
// folder; the log's file path.
QString LogFolder(const QTemporaryDir &dir)
{
    QDir(dir.path()).mkpath(QStringLiteral("bin"));
    QDir(dir.path()).mkpath(QStringLiteral("User"));
    return dir.filePath(QStringLiteral("User/ProcessInfo.db"));
}

// A log of its own for a figure run in a process of its own: admin's
// tables and indexes made.
struct OwnLog {
    QTemporaryDir dir;
    QString path;
    CDataManager data;
    CLogDatabase log{&data};

    bool Open()
    {
        path = LogFolder(dir);
        data.m_userName = QStringLiteral("admin");
        if (!log.Open(dir.filePath(QStringLiteral("bin"))))
            return false;
        log.CreateTables();
        while (!log.IndexesReady())
            QThread::msleep(1);
        return true;
    }
};

// 5. In a process of its own (the log's connection names are the
//    program's): 60 s of 2,000 rows a second, one per call, the
//    write-ahead log's size sampled every few milliseconds.
int SustainedWal()
{
    OwnLog own;
    if (!own.Open())
        return 2;
    CLogDatabase &log = own.log;
    const QString wal = own.path + QStringLiteral("-wal");
    const int seconds = 60;
    const int rate = 2000;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const Clock::time_point start = Clock::now();
    qint64 n = 0;
    qint64 refused = 0;
    qint64 largest = 0;
    double longestMs = 0;
    for (;;) {
        const double ms = MsSince(start);
        if (ms >= seconds * 1000.0)
            break;
        for (const qint64 due = qint64(ms * rate / 1000.0); n < due; ++n) {
            const Clock::time_point one = Clock::now();
            if (!log.InsertAlarm(Row(10, int(n % 16), 1, now + n / rate)))
                ++refused;
            longestMs = std::max(longestMs, MsSince(one));
        }
        largest = std::max(largest, QFileInfo(wal).size());
        QThread::usleep(500);
    }
    while (log.WaitingStatements() > 0 && MsSince(start) < (seconds + 60) * 1000.0) {
        largest = std::max(largest, QFileInfo(wal).size());
        QThread::msleep(1);
    }
    std::printf("sustained 60 s at 2000 rows/s, a row a call: largest write-ahead log %.1f MB\n", largest / 1e6);
    std::printf("  (%lld rows, %lld refused, %d still waiting, longest insert %.2f ms)\n", n, refused,
                log.WaitingStatements(), longestMs);
    return refused == 0 && log.WaitingStatements() == 0 ? 0 : 1;
}

// Another program that reads the log: a read transaction held from before
// the log opens until ms have passed.
int Reader(const QString &dbPath, int ms)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(dbPath);
        QSqlQuery q(db);
        if (!db.open() || !q.exec(QStringLiteral("BEGIN")) || !q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))
            || !q.next())
            return 2;
        std::printf("reading\n");
        std::fflush(stdout);
        QThread::msleep(ms);
        q.exec(QStringLiteral("COMMIT"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return 0;
}

// 6. In a process of its own: a log file in rollback-journal mode, another
//    program reading it as the log opens (and for 5 s after), then 200 rows
//    a second for 20 s with a search every 250 ms.
int RollbackJournal()
{
    QTemporaryDir dir;
    const QString path = LogFolder(dir);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (!db.open() || !q.exec(QStringLiteral("CREATE TABLE \"adminalarm\"(id INTEGER PRIMARY KEY AUTOINCREMENT, devID "
                                                 "INTEGER NOT NULL, channelNo INTEGER NOT NULL, alarmType INTEGER NOT "
                                                 "NULL, receiveTime datetime)")))
            return 2;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
    QProcess reader;
    reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--reader"), path, QStringLiteral("5000")});
    if (!reader.waitForReadyRead(30000))
        return 3;
    CDataManager data;
    data.m_userName = QStringLiteral("admin");
    CLogDatabase log(&data);
    if (!log.Open(dir.filePath(QStringLiteral("bin"))))
        return 2;
    const bool rollback = !log.InWriteAheadMode();
    log.CreateTables();
    const int seconds = 20;
    const int rate = 200;
    const qint64 base = QDateTime::currentSecsSinceEpoch() - 100000;
    std::vector<AlarmPoolRecord> out(size_t(seconds * rate + 100));
    const Clock::time_point start = Clock::now();
    qint64 n = 0;
    qint64 refused = 0;
    int searches = 0;
    int wrong = 0;
    double longestInsert = 0;
    double longestSearch = 0;
    double nextSearch = 0;
    for (;;) {
        const double ms = MsSince(start);
        if (ms >= seconds * 1000.0)
            break;
        for (const qint64 due = qint64(ms * rate / 1000.0); n < due; ++n) {
            const Clock::time_point one = Clock::now();
            if (!log.InsertAlarm(Row(10, int(n % 16), 1, base + n)))
                ++refused;
            longestInsert = std::max(longestInsert, MsSince(one));
        }
        if (ms >= nextSearch) {
            nextSearch += 250;
            AlarmLogQuery query;
            query.deviceId = 10;
            query.alarmType = 1;
            query.start = base;
            query.end = base + n;
            query.limit = int(out.size());
            const Clock::time_point one = Clock::now();
            const int found = log.SearchAlarms(query, out.data());
            longestSearch = std::max(longestSearch, MsSince(one));
            ++searches;
            if (found != n - refused)
                ++wrong;
        }
        QThread::usleep(500);
    }
    const Clock::time_point drain = Clock::now();
    while (log.WaitingStatements() > 0 && MsSince(drain) < 60000)
        QThread::msleep(1);
    reader.waitForFinished();
    std::printf("rollback-journal log, another program reading at the open, 200 rows/s for 20 s: longest insert %.1f "
                "ms, longest search %.1f ms\n",
                longestInsert, longestSearch);
    std::printf("  (%s at the open, write-ahead mode at the end: %s; %lld rows, %lld refused, %d searches, %d wrong, "
                "%d still waiting)\n",
                rollback ? "rollback journal" : "ALREADY write-ahead", log.InWriteAheadMode() ? "yes" : "no", n, refused,
                searches, wrong, log.WaitingStatements());
    return rollback && refused == 0 && wrong == 0 && log.WaitingStatements() == 0 ? 0 : 1;
}

// Runs one of the figures above in a process of its own and prints its lines.
bool RunChild(const QString &mode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {mode});
    child.waitForFinished(-1);
    std::printf("%s", child.readAllStandardOutput().constData());
    std::fflush(stdout);
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// The next start after the kill: rows the killed writer accepted but left
// waiting (in the journal beside the log) are written by it.
int NextStart(const QString &programFolder)
{
    CDataManager data;
    data.m_userName = QStringLiteral("admin");
    CLogDatabase log(&data);
    if (!log.Open(programFolder))
        return 2;
    log.CreateTables();
    const Clock::time_point start = Clock::now();
    while ((log.WaitingStatements() > 0 || !log.IndexesReady()) && MsSince(start) < 60000)
        QThread::msleep(1);
    return log.WaitingStatements() == 0 ? 0 : 1;
}

qint64 CountAndCheck(const QString &dbPath, QString *integrity)
{
    qint64 rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-check"));
        db.setDatabaseName(dbPath);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                *integrity = q.value(0).toString();
            if (q.exec(QStringLiteral("SELECT count(*) FROM \"adminalarm\"")) && q.next())
                rows = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-check"));
    return rows;
}

// Inserts at the rate for the seconds, a row per call, calling sample
// between; the rows refused.
qint64 PacedInserts(CLogDatabase &log, int rate, double seconds, qint64 base, qint64 *n,
                    const std::function<void(double ms)> &sample)
{
    qint64 refused = 0;
    const Clock::time_point start = Clock::now();
    for (;;) {
        const double ms = MsSince(start);
        if (ms >= seconds * 1000.0)
            break;
        for (const qint64 due = qint64(ms * rate / 1000.0); *n - base < due; ++*n) {
            if (!log.InsertAlarm(Row(10, int(*n % 16), 1, QDateTime::currentSecsSinceEpoch())))
                ++refused;
        }
        sample(ms);
        QThread::usleep(500);
    }
    return refused;
}

// 7. In a process of its own: another program holds one read of the log
//    for 120 s while 2,000 rows a second come, one per call; then it goes
//    and what waits is written.
int ReaderBesideRows()
{
    OwnLog own;
    if (!own.Open())
        return 2;
    CLogDatabase &log = own.log;
    const QString path = own.path;
    const QString wal = path + QStringLiteral("-wal");
    const int seconds = 120;
    QProcess reader;
    reader.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--reader"), path, QString::number(seconds * 1000)});
    if (!reader.waitForReadyRead(30000))
        return 3;
    qint64 largest = 0;
    qint64 n = 0;
    const qint64 refused =
        PacedInserts(log, 2000, seconds, 0, &n, [&](double) { largest = std::max(largest, QFileInfo(wal).size()); });
    const int waitingAtEnd = log.WaitingStatements();
    reader.waitForFinished();
    const Clock::time_point drain = Clock::now();
    while (log.WaitingStatements() > 0 && MsSince(drain) < 60000) {
        largest = std::max(largest, QFileInfo(wal).size());
        QThread::msleep(1);
    }
    log.StopPurgeThread();
    log.Close();
    QString integrity;
    const qint64 written = CountAndCheck(path, &integrity);
    std::printf("a reader holding one read 120 s, 2000 rows/s a row a call: largest write-ahead log %.1f MB\n",
                largest / 1e6);
    std::printf("  (bound %.1f MB; %lld rows, %lld refused, %d waiting as the reader left, %lld written, %s)\n",
                CLogDatabase::WriteAheadLogBound() / 1e6, n, refused, waitingAtEnd, written, qPrintable(integrity));
    return largest <= CLogDatabase::WriteAheadLogBound() + 4096 * 16 && written == n - refused && n > 0 ? 0 : 1;
}

// 7, the purge. In a process of its own: a log of 400,000 rows older than
//    the retention; another program begins a read, holds it 20 s, and the
//    daily purge comes meanwhile. It goes as far as the write-ahead log's
//    bound lets it, and on once the reader has gone.
int PurgeBesideReader()
{
    const qint64 kRows = 400000;
    const int kReadMs = 20000;
    QTemporaryDir dir;
    const QString path = LogFolder(dir);
    const QString wal = path + QStringLiteral("-wal");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        db.setDatabaseName(path);
        // The log's own tables, with rows of 50 devices four a second from
        // 40 days back.
        if (!db.open())
            return 2;
        QSqlQuery make(db);
        if (!make.exec(QStringLiteral("CREATE TABLE \"adminalarm\"(id INTEGER PRIMARY KEY AUTOINCREMENT, devID INTEGER "
                                      "NOT NULL, channelNo INTEGER NOT NULL, alarmType INTEGER NOT NULL, receiveTime "
                                      "datetime)"))
            || !make.exec(QStringLiteral("CREATE TABLE \"adminoperater\"(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "receiveTime datetime, description VARCHAR(256) NOT NULL)")))
            return 2;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM c WHERE n<?) "
                                 "INSERT INTO \"adminalarm\"(devID,channelNo,alarmType,receiveTime) SELECT 10+n%50, n%16, "
                                 "1, strftime('%Y-%m-%d %H:%M:%S', ?+n/4, 'unixepoch', 'localtime') FROM c"));
        q.addBindValue(kRows - 1);
        q.addBindValue(now - 40 * 86400);
        if (!q.exec())
            return 2;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
    CDataManager data;
    data.m_userName = QStringLiteral("admin");
    CLogDatabase log(&data);
    // Not due until the reader reads.
    log.SetClock([] { return qint64(0); });
    if (!log.Open(dir.filePath(QStringLiteral("bin"))))
        return 2;
    log.CreateTables();
    const Clock::time_point made = Clock::now();
    while (!log.IndexesReady() && MsSince(made) < 300000)
        QThread::msleep(10);
    // The write-ahead log empty as the reader begins.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("emptier"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        for (int tries = 0; db.open() && tries < 100 && QFileInfo(wal).size() > 0; ++tries) {
            q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            QThread::msleep(50);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("emptier"));
    const qint64 walAtStart = QFileInfo(wal).size();
    QProcess reader;
    reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--reader"), path, QString::number(kReadMs)});
    if (!log.IndexesReady() || !reader.waitForReadyRead(30000))
        return 3;
    log.SetPassInterval(10);
    log.SetClock([now] { return now; });
    const Clock::time_point start = Clock::now();
    qint64 largest = 0;
    double doneMs = -1;
    while (MsSince(start) < 180000) {
        largest = std::max(largest, QFileInfo(wal).size());
        if (log.LastPurgeTime() == now) {
            doneMs = MsSince(start);
            break;
        }
        QThread::msleep(1);
    }
    reader.waitForFinished();
    log.StopPurgeThread();
    log.Close();
    qint64 left = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-check"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (db.open() && q.exec(QStringLiteral("SELECT count(*) FROM \"adminalarm\"")) && q.next())
            left = q.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-check"));
    std::printf("daily purge of %lld rows beside a reader: largest write-ahead log %.1f MB\n", kRows, largest / 1e6);
    std::printf("  (bound %.1f MB; %.1f MB as the reader began; reader held %d s; purge done after %.1f s; %lld rows "
                "left)\n",
                CLogDatabase::WriteAheadLogBound() / 1e6, walAtStart / 1e6, kReadMs / 1000, doneMs / 1000, left);
    return largest <= CLogDatabase::WriteAheadLogBound() + 4096 * 16 && doneMs >= 0 && left == 0 ? 0 : 1;
}

// 8. In a process of its own: 500 rows a second for 20 s, every write of
//    SQLite's failing as on a full disk from the 5th to the 15th second;
//    then what waits is written.
int DiskFull()
{
    if (!TestDisk::Install())
        return 2;
    OwnLog own;
    if (!own.Open())
        return 2;
    CLogDatabase &log = own.log;
    const QString path = own.path;
    qint64 n = 0;
    int waitingAtMost = 0;
    const qint64 refused = PacedInserts(log, 500, 20, 0, &n, [&](double ms) {
        TestDisk::Full() = ms >= 5000 && ms < 15000;
        waitingAtMost = std::max(waitingAtMost, log.WaitingStatements());
    });
    TestDisk::Full() = false;
    const Clock::time_point drain = Clock::now();
    while (log.WaitingStatements() > 0 && MsSince(drain) < 60000)
        QThread::msleep(1);
    log.StopPurgeThread();
    log.Close();
    QString integrity;
    const qint64 written = CountAndCheck(path, &integrity);
    std::printf("disk full for 10 s at 500 rows/s: accepted %lld, written %lld\n", n - refused, written);
    std::printf("  (%lld rows, %lld refused, at most %d waiting, %s)\n", n, refused, waitingAtMost,
                qPrintable(integrity));
    return refused == 0 && written == n && n > 0 ? 0 : 1;
}

// Fills the file system of the folder with a file of its own until no byte
// more goes; false when nothing could be written at all.
bool FillDisk(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray block(64 * 1024, 'x');
    for (int size = block.size(); size > 0; size /= 2) {
        while (f.write(block.constData(), size) == size && f.flush()) {
        }
    }
    f.close();
    return QFileInfo(file).size() > 0;
}

// --real-disk: see the top of the file. The program folder is <folder>/bin,
// its User folder <folder>/User, on the file system to fill.
int RealDisk(const QString &folder)
{
    QDir(folder).mkpath(QStringLiteral("bin"));
    QDir(folder).mkpath(QStringLiteral("User"));
    const QString filler = QDir(folder).filePath(QStringLiteral("filler"));
    std::mutex toldMutex;
    QStringList told;
    const auto tell = [&](const std::string &key) {
        std::lock_guard<std::mutex> lock(toldMutex);
        told << QStringLiteral("%1 s: %2")
                    .arg(QDateTime::currentMSecsSinceEpoch() / 1000.0, 0, 'f', 1)
                    .arg(QString::fromStdString(key));
    };
    SetStoredFileWarning([&](const std::string &key, const std::string &) { tell(key); });
    SetStoredFileStateWarning([&](const std::string &key, const std::string &, const StoredFileStateNotice &state) {
        tell(key);
        if (state.shown)
            state.shown();
    });
    if (!FillDisk(filler))
        return 2;
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    CDataManager data;
    data.m_userName = QStringLiteral("admin");
    CLogDatabase log(&data);
    log.Open(QDir(folder).filePath(QStringLiteral("bin")));
    log.CreateTables();
    qint64 n = 0;
    qint64 refused = 0;
    // Full from the start to 15 s, and from 30 to 38 s and 45 to 53 s.
    const auto fullAt = [](double s) { return s < 15 || (s >= 30 && s < 38) || (s >= 45 && s < 53); };
    bool full = true;
    refused += PacedInserts(log, 100, 60, 0, &n, [&](double ms) {
        const bool want = fullAt(ms / 1000.0);
        if (want != full) {
            full = want;
            if (full)
                FillDisk(filler);
            else
                QFile::remove(filler);
        }
    });
    QFile::remove(filler);
    const Clock::time_point drain = Clock::now();
    while (log.WaitingStatements() > 0 && MsSince(drain) < 60000)
        QThread::msleep(10);
    log.StopPurgeThread();
    log.Close();
    QString integrity;
    const qint64 written = CountAndCheck(QDir(folder).filePath(QStringLiteral("User/ProcessInfo.db")), &integrity);
    SetStoredFileStateWarning(nullptr);
    SetStoredFileWarning(nullptr);
    std::printf("a real full disk (from the start to 15 s, 30-38 s, 45-53 s) at 100 rows/s: accepted %lld, written "
                "%lld (%s)\n",
                n - refused, written, qPrintable(integrity));
    std::printf("  told (seconds since 1970; the log opened at %.1f s):\n", t0 / 1000.0);
    for (const QString &line : told)
        std::printf("    %s\n", qPrintable(line));
    return refused == 0 && written == n && n > 0 ? 0 : 1;
}

void PrintMachine()
{
    struct utsname u = {};
    uname(&u);
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("machine: %s %s, %d CPUs, load %.2f %.2f %.2f\n", u.sysname, u.machine, QThread::idealThreadCount(),
                load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--kill-writer") == 0) {
        QCoreApplication app(argc, argv);
        return WriterProcess(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 3 && qstrcmp(argv[1], "--next-start") == 0) {
        QCoreApplication app(argc, argv);
        return NextStart(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && qstrcmp(argv[1], "--reader") == 0) {
        QCoreApplication app(argc, argv);
        return Reader(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    if (argc == 2 && (qstrcmp(argv[1], "--reader-beside-rows") == 0 || qstrcmp(argv[1], "--disk-full") == 0)) {
        QCoreApplication app(argc, argv);
        if (qstrcmp(argv[1], "--disk-full") == 0)
            return DiskFull();
        const int rows = ReaderBesideRows();
        const int purge = PurgeBesideReader();
        return rows != 0 ? rows : purge;
    }
    if (argc == 3 && qstrcmp(argv[1], "--real-disk") == 0) {
        QCoreApplication app(argc, argv);
        return RealDisk(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 2 && (qstrcmp(argv[1], "--sustained-wal") == 0 || qstrcmp(argv[1], "--rollback-journal") == 0)) {
        QCoreApplication app(argc, argv);
        return qstrcmp(argv[1], "--sustained-wal") == 0 ? SustainedWal() : RollbackJournal();
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORV3_TIPS_AUTOCLOSE", "1");
    QApplication app(argc, argv);
    const int alarms = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int logRows = argc > 2 ? std::atoi(argv[2]) : 1000000;
    const double insertSeconds = argc > 3 ? std::atof(argv[3]) : 5.0;
    bool failed = false;
    PrintMachine();

    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    Write(dir.filePath(QStringLiteral("User/admin/data.xml")), kData);
    Write(dir.filePath(QStringLiteral("User/Config.ini")), "[Basic]\nLanguage=English\n");
    CAppContext::SetProgramFolder(bin);
    CAppContext::GetInstance();
    CDataManager *data = CDataManager::GetInstance();
    data->SetProgramFolder(bin);
    data->m_userName = QStringLiteral("admin");
    data->m_userFolder = dir.filePath(QStringLiteral("User/admin"));
    data->LoadAll();

    // 1. Live insertion: motion alarms shown in category 0.
    {
        CAlarmNoticeWidget window;
        CAppContext *context = CAppContext::GetInstance();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        std::vector<int> ids;
        ids.reserve(size_t(alarms));
        for (int i = 0; i < alarms; ++i) {
            AlarmPoolRecord *r = context->NewAlarmRecord();
            r->deviceId = 10;
            r->channel = quint8(i % 16);
            r->alarmType = 1;
            r->alarmFlag = 1;
            r->handled = 0;
            r->time = now;
            ids.push_back(r->id);
        }
        const Clock::time_point start = Clock::now();
        int maxRows = 0;
        for (int id : ids) {
            window.slot_InsertOneAlarmToTalbe(id);
            maxRows = qMax(maxRows, window.Table()->rowCount());
        }
        const double ms = MsSince(start);
        window.WaitForPurge();
        std::printf("live insertion: %d alarms in %.1f ms = %.0f alarms/s (target >= 200); rows at most %d, at end %d\n",
                    alarms, ms, alarms * 1000.0 / ms, maxRows, window.Table()->rowCount());
    }

    // 2. The log's own share, sustained: quiet, then with another process
    //    writing the disk.
    {
        const Sustained quiet = SustainedInserts(data->m_logDb, insertSeconds);
        PrintSustained("", insertSeconds, quiet);
        Sustained loaded;
        {
            DiskWriter writer(dir.filePath(QStringLiteral("ballast")));
            QThread::msleep(500);
            loaded = SustainedInserts(data->m_logDb, insertSeconds);
            PrintSustained(" while another process writes the disk", insertSeconds, loaded);
        }
        QFile::remove(dir.filePath(QStringLiteral("ballast")));
        if (quiet.rowsPerSecond <= 0 || loaded.rowsPerSecond <= 0) {
            std::printf("FAILED: the sustained inserts measured nothing (rows still waiting or none taken)\n");
            failed = true;
        }
    }

    // 3. Kill -9 while writing, five times, each into a log of its own; the
    //    kill comes 0.3-1 s after the writer's first committed row.
    {
        std::mt19937 random(12345);
        for (int round = 1; round <= 5; ++round) {
            QTemporaryDir killDir;
            QDir(killDir.path()).mkpath(QStringLiteral("bin"));
            QDir(killDir.path()).mkpath(QStringLiteral("User"));
            const QString countFile = killDir.filePath(QStringLiteral("committed"));
            {
                QFile f(countFile);
                f.open(QIODevice::WriteOnly);
                f.resize(4096);
            }
            const int fd = open(QFile::encodeName(countFile).constData(), O_RDWR);
            void *shared = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            close(fd);
            if (shared == MAP_FAILED) {
                std::printf("kill -9 %d: no shared page\n", round);
                continue;
            }
            volatile qint64 *committed = static_cast<volatile qint64 *>(shared);
            QProcess writer;
            const Clock::time_point started = Clock::now();
            writer.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--kill-writer"), killDir.filePath(QStringLiteral("bin")), countFile});
            writer.waitForStarted();
            while (*committed == 0 && writer.state() == QProcess::Running && MsSince(started) < 60000)
                QThread::msleep(1);
            const double firstRowMs = MsSince(started);
            QThread::msleep(300 + random() % 700);
            writer.kill();
            writer.waitForFinished();
            const qint64 written = *committed;
            munmap(shared, 4096);
            QString integrity;
            const QString dbPath = killDir.filePath(QStringLiteral("User/ProcessInfo.db"));
            const qint64 rows = CountAndCheck(dbPath, &integrity);
            // Rows accepted while the write-ahead log was past its bound
            // waited in the journal: the next start writes them.
            QProcess next;
            next.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--next-start"), killDir.filePath(QStringLiteral("bin"))});
            next.waitForFinished(120000);
            QString integrityAfter;
            const qint64 after = CountAndCheck(dbPath, &integrityAfter);
            // The writer counts a row once its insert has returned, so the
            // file may hold one row more than counted, never one less.
            std::printf("kill -9 %d: first row committed %.0f ms after the start; %lld rows committed, %lld in the "
                        "file after the kill, %lld after the next start (lost %lld), integrity_check: %s\n",
                        round, firstRowMs, written, rows, after, qMax<qint64>(0, written - after), qPrintable(integrity));
        }
    }

    // 4. Search: fill admin's alarm log in one transaction (device 10 on 16
    //    channels, one row a second; every 10,000th row is device 11's),
    //    then time 200-row searches of every shape.
    {
        const QString path = data->m_logDb.DatabasePath();
        // The rows of the inserts above are all written before the fill
        // replaces them.
        while (data->m_logDb.WaitingStatements() > 0)
            QThread::msleep(10);
        const qint64 base = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
            db.setDatabaseName(path);
            db.open();
            QSqlQuery q(db);
            q.exec(QStringLiteral("DELETE FROM \"adminalarm\""));
            const Clock::time_point fill = Clock::now();
            db.transaction();
            q.prepare(QStringLiteral("INSERT INTO \"adminalarm\"(devID,channelNo,alarmType,receiveTime)VALUES(?,?,?,?)"));
            for (int i = 0; i < logRows; ++i) {
                q.addBindValue(i % 10000 == 5000 ? 11 : 10);
                q.addBindValue(i % 16);
                q.addBindValue(i % 8);
                q.addBindValue(CLogDatabase::TimeText(base + i));
                q.exec();
            }
            db.commit();
            std::printf("log filled: %d rows in %.0f ms\n", logRows, MsSince(fill));
            // Into the database file, as the purge thread's checkpoints leave
            // a log that has been written for a while; the searches then do
            // not share the machine with this one.
            q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            q.clear();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));

        struct Case {
            const char *name;
            int device;
            int channel;
            int type;
            double at;    // start, as a share of the log's span
            qint64 span;  // seconds; 0: to the log's end
        };
        // The rows a search of the filled log must find (at most 200),
        // counted from how the fill made them.
        const auto expected = [&](int device, int channel, int type, qint64 start, qint64 end) {
            int n = 0;
            for (int i = int(std::max<qint64>(0, start - base)); i < logRows && base + i < end && n < 200; ++i) {
                const int rowDevice = i % 10000 == 5000 ? 11 : 10;
                const bool deviceWide = type == 4 || type == 5 || type == 7;
                if (i % 8 == type && (device == 0 || rowDevice == device)
                    && (channel == -1 || deviceWide || i % 16 == channel))
                    ++n;
            }
            return n;
        };
        const qint64 day = 24 * 3600;
        const Case cases[] = {
            {"dense, 1 day at 10%", 10, -1, 1, 0.1, day},
            {"dense, 1 day at 50%", 10, -1, 1, 0.5, day},
            {"dense, 1 day at 90%", 10, -1, 1, 0.9, day},
            {"dense, 1 day, channel 1", 10, 1, 1, 0.5, day},
            {"dense, 1 day, every device", 0, -1, 1, 0.5, day},
            {"few matches, 1 day (device 11)", 11, -1, 0, 0.5, day},
            {"few matches, whole log (device 11)", 11, -1, 0, 0.0, 0},
            {"no match, 1 hour (device 11)", 11, -1, 0, 0.5, 3600},
            {"no match, 1 day, channel 2 of type 1", 10, 2, 1, 0.5, day},
            {"no match, whole log, device 12", 12, -1, 1, 0.0, 0},
            {"no match, whole log, type 9, every device", 0, -1, 9, 0.0, 0},
            {"dense, whole log (device 10)", 10, -1, 1, 0.0, 0},
            {"dense, whole log, every device", 0, -1, 2, 0.0, 0},
        };
        std::vector<AlarmPoolRecord> out(200);
        {
            // The first read of the filled log loads its pages from the file
            // (another connection wrote them); printed on its own so that the
            // shapes below compare alike.
            AlarmLogQuery query;
            query.deviceId = 10;
            query.alarmType = 3;
            query.start = base;
            query.end = base + 3600;
            query.limit = 200;
            const Clock::time_point start = Clock::now();
            const int found = data->m_logDb.SearchAlarms(query, out.data());
            const int want = expected(10, -1, 3, query.start, query.end);
            std::printf("search, first after the fill (1 hour, type 3): %d rows in %.2f ms%s\n", found, MsSince(start),
                        found == want ? "" : " WRONG");
            failed = failed || found != want;
        }
        for (const Case &c : cases) {
            AlarmLogQuery query;
            query.deviceId = c.device;
            query.channel = c.channel;
            query.alarmType = c.type;
            query.start = base + qint64(logRows * c.at);
            query.end = c.span ? query.start + c.span : base + logRows;
            query.limit = 200;
            double ms[3] = {};
            double cpu[3] = {};
            int found = 0;
            for (int i = 0; i < 3; ++i) {
                const double cpuStart = ThreadCpuMs();
                const Clock::time_point start = Clock::now();
                found = data->m_logDb.SearchAlarms(query, out.data());
                ms[i] = MsSince(start);
                cpu[i] = ThreadCpuMs() - cpuStart;
            }
            // The processor time beside the wall time tells a search's own
            // cost from a wait for a processor on a loaded machine.
            const int want = expected(c.device, c.channel, c.type, query.start, query.end);
            std::printf("search, %s: %d rows (%d in the log) in %.2f / %.2f / %.2f ms (target < 20 ms; processor %.2f "
                        "/ %.2f / %.2f ms)%s\n",
                        c.name, found, want, ms[0], ms[1], ms[2], cpu[0], cpu[1], cpu[2], found == want ? "" : " WRONG");
            failed = failed || found != want;
        }
    }
    CDataManager::ReleaseInstance();

    // 5 and 6, each in a process of its own.
    if (!RunChild(QStringLiteral("--sustained-wal"))) {
        std::printf("FAILED: rows refused or left waiting under the sustained inserts\n");
        failed = true;
    }
    if (!RunChild(QStringLiteral("--rollback-journal"))) {
        std::printf("FAILED: the rollback-journal log refused rows, found wrong rows or did not start in that mode\n");
        failed = true;
    }
    // 7 and 8, likewise.
    if (!RunChild(QStringLiteral("--reader-beside-rows"))) {
        std::printf("FAILED: beside the reader the write-ahead log passed its bound, rows were lost or the purge "
                    "did not end\n");
        failed = true;
    }
    if (!RunChild(QStringLiteral("--disk-full"))) {
        std::printf("FAILED: rows were refused or lost while the disk was full\n");
        failed = true;
    }
    if (failed)
        std::printf("FAILED: a figure above measured nothing or the wrong rows\n");
    return failed ? 1 : 0;
}
