// Installs the crash handler and then faults the way the argument says.
#include "crashhandler.h"
#include "mythread.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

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
