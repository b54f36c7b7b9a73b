#ifndef PROGRAMEND_H
#define PROGRAMEND_H

// The one step every way out of main goes through (a refused or cancelled login, a signal during start-up, a second
// copy's box, the window's close, a log-out): the program's own threads are stopped and joined while Qt and the
// stores still exist, so that nothing of ours runs on under the exit handlers that destroy Qt's statics. After the
// main window's close it finds most services gone already and releases what is left.
class QStringList;

#include <functional>

class CProgramEnd
{
public:
    CProgramEnd() = default;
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

private:
    static void BeginEnd();
    // The adapters' SDKs cleaned up, the look-ups a close cut off joined, Qt's pool emptied.
    static void StopAdapters();
    // Waits for joined threads to leave and names, in the debug output, those left.
    static void TellThreadsLeft();
};

#endif
