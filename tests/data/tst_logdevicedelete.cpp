// Deleting a device's rows from a long log: the window's thread keeps
// turning its event loop while the rows go.
//
// What the check measures is the program, not the machine: a window's
// thread that ran the delete (or waited for it) stands still for most of
// the delete's time, however fast or loaded the machine, while one that
// does not stands still only as long as the machine keeps any thread from
// running. So its longest pause is held against the delete's own time and
// against the longest pause of an empty loop turning beside it, both
// measured in the same run.
#include "data/datamanager.h"
#include "data/logdatabase.h"
#include "../statewait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "../statewait.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const qint64 kT0 = 1700000000;
const int kRows = 1000000;

// The log of a user with rows one per second from kT0 (device n%50+1
// unless given, channel n%16, type n%8), written in one transaction with
// pages of that size.
bool MakeLog(const QString &path, int rows, int pageSize = 4096, const QString &device = QStringLiteral("n%50+1"))
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString &statement :
             {QStringLiteral("PRAGMA page_size=%1").arg(pageSize),
              QStringLiteral("CREATE TABLE adminalarm(id INTEGER PRIMARY KEY AUTOINCREMENT, devID INTEGER NOT NULL, "
                             "channelNo INTEGER NOT NULL, alarmType INTEGER NOT NULL, receiveTime datetime)"),
              QStringLiteral("CREATE TABLE adminoperater(id INTEGER PRIMARY KEY AUTOINCREMENT, receiveTime datetime, "
                             "description VARCHAR(256) NOT NULL)"),
              QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM c WHERE n<%1) "
                             "INSERT INTO adminalarm(devID,channelNo,alarmType,receiveTime) SELECT %3, n%16, n%8, "
                             "strftime('%Y-%m-%d %H:%M:%S', n+%2, 'unixepoch', 'localtime') FROM c")
                  .arg(rows - 1)
                  .arg(kT0)
                  .arg(device)})
            ok = ok && q.exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return ok;
}

int CountRows(const QString &path, const QString &where)
{
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (db.open() && q.exec(QStringLiteral("SELECT count(*) FROM adminalarm WHERE ") + where) && q.next())
            n = q.value(0).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return n;
}

// A thread of its own that only sleeps 10 ms a turn: the longest time a
// turn of it took past its sleep is how long the machine kept a thread
// that asked for nothing from running.
class EmptyLoop
{
public:
    EmptyLoop()
        : m_thread([this] {
            using Clock = std::chrono::steady_clock;
            auto last = Clock::now();
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const auto now = Clock::now();
                const qint64 late = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count() - 10;
                m_longest = qMax<qint64>(m_longest, late);
                last = now;
            }
        })
    {
    }
    qint64 Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_longest;
    }
    ~EmptyLoop() { Stop(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_longest{0};
    std::thread m_thread;
};

} // namespace

class TestLogDeviceDelete : public QObject
{
    Q_OBJECT

private slots:
    // The delete is asked on the window's thread; a timer there measures
    // the longest time its loop did not turn until the rows are gone.
    void deviceDeleteKeepsTheLoopTurning()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("User")));
        const QString path = dir.filePath(QStringLiteral("User/ProcessInfo.db"));
        QVERIFY(MakeLog(path, kRows));

        CDataManager dm;
        dm.m_userName = QStringLiteral("admin");
        CLogDatabase log(&dm);
        log.SetClock([] { return qint64(0); });
        QVERIFY(log.Open(dir.filePath(QStringLiteral("bin"))));
        log.CreateTables();
        QTRY_VERIFY_WITH_TIMEOUT(log.IndexesReady(), 120000);
        QCOMPARE(CountRows(path, QStringLiteral("devID=7")), kRows / 50);

        QElapsedTimer sinceTick;
        qint64 longest = 0;
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            longest = qMax(longest, sinceTick.restart());
            // Alarms of other devices keep coming meanwhile.
            if (++ticks % 10 == 0) {
                AlarmPoolRecord r{};
                r.deviceId = 3;
                r.alarmType = 1;
                r.time = kT0 + kRows + ticks;
                log.InsertAlarm(r);
            }
        });
        EmptyLoop empty;
        sinceTick.start();
        timer.start();
        QElapsedTimer took;
        took.start();
        QVERIFY(log.DeleteDeviceAlarms(7));
        longest = qMax(longest, sinceTick.elapsed());
        QTRY_COMPARE_WITH_TIMEOUT(CountRows(path, QStringLiteral("devID=7")), 0, 120000);
        WAIT_COMPARE(log.WaitingStatements(), 0);
        timer.stop();
        const qint64 deleteMs = took.elapsed();
        const qint64 machine = empty.Stop();
        qInfo("delete of %d rows done in %lld ms; the loop's longest pause %lld ms, an empty loop's beside it %lld ms",
              kRows / 50, deleteMs, longest, machine);
        // On a quiet machine a pause of 200 ms is already one no user
        // should see; on a loaded one, the machine's own pauses add.
        const qint64 allowed = qMax(200 + machine, deleteMs / 2);
        QVERIFY2(longest < allowed, qPrintable(QStringLiteral("the loop stood %1 ms (the delete took %2 ms, an empty "
                                                              "loop's longest pause was %3 ms)")
                                                   .arg(longest)
                                                   .arg(deleteMs)
                                                   .arg(machine)));
        QCOMPARE(CountRows(path, QStringLiteral("devID=3")), kRows / 50 + ticks / 10);
        QCOMPARE(CountRows(path, QStringLiteral("1")), kRows - kRows / 50 + ticks / 10);
    }

    // On a log without the device's index (the log makes its indexes once
    // a user logs in; a delete may come first), with small pieces (64 KiB
    // pages: few rows fit the log's bound): each piece goes on where the
    // last one ended, so the pieces together visit the table's rows about
    // once, as the one piece of a delete of a device without rows does.
    // Pieces that looked for their rows from the table's start would visit
    // again all that the pieces before them emptied: about half the
    // pieces' count times as much.
    void deleteInPiecesVisitsTheTableOnce()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("User")));
        const QString path = dir.filePath(QStringLiteral("User/ProcessInfo.db"));
        const int rows = 100000;
        QVERIFY(MakeLog(path, rows, 65536, QStringLiteral("CASE WHEN n%10=0 THEN 7 ELSE n%50+8 END")));

        CDataManager dm;
        dm.m_userName = QStringLiteral("admin");
        CLogDatabase log(&dm);
        log.SetClock([] { return qint64(0); });
        QVERIFY(log.Open(dir.filePath(QStringLiteral("bin"))));
        QVERIFY(log.DeleteDeviceAlarms(99));
        WAIT_COMPARE(log.WaitingStatements(), 0);
        const CLogDatabase::DeleteReads whole = log.LastDeleteReads();
        QCOMPARE(whole.pieces, 1);
        QVERIFY(whole.steps >= rows);

        QVERIFY(log.DeleteDeviceAlarms(7));
        WAIT_COMPARE(log.WaitingStatements(), 0);
        QCOMPARE(CountRows(path, QStringLiteral("devID=7")), 0);
        QCOMPARE(CountRows(path, QStringLiteral("1")), rows - rows / 10);
        const CLogDatabase::DeleteReads pieces = log.LastDeleteReads();
        qInfo("the device's %d rows deleted in %d pieces: %lld steps, a read of the whole table %lld (%.1f times)",
              rows / 10, pieces.pieces, pieces.steps, whole.steps, double(pieces.steps) / whole.steps);
        // Only with many pieces does reading again show.
        QVERIFY2(pieces.pieces >= 16, qPrintable(QString::number(pieces.pieces)));
        QVERIFY2(pieces.steps <= 6 * whole.steps,
                 qPrintable(QStringLiteral("%1 pieces took %2 steps, a read of the whole table %3")
                                .arg(pieces.pieces)
                                .arg(pieces.steps)
                                .arg(whole.steps)));
    }
};

QTEST_GUILESS_MAIN(TestLogDeviceDelete)
#include "tst_logdevicedelete.moc"
