// Statements of the log kept in files beside it: applied once, and never
// dropped while they cannot be kept.
#include "filesizelimit.h"
#include "data/datamanager.h"
#include "data/logdatabase.h"
#include "logrows.h"
#include "data/logpending.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>

namespace {

const qint64 kT0 = 1700000000;
const char kCrashArg[] = "--apply-kept-and-die";
const int kCrashCode = 42;

// The child's part: opens the log of the folder, and ends the process the
// way a crash would once the kept statements are committed, before the
// file is removed.
int ApplyKeptAndDie(const QString &folder)
{
    CLogDatabase::SetAppliedHook([] { ::_exit(kCrashCode); });
    CDataManager dm;
    dm.m_userName = QStringLiteral("admin");
    CLogDatabase log(&dm);
    log.SetClock([] { return qint64(0); });
    log.SetPassInterval(10);
    if (!log.Open(folder + QStringLiteral("/bin")))
        return 2;
    log.CreateTables();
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

    void Start()
    {
        m_log.reset();
        m_log.reset(new CLogDatabase(m_dm.get()));
        m_log->SetClock([] { return qint64(0); });
        m_log->SetPassInterval(10);
        QVERIFY(m_log->Open(m_dir->filePath(QStringLiteral("bin"))));
        m_log->CreateTables();
        QTRY_VERIFY(m_log->IndexesReady());
    }

    // Rows of the user's alarm table, read through a connection of the
    // test's own.
    int RowCount(const QString &where = QStringLiteral("1"))
    {
        int n = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
            db.setDatabaseName(DbPath());
            QSqlQuery q(db);
            if (db.open() && q.exec(QStringLiteral("SELECT count(*) FROM adminalarm WHERE ") + where) && q.next())
                n = q.value(0).toInt();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return n;
    }

    // Another program's connection, holding the write lock until Release.
    void Hold()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("held"));
        db.setDatabaseName(DbPath());
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")));
    }

    void Release()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("held"));
            QSqlQuery(db).exec(QStringLiteral("COMMIT"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("held"));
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
        QTRY_VERIFY(KeptFiles().isEmpty());
        QTRY_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(), 3);
        // The file's record goes with the next write.
        QVERIFY(m_log->InsertAlarm(Alarm(5, 0, 1, kT0)));
        m_log->DeleteDeviceAlarms(6);
        QTRY_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(), 4);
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
        QTRY_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("devID=8")), 1);
        QCOMPARE(RowCount(QStringLiteral("devID=8 AND channelNo=2")), 1);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kCrashArg) == 0)
        return ApplyKeptAndDie(QString::fromLocal8Bit(argv[2]));
    TestLogSideFiles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logsidefiles.moc"
