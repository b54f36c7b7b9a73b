/*
 * Drives a list of entries with calls and synthetic mouse events and compares the signals it
 * sends, in order, with an expected log. NewList builds a list of A, B and C and connects its
 * signals to m_log, which the tests share, so init empties it before each run and a test empties
 * it again after its own preparation. The selection test reads its steps from small text commands,
 * while the close box test sends single mouse events to part the press from the release. The
 * remaining tests cover taking entries out alive, the data an entry carries and a button that
 * shows and hides a page.
 */
#include "myctrllist.h"
#include "mylistitem.h"
#include "widgetfixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QtTest>

namespace {

// Sends one event straight to the widget, so a test can press at one point and release at another.
// Only a press has its button in the held state. A release has none, and a move carries no button
// at all, so it is plain hovering even between a press and a release.
void SendMouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, QPoint pos)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The box is measured from the right edge, so the point depends on the width the layout gave the
// entry: at 200 px it is (185, 13). 13 is half of the entry height of 26.
QPoint CloseBoxCentre(QWidget *entry)
{
    return QPoint(entry->width() - 15, 13);
}

} // namespace

class TestMyCtrlList : public QObject
{
    Q_OBJECT
    CWidgetFixture m_run;
    QStringList m_log;

    static QString Name(CMyListItem *entry) { return entry ? entry->ItemText() : QStringLiteral("null"); }

    // A list of entries A, B and C, shown, with every signal logged in order.
    CMyCtrlList *NewList()
    {
        // The caller owns the list; the tests put it in a QScopedPointer.
        CMyCtrlList *list = new CMyCtrlList;
        for (const char *name : {"A", "B", "C"})
            list->addItem(QString::fromLatin1(name));
        list->resize(240, 300);
        list->show();
        QCoreApplication::processEvents(); // lays the entries out
        // The signals are connected only after the entries are in and laid out, so building the
        // list leaves nothing in the log.
        connect(list, QOverload<CMyListItem *>::of(&CMyCtrlList::itemClicked), this,
                [this](CMyListItem *e) { m_log << "itemClicked(" + Name(e) + ")"; });
        connect(list, QOverload<int>::of(&CMyCtrlList::itemClicked), this,
                [this](int i) { m_log << QStringLiteral("itemClicked(%1)").arg(i); });
        connect(list, QOverload<CMyListItem *>::of(&CMyCtrlList::currentItemChanged), this,
                [this](CMyListItem *e) { m_log << "changed(" + Name(e) + ")"; });
        connect(list, QOverload<int>::of(&CMyCtrlList::currentItemChanged), this,
                [this](int i) { m_log << QStringLiteral("changed(%1)").arg(i); });
        connect(list, &CMyCtrlList::itemRemoved, this, [this](int i) { m_log << QStringLiteral("removed(%1)").arg(i); });
        connect(list, &CMyCtrlList::currentItemRemoved, this,
                [this](int i) { m_log << QStringLiteral("currentRemoved(%1)").arg(i); });
        return list;
    }

    // Gives the first entry with that text, or null when there is none. Looking up by name keeps
    // the steps valid after a removal has shifted the indexes.
    static CMyListItem *Find(CMyCtrlList *list, const QString &name)
    {
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->ItemText() == name)
                return list->item(i);
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        m_run.Write(QStringLiteral("Resources/icons/IconSetting.Conf"), "[bus_subitem]\nsubItem=subitem.png\n");
        QImage picture(200, 26, QImage::Format_ARGB32);
        picture.fill(QColor(40, 90, 160));
        QVERIFY(picture.save(m_run.Path(QStringLiteral("Resources/icons/subitem.png"))));
        m_run.Activate();
    }

    // Qt Test calls this before each data row too, so no row sees the log of the one before.
    void init() { m_log.clear(); }

    void selection_data()
    {
        QTest::addColumn<int>("current"); // made current before the steps, -1: none
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("index");
        // A click that changes the selection reports the click before the change, and each of them
        // by entry first and by index second.
        const QStringList clickB{"itemClicked(B)", "itemClicked(1)", "changed(B)", "changed(1)"};
        QTest::newRow("click the current entry") << 0 << QStringList{"click A"} << QStringList{} << 0;
        QTest::newRow("click another") << 0 << QStringList{"click B"} << clickB << 1;
        QTest::newRow("first click") << -1 << QStringList{"click B"} << clickB << 1;
        // C moves up into index 1 and becomes current, so the index stays 1 while the entry
        // changes. currentItemRemoved comes before itemRemoved, and the new selection after both.
        QTest::newRow("remove the current entry")
            << 1 << QStringList{"remove B"} << QStringList{"currentRemoved(1)", "removed(1)", "changed(C)", "changed(1)"}
            << 1;
        // Removing B leaves A and C with C current at 1. Removing C leaves nothing at 1, so A at 0
        // is chosen. Removing A leaves no entry, which is reported as null and -1.
        QTest::newRow("remove the current entries down to none")
            << 1 << QStringList{"remove B", "remove C", "remove A"}
            << QStringList{"currentRemoved(1)", "removed(1)", "changed(C)", "changed(1)",
                           "currentRemoved(1)", "removed(1)", "changed(A)", "changed(0)",
                           "currentRemoved(0)", "removed(0)", "changed(null)", "changed(-1)"}
            << -1;
        // The selection goes to the entry that takes the removed place, even though the current
        // entry A is still there. currentItemRemoved is not sent, since B was not current.
        QTest::newRow("remove another entry") << 0 << QStringList{"remove B"}
                                              << QStringList{"removed(1)", "changed(C)", "changed(1)"} << 1;
        // Nothing follows C at index 2, so the selection falls back to the new last entry, B at 1.
        QTest::newRow("remove the last entry") << 0 << QStringList{"removeAt 2"}
                                               << QStringList{"removed(2)", "changed(B)", "changed(1)"} << 1;
        QTest::newRow("remove outside the list") << 0 << QStringList{"removeAt 3", "removeAt -1"} << QStringList{} << 0;
        // setCurrentIndex brings an index outside the range to the nearest end, -5 to 0 and 3 to
        // 2, whereas removeAt ignores such an index.
        QTest::newRow("index below the range") << -1 << QStringList{"index -5"} << QStringList{"changed(A)", "changed(0)"}
                                               << 0;
        QTest::newRow("index above the range") << -1 << QStringList{"index 3"} << QStringList{"changed(C)", "changed(2)"}
                                               << 2;
        // Setting the same index reports again, unlike a click on the current entry, which is
        // silent.
        QTest::newRow("same index again") << 1 << QStringList{"index 1"} << QStringList{"changed(B)", "changed(1)"} << 1;
        QTest::newRow("clear") << 1 << QStringList{"clear"} << QStringList{} << -1;
        QTest::newRow("select with notice") << 0 << QStringList{"select C"} << QStringList{"changed(C)", "changed(2)"}
                                            << 2;
        QTest::newRow("select quietly") << 0 << QStringList{"quiet C"} << QStringList{} << 2;
        // D gets index 0, which was also the current index before the list was emptied. If the
        // list kept that old index, the click would pass for one on the current entry and report
        // nothing. The mark step drops the log of the three removals.
        QTest::newRow("first click after the list was emptied")
            << 0 << QStringList{"removeAt 0", "removeAt 0", "removeAt 0", "mark", "add D", "click D"}
            << QStringList{"itemClicked(D)", "itemClicked(0)", "changed(D)", "changed(0)"} << 0;
        QTest::newRow("first click after clear")
            << 0 << QStringList{"clear", "add D", "click D"}
            << QStringList{"itemClicked(D)", "itemClicked(0)", "changed(D)", "changed(0)"} << 0;
    }

    void selection()
    {
        QFETCH(int, current);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, log);
        QFETCH(int, index);
        QScopedPointer<CMyCtrlList> list(NewList());
        if (current >= 0)
            list->setCurrentIndex(current);
        m_log.clear();
        for (const QString &step : steps) {
            // The verb ends at the first space and the rest is its argument, so "removeAt -1"
            // gives "removeAt" and "-1". A step without a space has an empty argument.
            const QString verb = step.section(QLatin1Char(' '), 0, 0);
            const QString arg = step.section(QLatin1Char(' '), 1);
            if (verb == QLatin1String("click")) {
                CMyListItem *entry = Find(list.data(), arg);
                QVERIFY(entry);
                // 20 px from the left keeps the click clear of the close box at the right end.
                QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(20, entry->height() / 2));
            } else if (verb == QLatin1String("remove")) {
                list->removeItem(Find(list.data(), arg));
            } else if (verb == QLatin1String("removeAt")) {
                list->removeAt(arg.toInt());
            } else if (verb == QLatin1String("index")) {
                list->setCurrentIndex(arg.toInt());
            } else if (verb == QLatin1String("clear")) {
                list->clear();
            } else if (verb == QLatin1String("add")) {
                list->addItem(arg);
                // The new entry has to be laid out before a later step can click it.
                QCoreApplication::processEvents();
            } else if (verb == QLatin1String("select") || verb == QLatin1String("quiet")) {
                list->setCurrentItem(Find(list.data(), arg), verb == QLatin1String("select"));
            } else if (verb == QLatin1String("mark")) {
                m_log.clear();
            }
        }
        QCOMPARE(m_log, log);
        QCOMPARE(list->currentIndex(), index);
        // The current entry alone is checked and bold. With an expected index of -1 no entry may
        // be either.
        for (int i = 0; i < list->count(); ++i) {
            QCOMPARE(list->item(i)->isChecked(), i == index);
            QCOMPARE(list->item(i)->font().bold(), i == index);
        }
    }

    void closeBox_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("pressInBox");
        QTest::addColumn<bool>("releaseInBox");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<bool>("checked");
        // An entry is removed when press and release both fall in the box, with either button. A
        // left press outside the box selects the entry wherever it is released, and one that
        // starts in the box and leaves it does nothing. The checked column is compared only where
        // the entry stays.
        QTest::newRow("left click in the box") << int(Qt::LeftButton) << true << true << true << false;
        QTest::newRow("right click in the box") << int(Qt::RightButton) << true << true << true << false;
        QTest::newRow("press in, release outside") << int(Qt::LeftButton) << true << false << false << false;
        QTest::newRow("press outside, release in") << int(Qt::LeftButton) << false << true << false << true;
        QTest::newRow("left click on the entry") << int(Qt::LeftButton) << false << false << false << true;
        QTest::newRow("right click on the entry") << int(Qt::RightButton) << false << false << false << false;
    }

    void closeBox()
    {
        QFETCH(int, button);
        QFETCH(bool, pressInBox);
        QFETCH(bool, releaseInBox);
        QFETCH(bool, removed);
        QFETCH(bool, checked);
        QScopedPointer<CMyCtrlList> list(NewList());
        // The QPointer turns null when the entry is destroyed, which lets the test tell an entry
        // that was dropped from the list from one that is deleted.
        QPointer<CMyListItem> b = list->item(1);
        const QPoint box = CloseBoxCentre(b);
        const QPoint body(20, b->height() / 2);
        const QPoint press = pressInBox ? box : body;
        const QPoint release = releaseInBox ? box : body;
        const Qt::MouseButton mb = Qt::MouseButton(button);
        SendMouse(b, QEvent::MouseMove, Qt::NoButton, press);
        SendMouse(b, QEvent::MouseButtonPress, mb, press);
        SendMouse(b, QEvent::MouseMove, Qt::NoButton, release);
        SendMouse(b, QEvent::MouseButtonRelease, mb, release);
        QCOMPARE(list->count(), removed ? 2 : 3);
        QCOMPARE(list->indexOf(b), removed ? -1 : 1);
        QVERIFY(b); // never deleted inside its own handler
        if (removed) {
            QVERIFY(!b->isVisible());
            // The deletion is only posted, because the entry is still handling its release when
            // the list drops it. No event loop runs here, so the posted deletion has to be carried
            // out by hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(b.isNull());
        } else {
            QCOMPARE(b->isChecked(), checked);
            QCOMPARE(list->currentIndex(), checked ? 1 : -1);
        }
    }

    void takeLeavesEntriesAlive()
    {
        QScopedPointer<CMyCtrlList> list(NewList());
        list->setCurrentIndex(1);
        m_log.clear();
        CMyListItem *b = list->item(1);
        // As with a container's erase, the result points to the entry after the one taken, here C,
        // now at index 1.
        auto next = list->takeItem(list->items().begin() + 1);
        QCOMPARE(*next, list->item(1));
        QCOMPARE(Name(*next), QStringLiteral("C"));
        // Taking the current entry moves the selection as a removal does, but itemRemoved is not
        // sent.
        QCOMPARE(m_log, (QStringList{"currentRemoved(1)", "changed(C)", "changed(1)"}));
        // A taken entry has no parent left to delete it, so it belongs to the caller.
        QCOMPARE(b->parentWidget(), nullptr);
        delete b;
        m_log.clear();
        QScopedPointer<CMyListItem> a(list->takeAt(0));
        QCOMPARE(Name(a.data()), QStringLiteral("A"));
        // A stood before the current C, and taking it reports nothing, whereas removeAt also
        // reports a selection when another entry is current.
        QVERIFY(m_log.isEmpty());
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->takeAt(5), nullptr);
    }

    void entryData()
    {
        CMyListItem entry(QStringLiteral("Tour 1"), nullptr);
        QCOMPARE(entry.m_userData, qint64(0));
        QCOMPARE(entry.maximumWidth(), 200);
        QCOMPARE(entry.height(), 26);
        QVERIFY(!entry.data(7).isValid());
        entry.setData(7, QStringLiteral("first"));
        // A second value under the same role replaces the first.
        entry.setData(7, 42);
        QCOMPARE(entry.data(7), QVariant(42));
        // The number needs more than 32 bits, so a narrower field would cut it.
        entry.m_userData = Q_INT64_C(0x123456789);
        QCOMPARE(entry.m_userData, Q_INT64_C(0x123456789));
        entry.SetItemText(QStringLiteral("Tour 2"));
        QCOMPARE(entry.ItemText(), QStringLiteral("Tour 2"));
        // The caption is kept apart from text(), so code that needs it has to ask ItemText().
        QVERIFY(entry.text().isEmpty());
    }

    void toolButtonPage()
    {
        QWidget page;
        page.show();
        CMyToolButton button(QStringLiteral("Users"), nullptr);
        QCOMPARE(button.height(), 30);
        QSignalSpy pressed(&button, &CMyToolButton::pressed);
        QSignalSpy clicked(&button, &CMyToolButton::clicked);
        button.setWidget(&page);
        // The button is not checked yet, so handing it the visible page hides that page at once.
        QVERIFY(page.isHidden());
        button.setChecked(true);
        QVERIFY(page.isVisible());
        QVERIFY(button.font().bold());
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0).at(0).value<QWidget *>(), &button);
        // A mouse click is reported through pressed, with the button as its argument, and leaves
        // the checked state to whoever handles it.
        QCOMPARE(clicked.count(), 0); // the plain button never toggles by the mouse
        QVERIFY(button.isChecked());
        button.setChecked(false);
        QVERIFY(page.isHidden());
        QVERIFY(!button.font().bold());
    }
};

QTEST_MAIN(TestMyCtrlList)
#include "tst_myctrllist.moc"
