/*
 * Binds the Portrelay functions at run time from the library beside the plug-in, once per process,
 * and hands each caller a copy of the resulting table.
 */
#include "portrelayapi.h"

#include "pluginfolder.h"
#include "portrelay.h"

#include <dlfcn.h>
#include <mutex>
#include <type_traits>

PortrelayApi PortrelayApi::Load()
{
    static std::once_flag once;
    static PortrelayApi api;
    // A failed load also counts as the one run, so later calls return the same null slots without
    // trying again.
    std::call_once(once, [] {
        void *lib = LoadBesidePlugin("libPortrelay.so");
        if (!lib)
            return;
        // dlsym gives null for a missing export, which is what IsUsable tests for.
        api.createServer = reinterpret_cast<decltype(api.createServer)>(dlsym(lib, "Portrelay_CreateDevicePortServer"));
        api.addPort = reinterpret_cast<decltype(api.addPort)>(dlsym(lib, "Portrelay_AddPortByChannel"));
        api.deletePort = reinterpret_cast<decltype(api.deletePort)>(dlsym(lib, "Portrelay_DeletePort"));
    });
    return api;
}

// The stand-in's exports keep the types Rowan calls them with.
static_assert(std::is_same<decltype(&Portrelay_CreateDevicePortServer),
                           decltype(PortrelayApi().createServer)>::value, "Portrelay create");
static_assert(std::is_same<decltype(&Portrelay_AddPortByChannel), decltype(PortrelayApi().addPort)>::value,
              "Portrelay add port");
static_assert(std::is_same<decltype(&Portrelay_DeletePort), decltype(PortrelayApi().deletePort)>::value,
              "Portrelay delete port");
