// The pane library's language table, colour parser and skin readers.
#include <QtTest>

#include "languagetable.h"
#include "pictureicon.h"
#include "skinfixture.h"
#include "skinsettings.h"

// There is no shared skin. Tests that need one build it locally and release the settings at the
// end, so the next test reads its own.
class TestSkinReaders : public QObject
{
    Q_OBJECT
private slots:
    void languageLookup_data();
    void languageLookup();
    void languageFile();
    void libraryLanguageFirstFileWins();
    void colourParser_data();
    void colourParser();
    void skinSettingsFromFile();
    void skinSettingsWithoutFiles();
    void buttonStyleAndPaths();
    void pictureIcon();
};

void TestSkinReaders::languageLookup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "[String]\nStop=Halt" << "Stop" << "Halt";
    QTest::newRow("crlf") << "[String]\r\nStop=Halt\r\nGo=Los\r\n" << "Go" << "Los";
    // The line is split at its first equals sign, so "a=b=c" gives the key "a" and the text "b=c".
    QTest::newRow("second = is part of the text") << "[String]\na=b=c" << "a" << "b=c";
    // Quotes and semicolons have no meaning in the value: nothing is unquoted, and no comment is
    // cut off. The line end, here with a carriage return, is not part of it.
    QTest::newRow("'=' and ';' to the line's end") << "[String]\r\na=without '=', a ';'\r\n" << "a" << "without '=', a ';'";
    QTest::newRow("empty value gives key") << "[String]\na=" << "a" << "a";
    QTest::newRow("missing gives key") << "[String]\nb=x" << "a" << "a";
    QTest::newRow("later line wins") << "[String]\na=1\na=2" << "a" << "2";
    // The key exists, but outside [String]. A lookup by bare key does not search other sections
    // and answers with the key.
    QTest::newRow("other section") << "[Info]\na=1" << "a" << "a";
    QTest::newRow("spaced section not found") << " [String] \na=1" << "a" << "a";
    QTest::newRow("brackets anywhere") << "x[Str]ing\na=1" << "a" << "a";
    QTest::newRow("before any section") << "a=1\n[String]" << "a" << "a";
    // Nothing is trimmed around the equals sign. The stored key is "a " with a space, so asking
    // for "a" finds nothing.
    QTest::newRow("spaces belong to key") << "[String]\na =1" << "a" << "a";
    QTest::newRow("spaces belong to value") << "[String]\na= 1 " << "a" << " 1 ";
    QTest::newRow("section switches back") << "[Info]\na=1\n[String]\na=2" << "a" << "2";
    QTest::newRow("no equals ignored") << "[String]\njust text\na=3" << "a" << "3";
    QTest::newRow("dotted key") << "[String]\nPaneGrid.Stop=Stopp" << "PaneGrid.Stop" << "Stopp";
}

void TestSkinReaders::languageLookup()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    CLanguageTable table;
    table.Parse(text);
    QCOMPARE(table.Lookup(key), expected);
    // A lookup leaves an entry behind, so a second one answers the same.
    QCOMPARE(table.Lookup(key), expected);
}

void TestSkinReaders::languageFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Deutsch.ini");
    SkinFixture::writeText(path, QString("[Info]\nName=Deutsch\n[String]\nPaneGrid.Audio=Ton \u00fc\n").toUtf8());
    CLanguageTable table;
    QVERIFY(table.Load(path));
    // Value takes the section and the key as a path, so it can read outside [String], where Lookup
    // does not look.
    QCOMPARE(table.Value("Info/Name"), QString("Deutsch"));
    // The umlaut takes two bytes in the file, so this fails if the file is not read as UTF-8.
    QCOMPARE(table.Lookup("PaneGrid.Audio"), QString("Ton \u00fc"));

    CLanguageTable missing;
    QVERIFY(!missing.Load(dir.filePath("none.ini")));
    // Counted before the lookup below, because a lookup leaves an entry behind.
    QCOMPARE(missing.Count(), 0);
    QCOMPARE(missing.Lookup("PaneGrid.Audio"), QString("PaneGrid.Audio"));
    QVERIFY(!missing.Load(QString()));
}

void TestSkinReaders::libraryLanguageFirstFileWins()
{
    QTemporaryDir dir;
    SkinFixture::writeText(dir.filePath("A.ini"), "[String]\nStop=Halt A\n");
    SkinFixture::writeText(dir.filePath("B.ini"), "[String]\nStop=Halt B\n");

    // The library keeps one table for the whole process. With no file chosen yet, a lookup answers
    // with its key.
    QCOMPARE(LookupText("Stop"), QString("Stop"));
    // An empty name builds an empty table and leaves the next call free.
    SetPaneGridLanguageFile(QString());
    QCOMPARE(LookupText("Stop"), QString("Stop"));
    SetPaneGridLanguageFile(dir.filePath("A.ini"));
    QCOMPARE(LookupText("Stop"), QString("Halt A"));
    // The table is already filled, so this call changes nothing. The texts of the first file also
    // stay in force for the tests that run after this one.
    SetPaneGridLanguageFile(dir.filePath("B.ini"));
    QCOMPARE(LookupText("Stop"), QString("Halt A"));
    QCOMPARE(LookupText("Unknown.Key"), QString("Unknown.Key"));
}

void TestSkinReaders::colourParser_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("expected");
    // The colour each row starts from. A text that cannot be used must leave it unchanged, and its
    // alpha of 200 survives in every row.
    const QColor keep(249, 249, 249, 200);
    QTest::newRow("three parts") << "10:20:30" << QColor(10, 20, 30, 200);
    // With two parts the second serves for blue too: "12:34" becomes 12, 34, 34.
    QTest::newRow("two parts repeat green") << "12:34" << QColor(12, 34, 34, 200);
    QTest::newRow("not a colour") << "abc" << keep;
    QTest::newRow("leading colon") << ":1:2" << keep;
    QTest::newRow("empty") << "" << keep;
    QTest::newRow("word part counts 0") << "1:x:3" << QColor(1, 0, 3, 200);
    QTest::newRow("word red counts 0") << "r:5:6" << QColor(0, 5, 6, 200);
    // Blue is everything after the second colon, here "3:4". That is no number and counts as 0.
    QTest::newRow("fourth part spoils blue") << "1:2:3:4" << QColor(1, 2, 0, 200);
    QTest::newRow("spaces") << "1: 2: 3" << QColor(1, 2, 3, 200);
}

void TestSkinReaders::colourParser()
{
    QFETCH(QString, text);
    QFETCH(QColor, expected);
    // The parser changes its argument in place, so the starting colour doubles as the default.
    QColor colour(249, 249, 249, 200);
    ParseColorText(text, colour);
    QCOMPARE(colour, expected);
}

void TestSkinReaders::skinSettingsFromFile()
{
    SkinFixture skin;
    skin.writeStandardSkin();
    skin.activate();
    CSkinSettings* s = GetSkinSettings();
    // A second call returns the same object, so the files are read once and callers share the
    // settings.
    QCOMPARE(GetSkinSettings(), s);
    QCOMPARE(s->resourcesFolder, QDir(skin.resources()).canonicalPath());
    QCOMPARE(s->iconsFolder, QDir(skin.icons()).canonicalPath());
    QCOMPARE(s->buttonsFolder, QDir(skin.buttons()).canonicalPath());
    QCOMPARE(s->barPlace, 1);
    QCOMPARE(s->barHeight, 31);
    QCOMPARE(s->contentSpace, 5);
    QCOMPARE(s->stopBtnMinWidth, 50);
    QCOMPARE(s->stopBtnMaxWidth, 90);
    QCOMPARE(s->stopBtnHeight, 23);
    QCOMPARE(s->oneScreenBtnWidth, 24);
    QCOMPARE(s->oneScreenBtnHeight, 22);
    // A quoted style keeps its semicolons and commas.
    QCOMPARE(s->liveBarStyle, QString("QFrame{background:#202020; color: rgb(1, 2, 3);}"));
    QCOMPARE(s->flushColor, QColor(10, 20, 30, 255));
    QCOMPARE(s->titleStyle, QString("color:#fff;"));
    QCOMPARE(s->paneStyle, QString("QFrame#CVideoWidget{background:#111;}"));

    // Released settings are read again: a changed file takes effect.
    SkinFixture::writeText(skin.resources() + "/OEMStyle.conf",
                           "[PaneGrid_MonitoBar]\nBarHeight=40\nstyle=a, b\n[PaneGrid_Widget]\nflushColor=abc\n");
    // The file has changed, but the settings in memory still say 31. Only the release below makes
    // the next call read 40.
    QCOMPARE(GetSkinSettings()->barHeight, 31);
    ReleaseSkinSettings();
    // The pointer must be fetched again, since the release ended the object it pointed to.
    s = GetSkinSettings();
    QCOMPARE(s->barHeight, 40);
    // The new file has no place entry, so the value falls back to 0 and the earlier 1 does not
    // linger.
    QCOMPARE(s->barPlace, 0);
    // An unquoted comma splits the value; the text is joined back rather than lost.
    QCOMPARE(s->liveBarStyle, QString("a, b"));
    QCOMPARE(s->flushColor, QColor(249, 249, 249, 255));
    ReleaseSkinSettings();
}

void TestSkinReaders::skinSettingsWithoutFiles()
{
    QTemporaryDir empty;
    // The folder is changed before the settings are released, so the next GetSkinSettings reads
    // from the empty folder.
    SetPaneGridAppDir(empty.path());
    ReleaseSkinSettings();
    CSkinSettings* s = GetSkinSettings();
    QVERIFY(s->resourcesFolder.isEmpty());
    QVERIFY(s->iconsFolder.isEmpty());
    QCOMPARE(s->barHeight, 0);
    QCOMPARE(s->barPlace, 0);
    QVERIFY(s->liveBarStyle.isEmpty());
    QCOMPARE(s->flushColor, QColor(249, 249, 249, 255));
    QCOMPARE(ReadSkinText("PaneGrid_Widget/style", "OEMStyle.conf"), QString());
    ReleaseSkinSettings();
}

void TestSkinReaders::buttonStyleAndPaths()
{
    SkinFixture skin;
    skin.writeStandardSkin();
    skin.activate();
    const QString b = QDir(skin.buttons()).canonicalPath();
    // QString::arg replaces every %1 at once, so one argument fills all four rules.
    const QString expected = QString("QToolButton{background-image:url(%1/pg/PaneGrid_Wnd4_Chk_n.png);}"
                                     "QToolButton:hover{background-image:url(%1/pg/PaneGrid_Wnd4_Chk_h.png);}"
                                     "QToolButton:checked{background-image:url(%1/pg/PaneGrid_Wnd4_Chk_c.png);}"
                                     "QToolButton:disabled{background-image:url(%1/pg/PaneGrid_Wnd4_Chk_d.png);}")
                                 .arg(b);
    QCOMPARE(BuildButtonStyle("PaneGrid_Wnd4_Chk", false, "PicSetting.Conf"), expected);
    // The flag adds one rule that removes the menu arrow and leaves the four picture rules as they
    // are.
    QCOMPARE(BuildButtonStyle("PaneGrid_Wnd4_Chk", true, "PicSetting.Conf"),
             expected + "QToolButton::menu-indicator {image: None;}");
    // A missing section still yields the four rules, over the bare folder.
    QVERIFY(BuildButtonStyle("Nothing", false, "PicSetting.Conf").startsWith("QToolButton{background-image:url(" + b + "/);}"));

    const QString i = QDir(skin.icons()).canonicalPath();
    // An empty key returns the folder itself, without a slash. An unknown key returns the folder
    // with a slash and no file name, so callers can get a path that is not a picture.
    QCOMPARE(GetIconPath(QString()), i);
    QCOMPARE(GetIconPath("ptzrightdown"), i + "/pg/rd.png");
    QCOMPARE(GetIconPath("nothing"), i + "/");
    QCOMPARE(ReadSkinText("PaneGrid_MonitoBar/BarHeight", "OEMStyle.conf"), QString("31"));
    QCOMPARE(ReadSkinText("PaneGrid_MonitoBar/Missing", "OEMStyle.conf"), QString());
    ReleaseSkinSettings();
}

void TestSkinReaders::pictureIcon()
{
    SkinFixture skin;
    skin.writeStandardSkin();
    skin.activate();
    const QString i = QDir(skin.icons()).canonicalPath();
    CPictureIcon icon;
    // The flag chooses how the picture is used: false makes it the button's icon and sets the icon
    // size from it, true puts it into the style sheet as a background.
    icon.SetPicture("stop", false, "IconSetting.Conf");
    QCOMPARE(icon.iconSize(), QSize(16, 14));
    QVERIFY(!icon.icon().isNull());
    QVERIFY(icon.styleSheet().isEmpty());
    icon.SetPicture("audio", true, "IconSetting.Conf");
    QCOMPARE(icon.styleSheet(), "QToolButton{background-image:url(" + i + "/pg/audio.png)}");
    // A missing key gives an empty picture, not an error.
    icon.SetPicture("missing", false, "IconSetting.Conf");
    QCOMPARE(icon.iconSize(), QSize(0, 0));
    QVERIFY(icon.icon().availableSizes().isEmpty());
    ReleaseSkinSettings();
}

QTEST_MAIN(TestSkinReaders)
#include "tst_skinreaders.moc"
