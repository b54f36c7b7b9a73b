// Search figures of the filter tree view: a device tree of 10,000 devices in
// 200 groups, 1,000 of them with 16 channel items, shown through
// CMyFilterTreeView. It types "192.168" into the search field one character
// at a time, then clears the field, and prints how long each took until the
// view had laid out and painted again.
//
// Then, for an organisation tree of 20,000 and of 80,000 devices "cam N" in
// 200 groups under one Root, it types "cam 12345" (the match opened and
// scrolled into view), one more character that matches nothing, and clears
// the field, and prints the slowest keystroke of each.
//
//   bench_filtertree [devices] [groups] [devices with channels]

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

void Settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// One keystroke into the field, until the view has laid out and painted again.
double Keystroke(CMyFilterTreeView &view, const QString &typed)
{
    const auto start = Clock::now();
    if (typed.isEmpty())
        view.searchEdit()->clear();
    else
        view.searchEdit()->insert(typed);
    Settle();
    return MsSince(start);
}

// The search in an organisation tree under one Root; false when the match is not in view after typing.
bool SiteSearch(int devices)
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
        if (n == 12345)
            match = device;
    }

    CMyFilterTreeView view;
    view.setModel(&tree.model);
    view.resize(240, 900);
    view.show();
    view.expand(view.filterModel()->mapFromSource(root->index()));
    Settle();

    const QString typed = QStringLiteral("cam 12345");
    double slowest = 0;
    double total = 0;
    for (const QChar ch : typed) {
        const double ms = Keystroke(view, QString(ch));
        slowest = std::max(slowest, ms);
        total += ms;
    }
    const QModelIndex shown = match ? view.filterModel()->mapFromSource(match->index()) : QModelIndex();
    const QRect at = view.visualRect(shown);
    const bool inView = shown.isValid() && at.isValid() && at.top() >= 0 && at.bottom() < view.viewport()->height();
    const double nothing = Keystroke(view, QStringLiteral("x"));
    const double clearing = Keystroke(view, QString());
    std::printf("Root, %d groups, %d devices \"cam N\": typing \"cam 12345\" %.1f ms in all, slowest keystroke "
                "%.1f ms, match %s; a character that matches nothing %.1f ms; clearing %.1f ms\n",
                groups, devices, total, slowest, inView ? "in view" : "NOT in view", nothing, clearing);
    return inView;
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
    if (devices < 1 || groups < 1 || withChannels < 0) {
        std::fprintf(stderr, "usage: bench_filtertree [devices] [groups] [devices with channels]\n");
        return 2;
    }

    // The run folder's skin, when the build has made it (the search button's picture).
    const QString runBin = QCoreApplication::applicationDirPath() + QStringLiteral("/../../run/bin");
    if (QDir(runBin).exists())
        CAppContext::SetProgramFolder(QDir(runBin).absolutePath());

    CTreeNodes tree;
    std::vector<QStandardItem *> groupItems;
    for (int g = 0; g < groups; ++g)
        groupItems.push_back(tree.add(tree.root(), QStringLiteral("Group %1").arg(g),
                                      TreeItemInfo::Group, g));
    int items = groups;
    for (int i = 0; i < devices; ++i) {
        QStandardItem *device =
            tree.add(groupItems[size_t(i % groups)], DeviceName(i), TreeItemInfo::Device, i + 1);
        ++items;
        // Spread the devices with channels over every kind of name.
        if (i < withChannels) {
            for (int c = 0; c < 16; ++c)
                tree.add(device, QStringLiteral("Channel%1").arg(c + 1), TreeItemInfo::Channel, i + 1, c);
            items += 16;
        }
    }

    CMyFilterTreeView view;
    view.setModel(&tree.model);
    view.resize(320, 900);
    view.show();
    Settle();

    const QString typed = QStringLiteral("192.168");
    const auto typing = Clock::now();
    for (const QChar ch : typed) {
        view.searchEdit()->insert(QString(ch));
        Settle();
    }
    const double typingMs = MsSince(typing);
    int shownDevices = 0;
    for (int g = 0; g < view.model()->rowCount(); ++g)
        shownDevices += view.model()->rowCount(view.model()->index(g, 0));

    const auto clearing = Clock::now();
    view.searchEdit()->clear();
    Settle();
    const double clearingMs = MsSince(clearing);
    int allDevices = 0;
    for (int g = 0; g < view.model()->rowCount(); ++g)
        allDevices += view.model()->rowCount(view.model()->index(g, 0));

    std::printf("tree: %d groups, %d devices (%d with 16 channels), %d items\n", groups, devices, withChannels, items);
    std::printf("typing \"192.168\" (7 keys): %.1f ms, %d devices shown\n", typingMs, shownDevices);
    std::printf("clearing the field: %.1f ms, %d devices shown\n", clearingMs, allDevices);
    bool found = true;
    for (int siteDevices : {20000, 80000})
        found = SiteSearch(siteDevices) && found;
    return shownDevices == (devices + 3) / 4 && allDevices == devices && found ? 0 : 1;
}
