/*
 * Drives the device form the way a user would: a test opens it with setDeviceInfo(), types into
 * widgets found by object name, presses OK and compares the prompts, relay calls, stored record
 * and log texts. A null record opens the form for adding, a stored one for editing, and a record
 * passed with true as the third argument for a found device. The device store is reset before each
 * test, so a test may change or delete records and still count on fixed ids such as 11 or 15. The
 * relay double has to be handed to the form before OK is pressed.
 */
#include "devicefixture.h"

#include "deviceinfopage.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

// The dialog is driven without exec(): OK and Cancel are pressed directly,
// its message boxes close themselves and are read from the debug output.
class TestDeviceInfoPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void defaults_data();
    void defaults();
    void modelPick_data();
    void modelPick();
    void passwordsFromSettings();
    void modelShownAtOpeningAppliesNothing();
    void okChecks_data();
    void okChecks();
    void cloudIdAdd();
    void addGoesToTheGroupChosenByName();
    void longTextsCutOnCharacters();
    void editMode();
    void editClash();
    void addClashLogsNothing();
    void portNotANumber();
    void editedDeviceDeletedMeanwhile();
    void editKeepsWhatTheListsCannotShow_data();
    void editKeepsWhatTheListsCannotShow();
    void editCloudDevice();
    void editWritesOnlyWhatTheUserChanged();

private:
    // Both the object name and the type must match, otherwise findChild() returns null. Renaming a
    // widget in the form therefore means changing the string in these tests too.
    template <typename T>
    static T *Child(QWidget *dialog, const char *name)
    {
        return dialog->findChild<T *>(QLatin1String(name));
    }
    static QLineEdit *Edit(QWidget *d, const char *name) { return Child<QLineEdit>(d, name); }
    static QComboBox *List(QWidget *d, const char *name) { return Child<QComboBox>(d, name); }
    // Chooses an entry by its data value, as positions and values differ. setCurrentIndex() does
    // not emit activated(), which Qt keeps for a choice made by the user, so it is emitted by hand
    // to make the form react as it does to a real pick.
    static void Pick(QComboBox *list, int data)
    {
        const int index = list->findData(data);
        // A failed QVERIFY leaves only this helper. The calling test runs on, already marked as
        // failed.
        QVERIFY(index >= 0);
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    // The record comes with a reference that the caller gives back with Release(). An id that is
    // not in the store gives null.
    static DEVICE_INFO *Stored(int id) { return CDataManager::GetInstance()->GetDevice(id); }
    // Opens the dialog on a stored device, to edit it.
    static void OpenStored(DeviceInfoPage &dialog, CRelayDouble &relay, int id)
    {
        DEVICE_INFO *stored = Stored(id);
        QVERIFY(stored);
        // The relays only need to be in place before OK is pressed; editMode() sets them after the
        // device.
        dialog.SetRelays(relay.Relays());
        dialog.setDeviceInfo(0, stored, false);
        stored->Release();
    }
    // Presses OK; the prompts it showed, each as "title|text".
    static QStringList PressOk(DeviceInfoPage &dialog)
    {
        // The driver must exist before OK is pressed, or a message box would wait for a user. Each
        // press gets a new driver, so the returned list holds the prompts of that press alone.
        CModalDriver driver;
        dialog.onOkClicked();
        return driver.tips;
    }
    CDeviceFixture m_fixture;
};

void TestDeviceInfoPage::initTestCase()
{
    m_fixture.Start();
}

void TestDeviceInfoPage::init()
{
    // The OEM number sits in an application-wide object and outlives a test. Left at 2, it would
    // turn the default port of a later test from 34567 into 3333.
    CAppContext::GetInstance()->m_oemType = 0;
    // Qt Test skips the test function when init() fails, so no test runs on a half-loaded store.
    QVERIFY(m_fixture.ResetDevices());
}

void TestDeviceInfoPage::defaults_data()
{
    QTest::addColumn<int>("oem");
    QTest::addColumn<QString>("port");
    QTest::newRow("oem 0") << 0 << "34567";
    QTest::newRow("oem 1") << 1 << "34567";
    QTest::newRow("oem 2") << 2 << "3333";
}

void TestDeviceInfoPage::defaults()
{
    QFETCH(int, oem);
    QFETCH(QString, port);
    // Set before the form is built and opened, because the default port depends on it.
    CAppContext::GetInstance()->m_oemType = oem;
    DeviceInfoPage dialog;
    dialog.setDeviceInfo(0, nullptr, false);
    QCOMPARE(dialog.Mode(), int(DeviceInfoPage::AddNewMode));
    QCOMPARE(Edit(&dialog, "m_userName")->text(), QStringLiteral("admin"));
    QCOMPARE(Edit(&dialog, "m_devPort")->text(), port);
    QVERIFY(Edit(&dialog, "m_passWord")->text().isEmpty());
    QCOMPARE(Edit(&dialog, "m_passWord")->echoMode(), QLineEdit::Password);
    QComboBox *groups = List(&dialog, "m_cmbGroupName");
    // Hall's subgroups Deep and Annex follow it directly, ahead of the next top group, whose id is
    // 4. The positions therefore say nothing about the ids.
    QCOMPARE(groups->count(), 5);
    QCOMPARE(groups->itemText(0), QStringLiteral("Root"));
    QCOMPARE(groups->itemText(1), QStringLiteral("Hall"));
    QCOMPARE(groups->itemText(2), QStringLiteral("Deep"));
    QCOMPARE(groups->itemText(3), QStringLiteral("Annex"));
    QCOMPARE(groups->itemData(4).toLongLong(), 4LL);
    QComboBox *models = List(&dialog, "m_cmbDevModel");
    // The eight entries stand for factories 1 to 7 and 9. Factory 8 has none, which
    // editKeepsWhatTheListsCannotShow() makes use of.
    QCOMPARE(models->count(), 8);
    QCOMPARE(models->itemText(0), QStringLiteral("Model1"));
    // Position 2 carries login kind 3, since kind 2 is not offered. Code that took the position
    // for the kind would be wrong from here on.
    QCOMPARE(List(&dialog, "m_cmbLoginType")->itemData(2).toInt(), 3);
    QCOMPARE(CModalDriver::TitleOf(&dialog), QStringLiteral("Dev.add new device"));
}

void TestDeviceInfoPage::modelPick_data()
{
    QTest::addColumn<int>("oem");
    QTest::addColumn<int>("factory");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("ipcLocked");
    QTest::newRow("1 ONVIF") << 0 << 1 << "" << "34567" << true;
    // Factory 2 leaves the form's default port alone, so it follows the OEM: 34567 for 0, 3333 for
    // 2. Factory 5 below sets 34567 itself, even under OEM 2, where the default is 3333.
    QTest::newRow("2 VG keeps defaults") << 0 << 2 << "" << "34567" << false;
    QTest::newRow("2 VG, OEM 2") << 2 << 2 << "" << "3333" << false;
    QTest::newRow("3 DH") << 0 << 3 << "pelto" << "37777" << false;
    QTest::newRow("4 HIK") << 0 << 4 << "60718" << "8000" << false;
    QTest::newRow("5 XM, OEM 2") << 2 << 5 << "" << "34567" << false;
    QTest::newRow("6 TEK") << 0 << 6 << "pelto" << "6666" << false;
    QTest::newRow("7 VARO") << 2 << 7 << "pelto" << "554" << false;
    QTest::newRow("9 GT") << 0 << 9 << "" << "80" << false;
}

void TestDeviceInfoPage::modelPick()
{
    QFETCH(int, oem);
    QFETCH(int, factory);
    QFETCH(QString, password);
    QFETCH(QString, port);
    QFETCH(bool, ipcLocked);
    CAppContext::GetInstance()->m_oemType = oem;
    DeviceInfoPage dialog;
    dialog.setDeviceInfo(0, nullptr, false);
    // "admin" and an empty password are also what a new form starts with. Without other text typed
    // first, the checks would pass even if the pick did nothing.
    Edit(&dialog, "m_userName")->setText(QStringLiteral("someone"));
    Edit(&dialog, "m_passWord")->setText(QStringLiteral("typed"));
    Pick(List(&dialog, "m_cmbDevModel"), factory);
    QCOMPARE(Edit(&dialog, "m_userName")->text(), QStringLiteral("admin"));
    QCOMPARE(Edit(&dialog, "m_passWord")->text(), password);
    QCOMPARE(Edit(&dialog, "m_devPort")->text(), port);
    QComboBox *types = List(&dialog, "m_cmbDevType");
    QCOMPARE(!types->isEnabled(), ipcLocked);
    // Factories 1 and 6 both switch the type to 2, but only 1 locks the list; the row for 6
    // expects it to stay enabled.
    if (factory == 1 || factory == 6)
        QCOMPARE(types->currentData().toInt(), 2);
    // Another model unlocks the type list again.
    Pick(List(&dialog, "m_cmbDevModel"), 2);
    QVERIFY(types->isEnabled());
}

void TestDeviceInfoPage::passwordsFromSettings()
{
    // The number in a key is the factory it applies to. Password3 is left out on purpose, to
    // compare a missing key with the empty Password6.
    QVERIFY(m_fixture.Write("User/Config.ini",
                            "[Basic]\nLanguage=English\n[DeviceDefaults]\nPassword4=fromini\nPassword6=\n"));
    DeviceInfoPage dialog;
    dialog.setDeviceInfo(0, nullptr, false);
    Pick(List(&dialog, "m_cmbDevModel"), 4);
    QCOMPARE(Edit(&dialog, "m_passWord")->text(), QStringLiteral("fromini"));
    // A key that is present but empty counts: factory 6 gets no password, rather than the built-in
    // one that modelPick() expects for it.
    Pick(List(&dialog, "m_cmbDevModel"), 6);
    QCOMPARE(Edit(&dialog, "m_passWord")->text(), QString());
    Pick(List(&dialog, "m_cmbDevModel"), 3);
    QCOMPARE(Edit(&dialog, "m_passWord")->text(), QStringLiteral("pelto"));
    // Takes the password section out again, so that model picks in later tests get the built-in
    // values.
    QVERIFY(m_fixture.Write("User/Config.ini", "[Basic]\nLanguage=English\n"));
}

void TestDeviceInfoPage::modelShownAtOpeningAppliesNothing()
{
    DEVICE_INFO *stored = Stored(15); // factory 3
    DeviceInfoPage dialog;
    dialog.setDeviceInfo(0, stored, false);
    stored->Release();
    QCOMPARE(List(&dialog, "m_cmbDevModel")->currentData().toInt(), 3);
    // Were the stored model treated as a pick, the password, user and port would become those
    // modelPick() expects for factory 3, with port 37777 in place of 8015.
    QCOMPARE(Edit(&dialog, "m_passWord")->text(), QStringLiteral("p"));
    QCOMPARE(Edit(&dialog, "m_userName")->text(), QStringLiteral("u"));
    QCOMPARE(Edit(&dialog, "m_devPort")->text(), QStringLiteral("8015"));
}

void TestDeviceInfoPage::okChecks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("cloud");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tip"); // every prompt is titled "Dev.Dev manage"
    // The rows fix the order of the checks: address or cloud id first, then port, then name. OK
    // stops at the first one that fails, so this row, with everything empty, yields a single
    // prompt.
    QTest::newRow("ip: empty address before empty port") << 0 << "" << "" << "" << "" << "Tip.DomainName or Ip address error";
    QTest::newRow("domain: empty address") << 1 << "" << "80" << "x" << "n" << "Tip.DomainName or Ip address error";
    QTest::newRow("ip: empty port") << 0 << "1.2.3.4" << "" << "" << "" << "Tip.Port cann't be null";
    QTest::newRow("ip: empty name") << 0 << "1.2.3.4" << "80" << "" << "" << "Tip.Name cann't be null";
    QTest::newRow("p2p: empty id, address not looked at") << 3 << "" << "" << "" << "" << "Tip.Serial Num cann't be null";
    // The port is empty here as well, yet the prompt is about the name: for kind 3 the port is not
    // checked, just as the address is not.
    QTest::newRow("p2p: empty name") << 3 << "" << "" << "ID1" << "" << "Tip.Name cann't be null";
}

void TestDeviceInfoPage::okChecks()
{
    QFETCH(int, kind);
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, cloud);
    QFETCH(QString, name);
    QFETCH(QString, tip);
    CRelayDouble relay;
    DeviceInfoPage dialog;
    dialog.SetRelays(relay.Relays());
    dialog.setDeviceInfo(0, nullptr, false);
    QComboBox *login = List(&dialog, "m_cmbLoginType");
    // Looked up by value because kind 3 sits at position 2.
    login->setCurrentIndex(login->findData(kind));
    Edit(&dialog, "m_devIp")->setText(address);
    Edit(&dialog, "m_devPort")->setText(port);
    Edit(&dialog, "m_macAdd")->setText(cloud);
    Edit(&dialog, "m_devName")->setText(name);
    QCOMPARE(PressOk(dialog), QStringList{"Dev.Dev manage|" + tip});
    // A QDialog that was never closed also reports Rejected. This shows that OK did not accept the
    // form, not that the form went away.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(relay.calls.isEmpty());
    // The input stays.
    QCOMPARE(Edit(&dialog, "m_devName")->text(), name);
    QCOMPARE(Edit(&dialog, "m_macAdd")->text(), cloud);
}

void TestDeviceInfoPage::cloudIdAdd()
{
    CRelayDouble relay;
    DeviceInfoPage dialog;
    dialog.SetRelays(relay.Relays());
    dialog.setDeviceInfo(0, nullptr, false);
    QComboBox *login = List(&dialog, "m_cmbLoginType");
    // The index is changed without activated(), unlike in Pick(). The form has to swap its address
    // and id fields on the index change alone.
    login->setCurrentIndex(2);
    QVERIFY(Edit(&dialog, "m_macAdd")->isEnabled());
    // The dialog is never shown, so isVisible() would be false for every widget. isHidden() tells
    // whether this one was hidden explicitly.
    QVERIFY(Edit(&dialog, "m_devIp")->isHidden());
    QCOMPARE(Child<QLabel>(&dialog, "labemac_serial")->text(), QStringLiteral("Dev.Device Cloud ID:"));
    Edit(&dialog, "m_macAdd")->setText(QStringLiteral("CLOUD-42"));
    Edit(&dialog, "m_devName")->setText(QStringLiteral("Cloud cam"));
    // Read before OK, as the lower bound for the time in the log message.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVERIFY(PressOk(dialog).isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.m_pDevInfo->ID, 0u);
    // For a cloud device the id travels in the address field, and MAC stays empty even though the
    // input widget is named m_macAdd.
    QCOMPARE(QByteArray(dialog.m_pDevInfo->Adress), QByteArray("CLOUD-42"));
    QCOMPARE(QByteArray(dialog.m_pDevInfo->MAC), QByteArray());
    QCOMPARE(dialog.m_pDevInfo->bIp, 3);

    const QList<MdlMessage> inbox = CDeviceFixture::DrainInbox();
    QCOMPARE(inbox.size(), 1);
    // The message is checked as raw bytes, so its layout counts as well as its values. Moving or
    // resizing a member of MdlMessage breaks the offsets below.
    const QByteArray bytes(reinterpret_cast<const char *>(&inbox[0]), MDL_UI_SIZE);
    auto word = [&bytes](int offset) { return *reinterpret_cast<const qint32 *>(bytes.constData() + offset); };
    QCOMPARE(word(0), 5);
    QCOMPARE(word(4), 2);
    QCOMPARE(word(20), 10);
    // The clock can move to the next second while OK is handled, so the stamp is checked against a
    // range and not one value.
    QVERIFY(word(44) >= before && word(44) <= QDateTime::currentSecsSinceEpoch());
    // The QByteArray made from a plain pointer ends at the first zero byte, so this compares the
    // text without what follows it in the message.
    QCOMPARE(QByteArray(bytes.constData() + 56), QByteArray("Tip.Add device,CloudID:CLOUD-42"));
    // Together with 0, 4, 20 and 44 these ten offsets cover all fourteen 4-byte words ahead of the
    // text at 56. A word filled by mistake cannot slip through.
    for (int offset : {8, 12, 16, 24, 28, 32, 36, 40, 48, 52})
        QCOMPARE(word(offset), 0);
}

// The group list was filled as the page opened; then another program's addition, merged in, moved the chosen group
// to a fresh id. The device goes into the group the user chose, under its id now.
void TestDeviceInfoPage::addGoesToTheGroupChosenByName()
{
    CDataManager *dm = CDataManager::GetInstance();
    GroupEntry north;
    north.ParentID = 0;
    north.SetName("North");
    // The group is added before the form opens, since the list is filled at that moment.
    // AddGroup() leaves the new id in the entry, where Pick() below reads it.
    QVERIFY(dm->AddGroup(&north) > 0);
    CRelayDouble relay;
    DeviceInfoPage dialog;
    dialog.SetRelays(relay.Relays());
    dialog.setDeviceInfo(0, nullptr, false);
    Pick(List(&dialog, "m_cmbGroupName"), north.ID);
    // As the merge moves it: gone from its id, back under a fresh one.
    QCOMPARE(dm->DeleteGroup(north.ID, true), 0);
    GroupEntry moved;
    moved.ParentID = 0;
    moved.SetName("North");
    QVERIFY(dm->AddGroup(&moved) > 0);
    // The test proves something only if the ids differ; with a reused id, sending the old one
    // would look right too.
    QVERIFY(moved.ID != north.ID);
    Edit(&dialog, "m_devIp")->setText(QStringLiteral("127.0.0.91"));
    Edit(&dialog, "m_devName")->setText(QStringLiteral("Gate North"));
    QVERIFY(PressOk(dialog).isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The list entry still carries north.ID, so this value can only come from looking the name up
    // again at OK.
    QCOMPARE(int(relay.lastRecord.OrgID), moved.ID);
    CDeviceFixture::DrainInbox();
}

void TestDeviceInfoPage::longTextsCutOnCharacters()
{
    CRelayDouble relay;
    DeviceInfoPage dialog;
    dialog.SetRelays(relay.Relays());
    dialog.setDeviceInfo(0, nullptr, false);
    // This character takes two bytes in UTF-8, so 40 of them make 80 bytes and the 31 that are
    // kept make 62. A cut by bytes alone could leave half a character at the end, which fromUtf8()
    // would turn into a replacement sign.
    const QString e40(40, QChar(0xe9));
    Edit(&dialog, "m_userName")->setText(e40);
    Edit(&dialog, "m_passWord")->setText(e40);
    Edit(&dialog, "m_devIp")->setText(QStringLiteral("127.0.0.90"));
    Edit(&dialog, "m_devName")->setText(QString(16, QChar(0x4e2d))); // 48 bytes fit
    QVERIFY(PressOk(dialog).isEmpty());
    QCOMPARE(QString::fromUtf8(relay.lastRecord.UserName), QString(31, QChar(0xe9)));
    QCOMPARE(QString::fromUtf8(relay.lastRecord.PassWord), QString(31, QChar(0xe9)));
    QCOMPARE(QString::fromUtf8(relay.lastRecord.DevName), QString(16, QChar(0x4e2d)));
    // Port and group were not touched, so the form's defaults go through: 34567 and the root
    // group's id 0.
    QCOMPARE(relay.lastRecord.Port, 34567);
    QCOMPARE(relay.lastRecord.OrgID, 0);
}

void TestDeviceInfoPage::editMode()
{
    DEVICE_INFO *stored = Stored(11); // unnamed
    DeviceInfoPage dialog;
    dialog.setDeviceInfo(0, stored, false);
    stored->Release();
    QCOMPARE(dialog.Mode(), int(DeviceInfoPage::EditMode));
    QCOMPARE(CModalDriver::TitleOf(&dialog), QStringLiteral("Dev.change local device information"));
    // A device without a name is shown under its address, so the name field is not empty and OK
    // does not stop at the name check.
    QCOMPARE(Edit(&dialog, "m_devName")->text(), QStringLiteral("127.0.0.11"));
    for (const char *name : {"m_devIp", "m_devPort", "m_macAdd"})
        QVERIFY2(!Edit(&dialog, name)->isEnabled(), name);
    for (const char *name : {"m_cmbDevType", "m_cmbLoginType", "m_cmbGroupName"})
        QVERIFY2(!List(&dialog, name)->isEnabled(), name);
    QVERIFY(List(&dialog, "m_cmbDevModel")->isEnabled());
    QCOMPARE(List(&dialog, "m_cmbGroupName")->currentText(), QStringLiteral("South"));

    // A model picked in edit mode fills the locked port field, and OK stores it.
    CRelayDouble relay;
    dialog.SetRelays(relay.Relays());
    // The relays are set and a model picked after opening. The pick writes to the port field
    // although the user cannot edit it, and OK must store that value instead of skipping the
    // locked field.
    Pick(List(&dialog, "m_cmbDevModel"), 3);
    QCOMPARE(Edit(&dialog, "m_devPort")->text(), QStringLiteral("37777"));
    QVERIFY(!Edit(&dialog, "m_devPort")->isEnabled());
    QVERIFY(PressOk(dialog).isEmpty());
    // Fetched anew after OK, so the checks see what the store holds and not what the form shows.
    DEVICE_INFO *after = Stored(11);
    QCOMPARE(after->Port, 37777);
    QCOMPARE(after->DevFac, 3);
    QCOMPARE(QByteArray(after->PassWord), QByteArray("pelto"));
    QCOMPARE(QByteArray(after->UserName), QByteArray("admin"));
    after->Release();

    // Found mode locks the model instead of the login type and group.
    DEVICE_INFO found;
    // SetText() fills one field only, so the record is cleared first to give the others a defined
    // value.
    found.Clear();
    DEVICE_INFO::SetText(found.Adress, sizeof found.Adress, "127.0.0.99");
    DeviceInfoPage add;
    add.setDeviceInfo(0, &found, true);
    QCOMPARE(add.Mode(), int(DeviceInfoPage::AddFoundMode));
    QVERIFY(!List(&add, "m_cmbDevModel")->isEnabled());
    QVERIFY(List(&add, "m_cmbLoginType")->isEnabled());
    QVERIFY(!Edit(&add, "m_devIp")->isEnabled());
}

void TestDeviceInfoPage::editClash()
{
    CRelayDouble relay;
    // Makes the double turn the update down, as it would on a name clash; the form's own checks
    // pass.
    relay.refuse = true;
    DeviceInfoPage dialog;
    OpenStored(dialog, relay, 10);
    QCOMPARE(PressOk(dialog), QStringList{"Dev.Dev manage|Tip.The device name has been used by other device!"});
    QCOMPARE(relay.calls, QStringList{"update 10"});
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The log message is written only after the relay accepted the change, so a refused edit
    // leaves none.
    QVERIFY(CDeviceFixture::LogTexts().isEmpty());
}

void TestDeviceInfoPage::addClashLogsNothing()
{
    CRelayDouble relay;
    DeviceInfoPage dialog;
    dialog.SetRelays(relay.Relays());
    dialog.setDeviceInfo(0, nullptr, false);
    // Address and port together are those of stored device 12, which is what clashes. With port
    // 8013 below the same address and name are accepted, so neither of them alone is the cause.
    Edit(&dialog, "m_devIp")->setText(QStringLiteral("127.0.0.12"));
    Edit(&dialog, "m_devPort")->setText(QStringLiteral("8012"));
    Edit(&dialog, "m_devName")->setText(QStringLiteral("Again"));
    QCOMPARE(PressOk(dialog), QStringList{"Dev.Dev manage|Tip.The device name or the devIp has already exist!"});
    QVERIFY(CDeviceFixture::LogTexts().isEmpty());
    // A second OK tries again with the same values.
    QCOMPARE(PressOk(dialog), QStringList{"Dev.Dev manage|Tip.The device name or the devIp has already exist!"});
    // Both presses reach the relay: the form keeps no memory of the refusal and leaves the
    // decision to the relay each time.
    QCOMPARE(relay.calls, (QStringList{"add", "add"}));
    Edit(&dialog, "m_devPort")->setText(QStringLiteral("8013"));
    QVERIFY(PressOk(dialog).isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Three presses, one message: only the add that succeeded is logged.
    QCOMPARE(CDeviceFixture::LogTexts(), QStringList{"Tip.Add device,Ip:127.0.0.12"});
}

void TestDeviceInfoPage::portNotANumber()
{
    CRelayDouble relay;
    DeviceInfoPage dialog;
    OpenStored(dialog, relay, 13);
    // The port field is locked in edit mode, but setText() works on a disabled field too.
    Edit(&dialog, "m_devPort")->setText(QStringLiteral("abc"));
    QVERIFY(PressOk(dialog).isEmpty());
    DEVICE_INFO *after = Stored(13);
    // Only an empty port is stopped by a prompt. Text that is no number gets past that check and
    // ends up as 0.
    QCOMPARE(after->Port, 0);
    QCOMPARE(after->TotalChannel, 1); // fields the dialog does not edit come from the store
    after->Release();
    QCOMPARE(CDeviceFixture::LogTexts(), QStringList{"Tip.Edit device,Ip:127.0.0.13"});
}

void TestDeviceInfoPage::editedDeviceDeletedMeanwhile()
{
    CRelayDouble relay;
    DeviceInfoPage dialog;
    OpenStored(dialog, relay, 12);
    // The device goes while the form is open. OK has to look it up again by id, and on finding
    // nothing it ends without a prompt, a relay call or a log message, leaving the form
    // unaccepted.
    CDataManager::GetInstance()->DeleteDevice(12);
    QVERIFY(PressOk(dialog).isEmpty());
    QVERIFY(relay.calls.isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(CDeviceFixture::LogTexts().isEmpty());
}

void TestDeviceInfoPage::editKeepsWhatTheListsCannotShow_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("factory");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("group");
    // Each row swaps one attribute in the fixture's text, and the four numbers are what device 15
    // must still hold after the rename.
    QTest::newRow("factory 8") << QByteArray("DevFac=\"3\"") << QByteArray("DevFac=\"8\"") << 0 << 8 << 1 << 2;
    QTest::newRow("type 9") << QByteArray("DevType=\"1\" OrgID=\"2\"") << QByteArray("DevType=\"9\" OrgID=\"2\"") << 0
                            << 3 << 9 << 2;
    QTest::newRow("serial kind") << QByteArray("ID=\"15\" bIp=\"0\"") << QByteArray("ID=\"15\" bIp=\"2\"") << 2 << 3 << 1
                                 << 2;
    QTest::newRow("cloud kind 4") << QByteArray("ID=\"15\" bIp=\"0\"") << QByteArray("ID=\"15\" bIp=\"4\"") << 4 << 3
                                  << 1 << 2;
    QTest::newRow("cloud kind 5") << QByteArray("ID=\"15\" bIp=\"0\"") << QByteArray("ID=\"15\" bIp=\"5\"") << 5 << 3
                                  << 1 << 2;
}

// A rename must not change what the form's lists have no entry for.
void TestDeviceInfoPage::editKeepsWhatTheListsCannotShow()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(int, kind);
    QFETCH(int, factory);
    QFETCH(int, type);
    QFETCH(int, group);
    QByteArray data = CDeviceFixture::Data();
    // If the fixture's text changed, replace() would silently do nothing and the row would test an
    // ordinary device.
    QVERIFY(data.contains(from));
    // replace() changes every match, so a pattern takes in enough nearby text, such as ID="15", to
    // hit the device that is meant.
    data.replace(from, to);
    QVERIFY(m_fixture.ResetDevices(data));
    CRelayDouble relay;
    DeviceInfoPage dialog;
    OpenStored(dialog, relay, 15);
    Edit(&dialog, "m_devName")->setText(QStringLiteral("Renamed"));
    QVERIFY(PressOk(dialog).isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    DEVICE_INFO *after = Stored(15);
    QVERIFY(after);
    QCOMPARE(QByteArray(after->DevName), QByteArray("Renamed"));
    // A form that read the kind back from its login list could never arrive at 2, 4 or 5; the
    // stored value has to be carried through.
    QCOMPARE(after->bIp, kind);
    QCOMPARE(after->DevFac, factory);
    QCOMPARE(after->DevType, type);
    QCOMPARE(after->OrgID, group);
    after->Release();
}

// The edit box was opened before another program's change of the device (its password and user) came in through
// the list's merge: OK writes the name the user changed and leaves the rest as it is stored now.
void TestDeviceInfoPage::editWritesOnlyWhatTheUserChanged()
{
    CRelayDouble relay;
    DeviceInfoPage dialog;
    OpenStored(dialog, relay, 15);
    DEVICE_INFO *stored = Stored(15);
    QVERIFY(stored);
    DEVICE_INFO theirs;
    theirs.Clear();
    // A full copy of the stored record, so that ModifyDevice() changes just the three fields set
    // below.
    theirs.Assign(*stored);
    stored->Release();
    DEVICE_INFO::SetText(theirs.PassWord, sizeof theirs.PassWord, "their-secret");
    DEVICE_INFO::SetText(theirs.UserName, sizeof theirs.UserName, "operator");
    theirs.Port = 8123;
    // Goes straight to the store, past the open form, which keeps showing the old values.
    QCOMPARE(CDataManager::GetInstance()->ModifyDevice(15, &theirs), 0);

    Edit(&dialog, "m_devName")->setText(QStringLiteral("Renamed"));
    QVERIFY(PressOk(dialog).isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    DEVICE_INFO *after = Stored(15);
    QVERIFY(after);
    QCOMPARE(QByteArray(after->DevName), QByteArray("Renamed"));
    // The form still holds "p", "u" and 8015 from its opening. Writing all its fields on OK would
    // undo the other change.
    QCOMPARE(QByteArray(after->PassWord), QByteArray("their-secret"));
    QCOMPARE(QByteArray(after->UserName), QByteArray("operator"));
    QCOMPARE(after->Port, 8123);
    after->Release();

    // A field the user did change is written, whatever is stored.
    DeviceInfoPage again;
    // A second form, opened on the record as it is now. Changing the password alone must leave the
    // user name "operator" in place.
    OpenStored(again, relay, 15);
    Edit(&again, "m_passWord")->setText(QStringLiteral("mine"));
    QVERIFY(PressOk(again).isEmpty());
    after = Stored(15);
    QCOMPARE(QByteArray(after->PassWord), QByteArray("mine"));
    QCOMPARE(QByteArray(after->UserName), QByteArray("operator"));
    after->Release();
}

void TestDeviceInfoPage::editCloudDevice()
{
    QByteArray data = CDeviceFixture::Data();
    data.replace("ID=\"15\" bIp=\"0\"", "ID=\"15\" bIp=\"3\"");
    QVERIFY(m_fixture.ResetDevices(data));
    CRelayDouble relay;
    DeviceInfoPage dialog;
    OpenStored(dialog, relay, 15);
    // For kind 3 the stored address is the cloud id, so the fixture's address shows up in the id
    // field and the address field stays empty.
    QCOMPARE(Edit(&dialog, "m_macAdd")->text(), QStringLiteral("127.0.0.15"));
    QVERIFY(Edit(&dialog, "m_devIp")->text().isEmpty());
    // In edit mode this field is locked for a device reached by address, as editMode() checks, but
    // open for a cloud device.
    QVERIFY(Edit(&dialog, "m_macAdd")->isEnabled());
    QCOMPARE(Child<QLabel>(&dialog, "labemac_serial")->text(), QStringLiteral("Dev.Device Cloud ID:"));
    Edit(&dialog, "m_macAdd")->setText(QStringLiteral("NEWID"));
    QVERIFY(PressOk(dialog).isEmpty());
    DEVICE_INFO *after = Stored(15);
    QCOMPARE(QByteArray(after->Adress), QByteArray("NEWID"));
    QCOMPARE(QByteArray(after->MAC), QByteArray());
    after->Release();
    QCOMPARE(CDeviceFixture::LogTexts(), QStringList{"Tip.Edit device,CloudID:NEWID"});
}

// Supplies main() with an application object, which widgets need. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDeviceInfoPage)
#include "tst_deviceinfopage.moc"
