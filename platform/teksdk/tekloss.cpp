// Lost connections of the TEKSDK stand-in: the message callback, told when a login's connection goes.
#include "tekstate.h"
#include "lossnotice.h"

namespace tek {

namespace {

void TellLoss(const std::shared_ptr<Login> &login)
{
    bool found = false;
    int handle = 0;
    TekMessageCallback callback;
    void *user;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        for (const auto &entry : Sdk().logins)
            if (entry.second == login) {
                found = true;
                handle = entry.first;
            }
        callback = Sdk().messageCallback;
        user = Sdk().messageUser;
    }
    // A login already logged out is no loss to tell.
    if (found && callback)
        callback(handle, TEK_MESSAGE_DISCONNECT, user);
}

} // namespace

void WatchLoss(const std::shared_ptr<Login> &login)
{
    sdkstandin::NoticeLosses(login, &TellLoss);
}

} // namespace tek

using namespace tek;

TEK_BOOL TEK_SetMessageCallBack(TekMessageCallback callback, void *user)
{
    std::lock_guard<std::mutex> lock(Sdk().lock);
    Sdk().messageCallback = callback;
    Sdk().messageUser = callback ? user : nullptr;
    return 1;
}
