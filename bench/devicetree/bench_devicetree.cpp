// Device tree figures: the shared device list built over a data manager of
// 10,000 devices with 4 channels each in 200 groups, then one device added,
// updated and deleted through the list's slots.
//
//   bench_devicetree [devices] [groups]

#include "../benchdevicedata.h"
#include "data/datamanager.h"
#include "data/mydevicelistmodel.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the item itself and everything below it, so a leaf gives 1 and the total printed for the
// model includes its root item.
int CountItems(const QStandardItem *item)
{
    int n = 1;
    for (int row = 0; row < item->rowCount(); ++row)
        n += CountItems(item->child(row));
    return n;
}

// Devices named "Camera <n>", 4 channels, every tenth an NVR.
bool WriteData(const std::string &path, int deviceCount, int groupCount)
{
    return WriteBenchDeviceData(path, deviceCount, groupCount, [](DEVICE_INFO &d, int n) {
        DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, ("Camera " + std::to_string(n)).c_str());
        d.TotalChannel = 4;
        d.DevType = n % 10 == 0 ? 4 : 1;
    });
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the application object is built, as Qt chooses its platform plugin there.
    // A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int deviceCount = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int groupCount = argc > 2 ? std::atoi(argv[2]) : 200;
    if (deviceCount < 1 || groupCount < 1) {
        std::fprintf(stderr, "usage: bench_devicetree [devices] [groups]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString folder = dir.filePath("admin");
    QDir().mkpath(folder);
    if (!WriteData((folder + "/data.xml").toStdString(), deviceCount, groupCount)) {
        std::fprintf(stderr, "cannot write data.xml\n");
        return 1;
    }
    // The shared instance is filled rather than a local one, because the model's GetInstance is
    // given no manager to read from. User and folder are set before the loads.
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_userName = "admin";
    dm->m_userFolder = folder;
    dm->LoadGroups();
    dm->LoadDevices();

    double best = 1e300;
    const int runs = 3;
    for (int i = 0; i < runs; ++i) {
        // Without the release, the second and third rounds would get the finished model back and
        // the best time would be close to nothing. Releasing is left out of the timing.
        CMyDeviceListModel::ReleaseInstance();
        const auto start = Clock::now();
        CMyDeviceListModel::GetInstance();
        best = std::min(best, MsSince(start));
    }
    // Returns the model built in the last round, not a new one.
    CMyDeviceListModel *model = CMyDeviceListModel::GetInstance();
    std::printf("device list built: %d devices of 4 channels in %d groups, %d items, %.1f ms (best of %d)\n",
                dm->DeviceCount(), groupCount, CountItems(model->RootItem()), best, runs);

    DEVICE_INFO *first = dm->GetFirstDevice();
    // The record is copied before it is released, so the copy can be changed without touching the
    // first device. It keeps that device's group.
    DEVICE_INFO copy = *first;
    first->Release();
    DEVICE_INFO::SetText(copy.Adress, sizeof copy.Adress, "10.255.255.1");
    const int id = dm->AddDevice(copy);
    // The manager is changed before the clock starts, here and in the two steps below, so the
    // figures show the model's slot alone. The slot gets only the id, so the device must already
    // be in the manager.
    auto start = Clock::now();
    model->slot_AddDevice(id);
    std::printf("add one device:    %8.3f ms\n", MsSince(start));

    // Doubling the channels makes the update deal with a changed channel count as well as a new
    // name.
    copy.TotalChannel = 8;
    DEVICE_INFO::SetText(copy.DevName, sizeof copy.DevName, "Renamed");
    dm->ModifyDevice(id, &copy);
    start = Clock::now();
    model->slot_UpDateDevice(id);
    std::printf("update it (4 -> 8 channels, renamed): %8.3f ms\n", MsSince(start));

    dm->DeleteDevice(id);
    start = Clock::now();
    // The device has already left the manager, so the slot is told its group from the copy kept
    // here.
    model->slot_DelDevice(id, copy.OrgID);
    std::printf("delete it:         %8.3f ms\n", MsSince(start));

    start = Clock::now();
    // The model is released before the manager it was built over.
    CMyDeviceListModel::ReleaseInstance();
    std::printf("release (every record freed): %.1f ms\n", MsSince(start));
    CDataManager::ReleaseInstance();
    return 0;
}
