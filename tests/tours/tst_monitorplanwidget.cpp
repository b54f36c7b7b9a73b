// The tour editor: names, window counts, clearing and the stay time.
#include "tourfixture.h"

#include <QTabBar>

// The tests rely on two stored tasks: A, id 3, with 4 windows, and B, with 16 windows and a
// channel in window 10. A is the entry selected when the pages open.
class tst_MonitorPlanWidget : public QObject
{
    Q_OBJECT
    CTourFixture m_fx;

private slots:
    void init() { m_fx.Setup(); }
    void cleanup() { m_fx.Teardown(); }

    void names_data();
    void names();
    void fewerWindowsSaved();
    void windowsBeyondTheCountStayUntilAChange();
    void clearAllOrShownWindow_data();
    void clearAllOrShownWindow();
    void staySeconds();
    void tablesFollowTheSelectedTask();
};

void tst_MonitorPlanWidget::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tip"); // empty: saved
    // 63 bytes is the longest name accepted; this row and the next sit on either side of that
    // limit.
    QTest::newRow("63 characters") << QString(63, QLatin1Char('n')) << QString();
    QTest::newRow("64 characters") << QString(64, QLatin1Char('n')) << "PROMPT|NAME";
    QTest::newRow("empty") << QString() << "PROMPT|NAME";
    // The limit counts UTF-8 bytes. Each of these characters takes three, so a check that counted
    // characters would let this name through, as 30 is well below 63.
    QTest::newRow("30 Chinese characters, 90 bytes") << QString(30, QChar(0x4E2D)) << "PROMPT|NAME";
    QTest::newRow("21 Chinese characters, 63 bytes") << QString(21, QChar(0x4E2D)) << QString();
    QTest::newRow("stored name") << "B" << "PROMPT|EXISTS";
}

void tst_MonitorPlanWidget::names()
{
    QFETCH(QString, name);
    QFETCH(QString, tip);
    CTourPages pages;
    pages.list->newItem();
    pages.Name()->setText(name);
    const QByteArray file = m_fx.FileBytes();
    // The answerer has to exist before SaveCurrent runs, because a tip raised during the save is
    // collected in its texts.
    CTipAnswerer tips;
    const bool saved = pages.editor->SaveCurrent();
    QCOMPARE(saved, tip.isEmpty());
    if (saved) {
        QVERIFY(tips.texts.isEmpty());
        QVERIFY(m_fx.FileScheme()->FindTask(name.toUtf8().constData()));
        return;
    }
    QCOMPARE(tips.texts, QStringList(tip));
    // A refused save must leave no trace: same file bytes, same two tasks in memory, the entry
    // still new and nothing logged.
    QCOMPARE(m_fx.FileBytes(), file);
    QCOMPARE(CTourFixture::Scheme()->TaskCount(), 2);
    QVERIFY(pages.editor->IsNew());
    QVERIFY(CTourFixture::Inbox().isEmpty());
}

void tst_MonitorPlanWidget::fewerWindowsSaved()
{
    CTourPages pages; // A selected: 4 windows
    pages.SetWindows(QStringLiteral("1"));
    QVERIFY(pages.editor->SaveCurrent());
    const auto file = m_fx.FileScheme();
    XMLTask *a = file->FindTask(3);
    QVERIFY(a);
    QCOMPARE(a->GetWindowCount(), 1);
    QCOMPARE(a->GetTaskWindow(0)->ChannelCount(), 1);
    // Index 1 lies past the single window left, so the task returns null for it, not an empty
    // window.
    QVERIFY(!a->GetTaskWindow(1));
}

void tst_MonitorPlanWidget::windowsBeyondTheCountStayUntilAChange()
{
    CTourPages pages;
    pages.Select(pages.Entry(QStringLiteral("B")));
    // Tab 0 stands for all windows and the others for one window each, so 16 windows make 17 tabs
    // and a tab's index equals its window number.
    QCOMPARE(pages.editor->TabBar()->count(), 17);
    QCOMPARE(Rows(pages.editor->WindowTable(10)).size(), 1);
    pages.SetWindows(QStringLiteral("4"));
    QCOMPARE(pages.editor->TabBar()->count(), 5);
    pages.SetWindows(QStringLiteral("16"));
    // Choosing fewer windows and then 16 again is no edit by itself, so the row of window 10 comes
    // back unchanged.
    QCOMPARE(Rows(pages.editor->WindowTable(10)), QList<QStringList>({{"10", "Hall", "4", "50", "1"}}));
    pages.editor->TabBar()->setCurrentIndex(10);
    QCOMPARE(pages.editor->CurrentTable(), pages.editor->WindowTable(10));
    QCOMPARE(Rows(pages.editor->WindowTable(10)).size(), 1);

    // A table change while 4 windows are chosen drops windows 5 to 16.
    pages.SetWindows(QStringLiteral("4"));
    // The drop goes to window 2, which is inside the chosen 4; the change makes the editor collect
    // the task anew with 4 windows.
    QVERIFY(Drop(pages.editor->WindowTable(2), ChannelDrag({{11, 1}})));
    pages.SetWindows(QStringLiteral("16"));
    QCOMPARE(Rows(pages.editor->WindowTable(10)).size(), 0);
    // Choosing 16 again does not reach the edited task yet; it keeps the 4 windows collected by
    // the drop.
    QCOMPARE(pages.editor->EditedTask()->GetWindowCount(), 4);
}

void tst_MonitorPlanWidget::clearAllOrShownWindow_data()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("all windows") << 0;
    QTest::newRow("window 2 shown") << 2;
}

void tst_MonitorPlanWidget::clearAllOrShownWindow()
{
    QFETCH(int, tab);
    CTourPages pages; // A: window 1 and window 2 hold a channel each
    pages.editor->TabBar()->setCurrentIndex(tab);
    // The button acts on the tab shown: tab 0 empties windows 1 and 2 alike, while tab 2 empties
    // window 2 and leaves the channel of window 1.
    pages.Click("clearBtn");
    XMLTask *task = pages.editor->EditedTask();
    QCOMPARE(task->GetTaskWindow(0)->ChannelCount(), tab == 0 ? 0 : 1);
    QCOMPARE(task->GetTaskWindow(1)->ChannelCount(), 0);
    QCOMPARE(Rows(pages.editor->WindowTable(1)).size(), tab == 0 ? 0 : 1);
    QCOMPARE(Rows(pages.editor->WindowTable(2)).size(), 0);
    // Only the entry's copy changed.
    QCOMPARE(CTourFixture::Scheme()->FindTask(3)->GetTaskWindow(1)->ChannelCount(), 1);
}

void tst_MonitorPlanWidget::staySeconds()
{
    CTourPages pages;
    QSpinBox *hour = pages.Spin("hourSpin");
    QSpinBox *sec = pages.Spin("secSpin");
    // With no hours or minutes set, the stay may not fall below 10 seconds, so 0 is raised to 10.
    sec->setValue(0);
    QCOMPARE(sec->value(), 10);
    QCOMPARE(pages.editor->StayTimeText(), QStringLiteral("10"));
    hour->setValue(1);
    // setValue does not emit editingFinished as a user's edit would, so the test emits it to make
    // the editor apply the new hour.
    emit hour->editingFinished();
    sec->setValue(0);
    QCOMPARE(sec->value(), 0);
    // One hour and 0 seconds make 3600; with an hour set, 0 seconds is allowed.
    QCOMPARE(pages.editor->StayTimeText(), QStringLiteral("3600"));
    hour->setValue(0);
    emit hour->editingFinished();
    // Taking the hour away brings the lower limit back and lifts the seconds from 0 to 10 without
    // anyone touching that field.
    QCOMPARE(sec->value(), 10);
    QCOMPARE(pages.editor->StayTimeText(), QStringLiteral("10"));
}

void tst_MonitorPlanWidget::tablesFollowTheSelectedTask()
{
    // B cut to 4 windows, then A (4 windows): the count does not change, yet
    // every table must show A, or the next table change would collect B's
    // rows into A.
    CTourPages pages;
    pages.Select(pages.Entry(QStringLiteral("B")));
    pages.SetWindows(QStringLiteral("4"));
    pages.Select(pages.Entry(QStringLiteral("A")));
    // Both tasks show 4 here, so the tables cannot depend on a change of the combo box to be
    // loaded again.
    QCOMPARE(pages.Combo("WndNumComboBox")->currentText(), QStringLiteral("4"));
    QCOMPARE(Rows(pages.editor->WindowTable(2)).size(), 1);
    QVERIFY(Drop(pages.editor->WindowTable(1), ChannelDrag({{11, 0}})));
    XMLTask *a = pages.editor->EditedTask();
    QCOMPARE(a->GetTaskWindow(0)->ChannelCount(), 2); // the kept channel and the dropped one
    QCOMPARE(a->GetTaskWindow(1)->ChannelCount(), 1);
    QCOMPARE(a->GetTaskWindow(1)->ChannelAt(0)->m_deviceId, 11);
}

QTEST_MAIN(tst_MonitorPlanWidget)
#include "tst_monitorplanwidget.moc"
