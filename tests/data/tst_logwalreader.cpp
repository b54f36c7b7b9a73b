// The write-ahead log beside another program's long read: while it cannot be
// emptied, rows wait and go in large batches, so that it grows by the rows'
// own size, and nothing goes in past its bound; once the reader goes, the
// log is emptied and every row is written once. The daily purge and a
// device's delete go in pieces that fit, and index builds wait.
#include "logfixture.h"
#include "logrows.h"

#include "data/storedfile.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class TestLogWalReader : public LogFixture
{
    Q_OBJECT

    QString Wal() const { return DatabaseFile() + QStringLiteral("-wal"); }

    // Another program writes a blob of that many MB into the log's file,
    // its own checkpoints off, and then holds one read: the write-ahead log
    // is that long and cannot be emptied while it reads.
    bool FillAndRead(int megabytes)
    {
        return Probe({QStringLiteral("PRAGMA wal_autocheckpoint=0"), QStringLiteral("CREATE TABLE filler(b)"),
                      QStringLiteral("INSERT INTO filler VALUES(zeroblob(%1))").arg(megabytes * 1024 * 1024),
                      QStringLiteral("BEGIN"), QStringLiteral("SELECT count(*) FROM filler")});
    }

    // The write-ahead log's file size, sampled while the condition does
    // not hold (at most ms): the largest.
    qint64 LargestWalUntil(const std::function<bool()> &done, int ms = 60000)
    {
        QElapsedTimer t;
        t.start();
        qint64 largest = 0;
        while (t.elapsed() < ms) {
            largest = qMax(largest, QFileInfo(Wal()).size());
            if (done())
                break;
            QTest::qWait(1);
        }
        return qMax(largest, QFileInfo(Wal()).size());
    }

    // Another program's writes into the log beside the reader: a blob that
    // takes the write-ahead log to about that many pages short of its
    // bound.
    static bool FillUpTo(const QString &file, qint64 pagesShort)
    {
        const qint64 frame = 4096 + 24;
        const qint64 pages = (CLogDatabase::WriteAheadLogBound() - QFileInfo(file + QStringLiteral("-wal")).size()) / frame
                             - pagesShort;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(file);
        bool written = false;
        if (db.open()) {
            QSqlQuery q(db);
            written = q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"))
                      && q.exec(QStringLiteral("INSERT INTO filler VALUES(zeroblob(%1))").arg(qMax<qint64>(0, pages) * 4092));
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
        return written;
    }

    // Rows 40 days old (the purge's) or of device 7, written by another
    // program.
    bool OldRows(int rows)
    {
        return Probe({QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM c WHERE n<%1) INSERT INTO "
                                     "adminalarm(devID,channelNo,alarmType,receiveTime) SELECT 7, n%16, 1, "
                                     "strftime('%Y-%m-%d %H:%M:%S', %2+n, 'unixepoch', 'localtime') FROM c")
                          .arg(rows - 1)
                          .arg(kT0 - 40 * 86400)});
    }

    // Another program's checkpoint that empties the write-ahead log: true
    // once one did. One that meets another checkpoint (the log's thread
    // makes one each pass) is not made, and only its row tells.
    bool WalEmptied()
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("held")));
        return q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && q.next() && q.value(0).toInt() == 0
               && QFileInfo(Wal()).size() == 0;
    }

private slots:
    void init()
    {
        SetUp();
        m_log->SetPassInterval(10);
    }
    void cleanup() { TearDown(); }

    void longReadBesideRows_data()
    {
        QTest::addColumn<int>("megabytes");
        QTest::addColumn<bool>("writtenWhileRead");
        // Past the checkpoint's size, under the bound: the rows go in as
        // one batch meanwhile.
        QTest::newRow("past the checkpoint's size") << 20 << true;
        // Past the bound: nothing more goes in while the reader reads.
        QTest::newRow("past the bound") << 50 << false;
    }

    void longReadBesideRows()
    {
        QFETCH(int, megabytes);
        QFETCH(bool, writtenWhileRead);
        const int kRows = 3000;
        QVERIFY(FillAndRead(megabytes));
        // The commit that finds the log past its checkpoint size (unless a
        // pass of the purge thread counted the log first: then it waits).
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
        const int waitingFirst = m_log->WaitingStatements();
        const qint64 before = QFileInfo(Wal()).size();
        QVERIFY2(before >= qint64(megabytes) * 1024 * 1024, qPrintable(QString::number(before)));
        // As alarms come, some hundreds a second: most come after the
        // first try to empty the log has failed.
        for (int n = 1; n <= kRows; ++n) {
            if (!m_log->InsertAlarm(Alarm(1, n % 16, 1, kT0 + n)))
                QFAIL(qPrintable(QStringLiteral("row %1 refused").arg(n)));
            if (n % 10 == 0)
                QTest::qWait(10);
        }
        QCOMPARE(AlarmsOfType(1, kT0, kT0 + kRows + 1), kRows + 1);
        if (writtenWhileRead) {
            // The purge thread's batch, a few seconds later at most.
            WAIT_COMPARE(m_log->WaitingStatements(), 0);
        } else {
            // Longer than the purge thread waits before a batch.
            QTest::qWait(6000);
            QCOMPARE(m_log->WaitingStatements(), kRows + waitingFirst);
        }
        // The rows' own size is some 500 bytes each, indexes included (a
        // megabyte and a half in all); a commit a row would add over ten
        // kilobytes each.
        const qint64 growth = QFileInfo(Wal()).size() - before;
        QVERIFY2(growth < (writtenWhileRead ? 8 * 1024 * 1024 : 1), qPrintable(QString::number(growth)));
        QCOMPARE(AlarmsOfType(1, kT0, kT0 + kRows + 1), kRows + 1);

        // The reader goes: the log is emptied and what waits is written.
        CloseProbe();
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kRows + 1);
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + kRows + 1)));
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        // The row may go in before the log's first checkpoint since the
        // reader went (tried each second): the log is emptied then.
        WAIT_VERIFY(QFileInfo(Wal()).size() < before);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kRows + 2);
    }

    // The log past its bound beside a reader, and as many rows waiting as
    // the queue keeps: a row of a thread other than the window's is
    // refused and the user told, as the window's is, and nothing goes into
    // the log past its bound.
    void pastBothBoundsEveryThreadsRowIsRefused()
    {
        const int kBound = 50000;
        QVERIFY(FillAndRead(50));
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
        const qint64 before = QFileInfo(Wal()).size();
        // The first row waits too when a pass of the purge thread counted
        // the log before it.
        int rows = 1;
        for (; m_log->WaitingStatements() < kBound; ++rows) {
            if (!m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + rows)))
                QFAIL(qPrintable(QStringLiteral("row %1 refused").arg(rows)));
        }
        std::vector<std::string> told;
        const StoredFileWarning previous = SetStoredFileWarning(
            [&told](const std::string &key, const std::string &) { told.push_back(key); });
        std::atomic<bool> accepted{true};
        std::thread other([&] { accepted = m_log->InsertAlarm(Alarm(2, 0, 1, kT0)); });
        other.join();
        SetStoredFileWarning(previous);
        QVERIFY(!accepted);
        QCOMPARE(told.size(), size_t(1));
        QCOMPARE(QFileInfo(Wal()).size(), before);
        QCOMPARE(m_log->WaitingStatements(), kBound);

        CloseProbe();
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), rows);
    }

    // Another program's read holds the log near its bound and its writes
    // took more of the room since the last batch: the next batch is sized
    // from the room left, not from the last batch, and the rest waits
    // until the reader goes.
    void nextBatchFitsTheRoomLeft()
    {
        QVERIFY(FillAndRead(43));
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
        WAIT_VERIFY(m_log->WriteAheadLogHeldByReader());
        // A small batch first (the purge thread's, a few seconds later).
        for (int n = 1; n <= 100; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + n)));
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QVERIFY(FillUpTo(DatabaseFile(), 120));
        const int kRows = 6000;
        for (int n = 101; n <= 100 + kRows; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(1, n % 16, 1, kT0 + n)));
        // A batch goes in at once: as many rows wait as make one.
        const qint64 largest = LargestWalUntil([this] { return m_log->WaitingStatements() < kRows; }, 20000);
        const qint64 after = LargestWalUntil([] { return false; }, 1000);
        QVERIFY2(m_log->WaitingStatements() < kRows, "no batch went in");
        QVERIFY2(qMax(largest, after) <= CLogDatabase::WriteAheadLogBound(),
                 qPrintable(QStringLiteral("%1 bytes").arg(qMax(largest, after))));
        CloseProbe();
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kRows + 101);
    }

    void deletesBesideAReaderKeepTheBound_data()
    {
        QTest::addColumn<bool>("purge");
        QTest::newRow("the daily purge") << true;
        QTest::newRow("a device's delete") << false;
    }

    // Another program's read begun before a delete of 100,000 rows (some
    // 20 MB in the write-ahead log), beside 40 MB of the log it holds: the
    // delete goes in pieces up to the bound and on once the reader goes.
    void deletesBesideAReaderKeepTheBound()
    {
        QFETCH(bool, purge);
        const int kRows = 100000;
        const qint64 now = kT0 + 30 * 86400;
        QVERIFY(m_log->InsertAlarm(Alarm(8, 0, 1, now - 86400))); // young: the purge keeps it
        // The rows' pages leave the write-ahead log before the reader's
        // fill: it holds the fill alone.
        QVERIFY(OldRows(kRows));
        WAIT_VERIFY(WalEmptied());
        CloseProbe();
        QVERIFY(FillAndRead(40));
        const qint64 bound = CLogDatabase::WriteAheadLogBound();
        // Some 6 MB of room: less than the delete writes.
        QVERIFY(QFileInfo(Wal()).size() < bound - 6 * 1024 * 1024);
        if (purge)
            m_log->SetClock([now] { return now; });
        else
            QVERIFY(m_log->DeleteDeviceAlarms(7));
        // Until the delete is done or has taken what room there was (some
        // pieces, the last ones small), and a while after.
        const auto done = [&] {
            return (purge ? m_log->LastPurgeTime() == now : m_log->WaitingStatements() == 0)
                   || QFileInfo(Wal()).size() > bound - 2 * 1024 * 1024;
        };
        const qint64 largest = qMax(LargestWalUntil(done), LargestWalUntil([] { return false; }, 1000));
        QVERIFY2(largest <= bound, qPrintable(QStringLiteral("%1 bytes").arg(largest)));
        QVERIFY2(largest > bound - 2 * 1024 * 1024, qPrintable(QStringLiteral("%1 bytes").arg(largest)));
        if (!purge)
            QCOMPARE(AlarmsOfType(1, kT0 - 40 * 86400, now, 7), 0);
        CloseProbe();
        if (purge)
            WAIT_COMPARE(m_log->LastPurgeTime(), now);
        else
            WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=7")), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=8")), 1);
    }

    // A new user's indexes while the log cannot be emptied: the build
    // waits (no failure, no growing pause) and goes once the reader goes.
    void indexBuildWaitsForTheLog()
    {
        QVERIFY(FillAndRead(20));
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
        WAIT_VERIFY(m_log->WriteAheadLogHeldByReader());
        m_dm->m_userName = QStringLiteral("carol");
        m_log->CreateTables();
        // Many passes, each of which may try the build.
        QTest::qWait(2000);
        QCOMPARE(m_log->IndexBuildFailures(), 0);
        QVERIFY(!m_log->IndexesReady());
        CloseProbe();
        WAIT_VERIFY(m_log->IndexesReady());
        QCOMPARE(m_log->IndexBuildFailures(), 0);
        QVERIFY(Probe({}));
        QVERIFY(IndexNames().contains(QStringLiteral("carolalarm_type_time")));
    }

    // Out of write-ahead mode (another program read the file as the log
    // opened), the daily purge's commit waits for that reader only
    // briefly: searches meanwhile find every row at once, and the purge
    // comes once the reader goes.
    void purgeBesideAReaderHoldsNoSearch()
    {
        const qint64 now = kT0 + 30 * 86400;
        ReopenBesideAReader(5, now);
        // Many purge checks (one each tenth pass).
        const qint64 longest = LongestSearch(5, 1500);
        QVERIFY2(longest >= 0 && longest < 1000, qPrintable(QString::number(longest)));
        QCOMPARE(m_log->LastPurgeTime(), qint64(0));
        CloseProbe();
        WAIT_COMPARE(m_log->LastPurgeTime(), now);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 0);
    }
};

QTEST_GUILESS_MAIN(TestLogWalReader)
#include "tst_logwalreader.moc"
