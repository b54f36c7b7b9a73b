// The main window's answers to the operator: full screen with the hiding
// bars, its own maximise and the system's maximise command, the about box
// from the logo, the account menu, the close, the sliding notice, the
// windows it shows and the live-grid relays to the device controller.
#include "mainwindowfixture.h"

#include "core/initlanguage.h"
#include "core/languagemanage.h"
#include "data/playwndinfo.h"
#include "data/xmldeviceinfo.h"
#include "devices/subremotecfg.h"
#include "fileversion.h"
#include "hub/controllers/devicehandle.h"
#include "mainwindow/mainwidget.h"
#include "playback/playbackdlg.h"
#include "users/changepw.h"
#include "users/lockdlg.h"
#include "widgets/picturebutton.h"
#include "widgets/tipmessagewidget.h"
#include "widgets/tipsdlg.h"
#include "widgets/versiondlg.h"
#include "alarms/alarmvideodlg.h"
#include "../statewait.h"
#include "whileshown.h"

#include <QAction>
#include <QCursor>
#include <QPointer>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The primary screen's area less what panels and docks reserve. The own maximise and the notice's
// starting corner are both measured against it.
QRect Available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The free area as the window can take it: no smaller than its minimum size.
QRect Maximised(const QWidget *w)
{
    const QRect area = Available();
    // The size grows in each dimension separately and the top left stays: a free area of 1280 by
    // 600 with a minimum size of 1024 by 768 gives 1280 by 768, which then reaches below the free
    // area.
    return QRect(area.topLeft(), area.size().expandedTo(w->minimumSize()));
}

// Sends the move straight to w, with at in w's own coordinates, and returns once it has been
// handled. No button is held, and QApplication passes such a move on to a widget only if it has
// mouse tracking. No hit test takes place, so a child lying at that point does not get the move
// instead.
void SendMove(QWidget *w, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// Tells w that the pointer has left it, without a pointer having moved, so a bar's hiding can be
// tested on a platform with no real cursor.
void SendLeave(QWidget *w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

void SendPress(QWidget *w, QPoint at)
{
    // For a press, the button that caused the event is also in the set of held buttons. No release
    // follows.
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// The last pointer move the application delivered to a widget of one window: where, and to which widget.
class MoveWatch : public QObject
{
public:
    explicit MoveWatch(QWidget *window)
        : m_window(window)
    {
        // Installed on the application, the filter sees an event before its receiver does,
        // whichever child of the window lies under the pointer. A filter on the window itself
        // would miss the moves that go to its children.
        qApp->installEventFilter(this);
    }
    ~MoveWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The widget check must come before the cast, because the application also delivers mouse
        // moves to objects that are not widgets. Comparing window() lets in the children at any
        // depth and keeps out other top-level windows.
        if (event->type() == QEvent::MouseMove && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window) {
            at = static_cast<QMouseEvent *>(event)->globalPos();
            receiver = static_cast<QWidget *>(watched);
        }
        // The event goes on to its receiver. Returning true would swallow the move, and the bars
        // under test would never react to it.
        return false;
    }
    // In global coordinates, so that it can be compared with the cursor position asked for. It
    // stays at (-1, -1) until a first move is seen.
    QPoint at{-1, -1};
    // Becomes null by itself if the widget is deleted after the move, so a test can check it
    // before use.
    QPointer<QWidget> receiver;

private:
    // Not owned and only compared by address, never dereferenced.
    QWidget *m_window;
};

QString Tr(const char *key)
{
    return CInitLanguage::Translate(QLatin1String(key));
}

} // namespace

// A test gets its window from Make and leaves the teardown to cleanup, which QtTest also runs
// after a failed check, so a test may return early without leaving a window behind. Tests that
// need their own skin, settings or version table fill m_tree before they call Make.
class TestMainBehaviour : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the tests. The path is relative, so it depends on the working directory;
    // if the check fails, QtTest does not go on to the tests.
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    }
    void cleanup()
    {
        CMainWidget::SetShutdownRecorder(nullptr);
        if (m_window) {
            // The window stops its work and is deleted while its tree still exists; m_tree goes
            // further down.
            m_window->CloseAllWork();
            delete m_window;
            m_window = nullptr;
        }
        // Closing windows can leave a Quit in the application's queue. Left there, it would end
        // the event loop of a later test, such as the one logoutConfirmed runs, before its action
        // has happened.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        m_tree.reset();
        CMainWidget::SetSoundStopper(nullptr);
        CMainWidget::SetShutdownRecorder(nullptr);
        qputenv("ORV3_TIPS_AUTOCLOSE", "1");
    }

    void fullScreen_data();
    void fullScreen();
    void fullScreenOffOnAnotherPage();
    void fullScreenEdgesUnderThePointer_data();
    void fullScreenEdgesUnderThePointer();
    void ownMaximise();
    void playbackSharesTheMaximise();
    void headerDoubleClickKeepsTheSize_data();
    void headerDoubleClickKeepsTheSize();
    void systemMaximise_data();
    void systemMaximise();
    void aboutFromLogo_data();
    void aboutFromLogo();
    void accountMenuEntries_data();
    void accountMenuEntries();
    void logoutConfirmed();
    void passwordAndLockDialogs_data();
    void passwordAndLockDialogs();
    void closeWritesDeviceData();
    void windowsAndNotice();
    void activePaneSound_data();
    void activePaneSound();
    void paneVolume_data();
    void paneVolume();
    void sidePanelRefreshAndPaneCount();

private:
    // Builds the window but does not show it; the callers do that. The log-in and the program
    // folder are set first, so that the window is constructed with them in place. By default this
    // is the administrator with rights 0 and a single device with the id 11, which the tests below
    // look up and expect in the messages.
    CMainWidget *Make(const QString &user = QStringLiteral("admin"), int rights = 0)
    {
        // A tree that the test has already prepared is kept; replacing it here would lose its skin
        // or settings.
        if (!m_tree)
            m_tree.reset(new CMainWindowTree);
        m_tree->SetLogo(QSize(400, 40));
        m_tree->Login(user, rights, {{11, QStringLiteral("Gate"), QStringLiteral("127.0.0.1"), 1}});
        CDataManager::GetInstance()->SetProgramFolder(m_tree->Bin());
        m_window = new CMainWidget(CLanguageManage::GetInstance());
        return m_window;
    }
    template <typename T>
    T *Child(const char *name)
    {
        // Searches by object name at any depth and gives null when the name is missing or belongs
        // to another type, which is why the tests check the pointers they rely on.
        return m_window->findChild<T *>(QLatin1String(name));
    }

    std::unique_ptr<CMainWindowTree> m_tree;
    // Owned by the test object; cleanup deletes it.
    CMainWidget *m_window = nullptr;
};

void TestMainBehaviour::fullScreen_data()
{
    QTest::addColumn<int>("leftRight");
    QTest::newRow("side area on the left") << 0;
    QTest::newRow("side area on the right") << 1;
}

void TestMainBehaviour::fullScreen()
{
    QFETCH(int, leftRight);
    m_tree.reset(new CMainWindowTree);
    // Written before Make, so the window is built with the side area already on the chosen side.
    m_tree->SetSkin(QStringLiteral("MAININTERFACR_SEG"), QStringLiteral("leftright"), QString::number(leftRight));
    CMainWidget *w = Make();
    w->show();
    auto *button = Child<QToolButton>("m_btnFullScreen");
    auto *top = Child<QWidget>("topWiget");
    auto *side = Child<QWidget>("OptionWidget");
    auto *maxBtn = Child<CPictureButton>("maxBtn");
    QVERIFY(button && top && side && maxBtn);
    QVERIFY(side->isVisible());

    button->click();
    // The window's own flag and Qt's window state are separate things, and both must have changed.
    QVERIFY(w->IsFullScreen());
    QVERIFY(w->isFullScreen());
    QVERIFY(button->isChecked());
    QCOMPARE(button->text(), Tr("Tab.ExitFullScreen"));
    QVERIFY(!top->isVisible());
    QVERIFY(!side->isVisible());
    QVERIFY(!maxBtn->isEnabled());
    // Without tracking, moves with no button held would not reach the window, and the edges could
    // not bring the bars back.
    QVERIFY(w->hasMouseTracking());

    // The top edge brings the top bar; leaving it hides it again.
    SendMove(w, QPoint(w->width() / 2, 10));
    // Ten pixels down is still too far from the edge; two pixels down is near enough.
    QVERIFY(!top->isVisible());
    SendMove(w, QPoint(w->width() / 2, 2));
    QVERIFY(top->isVisible());
    SendLeave(top);
    QVERIFY(!top->isVisible());

    // The side area comes from its own edge only.
    const QPoint ownEdge = leftRight ? QPoint(w->width() - 2, 300) : QPoint(2, 300);
    // For a window 1000 wide with the side area on the right, the own edge is probed at x 998 and
    // the other one at x 2; on the left the two swap.
    const QPoint otherEdge = leftRight ? QPoint(2, 300) : QPoint(w->width() - 2, 300);
    SendMove(w, otherEdge);
    QVERIFY(!side->isVisible());
    SendMove(w, ownEdge);
    QVERIFY(side->isVisible());
    SendLeave(side);
    QVERIFY(!side->isVisible());

    button->click();
    QVERIFY(!w->IsFullScreen());
    QVERIFY(!w->isFullScreen());
    QCOMPARE(button->text(), Tr("Tab.FullScreen"));
    QVERIFY(top->isVisible());
    QVERIFY(side->isVisible()); // the live page is current
    QVERIFY(maxBtn->isEnabled());
    // Out of full screen, leaving the bars hides nothing.
    SendLeave(top);
    SendLeave(side);
    QVERIFY(top->isVisible() && side->isVisible());
    // The same edge that brings the bar in full screen must have no effect on it here.
    SendMove(w, QPoint(w->width() / 2, 1));
    QVERIFY(top->isVisible());
}

void TestMainBehaviour::fullScreenOffOnAnotherPage()
{
    CMainWidget *w = Make();
    w->show();
    auto *side = Child<QWidget>("OptionWidget");
    w->SetFullScreen(true);
    // The side area belongs to the live page. When full screen ends on the System page, the top
    // bar must come back but the side area must stay hidden.
    w->slot_ChangePage(CMainWidget::PageSystem);
    w->SetFullScreen(false);
    QVERIFY(!side->isVisible());
    QVERIFY(Child<QWidget>("topWiget")->isVisible());
}

void TestMainBehaviour::fullScreenEdgesUnderThePointer_data()
{
    QTest::addColumn<int>("leftRight");
    QTest::newRow("side area on the left") << 0;
    QTest::newRow("side area on the right") << 1;
}

void TestMainBehaviour::fullScreenEdgesUnderThePointer()
{
    // The real pointer of an X screen: its moves go to the pane grid and the pages under it, never to the
    // main window itself, and the bars must come back all the same (tst_mainbehaviour_screen).
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X screen");
    QFETCH(int, leftRight);
    m_tree.reset(new CMainWindowTree);
    m_tree->SetSkin(QStringLiteral("MAININTERFACR_SEG"), QStringLiteral("leftright"), QString::number(leftRight));
    CMainWidget *w = Make();
    w->show();
    // A window that is not yet on the screen gets no pointer moves.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto *top = Child<QWidget>("topWiget");
    auto *side = Child<QWidget>("OptionWidget");
    Child<QToolButton>("m_btnFullScreen")->click();
    // On X the change of window state goes through the window manager and may take effect later,
    // so it is waited for instead of checked at once.
    WAIT_VERIFY(w->isFullScreen() && !top->isVisible() && !side->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(w));

    // Created after the switch to full screen and before the first warp, so the moves it records
    // are the ones made below.
    MoveWatch watch(w);
    // Puts the pointer at a point of the window and waits until the application has delivered the move.
    auto pointTo = [&](QPoint at) {
        // The point is given in window coordinates, but the cursor is set and the move compared in
        // global ones. The result is false when the move has not arrived within 20 seconds, which
        // fails the caller's check.
        const QPoint global = w->mapToGlobal(at);
        // A warp to where the pointer already is moves nothing: a step aside first.
        if (QCursor::pos() == global) {
            QCursor::setPos(global + QPoint(7, 7));
            // The step aside has to be seen as well. When the pointer already rests on the target,
            // watch.at may still hold that same point from before, and the last wait would then
            // succeed without a new move.
            if (!QTest::qWaitFor([&] { return watch.at == global + QPoint(7, 7); }, 20000))
                return false;
        }
        QCursor::setPos(global);
        return QTest::qWaitFor([&] { return watch.at == global; }, 20000);
    };
    // A point well away from the edges: a window of 1000 by 800 gives (460, 370).
    const int midX = w->width() / 2 - 40, midY = w->height() / 2 - 30;
    QVERIFY(pointTo(QPoint(midX, midY)));
    // Confirms what this test depends on: the move went to some widget inside the window and not
    // to the window itself.
    QVERIFY(watch.receiver && watch.receiver != w);
    QVERIFY(!top->isVisible() && !side->isVisible());

    // The top edge brings the top bar, whatever is under the pointer; leaving it hides it again.
    QVERIFY(pointTo(QPoint(midX, 1)));
    WAIT_VERIFY(top->isVisible());
    QVERIFY(!side->isVisible());
    QVERIFY(pointTo(QPoint(midX, midY)));
    WAIT_VERIFY(!top->isVisible());

    // The side area comes from its own edge only, and goes when the pointer leaves it.
    const int ownX = leftRight ? w->width() - 2 : 1;
    const int otherX = leftRight ? 1 : w->width() - 2;
    // The far edge is tried first and must bring nothing. The pointer then goes back to the
    // middle, so that the own edge is approached afresh and neither edge's result depends on the
    // other.
    QVERIFY(pointTo(QPoint(otherX, midY)));
    QVERIFY(!side->isVisible());
    QVERIFY(pointTo(QPoint(midX, midY)));
    QVERIFY(pointTo(QPoint(ownX, midY)));
    WAIT_VERIFY(side->isVisible());
    QVERIFY(pointTo(QPoint(midX, midY)));
    WAIT_VERIFY(!side->isVisible());
    QVERIFY(!top->isVisible());

    w->SetFullScreen(false);
    // Both bars are back as soon as SetFullScreen returns, although the pointer is at neither
    // edge.
    QVERIFY(top->isVisible() && side->isVisible());
}

void TestMainBehaviour::ownMaximise()
{
    CMainWidget *w = Make();
    w->show();
    const QRect normal = w->geometry();
    auto *maxBtn = Child<CPictureButton>("maxBtn");
    maxBtn->click();
    QVERIFY(maxBtn->isChecked());
    // The maximise is judged by its rectangle and by the button, not by Qt's maximised state. The
    // second click must bring back the exact rectangle from before.
    QCOMPARE(w->geometry(), Maximised(w));
    maxBtn->click();
    QVERIFY(!maxBtn->isChecked());
    QCOMPARE(w->geometry(), normal);
}

void TestMainBehaviour::headerDoubleClickKeepsTheSize_data()
{
    QTest::addColumn<QString>("header");
    QTest::newRow("top bar") << QStringLiteral("m_topWidget");
    QTest::newRow("logo") << QStringLiteral("TextLogoWidget");
}

// Only the maximise button maximises: a double click on the header leaves the window as it is.
void TestMainBehaviour::headerDoubleClickKeepsTheSize()
{
    QFETCH(QString, header);
    CMainWidget *w = Make();
    w->show();
    const QRect normal = w->geometry();
    // The temporary byte array lives until the end of this whole expression, so the name stays
    // valid during the search.
    QWidget *target = Child<QWidget>(header.toLatin1().constData());
    QVERIFY(target);
    // The double click alone: the press before it would start a move of the window.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(target->width() / 2, target->height() / 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &click);
    // Runs whatever the double click may have queued, so that a late maximise would also be caught
    // by the checks below.
    QCoreApplication::processEvents();
    QVERIFY(!Child<CPictureButton>("maxBtn")->isChecked());
    QCOMPARE(w->geometry(), normal);
}

void TestMainBehaviour::playbackSharesTheMaximise()
{
    // Maximised or restored in the playback window, the main window is the same after a page move there; and a
    // restore in the playback window of a maximised main window goes back to the main window's own place.
    CMainWidget *w = Make();
    w->show();
    const QRect normal = w->geometry();
    auto *maxBtn = Child<CPictureButton>("maxBtn");
    w->slot_ChangePage(CMainWidget::PagePlayback);
    // Playback is a window of its own with its own maximise button, not a page inside the main
    // window. Moving to another page from there hides it and brings the state back to the main
    // window.
    CPlayBackDlg *playback = w->PlaybackDlg();
    QVERIFY(playback && playback->isVisible());
    auto *playbackMax = playback->findChild<CPictureButton *>(QStringLiteral("maxBtn"));
    QVERIFY(playbackMax);

    playbackMax->click();
    QVERIFY(playbackMax->isChecked());
    playback->slot_btnClicked(CMainWidget::PageSystem);
    QVERIFY(!playback->isVisible());
    QVERIFY(maxBtn->isChecked());
    QCOMPARE(w->geometry(), Maximised(w));
    // Its own restore goes back to where both were.
    maxBtn->click();
    QCOMPARE(w->geometry(), normal);

    // Maximised here, restored there.
    maxBtn->click();
    QVERIFY(maxBtn->isChecked());
    w->slot_ChangePage(CMainWidget::PagePlayback);
    // The playback window takes over the maximised state when it opens, without a click on its own
    // button.
    QVERIFY(playbackMax->isChecked());
    playbackMax->click();
    // The playback window may need more room than the main one: a normal size of 1000 by 700 and a
    // playback minimum of 1100 by 650 give 1100 by 700 at the same top left.
    QCOMPARE(playback->geometry(), QRect(normal.topLeft(), normal.size().expandedTo(playback->minimumSize())));
    playback->slot_btnClicked(CMainWidget::PageMonitor);
    QVERIFY(!maxBtn->isChecked());
    // The main window returns to its own rectangle, not to the size that the playback window was
    // widened to.
    QCOMPARE(w->geometry(), normal);
}

void TestMainBehaviour::systemMaximise_data()
{
    // The hook rows call OnSystemMaximize directly; the state change rows set Qt's maximised
    // state, as a command from the window system would.
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("throughStateChange");
    QTest::newRow("minimised, hook") << true << false;
    QTest::newRow("minimised, state change") << true << true;
    QTest::newRow("normal, state change") << false << true;
}

void TestMainBehaviour::systemMaximise()
{
    QFETCH(bool, minimised);
    QFETCH(bool, throughStateChange);
    CMainWidget *w = Make();
    w->show();
    const QRect normal = w->geometry();
    auto *maxBtn = Child<CPictureButton>("maxBtn");
    if (minimised) {
        w->showMinimized();
        QVERIFY(w->isMinimized());
    }
    auto maximise = [&] {
        if (throughStateChange) {
            // The minimised flag is dropped in the same step, so the window is asked to come up
            // and to maximise at once.
            w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
            // The window must not stay in Qt's maximised state: it clears the flag itself and
            // applies its own maximise instead. Waiting for that keeps the next checks from
            // running too early.
            WAIT_VERIFY(!(w->windowState() & Qt::WindowMaximized));
        } else {
            w->OnSystemMaximize();
        }
    };
    maximise();
    QVERIFY(!w->isMinimized());
    QVERIFY(w->isVisible());
    QVERIFY(maxBtn->isChecked());
    WAIT_COMPARE(w->geometry(), Maximised(w));
    // Again: the own maximise is undone and the saved geometry comes back.
    maximise();
    // The system's command works as a toggle, so the second one unchecks the button although it
    // asked for a maximise again.
    QVERIFY(!maxBtn->isChecked());
    WAIT_COMPARE(w->geometry(), normal);
}

void TestMainBehaviour::aboutFromLogo_data()
{
    // The rows pin the sensitive part of the logo: x 199 still opens the box and x 200 does not.
    // With an OEM type set, a press at x 150 opens nothing. A companion missing from the version
    // table loses its line, and with no table just the program's own line remains.
    QTest::addColumn<QString>("oem");
    QTest::addColumn<int>("x");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QStringList>("companions");
    const QByteArray both = "Archiver3.exe=3.0.0.6\nConfigure.dll=3.2.1.0\n";
    // A table entry of the form name=version appears in the box as name, tab, version and a line
    // end of carriage return and line feed.
    const QStringList lines = {"Archiver3.exe\t3.0.0.6\r\n", "Configure.dll\t3.2.1.0\r\n"};
    QTest::newRow("x 150") << "" << 150 << both << true << lines;
    QTest::newRow("x 199") << "" << 199 << both << true << lines;
    QTest::newRow("x 200") << "" << 200 << both << false << QStringList();
    QTest::newRow("x 250") << "" << 250 << both << false << QStringList();
    QTest::newRow("other OEM") << "OEM_Brelin" << 150 << both << false << QStringList();
    QTest::newRow("no version for Configure.dll") << "" << 150 << QByteArray("Archiver3.exe=3.0.0.6\n") << true
                                                  << QStringList{lines[0]};
    QTest::newRow("no table") << "" << 150 << QByteArray() << true << QStringList();
}

void TestMainBehaviour::aboutFromLogo()
{
    QFETCH(QString, oem);
    QFETCH(int, x);
    QFETCH(QByteArray, table);
    QFETCH(bool, opens);
    QFETCH(QStringList, companions);
    m_tree.reset(new CMainWindowTree);
    if (!oem.isEmpty())
        m_tree->SetUserConfig(QStringLiteral("[UIStyle]\nOEMType=%1\n").arg(oem));
    if (!table.isEmpty()) {
        // The table goes into the program folder that Make later hands to the data manager.
        QFile f(m_tree->Bin() + QLatin1Char('/') + FileVersionTableName());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(table);
    }
    CMainWidget *w = Make();
    w->show();
    auto *logo = Child<QWidget>("TextLogoWidget");
    // The largest x among the rows is 250. On a narrower logo that press would lie outside it, and
    // a box that stays away would prove nothing.
    QVERIFY(logo && logo->width() > 250);

    QString shown;
    QString title;
    // The texts are read while the box is up, and then its own OK button closes it. For the rows
    // where no box may open, seen stays 0.
    const int seen = WhileShown<VersionDlg>(
        [&](VersionDlg *box) {
            shown = box->findChild<QLabel *>(QStringLiteral("m_versionInfo"))->text();
            title = box->windowTitle();
            box->findChild<QToolButton *>(QStringLiteral("m_OKBtn"))->click();
        },
        [&] { SendPress(logo, QPoint(x, 5)); });
    QCOMPARE(seen > 0, opens);
    if (!opens)
        return;
    const FileProductVersion program = ProgramProductVersion();
    // The first line is the running program's file name and its four version parts; the
    // companions' lines follow it.
    QString expected = FileNameOfPath(QCoreApplication::applicationFilePath())
        + QStringLiteral("\t%1.%2.%3.%4\r\n").arg(program.Part(0)).arg(program.Part(1)).arg(program.Part(2)).arg(program.Part(3));
    // Ties the version read from the program to the constant it was built with, so that a wrong
    // reading cannot make both sides of the later comparison agree.
    QCOMPARE(QStringLiteral("%1.%2.%3.%4").arg(program.Part(0)).arg(program.Part(1)).arg(program.Part(2)).arg(program.Part(3)),
             QStringLiteral(ORV3_PRODUCT_VERSION));
    expected += companions.join(QString());
    QVERIFY2(shown.startsWith(expected + QStringLiteral("\r\n\t")), qPrintable(shown));
    // One closing line after the version lines.
    const QString notice = shown.mid(expected.size() + 3);
    QVERIFY(!notice.isEmpty());
    QVERIFY(!notice.contains(QLatin1Char('\n')));
    QCOMPARE(shown, w->AboutText());
    // The running program's line by itself.
    QCOMPARE(CMainWidget::FileVersionText(QString()), expected.left(expected.indexOf(QLatin1Char('\n')) + 1));
}

void TestMainBehaviour::accountMenuEntries_data()
{
    QTest::addColumn<QString>("user");
    // The codes are the entries' data, in menu order: 410 logs out, 411 changes the password and
    // 412 locks the screen.
    QTest::addColumn<QList<int>>("codes");
    QTest::newRow("operator") << "op" << QList<int>{410, 412};
    QTest::newRow("administrator") << "admin" << QList<int>{410, 411, 412};
}

void TestMainBehaviour::accountMenuEntries()
{
    QFETCH(QString, user);
    QFETCH(QList<int>, codes);
    // Both users get the same rights, 255, so the password entry can depend only on who is logged
    // in.
    CMainWidget *w = Make(user, 255);
    w->show();
    QStringList texts;
    QList<int> data;
    auto *key = Child<QToolButton>("m_KeyMenu");
    const int seen = WhileShown<QMenu>(
        [&](QMenu *menu) {
            // While the menu is open it is also set on the button; the last check of this test
            // sees that it has been taken off again.
            QCOMPARE(key->menu(), menu);
            for (QAction *a : menu->actions()) {
                texts << a->text();
                data << a->data().toInt();
            }
            menu->close();
        },
        [&] { key->click(); });
    QCOMPARE(seen, 1);
    QCOMPARE(data, codes);
    QStringList expected = {Tr("LoginOut")};
    if (codes.size() == 3)
        expected << Tr("ChangePassWord");
    expected << Tr("LockScreen");
    QCOMPARE(texts, expected);
    QVERIFY(!key->menu()); // the menu is gone afterwards
}

void TestMainBehaviour::logoutConfirmed()
{
    CMainWidget *w = Make(QStringLiteral("op"), 0);
    w->show();
    QAction logout(nullptr);
    logout.setData(410);
    // The click must happen inside the running loop: the log-out ends that loop with its exit
    // code, and there would be none to end if the slot were called before exec.
    QTimer::singleShot(0, w, [w, &logout] { w->slot_ButtonClick(&logout); });
    const int code = qApp->exec();
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    // Quits and queued calls still waiting for the application object would otherwise be delivered
    // during a later test.
    QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    QCOMPARE(code, int(CMainWidget::LogoutExitCode));
    QVERIFY(!w->isVisible());
}

void TestMainBehaviour::passwordAndLockDialogs_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("411") << 411 << "ChangePW";
    QTest::newRow("412") << 412 << "LockDlg";
    // A code that the menu does not use must open neither dialog.
    QTest::newRow("other") << 413 << "";
}

void TestMainBehaviour::passwordAndLockDialogs()
{
    QFETCH(int, code);
    QFETCH(QString, dialog);
    CMainWidget *w = Make();
    w->show();
    QAction action(nullptr);
    action.setData(code);
    QStringList seen;
    WhileShown<QDialog>(
        [&](QDialog *d) {
            // Just the two dialogs under test are recorded and closed. The result 0 is that of a
            // cancelled dialog, so the password stays unchanged and the test goes on.
            if (qobject_cast<ChangePW *>(d) || qobject_cast<LockDlg *>(d)) {
                seen << QLatin1String(d->metaObject()->className());
                QVERIFY(d->isModal());
                d->done(0);
            }
        },
        [&] { w->slot_ButtonClick(&action); });
    QCOMPARE(seen, dialog.isEmpty() ? QStringList() : QStringList{dialog});
    QVERIFY(w->isVisible());
}

void TestMainBehaviour::closeWritesDeviceData()
{
    CMainWidget *w = Make();
    w->show();
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *d = dm->GetDevice(11);
    QVERIFY(d);
    // The change is made on a copy. The record from GetDevice is given back with Release before
    // ModifyDevice puts the copy in its place.
    DEVICE_INFO copy = *d;
    d->Release();
    DEVICE_INFO::SetText(copy.DevName, sizeof copy.DevName, "Renamed gate");
    QCOMPARE(dm->ModifyDevice(11, &copy), 0);
    const QString dataXml = dm->GetUserFolder() + QStringLiteral("/data.xml");
    auto fileHas = [&dataXml](const QByteArray &text) {
        QFile f(dataXml);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
    };
    // Once the store's own saving is done the file goes; with nothing left to save, only the close can bring
    // it back.
    WAIT_VERIFY(fileHas("Renamed gate") && !dm->GetDeviceStore()->HasUnsavedChanges());
    QVERIFY(QFile::remove(dataXml));
    QVERIFY(!dm->GetDeviceStore()->HasUnsavedChanges());
    QVERIFY(!QFile::exists(dataXml));
    QWidget other; // another top-level window of the program
    other.show();
    w->close();
    // Checked without waiting: the file must be written by the time close returns.
    QVERIFY(fileHas("Renamed gate"));
    QVERIFY(!w->isVisible());
    // Closing the main window takes the program's other top-level windows off the screen too.
    QVERIFY(!other.isVisible());
}

void TestMainBehaviour::windowsAndNotice()
{
    CMainWidget *w = Make();
    w->show();
    // The sliding notice: a child of the window, put at the corner of the free area, from where it rises.
    w->slot_showTipMessage(QStringLiteral("/tmp/shot.jpg"));
    CTipMessageWidget *tip = w->findChild<CTipMessageWidget *>();
    QVERIFY(tip);
    QVERIFY(tip->isVisible());
    // The right and bottom of a QRect are its last pixels: a free area of 1920 by 1040 at the
    // origin has its corner at (1919, 1039), so the notice starts with nearly its whole body
    // outside.
    QCOMPARE(tip->pos(), Available().bottomRight());
    // Stopped so that the single step made by hand below is the only one before the positions are
    // compared.
    tip->lifeTimer()->stop();
    tip->slot_TimerOut();
    // After one step the notice stands against the right edge: with a right edge at 1919 and a
    // width of 300, x is 1619. Its y needs only to have risen above the bottom.
    QCOMPARE(tip->pos().x(), Available().right() - tip->width());
    QVERIFY(tip->pos().y() < Available().bottom());
    tip->close();

    // The alarm video window stays away while the main window is minimised.
    CAlarmVideoDlg *alarms = CMainWidget::AlarmVideoDlg();
    QVERIFY(alarms);
    // Hidden first, so that its later visibility comes from the slot and not from an earlier use.
    alarms->hide();
    w->showMinimized();
    w->slot_ShowAlarmpaneGrid();
    QVERIFY(!alarms->isVisible());
    w->showNormal();
    w->slot_ShowAlarmpaneGrid();
    QVERIFY(alarms->isVisible());
    alarms->hide();

    // No device record: nothing.
    QWidget *page = w->CurrentPage();
    w->slot_ShowRemoteConfigure(nullptr);
    QCOMPARE(w->CurrentPage(), page);
    QVERIFY(!w->findChild<CSubRemoteCfg *>());
}

void TestMainBehaviour::activePaneSound_data()
{
    // State 0 is no video, 1 live and 2 playback; previous is the pane that was active before pane
    // 2 is chosen. A live pane with its sound on posts 163 and then 168, unless it was already the
    // active one. A live pane with its sound off, or a pane that is not live, stops the sound
    // once, even when a pane without video was active already. While a talk is on, nothing is
    // posted or stopped.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("soundOn");
    QTest::addColumn<bool>("talking");
    QTest::addColumn<int>("previous");
    QTest::addColumn<QList<int>>("posted");
    QTest::addColumn<int>("stops");
    QTest::newRow("live, sound on") << 1 << true << false << 0 << QList<int>{163, 168} << 0;
    QTest::newRow("live, sound off") << 1 << false << false << 0 << QList<int>() << 1;
    QTest::newRow("live, sound on, talk") << 1 << true << true << 0 << QList<int>() << 0;
    QTest::newRow("live, sound off, talk") << 1 << false << true << 0 << QList<int>() << 0;
    QTest::newRow("live, same pane") << 1 << true << false << 2 << QList<int>() << 0;
    QTest::newRow("no video") << 0 << true << false << 0 << QList<int>() << 1;
    QTest::newRow("no video, same pane") << 0 << true << false << 2 << QList<int>() << 1;
    QTest::newRow("no video, talk") << 0 << false << true << 0 << QList<int>() << 0;
    QTest::newRow("playback state") << 2 << true << false << 0 << QList<int>() << 1;
}

void TestMainBehaviour::activePaneSound()
{
    QFETCH(int, state);
    QFETCH(bool, soundOn);
    QFETCH(bool, talking);
    QFETCH(int, previous);
    QFETCH(QList<int>, posted);
    QFETCH(int, stops);
    CMainWidget *w = Make();
    CAppContext *ctx = CAppContext::GetInstance();
    QList<MdlMessage> records;
    // The messages are collected here, in the order they are posted, so that their codes and
    // targets can be compared.
    CDeviceHandle::GetInstance()->SetPoster([&records](const MdlMessage &m) { records << m; });
    int stopped = 0;
    CMainWidget::SetSoundStopper([&stopped] { ++stopped; });
    CPlayWndInfo *pane = ctx->GetLivePane(2);
    pane->state = state;
    pane->playState = state ? 1 : 0;
    pane->soundOn = soundOn;
    pane->deviceId = 11;
    pane->channel = 1;
    // Device 11 is also the pane's device, so the talk rows have the talk and the sound on the
    // same device.
    ctx->m_talkDeviceId = talking ? 11 : 0;
    ctx->m_activeLivePane = previous;

    w->slot_onActiveWnd(2);
    // The side panel hears of the pane too: for a live pane its colour page asks for the colour values (166).
    QList<int> codes;
    QList<int> sidePanel;
    // Code 166 comes from the side panel's colour page and not from the sound logic, so it is kept
    // apart and checked against the pane's state alone.
    for (const MdlMessage &m : records) {
        QCOMPARE(m.param[MDL_PARAM_DEVICE], 11);
        QCOMPARE(m.param[MDL_PARAM_CHANNEL], 1);
        (m.code == 166 ? sidePanel : codes) << int(m.code);
    }
    QCOMPARE(codes, posted);
    QCOMPARE(sidePanel, state == 1 ? QList<int>({166}) : QList<int>());
    QCOMPARE(stopped, stops);
    QCOMPARE(ctx->m_activeLivePane.load(), 2);

    // A pane without a record changes only the active pane.
    records.clear();
    stopped = 0;
    w->slot_onActiveWnd(64);
    QCOMPARE(ctx->m_activeLivePane.load(), 64);
    QVERIFY(records.isEmpty());
    QCOMPARE(stopped, 0);

    // The context and the pane records are shared and outlive the window, so they are put back for
    // the tests that follow. The poster writes into a local list and is removed before that list
    // goes.
    ctx->m_talkDeviceId = 0;
    ctx->m_activeLivePane = 0;
    pane->ResetPane();
    CDeviceHandle::GetInstance()->SetPoster(nullptr);
}

void TestMainBehaviour::paneVolume_data()
{
    // A volume message needs both a live picture and the pane's sound switched on; each of the
    // other rows breaks one of the two.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("soundOn");
    QTest::addColumn<bool>("posts");
    QTest::newRow("live with sound") << 1 << true << true;
    QTest::newRow("live without sound") << 1 << false << false;
    QTest::newRow("no video") << 0 << true << false;
    QTest::newRow("playback") << 2 << true << false;
}

void TestMainBehaviour::paneVolume()
{
    QFETCH(int, state);
    QFETCH(bool, soundOn);
    QFETCH(bool, posts);
    CMainWidget *w = Make();
    CAppContext *ctx = CAppContext::GetInstance();
    QList<MdlMessage> records;
    CDeviceHandle::GetInstance()->SetPoster([&records](const MdlMessage &m) { records << m; });
    CPlayWndInfo *pane = ctx->GetLivePane(5);
    pane->state = state;
    pane->playState = state ? 1 : 0;
    pane->soundOn = soundOn;
    pane->deviceId = 11;
    w->slot_setDecVoice(5, 7);
    w->slot_setDecVoice(64, 7); // no record
    // The count covers both calls, so the pane without a record must have added nothing in the
    // live row either.
    QCOMPARE(records.size(), posts ? 1 : 0);
    if (posts) {
        QCOMPARE(int(records[0].code), 167);
        QCOMPARE(records[0].param[MDL_PARAM_DEVICE], 11);
    }
    pane->ResetPane();
    CDeviceHandle::GetInstance()->SetPoster(nullptr);
}

void TestMainBehaviour::sidePanelRefreshAndPaneCount()
{
    CMainWidget *w = Make();
    CAppContext *ctx = CAppContext::GetInstance();
    QList<MdlMessage> records;
    CDeviceHandle::GetInstance()->SetPoster([&records](const MdlMessage &m) { records << m; });
    for (int i : {3, 4}) {
        CPlayWndInfo *pane = ctx->GetLivePane(i);
        pane->state = 1;
        pane->playState = 1;
        pane->deviceId = 11;
        // The two panes share a device and differ by channel, so the channel in a message tells
        // which pane it was sent for.
        pane->channel = i;
    }
    ctx->m_activeLivePane = 3;
    // Only the active pane is refreshed in the side panel (its colour page asks for the values).
    w->slot_freshRtMonitor(4);
    // Pane 4 is live as well, so it is not being active that keeps it silent here.
    QVERIFY(records.isEmpty());
    w->slot_freshRtMonitor(3);
    QCOMPARE(records.size(), 1);
    QCOMPARE(int(records[0].code), 166);
    QCOMPARE(records[0].param[MDL_PARAM_CHANNEL], 3);
    for (int i : {3, 4})
        ctx->GetLivePane(i)->ResetPane();
    ctx->m_activeLivePane = 0;
    CDeviceHandle::GetInstance()->SetPoster(nullptr);

    // The pane count the side panel restores reaches the live page.
    for (int n : {9, 1, 16}) {
        // The counts go down and up again, so each must replace the one before it.
        w->slot_changeWndNum(n);
        QCOMPARE(ctx->m_livePaneCount.load(), n);
    }
}

// Creates the QApplication that the widgets need and runs the test slots in the order of their
// declaration. The moc file has to be included after it because the class with Q_OBJECT is
// declared in this source file and not in a header.
QTEST_MAIN(TestMainBehaviour)
#include "tst_mainbehaviour.moc"
