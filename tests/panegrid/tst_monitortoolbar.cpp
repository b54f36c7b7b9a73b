// The live bar: pane-count buttons and menu, the five action buttons, record and audio state, volume, enabling,
// texts and skin sizes.
#include <QtTest>

#include <QAction>
#include <QMenu>
#include <QSlider>
#include <QToolButton>

#include "languagetable.h"
#include "monitortoolbar.h"
#include "pictureicon.h"
#include "skinfixture.h"

// Drives a stand-alone live bar through its public setters and through simulated clicks, and
// checks child widgets, signals and skin values. The skin and language files are set up once in
// initTestCase, before the first bar exists, while init and cleanup give each test function and
// data row a bar of its own, so no checked state carries over. Children are found by object name,
// which makes those names part of what is tested. Signals are caught by spies created after the
// bar, so notices from its construction are not counted.
class TestMonitorToolBar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void paneCountMenu();
    void showCount_data();
    void showCount();
    void showCountOutsideTheSet();
    void choosingACount_data();
    void choosingACount();
    void actionButtons_data();
    void actionButtons();
    void audioTwice();
    void otherStatesIgnored_data();
    void otherStatesIgnored();
    void volume();
    void enabling();
    void textsAndSkin();

private:
    // Builds the object name from the count, so 9 looks for wnd9Btn. findChild gives null for a
    // name that does not exist, and paneCountMenu checks this for the six counts before it uses
    // the button.
    QToolButton* countButton(int count) const
    {
        return m_bar->findChild<QToolButton*>(QString("wnd%1Btn").arg(count));
    }
    QToolButton* menuButton() const { return m_bar->findChild<QToolButton*>("wndMenuBtn"); }
    CPictureIcon* icon(const char* name) const { return m_bar->findChild<CPictureIcon*>(name); }
    // Finds a menu entry by its shown text. The actions behind the count buttons have an empty
    // text and are reached through countButton instead. The result is null when no entry matches.
    QAction* menuEntry(const QString& text) const
    {
        for (QAction* a : menuButton()->menu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    SkinFixture* m_skin = nullptr;
    // A folder separate from the skin's, so the language file stays in place as long as the test
    // object lives.
    QTemporaryDir m_lang;
    CMonitorToolBar* m_bar = nullptr;
};

// The counts that have a button of their own; 25, 36, 49 and 64 are reached through the menu.
static const int kCounts[6] = {1, 4, 6, 8, 9, 16};

void TestMonitorToolBar::initTestCase()
{
    // The files are written before activate, and activate runs before init builds the first bar,
    // so that bar already finds this skin.
    m_skin = new SkinFixture;
    m_skin->writeStandardSkin();
    m_skin->activate();
    // Just two keys get a text on purpose: textsAndSkin needs other keys without one, to see the
    // key itself appear on the button.
    SkinFixture::writeText(m_lang.filePath("English.ini"), "[String]\nPaneGrid.Stop=Stop\nPaneGrid.Audio=Audio\n");
    SetPaneGridLanguageFile(m_lang.filePath("English.ini"));
}

void TestMonitorToolBar::cleanupTestCase()
{
    // The settings are dropped while the folder still exists; deleting the fixture removes the
    // files.
    ReleaseSkinSettings();
    delete m_skin;
}

void TestMonitorToolBar::init()
{
    // The bar has no parent and is not shown. Clicks still reach its children because QTest
    // delivers the events straight to the widget.
    m_bar = new CMonitorToolBar;
    m_bar->resize(800, 31);
}

void TestMonitorToolBar::cleanup()
{
    delete m_bar;
}

void TestMonitorToolBar::paneCountMenu()
{
    QMenu* menu = menuButton()->menu();
    QVERIFY(menu);
    QStringList texts;
    for (QAction* a : menu->actions()) {
        texts << a->text();
        QVERIFY(a->isCheckable());
        // An entry carries its count twice, as text for the user and as data for the code, and
        // both must agree: "25" goes with 25.
        QCOMPARE(a->data().toInt(), a->text().toInt());
    }
    QCOMPARE(texts, QStringList({"25", "36", "49", "64"}));
    // With InstantPopup a press on the button opens the menu at once, so the menu button has no
    // click action of its own to test.
    QCOMPARE(menuButton()->popupMode(), QToolButton::InstantPopup);
    QVERIFY(!menuButton()->isCheckable());
    for (int n : kCounts) {
        QToolButton* b = countButton(n);
        QVERIFY(b);
        // The count sits in the data of the button's default action. The text stays empty, so the
        // number is not drawn over the skin picture.
        QCOMPARE(b->defaultAction()->data().toInt(), n);
        QVERIFY(b->defaultAction()->text().isEmpty());
        QVERIFY(!b->isChecked());
    }
}

void TestMonitorToolBar::showCount_data()
{
    QTest::addColumn<int>("count");
    // addRow formats the row name from the count, so a failure names the count directly. The list
    // holds the six button counts followed by the four menu counts.
    for (int n : {1, 4, 6, 8, 9, 16, 25, 36, 49, 64})
        QTest::addRow("%d", n) << n;
}

void TestMonitorToolBar::showCount()
{
    QFETCH(int, count);
    QSignalSpy changed(m_bar, &CMonitorToolBar::changePageNum);
    // Showing 16 first leaves a checked button behind, so each row also proves that the old mark
    // goes. The row for 16 itself shows the same count twice and must stay checked.
    m_bar->SetShowWndNo(16);
    m_bar->SetShowWndNo(count);
    for (int n : kCounts) {
        // For a menu count such as 25 no button matches, so all six must be unchecked. Button and
        // default action are compared separately because both hold a checked state.
        QCOMPARE(countButton(n)->isChecked(), n == count);
        QCOMPARE(countButton(n)->defaultAction()->isChecked(), n == count);
    }
    for (const QString& text : {"25", "36", "49", "64"})
        QCOMPARE(menuEntry(text)->isChecked(), text.toInt() == count);
    // Showing a count from code must stay silent. changePageNum stands for a choice by the user,
    // and a signal here would report the caller's own setting as such a choice.
    QVERIFY(changed.isEmpty());
}

void TestMonitorToolBar::showCountOutsideTheSet()
{
    m_bar->SetShowWndNo(9);
    QVERIFY(countButton(9)->isChecked());
    // No control exists for 2, so the mark on button 9 has to go and none of the six may take its
    // place.
    m_bar->SetShowWndNo(2);
    for (int n : kCounts)
        QVERIFY(!countButton(n)->isChecked());
    // From a menu count the menu entry stays as it was.
    m_bar->SetShowWndNo(49);
    m_bar->SetShowWndNo(3);
    QVERIFY(menuEntry("49")->isChecked());
    for (int n : kCounts)
        QVERIFY(!countButton(n)->isChecked());
}

void TestMonitorToolBar::choosingACount_data()
{
    // The text tells how the control is reached: names starting with "wnd" are object names of
    // buttons, anything else is the text of a menu entry.
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("count");
    QTest::newRow("button 1") << "wnd1Btn" << 1;
    QTest::newRow("button 6") << "wnd6Btn" << 6;
    QTest::newRow("button 16") << "wnd16Btn" << 16;
    QTest::newRow("menu 25") << "25" << 25;
    QTest::newRow("menu 64") << "64" << 64;
}

void TestMonitorToolBar::choosingACount()
{
    QFETCH(QString, control);
    QFETCH(int, count);
    QSignalSpy changed(m_bar, &CMonitorToolBar::changePageNum);
    // The count is already shown before the first round, so both choices repeat the current count
    // and must still be reported.
    m_bar->SetShowWndNo(count);
    // Chosen twice, the second time while that count is already shown: two signals.
    for (int i = 0; i < 2; ++i) {
        if (control.startsWith("wnd"))
            QTest::mouseClick(m_bar->findChild<QToolButton*>(control), Qt::LeftButton);
        else
            menuEntry(control)->trigger();
    }
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(0).toInt(), count);
    QCOMPARE(changed.at(1).at(0).toInt(), count);
    // The exclusive group keeps exactly one of the ten checked.
    int checked = 0;
    // findChildren searches below the bar at any depth, so this covers the button actions and the
    // menu entries together. Actions that cannot be checked add 0.
    for (QAction* a : m_bar->findChildren<QAction*>())
        checked += a->isChecked() ? 1 : 0;
    QCOMPARE(checked, 1);
}

void TestMonitorToolBar::actionButtons_data()
{
    // The numbers are the Btn_type_EX values the bar has to report. They do not follow the order
    // of the rows: capture is 3, while the two record buttons are 1 and 2.
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("type");
    QTest::newRow("stop") << "stopBtn" << 0;
    QTest::newRow("capture") << "captureBtn" << 3;
    QTest::newRow("all record") << "allRecordBtn" << 1;
    QTest::newRow("stop all record") << "stopAllRecordBtn" << 2;
    QTest::newRow("audio") << "audioBtn" << 4;
}

void TestMonitorToolBar::actionButtons()
{
    QFETCH(QString, button);
    QFETCH(int, type);
    QSignalSpy clicked(m_bar, &CMonitorToolBar::wndBtnClicked);
    // PicturePath is compared with the path after symbolic links are resolved, since a temporary
    // folder may lie behind such a link.
    const QString icons = QDir(m_skin->icons()).canonicalPath();
    // The byte array made by toLatin1 lives until the end of the full statement, so the pointer
    // stays valid during the lookup inside icon().
    QTest::mouseClick(icon(button.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).value<Btn_type_EX>(), Btn_type_EX(type));
    // The record buttons keep their look.
    QCOMPARE(icon("allRecordBtn")->PicturePath(), icons + "/pg/record.png");
    QCOMPARE(icon("stopAllRecordBtn")->PicturePath(), icons + "/pg/unrecord.png");
}

void TestMonitorToolBar::audioTwice()
{
    QSignalSpy clicked(m_bar, &CMonitorToolBar::wndBtnClicked);
    const QString icons = QDir(m_skin->icons()).canonicalPath();
    CPictureIcon* audio = icon("audioBtn");
    CPictureIcon* volume = icon("voiceBtn");
    // The button starts switched off, with the unaudio picture and the volume button disabled. The
    // first click turns all three round and the second brings them back.
    QCOMPARE(audio->PicturePath(), icons + "/pg/unaudio.png");
    QVERIFY(!volume->isEnabled());
    QVERIFY(volume->isHidden());
    QTest::mouseClick(audio, Qt::LeftButton);
    QVERIFY(audio->isChecked());
    QCOMPARE(audio->PicturePath(), icons + "/pg/audio.png");
    QVERIFY(volume->isEnabled());
    QTest::mouseClick(audio, Qt::LeftButton);
    QVERIFY(!audio->isChecked());
    QCOMPARE(audio->PicturePath(), icons + "/pg/unaudio.png");
    QVERIFY(!volume->isEnabled());
    // Switching on and switching off are both reported, and with the same type, so two clicks give
    // two BTN_AUDIO notices.
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(clicked.at(0).at(0).value<Btn_type_EX>(), BTN_AUDIO);
    QCOMPARE(clicked.at(1).at(0).value<Btn_type_EX>(), BTN_AUDIO);

    // The grid shows the active pane's audio state the same way.
    m_bar->setWndBtnState(BTN_AUDIO, 1);
    QVERIFY(audio->isChecked());
    QCOMPARE(audio->PicturePath(), icons + "/pg/audio.png");
}

void TestMonitorToolBar::otherStatesIgnored_data()
{
    QTest::addColumn<int>("type");
    // The rows leave out 1, 2 and 4, which are the two record types and audio. 99 tries a value
    // far beyond the others.
    for (int t : {0, 3, 5, 6, 7, 8, 9, 10, 99})
        QTest::addRow("type %d", t) << t;
}

void TestMonitorToolBar::otherStatesIgnored()
{
    QFETCH(int, type);
    // Audio is switched on first, because the call under test passes state 0: if the bar wrongly
    // took it for audio, the button would go off and the picture would change.
    m_bar->setWndBtnState(BTN_AUDIO, 1);
    const QString before = icon("audioBtn")->PicturePath();
    m_bar->setWndBtnState(Btn_type_EX(type), 0);
    QVERIFY(icon("audioBtn")->isChecked());
    QVERIFY(icon("voiceBtn")->isEnabled());
    QCOMPARE(icon("audioBtn")->PicturePath(), before);
}

void TestMonitorToolBar::volume()
{
    QSignalSpy voice(m_bar, &CMonitorToolBar::voiceChanged);
    m_bar->setVoiceValue(7);
    // One call may be reported more than once, because the bar has more than one volume control.
    // The test therefore asks for at least one signal and checks that each carries 7.
    QVERIFY(!voice.isEmpty());
    for (const QList<QVariant>& args : voice)
        QCOMPARE(args.at(0).toInt(), 7);
    // Every slider under the bar must show the new value, so the controls cannot drift apart.
    for (QSlider* s : m_bar->findChildren<QSlider*>())
        QCOMPARE(s->value(), 7);
    QSlider* slider = m_bar->findChild<QSlider*>("voiceSlider");
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), 10);
    // Clearing the spy drops the reports of the first change, so the count of 1 below belongs to
    // the slider movement from 7 to 3.
    voice.clear();
    slider->setValue(3);
    QCOMPARE(voice.count(), 1);
    QCOMPARE(voice.at(0).at(0).toInt(), 3);
}

void TestMonitorToolBar::enabling()
{
    // The first argument governs stop and capture, the second audio and volume. The two record
    // buttons answer to neither and stay enabled. The later calls set one argument at a time to
    // show that they are independent.
    m_bar->SetToolBtnEnable(false, false);
    QVERIFY(!icon("stopBtn")->isEnabled());
    QVERIFY(!icon("captureBtn")->isEnabled());
    QVERIFY(icon("allRecordBtn")->isEnabled());
    QVERIFY(icon("stopAllRecordBtn")->isEnabled());
    QVERIFY(!icon("audioBtn")->isEnabled());
    QVERIFY(!icon("voiceBtn")->isEnabled());
    m_bar->SetToolBtnEnable(true, false);
    QVERIFY(icon("stopBtn")->isEnabled());
    QVERIFY(icon("captureBtn")->isEnabled());
    QVERIFY(!icon("audioBtn")->isEnabled());
    m_bar->SetToolBtnEnable(false, true);
    QVERIFY(!icon("stopBtn")->isEnabled());
    QVERIFY(icon("audioBtn")->isEnabled());
    QVERIFY(icon("voiceBtn")->isEnabled());
}

void TestMonitorToolBar::textsAndSkin()
{
    // Texts come from the library's language file; a key without text shows the key.
    QCOMPARE(icon("stopBtn")->text(), QString("Stop"));
    QCOMPARE(icon("audioBtn")->text(), QString("Audio"));
    QCOMPARE(icon("captureBtn")->text(), QString("PaneGrid.Capture"));
    QCOMPARE(icon("allRecordBtn")->text(), QString("PaneGrid.AllRecord"));
    QCOMPARE(icon("stopAllRecordBtn")->text(), QString("PaneGrid.StopAllRecord"));
    QVERIFY(icon("captureBtn")->font().bold());
    QCOMPARE(icon("captureBtn")->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    // 31 is BarHeight of the fixture's OEMStyle.conf, and it overrides nothing visible here since
    // init also resizes to 31. The minimum height on the next line is what shows that the skin
    // value was applied.
    QCOMPARE(m_bar->height(), 31);
    QCOMPARE(m_bar->minimumHeight(), 31);
    QCOMPARE(countButton(4)->size(), QSize(24, 22));
    QCOMPARE(menuButton()->minimumSize(), QSize(24, 22));
    QCOMPARE(icon("stopBtn")->maximumWidth(), 90);
    QCOMPARE(icon("stopBtn")->minimumWidth(), 50);
    QCOMPARE(icon("stopBtn")->minimumHeight(), 23);
    // The expected style sheet is built by the library function from the same skin section, so the
    // check covers the choice of section and not the wording of the style.
    QCOMPARE(countButton(9)->styleSheet(), BuildButtonStyle("PaneGrid_Wnd9_Chk", false, "PicSetting.Conf"));
    // The indicator rule has to come after the picture rules, hence endsWith: it removes the small
    // menu arrow that Qt would otherwise draw over the picture.
    QVERIFY(menuButton()->styleSheet().endsWith("QToolButton::menu-indicator {image: None;}"));
    QCOMPARE(m_bar->styleSheet(), GetSkinSettings()->liveBarStyle);
    QCOMPARE(icon("stopBtn")->iconSize(), QSize(16, 14));
    // No tool button may take the keyboard focus, so a click on the bar leaves the focus where it
    // was.
    for (QToolButton* b : m_bar->findChildren<QToolButton*>())
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
}

// The class is declared in a .cpp file, so the moc output is included by hand below; without it
// the meta-object code for the test slots would not be linked.
QTEST_MAIN(TestMonitorToolBar)
#include "tst_monitortoolbar.moc"
