// The pane grid: layouts of every shown count, the bars' places, the active pane, maximising, the relays of pane
// and bar notices as signals with pane indexes, drag to swap, picture widgets, the shared skin object and the
// library's exports.
#include <QtTest>

#include <QProcess>
#include <QSlider>
#include <memory>

#include "alarmwidget.h"
#include "linsliderwidget.h"
#include "monitortoolbar.h"
#include "mousehelpers.h"
#include "paneevents.h"
#include "panegrid.h"
#include "pictureicon.h"
#include "playbacksliderwidget.h"
#include "playbacktoolbar.h"
#include "playbackwidget.h"
#include "qmylabel.h"
#include "qsubwidget.h"
#include "shapewidget.h"
#include "skinfixture.h"
#include "timerline.h"
#include "timerslider.h"
#include "videopicbutton.h"
#include "../statewait.h"

namespace {

// Collects the panes and puts them in order of PaneIndex, because findChildren follows the order
// of the child list. The vector grows to fit the highest index met so far: a pane 5 found first
// gives size 6 with five null entries that later panes fill. The pointers belong to the grid and
// end with it.
QVector<CVideoWidget*> panesOf(CPaneGrid& grid)
{
    QVector<CVideoWidget*> panes;
    for (CVideoWidget* w : grid.findChildren<CVideoWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (panes.size() <= w->PaneIndex())
            panes.resize(w->PaneIndex() + 1);
        panes[w->PaneIndex()] = w;
    }
    return panes;
}

// Expected cell (column, row, span) of every pane from a picture "0 0 1 / 0 0 2 / 3 4 5".
struct Cell {
    // 99 is larger than any column or row used in the pictures, so the first qMin always takes the
    // real position.
    int c = 99, r = 99, k = 0;
};
// Turns a picture into cells and returns the number of rows in side. In the example above, pane 0
// fills columns 0 to 1 and rows 0 to 1 and becomes column 0, row 0, span 2; pane 4 becomes column
// 1, row 2, span 1.
QVector<Cell> cellsFromPicture(const QString& picture, int& side)
{
    QVector<Cell> cells;
    const QStringList rows = picture.split('/');
    side = rows.size();
    QVector<int> maxC;
    for (int r = 0; r < rows.size(); ++r) {
        // The spaces around each slash would give empty items and shift the columns, so empty
        // parts are skipped.
        const QStringList items = rows[r].split(' ', Qt::SkipEmptyParts);
        for (int c = 0; c < items.size(); ++c) {
            const int p = items[c].toInt();
            // Pane numbers may appear in any order, so both vectors grow on demand. New entries of
            // maxC start at 0, which suits the qMax below.
            if (cells.size() <= p) {
                cells.resize(p + 1);
                maxC.resize(p + 1);
            }
            cells[p].c = qMin(cells[p].c, c);
            cells[p].r = qMin(cells[p].r, r);
            maxC[p] = qMax(maxC[p], c);
        }
    }
    // The span is taken from the columns alone, which is enough because the panes in the pictures
    // are square. For pane 0 of the example it is 1 - 0 + 1 = 2.
    for (int p = 0; p < cells.size(); ++p)
        cells[p].k = maxC[p] - cells[p].c + 1;
    return cells;
}

// Screen coordinates are needed because QCursor::setPos works on the screen and not within a
// widget.
QPoint centreOnScreen(QWidget* w)
{
    return w->mapToGlobal(w->rect().center());
}

// GetHWND returns a void pointer made from a QWidget pointer, so it must be turned back into
// QWidget first and only then into the label type. Casting straight to QMyLabel would skip the
// conversion between base and derived class.
QMyLabel* labelOf(CPaneGrid& grid, int pane)
{
    return static_cast<QMyLabel*>(static_cast<QWidget*>(grid.GetHWND(pane)));
}

} // namespace

// Tests complete grids of the three types, live, alarm and playback, from the outside: calls go in
// through the public methods, mouse events go to the picture labels or bar controls, and signals
// are read by spies. The order of panes comes from panesOf, the expected geometry is calculated
// apart from the grid, and makeGrid gives each test a shown grid of its own. The skin folder and
// the language file are shared by the whole run, and init restores the skin before each test.
class TestPaneGrid : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void layouts_data();
    void layouts();
    void liveBarPlace_data();
    void liveBarPlace();
    void alarmAndPlaybackAreas();
    void shrinkingMovesActivePane();
    void shownCountLimits();
    void activeFrames();
    void doubleClickMaximises();
    void singlePaneIgnoresDoubleClick();
    void rectangleModeDoubleClick();
    void paneNotices_data();
    void paneNotices();
    void barButtonNeedsActivePaneInUse_data();
    void barButtonNeedsActivePaneInUse();
    void barSettersActOnlyForActivePane_data();
    void barSettersActOnlyForActivePane();
    void playbackBarRelays();
    void speedTooltipOfActivePane();
    void paneTextsAndReset();
    void dragToSwap_data();
    void dragToSwap();
    void onlyLiveGridsDrag_data();
    void onlyLiveGridsDrag();
    void pictureWidgets();
    void destroyingOneGridKeepsOthers();
    void exportsOfTheLibrary();

private:
    // The default height of 731 is 700 for the panes plus 31 for the live bar, which keeps the
    // expected pane sizes round.
    std::unique_ptr<CPaneGrid> makeGrid(_WND_TYPE type, int panes, int shown, QSize size = QSize(1000, 731));
    void writeOemStyle(int barPlace);

    SkinFixture* m_skin = nullptr;
};

void TestPaneGrid::initTestCase()
{
    m_skin = new SkinFixture;
    m_skin->writeStandardSkin();
    m_skin->activate();
    const QString lang = m_skin->root() + "/English.ini";
    // The trailing spaces belong to the texts: the speed is appended directly, giving "Faster 2X".
    // Wnd.Open is left out so that one tooltip has to fall back to its key.
    SkinFixture::writeText(lang, "[String]\nWnd.Quick:=Faster \nWnd.Slow:=Slower \nWnd.Stop=Stop it\n");
    CPaneGrid::SetLanguageFile(lang);
    // Only the first file counts.
    const QString other = m_skin->root() + "/Other.ini";
    SkinFixture::writeText(other, "[String]\nWnd.Stop=Other\n");
    // This second call must have no effect; speedTooltipOfActivePane looks for "Stop it" and would
    // find "Other" if it had.
    CPaneGrid::SetLanguageFile(other);
}

void TestPaneGrid::cleanupTestCase()
{
    ReleaseSkinSettings();
    delete m_skin;
}

void TestPaneGrid::init()
{
    // Puts the bar back at the bottom before each test and data row, since liveBarPlace writes
    // other values into the same file.
    writeOemStyle(1);
}

void TestPaneGrid::writeOemStyle(int barPlace)
{
    // Replaces the complete file from the fixture with a shorter one. The SUB_BKGround entry has
    // to stay, because destroyingOneGridKeepsOthers expects its colour in the playback bar's
    // style.
    SkinFixture::writeText(m_skin->resources() + "/OEMStyle.conf",
                           QString("[PaneGrid_MonitoBar]\nBarPlace=%1\nBarHeight=31\nContentSpace=5\n"
                                   "stopbtnMinWidth=50\nstopbtnMaxWidth=90\nstopbtnHeight=23\n"
                                   "OneScreenbtnWidth=24\nOneScreenbtnHeight=22\n"
                                   "[MultiView]\nSUB_BKGround=\"background:#123456;\"\n")
                               .arg(barPlace)
                               .toUtf8());
    // Without this the library could go on with values read earlier, and the new BarPlace would
    // have no effect on the next grid.
    ReleaseSkinSettings();
}

std::unique_ptr<CPaneGrid> TestPaneGrid::makeGrid(_WND_TYPE type, int panes, int shown, QSize size)
{
    // The grid gets no parent, so the unique_ptr is its sole owner and destroys it at the end of
    // the test.
    std::unique_ptr<CPaneGrid> grid(new CPaneGrid(nullptr, type, panes));
    grid->resize(size);
    grid->show();
    // Returns null when the window does not appear in time. Callers have to check the result
    // before they use it.
    if (!QTest::qWaitForWindowExposed(grid.get()))
        return nullptr;
    // Fetches the picture widget of each pane before the count is set; the tests that follow
    // expect every pane to be present as a child, including the hidden ones.
    for (int i = 0; i < panes; ++i)
        grid->GetHWND(i);
    // A count of 0 or less leaves the grid at whatever count it starts with.
    if (shown > 0)
        grid->SetShowWndNo(shown);
    return grid;
}

void TestPaneGrid::layouts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("picture"); // empty: s = floor(sqrt(n)), row by row
    QTest::newRow("1") << 1 << "";
    // floor(sqrt(2)) is 1, so a cell is as large as the whole area and pane 1 starts at y = 701,
    // below it. The pane still counts as shown.
    QTest::newRow("2") << 2 << "";
    QTest::newRow("4") << 4 << "0 1 / 2 3";
    QTest::newRow("6") << 6 << "0 0 1 / 0 0 2 / 3 4 5";
    // Three panes of 2 x 2 cells and four single ones fill the 4 x 4 grid: 3 * 4 + 4 = 16 cells.
    QTest::newRow("7") << 7 << "0 0 1 1 / 0 0 1 1 / 2 2 3 4 / 2 2 5 6";
    QTest::newRow("8") << 8 << "0 0 0 1 / 0 0 0 2 / 0 0 0 3 / 4 5 6 7";
    QTest::newRow("9") << 9 << "0 1 2 / 3 4 5 / 6 7 8";
    QTest::newRow("10") << 10 << "0 0 1 1 / 0 0 1 1 / 2 3 4 5 / 6 7 8 9";
    // Pane 5 takes the four cells in the middle, and the other twelve form a ring around it,
    // numbered row by row.
    QTest::newRow("13") << 13 << "0 1 2 3 / 4 5 5 6 / 7 5 5 8 / 9 10 11 12";
    QTest::newRow("16") << 16 << "";
    // The cells are half as wide as in a 4 x 4 grid, so that the last place can be split: fifteen
    // panes of 2 x 2 cells and four single ones fill 64 cells.
    QTest::newRow("19") << 19
                        << "0 0 1 1 2 2 3 3 / 0 0 1 1 2 2 3 3 / 4 4 5 5 6 6 7 7 / 4 4 5 5 6 6 7 7 / "
                           "8 8 9 9 10 10 11 11 / 8 8 9 9 10 10 11 11 / 12 12 13 13 14 14 15 16 / "
                           "12 12 13 13 14 14 17 18";
    // Two panes of 3 x 3 cells lie above three rows of six single ones: 2 + 18 = 20 panes on a 6 x
    // 6 grid.
    QTest::newRow("20") << 20
                        << "0 0 0 1 1 1 / 0 0 0 1 1 1 / 0 0 0 1 1 1 / 2 3 4 5 6 7 / 8 9 10 11 12 13 / "
                           "14 15 16 17 18 19";
    QTest::newRow("25") << 25 << "";
    QTest::newRow("36") << 36 << "";
    QTest::newRow("49") << 49 << "";
    QTest::newRow("64") << 64 << "";
    // floor(sqrt(12)) is 3, so twelve panes need four rows of three. With a cell height of 700 / 3
    // = 233, the fourth row starts at y = 700, outside the area.
    QTest::newRow("12: rows below the area") << 12 << "";
}

void TestPaneGrid::layouts()
{
    QFETCH(int, count);
    QFETCH(QString, picture);
    auto grid = makeGrid(WND_TYPE_LIVE, 64, count);
    QVERIFY(grid);
    const QVector<CVideoWidget*> panes = panesOf(*grid);
    QCOMPARE(panes.size(), 64);
    // The live bar (BarPlace 1) takes the bottom 31 rows: the panes get 1000 x 700 from the top.
    const QRect area(0, 0, 1000, 700);
    auto* bar = grid->findChild<CMonitorToolBar*>();
    QCOMPARE(bar->geometry(), QRect(0, 700, 1000, 31));

    // A single pane fills the area completely, without the one pixel gap that the grid layouts
    // leave, so it is checked apart.
    if (count == 1) {
        QCOMPARE(panes[0]->geometry(), area);
        QVERIFY(panes[0]->isVisibleTo(grid.get()));
        QVERIFY(!panes[1]->isVisibleTo(grid.get()));
        return;
    }
    int side = 0;
    QVector<Cell> cells;
    if (picture.isEmpty()) {
        side = int(std::sqrt(double(count)));
        for (int i = 0; i < count; ++i)
            cells.append({i % side, i / side, 1});
    } else {
        cells = cellsFromPicture(picture, side);
    }
    QCOMPARE(cells.size(), count);
    // Whole-number division drops the rest: three columns of 333 cover 999 of 1000 pixels, and the
    // last pixel stays unused.
    const int w = area.width() / side;
    const int h = area.height() / side;
    for (int i = 0; i < 64; ++i) {
        // Panes from count on exist but must be hidden; their geometry does not matter.
        if (i >= count) {
            QVERIFY2(!panes[i]->isVisibleTo(grid.get()), qPrintable(QString("pane %1 shown").arg(i)));
            continue;
        }
        const Cell& c = cells[i];
        // A pane starts one pixel inside its cell and is one pixel smaller, which leaves a thin
        // line between neighbours. For count 6 with cells of 333 x 233, pane 0 with span 2 is at
        // (1, 1) with 665 x 465, and pane 2 is at (667, 234) with 332 x 232.
        const QRect want(w * c.c + 1, area.top() + h * c.r + 1, w * c.k - 1, h * c.k - 1);
        QVERIFY2(panes[i]->geometry() == want,
                 qPrintable(QString("pane %1 at %2,%3 %4x%5, want %6,%7 %8x%9")
                                .arg(i)
                                .arg(panes[i]->x())
                                .arg(panes[i]->y())
                                .arg(panes[i]->width())
                                .arg(panes[i]->height())
                                .arg(want.x())
                                .arg(want.y())
                                .arg(want.width())
                                .arg(want.height())));
        QVERIFY(panes[i]->isVisibleTo(grid.get()));
    }
}

void TestPaneGrid::liveBarPlace_data()
{
    QTest::addColumn<int>("barPlace");
    QTest::addColumn<QRect>("barRect");
    QTest::addColumn<int>("top");
    QTest::newRow("bar above") << 0 << QRect(0, 0, 1000, 31) << 31;
    QTest::newRow("bar below") << 1 << QRect(0, 700, 1000, 31) << 0;
    // 3 stands for any value other than 0 and must give the same result as 1.
    QTest::newRow("any other value is below") << 3 << QRect(0, 700, 1000, 31) << 0;
}

void TestPaneGrid::liveBarPlace()
{
    QFETCH(int, barPlace);
    QFETCH(QRect, barRect);
    QFETCH(int, top);
    // Written before the grid is made and after init has set the default, so the new bar finds
    // this value.
    writeOemStyle(barPlace);
    auto grid = makeGrid(WND_TYPE_LIVE, 64, 9);
    QVERIFY(grid);
    QCOMPARE(grid->findChild<CMonitorToolBar*>()->geometry(), barRect);
    // 1000 x 700 in cells of 333 x 233: pane 4 is at (334, top + 234), 332 x 232.
    QCOMPARE(panesOf(*grid)[4]->geometry(), QRect(334, top + 234, 332, 232));
    QCOMPARE(panesOf(*grid)[0]->geometry(), QRect(1, top + 1, 332, 232));
}

void TestPaneGrid::alarmAndPlaybackAreas()
{
    auto alarm = makeGrid(WND_TYPE_ALARM, 9, 4, QSize(800, 600));
    QVERIFY(alarm);
    // Without a bar the panes share the full 800 x 600. Cells are 400 x 300, so pane 3 at column
    // 1, row 1 starts at (401, 301) and measures 399 x 299.
    QCOMPARE(panesOf(*alarm)[3]->geometry(), QRect(401, 301, 399, 299));
    QVERIFY(!alarm->findChild<CMonitorToolBar*>());
    QVERIFY(!alarm->findChild<CPlaybackToolBar*>());

    auto playback = makeGrid(WND_TYPE_PLAYBACK, 4, 4, QSize(800, 600));
    QVERIFY(playback);
    auto* bar = playback->findChild<CPlaybackToolBar*>();
    QVERIFY(bar);
    // The playback bar's height is read from the widget and only limited to a range, since it is
    // not a skin value in this test. The pane geometry is then calculated from it.
    const int b = bar->height();
    QVERIFY(b >= 30 && b <= 125);
    QCOMPARE(bar->geometry(), QRect(0, 600 - b, 800, b));
    // With a bar of 100, for example, h is 250 and pane 3 would be at (401, 251) with 399 x 249.
    const int h = (600 - b) / 2;
    QCOMPARE(panesOf(*playback)[3]->geometry(), QRect(401, h + 1, 399, h - 1));
}

void TestPaneGrid::shrinkingMovesActivePane()
{
    auto grid = makeGrid(WND_TYPE_LIVE, 64, 16);
    QVERIFY(grid);
    grid->SetActiveWnd(9);
    // The spy is created after pane 9 was made active, so the one signal counted below comes from
    // shrinking.
    QSignalSpy active(grid.get(), &CPaneGrid::sig_activeWnd);
    grid->SetShowWndNo(4);
    QCOMPARE(active.count(), 1);
    // Pane 9 is no longer among the four shown, so the grid moves on to pane 0 and reports it. An
    // active pane must not stay hidden after a count change.
    QCOMPARE(active.at(0).at(0).toInt(), 0);
    QCOMPARE(grid->GetCurrentWnd(), 0);
    const auto panes = panesOf(*grid);
    QVERIFY(panes[0]->IsActive());
    QVERIFY(!panes[9]->IsActive());
    QVERIFY(!panes[9]->isVisibleTo(grid.get()));
    // An active pane that stays in use stays active.
    grid->SetActiveWnd(2);
    active.clear();
    grid->SetShowWndNo(9);
    QCOMPARE(active.count(), 0);
    QCOMPARE(grid->GetCurrentWnd(), 2);
}

void TestPaneGrid::shownCountLimits()
{
    auto grid = makeGrid(WND_TYPE_ALARM, 9, 4);
    QVERIFY(grid);
    const auto panes = panesOf(*grid);
    const QRect before = panes[0]->geometry();
    // Both 16 and -1 are outside 0 to 9 and must leave the layout alone: pane 4 stays hidden and
    // pane 3 stays shown. 9 is the full size of this grid and is accepted.
    grid->SetShowWndNo(16); // more than the grid has
    QCOMPARE(panes[0]->geometry(), before);
    QVERIFY(!panes[4]->isVisibleTo(grid.get()));
    grid->SetShowWndNo(-1);
    QVERIFY(panes[3]->isVisibleTo(grid.get()));
    grid->SetShowWndNo(9);
    QVERIFY(panes[8]->isVisibleTo(grid.get()));
}

void TestPaneGrid::activeFrames()
{
    auto grid = makeGrid(WND_TYPE_LIVE, 16, 4);
    QVERIFY(grid);
    const auto panes = panesOf(*grid);
    QSignalSpy active(grid.get(), &CPaneGrid::sig_activeWnd);
    grid->SetActiveWnd(3);
    QVERIFY(panes[3]->VideoArea()->IsActiveFrame());
    QVERIFY(!panes[0]->VideoArea()->IsActiveFrame());
    grid->SetActiveWnd(3); // the same pane again: nothing
    grid->SetActiveWnd(40); // not a pane: the old frame goes, the index is kept and reported
    QVERIFY(!panes[3]->VideoArea()->IsActiveFrame());
    QCOMPARE(grid->GetCurrentWnd(), 40);
    grid->SetActiveWnd(-1);
    // Three signals for four calls: 3, 40 and -1 are reported, and the repeated 3 is not.
    QCOMPARE(active.count(), 3);
    QCOMPARE(active.at(2).at(0).toInt(), -1);
    // With no active pane there is no speed to report, so the text is empty.
    QCOMPARE(grid->GetSpeedInfo(), QString());
}

void TestPaneGrid::doubleClickMaximises()
{
    auto grid = makeGrid(WND_TYPE_LIVE, 64, 16);
    QVERIFY(grid);
    const auto panes = panesOf(*grid);
    const QRect area(0, 0, 1000, 700);
    // Kept from the grid layout, so the second double click can be compared with the exact place
    // the pane had before.
    const QRect grid3 = panes[3]->geometry();
    mouse::doubleClick(labelOf(*grid, 3), QPoint(10, 10));
    QCOMPARE(panes[3]->geometry(), area);
    // While pane 3 is maximised the other fifteen are hidden and not merely covered.
    for (int i = 0; i < 16; ++i)
        QCOMPARE(panes[i]->isVisibleTo(grid.get()), i == 3);
    // The second double click goes to the same label, now as large as the area, and restores the
    // grid of sixteen.
    mouse::doubleClick(labelOf(*grid, 3), QPoint(10, 10));
    QCOMPARE(panes[3]->geometry(), grid3);
    for (int i = 0; i < 16; ++i)
        QVERIFY(panes[i]->isVisibleTo(grid.get()));

    // A count change while maximised returns to the grid.
    mouse::doubleClick(labelOf(*grid, 5), QPoint(10, 10));
    QVERIFY(!panes[0]->isVisibleTo(grid.get()));
    grid->SetShowWndNo(9);
    for (int i = 0; i < 9; ++i)
        QVERIFY(panes[i]->isVisibleTo(grid.get()));
    // The nine-pane layout is calculated anew: 333 x 233 cells put pane 4 at (334, 234), so
    // nothing of the maximised size is left.
    QCOMPARE(panes[4]->geometry(), QRect(334, 234, 332, 232));
}

void TestPaneGrid::singlePaneIgnoresDoubleClick()
{
    auto grid = makeGrid(WND_TYPE_ALARM, 9, 1, QSize(640, 480));
    QVERIFY(grid);
    const auto panes = panesOf(*grid);
    QCOMPARE(panes[0]->geometry(), QRect(0, 0, 640, 480));
    mouse::doubleClick(labelOf(*grid, 0), QPoint(10, 10));
    // One shown pane already fills the grid, so a double click has nothing to enlarge and must not
    // switch into a maximised state either.
    QCOMPARE(panes[0]->geometry(), QRect(0, 0, 640, 480));
    QVERIFY(panes[0]->isVisibleTo(grid.get()));
    // Back to a grid by the count only.
    grid->SetShowWndNo(4);
    // Cells are 640 / 2 = 320 by 480 / 2 = 240, less one pixel each way.
    QCOMPARE(panes[0]->geometry(), QRect(1, 1, 319, 239));
}

void TestPaneGrid::rectangleModeDoubleClick()
{
    auto grid = makeGrid(WND_TYPE_LIVE, 64, 16);
    QVERIFY(grid);
    const auto panes = panesOf(*grid);
    const QRect before = panes[3]->geometry();
    QSignalSpy dbl(grid.get(), &CPaneGrid::sig_DbClickWnd);
    // Mode 2 is the rectangle selection. A double click then becomes the notice sig_DbClickWnd
    // with the pane index, and the layout stays as it is.
    grid->SetFunctionParam(3, 2);
    mouse::doubleClick(labelOf(*grid, 3), QPoint(10, 10));
    QCOMPARE(dbl.count(), 1);
    QCOMPARE(dbl.at(0).at(0).toInt(), 3);
    QCOMPARE(panes[3]->geometry(), before);
    QVERIFY(panes[0]->isVisibleTo(grid.get()));
}

void TestPaneGrid::paneNotices_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("action");
    // The signal is stored as text made by SIGNAL, since pointers to signals with different
    // parameters have different types and could not share one column.
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QVariantList>("args"); // after the pane index; -1 matches any number
    const QList<int> all = {WND_TYPE_LIVE, WND_TYPE_ALARM, WND_TYPE_PLAYBACK};
    const char* names[3] = {"live", "alarm", "playback"};
    for (int t : all) {
        // The lambda puts the grid type before the row name. The text made by qPrintable lasts
        // until newRow has returned, and newRow keeps its own copy.
        auto row = [&](const char* what) -> QTestData& { return QTest::newRow(qPrintable(QString("%1: %2").arg(names[t], what))); };
        row("press") << t << "press" << QByteArray(SIGNAL(sig_activeWnd(int))) << QVariantList();
        row("right click") << t << "right" << QByteArray(SIGNAL(sig_OnRightMouseClick(int))) << QVariantList();
        row("file end") << t << "fileEnd" << QByteArray(SIGNAL(sig_OnWndBtnClick(int,Btn_type_EX)))
                        << QVariantList{int(BTN_STOP)};
        // The PTZ code is left open with -1, because it depends on where the corner lies in the
        // label; the last number is 0 for start and 1 for stop.
        row("PTZ start") << t << "ptzStart" << QByteArray(SIGNAL(sig_SendPtzCommand(int,int,int)))
                         << QVariantList{-1, 0};
        row("PTZ stop") << t << "ptzStop" << QByteArray(SIGNAL(sig_SendPtzCommand(int,int,int)))
                        << QVariantList{-1, 1};
        row("rectangle points") << t << "rectangle" << QByteArray(SIGNAL(sig_RectanglePoint(int,QPoint,QPoint)))
                                << QVariantList{QPoint(5, 6), QPoint(40, 30)};
        row("selected region") << t << "region" << QByteArray(SIGNAL(sig_SelectRegion(int,QPoint,QPoint)))
                               << QVariantList{QPoint(5, 6), QPoint(40, 30)};
    }
    QTest::newRow("alarm: stop button") << int(WND_TYPE_ALARM) << "alarmStop"
                                        << QByteArray(SIGNAL(sig_OnWndBtnClick(int,Btn_type_EX)))
                                        << QVariantList{int(BTN_STOP)};
    QTest::newRow("playback: settings button") << int(WND_TYPE_PLAYBACK) << "settings"
                                               << QByteArray(SIGNAL(sig_OnWndBtnClick(int,Btn_type_EX)))
                                               << QVariantList{int(BTN_PANE_SETTINGS)};
}

void TestPaneGrid::paneNotices()
{
    QFETCH(int, type);
    QFETCH(QString, action);
    QFETCH(QByteArray, signal);
    QFETCH(QVariantList, args);
    const int paneCount = type == WND_TYPE_LIVE ? 64 : type == WND_TYPE_ALARM ? 9 : 4;
    auto grid = makeGrid(_WND_TYPE(type), paneCount, 4, QSize(800, 700));
    QVERIFY(grid);
    // Pane 2 is neither the first pane nor the last one shown, so a relay with a fixed index would
    // be noticed.
    const int pane = 2;
    CVideoWidget* w = panesOf(*grid)[pane];
    QMyLabel* label = labelOf(*grid, pane);
    QSignalSpy spy(grid.get(), signal.constData());
    // A signal name that the grid does not have makes the spy invalid, so a misspelt row fails
    // here and not later as a missing signal.
    QVERIFY(spy.isValid());

    // Three pixels from the lower right corner the point is far outside the dead zone, so a press
    // there starts a real direction.
    const QPoint corner(label->width() - 3, label->height() - 3);
    if (action == "press") {
        mouse::press(label, QPoint(10, 10));
        mouse::release(label, QPoint(10, 10));
    } else if (action == "right") {
        mouse::press(label, QPoint(10, 10), Qt::RightButton);
        QCOMPARE(grid->GetCurrentWnd(), pane); // made active first
    } else if (action == "fileEnd") {
        // sendEvent handles the event before it returns and does not take ownership, so an event
        // on the stack is fine here.
        CFileEndEvent end;
        QCoreApplication::sendEvent(label, &end);
    } else if (action == "ptzStart" || action == "ptzStop") {
        grid->SetFunctionParam(pane, 1);
        mouse::move(label, corner, Qt::NoButton);
        mouse::press(label, corner);
        if (action == "ptzStop") {
            // Drops the start sent by the press, so the first entry left is the stop.
            spy.clear();
            mouse::release(label, corner);
        }
    } else if (action == "rectangle" || action == "region") {
        grid->SetFunctionParam(pane, 2);
        mouse::press(label, QPoint(5, 6));
        mouse::move(label, QPoint(40, 30));
        if (action == "rectangle") {
            // The rectangle comes from a timer during the drag, so the test waits with the button
            // held. The region in the other branch is sent by the release itself.
            WAIT_VERIFY(!spy.isEmpty());
        } else {
            mouse::release(label, QPoint(40, 30));
        }
    } else if (action == "alarmStop") {
        // The cast relies on the row's grid type: alarmStop is used with alarm grids and settings
        // with playback grids, whose panes are of these classes.
        auto* stop = static_cast<CAlarmWidget*>(w)->StopButton();
        QTest::mouseClick(stop, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    } else if (action == "settings") {
        auto* settings = static_cast<CPlaybackWidget*>(w)->ConfigButton();
        QTest::mouseClick(settings, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    }
    QVERIFY2(!spy.isEmpty(), qPrintable(action));
    // Other signals of the same kind may follow, so only the first one is compared.
    const QList<QVariant> got = spy.first();
    QCOMPARE(got.at(0).toInt(), pane);
    QCOMPARE(got.size(), args.size() + 1);
    for (int i = 0; i < args.size(); ++i) {
        // Points and the button enum need their own comparison: the enum arrives as its own
        // meta-type, while the expected value is stored as an int. An expected -1 skips the check.
        if (args[i].type() == QVariant::Point)
            QCOMPARE(got.at(i + 1).toPoint(), args[i].toPoint());
        else if (got.at(i + 1).canConvert<Btn_type_EX>() && got.at(i + 1).userType() == qMetaTypeId<Btn_type_EX>())
            QCOMPARE(int(got.at(i + 1).value<Btn_type_EX>()), args[i].toInt());
        else if (args[i].toInt() != -1)
            QCOMPARE(got.at(i + 1).toInt(), args[i].toInt());
    }
}

void TestPaneGrid::barButtonNeedsActivePaneInUse_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("active");
    QTest::addColumn<bool>("emitted");
    QTest::newRow("live, pane 2") << int(WND_TYPE_LIVE) << 2 << true;
    QTest::newRow("live, none") << int(WND_TYPE_LIVE) << -1 << false;
    // Pane 10 exists in a live grid of 64, but four are shown, so the button has no pane in use to
    // act on.
    QTest::newRow("live, beyond the shown count") << int(WND_TYPE_LIVE) << 10 << false;
    QTest::newRow("playback, pane 3") << int(WND_TYPE_PLAYBACK) << 3 << true;
    QTest::newRow("playback, none") << int(WND_TYPE_PLAYBACK) << -1 << false;
    // Index 7 is kept as the active one although the grid has four panes, and the button must
    // still stay silent.
    QTest::newRow("playback, not a pane") << int(WND_TYPE_PLAYBACK) << 7 << false;
}

void TestPaneGrid::barButtonNeedsActivePaneInUse()
{
    QFETCH(int, type);
    QFETCH(int, active);
    QFETCH(bool, emitted);
    auto grid = makeGrid(_WND_TYPE(type), type == WND_TYPE_LIVE ? 64 : 4, 4);
    QVERIFY(grid);
    grid->SetActiveWnd(active);
    QSignalSpy clicked(grid.get(), &CPaneGrid::sig_OnWndBtnClick);
    // Both branches are cast to QToolButton, since the conditional operator needs one common type
    // for the two different button classes.
    QToolButton* stop = type == WND_TYPE_LIVE
        ? static_cast<QToolButton*>(grid->findChild<CPictureIcon*>("stopBtn"))
        : static_cast<QToolButton*>(grid->findChild<CPlaybackToolBar*>()->stopButton());
    QVERIFY(stop);
    QTest::mouseClick(stop, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    QCOMPARE(clicked.count(), emitted ? 1 : 0);
    if (emitted) {
        QCOMPARE(clicked.at(0).at(0).toInt(), active);
        QCOMPARE(int(clicked.at(0).at(1).value<Btn_type_EX>()), int(BTN_STOP));
    }
}

void TestPaneGrid::barSettersActOnlyForActivePane_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("pane");
    QTest::addColumn<bool>("acts");
    QTest::newRow("live, active pane") << int(WND_TYPE_LIVE) << 1 << 1 << true;
    QTest::newRow("live, other pane") << int(WND_TYPE_LIVE) << 1 << 2 << false;
    // -1 equals the active index while no pane is active, so the setter acts. The next row shows
    // that -1 is not a wildcard once pane 0 is active.
    QTest::newRow("live, -1 while none active") << int(WND_TYPE_LIVE) << -1 << -1 << true;
    QTest::newRow("live, -1 while one is active") << int(WND_TYPE_LIVE) << 0 << -1 << false;
    QTest::newRow("playback, active pane") << int(WND_TYPE_PLAYBACK) << 3 << 3 << true;
    QTest::newRow("playback, other pane") << int(WND_TYPE_PLAYBACK) << 3 << 0 << false;
    QTest::newRow("playback, -1 while none active") << int(WND_TYPE_PLAYBACK) << -1 << -1 << true;
}

void TestPaneGrid::barSettersActOnlyForActivePane()
{
    QFETCH(int, type);
    QFETCH(int, active);
    QFETCH(int, pane);
    QFETCH(bool, acts);
    auto grid = makeGrid(_WND_TYPE(type), type == WND_TYPE_LIVE ? 64 : 4, 4);
    QVERIFY(grid);
    grid->SetActiveWnd(active);
    QSignalSpy voice(grid.get(), &CPaneGrid::sig_VoiceChanged);

    // Volume.
    QSlider* volume = type == WND_TYPE_LIVE ? grid->findChild<QSlider*>("voiceSlider")
                                            : grid->findChild<CPlaybackToolBar*>()->volumeSlider();
    QVERIFY(volume);
    // The volume starts from 2, so a setter that must not act leaves 2 and one that acts gives 8.
    // The spy is cleared afterwards because this line itself sends a report.
    volume->setValue(2);
    voice.clear();
    grid->SetVoiceValue(pane, 8);
    QCOMPARE(volume->value(), acts ? 8 : 2);
    // The live bar reports each of its two volume controls.
    QCOMPARE(voice.isEmpty(), !acts);
    // The pane in each report is the active one, which is -1 in the rows without an active pane.
    for (const QList<QVariant>& v : voice)
        QCOMPARE(v, QList<QVariant>({active, 8}));

    // Audio state on the bar.
    grid->SetWndBtnState(pane, BTN_AUDIO, 1);
    QAbstractButton* audio = type == WND_TYPE_LIVE
        ? static_cast<QAbstractButton*>(grid->findChild<CPictureIcon*>("audioBtn"))
        : static_cast<QAbstractButton*>(grid->findChild<CPlaybackToolBar*>()->audioButton());
    QCOMPARE(audio->isChecked(), acts);

    if (type == WND_TYPE_PLAYBACK) {
        CPlaybackToolBar* bar = grid->findChild<CPlaybackToolBar*>();
        grid->SetProgressValue(pane, 420);
        // The position starts at 0, so 0 after the call means that it was ignored for a pane that
        // is not active.
        QCOMPARE(bar->positionSlider()->value(), acts ? 420 : 0);
        grid->SetWndBtnState(pane, BTN_PLAY, 1);
        QCOMPARE(bar->playButton()->isChecked(), acts);
    }
}

void TestPaneGrid::playbackBarRelays()
{
    auto grid = makeGrid(WND_TYPE_PLAYBACK, 4, 4);
    QVERIFY(grid);
    // The relays below have to carry this index, as the bar itself knows no pane.
    grid->SetActiveWnd(2);
    CPlaybackToolBar* bar = grid->findChild<CPlaybackToolBar*>();
    QSignalSpy released(grid.get(), &CPaneGrid::sig_TimerSliderReleased);
    QSignalSpy dbl(grid.get(), &CPaneGrid::sig_TimerSliderdbClicked);
    QSignalSpy position(grid.get(), &CPaneGrid::sig_SliderMoved);
    QSignalSpy clicked(grid.get(), &CPaneGrid::sig_OnWndBtnClick);

    // Time line: drag the day thumb, then double-click the hour line.
    CPlaybackSliderWidget* line = bar->timeLine();
    // repaint draws at once instead of waiting for the event loop, so the day bar is up to date
    // before its thumb is dragged.
    line->dayBar()->repaint();
    CShapeWidget* thumb = line->dayBar()->thumb();
    const QPoint c(thumb->width() / 2, thumb->height() / 2);
    mouse::press(thumb, c);
    // Dragging 200 pixels to the right moves the start of the selection away from midnight. The
    // exact time depends on the width, so only a value above 0 is asked for.
    mouse::move(thumb, c + QPoint(200, 0));
    mouse::release(thumb, c + QPoint(200, 0));
    QCOMPARE(released.count(), 1);
    QCOMPARE(released.at(0).at(0).toInt(), 2);
    // Started at -1, so a value that GetSelectedTime failed to set would not pass for a valid
    // time.
    short h1 = -1, m1 = -1, s1 = -1, h2 = -1, m2 = -1, s2 = -1;
    grid->GetSelectedTime(h1, m1, s1, h2, m2, s2);
    QVERIFY(h1 * 3600 + m1 * 60 + s1 > 0);
    // The end of the selection remains the last second of the day, although the start was moved.
    QCOMPARE(QTime(h2, m2, s2), QTime(23, 59, 59));
    mouse::doubleClick(line->hourBar()->line(), QPoint(5, 2));
    QCOMPARE(dbl.count(), 1);
    QCOMPARE(dbl.at(0).at(0).toInt(), 2);

    // The host's cursor and colours pass through unchanged.
    short h = 6, m = 30, s = 15;
    // The method takes its values by reference, so named variables are needed; literals could not
    // be bound.
    grid->SetTimerSliderPose(h, m, s);
    grid->GetSelectedTime(h1, m1, s1, h2, m2, s2);
    QCOMPARE(QTime(h1, m1, s1), QTime(6, 30, 15));
    // One colour per second: 24 * 3600 = 86400 entries. The method receives a bare pointer without
    // a length, so the array has to be complete. Entry 100 is 00:01:40 and gets a colour of its
    // own to check the position.
    std::vector<unsigned int> day(86400, qRgb(128, 128, 128));
    day[100] = qRgb(1, 2, 3);
    grid->SetTimerPeriod(day.data());
    QCOMPARE(line->dayBar()->line()->colorAt(100), qRgb(1, 2, 3));

    // File view: the position slider's release.
    grid->ChangePlaybackViewType(PLAYBACK_VIEW_FILE);
    QCOMPARE(bar->viewType(), int(PLAYBACK_VIEW_FILE));
    QSlider* slider = bar->positionSlider()->slider();
    // Changing the view lays out the bar anew, so the test waits until the slider has a usable
    // width before it looks for the handle.
    WAIT_VERIFY(slider->width() > 100);
    slider->setValue(250);
    // Looked up after setValue, because the handle moves with the value and a press beside it
    // would not take hold of it.
    const QPoint handle = mouse::sliderHandle(slider);
    mouse::press(slider, handle);
    mouse::release(slider, handle);
    QCOMPARE(position.count(), 1);
    // Press and release without a move still report, with the value that was set and the active
    // pane.
    QCOMPARE(position.at(0), QList<QVariant>({2, 250}));

    // The view switch reports as a button of the active pane.
    QTest::mouseClick(bar->switchButton(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    // The spy has been running since the start of the test, so a count of 1 also shows that none
    // of the earlier steps was reported as a button.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), 2);
    QCOMPARE(int(clicked.at(0).at(1).value<Btn_type_EX>()), int(BTN_VIEW_SWITCH));
}

void TestPaneGrid::speedTooltipOfActivePane()
{
    auto grid = makeGrid(WND_TYPE_PLAYBACK, 4, 4);
    QVERIFY(grid);
    CPlaybackToolBar* bar = grid->findChild<CPlaybackToolBar*>();
    // Speeds are kept per pane and may be set before a pane is active. 1024 is normal speed: 2048
    // / 1024 gives "2X" and 256 / 1024 gives "1/4X".
    grid->SetSpeedInfo(1, 2048);
    grid->SetSpeedInfo(2, 256);
    grid->SetActiveWnd(1);
    QCOMPARE(grid->GetSpeedInfo(), QString("2X"));
    QCOMPARE(bar->toolTipFor(bar->fastButton()), QString("Faster 2X"));
    grid->SetActiveWnd(2);
    QCOMPARE(bar->toolTipFor(bar->slowButton()), QString("Slower 1/4X"));
    // With no active pane the speed part drops out and the text stands alone with its trailing
    // space.
    grid->SetActiveWnd(-1);
    QCOMPARE(bar->toolTipFor(bar->fastButton()), QString("Faster "));
    // The first language file holds; keys without a text show as themselves.
    QCOMPARE(bar->toolTipFor(bar->stopButton()), QString("Stop it"));
    QCOMPARE(bar->toolTipFor(bar->openButton()), QString("Wnd.Open"));
}

void TestPaneGrid::paneTextsAndReset()
{
    auto grid = makeGrid(WND_TYPE_PLAYBACK, 4, 4);
    QVERIFY(grid);
    const auto panes = panesOf(*grid);
    grid->SetTitle(1, "Gate");
    grid->SetMessage(1, "No video");
    // 9 and -3 are outside the four panes. The calls must simply return, without touching a pane.
    grid->SetTitle(9, "ignored");
    grid->SetMessage(-3, "ignored");
    QCOMPARE(panes[1]->Title(), QString("Gate"));
    QCOMPARE(labelOf(*grid, 1)->MessageText(), QString("No video"));

    CPlaybackToolBar* bar = grid->findChild<CPlaybackToolBar*>();
    grid->SetActiveWnd(2);
    // The reset clears the title of pane 1 although pane 2 is active, but the bar belongs to the
    // active pane and stays enabled.
    grid->ResetWnd(1); // not the active pane: the bar stays
    QCOMPARE(panes[1]->Title(), QString());
    QVERIFY(bar->stopButton()->isEnabled());
    grid->SetActiveWnd(1);
    grid->ResetWnd(1); // the active pane: the bar is disabled first
    QVERIFY(!bar->stopButton()->isEnabled());
    QVERIFY(!bar->audioButton()->isEnabled());
    // The reset does not lock the bar for good; the host enables it again with this call.
    grid->SetToolBtnEnable(true, true);
    QVERIFY(bar->stopButton()->isEnabled());
}

void TestPaneGrid::dragToSwap_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to"); // -1: outside every pane
    QTest::addColumn<int>("mode"); // mouse mode of the source pane, -9 for none set
    QTest::addColumn<bool>("emitted");
    QTest::newRow("2 onto 7") << 2 << 7 << -9 << true;
    QTest::newRow("7 onto 0") << 7 << 0 << -9 << true;
    QTest::newRow("onto itself") << 2 << 2 << -9 << false;
    QTest::newRow("outside") << 2 << -1 << -9 << false;
    QTest::newRow("PTZ pane starts no drag") << 2 << 7 << 1 << false;
    QTest::newRow("selection pane starts no drag") << 2 << 7 << 2 << false;
    QTest::newRow("mode 0 drags again") << 2 << 7 << 0 << true;
}

void TestPaneGrid::dragToSwap()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, mode);
    QFETCH(bool, emitted);
    auto grid = makeGrid(WND_TYPE_LIVE, 64, 9);
    QVERIFY(grid);
    if (mode != -9) {
        // PTZ mode is switched on first, so the row with mode 0 proves that going back to 0 allows
        // dragging again, and not just that a fresh pane can be dragged.
        grid->SetFunctionParam(from, 1);
        grid->SetFunctionParam(from, mode);
    }
    const auto panes = panesOf(*grid);
    QSignalSpy swap(grid.get(), &CPaneGrid::sig_ChangeWnd);
    QMyLabel* source = labelOf(*grid, from);
    // The real cursor is moved along with the events, so code that asks QCursor for the position
    // and code that reads the event find the same place.
    QCursor::setPos(centreOnScreen(source));
    mouse::press(source, source->rect().center());
    // A move of three pixels with the button held is enough to begin the drag.
    mouse::move(source, source->rect().center() + QPoint(3, 3));
    if (emitted)
        QCOMPARE(panes[from]->VideoArea()->CursorCode(), int(QSubWidget::CursorDrag));
    // (500, 715) lies on the live bar, which takes rows 700 to 730, so it is inside the grid but
    // on no pane.
    const QPoint target = to >= 0 ? centreOnScreen(labelOf(*grid, to)) : grid->mapToGlobal(QPoint(500, 715));
    QCursor::setPos(target);
    // The release is sent to the source label, as Qt does for the widget that received the press.
    // The target point is therefore converted to the source's coordinates, where it may lie far
    // outside.
    mouse::release(source, source->mapFromGlobal(target));
    QCOMPARE(swap.count(), emitted ? 1 : 0);
    if (emitted) {
        // Source first, then target. The check of the hand cursor below concerns the target pane,
        // not the one the drag began on.
        QCOMPARE(swap.at(0), QList<QVariant>({from, to}));
        QCOMPARE(panes[to]->VideoArea()->CursorCode(), int(QSubWidget::CursorHand));
    }
}

void TestPaneGrid::onlyLiveGridsDrag_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("shown");
    QTest::newRow("alarm") << int(WND_TYPE_ALARM) << 4;
    QTest::newRow("playback") << int(WND_TYPE_PLAYBACK) << 4;
    QTest::newRow("live, maximised") << int(WND_TYPE_LIVE) << 4;
}

void TestPaneGrid::onlyLiveGridsDrag()
{
    QFETCH(int, type);
    QFETCH(int, shown);
    auto grid = makeGrid(_WND_TYPE(type), type == WND_TYPE_LIVE ? 64 : type == WND_TYPE_ALARM ? 9 : 4, shown);
    QVERIFY(grid);
    // Maximising pane 1 is what rules out the drag here; an ordinary live grid of four would allow
    // it.
    if (type == WND_TYPE_LIVE)
        mouse::doubleClick(labelOf(*grid, 1), QPoint(5, 5));
    QSignalSpy swap(grid.get(), &CPaneGrid::sig_ChangeWnd);
    QMyLabel* source = labelOf(*grid, 1);
    QCursor::setPos(centreOnScreen(source));
    mouse::press(source, source->rect().center());
    mouse::move(source, source->rect().center() + QPoint(3, 3));
    // For alarm and playback the target is pane 3. Its centre is near x = 750 and the pane starts
    // at 501, so 200 pixels to the left is still on it. In the live row pane 1 fills the area, so
    // the target stays on the same pane.
    const QPoint target = centreOnScreen(labelOf(*grid, type == WND_TYPE_LIVE ? 1 : 3)) + QPoint(-200, 0);
    QCursor::setPos(target);
    mouse::release(source, source->mapFromGlobal(target));
    QCOMPARE(swap.count(), 0);
}

void TestPaneGrid::pictureWidgets()
{
    auto grid = makeGrid(WND_TYPE_LIVE, 64, 4);
    QVERIFY(grid);
    const auto panes = panesOf(*grid);
    // The void pointer has to equal the label's address as a QWidget, hence the double cast on the
    // expected side.
    QCOMPARE(grid->GetHWND(63), static_cast<void*>(static_cast<QWidget*>(panes[63]->PictureLabel())));
    QVERIFY(qobject_cast<QMyLabel*>(static_cast<QWidget*>(grid->GetHWND(63))));
    // The picture widget is available although pane 63 is hidden, so a host can fetch it before
    // the pane is shown.
    QVERIFY(!panes[63]->isVisibleTo(grid.get()));
    // Valid indexes are 0 to 63 here; the values next to either end give null.
    QCOMPARE(grid->GetHWND(64), nullptr);
    QCOMPARE(grid->GetHWND(-1), nullptr);
    // A native handle can be taken from it.
    QVERIFY(static_cast<QWidget*>(grid->GetHWND(0))->winId() != 0);
}

void TestPaneGrid::destroyingOneGridKeepsOthers()
{
    auto live = makeGrid(WND_TYPE_LIVE, 64, 4);
    auto alarm = makeGrid(WND_TYPE_ALARM, 9, 4);
    auto playback = makeGrid(WND_TYPE_PLAYBACK, 4, 4);
    QVERIFY(live && alarm && playback);
    // Destroys the playback grid alone while the other two are still in use, to show that what the
    // grids share survives it.
    playback.reset();
    // The skin is read again: the live bar keeps its place and height.
    live->resize(1000, 731);
    live->SetShowWndNo(9);
    QCOMPARE(panesOf(*live)[4]->geometry(), QRect(334, 234, 332, 232));
    QCOMPARE(live->findChild<CMonitorToolBar*>()->geometry(), QRect(0, 700, 1000, 31));
    QSignalSpy active(alarm.get(), &CPaneGrid::sig_activeWnd);
    mouse::press(labelOf(*alarm, 3), QPoint(5, 5));
    // The alarm grid still reacts to the mouse, so its event handling did not depend on the
    // destroyed grid.
    QCOMPARE(active.count(), 1);
    // A new grid builds its bar from the skin again.
    auto again = makeGrid(WND_TYPE_PLAYBACK, 4, 4);
    QVERIFY(again);
    // The background value comes from SUB_BKGround in the file written by writeOemStyle, wrapped
    // in a selector for the bar.
    QCOMPARE(again->findChild<CPlaybackToolBar*>()->styleSheet(),
             QString("QWidget#CPlaybackToolBar{background:#123456;}"));
}

void TestPaneGrid::exportsOfTheLibrary()
{
    // The library to inspect is found through an environment variable. When the file does not
    // exist the test is skipped, so it does not count as a failure.
    const QString lib = qEnvironmentVariable("ORV3_RUN_DIR") + "/bin/libPaneGrid.so";
    if (!QFileInfo::exists(lib))
        QSKIP("the run folder's library is not known to this run");
    QProcess nm;
    // -D lists the dynamic symbols, which are those other programs can link to, -C turns them into
    // readable C++ names, and --defined-only leaves out symbols the library itself imports.
    nm.start("nm", {"-DC", "--defined-only", lib});
    // A tool that cannot be started also ends up here, since waitForFinished then returns false.
    if (!nm.waitForFinished(60000) || nm.exitCode() != 0)
        QSKIP("nm is not available");
    const QString out = QString::fromLocal8Bit(nm.readAllStandardOutput());
    // The spelling has to match the output of nm: no parameter names, "char const*" instead of
    // "const char*", and typedefs replaced by their real types.
    const char* const names[] = {
        "CPaneGrid::CPaneGrid(QWidget*, _WND_TYPE, int)", "CPaneGrid::~CPaneGrid()",
        "CPaneGrid::GetHWND(int)", "CPaneGrid::GetCurrentWnd()", "CPaneGrid::SetShowWndNo(int)",
        "CPaneGrid::slot_changePageNo(int)", "CPaneGrid::SetActiveWnd(int)", "CPaneGrid::ResetWnd(int)",
        "CPaneGrid::SetTitle(int, QString)", "CPaneGrid::SetMessage(int, QString)",
        "CPaneGrid::SetSpeedInfo(int, int)", "CPaneGrid::GetSpeedInfo()",
        "CPaneGrid::SetWndBtnState(int, Btn_type_EX, int)", "CPaneGrid::SetToolBtnEnable(bool, bool)",
        "CPaneGrid::SetVoiceValue(int, int)", "CPaneGrid::SetProgressValue(int, int)",
        "CPaneGrid::SetFunctionParam(int, int)", "CPaneGrid::ChangePlaybackViewType(PlaybackViewType)",
        "CPaneGrid::GetSelectedTime(short&, short&, short&, short&, short&, short&)",
        "CPaneGrid::SetTimerSliderPose(short&, short&, short&)", "CPaneGrid::SetTimerPeriod(unsigned int*)",
        "CPaneGrid::SetLanguageFile(QString)", "CPaneGrid::staticMetaObject", "CPaneGrid::metaObject() const",
        "CPaneGrid::qt_metacast(char const*)", "CPaneGrid::qt_metacall(QMetaObject::Call, int, void**)",
        // signals
        "CPaneGrid::sig_wndNumberChanged(int)", "CPaneGrid::sig_activeWnd(int)",
        "CPaneGrid::sig_OnRightMouseClick(int)", "CPaneGrid::sig_OnWndBtnClick(int, Btn_type_EX)",
        "CPaneGrid::sig_OnDbWndClick(int)", "CPaneGrid::sig_SliderMoved(int, int)",
        "CPaneGrid::sig_SendPtzCommand(int, int, int)", "CPaneGrid::sig_RectanglePoint(int, QPoint, QPoint)",
        "CPaneGrid::sig_SelectRegion(int, QPoint, QPoint)", "CPaneGrid::sig_DbClickWnd(int)",
        "CPaneGrid::sig_VoiceChanged(int, int)", "CPaneGrid::sig_TimerSliderdbClicked(int)",
        "CPaneGrid::sig_TimerSliderReleased(int)", "CPaneGrid::sig_ChangeViewType(int)",
        "CPaneGrid::sig_ChangeWnd(int, int)",
        // private members
        "CPaneGrid::slot_setActiveWnd(int)", "CPaneGrid::slot_OnRightMouseClick(int)",
        "CPaneGrid::slot_OnWndBtnClicked(int, Btn_type_EX)", "CPaneGrid::slot_OnWndBtnClicked(Btn_type_EX)",
        "CPaneGrid::slot_dbWndClick(int, int)", "CPaneGrid::slot_SliderMoved(int)",
        "CPaneGrid::slot_VoiceChanged(int)", "CPaneGrid::slot_TimerSliderMoved()",
        "CPaneGrid::slot_TimerSliderDbClick()", "CPaneGrid::slot_MouseBtnRelease()",
        "CPaneGrid::resizeEvent(QResizeEvent*)", "CPaneGrid::eventFilter(QObject*, QEvent*)",
        "CPaneGrid::GetVideoWidget(int)", "CPaneGrid::CalcPageRect(QRect&, int, QRect)",
        "CPaneGrid::updatePages()", "CPaneGrid::PointAtTheWind(QEvent*)", "CPaneGrid::SetWndAudio(int, bool)",
        "CPaneGrid::SetWndRecord(int, bool)", "CPaneGrid::SetWndPlay(int, bool)"};
    // The space put before each name matches the one nm prints after the symbol's type letter, so
    // a name that merely ends a longer qualified name is not taken for it.
    for (const char* name : names)
        QVERIFY2(out.contains(QString(" ") + name + "\n") || out.contains(QString(" ") + name),
                 qPrintable(QString("not exported: %1").arg(name)));
}

QTEST_MAIN(TestPaneGrid)
#include "tst_panegrid.moc"
