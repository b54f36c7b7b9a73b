#include "backupprocess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

CBackupProcess::CBackupProcess(QObject *parent)
    : QProcess(parent)
    , m_parent(::getpid())
{
}

// Runs in the child between fork and exec: only async-signal-safe calls.
void CBackupProcess::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // This program may have ended before the request was in place: then
    // nobody would send the signal, so the child does not go on.
    if (::getppid() != m_parent)
        ::_exit(0);
}
