/*
 * Seeds the data manager's list of found devices, builds an add page over it and then works the
 * page through its slots, buttons and check boxes. The test reads the outcome from the table, from
 * the store and from what the relays and the modal driver recorded. The data manager is one shared
 * instance, so devices and search results are reset before each test, and the relays are rebuilt
 * before a page is given them. Search results reach the table in two ways: by an explicit refresh,
 * or by a search notification that names one adapter. Dialog handlers have to be in place before
 * an add starts, because the add opens the dialog itself.
 */
#include "devicefixture.h"
#include "../widgets/skinlook.h"

#include "changedevicenetwidget.h"
#include "devicetexts.h"
#include "deviceaddpage.h"
#include "deviceinfopage.h"
#include "devicemanagepage.h"
#include "picturebutton.h"
#include "../statewait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

#include <cstring>
#include <memory>

// The lower box of the add page over seeded search lists. Notification 9
// reaches the page as the main window's dispatch delivers it: through
// CDeviceManagePage::EmitSearchResult on the GUI thread, in order. The
// search request is caught at the relays' command path.
class TestDeviceSearch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void protocolButtons();
    void searchRequestAndProgress();
    void searchWithoutAdapters();
    void managedRows();
    void rowTexts();
    void protocolMarks();
    void changeNetButton_data();
    void changeNetButton();
    void addOneThroughTheDeviceDialog();
    void addWithNoCheckedRow();
    void checkBoxesShowOnTheDefaultSkin();
    void addOneCancelled();
    void addAllStraightIntoTheGroup();
    void addSkippedRowsAreCounted();
    void addThroughTheBatchDialog();
    void batchDialogCancelled();
    void addAtMost499();

private:
    static SearchRow Row(const char *address, int port, int factory, const char *name = "", int type = 2)
    {
        SearchRow row;
        // The zero fill ends the strings below: strncpy copies at most size - 1 bytes and writes
        // no terminator when it reaches that limit, so the last byte has to be zero beforehand.
        std::memset(&row, 0, sizeof row);
        std::strncpy(row.szName, name, sizeof row.szName - 1);
        std::strncpy(row.szIp, address, sizeof row.szIp - 1);
        std::strcpy(row.szUser, "admin");
        std::strcpy(row.szPassword, "found");
        std::snprintf(row.szMac, sizeof row.szMac, "mac-%s", address);
        row.nPort = port;
        row.nFactory = factory;
        row.nDevType = type;
        return row;
    }
    // Appends to the shared result list and tells no page about it. A table built earlier stays as
    // it is until RefreshSearchTable or EmitSearchResult follows, and rows from an earlier Seed
    // stay in the list unless they are cleared.
    static void Seed(const QList<SearchRow> &rows)
    {
        for (const SearchRow &row : rows)
            CDataManager::GetInstance()->AddSearchResult(row);
    }
    // A page with the relays, its rows built from the lists as the group
    // editor's opening builds them.
    CDeviceAddPage *MakePage()
    {
        // Creates a manage page with m_relays as they stand now, so a test that changes m_relays
        // later has to call SetRelays again, as addAtMost499 does.
        m_manage.reset(new CDeviceManagePage);
        m_manage->SetRelays(m_relays);
        m_page = m_manage->AddPage();
        m_page->RefreshSearchTable(-1);
        return m_page;
    }
    // Looks a widget up by object name and type below the add page. It gives null when either
    // differs, and it needs MakePage to have run, since it goes through m_page.
    template <typename T>
    T *Child(const char *name) const
    {
        return m_page->findChild<T *>(QLatin1String(name));
    }
    QTableWidget *Table() const { return Child<QTableWidget>("m_searchtableWidget"); }
    QCheckBox *All() const { return Child<QCheckBox>("m_ckAll"); }
    int RowOf(const QString &address) const
    {
        for (int r = 0; r < Table()->rowCount(); ++r)
            if (Table()->item(r, CDeviceAddPage::ColAddress)->text() == address)
                return r;
        return -1;
    }
    // The address must be in the table: for an unlisted one RowOf gives -1, and item(-1, 0) is
    // null.
    bool Checked(const QString &address) const
    {
        return Table()->item(RowOf(address), 0)->checkState() == Qt::Checked;
    }
    void Check(const QString &address) const { Table()->item(RowOf(address), 0)->setCheckState(Qt::Checked); }
    // Red text and no flags in every cell, column 0 unchecked.
    bool Taken(const QString &address) const
    {
        // An address that is not listed counts as not taken, so a !Taken check alone does not
        // prove that the row is there.
        const int row = RowOf(address);
        if (row < 0 || Table()->item(row, 0)->checkState() != Qt::Unchecked)
            return false;
        for (int c = 0; c < CDeviceAddPage::ColumnCount; ++c) {
            QTableWidgetItem *item = Table()->item(row, c);
            if (item->flags() != Qt::NoItemFlags || item->foreground().color() != QColor(255, 0, 0, 255)
                || item->isSelected())
                return false;
        }
        return true;
    }
    // Not the opposite of ControlsDisabled: when the search button, the radio group and select-all
    // disagree, both functions return false. A test therefore catches a state that was switched
    // only in part.
    bool ControlsEnabled() const
    {
        return Child<CPictureButton>("m_btnsearch")->isEnabled() && Child<QWidget>("widget_radio")->isEnabled()
               && All()->isEnabled();
    }
    bool ControlsDisabled() const
    {
        return !Child<CPictureButton>("m_btnsearch")->isEnabled() && !Child<QWidget>("widget_radio")->isEnabled()
               && !All()->isEnabled();
    }
    // Stores the device (refusing the addresses in m_refused) and records it.
    void UseStoringRelay()
    {
        // Starts from the recording relays and replaces two of them. The rest still write to
        // m_double.calls, which is where Tips() finds its texts.
        m_relays = m_double.Relays();
        m_relays.addDevice = [this](const DEVICE_INFO &d) {
            // Recorded before the refusal check, so m_addedRecords counts the attempts and not the
            // successes: with one of two addresses refused it holds 2 records while the store
            // gains one device.
            m_addedRecords << d;
            if (m_refused.contains(QByteArray(d.Adress)))
                return -1;
            // Turns the store's answer, a positive number on success, into the relay's: 0 for
            // added, -1 for not added.
            return CDataManager::GetInstance()->AddDevice(d) > 0 ? 0 : -1;
        };
        m_relays.postCommand = [this](const MdlMessage &m) {
            // Keeps the message and reports success. No search starts, so the tests play the
            // adapters' answers themselves with EmitSearchResult.
            m_posted << m;
            return 0;
        };
    }
    int StoredWithAddress(const char *address, int port, DEVICE_INFO *out = nullptr) const
    {
        DEVICE_INFO *d =
            CDataManager::GetInstance()->FindDeviceByAddress(QStringLiteral("%1:%2").arg(QLatin1String(address)).arg(port));
        if (!d)
            return 0;
        // The id and the fields are taken while the reference from the lookup is still held; after
        // Release the device may be gone.
        const int id = int(d->ID);
        if (out) {
            out->Clear();
            out->Assign(*d);
        }
        d->Release();
        return id;
    }
    // Picks the tip calls out of everything the relays recorded and cuts the four characters of
    // "tip ". These are apart from the modal driver's tips, which hold message boxes as
    // "title|text".
    QStringList Tips() const
    {
        QStringList tips;
        for (const QString &call : m_double.calls)
            if (call.startsWith(QLatin1String("tip ")))
                tips << call.mid(4);
        return tips;
    }

    CDeviceFixture m_fixture;
    CRelayDouble m_double;
    CDeviceRelays m_relays;
    QList<MdlMessage> m_posted;
    // Every record handed to the addDevice relay of UseStoringRelay, in order, refused ones
    // included.
    QList<DEVICE_INFO> m_addedRecords;
    // Addresses that the storing relay turns down, to play a main window that fails to add a
    // device.
    QList<QByteArray> m_refused;
    // Owns the manage page. m_page is a plain pointer obtained from it and is of no use once this
    // is reset.
    std::unique_ptr<CDeviceManagePage> m_manage;
    CDeviceAddPage *m_page = nullptr;
};

void TestDeviceSearch::initTestCase()
{
    m_fixture.Start();
}

void TestDeviceSearch::init()
{
    // The store outlives each test, so both its devices and its search results are put back here.
    // The relay double is replaced before UseStoringRelay, which takes its relays from the new
    // one.
    QVERIFY(m_fixture.ResetDevices());
    CDataManager::GetInstance()->ClearSearchResults();
    m_double = CRelayDouble();
    m_posted.clear();
    m_addedRecords.clear();
    m_refused.clear();
    UseStoringRelay();
}

void TestDeviceSearch::cleanup()
{
    // The page goes before the next init() resets the store and the relays, so no page is alive
    // while they change.
    m_manage.reset();
    m_page = nullptr;
}

void TestDeviceSearch::protocolButtons()
{
    MakePage();
    // The fixture's adapters: codes 1 to 7 and 9.
    const struct {
        const char *name;
        bool shown;
        // A null text means the caption is not compared, as for the hidden buttons and for
        // radio_All.
        const char *text;
    } buttons[] = {{"radio_KV", false, nullptr},     {"radio_ONVIF", true, "Model1"}, {"radio_VG", true, "Model2"},
                   {"radio_DH", true, "Model3"},     {"radio_HIK", true, "Model4"},   {"radio_XM", true, "Model5"},
                   {"radio_TEK", true, "Model6"},    {"radio_VARO", true, "Model7"},  {"radio_GT", true, "Model9"},
                   {"radio_KLW", false, nullptr},    {"radio_SK", false, nullptr},    {"radio_JOV", false, nullptr},
                   {"radio_All", true, nullptr}};
    for (const auto &b : buttons) {
        QRadioButton *radio = Child<QRadioButton>(b.name);
        QVERIFY2(radio, b.name);
        // isHidden() tells whether the button itself was hidden. The page is never shown here, so
        // isVisible() would be false for every button.
        QCOMPARE(!radio->isHidden(), b.shown);
        if (b.text)
            QCOMPARE(radio->text(), QLatin1String(b.text));
    }
    QVERIFY(Child<QRadioButton>("radio_All")->isChecked());
    QCOMPARE(m_page->CurrentProtocol(), int(CDeviceAddPage::AllProtocols));
}

void TestDeviceSearch::searchRequestAndProgress()
{
    Seed({Row("10.0.0.1", 80, 3), Row("10.0.0.2", 80, 4)});
    MakePage();
    QCOMPARE(Table()->rowCount(), 2);
    // Select-all is switched on first, so that the later check proves the search itself switches
    // it off.
    All()->setChecked(true);

    m_page->slot_Onsearch();
    QCOMPARE(m_posted.size(), 1);
    // The comparison covers every byte of the message, so a field other than code and kind that is
    // not zero fails the test as well.
    MdlMessage expected = MdlZeroed();
    expected.code = 276;
    expected.kind = 2;
    QVERIFY(std::memcmp(&expected, &m_posted.first(), sizeof expected) == 0);
    QCOMPARE(Table()->rowCount(), 0);
    SearchRow row;
    // The search empties the stored results along with the table; otherwise the next refresh would
    // bring the old rows back.
    QCOMPARE(CDataManager::GetInstance()->GetFirstSearchResult(&row, 3), -1);
    QVERIFY(!All()->isChecked());
    QVERIFY(ControlsDisabled());
    QVERIFY(m_page->SearchRunning());

    // Three adapters searched: one lists rows, one fails, one lists rows.
    m_manage->EmitSearchResult(0, 3, -1);
    QVERIFY(ControlsDisabled());
    // The 3 in the first notification is the number of answers to wait for. Each later one, with 0
    // in that place, accounts for one adapter, so the controls stay off at 2 and 1 left and come
    // back at 0.
    Seed({Row("10.0.1.1", 80, 3), Row("10.0.1.2", 80, 3)});
    m_manage->EmitSearchResult(0, 0, 3);
    QCOMPARE(Table()->rowCount(), 2);
    QVERIFY(ControlsDisabled());
    // Opening the group editor meanwhile keeps the search's controls off.
    m_page->OnPageSwitched(0);
    QVERIFY(ControlsDisabled());
    // A result is in the list although this adapter reports failure with -1. The row count staying
    // at 2 shows that a failed answer lists nothing, while it still counts towards the end of the
    // search.
    Seed({Row("10.0.2.1", 80, 4)});
    m_manage->EmitSearchResult(-1, 0, 4);
    QCOMPARE(Table()->rowCount(), 2);
    QVERIFY(ControlsDisabled());
    Seed({Row("10.0.3.1", 80, 6)});
    m_manage->EmitSearchResult(0, 0, 6);
    // Two rows from adapter 3 and one from adapter 6; the one seeded for the failed adapter 4 is
    // still absent.
    QCOMPARE(Table()->rowCount(), 3);
    QVERIFY(ControlsEnabled());
    QVERIFY(!m_page->SearchRunning());
}

void TestDeviceSearch::searchWithoutAdapters()
{
    MakePage();
    m_page->slot_Onsearch();
    QVERIFY(ControlsDisabled());
    // An announcement of zero adapters has no answers to follow it, so it must end the search by
    // itself or the controls would stay off.
    m_manage->EmitSearchResult(0, 0, -1);
    QVERIFY(ControlsEnabled());
    QCOMPARE(Table()->rowCount(), 0);
}

void TestDeviceSearch::managedRows()
{
    // Device 15 "Hall cam" is 127.0.0.15:8015 in Hall; 13 "Root cam" is
    // 127.0.0.13:8013 in the root group.
    Seed({Row("127.0.0.15", 8015, 3), Row("127.0.0.15", 9999, 4), Row("127.0.0.13", 8013, 3)});
    MakePage();
    // Group 4 is South. The table is rebuilt afterwards so that its group column is filled with
    // this choice.
    m_page->slot_selOrg(4);
    m_page->RefreshSearchTable(-1);
    QCOMPARE(Table()->rowCount(), 3);
    QVERIFY(Taken(QStringLiteral("127.0.0.13")));
    // A managed device in the root group shows the picked group.
    QCOMPARE(Table()->item(RowOf(QStringLiteral("127.0.0.13")), CDeviceAddPage::ColGroup)->text(),
             QStringLiteral("South"));
    // Both rows for this address are listed; the port check below makes sure that the first one,
    // 8015, is being looked at and not the free one at 9999.
    const int hall = RowOf(QStringLiteral("127.0.0.15"));
    QCOMPARE(Table()->item(hall, CDeviceAddPage::ColPort)->text(), QStringLiteral("8015"));
    QVERIFY(Taken(QStringLiteral("127.0.0.15")));
    QCOMPARE(Table()->item(hall, CDeviceAddPage::ColGroup)->text(), QStringLiteral("Hall"));

    // The same address at another port is free and shows the picked group.
    CDataManager::GetInstance()->ClearSearchResults();
    Seed({Row("127.0.0.15", 9999, 4), Row("10.0.0.5", 80, 4)});
    m_page->RefreshSearchTable(-1);
    const int free = RowOf(QStringLiteral("127.0.0.15"));
    QVERIFY(Table()->item(free, 0)->flags() != Qt::NoItemFlags);
    QCOMPARE(Table()->item(free, CDeviceAddPage::ColGroup)->text(), QStringLiteral("South"));
    QVERIFY(Table()->item(free, 0)->foreground().color() != QColor(255, 0, 0, 255));

    // Select-all never checks a managed row, and adding never adds it.
    CDataManager::GetInstance()->ClearSearchResults();
    // One managed and two free rows. With select-all on and two rows checked the page asks
    // nothing, so no modal driver is needed and exactly two records reach the relay.
    Seed({Row("127.0.0.15", 8015, 3), Row("10.0.0.6", 80, 3), Row("10.0.0.7", 80, 3)});
    m_page->RefreshSearchTable(-1);
    All()->click();
    QVERIFY(!Checked(QStringLiteral("127.0.0.15")));
    QVERIFY(Checked(QStringLiteral("10.0.0.6")));
    m_page->slot_OnaddSelected();
    QCOMPARE(m_addedRecords.size(), 2);
    for (const DEVICE_INFO &d : m_addedRecords)
        QVERIFY(QByteArray(d.Adress) != "127.0.0.15");
}

void TestDeviceSearch::rowTexts()
{
    // Name and MAC are filled to their last byte with no terminator. The page has to stop at the
    // field's size, giving 64 and 40 characters, instead of reading on into the next field.
    SearchRow unended = Row("10.0.0.9", 81, 4, "", 4);
    std::memset(unended.szName, 'n', sizeof unended.szName);
    std::memset(unended.szMac, 'm', sizeof unended.szMac);
    Seed({Row("10.0.0.8", 80, 10, "", 7), unended});
    MakePage();
    const int plain = RowOf(QStringLiteral("10.0.0.8"));
    // A result without a name shows its address in the first column.
    QCOMPARE(Table()->item(plain, 0)->text(), QStringLiteral("10.0.0.8"));
    QCOMPARE(Table()->item(plain, CDeviceAddPage::ColModel)->text(), DeviceUi::Tr("Dev.KV"));
    QCOMPARE(Table()->item(plain, CDeviceAddPage::ColType)->text(), DeviceUi::Tr("Dev.DVR"));
    QCOMPARE(Table()->item(plain, CDeviceAddPage::ColGroup)->text(), QStringLiteral("Root"));
    const int ended = RowOf(QStringLiteral("10.0.0.9"));
    QCOMPARE(Table()->item(ended, 0)->text(), QString(64, QLatin1Char('n')));
    QCOMPARE(Table()->item(ended, CDeviceAddPage::ColMac)->text(), QString(40, QLatin1Char('m')));
    QCOMPARE(Table()->item(ended, CDeviceAddPage::ColModel)->text(), QStringLiteral("Model4"));
    QCOMPARE(Table()->item(ended, CDeviceAddPage::ColType)->text(), DeviceUi::Tr("Dev.NVR"));
    QCOMPARE(Table()->item(ended, CDeviceAddPage::ColPort)->text(), QStringLiteral("81"));
}

void TestDeviceSearch::protocolMarks()
{
    // Adapter 3 has two free rows and a managed one, adapter 4 has two free rows. The managed row
    // must stay unchecked under every choice.
    Seed({Row("10.0.3.1", 80, 3), Row("10.0.3.2", 80, 3), Row("127.0.0.15", 8015, 3), Row("10.0.4.1", 80, 4),
          Row("10.0.4.2", 80, 4)});
    MakePage();
    const QStringList dh{"10.0.3.1", "10.0.3.2"};
    const QStringList hik{"10.0.4.1", "10.0.4.2"};
    // Returns the addresses whose mark differs from the wanted set, so an empty list is a pass and
    // a failure names the wrong rows. Only the four free rows seeded above are covered; the others
    // are checked one by one.
    auto marks = [&](const QStringList &addresses) {
        QStringList got;
        for (const QString &a : dh + hik)
            if (Checked(a) != addresses.contains(a))
                got << a;
        return got; // the rows whose mark is not as wanted
    };

    // Select-all off: a protocol click changes no mark.
    Check(QStringLiteral("10.0.4.1"));
    Child<QRadioButton>("radio_DH")->click();
    QCOMPARE(marks({"10.0.4.1"}), QStringList());
    QCOMPARE(m_page->CurrentProtocol(), int(CDeviceAddPage::AllProtocols));

    All()->click();
    QCOMPARE(m_page->CurrentProtocol(), 3);
    QCOMPARE(marks(dh), QStringList());
    QVERIFY(!Checked(QStringLiteral("127.0.0.15")));
    Child<QRadioButton>("radio_HIK")->click();
    QCOMPARE(m_page->CurrentProtocol(), 4);
    QCOMPARE(marks(hik), QStringList());

    // Rows arriving while select-all is on come checked, whatever the protocol.
    Seed({Row("10.0.5.1", 80, 5)});
    // Adapter 4 is the current choice while this row comes from adapter 5, and it still arrives
    // checked.
    m_manage->EmitSearchResult(0, 0, 5);
    QVERIFY(Checked(QStringLiteral("10.0.5.1")));

    Child<QRadioButton>("radio_All")->click();
    QCOMPARE(marks(dh + hik), QStringList());
    All()->click();
    QCOMPARE(marks({}), QStringList());
    QVERIFY(!Checked(QStringLiteral("10.0.5.1")));
}

void TestDeviceSearch::changeNetButton_data()
{
    QTest::addColumn<int>("factory");
    QTest::addColumn<bool>("enabled");
    // Codes 0 and 10 enable the button and others do not; 11 checks that the rule is not "10 and
    // above".
    QTest::newRow("code 0") << 0 << true;
    QTest::newRow("code 10") << 10 << true;
    QTest::newRow("code 3") << 3 << false;
    QTest::newRow("code 11") << 11 << false;
}

void TestDeviceSearch::changeNetButton()
{
    QFETCH(int, factory);
    QFETCH(bool, enabled);
    Seed({Row("10.0.9.1", 80, factory)});
    MakePage();
    CPictureButton *change = Child<CPictureButton>("m_btnchgDevNet");
    // Set to the opposite of what is expected, so that the comparison passes only if the click
    // changed the button.
    change->setButtonEnabled(!enabled);
    // Sends the table's signal by name, with row and column as arguments, so neither a shown
    // window nor a mouse position is needed.
    QMetaObject::invokeMethod(Table(), "cellClicked", Q_ARG(int, 0), Q_ARG(int, 2));
    QCOMPARE(change->isEnabled(), enabled);
    // A row whose result is gone leaves the button as it is.
    CDataManager::GetInstance()->ClearSearchResults();
    change->setButtonEnabled(!enabled);
    QMetaObject::invokeMethod(Table(), "cellClicked", Q_ARG(int, 0), Q_ARG(int, 0));
    QCOMPARE(change->isEnabled(), !enabled);
}

void TestDeviceSearch::addOneThroughTheDeviceDialog()
{
    Seed({Row("10.0.0.1", 8101, 3), Row("10.0.0.2", 8102, 4)});
    MakePage();
    // Select-all on, yet one checked row goes through the dialog.
    All()->click();
    // One checked row is left. That number decides the route: a single row opens the device dialog
    // even with select-all on.
    Table()->item(RowOf(QStringLiteral("10.0.0.2")), 0)->setCheckState(Qt::Unchecked);
    CModalDriver driver;
    int dialogs = 0;
    // The add waits for the dialog, so the handler is installed before the slot is called. It
    // checks the prefilled fields and presses Save from inside.
    driver.onDialog = [&](QDialog *dialog) {
        ++dialogs;
        DeviceInfoPage *page = qobject_cast<DeviceInfoPage *>(dialog);
        QVERIFY(page);
        QCOMPARE(page->Mode(), int(DeviceInfoPage::AddFoundMode));
        QVERIFY(!page->findChild<QComboBox *>(QStringLiteral("m_cmbDevModel"))->isEnabled());
        // The result has no name, so the dialog offers the address, and this is what gets stored
        // as the name below.
        QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("m_devName"))->text(), QStringLiteral("10.0.0.1"));
        QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("m_devPort"))->text(), QStringLiteral("8101"));
        page->findChild<QAbstractButton *>(QStringLiteral("m_btnSave"))->click();
    };
    const int managedBefore = Child<QTableWidget>("m_tableWidget")->rowCount();
    m_page->slot_OnaddSelected();
    QCOMPARE(dialogs, 1);
    DEVICE_INFO stored;
    QVERIFY(StoredWithAddress("10.0.0.1", 8101, &stored) > 0);
    QCOMPARE(stored.DevFac, 3);
    QCOMPARE(QByteArray(stored.DevName), QByteArray("10.0.0.1"));
    QVERIFY(Taken(QStringLiteral("10.0.0.1")));
    QVERIFY(!Taken(QStringLiteral("10.0.0.2")));
    QCOMPARE(Child<QTableWidget>("m_tableWidget")->rowCount(), managedBefore + 1);
    QCOMPARE(Tips(), QStringList({DeviceUi::Tr("Tip.The selected devices have been added successfully")}));
    // The dialog files the line; the page adds none of its own.
    QCOMPARE(CDeviceFixture::LogTexts(), QStringList({DeviceUi::Tr("Tip.Add device,Ip:") + "10.0.0.1"}));
    QVERIFY(driver.tips.isEmpty());
}

void TestDeviceSearch::addWithNoCheckedRow()
{
    // A selected row is not a checked one: Add says to check it, and adds nothing.
    Seed({Row("10.0.0.1", 8101, 3), Row("10.0.0.2", 8102, 4)});
    MakePage();
    Table()->selectRow(RowOf(QStringLiteral("10.0.0.2")));
    QVERIFY(!Checked(QStringLiteral("10.0.0.2")));
    CModalDriver driver;
    int dialogs = 0;
    driver.onDialog = [&](QDialog *dialog) {
        ++dialogs;
        dialog->reject();
    };
    // Goes through the real button, which also covers its connection to the slot.
    Child<QAbstractButton>("m_btnadd_all")->click();
    // Waits for the message, which need not have been recorded yet when click() returns.
    WAIT_COMPARE(driver.tips.size(), 1);
    QCOMPARE(driver.tips[0], DeviceUi::Tr("System.Prompt") + QLatin1Char('|')
                                 + DeviceUi::Tr("Tip.Please check the devices to add!"));
    QCOMPARE(dialogs, 0);
    QVERIFY(m_addedRecords.isEmpty());
    QVERIFY(Tips().isEmpty());
}

void TestDeviceSearch::checkBoxesShowOnTheDefaultSkin()
{
    // The box in front of each found device stands out from its dark row, checked or not, selected or not.
    const skinlook::DefaultSkin skin;
    QVERIFY(skin.Applied());
    Seed({Row("10.0.0.1", 8101, 3), Row("10.0.0.2", 8102, 4), Row("10.0.0.3", 8103, 4)});
    MakePage();
    // The page is shown at a fixed size because the cells need a layout and a painted surface
    // before their pixels can be measured.
    m_manage->resize(1010, 700);
    m_manage->show();
    QCoreApplication::processEvents();
    Check(QStringLiteral("10.0.0.2"));
    Table()->selectRow(RowOf(QStringLiteral("10.0.0.3")));
    QCoreApplication::processEvents();
    // The picture is taken of the viewport, not of the whole table, because visualItemRect()
    // answers in viewport coordinates.
    const QImage shot = Table()->viewport()->grab().toImage();
    for (const char *address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        const QRect cell = Table()->visualItemRect(Table()->item(RowOf(QLatin1String(address)), 0));
        // The box stands at the cell's left, before the text.
        const QRect box(cell.left() + 1, cell.top() + 1, 18, cell.height() - 2);
        const double contrast = skinlook::StrongestContrast(shot, box);
        QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("%1: contrast %2").arg(address).arg(contrast, 0, 'f', 2)));
    }
    m_manage->hide();
}

void TestDeviceSearch::addOneCancelled()
{
    Seed({Row("10.0.0.1", 8101, 3)});
    MakePage();
    Check(QStringLiteral("10.0.0.1"));
    CModalDriver driver;
    driver.onDialog = [](QDialog *dialog) {
        dialog->findChild<QAbstractButton *>(QStringLiteral("m_btnCancel"))->click();
    };
    // After Cancel nothing reaches the relay, the row stays free to be added again, and neither a
    // success tip nor a count of devices not added appears.
    m_page->slot_OnaddSelected();
    QVERIFY(m_addedRecords.isEmpty());
    QVERIFY(!Taken(QStringLiteral("10.0.0.1")));
    QVERIFY(Tips().isEmpty());
    QVERIFY(driver.tips.isEmpty());
}

void TestDeviceSearch::addAllStraightIntoTheGroup()
{
    Seed({Row("10.0.0.1", 8101, 3, "Door"), Row("10.0.0.2", 8102, 4), Row("10.0.0.3", 8103, 6)});
    MakePage();
    m_page->slot_selOrg(3);
    All()->click();
    // Two rows stay checked and select-all is still in effect for all protocols, which is the case
    // that adds without a dialog, using the user and password found by the search.
    Table()->item(RowOf(QStringLiteral("10.0.0.3")), 0)->setCheckState(Qt::Unchecked);
    CModalDriver driver;
    driver.onDialog = [](QDialog *dialog) {
        // QFAIL marks the test as failed but returns from this handler only; the test function
        // itself goes on.
        QFAIL(qPrintable(QStringLiteral("unexpected dialog ") + dialog->metaObject()->className()));
    };
    m_page->slot_OnaddSelected();
    QCOMPARE(m_addedRecords.size(), 2);
    DEVICE_INFO door;
    DEVICE_INFO unnamed;
    QVERIFY(StoredWithAddress("10.0.0.1", 8101, &door) > 0);
    QVERIFY(StoredWithAddress("10.0.0.2", 8102, &unnamed) > 0);
    QCOMPARE(door.OrgID, 3);
    QCOMPARE(unnamed.OrgID, 3);
    // A found name is kept and a missing one is replaced by the address. The batch dialog's route
    // differs here and leaves the name empty.
    QCOMPARE(QByteArray(door.DevName), QByteArray("Door"));
    QCOMPARE(QByteArray(unnamed.DevName), QByteArray("10.0.0.2"));
    QCOMPARE(QByteArray(door.UserName), QByteArray("admin"));
    QCOMPARE(QByteArray(door.PassWord), QByteArray("found"));
    QCOMPARE(door.DevFac, 3);
    QCOMPARE(QByteArray(door.MAC), QByteArray("mac-10.0.0.1"));
    QVERIFY(Taken(QStringLiteral("10.0.0.1")));
    QVERIFY(Taken(QStringLiteral("10.0.0.2")));
    QVERIFY(!Taken(QStringLiteral("10.0.0.3")));
    const QString add = DeviceUi::Tr("Tip.Add device,Ip:");
    QCOMPARE(CDeviceFixture::LogTexts(), QStringList({add + "10.0.0.1", add + "10.0.0.2"}));
    // Deep's table now lists its device and the two new ones.
    QCOMPARE(Child<QTableWidget>("m_tableWidget")->rowCount(), 3);
    QCOMPARE(Tips(), QStringList({DeviceUi::Tr("Tip.The selected devices have been added successfully")}));
    QVERIFY(driver.tips.isEmpty());
}

void TestDeviceSearch::addSkippedRowsAreCounted()
{
    Seed({Row("10.0.0.1", 8101, 3), Row("10.0.0.2", 8102, 3), Row("10.0.0.3", 8103, 3)});
    MakePage();
    All()->click();
    // One refused by the main window, one whose result went with a new search.
    m_refused << "10.0.0.2";
    CDataManager::GetInstance()->ClearSearchResults();
    Seed({Row("10.0.0.1", 8101, 3), Row("10.0.0.2", 8102, 3)});
    CModalDriver driver;
    m_page->slot_OnaddSelected();
    QCOMPARE(m_addedRecords.size(), 2);
    QVERIFY(StoredWithAddress("10.0.0.1", 8101) > 0);
    QVERIFY(!Taken(QStringLiteral("10.0.0.2")));
    QVERIFY(!Taken(QStringLiteral("10.0.0.3")));
    QCOMPARE(Tips(), QStringList({DeviceUi::Tr("Tip.The selected devices have been added successfully")}));
    QCOMPARE(driver.tips, QStringList({DeviceUi::Tr("System.Prompt") + "|" + DeviceUi::Tr("Tip.Devices not added:") + " 2"}));

    // None added: no success tip, only the count.
    m_double.calls.clear();
    // With both listed addresses refused, the second round can add nothing. The device stored in
    // the first round is deleted so that its row becomes free again.
    m_refused << "10.0.0.1";
    CDataManager::GetInstance()->DeleteDevice(StoredWithAddress("10.0.0.1", 8101));
    m_page->RefreshSearchTable(-1);
    // Select-all is still on from before: the first click switches it off, the second switches it
    // on again and checks both rows anew.
    All()->click();
    All()->click();
    QVERIFY(Checked(QStringLiteral("10.0.0.1")));
    driver.tips.clear();
    m_page->slot_OnaddSelected();
    QVERIFY(Tips().isEmpty());
    QCOMPARE(driver.tips, QStringList({DeviceUi::Tr("System.Prompt") + "|" + DeviceUi::Tr("Tip.Devices not added:") + " 2"}));
}

void TestDeviceSearch::addThroughTheBatchDialog()
{
    Seed({Row("10.0.0.1", 8101, 3), Row("10.0.0.2", 8102, 4, "Gate"), Row("10.0.0.3", 8103, 4)});
    MakePage();
    // Two rows checked by hand with select-all off: this combination opens the batch dialog.
    Check(QStringLiteral("10.0.0.1"));
    Check(QStringLiteral("10.0.0.2"));
    CModalDriver driver;
    int dialogs = 0;
    driver.onDialog = [&](QDialog *dialog) {
        ++dialogs;
        CChangeDeviceNetWidget *batch = qobject_cast<CChangeDeviceNetWidget *>(dialog);
        QVERIFY(batch);
        QLineEdit *user = batch->findChild<QLineEdit *>(QStringLiteral("m_edUserName"));
        QVERIFY(user->isEnabled());
        // The dialog starts from the found user name. The values typed here replace the found ones
        // in each of the added devices, and the group chosen by its text, Annex, is stored as id
        // 5.
        QCOMPARE(user->text(), QStringLiteral("admin"));
        user->setText(QStringLiteral("operator"));
        batch->findChild<QLineEdit *>(QStringLiteral("m_edPassWord"))->setText(QStringLiteral("secret"));
        QComboBox *groups = batch->findChild<QComboBox *>(QStringLiteral("comboBox_group"));
        groups->setCurrentIndex(groups->findText(QStringLiteral("Annex")));
        batch->findChild<QAbstractButton *>(QStringLiteral("m_btnOk"))->click();
    };
    m_page->slot_OnaddSelected();
    QCOMPARE(dialogs, 1);
    DEVICE_INFO first;
    DEVICE_INFO gate;
    QVERIFY(StoredWithAddress("10.0.0.1", 8101, &first) > 0);
    QVERIFY(StoredWithAddress("10.0.0.2", 8102, &gate) > 0);
    // The third row was not checked, so it is not stored even though it is from the same adapter
    // as the second.
    QCOMPARE(StoredWithAddress("10.0.0.3", 8103), 0);
    for (const DEVICE_INFO *d : {&first, &gate}) {
        QCOMPARE(d->OrgID, 5);
        QCOMPARE(QByteArray(d->UserName), QByteArray("operator"));
        QCOMPARE(QByteArray(d->PassWord), QByteArray("secret"));
    }
    // The name stays as found, also when empty.
    QCOMPARE(QByteArray(first.DevName), QByteArray());
    QCOMPARE(QByteArray(gate.DevName), QByteArray("Gate"));
    QVERIFY(Taken(QStringLiteral("10.0.0.1")));
    QVERIFY(Taken(QStringLiteral("10.0.0.2")));
    QCOMPARE(CDeviceFixture::LogTexts().size(), 2);
    QCOMPARE(Tips(), QStringList({DeviceUi::Tr("Tip.The selected devices have been added successfully")}));
}

void TestDeviceSearch::batchDialogCancelled()
{
    Seed({Row("10.0.0.1", 8101, 3), Row("10.0.0.2", 8102, 4)});
    MakePage();
    // Select-all with one protocol: the batch dialog asks.
    Child<QRadioButton>("radio_DH")->click();
    All()->click();
    // Select-all with adapter 3 checks the first row only. The second is added by hand, because a
    // single checked row would open the device dialog instead.
    Check(QStringLiteral("10.0.0.2"));
    CModalDriver driver;
    int dialogs = 0;
    driver.onDialog = [&](QDialog *dialog) {
        ++dialogs;
        QVERIFY(qobject_cast<CChangeDeviceNetWidget *>(dialog));
        dialog->findChild<QAbstractButton *>(QStringLiteral("m_btnCancel"))->click();
    };
    m_page->slot_OnaddSelected();
    QCOMPARE(dialogs, 1);
    QVERIFY(m_addedRecords.isEmpty());
    QVERIFY(Tips().isEmpty());
    QVERIFY(driver.tips.isEmpty());
    QVERIFY(CDeviceFixture::LogTexts().isEmpty());
}

void TestDeviceSearch::addAtMost499()
{
    QList<SearchRow> rows;
    for (int i = 0; i < 501; ++i)
        rows << Row(QStringLiteral("10.1.%1.%2").arg(i / 200).arg(i % 200).toLatin1().constData(), 80, 3);
    Seed(rows);
    MakePage();
    QCOMPARE(Table()->rowCount(), 501);
    // Counted only, not stored: the limit is the page's.
    QStringList added;
    // Refers to a list local to this test; init() builds the relays anew before another test could
    // call it.
    m_relays.addDevice = [&added](const DEVICE_INFO &d) {
        added << QString::fromLatin1(d.Adress);
        return 0;
    };
    m_manage->SetRelays(m_relays);
    All()->click();
    CModalDriver driver;
    m_page->slot_OnaddSelected();
    QCOMPARE(added.size(), 499);
    // Rows are added in table order, so the 499th device is row 498. Rows 499 and 500 are left
    // over, which is the 2 in the message.
    QCOMPARE(added.last(), Table()->item(498, CDeviceAddPage::ColAddress)->text());
    // Nothing was stored by this relay, so the red row comes from the relay's answer of 0 and not
    // from a lookup in the store.
    QVERIFY(Taken(Table()->item(498, CDeviceAddPage::ColAddress)->text()));
    QVERIFY(!Taken(Table()->item(499, CDeviceAddPage::ColAddress)->text()));
    QVERIFY(Checked(Table()->item(500, CDeviceAddPage::ColAddress)->text()));
    QCOMPARE(driver.tips, QStringList({DeviceUi::Tr("System.Prompt") + "|" + DeviceUi::Tr("Tip.Devices not added:") + " 2"}));
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDeviceSearch)
#include "tst_devicesearch.moc"
