/*
 * Sets up the pool first, then the interface object, in one thread-safe static initialization.
 */
#include "packetmanager.h"

#include "packetmanagerimp.h"

CPacketManager *CPacketManager::Instance()
{
    static CPacketManager *const manager = [] {
        CPacketManagerImp::Instance();
        return new CPacketManager;
    }();
    return manager;
}
