// The alarm and operation log: its tables, searches, purge and threads.
#include "data/datamanager.h"
#include "data/logdatabase.h"
#include "logfixture.h"
#include "logrows.h"
#include "data/storedfile.h"
#include "../statewait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

class TestLogDatabase : public LogFixture
{
    Q_OBJECT

    // A log as the schema before the search indexes left it: the alarm
    // table with its time index only, the operation log with none; rows
    // one per second from kT0 (device n%50+1, channel n%16, type n%8).
    static QString LegacyLog(int alarmRows)
    {
        static QTemporaryDir store;
        const QString path = store.filePath(QStringLiteral("legacy-%1.db").arg(alarmRows));
        if (QFile::exists(path))
            return path;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("legacy"));
        db.setDatabaseName(path);
        bool ok = db.open();
        QSqlQuery q(db);
        const QString rows = QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM c WHERE "
                                            "n<%1) ").arg(alarmRows - 1);
        for (const QString &statement :
             {QStringLiteral("CREATE TABLE adminalarm(id INTEGER PRIMARY KEY AUTOINCREMENT, devID INTEGER NOT NULL, "
                             "channelNo INTEGER NOT NULL, alarmType INTEGER NOT NULL, receiveTime datetime)"),
              QStringLiteral("CREATE TABLE adminoperater(id INTEGER PRIMARY KEY AUTOINCREMENT, receiveTime datetime, "
                             "description VARCHAR(256) NOT NULL)"),
              QStringLiteral("CREATE INDEX adminalarm_receiveTime ON adminalarm(receiveTime)"),
              rows + QStringLiteral("INSERT INTO adminalarm(devID,channelNo,alarmType,receiveTime) SELECT n%50+1, "
                                    "n%16, n%8, strftime('%Y-%m-%d %H:%M:%S', n+%1, 'unixepoch', 'localtime') "
                                    "FROM c").arg(kT0),
              rows + QStringLiteral("INSERT INTO adminoperater(receiveTime,description) SELECT strftime('%Y-%m-%d "
                                    "%H:%M:%S', n+%1, 'unixepoch', 'localtime'), 'line ' || n FROM c WHERE n%5=0")
                         .arg(kT0)})
            ok = ok && q.exec(statement);
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("legacy"));
        return ok ? path : QString();
    }

    // A fresh log over a copy of the legacy file.
    void OpenOnLegacyLog(int alarmRows)
    {
        delete m_log;
        m_log = nullptr;
        const QString legacy = LegacyLog(alarmRows);
        QVERIFY(!legacy.isEmpty());
        const QString path = m_dir->filePath(QStringLiteral("User/ProcessInfo.db"));
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        QVERIFY(QFile::copy(legacy, path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        m_log = new CLogDatabase(m_dm);
        m_log->SetClock([] { return qint64(0); });
        QVERIFY(m_log->Open(ProgramFolder()));
    }

private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void tablesAsCreated()
    {
        QCOMPARE(Columns(QStringLiteral("adminalarm")),
                 QStringList({"id INTEGER 0 1", "devID INTEGER 1 0", "channelNo INTEGER 1 0", "alarmType INTEGER 1 0",
                              "receiveTime datetime 0 0"}));
        QCOMPARE(Columns(QStringLiteral("adminoperater")),
                 QStringList({"id INTEGER 0 1", "receiveTime datetime 0 0", "description VARCHAR(256) 1 0"}));
        QCOMPARE(QFileInfo(m_log->DatabasePath()).fileName(), QStringLiteral("ProcessInfo.db"));
        // A second CreateTables keeps the rows.
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
        m_log->CreateTables();
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 1);
    }

    void openWithoutUserFolderFails()
    {
        QTemporaryDir bare;
        QDir(bare.path()).mkpath(QStringLiteral("bin"));
        CLogDatabase log(m_dm);
        QVERIFY(!log.Open(bare.filePath(QStringLiteral("bin"))));
        log.CreateTables();
        QVERIFY(!log.InsertAlarm(Alarm(1, 0, 1, kT0)));
        AlarmPoolRecord out[4];
        AlarmLogQuery q;
        q.out = out;
        q.end = kT0 + 10;
        QCOMPARE(log.SearchAlarms(q), -1);
        QVERIFY(!QFileInfo::exists(bare.filePath(QStringLiteral("User"))));
        log.StopPurgeThread();
    }

    void alarmSearch_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QList<int>>("channels"); // of the rows found, in order
        // Rows: device 5 channels 0..3 type 1 at kT0+channel, device 5 channels 1, 2 type 4
        // at kT0+10, device 6 channel 2 type 1 at kT0+20.
        QTest::newRow("start included, end excluded") << 0 << -1 << 1 << kT0 + 1 << kT0 + 3 << QList<int>{1, 2};
        QTest::newRow("every device of a type") << 0 << 2 << 1 << kT0 << kT0 + 100 << QList<int>{0, 1, 2, 3, 2};
        QTest::newRow("device and channel") << 5 << 2 << 1 << kT0 << kT0 + 100 << QList<int>{2};
        QTest::newRow("device, every channel") << 5 << -1 << 1 << kT0 << kT0 + 100 << QList<int>{0, 1, 2, 3};
        QTest::newRow("device-wide type ignores channel") << 5 << 2 << 4 << kT0 << kT0 + 100 << QList<int>{1, 2};
        QTest::newRow("other device") << 6 << 2 << 1 << kT0 << kT0 + 100 << QList<int>{2};
        QTest::newRow("empty range") << 5 << -1 << 1 << kT0 + 2 << kT0 + 2 << QList<int>{};
    }

    void alarmSearch()
    {
        QFETCH(int, device);
        QFETCH(int, channel);
        QFETCH(int, type);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QList<int>, channels);
        for (int c = 0; c < 4; ++c)
            QVERIFY(m_log->InsertAlarm(Alarm(5, c, 1, kT0 + c)));
        QVERIFY(m_log->InsertAlarm(Alarm(5, 1, 4, kT0 + 10)));
        QVERIFY(m_log->InsertAlarm(Alarm(5, 2, 4, kT0 + 10)));
        QVERIFY(m_log->InsertAlarm(Alarm(6, 2, 1, kT0 + 20)));

        AlarmPoolRecord out[16];
        memset(out, 0, sizeof out);
        out[0].id = 77; // fields the search does not fill stay
        AlarmLogQuery q;
        q.deviceId = device;
        q.channel = channel;
        q.alarmType = type;
        q.start = start;
        q.end = end;
        q.limit = 16;
        const int n = m_log->SearchAlarms(q, out);
        QCOMPARE(n, channels.size());
        for (int i = 0; i < n; ++i) {
            QCOMPARE(int(out[i].channel), channels[i]);
            QCOMPARE(int(out[i].alarmType), type);
            QVERIFY(out[i].time >= start && out[i].time < end);
            if (device)
                QCOMPARE(out[i].deviceId, device);
        }
        QCOMPARE(out[0].id, 77);
    }

    void alarmSearchLimits_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("expected");
        QTest::newRow("200 of 250") << 200 << 200;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("negative gives none") << -1 << 0;
    }

    void alarmSearchLimits()
    {
        QFETCH(int, limit);
        QFETCH(int, expected);
        for (int i = 0; i < 250; ++i)
            QVERIFY(m_log->InsertAlarm(Alarm(3, 0, 1, kT0 + i)));
        std::vector<AlarmPoolRecord> out(250);
        AlarmLogQuery q;
        q.alarmType = 1;
        q.start = kT0;
        q.end = kT0 + 1000;
        q.limit = limit;
        QCOMPARE(m_log->SearchAlarms(q, out.data()), expected);
        QCOMPARE(m_log->SearchAlarms(q, nullptr), -1);
        q.deviceId = -2;
        QCOMPARE(m_log->SearchAlarms(q, out.data()), -1);
    }

    void searchesKeepTheWritingOrder_data()
    {
        QTest::addColumn<bool>("alarms");
        QTest::addColumn<int>("device"); // of the alarm search, which has an index for each shape
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("rows");
        // A long span of many matches from the log's start is read in
        // another way than a short one; the rows must be the same.
        for (int rows : {250, 21000}) {
            const char *size = rows > 1000 ? ", many matches" : "";
            QTest::addRow("alarm log, every device%s", size) << true << 0 << -1 << rows;
            QTest::addRow("alarm log, one device%s", size) << true << 1 << -1 << rows;
            QTest::addRow("alarm log, device and channel%s", size) << true << 1 << 0 << rows;
            QTest::addRow("operation log%s", size) << false << 0 << -1 << rows;
        }
    }

    // The clock is set back after 150 rows: a search still gives the 200 rows written first, in writing order.
    void searchesKeepTheWritingOrder()
    {
        QFETCH(bool, alarms);
        QFETCH(int, device);
        QFETCH(int, channel);
        QFETCH(int, rows);
        QList<qint64> written;
        for (int i = 0; i < rows; ++i)
            written << (i < 150 ? kT0 + 200 + i : kT0 + (i - 150));
        for (int i = 0; i < written.size(); ++i) {
            AlarmPoolRecord rec = Alarm(1, 0, 1, written[i]);
            if (alarms) {
                QVERIFY(m_log->InsertAlarm(rec));
            } else {
                OperatorLogEntry e;
                e.record = &rec;
                qstrncpy(e.text, QByteArray::number(i).constData(), sizeof e.text);
                QVERIFY(m_log->InsertOperatorLog(e));
            }
        }
        QList<qint64> found;
        if (alarms) {
            std::vector<AlarmPoolRecord> out(200);
            AlarmLogQuery q;
            q.deviceId = device;
            q.channel = channel;
            q.alarmType = 1;
            q.start = kT0;
            q.end = kT0 + rows + 1000;
            q.limit = 200;
            const int n = m_log->SearchAlarms(q, out.data());
            for (int i = 0; i < n; ++i)
                found << out[size_t(i)].time;
        } else {
            std::vector<AlarmPoolRecord> times(200);
            std::vector<OperatorLogEntry> out(200);
            for (size_t i = 0; i < out.size(); ++i)
                out[i].record = &times[i];
            OperatorLogQuery q;
            q.start = kT0;
            q.end = kT0 + rows + 1000;
            q.out = out.data();
            q.limit = 200;
            const int n = m_log->SearchOperatorLog(q);
            for (int i = 0; i < n; ++i) {
                QCOMPARE(QByteArray(out[size_t(i)].text), QByteArray::number(i));
                found << times[size_t(i)].time;
            }
        }
        QCOMPARE(found, written.mid(0, 200));
    }

    void deviceIdsAboveTwoToThe31()
    {
        QVERIFY(m_log->InsertAlarm(Alarm(-5, 0, 1, kT0))); // stored as 4294967291
        AlarmPoolRecord out[2];
        AlarmLogQuery q;
        q.alarmType = 1;
        q.end = kT0 + 1;
        q.start = kT0;
        QCOMPARE(m_log->SearchAlarms(q, out), 1);
        QCOMPARE(out[0].deviceId, -5);
        QVERIFY(m_log->DeleteDeviceAlarms(quint32(-5)));
        QCOMPARE(m_log->SearchAlarms(q, out), 0);
        WAIT_COMPARE(RowCount(QStringLiteral("adminalarm")), 0);
    }

    void anotherUsersLog()
    {
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
        m_dm->m_userName = QStringLiteral("bob");
        m_log->CreateTables();
        QVERIFY(m_log->InsertAlarm(Alarm(2, 0, 1, kT0)));
        QVERIFY(m_log->InsertAlarm(Alarm(3, 0, 1, kT0)));
        AlarmPoolRecord out[4];
        AlarmLogQuery q;
        q.alarmType = 1;
        q.start = kT0;
        q.end = kT0 + 1;
        q.userName = QStringLiteral("admin");
        QCOMPARE(m_log->SearchAlarms(q, out), 1);
        QCOMPARE(out[0].deviceId, 1);
        q.userName.clear();
        QCOMPARE(m_log->SearchAlarms(q, out), 2);
        q.userName = QStringLiteral("nobody");
        QCOMPARE(m_log->SearchAlarms(q, out), -1);
    }

    void operatorLog()
    {
        AlarmPoolRecord rec = Alarm(0, 0, 10, kT0);
        OperatorLogEntry e;
        e.record = &rec;
        const QByteArray quoted = "O'Brien logged in; \"x\" -- é";
        qstrncpy(e.text, quoted.constData(), sizeof e.text);
        QVERIFY(m_log->InsertOperatorLog(e));
        rec.time = kT0 + 5;
        memset(e.text, 'a', sizeof e.text); // no terminator: 255 bytes are kept
        QVERIFY(m_log->InsertOperatorLog(e));
        e.record = nullptr;
        QVERIFY(!m_log->InsertOperatorLog(e));

        AlarmPoolRecord times[3]{};
        OperatorLogEntry out[3];
        for (int i = 0; i < 3; ++i)
            out[i].record = &times[i];
        OperatorLogQuery q;
        q.start = kT0;
        q.end = kT0 + 5;
        q.out = out;
        q.limit = 3;
        QCOMPARE(m_log->SearchOperatorLog(q), 1);
        QCOMPARE(QByteArray(out[0].text), quoted);
        QCOMPARE(times[0].time, kT0);
        q.end = kT0 + 6;
        QCOMPARE(m_log->SearchOperatorLog(q), 2);
        QCOMPARE(QByteArray(out[1].text), QByteArray(255, 'a'));
        q.out = nullptr;
        QCOMPARE(m_log->SearchOperatorLog(q), -1);
        QVERIFY(m_log->DeleteOperatorLog(kT0));
        QCOMPARE(RowCount(QStringLiteral("adminoperater")), 1);
    }

    void hostileUserNameIsATableName()
    {
        m_dm->m_userName = QStringLiteral("x\"; DROP TABLE adminalarm; --");
        m_log->CreateTables();
        WAIT_VERIFY(m_log->IndexesReady());
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
        QCOMPARE(RowCount(QStringLiteral("x\"\"; DROP TABLE adminalarm; --alarm")), 1);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 0); // still there, empty
        m_dm->m_userName = QStringLiteral("bad\nname");
        m_log->CreateTables();
        QVERIFY(!m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
    }

    void dropTables()
    {
        m_dm->m_userName = QStringLiteral("bob");
        m_log->CreateTables();
        // Once bob's indexes are made; a drop during a build waits for it.
        WAIT_VERIFY(m_log->IndexesReady());
        m_log->DropTables(QStringLiteral("bob"));
        QCOMPARE(RowCount(QStringLiteral("bobalarm")), -1);
        QCOMPARE(RowCount(QStringLiteral("boboperater")), -1);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 0);
        m_log->DropTables(QStringLiteral("bob")); // missing tables: nothing happens
    }

    void purge()
    {
        qint64 now = kT0 + 100 * 86400;
        m_log->SetClock([&now] { return now; });
        m_log->SetRetention(2, 3);
        // The owner's settings block may be reloaded meanwhile: the purge
        // keeps to the retention it was given.
        m_dm->m_settings.systemLogDays = 0;
        m_dm->m_settings.alarmLogDays = 0;
        const qint64 alarmCut = now - 3 * 86400;
        for (qint64 t : {alarmCut - 1, alarmCut, alarmCut + 1})
            QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, t)));
        AlarmPoolRecord rec = Alarm(0, 0, 10, now - 2 * 86400);
        OperatorLogEntry e;
        e.record = &rec;
        qstrncpy(e.text, "line", sizeof e.text);
        QVERIFY(m_log->InsertOperatorLog(e));
        rec.time += 1;
        QVERIFY(m_log->InsertOperatorLog(e));

        QVERIFY(m_log->PurgeIfDue()); // the last purge time starts at 0
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 1); // the cut-off itself goes
        QCOMPARE(RowCount(QStringLiteral("adminoperater")), 1);
        QCOMPARE(m_log->LastPurgeTime(), now);

        now += 86400; // a day exactly: not yet
        QVERIFY(!m_log->PurgeIfDue());
        now = m_log->LastPurgeTime() - 3600; // clock set back before the last purge: at once
        QVERIFY(m_log->PurgeIfDue());

        // Retention 0 deletes every row up to the current second.
        m_log->SetRetention(2, 0);
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, now)));
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, now + 1)));
        now += 86401;
        QVERIFY(m_log->PurgeIfDue());
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 0);
    }

    void purgeThreadPurgesAndStops()
    {
        // A fresh log whose thread purges on its own, with short passes.
        delete m_log;
        m_log = new CLogDatabase(m_dm);
        const qint64 now = kT0 + 10 * 86400;
        m_log->SetClock([now] { return now; });
        m_log->SetPassInterval(5);
        m_log->SetRetention(10, 1);
        QVERIFY(m_log->Open(ProgramFolder()));
        m_log->CreateTables();
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
        WAIT_COMPARE(m_log->LastPurgeTime(), now);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 0);
        m_log->StopPurgeThread();
        m_log->StartPurgeThread();
        m_log->StopPurgeThread();
    }

    void legacyLogIsIndexedBehindTheLogin()
    {
        OpenOnLegacyLog(1000000);
        // Another writer holds the write lock: an index made in the login
        // would wait for it; the login must not.
        QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        QElapsedTimer t;
        t.start();
        m_log->CreateTables();
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!m_log->IndexesReady());

        // Searches and inserts meanwhile: the rows already there, and a new
        // one, which waits for the index in memory.
        QCOMPARE(AlarmsOfType(3, kT0, kT0 + 800), 100);
        QCOMPARE(AlarmsOfType(3, kT0, kT0 + 800, 4), 4);
        QVERIFY(m_log->InsertAlarm(Alarm(4, 11, 3, kT0 + 799)));
        QCOMPARE(AlarmsOfType(3, kT0, kT0 + 800, 4), 5);
        AlarmPoolRecord times[4]{};
        OperatorLogEntry lines[4];
        for (int i = 0; i < 4; ++i)
            lines[i].record = &times[i];
        OperatorLogQuery ops;
        ops.start = kT0 + 999990;
        ops.end = kT0 + 1000000;
        ops.out = lines;
        ops.limit = 4;
        QCOMPARE(m_log->SearchOperatorLog(ops), 2);
        AlarmPoolRecord now = Alarm(0, 0, 0, kT0 + 999999);
        OperatorLogEntry line;
        line.record = &now;
        qstrncpy(line.text, "logged in", sizeof line.text);
        QVERIFY(m_log->InsertOperatorLog(line));
        QCOMPARE(m_log->SearchOperatorLog(ops), 3);
        QCOMPARE(QByteArray(lines[2].text), QByteArray("logged in"));

        QVERIFY(Probe({QStringLiteral("COMMIT")}));
        WAIT_VERIFY(m_log->IndexesReady());
        QCOMPARE(IndexNames(), QStringList({"adminalarm_devID", "adminalarm_receiveTime", "adminalarm_type_dev_channel_time",
                                            "adminalarm_type_dev_time", "adminalarm_type_time",
                                            "adminoperater_receiveTime"}));
        CloseProbe();
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 1000001);
        QCOMPARE(AlarmsOfType(3, kT0, kT0 + 800, 4), 5);
        QCOMPARE(m_log->SearchOperatorLog(ops), 3);
        // The rows keep the order they came in: the queued one is last.
        std::vector<AlarmPoolRecord> out(5);
        AlarmLogQuery q;
        q.deviceId = 4;
        q.alarmType = 3;
        q.start = kT0;
        q.end = kT0 + 800;
        q.limit = 5;
        QCOMPARE(m_log->SearchAlarms(q, out.data()), 5);
        QCOMPARE(int(out[4].channel), 11);
    }

    void stopEndsAnIndexBuildAndKeepsItsRows()
    {
        OpenOnLegacyLog(2000000);
        m_log->CreateTables();
        QVERIFY(m_log->InsertAlarm(Alarm(9, 1, 1, kT0 + 5)));
        QTest::qWait(300);
        QVERIFY(!m_log->IndexesReady());
        QElapsedTimer t;
        t.start();
        m_log->StopPurgeThread();
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 2000001);
        // A later start makes the rest.
        m_log->StartPurgeThread();
        m_log->CreateTables();
        WAIT_VERIFY(m_log->IndexesReady());
        QVERIFY(Probe({}));
        QCOMPARE(IndexNames().size(), 6);
        CloseProbe();
    }

    // Rows one per call as fast as they come, with no pass of the purge
    // thread to copy the write-ahead log: each commit adds about 30 KB to
    // it, and without its bound it would reach hundreds of megabytes. Past
    // the bound the rows wait while the purge thread empties it; none is
    // refused. A reader of the file (a log viewer) then keeps SQLite from
    // removing the log with the last connection: the close empties it.
    void writeAheadLogStaysUnderItsBoundAndIsEmptiedAtClose()
    {
        const QString wal = m_log->DatabasePath() + QStringLiteral("-wal");
        m_log->SetPassInterval(3600 * 1000);
        const int rows = 20000;
        qint64 peak = 0;
        for (int n = 0; n < rows; ++n) {
            QVERIFY(m_log->InsertAlarm(Alarm(n % 97 + 1, n % 16, n % 8, kT0 + n)));
            if (n % 50 == 0)
                peak = qMax(peak, QFileInfo(wal).size());
        }
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        peak = qMax(peak, QFileInfo(wal).size());
        QVERIFY2(peak <= CLogDatabase::WriteAheadLogBound(), qPrintable(QString::number(peak)));
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), rows);

        QVERIFY(Probe({QStringLiteral("SELECT count(*) FROM adminalarm")}));
        m_log->StopPurgeThread();
        m_log->Close();
        QCOMPARE(QFileInfo(wal).size(), qint64(0));
        CloseProbe();
    }

    // A pass interval set while the purge thread sleeps a long one counts
    // from then: the next passes do not wait for the old one to end.
    void passIntervalTakesEffectAtOnce()
    {
        delete m_log;
        m_log = new CLogDatabase(m_dm);
        const qint64 now = kT0 + 10 * 86400;
        m_log->SetClock([now] { return now; });
        m_log->SetPassInterval(3600 * 1000);
        QVERIFY(m_log->Open(ProgramFolder()));
        m_log->CreateTables();
        WAIT_VERIFY(m_log->IndexesReady());
        QCOMPARE(m_log->LastPurgeTime(), qint64(0));
        m_log->SetPassInterval(1);
        WAIT_COMPARE(m_log->LastPurgeTime(), now);
    }

    // Another program holds the write lock through a build and its stop:
    // the rows accepted meanwhile are kept beside the log, the stop takes a
    // few seconds, and the next start writes them.
    void rowsAcceptedDuringABuildOutliveAStop()
    {
        OpenOnLegacyLog(1000);
        m_log->SetPassInterval(10);
        QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        m_log->CreateTables();
        for (int c = 0; c < 3; ++c)
            QVERIFY(m_log->InsertAlarm(Alarm(77, c, 1, kT0 + 5000 + c)));
        QVERIFY(m_log->DeleteDeviceAlarms(8)); // waits behind them, kept with them
        QElapsedTimer t;
        t.start();
        m_log->StopPurgeThread();
        m_log->Close();
        QVERIFY2(t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(KeptFiles().size(), 1);
        QVERIFY(Probe({QStringLiteral("COMMIT")}));
        CloseProbe();
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 1000);

        Restart();
        // Found before they are written, and then written, in their order.
        QCOMPARE(AlarmsOfType(1, kT0 + 5000, kT0 + 5003, 77), 3);
        QCOMPARE(AlarmsOfType(1, kT0, kT0 + 1000, 8), 0); // 5 written before the delete
        WAIT_VERIFY(KeptFiles().isEmpty());
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 1000 - 20 + 3);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=77")), 3);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=8")), 0);
    }

    // A device's delete still waits at the stop, before the device's index
    // exists: it would read the whole log, past the stop's bound. The stop
    // keeps it beside the log with the row that came after it, and the
    // next start does both. (The bound is cut to a millisecond here, far
    // less than reading a million rows takes; bench_logstop measures the
    // real one on long logs.)
    void stopLeavesALongDeleteToTheNextStart()
    {
        OpenOnLegacyLog(1000000);
        // No pass of the purge thread writes the delete before the stop.
        m_log->StopPurgeThread();
        m_log->SetStopWriteBound(1);
        QVERIFY(m_log->DeleteDeviceAlarms(7));
        QVERIFY(m_log->InsertAlarm(Alarm(7, 1, 1, kT0 + 2000000)));
        m_log->Close();
        QCOMPARE(KeptFiles().size(), 1);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=7")), 20000);

        Restart();
        QTRY_VERIFY_WITH_TIMEOUT(KeptFiles().isEmpty(), 120000);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=7")), 1);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=7 AND channelNo=1 AND "
                                                                       "receiveTime='%1'")
                                                            .arg(CLogDatabase::TimeText(kT0 + 2000000))),
                 1);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 1000000 - 20000 + 1);
    }

    void keptStatementsThatDoNotLoadStay()
    {
        const QString odd = m_dir->filePath(QStringLiteral("User/ProcessInfo.db-pending-000000000000001"));
        QFile f(odd);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a list of statements");
        f.close();
        Restart();
        WAIT_VERIFY(m_log->IndexesReady());
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 1);
        QCOMPARE(KeptFiles(), QStringList{QFileInfo(odd).fileName()});
    }

    // A log viewer holds a read transaction: the close leaves what it still
    // reads in the write-ahead log instead of waiting for it.
    void closeDoesNotWaitForAReader()
    {
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
        QVERIFY(Probe({QStringLiteral("BEGIN"), QStringLiteral("SELECT count(*) FROM adminalarm")}));
        for (int n = 1; n < 100; ++n)
            QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + n)));
        m_log->StopPurgeThread();
        QElapsedTimer t;
        t.start();
        m_log->Close();
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        CloseProbe();
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 100);
    }

    void deletesDuringABuildDoNotWait_data()
    {
        QTest::addColumn<bool>("device"); // else a user's tables
        QTest::newRow("a device's alarms") << true;
        QTest::newRow("a user's tables") << false;
    }

    // Another program holds the write lock while the indexes wait for it: a
    // delete waits in the queue, not on the window's thread, and searches
    // already see it.
    void deletesDuringABuildDoNotWait()
    {
        QFETCH(bool, device);
        OpenOnLegacyLog(1000);
        m_log->SetPassInterval(10);
        QVERIFY(Probe({QStringLiteral("CREATE TABLE bobalarm(id INTEGER PRIMARY KEY AUTOINCREMENT, devID INTEGER NOT "
                                      "NULL, channelNo INTEGER NOT NULL, alarmType INTEGER NOT NULL, receiveTime "
                                      "datetime)"),
                       QStringLiteral("CREATE TABLE boboperater(id INTEGER PRIMARY KEY AUTOINCREMENT, receiveTime "
                                      "datetime, description VARCHAR(256) NOT NULL)"),
                       QStringLiteral("BEGIN IMMEDIATE")}));
        m_log->CreateTables();
        QVERIFY(m_log->InsertAlarm(Alarm(4, 11, 3, kT0 + 900)));
        QElapsedTimer t;
        t.start();
        if (device)
            QVERIFY(m_log->DeleteDeviceAlarms(4));
        else
            m_log->DropTables(QStringLiteral("bob"));
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        // A row of the device that comes after the delete stays.
        QVERIFY(m_log->InsertAlarm(Alarm(4, 12, 3, kT0 + 901)));
        AlarmPoolRecord out[8];
        AlarmLogQuery bob;
        bob.userName = QStringLiteral("bob");
        bob.end = kT0 + 1;
        bob.limit = 8;
        QCOMPARE(AlarmsOfType(3, kT0, kT0 + 1000, 4), device ? 1 : 7);
        QCOMPARE(m_log->SearchAlarms(bob, out), device ? 0 : -1);

        QVERIFY(Probe({QStringLiteral("COMMIT")}));
        WAIT_VERIFY(m_log->IndexesReady());
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        CloseProbe();
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=4")), device ? 1 : 22);
        QCOMPARE(RowCount(QStringLiteral("bobalarm")), device ? 0 : -1);
        QCOMPARE(AlarmsOfType(3, kT0, kT0 + 1000, 4), device ? 1 : 7);
    }

    // Another program holds the write lock past the busy time-out when no
    // build runs: the delete is not lost but waits for the purge thread.
    void deleteBehindABusyWriterIsKept()
    {
        m_log->SetPassInterval(10);
        QVERIFY(m_log->InsertAlarm(Alarm(3, 0, 1, kT0)));
        QVERIFY(m_log->InsertAlarm(Alarm(4, 0, 1, kT0)));
        QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        QVERIFY(m_log->DeleteDeviceAlarms(3));
        QCOMPARE(m_log->WaitingStatements(), 1);
        QCOMPARE(AlarmsOfType(1, kT0, kT0 + 1), 1);
        QVERIFY(Probe({QStringLiteral("COMMIT")}));
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" WHERE devID=3")), 0);
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), 1);
    }

    // Another program holds the write lock at a user's first login: the
    // user's tables wait in memory like his rows (the window does not wait
    // for the lock), and once the lock is free they are made, his rows go
    // in after them and his indexes are built.
    void newUsersTablesWaitForAnotherProgramsLock()
    {
        QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        m_dm->m_userName = QStringLiteral("carol");
        QElapsedTimer t;
        t.start();
        m_log->CreateTables();
        QVERIFY(m_log->InsertAlarm(Alarm(5, 2, 1, kT0)));
        QVERIFY2(t.elapsed() < 2000, qPrintable(QStringLiteral("the login waited %1 ms").arg(t.elapsed())));
        QCOMPARE(AlarmsOfType(1, kT0, kT0 + 1), 1);
        QVERIFY(Probe({QStringLiteral("COMMIT")}));
        WAIT_VERIFY(m_log->IndexesReady() && m_log->WaitingStatements() == 0);
        QCOMPARE(RowCount(QStringLiteral("carolalarm")), 1);
        QCOMPARE(Columns(QStringLiteral("caroloperater")).size(), 3);
        QVERIFY(IndexNames().contains(QStringLiteral("carolalarm_type_time")));
        QCOMPARE(AlarmsOfType(1, kT0, kT0 + 1), 1);
    }

    // Another program holds the write lock through a storm of alarms: the
    // rows wait in memory up to their bound, one past it is refused at once
    // instead of waiting for the lock on the window's thread, and the
    // waiting ones are written when the lock is free, once each, in order.
    void stormBehindABusyWriterIsBounded()
    {
        const int kBound = 50000; // the rows the log keeps waiting
        m_log->SetPassInterval(10);
        QVERIFY(Probe({QStringLiteral("BEGIN IMMEDIATE")}));
        for (int n = 0; n < kBound; ++n) {
            if (!m_log->InsertAlarm(Alarm(n % 7 + 1, 0, 1, kT0 + n)))
                QFAIL(qPrintable(QStringLiteral("row %1 refused").arg(n)));
        }
        // The user hears of it once, not at every refused row.
        std::vector<std::string> told;
        const StoredFileWarning before = SetStoredFileWarning(
            [&told](const std::string &textKey, const std::string &file) { told.push_back(textKey + '|' + file); });
        QElapsedTimer t;
        t.start();
        QVERIFY(!m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + kBound)));
        QVERIFY2(t.elapsed() < 5000, qPrintable(QStringLiteral("the refused row took %1 ms").arg(t.elapsed())));
        QVERIFY(!m_log->InsertAlarm(Alarm(1, 0, 1, kT0 + kBound)));
        SetStoredFileWarning(before);
        QCOMPARE(told.size(), size_t(1));
        QCOMPARE(QString::fromStdString(told[0]),
                 QStringLiteral("Tip.The log cannot be written now; new alarm and operation lines are not saved:|")
                     + m_log->DatabasePath());
        QCOMPARE(m_log->WaitingStatements(), kBound);
        QCOMPARE(AlarmsOfType(1, kT0, kT0 + kBound + 1), kBound);

        QVERIFY(Probe({QStringLiteral("COMMIT")}));
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        CloseProbe();
        QCOMPARE(RowCount(QStringLiteral("adminalarm")), kBound);
        QCOMPARE(RowCount(QStringLiteral("adminalarm"), QStringLiteral(" AS a, adminalarm AS b WHERE b.id=a.id+1 AND "
                                                                       "b.receiveTime<=a.receiveTime")),
                 0);
        QCOMPARE(AlarmsOfType(1, kT0, kT0 + kBound + 1), kBound);
    }

    // An index that cannot be made (here a table of another shape): each
    // try waits twice as long as the one before.
    void failedBuildWaitsLongerEachTime()
    {
        delete m_log;
        m_log = nullptr;
        const QString path = m_dir->filePath(QStringLiteral("User/ProcessInfo.db"));
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        QVERIFY(Probe({QStringLiteral("CREATE TABLE adminoperater(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "description VARCHAR(256) NOT NULL)")}));
        CloseProbe();
        m_log = new CLogDatabase(m_dm);
        m_log->SetClock([] { return qint64(0); });
        m_log->SetPassInterval(2);
        QVERIFY(m_log->Open(ProgramFolder()));
        m_log->CreateTables();
        WAIT_VERIFY(m_log->IndexBuildFailures() >= 4);
        qint64 pause = 0;
        const int failures = m_log->IndexBuildFailures(&pause);
        QCOMPARE(pause, qint64(2 * 10) << (failures - 1));
        QVERIFY(!m_log->IndexesReady());
        // Between tries rows go straight to the file.
        WAIT_COMPARE(m_log->WaitingStatements(), 0);
        QVERIFY(m_log->InsertAlarm(Alarm(1, 0, 1, kT0)));
        WAIT_COMPARE(RowCount(QStringLiteral("adminalarm")), 1);
    }

    void stopIsPromptWithLongPasses()
    {
        m_log->SetPassInterval(3600 * 1000);
        QElapsedTimer t;
        t.start();
        m_log->StopPurgeThread();
        QVERIFY(t.elapsed() < 20000);
    }
};

QTEST_GUILESS_MAIN(TestLogDatabase)
#include "tst_logdatabase.moc"
