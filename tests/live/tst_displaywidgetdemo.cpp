// The demo's unattended steps around the live page: which channels it opens, and when a pane counts as showing
// a picture, which the screenshot waits for.
#include "mainwindow/unattended.h"

#include <QPainter>
#include <QtTest>

// Checks ParseOpenVideoList against expected number pairs and ShowsPicture against images painted
// in memory. Qt Test calls each _data function first, then runs the test of the same name once per
// row. QFETCH reads that row's columns by name, so names and types must match those in addColumn.
typedef QList<QPair<int, int>> Channels;
// Needs the typedef: the comma in QPair<int, int> would split the macro's argument.
Q_DECLARE_METATYPE(Channels)

class TestDisplayWidgetDemo : public QObject
{
    Q_OBJECT
private slots:
    void openList_data();
    void openList();
    void picture_data();
    void picture();
};

void TestDisplayWidgetDemo::openList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Channels>("channels");
    QTest::newRow("four") << "1:0,1:1,1:2,1:3" << Channels{{1, 0}, {1, 1}, {1, 2}, {1, 3}};
    QTest::newRow("spaces and empty entries") << " 2:0 ,,3:1" << Channels{{2, 0}, {3, 1}};
    // An entry needs exactly two numbers; channel 0 is accepted, but device 0 and negative
    // channels are not.
    QTest::newRow("unreadable entries left out") << "x:1,1:-1,0:2,4,5:1:2,6:y,7:0" << Channels{{7, 0}};
    QTest::newRow("empty") << "" << Channels{};
}

void TestDisplayWidgetDemo::openList()
{
    QFETCH(QString, text);
    QFETCH(Channels, channels);
    QCOMPARE(ParseOpenVideoList(text), channels);
}

void TestDisplayWidgetDemo::picture_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("shows");
    QTest::newRow("unchanged") << "none" << false;
    QTest::newRow("a title line") << "title" << false;
    QTest::newRow("a picture over the whole pane") << "picture" << true;
    QTest::newRow("other size") << "resized" << false;
}

void TestDisplayWidgetDemo::picture()
{
    QFETCH(QString, change);
    QFETCH(bool, shows);
    // The empty pane: a dark background with a lighter logo in the middle.
    QImage empty(320, 240, QImage::Format_RGB32);
    empty.fill(QColor(16, 20, 24));
    QPainter(&empty).fillRect(120, 90, 80, 60, QColor(90, 90, 90));
    QImage now = empty.copy();
    if (change == QLatin1String("title")) {
        // Changes 12 of 240 rows, 5% of the pixels: too few to count.
        QPainter(&now).fillRect(0, 0, 320, 12, Qt::white);
    } else if (change == QLatin1String("picture")) {
        QPainter p(&now);
        for (int x = 0; x < 320; x += 40)
            p.fillRect(x, 0, 20, 240, QColor(40 + x / 2, 160, 90));
        // With 20 of every 40 columns striped below this half, 75% of the pixels differ from the
        // empty pane.
        p.fillRect(0, 0, 320, 120, QColor(200, 200, 120));
    } else if (change == QLatin1String("resized")) {
        // The size alone must give false here, however different the pixels are.
        now = QImage(160, 120, QImage::Format_RGB32);
        now.fill(Qt::white);
    }
    QCOMPARE(ShowsPicture(now, empty), shows);
}

QTEST_MAIN(TestDisplayWidgetDemo)
#include "tst_displaywidgetdemo.moc"
