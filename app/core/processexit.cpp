#include "processexit.h"

#include <QCoreApplication>

#include <cstdlib>
#include <mutex>

namespace {

// Plain data only: the exit handler may run while static objects are going.
std::mutex g_mutex;
void (*g_release[CProcessExit::StageCount])() = {};
bool g_exitHandlerAdded = false;

} // namespace

void CProcessExit::Register(Stage stage, void (*release)())
{
    if (stage < 0 || stage >= StageCount || !release)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_release[stage] = release;
    // The application's destructor runs its routines last added first: taken out and added again, this one runs
    // ahead of every routine added so far, Qt SQL's among them (added with the first connection, it closes them
    // all).
    qRemovePostRoutine(&CProcessExit::ReleaseAll);
    qAddPostRoutine(&CProcessExit::ReleaseAll);
    if (!g_exitHandlerAdded) {
        std::atexit(&CProcessExit::ReleaseAll);
        g_exitHandlerAdded = true;
    }
}

void CProcessExit::ReleaseAll()
{
    // A release joins threads that may make an object again (of an earlier stage too): another pass releases it.
    for (int pass = 0; pass < 3; ++pass) {
        bool released = false;
        for (int stage = 0; stage < StageCount; ++stage) {
            void (*release)() = nullptr;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                release = g_release[stage];
                g_release[stage] = nullptr;
            }
            // Outside the lock, which registering takes.
            if (release) {
                release();
                released = true;
            }
        }
        if (!released)
            return;
    }
}
