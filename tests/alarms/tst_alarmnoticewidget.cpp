/*
 * Checks the live side of the notice window: an alarm or notice comes in, is written to the log,
 * joins a list of ids and, if its category is the one on screen, gets a row on top of the table.
 * The records themselves live in a pool shared through CAppContext; the window keeps ids, so a row
 * can outlast its record. Choosing a category rebuilds the table from the lists, which is how
 * cases compare live rows with rebuilt ones. When a list reaches 500 entries a background thread
 * prunes it, so cases call WaitForPurge before they compare whole lists. Cases with hundreds of
 * insertions close the log first.
 */
#include "alarmfixture.h"
#include "alarms/alarmnoticewidget.h"
#include "logdatabase.h"
#include "../statewait.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// A cell's own text colour; invalid where it takes the table's.
QColor Colour(QTableWidget *t, int row, int column)
{
    // The role holds a value if the cell was given a colour of its own. Otherwise the invalid
    // QColor is returned, which equals kTableText.
    const QVariant own = t->item(row, column)->data(Qt::ForegroundRole);
    return own.canConvert<QBrush>() ? own.value<QBrush>().color() : QColor();
}
const QColor kRed(255, 0, 0);
const QColor kTableText; // the table's own, which the skin sets

template <typename T>
T *Child(QWidget *w, const char *name)
{
    return w->findChild<T *>(QLatin1String(name));
}
} // namespace

class TestAlarmNoticeWidget : public QObject
{
    Q_OBJECT

    CAlarmFixture m_fixture;
    // Taken once, so the times written and the times searched for agree however long a case runs.
    qint64 m_now = QDateTime::currentSecsSinceEpoch();

    static QStringList Column(QTableWidget *t, int column)
    {
        QStringList out;
        for (int row = 0; row < t->rowCount(); ++row)
            out << (t->item(row, column) ? t->item(row, column)->text() : QString("<none>"));
        return out;
    }
    static CDataManager *Data() { return CDataManager::GetInstance(); }
    // Rows of the logged-in user's alarm log: (device, channel, type, time text).
    static QList<QStringList> AlarmLog(int deviceId, int type)
    {
        AlarmLogQuery q;
        q.deviceId = deviceId;
        q.alarmType = type;
        q.start = 0;
        q.end = 4000000000LL;
        // The limit and the buffer's size belong together: the search writes through the bare
        // pointer and may fill as many records as the limit says.
        q.limit = 1000;
        std::vector<AlarmPoolRecord> out(1000);
        const int n = Data()->m_logDb.SearchAlarms(q, out.data());
        QList<QStringList> rows;
        for (int i = 0; i < n; ++i)
            rows << QStringList{QString::number(out[size_t(i)].deviceId), QString::number(out[size_t(i)].channel),
                                QString::number(out[size_t(i)].alarmType), CLogDatabase::TimeText(out[size_t(i)].time)};
        return rows;
    }

    // The logged-in user's operation log lines written at that second.
    static QStringList OperatorLog(qint64 at)
    {
        std::vector<AlarmPoolRecord> records(10);
        std::vector<OperatorLogEntry> entries(10);
        // The search fills in a record behind each entry, so every entry is given storage of its
        // own. The vector must not be resized afterwards, or these pointers would dangle.
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i].record = &records[i];
        OperatorLogQuery q;
        q.start = at;
        // The end is exclusive, so at and at + 1 enclose exactly one second.
        q.end = at + 1;
        q.out = entries.data();
        q.limit = 10;
        const int n = Data()->m_logDb.SearchOperatorLog(q);
        QStringList lines;
        for (int i = 0; i < n; ++i)
            lines << QString::fromUtf8(entries[size_t(i)].text);
        return lines;
    }

    // Rows of the log file itself, read through a connection of the test's
    // own, in the order they were written: one text per row.
    QStringList FileRows(const QString &sql)
    {
        QStringList rows;
        {
            // The connection has its own name, so it does not replace the default one. It sees
            // what has reached the file, not what the log object still holds back.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
            db.setDatabaseName(m_fixture.Path(QStringLiteral("User/ProcessInfo.db")));
            QSqlQuery q(db);
            if (db.open() && q.exec(sql)) {
                while (q.next()) {
                    QStringList row;
                    for (int c = 0; c < q.record().count(); ++c)
                        row << q.value(c).toString();
                    rows << row.join(QLatin1Char('|'));
                }
            }
            // Qt requires that no query or connection object is left when a connection is removed.
            // The query is emptied here, and the inner block ends the life of both before
            // removeDatabase.
            q = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return rows;
    }

private slots:
    void initTestCase() { m_fixture.Start(); }
    // The data manager's log threads end before main returns, as the program's end step ends them.
    void cleanupTestCase() { CDataManager::ReleaseInstance(); }
    void init() { QVERIFY(m_fixture.ResetAndLogIn()); }

    void motionIsLoggedListedAndHandled()
    {
        CAlarmNoticeWidget w;
        QTableWidget *t = w.Table();
        QCOMPARE(t->horizontalHeaderItem(0)->text(), QString("Alarm.Alarm time"));
        // Category 1 lists alarm inputs, so the motion alarm gets no row, yet it must still be
        // logged and kept in the list.
        w.slot_ChangeBtnSelect(1);
        const int id = CAlarmFixture::NewRecord(10, 0, 1, m_now);
        w.slot_InsertOneAlarmToTalbe(id);
        QCOMPARE(t->rowCount(), 0);
        QCOMPARE(AlarmLog(10, 1), QList<QStringList>({{"10", "0", "1", CLogDatabase::TimeText(m_now)}}));
        QCOMPARE(w.AlarmIds(), QList<int>({id}));

        // The rebuild finds the alarm by its id, which shows that the list and not the table is
        // what the window remembers.
        w.slot_ChangeBtnSelect(0);
        QCOMPARE(t->horizontalHeaderItem(0)->text(), QString("Alarm.Time"));
        QCOMPARE(Column(t, 1), QStringList({"Alarm.Device[Gate].Alarm.Channel[1].Alarm.Motion"}));
        QCOMPARE(Colour(t, 0, 0), kRed);
        QCOMPARE(Colour(t, 0, 1), kRed);
        // A newer alarm goes on top; a click on its description cell marks it.
        const int second = CAlarmFixture::NewRecord(10, 1, 1, m_now + 1);
        w.slot_InsertOneAlarmToTalbe(second);
        QCOMPARE(t->rowCount(), 2);
        // The first cell carries the record's id, and a click uses it to find the record.
        QCOMPARE(t->item(0, 0)->data(Qt::UserRole + 1).toLongLong(), qint64(second));
        w.slot_CellClicked(0, 1);
        QCOMPARE(Colour(t, 0, 0), kTableText);
        QCOMPARE(Colour(t, 0, 1), kTableText);
        // The pool answers 1 for handled and 0 for open. Only the clicked record may change,
        // although both come from the same device.
        QCOMPARE(CAppContext::GetInstance()->AlarmRecordHandled(second), 1);
        QCOMPARE(CAppContext::GetInstance()->AlarmRecordHandled(id), 0);
        // A rebuild keeps the flag.
        w.slot_ChangeBtnSelect(3);
        w.slot_ChangeBtnSelect(0);
        QCOMPARE(Colour(t, 0, 1), kTableText);
        QCOMPARE(Colour(t, 1, 1), kRed);
        w.slot_CellClicked(1, 0);
        QCOMPARE(Colour(t, 1, 1), kTableText);
        // Clicks outside rows or on an unknown id change nothing.
        w.slot_CellClicked(7, 0);
        w.show(); // showing rebuilds too
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(Colour(t, 1, 0), kTableText);
    }

    void alarmsBehindAnotherProgramsLock_data()
    {
        QTest::addColumn<bool>("operationLines"); // else device alarms
        QTest::newRow("device alarms") << false;
        QTest::newRow("operation lines") << true;
    }

    // Another program holds the log's write lock while alarms come: each is
    // listed and logged without the window's thread waiting for the lock
    // (SQLite's busy time is seconds per row), searches find them meanwhile,
    // and once the lock is free they are in the file once each, in order.
    void alarmsBehindAnotherProgramsLock()
    {
        QFETCH(bool, operationLines);
        const int kAlarms = 8;
        const QString sql = operationLines
                                ? QStringLiteral("SELECT receiveTime,description FROM adminoperater WHERE description "
                                                 "LIKE 'held %' ORDER BY id")
                                : QStringLiteral("SELECT devID,channelNo,alarmType,receiveTime FROM adminalarm ORDER BY id");
        QStringList expected;
        QList<QStringList> found;
        // What each insertion should leave behind, as text from the file and as rows from a
        // search. The channels alternate, so n = 3 gives "10|1|1|" and its time.
        for (int n = 0; n < kAlarms; ++n) {
            const QString time = CLogDatabase::TimeText(m_now + n);
            expected << (operationLines ? QStringLiteral("%1|held %2").arg(time).arg(n)
                                        : QStringLiteral("10|%1|1|%2").arg(n % 2).arg(time));
            found << QStringList{"10", QString::number(n % 2), "1", time};
        }
        CAlarmNoticeWidget w;
        // Until the login's indexes are made, rows wait for them anyway.
        WAIT_VERIFY(Data()->m_logDb.IndexesReady());
        QCOMPARE(Data()->m_logDb.WaitingStatements(), 0);
        {
            // The inner block drops this handle, but the connection stays open under its name and
            // keeps the lock until it is fetched again below.
            QSqlDatabase held = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("held"));
            held.setDatabaseName(m_fixture.Path(QStringLiteral("User/ProcessInfo.db")));
            QVERIFY(held.open());
            // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write, and
            // others can still read meanwhile.
            QVERIFY(QSqlQuery(held).exec(QStringLiteral("BEGIN IMMEDIATE")));
        }
        qint64 longest = 0;
        for (int n = 0; n < kAlarms; ++n) {
            QElapsedTimer t;
            t.start();
            if (operationLines)
                w.slot_InsertOneSysInfo(CAlarmFixture::NewRecord(0, 0, 10, m_now + n), QStringLiteral("held %1").arg(n));
            else
                w.slot_InsertOneAlarmToTalbe(CAlarmFixture::NewRecord(10, n % 2, 1, m_now + n));
            // The longest single insertion counts, not the sum: one that waited for the lock would
            // stand out by seconds.
            longest = qMax(longest, t.elapsed());
        }
        QVERIFY2(longest < 2000, qPrintable(QStringLiteral("an alarm held the window %1 ms").arg(longest)));
        if (operationLines) {
            QStringList lines;
            // OperatorLog covers a single second and the lines are one second apart, so each is
            // fetched by a search of its own.
            for (int n = 0; n < kAlarms; ++n)
                lines << OperatorLog(m_now + n);
            QCOMPARE(lines.size(), kAlarms);
            QCOMPARE(lines.first(), QStringLiteral("held 0"));
            QCOMPARE(lines.last(), QStringLiteral("held %1").arg(kAlarms - 1));
        } else {
            QCOMPARE(AlarmLog(10, 1), found);
        }
        // The searches above found the rows while the file has none of them, so they must come
        // from the statements still waiting.
        QVERIFY(FileRows(sql).isEmpty());

        {
            QSqlDatabase held = QSqlDatabase::database(QStringLiteral("held"));
            // Committing the empty transaction frees the lock, and the waiting statements can go
            // through.
            QVERIFY(QSqlQuery(held).exec(QStringLiteral("COMMIT")));
            held.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("held"));
        WAIT_COMPARE(Data()->m_logDb.WaitingStatements(), 0);
        QCOMPARE(FileRows(sql), expected);
        // Searched again now that the rows have moved into the file: none may be missing or be
        // found twice.
        if (!operationLines)
            QCOMPARE(AlarmLog(10, 1), found);
    }

    void descriptions_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("text");

        // The categories are 0 motion, 1 inputs, 2 video loss, 3 everything else about a device
        // and 4 notices. Disk, sound and disconnect texts name no channel, even where the record
        // has one, as the sound row with channel 1 shows.
        QTest::newRow("input") << 10 << 3 << 0 << 1 << "Alarm.Device[Gate].Alarm.Channel[4].Alarm.AlarmSensor";
        QTest::newRow("loss") << 10 << 1 << 3 << 2 << "Alarm.Device[Gate].Alarm.Channel[2].Alarm.Lost";
        QTest::newRow("blind") << 10 << 0 << 2 << 3 << "Alarm.Device[Gate].Alarm.Channel[1].Alarm.Shelter";
        QTest::newRow("disk error") << 10 << 0 << 5 << 3 << "Alarm.Device[Gate].Alarm.DiskError";
        QTest::newRow("disk full") << 10 << 0 << 4 << 3 << "Alarm.Device[Gate].Alarm.DiskFul";
        QTest::newRow("sound") << 10 << 1 << 6 << 3 << "Alarm.Device[Gate].Alarm.SoundDetect";
        QTest::newRow("disconnect") << 10 << 0 << 7 << 3 << "Alarm.Device[Gate].Alarm.Disconnect";
        QTest::newRow("address for a nameless device") << 11 << 0 << 1 << 0
                                                       << "Alarm.Device[127.0.0.11].Alarm.Channel[1].Alarm.Motion";
    }
    void descriptions()
    {
        QFETCH(int, device);
        QFETCH(int, channel);
        QFETCH(int, type);
        QFETCH(int, category);
        QFETCH(QString, text);
        CAlarmNoticeWidget w;
        // The category is chosen before the insertion, so the row comes from the live path.
        // Choosing it again below builds it from the list, and both paths must give the same text.
        w.slot_ChangeBtnSelect(category);
        w.slot_InsertOneAlarmToTalbe(CAlarmFixture::NewRecord(device, channel, type, m_now));
        QCOMPARE(Column(w.Table(), 1), QStringList({text})); // live
        w.slot_ChangeBtnSelect(category);
        QCOMPARE(Column(w.Table(), 1), QStringList({text})); // rebuilt
        // An alarm belongs to one category: the other four must stay empty.
        for (int other = 0; other < 5; ++other) {
            if (other == category)
                continue;
            w.slot_ChangeBtnSelect(other);
            QCOMPARE(w.Table()->rowCount(), 0);
        }
    }

    void deletedDeviceShowsTimeOnlyThenLeaves()
    {
        CAlarmNoticeWidget w;
        // The device goes away before its alarm arrives, as can happen when a report is still
        // under way.
        Data()->DeleteDevice(11);
        w.slot_InsertOneAlarmToTalbe(CAlarmFixture::NewRecord(11, 0, 1, m_now));
        QCOMPARE(Column(w.Table(), 0), QStringList({QDateTime::fromSecsSinceEpoch(m_now).toString("hh:mm:ss")}));
        QCOMPARE(Column(w.Table(), 1), QStringList({""}));
        // The alarm is logged under the device id although its name can no longer be found.
        QCOMPARE(AlarmLog(11, 1).size(), 1);
        w.slot_ChangeBtnSelect(0);
        // A live row gets its time and an empty description, but a rebuild leaves out what it
        // cannot describe. The id stays listed, so AlarmCount is still 1 below.
        QCOMPARE(w.Table()->rowCount(), 0);
        // Unknown ids do nothing at all.
        w.slot_InsertOneAlarmToTalbe(-3);
        w.slot_InsertOneSysInfo(-3, QStringLiteral("x"));
        QCOMPARE(w.AlarmCount(), 1);
        QCOMPARE(w.SysInfoCount(), 0);
    }

    void noticeIsStoredVerbatim()
    {
        CAlarmNoticeWidget w;
        // Both kinds of quote are in the text, because a statement with the text pasted into it
        // would break or change them.
        const QString text = QStringLiteral("gate's \"north\" cam");
        const int id = CAlarmFixture::NewRecord(0, 0, 10, m_now);
        w.slot_InsertOneSysInfo(id, text);
        // A new window stands on motion alarms, and notices get rows in category 4, so nothing is
        // shown yet.
        QCOMPARE(w.Table()->rowCount(), 0);
        QCOMPARE(OperatorLog(m_now), QStringList({text}));
        w.slot_ChangeBtnSelect(4);
        QCOMPARE(Column(w.Table(), 1), QStringList({text}));
        QCOMPARE(Colour(w.Table(), 0, 0), kRed);
        w.slot_CellClicked(0, 0);
        // The click marked the record itself and not just the cells, so the rebuilt row has the
        // table's colour as well.
        w.slot_ChangeBtnSelect(4);
        QCOMPARE(Colour(w.Table(), 0, 1), kTableText);
        // In category 4 a new notice goes straight on top.
        w.slot_InsertOneSysInfo(CAlarmFixture::NewRecord(0, 0, 10, m_now), QStringLiteral("second"));
        QCOMPARE(Column(w.Table(), 1), QStringList({"second", text}));
    }

    void longNoticeIsCutAtACharacter()
    {
        CAlarmNoticeWidget w;
        w.slot_InsertOneSysInfo(CAlarmFixture::NewRecord(0, 0, 10, m_now), QString(150, QChar(0x00E9)));
        // The text is 300 bytes long, two to a character. 127 characters take 254 bytes and a
        // 128th would bring it to 256. The log and the list must cut at the same place.
        QCOMPARE(OperatorLog(m_now), QStringList({QString(127, QChar(0x00E9))}));
        w.slot_ChangeBtnSelect(4);
        QCOMPARE(Column(w.Table(), 1), QStringList({QString(127, QChar(0x00E9))}));
    }

    void prune_data()
    {
        QTest::addColumn<int>("alarms");
        // The value picks one of the patterns spelled out in the lambda below: 5 handles three of
        // each five, 1 handles one of each five, 0 handles none.
        QTest::addColumn<int>("handledEvery"); // every n-th alarm handled (0: none)
        QTest::addColumn<bool>("notices");      // the same for the notice list

        QTest::newRow("300 handled") << 500 << 5 << false;  // 3 of each 5 handled, see below
        QTest::newRow("100 handled") << 500 << 1 << false;
        QTest::newRow("none handled") << 500 << 0 << false;
        QTest::newRow("499 stay") << 499 << 0 << false;
        QTest::newRow("notices 300 handled") << 500 << 5 << true;
        QTest::newRow("notices 499 stay") << 499 << 0 << true;
    }
    void prune()
    {
        CAlarmFixture::CloseLog();
        QFETCH(int, alarms);
        QFETCH(int, handledEvery);
        QFETCH(bool, notices);
        CAppContext *ctx = CAppContext::GetInstance();
        CAlarmNoticeWidget w;
        w.slot_ChangeBtnSelect(1); // no live rows: faster
        // Handled pattern: "300 handled" marks 3 of every 5 (300 of 500),
        // "100 handled" marks every 5th (100 of 500).
        auto handled = [&](int i) {
            if (handledEvery == 5)
                return i % 5 < 3;
            if (handledEvery == 1)
                return i % 5 == 4;
            return false;
        };
        QList<int> ids;
        for (int i = 0; i < alarms; ++i) {
            // The record is created with its flag already set. The 500th insertion starts the
            // prune, and a flag set after the loop would come too late for it.
            const int id = CAlarmFixture::NewRecord(10, 0, notices ? 10 : 4, m_now, handled(i) ? 1 : 0);
            ids << id;
            if (notices)
                w.slot_InsertOneSysInfo(id, QStringLiteral("n"));
            else
                w.slot_InsertOneAlarmToTalbe(id);
        }
        // The prune runs on its own thread, so the lists are settled only after this wait.
        w.WaitForPurge();
        // The expected survivors, worked out independently.
        QList<int> expected;
        // 500 entries set off a prune; 499 stay untouched.
        if (alarms < 500) {
            expected = ids;
        } else {
            QList<int> handledIds, others;
            for (int i = 0; i < ids.size(); ++i)
                (handled(i) ? handledIds : others) << ids[i];
            // A prune drops 250 entries, handled ones first and each group from its oldest. With
            // 300 handled, the first 250 of them go and 50 handled and 200 open ones stay. With
            // 100 handled, all of those go and the first 150 open ones too.
            int drop = 250;
            QSet<int> gone;
            for (int id : handledIds) {
                if (drop == 0)
                    break;
                gone << id;
                --drop;
            }
            for (int id : ids) {
                if (drop == 0)
                    break;
                if (!gone.contains(id)) {
                    gone << id;
                    --drop;
                }
            }
            // The survivors keep the order in which they came in, and the comparison below checks
            // it.
            for (int id : ids)
                if (!gone.contains(id))
                    expected << id;
        }
        QCOMPARE(notices ? w.SysInfoIds() : w.AlarmIds(), expected);
        QCOMPARE(notices ? w.AlarmCount() : w.SysInfoCount(), 0); // the lists count apart
        int inPool = 0;
        // The pool answers below zero for an id it does not know. Entries dropped from the list
        // must have gone back to the pool, so the count equals the number of survivors.
        for (int id : ids)
            inPool += ctx->AlarmRecordHandled(id) >= 0 ? 1 : 0;
        QCOMPARE(inPool, expected.size());
    }

    void listsCountApart()
    {
        CAlarmFixture::CloseLog();
        CAlarmNoticeWidget w;
        w.slot_ChangeBtnSelect(1);
        for (int i = 0; i < 499; ++i)
            w.slot_InsertOneAlarmToTalbe(CAlarmFixture::NewRecord(10, 0, 4, m_now));
        // The two lists hold 998 entries together, but neither reaches 500 by itself, so no prune
        // may start.
        for (int i = 0; i < 499; ++i)
            w.slot_InsertOneSysInfo(CAlarmFixture::NewRecord(0, 0, 10, m_now), QStringLiteral("n"));
        QVERIFY(!w.PurgeRunning());
        w.WaitForPurge();
        QCOMPARE(w.AlarmCount(), 499);
        QCOMPARE(w.SysInfoCount(), 499);
    }

    void destructionWaitsForThePrune()
    {
        CAlarmFixture::CloseLog();
        CAppContext *ctx = CAppContext::GetInstance();
        QList<int> ids;
        {
            // The inner block destroys the window right after the 500th insertion, while the prune
            // may still be at work on its lists.
            CAlarmNoticeWidget w;
            w.slot_ChangeBtnSelect(1);
            for (int i = 0; i < 500; ++i) {
                ids << CAlarmFixture::NewRecord(10, 0, 4, m_now);
                w.slot_InsertOneAlarmToTalbe(ids.last());
            }
        } // the prune was started by the last insertion
        int left = 0;
        for (int id : ids)
            left += ctx->AlarmRecordHandled(id) >= 0 ? 1 : 0;
        // Exactly half being left shows that the prune ran to its end before the window was gone,
        // and that the window's end did not free the records still listed.
        QCOMPARE(left, 250);
    }

    // Prune thread, GUI clicks and a creating thread use the pool at once
    // (run under ThreadSanitizer too).
    void pruneClicksAndCreationAtOnce()
    {
        CAlarmFixture::CloseLog();
        CAlarmNoticeWidget w;
        // Written here and read in the other thread, hence atomic.
        std::atomic<bool> stop{false};
        std::thread creator([&] {
            while (!stop) {
                // Made and freed at once, so places in the pool change hands while the prune frees
                // others and clicks look records up.
                const int id = CAlarmFixture::NewRecord(10, 0, 1, 0);
                CAppContext::GetInstance()->FreeAlarmRecord(id);
            }
        });
        for (int i = 0; i < 1200; ++i) {
            w.slot_InsertOneAlarmToTalbe(CAlarmFixture::NewRecord(10, 0, 1, m_now));
            // Every third insertion is followed by a click on the top row, the newest alarm, so
            // handled and open records are mixed when a prune starts.
            if (i % 3 == 0)
                w.slot_CellClicked(0, 0);
        }
        w.WaitForPurge();
        stop = true;
        // The thread must be joined before its object is destroyed, or std::terminate ends the
        // program. The checks that may return early therefore come after this line.
        creator.join();
        // How many prunes ran depends on the threads' pace; what holds is
        // that every listed record is still the pool's and nothing more.
        const QList<int> listed = w.AlarmIds();
        // A prune starts at 500 entries or more and takes 250 away, so fewer than 250 can never be
        // left after 1200 insertions.
        QVERIFY(listed.size() >= 250);
        for (int id : listed)
            QVERIFY(CAppContext::GetInstance()->AlarmRecordHandled(id) >= 0);
        QVERIFY(w.Table()->rowCount() <= CAlarmNoticeWidget::MaxLiveRows);
    }

    void liveRowsStayBounded()
    {
        CAlarmFixture::CloseLog();
        CAlarmNoticeWidget w;
        w.hide();
        for (int i = 0; i < 1100; ++i) {
            w.slot_InsertOneAlarmToTalbe(CAlarmFixture::NewRecord(10, 0, 1, m_now));
            // Waiting now and then lets a running prune finish, so the list is cut back while the
            // table keeps growing.
            if (i % 100 == 0)
                w.WaitForPurge();
            // Checked after each insertion, because the table has a limit of its own that must
            // hold between prunes too.
            QVERIFY(w.Table()->rowCount() <= CAlarmNoticeWidget::MaxLiveRows);
        }
        w.WaitForPurge();
        // A rebuild shows exactly the listed records.
        w.slot_ChangeBtnSelect(0);
        // Live rows may belong to records already pruned. The rebuild drops those, and rows and
        // list agree again.
        QCOMPARE(w.Table()->rowCount(), w.AlarmCount());
        QVERIFY(w.AlarmCount() < 1100);
    }

    void clickOnAnOldRowMarksNoLaterAlarm()
    {
        CAppContext *ctx = CAppContext::GetInstance();
        CAlarmNoticeWidget w;
        const int old = CAlarmFixture::NewRecord(10, 0, 1, m_now);
        w.slot_InsertOneAlarmToTalbe(old);
        QVERIFY(ctx->FreeAlarmRecord(old)); // as a prune would
        // The new record may take the place just freed, but it has an id of its own.
        const int later = CAlarmFixture::NewRecord(10, 0, 1, m_now + 1);
        w.slot_CellClicked(0, 0); // the old row still stands
        // The row still carries the old id, which the pool no longer knows. The click therefore
        // marks nothing, and the row stays red instead of claiming that the alarm was handled.
        QCOMPARE(ctx->AlarmRecordHandled(later), 0);
        QCOMPARE(Colour(w.Table(), 0, 0), kRed);
    }
};

QTEST_MAIN(TestAlarmNoticeWidget)
#include "tst_alarmnoticewidget.moc"
