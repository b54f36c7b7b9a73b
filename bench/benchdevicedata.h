// The administrator's data.xml of the device-tree benchmarks: a root group, the other groups two levels below
// it, the devices spread over all groups, each addressed 10.x.y.z by its number. The caller names the devices
// and sets their counts and types.
#ifndef BENCHDEVICEDATA_H
#define BENCHDEVICEDATA_H

#include "data/xmldeviceinfo.h"

#include <functional>
#include <string>
#include <vector>

inline bool WriteBenchDeviceData(const std::string &path, int deviceCount, int groupCount,
                                 const std::function<void(DEVICE_INFO &device, int n)> &shape)
{
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    store.SetPath(path.c_str());
    GroupEntry root;
    root.ID = 1;
    root.ParentID = 1;
    root.SetName("Root");
    store.AddGroup(&root);
    std::vector<int> groups{root.ID};
    for (int g = 1; g < groupCount; ++g) {
        GroupEntry group;
        group.ParentID = g < 10 ? root.ID : groups[size_t(1 + g % 9)];
        group.SetName(("Site " + std::to_string(g)).c_str());
        store.AddGroup(&group);
        groups.push_back(group.ID);
    }
    for (int n = 0; n < deviceCount; ++n) {
        DEVICE_INFO d;
        d.Clear();
        const std::string address = "10." + std::to_string(n >> 16) + "." + std::to_string((n >> 8) & 255) + "."
                                    + std::to_string(n & 255);
        DEVICE_INFO::SetText(d.Adress, sizeof d.Adress, address.c_str());
        d.Port = 8000;
        d.OrgID = groups[size_t(n) % groups.size()];
        shape(d, n);
        store.AddDevice(&d);
    }
    return store.SaveNow() == 0;
}

#endif
