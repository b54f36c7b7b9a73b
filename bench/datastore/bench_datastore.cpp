// Data store figures: a data.xml of 10,000 devices in 200 groups is written,
// loaded into the data manager, and looked up 10,000 times by id, by address
// and by login handle. TinyXML's bare parse of the same file is the baseline.
//
//   bench_datastore [devices] [groups]

#include "data/datamanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <tinyxml.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Keeps the shortest of the runs, since a disturbance from the rest of the machine can only
// lengthen a run. f is called afresh each time, so its side effects add up over all runs. With
// runs at 0 the result stays at 1e300.
template <typename F>
double BestOf(int runs, F &&f)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        best = std::min(best, MsSince(start));
    }
    return best;
}

// Spreads the low 24 bits of n over the last three parts of a loopback address, so addresses are
// distinct for n below 2^24. For n = 10000 that is 39 * 256 + 16, giving 127.0.39.16.
std::string AddressOf(int n)
{
    return "127." + std::to_string((n >> 16) & 255) + "." + std::to_string((n >> 8) & 255) + "."
           + std::to_string(n & 255);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi turns text that is not a number into 0, which the check below rejects together with
    // zero and negative counts.
    const int deviceCount = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int groupCount = argc > 2 ? std::atoi(argv[2]) : 200;
    if (deviceCount < 1 || groupCount < 1) {
        std::fprintf(stderr, "usage: bench_datastore [devices] [groups]\n");
        return 2;
    }

    // Removes the whole tree when main returns, so the files below must not be needed after that.
    QTemporaryDir dir;
    const QString folder = dir.filePath("admin");
    QDir().mkpath(folder);
    const std::string path = (folder + "/data.xml").toStdString();

    // The file: a root group with the other groups below it in two levels,
    // devices spread over all groups.
    std::vector<int> groupIds;
    {
        // The span runs until the printf at the end of this block, so the printed time covers
        // building the records in memory as well as saving them.
        const auto start = Clock::now();
        XMLDeviceInfo store;
        store.SetFullRecord(true);
        store.SetPath(path.c_str());
        GroupEntry root;
        // The root group names itself as its parent.
        root.ID = 1;
        root.ParentID = 1;
        root.SetName("Root");
        store.AddGroup(&root);
        groupIds.push_back(root.ID);
        for (int g = 1; g < groupCount; ++g) {
            GroupEntry group;
            // Groups 1 to 19 hang directly below the root; later ones are dealt out among those
            // 19. Group 20 gets index 1 + 20 % 19 = 2 and group 38 gets index 1. The index stays
            // within 1 to 19, which are filled by the time g reaches 20.
            group.ParentID = g < 20 ? root.ID : groupIds[1 + (g % 19)];
            const std::string name = "Area " + std::to_string(g);
            group.SetName(name.c_str());
            store.AddGroup(&group);
            // The id is read back after AddGroup, because later groups and the devices refer to
            // it.
            groupIds.push_back(group.ID);
        }
        for (int n = 0; n < deviceCount; ++n) {
            DEVICE_INFO d;
            d.Clear();
            const std::string name = "Camera " + std::to_string(n);
            DEVICE_INFO::SetText(d.DevName, sizeof(d.DevName), name.c_str());
            DEVICE_INFO::SetText(d.Adress, sizeof(d.Adress), AddressOf(n + 1).c_str());
            DEVICE_INFO::SetText(d.UserName, sizeof(d.UserName), "admin");
            DEVICE_INFO::SetText(d.MAC, sizeof(d.MAC), "00:11:22:33:44:55");
            // The address and port formulas are repeated where the lookup keys are made; a change
            // here must be made there too, or the address lookups miss.
            d.Port = 8000 + n % 100;
            d.TotalChannel = 4 + n % 29;
            d.AlarmChannel = 2;
            d.DevFac = 1 + n % 4;
            d.DevType = 1 + n % 8;
            // Deals devices out in turn, the root included: with 200 groups device 0 and device
            // 200 both land in the root.
            d.OrgID = groupIds[static_cast<size_t>(n) % groupIds.size()];
            store.AddDevice(&d);
        }
        if (store.SaveNow() != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("data.xml: %d devices, %d groups, %lld bytes, written in %.1f ms\n", deviceCount, groupCount,
                    static_cast<long long>(QFileInfo(QString::fromStdString(path)).size()), MsSince(start));
    }

    const int runs = 5;
    // The document is built and destroyed inside the timed call, so the baseline includes freeing
    // the tree. A failed load aborts, as every ratio printed later divides by this time.
    const double parseMs = BestOf(runs, [&] {
        TiXmlDocument doc;
        if (!doc.LoadFile(path.c_str()))
            std::abort();
    });
    std::printf("TinyXML bare parse (baseline):        %8.2f ms (best of %d)\n", parseMs, runs);

    double loadMs = 1e300;
    CDataManager *dm = nullptr;
    // Each round loads into a new manager, so no round profits from data already held. Deleting
    // the previous one happens before the clock starts, and the manager of the last round stays
    // for the lookups below.
    for (int i = 0; i < runs; ++i) {
        delete dm;
        dm = new CDataManager;
        dm->m_userName = "admin";
        dm->m_userFolder = folder;
        const auto start = Clock::now();
        dm->LoadDeviceData();
        loadMs = std::min(loadMs, MsSince(start));
    }
    std::printf("data manager load (groups + devices): %8.2f ms (best of %d), %.2fx the bare parse\n", loadMs, runs,
                loadMs / parseMs);
    // A load that dropped devices would look faster than it is, so the count is checked before
    // going on.
    if (dm->DeviceCount() != deviceCount) {
        std::fprintf(stderr, "loaded %d devices, expected %d\n", dm->DeviceCount(), deviceCount);
        return 1;
    }

    // Another user who sees every device: the master list and the user's
    // id-only file are parsed once each.
    {
        const QString userFolder = dir.filePath("user");
        QDir().mkpath(userFolder);
        XMLDeviceInfo ids;
        ids.SetFullRecord(false);
        ids.SetPath((userFolder + "/data.xml").toUtf8().constData());
        DEVICE_INFO d;
        d.Clear();
        // The one record d is reused with only its ID changed, its other fields staying cleared.
        // Each device the manager hands out is given back with Release.
        for (DEVICE_INFO *x = dm->GetFirstDevice(); x; x = dm->GetNextDevice()) {
            d.ID = x->ID;
            ids.AddDevice(&d);
            x->Release();
        }
        ids.SaveNow();
        double userMs = 1e300;
        for (int i = 0; i < runs; ++i) {
            // The manager lives for one round only, and its destruction falls outside the timed
            // stretch.
            CDataManager user;
            user.m_userName = "user";
            user.m_userFolder = userFolder;
            const auto start = Clock::now();
            user.LoadDeviceData();
            userMs = std::min(userMs, MsSince(start));
            if (user.DeviceCount() != deviceCount) {
                std::fprintf(stderr, "user loaded %d devices, expected %d\n", user.DeviceCount(), deviceCount);
                return 1;
            }
        }
        std::printf("another user's load (master + ids):   %8.2f ms (best of %d), %.2fx the bare parse of the master\n",
                    userMs, runs, userMs / parseMs);
    }

    // A fixed seed, so repeated runs with the same device count look up the same devices.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, deviceCount - 1);
    const int lookups = 10000;
    // Ids and keys are prepared up front to keep random picks and string building out of the
    // lookup times.
    std::vector<int> ids(lookups);
    std::vector<std::string> keys(lookups);
    for (int i = 0; i < lookups; ++i) {
        const int n = pick(rng);
        // Device ids follow the groups' ids in the generated file.
        ids[i] = groupCount + 1 + n;
        keys[i] = AddressOf(n + 1) + ":" + std::to_string(8000 + n % 100);
    }
    // Device i gets handle 5000 + i; the lookup by handle derives the same number back from the
    // id, so id 451 with 200 groups gives 5250.
    for (int i = 0; i < deviceCount; ++i)
        dm->SetLoginHandle(groupCount + 1 + i, 5000 + i);

    // Shared by all the lookups and counted in each of the five runs, so one pick that is not
    // found adds five.
    int misses = 0;
    // The time per lookup includes the Release that goes with each record found.
    const double byIdMs = BestOf(runs, [&] {
        for (int id : ids) {
            DEVICE_INFO *d = dm->GetDevice(id);
            if (!d) {
                ++misses;
                continue;
            }
            d->Release();
        }
    });
    const double byAddressMs = BestOf(runs, [&] {
        for (const std::string &key : keys) {
            DEVICE_INFO *d = dm->FindDeviceByAddress(key.c_str());
            if (!d) {
                ++misses;
                continue;
            }
            d->Release();
        }
    });
    const double byHandleMs = BestOf(runs, [&] {
        for (int id : ids) {
            DEVICE_INFO *d = dm->FindDeviceByLoginHandle(5000 + id - groupCount - 1);
            if (!d) {
                ++misses;
                continue;
            }
            d->Release();
        }
    });
    std::printf("%d lookups by id:                  %8.2f ms (%.3f us each)\n", lookups, byIdMs, byIdMs * 1000 / lookups);
    std::printf("%d lookups by address:             %8.2f ms (%.3f us each)\n", lookups, byAddressMs,
                byAddressMs * 1000 / lookups);
    std::printf("%d lookups by login handle:        %8.2f ms (%.3f us each)\n", lookups, byHandleMs,
                byHandleMs * 1000 / lookups);
    // Stops here on a miss, so the count is still 0 when the address checks below begin and the
    // exit code at the end speaks for them alone.
    if (misses) {
        std::fprintf(stderr, "%d lookups found nothing\n", misses);
        return 1;
    }

    // The file store's own duplicate check, as AddDevice asks it.
    const double storeMs = BestOf(runs, [&] {
        for (int i = 0; i < lookups; ++i) {
            const std::string &key = keys[i];
            // Cuts the key at its last colon into address and port. The cutting is part of the
            // timed work, so this figure holds a little string handling besides the check.
            const size_t colon = key.rfind(':');
            if (!dm->m_deviceXml.HasAddressPort(key.substr(0, colon).c_str(), std::atoi(key.c_str() + colon + 1)))
                ++misses;
        }
    });
    std::printf("%d data.xml address checks:        %8.2f ms (%.3f us each)\n", lookups, storeMs,
                storeMs * 1000 / lookups);

    // Timed once, unlike the best-of-five figures above.
    const auto saveStart = Clock::now();
    const int saved = dm->SaveDeviceData();
    std::printf("data.xml save:                        %8.2f ms (result %d)\n", MsSince(saveStart), saved);
    // The manager goes before the temporary folder it was loaded from, which is removed on return.
    delete dm;
    return misses ? 1 : 0;
}
