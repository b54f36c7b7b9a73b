/*
 * Checks the search panel of the notice window: which stored alarms and operation lines it finds,
 * what it refuses, and how its boxes follow devices, users and the day. Cases write rows straight
 * into the data manager's log, bypassing the record pool, then set the panel's own widgets, found
 * by object name, and run a search. The outcome is read from three places: the returned count, the
 * table's rows and the tips caught during the search. The log belongs to the logged-in user, so
 * the user name in force when a row is written decides who finds it. Panel 5 is the search panel
 * and has to be chosen before its boxes are used.
 */
#include "alarmfixture.h"
#include "alarms/alarmnoticewidget.h"
#include "../core/fakeday.h"
#include "logdatabase.h"
#include "xmluserlist.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

#include <vector>

namespace
{
// Finds a widget of the window's form by object name and type, at any depth. A missing name ends
// the run at once with that name in the message, so callers can use the result without a null
// check.
template <typename T>
T *Child(QWidget *w, const char *name)
{
    T *child = w->findChild<T *>(QLatin1String(name));
    if (!child)
        qFatal("no child %s", name);
    return child;
}
QStringList Items(QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}
CDataManager *Data()
{
    return CDataManager::GetInstance();
}
// Writes one alarm row into the current user's log as if it had come in at that time. QVERIFY
// leaves just this helper: a failed insertion is recorded, but the calling case goes on.
void LogAlarm(int device, int channel, int type, qint64 time)
{
    // Zeroed first, so the fields not set below have defined values.
    AlarmPoolRecord r = {};
    r.deviceId = device;
    r.channel = quint8(channel);
    r.alarmType = quint8(type);
    r.time = time;
    QVERIFY(Data()->m_logDb.InsertAlarm(r));
}
void LogLine(const char *text, qint64 time)
{
    AlarmPoolRecord r = {};
    r.time = time;
    OperatorLogEntry e;
    e.record = &r;
    // qstrncpy ends the text with a zero byte even when it has to cut it to the field's size.
    qstrncpy(e.text, text, sizeof e.text);
    QVERIFY(Data()->m_logDb.InsertOperatorLog(e));
}
// Counts a device's motion alarms (type 1) in the current user's log. At most ten are counted,
// which is plenty for the one row per device its caller writes.
int AlarmRows(int device)
{
    AlarmLogQuery q;
    q.deviceId = device;
    q.alarmType = 1;
    q.start = 0;
    // The end lies in the year 2096, so the span takes in any time the cases write.
    q.end = 4000000000LL;
    q.limit = 10;
    // The search fills the buffer through a bare pointer, so the buffer must hold at least as many
    // records as the limit allows.
    std::vector<AlarmPoolRecord> out(10);
    return Data()->m_logDb.SearchAlarms(q, out.data());
}
} // namespace

class TestAlarmNoticeSearch : public QObject
{
    Q_OBJECT

    CAlarmFixture m_fixture;
    // Local midnight, taken once for the whole run. It has to be declared before m_t0, because
    // members are initialised in the order of their declaration.
    const QDateTime m_today{QDate::currentDate(), QTime(0, 0, 0)};
    const qint64 m_t0 = m_today.toSecsSinceEpoch();

    // Sets both ends through the panel's boxes, as an operator would. The boxes do not keep the
    // ends in order, which lets the cases ask for a span that runs backwards.
    static void SetSpan(CAlarmNoticeWidget &w, qint64 start, qint64 end)
    {
        Child<QDateTimeEdit>(&w, "m_timeBeg")->setDateTime(QDateTime::fromSecsSinceEpoch(start));
        Child<QDateTimeEdit>(&w, "m_timeEnd")->setDateTime(QDateTime::fromSecsSinceEpoch(end));
    }
    static QStringList Column(QTableWidget *t, int column)
    {
        QStringList out;
        for (int row = 0; row < t->rowCount(); ++row)
            out << t->item(row, column)->text();
        return out;
    }

private slots:
    void initTestCase() { m_fixture.Start(); }
    // The data manager's log threads end before main returns, as the program's end step ends them.
    void cleanupTestCase() { CDataManager::ReleaseInstance(); }
    void init() { QVERIFY(m_fixture.ResetAndLogIn()); }

    void refusedOrEmpty_data()
    {
        // Kind 0 searches alarms and kind 1 operation lines. A refused search returns -1, while
        // one that ran and found nothing returns 0. Both leave the table empty and show one tip.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("devices");
        QTest::addColumn<int>("spanSeconds");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("tip");

        QTest::newRow("alarms: start equals end") << 0 << true << 0 << -1
                                                  << "Tip.Please make sure the search time is right!";
        QTest::newRow("alarms: start after end") << 0 << true << -60 << -1
                                                 << "Tip.Please make sure the search time is right!";
        QTest::newRow("operations: start equals end") << 1 << true << 0 << -1
                                                      << "Tip.Please make sure the search time is right!";
        QTest::newRow("no device") << 0 << false << 3600 << -1 << "Tip.Please select one device!";
        QTest::newRow("alarms: nothing found") << 0 << true << 3600 << 0 << "Tip.No log info!";
        QTest::newRow("operations: nothing found") << 1 << true << 3600 << 0 << "Tip.No log info!";
    }
    void refusedOrEmpty()
    {
        QFETCH(int, kind);
        QFETCH(bool, devices);
        QFETCH(int, spanSeconds);
        QFETCH(int, result);
        QFETCH(QString, tip);
        CAlarmNoticeWidget w;
        if (!devices) {
            // The fixture's two devices are taken out of the window, which leaves the device box
            // empty and nothing to select.
            w.slot_delDevice(10, 0);
            w.slot_delDevice(11, 0);
        }
        w.slot_ChangeBtnSelect(5);
        w.slot_btnSearchInfo(kind);
        // The start stays at two hours past m_t0 and the end moves: 0 puts it on the start, -60 a
        // minute before it, 3600 an hour after.
        SetSpan(w, m_t0 + 7200, m_t0 + 7200 + spanSeconds);
        // Set up just before the search, so the list holds this search's tips and none from the
        // preparation.
        CTipCapture tips;
        QCOMPARE(kind == 0 ? w.SearchAlarmLog() : w.SearchOperationLog(), result);
        QCOMPARE(tips.Tips(), QStringList({tip}));
        QCOMPARE(w.Table()->rowCount(), 0);
    }

    void firstTwoHundredNewestOnTop()
    {
        CAlarmNoticeWidget w;
        // The rows lie one second apart, from m_t0 + 60 to m_t0 + 309, so each time tells which
        // row was found.
        for (int i = 0; i < 250; ++i)
            LogAlarm(10, 1, 1, m_t0 + 60 + i);
        // This row and the next share their time with the oldest match. If a filter let one
        // through, it would be among the first 200 and upset the times checked below.
        LogAlarm(10, 1, 3, m_t0 + 60);  // another type
        LogAlarm(11, 1, 1, m_t0 + 60);  // another device
        w.slot_ChangeBtnSelect(5);
        Child<QComboBox>(&w, "m_cmbAlarmType")->setCurrentIndex(1); // motion: video channels
        QComboBox *channel = Child<QComboBox>(&w, "m_cmbChannel");
        QCOMPARE(Items(channel), QStringList({"1", "2"}));
        // The entry "2" stands for stored channel 1, the one the 250 rows carry.
        channel->setCurrentIndex(1);
        CTipCapture tips;
        w.slot_btnSearchClicked();
        QCOMPARE(tips.Tips(), QStringList());
        QTableWidget *t = w.Table();
        QCOMPARE(t->rowCount(), 200);
        const QString fmt = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        // The limit keeps the oldest 200 of the 250, and the table then shows them newest first.
        // The top row is therefore m_t0 + 259, not m_t0 + 309, and the bottom one is m_t0 + 60.
        QCOMPARE(t->item(0, 0)->text(), QDateTime::fromSecsSinceEpoch(m_t0 + 60 + 199).toString(fmt));
        QCOMPARE(t->item(199, 0)->text(), QDateTime::fromSecsSinceEpoch(m_t0 + 60).toString(fmt));
        QCOMPARE(t->item(0, 0)->foreground().color(), QColor(255, 0, 0));
        QCOMPARE(t->item(0, 1)->text(), QString("Alarm.Device[Gate].Alarm.Channel[2].Alarm.Motion"));
        // Result rows carry no record: a click changes nothing.
        QVERIFY(!t->item(0, 0)->data(Qt::UserRole + 1).isValid());
        w.slot_CellClicked(0, 0);
        QCOMPARE(t->item(0, 0)->foreground().color(), QColor(255, 0, 0));
    }

    void defaultSpanLeavesOutItsEnd()
    {
        LogAlarm(10, 0, 0, m_t0);
        // The default span runs from 00:00:00 to 23:59:59 and its end is exclusive, so of the two
        // rows only the one at midnight is found.
        LogAlarm(10, 0, 0, m_today.addSecs(86399).toSecsSinceEpoch()); // 23:59:59
        CAlarmNoticeWidget w;
        w.slot_ChangeBtnSelect(5);
        QCOMPARE(w.SearchAlarmLog(), 1);
        QCOMPARE(w.Table()->item(0, 0)->text(), m_today.toString("yyyy-MM-dd hh:mm:ss"));
    }

    void defaultSpanFollowsTheDay_data()
    {
        QTest::addColumn<QString>("changed"); // the box the operator set before midnight, if any
        QTest::addColumn<int>("daysOn");      // the clock's step over midnight; -1: set back a day
        QTest::addColumn<bool>("follows");
        QTest::newRow("default span, past midnight") << "" << 1 << true;
        QTest::newRow("default span, clock set back") << "" << -1 << true;
        QTest::newRow("start set by the operator") << "m_timeBeg" << 1 << false;
        QTest::newRow("end set by the operator") << "m_timeEnd" << 1 << false;
    }
    void defaultSpanFollowsTheDay()
    {
        // The window opens at login and stays; a search after midnight by an operator who never touched the span
        // is of the new day, not of the login day.
        QFETCH(QString, changed);
        QFETCH(int, daysOn);
        QFETCH(bool, follows);
        const QDate loginDay(2026, 3, 28);
        const QDate newDay = loginDay.addDays(daysOn);
        // The fake clock has to be in place before the window is built, since the window takes its
        // default span from the watched day. It starts ten seconds from midnight, on the side that
        // the step will cross.
        CFakeDay clock(QDateTime(loginDay, daysOn > 0 ? QTime(23, 59, 50) : QTime(0, 0, 10)));
        QCOMPARE(CDayWatch::GetInstance()->Day(), loginDay);
        CAlarmNoticeWidget w;
        w.slot_ChangeBtnSelect(5);
        auto *beg = Child<QDateTimeEdit>(&w, "m_timeBeg");
        auto *end = Child<QDateTimeEdit>(&w, "m_timeEnd");
        QCOMPARE(beg->dateTime(), QDateTime(loginDay, QTime(0, 0, 0)));
        QCOMPARE(end->dateTime(), QDateTime(loginDay, QTime(23, 59, 59)));
        // One touched box is enough to make the span the operator's own: afterwards neither end
        // may move, not even the untouched one.
        if (!changed.isEmpty())
            Child<QDateTimeEdit>(&w, qPrintable(changed))->setTime(QTime(8, 0, 0));
        const QDateTime begSet = beg->dateTime();
        const QDateTime endSet = end->dateTime();
        // Five seconds into the new day, so the default span of the login day cannot contain it.
        // When the clock is set back, the "new" day is the day before.
        const qint64 event = QDateTime(newDay, QTime(0, 0, 5)).toSecsSinceEpoch();
        LogAlarm(10, 0, 0, event);

        // The step is 20 seconds either way: from 23:59:50 on to 00:00:10, or from 00:00:10 back
        // to 23:59:50 of the day before.
        QVERIFY(clock.MoveTo(QDateTime(newDay, daysOn > 0 ? QTime(0, 0, 10) : QTime(23, 59, 50))));
        if (follows) {
            QCOMPARE(beg->dateTime(), QDateTime(newDay, QTime(0, 0, 0)));
            QCOMPARE(end->dateTime(), QDateTime(newDay, QTime(23, 59, 59)));
            QCOMPARE(w.SearchAlarmLog(), 1);
            QCOMPARE(w.Table()->item(0, 0)->text(), QDateTime::fromSecsSinceEpoch(event).toString("yyyy-MM-dd hh:mm:ss"));
        } else {
            QCOMPARE(beg->dateTime(), begSet);
            QCOMPARE(end->dateTime(), endSet);
        }
    }

    void spanBoxesTakeTypedDigits_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("atEnd"); // clicked at the text's end rather than its start
        QTest::addColumn<QString>("typed");
        QTest::newRow("start, first section") << "m_timeBeg" << false << "05";
        QTest::newRow("end, last section") << "m_timeEnd" << true << "30";
    }
    void spanBoxesTakeTypedDigits()
    {
        // Clicked into (no section selected), a box takes the digits typed into the section under the cursor.
        QFETCH(QString, box);
        QFETCH(bool, atEnd);
        QFETCH(QString, typed);
        CAlarmNoticeWidget w;
        w.slot_ChangeBtnSelect(5);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *edit = w.findChild<QDateTimeEdit *>(box);
        QVERIFY(edit);
        // The order of the sections depends on the display format, so the section is asked for by
        // its position and not named.
        const QDateTimeEdit::Section section = edit->sectionAt(atEnd ? edit->sectionCount() - 1 : 0);
        // Month and AM/PM may be shown as words, which would not take typed digits. The case needs
        // a numeric section to mean anything.
        QVERIFY(section != QDateTimeEdit::AmPmSection && section != QDateTimeEdit::MonthSection);
        QLineEdit *text = edit->findChild<QLineEdit *>();
        // The click goes two pixels inside the left or right edge of the line edit, which puts the
        // cursor into the first or last section.
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(atEnd ? text->width() - 2 : 2, text->height() / 2));
        QVERIFY(!text->hasSelectedText());
        QCOMPARE(edit->currentSection(), section);
        QTest::keyClicks(edit, typed);
        // Both digits must have arrived in the clicked section. If the first were lost or went
        // elsewhere, the section's text would differ.
        QCOMPARE(edit->sectionText(section), typed);
    }

    void channelListFollowsTheType()
    {
        CAlarmNoticeWidget w;
        // A child of a window that is not shown reports isVisible() as false, so the visibility
        // checks below need the window up.
        w.show();
        w.slot_ChangeBtnSelect(5);
        QComboBox *type = Child<QComboBox>(&w, "m_cmbAlarmType");
        QComboBox *channel = Child<QComboBox>(&w, "m_cmbChannel");
        QCOMPARE(type->currentText(), QString("Alarm.AlarmSensor"));
        QCOMPARE(Items(channel), QStringList({"1", "2", "3", "4"})); // alarm inputs
        type->setCurrentIndex(1);
        QCOMPARE(Items(channel), QStringList({"1", "2"})); // video channels
        channel->setCurrentIndex(1);
        // From motion to the next type the list stays one of video channels. It must not be
        // refilled, or the operator's choice of channel would fall back to the first entry.
        type->setCurrentIndex(2);
        QCOMPARE(channel->currentIndex(), 1); // unchanged
        QVERIFY(channel->isVisible());
        // Entry 4 is disk full, which has no channel: the box and its caption both disappear.
        type->setCurrentIndex(4);
        QVERIFY(!channel->isVisible());
        QVERIFY(!Child<QLabel>(&w, "m_lbChannel")->isVisible());
        // A disk-full search ignores the hidden channel.
        LogAlarm(10, 0, 4, m_t0 + 5);
        // The rows differ in channel, and the hidden box still has its second entry selected.
        // Finding both shows that the selection is left out of the query.
        LogAlarm(10, 1, 4, m_t0 + 6);
        QCOMPARE(w.SearchAlarmLog(), 2);
        QCOMPARE(Column(w.Table(), 1), QStringList({"Alarm.Device[Gate].Alarm.DiskFul", "Alarm.Device[Gate].Alarm.DiskFul"}));
        // The panel keeps its hidden channel list when shown again.
        w.slot_ChangeBtnSelect(0);
        w.slot_ChangeBtnSelect(5);
        QVERIFY(!channel->isVisible());
        QCOMPARE(Items(channel), QStringList({"1", "2"}));
    }

    void operationLogSearch()
    {
        LogLine("first", m_t0 + 10);
        LogLine("second", m_t0 + 20);
        CAlarmNoticeWidget w;
        w.show();
        w.slot_ChangeBtnSelect(5);
        w.slot_btnSearchInfo(1);
        QVERIFY(!Child<QComboBox>(&w, "m_cmbAlarmType")->isVisible());
        // Operation lines belong to no device, so the device box is greyed but stays in place,
        // while the type box is hidden.
        QVERIFY(!Child<QComboBox>(&w, "m_cmbDevice")->isEnabled());
        QVERIFY(Child<QComboBox>(&w, "m_cmbDevice")->isVisible());
        QVERIFY(!Child<QWidget>(&w, "widget_3")->isVisible());
        w.slot_btnSearchClicked();
        QCOMPARE(Column(w.Table(), 1), QStringList({"second", "first"}));
        w.slot_btnSearchInfo(0);
        QVERIFY(Child<QComboBox>(&w, "m_cmbChannel")->isVisible());
        QVERIFY(Child<QComboBox>(&w, "m_cmbDevice")->isEnabled());
    }

    void userFilter()
    {
        UserListEntry guard;
        qstrncpy(guard.UserName, "guard", sizeof guard.UserName);
        CAlarmNoticeWidget w;
        w.show();
        QComboBox *users = Child<QComboBox>(&w, "m_cmbUser");
        // isHidden() tells whether the box itself was hidden, apart from the state of its parents.
        QVERIFY(!users->isHidden());
        QCOMPARE(users->itemText(0), QString("admin"));
        QVERIFY(!Items(users).contains("guard"));
        QVERIFY(Data()->GetUserListStore()->AddUser(guard) > 0);
        // The window read the user list when it was built, and a user added later appears after a
        // refill. The selection is then on the first entry, the logged-in user.
        w.FillUserFilter();
        QVERIFY(Items(users).contains("guard"));
        QCOMPARE(users->currentIndex(), 0);

        // guard's log, written while guard was logged in.
        Data()->m_userName = QStringLiteral("guard");
        Data()->m_logDb.CreateTables();
        LogAlarm(10, 0, 0, m_t0 + 30);
        Data()->m_userName = QStringLiteral("admin");
        w.slot_ChangeBtnSelect(5);
        CTipCapture tips;
        QCOMPARE(w.SearchAlarmLog(), 0); // admin's own log is empty
        users->setCurrentIndex(Items(users).indexOf("guard"));
        QCOMPARE(w.SearchAlarmLog(), 1);
        // One tip from two searches: admin's empty log gave it, and the search in guard's log
        // found a row and stayed silent.
        QCOMPARE(tips.Tips(), QStringList({"Tip.No log info!"}));
    }

    void otherUsersSeeNoFilter()
    {
        // init has already logged in the default user. The reset is repeated here to start over as
        // bob.
        QVERIFY(m_fixture.ResetAndLogIn(QStringLiteral("bob")));
        LogAlarm(10, 0, 0, m_t0 + 30); // bob's own log
        CAlarmNoticeWidget w;
        w.show();
        QVERIFY(Child<QComboBox>(&w, "m_cmbUser")->isHidden());
        QVERIFY(Child<QLabel>(&w, "m_lbUser")->isHidden());
        w.slot_ChangeBtnSelect(5);
        QCOMPARE(w.SearchAlarmLog(), 1);
    }

    void missingUserFolder()
    {
        CAlarmNoticeWidget w;
        const QString saved = Data()->ProgramFolder();
        QTemporaryDir elsewhere;
        // The new program folder exists but has no user folder beside it, which is what the refill
        // has to cope with.
        QDir().mkpath(elsewhere.filePath("bin"));
        Data()->SetProgramFolder(elsewhere.filePath("bin"));
        CTipCapture tips;
        w.FillUserFilter();
        // Put back before the checks: a failing QCOMPARE returns at once, and later cases would
        // then run with the wrong folder.
        Data()->SetProgramFolder(saved);
        QCOMPARE(tips.Tips(), QStringList({"Tip.Can't find the user!"}));
        // The old names are cleared as well, so no user can be picked from a list that could not
        // be read.
        QCOMPARE(Child<QComboBox>(&w, "m_cmbUser")->count(), 0);
    }

    void deviceListFollowsTheDevices()
    {
        CAlarmNoticeWidget w;
        QComboBox *devices = Child<QComboBox>(&w, "m_cmbDevice");
        QCOMPARE(Items(devices), QStringList({"Gate", "127.0.0.11"}));
        QCOMPARE(w.FindDeviceIndex(11), 1);
        QCOMPARE(w.FindDeviceIndex(99), -1);
        w.slot_addDevice(10); // already listed
        w.slot_addDevice(99); // not held
        QCOMPARE(devices->count(), 2);

        DEVICE_INFO *d = Data()->GetDevice(11);
        // GetDevice hands out a held entry that must be released. The fields are copied first, and
        // after Release the pointer is not used again.
        DEVICE_INFO copy = *d;
        d->Release();
        DEVICE_INFO::SetText(copy.DevName, sizeof copy.DevName, "Yard");
        QCOMPARE(Data()->ModifyDevice(11, &copy), 0);
        // The entry changes its text and keeps its place, from the address shown for a nameless
        // device to "Yard".
        w.slot_UpDateDevice(11);
        QCOMPARE(Items(devices), QStringList({"Gate", "Yard"}));

        // Deleting drops the entry and the device's log rows, listed or not.
        LogAlarm(10, 0, 1, m_t0);
        LogAlarm(11, 0, 1, m_t0);
        w.slot_delDevice(11, 0);
        QCOMPARE(Items(devices), QStringList({"Gate"}));
        QCOMPARE(AlarmRows(11), 0);
        // Deleting device 11 must not touch the rows of device 10. Those go with their own device
        // two lines further down.
        QCOMPARE(AlarmRows(10), 1);
        w.slot_delDevice(10, 0);
        QCOMPARE(AlarmRows(10), 0);
        QCOMPARE(devices->count(), 0);
    }
};

QTEST_MAIN(TestAlarmNoticeSearch)
#include "tst_alarmnoticesearch.moc"
