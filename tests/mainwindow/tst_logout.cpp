// The account menu's log-out and the automatic log-in, through the main window, its System page and the login box
// of the starts that follow, on a disk that fills. The administrator's password is remembered and automatic log-in
// is on, so that a start that may log in by itself does.
#include "mainwindowfixture.h"
#include "whileshown.h"

#include "core/initlanguage.h"
#include "core/languagemanage.h"
#include "core/textcrypt.h"
#include "data/settings.h"
#include "mainwindow/mainwidget.h"
#include "mainwindow/sessionsave.h"
#include "settings/systemmanagepage.h"
#include "users/logindialog.h"
#include "widgets/tipsdlg.h"
#include "../data/fillingdisk.h"
#include "../settings/lockfolder.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

QString Tr(const char *key)
{
    return CInitLanguage::Translate(QLatin1String(key));
}

QByteArray Enciphered(const QByteArray &plain)
{
    char hex[256] = {};
    EncryptText(plain.constData(), hex, sizeof hex);
    return hex;
}

QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first of the texts that a box shows.
QString Shown(QWidget *box, const QStringList &texts)
{
    for (QLabel *label : box->findChildren<QLabel *>())
        if (texts.contains(label->text()))
            return label->text();
    return QString();
}

} // namespace

class TestLogout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    }
    void cleanup();

    void cancelledLogoutChangesNothing();
    void logoutOnADiskFullUntilTheEnd_data();
    void logoutOnADiskFullUntilTheEnd();
    void logoutNotWrittenIsWrittenAtTheEnd();
    void logoutOnAReadOnlyFolderHoldsPastTheCopysCancel();
    void refusedSystemOkIsNotWrittenLater_data();
    void refusedSystemOkIsNotWrittenLater();

private:
    // The administrator's window after a login whose box remembered his password and logs in by itself.
    CMainWidget *Make();
    // The account menu's log-out through slot_ButtonClick, its question answered; the texts of its boxes, in order,
    // go to told. A confirmed log-out runs the loop that its close ends: the loop's code (-1 when not confirmed).
    int LogOut(bool confirm, QStringList *told);
    // The window's process ends, as main ends it.
    void End();
    // A start of the program: true when its login box is shown (and then cancelled), false when it logged in by
    // itself.
    bool StartShowsTheBox();
    QString GlobalConfig() const { return m_tree->Root() + QStringLiteral("/User/Config.ini"); }
    QString Global(const QString &key) const { return QSettings(GlobalConfig(), QSettings::IniFormat).value(key).toString(); }

    std::unique_ptr<CMainWindowTree> m_tree;
    CMainWidget *m_window = nullptr;
};

void TestLogout::cleanup()
{
    CSystemManagePage::SetPrompt(nullptr);
    qputenv("ORV3_TIPS_AUTOCLOSE", "1");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_STATE_HOME");
    if (m_window) {
        m_window->CloseAllWork();
        delete m_window;
        m_window = nullptr;
    }
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    // What a start's login made goes before its tree.
    CDataManager::ReleaseInstance();
    CAppContext::ReleaseInstance();
    m_tree.reset();
}

CMainWidget *TestLogout::Make()
{
    m_tree.reset(new CMainWindowTree);
    m_tree->SetLogo(QSize(400, 40));
    m_tree->SetUserConfig(QStringLiteral("[Login]\nUser=admin\nRemeberPW=true\nAutoLogin=true\nPW=")
                          + QString::fromLatin1(Enciphered("s3cret")) + QLatin1Char('\n'));
    m_tree->Login(QStringLiteral("admin"), 0, {{11, QStringLiteral("Gate"), QStringLiteral("127.0.0.1"), 1}});
    QFile record(m_tree->Root() + QStringLiteral("/User/admin/userinfo.xml"));
    if (!record.open(QIODevice::WriteOnly))
        return nullptr;
    record.write("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                 "UserPhone=\"\" UserPassword=\"" + Enciphered("s3cret") + "\" UserID=\"1\" UserType=\"1\" "
                 "UserPower=\"255\" />\n");
    record.close();
    CDataManager *dm = CDataManager::GetInstance();
    dm->SetProgramFolder(m_tree->Bin());
    // The settings block as the login loads it.
    dm->LoadConfig();
    m_window = new CMainWidget(CLanguageManage::GetInstance());
    m_window->show();
    return m_window;
}

int TestLogout::LogOut(bool confirm, QStringList *told)
{
    const QStringList texts = {Tr("Tip.Are you sure to Logout?"),
                               Tr("Tip.Automatic log-in could not be switched off in the settings file."),
                               Tr("Tip.Automatic log-in could not be switched off in the settings file, nor noted anywhere.")};
    const auto answer = [&](TipsDlg *tip) {
        const QString text = Shown(tip, texts);
        *told << text;
        if (text == texts.first() && !confirm)
            tip->onCancelClicked();
        else
            tip->onOkClicked();
    };
    QAction logout(nullptr);
    logout.setData(410);
    const auto click = [&] { WhileShown<TipsDlg>(answer, [&] { m_window->slot_ButtonClick(&logout); }); };
    qunsetenv("ORV3_TIPS_AUTOCLOSE");
    int code = -1;
    if (confirm) {
        QTimer::singleShot(0, m_window, click);
        code = qApp->exec();
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    } else {
        click();
    }
    qputenv("ORV3_TIPS_AUTOCLOSE", "1");
    return code;
}

void TestLogout::End()
{
    WritePendingAutoLoginOff();
    m_window->CloseAllWork();
    delete m_window;
    m_window = nullptr;
}

bool TestLogout::StartShowsTheBox()
{
    LoginDialog box(nullptr);
    bool shown = false;
    // Only a box that is shown runs the loop that fires this.
    QTimer::singleShot(0, &box, [&] {
        shown = box.isVisible();
        box.reject();
    });
    const int result = box.ExecLogin();
    return result == 0 && shown;
}

// The question comes before anything is written: a cancelled log-out leaves the automatic log-in as it was, on disk
// and in memory, and neither the close nor the next start finds it changed.
void TestLogout::cancelledLogoutChangesNothing()
{
    QVERIFY(Make());
    const QByteArray before = Read(GlobalConfig());
    QStringList steps;
    CMainWidget::SetShutdownRecorder([&steps](const char *step) { steps << QLatin1String(step); });

    // Through the menu.
    qunsetenv("ORV3_TIPS_AUTOCLOSE");
    QString question;
    QByteArray atQuestion;
    bool choseLogout = false;
    WhileShown<QWidget>(
        [&](QWidget *top) {
            if (auto *menu = qobject_cast<QMenu *>(top)) {
                if (!choseLogout) {
                    choseLogout = true;
                    Choose(menu, 410);
                }
            } else if (auto *tip = qobject_cast<TipsDlg *>(top)) {
                question = Shown(tip, {Tr("Tip.Are you sure to Logout?")});
                atQuestion = Read(GlobalConfig());
                tip->onCancelClicked();
            }
        },
        [&] { m_window->findChild<QToolButton *>(QStringLiteral("m_KeyMenu"))->click(); });
    qputenv("ORV3_TIPS_AUTOCLOSE", "1");
    CMainWidget::SetShutdownRecorder(nullptr);
    QVERIFY(choseLogout);
    QCOMPARE(question, Tr("Tip.Are you sure to Logout?"));
    QCOMPARE(atQuestion, before);
    QVERIFY(m_window->isVisible());
    QVERIFY(steps.isEmpty());
    QVERIFY(!m_window->EndsAutoLogin());
    QVERIFY(CDataManager::GetInstance()->m_settings.autoLogin);
    QCOMPARE(Read(GlobalConfig()), before);
    QVERIFY(!AutoLoginOffMarked(m_tree->Root() + QStringLiteral("/User")));

    End();
    QCOMPARE(Read(GlobalConfig()), before);
    QVERIFY(!StartShowsTheBox());
}

void TestLogout::logoutOnADiskFullUntilTheEnd_data()
{
    QTest::addColumn<bool>("copyLogsIn");
    QTest::newRow("the next start right after") << false;
    QTest::newRow("the log-out's copy logged in meanwhile") << true;
}

// The log-out's save of "not automatically" fails on a full disk, and every later try too, up to the end of the
// copy that the log-out starts (whose login box the user may have logged in through, the automatic log-in left
// off). Once there is room, the next start shows the login box and writes the automatic log-in off.
void TestLogout::logoutOnADiskFullUntilTheEnd()
{
    QFETCH(bool, copyLogsIn);
    QVERIFY(Make());
    const QByteArray before = Read(GlobalConfig());
    QStringList told;
    {
        // Only the global Config.ini meets the full disk.
        FillingDisk::Armed full(m_tree->Root() + QStringLiteral("/User"), 0, QStringLiteral("Config.ini"));
        QCOMPARE(LogOut(true, &told), int(CMainWidget::LogoutExitCode));
        QVERIFY(m_window->EndsAutoLogin());
        End();
        if (copyLogsIn) {
            // The copy a log-out starts ("-LoggedOut"): its box is shown, and the user logs in through it.
            LoginDialog copy(nullptr);
            copy.EndAutoLogin();
            QVERIFY(!copy.findChild<QAbstractButton *>(QStringLiteral("m_Autobtn"))->isChecked());
            copy.onOkClicked();
            QCOMPARE(copy.result(), int(QDialog::Accepted));
            // Its System page shows the automatic log-in off, and a save of its settings would write it so.
            QVERIFY(!CDataManager::GetInstance()->m_settings.autoLogin);
            // Its end.
            WritePendingAutoLoginOff();
            CDataManager::ReleaseInstance();
        }
    }
    QCOMPARE(told, (QStringList{Tr("Tip.Are you sure to Logout?"),
                                Tr("Tip.Automatic log-in could not be switched off in the settings file.")}));
    QCOMPARE(Read(GlobalConfig()), before);

    QVERIFY(StartShowsTheBox());
    QCOMPARE(Global(QStringLiteral("Login/AutoLogin")), QStringLiteral("false"));
    QVERIFY(!AutoLoginOffMarked(m_tree->Root() + QStringLiteral("/User")));
    // Remembered as before.
    QCOMPARE(Global(QStringLiteral("Login/RemeberPW")), QStringLiteral("true"));
}

// A settings folder that takes nothing during the log-out, not even the mark, nor the user's state folder where the
// mark would be kept: told so plainly. Both take files again before the window's process ends: its end writes the
// automatic log-in off.
void TestLogout::logoutNotWrittenIsWrittenAtTheEnd()
{
    QVERIFY(Make());
    const QString folder = m_tree->Root() + QStringLiteral("/User");
    QTemporaryDir home;
    const QString state = home.path() + QStringLiteral("/state");
    QVERIFY(QDir().mkpath(state));
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    if (!LockFolder(folder, true) || !LockFolder(state, true)) {
        LockFolder(folder, false);
        QSKIP("the folder cannot be locked here");
    }
    QStringList told;
    const int code = LogOut(true, &told);
    const bool marked = AutoLoginOffMarked(folder);
    QVERIFY(LockFolder(folder, false));
    QVERIFY(LockFolder(state, false));
    QCOMPARE(code, int(CMainWidget::LogoutExitCode));
    QCOMPARE(told, (QStringList{Tr("Tip.Are you sure to Logout?"),
                                Tr("Tip.Automatic log-in could not be switched off in the settings file, nor noted anywhere.")}));
    QVERIFY(!marked);
    QCOMPARE(Global(QStringLiteral("Login/AutoLogin")), QStringLiteral("true"));

    End();
    QCOMPARE(Global(QStringLiteral("Login/AutoLogin")), QStringLiteral("false"));
    QVERIFY(StartShowsTheBox());
}

// The User folder read-only from the log-out on: neither the settings file nor the mark beside it can be written.
// The mark is kept in the user's state folder (his home, writable) instead. The log-out's copy shows its box, which
// the user cancels while the folder is still read-only; once it is writable again, the next start shows the login
// box (and writes the automatic log-in off) instead of logging in by itself.
void TestLogout::logoutOnAReadOnlyFolderHoldsPastTheCopysCancel()
{
    QVERIFY(Make());
    QTemporaryDir home;
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.path() + QStringLiteral("/state")));
    const QString folder = m_tree->Root() + QStringLiteral("/User");
    const QByteArray before = Read(GlobalConfig());
    if (!LockFolder(folder, true))
        QSKIP("the folder cannot be locked here");
    QStringList told;
    const int code = LogOut(true, &told);
    End();
    // The copy the log-out starts ("-LoggedOut"): its box is shown and cancelled, the folder still read-only.
    bool shown = false;
    {
        LoginDialog copy(nullptr);
        copy.EndAutoLogin();
        QTimer::singleShot(0, &copy, [&] {
            shown = copy.isVisible();
            copy.onCancelClicked();
        });
        copy.ExecLogin();
    }
    CDataManager::ReleaseInstance();
    QVERIFY(LockFolder(folder, false));
    QCOMPARE(code, int(CMainWidget::LogoutExitCode));
    QCOMPARE(told, (QStringList{Tr("Tip.Are you sure to Logout?"),
                                Tr("Tip.Automatic log-in could not be switched off in the settings file.")}));
    QVERIFY(shown);
    QCOMPARE(Read(GlobalConfig()), before);

    QVERIFY(StartShowsTheBox());
    QCOMPARE(Global(QStringLiteral("Login/AutoLogin")), QStringLiteral("false"));
    QVERIFY(!AutoLoginOffMarked(folder));
    qunsetenv("XDG_STATE_HOME");
}

void TestLogout::refusedSystemOkIsNotWrittenLater_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("file"); // below User
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("refused"); // the value the refused OK meant to write
    QTest::newRow("a server address") << "m_leARSPAddr" << "Config.ini" << "DDNS/ServerIP" << "other.example";
    QTest::newRow("a user's alarm setting") << "m_ckbAcceptAll" << "admin/Config.ini" << "Alarm/AcceptAll" << "true";
    QTest::newRow("start with the system") << "m_ckbAutoStart" << "Config.ini" << "Login/AutoStart" << "true";
}

// A System OK that the full disk refused (the user told the settings stay as they were), then room and a log-out:
// the log-out's save writes the automatic log-in off and nothing of the refused change, nor does anything else.
void TestLogout::refusedSystemOkIsNotWrittenLater()
{
    QFETCH(QString, control);
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(QString, refused);
    QVERIFY(Make());
    const QString xdg = m_tree->Root() + QStringLiteral("/xdg");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg));
    const QString path = m_tree->Root() + QStringLiteral("/User/") + file;
    QStringList prompts;
    CSystemManagePage::SetPrompt([&prompts](const QString &text, const QString &, bool) {
        prompts << text;
        return 1;
    });
    m_window->intPageSysManage();
    auto *page = m_window->findChild<CSystemManagePage *>();
    QVERIFY(page);
    if (auto *box = page->findChild<QCheckBox *>(control)) {
        QVERIFY(!box->isChecked());
        box->setChecked(true);
    } else {
        page->findChild<QLineEdit *>(control)->setText(refused + QStringLiteral(":16000"));
    }
    {
        FillingDisk::Armed full(m_tree->Root() + QStringLiteral("/User"), 0);
        page->findChild<QAbstractButton *>(QStringLiteral("m_btnOK"))->click();
    }
    QCOMPARE(prompts, QStringList{Tr("Tip.The settings could not be saved: the disk is full.")});

    QStringList told;
    QCOMPARE(LogOut(true, &told), int(CMainWidget::LogoutExitCode));
    QCOMPARE(told, QStringList{Tr("Tip.Are you sure to Logout?")});
    QCOMPARE(Global(QStringLiteral("Login/AutoLogin")), QStringLiteral("false"));
    const QString written = QSettings(path, QSettings::IniFormat).value(key).toString();
    QVERIFY2(written != refused, qPrintable(key + QLatin1Char('=') + written));
    // Nor was the desktop told to start the program.
    QVERIFY(QDir(xdg + QStringLiteral("/autostart")).isEmpty());
}

QTEST_MAIN(TestLogout)
#include "tst_logout.moc"
