// The write-ahead log's bound on a log of any page size (another program,
// sqlite3 or a backup tool, may have made or vacuumed it with pages of 512
// bytes to 64 KiB) and under a device's delete whose rows lie unevenly: the
// log stays under its bound, and rows keep going in.
#include "logfixture.h"
#include "logrows.h"
#include "logwalpeak.h"
#include "../statewait.h"

#include <QElapsedTimer>

class TestLogBound : public LogFixture
{
    Q_OBJECT

    QString Wal() const { return DatabaseFile() + QStringLiteral("-wal"); }

    // A log file another program made with pages of that size: admin's
    // tables and rows one a second from kT0 as the select gives them (its
    // column n counts from 0 to rows - 1). The log then opens on it and
    // makes its indexes.
    void OpenOn(int pageSize, int rows, const QString &device)
    {
        delete m_log;
        m_log = nullptr;
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(DatabaseFile() + QLatin1String(suffix));
        QStringList statements{QStringLiteral("PRAGMA page_size=%1").arg(pageSize)};
        statements << UserTables(QStringLiteral("admin"), 0);
        statements << QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM c WHERE n<%1) "
                                     "INSERT INTO adminalarm(devID,channelNo,alarmType,receiveTime) SELECT %2, n%16, n%8, "
                                     "strftime('%Y-%m-%d %H:%M:%S', n+%3, 'unixepoch', 'localtime') FROM c")
                          .arg(rows - 1)
                          .arg(device)
                          .arg(kT0);
        QVERIFY(Probe(statements));
        CloseProbe();
        m_log = new CLogDatabase(m_dm);
        m_log->SetClock([] { return qint64(0); });
        m_log->SetPassInterval(10);
        QVERIFY(m_log->Open(ProgramFolder()));
        m_log->CreateTables();
        QTRY_VERIFY_WITH_TIMEOUT(m_log->IndexesReady(), 120000);
        // The index builds' own pages are emptied from the log first.
        WAIT_VERIFY(QFileInfo(Wal()).size() < CLogDatabase::WriteAheadLogBound() / 2);
        QVERIFY(Probe({}));
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("held")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA page_size")) && q.next());
        QCOMPARE(q.value(0).toInt(), pageSize);
        q.finish();
        CloseProbe();
    }

private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void floodAtAnyPageSize_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::newRow("4 KiB") << 4096;
        QTest::newRow("16 KiB") << 16384;
        QTest::newRow("64 KiB") << 65536;
        QTest::newRow("512 B") << 512;
    }

    // Rows one per call as fast as they come, beside a device's delete on
    // a log whose rows of that device lie one in fifty: every row is taken
    // and written, the device's rows all go, and the log stays under its
    // bound at each page size.
    void floodAtAnyPageSize()
    {
        QFETCH(int, pageSize);
        const int kLogRows = 100000;
        const int kFlood = 20000;
        OpenOn(pageSize, kLogRows, QStringLiteral("n%50+1"));
        LogWalPeak peak(Wal());
        QElapsedTimer took;
        took.start();
        QVERIFY(m_log->DeleteDeviceAlarms(7));
        for (int n = 0; n < kFlood; ++n) {
            if (!m_log->InsertAlarm(Alarm(100 + n % 7, n % 16, n % 8, kT0 + kLogRows + n)))
                QFAIL(qPrintable(QStringLiteral("row %1 of the flood refused").arg(n)));
        }
        const qint64 accepted = took.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(m_log->WaitingStatements(), 0, 120000);
        const qint64 written = took.elapsed();
        const qint64 largest = peak.Stop();
        qInfo("%d-byte pages: %d rows taken in %lld ms, all written in %lld ms; the log's largest %.1f MB (bound %.1f MB)",
              pageSize, kFlood, accepted, written, largest / 1e6, CLogDatabase::WriteAheadLogBound() / 1e6);
        QVERIFY2(largest <= CLogDatabase::WriteAheadLogBound(), qPrintable(QString::number(largest)));
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=7")), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID>=100")), kFlood);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kLogRows - kLogRows / 50 + kFlood);
    }

    // A device whose first rows lie together and the rest one in forty: a
    // piece sized by how densely the last piece's rows lay takes many
    // times the pages it was given. Each piece is sized by the pages its
    // rows may cost, so the log stays under its bound.
    void unevenDeviceDeleteKeepsTheBound()
    {
        const int kLogRows = 1000000;
        const int kTogether = 2000;
        OpenOn(4096, kLogRows, QStringLiteral("CASE WHEN n<%1 OR n%40=0 THEN 7 ELSE n%50+8 END").arg(kTogether));
        const int deviceRows = RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=7"));
        QCOMPARE(deviceRows, kTogether + (kLogRows - kTogether) / 40);
        LogWalPeak peak(Wal());
        QVERIFY(m_log->DeleteDeviceAlarms(7));
        QTRY_COMPARE_WITH_TIMEOUT(m_log->WaitingStatements(), 0, 120000);
        const qint64 largest = peak.Stop();
        qInfo("%d rows of the device deleted; the log's largest %.1f MB (bound %.1f MB)", deviceRows, largest / 1e6,
              CLogDatabase::WriteAheadLogBound() / 1e6);
        QVERIFY2(largest <= CLogDatabase::WriteAheadLogBound(), qPrintable(QString::number(largest)));
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=7")), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kLogRows - deviceRows);
    }
};

QTEST_GUILESS_MAIN(TestLogBound)
#include "tst_logbound.moc"
