// What the adapter tests that drive a Kovo plug-in against devsim share:
// binding the plug-in's exports by name and logging in to a simulated device.
#pragma once

#include "devsimfixture.h"
#include "kovointerface.h"

#include <QString>
#include <dlfcn.h>

namespace SdkTestKit {

template <typename F>
F BindExport(void *lib, const char *name)
{
    return reinterpret_cast<F>(dlsym(lib, name));
}

template <typename F>
void BindExport(void *lib, const char *name, F *slot)
{
    *slot = BindExport<F>(lib, name);
}

// Logs in as "admin" to one of devsim's devices through the plug-in's login;
// the device's answer lands in info when given. Returns the login handle.
inline int LoginDevsim(PFN_Kovo_LoginDevice login, CDevsimFixture &sim, const QString &device, const char *password,
                       DevInfo *info = nullptr, int mode = 0)
{
    DevInfo local = {};
    return login(sim.DeviceAddress(device).toLatin1().constData(), sim.DevicePort(device), "admin", password,
                 info ? info : &local, mode);
}

} // namespace SdkTestKit
