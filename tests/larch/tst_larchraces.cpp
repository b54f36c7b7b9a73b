// Logins, live streams, alarms, callback changes and logouts racing on
// threads against simulated devices. Each stream's and each alarm callback's
// user value is freed as soon as its stop or clear returns, so a late
// delivery shows as a use after free under AddressSanitizer (and as a count
// here); ThreadSanitizer watches the tables.
#include "devsimfixture.h"
#include "kovointerface.h"
#include "raceharness.h"

#include <QtTest>
#include <atomic>
#include <dlfcn.h>

class TestLarchRaces : public QObject
{
    Q_OBJECT

private slots:
    void loginsStreamsAlarmsLogouts();
};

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
            SdkTestKit::RaceUser *users[2] = {new SdkTestKit::RaceUser, new SdkTestKit::RaceUser};
            int streams[2] = {0, 0};
            int error = 0;
            for (int s = 0; s < 2; ++s)
                streams[s] = start(h, (id + s) % 4, s == 0 ? 0 : 2, 0, &SdkTestKit::OnRaceLive, users[s], &error);
            SdkTestKit::WaitFirstFrame(*users[0], streams[0]);
            framesSeen += users[0]->calls;
            PtzParam param = {};
            param.nValue1 = 4;
            ptz(h, id % 4, 0, &param, nullptr, 0, false);
            for (int s = 0; s < 2; ++s) {
                if (streams[s] > 0 && !stop(streams[s], 0, 0))
                    failures++;
                users[s]->done = true;
            }
            // a stop of a stream whose login is gone, and a logout in a race with the alarms
            if (round % 2)
                logout(h);
            else if (logout(h) == 0)
                failures++;
            for (SdkTestKit::RaceUser *u : users)
                delete u;
        }
    };
    SdkTestKit::RaceWithAlarms(sim, 3, setCallback, 4, worker);
    QCOMPARE(failures.load(), 0);
    QCOMPARE(SdkTestKit::g_lateDeliveries.load(), 0);
    QVERIFY(framesSeen > 0);
}

QTEST_GUILESS_MAIN(TestLarchRaces)
#include "tst_larchraces.moc"
