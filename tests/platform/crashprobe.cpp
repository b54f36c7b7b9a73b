// Installs the crash handler and then faults the way the argument says. "child-<how>": a forked child faults that
// way, cores allowed as far as the hard limit lets (as on a desktop that keeps them); the parent writes how it ended
// ("child: signal N", "child: status N") and ends with 0.
#include "crashhandler.h"
#include "mythread.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Recurses until the thread's stack is gone; the volatile buffer keeps every
// frame alive and the call from becoming a loop.
int overflow(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return overflow(depth + 1) + frame[0];
}

int overflowThread(void *)
{
    return overflow(0);
}

} // namespace

int main(int argc, char **argv)
{
    InstallCrashHandler("Test.dmp");
    const char *how = argc > 1 ? argv[1] : "segv";
    if (std::strncmp(how, "child-", 6) == 0) {
        struct rlimit core;
        if (::getrlimit(RLIMIT_CORE, &core) == 0) {
            core.rlim_cur = core.rlim_max;
            ::setrlimit(RLIMIT_CORE, &core);
        }
        how += 6;
        const pid_t child = ::fork();
        if (child > 0) {
            int status = 0;
            if (::waitpid(child, &status, 0) != child)
                return 2;
            if (WIFSIGNALED(status))
                std::printf("child: signal %d\n", WTERMSIG(status));
            else
                std::printf("child: status %d\n", WEXITSTATUS(status));
            return 0;
        }
        if (child < 0)
            return 2;
    }
    if (std::strcmp(how, "abort") == 0)
        std::abort();
    if (std::strcmp(how, "threadoverflow") == 0) {
        CMyThread worker;
        worker.SetThreadFunc(overflowThread, nullptr);
        worker.start();
        worker.wait();
        return 0;
    }
    volatile int *p = nullptr;
    *p = 42;
    return 0;
}
