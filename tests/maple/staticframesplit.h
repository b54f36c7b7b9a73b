#ifndef STATICFRAMESPLIT_H
#define STATICFRAMESPLIT_H

// The Framesplit functions linked in (framesplit_core) in place of the library loaded by name.

#include "framesplit.h"
#include "framesplitapi.h"

inline const FramesplitApi *StaticFramesplit()
{
    static const FramesplitApi api = [] {
        FramesplitApi a;
        a.create = &STREAM_PARSER_Create;
        a.destroy = &STREAM_PARSER_Destroy;
        a.input = &STREAM_PARSER_InputData;
        a.reset = &STREAM_PARSER_Reset;
        a.next = &STREAM_PARSER_GetNextFrame;
        a.nextKey = &STREAM_PARSER_GetNextKeyFrame;
        a.streamType = &STREAM_PARSER_GetStreamType;
        return a;
    }();
    return &api;
}

#endif
