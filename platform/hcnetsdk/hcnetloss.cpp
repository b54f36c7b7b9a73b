// Lost connections of the HCNetSDK stand-in: the exception callback, told when a login's connection goes.
#include "hcnetstate.h"
#include "lossnotice.h"

namespace hcnet {

namespace {

void TellLoss(const std::shared_ptr<Login> &login)
{
    int handle = -1;
    HcExceptionCallback callback;
    void *user;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        for (const auto &entry : Sdk().logins)
            if (entry.second == login)
                handle = entry.first;
        callback = Sdk().exceptionCallback;
        user = Sdk().exceptionUser;
    }
    // A login already logged out is no loss to tell.
    if (handle >= 0 && callback)
        callback(HC_EXCEPTION_EXCHANGE, handle, -1, user);
}

} // namespace

void WatchLoss(const std::shared_ptr<Login> &login)
{
    sdkstandin::NoticeLosses(login, &TellLoss);
}

} // namespace hcnet

using namespace hcnet;

HC_BOOL NET_DVR_SetExceptionCallBack_V30(uint32_t, void *, HcExceptionCallback callback, void *user)
{
    std::lock_guard<std::mutex> lock(Sdk().lock);
    Sdk().exceptionCallback = callback;
    Sdk().exceptionUser = callback ? user : nullptr;
    return 1;
}
