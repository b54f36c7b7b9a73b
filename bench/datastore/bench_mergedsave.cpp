// The device list's save when another program (another copy on a shared
// list) wrote the file since the store last read it: a list of many devices,
// the other program renames one device, adds one and removes one; the store
// changes another and saves, re-reading and merging their file first. Prints
// the wall time of that save and the rise of the process's peak memory
// beside a save with nothing of theirs to merge, each the best of a few
// rounds.
//
//   bench_mergedsave [devices] [rounds]

#include "../benchdevicedata.h"

#include "data/xmldeviceinfo.h"
#include "data/xmlfilesave.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

long PeakKb()
{
    struct rusage used = {};
    ::getrusage(RUSAGE_SELF, &used);
    return used.ru_maxrss;
}

bool Rename(XMLDeviceInfo &store, int id, const std::string &name)
{
    DEVICE_INFO d;
    d.Clear();
    if (store.GetDeviceRecord(id, &d) != 0)
        return false;
    DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, name.c_str());
    // The store's ModifyDevice saves at once; the bench times the save itself.
    return store.ModifyDevice(id, &d) != nullptr;
}

// Another program's write: its own store's save, renamed over the file.
bool AnotherProgramWrites(const std::string &path, int round)
{
    XMLDeviceInfo theirs;
    theirs.SetFullRecord(true);
    if (theirs.Load(path.c_str()) != 0 || theirs.ReadGlobalID(nullptr) != 0)
        return false;
    const std::string aside = path + ".other";
    theirs.SetPath(aside.c_str());
    DEVICE_INFO d;
    d.Clear();
    if (theirs.GetDeviceRecord(1000 + round, &d) != 0)
        return false;
    DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, ("Theirs " + std::to_string(round)).c_str());
    theirs.ModifyDevice(1000 + round, &d);
    theirs.DeleteDevice(5000 + round);
    DEVICE_INFO added;
    added.Clear();
    DEVICE_INFO::SetText(added.Adress, sizeof added.Adress, ("192.0.2." + std::to_string(round + 1)).c_str());
    added.OrgID = 1;
    theirs.AddDevice(&added);
    return theirs.SaveNow() == 0 && ::rename(aside.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int deviceCount = argc > 1 ? std::atoi(argv[1]) : 40000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (deviceCount < 1000 || rounds < 1) {
        std::fprintf(stderr, "usage: bench_mergedsave [devices >= 1000] [rounds]\n");
        return 2;
    }
    QTemporaryDir dir;
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("data.xml"))).toStdString();
    if (!WriteBenchDeviceData(path, deviceCount, 200, [](DEVICE_INFO &d, int n) {
            DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, ("Camera " + std::to_string(n)).c_str());
            DEVICE_INFO::SetText(d.UserName, sizeof d.UserName, "admin");
            d.TotalChannel = 4 + n % 29;
        })) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    if (store.Load(path.c_str()) != 0 || store.ReadGlobalID(nullptr) != 0) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        return 1;
    }
    double plainMs = 1e300, mergedMs = 1e300;
    long plainKb = 0, mergedKb = 0;
    int merged = 0;
    for (int round = 0; round < rounds; ++round) {
        // A save with nothing of theirs: the store's own change only.
        long before = PeakKb();
        auto start = Clock::now();
        if (!Rename(store, 2000 + round, "Ours plain " + std::to_string(round))) {
            std::fprintf(stderr, "the plain save failed\n");
            return 1;
        }
        plainMs = std::min(plainMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        plainKb = std::max(plainKb, PeakKb() - before);

        if (!AnotherProgramWrites(path, round)) {
            std::fprintf(stderr, "the other program's write failed\n");
            return 1;
        }
        before = PeakKb();
        start = Clock::now();
        if (!Rename(store, 3000 + round, "Ours merged " + std::to_string(round))) {
            std::fprintf(stderr, "the merged save failed\n");
            return 1;
        }
        mergedMs = std::min(mergedMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        mergedKb = std::max(mergedKb, PeakKb() - before);
        DEVICE_INFO check;
        check.Clear();
        if (store.GetDeviceRecord(1000 + round, &check) == 0
            && std::string(check.DevName) == "Theirs " + std::to_string(round))
            ++merged;
    }
    std::printf("data.xml: %d devices; the process's peak memory %ld KB\n", deviceCount, PeakKb());
    std::printf("a save, nothing of theirs:      %8.1f ms (best of %d), peak memory +%ld KB\n", plainMs, rounds,
                plainKb);
    std::printf("a save merging their change:    %8.1f ms (best of %d), peak memory +%ld KB\n", mergedMs, rounds,
                mergedKb);
    // A bench whose merge took nothing of theirs measured nothing.
    if (merged != rounds) {
        std::fprintf(stderr, "their change was merged in %d of %d rounds\n", merged, rounds);
        return 1;
    }
    return 0;
}
