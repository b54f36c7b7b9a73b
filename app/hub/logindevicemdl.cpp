#include "logindevicemdl.h"

CLoginDeviceMdl::CLoginDeviceMdl(CLogicMdl *hub)
    : CProcessBase(hub, false, MDL_MODULE_LOGIN)
{
}

CLoginDeviceMdl::~CLoginDeviceMdl()
{
    // The handlers below must not run while the object is taken apart.
    if (isRunning())
        Stop(-1);
}

int CLoginDeviceMdl::HandleRequest(const MdlMessage &)
{
    return -1;
}

int CLoginDeviceMdl::HandleNotify(const MdlMessage &)
{
    return 0;
}

int CLoginDeviceMdl::HandleResponse(const MdlMessage &, const MdlMessage &)
{
    return 0;
}
