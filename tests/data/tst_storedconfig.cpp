#include "storedfilesfixture.h"

// Both Config.ini files, damaged or edited by hand: whatever does not load, or would not be written back as it is,
// is kept under a name of its own before the first write, the user is told of it, and what is written instead is
// the whole settings, owner-only; and every store's writer leaves the user's folder owner-only.
class tst_StoredConfig : public QObject, protected StoredFilesFixture
{
    Q_OBJECT

private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void configReadFailureLastsUntilSetAside();
    // Config.ini: what QSettings reads is no damage; a file that does not
    // read is replaced by the whole settings, not by one writer's keys.
    void unusualConfigIsNotSetAside_data();
    void unusualConfigIsNotSetAside();
    void setAsideConfigIsReplacedWhole_data();
    void setAsideConfigIsReplacedWhole();
    void failedReplacementLeavesDamagedConfig();
    void handEditedConfigIsKeptByCopy_data();
    void handEditedConfigIsKeptByCopy();
    void configInAnotherEncodingIsKeptAndConverted_data();
    void configInAnotherEncodingIsKeptAndConverted();
    void textKeyOfASetAsideConfig_data();
    void textKeyOfASetAsideConfig();
    void everyWriterLeavesUserOwnerOnly();
    void staleConfigCopiesGoAtTheLoad();
    void configThroughALinkStaysALink_data();
    void configThroughALinkStaysALink();
};

void tst_StoredConfig::configReadFailureLastsUntilSetAside()
{
    write(pathOf(UserConfig), "[Basic\nRecoverPreview=true\n");
    logIn();
    QVERIFY(m_dm->IsConfigUnreadable());
    QVERIFY(m_dm->UnreadableFiles().contains(pathOf(UserConfig)));
    QVERIFY(m_dm->SaveConfig());
    QVERIFY(!m_dm->IsConfigUnreadable());
    QCOMPARE(m_told.size(), 1);
    QCOMPARE(read(m_told.first().second), QByteArray("[Basic\nRecoverPreview=true\n"));

    // A global file the login has written whole meanwhile is not moved.
    write(pathOf(GlobalConfig), "[Login\nUser=admin\n");
    logIn();
    QVERIFY(m_dm->IsConfigUnreadable());
    write(pathOf(GlobalConfig), "[Login]\nUser=admin\n");
    QVERIFY(m_dm->SaveConfig());
    QVERIFY(!m_dm->IsConfigUnreadable());
    QCOMPARE(m_told.size(), 1);
    QVERIFY(setAside(pathOf(GlobalConfig)).isEmpty());
}

void tst_StoredConfig::unusualConfigIsNotSetAside_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<QByteArray>("text");
    const struct
    {
        const char *name;
        QByteArray text;
    } texts[] = {
        {"byte-order mark", "\xEF\xBB\xBF[Login]\nUser=admin\n[Extra]\nA=1\n"},
        {"comments ; and #", "; written by hand\n[Login]\n# who logs in\nUser=admin ; the administrator\n[Extra]\n#A=0\nA=1\n"},
        {"continuation", "[Login]\nUser=admin\n[Extra]\nA=first \\\n second\nB=2\n"},
        {"quoted value on its line", "[Login]\nUser=admin\n[Extra]\nA=\"first, second\"\nB=2\n"},
        {"stray line", "[Login]\nUser=admin\nnot a key\n[Extra]\nA=1\n"},
        {"key cut short", "[Login]\nUser=admin\n[Extra]\nA=1\nAutoLo"},
        {"unicode keys and values", "[Login]\nUser=admin\n[Extra]\n\xC3\xA9t\xC3\xA9=\xE4\xB8\xAD\n\xE4\xB8\xAD=1\n"},
        {"empty value", "[Login]\nUser=admin\n[Extra]\nA=\nB=2\n"},
        {"value holding '='", "[Login]\nUser=admin\n[Extra]\nA=b=c\nB=\"x=y\"\n"},
        {"CR line ends", "[Login]\rUser=admin\r[Extra]\rA=1\rB=2\r"},
        {"CRLF line ends", "[Login]\r\nUser=admin\r\n[Extra]\r\nA=1\r\nB=2\r\n"},
        {"blanks and tabs", "  [Login]  \n\tUser = admin\n[Extra]\n A\t=\t1 \n"},
    };
    for (const auto &t : texts) {
        QTest::newRow((QByteArray("user Config.ini, ") + t.name).constData()) << UserConfig << t.text;
        QTest::newRow((QByteArray("global Config.ini, ") + t.name).constData()) << GlobalConfig << t.text;
    }
}

void tst_StoredConfig::unusualConfigIsNotSetAside()
{
    QFETCH(Store, store);
    QFETCH(QByteArray, text);
    const QString path = pathOf(store);
    write(path, text);
    const QMap<QString, QString> before = iniView(path);
    QVERIFY(!before.isEmpty());
    logIn();
    QVERIFY(m_dm->UnreadableFiles().isEmpty());
    // Saved as System -> OK saves, then as a password change saves.
    QCOMPARE(changeAndSave(store), 0);
    QCOMPARE(m_dm->SaveUserInfo(false), 0);
    QVERIFY(setAside(path).isEmpty());
    QVERIFY(m_told.isEmpty());

    const QMap<QString, QString> after = iniView(path);
    for (auto it = before.begin(); it != before.end(); ++it) {
        QVERIFY2(after.contains(it.key()), qPrintable(it.key()));
        // The writers' own keys change; every other key keeps its value.
        if (!it.key().startsWith("Login/") && !it.key().startsWith("Basic/"))
            QCOMPARE(after.value(it.key()), it.value());
    }
    QCOMPARE(after.value("Login/User"), QStringLiteral("admin"));
}

void tst_StoredConfig::setAsideConfigIsReplacedWhole_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<IniView>("expected"); // values the replacement holds
    QTest::addColumn<int>("leftOut");      // values QSettings cannot write back; -1: any number
    const QByteArray global = "[Basic]\nTitle=Depot\nLanguage=Deutsch\n"
                              "[Security]\nTextKey=00112233445566778899aabbccddeeff\n"
                              "[UIStyle]\nOEMType=OEM_Tavor\n"
                              "[Backup]\nPort=47123\nQuitLimit=30\n"
                              "[DeviceDefaults]\nPassword4=site-password\n"
                              "[DDNS]\nServerIP=ddns.example\nServerPort=16000\n"
                              "[Storyage]\nRecordType=1\n"
                              "[Site]\nOwner=depot 7\n"
                              "[Login\nUser=admin\nRemeberPW=true\nPW=CBEEECD000105EA6\nAutoStart=true\n";
    const IniView fromGlobal{{"Security/TextKey", "00112233445566778899aabbccddeeff"},
                             {"Login/User", "admin"},
                             {"Basic/Title", "Depot"}};
    QTest::newRow("global, System OK") << GlobalConfig << "SaveConfig" << global << fromGlobal << 0;
    // More keys than any count would keep: [General] keys before and after
    // them and an array after them, all carried.
    QByteArray many = "first=1\n[Site]\n";
    for (int i = 0; i < 1500; ++i)
        many += "Key" + QByteArray::number(i) + "=value " + QByteArray::number(i) + "\n";
    many += "[zones]\n1\\name=gate\n2\\name=yard\nsize=2\n[General]\nlast=2\n";
    QTest::newRow("global, 1,500 keys") << GlobalConfig << "SaveConfig" << many + global << fromGlobal << 0;
    // (A password change writes the global file only where the login
    // remembers that user's password, which a damaged file does not.)
    const QByteArray user = "[Alarm]\nSound=true\nWindowsCount=4\n[Site]\nDesk=3\n[Storage\nTimePackInterval=25\n";
    const IniView fromUser{{"Storage/TimePackInterval", "25"}, {"Alarm/WindowsCount", "4"}};
    QTest::newRow("user, System OK") << UserConfig << "SaveConfig" << user << fromUser << 0;
    // Values QSettings reads but cannot write so that they read back the
    // same never block the save: a list element holding a NUL (a single
    // value holding one is written as it reads), and whatever 2 KB of
    // random bytes or a picture saved over the file hold.
    QByteArray nulList = global;
    nulList.replace("Owner=depot 7\n", QByteArray("Owner=depot 7\nZones=gate, ya\0rd\nNote=a\0b\n", 41));
    QTest::newRow("global, a list element holding a NUL")
        << GlobalConfig << "SaveConfig" << nulList << IniView{{"Site/Note", QString("a") + QChar(0) + "b"}} << 1;
    for (int n = 1; n <= 44; ++n) {
        QRandomGenerator random(n);
        QByteArray garbage(2048, 0);
        for (char &byte : garbage)
            byte = char(random.bounded(256));
        if (n % 2)
            QTest::newRow(qPrintable(QString("global, 2 KB of random bytes #%1").arg(n)))
                << GlobalConfig << "SaveConfig" << global + garbage << fromGlobal << -1;
        else
            QTest::newRow(qPrintable(QString("user, 2 KB of random bytes #%1").arg(n)))
                << UserConfig << "SaveConfig" << garbage << IniView() << -1;
    }
    // A photo's bytes: noise, which no compression evens out.
    QImage picture(64, 64, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, noise.generate() | 0xFF000000u);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&png, "PNG"));
    QTest::newRow("user, a picture saved over it") << UserConfig << "SaveConfig" << png.data() << IniView() << -1;
}

// Lines of the debug output that say which value a replacement left out.
static QStringList s_leftOut;
static void CatchLeftOut(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (text.contains("is replaced without the value of the key"))
        s_leftOut << text;
}

void tst_StoredConfig::setAsideConfigIsReplacedWhole()
{
    QFETCH(Store, store);
    QFETCH(QString, writer);
    QFETCH(QByteArray, damaged);
    QFETCH(IniView, expected);
    QFETCH(int, leftOut);
    const QString path = pathOf(store);
    write(path, damaged);
    const QMap<QString, QString> readable = iniView(path);
    logIn();
    QVERIFY(m_dm->UnreadableFiles().contains(path));
    s_leftOut.clear();
    QStringList toldLeftOut; // the asides the user was told values were left out of
    const StoredFileWarning previousWarning = SetStoredFileWarning([&toldLeftOut](const std::string &key, const std::string &aside) {
        if (QString::fromStdString(key).startsWith("Tip.Some settings could not be carried over"))
            toldLeftOut << QString::fromStdString(aside);
    });
    const QtMessageHandler previous = qInstallMessageHandler(CatchLeftOut);
    const bool saved = writer == "SaveConfig" ? m_dm->SaveConfig() : m_dm->SaveUserInfo(false) == 0;
    qInstallMessageHandler(previous);
    SetStoredFileWarning(previousWarning);
    QVERIFY(saved);
    const QStringList aside = setAside(path);
    QCOMPARE(aside.size(), 1);
    // Nothing is left out in silence: the user is told once, with the name
    // of the kept original that holds it.
    QCOMPARE(toldLeftOut, s_leftOut.isEmpty() ? QStringList() : QStringList{aside.first()});
    QCOMPARE(read(aside.first()), damaged);
    QCOMPARE(m_told.size(), 1);
    QVERIFY(IniFileReads(path));
    QVERIFY(!read(path).contains("written-whole")); // the replacement's end mark is gone

    // Every key that still read is there, with its value where no writer
    // set it; every key of the program is there.
    const QMap<QString, QString> now = iniView(path);
    SettingsBlock any;
    const IniValues written = writer == "SaveUserInfo" ? IniValues{{"Login/RemeberPW", 0}}
                              : store == GlobalConfig  ? GlobalSettingsKeys(any)
                                                       : UserSettingsKeys(any);
    auto writes = [&written](const QString &key) {
        return std::any_of(written.begin(), written.end(), [&key](const auto &entry) { return entry.first == key; });
    };
    // A value left out is told in the debug output by its key, one line
    // each; a known key left out holds its default.
    int lost = 0;
    for (auto it = readable.begin(); it != readable.end(); ++it) {
        if (it.key() == "Login/PW" && writer == "SaveUserInfo")
            continue; // a password change drops the remembered one
        if (now.contains(it.key()) && (writes(it.key()) || now.value(it.key()) == it.value()))
            continue;
        ++lost;
        QString quoted;
        QDebug(&quoted).nospace().quote() << it.key();
        QVERIFY2(s_leftOut.join('\n').contains(quoted), qPrintable(quoted + " not in: " + s_leftOut.join('\n')));
    }
    QCOMPARE(s_leftOut.size(), lost);
    if (leftOut >= 0)
        QCOMPARE(lost, leftOut);
    const IniValues known = store == GlobalConfig ? GlobalSettingsKeys(any) + IniValues{{"Basic/Title", 0}, {"Login/User", 0}}
                                                  : UserSettingsKeys(any);
    for (const auto &entry : known)
        QVERIFY2(now.contains(entry.first), qPrintable(entry.first));
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(now.value(it.key()), it.value());
}

// A Config.ini edited by hand in a form QSettings never writes back (a
// quote left open, a comment, text after a closing quote, a line without
// '=', a key given twice) reads,
// every line a line of its own, and is no damage. Its first save writes
// the values the program read in its own form, the original kept by copy
// before and the user told once, at that save.
void tst_StoredConfig::handEditedConfigIsKeptByCopy_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QByteArray>("edited");
    QTest::addColumn<IniView>("expected"); // as read, and as written
    const QByteArray rest = "Language=Deutsch\n[Security]\nTextKey=00112233445566778899aabbccddeeff\n[UIStyle]\n"
                            "OEMType=OEM_Tavor\n[Storyage]\nRecordType=1\n[Login]\nUser=admin\nRemeberPW=true\n"
                            "PW=CBEEECD000105EA6\n";
    const IniView fromRest{{"Basic/Language", "Deutsch"},
                           {"Security/TextKey", "00112233445566778899aabbccddeeff"},
                           {"UIStyle/OEMType", "OEM_Tavor"},
                           {"Storyage/RecordType", "1"},
                           {"Login/User", "admin"}};
    auto with = [&fromRest](const QString &title) {
        IniView view = fromRest;
        view.insert("Basic/Title", title);
        return view;
    };
    const QByteArray quoted = "[Basic]\nTitle=Lobby 5\" monitor\n" + rest;
    QTest::newRow("global, a quote in a value, System OK") << GlobalConfig << "SaveConfig" << quoted
                                                           << with("Lobby 5\" monitor");
    QTest::newRow("global, a quote in a value, password change")
        << GlobalConfig << "SaveUserInfo" << quoted << with("Lobby 5\" monitor");
    QByteArray markedQuoted = "\xEF\xBB\xBF" + quoted;
    markedQuoted.replace("\n", "\r\n");
    QTest::newRow("global, a byte-order mark and a quote in a value")
        << GlobalConfig << "SaveConfig" << markedQuoted << with("Lobby 5\" monitor");
    QTest::newRow("global, ';' in a value") << GlobalConfig << "SaveConfig" << "[Basic]\nTitle=a;b;c\n" + rest
                                            << with("a");
    QTest::newRow("global, a quote left open, then a comment")
        << GlobalConfig << "SaveConfig" << "[Basic]\nTitle=Lobby 5\" ; note\n" + rest << with("Lobby 5\"");
    QTest::newRow("global, text after a closing quote")
        << GlobalConfig << "SaveConfig" << "[Basic]\nTitle=\"Lobby 5\" monitor\n" + rest << with("Lobby 5 monitor");
    QTest::newRow("user, a garbage line holding a quote")
        << UserConfig << "SaveConfig"
        << QByteArray("[Alarm]\nSound=true\nscreen 5\" \"wide\" monitor\nWindowsCount=4\n[Site]\nDesk=3\n"
                      "[Storage]\nTimePackInterval=25\n")
        << IniView{{"Storage/TimePackInterval", "25"}, {"Alarm/WindowsCount", "4"}, {"Site/Desk", "3"}};
    QTest::newRow("user, a comment after a value")
        << UserConfig << "SaveConfig" << QByteArray("[Alarm]\nWindowsCount=4 ; four panes\n[Site]\nDesk=3 ; by the door\n")
        << IniView{{"Alarm/WindowsCount", "4"}, {"Site/Desk", "3"}};
    // Lines a save drops although every value reads as it stands.
    QTest::newRow("global, comment lines and a comment after a section line")
        << GlobalConfig << "SaveConfig"
        << "; written by the installer\n[Basic] ; the title bar\n# the site's name\nTitle=Depot\n" + rest
        << with("Depot");
    QTest::newRow("user, a line without '=' and a key given twice")
        << UserConfig << "SaveConfig" << QByteArray("[Alarm]\nWindowsCount=9\nsound off at night\nWindowsCount=4\n[Site]\nDesk=3\n")
        << IniView{{"Alarm/WindowsCount", "4"}, {"Site/Desk", "3"}};
}

void tst_StoredConfig::handEditedConfigIsKeptByCopy()
{
    QFETCH(Store, store);
    QFETCH(QString, writer);
    QFETCH(QByteArray, edited);
    QFETCH(IniView, expected);
    const QString path = pathOf(store);
    write(path, edited);
    const QMap<QString, QString> before = iniView(path);
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QCOMPARE(before.value(it.key()), it.value());
        QCOMPARE(CIniFile(path).GetValue(it.key()), it.value());
    }
    logIn();
    QVERIFY(m_dm->UnreadableFiles().isEmpty());
    QVERIFY(IniFileReads(path));
    const QString editedKey = "Tip.Settings edited by hand are now saved in the program's own form. The original is kept as:";
    QStringList warned;
    const StoredFileWarning previous = SetStoredFileWarning([&warned](const std::string &key, const std::string &aside) {
        warned << QString::fromStdString(key) << QString::fromStdString(aside);
    });
    auto restore = qScopeGuard([previous] { SetStoredFileWarning(previous); });
    auto save = [&] { return writer == "SaveConfig" ? m_dm->SaveConfig() : m_dm->SaveUserInfo(false) == 0; };
    QVERIFY(save());
    const QStringList kept = keptCopies(path);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(kept.first().startsWith(path + ".edited-"), qPrintable(kept.first()));
    QCOMPARE(read(kept.first()), edited);
    QCOMPARE(warned, (QStringList{editedKey, kept.first()}));
    QVERIFY(m_told.isEmpty());
    QVERIFY(!IniTextHandEdited(read(path)));

    // Written in the program's own form, every value as it was read.
    const QMap<QString, QString> after = iniView(path);
    for (auto it = before.begin(); it != before.end(); ++it)
        QVERIFY2(after.contains(it.key()) || (it.key() == "Login/PW" && writer == "SaveUserInfo"), qPrintable(it.key()));
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QCOMPARE(after.value(it.key()), it.value());
        QCOMPARE(CIniFile(path).GetValue(it.key()), it.value());
    }
    // Kept and told once.
    QVERIFY(save());
    QCOMPARE(keptCopies(path), kept);
    QCOMPARE(warned.size(), 2);
}

void tst_StoredConfig::failedReplacementLeavesDamagedConfig()
{
    // The disk takes no file beyond a few hundred bytes: the whole
    // settings cannot be written, and the damaged file stays where it was.
    const QString path = pathOf(GlobalConfig);
    const QByteArray damaged = "[Basic]\nTitle=Depot\n[Login\nUser=admin\n";
    write(path, damaged);
    logIn();
    QVERIFY(m_dm->UnreadableFiles().contains(path));
    bool replaced = true;
    {
        CFileSizeLimit small(200);
        QVERIFY(small.IsSet());
        replaced = ReadyConfigForWrite(path, ConfigScope::Global);
    }
    QVERIFY(!replaced);
    QCOMPARE(read(path), damaged);
    QVERIFY(setAside(path).isEmpty());
    QVERIFY(m_told.isEmpty());
    QVERIFY(QDir(QFileInfo(path).path()).entryList({"Config.ini.*"}, QDir::Files | QDir::Hidden).isEmpty());

    // With room again, the next save keeps it aside and replaces it.
    m_dm->m_settings.autoStart = true;
    QVERIFY(m_dm->SaveConfig());
    const QStringList aside = setAside(path);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(read(aside.first()), damaged);
    QCOMPARE(m_told.size(), 1);
    QCOMPARE(iniView(path).value("Basic/Title"), QStringLiteral("Depot"));
    QCOMPARE(iniView(path).value("Login/AutoStart"), QStringLiteral("true"));
}

void tst_StoredConfig::configInAnotherEncodingIsKeptAndConverted_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<QByteArray>("encoding"); // the encoding it is written in
    QTest::addColumn<QByteArray>("keptAs");   // the kept original's name, as told
    for (Store store : {GlobalConfig, UserConfig}) {
        const QByteArray name = store == GlobalConfig ? "global Config.ini, " : "user Config.ini, ";
        // Written by an editor in the system code page (CP936), or in UTF-16
        // or UTF-32 with its byte-order mark, which QSettings cannot parse.
        QTest::newRow(name + "system code page") << store << QByteArray("GBK") << QByteArray("CP936");
        // UTF-8 but for one value another tool wrote in the code page.
        QTest::newRow(name + "UTF-8 with a value in the code page") << store << QByteArray("UTF-8") << QByteArray("CP936");
        // UTF-8 with a character cut short: read as U+FFFD, so the bytes
        // are kept.
        QTest::newRow(name + "UTF-8 with a character cut short") << store << QByteArray("UTF-8") << QByteArray("UTF-8");
        for (const char *wide : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"})
            QTest::newRow(name + wide) << store << QByteArray(wide) << QByteArray(wide);
    }
}

void tst_StoredConfig::configInAnotherEncodingIsKeptAndConverted()
{
    // Read in its encoding by every reader, and at the first write kept
    // byte for byte, told once and replaced by the same settings in UTF-8.
    QFETCH(Store, store);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, keptAs);
    const QString path = pathOf(store);
    // Characters beyond U+FFFF (an emoji, CJK Extension B) where the
    // encoding holds them.
    const QString beyond = QString::fromUtf8("\xf0\x9f\x93\xb9 \xf0\xa0\xae\xb7\xe9\x87\x8e");
    const QString gate = QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7");
    const bool holdsBeyond = encoding.startsWith("UTF");
    const QString text = QString::fromUtf8("[Basic]\r\nTitle=\xe7\x9b\x91\xe6\x8e\xa7 ORV3\r\nLanguage=English\r\n"
                                           "[Login]\r\nUser=admin\r\nAutoLogin=true\r\n"
                                           "[DDNS]\r\nServerIP=ddns.example\r\nLoginName=\xe5\xbc\xa0\xe4\xb8\x89\r\n"
                                           "[Storage]\r\nTimePackInterval=25\r\n"
                                           "[Site]\r\nFloor=\xe4\xb8\x80\xe6\xa5\xbc\r\nZones=gate, yard\r\n")
                         + "Gate=" + gate + "\r\n" + (holdsBeyond ? "Camera=" + beyond + "\r\n" : QString());
    QByteArray original = encoding.startsWith("UTF-") && encoding != "UTF-8"
                              ? WideText(text, encoding)
                              : QTextCodec::codecForName(encoding)->fromUnicode(text);
    if (keptAs == "CP936" && encoding == "UTF-8")
        original.replace("Gate=" + gate.toUtf8(), "Gate=\xbc\xe0\xbf\xd8"); // in CP936
    else if (keptAs == "UTF-8")
        original += "Cut=\xe4\xb8\xad\xe6\x96\r\n";
    write(path, original);
    QList<QStringList> converted;
    const StoredFileConvertedNotice previous = SetStoredFileConvertedNotice(
        [&converted](const std::string &file, const std::string &kept, const std::string &from) {
            converted << QStringList{QString::fromStdString(file), QString::fromStdString(kept), QString::fromStdString(from)};
        });
    QStringList warnings;
    const StoredFileWarning previousWarning = SetStoredFileWarning(
        [&warnings](const std::string &key, const std::string &) { warnings << QString::fromStdString(key); });
    auto restore = qScopeGuard([previous, previousWarning] {
        SetStoredFileConvertedNotice(previous);
        SetStoredFileWarning(previousWarning);
    });
    logIn();
    QVERIFY(m_dm->UnreadableFiles().isEmpty());
    QCOMPARE(CIniFile(path).GetValue("Site/Gate"), gate);
    QCOMPARE(CIniSettings(path).value("Site/Gate").toString(), gate);
    if (store == GlobalConfig) {
        QCOMPARE(m_dm->m_settings.ddnsLoginName, QString::fromUtf8("\xe5\xbc\xa0\xe4\xb8\x89"));
        QCOMPARE(CIniFile(path).GetValue("Basic/Title"), QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7 ORV3"));
        QCOMPARE(CIniSettings(path).value("Login/AutoLogin").toBool(), true);
    } else {
        QCOMPARE(m_dm->m_settings.timedPackInterval, 25);
    }
    QCOMPARE(read(path), original); // reading changes nothing
    QCOMPARE(changeAndSave(store), 0);
    const QStringList kept = keptCopies(path);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(kept.first().startsWith(path + "." + keptAs.toLower() + "-"), qPrintable(kept.first()));
    QCOMPARE(read(kept.first()), original);
    // Told once, as a conversion, not as a file that could not be read,
    // and with nothing left out.
    QVERIFY(m_told.isEmpty());
    QCOMPARE(converted, (QList<QStringList>{{path, kept.first(), QString::fromLatin1(keptAs)}}));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join("; ")));
    const QByteArray now = read(path);
    QVERIFY2(now.contains("Title=\xe7\x9b\x91\xe6\x8e\xa7 ORV3") && now.contains("Floor=\xe4\xb8\x80\xe6\xa5\xbc")
                 && now.contains("LoginName=\xe5\xbc\xa0\xe4\xb8\x89") && now.contains("Gate=" + gate.toUtf8())
                 && !now.contains('\0'),
             now.constData());
    if (holdsBeyond) {
        QVERIFY2(now.contains("Camera=" + beyond.toUtf8()), now.constData());
        QCOMPARE(iniView(path).value("Site/Camera"), beyond);
        QCOMPARE(CIniFile(path).GetValue("Site/Camera"), beyond);
    }
    QCOMPARE(iniView(path).value("Site/Zones"), QStringLiteral("gate|yard"));
    QCOMPARE(iniView(path).value("Storage/TimePackInterval"), QStringLiteral("25"));

    // Now UTF-8: the next write and the next start keep nothing more aside
    // and tell nothing more.
    QCOMPARE(changeAndSave(store), 0);
    delete m_dm;
    m_dm = new CDataManager;
    m_dm->SetProgramFolder(m_root.filePath("bin"));
    logIn();
    QCOMPARE(changeAndSave(store), 0);
    QCOMPARE(keptCopies(path).size(), 1);
    QCOMPARE(converted.size(), 1);
    QCOMPARE(CIniFile(path).GetValue("Site/Floor"), QString::fromUtf8("\xe4\xb8\x80\xe6\xa5\xbc"));
    if (store == GlobalConfig)
        QCOMPARE(m_dm->m_settings.ddnsLoginName, QString::fromUtf8("\xe5\xbc\xa0\xe4\xb8\x89"));
    else
        QCOMPARE(m_dm->m_settings.timedPackInterval, 25);
}

void tst_StoredConfig::textKeyOfASetAsideConfig_data()
{
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<QByteArray>("runningKey"); // hex; empty: the built-in key
    QTest::addColumn<QString>("written");       // empty: none
    QTest::addColumn<bool>("warned");
    const QByteArray lostKey = "[Basic]\nTitle=Depot\n[Secu\x01rity]\nTextKey=0011223344556677\n[Login\nUser=admin\n";
    QTest::newRow("read from the file")
        << QByteArray("[Security]\nTextKey=0011223344556677\n[Login\nUser=admin\n") << QByteArray("8899aabbccddeeff")
        << "0011223344556677" << false;
    QTest::newRow("unreadable, taken from this run") << lostKey << QByteArray("8899aabbccddeeff") << "8899aabbccddeeff" << false;
    QTest::newRow("unreadable, the user is told") << lostKey << QByteArray() << QString() << true;
    QTest::newRow("never set") << QByteArray("[Basic]\nTitle=Depot\n[Login\nUser=admin\n") << QByteArray() << QString()
                               << false;
}

void tst_StoredConfig::textKeyOfASetAsideConfig()
{
    QFETCH(QByteArray, damaged);
    QFETCH(QByteArray, runningKey);
    QFETCH(QString, written);
    QFETCH(bool, warned);
    QList<QPair<QString, QString>> warnings;
    const StoredFileWarning previous = SetStoredFileWarning([&warnings](const std::string &key, const std::string &aside) {
        warnings << qMakePair(QString::fromStdString(key), QString::fromStdString(aside));
    });
    SetTextKey(QByteArray::fromHex(runningKey));
    const QString path = pathOf(GlobalConfig);
    write(path, damaged);
    QVERIFY(ReadyConfigForWrite(path, ConfigScope::Global));
    SetTextKey(QByteArray());
    SetStoredFileWarning(previous);

    const QStringList aside = setAside(path);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(iniView(path).value("Security/TextKey"), written);
    if (warned) {
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first().second, aside.first());
        QVERIFY(warnings.first().first.startsWith("Tip.Saved passwords will not open"));
    } else {
        QVERIFY(warnings.isEmpty());
    }
    // The next start takes the key the file now holds.
    LoadTextKeySetting(path);
    QCOMPARE(TextKey(), written.isEmpty() ? DefaultTextKey() : QByteArray::fromHex(written.toLatin1()));
    SetTextKey(QByteArray());
}

void tst_StoredConfig::everyWriterLeavesUserOwnerOnly()
{
    // Files and folders as another program or an older run left them.
    const QString user = m_root.filePath("User");
    for (const QString &folder : {user, admin()})
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
    for (Store store : {DataXml, UserList, AlarmLink, MonitorScheme, Backup, BackupPeriod, UserInfo, UserConfig,
                        GlobalConfig})
        QFile::setPermissions(pathOf(store), QFileDevice::Permissions(0x6644));
    logIn();
    QVERIFY(m_dm->AddDevice([] {
        DEVICE_INFO d;
        d.Clear();
        DEVICE_INFO::SetText(d.DevName, sizeof(d.DevName), "new");
        DEVICE_INFO::SetText(d.Adress, sizeof(d.Adress), "127.0.0.9");
        d.Port = 8000;
        d.TotalChannel = 1;
        d.DevFac = 1;
        return d;
    }()) > 0);
    // A new user's own folder and file, as the user page makes them.
    const QString carol = user + "/carol";
    QVERIFY(QDir().mkpath(carol));
    m_dm->WaitForOwnerOnlySweep();
    CXmlUserInfo record;
    QCOMPARE(record.Save((carol + "/userinfo.xml").toUtf8().constData()), 0);
    for (Store store : {DataXml, UserList, AlarmLink, MonitorScheme, Backup, BackupPeriod, UserInfo, UserConfig})
        QCOMPARE(changeAndSave(store), 0);

    QStringList open;
    QDirIterator walk(user, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList entries{user};
    while (walk.hasNext())
        entries << walk.next();
    for (const QString &entry : entries) {
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(entry).constData(), &st), 0);
        if (st.st_mode & 077)
            open << QStringLiteral("%1 %2").arg(entry).arg(st.st_mode & 07777, 0, 8);
    }
    QVERIFY2(open.isEmpty(), qPrintable(open.join('\n')));
}

void tst_StoredConfig::staleConfigCopiesGoAtTheLoad()
{
    // What saves cut off by a kill leave beside both Config.ini files (a
    // copy may hold the whole file, its password line too) goes at the
    // next load; every other file stays.
    const QStringList stale{".tmp-Ab12Cd", ".tmp-Ab12Cd.lock", ".tmp-Xy34Zw.Qq12Rr", ".tmp-Ab12Cd.tmp-Ee56Ff",
                            ".tmp-Ee56Ff.tmp-Gg78Hh.lock"};
    const QStringList others{".backup", ".tmp-short", ".tmp-Ab12Cd.old", ".tmp-Ab12Cd.lock.1", ".bad-20261214-101010",
                             ".cp936-20261214-101010"};
    for (const Store store : {GlobalConfig, UserConfig}) {
        for (const QString &name : stale + others)
            write(pathOf(store) + name, "[Login]\nUser=admin\nPW=CBEEECD000105EA6\n");
    }
    write(admin() + "/data.xml.tmp-Ab12Cd", "<left/>");
    logIn();
    for (const Store store : {GlobalConfig, UserConfig}) {
        const QFileInfo file(pathOf(store));
        QStringList expected;
        for (const QString &name : others)
            expected << file.fileName() + name;
        expected.sort();
        QCOMPARE(file.dir().entryList({file.fileName() + ".*"}, QDir::Files), expected);
    }
    QVERIFY(!QFileInfo::exists(admin() + "/data.xml.tmp-Ab12Cd"));
}

// A Config.ini that is a symbolic link (to a file in another folder, through
// a chain of links, by a relative or an absolute name) stays one at every
// save, as a plain save keeps it: the new text goes to the file it leads
// to, a copy the save keeps lies beside the link and holds the old text,
// and nothing else is left beside either.
void tst_StoredConfig::configThroughALinkStaysALink_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("kept"); // the save keeps the old text by copy
    QTest::newRow("global, edited by hand, a relative link")
        << GlobalConfig << QByteArray("[Basic]\nTitle=Lobby 5\" monitor\n[Login]\nUser=admin\n") << 1 << true << true;
    QTest::newRow("user, edited by hand, a chain of two absolute links")
        << UserConfig << QByteArray("[Basic]\nRecoverPreview=false ; off\n") << 2 << false << true;
    QTest::newRow("global, damaged, an absolute link")
        << GlobalConfig << QByteArray("[Basic]\nTitle=Depot\n[Login\nUser=admin\n") << 1 << false << true;
    QByteArray utf16("\xff\xfe", 2);
    for (const char c : QByteArray("[Basic]\r\nRecoverPreview=false\r\n"))
        utf16.append(c).append('\0');
    QTest::newRow("user, in UTF-16, a chain of two relative links") << UserConfig << utf16 << 2 << true << true;
    QTest::newRow("global, a plain save, a chain of two relative links")
        << GlobalConfig << QByteArray("[Login]\nUser=admin\n") << 2 << true << false;
    QTest::newRow("user, a plain save, an absolute link")
        << UserConfig << QByteArray("[Basic]\nRecoverPreview=false\n") << 1 << false << false;
}

void tst_StoredConfig::configThroughALinkStaysALink()
{
    QFETCH(Store, store);
    QFETCH(QByteArray, content);
    QFETCH(int, links);
    QFETCH(bool, relative);
    QFETCH(bool, kept);
    saveThroughLinks(store, content, links, relative, kept, [this, store](const QString &target) {
        const QMap<QString, QString> saved = iniView(target);
        if (store == UserConfig)
            QCOMPARE(saved.value("Basic/RecoverPreview"), QString("true"));
        else
            QCOMPARE(saved.value("Login/User"), QString("admin"));
        QVERIFY(!IniTextHandEdited(read(target)));
    });
}

QTEST_GUILESS_MAIN(tst_StoredConfig)
#include "tst_storedconfig.moc"
