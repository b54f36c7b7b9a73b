// Statements of the log kept in files beside it: applied once, and never
// dropped while they cannot be kept; statements waiting for another
// program's lock are on disk as they wait, so a kill loses none of them.
#include "filesizelimit.h"
#include "heldlog.h"
#include "data/datamanager.h"
#include "data/logdatabase.h"
#include "logrows.h"
#include "data/logjournal.h"
#include "data/logpending.h"
#include "data/xmlfilesave.h"
#include "../statewait.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>

namespace {

const qint64 kT0 = 1700000000;
const char kCrashArg[] = "--apply-kept-and-die";
const char kBehindLockArg[] = "--accept-behind-a-lock";
const int kCrashCode = 42;

// Statements in the journals beside the log.
int JournalStatements(const QString &databasePath)
{
    int n = 0;
    for (const QString &journal : LogPendingFile::ListJournals(databasePath)) {
        QByteArray id;
        std::vector<LogStatement> statements;
        if (LogPendingFile::LoadJournal(journal, &id, &statements))
            n += int(statements.size());
    }
    return n;
}

QByteArray ReadLine(QProcess &child)
{
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(60000))
            return QByteArray();
    }
    return child.readLine().trimmed();
}

// The child's part: opens the log of the folder, and ends the process the
// way a crash would once the kept statements are committed, before the
// file is removed.
// The log of a child process: the user "admin", a fixed clock, quick passes.
struct ChildLog {
    CDataManager dm;
    CLogDatabase log{&dm};

    bool Open(const QString &folder)
    {
        dm.m_userName = QStringLiteral("admin");
        log.SetClock([] { return qint64(0); });
        log.SetPassInterval(10);
        log.SetStopWriteBound(1);
        if (!log.Open(folder + QStringLiteral("/bin")))
            return false;
        log.CreateTables();
        return true;
    }
};

int ApplyKeptAndDie(const QString &folder)
{
    CLogDatabase::SetAppliedHook([] { ::_exit(kCrashCode); });
    ChildLog child;
    if (!child.Open(folder))
        return 2;
    QThread::sleep(60);
    return 3;
}

// The child's part: its log accepts statements while the test holds the
// write lock, it says once they are on disk, and the test kills it. With
// "kept by the stop" the stop keeps them instead, and with "dies in the
// stop's save" the process ends while the stop writes its file; with "die
// at the removal" it ends as a kill would once a journal whose statements
// the log holds is about to go.
int AcceptBehindALock(const QString &folder, const QString &scenario, bool dieAtRemoval)
{
    if (dieAtRemoval)
        CLogJournal::SetRemoveHook([] { ::_exit(kCrashCode); });
    ChildLog child;
    if (!child.Open(folder))
        return 2;
    CLogDatabase &log = child.log;
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    const QString db = log.DatabasePath();
    const auto tell = [&out](const char *line) {
        out.write(line);
        out.write("\n");
        out.flush();
    };
    // What it waits for is what the test then relies on: every waiting
    // statement in a journal. It gives up after 10 s, and the test finds
    // the rows missing.
    const auto onDisk = [&] {
        for (int i = 0; i < 500; ++i) {
            if (log.WaitingStatements() > 0 && JournalStatements(db) >= log.WaitingStatements())
                return tell("on disk");
            QThread::msleep(20);
        }
        tell("not on disk");
    };
    const auto alarms = [&log](int device, int count) {
        for (int c = 0; c < count; ++c)
            log.InsertAlarm(Alarm(device, c, 1, kT0 + c));
    };
    const bool stops = scenario == QLatin1String("kept by the stop") || scenario == QLatin1String("dies in the stop's save");
    if (scenario == QLatin1String("alarms") || stops) {
        alarms(1, 5);
    } else if (scenario == QLatin1String("lines")) {
        for (int i = 0; i < 3; ++i) {
            AlarmPoolRecord rec = Alarm(0, 0, 10, kT0 + i);
            OperatorLogEntry e;
            e.record = &rec;
            qstrncpy(e.text, QByteArray::number(i).constData(), sizeof e.text);
            log.InsertOperatorLog(e);
        }
    } else if (scenario == QLatin1String("delete")) {
        log.DeleteDeviceAlarms(9);
    } else if (scenario == QLatin1String("twice")) {
        // Written from memory once the test lets go of the lock, then
        // more behind the lock taken again.
        alarms(2, 3);
        onDisk();
        in.readLine();
        // Written, and their journal gone with nothing of it waiting.
        while (log.WaitingStatements() > 0 || !LogPendingFile::ListJournals(db).isEmpty())
            QThread::msleep(10);
        tell("written");
        in.readLine();
        for (int c = 3; c < 5; ++c)
            log.InsertAlarm(Alarm(2, c, 1, kT0 + c));
    }
    onDisk();
    if (scenario == QLatin1String("dies in the stop's save"))
        SetFileSyncFunction([](int) -> int { ::_exit(kCrashCode); });
    if (stops)
        log.StopPurgeThread();
    QThread::sleep(60);
    return 3;
}

} // namespace

class TestLogSideFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CDataManager> m_dm;
    std::unique_ptr<CLogDatabase> m_log;

    QString DbPath() const { return m_dir->filePath(QStringLiteral("User/ProcessInfo.db")); }

    QStringList KeptFiles() const { return LogPendingFile::List(DbPath()); }
    QStringList Journals() const { return LogPendingFile::ListJournals(DbPath()); }

    void Start()
    {
        m_log.reset();
        m_log.reset(new CLogDatabase(m_dm.get()));
        m_log->SetClock([] { return qint64(0); });
        m_log->SetPassInterval(10);
        QVERIFY(m_log->Open(m_dir->filePath(QStringLiteral("bin"))));
        m_log->CreateTables();
        WAIT_VERIFY(m_log->IndexesReady());
    }

    // Rows of the user's alarm (or operation) table, read through a
    // connection of the test's own.
    int RowCount(const QString &where = QStringLiteral("1"), const QString &table = QStringLiteral("adminalarm"))
    {
        int n = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
            db.setDatabaseName(DbPath());
            QSqlQuery q(db);
            if (db.open() && q.exec(QStringLiteral("SELECT count(*) FROM %1 WHERE ").arg(table) + where) && q.next())
                n = q.value(0).toInt();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return n;
    }

    // Three alarm rows of a device, as a kept file holds them.
    static std::vector<LogStatement> KeptRows(int device)
    {
        std::vector<LogStatement> rows;
        for (int c = 0; c < 3; ++c)
            rows.push_back({LogStatement::InsertAlarm, QStringLiteral("admin"),
                            {qint64(device), c, 1, CLogDatabase::TimeText(kT0 + c)}});
        return rows;
    }

    // Another program's connection, holding the write lock until Release.
    void Hold() { QVERIFY(HoldLog(DbPath(), {QStringLiteral("BEGIN IMMEDIATE")})); }
    void Release() { ReleaseHeldLog(); }

    // On the held connection, what a copy of the program writes with a kept
    // file: its rows and its record.
    void CommitAsAnotherCopy(const std::vector<LogStatement> &rows, const QString &kept)
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("held")));
        for (const LogStatement &row : rows)
            QVERIFY(RunSql(q, QStringLiteral("INSERT INTO adminalarm(devID,channelNo,alarmType,receiveTime)VALUES(?,?,?,?)"),
                           row.values));
        QVERIFY(RunSql(q, QStringLiteral("CREATE TABLE IF NOT EXISTS pendingApplied(file TEXT PRIMARY KEY, digest TEXT NOT NULL)")));
        QVERIFY(RunSql(q, QStringLiteral("INSERT OR REPLACE INTO pendingApplied(file,digest) VALUES(?,?)"),
                       {QFileInfo(kept).fileName(), QString::fromLatin1(LogPendingFile::Digest(kept))}));
    }

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("User")));
        m_dm.reset(new CDataManager);
        m_dm->m_userName = QStringLiteral("admin");
        Start();
    }

    void cleanup()
    {
        m_log.reset();
        m_dm.reset();
        m_dir.reset();
    }

    // The program ends between the commit of a kept file's rows and the
    // file's removal: the next start removes the file and writes nothing
    // again.
    void keptFileOutlivingItsCommitIsNotReplayed()
    {
        m_log.reset();
        std::vector<LogStatement> rows;
        for (int c = 0; c < 3; ++c)
            rows.push_back({LogStatement::InsertAlarm, QStringLiteral("admin"),
                            {qint64(77), c, 1, CLogDatabase::TimeText(kT0 + c)}});
        const QString kept = LogPendingFile::Save(DbPath(), rows);
        QVERIFY(!kept.isEmpty());

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kCrashArg), m_dir->path()});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), kCrashCode);
        QCOMPARE(KeptFiles(), QStringList{kept});
        QCOMPARE(RowCount(), 3);

        Start();
        WAIT_VERIFY(KeptFiles().isEmpty());
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(), 3);
        // The file's record goes with the next write.
        QVERIFY(m_log->InsertAlarm(Alarm(5, 0, 1, kT0)));
        m_log->DeleteDeviceAlarms(6);
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(), 4);
    }

    // Statements accepted while another program holds the write lock, and
    // the program killed: the next start writes each of them once. A
    // device's delete is one of them: its rows do not come back.
    void acceptedStatementsSurviveAKill_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("alarms");
        QTest::addColumn<int>("lines");
        QTest::newRow("alarm rows") << "alarms" << "devID=1" << 5 << 0;
        QTest::newRow("operation lines") << "lines" << "1" << 0 << 3;
        QTest::newRow("a device's delete") << "delete" << "devID=9" << 0 << 0;
        QTest::newRow("rows written from memory, then more waiting") << "twice" << "devID=2" << 5 << 0;
    }

    void acceptedStatementsSurviveAKill()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, where);
        QFETCH(int, alarms);
        QFETCH(int, lines);
        if (scenario == QLatin1String("delete")) {
            for (int c = 0; c < 3; ++c)
                QVERIFY(m_log->InsertAlarm(Alarm(9, c, 1, kT0)));
            WAIT_COMPARE(m_log->WaitingStatements(), 0);
            QCOMPARE(RowCount(where), 3);
        }
        m_log.reset();
        Hold();
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kBehindLockArg), m_dir->path(), scenario});
        QVERIFY(child.waitForStarted());
        if (scenario == QLatin1String("twice")) {
            QCOMPARE(ReadLine(child), QByteArray("on disk"));
            Release();
            child.write("released\n");
            child.waitForBytesWritten();
            QCOMPARE(ReadLine(child), QByteArray("written"));
            Hold();
            child.write("held\n");
            child.waitForBytesWritten();
        }
        // Killed whether it saw its statements on disk or not: the rows
        // tell.
        ReadLine(child);
        child.kill();
        QVERIFY(child.waitForFinished());
        Release();

        Start();
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(where), alarms);
        QCOMPARE(RowCount(QStringLiteral("1"), QStringLiteral("adminoperater")), lines);
        if (alarms > 0) {
            // Once each.
            QCOMPARE(RowCount(where + QStringLiteral(" AND channelNo=0")), 1);
            QCOMPARE(RowCount(where + QStringLiteral(" AND channelNo=4")), 1);
        }
        // Each file goes on its own once its statements are in: the journal on
        // its thread, the kept file after its commit.
        WAIT_VERIFY(Journals().isEmpty());
        WAIT_VERIFY(KeptFiles().isEmpty());
    }

    // The program ends just before a journal whose statements the log
    // holds goes: written from memory once the lock went, or kept in a file
    // by the stop; the next start writes nothing of it again. Or it ends
    // while the stop writes that file: the journal still holds them, and
    // the copy cut short goes.
    void journalOutlivingItsStatementsIsNotReplayed_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("written"); // the lock goes before the end
        QTest::addColumn<int>("keptFiles");
        QTest::addColumn<int>("strays");
        QTest::newRow("written by the log") << "alarms" << true << 0 << 0;
        QTest::newRow("kept by the stop") << "kept by the stop" << false << 1 << 0;
        QTest::newRow("ended while the stop writes its file") << "dies in the stop's save" << false << 0 << 1;
    }

    void journalOutlivingItsStatementsIsNotReplayed()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, written);
        QFETCH(int, keptFiles);
        QFETCH(int, strays);
        m_log.reset();
        Hold();
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(kBehindLockArg), m_dir->path(), scenario, QStringLiteral("die at the removal")});
        QVERIFY(child.waitForStarted());
        QCOMPARE(ReadLine(child), QByteArray("on disk"));
        if (written)
            Release();
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), kCrashCode);
        QCOMPARE(Journals().size(), 1);
        QCOMPARE(KeptFiles().size(), keptFiles);
        QCOMPARE(LogPendingFile::StrayCopies(DbPath()).size(), strays);
        if (!written)
            Release();
        QCOMPARE(RowCount(), written ? 5 : 0);

        Start();
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(), 5);
        // Each file goes on its own once its statements are in: the journal on
        // its thread, the kept file after its commit.
        WAIT_VERIFY(Journals().isEmpty());
        WAIT_VERIFY(KeptFiles().isEmpty());
        QVERIFY(LogPendingFile::StrayCopies(DbPath()).isEmpty());
    }

    // A journal left with some statements written (their number recorded
    // with them) and some not: only the others are written at the start.
    void journalKeepsOnlyWhatTheLogLacks()
    {
        m_log.reset();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
            db.setDatabaseName(DbPath());
            QVERIFY(db.open());
            CLogJournal journal;
            journal.Open(DbPath(), db);
            std::vector<LogStatement> statements;
            for (int c = 0; c < 4; ++c)
                statements.push_back(journal.Numbered({LogStatement::InsertAlarm, QStringLiteral("admin"),
                                                       {qint64(3), c, 1, CLogDatabase::TimeText(kT0 + c)}}));
            WAIT_COMPARE(JournalStatements(DbPath()), 4);
            // The log's write of the first two, with its record.
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
            for (int c = 0; c < 2; ++c) {
                QVERIFY(RunSql(q, QStringLiteral("INSERT INTO adminalarm(devID,channelNo,alarmType,receiveTime)VALUES(?,?,?,?)"),
                               statements[c].values));
            }
            QVERIFY(journal.Record(q, {statements[0], statements[1]}));
            QVERIFY(q.exec(QStringLiteral("COMMIT")));
            // What a kill leaves: the journal, and the record.
            journal.Close();
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
        QCOMPARE(Journals().size(), 1);

        Start();
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("devID=3")), 4);
        for (int c = 0; c < 4; ++c)
            QCOMPARE(RowCount(QStringLiteral("devID=3 AND channelNo=%1").arg(c)), 1);
        // Each file goes on its own once its statements are in: the journal on
        // its thread, the kept file after its commit.
        WAIT_VERIFY(Journals().isEmpty());
    }

    // Copies of saves cut short go at the start; a journal another copy of
    // the program still writes (it holds its lock) stays as it is.
    void strayCopiesGoAtTheStart()
    {
        m_log.reset();
        const QString user = m_dir->filePath(QStringLiteral("User/ProcessInfo.db-pending-"));
        const QStringList strays{user + QStringLiteral("001700000000000.tmp-Ab12Cd"),
                                 user + QStringLiteral("001700000000001.journal.tmp-Xy34Zw")};
        for (const QString &stray : strays) {
            QFile f(stray);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        const QString live = user + QStringLiteral("001700000000002.journal");
        {
            QFile f(live);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(LogPendingFile::JournalHeader("another"));
            f.write(LogPendingFile::JournalRecord({LogStatement::InsertAlarm, QStringLiteral("admin"),
                                                   {qint64(4), 0, 1, CLogDatabase::TimeText(kT0)}, false, 1}));
        }
        const int fd = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);

        Start();
        for (const QString &stray : strays)
            QVERIFY2(!QFileInfo::exists(stray), qPrintable(stray));
        QCOMPARE(Journals(), QStringList{live});
        QCOMPARE(RowCount(QStringLiteral("devID=4")), 0);
        ::close(fd);
    }

    // A kept file another copy of the program has locked (it writes it) is
    // left to that copy; once the lock goes, the next start writes it.
    void keptFileLockedByAnotherCopyIsLeftToIt()
    {
        m_log.reset();
        const QString kept = LogPendingFile::Save(DbPath(), KeptRows(77));
        QVERIFY(!kept.isEmpty());
        const int fd = ::open(QFile::encodeName(kept).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);

        Start();
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("devID=77")), 0);
        QCOMPARE(KeptFiles(), QStringList{kept});
        ::close(fd);

        Start();
        WAIT_VERIFY(KeptFiles().isEmpty());
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("devID=77")), 3);
    }

    // Another copy holds a kept file and commits its rows with its record,
    // then is killed before it removes the file. This copy, started
    // meanwhile, leaves the file alone and keeps its record through the
    // write of a kept file of its own: the next start takes the file for
    // written and removes it.
    void keptFileOfACopyKilledAfterItsCommitIsNotWrittenTwice()
    {
        m_log.reset();
        const std::vector<LogStatement> rows = KeptRows(79);
        const QString kept = LogPendingFile::Save(DbPath(), rows);
        QVERIFY(!kept.isEmpty());
        const int fd = ::open(QFile::encodeName(kept).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        Hold();
        CommitAsAnotherCopy(rows, kept);
        Release();
        // A file of this copy's own to load beside it.
        const QString own = LogPendingFile::Save(DbPath(), KeptRows(80));
        QVERIFY(!own.isEmpty() && own != kept);

        Start();
        WAIT_COMPARE(KeptFiles(), QStringList{kept});
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("devID=80")), 3);
        ::close(fd);

        Start();
        WAIT_VERIFY(KeptFiles().isEmpty());
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("devID=79")), 3);
        QCOMPARE(RowCount(QStringLiteral("devID=80")), 3);
    }

    // A kept file loaded while another program holds the write lock, and
    // written meanwhile with its record by a copy that does not lock kept
    // files: the write reads the record again under the lock and does not
    // write the rows twice.
    void keptFileWrittenMeanwhileIsNotWrittenAgain()
    {
        m_log.reset();
        const std::vector<LogStatement> rows = KeptRows(78);
        const QString kept = LogPendingFile::Save(DbPath(), rows);
        QVERIFY(!kept.isEmpty());
        Hold();
        m_log.reset(new CLogDatabase(m_dm.get()));
        m_log->SetClock([] { return qint64(0); });
        m_log->SetPassInterval(10);
        QVERIFY(m_log->Open(m_dir->filePath(QStringLiteral("bin"))));
        m_log->CreateTables();
        QVERIFY(m_log->WaitingStatements() >= 3);
        CommitAsAnotherCopy(rows, kept);
        Release();
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        WAIT_VERIFY(KeptFiles().isEmpty());
        QCOMPARE(RowCount(QStringLiteral("devID=78")), 3);
    }

    // No file can be written when the stop keeps what waits: the
    // statements wait in memory, ahead of later ones, and are written
    // at the next try.
    void statementsThatCannotBeKeptWait()
    {
        QVERIFY(m_log->InsertAlarm(Alarm(8, 0, 1, kT0)));
        QVERIFY(m_log->InsertAlarm(Alarm(8, 1, 1, kT0)));
        Hold();
        QVERIFY(m_log->DeleteDeviceAlarms(8));
        QCOMPARE(m_log->WaitingStatements(), 1);
        {
            // Files cannot grow: the kept file's bytes do not go out.
            CFileSizeLimit none(0);
            QVERIFY(none.IsSet());
            m_log->StopPurgeThread();
        }
        QVERIFY(KeptFiles().isEmpty());
        QCOMPARE(m_log->WaitingStatements(), 1);
        Release();

        // The next try: a row accepted from now on comes after the delete.
        m_log->StartPurgeThread();
        QVERIFY(m_log->InsertAlarm(Alarm(8, 2, 1, kT0 + 1)));
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("devID=8")), 1);
        QCOMPARE(RowCount(QStringLiteral("devID=8 AND channelNo=2")), 1);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kCrashArg) == 0)
        return ApplyKeptAndDie(QString::fromLocal8Bit(argv[2]));
    if ((argc == 4 || argc == 5) && qstrcmp(argv[1], kBehindLockArg) == 0)
        return AcceptBehindALock(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), argc == 5);
    TestLogSideFiles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logsidefiles.moc"
