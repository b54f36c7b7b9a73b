// The stores' files as the user or another tool left them: a file the
// reader did not take whole (a declaration whose quote runs on into the next
// element, text that stops the parser, an element inside a node it skips) is
// kept beside itself, byte for byte, before the first write that changes it,
// and the user told once, while what could be read is used; a file the user
// made read-only (its owner's write bit, root included) is left as it is by
// every store's save, told once, and its change is not written later behind
// his back; any other refusal (a file system read-only for a while, another
// program's lock) keeps the change waiting, told by its own reason, and the
// store writes it once the disk lets it.
#include "../statewait.h"
#include "core/inisettings.h"
#include "data/configfile.h"
#include "data/settings.h"
#include "data/storedfile.h"
#include "storedfiles.h"
#include "data/xmldeviceinfo.h"
#include "data/xmlfilesave.h"
#include "data/xmluserlist.h"
#include "refusingdisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <tinyxml.h>

#include <sys/stat.h>

namespace {

mode_t Mode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool SetMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The parts of a device list, put together in any order.
const QByteArray kGlobalId = "<GlobalID ID=\"10\" />\n";
const QByteArray kDevices =
    "<DeviceInfo>\n"
    "    <Device ID=\"1\" bIp=\"0\" MAC=\"\" DevName=\"Gate\" Adress=\"192.0.2.1\" Port=\"8000\" UserName=\"admin\" "
    "PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"1\" OrgID=\"1\" />\n"
    "    <Device ID=\"2\" bIp=\"0\" MAC=\"\" DevName=\"Yard\" Adress=\"192.0.2.2\" Port=\"8000\" UserName=\"admin\" "
    "PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"2\" OrgID=\"1\" />\n"
    "</DeviceInfo>\n";
const QByteArray kGroups = "<OrgInfo>\n"
                           "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                           "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n"
                           "    </Org>\n"
                           "</OrgInfo>\n";
const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
// The quote of the encoding closes in whatever comes next.
const QByteArray kRunsOn = "<?xml version=\"1.0\" encoding=\"UTF-8 ?>\n";

// Every notice and warning the stores give, in order, conversions too.
struct ToldConverted
{
    QStringList lines;
    StoredFileNotice notice;
    StoredFileConvertedNotice converted;
    StoredFileWarning warning;

    ToldConverted()
    {
        notice = SetStoredFileNotice([this](const std::string &path, const std::string &aside) {
            lines << QStringLiteral("set aside %1 as %2").arg(QString::fromStdString(path), QString::fromStdString(aside));
        });
        converted = SetStoredFileConvertedNotice([this](const std::string &path, const std::string &, const std::string &) {
            lines << QStringLiteral("converted %1").arg(QString::fromStdString(path));
        });
        warning = SetStoredFileWarning([this](const std::string &key, const std::string &path) {
            lines << QString::fromStdString(key) + QLatin1Char(' ') + QString::fromStdString(path);
        });
    }
    ~ToldConverted()
    {
        SetStoredFileNotice(notice);
        SetStoredFileConvertedNotice(converted);
        SetStoredFileWarning(warning);
    }
};

const char kDeviceListDiskReadOnly[] =
    "Tip.The device list could not be saved: its disk is read-only. The file stays as it was:";
const QString kSettingsDiskReadOnly = QStringLiteral("Tip.The settings could not be saved: the disk is read-only.");
const QString kSettingsReadOnly =
    QStringLiteral("Tip.The settings file is read-only: it is left as it is and the settings are not saved.");
const QString kSettingsHeld =
    QStringLiteral("Tip.The settings file is held by another program: the settings are not saved.");
const QByteArray kSettings = "[Alarm]\nAcceptAll=false\nSound=true\n\n[Storage]\nPicturePath=/data/old\n";

// The names in the file's folder but its own.
QStringList Beside(const QString &path)
{
    QStringList names = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(QFileInfo(path).fileName());
    return names;
}

} // namespace

class tst_StoredWhole : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    QString NewPath(const QString &name) { return m_dir.filePath(QStringLiteral("f%1/").arg(++m_files) + name); }

    // The file's original kept beside it byte for byte, once, and the user told of it once; or, for a file
    // read whole, nothing beside it and nothing told.
    static void CheckKept(const QString &path, const QByteArray &original, bool damaged, const QStringList &told)
    {
        const QStringList beside = Beside(path);
        if (!damaged) {
            QVERIFY2(beside.isEmpty(), qPrintable(beside.join(' ')));
            QVERIFY2(told.isEmpty(), qPrintable(told.join('\n')));
            return;
        }
        QCOMPARE(beside.size(), 1);
        QVERIFY2(beside.first().startsWith(QFileInfo(path).fileName() + QStringLiteral(".bad-")),
                 qPrintable(beside.first()));
        const QString aside = QFileInfo(path).path() + QLatin1Char('/') + beside.first();
        QCOMPARE(Read(aside), original);
        QCOMPARE(told, QStringList{QStringLiteral("set aside %1 as %2").arg(path, aside)});
    }

    // The file's mode when the disk turns read-only: writable, or made read-only by the user.
    static void FileModeRows()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("a writable file") << 0644;
        QTest::newRow("a file the user made read-only") << 0444;
    }

private slots:
    // A device list whose declaration's quote closes in the element after it (before the device list, the next
    // id or the groups), and lists from other tools the reader takes whole (single quotes, a comment, a
    // byte-order mark, CR LF and CR line ends): each loaded, a group renamed and saved through the store.
    void deviceListNotReadWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("quote closing in <DeviceInfo>") << kRunsOn + kDevices + kGroups + kGlobalId << true;
        QTest::newRow("quote closing in <GlobalID>") << kRunsOn + kGlobalId + kDevices + kGroups << true;
        QTest::newRow("quote closing in <OrgInfo>") << kRunsOn + kGroups + kDevices + kGlobalId << true;
        // An entity whose text is in another file, which no reader here fetches: the name that uses it
        // cannot be read.
        QTest::newRow("an external entity used")
            << kDeclaration + "<!DOCTYPE DeviceInfo [ <!ENTITY yard SYSTEM \"yard.txt\"> ]>\n" + kGlobalId
                   + QByteArray(kDevices).replace("DevName=\"Yard\"", "DevName=\"&yard;\"") + kGroups
            << true;
        QTest::newRow("an entity the parser does not expand")
            << kDeclaration + "<!DOCTYPE DeviceInfo [ <!ENTITY site \"North\"> ]>\n" + kGlobalId
                   + QByteArray(kDevices).replace("DevName=\"Yard\"", "DevName=\"&site; Yard\"") + kGroups
            << false;
        // Six levels of ten references above an empty entity: a million references that never grow the text, past
        // the budget of a file this size, refused before they are read; the name reads as it is written, the file
        // kept before the first write.
        QByteArray fanOut = "<!ENTITY e0 \"\">\n";
        for (int level = 1; level <= 6; ++level)
            fanOut += "<!ENTITY e" + QByteArray::number(level) + " \""
                      + QByteArray("&e" + QByteArray::number(level - 1) + ";").repeated(10) + "\">\n";
        QTest::newRow("entities fanning out to nothing")
            << kDeclaration + "<!DOCTYPE DeviceInfo [\n" + fanOut + "]>\n" + kGlobalId
                   + QByteArray(kDevices).replace("DevName=\"Yard\"", "DevName=\"Yard&e6;\"") + kGroups
            << true;
        // The parser would read its letters, and a save write them as text ("&amp;yard;").
        QTest::newRow("an entity declared nowhere")
            << kDeclaration + "<!DOCTYPE DeviceInfo [ <!ENTITY site \"North\"> ]>\n" + kGlobalId
                   + QByteArray(kDevices).replace("DevName=\"Yard\"", "DevName=\"&yard;\"") + kGroups
            << true;
        QTest::newRow("an entity declared through a parameter entity")
            << kDeclaration + "<!DOCTYPE DeviceInfo [ <!ENTITY % names '<!ENTITY site \"North\">'> %names; ]>\n"
                   + kGlobalId + QByteArray(kDevices).replace("DevName=\"Yard\"", "DevName=\"&site; Yard\"")
                   + kGroups
            << false;
        QTest::newRow("single quotes")
            << "<?xml version='1.0' encoding='UTF-8'?>\n" + kGlobalId + kDevices + kGroups << false;
        QTest::newRow("a comment") << kDeclaration + "<!-- exported: 2 devices > 1 -->\n" + kGlobalId + kDevices + kGroups
                                   << false;
        QTest::newRow("a byte-order mark") << "\xEF\xBB\xBF" + kDeclaration + kGlobalId + kDevices + kGroups << false;
        QTest::newRow("CR LF line ends")
            << QByteArray(kDeclaration + kGlobalId + kDevices + kGroups).replace("\n", "\r\n") << false;
        QTest::newRow("CR line ends") << QByteArray(kDeclaration + kGlobalId + kDevices + kGroups).replace("\n", "\r")
                                      << false;
    }

    void deviceListNotReadWhole()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, damaged);
        const QString path = NewPath(QStringLiteral("data.xml"));
        QVERIFY(Write(path, text));
        ToldConverted told;
        XMLDeviceInfo store;
        store.SetFullRecord(true);
        QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
        // Nothing swallowed: both devices, the next id and the groups.
        QVERIFY(store.HasAddressPort("192.0.2.1", 8000));
        QVERIFY(store.HasAddressPort("192.0.2.2", 8000));
        int next = 0;
        QCOMPARE(store.ReadGlobalID(&next), 0);
        QCOMPARE(next, 10);
        std::vector<GroupEntry> groups;
        QCOMPARE(store.GetChildGroups(0, &groups, true), 0);
        QCOMPARE(int(groups.size()), 1);
        QCOMPARE(QByteArray(groups[0].Name), QByteArray("North"));
        // Nothing changed: a file not read whole is not written.
        if (damaged) {
            QCOMPARE(store.SaveNow(), 0);
            QCOMPARE(Read(path), text);
            QVERIFY(Beside(path).isEmpty());
            QVERIFY(told.lines.isEmpty());
        }

        GroupEntry renamed = groups[0];
        renamed.SetName("South");
        QVERIFY(store.ModifyGroup(&renamed));
        QCOMPARE(store.SaveNow(), 0);
        CheckKept(path, text, damaged, told.lines);
        const QByteArray saved = Read(path);
        QVERIFY(saved.contains("OrgName=\"South\""));
        QVERIFY(saved.contains("Adress=\"192.0.2.1\""));
        QVERIFY(saved.contains("Adress=\"192.0.2.2\""));
        QVERIFY(saved.contains("<GlobalID ID=\"10\" />"));

        // The next change is written in place: kept and told once.
        renamed.SetName("East");
        QVERIFY(store.ModifyGroup(&renamed));
        QCOMPARE(store.SaveNow(), 0);
        CheckKept(path, text, damaged, told.lines);
        QVERIFY(Read(path).contains("OrgName=\"East\""));
    }

    // Nodes other tools write that the program writes back as they stand, so that its own save reads whole at the
    // next start: five starts, each renaming a group, keep no copy and tell nothing; the node is in the file.
    void ownWriteReadsWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("node");
        const QByteArray list = kGlobalId + kDevices + kGroups;
        const QByteArray instruction = "<?note a >b ?>";
        QTest::newRow("instruction holding '>' in the list")
            << kDeclaration + QByteArray(list).replace("<DeviceInfo>\n", "<DeviceInfo>\n" + instruction + "\n")
            << instruction;
        QTest::newRow("instruction holding '>' before the list")
            << kDeclaration + instruction + "\n" + list << instruction;
        const QByteArray stylesheet = "<?xml-stylesheet type=\"text/xsl\" href=\"list.xsl\"?>";
        QTest::newRow("stylesheet declaration") << kDeclaration + stylesheet + "\n" + list << stylesheet;
        const QByteArray second = "<?xml version=\"1.0\" encoding=\"UTF-8 ?>";
        QTest::newRow("run-on declaration before <OrgInfo>")
            << kDeclaration + kGlobalId + kDevices + second + "\n" + kGroups << second;
        const QByteArray comment = "<!-- exported: 2 > 1, a <b> & c -->";
        QTest::newRow("comments") << kDeclaration + comment + "\n"
                                         + QByteArray(list).replace("<OrgInfo>\n", "<OrgInfo>\n" + comment + "\n")
                                  << comment;
        const QByteArray cdata = "<![CDATA[1 < 2 && \"x\" > y]]>";
        QTest::newRow("CDATA") << kDeclaration + list + "<Note>" + cdata + "</Note>\n" << cdata;
        QTest::newRow("DOS end-of-file byte") << kDeclaration + list + "\x1A" << kGlobalId;
        const QByteArray doctype = "<!DOCTYPE DeviceInfo [\n<!ELEMENT Device EMPTY>\n"
                                   "<!ATTLIST Device ID CDATA #REQUIRED Note CDATA \"a > b\">\n<!-- ] > -->\n]>";
        QTest::newRow("document type with an internal subset") << kDeclaration + doctype + "\n" + list << doctype;
    }

    void ownWriteReadsWhole()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, node);
        const QString path = NewPath(QStringLiteral("data.xml"));
        QVERIFY(Write(path, text));
        ToldConverted told;
        for (int start = 0; start <= 5; ++start) {
            XMLDeviceInfo store;
            store.SetFullRecord(true);
            QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
            QVERIFY(!store.IsReadInPart());
            QVERIFY(store.HasAddressPort("192.0.2.1", 8000));
            QVERIFY(store.HasAddressPort("192.0.2.2", 8000));
            std::vector<GroupEntry> groups;
            QCOMPARE(store.GetChildGroups(0, &groups, true), 0);
            QCOMPARE(int(groups.size()), 1);
            QCOMPARE(QByteArray(groups[0].Name), start == 0 ? QByteArray("North") : "Round " + QByteArray::number(start));
            if (start == 5)
                break;
            groups[0].SetName(("Round " + QByteArray::number(start + 1)).constData());
            QVERIFY(store.ModifyGroup(&groups[0]));
            QCOMPARE(store.SaveNow(), 0);
        }
        const QByteArray saved = Read(path);
        QVERIFY2(saved.contains(node), saved.constData());
        QVERIFY2(Beside(path).isEmpty(), qPrintable(Beside(path).join(' ')));
        QVERIFY2(told.lines.isEmpty(), qPrintable(told.lines.join('\n')));
    }

    // A list cut at every byte: the load never fails on what it could read; the next id, each device and group
    // whose element is whole before the cut are there, nothing of one cut in two; a device added then is saved,
    // and the file reads whole at the next start with it and with all that was whole. The cut list is kept beside
    // it once, byte for byte, unless what was left is itself a whole list.
    void cutListKeepsWhatIsWhole()
    {
        const QByteArray full = kDeclaration + kGlobalId + kDevices + kGroups;
        auto wholeAt = [&full](const QByteArray &start) { return full.indexOf('>', full.indexOf(start)) + 1; };
        const int globalEnd = wholeAt("<GlobalID");
        const int deviceEnd[2] = {wholeAt("<Device ID=\"1\""), wholeAt("<Device ID=\"2\"")};
        const int rootEnd = wholeAt("<Org ID=\"0\"");
        const int northEnd = wholeAt("<Org ID=\"1\"");
        // Hundreds of saves: in memory where the machine has a file system there, as their syncs cost nothing.
        const bool shm = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
        QTemporaryDir cuts(shm ? QStringLiteral("/dev/shm/tst_storedwhole-XXXXXX") : QDir::tempPath() + "/cuts-XXXXXX");
        QVERIFY(cuts.isValid());
        for (int cut = 0; cut <= full.size(); ++cut) {
            const QByteArray text = full.left(cut);
            const QString path = cuts.filePath(QStringLiteral("%1/data.xml").arg(cut));
            QVERIFY(Write(path, text));
            ToldConverted told;
            bool readWhole = false;
            {
                XMLDeviceInfo store;
                store.SetFullRecord(true);
                const int loaded = store.Load(QFile::encodeName(path).constData());
                readWhole = loaded == 0 && !store.IsReadInPart();
                if (cut >= globalEnd)
                    QVERIFY2(loaded == 0, qPrintable(QString::number(cut)));
                int next = 0;
                QCOMPARE(store.ReadGlobalID(&next) == 0 && next == 10, cut >= globalEnd);
                for (int i = 0; i < 2; ++i)
                    QVERIFY2(store.HasAddressPort(i ? "192.0.2.2" : "192.0.2.1", 8000) == (cut >= deviceEnd[i]),
                             qPrintable(QStringLiteral("device %1, cut at %2").arg(i + 1).arg(cut)));
                GroupEntry root;
                QCOMPARE(store.GetFirstGroup(&root) == 0, cut >= rootEnd);
                std::vector<GroupEntry> groups;
                store.GetChildGroups(0, &groups, true);
                QCOMPARE(groups.size() == 1, cut >= northEnd);

                DEVICE_INFO added;
                added.Clear();
                added.SetText(added.Adress, sizeof added.Adress, "192.0.2.9");
                added.Port = 8000;
                QVERIFY(store.AddDevice(&added));
                QCOMPARE(store.SaveNow(), 0);
            }
            XMLDeviceInfo again;
            again.SetFullRecord(true);
            QCOMPARE(again.Load(QFile::encodeName(path).constData()), 0);
            QVERIFY2(!again.IsReadInPart(), qPrintable(QStringLiteral("cut at %1:\n%2").arg(cut).arg(QString::fromUtf8(Read(path)))));
            QVERIFY(again.HasAddressPort("192.0.2.9", 8000));
            for (int i = 0; i < 2; ++i)
                QCOMPARE(again.HasAddressPort(i ? "192.0.2.2" : "192.0.2.1", 8000), cut >= deviceEnd[i]);
            std::vector<GroupEntry> groups;
            again.GetChildGroups(0, &groups, true);
            QCOMPARE(groups.size() == 1, cut >= northEnd);

            const QStringList beside = Beside(path);
            if (readWhole || cut == 0) {
                QVERIFY2(beside.isEmpty(), qPrintable(QString::number(cut)));
                continue;
            }
            QCOMPARE(beside.size(), 1);
            QCOMPARE(Read(QFileInfo(path).path() + QLatin1Char('/') + beside.first()), text);
            QCOMPARE(told.lines.size(), 1);
        }
    }

    // The same rule in the other stores that load through the shared loader: the user list's file.
    void userListNotReadWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("damaged");
        const QByteArray users = "<Userinfo>\n    <GlobalID ID=\"5\" />\n    <User UserID=\"1\" UserName=\"admin\" />\n"
                                 "    <User UserID=\"2\" UserName=\"guard\" />\n</Userinfo>\n";
        QTest::newRow("quote closing in <Userinfo>") << kRunsOn + users << true;
        QTest::newRow("text after the list, a user after it")
            << kDeclaration + users + "exported\n<User UserID=\"3\" UserName=\"night\" />\n" << true;
        QTest::newRow("a user inside a node the reader skips")
            << kDeclaration
                   + QByteArray(users).replace("</Userinfo>", "    < <User UserID=\"3\" UserName=\"night\" />\n</Userinfo>")
            << true;
        QTest::newRow("a document type, a comment, CR LF")
            << QByteArray(kDeclaration + "<!DOCTYPE Userinfo>\n<!-- users -->\n" + users).replace("\n", "\r\n") << false;
        QTest::newRow("a byte-order mark, single quotes")
            << "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n" + users << false;
        QTest::newRow("no declaration, no line end after the list") << users.trimmed() << false;
        // Read by the same rules as the device list: an entity used in a name, padding after the end.
        QTest::newRow("an entity used in a name, an instruction holding ']>' in the subset")
            << kDeclaration + "<!DOCTYPE Userinfo [ <?editor ]> ?> <!ENTITY g \"gu&#97;rd\"> ]>\n"
                   + QByteArray(users).replace("UserName=\"guard\"", "UserName=\"&g;\"")
            << false;
        QTest::newRow("NULs after the list") << kDeclaration + users + QByteArray(512, '\0') << false;
        QTest::newRow("0x1A CR LF after the list") << kDeclaration + users + "\x1A\r\n" << false;
    }

    void userListNotReadWhole()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, damaged);
        const QString path = NewPath(QStringLiteral("userlist.xml"));
        QVERIFY(Write(path, text));
        ToldConverted told;
        CXmlUserList list;
        QCOMPARE(list.Load(QFile::encodeName(path).constData()), 0);
        QVERIFY(list.UserNameExists("admin"));
        QVERIFY(list.UserNameExists("guard"));
        QCOMPARE(list.GetNextId(), 5);
        UserListEntry entry;
        qstrncpy(entry.UserName, "porter", sizeof entry.UserName);
        QVERIFY(list.AddUser(entry) >= 5);
        QCOMPARE(list.Save(QFile::encodeName(path).constData()), 0);
        CheckKept(path, text, damaged, told.lines);
        CXmlUserList again;
        QCOMPARE(again.Load(QFile::encodeName(path).constData()), 0);
        QVERIFY(again.UserNameExists("porter"));
        QVERIFY(again.UserNameExists("guard"));
    }

    // A device list the user made read-only: the change is not saved, the file (and its mode) stays as it is,
    // the user is told once, and no later try (the save thread's ticks, the end's save) writes the change
    // behind his back, also once the file may be written again. A change made after that is saved.
    void readOnlyDeviceListIsLeftAlone()
    {
        const QString path = NewPath(QStringLiteral("data.xml"));
        const QByteArray text = kDeclaration + kGlobalId + kDevices + kGroups;
        QVERIFY(Write(path, text));
        QVERIFY(SetMode(path, 0444));
        ToldConverted told;
        XMLDeviceInfo store;
        store.SetFullRecord(true);
        QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
        QCOMPARE(store.DeleteDevice(1), 0);
        QCOMPARE(store.SaveNow(), -102);
        QCOMPARE(Read(path), text);
        QCOMPARE(Mode(path), mode_t(0444));
        QVERIFY(Beside(path).isEmpty());
        const QStringList once{QString::fromLatin1(kStoredFileReadOnlyKey) + QLatin1Char(' ') + path};
        QCOMPARE(told.lines, once);
        QVERIFY(!store.HasUnsavedChanges());
        QCOMPARE(store.DeleteDevice(2), 0);
        QCOMPARE(store.SaveNow(), -102);
        QCOMPARE(told.lines, once);

        QVERIFY(SetMode(path, 0644));
        for (int tick = 0; tick < 31; ++tick)
            store.SaveTick();
        QCOMPARE(Read(path), text);
        QVERIFY(!store.HasUnsavedChanges());
        GroupEntry group;
        group.ID = 1;
        group.ParentID = 0;
        group.SetName("South");
        QVERIFY(store.ModifyGroup(&group));
        QCOMPARE(store.SaveNow(), 0);
        QVERIFY(Read(path).contains("OrgName=\"South\""));
        QCOMPARE(told.lines, once);
    }

    // The same for the other stores' saves, and the start's owner-only sweep keeps a read-only file so.
    void readOnlyStoresAreLeftAlone()
    {
        const QString path = NewPath(QStringLiteral("User/admin/userlist.xml"));
        const QByteArray text = kDeclaration + "<Userinfo>\n    <User UserID=\"1\" UserName=\"admin\" />\n</Userinfo>\n";
        QVERIFY(Write(path, text));
        QVERIFY(SetMode(path, 0444));
        const QString layout = QFileInfo(path).path() + QStringLiteral("/preview.xml");
        const QByteArray layoutText = kDeclaration + "<preview />\n";
        QVERIFY(Write(layout, layoutText));
        QVERIFY(SetMode(layout, 0644));
        const QString root = QFileInfo(path).path() + QStringLiteral("/..");
        MakeStoresOwnerOnly(QFile::encodeName(root).toStdString());
        QCOMPARE(Mode(path), mode_t(0400));
        QCOMPARE(Mode(layout), mode_t(0600));
        QVERIFY(SetMode(layout, 0400));

        ToldConverted told;
        CXmlUserList list;
        QCOMPARE(list.Load(QFile::encodeName(path).constData()), 0);
        UserListEntry entry;
        qstrncpy(entry.UserName, "porter", sizeof entry.UserName);
        QVERIFY(list.AddUser(entry) > 0);
        QVERIFY(list.Save(QFile::encodeName(path).constData()) != 0);
        QVERIFY(list.Save(QFile::encodeName(path).constData()) != 0);
        TiXmlDocument doc;
        QVERIFY(LoadXmlDocument(&doc, QFile::encodeName(layout).toStdString()));
        doc.RootElement()->SetAttribute("Changed", "1");
        QVERIFY(!SaveXmlDocumentAtomic(doc, QFile::encodeName(layout).toStdString()));
        QVERIFY(!SaveBytesAtomic("other", QFile::encodeName(layout).toStdString()));
        QCOMPARE(Read(path), text);
        QCOMPARE(Read(layout), layoutText);
        QCOMPARE(Mode(path), mode_t(0400));
        QCOMPARE(Mode(layout), mode_t(0400));
        QVERIFY(Beside(path) == QStringList{QStringLiteral("preview.xml")});
        const QString key = QString::fromLatin1(kStoredFileReadOnlyKey) + QLatin1Char(' ');
        QCOMPARE(told.lines, (QStringList{key + path, key + layout}));
    }

    // A device list on a file system that turns read-only for a while (a disk error's remount, a share): the
    // change waits, told once as a read-only disk, and the save thread writes it once the disk is writable
    // again, within its cadence. A file the user made read-only meanwhile is then left as it is, told so.
    void deviceListWaitsOutAReadOnlyDisk_data() { FileModeRows(); }

    void deviceListWaitsOutAReadOnlyDisk()
    {
        QFETCH(int, mode);
        ReadOnlyForAWhile disk;
        if (!disk.IsMounted())
            QSKIP(disk.Why());
        const QString path = disk.Path() + QStringLiteral("/data.xml");
        const QByteArray text = kDeclaration + kGlobalId + kDevices + kGroups;
        QVERIFY(Write(path, text));
        QVERIFY(SetMode(path, mode_t(mode)));
        ToldConverted told;
        XMLDeviceInfo store;
        store.SetFullRecord(true);
        QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
        QCOMPARE(store.DeleteDevice(1), 0);
        QVERIFY(disk.SetReadOnly(true));
        QCOMPARE(store.SaveNow(), -102);
        QCOMPARE(store.SaveNow(), -102);
        QVERIFY(store.HasUnsavedChanges());
        QCOMPARE(Read(path), text);
        const QStringList readOnlyDisk{QString::fromLatin1(kDeviceListDiskReadOnly) + QLatin1Char(' ') + path};
        QCOMPARE(told.lines, readOnlyDisk);

        store.SetTickInterval(10);
        store.StartSaveThread();
        QVERIFY(disk.SetReadOnly(false));
        WAIT_VERIFY(!store.HasUnsavedChanges());
        store.StopSaveThread();
        XMLDeviceInfo again;
        again.SetFullRecord(true);
        QCOMPARE(again.Load(QFile::encodeName(path).constData()), 0);
        QVERIFY(again.HasAddressPort("192.0.2.2", 8000));
        if (mode & S_IWUSR) {
            QVERIFY(!again.HasAddressPort("192.0.2.1", 8000));
            QCOMPARE(told.lines, readOnlyDisk);
        } else {
            QCOMPARE(Read(path), text);
            QCOMPARE(Mode(path), mode_t(mode));
            QCOMPARE(told.lines, readOnlyDisk + QStringList{QString::fromLatin1(kStoredFileReadOnlyKey) + QLatin1Char(' ') + path});
        }
        QVERIFY(Beside(path).isEmpty());
    }

    // The same for the settings: a save on a read-only disk is told as such and leaves the file; the changes
    // stay in the settings object, whose next save writes them once the disk is writable, unless the user
    // made the file read-only.
    void settingsWaitOutAReadOnlyDisk_data() { FileModeRows(); }

    void settingsWaitOutAReadOnlyDisk()
    {
        QFETCH(int, mode);
        ReadOnlyForAWhile disk;
        if (!disk.IsMounted())
            QSKIP(disk.Why());
        const QString path = disk.Path() + QStringLiteral("/Config.ini");
        QVERIFY(Write(path, kSettings));
        QVERIFY(SetMode(path, mode_t(mode)));
        ToldConverted told;
        CIniSettings settings(path);
        settings.setValue(QStringLiteral("Alarm/AcceptAll"), true);
        QVERIFY(disk.SetReadOnly(true));
        QVERIFY(!settings.Save());
        QCOMPARE(ConfigNotSavedTextKey({path}), kSettingsDiskReadOnly);
        QCOMPARE(Read(path), kSettings);

        QVERIFY(disk.SetReadOnly(false));
        const bool writable = mode & S_IWUSR;
        QCOMPARE(settings.Save(), writable);
        if (writable) {
            QCOMPARE(CIniSettings(path).value(QStringLiteral("Alarm/AcceptAll")).toBool(), true);
            QCOMPARE(CIniSettings(path).value(QStringLiteral("Storage/PicturePath")).toString(), QStringLiteral("/data/old"));
        } else {
            QCOMPARE(ConfigNotSavedTextKey({path}), kSettingsReadOnly);
            QCOMPARE(Read(path), kSettings);
            QCOMPARE(Mode(path), mode_t(mode));
        }
        QVERIFY(told.lines.isEmpty());
        QCOMPARE(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Config.ini")});
    }

    // A settings file the user made read-only, under User, saved by whoever runs the program (root may open any
    // file for writing): its text and mode stay, and the save names the file read-only, the one thing told.
    void readOnlySettingsAreLeftAlone_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("0444, a save of the settings") << 0444 << false;
        QTest::newRow("0400, a save of the settings") << 0400 << false;
        QTest::newRow("0444, damaged: to be replaced whole") << 0444 << true;
    }

    void readOnlySettingsAreLeftAlone()
    {
        QFETCH(int, mode);
        QFETCH(bool, damaged);
        const QString folder = QFileInfo(NewPath(QStringLiteral("User/admin/Config.ini"))).path();
        const QString path = folder + QStringLiteral("/Config.ini");
        const QByteArray text = damaged ? QByteArray("[Storage\nPicturePath=/data/old\n") : kSettings;
        QVERIFY(Write(path, text));
        QVERIFY(SetMode(path, mode_t(mode)));
        ToldConverted told;
        SettingsBlock block;
        block.acceptAll = true;
        if (damaged)
            QVERIFY(!ReadyConfigForWrite(path, ConfigScope::User));
        else
            QVERIFY(!SaveSettings(block, QString(), folder));
        QCOMPARE(ConfigNotSavedTextKey({path}), kSettingsReadOnly);
        QCOMPARE(Read(path), text);
        QCOMPARE(Mode(path), mode_t(mode));
        QVERIFY(Beside(path).isEmpty());
        QVERIFY(told.lines.isEmpty());
    }

    // Another program holding the settings file's lock: the save is told as held (not as a full disk), the file
    // stays, and the next save writes the change once the lock is let go. One file, and both saved together.
    void heldSettingsAreToldAsHeld_data()
    {
        QTest::addColumn<bool>("both");
        QTest::newRow("one file") << false;
        QTest::newRow("both files saved together") << true;
    }

    void heldSettingsAreToldAsHeld()
    {
        QFETCH(bool, both);
        const QString global = QFileInfo(NewPath(QStringLiteral("User/Config.ini"))).path();
        const QString folder = global + QStringLiteral("/admin");
        const QString path = folder + QStringLiteral("/Config.ini");
        QVERIFY(Write(path, kSettings));
        QVERIFY(Write(global + QStringLiteral("/Config.ini"), "[Basic]\nLanguage=English\n"));
        const QByteArray globalText = Read(global + QStringLiteral("/Config.ini"));
        SettingsBlock block;
        block.picturePath = QStringLiteral("/data/old");
        block.acceptAll = true;
        CIniSettings one(path);
        one.setValue(QStringLiteral("Alarm/AcceptAll"), true);
        const auto save = [&]() { return both ? SaveSettings(block, global, folder) : one.Save(); };
        {
            HeldByAnotherProgram held(path + QStringLiteral(".lock"));
            QVERIFY(held.IsHeld());
            QVERIFY(!save());
            const QStringList files = both ? QStringList{global + QStringLiteral("/Config.ini"), path} : QStringList{path};
            QCOMPARE(ConfigNotSavedTextKey(files), kSettingsHeld);
            QCOMPARE(Read(path), kSettings);
            QCOMPARE(Read(global + QStringLiteral("/Config.ini")), globalText);
            held.Release();
            QVERIFY(save());
        }
        QCOMPARE(CIniSettings(path).value(QStringLiteral("Alarm/AcceptAll")).toBool(), true);
        QCOMPARE(CIniSettings(path).value(QStringLiteral("Storage/PicturePath")).toString(), QStringLiteral("/data/old"));
        QCOMPARE(Beside(path), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_StoredWhole)
#include "tst_storedwhole.moc"
