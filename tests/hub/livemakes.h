#ifndef LIVEMAKES_H
#define LIVEMAKES_H

// The other makes' devices as the live-video tests through the hub know them: ids from the one given on, each
// make's adapter factory, and devsim's devices sending live video at 25 frames a second.
#include "fivemakes.h"
#include "hubdevice.h"
#include "livegridrig.h"

#include "datamanager.h"

#include <QByteArray>
#include <QList>
#include <cstring>

// A device of each make named (all five in their usual order when none is), with ids firstId, firstId + 1...
inline QList<LiveRigDevice> LiveMakes(int firstId, const QList<const char *> &names = {})
{
    QList<LiveRigDevice> devices;
    for (const FiveMake &make : kFiveMakes)
        if (names.isEmpty())
            devices << LiveRigDevice{firstId + devices.size(), make.name, make.factory};
    for (const char *name : names)
        for (const FiveMake &make : kFiveMakes)
            if (std::strcmp(make.name, name) == 0)
                devices << LiveRigDevice{firstId + devices.size(), make.name, make.factory};
    return devices;
}

// devsim's devices for those given, at 25 frames a second; Spruce's with a key frame each second, the others with
// the alarm lines given (Spruce's devices report no alarms).
inline QByteArray LiveMakesConfig(const QList<LiveRigDevice> &devices, const QByteArray &alarmLines = {})
{
    QByteArray config;
    for (const LiveRigDevice &device : devices) {
        const bool spruce = std::strcmp(device.name, "spruce") == 0;
        const QByteArray more = spruce ? QByteArray("fps = 25\ngop = 25\n") : alarmLines + "fps = 25\n";
        config += MakeDeviceConfig(device.name, more);
    }
    return config;
}

// The device's login handle as the program holds it (0 when logged out).
inline int LoginHandle(int deviceId)
{
    DeviceRef device(CDataManager::GetInstance()->GetDevice(deviceId));
    return device ? device->LoginHandle : 0;
}

#endif
