/*
 * Runs a table of names through FileNamePart and compares each result with the expected text. A
 * second check on the result itself, for separators and "..", holds even if a row's expected text
 * is wrong.
 */
#include "realplaysession.h"

#include <QtTest>

class TestFileNamePart : public QObject {
    Q_OBJECT

private slots:
    void namesStayInTheirFolder_data();
    void namesStayInTheirFolder();
};

void TestFileNamePart::namesStayInTheirFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("part");
    QTest::newRow("plain") << "Gate_1" << "Gate_1";
    // Each replaced character gives one underscore: two for the dots, one for the slash, so the
    // length stays the same.
    QTest::newRow("parent folder") << "../Gate" << "___Gate";
    QTest::newRow("deeper") << "../../etc/passwd" << "______etc_passwd";
    QTest::newRow("backslash") << "..\\Gate" << "___Gate";
    QTest::newRow("absolute") << "/tmp/x" << "_tmp_x";
    // Dots go in pairs from the left: the first two become "__" and the third, now single, stays.
    QTest::newRow("dots inside") << "Cam...2" << "Cam__.2";
    QTest::newRow("other characters kept") << "Tor [Süd] #3" << "Tor [Süd] #3";
}

// A device or channel name in a recording or snapshot name never names another folder: separators and ".." go,
// everything else stays.
void TestFileNamePart::namesStayInTheirFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, part);
    const QString out = FileNamePart(name);
    QCOMPARE(out, part);
    QVERIFY(!out.contains(QLatin1Char('/')) && !out.contains(QLatin1Char('\\')) && !out.contains(QLatin1String("..")));
}

QTEST_GUILESS_MAIN(TestFileNamePart)
#include "tst_filenamepart.moc"
