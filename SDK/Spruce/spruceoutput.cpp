/*
 * Formats each text into a fixed buffer, then gives it to the installed hook or, without one, to a
 * standard stream that is flushed at once.
 */
#include "spruceoutput.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<SpruceOutputHook> g_hook{nullptr};
}

void SetSpruceOutputHook(SpruceOutputHook hook)
{
    g_hook.store(hook);
}

void SprucePrint(SpruceChannel channel, const char *format, ...)
{
    const SpruceOutputHook hook = g_hook.load();
    if (!hook && channel == SpruceChannel::Trace)
        return;
    // Longer texts are cut to 511 characters.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (hook) {
        hook(channel, text);
        return;
    }
    std::FILE *out = channel == SpruceChannel::Stdout ? stdout : stderr;
    std::fputs(text, out);
    std::fflush(out);
}
