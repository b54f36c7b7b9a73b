#ifndef STAYEDUPCLOCK_H
#define STAYEDUPCLOCK_H

#include "hub/hubenvironment.h"
#include "hub/logindevicemdl.h"

#include <atomic>
#include <chrono>

// The login queue's clock for tests and benches about outages rather than about a device that keeps dropping:
// each StayedUp() moves it on by a login that stayed up, so the next loss is logged in again at once. The clock
// is process-wide, so that a module that outlives its test never reads a freed one.
namespace StayedUpClock {

inline std::atomic<qint64> &Ahead()
{
    static std::atomic<qint64> ahead{0};
    return ahead;
}

// The hub's environment as it was, with this clock.
inline HubEnvironment With(HubEnvironment env)
{
    env.steadyMs = [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count())
               + Ahead().load();
    };
    return env;
}

inline void Install()
{
    SetHubEnvironment(With(GetHubEnvironment()));
}

inline void StayedUp()
{
    Ahead() += CLoginDeviceMdl::StayedUpMs;
}

} // namespace StayedUpClock

#endif
