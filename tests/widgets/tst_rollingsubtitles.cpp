/*
 * Checks a marquee that moves a label from the right edge of its strip until it has left on the
 * other side, then asks for the next text. The tests share one known geometry and read back the
 * animation values, the restart period and the label position. Nothing waits for real time: the
 * animation is set to a chosen moment, and a timer event with the marquee's own timer id is sent
 * by hand. Two subclasses override the next-text slot, one to count requests and one to supply a
 * text during the tick.
 */
#include "rollingsubtitles.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QtTest>

namespace {

// Counts the next-text requests that reach the virtual slot.
class CountingSubtitles : public CRollingSubtitles
{
public:
    int requests = 0;
    void slot_nextItem() override { ++requests; }
};

// Puts the next text into the label as an owner does, without fitting the label to it.
class TextSubtitles : public CRollingSubtitles
{
public:
    QString next;
    void slot_nextItem() override { label()->setText(next); }
};

} // namespace

class TestRollingSubtitles : public QObject
{
    Q_OBJECT

private:
    // A shown 400 x 30 marquee with a 200 x 20 label.
    static void setUp(CRollingSubtitles &marquee)
    {
        marquee.label()->resize(200, 20);
        marquee.show();
        // The resize comes after show() because Qt holds back the resize event of a hidden widget.
        // Sent to a shown one, it reaches the marquee at once, when the label already has its 200
        // px width.
        marquee.resize(400, 30);
    }

private slots:
    void runGeometry()
    {
        CRollingSubtitles marquee;
        setUp(marquee);
        // The run is strip plus label, 400 + 200 = 600 px. At 10 ms per pixel the animation takes
        // 6000 ms; at 12 ms per pixel the restart is due after 7200 ms, so 1200 ms pass with the
        // label out of sight.
        QCOMPARE(marquee.runLength(), 600);
        QCOMPARE(marquee.animation()->duration(), 6000);
        QCOMPARE(marquee.restartPeriod(), 7200);
        // The label starts just beyond the right edge and ends at minus its own width. Its y of 5
        // is (30 - 20) / 2, which centres it in the strip.
        QCOMPARE(marquee.animation()->startValue().toRect(), QRect(400, 5, 200, 20));
        QCOMPARE(marquee.animation()->endValue().toRect(), QRect(-200, 5, 200, 20));
        QCOMPARE(marquee.restartTimerId(), 0);
        QCOMPARE(marquee.animation()->state(), QAbstractAnimation::Stopped);
    }

    void restartTimerAsksForTheNextText()
    {
        CountingSubtitles marquee;
        setUp(marquee);
        QSignalSpy next(&marquee, &CRollingSubtitles::sig_nextItem);
        marquee.startRolling();
        QVERIFY(marquee.restartTimerId() != 0);
        QCOMPARE(marquee.animation()->state(), QAbstractAnimation::Running);
        QCOMPARE(marquee.label()->x(), 400);
        QCOMPARE(next.count(), 0);

        // Half of the 6000 ms covers 300 of the 600 px, so the label stands at 400 - 300 = 100.
        marquee.animation()->setCurrentTime(3000);
        QCOMPARE(marquee.label()->x(), 100);
        // Carrying the marquee's current timer id, this event takes the place of the 7200 ms
        // timeout.
        QTimerEvent tick(marquee.restartTimerId());
        QCoreApplication::sendEvent(&marquee, &tick);
        QCOMPARE(next.count(), 1);
        QCOMPARE(marquee.requests, 1);
        QCOMPARE(marquee.animation()->state(), QAbstractAnimation::Running);
        QCOMPARE(marquee.animation()->currentTime(), 0);
        QCOMPARE(marquee.label()->x(), 400);

        // A timer of someone else's is not a restart.
        QTimerEvent other(marquee.restartTimerId() + 1000);
        QCoreApplication::sendEvent(&marquee, &other);
        QCOMPARE(next.count(), 1);

        marquee.stopRolling();
        QCOMPARE(marquee.restartTimerId(), 0);
        QCOMPARE(marquee.animation()->state(), QAbstractAnimation::Stopped);
    }

    // The text the owner puts in at the tick runs whole, whatever its width against the last one: the run is
    // laid out again for it (its length, the end of the run and the restart period).
    void nextTextRunsWithItsOwnWidth_data()
    {
        QTest::addColumn<int>("characters");
        QTest::newRow("wider than the strip") << 120;
        QTest::newRow("narrower than the last text") << 4;
    }
    void nextTextRunsWithItsOwnWidth()
    {
        QFETCH(int, characters);
        TextSubtitles marquee;
        setUp(marquee);
        marquee.next = QString(characters, QLatin1Char('W'));
        const int width = marquee.label()->fontMetrics().horizontalAdvance(marquee.next);
        marquee.startRolling();
        // Mid-run, so that time 0 and x = 400 after the tick prove a restart.
        marquee.animation()->setCurrentTime(3000);
        QTimerEvent tick(marquee.restartTimerId());
        QCoreApplication::sendEvent(&marquee, &tick);
        QCOMPARE(marquee.label()->text(), marquee.next);
        // The slot changed nothing but the text, so this width must come from the marquee's own
        // fitting during the tick. The check is "at least" because a label may need more room than
        // the bare text.
        QVERIFY2(marquee.label()->width() >= width,
                 qPrintable(QStringLiteral("%1 px for %2").arg(marquee.label()->width()).arg(width)));
        // Expected values derive from the fitted width, since font metrics differ between
        // machines. A label of 50 px would give a run of 450 px, a period of 5400 ms and a
        // duration of 4500 ms.
        QCOMPARE(marquee.runLength(), 400 + marquee.label()->width());
        QCOMPARE(marquee.restartPeriod(), marquee.runLength() * 12);
        QCOMPARE(marquee.animation()->duration(), marquee.runLength() * 10);
        QCOMPARE(marquee.animation()->currentTime(), 0);
        QCOMPARE(marquee.label()->x(), 400);
        QCOMPARE(marquee.animation()->endValue().toRect().x(), -marquee.label()->width());
        QVERIFY(marquee.restartTimerId() != 0);
    }

    void resizeWhileRunningRestartsAtTheRightEdge()
    {
        CRollingSubtitles marquee;
        setUp(marquee);
        marquee.startRolling();
        marquee.animation()->setCurrentTime(3000);
        // The new run is 500 + 200 = 700 px, and 700 * 12 = 8400 ms. The label goes back to the
        // new right edge rather than continuing from the middle.
        marquee.resize(500, 30);
        QCOMPARE(marquee.runLength(), 700);
        QCOMPARE(marquee.restartPeriod(), 8400);
        QVERIFY(marquee.restartTimerId() != 0);
        QCOMPARE(marquee.animation()->state(), QAbstractAnimation::Running);
        QCOMPARE(marquee.animation()->currentTime(), 0);
        QCOMPARE(marquee.label()->x(), 500);
        QCOMPARE(marquee.animation()->endValue().toRect().x(), -200);
    }

    void resizeWhileStoppedOnlyUpdatesTheValues()
    {
        CRollingSubtitles marquee;
        setUp(marquee);
        const QPoint before = marquee.label()->pos();
        // The run becomes 300 + 200 = 500 px, hence 5000 ms, and y becomes (40 - 20) / 2 = 10.
        // With the animation stopped, the label itself must not be moved.
        marquee.resize(300, 40);
        QCOMPARE(marquee.restartTimerId(), 0);
        QCOMPARE(marquee.animation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(marquee.animation()->duration(), 5000);
        QCOMPARE(marquee.animation()->startValue().toRect(), QRect(300, 10, 200, 20));
        QCOMPARE(marquee.label()->pos(), before);
    }

    void mousePress_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("presses");
        QTest::newRow("left alone") << int(Qt::LeftButton) << int(Qt::LeftButton) << 1;
        // A left press counts when no other button is held with it.
        QTest::newRow("left with right held") << int(Qt::LeftButton) << int(Qt::LeftButton | Qt::RightButton) << 0;
        QTest::newRow("right") << int(Qt::RightButton) << int(Qt::RightButton) << 0;
        QTest::newRow("middle") << int(Qt::MiddleButton) << int(Qt::MiddleButton) << 0;
    }

    void mousePress()
    {
        QFETCH(int, button);
        QFETCH(int, buttons);
        QFETCH(int, presses);
        CRollingSubtitles marquee;
        setUp(marquee);
        QSignalSpy pressed(&marquee, &CRollingSubtitles::sig_mousePress);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), Qt::MouseButton(button),
                          Qt::MouseButtons(buttons), Qt::NoModifier);
        QCoreApplication::sendEvent(&marquee, &press);
        QCOMPARE(pressed.count(), presses);
    }

    void destroyedWhileRunning()
    {
        // On the heap, so that the deletion falls in the middle of a run with the timer still
        // active; the test passes by getting through it.
        auto *marquee = new CRollingSubtitles;
        setUp(*marquee);
        marquee->startRolling();
        marquee->animation()->setCurrentTime(1000);
        delete marquee;
    }
};

QTEST_MAIN(TestRollingSubtitles)
#include "tst_rollingsubtitles.moc"
