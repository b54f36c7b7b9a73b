/*
 * Files device ids in two maps, by address key and by login handle, while m_keys remembers the
 * keys each id was filed under. Removal goes by those remembered keys, so a record's fields may
 * change before Update or Remove is called. Update refiles through Add, which removes the old
 * entries first.
 */
#include "deviceindex.h"

#include <cstring>

std::string CDeviceIndex::AddressKey(const DEVICE_INFO &device)
{
    std::string key(device.Adress, strnlen(device.Adress, sizeof(device.Adress)));
    key += ':';
    key += std::to_string(device.Port);
    return key;
}

bool CDeviceIndex::MatchesAddressKey(const DEVICE_INFO &device, const std::string &key)
{
    const size_t len = strnlen(device.Adress, sizeof(device.Adress));
    // For address cam1 and key cam1:8000, len is 4, key[4] is the colon and 8000 is compared with
    // the port. The size test keeps key[len] inside the key.
    if (key.size() <= len || key[len] != ':' || key.compare(0, len, device.Adress, len) != 0)
        return false;
    return key.compare(len + 1, std::string::npos, std::to_string(device.Port)) == 0;
}

void CDeviceIndex::Add(const DEVICE_INFO &device)
{
    const int id = static_cast<int>(device.ID);
    Remove(id);
    Keys keys{AddressKey(device), device.LoginHandle};
    m_byAddress[keys.address].insert(id);
    m_byHandle[keys.handle].insert(id);
    m_keys.emplace(id, std::move(keys));
}

void CDeviceIndex::Remove(int id)
{
    auto it = m_keys.find(id);
    if (it == m_keys.end())
        return;
    auto a = m_byAddress.find(it->second.address);
    if (a != m_byAddress.end()) {
        a->second.erase(id);
        // An emptied set goes too, so lookups give null, never an empty set; a pointer to that set
        // handed out earlier then dangles.
        if (a->second.empty())
            m_byAddress.erase(a);
    }
    auto h = m_byHandle.find(it->second.handle);
    if (h != m_byHandle.end()) {
        h->second.erase(id);
        if (h->second.empty())
            m_byHandle.erase(h);
    }
    m_keys.erase(it);
}

void CDeviceIndex::Update(const DEVICE_INFO &device)
{
    auto it = m_keys.find(static_cast<int>(device.ID));
    if (it != m_keys.end() && it->second.handle == device.LoginHandle
        && MatchesAddressKey(device, it->second.address))
        return;
    Add(device);
}

void CDeviceIndex::Clear()
{
    m_keys.clear();
    m_byAddress.clear();
    m_byHandle.clear();
}

const std::set<int> *CDeviceIndex::IdsAtAddress(const std::string &key) const
{
    auto it = m_byAddress.find(key);
    return it == m_byAddress.end() ? nullptr : &it->second;
}

const std::set<int> *CDeviceIndex::IdsWithHandle(int handle) const
{
    auto it = m_byHandle.find(handle);
    return it == m_byHandle.end() ? nullptr : &it->second;
}
