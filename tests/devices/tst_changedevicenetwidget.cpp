/*
 * Tests a dialog that edits the network settings of a found device or, in group mode, asks for a
 * device group and a login. Each case opens its own dialog, mostly filled from a search row or a
 * device record, and reaches its widgets by object name. Run() presses OK or Cancel inside exec(),
 * after which the cases read the results from the dialog's public members. The fixture starts
 * once, and its store is rebuilt before each case, because the group names and the adapter model
 * texts come from there.
 */
#include "devicefixture.h"

#include "changedevicenetwidget.h"
#include "devicetexts.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <cstring>

// The dialog run modally as the device add page runs it: exec() with a
// button pressed once the loop runs.
class TestChangeDeviceNetWidget : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls initTestCase once before the tests, and init before each test function and each
    // of its data rows.
    void initTestCase();
    void init();
    void searchRowShown();
    void cancelKeepsTheFilledValues();
    void networkModeOk_data();
    void networkModeOk();
    void groupModeCarriesTheDevice();
    void groupModeWithoutRootGroup();

private:
    // Gives null when no child has that name and type. Callers use the result directly, so the
    // names here must match the dialog's object names.
    template <typename T>
    static T *Child(QWidget *dialog, const char *name)
    {
        return dialog->findChild<T *>(QLatin1String(name));
    }
    static QLineEdit *Edit(QWidget *d, const char *name) { return Child<QLineEdit>(d, name); }
    // Runs exec() and presses the button once it runs, after prepare.
    static int Run(CChangeDeviceNetWidget &dialog, const char *button, std::function<void()> prepare = {})
    {
        // The timer has to be set before exec(), which blocks until the dialog closes. It fires
        // once the dialog's own event loop runs, so prepare edits the widgets of a running dialog
        // and the click then ends exec().
        QTimer::singleShot(0, &dialog, [&dialog, button, prepare] {
            if (prepare)
                prepare();
            Child<QAbstractButton>(&dialog, button)->click();
        });
        return dialog.exec();
    }
    static SearchRow Row()
    {
        SearchRow row;
        // Clearing the row first leaves the fields not set below at zero.
        std::memset(&row, 0, sizeof row);
        std::strcpy(row.szIp, "192.168.1.64");
        std::strcpy(row.szMac, "aa:bb:cc:dd:ee:ff");
        row.nPort = 34567;
        row.nFactory = 3;
        // Texts filling their whole field are read within it.
        std::memset(row.szUser, 'u', sizeof row.szUser);
        std::strcpy(row.szPassword, "pw");
        const uint8_t mask[4] = {255, 255, 255, 0};
        const uint8_t gateway[4] = {192, 168, 1, 1};
        std::memcpy(row.net.byMask, mask, 4);
        std::memcpy(row.net.byGateway, gateway, 4);
        return row;
    }
    CDeviceFixture m_fixture;
};

void TestChangeDeviceNetWidget::initTestCase()
{
    m_fixture.Start();
}

void TestChangeDeviceNetWidget::init()
{
    // When the reset fails, QtTest skips the test function, so no case runs on a half-built store.
    QVERIFY(m_fixture.ResetDevices());
}

void TestChangeDeviceNetWidget::searchRowShown()
{
    CChangeDeviceNetWidget dialog;
    // Records the label's text before filling; the second dialog below must still show it.
    QCOMPARE(Child<QLabel>(&dialog, "m_lbFACinfo")->text(), QStringLiteral("FACinfo"));
    const SearchRow row = Row();
    dialog.fillFromSearchRow(&row);
    QCOMPARE(Edit(&dialog, "m_edSubMask")->text(), QStringLiteral("255.255.255.0"));
    QCOMPARE(Edit(&dialog, "m_edGateWay")->text(), QStringLiteral("192.168.1.1"));
    QCOMPARE(Edit(&dialog, "m_edIp")->text(), QStringLiteral("192.168.1.64"));
    QCOMPARE(Edit(&dialog, "m_edTCP")->text(), QStringLiteral("34567"));
    // The name field has no closing NUL here, so the edit must show exactly its 64 characters and
    // nothing of the field behind it.
    QCOMPARE(Edit(&dialog, "m_edUserName")->text(), QString(64, QLatin1Char('u')));
    QCOMPARE(Edit(&dialog, "m_edPassWord")->text(), QStringLiteral("pw"));
    QVERIFY(!Edit(&dialog, "m_edUserName")->isEnabled());
    QCOMPARE(Child<QLabel>(&dialog, "m_lbMACinfo")->text(), QStringLiteral("aa:bb:cc:dd:ee:ff"));
    // The text comes from the adapter that the fixture registers for factory code 3.
    QCOMPARE(Child<QLabel>(&dialog, "m_lbFACinfo")->text(), QStringLiteral("Model3"));
    // The dialog is not shown in this case, so isVisible() would be false for every child.
    // isHidden() tells whether this one was hidden on purpose.
    QVERIFY(Child<QComboBox>(&dialog, "comboBox_group")->isHidden());
    QCOMPARE(CModalDriver::TitleOf(&dialog), DeviceUi::Tr("Dev.change Net information of device"));
    // The login user kept NUL-terminated.
    QCOMPARE(qstrlen(dialog.m_loginUser), 63u);

    // No adapter loaded for the code: the model label stays as built.
    CChangeDeviceNetWidget other;
    SearchRow unknown = Row();
    unknown.nFactory = 10;
    other.fillFromSearchRow(&unknown);
    QCOMPARE(Child<QLabel>(&other, "m_lbFACinfo")->text(), QStringLiteral("FACinfo"));
}

void TestChangeDeviceNetWidget::cancelKeepsTheFilledValues()
{
    CChangeDeviceNetWidget dialog;
    const SearchRow row = Row();
    dialog.fillFromSearchRow(&row);
    // The edits change only the widgets. Filling has already put the row's address and port into
    // m_netConfig, and Cancel must leave them there.
    const int result = Run(dialog, "m_btnCancel", [&dialog] {
        Edit(&dialog, "m_edIp")->setText(QStringLiteral("10.0.0.1"));
        Edit(&dialog, "m_edTCP")->setText(QStringLiteral("80"));
    });
    QCOMPARE(result, 0);
    QCOMPARE(QByteArray(dialog.m_netConfig.szIp), QByteArray("192.168.1.64"));
    QCOMPARE(dialog.m_netConfig.nPort, 34567);
}

// A port that is not a number becomes 0. The 20-character address loses its final X, because 19
// characters and the closing NUL are kept.
void TestChangeDeviceNetWidget::networkModeOk_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("wantIp");
    QTest::addColumn<int>("wantPort");
    QTest::newRow("plain") << "10.1.2.3" << "8000" << QByteArray("10.1.2.3") << 8000;
    QTest::newRow("port of letters") << "10.1.2.3" << "abc" << QByteArray("10.1.2.3") << 0;
    QTest::newRow("empty port") << "10.1.2.3" << "" << QByteArray("10.1.2.3") << 0;
    QTest::newRow("20 characters") << "1234567890123456789X" << "1" << QByteArray("1234567890123456789") << 1;
}

void TestChangeDeviceNetWidget::networkModeOk()
{
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QByteArray, wantIp);
    QFETCH(int, wantPort);
    CChangeDeviceNetWidget dialog;
    const SearchRow row = Row();
    dialog.fillFromSearchRow(&row);
    const int result = Run(dialog, "m_btnOk", [&] {
        Edit(&dialog, "m_edIp")->setText(ip);
        Edit(&dialog, "m_edTCP")->setText(port);
        Edit(&dialog, "m_edPassWord")->setText(QStringLiteral("new"));
    });
    QCOMPARE(result, 1);
    // Without group mode no group is chosen and the id is 0.
    QCOMPARE(dialog.m_groupId, 0);
    QCOMPARE(QByteArray(dialog.m_netConfig.szIp), wantIp);
    QCOMPARE(dialog.m_netConfig.nPort, wantPort);
    // Mask and gateway were not edited, so they are the row's four bytes written as dotted text.
    QCOMPARE(QByteArray(dialog.m_netConfig.szMask), QByteArray("255.255.255.0"));
    QCOMPARE(QByteArray(dialog.m_netConfig.szGateway), QByteArray("192.168.1.1"));
    QCOMPARE(QByteArray(dialog.m_loginPassword), QByteArray("new"));
    // Every other byte of the block stays 0.
    VG_NET_CONFIGURE expected;
    std::memset(&expected, 0, sizeof expected);
    std::strcpy(expected.szIp, wantIp.constData());
    std::strcpy(expected.szMask, "255.255.255.0");
    std::strcpy(expected.szGateway, "192.168.1.1");
    expected.nPort = wantPort;
    QVERIFY(std::memcmp(&expected, &dialog.m_netConfig, sizeof expected) == 0);
}

void TestChangeDeviceNetWidget::groupModeCarriesTheDevice()
{
    DEVICE_INFO device;
    device.Clear();
    std::strcpy(device.Adress, "127.0.0.9");
    std::strcpy(device.UserName, "old");
    std::strcpy(device.MAC, "11:22");
    device.Port = 8009;
    device.DevFac = 4;
    CChangeDeviceNetWidget dialog;
    dialog.fillFromDevice(&device);
    // 0 is the id of the root group whose tree fills the combo box. Filling comes first, and
    // switching the mode must keep the user name already shown.
    dialog.setGroupMode(0);
    QCOMPARE(CModalDriver::TitleOf(&dialog), DeviceUi::Tr("Dev.add new device"));
    QCOMPARE(Child<QGroupBox>(&dialog, "groupBox_2")->title(), DeviceUi::Tr("Dev.Device Group"));
    QVERIFY(Child<QGroupBox>(&dialog, "groupBox_3")->isHidden());
    QVERIFY(Edit(&dialog, "m_edIp")->isHidden());
    QVERIFY(Edit(&dialog, "m_edTCP")->isHidden());
    QVERIFY(!Child<QComboBox>(&dialog, "comboBox_group")->isHidden());
    QVERIFY(Edit(&dialog, "m_edUserName")->isEnabled());
    QCOMPARE(Edit(&dialog, "m_edUserName")->text(), QStringLiteral("old"));
    QComboBox *groups = Child<QComboBox>(&dialog, "comboBox_group");
    QStringList names;
    for (int i = 0; i < groups->count(); ++i)
        names << groups->itemText(i);
    // Each group is followed by its own subgroups before the next sibling: Hall brings Deep and
    // Annex, then comes South.
    QCOMPARE(names, QStringList({"Root", "Hall", "Deep", "Annex", "South"}));
    QCOMPARE(groups->currentIndex(), 0);

    const int result = Run(dialog, "m_btnOk", [&] {
        groups->setCurrentIndex(groups->findText(QStringLiteral("South")));
        Edit(&dialog, "m_edUserName")->setText(QStringLiteral("viewer"));
        Edit(&dialog, "m_edPassWord")->setText(QStringLiteral("pass"));
    });
    QCOMPARE(result, 1);
    // South has id 4 in the fixture's data.
    QCOMPARE(dialog.m_groupId, 4);
    QCOMPARE(QByteArray(dialog.m_loginUser), QByteArray("viewer"));
    QCOMPARE(QByteArray(dialog.m_loginPassword), QByteArray("pass"));
    // Address and port still come from the device although their edits are hidden in this mode.
    // The mask is empty, as no search row supplied one.
    QCOMPARE(QByteArray(dialog.m_netConfig.szIp), QByteArray("127.0.0.9"));
    QCOMPARE(dialog.m_netConfig.nPort, 8009);
    QCOMPARE(QByteArray(dialog.m_netConfig.szMask), QByteArray());
}

void TestChangeDeviceNetWidget::groupModeWithoutRootGroup()
{
    CChangeDeviceNetWidget dialog;
    // The fixture's data has no group 77, so the combo box stays empty. OK must still close the
    // dialog with 1 and report group 0 when there is no current item.
    dialog.setGroupMode(77);
    QCOMPARE(Child<QComboBox>(&dialog, "comboBox_group")->count(), 0);
    QCOMPARE(Run(dialog, "m_btnOk"), 1);
    QCOMPARE(dialog.m_groupId, 0);
}

// The dialog is made of widgets, so this test needs the full application object that QTEST_MAIN
// creates.
QTEST_MAIN(TestChangeDeviceNetWidget)
#include "tst_changedevicenetwidget.moc"
