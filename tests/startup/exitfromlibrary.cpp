// A library loaded into the ORV3 program (LD_PRELOAD) that ends the process with exit() from a thread of its own, as
// a maker's library may:
//   EXIT_FROM_LIBRARY=<ms>,<code>   exit(code) that many milliseconds after the library was loaded;
//   EXIT_FROM_LIBRARY_FILE=<path>   with <ms> 0: exit(code) once that file exists.
// It writes "exit from a library: <code>" to stderr right before. The variables and LD_PRELOAD are taken out of the
// environment at once: the programs the process starts (the backup program, a log-out's new copy) load nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

void ExitLater(int ms, int code, std::string file)
{
    if (ms == 0 && !file.empty()) {
        while (::access(file.c_str(), F_OK) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    std::fprintf(stderr, "exit from a library: %d\n", code);
    std::fflush(stderr);
    std::exit(code);
}

__attribute__((constructor)) void StartExitThread()
{
    const char *asked = std::getenv("EXIT_FROM_LIBRARY");
    const char *file = std::getenv("EXIT_FROM_LIBRARY_FILE");
    int ms = 0, code = 0;
    const bool valid = asked && std::sscanf(asked, "%d,%d", &ms, &code) == 2;
    const std::string path = file ? file : "";
    ::unsetenv("EXIT_FROM_LIBRARY");
    ::unsetenv("EXIT_FROM_LIBRARY_FILE");
    ::unsetenv("LD_PRELOAD");
    if (valid)
        std::thread(&ExitLater, ms, code, path).detach();
}

} // namespace
