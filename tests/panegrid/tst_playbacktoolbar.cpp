// The playback bar: which value each button reports, the view switch, the position slider's drag, enabling and
// disabling, the save state, the audio button and the tooltips.
#include <QtTest>

#include <QSlider>
#include <QToolTip>

#include "linsliderwidget.h"
#include "mousehelpers.h"
#include "pictureicon.h"
#include "playbacksliderwidget.h"
#include "playbacktoolbar.h"
#include "skinfixture.h"
#include "timerline.h"
#include "videopicbutton.h"
#include "../statewait.h"

// Stands in for the grid: answers the active pane's speed text.
class SpeedParent : public QWidget
{
    Q_OBJECT
public:
    // Tests set this before asking for a tooltip. Empty stands for a grid without an active pane.
    QString speed;
    // Q_INVOKABLE makes the method callable by name through the meta-object, so the bar needs no
    // knowledge of this class.
    Q_INVOKABLE QString GetSpeedInfo() { return speed; }
};

// The skin is set up once, but init and cleanup give each test, and each data row, a fresh bar. No
// check state, view or position carries over.
class TestPlaybackToolBar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void form();
    void buttonValues_data();
    void buttonValues();
    void viewSwitchTwiceReturnsToTimeLine();
    void audioButtonFollowsItsCheck();
    void hostPositionDroppedWhileHandleHeld();
    void disableClearsTimeLine();
    void saveStateMinusOneStaysDisabled();
    void buttonStates_data();
    void buttonStates();
    void volumeReportsChanges();
    void tooltips_data();
    void tooltips();
    void tooltipShownOnEnter();
    void positionSliderScale();

private:
    SkinFixture* m_skin = nullptr;
    SpeedParent* m_parent = nullptr;
    // A child of m_parent, which deletes it. It must not be deleted on its own in cleanup.
    CPlaybackToolBar* m_bar = nullptr;
};

void TestPlaybackToolBar::initTestCase()
{
    m_skin = new SkinFixture;
    m_skin->writeStandardSkin();
    m_skin->activate();
}

void TestPlaybackToolBar::cleanupTestCase()
{
    ReleaseSkinSettings();
    delete m_skin;
}

void TestPlaybackToolBar::init()
{
    m_parent = new SpeedParent;
    m_bar = new CPlaybackToolBar(m_parent);
    m_parent->resize(800, 125);
    m_bar->setGeometry(0, 0, 800, 125);
    m_parent->show();
    // Clicks, drags and painting need a window that is really on screen, so a test starts only
    // after the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_parent));
}

void TestPlaybackToolBar::cleanup()
{
    // This deletes the bar too. Both pointers are then cleared, so a stale one cannot be used
    // between tests.
    delete m_parent;
    m_parent = nullptr;
    m_bar = nullptr;
}

void TestPlaybackToolBar::form()
{
    QCOMPARE(m_bar->objectName(), QString("CPlaybackToolBar"));
    QCOMPARE(m_bar->styleSheet(), QString("QWidget#CPlaybackToolBar{background:#123456;}"));
    // The lookup by class and name checks both at once: a button of another type under the right
    // name is not found.
    for (const char* name : {"m_playBtn", "m_slowBtn", "m_stopBtn", "m_quickBtn", "m_openBtn", "m_screenshotBtn",
                             "m_saveBtn", "m_typeBtn"})
        QVERIFY2(m_bar->findChild<CVideoPicButton*>(name), name);
    QVERIFY(m_bar->findChild<CPictureIcon*>("m_audioBtn"));
    QCOMPARE(m_bar->volumeSlider()->minimum(), 1);
    QCOMPARE(m_bar->volumeSlider()->maximum(), 10);
    // Without tracking, the slider changes its value when the handle is released and not at every
    // step of a drag.
    QVERIFY(!m_bar->volumeSlider()->hasTracking());
    QCOMPARE(m_bar->positionSlider()->slider()->maximum(), 1000);
    QVERIFY(m_bar->playButton()->isCheckable());
    QVERIFY(m_bar->saveButton()->isCheckable());
    // The checkable play button has twice as many pictures as the plain stop button, which has 4.
    QCOMPARE(m_bar->playButton()->pictures().size(), 8);
    QCOMPARE(m_bar->stopButton()->pictures().size(), 4);
    QVERIFY(m_bar->audioButton()->PicturePath().endsWith("pg/unaudio.png"));
    QCOMPARE(m_bar->viewType(), 1);
    QCOMPARE(m_bar->playButton()->focusPolicy(), Qt::NoFocus);
}

void TestPlaybackToolBar::buttonValues_data()
{
    QTest::addColumn<QString>("button");
    // The number of the Btn_type_EX value the host receives. It is written out so that renumbering
    // the enum fails here.
    QTest::addColumn<int>("value");
    QTest::newRow("stop") << "m_stopBtn" << 0;
    QTest::newRow("snapshot") << "m_screenshotBtn" << 3;
    QTest::newRow("save") << "m_saveBtn" << 1;
    QTest::newRow("audio") << "m_audioBtn" << 4;
    QTest::newRow("play/pause") << "m_playBtn" << 6;
    QTest::newRow("fast") << "m_quickBtn" << 7;
    QTest::newRow("slow") << "m_slowBtn" << 8;
    QTest::newRow("open") << "m_openBtn" << 5;
    QTest::newRow("view switch") << "m_typeBtn" << 10;
}

void TestPlaybackToolBar::buttonValues()
{
    QFETCH(QString, button);
    QFETCH(int, value);
    QSignalSpy clicked(m_bar, &CPlaybackToolBar::wndBtnClicked);
    // The audio button is a CPictureIcon and the others are CVideoPicButton, so the lookup goes
    // through their common base class.
    auto* b = m_bar->findChild<QToolButton*>(button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(int(clicked.at(0).at(0).value<Btn_type_EX>()), value);
}

void TestPlaybackToolBar::viewSwitchTwiceReturnsToTimeLine()
{
    QSignalSpy clicked(m_bar, &CPlaybackToolBar::wndBtnClicked);
    // isVisibleTo asks whether the child would show if the bar did, so the result depends on the
    // view type and not on the state of the window.
    QVERIFY(m_bar->timeLine()->isVisibleTo(m_bar));
    QVERIFY(!m_bar->positionSlider()->isVisibleTo(m_bar));
    QTest::mouseClick(m_bar->switchButton(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The bar starts in view 1, the time line. A click leads to 0, the position slider, and the
    // next click back to 1. Each of them also reports the switch to the host.
    QCOMPARE(m_bar->viewType(), 0);
    QVERIFY(!m_bar->timeLine()->isVisibleTo(m_bar));
    QVERIFY(m_bar->positionSlider()->isVisibleTo(m_bar));
    QTest::mouseClick(m_bar->switchButton(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(m_bar->viewType(), 1);
    QVERIFY(m_bar->timeLine()->isVisibleTo(m_bar));
    QVERIFY(!m_bar->positionSlider()->isVisibleTo(m_bar));
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(int(clicked.at(1).at(0).value<Btn_type_EX>()), 10);
    // The host's file view value (2) shows the position slider too.
    m_bar->ChangePlaybackViewType(PLAYBACK_VIEW_FILE);
    QVERIFY(m_bar->positionSlider()->isVisibleTo(m_bar));
}

void TestPlaybackToolBar::audioButtonFollowsItsCheck()
{
    // The bar is put into a known state first. State 0 unchecks the button and disables the volume
    // slider with it.
    m_bar->setWndBtnState(BTN_AUDIO, 0);
    QVERIFY(!m_bar->volumeSlider()->isEnabled());
    QTest::mouseClick(m_bar->audioButton(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(m_bar->audioButton()->isChecked());
    QVERIFY(m_bar->volumeSlider()->isEnabled());
    QVERIFY(m_bar->audioButton()->PicturePath().endsWith("pg/audio.png"));
    QTest::mouseClick(m_bar->audioButton(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(!m_bar->volumeSlider()->isEnabled());
    QVERIFY(m_bar->audioButton()->PicturePath().endsWith("pg/unaudio.png"));
}

void TestPlaybackToolBar::hostPositionDroppedWhileHandleHeld()
{
    // The position slider must be in view, because it gets its geometry while painting and a
    // hidden widget does not paint.
    m_bar->ChangePlaybackViewType(0);
    QSlider* s = m_bar->positionSlider()->slider();
    // The slider takes its place along the scale when the widget paints.
    WAIT_VERIFY(s->width() > 100);
    m_bar->SetProgressValue(100);
    QCOMPARE(s->value(), 100);
    QSignalSpy pos(m_bar, &CPlaybackToolBar::playposeChanged);

    // The handle's place is computed after the value was set to 100. Taken earlier, the press
    // could miss the handle and start no drag.
    const QPoint handle = mouse::sliderHandle(s);
    mouse::press(s, handle);
    QVERIFY(m_bar->isDragging());
    m_bar->SetProgressValue(900); // the host's update while the user holds the handle
    QCOMPARE(s->value(), 100);
    // A third of the width is roughly 333 of the 1000 steps, which takes the handle from 100 to
    // somewhere above 430. The check asks only for more than 200, so the style's handle size does
    // not matter.
    mouse::move(s, handle + QPoint(s->width() / 3, 0));
    m_bar->SetProgressValue(5);
    // Read after the host's attempt to set 5, so it also shows that updates are dropped after a
    // move and not only after the press.
    const int held = s->value();
    QVERIFY2(held > 200, qPrintable(QString::number(held)));
    mouse::release(s, handle + QPoint(s->width() / 3, 0));
    QVERIFY(!m_bar->isDragging());
    // The whole drag gives one report, on release, with the value the handle was left at. The
    // values set by the host before and after it are not reported back.
    QCOMPARE(pos.count(), 1);
    QCOMPARE(pos.at(0).at(0).toInt(), held);
    m_bar->SetProgressValue(640);
    QCOMPARE(s->value(), 640);
    QCOMPARE(pos.count(), 1);
}

void TestPlaybackToolBar::disableClearsTimeLine()
{
    // One colour for each second of the day, 24 * 3600 = 86400. Entries 3600 to 7199, from one to
    // two o'clock, are green on grey.
    std::vector<QRgb> day(86400, qRgb(128, 128, 128));
    std::fill(day.begin() + 3600, day.begin() + 7200, qRgb(0, 200, 0));
    m_bar->SetTimerPeriod(day.data());
    m_bar->SetTimerSliderPose(1, 30, 0);
    // Both buttons are checked and the position is moved first, so the checks below can tell
    // clearing from a state that was never set.
    m_bar->setWndBtnState(BTN_PLAY, 1);
    m_bar->setWndBtnState(BTN_RECORD, 1);
    m_bar->SetProgressValue(300);

    m_bar->SetToolBtnEnable(false, false);
    short h1, m1, s1, h2, m2, s2;
    m_bar->GetSelectedTime(h1, m1, s1, h2, m2, s2);
    // Disabling widens the selection to the whole day, whatever the slider stood at.
    QCOMPARE(QTime(h1, m1, s1), QTime(0, 0, 0));
    QCOMPARE(QTime(h2, m2, s2), QTime(23, 59, 59));
    // Second 5000 lies in the hour that was green, so grey here means the colours were reset as
    // well.
    QCOMPARE(m_bar->timeLine()->colours()[5000], qRgb(128, 128, 128));
    QVERIFY(!m_bar->playButton()->isChecked());
    QVERIFY(!m_bar->saveButton()->isChecked());
    QCOMPARE(m_bar->positionSlider()->value(), 0);
    for (QWidget* w : std::vector<QWidget*>{m_bar->playButton(), m_bar->stopButton(), m_bar->fastButton(),
                                            m_bar->slowButton(), m_bar->saveButton(), m_bar->snapshotButton(),
                                            m_bar->audioButton(), m_bar->volumeSlider(), m_bar->positionSlider()})
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    // Opening a file and switching the view need no running playback, so these two stay enabled.
    QVERIFY(m_bar->openButton()->isEnabled());
    QVERIFY(m_bar->switchButton()->isEnabled());

    // Greyed buttons draw their disabled picture; a click on one reports nothing.
    QCOMPARE(m_bar->stopButton()->currentState(), int(CVideoPicButton::StateDisable));
    QSignalSpy clicked(m_bar, &CPlaybackToolBar::wndBtnClicked);
    QTest::mouseClick(m_bar->stopButton(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(clicked.count(), 0);

    m_bar->SetToolBtnEnable(true, true);
    QVERIFY(m_bar->stopButton()->isEnabled());
    QVERIFY(m_bar->audioButton()->isEnabled());
    QVERIFY(m_bar->positionSlider()->isEnabled());
}

void TestPlaybackToolBar::saveStateMinusOneStaysDisabled()
{
    // -1 disables the save button. A later state of 1 still sets its check mark but does not
    // enable it again; that takes SetToolBtnEnable.
    m_bar->setWndBtnState(BTN_RECORD, -1);
    QVERIFY(!m_bar->saveButton()->isEnabled());
    m_bar->setWndBtnState(BTN_RECORD, 1);
    QVERIFY(!m_bar->saveButton()->isEnabled());
    QVERIFY(m_bar->saveButton()->isChecked());
    m_bar->SetToolBtnEnable(true, true);
    QVERIFY(m_bar->saveButton()->isEnabled());
}

void TestPlaybackToolBar::buttonStates_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("playChecked");
    QTest::addColumn<bool>("saveChecked");
    QTest::addColumn<bool>("audioChecked");
    QTest::newRow("play on") << 6 << 1 << true << false << false;
    // The state is read as zero or not zero, so 7 checks the button just as 1 does.
    QTest::newRow("play any non-zero") << 6 << 7 << true << false << false;
    QTest::newRow("save on") << 1 << 1 << false << true << false;
    QTest::newRow("audio on") << 4 << 2 << false << false << true;
    // Buttons without an on state ignore the call, and no other button may change in their place.
    QTest::newRow("stop is not a state") << 0 << 1 << false << false << false;
    QTest::newRow("fast is not a state") << 7 << 1 << false << false << false;
}

void TestPlaybackToolBar::buttonStates()
{
    QFETCH(int, type);
    QFETCH(int, state);
    QFETCH(bool, playChecked);
    QFETCH(bool, saveChecked);
    QFETCH(bool, audioChecked);
    m_bar->setWndBtnState(type, state);
    QCOMPARE(m_bar->playButton()->isChecked(), playChecked);
    QCOMPARE(m_bar->saveButton()->isChecked(), saveChecked);
    QCOMPARE(m_bar->audioButton()->isChecked(), audioChecked);
    QVERIFY(m_bar->saveButton()->isEnabled());
}

void TestPlaybackToolBar::volumeReportsChanges()
{
    QSignalSpy voice(m_bar, &CPlaybackToolBar::voiceChanged);
    m_bar->setVoiceValue(7);
    m_bar->setVoiceValue(7);
    // Setting 7 twice gives one report, because a slider signals a change of value and not each
    // call.
    QCOMPARE(voice.count(), 1);
    QCOMPARE(voice.at(0).at(0).toInt(), 7);
    m_bar->setVoiceValue(99); // kept in range
    QCOMPARE(m_bar->volumeSlider()->value(), 10);
}

void TestPlaybackToolBar::tooltips_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("text");
    // The tip is the text for "Wnd.Quick", a colon and the speed. No language file is set in this
    // test, so the texts are the bare keys.
    QTest::newRow("fast") << "m_quickBtn" << "2X" << "Wnd.Quick:2X";
    QTest::newRow("slow") << "m_slowBtn" << "1/4X" << "Wnd.Slow:1/4X";
    // With no speed to show, the colon stays and nothing follows it.
    QTest::newRow("fast, no active pane") << "m_quickBtn" << "" << "Wnd.Quick:";
    // The parent answers "2X" here, but the stop button's tip must not pick it up.
    QTest::newRow("stop") << "m_stopBtn" << "2X" << "Wnd.Stop";
    QTest::newRow("snapshot") << "m_screenshotBtn" << "" << "Wnd.Snap";
    QTest::newRow("save") << "m_saveBtn" << "" << "Wnd.Record";
    QTest::newRow("open") << "m_openBtn" << "" << "Wnd.Open";
    QTest::newRow("switch") << "m_typeBtn" << "" << "Wnd.Switch Bar";
    QTest::newRow("play") << "m_playBtn" << "" << "Wnd.Play";
}

void TestPlaybackToolBar::tooltips()
{
    QFETCH(QString, button);
    QFETCH(QString, speed);
    QFETCH(QString, text);
    // Set after the bar was built, so the bar has to ask for the speed when the tip is needed and
    // cannot keep an earlier answer.
    m_parent->speed = speed;
    QCOMPARE(m_bar->toolTipFor(m_bar->findChild<QWidget*>(button)), text);
    m_bar->setWndBtnState(BTN_PLAY, 1);
    // The play button names what the next click does, so its tip changes with its check mark.
    QCOMPARE(m_bar->toolTipFor(m_bar->playButton()), QString("Wnd.Pause"));
    QCOMPARE(m_bar->toolTipFor(m_bar->audioButton()), QString());
}

void TestPlaybackToolBar::tooltipShownOnEnter()
{
    m_parent->speed = "8X";
    // A sent event replaces real pointer movement, so the test does not depend on where the cursor
    // is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(m_bar->fastButton(), &enter);
    WAIT_COMPARE(QToolTip::text(), QString("Wnd.Quick:8X"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_bar->fastButton(), &leave);
    // QToolTip hides with a short delay, so its end is waited for and not checked at once.
    WAIT_VERIFY(!QToolTip::isVisible());
}

void TestPlaybackToolBar::positionSliderScale()
{
    CLinSliderWidget w;
    w.setRange(0, 1000);
    w.resize(432, 85);
    // Grabbing forces a paint, and the slider is placed during painting. Without it the geometry
    // below would still be the old one.
    w.grab();
    // 20 divisions of (432 - 32) / 20 = 20 pixels: the handle's track runs from 16 to 416.
    QCOMPARE(w.slider()->geometry().left(), 16);
    QCOMPARE(w.slider()->width(), 400);
    // Integer division gives 85 / 2 = 42, less 10 makes 32: the slider starts ten pixels above the
    // middle.
    QCOMPARE(w.slider()->y(), 85 / 2 - 10);
    QCOMPARE(w.minimum(), 0);
    QCOMPARE(w.maximum(), 1000);
}

QTEST_MAIN(TestPlaybackToolBar)
#include "tst_playbacktoolbar.moc"
