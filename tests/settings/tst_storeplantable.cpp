// The week timetable: bars from the week data, the day buttons and the day
// dialog that edits, checks and copies a day's six sections.
#include "storeplanfixture.h"

#include "settings/storeplantable.h"
#include "settings/timesect.h"
#include "widgets/picturebutton.h"
#include "../statewait.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace {
TimeSection Section(int sh, int sm, int ss, int eh, int em, int es)
{
    TimeSection t;
    t.startHour = sh, t.startMinute = sm, t.startSecond = ss;
    t.endHour = eh, t.endMinute = em, t.endSecond = es;
    return t;
}

QList<int> Fields(const TimeSection &t)
{
    return {t.startHour, t.startMinute, t.startSecond, t.endHour, t.endMinute, t.endSecond};
}

// The dialog's object names count sections from 1 and the week data from 0: Edit(w, "beg", 1)
// looks for m_edbeg1, which belongs to day[d][0]. A name that does not exist gives null.
QTimeEdit *Edit(QWidget *dialog, const char *kind, int section)
{
    return dialog->findChild<QTimeEdit *>(QStringLiteral("m_ed%1%2").arg(QLatin1String(kind)).arg(section));
}

QCheckBox *Box(QWidget *dialog, const QString &name)
{
    return dialog->findChild<QCheckBox *>(name);
}

QCheckBox *DayBox(QWidget *dialog, int day)
{
    return Box(dialog, QStringLiteral("m_ckDay%1").arg(day));
}
} // namespace

class tst_StorePlanTable : public QObject
{
    Q_OBJECT
    CPlanFixture m_fx;

private slots:
    void init() { m_fx.Setup(); }
    void cleanup() { m_fx.Teardown(); }

    void bars_data();
    void bars();
    void barPictureOnlyInBars();
    void dayButtonOpensItsDay_data();
    void dayButtonOpensItsDay();
    void endOfDayStoredAndShownAgain();
    void typedDigitsSetTheSections();
    void laterStartRefusedAndKeepsWeek();
    void copyAllWritesEveryDay();
    void cancelOrCloseKeepsTable_data();
    void cancelOrCloseKeepsTable();

private:
    // Opens day d's dialog through its button and runs the script on it.
    void RunDay(CStorePlanTable &table, int day, CModalScript &script)
    {
        // The dialog is modal, so a direct click would not return until it closed. Queued, the
        // click opens it while the first wait runs the event loop, and the script works on it from
        // there.
        QTimer::singleShot(0, table.DayButton(day), &QAbstractButton::click);
        WAIT_VERIFY(script.Done());
        WAIT_VERIFY(!QApplication::activeModalWidget());
    }
};

void tst_StorePlanTable::bars_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<QList<int>>("section");
    QTest::addColumn<QRect>("bar");
    // The scale gives 539 pixels to the 1440 minutes of a day, starting at x 36, and fractions are
    // dropped: noon is 720 * 539 / 1440 = 269.5, so 269. Rows are 30 high from y 27, so day 6
    // starts at 27 + 6 * 30 = 207.
    QTest::newRow("morning") << 0 << QList<int>{0, 0, 0, 12, 0, 0} << QRect(36, 27, 269, 30);
    // One minute is about 0.37 of a pixel, so both ends fall on pixel 0. The bar still gets a
    // width of 1, or the period would be invisible.
    QTest::newRow("first minute") << 1 << QList<int>{0, 0, 0, 0, 1, 0} << QRect(36, 57, 1, 30);
    QTest::newRow("last minute") << 6 << QList<int>{23, 59, 0, 24, 0, 0} << QRect(574, 207, 1, 30);
    QTest::newRow("whole day") << 3 << QList<int>{0, 0, 0, 24, 0, 0} << QRect(36, 117, 539, 30);
    QTest::newRow("equal ends") << 2 << QList<int>{10, 0, 0, 10, 0, 0} << QRect();
    QTest::newRow("end before start") << 2 << QList<int>{11, 0, 0, 10, 0, 0} << QRect();
    QTest::newRow("under a minute") << 4 << QList<int>{10, 0, 10, 10, 0, 50} << QRect();
    // 10:00 lies at 600 * 539 / 1440 = 224.6 and 10:01 at 224.96. Both drop to 224, so the
    // one-pixel minimum applies again, whereas the 40 seconds in the row above get no bar.
    QTest::newRow("one minute over a boundary") << 5 << QList<int>{10, 0, 30, 10, 1, 30} << QRect(36 + 224, 177, 1, 30);
}

void tst_StorePlanTable::bars()
{
    QFETCH(int, day);
    QFETCH(QList<int>, section);
    QFETCH(QRect, bar);
    CStorePlanTable table;
    const TimeSection t = Section(section[0], section[1], section[2], section[3], section[4], section[5]);
    table.GetTimeData(true).day[day][2] = t;
    // The week was changed directly through the reference, so the bars have to be computed again
    // before PaintedBar can tell anything about it.
    table.SetPaintRect();
    QCOMPARE(table.PaintedBar(day, 2), bar);
    // Computing the bars leaves the week as it was.
    QCOMPARE(Fields(table.GetTimeData(false).day[day][2]), section);
    // The section was put at index 2 of one day; the other 41 of the 7 * 6 places must have no
    // bar.
    for (int d = 0; d < kWeekDays; ++d) {
        for (int s = 0; s < kDaySections; ++s) {
            if (d != day || s != 2)
                QVERIFY(table.PaintedBar(d, s).isNull());
        }
    }
}

void tst_StorePlanTable::barPictureOnlyInBars()
{
    CStorePlanTable table;
    WeekTimeData &week = table.GetTimeData(true);
    week.day[0][0] = Section(0, 0, 0, 12, 0, 0);
    week.day[2][5] = Section(6, 0, 0, 6, 30, 0);
    week.day[6][1] = Section(23, 59, 0, 24, 0, 0);
    week.day[4][3] = Section(18, 0, 0, 18, 0, 40); // too short for a bar
    table.SetPaintRect();
    const QImage image = table.grab().toImage();
    QCOMPARE(image.size(), QSize(650, 265));
    // The bars are taken from the table itself and then compared with the picture pixel by pixel,
    // so this checks that painting follows the computed rectangles. The fourth section lasts 40
    // seconds and gives none, hence three. The colours must match exactly, without blending at the
    // edges.
    QList<QRect> bars;
    for (int d = 0; d < kWeekDays; ++d) {
        for (int s = 0; s < kDaySections; ++s) {
            if (!table.PaintedBar(d, s).isNull())
                bars << table.PaintedBar(d, s);
        }
    }
    QCOMPARE(bars.size(), 3);
    // The scale area, left of the day buttons: bar colour inside the bars, none outside.
    for (int y = 27; y < 27 + 7 * 30; ++y) {
        for (int x = 36; x < 575; ++x) {
            bool inBar = false;
            for (const QRect &r : bars)
                inBar = inBar || r.contains(x, y);
            const QRgb pixel = image.pixel(x, y);
            if (inBar)
                QVERIFY2(pixel == kBarColour, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            else
                QVERIFY2(pixel != kBarColour, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
    QCOMPARE(image.pixel(600, 5), kBackColour);
}

void tst_StorePlanTable::dayButtonOpensItsDay_data()
{
    QTest::addColumn<int>("day");
    for (int d = 0; d < kWeekDays; ++d)
        QTest::newRow(qPrintable(QString::number(d))) << d;
}

void tst_StorePlanTable::dayButtonOpensItsDay()
{
    QFETCH(int, day);
    CStorePlanTable table;
    table.GetTimeData(true).day[day][0] = Section(8, 15, 0, 9, 45, 0);
    table.show();
    QCOMPARE(table.DayButton(day)->pos(), QPoint(582, 35 + 30 * day));
    CModalScript script;
    QList<bool> checked, enabled;
    QString shown;
    script.Add([&](QWidget *w) {
        QVERIFY(qobject_cast<CTimeSect *>(w));
        // The states are collected here and compared after the dialog has closed. A failed check
        // inside the step would leave the step early, before Cancel is pressed.
        for (int d = 0; d < kWeekDays; ++d) {
            checked << DayBox(w, d)->isChecked();
            enabled << DayBox(w, d)->isEnabled();
        }
        shown = Edit(w, "beg", 1)->text() + QLatin1Char('-') + Edit(w, "end", 1)->text();
        CModalScript::Press(w, "m_btnCancel");
    });
    RunDay(table, day, script);
    QCOMPARE(shown, QStringLiteral("08:15-09:45"));
    for (int d = 0; d < kWeekDays; ++d) {
        // The day whose button was clicked is marked and locked, so its own sections cannot be
        // left out; the other days start unmarked and free.
        QCOMPARE(checked[d], d == day);
        QCOMPARE(enabled[d], d != day);
    }
}

void tst_StorePlanTable::endOfDayStoredAndShownAgain()
{
    CStorePlanTable table;
    table.GetTimeData(true);
    table.show();
    CModalScript script;
    // A time edit cannot hold 24:00, so an end of 23:59 stands for the end of the day. That is why
    // 23:59 to 23:59 becomes a real last minute, 23:59 to 24:00, with a bar one pixel wide, while
    // the equal ends 10:00 to 10:00 stay an empty section.
    script.Add([](QWidget *w) {
        Edit(w, "beg", 1)->setTime(QTime(20, 0));
        Edit(w, "end", 1)->setTime(QTime(23, 59));
        Edit(w, "beg", 2)->setTime(QTime(23, 59));
        Edit(w, "end", 2)->setTime(QTime(23, 59));
        Edit(w, "beg", 3)->setTime(QTime(10, 0));
        Edit(w, "end", 3)->setTime(QTime(10, 0));
        CModalScript::Press(w, "m_btnOk");
    });
    RunDay(table, 3, script);
    const WeekTimeData &week = table.GetTimeData(false);
    QCOMPARE(Fields(week.day[3][0]), QList<int>({20, 0, 0, 24, 0, 0}));
    QCOMPARE(Fields(week.day[3][1]), QList<int>({23, 59, 0, 24, 0, 0}));
    QVERIFY(week.day[3][2].IsEmpty());
    QCOMPARE(table.PaintedBar(3, 1), QRect(574, 117, 1, 30));
    QVERIFY(table.PaintedBar(3, 2).isNull());
    for (int d = 0; d < kWeekDays; ++d) {
        if (d != 3)
            QVERIFY(week.day[d][0].IsEmpty());
    }

    // The way back: a stored 24:00 is shown as 23:59, and pressing OK without a change must turn
    // it into 24:00 again. Otherwise each visit to the dialog could cut a minute off the day.
    QString shown;
    script.Add([&](QWidget *w) {
        shown = Edit(w, "end", 1)->text() + QLatin1Char(' ') + Edit(w, "end", 2)->text();
        CModalScript::Press(w, "m_btnOk");
    });
    RunDay(table, 3, script);
    QCOMPARE(shown, QStringLiteral("23:59 23:59"));
    // Saved again unchanged: still the end of the day.
    QCOMPARE(Fields(table.GetTimeData(false).day[3][0]), QList<int>({20, 0, 0, 24, 0, 0}));
    QCOMPARE(script.unexpected, 0);
}

void tst_StorePlanTable::typedDigitsSetTheSections()
{
    // The operator clicks into a time box and types the time: the digits count, without the arrow keys.
    CStorePlanTable table;
    table.GetTimeData(true);
    table.show();
    CModalScript script;
    QStringList shown;
    script.Add([&](QWidget *w) {
        // The click goes to the line edit inside the time edit, because its place decides which
        // part the digits change: 2 pixels from the left edge is in the hours, 2 from the right in
        // the minutes. After two digits typing moves on, so "0815" fills hours and minutes.
        auto type = [w](const char *kind, int section, bool atEnd, const char *digits) {
            QTimeEdit *edit = Edit(w, kind, section);
            QLineEdit *text = edit->findChild<QLineEdit *>();
            QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(atEnd ? text->width() - 2 : 2, text->height() / 2));
            QTest::keyClicks(edit, QLatin1String(digits));
        };
        type("beg", 1, false, "0815");
        type("end", 1, false, "1730");
        // The start stays at 00:00 and the hours are not touched, so the section runs from 0:00 to
        // 0:45.
        type("end", 2, true, "45"); // the minutes of 00:00
        shown << Edit(w, "beg", 1)->text() << Edit(w, "end", 1)->text() << Edit(w, "end", 2)->text();
        CModalScript::Press(w, "m_btnOk");
    });
    RunDay(table, 1, script);
    QCOMPARE(shown, QStringList({"08:15", "17:30", "00:45"}));
    const WeekTimeData &week = table.GetTimeData(false);
    QCOMPARE(Fields(week.day[1][0]), QList<int>({8, 15, 0, 17, 30, 0}));
    QCOMPARE(Fields(week.day[1][1]), QList<int>({0, 0, 0, 0, 45, 0}));
    QCOMPARE(script.unexpected, 0);
}

void tst_StorePlanTable::laterStartRefusedAndKeepsWeek()
{
    CStorePlanTable table;
    WeekTimeData &week = table.GetTimeData(true);
    week.day[1][0] = Section(1, 0, 0, 2, 0, 0);
    week.day[2][0] = Section(3, 0, 0, 4, 0, 0);
    table.SetPaintRect();
    table.show();
    CModalScript script;
    bool stillOpen = false;
    // Section 1 is in order and section 2 runs from 11:00 to 10:00. One wrong section refuses the
    // whole dialog: neither the good section nor the copy to all days may reach the week.
    script.Add([](QWidget *w) {
        Box(w, QStringLiteral("m_ckCopyAll"))->click();
        Edit(w, "beg", 1)->setTime(QTime(5, 0));
        Edit(w, "end", 1)->setTime(QTime(6, 0));
        Edit(w, "beg", 2)->setTime(QTime(11, 0));
        Edit(w, "end", 2)->setTime(QTime(10, 0));
        CModalScript::Press(w, "m_btnOk");
    });
    script.Add(script.Answer(true));
    script.Add([&](QWidget *w) {
        stillOpen = qobject_cast<CTimeSect *>(w) != nullptr;
        CModalScript::Press(w, "m_btnCancel");
    });
    RunDay(table, 1, script);
    QVERIFY(stillOpen);
    QCOMPARE(script.tips, QStringList({QStringLiteral("PROMPT|ORDER")}));
    QCOMPARE(Fields(table.GetTimeData(false).day[1][0]), QList<int>({1, 0, 0, 2, 0, 0}));
    QCOMPARE(Fields(table.GetTimeData(false).day[2][0]), QList<int>({3, 0, 0, 4, 0, 0}));
    QCOMPARE(table.PaintedBar(1, 0), CStorePlanTable::BarRect(1, Section(1, 0, 0, 2, 0, 0)));
}

void tst_StorePlanTable::copyAllWritesEveryDay()
{
    CStorePlanTable table;
    table.GetTimeData(true).day[5][4] = Section(7, 0, 0, 8, 0, 0);
    table.show();
    CModalScript script;
    // Each flag starts with the opposite of what is expected later, so the test cannot pass if the
    // step that sets them does not run.
    bool allAfterCheck = false, allAfterUncheck = true, allAfterRecheck = false;
    script.Add([&](QWidget *w) {
        QCheckBox *all = Box(w, QStringLiteral("m_ckCopyAll"));
        all->click();
        allAfterCheck = all->isChecked();
        // Day 2 is the dialog's own day and stays locked, so it is left out of the check for
        // enabled boxes.
        for (int d = 0; d < kWeekDays; ++d)
            allAfterCheck = allAfterCheck && DayBox(w, d)->isChecked() && (d == 2 || DayBox(w, d)->isEnabled());
        DayBox(w, 4)->click(); // unchecked
        allAfterUncheck = all->isChecked();
        DayBox(w, 4)->click(); // all seven marked again
        allAfterRecheck = all->isChecked();
        Edit(w, "beg", 1)->setTime(QTime(9, 30));
        Edit(w, "end", 1)->setTime(QTime(17, 0));
        CModalScript::Press(w, "m_btnOk");
    });
    RunDay(table, 2, script);
    QVERIFY(allAfterCheck);
    QVERIFY(!allAfterUncheck);
    QVERIFY(allAfterRecheck);
    const WeekTimeData &week = table.GetTimeData(false);
    for (int d = 0; d < kWeekDays; ++d) {
        QCOMPARE(Fields(week.day[d][0]), QList<int>({9, 30, 0, 17, 0, 0}));
        for (int s = 1; s < kDaySections; ++s)
            QVERIFY(week.day[d][s].IsEmpty()); // day 5's own section 5 replaced too
        QCOMPARE(table.PaintedBar(d, 0), CStorePlanTable::BarRect(d, week.day[d][0]));
    }

    // Without "all days", only the marked days take the sections.
    script.Add([](QWidget *w) {
        DayBox(w, 0)->click();
        Edit(w, "beg", 1)->setTime(QTime(1, 0));
        Edit(w, "end", 1)->setTime(QTime(2, 0));
        CModalScript::Press(w, "m_btnOk");
    });
    RunDay(table, 6, script);
    // week is a reference to the table's data and shows the second edit as well. Day 6 is the
    // dialog's own and day 0 was marked, so both start at 1; the others keep 9 from the first
    // round.
    for (int d = 0; d < kWeekDays; ++d)
        QCOMPARE(week.day[d][0].startHour, d == 0 || d == 6 ? 1 : 9);
}

void tst_StorePlanTable::cancelOrCloseKeepsTable_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << QStringLiteral("m_btnCancel");
    QTest::newRow("title bar close") << QString();
}

void tst_StorePlanTable::cancelOrCloseKeepsTable()
{
    QFETCH(QString, how);
    CStorePlanTable table;
    table.GetTimeData(true).day[0][0] = Section(1, 0, 0, 2, 0, 0);
    table.SetPaintRect();
    table.show();
    CModalScript script;
    script.Add([how](QWidget *w) {
        Box(w, QStringLiteral("m_ckCopyAll"))->click();
        Edit(w, "beg", 1)->setTime(QTime(3, 0));
        Edit(w, "end", 1)->setTime(QTime(4, 0));
        if (!how.isEmpty()) {
            CModalScript::Press(w, how.toLatin1().constData());
            return;
        }
        // The title bar's close button: the one tool button outside the form.
        for (QToolButton *b : w->findChildren<QToolButton *>()) {
            // Buttons whose parent is the CTimeSect form belong to the dialog's content and are
            // skipped. The click is queued so that this step returns before the dialog starts to
            // close.
            if (!b->parentWidget() || b->parentWidget()->objectName() != QLatin1String("CTimeSect"))
                QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
        }
    });
    RunDay(table, 0, script);
    const WeekTimeData &week = table.GetTimeData(false);
    QCOMPARE(Fields(week.day[0][0]), QList<int>({1, 0, 0, 2, 0, 0}));
    for (int d = 1; d < kWeekDays; ++d)
        QVERIFY(week.day[d][0].IsEmpty());
    // The old section 1:00 to 2:00 is still painted: 60 * 539 / 1440 = 22.5 gives 22, and 120
    // minutes give 44, so the bar is 44 - 22 = 22 wide.
    QCOMPARE(table.PaintedBar(0, 0), QRect(36 + 22, 27, 22, 30));
}

QTEST_MAIN(tst_StorePlanTable)
#include "tst_storeplantable.moc"
