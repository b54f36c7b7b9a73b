// Login, logout and relayed connections of Rowan.
#include "rowanadapter.h"

#include "p2ptunnel.h"

#include "debugout.h"

#include <algorithm>
#include <cstdio>

namespace {

ConnectionRecord NewConnectionRecord()
{
    ConnectionRecord record;
    memset(&record, 0, sizeof record);
    record.relayKind = RELAY_NONE;
    return record;
}

// Clearing the whole key and copying one byte less than its size keeps it terminated, since
// strncpy adds no terminator to a text that fills the space. A null key leaves an empty one.
void SetKey(ConnectionRecord &record, const char *szKey)
{
    memset(record.key, 0, sizeof record.key);
    if (szKey)
        strncpy(record.key, szKey, sizeof record.key - 1);
}

std::string KeyOf(const ConnectionRecord &record)
{
    return std::string(record.key, strnlen(record.key, sizeof record.key));
}

// A lookup must cut the id exactly as SetKey does, or an id longer than 63 bytes would be stored
// under one key and searched under another.
std::string KeyText(const char *szKey)
{
    // Keys are kept as the record holds them: at most 63 bytes.
    return szKey ? std::string(szKey, strnlen(szKey, 63)) : std::string();
}

} // namespace

// Bounds a count to 0 through ROWAN_MAX_DEVICE_COUNT, so a negative count such as -5 becomes 0.
int ClampDeviceCount(int nCount)
{
    return std::max(0, std::min(nCount, int(ROWAN_MAX_DEVICE_COUNT)));
}

// Works without an info block. A count of 255 means the device gave none, and the caller's value
// then stays as it was.
void FillDevInfo(const WirecoreDeviceInfo &device, DevInfo *pInfo)
{
    if (!pInfo)
        return;
    pInfo->nDevType = -1;
    // Counts come from the device: bounded before any arithmetic.
    const int analog = ClampDeviceCount(device.analogChannels);
    const int ip = ClampDeviceCount(device.ipChannels);
    // The raw count is compared, since the bounded one may no longer be 255. The sum is bounded
    // again because two counts within the limit can exceed it together: with a limit of 64, 40 and
    // 40 would give 80.
    if (device.analogChannels != 255) {
        pInfo->nChannels = std::min(analog + ip, int(ROWAN_MAX_DEVICE_COUNT));
        pInfo->nIpChannels = ip;
    }
    if (device.alarmInputs != 255)
        pInfo->nAlarmIn = ClampDeviceCount(device.alarmInputs);
    if (device.alarmOutputs != 255)
        pInfo->nAlarmOut = ClampDeviceCount(device.alarmOutputs);
    pInfo->nDisks = ClampDeviceCount(device.disks);
    pInfo->nDevValue = device.deviceValue;
    switch (device.deviceKind) {
    case WIRECORE_KIND_NVR: pInfo->nDevType = KOVO_DEV_NVR; break;
    case WIRECORE_KIND_IPC: pInfo->nDevType = KOVO_DEV_IPC; break;
    case WIRECORE_KIND_HVR: pInfo->nDevType = KOVO_DEV_HVR; break;
    default: pInfo->nDevType = KOVO_DEV_DVR; break;
    }
    // For an NVR the disk count just set is replaced by the number of IP channels.
    if (pInfo->nDevType == KOVO_DEV_NVR)
        pInfo->nDisks = ip;
    const std::string typeText(device.typeText, strnlen(device.typeText, sizeof device.typeText));
    // The type text is checked last, so it overrides the kind. An NVR with this text becomes a ZT
    // device but keeps the disk count set above.
    if (typeText.find("ZT") != std::string::npos)
        pInfo->nDevType = KOVO_DEV_ZT;
}

namespace {

int LoginErrorOf(int wirecoreError)
{
    switch (wirecoreError) {
    case WIRECORE_ERR_PASSWORD: return KOVO_LOGIN_ERROR_PASSWORD;
    case WIRECORE_ERR_CONNECT: return KOVO_LOGIN_ERROR_UNREACHABLE;
    case WIRECORE_ERR_TIMEOUT:
    case WIRECORE_ERR_DISCONNECTED: return KOVO_LOGIN_ERROR_NO_ANSWER;
    case WIRECORE_ERR_BUSY: return KOVO_LOGIN_ERROR_BUSY;
    default: return KOVO_LOGIN_ERROR_UNKNOWN;
    }
}

} // namespace

// Returns a login handle above 0, or 0 on failure. The server and port relay modes can fail before
// the login is tried, and those exits leave nLoginError untouched. The port relay mode may also
// return the handle of an existing login, in which case pInfo is not filled.
int RowanAdapter::Kovo_LoginDevice(const char *szAddress, int nPort, const char *szUser, const char *szPassword,
                                   DevInfo *pInfo, int nMode)
{
    if (!m_wc.IsUsable() || !szAddress)
        return 0;
    ConnectionRecord record = NewConnectionRecord();
    int localPort = nPort;
    std::string addressText;
    int waitMs = 0, flags = 0, tunnel = 0;

    if (nMode == KOVO_LOGIN_SERVER) {
        waitMs = 20000;
        flags = 256;
        const int status = m_wc.lookupStatus(szAddress);
        char line[48];
        snprintf(line, sizeof line, "status:%d", status);
        OutputDebugText(SdkLog(), line);
        // This status alone also releases the lookup before giving up; other negative values just
        // end the login.
        if (status == -10000) {
            m_wc.lookupRelease(szAddress);
            return 0;
        }
        if (status < 0)
            return 0;
        addressText = szAddress;
    } else if (nMode == KOVO_LOGIN_PORTRELAY) {
        record.mode = KOVO_LOGIN_PORTRELAY;
        // An earlier record for this id replaces the fresh one. When there is none, the fresh
        // record stays as prepared, with the mode set above.
        FindConnectionRecord(KeyText(szAddress), &record);
        int inUseLogin = 0;
        const PortResult result = AddPortrelayPort(szAddress, &localPort, record, &inUseLogin);
        if (result == PORT_FAILED)
            return 0;
        if (result == PORT_IN_USE)
            return inUseLogin;   // already logged in through this relay
        char line[128];
        snprintf(line, sizeof line, "Portrelay id:%.63s local port:%d", szAddress, localPort);
        OutputDebugText(SdkLog(), line);
        waitMs = 15000;
        tunnel = 1;
        // The relay listens on this machine, so the login goes to the loopback address and to the
        // port that AddPortrelayPort put into localPort in place of the caller's.
        addressText = "127.0.0.1";
    } else {
        addressText = szAddress;
    }

    WirecoreDeviceInfo device;
    memset(&device, 0, sizeof device);
    int error = 0;
    const int hLogin = m_wc.login(addressText.c_str(), static_cast<unsigned short>(localPort), szUser ? szUser : "",
                                  szPassword ? szPassword : "", &device, flags, &error, waitMs, tunnel);
    if (hLogin > 0) {
        FillDevInfo(device, pInfo);
        // The alarm channel is opened with the login, and Kovo_Logout closes it before logging
        // out.
        m_wc.openAlarm(hLogin);
        if (nMode == KOVO_LOGIN_P2P || nMode == KOVO_LOGIN_PORTRELAY) {
            record.login = hLogin;
            StoreConnectionRecord(record);
        }
        return hLogin;
    }

    if (nMode == KOVO_LOGIN_P2P) {
        P2pCloseMapping(static_cast<unsigned short>(localPort)); // a port without a mapping is simply not found
        SetKey(record, szAddress);
        StoreConnectionRecord(record);
    } else if (nMode == KOVO_LOGIN_PORTRELAY) {
        // The port number is saved before the record is cleared, because it is still needed to
        // delete the port.
        const int addedPort = record.localPort;
        record.relayKind = RELAY_FAILED;
        record.localPort = 0;
        int server;
        {
            // The lock covers just the copy of the handle, so other threads do not wait for the
            // deletePort call.
            std::lock_guard<std::mutex> lock(m_serverLock);
            server = m_relayServer;
        }
        if (server && addedPort && m_pr.deletePort)
            m_pr.deletePort(server, static_cast<unsigned short>(addedPort));
        SetKey(record, szAddress);
        StoreConnectionRecord(record);
    }
    char line[80];
    snprintf(line, sizeof line, "LT login error----------------------%d\n", error);
    OutputDebugText(SdkLog(), line);
    if (pInfo)
        pInfo->nLoginError = LoginErrorOf(error);
    return 0;
}

// Creates the relay server on first need. The lock is held during the creation so that two logins
// at once cannot create two servers. A failure leaves the handle at 0, and the next call tries
// again.
int RowanAdapter::EnsurePortrelayServer()
{
    std::lock_guard<std::mutex> lock(m_serverLock);
    if (m_relayServer == 0 && m_pr.IsUsable() && !m_relayAddress.empty())
        m_relayServer = m_pr.createServer(m_relayAddress.c_str(), m_relayPort, m_relayUser.c_str(),
                                          m_relayPassword.c_str());
    return m_relayServer;
}

// Gives the id a local port on the relay, or reports the login that already uses it. The record is
// filled but not stored; Kovo_LoginDevice does that once it knows how the login ended.
RowanAdapter::PortResult RowanAdapter::AddPortrelayPort(const char *szId, int *pLocalPort, ConnectionRecord &record,
                                                        int *pInUseLogin)
{
    const int server = EnsurePortrelayServer();
    if (server == 0)
        return PORT_FAILED;
    // A record with a login under one of these kinds is still connected, so its handle is returned
    // and no second port is added.
    if ((record.relayKind == 0 || record.relayKind == 1 || record.relayKind == 2) && record.login != 0) {
        *pInUseLogin = record.login;
        return PORT_IN_USE;
    }
    unsigned short port = 0;
    // Here 0 means success, unlike the Wirecore calls, where success is above 0.
    if (m_pr.addPort(server, szId, 1, &port, 20000) != 0)
        return PORT_FAILED;
    *pLocalPort = port;
    record.localPort = port;
    record.relayKind = RELAY_PORTRELAY;
    SetKey(record, szId);
    return PORT_ADDED;
}

// Returns the result of closing the alarm channel, where 1 is success; a failure there is logged
// and the logout goes on.
int RowanAdapter::Kovo_Logout(int hLogin)
{
    if (!m_wc.IsUsable())
        return 0;
    const int closed = m_wc.closeAlarm(hLogin);
    if (closed != 1) {
        char line[48];
        snprintf(line, sizeof line, "sdk_closeAlarmChan----%d", closed);
        OutputDebugText(SdkLog(), line);
    }
    m_wc.logout(hLogin);
    {
        // A later login may get this handle for a device of other firmware.
        std::lock_guard<std::mutex> lock(m_layoutLock);
        m_layouts.erase(hLogin);
    }

    ConnectionRecord record;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_connectionLock);
        for (const auto &entry : m_connections) {
            if (entry.second.login == hLogin) {
                // The record is copied so that the relay can be called without holding the lock.
                // StoreConnectionRecord takes the same lock, so calling it from inside this scope
                // would deadlock.
                record = entry.second;
                found = true;
                break;
            }
        }
    }
    if (found) {
        // The record is kept with a login of 0, so the next login for this id finds it but does
        // not take it as in use.
        record.login = 0;
        if (record.mode == KOVO_LOGIN_PORTRELAY && record.localPort != 0) {
            int server;
            {
                std::lock_guard<std::mutex> lock(m_serverLock);
                server = m_relayServer;
            }
            if (server && m_pr.deletePort)
                m_pr.deletePort(server, static_cast<unsigned short>(record.localPort));
            record.localPort = 0;
        }
        StoreConnectionRecord(record);
    }

    {
        std::lock_guard<std::mutex> lock(m_alarmLock);
        m_alarmStates.erase(hLogin);
    }
    {
        // Wirecore sends nothing for the login's streams once logged out.
        std::lock_guard<std::mutex> lock(m_streamLock);
        for (auto it = m_streams.begin(); it != m_streams.end();) {
            // A stream marked busy stays in the map. erase returns the next element, which is why
            // the iterator is not advanced in that branch.
            if (it->second.login == hLogin && it->second.busy == 0)
                it = m_streams.erase(it);
            else
                ++it;
        }
    }
    return closed;
}

// The map is keyed by device, so a handle is found by going through the records. A handle of 0
// would match records whose login has ended.
bool RowanAdapter::HasConnectionWithLogin(int hLogin) const
{
    std::lock_guard<std::mutex> lock(m_connectionLock);
    for (const auto &entry : m_connections) {
        if (entry.second.login == hLogin)
            return true;
    }
    return false;
}

// Replaces any record with the same key. The caller must not hold m_connectionLock, as the mutex
// is not recursive.
void RowanAdapter::StoreConnectionRecord(const ConnectionRecord &record)
{
    std::lock_guard<std::mutex> lock(m_connectionLock);
    m_connections[KeyOf(record)] = record;
}

// Hands out a copy, so the caller can use it after the lock is released. When nothing is found,
// pRecord is left alone; with a null pRecord this is a plain test for existence.
bool RowanAdapter::FindConnectionRecord(const std::string &key, ConnectionRecord *pRecord) const
{
    std::lock_guard<std::mutex> lock(m_connectionLock);
    const auto it = m_connections.find(key);
    if (it == m_connections.end())
        return false;
    if (pRecord)
        *pRecord = it->second;
    return true;
}

// Kind 2 sets up P2P, kind 3 the port relay, and other kinds are accepted without effect. For kind
// 2 the result is true whatever came of the start.
bool RowanAdapter::KOVO_InitP2PServerAddress(const char *szAddress, int nPort, const char *szUser,
                                             const char *szPassword, int nKind)
{
    if (nKind == 2) {
        StartP2pService(szAddress, nPort, szPassword);
        return true;
    }
    if (nKind != 3)
        return true;
    std::lock_guard<std::mutex> lock(m_serverLock);
    // The settings are stored before the server is created, so after a failure
    // EnsurePortrelayServer can try again with them while it has no server.
    m_relayAddress = szAddress ? szAddress : "";
    m_relayPort = static_cast<unsigned short>(nPort);
    m_relayUser = szUser ? std::string(szUser, strnlen(szUser, 63)) : std::string();
    m_relayPassword = szPassword ? std::string(szPassword, strnlen(szPassword, 63)) : std::string();
    if (!m_pr.IsUsable() || m_relayAddress.empty())
        return false;
    const int server = m_pr.createServer(m_relayAddress.c_str(), m_relayPort, m_relayUser.c_str(),
                                         m_relayPassword.c_str());
    if (server == 0)
        return false;
    m_relayServer = server;
    return true;
}

int RowanAdapter::KOVO_SetConfigOverNet(int nKind, int nChannel, VG_CONFIG_NET_COMMON *pBlock, int nSize,
                                        int nWaitMs)
{
    if (!m_wc.setConfigLan || !pBlock)
        return 0;
    // This is the same command 20 that command 41 writes in Kovo_SetDevConfig, here with a fixed
    // channel of -1 and a fixed wait of 10000.
    return m_wc.setConfigLan(20, -1, pBlock, nSize, 10000);
}
