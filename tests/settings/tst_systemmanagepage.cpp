/*
 * Drives the system settings page through its widgets and checks what it shows, asks and writes.
 * init() builds a temporary program tree with two settings files, User/Config.ini for the program
 * and u/Config.ini for the user; a test then adjusts those files, calls load() to fill the data
 * manager's settings block and build a page from it, works the controls and presses OK. Prompts
 * and restarts don't reach a real user: static hooks on the page record them in m_prompts and
 * m_restarts, and take replies from m_answers. File changes meant for the page must therefore be
 * written before load(), and replies queued before the press that asks.
 */
#include "systemmanagepagefixture.h"
#include "../statewait.h"


// A Qt message handler is a plain function and cannot capture, so the list goes through this
// pointer. passwordsStayPrivate() points it at a local list; while it is null, CaptureDebug drops
// the text.
static QStringList *s_debug = nullptr;
static void CaptureDebug(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (s_debug)
        s_debug->append(text);
}

// The hooks are static members of the page class, so setting them once serves every page the tests
// build. A test that replaces one has to put it back.
void TstSystemManagePage::initTestCase()
{
    CSystemManagePage::SetPrompt([this](const QString &text, const QString &title, bool) {
        // Recorded as "title|text", the reverse of the parameter order; the expected strings in
        // the tests rely on this form.
        m_prompts << title + "|" + text;
        // An unplanned prompt is answered 1, which accepts it. Tests queue 0 to decline.
        return m_answers.isEmpty() ? 1 : m_answers.takeFirst();
    });
    CSystemManagePage::SetRestarter([this](bool ask) { m_restarts << ask; });
}

// Qt Test runs this before each test function and each data row, so a row never sees files another
// row has changed.
void TstSystemManagePage::init()
{
    m_dir.reset(new QTemporaryDir);
    const QString root = m_dir->path();
    for (const char *folder : {"bin", "User", "Language", "u"})
        QDir(root).mkpath(folder);
    // The [String] section stays empty, which is why the expected texts in the tests read like
    // keys, such as "System.Prompt".
    for (const char *name : {"English", "Deutsch"}) {
        QFile file(root + "/Language/" + name + ".ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Info]\nLanguage=") + name + "\nAuthor=t\n[String]\n");
    }
    // The scan is given the program folder "bin", yet the files lie in its sibling "Language".
    // Exactly two must turn up, since the tests pick languages by name.
    QVERIFY(CInitLanguage::GetInstance()->ScanLanguages(root + "/bin"));
    QCOMPARE(CInitLanguage::GetInstance()->Languages().size(), 2);
    // Keeps whatever follows the XDG rules, such as an autostart entry, inside the temporary
    // folder and out of the configuration of the user running the tests.
    qputenv("XDG_CONFIG_HOME", (root + "/xdg").toUtf8());
    // A fixed disk of 2000 GB (2000 << 30 bytes) makes the limit's upper bound independent of the
    // machine. The stored 2048 MB, shown as 2, lies far below it.
    platform::SetDiskSpaceQuery([](const QString &) {
        platform::DiskSpace space;
        space.ok = true;
        space.totalBytes = quint64(2000) << 30;
        return space;
    });
    CDataManager *data = CDataManager::GetInstance();
    data->SetProgramFolder(root + "/bin");
    // "u" is the user's own folder and "User" the program-wide one. Both hold a Config.ini, so
    // mixing them up would go to the wrong file without an error.
    data->m_userFolder = root + "/u";
    // A settled fixture: every value in range, so an OK changes nothing.
    writeConfig("User", {{"Basic/Language", "English"}, {"DDNS/ServerIP", "ddns.example"}, {"DDNS/ServerPort", 15000},
                         {"DDNS/LoginName", "acct"}, {"DDNS/LoginPwd", "ddns-secret"}, {"vveye/ServerIP", "nat.example"},
                         {"vveye/ServerPort", 8000}, {"vveye/LoginPwd", "p2p-secret"}});
    // The isCheck value 0x10b has bits 0, 1, 3 and 8 set: the check itself, Monday, Wednesday and
    // one bit above the weekdays. clockCheckOffKeepsWeekdays() builds on this.
    writeConfig("u", {{"Storage/MiniLimitSpace", 2048}, {"Storage/HandlePackInterval", 10},
                      {"Storage/TimePackInterval", 20}, {"Alarm/WindowsCount", 4}, {"Others/AlarmLogSaveTime", 30},
                      {"Others/SystemLogSaveTime", 30}, {"Storage/HandleRecordPath", "/rec"},
                      {"Storage/BackupRecordPath", "/backup"}, {"Time/isCheck", 0x10b}, {"Time/CheckTime", "03:04:00"}});
    // The test object lives through the whole run, so records and unused answers of the previous
    // test would otherwise leak into this one.
    m_prompts.clear();
    m_answers.clear();
    m_restarts.clear();
}

// Runs after a failed test as well. The disk query and the chooser may be lambdas that refer to
// locals of a test that has returned, so both are dropped here before the next page can call them.
void TstSystemManagePage::cleanup()
{
    m_page.reset();
    platform::SetDiskSpaceQuery(nullptr);
    CSystemManagePage::SetDirectoryChooser(nullptr);
}

// Merges into the folder's existing Config.ini: keys not named keep their values, so a test can
// override one setting of the fixture. The file is written at the latest when the QSettings object
// is destroyed on return.
void TstSystemManagePage::writeConfig(const QString &folder, const QMap<QString, QVariant> &values)
{
    QSettings ini(m_dir->path() + "/" + folder + "/Config.ini", QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        ini.setValue(it.key(), it.value());
}

// Reads the files afresh and replaces the page. The data manager is a singleton, so its block is
// first reset to defaults; otherwise a key absent from the file could keep the value of an earlier
// load.
void TstSystemManagePage::load()
{
    CDataManager::GetInstance()->m_settings = SettingsBlock();
    CDataManager::GetInstance()->LoadConfig();
    m_page.reset(new CSystemManagePage);
    m_page->show();
}

// The limit is stored in MB but shown in whole GB. A stored 3000 shows as 2 (3000 / 1024 rounded
// down) and is saved as 2 * 1024 = 2048; a stored 1 is raised to the minimum of 1 GB, so 1024 is
// saved. The last column says whether the corrected value counts as a change to the timed backup.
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
        // Scoped so that the destructor has written the file before load() reads it.
        QSettings ini(m_dir->path() + "/u/Config.ini", QSettings::IniFormat);
        if (stored.isValid())
            ini.setValue(key, stored);
        else
            ini.remove(key);
    }
    load();
    QCOMPARE(child<QSpinBox>(control.toLatin1())->value(), shown);
    // Nothing was edited, so any difference in the file comes from the page bringing the value
    // into range.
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
    // These two values lie outside the fixture's defaults, and the check further down expects them
    // to come through the save as they were.
    writeConfig("User", {{"Login/AutoStart", autoStart}, {"Storyage/Capture", 1}});
    writeConfig("u", {{"Storage/PicBMP", 1}});
    // A stale entry goes when the box is off; an absent one comes when on.
    if (!autoStart)
        QVERIFY(platform::SetAutostart("/old"));
    // In Qt's permission bits 0x6644 is read and write for the owner, read for group and others.
    // The save has to take the latter away.
    QFile::setPermissions(m_dir->path() + "/User/Config.ini", QFileDevice::Permissions(0x6644));
    load();
    QCOMPARE(child<QCheckBox>("m_ckbAutoStart")->isChecked(), autoStart);
    // Removed after load(), so the page still holds both values. Each temporary QSettings writes
    // its file at the end of its statement, before OK is pressed.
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
    // The mask 0x0077 covers the group and other bits. None may be left on either file, as both
    // hold settings that can include passwords.
    for (const char *folder : {"/User/Config.ini", "/u/Config.ini"})
        QCOMPARE(QFile::permissions(m_dir->path() + folder) & 0x0077, QFileDevice::Permissions());
}

// The numbers count the lines present, so ARSP is 2 after the language but 1 alone. The language
// line starts with two spaces and the ARSP line with one; the comparison is exact, so the spacing
// matters.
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
    // The address field is read-only until Change is pressed. OK is pressed here with the field
    // still open, and the typed address must count all the same.
    if (arsp) {
        press("m_btnChange");
        QVERIFY(!child<QLineEdit>("m_leARSPAddr")->isReadOnly());
        child<QLineEdit>("m_leARSPAddr")->setText("other.example:16000");
    }
    press("m_btnOK");
    QCOMPARE(m_prompts.size(), 1);
    QCOMPARE(m_prompts.first(), "System.Prompt|Tip.The following change will be in effect after restart application:"
                                    + lines + "\nTip.Do you want to restart the application?");
    // The user has already agreed in the prompt, so the restarter is called with false and need
    // not ask again. The Restart button passes true instead.
    QCOMPARE(m_restarts, QList<bool>{false});
    QCOMPARE(globalValue("Basic/Language"), QString(language ? "Deutsch" : "English"));
    if (arsp) {
        // The single "host:port" text is split into two keys on saving.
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
    // Declines the restart prompt of the next OK. The queue is empty again afterwards, so the
    // second OK is answered 1 and does restart.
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

// The answer decides only about the signal. The record type is saved whether the user agrees or
// cancels.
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
    // The signal must carry 4 as its argument, not merely be sent.
    if (emitted)
        QCOMPARE(spy.first().first().toInt(), 4);
    QCOMPARE(globalValue("Storyage/RecordType"), QString("1"));
}

void TstSystemManagePage::folderChooser()
{
    QString answer = "C:\\x\\y";
    QString title;
    // Captures by reference, so changing "answer" between two presses changes what the chooser
    // returns.
    CSystemManagePage::SetDirectoryChooser([&](QWidget *, const QString &t, const QString &) {
        title = t;
        return answer;
    });
    load();
    press("m_btnPicturePreview");
    QCOMPARE(title, QString("Preview Directory"));
    // Backslashes in the chosen path become forward slashes, in the field and later in the file.
    QCOMPARE(child<QLineEdit>("m_lePicturePath")->text(), QString("C:/x/y"));
    // An empty answer stands for a cancelled chooser and must leave the field alone. The fixture
    // stores no remote path, so the field shows the default below the user folder.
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
    // Switching the check off clears bit 0 alone: 0x10b becomes 0x10a. The weekdays and the higher
    // bit must survive, although their controls are disabled at that moment.
    QCOMPARE(userValue("Time/isCheck").toUInt(), 0x10au);
    QCOMPARE(userValue("Time/CheckTime"), QString("03:04:00"));
    // A fresh load from the saved 0x10a starts with the check off. Clicking it on must bring back
    // Monday and Wednesday, which shows that the days came from the file.
    load();
    child<QCheckBox>("m_ckbCheckTime")->click();
    QVERIFY(child<QToolButton>("m_btnMonday")->isChecked());
    QVERIFY(child<QToolButton>("m_btnWednesday")->isChecked());
    QVERIFY(!child<QToolButton>("m_btnTuesday")->isChecked());
}

// Starting from 03:04, a click at the start edits the hours and one at the end the minutes. The
// section not typed into keeps its value: "07" gives 07:04, "45" at the end gives 03:45.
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
    // The click has to land on the line edit inside the time box, since its position decides which
    // section is current. Two pixels in from either edge stay within the widget.
    QLineEdit *text = edit->findChild<QLineEdit *>();
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(atEnd ? text->width() - 2 : 2, text->height() / 2));
    // The case under test needs a bare cursor. With a section selected, typing would replace it
    // and the test would prove nothing new.
    QVERIFY(!text->hasSelectedText());
    QTest::keyClicks(edit, typed);
    // Leaving the field makes the editor settle what was typed, so that a lone "9" counts as hour
    // 9.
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
    // Small enough that the content overflows; without a scroll range the test could not tell a
    // scrolled page from a still one.
    m_page->resize(700, 300);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.data()));
    auto *area = m_page->findChild<QScrollArea *>();
    QVERIFY(area && area->verticalScrollBar()->maximum() > 0);
    QWidget *target = m_page->findChild<QWidget *>(box);
    QVERIFY(target);
    area->ensureWidgetVisible(target);
    // Read after ensureWidgetVisible(), which may itself have moved the page.
    const int scrolled = area->verticalScrollBar()->value();
    auto value = [target] {
        if (auto *spin = qobject_cast<QSpinBox *>(target))
            return spin->value();
        return qobject_cast<QComboBox *>(target)->currentIndex();
    };
    const int before = value();
    if (focused) {
        // A widget gets the keyboard focus only in an active window, and activation may arrive
        // late, hence the waiting check.
        QApplication::setActiveWindow(m_page.data());
        target->setFocus();
        WAIT_VERIFY(target->hasFocus());
    }
    // A wheel turn as the window system gives it: only such a one goes on to the parents a box leaves it to.
    auto turn = [target](int dy) {
        // A delta of 120 is one notch of an ordinary wheel; negative turns towards the user, which
        // scrolls down. notify() delivers at once, so the results can be read straight after the
        // call.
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
        // The page must stay put even if the first turn found the box at the end of its range and
        // changed nothing.
        QCOMPARE(bar->value(), scrolled);
    } else {
        // Whichever way the page leaves room.
        const bool down = scrolled < bar->maximum();
        turn(down ? -120 : 120);
        QCOMPARE(value(), before);
        QVERIFY2(down ? bar->value() > scrolled : bar->value() < scrolled, "the page did not scroll");
    }
}

// The query reports 500 GB and fails for paths below "/bad". The stored limit of 800 * 1024 MB is
// 800 GB, so it has to be cut to the disk's 500.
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
    // The path with the umlaut must reach the query intact after its way through the settings
    // file.
    QVERIFY(asked.contains(QString::fromUtf8("/rec/Ä")));
    QSpinBox *limit = child<QSpinBox>("m_spbMiniLimitSpace");
    QCOMPARE(limit->maximum(), 500);
    QCOMPARE(limit->value(), 500);
    QCOMPARE(child<QLabel>("m_lbTotalSpace")->text(), QString("(Sys.Total:500GB)"));
    // Changing the text alone starts a new query. A failed one replaces the size with an error
    // text and leaves the limit's maximum as it was.
    child<QLineEdit>("m_leHandleRdPath")->setText("/bad/disk");
    QCOMPARE(child<QLabel>("m_lbTotalSpace")->text(), QString("Sys.No such disk or Directory"));
    QCOMPARE(limit->maximum(), 500);
}

void TstSystemManagePage::changeAndRestartSaveNothing()
{
    load();
    // Taken after load(), so the final comparison covers just what the buttons do. The file is
    // compared byte by byte, which would also reveal a rewrite that changed only its layout.
    const QByteArray before = [this] { QFile f(m_dir->path() + "/User/Config.ini"); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    QPushButton *change = child<QPushButton>("m_btnChange");
    press("m_btnChange");
    QCOMPARE(change->text(), QString("Sys.OK"));
    child<QLineEdit>("m_leARSPAddr")->setText("x.example:1");
    // The second press closes the field again, but the address typed goes into the file only with
    // OK, which this test never presses.
    press("m_btnChange");
    QCOMPARE(change->text(), QString("Sys.Change"));
    QVERIFY(child<QLineEdit>("m_leARSPAddr")->isReadOnly());
    press("m_btnRestart");
    QCOMPARE(m_restarts, QList<bool>{true});
    // Without the main window's restart the page asks itself; Cancel keeps the program.
    CSystemManagePage::SetRestarter(nullptr);
    m_answers << 0;
    press("m_btnRestart");
    // Put back before the next check, because a failing QCOMPARE returns at once and
    // initTestCase() won't set the hook again.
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
    // Installed before load(), so that messages written while the settings are read and the page
    // is built are caught too.
    const QtMessageHandler old = qInstallMessageHandler(CaptureDebug);
    load();
    QLineEdit *key = child<QLineEdit>("m_leVVP2Pkey");
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QVERIFY(key->isHidden());
    QCOMPARE(key->text(), QString("p2p-secret"));
    // A language change and a backup change make OK show both of its questions, so the search
    // below covers their texts as well as the debug output.
    child<QComboBox>("m_cmblanguage")->setCurrentIndex(child<QComboBox>("m_cmblanguage")->findData("Deutsch"));
    child<QRadioButton>("m_radioavi")->setChecked(true);
    press("m_btnOK");
    // The usual handler returns before the results are compared, as CaptureDebug would swallow the
    // messages that report a failure.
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

// Both changes made here would normally raise a question each. After a failed save only the error
// may appear, and neither the restart nor the backup signal may follow.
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
    // Changed after load(), so reading succeeds and just the save fails. A plain file as parent
    // stops even an account that ignores folder permissions. init() sets the folder anew for the
    // next test.
    CDataManager::GetInstance()->m_userFolder = m_dir->path() + "/plain/u";
    press("m_btnOK");
    QCOMPARE(m_prompts, QStringList{"System.Prompt|Tip.The settings could not be saved."});
    QVERIFY(m_restarts.isEmpty());
    QCOMPARE(spy.count(), 0);
}

// Supplies main() for the whole class, including the tests defined in
// tst_systemmanagepage_stored.cpp, which has none of its own. A second QTEST_MAIN there would
// clash at link time.
QTEST_MAIN(TstSystemManagePage)
