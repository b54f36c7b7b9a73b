/*
 * Checks where a list puts the button that makes a new entry, and in which order the list reports
 * an entry made with it. initTestCase has to write the picture, the button size and the entry's
 * text before a list is built, because the expected places and names come from them. SizeFor100
 * then gives each list a viewport of known height, so the tests can state the button's place in
 * pixels as entries come and go.
 */
#include "listmanagebase.h"
#include "mylistitem.h"
#include "pushbutton.h"
#include "widgetfixture.h"

#include <QtTest>

namespace {

// Records what the list holds when itemCreated() comes, as a derived list
// that prepares for its new entry would see it.
class TestList : public CListManageBase
{
public:
    using QAbstractScrollArea::maximumViewportSize;
    int countAtCreated = -2;
    bool newEntryAtCreated = true;
};

} // namespace

class TestListManageBase : public QObject
{
    Q_OBJECT
    CWidgetFixture m_run;

    // A shown list whose maximum viewport is 100 px high.
    static void SizeFor100(TestList *list)
    {
        list->resize(200, 100);
        list->show();
        // The frame takes part of the height, so the loss is measured on the shown list and added.
        // If the viewport gets 98 of the 100 px, the frame is 2 and the second resize asks for
        // 102.
        const int frame = 100 - list->maximumViewportSize().height();
        list->resize(200, 100 + frame);
        QCOMPARE(list->maximumViewportSize().height(), 100);
    }

private slots:
    void initTestCase()
    {
        m_run.Write(QStringLiteral("Resources/icons/IconSetting.Conf"), "[bus_subitem]\nsubItem=subitem.png\n");
        QImage picture(180, 26, QImage::Format_ARGB32);
        picture.fill(Qt::gray);
        QVERIFY(picture.save(m_run.Path(QStringLiteral("Resources/icons/subitem.png"))));
        m_run.Write(QStringLiteral("Resources/buttons/PicSetting.Conf"),
                    "[Bus_addTourItem]\nNormal=add.png\nHover=add.png\nClick=add.png\nDisable=add.png\nsize=40:20\n");
        m_run.Activate("List.new Item=Fresh entry\n");
    }

    void newItemButtonPlace_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("place"); // "top", "under", "bottom"
        QTest::newRow("empty") << 0 << "top";
        QTest::newRow("one entry") << 1 << "under";
        QTest::newRow("full") << 2 << "bottom";
        QTest::newRow("more than fit") << 3 << "bottom";
    }

    void newItemButtonPlace()
    {
        QFETCH(int, entries);
        QFETCH(QString, place);
        TestList list;
        for (int i = 0; i < entries; ++i)
            list.addItem(QStringLiteral("Tour %1").arg(i));
        SizeFor100(&list);
        QCOMPARE(list.capacity(), 2);
        CPushButton *button = list.newItemButton();
        QCOMPARE(button->size(), QSize(40, 20));
        QCOMPARE(button->parentWidget(), &list);
        QCOMPARE(button->x(), 80); // (200 - 40) / 2
        // An empty list has the button at 0. With one entry at y 0 it stands at 0 + 27 = 27. From
        // the capacity of 2 on it no longer follows the last entry but keeps 30 px above the
        // list's lower edge.
        int y = 0;
        if (place == QLatin1String("under"))
            y = list.item(entries - 1)->y() + 27;
        else if (place == QLatin1String("bottom"))
            y = list.height() - 30;
        QCOMPARE(button->y(), y);
        // The x is fixed by the first resize.
        list.resize(300, list.height());
        // Centred again for the new width it would stand at (300 - 40) / 2 = 130.
        QCOMPARE(button->x(), 80);
    }

    void newItemReportsBeforeTheEntryExists()
    {
        TestList list;
        SizeFor100(&list);
        QStringList log;
        connect(&list, &CListManageBase::itemCreated, this, [&] {
            log << QStringLiteral("created with %1").arg(list.count());
        });
        connect(&list, QOverload<CMyListItem *>::of(&CMyCtrlList::currentItemChanged), this,
                [&](CMyListItem *e) { log << "changed(" + (e ? e->ItemText() : QStringLiteral("null")) + ")"; });
        connect(&list, QOverload<int>::of(&CMyCtrlList::currentItemChanged), this,
                [&](int i) { log << QStringLiteral("changed(%1)").arg(i); });
        QTest::mouseClick(list.newItemButton(), Qt::LeftButton);
        // A handler of itemCreated still counts 0 entries, so it cannot look the new one up. The
        // selection is reported afterwards, first by entry and then by index.
        QCOMPARE(log, (QStringList{"created with 0", "changed(Fresh entry)", "changed(0)"}));
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.currentItem(), list.item(0));
        QCOMPARE(list.newItemButton()->y(), 27);
    }

    void buttonFollowsTheEntries()
    {
        TestList list;
        SizeFor100(&list);
        CPushButton *button = list.newItemButton();
        list.createItem(QStringLiteral("A"));
        QCOMPARE(button->y(), 27);
        list.createItem(QStringLiteral("B"));
        list.createItem(QStringLiteral("C"));
        list.createItem(QStringLiteral("D"));
        QCOMPARE(button->y(), list.height() - 30); // never below the bottom gap
        list.removeAt(0);
        QCOMPARE(button->y(), list.height() - 30); // still full
        list.removeAt(0);
        list.removeAt(0);
        // The three removals from four entries leave one, so the button leaves the bottom and
        // follows that entry again.
        QCOMPARE(button->y(), 27); // count 1 < capacity 2
        list.clear();
        QCOMPARE(button->pos(), QPoint(80, 0));
    }
};

QTEST_MAIN(TestListManageBase)
#include "tst_listmanagebase.moc"
