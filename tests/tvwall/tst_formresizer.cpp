// The resizable frame and its grips, driven by mouse events sent to the grips.
#include "tvwall/formresizer.h"
#include "tvwall/sizehandlerect.h"
#include "tvwallfixture.h"

#include <QSignalSpy>

// Drags the frame's eight grips and checks the size, the fixed position, the signal count and
// where the grips end up. The data table feeds dragGrip one grip index, mouse offset and expected
// size per row, and the other tests look at signal arguments, the right button, painting, cursors
// and swapping the form. GripPlace is the yardstick for grip positions in both the drag and the
// resize test. Mouse points are kept in global coordinates, because a grip moves with the frame
// while it is being dragged.
Q_DECLARE_METATYPE(QRect)

namespace {

// Where the table of grip places puts the top-left corner of each grip.
QPoint GripPlace(int dir, const QSize &s)
{
    // Indices run clockwise from the top-left corner and must match the grip directions. Halves
    // are rounded down: for 251 x 171 the top grip is centred on x = 125 and so stands at 120.
    // There is no range check, so dir has to be 0 to 7.
    const int w = s.width();
    const int h = s.height();
    const QPoint corner[] = {{0, 0}, {w / 2, 0}, {w, 0}, {w, h / 2}, {w, h}, {w / 2, h}, {0, h}, {0, h / 2}};
    // Grips are 10 x 10, so taking off 5 centres them on the frame's outline.
    return corner[dir] - QPoint(5, 5);
}

} // namespace

class TestFormResizer : public QObject
{
    Q_OBJECT

private slots:
    void dragGrip_data()
    {
        QTest::addColumn<int>("dir");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QSize>("formMinimum"); // minimum size of the form, which the hint carries
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("emitted");
        const QSize none(0, 0);
        // Grips 0, 1 and 7 would have to move the frame's origin to resize it, so they leave size
        // and signal count alone.
        QTest::newRow("top-left does nothing") << 0 << QPoint(30, 30) << none << QSize(200, 150) << 0;
        QTest::newRow("top does nothing") << 1 << QPoint(0, 40) << none << QSize(200, 150) << 0;
        QTest::newRow("left does nothing") << 7 << QPoint(-40, 10) << none << QSize(200, 150) << 0;
        QTest::newRow("right dragged diagonally: width only") << 3 << QPoint(30, 25) << none << QSize(230, 150) << 1;
        // The upward drag of 20 is ignored; only 200 + 15 = 215 counts.
        QTest::newRow("top-right: width only") << 2 << QPoint(15, -20) << none << QSize(215, 150) << 1;
        QTest::newRow("bottom-left: height only") << 6 << QPoint(-30, 20) << none << QSize(200, 170) << 1;
        QTest::newRow("bottom: height only") << 5 << QPoint(10, -30) << none << QSize(200, 120) << 1;
        QTest::newRow("bottom-right: both") << 4 << QPoint(20, 10) << none << QSize(220, 160) << 1;
        // The drag asks for 50 x 0, which is held at the 100 x 80 set on the frame.
        QTest::newRow("stops at the minimum size") << 4 << QPoint(-150, -150) << none << QSize(100, 80) << 1;
        // The form's 160 x 120 is larger than the frame's own 100 x 80, so the larger limit has to
        // win.
        QTest::newRow("stops at the minimum size hint") << 4 << QPoint(-150, -150) << QSize(160, 120)
                                                        << QSize(160, 120) << 1;
        QTest::newRow("stops at the maximum size") << 4 << QPoint(400, 400) << none << QSize(300, 250) << 1;
        // A move event is still sent, but at the press point, so an unchanged size must not be
        // reported.
        QTest::newRow("press and release without a move") << 4 << QPoint(0, 0) << none << QSize(200, 150) << 0;
    }

    void dragGrip()
    {
        QFETCH(int, dir);
        QFETCH(QPoint, delta);
        QFETCH(QSize, formMinimum);
        QFETCH(QSize, size);
        QFETCH(int, emitted);
        QWidget parent;
        parent.resize(500, 400);
        FormResizer r(&parent);
        // Declared after r so that it is destroyed first; a parent widget deletes its remaining
        // children, which would be fatal for one on the stack.
        QWidget form;
        // An empty size marks rows where the form sets no limit of its own.
        if (!formMinimum.isEmpty())
            form.setMinimumSize(formMinimum);
        r.setFormWindow(&form);
        r.setMinimumSize(100, 80);
        r.setMaximumSize(300, 250);
        r.setGeometry(40, 30, 200, 150);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // Created after the geometry is set, so that only signals from the drag are counted.
        QSignalSpy spy(&r, &FormResizer::formWindowSizeChanged);

        SizeHandleRect *grip = r.grips().at(dir);
        // Taken once, before the drag. Asking the grip again after the move would give a shifted
        // point, since the grip follows the frame.
        const QPoint start = grip->mapToGlobal(QPoint(5, 5));
        SendMouseGlobal(grip, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        SendMouseGlobal(grip, QEvent::MouseMove, start + delta, Qt::NoButton, Qt::LeftButton);
        SendMouseGlobal(grip, QEvent::MouseButtonRelease, start + delta, Qt::LeftButton, Qt::NoButton);

        QCOMPARE(r.size(), size);
        QCOMPARE(r.pos(), QPoint(40, 30)); // a resize never moves the frame
        QCOMPARE(spy.count(), emitted);
        // Grips follow every resize.
        for (SizeHandleRect *g : r.grips())
            QCOMPARE(g->pos(), GripPlace(g->direction(), size));
    }

    void releaseReportsThePressAndReleasePoints()
    {
        FormResizer r;
        r.resize(200, 150);
        QSignalSpy spy(&r, &FormResizer::formWindowSizeChanged);
        SizeHandleRect *grip = r.grips().at(SizeHandleRect::GripBottomRight);
        const QPoint start = r.mapToGlobal(QPoint(198, 148));
        SendMouseGlobal(grip, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        SendMouseGlobal(grip, QEvent::MouseMove, start + QPoint(12, 7), Qt::NoButton, Qt::LeftButton);
        SendMouseGlobal(grip, QEvent::MouseButtonRelease, start + QPoint(12, 7), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(spy.count(), 1);
        // The rectangles carry the mouse points in frame coordinates, not the frame's size: the
        // press at (198, 148) gives 198 x 148 although the frame is 200 x 150.
        QCOMPARE(spy.at(0).at(0).value<QRect>(), QRect(0, 0, 198, 148));
        // 198 + 12 = 210 and 148 + 7 = 155.
        QCOMPARE(spy.at(0).at(1).value<QRect>(), QRect(0, 0, 210, 155));
    }

    void rightButtonStartsNothing()
    {
        FormResizer r;
        r.resize(200, 150);
        QSignalSpy spy(&r, &FormResizer::formWindowSizeChanged);
        SizeHandleRect *grip = r.grips().at(SizeHandleRect::GripBottomRight);
        const QPoint start = grip->mapToGlobal(QPoint(5, 5));
        QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), start, Qt::RightButton, Qt::RightButton,
                          Qt::NoModifier);
        // Qt creates events as accepted, so the flag is cleared first; otherwise the check after
        // sending would pass even if nobody handled the press.
        press.ignore();
        QApplication::sendEvent(grip, &press);
        QVERIFY(press.isAccepted());
        SendMouseGlobal(grip, QEvent::MouseMove, start + QPoint(30, 30), Qt::NoButton, Qt::RightButton);
        SendMouseGlobal(grip, QEvent::MouseButtonRelease, start + QPoint(30, 30), Qt::RightButton, Qt::NoButton);
        QCOMPARE(r.size(), QSize(200, 150));
        QCOMPARE(spy.count(), 0);
    }

    void gripsFollowResizesAndShowTheirState()
    {
        QWidget window;
        window.resize(400, 300);
        FormResizer r(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Odd sizes bring out the rounding of the middle grips.
        r.resize(251, 171);
        for (SizeHandleRect *g : r.grips()) {
            QCOMPARE(g->pos(), GripPlace(g->direction(), QSize(251, 171)));
            QCOMPARE(g->size(), QSize(10, 10));
            // isVisible needs shown ancestors too, which is why the window is shown first.
            QVERIFY(g->isVisible()); // a new frame shows its grips as active
        }
        SizeHandleRect *grip = r.grips().at(SizeHandleRect::GripRight);
        const QColor fill = grip->palette().color(QPalette::Text);
        QImage image = grip->grab().toImage();
        // Opposite corners of the 10 x 10 grip show the border colour, and the centre shows the
        // fill.
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(9, 9), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(5, 5), fill);
        r.setState(SizeHandleRect::GripInactive);
        image = grip->grab().toImage();
        QCOMPARE(image.pixelColor(0, 5), QColor(Qt::red));
        r.setState(SizeHandleRect::GripHidden);
        for (SizeHandleRect *g : r.grips())
            QVERIFY(!g->isVisible());
    }

    void cursorsFollowWhatAGripChanges()
    {
        FormResizer r;
        // Indexed by direction. The three grips that do nothing keep the arrow, and the top-right
        // and bottom-left corners show the one axis they change instead of a diagonal.
        const Qt::CursorShape shapes[] = {Qt::ArrowCursor,    Qt::ArrowCursor,    Qt::SizeHorCursor,
                                          Qt::SizeHorCursor,  Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                          Qt::SizeVerCursor,  Qt::ArrowCursor};
        for (SizeHandleRect *g : r.grips())
            QCOMPARE(g->cursor().shape(), shapes[g->direction()]);
    }

    void formWindowIsReplacedNotDeleted()
    {
        FormResizer r;
        // QPointer turns null when its widget is deleted, which makes a wrong deletion visible
        // below.
        QPointer<QWidget> first = new QWidget;
        r.setFormWindow(first);
        QCOMPARE(r.formWindow(), first.data());
        QWidget second;
        r.setFormWindow(&second);
        QVERIFY(first); // taken out, still there
        QCOMPARE(r.formWindow(), &second);
        r.setFormWindow(nullptr);
        QCOMPARE(r.formWindow(), nullptr);
        // Once replaced, the form is the caller's to delete.
        delete first;
    }
};

// Supplies main with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFormResizer)
#include "tst_formresizer.moc"
