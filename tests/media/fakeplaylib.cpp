// A play library for the loader tests: notes when it is loaded, and exports a single function.
#include <playapi.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct LoadNote {
    LoadNote()
    {
        if (const char *log = std::getenv("ORV3_FAKE_SDK_LOG"))
            if (FILE *f = std::fopen(log, "a")) {
                std::fprintf(f, "play 0 -\n");
                std::fclose(f);
            }
    }
} g_note;

}  // namespace

extern "C" PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StopSound(void)
{
    return 1;
}
