// The pool's interface object. Instance() makes sure the process-wide pool exists.
#pragma once

class CPacketManager
{
public:
    virtual ~CPacketManager() = default;
    // Created once, also when several streams start at the same moment; never destroyed.
    static CPacketManager *Instance();
};
