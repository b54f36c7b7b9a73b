/*
 * Checks a user record with its list of devices as it travels between memory and an XML file.
 * Fixed texts are written to disk, loaded into a fresh record and compared, then saved elsewhere
 * and compared byte for byte. Loading stops at the first problem, and the tests pin down which
 * fields and devices have changed by then as well as the code returned. The device list is also
 * tested without files, including a walk whose position must survive deletions.
 */
#include "data/xmluserinfo.h"

#include "storefixture.h"

#include <QtTest>

#include <sys/stat.h>

// The two lines that Save puts at the top; tests set them before their own element to build inputs
// and expected output.
static const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n";

// A userinfo.xml as the store writes it: escaped and non-ASCII texts, two
// device entries, one of them with an id above the signed range.
static const char kFixture[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n"
    "<Userinfo UserName=\"J\xc3\xbcrgen &amp; Co\" PicturePath=\"/pics/j.png\" UserPhone=\"+49 30 1234\" "
    "UserPassword=\"CBEEECD000105EA6\" UserID=\"4\" UserType=\"0\" UserPower=\"-1\">\n"
    "    <UserDevice DeviceName=\"Gate\" DeviceIP=\"127.0.0.3\" DeviceType=\"1\" DevicePort=\"8000\" ID=\"3\" />\n"
    "    <UserDevice DeviceName=\"&lt;Yard&gt;\" DeviceIP=\"127.0.0.4\" DeviceType=\"2\" DevicePort=\"9000\" ID=\"4294967295\" />\n"
    "</Userinfo>\n";

class tst_XmlUserInfo : public QObject
{
    Q_OBJECT

private slots:
    void freshRecordSavesMinimalOwnerOnlyFile();
    void loadSaveIsByteIdentical();
    void brokenFiles_data();
    void brokenFiles();
    void numbersFollowAtoi();
    void textsStayInTheirFields();
    void deviceList();
    void deleteDuringWalk();
    void copyAndClone();
    void failedSaveKeepsTarget();

private:
    StoreFixture m_fx;
};

// The texts go through SetText, which cuts them to the size of the field. DeviceType is fixed at 1
// because the tests using this helper do not look at it.
static UserDeviceEntry Entry(const char *name, const char *ip, int port, int id)
{
    UserDeviceEntry e;
    CXmlUserInfo::SetText(e.DeviceName, name);
    CXmlUserInfo::SetText(e.DeviceIP, ip);
    e.DevicePort = port;
    e.DeviceType = 1;
    e.ID = id;
    return e;
}

void tst_XmlUserInfo::freshRecordSavesMinimalOwnerOnlyFile()
{
    CXmlUserInfo record;
    const QString path = m_fx.fresh("userinfo.xml");
    QCOMPARE(record.Save(nullptr), -101);
    QCOMPARE(record.Save(""), -101);
    QCOMPARE(record.Save(path.toUtf8().constData()), 0);
    QCOMPARE(StoreFixture::read(path),
             QByteArray(kDecl) + "<Userinfo UserName=\"\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"\" UserID=\"0\" "
                                 "UserType=\"0\" UserPower=\"0\" />\n");
    // The file holds the enciphered password: a new one is the owner's alone.
    struct stat st;
    QCOMPARE(::stat(path.toUtf8().constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
}

void tst_XmlUserInfo::loadSaveIsByteIdentical()
{
    const QString path = m_fx.write(kFixture, "userinfo.xml");
    CXmlUserInfo record;
    QCOMPARE(record.Load(path.toUtf8().constData()), 0);
    QCOMPARE(record.UserID, 4);
    QCOMPARE(QString::fromUtf8(record.UserName), QString::fromUtf8("J\xc3\xbcrgen & Co"));
    QCOMPARE(QByteArray(record.UserPassword), QByteArray("CBEEECD000105EA6"));
    QCOMPARE(QByteArray(record.UserPhone), QByteArray("+49 30 1234"));
    QCOMPARE(record.UserPower, -1);
    QCOMPARE(int(record.Devices().size()), 2);
    QCOMPARE(QByteArray(record.Devices()[1].DeviceName), QByteArray("<Yard>"));
    // The id 4294967295 does not fit a signed int and is held as -1, yet Save must write it as
    // 4294967295 again. UserPower is the opposite case: its -1 is written as -1, so the two
    // numbers cannot share one way of formatting.
    QCOMPARE(record.Devices()[1].ID, -1);

    const QString out = m_fx.fresh("userinfo.xml");
    QCOMPARE(record.Save(out.toUtf8().constData()), 0);
    QCOMPARE(StoreFixture::read(out), QByteArray(kFixture));

    // Loading again replaces the device list instead of adding to it.
    QCOMPARE(record.Load(path.toUtf8().constData()), 0);
    QCOMPARE(int(record.Devices().size()), 2);
}

// The expected values trace the order in which Load works. A file that cannot be parsed changes
// nothing; once it is parsed the device list is emptied, even if the root is then refused. A
// missing text gives -402 and a missing number -401.
void tst_XmlUserInfo::brokenFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("userId");
    QTest::addColumn<int>("userType");
    QTest::addColumn<int>("userPower");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("devices");

    // The record holds id 9, type 1, rights 7, "before" and one device when
    // each file is loaded.
    const QByteArray d(kDecl);
    QTest::newRow("missing") << QByteArray("<missing>") << -102 << 9 << 1 << 7 << QByteArray("before") << 1;
    QTest::newRow("folder") << QByteArray("<folder>") << -102 << 9 << 1 << 7 << QByteArray("before") << 1;
    QTest::newRow("empty") << QByteArray() << -102 << 9 << 1 << 7 << QByteArray("before") << 1;
    QTest::newRow("not well-formed") << d + "<Userinfo UserName=\"x\"" << -102 << 9 << 1 << 7 << QByteArray("before") << 1;
    QTest::newRow("wrong root") << d + "<Users />" << -201 << 9 << 1 << 7 << QByteArray("before") << 0;
    // UserID is 5 in the file but stays 9: the missing text is noticed before any number is
    // stored.
    QTest::newRow("no UserPhone stores nothing")
        << d + "<Userinfo UserName=\"a\" PicturePath=\"\" UserPassword=\"\" UserID=\"5\" UserType=\"0\" UserPower=\"3\" />"
        << -402 << 9 << 1 << 7 << QByteArray("before") << 0;
    // Numbers are stored one by one, so id 5 and type 0 are already in place when UserPower is
    // found missing, while the name is still the old one because texts are copied later.
    QTest::newRow("no UserPower keeps id and type")
        << d + "<Userinfo UserName=\"a\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"\" UserID=\"5\" UserType=\"0\" />"
        << -401 << 5 << 0 << 7 << QByteArray("before") << 0;
    // The user's own fields are complete and stay loaded; the first device was added before the
    // second one failed, which leaves one in the list.
    QTest::newRow("device without DeviceIP keeps the one before")
        << d + "<Userinfo UserName=\"a\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"\" UserID=\"5\" UserType=\"0\" UserPower=\"3\">"
               "<UserDevice DeviceName=\"n\" DeviceIP=\"127.0.0.1\" DeviceType=\"1\" DevicePort=\"1\" ID=\"1\" />"
               "<UserDevice DeviceName=\"n\" DeviceType=\"1\" DevicePort=\"1\" ID=\"2\" /></Userinfo>"
        << -402 << 5 << 0 << 3 << QByteArray("a") << 1;
    QTest::newRow("device without ID")
        << d + "<Userinfo UserName=\"a\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"\" UserID=\"5\" UserType=\"0\" UserPower=\"3\">"
               "<UserDevice DeviceName=\"n\" DeviceIP=\"127.0.0.1\" DeviceType=\"1\" DevicePort=\"1\" /></Userinfo>"
        << -401 << 5 << 0 << 3 << QByteArray("a") << 0;
}

void tst_XmlUserInfo::brokenFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    const QString path = BrokenFile(m_fx, content, "userinfo.xml");

    CXmlUserInfo record;
    // These starting values differ from those in the files, so an untouched field can be told from
    // a loaded one.
    record.UserID = 9;
    record.UserType = 1;
    record.UserPower = 7;
    CXmlUserInfo::SetText(record.UserName, "before");
    QCOMPARE(record.AddDevice(Entry("cam", "127.0.0.9", 8000, 9)), 0);

    QCOMPARE(record.Load(path.toUtf8().constData()), code);
    QTEST(record.UserID, "userId");
    QTEST(record.UserType, "userType");
    QTEST(record.UserPower, "userPower");
    QTEST(QByteArray(record.UserName), "name");
    QTEST(int(record.Devices().size()), "devices");
    QCOMPARE(record.Load(nullptr), -101);
}

// Leading blanks are skipped and reading stops at the first character that is not a digit, so
// 30abc gives 30, a blank followed by -1x gives -1 and abc gives 0. Load still returns 0 for such
// values, unlike for a missing number.
void tst_XmlUserInfo::numbersFollowAtoi()
{
    const QString path = m_fx.write(QByteArray(kDecl)
                                        + "<Userinfo UserName=\"a\" PicturePath=\"\" UserPhone=\"\" UserPassword=\"\" "
                                          "UserID=\"30abc\" UserType=\" -1x\" UserPower=\"abc\" />",
                                    "userinfo.xml");
    CXmlUserInfo record;
    QCOMPARE(record.Load(path.toUtf8().constData()), 0);
    QCOMPARE(record.UserID, 30);
    QCOMPARE(record.UserType, -1);
    QCOMPARE(record.UserPower, 0);
}

void tst_XmlUserInfo::textsStayInTheirFields()
{
    // 200 two-byte characters: longer than every field; each is cut before
    // a character that would not fit whole.
    QByteArray longText;
    for (int i = 0; i < 200; ++i)
        longText += "\xc3\xa4";
    const QString path = m_fx.write(QByteArray(kDecl) + "<Userinfo UserName=\"" + longText + "\" PicturePath=\"" + longText
                                        + "\" UserPhone=\"x" + longText + "\" UserPassword=\"\" UserID=\"1\" UserType=\"0\" "
                                          "UserPower=\"0\"><UserDevice DeviceName=\"" + longText + "\" DeviceIP=\"" + longText
                                        + "\" DeviceType=\"1\" DevicePort=\"1\" ID=\"1\" /></Userinfo>",
                                    "userinfo.xml");
    CXmlUserInfo record;
    QCOMPARE(record.Load(path.toUtf8().constData()), 0);
    // 254 bytes are 127 whole characters; one more would need 256, which the field cannot hold
    // with its terminator.
    QCOMPARE(qstrlen(record.UserName), 254u);
    QCOMPARE(qstrlen(record.UserPhone), 127u); // "x" and 63 whole characters
    QCOMPARE(qstrlen(record.Devices()[0].DeviceIP), 254u);
    QVERIFY(!QString::fromUtf8(record.UserPhone).contains(QChar::ReplacementCharacter));

    // A caller's text is cut the same way.
    CXmlUserInfo::SetText(record.UserPhone, longText.constData());
    // Without the leading x, 63 characters take 126 bytes, and the 127th byte is left unused
    // rather than filled with half of the next character.
    QCOMPARE(qstrlen(record.UserPhone), 126u);
}

void tst_XmlUserInfo::deviceList()
{
    CXmlUserInfo record;
    UserDeviceEntry out;
    QCOMPARE(record.GetFirstDevice(out), -1);
    QCOMPARE(record.AddDevice(Entry("a", "127.0.0.1", 8000, 1)), 0);
    QCOMPARE(record.AddDevice(Entry("b", "127.0.0.1", 9000, 2)), -1); // same address
    QCOMPARE(record.AddDevice(Entry("b", "127.0.0.2", 9000, 2)), 0);
    QCOMPARE(record.AddDevice(Entry("c", "127.0.0.3", 8000, 3)), 0);
    QVERIFY(record.HasDeviceIP("127.0.0.2"));
    QVERIFY(!record.HasDeviceIP("127.0.0"));

    QCOMPARE(record.UpdateDevice(Entry("B2", "127.0.0.2", 9001, 2)), 0);
    QCOMPARE(record.UpdateDevice(Entry("x", "127.0.0.99", 1, 9)), -1);
    QCOMPARE(QByteArray(record.Devices()[1].DeviceName), QByteArray("B2"));

    record.DeleteDeviceByAddress("127.0.0.2:9000"); // the port no longer matches
    QCOMPARE(int(record.Devices().size()), 3);
    record.DeleteDeviceByAddress("127.0.0.2:9001");
    QCOMPARE(int(record.Devices().size()), 2);
    // The argument is the device ID, not an index: the list holds ids 1 and 3 here, and removing
    // id 1 leaves c.
    record.DeleteDevice(1);
    QCOMPARE(record.GetFirstDevice(out), 0);
    QCOMPARE(QByteArray(out.DeviceName), QByteArray("c"));
    QCOMPARE(record.GetNextDevice(out), -1);
    QCOMPARE(record.GetNextDevice(out), -1);
    QCOMPARE(record.ClearDevices(), 0);
    QCOMPARE(record.GetNextDevice(out), -1);
}

void tst_XmlUserInfo::deleteDuringWalk()
{
    CXmlUserInfo record;
    for (int i = 1; i <= 4; ++i)
        record.AddDevice(Entry("d", QByteArray("127.0.0.").append(QByteArray::number(i)).constData(), 8000, i));
    // Dropping each entry as it is returned still visits every one.
    QList<int> seen;
    UserDeviceEntry out;
    for (int r = record.GetFirstDevice(out); r == 0; r = record.GetNextDevice(out)) {
        seen << out.ID;
        // Ids 1 and 3 are removed while the walk stands on them. In an indexed list the next entry
        // moves into the freed place, so a position that did not follow would skip 2 and 4.
        if (out.ID % 2)
            record.DeleteDevice(out.ID);
    }
    QCOMPARE(seen, (QList<int>{1, 2, 3, 4}));
    QCOMPARE(int(record.Devices().size()), 2);
}

void tst_XmlUserInfo::copyAndClone()
{
    const QString path = m_fx.write(kFixture, "userinfo.xml");
    CXmlUserInfo record;
    QCOMPARE(record.Load(path.toUtf8().constData()), 0);
    QCOMPARE(record.CopyFrom(nullptr), -1);
    QCOMPARE(record.UserID, 4);
    // Copying a record onto itself must not clear the devices before reading them.
    QCOMPARE(record.CopyFrom(&record), 0);
    QCOMPARE(int(record.Devices().size()), 2);

    // The caller owns the clone, hence the unique_ptr. Its device list and texts are separate, so
    // the edits below must not reach the original.
    std::unique_ptr<CXmlUserInfo> clone(record.Clone());
    clone->DeleteDevice(3);
    CXmlUserInfo::SetText(clone->UserName, "other");
    QCOMPARE(int(record.Devices().size()), 2);
    QCOMPARE(QString::fromUtf8(record.UserName), QString::fromUtf8("J\xc3\xbcrgen & Co"));

    CXmlUserInfo copy;
    QCOMPARE(copy.CopyFrom(record), 0);
    const QString out = m_fx.fresh("userinfo.xml");
    // Comparing the saved bytes checks the copied user fields and the devices, with their order,
    // in one step.
    QCOMPARE(copy.Save(out.toUtf8().constData()), 0);
    QCOMPARE(StoreFixture::read(out), QByteArray(kFixture));
}

void tst_XmlUserInfo::failedSaveKeepsTarget()
{
    const QString path = BrokenFile(m_fx, "<folder>", "userinfo.xml");
    CXmlUserInfo record;
    QCOMPARE(record.Save(path.toUtf8().constData()), -102);
    QVERIFY(QFileInfo(path).isDir());
    // The parent folder must hold the target alone: a temporary file left behind by the failed
    // save would show up here.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"userinfo.xml"});
}

QTEST_GUILESS_MAIN(tst_XmlUserInfo)
#include "tst_xmluserinfo.moc"
