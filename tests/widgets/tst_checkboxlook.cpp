// Check boxes in the skin's style sheet, on their own and in the rows of tables, trees and lists: a tick
// shows, the pointer over a ticked box shows, and a disabled box looks switched off, ticked or not.
#include "skinlook.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The face of one box: the colour most of its inside has and the colour of its left edge.
struct Look
{
    QRgb ground;
    QRgb border;
    bool operator==(const Look &o) const { return ground == o.ground && border == o.border; }
};

QString Text(QRgb c)
{
    return QColor(c).name();
}

// Nearly grey: the three channels close together.
bool Grey(QRgb c)
{
    return qMax(qMax(qRed(c), qGreen(c)), qBlue(c)) - qMin(qMin(qRed(c), qGreen(c)), qBlue(c)) < 30;
}

} // namespace

class TestCheckBoxLook : public QObject
{
    Q_OBJECT

    std::unique_ptr<skinlook::DefaultSkin> m_skin;

    // The box drawn by the widget's style as it draws it for the widget (a row's box for an item view).
    static Look Draw(QWidget *w, bool checked, bool enabled, bool hover)
    {
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(QColor(128, 0, 128));
        QPainter painter(&image);
        const QRect rect(3, 3, 14, 14);
        QStyle::State state = checked ? QStyle::State_On : QStyle::State_Off;
        if (enabled)
            state |= QStyle::State_Enabled;
        if (hover)
            state |= QStyle::State_MouseOver;
        if (qobject_cast<QAbstractItemView *>(w)) {
            QStyleOptionViewItem option;
            option.initFrom(w);
            option.rect = rect;
            option.state = state;
            w->style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &option, &painter, w);
        } else {
            QStyleOptionButton option;
            option.initFrom(w);
            option.rect = rect;
            option.state = state;
            w->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, w);
        }
        painter.end();
        return Look{skinlook::Ground(image, rect.adjusted(2, 2, -2, -2)), image.pixel(rect.left(), rect.center().y())};
    }

private slots:
    void initTestCase()
    {
        m_skin.reset(new skinlook::DefaultSkin);
        QVERIFY(m_skin->Applied());
    }
    void cleanupTestCase() { m_skin.reset(); }

    void tickedBoxes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("check box") << "check box";
        QTest::newRow("table row") << "table";
        QTest::newRow("tree row") << "tree";
        QTest::newRow("list row") << "list";
    }
    void tickedBoxes()
    {
        QFETCH(QString, kind);
        std::unique_ptr<QWidget> w;
        if (kind == QLatin1String("table"))
            w.reset(new QTableWidget(1, 1));
        else if (kind == QLatin1String("tree"))
            w.reset(new QTreeWidget);
        else if (kind == QLatin1String("list"))
            w.reset(new QListWidget);
        else
            w.reset(new QCheckBox(QStringLiteral("Select all")));
        w->ensurePolished();

        const Look ticked = Draw(w.get(), true, true, false);
        const Look unticked = Draw(w.get(), false, true, false);
        QVERIFY2(ticked.ground != unticked.ground, qPrintable(Text(ticked.ground)));

        const Look hovered = Draw(w.get(), true, true, true);
        QVERIFY2(!(hovered == ticked), qPrintable(QStringLiteral("ticked under the pointer as without: %1 in %2")
                                                      .arg(Text(ticked.ground), Text(ticked.border))));

        const Look tickedOff = Draw(w.get(), true, false, false);
        QVERIFY2(tickedOff.ground != ticked.ground && Grey(tickedOff.ground),
                 qPrintable(QStringLiteral("disabled and ticked: %1, enabled: %2")
                                .arg(Text(tickedOff.ground), Text(ticked.ground))));
        const Look untickedOff = Draw(w.get(), false, false, false);
        QVERIFY2(!(untickedOff == unticked), qPrintable(QStringLiteral("disabled as enabled: %1 in %2")
                                                            .arg(Text(unticked.ground), Text(unticked.border))));
    }
};

QTEST_MAIN(TestCheckBoxLook)
#include "tst_checkboxlook.moc"
