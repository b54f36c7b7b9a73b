// Search figures of the filter tree view: a device tree of 10,000 devices in
// 200 groups, 1,000 of them with 16 channel rows, shown through
// CMyFilterTreeView. It types "192.168" into the search field one character
// at a time, then clears the field.
//
// Then, for an organisation tree of 20,000 and of 80,000 devices "cam N" in
// 200 groups under one Root (the first [devices with channels] of them with
// their channel rows too), it types "cam 12345" (the match opened and
// scrolled into view), one more character that matches nothing, and clears
// the field. With the fifth argument 1, every device of those trees is open
// before the search, as the live device tree opens the devices it lists
// channels of.
//
// For each keystroke it measures how long the window's thread was held: the
// keystroke with the two turns of the event loop after it (laid out and
// painted again), the keystroke's own handling and each turn of the event
// loop until the view had nothing left to do (every group that holds a
// match open). It prints the slowest keystroke, the slowest single turn of
// the window's thread and the time until the view had settled.
//
//   bench_filtertree [devices] [groups] [devices with channels] [channel rows] [every device open]

#include "appcontext.h"
#include "myfilterproxymodel.h"
#include "myfiltertreeview.h"
#include "treenodes.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A quarter of the devices are named by a 192.168 address, a quarter by a
// look-alike 192x168 name, the rest by other addresses and names.
QString DeviceName(int i)
{
    switch (i % 4) {
    case 0: return QStringLiteral("192.168.%1.%2").arg(i / 250).arg(i % 250);
    case 1: return QStringLiteral("Gate 192x168-%1").arg(i);
    case 2: return QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250);
    default: return QStringLiteral("Camera %1").arg(i);
    }
}

void AddChannels(CTreeNodes &tree, QStandardItem *device, int id, int rows)
{
    for (int c = 0; c < rows; ++c)
        tree.add(device, QStringLiteral("Channel%1").arg(c + 1), TreeItemInfo::Channel, id, c);
}

// How long the window's thread was held by what one or more keystrokes asked for.
struct Held
{
    double slowestKey = 0;  // a keystroke and the next two turns of the event loop (the view laid out and painted)
    double slowestTurn = 0; // the keystroke's own handling, or any one turn of the event loop after it
    double keys = 0;        // the keystrokes' own time, together
    double settled = 0;     // the first keystroke until the view had nothing left to do, the slowest of them
    void add(const Held &other)
    {
        slowestKey = std::max(slowestKey, other.slowestKey);
        slowestTurn = std::max(slowestTurn, other.slowestTurn);
        keys += other.keys;
        settled = std::max(settled, other.settled);
    }
};

// One keystroke into the field (an empty text clears it), then the event loop until it has nothing left to do:
// three turns in a row that took almost no time.
Held Keystroke(CMyFilterTreeView &view, const QString &typed)
{
    Held held;
    const auto start = Clock::now();
    if (typed.isEmpty())
        view.searchEdit()->clear();
    else
        view.searchEdit()->insert(typed);
    held.slowestTurn = MsSince(start);
    int idle = 0;
    for (int turn = 0; idle < 3 && MsSince(start) < 60000; ++turn) {
        const auto begun = Clock::now();
        QCoreApplication::processEvents();
        const double ms = MsSince(begun);
        held.slowestTurn = std::max(held.slowestTurn, ms);
        if (turn == 1)
            held.slowestKey = held.keys = MsSince(start);
        idle = ms < 0.5 ? idle + 1 : 0;
    }
    held.settled = MsSince(start);
    return held;
}

Held Type(CMyFilterTreeView &view, const QString &typed)
{
    Held all;
    for (const QChar ch : typed)
        all.add(Keystroke(view, QString(ch)));
    return all;
}

void Print(const char *what, const Held &held)
{
    std::printf("  %s: keystroke %.1f ms (slowest), turn %.1f ms (slowest), settled in %.1f ms (slowest)\n", what,
                held.slowestKey, held.slowestTurn, held.settled);
}

// The groups under parent (of the view's model) that hold a shown device, and of them those not open.
void CountGroupsWithMatches(const CMyFilterTreeView &view, const QModelIndex &parent, int *holding, int *closed)
{
    const QAbstractItemModel *model = view.model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (CMyFilterProxyModel::IsSearched(index))
            continue;
        bool holds = false;
        for (int child = 0; child < model->rowCount(index) && !holds; ++child)
            holds = CMyFilterProxyModel::IsSearched(model->index(child, 0, index));
        if (holds) {
            ++*holding;
            if (!view.isExpanded(index))
                ++*closed;
        }
        CountGroupsWithMatches(view, index, holding, closed);
    }
}

bool EveryGroupWithAMatchOpen(const CMyFilterTreeView &view, int *holding)
{
    int closed = 0;
    *holding = 0;
    CountGroupsWithMatches(view, QModelIndex(), holding, &closed);
    return closed == 0;
}

// The search in an organisation tree under one Root; false when the match is not in view after typing, or a
// group holding a match stays closed.
bool SiteSearch(int devices, int withChannels, int channelRows, bool openDevices)
{
    const int groups = 200;
    CTreeNodes tree;
    QStandardItem *root = tree.add(tree.root(), QStringLiteral("Root"), TreeItemInfo::Group);
    std::vector<QStandardItem *> groupItems;
    for (int g = 0; g < groups; ++g)
        groupItems.push_back(tree.add(root, QStringLiteral("Site %1").arg(g + 1), TreeItemInfo::Group, g + 1));
    const int perGroup = (devices + groups - 1) / groups;
    QStandardItem *match = nullptr;
    for (int n = 1; n <= devices; ++n) {
        QStandardItem *device = tree.add(groupItems[size_t((n - 1) / perGroup)], QStringLiteral("cam %1").arg(n),
                                         TreeItemInfo::Device, n);
        if (n <= withChannels)
            AddChannels(tree, device, n, channelRows);
        if (n == 12345)
            match = device;
    }

    CMyFilterTreeView view;
    view.setModel(&tree.model);
    view.resize(240, 900);
    view.show();
    view.expand(view.filterModel()->mapFromSource(root->index()));
    // The live device tree opens every device whose channels it lists.
    if (openDevices)
        for (QStandardItem *group : groupItems)
            for (int row = 0; row < group->rowCount(); ++row)
                view.expand(view.filterModel()->mapFromSource(group->child(row)->index()));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    const Held typing = Type(view, QStringLiteral("cam 12345"));
    const QModelIndex shown = match ? view.filterModel()->mapFromSource(match->index()) : QModelIndex();
    const QRect at = view.visualRect(shown);
    const bool inView = shown.isValid() && at.isValid() && at.top() >= 0 && at.bottom() < view.viewport()->height();
    int holding = 0;
    const bool open = EveryGroupWithAMatchOpen(view, &holding);
    const Held nothing = Keystroke(view, QStringLiteral("x"));
    const Held clearing = Keystroke(view, QString());
    std::printf("Root, %d groups, %d devices \"cam N\" (%d with %d channel rows%s): match %s, %d of %d groups with "
                "matches open\n",
                groups, devices, std::min(devices, withChannels), channelRows, openDevices ? ", every device open" : "",
                inView ? "in view" : "NOT in view", open ? holding : 0, holding);
    Print("typing \"cam 12345\"", typing);
    Print("a character that matches nothing", nothing);
    Print("clearing", clearing);
    return inView && open;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int devices = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int groups = argc > 2 ? std::atoi(argv[2]) : 200;
    const int withChannels = argc > 3 ? std::atoi(argv[3]) : 1000;
    const int channelRows = argc > 4 ? std::atoi(argv[4]) : 16;
    const bool openDevices = argc > 5 && std::atoi(argv[5]) != 0;
    if (devices < 1 || groups < 1 || withChannels < 0 || channelRows < 0) {
        std::fprintf(stderr, "usage: bench_filtertree [devices] [groups] [devices with channels] [channel rows] "
                             "[1: every device open in the organisation trees]\n");
        return 2;
    }

    // The run folder's skin, when the build has made it (the search button's picture).
    const QString runBin = QCoreApplication::applicationDirPath() + QStringLiteral("/../../run/bin");
    if (QDir(runBin).exists())
        CAppContext::SetProgramFolder(QDir(runBin).absolutePath());

    CTreeNodes tree;
    std::vector<QStandardItem *> groupItems;
    for (int g = 0; g < groups; ++g)
        groupItems.push_back(tree.add(tree.root(), QStringLiteral("Group %1").arg(g), TreeItemInfo::Group, g));
    int items = groups;
    for (int i = 0; i < devices; ++i) {
        QStandardItem *device = tree.add(groupItems[size_t(i % groups)], DeviceName(i), TreeItemInfo::Device, i + 1);
        ++items;
        // Spread the devices with channels over every kind of name.
        if (i < withChannels) {
            AddChannels(tree, device, i + 1, channelRows);
            items += channelRows;
        }
    }

    CMyFilterTreeView view;
    view.setModel(&tree.model);
    view.resize(320, 900);
    view.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    const Held typing = Type(view, QStringLiteral("192.168"));
    int shownDevices = 0;
    for (int g = 0; g < view.model()->rowCount(); ++g)
        shownDevices += view.model()->rowCount(view.model()->index(g, 0));
    int holding = 0;
    const bool open = EveryGroupWithAMatchOpen(view, &holding);

    const Held clearing = Keystroke(view, QString());
    int allDevices = 0;
    for (int g = 0; g < view.model()->rowCount(); ++g)
        allDevices += view.model()->rowCount(view.model()->index(g, 0));

    std::printf("tree: %d groups, %d devices (%d with %d channel rows), %d items\n", groups, devices,
                std::min(devices, withChannels), channelRows, items);
    std::printf("typing \"192.168\" (7 keys): %.1f ms for the keystrokes, %d devices shown, %d of %d groups with "
                "matches open\n",
                typing.keys, shownDevices, open ? holding : 0, holding);
    Print("typing \"192.168\"", typing);
    std::printf("clearing the field: %.1f ms, %d devices shown\n", clearing.keys, allDevices);
    Print("clearing", clearing);
    bool found = true;
    for (int siteDevices : {20000, 80000})
        found = SiteSearch(siteDevices, withChannels, channelRows, openDevices) && found;
    return shownDevices == (devices + 3) / 4 && allDevices == devices && open && found ? 0 : 1;
}
