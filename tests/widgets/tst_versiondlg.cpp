/*
 * Runs the version dialog through real clicks and key presses and checks its result code, its
 * translated title and button, and the text it shows. Each data row gives the language strings and
 * a list of actions. The strings are activated before the dialog is built, because the button text
 * is already compared before the dialog is shown. ShowVersion returns only when the dialog closes,
 * so the actions are queued beforehand on a timer that fires inside its event loop.
 */
#include "versiondlg.h"
#include "widgetfixture.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

class TestVersionDlg : public QObject
{
    Q_OBJECT
    CWidgetFixture m_run;

private slots:
    void showVersion_data()
    {
        QTest::addColumn<QByteArray>("strings");
        QTest::addColumn<QString>("action"); // keys and buttons, in order
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("result");
        const QByteArray translated = "ORV3 Version Information=About ORV3\nOK=Fine\n";
        QTest::newRow("OK") << translated << "ok" << "About ORV3" << 1;
        QTest::newRow("Escape") << translated << "escape" << "About ORV3" << 0;
        QTest::newRow("close button") << translated << "close" << "About ORV3" << 0;
        // Return must leave the dialog open, so a second step, Escape, is needed to end it with 0.
        QTest::newRow("Return presses nothing") << translated << "return escape" << "About ORV3" << 0;
        QTest::newRow("no translation") << QByteArray() << "ok" << "ORV3 Version Information" << 1;
    }

    void showVersion()
    {
        QFETCH(QByteArray, strings);
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(int, result);
        m_run.Activate(strings);

        VersionDlg dialog;
        QToolButton *ok = dialog.findChild<QToolButton *>(QStringLiteral("m_OKBtn"));
        QLabel *info = dialog.findChild<QLabel *>(QStringLiteral("m_versionInfo"));
        QFrame *bar = dialog.findChild<QFrame *>(QStringLiteral("titlebar"));
        QVERIFY(ok && info && bar);
        QCOMPARE(ok->text(), strings.isEmpty() ? QStringLiteral("OK") : QStringLiteral("Fine"));
        QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);

        // Stays true in the rows that have no "return" step, so the check after ShowVersion only
        // bites in the row that has one.
        bool openAfterReturn = true;
        QTimer::singleShot(0, &dialog, [&] {
            QApplication::setActiveWindow(&dialog);
            for (const QString &step : action.split(QLatin1Char(' '))) {
                if (step == QLatin1String("ok"))
                    ok->click();
                else if (step == QLatin1String("close"))
                    bar->findChild<QToolButton *>()->click();
                else if (step == QLatin1String("escape"))
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                else if (step == QLatin1String("return")) {
                    QTest::keyClick(&dialog, Qt::Key_Return);
                    openAfterReturn = dialog.isVisible();
                }
            }
        });
        // Watchdog: if no action closes the dialog, it ends with -7, which no row expects, so the
        // test fails instead of hanging.
        QTimer::singleShot(20000, &dialog, [&] { dialog.done(-7); });
        const QString text = QStringLiteral("ORV3 1.0.0\nPaneGrid 1.0.0");
        QCOMPARE(dialog.ShowVersion(text), result);
        QVERIFY(openAfterReturn);
        QCOMPARE(bar->findChild<QLabel *>()->text(), title);
        QCOMPARE(info->text(), text);
        QVERIFY(info->wordWrap());
    }
};

QTEST_MAIN(TestVersionDlg)
#include "tst_versiondlg.moc"
