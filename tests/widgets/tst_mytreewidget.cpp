/*
 * Checks the drag payload, right-click signal and drag and drop answers of QMyTreeWidget. The drag
 * tests show real windows and send mouse events to the viewport; dragItem queues the later moves
 * and the release on timers, because the drag blocks in its own event loop. SpyTree notes whether
 * enter and drop events arrived and were accepted, and the tests compare the item texts before and
 * after to show that a drag leaves the trees as they were.
 */
#include "mymimedata.h"
#include "mytreewidget.h"
#include "sendmouse.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QtTest>

// Lets a QVariant carry the item pointer, which rightPress needs to read the signal argument back
// from the spy.
Q_DECLARE_METATYPE(QTreeWidgetItem *)

namespace {

// Records how the tree answered the drag events that reached it.
class SpyTree : public QMyTreeWidget
{
public:
    int enters = 0;
    bool enterAccepted = false;
    int drops = 0;
    bool dropAccepted = false;
    // Starts as IgnoreAction, so that MoveAction can only come from a drop that was delivered.
    Qt::DropAction dropAction = Qt::IgnoreAction;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // The base class must run first: the accepted flag read below is then the tree's answer
        // and not the state in which the event arrived.
        QMyTreeWidget::dragEnterEvent(event);
        ++enters;
        enterAccepted = event->isAccepted();
    }
    void dropEvent(QDropEvent *event) override
    {
        QMyTreeWidget::dropEvent(event);
        ++drops;
        dropAccepted = event->isAccepted();
        dropAction = event->dropAction();
    }
};

QStringList Texts(const QTreeWidget &tree)
{
    QStringList out;
    // Walks the tree depth first, so a tree filled with "A" gives "A group", "A device", "A
    // plain". The iterator takes a non-const tree, hence the cast; the items are only read.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(&tree)); *it; ++it)
        out << (*it)->text(0);
    return out;
}

} // namespace

class TestMyTreeWidget : public QObject
{
    Q_OBJECT

private:
    static void fill(QTreeWidget &tree, const QString &prefix)
    {
        auto *group = new QTreeWidgetItem(&tree, QStringList(prefix + QStringLiteral(" group")));
        auto *device = new QTreeWidgetItem(group, QStringList(prefix + QStringLiteral(" device")));
        // WhatsThisRole has the value 5 in Qt, the role that the payload rows name.
        device->setData(0, Qt::WhatsThisRole, 4242);
        new QTreeWidgetItem(&tree, QStringList(prefix + QStringLiteral(" plain")));
        // The device row must be expanded, or visualItemRect would return an empty rectangle and
        // the presses aimed at its centre would miss it.
        tree.expandAll();
    }

    // A filled tree shown as a window of its own at that place.
    static bool show(QTreeWidget &tree, const QString &prefix, const QRect &geometry)
    {
        fill(tree, prefix);
        tree.setGeometry(geometry);
        tree.show();
        // False if the window is not exposed before the timeout; the callers wrap the call in
        // QVERIFY, since the mouse steps need a window on screen.
        return QTest::qWaitForWindowExposed(&tree);
    }

    // Presses on the item, moves far enough to start a drag, and lets the
    // running drag move to `to` on the target and drop there.
    static void dragItem(QMyTreeWidget &source, QTreeWidgetItem *item, QWidget *target, const QPoint &to)
    {
        QWidget *viewport = source.viewport();
        const QPoint from = source.visualItemRect(item).center();
        // The press makes the item current, which the drag depends on:
        // dragWithoutCurrentItemStartsNothing shows that no drag begins without one.
        SendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(source.currentItem(), item);
        // The drag runs its own loop; these steps run inside it.
        QTimer::singleShot(0, target, [target, to] {
            SendMouse(target, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            // The nested timer leaves the second move and the release to a later pass of the
            // drag's loop, after the first move has been sent. The release ends the drag at the
            // point of the last move.
            QTimer::singleShot(0, target, [target, to] {
                SendMouse(target, QEvent::MouseMove, to + QPoint(2, 0), Qt::NoButton, Qt::LeftButton);
                SendMouse(target, QEvent::MouseButtonRelease, to + QPoint(2, 0), Qt::LeftButton, Qt::NoButton);
            });
        });
        // Goes 5 pixels beyond the drag threshold: with a distance of 10 the pointer ends 15
        // pixels to the right of the press.
        const QPoint far = from + QPoint(QApplication::startDragDistance() + 5, 0);
        // The timers have to be queued before this move, because it starts the drag and control
        // comes back only once the drag has ended.
        SendMouse(viewport, QEvent::MouseMove, far, Qt::NoButton, Qt::LeftButton);
    }

private slots:
    void payload_data()
    {
        QTest::addColumn<bool>("withValue");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("role-5 value") << true << qint64(4242);
        QTest::newRow("no value") << false << qint64(0);
    }

    void payload()
    {
        QFETCH(bool, withValue);
        QFETCH(qint64, expected);
        QTreeWidgetItem item(QStringList(QStringLiteral("x")));
        if (withValue)
            item.setData(0, Qt::WhatsThisRole, 4242);
        // The caller owns the returned payload, so the test holds it in a unique_ptr.
        std::unique_ptr<MyMimeData> data(QMyTreeWidget::CreateDragPayload(&item));
        QVERIFY(data);
        QVERIFY(data->hasFormat(QStringLiteral("mydata")));
        QCOMPARE(data->DragKind(), MyMimeData::TreeEntry);
        // Starts at -1, so that the 0 expected for an item without a value proves that DragItem
        // wrote it.
        qint64 value = -1;
        QVERIFY(data->DragItem(MyMimeData::TreeEntry, &value));
        QCOMPARE(value, expected);
        // Asking for a kind other than the one stored must fail, although the payload does hold a
        // value.
        QVERIFY(!data->DragItem(MyMimeData::MapPicture, &value));
        QCOMPARE(data->text(), QStringLiteral("sssss"));
        // A null item yields a null payload instead of an empty one.
        QVERIFY(!QMyTreeWidget::CreateDragPayload(nullptr));
    }

    void rightPress()
    {
        // QSignalSpy stores arguments as QVariants and needs the pointer type registered at run
        // time to record it.
        qRegisterMetaType<QTreeWidgetItem *>();
        QMyTreeWidget tree;
        fill(tree, QStringLiteral("A"));
        tree.resize(200, 300);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        tree.setCurrentItem(nullptr); // focus made the first item current
        QSignalSpy rclick(&tree, &QMyTreeWidget::RclickDeviceTree);

        // Below the rows with no current item: nothing.
        const QPoint empty(20, 280);
        SendMouse(tree.viewport(), QEvent::MouseButtonPress, empty, Qt::RightButton, Qt::RightButton);
        QVERIFY(!tree.currentItem());
        QCOMPARE(rclick.count(), 0);

        // On an item: it becomes current and is reported with column 0.
        QTreeWidgetItem *device = tree.topLevelItem(0)->child(0);
        SendMouse(tree.viewport(), QEvent::MouseButtonPress, tree.visualItemRect(device).center(), Qt::RightButton,
                  Qt::RightButton);
        QCOMPARE(rclick.count(), 1);
        QCOMPARE(rclick.at(0).at(0).value<QTreeWidgetItem *>(), device);
        QCOMPARE(rclick.at(0).at(1).toInt(), 0);

        // Left and right held together, and a left press: nothing more.
        SendMouse(tree.viewport(), QEvent::MouseButtonPress, tree.visualItemRect(device).center(), Qt::RightButton,
                  Qt::RightButton | Qt::LeftButton);
        SendMouse(tree.viewport(), QEvent::MouseButtonPress, tree.visualItemRect(device).center(), Qt::LeftButton,
                  Qt::LeftButton);
        QCOMPARE(rclick.count(), 1);
    }

    void dragOntoTheSameTreeIsRefused()
    {
        SpyTree tree;
        QVERIFY(show(tree, QStringLiteral("A"), QRect(10, 10, 200, 300)));
        const QStringList before = Texts(tree);

        QTreeWidgetItem *device = tree.topLevelItem(0)->child(0);
        dragItem(tree, device, tree.viewport(), QPoint(40, 250));
        QVERIFY(tree.enters >= 1);
        // The enter event reaches the tree but is refused, so the release over it delivers no
        // drop.
        QVERIFY(!tree.enterAccepted);
        QCOMPARE(tree.drops, 0);
        QCOMPARE(Texts(tree), before);
    }

    void dragOntoAnotherTreeIsAMoveThatChangesNothing()
    {
        SpyTree source;
        SpyTree target;
        // The windows sit side by side, from x 10 to 210 and from 300 to 500, so neither covers
        // the point where the other is hit.
        QVERIFY(show(source, QStringLiteral("A"), QRect(10, 10, 200, 300)));
        QVERIFY(show(target, QStringLiteral("B"), QRect(300, 10, 200, 300)));
        const QStringList sourceBefore = Texts(source);
        const QStringList targetBefore = Texts(target);

        dragItem(source, source.topLevelItem(0)->child(0), target.viewport(), QPoint(40, 250));
        QVERIFY(target.enters >= 1);
        QVERIFY(target.enterAccepted);
        QCOMPARE(target.drops, 1);
        QVERIFY(target.dropAccepted);
        // The drop is reported as a move, yet the source keeps its item and the target gains none,
        // as the two text lists show.
        QCOMPARE(target.dropAction, Qt::MoveAction);
        QCOMPARE(source.drops, 0);
        QCOMPARE(Texts(source), sourceBefore);
        QCOMPARE(Texts(target), targetBefore);
    }

    void dragWithoutCurrentItemStartsNothing()
    {
        SpyTree tree;
        QVERIFY(show(tree, QStringLiteral("A"), QRect(10, 10, 200, 300)));
        // Showing the tree can make its first item current, and that item would be enough for a
        // drag to start.
        tree.setCurrentItem(nullptr);
        // A press below the rows leaves no current item; the move then starts no drag
        // (a drag would block here waiting for a release).
        SendMouse(tree.viewport(), QEvent::MouseButtonPress, QPoint(40, 280), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(!tree.currentItem());
        // The move covers 40 pixels, well over Qt's default drag distance of 10, so it is the lack
        // of a current item that prevents the drag.
        SendMouse(tree.viewport(), QEvent::MouseMove, QPoint(80, 280), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(tree.enters, 0);
    }
};

QTEST_MAIN(TestMyTreeWidget)
#include "tst_mytreewidget.moc"
