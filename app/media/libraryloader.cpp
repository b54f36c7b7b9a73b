/*
 * Wraps dlopen and dlsym, switching the process-wide current folder around the load.
 */
#include "libraryloader.h"

#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include <cstdio>

namespace media {

void *LoadLibraryIn(const QString &libraryPath, const QString &workFolder, const QString &restoreFolder)
{
    QDir::setCurrent(workFolder);
    // Clears an older error, so the message read after a failed dlopen belongs to this load.
    dlerror();
    void *module = dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *error = dlerror();
        std::printf("%s\n", error ? error : "library load failed");
        std::fflush(stdout);
    }
    QDir::setCurrent(restoreFolder);
    return module;
}

void *ResolveProc(void *module, const char *name)
{
    // A null handle must not reach dlsym, which may treat it as a request for a default search.
    if (!module || !name)
        return nullptr;
    return dlsym(module, name);
}

}  // namespace media
