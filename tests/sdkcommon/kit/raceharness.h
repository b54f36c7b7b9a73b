// The race harness the other makes' adapter tests share: workers log in,
// stream and log out on threads while the devices raise alarms and the alarm
// callback is set and cleared over and over. Each user value is freed as soon
// as its stop or clear returns, so a late delivery shows as a count here and
// as a use after free under AddressSanitizer.
#pragma once

#include "devsimfixture.h"
#include "kovointerface.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace SdkTestKit {

// The user value behind one stream or one alarm callback.
struct RaceUser {
    std::atomic<bool> done{false};   // set once its stop or clear has returned
    std::atomic<int> calls{0};
};

// Deliveries that came after their stop or clear returned.
inline std::atomic<int> g_lateDeliveries{0};

inline void OnRaceLive(int, int, unsigned char *data, int len, void *user)
{
    RaceUser *u = static_cast<RaceUser *>(user);
    if (u->done)
        g_lateDeliveries++;
    if (data && len > 0)
        u->calls++;
}

inline void OnRaceAlarm(int, int, unsigned char *, int, void *user)
{
    RaceUser *u = static_cast<RaceUser *>(user);
    if (u->done)
        g_lateDeliveries++;
    u->calls++;
}

// Waits (up to 10 s) for the first frame of a stream that did open.
inline void WaitFirstFrame(const RaceUser &user, int stream)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (user.calls == 0 && stream > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Runs worker(0..workers-1) on threads of their own while devsim raises alarms on
// devices d0..d<devices-1> and the alarm callback is set and cleared; returns when
// every worker has ended and the alarm threads have stopped.
inline void RaceWithAlarms(CDevsimFixture &sim, int devices, PFN_Kovo_SetMessageCallback setCallback, int workers,
                           const std::function<void(int)> &worker)
{
    std::atomic<bool> finished{false};
    auto alarms = [&] {
        for (int n = 0; !finished; ++n)
            sim.Alarm(QString("d%1").arg(n % devices), n % 2 ? "motion" : "input", n % 2, (n / 3) % 2 == 0);
    };
    auto callbacks = [&] {
        while (!finished) {
            RaceUser *user = new RaceUser;
            setCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnRaceAlarm), user);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            setCallback(KOVO_MSG_ALARM, nullptr, nullptr);
            user->done = true;
            delete user;
        }
    };
    std::thread alarmThread(alarms);
    std::thread callbackThread(callbacks);
    std::vector<std::thread> threads;
    for (int id = 0; id < workers; ++id)
        threads.emplace_back(worker, id);
    for (std::thread &t : threads)
        t.join();
    finished = true;
    alarmThread.join();
    callbackThread.join();
}

} // namespace SdkTestKit
