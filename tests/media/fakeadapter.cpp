// A small adapter for the loader tests: records the folder that is current when it is initialised, and exports
// only part of the interface (FAKE_FULL adds the calls that the partial one lacks).
#include <kovointerface.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Log(const char *what, int value)
{
    const char *log = std::getenv("ORV3_FAKE_SDK_LOG");
    if (!log)
        return;
    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd - 1))
        cwd[0] = '\0';
    if (FILE *f = std::fopen(log, "a")) {
        std::fprintf(f, "%s %d %s\n", what, value, cwd);
        std::fclose(f);
    }
}

}  // namespace

extern "C" {

KOVO_API bool Kovo_InitSDK(int fac)
{
    Log("init", fac);
    return false;  // the program uses an adapter whose initialisation failed all the same
}

KOVO_API int Kovo_LoginDevice(const char *, int port, const char *, const char *, DevInfo *info, int)
{
    if (info)
        info->nChannels = 4;
    return port + 1;
}

#ifdef FAKE_FULL
KOVO_API bool Kovo_SynDeviceTime(int login)
{
    return login > 0;
}

KOVO_API int Kovo_QueryRecrodFile(RecordQuery *, RecordQueryCallback, void *)
{
    return 0;
}

KOVO_API int KOVO_SetConfigOverNet(int, int, VG_CONFIG_NET_COMMON *, int size, int)
{
    return size == 144 ? 1 : -1;
}
#endif

}  // extern "C"
