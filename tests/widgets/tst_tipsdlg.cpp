/*
 * Checks the tip box and the plain message dialog: which keys and buttons end them, with what
 * result, and how text, pictures and button captions appear. A modal call blocks, so the tests
 * hand a script to a helper that queues it before the dialog's loop starts; the script then acts
 * from inside that loop. Where only layout or the unattended answer matters, an environment
 * variable makes the box return at once. Skin and language files come from a fixture, and a test
 * that activates another must activate the shared one again.
 */
#include "messagedialog.h"
#include "tipsdlg.h"
#include "widgetfixture.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

// Runs the dialog's modal loop with a script that drives it from inside;
// a dialog the script fails to end is ended with -7 after 20 s.
int RunModal(QDialog *dialog, const std::function<int()> &start, const std::function<void()> &script)
{
    // Queued before start() is called, the zero timer fires once the modal loop runs. With the
    // dialog as context object, neither timer can fire after the dialog is destroyed.
    QTimer::singleShot(0, dialog, [dialog, script] {
        // Without an active window there may be no focus widget, and the focus checks and key
        // presses depend on one.
        QApplication::setActiveWindow(dialog);
        script();
    });
    QTimer::singleShot(20000, dialog, [dialog] { dialog->done(-7); });
    return start();
}

// Sends the key to whatever has the focus at that moment, so after a Tab the next key reaches the
// newly focused button; the dialog gets it when nothing has the focus.
void Key(QWidget *dialog, int key)
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : dialog;
    QTest::keyClick(target, Qt::Key(key));
}

QColor CentreColour(const QLabel *label)
{
    const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
    // An invalid colour stands for "no picture", which the caller compares with a default QColor.
    if (pixmap.isNull())
        return QColor();
    return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

} // namespace

class TestTipsDlg : public QObject
{
    Q_OBJECT
    CWidgetFixture m_run;

private slots:
    void initTestCase()
    {
        // A value inherited from the environment would make ShowTip return without running its
        // loop, and no script would get its turn.
        qunsetenv("ORV3_TIPS_AUTOCLOSE");
        m_run.Write(QStringLiteral("Resources/icons/IconSetting.Conf"), "[MainWnd]\nWarning_tip=warn.png\n");
        m_run.Picture(QStringLiteral("Resources/icons/warn.png"), QColor(200, 150, 0), 32);
        m_run.Activate("OK=Yes\nCancel=No\n");
    }

    void showTip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("hideCancel");
        QTest::addColumn<int>("iconKind");
        QTest::addColumn<QList<int>>("keys"); // -1: the title bar's close button
        QTest::addColumn<int>("result");
        const QList<int> ret{Qt::Key_Return};
        QTest::newRow("notice, Return on OK") << "Saved." << "Prompt" << true << 0 << ret << 1;
        // The title bar's close button gives 0, the same result as Cancel.
        QTest::newRow("notice, close button") << "Saved." << "Prompt" << true << 1 << QList<int>{-1} << 0;
        QTest::newRow("question, Return on OK") << "Delete?" << "" << false << 2 << ret << 1;
        // The focus starts on OK; one Tab takes it to Cancel, so Return then answers 0.
        QTest::newRow("question, Tab then Return") << "Delete?" << "Prompt" << false << 0
                                                   << QList<int>{Qt::Key_Tab, Qt::Key_Return} << 0;
        // The keypad's Enter has a key code of its own, Key_Enter, and must act like Return.
        QTest::newRow("question, Tab then keypad Enter") << "Delete?" << "" << false << 3
                                                         << QList<int>{Qt::Key_Tab, Qt::Key_Enter} << 0;
        // Escape would normally reject a QDialog; here the box must still be open for the final
        // Return, which gives 1.
        QTest::newRow("Escape and letters do nothing") << "Saved." << "" << true << -1
                                                      << QList<int>{Qt::Key_Escape, Qt::Key_A, Qt::Key_Return} << 1;
        // Even this text must leave the box at 425 x 180 and the label at 291 x 91, as
        // ShowWholeText is not called.
        QTest::newRow("long text") << QString(600, QLatin1Char('w')) + QStringLiteral(" end") << "Prompt" << true << 0
                                   << ret << 1;
    }

    void showTip()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(bool, hideCancel);
        QFETCH(int, iconKind);
        QFETCH(QList<int>, keys);
        QFETCH(int, result);

        TipsDlg tip;
        QToolButton *ok = tip.findChild<QToolButton *>(QStringLiteral("m_OKBtn"));
        QToolButton *cancel = tip.findChild<QToolButton *>(QStringLiteral("m_CancelBtn"));
        QLabel *picture = tip.findChild<QLabel *>(QStringLiteral("m_lbPic"));
        QLabel *tips = tip.findChild<QLabel *>(QStringLiteral("m_Tips"));
        QFrame *bar = tip.findChild<QFrame *>(QStringLiteral("titlebar"));
        QVERIFY(ok && cancel && picture && tips && bar);
        QCOMPARE(ok->text(), QStringLiteral("Yes"));
        QCOMPARE(cancel->text(), QStringLiteral("No"));

        // Filled in by the script while the box is open, because focus and visibility are lost
        // once the modal loop ends.
        bool okFocused = false, cancelShown = false, stayedOpen = true;
        QSize shownSize;
        QColor shownPicture;
        const int result2 = RunModal(
            &tip, [&] { return tip.ShowTip(text, title, hideCancel, iconKind); },
            [&] {
                okFocused = ok->hasFocus();
                cancelShown = cancel->isVisible();
                shownSize = tip.size();
                shownPicture = CentreColour(picture);
                for (int i = 0; i < keys.size(); ++i) {
                    if (keys.at(i) < 0) {
                        bar->findChild<QToolButton *>()->click();
                        continue;
                    }
                    Key(&tip, keys.at(i));
                    // The last key is meant to close the box, so visibility is checked after the
                    // earlier ones. For Escape, A, Return that means after the first two.
                    if (i + 1 < keys.size())
                        stayedOpen = stayedOpen && tip.isVisible();
                }
            });
        QCOMPARE(result2, result);
        QVERIFY(okFocused);
        QVERIFY(stayedOpen);
        QCOMPARE(cancelShown, !hideCancel);
        QCOMPARE(shownSize, QSize(425, 180));
        QVERIFY(tip.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(tip.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(tip.objectName(), QStringLiteral("CTitleDialog"));
        QCOMPARE(bar->findChild<QLabel *>()->text(), title);
        QCOMPARE(tips->text(), text);
        QVERIFY(tips->wordWrap());
        QCOMPARE(tips->size(), QSize(291, 91));
        // Kinds 0 to 2 show the warning picture; 3 and -1 show none.
        const bool warning = iconKind >= 0 && iconKind <= 2;
        QCOMPARE(shownPicture, warning ? QColor(200, 150, 0) : QColor());
    }

    void missingWarningPictureShowsNone()
    {
        // This fixture writes no icon settings and no language entries, so both fallbacks are seen
        // in one go.
        CWidgetFixture bare;
        bare.Activate();
        TipsDlg tip;
        QLabel *picture = tip.findChild<QLabel *>(QStringLiteral("m_lbPic"));
        const int result = RunModal(&tip, [&] { return tip.ShowTip(QStringLiteral("x"), QString(), true, 0); },
                                    [&] { Key(&tip, Qt::Key_Return); });
        QCOMPARE(result, 1);
        QVERIFY(picture->pixmap(Qt::ReturnByValue).isNull());
        // Without a language entry the buttons show the keys themselves.
        QCOMPARE(tip.findChild<QToolButton *>(QStringLiteral("m_OKBtn"))->text(), QStringLiteral("OK"));
        // Puts the shared skin and captions back for the tests that follow.
        m_run.Activate("OK=Yes\nCancel=No\n");
    }

    void unattendedRunsAnswerOkWithoutShowing()
    {
        qputenv("ORV3_TIPS_AUTOCLOSE", "1");
        TipsDlg tip;
        // Called without the modal helper, since no loop runs. Even a question that offers Cancel
        // is answered with 1.
        QCOMPARE(tip.ShowTip(QStringLiteral("Question?"), QStringLiteral("Prompt"), false, 0), 1);
        QVERIFY(!tip.isVisible());
        qunsetenv("ORV3_TIPS_AUTOCLOSE");
    }

    // The name a stored file was kept under is one long word: the box
    // breaks it within the label and grows until every line shows.
    void longFileNamesShowWhole_data()
    {
        QTest::addColumn<QString>("text");
        const QString kept = QStringLiteral("/home/operator/ORV3/User/administrator/recordings-and-stores/"
                                            "userinfo.xml.bad-20261213-201500-2");
        QTest::newRow("kept name") << QStringLiteral("A stored file could not be read and was kept as:\n") + kept;
        QTest::newRow("no separators") << QString(120, QLatin1Char('x'));
        QTest::newRow("many lines") << (kept + QLatin1Char('\n')).repeated(4);
    }
    void longFileNamesShowWhole()
    {
        QFETCH(QString, text);
        qputenv("ORV3_TIPS_AUTOCLOSE", "1");
        TipsDlg tip;
        // Called before ShowTip, which then lays the text out; the variable set above keeps it
        // from blocking.
        tip.ShowWholeText();
        tip.ShowTip(text, QStringLiteral("Prompt"));
        qunsetenv("ORV3_TIPS_AUTOCLOSE");
        QLabel *label = tip.findChild<QLabel *>(QStringLiteral("m_Tips"));
        // The box may put zero-width spaces (U+200B) into long words as places to break. With them
        // removed, the text must be the one passed in.
        QCOMPARE(QString(label->text()).remove(QChar(0x200B)), text);
        // Measures the text with the label's own width and wrapping, in a rectangle too tall to
        // limit it. A word that could not be broken would make the result wider than the label.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 100000),
                                                               int(Qt::TextWordWrap | label->alignment()), label->text());
        QVERIFY2(needed.width() <= label->width(), qPrintable(QString::number(needed.width())));
        QVERIFY2(needed.height() <= label->height(),
                 qPrintable(QStringLiteral("%1 > %2").arg(needed.height()).arg(label->height())));
        // The buttons stay below the text, inside the box.
        QWidget *panel = label->parentWidget();
        QWidget *ok = tip.findChild<QWidget *>(QStringLiteral("m_OKBtn"));
        // Button positions are mapped to the panel, the label's parent, so that both sides of the
        // comparison use the same coordinates.
        QVERIFY(ok->mapTo(panel, QPoint(0, 0)).y() >= label->geometry().bottom());
        QVERIFY(ok->mapTo(panel, QPoint(0, ok->height())).y() <= panel->minimumHeight());
        QVERIFY(tip.minimumHeight() >= panel->minimumHeight());
    }

    void messageDialogClosesOnEscape()
    {
        CMessageDialog dialog;
        QLabel *label = dialog.findChild<QLabel *>(QStringLiteral("m_labelText"));
        QVERIFY(label);
        QCOMPARE(label->parentWidget(), &dialog);
        QCOMPARE(label->text(), QStringLiteral("TextLabel"));
        dialog.setText(QStringLiteral("Waiting for the backup program to end"));
        QCOMPARE(label->text(), QStringLiteral("Waiting for the backup program to end"));
        QCOMPARE(dialog.findChildren<QAbstractButton *>().size(), 1); // the title bar's close button only
        // Unlike the tip box, this dialog keeps QDialog's handling of Escape, which rejects with
        // 0.
        const int result = RunModal(&dialog, [&] { return dialog.exec(); },
                                    [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        QCOMPARE(result, 0);
        QVERIFY(dialog.isHidden());
    }
};

QTEST_MAIN(TestTipsDlg)
#include "tst_tipsdlg.moc"
