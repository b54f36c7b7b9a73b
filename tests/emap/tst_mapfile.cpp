/*
 * Tests how the map file is located, loaded, saved and set aside. A typical test loads a path into
 * a TiXmlDocument through CMapFile, reaches the three sections with FindMapSections, saves the
 * document and compares the bytes on disk. Load must leave a usable document even when the file
 * cannot be read, and it is Save that moves an unreadable file out of the way. cleanup() deletes
 * the maps folder after each test function and data row, so the next one starts without a map
 * file.
 */
#include "data/storedfile.h"
#include "emap/mapfile.h"
#include "emapfixture.h"
#include "storemark.h"

#include <QtTest>

#include <tinyxml.h>

// These are the exact bytes TiXmlPrinter gives for the empty map: four spaces of indent and a
// space before "/>". A change in either the structure or the print format breaks the comparisons.
static const QByteArray kSkeleton = "<EMAPDATA>\n    <GlobalID id=\"10000\" />\n    <IMGINFO />\n    <MAPINFO />\n</EMAPDATA>\n";
// The skeleton as the program writes it: its store mark, then the root
// element with no declaration.
static const QByteArray kWrittenSkeleton = QByteArray(platform::kXmlStoreMark) + "\n" + kSkeleton;

class tst_MapFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_fx.setUp()); }
    void cleanupTestCase() { m_fx.tearDown(); }
    // QtTest calls this after each data row too. Without it a file or a .bad- copy from one row
    // would change the folder listings of the next.
    void cleanup() { QDir(m_fx.mapsFolder()).removeRecursively(); }

    void pathFollowsTheUserFolder();
    void unloadableGivesSkeletonAndWritesNothing_data();
    void unloadableGivesSkeletonAndWritesNothing();
    void anotherRootNameLoads();
    void writtenFileSavesBackByteForByte();
    void nonAsciiNameSurvivesAsUtf8();
    void firstSaveOverUnreadableFileSetsItAside_data();
    void firstSaveOverUnreadableFileSetsItAside();
    void newFileIsCreatedWithTheFolder();
    void pictureNameKeepsOnlyItsLastComponent_data();
    void pictureNameKeepsOnlyItsLastComponent();

private:
    static QByteArray printed(const TiXmlDocument &doc)
    {
        TiXmlPrinter printer;
        doc.Accept(&printer);
        return QByteArray(printer.CStr());
    }
    QString mapFile() const { return m_fx.mapsFolder() + "/map.info"; }

    EmapFixture m_fx;
};

void tst_MapFile::pathFollowsTheUserFolder()
{
    QCOMPARE(MapFilePath(), m_fx.userFolder() + "/maps/map.info");
    QCOMPARE(MapFolder(), m_fx.mapsFolder());
    QCOMPARE(MapFilePath("/u/x"), QString("/u/x/maps/map.info"));
}

void tst_MapFile::unloadableGivesSkeletonAndWritesNothing_data()
{
    QTest::addColumn<QString>("setup"); // "none", "file" or "folder"
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("state");
    QTest::newRow("no maps folder") << "none" << QByteArray() << int(MapFileState::Missing);
    // Missing means that nothing exists at the path; a file of zero bytes is already Unreadable.
    QTest::newRow("empty file") << "file" << QByteArray() << int(MapFileState::Unreadable);
    QTest::newRow("malformed") << "file" << QByteArray("<EMAPDATA><IMGINFO>") << int(MapFileState::Unreadable);
    QTest::newRow("garbage") << "file" << QByteArray("\x01\x02 not xml") << int(MapFileState::Unreadable);
    QTest::newRow("declaration only") << "file" << QByteArray("<?xml version=\"1.0\" ?>\n") << int(MapFileState::Unreadable);
    QTest::newRow("folder named map.info") << "folder" << QByteArray() << int(MapFileState::Unreadable);
}

void tst_MapFile::unloadableGivesSkeletonAndWritesNothing()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, bytes);
    QFETCH(int, state);
    if (setup == "file")
        EmapFixture::writeFile(mapFile(), bytes);
    else if (setup == "folder")
        QVERIFY(QDir().mkpath(mapFile()));
    // Taken before the load, so that any file Load adds, renames or removes shows up in the second
    // listing.
    const QStringList before = QDir(m_fx.mapsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    TiXmlDocument doc;
    doc.Parse("<OLD><x/></OLD>"); // whatever the document held goes
    CMapFile file(MapFilePath());
    QCOMPARE(int(file.Load(&doc)), state);
    // After a failed load the document is the skeleton and not empty, so callers can go on to add
    // pictures and maps. The OLD root must be gone as well.
    QCOMPARE(printed(doc), kSkeleton);
    const MapSections s = FindMapSections(&doc);
    QVERIFY(s.globalId && s.images && s.maps);

    // The listing of a folder that does not exist is empty, just like that of a new empty folder,
    // so this case needs its own existence check.
    if (setup == "none")
        QVERIFY(!QFileInfo::exists(m_fx.mapsFolder()));
    else
        QCOMPARE(QDir(m_fx.mapsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    if (setup == "file")
        QCOMPARE(EmapFixture::readFile(mapFile()), bytes);
}

// The sections count, not the name of the root. An id of 10003 shows that the file's content was
// kept, since the skeleton would give 10000.
void tst_MapFile::anotherRootNameLoads()
{
    EmapFixture::writeFile(mapFile(), "<MAPS><GlobalID id=\"10003\" /><IMGINFO><IMG id=\"10003\" name=\"a\" /></IMGINFO>"
                                      "<MAPINFO><SCENE id=\"10003\" /></MAPINFO></MAPS>");
    TiXmlDocument doc;
    CMapFile file(mapFile());
    QCOMPARE(file.Load(&doc), MapFileState::Loaded);
    const MapSections s = FindMapSections(&doc);
    QVERIFY(s.globalId && s.images && s.maps);
    QCOMPARE(QByteArray(s.globalId->Attribute("id")), QByteArray("10003"));
    QVERIFY(s.maps->FirstChildElement("SCENE"));
}

void tst_MapFile::writtenFileSavesBackByteForByte()
{
    TiXmlDocument doc;
    CMapFile file(mapFile());
    file.Load(&doc);
    MapSections s = FindMapSections(&doc);
    auto *img = new TiXmlElement("IMG");
    img->SetAttribute("id", 10001);
    // The ampersand and the quotes have to be escaped on writing and restored on reading, and the
    // empty desc has to stay present.
    img->SetAttribute("name", "Floor & \"hall\"");
    img->SetAttribute("image", "floor.png");
    img->SetAttribute("desc", "");
    img->SetAttribute("parentid", 0);
    // LinkEndChild hands the element to its new parent, so nothing here deletes img, dev or scene.
    s.images->LinkEndChild(img);
    s.globalId->SetAttribute("id", 10001);
    auto *scene = new TiXmlElement("SCENE");
    scene->SetAttribute("id", 10001);
    auto *dev = new TiXmlElement("IDEV");
    for (const char *a : {"id", "channel", "channelType", "posx", "posy"})
        dev->SetAttribute(a, 1);
    scene->LinkEndChild(dev);
    s.maps->LinkEndChild(scene);
    QVERIFY(file.Save(doc));

    const QByteArray written = EmapFixture::readFile(mapFile());
    QVERIFY(written.startsWith(QByteArray(platform::kXmlStoreMark) + "\n<EMAPDATA>")); // no declaration
    QVERIFY(file.TakeSetAsidePath().isEmpty());

    TiXmlDocument again;
    // A fresh object and document make sure that the second save works from the file alone. If
    // Load kept the store mark as content, the mark would be doubled and the bytes would differ.
    CMapFile reread(mapFile());
    QCOMPARE(reread.Load(&again), MapFileState::Loaded);
    QVERIFY(reread.Save(again));
    QCOMPARE(EmapFixture::readFile(mapFile()), written);
}

void tst_MapFile::nonAsciiNameSurvivesAsUtf8()
{
    const QString name = QString::fromUtf8("Étage 二楼 – Süd");
    TiXmlDocument doc;
    CMapFile file(mapFile());
    file.Load(&doc);
    auto *img = new TiXmlElement("IMG");
    img->SetAttribute("id", 10001);
    img->SetAttribute("name", name.toUtf8().constData());
    FindMapSections(&doc).images->LinkEndChild(img);
    QVERIFY(file.Save(doc));
    // The characters must be in the file as plain UTF-8 bytes and not as character references.
    QVERIFY(EmapFixture::readFile(mapFile()).contains(name.toUtf8()));

    TiXmlDocument again;
    QCOMPARE(CMapFile(mapFile()).Load(&again), MapFileState::Loaded);
    const TiXmlElement *read = FindMapSections(&again).images->FirstChildElement("IMG");
    QVERIFY(read);
    QCOMPARE(QString::fromUtf8(read->Attribute("name")), name);
}

void tst_MapFile::firstSaveOverUnreadableFileSetsItAside_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("malformed") << false << QByteArray("<EMAPDATA><IMGINFO><IMG id=\"10001\" name=\"lost?\"");
    QTest::newRow("empty") << false << QByteArray();
    // Another store's file under this name: no map section, content of its own.
    QTest::newRow("a layout") << false
                              << QByteArray("<preview><monitor ScreenNumber=\"4\" bProj=\"0\" /></preview>");
    // This and the layout above are well-formed XML. They count as unreadable because they have no
    // map section, while the MAPS root in anotherRootNameLoads is accepted because it has them.
    QTest::newRow("a user record") << false << QByteArray("<Userinfo UserName=\"bob\" UserID=\"2\" />");
    QTest::newRow("folder") << true << QByteArray();
    // Read at every start: a file nested this deep must not crash the parser.
    QTest::newRow("nested 100000 deep") << false
                                        << "<EMAPDATA>" + QByteArray("<a>").repeated(100000)
                                               + QByteArray("</a>").repeated(100000) + "</EMAPDATA>";
}

void tst_MapFile::firstSaveOverUnreadableFileSetsItAside()
{
    QFETCH(bool, folder);
    QFETCH(QByteArray, bytes);
    if (folder) {
        QVERIFY(QDir().mkpath(mapFile()));
        // A file inside shows later that the folder was moved whole, not deleted.
        EmapFixture::writeFile(mapFile() + "/inside", "kept");
    } else {
        EmapFixture::writeFile(mapFile(), bytes);
    }

    // The user is told through the one notice of every stored file.
    QStringList told;
    // The call returns the notice set before. It is put back right after the save because the
    // lambda refers to the local list.
    const StoredFileNotice shown = SetStoredFileNotice([&told](const std::string &path, const std::string &aside) {
        told << QString::fromStdString(path) << QString::fromStdString(aside);
    });
    TiXmlDocument doc;
    CMapFile file(mapFile());
    QCOMPARE(file.Load(&doc), MapFileState::Unreadable);
    QVERIFY(file.Save(doc));
    SetStoredFileNotice(shown);
    QCOMPARE(EmapFixture::readFile(mapFile()), kWrittenSkeleton);

    const QString aside = file.TakeSetAsidePath();
    // One pair of entries means the notice ran once, with the same path that TakeSetAsidePath
    // gives out.
    QCOMPARE(told, (QStringList{mapFile(), aside}));
    QVERIFY(aside.startsWith(mapFile() + ".bad-"));
    QVERIFY(file.TakeSetAsidePath().isEmpty()); // told once
    if (folder)
        QCOMPARE(EmapFixture::readFile(aside + "/inside"), QByteArray("kept"));
    else
        QCOMPARE(EmapFixture::readFile(aside), bytes);

    // Later saves write over the program's own file and set nothing more aside.
    QVERIFY(file.Save(doc));
    QCOMPARE(QDir(m_fx.mapsFolder()).entryList(QStringList() << "map.info.bad-*", QDir::AllEntries).size(), 1);
    QVERIFY(file.TakeSetAsidePath().isEmpty());
}

void tst_MapFile::newFileIsCreatedWithTheFolder()
{
    TiXmlDocument doc;
    CMapFile file(mapFile());
    QCOMPARE(file.Load(&doc), MapFileState::Missing);
    QVERIFY(file.Save(doc));
    QCOMPARE(EmapFixture::readFile(mapFile()), kWrittenSkeleton);
    QVERIFY(file.TakeSetAsidePath().isEmpty());
    QCOMPARE(QDir(m_fx.mapsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList() << "map.info");
}

void tst_MapFile::pictureNameKeepsOnlyItsLastComponent_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "floor.png" << "floor.png";
    QTest::newRow("parent") << "../x.png" << "x.png";
    QTest::newRow("full path") << "/etc/passwd" << "passwd";
    // A backslash separates components here just as a slash does: C:\maps\..\y.png becomes y.png.
    QTest::newRow("windows path") << "C:\\maps\\..\\y.png" << "y.png";
    QTest::newRow("mixed") << "a/b\\c.png" << "c.png";
    QTest::newRow("empty") << "" << "";
    // A last component of dot or dot dot names a folder, so it gives an empty name. x/.. ends the
    // same way.
    QTest::newRow("dot") << "." << "";
    QTest::newRow("dot dot") << ".." << "";
    QTest::newRow("trailing dot dot") << "x/.." << "";
    QTest::newRow("trailing slash") << "x/" << "";
}

void tst_MapFile::pictureNameKeepsOnlyItsLastComponent()
{
    QFETCH(QString, image);
    QFETCH(QString, name);
    QCOMPARE(MapPictureFileName(image), name);
    // An empty name must give an empty path; joining it anyway would give the maps folder itself.
    QCOMPARE(MapPicturePath(image), name.isEmpty() ? QString() : m_fx.mapsFolder() + "/" + name);
}

QTEST_MAIN(tst_MapFile)
#include "tst_mapfile.moc"
