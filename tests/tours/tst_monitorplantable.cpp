// Window channel tables: drops from the device tree and rows of deleted devices.
#include "tourfixture.h"

#include <QSignalSpy>

// Qt Test runs init and cleanup around each test function and each data row, so every case starts
// from a fresh Setup.
class tst_MonitorPlanTable : public QObject
{
    Q_OBJECT
    CTourFixture m_fx;

private slots:
    void init() { m_fx.Setup(); }
    void cleanup() { m_fx.Teardown(); }

    void threeChannelsAtOnce();
    void deletedDeviceHasNoRow();
    void foreignDragAddsNothing_data();
    void foreignDragAddsNothing();
    void windowNumberZeroStaysEmpty();
};

void tst_MonitorPlanTable::threeChannelsAtOnce()
{
    CTourPages pages;
    pages.Select(pages.Entry(QStringLiteral("A")));
    // WindowTable counts windows from 1 and GetTaskWindow from 0, so the rows of table 3 are
    // checked against GetTaskWindow(2) below.
    CMonitorPlanTable *table = pages.editor->WindowTable(3);
    QSignalSpy changed(table, &CMonitorPlanTable::sig_itemChanged);
    QVERIFY(Drop(table, ChannelDrag({{11, 1}, {10, 0}, {10, 3}})));
    // One signal for each channel added, not one for the whole drop.
    QCOMPARE(changed.count(), 3);
    // Rows keep the order of the drag, and the channel number reads one higher than the task
    // stores it: channel 3 of device 10 shows as 4.
    QCOMPARE(Rows(table), QList<QStringList>({{"11", "127.0.0.11", "2", "10", "1"},
                                               {"10", "Hall", "1", "10", "1"},
                                               {"10", "Hall", "4", "10", "1"}}));
    const QStringList info = table->items().first()->texts().mid(CMonitorPlanTable::ColumnCount);
    QCOMPARE(info.mid(1), QStringList({"127.0.0.11", "8001"}));
    XMLWindow *w = pages.editor->EditedTask()->GetTaskWindow(2);
    QCOMPARE(w->ChannelCount(), 3);
    QCOMPARE(w->ChannelAt(0)->m_deviceId, 11);
    QCOMPARE(w->ChannelAt(2)->m_channelNo, 3);

    // A row removed by its close button leaves the task as well.
    bool removed = false;
    // The return value and the removed flag are separate results; the flag alone tells whether the
    // row really went.
    QVERIFY(table->remove(table->items().firstKey(), removed));
    QVERIFY(removed);
    QCOMPARE(changed.count(), 4);
    QCOMPARE(w->ChannelCount(), 2);
    QCOMPARE(w->ChannelAt(0)->m_deviceId, 10);
}

void tst_MonitorPlanTable::deletedDeviceHasNoRow()
{
    CTourPages pages;
    pages.Select(pages.Entry(QStringLiteral("B")));
    CMonitorPlanTable *table = pages.editor->WindowTable(1);
    QCOMPARE(Rows(table), QList<QStringList>({{"10", "Hall", "3", "40", "1"}}));
    QVERIFY(Drop(table, ChannelDrag({{10, 0}})));
    QVERIFY(pages.editor->SaveCurrent());
    const auto file = m_fx.FileScheme();
    QVERIFY(file->FindTask(5));
    XMLWindow *w = file->FindTask(5)->GetTaskWindow(0);
    // The count is exact: one row shown before plus the dropped channel. A channel left in the
    // task without a row would make it higher.
    QCOMPARE(w->ChannelCount(), 2);
    QCOMPARE(w->ChannelAt(0)->m_deviceId, 10);
    QCOMPARE(w->ChannelAt(1)->m_deviceId, 10);
}

void tst_MonitorPlanTable::foreignDragAddsNothing_data()
{
    QTest::addColumn<QList<qlonglong>>("values");
    // A record that looks like a channel node of device 10 but that no
    // device model holds, alive or freed.
    static TreeItemInfo lookalike;
    // The record is static because its data row keeps just the address, which must stay valid
    // until the test function runs.
    lookalike.kind = TreeItemInfo::Channel;
    lookalike.id = 10;
    lookalike.channelKind = 1;
    auto *gone = new TreeItemInfo(lookalike);
    // The address becomes a number before the delete, since the pointer itself may not be used
    // afterwards.
    const qlonglong goneValue = qlonglong(reinterpret_cast<intptr_t>(gone));
    delete gone;
    QTest::newRow("small numbers") << QList<qlonglong>({1, 10, 33});
    QTest::newRow("wild addresses") << QList<qlonglong>({0x4141414141LL, -1, qlonglong(0x7fffffffffffffffLL)});
    // Reading this record would not crash, so only an extra row or signal could show that its
    // contents were used.
    QTest::newRow("live look-alike") << QList<qlonglong>({qlonglong(reinterpret_cast<intptr_t>(&lookalike))});
    QTest::newRow("freed look-alike") << QList<qlonglong>({goneValue});
}

void tst_MonitorPlanTable::foreignDragAddsNothing()
{
    QFETCH(QList<qlonglong>, values);
    CTourPages pages;
    CMonitorPlanTable *table = pages.editor->WindowTable(1);
    const QList<QStringList> rows = Rows(table);
    QSignalSpy changed(table, &CMonitorPlanTable::sig_itemChanged);
    // Whether the drop is accepted is left open here; what counts is that no signal comes and the
    // rows stay as they were.
    Drop(table, ForeignDrag(values));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(Rows(table), rows);

    // Not the item-model format at all, and damaged item-model data.
    auto *text = new QMimeData;
    text->setText(QStringLiteral("10:1"));
    QVERIFY(!Drop(table, text));
    auto *cut = ForeignDrag(values);
    // Item-model data begins with row and column as 32-bit numbers, so 7 bytes end in the middle
    // of the column.
    cut->setData(QStringLiteral("application/x-qabstractitemmodeldatalist"),
                 cut->data(QStringLiteral("application/x-qabstractitemmodeldatalist")).left(7));
    Drop(table, cut);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(Rows(table), rows);
}

void tst_MonitorPlanTable::windowNumberZeroStaysEmpty()
{
    CTourPages pages;
    CMonitorPlanTable table(pages.editor);
    table.setHeaderLabels({"ID", "Device Name", "Channel No.", "Stayed Time", "Stream Type"});
    // Loaded before m_wndNo is given a value, the table must stay empty although window 2 of this
    // task does hold a channel.
    table.LoadWindow(CTourFixture::Scheme()->FindTask(3));
    QCOMPARE(table.items().size(), 0);
    table.m_wndNo = 2;
    table.LoadWindow(CTourFixture::Scheme()->FindTask(3));
    QCOMPARE(Rows(&table), QList<QStringList>({{"11", "127.0.0.11", "2", "30", "2"}}));
    // A null task has to clear the row loaded just before, not leave it standing.
    table.LoadWindow(nullptr);
    QCOMPARE(table.items().size(), 0);
}

QTEST_MAIN(tst_MonitorPlanTable)
#include "tst_monitorplantable.moc"
