// The write-ahead log beside another program's long read: while it cannot be
// emptied, rows wait and go in large batches, so that it grows by the rows'
// own size, and nothing goes in past its bound; once the reader goes, the
// log is emptied and every row is written once.
#include "logfixture.h"
#include "logrows.h"

#include "data/storedfile.h"

#include <QFileInfo>

#include <atomic>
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
        // The commit that finds the log past its checkpoint size.
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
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
            QTRY_COMPARE_WITH_TIMEOUT(m_log->WaitingStatements(), 0, 20000);
        } else {
            // Longer than the purge thread waits before a batch.
            QTest::qWait(6000);
            QCOMPARE(m_log->WaitingStatements(), kRows);
        }
        // The rows' own size is some 500 bytes each, indexes included (a
        // megabyte and a half in all); a commit a row would add over ten
        // kilobytes each.
        const qint64 growth = QFileInfo(Wal()).size() - before;
        QVERIFY2(growth < (writtenWhileRead ? 8 * 1024 * 1024 : 1), qPrintable(QString::number(growth)));
        QCOMPARE(AlarmsOfType(1, kT0, kT0 + kRows + 1), kRows + 1);

        // The reader goes: the log is emptied and what waits is written.
        CloseProbe();
        QTRY_COMPARE_WITH_TIMEOUT(m_log->WaitingStatements(), 0, 20000);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kRows + 1);
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + kRows + 1)));
        QTRY_COMPARE(m_log->WaitingStatements(), 0);
        QVERIFY(QFileInfo(Wal()).size() < before);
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
        for (int n = 1; n <= kBound; ++n) {
            if (!m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + n)))
                QFAIL(qPrintable(QStringLiteral("row %1 refused").arg(n)));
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
        QTRY_COMPARE_WITH_TIMEOUT(m_log->WaitingStatements(), 0, 60000);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kBound + 1);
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
        QTRY_COMPARE(m_log->LastPurgeTime(), now);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 0);
    }
};

QTEST_GUILESS_MAIN(TestLogWalReader)
#include "tst_logwalreader.moc"
