#ifndef DEVICEINDEX_H
#define DEVICEINDEX_H

#include "deviceinfo.h"

#include <set>
#include <string>
#include <unordered_map>

// Lookup tables beside the data manager's device table: device ids by
// "address:port" text and by login handle, each set in id order. The index
// remembers the keys under which it filed each device, so a record changed
// behind the manager's back is re-filed on the next lookup that meets it.
// Guarded by the data manager's device mutex.
class CDeviceIndex
{
public:
    // "address:port" as FindDeviceByAddress compares it.
    static std::string AddressKey(const DEVICE_INFO &device);
    // Whether the device's address and port give exactly this key.
    static bool MatchesAddressKey(const DEVICE_INFO &device, const std::string &key);

    void Add(const DEVICE_INFO &device);
    void Remove(int id);
    // Files the device again under its current keys.
    void Update(const DEVICE_INFO &device);
    void Clear();

    // Ids filed under the key; null when none.
    const std::set<int> *IdsAtAddress(const std::string &key) const;
    const std::set<int> *IdsWithHandle(int handle) const;

private:
    struct Keys
    {
        std::string address;
        int handle;
    };
    std::unordered_map<int, Keys> m_keys;
    std::unordered_map<std::string, std::set<int>> m_byAddress;
    std::unordered_map<int, std::set<int>> m_byHandle;
};

#endif
