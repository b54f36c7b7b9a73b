/*
 * Tests the device manage page without showing it: a test builds the page over the reset store,
 * picks a group by emitting the group page's signal or calls the add, edit and delete slots, then
 * reads the table, the relay calls and the log. The table is a snapshot, so a change made directly
 * in the store appears only after the next refill. The slots open modal boxes, so a CModalDriver
 * has to exist before they are called, and its onDialog callback fills in the form. Rows follow
 * the store's order, which lets tests address a device by row number.
 */
#include "devicefixture.h"

#include "deviceaddpage.h"
#include "deviceinfopage.h"
#include "devicemanagepage.h"
#include "groupmanagerwidget.h"
#include "mytoolbox.h"
#include "toolboxitem.h"
#include "../statewait.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTableWidget>
#include <QThread>
#include <QtTest>

#include <atomic>

class TestDeviceManagePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void fillsOnceAndOnTitlePress();
    void optionColumnSide_data();
    void optionColumnSide();
    void entryPointsReachThePage();
    void managedTable_data();
    void managedTable();
    void rowCells();
    void refillWhileAnotherThreadWalks();
    void deleteLogsAndRemoves_data();
    void deleteLogsAndRemoves();
    void deleteCancelled();
    void modifyWithoutRow();
    void addByHand();
    void modifyRefills();

private:
    static QStringList Column(QTableWidget *table, int column)
    {
        QStringList texts;
        for (int r = 0; r < table->rowCount(); ++r)
            texts << (table->item(r, column) ? table->item(r, column)->text() : QStringLiteral("<none>"));
        return texts;
    }
    static QTableWidget *Table(QWidget *page)
    {
        return page->findChild<QTableWidget *>(QStringLiteral("m_tableWidget"));
    }
    CDeviceFixture m_fixture;
};

void TestDeviceManagePage::initTestCase()
{
    m_fixture.Start();
}

void TestDeviceManagePage::init()
{
    // optionColumnSide() sets this application-wide value to 1; without the reset later pages
    // would be laid out the other way round.
    CAppContext::GetInstance()->m_leftRight = 0;
    QVERIFY(m_fixture.ResetDevices());
}

void TestDeviceManagePage::fillsOnceAndOnTitlePress()
{
    CDeviceManagePage page;
    QTableWidget *table = Table(&page);
    QCOMPARE(table->rowCount(), 6);

    // A device stored elsewhere shows only at the next refill.
    DEVICE_INFO d;
    d.Clear();
    DEVICE_INFO::SetText(d.Adress, sizeof d.Adress, "127.0.0.77");
    d.Port = 77;
    // The device needs a group to be listed, as devices without one are left out of the table.
    d.OrgID = 4;
    QVERIFY(CDataManager::GetInstance()->AddDevice(d) > 0);
    QCOMPARE(table->rowCount(), 6);
    // Pressing the first title of the tool box is what triggers the refill here, taking the table
    // from 6 rows to 7.
    QTest::mousePress(page.ToolBox()->title(0), Qt::LeftButton);
    QCOMPARE(table->rowCount(), 7);
}

void TestDeviceManagePage::optionColumnSide_data()
{
    QTest::addColumn<int>("leftright");
    QTest::addColumn<int>("optionIndex");
    QTest::newRow("left") << 0 << 0;
    QTest::newRow("right") << 1 << 1;
}

void TestDeviceManagePage::optionColumnSide()
{
    QFETCH(int, leftright);
    QFETCH(int, optionIndex);
    // Set before the page is built, since the test does nothing afterwards that would rearrange
    // the layout.
    CAppContext::GetInstance()->m_leftRight = leftright;
    CDeviceManagePage page;
    QHBoxLayout *layout = page.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"));
    QVERIFY(layout);
    QCOMPARE(layout->indexOf(page.findChild<QWidget *>(QStringLiteral("option"))), optionIndex);
    // The two widgets share positions 0 and 1, so the second is always at the one the first leaves
    // free.
    QCOMPARE(layout->indexOf(page.findChild<QWidget *>(QStringLiteral("widget_2"))), 1 - optionIndex);
}

// The result loop's calls touch no widget and reach the page queued.
void TestDeviceManagePage::entryPointsReachThePage()
{
    CDeviceManagePage page;
    QSignalSpy spy(&page, &CDeviceManagePage::sig_searchResult);
    QThread *loop = QThread::create([&page] {
        page.EmitSearchResult(1, 7, 3);
        const MdlMessage request = MdlZeroed();
        const MdlMessage response = MdlZeroed();
        page.OnChangeNetResult(request, response);
        page.OnChangeNetOverNetResult(request, response);
    });
    loop->start();
    // The thread must have ended before it is deleted, as destroying a running QThread aborts the
    // program.
    QVERIFY(loop->wait(60000));
    delete loop;
    // The call reaches the page queued, so the signal may come only when this thread handles its
    // events, after the worker has ended. An immediate comparison could still see 0.
    WAIT_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), (QList<QVariant>{1, 7, 3}));
}

void TestDeviceManagePage::managedTable_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QStringList>("names");
    // No group: the store's order; "Lost cam" has no group and is left out.
    QTest::newRow("all") << -1 << QStringList{"Deep cam", "127.0.0.11", "South B", "Root cam", "Hall cam", "Annex cam"};
    // The root group's id 0 means the same as no group.
    QTest::newRow("root") << 0 << QStringList{"Deep cam", "127.0.0.11", "South B", "Root cam", "Hall cam", "Annex cam"};
    // A group shows its own devices first and then those of its subgroups.
    QTest::newRow("hall, then deep, then annex") << 2 << QStringList{"Hall cam", "Deep cam", "Annex cam"};
    QTest::newRow("leaf") << 4 << QStringList{"127.0.0.11", "South B"};
    // An unknown group gives an empty table; it does not fall back to showing everything.
    QTest::newRow("missing group") << 9 << QStringList{};
}

void TestDeviceManagePage::managedTable()
{
    QFETCH(int, group);
    QFETCH(QStringList, names);
    CDeviceManagePage page;
    // For -1 no signal is sent, so that row checks what the page shows right after it is built.
    if (group >= 0)
        emit page.GroupPage()->sig_selOrg(static_cast<unsigned long>(group));
    QCOMPARE(Column(Table(&page), CDeviceAddPage::ColName), names);
}

void TestDeviceManagePage::rowCells()
{
    CDeviceManagePage page;
    QTableWidget *table = Table(&page);
    QCOMPARE(table->columnCount(), 7);
    QCOMPARE(Column(table, CDeviceAddPage::ColModel), (QStringList{"Dev.KV", "Dev.KV", "Dev.KV", "Dev.KV", "Model3", "Dev.KV"}));
    QCOMPARE(Column(table, CDeviceAddPage::ColType), (QStringList{"Dev.DVR", "Dev.DVR", "Dev.DVR", "Dev.DVR", "Dev.DVR", "Dev.DVR"}));
    // Rows 0 to 5 are devices 10, 11, 12, 13, 15 and 16. The tests below rely on this when they
    // select row 3 for device 13 or row 4 for device 15.
    QCOMPARE(Column(table, CDeviceAddPage::ColAddress),
             (QStringList{"127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.15", "127.0.0.16"}));
    QCOMPARE(Column(table, CDeviceAddPage::ColPort), (QStringList{"8010", "8011", "8012", "8013", "8015", "8016"}));
    QCOMPARE(table->item(1, CDeviceAddPage::ColMac)->text(), QStringLiteral("00:11:22:33:44:11"));
    QCOMPARE(Column(table, CDeviceAddPage::ColGroup), (QStringList{"Deep", "South", "South", "Root", "Hall", "Annex"}));
    // The first cell carries the device id in a data role, which ties a row to its device without
    // reading the visible text.
    QCOMPARE(table->item(4, 0)->data(CDeviceAddPage::DeviceIdRole).toLongLong(), 15LL);
    QCOMPARE(CDeviceAddPage::TypeText(2), QStringLiteral("Dev.IPC"));
    QCOMPARE(CDeviceAddPage::TypeText(5), QStringLiteral("Dev.HVR"));
}

// Another thread walking the devices with the shared cursor cannot make a
// refill skip or repeat a device.
void TestDeviceManagePage::refillWhileAnotherThreadWalks()
{
    CDataManager *dm = CDataManager::GetInstance();
    for (int i = 0; i < 200; ++i) {
        DEVICE_INFO d;
        d.Clear();
        DEVICE_INFO::SetText(d.Adress, sizeof d.Adress, QByteArray("10.0.0." + QByteArray::number(i)).constData());
        d.Port = 1000 + i;
        d.OrgID = 4;
        QVERIFY(dm->AddDevice(d) > 0);
    }
    CDeviceManagePage page;
    // Taken before the other thread starts, as the undisturbed order to compare with: the 6 listed
    // fixture devices and the 200 added here.
    QStringList expected = Column(Table(&page), CDeviceAddPage::ColAddress);
    QCOMPARE(expected.size(), 206);
    std::atomic<bool> stop{false};
    std::atomic<int> walks{0};
    QThread *walker = QThread::create([&] {
        while (!stop.load()) {
            // Each step hands out a reference, so every device is released before the walk moves
            // on.
            for (DEVICE_INFO *d = dm->GetFirstDevice(); d; d = dm->GetNextDevice())
                d->Release();
            ++walks;
        }
    });
    walker->start();
    // Waits for one complete walk, so the refills run while the other thread is really at work.
    WAIT_VERIFY(walks.load() > 0);
    for (int i = 0; i < 30; ++i) {
        page.AddPage()->RefreshDeviceTable();
        QCOMPARE(Column(Table(&page), CDeviceAddPage::ColAddress), expected);
    }
    // Must come before wait(), because the thread loops until it sees the flag.
    stop = true;
    QVERIFY(walker->wait(60000));
    delete walker;
}

void TestDeviceManagePage::deleteLogsAndRemoves_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("log");
    QTest::newRow("ip") << 0 << "Tip.Del device,Ip:127.0.0.15";
    QTest::newRow("domain") << 1 << "Tip.Del device,Ip:127.0.0.15";
    // Only kind 2 is logged by its MAC. Kinds 3, 4 and 5 are logged as cloud ids, taken from the
    // address field, and 0 and 1 as plain addresses.
    QTest::newRow("serial") << 2 << "Tip.Del device,Serial:00:11:22:33:44:15";
    QTest::newRow("cloud") << 3 << "Tip.Del device,CloudID:127.0.0.15";
    QTest::newRow("cloud 4") << 4 << "Tip.Del device,CloudID:127.0.0.15";
    QTest::newRow("cloud 5") << 5 << "Tip.Del device,CloudID:127.0.0.15";
}

void TestDeviceManagePage::deleteLogsAndRemoves()
{
    QFETCH(int, kind);
    QFETCH(QString, log);
    QByteArray data = CDeviceFixture::Data();
    data.replace("ID=\"15\" bIp=\"0\"", "ID=\"15\" bIp=\"" + QByteArray::number(kind) + "\"");
    QVERIFY(m_fixture.ResetDevices(data));
    CRelayDouble relay;
    CDeviceManagePage page;
    page.SetRelays(relay.Relays());
    QTableWidget *table = Table(&page);
    table->setCurrentCell(4, 0);
    // With nothing queued the driver confirms the question, so the deletion goes ahead.
    CModalDriver driver;
    page.AddPage()->slot_Ondel();
    QCOMPARE(driver.tips, QStringList{"System.Prompt|Tip.Are you sure to delete the device?"});
    QCOMPARE(relay.calls, QStringList{"delete 15"});
    QCOMPARE(CDeviceFixture::LogTexts(), QStringList{log});
    // GetDevice() gives null here, so there is no reference to release.
    QVERIFY(!CDataManager::GetInstance()->GetDevice(15));
    QCOMPARE(table->rowCount(), 5);
}

void TestDeviceManagePage::deleteCancelled()
{
    CRelayDouble relay;
    CDeviceManagePage page;
    page.SetRelays(relay.Relays());
    QTableWidget *table = Table(&page);
    table->setCurrentCell(2, 0);
    // Stored meanwhile: the refill after Cancel shows it.
    DEVICE_INFO d;
    d.Clear();
    DEVICE_INFO::SetText(d.Adress, sizeof d.Adress, "127.0.0.77");
    d.Port = 77;
    d.OrgID = 4;
    QVERIFY(CDataManager::GetInstance()->AddDevice(d) > 0);
    CModalDriver driver;
    // Queued before the slot runs, as the box is answered while slot_Ondel() is still waiting in
    // it.
    driver.QueueCancel();
    page.AddPage()->slot_Ondel();
    QCOMPARE(driver.tips.size(), 1);
    QVERIFY(relay.calls.isEmpty());
    QVERIFY(CDeviceFixture::LogTexts().isEmpty());
    QCOMPARE(table->rowCount(), 7);
    // The refill rebuilds the rows but keeps the user's current one.
    QCOMPARE(table->currentRow(), 2);
}

void TestDeviceManagePage::modifyWithoutRow()
{
    CRelayDouble relay;
    CDeviceManagePage page;
    page.SetRelays(relay.Relays());
    CModalDriver driver;
    int dialogs = 0;
    // Expected not to run. If a form did open, the counter would show it and reject() would keep
    // the test from hanging.
    driver.onDialog = [&dialogs](QDialog *dialog) {
        ++dialogs;
        dialog->reject();
    };
    page.AddPage()->slot_Onedit();
    QCOMPARE(driver.tips, QStringList{"System.Prompt|Tip.Please select a device!"});
    QCOMPARE(dialogs, 0);
    // Delete without a row does nothing at all.
    page.AddPage()->slot_Ondel();
    // Still the one prompt from the edit attempt, so the deletion added none.
    QCOMPARE(driver.tips.size(), 1);
    QVERIFY(relay.calls.isEmpty());
}

void TestDeviceManagePage::addByHand()
{
    CRelayDouble relay;
    CDeviceManagePage page;
    page.SetRelays(relay.Relays());
    emit page.GroupPage()->sig_selOrg(4);
    CModalDriver driver;
    driver.onDialog = [](QDialog *dialog) {
        // A failed QVERIFY leaves only this callback, not the test.
        QVERIFY(qobject_cast<DeviceInfoPage *>(dialog));
        dialog->findChild<QLineEdit *>(QStringLiteral("m_devName"))->setText(QStringLiteral("New cam"));
        dialog->findChild<QLineEdit *>(QStringLiteral("m_devIp"))->setText(QStringLiteral("127.0.0.88"));
        dialog->findChild<QAbstractButton *>(QStringLiteral("m_btnSave"))->click();
    };
    page.AddPage()->slot_Onaddnew();
    // The success tip goes through the relay as well and comes after the add, so the order of the
    // two entries matters.
    QCOMPARE(relay.calls,
             (QStringList{"add", "tip Tip.The selected devices have been added successfully"}));
    QCOMPARE(CDeviceFixture::LogTexts(), QStringList{"Tip.Add device,Ip:127.0.0.88"});
    // The dialog's group list starts at the root, so the device is in Root,
    // which the picked group South does not show.
    QCOMPARE(Column(Table(&page), 0), (QStringList{"127.0.0.11", "South B"}));
    emit page.GroupPage()->sig_selOrg(0);
    QVERIFY(Column(Table(&page), 0).contains(QStringLiteral("New cam")));
}

void TestDeviceManagePage::modifyRefills()
{
    CRelayDouble relay;
    CDeviceManagePage page;
    page.SetRelays(relay.Relays());
    QTableWidget *table = Table(&page);
    table->setCurrentCell(3, 0);
    CModalDriver driver;
    driver.onDialog = [](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("m_devName"))->setText(QStringLiteral("Renamed"));
        dialog->findChild<QAbstractButton *>(QStringLiteral("m_btnSave"))->click();
    };
    // Emitted by hand on column 2, to show that a double click need not be on the name. The form
    // opens and closes inside this call, so the results can be read right after it.
    emit table->itemDoubleClicked(table->item(3, 2));
    QCOMPARE(relay.calls, QStringList{"update 13"});
    QCOMPARE(table->item(3, 0)->text(), QStringLiteral("Renamed"));
    QCOMPARE(CDeviceFixture::LogTexts(), QStringList{"Tip.Edit device,Ip:127.0.0.13"});
}

// The application object it creates has to exist before any page does; the moc file follows
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDeviceManagePage)
#include "tst_devicemanagepage.moc"
