// Rowan's side of the P2P tunnel: the kind-2 server set-up and the address resolution that turns a device's
// P2P id into an address to log in to (a mapped port on 127.0.0.1).
#include "rowanadapter.h"

#include "p2ptunnel.h"
#include "p2putil.h"

#include <cstring>
#include <ctime>
#include <thread>

// Starts the P2P service and finds out where a device can be reached through it. The service has
// to be started before ResolveP2pAddress can succeed; that method tries the device's own address
// first and falls back to a mapped local port. It notes the outcome in the caller's
// ConnectionRecord, from which StoredP2pAddress later answers without using the network.
void RowanAdapter::StartP2pService(const char *szAddress, int nPort, const char *szPassword)
{
    if (!szAddress || !*szAddress)
        return;
    std::string address, key;
    {
        // The settings are copied to locals so that the service starts outside the lock.
        std::lock_guard<std::mutex> lock(m_serverLock);
        m_p2pAddress = std::string(szAddress, strnlen(szAddress, 255));
        m_p2pPort = nPort;
        // The password argument is the key; the user argument is not used.
        m_p2pKey = szPassword ? std::string(szPassword, strnlen(szPassword, 255)) : std::string();
        address = m_p2pAddress;
        key = m_p2pKey;
    }
    // exchange lets just one caller start the service, even when two arrive together. Later calls
    // renew the stored settings without starting it again.
    if (!m_p2pStarted.exchange(true))
        P2pStartService(address.c_str(), static_cast<unsigned short>(nPort), key.c_str());
}

// Returns the handle of a login still in use, 0 when address and port are ready, or -1 on failure.
int RowanAdapter::ResolveP2pAddress(const char *szId, int *pPort, char *szAddress, size_t addressSize,
                                    ConnectionRecord &record)
{
    if ((record.relayKind == 0 || record.relayKind == 1 || record.relayKind == 2) && record.login != 0)
        return record.login;
    if (!szId || !pPort || !szAddress || addressSize == 0 || !m_p2pStarted || P2pGetLinkState() != 1 ||
        P2pIsPeerId(szId) != 1)
        return -1;
    if (!record.ownAddress || record.retries == 0) {
        unsigned char info[16] = {};
        char address[64] = {};
        if (P2pResolveId(szId, info, sizeof info, address, sizeof address) == 1) {
            int word = 0;
            memcpy(&word, info + 8, sizeof word);
            // On this path pPort keeps the caller's value, because the device is reached directly
            // on its own port.
            if ((info[0] || info[1]) && word != 0 && address[0]) {
                snprintf(szAddress, addressSize, "%s", address);
                record.relayKind = RELAY_P2P;
                record.ownAddress = 1;
                record.retries = 0;
                P2pCopyText(record.key, sizeof record.key, szId);
                return 0;
            }
        }
    }
    const int localPort = P2pOpenMapping(szId, static_cast<unsigned short>(*pPort), 0);
    if (localPort <= 0)
        return -1;
    const time_t start = time(nullptr);
    // Polls about every 20 ms. time counts whole seconds, so a start late in a second shortens the
    // wait: from 100.9 it ends at 115, after 14.1 seconds.
    while (time(nullptr) - start < 15) {
        if (P2pGetMappingState(static_cast<unsigned short>(localPort), nullptr) == 1) {
            *pPort = localPort;
            snprintf(szAddress, addressSize, "127.0.0.1");
            record.localPort = localPort;
            record.relayKind = RELAY_P2P;
            record.ownAddress = 0;
            record.retries = 0;
            P2pCopyText(record.key, sizeof record.key, szId);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A mapping that did not become ready is closed here, or it would stay open with no record of
    // its port.
    P2pCloseMapping(static_cast<unsigned short>(localPort));
    return -1;
}

// Uses the same return values as ResolveP2pAddress. The outputs are optional and are written only
// when the result is 0.
int RowanAdapter::StoredP2pAddress(int *pPort, char *szAddress, size_t addressSize,
                                   const ConnectionRecord &record) const
{
    if (record.relayKind < 0 || record.relayKind > 2)
        return -1;
    if (record.login != 0)
        return record.login;
    if (pPort)
        *pPort = record.localPort;
    if (szAddress && addressSize)
        snprintf(szAddress, addressSize, "127.0.0.1");
    return 0;
}
