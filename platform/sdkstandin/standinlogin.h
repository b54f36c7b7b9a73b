// Login helpers the makers' SDK stand-ins share: reaching a devsim device and
// turning what it reports into the narrow fields of the makers' records.
#pragma once

#include "devsimclient.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace sdkstandin {

// Connects to a devsim device and logs in as the given make; the connection is
// closed again when either step fails. Returns a devsim result code.
inline int ConnectAndLogin(devsim::Client &client, const char *make, const char *address, int port, const char *user,
                           const char *password, int connectWaitMs, devsim::DeviceInfo *info)
{
    int rc = client.Connect(address, port, connectWaitMs);
    if (rc == devsim::Ok)
        rc = client.Login(make, user, password, info, 10000);
    if (rc != devsim::Ok)
        client.Close();
    return rc;
}

// A count for a one-byte field of a device record.
inline uint8_t ClampByte(int value)
{
    return static_cast<uint8_t>(std::max(0, std::min(255, value)));
}

// The connect wait a caller sets, held to between half a second and half a minute.
inline int ClampConnectWait(uint32_t waitMs)
{
    return static_cast<int>(std::max(500u, std::min(waitMs, 30000u)));
}

// The device kind code of the makers' records: 1 for a recorder, 2 for a camera.
inline int KindCode(const std::string &kind)
{
    return kind == "NVR" ? 1 : kind == "IPC" ? 2 : 0;
}

} // namespace sdkstandin
