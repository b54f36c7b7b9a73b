// Installs the crash handler and then faults the way the argument says.
#include "crashhandler.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    InstallCrashHandler("Test.dmp");
    const char *how = argc > 1 ? argv[1] : "segv";
    if (std::strcmp(how, "abort") == 0)
        std::abort();
    volatile int *p = nullptr;
    *p = 42;
    return 0;
}
