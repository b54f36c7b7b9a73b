/*
 * Runs the login box against user folders and a Config.ini written for each case, then reads back
 * what it accepted, told and stored. A test writes its files first, because the box takes its
 * settings from them when it is built. Then attempt() fills the fields and calls the OK slot, or
 * ExecLogin() runs the whole start while a zero timer acts from the box's event loop. The data
 * manager is one shared instance holding the loaded user, so cleanup() releases it after each
 * test. Full disks, held files and read-only folders are staged to see how a failed save is told.
 */
#include "../data/fillingdisk.h"
#include "../settings/lockfolder.h"
#include "../statewait.h"
#include "../widetext.h"
#include "appcontext.h"
#include "datamanager.h"
#include "inifile.h"
#include "inisettings.h"
#include "initlanguage.h"
#include "logindialog.h"
#include "picturebutton.h"
#include "settings.h"
#include "storednotices.h"
#include "textcrypt.h"
#include "userfixture.h"
#include "userpassword.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The login against a run folder of its own (see CUserFixture). Message
// boxes close themselves; their texts are read back.
class tst_LoginDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formWithoutConfigIni();
    void withoutUserFolderOkIsDisabled();
    void refusedAttempts_data();
    void refusedAttempts();
    void rightPasswordWithCapitalsAndRemember();
    void autoLoginWithRememberedPassword();
    void autoLoginWithoutRememberShowsTheDialog();
    void loggedOutCopyShowsTheBox_data();
    void loggedOutCopyShowsTheBox();
    void markedOffHoldsUntilTickedAgain_data();
    void markedOffHoldsUntilTickedAgain();
    void offNotedNowhereIsTriedWhileTheBoxIsUp_data();
    void offNotedNowhereIsTriedWhileTheBoxIsUp();
    void choicesNotSavedAreTold();
    void wrongThenRightPasswordLoadsTwiceAndStartsThreadsOnce();
    void storedPasswordForms_data();
    void storedPasswordForms();
    void rememberedPasswordLeavesConfigWhenRememberIsOff();
    void recordFromAnotherEncodingLogsIn_data();
    void recordFromAnotherEncodingLogsIn();
    void damagedUserRecordIsNamedAsSuch_data();
    void damagedUserRecordIsNamedAsSuch();
    void configIsWrittenOnlyWhenAChoiceChanged_data();
    void configIsWrittenOnlyWhenAChoiceChanged();
    void nonAsciiConfigKeepsItsText_data();
    void nonAsciiConfigKeepsItsText();
    void boxCoupling_data();
    void boxCoupling();
    void nameValidator();
    void escapeLeavesTheDialogOpen();
    void dragBand_data();
    void dragBand();
    void tavorLayout();
    void userFolderSpelling_data();
    void userFolderSpelling();

private:
    // One attempt with the typed name and password; true when accepted.
    static bool attempt(LoginDialog &dialog, const QString &name, const QString &password, bool remember = false)
    {
        dialog.findChild<QComboBox *>("m_usrCombo")->setEditText(name);
        dialog.findChild<QLineEdit *>("m_PswEdit")->setText(password);
        // Set directly and not clicked, so remember is taken as given; boxCoupling() covers what a
        // click does to the other box.
        dialog.findChild<QAbstractButton *>("m_SaveBtn")->setChecked(remember);
        // Several tests make more than one attempt on the same dialog. Without this reset an
        // earlier Accepted would make a later refusal look like a success.
        dialog.setResult(QDialog::Rejected);
        dialog.onOkClicked();
        return dialog.result() == QDialog::Accepted;
    }
    static QAbstractButton *box(LoginDialog &dialog, const char *name) { return dialog.findChild<QAbstractButton *>(name); }
    // Linux lists one directory per thread of the process here, so the number of entries is the
    // number of threads.
    static int threadCount() { return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

    CUserFixture m_fx;
};

void tst_LoginDialog::initTestCase()
{
    m_fx.Start();
}

void tst_LoginDialog::init()
{
    QVERIFY(m_fx.Reset());
}

void tst_LoginDialog::cleanup()
{
    CDataManager::ReleaseInstance();
}

void tst_LoginDialog::formWithoutConfigIni()
{
    LoginDialog dialog;
    QCOMPARE(dialog.windowTitle(), QString());
    QCOMPARE(dialog.objectName(), QString("LoginDialog"));
    QCOMPARE(dialog.size(), QSize(428, 308));
    QComboBox *names = dialog.findChild<QComboBox *>("m_usrCombo");
    QCOMPARE(names->count(), 1);
    QCOMPARE(names->currentText(), QString());
    QVERIFY(!box(dialog, "m_SaveBtn")->isChecked());
    QVERIFY(!box(dialog, "m_Autobtn")->isChecked());
    QVERIFY(dialog.findChild<CPictureButton *>("m_SaveBtn")->isCheckable());
    QCOMPARE(dialog.findChild<QLineEdit *>("m_PswEdit")->text(), QString());
    // isHidden() and not isVisible(): the dialog has not been shown, so its children are all
    // invisible, while isHidden() is true just for a widget hidden on purpose.
    QVERIFY(dialog.findChild<QLabel *>("m_lbPort")->isHidden());
    QVERIFY(dialog.findChild<QLineEdit *>("m_portEdit")->isHidden());
    QCOMPARE(dialog.findChild<QWidget *>("m_OKBtn")->geometry(), QRect(80, 200, 81, 31));
    QCOMPARE(dialog.findChild<QLabel *>("m_lbTitle")->text(), QString("Login.Video Surveillance System"));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
}

void tst_LoginDialog::withoutUserFolderOkIsDisabled()
{
    QDir(m_fx.Path("User")).removeRecursively();
    LoginDialog dialog;
    // The folder was removed a moment ago, so building the dialog must have created it again; OK
    // is disabled all the same.
    QVERIFY(QFileInfo(m_fx.Path("User")).isDir());
    CPictureButton *ok = dialog.findChild<CPictureButton *>("m_OKBtn");
    QVERIFY(!ok->isEnabled());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    CTipCapture tips;
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(tips.Tips(), QStringList()); // no attempt was made
    QVERIFY(dialog.isVisible());
}

void tst_LoginDialog::refusedAttempts_data()
{
    QTest::addColumn<QString>("name"); // "<config>": the name read from Config.ini
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("tip");
    QTest::newRow("unknown user") << "nobody" << "" << "Tip.Can't find the user!";
    QTest::newRow("empty name") << "" << "" << "Tip.Can't find the user!";
    QTest::newRow("wrong password") << "admin" << "S3cret" << "Tip.The password error!";
    QTest::newRow("another user's password") << "bob" << "s3cret" << "Tip.The password error!";
    // Given through the file because nameValidator() shows typing being limited: "../admin" read
    // from Config.ini reaches the field with its dots and slash, and joined to the User folder it
    // would lead out of it.
    QTest::newRow("path in an edited Config.ini") << "<config>" << "" << "Tip.Can't find the user!";
}

void tst_LoginDialog::refusedAttempts()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, tip);
    const QByteArray config = "[Login]\nUser=../admin\nRemeberPW=false\nAutoLogin=false\n";
    QVERIFY(m_fx.Write("User/Config.ini", config));
    LoginDialog dialog;
    QComboBox *names = dialog.findChild<QComboBox *>("m_usrCombo");
    if (name != "<config>")
        names->setEditText(name);
    QCOMPARE(names->currentText(), name == "<config>" ? QString("../admin") : name);
    dialog.findChild<QLineEdit *>("m_PswEdit")->setText(password);
    CTipCapture tips;
    dialog.onOkClicked();
    QCOMPARE(tips.Tips(), QStringList{tip});
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // A refused attempt must not write its name or choices, so the file stays as it was to the
    // byte.
    QCOMPARE(m_fx.Read("User/Config.ini"), config);
    // The name has to be refused before it becomes part of the current user's folder.
    QVERIFY(!CDataManager::GetInstance()->m_userFolder.contains(".."));
}

void tst_LoginDialog::rightPasswordWithCapitalsAndRemember()
{
    LoginDialog dialog;
    // ExecLogin() blocks until the box ends, so the input is queued beforehand and delivered by
    // the box's own event loop.
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.findChild<QComboBox *>("m_usrCombo")->setEditText("Admin");
        dialog.findChild<QLineEdit *>("m_PswEdit")->setText("s3cret");
        box(dialog, "m_SaveBtn")->click();
        QTest::mouseClick(dialog.findChild<QWidget *>("m_OKBtn"), Qt::LeftButton);
    });
    QCOMPARE(dialog.ExecLogin(), 1);
    CDataManager *data = CDataManager::GetInstance();
    // The session goes by the stored spelling "admin", while Config.ini, checked further down,
    // keeps the name as typed, "Admin".
    QCOMPARE(data->GetCurrentUserName(), QString("admin"));
    // The folder as it is spelt on disk.
    QCOMPARE(data->m_userFolder, QDir(m_fx.Path("User/admin")).absolutePath());
    QSettings config(m_fx.Path("User/Config.ini"), QSettings::IniFormat);
    QCOMPARE(config.value("Login/User").toString(), QString("Admin"));
    QCOMPARE(config.value("Login/RemeberPW").toBool(), true);
    QCOMPARE(config.value("Login/AutoLogin").toBool(), false);
    const QString stored = config.value("Login/PW").toString();
    // Checks the form before the content: upper-case hexadecimal digits, so the password does not
    // stand in the file as typed.
    QVERIFY(QRegularExpression("^[0-9A-F]+$").match(stored).hasMatch());
    char plain[256] = {};
    QVERIFY(DecryptText(stored.toLatin1().constData(), plain, sizeof(plain)));
    QCOMPARE(QByteArray(plain), QByteArray("s3cret"));
}

void tst_LoginDialog::autoLoginWithRememberedPassword()
{
    QVERIFY(m_fx.Write("User/Config.ini", "[Login]\nUser=bob\nRemeberPW=true\nAutoLogin=true\nPW="
                                              + CUserFixture::Enciphered("bobpw") + "\n"));
    LoginDialog dialog;
    bool shown = false;
    // Only a dialog that is shown runs the event loop that fires this.
    QTimer::singleShot(0, &dialog, [&] {
        shown = true;
        dialog.reject();
    });
    // Returns 1 without showing the box: the remembered password is used at once. The timer is
    // bound to the dialog, so if it has not fired by then it goes away with it.
    QCOMPARE(dialog.ExecLogin(), 1);
    QVERIFY(!shown);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(CDataManager::GetInstance()->GetCurrentUserName(), QString("bob"));
}

void tst_LoginDialog::autoLoginWithoutRememberShowsTheDialog()
{
    QVERIFY(m_fx.Write("User/Config.ini", "[Login]\nUser=bob\nRemeberPW=false\nAutoLogin=true\nPW="
                                              + CUserFixture::Enciphered("bobpw") + "\n"));
    LoginDialog dialog;
    QCOMPARE(dialog.findChild<QLineEdit *>("m_PswEdit")->text(), QString()); // not read while not remembered
    bool shown = false;
    QTimer::singleShot(0, &dialog, [&] {
        shown = dialog.isVisible();
        dialog.reject();
    });
    CTipCapture tips;
    QCOMPARE(dialog.ExecLogin(), 0);
    // The automatic log-in is tried although nothing is remembered. The password field is empty,
    // since the stored one is not read, so the attempt fails with this message and the box is
    // shown; reject() then makes the result 0.
    QCOMPARE(tips.Tips(), QStringList{"Tip.The password error!"});
    QVERIFY(shown);
}

void tst_LoginDialog::loggedOutCopyShowsTheBox_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("room on the disk") << false;
    QTest::newRow("the disk still full") << true;
}

// The copy a log-out started, whose settings file still says to log in
// by itself (the log-out's save failed on a full disk): it shows the box.
void tst_LoginDialog::loggedOutCopyShowsTheBox()
{
    QFETCH(bool, diskFull);
    QVERIFY(m_fx.Write("User/Config.ini", "[Login]\nUser=bob\nRemeberPW=true\nAutoLogin=true\nPW="
                                              + CUserFixture::Enciphered("bobpw") + "\n"));
    const QByteArray before = m_fx.Read("User/Config.ini");
    LoginDialog dialog;
    CTipCapture tips;
    {
        // Zero bytes of room stand for the full disk; 1 << 40 bytes, one tebibyte, is more than
        // the test can use. The limit is lifted with this block, so just the save in
        // EndAutoLogin() meets it.
        FillingDisk::Armed full(m_fx.Path("User"), diskFull ? 0 : qint64(1) << 40);
        dialog.EndAutoLogin();
    }
    QCOMPARE(tips.Tips(), diskFull ? QStringList{"Tip.The settings could not be saved: the disk is full."} : QStringList());
    if (diskFull)
        QCOMPARE(m_fx.Read("User/Config.ini"), before);
    else
        QCOMPARE(QSettings(m_fx.Path("User/Config.ini"), QSettings::IniFormat).value("Login/AutoLogin").toString(),
                 QStringLiteral("false"));
    // Unticked in both rows. With the disk full the file still says true, so ExecLogin() below has
    // to go by the box and not by the stored setting.
    QVERIFY(!box(dialog, "m_Autobtn")->isChecked());
    bool shown = false;
    QTimer::singleShot(0, &dialog, [&] {
        shown = dialog.isVisible();
        dialog.reject();
    });
    QCOMPARE(dialog.ExecLogin(), 0);
    QVERIFY(shown);
}

void tst_LoginDialog::markedOffHoldsUntilTickedAgain_data()
{
    QTest::addColumn<bool>("full"); // the disk while the box is up
    QTest::addColumn<bool>("tick"); // the user ticks the automatic log-in again
    QTest::newRow("left off") << false << false;
    QTest::newRow("ticked again") << false << true;
    QTest::newRow("left off, the disk still full") << true << false;
    // The file, never written, says so already.
    QTest::newRow("ticked again, the disk still full") << true << true;
}

// A start that finds the log-out's "not automatically" marked (its copy could not write it): the box is shown and
// writes it off; it holds until the user ticks the automatic log-in again, whatever the disk does meanwhile.
void tst_LoginDialog::markedOffHoldsUntilTickedAgain()
{
    QFETCH(bool, full);
    QFETCH(bool, tick);
    const QString config = m_fx.Path("User/Config.ini");
    QVERIFY(m_fx.Write("User/Config.ini", "[Login]\nUser=bob\nRemeberPW=true\nAutoLogin=true\nPW="
                                              + CUserFixture::Enciphered("bobpw") + "\n"));
    // Marked before the dialog is built, because the state it comes up with is checked: Config.ini
    // says true, yet the tick is off.
    QVERIFY(MarkAutoLoginOff(m_fx.Path("User")));
    {
        CTipCapture tips;
        FillingDisk::Armed disk(m_fx.Path("User"), full ? 0 : qint64(1) << 40, QStringLiteral("Config.ini"));
        // Declared last, the dialog is destroyed first, while the disk limit and the capture are
        // still in force.
        LoginDialog dialog;
        QVERIFY(!box(dialog, "m_Autobtn")->isChecked());
        if (tick)
            box(dialog, "m_Autobtn")->click();
        // With the disk full, the tip count follows from what still differs from the file. Left
        // off, both the box's save and the login's save fail: 2. Ticked again, the choices are
        // bob, remember and auto, just what the file already says, so the login has nothing to
        // write: 1.
        QVERIFY(attempt(dialog, "bob", "bobpw", true));
        // What a later save of the settings block writes.
        QCOMPARE(CDataManager::GetInstance()->m_settings.autoLogin, tick);
        // At the box (the off) and at the login (the choices), each while the file still says otherwise.
        QCOMPARE(tips.Tips().count("Tip.The settings could not be saved: the disk is full."), full ? (tick ? 1 : 2) : 0);
    }
    // The mark has to outlive the box in one row alone: the disk was full, so the file never got
    // the off, and the user did not take it back.
    QCOMPARE(AutoLoginOffMarked(m_fx.Path("User")), full && !tick);
    CDataManager::ReleaseInstance();

    // There is room on the disk again. After "left off, the disk still full" the file says true
    // and the mark says off: this start shows the box, writes false and drops the mark. After
    // either ticked row it logs in unseen and the file keeps true.
    LoginDialog next;
    bool shown = false;
    QTimer::singleShot(0, &next, [&] {
        shown = next.isVisible();
        next.reject();
    });
    QCOMPARE(next.ExecLogin(), tick ? 1 : 0);
    QCOMPARE(shown, !tick);
    QCOMPARE(QSettings(config, QSettings::IniFormat).value("Login/AutoLogin").toString(),
             QString::fromLatin1(tick ? "true" : "false"));
    QVERIFY(!AutoLoginOffMarked(m_fx.Path("User")));
}

void tst_LoginDialog::offNotedNowhereIsTriedWhileTheBoxIsUp_data()
{
    QTest::addColumn<bool>("freed");
    QTest::newRow("the folder writable again while the box is up") << true;
    QTest::newRow("still read-only when the box is cancelled") << false;
}

// The log-out's copy, its "not automatically" written nowhere: neither the settings file nor a mark beside it nor
// one in the user's state folder can be made (all read-only). Its box keeps trying while it is up, and writes it
// once the folder takes it; cancelled before that, it tells the user plainly that a later start may log in by
// itself.
void tst_LoginDialog::offNotedNowhereIsTriedWhileTheBoxIsUp()
{
    QFETCH(bool, freed);
    const QString config = m_fx.Path("User/Config.ini");
    QVERIFY(m_fx.Write("User/Config.ini", "[Login]\nUser=bob\nRemeberPW=true\nAutoLogin=true\nPW="
                                              + CUserFixture::Enciphered("bobpw") + "\n"));
    QTemporaryDir home;
    const QString state = home.path() + QStringLiteral("/state");
    QVERIFY(QDir().mkpath(state));
    // XDG_STATE_HOME names the user's state folder on Linux desktops; pointing it into a temporary
    // folder keeps the second place for the mark under the test's control.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    const QString users = m_fx.Path("User");
    // Both folders must be locked, or the off could be noted in the one left open. The users
    // folder and the environment are put back before QSKIP, which leaves the function.
    if (!LockFolder(users, true) || !LockFolder(state, true)) {
        LockFolder(users, false);
        qunsetenv("XDG_STATE_HOME");
        QSKIP("the folders cannot be locked here");
    }
    const QString stillOn = QStringLiteral("Tip.Automatic log-in is still on: it could not be switched off, nor noted anywhere.");
    QStringList told;
    bool writtenWhileUp = false;
    {
        // Stands before the dialog so that messages from its construction and from EndAutoLogin()
        // count too.
        CTipCapture tips;
        LoginDialog dialog;
        dialog.EndAutoLogin();
        QVERIFY(!AutoLoginOffMarked(users));
        QTimer::singleShot(0, &dialog, [&] {
            if (freed) {
                // Opens the folder of Config.ini alone; the state folder stays locked, so success
                // means the settings file itself was written.
                LockFolder(users, false);
                // Written by the box itself, with nothing done to it.
                writtenWhileUp = QTest::qWaitFor(
                    [&] {
                        // qWaitFor() keeps the event loop running, so the box's own retries go on
                        // while this polls. A new QSettings is made for each look.
                        return QSettings(config, QSettings::IniFormat).value("Login/AutoLogin").toString()
                               == QLatin1String("false");
                    },
                    StateWait::kMs);
            }
            dialog.onCancelClicked();
        });
        QCOMPARE(dialog.ExecLogin(), 0);
        told = tips.Tips();
    }
    QCOMPARE(writtenWhileUp, freed);
    LockFolder(users, false);
    LockFolder(state, false);
    qunsetenv("XDG_STATE_HOME");
    // Told when the box came up; again at the cancel while it still holds.
    QCOMPARE(told.count(stillOn), freed ? 1 : 2);
    QCOMPARE(QSettings(config, QSettings::IniFormat).value("Login/AutoLogin").toString(),
             QString::fromLatin1(freed ? "false" : "true"));
}

// A log-in whose choices cannot be written goes on, and says so once.
void tst_LoginDialog::choicesNotSavedAreTold()
{
    QVERIFY(m_fx.Write("User/Config.ini", "[Login]\nUser=bob\nRemeberPW=false\nAutoLogin=false\n"));
    const QByteArray before = m_fx.Read("User/Config.ini");
    LoginDialog dialog;
    CTipCapture tips;
    bool accepted = false;
    {
        // Another program in the middle of its own save of the file.
        QLockFile held(m_fx.Path("User/Config.ini.lock"));
        // A try with no waiting; the lock is then held over the whole attempt and freed at the end
        // of the block, before the file is read back.
        QVERIFY(held.tryLock(0));
        accepted = attempt(dialog, "bob", "bobpw", true);
    }
    QVERIFY(accepted);
    QCOMPARE(tips.Tips().count("Tip.The settings file is held by another program: the settings are not saved."), 1);
    QCOMPARE(m_fx.Read("User/Config.ini"), before);
    // Nothing of the choices waits anywhere to be written later.
    CIniSettings after(m_fx.Path("User/Config.ini"));
    QCOMPARE(after.value("Login/RemeberPW").toString(), QStringLiteral("false"));
    QVERIFY(!after.contains("Login/PW"));
}

void tst_LoginDialog::wrongThenRightPasswordLoadsTwiceAndStartsThreadsOnce()
{
    // One device makes the loads countable: 1 after the refused attempt shows the data was loaded,
    // and 1 again after the accepted one shows the second load replaced the first; adding to it
    // would give 2.
    QVERIFY(m_fx.Write("User/admin/data.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"4\" />\n<DeviceInfo>\n"
                       "    <Device ID=\"3\" bIp=\"0\" MAC=\"\" DevName=\"Gate\" Adress=\"127.0.0.3\" Port=\"8000\" "
                       "UserName=\"\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" "
                       "DevType=\"1\" OrgID=\"0\" />\n</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n"
                       "</OrgInfo>\n"));
    LoginDialog dialog;
    QVERIFY(!attempt(dialog, "admin", "wrong"));
    CDataManager *data = CDataManager::GetInstance();
    // Loaded before the password was compared.
    QCOMPARE(data->DeviceCount(), 1);
    QCOMPARE(data->m_userName, QString("admin"));
    // A load's sweep of the folder's modes is a thread of its own that ends when done, however long a busy machine
    // makes it: the count is of the threads that stay.
    data->WaitForOwnerOnlySweep();
    // Taken after the first load, so threads the data manager started for good are already in it
    // and the second login must add none.
    const int threads = threadCount();

    QVERIFY(attempt(dialog, "admin", "s3cret"));
    QCOMPARE(data->DeviceCount(), 1);
    QCOMPARE(threadCount(), threads); // no second save or purge thread
    // Also shows that a success does not carry over to the next attempt on the same dialog.
    QVERIFY(!attempt(dialog, "nobody", ""));
}

void tst_LoginDialog::storedPasswordForms_data()
{
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("enciphered, right") << ("UserPassword=\"" + CUserFixture::Enciphered("s3cret \xe5\xaf\x86") + "\"")
                                       << QString::fromUtf8("s3cret \xe5\xaf\x86") << true;
    QTest::newRow("enciphered, differs in case") << ("UserPassword=\"" + CUserFixture::Enciphered("s3cret") + "\"")
                                                 << "S3cret" << false;
    QTest::newRow("empty password") << QByteArray("UserPassword=\"CBEEECD000105EA6\"") << "" << true;
    // A value that cannot be deciphered does not spoil the record; it counts as no password. Empty
    // input is therefore accepted, and typing the raw text "plain" is refused in the next row.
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
    // The attribute goes in whole, so an empty one leaves the record without UserPassword at all
    // and not with an empty value.
    QVERIFY(m_fx.Write("User/admin/userinfo.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                       "UserPhone=\"\" " + attribute + " UserID=\"1\" UserType=\"1\" UserPower=\"255\" />\n"));
    LoginDialog dialog;
    QCOMPARE(attempt(dialog, "admin", typed), accepted);
}

void tst_LoginDialog::rememberedPasswordLeavesConfigWhenRememberIsOff()
{
    LoginDialog dialog;
    QVERIFY(attempt(dialog, "admin", "s3cret", true));
    {
        QSettings config(m_fx.Path("User/Config.ini"), QSettings::IniFormat);
        char plain[256] = {};
        QVERIFY(DecryptText(config.value("Login/PW").toString().toLatin1().constData(), plain, sizeof(plain)));
        QCOMPARE(QByteArray(plain), QByteArray("s3cret"));
    }
    QVERIFY(attempt(dialog, "admin", "s3cret", false));
    QSettings config(m_fx.Path("User/Config.ini"), QSettings::IniFormat);
    // The key has to be gone, not just left empty, once remember is off.
    QVERIFY(!config.contains("Login/PW"));
    QCOMPARE(config.value("Login/RemeberPW").toBool(), false);
    QCOMPARE(config.value("Login/User").toString(), QString("admin"));
}

void tst_LoginDialog::recordFromAnotherEncodingLogsIn_data()
{
    // A phone number with 分机 ("extension"): in GBK as other programs write
    // it, or the whole record in a form of "Unicode" as a text editor saves
    // it, byte-order mark first.
    QTest::addColumn<QByteArray>("head");
    // Names the encoding the whole record is converted to; empty keeps it as 8-bit text.
    QTest::addColumn<QByteArray>("wide");
    QTest::newRow("byte-order mark, undeclared") << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" ?>\n") << QByteArray();
    // The mark and the declaration both say UTF-8, but the phone number's bytes are GBK. The login
    // must not fail on that contradiction.
    QTest::newRow("byte-order mark, says UTF-8")
        << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n") << QByteArray();
    QTest::newRow("declared GB2312") << QByteArray("<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n") << QByteArray();
    QTest::newRow("no declaration") << QByteArray() << QByteArray();
    // 8-bit text naming a 16- or 32-bit encoding is read as if it named none.
    QTest::newRow("says UTF-16") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\n") << QByteArray();
    QTest::newRow("says UCS-2") << QByteArray("<?xml version=\"1.0\" encoding=\"UCS-2\" ?>\n") << QByteArray();
    const QByteArray unicode = "<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\n";
    QTest::newRow("UTF-16 LE") << unicode << QByteArray("UTF-16LE");
    QTest::newRow("UTF-16 BE") << unicode << QByteArray("UTF-16BE");
    QTest::newRow("UTF-32 LE, undeclared") << QByteArray() << QByteArray("UTF-32LE");
}

void tst_LoginDialog::recordFromAnotherEncodingLogsIn()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, wide);
    // The 8-bit rows get the two characters as four GBK bytes, B7 D6 and BB FA, which are not
    // valid UTF-8. The wide rows start from UTF-8 and are converted as a whole by WideText().
    const QByteArray extension = wide.isEmpty() ? QByteArray("\xB7\xD6\xBB\xFA") : QStringLiteral("分机").toUtf8();
    const QByteArray text = head + "<Userinfo UserName=\"admin\" PicturePath=\"\" UserPhone=\"8001 " + extension + "\" "
                            "UserPassword=\"" + CUserFixture::Enciphered("s3cret") + "\" UserID=\"1\" UserType=\"1\" "
                            "UserPower=\"255\" />\n";
    const QByteArray record = wide.isEmpty() ? text : WideText(text, wide);
    QVERIFY(m_fx.Write("User/admin/userinfo.xml", record));
    LoginDialog dialog;
    CTipCapture tips;
    QVERIFY(attempt(dialog, "admin", "s3cret"));
    QCOMPARE(tips.Tips(), QStringList());
    CDataManager *data = CDataManager::GetInstance();
    // In memory the text is UTF-8, whatever encoding the file used.
    QCOMPARE(QString::fromUtf8(data->GetCurrentUserInfo()->UserPhone), QStringLiteral("8001 分机"));
    QCOMPARE(data->GetCurrentUserInfo()->UserType, 1);
    // Logging in changes nothing: the record stays as it was.
    QCOMPARE(m_fx.Read("User/admin/userinfo.xml"), record);
}

void tst_LoginDialog::damagedUserRecordIsNamedAsSuch_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::newRow("truncated") << QByteArray("<?xml version=\"1.0\" ?>\n<Userinfo UserName=\"bob\" Pictu");
    // Well-formed XML that is not a user record counts as damaged too.
    QTest::newRow("wrong root") << QByteArray("<?xml version=\"1.0\" ?>\n<Other />\n");
    // Every tag is closed, so this is not a truncated file. A reader that calls itself once per
    // level could use up its stack at 100000 of them; a plain refusal with the damage message is
    // expected.
    QTest::newRow("nested 100000 deep") << "<Userinfo>" + QByteArray("<a>").repeated(100000)
                                               + QByteArray("</a>").repeated(100000) + "</Userinfo>";
}

void tst_LoginDialog::damagedUserRecordIsNamedAsSuch()
{
    QFETCH(QByteArray, record);
    QVERIFY(m_fx.Write("User/bob/userinfo.xml", record));
    LoginDialog dialog;
    CTipCapture tips;
    // The password is the right one, so the refusal comes from the record and must be named as
    // such, not as a password error.
    QVERIFY(!attempt(dialog, "bob", "bobpw"));
    QCOMPARE(tips.Tips(), QStringList{"Tip.The user's file is damaged and cannot be read!"});
    QCOMPARE(m_fx.Read("User/bob/userinfo.xml"), record);
}

void tst_LoginDialog::configIsWrittenOnlyWhenAChoiceChanged_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("remember"); // as ticked for the login
    QTest::addColumn<bool>("written");
    // Keys the dialog does not own and a layout QSettings would not write.
    const QByteArray same = "; kept as typed\n[Login]\nUser=admin\nRemeberPW=false\nAutoLogin=false\n[Own]\nKey = 1\n";
    // Comparing bytes catches a rewrite: QSettings would drop the comment and the spaces around
    // the equals sign in "Key = 1".
    QTest::newRow("same choices") << same << false << false;
    QTest::newRow("remember ticked") << same << true << true;
    // Same ticks, but the stored user is bob and admin logs in: a changed name is a changed
    // choice.
    QTest::newRow("another user before") << QByteArray(same).replace("User=admin", "User=bob") << false << true;
    // An unfinished section header is the damage here. With nothing to save the file is left
    // alone, neither moved aside nor replaced.
    QTest::newRow("damaged, same choices") << same + "[Tail" << false << false;
    QTest::newRow("damaged, remember ticked") << same + "[Tail" << true << true;
    // What QSettings reads without complaint is no damage.
    QTest::newRow("byte-order mark, remember ticked") << "\xEF\xBB\xBF" + same << true << true;
    QTest::newRow("'#' comment and stray line, remember ticked")
        << same + "[More]\n# noted by hand\nloose words\nA=1\n" << true << true;
    QTest::newRow("CR line ends, remember ticked") << QByteArray(same).replace('\n', '\r') << true << true;
}

void tst_LoginDialog::nonAsciiConfigKeepsItsText_data()
{
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("UTF-8") << QByteArray() << QByteArray("\n");
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF") << QByteArray("\n");
    QTest::newRow("CR line ends") << QByteArray() << QByteArray("\r");
    QTest::newRow("byte-order mark and CR LF line ends") << QByteArray("\xEF\xBB\xBF") << QByteArray("\r\n");
}

void tst_LoginDialog::nonAsciiConfigKeepsItsText()
{
    // The login reads the title and writes its choices into a Config.ini
    // with Chinese and German values; they keep their characters for every
    // reader of the next start.
    QFETCH(QByteArray, mark);
    QFETCH(QByteArray, lineEnd);
    // The literal is split before "berwachung" because a hex escape takes in all the hex digits
    // that follow: "\x9cbe" would be read as one number, too large for a char.
    const QString title = QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7 ORV3 \xc3\x9c" "berwachung");
    const QString language = QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87");
    const QStringList lines{"[Basic]", "Title=" + title, "Language=" + language, "[Login]", "User=admin",
                            "RemeberPW=false", "AutoLogin=false"};
    QVERIFY(m_fx.Write("User/Config.ini", mark + lines.join(QString::fromLatin1(lineEnd)).toUtf8() + lineEnd));
    // The file starts with RemeberPW=false. The first round changes it to true and the second back
    // to false, so both rounds write, the second onto the output of the first.
    for (bool remember : {true, false}) {
        LoginDialog dialog;
        QCOMPARE(dialog.windowTitle(), title);
        CTipCapture tips;
        QVERIFY(attempt(dialog, "admin", "s3cret", remember)); // a changed choice each time: written
        // Released inside the loop, so the second round starts from the saved file as a new run
        // does.
        CDataManager::ReleaseInstance();
        const QByteArray saved = m_fx.Read("User/Config.ini");
        // Without a UTF-8 codec QSettings can write non-ASCII characters as \x escapes, which
        // another reader of the file may not resolve; raw UTF-8 is required.
        QVERIFY2(saved.contains(title.toUtf8()) && !saved.contains("\\x"), saved.constData());
        const CIniFile config(m_fx.Path("User/Config.ini"));
        QCOMPARE(config.GetValue("Basic/Title"), title);
        QCOMPARE(config.GetValue("Basic/Language"), language);
    }
}

void tst_LoginDialog::configIsWrittenOnlyWhenAChoiceChanged()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, remember);
    QFETCH(bool, written);
    QVERIFY(m_fx.Write("User/Config.ini", config));
    LoginDialog dialog;
    CTipCapture tips;
    QVERIFY(attempt(dialog, "admin", "s3cret", remember));
    // A damaged file that had to be replaced is kept under such a name, so the number of matches
    // tells whether that happened.
    const QStringList aside = QDir(m_fx.Path("User")).entryList({"Config.ini.bad-*"}, QDir::Files);
    const bool damaged = config.endsWith("[Tail");
    if (!written) {
        QCOMPARE(m_fx.Read("User/Config.ini"), config);
        QVERIFY(aside.isEmpty());
        return;
    }
    QSettings stored(m_fx.Path("User/Config.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value("Login/User").toString(), QString("admin"));
    QCOMPARE(stored.value("Login/RemeberPW").toBool(), remember);
    // The keys of others stay, also when the file was replaced.
    QCOMPARE(stored.value("Own/Key").toString(), QString("1"));
    QCOMPARE(aside.size(), damaged ? 1 : 0);
    if (damaged) {
        // Kept byte for byte under its new name, and the user told of it.
        QCOMPARE(m_fx.Read("User/" + aside.first()), config);
        // Told from the event loop.
        WAIT_VERIFY(StoredNotices::Waiting() == 0);
        QCoreApplication::processEvents();
        QVERIFY(tips.Tips().contains("Tip.A stored file could not be read and was kept as:"));
    }
    // 0x0077 covers the group and other bits of QFileDevice::Permissions. The file may hold a
    // password, so just the owner may have access, also after it was replaced.
    QCOMPARE(QFile::permissions(m_fx.Path("User/Config.ini")) & 0x0077, QFileDevice::Permissions());
}

void tst_LoginDialog::boxCoupling_data()
{
    QTest::addColumn<bool>("save");     // as read from Config.ini
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<QString>("click"); // "" none, or the box clicked
    QTest::addColumn<bool>("saveAfter");
    QTest::addColumn<bool>("autoAfter");
    // A file can hold a pair that clicking would not give, auto without remember. It is shown as
    // it stands; the coupling acts on clicks.
    QTest::newRow("read as stored: no coupling") << false << true << "" << false << true;
    QTest::newRow("clearing remember clears auto") << true << true << "m_SaveBtn" << false << false;
    QTest::newRow("checking remember alone") << false << false << "m_SaveBtn" << true << false;
    // The rule behind the rows is that auto needs remember: ticking auto turns remember on,
    // clearing remember turns auto off, and the other two clicks touch just their own box.
    QTest::newRow("checking auto checks remember") << false << false << "m_Autobtn" << true << true;
    QTest::newRow("clearing auto alone") << true << true << "m_Autobtn" << true << false;
}

void tst_LoginDialog::boxCoupling()
{
    QFETCH(bool, save);
    QFETCH(bool, autoLogin);
    QFETCH(QString, click);
    QVERIFY(m_fx.Write("User/Config.ini", QByteArray("[Login]\nRemeberPW=") + (save ? "true" : "false")
                                              + "\nAutoLogin=" + (autoLogin ? "true" : "false") + "\n"));
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (!click.isEmpty())
        QTest::mouseClick(box(dialog, click.toLatin1().constData()), Qt::LeftButton);
    QTEST(box(dialog, "m_SaveBtn")->isChecked(), "saveAfter");
    QTEST(box(dialog, "m_Autobtn")->isChecked(), "autoAfter");
}

void tst_LoginDialog::nameValidator()
{
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QComboBox *names = dialog.findChild<QComboBox *>("m_usrCombo");
    names->lineEdit()->setFocus();
    // Events made by hand carry the text itself and go through the field's key handling, as typing
    // does. Of the eight characters the hyphen, the é and the underscore are refused, leaving
    // Ab1x2.
    for (const QString &typed : {QString("A"), QString("b"), QString("-"), QString("1"), QString::fromUtf8("\xc3\xa9"),
                                 QString("x"), QString("_"), QString("2")}) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QApplication::sendEvent(names->lineEdit(), &key);
    }
    QCOMPARE(names->currentText(), QString("Ab1x2"));
}

void tst_LoginDialog::escapeLeavesTheDialogOpen()
{
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // QDialog rejects on Escape by default, so the dialog has to take the key itself.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected)); // nothing ended it
    // Return with Cancel focused is Cancel.
    dialog.findChild<QWidget *>("m_CancelBtn")->setFocus();
    // The key goes to the dialog and not to the button, so the dialog has to find out which widget
    // has the focus.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
}

void tst_LoginDialog::dragBand_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("moves");
    QTest::newRow("y 0") << 0 << true;
    // The band is 30 pixels high, y 0 to 29; this row and the next sit on both sides of its lower
    // edge.
    QTest::newRow("y 29") << 29 << true;
    QTest::newRow("y 30") << 30 << false;
}

void tst_LoginDialog::dragBand()
{
    QFETCH(int, y);
    QFETCH(bool, moves);
    LoginDialog dialog;
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Read once the window is up, since a window manager may have placed it elsewhere than at 100,
    // 100.
    const QPoint start = dialog.pos();
    const QPoint local(5, y);
    const QPoint global = dialog.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &press);
    // No button caused the move, but the left one is listed as held, as in a real drag.
    QMouseEvent move(QEvent::MouseMove, local + QPoint(40, 25), global + QPoint(40, 25), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    QCOMPARE(dialog.pos(), moves ? start + QPoint(40, 25) : start);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &release);
    const QPoint after = dialog.pos();
    // The event still lists the left button as held, so the dialog must go by the release it got
    // and not by the event.
    QApplication::sendEvent(&dialog, &move); // no button held: no drag
    QCOMPARE(dialog.pos(), after);
}

void tst_LoginDialog::tavorLayout()
{
    QVERIFY(m_fx.Write("User/Config.ini", "[Basic]\nLanguage=English\n[UIStyle]\nOEMType=OEM_Tavor\n"));
    QVERIFY(m_fx.Picture("Resources/loginDlg_back.png", QColor(200, 0, 0), 428));
    QVERIFY(m_fx.Picture("Resources/buttons/Tavor_login.png", Qt::blue));
    // The context is a shared instance that may exist from before this Config.ini was written; a
    // new one has to be made for OEMType to take effect.
    CAppContext::ReleaseInstance();
    QCOMPARE(CAppContext::GetInstance()->GetOemType(), 2);
    {
        // The block ends the dialog before the context it was built under is replaced.
        LoginDialog dialog;
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
        // The default form's places, which the dialog holds whole; the title in its band.
        QCOMPARE(dialog.findChild<QWidget *>("widget")->geometry(), QRect(30, 40, 361, 241));
        QCOMPARE(dialog.findChild<QWidget *>("layoutWidget")->geometry(), QRect(30, 10, 301, 141));
        QCOMPARE(dialog.findChild<QWidget *>("m_OKBtn")->geometry(), QRect(80, 200, 81, 31));
        QCOMPARE(dialog.findChild<QWidget *>("m_CancelBtn")->geometry(), QRect(210, 200, 81, 31));
        for (const char *button : {"m_OKBtn", "m_CancelBtn"})
            QVERIFY(dialog.findChild<QWidget *>(button)->styleSheet().contains("Tavor_login.png"));
        QCOMPARE(dialog.findChild<QLabel *>("m_lbTitle")->text(),
                 CInitLanguage::Translate(QStringLiteral("Login.Video Surveillance System")));
        const QImage shot = dialog.grab().toImage();
        // Pixel 3, 3 lies outside the panel at 30, 40, so it shows the background picture's
        // colour.
        QCOMPARE(QColor(shot.pixel(3, 3)), QColor(200, 0, 0));
    }
    QVERIFY(m_fx.Write("User/Config.ini", "[Basic]\nLanguage=English\n"));
    // cleanup() releases the data manager but not the context, so the test itself puts a default
    // one back for those that follow.
    CAppContext::ReleaseInstance();
    CAppContext::GetInstance();
}

void tst_LoginDialog::userFolderSpelling_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("folder"); // "" none
    // On disk: admin, bob, Bob, carol (without userinfo.xml).
    QTest::newRow("exact") << "admin" << "admin";
    QTest::newRow("other case") << "ADMIN" << "admin";
    QTest::newRow("exact spelling wins") << "bob" << "bob";
    QTest::newRow("exact spelling wins, capital") << "Bob" << "Bob";
    // Both Bob and bob match when case is ignored. Upper-case B (66) sorts before lower-case b
    // (98), so Bob is taken.
    QTest::newRow("no exact: first in name order") << "BOB" << "Bob";
    // carol exists, but without userinfo.xml a folder is not a user.
    QTest::newRow("folder without a record") << "Carol" << "";
    QTest::newRow("not letters and digits") << "../admin" << "";
    QTest::newRow("empty") << "" << "";
}

void tst_LoginDialog::userFolderSpelling()
{
    QFETCH(QString, typed);
    // Bob is added beside the fixture's bob, which needs a file system that tells case apart.
    QVERIFY(m_fx.Write("User/Bob/userinfo.xml", CUserFixture::UserInfo("Bob", 0, "x")));
    QVERIFY(QDir().mkpath(m_fx.Path("User/carol")));
    QTEST(UserPassword::FindUserFolder(m_fx.Path("User"), typed), "folder");
}

QTEST_MAIN(tst_LoginDialog)
#include "tst_logindialog.moc"
