#ifndef CRASHHANDLER_H
#define CRASHHANDLER_H

// In place of a minidump: on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) a text report is written to the dump file (relative names resolve
// against the working folder at the moment of the crash), replacing an older
// one: signal, process id, thread id, fault address and a backtrace. The
// process then ends by the signal's default action, with no dialog. A child
// forked from the process (before its exec) that crashes writes no report and
// no core: it ends by the signal alone.
void InstallCrashHandler(const char *dumpFile = "Test.dmp");

// A spare signal stack is per thread: without one, a stack overflow on a
// thread leaves no report. Every thread the program starts takes its own at
// its start and gives it back as its last step (the token may be null).
void *InstallThreadCrashStack();
void ReleaseThreadCrashStack(void *token);

#endif
