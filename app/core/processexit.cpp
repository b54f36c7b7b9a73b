#include "processexit.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

// Plain data only: the exit handler may run while static objects are going.
std::mutex g_mutex;
void (*g_release[CProcessExit::StageCount])() = {};
bool g_exitHandlerAdded = false;
std::atomic<int> g_threadsLeft{0};
int g_registrations[CProcessExit::StageCount] = {};

} // namespace

void CProcessExit::Register(Stage stage, void (*release)())
{
    if (stage < 0 || stage >= StageCount || !release)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_release[stage] = release;
    ++g_registrations[stage];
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
            // What a thread left running may use stays (a release before may have left one); the process ends
            // around it.
            if (ThreadsLeftRunning())
                return;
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

int CProcessExit::Registrations(Stage stage)
{
    if (stage < 0 || stage >= StageCount)
        return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_registrations[stage];
}

void CProcessExit::CountThreadLeftRunning()
{
    g_threadsLeft.fetch_add(1);
}

void CProcessExit::CountThreadEnded()
{
    g_threadsLeft.fetch_sub(1);
}

bool CProcessExit::ThreadsLeftRunning()
{
    return g_threadsLeft.load() > 0;
}
