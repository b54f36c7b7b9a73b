/*
 * Drives a CMyToolBox through short step scripts and checks what it reports and shows, then checks
 * where a CToolBoxItem starts drawing its text. The style configuration is written and activated
 * once in initTestCase, before a box or title is built. For each row of opening, NewBox builds a
 * box of three pages whose signals append to the shared log; the steps then press titles or set
 * the current item, and the log, current index and state of the titles are compared with the row.
 * The text check renders a title into an image and looks for red pixels.
 */
#include "mytoolbox.h"
#include "toolboxitem.h"
#include "widgetfixture.h"

#include <QtTest>

class TestMyToolBox : public QObject
{
    Q_OBJECT
    CWidgetFixture m_run;
    // Filled by the four lambdas connected in NewBox. The box and this object live in one thread,
    // so the slots run during the emission and the list keeps the order of the signals.
    QStringList m_log;

    static QString Name(QWidget *w) { return w ? w->objectName() : QStringLiteral("null"); }

    // A box with pages A, B and C, signals logged in order.
    CMyToolBox *NewBox()
    {
        // The box has no parent, so the caller owns it; opening holds it in a QScopedPointer.
        CMyToolBox *box = new CMyToolBox;
        for (const char *name : {"A", "B", "C"}) {
            QWidget *page = new QWidget;
            page->setObjectName(QString::fromLatin1(name));
            page->setFixedHeight(40);
            box->addItem(page, QStringLiteral("Title ") + QLatin1String(name), 1);
        }
        box->resize(200, 300);
        box->show();
        // Connected after the pages are added, so that setting up the box leaves nothing in the
        // log. Both signals are overloaded by widget and by index, hence QOverload; the expected
        // lists demand the widget form before the index form.
        connect(box, QOverload<QWidget *>::of(&CMyToolBox::currentItemChanging), this,
                [this](QWidget *w) { m_log << "changing(" + Name(w) + ")"; });
        connect(box, QOverload<int>::of(&CMyToolBox::currentItemChanging), this,
                [this](int i) { m_log << QStringLiteral("changing(%1)").arg(i); });
        connect(box, QOverload<QWidget *>::of(&CMyToolBox::currentItemChanged), this,
                [this](QWidget *w) { m_log << "changed(" + Name(w) + ")"; });
        connect(box, QOverload<int>::of(&CMyToolBox::currentItemChanged), this,
                [this](int i) { m_log << QStringLiteral("changed(%1)").arg(i); });
        return box;
    }

    static int LeftmostRed(const QImage &image)
    {
        // Columns are the outer loop, so the first match has the smallest x of all red pixels. The
        // thresholds also accept red that is slightly blended at glyph edges. With no match the
        // result is -1, which fails the range check in titleTextStart.
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                    return x;
            }
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        // The title background is dark grey, whose red value of 40 is far below the 150 that
        // LeftmostRed asks for, so that the background cannot be taken for text.
        m_run.Picture(QStringLiteral("Resources/buttons/title.png"), QColor(40, 40, 40), 28);
        // Both styles draw the text in pure red for LeftmostRed. They differ in fontStart, which
        // type 1 leaves out and type 2 sets to 30; titleTextStart expects 10 and 30 for them.
        m_run.Write(QStringLiteral("Resources/buttons/PicSetting.Conf"),
                    "[ItemTitle_type1]\nNormal=title.png\nHover=title.png\nChecked=title.png\nDisable=title.png\n"
                    "fontNormal=255:0:0\nfontChecked=255:0:0\n"
                    "[ItemTitle_type2]\nNormal=title.png\nHover=title.png\nChecked=title.png\nDisable=title.png\n"
                    "fontNormal=255:0:0\nfontChecked=255:0:0\nfontStart=30\n");
        m_run.Activate();
    }

    void init() { m_log.clear(); }

    void opening_data()
    {
        QTest::addColumn<bool>("startWithA");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("shown"); // open page, or empty
        QTest::addColumn<int>("index");
        const QStringList aToB{"changing(A)", "changing(0)", "changed(B)", "changed(1)"};
        const QStringList bToB{"changing(B)", "changing(1)", "changed(B)", "changed(1)"};
        // With no page open before, the changing signals carry a null widget and index -1.
        QTest::newRow("first opening") << false << QStringList{"press B"}
                                       << QStringList{"changing(null)", "changing(-1)", "changed(B)", "changed(1)"}
                                       << "B" << 1;
        QTest::newRow("press another title") << true << QStringList{"press B"} << aToB << "B" << 1;
        // The second press on B still emits all four signals, with B as both the old and the new
        // page, and B stays open.
        QTest::newRow("press the open title again") << true << QStringList{"press B", "press B"} << aToB + bToB << "B"
                                                    << 1;
        QTest::newRow("open by index") << true << QStringList{"index 2"}
                                       << QStringList{"changing(A)", "changing(0)", "changed(C)", "changed(2)"} << "C"
                                       << 2;
        // The mark step empties the log after B has opened, so the empty list covers the call with
        // -1 alone. That call hides the page, yet currentIndex stays 1.
        QTest::newRow("negative index closes quietly") << true << QStringList{"press B", "mark", "index -1"}
                                                       << QStringList{} << "" << 1;
        QTest::newRow("index past the end") << true << QStringList{"index 3"} << QStringList{} << "A" << 0;
        QTest::newRow("right press") << true << QStringList{"right B"} << QStringList{} << "A" << 0;
        // Hands setCurrentItem the page widget instead of its title; A stays open and nothing is
        // emitted.
        QTest::newRow("not a title") << true << QStringList{"page B"} << QStringList{} << "A" << 0;
    }

    void opening()
    {
        QFETCH(bool, startWithA);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, log);
        QFETCH(QString, shown);
        QFETCH(int, index);
        QScopedPointer<CMyToolBox> box(NewBox());
        QCOMPARE(box->currentIndex(), -1);
        QCOMPARE(box->currentWidget(), nullptr);
        if (startWithA)
            box->setCurrentItem(0);
        // Drops the signals from opening A, so that the log holds those of the steps alone.
        m_log.clear();
        for (const QString &step : steps) {
            const QString verb = step.section(QLatin1Char(' '), 0, 0);
            const QString arg = step.section(QLatin1Char(' '), 1);
            // Turns a letter into a title index, "B" into 1. An empty argument is caught first
            // because indexOf finds an empty string at position 0. For "index 2" this gives -1,
            // which that branch does not use.
            const int i = arg.isEmpty() ? -1 : QStringLiteral("ABC").indexOf(arg);
            if (verb == QLatin1String("press"))
                QTest::mousePress(box->title(i), Qt::LeftButton);
            else if (verb == QLatin1String("right"))
                QTest::mousePress(box->title(i), Qt::RightButton);
            else if (verb == QLatin1String("page"))
                box->setCurrentItem(box->title(i)->page());
            else if (verb == QLatin1String("index"))
                box->setCurrentItem(arg.toInt());
            else if (verb == QLatin1String("mark"))
                m_log.clear();
        }
        QCOMPARE(m_log, log);
        QCOMPARE(box->currentIndex(), index);
        for (int t = 0; t < box->count(); ++t) {
            // An empty "shown" equals none of the letters, so then every title must be unchecked
            // and not bold, with its page hidden.
            const bool open = QString(QChar(QLatin1Char("ABC"[t]))) == shown;
            QCOMPARE(box->title(t)->page()->isVisible(), open);
            QCOMPARE(box->title(t)->isChecked(), open);
            QCOMPARE(box->title(t)->font().bold(), open);
        }
    }

    void titleTextStart_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("start");
        QTest::newRow("no fontStart") << 1 << 10;
        QTest::newRow("fontStart 30") << 2 << 30;
    }

    void titleTextStart()
    {
        QFETCH(int, style);
        QFETCH(int, start);
        CToolBoxItem title(QStringLiteral("HHHH"), nullptr, style);
        QCOMPARE(title.textStart(), start);
        title.resize(200, 28);
        const int x = LeftmostRed(title.grab().toImage());
        // Two pixels of slack leave room for the blank edge of the first glyph: a start of 30
        // accepts 30 to 32.
        QVERIFY2(x >= start && x <= start + 2, qPrintable(QStringLiteral("text starts at %1").arg(x)));
    }
};

QTEST_MAIN(TestMyToolBox)
#include "tst_mytoolbox.moc"
