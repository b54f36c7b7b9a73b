// Mouse PTZ sectors, start/stop pairs while the button is held, wheel zoom and rectangle selection of the
// video area, driven by mouse events on its picture label.
#include <QtTest>

#include "qmylabel.h"
#include "qsubwidget.h"
#include "skinfixture.h"
#include "../statewait.h"

using Command = QPair<int, int>;
using Commands = QList<Command>;
// The alias is needed because the comma in QPair<int, int> would split the macro argument. Once
// the pair is known to the meta-type system, a QList of it can be a test data column. In the class
// below a Command is (code, 0 for start or 1 for stop). The helpers move, press and release send
// hand-made mouse events to the picture label, the spy m_ptz records what the video area emits,
// and commands() turns the record into a list that is compared as a whole, so order and missing
// stops count too.
Q_DECLARE_METATYPE(Command)

class TestMousePtz : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void sectorOfPoint_data();
    void sectorOfPoint();
    void pressAndMove_data();
    void pressAndMove();
    void leavingPictureStops();
    void noPtzWithoutMode();
    void wheelZoom();
    void regionWithMovement();
    void regionWithoutMovement();
    void doubleClickKind();
    void modesAndReset();
    void cursors();

private:
    void move(int x, int y);
    void press(int x, int y, Qt::MouseButton button = Qt::LeftButton);
    void release(int x, int y);
    Commands commands() const;

    SkinFixture* m_skin = nullptr;
    QSubWidget* m_area = nullptr;
    QSignalSpy* m_ptz = nullptr;
    // Buttons held at present. Hand-made events do not update Qt's own button state, so the
    // helpers keep it here and pass it with each mouse event.
    Qt::MouseButtons m_held;
};

void TestMousePtz::initTestCase()
{
    m_skin = new SkinFixture;
    m_skin->writeStandardSkin();
    m_skin->activate();
}

void TestMousePtz::cleanupTestCase()
{
    ReleaseSkinSettings();
    delete m_skin;
}

void TestMousePtz::init()
{
    // Margin 1 on each side: a 402 x 302 area holds a 400 x 300 picture, centre (200, 150), dead zone 40 x 30.
    m_area = new QSubWidget(nullptr, 3);
    // Takes off the margins: 402 - 2 = 400 and 302 - 2 = 300. The two size checks below guard
    // this, because the coordinates in this test rely on a centre of (200, 150).
    m_area->resize(402, 302);
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area));
    QCOMPARE(m_area->PictureLabel()->size(), QSize(400, 300));
    QCOMPARE(m_area->Centre(), QPoint(200, 150));
    // Entering the picture turns on mouse tracking, so hovering reaches the video area.
    QEvent enter(QEvent::Enter);
    // sendEvent delivers at once, so the tracking flag can be checked on the next line. Without
    // tracking, moves with no button held would not reach the label in real use.
    QCoreApplication::sendEvent(m_area->PictureLabel(), &enter);
    QVERIFY(m_area->PictureLabel()->hasMouseTracking());
    // Tests can end with a button still held, as noPtzWithoutMode does with the right one, so the
    // state is cleared for each new area.
    m_held = Qt::NoButton;
    m_ptz = new QSignalSpy(m_area, &QSubWidget::sig_sendPtzCommand);
}

void TestMousePtz::cleanup()
{
    delete m_ptz;
    delete m_area;
}

void TestMousePtz::move(int x, int y)
{
    // Qt defines a move event as having no button of its own; the held ones go into the buttons
    // argument. Coordinates are relative to the label and may lie outside it, which is how leaving
    // the picture is simulated.
    QMouseEvent e(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, m_held, Qt::NoModifier);
    QCoreApplication::sendEvent(m_area->PictureLabel(), &e);
}

void TestMousePtz::press(int x, int y, Qt::MouseButton button)
{
    // The button is added before the event is built, since in Qt the button state of a press
    // already includes the pressed button.
    m_held |= button;
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), button, m_held, Qt::NoModifier);
    QCoreApplication::sendEvent(m_area->PictureLabel(), &e);
}

void TestMousePtz::release(int x, int y)
{
    // On a release the button state no longer includes the released button, so it is taken out
    // first. Only the left button is handled here.
    m_held &= ~Qt::LeftButton;
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(x, y), Qt::LeftButton, m_held, Qt::NoModifier);
    QCoreApplication::sendEvent(m_area->PictureLabel(), &e);
}

Commands TestMousePtz::commands() const
{
    Commands out;
    for (const QList<QVariant>& args : *m_ptz)
        out << Command(args.at(0).toInt(), args.at(1).toInt());
    return out;
}

void TestMousePtz::sectorOfPoint_data()
{
    // Codes by direction: 1 up, 2 down, 3 left, 4 right, 5 left-up, 6 left-down, 7 right-up, 8
    // right-down, and 0 for the dead zone. The zone includes its border: (240, 180) gives 0, while
    // (241, 150) already gives 4.
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("code");
    QTest::newRow("dead zone") << QPoint(230, 170) << 0;
    QTest::newRow("dead zone corner") << QPoint(240, 180) << 0;
    QTest::newRow("centre") << QPoint(200, 150) << 0;
    QTest::newRow("just right of dead zone") << QPoint(241, 150) << 4;
    QTest::newRow("right, slightly low") << QPoint(300, 160) << 4;
    QTest::newRow("right-down diagonal") << QPoint(300, 250) << 8;
    QTest::newRow("down, slightly right") << QPoint(210, 300) << 2;
    QTest::newRow("straight down") << QPoint(200, 290) << 2;
    QTest::newRow("straight up") << QPoint(200, 2) << 1;
    QTest::newRow("straight left") << QPoint(100, 150) << 3;
    QTest::newRow("straight right") << QPoint(399, 150) << 4;
    QTest::newRow("left-up") << QPoint(100, 50) << 5;
    QTest::newRow("left-down") << QPoint(100, 250) << 6;
    QTest::newRow("right-up") << QPoint(300, 50) << 7;
    QTest::newRow("up, slightly left") << QPoint(190, 10) << 1;
    QTest::newRow("left, slightly up") << QPoint(20, 140) << 3;
    // Sector bounds at 22.5 degrees: dy / dx = 0.40 is horizontal, 0.43 diagonal.
    QTest::newRow("below 22.5 degrees") << QPoint(300, 190) << 4;
    // The bound is tan 22.5 degrees, about 0.414. Here dx = 100 and dy = 43, so 0.43 lies above it
    // and the point is diagonal; the row before has dy = 40, so 0.40 stays horizontal.
    QTest::newRow("above 22.5 degrees") << QPoint(300, 193) << 8;
    // and at 67.5 degrees: dx / dy = 0.42 diagonal, 0.41 vertical.
    QTest::newRow("below 67.5 degrees") << QPoint(242, 50) << 7;
    // The same bound with the axes swapped: dx = 41 and dy = 100 give 0.41, just under 0.414, so
    // the point counts as straight up.
    QTest::newRow("above 67.5 degrees") << QPoint(241, 50) << 1;
    QTest::newRow("top-left corner") << QPoint(0, 0) << 5;
    // The point (400, 300) is one past the last pixel in both directions and still counts as
    // inside the picture. This matters because moves beyond the picture stop the command.
    QTest::newRow("bottom-right corner") << QPoint(400, 300) << 8;
}

void TestMousePtz::sectorOfPoint()
{
    QFETCH(QPoint, pos);
    QFETCH(int, code);
    // CodeAt needs no widget, just the point and the centre. The rest of the function repeats the
    // check through real events, so the formula and its use are tested apart.
    QCOMPARE(QSubWidget::CodeAt(pos, 200, 150), code);
    // Hovering in PTZ mode shows that code's cursor and sends nothing; a press then starts it.
    m_area->SetMouseMode(1);
    move(pos.x(), pos.y());
    QCOMPARE(m_area->CursorCode(), code);
    QVERIFY(m_ptz->isEmpty());
    press(pos.x(), pos.y());
    // A press in the dead zone is sent as well, as code 0 with start, so the rows with code 0
    // expect a pair like the others.
    QCOMPARE(commands(), Commands({Command(code, 0)}));
    release(pos.x(), pos.y());
    QCOMPARE(commands(), Commands({Command(code, 0), Command(code, 1)}));
    QCOMPARE(m_area->RunningCode(), 0);
}

void TestMousePtz::pressAndMove_data()
{
    // The lists follow one rule: a change of sector first stops the old code and then starts the
    // new one. For the first row, (300, 160) starts 4, (300, 250) gives stop 4 and start 8, (210,
    // 160) is in the dead zone and stops 8, and the release with nothing running sends {0, 1}.
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<Commands>("expected");
    // The press is at the first point (after a hover there), each further point a move with the button held,
    // then a release at the last point.
    QTest::newRow("right to right-down and back to the centre")
        << QList<QPoint>{{300, 160}, {300, 250}, {210, 160}}
        << Commands{{4, 0}, {4, 1}, {8, 0}, {8, 1}, {0, 1}};
    // The three points differ but are all in sector 4, so the moves send nothing and the release
    // ends the one command.
    QTest::newRow("same sector twice sends nothing more")
        << QList<QPoint>{{300, 160}, {320, 150}, {390, 155}} << Commands{{4, 0}, {4, 1}};
    // The press in the dead zone sends {0, 0}. Leaving the zone starts 3 without a stop for 0
    // before it, because code 0 does not count as a running command.
    QTest::newRow("from the dead zone into a sector")
        << QList<QPoint>{{200, 150}, {100, 150}, {100, 50}}
        << Commands{{0, 0}, {3, 0}, {3, 1}, {5, 0}, {5, 1}};
    // (300, 50) starts 7, and entering the dead zone stops it. Moving on inside the zone sends
    // nothing, and leaving it starts 8 without another stop.
    QTest::newRow("dead zone, out and back in")
        << QList<QPoint>{{300, 50}, {210, 150}, {205, 145}, {300, 250}}
        << Commands{{7, 0}, {7, 1}, {8, 0}, {8, 1}};
    // Passes the eight sectors one after the other, so each code is started and stopped exactly
    // once.
    QTest::newRow("all around")
        << QList<QPoint>{{200, 2}, {300, 50}, {399, 150}, {300, 250}, {200, 290}, {100, 250}, {20, 150}, {100, 50}}
        << Commands{{1, 0}, {1, 1}, {7, 0}, {7, 1}, {4, 0}, {4, 1}, {8, 0}, {8, 1}, {2, 0}, {2, 1}, {6, 0},
                    {6, 1}, {3, 0}, {3, 1}, {5, 0}, {5, 1}};
}

void TestMousePtz::pressAndMove()
{
    QFETCH(QList<QPoint>, path);
    QFETCH(Commands, expected);
    m_area->SetMouseMode(1);
    QSignalSpy active(m_area, &QSubWidget::action);
    move(path.first().x(), path.first().y());
    press(path.first().x(), path.first().y());
    // The action signal belongs to the press. It is counted before the moves start, so a signal
    // sent by a move could not hide a missing one.
    QCOMPARE(active.count(), 1);
    for (int i = 1; i < path.size(); ++i)
        move(path.at(i).x(), path.at(i).y());
    release(path.last().x(), path.last().y());
    QCOMPARE(commands(), expected);
    QCOMPARE(m_area->RunningCode(), 0);
}

void TestMousePtz::leavingPictureStops()
{
    m_area->SetMouseMode(1);
    move(300, 160);
    press(300, 160);
    // x = 450 lies beyond the 400 wide picture while the button is still held. The command must
    // end here, since the pointer no longer shows a direction.
    move(450, 160);
    QCOMPARE(commands(), Commands({{4, 0}, {4, 1}}));
    QCOMPARE(m_area->RunningCode(), 0);
    QCOMPARE(m_area->CursorCode(), 0);
    QCOMPARE(m_area->PictureLabel()->cursor().shape(), Qt::ArrowCursor);
    // Command 4 has been stopped already, so this release finds nothing running and reports the
    // stop with code 0.
    release(450, 160);
    QCOMPARE(commands(), Commands({{4, 0}, {4, 1}, {0, 1}}));

    // With nothing running, leaving still sends a stop for code 0.
    m_ptz->clear();
    move(200, 150);
    press(200, 150);
    move(-1, 100);
    QCOMPARE(commands(), Commands({{0, 0}, {0, 1}}));
}

void TestMousePtz::noPtzWithoutMode()
{
    QSignalSpy active(m_area, &QSubWidget::action);
    QSignalSpy right(m_area, &QSubWidget::sig_rightBtnClick);
    QSignalSpy released(m_area, &QSubWidget::sig_mouseRelease);
    // No mouse mode is set in this test, so the same moves and presses that would steer in PTZ
    // mode must leave the command spy empty.
    move(300, 160);
    press(300, 160);
    move(300, 250);
    release(300, 250);
    press(10, 10, Qt::RightButton);
    QVERIFY(m_ptz->isEmpty());
    QCOMPARE(m_area->CursorCode(), 0);
    // Only the left press raises action; the right press has its own signal, counted below.
    QCOMPARE(active.count(), 1);
    QCOMPARE(active.at(0).at(0).value<QSubWidget*>(), m_area);
    QCOMPARE(right.count(), 1);
    QCOMPARE(released.count(), 1);

    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_area->PictureLabel(), &wheel);
    // The wait leaves time for a delayed command, because zooming works with a timer and a wrong
    // start or stop could come late.
    QTest::qWait(50);
    QVERIFY(m_ptz->isEmpty());
}

void TestMousePtz::wheelZoom()
{
    m_area->SetMouseMode(1);
    // The turn is given as an angle delta; Qt reports one notch of a common wheel as 120, positive
    // when turned away from the user.
    auto notch = [this](int delta) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_area->PictureLabel(), &e);
    };
    // Notches in a row, before the zoom timer can run: one start.
    notch(120);
    notch(120);
    notch(120);
    QCOMPARE(commands(), Commands({{9, 0}}));
    // The stop comes from the timer, not from an event, so the test polls for it. Code 9 belongs
    // to turns up and code 10 to turns down.
    WAIT_COMPARE(commands(), Commands({{9, 0}, {9, 1}}));

    // A notch down while zooming in turns the zoom round; it stops after a quiet second.
    m_ptz->clear();
    notch(120);
    notch(-120);
    // The change of direction is handled within the second event: stop 9 comes before start 10, so
    // two zoom directions never run together.
    QCOMPARE(commands(), Commands({{9, 0}, {9, 1}, {10, 0}}));
    WAIT_COMPARE(commands(), Commands({{9, 0}, {9, 1}, {10, 0}, {10, 1}}));

    m_ptz->clear();
    notch(-120);
    QCOMPARE(commands(), Commands({{10, 0}}));
    WAIT_COMPARE(commands(), Commands({{10, 0}, {10, 1}}));
}

void TestMousePtz::regionWithMovement()
{
    m_area->SetMouseMode(2);
    QSignalSpy rect(m_area, &QSubWidget::sig_RectanglePoint);
    QSignalSpy region(m_area, &QSubWidget::sig_selectRegion);
    press(50, 60);
    QVERIFY(m_ptz->isEmpty());
    move(500, 120); // beyond the right edge: clamped to the picture
    // The rectangle is reported by a timer while the button is held, not by the move itself, so
    // the test waits for it.
    WAIT_VERIFY(!rect.isEmpty());
    // The 3 is the number given to the area in init. The end point shows the clamping: x = 500
    // became 400, while y = 120 was inside and is unchanged.
    QCOMPARE(rect.first(), QList<QVariant>({3, QPoint(50, 60), QPoint(400, 120)}));
    move(-20, -30); // clamped to (0, 0): no rectangle is reported for it
    QTest::qWait(50);
    // Reports that were on their way during the first wait are thrown away. The second wait then
    // shows that no further ones come while the end point is (0, 0).
    rect.clear();
    QTest::qWait(50);
    QVERIFY(rect.isEmpty());
    move(120, 200);
    release(120, 200);
    QCOMPARE(region.count(), 1);
    // The region runs from the press to the release point. The detours outside the picture leave
    // no trace in it.
    QCOMPARE(region.first(), QList<QVariant>({3, QPoint(50, 60), QPoint(120, 200)}));
    // The last rectangle report has both points at (0, 0), which closes the series sent during the
    // selection.
    QCOMPARE(rect.last(), QList<QVariant>({3, QPoint(0, 0), QPoint(0, 0)}));
    // The selection timer is gone after the release.
    rect.clear();
    QTest::qWait(50);
    QVERIFY(rect.isEmpty());
    QVERIFY(m_ptz->isEmpty());
}

void TestMousePtz::regionWithoutMovement()
{
    m_area->SetMouseMode(2);
    QSignalSpy rect(m_area, &QSubWidget::sig_RectanglePoint);
    QSignalSpy region(m_area, &QSubWidget::sig_selectRegion);
    QSignalSpy released(m_area, &QSubWidget::sig_mouseRelease);
    press(70, 80);
    QTest::qWait(60);
    // With no move there is no end point yet, so the timer has nothing to report although 60 ms
    // pass.
    QVERIFY(rect.isEmpty());
    release(70, 80);
    QCOMPARE(region.count(), 1);
    // An end point of (-1, -1) tells the receiver that the mouse did not move, which cannot be
    // confused with a point inside the picture.
    QCOMPARE(region.first(), QList<QVariant>({3, QPoint(70, 80), QPoint(-1, -1)}));
    QCOMPARE(rect.count(), 1);
    QCOMPARE(rect.first(), QList<QVariant>({3, QPoint(0, 0), QPoint(0, 0)}));
    // In selection mode the release is reported as a region and not as sig_mouseRelease;
    // noPtzWithoutMode shows the opposite case.
    QCOMPARE(released.count(), 0);
}

void TestMousePtz::doubleClickKind()
{
    QSignalSpy dbl(m_area, &QSubWidget::DoubleClickVideoWidget);
    // This event goes to the video area itself and not to its label, unlike those of the other
    // helpers.
    auto doubleClick = [this] {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_area, &e);
    };
    doubleClick();
    m_area->SetMouseMode(1);
    doubleClick();
    m_area->SetMouseMode(2);
    doubleClick();
    QCOMPARE(dbl.count(), 3);
    QCOMPARE(dbl.at(0), QList<QVariant>({3, 0}));
    QCOMPARE(dbl.at(1), QList<QVariant>({3, 0}));
    // The second argument is the kind of double click: 1 in selection mode, 0 both without a mode
    // and in PTZ mode.
    QCOMPARE(dbl.at(2), QList<QVariant>({3, 1}));
}

void TestMousePtz::modesAndReset()
{
    m_area->SetMouseMode(1);
    QVERIFY(m_area->IsPtzMode() && !m_area->IsSelectionMode());
    // 7 is no known mode and leaves PTZ mode as it was, whereas -1 below ends the current mode.
    m_area->SetMouseMode(7);
    QVERIFY(m_area->IsPtzMode() && !m_area->IsSelectionMode());
    m_area->SetMouseMode(2);
    QVERIFY(!m_area->IsPtzMode() && m_area->IsSelectionMode());
    m_area->SetMouseMode(-1);
    QVERIFY(!m_area->IsPtzMode() && !m_area->IsSelectionMode());

    // A reset ends the mode but not a running command.
    m_area->SetMouseMode(1);
    m_area->ShowMessage("No video");
    move(300, 160);
    press(300, 160);
    m_area->Reset();
    QVERIFY(!m_area->IsPtzMode());
    QCOMPARE(m_area->PictureLabel()->MessageText(), QString());
    QCOMPARE(m_area->RunningCode(), 4);
    // The mode has ended by now, so the release sends no stop, and the list keeps just the start
    // of 4.
    release(300, 160);
    QCOMPARE(commands(), Commands({{4, 0}}));
}

void TestMousePtz::cursors()
{
    QCOMPARE(QSubWidget::CursorPictureKey(0), QString("ptzcenter"));
    QCOMPARE(QSubWidget::CursorPictureKey(6), QString("ptzleftdown"));
    QCOMPARE(QSubWidget::CursorPictureKey(11), QString("window_Drag"));
    // Zoom code 9 has no picture of its own and gives an empty key.
    QVERIFY(QSubWidget::CursorPictureKey(9).isEmpty());
    QMyLabel* label = m_area->PictureLabel();
    m_area->SetCursorCode(4);
    QCOMPARE(label->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(label->cursor().pixmap().size(), QSize(20, 20));
    // The hot spot is half the picture size, 20 / 2 = 10 in both directions, so the middle of the
    // picture is the point that counts.
    QCOMPARE(label->cursor().hotSpot(), QPoint(10, 10));
    m_area->SetCursorCode(11);
    QCOMPARE(label->cursor().shape(), Qt::BitmapCursor);
    m_area->SetCursorCode(12);
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    // A code without a picture falls back to the arrow, but the code itself is kept, as the last
    // check shows.
    m_area->SetCursorCode(10);
    QCOMPARE(label->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(m_area->CursorCode(), 10);
}

QTEST_MAIN(TestMousePtz)
#include "tst_mouseptz.moc"
