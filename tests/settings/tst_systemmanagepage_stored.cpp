// The system page over settings files that are damaged, hand-edited or not all ASCII.
#include "systemmanagepagefixture.h"

#include "core/inifilecheck.h"
#include "core/inisettings.h"
#include "../data/fillingdisk.h"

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
    // The refused OK changed nothing, in memory neither: this one saves the
    // page's storage values for the first time, and asks about the backup.
    m_prompts.clear();
    press("m_btnOK");
    SetStoredFileNotice(shown);
    QCOMPARE(m_prompts, QStringList{"System.Prompt|Tip.If you change the time backup configure,you need to restart "
                                    "the backup progress?"});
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
    // A quote another editor left open in a value ("edited": kept by copy
    // as a file edited by hand): every other line keeps its key.
    const QString inches = QStringLiteral(" Lobby 5\" monitor");
    const QByteArray bad("edited");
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
    const bool handEdited = encoding == "edited";
    const bool wide = encoding.startsWith("UTF-") && encoding != "UTF-8";
    QByteArray original =
        mark + QTextCodec::codecForName(wide ? encoding : utf8)->fromUnicode(lines.join(QString::fromLatin1(lineEnd)) + lineEnd);
    if (!wide && !handEdited)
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
        if (handEdited) {
            QVERIFY2(kept.first().startsWith("Config.ini.edited-"), qPrintable(kept.first()));
            QVERIFY(setAside.isEmpty());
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
    QCOMPARE(converted.size() + setAside.size() + (handEdited ? 1 : 0), kept.size());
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

void TstSystemManagePage::handEditedTitleThroughSystemOk_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("title"); // as the program reads it, before and after
    QTest::newRow("';' in the title") << QByteArray("Title=a;b;c") << "a";
    QTest::newRow("a quote left open, then a comment") << QByteArray("Title=Lobby 5\" ; note") << "Lobby 5\"";
    QTest::newRow("text after a closing quote") << QByteArray("Title=\"Lobby 5\" monitor") << "Lobby 5 monitor";
    QTest::newRow("a quote left open") << QByteArray("Title=Lobby 5\" monitor") << "Lobby 5\" monitor";
}

void TstSystemManagePage::handEditedTitleThroughSystemOk()
{
    // A title edited by hand in a form QSettings never writes: the file
    // reads (no notice at the load), both readers take the title alike,
    // and System -> OK writes it as read, the original kept by copy once.
    QFETCH(QByteArray, line);
    QFETCH(QString, title);
    const QString global = m_dir->path() + "/User/Config.ini";
    QFile file(global);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray original = file.readAll();
    file.close();
    QVERIFY(original.contains("[Basic]\n"));
    original.replace("[Basic]\n", "[Basic]\n" + line + "\n");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(original);
    file.close();
    QCOMPARE(CIniFile(global).GetValue("Basic/Title"), title);
    QCOMPARE(CIniSettings(global).value("Basic/Title").toString(), title);
    load();
    QVERIFY(!CDataManager::GetInstance()->IsConfigUnreadable());
    QVERIFY(CDataManager::GetInstance()->UnreadableFiles().isEmpty());

    auto keptCopies = [&] { return QDir(m_dir->path() + "/User").entryList({"Config.ini.*-20*"}, QDir::Files); };
    child<QCheckBox>("m_ckbAcceptAll")->setChecked(!child<QCheckBox>("m_ckbAcceptAll")->isChecked());
    press("m_btnOK");
    QVERIFY2(m_prompts.isEmpty(), qPrintable(m_prompts.join("; ")));
    const QStringList kept = keptCopies();
    QCOMPARE(kept.size(), 1);
    QVERIFY2(kept.first().startsWith("Config.ini.edited-"), qPrintable(kept.first()));
    QFile keptFile(m_dir->path() + "/User/" + kept.first());
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), original);

    // The program's own form: QSettings alone reads the title as the
    // program read it.
    QCOMPARE(CIniFile(global).GetValue("Basic/Title"), title);
    QCOMPARE(globalValue("Basic/Title"), title);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!IniTextHandEdited(file.readAll()));
    file.close();
    child<QCheckBox>("m_ckbAcceptAll")->setChecked(!child<QCheckBox>("m_ckbAcceptAll")->isChecked());
    press("m_btnOK");
    QCOMPARE(keptCopies(), kept);
}

void TstSystemManagePage::aDiskThatFillsDuringTheSaveIsTold()
{
    // The user's settings on a disk that fills during OK's save, whatever
    // room it had: OK either saves the whole file and says nothing, or
    // leaves the old file as it was and says once that the disk is full,
    // and asks nothing more. (Room for all but the end of the new file
    // took a cut file for whole.)
    QFile base(m_dir->path() + "/u/Config.ini");
    QVERIFY(base.open(QIODevice::ReadOnly));
    const QByteArray old = base.readAll();
    base.close();
    const QSettings::SettingsMap oldKeys = ReadIniValues(old);
    // What a save with ample room writes (the first one marks the file).
    qint64 needed = 0;
    // One user folder for every save, the old file put back before each: a
    // failed save leaves nothing behind for the next one on the same file.
    auto userFolder = [this, &base]() {
        const QString folder = m_dir->path() + QStringLiteral("/u001");
        CDataManager::GetInstance()->m_userFolder = folder;
        QFile::remove(folder + "/Config.ini");
        return QDir().mkpath(folder) && QFile::copy(base.fileName(), folder + "/Config.ini") ? folder : QString();
    };
    int told = 0;
    int saved = 0;
    for (qint64 room = -1; room <= needed; room = room < 0 ? 0 : room < needed ? qMin(room + needed / 48, needed) : needed + 1) {
        const QString folder = userFolder();
        QVERIFY(!folder.isEmpty());
        load();
        m_prompts.clear();
        child<QCheckBox>("m_ckbAcceptAll")->setChecked(true);
        {
            FillingDisk::Armed filling(folder, room < 0 ? qint64(1) << 40 : room);
            press("m_btnOK");
            if (room < 0)
                needed = FillingDisk::Written();
        }
        QFile file(folder + "/Config.ini");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        const QString where = QStringLiteral("room %1: ").arg(room) + m_prompts.join("; ");
        if (m_prompts.isEmpty()) {
            ++saved;
            const QSettings::SettingsMap read = ReadIniValues(after);
            for (auto key = oldKeys.constBegin(); key != oldKeys.constEnd(); ++key)
                QVERIFY2(read.contains(key.key()), qPrintable(where + " " + key.key()));
            QCOMPARE(read.value("Alarm/AcceptAll").toString(), QStringLiteral("true"));
        } else {
            ++told;
            QVERIFY2(m_prompts == QStringList{"System.Prompt|Tip.The settings could not be saved: the disk is full."},
                     qPrintable(where));
            QVERIFY2(after == old, qPrintable(where));
            // Read again (the page, the device defaults, the login box):
            // the change that was not saved is not there, nor written.
            QCOMPARE(CIniSettings(folder + "/Config.ini").value("Alarm/AcceptAll"), oldKeys.value("Alarm/AcceptAll"));
            QVERIFY2(file.seek(0) && file.readAll() == old, qPrintable(where));
        }
        QVERIFY(m_restarts.isEmpty());
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Config.ini"});
    }
    // Saved with ample room and with just the room it needs, told for less.
    QCOMPARE(saved, 2);
    QVERIFY(told > 40);
}

void TstSystemManagePage::loginBoxChoiceHoldsThroughSystemOk_data()
{
    QTest::addColumn<bool>("stored"); // Login/AutoLogin before the login, which the user changes in the box
    QTest::newRow("unticked in the box") << true;
    QTest::newRow("ticked in the box") << false;
}

// The login box's "log in automatically", changed by the user and saved by the login, then System -> OK with
// nothing changed on the page: the page shows the box's choice, and its save keeps it.
void TstSystemManagePage::loginBoxChoiceHoldsThroughSystemOk()
{
    QFETCH(bool, stored);
    const QString root = m_dir->path();
    CAppContext::SetProgramFolder(root + "/bin");
    const auto released = qScopeGuard([] {
        CAppContext::SetProgramFolder(QString());
        CDataManager::ReleaseInstance();
    });
    char hex[256] = {};
    QVERIFY(EncryptText("s3cret", hex, sizeof hex));
    const auto write = [root](const QString &name, const QByteArray &text) {
        QDir().mkpath(root + "/User/admin");
        QFile f(root + "/User/admin/" + name);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    QVERIFY(write("userinfo.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                                  "UserPhone=\"\" UserPassword=\"" + QByteArray(hex)
                                      + "\" UserID=\"1\" UserType=\"1\" UserPower=\"255\" />\n"));
    QVERIFY(write("data.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n"));
    writeConfig("User", {{"Login/User", "admin"}, {"Login/RemeberPW", true}, {"Login/AutoLogin", stored},
                         {"Login/PW", QString::fromLatin1(hex)}});
    {
        LoginDialog login(nullptr);
        QAbstractButton *automatic = login.findChild<QAbstractButton *>("m_Autobtn");
        QCOMPARE(automatic->isChecked(), stored);
        automatic->click();
        login.onOkClicked();
        QCOMPARE(login.result(), int(QDialog::Accepted));
    }
    const QString chosen = stored ? "false" : "true";
    QCOMPARE(globalValue("Login/AutoLogin"), chosen);

    // The page as the window shows it after that login.
    m_page.reset(new CSystemManagePage);
    m_page->show();
    QCOMPARE(child<QCheckBox>("m_ckAutoLogin")->isChecked(), !stored);
    press("m_btnOK");
    QVERIFY2(!m_prompts.join("; ").contains("could not"), qPrintable(m_prompts.join("; ")));
    QCOMPARE(globalValue("Login/AutoLogin"), chosen);
    m_page.reset();
}
