// The map thumbnail: the frame's size and place, clicks, markers, the toggle
// inside a map view, and what it draws expanded and collapsed.
#include "emap/mapview.h"
#include "emap/thumbnail.h"

#include "core/appcontext.h"

#include <QGraphicsWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// A single flat colour lets drawn() compare exact pixel values; a new QPixmap holds undefined
// pixels until filled. QPixmap needs the application object to exist, so call this only from
// inside a test.
QPixmap Picture(int w, int h)
{
    QPixmap picture(w, h);
    picture.fill(QColor(40, 90, 200));
    return picture;
}

} // namespace

// Qt Test runs each private slot as a test, and pairs frame() and mouse() with their _data() slots
// by name, running them once per row.
class TestThumbnail : public QObject
{
    Q_OBJECT

private slots:
    // Runs once after the last test, when the widgets the tests keep as locals are already gone.
    void cleanupTestCase() { CAppContext::ReleaseInstance(); }

    void frame_data()
    {
        // Values streamed into a row must match the column types exactly, hence 2.0 and not 2
        // below.
        QTest::addColumn<double>("r");
        QTest::addColumn<QPoint>("centre");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QPoint>("offset");
        // The 200x150 overview over 2 gives 100x75. The centre maps to (100, 75), and taking off
        // half the frame in whole pixels, (50, 37), leaves (50, 38).
        QTest::newRow("r 2, middle") << 2.0 << QPoint(400, 300) << QSize(100, 75) << QPoint(50, 38);
        QTest::newRow("r 2, past the left edge, not clamped") << 2.0 << QPoint(0, 0) << QSize(100, 75) << QPoint(-50, -37);
        // 150 / 4 = 37.5 is cut to 37, and half of that to 18, so the top is 150 - 18 = 132.
        QTest::newRow("r 4") << 4.0 << QPoint(800, 600) << QSize(50, 37) << QPoint(175, 132);
        QTest::newRow("r 1: whole overview, centred") << 1.0 << QPoint(400, 300) << QSize(200, 150) << QPoint(0, 0);
        // The ratio does not enlarge the frame beyond the overview, and the off-centre point has
        // no effect.
        QTest::newRow("r below 1: whole overview at (0, 0)") << 0.5 << QPoint(700, 500) << QSize(200, 150) << QPoint(0, 0);
    }

    void frame()
    {
        QFETCH(double, r);
        QFETCH(QPoint, centre);
        CThumbnail thumbnail;
        thumbnail.setPixmap(Picture(800, 600));
        QCOMPARE(thumbnail.xScale(), 0.25);
        QCOMPARE(thumbnail.yScale(), 0.25);
        // The zoom is set first because the offset depends on the frame's size.
        thumbnail.scaled(r);
        thumbnail.translate(centre);
        QTEST(thumbnail.frameSize(), "frame");
        QTEST(thumbnail.offset(), "offset");
    }

    // With no picture the view's zoom and centre leave the frame alone.
    void noPicture()
    {
        CThumbnail thumbnail;
        thumbnail.scaled(2);
        thumbnail.translate(400, 300);
        QCOMPARE(thumbnail.ratio(), 1.0);
        QCOMPARE(thumbnail.frameSize(), QSize(200, 150));
        QCOMPARE(thumbnail.offset(), QPoint(0, 0));
    }

    void mouse_data()
    {
        QTest::addColumn<bool>("drag");
        QTest::addColumn<int>("button");
        QTest::addColumn<QList<QPoint>>("asked");
        QTest::newRow("left click") << false << int(Qt::LeftButton) << QList<QPoint>{QPoint(200, 160)};
        // The press itself already asks for a move, so a drag gives two points. Positions are
        // divided by the 0.25 scale: (50, 40) becomes (200, 160) and (60, 50) becomes (240, 200).
        QTest::newRow("left drag") << true << int(Qt::LeftButton) << QList<QPoint>{QPoint(200, 160), QPoint(240, 200)};
        QTest::newRow("right click") << false << int(Qt::RightButton) << QList<QPoint>{};
        QTest::newRow("right drag") << true << int(Qt::RightButton) << QList<QPoint>{};
    }

    void mouse()
    {
        QFETCH(bool, drag);
        QFETCH(int, button);
        CThumbnail thumbnail;
        thumbnail.setPixmap(Picture(800, 600));
        thumbnail.showHide(true);
        QSignalSpy asked(&thumbnail, &CThumbnail::translateto);
        const auto b = Qt::MouseButton(button);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 40), b, b, Qt::NoModifier);
        QApplication::sendEvent(&thumbnail, &press);
        if (drag) {
            // As in real Qt move events, button() is NoButton and the held button appears only in
            // buttons().
            QMouseEvent move(QEvent::MouseMove, QPointF(60, 50), Qt::NoButton, b, Qt::NoModifier);
            QApplication::sendEvent(&thumbnail, &move);
        }
        QList<QPoint> got;
        for (const auto &args : asked)
            got << args.at(0).toPoint();
        QTEST(got, "asked");
    }

    void markers()
    {
        CThumbnail thumbnail;
        thumbnail.setPixmap(Picture(800, 600));
        QGraphicsWidget a, b;
        a.setPos(-100, 20);
        b.setPos(401.6, 299.4);
        // The result follows key order, not the order written here: 3 comes before 7, and the null
        // entry under 5 yields no marker.
        QMap<int, QGraphicsWidget *> items{{7, &b}, {3, &a}, {5, nullptr}};
        thumbnail.updateItems(items);
        // Positions are scaled by 0.25 and cut to whole pixels: 299.4 gives 74.85, hence 74. A
        // marker left of the map keeps its negative position.
        QCOMPARE(thumbnail.markers(), (QList<QPoint>{QPoint(-25, 5), QPoint(100, 74)}));
    }

    // A null picture empties and collapses it, but the toggle keeps its state.
    void resetKeepsToggle()
    {
        CThumbnail thumbnail;
        thumbnail.setPixmap(Picture(800, 600));
        thumbnail.toggle()->click();
        QVERIFY(thumbnail.toggle()->isChecked());
        // One pixel more each way than the 200x150 overview.
        QCOMPARE(thumbnail.size(), QSize(201, 151));
        QGraphicsWidget a;
        QMap<int, QGraphicsWidget *> items{{1, &a}};
        thumbnail.updateItems(items);
        thumbnail.setPixmap(QPixmap());
        QCOMPARE(thumbnail.size(), QSize(15, 15));
        QVERIFY(!thumbnail.hasPicture());
        QVERIFY(thumbnail.markers().isEmpty());
        QVERIFY(thumbnail.toggle()->isChecked());
    }

    // In the view's corner, collapsed at first; the toggle expands it to the view's proportions.
    void inView()
    {
        CMapView view(false);
        view.resize(1000, 500);
        view.show();
        // Qt holds back a hidden widget's resize event until it is shown, so the geometry is
        // checked only after that.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        CThumbnail *thumbnail = view.thumbnail();
        QCOMPARE(thumbnail->geometry(), QRect(985, 485, 15, 15));
        QVERIFY(!thumbnail->toggle()->isChecked());
        thumbnail->toggle()->click();
        // The width stays 200 and the height follows the view, 200 * 500 / 1000 = 100, plus one
        // pixel each. The bottom right corner stays put: 1000 - 201 = 799 and 500 - 101 = 399.
        QCOMPARE(thumbnail->size(), QSize(201, 101));
        QCOMPARE(thumbnail->pos(), QPoint(799, 399));
        thumbnail->toggle()->click();
        QCOMPARE(thumbnail->geometry(), QRect(985, 485, 15, 15));
    }

    void drawn()
    {
        QWidget parent;
        parent.resize(400, 300);
        // The parent owns and deletes it.
        auto *thumbnail = new CThumbnail(&parent);
        thumbnail->setPixmap(Picture(800, 600));
        thumbnail->scaled(2);
        thumbnail->translate(400, 300);
        QGraphicsWidget spot;
        spot.setPos(600, 100);
        QMap<int, QGraphicsWidget *> items{{1, &spot}};
        thumbnail->updateItems(items);
        thumbnail->toggle()->hide(); // only what the thumbnail itself draws
        thumbnail->showHide(true);

        // grab() renders without the widget being on screen. The sizes and pixel positions below
        // assume a device pixel ratio of 1.
        QImage expanded = thumbnail->grab().toImage();
        QCOMPARE(expanded.size(), QSize(201, 151));
        QCOMPARE(expanded.pixelColor(120, 20), QColor(40, 90, 200));   // the picture
        QCOMPARE(expanded.pixelColor(100, 38), QColor(Qt::green));     // the frame's top, from (50, 38)
        QCOMPARE(expanded.pixelColor(50, 80), QColor(Qt::green));      // its left side
        QCOMPARE(expanded.pixelColor(150, 28), QColor(Qt::red));       // the marker at (150, 25)
        QCOMPARE(expanded.pixelColor(100, 60), QColor(40, 90, 200));   // inside the frame, no brush

        // The toggle was hidden explicitly, so it has to be shown again to appear in the collapsed
        // image.
        thumbnail->toggle()->show();
        thumbnail->showHide(false);
        QImage collapsed = thumbnail->grab().toImage();
        QCOMPARE(collapsed.size(), QSize(15, 15));
        // Only the toggle is left: its drawn corner triangle covers the top left.
        QCOMPARE(collapsed.pixelColor(3, 3), QColor(40, 70, 130));
    }
};

QTEST_MAIN(TestThumbnail)
#include "tst_thumbnail.moc"
