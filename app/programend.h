#ifndef PROGRAMEND_H
#define PROGRAMEND_H

// The one step every way out of main goes through (a refused or cancelled login, a signal during start-up, a second
// copy's box, the window's close, a log-out): the program's own threads are stopped and joined while Qt and the
// stores still exist, so that nothing of ours runs on under the exit handlers that destroy Qt's statics. After the
// main window's close it finds most services gone already and releases what is left.
class QStringList;

#include <functional>

//
// Something outside the program may end the process too: Qt's X plugin calls exit(1) as soon as it sees the
// display's connection broken (a desktop session that ends, an X server restarted, a remote display dropped), a
// library may call exit() on any thread, and exit() would run the exit handlers and static destructors (a library's,
// Qt SQL's connection list) under the program's running threads. Every exit() is taken over (the program defines it,
// and every library's call binds to that first), on the window's thread, before any handler runs, and made the
// program's own end (SetEndFromOutside), with the status asked for (1 for the display, as Qt's own).
class CProgramEnd
{
public:
    // From here until the process ends, an end from outside the program takes the program's own end.
    CProgramEnd();
    // Runs the end and tells, in the debug output, how many threads besides the main one are left.
    ~CProgramEnd();
    CProgramEnd(const CProgramEnd &) = delete;
    CProgramEnd &operator=(const CProgramEnd &) = delete;

    // Releases the process-wide services that exist, in the main window's order; safe to call more than once.
    static void Run();
    // The end after the main window existed, once its close has written every save and stopped its threads and
    // the data manager's: the adapters' threads are stopped (not when a thread was left running: it may use them),
    // `beforeExit` runs and gives the code to end with (a log-out's new copy starts once this one has let go of its
    // stores), and the process ends with it without freeing the window, its trees and models or the services: freeing them takes time
    // that grows with the devices, and a thread left running may still use them.
    [[noreturn]] static void EndProcess(const std::function<int()> &beforeExit);
    // Threads of this process besides the calling one, with their names when asked.
    static int OtherThreads(QStringList *names = nullptr);
    // How the program ends from where main stands (set as its stages change; GUI thread): every store written
    // before any wait, the waits bounded, then the process ends with the code given. Taken by an end from outside
    // the program; without one, EndBeforeWindow.
    static void SetEndFromOutside(std::function<void(int)> end);
    // The end before the main window (also the destructor's): notices still waiting kept for the next start, the
    // program's threads stopped and joined, then the process ends with `code`.
    [[noreturn]] static void EndBeforeWindow(int code);
    // The end from outside the program, on the window's thread: the end set above, with that status. From another
    // thread the window's thread is asked for it and this thread waits for the process's end. Entered again from
    // inside the end, the end goes on with the steps after the one cut into.
    [[noreturn]] static void EndFromOutside(const char *why, int code);
    // An exit() from anywhere in the process (exittakeover.cpp), from its first instruction: the program's own end,
    // before any exit handler of a library or a static object runs; before that end is in place, EndEarly. In a forked
    // child the child ends at once (_exit), running none of the program's exit handlers. Returns only for main's own
    // exit after the program's end: the C library's exit goes on then.
    static void TakeExit(int status);
    // The end where the program's own end cannot run: before it is in place (nothing of the user's loaded yet: what
    // the start told is kept), or on another thread once main has left after it. Tells `why`, then the process ends
    // with `code` (a library's status parked meanwhile wins), running no exit handler or static destructor under
    // the threads still running. From any thread.
    [[noreturn]] static void EndEarly(const char *why, int code);

private:
    static void BeginEnd();
    // The end without a window: BeginEnd, the notices kept, Run, TellThreadsLeft.
    static void EndWithoutWindow();
    [[noreturn]] static void ExitNow(int code);
    // The adapters' SDKs cleaned up, the look-ups a close cut off joined, Qt's pool emptied.
    static void StopAdapters();
    // Waits for joined threads to leave and names, in the debug output, those left.
    static void TellThreadsLeft();
};

#endif
