/*
 * Checks which of eight state pictures and which font colour a CPictureButton shows after a
 * sequence of mouse, check and enable steps. Each state has its own solid colour, so a single
 * pixel tells which picture is in use. initTestCase writes the pictures and two style sections;
 * states then styles a button, replays the steps through Step and reads the state back from the
 * palette brush and, where a style sheet is set, from a grab. Two further tests set the pictures
 * directly to cover short lists and a picture that does not exist.
 */
#include "picturebutton.h"
#include "widgetfixture.h"

#include <QApplication>
#include <QtTest>

namespace {

// One solid colour per state picture.
const QColor kColours[8] = {QColor(10, 0, 0), QColor(20, 0, 0), QColor(30, 0, 0), QColor(40, 0, 0),
                            QColor(0, 50, 0), QColor(0, 60, 0), QColor(0, 70, 0), QColor(0, 80, 0)};
// In the same order as kColours, so one index links key, file and colour: state 5 is CheckHover,
// state5.png and QColor(0, 60, 0). States 0 to 3 are unchecked, 4 to 7 are the same four when
// checked.
const char *const kKeys[8] = {"Normal", "Hover", "Click", "Disable",
                              "CheckNormal", "CheckHover", "CheckClick", "CheckDisable"};

// Needs an exact match, so a blended or foreign colour gives -1 and not the nearest state.
int StateOf(const QColor &colour)
{
    for (int i = 0; i < 8; ++i) {
        if (kColours[i] == colour)
            return i;
    }
    return -1;
}

// The state picture the button fills its background with.
int BackgroundState(CPictureButton *button)
{
    // Without a filled background no picture is in use, which is reported as -1.
    if (!button->autoFillBackground())
        return -1;
    const QImage picture = button->palette().brush(button->backgroundRole()).textureImage();
    // The brush must hold a picture already scaled to the button; another size would be tiled or
    // cut off, so it counts as no state.
    if (picture.size() != button->size())
        return -1;
    return StateOf(picture.pixelColor(picture.width() / 2, picture.height() / 2));
}

// The state picture a grab of the button shows in its middle.
int GrabbedState(CPictureButton *button)
{
    const QImage shot = button->grab().toImage();
    return StateOf(shot.pixelColor(shot.width() / 2, shot.height() / 2));
}

void Step(CPictureButton *button, const QString &step)
{
    // Enter and leave are sent as events, so hovering does not depend on where the real mouse
    // pointer is. sendEvent delivers at once, and the button has reacted when Step returns.
    if (step == QLatin1String("enter")) {
        QEvent e(QEvent::Enter);
        QApplication::sendEvent(button, &e);
    } else if (step == QLatin1String("leave")) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(button, &e);
    } else if (step == QLatin1String("press")) {
        QTest::mousePress(button, Qt::LeftButton);
    } else if (step == QLatin1String("release")) {
        QTest::mouseRelease(button, Qt::LeftButton);
    } else if (step == QLatin1String("check")) {
        button->setChecked(true);
    } else if (step == QLatin1String("uncheck")) {
        button->setChecked(false);
    } else if (step == QLatin1String("disable")) {
        button->setButtonEnabled(false);
    } else if (step == QLatin1String("enable")) {
        button->setButtonEnabled(true);
    } else if (step.startsWith(QLatin1String("state"))) {
        // Skips the five letters of "state": "state6" calls setState(6).
        button->setState(step.mid(5).toInt());
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

} // namespace

class TestPictureButton : public QObject
{
    Q_OBJECT
    CWidgetFixture m_run;

private slots:
    void initTestCase()
    {
        QByteArray section = "[BTN]\n";
        for (int i = 0; i < 8; ++i) {
            const QString file = QStringLiteral("state%1.png").arg(i);
            QVERIFY(m_run.Picture(QStringLiteral("Resources/buttons/") + file, kColours[i]));
            // Adds one line for each state, such as "Hover=state1.png".
            section += QByteArray(kKeys[i]) + '=' + file.toLatin1() + '\n';
        }
        // The four colours differ so that the sheet shows which one was used: 2:2:2 comes back as
        // "rgb(2,2,2);". There are no separate colours for the checked states; the rows expect the
        // press colour 3:3:3 for all of them.
        section += "FontNormal=1:1:1\nFontHover=2:2:2\nFontPress=3:3:3\nFontDisable=4:4:4\nsize=40:20\n";
        // Has no font colours, and the button is then expected to have no style sheet at all.
        section += "[PLAIN]\nNormal=state0.png\nHover=state1.png\nClick=state2.png\nDisable=state3.png\nsize=40:20\n";
        QVERIFY(m_run.Write(QStringLiteral("Resources/buttons/PicSetting.Conf"), section));
        m_run.Activate();
    }

    void states_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("checkable"); // 0 never, 1 before styling, 2 only after
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("fontColour"); // empty: no sheet

        QTest::newRow("fresh") << "BTN" << 0 << "" << 0 << "rgb(1,1,1);";
        QTest::newRow("hover") << "BTN" << 0 << "enter" << 1 << "rgb(2,2,2);";
        // Pressing alone does not switch to the click picture. It appears when the mouse leaves
        // while the button is held, as the "leave while held" row shows.
        QTest::newRow("press keeps the picture") << "BTN" << 0 << "enter press" << 1 << "rgb(2,2,2);";
        QTest::newRow("release under the mouse") << "BTN" << 0 << "enter press release" << 1 << "rgb(2,2,2);";
        QTest::newRow("leave while held") << "BTN" << 0 << "enter press leave" << 2 << "rgb(3,3,3);";
        QTest::newRow("leave") << "BTN" << 0 << "enter leave" << 0 << "rgb(1,1,1);";
        QTest::newRow("checked by the program") << "BTN" << 1 << "check" << 4 << "rgb(3,3,3);";
        QTest::newRow("checked and hovered") << "BTN" << 1 << "check enter" << 5 << "rgb(3,3,3);";
        QTest::newRow("checked, left while held") << "BTN" << 1 << "check enter press leave" << 6 << "rgb(3,3,3);";
        QTest::newRow("unchecked by the program") << "BTN" << 1 << "check uncheck" << 0 << "rgb(1,1,1);";
        // The release toggles the check, so a button that started unchecked ends in state 5,
        // checked and hovered.
        QTest::newRow("released unchecked under the mouse") << "BTN" << 1 << "enter press release" << 5
                                                            << "rgb(3,3,3);";
        QTest::newRow("released checked under the mouse") << "BTN" << 1 << "check enter press release" << 1
                                                          << "rgb(2,2,2);";
        // Styled while not checkable, the button has just the four plain pictures. Checking it
        // later therefore still gives state 1 under the mouse, not 5.
        QTest::newRow("checkable only after styling") << "BTN" << 2 << "check enter" << 1 << "rgb(2,2,2);";
        // State 4 has no picture in a list of four, so the request is ignored and state 0 stays.
        QTest::newRow("forced state past a plain list") << "BTN" << 2 << "check state4" << 0 << "rgb(1,1,1);";
        QTest::newRow("forced state") << "BTN" << 1 << "state6" << 6 << "rgb(3,3,3);";
        // Valid states run from 0 to 7; 8 leaves the hover picture in place.
        QTest::newRow("state out of range") << "BTN" << 1 << "enter state8" << 1 << "rgb(2,2,2);";
        QTest::newRow("disabled") << "BTN" << 0 << "disable" << 3 << "rgb(4,4,4);";
        // Once disabled, the button keeps picture 3 through all the mouse steps that follow.
        QTest::newRow("disabled under the mouse") << "BTN" << 0 << "disable enter press release leave enter" << 3
                                                  << "rgb(4,4,4);";
        // The click must not toggle the check either: an unchecked button would show 3 instead of
        // 7.
        QTest::newRow("disabled checked") << "BTN" << 1 << "check disable enter press release" << 7
                                          << "rgb(3,3,3);";
        QTest::newRow("checked while disabled") << "BTN" << 1 << "disable check" << 7 << "rgb(3,3,3);";
        QTest::newRow("enabled again") << "BTN" << 1 << "check disable enable" << 4 << "rgb(3,3,3);";
        QTest::newRow("no font colours") << "PLAIN" << 0 << "enter" << 1 << "";
    }

    void states()
    {
        QFETCH(QString, section);
        QFETCH(int, checkable);
        QFETCH(QString, steps);
        QFETCH(int, state);
        QFETCH(QString, fontColour);

        CPictureButton button;
        // Set twice, around the styling, to get the three cases: 0 is false both times, 1 is true
        // both times, and 2 is false here and true afterwards.
        button.setCheckable(checkable == 1);
        CAppContext::GetInstance()->StyleButton(&button, section);
        button.setCheckable(checkable != 0);
        button.show(); // lays it out: the first resize shows the picture for its state
        QCOMPARE(button.size(), QSize(40, 20));
        // The "fresh" row has an empty string; skipping empty parts gives it no steps instead of
        // one unknown step.
        for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            Step(&button, step);
        QCOMPARE(BackgroundState(&button), state);
        if (fontColour.isEmpty()) {
            QVERIFY(button.styleSheet().isEmpty());
        } else {
            // With the borderless sheet the whole picture shows.
            QCOMPARE(GrabbedState(&button), state);
            QCOMPARE(button.styleSheet(), QStringLiteral("QToolButton{ border:0px;}QToolButton{color:%1}").arg(fontColour));
        }
    }

    void fewerThanFourPicturesChangeNothing()
    {
        CPictureButton button;
        button.setCheckable(true);
        button.resize(40, 20);
        button.show();
        const QString dir = m_run.Path(QStringLiteral("Resources/buttons/"));
        // Three pictures are one short of the smallest usable list, so none is shown, whatever
        // state is asked for. The four font colours have no effect either.
        button.setPictures({dir + "state0.png", dir + "state1.png", dir + "state2.png"});
        button.setFontColors({"rgb(1,1,1);", "rgb(2,2,2);", "rgb(3,3,3);", "rgb(4,4,4);"});
        for (const char *step : {"enter", "press", "release", "state1", "check", "disable", "leave"})
            Step(&button, QLatin1String(step));
        // Changes the size and back, because a resize is another occasion on which the button sets
        // its picture.
        button.resize(50, 30);
        button.resize(40, 20);
        QVERIFY(!button.autoFillBackground());
        QVERIFY(button.styleSheet().isEmpty());
        QVERIFY(button.palette().brush(button.backgroundRole()).textureImage().isNull());
    }

    void missingPictureKeepsTheLastOne()
    {
        CPictureButton button;
        button.resize(40, 20);
        button.show();
        const QString dir = m_run.Path(QStringLiteral("Resources/buttons/"));
        button.setPictures({dir + "state0.png", dir + "missing.png", dir + "state2.png", dir + "state3.png"});
        QCOMPARE(BackgroundState(&button), 0);
        Step(&button, QStringLiteral("enter"));
        // The hover picture cannot be loaded, so picture 0 stays although the button is under the
        // mouse.
        QCOMPARE(BackgroundState(&button), 0);
        Step(&button, QStringLiteral("press"));
        Step(&button, QStringLiteral("leave"));
        // Leaving while held selects state 2, whose file exists, so the failed load before does
        // not block later changes.
        QCOMPARE(BackgroundState(&button), 2);
    }
};

QTEST_MAIN(TestPictureButton)
#include "tst_picturebutton.moc"
