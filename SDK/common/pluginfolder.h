#ifndef PLUGINFOLDER_H
#define PLUGINFOLDER_H

#include <string>

// The folder that holds this plug-in, so that the maker's libraries are found
// beside it whatever the process's working folder is.
std::string PluginFolder();

// dlopen()s <plug-in folder>/<fileName>; the library stays loaded until the
// process ends. Null (with a debug line) when it cannot be loaded.
void *LoadBesidePlugin(const char *fileName);

#endif
