// Figures of the live device tree: filling it from a data store of 10,000 devices in 200 nested groups, then
// adding the channel items of 1,000 logged-in 16-channel recorders, each as the device-state notification does.
// Target: each under one second.
//
//   bench_sidetree [devices] [groups] [recorders logged in]

#include "../benchdevicedata.h"
#include "core/appcontext.h"
#include "data/datamanager.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "live/devicetreewidget.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds with their fraction, from a clock that never steps back when the system time is
// changed.
double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the item itself and everything below it, expanded or not: a group holding three childless
// devices gives 4. The recursion goes as deep as the groups are nested.
int CountItems(const QTreeWidgetItem *item)
{
    int n = 1;
    for (int i = 0; i < item->childCount(); ++i)
        n += CountItems(item->child(i));
    return n;
}

// Sums the top-level items with their subtrees; an empty tree gives 0.
int CountItems(const QTreeWidget *tree)
{
    int n = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        n += CountItems(tree->topLevelItem(i));
    return n;
}

// Devices named "Recorder <n>", 16 channels, every tenth a camera.
bool WriteData(const std::string &path, int deviceCount, int groupCount)
{
    return WriteBenchDeviceData(path, deviceCount, groupCount, [](DEVICE_INFO &d, int n) {
        DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, ("Recorder " + std::to_string(n)).c_str());
        d.TotalChannel = 16;
        d.DevType = n % 10 == 0 ? 2 : 1;
    });
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is read when QApplication is constructed, so the default has to be set before
    // that. A platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // atoi gives 0 for text that is not a number, so a mistyped device or group count ends in the
    // usage message, while a mistyped third argument runs with no recorder logged in.
    const int deviceCount = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int groupCount = argc > 2 ? std::atoi(argv[2]) : 200;
    const int loggedIn = argc > 3 ? std::atoi(argv[3]) : 1000;
    if (deviceCount < 1 || groupCount < 1 || loggedIn < 0) {
        std::fprintf(stderr, "usage: bench_sidetree [devices] [groups] [recorders logged in]\n");
        return 2;
    }
    // The run folder's skin, when the build has made it (the tree's icons).
    const QString runBin = QCoreApplication::applicationDirPath() + QStringLiteral("/../../run/bin");
    if (QDir(runBin).exists())
        CAppContext::SetProgramFolder(QDir(runBin).absolutePath());

    // The folder and its data.xml are removed when this object goes out of scope at the end of
    // main.
    QTemporaryDir dir;
    const QString folder = dir.filePath("admin");
    QDir().mkpath(folder);
    if (!WriteData((folder + "/data.xml").toStdString(), deviceCount, groupCount)) {
        std::fprintf(stderr, "cannot write data.xml\n");
        return 1;
    }
    CDataManager *dm = CDataManager::GetInstance();
    // The user and folder are set before the loads, which are to read the data.xml just written.
    dm->m_userName = "admin";
    dm->m_userFolder = folder;
    dm->LoadGroups();
    dm->LoadDevices();

    auto start = Clock::now();
    auto *tree = new CDeviceTreeWidget;
    // Taken before the printf, so that counting the items is not part of the fill time. The widget
    // is never shown here, and no events have been processed yet.
    const double fill = MsSince(start);
    std::printf("fill: %d devices in %d groups, %d items: %.1f ms\n", dm->DeviceCount(), groupCount,
                CountItems(tree->TreeWidget()), fill);

    // Recorders (not the cameras, every tenth device) logged in, as the device controller leaves them.
    std::vector<int> recorders;
    for (int id : dm->GetDeviceIds()) {
        if (int(recorders.size()) >= loggedIn)
            break;
        // The record is given back with Release on both outcomes of the type test; the break above
        // comes before GetDevice, so it leaves nothing held.
        DEVICE_INFO *d = dm->GetDevice(id);
        if (d->DevType != 2)
            recorders.push_back(id);
        d->Release();
    }
    // All the states are set before the clock starts, so the second figure covers the
    // notifications and not the data manager's own update.
    for (int id : recorders)
        dm->SetLoginState(id, 2);
    // One zeroed message serves for all the recorders; only its device parameter changes from call
    // to call.
    MdlMessage notify;
    std::memset(&notify, 0, sizeof notify);
    notify.code = 1;
    notify.kind = MDL_KIND_NOTIFY;
    start = Clock::now();
    for (int id : recorders) {
        notify.param[MDL_PARAM_DEVICE] = id;
        tree->OnDeviceStateNotify(notify);
    }
    // Runs the events the notifications may have posted while the clock is still going, so that
    // deferred work counts too.
    QCoreApplication::processEvents();
    const double channels = MsSince(start);
    std::printf("channel items: %d recorders of 16 channels logged in, %d items: %.1f ms\n", int(recorders.size()),
                CountItems(tree->TreeWidget()), channels);

    // The tree is deleted while the data manager and the two handles still exist; they are
    // released at the end.
    start = Clock::now();
    delete tree;
    std::printf("release (every node record freed, %d left): %.1f ms\n", CDeviceTreeWidget::LiveNodeCount(),
                MsSince(start));
    // The verdict is only printed: the exit code is 0 whether or not the target is met, and the
    // release time plays no part in it.
    std::printf("target: fill and channel items each under 1000 ms: %s\n",
                fill < 1000 && channels < 1000 ? "met" : "NOT met");
    CConfigureHandle::ReleaseInstance();
    CDeviceHandle::ReleaseInstance();
    CDataManager::ReleaseInstance();
    return 0;
}
