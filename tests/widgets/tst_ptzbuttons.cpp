/*
 * Tests the round CPTZButtons pad: the geometry of its circle points and masks, the style sheet
 * built from the configuration, and the command signals of its nine buttons. The configuration
 * written in initTestCase fixes a pad of 120 by 120 with radii 60 and 20, and the expected
 * coordinates rest on its centre at (60, 60). Buttons and SectorMiddle share one numbering, so a
 * direction index picks both a button and a point that must hit it; commands uses the pair to
 * press and release, and a signal spy records the command and action sent.
 */
#include "ptzbuttons.h"
#include "pushbutton.h"
#include "widgetfixture.h"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>

class TestPtzButtons : public QObject
{
    Q_OBJECT
    CWidgetFixture m_run;

    // Clockwise from the top in steps of 45 degrees, with the centre last at index 8. The order
    // must agree with SectorMiddle and with the direction column of commands_data.
    static QList<CPushButton *> Buttons(CPTZButtons &pad)
    {
        return {pad.m_up, pad.m_upRight, pad.m_right, pad.m_downRight, pad.m_down,
                pad.m_downLeft, pad.m_left, pad.m_upLeft, pad.m_centre};
    }

    // A point in the middle of direction d's sector (d x 45 degrees), or the centre for d = 8.
    static QPoint SectorMiddle(int d)
    {
        if (d == 8)
            return QPoint(60, 60);
        // Angles run clockwise from the top, so sine gives x, and cosine is subtracted because y
        // grows downwards. Radius 40 lies halfway between the two circles: d = 1 gives 60 + 28 and
        // 60 - 28, the point (88, 32).
        const double a = d * 45.0 * M_PI / 180.0;
        return QPoint(60 + int(std::lround(40 * std::sin(a))), 60 - int(std::lround(40 * std::cos(a))));
    }

private slots:
    void initTestCase()
    {
        m_run.Write(QStringLiteral("Resources/buttons/PicSetting.Conf"),
                    "[PTZ_DIRECTION]\nsize=120:120\noutRadious=60\ninRadious=20\n"
                    "Normal=ptz_n.png\nHover=ptz_h.png\nChecked=ptz_c.png\nDisable=ptz_d.png\n");
        m_run.Activate();
    }

    void circlePoints_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("index");
        QTest::addColumn<QPoint>("point");
        QTest::newRow("outer 0") << 60 << 0 << QPoint(60, 0);
        // Points are 22.5 degrees apart, clockwise from the top, and rounded. For index 1, 60 x
        // sin 22.5 is 22.96 and 60 x cos 22.5 is 55.43, so x is 82.96, rounded to 83, and y is
        // 4.57, rounded to 5.
        QTest::newRow("outer 22.5") << 60 << 1 << QPoint(83, 5);
        QTest::newRow("outer 45") << 60 << 2 << QPoint(102, 18);
        QTest::newRow("outer 90") << 60 << 4 << QPoint(120, 60);
        QTest::newRow("outer 202.5") << 60 << 9 << QPoint(37, 115);
        QTest::newRow("outer 337.5") << 60 << 15 << QPoint(37, 5);
        QTest::newRow("inner 90") << 20 << 4 << QPoint(80, 60);
        QTest::newRow("inner 180") << 20 << 8 << QPoint(60, 80);
        QTest::newRow("inner 270") << 20 << 12 << QPoint(40, 60);
    }

    void circlePoints()
    {
        QFETCH(int, radius);
        QFETCH(int, index);
        QFETCH(QPoint, point);
        const QVector<QPoint> points = CPTZButtons::CirclePoints(60, radius);
        QCOMPARE(points.size(), 16);
        QCOMPARE(points.at(index), point);
        // Exactly symmetric about both axes through the centre.
        for (int k = 0; k < 16; ++k) {
            // Index 16 - k is the mirror image of k to the left or right, and 24 - k the one above
            // or below; the remainder brings both back into 0 to 15. Points 1 and 15 are (83, 5)
            // and (37, 5): their x values add up to 120 and their y values are equal.
            QCOMPARE(points[k].x() + points[(16 - k) % 16].x(), 120);
            QCOMPARE(points[k].y(), points[(16 - k) % 16].y());
            QCOMPARE(points[k].y() + points[(24 - k) % 16].y(), 120);
            QCOMPARE(points[k].x(), points[(24 - k) % 16].x());
        }
    }

    void padForm()
    {
        CPTZButtons pad;
        QCOMPARE(pad.size(), QSize(120, 120));
        const QString buttons = CAppContext::GetInstance()->m_buttonsFolder;
        // Compared character by character, including the two tabs after the hover rule.
        QCOMPARE(pad.styleSheet(),
                 QStringLiteral("QToolButton{background-image:url(%1/ptz_n.png);} "
                                "QToolButton:hover{background-image:url(%1/ptz_h.png);}\t\t"
                                "QToolButton:pressed,QToolButton:checked{background-image:url(%1/ptz_c.png);}")
                     .arg(buttons));
        for (CPushButton *b : Buttons(pad)) {
            QVERIFY(b);
            // All nine buttons cover the whole pad and lie on top of each other, so the masks
            // alone decide which one gets a mouse press.
            QCOMPARE(b->geometry(), QRect(0, 0, 120, 120));
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
            QCOMPARE(b->isCheckable(), b == pad.m_centre);
        }
    }

    // The masks tile the disc: no point in two of them, none outside the
    // circle, and the middle of each sector reaches its own button.
    void masksTileTheDisc()
    {
        CPTZButtons pad;
        const QList<CPushButton *> buttons = Buttons(pad);
        int covered = 0;
        // Starts two pixels before the pad and ends two pixels after it, to catch masks that reach
        // beyond its edges.
        for (int y = -2; y < 122; ++y) {
            for (int x = -2; x < 122; ++x) {
                int hits = 0;
                for (CPushButton *b : buttons)
                    hits += b->mask().contains(QPoint(x, y)) ? 1 : 0;
                QVERIFY2(hits <= 1, qPrintable(QStringLiteral("(%1, %2) in %3 masks").arg(x).arg(y).arg(hits)));
                // One pixel more than the radius of 60, to allow for the rounding of the corner
                // points.
                if (std::hypot(x - 60, y - 60) > 61)
                    QVERIFY2(hits == 0, qPrintable(QStringLiteral("(%1, %2) outside the circle").arg(x).arg(y)));
                covered += hits;
            }
        }
        // Nine tenths of the disc area is about 10178 pixels. The sectors are polygons with
        // straight edges, so they cannot fill the circle completely.
        QVERIFY(covered > int(0.9 * M_PI * 60 * 60)); // the sectors fill nearly the whole disc
        // childAt respects the masks, so this checks the same choice that a mouse press depends
        // on.
        for (int d = 0; d < 9; ++d)
            QCOMPARE(pad.childAt(SectorMiddle(d)), buttons.at(d));
        // The corner point is about 82 pixels from the centre, well outside the circle, so it hits
        // no button.
        QCOMPARE(pad.childAt(QPoint(2, 2)), nullptr);
    }

    void commands_data()
    {
        QTest::addColumn<int>("direction"); // index into Buttons()
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QList<int>>("actions"); // emitted actions in order
        QTest::addColumn<bool>("checked");
        // Action 0 starts a command and 1 stops it. The eight direction buttons are not checkable
        // and act for as long as they are held.
        QTest::newRow("up: start on press") << 0 << 0 << "press" << QList<int>{0} << false;
        QTest::newRow("up: stop on release") << 0 << 0 << "press release" << QList<int>{0, 1} << false;
        QTest::newRow("down-left") << 5 << 34 << "press release" << QList<int>{0, 1} << false;
        // The centre toggles instead: a full click is needed before it sends anything, and its new
        // checked state decides between start and stop.
        QTest::newRow("centre: nothing on press") << 8 << 40 << "press" << QList<int>{} << false;
        QTest::newRow("centre: first click starts") << 8 << 40 << "press release" << QList<int>{0} << true;
        QTest::newRow("centre: second click stops") << 8 << 40 << "press release press release" << QList<int>{0, 1}
                                                    << false;
        QTest::newRow("no command") << 0 << -1 << "press release" << QList<int>{} << false;
        // Without a command nothing is sent, but the click still toggles the button.
        QTest::newRow("centre without command") << 8 << -1 << "press release" << QList<int>{} << true;
    }

    void commands()
    {
        QFETCH(int, direction);
        QFETCH(int, command);
        QFETCH(QString, steps);
        QFETCH(QList<int>, actions);
        QFETCH(bool, checked);
        CPTZButtons pad;
        CPushButton *button = Buttons(pad).at(direction);
        // For -1 the setter is not called, so the button keeps the state it has without a command.
        if (command >= 0)
            button->setCommand(command);
        QSignalSpy clicks(button, &CPushButton::sig_btnClick);
        const QPoint at = SectorMiddle(direction);
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            if (step == QLatin1String("press")) {
                // The point is given in pad coordinates; it can be used for the button as it
                // stands because each button starts at (0, 0) of the pad.
                QTest::mousePress(button, Qt::LeftButton, {}, at);
                QVERIFY(button->font().bold());
            } else {
                QTest::mouseRelease(button, Qt::LeftButton, {}, at);
                // Holds for the centre too: after a click it is checked but not bold, whereas
                // emitChecked(true) makes it bold.
                QVERIFY(!button->font().bold());
            }
        }
        QList<int> seen;
        for (const QList<QVariant> &args : clicks) {
            QCOMPARE(args.at(0).toInt(), command);
            seen << args.at(1).toInt();
        }
        QCOMPARE(seen, actions);
        QCOMPARE(button->isChecked(), checked);
    }

    void emitCheckedSetsTheCentreQuietly()
    {
        CPTZButtons pad;
        pad.m_centre->setCommand(40);
        QSignalSpy clicks(pad.m_centre, &CPushButton::sig_btnClick);
        QSignalSpy checks(pad.m_centre, &CPushButton::sig_btnChecked);
        // Sets the checked state and the bold font and emits sig_btnChecked, but not sig_btnClick,
        // so changing the display this way sends no command.
        pad.m_centre->emitChecked(true);
        QVERIFY(pad.m_centre->isChecked());
        QVERIFY(pad.m_centre->font().bold());
        pad.m_centre->emitChecked(false);
        QVERIFY(!pad.m_centre->isChecked());
        QVERIFY(!pad.m_centre->font().bold());
        QCOMPARE(checks.count(), 2);
        QCOMPARE(clicks.count(), 0);
    }
};

QTEST_MAIN(TestPtzButtons)
#include "tst_ptzbuttons.moc"
