/*
 * Checks a notice that slides up from the bottom right corner of the screen, closes itself after a
 * number of ticks and opens a folder when its text is selected. Tests call the timer slot directly
 * and hold notices through QPointer, because a closed notice deletes itself. The folder opener is
 * replaced for the whole run by one that records the URLs, so no file manager starts.
 */
#include "tipmessagewidget.h"
#include "widgetfixture.h"
#include "../statewait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

// Each notice is driven tick by tick: its own timer is stopped, so nothing
// depends on the speed of the machine.
class TestTipMessageWidget : public QObject
{
    Q_OBJECT
    CWidgetFixture m_run;
    // Folders handed to the opener, in order; emptied before each test so that one test's openings
    // do not count in the next.
    QList<QUrl> m_opened;

    // Returns a notice that belongs to the caller until it closes; a test that leaves it open has
    // to delete it. It is placed at the bottom right corner of the available area, where the slide
    // begins.
    CTipMessageWidget *NewNotice(const QString &text = QStringLiteral("D:/Record/Snap/a.jpg"))
    {
        CTipMessageWidget *notice = new CTipMessageWidget;
        notice->lifeTimer()->stop();
        notice->setText(text);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        notice->move(area.right(), area.bottom());
        notice->show();
        return notice;
    }

    static void Ticks(CTipMessageWidget *notice, int count)
    {
        for (int i = 0; i < count; ++i)
            notice->slot_TimerOut();
    }

    // Closing schedules the deletion with deleteLater, which needs an event loop. Delivering the
    // deferred deletes here lets a test see at once whether the notice has been destroyed.
    static bool Gone(const QPointer<CTipMessageWidget> &notice)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return notice.isNull();
    }

private slots:
    void initTestCase()
    {
        m_run.Activate();
        CTipMessageWidget::SetFolderOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
    }

    void init() { m_opened.clear(); }

    // The opener is static and captures this test object, so it is taken out before the object
    // goes away.
    void cleanupTestCase() { CTipMessageWidget::SetFolderOpener(nullptr); }

    void formAndTimer()
    {
        QPointer<CTipMessageWidget> notice = new CTipMessageWidget;
        QVERIFY(notice->lifeTimer()->isActive());
        QCOMPARE(notice->lifeTimer()->interval(), 100);
        QVERIFY(notice->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(notice->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(notice->findChild<QWidget *>(QStringLiteral("CPtzFunctionSetWidgetback")));
        notice->setText(QStringLiteral("D:/Record/Snap/a.jpg"));
        QTextEdit *edit = notice->findChild<QTextEdit *>(QStringLiteral("textEdit"));
        QVERIFY(edit);
        QCOMPARE(edit->toPlainText(), QStringLiteral("D:/Record/Snap/a.jpg"));
        QTextCursor cursor(edit->document());
        // A cursor's charFormat describes the character before it, so it must step past the first
        // letter to read the format of the text.
        cursor.movePosition(QTextCursor::NextCharacter);
        QVERIFY(cursor.charFormat().fontUnderline());
        QCOMPARE(cursor.charFormat().foreground().color(), QColor(Qt::blue));
        delete notice;
    }

    void slidesUpByATwentiethOfItsHeight()
    {
        QPointer<CTipMessageWidget> notice = NewNotice();
        // A height of 185 does not divide by 20: the step is 185 / 20 = 9 px in whole numbers, so
        // 20 ticks raise the notice by 180 px and not by 185.
        notice->resize(300, 185);
        WAIT_COMPARE(notice->height(), 185);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        for (int tick = 1; tick <= 20; ++tick) {
            notice->slot_TimerOut();
            QCOMPARE(notice->pos(), QPoint(area.right() - notice->width(), area.bottom() - 9 * tick));
        }
        QCOMPARE(area.bottom() - notice->y(), 180);
        // Further ticks count towards closing but leave the position alone.
        Ticks(notice, 10);
        QCOMPARE(notice->pos(), QPoint(area.right() - notice->width(), area.bottom() - 180));
        delete notice;
    }

    void closesItselfAtTheSixtiethTick()
    {
        QPointer<CTipMessageWidget> notice = NewNotice();
        QSignalSpy closed(notice.data(), &CTipMessageWidget::sig_TipMessageClose);
        // The 59th tick must still leave it open; at the timer's 100 ms interval, the 60th falls
        // about 6 s after the start.
        Ticks(notice, 59);
        QVERIFY(!Gone(notice));
        QVERIFY(notice->isVisible());
        QCOMPARE(closed.count(), 0);
        notice->slot_TimerOut();
        QCOMPARE(closed.count(), 1);
        QVERIFY(Gone(notice));
    }

    void staysWhileHovered()
    {
        QPointer<CTipMessageWidget> notice = NewNotice();
        QSignalSpy closed(notice.data(), &CTipMessageWidget::sig_TipMessageClose);
        Ticks(notice, 30);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(notice, &enter);
        // 30 + 70 = 100 ticks, well past 60, yet the hovered notice stays. Leaving does not close
        // it by itself; the next tick does, so the ticks under the mouse have been counted.
        Ticks(notice, 70);
        QVERIFY(!Gone(notice));
        QCOMPARE(closed.count(), 0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(notice, &leave);
        QVERIFY(!Gone(notice));
        notice->slot_TimerOut();
        QCOMPARE(closed.count(), 1);
        QVERIFY(Gone(notice));
    }

    void closeButtonClosesWithTheSignal()
    {
        QPointer<CTipMessageWidget> notice = NewNotice();
        QSignalSpy closed(notice.data(), &CTipMessageWidget::sig_TipMessageClose);
        notice->findChild<QFrame *>(QStringLiteral("titlebar"))->findChild<QToolButton *>()->click();
        QCOMPARE(closed.count(), 1);
        QVERIFY(Gone(notice));
    }

    // Only a folder that exists is opened; anything else just closes the notice.
    void selectionOpensOnlyAnExistingFolder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened");
        const QString root = m_run.Root();
        QTest::newRow("file in a folder") << root + "/Snap/a.jpg" << root + "/Snap";
        QTest::newRow("folder with a slash") << root + "/Snap/" << root + "/Snap";
        QTest::newRow("missing folder") << root + "/Nope/a.jpg" << QString();
        // What precedes the last slash exists here but is a file, so existence alone is not enough
        // to open it.
        QTest::newRow("text before the slash is a file") << root + "/Snap/a.jpg/x" << QString();
        QTest::newRow("message without a slash") << QStringLiteral("Snap") << QString();
        QTest::newRow("relative folder") << QStringLiteral("Snap/a.jpg") << QString();
    }

    void selectionOpensOnlyAnExistingFolder()
    {
        QFETCH(QString, text);
        QFETCH(QString, opened);
        QVERIFY(m_run.Write(QStringLiteral("Snap/a.jpg"), "jpeg"));
        // Without this the two relative rows would pass simply because no "Snap" was there to
        // find.
        QVERIFY(QDir::setCurrent(m_run.Root())); // a relative "Snap" would exist here
        QPointer<CTipMessageWidget> notice = NewNotice(text);
        QSignalSpy closed(notice.data(), &CTipMessageWidget::sig_TipMessageClose);
        QTextEdit *edit = notice->findChild<QTextEdit *>(QStringLiteral("textEdit"));
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(1);
        // Selecting a word in code sets off the same change of selection as a user's click on the
        // text would.
        cursor.select(QTextCursor::WordUnderCursor);
        edit->setTextCursor(cursor);
        // This way of closing does not send the close signal, unlike the timeout and the close
        // button.
        QCOMPARE(closed.count(), 0);
        QVERIFY(Gone(notice));
        if (opened.isEmpty())
            QVERIFY(m_opened.isEmpty());
        else
            QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(opened)});
    }

    void noticesSlideEachOnItsOwn()
    {
        QPointer<CTipMessageWidget> first = NewNotice();
        // The first notice reaches 40 + 20 = 60 ticks and closes, while the second has had 20 and
        // has just finished its slide. A count shared by both would have closed the second as
        // well.
        Ticks(first, 40);
        QPointer<CTipMessageWidget> second = NewNotice();
        Ticks(first, 20);
        Ticks(second, 20);
        QVERIFY(Gone(first));
        QVERIFY(!Gone(second));
        // Dividing before multiplying repeats the whole-number step of the slide.
        QCOMPARE(second->y(), QGuiApplication::primaryScreen()->availableGeometry().bottom()
                                  - second->height() / 20 * 20);
        delete second;
    }
};

QTEST_MAIN(TestTipMessageWidget)
#include "tst_tipmessagewidget.moc"
