// The log on a full disk: rows that cannot be written for lack of room wait
// like rows behind a lock and go in once there is room, none lost, and the
// user is told once a spell that the disk is full and once that the log is
// written again; the journal beside the log that cannot be written is told
// alike. A notice no longer true when its turn comes is not shown.
#include "data/logjournal.h"
#include "data/logpending.h"
#include "data/storedfile.h"
#include "data/storednotices.h"
#include "logfixture.h"
#include "logrows.h"
#include "testdisk.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <functional>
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
const char kSavedInLog[] = "Tip.The lines that could not be kept beside the log are saved in it:";

// The log's warnings written to the debug output, from any thread.
class Messages
{
public:
    Messages()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex());
            Lines().clear();
        }
        m_before = qInstallMessageHandler(&Messages::Handle);
    }
    ~Messages()
    {
        qInstallMessageHandler(m_before);
        OnceOn(QString(), nullptr);
    }
    static QStringList Containing(const QString &part)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Lines().filter(part);
    }

private:
    static std::mutex &Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static QStringList &Lines()
    {
        static QStringList lines;
        return lines;
    }
    static void Handle(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        std::function<void()> step;
        {
            std::lock_guard<std::mutex> lock(Mutex());
            Lines() << text;
            if (!Step().second || !text.contains(Step().first))
                return;
            step.swap(Step().second);
        }
        step();
    }
    // Run once, on the thread that warns, as a warning holding that text
    // is written.
    static std::pair<QString, std::function<void()>> &Step()
    {
        static std::pair<QString, std::function<void()>> step;
        return step;
    }

public:
    static void OnceOn(const QString &part, std::function<void()> step)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Step() = {part, std::move(step)};
    }

private:
    QtMessageHandler m_before;
};

// Waits without the event loop (a box is open on the window's thread).
bool WaitBlocking(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QThread::msleep(2);
    return done();
}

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
        WAIT_COMPARE(told.Count(kFull), 1);
        // Many passes of the purge thread, each trying its write.
        QTest::qWait(300);
        QCOMPARE(told.Keys(), QStringList{QLatin1String(kFull)});
        QCOMPARE(m_log->WaitingStatements(), kDuring);
        QCOMPARE(AlarmsOfType(1, kT0, kT0 + 100000), kBefore + kDuring);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kBefore);

        TestDisk::Full() = false;
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kBefore + kDuring);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" AS a, adminalarm AS b WHERE b.id=a.id+1 AND "
                                                                       "b.receiveTime<=a.receiveTime")),
                 0);
        WAIT_COMPARE(told.Count(kAgain), 1);
        QCOMPARE(told.Keys(), (QStringList{QLatin1String(kFull), QLatin1String(kAgain)}));
        // To the file again: at once, or after the purge thread's write it met (the window's insert never waits for
        // the lock), with no new full-disk spell.
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + kBefore + kDuring)));
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kBefore + kDuring + 1);
        QCOMPARE(told.Keys(), (QStringList{QLatin1String(kFull), QLatin1String(kAgain)}));
    }

    // A write that goes in while the full disk is being told (room came
    // back meanwhile) ends that spell: the user hears that the log is
    // written again, and of the next full disk too.
    void aWriteWhileTheFullDiskIsToldEndsItsSpell()
    {
        Told told;
        Messages messages;
        // As the window's insert tells of the full disk, room comes back
        // and the purge thread writes the row that waits.
        Messages::OnceOn(QStringLiteral("the disk is full"), [] {
            TestDisk::Full() = false;
            WaitBlocking([] { return !Messages::Containing(QStringLiteral("written again")).isEmpty(); }, 5000);
        });
        TestDisk::Full() = true;
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        WAIT_COMPARE(told.Keys(), (QStringList{QLatin1String(kFull), QLatin1String(kAgain)}));
        TestDisk::Full() = true;
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + 1)));
        WAIT_COMPARE(told.Count(kFull), 2);
        TestDisk::Full() = false;
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        WAIT_COMPARE(told.Keys(), (QStringList{QLatin1String(kFull), QLatin1String(kAgain), QLatin1String(kFull),
                                               QLatin1String(kAgain)}));
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 2);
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
        WAIT_COMPARE(told.Count(kJournalFails), 1);
        for (int n = 50; n < 100; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(2, 0, 1, kT0 + n)));
        // The journal's next tries (a second apart) fail too, untold.
        QTest::qWait(2500);
        QCOMPARE(told.Keys(), QStringList{QLatin1String(kJournalFails)});
        g_journalFull = false;
        WAIT_COMPARE(told.Count(kJournalAgain), 1);
        QCOMPARE(told.Keys(), (QStringList{QLatin1String(kJournalFails), QLatin1String(kJournalAgain)}));
        const QStringList journals = LogPendingFile::ListJournals(DatabaseFile());
        QCOMPARE(journals.size(), 1);
        const auto journaled = [&journals] {
            QByteArray id;
            std::vector<LogStatement> statements;
            return LogPendingFile::LoadJournal(journals[0], &id, &statements) ? int(statements.size()) : -1;
        };
        WAIT_COMPARE(journaled(), 100);
        CloseProbe();
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=2")), 100);
    }

    // The disk is full as the log opens (SQLite cannot even grow the
    // write-ahead log's index, so the write lock is not had): every row is
    // kept, and the user is told of the full disk, once, never of a lock;
    // once there is room the rows go in and he is told.
    void fullDiskAtTheStartIsTold()
    {
        Told told;
        Messages messages;
        // The last connection's close takes the write-ahead log's files.
        delete m_log;
        m_log = nullptr;
        TestDisk::Full() = true;
        m_log = new CLogDatabase(m_dm);
        m_log->SetClock([] { return qint64(0); });
        m_log->SetPassInterval(10);
        QVERIFY(m_log->Open(ProgramFolder()));
        m_log->CreateTables();
        for (int n = 0; n < 100; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(3, 0, 1, kT0 + n)));
        WAIT_COMPARE(told.Count(kFull), 1);
        // Many passes of the purge thread, each trying its write.
        QTest::qWait(500);
        QCOMPARE(told.Keys(), QStringList{QLatin1String(kFull)});
        QCOMPARE(messages.Containing(QStringLiteral("write lock")), QStringList());
        QCOMPARE(messages.Containing(QStringLiteral("another program reads it")), QStringList());
        TestDisk::Full() = false;
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        WAIT_COMPARE(told.Count(kAgain), 1);
        QCOMPARE(told.Keys(), (QStringList{QLatin1String(kFull), QLatin1String(kAgain)}));
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=3")), 100);
    }

    // Two spells of a journal that cannot be written, the first ended by
    // its rows reaching the log before the journal could be written: each
    // spell told, and how each ended.
    void eachJournalSpellIsTold()
    {
        Told told;
        CLogJournal::SetWriteFunction(&JournalWrite);
        g_journalFull = true;
        QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        for (int n = 0; n < 20; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(4, 0, 1, kT0 + n)));
        WAIT_COMPARE(told.Count(kJournalFails), 1);
        CloseProbe();
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        WAIT_COMPARE(told.Count(kSavedInLog), 1);

        QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        for (int n = 20; n < 40; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(4, 0, 1, kT0 + n)));
        WAIT_COMPARE(told.Count(kJournalFails), 2);
        g_journalFull = false;
        WAIT_COMPARE(told.Count(kJournalAgain), 1);
        CloseProbe();
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(told.Keys(), (QStringList{QLatin1String(kJournalFails), QLatin1String(kSavedInLog),
                                           QLatin1String(kJournalFails), QLatin1String(kJournalAgain)}));
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=4")), 40);
    }

    // Told as the message boxes tell them, one at a time from the event
    // loop: the first box (the full disk) stays open while room comes back
    // and the waiting rows reach the log before their journal could be
    // written. The journal's warning, no longer true, is not shown, nor
    // news of it; the log's good news is shown as good news.
    void noticesNoLongerTrueAreDropped()
    {
        struct Shown {
            QString key;
            bool good;
        };
        QList<Shown> shown;
        StoredNotices::Reset();
        const StoredFileStateWarning stateBefore =
            SetStoredFileStateWarning([](const std::string &key, const std::string &, const StoredFileStateNotice &state) {
                StoredNotices::PostWhileTrue(QString::fromStdString(key), state.stillTrue, state.shown, state.good);
            });
        const StoredFileWarning before = SetStoredFileWarning(
            [](const std::string &key, const std::string &) { StoredNotices::Post(QString::fromStdString(key)); });
        StoredNotices::SetGoodNewsShower([&shown](const QString &key) { shown << Shown{key, true}; });
        StoredNotices::SetShower([&](const QString &key) {
            shown << Shown{key, false};
            if (shown.size() > 1)
                return;
            TestDisk::Full() = false;
            WaitBlocking([this] { return m_log->WaitingStatements() == 0; });
            WaitBlocking([] { return StoredNotices::Waiting() >= 3; });
        });
        CLogJournal::SetWriteFunction(&JournalWrite);
        TestDisk::Full() = true;
        QVERIFY(m_log->InsertAlarm(Alarm(6, 0, 1, kT0)));
        QVERIFY(WaitBlocking([] { return StoredNotices::Waiting() == 1; }));
        g_journalFull = true;
        for (int n = 1; n < 20; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(6, 0, 1, kT0 + n)));
        QVERIFY(WaitBlocking([] { return StoredNotices::Waiting() == 2; }));
        WAIT_COMPARE(StoredNotices::Waiting(), 0);
        StoredNotices::SetShower(nullptr);
        StoredNotices::SetGoodNewsShower(nullptr);
        SetStoredFileWarning(before);
        SetStoredFileStateWarning(stateBefore);
        StoredNotices::Reset();
        QStringList keys;
        for (const Shown &s : shown)
            keys << s.key + (s.good ? QStringLiteral(" (good news)") : QString());
        QCOMPARE(keys, (QStringList{QLatin1String(kFull), QLatin1String(kAgain) + QStringLiteral(" (good news)")}));
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=6")), 20);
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
        WAIT_VERIFY(m_log->WriteAheadLogHeldByReader());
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
