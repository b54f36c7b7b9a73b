// exit() for the whole process. The program defines it, and the program's own definitions come first when a library
// binds its calls (Qt's X plugin on a broken display, an adapter's SDK, anything loaded later): every exit() reaches
// the program's end before the C library runs a single exit handler. Exit handlers run in the reverse order of their
// registration, and a library registers its own (or makes the static object Qt SQL keeps its connections in) at any
// moment, so no handler of the program's could be sure to run ahead of them.
#include "programend.h"

#include <cstdlib>

#include <dlfcn.h>
#include <unistd.h>

extern "C" void exit(int status) noexcept
{
    CProgramEnd::TakeExit(status);
    // Where the program's end does not apply: the C library's exit.
    using ExitFunction = void (*)(int);
    static const auto next = reinterpret_cast<ExitFunction>(::dlsym(RTLD_NEXT, "exit"));
    if (next)
        next(status);
    ::_exit(status);
}
