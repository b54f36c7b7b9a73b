/*
 * Reads the soft limits on open files and on the user's processes, and lifts the first to its hard
 * limit, logging the outcome.
 */
#include "resourcelimits.h"

#include "debugout.h"

#include <QString>

#include <sys/resource.h>

namespace platform {
namespace {

long SoftLimit(int resource)
{
    rlimit limit{};
    // An unlimited resource and a failed query both come out as -1.
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return long(limit.rlim_cur);
}

} // namespace

ResourceLimits CurrentResourceLimits()
{
    ResourceLimits limits;
    limits.openFiles = SoftLimit(RLIMIT_NOFILE);
    limits.threads = SoftLimit(RLIMIT_NPROC);
    return limits;
}

ResourceLimits RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
        const rlim_t was = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            OutputDebugText(QStringLiteral("open files: the limit stays at %1").arg(qulonglong(was)));
    }
    // Read back from the system rather than taken from `limit`, so a refused raise reports the old
    // value.
    const ResourceLimits got = CurrentResourceLimits();
    OutputDebugText(QStringLiteral("open files: %1, threads: %2 (-1: no limit)").arg(got.openFiles).arg(got.threads));
    return got;
}

} // namespace platform
