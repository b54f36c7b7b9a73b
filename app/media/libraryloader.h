#ifndef LIBRARYLOADER_H
#define LIBRARYLOADER_H

#include <QString>

// Dynamic loading of adapters and play libraries. Libraries stay loaded until the process ends.
namespace media {

// Loads a library with workFolder as the process's current folder, restoring restoreFolder afterwards whatever
// happens. Returns the module handle, or null (the loader's message is written to standard output).
void *LoadLibraryIn(const QString &libraryPath, const QString &workFolder, const QString &restoreFolder);

// The address of an export by its exact name, or null when the module is null or lacks it.
void *ResolveProc(void *module, const char *name);

}  // namespace media

#endif
