#include "exitstatus.h"

#include <atomic>
#include <cstdio>

#include <unistd.h>

namespace {

// Nothing parked; any other negative value is a state, a value from 0 up a parked status.
constexpr int kNone = -1;
// The process ends with its own status now.
constexpr int kDecided = -2;
// Main has left, its end done; the C library's exit runs.
constexpr int kMainLeft = -3;

// Constant-initialised: valid before any constructor of the process has run.
std::atomic<int> g_status{kNone};
std::atomic<bool> g_ending{false};

[[noreturn]] void WaitForTheEnd()
{
    for (;;)
        ::pause();
}

} // namespace

CExitStatus::Parked CExitStatus::Park(int status)
{
    int expected = kNone;
    if (g_status.compare_exchange_strong(expected, status & 0xff))
        return Parked::Kept;
    return expected == kMainLeft ? Parked::EndsItself : Parked::Waits;
}

bool CExitStatus::IsParked()
{
    return g_status.load() >= 0;
}

int CExitStatus::Decide()
{
    int current = g_status.load();
    while (current == kNone || current == kMainLeft) {
        if (g_status.compare_exchange_weak(current, kDecided))
            return -1;
    }
    return current >= 0 ? current : -1;
}

bool CExitStatus::LeaveMain()
{
    int expected = kNone;
    return g_status.compare_exchange_strong(expected, kMainLeft) || expected == kMainLeft;
}

void CExitStatus::EndNow(int own)
{
    if (g_ending.exchange(true))
        WaitForTheEnd();
    const int parked = Decide();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(parked >= 0 ? parked : own & 0xff);
}
