// The 24-hour time line: how the colour table is drawn, the thumbs, the selected time and the host's cursor.
#include <QtTest>

#include "mousehelpers.h"
#include "playbacksliderwidget.h"
#include "shapewidget.h"
#include "skinfixture.h"
#include "timerline.h"
#include "timerslider.h"

namespace {
// qRgb sets alpha to 255, which is also what QImage::pixel gives for an opaque pixel, so drawn
// colours can be compared directly. Where the alpha may differ, the tests mask it off with
// 0xffffff.
const QRgb kGrey = qRgb(128, 128, 128);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);

// The table holds one colour per second, 24 * 3600 = 86400 entries, so a second of the day is also
// its index.
std::vector<QRgb> greyDay()
{
    return std::vector<QRgb>(86400, kGrey);
}

// Turns a clock time into a table index: 23:59:59 gives 82800 + 3540 + 59 = 86399, the last one.
// The sum is done in int, as a short could not hold it.
int seconds(short h, short m, short s)
{
    return h * 3600 + m * 60 + s;
}
}

// QtTest runs the slots in the order declared here, with init() and cleanup() around each test and
// each data row. The skin is shared by the whole run, while the widget is new each time, so no
// selected time or held thumb carries over. Three tests draw a bare CTimerLine and look at its
// pixels; the others go through the full widget and its two bars.
class TestTimeLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void allGreyIsOneBlock();
    void recordingsAtTheirSeconds_data();
    void recordingsAtTheirSeconds();
    void lastSecondShows();
    void startsGreyAtMidnight();
    void setPose_data();
    void setPose();
    void wholeHourPutsHourThumbAtItsEnd();
    void hourColoursFollowTheSelectedHour();
    void dragDayThumbToEnd();
    void dragHourThumbToEnd();
    void poseIgnoredWhileThumbHeld();
    void releaseWithoutMoveReportsThumbOnTrack();
    void doubleClickJumpsAndReports();
    void resizeKeepsTheCursor();

private:
    void showWidget();
    QPoint thumbCentre(CTimerSlider* bar) const;
    int selected() const;

    SkinFixture* m_skin = nullptr;
    CPlaybackSliderWidget* m_w = nullptr;
};

void TestTimeLine::initTestCase()
{
    m_skin = new SkinFixture;
    m_skin->writeStandardSkin();
    // The skin has to be active before init() builds the first widget.
    m_skin->activate();
}

void TestTimeLine::cleanupTestCase()
{
    // The settings are released while the fixture still exists; its delete comes after.
    ReleaseSkinSettings();
    delete m_skin;
}

void TestTimeLine::init()
{
    m_w = new CPlaybackSliderWidget;
    showWidget();
}

void TestTimeLine::cleanup()
{
    delete m_w;
    m_w = nullptr;
}

void TestTimeLine::showWidget()
{
    m_w->resize(900, 85);
    m_w->show();
    // A failing QVERIFY returns from this helper only, but a failure during init() makes QtTest
    // skip the test function.
    QVERIFY(QTest::qWaitForWindowExposed(m_w));
    // The bars lay their lines and thumbs out when they paint.
    m_w->hourBar()->repaint();
    // repaint() paints at once, where update() would only queue it, so the tests can read thumb
    // and line positions straight after init().
    m_w->dayBar()->repaint();
}

// The point is in the thumb's own coordinates, because the tests send their mouse events to the
// thumb and not to the bar.
QPoint TestTimeLine::thumbCentre(CTimerSlider* bar) const
{
    CShapeWidget* t = bar->thumb();
    return QPoint(t->width() / 2, t->height() / 2);
}

// Gives the start of the selected span as a second of the day. The variables begin at -1 so that a
// value left unset can't pass for midnight. A wrong span end gives -2, which lies outside 0 to
// 86399 and so fails the caller's comparison.
int TestTimeLine::selected() const
{
    short h1 = -1, m1 = -1, s1 = -1, h2 = -1, m2 = -1, s2 = -1;
    m_w->GetSelectedTime(h1, m1, s1, h2, m2, s2);
    // The end of the span is the end of the day, whatever was selected.
    if (h2 != 23 || m2 != 59 || s2 != 59)
        return -2;
    return seconds(h1, m1, s1);
}

void TestTimeLine::allGreyIsOneBlock()
{
    // No colours are set here, so the test sees what a line holds after setRange() alone.
    CTimerLine line;
    line.setRange(86400);
    line.resize(866, 8);
    const auto blocks = line.blocks(866);
    QCOMPARE(int(blocks.size()), 1);
    QCOMPARE(blocks[0].left, 1);
    QVERIFY(blocks[0].right >= 866 - 2);

    const QImage img = line.grab().toImage();
    // Row 4 is the middle of the 8 pixel high line. QRgb(0) has alpha 0 while the drawn black is
    // opaque, hence the mask.
    QCOMPARE(img.pixel(1, 4) & 0xffffff, QRgb(0));         // the block's outline
    for (int x : {2, 300, 600, 863})
        QCOMPARE(img.pixel(x, 4), kGrey);
}

void TestTimeLine::recordingsAtTheirSeconds_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("morning hour") << 866 << seconds(8, 0, 0) << seconds(9, 0, 0);
    // At width 866 this spans columns 433 to 439. That is not more than 6, so the exact check of
    // the middle pixel is skipped for this row.
    QTest::newRow("ten minutes at noon") << 866 << seconds(12, 0, 0) << seconds(12, 10, 0);
    QTest::newRow("evening, wide line") << 1800 << seconds(20, 30, 0) << seconds(22, 0, 0);
    QTest::newRow("first hour") << 600 << 0 << 3600;
    // Columns 216 to 217 at this width: a short recording must still leave at least one red pixel.
    QTest::newRow("two minutes, under two pixels") << 866 << seconds(6, 0, 0) << seconds(6, 2, 0);
}

void TestTimeLine::recordingsAtTheirSeconds()
{
    QFETCH(int, width);
    QFETCH(int, from);
    QFETCH(int, to);
    auto day = greyDay();
    // The end is exclusive: 08:00 to 09:00 fills indexes 28800 to 32399.
    std::fill(day.begin() + from, day.begin() + to, kRed);
    CTimerLine line;
    line.setRange(86400);
    line.setColors(day.data());
    line.resize(width, 8);
    const QImage img = line.grab().toImage();

    // Seconds are scaled to columns and rounded down: at width 866, 08:00 gives 866 * 28800 /
    // 86400 = 288 and 09:00 gives 324. The 64-bit product can't overflow on a very wide line.
    const int start = int(qint64(width) * from / 86400);
    const int end = int(qint64(width) * to / 86400);
    // Red at the recording's place, within the two pixels the outline and rounding take.
    bool redInside = false;
    for (int x = start; x <= end + 1 && x < width; ++x)
        redInside |= img.pixel(x, 4) == kRed;
    QVERIFY2(redInside, qPrintable(QString("no red between %1 and %2").arg(start).arg(end)));
    if (end - start > 6)
        QCOMPARE(img.pixel((start + end) / 2, 4), kRed);
    // Grey well away from it on both sides.
    if (start > 8)
        QCOMPARE(img.pixel(start - 5, 4), kGrey);
    // Near an edge there is no room for a grey sample, so it is skipped; "first hour" starts at
    // column 0 and is sampled on its right only.
    if (end < width - 8)
        QCOMPARE(img.pixel(end + 5, 4), kGrey);
    // Red may spill at most three columns past either end, so a block drawn too wide fails here.
    for (int x = 0; x < width; ++x) {
        if (x < start - 3 || x > end + 3)
            QVERIFY2(img.pixel(x, 4) != kRed, qPrintable(QString("red at %1").arg(x)));
    }
}

// One second is far narrower than a pixel: at width 400 a column stands for 216 seconds. A drawing
// that took only the first second of each column would lose index 86399.
void TestTimeLine::lastSecondShows()
{
    auto day = greyDay();
    day[86399] = kBlue;
    CTimerLine line;
    line.setRange(86400);
    line.setColors(day.data());
    for (int width : {400, 866, 1500}) {
        line.resize(width, 8);
        const QImage img = line.grab().toImage();
        bool blue = false;
        // Any of the last three columns will do, as the outline may take the edge itself.
        for (int x = width - 3; x < width; ++x)
            blue |= img.pixel(x, 4) == kBlue;
        QVERIFY2(blue, qPrintable(QString("last second not shown at width %1").arg(width)));
        QCOMPARE(img.pixel(width / 2, 4), kGrey);
    }
}

void TestTimeLine::startsGreyAtMidnight()
{
    QCOMPARE(selected(), 0);
    // Red, green and blue 128 (the alpha byte is not used).
    for (int i : {0, 43200, 86399})
        QCOMPARE(m_w->colours()[i] & 0xffffff, kGrey & 0xffffff);
    QCOMPARE(m_w->dayBar()->line()->colorAt(86399) & 0xffffff, kGrey & 0xffffff);
    // The hour bar covers one hour at one entry per second, against 86400 for the day bar.
    QCOMPARE(m_w->hourBar()->line()->count(), 3600);
}

void TestTimeLine::setPose_data()
{
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("s");
    QTest::addColumn<int>("expected");
    QTest::newRow("ordinary") << 12 << 34 << 56 << seconds(12, 34, 56);
    QTest::newRow("midnight") << 0 << 0 << 0 << 0;
    QTest::newRow("last second") << 23 << 59 << 59 << seconds(23, 59, 59);
    QTest::newRow("24:00:00 is 23:00:00") << 24 << 0 << 0 << seconds(23, 0, 0);
    // The ignored rows expect 07:07:07, the time setPose() selects before it applies the row.
    QTest::newRow("25:00:00 ignored") << 25 << 0 << 0 << seconds(7, 7, 7);
    QTest::newRow("24:00:01 ignored") << 24 << 0 << 1 << seconds(7, 7, 7);
    QTest::newRow("negative hour ignored") << -1 << 30 << 0 << seconds(7, 7, 7);
    QTest::newRow("negative second ignored") << 3 << 0 << -5 << seconds(7, 7, 7);
}

void TestTimeLine::setPose()
{
    QFETCH(int, h);
    QFETCH(int, m);
    QFETCH(int, s);
    QFETCH(int, expected);
    QSignalSpy moved(m_w, &CPlaybackSliderWidget::sig_SliderMoved);
    // A time other than midnight comes first, so that an ignored call can be told from one that
    // resets the cursor to 0.
    m_w->SetTimerSliderPose(7, 7, 7);
    QCOMPARE(selected(), seconds(7, 7, 7));
    m_w->SetTimerSliderPose(short(h), short(m), short(s));
    QCOMPARE(selected(), expected);
    // Neither call may report a move: the signal is for the user's actions, not for the host's.
    QCOMPARE(moved.count(), 0);
    // The day thumb's centre sits at the value's place on the track (16 .. right bound).
    CTimerSlider* day = m_w->dayBar();
    const int centre = day->thumb()->x() + day->thumb()->width() / 2;
    // QRect::right() is the last column inside the rectangle, so 1 is added to get the bound. With
    // a bound of 884, 12:34:56 (45296) belongs at 16 + 868 * 45296 / 86400 = 471.
    const int trackRight = day->line()->geometry().right() + 1;
    const int want = 16 + int(qint64(trackRight - 16) * day->value() / 86400);
    QVERIFY2(qAbs(centre - want) <= 1, qPrintable(QString("thumb at %1, want %2").arg(centre).arg(want)));
}

// 01:00:00 could be the end of one hour or the start of the next; the hour thumb must show it at
// the right end of its track.
void TestTimeLine::wholeHourPutsHourThumbAtItsEnd()
{
    m_w->SetTimerSliderPose(1, 0, 0);
    QCOMPARE(selected(), 3600);
    CTimerSlider* hour = m_w->hourBar();
    const int right = hour->line()->geometry().right() + 1;
    const int centre = hour->thumb()->x() + hour->thumb()->width() / 2;
    QVERIFY2(qAbs(centre - right) <= 1, qPrintable(QString("hour thumb at %1, end %2").arg(centre).arg(right)));
}

void TestTimeLine::hourColoursFollowTheSelectedHour()
{
    auto day = greyDay();
    std::fill(day.begin() + 5 * 3600, day.begin() + 6 * 3600, kRed);
    m_w->SetTimerPeriod(day.data());
    // The table is copied: the caller may change its own afterwards.
    day.assign(86400, kBlue);
    QCOMPARE(m_w->dayBar()->line()->colorAt(5 * 3600 + 10), kRed);
    // The selected time is still midnight, so the hour bar shows hour 0, which is grey.
    QCOMPARE(m_w->hourBar()->line()->colorAt(0), kGrey);
    m_w->SetTimerSliderPose(5, 30, 0);
    for (int i : {0, 1800, 3599})
        QCOMPARE(m_w->hourBar()->line()->colorAt(i), kRed);
    m_w->SetTimerSliderPose(6, 0, 0);
    // At exactly 06:00:00 the hour bar already has the colours of hour 6, although a whole hour
    // puts its thumb at the right end.
    QCOMPARE(m_w->hourBar()->line()->colorAt(0), kGrey);
    m_w->SetTimerPeriod(nullptr); // ignored
    QCOMPARE(m_w->dayBar()->line()->colorAt(5 * 3600), kRed);
}

void TestTimeLine::dragDayThumbToEnd()
{
    QSignalSpy moved(m_w, &CPlaybackSliderWidget::sig_SliderMoved);
    CShapeWidget* thumb = m_w->dayBar()->thumb();
    const QPoint c = thumbCentre(m_w->dayBar());
    mouse::press(thumb, c);
    QVERIFY(m_w->dayBar()->isDragging());
    mouse::move(thumb, c + QPoint(300, 0));
    const int midway = selected();
    QVERIFY(midway > 0 && midway < 86399);
    // The selected time follows the thumb during the drag, but the signal waits for the release.
    QCOMPARE(moved.count(), 0);
    // Far beyond the end: the thumb stops at the track's end.
    mouse::move(thumb, c + QPoint(5000, 0));
    mouse::release(thumb, c + QPoint(5000, 0));
    // The track's end gives 86399 and not 86400, so the result is still a time of the same day.
    QCOMPARE(selected(), seconds(23, 59, 59));
    QCOMPARE(moved.count(), 1);
    QVERIFY(!m_w->dayBar()->isDragging());
    // And back beyond the start.
    mouse::press(thumb, thumbCentre(m_w->dayBar()));
    mouse::move(thumb, QPoint(-5000, 0));
    mouse::release(thumb, QPoint(-5000, 0));
    QCOMPARE(selected(), 0);
}

void TestTimeLine::dragHourThumbToEnd()
{
    m_w->SetTimerSliderPose(14, 10, 0);
    CShapeWidget* thumb = m_w->hourBar()->thumb();
    const QPoint c = thumbCentre(m_w->hourBar());
    mouse::press(thumb, c);
    mouse::move(thumb, c + QPoint(5000, 0));
    mouse::release(thumb, c + QPoint(5000, 0));
    // Dragging to the end stops at 14:59:59 and does not roll over into hour 15.
    QCOMPARE(selected(), seconds(14, 59, 59));
    // The day thumb followed to the same time.
    QCOMPARE(m_w->dayBar()->value(), seconds(14, 59, 59));
}

void TestTimeLine::poseIgnoredWhileThumbHeld()
{
    m_w->SetTimerSliderPose(3, 0, 0);
    CShapeWidget* thumb = m_w->hourBar()->thumb();
    const QPoint c = thumbCentre(m_w->hourBar());
    mouse::press(thumb, c);
    m_w->SetTimerSliderPose(9, 0, 0);
    // Only the hour is compared, so the check does not depend on the exact second while the thumb
    // is held.
    QCOMPARE(selected() / 3600, 3);
    mouse::release(thumb, c);
    m_w->SetTimerSliderPose(9, 0, 0);
    QCOMPARE(selected(), 9 * 3600);
}

void TestTimeLine::releaseWithoutMoveReportsThumbOnTrack()
{
    // The host moved the cursor; the user then clicks the day thumb without moving it.
    m_w->SetTimerSliderPose(10, 0, 0);
    QSignalSpy moved(m_w, &CPlaybackSliderWidget::sig_SliderMoved);
    CShapeWidget* thumb = m_w->dayBar()->thumb();
    mouse::press(thumb, thumbCentre(m_w->dayBar()));
    mouse::release(thumb, thumbCentre(m_w->dayBar()));
    QCOMPARE(moved.count(), 1);
    // One pixel of the track is about 100 seconds.
    const int onePixel = 86400 / (m_w->dayBar()->line()->width() - 1) + 1;
    QVERIFY2(qAbs(m_w->dayBar()->value() - 36000) <= onePixel, qPrintable(QString::number(m_w->dayBar()->value())));
    QVERIFY(qAbs(selected() - 36000) <= onePixel);
}

void TestTimeLine::doubleClickJumpsAndReports()
{
    QSignalSpy moved(m_w, &CPlaybackSliderWidget::sig_SliderMoved);
    QSignalSpy dbl(m_w, &CPlaybackSliderWidget::sig_SliderDbClicked);
    CTimerLine* line = m_w->dayBar()->line();
    const int x = line->width() / 2;
    mouse::doubleClick(line, QPoint(x, 3));
    QCOMPARE(dbl.count(), 1);
    // A double-click has its own signal and must not count as a slider move as well.
    QCOMPARE(moved.count(), 0);
    // The middle of the line is about noon: x = 433 of 866 gives 43200. The 200 seconds allowed
    // below are about two pixels at that width.
    const int want = int(qint64(x) * 86400 / line->width());
    QVERIFY2(qAbs(selected() - want) <= 200, qPrintable(QString("%1 vs %2").arg(selected()).arg(want)));
    // A right-button double-click is not one.
    mouse::send(line, QEvent::MouseButtonDblClick, QPoint(10, 3), Qt::RightButton, Qt::RightButton);
    QCOMPARE(dbl.count(), 1);
}

void TestTimeLine::resizeKeepsTheCursor()
{
    m_w->SetTimerSliderPose(18, 0, 0);
    m_w->resize(1300, 85);
    // The thumb is placed during painting, so its position is read only after a repaint at the new
    // width.
    m_w->dayBar()->repaint();
    CTimerSlider* day = m_w->dayBar();
    const int centre = day->thumb()->x() + day->thumb()->width() / 2;
    const int right = day->line()->geometry().right() + 1;
    // 18:00 is three quarters of the day: with a right bound of 1284 the centre belongs at 16 +
    // 1268 * 3 / 4 = 967.
    const int want = 16 + (right - 16) * 3 / 4;
    QVERIFY2(qAbs(centre - want) <= 1, qPrintable(QString("%1 vs %2").arg(centre).arg(want)));
    QCOMPARE(selected(), 18 * 3600);
}

QTEST_MAIN(TestTimeLine)
#include "tst_timeline.moc"
