#include "crashhandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

char g_dumpFile[1024] = "Test.dmp";
// The process that installed the handler; a child forked from it (a library's helper before its exec) inherits the
// handler, not the report.
pid_t g_ownPid = 0;
const size_t kAltStackSize = 64 * 1024;
char g_altStack[kAltStackSize];
const int kSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };

// Only async-signal-safe calls below.
void putText(int fd, const char *s)
{
    ssize_t r = write(fd, s, strlen(s));
    (void)r;
}

void putNumber(int fd, unsigned long long v, int base)
{
    char buf[32];
    int i = sizeof(buf) - 1;
    buf[i] = '\0';
    if (v == 0)
        buf[--i] = '0';
    while (v && i > 0) {
        buf[--i] = "0123456789abcdef"[v % base];
        v /= base;
    }
    putText(fd, buf + i);
}

// A forked child's crash is not the program's: no report over the program's, and no core in the working folder it
// shares with the program (the program folder), which would read as the program's own crash.
void endChildBySignal(int sig)
{
    struct rlimit core;
    if (getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &core);
    }
    raise(sig);
}

void onFatalSignal(int sig, siginfo_t *info, void *)
{
    if (getpid() != g_ownPid) {
        endChildBySignal(sig);
        return;
    }
    int fd = open(g_dumpFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        putText(fd, "ORV3 crash report\nsignal ");
        putNumber(fd, (unsigned long long)sig, 10);
        putText(fd, " (");
        putText(fd, sig == SIGSEGV ? "SIGSEGV" : sig == SIGBUS ? "SIGBUS" : sig == SIGFPE ? "SIGFPE"
                    : sig == SIGILL ? "SIGILL" : sig == SIGABRT ? "SIGABRT" : "?");
        putText(fd, ")\npid ");
        putNumber(fd, (unsigned long long)getpid(), 10);
        putText(fd, "\nthread ");
        putNumber(fd, (unsigned long long)syscall(SYS_gettid), 10);
        putText(fd, "\naddress 0x");
        putNumber(fd, (unsigned long long)(info ? (unsigned long)info->si_addr : 0), 16);
        putText(fd, "\nbacktrace:\n");
        void *frames[64];
        int n = backtrace(frames, 64);
        backtrace_symbols_fd(frames, n, fd);
        close(fd);
    }
    // SA_RESETHAND restored the default action: end the process by the signal.
    raise(sig);
}

} // namespace

void InstallCrashHandler(const char *dumpFile)
{
    if (dumpFile && *dumpFile) {
        strncpy(g_dumpFile, dumpFile, sizeof(g_dumpFile) - 1);
        g_dumpFile[sizeof(g_dumpFile) - 1] = '\0';
    }
    g_ownPid = getpid();
    // Load the unwinder now: backtrace() may allocate on its first call.
    void *warm[1];
    backtrace(warm, 1);

    stack_t ss;
    memset(&ss, 0, sizeof(ss));
    ss.ss_sp = g_altStack;
    ss.ss_size = kAltStackSize;
    sigaltstack(&ss, nullptr);

    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
}

void *InstallThreadCrashStack()
{
    void *stack = malloc(kAltStackSize);
    if (!stack)
        return nullptr;
    stack_t ss;
    memset(&ss, 0, sizeof(ss));
    ss.ss_sp = stack;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        free(stack);
        return nullptr;
    }
    return stack;
}

void ReleaseThreadCrashStack(void *token)
{
    if (!token)
        return;
    // Only take the stack away while it is the thread's current one.
    stack_t current;
    memset(&current, 0, sizeof(current));
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == token && !(current.ss_flags & SS_ONSTACK)) {
        stack_t off;
        memset(&off, 0, sizeof(off));
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    free(token);
}
