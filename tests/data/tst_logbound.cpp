// The write-ahead log's bound on a log of any page size (another program,
// sqlite3 or a backup tool, may have made or vacuumed it with pages of 512
// bytes to 64 KiB, before the log's write-ahead mode began too), under a
// device's delete whose rows lie unevenly, and under a delete that an
// earlier run left to the next start: the log stays under its bound, and
// rows keep going in.
#include "logfixture.h"
#include "logrows.h"
#include "logwalpeak.h"
#include "../statewait.h"
#include "data/logpending.h"

#include <QElapsedTimer>

class TestLogBound : public LogFixture
{
    Q_OBJECT

    QString Wal() const { return DatabaseFile() + QStringLiteral("-wal"); }

    // No log open, and no file: the next one is another program's.
    void RemoveLog()
    {
        delete m_log;
        m_log = nullptr;
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(DatabaseFile() + QLatin1String(suffix));
    }

    // A log file another program made with pages of that size: admin's
    // tables and rows as the select gives them (its column n counts from 0
    // to rows - 1), one a second from kT0 unless another time is given.
    void MakeLogFile(int pageSize, int rows, const QString &device, QString time = QString())
    {
        if (time.isEmpty())
            time = QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', n+%1, 'unixepoch', 'localtime')").arg(kT0);
        RemoveLog();
        QStringList statements{QStringLiteral("PRAGMA page_size=%1").arg(pageSize)};
        statements << UserTables(QStringLiteral("admin"), 0);
        statements << QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM c WHERE n<%1) "
                                     "INSERT INTO adminalarm(devID,channelNo,alarmType,receiveTime) SELECT %2, n%16, n%8, %3 "
                                     "FROM c")
                          .arg(rows - 1)
                          .arg(device, time);
        QVERIFY(Probe(statements));
        CloseProbe();
    }

    // Such a file, on which the log then opens and makes its indexes.
    void OpenOn(int pageSize, int rows, const QString &device)
    {
        MakeLogFile(pageSize, rows, device);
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

    void pageSizeChangedBeforeWriteAheadMode_data()
    {
        QTest::addColumn<int>("made");
        QTest::addColumn<int>("changed");
        QTest::newRow("4 KiB to 64 KiB") << 4096 << 65536;
        QTest::newRow("512 B to 64 KiB") << 512 << 65536;
        QTest::newRow("1 KiB to 16 KiB") << 1024 << 16384;
        QTest::newRow("64 KiB to 512 B") << 65536 << 512;
        QTest::newRow("16 KiB to 4 KiB") << 16384 << 4096;
    }

    // Another program reads the file as the log opens, so that it stays
    // out of write-ahead mode, and then gives it pages of another size
    // (page_size and VACUUM, as sqlite3 would). Once write-ahead mode
    // begins, rows one per call as fast as they come: the log stays under
    // its bound in bytes, counted in the file's pages as they are now.
    void pageSizeChangedBeforeWriteAheadMode()
    {
        QFETCH(int, made);
        QFETCH(int, changed);
        const int kFlood = 3000;
        RemoveLog();
        // Its read holds on until it closes (exclusive locking mode), its
        // own VACUUM included.
        QStringList statements{QStringLiteral("PRAGMA page_size=%1").arg(made)};
        statements << UserTables(QStringLiteral("admin"), 0) << QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")
                   << QStringLiteral("SELECT count(*) FROM adminalarm");
        QVERIFY(Probe(statements));
        m_log = new CLogDatabase(m_dm);
        m_log->SetClock([] { return qint64(0); });
        // The purge thread tries the switch as it starts, and then not
        // before the test lets it.
        m_log->SetPassInterval(3600000);
        QVERIFY(m_log->Open(ProgramFolder()));
        QVERIFY(!m_log->InWriteAheadMode());
        QVERIFY(Probe({QStringLiteral("PRAGMA page_size=%1").arg(changed), QStringLiteral("VACUUM"),
                       QStringLiteral("PRAGMA locking_mode=NORMAL"), QStringLiteral("SELECT count(*) FROM adminalarm")}));
        CloseProbe();
        m_log->SetPassInterval(10);
        WAIT_VERIFY(m_log->InWriteAheadMode());
        LogWalPeak peak(Wal());
        for (int n = 0; n < kFlood; ++n) {
            if (!m_log->InsertAlarm(Alarm(100 + n % 7, n % 16, n % 8, kT0 + n)))
                QFAIL(qPrintable(QStringLiteral("row %1 of the flood refused").arg(n)));
        }
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        const qint64 largest = peak.Stop();
        qInfo("%d-byte pages, %d-byte ones before write-ahead mode: the log's largest %.1f MB (bound %.1f MB)", changed,
              made, largest / 1e6, CLogDatabase::WriteAheadLogBound() / 1e6);
        QVERIFY2(largest <= CLogDatabase::WriteAheadLogBound(), qPrintable(QString::number(largest)));
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kFlood);
        QVERIFY(Probe({}));
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("held")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA page_size")) && q.next());
        QCOMPARE(q.value(0).toInt(), changed);
    }

    void replayedDeleteKeepsTheBound_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<bool>("journal"); // false: kept by a stop
        QTest::newRow("512 B, kept by a stop") << 512 << false;
        QTest::newRow("4 KiB, the journal of a kill") << 4096 << true;
        QTest::newRow("64 KiB, kept by a stop") << 65536 << false;
        QTest::newRow("64 KiB, the journal of a kill") << 65536 << true;
    }

    // A device's delete that a run did not finish (its stop kept it beside
    // the log, or it was killed and its journal holds it), between a row
    // of the device before it and one after, on a log whose device's rows
    // lie one in ten, so that the delete touches every page of the table:
    // written whole at the next start, it would take the log past its
    // bound. It goes in pieces like every delete, and its order holds.
    void replayedDeleteKeepsTheBound()
    {
        QFETCH(int, pageSize);
        QFETCH(bool, journal);
        const int kLogRows = 1600000;
        // No search index (the log makes them only once a user logs in),
        // as a start finds it; one time for all, quick to make.
        MakeLogFile(pageSize, kLogRows, QStringLiteral("CASE WHEN n%10=0 THEN 7 ELSE n%50+8 END"),
                    QStringLiteral("'2023-11-14 22:13:20'"));
        const QString admin = QStringLiteral("admin");
        std::vector<LogStatement> kept{
            {LogStatement::InsertAlarm, admin, {qint64(7), 1, 1, CLogDatabase::TimeText(kT0)}},
            {LogStatement::DeleteDevice, admin, {qint64(7)}},
            {LogStatement::InsertAlarm, admin, {qint64(7), 2, 1, CLogDatabase::TimeText(kT0 + 1)}}};
        if (journal) {
            QByteArray bytes = LogPendingFile::JournalHeader("run");
            for (size_t i = 0; i < kept.size(); ++i) {
                kept[i].seq = i + 1;
                bytes += LogPendingFile::JournalRecord(kept[i]);
            }
            QFile file(LogPendingFile::NewJournalPath(DatabaseFile()));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        } else {
            QVERIFY(!LogPendingFile::Save(DatabaseFile(), kept).isEmpty());
        }
        LogWalPeak peak(Wal());
        m_log = new CLogDatabase(m_dm);
        m_log->SetClock([] { return qint64(0); });
        m_log->SetPassInterval(10);
        QVERIFY(m_log->Open(ProgramFolder()));
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        const qint64 largest = peak.Stop();
        qInfo("%d-byte pages: a delete of %d rows replayed from %s; the log's largest %.1f MB (bound %.1f MB)", pageSize,
              kLogRows / 10, journal ? "a journal" : "a kept file", largest / 1e6,
              CLogDatabase::WriteAheadLogBound() / 1e6);
        QVERIFY2(largest <= CLogDatabase::WriteAheadLogBound(), qPrintable(QString::number(largest)));
        QCOMPARE(KeptFiles(), QStringList());
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=7")), 1);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=7 AND channelNo=2")), 1);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kLogRows - kLogRows / 10 + 1);
    }

    // A kept delete loaded while another program holds the write lock, and
    // written meanwhile with its record by a copy of the program that does
    // not lock kept files, which then logged rows of the device again:
    // those later rows stay (the delete's pieces read the record first).
    void replayedDeleteWrittenMeanwhileLeavesLaterRows()
    {
        delete m_log;
        m_log = nullptr;
        const QString admin = QStringLiteral("admin");
        const QString kept = LogPendingFile::Save(DatabaseFile(), {{LogStatement::DeleteDevice, admin, {qint64(7)}}});
        QVERIFY(!kept.isEmpty());
        QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        m_log = new CLogDatabase(m_dm);
        m_log->SetClock([] { return qint64(0); });
        m_log->SetPassInterval(10);
        QVERIFY(m_log->Open(ProgramFolder()));
        QCOMPARE(m_log->WaitingStatements(), 1);
        QStringList copy{QStringLiteral("DELETE FROM adminalarm WHERE devID=7"),
                         QStringLiteral("CREATE TABLE IF NOT EXISTS pendingApplied(file TEXT PRIMARY KEY, digest TEXT NOT NULL)"),
                         QStringLiteral("INSERT INTO pendingApplied(file,digest) VALUES('%1','%2')")
                             .arg(QFileInfo(kept).fileName(), QString::fromLatin1(LogPendingFile::Digest(kept)))};
        for (int n = 0; n < 2; ++n)
            copy << QStringLiteral("INSERT INTO adminalarm(devID,channelNo,alarmType,receiveTime) VALUES(7,%1,1,'%2')")
                        .arg(n)
                        .arg(CLogDatabase::TimeText(kT0 + n));
        copy << QStringLiteral("COMMIT");
        QVERIFY(Probe(copy));
        CloseProbe();
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        WAIT_VERIFY(KeptFiles().isEmpty());
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=7")), 2);
    }
};

QTEST_GUILESS_MAIN(TestLogBound)
#include "tst_logbound.moc"
