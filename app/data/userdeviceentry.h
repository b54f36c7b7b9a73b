#ifndef USERDEVICEENTRY_H
#define USERDEVICEENTRY_H

#include <cstdint>
#include <cstring>

// One device entry of a user record (a UserDevice element of userinfo.xml).
struct UserDeviceEntry
{
    char DeviceName[256];
    char DeviceIP[256]; // the device address
    int32_t DevicePort;
    int32_t DeviceType;
    int32_t ID;

    UserDeviceEntry() { std::memset(this, 0, sizeof(*this)); }
};

#endif
