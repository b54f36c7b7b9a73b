// The device list's save thread while its disk refuses: a list of many
// devices on a file system mounted read-only for a while (as after a disk
// error, or a share exported so), a change waiting for it (a device added,
// so the thread tries at every tick). Prints the processor time the process
// takes over the span with nothing waiting and with the change waiting on
// the refusing disk, and how soon the change is written once the disk takes
// writes again. Needs root (or a run under `unshare -rm`) to mount the disk.
//
//   bench_saveretry [devices] [seconds]

#include "../benchdevicedata.h"
#include "../../tests/data/refusingdisk.h"

#include "data/devicelistmerge.h"
#include "data/xmldeviceinfo.h"
#include "data/xmlfilesave.h"

#include <tinyxml.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The processor time the whole process has used, in milliseconds.
double ProcessCpuMs()
{
    struct rusage used = {};
    ::getrusage(RUSAGE_SELF, &used);
    const auto ms = [](const struct timeval &t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return ms(used.ru_utime) + ms(used.ru_stime);
}

// The processor time taken while the save thread runs on for the span.
double CpuOver(int seconds)
{
    const double before = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return ProcessCpuMs() - before;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int deviceCount = argc > 1 ? std::atoi(argv[1]) : 40000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if (deviceCount < 1 || seconds < 1) {
        std::fprintf(stderr, "usage: bench_saveretry [devices] [seconds]\n");
        return 2;
    }
    ReadOnlyForAWhile disk("512m");
    if (!disk.IsMounted()) {
        std::fprintf(stderr, "no disk to make read-only: %s\n", disk.Why());
        return 2;
    }
    const std::string path = QFile::encodeName(disk.Path()).toStdString() + "/data.xml";
    const bool written = WriteBenchDeviceData(path, deviceCount, 200, [](DEVICE_INFO &d, int n) {
        DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, ("Camera " + std::to_string(n)).c_str());
        DEVICE_INFO::SetText(d.UserName, sizeof d.UserName, "admin");
        d.TotalChannel = 4 + n % 29;
        d.DevFac = 1 + n % 4;
        d.DevType = 1 + n % 8;
    });
    const long long size = QFileInfo(QString::fromStdString(path)).size();
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("data.xml: %d devices, %lld bytes\n", deviceCount, size);

    // What every save now does beside printing the list: the base of what it
    // writes (a hash of every device and group), for the next save to see
    // what another program changed.
    {
        TiXmlDocument doc;
        if (!LoadXmlDocument(&doc, path)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        double printMs = 1e300, baseMs = 1e300;
        size_t entries = 0;
        for (int i = 0; i < 5; ++i) {
            auto start = Clock::now();
            const std::string text = PrintXmlDocument(doc);
            printMs = std::min(printMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            start = Clock::now();
            DeviceListBase base;
            TakeBaseOf(doc, &base);
            baseMs = std::min(baseMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            entries = base.devices.size() + base.groups.size();
        }
        std::printf("printing the list: %.1f ms; its base (%zu devices and groups): %.1f ms (best of 5)\n", printMs,
                    entries, baseMs);
    }

    XMLDeviceInfo store;
    store.SetFullRecord(true);
    if (store.Load(path.c_str()) != 0) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        return 1;
    }
    store.StartSaveThread();
    const double idleMs = CpuOver(seconds);
    std::printf("nothing waiting:                   %8.1f ms of processor time in %d s\n", idleMs, seconds);

    if (!disk.SetReadOnly(true)) {
        std::fprintf(stderr, "cannot make the disk read-only\n");
        return 1;
    }
    DEVICE_INFO added;
    added.Clear();
    DEVICE_INFO::SetText(added.DevName, sizeof added.DevName, "Added while read-only");
    DEVICE_INFO::SetText(added.Adress, sizeof added.Adress, "192.0.2.200");
    added.Port = 8000;
    added.OrgID = 1;
    store.AddDevice(&added);
    store.SaveSoon();
    // The first span holds the try that met the refusal; the second is the
    // refusal going on.
    const unsigned long long printsBefore = store.PrintCount();
    const double refusedMs = CpuOver(seconds);
    const unsigned long long printsFirst = store.PrintCount();
    const double stillMs = CpuOver(seconds);
    const bool waited = store.HasUnsavedChanges() && QFileInfo(QString::fromStdString(path)).size() == size;
    std::printf("a change waiting, disk read-only:  %8.1f ms of processor time in %d s, the list printed %llu times\n",
                refusedMs, seconds, printsFirst - printsBefore);
    std::printf("the disk still read-only:          %8.1f ms of processor time in %d s, the list printed %llu times\n",
                stillMs, seconds, store.PrintCount() - printsFirst);

    if (!disk.SetReadOnly(false)) {
        std::fprintf(stderr, "cannot make the disk writable again\n");
        return 1;
    }
    const auto back = Clock::now();
    while (store.HasUnsavedChanges() && Clock::now() - back < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double writtenMs = std::chrono::duration<double, std::milli>(Clock::now() - back).count();
    store.StopSaveThread();
    XMLDeviceInfo again;
    again.SetFullRecord(true);
    const bool saved = again.Load(path.c_str()) == 0 && again.HasAddressPort("192.0.2.200", 8000);
    std::printf("written %.0f ms after the disk took writes again: %s\n", writtenMs, saved ? "yes" : "no");
    // A bench that measured no refusal, or whose change never reached the disk, measured nothing.
    if (!waited || !saved) {
        std::fprintf(stderr, "the change %s\n", !waited ? "did not wait for the disk" : "was not written");
        return 1;
    }
    return 0;
}
