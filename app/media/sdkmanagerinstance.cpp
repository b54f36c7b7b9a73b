// The one manager of the process, apart from the class so that tests building their own managers do not read a
// list at start.
#include "sdkmanager.h"

#include <QDir>

CSdkManager *CSdkManager::GetInstance()
{
    // Before the application object exists the program's folder is the current folder.
    static CSdkManager manager(QDir::currentPath());
    return &manager;
}

namespace {
// Built before main, as start-up expects; later users get the same object.
CSdkManager *const g_sdkManagerAtStart = CSdkManager::GetInstance();
}  // namespace
