#ifndef HUBDEVICE_H
#define HUBDEVICE_H

#include "data/deviceinfo.h"

// A device record taken from the data store, given back on every path.
class DeviceRef
{
public:
    explicit DeviceRef(DEVICE_INFO *device) : m_device(device) {}
    ~DeviceRef()
    {
        if (m_device)
            m_device->Release();
    }
    DeviceRef(const DeviceRef &) = delete;
    DeviceRef &operator=(const DeviceRef &) = delete;
    DEVICE_INFO *operator->() const { return m_device; }
    explicit operator bool() const { return m_device != nullptr; }
    DEVICE_INFO *get() const { return m_device; }

private:
    DEVICE_INFO *m_device;
};

#endif
