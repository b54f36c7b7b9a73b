#ifndef FRAMESPLITAPI_H
#define FRAMESPLITAPI_H

// The seven Framesplit functions, bound by name from <current folder>/SDK/Rowan/libFramesplit.so. Maple and Cedar
// frame their streams with the first four (create, destroy, input, next); the other three are bound as the
// library gives them. Tests give a table of their own.

#include "framesplit.h"

struct FramesplitApi {
    FramesplitCreateFn create = nullptr;
    FramesplitDestroyFn destroy = nullptr;
    FramesplitInputFn input = nullptr;
    FramesplitResetFn reset = nullptr;
    FramesplitNextFn next = nullptr;
    FramesplitNextKeyFn nextKey = nullptr;
    FramesplitStreamTypeFn streamType = nullptr;

    // The four the writers and streams call.
    bool IsComplete() const { return create && destroy && input && next; }
};

// Loads the library the first time it is asked for and keeps it; a failed load is tried again on the next call.
// Null while the library or one of its functions is missing.
const FramesplitApi *LoadFramesplit();

#endif
