/*
 * Checks how the program's settings are loaded from and saved to two Config.ini files, one global
 * and one per user. Each test starts with empty folders, the user folder lying inside the global
 * one. The loading tests write file text, call LoadSettings and compare fields, while the saving
 * tests call SaveSettings and read the result back through QSettings, CIniFile or a second load.
 * Both functions take the global folder before the user folder, and an empty global folder leaves
 * the global file out.
 */
#include "settings.h"
#include "core/inifile.h"
#include "lockfolder.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <unistd.h>

// Qt Test runs the private slots as tests, and a slot ending in _data fills the rows for the one
// of the same name. Write is an ordinary private method, so it isn't taken for a test.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void defaultsBeforeLoad();
    void loadFixups_data();
    void loadFixups();
    void clockCheckDays_data();
    void clockCheckDays();
    void storageCopyKeepsFormat();
    void noGlobalFolder();
    void saveWritesExactKeys();
    void saveRoundTrips();
    void nonAsciiTextSurvivesSaves_data();
    void nonAsciiTextSurvivesSaves();
    void saveIsNeverSeenHalfWritten();
    void saveReportsFailure();
    void skippedLinesAreNoSaveFailure_data();
    void skippedLinesAreNoSaveFailure();
    void skippedLinesDoNotHideAFailedSave();
    void globalFolderBesideProgram();
    void distributedDefaults();

private:
    void Write(const QString &file, const QString &text);
    // Owns the folder on disk: resetting the pointer deletes the folder with all that the previous
    // test left in it.
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_global, m_user;
};

// Replaces the whole file with the text as UTF-8. The folder must exist already. The file is
// closed on return, so the text is on disk before a loader opens it. A failed QVERIFY here marks
// the test as failed but returns only from this helper, not from its caller.
void TestSettings::Write(const QString &file, const QString &text)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// Runs before each test and each data row. It makes the folders but no Config.ini, so a test that
// writes none works with missing files.
void TestSettings::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_global = m_dir->path() + QStringLiteral("/User");
    m_user = m_global + QStringLiteral("/admin");
    QVERIFY(QDir().mkpath(m_user));
}

// These values matter beyond construction: loading keeps several of them when the file gives
// nothing usable, for instance port 15000 when no server address is set.
void TestSettings::defaultsBeforeLoad()
{
    SettingsBlock s;
    QCOMPARE(s.language, QStringLiteral("English"));
    QCOMPARE(s.ddnsPort, 15000);
    QCOMPARE(s.ddnsLoginName, QStringLiteral("admin"));
    QCOMPARE(s.natPort, 8000);
    QCOMPARE(s.natType, 3);
    QCOMPARE(s.minFreeSpace, 1);
    QCOMPARE(s.timedPackInterval, 15);
    QCOMPARE(s.clockCheckTime, QTime(0, 0, 0));
    QVERIFY(!s.ddnsServer.isEmpty());
    // The smaller storage structure carries defaults of its own, which have to agree with those of
    // the full block.
    StorageSettings st;
    QCOMPARE(st.minFreeSpace, 1);
    QCOMPARE(st.timedPackInterval, 15);
}

// One row: global file text, user file text (null: no file), the field, the
// value expected after loading.
void TestSettings::loadFixups_data()
{
    QTest::addColumn<QString>("global");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
    // A null string means that no user file is written, while "" writes an empty one. loadFixups
    // tells the two apart with isNull().
    const QString none;
    // A port counts only together with ServerIP in the same section. Without the address the
    // default 15000 stays, and with an address but no port the missing port is read as 0, not as
    // 15000.
    QTest::newRow("port without address is ignored") << "[DDNS]\nServerPort=16000\n" << none << "ddnsPort" << QVariant(15000);
    QTest::newRow("port with address is taken") << "[DDNS]\nServerIP=10.0.0.1\nServerPort=16000\n" << none << "ddnsPort" << QVariant(16000);
    QTest::newRow("address taken") << "[DDNS]\nServerIP=10.0.0.1\n" << none << "ddnsServer" << QVariant("10.0.0.1");
    QTest::newRow("address without port reads port 0") << "[DDNS]\nServerIP=10.0.0.1\n" << none << "ddnsPort" << QVariant(0);
    // An empty text is treated like a missing one here, so the default name stays. The language
    // row below follows the same rule.
    QTest::newRow("empty login name kept") << "[DDNS]\nLoginName=\n" << none << "ddnsLoginName" << QVariant("admin");
    QTest::newRow("nat port without address") << "[vveye]\nServerPort=9000\n" << none << "natPort" << QVariant(8000);
    QTest::newRow("nat port with address") << "[vveye]\nServerIP=n.example\nServerPort=9000\n" << none << "natPort" << QVariant(9000);
    // The 7 in the file is ignored and the field keeps its 3, although saving does write the key.
    QTest::newRow("nat type never read") << "[vveye]\ntype=7\n" << none << "natType" << QVariant(3);
    QTest::newRow("empty language kept") << "[Basic]\nLanguage=\n" << none << "language" << QVariant("English");
    QTest::newRow("language taken") << "[Basic]\nLanguage=Chinese\n" << none << "language" << QVariant("Chinese");
    QTest::newRow("auto login") << "[Login]\nAutoLogin=true\n" << none << "autoLogin" << QVariant(true);
    // "Storyage" is the section name the global file really uses. The user file has "Storage", and
    // correcting either spelling would lose the stored values.
    QTest::newRow("record type misspelt section") << "[Storyage]\nRecordType=1\n" << none << "recordType" << QVariant(1);
    // The format has two keys, and the user file's PicBMP wins over the global Capture. The next
    // row shows that this holds for a missing PicBMP as well: it reads as 0 and replaces the 1.
    QTest::newRow("PicBMP overrides Capture") << "[Storyage]\nCapture=1\n" << "[Storage]\nPicBMP=0\n" << "captureFormat" << QVariant(0);
    QTest::newRow("Capture alone is lost to a missing PicBMP") << "[Storyage]\nCapture=1\n" << none << "captureFormat" << QVariant(0);
    // A missing interval gives 0, not the 15 that the block starts with, so the default survives
    // only where nothing is loaded.
    QTest::newRow("timed pack missing reads 0") << "" << "[Storage]\nisCover=true\n" << "timedPackInterval" << QVariant(0);
    QTest::newRow("timed pack given") << "" << "[Storage]\nTimePackInterval=30\n" << "timedPackInterval" << QVariant(30);
    // Zero is not accepted as free space and is raised to 1. The log days treat zero in a similar
    // way, but become 10.
    QTest::newRow("zero space becomes 1") << "" << "[Storage]\nMiniLimitSpace=0\n" << "minFreeSpace" << QVariant(1);
    QTest::newRow("space kept") << "" << "[Storage]\nMiniLimitSpace=500\n" << "minFreeSpace" << QVariant(500);
    QTest::newRow("zero alarm log days become 10") << "" << "[Others]\nAlarmLogSaveTime=0\n" << "alarmLogDays" << QVariant(10);
    QTest::newRow("missing system log days become 10") << "" << "" << "systemLogDays" << QVariant(10);
    QTest::newRow("log days kept") << "" << "[Others]\nSystemLogSaveTime=3\n" << "systemLogDays" << QVariant(3);
    // {user} is replaced in loadFixups by the test's own user folder, whose path is known only at
    // run time.
    QTest::newRow("picture folder below user") << "" << none << "picturePath" << QVariant("{user}/Picture");
    QTest::newRow("manual folder below user") << "" << none << "manualRecordPath" << QVariant("{user}/ManualRecord");
    QTest::newRow("device folder below user") << "" << none << "remoteRecordPath" << QVariant("{user}/DeviceRecord");
    QTest::newRow("backup folder below user") << "" << none << "backupRecordPath" << QVariant("{user}/BackRecord");
    QTest::newRow("folder given") << "" << "[Storage]\nPicturePath=/srv/pic\n" << "picturePath" << QVariant("/srv/pic");
    QTest::newRow("check time") << "" << "[Time]\nCheckTime=08:30:15\n" << "clockCheckTime" << QVariant(QTime(8, 30, 15));
    QTest::newRow("check time missing is midnight") << "" << "" << "clockCheckTime" << QVariant(QTime(0, 0, 0));
    QTest::newRow("alarm options") << "" << "[Alarm]\nPopDialog=true\nWindowsCount=4\n" << "windowsCount" << QVariant(4);
    QTest::newRow("sound file") << "" << "[Alarm]\nSoundFile=/a/b.wav\n" << "alarmSoundFile" << QVariant("/a/b.wav");
}

// Turns the name in a row's "field" column into the value of that member. A name not listed gives
// an invalid QVariant, which matches no expected value, so a misspelt row fails. A new field needs
// a line here before a row can use it.
static QVariant Field(const SettingsBlock &s, const QString &name)
{
    if (name == "ddnsPort") return s.ddnsPort;
    if (name == "ddnsServer") return s.ddnsServer;
    if (name == "ddnsLoginName") return s.ddnsLoginName;
    if (name == "natPort") return s.natPort;
    if (name == "natType") return s.natType;
    if (name == "language") return s.language;
    if (name == "autoLogin") return s.autoLogin;
    if (name == "recordType") return s.recordType;
    if (name == "captureFormat") return s.captureFormat;
    if (name == "timedPackInterval") return s.timedPackInterval;
    if (name == "minFreeSpace") return s.minFreeSpace;
    if (name == "alarmLogDays") return s.alarmLogDays;
    if (name == "systemLogDays") return s.systemLogDays;
    if (name == "picturePath") return s.picturePath;
    if (name == "manualRecordPath") return s.manualRecordPath;
    if (name == "remoteRecordPath") return s.remoteRecordPath;
    if (name == "backupRecordPath") return s.backupRecordPath;
    if (name == "clockCheckTime") return s.clockCheckTime;
    if (name == "windowsCount") return s.windowsCount;
    if (name == "alarmSoundFile") return s.alarmSoundFile;
    return QVariant();
}

void TestSettings::loadFixups()
{
    QFETCH(QString, global);
    QFETCH(QString, user);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    // The global file is written in each row, even when its text is empty. Only the user file can
    // be missing.
    Write(m_global + "/Config.ini", global);
    if (!user.isNull())
        Write(m_user + "/Config.ini", user);
    SettingsBlock s;
    LoadSettings(&s, m_global, m_user);
    // Only texts can hold {user}. Numbers, booleans and times are left alone, since turning them
    // into strings would change the type being compared.
    if (expected.type() == QVariant::String)
        expected = expected.toString().replace(QStringLiteral("{user}"), m_user);
    QCOMPARE(Field(s, field), expected);
}

// Bit 0 switches the check on and bits 1 to 7 stand for Monday to Sunday. So 7 is 1 + 2 + 4, on
// with Monday and Tuesday, and 129 is 1 + 128, on with Sunday. 6 has the same two days as 7 but
// lacks bit 0, so no day is on.
void TestSettings::clockCheckDays_data()
{
    QTest::addColumn<uint>("word");
    QTest::addColumn<QList<int>>("days");
    QTest::newRow("7: Monday and Tuesday") << 7u << QList<int>({1, 2});
    QTest::newRow("6: disabled") << 6u << QList<int>();
    QTest::newRow("255: every day") << 255u << QList<int>({1, 2, 3, 4, 5, 6, 7});
    QTest::newRow("129: Sunday") << 129u << QList<int>({7});
}

void TestSettings::clockCheckDays()
{
    QFETCH(uint, word);
    QFETCH(QList<int>, days);
    Write(m_user + "/Config.ini", QStringLiteral("[Time]\nisCheck=%1\n").arg(word));
    SettingsBlock s;
    LoadSettings(&s, QString(), m_user);
    // The word is kept as it was read, even when it is disabled. The switch in bit 0 is applied
    // only when a day is asked for.
    QCOMPARE(s.clockCheck, word);
    QList<int> on;
    // Goes one step past the valid days at both ends. With 255, bit 0 is set, yet day 0 must still
    // be off, and so must day 8.
    for (int d = 0; d <= 8; ++d)
        if (s.ClockCheckOn(d))
            on << d;
    QCOMPARE(on, days);
}

void TestSettings::storageCopyKeepsFormat()
{
    SettingsBlock s;
    s.picturePath = "/p";
    s.manualRecordPath = "/m";
    s.minFreeSpace = 77;
    s.cover = true;
    s.timedPackInterval = 20;
    s.captureFormat = 1;
    s.recordType = 1;
    StorageSettings out;
    // 5 and 6 differ from the 1 that the source holds in both fields, so a copy of either would be
    // noticed. The two formats must keep what the target had, while the paths, limits and flags
    // are taken over.
    out.captureFormat = 5;
    out.recordType = 6;
    s.GetStorageSettings(&out);
    QCOMPARE(out.picturePath, QStringLiteral("/p"));
    QCOMPARE(out.manualRecordPath, QStringLiteral("/m"));
    QCOMPARE(out.minFreeSpace, 77);
    QVERIFY(out.cover);
    QCOMPARE(out.timedPackInterval, 20);
    QCOMPARE(out.captureFormat, 5);
    QCOMPARE(out.recordType, 6);
}

void TestSettings::noGlobalFolder()
{
    // This file lies in the folder right above the user folder. It must be neither read nor
    // changed, because the calls below pass an empty global folder.
    Write(m_global + "/Config.ini", "[Basic]\nLanguage=Chinese\n[DDNS]\nServerIP=1.2.3.4\n");
    SettingsBlock s;
    LoadSettings(&s, QString(), m_user);
    QCOMPARE(s.language, QStringLiteral("English"));
    QCOMPARE(s.ddnsServer, QString::fromLatin1(kDefaultDdnsServer));
    // Leaving out the global part is not a failure: the user file is still written and the save
    // reports success.
    QVERIFY(SaveSettings(s, QString(), m_user));
    QSettings g(m_global + "/Config.ini", QSettings::IniFormat);
    QCOMPARE(g.value("Basic/Language").toString(), QStringLiteral("Chinese")); // not written
    QVERIFY(QFile::exists(m_user + "/Config.ini"));
}

// The key lists are complete, so a key that is dropped, added or spelt differently fails the test.
// A new setting has to be entered in the list of its file.
void TestSettings::saveWritesExactKeys()
{
    // Keys other parts own stay in the files.
    Write(m_global + "/Config.ini", "[Basic]\nTitle=ORV3\n[Login]\nUser=admin\nRemeberPW=true\nPW=abc\n");
    SettingsBlock s;
    s.language = "Chinese";
    s.autoStart = true;
    s.captureFormat = 1;
    s.recordType = 1;
    s.ddnsServer = "d.example";
    s.ddnsPort = 16000;
    s.natServer = "n.example";
    s.natPort = 9000;
    s.natLoginName = "nat";
    s.clockCheck = 7;
    s.clockCheckTime = QTime(8, 5, 9);
    s.picturePath = "/pics";
    s.windowsCount = 4;
    s.timedCover = true;
    s.alarmLogDays = 30;
    QVERIFY(SaveSettings(s, m_global, m_user));

    QSettings g(m_global + "/Config.ini", QSettings::IniFormat);
    // Title, User, RemeberPW and PW come from the text written above; the others come from the
    // save. Fields left at their default are written too, such as LoginPwd, which this test never
    // sets.
    const QStringList globalKeys = {"Basic/Language", "Basic/Title", "DDNS/LoginName", "DDNS/LoginPwd", "DDNS/ServerIP",
                                    "DDNS/ServerPort", "Login/AutoLogin", "Login/AutoStart", "Login/PW", "Login/RemeberPW",
                                    "Login/User", "Storyage/Capture", "Storyage/RecordType", "vveye/LoginName",
                                    "vveye/LoginPwd", "vveye/ServerIP", "vveye/ServerPort", "vveye/type"};
    QStringList keys = g.allKeys();
    // Both lists are sorted before they are compared, so the order in which QSettings returns the
    // keys doesn't matter.
    keys.sort();
    QStringList expectedKeys = globalKeys;
    expectedKeys.sort();
    QCOMPARE(keys, expectedKeys);
    QCOMPARE(g.value("Basic/Title").toString(), QStringLiteral("ORV3"));
    QCOMPARE(g.value("Login/PW").toString(), QStringLiteral("abc"));
    QCOMPARE(g.value("Storyage/Capture").toInt(), 1);
    QCOMPARE(g.value("DDNS/ServerPort").toInt(), 16000);
    // The type is written from the block's default 3, although a load ignores it.
    QCOMPARE(g.value("vveye/type").toInt(), 3);
    // Compared as text to pin the spelling: a flag is stored as "true", not as 1.
    QCOMPARE(g.value("Login/AutoStart").toString(), QStringLiteral("true"));

    QSettings u(m_user + "/Config.ini", QSettings::IniFormat);
    // There was no user file before, so this list is exactly what one save writes.
    const QStringList userKeys = {"Alarm/AcceptAll", "Alarm/PopDialog", "Alarm/PopEmap", "Alarm/Sound", "Alarm/SoundFile",
                                  "Alarm/WindowsCount", "Basic/RecoverPreview", "Basic/StartRecordPlan",
                                  "Others/AlarmLogSaveTime", "Others/SystemLogSaveTime", "Storage/BackupRecordPath",
                                  "Storage/HandlePackInterval", "Storage/HandleRecordPath", "Storage/MiniLimitSpace",
                                  "Storage/PicBMP", "Storage/PicturePath", "Storage/RemoteRecordPath",
                                  "Storage/TimePackInterval", "Storage/isCover", "Storage/isTimeCover", "Time/CheckTime",
                                  "Time/isCheck"};
    keys = u.allKeys();
    keys.sort();
    expectedKeys = userKeys;
    expectedKeys.sort();
    QCOMPARE(keys, expectedKeys);
    // The capture format goes under both of its keys.
    QCOMPARE(u.value("Storage/PicBMP").toInt(), 1);
    // Hours, minutes and seconds each take two digits: 8, 5 and 9 become 08:05:09.
    QCOMPARE(u.value("Time/CheckTime").toString(), QStringLiteral("08:05:09"));
    QCOMPARE(u.value("Time/isCheck").toUInt(), 7u);
    QCOMPARE(u.value("Storage/PicturePath").toString(), QStringLiteral("/pics"));
    QCOMPARE(u.value("Storage/isTimeCover").toString(), QStringLiteral("true"));
}

// Saves one block and loads it into a second one. The address is set along with the port, because
// a load takes the port only when there is an address.
void TestSettings::saveRoundTrips()
{
    SettingsBlock s;
    s.language = "Deutsch";
    s.autoLogin = true;
    s.ddnsServer = "10.1.1.1";
    s.ddnsPort = 15500;
    s.ddnsPassword = "secret";
    s.alarmSound = true;
    // A path with characters outside ASCII, to show that such text comes back unchanged as well.
    s.alarmSoundFile = QString::fromUtf8("/home/\xe7\x94\xa8\xe6\x88\xb7/alarm.wav");
    s.acceptAll = true;
    s.clockCheck = 129;
    s.clockCheckTime = QTime(23, 59, 58);
    s.manualRecordPath = "/rec";
    s.minFreeSpace = 2048;
    s.manualPackInterval = 10;
    s.captureFormat = 1;
    s.cover = true;
    s.timedPackInterval = 25;
    s.systemLogDays = 12;
    QVERIFY(SaveSettings(s, m_global, m_user));
    SettingsBlock r;
    LoadSettings(&r, m_global, m_user);
    QCOMPARE(r.language, s.language);
    QCOMPARE(r.autoLogin, true);
    QCOMPARE(r.ddnsServer, s.ddnsServer);
    QCOMPARE(r.ddnsPort, 15500);
    QCOMPARE(r.ddnsPassword, QStringLiteral("secret"));
    QCOMPARE(r.alarmSoundFile, s.alarmSoundFile);
    QCOMPARE(r.acceptAll, true);
    QCOMPARE(r.clockCheck, 129u);
    QCOMPARE(r.clockCheckTime, QTime(23, 59, 58));
    QCOMPARE(r.manualRecordPath, QStringLiteral("/rec"));
    // The picture folder was never set in s, so the load fills in the one below the user folder.
    // The alarm log days at the end were not set either and come out as 10.
    QCOMPARE(r.picturePath, m_user + "/Picture");
    QCOMPARE(r.minFreeSpace, 2048);
    QCOMPARE(r.manualPackInterval, 10);
    // Comes back as 1 only because a save writes the format under both keys. With Capture alone,
    // the missing PicBMP would turn it into 0.
    QCOMPARE(r.captureFormat, 1);
    QCOMPARE(r.cover, true);
    QCOMPARE(r.timedPackInterval, 25);
    QCOMPARE(r.systemLogDays, 12);
    QCOMPARE(r.alarmLogDays, 10);
}

// Each row varies how the files begin, how their lines end and which characters they hold. An
// empty `beyond` adds nothing to the values.
void TestSettings::nonAsciiTextSurvivesSaves_data()
{
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QString>("beyond"); // characters beyond U+FFFF added to the values
    QTest::newRow("UTF-8") << QByteArray() << QByteArray("\n") << QString();
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF") << QByteArray("\n") << QString();
    QTest::newRow("CR line ends") << QByteArray() << QByteArray("\r") << QString();
    QTest::newRow("byte-order mark, CR LF line ends") << QByteArray("\xEF\xBB\xBF") << QByteArray("\r\n") << QString();
    // An emoji and CJK Extension B, which QSettings with a plain UTF-8
    // codec drops.
    const QString beyond = QString::fromUtf8(" \xf0\x9f\x93\xb9\xf0\xa0\xae\xb7");
    QTest::newRow("UTF-8, characters beyond U+FFFF") << QByteArray() << QByteArray("\n") << beyond;
    QTest::newRow("byte-order mark, characters beyond U+FFFF") << QByteArray("\xEF\xBB\xBF") << QByteArray("\r\n") << beyond;
}

void TestSettings::nonAsciiTextSurvivesSaves()
{
    // Files another editor left, saved again and again: every value keeps
    // its characters for QSettings and for the program's own reader.
    QFETCH(QByteArray, mark);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QString, beyond);
    // The literal is split before "berwachung" because a hex escape takes in all hex digits that
    // follow. Without the split, the "be" would become part of \x9c. The "d" of the account name
    // is split off for the same reason.
    const QString title = QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7 ORV3 \xc3\x9c" "berwachung") + beyond;
    const QString language = QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87");
    const QString account = QString::fromUtf8("Zentrale S\xc3\xbc" "d") + beyond;
    const QString owner = QString::fromUtf8("M\xc3\xbcller \xe5\xbc\xa0") + beyond;
    const QString sound = QString::fromUtf8("/home/\xe7\x94\xa8\xe6\x88\xb7/\xe8\xad\xa6\xe6\x8a\xa5") + beyond + ".wav";
    // Builds a file's bytes: the mark once at the front, then the lines, each closed by the row's
    // line end, the last one included.
    auto file = [&](const QStringList &lines) {
        return mark + lines.join(QString::fromLatin1(lineEnd)).toUtf8() + lineEnd;
    };
    const QString global = m_global + "/Config.ini";
    const QString user = m_user + "/Config.ini";
    // Owner in [Site] belongs to no field of the block. It is there to show that a save also
    // carries over foreign text in full.
    for (const auto &entry : {qMakePair(global, file({"[Basic]", "Title=" + title, "Language=" + language, "[DDNS]",
                                                      "ServerIP=ddns.example", "LoginName=" + account, "[Site]",
                                                      "Owner=" + owner})),
                              qMakePair(user, file({"[Alarm]", "Sound=true", "SoundFile=" + sound}))}) {
        QFile f(entry.first);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(entry.second);
    }
    // Each pass loads what the pass before it saved. Damage that needs a second round, such as
    // text encoded twice, would show up by the third.
    for (int save = 0; save < 3; ++save) {
        SettingsBlock s;
        LoadSettings(&s, m_global, m_user);
        QCOMPARE(s.language, language);
        QCOMPARE(s.ddnsLoginName, account);
        QCOMPARE(s.alarmSoundFile, sound);
        // Gives each save something new to write: 20, 21 and then 22, the value the last load
        // looks for.
        s.alarmLogDays = 20 + save;
        QVERIFY(SaveSettings(s, m_global, m_user));

        const CIniFile ini(global);
        QCOMPARE(ini.GetValue("Basic/Title"), title);
        QCOMPARE(ini.GetValue("Basic/Language"), language);
        QSettings g(global, QSettings::IniFormat);
        // QSettings needs the codec before the first value is read. Without it, UTF-8 bytes in the
        // file would be read as Latin-1.
        g.setIniCodec("UTF-8");
        QCOMPARE(g.value("Basic/Title").toString(), title);
        QCOMPARE(g.value("Site/Owner").toString(), owner);
        QFile f(global);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Looks at the raw bytes as well, since QSettings would also read back text saved as \x
        // escapes. The file must hold the characters themselves in UTF-8.
        QVERIFY2(bytes.contains(title.toUtf8()) && !bytes.contains("\\x"), bytes.constData());
    }
    SettingsBlock next;
    LoadSettings(&next, m_global, m_user);
    QCOMPARE(next.alarmLogDays, 22);
    QCOMPARE(next.alarmSoundFile, sound);
}

void TestSettings::saveIsNeverSeenHalfWritten()
{
    // A reader that looks at the file while it is being saved again and again
    // always finds every key: the file is replaced, never rewritten in place.
    SettingsBlock s;
    // The long value makes the file larger, which gives the reader a better chance to catch a
    // write in progress.
    s.alarmSoundFile = QString(2000, QLatin1Char('x'));
    QVERIFY(SaveSettings(s, m_global, m_user));
    const QString path = m_user + "/Config.ini";
    // Shared by the two threads, hence atomic. The main thread sets `stop`, and the reader counts
    // its reads and the incomplete ones.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, broken{0};
    // The lambda uses the locals by reference, so the thread has to end before the test returns.
    // The wait() further down sees to that.
    QThread *reader = QThread::create([&] {
        while (!stop.load()) {
            QFile f(path);
            // A failed open is not counted, neither as a read nor as a broken one. The check
            // concerns only what a reader finds once it has the file open.
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray all = f.readAll();
            ++reads;
            if (!all.contains("SystemLogSaveTime=") || !all.contains("isCheck=") || !all.contains("SoundFile=xxxx"))
                ++broken;
        }
    });
    reader->start();
    // Saves only the user file, with a new window count each time, so that the contents differ
    // from one replacement to the next.
    for (int i = 0; i < 200; ++i) {
        s.windowsCount = i;
        QVERIFY(SaveSettings(s, QString(), m_user));
    }
    stop = true;
    QVERIFY(reader->wait(30000));
    delete reader;
    // Without a single read, the zero in `broken` would prove nothing.
    QVERIFY(reads.load() > 0);
    QCOMPARE(broken.load(), 0);
    const QStringList left = QDir(m_user).entryList(QDir::Files);
    // Config.ini has to be the only file left, so a temporary file used for the replacement may
    // not stay behind.
    QCOMPARE(left, QStringList({"Config.ini"}));
}

// The failure has to reach the caller as false, and the file that stands in the folder's place has
// to keep its one byte.
void TestSettings::saveReportsFailure()
{
    // The user folder is a plain file: nothing can be written below it.
    const QString bogus = m_dir->path() + QStringLiteral("/notafolder");
    Write(bogus, "x");
    SettingsBlock s;
    QVERIFY(!SaveSettings(s, QString(), bogus));
    QFile f(bogus);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("x"));
}

void TestSettings::skippedLinesAreNoSaveFailure_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("'#' comment") << QByteArray("[Alarm]\n# chosen by hand\nSound=true\n");
    QTest::newRow("stray line") << QByteArray("[Alarm]\nSound=true\nsound on\n");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Alarm]\nSound=true\n");
}

void TestSettings::skippedLinesAreNoSaveFailure()
{
    // QSettings skips these lines with a format error of the file, yet the
    // save goes through and is reported so.
    QFETCH(QByteArray, text);
    Write(m_user + "/Config.ini", QString::fromUtf8(text));
    SettingsBlock s;
    s.windowsCount = 3;
    QVERIFY(SaveSettings(s, QString(), m_user));
    // Read through a new QSettings object, so the 3 comes from the saved file and not from the
    // block in memory.
    QCOMPARE(QSettings(m_user + "/Config.ini", QSettings::IniFormat).value("Alarm/WindowsCount").toInt(), 3);
}

// The '#' line makes QSettings report a format error, which a save has to tolerate. The test makes
// sure that a real write failure in the same file is still reported as one.
void TestSettings::skippedLinesDoNotHideAFailedSave()
{
    Write(m_user + "/Config.ini", "[Alarm]\n# chosen by hand\nSound=true\n");
    // A folder that takes no new names: the replacement cannot be made.
    if (!LockFolder(m_user, true))
        QSKIP("the folder cannot be locked here");
    SettingsBlock s;
    s.windowsCount = 3;
    // The result is stored and the folder unlocked before it is checked. A failing QVERIFY returns
    // at once, and the folder would then stay locked and couldn't be removed with the temporary
    // one.
    const bool saved = SaveSettings(s, QString(), m_user);
    QVERIFY(LockFolder(m_user, false));
    QVERIFY(!saved);
}

// The global folder is looked up as "User" beside the program's folder: for .../bin that is
// .../User. When it doesn't exist the answer is empty, which is the value LoadSettings and
// SaveSettings take as no global folder.
void TestSettings::globalFolderBesideProgram()
{
    QVERIFY(QDir().mkpath(m_dir->path() + "/bin"));
    QCOMPARE(GlobalConfigFolder(m_dir->path() + "/bin"), QDir(m_global).absolutePath());
    // Deletes the user folder as well, since it lies inside the global one.
    QDir(m_global).removeRecursively();
    QCOMPARE(GlobalConfigFolder(m_dir->path() + "/bin"), QString());
}

// Loads the configuration that is distributed with the program and compares it with a newly made
// block. A default changed in the code has to be changed in the distributed files too, and the
// other way round. The test only reads, so the distribution folder stays as it is.
void TestSettings::distributedDefaults()
{
    const QString dist = QStringLiteral(ORV3_DIST_DIR);
    const QString global = GlobalConfigFolder(dist + QStringLiteral("/bin"));
    QVERIFY(!global.isEmpty());
    QSettings g(global + "/Config.ini", QSettings::IniFormat);
    QCOMPARE(g.value("Basic/Title").toString(), QStringLiteral("ORV3"));
    QCOMPARE(g.value("Login/User").toString(), QStringLiteral("admin"));
    SettingsBlock s;
    LoadSettings(&s, global, global + QStringLiteral("/admin"));
    SettingsBlock defaults;
    QCOMPARE(s.language, defaults.language);
    QCOMPARE(s.ddnsServer, defaults.ddnsServer);
    QCOMPARE(s.ddnsPort, defaults.ddnsPort);
    QCOMPARE(s.natServer, defaults.natServer);
    QCOMPARE(s.natPort, defaults.natPort);
    QCOMPARE(s.minFreeSpace, defaults.minFreeSpace);
    QCOMPARE(s.timedPackInterval, defaults.timedPackInterval);
    // Compared with a plain 10 instead of the block's default, because 10 is what a load puts in
    // for missing or zero days. The picture folder is likewise filled in by the load.
    QCOMPARE(s.alarmLogDays, 10);
    QCOMPARE(s.picturePath, global + QStringLiteral("/admin/Picture"));
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
