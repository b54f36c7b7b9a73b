#include "myfilterproxymodel.h"
#include "myfiltertreeview.h"
#include "sendmouse.h"
#include "../statewait.h"
#include "treenodes.h"
#include "widgetfixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(QMouseEvent *)

namespace {

// Groups, devices and channels; every item carries its node record under
// role 33, except where a case says otherwise.
//   Group A: "192.168.1.10" (channels "Ch 1", "Ch 2"), "192x168" ("Ch 1"), "Cam 192.168.2.5"
//   Group B: "10.0.0.1" (alarm output "Ch 1"), "Lobby 192.168.7.7" (no record), "Yard" (record value 0)
//   Group C: empty
class TreeFixture : public CTreeNodes
{
public:
    TreeFixture()
    {
        QStandardItem *a = add(root(), QStringLiteral("Group A"), TreeItemInfo::Group);
        QStandardItem *d1 = add(a, QStringLiteral("192.168.1.10"), TreeItemInfo::Device);
        add(d1, QStringLiteral("Ch 1"), TreeItemInfo::Channel);
        add(d1, QStringLiteral("Ch 2"), TreeItemInfo::Channel);
        QStandardItem *d2 = add(a, QStringLiteral("192x168"), TreeItemInfo::Device);
        add(d2, QStringLiteral("Ch 1"), TreeItemInfo::Channel);
        add(a, QStringLiteral("Cam 192.168.2.5"), TreeItemInfo::Device);
        QStandardItem *b = add(root(), QStringLiteral("Group B"), TreeItemInfo::Group);
        QStandardItem *d3 = add(b, QStringLiteral("10.0.0.1"), TreeItemInfo::Device);
        add(d3, QStringLiteral("Ch 1"), TreeItemInfo::AlarmOutput);
        b->appendRow(new QStandardItem(QStringLiteral("Lobby 192.168.7.7")));
        auto *zero = new QStandardItem(QStringLiteral("Yard"));
        zero->setData(qlonglong(0), TreeItemInfoRole);
        b->appendRow(zero);
        add(root(), QStringLiteral("Group C"), TreeItemInfo::Group);
    }
};

// The fixture tree in a view; show() puts it on screen.
struct ShownTree
{
    ShownTree() { view.setModel(&tree.model); }
    bool show()
    {
        view.resize(300, 400);
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }
    TreeFixture tree;
    CMyFilterTreeView view;
};

// Every shown row as "parent/child" paths, depth first.
void Collect(const QAbstractItemModel *model, const QModelIndex &parent, const QString &prefix, QStringList &out)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const QString path = prefix + index.data().toString();
        out << path;
        Collect(model, index, path + QLatin1Char('/'), out);
    }
}

QStringList Shown(const QAbstractItemModel *model)
{
    QStringList out;
    Collect(model, QModelIndex(), QString(), out);
    return out;
}

// The organisation tree of a large site: one Root, 200 groups "Site 1" .. "Site 200" under it, a hundred devices
// "cam 1" .. "cam 20000" in each (in order), each device with one channel.
class SiteTree : public CTreeNodes
{
public:
    enum { Sites = 200, PerSite = 100 };
    SiteTree()
    {
        QStandardItem *top = add(root(), QStringLiteral("Root"), TreeItemInfo::Group);
        for (int site = 1; site <= Sites; ++site) {
            QStandardItem *group = add(top, QStringLiteral("Site %1").arg(site), TreeItemInfo::Group, site);
            for (int i = 1; i <= PerSite; ++i) {
                const int n = (site - 1) * PerSite + i;
                QStandardItem *device = add(group, QStringLiteral("cam %1").arg(n), TreeItemInfo::Device, n);
                add(device, QStringLiteral("Channel1"), TreeItemInfo::Channel, n);
            }
        }
    }
    QStandardItem *Root() { return model.item(0); }
    QStandardItem *Site(int site) { return Root()->child(site - 1); }
    QStandardItem *Cam(int n) { return Site((n - 1) / PerSite + 1)->child((n - 1) % PerSite); }
};

// A small organisation tree as the list-mode models build it: one Root, Sites 1 .. 4 under it, devices "cam 11"
// .. "cam 13" in Site 1, "cam 21" .. in Site 2 and so on, each with one channel. Build() puts it in whole, as
// the models do when they build the tree again.
class SmallSite : public CTreeNodes
{
public:
    SmallSite() { Build(); }
    void Build()
    {
        QStandardItem *top = make(QStringLiteral("Root"), TreeItemInfo::Group);
        for (int site = 1; site <= 4; ++site)
            AddSite(top, site, 3);
        model.appendRow(top);
    }
    // A site with its devices, put in whole.
    QStandardItem *AddSite(QStandardItem *top, int site, int devices)
    {
        QStandardItem *group = make(QStringLiteral("Site %1").arg(site), TreeItemInfo::Group, site);
        for (int i = 1; i <= devices; ++i)
            AddDevice(group, site * 10 + i);
        top->appendRow(group);
        return group;
    }
    QStandardItem *AddDevice(QStandardItem *group, int n)
    {
        QStandardItem *device = add(group, QStringLiteral("cam %1").arg(n), TreeItemInfo::Device, n);
        add(device, QStringLiteral("Channel1"), TreeItemInfo::Channel, n);
        return device;
    }
    QStandardItem *Root() { return model.item(0); }
    QStandardItem *Site(int site) { return Root()->child(site - 1); }
    QStandardItem *Cam(int n) { return Site(n / 10)->child(n % 10 - 1); }
};

// The rows of the source model the view shows open, by name, depth first (a row keeps its state in the view
// while its parent is closed).
void CollectOpen(const CMyFilterTreeView &view, const QModelIndex &sourceParent, QStringList &out)
{
    const QAbstractItemModel *source = view.filterModel()->sourceModel();
    for (int row = 0; row < source->rowCount(sourceParent); ++row) {
        const QModelIndex index = source->index(row, 0, sourceParent);
        if (!source->hasChildren(index))
            continue;
        if (view.isExpanded(view.filterModel()->mapFromSource(index)))
            out << index.data().toString();
        CollectOpen(view, index, out);
    }
}

QStringList Open(const CMyFilterTreeView &view)
{
    QStringList out;
    CollectOpen(view, QModelIndex(), out);
    return out;
}

// Where the row stands in the view's viewport: empty when it is not shown there.
QRect InView(const CMyFilterTreeView &view, const QModelIndex &index)
{
    return view.visualRect(index).intersected(view.viewport()->rect());
}

bool ShownWhole(const CMyFilterTreeView &view, const QModelIndex &index)
{
    const QRect rect = view.visualRect(index);
    return rect.isValid() && rect.top() >= 0 && rect.bottom() < view.viewport()->height() && !InView(view, index).isEmpty();
}

const QStringList kEverything = {
    "Group A", "Group A/192.168.1.10", "Group A/192.168.1.10/Ch 1", "Group A/192.168.1.10/Ch 2",
    "Group A/192x168", "Group A/192x168/Ch 1", "Group A/Cam 192.168.2.5",
    "Group B", "Group B/10.0.0.1", "Group B/10.0.0.1/Ch 1", "Group B/Lobby 192.168.7.7", "Group B/Yard",
    "Group C"};

} // namespace

class TestMyFilterTreeView : public QObject
{
    Q_OBJECT

    enum Change { AddIntoNewGroup, AddIntoClosedGroup, RenameToMatch, RenameAway, Delete, Rebuild, Reset };

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QMouseEvent *>();
        m_fixture.Write(QStringLiteral("Resources/icons/IconSetting.Conf"), "[MainWnd]\nsearch=search.png\n");
        m_fixture.Picture(QStringLiteral("Resources/icons/search.png"), Qt::gray, 20);
        m_fixture.Activate();
        m_sites.reset(new SiteTree);
    }

    void filter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty") << QString() << kEverything;
        QTest::newRow("dots match only dots")
            << "192.168"
            << QStringList{"Group A", "Group A/192.168.1.10", "Group A/192.168.1.10/Ch 1", "Group A/192.168.1.10/Ch 2",
                           "Group A/Cam 192.168.2.5", "Group B", "Group B/Lobby 192.168.7.7", "Group C"};
        QTest::newRow("case ignored")
            << "CAM" << QStringList{"Group A", "Group A/Cam 192.168.2.5", "Group B", "Group C"};
        QTest::newRow("spaces and dots, case ignored")
            << "cAM 192.168.2" << QStringList{"Group A", "Group A/Cam 192.168.2.5", "Group B", "Group C"};
        QTest::newRow("record value 0 is a device")
            << "yard" << QStringList{"Group A", "Group B", "Group B/Yard", "Group C"};
        QTest::newRow("star repeats") << "1*" << kEverything;
        QTest::newRow("character class")
            << "[x]" << QStringList{"Group A", "Group A/192x168", "Group A/192x168/Ch 1", "Group B", "Group C"};
        QTest::newRow("open bracket matches no device") << "[" << QStringList{"Group A", "Group B", "Group C"};
        QTest::newRow("lone star matches no device") << "*" << QStringList{"Group A", "Group B", "Group C"};
        QTest::newRow("channel names are not searched")
            << "Ch 1" << QStringList{"Group A", "Group B", "Group C"};
    }

    void filter()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        ShownTree fixture;
        CMyFilterTreeView &view = fixture.view;
        QCOMPARE(view.model(), static_cast<QAbstractItemModel *>(view.filterModel()));
        QCOMPARE(view.filterModel()->sourceModel(), &fixture.tree.model);
        QTest::keyClicks(view.searchEdit(), typed);
        QCOMPARE(view.searchEdit()->text(), typed);
        QCOMPARE(Shown(view.model()), shown);
    }

    // The user's own open rows, a device among them that the search hides, come back as they were, whatever was
    // opened or closed during the search.
    void clearingRestoresTheTree()
    {
        ShownTree fixture;
        CMyFilterTreeView &view = fixture.view;
        QVERIFY(fixture.show());
        const QModelIndex groupA = view.model()->index(0, 0);
        view.expand(groupA);
        view.expand(view.model()->index(0, 0, groupA)); // 192.168.1.10, hidden by the search below
        const QStringList before = Open(view);
        QCOMPARE(before, QStringList({"Group A", "192.168.1.10"}));
        QTest::keyClicks(view.searchEdit(), QStringLiteral("10.0"));
        QCOMPARE(Shown(view.model()).size(), 5);
        QCOMPARE(Open(view), QStringList({"Group A", "Group B"})); // the top level (Group C is empty)
        view.collapseAll();
        view.expand(view.model()->index(2, 0));
        view.searchEdit()->clear();
        QCOMPARE(Shown(view.model()), kEverything);
        QCOMPARE(Open(view), before);
    }

    // 20,000 devices in 200 groups under Root: a device's name typed shows it, in its group, without a click; the
    // other groups stay listed and closed, as they are for a text that matches nothing; clearing the text gives the
    // tree back as the user had it (his open groups, a device he had opened in a closed group, the scroll).
    void searchShowsTheMatchInAnyGroup()
    {
        CMyFilterTreeView view;
        view.setModel(&m_sites->model);
        view.resize(240, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSortFilterProxyModel *filter = view.filterModel();
        const QModelIndex root = filter->mapFromSource(m_sites->Root()->index());
        view.expand(root);
        view.expand(filter->mapFromSource(m_sites->Site(3)->index()));
        view.expand(filter->mapFromSource(m_sites->Site(150)->index()));
        view.expand(filter->mapFromSource(m_sites->Cam(505)->index())); // in Site 6, closed
        view.collapse(filter->mapFromSource(m_sites->Site(150)->index()));
        view.verticalScrollBar()->setValue(40);
        const QStringList before = Open(view);
        QCOMPARE(before, QStringList({"Root", "Site 3", "cam 505"}));
        const int scrolled = view.verticalScrollBar()->value();
        QVERIFY(scrolled > 0);

        QTest::keyClicks(view.searchEdit(), QStringLiteral("cam 12345"));
        const QModelIndex match = filter->mapFromSource(m_sites->Cam(12345)->index());
        QVERIFY(match.isValid());
        QVERIFY2(ShownWhole(view, match), qPrintable(QStringLiteral("cam 12345 at %1,%2 %3x%4, viewport %5x%6")
                                                         .arg(view.visualRect(match).x())
                                                         .arg(view.visualRect(match).y())
                                                         .arg(view.visualRect(match).width())
                                                         .arg(view.visualRect(match).height())
                                                         .arg(view.viewport()->width())
                                                         .arg(view.viewport()->height())));
        QCOMPARE(filter->rowCount(root), int(SiteTree::Sites));
        QCOMPARE(Open(view), QStringList({"Root", "Site 124"}));

        QTest::keyClick(view.searchEdit(), Qt::Key_X);
        QCOMPARE(view.searchEdit()->text(), QStringLiteral("cam 12345x"));
        QCOMPARE(filter->rowCount(root), int(SiteTree::Sites));
        QCOMPARE(Open(view), QStringList({"Root"}));

        QTest::keyClick(view.searchEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.searchEdit(), Qt::Key_Backspace);
        QVERIFY(view.searchEdit()->text().isEmpty());
        QCOMPARE(Open(view), before);
        QCOMPARE(view.verticalScrollBar()->value(), scrolled);
        QCOMPARE(filter->rowCount(filter->mapFromSource(m_sites->Site(6)->index())), int(SiteTree::PerSite));
    }

    // After the user closed or scrolled the matches away, Enter in the field or the magnifier shows them again.
    void enterAndMagnifierShowTheMatchAgain_data()
    {
        QTest::addColumn<bool>("enter");
        QTest::newRow("Enter") << true;
        QTest::newRow("magnifier") << false;
    }

    void enterAndMagnifierShowTheMatchAgain()
    {
        QFETCH(bool, enter);
        CMyFilterTreeView view;
        view.setModel(&m_sites->model);
        view.resize(240, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::keyClicks(view.searchEdit(), QStringLiteral("cam 1999"));
        const QModelIndex match = view.filterModel()->mapFromSource(m_sites->Cam(1999)->index());
        QVERIFY(ShownWhole(view, match));
        view.collapseAll();
        QVERIFY(InView(view, match).isEmpty());
        if (enter)
            QTest::keyClick(view.searchEdit(), Qt::Key_Return);
        else
            QTest::mouseClick(view.searchButton(), Qt::LeftButton);
        QVERIFY(ShownWhole(view, match));
        QCOMPARE(view.searchEdit()->text(), QStringLiteral("cam 1999"));
    }

    // A text that matches devices in several groups opens every one of them, and no other; the first match is in
    // view.
    void everyGroupWithAMatchOpens()
    {
        CMyFilterTreeView view;
        view.setModel(&m_sites->model);
        view.resize(240, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::keyClicks(view.searchEdit(), QStringLiteral("cam 199"));
        WAIT_COMPARE(Open(view), QStringList({"Root", "Site 2", "Site 20", "Site 199", "Site 200"}));
        QVERIFY(ShownWhole(view, view.filterModel()->mapFromSource(m_sites->Cam(199)->index())));
    }

    // The tree changes while a text is set: the groups that hold a match open (and only those), the changed match
    // is in view; clearing the text gives back the user's tree, also when the model was built again meanwhile.
    void changesDuringASearch_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("shown");
        QTest::newRow("device added into a new group")
            << int(AddIntoNewGroup) << QStringList{"Root", "Site 3", "Site 5"} << "cam 35";
        QTest::newRow("device added into a closed group")
            << int(AddIntoClosedGroup) << QStringList{"Root", "Site 1", "Site 3"} << "cam 39";
        QTest::newRow("device renamed to match")
            << int(RenameToMatch) << QStringList{"Root", "Site 1", "Site 3"} << "cam 36";
        QTest::newRow("device renamed away") << int(RenameAway) << QStringList{"Root", "Site 3"} << "cam 32";
        QTest::newRow("device deleted") << int(Delete) << QStringList{"Root", "Site 3"} << "cam 32";
        QTest::newRow("tree built again") << int(Rebuild) << QStringList{"Root", "Site 3"} << "cam 31";
        QTest::newRow("model reset") << int(Reset) << QStringList{"Root", "Site 3"} << "cam 31";
    }

    void changesDuringASearch()
    {
        QFETCH(int, change);
        QFETCH(QStringList, open);
        QFETCH(QString, shown);
        SmallSite tree;
        CMyFilterTreeView view;
        view.setModel(&tree.model);
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSortFilterProxyModel *filter = view.filterModel();
        view.expand(filter->mapFromSource(tree.Root()->index()));
        view.expand(filter->mapFromSource(tree.Site(2)->index()));
        view.expand(filter->mapFromSource(tree.Cam(21)->index()));
        view.expand(filter->mapFromSource(tree.Site(4)->index()));
        view.collapse(filter->mapFromSource(tree.Site(4)->index()));
        const QStringList before = Open(view);
        QCOMPARE(before, QStringList({"Root", "Site 2", "cam 21"}));

        QTest::keyClicks(view.searchEdit(), QStringLiteral("cam 3"));
        WAIT_COMPARE(Open(view), QStringList({"Root", "Site 3"}));
        switch (Change(change)) {
        case AddIntoNewGroup: // the group first, then the device, as the device models add them
            tree.AddDevice(tree.add(tree.Root(), QStringLiteral("Site 5"), TreeItemInfo::Group, 5), 35);
            break;
        case AddIntoClosedGroup:
            tree.AddDevice(tree.Site(1), 39);
            break;
        case RenameToMatch:
            tree.Cam(11)->setText(QStringLiteral("cam 36"));
            break;
        case RenameAway:
            tree.Cam(31)->setText(QStringLiteral("gate 31"));
            break;
        case Delete:
            tree.Site(3)->removeRow(0);
            break;
        case Rebuild: // as the list-mode models build their tree again
            tree.model.removeRow(0);
            tree.Build();
            break;
        case Reset:
            tree.model.clear();
            tree.Build();
            break;
        }
        WAIT_COMPARE(Open(view), open);
        const QList<QStandardItem *> found = tree.model.findItems(shown, Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        const QModelIndex match = filter->mapFromSource(found.first()->index());
        QVERIFY2(ShownWhole(view, match), qPrintable(shown));

        view.searchEdit()->clear();
        QCOMPARE(Open(view), before);
        QVERIFY(!view.isExpanded(filter->mapFromSource(tree.Site(4)->index())));
    }

    void presses()
    {
        ShownTree fixture;
        CMyFilterTreeView &view = fixture.view;
        QVERIFY(fixture.show());
        view.expand(view.model()->index(0, 0));
        QSignalSpy left(&view, &CMyFilterTreeView::leftClicked);
        QSignalSpy right(&view, &CMyFilterTreeView::rightClicked);
        QWidget *viewport = view.viewport();
        const QPoint below(30, viewport->height() - 5);
        QVERIFY(!view.indexAt(below).isValid());

        // Below the rows with no current index: nothing either way.
        SendMouse(viewport, QEvent::MouseButtonPress, below, Qt::LeftButton, Qt::LeftButton);
        SendMouse(viewport, QEvent::MouseButtonPress, below, Qt::RightButton, Qt::RightButton);
        QCOMPARE(left.count(), 0);
        QCOMPARE(right.count(), 0);

        // A left press on a row reports that row.
        const QModelIndex device = view.model()->index(1, 0, view.model()->index(0, 0));
        SendMouse(viewport, QEvent::MouseButtonPress, view.visualRect(device).center(), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(left.count(), 1);
        QCOMPARE(left.at(0).at(0).value<QModelIndex>(), device);
        QVERIFY(left.at(0).at(1).value<QMouseEvent *>());
        QCOMPARE(view.currentIndex(), device);

        // Below the rows: left gives nothing, right reports the current row.
        SendMouse(viewport, QEvent::MouseButtonPress, below, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(left.count(), 1);
        view.setCurrentIndex(device);
        SendMouse(viewport, QEvent::MouseButtonPress, below, Qt::RightButton, Qt::RightButton);
        QCOMPARE(right.count(), 1);
        QCOMPARE(right.at(0).at(0).value<QModelIndex>(), device);

        // A right press on a row makes it current first.
        const QModelIndex group = view.model()->index(1, 0);
        SendMouse(viewport, QEvent::MouseButtonPress, view.visualRect(group).center(), Qt::RightButton,
                  Qt::RightButton);
        QCOMPARE(right.count(), 2);
        QCOMPARE(right.at(1).at(0).value<QModelIndex>(), group);
        QCOMPARE(left.count(), 1);
    }

    void doubleClick_data()
    {
        QTest::addColumn<bool>("treeDoubleClick");
        QTest::addColumn<bool>("expandedAfter");
        QTest::newRow("tree's own") << true << true;
        QTest::newRow("signal only") << false << false;
    }

    void doubleClick()
    {
        QFETCH(bool, treeDoubleClick);
        QFETCH(bool, expandedAfter);
        ShownTree fixture;
        CMyFilterTreeView &view = fixture.view;
        view.setTreeDoubleClick(treeDoubleClick);
        QVERIFY(fixture.show());
        const QModelIndex group = view.model()->index(1, 0);
        QVERIFY(!view.isExpanded(group));
        QSignalSpy doubled(&view, &QAbstractItemView::doubleClicked);
        const QPoint at = view.visualRect(group).center();
        SendMouse(view.viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        SendMouse(view.viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        SendMouse(view.viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(doubled.count(), 1);
        QCOMPARE(doubled.at(0).at(0).value<QModelIndex>(), group);
        QCOMPARE(view.isExpanded(group), expandedAfter);
    }

    void searchButtonKeepsTheSearch()
    {
        ShownTree fixture;
        CMyFilterTreeView &view = fixture.view;
        QVERIFY(fixture.show());
        QTest::keyClicks(view.searchEdit(), QStringLiteral("cam"));
        const QStringList before = Shown(view.model());
        QSignalSpy left(&view, &CMyFilterTreeView::leftClicked);
        QSignalSpy right(&view, &CMyFilterTreeView::rightClicked);
        QTest::mouseClick(view.searchButton(), Qt::LeftButton);
        QCOMPARE(Shown(view.model()), before);
        QCOMPARE(view.searchEdit()->text(), QStringLiteral("cam"));
        QCOMPARE(left.count() + right.count(), 0);
    }

    void searchBarSitsInTheHeader()
    {
        CMyFilterTreeView view;
        QCOMPARE(view.searchEdit()->parentWidget(), static_cast<QWidget *>(view.header()));
        QCOMPARE(view.searchButton()->parentWidget(), static_cast<QWidget *>(view.header()));
        QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    }

private:
    CWidgetFixture m_fixture;
    std::unique_ptr<SiteTree> m_sites;
};

QTEST_MAIN(TestMyFilterTreeView)
#include "tst_myfiltertreeview.moc"
