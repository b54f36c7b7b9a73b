#ifndef DEVICELISTTAKEN_H
#define DEVICELISTTAKEN_H

#include "deviceinfo.h"

#include <vector>

// What the data manager took into its tables from another program's change
// of the user's data.xml (merged by the store's save), for the window and
// the login module to follow as they follow the user's own edits.
struct DeviceListTaken
{
    struct Changed
    {
        DEVICE_INFO before; // as the table held it
        DEVICE_INFO after;
    };
    std::vector<int> devicesAdded;
    std::vector<Changed> devicesChanged;
    // As the table held them: their group, tree item, login handle and make;
    // and the login state each had.
    std::vector<DEVICE_INFO> devicesRemoved;
    std::vector<int> devicesRemovedStates;
    std::vector<int> groupsAdded;
    std::vector<int> groupsChanged;
    // As the table held them (their tree item in Value).
    std::vector<GroupEntry> groupsRemoved;

    bool Empty() const
    {
        return devicesAdded.empty() && devicesChanged.empty() && devicesRemoved.empty() && groupsAdded.empty()
               && groupsChanged.empty() && groupsRemoved.empty();
    }
};

#endif
