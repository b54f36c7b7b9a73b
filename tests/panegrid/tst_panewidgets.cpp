// Pane widgets: titles and texts, speed texts, reset, the notices a pane sends its grid (activation, right
// click, buttons, file end, PTZ) and what the picture label paints.
#include <QtTest>

#include <QLabel>

#include "alarmwidget.h"
#include "captionlabel.h"
#include "monitorwidget.h"
#include "paneevents.h"
#include "pictureicon.h"
#include "playbackwidget.h"
#include "qmylabel.h"
#include "qsubwidget.h"
#include "skinfixture.h"
#include "videopicbutton.h"
#include "../statewait.h"

// Stands in for the grid: offers the slots and signals a pane connects to by name, and logs what arrives.
class FakeGrid : public QWidget
{
    Q_OBJECT
public:
    // Entries stand in order of arrival, so comparing the whole list checks the order of the
    // notices and that nothing extra came. A test with several steps clears it in between.
    QStringList log;
signals:
    // The grid does not emit these itself. A pane relays its own signals into them, and
    // ptzAndRegionRelay watches them with spies.
    void sig_SendPtzCommand(int pane, int code, int stop);
    void sig_RectanglePoint(int pane, QPoint from, QPoint to);
    void sig_SelectRegion(int pane, QPoint from, QPoint to);
private slots:
    void slot_setActiveWnd(int pane) { log << QString("active %1").arg(pane); }
    // The type is logged as a number, so a stop from pane 7 reads "button 7 0". The overload below
    // has no pane argument and logs under another prefix, so a notice that lands in the wrong
    // overload fails the comparison.
    void slot_OnWndBtnClicked(int pane, Btn_type_EX type) { log << QString("button %1 %2").arg(pane).arg(int(type)); }
    void slot_OnWndBtnClicked(Btn_type_EX type) { log << QString("bar button %1").arg(int(type)); }
    void slot_dbWndClick(int pane, int kind) { log << QString("double %1 %2").arg(pane).arg(kind); }
    void slot_OnRightMouseClick(int pane) { log << QString("right %1").arg(pane); }
};

// The skin is the one thing the tests share. Panes are built on the stack of each test: with a
// FakeGrid as parent where notices are checked, with nullptr where the pane's own state is enough.
class TestPaneWidgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void titles();
    void captionsShortened_data();
    void captionsShortened();
    void unusedKindsIgnored_data();
    void unusedKindsIgnored();
    void speedTexts_data();
    void speedTexts();
    void reset();
    void paneKinds();
    void noticesReachTheGrid();
    void alarmStopActivatesFirst();
    void playbackSettingsButton();
    void fileEndReportsStop();
    void ptzAndRegionRelay();
    void pictureLabelPainting();
    void sameMessageRepaintsOnce();

private:
    // Owned by this class: made in initTestCase, deleted in cleanupTestCase, and in place for
    // every test between them.
    SkinFixture* m_skin = nullptr;
};

void TestPaneWidgets::initTestCase()
{
    // The skin is written before it is activated, and both happen before the first pane exists,
    // because panes take their style sheet and button pictures from the skin settings.
    m_skin = new SkinFixture;
    m_skin->writeStandardSkin();
    m_skin->activate();
}

void TestPaneWidgets::cleanupTestCase()
{
    // The settings read from the skin are dropped first, while the fixture they came from still
    // exists.
    ReleaseSkinSettings();
    delete m_skin;
}

void TestPaneWidgets::captionsShortened_data()
{
    // The room is the advance of `room` plus `more` pixels; what is shown must start with `head` and end with
    // `tail` (whole when both are the text).
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("room");
    // Pixels added to the measured room. A negative value takes room away: -1 makes a caption that
    // would just fit one pixel too wide.
    QTest::addColumn<int>("more");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("tail");
    QTest::newRow("fits") << "Big64:Channel33" << "Big64:Channel33" << 0 << "Big64:Channel33" << "Big64:Channel33";
    // With one pixel missing, the channel part stays whole and the ellipsis replaces the end of
    // the device part, just before the colon. "Big" must survive, so no more is cut than needed.
    QTest::newRow("a pixel short: the device's end goes")
        << "Big64:Channel33" << "Big64:Channel33" << -1 << "Big" << "\u2026:Channel33";
    QTest::newRow("room for a letter of the device")
        << "Big64:Channel33" << "B\u2026:Channel33" << 1 << "B" << "\u2026:Channel33";
    // The room holds "Channel33" exactly, but an ellipsis and a colon in front of it would not
    // fit. The channel part is therefore cut as well, and the row asks only for the first letter
    // and the closing "33".
    QTest::newRow("channel alone too long: its number stays")
        << "Big64:Channel33" << "Channel33" << 0 << "B" << "33";
    // Splitting at the first colon would make "fe80" the device and leave ":1:Channel7" as the
    // channel. Splitting at the last one gives "fe80::1" and "Channel7", and only the first of
    // these is shortened.
    QTest::newRow("address with colons: the last one parts")
        << "fe80::1:Channel7" << "fe\u2026:Channel7" << 2 << "fe" << "\u2026:Channel7";
    // Without a colon there is no part to prefer, so the start and the end are kept, and the
    // number at the end stays readable.
    QTest::newRow("no device part: the middle goes")
        << "A rather long caption 64" << "A rather long" << 0 << "A" << " 64";
}

void TestPaneWidgets::captionsShortened()
{
    QFETCH(QString, text);
    QFETCH(QString, room);
    QFETCH(int, more);
    QFETCH(QString, head);
    QFETCH(QString, tail);
    // The pane is used only to show that its title label is a CCaptionLabel and that Title()
    // returns the full text. Shortening is checked on a separate label, whose width the test
    // controls.
    CMonitorWidget pane(nullptr, 0);
    QVERIFY(pane.TitleBar()->findChild<CCaptionLabel*>("TitleLabel"));
    emit pane.sig_wndMesInfo(WND_MSG_TITLE, 0, text);
    QCOMPARE(pane.Title(), text);
    CCaptionLabel label;
    const QFontMetrics fm(label.font());
    // The width is measured with the label's own font, so the rows hold whatever font the machine
    // provides.
    const int width = fm.horizontalAdvance(room) + more;
    const QString shown = CCaptionLabel::Shortened(text, fm, width);
    QVERIFY2(fm.horizontalAdvance(shown) <= width, qPrintable(shown));
    QVERIFY2(shown.startsWith(head) && shown.endsWith(tail), qPrintable(shown));
    // Shown at that width: what fits is shown, the whole caption is the tool tip; hidden, the whole caption.
    label.SetCaption(text);
    // The margins are added so that the space left for text is exactly `width`, the value
    // Shortened was called with. Otherwise the label could cut at another place than `shown`.
    label.resize(width + label.contentsMargins().left() + label.contentsMargins().right(), 12);
    QCOMPARE(label.text(), text);
    label.show();
    QCOMPARE(label.text(), shown);
    QCOMPARE(label.toolTip(), text);
    // Growing the label has to bring the full text back, so the label must shorten from the stored
    // caption and not from what it showed last.
    label.resize(fm.horizontalAdvance(text) + 1, 12);
    QCOMPARE(label.text(), text);
}

void TestPaneWidgets::titles()
{
    CMonitorWidget pane(nullptr, 5);
    QLabel* label = pane.TitleBar()->findChild<QLabel*>("TitleLabel");
    QVERIFY(label);
    // The host talks to a pane by emitting the pane's own signal. The checks follow with no event
    // loop in between, so the pane has to act on it at once and not through a queued call.
    emit pane.sig_wndMesInfo(WND_MSG_TITLE, 0, "A");
    QCOMPARE(label->text(), QString("A"));
    emit pane.sig_wndMesInfo(WND_MSG_SECOND_TITLE, 0, "B");
    QCOMPARE(pane.TitleBarText(), QString("AB"));
    QCOMPARE(label->text(), QString("AB"));
    // The two titles are stored apart and joined without a separator. Replacing "A" by "C" must
    // keep the second one, which turns "AB" into "CB".
    emit pane.sig_wndMesInfo(WND_MSG_TITLE, 0, "C");
    QCOMPARE(label->text(), QString("CB"));
    QCOMPARE(pane.Title(), QString("C"));
    QCOMPARE(pane.SecondTitle(), QString("B"));

    // A message goes to the picture label and leaves the title bar as it was.
    emit pane.sig_wndMesInfo(WND_MSG_MESSAGE, 0, "No video");
    QCOMPARE(pane.PictureLabel()->MessageText(), QString("No video"));
    QCOMPARE(label->text(), QString("CB"));
}

void TestPaneWidgets::unusedKindsIgnored_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("0") << 0;
    QTest::newRow("2") << 2;
    QTest::newRow("6") << 6;
    QTest::newRow("speed on a live pane") << 1;
}

void TestPaneWidgets::unusedKindsIgnored()
{
    QFETCH(int, kind);
    CMonitorWidget live(nullptr, 0);
    CAlarmWidget alarm(nullptr, 1);
    // The casts give the list one element type. Pointers to two different classes would not let
    // the compiler deduce it.
    for (CVideoWidget* pane : {static_cast<CVideoWidget*>(&live), static_cast<CVideoWidget*>(&alarm)}) {
        emit pane->sig_wndMesInfo(WND_MSG_TITLE, 0, "T");
        // The value 2048 and the text "X" would be visible if a notice were taken for a speed, a
        // title or a message: 2048 is "2X" on a playback pane. The title set before it must stay
        // "T".
        emit pane->sig_wndMesInfo(WndMessage_type(kind), 2048, "X");
        QCOMPARE(pane->TitleBarText(), QString("T"));
        QCOMPARE(pane->GetSpeedText(), QString());
        QCOMPARE(pane->PictureLabel()->MessageText(), QString());
    }
}

void TestPaneWidgets::speedTexts_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("text");
    // Speeds count 1024 as normal, so 128 is 128/1024 = 1/8 and 4096 is 4. Zero is also shown as
    // normal speed.
    QTest::newRow("0") << 0 << "1X";
    QTest::newRow("1024") << 1024 << "1X";
    QTest::newRow("128") << 128 << "1/8X";
    QTest::newRow("256") << 256 << "1/4X";
    QTest::newRow("512") << 512 << "1/2X";
    QTest::newRow("2048") << 2048 << "2X";
    QTest::newRow("4096") << 4096 << "4X";
    QTest::newRow("8192") << 8192 << "8X";
    // A value outside the known steps gives an empty text. 300 is not rounded to the nearby 256,
    // and -1024 is not read as 1024 backwards.
    QTest::newRow("300") << 300 << "";
    QTest::newRow("-1024") << -1024 << "";
}

void TestPaneWidgets::speedTexts()
{
    QFETCH(int, speed);
    QFETCH(QString, text);
    CPlaybackWidget pane(nullptr, 2);
    // A new playback pane already shows normal speed before any notice arrives, unlike a pane that
    // has been reset.
    QCOMPARE(pane.GetSpeedText(), QString("1X"));
    emit pane.sig_wndMesInfo(WND_MSG_SPEED, speed, QString());
    QCOMPARE(pane.GetSpeedText(), text);
}

void TestPaneWidgets::reset()
{
    CPlaybackWidget playback(nullptr, 1);
    CMonitorWidget live(nullptr, 0);
    for (CVideoWidget* pane : {static_cast<CVideoWidget*>(&playback), static_cast<CVideoWidget*>(&live)}) {
        // Everything the reset has to clear is set first. Mode 2 is what the IsSelectionMode check
        // below is about.
        pane->SetMouseMode(2);
        emit pane->sig_wndMesInfo(WND_MSG_TITLE, 0, "A");
        emit pane->sig_wndMesInfo(WND_MSG_SECOND_TITLE, 0, "B");
        emit pane->sig_wndMesInfo(WND_MSG_MESSAGE, 0, "M");
        emit pane->sig_wndMesInfo(WND_MSG_SPEED, 2048, QString());
        // A 2 x 2 picture has rows of 6 bytes padded to 8, so 16 bytes are read. The 24 given here
        // are enough.
        QByteArray frame(4 * 2 * 3, char(0x7f));
        pane->PictureLabel()->slot_BufferChange(reinterpret_cast<ulong>(frame.data()), 2, 2);
        emit pane->sig_resetWnd();
        QVERIFY(pane->Title().isEmpty());
        QVERIFY(pane->SecondTitle().isEmpty());
        QVERIFY(pane->TitleBarText().isEmpty());
        QVERIFY(pane->TitleBar()->findChild<QLabel*>("TitleLabel")->text().isEmpty());
        // A reset playback pane has no speed text, not "1X".
        QVERIFY(pane->GetSpeedText().isEmpty());
        QVERIFY(pane->PictureLabel()->MessageText().isEmpty());
        QVERIFY(!pane->VideoArea()->IsSelectionMode());
        // The frame stays until the host replaces it.
        QVERIFY(pane->PictureLabel()->FrameImage());
        // The label paints from the caller's buffer without a copy, and `frame` dies at the end of
        // this loop pass. The frame is taken away first, so that the label keeps no pointer to
        // freed bytes.
        pane->PictureLabel()->slot_BufferChange(0, 0, 0);
    }
}

void TestPaneWidgets::paneKinds()
{
    FakeGrid grid;
    // The panes are declared after the grid, so they are destroyed before it and leave its child
    // list. In the reverse order the grid would delete objects that live on the stack.
    CMonitorWidget live(&grid, 0);
    CAlarmWidget alarm(&grid, 1);
    CPlaybackWidget playback(&grid, 2);
    // isVisible() is true only when the parents are shown too, so the title bar checks below need
    // the grid on screen.
    grid.show();
    for (CVideoWidget* pane : {static_cast<CVideoWidget*>(&live), static_cast<CVideoWidget*>(&alarm),
                               static_cast<CVideoWidget*>(&playback)}) {
        QCOMPARE(pane->objectName(), QString("CVideoWidget"));
        QCOMPARE(pane->VideoArea()->objectName(), QString("SubWidget"));
        QCOMPARE(pane->TitleBar()->objectName(), QString("TitleWidget"));
        QCOMPARE(pane->TitleBar()->height(), 12);
        QCOMPARE(pane->styleSheet(), GetSkinSettings()->paneStyle);
        QCOMPARE(pane->VideoArea()->PaneIndex(), pane->PaneIndex());
    }
    QVERIFY(live.TitleBar()->isVisible());
    QVERIFY(alarm.TitleBar()->isVisible());
    QVERIFY(playback.TitleBar()->isHidden());

    CVideoPicButton* stop = alarm.StopButton();
    QCOMPARE(stop->parentWidget(), alarm.TitleBar());
    QCOMPARE(stop->maximumSize(), QSize(18, 18));
    QCOMPARE(stop->pictures().size(), 4);
    // The paths are compared in canonical form, because the skin folder may be reached through a
    // symbolic link.
    QCOMPARE(stop->pictures().at(2), QDir(m_skin->buttons()).canonicalPath() + "/pg/s2.png");
    QCOMPARE(playback.ConfigButton()->iconSize(), QSize(16, 14));

    // Active frame follows SetActive.
    live.SetActive(true);
    QVERIFY(live.IsActive());
    QVERIFY(live.VideoArea()->IsActiveFrame());
    live.SetActive(false);
    QVERIFY(!live.VideoArea()->IsActiveFrame());

    // Button-state notices are accepted and change nothing visible.
    emit alarm.sig_setBtnCheck(BTN_RECORD, true);
    QCOMPARE(stop->currentState(), 0);
}

void TestPaneWidgets::noticesReachTheGrid()
{
    FakeGrid grid;
    CMonitorWidget pane(&grid, 4);
    pane.resize(200, 150);
    grid.resize(220, 170);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QMyLabel* label = pane.PictureLabel();

    // Press and release together must give a single notice, so one click activates the pane once.
    QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(grid.log, QStringList({"active 4"}));

    grid.log.clear();
    QTest::mousePress(label, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseRelease(label, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    // A right click first makes the pane active and then reports itself, so the grid already has
    // the right active pane when it handles the click.
    QCOMPARE(grid.log, QStringList({"active 4", "right 4"}));

    grid.log.clear();
    // The event is built by hand because QTest::mouseDClick also sends presses and releases, which
    // would add more entries to the log.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pane.VideoArea(), &dbl);
    // The second number tells the grid how the pane was clicked: 0 in the normal mode, 1 once
    // mouse mode 2 is set.
    pane.SetMouseMode(2);
    QCoreApplication::sendEvent(pane.VideoArea(), &dbl);
    QCOMPARE(grid.log, QStringList({"double 4 0", "double 4 1"}));
}

void TestPaneWidgets::alarmStopActivatesFirst()
{
    FakeGrid grid;
    CAlarmWidget pane(&grid, 7);
    QSignalSpy clicked(&pane, &CVideoWidget::sig_OnBtnClick);
    QTest::mouseClick(pane.StopButton(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    // Activation comes before the button, so the grid acts on the pane whose button was pressed.
    // The final 0 is the number of BTN_STOP, which the spy confirms below.
    QCOMPARE(grid.log, QStringList({"active 7", "button 7 0"}));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(1).value<Btn_type_EX>(), BTN_STOP);
}

void TestPaneWidgets::playbackSettingsButton()
{
    FakeGrid grid;
    CPlaybackWidget pane(&grid, 3);
    pane.ConfigButton()->click();
    // The settings button follows the same order as the alarm pane's stop: activation, then the
    // button's number, here 9.
    QCOMPARE(grid.log, QStringList({"active 3", "button 3 9"}));
}

void TestPaneWidgets::fileEndReportsStop()
{
    FakeGrid grid;
    // A second pane on the same grid shows that a file end is reported under the index of the pane
    // it was posted to, 2, and not under that of its neighbour.
    CPlaybackWidget other(&grid, 1);
    CPlaybackWidget pane(&grid, 2);
    QSignalSpy close(pane.PictureLabel(), &QMyLabel::sig_sendClose);
    // The notice is posted, not sent, so nothing has happened when this returns. The wait below
    // lets the event loop deliver it.
    PostFileEnd(pane.PictureLabel());
    WAIT_COMPARE(close.count(), 1);
    // The pane need not be active; only its own stop is reported.
    QCOMPARE(grid.log, QStringList({"button 2 0"}));
    // Other custom events are not taken for the file end.
    QEvent unrelated(QEvent::Type(QEvent::User + 1));
    // sendEvent delivers before it returns, so the log can be checked at once without a wait.
    QCoreApplication::sendEvent(pane.PictureLabel(), &unrelated);
    QCOMPARE(grid.log.size(), 1);
}

void TestPaneWidgets::ptzAndRegionRelay()
{
    FakeGrid grid;
    CMonitorWidget pane(&grid, 6);
    QSignalSpy ptz(&grid, &FakeGrid::sig_SendPtzCommand);
    QSignalSpy region(&grid, &FakeGrid::sig_SelectRegion);
    QSignalSpy rect(&grid, &FakeGrid::sig_RectanglePoint);
    // This signal carries no pane, so the relay puts the index in front: (8, 1) reaches the grid
    // as (6, 8, 1). The region and rectangle signals of the video area already hold the 6 and pass
    // unchanged.
    emit pane.VideoArea()->sig_sendPtzCommand(8, 1);
    QCOMPARE(ptz.count(), 1);
    QCOMPARE(ptz.at(0), QList<QVariant>({6, 8, 1}));
    emit pane.VideoArea()->sig_selectRegion(6, QPoint(1, 2), QPoint(3, 4));
    QCOMPARE(region.count(), 1);
    QCOMPARE(region.at(0), QList<QVariant>({6, QPoint(1, 2), QPoint(3, 4)}));
    emit pane.VideoArea()->sig_RectanglePoint(6, QPoint(0, 0), QPoint(0, 0));
    QCOMPARE(rect.count(), 1);
    // The slot gets two points only, and the pane adds its own index before it emits to the grid.
    pane.slot_RectanglePoint(QPoint(5, 5), QPoint(9, 9));
    QCOMPARE(rect.count(), 2);
    QCOMPARE(rect.at(1), QList<QVariant>({6, QPoint(5, 5), QPoint(9, 9)}));
}

void TestPaneWidgets::pictureLabelPainting()
{
    CMonitorWidget pane(nullptr, 0);
    pane.resize(164, 136);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QMyLabel* label = pane.PictureLabel();
    QVERIFY(QMyLabel::Background());
    // The middle is sampled because the picture does not reach the corner, where the flush colour
    // shows.
    const QPoint middle(label->width() / 2, label->height() / 2);

    // Neither frame nor message: the background picture.
    QCOMPARE(label->grab().toImage().pixelColor(middle), SkinFixture::backgroundColour());

    // A frame over the caller's buffer, not copied.
    const int w = 8, h = 6, stride = (w * 3 + 3) & ~3;
    QByteArray buffer(stride * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The bytes of a pixel are in the order red, green, blue. Swapping red and blue would
            // show (50, 100, 200) and fail the check below.
            buffer[y * stride + x * 3] = char(200);
            buffer[y * stride + x * 3 + 1] = char(100);
            buffer[y * stride + x * 3 + 2] = char(50);
        }
    label->slot_BufferChange(reinterpret_cast<ulong>(buffer.data()), w, h);
    QVERIFY(label->FrameImage());
    // Equal addresses prove that the picture wraps the buffer. The caller therefore has to keep it
    // alive until another frame or 0 is set.
    QCOMPARE(label->FrameImage()->constBits(), reinterpret_cast<const uchar*>(buffer.constData()));
    QCOMPARE(label->grab().toImage().pixelColor(middle), QColor(200, 100, 50));

    // A message under a frame is hidden by it; dropping the frame shows the message and not the background.
    label->SetMessageText("XXXXXXXX");
    QImage shot = label->grab().toImage();
    for (int y = 4; y < shot.height(); y += 3)
        for (int x = 4; x < shot.width(); x += 3)
            QCOMPARE(shot.pixelColor(x, y), QColor(200, 100, 50));
    label->slot_BufferChange(0, 0, 0);
    QVERIFY(!label->FrameImage());
    shot = label->grab().toImage();
    bool red = false;
    bool background = false;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The message is drawn in red. The limits are loose because glyph edges are blended
            // with what lies behind them, and one clearly red pixel is enough.
            red |= c.red() > 200 && c.green() < 80 && c.blue() < 80;
            background |= c == SkinFixture::backgroundColour();
        }
    QVERIFY(red);
    QVERIFY(!background);
    // Where nothing is drawn, the skin's flush colour shows.
    QCOMPARE(shot.pixelColor(0, 0), QColor(10, 20, 30));
}

void TestPaneWidgets::sameMessageRepaintsOnce()
{
    CMonitorWidget pane(nullptr, 0);
    pane.resize(100, 80);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // A local struct cannot have Q_OBJECT, and it needs none here, as it only overrides a virtual
    // function. Returning false lets the label still receive each event.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    QMyLabel* label = pane.PictureLabel();
    // Paints left over from showing the window are let through before the filter is installed, so
    // they are not counted.
    QTest::qWait(20);
    label->installEventFilter(&counter);
    label->SetMessageText("Offline");
    WAIT_VERIFY(counter.paints >= 1);
    QTest::qWait(50);
    // The count is taken after a pause, so late paints for the first message belong to it and not
    // to the second.
    const int afterFirst = counter.paints;
    label->SetMessageText("Offline");
    // A repaint is only queued by the label, so time must pass before its absence means anything.
    QTest::qWait(50);
    QCOMPARE(counter.paints, afterFirst);
}

// Widgets need a QApplication, which this macro creates. The moc include after it is required
// because classes with Q_OBJECT are declared in this source file.
QTEST_MAIN(TestPaneWidgets)
#include "tst_panewidgets.moc"
