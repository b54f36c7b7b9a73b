// The layout canvas and its monitors: drawing, overlap, moving, resizing,
// removal, modes and the division button, driven by events sent to the widgets.
#include "tvwall/gridpanel.h"
#include "tvwall/gridpanelitem.h"
#include "tvwall/mylabel.h"
#include "tvwall/sizehandlerect.h"
#include "tvwallfixture.h"

#include <QSignalSpy>
#include <QToolButton>

namespace {

// Centre of a 20-pixel grid cell, so Cell(5, 4) is (110, 90). Staying 10 pixels off the grid lines
// keeps the expected snapping clear: that point belongs to the line crossing at (100, 80).
QPoint Cell(int c, int r)
{
    return QPoint(c * 20 + 10, r * 20 + 10);
}

// Samples the middle of the icon, which tells the two states of the division button apart.
QColor IconColour(const QToolButton *button)
{
    return button->icon().pixmap(16, 16).toImage().pixelColor(8, 8);
}

} // namespace

// Gives each test function and data row a fresh canvas in a shown window, then works on it through
// real events. Monitors come either from Drag, which goes through the canvas's mouse handling, or
// from Place, which skips the mouse where drawing is not the subject. Results are read back from
// the widgets and from itemRegions, the canvas's map of occupied places, since the two have to
// agree.
class TestGridPanel : public QObject
{
    Q_OBJECT

    CTvWallFixture m_run;
    std::unique_ptr<QWidget> m_window;
    // Lives inside m_window and goes with it, so the pointer is valid only between init and
    // cleanup.
    CGridPanel *m_canvas = nullptr;

    // Creates a monitor at an exact rectangle by setting the rubber band that createItem works
    // from. The band is cleared afterwards so that it cannot leak into later drawing. Callers
    // check the result for null.
    CGridPanelItem *Place(const QRect &r)
    {
        m_canvas->setRubberBand(r);
        CGridPanelItem *item = m_canvas->createItem(false);
        m_canvas->setRubberBand(QRect());
        return item;
    }

    // Returns null unless exactly one monitor is registered. The size check also guards firstKey,
    // which must not be called on an empty map.
    CGridPanelItem *Only() const
    {
        return m_canvas->itemRegions().size() == 1 ? m_canvas->itemRegions().firstKey() : nullptr;
    }

    // Presses the monitor at a local point and moves the mouse so that the
    // monitor would stand at the target.
    void MoveBy(CGridPanelItem *item, const QPoint &target)
    {
        // Near the middle of an 81 x 61 monitor and clear of its grips.
        const QPoint grab(40, 40);
        const QPoint start = item->pos();
        SendMouse(item, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        // The mouse position in canvas coordinates; start cancels out, leaving target + grab. For
        // the target (-15, 100) that is (25, 140).
        const QPoint canvasPoint = start + grab + (target - start);
        // Events take local points, so the current position is subtracted anew for the move and
        // again for the release: the monitor may have moved in between.
        SendMouse(item, QEvent::MouseMove, canvasPoint - item->pos(), Qt::NoButton, Qt::LeftButton);
        SendMouse(item, QEvent::MouseButtonRelease, canvasPoint - item->pos(), Qt::LeftButton, Qt::NoButton);
    }

    // Drags the bottom-right grip by the difference between the wanted and the current size.
    // During the drag the size follows the mouse exactly; rounding to the grid comes with the
    // release, so callers check the final geometry themselves. A failed comparison here leaves
    // only this helper, before the release is sent, and the caller carries on.
    void GripResize(CGridPanelItem *item, const QSize &to)
    {
        SizeHandleRect *grip = item->grips().at(SizeHandleRect::GripBottomRight);
        const QPoint start = grip->mapToGlobal(QPoint(5, 5));
        const QPoint end = start + QPoint(to.width() - item->width(), to.height() - item->height());
        SendMouseGlobal(grip, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        SendMouseGlobal(grip, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(item->size(), to);
        SendMouseGlobal(grip, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    }

private slots:
    void initTestCase()
    {
        m_run.Activate();
        CTvWallFixture::LoadStore(m_run.UserFolder());
    }

    // Qt Test runs this before each test function and each data row, so no monitors carry over.
    void init()
    {
        m_window.reset(new QWidget);
        m_window->resize(600, 400);
        m_canvas = new CGridPanel(nullptr, m_window.get());
        // Fills the window from its origin, so canvas and window coordinates are the same.
        m_canvas->setGeometry(0, 0, 600, 400);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Deleting the window is not enough: deletions queued with deleteLater are run here too,
    // before the next row starts.
    void cleanup()
    {
        m_window.reset();
        RunDeferredDeletes();
    }

    void drawing_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<QRect>("monitor"); // null: none
        // The points (30, 30) and (110, 90) snap down to (20, 20) and (100, 80). Both ends belong
        // to the rectangle, hence 81 x 61 and not 80 x 60.
        QTest::newRow("(1,1) to (5,4)") << Cell(1, 1) << Cell(5, 4) << QRect(20, 20, 81, 61);
        // From 40 to 100 is three cells, or 61 pixels with both border lines.
        QTest::newRow("smallest: three cells each way") << Cell(2, 2) << Cell(5, 5) << QRect(40, 40, 61, 61);
        // From 20 to 60 is two cells wide, one short of the minimum.
        QTest::newRow("too narrow: (1,1) to (3,4)") << Cell(1, 1) << Cell(3, 4) << QRect();
        QTest::newRow("too low: (1,1) to (5,3)") << Cell(1, 1) << Cell(5, 3) << QRect();
        QTest::newRow("up") << Cell(5, 6) << Cell(5, 1) << QRect();
        QTest::newRow("left") << Cell(6, 6) << Cell(1, 6) << QRect();
        QTest::newRow("up and left") << Cell(8, 8) << Cell(1, 1) << QRect();
    }

    void drawing()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(QRect, monitor);
        Drag(m_canvas, press, release);
        QCOMPARE(m_canvas->rubberBand(), QRect());
        if (monitor.isNull()) {
            QVERIFY(m_canvas->itemRegions().isEmpty());
            // Looks at the child widgets as well as the map, so that a refused monitor left behind
            // on the canvas would be noticed.
            QVERIFY(m_canvas->findChildren<CGridPanelItem *>().isEmpty());
            return;
        }
        CGridPanelItem *item = Only();
        QVERIFY(item);
        QCOMPARE(item->geometry(), monitor);
        QCOMPARE(m_canvas->itemRegions().value(item), QRegion(monitor));
        QCOMPARE(item->title(), QStringLiteral("Monitor"));
        QCOMPARE(item->decoderId(), 0u);
        QVERIFY(!item->divisionButton()->isEnabled());
        // A new monitor starts undivided, with its first screen showing.
        QVERIFY(item->screen(0)->isVisible());
        QVERIFY(!item->screen(1)->isVisible());
        QCOMPARE(item->screen(0)->text(), QStringLiteral("Nothing shown"));
        for (SizeHandleRect *g : item->grips())
            QVERIFY(!g->isVisible());
    }

    void overlap_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<bool>("accepted");
        // The first monitor covers x 20..100, y 20..80.
        QTest::newRow("on its right border line") << Cell(5, 1) << Cell(9, 4) << true;
        // Border lines may be shared: the first monitor ends at y = 80 and this one begins there.
        QTest::newRow("on its bottom border line") << Cell(1, 4) << Cell(5, 8) << true;
        QTest::newRow("on its corner pixel") << Cell(5, 4) << Cell(9, 8) << true;
        // Begins at x = 80, so columns 80 to 100 would be covered twice.
        QTest::newRow("one cell inside on the left") << Cell(4, 1) << Cell(8, 4) << false;
        QTest::newRow("one cell inside at the top") << Cell(1, 3) << Cell(5, 7) << false;
        // Spans 0 to 140 by 0 to 120 and encloses the first monitor, so no edge of the new one
        // lies inside the old.
        QTest::newRow("around it") << Cell(0, 0) << Cell(7, 6) << false;
        QTest::newRow("clear of it") << Cell(10, 10) << Cell(14, 14) << true;
    }

    void overlap()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(bool, accepted);
        Drag(m_canvas, Cell(1, 1), Cell(5, 4));
        QCOMPARE(m_canvas->itemRegions().size(), 1);
        // Sent straight to the canvas, so a press at a point covered by the first monitor still
        // reaches it.
        Drag(m_canvas, press, release);
        QCOMPARE(m_canvas->itemRegions().size(), accepted ? 2 : 1);
        QCOMPARE(m_canvas->findChildren<CGridPanelItem *>().size(), accepted ? 2 : 1);
    }

    void paintsGridAndRubberBand()
    {
        SendMouse(m_canvas, QEvent::MouseButtonPress, Cell(1, 1), Qt::LeftButton, Qt::LeftButton);
        SendMouse(m_canvas, QEvent::MouseMove, Cell(6, 5), Qt::NoButton, Qt::LeftButton);
        // The band is already snapped while dragging: (130, 110) becomes (120, 100).
        QCOMPARE(m_canvas->rubberBand(), QRect(QPoint(20, 20), QPoint(120, 100)));
        // Grabbed before the release, because finishing the drag clears the band.
        const QImage image = m_canvas->grab().toImage();
        int white = 0;
        int black = 0;
        int between = 0;
        // Rows from 200 on lie below the band. Column 40 is on a grid line and column 50 runs
        // through the middle of a cell, where no white may appear.
        for (int y = 200; y < 380; ++y) {
            white += image.pixelColor(40, y) == QColor(Qt::white);
            between += image.pixelColor(50, y) == QColor(Qt::white);
        }
        // Follows the band's top edge without its corners. That is 99 pixels, so a count below 99
        // means the line has gaps.
        for (int x = 21; x < 120; ++x)
            black += image.pixelColor(x, 20) == QColor(Qt::black);
        QVERIFY2(white > 40 && white < 180, qPrintable(QString::number(white))); // dotted, not solid
        QCOMPARE(between, 0);
        QVERIFY2(black > 20 && black < 99, qPrintable(QString::number(black)));
        // Inside the band the plain background shows through, so the band is an outline without a
        // fill.
        QCOMPARE(image.pixelColor(50, 50), QColor(174, 177, 185));
        SendMouse(m_canvas, QEvent::MouseButtonRelease, Cell(6, 5), Qt::LeftButton, Qt::NoButton);
        QVERIFY(Only()); // drawn over by the new monitor
        // Column 60 is a grid line, but the new monitor now lies over it.
        const QColor covered = m_canvas->grab().toImage().pixelColor(60, 50);
        QVERIFY(covered != QColor(174, 177, 185) && covered != QColor(Qt::white));
    }

    void move_data()
    {
        QTest::addColumn<QPoint>("target");
        QTest::addColumn<QPoint>("result");
        // The monitor stands at (100, 100), 81 x 61; a neighbour at (260, 100), 81 x 61.
        QTest::newRow("x -15 snaps to 0") << QPoint(-15, 100) << QPoint(0, 100);
        QTest::newRow("x -25 snaps to -20") << QPoint(-25, 100) << QPoint(-20, 100);
        // 57 / 20 is cut to 2, giving 40, although 60 would be nearer.
        QTest::newRow("y 57 snaps to 40") << QPoint(100, 57) << QPoint(100, 40);
        // 199 becomes 180, so the monitor covers 180 to 260 and shares the neighbour's line at x =
        // 260.
        QTest::newRow("onto the neighbour's border line") << QPoint(199, 100) << QPoint(180, 100);
        // The snapped place (200, 100) would reach x = 280, inside the neighbour, so the monitor
        // ends up where it began.
        QTest::newRow("into the neighbour: not at all") << QPoint(219, 110) << QPoint(100, 100);
    }

    void move()
    {
        QFETCH(QPoint, target);
        QFETCH(QPoint, result);
        CGridPanelItem *item = Place(QRect(100, 100, 81, 61));
        CGridPanelItem *neighbour = Place(QRect(260, 100, 81, 61));
        QVERIFY(item && neighbour);
        MoveBy(item, target);
        QCOMPARE(item->geometry(), QRect(result, QSize(81, 61)));
        // The map has to follow the move, or later overlap checks would use the old place.
        QCOMPARE(m_canvas->itemRegions().value(item), QRegion(item->geometry()));
        QCOMPARE(neighbour->geometry(), QRect(260, 100, 81, 61));
        QCOMPARE(m_canvas->itemRegions().size(), 2); // the press drew nothing on the canvas
        for (SizeHandleRect *g : item->grips())
            QVERIFY(g->isVisible()); // pressed in edit mode: grips active
    }

    void resize_data()
    {
        QTest::addColumn<QSize>("to");
        QTest::addColumn<QRect>("result");
        // The monitor at (20, 20), 81 x 61; a neighbour at (160, 20).
        QTest::newRow("95 x 75 gives 80 x 60") << QSize(95, 75) << QRect(20, 20, 80, 60);
        QTest::newRow("119 x 99 gives 100 x 80") << QSize(119, 99) << QRect(20, 20, 100, 80);
        // 141 x 61 becomes 140 x 60, covering x 20 to 159 and ending just before the neighbour at
        // 160.
        QTest::newRow("to the neighbour's line") << QSize(141, 61) << QRect(20, 20, 140, 60);
        // 175 is cut to 160, which would reach x = 179. The old 81 x 61 comes back unrounded.
        QTest::newRow("into the neighbour springs back") << QSize(175, 70) << QRect(20, 20, 81, 61);
    }

    void resize()
    {
        QFETCH(QSize, to);
        QFETCH(QRect, result);
        CGridPanelItem *item = Place(QRect(20, 20, 81, 61));
        QVERIFY(Place(QRect(160, 20, 81, 61)));
        GripResize(item, to);
        QCOMPARE(item->geometry(), result);
        QCOMPARE(m_canvas->itemRegions().value(item).boundingRect(), result);
    }

    void removal_data()
    {
        QTest::addColumn<bool>("editMode");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("removed");
        QTest::newRow("close button, edit mode") << true << "close" << true;
        QTest::newRow("close button, tour mode: nothing") << false << "close" << false;
        QTest::newRow("Delete, edit mode") << true << "delete" << true;
        // Unlike the close button, the Delete key works in tour mode too.
        QTest::newRow("Delete, tour mode") << false << "delete" << true;
        QTest::newRow("Delete twice before the monitor goes") << true << "delete twice" << true;
    }

    void removal()
    {
        QFETCH(bool, editMode);
        QFETCH(QString, how);
        QFETCH(bool, removed);
        // A QPointer, because the test has to see whether the monitor still exists after the
        // handlers have run.
        QPointer<CGridPanelItem> item = Place(QRect(20, 20, 81, 61));
        QVERIFY(Place(QRect(200, 20, 81, 61)));
        m_canvas->setEditMode(editMode);
        if (how == QLatin1String("close")) {
            // Press and release at one point make a click.
            Drag(item->closeButton(), QPoint(5, 5), QPoint(5, 5));
        } else {
            SendKeyRelease(item, Qt::Key_Delete);
            // The monitor is still there with its deletion pending, so a second key press must do
            // no harm.
            if (how == QLatin1String("delete twice"))
                SendKeyRelease(item, Qt::Key_Delete);
        }
        // Nothing is deleted inside the monitor's own handler.
        QVERIFY(item);
        // Runs the queued deletions, after which the QPointer is null if the monitor was removed.
        RunDeferredDeletes();
        QCOMPARE(item.isNull(), removed);
        QCOMPARE(m_canvas->itemRegions().size(), removed ? 1 : 2);
        if (removed) // its place is free again
            QVERIFY(Place(QRect(20, 20, 81, 61)));
    }

    void tourMode()
    {
        CGridPanelItem *item = Place(QRect(100, 100, 81, 61));
        item->setDecoder(7);
        // Four screens, so that screens 1 and 2 used below are part of the division.
        item->setScreenDivision(4);
        // Switched after placing, so the monitor already on the canvas has to take over the new
        // mode.
        m_canvas->setEditMode(false);
        QVERIFY(!item->isEditable());
        QSignalSpy focused(m_canvas, &CGridPanel::channelFocused);

        Drag(m_canvas, Cell(1, 1), Cell(4, 4)); // the canvas ignores the mouse
        QCOMPARE(m_canvas->itemRegions().size(), 1);
        QCOMPARE(m_canvas->rubberBand(), QRect());
        MoveBy(item, QPoint(20, 20)); // monitors do not move
        QCOMPARE(item->pos(), QPoint(100, 100));
        for (SizeHandleRect *g : item->grips())
            QVERIFY(!g->isVisible());

        QCOMPARE(item->screen(2)->focusPolicy(), Qt::ClickFocus);
        SendMouse(item->screen(2), QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
        SendMouse(item->screen(1), QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton, Qt::RightButton);
        // Two presses, one signal: the right button on screen 1 does not count. The arguments are
        // the decoder and the screen index, 7 and 2.
        QCOMPARE(focused.count(), 1);
        QCOMPARE(focused.at(0).at(0).toInt(), 7);
        QCOMPARE(focused.at(0).at(1).toInt(), 2);

        m_canvas->setEditMode(true); // in edit mode a screen press selects nothing
        QCOMPARE(item->screen(2)->focusPolicy(), Qt::NoFocus);
        SendMouse(item->screen(2), QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(focused.count(), 1);
    }

    void divisionButton_data()
    {
        QTest::addColumn<uint>("decoder");
        QTest::addColumn<int>("emitted");
        // Two clicks, two signals. Without a decoder the button still switches the division but
        // reports nothing.
        QTest::newRow("with a decoder") << 7u << 2;
        QTest::newRow("without a decoder") << 0u << 0;
    }

    void divisionButton()
    {
        QFETCH(uint, decoder);
        QFETCH(int, emitted);
        CGridPanelItem *item = Place(QRect(20, 20, 81, 61));
        if (decoder)
            item->setDecoder(decoder);
        // Setting a valid division is what enables the button, with or without a decoder.
        item->setScreenDivision(1);
        QVERIFY(item->divisionButton()->isEnabled());
        QCOMPARE(IconColour(item->divisionButton()), QColor(Qt::red));
        QSignalSpy spy(item, &CGridPanelItem::screenNumChanged);

        // Clicks toggle between one screen (red) and four (green).
        QTest::mouseClick(item->divisionButton(), Qt::LeftButton);
        QCOMPARE(item->screenDivision(), 4);
        QVERIFY(item->screen(3)->isVisible());
        QCOMPARE(IconColour(item->divisionButton()), QColor(Qt::green));
        QTest::mouseClick(item->divisionButton(), Qt::LeftButton);
        QCOMPARE(item->screenDivision(), 1);
        QVERIFY(!item->screen(3)->isVisible());
        QCOMPARE(IconColour(item->divisionButton()), QColor(Qt::red));

        QCOMPARE(spy.count(), emitted);
        if (emitted) {
            QCOMPARE(spy.at(0).at(0).value<ulong>(), ulong(7));
            QCOMPARE(spy.at(0).at(1).toInt(), 4);
            QCOMPARE(spy.at(1).at(1).toInt(), 1);
        }
        item->setScreenDivision(4); // set from outside: nothing is emitted
        QCOMPARE(spy.count(), emitted);
        QVERIFY(item->divisionButton()->isChecked());
        // Zero stands for no usable division: the button is disabled and the monitor falls back to
        // one screen.
        item->setScreenDivision(0);
        QVERIFY(!item->divisionButton()->isEnabled());
        QCOMPARE(item->screenDivision(), 1);
    }

    void messagesAndDivisionsReachEveryMonitorOfTheDecoder()
    {
        CGridPanelItem *a = Place(QRect(20, 20, 81, 61));
        CGridPanelItem *b = Place(QRect(200, 20, 81, 61));
        CGridPanelItem *other = Place(QRect(20, 200, 81, 61));
        a->setDecoder(7);
        b->setDecoder(7);
        other->setDecoder(8);
        QCOMPARE(other->title(), QStringLiteral("127.0.0.8")); // no name: the address
        // Sent before the division changes, so the text must be kept until screen 1 comes into
        // use.
        m_canvas->setShowMessage(QStringLiteral("Cam 3"), 7, 1);
        // Screen indices run from 0 to 3, so index 4 must be ignored without disturbing the
        // others.
        m_canvas->setShowMessage(QStringLiteral("ignored"), 7, 4);
        m_canvas->changeScreenNum(7, 4);
        for (CGridPanelItem *item : {a, b}) {
            QCOMPARE(item->screen(1)->text(), QStringLiteral("Cam 3"));
            QCOMPARE(item->screenDivision(), 4);
            QVERIFY(item->divisionButton()->isEnabled());
        }
        // Decoder 8 received nothing, so its monitor keeps the starting text, division and
        // disabled button.
        QCOMPARE(other->screen(1)->text(), QStringLiteral("Nothing shown"));
        QCOMPARE(other->screenDivision(), 1);
        QVERIFY(!other->divisionButton()->isEnabled());
    }

    void focusOutHidesGrips()
    {
        CGridPanelItem *item = Place(QRect(20, 20, 81, 61));
        SendMouse(item, QEvent::MouseButtonPress, QPoint(40, 40), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(item->grips().at(0)->isVisible());
        // Sent directly, so the result does not depend on the window system handing out focus.
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(item, &out);
        QVERIFY(!item->grips().at(0)->isVisible());
    }
};

QTEST_MAIN(TestGridPanel)
#include "tst_gridpanel.moc"
