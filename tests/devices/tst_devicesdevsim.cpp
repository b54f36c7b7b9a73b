/*
 * Runs the device pages and a real hub against devices simulated on loopback addresses, and checks
 * the outcome on the devices as well as in the pages. HubRig starts the simulator, the test kit
 * and the hub in that order; requests enter through PostRequest() and the hub's answers collect in
 * UiRecords. Nothing carries those answers to a page by itself: a case waits for them, takes them
 * out and calls the page's result method, as the main window would. The rig is declared before the
 * page in each case, so the page is destroyed while the hub it talks to still exists.
 */
#include "devicefixture.h"
#include "devsimfixture.h"
#include "hubtestkit.h"

#include "deviceaddpage.h"
#include "deviceinfopage.h"
#include "devicemanagepage.h"
#include "changedevicenetwidget.h"
#include "core/initlanguage.h"
#include "hub/controllers/configurehandle.h"
#include "ping.h"
#include "configure.h"
#include "subremotecfg.h"
#include "sdkmanager.h"
#include "../statewait.h"

#include <QComboBox>
#include <QFile>

#include <QLineEdit>
#include <QTableWidget>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>

// The page against simulated devices, with the main window's add and
// delete played by the data store and the hub's login module: a device
// added by hand logs in, and deleting it logs it out; a LAN search through
// the hub's configuration module lists devsim's devices, and those added
// from it log in.
class TestDevicesDevsim : public QObject
{
    Q_OBJECT
private slots:
    void addedByHandLogsInDeletedLogsOut();
    void searchedDevicesAddedThroughTheBatchDialog();
    void networkChangeMovesTheDevice();
    void oneKeyIpcMovesTheCamera();
    void configurePageReadsAndAppliesTheNetwork();
};

namespace {

// The main window's add: the store files the device, and notification 203
// starts its login in the hub.
std::function<int(const DEVICE_INFO &)> StoreAndLogIn(CLogicMdl *hub)
{
    // The returned function keeps the bare hub pointer, so it must not be called after the hub is
    // gone. It returns 0 when the device was stored and -1 when the store gave no positive id, in
    // which case no login is started.
    return [hub](const DEVICE_INFO &d) {
        const int id = CDataManager::GetInstance()->AddDevice(d);
        if (id <= 0)
            return -1;
        // The notification carries the id and not the device, so the device has to be in the store
        // before this is posted.
        const MdlMessage added = Notify(203, id);
        hub->PostRequest(&added);
        return 0;
    };
}

// Simulated devices, an empty store and the hub with its answers kept; the
// main window's relays send commands to the hub and keep the tips.
struct HubRig
{
    CDevsimFixture sim;
    std::unique_ptr<HubTestKit> kit;
    // Declared before ui, so by member order it would be destroyed after the records its callback
    // writes to; the destructor therefore resets it by hand.
    std::unique_ptr<CLogicMdl> hub;
    UiRecords ui;
    // The functions set in Start() capture this rig, so they must not be called once it is
    // destroyed. A case may add further relays before handing them to its page.
    CDeviceRelays relays;
    QStringList tips;
    QList<MdlMessage> posted; // by the configuration controller
    // The last number given out. It is raised before use, so a start value of 5000 makes the first
    // record 5001.
    quint32 seq = 0;

    // On failure returns false with the reason in *error, and the hub is then still null, so a
    // case has to stop there.
    bool Start(const QString &config, QString *error)
    {
        qputenv("ORV3_TIPS_AUTOCLOSE", "1");
        if (!sim.Start(config)) {
            *error = sim.Error();
            return false;
        }
        kit.reset(new HubTestKit({}, true, true));
        if (!kit->Ok()) {
            *error = kit->Error();
            return false;
        }
        // The cases share one process and one data store, so the list is emptied here to keep
        // devices of an earlier case out.
        kit->LoadDevices({});
        hub.reset(new CLogicMdl);
        // The hub gets a plain pointer to ui, which must stay in place for as long as the hub
        // runs.
        hub->SetUiCallback(&UiRecords::Callback, &ui);
        relays.postCommand = [this](const MdlMessage &m) {
            MdlMessage copy = m;
            hub->PostRequest(&copy);
            return 0;
        };
        // Tips are kept as text instead of being shown, and a case takes the arrival of a tip as
        // the sign that the page has dealt with an answer.
        relays.showTipMessage = [this](const QString &text, bool) { tips << text; };
        return true;
    }

    // The configuration controller's records, numbered from firstSeq, kept
    // and sent to the hub.
    void RouteConfigure(quint32 firstSeq, bool keep = true)
    {
        seq = firstSeq;
        // The number is written through the reference into the sender's own record before the
        // copies are made, so the sender, the kept record and the hub all hold the same one. The
        // answers are matched to requests by it on the configure page.
        CConfigureHandle::GetInstance()->SetPoster([this, keep](MdlMessage &m) {
            m.seqId = ++seq;
            if (keep)
                posted << m;
            MdlMessage copy = m;
            hub->PostRequest(&copy);
        });
    }

    // The poster goes first because it uses both this rig and the hub. Then the hub is ended while
    // ui, the target of its callback, is still alive.
    ~HubRig()
    {
        CConfigureHandle::GetInstance()->SetPoster(nullptr);
        hub.reset();
    }
};

} // namespace

// The login and logout are each checked on the device's side through its journal, since the state
// in the store tells just what the hub believes.
void TestDevicesDevsim::addedByHandLogsInDeletedLogsOut()
{
    HubRig rig;
    QString error;
    QVERIFY2(rig.Start(QStringLiteral("[device dvr]\nmake = rowan\npassword = good\nkind = DVR\nchannels = 2\n"), &error),
             qPrintable(error));
    CDevsimFixture &sim = rig.sim;
    CLogicMdl *hub = rig.hub.get();
    CDataManager *dm = CDataManager::GetInstance();

    CDeviceRelays relays;
    relays.addDevice = StoreAndLogIn(hub);
    // Plays the main window's delete: remember the login, drop the device, tell the hub with 204,
    // then ask for the logout with 206.
    relays.deleteDevice = [&](const DEVICE_INFO &d) {
        int handle = 0;
        int factory = 0;
        // Handle and factory have to be read before DeleteDevice(), as the record cannot be looked
        // up afterwards. GetDevice() hands out a counted reference, which Release() gives back.
        if (DEVICE_INFO *stored = dm->GetDevice(int(d.ID))) {
            handle = stored->LoginHandle;
            factory = stored->DevFac;
            stored->Release();
        }
        dm->DeleteDevice(int(d.ID));
        const MdlMessage gone = Notify(204, int(d.ID));
        hub->PostRequest(&gone);
        // A handle of 0 means the device was not logged in, so there is nothing to log out.
        // Otherwise the logout names its target by handle and factory, because the stored device
        // is already gone.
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
    // Fills in and saves the dialog while slot_Onaddnew() is still waiting for it. Address and
    // port are asked of the simulator, as the configuration fixes neither.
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
    // The store's id travels in the item data of the first column; the row number says nothing
    // about it.
    const int id = int(table->item(0, 0)->data(CDeviceAddPage::DeviceIdRole).toLongLong());
    QVERIFY(id > 0);
    // State 2 is reached when the login is done. It runs in the hub after the dialog has closed,
    // so the case has to wait.
    WAIT_COMPARE(dm->GetLoginState(id), 2);
    QVERIFY(sim.WaitForJournal(QStringLiteral("dvr"), QStringLiteral("login"), 60000));

    // Empties the journal so that the logout found below can only come from the deletion.
    QVERIFY(sim.ClearJournal(QStringLiteral("dvr")));
    // Deletion works on the current row, so one must be set before the slot is called.
    table->setCurrentCell(0, 0);
    page.AddPage()->slot_Ondel();
    QCOMPARE(driver.tips.size(), 1);
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(sim.WaitForJournal(QStringLiteral("dvr"), QStringLiteral("logout"), 60000));
}

namespace {

// Runs one search of the page through the hub and hands its notifications 9
// to the page as the main window's dispatch does: on this thread, in order.
bool SearchThroughHub(CDeviceManagePage &page, UiRecords &ui)
{
    // Throws away records from earlier steps; a notification 9 of a previous search would
    // otherwise be counted as the start of this one.
    ui.Take();
    page.AddPage()->slot_Onsearch();
    // The first notification 9 gives the number of devices in param[0], and one more follows for
    // each device. Three devices make 1 + 3 = 4 notifications, and a search that finds nothing is
    // complete after the first.
    auto done = [](const QList<MdlMessage> &got) {
        const QList<MdlMessage> notices = WithCode(got, 9);
        return !notices.isEmpty() && notices.size() >= 1 + notices.first().param[0];
    };
    // When the wait runs out, nothing is passed to the page and the search counts as failed.
    if (!ui.WaitFor(done, 60000))
        return false;
    // Take() empties the records, so answers with other codes that arrived during the search are
    // dropped as well.
    for (const MdlMessage &m : WithCode(ui.Take(), 9))
        page.EmitSearchResult(m.result, m.param[0], m.param[1]);
    // The page must regard its search as ended after the last notification; a count that did not
    // add up would leave it running.
    return !page.AddPage()->SearchRunning();
}

} // namespace

// Three equal devices are found and two are added. The third is the control: it must stay out of
// the store and remain selectable in the next search.
void TestDevicesDevsim::searchedDevicesAddedThroughTheBatchDialog()
{
    HubRig rig;
    QString error;
    // The devices differ by loopback address, and port 0 leaves the real port open; it is read
    // from the simulator where it is needed.
    QVERIFY2(rig.Start(QStringLiteral("[device a]\nmake = rowan\naddress = 127.0.0.21:0\npassword = good\n"
                                      "[device b]\nmake = rowan\naddress = 127.0.0.22:0\npassword = good\n"
                                      "[device c]\nmake = rowan\naddress = 127.0.0.23:0\npassword = good\n"),
                       &error),
             qPrintable(error));
    CDevsimFixture &sim = rig.sim;
    UiRecords &ui = rig.ui;
    CDataManager *dm = CDataManager::GetInstance();
    // The adapters' makes, as the main window files them.
    HubSdkManager()->SetNetSdkInfoSink([dm](int fac, const char *info) {
        NetSdkInfo record;
        // Clears the record first, so the fields not assigned below are zero and the copied text
        // starts from an empty buffer.
        std::memset(&record, 0, sizeof record);
        record.byLoaded = 1;
        record.nFactory = fac;
        DEVICE_INFO::SetText(record.szInfo, sizeof record.szInfo, info);
        dm->AddNetSdkInfo(fac, record);
    });

    // The add function has to be in place before SetRelays() hands the relays to the page.
    rig.relays.addDevice = StoreAndLogIn(rig.hub.get());
    CDeviceManagePage page;
    page.SetRelays(rig.relays);
    QTableWidget *table = page.findChild<QTableWidget *>(QStringLiteral("m_searchtableWidget"));
    const QStringList addresses{"127.0.0.21", "127.0.0.22", "127.0.0.23"};

    QVERIFY(SearchThroughHub(page, ui));
    QStringList listed;
    // Both stay -1 if an address is not listed. The comparison of the sorted list below fails
    // first in that case, so they are not used as row numbers.
    int a = -1;
    int b = -1;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QString address = table->item(r, CDeviceAddPage::ColAddress)->text();
        listed << address;
        QCOMPARE(table->item(r, CDeviceAddPage::ColModel)->text(), CInitLanguage::Translate(QStringLiteral("Rowan")));
        QVERIFY(table->item(r, 0)->flags() != Qt::NoItemFlags);
        if (address == addresses[0])
            a = r;
        if (address == addresses[1])
            b = r;
    }
    // The devices answer in no fixed order, so the list is sorted before it is compared.
    listed.sort();
    QCOMPARE(listed, addresses);

    table->item(a, 0)->setCheckState(Qt::Checked);
    table->item(b, 0)->setCheckState(Qt::Checked);
    CModalDriver driver;
    // The name and password typed here serve both checked devices, as the two logins below show.
    driver.onDialog = [](QDialog *dialog) {
        QVERIFY(qobject_cast<CChangeDeviceNetWidget *>(dialog));
        dialog->findChild<QLineEdit *>(QStringLiteral("m_edUserName"))->setText(QStringLiteral("admin"));
        dialog->findChild<QLineEdit *>(QStringLiteral("m_edPassWord"))->setText(QStringLiteral("good"));
        dialog->findChild<QAbstractButton *>(QStringLiteral("m_btnOk"))->click();
    };
    page.AddPage()->slot_OnaddSelected();
    QVERIFY(driver.tips.isEmpty());
    QVERIFY(sim.WaitForJournal(QStringLiteral("a"), QStringLiteral("login"), 60000));
    QVERIFY(sim.WaitForJournal(QStringLiteral("b"), QStringLiteral("login"), 60000));
    for (int i = 0; i < 2; ++i) {
        const QString key = QStringLiteral("%1:%2").arg(addresses[i]).arg(sim.DevicePort(QLatin1String(i ? "b" : "a")));
        DEVICE_INFO *stored = dm->FindDeviceByAddress(key);
        QVERIFY2(stored, qPrintable(key));
        // The id is copied out before the reference is given back, because the record may not be
        // touched after Release().
        const int id = int(stored->ID);
        stored->Release();
        WAIT_COMPARE(dm->GetLoginState(id), 2);
    }
    // data.xml is written by the store's save thread.
    auto stored = [dm](const char *address) {
        QFile data(dm->GetUserFolder() + QStringLiteral("/data.xml"));
        return data.open(QIODevice::ReadOnly) && data.readAll().contains(QByteArray("Adress=\"") + address + "\"");
    };
    WAIT_VERIFY(stored("127.0.0.21") && stored("127.0.0.22"));
    // Says something only after the wait above: once the first two are on disk, the absence of the
    // third is no longer a matter of timing.
    QVERIFY(!stored("127.0.0.23"));

    // The next search shows the two as managed.
    QVERIFY(SearchThroughHub(page, ui));
    QCOMPARE(table->rowCount(), 3);
    for (int r = 0; r < table->rowCount(); ++r) {
        const QString address = table->item(r, CDeviceAddPage::ColAddress)->text();
        const bool managed = address != addresses[2];
        // A managed device's first cell has no item flags at all, so it cannot be checked and
        // added twice, and its text is red. The device left out must show neither sign.
        QCOMPARE(table->item(r, 0)->flags() == Qt::NoItemFlags, managed);
        QCOMPARE(table->item(r, 0)->foreground().color() == QColor(255, 0, 0, 255), managed);
    }
}

// The page's 273 goes through the real configuration module: the device
// takes the new address and port, and the next search lists it there.
void TestDevicesDevsim::networkChangeMovesTheDevice()
{
    HubRig rig;
    QString error;
    QVERIFY2(rig.Start(QStringLiteral("[device a]\nmake = rowan\naddress = 127.0.0.24:0\npassword = good\n"), &error), qPrintable(error));
    // Must be set before the page sends its first request. Here the first record is numbered 5001
    // and kept, because the result method below needs the request next to the answer.
    rig.RouteConfigure(5000);
    CDevsimFixture &sim = rig.sim;
    UiRecords &ui = rig.ui;
    // References to the rig's lists, so entries added later by the poster and the relays are seen
    // here.
    const QList<MdlMessage> &posted = rig.posted;
    const QStringList &tips = rig.tips;
    CDeviceManagePage page;
    page.SetRelays(rig.relays);
    QTableWidget *table = page.findChild<QTableWidget *>(QStringLiteral("m_searchtableWidget"));
    QVERIFY(SearchThroughHub(page, ui));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, CDeviceAddPage::ColAddress)->text(), QStringLiteral("127.0.0.24"));

    // A port free on the new address.
    QTcpServer probe;
    // Listening on port 0 lets the system pick a free port on the new address. The probe is closed
    // again so that the simulated device can open that port itself.
    QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.0.25")), 0));
    const int newPort = probe.serverPort();
    probe.close();
    CModalDriver driver;
    driver.onDialog = [newPort](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("m_edIp"))->setText(QStringLiteral("127.0.0.25"));
        dialog->findChild<QLineEdit *>(QStringLiteral("m_edTCP"))->setText(QString::number(newPort));
        // This must be the device's real password, since the request logs in to the device before
        // changing it.
        dialog->findChild<QLineEdit *>(QStringLiteral("m_edPassWord"))->setText(QStringLiteral("good"));
        dialog->findChild<QAbstractButton *>(QStringLiteral("m_btnOk"))->click();
    };
    page.AddPage()->slot_SearchItemDbClicked(table->item(0, 0));
    QCOMPARE(posted.size(), 1);
    // The configuration module answers later, so the records are polled until a 273 is there.
    QVERIFY(ui.WaitFor([](const QList<MdlMessage> &got) { return !WithCode(got, 273).isEmpty(); }, 60000));
    const MdlMessage answer = WithCode(ui.Take(), 273).first();
    QCOMPARE(answer.result, 0);
    // The answer brings the result; which row and which new address are meant comes from the kept
    // request.
    page.OnChangeNetResult(posted.first(), answer);
    WAIT_COMPARE(tips.size(), 1);
    QCOMPARE(table->item(0, CDeviceAddPage::ColAddress)->text(), QStringLiteral("127.0.0.25"));
    // Refresh() fetches the simulator's current state again at each try, so the wait ends once the
    // device itself has moved and not merely the table.
    WAIT_VERIFY(sim.Refresh() && sim.DeviceAddress(QStringLiteral("a")) == QStringLiteral("127.0.0.25")
                    && sim.DevicePort(QStringLiteral("a")) == newPort);
    // A new search fills the table from what the device reports, so the row below no longer rests
    // on the edit made by the page.
    QVERIFY(SearchThroughHub(page, ui));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, CDeviceAddPage::ColAddress)->text(), QStringLiteral("127.0.0.25"));
    QCOMPARE(table->item(0, CDeviceAddPage::ColPort)->text(), QString::number(newPort));
    // Ping finds the simulated device at its new address only.
    QVERIFY(Ping("127.0.0.25") != 0);
    QCOMPARE(Ping("127.0.0.24"), 0);
}

// One-key re-addressing through the real configuration module: the camera
// goes to the first address of the PC's subnet that no device holds.
void TestDevicesDevsim::oneKeyIpcMovesTheCamera()
{
    HubRig rig;
    QString error;
    QVERIFY2(rig.Start(QStringLiteral("[device cam]\nmake = rowan\nkind = IPC\naddress = 127.0.8.3:0\npassword = good\n"
                                      "[device other]\nmake = rowan\naddress = 127.0.8.2:0\npassword = good\n"), &error), qPrintable(error));
    rig.RouteConfigure(6000);
    CDevsimFixture &sim = rig.sim;
    UiRecords &ui = rig.ui;
    const QList<MdlMessage> &posted = rig.posted;
    const QStringList &tips = rig.tips;
    // Puts the PC at .1 of the devices' own subnet. The search for a free address starts there,
    // finds .2 and .3 answering and settles on .4.
    CDeviceAddPage::SetLocalAddressSource([] { return QStringLiteral("127.0.8.1"); });
    CDeviceManagePage page;
    page.SetRelays(rig.relays);
    QTableWidget *table = page.findChild<QTableWidget *>(QStringLiteral("m_searchtableWidget"));
    QVERIFY(SearchThroughHub(page, ui));
    QCOMPARE(table->rowCount(), 2);
    // The camera is picked by its address, as the order of the found devices is not fixed. The
    // other device stays unchecked and keeps its address.
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, CDeviceAddPage::ColAddress)->text() == QLatin1String("127.0.8.3"))
            table->item(r, 0)->setCheckState(Qt::Checked);
    // No dialog handler is set, because the one-key change asks for nothing; a prompt would turn
    // up in driver.tips.
    CModalDriver driver;
    page.AddPage()->slot_OnSetIPC();
    QVERIFY(driver.tips.isEmpty());
    QCOMPARE(posted.size(), 1);
    // .2 is held by the other device, .3 by the camera itself.
    QCOMPARE(int(static_cast<unsigned char>(posted.first().text1[67])), 4);
    QVERIFY(ui.WaitFor([](const QList<MdlMessage> &got) { return !WithCode(got, 274).isEmpty(); }, 60000));
    const MdlMessage answer = WithCode(ui.Take(), 274).first();
    QCOMPARE(answer.result, 0);
    page.OnChangeNetOverNetResult(posted.first(), answer);
    WAIT_COMPARE(tips.size(), 1);
    // The change is confirmed by the simulator before the next search, so that search cannot meet
    // the camera on its way between the two addresses.
    WAIT_VERIFY(sim.Refresh() && sim.DeviceAddress(QStringLiteral("cam")) == QStringLiteral("127.0.8.4"));
    QVERIFY(SearchThroughHub(page, ui));
    QStringList listed;
    for (int r = 0; r < table->rowCount(); ++r)
        listed << table->item(r, CDeviceAddPage::ColAddress)->text();
    listed.sort();
    // The camera is listed once, at .4, and no longer at .3, while the other device has not moved.
    QCOMPARE(listed, QStringList({QStringLiteral("127.0.8.2"), QStringLiteral("127.0.8.4")}));
    CDeviceAddPage::SetLocalAddressSource(nullptr);
}

// The remote-configuration page over a logged-in simulated device: the
// Configure page reads its address and port by 41, and Apply moves it.
void TestDevicesDevsim::configurePageReadsAndAppliesTheNetwork()
{
    HubRig rig;
    QString error;
    QVERIFY2(rig.Start(QStringLiteral("[device dvr]\nmake = rowan\naddress = 127.0.0.27:0\npassword = good\n"), &error),
             qPrintable(error));
    CDevsimFixture &sim = rig.sim;
    UiRecords &ui = rig.ui;
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO record;
    // Puts the record into a defined state first; the lines below fill in just what the login
    // needs.
    record.Clear();
    DEVICE_INFO::SetText(record.Adress, sizeof record.Adress, "127.0.0.27");
    DEVICE_INFO::SetText(record.DevName, sizeof record.DevName, "dvr");
    DEVICE_INFO::SetText(record.UserName, sizeof record.UserName, "admin");
    DEVICE_INFO::SetText(record.PassWord, sizeof record.PassWord, "good");
    record.Port = sim.DevicePort(QStringLiteral("dvr"));
    record.DevFac = 0;
    // Calls the function straight away, as no page takes part in adding this device. The result 0
    // says that it was stored, not that it has logged in.
    QCOMPARE(StoreAndLogIn(rig.hub.get())(record), 0);
    DEVICE_INFO *stored = dm->FindDeviceByAddress(QStringLiteral("127.0.0.27:%1").arg(record.Port));
    QVERIFY(stored);
    const int id = int(stored->ID);
    stored->Release();
    // The page reads its values over the device's login, so that has to be complete before
    // SetDevice().
    WAIT_COMPARE(dm->GetLoginState(id), 2);

    CSubRemoteCfg page;
    // The records are not kept, as this case gives the page its answers by sequence number.
    // Numbering starts at 7001.
    rig.RouteConfigure(7000, false);
    // The main window's dispatch: answers reach the page while it waits.
    QTimer answers;
    // Results with code 262 belong to reading and those with 263 to setting; other records are
    // dropped. The page is the context object, so the connection ends with it.
    connect(&answers, &QTimer::timeout, &page, [&] {
        for (const MdlMessage &m : ui.Take()) {
            if (m.code == 262)
                page.OnGetConfigResult(int(m.seqId), m.result);
            else if (m.code == 263)
                page.OnSetConfigResult(int(m.seqId), m.result);
        }
    });
    // Has to run before SetDevice(), which waits for the answer to its request and gets it from
    // this timer.
    answers.start(10);
    page.SetDevice(id);
    // The fields can be compared without a further wait, because the values have been read by the
    // time SetDevice() returns.
    QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("address"))->text(), QStringLiteral("127.0.0.27"));
    QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("port"))->text(), QString::number(record.Port));
    page.findChild<QLineEdit *>(QStringLiteral("address"))->setText(QStringLiteral("127.0.0.28"));
    QCOMPARE(Configure_Apply(), 0);
    WAIT_VERIFY(sim.Refresh() && sim.DeviceAddress(QStringLiteral("dvr")) == QStringLiteral("127.0.0.28"));
    // Ends the delivery of answers before the page, the rig and its records are destroyed.
    answers.stop();
}

QTEST_MAIN(TestDevicesDevsim)
#include "tst_devicesdevsim.moc"
