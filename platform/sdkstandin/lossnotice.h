// How the SDK stand-ins tell their callers of a lost connection: each login's link calls the SDK's own notice,
// for as long as the login lives.
#pragma once

#include <memory>

namespace sdkstandin {

// tell(login) for each loss of the login's connection (Login holds its DeviceLink as link).
template <typename Login>
void NoticeLosses(const std::shared_ptr<Login> &login, void (*tell)(const std::shared_ptr<Login> &lost))
{
    std::weak_ptr<Login> weak = login;
    login->link->SetLossNotice([weak, tell] {
        if (std::shared_ptr<Login> lost = weak.lock())
            tell(lost);
    });
}

} // namespace sdkstandin
