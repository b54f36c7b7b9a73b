/*
 * Checks a table whose rows copy the column widths of a header splitter, and the rows themselves.
 * The header's widths reach the rows when a row is added, when a handle is dragged, when the table
 * is resized and when it is shown again; the first and last column are 3 px narrower in the rows
 * if there are several columns. Other tests work on single rows, which switch between cells and a
 * detail area, or on the ids by which the table keeps its rows. Removed rows are deleted later, so
 * the tests send the posted deletions themselves before checking that they are gone.
 */
#include "myctrltable.h"
#include "myheaderlabel.h"
#include "mytableitem.h"
#include "sendmouse.h"
#include "splitter.h"
#include "widgetfixture.h"

#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitterHandle>
#include <QToolButton>
#include <QtTest>

namespace {

// Records the table's column reports for the rows.
struct SizeReports
{
    explicit SizeReports(CMyCtrlTable &table)
    {
        QObject::connect(&table, &CMyCtrlTable::splitterMoved, [this](QList<int> &sizes) { lists.append(sizes); });
    }
    QList<QList<int>> lists;
};

} // namespace

class TestMyCtrlTable : public QObject
{
    Q_OBJECT

private:
    // A shown table whose header sections are 100, 80 and 120 px (handles 1 px).
    static void showThreeColumns(CMyCtrlTable &table)
    {
        // Short titles: a section never gets narrower than its title.
        table.setHeaderLabels({QStringLiteral("N"), QStringLiteral("C"), QStringLiteral("T")});
        table.resize(304, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        // Frame and margin: make the header 302 = 300 + 2 handles.
        table.resize(302 + table.width() - table.headerSplitter()->width(), 300);
        QCOMPARE(table.headerSplitter()->width(), 302);
        // The sizes add up to 300, just the room left beside the two handles, so the splitter has
        // nothing to share out and takes them as they are.
        table.headerSplitter()->setSizes({100, 80, 120});
        QCOMPARE(table.headerSplitter()->sizes(), (QList<int>{100, 80, 120}));
    }

    // Drags the header handle between the first two sections by dx.
    static void dragHeader(CMyCtrlTable &table, int dx)
    {
        // A QSplitter's handle 0 is hidden at the edge, so handle 1 is the one after the first
        // section.
        QSplitterHandle *handle = table.headerSplitter()->handle(1);
        const QPoint at(0, 5);
        SendMouse(handle, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // A move has no button of its own but must show the left one as held, or it would not
        // count as a drag.
        SendMouse(handle, QEvent::MouseMove, at + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
        SendMouse(handle, QEvent::MouseButtonRelease, at + QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
    }

private slots:
    void initTestCase()
    {
        m_fixture.Activate("Monitor.Device Model:=Model:\nMonitor.IP:=IP:\nMonitor.Port:=Port:\n");
    }

    void columnsFollowTheHeader()
    {
        CMyCtrlTable table;
        showThreeColumns(table);
        SizeReports reports(table);
        auto *first = new CMyTableItem;
        auto *second = new CMyTableItem;
        QCOMPARE(table.addItem(first), 0);
        QCOMPARE(table.addItem(second), 1);
        QCOMPARE(first->cells().size(), 3);
        // The outer columns lose 3 px each: 100 - 3 = 97 and 120 - 3 = 117, with the middle one
        // unchanged. A new row gets these sizes directly, without a report.
        QCOMPARE(first->columnSizes(), (QList<int>{97, 80, 117}));
        QVERIFY(reports.lists.isEmpty());

        dragHeader(table, 20);
        const QList<int> dragged = table.headerSplitter()->sizes();
        // The exact width after the drag is left to the splitter, so it is read back and only its
        // direction and sum are checked. The two sections trade width, so they still make 100 + 80
        // = 180.
        QVERIFY(dragged.at(0) > 110);
        QCOMPARE(dragged.at(0) + dragged.at(1), 180);
        const QList<int> narrowed{dragged.at(0) - 3, dragged.at(1), dragged.at(2) - 3};
        // The whole drag, with press, move and release, gives a single report.
        QCOMPARE(reports.lists, (QList<QList<int>>{narrowed}));
        QCOMPARE(first->columnSizes(), narrowed);
        QCOMPARE(second->columnSizes(), narrowed);

        // A resize of the header reports through the splitter's own signal.
        reports.lists.clear();
        table.resize(404, 300);
        QCOMPARE(reports.lists.size(), 1);
        QList<int> expected = table.headerSplitter()->sizes();
        expected.first() -= 3;
        expected.last() -= 3;
        QCOMPARE(second->columnSizes(), expected);

        // Showing the table again reports once more.
        table.hide();
        reports.lists.clear();
        table.show();
        // Showing may report more than once, so only the last report has to be right.
        QVERIFY(!reports.lists.isEmpty());
        QCOMPARE(reports.lists.last(), expected);

        // A row's own handles cannot be dragged.
        QVERIFY(!first->cellSplitter()->handle(1)->isEnabled());
        QVERIFY(!first->cellSplitter()->handle(2)->isEnabled());
    }

    void singleColumnIsLeftAlone()
    {
        CMyCtrlTable table;
        table.setHeaderLabels({QStringLiteral("Only")});
        SizeReports reports(table);
        table.resize(300, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        auto *row = new CMyTableItem;
        table.addItem(row);
        // With one column the 3 px are not taken off and no report is sent, whether the table is
        // resized or shown again.
        QCOMPARE(row->columnSizes(), table.headerSplitter()->sizes());
        QCOMPARE(row->columnSizes(), (QList<int>{table.headerSplitter()->width()}));
        table.resize(400, 300);
        table.hide();
        table.show();
        QVERIFY(reports.lists.isEmpty());
    }

    void texts_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("caption");
        // The caption is the last text that found a cell: C has none in a row of two cells, so it
        // is B. With no text at all it stays "header".
        QTest::newRow("more texts than cells") << QStringList{"A", "B", "C"} << QStringList{"A", "B"} << "B";
        QTest::newRow("one text") << QStringList{"A"} << QStringList{"A", ""} << "A";
        QTest::newRow("empty list") << QStringList() << QStringList{"", ""} << "header";
    }

    void texts()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, cells);
        QFETCH(QString, caption);
        CMyTableItem row;
        row.createCells(2);
        row.setTexts(texts);
        QCOMPARE(row.caption(), caption);
        // The texts of the cells come first, then the three detail fields, which hold the captions
        // given to Activate until they are set.
        QCOMPARE(row.texts(), cells + QStringList({"Model:", "IP:", "Port:"}));

        row.setInfoTexts({QStringLiteral("NVR-16")});
        // A short list changes only the leading fields and leaves the others as they were; texts
        // beyond the third field are dropped, as "x" is below.
        QCOMPARE(row.texts().mid(2), (QStringList{"NVR-16", "IP:", "Port:"}));
        row.setInfoTexts(QStringList{"DVR", "127.0.0.1", "8000", "x"});
        QCOMPARE(row.texts().mid(2), (QStringList{"DVR", "127.0.0.1", "8000"}));

        // New cells replace the old ones, which are destroyed.
        QPointer<CMyHeaderLabel> old = row.cells().first();
        row.createCells(1);
        QVERIFY(!old);
        QCOMPARE(row.cells().size(), 1);
        QCOMPARE(row.cellSplitter()->count(), 1);
    }

    void pressesSwitchBetweenCellsAndDetail()
    {
        CMyTableItem row;
        row.createCells(2);
        row.resize(300, 100);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QVERIFY(row.cellSplitter()->isVisible());
        QVERIFY(!row.detailArea()->isVisible());

        // A press on any cell is meant to open the detail area in place of the cells, and the
        // caption inside that area leads back.
        QTest::mouseClick(row.cells().at(1), Qt::LeftButton);
        QVERIFY(!row.cellSplitter()->isVisible());
        QVERIFY(row.detailArea()->isVisible());

        QTest::mouseDClick(row.captionLabel(), Qt::LeftButton);
        QVERIFY(row.cellSplitter()->isVisible());
        QVERIFY(!row.detailArea()->isVisible());

        row.setEditMode(true);
        QVERIFY(row.detailArea()->isVisible());
        QCOMPARE(row.closeButton()->pos(), QPoint(row.width() - 20, 5));
    }

    void contentRowKeepsItsWidgetLast()
    {
        auto *content = new QLabel(QStringLiteral("content"));
        CMyTableItem row(content, nullptr);
        QCOMPARE(row.texts(), QStringList());
        row.setEditMode(true);
        row.show();
        row.hide();
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QVERIFY(content->isVisible());
        QCOMPARE(content->parentWidget(), row.detailArea());
        // Showing the row a second time must not add to the layout again, and the edit mode must
        // not push the content from the last place.
        QCOMPARE(row.detailArea()->layout()->count(), 2);
        QCOMPARE(row.detailArea()->layout()->itemAt(1)->widget(), static_cast<QWidget *>(content));
    }

    void closeButtonRemovesTheRowAfterTheEvent()
    {
        CMyCtrlTable table;
        showThreeColumns(table);
        auto *a = new CMyTableItem;
        auto *b = new CMyTableItem;
        auto *c = new CMyTableItem;
        table.addItem(a);
        table.addItem(b);
        table.addItem(c);
        // Until the layout has run, the rows have no places of their own to compare.
        QApplication::processEvents();
        const int bY = b->y();
        QVERIFY(c->y() > bY);

        QPointer<CMyTableItem> gone = b;
        QTest::mouseClick(b->closeButton(), Qt::LeftButton);
        QVERIFY(gone);               // still alive after its own event
        QVERIFY(!gone->isVisible()); // but out of view at once
        // The ids of the other rows do not move up, so 2 still means the same row after 1 is gone.
        QCOMPARE(table.items().keys(), (QList<int>{0, 2}));
        QVERIFY(!table.item(1));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!gone);
        QApplication::processEvents();
        QCOMPARE(c->y(), bY);

        // A row that no table took asks, and nobody takes it away.
        CMyTableItem loose;
        loose.show();
        bool asked = false;
        // A row outside a table has the id -1. The bool is the receiver's answer, and this handler
        // leaves it alone, so the row stays.
        connect(&loose, &CMyTableItem::released, [&](int id, bool &) { asked = id == -1; });
        QTest::mouseClick(loose.closeButton(), Qt::LeftButton);
        QVERIFY(asked);
    }

    void removeAndClear_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QList<int>>("left");
        QTest::newRow("a row") << 1 << true << QList<int>{0};
        // Two rows have the ids 0 and 1, so 2 is the id the next row would get. remove answers
        // true for it although no row is taken away, so true does not prove that a row was there.
        QTest::newRow("next id") << 2 << true << QList<int>{0, 1};
        QTest::newRow("beyond next id") << 3 << false << QList<int>{0, 1};
        QTest::newRow("negative") << -1 << false << QList<int>{0, 1};
    }

    void removeAndClear()
    {
        QFETCH(int, id);
        QFETCH(bool, result);
        QFETCH(QList<int>, left);
        CMyCtrlTable table;
        table.setHeaderLabels({QStringLiteral("A"), QStringLiteral("B")});
        table.addItem(new CMyTableItem);
        table.addItem(new CMyTableItem);
        // Starting from the opposite value shows that remove writes the flag in both cases.
        bool flag = !result;
        QCOMPARE(table.remove(id, flag), result);
        QCOMPARE(flag, result);
        QCOMPARE(table.items().keys(), left);

        table.clear();
        QVERIFY(table.items().isEmpty());
        // clear starts the ids again at 0. The old rows may still await deletion then, and
        // carrying it out must not touch the new row under the same id.
        QCOMPARE(table.addItem(new CMyTableItem), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(table.items().size(), 1);
    }

    void visibilityEditModeAndFormat()
    {
        CMyCtrlTable table;
        table.setHeaderLabels({QStringLiteral("A")});
        // A second call adds its labels to the first, so the table has two columns and the row
        // gets two cells.
        table.setHeaderLabels({QStringLiteral("B")});
        QCOMPARE(table.headerLabels().size(), 2);
        auto *row = new CMyTableItem;
        table.addItem(row);
        QCOMPARE(row->cells().size(), 2);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        table.setItemVisible(0, false);
        QVERIFY(!row->isVisible());
        // An unknown id is ignored and must not create an empty entry in the table's map.
        table.setItemVisible(7, true);
        QVERIFY(!table.item(7));
        QCOMPARE(table.items().size(), 1);
        table.setItemVisible(0, true);
        table.setEditMode(true);
        QVERIFY(row->detailArea()->isVisible());
        // This is the format Qt's own item models use for dragged items.
        QCOMPARE(table.mimeTypes(), QStringList{"application/x-qabstractitemmodeldatalist"});
    }

private:
    CWidgetFixture m_fixture;
};

QTEST_MAIN(TestMyCtrlTable)
#include "tst_myctrltable.moc"
