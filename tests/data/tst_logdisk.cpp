// The log on a full disk: rows that cannot be written for lack of room wait
// like rows behind a lock and go in once there is room, none lost, and the
// user is told once that the disk is full and once that the log is written
// again; the journal beside the log that cannot be written is told alike.
#include "data/logjournal.h"
#include "data/logpending.h"
#include "data/storedfile.h"
#include "logfixture.h"
#include "logrows.h"
#include "testdisk.h"

#include <QElapsedTimer>

#include <cerrno>
#include <mutex>
#include <string>

#include <unistd.h>

namespace {

// What the user was told, by its text's key; told from any thread.
class Told
{
public:
    Told()
    {
        m_before = SetStoredFileWarning([this](const std::string &key, const std::string &) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_keys << QString::fromStdString(key);
        });
    }
    ~Told() { SetStoredFileWarning(m_before); }
    int Count(const char *key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_keys.count(QLatin1String(key));
    }
    QStringList Keys()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_keys;
    }

private:
    std::mutex m_mutex;
    QStringList m_keys;
    StoredFileWarning m_before;
};

const char kFull[] = "Tip.The disk of the log is full; alarm and operation lines wait until there is room:";
const char kAgain[] = "Tip.The log is written again; the lines that waited are saved:";
const char kJournalFails[] = "Tip.Lines waiting for the log cannot be kept beside it; the disk may be full:";
const char kJournalAgain[] = "Tip.Lines waiting for the log are kept beside it again:";

std::atomic<bool> g_journalFull{false};

ssize_t JournalWrite(int fd, const void *bytes, size_t count)
{
    if (g_journalFull) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, bytes, count);
}

} // namespace

class TestLogDisk : public LogFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(TestDisk::Install()); }
    void init()
    {
        TestDisk::Full() = false;
        SetUp();
        m_log->SetPassInterval(10);
    }
    void cleanup()
    {
        TestDisk::Full() = false;
        g_journalFull = false;
        CLogJournal::SetWriteFunction(nullptr);
        TearDown();
    }

    void rowsWaitForRoom_data()
    {
        QTest::addColumn<bool>("behindALock");
        // The window's own insert meets the full disk.
        QTest::newRow("an insert") << false;
        // Rows wait behind another program's lock; the purge thread's
        // write meets the full disk once the lock goes.
        QTest::newRow("a write of waiting rows") << true;
    }

    // The disk fills while rows come: every one is accepted, searches find
    // them, and they are on disk once there is room, each once.
    void rowsWaitForRoom()
    {
        QFETCH(bool, behindALock);
        Told told;
        const int kBefore = 10;
        const int kDuring = 300;
        for (int n = 0; n < kBefore; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + n)));
        QCOMPARE(m_log->WaitingStatements(), 0);
        if (behindALock)
            QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        TestDisk::Full() = true;
        for (int n = kBefore; n < kBefore + kDuring; ++n) {
            if (!m_log->InsertAlarm(Alarm(1 + n % 3, 0, 1, kT0 + n)))
                QFAIL(qPrintable(QStringLiteral("row %1 refused on the full disk").arg(n)));
        }
        if (behindALock)
            CloseProbe();
        QTRY_COMPARE(told.Count(kFull), 1);
        // Many passes of the purge thread, each trying its write.
        QTest::qWait(300);
        QCOMPARE(told.Keys(), QStringList{QLatin1String(kFull)});
        QCOMPARE(m_log->WaitingStatements(), kDuring);
        QCOMPARE(AlarmsOfType(1, kT0, kT0 + 100000), kBefore + kDuring);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kBefore);

        TestDisk::Full() = false;
        QTRY_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kBefore + kDuring);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" AS a, adminalarm AS b WHERE b.id=a.id+1 AND "
                                                                       "b.receiveTime<=a.receiveTime")),
                 0);
        QTRY_COMPARE(told.Count(kAgain), 1);
        QCOMPARE(told.Keys(), (QStringList{QLatin1String(kFull), QLatin1String(kAgain)}));
        // Straight to the file again.
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + kBefore + kDuring)));
        QCOMPARE(m_log->WaitingStatements(), 0);
    }

    // Rows behind another program's lock whose journal cannot be written
    // (a kill would lose them): told once, and once they are kept again;
    // the journal then holds every one of them.
    void journalThatCannotBeWrittenIsTold()
    {
        Told told;
        CLogJournal::SetWriteFunction(&JournalWrite);
        QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        g_journalFull = true;
        for (int n = 0; n < 50; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(2, 0, 1, kT0 + n)));
        QTRY_COMPARE(told.Count(kJournalFails), 1);
        for (int n = 50; n < 100; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(2, 0, 1, kT0 + n)));
        // The journal's next tries (a second apart) fail too, untold.
        QTest::qWait(2500);
        QCOMPARE(told.Keys(), QStringList{QLatin1String(kJournalFails)});
        g_journalFull = false;
        QTRY_COMPARE(told.Count(kJournalAgain), 1);
        QCOMPARE(told.Keys(), (QStringList{QLatin1String(kJournalFails), QLatin1String(kJournalAgain)}));
        const QStringList journals = LogPendingFile::ListJournals(DatabaseFile());
        QCOMPARE(journals.size(), 1);
        const auto journaled = [&journals] {
            QByteArray id;
            std::vector<LogStatement> statements;
            return LogPendingFile::LoadJournal(journals[0], &id, &statements) ? int(statements.size()) : -1;
        };
        QTRY_COMPARE(journaled(), 100);
        CloseProbe();
        QTRY_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=2")), 100);
    }

    // Another program's read kept the write-ahead log from being emptied;
    // it has gone, and rows wait as the stop comes. The stop writes them
    // and leaves the log to the close's bounded checkpoint: with syncs of
    // a second each, it syncs nothing.
    void stopLeavesTheCheckpointToTheClose()
    {
        m_log->SetPassInterval(3600 * 1000);
        QVERIFY(Probe({QStringLiteral("PRAGMA wal_autocheckpoint=0"), QStringLiteral("CREATE TABLE filler(b)"),
                       QStringLiteral("INSERT INTO filler VALUES(zeroblob(20971520))"), QStringLiteral("BEGIN"),
                       QStringLiteral("SELECT count(*) FROM filler")}));
        QVERIFY(m_log->InsertAlarm(Alarm(5, 0, 1, kT0)));
        QTRY_VERIFY_WITH_TIMEOUT(m_log->WriteAheadLogHeldByReader(), 10000);
        CloseProbe();
        for (int n = 1; n <= 10; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(5, 0, 1, kT0 + n)));
        QCOMPARE(m_log->WaitingStatements(), 10);
        // Past the second after which a checkpoint that failed may be
        // tried again: the stop's write could try it.
        QTest::qWait(1500);
        TestDisk::SyncMs() = 1000;
        const int syncsBefore = TestDisk::Syncs();
        QElapsedTimer t;
        t.start();
        m_log->StopPurgeThread();
        const qint64 ms = t.elapsed();
        const int syncs = TestDisk::Syncs() - syncsBefore;
        TestDisk::SyncMs() = 0;
        QCOMPARE(syncs, 0);
        QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
        QCOMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=5")), 11);
    }

    // A file another program read as the log opened is switched into
    // write-ahead mode once the reader goes; with syncs of a second and a
    // half each, searches meanwhile wait for no sync.
    void switchHoldsNoSearchThroughASync()
    {
        ReopenBesideAReader(5, 0);
        TestDisk::SyncMs() = 1500;
        CloseProbe();
        const qint64 longest = LongestSearch(5, 30000, [this] { return m_log->InWriteAheadMode(); });
        TestDisk::SyncMs() = 0;
        QVERIFY(m_log->InWriteAheadMode());
        QVERIFY2(longest >= 0 && longest < 1000, qPrintable(QString::number(longest)));
    }
};

QTEST_GUILESS_MAIN(TestLogDisk)
#include "tst_logdisk.moc"
