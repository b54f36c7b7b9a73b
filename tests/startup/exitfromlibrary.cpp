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
//                                    err, errx or quick_exit;
//   EXIT_FROM_LIBRARY_CHILD=<way>    in place of the exit, the library forks a child (as D-Bus's autolaunch does) that
//                                    calls exit(code) ("exit"), the same past an exit handler the library registered
//                                    at its load that aborts outside the process it was registered in, as Qt D-Bus's
//                                    does ("handler"), aborts ("abort"), or waits until the library ends it with
//                                    SIGTERM ("term", sent right after the fork); cores are allowed as far as the hard limit
//                                    lets, as on a desktop that keeps them. The library writes "a library's child
//                                    forked: <pid>", waits for the child and writes "a library's child: status <n>"
//                                    or "a library's child: signal <n>"; the process goes on.
// It writes "exit from a library: <code>" to stderr right before an exit. The variables and LD_PRELOAD are taken out of the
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
#include <csignal>
#include <error.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<int> g_exitInClose{-1};
bool g_exitInCloseOnThread = false;
// Plain data: set by the constructor below, which may run before the library's static objects are made.
char g_how[32] = {};

char g_child[16] = {};
pid_t g_loadedIn = 0;

// An exit handler that aborts outside the process it was registered in, as Qt D-Bus's does.
void AbortOutsideItsProcess()
{
    if (::getpid() != g_loadedIn)
        std::abort();
}

// A child forked by the library ends as EXIT_FROM_LIBRARY_CHILD asks; the library tells how it ended.
void ForkChild(int code)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (std::strcmp(g_child, "abort") == 0)
            std::abort();
        if (std::strcmp(g_child, "term") == 0)
            for (;;)
                ::pause();
        std::exit(code);
    }
    if (child > 0)
        std::fprintf(stderr, "a library's child forked: %d\n", int(child));
    if (child > 0 && std::strcmp(g_child, "term") == 0)
        ::kill(child, SIGTERM);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        std::fprintf(stderr, "a library's child: not waited for (%s)\n", std::strerror(errno));
        return;
    }
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "a library's child: signal %d\n", WTERMSIG(status));
    else
        std::fprintf(stderr, "a library's child: status %d\n", WEXITSTATUS(status));
}

void ExitNow(int code)
{
    if (g_child[0]) {
        ForkChild(code);
        return;
    }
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
    const char *child = std::getenv("EXIT_FROM_LIBRARY_CHILD");
    std::snprintf(g_child, sizeof g_child, "%s", child ? child : "");
    if (g_child[0]) {
        g_loadedIn = ::getpid();
        if (std::strcmp(g_child, "handler") == 0)
            std::atexit(&AbortOutsideItsProcess);
        struct rlimit core;
        if (::getrlimit(RLIMIT_CORE, &core) == 0) {
            core.rlim_cur = core.rlim_max;
            ::setrlimit(RLIMIT_CORE, &core);
        }
    }
    ::unsetenv("EXIT_FROM_LIBRARY_CHILD");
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
