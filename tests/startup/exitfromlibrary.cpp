// A library loaded into the ORV3 program (LD_PRELOAD) that ends the process with exit() from a thread of its own, as
// a maker's library may:
//   EXIT_FROM_LIBRARY=<ms>,<code>   exit(code) that many milliseconds after the library was loaded;
//   EXIT_FROM_LIBRARY_FILE=<path>   with <ms> 0: exit(code) once that file exists;
//   EXIT_FROM_LIBRARY_IN_CLOSE=1     with <ms> 0: exit(code) on the window's thread the first time the program closes
//                                    its windows (QApplication::closeAllWindows, which only its end calls): a library
//                                    called inside the program's end.
// It writes "exit from a library: <code>" to stderr right before. The variables and LD_PRELOAD are taken out of the
// environment at once: the programs the process starts (the backup program, a log-out's new copy) load nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <atomic>

#include <dlfcn.h>
#include <unistd.h>

namespace {

std::atomic<int> g_exitInClose{-1};

void ExitNow(int code)
{
    std::fprintf(stderr, "exit from a library: %d\n", code);
    std::fflush(stderr);
    std::exit(code);
}

void ExitLater(int ms, int code, std::string file)
{
    if (ms == 0 && !file.empty()) {
        while (::access(file.c_str(), F_OK) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    ExitNow(code);
}

__attribute__((constructor)) void StartExitThread()
{
    const char *asked = std::getenv("EXIT_FROM_LIBRARY");
    const char *file = std::getenv("EXIT_FROM_LIBRARY_FILE");
    int ms = 0, code = 0;
    const bool valid = asked && std::sscanf(asked, "%d,%d", &ms, &code) == 2;
    const std::string path = file ? file : "";
    const bool inClose = std::getenv("EXIT_FROM_LIBRARY_IN_CLOSE") != nullptr;
    ::unsetenv("EXIT_FROM_LIBRARY");
    ::unsetenv("EXIT_FROM_LIBRARY_FILE");
    ::unsetenv("EXIT_FROM_LIBRARY_IN_CLOSE");
    ::unsetenv("LD_PRELOAD");
    if (valid && inClose)
        g_exitInClose = code;
    else if (valid)
        std::thread(&ExitLater, ms, code, path).detach();
}

} // namespace

// QApplication::closeAllWindows(), taken before Qt's for the program's own calls.
extern "C" void _ZN12QApplication15closeAllWindowsEv()
{
    const int code = g_exitInClose.exchange(-1);
    if (code >= 0)
        ExitNow(code);
    using Function = void (*)();
    static const auto qt = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "_ZN12QApplication15closeAllWindowsEv"));
    qt();
}
