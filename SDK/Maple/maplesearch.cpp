// LAN search of Maple and Cedar.
#include "sdkdahuaconnect.h"

#include "debugout.h"
#include "mythread.h"

#include <cstring>
#include <string>

// The tests run in order and the first match wins, in this exact case: a text holding both "IP"
// and "NVR" gives 2, not 4. A null, empty or unmatched text gives 1.
int DeviceTypeFromText(const char *text)
{
    const std::string t = text ? text : "";
    if (t.find("IP") != std::string::npos)
        return 2;
    if (t.find("MIX") != std::string::npos || t.find("HVR") != std::string::npos)
        return 5;
    if (t.find("NVS") != std::string::npos || t.find("NVR") != std::string::npos)
        return 4;
    return 1;
}

namespace {

std::string Bounded(const char *text, size_t size)
{
    // strnlen stops at the field's size, so a field filled to its last byte without a terminator
    // is not read past its end.
    return std::string(text, strnlen(text, size));
}

void CopyText(char *out, size_t size, const std::string &text)
{
    std::memset(out, 0, size);
    // At most size - 1 bytes go over the zeroed field, so it stays terminated; size must be at
    // least 1, or the subtraction wraps.
    std::memcpy(out, text.data(), std::min(size - 1, text.size()));
}

} // namespace

bool SDKDahuaConnect::Kovo_SearchDevice(SearchRow *pRows, int *pCount, int nWaitMs)
{
    // One search runs at a time because they share m_rows; a second caller waits here until the
    // first has copied its rows out.
    std::lock_guard<std::mutex> searching(m_searchLock);
    m_rows.Reset();
    const int search = m_sdk.StartSearch(&SDKDahuaConnect::OnSearchFound, this, nullptr);
    if (search > 0) {
        // Cut short by the SDK's clean-up (a close).
        m_rows.WaitForAnswers(nWaitMs);
        m_sdk.StopSearch(search);
    }
    if (m_rows.Count() == 0)
        return false;
    m_rows.CopyOut(pRows, pCount);
    return true;
}

void SDKDahuaConnect::OnSearchFound(const DhSearchRecord *device, void *user)
{
    if (device && user)
        static_cast<SDKDahuaConnect *>(user)->AddSearchRow(*device);
}

void SDKDahuaConnect::AddSearchRow(const DhSearchRecord &device)
{
    const std::string address = Bounded(device.address, sizeof device.address);
    // szIp takes 17 bytes with its terminator, so a longer text is dropped rather than cut; "::"
    // marks a shortened IPv6 address.
    if (address.size() > 16 || address.find("::") != std::string::npos)
        return;
    const std::string mac = Bounded(device.mac, sizeof device.mac);
    const std::string name = Bounded(device.deviceName, sizeof device.deviceName);
    const std::string typeText = Bounded(device.typeText, sizeof device.typeText);
    const bool added = m_rows.Add([&](SearchRow &row) {
        row.nFactory = Factory();
        row.nDevType = DeviceTypeFromText(typeText.c_str());
        CopyText(row.szIp, 17, address);
        // Cedar shows the device's own name if it sent one; otherwise the address stands in.
        CopyText(row.szName, sizeof row.szName, m_variant == Cedar && !name.empty() ? name : address);
        CopyText(row.szMac, sizeof row.szMac, mac);
        row.nPort = device.port;
        CopyText(row.szUser, sizeof row.szUser, "admin");
        CopyText(row.szPassword, sizeof row.szPassword, m_searchPassword);
    });
    if (added)
        OutputDebugText(SdkLog(), ("111 DEVICE_NET_INFO szMac is " + mac + " ip is " + address).c_str());
}
