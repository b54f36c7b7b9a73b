#ifndef HUBENVIRONMENT_H
#define HUBENVIRONMENT_H

#include <QtGlobal>
#include <functional>

class CSdkManager;

// What the device modules take from the process around them: the adapter
// list, the clock their alarm times are read from, and whether the login
// module runs its helper threads. The program keeps the defaults; tests set
// their own before the hub (or a module) is built.
struct HubEnvironment
{
    CSdkManager *sdk = nullptr;        // null: the process-wide manager
    std::function<quint32()> clock;    // seconds since 1970; empty: the system clock
    std::function<qint64()> steadyMs;  // milliseconds of a clock that never goes back; empty: the system's
    bool helperThreads = true;         // false: the caller steps the login module's queues
    int loginThreads = 0;              // > 0: the login threads' cap (a test's, below the places); else planned
};

void SetHubEnvironment(const HubEnvironment &environment);
HubEnvironment GetHubEnvironment();

// The adapter list and the current time by the environment.
CSdkManager *HubSdkManager();
quint32 HubNow();
qint64 HubSteadyMs();

#endif
