#include "brokenpipes.h"

#include <csignal>

namespace platform {
namespace {

// The write that raised it returns EPIPE once this returns.
void OnBrokenPipe(int) {}

} // namespace

bool FailWritesToGoneReaders()
{
    struct sigaction current = {};
    if (::sigaction(SIGPIPE, nullptr, &current) != 0)
        return false;
    if (current.sa_handler == SIG_IGN)
        return true;
    struct sigaction action = {};
    action.sa_handler = &OnBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGPIPE, &action, nullptr) == 0;
}

} // namespace platform
