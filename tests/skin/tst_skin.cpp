/*
 * Checks how CAppContext turns skin files into colours, margins, icons, style sheets and button
 * settings. A test writes small configuration files and pictures into a fresh temporary folder,
 * then calls Context(), which drops the old singleton so that a new one reads them, and compares
 * the results with exact values. That order matters, because a context keeps what it has parsed.
 * Bad or missing input is covered as closely as good input, since callers rely on the fallback
 * values. The last test leaves the temporary folder aside and loads the skin from the distribution
 * folder.
 */
#include "appcontext.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <QLoggingCategory>
#include <QtTest>

// Stands in for the widget kit's picture button: records what it is given.
struct FakeButton
{
    bool checkable = false;
    QStringList pictures;
    // A marker that no skin file produces, so a test can tell "never called" from "called with an
    // empty or default list". The two sizes work the same way: a default QSize is invalid (-1 by
    // -1), which differs from any size a section sets.
    QStringList fontColors = {QStringLiteral("untouched")};
    QSize minSize, maxSize;
    // StyleButton is handed this type directly, so these method names and signatures have to match
    // what it calls on a button.
    bool isCheckable() const { return checkable; }
    void setPictures(const QStringList &p) { pictures = p; }
    void setFontColors(const QStringList &c) { fontColors = c; }
    void setMinimumSize(const QSize &s) { minSize = s; }
    void setMaximumSize(const QSize &s) { maxSize = s; }
};

// Qt Test runs the private slots as tests, with init() before and cleanup() after each data row,
// so rows share no files and no context. A slot ending in _data supplies the rows for the slot of
// the same name.
class TestSkin : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sideBorders_data();
    void sideBorders();
    void colours_data();
    void colours();
    void oemType_data();
    void oemType();
    void layoutValues();
    void treeIcons();
    void styleButton_data();
    void styleButton();
    void buttonStyleSheet();
    void toolBoxItemStyleSheet();
    void skinValueKeys();
    void missingSkinGivesDefaults();
    void filesParsedOnce();
    void defaultSkinLoads();

private:
    void Write(const QString &relative, const QString &text);
    void Picture(const QString &relative, int w, int h, QColor colour);
    CAppContext *Context();
    // Owns the temporary folder; resetting the pointer deletes the folder and its contents from
    // disk.
    QScopedPointer<QTemporaryDir> m_dir;
    // Absolute picture folders, filled by init() and used as prefixes when building expected
    // paths.
    QString m_buttons, m_icons;
};

// Writes a text file below the temporary folder. Missing parent folders are created, which is how
// User/ comes to exist in the tests that need it. Truncating lets a second call replace the
// earlier text, and the file is closed on return, so the content is on disk before a context reads
// it.
void TestSkin::Write(const QString &relative, const QString &text)
{
    const QString path = m_dir->path() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// Saves a one-colour PNG, so a test can recognise which picture was loaded by looking at its
// pixels, and can choose the dimensions that a style sheet should report.
void TestSkin::Picture(const QString &relative, int w, int h, QColor colour)
{
    const QString path = m_dir->path() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    QVERIFY(img.save(path, "PNG"));
}

// Gives a context that has seen the files as they are now. Call it after writing them, and treat a
// pointer from an earlier call as stale, because the instance behind it has been released.
CAppContext *TestSkin::Context()
{
    CAppContext::ReleaseInstance();
    return CAppContext::GetInstance();
}

void TestSkin::init()
{
    // Silences debug messages of the default logging category, which would otherwise clutter the
    // test output.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath(QStringLiteral("bin"));
    QDir(m_dir->path()).mkpath(QStringLiteral("Resources/buttons"));
    QDir(m_dir->path()).mkpath(QStringLiteral("Resources/icons"));
    // The program folder is bin, while the skin lies beside it in Resources, so the context has to
    // find its files one level up. This must be set before Context() creates the instance.
    CAppContext::SetProgramFolder(m_dir->path() + QStringLiteral("/bin"));
    m_buttons = QDir(m_dir->path() + QStringLiteral("/Resources/buttons")).absolutePath();
    m_icons = QDir(m_dir->path() + QStringLiteral("/Resources/icons")).absolutePath();
}

// The context goes first, so that it does not outlive the folder it was loaded from.
void TestSkin::cleanup()
{
    CAppContext::ReleaseInstance();
    m_dir.reset();
}

// The four flags stand for left, top, right and bottom, but the style text is written as left,
// right, top, bottom. So 1:0:1:0 gives left and right, and 0:1:0:1 gives top and bottom.
void TestSkin::sideBorders_data()
{
    QTest::addColumn<QString>("bolder");
    QTest::addColumn<QString>("side");
    QTest::addColumn<QString>("subSide");
    QTest::newRow("left and right")
        << "sidewidth=2\nsideborder_color=255:0:0\nsideborder=1:0:1:0\n"
        << "border-left:2px solid rgb(255,0,0);border-right:2px solid rgb(255,0,0);" << "";
    // The 5 in subsideborder is a flag, not a width: being non-zero it switches the bottom border
    // on, and the width still comes from sidewidth=1.
    QTest::newRow("all four, fixed order")
        << "sidewidth=1\nsideborder_color=1:2:3\nsideborder=1:1:1:1\nsubsideborder=0:0:0:5\n"
        << "border-left:1px solid rgb(1,2,3);border-right:1px solid rgb(1,2,3);"
           "border-top:1px solid rgb(1,2,3);border-bottom:1px solid rgb(1,2,3);"
        << "border-bottom:1px solid rgb(1,2,3);";
    // Without sideborder_color the borders take the fallback colour 10,10,10.
    QTest::newRow("top and bottom, default colour")
        << "sidewidth=3\nsideborder=0:1:0:1\n"
        << "border-top:3px solid rgb(10,10,10);border-bottom:3px solid rgb(10,10,10);" << "";
    QTest::newRow("none") << "sidewidth=2\nsideborder=0:0:0:0\n" << "" << "";
    // Without colons the value does not split into four flags, so no border is drawn, just as with
    // four zeros.
    QTest::newRow("malformed") << "sidewidth=2\nsideborder=1111\n" << "" << "";
    QTest::newRow("missing section") << "" << "" << "";
}

void TestSkin::sideBorders()
{
    QFETCH(QString, bolder);
    QFETCH(QString, side);
    QFETCH(QString, subSide);
    // The empty row still writes a file, so it tests a missing section rather than a missing file.
    Write(QStringLiteral("Resources/OEMStyle.conf"), bolder.isEmpty() ? QString() : "[BOLDER]\n" + bolder);
    CAppContext *ctx = Context();
    QCOMPARE(ctx->GetSideBorderStyle(0), side);
    QCOMPARE(ctx->GetSideBorderStyle(1), subSide);
    // Index 0 is the side and 1 the sub-side; an index beyond these yields an empty text.
    QCOMPARE(ctx->GetSideBorderStyle(2), QString());
}

void TestSkin::colours_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<QColor>("main");
    QTest::addColumn<QString>("mainStyle");
    QTest::addColumn<QColor>("subSel");
    QTest::newRow("no FONT section") << "" << QColor(10, 10, 10) << "rgb(10,10,10);" << QColor(10, 10, 10);
    QTest::newRow("given") << "[FONT]\nmaincolor=200:201:202\nsubsideitem_selcolor=0:128:255\n"
                           << QColor(200, 201, 202) << "rgb(200,201,202);" << QColor(0, 128, 255);
    // Components are reduced modulo 256 rather than clamped or rejected: 300 - 256 = 44.
    QTest::newRow("wraps at 256") << "[FONT]\nmaincolor=300:0:0\n" << QColor(44, 0, 0) << "rgb(44,0,0);"
                                  << QColor(10, 10, 10);
    // Colour names are not understood. A value without colons counts as absent and gives the
    // fallback colour.
    QTest::newRow("no colon") << "[FONT]\nmaincolor=red\n" << QColor(10, 10, 10) << "rgb(10,10,10);"
                              << QColor(10, 10, 10);
}

void TestSkin::colours()
{
    QFETCH(QString, font);
    QFETCH(QColor, main);
    QFETCH(QString, mainStyle);
    QFETCH(QColor, subSel);
    // The font text is empty or ends in a newline, so [BOLDER] starts on its own line. Its border
    // colour is the same for all rows and shows that a bad FONT section does not disturb other
    // sections.
    Write(QStringLiteral("Resources/OEMStyle.conf"), font + "[BOLDER]\nbordercolor=9:8:7\n");
    CAppContext *ctx = Context();
    QCOMPARE(ctx->m_mainColor, main);
    QCOMPARE(ctx->m_mainColorStyle, mainStyle);
    QCOMPARE(ctx->m_subSideItemSelColor, subSel);
    QCOMPARE(ctx->m_borderColorStyle, QStringLiteral("rgb(9,8,7);"));
}

void TestSkin::oemType_data()
{
    QTest::addColumn<QString>("config"); // "-" for no User folder
    QTest::addColumn<int>("type");
    // The type is 1 or 2 for an exact, case-sensitive match of the two known names, and 0 for
    // everything else, including a missing key or file.
    QTest::newRow("Brelin") << "[UIStyle]\nOEMType=OEM_Brelin\n" << 1;
    QTest::newRow("Tavor") << "[UIStyle]\nOEMType=OEM_Tavor\n" << 2;
    QTest::newRow("lower case") << "[UIStyle]\nOEMType=oem_tavor\n" << 0;
    QTest::newRow("other") << "[UIStyle]\nOEMType=OEM_X\n" << 0;
    QTest::newRow("missing key") << "[Basic]\nTitle=ORV3\n" << 0;
    QTest::newRow("no User folder") << "-" << 0;
}

void TestSkin::oemType()
{
    QFETCH(QString, config);
    QFETCH(int, type);
    // init() does not create User, so skipping the write leaves the folder absent.
    if (config != QLatin1String("-"))
        Write(QStringLiteral("User/Config.ini"), config);
    QCOMPARE(Context()->GetOemType(), type);
}

void TestSkin::layoutValues()
{
    // The section name must be spelled exactly as the context looks it up. The values "bad" and
    // "x" are deliberate: unreadable margins and sizes should become 0 without affecting the keys
    // around them.
    Write(QStringLiteral("Resources/OEMStyle.conf"),
          "[MAININTERFACR_SEG]\nmarginleft=1\nmargintop=2\nmarginright=3\nmarginbottom=4\nspace=5\nleftright=1\n"
          "mainSideWidth=240\nmainSideContentMargin=6:7:8:9\nplaybackSideWidth=260\nplaybackSideContentMargin=bad\n"
          "[SYS_BUTTON]\nsize=30:20\nsinglesize=x\nspace=2\n");
    Write(QStringLiteral("Resources/buttons/PicSetting.Conf"), "[PTZ_DIRECTION]\nsize=0:0:1\noutRadious=60\n");
    CAppContext *ctx = Context();
    // Starting at -1, which the file does not contain, shows that the getters really write to each
    // output.
    int l = -1, t = -1, r = -1, b = -1, s = -1;
    ctx->GetMainMargins(&l, &t, &r, &b);
    ctx->GetMainSpace(&s);
    QCOMPARE(QList<int>({l, t, r, b, s}), QList<int>({1, 2, 3, 4, 5}));
    QCOMPARE(ctx->m_leftRight, 1);
    QCOMPARE(ctx->m_mainSideWidth, 240);
    QCOMPARE(ctx->m_mainSideContentMargin, QMargins(6, 7, 8, 9));
    QCOMPARE(ctx->m_playbackSideContentMargin, QMargins(0, 0, 0, 0));
    QCOMPARE(ctx->m_sysButtonWidth, 30);
    QCOMPARE(ctx->m_sysButtonHeight, 20);
    QCOMPARE(ctx->m_sysSingleWidth, 0);
    QCOMPARE(ctx->m_sysButtonSpace, 2);
    // "0:0:1" splits at its first colon into 0 and "0:1", which reads as 0.
    QCOMPARE(ctx->m_ptzDiscWidth, 0);
    QCOMPARE(ctx->m_ptzOutRadius, 60);
    // The key for this radius is not in the file, so it reads as 0.
    QCOMPARE(ctx->m_ptzInRadius, 0);
}

// Renders an icon at the size of the test pictures and converts it to one fixed format, so that
// comparing two images compares their pixels and not their storage formats. A null icon gives a
// null image.
static QImage Pixels(const QIcon &icon)
{
    return icon.pixmap(QSize(8, 8)).toImage().convertToFormat(QImage::Format_ARGB32);
}

void TestSkin::treeIcons()
{
    Picture(QStringLiteral("Resources/icons/cam.png"), 8, 8, Qt::green);
    Picture(QStringLiteral("Resources/icons/alarm.png"), 8, 8, Qt::red);
    Picture(QStringLiteral("Resources/icons/area.png"), 8, 8, Qt::blue);
    // gone.png and sub.png are named here but never created, to separate looking up a path from
    // loading a picture.
    Write(QStringLiteral("Resources/icons/IconSetting.Conf"),
          "[MainWnd]\nArea=area.png\nCameraConnected=cam.png\nalarm=alarm.png\nCameraRecord=gone.png\n"
          "[bus_subitem]\nsubItem=sub.png\n");
    CAppContext *ctx = Context();
    QCOMPARE(ctx->IconFile(QStringLiteral("CameraConnected"), QStringLiteral("MainWnd")), m_icons + "/cam.png");
    // IconFile just joins folder and name: sub.png does not exist, yet its path is returned. An
    // unknown key gives an empty name, hence the bare folder and slash in the next check.
    QCOMPARE(ctx->IconFile(QStringLiteral("subItem"), QStringLiteral("bus_subitem")), m_icons + "/sub.png");
    QCOMPARE(ctx->IconFile(QStringLiteral("nothing"), QStringLiteral("MainWnd")), m_icons + "/");

    QVERIFY(!ctx->Icon(2, 0).isNull());
    QCOMPARE(Pixels(ctx->Icon(2, 2)), Pixels(ctx->Icon(2, 0)));
    // For icons that are not null, equal cache keys mean the two cells share one icon, which is
    // stricter than having equal pixels.
    QCOMPARE(ctx->Icon(5, 1).cacheKey(), ctx->Icon(5, 0).cacheKey());
    QCOMPARE(Pixels(ctx->Icon(0, 0)).pixelColor(1, 1), QColor(Qt::blue));
    QVERIFY(ctx->Icon(2, 3).isNull());  // named file does not exist
    QVERIFY(ctx->Icon(1, 0).isNull());  // key missing
    QVERIFY(ctx->Icon(0, 1).isNull());  // cell left empty
    QVERIFY(ctx->Icon(6, 0).isNull());  // outside the table
    QVERIFY(ctx->Icon(2, -1).isNull());
}

void TestSkin::styleButton_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<QStringList>("pictures");
    QTest::addColumn<QStringList>("colours");
    QTest::addColumn<QSize>("size");
    // Full has no FontDisable, so the fourth colour falls back to 10,10,10 while the other three
    // come from the file.
    QTest::newRow("plain button ignores check pictures")
        << "Full" << false << QStringList({"n.png", "h.png", "c.png", "d.png"})
        << QStringList({"rgb(1,1,1);", "rgb(2,2,2);", "rgb(3,3,3);", "rgb(10,10,10);"}) << QSize(80, 24);
    QTest::newRow("checkable gets eight")
        << "Full" << true << QStringList({"n.png", "h.png", "c.png", "d.png", "cn.png", "ch.png", "cc.png", "cd.png"})
        << QStringList({"rgb(1,1,1);", "rgb(2,2,2);", "rgb(3,3,3);", "rgb(10,10,10);"}) << QSize(80, 24);
    // FontNormal decides whether colours are set at all: NoFont has a FontHover, but the button's
    // colours stay untouched. With size=0:20 the zero width suppresses both size calls, so the
    // height of 20 is not applied either.
    QTest::newRow("no FontNormal leaves colours, zero width sets no size")
        << "NoFont" << false << QStringList({"n.png", "", "", ""}) << QStringList({"untouched"}) << QSize();
    // Pictures are set even for an unknown section, as eight empty names for a checkable button.
    QTest::newRow("missing section")
        << "Nothing" << true << QStringList({"", "", "", "", "", "", "", ""}) << QStringList({"untouched"}) << QSize();
}

void TestSkin::styleButton()
{
    QFETCH(QString, section);
    QFETCH(bool, checkable);
    QFETCH(QStringList, pictures);
    QFETCH(QStringList, colours);
    QFETCH(QSize, size);
    Write(QStringLiteral("Resources/buttons/PicSetting.Conf"),
          "[Full]\nNormal=n.png\nHover=h.png\nClick=c.png\nDisable=d.png\n"
          "CheckNormal=cn.png\nCheckHover=ch.png\nCheckClick=cc.png\nCheckDisable=cd.png\n"
          "FontNormal=1:1:1\nFontHover=2:2:2\nFontPress=3:3:3\nsize=80:24\n"
          "[NoFont]\nNormal=n.png\nFontHover=2:2:2\nsize=0:20\n");
    CAppContext *ctx = Context();
    FakeButton button;
    // Must be set before StyleButton, which asks the button whether it is checkable to choose
    // between four and eight pictures.
    button.checkable = checkable;
    ctx->StyleButton(&button, section);
    QStringList expected;
    // Rows hold bare file names and the folder is added here. An empty name becomes the folder
    // plus a slash, which is what the context returns for a missing key.
    for (const QString &p : pictures)
        expected << m_buttons + QLatin1Char('/') + p;
    QCOMPARE(button.pictures, expected);
    QCOMPARE(button.fontColors, colours);
    QCOMPARE(button.minSize, size);
    QCOMPARE(button.maxSize, size);
}

void TestSkin::buttonStyleSheet()
{
    Write(QStringLiteral("Resources/OEMStyle.conf"), "[FONT]\nmaincolor=5:6:7\n[BOLDER]\nbordercolor=1:2:3\n");
    Write(QStringLiteral("Resources/buttons/PicSetting.Conf"),
          "[Bus_addCamera]\nNormal=n.png\nHover=h.png\nClick=c.png\nCheck=k.png\nDisable=d.png\n"
          "FontHover=9:9:9\nsize=70:22\n[Nosize]\nNormal=n.png\n");
    CAppContext *ctx = Context();
    const QString B = m_buttons + QLatin1Char('/');
    int w = 0, h = 0;
    // The last flag turns the border on (1px) or off (0px); the one before it chooses the Check
    // picture over Click for the pressed and checked states. The FontHover colour 9,9,9 shows up
    // in those two states, while the hover rule keeps the main colour 5,6,7.
    QString sheet = ctx->ButtonStyleSheet(QStringLiteral("Bus_addCamera"), &w, &h, false, true);
    // Colour style texts end in ";" themselves, so the sheet has ";;" after each colour.
    QCOMPARE(sheet, QString(" QToolButton{background-image:url(" + B + "n.png);color:rgb(5,6,7);;border:1px solid rgb(1,2,3);;"
                            "border-radius:4px;}QToolButton:hover{background-image:url(" + B + "h.png);color:rgb(5,6,7);;}"
                            "QToolButton:pressed{background-image:url(" + B + "c.png);color:rgb(9,9,9);;}"
                            "QToolButton:disable{background-image:url(" + B + "d.png);color:rgb(5,6,7);;}"
                            "QToolButton:checked{background-image:url(" + B + "c.png);color:rgb(9,9,9);;}"));
    QCOMPARE(w, 70);
    QCOMPARE(h, 22);

    sheet = ctx->ButtonStyleSheet(QStringLiteral("Bus_addCamera"), &w, &h, true, false);
    QVERIFY(sheet.contains("border:0px solid"));
    QVERIFY(sheet.contains("QToolButton:pressed{background-image:url(" + B + "k.png)"));
    QVERIFY(sheet.contains("QToolButton:checked{background-image:url(" + B + "k.png)"));

    // Values other than 0 prove that a section without a size leaves the caller's width and height
    // as they were, so callers should initialise them.
    w = 11;
    h = 12;
    sheet = ctx->ButtonStyleSheet(QStringLiteral("Nosize"), &w, &h, false, false);
    QCOMPARE(w, 11);
    QCOMPARE(h, 12);
    QVERIFY(sheet.contains("QToolButton:hover{background-image:url(" + B + ");color:rgb(5,6,7);;}"));
}

void TestSkin::toolBoxItemStyleSheet()
{
    // The sheet takes its dimensions from the Normal picture itself: 120 wide and 28 high become
    // min-width:120 and both heights 28.
    Picture(QStringLiteral("Resources/buttons/title.png"), 120, 28, Qt::gray);
    Write(QStringLiteral("Resources/OEMStyle.conf"), "[FONT]\nmaincolor=5:6:7\n");
    Write(QStringLiteral("Resources/buttons/PicSetting.Conf"),
          "[ItemTitle_type1]\nNormal=title.png\nHover=th.png\nChecked=tc.png\nDisable=td.png\n"
          "fontStart=14\nfontChecked=200:0:0\n[ItemTitle_type2]\nNormal=none.png\n");
    CAppContext *ctx = Context();
    const QString B = m_buttons + QLatin1Char('/');
    int start = 0;
    QColor normal, checked;
    QString sheet = ctx->ToolBoxItemStyleSheet(QStringLiteral("ItemTitle_type1"), &start, &normal, &checked);
    QCOMPARE(sheet, QString(" QToolButton{background-image:url(" + B + "title.png);min-width:120;max-height:28;min-height:28;}"
                            "QToolButton:hover{background-image:url(" + B + "th.png);}"
                            "QToolButton:checked{background-image:url(" + B + "tc.png);}"
                            "QToolButton:disable{background-image:url(" + B + "td.png);}"));
    QCOMPARE(start, 14);
    QCOMPARE(normal, QColor(5, 6, 7));
    QCOMPARE(checked, QColor(200, 0, 0));

    sheet = ctx->ToolBoxItemStyleSheet(QStringLiteral("ItemTitle_type2"), &start, &normal, &checked);
    // The second call overwrites the outputs of the first: start goes from 14 to the default 10,
    // and the checked colour from 200,0,0 to the main colour. As none.png does not exist, the
    // measured sizes are 0.
    QCOMPARE(start, 10);
    QCOMPARE(checked, QColor(5, 6, 7));
    QVERIFY(sheet.contains("min-width:0;max-height:0;min-height:0;"));

    QString n, hv, c, d;
    // This section has no Click key; the third picture is the one named by Checked.
    ctx->GetButtonPictures(QStringLiteral("ItemTitle_type1"), &n, &hv, &c, &d);
    QCOMPARE(QStringList({n, hv, c, d}), QStringList({B + "title.png", B + "th.png", B + "tc.png", B + "td.png"}));
}

void TestSkin::skinValueKeys()
{
    Write(QStringLiteral("Resources/OEMStyle.conf"),
          "[MultiView]\nPOP_BKGround=\"background-color:rgb(40,40,40);\"\n"
          "MAIN_BKGround=background-color:rgb(30,30,30)\nTITLE_BKGround=border:none;\n");
    CAppContext *ctx = Context();
    // The leading slash is optional and the file defaults to OEMStyle.conf, as the next call shows
    // by leaving out the slash and naming the file.
    QCOMPARE(ctx->SkinValue(QStringLiteral("/MultiView/POP_BKGround")), QStringLiteral("background-color:rgb(40,40,40);"));
    // Qt's INI rules: an unquoted ";" starts a comment, so fragments are quoted in skin files.
    QCOMPARE(ctx->SkinValue(QStringLiteral("MultiView/TITLE_BKGround"), QStringLiteral("OEMStyle.conf")),
             QStringLiteral("border:none"));
    // An unquoted value with commas comes back whole, not as an empty list.
    QCOMPARE(ctx->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround")), QStringLiteral("background-color:rgb(30,30,30)"));
    QCOMPARE(ctx->SkinValue(QStringLiteral("/MultiView/Missing")), QString());
    QCOMPARE(ctx->SkinValue(QStringLiteral("/MultiView/POP_BKGround"), QStringLiteral("NoSuch.conf")), QString());
    QCOMPARE(ctx->SkinValue(QStringLiteral("/multiview/POP_BKGround")), QString()); // keys are case-sensitive
}

void TestSkin::missingSkinGivesDefaults()
{
    // init() has created Resources, so it is removed again to imitate an installation without a
    // skin.
    QDir(m_dir->path() + QStringLiteral("/Resources")).removeRecursively();
    CAppContext *ctx = Context();
    QVERIFY(ctx->m_resourcesFolder.isEmpty());
    QVERIFY(ctx->m_buttonsFolder.isEmpty());
    QCOMPARE(ctx->m_mainColorStyle, QStringLiteral("rgb(10,10,10);"));
    QCOMPARE(ctx->m_borderColorStyle, QStringLiteral("rgb(10,10,10);"));
    // With no skin file the disc keeps its built-in 127 by 127, unlike in layoutValues, where a
    // size that is present but unusable gives 0.
    QCOMPARE(ctx->m_ptzDiscWidth, 127);
    QCOMPARE(ctx->m_ptzDiscHeight, 127);
    QCOMPARE(ctx->m_sideWidth, 0);
    QCOMPARE(ctx->m_mainSideContentMargin, QMargins());
    QCOMPARE(ctx->GetSideBorderStyle(0), QString());
    QCOMPARE(ctx->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround")), QString());
    QVERIFY(ctx->Icon(0, 0).isNull());
    FakeButton button;
    ctx->StyleButton(&button, QStringLiteral("Login_Operate_Btn"));
    // The buttons folder is empty and so is each name, which leaves just the joining slash. The
    // button still receives its four entries.
    QCOMPARE(button.pictures, QStringList({"/", "/", "/", "/"}));
    QCOMPARE(button.fontColors, QStringList({"untouched"}));
}

void TestSkin::filesParsedOnce()
{
    Write(QStringLiteral("Resources/OEMStyle.conf"), "[MultiView]\nSUB_BKGround=\"first;\"\n");
    CAppContext *ctx = Context();
    QCOMPARE(ctx->SkinValue(QStringLiteral("/MultiView/SUB_BKGround")), QStringLiteral("first;"));
    Write(QStringLiteral("Resources/OEMStyle.conf"), "[MultiView]\nSUB_BKGround=\"second;\"\n");
    // The file was read once; a change takes effect with the next context.
    QCOMPARE(ctx->SkinValue(QStringLiteral("/MultiView/SUB_BKGround")), QStringLiteral("first;"));
    // Context() releases the instance ctx points to, so ctx must not be used after this.
    QCOMPARE(Context()->SkinValue(QStringLiteral("/MultiView/SUB_BKGround")), QStringLiteral("second;"));
}

void TestSkin::defaultSkinLoads()
{
    const QString dist = QStringLiteral(ORV3_DIST_DIR);
    // Replaces the folder chosen by init(), and has to come before Context(). The next test's
    // init() sets it back to a temporary one.
    CAppContext::SetProgramFolder(dist + QStringLiteral("/bin"));
    CAppContext *ctx = Context();
    QVERIFY(!ctx->m_resourcesFolder.isEmpty());
    QCOMPARE(ctx->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround")), QStringLiteral("background-color:rgb(37,40,45);"));
    // The fallback colour here would mean that the skin's main colour had not been read.
    QVERIFY(ctx->m_mainColorStyle != QLatin1String("rgb(10,10,10);"));
    QVERIFY(QFile::exists(dist + QStringLiteral("/Resources/Style.conf")));
    // Every device-tree cell the table names has a picture that loads.
    const int cells[][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}, {2, 3},
                            {3, 0}, {3, 1}, {3, 2}, {3, 3}, {4, 0}, {4, 1}, {5, 0}, {5, 1}};
    for (const auto &c : cells)
        QVERIFY2(!Pixels(ctx->Icon(c[0], c[1])).isNull(), qPrintable(QStringLiteral("%1,%2").arg(c[0]).arg(c[1])));
    // Every picture a button section names exists.
    const struct { const char *section; bool checkable; } sections[] = {
        {"Login_Operate_Btn", false}, {"Login_Operate_Chk", true}, {"MainWig_Close_Btn", false},
        {"MainWig_Min_Btn", false}, {"MainWig_MaxNorm_Chk", true}, {"MainWig_MenuNorm_Chk", true},
        {"MainWig_onOFF_Chk", true}, {"MainWig_Operate_Btn", false}, {"UIInside_Operate_Chk", true},
        {"UIInside_Operate_MiniChk", true}};
    for (const auto &s : sections) {
        FakeButton button;
        button.checkable = s.checkable;
        ctx->StyleButton(&button, QLatin1String(s.section));
        QCOMPARE(button.pictures.size(), s.checkable ? 8 : 4);
        // A picture the build draws (the on/off switch) is in the run folder's skin.
        for (const QString &p : button.pictures) {
            // Swaps the distribution prefix for the run folder and keeps the rest: with dist "/a"
            // and p "/a/Resources/buttons/x.png", the result is the run folder plus
            // "/Resources/buttons/x.png". The startsWith test below makes sure the removed part
            // really was that prefix.
            const QString drawn = QStringLiteral(ORV3_RUN_DIR) + p.mid(dist.size());
            // isFile() rather than a plain existence check, because a missing key yields the
            // buttons folder with a slash, which exists but is not a picture.
            QVERIFY2(QFileInfo(p).isFile() || (p.startsWith(dist) && QFileInfo(drawn).isFile()), qPrintable(p));
        }
    }
}

// Creates the application object that QPixmap and QIcon need. The moc include after it is required
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestSkin)
#include "tst_skin.moc"
