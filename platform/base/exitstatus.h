#ifndef EXITSTATUS_H
#define EXITSTATUS_H

// The status the process ends with, and its one last step. A library may call exit() on a thread of its own at any
// moment: while the program ends for another cause (a close, a log-out, a termination signal, the start's deadline)
// that status is parked here and the process ends with it, whatever the program's own end meant to end with. From
// the moment the program's end decides its status (a log-out's new copy is about to start, the process ends now) a
// later exit() waits for that end. Plain atomics only: usable from the first instruction, before any static object
// is made and while they go.
class CExitStatus
{
public:
    enum class Parked {
        Kept,       // the status is kept: the process ends with it
        Waits,      // another status was kept first, or the process ends now: the caller waits for that end
        EndsItself  // main has left after its end: nothing else ends the process for this caller, which ends it
    };

    // A status asked for from outside the program (a library's exit()), for the end under way or coming.
    static Parked Park(int status);
    // Whether a status is parked: the process ends with it.
    static bool IsParked();
    // From here the process ends with its own status: the status parked so far, -1 when none. A later Park waits.
    static int Decide();
    // Main has left after the program's end, and the C library's exit goes on: false when a status was parked
    // first (the caller ends the process with it). A later Park ends the process itself.
    static bool LeaveMain();
    // The process ends now, with the parked status if one was kept (else `own`): the standard streams are flushed
    // and no exit handler or static object's destructor runs. Entered once: a second caller waits for the first's
    // end.
    [[noreturn]] static void EndNow(int own);
};

#endif
