#ifndef STARTDEADLINE_H
#define STARTDEADLINE_H

// The bound on a termination request during the start. A step of the start that cannot look at the request (one
// call into a parser, a library's own set-up) would hold the signal for as long as it runs, longer the larger the
// site and the busier the machine. While the start runs nothing of the user's stores waits to be written (a load cut
// short saves none of its stores, and every store is written whole or not at all) but the notices its loads told,
// so a request that no end step has taken up within the bound keeps those (SetSaves) and ends the process there,
// with status 0 for a signal, or the status of the request's own cause (SetCause).
//
// Armed once, first thing in main after the signal handlers; disarmed where the program's own end step takes the
// request (the main window's loop runs, or main is left), whose waits have bounds of their own. One watch thread
// while armed, joined by Disarm, and by the exit handlers when the process exits while it is armed.
class CStartDeadline
{
public:
    static constexpr int DefaultBoundMs = 2500;

    // From now until Disarm: a request not taken up within boundMs ends the process.
    static void Arm(int boundMs = DefaultBoundMs);
    // The end step takes the request from here; safe to call more than once, and without Arm.
    static void Disarm();
    // The request came for a cause of its own rather than a signal (the display gone while the start runs, which
    // ends the program with status 1 and its line): the deadline's end tells `line` and ends with `status`. From any
    // thread; the first cause stays. `line` lives as long as the process.
    static void SetCause(const char *line, int status);
    // What the deadline's end writes before the process ends, on the watch thread (what the start's stores told
    // that still waits for the window's loop): the same first step as every end's. Set before Arm's bound can pass.
    static void SetSaves(void (*saves)());
    // The end of the process before the program's own end is in place (this deadline's, an exit() from a library
    // from the first instruction on), from any thread: the saves above when set, then the process ends with
    // `status` (CExitStatus: a status parked meanwhile wins), running no exit handler under the start's threads.
    // Entered once: a second caller waits for the first's end.
    [[noreturn]] static void EndNow(int status);
};

#endif
