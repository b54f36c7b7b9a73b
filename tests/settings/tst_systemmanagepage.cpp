#include "autostart.h"
#include "lockfolder.h"
#include "core/appcontext.h"
#include "core/inifile.h"
#include "core/initlanguage.h"
#include "core/textcrypt.h"
#include "data/configfile.h"
#include "data/datamanager.h"
#include "data/storedfile.h"
#include "diskspace.h"
#include "hub/ddnssettings.h"
#include "settings/systemmanagepage.h"
#include "users/logindialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QScrollBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QScopeGuard>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

// Run folder: <tmp>/bin (program), <tmp>/User (global Config.ini),
// <tmp>/Language (two language files), <tmp>/u (the user's Config.ini).
class TstSystemManagePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void absentAndOutOfRangeValues_data();
    void absentAndOutOfRangeValues();
    void unchangedOkAsksNothing_data();
    void unchangedOkAsksNothing();
    void restartPrompt_data();
    void restartPrompt();
    void declinedChangesAtTheNextOk();
    void backupQuestion_data();
    void backupQuestion();
    void folderChooser();
    void clockCheckOffKeepsWeekdays();
    void checkTimeTakesTypedDigits_data();
    void checkTimeTakesTypedDigits();
    void wheelScrollsThePage_data();
    void wheelScrollsThePage();
    void driveDisplay();
    void changeAndRestartSaveNothing();
    void passwordsStayPrivate();
    void failedSaveAsksNothingElse();
    void unreadableSettingsAreSetAsideOrReported();
    void unusableAddressIsRefused_data();
    void unusableAddressIsRefused();
    void skippedLinesAreNoSaveFailure_data();
    void skippedLinesAreNoSaveFailure();
    void damagedSinceTheLoadNamesWhatBlocksTheSave_data();
    void damagedSinceTheLoadNamesWhatBlocksTheSave();
    void damagedLoginSectionKeepsTheAdministrator_data();
    void damagedLoginSectionKeepsTheAdministrator();
    void nonAsciiSettingsThroughLoginOkAndNextStart_data();
    void nonAsciiSettingsThroughLoginOkAndNextStart();

private:
    void writeConfig(const QString &file, const QMap<QString, QVariant> &values);
    void load();
    template <typename T> T *child(const char *name) { return m_page->findChild<T *>(QString::fromLatin1(name)); }
    void press(const char *button) { child<QAbstractButton>(button)->click(); }
    QString userValue(const QString &key) { return QSettings(m_dir->path() + "/u/Config.ini", QSettings::IniFormat).value(key).toString(); }
    QString globalValue(const QString &key) { return QSettings(m_dir->path() + "/User/Config.ini", QSettings::IniFormat).value(key).toString(); }

    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<CSystemManagePage> m_page;
    QStringList m_prompts;
    QList<int> m_answers; // taken from the front; OK when empty
    QList<bool> m_restarts;
};

static QStringList *s_debug = nullptr;
static void CaptureDebug(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (s_debug)
        s_debug->append(text);
}

void TstSystemManagePage::initTestCase()
{
    CSystemManagePage::SetPrompt([this](const QString &text, const QString &title, bool) {
        m_prompts << title + "|" + text;
        return m_answers.isEmpty() ? 1 : m_answers.takeFirst();
    });
    CSystemManagePage::SetRestarter([this](bool ask) { m_restarts << ask; });
}

void TstSystemManagePage::init()
{
    m_dir.reset(new QTemporaryDir);
    const QString root = m_dir->path();
    for (const char *folder : {"bin", "User", "Language", "u"})
        QDir(root).mkpath(folder);
    for (const char *name : {"English", "Deutsch"}) {
        QFile file(root + "/Language/" + name + ".ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Info]\nLanguage=") + name + "\nAuthor=t\n[String]\n");
    }
    QVERIFY(CInitLanguage::GetInstance()->ScanLanguages(root + "/bin"));
    QCOMPARE(CInitLanguage::GetInstance()->Languages().size(), 2);
    qputenv("XDG_CONFIG_HOME", (root + "/xdg").toUtf8());
    platform::SetDiskSpaceQuery([](const QString &) {
        platform::DiskSpace space;
        space.ok = true;
        space.totalBytes = quint64(2000) << 30;
        return space;
    });
    CDataManager *data = CDataManager::GetInstance();
    data->SetProgramFolder(root + "/bin");
    data->m_userFolder = root + "/u";
    // A settled fixture: every value in range, so an OK changes nothing.
    writeConfig("User", {{"Basic/Language", "English"}, {"DDNS/ServerIP", "ddns.example"}, {"DDNS/ServerPort", 15000},
                         {"DDNS/LoginName", "acct"}, {"DDNS/LoginPwd", "ddns-secret"}, {"vveye/ServerIP", "nat.example"},
                         {"vveye/ServerPort", 8000}, {"vveye/LoginPwd", "p2p-secret"}});
    writeConfig("u", {{"Storage/MiniLimitSpace", 2048}, {"Storage/HandlePackInterval", 10},
                      {"Storage/TimePackInterval", 20}, {"Alarm/WindowsCount", 4}, {"Others/AlarmLogSaveTime", 30},
                      {"Others/SystemLogSaveTime", 30}, {"Storage/HandleRecordPath", "/rec"},
                      {"Storage/BackupRecordPath", "/backup"}, {"Time/isCheck", 0x10b}, {"Time/CheckTime", "03:04:00"}});
    m_prompts.clear();
    m_answers.clear();
    m_restarts.clear();
}

void TstSystemManagePage::cleanup()
{
    m_page.reset();
    platform::SetDiskSpaceQuery(nullptr);
    CSystemManagePage::SetDirectoryChooser(nullptr);
}

void TstSystemManagePage::writeConfig(const QString &folder, const QMap<QString, QVariant> &values)
{
    QSettings ini(m_dir->path() + "/" + folder + "/Config.ini", QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        ini.setValue(it.key(), it.value());
}

void TstSystemManagePage::load()
{
    CDataManager::GetInstance()->m_settings = SettingsBlock();
    CDataManager::GetInstance()->LoadConfig();
    m_page.reset(new CSystemManagePage);
    m_page->show();
}

void TstSystemManagePage::absentAndOutOfRangeValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored"); // invalid: key removed
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<bool>("backupQuestion");
    QTest::newRow("absent manual pack interval") << "Storage/HandlePackInterval" << QVariant() << "m_spbHandPackInterval" << 5 << "5" << false;
    QTest::newRow("absent timed pack interval") << "Storage/TimePackInterval" << QVariant() << "m_spTimePackInterval" << 5 << "5" << true;
    QTest::newRow("absent pop-up count") << "Alarm/WindowsCount" << QVariant() << "m_spbDlgWndCount" << 1 << "1" << false;
    QTest::newRow("retention 400") << "Others/AlarmLogSaveTime" << QVariant(400) << "m_spbAlarmLogSV" << 365 << "365" << false;
    QTest::newRow("limit 1 MB") << "Storage/MiniLimitSpace" << QVariant(1) << "m_spbMiniLimitSpace" << 1 << "1024" << true;
    QTest::newRow("limit 3000 MB") << "Storage/MiniLimitSpace" << QVariant(3000) << "m_spbMiniLimitSpace" << 2 << "2048" << true;
}

void TstSystemManagePage::absentAndOutOfRangeValues()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, control);
    QFETCH(int, shown);
    QFETCH(QString, saved);
    QFETCH(bool, backupQuestion);
    {
        QSettings ini(m_dir->path() + "/u/Config.ini", QSettings::IniFormat);
        if (stored.isValid())
            ini.setValue(key, stored);
        else
            ini.remove(key);
    }
    load();
    QCOMPARE(child<QSpinBox>(control.toLatin1())->value(), shown);
    press("m_btnOK");
    QCOMPARE(userValue(key), saved);
    QCOMPARE(m_prompts.size(), backupQuestion ? 1 : 0);
    if (backupQuestion)
        QVERIFY(m_prompts.first().contains("Tip.If you change the time backup configure"));
}

void TstSystemManagePage::unchangedOkAsksNothing_data()
{
    QTest::addColumn<bool>("autoStart");
    QTest::newRow("start with the session") << true;
    QTest::newRow("no autostart") << false;
}

void TstSystemManagePage::unchangedOkAsksNothing()
{
    QFETCH(bool, autoStart);
    writeConfig("User", {{"Login/AutoStart", autoStart}, {"Storyage/Capture", 1}});
    writeConfig("u", {{"Storage/PicBMP", 1}});
    // A stale entry goes when the box is off; an absent one comes when on.
    if (!autoStart)
        QVERIFY(platform::SetAutostart("/old"));
    QFile::setPermissions(m_dir->path() + "/User/Config.ini", QFileDevice::Permissions(0x6644));
    load();
    QCOMPARE(child<QCheckBox>("m_ckbAutoStart")->isChecked(), autoStart);
    QSettings(m_dir->path() + "/u/Config.ini", QSettings::IniFormat).remove("Basic/RecoverPreview");
    QSettings(m_dir->path() + "/User/Config.ini", QSettings::IniFormat).remove("Login/AutoLogin");
    press("m_btnOK");
    QVERIFY2(m_prompts.isEmpty(), qPrintable(m_prompts.join("; ")));
    QVERIFY(m_restarts.isEmpty());
    // Both files rewritten: keys removed behind the page's back are back.
    QCOMPARE(userValue("Basic/RecoverPreview"), QString("false"));
    QCOMPARE(globalValue("Login/AutoLogin"), QString("false"));
    QCOMPARE(globalValue("Storyage/Capture"), QString("1"));
    QCOMPARE(userValue("Storage/PicBMP"), QString("1"));
    QCOMPARE(platform::AutostartExists(), autoStart);
    if (autoStart) {
        QFile entry(platform::AutostartEntryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\""));
    }
    for (const char *folder : {"/User/Config.ini", "/u/Config.ini"})
        QCOMPARE(QFile::permissions(m_dir->path() + folder) & 0x0077, QFileDevice::Permissions());
}

void TstSystemManagePage::restartPrompt_data()
{
    QTest::addColumn<bool>("language");
    QTest::addColumn<bool>("arsp");
    QTest::addColumn<QString>("lines");
    QTest::newRow("language and ARSP") << true << true << "\n  1.Tip.Change language.\n 2.Tip.Change ARSP server address.";
    QTest::newRow("ARSP alone") << false << true << "\n 1.Tip.Change ARSP server address.";
    QTest::newRow("language alone") << true << false << "\n  1.Tip.Change language.";
}

void TstSystemManagePage::restartPrompt()
{
    QFETCH(bool, language);
    QFETCH(bool, arsp);
    QFETCH(QString, lines);
    load();
    if (language)
        child<QComboBox>("m_cmblanguage")->setCurrentIndex(child<QComboBox>("m_cmblanguage")->findData("Deutsch"));
    if (arsp) {
        press("m_btnChange");
        QVERIFY(!child<QLineEdit>("m_leARSPAddr")->isReadOnly());
        child<QLineEdit>("m_leARSPAddr")->setText("other.example:16000");
    }
    press("m_btnOK");
    QCOMPARE(m_prompts.size(), 1);
    QCOMPARE(m_prompts.first(), "System.Prompt|Tip.The following change will be in effect after restart application:"
                                    + lines + "\nTip.Do you want to restart the application?");
    QCOMPARE(m_restarts, QList<bool>{false});
    QCOMPARE(globalValue("Basic/Language"), QString(language ? "Deutsch" : "English"));
    if (arsp) {
        QCOMPARE(globalValue("DDNS/ServerIP"), QString("other.example"));
        QCOMPARE(globalValue("DDNS/ServerPort"), QString("16000"));
    }
}

void TstSystemManagePage::declinedChangesAtTheNextOk()
{
    load();
    QComboBox *languages = child<QComboBox>("m_cmblanguage");
    // Chosen and chosen back: no change.
    languages->setCurrentIndex(languages->findData("Deutsch"));
    languages->setCurrentIndex(languages->findData("English"));
    press("m_btnOK");
    QVERIFY(m_prompts.isEmpty());

    languages->setCurrentIndex(languages->findData("Deutsch"));
    press("m_btnChange");
    child<QLineEdit>("m_leARSPAddr")->setText("other.example:16000");
    m_answers << 0;
    press("m_btnOK");
    QCOMPARE(m_prompts.size(), 1);
    QVERIFY(m_restarts.isEmpty());
    // The ARSP change stays pending until the program restarts; the language one is saved and done.
    m_prompts.clear();
    press("m_btnOK");
    QCOMPARE(m_prompts.size(), 1);
    QVERIFY(m_prompts.first().contains("\n 1.Tip.Change ARSP server address.\n"));
    QVERIFY(!m_prompts.first().contains("language"));
    QCOMPARE(m_restarts, QList<bool>{false});
}

void TstSystemManagePage::backupQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("emitted");
    QTest::newRow("OK restarts the backup program") << 1 << 1;
    QTest::newRow("Cancel sends nothing") << 0 << 0;
}

void TstSystemManagePage::backupQuestion()
{
    QFETCH(int, answer);
    QFETCH(int, emitted);
    load();
    QSignalSpy spy(m_page.data(), &CSystemManagePage::sig_sendBackProgressInfo);
    child<QRadioButton>("m_radioavi")->setChecked(true);
    m_answers << answer;
    press("m_btnOK");
    QCOMPARE(m_prompts.size(), 1);
    QCOMPARE(m_prompts.first(), QString("System.Prompt|Tip.If you change the time backup configure,you need to restart the backup progress?"));
    QCOMPARE(spy.count(), emitted);
    if (emitted)
        QCOMPARE(spy.first().first().toInt(), 4);
    QCOMPARE(globalValue("Storyage/RecordType"), QString("1"));
}

void TstSystemManagePage::folderChooser()
{
    QString answer = "C:\\x\\y";
    QString title;
    CSystemManagePage::SetDirectoryChooser([&](QWidget *, const QString &t, const QString &) {
        title = t;
        return answer;
    });
    load();
    press("m_btnPicturePreview");
    QCOMPARE(title, QString("Preview Directory"));
    QCOMPARE(child<QLineEdit>("m_lePicturePath")->text(), QString("C:/x/y"));
    answer.clear();
    press("m_btnRomotePreview");
    const QString remote = child<QLineEdit>("m_leRemoteRdPath")->text();
    QCOMPARE(remote, m_dir->path() + "/u/DeviceRecord");
    press("m_btnOK");
    QCOMPARE(userValue("Storage/PicturePath"), QString("C:/x/y"));
    QCOMPARE(userValue("Storage/RemoteRecordPath"), remote);
}

void TstSystemManagePage::clockCheckOffKeepsWeekdays()
{
    load(); // 0x10b: on, Monday, Wednesday, and a higher bit
    QVERIFY(child<QCheckBox>("m_ckbCheckTime")->isChecked());
    QVERIFY(child<QToolButton>("m_btnMonday")->isEnabled());
    child<QCheckBox>("m_ckbCheckTime")->click();
    QVERIFY(!child<QToolButton>("m_btnMonday")->isEnabled());
    QVERIFY(!child<QWidget>("m_teTime")->isEnabled());
    press("m_btnOK");
    QCOMPARE(userValue("Time/isCheck").toUInt(), 0x10au);
    QCOMPARE(userValue("Time/CheckTime"), QString("03:04:00"));
    load();
    child<QCheckBox>("m_ckbCheckTime")->click();
    QVERIFY(child<QToolButton>("m_btnMonday")->isChecked());
    QVERIFY(child<QToolButton>("m_btnWednesday")->isChecked());
    QVERIFY(!child<QToolButton>("m_btnTuesday")->isChecked());
}

void TstSystemManagePage::checkTimeTakesTypedDigits_data()
{
    QTest::addColumn<bool>("atEnd"); // clicked at the text's end rather than its start
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QTime>("expected");
    QTest::newRow("hours") << false << "07" << QTime(7, 4);
    QTest::newRow("one digit") << false << "9" << QTime(9, 4);
    QTest::newRow("minutes") << true << "45" << QTime(3, 45);
}

void TstSystemManagePage::checkTimeTakesTypedDigits()
{
    // Clicked into (no section selected), the check time takes the digits typed, as after Tab.
    QFETCH(bool, atEnd);
    QFETCH(QString, typed);
    QFETCH(QTime, expected);
    load(); // check on at 03:04
    auto *edit = child<QTimeEdit>("m_teTime");
    QVERIFY(edit->isEnabled());
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.data()));
    QLineEdit *text = edit->findChild<QLineEdit *>();
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(atEnd ? text->width() - 2 : 2, text->height() / 2));
    QVERIFY(!text->hasSelectedText());
    QTest::keyClicks(edit, typed);
    edit->clearFocus();
    QCOMPARE(edit->time(), expected);
}

void TstSystemManagePage::wheelScrollsThePage_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("focused");
    QTest::newRow("spin box") << "m_spbMiniLimitSpace" << false;
    QTest::newRow("combo box") << "m_cmblanguage" << false;
    QTest::newRow("spin box with the focus") << "m_spbMiniLimitSpace" << true;
    QTest::newRow("combo box with the focus") << "m_cmblanguage" << true;
}

void TstSystemManagePage::wheelScrollsThePage()
{
    // The wheel over a value box scrolls the page; only a box that has the focus takes it as a value change.
    QFETCH(QString, box);
    QFETCH(bool, focused);
    load();
    m_page->resize(700, 300);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.data()));
    auto *area = m_page->findChild<QScrollArea *>();
    QVERIFY(area && area->verticalScrollBar()->maximum() > 0);
    QWidget *target = m_page->findChild<QWidget *>(box);
    QVERIFY(target);
    area->ensureWidgetVisible(target);
    const int scrolled = area->verticalScrollBar()->value();
    auto value = [target] {
        if (auto *spin = qobject_cast<QSpinBox *>(target))
            return spin->value();
        return qobject_cast<QComboBox *>(target)->currentIndex();
    };
    const int before = value();
    if (focused) {
        QApplication::setActiveWindow(m_page.data());
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
    }
    // A wheel turn as the window system gives it: only such a one goes on to the parents a box leaves it to.
    auto turn = [target](int dy) {
        const QPoint at = target->rect().center();
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(target, &wheel);
    };
    QScrollBar *bar = area->verticalScrollBar();
    if (focused) {
        // Whichever way the box's range leaves room.
        turn(-120);
        if (value() == before)
            turn(120);
        QVERIFY2(value() != before, "the focused box kept its value");
        QCOMPARE(bar->value(), scrolled);
    } else {
        // Whichever way the page leaves room.
        const bool down = scrolled < bar->maximum();
        turn(down ? -120 : 120);
        QCOMPARE(value(), before);
        QVERIFY2(down ? bar->value() > scrolled : bar->value() < scrolled, "the page did not scroll");
    }
}

void TstSystemManagePage::driveDisplay()
{
    QStringList asked;
    platform::SetDiskSpaceQuery([&asked](const QString &path) {
        asked << path;
        platform::DiskSpace space;
        space.ok = !path.startsWith("/bad");
        space.totalBytes = quint64(500) << 30;
        return space;
    });
    writeConfig("u", {{"Storage/MiniLimitSpace", 800 * 1024}, {"Storage/HandleRecordPath", "/rec/Ä"}});
    load();
    QVERIFY(asked.contains(QString::fromUtf8("/rec/Ä")));
    QSpinBox *limit = child<QSpinBox>("m_spbMiniLimitSpace");
    QCOMPARE(limit->maximum(), 500);
    QCOMPARE(limit->value(), 500);
    QCOMPARE(child<QLabel>("m_lbTotalSpace")->text(), QString("(Sys.Total:500GB)"));
    child<QLineEdit>("m_leHandleRdPath")->setText("/bad/disk");
    QCOMPARE(child<QLabel>("m_lbTotalSpace")->text(), QString("Sys.No such disk or Directory"));
    QCOMPARE(limit->maximum(), 500);
}

void TstSystemManagePage::changeAndRestartSaveNothing()
{
    load();
    const QByteArray before = [this] { QFile f(m_dir->path() + "/User/Config.ini"); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    QPushButton *change = child<QPushButton>("m_btnChange");
    press("m_btnChange");
    QCOMPARE(change->text(), QString("Sys.OK"));
    child<QLineEdit>("m_leARSPAddr")->setText("x.example:1");
    press("m_btnChange");
    QCOMPARE(change->text(), QString("Sys.Change"));
    QVERIFY(child<QLineEdit>("m_leARSPAddr")->isReadOnly());
    press("m_btnRestart");
    QCOMPARE(m_restarts, QList<bool>{true});
    // Without the main window's restart the page asks itself; Cancel keeps the program.
    CSystemManagePage::SetRestarter(nullptr);
    m_answers << 0;
    press("m_btnRestart");
    CSystemManagePage::SetRestarter([this](bool ask) { m_restarts << ask; });
    QCOMPARE(m_prompts, QStringList{"System.Prompt|Tip.Are you sure to Shutdown?"});
    QFile f(m_dir->path() + "/User/Config.ini");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TstSystemManagePage::passwordsStayPrivate()
{
    QStringList debug;
    s_debug = &debug;
    const QtMessageHandler old = qInstallMessageHandler(CaptureDebug);
    load();
    QLineEdit *key = child<QLineEdit>("m_leVVP2Pkey");
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QVERIFY(key->isHidden());
    QCOMPARE(key->text(), QString("p2p-secret"));
    child<QComboBox>("m_cmblanguage")->setCurrentIndex(child<QComboBox>("m_cmblanguage")->findData("Deutsch"));
    child<QRadioButton>("m_radioavi")->setChecked(true);
    press("m_btnOK");
    qInstallMessageHandler(old);
    s_debug = nullptr;
    QCOMPARE(m_prompts.size(), 2);
    QCOMPARE(globalValue("DDNS/LoginPwd"), QString("ddns-secret"));
    QCOMPARE(globalValue("DDNS/LoginName"), QString("acct"));
    QCOMPARE(globalValue("vveye/LoginPwd"), QString("p2p-secret"));
    const QString seen = m_prompts.join("\n") + debug.join("\n");
    QVERIFY(!seen.contains("ddns-secret"));
    QVERIFY(!seen.contains("p2p-secret"));
}

void TstSystemManagePage::failedSaveAsksNothingElse()
{
    load();
    QSignalSpy spy(m_page.data(), &CSystemManagePage::sig_sendBackProgressInfo);
    child<QComboBox>("m_cmblanguage")->setCurrentIndex(child<QComboBox>("m_cmblanguage")->findData("Deutsch"));
    child<QRadioButton>("m_radioavi")->setChecked(true);
    // A user folder below a plain file cannot be made, so the write fails.
    QFile blocker(m_dir->path() + "/plain");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CDataManager::GetInstance()->m_userFolder = m_dir->path() + "/plain/u";
    press("m_btnOK");
    QCOMPARE(m_prompts, QStringList{"System.Prompt|Tip.The settings could not be saved."});
    QVERIFY(m_restarts.isEmpty());
    QCOMPARE(spy.count(), 0);
}

void TstSystemManagePage::unreadableSettingsAreSetAsideOrReported()
{
    const QString file = m_dir->path() + "/u/Config.ini";
    const QByteArray damaged = "[Storage\nMiniLimitSpace=2048\n";
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
    }
    QStringList told;
    const StoredFileNotice shown = SetStoredFileNotice([&told](const std::string &path, const std::string &aside) {
        told << QString::fromStdString(path) << QString::fromStdString(aside);
    });
    load();
    QVERIFY(CDataManager::GetInstance()->IsConfigUnreadable());

    // Where the file can be neither kept nor replaced, the folder that
    // takes no new name is what the user hears of (the file itself reads),
    // and the file stays as it is.
    if (!LockFolder(m_dir->path() + "/u", true)) {
        SetStoredFileNotice(shown);
        QSKIP("the folder cannot be locked here");
    }
    press("m_btnOK");
    QVERIFY(LockFolder(m_dir->path() + "/u", false));
    QCOMPARE(m_prompts, QStringList{"System.Prompt|Tip.The settings could not be saved."});
    QCOMPARE(QFile(file).size(), qint64(damaged.size()));
    QVERIFY(told.isEmpty());

    // Once it can be moved, the next OK keeps it aside and writes a new one.
    m_prompts.clear();
    press("m_btnOK");
    SetStoredFileNotice(shown);
    QVERIFY2(m_prompts.isEmpty(), qPrintable(m_prompts.join("; ")));
    QCOMPARE(told.size(), 2);
    QCOMPARE(told.first(), file);
    QFile aside(told.last());
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), damaged);
    QVERIFY(IniFileReads(file));
    QVERIFY(!CDataManager::GetInstance()->IsConfigUnreadable());
}

void TstSystemManagePage::unusableAddressIsRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("no colon") << "other.example";
    QTest::newRow("no server") << ":16000";
    QTest::newRow("no port") << "other.example:";
    QTest::newRow("port 0") << "other.example:0";
    QTest::newRow("port 65536") << "other.example:65536";
    QTest::newRow("port not a number") << "other.example:x1";
}

void TstSystemManagePage::unusableAddressIsRefused()
{
    QFETCH(QString, address);
    load();
    const QString userBefore = userValue("Storage/HandlePackInterval");
    child<QSpinBox>("m_spbHandPackInterval")->setValue(50);
    press("m_btnChange");
    child<QLineEdit>("m_leARSPAddr")->setText(address);
    press("m_btnOK");
    QCOMPARE(m_prompts.size(), 1);
    QVERIFY(m_prompts.first().contains("Tip.The server address must be host:port"));
    QVERIFY(m_restarts.isEmpty());
    QCOMPARE(globalValue("DDNS/ServerIP"), QString("ddns.example"));
    QCOMPARE(userValue("Storage/HandlePackInterval"), userBefore);
    QCOMPARE(CDataManager::GetInstance()->m_settings.manualPackInterval, 10);
    QCOMPARE(CDataManager::GetInstance()->m_settings.ddnsPort, 15000);
    // Mended, the same OK goes through.
    child<QLineEdit>("m_leARSPAddr")->setText("other.example:65535");
    m_prompts.clear();
    press("m_btnOK");
    QCOMPARE(globalValue("DDNS/ServerPort"), QString("65535"));
    QCOMPARE(userValue("Storage/HandlePackInterval"), QString("50"));
}

void TstSystemManagePage::skippedLinesAreNoSaveFailure_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("user file, '#' comment") << "u" << QByteArray("# kept by hand\n");
    QTest::newRow("global file, '#' comment") << "User" << QByteArray("# kept by hand\n");
    QTest::newRow("user file, stray line") << "u" << QByteArray("kept by hand\n");
}

void TstSystemManagePage::skippedLinesAreNoSaveFailure()
{
    // Lines QSettings skips leave the file a format error, though the
    // save went through: OK says nothing, and the change is in the file.
    QFETCH(QString, folder);
    QFETCH(QByteArray, line);
    const QString file = m_dir->path() + "/" + folder + "/Config.ini";
    QFile f(file);
    QVERIFY(f.open(QIODevice::Append));
    // In a section of its own, which loading the settings does not read:
    // QSettings meets the line first when it writes the file.
    f.write("[Notes]\n" + line);
    f.close();
    load();
    child<QCheckBox>("m_ckbAcceptAll")->setChecked(true);
    press("m_btnOK");
    QVERIFY2(m_prompts.isEmpty(), qPrintable(m_prompts.join("; ")));
    QCOMPARE(userValue("Alarm/AcceptAll"), QStringLiteral("true"));
    QVERIFY(QDir(m_dir->path() + "/" + folder).entryList({"Config.ini.bad-*"}).isEmpty());
}

void TstSystemManagePage::damagedSinceTheLoadNamesWhatBlocksTheSave_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("the folder takes no new name") << "folder" << "Tip.The settings could not be saved.";
    QTest::newRow("the disk takes only part of a file") << "disk" << "Tip.The settings could not be saved: the disk is full.";
}

void TstSystemManagePage::damagedSinceTheLoadNamesWhatBlocksTheSave()
{
    // Damaged after the settings were loaded, and its replacement cannot be
    // written: the file stays, and OK names what stood in the way, not the
    // file, which reads.
    QFETCH(QString, block);
    QFETCH(QString, prompt);
    load();
    const QString file = m_dir->path() + "/u/Config.ini";
    const QByteArray damaged = "[Storage\nMiniLimitSpace=2048\n";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(damaged);
    f.close();
    if (block == "folder") {
        if (!LockFolder(m_dir->path() + "/u", true))
            QSKIP("the folder cannot be locked here");
        press("m_btnOK");
        QVERIFY(LockFolder(m_dir->path() + "/u", false));
    } else {
        // Only around the save, so that nothing else of the process meets
        // the limit.
        struct rlimit before;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        struct rlimit small = before;
        small.rlim_cur = 200;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        press("m_btnOK");
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
    }
    QCOMPARE(m_prompts, QStringList{"System.Prompt|" + prompt});
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), damaged);
}

void TstSystemManagePage::damagedLoginSectionKeepsTheAdministrator_data()
{
    QTest::addColumn<bool>("remember"); // a changed choice: the login writes the file first
    QTest::newRow("set aside by System OK") << false;
    QTest::newRow("set aside by the login") << true;
}

void TstSystemManagePage::damagedLoginSectionKeepsTheAdministrator()
{
    QFETCH(bool, remember);
    const QString root = m_dir->path();
    const QString global = root + "/User/Config.ini";
    qputenv("ORV3_TIPS_AUTOCLOSE", "1");
    CAppContext::SetProgramFolder(root + "/bin");
    // The administrator's password was stored with the site's own key.
    const QByteArray key = QByteArray::fromHex("0123456789abcdeffedcba9876543210");
    SetTextKey(key);
    char hex[256] = {};
    QVERIFY(EncryptText("s3cret", hex, sizeof hex));
    SetTextKey(QByteArray());
    auto writeFile = [](const QString &path, const QByteArray &text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    };
    QVERIFY(writeFile(root + "/User/admin/userinfo.xml",
                      QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" "
                                 "PicturePath=\"\" UserPhone=\"\" UserPassword=\"")
                          + QByteArray(hex) + "\" UserID=\"1\" UserType=\"1\" UserPower=\"255\" />\n"));
    QVERIFY(writeFile(root + "/User/admin/data.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n"));
    const QByteArray damaged = "[Basic]\nTitle=Depot\nLanguage=English\n[Security]\nTextKey=" + key.toHex()
                               + "\n[UIStyle]\nOEMType=OEM_Default\n[Backup]\nPort=47123\n[DeviceDefaults]\n"
                                 "Password4=site-password\n[DDNS]\nServerIP=ddns.example\nServerPort=15000\n"
                                 "[Site]\nOwner=depot 7\n[Login\nUser=admin\nRemeberPW=false\nAutoLogin=false\n";
    QVERIFY(writeFile(global, damaged));
    // What QSettings reads of a file, from a copy under a name it has not seen.
    auto view = [root](const QString &path) {
        static int copies = 0;
        const QString copy = root + QStringLiteral("/view%1.ini").arg(++copies);
        QFile::copy(path, copy);
        QMap<QString, QString> values;
        const QSettings ini(copy, QSettings::IniFormat);
        for (const QString &k : ini.allKeys())
            values.insert(k, ini.value(k).toString());
        return values;
    };
    const QMap<QString, QString> readable = view(global);
    QStringList told;
    const StoredFileNotice shown = SetStoredFileNotice([&told](const std::string &path, const std::string &aside) {
        told << QString::fromStdString(path) << QString::fromStdString(aside);
    });
    // A start: the key from the file, then the login with the typed password.
    auto startAndLogIn = [&] {
        SetTextKey(QByteArray());
        LoadTextKeySetting(global);
        LoginDialog login(nullptr);
        login.findChild<QComboBox *>("m_usrCombo")->setEditText("admin");
        login.findChild<QLineEdit *>("m_PswEdit")->setText("s3cret");
        login.findChild<QAbstractButton *>("m_SaveBtn")->setChecked(remember);
        login.onOkClicked();
        return login.result() == QDialog::Accepted;
    };
    QVERIFY(startAndLogIn());
    load();
    press("m_btnOK");
    // (A user without a Config.ini of his own is asked about the backup.)
    QVERIFY2(!m_prompts.join("; ").contains("could not"), qPrintable(m_prompts.join("; ")));
    m_page.reset();

    // The next start logs the administrator in with his password.
    const bool loggedInAgain = startAndLogIn();
    SetStoredFileNotice(shown);
    SetTextKey(QByteArray());
    CAppContext::SetProgramFolder(QString());
    CDataManager::ReleaseInstance();
    QVERIFY(loggedInAgain);

    QCOMPARE(told.size(), 2);
    QCOMPARE(told.first(), global);
    QFile aside(told.last());
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), damaged);
    const QMap<QString, QString> now = view(global);
    for (auto it = readable.begin(); it != readable.end(); ++it) {
        QVERIFY2(now.contains(it.key()), qPrintable(it.key()));
        if (!it.key().startsWith("Login/"))
            QCOMPARE(now.value(it.key()), it.value());
    }
}

void TstSystemManagePage::nonAsciiSettingsThroughLoginOkAndNextStart_data()
{
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QByteArray>("encoding"); // the original's, as it is told; UTF-8 is kept as it is
    QTest::addColumn<bool>("remembered"); // the start logs in by itself; System -> OK writes first
    QTest::addColumn<QByteArray>("tempFolder"); // TMPDIR; empty: as it is
    QTest::addColumn<QString>("titleTail"); // after the title, as written
    QTest::addColumn<QString>("strayLine"); // a line after the title's
    const QByteArray utf8("UTF-8");
    const QByteArray asIs;
    QTest::newRow("UTF-8") << QByteArray() << QByteArray("\n") << utf8 << false << asIs << QString() << QString();
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF") << QByteArray("\n") << utf8 << false << asIs << QString() << QString();
    QTest::newRow("CR line ends") << QByteArray() << QByteArray("\r") << utf8 << false << asIs << QString() << QString();
    QTest::newRow("byte-order mark and CR line ends") << QByteArray("\xEF\xBB\xBF") << QByteArray("\r") << utf8 << false << asIs << QString() << QString();
    // UTF-8 but for one value another tool wrote in the code page (CP936).
    QTest::newRow("UTF-8 with a value in the code page") << QByteArray() << QByteArray("\r\n") << QByteArray("CP936") << false << asIs << QString() << QString();
    QTest::newRow("UTF-8 with a value in the code page, logs in by itself")
        << QByteArray() << QByteArray("\n") << QByteArray("CP936") << true << asIs << QString() << QString();
    // Saved by an editor in UTF-16 or UTF-32, with the mark.
    const QByteArray le16("\xFF\xFE", 2);
    QTest::newRow("UTF-16 LE") << le16 << QByteArray("\r\n") << QByteArray("UTF-16LE") << false << asIs << QString() << QString();
    QTest::newRow("UTF-16 LE, logs in by itself") << le16 << QByteArray("\r\n") << QByteArray("UTF-16LE") << true << asIs << QString() << QString();
    QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF", 2) << QByteArray("\r\n") << QByteArray("UTF-16BE") << false << asIs << QString() << QString();
    QTest::newRow("UTF-32 LE") << QByteArray("\xFF\xFE\0\0", 4) << QByteArray("\n") << QByteArray("UTF-32LE") << false << asIs << QString() << QString();
    QTest::newRow("UTF-32 BE, logs in by itself") << QByteArray("\0\0\xFE\xFF", 4) << QByteArray("\n")
                                                  << QByteArray("UTF-32BE") << true << asIs << QString() << QString();
    // No temporary folder to be had (one no one may write in, a file): the
    // file is read from memory.
    QTest::newRow("UTF-16 LE, temporary folder not writable")
        << le16 << QByteArray("\r\n") << QByteArray("UTF-16LE") << false << QByteArray("/proc") << QString() << QString();
    QTest::newRow("UTF-32 BE, logs in by itself, temporary folder a file")
        << QByteArray("\0\0\xFE\xFF", 4) << QByteArray("\n") << QByteArray("UTF-32BE") << true << QByteArray("/dev/null") << QString() << QString();
    QTest::newRow("UTF-8 with a value in the code page, temporary folder not writable")
        << QByteArray() << QByteArray("\n") << QByteArray("CP936") << false << QByteArray("/proc") << QString() << QString();
    // A quote another editor left open in a value ("bad": kept by copy as
    // a file that does not read): every other line keeps its key.
    const QString inches = QStringLiteral(" Lobby 5\" monitor");
    const QByteArray bad("bad");
    QTest::newRow("a quote in the title") << QByteArray() << QByteArray("\n") << bad << false << asIs << inches << QString();
    QTest::newRow("a quote in the title, logs in by itself")
        << QByteArray() << QByteArray("\n") << bad << true << asIs << inches << QString();
    QTest::newRow("byte-order mark, a quote in the title, logs in by itself")
        << QByteArray("\xEF\xBB\xBF") << QByteArray("\r\n") << bad << true << asIs << inches << QString();
    QTest::newRow("a garbage line holding a quote, logs in by itself")
        << QByteArray() << QByteArray("\n") << bad << true << asIs << QString() << QStringLiteral("screen 5\" \"wide\" monitor");
}

void TstSystemManagePage::nonAsciiSettingsThroughLoginOkAndNextStart()
{
    // A Config.ini another editor wrote with Chinese and German values:
    // the start reads title and language, the login writes its choices,
    // System -> OK saves, and the next start reads them all the same.
    QFETCH(QByteArray, mark);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QByteArray, encoding);
    QFETCH(bool, remembered);
    QFETCH(QByteArray, tempFolder);
    QFETCH(QString, titleTail);
    QFETCH(QString, strayLine);
    const QString root = m_dir->path();
    const QString global = root + "/User/Config.ini";
    const QString title = QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7 ORV3 \xc3\x9c" "berwachung") + titleTail;
    const QString language = QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87");
    const QString account = QString::fromUtf8("Zentrale S\xc3\xbc" "d");
    const QString owner = QString::fromUtf8("M\xc3\xbcller \xe5\xbc\xa0");
    const QString gate = QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7");
    const QByteArray utf8("UTF-8");
    qputenv("ORV3_TIPS_AUTOCLOSE", "1");
    CAppContext::SetProgramFolder(root + "/bin");
    auto writeFile = [](const QString &path, const QByteArray &text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    };
    auto restore = qScopeGuard([&] {
        // The other tests run in English.
        writeFile(root + "/english.ini", "[Basic]\nLanguage=English\n");
        CInitLanguage::GetInstance()->LoadCurrentLanguage(root + "/english.ini");
        CAppContext::SetProgramFolder(QString());
        CDataManager::ReleaseInstance();
    });
    QVERIFY(writeFile(root + "/Language/Chinese.ini", "[Info]\nLanguage=" + language.toUtf8() + "\nAuthor=t\n[String]\n"));
    QVERIFY(CInitLanguage::GetInstance()->ScanLanguages(root + "/bin"));
    char hex[256] = {};
    QVERIFY(EncryptText("s3cret", hex, sizeof hex));
    QVERIFY(writeFile(root + "/User/admin/userinfo.xml",
                      QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" "
                                 "PicturePath=\"\" UserPhone=\"\" UserPassword=\"")
                          + QByteArray(hex) + "\" UserID=\"1\" UserType=\"1\" UserPower=\"255\" />\n"));
    QVERIFY(writeFile(root + "/User/admin/data.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n"));
    const QString password = remembered ? "PW=" + QString::fromLatin1(hex) : QStringLiteral("AutoStart=false");
    QStringList lines{"[Basic]", "Title=" + title, "Language=" + language, "[Login]", "User=admin",
                      remembered ? "RemeberPW=true" : "RemeberPW=false", password, "AutoLogin=true", "[DDNS]", "ServerIP=ddns.example", "ServerPort=15000",
                      "LoginName=" + account, "LoginPwd=ddns-secret", "[vveye]", "ServerIP=nat.example",
                      "ServerPort=8000", "LoginPwd=p2p-secret", "[Site]", "Owner=" + owner, "Gate=" + gate};
    if (!strayLine.isEmpty())
        lines.insert(2, strayLine);
    const bool damaged = encoding == "bad";
    const bool wide = encoding.startsWith("UTF-") && encoding != "UTF-8";
    QByteArray original =
        mark + QTextCodec::codecForName(wide ? encoding : utf8)->fromUnicode(lines.join(QString::fromLatin1(lineEnd)) + lineEnd);
    if (!wide && !damaged)
        original.replace("Gate=" + gate.toUtf8(), "Gate=" + QTextCodec::codecForName(encoding)->fromUnicode(gate));
    QVERIFY(writeFile(global, original));
    const QByteArray previousTemp = qgetenv("TMPDIR");
    auto restoreTemp = qScopeGuard([previousTemp] { qputenv("TMPDIR", previousTemp); });
    if (!tempFolder.isEmpty())
        qputenv("TMPDIR", tempFolder);
    QList<QStringList> converted;
    const StoredFileConvertedNotice shown = SetStoredFileConvertedNotice(
        [&converted](const std::string &file, const std::string &kept, const std::string &from) {
            converted << QStringList{QString::fromStdString(file), QString::fromStdString(kept), QString::fromStdString(from)};
        });
    auto restoreNotice = qScopeGuard([shown] { SetStoredFileConvertedNotice(shown); });
    QList<QStringList> setAside;
    const StoredFileNotice told = SetStoredFileNotice([&setAside](const std::string &file, const std::string &kept) {
        setAside << QStringList{QString::fromStdString(file), QString::fromStdString(kept)};
    });
    auto restoreTold = qScopeGuard([told] { SetStoredFileNotice(told); });

    // A start as main makes it: title and language by the program's own
    // reader, the DDNS account, then the login.
    auto startAndLogIn = [&](bool remember) {
        const CIniFile config(global);
        QCOMPARE(config.GetValue("Basic/Title"), title);
        QVERIFY(CInitLanguage::GetInstance()->LoadCurrentLanguage(global));
        QCOMPARE(CInitLanguage::GetInstance()->LanguageName(), language);
        DdnsSettings ddns;
        QVERIFY(DdnsLoadSettingsFrom(&ddns, global));
        QCOMPARE(QString::fromUtf8(ddns.loginName), account);
        LoginDialog login(nullptr);
        QCOMPARE(login.windowTitle(), title);
        QCOMPARE(login.findChild<QComboBox *>("m_usrCombo")->currentText(), QStringLiteral("admin"));
        QVERIFY(login.findChild<QAbstractButton *>("m_Autobtn")->isChecked());
        if (!remember) {
            // Remembered by the last login: it logs in by itself (as
            // ExecLogin does before it would show the dialog).
            QCOMPARE(login.findChild<QLineEdit *>("m_PswEdit")->text(), QStringLiteral("s3cret"));
        } else {
            login.findChild<QLineEdit *>("m_PswEdit")->setText("s3cret");
            login.findChild<QAbstractButton *>("m_SaveBtn")->setChecked(remember);
        }
        login.onOkClicked();
        QCOMPARE(login.result(), int(QDialog::Accepted));
    };
    // Its first write keeps a file in another encoding by copy and tells
    // the user once; a UTF-8 file is written in place.
    QStringList kept;
    auto keptOnce = [&] {
        kept = QDir(root + "/User").entryList({"Config.ini.*-20*"}, QDir::Files);
        if (encoding == utf8) {
            QVERIFY(kept.isEmpty());
            QVERIFY(converted.isEmpty());
            return;
        }
        QCOMPARE(kept.size(), 1);
        QFile keptFile(root + "/User/" + kept.first());
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), original);
        if (damaged) {
            QVERIFY2(kept.first().startsWith("Config.ini.bad-"), qPrintable(kept.first()));
            QCOMPARE(setAside, (QList<QStringList>{{global, keptFile.fileName()}}));
            QVERIFY(converted.isEmpty());
        } else {
            QCOMPARE(converted, (QList<QStringList>{{global, keptFile.fileName(), QString::fromLatin1(encoding)}}));
            QVERIFY(setAside.isEmpty());
        }
    };
    // A changed choice: the login writes the file. Remembered: the login
    // changes nothing and writes nothing.
    startAndLogIn(!remembered);
    if (QTest::currentTestFailed())
        return;
    if (remembered) {
        QFile unchanged(global);
        QVERIFY(unchanged.open(QIODevice::ReadOnly));
        QCOMPARE(unchanged.readAll(), original);
    } else {
        keptOnce();
    }
    load();
    QCOMPARE(CDataManager::GetInstance()->m_settings.language, language);
    QCOMPARE(CDataManager::GetInstance()->m_settings.ddnsLoginName, account);
    child<QCheckBox>("m_ckbAcceptAll")->setChecked(!child<QCheckBox>("m_ckbAcceptAll")->isChecked());
    press("m_btnOK");
    QVERIFY2(!m_prompts.join("; ").contains("could not"), qPrintable(m_prompts.join("; ")));
    if (remembered)
        keptOnce();
    if (QTest::currentTestFailed())
        return;
    m_page.reset();
    CDataManager::ReleaseInstance();

    QFile f(global);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    QVERIFY2((saved.contains(title.toUtf8()) || !titleTail.isEmpty()) && saved.contains(owner.toUtf8())
                 && !saved.contains("\\x"),
             saved.constData());
    startAndLogIn(false);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(QDir(root + "/User").entryList({"Config.ini.*-20*"}, QDir::Files).size(), kept.size());
    QCOMPARE(converted.size() + setAside.size(), kept.size());
    load();
    QCOMPARE(CDataManager::GetInstance()->m_settings.language, language);
    QSettings after(global, QSettings::IniFormat);
    after.setIniCodec("UTF-8");
    QCOMPARE(after.value("Site/Owner").toString(), owner);
    QCOMPARE(after.value("Basic/Title").toString(), title);
    QCOMPARE(after.value("Site/Gate").toString(), gate);
    QCOMPARE(CIniFile(global).GetValue("Site/Gate"), gate);
    // Every key its own, none folded into a value.
    QCOMPARE(after.value("Basic/Language").toString(), language);
    QCOMPARE(after.value("Login/AutoLogin").toBool(), true);
    QCOMPARE(after.value("DDNS/LoginName").toString(), account);
    QCOMPARE(after.value("vveye/LoginPwd").toString(), QStringLiteral("p2p-secret"));
    for (const QString &key : after.allKeys())
        QVERIFY2(!after.value(key).toString().contains(QLatin1Char('\n')), qPrintable(key));
}

QTEST_MAIN(TstSystemManagePage)
#include "tst_systemmanagepage.moc"
