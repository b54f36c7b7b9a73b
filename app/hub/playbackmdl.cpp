#include "playbackmdl.h"

CPlayBackMdl::CPlayBackMdl(CLogicMdl *hub)
    : CProcessBase(hub, false, MDL_MODULE_PLAYBACK)
{
}

CPlayBackMdl::~CPlayBackMdl()
{
    // The handlers below must not run while the object is taken apart.
    if (isRunning())
        Stop(-1);
}

int CPlayBackMdl::HandleRequest(const MdlMessage &)
{
    return -1;
}

int CPlayBackMdl::HandleNotify(const MdlMessage &)
{
    return 0;
}

int CPlayBackMdl::HandleResponse(const MdlMessage &, const MdlMessage &)
{
    return 0;
}
