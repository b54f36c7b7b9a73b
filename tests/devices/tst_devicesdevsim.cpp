#include "devicefixture.h"
#include "devsimfixture.h"
#include "hubtestkit.h"

#include "deviceaddpage.h"
#include "deviceinfopage.h"
#include "devicemanagepage.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

#include <memory>

// The page against a simulated device, with the main window's add and
// delete played by the data store and the hub's login module: a device
// added by hand logs in, and deleting it logs it out.
class TestDevicesDevsim : public QObject
{
    Q_OBJECT
private slots:
    void addedByHandLogsInDeletedLogsOut();
};

void TestDevicesDevsim::addedByHandLogsInDeletedLogsOut()
{
    qputenv("ORV3_TIPS_AUTOCLOSE", "1");
    CDevsimFixture sim;
    QVERIFY2(sim.Start(QStringLiteral("[device dvr]\nmake = rowan\npassword = good\nkind = DVR\nchannels = 2\n")),
             qPrintable(sim.Error()));
    HubTestKit kit({}, true, true);
    QVERIFY2(kit.Ok(), qPrintable(kit.Error()));
    kit.LoadDevices({});
    std::unique_ptr<CLogicMdl> hub(new CLogicMdl);
    UiRecords ui;
    hub->SetUiCallback(&UiRecords::Callback, &ui);
    CDataManager *dm = CDataManager::GetInstance();

    CDeviceRelays relays;
    relays.addDevice = [&](const DEVICE_INFO &d) {
        const int id = dm->AddDevice(d);
        if (id <= 0)
            return -1;
        const MdlMessage added = Notify(203, id);
        hub->PostRequest(&added);
        return 0;
    };
    relays.deleteDevice = [&](const DEVICE_INFO &d) {
        int handle = 0;
        int factory = 0;
        if (DEVICE_INFO *stored = dm->GetDevice(int(d.ID))) {
            handle = stored->LoginHandle;
            factory = stored->DevFac;
            stored->Release();
        }
        dm->DeleteDevice(int(d.ID));
        const MdlMessage gone = Notify(204, int(d.ID));
        hub->PostRequest(&gone);
        if (handle != 0) {
            MdlMessage logout = Notify(206, int(d.ID));
            logout.param[7] = handle;
            logout.param[1] = factory;
            hub->PostRequest(&logout);
        }
    };

    CDeviceManagePage page;
    page.SetRelays(relays);
    CModalDriver driver;
    driver.onDialog = [&sim](QDialog *dialog) {
        QVERIFY(qobject_cast<DeviceInfoPage *>(dialog));
        dialog->findChild<QLineEdit *>(QStringLiteral("m_devName"))->setText(QStringLiteral("Sim DVR"));
        dialog->findChild<QLineEdit *>(QStringLiteral("m_devIp"))->setText(sim.DeviceAddress(QStringLiteral("dvr")));
        dialog->findChild<QLineEdit *>(QStringLiteral("m_devPort"))
            ->setText(QString::number(sim.DevicePort(QStringLiteral("dvr"))));
        dialog->findChild<QLineEdit *>(QStringLiteral("m_passWord"))->setText(QStringLiteral("good"));
        dialog->findChild<QAbstractButton *>(QStringLiteral("m_btnSave"))->click();
    };
    page.AddPage()->slot_Onaddnew();
    QTableWidget *table = page.findChild<QTableWidget *>(QStringLiteral("m_tableWidget"));
    QCOMPARE(table->rowCount(), 1);
    const int id = int(table->item(0, 0)->data(CDeviceAddPage::DeviceIdRole).toLongLong());
    QVERIFY(id > 0);
    QTRY_COMPARE_WITH_TIMEOUT(dm->GetLoginState(id), 2, 60000);
    QVERIFY(sim.WaitForJournal(QStringLiteral("dvr"), QStringLiteral("login"), 60000));

    QVERIFY(sim.ClearJournal(QStringLiteral("dvr")));
    table->setCurrentCell(0, 0);
    page.AddPage()->slot_Ondel();
    QCOMPARE(driver.tips.size(), 1);
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(sim.WaitForJournal(QStringLiteral("dvr"), QStringLiteral("logout"), 60000));
    hub.reset();
}

QTEST_MAIN(TestDevicesDevsim)
#include "tst_devicesdevsim.moc"
