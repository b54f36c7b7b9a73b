/*
 * Finds the folder of the binary that contains this code by asking the dynamic linker which file
 * an address inside it was loaded from. LoadBesidePlugin builds a path on that folder and opens
 * the library there.
 */
#include "pluginfolder.h"

#include "debugout.h"

#include <dlfcn.h>

std::string PluginFolder()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&PluginFolder), &info) == 0 || !info.dli_fname)
        return std::string(".");
    const std::string path = info.dli_fname;
    // "/opt/app/libx.so" gives "/opt/app", and a bare file name gives ".".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void *LoadBesidePlugin(const char *fileName)
{
    const std::string path = PluginFolder() + "/" + fileName;
    // The path contains a slash, so dlopen skips its usual library search. RTLD_NOW makes
    // unresolved functions fail here, not at a later call, and RTLD_LOCAL keeps the library's
    // symbols from serving libraries loaded afterwards.
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // dlerror clears its message when read, so it is called once and the pointer kept.
        const char *why = dlerror();
        OutputDebugText((std::string("adapter: cannot load ") + path + ": " + (why ? why : "")).c_str());
    }
    return lib;
}
