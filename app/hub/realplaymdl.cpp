#include "realplaymdl.h"

CRealPlayMdl::CRealPlayMdl(CLogicMdl *hub)
    : CProcessBase(hub, false, MDL_MODULE_LIVE)
{
}

CRealPlayMdl::~CRealPlayMdl()
{
    // The handlers below must not run while the object is taken apart.
    if (isRunning())
        Stop(-1);
}

int CRealPlayMdl::HandleRequest(const MdlMessage &)
{
    return -1;
}

int CRealPlayMdl::HandleNotify(const MdlMessage &)
{
    return 0;
}

int CRealPlayMdl::HandleResponse(const MdlMessage &, const MdlMessage &)
{
    return 0;
}
