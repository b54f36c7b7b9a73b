// Logins, live streams, alarms, callback changes and logouts racing on
// threads against simulated devices. Each stream's and each alarm callback's
// user value is freed as soon as its stop or clear returns, so a late
// delivery shows as a use after free under AddressSanitizer (and as a count
// here); ThreadSanitizer watches the tables.
#include "devsimfixture.h"
#include "kovointerface.h"

#include <QtTest>
#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <thread>

class TestLarchRaces : public QObject
{
    Q_OBJECT

private slots:
    void loginsStreamsAlarmsLogouts();
};

namespace {

struct StreamUser {
    std::atomic<bool> stopped{false};
    std::atomic<int> frames{0};
};

std::atomic<int> g_late{0};

void OnLive(int, int, unsigned char *data, int len, void *user)
{
    StreamUser *u = static_cast<StreamUser *>(user);
    if (u->stopped)
        g_late++;
    if (len > 0 && data)
        u->frames++;
}

struct AlarmUser {
    std::atomic<bool> cleared{false};
    std::atomic<int> calls{0};
};

void OnAlarm(int login, int, unsigned char *flags, int len, void *user)
{
    AlarmUser *u = static_cast<AlarmUser *>(user);
    if (u->cleared)
        g_late++;
    if (login >= 1000 && len == 32 && flags)
        u->calls++;
}

} // namespace

void TestLarchRaces::loginsStreamsAlarmsLogouts()
{
    QString config;
    for (int i = 0; i < 3; ++i)
        config += QString("[device d%1]\nmake = larch\naddress = 127.0.0.%2:0\npassword = p\nchannels = 2\n"
                          "ip-channels = 2\nalarm-inputs = 2\nfps = 25\nloop = 25\nmain-size = 176x144\n")
                      .arg(i)
                      .arg(71 + i);
    CDevsimFixture sim;
    QVERIFY2(sim.Start(config), qPrintable(sim.Error()));
    void *lib = dlopen(LARCH_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    auto init = reinterpret_cast<PFN_Kovo_InitSDK>(dlsym(lib, "Kovo_InitSDK"));
    auto login = reinterpret_cast<PFN_Kovo_LoginDevice>(dlsym(lib, "Kovo_LoginDevice"));
    auto logout = reinterpret_cast<PFN_Kovo_Logout>(dlsym(lib, "Kovo_Logout"));
    auto start = reinterpret_cast<PFN_Kovo_StartRealPlay>(dlsym(lib, "Kovo_StartRealPlay"));
    auto stop = reinterpret_cast<PFN_Kovo_StopRealPlay>(dlsym(lib, "Kovo_StopRealPlay"));
    auto ptz = reinterpret_cast<PFN_Kovo_SendPtzCtrl>(dlsym(lib, "Kovo_SendPtzCtrl"));
    auto setCallback = reinterpret_cast<PFN_Kovo_SetMessageCallback>(dlsym(lib, "Kovo_SetMessageCallback"));
    QVERIFY(init(4));

    struct Target { std::string address; int port; };
    std::vector<Target> targets;
    for (int i = 0; i < 3; ++i)
        targets.push_back({sim.DeviceAddress(QString("d%1").arg(i)).toStdString(), sim.DevicePort(QString("d%1").arg(i))});

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<int> framesSeen{0};
    auto worker = [&](int id) {
        for (int round = 0; round < 20; ++round) {
            const Target &t = targets[(id + round) % targets.size()];
            DevInfo info = {};
            const int h = login(t.address.c_str(), t.port, "admin", "p", &info, 0);
            if (h <= 0) {
                failures++;
                continue;
            }
            StreamUser *users[2] = {new StreamUser, new StreamUser};
            int streams[2] = {0, 0};
            int error = 0;
            for (int s = 0; s < 2; ++s)
                streams[s] = start(h, (id + s) % 4, s == 0 ? 0 : 2, 0, &OnLive, users[s], &error);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (users[0]->frames == 0 && streams[0] > 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            framesSeen += users[0]->frames;
            PtzParam param = {};
            param.nValue1 = 4;
            ptz(h, id % 4, 0, &param, nullptr, 0, false);
            for (int s = 0; s < 2; ++s) {
                if (streams[s] > 0 && !stop(streams[s], 0, 0))
                    failures++;
                users[s]->stopped = true;
            }
            // a stop of a stream whose login is gone, and a logout in a race with the alarms
            if (round % 2)
                logout(h);
            else if (logout(h) == 0)
                failures++;
            for (StreamUser *u : users)
                delete u;
        }
    };
    auto alarms = [&] {
        int n = 0;
        while (!done) {
            const QString device = QString("d%1").arg(n % 3);
            sim.Alarm(device, n % 2 ? "motion" : "input", n % 2, (n / 3) % 2 == 0);
            ++n;
        }
    };
    auto callbacks = [&] {
        while (!done) {
            AlarmUser *user = new AlarmUser;
            setCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), user);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            setCallback(KOVO_MSG_ALARM, nullptr, nullptr);
            user->cleared = true;
            delete user;
        }
    };
    std::thread alarmThread(alarms);
    std::thread callbackThread(callbacks);
    std::vector<std::thread> workers;
    for (int id = 0; id < 4; ++id)
        workers.emplace_back(worker, id);
    for (std::thread &w : workers)
        w.join();
    done = true;
    alarmThread.join();
    callbackThread.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(g_late.load(), 0);
    QVERIFY(framesSeen > 0);
}

QTEST_GUILESS_MAIN(TestLarchRaces)
#include "tst_larchraces.moc"
