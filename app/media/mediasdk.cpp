/*
 * Holds an atomic override for the SDK manager; storing null brings the process-wide instance
 * back.
 */
#include "mediasdk.h"

#include "sdkmanager.h"

#include <atomic>

namespace {
std::atomic<CSdkManager *> g_manager{nullptr};
}

CSdkManager *MediaSdkManager()
{
    CSdkManager *m = g_manager.load();
    return m ? m : CSdkManager::GetInstance();
}

void SetMediaSdkManager(CSdkManager *manager)
{
    g_manager.store(manager);
}
