#ifndef DEVICERELAYS_H
#define DEVICERELAYS_H

#include "data/deviceinfo.h"

#include <QString>

#include <functional>

struct MdlMessage;

// The main window's device and group operations as the device pages reach
// them. The main window fills these when it creates the device management
// page; an empty member stands for a refusal (-1) or does nothing, so the
// pages stay usable on their own (tests fill them with doubles).
struct CDeviceRelays
{
    // 0 when the device was stored (its login starts), -1 when refused.
    std::function<int(const DEVICE_INFO &)> addDevice;
    // 0 when the stored record was replaced, -1 on a clash or a missing id.
    std::function<int(const DEVICE_INFO &)> updateDevice;
    // Removes the device (logging it out when it is logged in).
    std::function<void(const DEVICE_INFO &)> deleteDevice;
    // 0 with the new id written into the entry, -1 when refused.
    std::function<int(GroupEntry *)> addGroup;
    // Removes the group with its sub-groups and their devices.
    std::function<int(const GroupEntry &)> deleteGroup;
    // The sliding notice window.
    std::function<void(const QString &, bool)> showTipMessage;
    // The command path; empty: CCommandPost::PostCommand.
    std::function<int(const MdlMessage &)> postCommand;

    int AddDevice(const DEVICE_INFO &d) const { return addDevice ? addDevice(d) : -1; }
    int UpdateDevice(const DEVICE_INFO &d) const { return updateDevice ? updateDevice(d) : -1; }
    void DeleteDevice(const DEVICE_INFO &d) const { if (deleteDevice) deleteDevice(d); }
    int AddGroup(GroupEntry *g) const { return addGroup ? addGroup(g) : -1; }
    int DeleteGroup(const GroupEntry &g) const { return deleteGroup ? deleteGroup(g) : -1; }
    void ShowTipMessage(const QString &text, bool show) const { if (showTipMessage) showTipMessage(text, show); }
    int PostCommand(const MdlMessage &record) const;
};

#endif
