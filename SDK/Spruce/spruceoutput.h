// Where Spruce's stream path writes its texts. A few go to standard output or standard error, the trace texts
// are dropped; a test or the adapter may put a hook of its own in between.
#pragma once

enum class SpruceChannel { Stdout, Stderr, Trace };

using SpruceOutputHook = void (*)(SpruceChannel channel, const char *text);

// Null restores the default (standard output, standard error, trace dropped). Safe from any thread.
void SetSpruceOutputHook(SpruceOutputHook hook);

void SprucePrint(SpruceChannel channel, const char *format, ...) __attribute__((format(printf, 2, 3)));
