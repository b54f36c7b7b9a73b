// Binds one function of a maker's SDK by name, falling back to a stand-in
// that answers failure when the library or the function is missing, so an
// adapter never calls through a null pointer.
#pragma once

#include "debugout.h"

#include <dlfcn.h>
#include <string>

template <typename F>
void BindSdkSymbol(const char *make, void *library, const char *name, F fallback, F *slot)
{
    void *symbol = library ? dlsym(library, name) : nullptr;
    if (library && !symbol)
        OutputDebugText((std::string(make) + ": missing SDK function " + name).c_str());
    *slot = symbol ? reinterpret_cast<F>(symbol) : fallback;
}
