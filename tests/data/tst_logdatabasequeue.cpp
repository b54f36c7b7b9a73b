// The log's statements that wait for the write lock: each write whole or
// not at all, a user's tables in their order, searches over what is written
// and what waits, the bound told, and the queue drained under a burst.
#include "data/logpending.h"
#include "data/storedfile.h"
#include "logfixture.h"
#include "logrows.h"
#include "../statewait.h"

#include <QElapsedTimer>

#include <string>

class TestLogDatabaseQueue : public LogFixture
{
    Q_OBJECT

    // A bob with tables and a few rows of his own, made by another program.
    bool MakeUser(const QString &user, int rows)
    {
        const QStringList statements = UserTables(user, rows);
        const bool made = Probe(statements);
        CloseProbe();
        return made;
    }

    // A log file in rollback-journal mode with admin's tables, and another
    // program reading it (a read transaction held) as the log opens.
    void OpenBesideAReader()
    {
        delete m_log;
        m_log = nullptr;
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(DatabaseFile() + QLatin1String(suffix));
        QVERIFY(MakeUser(QStringLiteral("admin"), 0));
        QVERIFY(Probe({QStringLiteral("BEGIN"), QStringLiteral("SELECT count(*) FROM adminalarm")}));
        m_log = new CLogDatabase(m_dm);
        m_log->SetClock([] { return qint64(0); });
        m_log->SetPassInterval(10);
        QVERIFY(m_log->Open(ProgramFolder()));
        QVERIFY(!m_log->InWriteAheadMode());
        m_log->CreateTables();
    }

    QString JournalMode()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(DatabaseFile());
        QString mode;
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next())
                mode = q.value(0).toString();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return mode;
    }

    // Rows a user's alarm search of type 1 finds from kT0 on, or -1.
    int Found(const QString &user)
    {
        std::vector<AlarmPoolRecord> out(1000);
        AlarmLogQuery q;
        q.userName = user;
        q.alarmType = 1;
        q.start = kT0;
        q.end = kT0 + 100000;
        q.limit = 1000;
        return m_log->SearchAlarms(q, out.data());
    }

private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void failedWriteCommitsNothing_data()
    {
        QTest::addColumn<int>("boundMs");  // the stop's
        QTest::addColumn<QString>("user"); // of the kept file's last statement
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("keptAfterStop");
        QTest::addColumn<bool>("tableAtLast");
        // The stop's deadline has passed as it begins (its write lock is
        // free, so it begins all the same): the rows run short of the
        // progress handler's step count, the CREATE's schema read runs
        // past it and is interrupted, which rolls the whole transaction
        // back.
        QTest::newRow("a new user's tables meet the stop's deadline")
            << 0 << QStringLiteral("carol") << int(LogStatement::CreateTables) << true << true;
        // Nothing of it ran, as its own insert would have failed: the rest
        // is written.
        QTest::newRow("a row of a table that is gone")
            << 3000 << QStringLiteral("gone") << int(LogStatement::InsertAlarm) << false << false;
    }

    // A file kept by an earlier run holds a few rows and one statement
    // more; the stop writes it, and that statement fails.
    void failedWriteCommitsNothing()
    {
        QFETCH(int, boundMs);
        QFETCH(QString, user);
        QFETCH(int, kind);
        QFETCH(bool, keptAfterStop);
        QFETCH(bool, tableAtLast);
        const int kRows = 10;
        // Tables enough that a CREATE reads its schema for thousands of steps.
        QStringList tables;
        for (int n = 0; n < 300; ++n)
            tables << QStringLiteral("CREATE TABLE other%1(a, b)").arg(n)
                   << QStringLiteral("CREATE INDEX other%1_a ON other%1(a)").arg(n);
        QVERIFY(Probe(tables));
        CloseProbe();
        delete m_log;
        m_log = nullptr;
        std::vector<LogStatement> kept;
        for (int n = 0; n < kRows; ++n)
            kept.push_back({LogStatement::InsertAlarm, QStringLiteral("admin"),
                            {qint64(3), n % 16, 1, CLogDatabase::TimeText(kT0 + n)}});
        LogStatement last{kind, user, {}};
        if (kind == LogStatement::InsertAlarm)
            last.values = {qint64(3), 0, 1, CLogDatabase::TimeText(kT0)};
        kept.push_back(last);
        QVERIFY(!LogPendingFile::Save(DatabaseFile(), kept).isEmpty());

        // Only the stop writes it: no pass comes first.
        m_log = new CLogDatabase(m_dm);
        m_log->SetClock([] { return qint64(0); });
        m_log->SetPassInterval(3600 * 1000);
        QVERIFY(m_log->Open(ProgramFolder()));
        m_log->SetStopWriteBound(boundMs);
        m_log->StopPurgeThread();
        m_log->Close();
        QCOMPARE(KeptFiles().size(), keptAfterStop ? 1 : 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), keptAfterStop ? 0 : kRows);

        // The next start writes what the file holds, once.
        Restart();
        WAIT_VERIFY(KeptFiles().isEmpty() && m_log->WaitingStatements() == 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kRows);
        QCOMPARE(RowCount(user + QStringLiteral("alarm")), tableAtLast ? 0 : -1);
    }

    // bob is deleted while another program holds the write lock and made
    // again before his drop is written: his new tables come after the drop,
    // his new rows after them, and searches meanwhile find those rows.
    void userMadeAgainKeepsHisTables()
    {
        QVERIFY(MakeUser(QStringLiteral("bob"), 20));
        // The window's thread alone writes, when it can: nothing is
        // written behind the test's back.
        m_log->StopPurgeThread();
        QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        m_log->DropTables(QStringLiteral("bob"));
        QCOMPARE(m_log->WaitingStatements(), 1);
        QCOMPARE(Found(QStringLiteral("bob")), -1);
        CloseProbe();

        m_dm->m_userName = QStringLiteral("bob");
        m_log->CreateTables();
        QVERIFY(m_log->InsertAlarm(Alarm(5, 0, 1, kT0 + 50)));
        QCOMPARE(Found(QStringLiteral("bob")), 1);

        m_log->StartPurgeThread();
        WAIT_VERIFY(m_log->WaitingStatements() == 0 && m_log->IndexesReady());
        QCOMPARE(RowCount(QStringLiteral("bobalarm")), 1);
        QCOMPARE(Found(QStringLiteral("bob")), 1);
        QVERIFY(m_log->InsertAlarm(Alarm(5, 1, 1, kT0 + 51)));
        QCOMPARE(RowCount(QStringLiteral("bobalarm")), 2);
    }

    void searchesReadTheWrittenRows_data()
    {
        QTest::addColumn<bool>("alone"); // else another program writes beside the readers
        QTest::addColumn<int>("found");
        // Readers go on beside a writer of the write-ahead log.
        QTest::newRow("another program writes") << false << 21;
        // A log in rollback-journal mode (as another program may leave it)
        // held by another program's exclusive transaction has no reader:
        // the search fails, and says so.
        QTest::newRow("another program holds the log alone") << true << -1;
    }

    // bob (his tables exist, with 20 rows) logs in while another program
    // holds the log, and his CREATE waits: behind a delete of his that
    // waits, or for the lock itself. A search reads the written rows with
    // the waiting one, or fails.
    void searchesReadTheWrittenRows()
    {
        QFETCH(bool, alone);
        QFETCH(int, found);
        QVERIFY(MakeUser(QStringLiteral("bob"), 20));
        m_dm->m_userName = QStringLiteral("bob");
        if (alone) {
            delete m_log;
            m_log = nullptr;
            QVERIFY(Probe({QStringLiteral("PRAGMA journal_mode=DELETE"), QStringLiteral("BEGIN EXCLUSIVE")}));
            Restart();
        } else {
            QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
            QVERIFY(m_log->DeleteDeviceAlarms(7));
            m_log->CreateTables();
        }
        QVERIFY(m_log->InsertAlarm(Alarm(5, 0, 1, kT0 + 50)));
        QCOMPARE(m_log->WaitingStatements(), alone ? 2 : 3);
        QCOMPARE(Found(QStringLiteral("bob")), found);
        CloseProbe();
        WAIT_VERIFY(m_log->WaitingStatements() == 0);
        QCOMPARE(Found(QStringLiteral("bob")), 21);
    }

    // A file kept by an earlier run holds as many rows as the bound: under
    // a lock still held, this run's own rows are still taken.
    void keptStatementsDoNotCountTowardTheBound()
    {
        const int kBound = 50000;
        delete m_log;
        m_log = nullptr;
        std::vector<LogStatement> kept;
        for (int n = 0; n < kBound; ++n)
            kept.push_back({LogStatement::InsertAlarm, QStringLiteral("admin"),
                            {qint64(3), 0, 1, CLogDatabase::TimeText(kT0 + n)}});
        QVERIFY(!LogPendingFile::Save(DatabaseFile(), kept).isEmpty());
        QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        Restart();
        for (int n = 0; n < 14; ++n) {
            if (!m_log->InsertAlarm(Alarm(4, 0, 1, kT0 + kBound + n)))
                QFAIL(qPrintable(QStringLiteral("row %1 of this run refused").arg(n)));
        }
        CloseProbe();
        WAIT_VERIFY(KeptFiles().isEmpty() && m_log->WaitingStatements() == 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kBound + 14);
    }

    // Rows queued behind another program's lock, then a burst of the
    // window's own inserts with the purge thread stopped: the window writes
    // the waiting rows itself, a share at each insert, and once none waits
    // its inserts go straight to the file again.
    void windowInsertsDrainTheQueue()
    {
        m_log->StopPurgeThread();
        QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        const int kWaiting = 3500;
        for (int n = 0; n < kWaiting; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + n)));
        QCOMPARE(m_log->WaitingStatements(), kWaiting);
        CloseProbe();
        int n = kWaiting;
        for (int i = 0; i < 10 && m_log->WaitingStatements() > 0; ++i, ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + n)));
        QCOMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), n);
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + n)));
        QCOMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), n + 1);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" AS a, adminalarm AS b WHERE b.id=a.id+1 AND "
                                                                       "b.receiveTime<=a.receiveTime")),
                 0);
    }

    // Many transactions' worth of rows wait when the lock goes: one wake of
    // the purge thread writes them all, not one transaction per wake.
    void oneWakeWritesEveryWaitingRow()
    {
        m_log->SetPassInterval(3600 * 1000);
        QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        const int kWaiting = 23000;
        for (int n = 0; n < kWaiting; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + n)));
        CloseProbe();
        // Asks the purge thread to write (the window writes no delete).
        QVERIFY(m_log->DeleteDeviceAlarms(99));
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kWaiting);
    }

    // Another program read the file as the log opened, so it stayed in
    // rollback-journal mode; while the reader stays, the purge thread's
    // commits cannot end. Searches find every row all the same without
    // waiting on them, and once the reader goes the log switches to
    // write-ahead mode and writes what waits.
    void rollbackJournalLogSwitchesOnceTheReaderGoes()
    {
        OpenBesideAReader();
        for (int c = 0; c < 5; ++c)
            QVERIFY(m_log->InsertAlarm(Alarm(3, c, 1, kT0 + c)));
        // Long enough for many passes of the purge thread, each trying its
        // write.
        const qint64 longest = LongestSearch(5, 1500);
        QVERIFY(longest >= 0);
        QVERIFY2(longest < 2000, qPrintable(QString::number(longest)));
        QVERIFY(!m_log->InWriteAheadMode());
        CloseProbe();
        WAIT_VERIFY(m_log->InWriteAheadMode());
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=3")), 5);
        QCOMPARE(JournalMode(), QStringLiteral("wal"));
        // Straight to the file again.
        QVERIFY(m_log->InsertAlarm(Alarm(3, 9, 1, kT0 + 9)));
        QCOMPARE(m_log->WaitingStatements(), 0);
    }

    // Until the switch holds, the window's rows wait for the purge thread
    // (a commit out of write-ahead mode syncs the disk), even with no
    // reader left.
    void rollbackJournalLogRowsWaitForThePurgeThread()
    {
        OpenBesideAReader();
        m_log->StopPurgeThread();
        CloseProbe();
        QVERIFY(m_log->InsertAlarm(Alarm(4, 0, 1, kT0)));
        QCOMPARE(m_log->WaitingStatements(), 1);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=4")), 0);
        QCOMPARE(Found(QStringLiteral("admin")), 1);
        m_log->StartPurgeThread();
        WAIT_VERIFY(m_log->InWriteAheadMode());
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=4")), 1);
    }
};

QTEST_GUILESS_MAIN(TestLogDatabaseQueue)
#include "tst_logdatabasequeue.moc"
