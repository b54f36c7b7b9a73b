// bench_reconnect: takes a Larch and a Spruce device away and back again and again while a live stream of each
// runs through its plug-in, and prints for every outage the time from the devices' return to each stream's first
// frame, and the process's threads, open descriptors and resident memory once both stream again.
//
//   bench_reconnect [outages=30] [outage ms=3000] [reconnect interval ms=1000]
//
// The interval is set through the SDKs' own reconnect call after the plug-ins' set-up (which asks for 30000).
#include "devsimfixture.h"
#include "kovointerface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The section names must equal the name fields of the makes in main, which look up addresses and
// ports and send the outage commands by them. The password must match the one Open logs in with.
const char *kConfig =
    "[device larch]\n"
    "make = larch\n"
    "address = 127.0.0.61:0\n"
    "password = 12345\n"
    "kind = NVR\n"
    "type-code = 20\n"
    "channels = 4\n"
    "first-channel = 1\n"
    "fps = 25\n"
    "[device spruce]\n"
    "make = spruce\n"
    "address = 127.0.0.62:0\n"
    "password = 12345\n"
    "kind = DVR\n"
    "channels = 4\n"
    "fps = 25\n";

// One make's libraries and running results. Its address is handed to the stream as callback data,
// so the object must stay in place while frames can arrive.
struct Make {
    const char *name;
    const char *plugin;
    const char *sdk;
    const char *reconnectCall;
    int factory;
    // Atomic because the frame callback raises it while main polls it.
    std::atomic<long> frames{0};
    int login = 0;
    int stream = 0;
    std::vector<double> backMs;
};

// Only counts the call and ignores the picture, so the work done here hardly affects the timing.
void OnFrame(int, int, unsigned char *, int, void *user)
{
    static_cast<Make *>(user)->frames++;
}

// QDir::System is needed for descriptors: links in /proc/self/fd that lead to sockets or pipes
// have no ordinary target and would be left out otherwise.
int Count(const char *folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

long RssKb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   51200 kB" loses its six-character label and the blanks, and the
    // part before the next space gives 51200.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Brings one make from library to running stream, and returns false at the first step that fails.
// The handles are not closed, so the libraries stay loaded for the whole process.
bool Open(Make &m, CDevsimFixture &sim, int intervalMs)
{
    void *lib = dlopen(m.plugin, RTLD_NOW | RTLD_LOCAL);
    // Opening a library that is already loaded yields the same instance, so if the plug-in has
    // loaded this file, the interval set below reaches the state it uses.
    void *sdk = dlopen(m.sdk, RTLD_NOW | RTLD_LOCAL);
    if (!lib || !sdk)
        return false;
    auto init = reinterpret_cast<PFN_Kovo_InitSDK>(dlsym(lib, "Kovo_InitSDK"));
    auto login = reinterpret_cast<PFN_Kovo_LoginDevice>(dlsym(lib, "Kovo_LoginDevice"));
    auto live = reinterpret_cast<PFN_Kovo_StartRealPlay>(dlsym(lib, "Kovo_StartRealPlay"));
    auto reconnect = reinterpret_cast<int (*)(uint32_t, int)>(dlsym(sdk, m.reconnectCall));
    // The order counts: the pointers are tested before any is called, and the interval is set
    // after init, which would otherwise overwrite it.
    if (!init || !login || !live || !reconnect || !init(m.factory) || !reconnect(uint32_t(intervalMs), 1))
        return false;
    DevInfo info = {};
    m.login = login(sim.DeviceAddress(m.name).toLatin1().constData(), sim.DevicePort(m.name), "admin", "12345",
                    &info, 0);
    int error = 0;
    // A login of 0 means failure, so no stream is requested and m.stream stays 0.
    m.stream = m.login ? live(m.login, 0, 0, 0, &OnFrame, &m, &error) : 0;
    return m.stream != 0;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper middle
// value: 10, 20, 30, 40 yields v[2] = 30.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0 and is then raised to the minimum, here one outage, so
    // the statistics at the end have at least one value.
    const int outages = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const int outageMs = argc > 2 ? std::max(0, atoi(argv[2])) : 3000;
    const int intervalMs = argc > 3 ? std::max(200, atoi(argv[3])) : 1000;

    CDevsimFixture sim;
    if (!sim.Start(QString::fromLatin1(kConfig))) {
        fprintf(stderr, "devsim: %s\n", qPrintable(sim.Error()));
        return 1;
    }
    Make makes[2] = {{"larch", LARCH_PLUGIN_PATH, HCNETSDK_PATH, "NET_DVR_SetReconnect", 4},
                     {"spruce", SPRUCE_PLUGIN_PATH, TEKSDK_PATH, "TEK_SetReconnect", 6}};
    for (Make &m : makes) {
        if (!Open(m, sim, intervalMs)) {
            fprintf(stderr, "%s: no live stream\n", m.name);
            return 1;
        }
    }
    // Lets both streams run for a while before the baseline of threads, descriptors and memory is
    // printed.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    printf("%d outages of %d ms, reconnect interval %d ms\n", outages, outageMs, intervalMs);
    printf("before: %d threads, %d descriptors, %ld kB resident\n", Count("/proc/self/task"), Count("/proc/self/fd"),
           RssKb());
    printf("outage  larch back (ms)  spruce back (ms)  threads  descriptors  resident (kB)\n");
    for (int i = 1; i <= outages; ++i) {
        for (Make &m : makes)
            sim.Command(QString("away %1").arg(m.name));
        std::this_thread::sleep_for(std::chrono::milliseconds(outageMs));
        // Read after the outage but before the devices return, so frames still delivered early in
        // the outage do not pass for the first new one.
        long at[2] = {makes[0].frames, makes[1].frames};
        for (Make &m : makes)
            sim.Back(m.name);
        // Both devices share one starting time, taken once both Back calls are done.
        const auto back = Clock::now();
        double ms[2] = {-1, -1};
        // Ends when both streams have a time or after 120 s, leaving -1 for one that did not
        // return. With at[k] = 500, the first look that finds 501 or more frames sets the time,
        // and later looks keep it. Looking every 2 ms limits the precision to about that.
        while ((ms[0] < 0 || ms[1] < 0) && Clock::now() - back < std::chrono::seconds(120)) {
            for (int k = 0; k < 2; ++k)
                if (ms[k] < 0 && makes[k].frames > at[k])
                    ms[k] = std::chrono::duration<double, std::milli>(Clock::now() - back).count();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int k = 0; k < 2; ++k)
            makes[k].backMs.push_back(ms[k]);
        // Both stream again; the retry threads end right after.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        printf("%6d  %15.0f  %16.0f  %7d  %11d  %13ld\n", i, ms[0], ms[1], Count("/proc/self/task"),
               Count("/proc/self/fd"), RssKb());
        // Shows each row at once even when the output goes to a pipe or file, as a long run takes
        // minutes.
        fflush(stdout);
    }
    for (Make &m : makes)
        printf("%s: first frame after the return: min %.0f, median %.0f, max %.0f ms\n", m.name,
               *std::min_element(m.backMs.begin(), m.backMs.end()), Median(m.backMs),
               *std::max_element(m.backMs.begin(), m.backMs.end()));
    sim.Stop();
    return 0;
}
