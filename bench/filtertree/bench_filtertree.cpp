// Search figures of the filter tree view: a device tree of 10,000 devices in
// 200 groups, 1,000 of them with 16 channel items, shown through
// CMyFilterTreeView. It types "192.168" into the search field one character
// at a time, then clears the field, and prints how long each took until the
// view had laid out and painted again.
//
//   bench_filtertree [devices] [groups] [devices with channels]

#include "appcontext.h"
#include "myfiltertreeview.h"
#include "treenodes.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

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
    return shownDevices == (devices + 3) / 4 && allDevices == devices ? 0 : 1;
}
