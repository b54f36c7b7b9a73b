// Start-up of the benchmarks that run the real main window: from the run folder's program folder, where the
// adapters are, with the program tree in memory and no window on the screen.
#ifndef BENCHRUNFOLDER_H
#define BENCHRUNFOLDER_H

#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

// Call first in main. The adapter list is read from the current folder before main: when the current folder has
// no adapters, this starts the program again from the run folder's program folder (and returns only on failure,
// false). The program tree (and with it the alarm log's database) goes to memory: what is measured is the
// program's memory, not the disk of a shared machine.
inline bool EnterRunFolder(char **argv, const char *defaultRunDir)
{
    if (qEnvironmentVariableIsEmpty("ORV3_RUN_DIR"))
        qputenv("ORV3_RUN_DIR", defaultRunDir);
    const QByteArray bin = qgetenv("ORV3_RUN_DIR") + "/bin";
    if (access("SDK/SDKInfo.xml", R_OK) != 0) {
        if (chdir(bin.constData()) != 0 || access("SDK/SDKInfo.xml", R_OK) != 0) {
            std::fprintf(stderr, "no adapters in %s\n", bin.constData());
            return false;
        }
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return false;
    }
    if (qEnvironmentVariableIsEmpty("TMPDIR") && access("/dev/shm", W_OK) == 0)
        qputenv("TMPDIR", "/dev/shm");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORV3_TIPS_AUTOCLOSE", "1");
    qputenv("ARCHIVER3_PORT", "0");
    return true;
}

#endif
