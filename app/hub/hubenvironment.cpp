/*
 * Keeps one process-wide environment behind a mutex and falls back to the real adapter manager and
 * system clocks where it is unset. Readers work on a copy, so the lock is not held while a
 * replacement clock runs.
 */
#include "hubenvironment.h"

#include "media/sdkmanager.h"

#include <QDateTime>
#include <chrono>
#include <mutex>

namespace {
std::mutex g_environmentMutex;
HubEnvironment g_environment;
} // namespace

void SetHubEnvironment(const HubEnvironment &environment)
{
    std::lock_guard<std::mutex> lock(g_environmentMutex);
    g_environment = environment;
}

HubEnvironment GetHubEnvironment()
{
    std::lock_guard<std::mutex> lock(g_environmentMutex);
    return g_environment;
}

CSdkManager *HubSdkManager()
{
    CSdkManager *sdk = GetHubEnvironment().sdk;
    return sdk ? sdk : CSdkManager::GetInstance();
}

quint32 HubNow()
{
    std::function<quint32()> clock = GetHubEnvironment().clock;
    return clock ? clock() : quint32(QDateTime::currentSecsSinceEpoch());
}

qint64 HubSteadyMs()
{
    std::function<qint64()> clock = GetHubEnvironment().steadyMs;
    if (clock)
        return clock();
    // Counted from an arbitrary start, so only differences between two values mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
