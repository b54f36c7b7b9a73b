/*
 * Checks the base dialog with its own title bar, and the header strip that moves the window it
 * sits in. The fixture writes a skin first and activates it, and the tests compare the style
 * sheets built from it. Drags are made of hand-built mouse events whose global positions give the
 * travel, so the real pointer plays no part. Full screen and window moves depend on the window
 * system, so those steps are waited for.
 */
#include "titledialog.h"
#include "topmovewiget.h"
#include "widgetfixture.h"
#include "../statewait.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QtTest>

namespace {

// A move changes no button, so it is sent with NoButton and the left button as held, whatever
// button is passed in. Local and global positions are given separately and need not agree with
// where the widget is.
void SendMouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, QPoint local, QPoint global)
{
    const Qt::MouseButtons held = type == QEvent::MouseMove ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons(button);
    QMouseEvent e(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Returns null when the dialog has no title bar or the bar has no tool button.
QToolButton *CloseButton(QWidget *dialog)
{
    QFrame *bar = dialog->findChild<QFrame *>(QStringLiteral("titlebar"));
    return bar ? bar->findChild<QToolButton *>() : nullptr;
}

} // namespace

class TestTitleDialog : public QObject
{
    Q_OBJECT
    CWidgetFixture m_run;

private slots:
    void initTestCase()
    {
        // Written before Activate(). The colour 1:2:3 must come out as rgb(1,2,3) in the border,
        // and the two background entries go to the body and to the title bar.
        m_run.Write(QStringLiteral("Resources/OEMStyle.conf"),
                    "[BOLDER]\nbordercolor=1:2:3\n[MultiView]\nPOP_BKGround=\"background-color:rgb(9,9,9);\"\n"
                    "TITLE_POPBKGround=\"background-color:rgb(7,7,7);\"\n");
        m_run.Write(QStringLiteral("Resources/icons/IconSetting.Conf"), "[MainWnd]\nclose_gray=close.png\n");
        m_run.Picture(QStringLiteral("Resources/icons/close.png"), Qt::red);
        m_run.Activate();
    }

    void formAndSkin()
    {
        CTitleDialog dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("CTitleDialog"));
        QCOMPARE(dialog.windowFlags() & (Qt::Window | Qt::FramelessWindowHint), Qt::Window | Qt::FramelessWindowHint);
        QCOMPARE(dialog.styleSheet(), QStringLiteral("QDialog#CTitleDialog{border: 1px solid rgb(1,2,3);;"
                                                     "border-radius:1px;background-color:rgb(9,9,9);}"));
        QFrame *bar = dialog.findChild<QFrame *>(QStringLiteral("titlebar"));
        QVERIFY(bar);
        QCOMPARE(bar->maximumHeight(), 23);
        QVERIFY(bar->styleSheet().contains(QLatin1String("border-top-right-radius:0px;background-color:rgb(7,7,7);}")));
        QFrame *body = dialog.findChild<QFrame *>(QStringLiteral("background"));
        QVERIFY(body);
        QVERIFY(body->styleSheet().endsWith(QLatin1String("border-bottom-right-radius:0px;background-color:rgb(9,9,9);}")));
        QToolButton *close = CloseButton(&dialog);
        QVERIFY(close);
        QCOMPARE(close->size(), QSize(21, 21));
        QVERIFY(!close->icon().isNull());
        dialog.setTitle(QStringLiteral("Hello"));
        QCOMPARE(bar->findChild<QLabel *>()->text(), QStringLiteral("Hello"));
        // A child of a hidden dialog is never visible, so the dialog is shown first; otherwise the
        // check would pass without the button being hidden.
        dialog.show();
        dialog.setCloseButtonVisible(false);
        QVERIFY(!close->isVisible());
    }

    void missingSkinValuesLeaveTheRest()
    {
        CWidgetFixture bare;
        bare.Activate();
        CTitleDialog dialog;
        // Without a skin the border falls back to rgb(10,10,10) and the background entry is left
        // out, while the rest of the sheet stays well formed.
        QCOMPARE(dialog.styleSheet(), QStringLiteral("QDialog#CTitleDialog{border: 1px solid rgb(10,10,10);;"
                                                     "border-radius:1px;}"));
        QVERIFY(dialog.findChild<QFrame *>(QStringLiteral("titlebar"))->styleSheet().contains(
            QLatin1String("border-top-right-radius:0px;}QToolButton{border:0px;")));
        // The bare skin would otherwise remain in use for the later tests.
        m_run.Activate();
    }

    // A left press above y = 50 drags; the dialog follows the mouse's travel.
    void dragBand_data()
    {
        QTest::addColumn<int>("pressY");
        QTest::addColumn<bool>("moves");
        QTest::newRow("title bar") << 5 << true;
        // 49 and 50 lie on either side of the limit.
        QTest::newRow("last line of the band") << 49 << true;
        QTest::newRow("first line below") << 50 << false;
        QTest::newRow("body") << 120 << false;
    }

    void dragBand()
    {
        QFETCH(int, pressY);
        QFETCH(bool, moves);
        CTitleDialog dialog;
        dialog.move(200, 150);
        const QPoint start = dialog.pos();
        // The global position goes from (400, 300) to (430, 320), a travel of (30, 20), which is
        // added to the dialog's starting position.
        SendMouse(&dialog, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(30, pressY), QPoint(400, 300));
        SendMouse(&dialog, QEvent::MouseMove, Qt::NoButton, QPoint(60, pressY + 20), QPoint(430, 320));
        QCOMPARE(dialog.pos(), moves ? start + QPoint(30, 20) : start);
        SendMouse(&dialog, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(60, pressY + 20), QPoint(430, 320));
        // After the release nothing moves it any more.
        const QPoint after = dialog.pos();
        // This move still reports the left button as held, so it is the release that must have
        // ended the drag.
        SendMouse(&dialog, QEvent::MouseMove, Qt::NoButton, QPoint(90, 90), QPoint(460, 360));
        QCOMPARE(dialog.pos(), after);
    }

    void otherButtonsKeepThePressPositions()
    {
        CTitleDialog dialog;
        dialog.move(200, 150);
        // A right press alone starts nothing.
        SendMouse(&dialog, QEvent::MouseButtonPress, Qt::RightButton, QPoint(10, 10), QPoint(210, 160));
        // The move claims a held left button, yet without a left press there is no start to
        // measure from.
        SendMouse(&dialog, QEvent::MouseMove, Qt::NoButton, QPoint(40, 40), QPoint(240, 190));
        QCOMPARE(dialog.pos(), QPoint(200, 150));
        // A right press during a drag does not replace the left press's positions.
        SendMouse(&dialog, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10), QPoint(210, 160));
        SendMouse(&dialog, QEvent::MouseButtonPress, Qt::RightButton, QPoint(10, 10), QPoint(600, 500));
        SendMouse(&dialog, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(10, 10), QPoint(600, 500));
        // Measured from the left press at (210, 160), the travel is (10, 20), giving (210, 170).
        // Measured from the right press at (600, 500) it would be (-380, -320). The right button's
        // release must not end the drag either.
        SendMouse(&dialog, QEvent::MouseMove, Qt::NoButton, QPoint(20, 30), QPoint(220, 180));
        QCOMPARE(dialog.pos(), QPoint(210, 170));
    }

    void closeButtonHidesAndEndsExecWithZero()
    {
        QPointer<CTitleDialog> dialog = new CTitleDialog;
        bool shownDuringExec = false;
        // Runs once exec() has entered its loop, which is the only time the button can be clicked
        // while exec() is waiting.
        QTimer::singleShot(0, dialog, [&] {
            shownDuringExec = dialog->isVisible();
            CloseButton(dialog)->click();
        });
        QTimer::singleShot(20000, dialog, [&] { dialog->done(-1); }); // never hang the suite
        QCOMPARE(dialog->exec(), 0);
        QVERIFY(shownDuringExec);
        QVERIFY(dialog->isHidden());
        // Carries out any scheduled deletion, so the pointer check below proves that closing hides
        // the dialog without deleting it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog);
        delete dialog;
    }

    void headerStripMovesItsWindowUnlessFullScreen()
    {
        QWidget window;
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window.resize(400, 300);
        QWidget *header = new QWidget(&window);
        header->setGeometry(0, 0, 400, 40);
        // The strip sits two levels below the window, so it has to move the top-level window and
        // not its direct parent.
        CTopMoveWiget *strip = new CTopMoveWiget(header);
        strip->setGeometry(0, 0, 400, 40);

        window.showFullScreen();
        WAIT_VERIFY(window.isFullScreen());
        const QPoint full = window.pos();
        // A travel of (50, 40) that must have no effect in full screen.
        SendMouse(strip, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10), QPoint(10, 10));
        SendMouse(strip, QEvent::MouseMove, Qt::NoButton, QPoint(60, 50), QPoint(60, 50));
        SendMouse(strip, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(60, 50), QPoint(60, 50));
        QCOMPARE(window.pos(), full);

        window.showNormal();
        WAIT_VERIFY(!window.isFullScreen());
        window.move(100, 80);
        // The drag starts from the window's position, so the move has to have taken effect before
        // the press.
        WAIT_COMPARE(window.pos(), QPoint(100, 80));
        SendMouse(strip, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10), QPoint(110, 90));
        // The travel from (110, 90) to (125, 115) is (15, 25), which takes the window from (100,
        // 80) to (115, 105).
        SendMouse(strip, QEvent::MouseMove, Qt::NoButton, QPoint(25, 35), QPoint(125, 115));
        QCOMPARE(window.pos(), QPoint(115, 105));
    }
};

QTEST_MAIN(TestTitleDialog)
#include "tst_titledialog.moc"
