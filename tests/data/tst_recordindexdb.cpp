// The local recording index: tables, searches, vanished files and the
// recycling of the recording drive (two faked drives).
#include "core/appcontext.h"
#include "core/utility.h"
#include "data/datamanager.h"
#include "data/recordindexdb.h"
#include "diskspace.h"
#include "hub/mdlmessage.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

RecordRow Row(int device, int channel, int type, int start, int end, const QString &path, bool picture = false)
{
    RecordRow r;
    memset(&r, 0, sizeof r);
    r.nTag = device;
    r.byChannel = quint8(channel);
    r.byRecordType = quint8(type);
    // The flag follows the argument, not the type: a row of type 4 with picture set still goes to
    // the Picture table.
    r.byTypeAbove10 = picture ? 1 : 0;
    r.nStart = start;
    r.nEnd = end;
    r.nFileSize = 2048;
    qstrncpy(r.szFileName, path.toUtf8().constData(), sizeof r.szFileName);
    // AddFile takes the address for the ip column from the start of this field; a search leaves it
    // zero in the rows it returns.
    qstrncpy(reinterpret_cast<char *>(r.byZero280), "127.0.0.5", 64);
    return r;
}

RecordQuery Query(int device, int channel, int type, int start, int end, bool picture = false, int limit = 320)
{
    RecordQuery q;
    memset(&q, 0, sizeof q);
    q.bySearchFlag = picture ? 1 : 0;
    q.nTag = device;
    q.nChannel = channel;
    q.nRecordType = type;
    q.nStart = start;
    q.nEnd = end;
    // This limit belongs to the query and is separate from the array capacity passed to
    // SearchFiles; the smaller of the two wins.
    q.nMaxRows = limit;
    return q;
}

} // namespace

// Every test and every data row gets its own temporary folder and a new index instance. The index,
// the drive and space queries and the settings are shared by the whole process, so init() sets
// them up and cleanup() takes the index and the queries down again. Files under A/ count as being
// on the recording drive, files under B/ as being on another one.
class TestRecordIndexDB : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;

    QString Path(const QString &name) const { return m_dir->filePath(name); }

    // Creates an empty file, with its folders, because a search drops rows whose file does not
    // exist. The size in a row is therefore just the number given there, not the size on disk.
    QString Touch(const QString &name)
    {
        const QString path = Path(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }

    // Runs SQL on a connection of the test's own; the first column of every row.
    QStringList Sql(const QString &statement)
    {
        QStringList out;
        {
            // The connection and the query live in this inner block so that both are gone before
            // removeDatabase(), which Qt requires of a connection no longer in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
            db.setDatabaseName(Path(QStringLiteral("User/StoryageInfo.db")));
            if (db.open()) {
                QSqlQuery q(db);
                // A failed statement leaves a visible "error" entry, so a comparison cannot
                // mistake it for an empty result.
                if (!q.exec(statement))
                    out << QStringLiteral("error");
                while (q.next())
                    out << q.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return out;
    }

    int FilesIn(const QString &folder) const
    {
        // A folder that does not exist counts as 0 files.
        return QDir(Path(folder)).entryList(QDir::Files).size();
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QDir(m_dir->path()).mkpath(QStringLiteral("bin"));
        QDir(m_dir->path()).mkpath(QStringLiteral("User"));
        // Has to come before the first GetInstance() of a test. The database is then found in
        // User, the folder next to bin.
        CRecordIndexDB::SetProgramFolder(Path(QStringLiteral("bin")));
        // Two drives: everything under A/ and everything under B/.
        const QString root = m_dir->path();
        // The root is captured by value because the query is called long after init() has
        // returned.
        platform::SetMountPointQuery([root](const QString &path) {
            if (path.startsWith(root + QLatin1String("/A")))
                return QStringLiteral("/fakeA");
            if (path.startsWith(root + QLatin1String("/B")))
                return QStringLiteral("/fakeB");
            // Paths that are not absolute here, such as "rec/x.avi", belong to no mount point and
            // get an empty drive.
            return path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
        });
        SettingsBlock &s = CDataManager::GetInstance()->m_settings;
        // This path makes A the recording drive, the only one that recycling may empty.
        s.manualRecordPath = Path(QStringLiteral("A/rec"));
        // Counted in megabytes, and the free space must exceed it: in recycle(), exactly 100 MB
        // free still leads to another batch.
        s.minFreeSpace = 100;
    }

    void cleanup()
    {
        // Goes first, because a recycling thread may still use the faked queries and the files
        // until the release returns. Some tests have already released the instance, so a second
        // release must do nothing.
        CRecordIndexDB::ReleaseInstance();
        platform::SetMountPointQuery(nullptr);
        platform::SetDiskSpaceQuery(nullptr);
        delete m_dir;
    }

    void cleanupTestCase() { CDataManager::ReleaseInstance(); }

    void tablesAndColumns()
    {
        CRecordIndexDB *db = CRecordIndexDB::GetInstance();
        QVERIFY(db->IsOpen());
        // sqlite_sequence is SQLite's own bookkeeping table for AUTOINCREMENT. TimeRecord must be
        // absent, as the index does not create it.
        QCOMPARE(Sql(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name<>'sqlite_sequence' "
                                    "ORDER BY name")),
                 QStringList({"ManualRecord", "Picture"}));
        // The columns come back in the order of declaration, so their order is checked along with
        // their names.
        QCOMPARE(Sql(QStringLiteral("SELECT name FROM pragma_table_info('Picture')")),
                 QStringList({"id", "devID", "ip", "channelNo", "startTime", "endTime", "recordType", "filesize",
                              "fileDriver", "filePath"}));
    }

    void addFileTableAndDrive_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("drive");
        // The drive letter is stored in lower case, while the path keeps its spelling.
        QTest::newRow("manual on D:") << 4 << false << "D:\\rec\\x.avi" << "ManualRecord" << "d";
        QTest::newRow("picture of type 4") << 4 << true << "E:/pic/1.jpg" << "Picture" << "e";
        // Qt calls the data function before init(), when there is no temporary folder to build a
        // path from. The "@" marks the place, and the test fills it in. The apostrophe would break
        // an SQL text put together without quoting or binding.
        QTest::newRow("path of this system") << 4 << false << "@A/rec/O'Neil.avi" << "ManualRecord" << "/fakeA";
        QTest::newRow("relative path") << 4 << false << "rec/x.avi" << "ManualRecord" << "";
    }

    void addFileTableAndDrive()
    {
        QFETCH(int, type);
        QFETCH(bool, picture);
        QFETCH(QString, path);
        QFETCH(QString, table);
        QFETCH(QString, drive);
        if (path.startsWith(QLatin1Char('@')))
            path = Path(path.mid(1));
        QVERIFY(CRecordIndexDB::GetInstance()->AddFile(Row(7, 1, type, 10, 20, path, picture)));
        QCOMPARE(Sql(QStringLiteral("SELECT fileDriver || '|' || filePath || '|' || ip FROM %1").arg(table)),
                 QStringList(drive + QLatin1Char('|') + path + QLatin1String("|127.0.0.5")));
    }

    void search_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QStringList>("files");
        // Both ends are inclusive: 200 to 300 meets m1 (100 to 200) at its end and m2 (300 to 400)
        // at its start. One second less on either side, as in 201 to 299, finds nothing.
        QTest::newRow("manual, both ends touch") << 4 << false << 200 << 300 << QStringList{"m1", "m2"};
        QTest::newRow("manual, inside one") << 4 << false << 350 << 360 << QStringList{"m2"};
        QTest::newRow("manual, outside") << 4 << false << 201 << 299 << QStringList{};
        QTest::newRow("picture of its kind") << 11 << true << 0 << 1000 << QStringList{"p1"};
        QTest::newRow("timed of exactly that type") << 1 << false << 0 << 1000 << QStringList{"t1"};
        QTest::newRow("other device") << 4 << false << 0 << 1000 << QStringList{};
    }

    void search()
    {
        QFETCH(int, type);
        QFETCH(bool, picture);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QStringList, files);
        CRecordIndexDB *db = CRecordIndexDB::GetInstance();
        QVERIFY(db->AddFile(Row(1, 2, 4, 100, 200, Touch("A/rec/m1"))));
        QVERIFY(db->AddFile(Row(1, 2, 4, 300, 400, Touch("A/rec/m2"))));
        // Overlaps both recordings in time, so only the channel keeps it out of the results.
        QVERIFY(db->AddFile(Row(1, 3, 4, 100, 400, Touch("A/rec/other-channel"))));
        QVERIFY(db->AddFile(Row(1, 2, 11, 150, 150, Touch("A/pic/p1"), true)));
        // Timed recordings come from another program that made the table.
        Sql(QStringLiteral("CREATE TABLE TimeRecord AS SELECT * FROM ManualRecord WHERE 0"));
        // WHERE 0 above copies the columns but no rows. The two rows added here differ only in
        // type and path, so a search for type 1 must leave out t2.
        Sql(QStringLiteral("INSERT INTO TimeRecord(devID,ip,channelNo,startTime,endTime,recordType,filesize,fileDriver,"
                           "filePath) VALUES(1,'',2,100,200,1,5,'/fakeA','%1'),(1,'',2,100,200,2,5,'/fakeA','%2')")
                .arg(Touch("A/rec/t1"), Touch("A/rec/t2")));
        const bool otherDevice = QTest::currentDataTag() == QLatin1String("other device");

        RecordRow out[8];
        // The pattern shows how far the search wrote: the element after the last result must still
        // hold it at the end.
        memset(out, 0xee, sizeof out);
        const int n = db->SearchFiles(Query(otherDevice ? 9 : 1, 2, type, start, end, picture), out, 8);
        QCOMPARE(n, files.size());
        for (int i = 0; i < n; ++i) {
            QCOMPARE(QFileInfo(QString::fromUtf8(out[i].szFileName)).fileName(), files[i]);
            QCOMPARE(int(out[i].byZero), 1);
            QCOMPARE(int(out[i].byTypeAbove10), picture ? 1 : 0);
            QCOMPARE(out[i].nTag, 1);
            QCOMPARE(int(out[i].byChannel), 2);
            QCOMPARE(out[i].nFileSize, files[i].startsWith(QLatin1Char('t')) ? 5 : 2048);
            QCOMPARE(out[i].byZero280[0], quint8(0)); // the address is not read back
        }
        QCOMPARE(out[n].nTag, qint32(0xeeeeeeee));
    }

    void searchWithoutTimedTableFails()
    {
        RecordRow out[2];
        // Failure is -1, which keeps a missing table apart from a search that finds nothing and
        // returns 0.
        QCOMPARE(CRecordIndexDB::GetInstance()->SearchFiles(Query(1, 2, 1, 0, 1000), out, 2), -1);
    }

    void vanishedFileIsForgotten()
    {
        CRecordIndexDB *db = CRecordIndexDB::GetInstance();
        const QString gone = Touch("A/rec/gone");
        QVERIFY(db->AddFile(Row(1, 0, 4, 100, 200, gone)));
        QVERIFY(db->AddFile(Row(1, 0, 4, 100, 200, Touch("A/rec/kept"))));
        QFile::remove(gone);
        RecordRow out[4];
        QCOMPARE(db->SearchFiles(Query(1, 0, 4, 0, 1000), out, 4), 1);
        QCOMPARE(QFileInfo(QString::fromUtf8(out[0].szFileName)).fileName(), QStringLiteral("kept"));
        // The search itself deleted the row of the missing file, so the table now holds only the
        // kept one.
        QCOMPARE(Sql(QStringLiteral("SELECT count(*) FROM ManualRecord")), QStringList("1"));
        QCOMPARE(db->SearchFiles(Query(1, 0, 4, 0, 1000), out, 4), 1);
    }

    void capacityAndLimitBoundTheRows_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("expected");
        QTest::newRow("capacity below the limit") << 10 << 2 << 2;
        QTest::newRow("limit below the capacity") << 1 << 5 << 1;
        QTest::newRow("no capacity") << 10 << 0 << 0;
        // In SQLite a negative LIMIT means no limit, so passing -1 on unchanged would return all
        // four rows.
        QTest::newRow("negative limit") << -1 << 5 << 0;
    }

    void capacityAndLimitBoundTheRows()
    {
        QFETCH(int, limit);
        QFETCH(int, capacity);
        QFETCH(int, expected);
        CRecordIndexDB *db = CRecordIndexDB::GetInstance();
        for (int i = 0; i < 4; ++i)
            QVERIFY(db->AddFile(Row(1, 0, 4, 100, 200, Touch(QStringLiteral("A/rec/%1").arg(i)))));
        // Six elements are more than any expected count, so the check one past the last result
        // stays inside the array.
        RecordRow out[6];
        memset(out, 0xee, sizeof out);
        QCOMPARE(db->SearchFiles(Query(1, 0, 4, 0, 1000, false, limit), out, capacity), expected);
        QCOMPARE(out[expected].nTag, qint32(0xeeeeeeee));
    }

    void eventEntry()
    {
        CRecordIndexDB::GetInstance()->PostEventEntry(QStringLiteral("Disk D: recycled é"));
        MdlMessage m;
        // 0 means that a message was waiting and has been copied out.
        QCOMPARE(CAppContext::GetInstance()->PopUiMessage(&m), 0);
        QCOMPARE(m.code, 5);
        QCOMPARE(m.kind, 2);
        QCOMPARE(m.param[1], 10);
        // Element 7 carries the time in seconds since 1970; the wide margin allows for a slow run.
        QVERIFY(qAbs(m.param[7] - QDateTime::currentSecsSinceEpoch()) < 600);
        QCOMPARE(QString::fromUtf8(m.text1), QStringLiteral("Disk D: recycled é"));
        // cleanup() does not release this instance, so the test does it itself.
        CAppContext::ReleaseInstance();
    }

    void openWithoutUserFolderFails()
    {
        // Must happen before the first GetInstance(). SQLite can create a missing database file
        // but not the folder it belongs in.
        QDir(Path(QStringLiteral("User"))).removeRecursively();
        CRecordIndexDB *db = CRecordIndexDB::GetInstance();
        QVERIFY(!db->IsOpen());
        QVERIFY(!db->AddFile(Row(1, 0, 4, 100, 200, Touch("A/rec/x"))));
        RecordRow out[2];
        QCOMPARE(db->SearchFiles(Query(1, 0, 4, 0, 1000), out, 2), -1);
        db->StartRecycle(true, true); // nothing to recycle, ends at once
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("User"))));
    }

    // 25 recordings on the recording drive A and 5 on drive B; the space
    // check sees how many remain on A.
    void recycle_data()
    {
        QTest::addColumn<int>("mbPerFile"); // space freed by each file
        QTest::addColumn<QList<int>>("checks"); // files left on A at each check
        // Files go in batches of ten with a check after each batch: 25 becomes 15, then 5, and the
        // last batch takes the remaining 5.
        QTest::newRow("space never suffices") << 0 << QList<int>{15, 5, 0};
        // Ten files free 100 MB, which is not above the limit; twenty free 200 MB and end the run.
        QTest::newRow("suffices after the second batch") << 10 << QList<int>{15, 5};
        // Ten files free 110 MB, which is enough at the first check.
        QTest::newRow("suffices after the first batch") << 11 << QList<int>{15};
    }

    void recycle()
    {
        QFETCH(int, mbPerFile);
        QFETCH(QList<int>, checks);
        CRecordIndexDB *db = CRecordIndexDB::GetInstance();
        // These have the same times as the first recordings on A, so only the drive can protect
        // them.
        for (int i = 0; i < 5; ++i)
            QVERIFY(db->AddFile(Row(1, 0, 4, i, i + 1, Touch(QStringLiteral("B/rec/%1").arg(i)))));
        // Two-digit names make the alphabetical order of the folder listing match the age of the
        // files.
        for (int i = 0; i < 25; ++i)
            QVERIFY(db->AddFile(Row(1, 0, 4, i, i + 1, Touch(QStringLiteral("A/rec/%1").arg(i, 2, 10, QChar('0'))))));
        std::mutex seenMutex;
        QList<int> seen;
        QStringList oldestLeft;
        platform::SetDiskSpaceQuery([&](const QString &path) {
            platform::DiskSpace s;
            s.ok = path.startsWith(Path(QStringLiteral("A")));
            const int left = FilesIn(QStringLiteral("A/rec"));
            // Free space grows with each file missing from A; the shift turns megabytes into
            // bytes.
            s.freeBytes = quint64((25 - left) * mbPerFile) << 20;
            std::lock_guard<std::mutex> lock(seenMutex);
            seen << left;
            return s;
        });
        // The second argument makes the call wait for the end of the run, so the results can be
        // read right after it.
        db->StartRecycle(true, true);
        QCOMPARE(seen, checks);
        const int left = checks.last();
        QCOMPARE(FilesIn(QStringLiteral("A/rec")), left);
        QCOMPARE(FilesIn(QStringLiteral("B/rec")), 5);
        // The oldest went first.
        if (left > 0)
            QCOMPARE(QDir(Path(QStringLiteral("A/rec"))).entryList(QDir::Files).first(),
                     QStringLiteral("%1").arg(25 - left, 2, 10, QChar('0')));
        QCOMPARE(Sql(QStringLiteral("SELECT count(*) FROM ManualRecord")), QStringList(QString::number(5 + left)));
        QCOMPARE(db->RecycleRuns(), 1);
    }

    void recycleOfAnEmptyDriveEndsAtOnce()
    {
        CRecordIndexDB *db = CRecordIndexDB::GetInstance();
        QVERIFY(db->AddFile(Row(1, 0, 4, 0, 1, Touch("B/rec/x"))));
        int checks = 0;
        platform::SetDiskSpaceQuery([&checks](const QString &) {
            ++checks;
            return platform::DiskSpace();
        });
        db->StartRecycle(false, true);
        // Space is checked only after a batch has been removed, and with no rows on drive A there
        // is no batch.
        QCOMPARE(checks, 0);
        QCOMPARE(FilesIn(QStringLiteral("B/rec")), 1);
    }

    void filesThatResistRemovalEndTheRequest()
    {
        CRecordIndexDB *db = CRecordIndexDB::GetInstance();
        // Non-empty folders under recording names cannot be removed.
        for (int i = 0; i < 3; ++i) {
            const QString path = Path(QStringLiteral("A/rec/%1").arg(i));
            QDir().mkpath(path + QLatin1String("/inner"));
            QVERIFY(db->AddFile(Row(1, 0, 4, 0, 1, path)));
        }
        platform::SetDiskSpaceQuery([](const QString &) {
            platform::DiskSpace s;
            s.ok = true;
            return s; // never enough
        });
        db->StartRecycle(true, true); // returns: the batch removed nothing
        // Does not wait, so the release below may meet a run still in progress.
        db->StartRecycle(false, false);
        CRecordIndexDB::ReleaseInstance(); // and so does the release
        // A row stays as long as its file could not be removed; otherwise the index would lose
        // track of it.
        QCOMPARE(Sql(QStringLiteral("SELECT count(*) FROM ManualRecord")), QStringList("3"));
    }

    void secondStartWhileRunningAndReleaseWaits()
    {
        CRecordIndexDB *db = CRecordIndexDB::GetInstance();
        for (int i = 0; i < 25; ++i)
            QVERIFY(db->AddFile(Row(1, 0, 4, i, i + 1, Touch(QStringLiteral("A/rec/%1").arg(i)))));
        std::mutex m;
        std::condition_variable cv;
        bool entered = false;
        bool go = false;
        std::atomic<bool> released{false};
        std::atomic<int> checksAfterRelease{0};
        // Holds the recycling thread inside its first space check until go is set, which gives the
        // test a moment when a run is certain to be in progress.
        platform::SetDiskSpaceQuery([&](const QString &) {
            std::unique_lock<std::mutex> lock(m);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return go; });
            if (released)
                ++checksAfterRelease;
            platform::DiskSpace s;
            s.ok = true;
            return s; // never enough: every file goes
        });
        db->StartRecycle(true, false);
        {
            std::unique_lock<std::mutex> lock(m);
            // The time limit turns a run that never reaches the check into a failure instead of a
            // hang.
            QVERIFY(cv.wait_for(lock, std::chrono::seconds(60), [&] { return entered; }));
        }
        db->StartRecycle(false, false); // served by the running thread
        QCOMPARE(db->RecycleRuns(), 1);
        // The release blocks until the recycling thread has ended, and that thread waits for go.
        // Called from this thread, it would never return, because go is set only further down.
        std::thread releaser([&] {
            CRecordIndexDB::ReleaseInstance();
            released = true;
        });
        {
            // Set under the lock, so the waiting thread cannot miss the change between testing go
            // and going to sleep.
            std::lock_guard<std::mutex> lock(m);
            go = true;
        }
        cv.notify_all();
        releaser.join();
        // A check that ends after the release has returned would mean the thread had outlived the
        // instance.
        QCOMPARE(checksAfterRelease.load(), 0);
        // The release lets the run finish its work rather than cutting it short: all 25 files are
        // gone.
        QCOMPARE(FilesIn(QStringLiteral("A/rec")), 0);
    }
};

QTEST_GUILESS_MAIN(TestRecordIndexDB)
#include "tst_recordindexdb.moc"
