/*
 * Registers a lambda that keeps its own copy of framesplit and returns a new writer per call.
 */
#include "writerfactory.h"

#include "caviconver.h"
#include "cfilenoconvert.h"

void InstallMapleWriters(std::function<const FramesplitApi *()> framesplit)
{
    SetDecodeConvertFactory([framesplit](bool avi) -> CDecodeConvert * {
        if (avi)
            return new CAVIConver(framesplit);
        return new CFileNoConvert;
    });
}
