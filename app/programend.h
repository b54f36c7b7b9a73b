#ifndef PROGRAMEND_H
#define PROGRAMEND_H

// The one step every way out of main goes through (a refused or cancelled login, a signal during start-up, a second
// copy's box, the window's close, a log-out): the program's own threads are stopped and joined while Qt and the
// stores still exist, so that nothing of ours runs on under the exit handlers that destroy Qt's statics. After the
// main window's close it finds most services gone already and releases what is left.
class QStringList;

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
    // Threads of this process besides the calling one, with their names when asked.
    static int OtherThreads(QStringList *names = nullptr);
};

#endif
