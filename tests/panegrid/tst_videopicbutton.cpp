// The picture button: pictures and font colours from PicSetting.Conf, the eight states chosen on events, and
// how each state is drawn.
#include <QtTest>

#include "skinfixture.h"
#include "videopicbutton.h"

// Checks which of its pictures the button chooses and how it draws them. States 0 to 3 are normal,
// hovered, pressed and disabled, and adding 4 gives the same four for a checked button, so a plain
// button needs four pictures and a checkable one eight. Each test builds its own buttons on the
// stack and never shows them; hover, press and resize come from events sent straight to the
// button. The skin with the picture files and PicSetting.Conf is written once and shared by all
// tests.
class TestVideoPicButton : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loadPictures();
    void stateOnEvent_data();
    void stateOnEvent();
    void clickOnCheckableButton();
    void drawing_data();
    void drawing();
    void paletteKeepsPictureWhenMissing();
    void fewPicturesIgnored();

private:
    QStringList eightPictures() const;
    SkinFixture* m_skin = nullptr;
};

void TestVideoPicButton::initTestCase()
{
    m_skin = new SkinFixture;
    m_skin->writeStandardSkin();
    // This comes before any button is built, as the buttons take their picture folder from the
    // skin.
    m_skin->activate();
}

void TestVideoPicButton::cleanupTestCase()
{
    ReleaseSkinSettings();
    delete m_skin;
}

// The list index is the state number, s0.png to s7.png; callers with a plain button cut it to the
// first four.
QStringList TestVideoPicButton::eightPictures() const
{
    QStringList list;
    for (int i = 0; i < 8; ++i)
        list << m_skin->buttons() + QString("/pg/s%1.png").arg(i);
    return list;
}

void TestVideoPicButton::loadPictures()
{
    // The button is expected to report its folder in canonical form, so the test resolves links in
    // the same way before it compares paths.
    const QString dir = QDir(m_skin->buttons()).canonicalPath();
    CVideoPicButton plain;
    QCOMPARE(plain.buttonsDir(), dir);
    plain.loadPictures("Full", true, "PicSetting.Conf");
    // The button is not checkable, so only four pictures are taken although "Full" describes
    // eight.
    QCOMPARE(plain.pictures(), QStringList({dir + "/pg/s0.png", dir + "/pg/s1.png", dir + "/pg/s2.png",
                                            dir + "/pg/s3.png"}));
    QCOMPARE(plain.currentState(), 0);
    // The first state is drawn before the font colours are read, in the mode the button had before (palette).
    QVERIFY(plain.styleSheet().isEmpty());
    QVERIFY(plain.autoFillBackground());
    plain.setState(1);
    // The style sheet mode now applies. The font colours go by the state within its group of four:
    // state 1 has #000002, as does state 5, and state 7 has #000004.
    QCOMPARE(plain.styleSheet(), "QToolButton{ color:#000002;background-image:url(" + dir + "/pg/s1.png)}");

    CVideoPicButton checkable;
    checkable.setCheckable(true);
    // Order matters: QAbstractButton ignores setChecked() on a button that is not checkable, and
    // both must be set before loading, which then takes eight pictures and starts at state 4.
    checkable.setChecked(true);
    checkable.loadPictures("Full", false, "PicSetting.Conf");
    QCOMPARE(checkable.pictures().size(), 8);
    QCOMPARE(checkable.pictures().at(7), dir + "/pg/s7.png");
    QCOMPARE(checkable.currentState(), 4);

    // No "/FontNormal": no colour style; a missing key gives the bare folder.
    CVideoPicButton noFont;
    noFont.loadPictures("NoHover", false, "PicSetting.Conf");
    QVERIFY(noFont.styleSheet().isEmpty());
    // Index 1 is the hover picture, whose key is missing in this group.
    QCOMPARE(noFont.pictures().at(1), dir + "/");
}

// How the test sets the button up before the event under test.
enum Setup { Plain = 0, Hovered = 1, Pressed = 2, Disabled = 4 };

// Each row gives the check state, the Setup flags, the event to send and the state expected after
// it. The resize rows show the order of precedence: disabled wins over pressed, and pressed over
// hovered.
void TestVideoPicButton::stateOnEvent_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("state");
    QTest::newRow("resize") << false << int(Plain) << "resize" << 0;
    QTest::newRow("resize hovered") << false << int(Hovered) << "resize" << 1;
    QTest::newRow("resize pressed") << false << int(Pressed | Hovered) << "resize" << 2;
    QTest::newRow("resize disabled") << false << int(Disabled) << "resize" << 3;
    QTest::newRow("resize checked") << true << int(Plain) << "resize" << 4;
    QTest::newRow("resize checked hovered") << true << int(Hovered) << "resize" << 5;
    QTest::newRow("resize checked pressed") << true << int(Pressed) << "resize" << 6;
    // Hovered and disabled together give 3 + 4 = 7, not the checked hover picture 5.
    QTest::newRow("resize checked disabled") << true << int(Disabled | Hovered) << "resize" << 7;
    QTest::newRow("press") << false << int(Plain) << "press" << 2;
    QTest::newRow("press checked") << true << int(Plain) << "press" << 6;
    QTest::newRow("enter") << false << int(Plain) << "enter" << 1;
    QTest::newRow("enter checked") << true << int(Plain) << "enter" << 5;
    // A disabled button must not light up when the mouse enters it.
    QTest::newRow("enter disabled keeps") << false << int(Disabled) << "enter" << 3;
    QTest::newRow("leave") << false << int(Hovered) << "leave" << 0;
    // Leaving with the button still held keeps the pressed picture; only the hover is gone.
    QTest::newRow("leave pressed") << false << int(Hovered | Pressed) << "leave" << 2;
    QTest::newRow("leave checked") << true << int(Hovered) << "leave" << 4;
    QTest::newRow("leave checked pressed") << true << int(Pressed) << "leave" << 6;
    QTest::newRow("release outside") << false << int(Pressed) << "release outside" << 0;
    // Hover ends with a leave event and not with the release position, so the hover picture
    // returns even though the release was outside.
    QTest::newRow("release outside hovered") << false << int(Pressed | Hovered) << "release outside" << 1;
    QTest::newRow("release outside checked") << true << int(Pressed | Hovered) << "release outside" << 5;
    QTest::newRow("release plain button") << false << int(Pressed | Hovered) << "release" << 1;
    // A toggle shows the pressed picture of the new check state, 6 when switched on and 2 when
    // switched off, not the normal one.
    QTest::newRow("clicked on") << false << int(Plain) << "clicked on" << 6;
    QTest::newRow("clicked off") << true << int(Plain) << "clicked off" << 2;
    QTest::newRow("enable") << false << int(Disabled) << "enable" << 0;
    QTest::newRow("disable") << false << int(Plain) << "disable" << 3;
    QTest::newRow("enable checked") << true << int(Disabled) << "enable" << 4;
    QTest::newRow("disable checked") << true << int(Plain) << "disable" << 7;
}

// Brings a button into the row's starting condition, sends one event and compares the state. An
// event name that matches no branch sends nothing, so the comparison would then see the setup
// state.
void TestVideoPicButton::stateOnEvent()
{
    QFETCH(bool, checked);
    QFETCH(int, setup);
    QFETCH(QString, event);
    QFETCH(int, state);

    CVideoPicButton button;
    button.resize(30, 30);
    // Checked rows use a checkable button; unchecked rows a plain one (except the click rows).
    const bool checkable = checked || event.startsWith("clicked");
    // The check state is set before the pictures, so the button starts from it and not from the
    // picture a toggle would choose.
    button.setCheckable(checkable);
    button.setChecked(checked);
    button.setPictures(checkable ? eightPictures() : eightPictures().mid(0, 4));
    if (setup & Hovered) {
        QEvent enter(QEvent::Enter);
        // sendEvent() delivers at once, so the state can be read without running the event loop,
        // and the result does not depend on where the real cursor is.
        QCoreApplication::sendEvent(&button, &enter);
    }
    if (setup & Pressed) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &e);
    }
    // Disabling comes last, so that the enter and press above still reach an enabled button.
    if (setup & Disabled)
        button.setButtonEnabled(false);

    if (event == "resize") {
        // Only the event is sent and the widget keeps its 30 by 30 size; what matters is that a
        // resize makes the button choose its state again.
        QResizeEvent e(QSize(31, 31), QSize(30, 30));
        QCoreApplication::sendEvent(&button, &e);
    } else if (event == "press") {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &e);
    } else if (event == "release" || event == "release outside") {
        // Released outside the button: no click, so the state chosen on release stays.
        const QPointF at = event == "release" ? QPointF(5, 5) : QPointF(-50, -50);
        // The released button is named in the first button argument, and none is left held in the
        // second.
        QMouseEvent e(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &e);
    } else if (event == "enter") {
        QEvent e(QEvent::Enter);
        QCoreApplication::sendEvent(&button, &e);
    } else if (event == "leave") {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &e);
    } else if (event == "clicked on") {
        // Toggling from code stands in for a click here; clickOnCheckableButton() uses real press
        // and release events.
        button.setChecked(true);
    } else if (event == "clicked off") {
        button.setChecked(false);
    } else if (event == "enable") {
        button.setButtonEnabled(true);
    } else if (event == "disable") {
        button.setButtonEnabled(false);
    }
    QCOMPARE(button.currentState(), state);
    if (event == "enable" || event == "disable")
        QCOMPARE(button.isEnabled(), event == "enable");
}

// Follows one button through a whole round of enter, click on, click off and leave, where the data
// rows check one step at a time.
void TestVideoPicButton::clickOnCheckableButton()
{
    CVideoPicButton button;
    button.resize(30, 30);
    button.setCheckable(true);
    button.setPictures(eightPictures());
    QCOMPARE(button.currentState(), 0);
    QSignalSpy clicked(&button, &QToolButton::clicked);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&button, &enter);
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The toggle after the release leaves the click picture of the new check state.
    QCOMPARE(clicked.count(), 1);
    QVERIFY(button.isChecked());
    // The mouse is still over the button, yet the pressed picture 6 stays and the hover picture 5
    // is not shown.
    QCOMPARE(button.currentState(), 6);
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(!button.isChecked());
    QCOMPARE(button.currentState(), 2);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    // Leaving chooses the state afresh: unchecked, not held and not hovered gives 0.
    QCOMPARE(button.currentState(), 0);
}

// The "@" stands for the picture folder, which is known only at run time; drawing() puts it in. In
// palette mode the style text has at most the font colour, because the picture goes into the
// palette.
void TestVideoPicButton::drawing_data()
{
    QTest::addColumn<bool>("styleSheetMode");
    QTest::addColumn<bool>("fonts");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("style");
    QTest::newRow("palette, fonts") << false << true << 5 << "QToolButton{ color:#000002}";
    QTest::newRow("palette, no fonts") << false << false << 5 << "";
    QTest::newRow("style sheet, fonts")
        << true << true << 7 << "QToolButton{ color:#000004;background-image:url(@/pg/s7.png)}";
    QTest::newRow("style sheet, no fonts") << true << false << 2 << "QToolButton{background-image:url(@/pg/s2.png)}";
}

void TestVideoPicButton::drawing()
{
    QFETCH(bool, styleSheetMode);
    QFETCH(bool, fonts);
    QFETCH(int, state);
    QFETCH(QString, style);
    const QString dir = QDir(m_skin->buttons()).canonicalPath();
    CVideoPicButton button;
    button.resize(20, 10);
    button.setCheckable(true);
    // Load once to set the mode, then again so the mode applies from the first state.
    button.loadPictures(fonts ? "Full" : "NoFont", styleSheetMode, "PicSetting.Conf");
    // The style left by loading is cleared, so the text compared below must come from the calls
    // that follow.
    button.setStyleSheet(QString());
    QStringList pictures;
    for (int i = 0; i < 8; ++i)
        pictures << dir + QString("/pg/s%1.png").arg(i);
    button.setPictures(pictures);
    // The button is not checked, but with eight pictures it accepts states 4 to 7 when asked for
    // them directly.
    button.setState(state);
    QCOMPARE(button.currentState(), state);
    // replace() changes the row's local copy of the text and returns it; with no "@" in it the
    // text stays as it is.
    QCOMPARE(button.styleSheet(), style.replace("@", dir));
    if (!styleSheetMode) {
        QVERIFY(button.autoFillBackground());
        const QImage brush = button.palette().brush(button.backgroundRole()).textureImage();
        // The brush has the button's own size, 20 by 10, and its centre pixel tells which picture
        // was drawn, as each state has its own colour.
        QCOMPARE(brush.size(), QSize(20, 10));
        QCOMPARE(brush.pixelColor(10, 5), SkinFixture::stateColour(state));
    }
}

// A picture that can't be loaded must not blank the button: the state number moves on while the
// palette keeps the last picture drawn.
void TestVideoPicButton::paletteKeepsPictureWhenMissing()
{
    CVideoPicButton button;
    button.resize(8, 8);
    button.loadPictures("NoHover", false, "PicSetting.Conf");
    QCOMPARE(button.palette().brush(button.backgroundRole()).textureImage().pixelColor(4, 4),
             SkinFixture::stateColour(0));
    button.setState(1); // no hover picture: the normal one stays
    QCOMPARE(button.currentState(), 1);
    QCOMPARE(button.palette().brush(button.backgroundRole()).textureImage().pixelColor(4, 4),
             SkinFixture::stateColour(0));
    // A state whose picture exists draws normally again after the missing one.
    button.setState(3);
    QCOMPARE(button.palette().brush(button.backgroundRole()).textureImage().pixelColor(4, 4),
             SkinFixture::stateColour(3));
}

void TestVideoPicButton::fewPicturesIgnored()
{
    CVideoPicButton button;
    // Without pictures there is nothing to choose from, so the state stays at -1, the value for
    // none.
    button.setState(1);
    QCOMPARE(button.currentState(), -1);
    // Three is one short of the four that a plain button needs, so the list is refused and the
    // events after it change nothing either.
    button.setPictures(eightPictures().mid(0, 3));
    QCOMPARE(button.currentState(), -1);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&button, &enter);
    QCOMPARE(button.currentState(), -1);

    // A plain button holds four pictures; a check state asked of it is ignored, and it never follows toggles.
    CVideoPicButton plain;
    plain.setPictures(eightPictures().mid(0, 4));
    // 8 is past the last state of any button, and 5 is a checked state that needs eight pictures;
    // both leave state 0 in place.
    plain.setState(8);
    plain.setState(5);
    QCOMPARE(plain.currentState(), 0);
    // The button becomes checkable only after it was given four pictures, so the toggle has no
    // checked picture to go to and the state stays 0.
    plain.setCheckable(true);
    plain.setChecked(true);
    QCOMPARE(plain.currentState(), 0);
}

QTEST_MAIN(TestVideoPicButton)
#include "tst_videopicbutton.moc"
