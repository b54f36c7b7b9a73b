// The tour list with the editor beside it: new, saved, renamed and deleted
// tours as MonitorScheme.xml and the operation log see them.
#include "tourfixture.h"
#include "../statewait.h"

#include <QDateTime>

// The tests follow a change through three places: the scheme in memory, the file on disk and the
// messages in the Inbox. Inbox hands over what arrived since it was last asked, so a test can
// check one action at a time.
class tst_MonitorTaskList : public QObject
{
    Q_OBJECT
    CTourFixture m_fx;

private slots:
    void init() { m_fx.Setup(); }
    void cleanup() { m_fx.Teardown(); }

    void listsStoredTasksAsCopies();
    void newEntrySavedThenRenamed();
    void twoNewEntriesThenSaveAll();
    void runningTourRefusesChanges_data();
    void runningTourRefusesChanges();
    void deletingStoredAndNewEntries();
    void failedWriteIsReportedAndNotLogged_data();
    void failedWriteIsReportedAndNotLogged();
    void noIdLeftRefusesNewTask();
};

void tst_MonitorTaskList::listsStoredTasksAsCopies()
{
    CTourPages pages;
    QCOMPARE(pages.list->count(), 2);
    QCOMPARE(pages.list->item(0)->ItemText(), QStringLiteral("A"));
    XMLTask *copy = CMonitorTaskList::TaskOf(pages.list->item(0));
    // The entry owns a separate copy, so edits stay out of the scheme until a save.
    QVERIFY(copy && copy != CTourFixture::Scheme()->FindTask(3));
    QCOMPARE(copy->GetId(), 3);
    // The editor works on the very task object of the selected entry, not on a further copy.
    QCOMPARE(pages.editor->EditedTask(), copy);
    QVERIFY(!pages.Name()->isEnabled()); // a stored task keeps its name
    QCOMPARE(pages.editor->WindowCount(), 4);
    QCOMPARE(Rows(pages.editor->WindowTable(2)),
             QList<QStringList>({{"11", "127.0.0.11", "2", "30", "2"}}));
}

void tst_MonitorTaskList::newEntrySavedThenRenamed()
{
    CTourPages pages;
    pages.list->newItem();
    CMyListItem *entry = pages.list->currentItem();
    QVERIFY(pages.editor->IsNew());
    QVERIFY(pages.Name()->isEnabled());
    pages.Name()->setText(QStringLiteral("T"));
    pages.SetWindows(QStringLiteral("4"));
    // The stored stream type is the combo index plus one: index 1, shown as Sub, is saved as 2.
    pages.Combo("StreamTypeComboBox")->setCurrentIndex(1);
    QCOMPARE(pages.Combo("StreamTypeComboBox")->currentText(), QStringLiteral("Sub"));
    pages.Spin("minSpin")->setValue(1);
    // The spin box does not emit editingFinished for a value set by code, so the test has to.
    emit pages.Spin("minSpin")->editingFinished();
    pages.Spin("secSpin")->setValue(30);
    // The drag names just device and channel; the stream type and stay time found in the file come
    // from the controls set above.
    QVERIFY(Drop(pages.editor->WindowTable(1), ChannelDrag({{10, 1}})));
    QVERIFY(Drop(pages.editor->WindowTable(3), ChannelDrag({{11, 0}})));
    CTipAnswerer tips;
    // Taken before the click, so that the time in the log message can be held between two readings
    // of the clock.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    pages.Click("OKBtn");
    QVERIFY2(tips.texts.isEmpty(), qPrintable(tips.texts.join(QLatin1Char(';'))));

    auto file = m_fx.FileScheme();
    XMLTask *t = file->FindTask("T");
    QVERIFY(t);
    // The stored tasks have ids 3 and 5, and the new one gets the next id, 6.
    QCOMPARE(t->GetId(), 6);
    QCOMPARE(t->GetWindowCount(), 4);
    const XMLChannel *c1 = t->GetTaskWindow(0)->ChannelAt(0);
    const XMLChannel *c3 = t->GetTaskWindow(2)->ChannelAt(0);
    QVERIFY(c1 && c3);
    // The lists hold device, channel, stream type, stay and preset. The stay is 1 minute and 30
    // seconds, 90 in all.
    QCOMPARE(QList<int>({c1->m_deviceId, c1->m_channelNo, c1->m_streamType, c1->m_staySeconds, c1->m_presetPos}),
             QList<int>({10, 1, 2, 90, 0}));
    QCOMPARE(QList<int>({c3->m_deviceId, c3->m_channelNo, c3->m_streamType, c3->m_staySeconds, c3->m_presetPos}),
             QList<int>({11, 0, 2, 90, 0}));
    QCOMPARE(t->GetTaskWindow(1)->ChannelCount(), 0);
    QCOMPARE(entry->ItemText(), QStringLiteral("T"));

    QList<MdlMessage> log = CTourFixture::Inbox();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].kind, 2);
    QCOMPARE(log[0].code, 5);
    QCOMPARE(log[0].param[1], 10);
    QVERIFY(log[0].param[7] >= before && log[0].param[7] <= QDateTime::currentSecsSinceEpoch());
    QCOMPARE(QString::fromUtf8(MdlText(log[0].text1)), QStringLiteral("Added[T]"));

    // The name stays editable until another entry is chosen: a rename.
    QVERIFY(pages.Name()->isEnabled());
    pages.Name()->setText(QStringLiteral("U"));
    pages.Click("OKBtn");
    file = m_fx.FileScheme();
    QVERIFY(!file->FindTask("T"));
    QVERIFY(file->FindTask("U"));
    // The id stays 6 and the count stays 3, which tells a rename from a second task added beside
    // the first.
    QCOMPARE(file->FindTask("U")->GetId(), 6);
    QCOMPARE(file->TaskCount(), 3);
    log = CTourFixture::Inbox();
    QCOMPARE(log.size(), 1);
    QCOMPARE(QString::fromUtf8(MdlText(log[0].text1)), QStringLiteral("Changed[U]"));
    QCOMPARE(entry->ItemText(), QStringLiteral("U"));
}

void tst_MonitorTaskList::twoNewEntriesThenSaveAll()
{
    CTourPages pages;
    pages.list->newItem();
    CMyListItem *first = pages.list->currentItem();
    // The first new entry is left unsaved on purpose, so that it has to get its id later than the
    // second.
    pages.list->newItem();
    CMyListItem *second = pages.list->currentItem();
    pages.Name()->setText(QStringLiteral("second"));
    CTipAnswerer tips;
    pages.Click("OKBtn");
    QCOMPARE(CMonitorTaskList::TaskOf(second)->GetId(), 6);
    // Save-all from the second entry: the current one is saved again, then every entry.
    pages.Click("saveAllBtn");
    QVERIFY2(tips.texts.isEmpty(), qPrintable(tips.texts.join(QLatin1Char(';'))));
    // Ids follow the order of saving, not the order in the list: the second entry took 6 at its
    // own save, which leaves 7 for the first.
    QCOMPARE(CMonitorTaskList::TaskOf(first)->GetId(), 7);
    // Saved twice by now, the second entry still has its id, and the file gains two tasks, not
    // three.
    QCOMPARE(CMonitorTaskList::TaskOf(second)->GetId(), 6);
    auto file = m_fx.FileScheme();
    QCOMPARE(file->TaskCount(), 4);
    QCOMPARE(QByteArray(file->FindTask(6)->GetName()), QByteArray("second"));
    QVERIFY(file->FindTask(7));
    QVERIFY(file->FindTask(3) && file->FindTask(5));
}

void tst_MonitorTaskList::runningTourRefusesChanges_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("delete entry") << "delete";
    QTest::newRow("save") << "save";
    QTest::newRow("drop") << "drop";
    QTest::newRow("row removal") << "remove";
}

void tst_MonitorTaskList::runningTourRefusesChanges()
{
    QFETCH(QString, action);
    AppRunState &state = CAppContext::GetInstance()->m_runState;
    // The run state is set before the pages are built, so A is already running when it becomes the
    // selected entry.
    state.monitorPlanRunning = 1;
    state.monitorTaskName = "A";
    CTourPages pages;
    CMyListItem *a = pages.Entry(QStringLiteral("A"));
    QCOMPARE(pages.list->currentItem(), a);
    QVERIFY(!pages.editor->IsEditable());
    const QByteArray file = m_fx.FileBytes();
    CMonitorPlanTable *table = pages.editor->WindowTable(1);
    const QList<QStringList> rows = Rows(table);
    QCOMPARE(rows.size(), 1);

    CTipAnswerer tips;
    if (action == "delete") {
        pages.list->removeItem(a);
    } else if (action == "save") {
        pages.Click("OKBtn");
    } else if (action == "drop") {
        // Drop returns true even though nothing is added; the refusal shows in the tip and in the
        // unchanged rows.
        QVERIFY(Drop(table, ChannelDrag({{10, 2}})));
    } else {
        // The flag starts as true so that the check below proves remove set it to false.
        bool removed = true;
        QVERIFY(table->remove(table->items().firstKey(), removed));
        QVERIFY(!removed);
    }
    QCOMPARE(tips.texts, QStringList(QStringLiteral("PROMPT|STOP")));
    QCOMPARE(pages.list->count(), 2);
    // Comparing the pointer shows that the entry was kept, not removed and made again.
    QCOMPARE(pages.Entry(QStringLiteral("A")), a);
    QCOMPARE(Rows(table), rows);
    QCOMPARE(m_fx.FileBytes(), file);
    QVERIFY(CTourFixture::Inbox().isEmpty());

    // Another entry stays editable.
    pages.Select(pages.Entry(QStringLiteral("B")));
    // The lock belongs to the running task alone, and the window tables must follow the editor
    // when the selection moves on.
    QVERIFY(pages.editor->IsEditable());
    QVERIFY(pages.editor->WindowTable(1)->m_editable);
}

void tst_MonitorTaskList::deletingStoredAndNewEntries()
{
    CTourPages pages;
    pages.list->newItem();
    const QByteArray file = m_fx.FileBytes();
    // The entry was never saved, so removing it must touch neither the file nor the log.
    pages.list->removeItem(pages.list->currentItem());
    QCOMPARE(m_fx.FileBytes(), file);
    QVERIFY(CTourFixture::Inbox().isEmpty());
    QCOMPARE(pages.list->count(), 2);

    CTipAnswerer tips;
    pages.list->removeItem(pages.Entry(QStringLiteral("A")));
    QVERIFY(tips.texts.isEmpty());
    QCOMPARE(pages.list->count(), 1);
    auto scheme = m_fx.FileScheme();
    QVERIFY(!scheme->FindTask(3));
    // Deleting a task also takes its item out of project P, which is left with one.
    QCOMPARE(scheme->FindProject("P")->ItemCount(), 1);
    // The search over the raw bytes finds a leftover reference to id 3 in other elements too, not
    // just among the tasks.
    QVERIFY(!m_fx.FileBytes().contains("id=\"3\""));
    const QList<MdlMessage> log = CTourFixture::Inbox();
    QCOMPARE(log.size(), 1);
    QCOMPARE(QString::fromUtf8(MdlText(log[0].text1)), QStringLiteral("Deleted[A]"));

    // The last entry gone: the editor is emptied and disabled.
    pages.list->removeItem(pages.Entry(QStringLiteral("B")));
    QCOMPARE(pages.list->count(), 0);
    // The check waits, because the editor need not be disabled yet when removeItem returns.
    WAIT_VERIFY(!pages.editor->isEnabled());
    QVERIFY(!pages.editor->EditedTask());
}

void tst_MonitorTaskList::failedWriteIsReportedAndNotLogged_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("save current") << "save";
    QTest::newRow("delete") << "delete";
    QTest::newRow("save all") << "saveAll";
}

void tst_MonitorTaskList::failedWriteIsReportedAndNotLogged()
{
    QFETCH(QString, action);
    CTourPages pages;
    pages.list->newItem();
    pages.Name()->setText(QStringLiteral("T"));
    // The folder goes after the pages have loaded the scheme, so that only the writing fails.
    QVERIFY(QDir(m_fx.folder).removeRecursively()); // nowhere to write
    CTipAnswerer tips;
    if (action == "save")
        QVERIFY(!pages.editor->SaveCurrent());
    else if (action == "delete")
        pages.list->removeItem(pages.Entry(QStringLiteral("A")));
    else
        QVERIFY(pages.list->onSaveTasks() != 0);
    // One tip is expected for each action, also for save all, which handles several entries.
    QCOMPARE(tips.texts, QStringList(QStringLiteral("PROMPT|WRITE")));
    QVERIFY(CTourFixture::Inbox().isEmpty());
    // Memory keeps the change; the next save that can write stores it.
    if (action == "delete") {
        // The task is gone from memory although the file could not be written.
        QVERIFY(!CTourFixture::Scheme()->FindTask(3));
    } else {
        XMLTask *stored = CTourFixture::Scheme()->FindTask(6);
        QVERIFY(stored);
        if (action == "save")
            QCOMPARE(QByteArray(stored->GetName()), QByteArray("T"));
    }
    QVERIFY(QDir().mkpath(m_fx.folder));
    // With the folder back, this save has to succeed and write what memory kept.
    QCOMPARE(pages.list->onSaveTasks(), 0);
    auto file = m_fx.FileScheme();
    // After the delete, B and the new T remain, which makes 2; in the other rows A is there as
    // well, which makes 3.
    QCOMPARE(file->TaskCount(), action == "delete" ? 2 : 3);
}

void tst_MonitorTaskList::noIdLeftRefusesNewTask()
{
    // init has already set up the usual scheme, so it is taken down before this one replaces it;
    // cleanup then ends the second setup.
    m_fx.Teardown();
    // The id in use is the largest a signed 32-bit number can hold. The next one would overflow,
    // and the task must be refused rather than given a wrapped id, although idCreator is just 1.
    m_fx.Setup("<MonitorScheme><Tasks idCreator=\"1\"><Task id=\"2147483647\" name=\"last\" windows=\"1\" />"
               "</Tasks></MonitorScheme>");
    CTourPages pages;
    pages.list->newItem();
    pages.Name()->setText(QStringLiteral("T"));
    const QByteArray file = m_fx.FileBytes();
    CTipAnswerer tips;
    QVERIFY(!pages.editor->SaveCurrent());
    QCOMPARE(tips.texts, QStringList(QStringLiteral("PROMPT|CREATE")));
    // The refused task must not stay behind in the scheme either.
    QCOMPARE(CTourFixture::Scheme()->TaskCount(), 1);
    QCOMPARE(m_fx.FileBytes(), file);
    QVERIFY(CTourFixture::Inbox().isEmpty());
}

QTEST_MAIN(tst_MonitorTaskList)
#include "tst_monitortasklist.moc"
