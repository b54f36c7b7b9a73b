#include "devtalkmdl.h"

CDevTalkMdl::CDevTalkMdl(CLogicMdl *hub)
    : CProcessBase(hub, false, MDL_MODULE_TALK)
{
}

CDevTalkMdl::~CDevTalkMdl()
{
    // The handlers below must not run while the object is taken apart.
    if (isRunning())
        Stop(-1);
}

int CDevTalkMdl::HandleRequest(const MdlMessage &)
{
    return -1;
}

int CDevTalkMdl::HandleNotify(const MdlMessage &)
{
    return 0;
}

int CDevTalkMdl::HandleResponse(const MdlMessage &, const MdlMessage &)
{
    return 0;
}
