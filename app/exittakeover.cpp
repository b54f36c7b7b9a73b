// exit() for the whole process, and the C library's other ways out that a library may take. The program defines them,
// and the program's own definitions come first when a library binds its calls (Qt's X plugin on a broken display, an
// adapter's SDK, anything loaded later): every one reaches the program's end before the C library runs a single exit
// handler, from the process's first instruction. Exit handlers run in the reverse order of their registration, and a
// library registers its own (or makes the static object Qt SQL keeps its connections in) at any moment, so no handler
// of the program's could be sure to run ahead of them.
//
// The C library's error(), error_at_line(), err() and errx() (and their va_list forms) call its exit() from inside
// it, where no definition of the program's is seen: they are defined here as the C library writes them (the same
// text on stderr), and their exit is the program's. quick_exit() ends the process with the program's end in place of
// the handlers registered with at_quick_exit().
#include "programend.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

// The C library's own, which error() and err() read and set (<error.h>, <errno.h>); not included, so that nothing
// declares the functions below differently.
extern "C" {
extern void (*error_print_progname)(void);
extern unsigned int error_message_count;
extern int error_one_per_line;
extern char *program_invocation_name;
extern char *program_invocation_short_name;
}

namespace {

using ExitFunction = void (*)(int);

// Where the program's end does not apply (main's own exit after the end): the C library's own.
[[noreturn]] void NextExit(const char *name, int status)
{
    const auto next = reinterpret_cast<ExitFunction>(::dlsym(RTLD_NEXT, name));
    if (next)
        next(status);
    ::_exit(status);
}

// The end of error()'s and error_at_line()'s text, as the C library writes it; then their exit.
void ErrorTail(int status, int errnum, const char *format, va_list args)
{
    std::vfprintf(stderr, format, args);
    ++error_message_count;
    if (errnum)
        std::fprintf(stderr, ": %s", std::strerror(errnum));
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // The program's end writes on stderr too, on another thread: the stream is let go first.
    funlockfile(stderr);
    if (status)
        std::exit(status);
}

// warn()'s and warnx()'s text, as the C library writes it.
void Warn(const char *format, va_list args, bool withErrno)
{
    const int saved = errno;
    flockfile(stderr);
    std::fprintf(stderr, "%s: ", program_invocation_short_name);
    if (format)
        std::vfprintf(stderr, format, args);
    if (withErrno)
        std::fprintf(stderr, format ? ": %s" : "%s", std::strerror(saved));
    std::fputc('\n', stderr);
    funlockfile(stderr);
}

} // namespace

extern "C" void exit(int status) noexcept
{
    CProgramEnd::TakeExit(status);
    NextExit("exit", status);
}

extern "C" void quick_exit(int status) noexcept
{
    CProgramEnd::TakeExit(status);
    NextExit("quick_exit", status);
}

extern "C" void error(int status, int errnum, const char *format, ...)
{
    std::fflush(stdout);
    flockfile(stderr);
    if (error_print_progname)
        error_print_progname();
    else
        std::fprintf(stderr, "%s: ", program_invocation_name);
    va_list args;
    va_start(args, format);
    ErrorTail(status, errnum, format, args);
    va_end(args);
}

extern "C" void error_at_line(int status, int errnum, const char *file, unsigned int line, const char *format, ...)
{
    if (error_one_per_line) {
        // The same place as the last message: nothing is written, and the C library does not end either.
        static const char *lastFile = nullptr;
        static unsigned int lastLine = 0;
        if (lastLine == line
            && (file == lastFile || (lastFile && file && std::strcmp(lastFile, file) == 0)))
            return;
        lastFile = file;
        lastLine = line;
    }
    std::fflush(stdout);
    flockfile(stderr);
    if (error_print_progname)
        error_print_progname();
    else
        std::fprintf(stderr, "%s:", program_invocation_name);
    if (file)
        std::fprintf(stderr, "%s:%u: ", file, line);
    else
        std::fputc(' ', stderr);
    va_list args;
    va_start(args, format);
    ErrorTail(status, errnum, format, args);
    va_end(args);
}

extern "C" void verr(int status, const char *format, va_list args)
{
    Warn(format, args, true);
    std::exit(status);
}

extern "C" void verrx(int status, const char *format, va_list args)
{
    Warn(format, args, false);
    std::exit(status);
}

extern "C" void err(int status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    verr(status, format, args);
}

extern "C" void errx(int status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    verrx(status, format, args);
}
