#include "userfiles.h"

#include "data/xmldeviceinfo.h"
#include "storemark.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace UserFiles;

namespace {

const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

// A device list as the program writes it, with the given devices and groups under the root group.
QByteArray DeviceList(const QByteArray &devices, const QByteArray &groups)
{
    return kDeclaration + "<GlobalID ID=\"10\" />\n<DeviceInfo>\n" + devices + "</DeviceInfo>\n<OrgInfo>\n"
           "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n" + groups + "    </Org>\n</OrgInfo>\n";
}

const QByteArray kOwnDevice =
    "    <Device ID=\"1\" bIp=\"0\" MAC=\"00:40:8c:aa:00:01\" DevName=\"Car park\" Adress=\"192.0.2.10\" "
    "Port=\"8000\" UserName=\"admin\" PassWord=\"77C1A2\" TotalChannel=\"16\" DigitChannel=\"0\" "
    "AlarmChannel=\"4\" DevFac=\"0\" DevType=\"1\" OrgID=\"0\" />\n";
const QByteArray kOwnGroup = "        <Org ID=\"3\" OrgID=\"0\" OrgName=\"Warehouse\" />\n";

const QByteArray kOwnLayout =
    kDeclaration + "<preview>\n    <monitor ScreenNumber=\"9\" bProj=\"0\" ProjName=\"\">\n"
    "        <Wnd WndNo=\"8\" RealPlayType=\"0\" DevID=\"1\" ChannelNo=\"15\" PlayStatus=\"1\" ShowType=\"0\" "
    "supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />\n    </monitor>\n</preview>\n";

QByteArray Utf16(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8).replace(QStringLiteral("UTF-8"), QStringLiteral("UTF-16"));
    QByteArray bytes("\xff\xfe", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

// The device list the program writes at its first start, when the administrator has none: the store loads
// the missing file and saves it at the end.
QByteArray FirstStartList()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("data.xml")));
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    store.Load(path.constData());
    store.SaveNow();
    return Read(QFile::decodeName(path));
}

ino_t Inode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// The demo's preparation of the administrator's files (scripts/demouser.sh, run by scripts/run.sh) on a run
// folder of the test's own, laid out as a build leaves it: the demo's devices and panes go in only where he has
// none of his own, the automatic log-in only when no one is at a display, and nothing of his is written over.
class TestDemoUser : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // A run folder a run with room prepared.
    QScopedPointer<QTemporaryDir> m_reference;

    QString User(const QString &name) const { return m_dir->filePath(QStringLiteral("User/") + name); }
    QByteArray Default(const QString &name) const { return Read(Dist() + QStringLiteral("/User/") + name); }

    // One run of the script; an empty text when it went well, else what it printed. What it printed in any
    // case when asked for.
    QByteArray Prepare(bool unattended, QByteArray *printed = nullptr) const
    {
        QStringList args{QStringLiteral(ORV3_SOURCE_DIR "/scripts/demouser.sh"), m_dir->path()};
        if (unattended)
            args << QStringLiteral("--unattended");
        QByteArray output;
        const int code = UserFiles::Run(QStringLiteral("bash"), args, &output);
        if (printed)
            *printed = output;
        return code == 0 ? QByteArray() : "demouser.sh: " + QByteArray::number(code) + "\n" + output;
    }

    // The names in a folder, the hidden ones too.
    static QStringList Entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The administrator's settings of the defaults with his panes restored at start.
    QByteArray DefaultWithPanesRestored() const
    {
        QByteArray config = Default(QStringLiteral("admin/Config.ini"));
        return config.replace("RecoverPreview=false", "RecoverPreview=true");
    }

private slots:
    // A run folder as a fresh build leaves it.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        for (const QString &name : DefaultUserFiles())
            QVERIFY(Write(User(name), Default(name)));
    }

    // While the administrator has no device list of his own, the demo's devices and panes.
    void demoWhereHeHasNone_data()
    {
        QTest::addColumn<QByteArray>("list"); // null: none
        QTest::addColumn<bool>("unattended");
        QTest::newRow("no list, at a display") << QByteArray() << false;
        QTest::newRow("no list, unattended") << QByteArray() << true;
        QTest::newRow("an empty file") << QByteArray("") << false;
        const QByteArray firstStart = FirstStartList();
        QVERIFY(firstStart.contains("<GlobalID"));
        QTest::newRow("the program's first start, unattended") << firstStart << true;
        QTest::newRow("the mark alone, as earlier versions started")
            << QByteArray(platform::kXmlStoreMark) + "\n" << true;
        QTest::newRow("an empty list") << DeviceList("", "") << false;
        QTest::newRow("an empty list on one line")
            << QByteArray(kDeclaration + "<GlobalID ID=\"1\" /><DeviceInfo /><OrgInfo><Org ID=\"0\" OrgID=\"0\" "
                                         "OrgName=\"Root\" /></OrgInfo>")
            << false;
    }

    void demoWhereHeHasNone()
    {
        QFETCH(QByteArray, list);
        QFETCH(bool, unattended);
        if (!list.isNull())
            QVERIFY(Write(User(QStringLiteral("admin/data.xml")), list));
        const QByteArray failed = Prepare(unattended);
        QVERIFY2(failed.isEmpty(), failed.constData());

        const QByteArray devices = Read(User(QStringLiteral("admin/data.xml")));
        QCOMPARE(devices.count("<Device "), 2);
        QVERIFY(devices.contains("DevName=\"Demo recorder\" Adress=\"127.0.0.1\" Port=\"9101\""));
        const QByteArray layout = Read(User(QStringLiteral("admin/preview.xml")));
        for (int channel = 0; channel < 4; ++channel)
            QVERIFY(layout.contains(QStringLiteral("<Wnd WndNo=\"%1\" RealPlayType=\"1\" DevID=\"1\" ChannelNo=\"%1\"")
                                        .arg(channel).toUtf8()));
        QCOMPARE(Read(User(QStringLiteral("admin/Config.ini"))), DefaultWithPanesRestored());
        const QByteArray config = Read(User(QStringLiteral("Config.ini")));
        if (unattended) {
            QVERIFY(config.startsWith("[Basic]\nTitle=ORV3\nLanguage=English\n"));
            QCOMPARE(config.count("[Login]"), 1);
            const QSettings read(User(QStringLiteral("Config.ini")), QSettings::IniFormat);
            QCOMPARE(read.value(QStringLiteral("Login/User")).toString(), QStringLiteral("admin"));
            QCOMPARE(read.value(QStringLiteral("Login/RemeberPW")).toString(), QStringLiteral("true"));
            QCOMPARE(read.value(QStringLiteral("Login/AutoLogin")).toString(), QStringLiteral("true"));
            QCOMPARE(read.value(QStringLiteral("Login/PW")).toString(), QStringLiteral("CBEEECD000105EA6"));
            QCOMPARE(read.value(QStringLiteral("UIStyle/OEMType")).toString(), QStringLiteral("OEM_Default"));
        } else {
            QCOMPARE(config, Default(QStringLiteral("Config.ini")));
        }
        for (const QString &name : {QStringLiteral("admin/data.xml"), QStringLiteral("admin/preview.xml"),
                                   QStringLiteral("admin/Config.ini"), QStringLiteral("Config.ini")})
            QCOMPARE(QFileInfo(User(name)).permissions() & 0077, QFileDevice::Permissions());
    }

    // Whatever the administrator has of his own stays as it is, the settings of his panes with it, at a
    // display and unattended alike.
    void hisOwnFilesStay_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("layout"); // null: none
        QTest::addColumn<bool>("unattended");
        const QByteArray own = DeviceList(kOwnDevice, "");
        QTest::newRow("his devices and panes") << own << kOwnLayout << false;
        QTest::newRow("his devices and panes, unattended") << own << kOwnLayout << true;
        QTest::newRow("his devices, no panes") << own << QByteArray() << false;
        QTest::newRow("his group, no device") << DeviceList("", kOwnGroup) << QByteArray() << false;
        QTest::newRow("his group on the root's line")
            << QByteArray(kDeclaration + "<DeviceInfo /><OrgInfo><Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">"
                                         "<Org ID=\"3\" OrgID=\"0\" OrgName=\"Warehouse\" /></Org></OrgInfo>\n")
            << QByteArray() << false;
        QTest::newRow("his devices in UTF-16") << Utf16(own) << QByteArray() << false;
        QTest::newRow("a list cut in a device")
            << DeviceList(kOwnDevice, "").left(kDeclaration.size() + 48) << QByteArray() << true;
        QTest::newRow("a list cut after a tag")
            << QByteArray(kDeclaration + "<GlobalID ID=\"10\" />\n<DeviceInfo>\n    <Device ID=\"1\" />\n")
                   .left(kDeclaration.size() + 37)
            << QByteArray() << false;
        QTest::newRow("garbage") << QByteArray("\x01\x02 not a list \xff") << QByteArray() << false;
        QTest::newRow("his device in a list the program marked")
            << DeviceList(kOwnDevice, "").replace("?>\n", "?>\n" + QByteArray(platform::kXmlStoreMark) + "\n")
            << QByteArray() << true;
        QTest::newRow("the mark inside an element") << QByteArray(kDeclaration + "<DeviceInfo>" + platform::kXmlStoreMark
                                                                   + "</DeviceInfo>\n")
                                                     << QByteArray() << false;
        QTest::newRow("a comment of his") << QByteArray(kDeclaration + "<!-- keep -->\n<GlobalID ID=\"1\" />\n")
                                          << QByteArray() << false;
    }

    void hisOwnFilesStay()
    {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, layout);
        QFETCH(bool, unattended);
        const QByteArray settings = "[Basic]\nStartRecordPlan=false\nRecoverPreview=false\n\n[Alarm]\nSound=true\n";
        QVERIFY(Write(User(QStringLiteral("admin/data.xml")), list));
        QVERIFY(Write(User(QStringLiteral("admin/Config.ini")), settings));
        if (!layout.isNull())
            QVERIFY(Write(User(QStringLiteral("admin/preview.xml")), layout));
        const QByteArray failed = Prepare(unattended);
        QVERIFY2(failed.isEmpty(), failed.constData());
        QCOMPARE(Read(User(QStringLiteral("admin/data.xml"))), list);
        QCOMPARE(Read(User(QStringLiteral("admin/preview.xml"))), layout);
        QCOMPARE(Read(User(QStringLiteral("admin/Config.ini"))), settings);
        QCOMPARE(QDir(User(QStringLiteral("admin"))).entryList(QDir::Files).size(), layout.isNull() ? 3 : 4);
    }

    // With a password of his own, an unattended run leaves his log-in settings (his remembered password) as
    // they are: the empty one would neither log him in nor be his.
    void unattendedKeepsHisOwnPasswordsLogIn()
    {
        const QByteArray password =
            kDeclaration + "<Userinfo UserName=\"admin\" PicturePath=\"\" UserPhone=\"\" "
                           "UserPassword=\"0C8BCDEB7054A147\" UserID=\"1\" UserType=\"1\" UserPower=\"255\" />\n";
        QByteArray config = Default(QStringLiteral("Config.ini"));
        config.replace("RemeberPW=false\n", "RemeberPW=true\nPW=0C8BCDEB7054A147\n");
        QVERIFY(Write(User(QStringLiteral("admin/userinfo.xml")), password));
        QVERIFY(Write(User(QStringLiteral("Config.ini")), config));
        const QByteArray failed = Prepare(true);
        QVERIFY2(failed.isEmpty(), failed.constData());
        QCOMPARE(Read(User(QStringLiteral("Config.ini"))), config);
        QCOMPARE(Read(User(QStringLiteral("admin/userinfo.xml"))), password);
    }

    // The unattended log-in is written into the settings file in its own form: its line ends, its byte-order
    // mark, its one [Login] section (wherever it stands) with its keys edited where they are. UTF-16 text is
    // left as it is, and the script says so.
    void unattendedLogInKeepsTheFilesForm_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("edited"); // false: left as it is, and said
        const QByteArray lf = Default(QStringLiteral("Config.ini"));
        QTest::newRow("CR LF") << QByteArray(lf).replace("\n", "\r\n") << true;
        // Read by QSettings as lines too: one line to awk.
        QTest::newRow("CR alone") << QByteArray(lf).replace("\n", "\r") << true;
        QTest::newRow("a byte-order mark, [Login] first")
            << QByteArray("\xEF\xBB\xBF[Login]\nUser=guest\nAutoLogin=false\n\n[Basic]\nTitle=Gatehouse\n") << true;
        QTest::newRow("a byte-order mark, CR LF, [Login] first, blanks around names")
            << QByteArray("\xEF\xBB\xBF[Login]\r\nUser = guest\r\n AutoLogin=false\r\n[Basic]\r\nTitle=Gatehouse\r\n")
            << true;
        QTest::newRow("a byte-order mark, a key before any section")
            << QByteArray("\xEF\xBB\xBFTitle=Gatehouse\n[Login]\nUser=guest\n") << true;
        QByteArray utf16("\xff\xfe", 2);
        for (const char c : QByteArray(lf).replace("\n", "\r\n"))
            utf16.append(c).append('\0');
        QTest::newRow("UTF-16") << utf16 << false;
    }

    void unattendedLogInKeepsTheFilesForm()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, edited);
        const QString path = User(QStringLiteral("Config.ini"));
        QVERIFY(Write(path, config));
        QByteArray printed;
        const QByteArray failed = Prepare(true, &printed);
        QVERIFY2(failed.isEmpty(), failed.constData());
        const QByteArray after = Read(path);
        if (!edited) {
            QCOMPARE(after, config);
            QVERIFY2(printed.contains("Config.ini is written in UTF-16"), printed.constData());
            return;
        }
        QCOMPARE(after.count("[Login]"), 1);
        const bool crlf = config.contains("\r\n");
        QCOMPARE(after.count("\r\n"), crlf ? after.count("\n") : 0);
        QCOMPARE(after.contains('\n'), config.contains('\n'));
        QCOMPARE(after.startsWith("\xEF\xBB\xBF"), config.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(after.count("\xEF\xBB\xBF"), config.count("\xEF\xBB\xBF"));
        // Every line that holds no log-in key stays as it was, in its place.
        auto others = [](QByteArray text) {
            QList<QByteArray> kept;
            for (const QByteArray &line : text.replace("\r\n", "\n").replace('\r', '\n').split('\n')) {
                const QByteArray key = line.left(line.indexOf('=')).trimmed();
                if (!(QList<QByteArray>{"User", "RemeberPW", "AutoLogin", "PW"}).contains(key))
                    kept << line;
            }
            return kept;
        };
        QCOMPARE(others(after), others(config));
        // QSettings reads the log-in from it, the BOM file's first section and key included.
        const QString copy = m_dir->filePath(QStringLiteral("read.ini"));
        QVERIFY(Write(copy, after));
        const QSettings read(copy, QSettings::IniFormat);
        QCOMPARE(read.value(QStringLiteral("Login/User")).toString(), QStringLiteral("admin"));
        QCOMPARE(read.value(QStringLiteral("Login/RemeberPW")).toString(), QStringLiteral("true"));
        QCOMPARE(read.value(QStringLiteral("Login/AutoLogin")).toString(), QStringLiteral("true"));
        QCOMPARE(read.value(QStringLiteral("Login/PW")).toString(), QStringLiteral("CBEEECD000105EA6"));
        if (config.contains("[Basic]\r\nTitle=Gatehouse") || config.contains("[Basic]\nTitle=Gatehouse"))
            QCOMPARE(read.value(QStringLiteral("Basic/Title")).toString(), QStringLiteral("Gatehouse"));
        // A second run finds nothing to change.
        QVERIFY(Prepare(true).isEmpty());
        QCOMPARE(Read(path), after);
    }

    // Line by line on files whose lines end each their own way (CR LF, CR alone, LF alone, mixed), with or
    // without a byte-order mark, a final line end, a [Login] section (first, last, absent): the log-in keys are
    // set where they stand or added at the end of [Login] with the first line's end, every line keeps its own
    // end, and every other line (other keys, a key of a like name, comments such as the program's own mark)
    // stays as it was. The result is given whole.
    void unattendedLogInKeepsEveryLine_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray pw = "PW=CBEEECD000105EA6";
        QTest::newRow("LF, [Login] last")
            << QByteArray("[Basic]\nTitle=Gatehouse\n[Login]\nUser=guest\nAutoLogin=false\n")
            << "[Basic]\nTitle=Gatehouse\n[Login]\nUser=admin\nAutoLogin=true\nRemeberPW=true\n" + pw + "\n";
        QTest::newRow("CR LF, a mark, no [Login]")
            << QByteArray("; ORV3 settings\r\n[Basic]\r\nTitle=Gatehouse\r\n")
            << "; ORV3 settings\r\n[Basic]\r\nTitle=Gatehouse\r\n[Login]\r\nUser=admin\r\nRemeberPW=true\r\n"
                   "AutoLogin=true\r\n" + pw + "\r\n";
        QTest::newRow("CR alone, [Login] first")
            << QByteArray("[Login]\rUser=guest\r[Basic]\rTitle=Gatehouse\r")
            << "[Login]\rUser=admin\rRemeberPW=true\rAutoLogin=true\r" + pw + "\r[Basic]\rTitle=Gatehouse\r";
        QTest::newRow("CR lines, then LF lines")
            << QByteArray("[Basic]\rTitle=Gatehouse\r[Login]\rUser=guest\n[Other]\nA=1\n")
            << "[Basic]\rTitle=Gatehouse\r[Login]\rUser=admin\nRemeberPW=true\rAutoLogin=true\r" + pw
                   + "\r[Other]\nA=1\n";
        QTest::newRow("CR LF first, a line ending in CR alone")
            << QByteArray("[Login]\r\nUser=guest\rLanguage=fr\r\n[Basic]\r\nTitle=Gatehouse\r\n")
            << "[Login]\r\nUser=admin\rLanguage=fr\r\nRemeberPW=true\r\nAutoLogin=true\r\n" + pw
                   + "\r\n[Basic]\r\nTitle=Gatehouse\r\n";
        QTest::newRow("LF then CR, an empty line of each")
            << QByteArray("[Login]\n\nUser=guest\n\r\rAutoLogin=false\r")
            << "[Login]\n\nUser=admin\n\r\rAutoLogin=true\rRemeberPW=true\n" + pw + "\n";
        QTest::newRow("a byte-order mark and a mark, no final line end, [Login] last")
            << QByteArray("\xEF\xBB\xBF; ORV3 settings\n[Basic]\nTitle=Gatehouse\n[Login]\nUser=guest")
            << "\xEF\xBB\xBF; ORV3 settings\n[Basic]\nTitle=Gatehouse\n[Login]\nUser=admin\nRemeberPW=true\n"
                   "AutoLogin=true\n" + pw;
        QTest::newRow("a byte-order mark on [Login], mixed, no final line end")
            << QByteArray("\xEF\xBB\xBF[Login]\r\nPW=0C8B\nUser=guest\r[Basic]\nTitle=Gatehouse")
            << "\xEF\xBB\xBF[Login]\r\n" + pw + "\nUser=admin\rRemeberPW=true\r\nAutoLogin=true\r\n"
                   "[Basic]\nTitle=Gatehouse";
        QTest::newRow("no final line end, no [Login]")
            << QByteArray("[Basic]\nTitle=Gatehouse")
            << "[Basic]\nTitle=Gatehouse\n[Login]\nUser=admin\nRemeberPW=true\nAutoLogin=true\n" + pw;
        QTest::newRow("a last line ending in CR alone")
            << QByteArray("[Login]\nUser=guest\r")
            << "[Login]\nUser=admin\rRemeberPW=true\nAutoLogin=true\n" + pw + "\n";
        QTest::newRow("keys of like names, comments and blanks in [Login]")
            << QByteArray("[Login]\r\n; who logs in\r\nUserName=guest\r\nUser = guest\r\n#User=x\r\n  \r\n"
                          "AutoLoginDelay=3\r\n[Basic]\r\nTitle=Gatehouse\r\n")
            << "[Login]\r\n; who logs in\r\nUserName=guest\r\nUser=admin\r\n#User=x\r\n  \r\nAutoLoginDelay=3\r\n"
                   "RemeberPW=true\r\nAutoLogin=true\r\n" + pw + "\r\n[Basic]\r\nTitle=Gatehouse\r\n";
        QTest::newRow("empty") << QByteArray("")
                               << "[Login]\nUser=admin\nRemeberPW=true\nAutoLogin=true\n" + pw + "\n";
    }

    void unattendedLogInKeepsEveryLine()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, expected);
        const QString path = User(QStringLiteral("Config.ini"));
        QVERIFY(Write(path, config));
        const QByteArray failed = Prepare(true);
        QVERIFY2(failed.isEmpty(), failed.constData());
        const QByteArray after = Read(path);
        QCOMPARE(after, expected);
        // QSettings reads what the script meant, and the keys it did not set as they were.
        const QString copy = m_dir->filePath(QStringLiteral("read.ini"));
        QVERIFY(Write(copy, after));
        const QSettings read(copy, QSettings::IniFormat);
        QCOMPARE(read.value(QStringLiteral("Login/User")).toString(), QStringLiteral("admin"));
        QCOMPARE(read.value(QStringLiteral("Login/PW")).toString(), QStringLiteral("CBEEECD000105EA6"));
        if (config.contains("Language=fr"))
            QCOMPARE(read.value(QStringLiteral("Login/Language")).toString(), QStringLiteral("fr"));
        if (config.contains("Title=Gatehouse"))
            QCOMPARE(read.value(QStringLiteral("Basic/Title")).toString(), QStringLiteral("Gatehouse"));
        // A second run finds nothing to change.
        QVERIFY(Prepare(true).isEmpty());
        QCOMPARE(Read(path), after);
    }

    // Settings files and the device list that are symbolic links (in another folder, a chain of two, relative
    // and absolute names) stay links: the script writes where they lead.
    void linksStayLinks()
    {
        const QString shared = m_dir->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        const QByteArray config = Default(QStringLiteral("Config.ini"));
        const QByteArray adminConfig = Default(QStringLiteral("admin/Config.ini"));
        QVERIFY(Write(shared + QStringLiteral("/global.ini"), config));
        QVERIFY(Write(shared + QStringLiteral("/admin.ini"), adminConfig));
        QVERIFY(Write(shared + QStringLiteral("/devices.xml"), DeviceList("", "")));
        struct Link
        {
            QString path;
            QByteArray text;
        };
        const QList<Link> links{
            {User(QStringLiteral("Config.ini")), "../shared/global-link.ini"},
            {shared + QStringLiteral("/global-link.ini"), "global.ini"},
            {User(QStringLiteral("admin/Config.ini")), QFile::encodeName(shared + QStringLiteral("/admin.ini"))},
            {User(QStringLiteral("admin/data.xml")), "../../shared/devices.xml"},
        };
        for (const Link &link : links) {
            QFile::remove(link.path);
            QCOMPARE(::symlink(link.text.constData(), QFile::encodeName(link.path).constData()), 0);
        }
        const QByteArray failed = Prepare(true);
        QVERIFY2(failed.isEmpty(), failed.constData());
        for (const Link &link : links) {
            char buffer[4096];
            const ssize_t n = ::readlink(QFile::encodeName(link.path).constData(), buffer, sizeof buffer);
            QVERIFY2(n > 0, qPrintable(link.path + QStringLiteral(" is no longer a link")));
            QCOMPARE(QByteArray(buffer, int(n)), link.text);
        }
        QCOMPARE(Read(shared + QStringLiteral("/admin.ini")), DefaultWithPanesRestored());
        QCOMPARE(Read(shared + QStringLiteral("/devices.xml")).count("<Device "), 2);
        const QSettings read(shared + QStringLiteral("/global.ini"), QSettings::IniFormat);
        QCOMPARE(read.value(QStringLiteral("Login/AutoLogin")).toString(), QStringLiteral("true"));
        QCOMPARE(Entries(shared), (QStringList{"admin.ini", "devices.xml", "global-link.ini", "global.ini"}));
    }

    // A folder under a settings file's name: the script says so before it writes anything there, does the
    // rest, and leaves nothing behind.
    void aFolderNamedConfigIni_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("Config.ini") << QStringLiteral("Config.ini");
        QTest::newRow("admin/Config.ini") << QStringLiteral("admin/Config.ini");
    }

    void aFolderNamedConfigIni()
    {
        QFETCH(QString, folder);
        QVERIFY(QFile::remove(User(folder)));
        QVERIFY(QDir().mkpath(User(folder)));
        const QStringList user = Entries(User(QString()));
        QByteArray printed;
        const QByteArray failed = Prepare(true, &printed);
        QVERIFY2(failed.isEmpty(), failed.constData());
        QVERIFY2(printed.contains(QFile::encodeName(User(folder)) + " is not a file"), printed.constData());
        QVERIFY(QFileInfo(User(folder)).isDir());
        QVERIFY(Entries(User(folder)).isEmpty());
        QCOMPARE(Read(User(QStringLiteral("admin/data.xml"))).count("<Device "), 2);
        QStringList expected = user;
        if (folder == QLatin1String("Config.ini")) {
            QCOMPARE(Entries(User(QStringLiteral("admin"))),
                     (QStringList{"Config.ini", "data.xml", "preview.xml", "userinfo.xml"}));
            QCOMPARE(Entries(User(QString())), user);
        } else {
            // No restored panes without the setting that restores them.
            QCOMPARE(Entries(User(QStringLiteral("admin"))), (QStringList{"Config.ini", "data.xml", "userinfo.xml"}));
            const QSettings read(User(QStringLiteral("Config.ini")), QSettings::IniFormat);
            QCOMPARE(read.value(QStringLiteral("Login/AutoLogin")).toString(), QStringLiteral("true"));
            QCOMPARE(Entries(User(QString())), user);
        }
    }

    // A settings file made read-only is refused, as the program refuses to write it: said, left as it is (its
    // mode too), and the rest done.
    void readOnlySettingsAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("the log-in settings, unattended") << QStringLiteral("Config.ini");
        QTest::newRow("his settings, with the demo panes") << QStringLiteral("admin/Config.ini");
    }

    void readOnlySettingsAreRefused()
    {
        QFETCH(QString, name);
        const QString path = User(name);
        const QByteArray before = Read(path);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const ino_t inode = Inode(path);
        QByteArray printed;
        const QByteArray failed = Prepare(true, &printed);
        QVERIFY2(failed.isEmpty(), failed.constData());
        QVERIFY2(printed.contains(QFile::encodeName(path) + " is read-only"), printed.constData());
        QCOMPARE(Read(path), before);
        QCOMPARE(Inode(path), inode);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0444));
        QCOMPARE(Read(User(QStringLiteral("admin/data.xml"))).count("<Device "), 2);
        // No panes restored at start without the setting that restores them.
        QCOMPARE(QFileInfo::exists(User(QStringLiteral("admin/preview.xml"))), name == QLatin1String("Config.ini"));
    }

    // A device list the user made read-only is refused as a read-only settings file is: said in the same
    // words, left as it is (its mode too), and no demo panes without the demo list.
    void readOnlyDeviceListIsRefused_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::newRow("an empty list") << DeviceList("", "");
        QTest::newRow("an empty file") << QByteArray("");
    }

    void readOnlyDeviceListIsRefused()
    {
        QFETCH(QByteArray, list);
        const QString path = User(QStringLiteral("admin/data.xml"));
        QVERIFY(Write(path, list));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const ino_t inode = Inode(path);
        QByteArray printed;
        const QByteArray failed = Prepare(false, &printed);
        QVERIFY2(failed.isEmpty(), failed.constData());
        QVERIFY2(printed.contains(QFile::encodeName(path) + " is read-only: this script does not write it"),
                 printed.constData());
        QCOMPARE(Read(path), list);
        QCOMPARE(Inode(path), inode);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0444));
        QVERIFY(!QFileInfo::exists(User(QStringLiteral("admin/preview.xml"))));
        QCOMPARE(Read(User(QStringLiteral("admin/Config.ini"))), Default(QStringLiteral("admin/Config.ini")));
    }

    // On a disk that fills (a file system of the test's own with a few pages left, where one can be mounted;
    // else files that may not grow), the script stops at the first file it cannot write, with one clear line,
    // and leaves every file whole: the old one or the new one, nothing beside them. Run again with room, it
    // finishes what it began (it knows its own demo list) and leaves what a run with room leaves.
    void fullDiskStopsWholeThenFinishes_data()
    {
        QTest::addColumn<int>("pages"); // -1: no file may grow, on the test's own disk
        QTest::newRow("files that may not grow") << -1;
        // Room for none of the files, for the device list alone, for all but the log-in settings.
        for (int pages = 0; pages <= 2; ++pages)
            QTest::newRow(qPrintable(QStringLiteral("%1 pages left").arg(pages))) << pages;
    }

    void fullDiskStopsWholeThenFinishes()
    {
        QFETCH(int, pages);
        const QStringList files{QStringLiteral("admin/data.xml"), QStringLiteral("admin/preview.xml"),
                                QStringLiteral("admin/Config.ini"), QStringLiteral("Config.ini")};
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // What a run with room leaves, on a run folder of its own (once for every row).
        QByteArray output;
        if (m_reference.isNull()) {
            m_reference.reset(new QTemporaryDir);
            QVERIFY(m_reference->isValid());
            QCOMPARE(UserFiles::Run(QStringLiteral("cp"), {QStringLiteral("-a"), m_dir->filePath(QStringLiteral("User")),
                                                           m_reference->path()},
                                    &output),
                     0);
            QCOMPARE(UserFiles::Run(QStringLiteral("bash"), {QStringLiteral(ORV3_SOURCE_DIR "/scripts/demouser.sh"),
                                                             m_reference->path(), QStringLiteral("--unattended")},
                                    &output),
                     0);
        }
        const QString done = m_reference->filePath(QStringLiteral("User/"));
        const QString was = work.filePath(QStringLiteral("was/"));
        for (const QString &name : files) {
            if (QFileInfo::exists(User(name)))
                QVERIFY(Write(was + name, Read(User(name))));
        }
        QVERIFY(!Read(done + QStringLiteral("admin/data.xml")).isEmpty());

        // The driver runs the script twice, the first time on the full disk, the second with room, and keeps a
        // copy of the run folder after each.
        const QString out = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QString script = QStringLiteral(ORV3_SOURCE_DIR "/scripts/demouser.sh");
        QString driver;
        QStringList args;
        if (pages < 0) {
            // No file may grow: each write fails as on a disk without room (EFBIG, the signal ignored). What
            // the script says goes through a pipe, which the limit does not touch.
            driver = QStringLiteral(
                "set -u; run=$1 out=$2 script=$3\n"
                "(trap '' XFSZ; ulimit -f 0; bash \"$script\" \"$run\" --unattended) 2>&1 | cat > \"$out/first.txt\"\n"
                "echo ${PIPESTATUS[0]} > \"$out/first.rc\"; cp -a \"$run\" \"$out/full\"\n"
                "bash \"$script\" \"$run\" --unattended > \"$out/second.txt\" 2>&1; echo $? > \"$out/second.rc\"\n"
                "cp -a \"$run\" \"$out/room\"\n");
            args << QStringLiteral("-c") << driver << QStringLiteral("driver") << m_dir->path() << out << script;
        } else {
            driver = QStringLiteral(
                "set -u; run=$1 out=$2 script=$3 pages=$4 disk=$5\n"
                "mount -t tmpfs -o size=256k,mode=0700 tmpfs \"$disk\" 2>/dev/null || exit 77\n"
                "cp -a \"$run\" \"$disk/run\" || exit 1\n"
                "avail=$(df -B1 --output=avail \"$disk\" | tail -1)\n"
                "head -c $((avail - pages * 4096)) /dev/zero > \"$disk/fill\"\n"
                "[ \"$(df -B1 --output=avail \"$disk\" | tail -1)\" -eq $((pages * 4096)) ] || exit 1\n"
                "bash \"$script\" \"$disk/run\" --unattended > \"$out/first.txt\" 2>&1; echo $? > \"$out/first.rc\"\n"
                "cp -a \"$disk/run\" \"$out/full\"; rm -f \"$disk/fill\"\n"
                "bash \"$script\" \"$disk/run\" --unattended > \"$out/second.txt\" 2>&1; echo $? > \"$out/second.rc\"\n"
                "cp -a \"$disk/run\" \"$out/room\"\n");
            const QString disk = work.filePath(QStringLiteral("disk"));
            QVERIFY(QDir().mkpath(disk));
            args << QStringLiteral("-m") << QStringLiteral("bash") << QStringLiteral("-c") << driver
                 << QStringLiteral("driver") << m_dir->path() << out << script << QString::number(pages) << disk;
        }
        const int code = UserFiles::Run(pages < 0 ? QStringLiteral("bash") : QStringLiteral("unshare"), args, &output);
        if (pages >= 0 && code != 0 && !QFileInfo::exists(out + QStringLiteral("/first.rc")))
            QSKIP("no file system of the test's own can be mounted here (root in a mount namespace only)");
        QVERIFY2(code == 0, output.constData());

        const QByteArray first = Read(out + QStringLiteral("/first.txt"));
        const bool stopped = Read(out + QStringLiteral("/first.rc")).trimmed() != "0";
        if (stopped) {
            QCOMPARE(Read(out + QStringLiteral("/first.rc")).trimmed(), QByteArray("1"));
            QVERIFY2(first.contains(" could not be written (its disk may be full): it is left as it was"), first.constData());
            for (const char *raw : {"awk:", "No space", "File too large", "write error", "cat:", "mv:"})
                QVERIFY2(!first.contains(raw), first.constData());
        }
        if (pages <= 0)
            QVERIFY2(stopped, first.constData());
        for (const QString &name : files) {
            const QString path = out + QStringLiteral("/full/User/") + name;
            const QByteArray after = Read(path);
            if (name == QLatin1String("Config.ini")) {
                // Set key by key: every key of the file reads as it was or as the whole run sets it.
                const QSettings before(was + name, QSettings::IniFormat);
                const QSettings now(path, QSettings::IniFormat);
                const QSettings end(done + name, QSettings::IniFormat);
                for (const QString &key : end.allKeys())
                    QVERIFY2(now.value(key) == end.value(key) || now.value(key) == before.value(key), qPrintable(key));
                QVERIFY(now.allKeys().size() >= before.allKeys().size());
            } else {
                QVERIFY2(after == Read(was + name) || after == Read(done + name),
                         qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(after)));
            }
        }
        for (const QString &folder : {QStringLiteral("/full/User"), QStringLiteral("/full/User/admin"),
                                      QStringLiteral("/room/User"), QStringLiteral("/room/User/admin")}) {
            const QStringList names = Entries(out + folder);
            for (const QString &name : names)
                QVERIFY2(name == QLatin1String("admin") || name.endsWith(QLatin1String(".ini"))
                             || name.endsWith(QLatin1String(".xml")),
                         qPrintable(folder + QLatin1Char(' ') + names.join(' ')));
        }

        const QByteArray second = Read(out + QStringLiteral("/second.txt"));
        QVERIFY2(Read(out + QStringLiteral("/second.rc")).trimmed() == "0", second.constData());
        for (const QString &name : files)
            QVERIFY2(Read(out + QStringLiteral("/room/User/") + name) == Read(done + name), qPrintable(name));
    }

    // After the first demo run he makes the panes his own (and turns their restoring off): later runs keep both,
    // and a run that changes nothing leaves every file where it was.
    void laterRunsKeepWhatHeChanged()
    {
        QByteArray failed = Prepare(true);
        QVERIFY2(failed.isEmpty(), failed.constData());
        const QByteArray settings = Default(QStringLiteral("admin/Config.ini"));
        QVERIFY(Write(User(QStringLiteral("admin/preview.xml")), kOwnLayout));
        QVERIFY(Write(User(QStringLiteral("admin/Config.ini")), settings));
        QByteArray config = Read(User(QStringLiteral("Config.ini")));
        config.replace("Title=ORV3", "Title=Gatehouse");
        QVERIFY(Write(User(QStringLiteral("Config.ini")), config));
        const QByteArray devices = Read(User(QStringLiteral("admin/data.xml")));
        const ino_t configFile = Inode(User(QStringLiteral("Config.ini")));

        for (const bool unattended : {false, true}) {
            failed = Prepare(unattended);
            QVERIFY2(failed.isEmpty(), failed.constData());
            QCOMPARE(Read(User(QStringLiteral("admin/preview.xml"))), kOwnLayout);
            QCOMPARE(Read(User(QStringLiteral("admin/Config.ini"))), settings);
            QCOMPARE(Read(User(QStringLiteral("admin/data.xml"))), devices);
            QCOMPARE(Read(User(QStringLiteral("Config.ini"))), config);
            QCOMPARE(Inode(User(QStringLiteral("Config.ini"))), configFile);
        }
    }
};

QTEST_GUILESS_MAIN(TestDemoUser)
#include "tst_demouser.moc"
