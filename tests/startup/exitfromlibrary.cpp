// A library loaded into the ORV3 program (LD_PRELOAD) that ends the process with exit() from a thread of its own, as
// a maker's library may:
//   EXIT_FROM_LIBRARY=<ms>,<code>   exit(code) that many milliseconds after the library was loaded;
//   EXIT_FROM_LIBRARY_FILE=<path>   with <ms> 0: exit(code) once that file exists;
//   EXIT_FROM_LIBRARY_IN_CLOSE=1     with <ms> 0: exit(code) on the window's thread the first time the program closes
//                                    its windows (QApplication::closeAllWindows, which only its end calls): a library
//                                    called inside the program's end; EXIT_FROM_LIBRARY_IN_CLOSE=thread: exit(code) on
//                                    a thread of its own then, and the close goes on once that thread waits in the
//                                    program's exit (or after a minute);
//   EXIT_FROM_LIBRARY_HOW=<way>      the C library's way out taken: exit (without the variable), error, error_at_line,
//                                    err, errx or quick_exit.
// It writes "exit from a library: <code>" to stderr right before. The variables and LD_PRELOAD are taken out of the
// environment at once: the programs the process starts (the backup program, a log-out's new copy) load nothing.
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <atomic>

#include <err.h>
#include <error.h>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<int> g_exitInClose{-1};
bool g_exitInCloseOnThread = false;
// Plain data: set by the constructor below, which may run before the library's static objects are made.
char g_how[32] = {};

void ExitNow(int code)
{
    std::fprintf(stderr, "exit from a library: %d\n", code);
    std::fflush(stderr);
    if (std::strcmp(g_how, "error") == 0)
        ::error(code, ENOENT, "a library's error");
    else if (std::strcmp(g_how, "error_at_line") == 0)
        ::error_at_line(code, 0, "library.c", 12, "a library's error");
    else if (std::strcmp(g_how, "err") == 0)
        ::err(code, "a library's error");
    else if (std::strcmp(g_how, "errx") == 0)
        ::errx(code, "a library's error");
    else if (std::strcmp(g_how, "quick_exit") == 0)
        std::quick_exit(code);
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
    const char *inCloseHow = std::getenv("EXIT_FROM_LIBRARY_IN_CLOSE");
    const bool inClose = inCloseHow != nullptr;
    g_exitInCloseOnThread = inClose && std::strcmp(inCloseHow, "thread") == 0;
    const char *how = std::getenv("EXIT_FROM_LIBRARY_HOW");
    std::snprintf(g_how, sizeof g_how, "%s", how ? how : "");
    ::unsetenv("EXIT_FROM_LIBRARY_HOW");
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

// Whether that thread of this process sleeps in pause(), where the program's exit() keeps a thread that called it
// while the window's thread ends the process.
bool WaitsInExit(pid_t thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", int(thread));
    FILE *file = std::fopen(path, "r");
    if (!file)
        return false;
    long number = -1;
    const bool read = std::fscanf(file, "%ld", &number) == 1;
    std::fclose(file);
    return read && number == SYS_pause;
}

// exit(code) on a thread of its own, during the program's close; the close goes on once it waits in the program's
// exit.
void ExitOnThreadDuringClose(int code)
{
    static std::atomic<pid_t> thread{0};
    std::thread([code] {
        thread = pid_t(::syscall(SYS_gettid));
        ExitNow(code);
    }).detach();
    for (int i = 0; i < 12000; ++i) {
        const pid_t id = thread.load();
        if (id != 0 && WaitsInExit(id))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// QApplication::closeAllWindows(), taken before Qt's for the program's own calls.
extern "C" void _ZN12QApplication15closeAllWindowsEv()
{
    const int code = g_exitInClose.exchange(-1);
    if (code >= 0 && g_exitInCloseOnThread)
        ExitOnThreadDuringClose(code);
    else if (code >= 0)
        ExitNow(code);
    using Function = void (*)();
    static const auto qt = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "_ZN12QApplication15closeAllWindowsEv"));
    qt();
}
