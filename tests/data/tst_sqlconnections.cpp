// The connections of one SQLite file, one per thread: a thread whose
// connection is being set up behind another program's lock (its statements
// wait out their busy time) holds up no other thread's call.
#include "data/sqlconnections.h"
#include "heldlog.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

const char kName[] = "tested";

// True once a thread other than the opening one has begun to make its
// connection ("<name>-<n>").
bool WorkerConnectionStarted()
{
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(QLatin1String(kName) + QLatin1Char('-')))
            return true;
    }
    return false;
}

} // namespace

class TestSqlConnections : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString DbPath() const { return m_dir.filePath(QStringLiteral("log.db")); }

    // Another program's connection, keeping every other connection out of
    // the file (readers too) until Release.
    void HoldExclusive()
    {
        QVERIFY(HoldLog(DbPath(), {QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"), QStringLiteral("BEGIN EXCLUSIVE"),
                                   QStringLiteral("CREATE TABLE IF NOT EXISTS t(x)")}));
    }
    void Release() { ReleaseHeldLog(); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A worker's connection is set up while another program keeps the file
    // to itself; meanwhile the window's thread asks the set about the file
    // and takes its own connection, and the file is closed, or the worker
    // is told to stop (before the lock goes).
    void workerSetUpHoldsUpNoOtherThread_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("the window's calls") << "";
        QTest::newRow("a close") << "close";
        QTest::newRow("a stop") << "stop";
    }

    void workerSetUpHoldsUpNoOtherThread()
    {
        QFETCH(QString, meanwhile);
        const bool closeMeanwhile = meanwhile == QLatin1String("close");
        QFile::remove(DbPath());
        CSqlConnections connections{QLatin1String(kName)};
        connections.SetConnectionStatements({QStringLiteral("PRAGMA journal_mode=WAL"),
                                             QStringLiteral("PRAGMA synchronous=NORMAL")});
        connections.SetWindowThreadBusyTimeout(0);
        std::atomic<bool> stop{false};
        connections.SetSetUpInterrupt(&stop);
        QVERIFY(connections.Open(m_dir.path(), QStringLiteral("log.db")));
        HoldExclusive();

        std::atomic<bool> workerDone{false};
        bool workerValid = false;
        bool workerOpen = false;
        std::thread worker([&] {
            QSqlDatabase db = connections.Connection();
            workerValid = db.isValid();
            workerOpen = db.isOpen();
            db = QSqlDatabase();
            connections.DropThreadConnection();
            workerDone = true;
        });
        // The worker is inside its set-up: its statements wait for the
        // lock (10 s each).
        (void)QTest::qWaitFor([&] { return WorkerConnectionStarted() || workerDone; });
        const bool inSetUp = !workerDone;

        QElapsedTimer t;
        t.start();
        bool open = connections.IsOpen();
        const QString path = connections.FilePath();
        const int busy = connections.BusyTimeoutMs();
        const bool windowConnection = connections.Connection().isValid();
        if (closeMeanwhile)
            connections.Close();
        const qint64 waited = t.elapsed();
        // Told to stop, the worker ends its set-up with the lock still held.
        stop = meanwhile == QLatin1String("stop");
        const bool stopped = stop && QTest::qWaitFor([&] { return workerDone.load(); });
        Release();
        worker.join();
        QVERIFY(inSetUp);
        QCOMPARE(stopped, bool(stop));
        QVERIFY2(waited < 2000, qPrintable(QStringLiteral("the window's thread waited %1 ms").arg(waited)));
        QVERIFY(open);
        QCOMPARE(path, DbPath());
        QCOMPARE(busy, 0);
        QVERIFY(windowConnection);
        if (closeMeanwhile) {
            // Made for a file closed meanwhile: dropped, not kept.
            QVERIFY(!workerValid);
            QVERIFY(!WorkerConnectionStarted());
            QVERIFY(!connections.Connection().isValid());
        } else {
            QVERIFY(workerValid && workerOpen);
            QVERIFY(!WorkerConnectionStarted());
        }
        connections.Close();
    }
};

QTEST_GUILESS_MAIN(TestSqlConnections)

#include "tst_sqlconnections.moc"
