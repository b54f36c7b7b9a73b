/*
 * Puts made-up search rows into the data store, lets the add page show them and answers its
 * dialogs by script, with the posted requests going no further than a list. init() installs a
 * poster that fills m_posted, a fixed PC address and a set of addresses that answer a ping;
 * cleanup() removes them, because these hooks are process-wide and would outlive the case. A case
 * calls MakePage() first, then acts on the page and checks the posted record. The result cases
 * turn that same record into an answer, hand it to the management page and look at the prompts,
 * the table and the store.
 */
#include "devicefixture.h"

#include "deviceaddpage.h"
#include "devicemanagepage.h"
#include "devicetexts.h"
#include "logininfo.h"
#include "picturebutton.h"

#include "hub/controllers/configurehandle.h"
#include "ping.h"
#include "../statewait.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

#include <cstring>
#include <memory>

// New network settings for found devices from the add page: the network
// change (273) and the one-key IPC re-addressing (274). Requests are caught
// at the configuration handle; answers reach the page as the main window
// delivers them.
class TestDeviceNetChange : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void changeByButtonPostsTheDialogsBlock();
    void changeByDoubleClick();
    void changeCancelledOrRefused();
    void changeResult_data();
    void changeResult();
    void oneKeyIpc();
    void oneKeyIpcWithoutFreeAddress();
    void overNetResult_data();
    void overNetResult();

private:
    static SearchRow Row(const char *address, int port, int factory, int type = 2)
    {
        SearchRow row;
        // Clearing the whole row also ends the address string: strncpy writes at most size - 1
        // characters, so the last byte keeps its zero even for a text that is too long.
        std::memset(&row, 0, sizeof row);
        std::strncpy(row.szIp, address, sizeof row.szIp - 1);
        std::strcpy(row.szUser, "admin");
        std::strcpy(row.szPassword, "found");
        row.nPort = port;
        row.nFactory = factory;
        row.nDevType = type;
        row.net.byMask[0] = 255;
        row.net.byMask[1] = 255;
        row.net.byMask[2] = 255;
        row.net.byGateway[0] = 10;
        row.net.byGateway[2] = 9;
        row.net.byGateway[3] = 1;
        return row;
    }
    // The rows have to be in the store before RefreshSearchTable(), which builds the table from
    // there. The add page comes from m_manage, so m_page is valid just as long as m_manage holds
    // this page.
    void MakePage(const QList<SearchRow> &rows)
    {
        for (const SearchRow &row : rows)
            CDataManager::GetInstance()->AddSearchResult(row);
        m_manage.reset(new CDeviceManagePage);
        m_manage->SetRelays(m_double.Relays());
        m_page = m_manage->AddPage();
        m_page->RefreshSearchTable(-1);
    }
    QTableWidget *Table() const { return m_page->findChild<QTableWidget *>(QStringLiteral("m_searchtableWidget")); }
    // Cases look a row up by its address instead of assuming that the table keeps the order of the
    // rows passed in. The result is -1 when no row has the address, and that must not be used as a
    // row index.
    int RowOf(const char *address) const
    {
        for (int r = 0; r < Table()->rowCount(); ++r)
            if (Table()->item(r, CDeviceAddPage::ColAddress)->text() == QLatin1String(address))
                return r;
        return -1;
    }
    QString Cell(int row, int column) const { return Table()->item(row, column)->text(); }
    // The network dialog gets a new address, port and password, then OK.
    void AnswerDialogWith(const char *ip, const char *port)
    {
        // The handler has to be installed before the action that opens the dialog, since the page
        // is still inside that call while the dialog is answered. It keeps the bare pointers, so
        // the texts must live until then; the callers pass string literals.
        m_driver->onDialog = [ip, port](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("m_edIp"))->setText(QLatin1String(ip));
            dialog->findChild<QLineEdit *>(QStringLiteral("m_edTCP"))->setText(QLatin1String(port));
            dialog->findChild<QLineEdit *>(QStringLiteral("m_edPassWord"))->setText(QStringLiteral("pw"));
            dialog->findChild<QAbstractButton *>(QStringLiteral("m_btnOk"))->click();
        };
    }
    // The login block starts 312 bytes into the record. It is copied out with memcpy, so the block
    // needs no particular alignment and the result does not depend on the record's lifetime.
    static LOGININFO LoginAt(const MdlMessage &record)
    {
        LOGININFO login;
        std::memcpy(&login, reinterpret_cast<const char *>(&record) + 312, sizeof login);
        return login;
    }
    // The answer is a copy of the request with a new kind and result, so its code, sequence number
    // and both data blocks still match what was sent.
    static MdlMessage Answer(const MdlMessage &request, int result)
    {
        MdlMessage response = request;
        response.kind = MDL_KIND_RESPONSE;
        response.result = result;
        return response;
    }
    // Picks the tips out of the relay double's call log, where an entry reads "tip " plus the
    // text; mid(4) drops that prefix. Prompts shown as dialogs are kept apart, in m_driver->tips.
    QStringList Tips() const
    {
        QStringList tips;
        for (const QString &call : m_double.calls)
            if (call.startsWith(QLatin1String("tip ")))
                tips << call.mid(4);
        return tips;
    }
    // Builds the form in which the driver records a prompt: the translated title, a bar, then the
    // translated text.
    static QString Prompt(const char *key) { return DeviceUi::Tr("System.Prompt") + QLatin1Char('|') + DeviceUi::Tr(key); }

    CDeviceFixture m_fixture;
    // Stands in for the main window's relays. It is replaced in init(), so the calls logged by one
    // case do not show up in the next.
    CRelayDouble m_double;
    // Made after the fixture has set up its environment, for each case.
    std::unique_ptr<CModalDriver> m_driverOwned;
    CModalDriver *m_driver = nullptr;
    // Copies of the records the page handed to the configuration handle, in the order of posting.
    QList<MdlMessage> m_posted;
    std::unique_ptr<CDeviceManagePage> m_manage;
    // Not owned; it belongs to m_manage and is set to null together with it.
    CDeviceAddPage *m_page = nullptr;
};

void TestDeviceNetChange::initTestCase()
{
    m_fixture.Start();
}

// Gives a case an empty device list, no search results and fresh recorders. The hooks must be in
// place before the page acts, because the posted requests and the choice of a free address depend
// on them.
void TestDeviceNetChange::init()
{
    QVERIFY(m_fixture.ResetDevices());
    CDataManager::GetInstance()->ClearSearchResults();
    m_double = CRelayDouble();
    m_posted.clear();
    m_driverOwned.reset(new CModalDriver);
    m_driver = m_driverOwned.get();
    CConfigureHandle::GetInstance()->SetPoster([this](const MdlMessage &record) { m_posted << record; });
    CDeviceAddPage::SetLocalAddressSource([] { return QStringLiteral("127.0.7.1"); });
    Ping_SetAnswering("127.0.7.2,127.0.7.3,127.0.7.4");
}

void TestDeviceNetChange::cleanup()
{
    // The page goes first, while the driver and the hooks it may use still exist. The poster
    // writes into this object, so it is taken out as well.
    m_manage.reset();
    m_page = nullptr;
    m_driverOwned.reset();
    CConfigureHandle::GetInstance()->SetPoster(nullptr);
    CDeviceAddPage::SetLocalAddressSource(nullptr);
    Ping_SetAnswering(nullptr);
}

// The row to change is the current one, not a checked one. The second device is chosen so that a
// page which always took the first result would fail on the address and port.
void TestDeviceNetChange::changeByButtonPostsTheDialogsBlock()
{
    MakePage({Row("10.0.9.1", 80, 3), Row("10.0.9.2", 8000, 0)});
    const int row = RowOf("10.0.9.2");
    Table()->setCurrentCell(row, 2);
    AnswerDialogWith("10.0.9.50", "9000");
    m_page->findChild<CPictureButton *>(QStringLiteral("m_btnchgDevNet"))->click();
    QCOMPARE(m_posted.size(), 1);
    const MdlMessage &record = m_posted.first();
    QCOMPARE(record.code, 273);
    // The new settings lie 56 bytes into the record and the login 312 bytes in. The first block
    // says where the device shall go, the second how to reach it now.
    const auto *net = reinterpret_cast<const VG_NET_CONFIGURE *>(reinterpret_cast<const char *>(&record) + 56);
    QCOMPARE(QByteArray(net->szIp), QByteArray("10.0.9.50"));
    QCOMPARE(net->nPort, 9000);
    const LOGININFO login = LoginAt(record);
    QCOMPARE(login.nRow, row);
    QCOMPARE(login.nFactory, 0);
    QCOMPARE(QByteArray(login.szIp), QByteArray("10.0.9.2"));
    QCOMPARE(login.nPort, 8000);
    QCOMPARE(QByteArray(login.szUser), QByteArray("admin"));
    QCOMPARE(QByteArray(login.szPassword), QByteArray("pw"));
    // Nothing changes until the answer.
    QCOMPARE(Cell(row, CDeviceAddPage::ColAddress), QStringLiteral("10.0.9.2"));
}

// Double-clicking a cell of the port column works like one in the first column. Factory 10 is
// accepted here just as factory 0 is in the other cases.
void TestDeviceNetChange::changeByDoubleClick()
{
    MakePage({Row("10.0.9.2", 8000, 10)});
    AnswerDialogWith("10.0.9.60", "81");
    m_page->slot_SearchItemDbClicked(Table()->item(0, CDeviceAddPage::ColPort));
    QCOMPARE(m_posted.size(), 1);
    QCOMPARE(LoginAt(m_posted.first()).nFactory, 10);
}

void TestDeviceNetChange::changeCancelledOrRefused()
{
    MakePage({Row("10.0.9.1", 80, 4), Row("10.0.9.2", 8000, 0)});
    // Counts the dialogs opened. It must still be 1 after the row of factory 4, which shows that
    // the page refuses before asking rather than after.
    int dialogs = 0;
    m_driver->onDialog = [&dialogs](QDialog *dialog) {
        ++dialogs;
        dialog->findChild<QAbstractButton *>(QStringLiteral("m_btnCancel"))->click();
    };
    // Cancel sends nothing.
    m_page->slot_SearchItemDbClicked(Table()->item(RowOf("10.0.9.2"), 0));
    QCOMPARE(dialogs, 1);
    // Another maker's row: no dialog, nothing sent.
    m_page->slot_SearchItemDbClicked(Table()->item(RowOf("10.0.9.1"), 0));
    QCOMPARE(dialogs, 1);
    QVERIFY(m_posted.isEmpty());
    // No current row: the prompt.
    Table()->setCurrentCell(-1, -1);
    m_page->slot_ChangeDevNetInfo();
    QCOMPARE(m_driver->tips, QStringList{Prompt("Tip.Please select a device!")});
    QVERIFY(m_posted.isEmpty());
}

// The third case is a success whose table row has come to show a different device between request
// and answer.
void TestDeviceNetChange::changeResult_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("changed") << 0 << false;
    QTest::newRow("failed") << -1 << false;
    QTest::newRow("row rebuilt meanwhile") << 0 << true;
}

void TestDeviceNetChange::changeResult()
{
    QFETCH(int, result);
    QFETCH(bool, rebuilt);
    MakePage({Row("10.0.9.2", 8000, 0)});
    AnswerDialogWith("10.0.9.50", "9000");
    m_page->slot_SearchItemDbClicked(Table()->item(0, 0));
    QCOMPARE(m_posted.size(), 1);
    // The request still names row 0 and 10.0.9.2. Writing another address into that row imitates a
    // new search, so the row number alone no longer identifies the device.
    if (rebuilt)
        Table()->item(0, CDeviceAddPage::ColAddress)->setText(QStringLiteral("10.0.9.77"));
    const QString before0 = Cell(0, 0);
    m_manage->OnChangeNetResult(m_posted.first(), Answer(m_posted.first(), result));

    // Serves as key and as result: just the address is filled in, and a found entry is written
    // back over it. The port stays 0 in the key and the lookup still succeeds, so the port takes
    // no part in the match.
    SearchRow stored;
    std::memset(&stored, 0, sizeof stored);
    if (result != 0) {
        WAIT_COMPARE(m_driver->tips, QStringList{Prompt("Tip.Change device net info error!")});
        QCOMPARE(Cell(0, CDeviceAddPage::ColAddress), QStringLiteral("10.0.9.2"));
        QCOMPARE(Cell(0, CDeviceAddPage::ColPort), QStringLiteral("8000"));
        QCOMPARE(Cell(0, 0), before0);
        std::strcpy(stored.szIp, "10.0.9.2");
        QCOMPARE(CDataManager::GetInstance()->FindSearchResult(&stored), 0);
        QVERIFY(Tips().isEmpty());
        return;
    }
    WAIT_COMPARE(Tips(), QStringList{DeviceUi::Tr("Tip.The Net information of selected device has been changed successfully")});
    std::strcpy(stored.szIp, "10.0.9.50");
    QCOMPARE(CDataManager::GetInstance()->FindSearchResult(&stored), 0);
    QCOMPARE(stored.nPort, 9000);
    // A row that holds another device now is left alone.
    QCOMPARE(Cell(0, CDeviceAddPage::ColAddress), rebuilt ? QStringLiteral("10.0.9.77") : QStringLiteral("10.0.9.50"));
    QCOMPARE(Cell(0, CDeviceAddPage::ColPort), rebuilt ? QStringLiteral("8000") : QStringLiteral("9000"));
    // The first column shows the address too, so it has to change along with the address column or
    // stay along with it.
    QCOMPARE(Cell(0, 0), rebuilt ? before0 : QStringLiteral("10.0.9.50"));
    QVERIFY(m_driver->tips.isEmpty());
    // A rebuilt table lists the device at its new address.
    m_page->RefreshSearchTable(-1);
    QCOMPARE(Cell(0, CDeviceAddPage::ColAddress), QStringLiteral("10.0.9.50"));
    // An answer whose row is gone changes no row.
    m_manage->OnChangeNetResult(m_posted.first(), Answer(m_posted.first(), 0));
    // The row is removed after the call and before the wait, so an answer handled during the wait
    // meets an empty table. The success tip must still come, which makes two in all.
    Table()->setRowCount(0);
    WAIT_COMPARE(Tips().size(), 2);
}

// Four of five devices are checked: .11 and .14 qualify, .12 has type 1 and .13 has factory 3, so
// two requests and two prompts are expected. .15 would qualify but is unchecked and must stay out.
void TestDeviceNetChange::oneKeyIpc()
{
    MakePage({Row("10.0.9.11", 80, 0), Row("10.0.9.12", 80, 0, 1), Row("10.0.9.13", 80, 3),
              Row("10.0.9.14", 81, 0), Row("10.0.9.15", 82, 0)});
    for (const char *address : {"10.0.9.11", "10.0.9.12", "10.0.9.13", "10.0.9.14"})
        Table()->item(RowOf(address), 0)->setCheckState(Qt::Checked);
    Table()->item(RowOf("10.0.9.15"), 0)->setCheckState(Qt::Unchecked);
    // A checked row whose search result is gone is passed over without a prompt.
    Table()->setRowCount(Table()->rowCount() + 1);
    const int orphan = Table()->rowCount() - 1;
    // Copies the cells of .11 so that the extra row differs from a valid one in its address alone.
    // The extra row is last, so RowOf() finds the original before it reaches cells that are still
    // null. The table takes ownership of the new items.
    for (int column = 0; column < Table()->columnCount(); ++column)
        Table()->setItem(orphan, column, new QTableWidgetItem(*Table()->item(RowOf("10.0.9.11"), column)));
    Table()->item(orphan, CDeviceAddPage::ColAddress)->setText(QStringLiteral("10.0.9.99"));
    Table()->item(orphan, 0)->setCheckState(Qt::Checked);
    m_page->slot_OnSetIPC();
    // The DVR and the other maker's camera get one prompt each.
    QCOMPARE(m_driver->tips, QStringList({Prompt("Tip.Please Select the IPC of KV!"), Prompt("Tip.Please Select the IPC of KV!")}));
    QCOMPARE(m_posted.size(), 2);
    // .2 to .4 answer the ping, so the first camera gets .5. Nothing answers at .5 yet, but it has
    // just been given away in this run, so the second camera must get .6.
    const int want[] = {5, 6};
    const char *from[] = {"10.0.9.11", "10.0.9.14"};
    for (int i = 0; i < 2; ++i) {
        const MdlMessage &record = m_posted.at(i);
        QCOMPARE(record.code, 274);
        const auto *bytes = reinterpret_cast<const unsigned char *>(&record);
        QCOMPARE(int(bytes[56 + 64]), 127);
        QCOMPARE(int(bytes[56 + 65]), 0);
        QCOMPARE(int(bytes[56 + 66]), 7);
        QCOMPARE(int(bytes[56 + 67]), want[i]);
        // Mask kept, the gateway's third number follows the subnet.
        QCOMPARE(int(bytes[56 + 68]), 255);
        QCOMPARE(int(bytes[56 + 71]), 0);
        QCOMPARE(int(bytes[56 + 72]), 10);
        QCOMPARE(int(bytes[56 + 74]), 7);
        QCOMPARE(int(bytes[56 + 75]), 1);
        const LOGININFO login = LoginAt(record);
        QCOMPARE(QByteArray(login.szIp), QByteArray(from[i]));
        // The one-key change opens no dialog, so the login uses the password from the search
        // result.
        QCOMPARE(QByteArray(login.szPassword), QByteArray("found"));
        QCOMPARE(login.nRow, RowOf(from[i]));
    }
}

// Addresses .2 to .254 all answer and .1 is the PC, which uses up the subnet, as .0 and .255 are
// no host addresses under this mask. The row itself would qualify, so the lack of an address is
// what stops the request.
void TestDeviceNetChange::oneKeyIpcWithoutFreeAddress()
{
    QByteArray all;
    for (int n = 2; n <= 254; ++n)
        all += "127.0.7." + QByteArray::number(n) + ',';
    Ping_SetAnswering(all.constData());
    MakePage({Row("10.0.9.11", 80, 0)});
    Table()->item(0, 0)->setCheckState(Qt::Checked);
    m_page->slot_OnSetIPC();
    QVERIFY(m_posted.isEmpty());
    QCOMPARE(m_driver->tips, QStringList{Prompt("Tip.No free address for the IPC in this subnet!")});
}

void TestDeviceNetChange::overNetResult_data()
{
    QTest::addColumn<int>("result");
    QTest::newRow("changed") << 0;
    QTest::newRow("failed") << -1;
}

void TestDeviceNetChange::overNetResult()
{
    QFETCH(int, result);
    MakePage({Row("10.0.9.11", 80, 0)});
    Table()->item(0, 0)->setCheckState(Qt::Checked);
    m_page->slot_OnSetIPC();
    QCOMPARE(m_posted.size(), 1);
    m_manage->OnChangeNetOverNetResult(m_posted.first(), Answer(m_posted.first(), result));
    if (result != 0) {
        WAIT_COMPARE(m_driver->tips, QStringList{Prompt("Tip.Change IP Failed!")});
        QCOMPARE(Cell(0, CDeviceAddPage::ColAddress), QStringLiteral("10.0.9.11"));
        return;
    }
    WAIT_COMPARE(Tips(), QStringList{DeviceUi::Tr("Tip.The IP of selected IPC has been changed successfully")});
    QCOMPARE(Cell(0, CDeviceAddPage::ColAddress), QStringLiteral("127.0.7.5"));
    QCOMPARE(Cell(0, 0), QStringLiteral("127.0.7.5"));
    SearchRow stored;
    std::memset(&stored, 0, sizeof stored);
    std::strcpy(stored.szIp, "127.0.7.5");
    QCOMPARE(CDataManager::GetInstance()->FindSearchResult(&stored), 0);
}

// The macro supplies main() with the application object that widgets need. The moc output is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestDeviceNetChange)
#include "tst_devicenetchange.moc"
