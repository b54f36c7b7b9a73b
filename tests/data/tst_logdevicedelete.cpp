// Deleting a device's rows from a long log: the window's thread keeps
// turning its event loop while the rows go.
#include "data/datamanager.h"
#include "data/logdatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const qint64 kT0 = 1700000000;
const int kRows = 1000000;

// The log of a user with rows one per second from kT0 (device n%50+1,
// channel n%16, type n%8), written in one transaction.
bool MakeLog(const QString &path, int rows)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString &statement :
             {QStringLiteral("CREATE TABLE adminalarm(id INTEGER PRIMARY KEY AUTOINCREMENT, devID INTEGER NOT NULL, "
                             "channelNo INTEGER NOT NULL, alarmType INTEGER NOT NULL, receiveTime datetime)"),
              QStringLiteral("CREATE TABLE adminoperater(id INTEGER PRIMARY KEY AUTOINCREMENT, receiveTime datetime, "
                             "description VARCHAR(256) NOT NULL)"),
              QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM c WHERE n<%1) "
                             "INSERT INTO adminalarm(devID,channelNo,alarmType,receiveTime) SELECT n%50+1, n%16, n%8, "
                             "strftime('%Y-%m-%d %H:%M:%S', n+%2, 'unixepoch', 'localtime') FROM c")
                  .arg(rows - 1)
                  .arg(kT0)})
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
        sinceTick.start();
        timer.start();
        QElapsedTimer took;
        took.start();
        QVERIFY(log.DeleteDeviceAlarms(7));
        longest = qMax(longest, sinceTick.elapsed());
        QTRY_COMPARE_WITH_TIMEOUT(CountRows(path, QStringLiteral("devID=7")), 0, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(log.WaitingStatements(), 0, 60000);
        timer.stop();
        qInfo("delete of %d rows done in %lld ms; the loop's longest pause %lld ms", kRows / 50, took.elapsed(),
              longest);
        QVERIFY2(longest < 200, qPrintable(QStringLiteral("the loop stood %1 ms").arg(longest)));
        QCOMPARE(CountRows(path, QStringLiteral("devID=3")), kRows / 50 + ticks / 10);
        QCOMPARE(CountRows(path, QStringLiteral("1")), kRows - kRows / 50 + ticks / 10);
    }
};

QTEST_GUILESS_MAIN(TestLogDeviceDelete)
#include "tst_logdevicedelete.moc"
