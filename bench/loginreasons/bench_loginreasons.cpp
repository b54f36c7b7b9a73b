// bench_loginreasons: logs in through each make's plug-in to devsim devices that fail in three ways, all side by
// side, and prints how many of each read "does not answer" (KOVO_LOGIN_ERROR_NO_ANSWER), "refused"
// (KOVO_LOGIN_ERROR_UNREACHABLE) or another reason:
// - silent: the device takes the connection and never answers;
// - silent for long: every earlier try left its connection in the device's queue, which is full: the connect itself
//   gets no answer (as where packets are dropped);
// - refusing: nothing listens at its port.
//
//   bench_loginreasons [devices of each kind per make=20] [rounds=1]
//
// It fails (status 1) when no login was made.
#include "devsimfixture.h"
#include "kovointerface.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Make {
    const char *name;
    const char *deviceMake;
    const char *plugin;
    int factory;
    PFN_Kovo_LoginDevice login = nullptr;
};

const char *const kKinds[] = {"silent", "silent for long", "refusing"};
constexpr int kKindCount = 3;

// Per make and kind: no answer, refused, other.
struct Counts {
    std::atomic<int> noAnswer{0};
    std::atomic<int> refused{0};
    std::atomic<int> other{0};
};

QString Name(const Make &m, int kind, int i)
{
    return QString("%1-%2-%3").arg(m.name).arg(kind).arg(i);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int perKind = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
    Make makes[] = {{"rowan", "rowan", ROWAN_PLUGIN_PATH, 0},
                    {"larch", "larch", LARCH_PLUGIN_PATH, 4},
                    {"spruce", "spruce", SPRUCE_PLUGIN_PATH, 6},
                    {"maple", "maple", MAPLE_PLUGIN_PATH, 3},
                    {"cedar", "maple", CEDAR_PLUGIN_PATH, 11}};
    QString config;
    for (const Make &m : makes)
        for (int kind = 0; kind < kKindCount; ++kind)
            for (int i = 0; i < perKind; ++i)
                config += QString("[device %1]\nmake = %2\npassword = good\n").arg(Name(m, kind, i), m.deviceMake);
    CDevsimFixture sim;
    if (!sim.Start(config, 120000)) {
        fprintf(stderr, "devsim: %s\n", qPrintable(sim.Error()));
        return 1;
    }
    for (const Make &m : makes)
        for (int i = 0; i < perKind; ++i)
            if (!sim.Silent(Name(m, 0, i)) || !sim.Unanswered(Name(m, 1, i)) || !sim.Away(Name(m, 2, i))) {
                fprintf(stderr, "devsim: cannot set the devices' states\n");
                return 1;
            }
    // Maple and Cedar find Framesplit below the current folder, as in the program.
    QDir::setCurrent(QStringLiteral(RUN_BIN_DIR));
    for (Make &m : makes) {
        void *lib = dlopen(m.plugin, RTLD_NOW | RTLD_LOCAL);
        auto init = lib ? reinterpret_cast<PFN_Kovo_InitSDK>(dlsym(lib, "Kovo_InitSDK")) : nullptr;
        m.login = lib ? reinterpret_cast<PFN_Kovo_LoginDevice>(dlsym(lib, "Kovo_LoginDevice")) : nullptr;
        if (!init || !m.login || !init(m.factory)) {
            fprintf(stderr, "%s: cannot load %s\n", m.name, m.plugin);
            return 1;
        }
    }
    const int makeCount = int(sizeof makes / sizeof makes[0]);
    std::vector<Counts> counts(size_t(makeCount * kKindCount));
    std::atomic<int> made{0};
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        // Every login on a thread of its own, as many at once as devices: the waits overlap.
        std::vector<std::thread> threads;
        for (int mi = 0; mi < makeCount; ++mi)
            for (int kind = 0; kind < kKindCount; ++kind)
                for (int i = 0; i < perKind; ++i) {
                    const QByteArray name = Name(makes[mi], kind, i).toLatin1();
                    const std::string host = sim.DeviceAddress(name).toStdString();
                    const int port = sim.DevicePort(name);
                    Counts *c = &counts[size_t(mi * kKindCount + kind)];
                    threads.emplace_back([login = makes[mi].login, host, port, c, &made] {
                        DevInfo info = {};
                        if (login(host.c_str(), port, "admin", "good", &info, 0) > 0) {
                            ++c->other;
                            return;
                        }
                        ++made;
                        if (info.nLoginError == KOVO_LOGIN_ERROR_NO_ANSWER)
                            ++c->noAnswer;
                        else if (info.nLoginError == KOVO_LOGIN_ERROR_UNREACHABLE)
                            ++c->refused;
                        else
                            ++c->other;
                    });
                }
        for (std::thread &t : threads)
            t.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("%d devices of each kind per make, %d round(s), %d failed logins in %.1f s\n", perKind, rounds,
           made.load(), seconds);
    printf("%-8s %-16s %10s %10s %10s\n", "make", "devices", "no answer", "refused", "other");
    int total[kKindCount][3] = {};
    for (int mi = 0; mi < makeCount; ++mi)
        for (int kind = 0; kind < kKindCount; ++kind) {
            const Counts &c = counts[size_t(mi * kKindCount + kind)];
            printf("%-8s %-16s %10d %10d %10d\n", makes[mi].name, kKinds[kind], c.noAnswer.load(), c.refused.load(),
                   c.other.load());
            total[kind][0] += c.noAnswer;
            total[kind][1] += c.refused;
            total[kind][2] += c.other;
        }
    for (int kind = 0; kind < kKindCount; ++kind)
        printf("%-8s %-16s %10d %10d %10d\n", "all", kKinds[kind], total[kind][0], total[kind][1], total[kind][2]);
    sim.Stop();
    return made > 0 ? 0 : 1;
}
