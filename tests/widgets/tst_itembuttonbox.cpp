/*
 * Checks what a box of buttons reports and remembers when its current item is chosen by mouse or
 * by index. The selection rows spell out the contract: changing carries the index being left, -1
 * at the start, and changed follows with the new one, also when the same button is pressed again.
 * A right press or an index outside the buttons sends nothing and keeps the current item. Two
 * smaller tests cover check marks and the fixed button size.
 */
#include "itembutton.h"
#include "itembuttonbox.h"

#include <QtTest>

class TestItemButtonBox : public QObject
{
    Q_OBJECT

private slots:
    void selection_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("current");
        QTest::newRow("first press") << "press1" << QStringList{"changing(-1)", "changed(1)"} << 1;
        QTest::newRow("same button again") << "press1 press1"
                                           << QStringList{"changing(-1)", "changed(1)", "changing(1)", "changed(1)"}
                                           << 1;
        QTest::newRow("another button") << "press1 press2"
                                        << QStringList{"changing(-1)", "changed(1)", "changing(1)", "changed(2)"} << 2;
        QTest::newRow("by index") << "index0" << QStringList{"changing(-1)", "changed(0)"} << 0;
        QTest::newRow("negative index is quiet") << "press1 index-1" << QStringList{"changing(-1)", "changed(1)"} << 1;
        // Three buttons make 2 the last valid index, so 3 is ignored and 1 stays current.
        QTest::newRow("index past the end") << "press1 index3" << QStringList{"changing(-1)", "changed(1)"} << 1;
        QTest::newRow("right press") << "right1" << QStringList{} << -1;
    }

    void selection()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, log);
        QFETCH(int, current);
        CItemButtonBox box;
        for (const char *text : {"Day", "Week", "Month"})
            box.addItem(QString::fromLatin1(text));
        box.show();
        QStringList seen;
        connect(&box, QOverload<int>::of(&CItemButtonBox::currentItemChanging), this,
                [&](int i) { seen << QStringLiteral("changing(%1)").arg(i); });
        connect(&box, QOverload<int>::of(&CItemButtonBox::currentItemChanged), this,
                [&](int i) { seen << QStringLiteral("changed(%1)").arg(i); });
        // These overloads are connected so that a single emission adds an entry and fails the
        // comparison: the box is expected to signal by index alone.
        connect(&box, QOverload<QWidget *>::of(&CItemButtonBox::currentItemChanging), this,
                [&](QWidget *) { seen << QStringLiteral("object form"); });
        connect(&box, QOverload<QWidget *>::of(&CItemButtonBox::currentItemChanged), this,
                [&](QWidget *) { seen << QStringLiteral("object form"); });
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            // Each keyword has five letters, so mid(5) is the number: press2 gives 2 and index-1
            // gives -1.
            if (step.startsWith(QLatin1String("press")))
                QTest::mouseClick(box.button(step.mid(5).toInt()), Qt::LeftButton);
            else if (step.startsWith(QLatin1String("right")))
                QTest::mouseClick(box.button(step.mid(5).toInt()), Qt::RightButton);
            else if (step.startsWith(QLatin1String("index")))
                box.setCurrentItem(step.mid(5).toInt());
        }
        QCOMPARE(seen, log);
        QCOMPARE(box.currentIndex(), current);
    }

    // Check marks show on buttons the owner made checkable.
    void indexChecksTheCurrentButton()
    {
        CItemButtonBox box;
        for (const char *text : {"Day", "Week", "Month"})
            box.addItem(QString::fromLatin1(text))->setCheckable(true);
        box.setCurrentItem(2);
        box.setCurrentItem(0);
        QVERIFY(box.button(0)->isChecked());
        QVERIFY(!box.button(2)->isChecked());
        // A negative index clears the check mark but leaves currentIndex at 0, so the two can
        // differ afterwards.
        box.setCurrentItem(-1);
        QVERIFY(!box.button(0)->isChecked());
        QCOMPARE(box.currentIndex(), 0);
    }

    void buttonSize()
    {
        CItemButton button(QStringLiteral("Day"));
        // Minimum and maximum both take the size, so a layout can neither stretch nor shrink the
        // button.
        button.setButtonSize(90, 24);
        QCOMPARE(button.minimumSize(), QSize(90, 24));
        QCOMPARE(button.maximumSize(), QSize(90, 24));
    }
};

QTEST_MAIN(TestItemButtonBox)
#include "tst_itembuttonbox.moc"
