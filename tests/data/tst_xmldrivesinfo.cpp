/*
 * Checks a list of drive paths kept in a small XML file, from reading it to writing it back. Each
 * test builds its own list, and the results are read back through the list's own first/next calls,
 * so a change in walking also shows up in the loading tests. For loading and saving, zero means
 * success, and the negative codes tell a missing path argument, an unusable file and wrong content
 * apart.
 */
#include "data/xmldrivesinfo.h"
#include "storefixture.h"

#include <QtTest>

// Serves as both input and expected output, so its indentation, attribute spacing and final
// newline must match what Save writes byte for byte. The escaped ampersand and the UTF-8 bytes
// make the round trip cover unescaping and escaping too.
static const char kFixture[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n"
    "<DrivesInfo>\n"
    "    <Drive FilePath=\"/media/rec\" />\n"
    "    <Drive FilePath=\"/media/Rec\" />\n"
    "    <Drive FilePath=\"/mnt/b &amp; c/\xc3\xa9t\xc3\xa9\" />\n"
    "</DrivesInfo>\n";

class tst_XmlDrivesInfo : public QObject
{
    Q_OBJECT

private slots:
    void loadSaveIsByteIdentical();
    void freshListSavesEmptyRoot();
    void brokenFiles_data();
    void brokenFiles();
    void repeatedPathLoadsOnce();
    void walkAndEdits();

private:
    // The position is kept in the list, not in the path passed: GetFirstPath starts over, and any
    // non-zero result ends the loop.
    static QStringList walk(CXmlDrivesInfo &list)
    {
        QStringList out;
        QString path;
        for (int r = list.GetFirstPath(path); r == 0; r = list.GetNextPath(path))
            out << path;
        return out;
    }
    StoreFixture m_fx;
};

void tst_XmlDrivesInfo::loadSaveIsByteIdentical()
{
    CXmlDrivesInfo list;
    QCOMPARE(list.Load(StoreFixture::bytes(m_fx.write(kFixture, "drives.xml")).constData()), 0);
    // Paths that differ only in letter case are two entries.
    QCOMPARE(walk(list), QStringList({"/media/rec", "/media/Rec", QString::fromUtf8("/mnt/b & c/\xc3\xa9t\xc3\xa9")}));
    const QString out = m_fx.fresh("drives.xml");
    QCOMPARE(list.Save(StoreFixture::bytes(out).constData()), 0);
    QCOMPARE(StoreFixture::read(out), QByteArray(kFixture));
}

void tst_XmlDrivesInfo::freshListSavesEmptyRoot()
{
    CXmlDrivesInfo list;
    const QString out = m_fx.fresh("drives.xml");
    QCOMPARE(list.Save(StoreFixture::bytes(out).constData()), 0);
    QCOMPARE(StoreFixture::read(out), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n<DrivesInfo />\n"));
    QCOMPARE(list.Save(nullptr), -101);
    QCOMPARE(list.Save(""), -101);
    QCOMPARE(list.Save(StoreFixture::bytes((m_fx.fresh("x") + "/no/such.xml")).constData()), -102);
}

// The rows show how far loading gets before it stops. A file that cannot be opened or parsed gives
// -102 and leaves the old list alone; a wrong root gives -201 with the list already emptied; a bad
// entry gives -202, keeps /a read before it and never reaches /c.
void tst_XmlDrivesInfo::brokenFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("paths"); // the list afterwards; it held "/old" before
    const QStringList old{"/old"};
    QTest::newRow("missing") << QByteArray("<missing>") << -102 << old;
    QTest::newRow("folder") << QByteArray("<folder>") << -102 << old;
    QTest::newRow("empty") << QByteArray() << -102 << old;
    QTest::newRow("not well-formed") << QByteArray("<DrivesInfo><Drive FilePath=\"/a\">") << -102 << old;
    QTest::newRow("wrong root") << QByteArray("<Drives><Drive FilePath=\"/a\" /></Drives>") << -201 << QStringList();
    QTest::newRow("Drive without FilePath keeps those before")
        << QByteArray("<DrivesInfo><Drive FilePath=\"/a\" /><Drive Path=\"/b\" /><Drive FilePath=\"/c\" /></DrivesInfo>")
        << -202 << QStringList{"/a"};
}

void tst_XmlDrivesInfo::brokenFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QStringList, paths);
    CXmlDrivesInfo list;
    list.AddPath("/old");
    QCOMPARE(list.Load(StoreFixture::bytes(BrokenFile(m_fx, content, "drives.xml")).constData()), result);
    QCOMPARE(walk(list), paths);
    QCOMPARE(list.Load(nullptr), -101);
}

void tst_XmlDrivesInfo::repeatedPathLoadsOnce()
{
    CXmlDrivesInfo list;
    const QByteArray text = "<DrivesInfo><Drive FilePath=\"/a\" /><Drive FilePath=\"/a\" /></DrivesInfo>";
    // A repeat inside a file is dropped without an error, so Load still returns 0, whereas AddPath
    // reports a repeat by returning false.
    QCOMPARE(list.Load(StoreFixture::bytes(m_fx.write(text, "drives.xml")).constData()), 0);
    QCOMPARE(walk(list), QStringList{"/a"});
    QVERIFY(!list.AddPath("/a"));
    QVERIFY(list.AddPath("/A"));
}

void tst_XmlDrivesInfo::walkAndEdits()
{
    CXmlDrivesInfo list;
    QString path = "untouched";
    // An empty list gives -1 and leaves the caller's string as it was.
    QCOMPARE(list.GetFirstPath(path), -1);
    QCOMPARE(path, QString("untouched"));
    for (const char *p : {"/a", "/b", "/c"})
        QVERIFY(list.AddPath(p));
    QVERIFY(list.ContainsPath("/b"));
    QVERIFY(!list.ContainsPath("/B"));

    // Removing the path just walked goes on with the one after it.
    QCOMPARE(list.GetFirstPath(path), 0);
    QCOMPARE(list.GetNextPath(path), 0);
    QCOMPARE(path, QString("/b"));
    list.RemovePath("/b");
    QCOMPARE(list.GetNextPath(path), 0);
    QCOMPARE(path, QString("/c"));
    // After the last entry: -1, and again -1.
    QCOMPARE(list.GetNextPath(path), -1);
    QCOMPARE(list.GetNextPath(path), -1);
    // Removing a path that is not listed changes nothing, so the two left after /b went are still
    // there.
    list.RemovePath("/zzz");
    QCOMPARE(list.Count(), 2);
    QCOMPARE(walk(list), QStringList({"/a", "/c"}));
}

QTEST_GUILESS_MAIN(tst_XmlDrivesInfo)
#include "tst_xmldrivesinfo.moc"
