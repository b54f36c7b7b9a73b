/*
 * Drives the password dialog through its own fields and buttons, then checks the change from three
 * sides: the user's record on disk, the remembered password in Config.ini, and what a screen lock
 * or a fresh login box accepts. Each test starts from a rebuilt run folder with admin logged in,
 * since the dialog is given no user of its own. submit() makes the change, StoredInFile() and
 * unlocks() look at the result within the same run, and nextStart() drops the data manager first
 * so that a login box has to start from the files.
 */
#include "changepw.h"
#include "datamanager.h"
#include "lockdlg.h"
#include "logindialog.h"
#include "textcrypt.h"
#include "userfixture.h"
#include "xmluserinfo.h"

#include <QLineEdit>
#include <QLockFile>
#include <QTimer>
#include <QSettings>
#include <QToolButton>
#include <QtTest>

// The administrator's password change, with the lock that follows it.
class tst_ChangePW : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void change_data();
    void change();
    void unwritableRecordKeepsTheOldPassword();
    void nextStartLogsInWithTheNewPassword_data();
    void nextStartLogsInWithTheNewPassword();

private:
    // Fills the three fields and presses OK; the message shown, if any.
    QStringList submit(ChangePW &dialog, const QString &old, const QString &typedNew, const QString &confirm)
    {
        const char *names[] = {"m_originPW", "m_newPW", "m_newPW2"};
        const QString texts[] = {old, typedNew, confirm};
        for (int i = 0; i < 3; ++i) {
            QLineEdit *field = dialog.findChild<QLineEdit *>(names[i]);
            field->setText(texts[i]); // held to the field's length like typing
        }
        // The capture has to stand before the click, because a message raised by OK comes up
        // during the click itself.
        CTipCapture tips;
        QTest::mouseClick(dialog.findChild<QToolButton *>("m_OKBtn"), Qt::LeftButton);
        return tips.Tips();
    }
    static QString StoredInFile(const QString &path)
    {
        CXmlUserInfo record;
        // A record that fails to load gives a text of its own, so a test expecting an empty
        // password cannot pass on a broken file.
        if (record.Load(path.toUtf8().constData()) != 0)
            return "<unreadable>";
        // Zeroed because the result of DecryptText is not looked at: a buffer left untouched then
        // reads as an empty text.
        char plain[256] = {};
        DecryptText(record.UserPassword, plain, sizeof(plain));
        return QString::fromUtf8(plain);
    }
    // The next start's login box, the data manager of this run gone: 1
    // when it logged in by itself; the messages it showed.
    static int nextStart(QStringList *tips)
    {
        // Released before the login box is built, so the box works with a new instance and not
        // with the user and password this run holds in memory.
        CDataManager::ReleaseInstance();
        LoginDialog login;
        QTimer::singleShot(0, &login, [&login] { login.reject(); }); // only a box that is shown runs it
        CTipCapture capture;
        const int result = login.ExecLogin();
        *tips = capture.Tips();
        return result;
    }
    // Whether the screen lock opens with that password.
    static bool unlocks(const QString &password)
    {
        // The lock is not shown; its OK slot is called directly. A new QDialog's result is 0,
        // which is Rejected, so a refusal reads as false without the slot having to set anything.
        LockDlg lock;
        lock.findChild<QLineEdit *>("Edit_Input")->setText(password);
        lock.onOkClicked();
        return lock.result() == QDialog::Accepted;
    }

    CUserFixture m_fx;
};

void tst_ChangePW::initTestCase()
{
    m_fx.Start();
}

void tst_ChangePW::init()
{
    QVERIFY(m_fx.Reset());
    QVERIFY(m_fx.Write("User/Config.ini", "[Basic]\nLanguage=English\n[Login]\nUser=admin\nRemeberPW=true\nAutoLogin=true\nPW="
                                              + CUserFixture::Enciphered("s3cret") + "\n"));
    // Logs in after the files are in place. Config.ini starts out remembering the very password
    // the record holds, so a test can tell whether both moved together.
    m_fx.LogIn("admin");
}

void tst_ChangePW::cleanup()
{
    CDataManager::ReleaseInstance();
}

void tst_ChangePW::form()
{
    ChangePW dialog;
    QCOMPARE(dialog.objectName(), QString("ChangePW"));
    QCOMPARE(dialog.size(), QSize(525, 355));
    QCOMPARE(dialog.windowTitle(), QString("CDigiChannel"));
    for (const char *name : {"m_originPW", "m_newPW", "m_newPW2"}) {
        QLineEdit *field = dialog.findChild<QLineEdit *>(name);
        QCOMPARE(field->maxLength(), 32);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
    }
    // Cancel ends it with nothing changed.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.findChild<QToolButton *>("m_CancelBtn"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void tst_ChangePW::change_data()
{
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("typedNew");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("tip"); // "" for a change
    const QString longest(32, 'q');
    QTest::newRow("old password wrong") << "S3cret" << "n" << "n" << "Tip.The password error!";
    QTest::newRow("confirmation differs") << "s3cret" << "new1" << "new2" << "Tip.Please make sure the input password is right!";
    QTest::newRow("changed") << "s3cret" << "n3w pass" << "n3w pass" << "";
    QTest::newRow("empty new password") << "s3cret" << "" << "" << "";
    QTest::newRow("32 characters") << "s3cret" << longest << longest << "";
    QTest::newRow("non-ASCII") << "s3cret" << QString::fromUtf8("\xe5\xaf\x86\xe7\xa0\x81") << QString::fromUtf8("\xe5\xaf\x86\xe7\xa0\x81")
                               << "";
}

void tst_ChangePW::change()
{
    QFETCH(QString, old);
    QFETCH(QString, typedNew);
    QFETCH(QString, confirm);
    QFETCH(QString, tip);
    const QByteArray configBefore = m_fx.Read("User/Config.ini");
    const QByteArray fileBefore = m_fx.Read("User/admin/userinfo.xml");
    ChangePW dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(submit(dialog, old, typedNew, confirm), tip.isEmpty() ? QStringList() : QStringList{tip});
    QCOMPARE(dialog.isVisible(), !tip.isEmpty());
    if (!tip.isEmpty()) {
        QCOMPARE(m_fx.Read("User/admin/userinfo.xml"), fileBefore);
        QCOMPARE(m_fx.Read("User/Config.ini"), configBefore);
        QVERIFY(unlocks("s3cret"));
        return;
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(StoredInFile(m_fx.Path("User/admin/userinfo.xml")), typedNew);
    // The remembered password follows the change: the automatic log-in
    // stays on and logs in with the new one.
    QSettings config(m_fx.Path("User/Config.ini"), QSettings::IniFormat);
    QCOMPARE(config.value("Login/RemeberPW").toBool(), true);
    QCOMPARE(config.value("Login/AutoLogin").toBool(), true);
    char plain[256] = {};
    DecryptText(config.value("Login/PW").toString().toLatin1().constData(), plain, sizeof(plain));
    QCOMPARE(QString::fromUtf8(plain), typedNew);
    // The data manager was not released, so this shows the running session taking the new password
    // too, without a new login.
    QVERIFY(unlocks(typedNew));
    QVERIFY(!unlocks("s3cret"));
}

void tst_ChangePW::nextStartLogsInWithTheNewPassword_data()
{
    QTest::addColumn<QByteArray>("login");   // the [Login] section
    QTest::addColumn<bool>("configWritable"); // false: another program holds it while it saves
    QTest::addColumn<QString>("tip");         // what the change tells
    QTest::addColumn<bool>("autoLogsIn");     // the next start logs in by itself
    // Spelt "Admin" while the user is "admin": a name differing in case still counts as this
    // user's, so the first row expects the remembered password to follow.
    const QByteArray remembered = "User=Admin\nRemeberPW=true\nAutoLogin=true\nPW=" + CUserFixture::Enciphered("s3cret") + "\n";
    QTest::newRow("remembered for this user") << remembered << true << QString() << true;
    QTest::newRow("Config.ini cannot be written")
        << remembered << false << "Tip.The new password is saved, but the remembered one could not be changed." << false;
    // Another user's remembered password is not this one's to change.
    QTest::newRow("another user's")
        << ("User=bob\nRemeberPW=true\nAutoLogin=false\nPW=" + CUserFixture::Enciphered("bobpw") + "\n") << true
        << QString() << false;
}

void tst_ChangePW::nextStartLogsInWithTheNewPassword()
{
    QFETCH(QByteArray, login);
    QFETCH(bool, configWritable);
    QFETCH(QString, tip);
    QFETCH(bool, autoLogsIn);
    QVERIFY(m_fx.Write("User/Config.ini", "[Basic]\nLanguage=English\n[Login]\n" + login));
    const QByteArray configBefore = m_fx.Read("User/Config.ini");
    {
        // QSettings guards an INI file with a lock file of this name, so holding it makes the save
        // fail while the file stays readable. The block frees it before the next start.
        QLockFile held(m_fx.Path("User/Config.ini.lock"));
        if (!configWritable)
            QVERIFY(held.tryLock(0));
        ChangePW dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(submit(dialog, "s3cret", "n3w", "n3w"), tip.isEmpty() ? QStringList() : QStringList{tip});
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QCOMPARE(StoredInFile(m_fx.Path("User/admin/userinfo.xml")), QStringLiteral("n3w"));
    // Unchanged byte for byte in both cases: once because the save was blocked, once because the
    // entry is bob's.
    if (!configWritable || !autoLogsIn)
        QCOMPARE(m_fx.Read("User/Config.ini"), configBefore);
    QStringList tips;
    // The first row alone gives 1. In the second, AutoLogin is still true but Config.ini holds
    // "s3cret" against a record of "n3w", so the attempt is refused and the box comes up; in the
    // third, AutoLogin is false from the start.
    QCOMPARE(nextStart(&tips), autoLogsIn ? 1 : 0);
    if (autoLogsIn) {
        QVERIFY(tips.isEmpty());
        QCOMPARE(CDataManager::GetInstance()->GetCurrentUserName(), QStringLiteral("admin"));
    } else if (!configWritable) {
        // Told at the change; the old remembered password is refused once.
        QCOMPARE(tips, QStringList{"Tip.The password error!"});
    }
}

void tst_ChangePW::unwritableRecordKeepsTheOldPassword()
{
    // A folder in place of userinfo.xml: the new record cannot be written
    // (also for root, which file modes would not stop).
    QVERIFY(QFile::remove(m_fx.Path("User/admin/userinfo.xml")));
    // Writing a file beneath that name needs userinfo.xml to be a folder. init() logged admin in
    // before this, so the old password is still held in memory.
    QVERIFY(m_fx.Write("User/admin/userinfo.xml/keep", "x"));
    const QByteArray configBefore = m_fx.Read("User/Config.ini");
    ChangePW dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(submit(dialog, "s3cret", "n3w", "n3w"), QStringList{"Tip.The password could not be saved!"});
    QVERIFY(dialog.isVisible());
    // Nothing went into the record, so nothing may go into Config.ini either; otherwise the next
    // start would offer a password the record does not know.
    QCOMPARE(m_fx.Read("User/Config.ini"), configBefore);
    QVERIFY(unlocks("s3cret"));
    QVERIFY(!unlocks("n3w"));
}

QTEST_MAIN(tst_ChangePW)
#include "tst_changepw.moc"
