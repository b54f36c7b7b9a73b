#include "datamanager.h"
#include "logindialog.h"
#include "textcrypt.h"
#include "../widgets/widgetfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QtTest>

// The login against a run folder of its own: bin/ beside User/ with the
// administrator's files. Message boxes close themselves.
class tst_LoginDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void wrongThenRightPasswordLoadsTwiceAndStartsThreadsOnce();
    void storedPasswordForms_data();
    void storedPasswordForms();
    void rememberedPasswordLeavesConfigWhenRememberIsOff();

private:
    static QByteArray Enciphered(const char *plain)
    {
        char hex[256] = {};
        EncryptText(plain, hex, sizeof(hex));
        return hex;
    }
    static QByteArray UserInfo(const QByteArray &passwordAttribute)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" UserPhone=\"\" "
               + passwordAttribute + " UserID=\"1\" UserType=\"1\" UserPower=\"255\" />\n";
    }
    // One attempt with the typed name and password; true when accepted.
    static bool attempt(LoginDialog &dialog, const QString &name, const QString &password, bool remember = false)
    {
        dialog.findChild<QComboBox *>("m_usrCombo")->setEditText(name);
        dialog.findChild<QLineEdit *>("m_PswEdit")->setText(password);
        dialog.findChild<QCheckBox *>("m_SaveBtn")->setChecked(remember);
        dialog.setResult(QDialog::Rejected);
        dialog.onOkClicked();
        return dialog.result() == QDialog::Accepted;
    }
    static int threadCount() { return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

    CWidgetFixture m_fx;
};

void tst_LoginDialog::initTestCase()
{
    qputenv("ORV3_TIPS_AUTOCLOSE", "1");
    m_fx.Activate();
    QVERIFY(m_fx.Write("User/admin/data.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"4\" />\n<DeviceInfo>\n"
                       "    <Device ID=\"3\" bIp=\"0\" MAC=\"\" DevName=\"Gate\" Adress=\"127.0.0.3\" Port=\"8000\" "
                       "UserName=\"\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" "
                       "DevType=\"1\" OrgID=\"0\" />\n</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n"
                       "</OrgInfo>\n"));
}

void tst_LoginDialog::cleanup()
{
    CDataManager::ReleaseInstance();
}

void tst_LoginDialog::wrongThenRightPasswordLoadsTwiceAndStartsThreadsOnce()
{
    QVERIFY(m_fx.Write("User/admin/userinfo.xml", UserInfo("UserPassword=\"" + Enciphered("s3cret") + "\"")));
    LoginDialog dialog;
    QVERIFY(!attempt(dialog, "admin", "wrong"));
    CDataManager *data = CDataManager::GetInstance();
    // Loaded before the password was compared.
    QCOMPARE(data->DeviceCount(), 1);
    QCOMPARE(data->m_userName, QString("admin"));
    const int threads = threadCount();

    QVERIFY(attempt(dialog, "admin", "s3cret"));
    QCOMPARE(data->DeviceCount(), 1);
    QCOMPARE(threadCount(), threads); // no second save or purge thread
    QVERIFY(!attempt(dialog, "nobody", ""));
}

void tst_LoginDialog::storedPasswordForms_data()
{
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("enciphered, right") << ("UserPassword=\"" + Enciphered("s3cret \xe5\xaf\x86") + "\"")
                                       << QString::fromUtf8("s3cret \xe5\xaf\x86") << true;
    QTest::newRow("enciphered, differs in case") << ("UserPassword=\"" + Enciphered("s3cret") + "\"") << "S3cret"
                                                 << false;
    QTest::newRow("empty password") << QByteArray("UserPassword=\"CBEEECD000105EA6\"") << "" << true;
    QTest::newRow("undecipherable: only the empty password") << QByteArray("UserPassword=\"plain\"") << "" << true;
    QTest::newRow("undecipherable, something typed") << QByteArray("UserPassword=\"plain\"") << "plain" << false;
    // The record does not load: its password cannot be checked.
    QTest::newRow("no password in the record") << QByteArray() << "" << false;
}

void tst_LoginDialog::storedPasswordForms()
{
    QFETCH(QByteArray, attribute);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QVERIFY(m_fx.Write("User/admin/userinfo.xml", UserInfo(attribute)));
    LoginDialog dialog;
    QCOMPARE(attempt(dialog, "admin", typed), accepted);
}

void tst_LoginDialog::rememberedPasswordLeavesConfigWhenRememberIsOff()
{
    QVERIFY(m_fx.Write("User/admin/userinfo.xml", UserInfo("UserPassword=\"" + Enciphered("pw") + "\"")));
    LoginDialog dialog;
    QVERIFY(attempt(dialog, "admin", "pw", true));
    {
        QSettings config(m_fx.Path("User/Config.ini"), QSettings::IniFormat);
        char plain[256] = {};
        QVERIFY(DecryptText(config.value("Login/PW").toString().toLatin1().constData(), plain, sizeof(plain)));
        QCOMPARE(QByteArray(plain), QByteArray("pw"));
    }
    QVERIFY(attempt(dialog, "admin", "pw", false));
    QSettings config(m_fx.Path("User/Config.ini"), QSettings::IniFormat);
    QVERIFY(!config.contains("Login/PW"));
    QCOMPARE(config.value("Login/RemeberPW").toBool(), false);
    QCOMPARE(config.value("Login/User").toString(), QString("admin"));
}

QTEST_MAIN(tst_LoginDialog)
#include "tst_logindialog.moc"
