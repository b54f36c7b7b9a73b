// Device lists other tools write, or a crash leaves, that hold every device
// they list, read through the data manager's start as the program reads
// them. A document type reads whole whatever its internal subset holds
// (entities declared, used or not; instructions, comments and quotes
// holding ']' and '>'), start after start, and the program writes it back
// as it stands. Padding after the end (NUL bytes, DOS end-of-file bytes,
// with line ends) is read as a cut is: after a whole list nothing is lost,
// kept or told; where it replaced the list's tail, what stands before it is
// kept, the file kept beside it once and told.
#include "data/datamanager.h"
#include "storefixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
const int kDevices = 20;

QByteArray Device(int id, const QByteArray &name = QByteArray())
{
    return "    <Device ID=\"" + QByteArray::number(id) + "\" bIp=\"0\" MAC=\"\" DevName=\""
           + (name.isEmpty() ? "Cam " + QByteArray::number(id) : name) + "\" Adress=\"127.0.1."
           + QByteArray::number(id) + "\" Port=\"8000\" UserName=\"admin\" PassWord=\"\" TotalChannel=\"4\" "
           "DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"1\" OrgID=\"1\" />\n";
}

// A master list of kDevices devices in group 1 under the root; `doctype`
// after the declaration, device 3 named `third` (as the text stands),
// `extra` after the last device.
QByteArray List(const QByteArray &doctype = QByteArray(), const QByteArray &third = QByteArray(),
                const QByteArray &extra = QByteArray())
{
    QByteArray devices;
    for (int id = 1; id <= kDevices; ++id)
        devices += Device(id, id == 3 ? third : QByteArray());
    return kDeclaration + doctype + "<GlobalID ID=\"30\" />\n<DeviceInfo>\n" + devices + extra
           + "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
             "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n    </Org>\n</OrgInfo>\n";
}

const char kUserInfo[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                         "UserPhone=\"\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" UserType=\"1\" UserPower=\"0\" />\n";

} // namespace

class tst_ValidLists : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    CDataManager *m_dm = nullptr;

    QString DataXml() const { return m_root.filePath(QStringLiteral("User/admin/data.xml")); }

    void Start()
    {
        delete m_dm;
        m_dm = new CDataManager;
        m_dm->SetProgramFolder(m_root.filePath(QStringLiteral("bin")));
        m_dm->m_userName = QStringLiteral("admin");
        m_dm->m_userFolder = m_root.filePath(QStringLiteral("User/admin"));
        m_dm->LoadAll();
    }

    // The start's renaming: the root group is given the name and the list saved.
    void Rename(const QByteArray &name)
    {
        GroupEntry root;
        QCOMPARE(m_dm->GetGroup(0, &root), 0);
        root.SetName(name.constData());
        m_dm->ModifyGroup(root);
        QCOMPARE(m_dm->SaveDeviceData(), 0);
    }

    // The devices the file holds, by address.
    static int DevicesIn(const QByteArray &file)
    {
        int count = 0;
        for (int id = 1; id <= kDevices + 1; ++id)
            count += file.contains("Adress=\"127.0.1." + QByteArray::number(id) + "\"") ? 1 : 0;
        return count;
    }

private slots:
    void init()
    {
        QDir().mkpath(m_root.filePath(QStringLiteral("bin")));
        QVERIFY(WriteBytes(m_root.filePath(QStringLiteral("User/Config.ini")), "[Login]\nUser=admin\n"));
        QVERIFY(WriteBytes(m_root.filePath(QStringLiteral("User/admin/userinfo.xml")), kUserInfo));
    }

    void cleanup()
    {
        delete m_dm;
        m_dm = nullptr;
        QDir(m_root.path()).removeRecursively();
        QDir().mkpath(m_root.path());
    }

    void documentTypeReadsWhole_data()
    {
        QTest::addColumn<QByteArray>("doctype");
        QTest::addColumn<QByteArray>("third"); // device 3's name as the file writes it
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QByteArray>("thirdRead"); // and as it reads
        QTest::addColumn<int>("devices");
        const QByteArray site = "<!DOCTYPE DeviceInfo [ <!ENTITY site \"North\"> ]>\n";
        QTest::newRow("an entity declared, not used") << site << QByteArray() << QByteArray() << QByteArray("Cam 3")
                                                       << kDevices;
        QTest::newRow("an entity used in a name")
            << site << QByteArray("&site; Cam 3") << QByteArray() << QByteArray("North Cam 3") << kDevices;
        QTest::newRow("entities in entities, character references, quotes")
            << QByteArray("<!DOCTYPE DeviceInfo [\n<!ENTITY q '&#34;'>\n<!ENTITY hall \"H&#228;lle &q;A&q; &amp; B\">\n]>\n")
            << QByteArray("&hall;") << QByteArray() << QByteArray("H\xC3\xA4lle \"A\" & B") << kDevices;
        QTest::newRow("an entity declared through a parameter entity")
            << QByteArray("<!DOCTYPE DeviceInfo [ <!ENTITY % names '<!ENTITY site \"North\">'> %names; ]>\n")
            << QByteArray("&site; Cam 3") << QByteArray() << QByteArray("North Cam 3") << kDevices;
        QTest::newRow("an entity holding a device")
            << QByteArray("<!DOCTYPE DeviceInfo [ <!ENTITY extra '" + Device(21).trimmed() + "'> ]>\n") << QByteArray()
            << QByteArray("&extra;\n") << QByteArray("Cam 3") << kDevices + 1;
        QTest::newRow("an external identifier, entity and notation, not used")
            << QByteArray("<!DOCTYPE DeviceInfo SYSTEM \"devices.dtd\" [ <!NOTATION png SYSTEM \"image/png\">\n"
                          "<!ENTITY logo SYSTEM \"logo.png\" NDATA png> <!ENTITY % local \"INCLUDE\"> ]>\n")
            << QByteArray() << QByteArray() << QByteArray("Cam 3") << kDevices;
        QTest::newRow("an instruction holding ']', '>', ']>' and a quote")
            << QByteArray("<!DOCTYPE DeviceInfo [ <?editor list[1] > it's ]> done ?> <!ELEMENT Device EMPTY> ]>\n")
            << QByteArray() << QByteArray() << QByteArray("Cam 3") << kDevices;
        QTest::newRow("a comment holding ']>' and a quote, a default holding ']'")
            << QByteArray("<!DOCTYPE DeviceInfo [ <!-- the editor's ]> mark --> <!ATTLIST Device Note CDATA \"a ] > b\"> ]>\n")
            << QByteArray() << QByteArray() << QByteArray("Cam 3") << kDevices;
    }

    // Five starts, each renaming the root group: the list reads whole every
    // time (nothing told, no copy kept), the names as the entities make
    // them, and the document type stays in the file as it stood.
    void documentTypeReadsWhole()
    {
        QFETCH(QByteArray, doctype);
        QFETCH(QByteArray, third);
        QFETCH(QByteArray, extra);
        QFETCH(QByteArray, thirdRead);
        QFETCH(int, devices);
        QVERIFY(WriteBytes(DataXml(), List(doctype, third, extra)));
        for (int start = 1; start <= 5; ++start) {
            Start();
            QVERIFY2(m_dm->UnreadableFiles().isEmpty(), qPrintable(QString::number(start)));
            QVERIFY(!m_dm->GetDeviceStore()->IsReadInPart());
            QCOMPARE(m_dm->DeviceCount(), devices);
            const DEVICE_INFO *read = m_dm->GetDevice(3);
            QVERIFY(read);
            QCOMPARE(QByteArray(read->DevName), thirdRead);
            Rename("Round " + QByteArray::number(start));
        }
        delete m_dm;
        m_dm = nullptr;
        QCOMPARE(FilesBeside(DataXml(), QStringLiteral(".bad-*")), QStringList());
        const QByteArray saved = ReadBytes(DataXml());
        QVERIFY2(saved.contains(doctype.trimmed()), saved.constData());
        QVERIFY(saved.contains("OrgName=\"Round 5\""));
        QCOMPARE(DevicesIn(saved), devices);
    }

    void paddedListKeepsItsDevices_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kept"); // devices whole before the padding
        QTest::addColumn<bool>("cut"); // the padding replaced part of the list
        const QByteArray list = List();
        QTest::newRow("512 NULs after the list") << list + QByteArray(512, '\0') << kDevices << false;
        QTest::newRow("0x1A CR LF after the list") << list + "\x1A\r\n" << kDevices << false;
        QTest::newRow("0x1A, NULs and line ends after the list")
            << list + "\x1A" + QByteArray(64, '\0') + "\n" + QByteArray(64, '\0') << kDevices << false;
        const int lastDevice = list.indexOf("<Device ID=\"20\"") + 40;
        QTest::newRow("the tail from the last device on replaced by NULs")
            << list.left(lastDevice) + QByteArray(list.size() - lastDevice, '\0') << kDevices - 1 << true;
        const int groups = list.indexOf("<Org ID=\"1\"") + 10;
        QTest::newRow("the tail from the groups on replaced by NULs")
            << list.left(groups) + QByteArray(list.size() - groups, '\0') << kDevices << true;
        QTest::newRow("a cut list, NULs after it")
            << list.left(lastDevice) + QByteArray(4096, '\0') << kDevices - 1 << true;
    }

    // A renaming start: every device whole before the padding is there and in
    // the file with the rename; the list is kept beside it, byte for byte,
    // and told only where the padding replaced a part of it. The next start
    // reads the file whole.
    void paddedListKeepsItsDevices()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, kept);
        QFETCH(bool, cut);
        QVERIFY(WriteBytes(DataXml(), text));
        Start();
        QCOMPARE(m_dm->UnreadableFiles(), cut ? QStringList{DataXml()} : QStringList());
        QCOMPARE(m_dm->DeviceCount(), kept);
        Rename("Renamed");
        const QStringList aside = FilesBeside(DataXml(), QStringLiteral(".bad-*"));
        QCOMPARE(aside.size(), cut ? 1 : 0);
        if (cut)
            QCOMPARE(ReadBytes(aside.first()), text);
        const QByteArray saved = ReadBytes(DataXml());
        QCOMPARE(DevicesIn(saved), kept);
        QVERIFY(saved.contains("OrgName=\"Renamed\""));
        QVERIFY(!saved.contains('\0'));

        Start();
        QVERIFY(m_dm->UnreadableFiles().isEmpty());
        QVERIFY(!m_dm->GetDeviceStore()->IsReadInPart());
        QCOMPARE(m_dm->DeviceCount(), kept);
        GroupEntry root;
        QCOMPARE(m_dm->GetGroup(0, &root), 0);
        QCOMPARE(QByteArray(root.Name), QByteArray("Renamed"));
    }
};

QTEST_GUILESS_MAIN(tst_ValidLists)
#include "tst_validlists.moc"
