#include "configuremdl.h"

CConfigureMdl::CConfigureMdl(CLogicMdl *hub)
    : CProcessBase(hub, false, MDL_MODULE_CONFIG)
{
}

CConfigureMdl::~CConfigureMdl()
{
    // The handlers below must not run while the object is taken apart.
    if (isRunning())
        Stop(-1);
}

int CConfigureMdl::HandleRequest(const MdlMessage &)
{
    return -1;
}

int CConfigureMdl::HandleNotify(const MdlMessage &)
{
    return 0;
}

int CConfigureMdl::HandleResponse(const MdlMessage &, const MdlMessage &)
{
    return 0;
}
