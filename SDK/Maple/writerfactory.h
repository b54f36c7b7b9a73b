#ifndef WRITERFACTORY_H
#define WRITERFACTORY_H

// Makes the download writers the process's writer factory: the AVI writer (parser library from framesplit) and the
// raw writer.

#include "framesplitapi.h"

#include <functional>

void InstallMapleWriters(std::function<const FramesplitApi *()> framesplit);

#endif
