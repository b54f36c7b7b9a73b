/*
 * Exercises CMySlider through its two buttons, its bar and its own setter. The reports_data table
 * gives each case a start value, an action, the values valueChanged must report and the value left
 * at the end; reports carries out the action and compares both. form looks at the child widgets
 * and what the skin does to them. Both tests use the skin in the shared fixture, which is written
 * and activated before the first case runs.
 */
#include "myslider.h"
#include "widgetfixture.h"

#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

class TestMySlider : public QObject
{
    Q_OBJECT
    CWidgetFixture m_run;

private slots:
    void initTestCase()
    {
        // Only the ADD section has a size, so form can check a size taken from the skin and the
        // one used without it.
        m_run.Write(QStringLiteral("Resources/buttons/PicSetting.Conf"),
                    "[MYSLIDER_operation_ADD]\nNormal=plus.png\nsize=18:14\n"
                    "[MYSLIDER_operation_DEL]\nNormal=minus.png\n");
        m_run.Activate();
    }

    void reports_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<int>>("reported");
        QTest::addColumn<int>("value");
        // A press at the end of the 0 to 10 range still reports once, although the value stays at
        // 10.
        QTest::newRow("plus at the top") << 10 << "plus" << QList<int>{10} << 10;
        QTest::newRow("plus") << 3 << "plus" << QList<int>{4} << 4;
        QTest::newRow("minus") << 3 << "minus" << QList<int>{2} << 2;
        QTest::newRow("minus at the bottom") << 0 << "minus" << QList<int>{0} << 0;
        // Each position passed is reported, and the release adds no second 7.
        QTest::newRow("drag from 3 to 7") << 3 << "drag" << QList<int>{4, 5, 6, 7} << 7;
        QTest::newRow("groove click") << 3 << "groove" << QList<int>{5} << 5;
        // setValue moves the value to 5 but emits nothing.
        QTest::newRow("set from the program") << 3 << "set" << QList<int>{} << 5;
    }

    void reports()
    {
        QFETCH(int, start);
        QFETCH(QString, action);
        QFETCH(QList<int>, reported);
        QFETCH(int, value);
        CMySlider slider;
        slider.setRange(0, 10);
        QSlider *bar = slider.findChild<QSlider *>(QStringLiteral("m_hSlider"));
        QVERIFY(bar);
        // The groove case depends on this step: 3 plus 2 gives 5.
        bar->setPageStep(2);
        slider.setValue(start);
        slider.show();
        // Attached after setValue(start), so the list holds only what the action reports.
        QSignalSpy spy(&slider, &CMySlider::valueChanged);
        if (action == QLatin1String("plus") || action == QLatin1String("minus")) {
            QToolButton *button = slider.findChild<QToolButton *>(
                action == QLatin1String("plus") ? QStringLiteral("m_btnPlus") : QStringLiteral("m_btnSub"));
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (action == QLatin1String("drag")) {
            // What the slider's own mouse handling does while the handle is held.
            bar->setSliderDown(true);
            for (int p = start + 1; p <= 7; ++p)
                bar->setSliderPosition(p);
            bar->setSliderDown(false);
        } else if (action == QLatin1String("groove")) {
            // A click in the groove right of the handle: a page step up.
            QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
        } else {
            slider.setValue(5);
        }
        QList<int> seen;
        for (const QList<QVariant> &args : spy)
            seen << args.at(0).toInt();
        QCOMPARE(seen, reported);
        QCOMPARE(slider.value(), value);
    }

    void form()
    {
        CMySlider slider;
        QCOMPARE(slider.objectName(), QStringLiteral("CMySlider"));
        QToolButton *plus = slider.findChild<QToolButton *>(QStringLiteral("m_btnPlus"));
        QToolButton *minus = slider.findChild<QToolButton *>(QStringLiteral("m_btnSub"));
        QSlider *bar = slider.findChild<QSlider *>(QStringLiteral("m_hSlider"));
        QVERIFY(plus && minus && bar);
        QCOMPARE(plus->maximumSize(), QSize(18, 14)); // sized by its skin section
        QCOMPARE(minus->maximumSize(), QSize(16, 16)); // no size in the skin
        QVERIFY(plus->styleSheet().contains(QLatin1String("plus.png")));
        QVERIFY(!bar->hasTracking());
        QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
        // Children of a hidden window are not visible either, so without this the last check would
        // pass whatever setButtonsVisible did.
        slider.show();
        slider.setButtonsVisible(false);
        QVERIFY(!plus->isVisible() && !minus->isVisible());
    }
};

QTEST_MAIN(TestMySlider)
#include "tst_myslider.moc"
