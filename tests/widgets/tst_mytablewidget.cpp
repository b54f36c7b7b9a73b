/*
 * Checks the rows CMytableWidget builds from windows and tasks in its two layouts: four columns
 * for one window, or five with a leading window number for all windows. Before each test, init
 * writes a user folder, loads its devices into the CDataManager singleton and deletes one; cleanup
 * undoes this. The listing tests fill a ChannelTable and compare its text, flattened by Rows, with
 * the expected lists, while the window row tests also check the conversions between table rows and
 * window entries. The last test covers the right button signal.
 */
#include "datamanager.h"
#include "mytablewidget.h"
#include "widgetfixture.h"
#include "xmltask.h"

#include <QMouseEvent>
#include <QtTest>

namespace {

// The mode is left to derived tables.
class ChannelTable : public CMytableWidget
{
public:
    // The column count must match the mode, since the extra fifth column holds the window number.
    // The two inherited members are set in the body because a derived class cannot name them in
    // its initializer list.
    ChannelTable(bool allWindows, int windowIndex)
        : CMytableWidget(0, allWindows ? 5 : 4)
    {
        m_allWindows = allWindows;
        m_windowIndex = windowIndex;
    }
};

// Flattens the table to text, row by row. A cell without an item becomes "-", so it cannot pass
// for one with empty text.
QList<QStringList> Rows(const QTableWidget &table)
{
    QList<QStringList> rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem *cell = table.item(r, c);
            row << (cell ? cell->text() : QStringLiteral("-"));
        }
        rows << row;
    }
    return rows;
}

} // namespace

// Devices 3 "Gate", 5 (no name, 127.0.0.5) and 7 "Yard", which each case
// deletes before listing.
class TestMytableWidget : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fixture.reset(new CWidgetFixture);
        m_fixture->Activate();
        const QString user = m_fixture->Path(QStringLiteral("User/admin"));
        QVERIFY(m_fixture->Write(
            QStringLiteral("User/admin/data.xml"),
            "<GlobalID ID=\"8\" />\n<DeviceInfo>\n"
            "    <Device ID=\"3\" bIp=\"0\" MAC=\"\" DevName=\"Gate\" Adress=\"127.0.0.3\" Port=\"8000\" UserName=\"\" "
            "PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"1\" OrgID=\"0\" />\n"
            "    <Device ID=\"5\" bIp=\"0\" MAC=\"\" DevName=\"\" Adress=\"127.0.0.5\" Port=\"8000\" UserName=\"\" "
            "PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"1\" OrgID=\"0\" />\n"
            "    <Device ID=\"7\" bIp=\"0\" MAC=\"\" DevName=\"Yard\" Adress=\"127.0.0.7\" Port=\"8000\" UserName=\"\" "
            "PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"1\" OrgID=\"0\" />\n"
            "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n</OrgInfo>\n"));
        CDataManager *data = CDataManager::GetInstance();
        // The user name and folder lead to the data.xml written above, so they are set before the
        // two loads.
        data->m_userName = QStringLiteral("admin");
        data->m_userFolder = user;
        data->LoadGroups();
        data->LoadDevices();
        // Checked before the deletion too, so that the 2 below means one device fewer and not a
        // file read in part.
        QCOMPARE(data->DeviceCount(), 3);
        data->DeleteDevice(7);
        QCOMPARE(data->DeviceCount(), 2);
    }

    void cleanup()
    {
        // The singletons outlive the test object's methods, so they are released after each test,
        // and before the fixture whose folder they were set up with.
        CDataManager::ReleaseInstance();
        CAppContext::ReleaseInstance();
        m_fixture.reset();
    }

    void addWindowRows_data()
    {
        QTest::addColumn<bool>("allWindows");
        QTest::addColumn<QList<QStringList>>("rows");
        // The second column is the channel index plus one: index 1 of device 3 shows as 2. Device
        // 5 has no name, so its address stands in.
        QTest::newRow("one window") << false
                                    << QList<QStringList>{{"Gate", "2", "10", "2"}, {"127.0.0.5", "1", "5", "1"}};
        // The leading 3 is window index 2 counted from one.
        QTest::newRow("all windows") << true
                                     << QList<QStringList>{{"3", "Gate", "2", "10", "2"},
                                                           {"3", "127.0.0.5", "1", "5", "1"}};
    }

    void addWindowRows()
    {
        QFETCH(bool, allWindows);
        QFETCH(QList<QStringList>, rows);
        XMLWindow window(2);
        // The two channels without a device are mixed with the good ones, to show that they are
        // skipped and do not end the listing.
        window.AddChannel(7, 0, 1, 30, -1); // deleted device
        window.AddChannel(3, 1, 2, 10, -1);
        window.AddChannel(99, 0, 1, 30, -1); // never existed
        window.AddChannel(5, 0, 1, 5, -1);
        ChannelTable table(allWindows, 0);
        table.AddWindowRows(&window);
        QCOMPARE(Rows(table), rows);
        // Every record went back: the devices stay deletable and nothing leaks.
        DEVICE_INFO *gate = CDataManager::GetInstance()->GetDevice(3);
        QVERIFY(gate);
        // One reference is the manager's own and the other comes from the GetDevice call above.
        // Had AddWindowRows kept one, the count would be 3.
        QCOMPARE(gate->RefCount, 2);
        gate->Release();
    }

    void showTask_data()
    {
        QTest::addColumn<bool>("allWindows");
        QTest::addColumn<int>("windowIndex");
        QTest::addColumn<int>("maxWindows");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("window 0") << false << 0 << 64 << QList<QStringList>{{"Gate", "1", "10", "1"}};
        QTest::newRow("empty slot") << false << 1 << 64 << QList<QStringList>();
        QTest::newRow("all windows")
            << true << 0 << 64
            << QList<QStringList>{{"1", "Gate", "1", "10", "1"}, {"3", "127.0.0.5", "2", "20", "2"}};
        // The limit counts window slots, not rows: 2 covers slots 0 and 1, so the window at index
        // 2 is left out.
        QTest::newRow("all windows up to 2") << true << 0 << 2 << QList<QStringList>{{"1", "Gate", "1", "10", "1"}};
    }

    void showTask()
    {
        QFETCH(bool, allWindows);
        QFETCH(int, windowIndex);
        QFETCH(int, maxWindows);
        QFETCH(QList<QStringList>, rows);
        XMLTask task(1, "Tour", 3);
        auto *first = new XMLWindow(0);
        first->AddChannel(3, 0, 1, 10, -1);
        task.SetWindow(first);
        auto *third = new XMLWindow(2);
        third->AddChannel(5, 1, 2, 20, -1);
        task.SetWindow(third);
        // Slot 1 stays empty between two filled ones, so the all windows case has to step over a
        // gap.
        QVERIFY(!task.GetTaskWindow(1));

        ChannelTable table(allWindows, windowIndex);
        // A leftover row that ShowTask has to clear, as it is in none of the expected lists.
        table.InsertChannelRow(0, "old", 0, 0, 0, nullptr, nullptr);
        table.ShowTask(&task, maxWindows);
        QCOMPARE(Rows(table), rows);
        // A null task is accepted and leaves the table empty.
        table.ShowTask(nullptr, 64);
        QCOMPARE(table.rowCount(), 0);
    }

    void windowRowsInAllWindowsMode()
    {
        ChannelTable table(true, 0);
        int single = 0;
        int all = -1;
        table.InsertChannelRow(0, "A", 0, 10, 1, &single, &all);
        table.InsertChannelRow(2, "C", 3, 10, 1, &single, &all);
        // In this mode the last argument gives the row: -1 put C after A, and 1 now puts B between
        // them, moving C down to row 2.
        all = 1;
        table.InsertChannelRow(0, "B", 1, 10, 1, &single, &all);
        all = 99; // beyond the table: the end
        table.InsertChannelRow(2, "D", 0, 10, 1, &single, &all);
        QCOMPARE(Rows(table), (QList<QStringList>{{"1", "A", "1", "10", "1"},
                                                  {"1", "B", "2", "10", "1"},
                                                  {"3", "C", "4", "10", "1"},
                                                  {"3", "D", "1", "10", "1"}}));
        QCOMPARE(table.FirstRowOfWindow(0), 0);
        // Window 1 has no rows, so the answer is where they would begin: row 2, ahead of window 2.
        // For window 3 that is the row count, 4.
        QCOMPARE(table.FirstRowOfWindow(1), 2);
        QCOMPARE(table.FirstRowOfWindow(2), 2);
        QCOMPARE(table.FirstRowOfWindow(3), 4);
        // Row 1 holds B, the second entry of window 0, which gives index 1. Row 4 lies past the
        // end and gives -1.
        QCOMPARE(table.IndexInWindow(1), 1);
        QCOMPARE(table.IndexInWindow(3), 1);
        QCOMPARE(table.IndexInWindow(4), -1);
        // Window 2 starts at row 2, so its entry 1 is row 3. Entry 2 of window 0 would also fall
        // on row 2, but that row belongs to another window, hence -1.
        QCOMPARE(table.RowOfWindowEntry(2, 1), 3);
        QCOMPARE(table.RowOfWindowEntry(1, 0), -1);
        QCOMPARE(table.RowOfWindowEntry(0, 2), -1);
    }

    void windowRowsInOneWindowMode()
    {
        ChannelTable table(false, 0);
        int single = -1;
        int all = 0;
        table.InsertChannelRow(4, "A", 0, 10, 1, &single, &all);
        single = 0;
        table.InsertChannelRow(4, "B", 1, 20, 2, &single, &all);
        QCOMPARE(Rows(table), (QList<QStringList>{{"B", "2", "20", "2"}, {"A", "1", "10", "1"}}));
        // Without a window column the rows cannot be told apart by window: the first row is 0, and
        // the two lookups below give -1 even though both rows exist.
        QCOMPARE(table.FirstRowOfWindow(4), 0);
        QCOMPARE(table.IndexInWindow(1), -1);
        QCOMPARE(table.RowOfWindowEntry(4, 0), -1);
    }

    void rightPress()
    {
        ChannelTable table(false, 0);
        table.show();
        QSignalSpy pressed(&table, &CMytableWidget::sig_rbtnPressed);
        // The presses go to the viewport, the child widget that receives a table's mouse events.
        // The left press comes first to show that it emits nothing.
        QTest::mousePress(table.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(pressed.count(), 0);
        QTest::mousePress(table.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(pressed.count(), 1);
    }

private:
    // Held by pointer so that init can build a new fixture for each test and cleanup can destroy
    // it.
    std::unique_ptr<CWidgetFixture> m_fixture;
};

QTEST_MAIN(TestMytableWidget)
#include "tst_mytablewidget.moc"
