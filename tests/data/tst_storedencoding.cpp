#include "codepage.h"
#include "data/configfile.h"
#include "data/settings.h"
#include "data/storednotices.h"
#include "data/storedfile.h"
#include "data/xmlbackupchannel.h"
#include "data/xmlbackupmanager.h"
#include "data/xmldeviceinfo.h"
#include "data/xmlfilesave.h"
#include "data/xmluserinfo.h"
#include "data/xmluserlist.h"
#include "storefixture.h"
#include "storemark.h"
#include "../widetext.h"
#include "../statewait.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <tinyxml.h>

#include <cerrno>

// Stored XML files as other programs and older copies leave them: each is
// read in one encoding, whatever its names happen to look like, and its
// original is kept by copy before the first save that changes it. A save
// that fails leaves the original where it was.

namespace {

QByteArray Gbk(const char *hex) { return QByteArray::fromHex(hex); }

// GBK bytes: 一楼 (valid UTF-8 as well: "һ¥"), 前门, 大厅, 大门口摄像机, 堃
// (not in GB2312).
const char kFirstFloor[] = "d2bbc2a5";
const char kGate[] = "c7b0c3c5";
const char kHall[] = "b4f3ccfc";
const char kLobbyCamera[] = "b4f3c3c5bfdac9e3cff1bbfa";
const char kKun[] = "88d2";

const QByteArray kMark = "\xEF\xBB\xBF";

// The encoding rows: what goes before the root, the bytes of two names
// and what they read as, how the file is read when that does not keep every
// byte of it as a character (and so how it is kept at the first change;
// empty for a file read as it is), the system code page (empty: the
// default) and the form of "Unicode" the whole file is saved in (empty:
// the bytes as they are).
struct EncodingRow
{
    const char *name;
    QByteArray head;
    QByteArray first;
    QByteArray second;
    QString firstText;
    QString secondText;
    QByteArray from;
    QByteArray codePage = QByteArray();
    QByteArray wide = QByteArray();
};

QList<EncodingRow> EncodingRows()
{
    const QByteArray undeclared = "<?xml version=\"1.0\" ?>\n";
    const QByteArray utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    const QByteArray utf16 = "<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\n";
    const QString floor = QStringLiteral("一楼");
    const QString gate = QStringLiteral("前门");
    const QString hall = QStringLiteral("大厅");
    const QString lobby = QStringLiteral("一楼大厅");
    const QString eastLobby = QStringLiteral("一楼大厅东侧");
    const QString longName = QStringLiteral("一楼大厅东侧的摄像机");
    const QString unreadable(QChar(0xFFFD));
    // A device name cut inside its last character, as a fixed-size name
    // field leaves it.
    const QByteArray cutCamera = QStringLiteral("前门摄像机").toUtf8().chopped(1);
    const QByteArray space = " ";
    const QByteArray systemPage = "CP936";
    return {
        {"undeclared GBK, a short name that is valid UTF-8", undeclared, Gbk(kFirstFloor), Gbk(kGate), floor, gate,
         systemPage},
        {"no declaration at all, GBK", QByteArray(), Gbk(kFirstFloor), Gbk(kGate), floor, gate, systemPage},
        {"undeclared GBK, the last character cut", undeclared, Gbk(kLobbyCamera) + Gbk("b4"), Gbk(kGate),
         QStringLiteral("大门口摄像机") + unreadable, gate, systemPage},
        {"byte-order mark with GBK bytes", kMark + undeclared, Gbk(kFirstFloor), Gbk(kGate), floor, gate, systemPage},
        // Nothing reads in the code page: the kept copy is named for what
        // the file is.
        {"a character reference and a stray byte", utf8, QByteArray("&#x4E2D;"), QByteArray("x\xFF"),
         QStringLiteral("中"), QStringLiteral("x") + unreadable, "UTF-8"},
        {"declared GB2312, a GBK-only character", "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n", Gbk(kFirstFloor),
         Gbk(kKun), floor, QStringLiteral("堃"), "GB2312"},
        {"declared gbk", "<?xml version='1.0' encoding='gbk'?>\n", Gbk(kFirstFloor), Gbk(kGate), floor, gate, "gbk"},
        {"UTF-8", utf8, floor.toUtf8(), gate.toUtf8(), floor, gate, ""},
        {"UTF-8 with a byte-order mark", kMark + utf8, floor.toUtf8(), gate.toUtf8(), floor, gate, ""},
        {"undeclared UTF-8 with character references", QByteArray(), QByteArray("&#x4E2D;&#27004;"), gate.toUtf8(),
         QStringLiteral("中楼"), gate, ""},
        // A UTF-8 file's few odd bytes leave the rest of it UTF-8, but what
        // they held is only in the original.
        {"UTF-8, a name cut inside its last character", utf8, lobby.toUtf8(), cutCamera, lobby,
         QStringLiteral("前门摄像") + unreadable, "UTF-8"},
        // Bytes that are only the start of a UTF-8 character show no UTF-8:
        // they are read in the code page, where e9 97 is one character.
        {"UTF-8, a short name that is only a cut character", utf8, eastLobby.toUtf8(),
         QStringLiteral("门").toUtf8().chopped(1), eastLobby, QStringLiteral("闂"), systemPage},
        {"UTF-8, latin-1 names, the last ending in a letter that starts a UTF-8 character", utf8,
         QByteArray("Fa\xE7" "ade Jos\xE9"), QStringLiteral("Zoë Müller").toUtf8(), QStringLiteral("Façade José"),
         QStringLiteral("Zoë Müller"), "CP1252", "CP1252"},
        {"UTF-8, a latin-1 name ending in a byte that starts a character", utf8, QByteArray("Caf\xE9"),
         eastLobby.toUtf8(), QStringLiteral("Caf") + unreadable, eastLobby, "UTF-8"},
        {"UTF-8, a latin-1 name read in the GBK code page", utf8, QByteArray("M\xFCller"), eastLobby.toUtf8(),
         QStringLiteral("M黮ler"), eastLobby, systemPage},
        {"UTF-8, latin-1 names in a latin-1 code page", utf8, QByteArray("Caf\xE9 Fran\xE7ois"), eastLobby.toUtf8(),
         QStringLiteral("Café François"), eastLobby, "CP1252", "CP1252"},
        {"UTF-8 with one GBK value", utf8, Gbk(kGate), eastLobby.toUtf8(), gate, eastLobby, systemPage},
        {"UTF-8 with several GBK values and a stray byte", utf8, Gbk(kGate) + space + Gbk(kHall) + " x\xFF",
         longName.toUtf8(), gate + " " + hall + " x" + unreadable, longName, systemPage},
        // A double-byte code page's character is read whole, its trail byte
        // ASCII or not.
        {"UTF-8, GBK with ASCII trail bytes", utf8, Gbk("967ce954"), eastLobby.toUtf8(), QStringLiteral("東門"),
         eastLobby, systemPage},
        {"UTF-8, GBK with an ASCII trail byte last", utf8, Gbk("cdf586b488d2e946"), longName.toUtf8(),
         QStringLiteral("王喆堃镕"), longName, systemPage},
        // UTF-8 right after such a character is judged as a name of its
        // own, not read on in the code page.
        {"UTF-8, GBK with ASCII trail bytes right before UTF-8", utf8,
         Gbk("967ce954") + QStringLiteral("摄像机").toUtf8(), lobby.toUtf8() + space + gate.toUtf8(),
         QStringLiteral("東門摄像机"), lobby + " " + gate, systemPage},
        // UTF-8 there that the code page cannot read whole is no more of it.
        {"UTF-8, GBK with an ASCII trail byte right before a short UTF-8 name", utf8,
         Gbk("967c") + QStringLiteral("门").toUtf8(), eastLobby.toUtf8(), QStringLiteral("東门"), eastLobby, systemPage},
        // A code-page character with an ASCII trail byte followed by one
        // that happens to be a 2-byte UTF-8 character is still one name.
        {"UTF-8, GBK e174d4ba (hospital)", utf8, Gbk("e174d4ba"), eastLobby.toUtf8(), QStringLiteral("醫院"), eastLobby, systemPage},
        {"UTF-8, GBK 8c57d0a3 (school)", utf8, Gbk("8c57d0a3"), eastLobby.toUtf8(), QStringLiteral("學校"), eastLobby, systemPage},
        {"UTF-8, GBK 967cd5be (east station)", utf8, Gbk("967cd5be"), eastLobby.toUtf8(), QStringLiteral("東站"), eastLobby, systemPage},
        {"UTF-8, CP950 a470c3b9 (a name)", utf8, QByteArray::fromHex("a470c3b9"), eastLobby.toUtf8(), QStringLiteral("小羅"),
         eastLobby, "CP950", "CP950"},
        {"UTF-8, CP950 a46ac2a7 (great hall)", utf8, QByteArray::fromHex("a46ac2a7"), eastLobby.toUtf8(), QStringLiteral("大禮"),
         eastLobby, "CP950", "CP950"},
        {"UTF-8, CP950 a4a4a4e5 (Chinese)", utf8, QByteArray::fromHex("a4a4a4e5"), longName.toUtf8(), QStringLiteral("中文"),
         longName, "CP950", "CP950"},
        {"UTF-8, CP950 a475c5aaa5cd (student worker)", utf8, QByteArray::fromHex("a475c5aaa5cd"), longName.toUtf8(),
         QStringLiteral("工讀生"), longName, "CP950", "CP950"},
        {"UTF-8, CP950 b35ca55cbb5c (a name)", utf8, QByteArray::fromHex("b35ca55cbb5c"), eastLobby.toUtf8(),
         QStringLiteral("許功蓋"), eastLobby, "CP950", "CP950"},
        // A value is read in one encoding: latin-1 and UTF-8 in one value (no one program writes both) is
        // read in the code page, which reads all of it, not half one way and half the other.
        {"UTF-8, a latin-1 name right before UTF-8", utf8, QByteArray("Ren\xE9" "e") + QStringLiteral("大门").toUtf8(),
         lobby.toUtf8(), QStringLiteral("Ren閑澶ч棬"), lobby, systemPage},
        {"UTF-8, Big5 with ASCII trail bytes", utf8, QByteArray::fromHex("b35ca55cbb5c"), eastLobby.toUtf8(),
         QStringLiteral("許功蓋"), eastLobby, "BIG5", "BIG5"},
        {"UTF-8, Shift-JIS with ASCII trail bytes", utf8, QByteArray::fromHex("835c83748367955c8ea6"),
         longName.toUtf8(), QStringLiteral("ソフト表示"), longName, "SHIFT_JIS", "SHIFT_JIS"},
        {"GBK saying UTF-8, several names, one valid UTF-8", utf8, Gbk(kFirstFloor) + space + Gbk(kHall),
         Gbk(kGate) + space + Gbk(kLobbyCamera), floor + " " + hall, gate + " " + QStringLiteral("大门口摄像机"),
         systemPage},
        // A declaration the text is not in is ignored, and the file kept.
        {"byte-order mark, GBK declared, UTF-8 text", kMark + "<?xml version=\"1.0\" encoding=\"GBK\" ?>\n",
         floor.toUtf8(), gate.toUtf8(), floor, gate, "UTF-8"},
        // 8-bit text was never written in a 16- or 32-bit encoding.
        {"UTF-8 text declaring UTF-16", utf16, floor.toUtf8(), gate.toUtf8(), floor, gate, "UTF-8"},
        {"GBK text declaring UCS-2", "<?xml version=\"1.0\" encoding=\"ucs-2\" ?>\n", Gbk(kHall), Gbk(kGate), hall,
         gate, systemPage},
        // What a text editor saves as "Unicode".
        {"UTF-16 LE with its byte-order mark", utf16, floor.toUtf8(), gate.toUtf8(), floor, gate, "UTF-16", "",
         "UTF-16LE"},
        {"UTF-16 BE with its byte-order mark", utf16, longName.toUtf8(), gate.toUtf8(), longName, gate, "UTF-16", "",
         "UTF-16BE"},
        {"UTF-32 LE with its byte-order mark", QByteArray(), floor.toUtf8(), QStringLiteral("门🚪").toUtf8(), floor,
         QStringLiteral("门🚪"), "UTF-32", "", "UTF-32LE"},
    };
}

void AddEncodingColumns()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("wide");
}

QTestData &AddEncodingRow(const QString &prefix, const EncodingRow &row)
{
    return QTest::newRow(qPrintable(prefix + QLatin1String(row.name)))
           << row.head << row.first << row.second << row.firstText << row.secondText << row.from << row.codePage
           << row.wide;
}

// The file's bytes: its text as it is, or saved in a form of "Unicode".
QByteArray FileBytes(const QByteArray &text, const QByteArray &wide)
{
    return wide.isEmpty() ? text : WideText(text, wide);
}

// The stores under test, each with its two names in a file of its own
// form, one change that keeps the names, and how to read them back.
struct StoreFile
{
    QString name;
    QByteArray body; // %1 and %2 stand for the names
};

QByteArray Fill(QByteArray body, const QByteArray &first, const QByteArray &second)
{
    return body.replace("%1", first).replace("%2", second);
}

const char kUserInfo[] =
    "<Userinfo UserName=\"%1\" PicturePath=\"\" UserPhone=\"%2\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" "
    "UserType=\"1\" UserPower=\"255\" />\n";
const char kUserList[] =
    "<Userinfo>\n    <GlobalID ID=\"3\" />\n    <User UserID=\"1\" UserName=\"%1\" />\n"
    "    <User UserID=\"2\" UserName=\"%2\" />\n</Userinfo>\n";
const char kBackup[] =
    "<BackupManager>\n    <Maininfo Name=\"%1\" PacketTime=\"5\" Cover=\"1\" Reservetime=\"3\" Linkpackettime=\"2\" />\n"
    "    <ChannelS>\n        <Channel DevID=\"3\" ChannelNo=\"0\" Name=\"%2\" channeltype=\"0\" />\n    </ChannelS>\n"
    "</BackupManager>\n";
const char kDeviceData[] =
    "<GlobalID ID=\"4\" />\n<DeviceInfo>\n    <Device ID=\"3\" bIp=\"0\" MAC=\"\" DevName=\"%2\" Adress=\"127.0.0.3\" "
    "Port=\"8000\" UserName=\"admin\" PassWord=\"pw\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"0\" "
    "DevFac=\"1\" DevType=\"1\" OrgID=\"1\" />\n</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
    "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"%1\" />\n    </Org>\n</OrgInfo>\n";

// A store of the named file: Load, the two names, a change, Save.
class AnyStore
{
public:
    explicit AnyStore(const QString &file) : m_file(file) {}

    int load(const QString &path)
    {
        m_path = QFile::encodeName(path);
        if (m_file == "data.xml") {
            m_devices.SetFullRecord(true);
            return m_devices.Load(m_path.constData());
        }
        if (m_file == "userinfo.xml")
            return m_user.Load(m_path.constData());
        if (m_file == "userlist.xml")
            return m_list.Load(m_path.constData());
        return m_backup.Load(m_path.constData());
    }

    QStringList names()
    {
        if (m_file == "data.xml") {
            std::vector<GroupEntry> groups;
            m_devices.GetChildGroups(0, &groups, false);
            const QString groupName = groups.empty() ? QString() : QString::fromUtf8(groups.front().Name);
            DEVICE_INFO device;
            device.Clear();
            m_devices.GetFirstDevice(&device);
            return {groupName, QString::fromUtf8(device.DevName)};
        }
        if (m_file == "userinfo.xml")
            return {QString::fromUtf8(m_user.UserName), QString::fromUtf8(m_user.UserPhone)};
        if (m_file == "userlist.xml") {
            UserListEntry one, two;
            m_list.GetUser(1, one);
            m_list.GetUser(2, two);
            return {QString::fromUtf8(one.UserName), QString::fromUtf8(two.UserName)};
        }
        CXmlBackupChannel *channel = m_backup.GetFirstChannel();
        return {QString::fromUtf8(m_backup.GetName()), channel ? QString::fromUtf8(channel->GetName()) : QString()};
    }

    // A change of something else than the names, then the store's save.
    int changeAndSave(int value)
    {
        if (m_file == "data.xml") {
            DEVICE_INFO device;
            device.Clear();
            m_devices.GetFirstDevice(&device);
            device.Port = value;
            m_devices.ModifyDevice(int(device.ID), &device); // saves at once
            return m_devices.SaveNow();
        }
        if (m_file == "userinfo.xml") {
            m_user.UserPower = value;
            return m_user.Save(m_path.constData());
        }
        if (m_file == "userlist.xml") {
            UserListEntry entry;
            std::snprintf(entry.UserName, sizeof entry.UserName, "user%d", value);
            m_list.AddUser(entry);
            return m_list.Save(m_path.constData());
        }
        m_backup.SetPacketTime(value);
        return m_backup.Save();
    }

    int saveUnchanged()
    {
        if (m_file == "data.xml")
            return m_devices.SaveNow();
        if (m_file == "userinfo.xml")
            return m_user.Save(m_path.constData());
        if (m_file == "userlist.xml")
            return m_list.Save(m_path.constData());
        return m_backup.Save();
    }

private:
    QString m_file;
    QByteArray m_path;
    XMLDeviceInfo m_devices;
    CXmlUserInfo m_user;
    CXmlUserList m_list;
    CXmlBackUpManager m_backup;
};

const QList<StoreFile> &Stores()
{
    static const QList<StoreFile> stores = {
        {"data.xml", kDeviceData},
        {"userinfo.xml", kUserInfo},
        {"userlist.xml", kUserList},
        {"backup.xml", kBackup},
    };
    return stores;
}

// The system code page of a row (empty: the default); cleanup() puts the
// default back.
void UseCodePage(const QByteArray &codePage)
{
    if (!codePage.isEmpty())
        platform::SetSystemCodePage(codePage);
}

// The names of the groups below the root, in the file's order.
QStringList GroupNames(XMLDeviceInfo &store)
{
    std::vector<GroupEntry> groups;
    store.GetChildGroups(0, &groups, false);
    QStringList read;
    for (const GroupEntry &group : groups)
        read << QString::fromUtf8(group.Name);
    return read;
}

int FailingSync(int)
{
    errno = EIO;
    return -1;
}

} // namespace

class tst_StoredEncoding : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wholeFileIsReadInOneEncoding_data();
    void wholeFileIsReadInOneEncoding();
    void everyStoreReadsAndKeepsItsOriginal_data();
    void everyStoreReadsAndKeepsItsOriginal();
    void failedDeviceSaveLeavesTheOriginal_data();
    void failedDeviceSaveLeavesTheOriginal();
    void keptCopyIsByteForByteAndTheFileStays();
    void codePageComesFromTheSettings_data();
    void codePageComesFromTheSettings();
    void mixedNamesKeepThroughAGroupRename_data();
    void mixedNamesKeepThroughAGroupRename();
    void namesReadAsTheNamesTheyAre_data();
    void namesReadAsTheNamesTheyAre();
    void ownSaveReadsBackAsWritten();
    void oldSettingsReadAsWritten_data();
    void oldSettingsReadAsWritten();

private:
    QTemporaryDir m_root;
    QStringList m_damagedTold;
    QStringList m_convertedTold;
    QStringList m_warned;
};

void tst_StoredEncoding::init()
{
    m_damagedTold.clear();
    m_convertedTold.clear();
    m_warned.clear();
    SetStoredFileNotice([this](const std::string &path, const std::string &aside) {
        m_damagedTold << QString::fromStdString(path) << QString::fromStdString(aside);
    });
    SetStoredFileConvertedNotice([this](const std::string &path, const std::string &original, const std::string &encoding) {
        m_convertedTold << QString::fromStdString(path) << QString::fromStdString(original)
                        << QString::fromStdString(encoding);
    });
    SetStoredFileWarning([this](const std::string &key, const std::string &path) {
        m_warned << QString::fromStdString(key) << QString::fromStdString(path);
    });
}

void tst_StoredEncoding::cleanup()
{
    SetFileSyncFunction(nullptr);
    platform::SetSystemCodePage(QByteArray());
    SetStoredFileNotice(nullptr);
    SetStoredFileConvertedNotice(nullptr);
    SetStoredFileWarning(nullptr);
    QDir(m_root.path()).removeRecursively();
    QDir().mkpath(m_root.path());
}

void tst_StoredEncoding::wholeFileIsReadInOneEncoding_data()
{
    AddEncodingColumns();
    for (const EncodingRow &row : EncodingRows())
        AddEncodingRow(QString(), row);
}

void tst_StoredEncoding::wholeFileIsReadInOneEncoding()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, firstText);
    QFETCH(QString, secondText);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, wide);
    UseCodePage(codePage);
    const QString path = m_root.filePath("f.xml");
    const QByteArray original =
        FileBytes(head + "<R A=\"" + first + "\" B=\"" + second + "\">\n    <T>" + second + "</T>\n</R>\n", wide);
    QVERIFY(WriteBytes(path, original));
    TiXmlDocument doc;
    std::string read;
    QVERIFY(LoadXmlDocument(&doc, QFile::encodeName(path).toStdString(), &read));
    const TiXmlElement *root = doc.RootElement();
    QVERIFY(root);
    QCOMPARE(QString::fromUtf8(root->Attribute("A")), firstText);
    QCOMPARE(QString::fromUtf8(root->Attribute("B")), secondText);
    QCOMPARE(QString::fromUtf8(root->FirstChildElement("T")->GetText()), secondText);
    QCOMPARE(QByteArray::fromStdString(read), from);
    if (from.isEmpty()) {
        // A file read as it is prints again as it was, byte-order mark and
        // all (character references as the characters they name), its
        // declaration saying UTF-8, with the program's mark after it.
        QString file = QString::fromUtf8(ReadBytes(path).replace(first, firstText.toUtf8()))
                           .replace(QRegularExpression("encoding=\"[^\"]*\""), "encoding=\"UTF-8\"");
        const int bom = file.startsWith(QChar(0xFEFF)) ? 1 : 0;
        file.insert(file.midRef(bom).startsWith("<?xml") ? file.indexOf('\n') + 1 : bom,
                    QString::fromUtf8(platform::kXmlStoreMark) + '\n');
        QCOMPARE(QString::fromUtf8(QByteArray::fromStdString(PrintXmlDocument(doc))), file);
        return;
    }
    // Any other is kept byte for byte at the first write that changes it.
    doc.RootElement()->SetAttribute("C", "1");
    KeptOriginal kept;
    QVERIFY(ReplaceStoredFile(PrintXmlDocument(doc), QFile::encodeName(path).toStdString(), false, &kept));
    QCOMPARE(QByteArray::fromStdString(kept.from), from);
    QCOMPARE(ReadBytes(QString::fromStdString(kept.aside)), original);
    QCOMPARE(FilesBeside(path, ".*"), QStringList{QString::fromStdString(kept.aside)});
    QVERIFY(ReadBytes(path).contains("C=\"1\""));
}

void tst_StoredEncoding::everyStoreReadsAndKeepsItsOriginal_data()
{
    AddEncodingColumns();
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("body");
    for (const StoreFile &store : Stores()) {
        for (const EncodingRow &row : EncodingRows())
            AddEncodingRow(store.name + ": ", row) << store.name << store.body;
    }
}

void tst_StoredEncoding::everyStoreReadsAndKeepsItsOriginal()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, firstText);
    QFETCH(QString, secondText);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, wide);
    QFETCH(QString, file);
    QFETCH(QByteArray, body);
    UseCodePage(codePage);
    const bool converted = !from.isEmpty();
    const QString path = m_root.filePath("User/admin/" + file);
    const QByteArray original = FileBytes(head + Fill(body, first, second), wide);
    QVERIFY(WriteBytes(path, original));

    AnyStore store(file);
    QCOMPARE(store.load(path), 0);
    QCOMPARE(store.names(), (QStringList{firstText, secondText}));

    // Nothing changed: a file not read as it is is not written (a UTF-8
    // one may be, in this program's layout), nothing kept, nobody told.
    QCOMPARE(store.saveUnchanged(), 0);
    if (converted)
        QCOMPARE(ReadBytes(path), original);
    QVERIFY(FilesBeside(path, ".*").isEmpty());
    QVERIFY(m_convertedTold.isEmpty());

    // The first change: the original is kept beside the file byte for byte
    // (when it was not read as it is) and the user told once.
    QCOMPARE(store.changeAndSave(8001), 0);
    const QStringList kept = FilesBeside(path, ".*");
    QVERIFY(m_damagedTold.isEmpty());
    if (converted) {
        QCOMPARE(kept.size(), 1);
        QCOMPARE(ReadBytes(kept.first()), original);
        QCOMPARE(m_convertedTold, (QStringList{path, kept.first(), QString::fromLatin1(from)}));
        QVERIFY2(kept.first().startsWith(path + "." + QString::fromLatin1(from).toLower() + "-"),
                 qPrintable(kept.first()));
    } else {
        QVERIFY(kept.isEmpty());
        QVERIFY(m_convertedTold.isEmpty());
    }
    const QByteArray written = ReadBytes(path);
    QVERIFY(written != original);
    QVERIFY2(written.contains(firstText.toUtf8()), written.constData());
    QVERIFY2(written.contains(secondText.toUtf8()), written.constData());

    // Read back as written; a later change is written in place.
    AnyStore again(file);
    QCOMPARE(again.load(path), 0);
    QCOMPARE(again.names(), (QStringList{firstText, secondText}));
    QCOMPARE(again.changeAndSave(8002), 0);
    QCOMPARE(FilesBeside(path, ".*"), kept);
    QCOMPARE(m_convertedTold.size(), converted ? 3 : 0);
}

void tst_StoredEncoding::failedDeviceSaveLeavesTheOriginal_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("cut short, read in part") << Fill(kDeviceData, "Hall", "Gate").left(150) << true;
    QTest::newRow("read from GBK") << Fill(kDeviceData, Gbk(kFirstFloor), Gbk(kGate)) << false;
}

void tst_StoredEncoding::failedDeviceSaveLeavesTheOriginal()
{
    QFETCH(QByteArray, original);
    QFETCH(bool, damaged);
    const QString path = m_root.filePath("User/admin/data.xml");
    QVERIFY(WriteBytes(path, original));
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
    QCOMPARE(store.IsReadInPart(), damaged);

    // The disk fails at the sync of every write, from the first change on.
    SetFileSyncFunction(&FailingSync);
    DEVICE_INFO device;
    device.Clear();
    DEVICE_INFO::SetText(device.DevName, sizeof device.DevName, "Yard");
    DEVICE_INFO::SetText(device.Adress, sizeof device.Adress, "127.0.0.9");
    device.Port = 8000;
    device.TotalChannel = 1;
    QVERIFY(store.AddDevice(&device));
    QCOMPARE(store.SaveNow(), -102);
    QCOMPARE(store.SaveNow(), -102);
    // The original where it was, nothing kept or renamed, and the user told
    // once that the save failed (not that a new file was saved).
    QCOMPARE(ReadBytes(path), original);
    QCOMPARE(FilesBeside(path, ".*"), QStringList());
    QVERIFY(m_damagedTold.isEmpty());
    QVERIFY(m_convertedTold.isEmpty());
    QCOMPARE(m_warned, (QStringList{"Tip.The device list could not be saved. The file stays as it was:", path}));

    // Once the disk takes it: kept beside, told, written.
    SetFileSyncFunction(nullptr);
    QCOMPARE(store.SaveNow(), 0);
    const QStringList kept = FilesBeside(path, ".*");
    QCOMPARE(kept.size(), 1);
    QCOMPARE(ReadBytes(kept.first()), original);
    QCOMPARE((damaged ? m_damagedTold : m_convertedTold).value(1), kept.first());
    QVERIFY((damaged ? m_convertedTold : m_damagedTold).isEmpty());
    QVERIFY(ReadBytes(path).contains("DevName=\"Yard\""));
    QCOMPARE(m_warned.size(), 2);
}

void tst_StoredEncoding::keptCopyIsByteForByteAndTheFileStays()
{
    // The shared keeping of a file that did not load (also Config.ini's):
    // a copy, the file itself still at its name until a save replaces it.
    const QString path = m_root.filePath("User/Config.ini");
    const QByteArray damaged("[Login]\nUser=admin\n\0\n", 22);
    QVERIFY(WriteBytes(path, damaged));
    const QString aside = QString::fromStdString(SetStoredFileAside(QFile::encodeName(path).toStdString()));
    QVERIFY(aside.startsWith(path + ".bad-"));
    QCOMPARE(ReadBytes(aside), damaged);
    QCOMPARE(ReadBytes(path), damaged);
    QCOMPARE(m_damagedTold, (QStringList{path, aside}));
    QCOMPARE(QFileInfo(aside).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // A folder under the name cannot be copied or written over: it moves.
    const QString folder = m_root.filePath("User/admin/map.info");
    QVERIFY(QDir().mkpath(folder + "/inner"));
    const QString moved = QString::fromStdString(SetStoredFileAside(QFile::encodeName(folder).toStdString()));
    QVERIFY(moved.startsWith(folder + ".bad-"));
    QVERIFY(QFileInfo(moved + "/inner").isDir());
    QVERIFY(!QFileInfo::exists(folder));
}

void tst_StoredEncoding::codePageComesFromTheSettings_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("used");
    QTest::addColumn<QByteArray>("refused"); // given back: the setting cannot be used
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why"); // the notice of a setting that cannot be used
    const QString unknown = "Tip.The code page in the settings is unknown:";
    const QString notAscii = "Tip.The code page in the settings does not write letters and digits as they are:";
    const QString readsNone = "Tip.The code page in the settings reads no names of another code page:";
    const QByteArray latin1 = "Cam\xE9ra entr\xE9" "e";
    const QString french = QStringLiteral("Caméra entrée");
    QTest::newRow("no setting") << QByteArray("[Basic]\nTitle=x\n") << QByteArray("CP936") << QByteArray()
                                << Gbk(kGate) << QStringLiteral("前门") << QString();
    QTest::newRow("no file") << QByteArray() << QByteArray("CP936") << QByteArray() << Gbk(kGate) << QStringLiteral("前门") << QString();
    QTest::newRow("CP1252") << QByteArray("[Basic]\nCodePage=CP1252\n") << QByteArray("CP1252") << QByteArray() << latin1
                            << french << QString();
    QTest::newRow("CP950, blanks around it") << QByteArray("[Basic]\r\nTitle=x\r\nCodePage= CP950 \r\n")
                                             << QByteArray("CP950") << QByteArray()
                                             << QByteArray::fromHex("b35ca55cbb5c") << QStringLiteral("許功蓋") << QString();
    QTest::newRow("CP932") << QByteArray("[Basic]\nCodePage=CP932\n") << QByteArray("CP932") << QByteArray()
                           << QByteArray::fromHex("835c83748367955c8ea6") << QStringLiteral("ソフト表示") << QString();
    QTest::newRow("a name iconv does not know") << QByteArray("[Basic]\nCodePage=CP99999\n") << QByteArray("CP936")
                                                << QByteArray("CP99999") << Gbk(kGate) << QStringLiteral("前门") << unknown;
    QTest::newRow("a 16-bit encoding") << QByteArray("[Basic]\nCodePage=UTF-16\n") << QByteArray("CP936")
                                       << QByteArray("UTF-16") << Gbk(kGate) << QStringLiteral("前门") << notAscii;
    // Code pages in which no stored byte above 0x7F reads.
    QTest::newRow("UTF-8") << QByteArray("[Basic]\nCodePage=UTF-8\n") << QByteArray("CP936") << QByteArray("UTF-8")
                           << Gbk(kGate) << QStringLiteral("前门") << readsNone;
    QTest::newRow("ISO-2022-JP") << QByteArray("[Basic]\nCodePage=ISO-2022-JP\n") << QByteArray("CP936")
                                 << QByteArray("ISO-2022-JP") << Gbk(kGate) << QStringLiteral("前门") << readsNone;
    QTest::newRow("ASCII") << QByteArray("[Basic]\nCodePage=ASCII\n") << QByteArray("CP936") << QByteArray("ASCII")
                           << Gbk(kGate) << QStringLiteral("前门") << readsNone;
    // Plain text as it is (ISO-2022-KR's after its ESC $ ) C header), the
    // encoding's own letters plain bytes too, between shifts: told so, not
    // that letters and digits become other bytes.
    for (const char *name : {"ISO-2022-KR", "UTF-7"})
        QTest::newRow(name) << "[Basic]\nCodePage=" + QByteArray(name) + "\n" << QByteArray("CP936") << QByteArray(name)
                            << Gbk(kGate) << QStringLiteral("前门") << readsNone;
    // Letters, digits and bytes above 127 read, some plain signs do not:
    // CP864's '%', T.61's '#' and '$'.
    const QString signs = "Tip.The code page in the settings does not write plain signs as they are:";
    for (const char *name : {"CP864", "T.61"})
        QTest::newRow(name) << "[Basic]\nCodePage=" + QByteArray(name) + "\n" << QByteArray("CP936") << QByteArray(name)
                            << Gbk(kGate) << QStringLiteral("前门") << signs;
}

void tst_StoredEncoding::codePageComesFromTheSettings()
{
    // The start reads the code page before any store: a list written on a
    // system of another code page keeps its names.
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, used);
    QFETCH(QByteArray, refused);
    QFETCH(QByteArray, name);
    QFETCH(QString, text);
    QFETCH(QString, why);
    const QString configPath = m_root.filePath("User/Config.ini");
    if (!config.isEmpty())
        QVERIFY(WriteBytes(configPath, config));
    platform::SetSystemCodePage("CP1252"); // an earlier start's, to be replaced
    QCOMPARE(LoadCodePageSetting(configPath), refused);
    QCOMPARE(platform::SystemCodePage(), used);
    const QString path = m_root.filePath("User/admin/data.xml");
    QVERIFY(WriteBytes(path, Fill(kDeviceData, name, "Gate")));
    AnyStore store("data.xml");
    QCOMPARE(store.load(path), 0);
    QCOMPARE(store.names(), (QStringList{text, "Gate"}));

    // The user is told why the setting cannot be used.
    if (refused.isEmpty())
        return;
    QStringList shown;
    StoredNotices::Reset();
    StoredNotices::SetShower([&shown](const QString &notice) { shown << notice; });
    auto restore = qScopeGuard([] {
        StoredNotices::SetShower(nullptr);
        StoredNotices::Reset();
    });
    StoredNotices::BeginSession(m_root.filePath("User"));
    TellUnknownCodePage(refused);
    WAIT_COMPARE(shown.size(), 1);
    QCOMPARE(shown.first(), why + "\n" + QString::fromLatin1(refused));
}

void tst_StoredEncoding::mixedNamesKeepThroughAGroupRename_data()
{
    // Three short names in the code page, each with a character whose
    // second byte is ASCII, beside two UTF-8 names in a UTF-8 file: the
    // code page's bytes outnumber the UTF-8 characters.
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QStringList>("codePageHex");
    QTest::addColumn<QStringList>("codePageTexts");
    QTest::newRow("GBK under CP936") << QByteArray("CP936") << QStringList{"e174d4ba", "8c57d0a3", "967cd5be"}
                                     << QStringList{QStringLiteral("醫院"), QStringLiteral("學校"), QStringLiteral("東站")};
    QTest::newRow("Big5 under CP950") << QByteArray("CP950") << QStringList{"a470c3b9", "a46ac2a7", "b35ca55cbb5c"}
                                      << QStringList{QStringLiteral("小羅"), QStringLiteral("大禮"), QStringLiteral("許功蓋")};
}

void tst_StoredEncoding::mixedNamesKeepThroughAGroupRename()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QStringList, codePageHex);
    QFETCH(QStringList, codePageTexts);
    UseCodePage(codePage);
    const QString lobby = QStringLiteral("一楼大厅");
    const QString camera = QStringLiteral("摄像机一");
    QByteArray original = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"10\" />\n<DeviceInfo>\n"
                          "    <Device ID=\"9\" bIp=\"0\" MAC=\"\" DevName=\"" + camera.toUtf8()
                          + "\" Adress=\"127.0.0.3\" Port=\"8000\" UserName=\"admin\" PassWord=\"pw\" TotalChannel=\"4\" "
                            "DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"1\" OrgID=\"1\" />\n</DeviceInfo>\n"
                            "<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                            "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"" + lobby.toUtf8() + "\" />\n";
    for (int i = 0; i < codePageHex.size(); ++i)
        original += "        <Org ID=\"" + QByteArray::number(i + 2) + "\" OrgID=\"0\" OrgName=\""
                    + QByteArray::fromHex(codePageHex.at(i).toLatin1()) + "\" />\n";
    original += "        <Org ID=\"7\" OrgID=\"0\" OrgName=\"Gate\" />\n    </Org>\n</OrgInfo>\n";
    const QString path = m_root.filePath("User/admin/data.xml");
    QVERIFY(WriteBytes(path, original));
    const QStringList names = QStringList{lobby} + codePageTexts;
    const auto readNames = [&](XMLDeviceInfo &store) {
        DEVICE_INFO device;
        device.Clear();
        store.GetFirstDevice(&device);
        return GroupNames(store) << QString::fromUtf8(device.DevName);
    };

    XMLDeviceInfo store;
    store.SetFullRecord(true);
    QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
    QCOMPARE(readNames(store), (names + QStringList{"Gate", camera}));
    GroupEntry gate;
    gate.ID = 7;
    gate.SetName("North gate");
    QVERIFY(store.ModifyGroup(&gate));
    QCOMPARE(store.SaveNow(), 0);

    // Saved as UTF-8, every name as it read; the original kept by copy.
    XMLDeviceInfo again;
    again.SetFullRecord(true);
    QCOMPARE(again.Load(QFile::encodeName(path).constData()), 0);
    QCOMPARE(readNames(again), (names + QStringList{"North gate", camera}));
    const QStringList kept = FilesBeside(path, ".*");
    QCOMPARE(kept.size(), 1);
    QCOMPARE(ReadBytes(kept.first()), original);
}

void tst_StoredEncoding::namesReadAsTheNamesTheyAre_data()
{
    // Names whose bytes read both as UTF-8 and in the code page: the reading
    // that is a name wins, and the file's other names settle the rest.
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QStringList>("pageNames"); // written in the code page
    QTest::addColumn<QStringList>("utf8Names"); // written in UTF-8
    // Names are split at spaces, or at '|' where they hold spaces themselves.
    const auto row = [](const char *name, const char *codePage, const QString &pageNames, const QString &utf8Names) {
        const QChar split = pageNames.contains('|') || utf8Names.contains('|') ? QChar('|') : QChar(' ');
        QTest::newRow(name) << QByteArray(codePage) << pageNames.split(split, Qt::SkipEmptyParts)
                            << utf8Names.split(split, Qt::SkipEmptyParts);
    };
    // The whole file is well-formed UTF-8 (ҽԺ): only the code page reads a name.
    row("GBK 医院 alone", "CP936", QStringLiteral("医院"), "Gate Hall");
    // UTF-8 of three characters in six bytes (ǰ̨һ, Χǽһ).
    row("GBK 前台一 and 围墙一 beside other GBK names", "CP936", QStringLiteral("前台一 围墙一 大厅 前门 一楼"), QString());
    row("GBK 前台一 alone", "CP936", QStringLiteral("前台一"), "Gate");
    row("GBK random letters 圿侏邊論", "CP936", QStringLiteral("圿侏邊論 大厅"), QString());
    // c3 b9 after Big5's ASCII trail byte reads "ù" as UTF-8.
    row("Big5 小羅 beside Zoë, Müller and José", "CP950", QStringLiteral("小羅"), QStringLiteral("Zoë Müller José"));
    // A lone accented letter in UTF-8 among code-page names: 茅 beside "Caf" is no name's.
    row("UTF-8 Café among GBK names", "CP936", QStringLiteral("前门 大厅 医院 学校 东站"),
        QStringLiteral("Café 一楼大厅东侧 José"));
    row("UTF-8 Zoë among Big5 names", "CP950", QStringLiteral("許功蓋 大禮堂 圖書館 小羅"), QStringLiteral("Zoë 東京タワー"));
    row("UTF-8 Москва among CP1251 names", "CP1251", QStringLiteral("Вход Склад Ворота"), QStringLiteral("Москва 前门"));
    row("UTF-8 Crème among CP1252 names", "CP1252", QStringLiteral("Façade Entrée Côté"), QStringLiteral("Crème 前门"));
    // A one-byte code page reads UTF-8 Cyrillic or accented Latin as two of its letters each (Ш as РЁ, Х as
    // РҐ, Ü as Ãœ), names as well: the UTF-8 reading of letters the code page writes is the name.
    row("UTF-8 Корпус-Ш and Х2 among CP1251 names", "CP1251", QStringLiteral("Вход Склад Ворота"),
        QStringLiteral("Корпус-Ш Х2 Москва"));
    row("UTF-8 Hall-Ü among CP1252 names", "CP1252", QStringLiteral("Façade Entrée Côté"),
        QStringLiteral("Hall-Ü Crème"));
    // Random CP1251 letters whose UTF-8 reading puts an Arabic, Hebrew or NKo letter in one word with ASCII
    // ones (Xsݪ, mڜ, לE), or a mark that makes no letter with the one before it (T͐D): no name's.
    row("random CP1251 names beside UTF-8 words", "CP1251", QStringLiteral("XsЭЄ mЪњ ЧњE TНђD Вход"),
        QStringLiteral("Москва 前门 Café"));
    // ... or a Greek letter (qό, SϚE), a script's own sign (־R) or a spacing accent (uh˟).
    row("more random CP1251 names beside UTF-8 words", "CP1251", QStringLiteral("qПЊ SПљE ЦѕR uhЛџ Вход"),
        QStringLiteral("Москва 前门 Café"));
    // Code-page names whose UTF-8 reading is a whole name of one letter (м, у, в, Я, 掚) or of a sign
    // alone (؈, ܈): seldom a name. One letter inside a longer name is a word of it (в), and a letter
    // with a number (Х2 above) a block's name.
    row("CP1251 names that read as one letter in UTF-8", "CP1251", QStringLiteral("Рј Сѓ РІ РЇ жЋљ Вход"),
        QStringLiteral("Москва 前门 Café Камера-в-зале"));
    row("CP1252 names that read as a sign alone in UTF-8", "CP1252", QStringLiteral("Øˆ Üˆ Façade"),
        QStringLiteral("Crème 前门 Москва"));
    // A soft hyphen ends 庭's CP1251 reading (еє and U+00AD): a format character no letter follows.
    row("UTF-8 庭 alone among CP1251 names", "CP1251", QStringLiteral("Вход Склад Ворота"),
        QStringLiteral("庭 Москва Café"));
    // Random Shift-JIS letters whose UTF-8 reading holds a Latin accent on a CJK letter (絈親̟J), an
    // ornamental bracket (鈩荓❨) or a radical alone (⺋W).
    row("random CP932 names beside UTF-8 words", "CP932", QStringLiteral("絈親ﾌ櫟 鈩闕凪舉 篌妓 龠篭 東京"),
        QStringLiteral("Москва Café 前门"));
    // Shift-JIS names of CJK and Cyrillic letters whose bytes are UTF-8 of a CJK letter and an ASCII sign
    // (嫄@姪, 嚄@幼, 冄]珉): neither reading is a name, and the file's other names settle it: its code-page
    // names put Cyrillic and Greek letters in CJK words, its UTF-8 names never put a sign after one.
    row("Shift-JIS names as the file's other names are written", "CP932",
        QStringLiteral("倉Б庫 門Ж口 駅Д前 監Л視 階Ф段 廊И下 店Я舗 受П付 玄Ц関 裏Ш口 屋Э上 通Ю路 正Г門 北Σ口 南Ω口 "
                       "西Δ口 東Ψ口 品Θ川 池Λ袋 渋Π谷 新Φ宿 工Ξ場 雖А姪 蝴А幼 蜀Ь珉"),
        QStringLiteral("大厅 走廊 车库 仓库 办公室 食堂 宿舍 东站 围墙 摄像机 超市 银行 客厅 工厂 隧道 桥梁 加油站 图书馆 "
                       "体育馆 球场 泳池 酒店"));
    // A Big5 name whose letter after an ASCII trail byte is a UTF-8 combining mark (cc a3 after 烙's 4f):
    // each reading goes on with the letter it reads there.
    row("Big5 諨烙怗朓 alone", "CP950", QStringLiteral("諨烙怗朓 大禮堂 圖書館"), QString());
    row("pure UTF-8 words under CP949", "CP949", QString(), QStringLiteral("정문 Café 前门 Москва カメラ"));
    row("pure UTF-8 words under CP932", "CP932", QString(), QStringLiteral("東京 大阪 Zoë 一楼 Київ"));
    // Random letters of each code page whose bytes are well-formed UTF-8 too.
    row("random CP936 names", "CP936", QStringLiteral("院没皇戩 眉曰摇蓗 蠘瞳衻 圿侏邊論"), QString());
    row("random CP950 names", "CP950", QStringLiteral("篊祟眴肣 石珣椇菻 葚侘堻"), QString());
    row("random CP932 names", "CP932", QStringLiteral("鉧μ帚里 錂妃嵶門 瞥毒栃曝"), QString());
    row("random CP949 names", "CP949", QStringLiteral("팔쎶샧풌 봏壅욆뀘 읶뉔휓賻"), QString());
    row("random CP949 name alone", "CP949", QStringLiteral("봏壅욆뀘"), "Gate");
    // A value is read in one encoding, judged on the whole of it: UTF-8 names of a word and a sign beside GBK
    // names, the sign alone a Han letter in GBK (· is 路, ° 掳), read whole as UTF-8, never the word as UTF-8
    // and the sign in the code page (Straße 路12).
    row("UTF-8 names of a word and a sign among GBK names", "CP936", QStringLiteral("前门|大厅|走廊|仓库"),
        QStringLiteral("Straße ·12|Café °3|Müller §5|Küche ±2"));
    row("UTF-8 names of a word and a sign among Big5 names", "CP950", QStringLiteral("前門|大廳|走廊|倉庫"),
        QStringLiteral("Straße ·12|Café °3|Müller §5|Küche ±2"));
    // GBK letters whose two bytes are a UTF-8 sign too (楼 c2 a5 is ¥, 路 c2 b7 is ·, 陆 ½, 卢 ¬, 鲁 ³, 录 ¼):
    // each such name reads both ways, and the file's other names settle it. In a file of GBK names only they
    // are GBK, however the sign would sit in its UTF-8 reading.
    row("GBK floors and roads in a GBK list", "CP936",
        QStringLiteral("3楼|20楼AXP|B1楼|12楼|F3楼|K1路|16路|NVR 16路|路 66|Lobby 楼|Cam 2 陆|IPC 卢|5楼-A|2路口|"
                       "1楼 Lobby|录像机1|鲁迅公园 3|大门|停车场"),
        QString());
    row("GBK 3楼 beside two GBK names", "CP936", QStringLiteral("3楼|大门|停车场"), QString());
    // Beside UTF-8 names with signs the file shows both sides: a letter common in names (楼 after a number, 路
    // standing as a word) outweighs the sign its bytes echo, a rare one (掳 for °, 陋 for ª, 虏 for ², 碌 for
    // µ, 脽 for ß) inside Latin words or before a number does not.
    row("GBK floors and roads beside UTF-8 names with signs", "CP936",
        QStringLiteral("3楼|K1路|B1楼|NVR 16路|1楼 Lobby|Lobby 楼|20楼AXP|路 66|12楼|F3楼|16路|5楼-A|2路口|Cam 2 陆|IPC 卢|"
                       "录像机1|大门|停车场|前台"),
        QStringLiteral("Tor n°2|Piso 1º|3ª Planta 15|Sala 25 m²|Ofen 5 µm|Halle ß|Preis 5 €|前台 Sala 3|Straße ·12|"
                       "Café °3|Zone Ö"));
    // A UTF-8 list whose other names show UTF-8: a word of one letter (Я is GBK 邪, Б 袘, Ö 脰) reads as they do.
    for (const char *codePage : {"CP936", "CP950", "CP949", "CP932", "CP1252", "CP1251"})
        row(qPrintable(QStringLiteral("UTF-8 words of one letter in a UTF-8 list under %1").arg(codePage)), codePage,
            QString(), QStringLiteral("Zone Я|Block Б|Ö|Müller|Москва|Straße 5|Tor n°2"));
    // A one-byte code page's UTF-8 names that read one way only are those holding a byte it lacks (И's 98 in
    // CP1251): what they never show (É beside ASCII letters) tells nothing of the file's other UTF-8 names.
    row("UTF-8 names with É and signs beside CP1251 names and UTF-8 ones with И", "CP1251",
        QStringLiteral("Вход|Склад|Ворота|Двор|Касса|Зал|Офис|Гараж|Кухня|Улица|Подъезд|Этаж|Север|Юг|Восток|"
                       "Запад|Крыльцо|Лестница|Парковка|Коридор|Шлагбаум|Щит"),
        QStringLiteral("Иван|Ирина|Игорь|Илья|Инна|Ижевск|Иркутск|Истра|Ивантеевка|Ишим|Ирбит|Ивдель|Искитим|"
                       "Ильинский|Иваново|Инза|Ипатово|Исилькуль|Ишимбай|Ивня|Ижма|Игарка|Église №77|Étage ±9|"
                       "12· Église|Hôtel n°5"));
    // ... and beside CP1252 names, where the sign reads as a letter and a sign (n°85 as nÂ°85).
    row("UTF-8 names with ß, ° and º among CP1252 names", "CP1252",
        QStringLiteral("Entrée-Nord Quai-n°3 Façade Porte-Nº7 Côté-Cour Größe Fußweg"),
        QStringLiteral("Ausgang-Straße-n°85 Büro-n°4 Tor-Nº3 Küche-2º Außentor-n°6 Entrée-n°4 Étage-2º"));
    // ASCII names and one UTF-8 name of one letter under a one-byte code page: nothing else in the file
    // leans, and the code page spells the letter as two of its own (Č as ÄŒ, Ü as Гњ), never as well as
    // UTF-8 reads it.
    for (const auto &one : {std::make_pair("CP1251", "东"), std::make_pair("CP1251", "Я"), std::make_pair("CP1252", "Ü"),
                            std::make_pair("CP1252", "东"), std::make_pair("CP1252", "Č"), std::make_pair("CP1252", "Ş"),
                            std::make_pair("CP1251", "Ü"), std::make_pair("CP1251", "À")})
        row(qPrintable(QStringLiteral("ASCII names and %1 under %2").arg(QString::fromUtf8(one.second), one.first)),
            one.first, QString(), "Gate Lobby " + QString::fromUtf8(one.second) + " Yard");
    // Under a double-byte code page the same bytes are one letter of the code page too (UTF-8 Б is GBK 袘):
    // an old file that holds nothing else beyond ASCII reads as the old program wrote it, in the code page.
    // (The program's own save of Б reads as Б by its mark: tst_ownsave.)
    for (const auto &one : {std::make_pair("CP936", "袘"), std::make_pair("CP936", "搕"), std::make_pair("CP936", "脡"),
                            std::make_pair("CP936", "惟"), std::make_pair("CP949", "赳"), std::make_pair("CP949", "횋")})
        row(qPrintable(QStringLiteral("ASCII names and %1 under %2").arg(QString::fromUtf8(one.second), one.first)),
            one.first, QString::fromUtf8(one.second), "Gate Lobby Yard");
}

void tst_StoredEncoding::namesReadAsTheNamesTheyAre()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QStringList, pageNames);
    QFETCH(QStringList, utf8Names);
    UseCodePage(codePage);
    QByteArray original = "<?xml version=\"1.0\" ?>\n<GlobalID ID=\"40\" />\n<DeviceInfo>\n</DeviceInfo>\n<OrgInfo>\n"
                          "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n";
    const QStringList names = pageNames + utf8Names;
    for (int i = 0; i < names.size(); ++i) {
        const bool inPage = i < pageNames.size();
        const QByteArray bytes = inPage ? platform::ToSystemCodePage(names.at(i)) : names.at(i).toUtf8();
        if (inPage)
            QCOMPARE(platform::FromSystemCodePage(bytes), names.at(i)); // the code page writes it
        original += "        <Org ID=\"" + QByteArray::number(i + 1) + "\" OrgID=\"0\" OrgName=\"" + bytes + "\" />\n";
    }
    original += "    </Org>\n</OrgInfo>\n";
    const QString path = m_root.filePath("User/admin/data.xml");
    QVERIFY(WriteBytes(path, original));
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
    QCOMPARE(GroupNames(store), names);

    // Read in the code page: kept by copy at the first change, saved as
    // UTF-8 that reads back the same.
    GroupEntry group;
    group.ID = 1;
    group.SetName("North");
    QVERIFY(store.ModifyGroup(&group));
    QCOMPARE(store.SaveNow(), 0);
    const QStringList kept = FilesBeside(path, ".*");
    QCOMPARE(kept.size(), pageNames.isEmpty() ? 0 : 1);
    if (!pageNames.isEmpty()) {
        QCOMPARE(ReadBytes(kept.first()), original);
        QCOMPARE(m_convertedTold.value(2), QString::fromLatin1(codePage));
    }
    XMLDeviceInfo again;
    again.SetFullRecord(true);
    QCOMPARE(again.Load(QFile::encodeName(path).constData()), 0);
    QCOMPARE(GroupNames(again), QStringList{"North"} + names.mid(1));
}

// A CP1252 list whose name loses a letter (hÃˆÙ: UTF-8 È and a character cut where the value ends) is saved
// as UTF-8 with U+FFFD: that save reads back as written at the next start, is not converted again, and
// keeps no second copy at the next changed save.
void tst_StoredEncoding::ownSaveReadsBackAsWritten()
{
    UseCodePage("CP1252");
    const QByteArray original = "<?xml version=\"1.0\" ?>\n<GlobalID ID=\"40\" />\n<DeviceInfo>\n</DeviceInfo>\n<OrgInfo>\n"
                                "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                                "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"Gate\" />\n"
                                "        <Org ID=\"2\" OrgID=\"0\" OrgName=\"h\xC3\x88\xD9\" />\n"
                                "        <Org ID=\"3\" OrgID=\"0\" OrgName=\"Fa\xE7" "ade\" />\n"
                                "        <Org ID=\"4\" OrgID=\"0\" OrgName=\"Cr\xC3\xA8me\" />\n    </Org>\n</OrgInfo>\n";
    const QString path = m_root.filePath("User/admin/data.xml");
    QVERIFY(WriteBytes(path, original));
    const QStringList names{"Gate", QStringLiteral("h\u00C8\uFFFD"), QStringLiteral("Façade"), QStringLiteral("Crème")};
    for (const char *rename : {"North", "South", "East"}) {
        XMLDeviceInfo store;
        store.SetFullRecord(true);
        QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
        QCOMPARE(GroupNames(store).mid(1), names.mid(1));
        GroupEntry group;
        group.ID = 1;
        group.SetName(rename);
        QVERIFY(store.ModifyGroup(&group));
        QCOMPARE(store.SaveNow(), 0);
        const QStringList kept = FilesBeside(path, ".*");
        QCOMPARE(kept.size(), 1);
        QCOMPARE(ReadBytes(kept.first()), original);
    }
}

void tst_StoredEncoding::oldSettingsReadAsWritten_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inCodePage");
    // A folder named in the code page whose bytes are a UTF-8 sign too (3楼 as 3¥): the file holds nothing else.
    QTest::newRow("GBK /data/3楼") << QByteArray("CP936") << QStringLiteral("/data/3楼") << true;
    QTest::newRow("GBK /录像/K1路") << QByteArray("CP936") << QStringLiteral("/录像/K1路") << true;
    QTest::newRow("GBK /data/Lobby 楼") << QByteArray("CP936") << QStringLiteral("/data/Lobby 楼") << true;
    QTest::newRow("Big5 /data/3樓") << QByteArray("CP950") << QStringLiteral("/data/3樓") << true;
    QTest::newRow("UTF-8 /data/Tor n°2 under CP1252") << QByteArray("CP1252") << QStringLiteral("/data/Tor n°2") << false;
    QTest::newRow("UTF-8 /data/Москва under CP936") << QByteArray("CP936") << QStringLiteral("/data/Москва") << false;
}

// An old Config.ini read by the settings as the next start reads them: the
// picture folder is the one the file names.
void tst_StoredEncoding::oldSettingsReadAsWritten()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QString, path);
    QFETCH(bool, inCodePage);
    UseCodePage(codePage);
    const QByteArray bytes = inCodePage ? platform::ToSystemCodePage(path) : path.toUtf8();
    if (inCodePage)
        QCOMPARE(platform::FromSystemCodePage(bytes), path);
    const QString user = m_root.filePath("User/admin");
    QVERIFY(WriteBytes(user + "/Config.ini", "[Basic]\nStartRecordPlan=false\n\n[Storage]\nPicturePath=" + bytes
                                                   + "\nVideoPath=/video\n"));
    SettingsBlock block;
    LoadSettings(&block, QString(), user);
    QCOMPARE(block.picturePath, path);
}

QTEST_GUILESS_MAIN(tst_StoredEncoding)
#include "tst_storedencoding.moc"
