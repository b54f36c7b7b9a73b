#ifndef FRAMESPLITAPI_H
#define FRAMESPLITAPI_H

// The four Framesplit functions Maple and Cedar frame their streams with, bound by name from
// <current folder>/SDK/Rowan/libFramesplit.so. Tests give a table of their own.

#include "framesplit.h"

struct FramesplitApi {
    FramesplitCreateFn create = nullptr;
    FramesplitDestroyFn destroy = nullptr;
    FramesplitInputFn input = nullptr;
    FramesplitNextFn next = nullptr;

    bool IsComplete() const { return create && destroy && input && next; }
};

// Loads the library the first time it is asked for and keeps it; a failed load is tried again on the next call.
// Null while the library or one of its functions is missing.
const FramesplitApi *LoadFramesplit();

#endif
