// Maple's stream table and callbacks under threads: logins, two live streams each, stops and logouts race with
// alarms raised on the devices and with the alarm callback being set and cleared. User values are freed as soon as
// the stop or clear returns, so a late delivery shows as a count here and as a use after free under
// AddressSanitizer; ThreadSanitizer watches the stream table and PlayStream.
#include "devsimfixture.h"
#include "kovointerface.h"
#include "raceharness.h"

#include <QDir>
#include <QtTest>
#include <atomic>
#include <dlfcn.h>

class TestMapleRaces : public QObject
{
    Q_OBJECT

private slots:
    void streamsAlarmsAndLogoutsRace();
};

void TestMapleRaces::streamsAlarmsAndLogoutsRace()
{
    QString config;
    for (int i = 0; i < 3; ++i)
        config += QString("[device d%1]\nmake = maple\naddress = 127.0.0.%2:0\npassword = p\nchannels = 4\n"
                          "alarm-inputs = 2\nfps = 25\nloop = 25\nmain-size = 176x144\n")
                      .arg(i)
                      .arg(61 + i);
    CDevsimFixture sim;
    QVERIFY2(sim.Start(config), qPrintable(sim.Error()));
    const QString oldFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QStringLiteral(RUN_BIN_DIR)));   // Framesplit is found below it
    void *lib = dlopen(MAPLE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    auto init = reinterpret_cast<PFN_Kovo_InitSDK>(dlsym(lib, "Kovo_InitSDK"));
    auto login = reinterpret_cast<PFN_Kovo_LoginDevice>(dlsym(lib, "Kovo_LoginDevice"));
    auto logout = reinterpret_cast<PFN_Kovo_Logout>(dlsym(lib, "Kovo_Logout"));
    auto start = reinterpret_cast<PFN_Kovo_StartRealPlay>(dlsym(lib, "Kovo_StartRealPlay"));
    auto stop = reinterpret_cast<PFN_Kovo_StopRealPlay>(dlsym(lib, "Kovo_StopRealPlay"));
    auto setCallback = reinterpret_cast<PFN_Kovo_SetMessageCallback>(dlsym(lib, "Kovo_SetMessageCallback"));
    QVERIFY(init(3));

    std::vector<std::pair<std::string, int>> targets;
    for (int i = 0; i < 3; ++i)
        targets.push_back({sim.DeviceAddress(QString("d%1").arg(i)).toStdString(), sim.DevicePort(QString("d%1").arg(i))});

    std::atomic<int> failures{0};
    std::atomic<int> framed{0};
    auto worker = [&](int id) {
        for (int round = 0; round < 12; ++round) {
            const auto &target = targets[size_t(id + round) % targets.size()];
            DevInfo info = {};
            const int h = login(target.first.c_str(), target.second, "admin", "p", &info, 0);
            if (h <= 0) {
                failures++;
                continue;
            }
            SdkTestKit::RaceUser *users[2] = {new SdkTestKit::RaceUser, new SdkTestKit::RaceUser};
            int streams[2] = {0, 0};
            int error = 0;
            for (int s = 0; s < 2; ++s)
                // type 6 opens the sub stream of channel - 1
                streams[s] = start(h, s == 0 ? id % 4 : id % 3 + 1, s == 0 ? 0 : 6, 0, &SdkTestKit::OnRaceLive,
                                   users[s], &error);
            SdkTestKit::WaitFirstFrame(*users[0], streams[0]);
            framed += users[0]->calls;
            for (int s = 0; s < 2; ++s) {
                if (streams[s] <= 0 || !stop(streams[s], 0, 0))
                    failures++;
                users[s]->done = true;
            }
            if (logout(h) != 1)
                failures++;
            for (SdkTestKit::RaceUser *u : users)
                delete u;
        }
    };
    SdkTestKit::RaceWithAlarms(sim, 3, setCallback, 4, worker);
    QDir::setCurrent(oldFolder);
    QCOMPARE(failures.load(), 0);
    QCOMPARE(SdkTestKit::g_lateDeliveries.load(), 0);
    QVERIFY(framed > 0);
}

QTEST_GUILESS_MAIN(TestMapleRaces)
#include "tst_mapleraces.moc"
