/*
 * Loads the stream parser library on demand and hands out one function table shared by the whole
 * process. The table and its lock live inside LoadFramesplit; once the table is complete, later
 * calls return the same pointer without loading again.
 */
#include "framesplitapi.h"

#include "debugout.h"

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

std::string CurrentFolder()
{
    char buffer[4096];
    // If the folder cannot be read, "." keeps the path relative, and it is then resolved by
    // dlopen.
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

} // namespace

const FramesplitApi *LoadFramesplit()
{
    static std::mutex lock;
    static FramesplitApi api;
    // Taken before the first look at the table, so no thread sees it half filled and two threads
    // do not load at once.
    std::lock_guard<std::mutex> guard(lock);
    if (api.IsComplete())
        return &api;
    const std::string path = CurrentFolder() + "/SDK/Rowan/libFramesplit.so";
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a stream; RTLD_LOCAL
    // keeps the library's names from being used by others.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        OutputDebugText(("Framesplit not loaded: " + path).c_str());
        return nullptr;
    }
    // Filled aside, so a failed attempt leaves the shared table empty for the next try. IsComplete
    // does not ask for reset, nextKey and streamType, which may be null in the result.
    FramesplitApi loaded;
    loaded.create = reinterpret_cast<FramesplitCreateFn>(dlsym(library, "STREAM_PARSER_Create"));
    loaded.destroy = reinterpret_cast<FramesplitDestroyFn>(dlsym(library, "STREAM_PARSER_Destroy"));
    loaded.input = reinterpret_cast<FramesplitInputFn>(dlsym(library, "STREAM_PARSER_InputData"));
    loaded.reset = reinterpret_cast<FramesplitResetFn>(dlsym(library, "STREAM_PARSER_Reset"));
    loaded.next = reinterpret_cast<FramesplitNextFn>(dlsym(library, "STREAM_PARSER_GetNextFrame"));
    loaded.nextKey = reinterpret_cast<FramesplitNextKeyFn>(dlsym(library, "STREAM_PARSER_GetNextKeyFrame"));
    loaded.streamType = reinterpret_cast<FramesplitStreamTypeFn>(dlsym(library, "STREAM_PARSER_GetStreamType"));
    if (!loaded.IsComplete()) {
        OutputDebugText("Framesplit lacks a stream parser function");
        dlclose(library);
        return nullptr;
    }
    api = loaded;   // the library stays loaded for the process
    return &api;
}
