/*
 * Tests the folder list dialog CPathListEditer: how a semicolon-separated string becomes table
 * rows and is read back, how the plus and minus buttons edit the rows, and which result the
 * closing buttons give. The folder chooser is replaced through a static setter, so no real dialog
 * opens. As that setting is shared by all editors, cleanup resets it after each test.
 */
#include "pathlistediter.h"
#include "widgetfixture.h"

#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

class TestPathListEditer : public QObject
{
    Q_OBJECT

private slots:
    // Supplies the text that addAndRemoveFolders later expects as the chooser's title.
    void initTestCase() { m_fixture.Activate("Preview Directory=Choose folder\n"); }
    // The chooser installed by addAndRemoveFolders refers to local variables of that test, so it
    // must not stay in place once the test returns.
    void cleanup() { CPathListEditer::SetDirectoryChooser(nullptr); }

    void setAndReadPaths_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("read");
        // Empty parts are dropped on the way in, and each path is followed by a separator on the
        // way out, so the string read back can differ from the one given.
        QTest::newRow("doubled and trailing separators") << "/srv/a;;/srv/b;" << 2 << "/srv/a;/srv/b;";
        QTest::newRow("one without separator") << "/srv/a" << 1 << "/srv/a;";
        // An empty string also removes the blank row that a new editor starts with.
        QTest::newRow("empty") << "" << 0 << "";
        QTest::newRow("separators only") << ";;;" << 0 << "";
    }

    void setAndReadPaths()
    {
        QFETCH(QString, given);
        QFETCH(int, rows);
        QFETCH(QString, read);
        CPathListEditer editor;
        QCOMPARE(editor.pathList()->rowCount(), 1); // the empty starting row
        // The blank row counts as a row but adds nothing to the string, not even a separator.
        QCOMPARE(editor.paths(), QString());
        editor.setPaths(given);
        QCOMPARE(editor.pathList()->rowCount(), rows);
        QCOMPARE(editor.pathList()->columnCount(), 1);
        QCOMPARE(editor.paths(), read);
    }

    void addAndRemoveFolders()
    {
        CPathListEditer editor;
        QString chosen = QStringLiteral("/srv/new");
        QString askedTitle;
        // Captured by reference, so that the test can change the chosen folder between clicks
        // without installing a new chooser.
        CPathListEditer::SetDirectoryChooser([&](QWidget *, const QString &title, const QString &) {
            askedTitle = title;
            return chosen;
        });
        editor.setPaths(QStringLiteral("/srv/a;/srv/b"));
        QCOMPARE(editor.pathList()->currentRow(), -1);
        auto *plus = editor.findChild<QToolButton *>(QStringLiteral("m_btnPlus"));
        auto *minus = editor.findChild<QToolButton *>(QStringLiteral("m_btnDiv"));
        QVERIFY(plus && minus);

        plus->click(); // no current row: at the top
        QCOMPARE(askedTitle, QStringLiteral("Choose folder"));
        QCOMPARE(editor.paths(), QStringLiteral("/srv/new;/srv/a;/srv/b;"));

        // Row 2 holds /srv/b. The new folder is inserted at that row and pushes /srv/b down to row
        // 3.
        editor.pathList()->setCurrentCell(2, 0);
        chosen = QStringLiteral("/srv/mid");
        plus->click(); // at the current row
        QCOMPARE(editor.paths(), QStringLiteral("/srv/new;/srv/a;/srv/mid;/srv/b;"));

        chosen.clear(); // chooser cancelled
        plus->click();
        QCOMPARE(editor.pathList()->rowCount(), 4);

        editor.pathList()->setCurrentCell(0, 0);
        minus->click();
        QCOMPARE(editor.paths(), QStringLiteral("/srv/a;/srv/mid;/srv/b;"));
        editor.pathList()->setCurrentCell(-1, -1);
        minus->click(); // nothing current: nothing removed
        QCOMPARE(editor.pathList()->rowCount(), 3);
    }

    void buttonsCloseTheDialog_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << "m_btnOK" << int(QDialog::Accepted);
        QTest::newRow("Cancel") << "m_btnCancle" << int(QDialog::Rejected);
    }

    void buttonsCloseTheDialog()
    {
        QFETCH(QString, button);
        QFETCH(int, result);
        CPathListEditer editor;
        // A new dialog already has result 0, which equals Rejected. Starting from -1 makes sure
        // that the click on Cancel really set it.
        editor.setResult(-1);
        editor.show();
        editor.findChild<QToolButton *>(button)->click();
        QCOMPARE(editor.result(), result);
        QVERIFY(!editor.isVisible());
    }

private:
    CWidgetFixture m_fixture;
};

QTEST_MAIN(TestPathListEditer)
#include "tst_pathlistediter.moc"
